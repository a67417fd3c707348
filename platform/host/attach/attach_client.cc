// The attach tool: connects to a door's socket, draws the screens it sends through the
// renderer, turns this terminal's keys into BIOS keys for it, and passes the shell's bytes
// through while the door runs one; or lists the running doors of a directory.
#include "platform/host/attach/attach_client.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#define NCURSES_WIDECHAR 1
#define NCURSES_NOMACROS 1
#include <curses.h>

#include "platform/host/attach/attach_connection.h"
#include "platform/host/attach/attach_list.h"
#include "platform/host/attach/attach_protocol.h"
#include "platform/host/monotonic.h"
#include "platform/host/term/key_decoder.h"
#include "platform/host/term/renderer.h"
#include "platform/pc/code_page.h"
#include "platform/pc/console.h"

namespace {

constexpr char escapeKey = 0x1D;  // Ctrl-]: the tool's menu
const char escapeHint[] = "Ctrl-] is the escape key, then q detaches";
const char escapeMenu[] = "q detach, ] send Ctrl-], any other key: back";

const char usage[] =
    "Usage: kezboard attach [--console-dir=DIR] PATH   attach to the door listening on PATH\n"
    "       kezboard attach [--console-dir=DIR] N      attach to node N's door (DIR/nodeN.sock)\n"
    "       kezboard attach [--console-dir=DIR]        list the doors with a socket in DIR\n"
    "DIR defaults to $XDG_RUNTIME_DIR/kezboard, else /tmp/kezboard-UID.\n";

// An end signal leaves its request and a byte in the pipe, so a poll that was about to begin
// when it came ends at once all the same.
volatile sig_atomic_t endRequested = 0;
int endPipe[2] = {-1, -1};
void onEndSignal(int) {
    endRequested = 1;
    int saved = errno;
    ssize_t ignored = write(endPipe[1], "", 1);
    (void)ignored;
    errno = saved;
}

// The attached tool's state; every member starts as zero (the door, which never attaches,
// runs no start-up code for it), and attachTo sets the descriptor before any use.
struct Session {
    int fd = 0;
    AttachReader in;
    uint8_t cells[videoMemorySize] = {};
    RendererScreen screen;
    bool screenMode = false;  // the renderer shows the door's screen (not the shell's bytes)
    bool shellRunning = false;
    termios shellModes{};         // this terminal's modes before the shell's raw mode
    bool shellModesKept = false;  // read: they are put back (never a mode that was not read)
    bool escaped = false;         // Ctrl-] came: the next key answers the menu
    KeyDecoder decoder;
    char doorName[64] = {};  // "the door on node 3", for the tool's messages
    char hint[320] = {};     // the escape key and the door, below the screen and in the title
    char endReason[256] = {};
    int lastRows = 0, lastColumns = 0;
};
Session session;

bool sendKey(uint16_t key) {
    uint8_t payload[2] = {static_cast<uint8_t>(key & 0xFF), static_cast<uint8_t>(key >> 8)};
    return attachSendMessage(session.fd, AttachType::key, payload, sizeof payload);
}

void terminalSize(int& rows, int& columns) {
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row && size.ws_col) {
        rows = size.ws_row;
        columns = size.ws_col;
    } else {
        rows = screenRows;
        columns = screenColumns;
    }
}

void sendWindowSize(int rows, int columns) {
    if (rows == session.lastRows && columns == session.lastColumns) return;
    session.lastRows = rows;
    session.lastColumns = columns;
    AttachPayload payload;
    attachPut16(payload, static_cast<uint16_t>(rows));
    attachPut16(payload, static_cast<uint16_t>(columns));
    attachSendPayload(session.fd, AttachType::windowSize, payload);
}

// The terminal as the door's screen needs it: at least 80 x 24; else why it cannot attach.
bool terminalFits(int rows, int columns) {
    if (rows >= rendererMinimumRows && columns >= rendererMinimumColumns) return true;
    attachComplain("the door's screen needs a terminal of at least 80 x 24, and this one is %d x %d", columns, rows);
    return false;
}

// The terminal's title says how to reach the menu, as long as the tool is attached (the
// title from before comes back where the terminal keeps a stack of them).
void setTitle(const char* text) {
    if (text)
        std::printf("\x1b[22;2t\x1b]2;%s\x07", text);
    else
        std::fputs("\x1b]2;\x07\x1b[23;2t", stdout);
    std::fflush(stdout);
}

void drawScreen() { rendererDraw(); }

// While the shell runs, the terminal is the shell's: a note goes on the row below the screen,
// or over the last status row while the menu waits for its answer (nullptr: the row as it was).
void shellNote(const char* text) {
    int rows = 0, columns = 0;
    terminalSize(rows, columns);
    int lastRow = rendererShellRows(rows) + 1;  // the second status row
    bool noteRow = rows > lastRow + 1;
    const char* move = rendererTerminalString("cup");
    if (!move) return;
    std::string out =
        "\x1b"
        "7";
    out += tiparm(move, noteRow ? lastRow + 1 : lastRow, 0);
    out += "\x1b[2K";
    if (text) {
        out += "\x1b[7m";
        out += text;
        out += "\x1b[0m";
    } else if (noteRow) {
        out += "\x1b[7m";
        out += session.hint;
        out += "\x1b[0m";
    } else {
        out += rendererRowText(session.cells, screenRows - 1);
    }
    out +=
        "\x1b"
        "8";
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
}

// The whole terminal scrolls again (the shell had the window's rows).
void resetScrolling() {
    int rows = 0, columns = 0;
    terminalSize(rows, columns);
    if (const char* region = rendererTerminalString("csr")) std::fputs(tiparm(region, 0, rows - 1), stdout);
    std::fflush(stdout);
}

void enterShell(const AttachMessage& message) {
    session.shellRunning = true;
    session.escaped = false;
    rendererSetPrompt(nullptr);
    if (message.length == 3 + videoMemorySize) {
        std::memcpy(session.cells, message.payload + 3, videoMemorySize);
        session.screen.cursorColumn = message.payload[0];
        session.screen.cursorRow = message.payload[1];
    }
    rendererSuspend();
    session.screenMode = false;
    // The shell starts on the door's screen as it left it, as under DOS.
    std::string text = rendererChildScreen(session.cells, session.screen.cursorColumn, session.screen.cursorRow);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    // Without the terminal's modes the shell's bytes pass through in its modes as they are.
    session.shellModesKept = tcgetattr(STDIN_FILENO, &session.shellModes) == 0;
    if (session.shellModesKept) {
        termios raw = session.shellModes;
        cfmakeraw(&raw);
        tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    }
    int rows = 0, columns = 0;
    terminalSize(rows, columns);
    sendWindowSize(rows, columns);
}

void leaveShell() {
    if (!session.shellRunning) return;
    session.shellRunning = false;
    session.escaped = false;
    rendererSetPrompt(nullptr);
    if (session.shellModesKept) tcsetattr(STDIN_FILENO, TCSANOW, &session.shellModes);
    session.shellModesKept = false;
    rendererResume();
    session.screenMode = true;
    drawScreen();
}

enum class Outcome : uint8_t { going, detached, doorEnded, doorGone };

Outcome takeDoorMessages() {
    AttachMessage message;
    while (attachReaderPeek(session.in, message)) {
        switch (message.type) {
        case AttachType::screen:
            if (message.length == 3 + videoMemorySize) {
                session.screen.cursorColumn = message.payload[0];
                session.screen.cursorRow = message.payload[1];
                session.screen.cursorVisible = message.payload[2] != 0;
                std::memcpy(session.cells, message.payload + 3, videoMemorySize);
                if (session.screenMode) drawScreen();
            }
            // A door that is ending may have closed already: its last messages are still read.
            attachSendMessage(session.fd, AttachType::screenDrawn, nullptr, 0);
            break;
        case AttachType::shellStart:
            if (!session.shellRunning) enterShell(message);
            break;
        case AttachType::shellOutput:
            if (session.shellRunning) {
                size_t written = 0;
                while (written < message.length) {
                    ssize_t n = write(STDOUT_FILENO, message.payload + written, message.length - written);
                    if (n < 0 && errno == EINTR) continue;
                    if (n <= 0) break;
                    written += static_cast<size_t>(n);
                }
            }
            break;
        case AttachType::shellEnd:
            leaveShell();
            break;
        case AttachType::doorEnded: {
            // Why, as the door's log has it; anything but plain text is shown as "?".
            size_t n = message.length < sizeof session.endReason - 1 ? message.length : sizeof session.endReason - 1;
            for (size_t i = 0; i < n; ++i) {
                uint8_t c = message.payload[i];
                session.endReason[i] = c >= 32 && c < 127 ? static_cast<char>(c) : '?';
            }
            session.endReason[n] = 0;
            attachReaderDrop(session.in);
            return Outcome::doorEnded;
        }
        default:
            break;
        }
        attachReaderDrop(session.in);
    }
    return Outcome::going;
}

// What the menu after Ctrl-] does with the answer.
enum class Answer : uint8_t { detach, sendEscape, back };
Answer menuAnswer(bool keyCode, uint32_t code) {
    if (!keyCode && (code == 'q' || code == 'Q')) return Answer::detach;
    if (!keyCode && code == ']') return Answer::sendEscape;
    return Answer::back;
}

// Keys through ncurses and the key decoder, as the local keyboard's; Ctrl-] asks the menu.
Outcome takeKeys() {
    uint16_t keys[2];
    for (;;) {
        wint_t code = 0;
        int result = wget_wch(stdscr, &code);
        if (result == ERR) break;
        bool keyCode = result == KEY_CODE_YES;
        if (keyCode && code == KEY_RESIZE) {
            sendWindowSize(LINES, COLS);
            rendererInvalidate();
            drawScreen();
            continue;
        }
        if (session.escaped) {
            session.escaped = false;
            rendererSetPrompt(nullptr);
            drawScreen();
            Answer answer = menuAnswer(keyCode, code);
            if (answer == Answer::detach) return Outcome::detached;
            if (answer == Answer::sendEscape && !sendKey(static_cast<uint8_t>(escapeKey))) return Outcome::doorGone;
            continue;
        }
        if (!keyCode && code == static_cast<wint_t>(escapeKey)) {
            session.escaped = true;
            rendererSetPrompt(escapeMenu);
            drawScreen();
            continue;
        }
        bool ctrlBreak = false;
        int n = keyDecoderFeed(session.decoder, keyCode, static_cast<uint32_t>(code), keys, ctrlBreak);
        for (int i = 0; i < n; ++i)
            if (!sendKey(keys[i])) return Outcome::doorGone;
        if (ctrlBreak && !attachSendMessage(session.fd, AttachType::ctrlBreak, nullptr, 0)) return Outcome::doorGone;
    }
    int n = keyDecoderFlush(session.decoder, keys);
    for (int i = 0; i < n; ++i)
        if (!sendKey(keys[i])) return Outcome::doorGone;
    return Outcome::going;
}

// While the shell runs, this terminal's bytes go to it as they come; Ctrl-] asks the menu.
Outcome takeShellBytes() {
    uint8_t bytes[1024];
    ssize_t n = read(STDIN_FILENO, bytes, sizeof bytes);
    if (n < 0 && errno == EINTR) return Outcome::going;
    if (n <= 0) return Outcome::detached;  // the terminal is gone
    uint8_t out[sizeof bytes];
    size_t count = 0;
    for (ssize_t i = 0; i < n; ++i) {
        uint8_t b = bytes[i];
        if (session.escaped) {
            session.escaped = false;
            shellNote(nullptr);
            Answer answer = menuAnswer(false, b);
            if (answer == Answer::detach) return Outcome::detached;
            if (answer == Answer::sendEscape) out[count++] = static_cast<uint8_t>(escapeKey);
        } else if (b == static_cast<uint8_t>(escapeKey)) {
            session.escaped = true;
            shellNote(escapeMenu);
        } else {
            out[count++] = b;
        }
    }
    if (count && !attachSendMessage(session.fd, AttachType::shellInput, out, count)) return Outcome::doorGone;
    return Outcome::going;
}

Outcome readDoor() {
    size_t room = 0;
    uint8_t* space = attachReaderSpace(session.in, room);
    ssize_t n = recv(session.fd, space, room, 0);
    if (n < 0 && errno == EINTR) return Outcome::going;
    if (n <= 0) return Outcome::doorGone;
    attachReaderAdded(session.in, static_cast<size_t>(n));
    return takeDoorMessages();
}

Outcome attachedLoop() {
    for (;;) {
        if (endRequested) return Outcome::detached;
        pollfd fds[3] = {{STDIN_FILENO, POLLIN, 0}, {session.fd, POLLIN, 0}, {endPipe[0], POLLIN, 0}};
        int result = poll(fds, 3, -1);
        if (fds[2].revents) return Outcome::detached;
        if (result < 0 && errno != EINTR) return Outcome::doorGone;
        if (result < 0) {  // a signal: perhaps the window's new size
            if (session.screenMode) {
                Outcome outcome = takeKeys();
                if (outcome != Outcome::going) return outcome;
            } else {
                int rows = 0, columns = 0;
                terminalSize(rows, columns);
                sendWindowSize(rows, columns);
            }
            continue;
        }
        if (fds[1].revents) {
            Outcome outcome = readDoor();
            if (outcome != Outcome::going) return outcome;
        }
        if (fds[0].revents & POLLIN) {
            Outcome outcome = session.screenMode ? takeKeys() : takeShellBytes();
            if (outcome != Outcome::going) return outcome;
        } else if (fds[0].revents) {
            return Outcome::detached;  // the terminal hung up
        }
    }
}

int attachTo(const char* path) {
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        attachComplain("attaching needs a terminal (standard input and output)");
        return 1;
    }
    int rows = 0, columns = 0;
    terminalSize(rows, columns);
    if (!terminalFits(rows, columns)) return 1;
    char error[512];
    int reason = 0;
    session.fd = attachConnect(path, error, sizeof error, reason);
    if (session.fd < 0) {
        attachComplain("%s", error);
        return 1;
    }
    const char* term = std::getenv("TERM");
    const char* tty = ttyname(STDIN_FILENO);
    AttachPayload hello;
    attachPutByte(hello, attachProtocolVersion);
    attachPut16(hello, static_cast<uint16_t>(rows));
    attachPut16(hello, static_cast<uint16_t>(columns));
    attachPutText(hello, term ? term : "");
    attachPutText(hello, tty ? tty : "");
    session.lastRows = rows;
    session.lastColumns = columns;
    AttachMessage message;
    // A door that refuses at once may have answered and closed before the hello could go: its
    // answer is read all the same.
    attachSendPayload(session.fd, AttachType::hello, hello);
    if (!attachAwaitMessage(session.fd, session.in, message, 5000)) {
        attachComplain("the door on %s did not answer", path);
        return 1;
    }
    if (message.type == AttachType::refused) {
        static char reasonText[attachMaxPayload + 1];
        attachComplain("%s", attachPayloadText(message, reasonText));
        return 1;
    }
    AttachFields fields{message.payload, message.length};
    uint8_t version = attachFieldByte(fields);
    uint8_t videoMode = attachFieldByte(fields);
    int node = static_cast<int32_t>(attachField32(fields));
    uint32_t pid = attachField32(fields);
    attachFieldByte(fields);  // a running shell announces itself next
    char name[256], caller[1024];
    attachUtf8Of(attachFieldText(fields, name), caller);
    if (message.type != AttachType::welcome || !fields.ok || version != attachProtocolVersion) {
        attachComplain("the door on %s does not speak this tool's protocol", path);
        return 1;
    }
    attachReaderDrop(session.in);
    if (node >= 0)
        std::snprintf(session.doorName, sizeof session.doorName, "the door on node %d", node);
    else
        std::snprintf(session.doorName, sizeof session.doorName, "the door (pid %u)", pid);
    // The first line says how to detach, and what a 24-row terminal leaves out.
    std::printf("kezboard attach: %s%s%s; %s.%s\n", session.doorName, caller[0] ? ", for " : "", caller, escapeHint,
                rows < screenRows ? "\nkezboard attach: this terminal has 24 rows: both status rows show, and 22 of "
                                    "the window's 23 rows above them (the cursor's always)."
                                  : "");
    std::fflush(stdout);
    std::snprintf(session.hint, sizeof session.hint, "%s; %s%s%.200s", escapeHint, session.doorName,
                  caller[0] ? ", for " : "", caller);

    if (pipe2(endPipe, O_NONBLOCK | O_CLOEXEC) != 0) {
        attachComplain("cannot make a pipe: %s", std::strerror(errno));
        return 1;
    }
    struct sigaction action {};
    action.sa_handler = onEndSignal;
    sigemptyset(&action.sa_mask);
    for (int sig : {SIGHUP, SIGTERM, SIGINT, SIGQUIT}) sigaction(sig, &action, nullptr);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);

    for (int i = 0; i < videoMemorySize; i += 2) {
        session.cells[i] = ' ';
        session.cells[i + 1] = 0x07;
    }
    session.screen.cells = session.cells;
    rendererShow(&session.screen);
    std::string why;
    if (!rendererStart(nullptr, stdin, stdout, videoMode == 7, why)) {
        attachComplain("%s", why.c_str());
        return 1;
    }
    session.screenMode = true;
    rendererTakeShortNotice();  // the first line has said so
    rendererSetHint(session.hint);
    setTitle(session.hint);
    if (LINES != rows || COLS != columns) sendWindowSize(LINES, COLS);
    drawScreen();
    Outcome outcome = takeDoorMessages();  // what came with the welcome
    if (outcome == Outcome::going) outcome = attachedLoop();

    if (session.shellRunning) {
        if (session.shellModesKept) tcsetattr(STDIN_FILENO, TCSANOW, &session.shellModes);  // the view is already down
        if (session.escaped) shellNote(nullptr);
        resetScrolling();
        terminalSize(rows, columns);
        if (const char* move = rendererTerminalString("cup")) std::fputs(tiparm(move, rows - 1, 0), stdout);
        std::fputs("\r\n", stdout);
    } else {
        rendererStop(false);  // the sysop's terminal as it was: the door's screen is the door's
    }
    setTitle(nullptr);
    close(session.fd);
    switch (outcome) {
    case Outcome::doorEnded:
        std::printf("kezboard attach: %s has ended%s%s.\n", session.doorName, session.endReason[0] ? ": " : "",
                    session.endReason);
        break;
    case Outcome::doorGone:
        std::printf("kezboard attach: the connection to %s is lost.\n", session.doorName);
        break;
    default:
        std::printf("kezboard attach: detached from %s%s.\n", session.doorName,
                    session.shellRunning ? "; its shell goes on" : ", which goes on");
        break;
    }
    std::fflush(stdout);
    return 0;
}

}  // namespace

bool attachNodeSocketPath(std::string_view argument, const char* directory, char* out, size_t capacity) {
    if (argument.empty() || argument.size() > 9) return false;
    long node = 0;
    for (char c : argument) {
        if (c < '0' || c > '9') return false;
        node = node * 10 + (c - '0');
    }
    int written = std::snprintf(out, capacity, "%s/node%ld.sock", directory, node);
    return written > 0 && static_cast<size_t>(written) < capacity;
}

bool attachToolRequested(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::string_view argument = argv[i];
        if (argument == "--") return false;
        if (argument.starts_with("--")) continue;
        return argument == "attach";
    }
    return false;
}

int attachToolMain(int argc, char** argv) {
    const char* directory = nullptr;
    const char* path = nullptr;
    bool commandSeen = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view argument = argv[i];
        if (argument == "--help" || argument == "-h") {
            std::fputs(usage, stdout);
            return 0;
        }
        if (argument.starts_with("--console-dir=") && argument.size() > 14) {
            directory = argv[i] + 14;
        } else if (argument.starts_with("--")) {
            attachComplain("unknown option '%s'\n%s", argv[i], usage);
            return 2;
        } else if (!commandSeen) {
            commandSeen = true;  // "attach"
        } else if (!path) {
            path = argv[i];
        } else {
            attachComplain("one socket path only\n%s", usage);
            return 2;
        }
    }
    char defaultDirectory[512];
    attachDefaultDirectory(defaultDirectory, sizeof defaultDirectory);
    if (!directory) directory = defaultDirectory;
    char nodePath[768];
    if (path && attachNodeSocketPath(path, directory, nodePath, sizeof nodePath)) path = nodePath;
    if (path) return attachTo(path);
    return attachListDoors(directory);
}
