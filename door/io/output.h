#pragma once
// Door output: the local screen first, then the caller's modem in a remote session.

#include <cstdint>
#include <string_view>

#include "platform/pc/text.h"

void doorWrite(const Text& text);
void doorWrite(std::string_view text);
void doorWriteLn(const Text& text);
void doorWriteLn(std::string_view text);
void doorWriteNumber(int16_t number);
void doorSetColor(int16_t foreground, int16_t background);
void localSetColor(int16_t foreground, int16_t background);
/// ESC "[0", ";5" for blink, ";1" for bright, the foreground and background, "m".
Text ansiColorSequence(int16_t attribute);
void remoteWrite(const Text& text);
void doorClearScreen();
void doorGotoXY(int16_t x, int16_t y);
int16_t doorGetForeground();
int16_t doorGetBackground();
