#pragma once
// The scripted backend: the platform with a clock that tests set, keys they queue, and the
// screen and DOS standard output they read, so the door's logic runs in-process and exactly.
// A wait that finds no input moves the clock on by the idle step, so a test of a time limit
// or of inactivity needs no real time.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pc/comm_ports.h"

/// Thrown from programExit (through the backend) to end a scripted run.
struct ScriptEnded {
    int code;
};
/// Thrown when a run waits with nothing queued longer than the idle limit.
struct ScriptStuck {
    int64_t waitedMs;
};

/// A fresh platform: PC state reset, clock at 12:00:00.00, nothing queued, no arguments,
/// no exit handler, idle step 50 ms, idle limit 24 hours; the current directory unchanged.
void scriptReset(bool mono = false);
/// The command line: argument 1, 2, ...
void scriptSetArgs(std::initializer_list<const char*> args);
void scriptSetTime(int hour, int minute, int second, int hundredths = 0);
void scriptAdvanceMs(int64_t ms);
/// Milliseconds of the day on the scripted clock.
int64_t scriptNowMs();
/// How far each idle wait moves the clock, and how long a run may wait with nothing queued.
void scriptSetIdleStepMs(int ms);
void scriptSetIdleLimitMs(int64_t ms);
/// An idle wait sleeps its step (a millisecond at most) in real time: for tests where other processes hold what
/// the door waits for (a lock), so the door's waiting limits count the time they really take.
/// A reset leaves it as it is.
void scriptSetIdleInRealTime(bool on);

/// Local keys: ordinary characters, then extended keys (0 + scan code). Keys queued after a
/// delay become available only when the clock has moved on by that much.
void scriptQueueKeys(std::string_view chars);
void scriptQueueExtendedKey(uint8_t scanCode);
void scriptQueueDelay(int64_t ms);
/// What another program does on its own schedule (lets a lock go): action runs once, when
/// the clock has moved on by ms from now, inside the idle wait or pause that passes that
/// moment. An idle wait goes on past it, as a host's wait sleeps on, unless it was a lock
/// wait (HostBackend::lockWaitBegin) and the lock can be taken now: the backend then takes
/// it for the handle, as a host's waiter does, and the wait ends there.
void scriptAfterMs(int64_t ms, void (*action)());
/// Keys still queued (not yet in the BIOS buffer or not yet read).
int scriptPendingKeys();

/// Runs body as the program; returns the exit code (0 when body returns normally). The exit
/// handler, if registered, runs as in a real run.
int scriptRun(void (*body)());

/// What went through DOS standard output, and what a headless console passed to standard error.
std::string scriptStandardOutput();
std::string scriptConsoleEcho();
/// Number of bells sounded.
int scriptBells();
/// Total milliseconds spent in pauses.
int64_t scriptPausedMs();
/// For each idle wait since the reset, the longest the platform let it last (ms; -1: until
/// input came).
std::vector<int> scriptIdleLimits();

/// Screen row `row` (1-25) as 80 characters, and one cell's character and attribute.
std::string scriptScreenRow(int row);
uint8_t scriptScreenChar(int column, int row);
uint8_t scriptScreenAttr(int column, int row);

/// The lines the program logged (programLog and the end line), each ended by LF, unstamped.
std::string scriptLog();

/// The last request to wire a port to a handle the BBS handed over, and how many came.
struct ScriptHandleRequest {
    int port = 0;
    int handle = -1;
    bool telnet = false;
    int requests = 0;
};
ScriptHandleRequest scriptHandleRequest();
/// What the next such requests get (default attached: a fresh modem goes on the port; a port
/// that has a modem already is alreadyWired whatever is set here).
void scriptSetHandleResult(HandleAttach result);

/// Programs started by the shell: the last path and command line; the next result.
std::string scriptLastProgram();
void scriptSetProgramAction(int (*action)(const char* path, const char* commandLine));
