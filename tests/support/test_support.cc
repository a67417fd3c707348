// Texts, the screen and the temporary directory fixture, for every unit test.
#include "tests/support/test_support.h"

#include <system_error>

#include "platform/scripted/scripted.h"

std::string asString(const Text& text) { return std::string(textView(text)); }

std::string blanks(int n) { return std::string(static_cast<size_t>(n), ' '); }

std::string padded(const std::string& s, size_t width) { return s + std::string(width - s.size(), ' '); }

std::string trimmedRow(int row) {
    std::string text = scriptScreenRow(row);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

void TempDirTest::SetUp() {
    home_ = std::filesystem::current_path();
    dir_ = makeTempDirectory(tag_);
    ASSERT_FALSE(dir_.empty()) << "no temporary directory";
    std::filesystem::current_path(dir_);
}

void TempDirTest::TearDown() {
    std::filesystem::current_path(home_);
    std::error_code ignored;  // what a test left behind is no fault of the code it tests
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
}
