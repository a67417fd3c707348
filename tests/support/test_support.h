#pragma once
// What every unit test may share: files and temporary directories (files.h), texts, the
// screen of the scripted PC as the tests read it, and a fixture that works in a fresh
// directory. Nothing here knows the door; door_fixture.h adds it.

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <string>

#include "platform/pc/text.h"
#include "tests/support/files.h"

/// The characters of a Text as a string.
std::string asString(const Text& text);
/// n blanks.
std::string blanks(int n);
/// s filled out with blanks to width columns.
std::string padded(const std::string& s, size_t width = 80);
/// Screen row `row` (1-25) of the scripted PC without its trailing blanks.
std::string trimmedRow(int row);

/// GoogleTest fixture that works in a fresh directory /tmp/kez-<tag>-XXXXXX (makeTempDirectory),
/// made the current directory for the test; afterwards the test's current directory comes back
/// and the directory is removed with what is in it. A fixture that adds to the set-up calls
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
