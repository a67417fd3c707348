// The local screen on a host terminal: video memory drawn through ncursesw, keys decoded
// into BIOS keystrokes.
#include "platform/host/term/renderer.h"

#define NCURSES_WIDECHAR 1
#define NCURSES_NOMACROS 1
#include <curses.h>
#include <langinfo.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <cstring>

#include "platform/host/term/key_decoder.h"
#include "platform/pc/code_page.h"
#include "platform/pc/colour.h"
#include "platform/pc/console.h"
#include "platform/pc/machine.h"

// --- The view -------------------------------------------------------------------------------

static SCREEN* terminalScreen = nullptr;
static FILE* terminalOut = nullptr;
static int terminalIn = -1;
static bool active = false;
// A child (the sysop's shell) has written on the terminal's normal screen since the start.
static bool childUsedNormalScreen = false;
static bool utf8Terminal = true;
static ColourMode colourMode = ColourMode::plain;

static uint8_t drawnCells[videoMemorySize];  // what the terminal shows now
static bool redrawAll = true;
static int drawnCursorColumn = -1, drawnCursorRow = -1;
static int drawnCursorShown = -1;  // -1: unknown
static int drawnHidden = -1;       // the PC row left out on the terminal (-1: none)
static bool drawnSmall = false;    // the terminal shows the message that it is too small
static bool shortNoticeGiven = false, shortNoticePending = false;
static char hintText[320] = "", promptText[320] = "";
static bool childWindowSet = false;  // the terminal's size was changed for a child
static winsize terminalWindow{}, childWindow{};

// Keys decoded but not yet taken by the BIOS buffer (a paste can bring more than 15).
static constexpr int waitingCapacity = 256;
static uint16_t waitingKeys[waitingCapacity];
static int waitingHead = 0, waitingCount = 0;
static bool inputBacklog = false;  // reading stopped for want of room
static bool inputGone = false;     // the terminal hung up: nothing more will come
static bool suspended = false;     // a child program has the terminal
static KeyDecoder decoder;

// Colour pair numbers: one per foreground and background, with grey on black as pair 0
// (the terminal's default colours are set to it).
static short pairNumber(const CellLook& look) {
    if (colourMode != ColourMode::eight && colourMode != ColourMode::sixteen) return 0;
    int perBackground = colourMode == ColourMode::sixteen ? 16 : 8;
    int n = look.background * perBackground + look.foreground;
    if (n == 7) return 0;
    if (n == 0) return 7;
    return static_cast<short>(n);
}

static void initPairs() {
    int foregrounds = colourMode == ColourMode::sixteen ? 16 : 8;
    for (int background = 0; background < 8; ++background)
        for (int foreground = 0; foreground < foregrounds; ++foreground) {
            CellLook look;
            look.foreground = foreground;
            look.background = background;
            short pair = pairNumber(look);
            if (pair != 0) init_pair(pair, static_cast<short>(foreground), static_cast<short>(background));
        }
}

// The glyphs need a UTF-8 terminal; a locale that is not UTF-8 gets C.UTF-8 for characters.
static bool chooseUtf8Locale() {
    std::setlocale(LC_CTYPE, "");
    if (std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0) return true;
    if (std::setlocale(LC_CTYPE, "C.UTF-8") && std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0) return true;
    return false;
}

const char* rendererTerminalString(const char* name) {
    char* value = tigetstr(name);
    return value && value != reinterpret_cast<char*>(-1) && *value ? value : nullptr;
}

bool rendererStart(const char* termType, FILE* in, FILE* out, bool mono, std::string& error) {
    if (active) return true;
    utf8Terminal = chooseUtf8Locale();
    terminalScreen = newterm(termType, out, in);
    if (!terminalScreen) {
        const char* name = termType ? termType : std::getenv("TERM");
        error = std::string("cannot show the local screen on terminal type '") + (name ? name : "") + "'";
        return false;
    }
    set_term(terminalScreen);
    if (!rendererTerminalString("cup")) {  // a dumb or hard-copy terminal cannot place the cells
        endwin();
        delscreen(terminalScreen);
        terminalScreen = nullptr;
        const char* name = termType ? termType : std::getenv("TERM");
        error = std::string("terminal type '") + (name ? name : "") + "' cannot place the cursor";
        return false;
    }
    terminalOut = out;
    terminalIn = fileno(in);
    raw();
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    keypad(stdscr, TRUE);
    nodelay(stdscr, TRUE);
    typeahead(-1);  // draw whole screens; keys are read at the next wait anyway
    set_escdelay(25);
    keyDecoderDefineCommonKeys();
    if (has_colors()) {
        start_color();
        assume_default_colors(COLOR_WHITE, COLOR_BLACK);
        if (mono)
            colourMode = ColourMode::mono;
        else if (COLORS >= 16 && COLOR_PAIRS >= 128)
            colourMode = ColourMode::sixteen;
        else if (COLORS >= 8 && COLOR_PAIRS >= 64)
            colourMode = ColourMode::eight;
        else
            colourMode = ColourMode::plain;
        initPairs();
    } else {
        colourMode = mono ? ColourMode::mono : ColourMode::plain;
    }
    active = true;
    childUsedNormalScreen = false;
    redrawAll = true;
    drawnCursorShown = -1;
    drawnHidden = -1;
    drawnSmall = false;
    childWindowSet = false;
    waitingHead = waitingCount = 0;
    inputBacklog = false;
    inputGone = false;
    decoder = KeyDecoder{};
    rendererDraw();
    return true;
}

bool rendererActive() { return active; }

ColourMode rendererColourMode() { return colourMode; }

static void drawCell(int row, int column, uint8_t character, uint8_t attribute) {
    CellLook look = cellLook(attribute, colourMode);
    char32_t glyph = look.hidden ? U' ' : cp437Glyph(character);
    if (!utf8Terminal && glyph >= 0x80) glyph = glyph == 0xA0 ? U' ' : U'?';
    wchar_t text[2] = {static_cast<wchar_t>(glyph), 0};
    attr_t attrs = A_NORMAL;
    if (look.bold) attrs |= A_BOLD;
    if (look.blink) attrs |= A_BLINK;
    if (look.reverse) attrs |= A_REVERSE;
    if (look.underline) attrs |= A_UNDERLINE;
    cchar_t cell;
    setcchar(&cell, text, attrs, pairNumber(look), nullptr);
    mvwadd_wch(stdscr, row, column, &cell);  // the bottom right cell reports ERR but is drawn
}

static const RendererScreen* shownScreen = nullptr;  // nullptr: the PC's own

void rendererShow(const RendererScreen* screen) {
    shownScreen = screen;
    redrawAll = true;
}

void rendererInvalidate() {
    redrawAll = true;
    drawnCursorShown = -1;
}

static const uint8_t* shownCells() { return shownScreen ? shownScreen->cells : videoAdapterMemory(); }

bool rendererTerminalFits(std::string& message) {
    if (!active || (LINES >= rendererMinimumRows && COLS >= rendererMinimumColumns)) return true;
    message = "the local screen needs a terminal of at least 80 x 24, and this one is " + std::to_string(COLS) + " x " +
              std::to_string(LINES);
    return false;
}

bool rendererTakeShortNotice() {
    if (!shortNoticePending) return false;  // asked at every wait: the page is written only for news
    shortNoticePending = false;
    return true;
}

static void setNote(char* note, size_t capacity, const char* text) {
    const char* value = text ? text : "";
    if (std::strncmp(note, value, capacity) == 0) return;
    std::snprintf(note, capacity, "%s", value);
    redrawAll = true;
}

void rendererSetHint(const char* text) { setNote(hintText, sizeof hintText, text); }

void rendererSetPrompt(const char* text) { setNote(promptText, sizeof promptText, text); }

// A row of the view's own (the hint, a prompt): reverse video across the screen's width.
static void drawNote(int row, const char* text) {
    wattr_on(stdscr, A_REVERSE, nullptr);
    mvwaddnstr(stdscr, row, 0, text, screenColumns);
    for (int column = getcurx(stdscr); column < screenColumns && column > 0; ++column) waddch(stdscr, ' ');
    wattr_off(stdscr, A_REVERSE, nullptr);
}

// A terminal too small for the screen shows why, and what the sysop can do, until it grows.
static void drawTooSmall() {
    werase(stdscr);
    char size[64];
    std::snprintf(size, sizeof size, "this terminal is %d x %d.", COLS, LINES);
    const char* lines[] = {"The door's screen needs 80 x 24;", size, "Enlarge it.", hintText, promptText};
    int row = 0;
    for (const char* line : lines)
        if (row < LINES && line[0]) mvwaddnstr(stdscr, row++, 0, line, COLS);
    curs_set(0);
    drawnCursorShown = -1;
    wrefresh(stdscr);
}

void rendererDraw() {
    if (!active) return;
    const uint8_t* cells = shownCells();
    if (LINES < rendererMinimumRows || COLS < rendererMinimumColumns) {
        if (!drawnSmall || redrawAll) drawTooSmall();
        drawnSmall = true;
        redrawAll = false;
        return;
    }
    if (drawnSmall) {
        drawnSmall = false;
        redrawAll = true;
    }
    int column = 0, row = 0;
    bool visible = false;
    if (shownScreen) {
        column = shownScreen->cursorColumn;
        row = shownScreen->cursorRow;
        visible = shownScreen->cursorVisible;
    } else {
        consoleCursorState(column, row, visible);
    }
    int hidden = rendererHiddenRow(cells, row, LINES);
    if (hidden >= 0 && !shortNoticeGiven) shortNoticeGiven = shortNoticePending = true;
    if (hidden != drawnHidden) {
        drawnHidden = hidden;
        redrawAll = true;
    }
    int lastRow = rendererTerminalRow(screenRows - 1, hidden);
    bool noteRow = LINES > lastRow + 1;
    // Without a row of its own, a prompt takes the screen's last row while it is up.
    int rowsDrawn = promptText[0] && !noteRow ? screenRows - 1 : screenRows;
    bool changed = false;
    if (redrawAll) {
        werase(stdscr);
        changed = true;
    }
    // Most looks find the screen as it was drawn: one comparison says so.
    if (redrawAll || std::memcmp(cells, drawnCells, sizeof drawnCells) != 0) {
        for (int pcRow = 0; pcRow < rowsDrawn; ++pcRow) {
            int terminalRow = rendererTerminalRow(pcRow, hidden);
            if (terminalRow < 0) continue;
            for (int x = 0; x < screenColumns; ++x) {
                int i = videoCellOffset(x + 1, pcRow + 1);
                if (!redrawAll && cells[i] == drawnCells[i] && cells[i + 1] == drawnCells[i + 1]) continue;
                // Erased, the window holds blanks in grey on black already.
                if (redrawAll && cells[i] == ' ' && cells[i + 1] == 0x07) continue;
                drawCell(terminalRow, x, cells[i], cells[i + 1]);
                changed = true;
            }
        }
        std::memcpy(drawnCells, cells, sizeof drawnCells);
    }
    if (redrawAll) {
        if (promptText[0])
            drawNote(noteRow ? lastRow + 1 : lastRow, promptText);
        else if (hintText[0] && noteRow)
            drawNote(lastRow + 1, hintText);
    }
    redrawAll = false;

    int cursorRow = rendererTerminalRow(row, hidden);
    bool shown = visible && column < screenColumns && cursorRow >= 0 && row < rowsDrawn;
    if (static_cast<int>(shown) != drawnCursorShown) {
        curs_set(shown ? 1 : 0);
        leaveok(stdscr, shown ? FALSE : TRUE);
        drawnCursorShown = shown;
        changed = true;
    }
    if (shown && (column != drawnCursorColumn || cursorRow != drawnCursorRow)) changed = true;
    if (!changed) return;
    if (shown) {
        wmove(stdscr, cursorRow, column);
        drawnCursorColumn = column;
        drawnCursorRow = cursorRow;
    }
    wrefresh(stdscr);
}

int rendererInputFd() {
    if (!active || suspended || inputGone || waitingCount >= waitingCapacity - 1) return -1;
    return terminalIn;
}

void rendererInputGone() { inputGone = true; }

static void queueKey(uint16_t key) {
    if (waitingCount == waitingCapacity) return;
    waitingKeys[(waitingHead + waitingCount) % waitingCapacity] = key;
    ++waitingCount;
}

void rendererRefill() {
    while (waitingCount > 0 && keyboardPush(waitingKeys[waitingHead])) {
        waitingHead = (waitingHead + 1) % waitingCapacity;
        --waitingCount;
    }
}

void rendererTakeInput(bool readable) {
    if (!active) return;
    if (readable || inputBacklog) {
        inputBacklog = false;
        uint16_t keys[2];
        for (;;) {
            if (waitingCount > waitingCapacity - 2) {
                inputBacklog = true;
                break;
            }
            wint_t code = 0;
            int result = wget_wch(stdscr, &code);
            if (result == ERR) break;
            if (result == KEY_CODE_YES && code == KEY_RESIZE) {
                redrawAll = true;
                drawnCursorShown = -1;
                continue;
            }
            bool ctrlBreak = false;
            int n = keyDecoderFeed(decoder, result == KEY_CODE_YES, static_cast<uint32_t>(code), keys, ctrlBreak);
            for (int i = 0; i < n; ++i) queueKey(keys[i]);
            if (ctrlBreak) platformRequestBreak();
        }
        if (!inputBacklog) {
            int n = keyDecoderFlush(decoder, keys);
            for (int i = 0; i < n; ++i) queueKey(keys[i]);
        }
        if (redrawAll) rendererDraw();
    }
    rendererRefill();
}

void rendererBell() {
    if (active) beep();
}

void rendererSuspend() {
    if (!active) return;
    childUsedNormalScreen = true;
    suspended = true;  // its keys are the child's
    def_prog_mode();
    endwin();
    std::fflush(terminalOut);
}

void rendererChildWindow() {
    // Only a pseudo-terminal's size is a note for its programs; a console's (a Linux virtual
    // terminal) would resize the display itself. There the scrolling region alone keeps the
    // child's output above the status rows.
    const char* name = ttyname(terminalIn);
    if (!name || std::strncmp(name, "/dev/pts/", 9) != 0) return;
    if (!active || ioctl(terminalIn, TIOCGWINSZ, &terminalWindow) != 0) return;
    childWindow = terminalWindow;
    childWindow.ws_row = static_cast<unsigned short>(rendererShellRows(terminalWindow.ws_row));
    if (childWindow.ws_col > screenColumns) childWindow.ws_col = screenColumns;
    childWindowSet = ioctl(terminalIn, TIOCSWINSZ, &childWindow) == 0;
}

void rendererResume() {
    suspended = false;
    if (!active) return;
    if (childWindowSet) {
        // A terminal resized meanwhile has told its own size already: that one stays.
        winsize now{};
        if (ioctl(terminalIn, TIOCGWINSZ, &now) == 0 && now.ws_row == childWindow.ws_row &&
            now.ws_col == childWindow.ws_col)
            ioctl(terminalIn, TIOCSWINSZ, &terminalWindow);
        childWindowSet = false;
    }
    if (const char* region = rendererTerminalString("csr")) {
        std::fputs(tiparm(region, 0, LINES - 1), terminalOut);
        std::fflush(terminalOut);
    }
    reset_prog_mode();
    clearok(curscr, TRUE);
    redrawAll = true;
    drawnCursorShown = -1;
    rendererDraw();
}

void rendererStop(bool printLastScreen) {
    suspended = false;
    if (!active) return;
    rendererDraw();
    bool alternate = rendererTerminalString("smcup") != nullptr;  // endwin takes the alternate screen away
    // After a shell the normal screen holds the door's old screen and the shell's output: the
    // last screen goes onto a cleared one, not over them (asked for while the terminal's
    // description is still loaded).
    std::string text;
    if (const char* clear = childUsedNormalScreen ? rendererTerminalString("clear") : nullptr) text = clear;
    curs_set(1);
    endwin();
    active = false;
    delscreen(terminalScreen);
    terminalScreen = nullptr;
    // What the program left on the screen stays readable, as on the PC.
    if (alternate && printLastScreen) {
        text += screenDumpText(shownCells(), colourMode);
        std::fwrite(text.data(), 1, text.size(), terminalOut);
    }
    std::fflush(terminalOut);
}

std::string rendererRowText(const uint8_t* cells, int row) {
    std::string out;
    screenAppendRow(out, cells, row, screenRowEnd(cells, row, colourMode), colourMode);
    return out;
}

std::string rendererChildScreen(const uint8_t* cells, int column, int row) {
    std::string out;
    if (const char* clear = rendererTerminalString("clear")) out += clear;
    const char* move = rendererTerminalString("cup");
    int hidden = rendererHiddenRow(cells, row, LINES);
    for (int pcRow = 0; pcRow < screenRows; ++pcRow) {
        int terminalRow = rendererTerminalRow(pcRow, hidden);
        if (terminalRow < 0 || screenRowEnd(cells, pcRow, colourMode) == 0) continue;
        if (move) out += tiparm(move, terminalRow, 0);
        out += rendererRowText(cells, pcRow);
    }
    int lastRow = rendererTerminalRow(screenRows - 1, hidden);
    if (hintText[0] && LINES > lastRow + 1 && move) {
        out += tiparm(move, lastRow + 1, 0);
        out += "\x1b[7m";
        out += hintText;
        out += "\x1b[0m";
    }
    // The child scrolls the window's rows only (setting the region homes the cursor).
    if (const char* region = rendererTerminalString("csr")) out += tiparm(region, 0, rendererShellRows(LINES) - 1);
    int cursorRow = rendererTerminalRow(row, hidden);
    if (move) out += tiparm(move, cursorRow < 0 ? 0 : cursorRow, column);
    return out;
}
