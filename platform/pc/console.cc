// The text screen on video memory, the window, the cursor and the BIOS keyboard buffer.
#include "platform/pc/console.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/pc/backend.h"
#include "platform/pc/machine.h"

// What the adapter shows. Written from the start and all the time: on a page of its own, not
// across two, as one idle node's memory is what a BBS with many nodes pays for each.
alignas(4096) static uint8_t adapterMemory[videoMemorySize];
static uint8_t unmappedMemory[videoMemorySize];  // any other segment: no adapter behind it

static uint8_t videoMode = 3;
static int windowLeft = 1, windowTop = 1, windowRight = screenColumns, windowBottom = screenRows;
static int cursorColumn = 1, cursorRow = 1;  // absolute, from 1
static uint8_t textAttr = 0x07;
static uint16_t cursorShape = 0x0607;
static bool checkSnow = true;
static ConsoleEcho echoRule = ConsoleEcho::none;
static bool windowsLaidOut = false;  // the program has set a window smaller than the screen

// The BIOS keyboard buffer holds 16 words, of which 15 can be used.
static uint16_t keyBuffer[16];
// Head is the next key to take, tail the next free slot. Equal means empty, so one slot stays
// unused to tell a full ring from an empty one.
static int keyHead = 0, keyTail = 0;
// The second half of an extended key: consoleReadKey has returned 0 for it and hands this out on
// the next call.
static uint8_t pendingScanCode = 0;
static bool scanCodePending = false;

void (*hostKeyboardRefill)() = nullptr;

uint8_t biosVideoMode() { return videoMode; }

uint16_t videoAdapterSegment() { return videoMode == 7 ? 0xB000 : 0xB800; }

// In mode 7 a program that writes to 0xB800 gets unmappedMemory: its bytes can be read back but
// never show.
uint8_t* videoMemoryAt(uint16_t segment) { return segment == videoAdapterSegment() ? adapterMemory : unmappedMemory; }

uint8_t* videoAdapterMemory() { return adapterMemory; }

static uint8_t* screen() { return adapterMemory; }

uint16_t biosGetCursorShape() {
    platformPoll();
    return cursorShape;
}

void biosSetCursorShape(uint16_t shape) {
    cursorShape = shape;
    platformActivity();
}

void consoleCursorState(int& column, int& row, bool& visible) {
    column = cursorColumn - 1;
    row = cursorRow - 1;
    // Bit 13 of the shape hides the cursor: 0x0607 is visible, 0x2607 is not. Column and row go
    // out counted from 0.
    visible = (cursorShape & 0x2000) == 0;
}

void consoleReset(bool mono) {
    videoMode = mono ? 7 : 3;
    for (int i = 0; i < videoMemorySize; i += 2) {
        adapterMemory[i] = ' ';
        adapterMemory[i + 1] = 0x07;
    }
    std::memset(unmappedMemory, 0, sizeof unmappedMemory);
    windowLeft = 1;
    windowTop = 1;
    windowRight = screenColumns;
    windowBottom = screenRows;
    cursorColumn = 1;
    cursorRow = 1;
    textAttr = 0x07;
    cursorShape = mono ? 0x0B0C : 0x0607;
    checkSnow = true;
    windowsLaidOut = false;
    keyHead = keyTail = 0;
    scanCodePending = false;
    pendingScanCode = 0;
}

void consoleWindow(int x1, int y1, int x2, int y2) {
    // A window that is off the screen or inside out is ignored: the old window and the cursor
    // stay.
    if (x1 < 1 || y1 < 1 || x2 > screenColumns || y2 > screenRows || x1 > x2 || y1 > y2) return;
    windowLeft = x1;
    windowTop = y1;
    windowRight = x2;
    windowBottom = y2;
    cursorColumn = x1;
    cursorRow = y1;
    // Stays set when the program returns to the full screen; only consoleReset clears it, so the
    // startup echo does not resume.
    if (x1 != 1 || y1 != 1 || x2 != screenColumns || y2 != screenRows) windowsLaidOut = true;
    platformActivity();
}

void consoleGetWindow(int& x1, int& y1, int& x2, int& y2) {
    x1 = windowLeft;
    y1 = windowTop;
    x2 = windowRight;
    y2 = windowBottom;
}

uint8_t consoleTextAttr() { return textAttr; }
void consoleSetTextAttr(uint8_t attr) { textAttr = attr; }

// Both columns are included. With fromColumn past toColumn nothing is written.
static void fillCells(int row, int fromColumn, int toColumn) {
    uint8_t* cell = screen() + videoCellOffset(fromColumn, row);
    uint8_t attr = textAttr;  // a local: the stores below cannot change it
    int x = fromColumn;
#if defined(__SSE2__)
    const __m128i blanks = _mm_unpacklo_epi8(_mm_set1_epi8(' '), _mm_set1_epi8(static_cast<char>(attr)));
    // A round runs only if its last cell, x + 15, is still within toColumn. Twenty cells take one
    // round here, none of the eight-cell stores, and four single cells.
    for (; x + 16 <= toColumn + 1; x += 16, cell += 32) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(cell), blanks);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(cell + 16), blanks);
    }
    for (; x + 8 <= toColumn + 1; x += 8, cell += 16) _mm_storeu_si128(reinterpret_cast<__m128i*>(cell), blanks);
#endif
    for (; x <= toColumn; ++x) {
        *cell++ = ' ';
        *cell++ = attr;
    }
}

// A whole row of blanks in the text attribute.
static void fillRow(int row) {
#if defined(__SSE2__)
    uint8_t* cell = screen() + videoCellOffset(1, row);
    const __m128i blanks = _mm_unpacklo_epi8(_mm_set1_epi8(' '), _mm_set1_epi8(static_cast<char>(textAttr)));
    // Needs videoRowBytes to be a multiple of 16, or the last store would run past the row.
    for (int at = 0; at < videoRowBytes; at += 16) _mm_storeu_si128(reinterpret_cast<__m128i*>(cell + at), blanks);
#else
    fillCells(row, 1, screenColumns);
#endif
}

// Moves the window's rows up by one and blanks the bottom row in the current attribute; the cursor
// stays. A window one row high is just blanked.
static void scrollWindowUp() {
    int width = (windowRight - windowLeft + 1) * 2;
    uint8_t* top = screen() + videoCellOffset(windowLeft, windowTop);
    if (width == videoRowBytes) {
        // Whole rows lie one after the other: they move up in one piece.
        std::memmove(top, top + videoRowBytes, static_cast<size_t>((windowBottom - windowTop) * videoRowBytes));
        fillRow(windowBottom);
        return;
    }
    // Goes from the top down, so each row is copied before the one below it is overwritten. Cells
    // beside the window are not touched.
    for (int row = windowTop; row < windowBottom; ++row) {
        uint8_t* to = screen() + videoCellOffset(windowLeft, row);
        std::memmove(to, to + videoRowBytes, static_cast<size_t>(width));
    }
    fillCells(windowBottom, windowLeft, windowRight);
}

// Keeps the column: a line feed alone moves straight down.
static void lineFeed() {
    if (cursorRow < windowBottom)
        ++cursorRow;
    else
        scrollWindowUp();
}

void consoleSetEcho(ConsoleEcho rule) { echoRule = rule; }

namespace {

// BEL, BS, LF and CR act; every other character is stored.
constexpr uint32_t consoleControls = 1u << 7 | 1u << 8 | 1u << 10 | 1u << 13;
// The test against 32 comes first because shifting a 32-bit value by 32 or more is undefined.
bool isConsoleControl(uint8_t c) { return c < 32 && (consoleControls >> c & 1u); }

void consoleControl(uint8_t c) {
    switch (c) {
    case 7:
        host->bell();
        break;
    case 8:
        // Moves without erasing and stops at the window's left edge.
        if (cursorColumn > windowLeft) --cursorColumn;
        break;
    case 13:
        cursorColumn = windowLeft;
        break;
    default:  // 10
        lineFeed();
        break;
    }
}

}  // namespace

void consoleWriteChar(char c) { consoleWriteRun(&c, 1); }

namespace {

// Stores count characters from the cursor on in the cursor's row (they fit before the
// window's right edge), then moves the cursor past them, to the next row at the edge.
void storeCells(const char* chars, int count) {
    uint8_t* cell = screen() + videoCellOffset(cursorColumn, cursorRow);
    uint8_t attr = textAttr;
    int k = 0;
#if defined(__SSE2__)
    // Sixteen characters with their attribute between them: two stores of eight cells. The
    // last sixteen may overlap what was stored already, with the same cells.
    const __m128i attrs = _mm_set1_epi8(static_cast<char>(attr));
    auto store16 = [&](int at) {
        __m128i sixteen = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chars + at));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(cell + 2 * at), _mm_unpacklo_epi8(sixteen, attrs));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(cell + 2 * at + 16), _mm_unpackhi_epi8(sixteen, attrs));
    };
    for (; k + 16 <= count; k += 16) store16(k);
    // With count 20 the loop stores characters 0-15 and this store covers 4-19. Runs shorter than
    // 16 go to the loop below, as reading back from their end would start before chars.
    if (k < count && count >= 16) {
        store16(count - 16);
        k = count;
    }
#endif
    for (; k < count; ++k) {
        cell[2 * k] = static_cast<uint8_t>(chars[k]);
        cell[2 * k + 1] = attr;
    }
    cursorColumn += count;
    // Wraps at once, not at the next character: filling the window's bottom right cell already
    // scrolls it.
    if (cursorColumn > windowRight) {
        cursorColumn = windowLeft;
        lineFeed();
    }
}

void echoStartupMessage(const char* chars, int count) {
    if (echoRule == ConsoleEcho::startupMessages && !windowsLaidOut)
        host->consoleEcho(std::string_view(chars, static_cast<size_t>(count)));
}

}  // namespace

// Splits the text into control characters, acted on one by one, and stretches that each fit on one
// row. With the cursor at column 78 of a window ending at 80, "abcde" is stored as "abc", then
// "de" on the next row.
void consoleWriteRun(const char* chars, int count) {
    if (count <= 0) return;
    echoStartupMessage(chars, count);
    int i = 0;
    while (i < count) {
        auto c = static_cast<uint8_t>(chars[i]);
        if (isConsoleControl(c)) {
            consoleControl(c);
            ++i;
            continue;
        }
        // The characters that fit on the cursor's row go into video memory in one stretch.
        int end = i + (windowRight - cursorColumn + 1);
        if (end > count) end = count;
        // The character at i is known to be storable, so each stretch has at least one. This
        // relies on the cursor never resting past windowRight, which storeCells ensures.
        int stop = i + 1;
        for (;;) {
            stop += textPrintablePrefix(chars + stop, end - stop);
            if (stop >= end || isConsoleControl(static_cast<uint8_t>(chars[stop]))) break;
            ++stop;  // a control character the console stores
        }
        storeCells(chars + i, stop - i);
        i = stop;
    }
    platformActivity();
}

// Skips the search for control characters, so the caller must pass none: a CR here would be stored
// as a cell instead of moving the cursor.
void consoleWritePrintable(const char* chars, int count) {
    if (count <= 0) return;
    echoStartupMessage(chars, count);
    for (int i = 0; i < count;) {
        int n = windowRight - cursorColumn + 1;
        if (n > count - i) n = count - i;
        storeCells(chars + i, n);
        i += n;
    }
    platformActivity();
}

// Same effect as writing CR and LF, but reported as a single activity.
void consoleWriteLineEnd() {
    echoStartupMessage("\r\n", 2);
    cursorColumn = windowLeft;
    lineFeed();
    platformActivity();
}

void consoleWrite(std::string_view text) { consoleWriteRun(text.data(), static_cast<int>(text.size())); }

void consoleWriteLn(std::string_view text) {
    consoleWrite(text);
    consoleWriteChar('\r');
    consoleWriteChar('\n');
}

void consoleClearWindow() {
    for (int row = windowTop; row <= windowBottom; ++row) fillCells(row, windowLeft, windowRight);
    cursorColumn = windowLeft;
    cursorRow = windowTop;
    platformActivity();
}

// The cursor stays where it is.
void consoleClearEol() {
    fillCells(cursorRow, cursorColumn, windowRight);
    platformActivity();
}

void consoleGotoXY(int x, int y) {
    int column = windowLeft + x - 1;
    int row = windowTop + y - 1;
    // A position outside the window is ignored and the cursor stays. In a window whose left edge
    // is 11, x = 5 means screen column 15.
    if (x < 1 || y < 1 || column > windowRight || row > windowBottom) return;
    cursorColumn = column;
    cursorRow = row;
    platformActivity();
}

int consoleWhereX() { return cursorColumn - windowLeft + 1; }
int consoleWhereY() { return cursorRow - windowTop + 1; }

void consoleSetCheckSnow(bool on) { checkSnow = on; }

bool keyboardPush(uint16_t biosKey) {
    int next = (keyTail + 1) % 16;
    // With 15 keys waiting the new one is not stored, and false tells the caller so.
    if (next == keyHead) return false;
    keyBuffer[keyTail] = biosKey;
    keyTail = next;
    return true;
}

// Adding 16 keeps the difference positive after the tail wraps: head 14 and tail 2 give 4. A
// pending scan code is not counted.
int keyboardCount() { return (keyTail - keyHead + 16) % 16; }

static bool keyAvailable() { return scanCodePending || keyHead != keyTail; }

bool consoleKeyPressed() {
    // Polls only when no key waits, so a waiting key does not count towards an idle wait. The
    // second look finds what the poll brought in.
    if (keyAvailable()) return true;
    platformPoll();
    return keyAvailable();
}

bool consolePeekKey(uint16_t& key) {
    if (!keyAvailable()) platformPoll();
    if (scanCodePending) {
        // Has the form of an extended key's word, with a low byte of 0: scan code 0x48 gives
        // 0x4800. The key stays for consoleReadKey.
        key = static_cast<uint16_t>(pendingScanCode << 8);
        return true;
    }
    if (keyHead == keyTail) return false;
    key = keyBuffer[keyHead];
    return true;
}

// Blocks until a key is there; the repeated polls end in the host's idle wait. An extended key
// takes two calls: 0x4800 returns 0, then 0x48.
uint8_t consoleReadKey() {
    while (!keyAvailable()) platformPoll();
    platformActivity();
    if (scanCodePending) {
        scanCodePending = false;
        return pendingScanCode;
    }
    uint16_t key = keyBuffer[keyHead];
    keyHead = (keyHead + 1) % 16;
    // Called after the head has moved, so the ring has a free slot for the next key. The word just
    // taken is already in a local and cannot be overwritten.
    if (hostKeyboardRefill) hostKeyboardRefill();
    uint8_t character = static_cast<uint8_t>(key & 0xFF);
    if (character == 0) {
        pendingScanCode = static_cast<uint8_t>(key >> 8);
        scanCodePending = true;
    }
    return character;
}

Text consoleReadLine(int maxLength) {
    Text line;
    for (;;) {
        uint8_t key = consoleReadKey();
        if (key == 0) {
            consoleReadKey();  // an extended key has no place in a line
            continue;
        }
        if (key == 13) {
            consoleWriteChar('\r');
            consoleWriteChar('\n');
            return line;
        }
        // BEL, TAB, LF, FF and ESC are kept but not echoed: they would ring or move the cursor
        // away from the line.
        auto echoed = [](uint8_t c) { return c != 7 && c != 9 && c != 10 && c != 12 && c != 27; };
        if (key == 8) {
            if (line.length > 0) {
                --line.length;
                if (echoed(static_cast<uint8_t>(line.chars[line.length]))) consoleWrite("\b \b");
            }
            continue;
        }
        if (line.length < maxLength) {
            textAppendChar(line, static_cast<char>(key));
            if (echoed(key)) consoleWriteChar(static_cast<char>(key));
        }
    }
}
