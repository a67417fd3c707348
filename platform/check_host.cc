// The host's half of `kezboard check`: the command line read as the door reads it, the host
// endpoints it names looked at without opening them, then the check's program.
#include "platform/check_host.h"

#include <grp.h>
#include <libgen.h>
#include <limits.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/host/attach/attach_protocol.h"
#include "platform/host/host_posix.h"
#include "platform/host/wire/wire.h"
#include "platform/host_options.h"
#include "platform/pc/backend.h"
#include "platform/pc/code_page.h"
#include "platform/pc/dos_file.h"
#include "platform/pc/machine.h"
#include "platform/pc/program.h"
#include "platform/startup.h"

namespace {

const char usageText[] =
    "Usage: kezboard check [--as=USER] [--no-drop-file] [host options] CONFIG [LOCAL]\n"
    "\n"
    "Runs the door's start-up as the BBS would, without a caller, and changes no file:\n"
    "one line for each thing it looks at (the user it checks as, the configuration\n"
    "file, the drop file and what the door read from it, the sysop level, the\n"
    "wiring, the board list, the display directory, the log file and the attach\n"
    "console's directory), \"ok\" or what is wrong. Give the host options the BBS\n"
    "gives the door. --as=USER checks as the user the BBS runs the door as (from\n"
    "root); --no-drop-file checks a node that has no drop file yet. A BBS's\n"
    "placeholder in a wire ({srvPort}, %H) is given at start and not checked. Exit\n"
    "code 0 when the door would start the session, 1 when something is wrong, 2 for\n"
    "a host option the door would refuse.\n";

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

// A BBS's placeholder in an option copied from its door settings: ENiGMA½'s {srvPort},
// Synchronet's %H. The first one found, empty for none; `filled` gets the text with each
// made "1", so the rest of it can be checked as the door would read it. "%%" is one "%".
std::string placeholder(std::string_view text, std::string& filled) {
    std::string first;
    filled.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        size_t end = std::string_view::npos;
        if (text[i] == '{') end = text.find('}', i);
        if (text[i] == '%' && i + 1 < text.size() && text[i + 1] != '%') end = i + 1;
        if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == '%') {
            filled += "%%";
            ++i;
            continue;
        }
        if (end == std::string_view::npos) {
            filled += text[i];
            continue;
        }
        if (first.empty()) first = std::string(text.substr(i, end - i + 1));
        filled += '1';
        i = end;
    }
    return first;
}

// The directory of the attach socket's path (or of the console directory's node%N.sock).
std::string attachDirectoryOf(const HostOptions& options, bool& isDefault) {
    isDefault = false;
    if (!options.attachPath.empty()) {
        std::vector<char> copy(options.attachPath.begin(), options.attachPath.end());
        copy.push_back('\0');
        return dirname(copy.data());
    }
    if (!options.consoleDir.empty()) return options.consoleDir;
    char directory[1024];
    attachDefaultDirectory(directory, sizeof directory);
    isDefault = true;
    return directory;
}

// The socket's own path: its directory and every one above it, as the door checks them.
void checkSocketPath(const std::string& name, const std::string& path) {
    char real[PATH_MAX], socketName[128], error[1200] = "";
    int fd = attachOpenSocketDirectory(path.c_str(), real, socketName, sizeof socketName, error, sizeof error);
    if (fd >= 0) close(fd);
    item(name, fd >= 0 ? "ok" : error, fd < 0);
}

// A socket path whose directory has %N in it waits for the node the drop file gives: the
// check tells it once the program has read the drop file.
std::string attachPathForNode;

void checkAttachForNode() {
    std::string path = attachPathForNode;
    std::string directory = path.substr(0, path.rfind('/'));
    int node = programNode();
    if (node < 0) {
        item("attach console directory " + directory,
             "not checked: %N is the node, and the check read none (no drop file, or one without the node): the "
             "door puts its process id there and checks the directory as it makes the socket",
             false);
        return;
    }
    // %N as the door reads it: the node's number; %% is one %.
    std::string expanded;
    for (size_t i = 0; i < path.size(); ++i) {
        if (path[i] == '%' && i + 1 < path.size() && (path[i + 1] == 'N' || path[i + 1] == '%')) {
            expanded += path[i + 1] == 'N' ? std::to_string(node) : "%";
            ++i;
        } else {
            expanded += path[i];
        }
    }
    checkSocketPath("attach console directory " + expanded.substr(0, expanded.rfind('/')) + " (%N is node " +
                        std::to_string(node) + ")",
                    expanded);
}

// The attach console's directory, as the door checks it at start, except that a missing
// default directory is not made here: the door makes it.
void checkAttachDirectory(const HostOptions& options) {
    bool isDefault = false;
    std::string directory = attachDirectoryOf(options, isDefault);
    std::string name = "attach console directory " + directory;
    if (!options.attachPath.empty()) {
        if (directory.find("%N") != std::string::npos) {
            attachPathForNode = options.attachPath;
            programSetHostLateItems(checkAttachForNode);
            return;
        }
        checkSocketPath(name, options.attachPath);
        return;
    }
    char error[1200] = "";
    struct stat info {};
    if (isDefault && lstat(directory.c_str(), &info) != 0 && errno == ENOENT) {
        item(name, "ok (missing: the door makes it, mode 0700)", false);
        return;
    }
    if (attachCheckDirectory(directory.c_str(), false, error, sizeof error))
        item(name, "ok", false);
    else
        item(name, error, true);
}

// The user the check runs as: the door's files are looked at as this user may use them.
void checkUser(const std::string& as) {
    uid_t uid = geteuid();
    struct passwd* pw = getpwuid(uid);
    std::string name = pw ? pw->pw_name : "uid " + std::to_string(uid);
    std::string ids = "(uid " + std::to_string(uid) + ", gid " + std::to_string(getegid()) + ")";
    if (uid == 0 && as.empty())
        item("user",
             "ok: " + name + " " + ids +
                 "; root may open any file where the BBS's user may not: check as the user the BBS runs the "
                 "door as with --as=USER (or runuser -u USER -- kezboard check ...)",
             false);
    else
        item("user",
             "ok: " + name + " " + ids + (as.empty() ? "" : ", --as=" + as) +
                 ": the door's files are checked as this user may use them",
             false);
}

// --as=USER: the check takes that user's ids, as the BBS's door has them. Root runs the check
// in a child that takes them (and waits for it); any other user can check only as himself.
void becomeUser(const std::string& as) {
    struct passwd* pw = getpwnam(as.c_str());
    if (pw == nullptr && !as.empty() && as.find_first_not_of("0123456789") == std::string::npos)
        pw = getpwuid(static_cast<uid_t>(std::strtoul(as.c_str(), nullptr, 10)));
    if (pw == nullptr) {
        std::fprintf(stderr, "kezboard check: --as=%s: no such user\n", as.c_str());
        std::exit(2);
    }
    if (pw->pw_uid == geteuid()) return;
    if (geteuid() != 0) {
        std::fprintf(stderr,
                     "kezboard check: --as=%s: only root can check as another user; run it as root, or as %s "
                     "itself (runuser -u %s -- kezboard check ... from root)\n",
                     as.c_str(), pw->pw_name, pw->pw_name);
        std::exit(2);
    }
    uid_t uid = pw->pw_uid;
    gid_t gid = pw->pw_gid;
    std::string userName = pw->pw_name;
    std::fflush(stdout);
    pid_t child = fork();
    if (child < 0) {
        std::fprintf(stderr, "kezboard check: --as=%s: %s\n", as.c_str(), std::strerror(errno));
        std::exit(2);
    }
    if (child > 0) {
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {}
        std::exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    }
    if (initgroups(userName.c_str(), gid) != 0 || setgid(gid) != 0 || setuid(uid) != 0) {
        std::fprintf(stderr, "kezboard check: --as=%s: cannot take the user's ids: %s\n", as.c_str(),
                     std::strerror(errno));
        _exit(2);
    }
}

// The check's own options, taken out of the command line before the door's are read.
struct CheckOptions {
    std::string as;  // --as=USER
    bool withoutDropFile = false;
};

void takeCheckOptions(std::vector<char*>& words, CheckOptions& check) {
    std::vector<char*> kept;
    bool ended = false;
    for (char* word : words) {
        std::string_view argument = word;
        if (argument == "--") ended = true;
        if (!ended && (argument == "--as" || argument.starts_with("--as="))) {
            check.as = std::string(argument.substr(argument.find('=') == std::string_view::npos ? argument.size() : 5));
            if (check.as.empty()) {
                std::fprintf(stderr, "kezboard check: --as takes the user the BBS runs the door as (--as=bbs)\n");
                std::exit(2);
            }
            continue;
        }
        if (!ended && argument.starts_with("--no-drop-file")) {
            if (argument != "--no-drop-file") {
                std::fprintf(stderr, "kezboard check: --no-drop-file takes no value\n");
                std::exit(2);
            }
            check.withoutDropFile = true;
            continue;
        }
        kept.push_back(word);
    }
    words = kept;
}

}  // namespace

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
    CheckOptions check;
    takeCheckOptions(words, check);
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
    if (!check.as.empty()) becomeUser(check.as);

    checkUser(check.as);
    for (const HostOptions::Replaced& r : options.replaced)
        item(r.option, "ok: it replaces " + r.before + ", given before it (of an option given twice, the last counts)",
             false);
    std::string filled;
    for (const HostOptions::Drive& drive : options.drives) {
        std::string found = placeholder(drive.directory, filled);
        if (!found.empty())
            item(std::string("--drive=") + drive.letter + ":" + drive.directory,
                 found + " is given by the BBS at start: to check a node, give the directory it stands for", true);
    }
    if (!options.log.empty()) checkLogFile(options.log);
    for (int port = 0; port < 4; ++port) {
        if (!options.comGiven[port]) continue;
        std::string name = "--com" + std::to_string(port + 1) + "=" + options.com[port];
        std::string found = placeholder(options.com[port], filled);
        char reason[640] = "";
        if (!wireConfigure(port + 1, found.empty() ? options.com[port] : filled, reason, sizeof reason)) {
            item(name, reason, true);
            hostRefused = true;
        } else if (!found.empty()) {
            item(name, "ok: " + found + " given by the BBS at start: not checked; the rest is as the door reads it",
                 false);
        } else {
            item(name, "ok (not opened by the check)", false);
        }
    }
    if (options.console == ConsoleChoice::attach) checkAttachDirectory(options);

    programSetCheckWithoutDropFile(check.withoutDropFile);
    if (options.sysopLevelGiven) programSetSysopLevel(options.sysopLevel);
    if (!options.dropFile.empty()) programSetDropFileName(options.dropFile);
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
