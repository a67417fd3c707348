#pragma once
// The one way the real host runs a child program (the sysop's shell, from the local screen or
// from the attach console): fork, exec, an exec failure reported back through a pipe, and one
// end rule. While the child runs the host's poll set is served (the wires, the attach
// console, the child's own descriptors), so a caller's hang-up, SIGHUP or SIGTERM is seen:
// the child's terminal is then hung up and the wait ends within a second, for the door to
// end. Inside the real host only.

#include <sys/types.h>

struct PollSource;
struct winsize;

/// The terminal a child program gets.
struct ChildTerminal {
    /// A new pseudo-terminal of this size, its master given back (non-blocking, closed at
    /// exec); nullptr: the door's own terminal.
    const winsize* pseudoTerminal = nullptr;
    /// With the door's terminal: the descriptor the child gets as standard input, output and
    /// error (-1: it inherits the door's).
    int descriptor = -1;
    /// TERM for the child (nullptr or "": as the door's).
    const char* term = nullptr;
};

/// How long a child hung up has to end before it is killed.
constexpr int childHangUpGraceMs = 500;

/// Starts path with commandLine as its one argument (none when empty). The child gets the
/// default signal actions and, on a pseudo-terminal, no descriptor of the door's but the
/// terminal. Returns its process id, or -1 when it could not start (the exec's failure came
/// back through the pipe). master: the pseudo-terminal's master, -1 without one.
pid_t childStart(const char* path, const char* commandLine, const ChildTerminal& terminal, int& master);

/// Waits for child, the poll set served meanwhile with own (the child's descriptors; may be
/// null) as one more source. A request to end (SIGHUP, SIGTERM, the caller's hang-up:
/// platformEndRequested) hangs the child's terminal up: SIGHUP to its process group (the
/// session on a pseudo-terminal, the child itself on the door's terminal), SIGKILL after
/// childHangUpGraceMs. Returns the exit status, 128 + the signal that ended it, or -1.
int childWait(pid_t child, bool ownSession, const PollSource* own);
