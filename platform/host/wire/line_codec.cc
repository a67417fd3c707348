// Enter and the character set of a caller's terminal.
#include "platform/host/wire/line_codec.h"

#include <cstring>

#include "platform/pc/code_page.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr uint8_t NUL = 0;
constexpr uint8_t LF = 10;
constexpr uint8_t CR = 13;
constexpr uint8_t ESC = 27;

// The controls the door sends to move the cursor, sound the bell and clear the screen; every
// other byte below 32, and 127, is one of the PC's pictures.
bool isDoorControl(uint8_t byte) {
    switch (byte) {
    case NUL:
    case 7:
    case 8:
    case 9:
    case LF:
    case 12:
    case CR:
    case ESC:
        return true;
    default:
        return false;
    }
}

// Each byte's glyph in UTF-8, worked out once: the table is read for every byte of a listing.
struct GlyphTable {
    uint8_t bytes[256][utf8MaxPerByte];
    uint8_t length[256];
    GlyphTable() {
        for (int c = 0; c < 256; ++c) {
            char encoded[4];
            size_t n = utf8Encode(cp437Glyph(static_cast<uint8_t>(c)), encoded);
            for (size_t i = 0; i < n; ++i) bytes[c][i] = static_cast<uint8_t>(encoded[i]);
            length[c] = static_cast<uint8_t>(n);
        }
    }
};

const GlyphTable& glyphTable() {
    static const GlyphTable table;
    return table;
}

int glyph(uint8_t byte, uint8_t* out) {
    const GlyphTable& table = glyphTable();
    for (int i = 0; i < table.length[byte]; ++i) out[i] = table.bytes[byte][i];
    return table.length[byte];
}

int passOn(uint8_t byte, uint8_t* out) {
    out[0] = byte;
    return 1;
}

}  // namespace

int enterFold(EnterFold& state, uint8_t byte) {
    if (state.afterCR) {
        state.afterCR = false;
        if (byte == LF || byte == NUL) return -1;
    }
    if (byte == CR) state.afterCR = true;
    if (byte == LF) return CR;
    return byte;
}

int utf8FromCp437(Utf8Output& state, uint8_t byte, uint8_t* out) {
    switch (state.parse) {
    case OutputParse::escape:
        if (byte == '[') {
            state.parse = OutputParse::controlSequence;
            return passOn(byte, out);
        }
        state.parse = OutputParse::text;
        if (byte >= 0x20 && byte < 0x7F) return passOn(byte, out);  // a two-byte escape
        break;
    case OutputParse::controlSequence:
        if (byte >= 0x20 && byte < 0x7F) {
            if (byte >= 0x40) state.parse = OutputParse::text;  // the final byte
            return passOn(byte, out);
        }
        state.parse = OutputParse::text;  // not a sequence after all: the byte is text
        break;
    case OutputParse::text:
        break;
    }
    if (byte == ESC) state.parse = OutputParse::escape;
    if (isDoorControl(byte)) return passOn(byte, out);
    return glyph(byte, out);
}

namespace {

// How many of the first count bytes are printable ASCII (32 to 126): the same in CP437 and in
// UTF-8, and none of them starts or ends a sequence outside one.
int asciiPrefix(const uint8_t* bytes, int count) {
    int n = 0;
#if defined(__SSE2__)
    const __m128i belowSpace = _mm_set1_epi8(0x1F), del = _mm_set1_epi8(0x7F);
    for (; count - n >= 16; n += 16) {
        __m128i sixteen = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + n));
        // Signed: the bytes from 128 up are below zero, so below the space too.
        __m128i printable = _mm_and_si128(_mm_cmpgt_epi8(sixteen, belowSpace), _mm_cmplt_epi8(sixteen, del));
        unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(printable));
        if (mask != 0xFFFF) return n + __builtin_ctz(~mask);
    }
#endif
    while (n < count && bytes[n] >= 0x20 && bytes[n] < 0x7F) ++n;
    return n;
}

}  // namespace

int utf8FromCp437Run(Utf8Output& state, const uint8_t* bytes, int count, uint8_t* out) {
    uint8_t* start = out;
    int i = 0;
    while (i < count) {
        if (state.parse == OutputParse::text) {
            int n = asciiPrefix(bytes + i, count - i);
            std::memcpy(out, bytes + i, static_cast<size_t>(n));
            out += n;
            i += n;
            if (i == count) break;
        }
        out += utf8FromCp437(state, bytes[i++], out);
    }
    return static_cast<int>(out - start);
}

int cp437FromUtf8(Utf8Input& state, uint8_t byte, uint8_t* out) {
    int n = 0;
    if (state.needed > 0) {
        if ((byte & 0xC0) == 0x80) {
            state.codePoint = (state.codePoint << 6) | (byte & 0x3F);
            if (--state.needed > 0) return 0;
            uint32_t cp = state.codePoint;
            bool valid = cp >= state.smallest && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
            int mapped = valid ? cp437FromUnicode(static_cast<char32_t>(cp)) : -1;
            out[0] = mapped < 0 ? '?' : static_cast<uint8_t>(mapped);
            return 1;
        }
        out[n++] = '?';  // cut short; the byte starts afresh
        state.needed = 0;
    }
    if (byte < 0x80) {
        out[n++] = byte;
    } else if (byte >= 0xC2 && byte <= 0xDF) {
        state = {static_cast<uint32_t>(byte & 0x1F), 0x80, 1};
    } else if (byte >= 0xE0 && byte <= 0xEF) {
        state = {static_cast<uint32_t>(byte & 0x0F), 0x800, 2};
    } else if (byte >= 0xF0 && byte <= 0xF4) {
        state = {static_cast<uint32_t>(byte & 0x07), 0x10000, 3};
    } else {
        out[n++] = '?';  // a stray continuation, or a byte UTF-8 never uses
    }
    return n;
}

bool findCursorReport(const uint8_t* bytes, int count, int& start, int& length, int& column) {
    for (int i = 0; i + 1 < count; ++i) {
        if (bytes[i] != ESC || bytes[i + 1] != '[') continue;
        int j = i + 2;
        int digits = 0;
        while (j < count && bytes[j] >= '0' && bytes[j] <= '9' && digits < 5) ++j, ++digits;
        if (digits == 0 || j >= count || bytes[j] != ';') continue;
        ++j;
        int value = 0;
        digits = 0;
        while (j < count && bytes[j] >= '0' && bytes[j] <= '9' && digits < 5)
            value = value * 10 + (bytes[j++] - '0'), ++digits;
        if (digits == 0 || j >= count || bytes[j] != 'R') continue;
        start = i;
        length = j + 1 - i;
        column = value;
        return true;
    }
    return false;
}
