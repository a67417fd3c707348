#pragma once
// Waits that are not waits for a key: a line wait (the caller's XOFF, CTS absent, a full
// transmitter) and a lock wait (another program has the file locked). Each loops on a wait
// step; all of them, and the prompts, read one clock of the caller's idle time.

#include <cstdint>

/// The caller is idle when more seconds than this pass without a byte from him while the door
/// waits (at a prompt, on his line, on a lock).
constexpr int32_t doorIdleLimitSeconds = 180;

/// The caller's idle time starts over now: a key taken from either side, a sysop key, the end
/// of chat or the shell.
void doorIdleRestart();
/// A prompt's wait begins. The idle time starts over, unless a wait step has counted it since
/// it last did: the prompt then goes on counting, so that a lock wait or a line wait and the
/// prompt after it end the session three minutes after the caller's last byte, not three
/// minutes after the prompt began.
void doorIdlePromptStart();
/// Whole seconds since the caller's idle time last started over. A byte from the caller (any
/// byte the driver took, XOFF and XON too), or output the line took at the end of a line wait,
/// since the last look starts it over first: the door was waiting on the line, and the line
/// moved.
int32_t doorIdleSeconds();
/// One step of a wait on something other than the caller's key: gives the platform a chance to
/// idle and to act on signals, Ctrl-Break and a hang-up, then ends the door when the sysop
/// presses F9, the caller's time has run out ("Sorry, your time has expired!") or he has been
/// idle too long (doorIdleSeconds over doorIdleLimitSeconds: "Keyboard input time has
/// expired!"); the message is sent only as far as the line takes it at once. When a limit's
/// message is itself what the line waits with, the step lets it go on without waiting
/// (serialStopWaiting) and returns. Callers loop on it until what they wait for comes or
/// their own limit passes. May end the program.
void doorWaitStep();
/// One step of a line wait, for the caller's line to take a byte (his XOFF, CTS absent, the
/// transmitter full): doorWaitStep. May end the program.
void doorLineWaitStep();
/// The line took output: a line wait before it, if any, is over and the door is sending again.
void doorLineTookOutput();
/// Part of doorReset: the idle clock at its load-time state.
void doorWaitReset();
