// Fuzz target for `kezboard import`: the input is a CSV or JSON file (its first byte chooses),
// imported into a list of a few boards on the scripted PC. Properties: the exit code is 0 or
// 1; the list holds whole lines, the old ones as they were and then the new ones; the printed
// "added:" lines are exactly the lines appended; a failed import appends nothing; a second
// import of the same file adds nothing; and the list exported as CSV and as JSON, imported
// into an empty directory, gives the same list back byte for byte.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/tools/list_commands.h"
#include "platform/scripted/scripted.h"
#include "tests/support/files.h"

namespace {

void check(bool ok, const char* what, const std::string& told = {}) {
    if (ok) return;
    std::fprintf(stderr, "import_fuzz: %s%s%s\n", what, told.empty() ? "" : ": ", told.c_str());
    std::abort();
}

std::string root;

std::string path(const char* name) { return root + "/" + name; }

std::string fileOf(const std::string& name) {
    std::string bytes;
    FILE* f = std::fopen(name.c_str(), "rb");
    if (!f) return bytes;
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.append(chunk, n);
    std::fclose(f);
    return bytes;
}

void putFile(const std::string& name, const std::string& bytes) {
    FILE* f = std::fopen(name.c_str(), "wb");
    check(f != nullptr, "cannot write a file");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// One list command on a fresh PC, its standard output caught in a file.
struct Run {
    int code;
    std::string out;
    std::string told;  // what it said on standard error
};

std::vector<int> openFiles() {
    std::vector<int> fds;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        fds.push_back(std::stoi(entry.path().filename().string()));
    return fds;
}

Run command(std::initializer_list<const char*> args) {
    std::vector<int> before = openFiles();
    scriptReset();
    listCommandReset();
    scriptSetArgs(args);
    std::string caught = path("stdout");
    int file = open(caught.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    check(file >= 0, "cannot catch standard output");
    std::fflush(stdout);
    int saved = dup(1);
    dup2(file, 1);
    close(file);
    int code = scriptRun(listCommandMain);
    dup2(saved, 1);
    close(saved);
    // The end of a process closes its files, and the locks on them go.
    for (int fd : openFiles())
        if (std::find(before.begin(), before.end(), fd) == before.end()) close(fd);
    return {code, fileOf(caught), scriptStandardOutput()};
}

// The list's lines, each with its CR LF; false when a line is not whole.
bool wholeLines(const std::string& list, std::vector<std::string>& lines) {
    lines.clear();
    size_t at = 0;
    while (at < list.size()) {
        size_t end = list.find("\r\n", at);
        if (end == std::string::npos) return false;
        lines.push_back(list.substr(at, end - at));
        at = end + 2;
    }
    return true;
}

// The "added: " lines of an import's output.
std::vector<std::string> addedLines(const std::string& out) {
    std::vector<std::string> added;
    size_t at = 0;
    while (at < out.size()) {
        size_t end = out.find('\n', at);
        if (end == std::string::npos) end = out.size();
        std::string line = out.substr(at, end - at);
        if (line.starts_with("added: ")) added.push_back(line.substr(7));
        at = end + 1;
    }
    return added;
}

const char* const startingList =
    "Alpha BBS                       (555) 123-4567  Wildcat!       14400       Y\r\n"
    "Beta Board                      (555) 222-3333  PCBoard        2400        N\r\n";

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("LC_ALL", "C", 1);  // the PC's characters as they are on standard output
    std::setlocale(LC_ALL, "C");
    root = makeTempDirectory("import_fuzz").string();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const char* format = data[0] & 1 ? "--format=json" : "--format=csv";
    std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
    std::string file = path("input");
    putFile(file, input);
    std::string door = path("door");
    std::string copyDir = path("copy");
    std::filesystem::remove_all(door);
    std::filesystem::remove_all(copyDir);
    std::filesystem::create_directory(door);
    std::filesystem::create_directory(copyDir);
    putFile(door + "/kezboard.lst", startingList);
    std::string dirOption = "--dir=" + door;

    Run first = command({"import", format, file.c_str(), dirOption.c_str()});
    check(first.code == 0 || first.code == 1, "an import ends with 0 or 1");
    std::string after = fileOf(door + "/kezboard.lst");
    std::vector<std::string> lines;
    check(wholeLines(after, lines), "the list holds whole lines");
    check(after.starts_with(startingList), "the old lines stay as they were");
    std::vector<std::string> appended(lines.begin() + 2, lines.end());
    check(addedLines(first.out) == appended, "the added: lines are the lines appended");
    if (first.code != 0) check(appended.empty(), "a failed import appends nothing");
    for (const std::string& line : appended) check(line.size() == 76, "an appended line is a board's 76 characters");

    Run second = command({"import", format, file.c_str(), dirOption.c_str()});
    check(second.code == first.code, "a second import ends as the first", first.told + " / " + second.told);
    check(fileOf(door + "/kezboard.lst") == after, "a second import adds nothing");

    for (const char* exchange : {"--format=csv", "--format=json"}) {
        std::string exported = path("exported");
        Run out = command({"export", exchange, dirOption.c_str(), "-o", exported.c_str()});
        check(out.code == 0, "an export ends with 0", out.told);
        std::filesystem::remove(copyDir + "/kezboard.lst");
        std::string copyOption = "--dir=" + copyDir;
        Run in = command({"import", exchange, exported.c_str(), copyOption.c_str()});
        check(in.code == 0, "an export imports", in.told);
        check(fileOf(copyDir + "/kezboard.lst") == after, "export then import gives the list back byte for byte");
    }
    return 0;
}
