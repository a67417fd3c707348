#pragma once
// The sysop's shell on a pseudo-terminal while a tool is attached (attach_shell.cc), and what
// it needs of the attached tool (attach_server.cc). Inside the attach console only; the host
// runs the shell through attachRunProgram (attach_server.h).

#include <cstddef>
#include <cstdint>

#include "platform/host/attach_protocol.h"

/// A shell runs: the tool's keys go to it, not to the BIOS keyboard.
bool attachShellRunning();
/// Queues the tool's bytes for the shell; false, taking none, when they do not fit yet.
bool attachShellTakeInput(const uint8_t* bytes, size_t count);
/// The shell's terminal gets the tool's window size (nothing when no shell runs).
void attachShellResize(uint16_t rows, uint16_t columns);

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
