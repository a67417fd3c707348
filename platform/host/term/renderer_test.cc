/*
 * Tests the local screen in two layers. The first tests call plain functions on cell arrays built
 * by hand: how attributes look, how a screen becomes text, which row a 24-row terminal leaves out.
 * The rest run the real renderer on a pseudo-terminal, where a thread collects what it writes to
 * the slave side and type plays the keyboard from the master side. The renderer keeps its state in
 * file-level variables, so the fixture starts and stops it around each test, and what a start does
 * not reset lives on into the next test.
 */
#include "platform/host/term/renderer.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#define NCURSES_WIDECHAR 1
#define NCURSES_NOMACROS 1
#include <curses.h>

#include "platform/pc/backend.h"
#include "platform/pc/console.h"
#include "platform/pc/machine.h"
#include "platform/scripted/scripted.h"

namespace {

// --- Attributes and the final screen ---------------------------------------------------------

TEST(CellLookTest, ColourAttributesInEachMode) {
    struct Case {
        uint8_t attribute;
        ColourMode mode;
        int foreground, background;
        bool bold, blink, reverse, underline, hidden;
    };
    // The PC and the terminal number their colours differently: 0x1E is yellow (14) on blue (1),
    // which the terminal calls 11 on 4. With eight colours the bright bit turns into bold, leaving
    // foreground 3. In mono and plain modes the colours stay at 7 on 0 and only the flags tell the
    // attributes apart.
    const Case cases[] = {
        {0x07, ColourMode::sixteen, 7, 0, false, false, false, false, false},
        {0x1E, ColourMode::sixteen, 11, 4, false, false, false, false, false},  // yellow on blue
        {0x70, ColourMode::sixteen, 0, 7, false, false, false, false, false},   // the status area
        {0x8C, ColourMode::sixteen, 9, 0, false, true, false, false, false},    // blinking light red
        {0x36, ColourMode::sixteen, 3, 6, false, false, false, false, false},   // brown on cyan
        {0x1E, ColourMode::eight, 3, 4, true, false, false, false, false},      // bright as bold
        {0x08, ColourMode::eight, 0, 0, true, false, false, false, false},
        {0x07, ColourMode::mono, 7, 0, false, false, false, false, false},
        {0x0F, ColourMode::mono, 7, 0, true, false, false, false, false},
        {0x70, ColourMode::mono, 7, 0, false, false, true, false, false},
        {0x01, ColourMode::mono, 7, 0, false, false, false, true, false},
        {0x00, ColourMode::mono, 7, 0, false, false, false, false, true},
        {0x88, ColourMode::mono, 7, 0, false, false, false, false, true},
        {0x70, ColourMode::plain, 7, 0, false, false, true, false, false},
        {0x1F, ColourMode::plain, 7, 0, true, false, true, false, false},
    };
    for (const Case& c : cases) {
        CellLook look = cellLook(c.attribute, c.mode);
        SCOPED_TRACE(testing::Message() << "attribute " << std::hex << int(c.attribute) << " mode " << int(c.mode));
        EXPECT_EQ(look.foreground, c.foreground);
        EXPECT_EQ(look.background, c.background);
        EXPECT_EQ(look.bold, c.bold);
        EXPECT_EQ(look.blink, c.blink);
        EXPECT_EQ(look.reverse, c.reverse);
        EXPECT_EQ(look.underline, c.underline);
        EXPECT_EQ(look.hidden, c.hidden);
    }
}

// A blank screen laid out as video memory: each cell is a character byte followed by its
// attribute, here a space in grey on black.
struct Screen {
    uint8_t cells[videoMemorySize];
    Screen() {
        for (int i = 0; i < videoMemorySize; i += 2) {
            cells[i] = ' ';
            cells[i + 1] = 0x07;
        }
    }
    // Column and row count from 1, and nothing is clipped, so the text must end within the 25
    // rows. For example, column 5 of row 3 starts at byte (2 * 80 + 4) * 2 = 328.
    void put(int column, int row, const char* text, uint8_t attribute) {
        for (int i = 0; text[i]; ++i) {
            uint8_t* cell = cells + ((row - 1) * screenColumns + column - 1 + i) * 2;
            cell[0] = static_cast<uint8_t>(text[i]);
            cell[1] = attribute;
        }
    }
};

// The empty row 2 still gives a line, with only a reset, because row 3 shows something. The four
// blanks before the arrow are kept too, since they put it in column 5. Control codes such as 0x07
// and 0x19 come out as their code page glyphs.
TEST(ScreenDumpTest, RowsUpToTheLastThatShowsAnythingWithTrailingBlanksCut) {
    Screen screen;
    screen.put(1, 1, "\x07\x07\xFE ERROR: x", 0x07);
    screen.put(5, 3, "\x19", 0x1E);
    EXPECT_EQ(screenDumpText(screen.cells, ColourMode::sixteen),
              "\x1b[0;37;40m\xE2\x80\xA2\xE2\x80\xA2\xE2\x96\xA0 ERROR: x\x1b[0m\n"
              "\x1b[0m\n"
              "\x1b[0;37;40m    \x1b[0;93;44m\xE2\x86\x93\x1b[0m\n");
}

TEST(ScreenDumpTest, BlankScreenGivesNothingAndColouredBlanksCount) {
    Screen screen;
    EXPECT_EQ(screenDumpText(screen.cells, ColourMode::sixteen), "");
    // Only row 24 shows anything, yet the 23 blank rows above it count, hence 24 line ends. Within
    // the row, 78 grey blanks lead up to the two coloured ones in columns 79 and 80.
    screen.put(79, 24, "  ", 0x70);  // a blank status bar still shows
    std::string text = screenDumpText(screen.cells, ColourMode::eight);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 24);
    EXPECT_NE(text.find("\x1b[0;37;40m" + std::string(78, ' ') + "\x1b[0;30;47m  \x1b[0m\n"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 5), "\x1b[0m\n");
    // A monochrome screen's black on black shows nothing, whatever the character.
    Screen mono;
    mono.put(1, 2, "secret", 0x00);
    EXPECT_EQ(screenDumpText(mono.cells, ColourMode::mono), "");
    // Row 2 still holds the hidden text, so a single line in the result proves that it does not
    // lengthen the dump.
    mono.put(1, 1, "ok", 0x0F);
    EXPECT_EQ(screenDumpText(mono.cells, ColourMode::mono), "\x1b[0;1mok\x1b[0m\n");
}

// --- Terminals of 24 rows -------------------------------------------------------------------

TEST(ShortTerminalTest, TheRowLeftOutKeepsTheCursorAndBothStatusRows) {
    Screen full, lastBlank;
    for (int row = 1; row <= 25; ++row) full.put(1, row, "x", 0x07);
    // Row 23, the last one above the two status rows, is blank here; that makes it the first
    // candidate to be left out.
    for (int row = 1; row <= 22; ++row) lastBlank.put(1, row, "x", 0x07);
    Screen colouredBar = lastBlank;
    colouredBar.put(1, 23, " ", 0x17);  // a blank on a background shows
    struct Case {
        const char* what;
        const Screen& screen;
        int cursorRow, terminalRows, hidden;
    };
    // Unlike the rows given to put, cursorRow and hidden count from 0: 22 is row 23, and -1 means
    // that no row is left out.
    const Case cases[] = {
        {"25 rows show everything", full, 0, 25, -1},
        {"more rows too", full, 22, 50, -1},
        {"row 1 goes", full, 10, 24, 0},
        {"the cursor on row 23", full, 22, 24, 0},
        {"the cursor on row 1 keeps it", full, 0, 24, 22},
        {"the cursor on a status row", full, 24, 24, 0},
        {"a blank row 23 goes first", lastBlank, 10, 24, 22},
        {"unless the cursor is on it", lastBlank, 22, 24, 0},
        {"a coloured blank is not blank", colouredBar, 10, 24, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int hidden = rendererHiddenRow(c.screen.cells, c.cursorRow, c.terminalRows);
        EXPECT_EQ(hidden, c.hidden);
        // Every other row has a terminal row of its own, in order, the status rows last.
        int shown = 0;
        for (int row = 0; row < 25; ++row) {
            int terminalRow = rendererTerminalRow(row, hidden);
            if (row == hidden) {
                EXPECT_EQ(terminalRow, -1);
                continue;
            }
            EXPECT_EQ(terminalRow, shown++);
        }
        EXPECT_NE(rendererTerminalRow(c.cursorRow, hidden), -1);
        EXPECT_EQ(rendererTerminalRow(24, hidden), c.terminalRows >= 25 ? 24 : 23);
    }
    // The two status rows are taken off the terminal's height, and the window never exceeds 23
    // rows: 24 gives 22, while 25 and 60 both give 23.
    EXPECT_EQ(rendererShellRows(25), 23);
    EXPECT_EQ(rendererShellRows(60), 23);
    EXPECT_EQ(rendererShellRows(24), 22);
}

// --- The view on a pseudo-terminal -----------------------------------------------------------

// A terminal of 80x25 on a pty: what the renderer writes is collected from the master side.
class PtyRendererTest : public testing::Test {
public:
    int master = -1;
    int slave = -1;
    FILE* in = nullptr;
    FILE* out = nullptr;
    std::thread reader;
    std::atomic<bool> stop{false};
    // Guards written, which the reader thread appends to while the test takes from it.
    std::mutex lock;
    std::string written;
    // Read by SetUp, so a derived fixture can choose another size in its constructor, which runs
    // earlier.
    int rows = 25, columns = 80;

    // The reader must run before rendererStart: the first draw sends a whole screen, and with
    // nobody emptying the pseudo-terminal the write could block.
    void SetUp() override {
        scriptReset();
        hostKeyboardRefill = rendererRefill;  // as the real backend has it
        winsize size{};
        size.ws_row = static_cast<unsigned short>(rows);
        size.ws_col = static_cast<unsigned short>(columns);
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &size), 0);
        in = fdopen(slave, "r");
        // Each stream closes its own descriptor, so the output gets a duplicate; sharing slave
        // would have TearDown close it twice.
        out = fdopen(dup(slave), "w");
        reader = std::thread([this] {
            char buffer[4096];
            while (!stop) {
                pollfd p{master, POLLIN, 0};
                // The timeout lets the thread look at stop again when no output comes; otherwise
                // join could wait for ever.
                if (poll(&p, 1, 20) <= 0) continue;
                ssize_t n = read(master, buffer, sizeof buffer);
                if (n <= 0) break;
                std::lock_guard<std::mutex> g(lock);
                written.append(buffer, static_cast<size_t>(n));
            }
        });
        std::string error;
        ASSERT_TRUE(rendererStart("xterm-256color", in, out, false, error)) << error;
    }
    // The renderer goes first, while its streams are open and the reader still drains them. The
    // thread is joined before master is closed, because it polls that descriptor. After a test
    // that stopped the view itself, rendererStop returns early.
    void TearDown() override {
        rendererStop();
        stop = true;
        reader.join();
        fclose(in);
        fclose(out);
        close(master);
        scriptReset();
    }
    // What the terminal received since the last call, once it has gone quiet.
    std::string take() {
        std::string last;
        // Quiet means that two looks 10 ms apart found the same text. At least four looks are
        // made, so that output slow to begin is not taken for silence, and after 100 looks, about
        // a second, it returns what there is.
        for (int i = 0; i < 100; ++i) {
            usleep(10000);
            std::lock_guard<std::mutex> g(lock);
            if (written == last && i > 2) break;
            last = written;
        }
        std::lock_guard<std::mutex> g(lock);
        std::string text;
        text.swap(written);
        return text;
    }
    // Plays the keyboard: bytes written to the master are input on the slave. The poll waits until
    // they have arrived, since rendererTakeInput does not wait for input. The length comes from
    // strlen, so a zero byte cannot be sent.
    void type(const char* bytes) {
        ASSERT_EQ(write(master, bytes, std::strlen(bytes)), static_cast<ssize_t>(std::strlen(bytes)));
        pollfd p{slave, POLLIN, 0};
        ASSERT_EQ(poll(&p, 1, 1000), 1);
        usleep(50000);  // past the Esc delay, so a sequence arrives whole
        rendererTakeInput(true);
    }
    std::vector<uint16_t> readKeys() {
        std::vector<uint16_t> keys;
        while (consoleKeyPressed()) {
            uint8_t c = consoleReadKey();
            // A zero byte announces a key without a character, and the next read gives its scan
            // code: 0 then 0x48 becomes 0x4800, the form the decoder uses.
            keys.push_back(c ? c : static_cast<uint16_t>(consoleReadKey() << 8));
        }
        return keys;
    }
};

TEST_F(PtyRendererTest, DrawsOnlyWhatChangedAndShowsGlyphs) {
    std::string first = take();
    EXPECT_NE(first.find("\x1b[?1049h"), std::string::npos);  // the alternate screen
    consoleWrite("\x19\xFE");
    rendererDraw();
    std::string delta = take();
    EXPECT_NE(delta.find("\xE2\x86\x93\xE2\x96\xA0"), std::string::npos);  // ↓■
    // A full redraw would be far longer, so the limit shows that only the two new cells were sent.
    EXPECT_LT(delta.size(), 60u);
    rendererDraw();
    EXPECT_EQ(take(), "");  // nothing changed, nothing sent
}

TEST_F(PtyRendererTest, KeysFromTheTerminalReachTheBiosBuffer) {
    take();
    type("\x1bOA");  // Up in the keypad's application mode
    // The string is split because d is a hexadecimal digit: written together, \x1bd would be read
    // as one escape. The bytes C3 A9 are one UTF-8 character, which arrives as 0x82 in the code
    // page.
    type(
        "a\x1b"
        "d\xC3\xA9\x7f\r");
    type("\x1b[1~\x1b[4~");  // Home and End as a multiplexer sends them
    // Typed on its own so that nothing follows it; the flush at the end of rendererTakeInput then
    // makes it a key.
    type("\x1b");
    EXPECT_EQ(readKeys(), (std::vector<uint16_t>{0x4800, 'a', 0x2000, 0x82, 8, 13, 0x4700, 0x4F00, 27}));
}

TEST_F(PtyRendererTest, KeysBeyondTheBiosBufferWaitTheirTurn) {
    take();
    type("abcdefghijklmnopqrstuvwxyz");
    // The other 11 letters wait in the renderer's queue. Reading keys makes room, and
    // rendererRefill, hooked in by SetUp, moves them over in order.
    EXPECT_EQ(keyboardCount(), 15);
    std::string got;
    while (consoleKeyPressed()) got += static_cast<char>(consoleReadKey());
    EXPECT_EQ(got, "abcdefghijklmnopqrstuvwxyz");
}

TEST_F(PtyRendererTest, CursorHidesAndShowsWithItsShape) {
    take();
    biosSetCursorShape(0x2000);
    rendererDraw();
    EXPECT_NE(take().find("\x1b[?25l"), std::string::npos);
    biosSetCursorShape(0x0607);
    rendererDraw();
    EXPECT_NE(take().find("\x1b[?25h"), std::string::npos);
}

TEST_F(PtyRendererTest, StopHandsTheTerminalBackThenPrintsTheLastScreen) {
    consoleSetTextAttr(0x1E);
    consoleWrite("\xFE Bye");
    // The cursor is hidden first, so that the sequence showing it, looked for below, has to come
    // from rendererStop.
    biosSetCursorShape(0x2000);
    rendererDraw();
    take();
    rendererStop();
    std::string text = take();
    size_t leave = text.find("\x1b[?1049l");
    ASSERT_NE(leave, std::string::npos);
    EXPECT_NE(text.find("\x1b[?25h"), std::string::npos);           // the cursor is visible again
    std::string dump = "\x1b[0;93;44m\xE2\x96\xA0 Bye\x1b[0m\r\n";  // the line end as the terminal's
    ASSERT_GE(text.size(), dump.size());
    EXPECT_EQ(text.substr(text.size() - dump.size()), dump);
    EXPECT_FALSE(rendererActive());
}

TEST_F(PtyRendererTest, CtrlCAtTheKeyboardBreaksTheProgram) {
    // The lambda captures nothing, so it reaches the fixture through a static pointer.
    static PtyRendererTest* test;
    test = this;
    int code = scriptRun([] {
        test->type("\x03");
        consoleKeyPressed();
    });
    EXPECT_EQ(code, 255);
    EXPECT_EQ(scriptScreenRow(1).substr(0, 2), "^C");
}

// The same on a pty of another size.
class ShortPtyTest : public PtyRendererTest {
public:
    ShortPtyTest() { rows = 24; }
};

TEST_F(ShortPtyTest, AChildFindsTheScreenAsTheViewShowsItAndScrollsTheWindowOnly) {
    consoleGotoXY(1, 1);
    consoleWrite("TOP");
    consoleGotoXY(1, 23);
    // Text in row 23 keeps it from being left out as blank, so row 1 goes and everything else
    // moves up by one: row 23 to 22, row 25 to 24, the cursor from 12 to 11.
    consoleWrite("BOTTOM");
    consoleGotoXY(1, 25);
    consoleWrite("STATUS");
    consoleGotoXY(5, 12);
    rendererDraw();
    // The start already drew on 24 rows and raised the notice. rendererStart does not reset it, so
    // it comes once per process, and another test that took it earlier would make this one fail.
    EXPECT_TRUE(rendererTakeShortNotice());  // once
    rendererDraw();
    EXPECT_FALSE(rendererTakeShortNotice());
    std::string error;
    EXPECT_TRUE(rendererTerminalFits(error));
    int column = 0, row = 0;
    bool visible = false;
    consoleCursorState(column, row, visible);
    std::string child = rendererChildScreen(videoAdapterMemory(), column, row);
    EXPECT_EQ(child.find("TOP"), std::string::npos) << child;  // row 1 is left out
    EXPECT_NE(child.find("\x1b[22;1H\x1b[0;37;40mBOTTOM"), std::string::npos) << child;
    EXPECT_NE(child.find("\x1b[24;1H\x1b[0;37;40mSTATUS"), std::string::npos) << child;
    // The scrolling region is the window's 22 rows; the cursor is one row up, as shown.
    EXPECT_EQ(child.substr(child.size() - 14), "\x1b[1;22r\x1b[11;5H") << child;
}

class NarrowPtyTest : public PtyRendererTest {
public:
    NarrowPtyTest() {
        rows = 20;
        columns = 70;
    }
};

TEST_F(NarrowPtyTest, ATerminalTooSmallIsToldAndShowsTheMessage) {
    std::string error;
    EXPECT_FALSE(rendererTerminalFits(error));
    EXPECT_EQ(error, "the local screen needs a terminal of at least 80 x 24, and this one is 70 x 20");
    consoleWrite("hidden");
    rendererSetHint("Ctrl-] is the escape key");
    rendererDraw();
    std::string shown = take();  // since the start
    EXPECT_NE(shown.find("The door's screen needs 80 x 24;"), std::string::npos) << shown;
    EXPECT_NE(shown.find("this terminal is 70 x 20."), std::string::npos) << shown;
    EXPECT_NE(shown.find("Ctrl-] is the escape key"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("hidden"), std::string::npos) << shown;
    // The hint outlives the view, since neither stopping nor starting clears it; left set, it
    // would carry over into later tests.
    rendererSetHint(nullptr);
}

}  // namespace
