// The sysop test: the BBS's level in sysdat1.dat against the caller's, and its file errors.
#include "app/sysop.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "app/menu.h"
#include "door/session/door_session.h"
#include "platform/scripted/scripted.h"
#include "tests/support/bbs_fixture.h"

namespace {

// The bytes around the level are not zero, so that only offsets 111-112 can count.
constexpr char sysdatFill = '\x55';

bool sysopResult = false;
void runIsSysop() { sysopResult = isSysop(); }
Text directoryResult;
void runReadBbsDirectory() { directoryResult = readBbsDirectory(); }

class SysopTest : public TempBbsTest {
protected:
    SysopTest() : TempBbsTest("sysop") {}
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(TempBbsTest::SetUp());
        scriptReset();
        kezBoardReset();
        scriptSetArgs({"kez.cfg", "LOCAL"});
    }
};

TEST_F(SysopTest, ComparesTheCallersLevelWithTheStoredOneAsSigned16Bit) {
    struct Case {
        int16_t stored, caller;
        bool sysop;
    } cases[] = {
        {100, 100, true},  // equal counts as sysop
        {100, 99, false},  // one below
        {0, 0, true},      // level 0 stored: a local logon (level 0) is sysop
        {255, 256, true},  // both bytes of the stored level count
        {-1, -2, false},   // signed comparison
        {-300, 5, true},  {32767, -32768, false},
    };
    for (const Case& c : cases) {
        writeSysdat(c.stored, 256, sysdatFill);
        doorSession.securityLevel = c.caller;
        sysopResult = !c.sysop;
        EXPECT_EQ(scriptRun(runIsSysop), 0);
        EXPECT_EQ(sysopResult, c.sysop) << "stored " << c.stored << " caller " << c.caller;
    }
}

TEST_F(SysopTest, FindsSysdatWithAndWithoutATrailingBackslash) {
    writeSysdat(0, 256, sysdatFill);
    for (const char* config : {"GAP\r\nbbs\\\r\n\r\n\r\n0\r\n", "GAP\r\nbbs\r\n\r\n\r\n0\r\n"}) {
        writeFile("kez.cfg", config);
        sysopResult = false;
        EXPECT_EQ(scriptRun(runIsSysop), 0) << scriptStandardOutput();
        EXPECT_TRUE(sysopResult);
    }
}

TEST_F(SysopTest, BbsPathPutsOneBackslashBetweenDirectoryAndName) {
    struct Case {
        const char *dir, *path;
    } cases[] = {
        {"C:\\BBS", "C:\\BBS\\sysdat1.dat"},
        {"C:\\BBS\\", "C:\\BBS\\sysdat1.dat"},
        {"", "\\sysdat1.dat"},                  // the root of the current drive
        {"C:\\BBS ", "C:\\BBS \\sysdat1.dat"},  // used as read: no blanks trimmed
    };
    for (const Case& c : cases) EXPECT_EQ(textView(bbsPath(textOf(c.dir), "sysdat1.dat")), c.path);
}

TEST_F(SysopTest, ReadsLineTwoOfTheConfigurationFileAsItStands) {
    writeFile("kez.cfg", "GAP\r\n  D:\\WILDCAT \r\nx\r\n");
    EXPECT_EQ(scriptRun(runReadBbsDirectory), 0);
    EXPECT_EQ(textView(directoryResult), "  D:\\WILDCAT ");
}

TEST_F(SysopTest, FileErrorsEndTheProgramWithTheRunTimeErrorReport) {
    struct Case {
        const char* name;
        size_t sysdatSize;   // 0: no sysdat1.dat
        const char* config;  // nullptr: no configuration file
        int code;
        const char* logged;  // what the log tells after the place: the host file and the error
    } cases[] = {
        {"short sysdat1.dat", 255, "GAP\r\nbbs\r\n", 100, "/bbs/sysdat1.dat: the file ends inside the record"},
        {"empty sysdat1.dat", 1, "GAP\r\nbbs\r\n", 100, "/bbs/sysdat1.dat: the file ends inside the record"},
        {"no sysdat1.dat", 0, "GAP\r\nbbs\r\n", 2, "/bbs/sysdat1.dat: No such file or directory"},
        {"no BBS directory", 0, "GAP\r\nnowhere\r\n", 3, "/nowhere/sysdat1.dat: No such file or directory"},
        {"no configuration file", 256, nullptr, 2, "/kez.cfg: No such file or directory"},
    };
    const std::string here = std::filesystem::current_path().string();
    for (const Case& c : cases) {
        std::filesystem::remove("bbs/sysdat1.dat");
        std::filesystem::remove("kez.cfg");
        if (c.sysdatSize > 0) writeSysdat(0, c.sysdatSize, sysdatFill);
        if (c.config) writeFile("kez.cfg", c.config);
        scriptReset();
        scriptSetArgs({"kez.cfg", "LOCAL"});
        EXPECT_EQ(scriptRun(runIsSysop), c.code) << c.name;
        char report[32];
        std::snprintf(report, sizeof report, "Runtime error %03d at ", c.code);
        EXPECT_EQ(scriptStandardOutput().rfind(report, 0), 0u) << c.name << ": " << scriptStandardOutput();
        // The report stays as DOS writes it; the log adds the host path and the system's error.
        std::string place = scriptStandardOutput().substr(21, 9);  // "XXXX:XXXX"
        char end[64];
        std::snprintf(end, sizeof end, "end, exit code %d: run-time error %03d at ", c.code, c.code);
        EXPECT_EQ(scriptLog(), end + place + ": " + here + c.logged + "\n") << c.name;
    }
}

}  // namespace
