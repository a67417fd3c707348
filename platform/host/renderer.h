#pragma once
// The sysop's view of the PC: the 80x25 text screen of video memory drawn on a host
// terminal through ncursesw, and the terminal's keys turned into BIOS keystrokes. Inside
// the platform only (the real host backend uses it).

#include <cstdint>
#include <cstdio>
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

/// The screen as text for the terminal's normal screen once the view has ended: rows 1 to
/// the last one that shows anything, trailing blanks cut, UTF-8 with SGR attributes, each
/// row ending in a reset and a newline.
std::string screenDumpText(const uint8_t* cells, ColourMode mode);

/// Takes over the terminal on in/out (termType nullptr: $TERM). Returns false, with a reason
/// in error, when the terminal cannot show the screen.
bool rendererStart(const char* termType, FILE* in, FILE* out, bool mono, std::string& error);
/// The view is up (started and not stopped).
bool rendererActive();
/// How the view shows colour attributes on its terminal (chosen by rendererStart).
ColourMode rendererColourMode();
/// A string capability of the view's terminal (its terminfo entry); nullptr when it has none.
const char* rendererTerminalString(const char* name);
/// Brings the terminal up to date with video memory and the cursor (changed cells only).
void rendererDraw();
/// A screen the view shows instead of the PC's own: the attach tool's copy of a door's.
struct RendererScreen {
    const uint8_t* cells = nullptr;  // 4,000 bytes laid out as video memory
    int cursorColumn = 0;            // 0-based
    int cursorRow = 0;
    bool cursorVisible = false;
};
/// Shows screen from now on (nullptr: the PC's video memory and cursor again); the caller
/// keeps it alive and calls rendererDraw when it has changed.
void rendererShow(const RendererScreen* screen);
/// The next draw rewrites every cell: what the terminal shows is not known any more.
void rendererInvalidate();
/// What a child program should find on the terminal's normal screen: the screen cleared,
/// the cells as text and the cursor at column, row (0-based).
std::string rendererChildScreen(const uint8_t* cells, int column, int row);
/// The descriptor to watch for keys; -1 while no keys should be read (or no view).
int rendererInputFd();
/// The terminal's input has hung up: it is not watched any more (the screen stays).
void rendererInputGone();
/// After a wait: reads what the terminal sent (readable: the descriptor had input) and puts
/// the keys into the BIOS keyboard buffer; keys that do not fit wait for rendererRefill.
void rendererTakeInput(bool readable);
/// Moves waiting keys into the BIOS keyboard buffer as it empties.
void rendererRefill();
/// Sounds the terminal's bell (BEL on the console).
void rendererBell();
/// Hands the terminal to a child program in its normal modes.
void rendererSuspend();
/// Takes the terminal back from a child program: the view's modes again, and a full redraw.
void rendererResume();
/// Ends the view: the terminal as it was, then (printLastScreen) the last screen printed on
/// its normal screen.
void rendererStop(bool printLastScreen = true);
