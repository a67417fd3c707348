#pragma once
// The backend seam: what the emulated PC needs from the host it runs on. The real backend
// (platform/host/host_posix.cc) wires it to the terminal, poll(2), signals and processes;
// the scripted backend (platform/scripted/scripted.cc) to a clock that tests set, queued
// input and captured output. Inside the platform only.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/pc/comm_ports.h"

/// What the emulated PC needs from its host.
struct HostBackend {
    /// Local time of day in microseconds since midnight.
    int64_t (*microsOfDay)();
    /// The program found nothing new: show the screen, send buffered output, then sleep until
    /// host input arrives or maxMs pass (-1: no limit but the host's own timers); deliver what
    /// arrived (keys, serial bytes).
    void (*idle)(int maxMs);
    /// A pause of ms milliseconds: screen shown and output sent first; input that arrives is
    /// taken in as by idle, and the pause still lasts its whole time.
    void (*pause)(int ms);
    /// Sounds the bell (BEL written on the console).
    void (*bell)();
    /// Text through DOS standard output: the run-time error report and "^C".
    void (*standardOutput)(std::string_view text);
    /// Console text that the console's echo rule passes on (consoleSetEcho in
    /// platform/pc/machine.h): for standard error, on a console nobody sees.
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
    /// A line for the sysop's log: dosText in the PC's characters, then hostText (a host
    /// path, the system's error text) as the host has it; the host stamps it with the date,
    /// time, node and process id. message: the text is instead a message for standard error
    /// (why the program refuses to run), unless the log is on standard error already. May be
    /// null: no log.
    void (*log)(std::string_view dosText, std::string_view hostText, bool message);
    /// What COM port (1-4) is wired to, as the command line gave it ("--com1=stdio"); false
    /// when the port is not wired. May be null: no port is wired.
    bool (*portWiring)(int port, char* text, size_t capacity);
    /// Wires COM port (1-4) to descriptor handle, an open connection the BBS handed over:
    /// telnet (negotiated by the BBS already: no offers of the door's own) or a serial
    /// device. A reason goes to reason for failed and refused. May be null: always failed.
    HandleAttach (*attachHandle)(int port, int handle, bool telnet, char* reason, size_t capacity);
    /// The program tried the lock on handle (shared or exclusive; the handle holds none) and
    /// found another program's: it goes on trying between idle waits until lockWaitEnd. From
    /// now an idle wait ends as soon as that lock comes free; the host may take it for the
    /// handle's open file meanwhile, so the program's next try finds it held. May be null: the
    /// tries come when the idle waits end by themselves.
    void (*lockWaitBegin)(int handle, bool exclusive);
    /// The lock wait on handle is over: the program's try found the lock, or it gave up and
    /// the handle is about to be closed. Whatever the host took for it stays the handle's.
    void (*lockWaitEnd)(int handle);
};

/// The backend in use; set before the program body runs.
extern const HostBackend* host;

/// Set by a backend that feeds keys on its own schedule: called whenever the program takes a
/// key out of the BIOS buffer, so the next queued key can come in at once.
extern void (*hostKeyboardRefill)();
