#pragma once
// The PC's text screen and keyboard: 80x25 video memory of character and attribute cells,
// a current window to which cursor positions are relative, the current text attribute,
// the BIOS cursor shape and the BIOS keyboard buffer.

#include <cstdint>
#include <string_view>

#include "platform/pc/text.h"

constexpr int screenColumns = 80;
constexpr int screenRows = 25;
constexpr int videoRowBytes = screenColumns * 2;             // 160 bytes: character, attribute
constexpr int videoMemorySize = videoRowBytes * screenRows;  // 4,000 bytes

/// Offset in video memory of the cell at column, row (absolute, both from 1).
constexpr int videoCellOffset(int column, int row) { return (row - 1) * videoRowBytes + (column - 1) * 2; }

/// The video mode in force at program start: 3 (colour text) or 7 (monochrome, --mono).
uint8_t biosVideoMode();
/// Video memory as seen at paragraph `segment`: the adapter's 4,000 bytes at B800h (colour)
/// or B000h (monochrome); at any other segment, memory that no adapter shows.
uint8_t* videoMemoryAt(uint16_t segment);
/// The paragraph of the adapter's video memory for the video mode at start: B000h for the
/// monochrome mode 7, B800h otherwise.
uint16_t videoAdapterSegment();
/// The video memory the adapter shows (videoMemoryAt(videoAdapterSegment())).
uint8_t* videoAdapterMemory();

/// BIOS video function 03h: the cursor shape of page 0 (start line high byte, end line low byte).
uint16_t biosGetCursorShape();
/// BIOS video function 01h: sets the cursor shape; bit 5 of the start line (2000h) hides it.
void biosSetCursorShape(uint16_t shape);

/// Sets the window to columns x1-x2, rows y1-y2 (absolute, from 1); invalid values are
/// ignored. The cursor goes to the window's top left.
void consoleWindow(int x1, int y1, int x2, int y2);
/// The current window's corners (absolute, from 1).
void consoleGetWindow(int& x1, int& y1, int& x2, int& y2);
/// The current text attribute (what consoleWriteChar stores beside each character).
uint8_t consoleTextAttr();
/// Sets the current text attribute.
void consoleSetTextAttr(uint8_t attr);
/// Writes one character at the cursor in the current attribute: BEL sounds, BS moves left
/// inside the window, CR goes to the window's first column, LF goes down (scrolling the
/// window at its bottom); any other character is stored and the cursor advances, wrapping
/// at the window's right edge and scrolling at its bottom. On a console nobody sees, the
/// program's start-up messages also go to the host (the echo rule in platform/pc/machine.h).
void consoleWriteChar(char c);
/// consoleWriteChar of each of count characters, as one call into the platform: a run of
/// stored characters goes into video memory row by row.
void consoleWriteRun(const char* chars, int count);
/// consoleWriteRun of count characters none of which is a control character (each 32-126 or
/// 128-255, as textPrintablePrefix finds them): the caller has looked already.
void consoleWritePrintable(const char* chars, int count);
/// consoleWriteRun of CR LF.
void consoleWriteLineEnd();
/// consoleWriteRun of text.
void consoleWrite(std::string_view text);
/// consoleWrite of text, then CR LF.
void consoleWriteLn(std::string_view text);
/// Clears the window in the current attribute; the cursor goes to its top left.
void consoleClearWindow();
/// Clears from the cursor to the window's right edge; the cursor stays.
void consoleClearEol();
/// Moves the cursor to column x, row y of the window; outside the window nothing happens.
void consoleGotoXY(int x, int y);
/// The cursor's column in the window (from 1).
int consoleWhereX();
/// The cursor's row in the window (from 1).
int consoleWhereY();
/// Direct video without waiting for the retrace (kept for fidelity; there is no snow here).
void consoleSetCheckSnow(bool on);

/// A key is waiting in the BIOS keyboard buffer.
bool consoleKeyPressed();
/// Reads a key, waiting for one: the character, or 0 and then (on the next call) the scan
/// code of an extended key.
uint8_t consoleReadKey();
/// BIOS keyboard function 01h: the key at the head of the buffer (character in the low byte,
/// scan code in the high byte; an extended key has character 0) without taking it. False when
/// no key is waiting. A key of which consoleReadKey has given the 0 but not yet the scan code
/// reads as that extended key.
bool consolePeekKey(uint16_t& key);
/// The console's line input: echoed, at most maxLength characters, Backspace erases the
/// last one, Enter ends the line (not part of the result).
Text consoleReadLine(int maxLength = 126);
