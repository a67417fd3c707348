#pragma once
// Time accounting and the two-row status area on screen rows 24 and 25.

#include <cstdint>

/// The status area shows the help page instead of the caller page (HOME switches it).
extern bool statusHelpShown;

/// Seconds since midnight on the DOS clock now (the hundredths do not count).
int32_t doorSecondsOfDay();
/// Seconds from `earlier` to `later`, both seconds of the day: a `later` below `earlier` is on
/// the next day (midnight has passed once).
int32_t doorSecondsBetween(int32_t earlier, int32_t later);
/// Whole minutes since the session's start time, across midnight.
int16_t doorMinutesOn();
/// The session's time limit less the minutes on; negative once the time is used up.
int16_t doorTimeLeft();
/// Draws the status area's current page on rows 24-25, blanking both rows first when
/// clearFirst; the caller's window, cursor and colour come back. Nothing when the status line
/// is disabled.
void doorUpdateStatus(bool clearFirst);
/// Hides the local cursor (the shape is read from the BIOS the first time).
void hideCursor();
/// Shows the local cursor in the shape read from the BIOS the first time.
void showCursor();
/// Part of doorReset: the caller page, and the cursor shape not read yet.
void statusReset();
