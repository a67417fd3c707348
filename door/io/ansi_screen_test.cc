/*
 * Feeds byte strings to the local ANSI emulator and reads back the cursor, the text attribute and
 * single screen cells. The emulator keeps its sequence state and saved position between calls, and
 * the console keeps cursor and attribute, so a later feed in a test builds on the earlier ones;
 * the tables set their starting state anew before each case. The rectangle copies are checked
 * against raw video memory bytes. The last test compares two routes through the emulator, whole
 * texts and single characters, over generated input, with the second route as the measure for the
 * first.
 */
#include "door/io/ansi_screen.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "door/io/output.h"
#include "platform/pc/console.h"
#include "tests/support/door_fixture.h"

namespace {

using AnsiScreenTest = DoorFixture;

// A literal passed here ends at its first NUL; input that contains one needs a string_view with an
// explicit length.
void feed(std::string_view s) { localAnsiWrite(textOf(s)); }

struct CursorCase {
    const char* input;
    int expectX;
    int expectY;
};

TEST_F(AnsiScreenTest, CursorSequencesMoveInsideTheWindowOnly) {
    // Sequences give row before column, so 5;10 expects x 10 and y 5. A move that would leave rows
    // 1-23 or columns 1-80 is dropped whole: from row 4, 19 down reaches row 23, while 20 down
    // would be row 24 and leaves the cursor at 4. A count of 0 moves nothing; it is not read as 1.
    const CursorCase cases[] = {
        {"\x1b[5;10H", 10, 5},   {"\x1b[5;10f", 10, 5},   {"\x1b[5H", 1, 5},   {"\x1b[H", 1, 1},  {"\x1b[f", 1, 1},
        {"\x1b[5;H", 3, 4},    // a ";" with no column: no move
        {"\x1b[24;1H", 3, 4},  // the status rows are outside the window
        {"\x1b[0;0H", 3, 4},     {"\x1b[23;80H", 80, 23}, {"\x1b[A", 3, 3},    {"\x1b[B", 3, 5},  {"\x1b[C", 4, 4},
        {"\x1b[D", 2, 4},        {"\x1b[2A", 3, 2},       {"\x1b[2;7A", 3, 2},  // only the first number counts
        {"\x1b[30A", 3, 4},                                                     // no clamping to the edge
        {"\x1b[19B", 3, 23},     {"\x1b[20B", 3, 4},      {"\x1b[10C", 13, 4}, {"\x1b[2D", 1, 4}, {"\x1b[3D", 3, 4},
        {"\x1b[0A", 3, 4},       {"\x1b[261;2H", 2, 5},  // the console takes the low eight bits of a position
        {"\x1b[4s\x1b[u", 1, 1},                         // "s" with a number does nothing; restore before save is 1,1
    };
    for (const CursorCase& c : cases) {
        doorFixtureReset();
        // Starting away from 1,1 tells a dropped sequence (still 3,4) from one that homes the
        // cursor.
        consoleGotoXY(3, 4);
        feed(c.input);
        EXPECT_EQ(consoleWhereX(), c.expectX) << testing::PrintToString(std::string(c.input));
        EXPECT_EQ(consoleWhereY(), c.expectY) << testing::PrintToString(std::string(c.input));
        // A rejected sequence must end as well, or the text after it would be swallowed as
        // parameters.
        EXPECT_FALSE(localAnsiInSequence()) << testing::PrintToString(std::string(c.input));
    }
}

TEST_F(AnsiScreenTest, SavedPositionComesBackAfterMoves) {
    consoleGotoXY(7, 3);
    // The cursor goes from 7,3 to 40,10, up to row 8 and on to column 43 with the three letters,
    // so the restore has to undo both coordinates.
    feed("\x1b[s\x1b[10;40H\x1b[2Aabc\x1b[u");
    EXPECT_EQ(consoleWhereX(), 7);
    EXPECT_EQ(consoleWhereY(), 3);
    feed("\x1b[12;30H\x1b[u");  // the saved position stays for the next restore
    EXPECT_EQ(consoleWhereX(), 7);
    EXPECT_EQ(consoleWhereY(), 3);
}

// Attributes hold the foreground in bits 0-2, bright in bit 3, the background in bits 4-6 and
// blink in bit 7.
struct ColorCase {
    uint8_t start;
    const char* input;
    uint8_t expect;
};

TEST_F(AnsiScreenTest, GraphicRenditionChangesTheAttribute) {
    // ANSI and the PC number red and blue the other way round, so 33 becomes PC colour 6 and 44
    // becomes 1. The first case runs 0x07, bright 0x0F, foreground 0x0E, background 0x1E. Numbers
    // apply from left to right, so a reset wipes only what came before it.
    const ColorCase cases[] = {
        {0x07, "\x1b[1;33;44m", 0x1E}, {0x3A, "\x1b[0;5;1;31;40m", 0x8C},
        {0x1E, "\x1b[1;m", 0x07},  // the empty number after ";" is a reset
        {0x1E, "\x1b[7m", 0x1E},   // reverse is not shown
        {0x1E, "\x1b[4m", 0x1E},   // nor underline
        {0x1E, "\x1b[m", 0x1E},    // no number: dropped
        {0x8F, "\x1b[32m", 0x8A},  // bright and background kept
        {0x8F, "\x1b[41m", 0xCF},  // blink and foreground kept
        {0x07, "\x1b[36;45;5m", 0xD3}, {0x07, "\x1b[38;48;99m", 0x07},
    };
    for (const ColorCase& c : cases) {
        consoleSetTextAttr(c.start);
        feed(c.input);
        EXPECT_EQ(consoleTextAttr(), c.expect) << testing::PrintToString(std::string(c.input));
    }
}

TEST_F(AnsiScreenTest, EveryColourSequenceOfTheDoorSetsItsAttribute) {
    for (int attr = 0; attr < 256; ++attr) {
        // The XOR makes the start differ from the target in both foreground and background: for
        // 0x07 it is 0x5D. A sequence that left either half alone would fail.
        consoleSetTextAttr(static_cast<uint8_t>(attr ^ 0x5A));
        localAnsiWrite(ansiColorSequence(static_cast<int16_t>(attr)));
        ASSERT_EQ(consoleTextAttr(), attr);
    }
}

TEST_F(AnsiScreenTest, TextTakesTheCurrentAttribute) {
    // Sequences take no cells, so H, i and x land in columns 1, 2 and 3.
    feed("\x1b[1;33;44mHi\x1b[0mx");
    EXPECT_EQ(scriptScreenChar(1, 1), 'H');
    EXPECT_EQ(scriptScreenAttr(1, 1), 0x1E);
    EXPECT_EQ(scriptScreenAttr(2, 1), 0x1E);
    EXPECT_EQ(scriptScreenChar(3, 1), 'x');
    EXPECT_EQ(scriptScreenAttr(3, 1), 0x07);
}

TEST_F(AnsiScreenTest, ClearsOnlyTheWindow) {
    consoleWindow(1, 24, 80, 25);
    consoleWrite("status");
    // Setting the window also homes the cursor, which is why the next text starts at row 1, column
    // 1.
    consoleWindow(1, 1, 80, 23);
    // Only the parameter 2 clears; J alone and 0J leave the text standing.
    feed("some text\x1b[J\x1b[0J");
    EXPECT_EQ(scriptScreenRow(1).substr(0, 9), "some text");
    feed("\x1b[44m\x1b[2J");
    EXPECT_EQ(scriptScreenRow(1), std::string(80, ' '));
    // The clear fills with the current attribute: 0x07 with a blue background is 0x17, checked in
    // the window's last cell.
    EXPECT_EQ(scriptScreenAttr(80, 23), 0x17);
    EXPECT_EQ(scriptScreenRow(24).substr(0, 6), "status");
    EXPECT_EQ(consoleWhereX(), 1);
    EXPECT_EQ(consoleWhereY(), 1);
    feed("again\x0c");
    EXPECT_EQ(scriptScreenRow(1), std::string(80, ' '));
    EXPECT_EQ(scriptScreenRow(24).substr(0, 6), "status");
}

TEST_F(AnsiScreenTest, ScrollingStaysAboveTheStatusArea) {
    consoleWindow(1, 24, 80, 25);
    consoleWrite("status");
    consoleWindow(1, 1, 80, 23);
    // The line end on row 23 scrolls the window by one, lifting "last" to row 22 and leaving row
    // 23 for "next". Rows 24 and 25 lie outside the window and must not move.
    feed("first\x1b[23;1Hlast\r\nnext");
    EXPECT_EQ(scriptScreenRow(22).substr(0, 4), "last");
    EXPECT_EQ(scriptScreenRow(23).substr(0, 4), "next");
    EXPECT_EQ(scriptScreenRow(24).substr(0, 6), "status");
}

struct TextCase {
    const char* input;
    const char* row1;  // the start of screen row 1 afterwards
    int expectX;
};

TEST_F(AnsiScreenTest, PlainTextAndBrokenSequences) {
    // Backspace and DEL both blank the cell they step back onto. After an unexpected character the
    // sequence is given up and that character is lost, but what follows is plain text: "?"
    // vanishes and "25hz" shows. In the last case the cursor stands at 4, goes back to 2, and the
    // erase blanks columns 2 and 3 without moving it.
    const TextCase cases[] = {
        {"ab\b", "a ", 2},         {"ab\x7f", "a ", 2},
        {"\bx", "x", 2},                                     // backspace in column 1 does nothing
        {"\x1b[;5Hxy", "5Hxy", 5},                           // dropped at the ";", the rest is text
        {"\x1b[?25hz", "25hz", 5}, {"\x1b[5;10zq", "q", 2},  // unknown final: nothing
        {"\x1b[Jq", "q", 2},       {"abc\x1b[2D\x1b[K", "a  ", 2},
    };
    for (const TextCase& c : cases) {
        doorFixtureReset();
        std::string input(c.input);
        feed(input);
        std::string row = scriptScreenRow(1);
        EXPECT_EQ(row.substr(0, std::strlen(c.row1)), c.row1) << testing::PrintToString(input);
        EXPECT_EQ(consoleWhereX(), c.expectX) << testing::PrintToString(input);
    }
}

TEST_F(AnsiScreenTest, NulIsIgnored) {
    // The length 3 carries the NUL through; it takes no cell, so b lands in column 2 and the
    // cursor in 3.
    feed(std::string_view("a\0b", 3));
    EXPECT_EQ(scriptScreenRow(1).substr(0, 3), "ab ");
    EXPECT_EQ(consoleWhereX(), 3);
}

TEST_F(AnsiScreenTest, EscapeNotFollowedByBracketShowsAsCharacters) {
    // The steps of this test share one row without a reset, so the expected columns depend on all
    // the feeds before them.
    feed("\x1bx");
    EXPECT_EQ(scriptScreenChar(1, 1), 27);
    EXPECT_EQ(scriptScreenChar(2, 1), 'x');
    feed("\x1b\x1b[C!");  // the first ESC shows, the second starts a move
    EXPECT_EQ(scriptScreenChar(3, 1), 27);
    // The move right skips column 4 and leaves it blank.
    EXPECT_EQ(scriptScreenChar(4, 1), ' ');
    EXPECT_EQ(scriptScreenChar(5, 1), '!');
    feed("\x1b\x0c");  // a character after ESC is written without the text-state handling
    EXPECT_EQ(scriptScreenChar(6, 1), 27);
    EXPECT_EQ(scriptScreenChar(1, 1), 27);  // no clear happened
    // The first ESC is drawn, then the clear removes it along with the rest of the row.
    feed("\x1b\x1b[2J");
    EXPECT_EQ(scriptScreenRow(1), std::string(80, ' '));
    EXPECT_EQ(consoleWhereX(), 1);
}

TEST_F(AnsiScreenTest, TabGoesToTheNextStop) {
    // Stops lie at columns 1, 9, 17 and so on, and a tab on a stop goes to the next one. From 73
    // the next stop would be 81, past the edge, so the cursor comes to column 1.
    const int cases[][2] = {{1, 9}, {8, 9}, {9, 17}, {16, 17}, {73, 1}};
    for (const auto& c : cases) {
        doorFixtureReset();
        consoleGotoXY(c[0], 1);
        feed("\t");
        EXPECT_EQ(consoleWhereX(), c[1]) << "from column " << c[0];
    }
    doorFixtureReset();
    feed("x\ty");
    EXPECT_EQ(scriptScreenRow(1).substr(0, 10), "x       y ");
}

TEST_F(AnsiScreenTest, SequenceSplitOverWritesCarriesOn) {
    feed("\x1b");
    feed("[5");
    EXPECT_TRUE(localAnsiInSequence());
    feed(";10H*");
    EXPECT_EQ(scriptScreenChar(10, 5), '*');
}

TEST_F(AnsiScreenTest, OverlongParametersAreCutAndTheStateReturnsToText) {
    std::string seq = "\x1b[";
    for (int i = 0; i < 200; ++i) seq += "1;";
    seq += "33m";
    for (char c : seq) localAnsiChar(c);  // the collected part ends inside the 1;1;... run
    EXPECT_FALSE(localAnsiInSequence());
    // Bright alone turns 0x07 into 0x0F; had the 33 at the end been taken in, the result would be
    // 0x0E.
    EXPECT_EQ(consoleTextAttr(), 0x0F);
    feed("ok");
    // Text starting in column 1 shows that the surplus parameters were swallowed and not drawn.
    EXPECT_EQ(scriptScreenRow(1).substr(0, 2), "ok");
}

TEST_F(AnsiScreenTest, ScreenCopiesRoundTripAndKeepTheLayout) {
    for (int row = 1; row <= 23; ++row) {
        consoleGotoXY(1, row);
        consoleSetTextAttr(static_cast<uint8_t>(row));
        // Row 23 gets only 79 characters, because one in its last column would scroll the window
        // and shift all the rows. Each row has its own letter and attribute, row 1 being B with
        // attribute 1, so a misplaced row shows.
        consoleWrite(std::string(row == 23 ? 79 : 80, static_cast<char>('A' + row % 26)));
    }
    static uint8_t image[videoMemorySize];
    screenSaveRect(1, 1, 80, 25, image);
    EXPECT_EQ(image[0], 'B');
    EXPECT_EQ(image[1], 1);
    EXPECT_EQ(image[videoCellOffset(79, 23)], 'X');
    // Three columns by two rows at two bytes a cell, character before attribute; the second row
    // starts at byte 6.
    uint8_t part[12];
    screenSaveRect(3, 2, 5, 3, part);
    EXPECT_EQ(part[0], 'C');
    EXPECT_EQ(part[1], 2);
    EXPECT_EQ(part[6], 'D');
    EXPECT_EQ(part[7], 3);

    uint8_t attr = consoleTextAttr();
    // Blanks the window and homes the cursor, so the restore has to bring back the cells itself
    // and any cursor movement would show.
    feed("\x1b[2J");
    screenRestoreRect(1, 1, 80, 25, image);
    static uint8_t again[videoMemorySize];
    screenSaveRect(1, 1, 80, 25, again);
    EXPECT_EQ(std::memcmp(image, again, sizeof image), 0);
    EXPECT_EQ(consoleTextAttr(), attr);
    EXPECT_EQ(consoleWhereX(), 1);  // the copies do not move the cursor
    EXPECT_EQ(consoleWhereY(), 1);
}

TEST_F(AnsiScreenTest, RectanglesOutsideTheScreenDoNothing) {
    uint8_t buffer[8];
    // The filler makes any stray write visible. A rectangle partly off the screen is refused
    // whole, not clipped: 80-81 on row 25 includes a real cell, yet nothing is copied.
    std::memset(buffer, 0xEE, sizeof buffer);
    screenSaveRect(0, 1, 1, 1, buffer);
    screenSaveRect(80, 25, 81, 25, buffer);
    screenSaveRect(5, 1, 4, 1, buffer);
    screenSaveRect(1, 25, 1, 26, buffer);
    for (uint8_t b : buffer) EXPECT_EQ(b, 0xEE);
    screenRestoreRect(1, 0, 1, 1, buffer);
    EXPECT_EQ(scriptScreenChar(1, 1), ' ');
}

// The screen, the cursor and the attribute after the emulator was fed texts, whole or one
// character at a time.
struct Drawn {
    std::string cells;
    int x, y;
    uint8_t attr;
    bool inSequence;
};
// Both runs must start from the same screen and emulator state, or a difference would say nothing
// about the route taken.
Drawn draw(const std::vector<std::string>& texts, bool whole) {
    doorFixtureReset();
    localAnsiReset();
    for (const std::string& t : texts) {
        if (whole)
            feed(t);
        else
            for (char c : t) localAnsiChar(c);
    }
    // The length is given because video memory may contain zero bytes, which would otherwise end
    // the string.
    return {std::string(reinterpret_cast<const char*>(videoAdapterMemory()), videoMemorySize), consoleWhereX(),
            consoleWhereY(), consoleTextAttr(), localAnsiInSequence()};
}

TEST_F(AnsiScreenTest, AWholeTextDrawsWhatItsCharactersOneByOneDraw) {
    // Lone pieces such as ESC, "[", "5" and "m" form sequences only when they happen to meet, and
    // the long runs of digits go past a line's width and the parameter limit.
    const std::string pieces[] = {"Board name  ",
                                  "\x1b[0;1;33;40m",
                                  "\x1b[0;37;40m",
                                  "\r\n",
                                  "\x1b[5;10H",
                                  "\x1b[2J",
                                  "\x1b[K",
                                  "\x1b[s",
                                  "\x1b[u",
                                  "\x1b[3A",
                                  "\x1b[12C",
                                  "\x1b[",
                                  "\x1b",
                                  "[",
                                  "5",
                                  ";",
                                  "m",
                                  "H",
                                  "\x1b[?25h",
                                  "\x1b\x1b[1m",
                                  "\t",
                                  "\b",
                                  "\x7f",
                                  std::string(1, '\0'),
                                  "\x0c",
                                  "\a",
                                  "\xb3\xff",
                                  std::string(300, '7'),
                                  "\x1b[" + std::string(260, '1') + "m",
                                  "x"};
    // A fixed seed makes a failing round come out the same on the next run.
    uint32_t seed = 777;
    for (int round = 0; round < 60; ++round) {
        // Texts of up to 255 characters, a sequence now and then cut between two of them.
        std::vector<std::string> texts(1);
        for (int i = 0; i < 40; ++i) {
            seed = seed * 1103515245 + 12345;
            // The high bits pick the piece, since the low bits of such a generator repeat after
            // short periods.
            const std::string& piece = pieces[(seed >> 16) % (sizeof pieces / sizeof pieces[0])];
            for (char c : piece) {
                if (texts.back().size() == 255 || (seed >> 8) % 97 == 0) texts.emplace_back();
                texts.back() += c;
                seed = seed * 1103515245 + 12345;
            }
        }
        SCOPED_TRACE(round);
        Drawn one = draw(texts, false);
        Drawn whole = draw(texts, true);
        // Compared as a plain truth value, so a failure does not print the whole of video memory
        // twice.
        EXPECT_TRUE(whole.cells == one.cells);
        EXPECT_EQ(whole.x, one.x);
        EXPECT_EQ(whole.y, one.y);
        EXPECT_EQ(whole.attr, one.attr);
        EXPECT_EQ(whole.inSequence, one.inSequence);
    }
}

}  // namespace
