// The PC's screen as text, and its rows on a terminal of 24: pure functions of the cells,
// apart from the ncurses view (renderer.cc) that draws them.
#include "platform/host/term/screen_text.h"

#include "platform/pc/code_page.h"
#include "platform/pc/colour.h"
#include "platform/pc/console.h"

namespace {
// Turns PC text cells, each a character byte followed by an attribute byte, into terminal text,
// and maps their rows onto a shorter terminal. cellLook decodes the attribute for one colour mode;
// screenRowEnd measures a row with it and screenAppendRow writes the row with it, so both need the
// same mode. screenDumpText runs that pair over the screen. Separately, rendererHiddenRow picks
// the row to drop, and rendererTerminalRow takes that result to shift the others. No state is kept
// between calls.
constexpr int windowRows = 23;  // the door's window; rows 24 and 25 are its status rows
}  // namespace

// --- Attributes -----------------------------------------------------------------------------

CellLook cellLook(uint8_t attribute, ColourMode mode) {
    CellLook look;
    // For example, 0x9E splits into foreground 6, background 1, bright and blinking.
    int foreground = attribute & 0x07;
    int background = (attribute >> 4) & 0x07;
    bool bright = (attribute & 0x08) != 0;
    look.blink = (attribute & 0x80) != 0;
    switch (mode) {
    case ColourMode::sixteen:
        // The PC numbers blue 1 and red 4, ANSI the reverse. The 8 is added after the lookup
        // because the index has only three bits.
        look.foreground = pcAnsiColourSwap[foreground] + (bright ? 8 : 0);
        look.background = pcAnsiColourSwap[background];
        break;
    case ColourMode::eight:
        look.foreground = pcAnsiColourSwap[foreground];
        look.background = pcAnsiColourSwap[background];
        look.bold = bright;
        break;
    case ColourMode::mono:
        // The monochrome adapter: black on black shows nothing, black on grey is reverse
        // video, foreground 1 is underlined; bit 3 is intensity.
        if (foreground == 0 && background == 0) {
            look.hidden = true;
            // Without this, 0x80 would still send the blink code for a cell that shows nothing.
            look.blink = false;
        } else if (foreground == 0 && background == 7) {
            look.reverse = true;
        } else {
            look.underline = foreground == 1;
        }
        look.bold = bright && !look.hidden;
        break;
    case ColourMode::plain:
        // A colour screen on a terminal without colours: a coloured background as reverse video.
        look.reverse = background != 0;
        look.bold = bright;
        break;
    }
    return look;
}

static bool isBlankCharacter(uint8_t c) { return c == 0 || c == ' ' || c == 255; }

// Whether a cell shows anything: a glyph, or a background the terminal's own does not have.
static bool cellShows(uint8_t character, const CellLook& look, ColourMode mode) {
    // Tested before the character, since a reversed space is still a visible block.
    if (look.reverse) return true;
    bool colours = mode == ColourMode::eight || mode == ColourMode::sixteen;
    if (colours && look.background != 0) return true;
    return !look.hidden && !isBlankCharacter(character);
}

static void appendSgr(std::string& out, const CellLook& look, ColourMode mode) {
    // Starting from a reset makes each sequence complete, so nothing carries over from the
    // attribute before.
    out += "\x1b[0";
    if (look.bold) out += ";1";
    if (look.underline) out += ";4";
    if (look.blink) out += ";5";
    if (look.reverse) out += ";7";
    if (mode == ColourMode::eight || mode == ColourMode::sixteen) {
        out += ';';
        // Foreground 3 gives 33; foreground 11 gives 90 + 11 - 8 = 93.
        out += std::to_string(look.foreground < 8 ? 30 + look.foreground : 90 + look.foreground - 8);
        out += ';';
        out += std::to_string(40 + look.background);
    }
    out += 'm';
}

int screenRowEnd(const uint8_t* cells, int row, ColourMode mode) {
    int end = 0;
    for (int column = 0; column < screenColumns; ++column) {
        const uint8_t* cell = cells + videoCellOffset(column + 1, row + 1);
        // The scan runs on past blanks, so gaps inside the text are kept; an empty row gives 0.
        if (cellShows(cell[0], cellLook(cell[1], mode), mode)) end = column + 1;
    }
    return end;
}

void screenAppendRow(std::string& out, const uint8_t* cells, int row, int end, ColourMode mode) {
    // No attribute byte equals -1, so the first cell always sends its attributes.
    int currentAttribute = -1;
    for (int column = 0; column < end; ++column) {
        const uint8_t* cell = cells + videoCellOffset(column + 1, row + 1);
        CellLook look = cellLook(cell[1], mode);
        if (cell[1] != currentAttribute) {
            appendSgr(out, look, mode);
            currentAttribute = cell[1];
        }
        char utf8[4];
        size_t n = utf8Encode(look.hidden ? U' ' : cp437Glyph(cell[0]), utf8);
        out.append(utf8, n);
    }
    out += "\x1b[0m";
}

std::string screenDumpText(const uint8_t* cells, ColourMode mode) {
    int lastRow = -1;
    int ends[screenRows];
    for (int row = 0; row < screenRows; ++row) {
        ends[row] = screenRowEnd(cells, row, mode);
        // Blank rows above the last visible one are kept; a blank screen leaves -1 and gives an
        // empty string.
        if (ends[row] > 0) lastRow = row;
    }
    std::string out;
    for (int row = 0; row <= lastRow; ++row) {
        screenAppendRow(out, cells, row, ends[row], mode);
        out += '\n';
    }
    return out;
}

// --- Terminals of 24 rows -------------------------------------------------------------------

static bool rowBlank(const uint8_t* cells, int row) {
    for (int column = 1; column <= screenColumns; ++column) {
        const uint8_t* cell = cells + videoCellOffset(column, row + 1);
        if (!isBlankCharacter(cell[0]) || (cell[1] & 0x70) != 0) return false;
    }
    return true;
}

int rendererHiddenRow(const uint8_t* cells, int cursorRow, int terminalRows) {
    if (terminalRows >= screenRows) return -1;
    constexpr int first = 0, last = windowRows - 1;
    if (cursorRow == first) return last;
    // A blank row is the cheapest to lose, but never the cursor's.
    if (cursorRow != last && rowBlank(cells, last)) return last;
    return first;
}

int rendererTerminalRow(int row, int hidden) {
    if (hidden < 0 || row < hidden) return row;
    // With row 22 hidden, 21 stays 21, 22 gives -1 and 23 becomes 22.
    return row == hidden ? -1 : row - 1;
}

int rendererShellRows(int terminalRows) {
    if (terminalRows >= screenRows) return windowRows;
    // 24 rows give 22; three or fewer still give 1, never zero or less.
    return terminalRows > 3 ? terminalRows - 2 : 1;
}

// The row counts are spelled out here, so they must be changed along with windowRows.
const char rendererShortTerminalNotice[] =
    "the local screen is on a terminal of 24 rows: both status rows, and 22 of the window's 23 "
    "rows above them (the cursor's always)";
