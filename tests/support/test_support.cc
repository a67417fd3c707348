// Files, temporary directories, texts and the screen, for every unit test.
#include "tests/support/test_support.h"

#include <unistd.h>

#include <fstream>
#include <sstream>

#include "platform/scripted/scripted.h"

void writeFile(const std::string& path, std::string_view bytes) {
    std::filesystem::path p(path);
    if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::string lines(std::initializer_list<std::string_view> list) {
    std::string text;
    for (std::string_view line : list) {
        text += line;
        text += "\r\n";
    }
    return text;
}

std::filesystem::path makeTempDirectory(std::string_view tag) {
    std::string pattern = "/tmp/kez-" + std::string(tag) + "-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) return {};
    return pattern;
}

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
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
}
