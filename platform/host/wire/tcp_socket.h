#pragma once
// TCP sockets for the wires: the address lookup and the try-each-address loop shared by a
// wire that listens for its caller and one that connects out, and a socket's orderly close.

#include <cstddef>

/// What a socket is opened for.
enum class SocketUse { listen, connect };

/// Looks up host and service (a port number) and opens a stream socket on the first address
/// that takes it: bound and listening for one caller (listen), or connected (connect).
/// Returns the descriptor, or -1 with a reason in error.
int tcpOpen(SocketUse use, const char* host, const char* service, char* error, size_t errorCapacity);
/// Waits for one caller on a listening socket, then closes the listener. Returns the
/// caller's socket, or -1 with a reason in error.
int tcpAcceptOne(int listener, char* error, size_t errorCapacity);
/// The address a socket is bound to, as HOST:PORT ([HOST]:PORT for IPv6).
void tcpLocalAddress(int fd, char* text, size_t capacity);
/// Sends each write at once (no Nagle delay: a caller's echo must not wait).
void tcpSetNoDelay(int fd);
/// fd is a socket.
bool isSocket(int fd);
/// Closes a socket. linger: says we are done, then reads (and drops) what the caller still
/// sends until the caller closes or closeLingerMs pass, so a reset cannot destroy the last
/// screen before the caller's side has shown it.
void tcpClose(int fd, bool linger);
