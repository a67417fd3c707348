#pragma once
// The sysop's shell on a pseudo-terminal while the attach console is on: the host runs it
// through attachRunProgram; the attached client's keys reach it through attach_server.cc.
// Inside the platform only.

#include <cstddef>
#include <cstdint>

/// Runs path (with commandLine as its one argument, none when empty) on a pseudo-terminal
/// shown to the attached client, and waits for it; the socket is served meanwhile. Returns the
/// exit status, or -1 when the program could not start.
int attachRunProgram(const char* path, const char* commandLine);
/// A shell runs: the client's keys go to it, not to the BIOS keyboard.
bool attachShellRunning();
/// Queues the client's bytes for the shell; false, taking none, when they do not fit yet.
bool attachShellTakeInput(const uint8_t* bytes, size_t count);
/// The shell's terminal gets the client's window size (nothing when no shell runs).
void attachShellResize(uint16_t rows, uint16_t columns);
