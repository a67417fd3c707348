#pragma once
// The PC's character set (code page 437) as the host's Unicode: what each of the 256 byte
// values looks like on the PC's text screen, and the byte a typed character stands for.

#include <cstddef>
#include <cstdint>

/// The glyph the PC's screen shows for byte c (0 and 255 show as blanks; 1-31 and 127 are
/// pictures, not control characters).
char32_t cp437Glyph(uint8_t c);

/// The byte 128-255 whose glyph is codePoint; -1 when code page 437 has no such character.
/// Only the upper half is searched: what a user types below 128 is taken as it is.
int cp437FromUnicode(char32_t codePoint);

/// Writes codePoint as UTF-8 into out (room for 4 bytes); returns the number of bytes.
size_t utf8Encode(char32_t codePoint, char* out);
