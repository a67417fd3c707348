#pragma once
// The DOS clock, the BIOS tick count and pauses.

#include <cstdint>

/// DOS function 2Ch: local time of day.
struct TimeOfDay {
    uint16_t hour = 0;
    uint16_t minute = 0;
    uint16_t second = 0;
    uint16_t hundredths = 0;
};
TimeOfDay dosGetTime();

/// The word at 0040h:006Ch: timer ticks since midnight (18.2 a second), low 16 bits.
uint16_t biosTickCount();
/// The same word as an interrupt handler reads it: a plain memory read, which neither polls
/// nor asks the idle PC to wake for the next tick.
uint16_t biosTickWord();

/// Waits ms milliseconds (the screen is shown and output sent before the wait).
void pauseMs(uint16_t ms);
