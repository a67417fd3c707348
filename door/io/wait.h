#pragma once
// Waits that are not waits for a key: a held line (XOFF, CTS, a full transmitter), a locked file.

#include <cstdint>

/// The caller is idle when more seconds than this pass without a byte from him while the door
/// waits (at a prompt, on his line, on a lock).
constexpr int32_t doorIdleLimitSeconds = 180;

/// The caller's idle time starts over now: the start of a prompt's wait, or a sysop key that
/// restarts it.
void doorIdleRestart();
/// Whole seconds since the caller's idle time last started over. A byte from the caller (any
/// byte the driver took, XOFF and XON too) or output the line took since the last look starts
/// it over first: the door was busy sending, not waiting on him.
int32_t doorIdleSeconds();
/// One step of a wait on something other than the caller's key: gives the platform a chance to
/// idle and to act on signals, Ctrl-Break and a hang-up, then ends the door when the sysop
/// presses F9, the caller's time has run out ("Sorry, your time has expired!") or he has been
/// idle too long (doorIdleSeconds over doorIdleLimitSeconds: "Keyboard input time has
/// expired!"); the message is sent only as far as the line takes it at once. When a limit's
/// message is itself what the line holds, the step lets it go on without waiting
/// (serialStopWaiting) and returns. Callers loop on it until what they wait for comes or
/// their own limit passes. May end the program.
void doorHoldStep();
/// One step of a wait for the caller's line to take a byte (his XOFF, CTS absent, the
/// transmitter full): doorHoldStep. May end the program.
void doorLineHoldStep();
/// The line took a byte: the door is sending again.
void doorLineHoldEnd();
/// Part of doorReset: the idle clock at its load-time state.
void doorHoldReset();
