// Files and temporary directories for tests, benchmarks and fuzz targets.
#include "tests/support/files.h"

#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <system_error>

// Files are written and read whole in binary mode, so the CR LF from lines() stays unchanged, and
// failures come back as false or an empty result, except that creating parent directories may
// throw.
bool writeFile(const std::string& path, std::string_view bytes) {
    std::filesystem::path p(path);
    if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so a write that fails only then still shows in fail().
    out.close();
    return !out.fail();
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
    // mkdtemp overwrites the six X's in place, so pattern holds the real name afterwards.
    if (mkdtemp(pattern.data()) == nullptr) return {};
    std::error_code error;
    std::filesystem::path real = std::filesystem::canonical(pattern, error);
    return error ? std::filesystem::path(pattern) : real;
}
