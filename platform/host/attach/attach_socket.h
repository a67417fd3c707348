#pragma once
// The attach console's listening socket and its file (the door's end; attach_server.cc serves
// the connections). Inside the platform only.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

/// Connections the socket queues, and connections that may be waiting to say who they are.
constexpr int attachPendingCapacity = 4;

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
/// Where the socket is ("" before it is made).
const char* attachSocketPath();
/// The listening socket's descriptor, made at the first call after attachConfigure (the
/// drop file has given the node by then); -1 when the console is off, failed or closed. A
/// socket that cannot be made ends the door with the reason and exit code 2.
int attachListeningSocket();
/// When the door chose the console (for the minutes on that the list shows).
int64_t attachConfiguredAtMs();
/// The console is chosen and its socket not yet closed.
bool attachSocketOpen();
/// Closes the listening socket and removes its file (only the one this door made).
void attachSocketClose();
/// The user's name, else "uid N".
const char* attachUserName(uid_t uid, char out[64]);
