#pragma once
// The PC's screen as a terminal shows it, as pure functions of the cells: how an attribute
// looks, a row as text with SGR attributes, the screen as text, and which rows a terminal of
// 24 rows shows. The ncurses view (renderer.h) draws with them.

#include <cstdint>
#include <string>

/// How colour attributes can be shown on the terminal.
enum class ColourMode {
    plain,    // no colours: intensity, reverse and underline only (as a monochrome screen)
    mono,     // --mono: the monochrome adapter's attributes, in grey
    eight,    // 8 colours; bright foregrounds as bold
    sixteen,  // 16 colours
};

/// How one attribute byte looks: terminal colour numbers (ANSI order) and video attributes.
struct CellLook {
    int foreground = 7;  // 0-15 (8-15 only in ColourMode::sixteen)
    int background = 0;  // 0-7
    bool bold = false;
    bool blink = false;
    bool reverse = false;
    bool underline = false;
    bool hidden = false;  // nothing shows (the monochrome adapter's black on black)
};
/// How attribute byte `attribute` looks in colour mode `mode`.
CellLook cellLook(uint8_t attribute, ColourMode mode);

/// The smallest terminal that shows the screen: both status rows and all but one row of the
/// window above them.
constexpr int rendererMinimumRows = 24;
constexpr int rendererMinimumColumns = 80;

/// Which row of the PC's screen (0-based) a terminal of terminalRows leaves out, or -1 when
/// it shows all 25. A 24-row terminal keeps both status rows and 22 of the window's 23 rows:
/// it leaves out row 1, unless the cursor is on row 1, or row 23 is blank and the cursor is
/// not on it; then it leaves out row 23. The cursor's row is always shown.
int rendererHiddenRow(const uint8_t* cells, int cursorRow, int terminalRows);
/// The terminal row (0-based) that shows PC row `row` when `hidden` is left out; -1 for the
/// hidden row itself.
int rendererTerminalRow(int row, int hidden);
/// The rows a child program (the sysop's shell) gets: the window's 23, or the 22 a 24-row
/// terminal shows of it, so that the status rows below it stay where they are.
int rendererShellRows(int terminalRows);
/// The log's line, once per run, when the local screen first shows on a 24-row terminal.
extern const char rendererShortTerminalNotice[];

/// The columns of row `row` (0-based) up to the last that shows anything.
int screenRowEnd(const uint8_t* cells, int row, ColourMode mode);
/// Appends the first `end` columns of row `row` as UTF-8 with SGR attributes, then a reset.
void screenAppendRow(std::string& out, const uint8_t* cells, int row, int end, ColourMode mode);

/// The screen as text for the terminal's normal screen once the view has ended: rows 1 to
/// the last one that shows anything, trailing blanks cut, UTF-8 with SGR attributes, each
/// row ending in a reset and a newline.
std::string screenDumpText(const uint8_t* cells, ColourMode mode);
