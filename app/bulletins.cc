// The Make command: the board list as paged bulletins in the BBS's display directory,
// bulletN.bbs in plain text and, on request, bulletN.ans with ANSI colour. Each page holds
// 19 boards under the BBS's clear-screen code, a page line and the column heading.
#include "app/bulletins.h"

#include <cstdint>
#include <string_view>

#include "app/board_list.h"
#include "app/screen.h"
#include "app/sysop.h"
#include "door/io/input.h"
#include "door/io/output.h"
#include "platform/pc/colour.h"
#include "platform/pc/dos_file.h"
#include "platform/pc/program.h"

constexpr int32_t boardsPerPage = 19;
// A bulletin shows at most this much of each list line, so a hand-edited long line does
// not wrap on the caller's 80-column screen.
constexpr int bulletinLineWidth = 78;

// What this Make has done, for its line in the log.
static int32_t boardsCounted = 0;
static Text filesWritten;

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

    filesWritten = Text{};
    int16_t pages = countBulletinPages();
    writeAsciiBulletin(pages, number);
    if (ansi) writeAnsiBulletin(pages, number);
    Text logLine = textOf("make: bulletin ");
    textAppend(logLine, textOfNumber(number));
    textAppend(logLine, ", ");
    textAppend(logLine, textOfNumber(boardsCounted));
    textAppend(logLine, " boards on ");
    textAppend(logLine, textOfNumber(pages));
    textAppend(logLine, " pages, wrote ");
    textAppend(logLine, filesWritten);
    programLog(textView(logLine));
    pressEnterForMenu();
}

int16_t countBulletinPages() {
    doorSetColor(pcLightGrey, pcBlack);
    doorWriteLn("");
    doorWrite("     Calculating Page Breaks ..... ");
    TextFile list;
    checkIo(textOpenRead(list, textOf(boardListFile)));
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
    checkIo(dosFirstError(result, closed));
    doorSetColor(pcLightCyan, pcBlack);
    doorWriteLn("Finished.");
    boardsCounted = lines;
    return static_cast<int16_t>((lines + boardsPerPage - 1) / boardsPerPage);
}

/// The head of one page: the clear-screen code and page line, the heading and its rule.
/// The ANSI form shows the page line in bright magenta and the heading in bright yellow,
/// and resets the colour at the start of the page's first board.
static int16_t writePageHead(TextFile& out, bool ansi, int32_t page, int16_t pages) {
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
static int16_t copyPages(TextFile& list, TextFile& out, bool ansi, int16_t pages) {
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

/// Writes one bulletin. It is built in a temporary file beside it and put in its place
/// only when complete, so a node showing the old bulletin meanwhile never meets half a
/// file, and a failure leaves the old bulletin whole before it ends the door.
static void writeBulletin(bool ansi, int16_t pages, int16_t number) {
    doorSetColor(pcLightGrey, pcBlack);
    doorWrite(ansi ? "     Generating ANSI Bulletin .... " : "     Generating ASCII Bulletin ... ");
    Text base = bbsPath(readBbsDirectory(), "display\\bullet");
    textAppend(base, textOfNumber(number));
    Text path = base;
    textAppend(path, ansi ? ".ans" : ".bbs");
    Text temporary = base;
    textAppend(temporary, ".tmp");

    TextFile list;
    checkIo(textOpenRead(list, textOf(boardListFile)));
    TextFile out;
    int16_t result = textCreate(out, temporary);
    if (result != dosOk) {
        textClose(list);
        runtimeError(result);
    }
    result = copyPages(list, out, ansi, pages);
    result = dosFirstError(result, textClose(out));
    result = dosFirstError(result, textClose(list));
    if (result == dosOk) result = dosReplaceFile(temporary, path);
    if (result != dosOk) {
        dosErase(temporary);
        runtimeError(result);
    }
    if (filesWritten.length > 0) textAppend(filesWritten, " and ");
    textAppend(filesWritten, path);
    doorSetColor(pcLightCyan, pcBlack);
    doorWriteLn("Finished.");
}

void writeAsciiBulletin(int16_t pages, int16_t number) { writeBulletin(false, pages, number); }
void writeAnsiBulletin(int16_t pages, int16_t number) { writeBulletin(true, pages, number); }
