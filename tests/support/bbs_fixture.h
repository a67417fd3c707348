#pragma once
// The application's tests: a fresh BBS directory to run a command in, the screen the door
// leaves at exit, and runs of the door after a local logon. Header-only, as it resets the
// application (kezBoardReset), which the support library does not link.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "app/menu.h"
#include "door/session/startup.h"
#include "platform/pc/program.h"
#include "platform/scripted/scripted.h"
#include "tests/support/test_support.h"

/// A bbs/sysdat1.dat of `size` bytes of `fill` with `level` at offset 111, low byte first
/// (when the file is long enough to hold it).
inline void writeSysdat(int16_t level = 0, size_t size = 256, char fill = '\0') {
    std::string bytes(size, fill);
    if (size > 112) {
        bytes[111] = static_cast<char>(level & 0xFF);
        bytes[112] = static_cast<char>((level >> 8) & 0xFF);
    }
    writeFile("bbs/sysdat1.dat", bytes);
}

/// kez.cfg as the tests use it, with `bbsDirectory` on its second line.
inline void writeKezConfig(const std::string& bbsDirectory) {
    writeFile("kez.cfg", "GAP\r\n" + bbsDirectory + "\r\n\r\n\r\n0\r\n");
}

/// The screen as the door left it, taken in the exit handler before the status rows are cleared.
inline std::string rowAtExit[26];
inline uint8_t attrAtExit[26][81];
inline void snapshotThenShutdown() {
    for (int row = 1; row <= 25; ++row) {
        rowAtExit[row] = scriptScreenRow(row);
        for (int column = 1; column <= 80; ++column) attrAtExit[row][column] = scriptScreenAttr(column, row);
    }
    doorShutdown();
}

/// A program that starts the door, registers the snapshot as its exit handler and runs `command`.
template <void (*command)()>
void afterStartup() {
    doorStartup();
    programSetExitHandler(snapshotThenShutdown);
    command();
}

/// Runs `program` on a fresh PC and door with a local logon ("Sysop" typed at the name
/// prompt), the second argument `mode` and `keys` queued after the name; every key must be
/// read. Returns the exit code. `idleStepMs`: how far the scripted clock moves on at each idle
/// wait (a run that waits for another process's lock waits longer in real time when small).
inline int runLocalLogon(void (*program)(), const std::string& keys, const char* mode = "LOCAL", int idleStepMs = 50) {
    scriptReset();
    scriptSetIdleStepMs(idleStepMs);
    kezBoardReset();
    scriptSetArgs({"kez.cfg", mode});
    scriptQueueKeys("Sysop\r");
    scriptQueueKeys(keys);
    int code = scriptRun(program);
    EXPECT_EQ(scriptPendingKeys(), 0) << "keys left unread";
    return code;
}

/// GoogleTest fixture that works in a fresh directory /tmp/kez-<tag>-XXXXXX holding kez.cfg
/// and an empty BBS directory bbs/, and removes it afterwards. A fixture that adds to the
/// set-up calls ASSERT_NO_FATAL_FAILURE(TempBbsTest::SetUp()) first.
class TempBbsTest : public TempDirTest {
protected:
    explicit TempBbsTest(const char* tag) : TempDirTest(tag) {}
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(TempDirTest::SetUp());
        std::filesystem::create_directory("bbs");
        writeKezConfig("bbs");
    }
};
