// The scripted backend: the emulated PC driven by a test instead of a host.
#include "platform/scripted/scripted.h"

#include <sys/file.h>
#include <time.h>

#include <cstdio>
#include <deque>
#include <vector>

#include "platform/pc/backend.h"
#include "platform/pc/console.h"
#include "platform/pc/line.h"
#include "platform/pc/machine.h"
#include "platform/pc/program.h"
#include "platform/scripted/scripted_wire.h"

namespace {

// Runs the emulated PC against simulated time and queued input. scriptReset installs the table of
// backend functions as the host, and the platform then calls them to wait, print, log or start
// programs. Waits and pauses move the clock instead of sleeping, while output and requests are
// recorded in the variables below for the test to read back. Those variables are shared by every
// function here, so each test begins with scriptReset.
constexpr int64_t microsPerDay = 86400LL * 1000000;

struct QueuedKey {
    int64_t dueUs;  // on the monotonic scripted clock
    uint16_t key;
};

int64_t nowUs = 12LL * 3600 * 1000000;  // time of day
int64_t monotonicUs = 0;                // never wraps
int64_t idleStepUs = 50000;
int64_t idleLimitUs = 86400LL * 1000000;
int64_t idleSinceInputUs = 0;
bool idleInRealTime = false;
int64_t delayForNextKeysUs = 0;
std::deque<QueuedKey> keyQueue;
std::string standardOutput;
std::string consoleEcho;
std::string lastProgram;
int (*programAction)(const char*, const char*) = nullptr;
int bells = 0;
int64_t pausedUs = 0;
std::string logged;
ScriptHandleRequest handleRequest;
HandleAttach handleResult = HandleAttach::attached;
std::vector<int> idleLimits;

// What another program does at a moment of the scripted clock (scriptAfterMs), in order.
struct Scheduled {
    int64_t dueUs;  // on the monotonic scripted clock
    void (*action)();
};
std::deque<Scheduled> scheduled;
// The lock the program waits for (lockWaitBegin): as a host's waiter does, the backend takes
// it for the handle's open file the moment it is free. -1: none, or taken already.
int lockWaitHandle = -1;
int lockWaitOperation = LOCK_EX;

// Both clocks move before the lines are told, because a modem works out what is due from the new
// time of day.
void advance(int64_t us) {
    nowUs = (nowUs + us) % microsPerDay;
    monotonicUs += us;
    // The caller's modems follow this clock: bytes queued after a delay may have come.
    for (int port = 1; port <= 4; ++port) lineChanged(port);
}

// The waited-for lock, taken for the handle's open file if it is free now.
bool takeWaitedLock() {
    if (lockWaitHandle < 0 || flock(lockWaitHandle, lockWaitOperation | LOCK_NB) != 0) return false;
    lockWaitHandle = -1;
    return true;
}

// Moves the clock on by us, running what another program does on the way at its moment.
// With stopForLock, stops early once the lock waited for could be taken there; returns how
// far the clock moved.
int64_t advanceThrough(int64_t us, bool stopForLock) {
    int64_t start = monotonicUs;
    int64_t end = monotonicUs + us;
    while (!scheduled.empty() && scheduled.front().dueUs <= end) {
        Scheduled next = scheduled.front();
        scheduled.pop_front();
        if (next.dueUs > monotonicUs) advance(next.dueUs - monotonicUs);
        next.action();
        if (stopForLock && takeWaitedLock()) return monotonicUs - start;
    }
    advance(end - monotonicUs);
    if (stopForLock) takeWaitedLock();
    return us;
}

// Moves the keys that are due into the BIOS buffer while it has room.
bool deliverDueKeys() {
    bool delivered = false;
    while (!keyQueue.empty() && keyQueue.front().dueUs <= monotonicUs) {
        // A key the buffer refuses stays at the front, so order is kept and a later call tries it
        // again.
        if (!keyboardPush(keyQueue.front().key)) break;
        keyQueue.pop_front();
        delivered = true;
    }
    if (delivered) idleSinceInputUs = 0;
    return delivered;
}

int64_t scriptedMicrosOfDay() { return nowUs; }

void scriptedIdle(int maxMs) {
    idleLimits.push_back(maxMs);
    if (deliverDueKeys()) return;
    int64_t step = idleStepUs;
    if (maxMs >= 0 && step > maxMs * 1000LL) step = maxMs * 1000LL;
    if (!keyQueue.empty() && keyQueue.front().dueUs > monotonicUs && keyQueue.front().dueUs - monotonicUs < step)
        step = keyQueue.front().dueUs - monotonicUs;
    if (step < 1) step = 1;
    if (idleInRealTime) {
        // Short real steps: the door sees a lock let go within a millisecond, as on a host.
        if (step > 1000) step = 1000;
        timespec wait{0, static_cast<long>(step * 1000)};
        nanosleep(&wait, nullptr);
    }
    // A wait ends early only for what it watches: a lock that another program lets go.
    step = advanceThrough(step, true);
    idleSinceInputUs += step;
    if (idleSinceInputUs > idleLimitUs) throw ScriptStuck{idleSinceInputUs / 1000};
    deliverDueKeys();
}

void scriptedPause(int ms) {
    advanceThrough(ms * 1000LL, false);
    pausedUs += ms * 1000LL;
    deliverDueKeys();
}

void scriptedBell() { ++bells; }
void scriptedStandardOutput(std::string_view text) { standardOutput.append(text); }
void scriptedConsoleEcho(std::string_view text) { consoleEcho.append(text); }
void scriptedRelease() {}
// The exception unwinds the program's stack to scriptRun, which turns it into the exit code.
[[noreturn]] void scriptedTerminate(int code) { throw ScriptEnded{code}; }

int scriptedRunProgram(const char* path, const char* commandLine) {
    lastProgram = path;
    if (commandLine && *commandLine) {
        lastProgram += ' ';
        lastProgram += commandLine;
    }
    return programAction ? programAction(path, commandLine) : 0;
}

void refillKeyboard() { deliverDueKeys(); }

void scriptedLog(std::string_view dosText, std::string_view hostText, bool message) {
    if (message) return;  // for standard error, not a line of the log
    logged.append(dosText);
    logged.append(hostText);
    logged += '\n';
}

bool scriptedPortWiring(int port, char* text, size_t capacity) {
    if (!scriptModemAttached(port)) return false;
    std::snprintf(text, capacity, "--com%d=%s", port, scriptModemWire(port).c_str());
    return true;
}

HandleAttach scriptedAttachHandle(int port, int handle, bool telnet, char* reason, size_t capacity) {
    handleRequest.port = port;
    handleRequest.handle = handle;
    handleRequest.telnet = telnet;
    ++handleRequest.requests;
    if (scriptModemAttached(port)) return HandleAttach::alreadyWired;
    if (handleResult == HandleAttach::attached) scriptAttachModem(port);
    if (handleResult != HandleAttach::attached) std::snprintf(reason, capacity, "descriptor %d is not open", handle);
    return handleResult;
}

void scriptedLockWaitBegin(int handle, bool exclusive) {
    lockWaitHandle = handle;
    lockWaitOperation = exclusive ? LOCK_EX : LOCK_SH;
}

void scriptedLockWaitEnd(int) { lockWaitHandle = -1; }

const HostBackend scriptedBackend = {
    .microsOfDay = scriptedMicrosOfDay,
    .idle = scriptedIdle,
    .pause = scriptedPause,
    .bell = scriptedBell,
    .standardOutput = scriptedStandardOutput,
    .consoleEcho = scriptedConsoleEcho,
    .release = scriptedRelease,
    .terminate = scriptedTerminate,
    .runProgram = scriptedRunProgram,
    .busy = nullptr,
    .log = scriptedLog,
    .portWiring = scriptedPortWiring,
    .attachHandle = scriptedAttachHandle,
    .lockWaitBegin = scriptedLockWaitBegin,
    .lockWaitEnd = scriptedLockWaitEnd,
};

}  // namespace

void scriptReset(bool mono) {
    host = &scriptedBackend;
    hostKeyboardRefill = refillKeyboard;
    consoleReset(mono);
    consoleSetEcho(ConsoleEcho::startupMessages);  // nobody sees this console: tests read the echo
    hardwareReset();
    platformResetCallPoints();
    programReset();
    const char* argv[] = {"kezboard"};
    programSetArguments(1, argv);
    nowUs = 12LL * 3600 * 1000000;
    monotonicUs = 0;
    idleStepUs = 50000;
    idleLimitUs = 86400LL * 1000000;
    idleSinceInputUs = 0;
    delayForNextKeysUs = 0;
    keyQueue.clear();
    standardOutput.clear();
    consoleEcho.clear();
    lastProgram.clear();
    programAction = nullptr;
    bells = 0;
    pausedUs = 0;
    logged.clear();
    handleRequest = ScriptHandleRequest{};
    handleResult = HandleAttach::attached;
    idleLimits.clear();
    scheduled.clear();
    lockWaitHandle = -1;
}

void scriptSetArgs(std::initializer_list<const char*> args) {
    std::vector<const char*> argv{"kezboard"};
    argv.insert(argv.end(), args.begin(), args.end());
    programSetArguments(static_cast<int>(argv.size()), argv.data());
}

void scriptSetTime(int hour, int minute, int second, int hundredths) {
    // 12:00:00.50 gives 4320050 hundredths, times 10000 µs. Only the time of day jumps: delayed
    // keys keep their wait, but modem arrivals are measured on this clock and may come due.
    nowUs = ((hour * 3600LL + minute * 60LL + second) * 100 + hundredths) * 10000;
    for (int port = 1; port <= 4; ++port) lineChanged(port);
}

void scriptAdvanceMs(int64_t ms) {
    advanceThrough(ms * 1000, false);
    deliverDueKeys();
}

int64_t scriptNowMs() { return nowUs / 1000; }
void scriptSetIdleStepMs(int ms) { idleStepUs = ms * 1000LL; }
void scriptSetIdleLimitMs(int64_t ms) { idleLimitUs = ms * 1000; }
void scriptSetIdleInRealTime(bool on) { idleInRealTime = on; }

// The delay is used up by the first key after it, and no key is due before its predecessor: with
// "ab" queued after 500 ms, b has no delay of its own but takes a's due time.
static void queueKey(uint16_t key) {
    int64_t due = monotonicUs + delayForNextKeysUs;
    if (!keyQueue.empty() && keyQueue.back().dueUs > due) due = keyQueue.back().dueUs;
    keyQueue.push_back({due, key});
    delayForNextKeysUs = 0;
    deliverDueKeys();
}

void scriptQueueKeys(std::string_view chars) {
    // The cast keeps characters from 80h up from sign-extending into the scan code byte.
    for (char c : chars) queueKey(static_cast<uint8_t>(c));
}

void scriptQueueExtendedKey(uint8_t scanCode) { queueKey(static_cast<uint16_t>(scanCode << 8)); }

void scriptQueueDelay(int64_t ms) { delayForNextKeysUs += ms * 1000; }

void scriptAfterMs(int64_t ms, void (*action)()) {
    Scheduled entry{monotonicUs + ms * 1000, action};
    auto at = scheduled.begin();
    while (at != scheduled.end() && at->dueUs <= entry.dueUs) ++at;
    scheduled.insert(at, entry);
}

int scriptPendingKeys() { return static_cast<int>(keyQueue.size()) + keyboardCount(); }

// ScriptStuck is not caught here and reaches the test.
int scriptRun(void (*body)()) {
    try {
        programRun(body);
    } catch (const ScriptEnded& ended) {
        return ended.code;
    }
}

std::string scriptStandardOutput() { return standardOutput; }
std::string scriptConsoleEcho() { return consoleEcho; }
int scriptBells() { return bells; }
int64_t scriptPausedMs() { return pausedUs / 1000; }
std::vector<int> scriptIdleLimits() { return idleLimits; }

std::string scriptScreenRow(int row) {
    std::string text;
    if (row < 1 || row > screenRows) return text;
    const uint8_t* cells = videoAdapterMemory();
    for (int x = 1; x <= screenColumns; ++x) text += static_cast<char>(cells[videoCellOffset(x, row)]);
    return text;
}

static const uint8_t* cellAt(int column, int row) {
    // Static, so the pointer stays valid after the return; cells off the screen read as character
    // 0, attribute 0.
    static const uint8_t none[2] = {0, 0};
    if (column < 1 || column > screenColumns || row < 1 || row > screenRows) return none;
    return videoAdapterMemory() + videoCellOffset(column, row);
}

uint8_t scriptScreenChar(int column, int row) { return cellAt(column, row)[0]; }
uint8_t scriptScreenAttr(int column, int row) { return cellAt(column, row)[1]; }

std::string scriptLog() { return logged; }
ScriptHandleRequest scriptHandleRequest() { return handleRequest; }
// Holds for all later requests until changed or reset.
void scriptSetHandleResult(HandleAttach result) { handleResult = result; }

std::string scriptLastProgram() { return lastProgram; }
void scriptSetProgramAction(int (*action)(const char*, const char*)) { programAction = action; }
