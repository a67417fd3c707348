#pragma once
// The attach client's end of a door's socket (the client is `kezboard attach`; the door's end is
// attach_server.h). Inside the platform only.

#include <cstddef>

#include "platform/host/attach/attach_protocol.h"

/// "kezboard attach: " and the message on standard error, one line.
[[gnu::format(printf, 1, 2)]] void attachComplain(const char* format, ...);
/// CP437 text from the door as UTF-8 for this terminal, into out (room for 4 x 255 + 1).
const char* attachUtf8Of(const char* pc, char out[1024]);
/// Connects to the door's socket at path (blocking when wait, else non-blocking); -1 with the
/// reason in error, put as a sysop can act on it, and its errno in reason. A socket served by
/// a process of another user than this one or root is refused before anything is sent
/// (EPERM; attachRefusedPeer names the user).
int attachConnect(const char* path, char* error, size_t capacity, int& reason, bool wait = true);
/// The user who served the socket attachConnect refused last.
const char* attachRefusedPeer();
/// Sends one whole message (header and payload), however many writes it takes.
bool attachSendMessage(int fd, AttachType type, const void* payload, size_t n);
bool attachSendPayload(int fd, AttachType type, const AttachPayload& payload);
/// Reads until a whole message is at the reader's front, for at most timeoutMs.
bool attachAwaitMessage(int fd, AttachReader& reader, AttachMessage& message, int timeoutMs);
/// A message's payload as a text (a refusal's reason).
const char* attachPayloadText(const AttachMessage& message, char out[attachMaxPayload + 1]);
