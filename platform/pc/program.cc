// Program start and end: the command line, the exit handler, exit codes and the fatal
// run-time error report.
#include "platform/pc/program.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/pc/backend.h"
#include "platform/pc/dos_failure.h"
#include "platform/pc/dos_file.h"
#include "platform/pc/line.h"
#include "platform/pc/machine.h"

static std::vector<std::string> arguments{"kezboard"};
static void (*exitHandler)() = nullptr;
static bool ending = false;
static int nodeNumber = -1;
static bool sysopLevelGiven = false;
static int16_t sysopLevel = 0;
static int hostProblems = 0;
static Text dropFileName;
static Text argumentHint;
static void (*hostLateItems)() = nullptr;
static bool checkWithoutDropFile = false;
static char endReason[textCapacity * 2 + 1] = "";
static Text callerName;
static int controllingLine = 0;
constexpr int maxCleanups = 8;
static void (*cleanups[maxCleanups])() = {};
static int cleanupCount = 0;
static char voice[64] = "";
static void (*describeFailure)(int16_t code, const char* failure, char* text, size_t capacity) = nullptr;

void programSetArguments(int argc, const char* const* argv) {
    arguments.clear();
    for (int i = 0; i < argc; ++i) arguments.emplace_back(argv[i]);
    if (arguments.empty()) arguments.emplace_back("kezboard");
}

int paramCount() { return static_cast<int>(arguments.size()) - 1; }

Text paramStr(int index) {
    if (index < 0 || index >= static_cast<int>(arguments.size())) return Text{};
    return textOf(arguments[static_cast<size_t>(index)]);
}

bool paramFits(int index) {
    return index < 0 || index >= static_cast<int>(arguments.size()) ||
           arguments[static_cast<size_t>(index)].size() <= textCapacity;
}

void programSetNode(int node) { nodeNumber = node; }

int programNode() { return nodeNumber; }

uint32_t programProcessId() { return static_cast<uint32_t>(getpid()); }

bool programProcessRuns(uint32_t id) {
    if (id == 0 || id > static_cast<uint32_t>(INT32_MAX)) return false;
    // A process of another user answers EPERM: it runs all the same.
    return kill(static_cast<pid_t>(id), 0) == 0 || errno == EPERM;
}
void programSetSysopLevel(int16_t level) {
    sysopLevelGiven = true;
    sysopLevel = level;
}

void programSetDropFileName(std::string_view name) { dropFileName = textOf(name); }

void programSetArgumentHint(std::string_view hint) { argumentHint = textOf(hint); }

Text programArgumentHint() { return argumentHint; }

bool programDropFileName(Text& name) {
    if (dropFileName.length == 0) return false;
    name = dropFileName;
    return true;
}

void programAddHostProblem() { ++hostProblems; }

void programSetHostLateItems(void (*items)()) { hostLateItems = items; }

void programHostLateItems() {
    if (hostLateItems) hostLateItems();
}

void programSetCheckWithoutDropFile(bool without) { checkWithoutDropFile = without; }

bool programCheckWithoutDropFile() { return checkWithoutDropFile; }

int programHostProblems() { return hostProblems; }

bool programSysopLevel(int16_t& level) {
    if (sysopLevelGiven) level = sysopLevel;
    return sysopLevelGiven;
}
void programSetCaller(const Text& name) { callerName = name; }

Text programCaller() { return callerName; }

void programSetExitHandler(void (*handler)()) { exitHandler = handler; }

void programAtEnd(void (*cleanup)()) {
    programAtEndCancel(cleanup);
    if (cleanupCount < maxCleanups) cleanups[cleanupCount++] = cleanup;
}

void programAtEndCancel(void (*cleanup)()) {
    int kept = 0;
    for (int i = 0; i < cleanupCount; ++i)
        if (cleanups[i] != cleanup) cleanups[kept++] = cleanups[i];
    cleanupCount = kept;
}

// Each cleanup is taken off the list before it runs, so one that ends the program itself
// (a failure in it) does not run again.
static void runCleanups() {
    while (cleanupCount > 0) cleanups[--cleanupCount]();
}

void programTakeRequests() { platformActivity(); }

void programTell(std::string_view text) {
    char line[sizeof voice + textCapacity * 2 + 4];
    std::snprintf(line, sizeof line, "%s %.*s\n", voice[0] ? voice : "kezboard:", static_cast<int>(text.size()),
                  text.data());
    host->standardOutput(line);
}

void programSetVoice(std::string_view name, void (*describe)(int16_t, const char*, char*, size_t)) {
    size_t n = name.size() < sizeof voice - 1 ? name.size() : sizeof voice - 1;
    std::memcpy(voice, name.data(), n);
    voice[n] = '\0';
    describeFailure = describe;
}

void programLog(std::string_view text) {
    if (host != nullptr && host->log != nullptr) host->log(text, {}, false);
}

void programSetEndReason(std::string_view reason) {
    if (endReason[0] != '\0' || reason.empty()) return;
    size_t n = reason.size() < sizeof endReason - 1 ? reason.size() : sizeof endReason - 1;
    std::memcpy(endReason, reason.data(), n);
    endReason[n] = '\0';
}

std::string_view programEndReason() { return endReason; }

void programReset() {
    exitHandler = nullptr;
    ending = false;
    nodeNumber = -1;
    sysopLevelGiven = false;
    sysopLevel = 0;
    dropFileName = Text{};
    argumentHint = Text{};
    hostLateItems = nullptr;
    checkWithoutDropFile = false;
    endReason[0] = '\0';
    dosDiscardReplacements();
    cleanupCount = 0;
    voice[0] = '\0';
    describeFailure = nullptr;
    dosFailureReset();
    callerName = Text{};
    controllingLine = 0;
    platformClearRequests();
}

bool programEnding() { return ending; }

void programSetControllingLine(int port) { controllingLine = port >= 1 && port <= 4 ? port : 0; }

void lineHungUp(int port) {
    lineChanged(port);  // its carrier is gone
    if (port == 0 || port != controllingLine) return;
    programSetEndReason("hang-up");  // the log tells the caller's hang-up from the BBS's SIGHUP
    platformRequestHangup();
}

// The log's last line of a run: the exit code the BBS sees, why, and what the host knows of
// it (the file of a run-time error). A refusal to run is told on standard error as well.
static void logEnd(int code, std::string_view hostDetail, bool refused) {
    if (refused && voice[0] != '\0') {
        // The command's own line on standard error, where a Unix command says why it stopped.
        char told[sizeof voice + sizeof endReason + 4];
        std::snprintf(told, sizeof told, "%s %s\n", voice, endReason);
        host->standardOutput(told);
    }
    if (host->log == nullptr) return;
    char line[sizeof endReason + 32];
    std::snprintf(line, sizeof line, "end, exit code %d%s%s", code & 0xFF, endReason[0] ? ": " : "", endReason);
    host->log(line, hostDetail, false);
    if (refused && voice[0] == '\0') host->log(endReason, {}, true);
}

[[noreturn]] static void endProgram(int code, const char* report, std::string_view hostDetail = {},
                                    bool refused = false) {
    if (!ending) {
        ending = true;
        runCleanups();
        if (exitHandler) exitHandler();
    }
    hardwarePumpLines();  // the serial lines get the last bytes and pins before the host lets go
    // As DOS closes a program's files when it ends: a new file not put in place goes.
    dosDiscardReplacements();
    host->release();
    if (report) host->standardOutput(report);
    logEnd(code, hostDetail, refused);
    host->terminate(code);
    std::abort();  // terminate does not return
}

void programExit(int code, std::string_view reason) {
    programSetEndReason(reason);
    endProgram(code, nullptr);
}

void programFail(int code, std::string_view reason) {
    programSetEndReason(reason);
    endProgram(code, nullptr, {}, true);
}

void programRefuse(int code, std::string_view reason) { programFail(code, reason); }

// The place of the error as segment:offset, after the DOS run-time's report: the segment
// names the source file, the offset its line, so a report can be traced to the code.
static uint16_t fileSegment(const char* file) {
    uint32_t hash = 2166136261u;
    for (const char* p = file; *p; ++p) hash = (hash ^ static_cast<uint8_t>(*p)) * 16777619u;
    return static_cast<uint16_t>(hash ^ (hash >> 16));
}

void runtimeError(int16_t code, const char* file, unsigned line) {
    unsigned number = static_cast<unsigned>(static_cast<uint16_t>(code)) % 1000u;
    unsigned segment = fileSegment(file);
    unsigned offset = line & 0xFFFFu;
    char report[64];
    std::snprintf(report, sizeof report, "Runtime error %03u at %04X:%04X.\r\n", number, segment, offset);
    // The log names the host file and the system's error, which the report cannot.
    char reason[64];
    std::snprintf(reason, sizeof reason, "run-time error %03u at %04X:%04X", number, segment, offset);
    programSetEndReason(reason);
    char detail[PATH_MAX + 128] = ": ";
    if (!dosDescribeFailure(code, detail + 2, sizeof detail - 2)) detail[0] = '\0';
    if (voice[0] != '\0' && describeFailure != nullptr) {
        // A command's one line on standard error in place of the report, worded before its
        // cleanups run (they may fail on files of their own).
        static char told[PATH_MAX + 512];
        int n = std::snprintf(told, sizeof told, "%s ", voice);
        describeFailure(code, detail[0] ? detail + 2 : "", told + n, sizeof told - static_cast<size_t>(n) - 1);
        std::strcat(told, "\n");
        endProgram(static_cast<uint16_t>(code), told, detail);
    }
    endProgram(static_cast<uint16_t>(code), report, detail);
}

void programRun(void (*body)()) {
    ending = false;
    runtimeTakeOverVectors();
    body();
    programExit(0);
}
