#pragma once
// Keyboard and modem input, with the session's carrier, inactivity and time checks.

#include <cstdint>
#include <string_view>

#include "platform/pc/text.h"

/// Waits for one key from the local keyboard (through doorHotKey) or the modem. What a
/// caller's terminal sends for a cursor or function key is one key that does nothing: it is
/// dropped and the wait goes on. May end the program (carrier lost, inactivity, time used up).
uint8_t doorReadKey();
/// Ends the session because a limit ran out: an empty line and message in yellow to both
/// screens, a one-second pause, exit code 0; reason ("time up") goes to the log's end line.
[[noreturn]] void doorExpire(std::string_view message, std::string_view reason);
/// True once doorExpire has begun: its message is on its way.
bool doorExpiring();
/// Echoed line input up to Enter (not part of the result); Backspace (BS or DEL) rubs out the
/// last character.
Text doorReadLine();
/// Echoed line input converted to a number; 0 when it is not one.
int16_t doorReadNumber();
/// Forgets a modem byte kept after an ESC (a fresh run; part of doorReset).
void inputReset();
