#pragma once
// The local screen: an ANSI emulator that draws the caller's output in the console window,
// and copies of screen rectangles between video memory and a buffer.

#include <cstdint>

#include "platform/pc/text.h"

/// Feeds each character of text to the emulator (localAnsiChar).
void localAnsiWrite(const Text& text);
/// The same for count characters at chars.
void localAnsiWriteChars(const char* chars, int count);
/// One character of the caller's output: plain text is drawn in the window, escape sequences
/// move the cursor, clear the window or change the colour.
void localAnsiChar(char ch);
/// True while an escape sequence is being collected (the emulator is not in its Text state).
bool localAnsiInSequence();
/// Copies columns x1-x2 of rows y1-y2 (absolute) from video memory into buffer, cell by cell.
void screenSaveRect(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t* buffer);
/// Copies buffer, as screenSaveRect filled it, back into columns x1-x2 of rows y1-y2.
void screenRestoreRect(int16_t x1, int16_t y1, int16_t x2, int16_t y2, const uint8_t* buffer);
/// Back to the Text state with the saved position at 1, 1 (a fresh run; part of doorReset).
void localAnsiReset();
