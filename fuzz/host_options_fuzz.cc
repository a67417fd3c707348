// Fuzz target for the host option parser: the input is a command line, its words separated by
// NUL bytes. Whatever the words, the parser must not crash, must give the same answer twice,
// must give a reason whenever it refuses, and when it accepts: the program's arguments are
// argv[0] and then words of the command line in their order, among them every word after the
// first lone "--" and every word before it that does not start with '-', and never a word
// starting with "--" before it; every drive is a letter A to Z with a directory; a serial
// port's wire is set only when given; the sysop level only when --sysop-level= was given.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host_options.h"
#include "platform/startup.h"

namespace {

void check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "host_options_fuzz: %s\n", what);
    std::abort();
}

bool sameResult(const HostOptions& a, const HostOptions& b) {
    if (a.console != b.console || a.attachPath != b.attachPath || a.consoleDir != b.consoleDir || a.mono != b.mono ||
        a.help != b.help || a.version != b.version || a.log != b.log || a.sysopLevelGiven != b.sysopLevelGiven ||
        a.sysopLevel != b.sysopLevel || a.dropFile != b.dropFile || a.drives.size() != b.drives.size() ||
        a.arguments.size() != b.arguments.size() || a.replaced.size() != b.replaced.size())
        return false;
    for (size_t i = 0; i < a.replaced.size(); ++i)
        if (a.replaced[i].option != b.replaced[i].option || a.replaced[i].before != b.replaced[i].before) return false;
    for (size_t i = 0; i < a.drives.size(); ++i)
        if (a.drives[i].letter != b.drives[i].letter || a.drives[i].directory != b.drives[i].directory) return false;
    for (size_t i = 0; i < a.arguments.size(); ++i)
        if (std::string_view(a.arguments[i]) != b.arguments[i]) return false;
    for (int port = 0; port < 4; ++port)
        if (a.com[port] != b.com[port] || a.comGiven[port] != b.comGiven[port]) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> words = {"kezboard"};
    std::string word;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            words.push_back(word);
            word.clear();
        } else {
            word += static_cast<char>(data[i]);
        }
    }
    if (size) words.push_back(word);
    std::vector<const char*> argv;
    for (const std::string& w : words) argv.push_back(w.c_str());
    argv.push_back(nullptr);
    int argc = static_cast<int>(words.size());

    HostOptions options, again;
    std::string error, errorAgain;
    bool accepted = hostParseOptions(argc, argv.data(), options, error);
    check(hostParseOptions(argc, argv.data(), again, errorAgain) == accepted, "the same answer twice");
    if (!accepted) {
        check(!error.empty() && error == errorAgain, "a refusal says why, the same each time");
        return 0;
    }
    check(sameResult(options, again), "the same options twice");

    // The program's arguments: words of the command line, in order, as the rules keep them.
    check(!options.arguments.empty() && std::string_view(options.arguments[0]) == "kezboard", "argv[0] first");
    size_t at = 1;
    bool ended = false;
    bool levelGiven = false;
    for (size_t i = 1; i < words.size(); ++i) {
        const std::string& w = words[i];
        bool taken = at < options.arguments.size() && options.arguments[at] == argv[i];
        if (taken) ++at;
        if (!ended && w == "--") {
            check(!taken, "the first lone -- is not an argument");
            ended = true;
            continue;
        }
        if (!ended && w.starts_with("--")) check(!taken, "an option is not an argument");
        if (!ended && w.starts_with("--sysop-level=")) levelGiven = true;
        if (ended || !w.starts_with("-")) check(taken, "a word that is no option is an argument");
    }
    check(at == options.arguments.size(), "nothing but the command line's words, in order");

    for (const HostOptions::Drive& drive : options.drives)
        check(drive.letter >= 'A' && drive.letter <= 'Z' && !drive.directory.empty(), "a drive and its directory");
    for (int port = 0; port < 4; ++port) check(options.comGiven[port] || options.com[port].empty(), "a wire given");
    check(!options.sysopLevelGiven || levelGiven, "a sysop level given");
    check(options.console != ConsoleChoice::attach || options.attachPath.find('\0') == std::string::npos,
          "a socket path is a text");
    return 0;
}
