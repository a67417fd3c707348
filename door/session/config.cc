// The configuration file: five lines that tell the door which BBS started it, where the BBS
// writes its drop file and whether the modem's port rate is locked; and the local logon.
#include "door/session/config.h"

#include <cstdio>

#include "door/session/bbs_types.h"
#include "door/session/diagnosis.h"
#include "door/session/door_session.h"
#include "platform/pc/console.h"
#include "platform/pc/dos_failure.h"
#include "platform/pc/dos_file.h"
#include "platform/pc/program.h"

namespace {

// Line 1 of the configuration file, upper-cased; empty after a local logon.
Text bbsType;
// Line 1 as the file has it, until the drop file is read.
Text typeLine;
// The message of the start-up error that ended the program, if one did.
Text startupError;

// Character 254 and a blank: the mark in front of every line door start-up writes.
constexpr std::string_view bullet = "\xFE ";

// Joins the three pieces into one message with the name exactly as the caller passes it, then
// leaves through doorStartupError. Anything meant for the log must therefore be written before
// this call.
[[noreturn]] void configError(std::string_view first, const Text& name, std::string_view last) {
    Text message = textOf(first);
    textAppend(message, name);
    textAppend(message, last);
    doorStartupError(message);
}

void localLogon() {
    consoleWrite(bullet);
    consoleWriteLn("Local Logon");
    do {
        consoleWrite(bullet);
        consoleWrite("Please enter your name: ");
        doorSession.userName = consoleReadLine(126);
    } while (doorSession.userName.length == 0);
}

}  // namespace

Text doorUpperCase(const Text& text) {
    Text upper = text;
    // Plain byte arithmetic keeps the result independent of the locale: 'd' is 100 - 97 + 65 = 68,
    // 'D', while a byte such as 0x82 fails the range test and stays.
    for (int i = 0; i < upper.length; ++i)
        if (upper.chars[i] >= 'a' && upper.chars[i] <= 'z')
            upper.chars[i] = static_cast<char>(upper.chars[i] - 'a' + 'A');
    return upper;
}

// Only "\" counts as an ending, so "bbs/" becomes "bbs/\". A second call on the same text adds
// nothing.
void doorAddBackslash(Text& directory) {
    if (directory.length == 0 || directory.chars[directory.length - 1] != '\\') textAppendChar(directory, '\\');
}

const Text& doorBbsType() { return bbsType; }

void configReset() {
    bbsType = Text{};
    typeLine = Text{};
    startupError = Text{};
}

const Text& doorStartupErrorMessage() { return startupError; }

const Text& doorConfigTypeLine() { return typeLine; }

// The message is stored before anything is written, so doorStartupErrorMessage already returns it
// while programExit runs. The screen gets the bare text, the exit reason the same text behind
// "start-up error: ".
void doorStartupError(const Text& message) {
    startupError = message;
    consoleWriteChar(7);
    consoleWriteChar(7);
    consoleWrite(bullet);
    consoleWriteLn(textView(message));
    Text reason = textOf("start-up error: ");
    textAppend(reason, message);
    programExit(0, textView(reason));
}

void doorReadConfigFile() {
    if (paramCount() < 1) {
        programLog("no configuration file on the command line: run kezboard [host options] CONFIG [LOCAL]");
        doorStartupError(textOf("ERROR: Config file name not specified on command line!"));
    }
    Text configName = paramStr(1);

    TextFile config;
    if (textOpenRead(config, configName) != dosOk) {
        static char whenMissing[512];
        Text hint = programArgumentHint();
        std::snprintf(whenMissing, sizeof whenMissing,
                      "give the configuration file as the first argument: a host path, or one relative to the door's "
                      "directory%s%.*s",
                      hint.length > 0 ? "; " : "", static_cast<int>(hint.length), hint.chars);
        doorLogFileProblem("configuration file", configName, false, whenMissing);
        configError("ERROR: Unable to open file '", configName, "'!");
    }

    int16_t status = dosOk;
    int failedLine = 0;  // the first line whose read failed
    auto keep = [&](int line, int16_t result) {
        // This test must come before dosKeepFirstError, which may change status; afterwards the
        // first failure could no longer be told from a later one.
        if (status == dosOk && result != dosOk) failedLine = line;
        dosKeepFirstError(status, result);
    };
    keep(1, textReadLine(config, typeLine));
    keep(2, textReadLine(config, doorSession.dropFileDir));
    keep(3, textReadLine(config, doorSession.configLine3));
    keep(4, textReadLine(config, doorSession.configLine4));
    int32_t locked = 0;
    keep(5, textReadNumberLine(config, locked));
    doorSession.lockedBaud = locked;
    if (status != dosOk) {
        textClose(config);  // the file is let go before the program ends
        static char file[doorPathTextCapacity];
        doorPathWithHost(configName, file, sizeof file);
        static char line[doorDiagnosisCapacity];
        if (status == dosErrInvalidNumber) {
            std::snprintf(line, sizeof line,
                          "configuration file %s: line 5, the locked port rate, is not a number; put 0 there "
                          "when the modem's port rate is not locked",
                          file);
        } else {
            static char reason[2 * PATH_MAX];
            if (!dosDescribeFailure(status, reason, sizeof reason))
                std::snprintf(reason, sizeof reason, "DOS error %d", status);
            std::snprintf(line, sizeof line, "configuration file %s: reading line %d failed: %s", file, failedLine,
                          reason);
        }
        programLog(line);
        configError("Error in configuration file '", configName, "'!");
    }
    requireIo(textClose(config));
}

// Argument 2 has to be the whole word, so "LOCALE" does not count; arguments after it are not
// looked at.
bool doorLocalLogonAsked() { return paramCount() >= 2 && textEquals(doorUpperCase(paramStr(2)), "LOCAL"); }

void doorReadDropFile() {
    // The directory is completed first because the readers put a file name straight behind it.
    doorAddBackslash(doorSession.dropFileDir);

    bbsType = doorUpperCase(typeLine);
    const BbsType* type = bbsTypeFind(textView(bbsType));
    if (type == nullptr) {
        static char line[doorDiagnosisCapacity];
        // The diagnosis gets the line as the file has it, so the log quotes the sysop's own
        // spelling, while the screen message below shows it upper-cased.
        if (doorDiagnoseBbsType(paramStr(1), typeLine, line, sizeof line)) programLog(line);
        configError("Error in configuration--invalid BBS type '", bbsType, "'!");
    }
    type->reader();
}

void doorReadConfig() {
    doorReadConfigFile();
    if (doorLocalLogonAsked()) {
        localLogon();
        return;
    }
    doorReadDropFile();
    // Any value but 0 counts as locked, a negative one included. The notice comes after the
    // reader, so a drop-file error ends the program without it.
    if (doorSession.lockedBaud != 0) {
        consoleWrite(bullet);
        consoleWrite("Serial port locked at: ");
        consoleWriteLn(textView(textOfNumber(doorSession.lockedBaud)));
    }
}
