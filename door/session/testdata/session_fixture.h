#pragma once
// A fresh scripted PC and a fresh session in an empty temporary directory, for the tests of
// the configuration file, the drop files and door start-up.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "door/session/config.h"
#include "door/session/door_session.h"
#include "platform/scripted/scripted.h"

// Test helpers: files in the current directory, and the screen as the tests read it.
/// Writes a file with exactly these bytes, creating its directories.
inline void writeFile(const std::string& path, std::string_view bytes) {
    std::filesystem::path p(path);
    if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

/// Lines joined with CR LF, each one ended by it.
inline std::string lines(std::initializer_list<std::string_view> list) {
    std::string text;
    for (std::string_view line : list) {
        text += line;
        text += "\r\n";
    }
    return text;
}

/// A configuration file "door.cfg" for BBS type `type` with its drop file in "bbs".
inline void writeConfig(std::string_view type, std::string_view lockedBaud = "0") {
    writeFile("door.cfg", lines({type, "bbs", "line three", "line four", lockedBaud}));
}

/// Screen row `row` without its trailing blanks.
inline std::string row(int row) {
    std::string text = scriptScreenRow(row);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

/// A start-up message as it stands on screen: character 254, a blank and the text.
inline std::string shown(std::string_view text) { return "\xFE " + std::string(text); }

inline std::string view(const Text& text) { return std::string(textView(text)); }

class SessionTest : public testing::Test {
protected:
    void SetUp() override {
        home_ = std::filesystem::current_path();
        char pattern[] = "/tmp/kez_session_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        std::filesystem::current_path(dir_);
        scriptReset();
        doorSessionReset();
        bbsType = Text{};
    }
    void TearDown() override {
        std::filesystem::current_path(home_);
        std::filesystem::remove_all(dir_);
    }

    std::filesystem::path home_;
    std::filesystem::path dir_;
};
