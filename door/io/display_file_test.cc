/*
 * Writes small text files, queues the keys a user would press, runs the paged display and reads
 * the screen rows afterwards. The count of keys still pending tells whether a prompt appeared: a
 * prompt takes keys until one fits, and a key left over means none asked for it. A page has 24
 * lines but the window only 23 rows, so a full page has already scrolled when its prompt appears
 * on row 23, below the last line on row 22. Further tests cover the bytes sent to a remote caller,
 * the closing of the file and a read error.
 */
#include "door/io/display_file.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <string>

#include "door/io/output.h"
#include "platform/pc/console.h"
#include "platform/scripted/scripted_wire.h"
#include "tests/support/door_fixture.h"

namespace {

// Must equal the display's own prompt byte for byte. Its 38 characters leave the cursor in column
// 39.
const std::string prompt = "<S>top, <N>onstop, <ENTER> to continue";

// The files are written in the fixture's temporary directory.
using DisplayFileTest = DoorFixture;

// "line01" CR LF ... up to count.
std::string numberedLines(int count) {
    std::string s;
    for (int i = 1; i <= count; ++i) {
        s += "line";
        if (i < 10) s += '0';
        s += std::to_string(i) + "\r\n";
    }
    return s;
}

// The count includes the directory's own descriptor and the "." and ".." entries. That surplus is
// the same in each call, so only the difference between two counts means anything.
int openDescriptors() {
    int n = 0;
    DIR* d = opendir("/proc/self/fd");
    while (readdir(d)) ++n;
    closedir(d);
    return n;
}

// Process memory read from offset 0, which is never mapped: the file opens, every read fails.
void displayUnreadable() { doorDisplayFile(textOf("/proc/self/mem"), false); }

TEST_F(DisplayFileTest, ShortFileRunsWithoutAPrompt) {
    writeFile("list.txt", numberedLines(23));
    // 23 lines are one short of a page, so this key must stay in the queue.
    scriptQueueKeys("S");
    doorDisplayFile(textOf("list.txt"), true);
    EXPECT_EQ(scriptPendingKeys(), 1);
    EXPECT_EQ(trimmedRow(1), "line02");  // the window scrolled at the 23rd line end
    EXPECT_EQ(trimmedRow(22), "line23");
}

TEST_F(DisplayFileTest, PromptFollowsTheLastLineOfAFullPage) {
    // The prompt comes before the end-of-file check, so it appears even though no line follows.
    writeFile("list.txt", numberedLines(24));
    consoleSetTextAttr(0x1E);
    scriptQueueKeys("S");
    doorDisplayFile(textOf("list.txt"), true);
    EXPECT_EQ(scriptPendingKeys(), 0);
    EXPECT_EQ(trimmedRow(22), "line24");
    EXPECT_EQ(trimmedRow(23), prompt);  // stopped: the prompt stays
    EXPECT_EQ(scriptScreenAttr(1, 23), 0x0F);
    EXPECT_EQ(consoleWhereX(), 39);
    EXPECT_EQ(consoleWhereY(), 23);
    // The prompt is drawn in white on black, 0x0F, and the colour from before it must be back even
    // when the user stops.
    EXPECT_EQ(consoleTextAttr(), 0x1E);
}

TEST_F(DisplayFileTest, WithoutPauseTheWholeFileRuns) {
    writeFile("list.txt", numberedLines(60));
    doorDisplayFile(textOf("list.txt"), false);
    EXPECT_EQ(trimmedRow(22), "line60");
}

TEST_F(DisplayFileTest, EnterErasesThePromptAndTheNextPageFollows) {
    writeFile("list.txt", numberedLines(60));
    scriptQueueKeys("x\rs");  // "x" is ignored; the second page ends with a prompt again
    doorDisplayFile(textOf("list.txt"), true);
    EXPECT_EQ(scriptPendingKeys(), 0);
    EXPECT_EQ(trimmedRow(22), "line48");
    EXPECT_EQ(trimmedRow(23), prompt);
    // Two pages make 48 lines; with line48 on row 22, row 1 holds line27.
    for (int row = 1; row <= 21; ++row) {
        EXPECT_EQ(trimmedRow(row), "line" + std::to_string(26 + row)) << row;
    }
}

TEST_F(DisplayFileTest, NonstopRunsTheRestWithoutPrompts) {
    writeFile("list.txt", numberedLines(60));
    scriptQueueKeys("nS");
    doorDisplayFile(textOf("list.txt"), true);
    EXPECT_EQ(scriptPendingKeys(), 1);
    EXPECT_EQ(trimmedRow(22), "line60");
    EXPECT_EQ(trimmedRow(23), "");
    for (int row = 1; row <= 22; ++row) {
        EXPECT_EQ(trimmedRow(row), "line" + std::to_string(38 + row)) << row;
    }
}

TEST_F(DisplayFileTest, ErasingRubsOutThePromptCharacterByCharacter) {
    writeFile("list.txt", numberedLines(25));
    scriptQueueKeys("\r");
    doorDisplayFile(textOf("list.txt"), true);
    EXPECT_EQ(trimmedRow(21), "line24");
    // Line25 was written on row 23 where the prompt had been, and its line end scrolled it up to
    // row 22.
    EXPECT_EQ(trimmedRow(22), "line25");  // written over the erased prompt
    EXPECT_EQ(trimmedRow(23), "");
}

TEST_F(DisplayFileTest, EmptyFileWritesOneEmptyLine) {
    writeFile("list.txt", "");
    doorDisplayFile(textOf("list.txt"), true);
    // The display reads a line before it first checks for the end, so even an empty file gives one
    // line end.
    EXPECT_EQ(consoleWhereY(), 2);
    EXPECT_EQ(trimmedRow(1), "");
}

TEST_F(DisplayFileTest, MissingFileIsPassedOverSilently) {
    doorDisplayFile(textOf("absent.txt"), true);
    EXPECT_EQ(consoleWhereX(), 1);
    EXPECT_EQ(consoleWhereY(), 1);
    EXPECT_EQ(trimmedRow(1), "");
}

TEST_F(DisplayFileTest, CtrlZEndsTheFile) {
    // The end-of-file check after the second line takes the 0x1A byte as the end, so the text
    // behind it is never read.
    writeFile("list.txt", "first\r\nsecond\r\n\x1aunseen\r\n");
    doorDisplayFile(textOf("list.txt"), true);
    EXPECT_EQ(trimmedRow(1), "first");
    EXPECT_EQ(trimmedRow(2), "second");
    EXPECT_EQ(trimmedRow(3), "");
    EXPECT_EQ(consoleWhereY(), 3);
}

TEST_F(DisplayFileTest, LongLineWrapsButCountsOnce) {
    // The long line takes two rows but is one read, so the count is 1 + 22 = 23 and no prompt
    // comes.
    writeFile("list.txt", std::string(100, '=') + "\r\n" + numberedLines(22));
    scriptQueueKeys("S");
    doorDisplayFile(textOf("list.txt"), true);
    EXPECT_EQ(scriptPendingKeys(), 1);  // 23 lines of the file, however many rows

    writeFile("list.txt", std::string(300, '=') + "\r\n" + numberedLines(23));
    // With 1 + 23 = 24 lines the prompt appears and takes the S left over from the first run.
    doorDisplayFile(textOf("list.txt"), true);
    EXPECT_EQ(scriptPendingKeys(), 0);
    EXPECT_EQ(trimmedRow(23), prompt);
}

TEST_F(DisplayFileTest, AnsiColoursInTheFileReachTheScreen) {
    writeFile("list.txt", "\x1b[1;33;44mBoard\r\nplain\r\n");
    doorDisplayFile(textOf("list.txt"), false);
    EXPECT_EQ(scriptScreenAttr(1, 1), 0x1E);
    EXPECT_EQ(scriptScreenAttr(1, 2), 0x1E);  // the line end keeps the file's colour
}

TEST_F(DisplayFileTest, StoppingClosesTheFile) {
    writeFile("list.txt", numberedLines(30));
    // Stopping leaves the loop early but must still reach the close; a leaked descriptor would
    // raise the later counts.
    int before = openDescriptors();
    scriptQueueKeys("S");
    doorDisplayFile(textOf("list.txt"), true);
    EXPECT_EQ(openDescriptors(), before);
    scriptQueueKeys("s");
    doorDisplayFile(textOf("list.txt"), true);
    EXPECT_EQ(scriptPendingKeys(), 0);
    EXPECT_EQ(openDescriptors(), before);
}

TEST_F(DisplayFileTest, CallerGetsThePromptInWhiteAndItsErasure) {
    doorFixtureRemote();
    writeFile("list.txt", numberedLines(24));
    doorSetColor(3, 0);
    // Cleared after the colour is set, so that the captured output begins with the file's first
    // line.
    scriptModemClearOutput(1);
    scriptModemQueue(1, "\r");
    doorDisplayFile(textOf("list.txt"), true);
    std::string erase;
    for (int i = 0; i < 38; ++i) erase += "\b \b";
    // The line end is sent in the default colour, then colour 3 returns as ANSI 36. The prompt
    // goes out in bright white, and colour 3 is back before the rubbing out starts.
    std::string expected = "line24\x1b[0;37;40m\r\n\x1b[0;36;40m\x1b[0;1;37;40m" + prompt + "\x1b[0;36;40m" + erase;
    std::string sent = doorFixtureModemOutput();
    ASSERT_GE(sent.size(), expected.size());
    // Only the tail is compared, since the lines before the 24th come first.
    EXPECT_EQ(sent.substr(sent.size() - expected.size()), expected);
    EXPECT_EQ(sent.substr(0, 6), "line01");
}

TEST_F(DisplayFileTest, ReadErrorEndsTheProgram) {
    int code = scriptRun(displayUnreadable);
    EXPECT_EQ(code, 100);
    // The text is cut after 21 characters because the source position that follows changes with
    // the code.
    EXPECT_EQ(scriptStandardOutput().substr(0, 21), "Runtime error 100 at ");
    EXPECT_EQ(consoleWhereY(), 1);  // nothing of the file was shown
}

}  // namespace
