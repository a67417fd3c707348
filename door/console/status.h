#pragma once
// Time accounting and the two-row status area on screen rows 24 and 25.

#include <cstdint>

extern int16_t savedCursorShape;  // -1: not read yet
extern bool statusHelpShown;

int16_t doorMinutesOn();
int16_t doorTimeLeft();
void doorUpdateStatus(bool clearFirst);
void hideCursor();
void showCursor();
