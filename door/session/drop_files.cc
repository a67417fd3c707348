// The drop files that the BBSes write for a door. The text formats are read line by line in
// the order of their layout, each field set as soon as its line is read; the I/O result is
// tested once after the file is closed, as a door of the DOS run-time does with {$I-}.
// PCBOARD.SYS (pcboard_sys.cc) is a fixed record that points into the BBS's user file USERS.
#include "door/session/drop_files.h"

#include <cstdio>
#include <cstring>

#include "door/session/config.h"
#include "door/session/diagnosis.h"
#include "door/session/door_session.h"
#include "door/session/drop_file_parts.h"
#include "platform/pc/dos_failure.h"
#include "platform/pc/dos_file.h"
#include "platform/pc/program.h"

namespace {

Door32Connection door32;

// A rate a drop file does not give for a remote caller (DOOR32.SYS's 0, CALLINFO.BBS's code
// 7): the BBS does not know it (a telnet connection has none); the status area and the
// timings take a fast modem's.
constexpr int32_t unknownRemoteRate = 38400;

// A 32-bit number from a drop file kept in a 16-bit field: its low 16 bits.
int16_t low16(int32_t value) { return static_cast<int16_t>(static_cast<uint16_t>(value)); }

// "COM2:" and "COM2" give 2: the fourth character when it is a digit, otherwise no port.
int16_t portFromText(const Text& line) {
    if (line.length < 4 || line.chars[3] < '0' || line.chars[3] > '9') return 0;
    return static_cast<int16_t>(line.chars[3] - '0');
}

// The names of one text-file reader and the texts of its messages: "ERROR: " + directory +
// NAME + " not found!", "ERROR opening file:  " + directory + NAME + "!", readingFirst +
// directory + NAME, and "!" after it when readingBang.
struct TextDropFile {
    std::string_view testName;      // for dropFileExists
    std::string_view openName;      // for the open
    std::string_view messageName;   // NAME in its messages
    std::string_view readingFirst;  // first text of the "reading" message
    bool readingBang;
};

DropFileNames formatNames(const TextDropFile& format) {
    return namesOf(format.testName, format.openName, format.messageName);
}

// One text drop file being read: the file and the first failure of its reads. Each read
// goes on after a failure (it then gives an empty line or 0); the failure is looked at once,
// when the file is closed. The lines are counted, for the log: the first field the file
// ends before, and the field whose read failed.
struct DropReader {
    TextFile file;
    int16_t status = dosOk;
    int line = 0;  // the lines read or passed over
    int missingLine = 0;
    const char* missingField = nullptr;
    int failedLine = 0;
    const char* failedField = nullptr;
};

void openTextDropFile(DropReader& reader, const TextDropFile& format) {
    DropFileNames names = formatNames(format);
    if (!dropFileExists(dropFilePath(textView(names.test)))) {
        logDropFileProblem(textView(names.test), true);
        dropFileError("ERROR: ", textView(messageText(names.message, " not found!")));
    }
    doorLogCaseTwins("drop file", dropFilePath(textView(names.open)));
    reader.status = dosOk;
    if (textOpenRead(reader.file, dropFilePath(textView(names.open))) != dosOk) {
        logDropFileProblem(textView(names.open), false);
        dropFileError("ERROR opening file:  ", textView(messageText(names.message, "!")));
    }
}

void closeTextDropFile(DropReader& reader, const TextDropFile& format) {
    DropFileNames names = formatNames(format);
    int16_t readStatus = reader.status;
    dosKeepFirstError(reader.status, textClose(reader.file));
    static char rest[2 * PATH_MAX + 256];
    if (reader.status != dosOk) {
        if (readStatus == dosErrInvalidNumber)
            std::snprintf(rest, sizeof rest, "line %d, %s, is not a number", reader.failedLine, reader.failedField);
        else {
            char reason[2 * PATH_MAX] = "";
            if (!dosDescribeFailure(reader.status, reason, sizeof reason))
                std::snprintf(reason, sizeof reason, "DOS error %d", reader.status);
            std::snprintf(rest, sizeof rest, "reading it failed: %s", reason);
        }
        logDropFileLine(textView(names.open), rest);
        dropFileError(format.readingFirst, textView(messageText(names.message, format.readingBang ? "!" : "")));
    }
    if (reader.missingLine != 0) {
        std::snprintf(rest, sizeof rest,
                      "it ends before line %d, %s, and the fields after it: the door goes on with the missing texts "
                      "empty and the missing numbers 0; check that the BBS writes this drop file whole (or the BBS "
                      "type on configuration line 1)",
                      reader.missingLine, reader.missingField);
        logDropFileLine(textView(names.open), rest);
    }
}

// The next line is `field`'s: noted when the file has ended before it.
void nextField(DropReader& reader, const char* field) {
    ++reader.line;
    if (reader.missingLine != 0) return;
    bool atEnd = false;
    textEof(reader.file, atEnd);
    if (atEnd) {
        reader.missingLine = reader.line;
        reader.missingField = field;
    }
}

Text readText(DropReader& reader, const char* field) {
    nextField(reader, field);
    Text line;
    dosKeepFirstError(reader.status, textReadLine(reader.file, line));
    return line;
}

int32_t readNumber(DropReader& reader, const char* field) {
    nextField(reader, field);
    int32_t value = 0;
    int16_t result = textReadNumberLine(reader.file, value);
    if (reader.status == dosOk && result != dosOk) {
        reader.failedLine = reader.line;
        reader.failedField = field;
    }
    dosKeepFirstError(reader.status, result);
    return value;
}

void skipLines(DropReader& reader, int count) {
    for (int i = 0; i < count; ++i) dosKeepFirstError(reader.status, textSkipLine(reader.file));
    reader.line += count;
}

constexpr TextDropFile doorSys = {"door.sys", "door.sys", "DOOR.SYS", "ERROR: Could not read from file: ", false};
constexpr TextDropFile dorinfo1Def = {"dorinfo1.def", "dorinfo1.def", "DORINFO1.DEF",
                                      "ERROR reading from file: ", false};
constexpr TextDropFile callinfoBbs = {"callinfo.bbs", "callinfo.bbs", "CALLINFO.BBS",
                                      "ERROR reading from file: ", true};
constexpr TextDropFile sfdoorsDat = {"sfdoors.dat", "sfdoors.dat", "SFDOORS.DAT", "ERROR reading from file: ", true};
constexpr TextDropFile tritelSys = {"tritel.sys", "TRITEL.SYS", "TRITEL.SYS", "ERROR reading from file: ", true};
constexpr TextDropFile door32Sys = {"door32.sys", "door32.sys", "DOOR32.SYS", "ERROR reading from file: ", true};

// The node a drop file gives, for the log and the sysop's console; a line that holds no
// number gives none, and is no error (nothing else is taken from it).
void setNodeFrom(Text line) {
    trimBlanks(line);
    int32_t node = 0;
    if (textToNumber(textView(line), node) && node >= 0) programSetNode(node);
}

}  // namespace

// "ERROR: " + C:\BBS\ + "DOOR.SYS not found!" and the like, then the program ends.
void dropFileError(std::string_view first, std::string_view second) {
    Text message = textOf(first);
    textAppend(message, doorUpperCase(doorSession.dropFileDir));
    textAppend(message, second);
    doorStartupError(message);
}

Text dropFilePath(std::string_view name) {
    Text path = doorSession.dropFileDir;
    textAppend(path, name);
    return path;
}

// The log line beside a drop file's "not found" or "opening" message: where the host looked
// and what stands in the way. The door opens its drop file for reading and writing to see
// that it is there, so a read-only file is no use to it either.
void logDropFileProblem(std::string_view name, bool readWrite) {
    static char whenMissing[512];
    std::snprintf(whenMissing, sizeof whenMissing,
                  "the BBS writes it before it starts the door: check the drop-file directory on configuration "
                  "line 2 (%.*s)",
                  static_cast<int>(doorSession.dropFileDir.length), doorSession.dropFileDir.chars);
    doorLogFileProblem("drop file", dropFilePath(name), readWrite, whenMissing);
}

// "drop file C:\BBS\door.sys (/srv/bbs/BBS/door.sys): " and the rest of a log line.
void logDropFileLine(std::string_view name, const char* rest) {
    static char file[doorPathTextCapacity];
    doorPathWithHost(dropFilePath(name), file, sizeof file);
    static char line[doorDiagnosisCapacity];
    std::snprintf(line, sizeof line, "drop file %s: %s", file, rest);
    programLog(line);
}

DropFileNames namesOf(std::string_view testName, std::string_view openName, std::string_view messageName) {
    DropFileNames names{textOf(testName), textOf(openName), textOf(messageName)};
    Text given;
    if (programDropFileName(given)) names = {given, given, doorUpperCase(given)};
    return names;
}

// messageName followed by `after`: the second text of a message.
Text messageText(const Text& name, std::string_view after) {
    Text text = name;
    textAppend(text, after);
    return text;
}

bool dropFileExists(const Text& path) { return path.length > 0 && fileOpenTest(path, true) == dosOk; }

void trimBlanks(Text& text) {
    int start = 0;
    while (start < text.length && text.chars[start] == ' ') ++start;
    int end = text.length;
    while (end > start && text.chars[end - 1] == ' ') --end;
    if (start > 0) std::memmove(text.chars, text.chars + start, static_cast<size_t>(end - start));
    text.length = static_cast<uint8_t>(end - start);
}

void readDoorSys() {
    DropReader reader;
    openTextDropFile(reader, doorSys);
    doorSession.comPort = portFromText(readText(reader, "the port (COM1:)"));
    if (doorSession.comPort != 0) {
        doorSession.baudRate = readNumber(reader, "the connect rate");
    } else {
        doorSession.baudRate = 0;  // COM0: a local caller; whatever line 2 holds is not looked at
        skipLines(reader, 1);
    }
    skipLines(reader, 1);
    setNodeFrom(readText(reader, "the node"));  // line 4
    skipLines(reader, 5);
    doorSession.userName = readText(reader, "the caller's name");
    doorSession.userLocation = readText(reader, "the caller's location");
    doorSession.userPhone = readText(reader, "the phone number");
    skipLines(reader, 2);
    doorSession.securityLevel = low16(readNumber(reader, "the security level"));
    skipLines(reader, 3);
    doorSession.timeLimitMinutes = low16(readNumber(reader, "the minutes left"));
    doorSession.ansiEnabled = textEquals(readText(reader, "the graphics setting (GR)"), "GR");
    closeTextDropFile(reader, doorSys);
}

void readDorinfo1Def() {
    DropReader reader;
    openTextDropFile(reader, dorinfo1Def);
    skipLines(reader, 3);
    doorSession.comPort = portFromText(readText(reader, "the port (COM1)"));
    doorSession.baudRate =
        readNumber(reader, "the connect rate");  // "2400 BAUD,N,8,1": the rest of the line is passed over
    skipLines(reader, 1);
    Text name = readText(reader, "the caller's first name");
    textAppendChar(name, ' ');
    textAppend(name, readText(reader, "the caller's last name"));
    doorSession.userName = name;
    doorSession.userLocation = readText(reader, "the caller's location");
    doorSession.ansiEnabled = textEquals(readText(reader, "the graphics setting (1)"), "1");
    doorSession.securityLevel = low16(readNumber(reader, "the security level"));
    doorSession.timeLimitMinutes = low16(readNumber(reader, "the minutes left"));
    closeTextDropFile(reader, dorinfo1Def);
}

void readCallinfoBbs() {
    DropReader reader;
    openTextDropFile(reader, callinfoBbs);
    doorSession.userName = readText(reader, "the caller's name");
    // Wildcat writes a rate code, not the rate; a line that is no number is the first code.
    // BBSes of today go past 19200 with 6 for 38400 and 7 for a rate their table lacks: both
    // are remote callers, 7 at the rate a remote caller of unknown rate gets.
    int32_t code = 0;
    if (!textToNumber(textView(readText(reader, "the rate code")), code)) code = 0;
    switch (code) {
    case 0:
        doorSession.baudRate = 2400;
        break;
    case 1:
        doorSession.baudRate = 300;
        break;
    case 2:
        doorSession.baudRate = 1200;
        break;
    case 3:
        doorSession.baudRate = 9600;
        break;
    case 4:
        doorSession.baudRate = 19200;
        break;
    case 5:
        doorSession.baudRate = 0;
        break;
    case 6:
        doorSession.baudRate = 38400;
        break;
    case 7:
        doorSession.baudRate = unknownRemoteRate;
        break;
    default:
        break;  // an unknown code leaves the session local
    }
    doorSession.userLocation = readText(reader, "the caller's location");
    doorSession.securityLevel = low16(readNumber(reader, "the security level"));
    doorSession.timeLimitMinutes = low16(readNumber(reader, "the minutes left"));
    doorSession.ansiEnabled = textEquals(readText(reader, "the graphics setting (COLOR)"), "COLOR");
    skipLines(reader, 10);
    doorSession.userPhone = readText(reader, "the phone number");
    skipLines(reader, 11);
    doorSession.comPort = portFromText(readText(reader, "the port (COM1)"));
    closeTextDropFile(reader, callinfoBbs);
}

void readSfdoorsDat() {
    DropReader reader;
    openTextDropFile(reader, sfdoorsDat);
    skipLines(reader, 1);
    doorSession.userName = readText(reader, "the caller's name");
    skipLines(reader, 2);
    doorSession.baudRate = readNumber(reader, "the connect rate");
    doorSession.comPort = low16(readNumber(reader, "the port"));
    doorSession.timeLimitMinutes = low16(readNumber(reader, "the minutes left"));
    skipLines(reader, 2);
    doorSession.ansiEnabled = textEquals(readText(reader, "the graphics setting (TRUE)"), "TRUE");
    doorSession.securityLevel = low16(readNumber(reader, "the security level"));
    closeTextDropFile(reader, sfdoorsDat);
}

void readTritelSys() {
    DropReader reader;
    openTextDropFile(reader, tritelSys);
    skipLines(reader, 1);
    doorSession.userName = readText(reader, "the caller's name");
    skipLines(reader, 1);
    doorSession.securityLevel = low16(readNumber(reader, "the security level"));
    skipLines(reader, 1);
    doorSession.ansiEnabled = textEquals(readText(reader, "the graphics setting (Y)"), "Y");
    doorSession.timeLimitMinutes = low16(readNumber(reader, "the minutes left"));
    skipLines(reader, 4);
    doorSession.comPort = low16(readNumber(reader, "the port"));
    doorSession.baudRate = readNumber(reader, "the connect rate");
    closeTextDropFile(reader, tritelSys);
}

void readDoor32Sys() {
    DropReader reader;
    openTextDropFile(reader, door32Sys);
    door32.commType = readNumber(reader, "the comm type");
    door32.handle = readNumber(reader, "the handle");
    bool remote = door32.commType == 1 || door32.commType == 2;  // serial or telnet; 0 is local
    int32_t rate = readNumber(reader, "the connect rate");
    door32.rate = rate;
    doorSession.baudRate = !remote ? 0 : rate != 0 ? rate : unknownRemoteRate;
    doorSession.comPort = remote ? 1 : 0;  // the handle is wired as COM1 at start-up
    door32.bbsName = readText(reader, "the BBS software");
    skipLines(reader, 1);  // the caller's record number in the BBS's user file
    doorSession.userName = readText(reader, "the caller's real name");
    Text alias = readText(reader, "the caller's handle");  // the caller's handle: the name when the BBS has no real one
    if (doorSession.userName.length == 0) doorSession.userName = alias;
    doorSession.securityLevel = low16(readNumber(reader, "the security level"));
    doorSession.timeLimitMinutes = low16(readNumber(reader, "the minutes left"));
    int32_t emulation =
        readNumber(reader, "the emulation");  // 0 ASCII; 1 ANSI, 2 Avatar, 3 RIP, 4 full graphics take ANSI
    doorSession.ansiEnabled = emulation >= 1 && emulation <= 4;
    setNodeFrom(readText(reader, "the node"));
    closeTextDropFile(reader, door32Sys);
}

const Door32Connection& door32Connection() { return door32; }

void door32CallerOnCom1() {
    doorSession.comPort = 1;
    doorSession.baudRate = door32.rate != 0 ? door32.rate : unknownRemoteRate;
}

void dropFilesReset() { door32 = Door32Connection{}; }
