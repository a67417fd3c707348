#pragma once
// Door output: the local screen first, then the caller's modem in a remote session.

#include <cstdint>
#include <string_view>

#include "platform/pc/text.h"

/// Writes text on the local screen (through the ANSI emulator) and, in a remote session, to
/// the caller's modem.
void doorWrite(const Text& text);
/// doorWrite of a string.
void doorWrite(std::string_view text);
/// doorWrite of text, then CR LF in grey on black; the colour in force after text comes back.
void doorWriteLn(const Text& text);
/// doorWriteLn of a string.
void doorWriteLn(std::string_view text);
/// doorWrite of number in decimal.
void doorWriteNumber(int16_t number);
/// Sets the colour (PC colours: foreground 0-15, background 0-7) on the local screen and, in
/// a remote session, sends it to the caller as an ANSI sequence. Nothing without ANSI.
void doorSetColor(int16_t foreground, int16_t background);
/// Sets the colour on the local screen only (through the ANSI emulator).
void localSetColor(int16_t foreground, int16_t background);
/// ESC "[0", ";5" for blink, ";1" for bright, the foreground and background, "m".
Text ansiColorSequence(int16_t attribute);
/// Sends text to the caller's modem (serialSendBlock); nothing without an open port.
void remoteWrite(const Text& text);
/// Clears the caller's window and puts the cursor at its top left (ESC[2J ESC[H, or a form
/// feed without ANSI), then redraws the status area.
void doorClearScreen();
/// Rubs out the character before the cursor on both screens: a backspace on the local screen,
/// which rubs out as it moves back, and backspace, blank, backspace to the caller, whose
/// terminal may only move back.
void doorWriteBackspace();
/// Whether a typed character is echoed: not the controls a terminal acts on (NUL, BEL, TAB,
/// LF, VT, FF, ESC), which would ring, move the caller's cursor away from where the door has it
/// or start a sequence with what he types next. Every other character is one of the PC's
/// pictures (on a UTF-8 line its glyph); BS and CR are for the readers to act on.
bool doorEchoShows(uint8_t ch);
/// Echoes a typed character with doorWrite when doorEchoShows allows it.
void doorWriteEcho(uint8_t ch);
/// Moves the cursor to column x, row y of the caller's window (ESC[y;xH); nothing without ANSI.
void doorGotoXY(int16_t x, int16_t y);
/// The foreground colour in force on the local screen (0-15).
int16_t doorGetForeground();
/// The background colour in force on the local screen (0-15: bit 3 is blink).
int16_t doorGetBackground();
