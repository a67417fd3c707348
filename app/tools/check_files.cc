// The check's items for the files the door writes: the board list in its directory and the
// display directory Make writes into, each looked at as the user the check runs as may use
// it. Nothing is written: the list is opened for reading, and a test open for reading and
// writing writes nothing.
#include <climits>
#include <cstdint>
#include <cstdio>

#include "app/board_list.h"
#include "app/sysop.h"
#include "app/tools/check_steps.h"
#include "door/session/config.h"
#include "door/session/diagnosis.h"
#include "door/session/door_session.h"
#include "platform/pc/dos_failure.h"
#include "platform/pc/dos_file.h"
#include "platform/pc/line_scan.h"
#include "platform/pc/program.h"

namespace {

// The problem of a diagnosis in words ("not writable: Permission denied (mode 0644 ...)").
void appendProblem(Text& text, const HostFileDiagnosis& diagnosis) {
    char words[2 * PATH_MAX];
    dosDescribeProblem(diagnosis, words, sizeof words);
    textAppend(text, words);
}

// The host directory the door runs in (its board list is there).
void doorDirectory(Text& dosPath, char* hostPath, size_t capacity) {
    hostPath[0] = '\0';
    if (dosCurrentDirectory(0, dosPath) != dosOk || !dosHostPath(textView(dosPath), hostPath, capacity))
        std::snprintf(hostPath, capacity, ".");
}

// No list in the door's directory: the first Add makes it, if this user may make files
// there; a list beside the configuration file means the door runs in the wrong directory.
void noBoardList(const Text& here, const char* hostHere) {
    Text what;
    HostFileDiagnosis diagnosis;
    dosDiagnoseDirectory(here, diagnosis);
    if (diagnosis.problem != HostFileProblem::none) {
        what = textOf("none yet in the door's directory ");
        textAppend(what, hostHere);
        textAppend(what, ", and the first Add cannot make it: ");
        appendProblem(what, diagnosis);
        textAppend(what, ": it would end with a run-time error");
        checkReport(boardListStep, what, true);
        return;
    }
    Text config = paramStr(1);
    int slash = -1;
    for (int i = 0; i < config.length; ++i)
        if (config.chars[i] == '\\' || config.chars[i] == '/') slash = i;
    if (slash >= 0) {
        Text beside = textOf(textView(config).substr(0, static_cast<size_t>(slash) + 1));
        textAppend(beside, boardListFile);
        DosSearchRec found;
        char hostBeside[PATH_MAX];
        if (dosFindFirst(beside, 0, found) == dosOk && dosHostPath(textView(beside), hostBeside, sizeof hostBeside)) {
            what = textOf("none in the door's directory ");
            textAppend(what, hostHere);
            textAppend(what, ", but the configuration's directory holds one, ");
            textAppend(what, hostBeside);
            textAppend(what, ": the door keeps its list in the directory it runs in; run it (and the check) there");
            checkReport(boardListStep, what, true);
            return;
        }
    }
    what = textOf("ok: none yet in the door's directory ");
    textAppend(what, hostHere);
    textAppend(what, " (the first Add makes it)");
    checkReport(boardListStep, what, false);
}

}  // namespace

void checkBoardList() {
    Text name = textOf(boardListFile);
    Text here;
    static char hostHere[PATH_MAX];
    doorDirectory(here, hostHere, sizeof hostHere);
    int twinsBefore = doorCaseTwinsLogged();
    doorLogCaseTwins("board list", name);
    bool twins = doorCaseTwinsLogged() != twinsBefore;
    DosSearchRec found;
    if (dosFindFirst(name, 0x10, found) != dosOk) {
        noBoardList(here, hostHere);
        return;
    }

    // The file the door opens, which is the one named here (of two that differ in case, the
    // search may have found the other).
    static char hostList[PATH_MAX];
    Text full = here;
    doorAddBackslash(full);
    textAppend(full, name);
    if (!dosHostPath(textView(full), hostList, sizeof hostList)) hostList[0] = '\0';
    Text what = textOf(hostList);
    static char block[65536];
    LineScan scan;
    if (lineScanOpen(scan, name, block, sizeof block) != dosOk) {
        HostFileDiagnosis diagnosis;
        dosDiagnoseFile(name, false, diagnosis);
        textAppend(what, ": ");
        appendProblem(what, diagnosis);
        checkReport(boardListStep, what, true);
        return;
    }
    int32_t boards = 0, firstOdd = 0, odd = 0;
    int64_t length = 0, oddLength = 0;
    ScannedLine line;
    int16_t err = dosOk;
    while (lineScanNext(scan, line, err)) {
        length = (line.first ? 0 : length) + static_cast<int64_t>(line.text.size());
        if (!line.whole) continue;
        ++boards;
        if (length != boardEntryLength && odd++ == 0) {
            firstOdd = boards;
            oddLength = length;
        }
    }
    // The bytes after the first Ctrl-Z, which no reader sees (the Ctrl-Z itself not counted).
    int64_t tail = -1;
    std::string_view rest;
    if (scan.ctrlZAt >= 0)
        while (lineScanRest(scan, rest, err)) tail += static_cast<int64_t>(rest.size());
    lineScanClose(scan);
    HostFileDiagnosis writing;
    dosDiagnoseFile(name, true, writing);
    bool problem = odd != 0 || tail > 0 || twins || writing.problem != HostFileProblem::none;

    what = textOf(problem ? "" : "ok: ");
    textAppend(what, hostList);
    textAppend(what, ", ");
    checkAppendNumber(what, boards);
    textAppend(what, boards == 1 ? " board" : " boards");
    if (odd != 0) {
        textAppend(what, "; ");
        checkAppendNumber(what, odd);
        textAppend(what, odd == 1 ? " line is not" : " lines are not");
        textAppend(what, " 76 characters long (line ");
        checkAppendNumber(what, firstOdd);
        textAppend(what, ": ");
        checkAppendNumber(what, static_cast<int32_t>(oddLength < INT32_MAX ? oddLength : INT32_MAX));
        textAppend(what, "): shown out of line");
    }
    if (tail > 0) {
        textAppend(what, "; ");
        checkAppendNumber(what, static_cast<int32_t>(tail));
        textAppend(what, " bytes after a Ctrl-Z: unseen, and dropped by the next Add");
    }
    if (writing.problem != HostFileProblem::none) {
        textAppend(what, "; ");
        appendProblem(what, writing);
        textAppend(what, ": a caller's Add would end with a run-time error");
    }
    if (twins) textAppend(what, "; another file of its name to DOS beside it (above)");
    checkReport(boardListStep, what, problem);
}

void checkDisplayDirectory() {
    Text path = bbsPath(doorSession.dropFileDir, "display");
    Text what = path;
    checkAppendHostPath(what, path);
    HostFileDiagnosis diagnosis;
    dosDiagnoseDirectory(path, diagnosis);
    switch (diagnosis.problem) {
    case HostFileProblem::none:
        what = textOf("ok: ");
        textAppend(what, path);
        checkReport(displayStep, what, false);
        return;
    case HostFileProblem::missing:
    case HostFileProblem::directoryMissing:
        textAppend(what, ": missing: Make would end with run-time error 3");
        break;
    case HostFileProblem::notDirectory:
        textAppend(what, ": not a directory: Make would end with a run-time error");
        break;
    default:
        textAppend(what, ": ");
        appendProblem(what, diagnosis);
        textAppend(what, ": Make would end with a run-time error");
        break;
    }
    checkReport(displayStep, what, true);
}
