// The Make command: the board list as paged bulletins in the BBS's display directory,
// bulletN.bbs in plain text and, on request, bulletN.ans with ANSI colour. Each page holds
// 19 boards under the BBS's clear-screen code, a page line and the column heading.
#include "app/bulletins.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "app/board_list.h"
#include "app/screen.h"
#include "app/sysop.h"
#include "door/io/file_lock.h"
#include "door/io/input.h"
#include "door/io/output.h"
#include "platform/pc/block_file.h"
#include "platform/pc/colour.h"
#include "platform/pc/dos_file.h"
#include "platform/pc/line_scan.h"
#include "platform/pc/program.h"

namespace {

constexpr int32_t boardsPerPage = 19;
// A bulletin shows at most this much of each list line, so a hand-edited long line does
// not wrap on the caller's 80-column screen.
constexpr size_t bulletinLineWidth = boardShownWidth;

// The list as a Make holds it: open and locked shared from before its pages are counted until
// its last bulletin is written, so that no Add on another node comes between the count and
// the copies, and the page total and both bulletins describe one and the same list.
constinit TextFile listHold{};
// The list read in large blocks, for the count and for each bulletin.
constinit LineScan scan{};
char block[1 << 16];

// Let go at the end of Make, and at any other end of the program before the exit handler (a
// file error of Make ends the door with the run-time error; the list is let go first, and the
// bulletins not yet in place go with the program's end: the old ones stay).
void releaseList() {
    programAtEndCancel(releaseList);
    if (listHold.handle >= 0) textClose(listHold);
    lineScanClose(scan);
}

// Takes the shared lock on the list the name stands for once the lock is held (a sysop's
// command may have put a new one in place while this Make waited), waiting for an Add on
// another node to finish. A list that cannot be opened is left to the page count, which
// reports it; a lock that never comes free ends the door as the list's read error would.
void holdList() {
    releaseList();
    programAtEnd(releaseList);
    int16_t result = doorOpenLocked(listHold, textOf(boardListFile), false, textOpenRead);
    if (result == dosErrLockViolation) requireIo(dosErrDiskRead);
}

// --- A bulletin being written ---------------------------------------------------------------

// A bulletin made in a new file of its own beside the old one, which it replaces only when
// Make has made every bulletin it was asked for: a node showing the old bulletin meanwhile
// never meets half a file, two nodes making the same bulletin never write into one file, and
// a failure or a kill leaves the old bulletins, both of them.
constexpr size_t bulletinBufferSize = 1 << 17;
char plainBuffer[bulletinBufferSize];
char colouredBuffer[bulletinBufferSize];
struct Bulletin {
    BlockFile file;
    Text path;
    char* buffer;
    size_t length = 0;
};
constinit Bulletin plain{BlockFile{}, Text{}, plainBuffer, 0};
constinit Bulletin coloured{BlockFile{}, Text{}, colouredBuffer, 0};

// Writes out what the bulletin's buffer holds; a signal or Ctrl-Break is acted on between two
// buffers (the old bulletins stay).
void bulletinFlush(Bulletin& b) {
    requireIo(blockWrite(b.file, b.buffer, b.length));
    b.length = 0;
    programTakeRequests();
}

void bulletinPut(Bulletin& b, const char* bytes, size_t count) {
    if (b.length + count > bulletinBufferSize) {
        bulletinFlush(b);
        if (count > bulletinBufferSize) {
            requireIo(blockWrite(b.file, bytes, count));
            return;
        }
    }
    std::memcpy(b.buffer + b.length, bytes, count);
    b.length += count;
}

void bulletinPut(Bulletin& b, std::string_view text) { bulletinPut(b, text.data(), text.size()); }

/// The head of one page: the clear-screen code and page line, the heading and its rule.
/// The ANSI form shows the page line in bright magenta and the heading in bright yellow,
/// and resets the colour at the start of the page's first board.
void putPageHead(Bulletin& b, bool ansi, int32_t page, int32_t pages) {
    if (ansi) bulletinPut(b, "\x1b[1;35m");
    bulletinPut(b, "@CLS@* Page ");
    bulletinPut(b, textView(textOfNumber(page)));
    bulletinPut(b, " of ");
    bulletinPut(b, textView(textOfNumber(pages)));
    bulletinPut(b, " *");
    if (ansi) bulletinPut(b, "\x1b[1;33m");
    bulletinPut(b, "\r\n");
    bulletinPut(b, boardListHeading);
    bulletinPut(b, "\r\n");
    bulletinPut(b, boardListRule);
    bulletinPut(b, ansi ? "\r\n\x1b[0m" : "\r\n");
}

// Copies the list's lines into b, each its first 78 characters and CR LF, with the page head
// before every 19th.
void copyList(Bulletin& b, bool ansi, int32_t pages) {
    requireIo(lineScanOpen(scan, textOf(boardListFile), block, sizeof block));
    int32_t lines = 0;
    ScannedLine line;
    int16_t err = dosOk;
    while (lineScanNext(scan, line, err)) {
        if (!line.first) continue;  // the rest of a line longer than the block: cut off
        if (lines % boardsPerPage == 0) putPageHead(b, ansi, lines / boardsPerPage + 1, pages);
        ++lines;
        size_t length = line.text.size() < bulletinLineWidth ? line.text.size() : bulletinLineWidth;
        if (b.length + length + 2 > bulletinBufferSize) bulletinFlush(b);
        std::memcpy(b.buffer + b.length, line.text.data(), length);
        std::memcpy(b.buffer + b.length + length, "\r\n", 2);
        b.length += length + 2;
    }
    requireIo(err);
    requireIo(lineScanClose(scan));
}

// What this Make has done, for its line in the log.
constinit int32_t boardsCounted = 0;
constinit Text filesWritten{};

}  // namespace

Text bulletinPath(int16_t number, bool ansi) {
    Text path = bbsPath(readBbsDirectory(), "display\\");
    textAppend(path, "bullet");
    textAppend(path, textOfNumber(number));
    textAppend(path, ansi ? ".ans" : ".bbs");
    return path;
}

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
    // Both are whole: now one, then the other, takes the place of the old one; a failure of the
    // second puts the first old one back. Only a program killed between the two renames leaves
    // a new plain bulletin beside the old ANSI one.
    if (coloured.file.handle >= 0)
        requireIo(blockPutPairInPlace(plain.file, coloured.file));
    else
        requireIo(blockPutInPlace(plain.file));
    filesWritten = plain.path;
    if (ansi) {
        textAppend(filesWritten, " and ");
        textAppend(filesWritten, coloured.path);
    }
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
    requireIo(lineScanOpen(scan, textOf(boardListFile), block, sizeof block));
    int64_t counted = 0;
    int16_t err = dosOk;
    lineScanCount(scan, counted, err);
    requireIo(err);
    requireIo(lineScanClose(scan));
    int32_t lines = counted < INT32_MAX ? static_cast<int32_t>(counted) : INT32_MAX;
    doorSetColor(pcLightCyan, pcBlack);
    doorWriteLn("Finished.");
    boardsCounted = lines;
    return (lines + boardsPerPage - 1) / boardsPerPage;
}

/// Builds one bulletin, complete, in its new file; Make puts it in place with the other.
static void writeBulletin(bool ansi, int32_t pages, int16_t number) {
    doorSetColor(pcLightGrey, pcBlack);
    doorWrite(ansi ? "     Generating ANSI Bulletin .... " : "     Generating ASCII Bulletin ... ");
    Bulletin& b = ansi ? coloured : plain;
    if (b.file.handle >= 0) blockClose(b.file);  // one made before and not put in place goes
    b.path = bulletinPath(number, ansi);
    b.length = 0;
    // The list is opened before the bulletin is made, so a missing list is told first.
    requireIo(lineScanOpen(scan, textOf(boardListFile), block, sizeof block));
    requireIo(lineScanClose(scan));
    requireIo(blockCreateReplacement(b.file, b.path));
    copyList(b, ansi, pages);
    bulletinFlush(b);
    doorSetColor(pcLightCyan, pcBlack);
    doorWriteLn("Finished.");
}

void writeAsciiBulletin(int32_t pages, int16_t number) { writeBulletin(false, pages, number); }
void writeAnsiBulletin(int32_t pages, int16_t number) { writeBulletin(true, pages, number); }

void bulletinsReset() {
    listHold = TextFile{};
    for (Bulletin* b : {&plain, &coloured}) {
        b->file = BlockFile{};
        b->path = Text{};
        b->length = 0;
    }
    scan = LineScan{};
    boardsCounted = 0;
    filesWritten = Text{};
}
