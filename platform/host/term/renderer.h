#pragma once
// The sysop's view of the PC: the 80x25 text screen of video memory drawn on a host
// terminal through ncursesw, and the terminal's keys turned into BIOS keystrokes. Inside
// the platform only (the real host backend uses it).

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/host/term/screen_text.h"

/// Takes over the terminal on in/out (termType nullptr: $TERM). Returns false, with a reason
/// in error, when the terminal cannot show the screen.
bool rendererStart(const char* termType, FILE* in, FILE* out, bool mono, std::string& error);
/// The view's terminal is at least 80 x 24. Else false, with what to tell the sysop in message.
bool rendererTerminalFits(std::string& message);
/// True once, the first time the view has been drawn on a 24-row terminal (for the log).
bool rendererTakeShortNotice();
/// A line below the screen on a terminal of more than 25 rows (nullptr: none); it also goes
/// below the message a terminal too small for the screen gets.
void rendererSetHint(const char* text);
/// A question for the sysop (nullptr: none): on the row below the screen when the terminal
/// has one, else over the screen's last row until it is taken away.
void rendererSetPrompt(const char* text);
/// The view is up (started and not stopped).
bool rendererActive();
/// How the view shows colour attributes on its terminal (chosen by rendererStart).
ColourMode rendererColourMode();
/// A string capability of the view's terminal (its terminfo entry); nullptr when it has none.
const char* rendererTerminalString(const char* name);
/// Brings the terminal up to date with video memory and the cursor (changed cells only).
void rendererDraw();
/// A screen the view shows instead of the PC's own: the attach client's copy of a door's.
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
/// the cells as text laid out as the view shows them, the scrolling region set to the
/// window's rows (rendererShellRows) so the status rows stay below, and the cursor at column,
/// row (0-based, PC rows).
std::string rendererChildScreen(const uint8_t* cells, int column, int row);
/// Row `row` (0-based) of cells as text with SGR attributes, trailing blanks cut, ending in
/// a reset (nothing else: no line end).
std::string rendererRowText(const uint8_t* cells, int row);
/// The terminal itself is the child's (a local screen): its window size becomes the window's
/// rendererShellRows x 80 until rendererResume puts the terminal's own back.
void rendererChildWindow();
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
/// Takes the terminal back from a child program: the whole terminal scrolls again, its own
/// window size, the view's modes, and a full redraw (the status rows included).
void rendererResume();
/// Ends the view: the terminal as it was, then (printLastScreen) the last screen printed on
/// its normal screen.
void rendererStop(bool printLastScreen = true);
