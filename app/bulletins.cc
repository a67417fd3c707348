// The Make command: the board list as paged bulletins in the BBS's display directory,
// bulletN.bbs in plain text and, on request, bulletN.ans with ANSI colour. Each page holds
// 19 boards under the BBS's clear-screen code, a page line and the column heading.
#include "app/bulletins.h"

#include <cstdint>
#include <string_view>

#include "app/board_list.h"
#include "app/screen.h"
#include "app/sysop.h"
#include "door/io/file_lock.h"
#include "door/io/input.h"
#include "door/io/output.h"
#include "platform/pc/colour.h"
#include "platform/pc/dos_file.h"
#include "platform/pc/program.h"

namespace {

constexpr int32_t boardsPerPage = 19;
// A bulletin shows at most this much of each list line, so a hand-edited long line does
// not wrap on the caller's 80-column screen.
constexpr int bulletinLineWidth = boardShownWidth;

// The list as a Make holds it: open and locked shared from before its pages are counted until
// its last bulletin is written, so that no Add on another node comes between the count and
// the copies, and the page total and both bulletins describe one and the same list.
constinit TextFile listHold{};

// Let go at the end of Make, and at any other end of the program before the exit handler
// (a file error of Make ends the door with the run-time error; the list is let go first).
void releaseList() {
    programAtEndCancel(releaseList);
    if (listHold.handle >= 0) textClose(listHold);
}

// Takes the shared lock, waiting for an Add on another node to finish. A list that cannot be
// opened is left to the page count, which reports it; a lock that never comes free ends the
// door as the list's read error would.
// The list the name stands for once the lock is held: a sysop's command may have put a new
// one in place while this Make waited.
void holdList() {
    releaseList();
    int16_t result = doorOpenLocked(listHold, textOf(boardListFile), false, textOpenRead);
    if (result == dosErrLockViolation) requireIo(dosErrDiskRead);
    if (result != dosOk) return;
    programAtEnd(releaseList);
}

// The temporary file a bulletin is built in, in the display directory: "KB", the process id
// in six hexadecimal digits and ".TMP" (a DOS name; Linux process ids fit in 24 bits), so
// that nodes making bulletins at the same time never write into one another's.
Text temporaryName() {
    static constexpr char hex[] = "0123456789ABCDEF";
    uint32_t id = programProcessId();
    Text name = textOf("KB");
    for (int shift = 20; shift >= 0; shift -= 4) textAppendChar(name, hex[(id >> shift) & 15]);
    textAppend(name, ".TMP");
    return name;
}

// The program number in the name of a temporary file of temporaryName's form.
bool temporaryId(const Text& name, uint32_t& id) {
    std::string_view view = textView(name);
    if (view.size() != 12) return false;
    id = 0;
    for (size_t i = 2; i < 8; ++i) {
        char c = view[i];
        uint32_t digit = 0;
        if (c >= '0' && c <= '9')
            digit = static_cast<uint32_t>(c - '0');
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<uint32_t>(c - 'A' + 10);
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<uint32_t>(c - 'a' + 10);
        else
            return false;
        id = id * 16 + digit;
    }
    return true;
}

}  // namespace

void removeStaleTemporaries(const Text& display, std::string_view command) {
    Text pattern = display;
    textAppend(pattern, "KB??????.TMP");
    DosSearchRec found;
    for (int16_t result = dosFindFirst(pattern, 0, found); result == dosOk; result = dosFindNext(found)) {
        uint32_t id = 0;
        if (!temporaryId(found.name, id) || id == programProcessId() || programProcessRuns(id)) continue;
        Text path = display;
        textAppend(path, found.name);
        if (dosErase(path) != dosOk) continue;
        Text line = textOf(command);
        textAppend(line, ": removed ");
        textAppend(line, path);
        textAppend(line, command == "make" ? ", left by a Make" : ", left by a command");
        textAppend(line, " that no longer runs");
        programLog(textView(line));
    }
}

namespace {

// What this Make has done, for its line in the log.
int32_t boardsCounted = 0;
constinit Text filesWritten{};

}  // namespace

void makeBulletins() {
    doorClearScreen();
    doorSetColor(pcLightGrey, pcBlack);
    doorWriteLn("");
    doorWrite("     What bulletin number (1..99) ? ");
    doorSetColor(pcYellow, pcBlack);
    int16_t number = doorReadNumber();  // not held to 1..99: any number names a file
    doorSetColor(pcLightGrey, pcBlack);
    doorWriteLn("");
    doorWrite("     Use ANSI color (y/N) ? ");
    doorSetColor(pcYellow, pcBlack);
    uint8_t answer = doorReadKey();
    bool ansi = answer == 'y' || answer == 'Y';
    doorWriteLn(ansi ? "Yes" : "No");
    pauseAfterEcho();
    programLog(textView(makeNumberedBulletins(number, ansi)));
    pressEnterForMenu();
}

Text makeNumberedBulletins(int16_t number, bool ansi) {
    filesWritten = Text{};
    holdList();
    int32_t pages = countBulletinPages();
    writeAsciiBulletin(pages, number);
    if (ansi) writeAnsiBulletin(pages, number);
    releaseList();
    Text logLine = textOf("make: bulletin ");
    textAppend(logLine, textOfNumber(number));
    textAppend(logLine, ", ");
    textAppend(logLine, textOfNumber(boardsCounted));
    textAppend(logLine, " boards on ");
    textAppend(logLine, textOfNumber(pages));
    textAppend(logLine, " pages, wrote ");
    textAppend(logLine, filesWritten);
    return logLine;
}

int32_t countBulletinPages() {
    doorSetColor(pcLightGrey, pcBlack);
    doorWriteLn("");
    doorWrite("     Calculating Page Breaks ..... ");
    TextFile list;
    requireIo(textOpenRead(list, textOf(boardListFile)));
    int32_t lines = 0;
    int16_t result = dosOk;
    for (;;) {
        bool atEnd = false;
        result = textEof(list, atEnd);
        if (result != dosOk || atEnd) break;
        result = textSkipLine(list);
        if (result != dosOk) break;
        ++lines;
    }
    int16_t closed = textClose(list);
    requireIo(dosFirstError(result, closed));
    doorSetColor(pcLightCyan, pcBlack);
    doorWriteLn("Finished.");
    boardsCounted = lines;
    return (lines + boardsPerPage - 1) / boardsPerPage;
}

/// The head of one page: the clear-screen code and page line, the heading and its rule.
/// The ANSI form shows the page line in bright magenta and the heading in bright yellow,
/// and resets the colour at the start of the page's first board.
static int16_t writePageHead(TextFile& out, bool ansi, int32_t page, int32_t pages) {
    Text pageLine = textOf("@CLS@* Page ");
    textAppend(pageLine, textOfNumber(page));
    textAppend(pageLine, " of ");
    textAppend(pageLine, textOfNumber(pages));
    textAppend(pageLine, " *");
    int16_t result = dosOk;
    if (ansi) result = textWrite(out, "\x1b[1;35m");
    if (result == dosOk) result = textWrite(out, textView(pageLine));
    if (result == dosOk && ansi) result = textWrite(out, "\x1b[1;33m");
    if (result == dosOk) result = textWriteLine(out, "");
    if (result == dosOk) result = textWriteLine(out, boardListHeading);
    if (result == dosOk) result = textWriteLine(out, boardListRule);
    if (result == dosOk && ansi) result = textWrite(out, "\x1b[0m");
    return result;
}

/// Copies the list into `out` page by page; the first error ends the copy and is returned.
static int16_t copyPages(TextFile& list, TextFile& out, bool ansi, int32_t pages) {
    int32_t line = 0;
    int32_t page = 0;
    for (;;) {
        bool atEnd = false;
        int16_t result = textEof(list, atEnd);
        if (result != dosOk || atEnd) return result;
        if (line % boardsPerPage == 0) {
            ++page;
            result = writePageHead(out, ansi, page, pages);
            if (result != dosOk) return result;
        }
        Text board;
        result = textReadLine(list, board, bulletinLineWidth);
        if (result == dosOk) result = textWriteLine(out, textView(board));
        if (result != dosOk) return result;
        ++line;
    }
}

/// Writes one bulletin. It is built in a temporary file of this node's own in the display
/// directory and put in place of the old one only when complete, so a node showing the old
/// bulletin meanwhile never meets half a file, two nodes making the same bulletin never write
/// into one file, and a failure leaves the old bulletin whole before it ends the door.
static void writeBulletin(bool ansi, int32_t pages, int16_t number) {
    doorSetColor(pcLightGrey, pcBlack);
    doorWrite(ansi ? "     Generating ANSI Bulletin .... " : "     Generating ASCII Bulletin ... ");
    Text display = bbsPath(readBbsDirectory(), "display\\");
    Text path = display;
    textAppend(path, "bullet");
    textAppend(path, textOfNumber(number));
    textAppend(path, ansi ? ".ans" : ".bbs");
    Text temporary = display;
    textAppend(temporary, temporaryName());
    removeStaleTemporaries(display, "make");

    TextFile list;
    requireIo(textOpenRead(list, textOf(boardListFile)));
    TextFile out;
    int16_t result = textCreate(out, temporary);
    if (result != dosOk) {
        textClose(list);
        requireIo(result);
    }
    result = copyPages(list, out, ansi, pages);
    result = dosFirstError(result, textClose(out));
    result = dosFirstError(result, textClose(list));
    if (result == dosOk) result = dosReplaceFile(temporary, path);
    if (result != dosOk) {
        dosErase(temporary);
        requireIo(result);
    }
    if (filesWritten.length > 0) textAppend(filesWritten, " and ");
    textAppend(filesWritten, path);
    doorSetColor(pcLightCyan, pcBlack);
    doorWriteLn("Finished.");
}

void writeAsciiBulletin(int32_t pages, int16_t number) { writeBulletin(false, pages, number); }
void writeAnsiBulletin(int32_t pages, int16_t number) { writeBulletin(true, pages, number); }

void bulletinsReset() {
    listHold = TextFile{};
    boardsCounted = 0;
    filesWritten = Text{};
}
