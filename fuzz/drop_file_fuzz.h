#pragma once
// What the drop-file fuzz targets share: the input is written as the drop file in a private
// temporary directory and the reader runs as the program on the scripted PC. Whatever the
// bytes, the reader must either return (the door starts) or end with exit code 0 after one
// of its own messages; anything else stops the fuzzer.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>

#include "door/session/config.h"
#include "door/session/door_session.h"
#include "platform/scripted/scripted.h"
#include "tests/support/files.h"

namespace fuzz {

/// A private temporary directory; the drop files go into its "bbs" directory. The process's
/// current directory is left alone, as libFuzzer's own paths may be relative to it.
inline std::string workDirectory;

inline void removeWorkDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(workDirectory, ignored);
}

inline void makeWorkDirectory() {
    if (!workDirectory.empty()) return;
    std::filesystem::path directory = makeTempDirectory("fuzz");
    if (directory.empty()) std::abort();
    workDirectory = directory.string();
    std::filesystem::create_directory(workDirectory + "/bbs");
    std::atexit(removeWorkDirectory);
}

/// Writes bytes as file `name` of the drop-file directory.
inline void writeDropFile(const char* name, const uint8_t* data, size_t size) {
    makeWorkDirectory();
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (!writeFile(workDirectory + "/bbs/" + name, bytes)) std::abort();
}

/// A message of the reader: the text before the upper-cased directory and the text after it.
struct Message {
    std::string_view first;
    std::string_view second;
};

/// Runs reader on the drop-file directory and checks how it ended: exit code 0, and the
/// screen's first row blank (the reader returned) or holding one of `messages` (character
/// 254, a blank and the text, after two bells).
inline void runReader(void (*reader)(), std::initializer_list<Message> messages) {
    makeWorkDirectory();
    scriptReset();
    doorSessionReset();
    doorSession.dropFileDir = textOf(workDirectory + "/bbs\\");
    std::string shownDir(textView(doorUpperCase(doorSession.dropFileDir)));
    int code = scriptRun(reader);
    std::string row = scriptScreenRow(1);
    while (!row.empty() && row.back() == ' ') row.pop_back();
    if (code != 0) {
        std::fprintf(stderr, "reader ended with exit code %d\n", code);
        std::abort();
    }
    if (row.empty()) {
        if (scriptBells() != 0) std::abort();
        return;
    }
    for (const Message& m : messages) {
        std::string expected = "\xFE " + std::string(m.first) + shownDir + std::string(m.second);
        if (row == expected && scriptBells() == 2) return;
    }
    std::fprintf(stderr, "unexpected screen: \"%s\"\n", row.c_str());
    std::abort();
}

/// The target of a text drop file: the input is the whole file.
inline void fuzzTextDropFile(const uint8_t* data, size_t size, const char* fileName, void (*reader)(),
                             std::initializer_list<Message> messages) {
    writeDropFile(fileName, data, size);
    runReader(reader, messages);
}

}  // namespace fuzz
