#pragma once
// What the tests of the DOS files share: a fresh directory to work in, files written and read
// as bytes, and a child process without the superuser's rights.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/pc/dos_file.h"

namespace fs = std::filesystem;

/// Each test works in a fresh temporary directory, with every drive back at the host's root.
class DosFileFixture : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(getcwd(oldDir_, sizeof oldDir_), nullptr);
        char pattern[] = "/tmp/dos_file_test_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = fs::canonical(pattern).string();
        ASSERT_EQ(chdir(dir_.c_str()), 0);
        resetDrives();
    }
    void TearDown() override {
        resetDrives();
        ASSERT_EQ(chdir(oldDir_), 0);
        std::error_code ignored;
        fs::permissions(dir_, fs::perms::all, ignored);
        fs::remove_all(dir_, ignored);
    }
    static void resetDrives() {
        for (char d = 'A'; d <= 'Z'; ++d) dosMapDrive(d, "/");
    }

    static void writeFile(const std::string& name, const std::string& bytes) {
        std::ofstream out(name, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    static std::string readFile(const std::string& name) {
        std::ifstream in(name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static std::vector<std::string> entries(const std::string& dir) {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string dir_;
    char oldDir_[PATH_MAX];
};

/// The characters of t as a string.
inline std::string view(const Text& t) { return std::string(textView(t)); }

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
