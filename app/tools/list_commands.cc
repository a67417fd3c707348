// The sysop's commands for the board list: the command line, how a command ends, the list
// and its lock. Each command reads the list as a stream of large blocks, so a list of any
// length costs the same few buffers; the one table that grows with it is the phones, for the
// commands that look for repeats (phone_table.h).
#include "app/tools/list_commands.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "app/board_list.h"
#include "app/bulletins.h"
#include "app/sysop.h"
#include "app/tools/command.h"
#include "door/io/file_lock.h"
#include "platform/pc/dos_failure.h"
#include "platform/pc/dos_file.h"
#include "platform/pc/program.h"

const char* const listCommandOptions[] = {"--dir", "--duplicates", "--dry-run", "--ansi", "--format", nullptr};

namespace {

constexpr std::string_view commandNames[] = {"boards", "remove", "make", "export", "import"};

// The command line as read.
constinit Text command{};
constinit Text directory{};
constinit bool directoryGiven = false;
constinit bool duplicates = false;
constinit bool dryRun = false;
constinit bool ansi = false;
constinit Text format{};
constinit bool formatGiven = false;
constinit Text outputFile{};
constinit bool outputGiven = false;
constexpr int maxWords = 64;
constinit Text words[maxWords]{};  // the arguments that are not options
constinit int wordCount = 0;
constinit Text listPath{};

// What a lock wait does between its tries without a caller: nothing; the tries idle in the
// host until the clock moves, and Ctrl-C and the signals act at each.
void waitWithoutCaller() {}

Text joined(std::string_view a, std::string_view b, std::string_view c = {}) {
    Text t = textOf(a);
    textAppend(t, b);
    textAppend(t, c);
    return t;
}

bool allowed(std::string_view option) {
    std::string_view name = textView(command);
    if (option == "--dir") return name != "make";
    if (option == "--duplicates") return name == "boards" || name == "remove";
    if (option == "--dry-run") return name == "remove" || name == "import";
    if (option == "--ansi") return name == "make";
    if (option == "--format") return name == "export" || name == "import";
    if (option == "-o") return name == "export";
    return false;
}

void readCommandLine() {
    command = paramStr(1);
    // A path is never cut short to fit: it would name another file.
    for (int i = 2; i <= paramCount(); ++i)
        if (!paramFits(i)) commandUsage("takes no argument longer than 255 characters");
    bool optionsEnded = false;
    for (int i = 2; i <= paramCount(); ++i) {
        Text argument = paramStr(i);
        std::string_view a = textView(argument);
        if (!optionsEnded && a == "--") {
            optionsEnded = true;
            continue;
        }
        if (!optionsEnded && (a.starts_with("--") || a == "-o")) {
            std::string_view name = a.substr(0, a.find('='));
            std::string_view value = name.size() < a.size() ? a.substr(name.size() + 1) : std::string_view{};
            bool hasValue = name.size() < a.size();
            if (!allowed(name)) commandUsage(textView(joined("takes no option ", name)));
            bool takesValue = name == "--dir" || name == "--format" || name == "-o";
            if (name == "-o" && !hasValue) {
                if (i == paramCount() || paramStr(i + 1).length == 0) commandUsage("-o takes a file name");
                outputFile = paramStr(++i);
                outputGiven = true;
                continue;
            }
            if (takesValue != hasValue || (takesValue && value.empty()))
                commandUsage(textView(joined(name, takesValue ? " takes a value" : " takes no value")));
            if (name == "--dir") directory = textOf(value), directoryGiven = true;
            if (name == "--format") format = textOf(value), formatGiven = true;
            if (name == "--duplicates") duplicates = true;
            if (name == "--dry-run") dryRun = true;
            if (name == "--ansi") ansi = true;
            continue;
        }
        if (wordCount == maxWords) commandUsage("takes at most 64 arguments at once");
        words[wordCount++] = argument;
    }
    listPath = directoryGiven ? bbsPath(directory, "kezboard.lst") : textOf(boardListFile);
}

[[noreturn]] void makeCommand() {
    if (wordCount != 2) commandUsage("takes a bulletin number and the configuration file (make 1 --ansi bbs.cfg)");
    int32_t number = 0;
    if (!textToNumber(textView(words[0]), number) || number < -32768 || number > 32767)
        commandUsage(textView(joined("'", textView(words[0]), "' is not a bulletin number")));
    useConfigurationFile(words[1]);
    // Bulletins this user may not give to their owner are refused before anything is made.
    for (bool colour : {false, true}) {
        if (colour && !ansi) continue;
        int handle = -1;
        int16_t result = dosCreateReplacement(bulletinPath(static_cast<int16_t>(number), colour), handle);
        if (handle >= 0) dosClose(handle);
        commandRefuseUnlessOwnable(result);
    }
    commandDone(makeNumberedBulletins(static_cast<int16_t>(number), ansi));
}

// --- The one line a failure prints -----------------------------------------------------

// The absolute host path of a DOS path.
void hostPathOf(const Text& path, char* out, size_t capacity) {
    HostFileDiagnosis diagnosis;
    dosDiagnoseFile(path, false, diagnosis);
    std::snprintf(out, capacity, "%s", diagnosis.hostPath);
}

bool endsWith(std::string_view s, std::string_view tail) { return s.size() >= tail.size() && s.ends_with(tail); }

// "remove: HOST PATH: reason (what to do)": the path made absolute, a temporary named by
// the file it stands for, and the one thing to do when there is one.
void describeFailure(int16_t code, const char* failure, char* text, size_t capacity) {
    std::string_view told = failure;
    size_t split = told.rfind(": ");
    std::string_view reason = split == std::string_view::npos ? told : told.substr(split + 2);
    char path[PATH_MAX] = "";
    if (split != std::string_view::npos) std::snprintf(path, sizeof path, "%.*s", static_cast<int>(split), failure);
    if (path[0] != '\0' && path[0] != '/') hostPathOf(textOf(path), path, sizeof path);
    std::string_view name = path;
    bool isTemporary = name.size() >= 12 && name.substr(name.size() - 12, 2) == "KB" && endsWith(name, ".TMP");
    if (isTemporary && outputGiven) hostPathOf(outputFile, path, sizeof path);
    char listHost[PATH_MAX];
    hostPathOf(listPath, listHost, sizeof listHost);
    const char* hint = "";
    bool missing = code == dosErrFileNotFound || code == dosErrPathNotFound;
    if (missing && std::strcmp(path, listHost) == 0) {
        HostFileDiagnosis diagnosis;
        dosDiagnoseFile(listPath, false, diagnosis);
        if (directoryGiven && diagnosis.problem == HostFileProblem::directoryMissing) {
            std::snprintf(text, capacity, "%.*s: --dir=%.*s: no such directory", static_cast<int>(command.length),
                          command.chars, static_cast<int>(directory.length), directory.chars);
            return;
        }
        hint = directoryGiven ? " (no board list there yet)"
                              : " (no board list here: run it in the door's directory, or give --dir=DIR)";
    }
    if (missing && path[0] != '\0' && std::strcmp(path, listHost) != 0) {
        // A directory on the way is missing: named, rather than the file that was to go in it.
        HostFileDiagnosis diagnosis;
        dosDiagnoseFile(textOf(path), false, diagnosis);
        if (diagnosis.problem == HostFileProblem::directoryMissing) {
            std::snprintf(path, sizeof path, "%s", diagnosis.directory);
            reason = "no such directory";
        }
    }
    if (missing && textView(command) == "make") {
        // The configuration's BBS directory names a drive; without --drive every drive is /.
        bool anyMapped = false;
        for (char drive = 'A'; drive <= 'Z'; ++drive) {
            bool mapped = false;
            dosDriveDirectory(drive, mapped);
            anyMapped = anyMapped || mapped;
        }
        if (!anyMapped) hint = " (give the BBS's drive as the door has it, e.g. --drive=C:/srv/bbs)";
    }
    if (path[0] == '\0')
        std::snprintf(text, capacity, "%.*s: %.*s%s", static_cast<int>(command.length), command.chars,
                      static_cast<int>(reason.size()), reason.data(), hint);
    else
        std::snprintf(text, capacity, "%.*s: %s: %.*s%s", static_cast<int>(command.length), command.chars, path,
                      static_cast<int>(reason.size()), reason.data(), hint);
}

}  // namespace

// --- What the commands share ------------------------------------------------------------

std::string_view commandName() { return textView(command); }

void commandRefuse(std::string_view reason) {
    Text told = command;
    textAppend(told, ": ");
    textAppend(told, reason);
    programRefuse(1, textView(told));
}

void commandUsage(std::string_view why) {
    Text reason = textOf(why);
    textAppend(reason, " (see kezboard --help)");
    commandRefuse(textView(reason));
}

void commandDone(const Text& summary) { programExit(0, textView(summary)); }

const Text& commandListPath() { return listPath; }

Text directoryOf(const Text& path) {
    int cut = path.length;
    while (cut > 0 && path.chars[cut - 1] != '\\' && path.chars[cut - 1] != '/' && path.chars[cut - 1] != ':') --cut;
    return textOf(std::string_view(path.chars, static_cast<size_t>(cut)));
}

Text besideList(const char* name) { return directoryGiven ? bbsPath(directory, name) : textOf(name); }

bool commandLockList(TextFile& list, bool exclusive, int16_t (*open)(TextFile&, const Text&), bool missingIsEmpty) {
    int16_t result = doorOpenLocked(list, listPath, exclusive, open);
    if (result == dosErrFileNotFound && missingIsEmpty) return false;
    if (result == dosErrLockViolation) {
        Text reason = listPath;
        textAppend(reason, " stayed locked by another program for 30 seconds");
        commandRefuse(textView(reason));
    }
    requireIo(result);
    return true;
}

namespace {
char listBlock[listBlockSize];
}

void commandScanList(LineScan& scan, const TextFile& list) {
    lineScanAttach(scan, list.handle, listBlock, sizeof listBlock);
}

void commandOpenListScan(LineScan& scan) { requireIo(lineScanOpen(scan, listPath, listBlock, sizeof listBlock)); }

bool commandNextLine(LineScan& scan, ScannedLine& line, bool pieces) {
    int16_t err = dosOk;
    // A signal is acted on between whole lines, a few thousand lines apart.
    if ((scan.lineNumber & 4095) == 0) programTakeRequests();
    bool got = lineScanNext(scan, line, err);
    requireIo(err);
    if (!got || pieces || line.whole) return got;
    // A line longer than the block: its first piece, as a text reader cuts it, the rest
    // passed over.
    ScannedLine rest;
    while (lineScanNext(scan, rest, err) && !rest.whole) {}
    requireIo(err);
    line.whole = true;
    line.lineEnd = rest.lineEnd;
    return true;
}

void listCommandMain() {
    programSetVoice("kezboard", describeFailure);
    doorSetLockWaitStep(waitWithoutCaller);
    readCommandLine();
    std::string_view name = textView(command);
    if (name == "boards") boardsCommand(wordCount, duplicates);
    if (name == "remove") removeCommand(words, wordCount, duplicates, dryRun);
    if (name == "make") makeCommand();
    if (name != "export" && name != "import") commandUsage("is not a list command");
    if (!formatGiven) commandUsage(name == "export" ? "takes --format=csv|json|html" : "takes --format=csv|json");
    if (name == "export") {
        if (wordCount > 0) commandUsage("takes no arguments");
        exportCommand(textView(format), outputGiven ? &outputFile : nullptr);
    }
    if (wordCount != 1) commandUsage("takes one file to read (- for standard input)");
    importCommand(textView(format), words[0], dryRun);
}

bool listCommandRequested(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::string_view argument = argv[i];
        if (argument == "--") return false;
        if (argument.starts_with("--")) continue;
        for (std::string_view name : commandNames)
            if (argument == name) return true;
        return false;
    }
    return false;
}

void listCommandReset() {
    command = Text{};
    directory = Text{};
    directoryGiven = duplicates = dryRun = ansi = formatGiven = outputGiven = false;
    format = outputFile = listPath = Text{};
    for (Text& w : words) w = Text{};
    wordCount = 0;
    outputReset();
    removeReset();
    importReset();
    phoneTableReset();
}
