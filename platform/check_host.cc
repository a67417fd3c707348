// The host's half of `kezboard check`: the command line read as the door reads it, the host
// endpoints it names looked at without opening them, then the check's program.
#include "platform/check_host.h"

#include <libgen.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/host/attach_protocol.h"
#include "platform/host/host_posix.h"
#include "platform/host/wire.h"
#include "platform/pc/backend.h"
#include "platform/pc/code_page.h"
#include "platform/pc/dos_file.h"
#include "platform/pc/machine.h"
#include "platform/startup.h"

namespace {

const char usageText[] =
    "Usage: kezboard check [host options] CONFIG [LOCAL]\n"
    "\n"
    "Runs the door's start-up as the BBS would, without a caller, and changes no file:\n"
    "one line for each thing it looks at (the configuration file, the drop file and\n"
    "what the door read from it, the sysop level, the wiring, the board list, the\n"
    "display directory, the log file and the attach console's directory), \"ok\" or\n"
    "what is wrong. Give the host options the BBS gives the door. Exit code 0 when\n"
    "the door would start the session, 1 when something is wrong, 2 for a host option\n"
    "the door would refuse.\n";

bool hostProblem = false;
// A wire the door would refuse (exit code 2) is told as its item, and the check goes on.
bool hostRefused = false;
HostBackend checkBackend;
void (*hostTerminate)(int code) = nullptr;

void item(const std::string& name, const std::string& verdict, bool problem) {
    std::printf("%s: %s\n", name.c_str(), verdict.c_str());
    std::fflush(stdout);
    if (problem) {
        hostProblem = true;
        programAddHostProblem();
    }
}

// A log line of the program: the PC's characters as UTF-8, the host's text as it is. The
// run's own end line says nothing the check's lines have not, unless a run-time error ended
// it (its number is not in them).
void checkLog(std::string_view dosText, std::string_view hostText, bool) {
    if (dosText.starts_with("end, exit code ") && dosText.find("run-time error") == std::string_view::npos) return;
    std::string line;
    for (char c : dosText) {
        char encoded[4];
        size_t n = utf8Encode(cp437Glyph(static_cast<uint8_t>(c)), encoded);
        if (static_cast<uint8_t>(c) < 32) n = utf8Encode(U'?', encoded);
        line.append(encoded, n);
    }
    line.append(hostText);
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// The BBS's descriptor is not the check's to take: only the command line's wire winning over
// it is told.
HandleAttach checkAttachHandle(int port, int, bool, char* reason, size_t capacity) {
    char wire[256];
    if (wireDescribe(port, wire, sizeof wire)) return HandleAttach::alreadyWired;
    std::snprintf(reason, capacity, "the check takes no descriptor");
    return HandleAttach::failed;
}

void checkTerminate(int code) { hostTerminate(hostRefused ? 2 : code != 0 || hostProblem ? 1 : 0); }

// The log file: appended to when it exists, made in its directory when not.
void checkLogFile(const std::string& path) {
    std::string name = "log " + path;
    struct stat info {};
    if (stat(path.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode))
            item(name, "is a directory, not a file", true);
        else if (access(path.c_str(), W_OK) != 0)
            item(name, std::string("cannot be written: ") + std::strerror(errno), true);
        else
            item(name, "ok (lines are appended)", false);
        return;
    }
    if (errno != ENOENT) {
        item(name, std::strerror(errno), true);
        return;
    }
    std::vector<char> copy(path.begin(), path.end());
    copy.push_back('\0');
    const char* directory = dirname(copy.data());
    if (access(directory, W_OK | X_OK) != 0)
        item(name, std::string("is missing and cannot be made in ") + directory + ": " + std::strerror(errno), true);
    else
        item(name, "ok (made at the first start)", false);
}

// The attach console's directory, as the door checks it at start, except that a missing
// default directory is not made here: the door makes it.
void checkAttachDirectory(const HostOptions& options) {
    char directory[1024];
    bool isDefault = false;
    if (!options.attachPath.empty()) {
        std::vector<char> copy(options.attachPath.begin(), options.attachPath.end());
        copy.push_back('\0');
        std::snprintf(directory, sizeof directory, "%s", dirname(copy.data()));
    } else if (!options.consoleDir.empty()) {
        std::snprintf(directory, sizeof directory, "%s", options.consoleDir.c_str());
    } else {
        attachDefaultDirectory(directory, sizeof directory);
        isDefault = true;
    }
    std::string name = std::string("attach console directory ") + directory;
    char error[1200] = "";
    if (!options.attachPath.empty() && std::string_view(directory).find("%N") == std::string_view::npos) {
        // A socket's own path: its directory and every one above it, as the door checks them.
        char real[PATH_MAX], socketName[128];
        int fd = attachOpenSocketDirectory(options.attachPath.c_str(), real, socketName, sizeof socketName, error,
                                           sizeof error);
        if (fd >= 0) close(fd);
        item(name, fd >= 0 ? "ok" : error, fd < 0);
        return;
    }
    struct stat info {};
    if (isDefault && lstat(directory, &info) != 0 && errno == ENOENT) {
        item(name, "ok (missing: the door makes it, mode 0700)", false);
        return;
    }
    if (attachCheckDirectory(directory, false, error, sizeof error))
        item(name, "ok", false);
    else
        item(name, error, true);
}

}  // namespace

bool checkRequested(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::string_view argument = argv[i];
        if (argument == "--") return false;
        if (argument.starts_with("--")) continue;
        return argument == "check";
    }
    return false;
}

void checkMain(int argc, char** argv, void (*body)()) {
    platformTakeSignals(false);  // a check stops on a signal wherever it is, as the door does
    // The command line without the word "check": what the door would be given.
    std::vector<char*> words;
    bool dropped = false;
    for (int i = 0; i < argc; ++i) {
        if (!dropped && i > 0 && std::string_view(argv[i]) == "check") {
            dropped = true;
            continue;
        }
        words.push_back(argv[i]);
    }
    HostOptions options;
    std::string error;
    if (!hostParseOptions(static_cast<int>(words.size()), words.data(), options, error)) {
        std::fprintf(stderr, "kezboard check: %s (see --help)\n", error.c_str());
        std::exit(2);
    }
    if (options.help || options.version) {
        std::fputs(options.help ? usageText : hostVersionText, stdout);
        std::exit(0);
    }

    if (!options.log.empty()) checkLogFile(options.log);
    for (int port = 0; port < 4; ++port) {
        if (!options.comGiven[port]) continue;
        std::string name = "--com" + std::to_string(port + 1) + "=" + options.com[port];
        char reason[256] = "";
        if (wireConfigure(port + 1, options.com[port], reason, sizeof reason))
            item(name, "ok (not opened by the check)", false);
        else {
            item(name, reason, true);
            hostRefused = true;
        }
    }
    if (options.console == ConsoleChoice::attach) checkAttachDirectory(options);

    if (options.sysopLevelGiven) programSetSysopLevel(options.sysopLevel);
    for (const HostOptions::Drive& drive : options.drives) dosMapDrive(drive.letter, drive.directory);
    consoleReset(options.mono);
    hardwareReset();
    programSetArguments(static_cast<int>(options.arguments.size()), options.arguments.data());

    // Headless and silent: the check writes its own lines; the door's start-up messages are
    // told by them.
    posixHostInstall(nullptr, -1, true);
    consoleSetEcho(ConsoleEcho::none);
    checkBackend = *host;
    checkBackend.log = checkLog;
    checkBackend.attachHandle = checkAttachHandle;
    hostTerminate = checkBackend.terminate;
    checkBackend.terminate = checkTerminate;
    host = &checkBackend;
    programRun(body);
}
