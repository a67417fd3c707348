#pragma once
// The local screen: an ANSI emulator that draws the caller's output in the console window,
// and copies of screen rectangles between video memory and a buffer.

#include <cstdint>

#include "platform/pc/text.h"

extern Text ansiSequence;  // the escape sequence collected so far; its length is the state
extern int16_t ansiSavedX;
extern int16_t ansiSavedY;

void localAnsiWrite(const Text& text);
void localAnsiChar(char ch);
/// Copies columns x1-x2 of rows y1-y2 (absolute) from video memory into buffer, cell by cell.
void screenSaveRect(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t* buffer);
void screenRestoreRect(int16_t x1, int16_t y1, int16_t x2, int16_t y2, const uint8_t* buffer);
/// Back to the Text state with the saved position at 1, 1 (a fresh run).
void localAnsiReset();
