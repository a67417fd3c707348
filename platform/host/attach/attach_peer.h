#pragma once
// The attached client as the shell (attach_shell.cc) sees it: functions of attach_server.cc,
// which in turn hands the client's keys to the shell while one runs. Inside the attach console
// only.

#include <cstddef>
#include <cstdint>

#include "platform/host/attach/attach_protocol.h"

/// A client is attached.
bool attachClientPresent();
/// The attached client's window, else the PC's 25 x 80.
void attachClientWindow(unsigned short& rows, unsigned short& columns);
/// The attached client's terminal type ("" when none said).
const char* attachClientTerm();
/// A message of size more fits in what waits to go to the client.
bool attachClientFits(size_t size);
/// Queues a message for the client.
void attachClientSend(AttachType type, const uint8_t* bytes, size_t count);
/// Tells an attached client the shell starts (with the screen as it is) or has ended (the door's
/// screen comes next), and has it take the keys that waited.
void attachClientShellStarted();
void attachClientShellEnded();
void attachClientTakeMessages();
