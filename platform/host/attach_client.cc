// The attach tool: connects to a door's socket, draws the screens it sends through the
// renderer, turns this terminal's keys into BIOS keys for it, and passes the shell's bytes
// through while the door runs one; or lists the running doors of a directory.
#include "platform/host/attach_client.h"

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

// Runs one attach session as a single loop between two descriptors, this terminal and the door's
// socket, with its state in the one global session. attachToolMain parses the arguments and either
// lists doors or calls attachTo, which exchanges hello and welcome, starts the renderer and hands
// over to attachedLoop. Door messages gather in session.in and takeDoorMessages acts on them; keys
// go the other way through takeKeys, or through takeShellBytes while screenMode is off. enterShell
// and leaveShell switch between the two modes, and the first Outcome other than going ends the
// session.
#define NCURSES_WIDECHAR 1
// Both macros must be defined before curses.h: the first makes it declare wide-character calls
// such as wget_wch, this one keeps names such as erase and refresh from becoming macros.
#define NCURSES_NOMACROS 1
#include <curses.h>

#include "platform/host/attach_connection.h"
#include "platform/host/attach_list.h"
#include "platform/host/attach_protocol.h"
#include "platform/host/cp437.h"
#include "platform/host/key_decoder.h"
#include "platform/host/monotonic.h"
#include "platform/host/renderer.h"
#include "platform/pc/console.h"

namespace {

constexpr char detachKey = 0x1D;                     // Ctrl-], then q
const char detachHint[] = "Ctrl-] then q detaches";  // the tool's own line says it too

const char usage[] =
    "Usage: kezboard attach [--console-dir=DIR] PATH   attach to the door listening on PATH\n"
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
    bool tooSmall = false;
    bool shellRunning = false;
    termios shellModes{};         // this terminal's modes before the shell's raw mode
    bool shellModesKept = false;  // read: they are put back (never a mode that was not read)
    bool detachPrefix = false;
    KeyDecoder decoder;
    char doorName[64] = {};  // "the door on node 3", for the tool's messages
    int lastRows = 0, lastColumns = 0;
};
Session session;

// The key goes low byte first: 0x3B00 is sent as 00 3B. False means the send failed, which callers
// turn into doorGone.
bool sendKey(uint16_t key) {
    uint8_t payload[2] = {static_cast<uint8_t>(key & 0xFF), static_cast<uint8_t>(key >> 8)};
    return attachSendMessage(session.fd, AttachType::key, payload, sizeof payload);
}

// Asks the terminal itself, so it also works while ncurses is suspended or not yet started. A
// failed call or a size of zero counts as the door's own screen size.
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

// Shows the door's screen, or says why it cannot be shown on a terminal this small.
void drawScreen() {
    // LINES and COLS belong to ncurses, so this may run only while the renderer holds the
    // terminal; callers check or set screenMode first.
    bool small = LINES < screenRows || COLS < screenColumns;
    if (small) {
        erase();
        char size[64];
        std::snprintf(size, sizeof size, "this terminal is %d x %d.", COLS, LINES);
        const char* lines[] = {"The door's screen needs 80 x 25;", size, "Enlarge it, or detach:", detachHint};
        int row = 0;
        for (const char* line : lines)
            if (row < LINES) mvaddnstr(row++, 0, line, COLS);
        curs_set(0);
        refresh();
        session.tooSmall = true;
        return;
    }
    if (session.tooSmall) {
        session.tooSmall = false;
        // The notice was drawn straight through ncurses, not by the renderer, so what the renderer
        // drew before is no longer on the terminal.
        rendererInvalidate();
    }
    rendererDraw();
}

void enterShell(const AttachMessage& message) {
    session.shellRunning = true;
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
    if (session.shellModesKept) tcsetattr(STDIN_FILENO, TCSANOW, &session.shellModes);
    session.shellModesKept = false;
    rendererResume();
    session.screenMode = true;
    drawScreen();
}

// Everything but going stops attachedLoop, and attachTo picks its closing line by the value.
enum class Outcome : uint8_t { going, detached, doorEnded, doorGone };

Outcome takeDoorMessages() {
    AttachMessage message;
    // Peek leaves the message in the reader and the payload is used in place, so the drop must
    // come after the last use. The loop ends when no whole message is left; a partial one waits
    // for the next recv.
    while (attachReaderPeek(session.in, message)) {
        switch (message.type) {
        case AttachType::screen:
            // A screen of the wrong length changes nothing here, yet it is still answered with
            // screenDrawn like any other.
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
            // A second start is ignored: running enterShell again would save the raw modes as the
            // ones to restore.
            if (!session.shellRunning) enterShell(message);
            break;
        case AttachType::shellOutput:
            if (session.shellRunning) {
                size_t written = 0;
                // write may take only part of the bytes, so the rest is offered again; an error
                // other than EINTR gives up on this message only.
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
        case AttachType::doorEnded:
            attachReaderDrop(session.in);
            return Outcome::doorEnded;
        default:
            break;
        }
        attachReaderDrop(session.in);
    }
    return Outcome::going;
}

// Keys through ncurses and the key decoder, as the local keyboard's; Ctrl-] q detaches.
Outcome takeKeys() {
    uint16_t keys[2];
    for (;;) {
        wint_t code = 0;
        int result = wget_wch(stdscr, &code);
        if (result == ERR) break;
        bool keyCode = result == KEY_CODE_YES;
        // Handled before the prefix test, so a resize between Ctrl-] and q does not break the
        // detach sequence.
        if (keyCode && code == KEY_RESIZE) {
            sendWindowSize(LINES, COLS);
            rendererInvalidate();
            drawScreen();
            continue;
        }
        if (!keyCode && code == static_cast<wint_t>(detachKey) && !session.detachPrefix) {
            session.detachPrefix = true;
            continue;
        }
        // The key after Ctrl-] decides: q detaches, a second Ctrl-] sends a single 1D, and x sends
        // 1D and then goes on to the decoder as an ordinary key.
        if (session.detachPrefix) {
            session.detachPrefix = false;
            if (!keyCode && (code == 'q' || code == 'Q')) return Outcome::detached;
            if (!sendKey(static_cast<uint8_t>(detachKey))) return Outcome::doorGone;
            if (!keyCode && code == static_cast<wint_t>(detachKey)) continue;  // Ctrl-] twice: one Ctrl-]
        }
        bool ctrlBreak = false;
        int n = keyDecoderFeed(session.decoder, keyCode, static_cast<uint32_t>(code), keys, ctrlBreak);
        for (int i = 0; i < n; ++i)
            if (!sendKey(keys[i])) return Outcome::doorGone;
        if (ctrlBreak && !attachSendMessage(session.fd, AttachType::ctrlBreak, nullptr, 0)) return Outcome::doorGone;
    }
    // With no more input waiting, keys the decoder has held back are sent now.
    int n = keyDecoderFlush(session.decoder, keys);
    for (int i = 0; i < n; ++i)
        if (!sendKey(keys[i])) return Outcome::doorGone;
    return Outcome::going;
}

// While the shell runs, this terminal's bytes go to it as they come; Ctrl-] q still detaches.
Outcome takeShellBytes() {
    uint8_t bytes[1024];
    ssize_t n = read(STDIN_FILENO, bytes, sizeof bytes);
    if (n < 0 && errno == EINTR) return Outcome::going;
    if (n <= 0) return Outcome::detached;  // the terminal is gone
    // One byte read can become two: with a prefix pending, x yields 1D and x. Twice the input size
    // therefore always suffices.
    uint8_t out[2 * sizeof bytes];
    size_t count = 0;
    for (ssize_t i = 0; i < n; ++i) {
        uint8_t b = bytes[i];
        if (session.detachPrefix) {
            session.detachPrefix = false;
            if (b == 'q' || b == 'Q') return Outcome::detached;
            out[count++] = static_cast<uint8_t>(detachKey);
            if (b == static_cast<uint8_t>(detachKey)) continue;
        } else if (b == static_cast<uint8_t>(detachKey)) {
            session.detachPrefix = true;
            continue;
        }
        out[count++] = b;
    }
    // The count is zero when the read held nothing but a new Ctrl-]; then nothing is sent until
    // the next byte decides.
    if (count && !attachSendMessage(session.fd, AttachType::shellInput, out, count)) return Outcome::doorGone;
    return Outcome::going;
}

Outcome readDoor() {
    size_t room = 0;
    uint8_t* space = attachReaderSpace(session.in, room);
    ssize_t n = recv(session.fd, space, room, 0);
    if (n < 0 && errno == EINTR) return Outcome::going;
    // Zero means the door closed the connection. A door that announced its end first has already
    // been reported as doorEnded by takeDoorMessages.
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
    char error[512];
    int reason = 0;
    session.fd = attachConnect(path, error, sizeof error, reason);
    if (session.fd < 0) {
        attachComplain("%s", error);
        return 1;
    }
    int rows = 0, columns = 0;
    terminalSize(rows, columns);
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
    std::printf("kezboard attach: %s%s%s; %s.\n", session.doorName, caller[0] ? ", for " : "", caller, detachHint);
    std::fflush(stdout);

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
    if (LINES != rows || COLS != columns) sendWindowSize(LINES, COLS);
    drawScreen();
    Outcome outcome = takeDoorMessages();  // what came with the welcome
    if (outcome == Outcome::going) outcome = attachedLoop();

    if (session.shellRunning) {
        if (session.shellModesKept) tcsetattr(STDIN_FILENO, TCSANOW, &session.shellModes);  // the view is already down
        std::fputs("\r\n", stdout);
    } else {
        rendererStop(false);  // the sysop's terminal as it was: the door's screen is the door's
    }
    close(session.fd);
    switch (outcome) {
    case Outcome::doorEnded:
        std::printf("kezboard attach: %s has ended.\n", session.doorName);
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

// The first argument that does not begin with two dashes decides: "--console-dir=/x attach" is a
// request, "node attach" is not, and a bare "--" ends the search.
bool attachToolRequested(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::string_view argument = argv[i];
        if (argument == "--") return false;
        if (argument.starts_with("--")) continue;
        return argument == "attach";
    }
    return false;
}

// Exit code 2 stands for a wrong command line; otherwise the result is that of attachTo or
// attachListDoors, or 0 after the help text.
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
        // The option's name with its equals sign is 14 characters long. With nothing behind the
        // sign it falls through to the unknown-option message.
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
    // With a path given, the directory plays no part.
    if (path) return attachTo(path);
    char defaultDirectory[512];
    attachDefaultDirectory(defaultDirectory, sizeof defaultDirectory);
    return attachListDoors(directory ? directory : defaultDirectory);
}
