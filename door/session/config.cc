// The configuration file: five lines that tell the door which BBS started it, where the BBS
// writes its drop file and whether the modem's port rate is locked; and the local logon.
#include "door/session/config.h"

#include "door/session/door_session.h"
#include "door/session/drop_files.h"
#include "platform/pc/console.h"
#include "platform/pc/dos_file.h"
#include "platform/pc/program.h"

Text bbsType;

namespace {

// The run-time's I/O result as a program sees it after a run of reads: the first failure
// counts, later ones do not hide it.
void keepFirstError(int16_t& status, int16_t result) {
    if (status == 0) status = result;
}

[[noreturn]] void configError(std::string_view first, const Text& name, std::string_view last) {
    Text message = textOf(first);
    textAppend(message, name);
    textAppend(message, last);
    doorStartupError(message);
}

void localLogon() {
    consoleWriteChar(static_cast<char>(254));
    consoleWriteChar(' ');
    consoleWriteLn("Local Logon");
    do {
        consoleWriteChar(static_cast<char>(254));
        consoleWriteChar(' ');
        consoleWrite("Please enter your name: ");
        doorSession.userName = consoleReadLine(126);
    } while (doorSession.userName.length == 0);
}

}  // namespace

Text doorUpperCase(const Text& text) {
    Text upper = text;
    for (int i = 0; i < upper.length; ++i)
        if (upper.chars[i] >= 'a' && upper.chars[i] <= 'z')
            upper.chars[i] = static_cast<char>(upper.chars[i] - 'a' + 'A');
    return upper;
}

void doorStartupError(const Text& message) {
    consoleWriteChar(7);
    consoleWriteChar(7);
    consoleWriteChar(static_cast<char>(254));
    consoleWriteChar(' ');
    consoleWriteLn(textView(message));
    programExit(0);
}

void doorReadConfig() {
    if (paramCount() < 1) doorStartupError(textOf("ERROR: Config file name not specified on command line!"));
    Text configName = paramStr(1);

    TextFile config;
    if (textOpenRead(config, configName) != dosOk) configError("ERROR: Unable to open file '", configName, "'!");

    int16_t status = dosOk;
    Text typeLine;
    keepFirstError(status, textReadLine(config, typeLine));
    keepFirstError(status, textReadLine(config, doorSession.dropFileDir));
    keepFirstError(status, textReadLine(config, doorSession.configLine3));
    keepFirstError(status, textReadLine(config, doorSession.configLine4));
    int32_t locked = 0;
    keepFirstError(status, textReadNumberLine(config, locked));
    doorSession.lockedBaud = locked;
    if (status != dosOk) {
        textClose(config);  // the file is let go before the program ends
        configError("Error in configuration file '", configName, "'!");
    }
    checkIo(textClose(config));

    if (paramCount() >= 2 && textEquals(doorUpperCase(paramStr(2)), "LOCAL")) {
        localLogon();
        return;
    }

    Text& dir = doorSession.dropFileDir;
    if (dir.length == 0 || dir.chars[dir.length - 1] != '\\') textAppendChar(dir, '\\');

    bbsType = doorUpperCase(typeLine);
    if (textEquals(bbsType, "GAP"))
        readDoorSys();
    else if (textEquals(bbsType, "PCB"))
        readPcboardSys();
    else if (textEquals(bbsType, "SF"))
        readSfdoorsDat();
    else if (textEquals(bbsType, "RBBS"))
        readDorinfo1Def();
    else if (textEquals(bbsType, "WC"))
        readCallinfoBbs();
    else if (textEquals(bbsType, "TRITEL"))
        readTritelSys();
    else
        configError("Error in configuration--invalid BBS type '", bbsType, "'!");

    if (doorSession.lockedBaud != 0) {
        consoleWriteChar(static_cast<char>(254));
        consoleWriteChar(' ');
        consoleWrite("Serial port locked at: ");
        consoleWriteLn(textView(textOfNumber(doorSession.lockedBaud)));
    }
}
