#pragma once
// Door start-up and the exit handler.

/// Registers the exit handler, reads the configuration and the drop file, claims the serial
/// port, takes the start time and prepares the local screen and the status area.
void doorStartup();
/// The exit handler: colour reset, serial port released (DTR left raised), status area blanked.
void doorShutdown();
