#pragma once
// Inside the platform: the seam between the emulated PC and the host it runs on. The real
// backend (host_posix.cc) wires it to the terminal, poll(2), signals and processes; the
// scripted backend (scripted.cc) to a clock that tests set, queued input and captured
// output. Nothing outside platform/ includes this header except the platform's own tests.

#include <cstdint>
#include <string_view>

/// What the emulated PC needs from its host.
struct HostBackend {
    /// Local time of day in microseconds since midnight.
    int64_t (*microsOfDay)();
    /// The program found nothing new: show the screen, send buffered output, then sleep until
    /// host input arrives or maxMs pass; deliver what arrived (keys, serial bytes).
    void (*idle)(int maxMs);
    /// A pause of ms milliseconds: screen shown and output sent first; input that arrives is
    /// taken in as by idle, and the pause still lasts its whole time.
    void (*pause)(int ms);
    /// Sounds the bell (BEL written on the console).
    void (*bell)();
    /// Text through DOS standard output: the run-time error report and "^C".
    void (*standardOutput)(std::string_view text);
    /// Console text written while the window is the whole screen, on a console that is not
    /// shown (headless): passed on to standard error.
    void (*consoleEcho)(std::string_view text);
    /// The program ends: the last screen is shown and the terminal handed back as it was.
    void (*release)();
    /// Ends the process with code (scripted: unwinds to the test); never returns.
    void (*terminate)(int code);
    /// Runs a program with the terminal in its normal mode and waits; -1 when it could not start.
    int (*runProgram)(const char* path, const char* commandLine);
    /// The program has been busy for a while without waiting (a long listing): show the screen
    /// and take in keys and serial bytes, without sleeping. May be null.
    void (*busy)();
};

/// The backend in use; set before the program body runs.
extern const HostBackend* host;

/// Every platform entry point reports itself: a poll that found nothing new (key tests,
/// status reads, clock and tick reads), or an activity that changed something (output,
/// keys read, interrupts taken, files). After a run of polls with no activity the platform
/// idles in the host, so a program that waits by polling costs no CPU.
void platformPoll();
void platformActivity();

/// Ctrl-Break from the local keyboard, or a signal: acted on at the next call point.
void platformRequestBreak();
void platformRequestHangup();     // SIGHUP: exit handler, exit code 0
void platformRequestTerminate();  // SIGTERM: exit handler, exit code 143

/// Set by a backend that feeds keys on its own schedule: called whenever the program takes a
/// key out of the BIOS buffer, so the next queued key can come in at once.
extern void (*hostKeyboardRefill)();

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
void consoleReset(bool mono);

/// Hooks of the emulated serial hardware, called at every platform call point: moves bytes
/// between the wires and the UARTs and takes pending interrupts. Returns true when it
/// changed something.
bool hardwareService();
/// Puts the ports, the 8259 and the vector table in their power-on state.
void hardwareReset();

/// The command line after host options were taken out (argv[0] first).
void programSetArguments(int argc, const char* const* argv);
/// The run-time's start: its handlers go on the vectors it takes over, the previous ones are
/// kept for dosSwapVectors.
void runtimeTakeOverVectors();
/// Runs the program body, then ends the program with exit code 0 (the exit handler runs).
/// Every end of the program, however it comes, goes through backend->terminate.
[[noreturn]] void programRun(void (*body)());
/// Forgets the exit handler and the "already ran" state (scripted runs).
void programReset();
