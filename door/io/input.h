#pragma once
// Keyboard and modem input, with the session's carrier, inactivity and time checks.

#include <cstdint>

#include "platform/pc/text.h"

/// Waits for one key from the local keyboard (through doorHotKey) or the modem. May end the
/// program (carrier lost, inactivity, time used up).
uint8_t doorReadKey();
/// Echoed line input up to Enter (not part of the result).
Text doorReadLine();
/// Echoed line input converted to a number; 0 when it is not one.
int16_t doorReadNumber();
