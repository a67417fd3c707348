#pragma once
// The attached tool as the shell (attach_shell.cc) sees it: functions of attach_server.cc,
// which in turn hands the tool's keys to the shell while one runs. Inside the attach console
// only.

#include <cstddef>
#include <cstdint>

#include "platform/host/attach/attach_protocol.h"

/// A tool is attached.
bool attachToolPresent();
/// The attached tool's window, else the PC's 25 x 80.
void attachToolWindow(unsigned short& rows, unsigned short& columns);
/// The attached tool's terminal type ("" when none said).
const char* attachToolTerm();
/// A message of size more fits in what waits to go to the tool.
bool attachToolFits(size_t size);
/// Queues a message for the tool.
void attachToolSend(AttachType type, const uint8_t* bytes, size_t count);
/// Tells an attached tool the shell starts (with the screen as it is) or has ended (the door's
/// screen comes next), and has it take the keys that waited.
void attachToolShellStarted();
void attachToolShellEnded();
void attachToolTakeMessages();
