#pragma once
// Chat between the sysop and the caller on one shared screen.

/// Chat is running (F10 inside chat then does nothing).
extern bool chatActive;

/// Chat until the sysop's ESC: the sysop's keys in white, the caller's in light cyan, on both
/// screens; then the screen from before chat is put back. A hang-up ends the program.
void doorChat();
/// Writes one typed character; at column 80 the unfinished word is carried to the next line.
void chatWrapChar(char ch);
/// Part of doorReset: chat not running, its saved screen cleared.
void chatReset();
