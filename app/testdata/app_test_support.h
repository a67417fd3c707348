#pragma once
// Shared set-up for the app tests: whole files, the screen the door leaves at exit, and a
// fresh BBS directory to run a command in.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "door/session/door_session.h"
#include "door/session/startup.h"
#include "platform/pc/program.h"
#include "platform/scripted/scripted.h"

/// Writes `bytes` as the whole of the file at `path`.
inline void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

/// The whole of the file at `path`; empty when it cannot be read.
inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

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

/// `n` blanks, and `s` filled out with blanks to `width` columns.
inline std::string blanks(int n) { return std::string(static_cast<size_t>(n), ' '); }
inline std::string padded(const std::string& s, size_t width = 80) { return s + std::string(width - s.size(), ' '); }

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

/// Runs `program` with a local logon ("Sysop" typed at the name prompt), the second argument
/// `mode` and `keys` queued after the name; every key must be read. Returns the exit code.
inline int runLocalLogon(void (*program)(), const std::string& keys, const char* mode = "LOCAL") {
    scriptReset();
    doorSessionReset();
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
class TempBbsTest : public testing::Test {
protected:
    explicit TempBbsTest(const char* tag) : tag_(tag) {}
    void SetUp() override {
        home_ = std::filesystem::current_path();
        std::string pattern = "/tmp/kez-" + tag_ + "-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        std::filesystem::current_path(dir_);
        std::filesystem::create_directory("bbs");
        writeConfig("bbs");
    }
    void TearDown() override {
        std::filesystem::current_path(home_);
        if (!dir_.empty()) std::filesystem::remove_all(dir_);
    }
    /// kez.cfg as the tests use it, with `bbsDirectory` on its second line.
    static void writeConfig(const std::string& bbsDirectory) {
        writeFile("kez.cfg", "GAP\r\n" + bbsDirectory + "\r\n\r\n\r\n0\r\n");
    }
    std::string tag_;
    std::filesystem::path home_, dir_;
};
