#pragma once
// What the tests of the DOS files share: a fresh directory to work in with every drive at the
// host's root (the temporary directory and the file helpers come from tests/support), the
// entries of a directory, and a child process without the superuser's rights.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/pc/dos_file.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

/// Each test works in a fresh temporary directory dir_, with every drive back at the host's root.
class DosFileFixture : public TempDirTest {
protected:
    DosFileFixture() : TempDirTest("dos") {}
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(TempDirTest::SetUp());
        resetDrives();
    }
    void TearDown() override {
        resetDrives();
        TempDirTest::TearDown();
    }
    static void resetDrives() {
        for (char d = 'A'; d <= 'Z'; ++d) dosMapDrive(d, "/");
    }

    /// The names in host directory dir, in byte order.
    static std::vector<std::string> entries(const std::string& dir) {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

/// Runs body in a child process that has given up root (permission bits mean nothing to
/// root); the child's exit code is body's result.
inline int asUnprivilegedChild(int (*body)()) {
    pid_t pid = fork();
    if (pid == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(99);
        _exit(body());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
