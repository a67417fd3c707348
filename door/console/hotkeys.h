#pragma once
// The sysop's hot keys at the local keyboard, the DOS shell and the screen replay.

#include <cstdint>

/// Reads one local key: an ordinary key is returned; an extended key is acted on and 0 returned.
uint8_t doorHotKey();
/// Runs the command interpreter (COMSPEC) for the sysop with the caller told, then comes back
/// to the door's drive and directory and puts both screens back. When DOS cannot name the
/// door's directory the door ends with the run-time error instead, before the shell.
void doorDosShell();
/// Sends rows 1-22 and 78 columns of row 23 of image (a whole text screen, videoMemorySize
/// bytes) to the caller and the local screen.
void doorReplayScreen(const uint8_t* image);

/// What the shell and chat keep of the caller's screen while they run: the cursor in the
/// caller's window and the colours (the cells themselves go into their screen image).
struct SavedCallerScreen {
    int x;
    int y;
    int16_t foreground;
    int16_t background;
};
/// Takes the cursor and colours, and copies the whole text screen into image (videoMemorySize bytes).
SavedCallerScreen saveCallerScreen(uint8_t* image);
/// Gives both screens back what they showed: cleared in the saved colours, image replayed,
/// the cursor put back.
void replayCallerScreen(const SavedCallerScreen& saved, const uint8_t* image);
/// While the door waits for something other than a key: when the sysop's F9 is the next local
/// key, takes it and ends the door (exit code 0) as F9 at a prompt does; any other key stays
/// in the buffer for the next prompt.
void doorTakeEndKey();
/// Part of doorReset: the shell's saved screen cleared.
void hotKeysReset();
