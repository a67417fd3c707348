/*
 * Drives the console through its public calls and checks what it leaves in video memory, the
 * cursor, the keyboard buffer and the host's echo and bell. Scripted keys take the typist's place,
 * and scripted readers give back screen cells. The console keeps its state in statics that outlive
 * a test, so each test starts from a reset. A window is set before the cursor is placed, because
 * setting it moves the cursor. The last test writes the same text character by character and as
 * one run and compares the outcome.
 */
#include "platform/pc/console.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/pc/machine.h"
#include "platform/scripted/scripted.h"

namespace {

class ConsoleTest : public testing::Test {
protected:
    void SetUp() override { scriptReset(); }
};

TEST_F(ConsoleTest, WritesCellsInTheCurrentAttributeAndWrapsAtTheWindowEdge) {
    consoleWindow(1, 1, 80, 23);
    consoleSetTextAttr(0x1E);
    // Two cells are left in row 1: a and b take columns 79 and 80, and c wraps to row 2.
    consoleGotoXY(79, 1);
    consoleWrite("abc");
    EXPECT_EQ(scriptScreenChar(79, 1), 'a');
    EXPECT_EQ(scriptScreenChar(80, 1), 'b');
    EXPECT_EQ(scriptScreenChar(1, 2), 'c');
    EXPECT_EQ(scriptScreenAttr(1, 2), 0x1E);
    EXPECT_EQ(consoleWhereX(), 2);
    EXPECT_EQ(consoleWhereY(), 2);
}

TEST_F(ConsoleTest, ControlCharactersMoveTheCursorInsideTheWindow) {
    consoleWindow(11, 5, 30, 8);
    consoleWrite("xy\b");
    EXPECT_EQ(consoleWhereX(), 2);
    consoleWrite("\r");
    EXPECT_EQ(consoleWhereX(), 1);
    consoleWrite("\b");  // not past the left edge
    EXPECT_EQ(consoleWhereX(), 1);
    consoleWrite("\n\n");
    EXPECT_EQ(consoleWhereY(), 3);
    consoleWrite("\a");
    EXPECT_EQ(scriptBells(), 1);
}

TEST_F(ConsoleTest, LineFeedAtTheBottomScrollsOnlyTheWindow) {
    consoleWrite("top of screen");
    consoleWindow(1, 1, 80, 23);
    consoleGotoXY(1, 23);
    consoleWrite("last");
    consoleWindow(1, 24, 80, 25);
    consoleWrite("status");
    consoleWindow(1, 1, 80, 23);
    consoleGotoXY(1, 23);
    consoleWrite("\n");
    // Rows 2-23 have moved up by one: "last" went from 23 to 22, the text of row 1 is gone, and
    // row 24 lies outside the window.
    EXPECT_EQ(scriptScreenRow(22).substr(0, 4), "last");
    EXPECT_EQ(scriptScreenRow(23), std::string(80, ' '));
    EXPECT_EQ(scriptScreenRow(24).substr(0, 6), "status");
    EXPECT_EQ(scriptScreenRow(1).substr(0, 13), std::string(13, ' '));
}

TEST_F(ConsoleTest, WritingTheLastCellOfTheWindowScrollsAtOnce) {
    consoleWindow(1, 1, 80, 2);
    consoleGotoXY(1, 1);
    consoleWrite("first");
    consoleGotoXY(80, 2);
    // Filling column 80 of the bottom row takes the cursor past the edge, and that line feed
    // scrolls: z ends up in row 1 and the cursor at the start of the blank row 2.
    consoleWrite("z");
    EXPECT_EQ(scriptScreenChar(80, 1), 'z');
    EXPECT_EQ(consoleWhereX(), 1);
    EXPECT_EQ(consoleWhereY(), 2);
}

TEST_F(ConsoleTest, GotoOutsideTheWindowLeavesTheCursorAndBadWindowsAreIgnored) {
    consoleWindow(1, 1, 80, 23);
    consoleGotoXY(5, 6);
    consoleGotoXY(1, 24);
    consoleGotoXY(81, 1);
    consoleGotoXY(0, 3);
    EXPECT_EQ(consoleWhereX(), 5);
    EXPECT_EQ(consoleWhereY(), 6);
    // The left edge lies right of the right edge here, and the next window is one column too wide;
    // the 80x23 window stays in force.
    consoleWindow(10, 5, 9, 6);
    consoleWindow(1, 1, 81, 25);
    int x1, y1, x2, y2;
    consoleGetWindow(x1, y1, x2, y2);
    EXPECT_EQ(y2, 23);
    EXPECT_EQ(x2, 80);
}

TEST_F(ConsoleTest, ClearWindowAndClearToEndOfLineUseTheCurrentAttribute) {
    consoleWrite(std::string(160, 'x'));
    consoleWindow(1, 1, 80, 1);
    consoleSetTextAttr(0x70);
    consoleGotoXY(75, 1);
    consoleClearEol();
    EXPECT_EQ(scriptScreenChar(74, 1), 'x');
    EXPECT_EQ(scriptScreenChar(75, 1), ' ');
    EXPECT_EQ(scriptScreenAttr(80, 1), 0x70);
    EXPECT_EQ(consoleWhereX(), 75);
    consoleClearWindow();
    EXPECT_EQ(scriptScreenRow(1), std::string(80, ' '));
    EXPECT_EQ(scriptScreenChar(1, 2), 'x');
    EXPECT_EQ(consoleWhereX(), 1);
}

TEST_F(ConsoleTest, ExtendedKeysReadAsZeroThenTheScanCode) {
    scriptQueueKeys("a");
    scriptQueueExtendedKey(0x44);
    EXPECT_TRUE(consoleKeyPressed());
    EXPECT_EQ(consoleReadKey(), 'a');
    EXPECT_EQ(consoleReadKey(), 0);
    // The buffer is empty by now, yet the scan code still owed counts as a waiting key.
    EXPECT_TRUE(consoleKeyPressed());
    EXPECT_EQ(consoleReadKey(), 0x44);
    EXPECT_FALSE(consoleKeyPressed());
}

TEST_F(ConsoleTest, TheBiosBufferHoldsFifteenKeysAndTheRestFollows) {
    // One of the 16 slots stays free to tell a full buffer from an empty one, so 15 of these 20
    // keys fit and five must follow as reads make room.
    scriptQueueKeys("abcdefghijklmnopqrst");
    EXPECT_EQ(keyboardCount(), 15);
    std::string read;
    for (int i = 0; i < 20; ++i) read += static_cast<char>(consoleReadKey());
    EXPECT_EQ(read, "abcdefghijklmnopqrst");
}

TEST_F(ConsoleTest, LineInputEchoesErasesAndStopsAtItsLength) {
    scriptQueueKeys("ab\bc");
    scriptQueueExtendedKey(0x48);
    scriptQueueKeys("\r");
    Text line = consoleReadLine();
    EXPECT_EQ(textView(line), "ac");
    EXPECT_EQ(scriptScreenRow(1).substr(0, 3), "ac ");
    EXPECT_EQ(consoleWhereY(), 2);

    scriptQueueKeys("abcdef\r");
    EXPECT_EQ(textView(consoleReadLine(4)), "abcd");

    // BEL, TAB, LF, FF and ESC are kept but not echoed, and rubbing one out moves nothing.
    consoleClearWindow();
    consoleGotoXY(1, 1);
    // Backspace takes the second ESC out of the line without moving the cursor, since that ESC was
    // never shown, so b lands beside a.
    scriptQueueKeys("a\x07\t\n\x0c\x1b\x1b\bb\r");
    // The literal is split because a hex escape takes in all hex digits that follow: the b would
    // become part of \x1b.
    EXPECT_EQ(textView(consoleReadLine()),
              "a\x07\t\n\x0c\x1b"
              "b");
    EXPECT_EQ(scriptScreenRow(1).substr(0, 3), "ab ");
}

TEST_F(ConsoleTest, StartupMessagesAreEchoedForAHeadlessConsole) {
    consoleWindow(1, 1, 80, 25);  // the whole screen is no window of the program's own
    consoleWrite("message");
    consoleWindow(1, 1, 80, 23);
    consoleWrite("session");
    // Once a smaller window has been set, going back to the full screen does not bring the echo
    // back; a console reset does.
    consoleWindow(1, 1, 80, 25);  // the program's screen, even on the whole of it
    consoleWrite("screen");
    EXPECT_EQ(scriptConsoleEcho(), "message");

    scriptReset();  // a new run's start-up is echoed again, unless the screen is shown
    consoleWrite("again");
    consoleSetEcho(ConsoleEcho::none);
    consoleWrite("shown");
    EXPECT_EQ(scriptConsoleEcho(), "again");
}

TEST_F(ConsoleTest, MonochromeVideoMemoryIsAtB000) {
    scriptReset(true);
    EXPECT_EQ(biosVideoMode(), 7);
    consoleWrite("m");
    EXPECT_EQ(videoMemoryAt(0xB000)[0], 'm');
    EXPECT_NE(videoMemoryAt(0xB800), videoMemoryAt(0xB000));
    EXPECT_EQ(biosGetCursorShape(), 0x0B0C);
}

// The screen, the cursor and what went to the host, after writing chars in a window from a place.
struct ConsoleState {
    // The whole video memory, attributes included, so a wrong attribute counts as a difference
    // too.
    std::string cells;
    int x, y;
    std::string echo;
    int bells;
};
ConsoleState writeIn(int x1, int y1, int x2, int y2, const std::string& chars, bool asOneRun) {
    scriptReset();
    if (x1 != 1 || y1 != 1 || x2 != screenColumns || y2 != screenRows) consoleWindow(x1, y1, x2, y2);
    consoleSetTextAttr(0x1E);
    consoleGotoXY(3, 2);
    if (asOneRun) {
        consoleWriteRun(chars.data(), static_cast<int>(chars.size()));
    } else {
        for (char c : chars) consoleWriteChar(c);
    }
    return {std::string(reinterpret_cast<const char*>(videoAdapterMemory()), videoMemorySize), consoleWhereX(),
            consoleWhereY(), scriptConsoleEcho(), scriptBells()};
}

TEST_F(ConsoleTest, ARunLeavesWhatWritingEachOfItsCharactersLeaves) {
    // Texts of printable characters, the console's controls and the rest, long enough to wrap
    // and scroll every window.
    const char pieces[] = "abcdefghijklmnopqrstuvwxyz0123456789 \xb3\xff\x01\x1b\x7f\a\b\r\n";
    // A fixed seed gives the same texts on each run, so a failure can be repeated.
    uint32_t seed = 12345;
    for (int round = 0; round < 40; ++round) {
        std::string chars;
        for (int i = 0; i < 400; ++i) {
            seed = seed * 1103515245 + 12345;
            // The upper bits are taken because the low bits of such a generator repeat after short
            // periods; the - 1 leaves out the literal's closing NUL.
            chars += pieces[(seed >> 16) % (sizeof pieces - 1)];
        }
        struct Window {
            int x1, y1, x2, y2;
        } windows[] = {{1, 1, 80, 25}, {1, 1, 80, 23}, {11, 5, 30, 8}};
        for (Window w : windows) {
            SCOPED_TRACE(testing::Message() << "round " << round << ", window " << w.x1 << "," << w.y1);
            ConsoleState each = writeIn(w.x1, w.y1, w.x2, w.y2, chars, false);
            ConsoleState run = writeIn(w.x1, w.y1, w.x2, w.y2, chars, true);
            EXPECT_TRUE(run.cells == each.cells);
            EXPECT_EQ(run.x, each.x);
            EXPECT_EQ(run.y, each.y);
            // Text reaches the host just for the full-screen window; the two smaller ones end the
            // start-up echo before anything is written.
            EXPECT_EQ(run.echo, each.echo);
            EXPECT_EQ(run.bells, each.bells);
        }
    }
}

}  // namespace
