// The main program: the menus on screen, the sysop menu's two ways in, the command echo,
// Q's farewell and the end-of-command pause.
#include "app/menu.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "app/screen.h"
#include "platform/pc/machine.h"
#include "platform/scripted/scripted.h"
#include "platform/scripted/scripted_wire.h"
#include "tests/support/bbs_fixture.h"

namespace {

void (*command)() = nullptr;  // what runs after start-up; nullptr: the whole program
void commandOrMain() {
    if (command)
        command();
    else
        kezBoardMain();
}
void (*const doorProgram)() = afterStartup<commandOrMain>;

class MenuTest : public TempBbsTest {
protected:
    MenuTest() : TempBbsTest("menu") {}
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(TempBbsTest::SetUp());
        writeSysdat(10);  // above the local logon's level 0
        command = nullptr;
    }
    /// Runs the door with a local logon under the second argument `mode` and the keys typed.
    int run(const char* mode, const std::string& keys) { return runLocalLogon(doorProgram, keys, mode); }
};

TEST_F(MenuTest, SysopMenuScreenAndQuit) {
    writeSysdat(0);
    ASSERT_EQ(run("LOCAL", "q"), 0);
    const std::string expected[] = {
        "",
        blanks(30) + "Kez Board List 1.0",
        blanks(31) + "By Kez Software",
        "",
        "",
        "",
        blanks(28) + "<L>ist Bulletin Boards",
        blanks(28) + "<A>dd Your BBS To The List",
        blanks(28) + "<M>ake Bulletins",
        blanks(28) + "<Q>uit To BBS",
        "",
        blanks(31) + "Command Me: Quit",
        "",
        blanks(35) + "See Ya!",
        "",
        "",
    };
    for (int row = 1; row <= 15; ++row) EXPECT_EQ(rowAtExit[row], padded(expected[row])) << "row " << row;
    // Colours: title white, byline light blue, keys yellow, words grey, prompt magenta,
    // the echo yellow, the farewell white.
    EXPECT_EQ(attrAtExit[1][31], 15);
    EXPECT_EQ(attrAtExit[2][32], 9);
    for (int row = 6; row <= 9; ++row) {
        EXPECT_EQ(attrAtExit[row][29], 14) << row;
        EXPECT_EQ(attrAtExit[row][31], 14) << row;
        EXPECT_EQ(attrAtExit[row][32], 7) << row;
    }
    EXPECT_EQ(attrAtExit[11][32], 13);
    EXPECT_EQ(attrAtExit[11][44], 14);  // "Quit" right after "Command Me: "
    EXPECT_EQ(attrAtExit[13][36], 15);
    EXPECT_GE(scriptPausedMs(), 250);
}

TEST_F(MenuTest, StatusLineShowsTheDoorsTextFromTheFirstMenuOn) {
    ASSERT_EQ(run("LOCAL", "q"), 0);
    EXPECT_NE(rowAtExit[24].find("Use Kez Software!"), std::string::npos) << rowAtExit[24];
}

TEST_F(MenuTest, CallerMenuHasNoMakeLineAndIgnoresM) {
    // A level below the stored one, and "LOCAL" in capitals: a local logon, caller menu.
    // M, a digit and ENTER are not in its set: the menu is drawn again with no message.
    ASSERT_EQ(run("LOCAL", "M5\rQ"), 0);
    EXPECT_EQ(rowAtExit[7], padded(blanks(28) + "<A>dd Your BBS To The List"));
    EXPECT_EQ(rowAtExit[8], padded(blanks(28) + "<Q>uit To BBS"));
    EXPECT_EQ(rowAtExit[9], padded(""));
    EXPECT_EQ(rowAtExit[10], padded(blanks(31) + "Command Me: Quit"));
}

TEST_F(MenuTest, SysopMenuComesFromTheLevelOrFromLowerCaseLocal) {
    struct Case {
        int16_t stored;
        const char* mode;
        bool makeLine;
    } cases[] = {
        {0, "LOCAL", true},    // level 0 reaches a stored 0
        {10, "local", true},   // the lower-case word opens it whatever the level
        {10, "Local", false},  // a local logon, but not the sysop's word
        {10, "LOCAL", false},
    };
    for (const Case& c : cases) {
        writeSysdat(c.stored);
        ASSERT_EQ(run(c.mode, "q"), 0) << c.mode;
        EXPECT_EQ(rowAtExit[8] == padded(blanks(28) + "<M>ake Bulletins"), c.makeLine) << c.mode << c.stored;
    }
}

TEST_F(MenuTest, CommandKeysInEitherCaseEchoTheCapitalisedWord) {
    writeSysdat(0);
    struct Case {
        const char* keys;
        const char* echo;
    } cases[] = {
        {"Q", "Quit"},
        {"q", "Quit"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(run("LOCAL", c.keys), 0);
        EXPECT_EQ(rowAtExit[11], padded(blanks(31) + "Command Me: " + c.echo)) << c.keys;
    }
}

void pauseAlone() { pressEnterForMenu(); }

TEST_F(MenuTest, PressEnterForMenuTakesTheWholeLineUpToEnter) {
    command = pauseAlone;
    ASSERT_EQ(run("LOCAL", "abc\r"), 0);
    EXPECT_EQ(rowAtExit[2], padded(blanks(26) + "Press <ENTER> for Menu...abc"));
    EXPECT_EQ(attrAtExit[2][27], 9);
}

// A DOOR.SYS for one caller (COM1 at rate, or COM0 for a local one) at this level.
void writeDoorSys(int level, int minutes = 30, const char* port = "COM0:", const char* rate = "0") {
    writeFile("bbs/door.sys", lines({port,
                                     rate,
                                     "N",
                                     "1",
                                     "",
                                     "",
                                     "",
                                     "",
                                     "",
                                     "Ann Reader",
                                     "",
                                     "",
                                     "",
                                     "",
                                     std::to_string(level),
                                     "",
                                     "",
                                     "",
                                     std::to_string(minutes),
                                     "GR"}));
}

// Starts the door for the caller of bbs/door.sys with these keys typed; returns the exit code.
int runDropFileCaller(const std::string& keys, int16_t sysopLevel = -1, bool sysopLevelGiven = false) {
    scriptReset();
    kezBoardReset();
    if (sysopLevelGiven) programSetSysopLevel(sysopLevel);
    scriptSetArgs({"kez.cfg"});
    scriptQueueKeys(keys);
    return scriptRun(doorProgram);
}

TEST_F(MenuTest, SysopLevelOnTheCommandLineNeedsNoSysdat) {
    std::filesystem::remove("bbs/sysdat1.dat");
    struct Case {
        int level;
        bool makeLine;
    } cases[] = {{50, true}, {51, true}, {49, false}};
    for (const Case& c : cases) {
        writeDoorSys(c.level);
        ASSERT_EQ(runDropFileCaller("q", 50, true), 0) << scriptStandardOutput();
        EXPECT_EQ(rowAtExit[8] == padded(blanks(28) + "<M>ake Bulletins"), c.makeLine) << c.level;
    }
    // Without the option the file is still needed.
    EXPECT_EQ(runDropFileCaller("q"), 2);
}

// Each end the door and the application know is told in the log's last line.
TEST_F(MenuTest, EveryEndLeavesItsReasonInTheLog) {
    struct Case {
        const char* what;
        void (*setUp)();
        std::string keys;
        std::string lastLine;
    } cases[] = {
        {"Q", [] { writeDoorSys(20); }, "q", "end, exit code 0: Q"},
        {"F9", [] { writeDoorSys(20); }, std::string("\0\x43", 2), "end, exit code 0: F9"},
        {"time up", [] { writeDoorSys(20, 0); }, "", "end, exit code 0: time up"},
        {"inactivity", [] { writeDoorSys(20); }, "", "end, exit code 0: inactivity"},
        {"hang-up",
         [] {
             writeDoorSys(20, 30, "COM1:", "2400");
             scriptAttachModem(1);
             scriptSetCarrier(1, false);
         },
         "", "end, exit code 0: hang-up"},
        {"start-up error", [] { std::filesystem::remove("bbs/door.sys"); }, "",
         "end, exit code 0: start-up error: ERROR: BBS\\DOOR.SYS not found!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        scriptReset();
        kezBoardReset();
        c.setUp();
        scriptSetArgs({"kez.cfg"});
        if (c.keys.size() == 2 && c.keys[0] == 0)
            scriptQueueExtendedKey(static_cast<uint8_t>(c.keys[1]));
        else
            scriptQueueKeys(c.keys);
        EXPECT_EQ(scriptRun(doorProgram), 0);
        std::string log = scriptLog();
        ASSERT_TRUE(log.ends_with("\n")) << log;
        log.pop_back();
        EXPECT_EQ(log.substr(log.rfind('\n') + 1), c.lastLine) << log;
    }
}

TEST_F(MenuTest, AStartWithoutSysdatEndsBeforeTheFirstMenu) {
    std::filesystem::remove("bbs/sysdat1.dat");
    scriptReset();
    kezBoardReset();
    scriptSetArgs({"kez.cfg", "LOCAL"});
    scriptQueueKeys("Sysop\r");
    EXPECT_EQ(scriptRun(doorProgram), 2);
    EXPECT_EQ(scriptStandardOutput().rfind("Runtime error 002 at ", 0), 0u) << scriptStandardOutput();
    EXPECT_EQ(rowAtExit[1].find("Kez Board List"), std::string::npos);
}

}  // namespace
