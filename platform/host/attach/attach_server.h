#pragma once
// The door's side of the sysop's attach console (--console=attach:PATH): a Unix-domain socket
// on which one sysop at a time attaches with `kezboard attach`. The door sends the PC's screen
// (video memory and cursor) whenever it changed and the tool has drawn the last one, and puts
// the tool's keys into the BIOS keyboard buffer; nothing attached, it only watches the socket.
// Inside the platform only (the real host backend calls it at its waits). The socket file is
// attach_socket.h's, the shell on a pseudo-terminal attach_shell.h's.

#include <cstdint>

struct pollfd;

/// While set, the list shows the door as waiting for a caller (its wire's accept).
void attachSetWaitingForCaller(bool waiting);

/// The descriptors a host wait must watch (at most capacity), with their events. The first
/// call makes the socket; when that fails the door ends with the reason and exit code 2.
int attachPollFds(pollfd* fds, int capacity);
/// After poll(2) returned: accepts, answers and reads the tool; sends what can go.
void attachPollDone(const pollfd* fds, int count);
/// Milliseconds until a connection that has not said who it is must be closed, for the host's
/// waits; -1 when none waits.
int64_t attachNextTimerMs();
/// Before a wait: sends the screen when it changed and the tool has drawn the last one.
void attachSendScreen();
/// Moves keys that came from the tool into the BIOS keyboard buffer as it empties.
void attachRefill();
/// Program end: tells the tool, closes every connection and removes the socket.
void attachClose();
