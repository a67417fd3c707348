#pragma once
// Waits that are not waits for a key: a held line (XOFF, CTS), a locked file.

/// One step of a wait on something other than the caller's key: gives the platform a chance to
/// idle and to act on signals, Ctrl-Break and a hang-up, then ends the door when the sysop
/// presses F9 or the caller's time has run out ("Sorry, your time has expired!"). Callers loop
/// on it until what they wait for comes or their own limit passes. May end the program.
void doorHoldStep();
