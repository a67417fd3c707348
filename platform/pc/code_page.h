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

/// Byte c as the text of a Unicode file or terminal: printable ASCII as it is, every other
/// byte (control characters included) the UTF-8 of the glyph the PC's screen shows for it.
/// Writes 1 to 3 bytes into out; returns their number.
size_t utf8OfPcChar(uint8_t c, char* out);

/// The next character of UTF-8 text at text[0 .. length): its code point, with the bytes it
/// took in used (at least 1); a malformed or cut-short sequence is U+FFFD and takes one byte.
char32_t utf8Decode(const char* text, size_t length, size_t& used);

/// The PC character a Unicode character is typed as: ASCII as it is, else the code page's
/// byte for it, else "?".
char pcCharOfUnicode(char32_t codePoint);

/// DOS function 6601h (the global code page), for the host's locale: 65001 when its
/// character set is UTF-8, else 437 (the PC's own).
int dosCodePage();
