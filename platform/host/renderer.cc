// The local screen on a host terminal: video memory drawn through ncursesw, keys decoded
// into BIOS keystrokes.
#include "platform/host/renderer.h"

#define NCURSES_WIDECHAR 1
#define NCURSES_NOMACROS 1
#include <curses.h>
#include <langinfo.h>

#include <clocale>
#include <cstdlib>
#include <cstring>

#include "platform/host/cp437.h"
#include "platform/pc/console.h"
#include "platform/pc/machine.h"

// --- Attributes -----------------------------------------------------------------------------

// The PC's colour order (black, blue, green, cyan, red, magenta, brown, grey) in the
// terminal's (black, red, green, yellow, blue, magenta, cyan, white).
static const int ansiOfPcColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

CellLook cellLook(uint8_t attribute, ColourMode mode) {
    CellLook look;
    int foreground = attribute & 0x07;
    int background = (attribute >> 4) & 0x07;
    bool bright = (attribute & 0x08) != 0;
    look.blink = (attribute & 0x80) != 0;
    switch (mode) {
    case ColourMode::sixteen:
        look.foreground = ansiOfPcColour[foreground] + (bright ? 8 : 0);
        look.background = ansiOfPcColour[background];
        break;
    case ColourMode::eight:
        look.foreground = ansiOfPcColour[foreground];
        look.background = ansiOfPcColour[background];
        look.bold = bright;
        break;
    case ColourMode::mono:
        // The monochrome adapter: black on black shows nothing, black on grey is reverse
        // video, foreground 1 is underlined; bit 3 is intensity.
        if (foreground == 0 && background == 0) {
            look.hidden = true;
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

// NUL, space and 255 (the no-break space) all look empty, so they do not count as content.
static bool isBlankCharacter(uint8_t c) { return c == 0 || c == ' ' || c == 255; }

// Whether a cell shows anything: a glyph, or a background the terminal's own does not have.
static bool cellShows(uint8_t character, const CellLook& look, ColourMode mode) {
    // Reverse video fills the cell, so even a space is visible.
    if (look.reverse) return true;
    bool colours = mode == ColourMode::eight || mode == ColourMode::sixteen;
    if (colours && look.background != 0) return true;
    return !look.hidden && !isBlankCharacter(character);
}

static void appendSgr(std::string& out, const CellLook& look, ColourMode mode) {
    // Starts from 0, so each sequence states the whole look and nothing carries over from the cell
    // before. Bold 7 on 4 in eight colours gives ESC [0;1;37;44m; a foreground of 11 in sixteen
    // colours becomes 93.
    out += "\x1b[0";
    if (look.bold) out += ";1";
    if (look.underline) out += ";4";
    if (look.blink) out += ";5";
    if (look.reverse) out += ";7";
    if (mode == ColourMode::eight || mode == ColourMode::sixteen) {
        out += ';';
        out += std::to_string(look.foreground < 8 ? 30 + look.foreground : 90 + look.foreground - 8);
        out += ';';
        out += std::to_string(40 + look.background);
    }
    out += 'm';
}

std::string screenDumpText(const uint8_t* cells, ColourMode mode) {
    int lastRow = -1;
    int rowEnd[screenRows];
    for (int row = 0; row < screenRows; ++row) {
        rowEnd[row] = 0;
        for (int column = 0; column < screenColumns; ++column) {
            const uint8_t* cell = cells + (row * screenColumns + column) * 2;
            if (cellShows(cell[0], cellLook(cell[1], mode), mode)) rowEnd[row] = column + 1;
        }
        if (rowEnd[row] > 0) lastRow = row;
    }
    std::string out;
    for (int row = 0; row <= lastRow; ++row) {
        int currentAttribute = -1;
        for (int column = 0; column < rowEnd[row]; ++column) {
            const uint8_t* cell = cells + (row * screenColumns + column) * 2;
            CellLook look = cellLook(cell[1], mode);
            if (cell[1] != currentAttribute) {
                appendSgr(out, look, mode);
                currentAttribute = cell[1];
            }
            char utf8[4];
            size_t n = utf8Encode(look.hidden ? U' ' : cp437Glyph(cell[0]), utf8);
            out.append(utf8, n);
        }
        out += "\x1b[0m\n";
    }
    return out;
}

// --- Keys -----------------------------------------------------------------------------------

// Scan codes of the letter keys, as the BIOS gives them with Alt held.
static uint8_t altScanCode(uint32_t c) {
    static const uint8_t scanOfLetter[26] = {
        0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,  // A-M
        0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,  // N-Z
    };
    if (c >= 'a' && c <= 'z') return scanOfLetter[c - 'a'];
    if (c >= 'A' && c <= 'Z') return scanOfLetter[c - 'A'];
    return 0;
}

static uint16_t extended(uint8_t scanCode) { return static_cast<uint16_t>(scanCode << 8); }

// A key code of the terminal (function and cursor keys) as a BIOS extended key; 0: none.
static uint16_t biosKeyOfKeyCode(uint32_t code) {
    if (code >= static_cast<uint32_t>(KEY_F(1)) && code <= static_cast<uint32_t>(KEY_F(10)))
        return extended(static_cast<uint8_t>(0x3B + (code - KEY_F(1))));
    switch (code) {
    case KEY_F(11):
        return extended(0x85);
    case KEY_F(12):
        return extended(0x86);
    case KEY_HOME:
    case KEY_FIND:  // the VT220 keypad's Find and Select stand where Home and End are
    case KEY_A1:
        return extended(0x47);
    case KEY_UP:
        return extended(0x48);
    case KEY_PPAGE:
    case KEY_A3:
        return extended(0x49);
    case KEY_LEFT:
        return extended(0x4B);
    case KEY_RIGHT:
        return extended(0x4D);
    case KEY_END:
    case KEY_SELECT:
    case KEY_C1:
        return extended(0x4F);
    case KEY_DOWN:
        return extended(0x50);
    case KEY_NPAGE:
    case KEY_C3:
        return extended(0x51);
    case KEY_IC:
        return extended(0x52);
    case KEY_DC:
        return extended(0x53);
    case KEY_BTAB:
        return extended(0x0F);
    case KEY_BACKSPACE:
        return 8;
    case KEY_ENTER:
        return 13;
    default:
        return 0;
    }
}

// A character the terminal sent as a BIOS key; 0: none.
static uint16_t biosKeyOfCharacter(uint32_t c, bool& ctrlBreak) {
    if (c == 3) {
        ctrlBreak = true;  // the terminal is raw: Ctrl-C arrives as a byte, as Ctrl-Break
        return 0;
    }
    if (c == 0) return extended(0x03);  // Ctrl-@ (Ctrl-Space): the BIOS's 0300h
    if (c == 127) return 8;             // the Backspace key of most terminals
    if (c < 128) return static_cast<uint16_t>(c);
    int pc = cp437FromUnicode(c);
    return pc < 0 ? 0 : static_cast<uint16_t>(pc);
}

int keyDecoderFeed(KeyDecoder& decoder, bool keyCode, uint32_t code, uint16_t out[2], bool& ctrlBreak) {
    using State = KeyDecoder::State;
    int n = 0;
    switch (decoder.state) {
    case State::ground:
        break;
    case State::escape:
        decoder.state = State::ground;
        if (!keyCode && code == '[') {
            decoder.state = State::csi;
            return 0;
        }
        if (!keyCode && code == 'O') {
            decoder.state = State::ss3;
            return 0;
        }
        if (uint8_t alt = keyCode ? 0 : altScanCode(code)) {
            out[0] = extended(alt);
            return 1;
        }
        out[n++] = 27;
        break;
    case State::csi:
        // Parameters and intermediates, then one final byte ends the sequence.
        if (!keyCode && code >= 0x20 && code <= 0x3F) return 0;
        decoder.state = State::ground;
        if (!keyCode && code >= 0x40 && code <= 0x7E) return 0;
        break;
    case State::ss3:
        decoder.state = State::ground;
        if (!keyCode && code >= 0x20 && code <= 0x7E) return 0;
        break;
    }
    if (!keyCode && code == 27) {
        decoder.state = State::escape;
        return n;
    }
    if (keyCode && code == KEY_BREAK) {
        ctrlBreak = true;
        return n;
    }
    uint16_t key = keyCode ? biosKeyOfKeyCode(code) : biosKeyOfCharacter(code, ctrlBreak);
    if (key) out[n++] = key;
    return n;
}

int keyDecoderFlush(KeyDecoder& decoder, uint16_t out[2]) {
    KeyDecoder::State state = decoder.state;
    decoder.state = KeyDecoder::State::ground;
    if (state == KeyDecoder::State::escape) {
        out[0] = 27;
        return 1;
    }
    if (state == KeyDecoder::State::ss3) {
        out[0] = extended(altScanCode('O'));
        return 1;
    }
    return 0;  // an unfinished sequence is dropped
}

// Sequences that terminals send for the same keys, whatever their description says: a door
// is often run in a terminal (or multiplexer) other than the one TERM names. Only sequences
// the description leaves free are added.
static void defineCommonKeys() {
    struct Sequence {
        const char* text;
        int code;
    };
    static const Sequence sequences[] = {
        {"\x1b[A", KEY_UP},      {"\x1bOA", KEY_UP},     {"\x1b[B", KEY_DOWN},    {"\x1bOB", KEY_DOWN},
        {"\x1b[C", KEY_RIGHT},   {"\x1bOC", KEY_RIGHT},  {"\x1b[D", KEY_LEFT},    {"\x1bOD", KEY_LEFT},
        {"\x1b[H", KEY_HOME},    {"\x1bOH", KEY_HOME},   {"\x1b[1~", KEY_HOME},   {"\x1b[7~", KEY_HOME},
        {"\x1b[F", KEY_END},     {"\x1bOF", KEY_END},    {"\x1b[4~", KEY_END},    {"\x1b[8~", KEY_END},
        {"\x1b[2~", KEY_IC},     {"\x1b[3~", KEY_DC},    {"\x1b[5~", KEY_PPAGE},  {"\x1b[6~", KEY_NPAGE},
        {"\x1bOP", KEY_F(1)},    {"\x1bOQ", KEY_F(2)},   {"\x1bOR", KEY_F(3)},    {"\x1bOS", KEY_F(4)},
        {"\x1b[11~", KEY_F(1)},  {"\x1b[12~", KEY_F(2)}, {"\x1b[13~", KEY_F(3)},  {"\x1b[14~", KEY_F(4)},
        {"\x1b[[A", KEY_F(1)},   {"\x1b[[B", KEY_F(2)},  {"\x1b[[C", KEY_F(3)},   {"\x1b[[D", KEY_F(4)},
        {"\x1b[[E", KEY_F(5)},   {"\x1b[15~", KEY_F(5)}, {"\x1b[17~", KEY_F(6)},  {"\x1b[18~", KEY_F(7)},
        {"\x1b[19~", KEY_F(8)},  {"\x1b[20~", KEY_F(9)}, {"\x1b[21~", KEY_F(10)}, {"\x1b[23~", KEY_F(11)},
        {"\x1b[24~", KEY_F(12)}, {"\x1b[Z", KEY_BTAB},
    };
    for (const Sequence& s : sequences)
        if (key_defined(s.text) == 0) define_key(s.text, s.code);
}

// --- The view -------------------------------------------------------------------------------

static SCREEN* terminalScreen = nullptr;
static FILE* terminalOut = nullptr;
static int terminalIn = -1;
static bool active = false;
// When false, drawCell replaces what lies outside ASCII.
static bool utf8Terminal = true;
static ColourMode colourMode = ColourMode::plain;

static uint8_t drawnCells[videoMemorySize];  // what the terminal shows now
static bool redrawAll = true;
static int drawnCursorColumn = -1, drawnCursorRow = -1;
static int drawnCursorShown = -1;  // -1: unknown

// Keys decoded but not yet taken by the BIOS buffer (a paste can bring more than 15).
static constexpr int waitingCapacity = 256;
// A ring: waitingHead is the oldest key, and the next free place is waitingHead + waitingCount,
// modulo the capacity.
static uint16_t waitingKeys[waitingCapacity];
static int waitingHead = 0, waitingCount = 0;
static bool inputBacklog = false;  // reading stopped for want of room
static bool inputGone = false;     // the terminal hung up: nothing more will come
// Kept between calls, because reading can stop for want of room in the middle of a key sequence.
static KeyDecoder decoder;

// Colour pair numbers: one per foreground and background, with grey on black as pair 0
// (the terminal's default colours are set to it).
static short pairNumber(const CellLook& look) {
    if (colourMode != ColourMode::eight && colourMode != ColourMode::sixteen) return 0;
    int perBackground = colourMode == ColourMode::sixteen ? 16 : 8;
    int n = look.background * perBackground + look.foreground;
    // Grey on black would be number 7 and black on black 0, so the two change places and each
    // number still stands for one combination. The highest is 7 * 16 + 15 = 127, or 63 with eight
    // foregrounds, hence the 128 and 64 pairs that rendererStart asks for.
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
            // Pair 0 is left alone here; its colours come from assume_default_colors. In the modes
            // without colours pairNumber gives only 0, so no pair is set up.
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

static bool hasStringCapability(const char* name) {
    char* value = tigetstr(const_cast<char*>(name));
    return value && value != reinterpret_cast<char*>(-1) && *value;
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
    if (!hasStringCapability("cup")) {  // a dumb or hard-copy terminal cannot place the cells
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
    defineCommonKeys();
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
    redrawAll = true;
    drawnCursorShown = -1;
    waitingHead = waitingCount = 0;
    inputBacklog = false;
    inputGone = false;
    decoder = KeyDecoder{};
    rendererDraw();
    return true;
}

bool rendererActive() { return active; }

static const uint8_t* shownVideoMemory() { return videoMemoryAt(biosVideoMode() == 7 ? 0xB000 : 0xB800); }

static void drawCell(int row, int column, uint8_t character, uint8_t attribute) {
    CellLook look = cellLook(attribute, colourMode);
    char32_t glyph = look.hidden ? U' ' : cp437Glyph(character);
    // Without UTF-8 only ASCII can be shown: the no-break space becomes a space, any other glyph a
    // question mark.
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

void rendererDraw() {
    if (!active) return;
    const uint8_t* cells = shownVideoMemory();
    int rows = LINES < screenRows ? LINES : screenRows;
    int columns = COLS < screenColumns ? COLS : screenColumns;
    bool changed = false;
    if (redrawAll) {
        werase(stdscr);
        changed = true;
    }
    for (int row = 0; row < rows; ++row)
        for (int column = 0; column < columns; ++column) {
            int i = (row * screenColumns + column) * 2;
            if (!redrawAll && cells[i] == drawnCells[i] && cells[i + 1] == drawnCells[i + 1]) continue;
            drawCell(row, column, cells[i], cells[i + 1]);
            changed = true;
        }
    std::memcpy(drawnCells, cells, sizeof drawnCells);
    redrawAll = false;

    int column = 0, row = 0;
    bool visible = false;
    consoleCursorState(column, row, visible);
    bool shown = visible && column < columns && row < rows;
    if (static_cast<int>(shown) != drawnCursorShown) {
        curs_set(shown ? 1 : 0);
        leaveok(stdscr, shown ? FALSE : TRUE);
        drawnCursorShown = shown;
        changed = true;
    }
    if (shown && (column != drawnCursorColumn || row != drawnCursorRow)) changed = true;
    if (!changed) return;
    if (shown) {
        wmove(stdscr, row, column);
        drawnCursorColumn = column;
        drawnCursorRow = row;
    }
    wrefresh(stdscr);
}

int rendererInputFd() {
    // The same limit as in rendererTakeInput: with 255 keys waiting there is no room for the two
    // that one feed may give, so there is no point in waiting for more input.
    if (!active || inputGone || waitingCount >= waitingCapacity - 1) return -1;
    return terminalIn;
}

void rendererInputGone() { inputGone = true; }

static void queueKey(uint16_t key) {
    if (waitingCount == waitingCapacity) return;
    waitingKeys[(waitingHead + waitingCount) % waitingCapacity] = key;
    ++waitingCount;
}

void rendererRefill() {
    // A key leaves the queue only once keyboardPush has taken it; a refused key stays at the head,
    // so the order holds.
    while (waitingCount > 0 && keyboardPush(waitingKeys[waitingHead])) {
        waitingHead = (waitingHead + 1) % waitingCapacity;
        --waitingCount;
    }
}

// Reads until curses has nothing more or the queue is nearly full, then hands keys to the BIOS
// buffer. A call with readable false still carries on a backlog and refills, so keys already read
// are not stranded.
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
                // A resize is no key and must not reach the decoder; it is only noted here and
                // drawn once after the loop, however many arrive.
                redrawAll = true;
                drawnCursorShown = -1;
                continue;
            }
            bool ctrlBreak = false;
            int n = keyDecoderFeed(decoder, result == KEY_CODE_YES, static_cast<uint32_t>(code), keys, ctrlBreak);
            for (int i = 0; i < n; ++i) queueKey(keys[i]);
            if (ctrlBreak) platformRequestBreak();
        }
        // With a backlog the rest of a sequence may still be unread, and flushing now would split
        // it into separate keys.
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
    // Saves curses's terminal modes for reset_prog_mode to bring back in rendererResume.
    def_prog_mode();
    endwin();
    std::fflush(terminalOut);
}

void rendererResume() {
    if (!active) return;
    reset_prog_mode();
    // Something else may have written on the terminal meanwhile, so curses must repaint it all
    // rather than trust its own picture of it.
    clearok(curscr, TRUE);
    redrawAll = true;
    drawnCursorShown = -1;
    rendererDraw();
}

void rendererStop() {
    if (!active) return;
    rendererDraw();
    bool alternate = hasStringCapability("smcup");  // endwin takes the alternate screen away
    curs_set(1);
    endwin();
    active = false;
    delscreen(terminalScreen);
    terminalScreen = nullptr;
    // What the program left on the screen stays readable, as on the PC.
    if (alternate) {
        std::string text = screenDumpText(shownVideoMemory(), colourMode);
        std::fwrite(text.data(), 1, text.size(), terminalOut);
    }
    std::fflush(terminalOut);
}
