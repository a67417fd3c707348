#pragma once
// Waits that are not waits for a key: a held line (XOFF, CTS, a full transmitter), a locked file.

/// One step of a wait on something other than the caller's key: gives the platform a chance to
/// idle and to act on signals, Ctrl-Break and a hang-up, then ends the door when the sysop
/// presses F9 or the caller's time has run out ("Sorry, your time has expired!", sent only as
/// far as the line takes it at once). Callers loop on it until what they wait for comes or
/// their own limit passes. May end the program.
void doorHoldStep();
/// One step of a wait for the caller's line to take a byte (his XOFF, CTS absent, the
/// transmitter full): doorHoldStep, and the line's own idle rule: held for more than three
/// minutes without a byte from the caller, the door ends as at an idle prompt ("Keyboard
/// input time has expired!", as far as the line takes it). A hold lasts from its first step
/// until doorLineHoldEnd, across bytes given up meanwhile. May end the program.
void doorLineHoldStep();
/// The line took a byte: the hold, if any, is over.
void doorLineHoldEnd();
/// Part of doorReset: no hold under way.
void doorHoldReset();
