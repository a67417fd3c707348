#pragma once
// Door start-up, the exit handler, and the reset of the door's state for tests.

/// Registers the exit handler, reads the configuration and the drop file, claims the serial
/// port, takes the start time and prepares the local screen and the status area.
void doorStartup();
/// The exit handler: colour reset, serial port released (DTR left raised), status area blanked.
void doorShutdown();
/// Test-only: puts every door global back to its load-time default (the session, the BBS
/// type, the serial driver, the ANSI emulator, the status area, chat and the shell), as a
/// fresh program has them. The platform is not touched (scriptReset does that).
void doorReset();
