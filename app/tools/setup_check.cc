// The check of a set-up: the door's start-up read step by step with the door's own readers,
// each step told in one line. Nothing is written: files are opened for reading only (the
// drop file's test opens it for reading and writing, as the door does, and writes nothing).
#include "app/tools/setup_check.h"

#include <cstdint>

#include "app/board_list.h"
#include "app/sysop.h"
#include "door/session/config.h"
#include "door/session/door_session.h"
#include "door/session/drop_files.h"
#include "door/session/wiring.h"
#include "platform/pc/comm_ports.h"
#include "platform/pc/dos_file.h"
#include "platform/pc/line_scan.h"
#include "platform/pc/program.h"

namespace {

enum Step : uint8_t { configStep, dropFileStep, wiringStep, callerStep, sysopStep, boardListStep, displayStep, steps };

constexpr std::string_view stepNames[steps] = {"configuration file", "drop file",  "wiring",           "caller",
                                               "sysop level",        "board list", "display directory"};

// The step under way; `steps` once the check has come to its end.
Step current = configStep;
int problems = 0;
constinit Text configName{};
// What the check adds to a start-up error of the step under way.
constinit Text hint{};

void appendNumber(Text& text, int32_t n) { textAppend(text, textOfNumber(n)); }

void report(Step step, const Text& what, bool problem) {
    Text line = textOf(stepNames[step]);
    textAppend(line, ": ");
    textAppend(line, what);
    programLog(textView(line));
    if (problem) ++problems;
}

void reportOk(Step step, std::string_view detail = {}) {
    Text what = textOf("ok");
    textAppend(what, detail);
    report(step, what, false);
}

void finish() {
    current = steps;
    Text line = textOf("result: ");
    problems += programHostProblems();
    if (problems == 0) {
        textAppend(line, "ok, the door would start the session");
    } else {
        appendNumber(line, problems);
        textAppend(line, problems == 1 ? " thing" : " things");
        textAppend(line, " to put right");
    }
    programLog(textView(line));
}

// The program ends before the check does: a start-up error (or a run-time error) in the step
// under way. That step is told, the ones after it are not checked.
void checkEnded() {
    if (current == steps) return;
    Text why = doorStartupErrorMessage();
    if (why.length == 0) why = textOf("ended the door with a run-time error");
    textAppend(why, hint);
    report(current, why, true);
    for (int step = current + 1; step < steps; ++step) report(static_cast<Step>(step), textOf("not checked"), false);
    finish();
    programExit(1);  // from the exit handler: the end goes on with this code
}

// The drop file's name for a BBS type; empty for a type the door does not know.
std::string_view dropFileName(const Text& type) {
    struct Entry {
        std::string_view type, file;
    };
    static constexpr Entry names[] = {{"GAP", "DOOR.SYS"},     {"RBBS", "DORINFO1.DEF"}, {"WC", "CALLINFO.BBS"},
                                      {"SF", "SFDOORS.DAT"},   {"PCB", "PCBOARD.SYS"},   {"TRITEL", "TRITEL.SYS"},
                                      {"DOOR32", "DOOR32.SYS"}};
    for (const Entry& e : names)
        if (textEquals(type, e.type)) return e.file;
    return {};
}

// " (host /srv/bbs/BBS/display)" for a DOS path; a relative one is in the current directory.
void appendHostPath(Text& text, const Text& dosPath) {
    Text path = dosPath;
    bool relative =
        path.length > 0 && path.chars[0] != '\\' && path.chars[0] != '/' && !(path.length > 1 && path.chars[1] == ':');
    if (relative && dosCurrentDirectory(0, path) == dosOk) {
        doorAddBackslash(path);
        textAppend(path, dosPath);
    }
    char hostPath[1024];
    if (!dosHostPath(textView(path), hostPath, sizeof hostPath)) return;
    textAppend(text, " (host ");
    textAppend(text, hostPath);
    textAppend(text, ")");
}

// What a DOS error says of a file the door reads.
std::string_view failureText(int16_t code) {
    switch (code) {
    case dosErrFileNotFound:
        return "not found";
    case dosErrPathNotFound:
        return "a directory on its path is missing";
    case dosErrAccessDenied:
        return "access denied";
    case dosErrDiskRead:
        return "shorter than one record of 256 bytes";
    default:
        return "cannot be read";
    }
}

void checkConfigFile(bool local) {
    if (configName.length > 0) appendHostPath(hint, configName);
    doorReadConfigFile();
    hint = Text{};
    const Text& typeLine = doorConfigTypeLine();
    Text type = doorUpperCase(typeLine);
    if (!local && dropFileName(type).length() == 0) {
        // The door's own message, and what it cannot say.
        hint = textOf(" (the types: GAP, RBBS, WC, SF, PCB, TRITEL, DOOR32");
        bool blank = typeLine.length > 0 &&
                     (typeLine.chars[0] == ' ' || typeLine.chars[0] == '\t' ||
                      typeLine.chars[typeLine.length - 1] == ' ' || typeLine.chars[typeLine.length - 1] == '\t');
        textAppend(hint, blank ? "; line 1 has a blank or tab around the type)" : ")");
        doorReadDropFile();  // ends with the door's message
    }
    Text what = textOf("ok: ");
    textAppend(what, configName);
    textAppend(what, ", BBS type ");
    textAppend(what, type);
    textAppend(what, ", BBS directory ");
    textAppend(what, doorSession.dropFileDir);
    appendHostPath(what, doorSession.dropFileDir);
    if (doorSession.lockedBaud != 0) {
        textAppend(what, ", port rate locked at ");
        appendNumber(what, doorSession.lockedBaud);
    }
    report(configStep, what, false);
}

void checkDropFile() {
    std::string_view file = dropFileName(doorUpperCase(doorConfigTypeLine()));
    Text path = doorSession.dropFileDir;
    doorAddBackslash(path);
    textAppend(path, file);
    hint = Text{};
    appendHostPath(hint, path);
    DosSearchRec found;
    Text directory = doorSession.dropFileDir;
    if (directory.length > 1 && directory.chars[directory.length - 1] == '\\') --directory.length;
    if (dosFindFirst(directory, 0x10, found) != dosOk)
        textAppend(hint, ": the BBS directory is missing (line 2 of the configuration, --drive)");
    else if (dosFindFirst(path, 0, found) == dosOk && fileOpenTest(path, true) != dosOk)
        textAppend(hint, ": the file is there, but the door cannot open it for reading and writing");
    doorReadDropFile();
    Text what = textOf("ok: ");
    textAppend(what, path);
    appendHostPath(what, path);
    report(dropFileStep, what, false);
}

void checkCaller() {
    Text what;
    bool problem = false;
    if (doorSession.userName.length == 0) {
        what = textOf("no name in the drop file; ");
        problem = true;
    }
    if (doorSession.timeLimitMinutes <= 0) {
        textAppend(what, "no time left (");
        appendNumber(what, doorSession.timeLimitMinutes);
        textAppend(what, " minutes): the caller would be told his time has expired; ");
        problem = true;
    }
    if (!problem) what = textOf("ok: ");
    textAppend(what, doorSession.userName.length ? textView(doorSession.userName) : "(no name)");
    textAppend(what, ", level ");
    appendNumber(what, doorSession.securityLevel);
    textAppend(what, ", ");
    appendNumber(what, doorSession.timeLimitMinutes);
    textAppend(what, " minutes left, ANSI ");
    textAppend(what, doorSession.ansiEnabled ? "on" : "off");
    if (doorSession.baudRate == 0) {
        textAppend(what, ", local (rate 0)");
    } else {
        textAppend(what, ", port ");
        appendNumber(what, doorSession.comPort);
        textAppend(what, " at ");
        appendNumber(what, doorSession.baudRate);
    }
    textAppend(what, ", node ");
    if (programNode() >= 0)
        appendNumber(what, programNode());
    else
        textAppend(what, "none (the process id stands in)");
    report(callerStep, what, problem);
}

void checkSysopLevel(bool local) {
    int16_t level = 0;
    Text what;
    if (programSysopLevel(level)) {
        what = textOf("ok: ");
        appendNumber(what, level);
        textAppend(what, " (--sysop-level; sysdat1.dat is not read)");
    } else {
        Text path = bbsPath(doorSession.dropFileDir, "SYSDAT1.DAT");
        int16_t status = readSysopLevel(doorSession.dropFileDir, level);
        if (status != dosOk) {
            what = path;
            appendHostPath(what, path);
            textAppend(what, ": ");
            textAppend(what, failureText(status));
            textAppend(what, ": the door would end with run-time error ");
            appendNumber(what, status);
            textAppend(what, " (a BBS without one gives --sysop-level=N)");
            report(sysopStep, what, true);
            return;
        }
        what = textOf("ok: ");
        appendNumber(what, level);
        textAppend(what, " (");
        textAppend(what, path);
        textAppend(what, ")");
    }
    if (!local) {
        textAppend(
            what, doorSession.securityLevel >= level ? "; this caller is the sysop" : "; this caller is not the sysop");
    }
    report(sysopStep, what, false);
}

void checkWiring() {
    const Door32Connection& door32 = door32Connection();
    Text wire;
    bool handedOver = door32.commType == 1 || door32.commType == 2;
    if (handedOver && door32.handle >= 0 && !commPortWiring(1, wire)) {
        // The descriptor is open in the door the BBS starts, not here.
        Text what = textOf("ok: DOOR32.SYS hands the caller over on descriptor ");
        appendNumber(what, door32.handle);
        textAppend(what, ", which the door takes as COM1 when the BBS starts it");
        report(wiringStep, what, false);
        return;
    }
    doorWireDropFileHandle();  // only what it tells: the check's host takes no descriptor
    if (doorCheckWiring())
        report(wiringStep, textOf("the caller would not be reached: see above"), true);
    else
        reportOk(wiringStep);
}

// Bytes after the list's first Ctrl-Z: -1 when it has none.
int64_t bytesAfterCtrlZ(uint32_t size) {
    static char block[65536];
    LineScan scan;
    if (lineScanOpen(scan, textOf(boardListFile), block, sizeof block) != dosOk) return -1;
    ScannedLine line;
    int16_t err = dosOk;
    while (lineScanNext(scan, line, err)) {}
    lineScanClose(scan);
    return scan.ctrlZAt < 0 ? -1 : static_cast<int64_t>(size) - scan.ctrlZAt - 1;
}

void checkBoardList() {
    DosSearchRec found;
    Text name = textOf(boardListFile);
    if (dosFindFirst(name, 0x10, found) != dosOk) {
        reportOk(boardListStep, ": none yet in the door's directory (the first Add makes it)");
        return;
    }
    TextFile list;
    int16_t status = textOpenRead(list, name);
    if (status != dosOk) {
        Text what = found.name;
        textAppend(what, ": ");
        textAppend(what, failureText(status));
        report(boardListStep, what, true);
        return;
    }
    int32_t boards = 0, firstOdd = 0, oddLength = 0, odd = 0;
    for (;;) {
        bool atEnd = false;
        if (textEof(list, atEnd) != dosOk || atEnd) break;
        Text line;
        if (textReadLine(list, line) != dosOk) break;
        ++boards;
        if (line.length != boardEntryLength) {
            if (odd++ == 0) {
                firstOdd = boards;
                oddLength = line.length;
            }
        }
    }
    textClose(list);
    int64_t tail = bytesAfterCtrlZ(found.size);
    Text what = textOf(odd == 0 && tail <= 0 ? "ok: " : "");
    textAppend(what, found.name);
    textAppend(what, ", ");
    appendNumber(what, boards);
    textAppend(what, boards == 1 ? " board" : " boards");
    if (odd != 0) {
        textAppend(what, "; ");
        appendNumber(what, odd);
        textAppend(what, odd == 1 ? " line is not" : " lines are not");
        textAppend(what, " 76 characters long (line ");
        appendNumber(what, firstOdd);
        textAppend(what, ": ");
        appendNumber(what, oddLength);
        textAppend(what, "): shown out of line");
    }
    if (tail > 0) {
        textAppend(what, "; ");
        appendNumber(what, static_cast<int32_t>(tail));
        textAppend(what, " bytes after a Ctrl-Z: unseen, and dropped by the next Add");
    }
    report(boardListStep, what, odd != 0 || tail > 0);
}

void checkDisplayDirectory() {
    Text path = bbsPath(doorSession.dropFileDir, "display");
    Text what = path;
    appendHostPath(what, path);
    DosSearchRec found;
    bool problem = true;
    if (dosFindFirst(path, 0x10, found) != dosOk) {
        textAppend(what, ": missing: Make would end with run-time error 3");
    } else if ((found.attr & 0x10) == 0) {
        textAppend(what, ": not a directory: Make would end with a run-time error");
    } else if ((found.attr & 0x01) != 0) {
        textAppend(what, ": cannot be written: Make would end with a run-time error");
    } else {
        what = textOf("ok: ");
        textAppend(what, path);
        problem = false;
    }
    report(displayStep, what, problem);
}

}  // namespace

void kezBoardCheck() {
    current = configStep;
    problems = 0;
    configName = paramStr(1);
    programSetExitHandler(checkEnded);
    hint = Text{};
    bool local = doorLocalLogonAsked();
    checkConfigFile(local);
    if (local) {
        current = dropFileStep;
        reportOk(dropFileStep, ": none read (LOCAL: the door asks for a name at the keyboard)");
    } else {
        current = dropFileStep;
        checkDropFile();
        current = wiringStep;
        checkWiring();
        current = callerStep;
        checkCaller();
    }
    current = sysopStep;
    checkSysopLevel(local);
    current = boardListStep;
    checkBoardList();
    current = displayStep;
    checkDisplayDirectory();
    finish();
    programExit(problems == 0 ? 0 : 1);
}
