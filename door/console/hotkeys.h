#pragma once
// The sysop's hot keys at the local keyboard, the DOS shell and the screen replay.

#include <cstdint>

extern uint8_t shellScreenSave[4000];

/// Reads one local key: an ordinary key is returned; an extended key is acted on and 0 returned.
uint8_t doorHotKey();
void doorDosShell();
/// Sends rows 1-22 and 78 columns of row 23 of image to the caller and the local screen.
void doorReplayScreen(const uint8_t* image);
