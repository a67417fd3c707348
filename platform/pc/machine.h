#pragma once
// Inside the platform: the controls of the emulated PC that the DOS program never sees. Its
// own modules report their calls here (the call points); the backends feed it keys and
// requests; the start-up and the scripted host power it on and run the program.

#include <csignal>
#include <cstdint>
#include <string_view>

/// Every platform entry point reports itself: a poll that found nothing new (key tests,
/// status reads, clock and tick reads), or an activity that changed something (output,
/// keys read, interrupts taken, files). After a run of polls with no activity the platform
/// idles in the host, so a program that waits by polling costs no CPU: until input comes, or
/// until the clock the program has been reading shows a new value (the first idle wait after
/// an activity lasts at most 50 ms).
inline void platformPoll();
/// An entry point that changed something (see platformPoll).
inline void platformActivity();

/// A clock the program reads while it polls.
enum class ClockWatch : uint8_t {
    none,
    dosTime,  // the DOS time of day: the program is shown every new second
    ticks,    // the BIOS tick count: every new tick
};
/// The program read a clock (the clock's own modules report it); the next idle wait ends when
/// that clock shows a new value.
void platformWatchClock(ClockWatch watch);
/// A try of the lock on handle found another program's (text files report it): the host
/// watches for it to come free (HostBackend::lockWaitBegin) until platformLockWaitEnd.
void platformLockWaitBegin(int handle, bool exclusive);
/// The lock wait on handle, if any, is over (the lock is held, or the handle is closing).
void platformLockWaitEnd(int handle);
/// The call points as at power-on: no polls counted, no clock or lock watched (scripted runs).
void platformResetCallPoints();

/// Ctrl-Break from the local keyboard, or SIGINT: acted on at the next call point.
void platformRequestBreak();
/// SIGINT to a program without a keyboard of its own (a list command, whose shell showed the
/// ^C): the exit handler runs at the next call point, exit code 255, nothing written.
void platformRequestInterrupt();
/// SIGHUP: the exit handler runs at the next call point, exit code 0.
void platformRequestHangup();
/// SIGTERM: the exit handler runs at the next call point, exit code 143.
void platformRequestTerminate();
/// A hang-up or terminate request waits for the next call point (a host that runs a child
/// program meanwhile may end the child first).
bool platformEndRequested();
/// A request above is waiting for the next call point (a pause ends early for it).
bool platformRequestPending();
/// Forgets the requests not yet acted on (scripted runs).
void platformClearRequests();

/// Puts a key into the BIOS keyboard buffer: the character in the low byte, the scan code
/// in the high byte (an extended key has character 0). A full buffer (15 keys) drops it and
/// returns false.
bool keyboardPush(uint16_t biosKey);
/// Keys in the BIOS keyboard buffer.
int keyboardCount();

/// The cursor's absolute position (0-based) and whether it is shown (cursor shape).
void consoleCursorState(int& column, int& row, bool& visible);
/// Puts the PC in its power-on state for a new run: video memory blank in attribute 07h,
/// window the whole screen, cursor home, keyboard empty. mono selects mode 7 at B000h.
/// The echo rule (consoleSetEcho) stays as the host chose it.
void consoleReset(bool mono);

/// What the console passes to the host's consoleEcho besides storing it in video memory.
enum class ConsoleEcho : uint8_t {
    /// Nothing: the screen is shown (a local console on a terminal).
    none,
    /// For a console nobody sees: the program's start-up messages, which are the characters
    /// consoleWriteChar writes from power-on until the program first sets a window smaller
    /// than the screen. A DOS program writes its messages as lines on the whole screen; once
    /// it lays out windows of its own (a caller's area, a status area) it draws a screen to
    /// be looked at, not lines to be read.
    startupMessages,
};
/// Chooses the echo rule; the host does so before the program starts (the default is none).
void consoleSetEcho(ConsoleEcho rule);

/// Set while the emulated hardware has something to look at (hardwareService does nothing
/// otherwise): read at every call point.
extern bool hardwareServiceDue;

/// After this many polls in a row with no activity the program is taken to be waiting.
constexpr int pollsBeforeIdle = 16;
/// A program that writes without waiting still has its screen shown and its keys (Ctrl-Break
/// among them) taken now and then, as a PC shows output at once and takes Ctrl-Break any
/// time: the host looks after this many activities.
constexpr int activitiesBetweenLooks = 2048;
/// What the call points count. Here so that a call point with nothing to do costs its caller a
/// few instructions; platform/pc/call_points.cc does the rest.
struct CallPointState {
    int pollsWithoutActivity = 0;
    int activitiesSinceLook = 0;
    bool idledSinceActivity = false;  // an idle wait came since the last activity
    bool inService = false;           // the hardware is being serviced (a pump or a handler runs)
};
extern CallPointState callPoints;
/// A request of a signal or Ctrl-Break waits for the next call point.
extern volatile sig_atomic_t platformRequestWaiting;
/// Hooks of the emulated serial hardware, called at every platform call point: moves bytes
/// between the wires and the UARTs and takes pending interrupts, when something can have
/// changed since the last time (a register access, news from a line, a gate of the 8259).
/// Returns true when it changed something. The call points do nothing while it runs
/// (callPoints.inService): a handler's port I/O is not a call point.
bool hardwareService();
/// The call points' work when there is some: the hardware serviced, requests acted on, the
/// idle wait or the host's look.
void platformPollSlow();
void platformActivitySlow();

inline void platformPoll() {
    if (callPoints.inService) return;
    if (!platformRequestWaiting) {
        if (!hardwareServiceDue) {
            if (callPoints.pollsWithoutActivity < pollsBeforeIdle - 1) {
                ++callPoints.pollsWithoutActivity;
                return;
            }
        } else if (hardwareService()) {
            // The hardware had news (a status read after a FIFO load, most often): no idling.
            callPoints.pollsWithoutActivity = 0;
            callPoints.idledSinceActivity = false;
            return;
        }
    }
    platformPollSlow();
}

/// The part of platformActivity that needs no call: false, counting nothing, when the call
/// point has work (then platformActivitySlow).
inline bool platformActivityCounted() {
    if (hardwareServiceDue || platformRequestWaiting || callPoints.activitiesSinceLook >= activitiesBetweenLooks - 1)
        return false;
    callPoints.pollsWithoutActivity = 0;
    callPoints.idledSinceActivity = false;
    ++callPoints.activitiesSinceLook;
    return true;
}

inline void platformActivity() {
    if (!platformActivityCounted()) platformActivitySlow();
}
/// Each UART with something for its line meets it now, as at a call point, but no interrupt is
/// taken: at the program's end (what the transmitters hold is sent, the last DTR and RTS
/// reported) and for a test that looks at what the caller's modem has received.
void hardwarePumpLines();
/// Puts the ports, the 8259 and the vector table in their power-on state.
void hardwareReset();

/// The command line after host options were taken out (argv[0] first).
void programSetArguments(int argc, const char* const* argv);
/// The run-time's start: its handlers go on the vectors it takes over, the previous ones are
/// kept for dosSwapVectors.
void runtimeTakeOverVectors();
/// --sysop-level=N for programSysopLevel.
void programSetSysopLevel(int16_t level);
/// The hint programArgumentHint gives.
void programSetArgumentHint(std::string_view hint);
/// --drop-file=NAME for programDropFileName.
void programSetDropFileName(std::string_view name);
/// One more thing wrong that the host found before the program ran (a check's host item).
void programAddHostProblem();
/// What programHostLateItems runs (the check's host); null: nothing.
void programSetHostLateItems(void (*items)());
/// --no-drop-file of `kezboard check`, for programCheckWithoutDropFile.
void programSetCheckWithoutDropFile(bool without);
/// Ends the program as programExit does with `reason`, and shows the reason on standard
/// error as well: the platform refuses to run the program further.
[[noreturn]] void programFail(int code, std::string_view reason);
/// Runs the program body, then ends the program with exit code 0 (the exit handler runs).
/// Every end of the program, however it comes, goes through backend->terminate.
[[noreturn]] void programRun(void (*body)());
/// Forgets the exit handler, the "already ran" state, the end reason, the node, the sysop
/// level, the drop file's name, the DOS file failures and the controlling line (scripted runs).
void programReset();
/// The program is ending: its exit handler runs or has run. Requests are no longer acted on
/// then, so nothing cuts the exit handler short.
bool programEnding();
/// The reason the program ends (programSetEndReason's first), "" while none was given: for an
/// attached sysop's client, which says why the door ended.
std::string_view programEndReason();
