/*
 * Checks door output from both ends: what the emulator leaves on the local screen, and which bytes
 * go to the caller's modem. The first group of tests reads back screen cells, the colour in force
 * and the cursor after each call; the second switches the fixture to a remote session and compares
 * the modem's output byte for byte. Both rely on the fixture putting session, screen and modem
 * back to a known start, and tests that loop over cases on the screen reset it themselves. Turning
 * ANSI off or setting the baud rate to 0 in the session selects the plain and the local-only
 * paths.
 */
#include "door/io/output.h"

#include <gtest/gtest.h>

#include <string>

#include "door/console/status.h"
#include "door/io/ansi_screen.h"
#include "platform/pc/console.h"
#include "platform/scripted/scripted_wire.h"
#include "tests/support/door_fixture.h"

namespace {

using OutputTest = DoorFixture;

TEST_F(OutputTest, ColourSequencesFollowTheAnsiOrder) {
    // An attribute packs blink in bit 7, background in bits 4-6, bright in bit 3 and foreground in
    // bits 0-2. So 12 + 16 * 8 is 8Ch: blink gives 5, bright gives 1, PC red (4) becomes ANSI 31
    // and background 0 becomes 40.
    const struct {
        int16_t attribute;
        const char* expect;
    } cases[] = {
        {7, "\x1b[0;37;40m"},
        {14, "\x1b[0;1;33;40m"},
        {15 + 16 * 1, "\x1b[0;1;37;44m"},
        {12 + 16 * 8, "\x1b[0;5;1;31;40m"},
        {1 + 16 * 4, "\x1b[0;34;41m"},  // PC blue and red swap places
        {6 + 16 * 3, "\x1b[0;33;46m"},
        {0, "\x1b[0;30;40m"},
        {0x107, "\x1b[0;37;40m"},  // only the low eight bits count
        {-1, "\x1b[0;5;1;37;47m"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(asString(ansiColorSequence(c.attribute)), c.expect) << c.attribute;
    }
}

TEST_F(OutputTest, SetColorChangesTheLocalAttribute) {
    // Background 8 is black with the blink bit: 8 * 16 + 12 = 8Ch.
    doorSetColor(12, 8);
    EXPECT_EQ(consoleTextAttr(), 0x8C);
    EXPECT_EQ(doorGetForeground(), 12);
    EXPECT_EQ(doorGetBackground(), 8);
    doorSetColor(14, 1);
    doorWrite("Hi");
    EXPECT_EQ(scriptScreenChar(1, 1), 'H');
    EXPECT_EQ(scriptScreenAttr(2, 1), 0x1E);
    EXPECT_EQ(consoleWhereX(), 3);  // the sequences themselves take no room on the screen
}

TEST_F(OutputTest, WithoutAnsiColourAndCursorControlDoNothing) {
    doorSession.ansiEnabled = false;
    doorSetColor(14, 0);
    EXPECT_EQ(consoleTextAttr(), 0x07);
    doorGotoXY(10, 5);
    EXPECT_EQ(consoleWhereX(), 1);
    EXPECT_EQ(consoleWhereY(), 1);
    // Set straight on the console, since doorSetColor does nothing without ANSI.
    consoleSetTextAttr(0x1E);
    doorWriteLn("plain");
    EXPECT_EQ(scriptScreenAttr(1, 1), 0x1E);
    EXPECT_EQ(consoleTextAttr(), 0x1E);  // no grey-on-black around the line end
    EXPECT_EQ(consoleWhereX(), 1);
    EXPECT_EQ(consoleWhereY(), 2);
}

TEST_F(OutputTest, WriteLnEndsTheLineInGreyAndRestoresTheColour) {
    doorSetColor(14, 1);
    doorWriteLn("abc");
    EXPECT_EQ(scriptScreenAttr(3, 1), 0x1E);
    EXPECT_EQ(consoleWhereX(), 1);
    EXPECT_EQ(consoleWhereY(), 2);
    EXPECT_EQ(consoleTextAttr(), 0x1E);

    // A colour set inside the text is the one restored.
    Text text = ansiColorSequence(0x2C);
    textAppend(text, "x");
    doorWriteLn(text);
    EXPECT_EQ(scriptScreenAttr(1, 2), 0x2C);
    EXPECT_EQ(consoleTextAttr(), 0x2C);

    // An empty line still moves down: the cursor was on row 3, which stays blank, and ends on row
    // 4.
    doorWriteLn("");
    EXPECT_EQ(consoleWhereY(), 4);
    EXPECT_EQ(scriptScreenRow(3), std::string(80, ' '));
}

TEST_F(OutputTest, WriteLnShowsWhatTheEmulatorMakesOfTheLineAndItsEnd) {
    // The text, grey on black, CR LF and the colour after the text, through the emulator:
    // also when the text stops inside a sequence, which the line end then continues.
    for (const char* line : {"abc", "ab\x1b", "ab\x1b[", "ab\x1b[1;", "ab\x1b[0;1;33;40m"}) {
        SCOPED_TRACE(line);
        // Snapshot of what the emulator can change: video memory, colour, cursor and whether it is
        // inside a sequence. Two runs match only if all of these do.
        auto drawn = [] {
            return std::string(reinterpret_cast<const char*>(videoAdapterMemory()), videoMemorySize) +
                   static_cast<char>(consoleTextAttr()) + static_cast<char>(consoleWhereX()) +
                   static_cast<char>(consoleWhereY()) + (localAnsiInSequence() ? "+" : "-");
        };
        doorFixtureReset();
        consoleSetTextAttr(0x1E);
        localAnsiWrite(textOf(line));
        // Taken after the text has been drawn, because the text may change the colour itself, as
        // the last case does.
        Text back = ansiColorSequence(consoleTextAttr());
        localAnsiWrite(ansiColorSequence(0x07));
        localAnsiWrite(textOf("\r\n"));
        localAnsiWrite(back);
        std::string expected = drawn();

        doorFixtureReset();
        consoleSetTextAttr(0x1E);
        doorWriteLn(line);
        EXPECT_TRUE(drawn() == expected);
    }
}

// The restoring sequence has to carry blink as its own 5; from the background digit alone (40) the
// colour would come back as 0Ch.
TEST_F(OutputTest, BlinkingBackgroundSurvivesTheLineEnd) {
    doorSetColor(12, 8);
    doorWriteLn("x");
    EXPECT_EQ(consoleTextAttr(), 0x8C);
}

TEST_F(OutputTest, WriteNumberIsPlainDecimal) {
    // The blank after each number shows that no further digit or sign follows it.
    const struct {
        int16_t n;
        const char* expect;
    } cases[] = {{0, "0 "}, {42, "42 "}, {-123, "-123 "}, {32767, "32767 "}, {-32768, "-32768 "}};
    for (const auto& c : cases) {
        doorFixtureReset();
        doorWriteNumber(c.n);
        EXPECT_EQ(scriptScreenRow(1).substr(0, std::string(c.expect).size()), c.expect);
    }
}

TEST_F(OutputTest, GotoXYTakesColumnThenRow) {
    doorGotoXY(10, 5);
    EXPECT_EQ(consoleWhereX(), 10);
    EXPECT_EQ(consoleWhereY(), 5);
}

TEST_F(OutputTest, ClearScreenClearsTheWindowAndRedrawsTheStatusArea) {
    doorSession.userName = textOf("Jane Doe");
    doorFixtureBlankStatusRows();
    consoleWindow(1, 24, 80, 25);
    consoleSetTextAttr(0x70);
    consoleWrite("#");  // without clearing first, an uncovered cell keeps what it had
    // Back to the caller's window, rows 1 to 23, so that the clear does not reach the mark on row
    // 24.
    consoleWindow(1, 1, 80, 23);
    consoleSetTextAttr(0x1E);
    doorWrite("old text");
    doorClearScreen();
    EXPECT_EQ(scriptScreenRow(1), std::string(80, ' '));
    // Cleared cells take the colour in force, not grey on black.
    EXPECT_EQ(scriptScreenAttr(1, 1), 0x1E);
    EXPECT_EQ(scriptScreenRow(24).substr(0, 10), "#Jane Doe ");
    EXPECT_EQ(scriptScreenRow(25).substr(51, 7), "(LOCAL)");
    EXPECT_EQ(consoleWhereX(), 1);
    EXPECT_EQ(consoleWhereY(), 1);
    EXPECT_EQ(consoleTextAttr(), 0x1E);

    doorSession.ansiEnabled = false;  // a form feed: the local screen clears as well
    doorWrite("more");
    doorClearScreen();
    EXPECT_EQ(scriptScreenRow(1), std::string(80, ' '));
    EXPECT_EQ(scriptScreenRow(24).substr(0, 10), "#Jane Doe ");
}

}  // namespace

namespace {

class RemoteOutputTest : public DoorFixture {
protected:
    void SetUp() override {
        // If the base set-up fails, this returns before the session is made remote.
        ASSERT_NO_FATAL_FAILURE(DoorFixture::SetUp());
        doorFixtureRemote();
    }
};

TEST_F(RemoteOutputTest, TextAndColoursReachTheCallerAfterTheLocalScreen) {
    doorWrite("Hi");
    doorSetColor(12, 8);
    doorWriteNumber(-7);
    EXPECT_EQ(doorFixtureModemOutput(), "Hi\x1b[0;5;1;31;40m-7");
    EXPECT_EQ(scriptScreenRow(1).substr(0, 5), "Hi-7 ");
    EXPECT_EQ(scriptScreenAttr(3, 1), 0x8C);
}

TEST_F(RemoteOutputTest, EveryLineEndTravelsBetweenTwoColourSequences) {
    doorSetColor(14, 1);
    // Drops the colour sequence just sent, so that the comparison starts at the text.
    scriptModemClearOutput(1);
    doorWriteLn("abc");
    doorWriteLn("");
    EXPECT_EQ(doorFixtureModemOutput(),
              "abc\x1b[0;37;40m\r\n\x1b[0;1;33;44m"
              "\x1b[0;37;40m\r\n\x1b[0;1;33;44m");
}

TEST_F(RemoteOutputTest, WithoutAnsiOnlyTextAndFormFeedsAreSent) {
    doorSession.ansiEnabled = false;
    doorSetColor(14, 0);
    doorGotoXY(10, 5);
    doorWriteLn("abc");
    doorClearScreen();
    EXPECT_EQ(doorFixtureModemOutput(), "abc\r\n\x0c");
}

TEST_F(RemoteOutputTest, CursorAndClearSequences) {
    doorGotoXY(10, 5);
    doorClearScreen();
    doorGotoXY(1, 23);
    EXPECT_EQ(doorFixtureModemOutput(), "\x1b[5;10H\x1b[2J\x1b[H\x1b[23;1H");  // a clear homes the cursor
}

TEST_F(RemoteOutputTest, StatusAreaNeverReachesTheCaller) {
    doorSession.userName = textOf("Jane Doe");
    doorUpdateStatus(true);
    EXPECT_EQ(scriptScreenRow(24).substr(1, 8), "Jane Doe");
    EXPECT_EQ(doorFixtureModemOutput(), "");
}

TEST_F(RemoteOutputTest, LocalSessionSendsNothingEvenWithThePortOpen) {
    // A baud rate of 0 makes the session local; the open port alone does not cause sending.
    doorSession.baudRate = 0;
    doorWrite("local");
    doorSetColor(14, 0);
    doorWriteLn("line");
    doorGotoXY(3, 3);
    doorClearScreen();
    EXPECT_EQ(doorFixtureModemOutput(), "");
    // The local screen still follows the colour: 0 * 16 + 14 = 0Eh, also after the line end and
    // the clear.
    EXPECT_EQ(consoleTextAttr(), 0x0E);
}

}  // namespace
