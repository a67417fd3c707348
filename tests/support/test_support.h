#pragma once
// What every unit test may share: files and temporary directories, texts, and the screen of
// the scripted PC as the tests read it. Nothing here knows the door; door_fixture.h adds it.

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/pc/text.h"

/// Writes exactly these bytes as the whole file at path, creating its directories.
void writeFile(const std::string& path, std::string_view bytes);
/// The whole file at path; empty when it cannot be read.
std::string readFile(const std::string& path);
/// Lines joined with CR LF, each one ended by it.
std::string lines(std::initializer_list<std::string_view> list);
/// A new empty directory /tmp/kez-<tag>-XXXXXX; an empty path when none could be made.
std::filesystem::path makeTempDirectory(std::string_view tag);

/// The characters of a Text as a string.
std::string asString(const Text& text);
/// n blanks.
std::string blanks(int n);
/// s filled out with blanks to width columns.
std::string padded(const std::string& s, size_t width = 80);
/// Screen row `row` (1-25) of the scripted PC without its trailing blanks.
std::string trimmedRow(int row);

/// GoogleTest fixture that works in a fresh directory /tmp/kez-<tag>-XXXXXX, made the current
/// directory for the test and removed afterwards. A fixture that adds to the set-up calls
/// ASSERT_NO_FATAL_FAILURE(TempDirTest::SetUp()) first.
class TempDirTest : public testing::Test {
protected:
    explicit TempDirTest(std::string tag = "test") : tag_(std::move(tag)) {}
    void SetUp() override;
    void TearDown() override;

    std::string tag_;
    std::filesystem::path home_;
    std::filesystem::path dir_;
};
