#pragma once
// The real host backend: the emulated PC on a POSIX host (the terminal through the renderer,
// poll(2) for waits, the local clock, child processes). Inside the platform only.

#include <cstdio>

struct HostBackend;

/// The backend of a real run.
extern const HostBackend posixBackend;

/// Installs the backend. console: the terminal the local screen is on (DOS standard output
/// goes there once the screen is handed back), nullptr when headless (standard error then).
/// childTerminal: the descriptor a child program gets as its standard input, output and
/// error (the local terminal opened by --console=tty), or -1 to let it inherit the door's.
/// quietStandardError: standard error is the caller's line (wireStandardErrorIsCaller), so a
/// headless console echoes nothing there and DOS standard output (the run-time error report)
/// is not passed on.
void posixHostInstall(FILE* console, int childTerminal, bool quietStandardError = false);
/// From a signal handler, after the platform request: a wait under way (or about to begin)
/// ends at once. Async-signal-safe.
void posixWake();
/// Makes the wake pipe (posixHostInstall does when it is not made yet): before the signal
/// handlers go in, so a signal during start-up's own waits ends them too.
void posixWakeOpen();
/// A wait of start-up, before the program runs (a caller to accept, a connection, a
/// terminal's answer): until fd shows one of events or timeoutMs pass (-1: no limit), the
/// attach console served meanwhile. False when the time passed or a signal's request (or
/// Ctrl-Break) came first: the caller then gives up, and start-up ends as the request says.
bool posixWaitFor(int fd, short events, int timeoutMs);
