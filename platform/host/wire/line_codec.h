#pragma once
// What a caller's terminal makes of the bytes on the line, as pure state machines: how it
// ends a line (Enter), and, for a terminal that speaks UTF-8, the PC's characters as UTF-8 on
// the way out and the caller's UTF-8 as the PC's characters on the way in. No I/O here.

#include <cstdint>

/// Enter as terminals send it: CR, CR LF, CR NUL, or a lone LF.
struct EnterFold {
    bool afterCR = false;  // the last byte was CR: an LF or NUL right after it belongs to it
};
/// One byte from the caller: the byte the door gets (a lone LF becomes CR), or -1 when it
/// belongs to the Enter before it.
int enterFold(EnterFold& state, uint8_t byte);

/// Where the door's output stands: in text, or inside an escape sequence it sends.
enum class OutputParse : uint8_t { text, escape, controlSequence };

/// The door's bytes for a UTF-8 terminal.
struct Utf8Output {
    OutputParse parse = OutputParse::text;
};
/// Longest UTF-8 form of one byte of the door.
constexpr int utf8MaxPerByte = 3;
/// One byte of the door for a UTF-8 terminal: its CP437 glyph in UTF-8 (1 to 3 bytes, into
/// out), except for the controls the door uses as controls (NUL, BEL, BS, TAB, LF, FF, CR,
/// ESC) and the bytes of an escape sequence, which go as they are. Returns the length.
int utf8FromCp437(Utf8Output& state, uint8_t byte, uint8_t* out);
/// count bytes of the door as utf8FromCp437 makes them one by one, into out (room for
/// count * utf8MaxPerByte); stretches of printable ASCII in text go as they are, sixteen bytes a
/// step. Returns the length.
int utf8FromCp437Run(Utf8Output& state, const uint8_t* bytes, int count, uint8_t* out);

/// The caller's UTF-8 on its way to the door: a sequence being collected.
struct Utf8Input {
    uint32_t codePoint = 0;
    uint32_t smallest = 0;  // the least code point the sequence's length may carry
    uint8_t needed = 0;     // continuation bytes still to come
};
/// One byte from a UTF-8 terminal: writes 0 to 2 bytes for the door into out and returns how
/// many. A character arrives as its CP437 byte; one with no CP437 form, and every malformed
/// sequence (a stray continuation, a sequence cut short, an overlong form, a surrogate, a code
/// point beyond U+10FFFF), arrives as "?". ASCII is taken as it is.
int cp437FromUtf8(Utf8Input& state, uint8_t byte, uint8_t* out);

/// The terminal's answer to ESC [6n, ESC [row;columnR, looked for in bytes: true with its
/// place (start, length) and column when one is there.
bool findCursorReport(const uint8_t* bytes, int count, int& start, int& length, int& column);
