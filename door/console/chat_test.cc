/*
 * Plays both ends of sysop chat from a script and checks the exact bytes the caller receives, the
 * local screen and how chat ends. A test queues its keys and modem bytes first and then calls
 * doorHotKey, which comes back from F10 only once chat is over, so a script needs an ESC or a
 * hang-up to finish. The word wrap and the screen replay are also called directly, without chat
 * around them.
 */
#include "door/console/chat.h"

#include <gtest/gtest.h>

#include <string>

#include "door/console/hotkeys.h"
#include "door/io/output.h"
#include "door/io/serial.h"
#include "platform/pc/console.h"
#include "platform/scripted/scripted_wire.h"
#include "tests/support/door_fixture.h"

namespace {

enum : uint8_t { keyAltD = 0x20, keyF10 = 0x44 };

const std::string grey = "\x1b[0;37;40m";
const std::string white = "\x1b[0;1;37;40m";
const std::string cyan = "\x1b[0;1;36;40m";
const std::string magenta = "\x1b[0;1;35;40m";

class ChatTest : public DoorFixture {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(DoorFixture::SetUp());
        scriptSetIdleLimitMs(10 * 60 * 1000);
    }
    // A remote caller on COM1 at 2400 bps.
    static void connectCaller() {
        doorFixtureRemote(2400);
        scriptModemClearOutput(1);
    }
    // What the caller received between the chat banner and the end of chat.
    static std::string chatPart() {
        std::string out = scriptModemOutput(1);
        std::string begin = "Chat mode entered..........";
        size_t from = out.find(begin);
        // Without the opening banner, from is npos and this search fails as well; the whole output
        // is then returned, so that the failed comparison shows it.
        size_t to = out.find(magenta + grey + "\r\n" + magenta + "Chat mode ended", from);
        if (from == std::string::npos || to == std::string::npos) return "(no chat in: " + out + ")";
        from += begin.size();
        // past the banner's line end and the empty line after it
        std::string skip = grey + "\r\n" + magenta + grey + "\r\n" + magenta;
        // Skipped only on an exact match: other bytes here stay in the result and fail the
        // comparison.
        if (out.compare(from, skip.size(), skip) == 0) from += skip.size();
        return out.substr(from, to - from);
    }
};

TEST_F(ChatTest, ReplaySendsRowsOneToTwentyTwoAndSeventyEightCellsOfRowTwentyThree) {
    connectCaller();
    static uint8_t image[videoMemorySize];
    for (int i = 0; i < videoMemorySize / 2; ++i) {
        image[i * 2] = ' ';
        image[i * 2 + 1] = 0x07;
    }
    image[0] = 'A';
    image[1] = 0x00;  // an attribute of 0 sends no colour
    image[2] = 'B';
    image[3] = 0x1E;
    image[4] = 'C';
    image[5] = 0x1E;
    image[6] = 'D';
    image[7] = 0x07;
    image[(22 * 80 + 78) * 2] = 'X';  // column 79 of row 23: not sent
    image[(23 * 80) * 2] = 'Y';       // the status area: not sent

    doorReplayScreen(image);
    // 0x1E is bright yellow on blue, 1;33 and 44 in ANSI. Of the 22 * 80 + 78 = 1838 cells sent
    // four are letters, so 1834 blanks follow, in D's 0x07 and so without another sequence.
    std::string expected = "A\x1b[0;1;33;44mBC" + grey + "D" + std::string(22 * 80 + 78 - 4, ' ');
    EXPECT_EQ(scriptModemOutput(1), expected);

    scriptModemClearOutput(1);
    doorSession.ansiEnabled = false;
    doorReplayScreen(image);
    EXPECT_EQ(scriptModemOutput(1), "ABCD" + std::string(22 * 80 + 78 - 4, ' '));
}

TEST_F(ChatTest, SysopKeysGoToBothScreensInWhiteAndEnterLeavesAnEmptyLine) {
    connectCaller();
    scriptQueueExtendedKey(keyF10);
    scriptQueueKeys("hi \b\x7f\r\x1b");  // Backspace as BS and as DEL
    EXPECT_EQ(doorHotKey(), 0);
    EXPECT_FALSE(chatActive);
    std::string lineEnd = grey + "\r\n" + white;
    // Enter sends two line ends, the second making the empty line; the last white comes with the
    // ESC, which sends no character.
    EXPECT_EQ(chatPart(), white + "h" + white + "i" + white + " " + white + "\b \b" + white + "\b \b" + white +
                              lineEnd + lineEnd + white);
}

TEST_F(ChatTest, CallerBytesAreLightCyanHisDelRubsOutAndControlsAreNotEchoed) {
    connectCaller();
    scriptModemQueue(1, "ab\x7f\x1b\t\x07\x0c\x01");  // Esc, TAB, BEL and FF echo as nothing
    scriptQueueExtendedKey(keyF10);
    scriptQueueDelay(2000);
    scriptQueueKeys("\x1b");
    doorHotKey();
    // Eight bytes give eight cyan sequences, four of them bare for Esc, TAB, BEL and FF. The
    // caller's Esc does not end chat: the 0x01 behind it is still echoed.
    EXPECT_EQ(chatPart(), cyan + "a" + cyan + "b" + cyan + "\b \b" + cyan + cyan + cyan + cyan + cyan + "\x01" + white);
}

TEST_F(ChatTest, TheEndClearsBothScreensAndReplaysTheOneBefore) {
    connectCaller();
    doorSetColor(14, 0);
    doorWrite("Command Me: ");
    scriptModemClearOutput(1);
    scriptQueueExtendedKey(keyF10);
    scriptQueueKeys("x\x1b");
    doorHotKey();
    std::string out = scriptModemOutput(1);
    size_t ended = out.find("Chat mode ended..........");
    ASSERT_NE(ended, std::string::npos);
    // Each search starts where the last one matched, so the order is tested too: end message,
    // clear, replayed prompt.
    size_t clear = out.find("\x1b[2J", ended);
    ASSERT_NE(clear, std::string::npos);
    EXPECT_NE(out.find("Command Me: ", clear), std::string::npos);
    // The prompt is 12 characters long, so the cursor belongs in column 13; the sequence itself is
    // 7 characters.
    EXPECT_EQ(out.substr(out.size() - 7), "\x1b[1;13H");  // the cursor back after "Command Me: "
    EXPECT_GE(scriptPausedMs(), 1000);
    EXPECT_EQ(scriptScreenRow(1).substr(0, 13), "Command Me:  ");
    EXPECT_EQ(consoleWhereX(), 13);
}

TEST_F(ChatTest, F10InsideChatDoesNothingAndAltDComesBackToChat) {
    connectCaller();
    static int shells;
    shells = 0;
    scriptSetProgramAction([](const char*, const char*) { return ++shells, 0; });
    scriptQueueExtendedKey(keyF10);
    scriptQueueExtendedKey(keyF10);
    scriptQueueExtendedKey(keyAltD);
    scriptQueueKeys("z\x1b");
    doorHotKey();
    EXPECT_EQ(shells, 1);
    std::string out = scriptModemOutput(1);
    size_t shellEnd = out.find("Your sysop has dropped to DOS.....");
    ASSERT_NE(shellEnd, std::string::npos);
    // Looks backwards from the shell message because the replay after the shell sends the saved
    // chat screen, banner included, a second time.
    EXPECT_EQ(out.find("Chat mode entered"), out.rfind("Chat mode entered", shellEnd));
    EXPECT_NE(out.find(white + "z", shellEnd), std::string::npos);
}

TEST_F(ChatTest, AHangUpEndsTheDoor) {
    connectCaller();
    scriptModemQueueHangUp(1);
    int code = scriptRun([] {
        scriptQueueExtendedKey(keyF10);
        doorHotKey();
        // Reached only if doorHotKey returns, that is, if the hang-up did not end the program.
        ADD_FAILURE() << "chat returned";
    });
    EXPECT_EQ(code, 0);
}

TEST_F(ChatTest, ALocalSessionHasOnlyTheSysopsSide) {
    scriptQueueExtendedKey(keyF10);
    scriptQueueKeys("ok\x1b");
    EXPECT_EQ(doorHotKey(), 0);
    EXPECT_FALSE(chatActive);
    EXPECT_GE(scriptPausedMs(), 1000);
}

struct WrapCase {
    const char* name;
    std::string line;    // what stands on the line before the typed character (79 characters)
    std::string expect;  // what the caller receives for the typed "f"
};

// GCC 12 at -O3 inlines std::string's operator+ here and reports an overlap that cannot happen.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
TEST_F(ChatTest, WordWrapAtColumnEighty) {
    const std::string lineEnd = grey + "\r\n" + grey;
    // A blank counts as a break only in columns 2 to 79; without one, f simply fills column 80. In
    // the last case abcde stands in columns 75 to 79: five rub-outs bring the cursor back to 75,
    // one blank is written, and the word starts the next line with f added.
    const WrapCase cases[] = {
        {"no blank in columns 2 to 79", std::string(79, 'x'), "f"},
        {"blank in column 1 only", " " + std::string(78, 'x'), "f"},
        {"blank in column 79", std::string(78, 'x') + " ", " " + lineEnd + "f"},
        {"five letters after a blank in column 74", std::string(73, 'x') + " abcde",
         "\b \b\b \b\b \b\b \b\b \b " + lineEnd + "abcdef"},
    };
    for (const WrapCase& c : cases) {
        SCOPED_TRACE(c.name);
        doorFixtureReset();
        connectCaller();
        doorWrite(c.line);
        // The 79 characters must leave the cursor in column 80, where the wrap is decided.
        ASSERT_EQ(consoleWhereX(), 80);
        scriptModemClearOutput(1);
        chatWrapChar('f');
        EXPECT_EQ(scriptModemOutput(1), c.expect);
        serialClose();
    }
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

TEST_F(ChatTest, TheCarriedWordStartsTheNextLineOnTheLocalScreen) {
    doorWrite(std::string(73, 'x') + " abcde");
    chatWrapChar('f');
    // 73 + 7 = 80 cells: the blank in column 74, the five rubbed-out letters and column 80, which
    // f never reached.
    EXPECT_EQ(scriptScreenRow(1), std::string(73, 'x') + std::string(7, ' '));
    EXPECT_EQ(scriptScreenRow(2).substr(0, 7), "abcdef ");
}

}  // namespace
