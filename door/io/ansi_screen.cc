// The local ANSI screen. The emulator is one state machine whose state is the length of the
// sequence collected so far: 0 plain text, 1 after ESC, 2 after ESC[, 3 or more while the
// parameters (digits and ";") come in. It draws only through the console, inside the window
// that door start-up set to rows 1-23, so the caller's output never reaches the status area.
#include "door/io/ansi_screen.h"

#include <cstring>
#include <string_view>

#include "door/session/door_session.h"
#include "platform/pc/colour.h"
#include "platform/pc/console.h"

namespace {

Text ansiSequence;  // the escape sequence collected so far; its length is the state
int16_t ansiSavedX = 1;
int16_t ansiSavedY = 1;

constexpr char esc = 27;

// The console takes a column and a row of eight bits each: a larger value arrives as its
// low byte, and the console ignores a position outside the window.
void moveCursor(int column, int row) { consoleGotoXY(column & 0xFF, row & 0xFF); }

// Takes the decimal digits at the front of params (from pos) as a 16-bit number; none give 0.
uint16_t readNumber(std::string_view params, size_t& pos) {
    uint16_t value = 0;
    while (pos < params.size() && params[pos] >= '0' && params[pos] <= '9') {
        value = static_cast<uint16_t>(value * 10 + (params[pos] - '0'));
        ++pos;
    }
    return value;
}

bool nextIs(std::string_view params, size_t pos, char c) { return pos < params.size() && params[pos] == c; }

// The attribute after graphic rendition n; reverse, underline and the rest are not shown on
// this screen and leave it as it is.
uint8_t withRendition(uint8_t attr, uint16_t n) {
    if (n == 0) return 0x07;
    if (n == 1) return attr | 0x08;
    if (n == 5) return attr | 0x80;
    if (n >= 30 && n <= 37) return static_cast<uint8_t>((attr & 0xF8) | pcAnsiColourSwap[n - 30]);
    if (n >= 40 && n <= 47) return static_cast<uint8_t>((attr & 0x8F) | (pcAnsiColourSwap[n - 40] << 4));
    return attr;
}

// A complete sequence ESC [ params final, with params at least one digit long.
void interpretSequence(std::string_view params, char final) {
    size_t pos = 0;
    switch (final) {
    case 'H':
    case 'f': {
        uint16_t newRow = readNumber(params, pos);
        if (!nextIs(params, pos, ';')) {
            moveCursor(1, newRow);
            break;
        }
        ++pos;
        if (pos >= params.size() || params[pos] < '0' || params[pos] > '9') break;
        uint16_t newColumn = readNumber(params, pos);
        moveCursor(newColumn, newRow);
        break;
    }
    case 'A':
    case 'B':
    case 'C':
    case 'D': {
        int column = consoleWhereX();
        int row = consoleWhereY();
        int n = readNumber(params, pos);
        if (final == 'A') moveCursor(column, row - n);
        if (final == 'B') moveCursor(column, row + n);
        if (final == 'C') moveCursor(column + n, row);
        if (final == 'D') moveCursor(column - n, row);
        break;
    }
    case 'J':
        if (readNumber(params, pos) == 2) consoleClearWindow();
        break;
    case 'm': {
        uint8_t attr = consoleTextAttr();
        for (;;) {
            attr = withRendition(attr, readNumber(params, pos));
            if (!nextIs(params, pos, ';')) break;
            ++pos;
        }
        consoleSetTextAttr(attr);
        break;
    }
    default:
        break;  // unknown final characters, and "s", "u", "K" with numbers, do nothing
    }
}

void textChar(char ch) {
    switch (ch) {
    case esc:
        ansiSequence.length = 1;
        ansiSequence.chars[0] = esc;
        break;
    case 0:
        break;
    case 8:
    case 127:
        // Rub out the character before the cursor, as the caller's terminal shows a backspace.
        if (consoleWhereX() != 1) {
            consoleWriteChar(8);
            consoleWriteChar(' ');
            consoleWriteChar(8);
        }
        break;
    case 9:
        do {
            consoleWriteChar(' ');
        } while (consoleWhereX() % 8 != 1);
        break;
    case 12:
        consoleClearWindow();
        break;
    default:
        consoleWriteChar(ch);
        break;
    }
}

void escapeChar(char ch) {
    if (ch == '[') {
        textAppendChar(ansiSequence, ch);
        return;
    }
    consoleWriteChar(esc);  // not a sequence: the ESC shows as a character
    if (ch == esc) return;  // the new ESC may start one
    consoleWriteChar(ch);
    ansiSequence.length = 0;
}

void bracketChar(char ch) {
    if (ch >= '0' && ch <= '9') {
        textAppendChar(ansiSequence, ch);
        return;
    }
    ansiSequence.length = 0;
    switch (ch) {
    case 's':
        ansiSavedY = static_cast<int16_t>(consoleWhereY());
        ansiSavedX = static_cast<int16_t>(consoleWhereX());
        break;
    case 'u':
        moveCursor(ansiSavedX, ansiSavedY);
        break;
    case 'K':
        consoleClearEol();
        break;
    case 'H':
    case 'f':
        moveCursor(1, 1);
        break;
    case 'A':
        moveCursor(consoleWhereX(), consoleWhereY() - 1);
        break;
    case 'B':
        moveCursor(consoleWhereX(), consoleWhereY() + 1);
        break;
    case 'C':
        moveCursor(consoleWhereX() + 1, consoleWhereY());
        break;
    case 'D':
        moveCursor(consoleWhereX() - 1, consoleWhereY());
        break;
    default:
        break;  // anything else drops the sequence and itself
    }
}

void parameterChar(char ch) {
    if ((ch >= '0' && ch <= '9') || ch == ';') {
        textAppendChar(ansiSequence, ch);  // beyond 255 characters the rest is dropped
        return;
    }
    // The parameters stay where they were collected; nothing collects more meanwhile.
    std::string_view params(ansiSequence.chars + 2, ansiSequence.length - 2u);
    ansiSequence.length = 0;
    interpretSequence(params, ch);
}

}  // namespace

void localAnsiChar(char ch) {
    switch (ansiSequence.length) {
    case 0:
        textChar(ch);
        break;
    case 1:
        escapeChar(ch);
        break;
    case 2:
        bracketChar(ch);
        break;
    default:
        parameterChar(ch);
        break;
    }
}

namespace {

// The colour sequences the door writes itself, ESC [ 0 (;5) (;1) ;3f ;4b m, with the
// parameters at p (up to limit): true with the attribute they give and the end of the
// sequence, as interpretSequence would have it; false for any other form.
bool doorColourSequence(const char* p, const char* limit, uint8_t& attr, const char*& end) {
    if (limit - p < 8 || p[0] != '0') return false;
    uint8_t flags = 0;
    ++p;
    if (p[0] == ';' && p[1] == '5' && p[2] == ';') {
        flags |= 0x80;
        p += 2;
    }
    if (limit - p >= 3 && p[0] == ';' && p[1] == '1' && p[2] == ';') {
        flags |= 0x08;
        p += 2;
    }
    if (limit - p < 7 || p[0] != ';' || p[1] != '3' || p[2] < '0' || p[2] > '7' || p[3] != ';' || p[4] != '4' ||
        p[5] < '0' || p[5] > '7' || p[6] != 'm')
        return false;
    attr = static_cast<uint8_t>(flags | pcAnsiColourSwap[p[2] - '0'] | pcAnsiColourSwap[p[5] - '0'] << 4);
    end = p + 7;
    return true;
}

// In the Text state, the characters the emulator hands to the console as they are: all but
// its own (NUL, BS, TAB, FF, ESC, DEL).
struct TextTable {
    bool passes[256];
    constexpr TextTable() : passes() {
        for (int c = 0; c < 256; ++c) passes[c] = c != 0 && c != 8 && c != 9 && c != 12 && c != 27 && c != 127;
    }
};
constexpr TextTable textTable;

bool passesAsText(char ch) { return textTable.passes[static_cast<uint8_t>(ch)]; }

// What textPrintablePrefix passes over: no control character, no DEL.
bool isPrintable(char ch) { return static_cast<uint8_t>(ch) >= 32 && ch != 127; }

bool isParameter(char ch) { return (ch >= '0' && ch <= '9') || ch == ';'; }

}  // namespace

void localAnsiWrite(const Text& text) { localAnsiWriteChars(text.chars, text.length); }

void localAnsiWriteChars(const char* chars, int length) {
    int i = 0;
    while (i < length) {
        if (ansiSequence.length == 0 && passesAsText(chars[i])) {
            // A run of text goes to the console in one call, as each character of it would;
            // one without control characters as such.
            if (isPrintable(chars[i])) {
                int printable = textPrintablePrefix(chars + i, length - i);
                if (i + printable == length || !passesAsText(chars[i + printable])) {
                    consoleWritePrintable(chars + i, printable);
                    i += printable;
                    continue;
                }
            }
            int start = i++;
            for (;;) {
                if (i < length && isPrintable(chars[i])) i += textPrintablePrefix(chars + i, length - i);
                if (i >= length || !passesAsText(chars[i])) break;
                ++i;
            }
            consoleWriteRun(chars + start, i - start);
            continue;
        }
        if (ansiSequence.length == 0 && chars[i] == esc && i + 2 < length && chars[i + 1] == '[' &&
            chars[i + 2] >= '0' && chars[i + 2] <= '9') {
            // A whole sequence with parameters in this text (so no longer than the 255
            // characters collecting keeps): interpreted as collecting it would have it. The
            // colour a graphic rendition gives is worked out on the way.
            uint8_t attr = 0;
            const char* after = nullptr;
            if (doorColourSequence(chars + i + 2, chars + length, attr, after)) {
                consoleSetTextAttr(attr);
                i = static_cast<int>(after - chars);
                continue;
            }
            attr = consoleTextAttr();
            uint16_t n = 0;
            int end = i + 2;
            for (; end < length; ++end) {
                char c = chars[end];
                if (c >= '0' && c <= '9') {
                    n = static_cast<uint16_t>(n * 10 + (c - '0'));
                } else if (c == ';') {
                    attr = withRendition(attr, n);
                    n = 0;
                } else {
                    break;
                }
            }
            if (end < length) {
                if (chars[end] == 'm')
                    consoleSetTextAttr(withRendition(attr, n));
                else
                    interpretSequence(std::string_view(chars + i + 2, static_cast<size_t>(end - i - 2)), chars[end]);
                i = end + 1;
                continue;
            }
        }
        if (ansiSequence.length > 2) {
            // Parameters are collected as they come, each as localAnsiChar would collect it.
            while (i < length && isParameter(chars[i])) textAppendChar(ansiSequence, chars[i++]);
            if (i == length) break;
        }
        localAnsiChar(chars[i++]);
    }
}

bool localAnsiInSequence() { return ansiSequence.length != 0; }

void localAnsiReset() {
    ansiSequence.length = 0;
    ansiSavedX = 1;
    ansiSavedY = 1;
}

namespace {

// The callers pass rectangles inside the 80 x 25 screen; anything else would reach past video
// memory, so such a call does nothing.
bool validRect(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
    return x1 >= 1 && x1 <= x2 && x2 <= screenColumns && y1 >= 1 && y1 <= y2 && y2 <= screenRows;
}

}  // namespace

void screenSaveRect(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t* buffer) {
    if (!validRect(x1, y1, x2, y2)) return;
    const uint8_t* video = videoMemoryAt(doorSession.videoSegment);
    auto rowBytes = static_cast<size_t>((x2 - x1 + 1) * 2);
    for (int y = y1; y <= y2; ++y) {
        std::memcpy(buffer, video + videoCellOffset(x1, y), rowBytes);
        buffer += rowBytes;
    }
}

void screenRestoreRect(int16_t x1, int16_t y1, int16_t x2, int16_t y2, const uint8_t* buffer) {
    if (!validRect(x1, y1, x2, y2)) return;
    uint8_t* video = videoMemoryAt(doorSession.videoSegment);
    auto rowBytes = static_cast<size_t>((x2 - x1 + 1) * 2);
    for (int y = y1; y <= y2; ++y) {
        std::memcpy(video + videoCellOffset(x1, y), buffer, rowBytes);
        buffer += rowBytes;
    }
}
