// The check of a set-up: the door's start-up read step by step with the door's own readers,
// each step told in one line. Nothing is written: files are opened for reading only (the
// drop file's test opens it for reading and writing, as the door does, and writes nothing).
// The files are looked at as the user the check runs as may use them (`--as=USER` makes that
// the BBS's user).
#include "app/tools/setup_check.h"

#include <cstdint>
#include <iterator>

#include "app/sysop.h"
#include "app/tools/check_steps.h"
#include "door/session/bbs_types.h"
#include "door/session/config.h"
#include "door/session/diagnosis.h"
#include "door/session/door_session.h"
#include "door/session/drop_files.h"
#include "door/session/wiring.h"
#include "platform/pc/comm_ports.h"
#include "platform/pc/dos_failure.h"
#include "platform/pc/dos_file.h"
#include "platform/pc/program.h"

namespace {

constexpr std::string_view stepNames[] = {"configuration file", "drop file",  "wiring",           "caller",
                                          "sysop level",        "board list", "display directory"};
static_assert(std::size(stepNames) == checkSteps, "every step has its name");

// The step under way; `checkSteps` once the check has come to its end.
CheckStep current = configStep;
int problems = 0;
constinit Text configName{};
// What the check adds to a start-up error of the step under way.
constinit Text hint{};

void reportOk(CheckStep step, std::string_view detail = {}) {
    Text what = textOf("ok");
    textAppend(what, detail);
    checkReport(step, what, false);
}

void finish() {
    current = checkSteps;
    programHostLateItems();  // the host's items that waited for the drop file's node
    Text line = textOf("result: ");
    problems += programHostProblems();
    if (problems == 0) {
        textAppend(line, "ok, the door would start the session");
    } else {
        checkAppendNumber(line, problems);
        textAppend(line, problems == 1 ? " thing" : " things");
        textAppend(line, " to put right");
    }
    programLog(textView(line));
}

// The program ends before the check does: a start-up error (or a run-time error) in the step
// under way. That step is told, the ones after it are not checked.
void checkEnded() {
    if (current == checkSteps) return;
    Text why = doorStartupErrorMessage();
    if (why.length == 0) why = textOf("ended the door with a run-time error");
    textAppend(why, hint);
    checkReport(current, why, true);
    for (int step = current + 1; step < checkSteps; ++step)
        checkReport(static_cast<CheckStep>(step), textOf("not checked"), false);
    finish();
    programExit(1);  // from the exit handler: the end goes on with this code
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

// The BBS directory of configuration line 2 is there ("D:\", a drive's root, included).
bool bbsDirectoryThere() {
    HostFileDiagnosis diagnosis;
    dosDiagnoseFile(doorSession.dropFileDir, false, diagnosis);
    return diagnosis.problem == HostFileProblem::isDirectory;
}

void checkConfigFile(bool local) {
    if (configName.length > 0) checkAppendHostPath(hint, configName);
    doorReadConfigFile();
    hint = Text{};
    const Text& typeLine = doorConfigTypeLine();
    const BbsType* type = bbsTypeOfLine(typeLine);
    if (!local && type == nullptr) {
        // The door's own message, and what it cannot say.
        hint = textOf(" (the types: ");
        textAppend(hint, bbsTypeKeywords());
        bool blank = typeLine.length > 0 &&
                     (typeLine.chars[0] == ' ' || typeLine.chars[0] == '\t' ||
                      typeLine.chars[typeLine.length - 1] == ' ' || typeLine.chars[typeLine.length - 1] == '\t');
        textAppend(hint, blank ? "; line 1 has a blank or tab around the type)" : ")");
        doorReadDropFile();  // ends with the door's message
    }
    Text what = textOf("ok: ");
    textAppend(what, configName);
    checkAppendHostPath(what, configName);
    if (type != nullptr) {
        textAppend(what, ", BBS type ");
        textAppend(what, type->keyword);
        textAppend(what, " (");
        textAppend(what, type->reads);
        textAppend(what, ")");
    }
    textAppend(what, ", BBS directory ");
    textAppend(what, doorSession.dropFileDir);
    checkAppendHostPath(what, doorSession.dropFileDir);
    if (doorSession.lockedBaud != 0) {
        textAppend(what, ", port rate locked at ");
        checkAppendNumber(what, doorSession.lockedBaud);
    }
    checkReport(configStep, what, false);
}

// --no-drop-file: the drop file and what follows from it are not read; the BBS directory,
// where the BBS will write it, must be there all the same.
void skipDropFile() {
    doorAddBackslash(doorSession.dropFileDir);
    Text what = textOf("not checked (--no-drop-file: the BBS writes it as it starts the door); the BBS directory ");
    textAppend(what, doorSession.dropFileDir);
    checkAppendHostPath(what, doorSession.dropFileDir);
    bool there = bbsDirectoryThere();
    textAppend(what, there ? " is there" : " is missing (line 2 of the configuration, --drive)");
    checkReport(dropFileStep, what, !there);
    checkReport(wiringStep, textOf("not checked (--no-drop-file)"), false);
    checkReport(callerStep, textOf("not checked (--no-drop-file)"), false);
}

void checkDropFile() {
    const BbsType* type = bbsTypeOfLine(doorConfigTypeLine());
    Text name = textOf(type->dropFile);
    programDropFileName(name);
    doorAddBackslash(doorSession.dropFileDir);
    Text path = doorSession.dropFileDir;
    textAppend(path, name);
    hint = Text{};
    checkAppendHostPath(hint, path);
    DosSearchRec found;
    if (!bbsDirectoryThere())
        textAppend(hint, ": the BBS directory is missing (line 2 of the configuration, --drive)");
    else if (dosFindFirst(path, 0, found) == dosOk && fileOpenTest(path, true) != dosOk)
        textAppend(hint, ": the file is there, but the door cannot open it for reading and writing");
    int twinsBefore = doorCaseTwinsLogged();
    doorReadDropFile();
    bool twins = doorCaseTwinsLogged() != twinsBefore;
    Text what = textOf(twins ? "" : "ok: ");
    textAppend(what, path);
    checkAppendHostPath(what, path);
    if (twins) textAppend(what, ": another file of its name to DOS beside it (above)");
    checkReport(dropFileStep, what, twins);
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
        checkAppendNumber(what, doorSession.timeLimitMinutes);
        textAppend(what, " minutes): the caller would be told his time has expired; ");
        problem = true;
    }
    if (!problem) what = textOf("ok: ");
    textAppend(what, doorSession.userName.length ? textView(doorSession.userName) : "(no name)");
    textAppend(what, ", level ");
    checkAppendNumber(what, doorSession.securityLevel);
    textAppend(what, ", ");
    checkAppendNumber(what, doorSession.timeLimitMinutes);
    textAppend(what, " minutes left, ANSI ");
    textAppend(what, doorSession.ansiEnabled ? "on" : "off");
    if (doorSession.baudRate == 0) {
        textAppend(what, ", local (rate 0)");
    } else {
        textAppend(what, ", port ");
        checkAppendNumber(what, doorSession.comPort);
        textAppend(what, " at ");
        checkAppendNumber(what, doorSession.baudRate);
    }
    textAppend(what, ", node ");
    if (programNode() >= 0)
        checkAppendNumber(what, programNode());
    else
        textAppend(what, "none (the process id stands in)");
    checkReport(callerStep, what, problem);
}

void checkSysopLevel(bool withCaller) {
    int16_t level = 0;
    Text what;
    if (programSysopLevel(level)) {
        what = textOf("ok: ");
        checkAppendNumber(what, level);
        textAppend(what, " (--sysop-level; sysdat1.dat is not read)");
    } else {
        Text path = bbsPath(doorSession.dropFileDir, "SYSDAT1.DAT");
        int16_t status = readSysopLevel(doorSession.dropFileDir, level);
        if (status != dosOk) {
            what = path;
            checkAppendHostPath(what, path);
            textAppend(what, ": ");
            textAppend(what, failureText(status));
            textAppend(what, ": the door would end with run-time error ");
            checkAppendNumber(what, status);
            textAppend(what, " (a BBS without one gives --sysop-level=N)");
            checkReport(sysopStep, what, true);
            return;
        }
        what = textOf("ok: ");
        checkAppendNumber(what, level);
        textAppend(what, " (");
        textAppend(what, path);
        textAppend(what, ")");
    }
    if (withCaller) {
        textAppend(
            what, doorSession.securityLevel >= level ? "; this caller is the sysop" : "; this caller is not the sysop");
    }
    checkReport(sysopStep, what, false);
}

void checkWiring() {
    const Door32Connection& door32 = door32Connection();
    Text wire;
    bool handedOver = door32.commType == 1 || door32.commType == 2;
    if (handedOver && door32.handle >= 0 && !commPortWiring(1, wire)) {
        // The descriptor is open in the door the BBS starts, not here.
        Text what = textOf("ok: DOOR32.SYS hands the caller over on descriptor ");
        checkAppendNumber(what, door32.handle);
        textAppend(what, ", which the door takes as COM1 when the BBS starts it");
        checkReport(wiringStep, what, false);
        return;
    }
    doorWireDropFileHandle();  // only what it tells: the check's host takes no descriptor
    if (doorCheckWiring())
        checkReport(wiringStep, textOf("the caller would not be reached: see above"), true);
    else
        reportOk(wiringStep);
}

}  // namespace

void checkReport(CheckStep step, const Text& what, bool problem) {
    Text line = textOf(stepNames[step]);
    textAppend(line, ": ");
    textAppend(line, what);
    programLog(textView(line));
    if (problem) ++problems;
}

void checkAppendNumber(Text& text, int32_t n) { textAppend(text, textOfNumber(n)); }

void checkAppendHostPath(Text& text, const Text& dosPath) {
    Text path = dosPath;
    bool relative =
        path.length > 0 && path.chars[0] != '\\' && path.chars[0] != '/' && !(path.length > 1 && path.chars[1] == ':');
    if (relative && dosCurrentDirectory(0, path) == dosOk) {
        doorAddBackslash(path);
        textAppend(path, dosPath);
    }
    char hostPath[1024];
    if (!dosHostPath(textView(path), hostPath, sizeof hostPath) || textView(dosPath) == hostPath) return;
    textAppend(text, " (host ");
    textAppend(text, hostPath);
    textAppend(text, ")");
}

void kezBoardCheck() {
    current = configStep;
    problems = 0;
    configName = paramStr(1);
    programSetExitHandler(checkEnded);
    hint = Text{};
    bool local = doorLocalLogonAsked();
    bool withoutDropFile = !local && programCheckWithoutDropFile();
    checkConfigFile(local);
    current = dropFileStep;
    if (local) {
        reportOk(dropFileStep, ": none read (LOCAL: the door asks for a name at the keyboard)");
    } else if (withoutDropFile) {
        skipDropFile();
    } else {
        checkDropFile();
        current = wiringStep;
        checkWiring();
        current = callerStep;
        checkCaller();
    }
    current = sysopStep;
    checkSysopLevel(!local && !withoutDropFile);
    current = boardListStep;
    checkBoardList();
    current = displayStep;
    checkDisplayDirectory();
    finish();
    programExit(problems == 0 ? 0 : 1);
}
