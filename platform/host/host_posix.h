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
/// The headless console's lines go to standard output instead of standard error: a sysop's
/// command whose progress is its output.
void posixEchoToStandardOutput();
