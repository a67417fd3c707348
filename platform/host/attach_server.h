#pragma once
// The door's side of the sysop's attach console (--console=attach:PATH): a Unix-domain socket
// on which one sysop at a time attaches with `kezboard attach`. The door sends the PC's screen
// (video memory and cursor) whenever it changed and the tool has drawn the last one, and puts
// the tool's keys into the BIOS keyboard buffer; nothing attached, it only watches the socket.
// Inside the platform only (the real host backend calls it at its waits).

#include <cstddef>
#include <cstdint>
#include <string_view>

struct pollfd;

/// Chooses the attach console with PATH (a %N in it is the node number, else the process id).
/// The socket is made at the door's first wait, when the drop file has given the node.
void attachConfigure(std::string_view pathPattern);
/// The door runs with --console=attach.
bool attachConfigured();
/// Makes the listening socket at path (mode 0600), replacing a stale one a dead door left.
/// False, with the reason in error, when path exists and is not a socket, belongs to another
/// user, has a door listening on it, or cannot be made.
bool attachListen(const char* path, char* error, size_t capacity);
/// Makes the socket now, before the program runs, for a door that first waits for its caller
/// (a %N in the name is the process id until the drop file gives the node, when the socket is
/// renamed). True when made, or left for the first wait (a %N in the directory's part).
bool attachListenEarly(char* error, size_t capacity);
/// While set, the list shows the door as waiting for a caller (its wire's accept).
void attachSetWaitingForCaller(bool waiting);
/// Where the socket is ("" before it is made).
const char* attachSocketPath();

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
/// Runs path (with commandLine as its one argument, none when empty) on a pseudo-terminal
/// shown to the attached tool, and waits for it; the socket is served meanwhile. Returns the
/// exit status, or -1 when the program could not start.
int attachRunProgram(const char* path, const char* commandLine);
/// Program end: tells the tool, closes every connection and removes the socket.
void attachClose();
