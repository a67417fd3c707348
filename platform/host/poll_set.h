#pragma once
// The host's one poll set: every wait of the real host (the door's idle waits and pauses, the
// waits of start-up, a child program's run) sleeps in one poll(2) over the descriptors of
// every source registered here (the wires, the attach console, the local terminal) and the
// wake pipe, until one has something or the first source's timer is due; each source then
// takes what poll reported for its descriptors. Inside the real host only.

#include <cstdint>

struct pollfd;

/// A source of events for the host's waits.
struct PollSource {
    /// The descriptors to watch now, with their events (at most capacity); 0 when none.
    int (*fds)(pollfd* fds, int capacity);
    /// After poll(2) returned: takes in what arrived and sends what can go (revents all 0
    /// when the wait timed out). interrupted: a signal ended the wait (a terminal resized).
    void (*done)(const pollfd* fds, int count, bool interrupted);
    /// Milliseconds until the source's own timer is due; -1 when none runs. May be null.
    int64_t (*timerMs)();
};

/// Registers source with the host's waits (once; a second call does nothing). Sources are
/// served in the order they came.
void pollSetAdd(const PollSource* source);
/// Takes source out of the waits again.
void pollSetRemove(const PollSource* source);
/// Forgets every source (tests).
void pollSetReset();

/// Makes the wake pipe: before the signal handlers go in, so a signal during start-up's own
/// waits ends them too.
void pollSetWakeOpen();
/// From a signal handler, after the platform request: a wait under way (or about to begin)
/// ends at once. Async-signal-safe.
void pollSetWake();

/// One wait: sleeps until a source's descriptor or one of extra (extraCount of them, served
/// by the caller afterwards from their revents) has something, or timeoutMs pass (-1: no
/// limit but the sources' timers), or a signal's request comes (no sleep at all while one
/// waits); then every source takes what came. False when poll(2) failed for another reason
/// than a signal.
bool pollSetWait(int timeoutMs, pollfd* extra = nullptr, int extraCount = 0);

/// A wait of start-up, before the program runs (a caller to accept, a connection, a
/// terminal's answer): until fd shows one of events or timeoutMs pass (-1: no limit), the
/// sources served meanwhile. False when the time passed or a signal's request (or
/// Ctrl-Break) came first: the caller then gives up, and start-up ends as the request says.
bool pollSetWaitFor(int fd, short events, int timeoutMs);
