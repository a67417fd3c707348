#pragma once
// The PC's colour numbers beside the ANSI terminal's: the PC counts black, blue, green, cyan,
// red, magenta, brown, grey; ANSI counts black, red, green, yellow, blue, magenta, cyan, white.
// The two orders differ by bits 0 and 2 swapped, so one table maps either way.

#include <cstdint>

/// The ANSI colour number (0-7) of PC colour c (0-7), and the PC colour of ANSI colour c.
constexpr uint8_t pcAnsiColourSwap[8] = {0, 4, 2, 6, 1, 5, 3, 7};

/// PC colour numbers for the door's colour calls (foreground 0-15, background 0-7).
enum PcColour : int16_t {
    pcBlack = 0,
    pcBlue = 1,
    pcGreen = 2,
    pcCyan = 3,
    pcRed = 4,
    pcMagenta = 5,
    pcBrown = 6,
    pcLightGrey = 7,
    pcDarkGrey = 8,
    pcLightBlue = 9,
    pcLightGreen = 10,
    pcLightCyan = 11,
    pcLightRed = 12,
    pcLightMagenta = 13,
    pcYellow = 14,
    pcWhite = 15,
};
