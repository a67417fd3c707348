/*
 * Queues scripted local keys, lets doorHotKey take them directly or through doorReadKey, then
 * checks the session's time limit, the screen rows and the keys still queued. Keys that end the
 * door are pressed inside scriptRun, whose result is the exit code. The shell tests put an action
 * in place of the command interpreter, so they can see the screen or change directory while the
 * door is suspended.
 */
#include "door/console/hotkeys.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "door/console/chat.h"
#include "door/console/status.h"
#include "door/io/ansi_screen.h"
#include "door/io/input.h"
#include "door/io/output.h"
#include "door/session/door_session.h"
#include "platform/pc/console.h"
#include "platform/scripted/scripted.h"
#include "tests/support/door_fixture.h"

namespace {

enum : uint8_t { keyAltD = 0x20, keyF6 = 0x40, keyF7 = 0x41, keyF8 = 0x42, keyF9 = 0x43, keyHome = 0x47, keyUp = 0x48 };

class HotKeyTest : public DoorFixture {
protected:
    // The caller page is on rows 24-25 before each test starts, so a test can tell a redraw from a
    // first drawing.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(DoorFixture::SetUp());
        doorSession.userName = textOf("Jane Caller");
        doorUpdateStatus(true);
    }
    // The string counts from 0 and the screen from 1: substr(65, 14) is columns 66-79.
    static std::string statusRow(int row) { return scriptScreenRow(row); }
};

TEST_F(HotKeyTest, OrdinaryKeysAreReturnedAsTyped) {
    scriptQueueKeys("a\x1b");
    EXPECT_EQ(doorHotKey(), 'a');
    EXPECT_EQ(doorHotKey(), 27);
}

TEST_F(HotKeyTest, F6AndF7TakeAndGiveFiveMinutesAndShowItAtOnce) {
    // The limit starts at 60 with no minutes used: one F6 gives 55, then two F7 give 65.
    scriptQueueExtendedKey(keyF6);
    EXPECT_EQ(doorHotKey(), 0);
    EXPECT_EQ(doorSession.timeLimitMinutes, 55);
    EXPECT_EQ(statusRow(25).substr(65, 14), "Time Left : 55");
    scriptQueueExtendedKey(keyF7);
    scriptQueueExtendedKey(keyF7);
    doorHotKey();
    doorHotKey();
    EXPECT_EQ(doorSession.timeLimitMinutes, 65);
    EXPECT_EQ(statusRow(25).substr(65, 14), "Time Left : 65");
}

TEST_F(HotKeyTest, TakingTimeHasNoFloorAndTheNextWaitEndsTheSession) {
    doorSession.timeLimitMinutes = 8;
    int code = scriptRun([] {
        // 8 - 5 - 5 = -2. doorHotKey returns 0 for both keys, so neither ends the wait as a typed
        // character.
        scriptQueueExtendedKey(keyF6);
        scriptQueueExtendedKey(keyF6);
        doorReadKey();
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(doorSession.timeLimitMinutes, -2);
    EXPECT_EQ(statusRow(25).substr(65, 14), "Time Left : -2");
    bool found = false;
    // The message may stand on any row of the caller's window, but must begin at column 1.
    for (int row = 1; row <= 23; ++row)
        if (statusRow(row).rfind("Sorry, your time has expired!", 0) == 0) found = true;
    EXPECT_TRUE(found);
}

TEST_F(HotKeyTest, HomeSwitchesThePagesBlankingBothRowsFirst) {
    scriptQueueExtendedKey(keyHome);
    doorHotKey();
    EXPECT_TRUE(statusHelpShown);
    EXPECT_EQ(statusRow(24).substr(1, 19), "[F6] Take 5 Minutes");
    EXPECT_EQ(statusRow(24).substr(29, 21), "[ALT]+[D] Drop To DOS");
    EXPECT_EQ(statusRow(25).substr(29, 15), "[F10] Chat Mode");
    EXPECT_EQ(statusRow(25).substr(65, 15), std::string(15, ' '));  // no time figures left over
    scriptQueueExtendedKey(keyHome);
    doorHotKey();
    EXPECT_FALSE(statusHelpShown);
    EXPECT_EQ(statusRow(24).substr(1, 12), "Jane Caller ");
    // The slice starts at column 30, where the help page had its F10 text; the caller page's text
    // starts at column 33, three blanks in.
    EXPECT_EQ(statusRow(25).substr(29, 21), std::string(21, ' ').replace(3, 15, "[HOME] For Help"));
}

TEST_F(HotKeyTest, F9EndsTheDoorAtOnceWithExitCodeZero) {
    int code = scriptRun([] {
        scriptQueueExtendedKey(keyF9);
        scriptQueueKeys("x");
        doorReadKey();
        ADD_FAILURE() << "F9 returned";
    });
    EXPECT_EQ(code, 0);
    // F9 uses up its zero byte and scan code only, so the "x" behind it is still queued.
    EXPECT_EQ(scriptPendingKeys(), 1);
}

TEST_F(HotKeyTest, OtherExtendedKeysAreSwallowedAndRestartTheWait) {
    // Each swallowed key starts a fresh inactivity count: three waits of 100 seconds are three
    // single periods, not one wait of 300 seconds.
    for (uint8_t key : {keyF8, keyUp}) {
        scriptQueueDelay(100000);
        scriptQueueExtendedKey(key);
    }
    scriptQueueDelay(100000);
    scriptQueueKeys("x");
    int code = scriptRun([] {
        uint8_t k = doorReadKey();
        consoleWriteChar(static_cast<char>(k));
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(doorSession.timeLimitMinutes, 60);
    EXPECT_EQ(scriptPendingKeys(), 0);
    bool expired = false;
    for (int row = 1; row <= 23; ++row)
        if (statusRow(row).find("expired") != std::string::npos) expired = true;
    EXPECT_FALSE(expired);
}

// At namespace scope so that the program actions, which capture nothing, can reach it. It outlives
// a test, so each test that checks it sets it to 0 first.
int shellRuns = 0;
// Holds the text of screen row 1 as it stood while the shell ran, not a path.
std::string shellDirectory;

TEST_F(HotKeyTest, AltDRunsTheCommandInterpreterAndPutsTheScreenBack) {
    doorSetColor(14, 1);
    doorWrite("Before the shell");
    uint8_t before[videoMemorySize];
    // Copied before the key is pressed, because the shell clears the caller's window and the
    // replay writes it anew.
    std::memcpy(before, videoMemoryAt(0xB800), sizeof before);
    shellRuns = 0;
    scriptSetProgramAction([](const char*, const char*) {
        ++shellRuns;
        shellDirectory = scriptScreenRow(1);
        return 0;
    });
    scriptQueueExtendedKey(keyAltD);
    EXPECT_EQ(doorHotKey(), 0);
    EXPECT_EQ(shellRuns, 1);
    EXPECT_EQ(shellDirectory.substr(0, 36), "Type EXIT to return to the door.....");
    EXPECT_FALSE(scriptLastProgram().empty());
    // The local screen shows again what it showed, through the replay.
    const uint8_t* after = videoMemoryAt(0xB800);
    // The 1838 cells doorReplayScreen sends; the last two of row 23 are not replayed, so they are
    // not compared. Each cell is a character byte followed by its attribute.
    for (int cell = 0; cell < 22 * 80 + 78; ++cell) {
        ASSERT_EQ(after[cell * 2], before[cell * 2]) << "cell " << cell;
        ASSERT_EQ(after[cell * 2 + 1], before[cell * 2 + 1]) << "cell " << cell;
    }
    // "Before the shell" is 16 characters long, which left the cursor at column 17 of row 1.
    EXPECT_EQ(consoleWhereX(), 17);
    EXPECT_EQ(consoleWhereY(), 1);
    EXPECT_EQ(doorGetForeground(), 14);
    EXPECT_EQ(doorGetBackground(), 1);
}

}  // namespace

namespace {

TEST_F(HotKeyTest, TheShellComesBackToTheDoorsDirectory) {
    // The current directory belongs to the whole process, so this change would outlast the shell
    // if doorDosShell did not go back.
    scriptSetProgramAction([](const char*, const char*) { return chdir("/"); });  // the sysop's "CD \"
    scriptQueueExtendedKey(keyAltD);
    EXPECT_EQ(doorHotKey(), 0);
    EXPECT_EQ(std::filesystem::current_path(), dir_);
}

// Drive C: is the host's root, so this directory's DOS path is longer than DOS can name.
TEST_F(HotKeyTest, ADirectoryDosCannotNameEndsTheDoorBeforeTheShell) {
    // Three names of 100 characters each make the path too long wherever dir_ itself lies.
    std::filesystem::path deep = dir_ / std::string(100, 'd') / std::string(100, 'e') / std::string(100, 'f');
    std::filesystem::create_directories(deep);
    std::filesystem::current_path(deep);
    shellRuns = 0;
    scriptSetProgramAction([](const char*, const char*) { return ++shellRuns, chdir("/"); });
    int code = scriptRun([] {
        scriptQueueExtendedKey(keyAltD);
        doorHotKey();
        ADD_FAILURE() << "the door went on";
    });
    EXPECT_EQ(code, 3);  // path not found
    EXPECT_EQ(scriptStandardOutput().rfind("Runtime error 003 at ", 0), 0u) << scriptStandardOutput();
    EXPECT_EQ(shellRuns, 0);
    // The door ended at the directory query, before anything could change directory.
    EXPECT_EQ(std::filesystem::current_path(), deep);
    EXPECT_EQ(trimmedRow(1), "");  // nothing was announced to the caller
}

}  // namespace
