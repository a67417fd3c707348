// The attached session of the attach client: the door's screens drawn through the renderer,
// this terminal's keys turned into BIOS keys for it, and the shell's bytes passed through
// while the door runs one.
#include "platform/host/attach/attach_client_session.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#define NCURSES_WIDECHAR 1
#define NCURSES_NOMACROS 1
#include <curses.h>

#include "platform/host/attach/attach_connection.h"
#include "platform/host/attach/attach_protocol.h"
#include "platform/host/term/key_decoder.h"
#include "platform/host/term/renderer.h"
#include "platform/pc/console.h"

AttachClient attachClient;
volatile sig_atomic_t attachEndRequested = 0;
int attachEndPipe[2] = {-1, -1};

namespace {

constexpr char escapeKey = 0x1D;  // Ctrl-]: the client's menu
const char escapeMenu[] = "q detach, ] send Ctrl-], any other key: back";

// An end signal leaves its request and a byte in the pipe, so a poll that was about to begin
// when it came ends at once all the same.
void onEndSignal(int) {
    attachEndRequested = 1;
    int saved = errno;
    ssize_t ignored = write(attachEndPipe[1], "", 1);
    (void)ignored;
    errno = saved;
}

bool sendKey(uint16_t key) {
    uint8_t payload[2] = {static_cast<uint8_t>(key & 0xFF), static_cast<uint8_t>(key >> 8)};
    return attachSendMessage(attachClient.fd, AttachType::key, payload, sizeof payload);
}

}  // namespace

void attachWatchEndSignals() {
    struct sigaction action {};
    action.sa_handler = onEndSignal;
    sigemptyset(&action.sa_mask);
    for (int sig : {SIGHUP, SIGTERM, SIGINT, SIGQUIT}) sigaction(sig, &action, nullptr);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
}

void attachTerminalSize(int& rows, int& columns) {
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row && size.ws_col) {
        rows = size.ws_row;
        columns = size.ws_col;
    } else {
        rows = screenRows;
        columns = screenColumns;
    }
}

void attachSendWindowSize(int rows, int columns) {
    if (rows == attachClient.lastRows && columns == attachClient.lastColumns) return;
    attachClient.lastRows = rows;
    attachClient.lastColumns = columns;
    AttachPayload payload;
    attachPut16(payload, static_cast<uint16_t>(rows));
    attachPut16(payload, static_cast<uint16_t>(columns));
    attachSendPayload(attachClient.fd, AttachType::windowSize, payload);
}

// The terminal's title says how to reach the menu, as long as the client is attached (the
// title from before comes back where the terminal keeps a stack of them).
void attachSetTitle(const char* text) {
    if (text)
        std::printf("\x1b[22;2t\x1b]2;%s\x07", text);
    else
        std::fputs("\x1b]2;\x07\x1b[23;2t", stdout);
    std::fflush(stdout);
}

// While the shell runs, the terminal is the shell's: a note goes on the row below the screen,
// or over the last status row while the menu waits for its answer (nullptr: the row as it was).
void attachShellNote(const char* text) {
    int rows = 0, columns = 0;
    attachTerminalSize(rows, columns);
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
        out += attachClient.hint;
        out += "\x1b[0m";
    } else {
        out += rendererRowText(attachClient.cells, screenRows - 1);
    }
    out +=
        "\x1b"
        "8";
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
}

// The whole terminal scrolls again (the shell had the window's rows).
void attachResetScrolling() {
    int rows = 0, columns = 0;
    attachTerminalSize(rows, columns);
    if (const char* region = rendererTerminalString("csr")) std::fputs(tiparm(region, 0, rows - 1), stdout);
    std::fflush(stdout);
}

void enterShell(const AttachMessage& message) {
    attachClient.shellRunning = true;
    attachClient.escaped = false;
    rendererSetPrompt(nullptr);
    if (message.length == 3 + videoMemorySize) {
        std::memcpy(attachClient.cells, message.payload + 3, videoMemorySize);
        attachClient.screen.cursorColumn = message.payload[0];
        attachClient.screen.cursorRow = message.payload[1];
    }
    rendererSuspend();
    attachClient.screenMode = false;
    // The shell starts on the door's screen as it left it, as under DOS.
    std::string text =
        rendererChildScreen(attachClient.cells, attachClient.screen.cursorColumn, attachClient.screen.cursorRow);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    // Without the terminal's modes the shell's bytes pass through in its modes as they are.
    attachClient.shellModesKept = tcgetattr(STDIN_FILENO, &attachClient.shellModes) == 0;
    if (attachClient.shellModesKept) {
        termios raw = attachClient.shellModes;
        cfmakeraw(&raw);
        tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    }
    int rows = 0, columns = 0;
    attachTerminalSize(rows, columns);
    attachSendWindowSize(rows, columns);
}

void leaveShell() {
    if (!attachClient.shellRunning) return;
    attachClient.shellRunning = false;
    attachClient.escaped = false;
    rendererSetPrompt(nullptr);
    if (attachClient.shellModesKept) tcsetattr(STDIN_FILENO, TCSANOW, &attachClient.shellModes);
    attachClient.shellModesKept = false;
    rendererResume();
    attachClient.screenMode = true;
    rendererDraw();
}

AttachOutcome attachTakeDoorMessages() {
    AttachMessage message;
    while (attachReaderPeek(attachClient.in, message)) {
        switch (message.type) {
        case AttachType::screen:
            if (message.length == 3 + videoMemorySize) {
                attachClient.screen.cursorColumn = message.payload[0];
                attachClient.screen.cursorRow = message.payload[1];
                attachClient.screen.cursorVisible = message.payload[2] != 0;
                std::memcpy(attachClient.cells, message.payload + 3, videoMemorySize);
                if (attachClient.screenMode) rendererDraw();
            }
            // A door that is ending may have closed already: its last messages are still read.
            attachSendMessage(attachClient.fd, AttachType::screenDrawn, nullptr, 0);
            break;
        case AttachType::shellStart:
            if (!attachClient.shellRunning) enterShell(message);
            break;
        case AttachType::shellOutput:
            if (attachClient.shellRunning) {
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
            size_t n =
                message.length < sizeof attachClient.endReason - 1 ? message.length : sizeof attachClient.endReason - 1;
            for (size_t i = 0; i < n; ++i) {
                uint8_t c = message.payload[i];
                attachClient.endReason[i] = c >= 32 && c < 127 ? static_cast<char>(c) : '?';
            }
            attachClient.endReason[n] = 0;
            attachReaderDrop(attachClient.in);
            return AttachOutcome::doorEnded;
        }
        default:
            break;
        }
        attachReaderDrop(attachClient.in);
    }
    return AttachOutcome::going;
}

// What the menu after Ctrl-] does with the answer.
enum class Answer : uint8_t { detach, sendEscape, back };
Answer menuAnswer(bool keyCode, uint32_t code) {
    if (!keyCode && (code == 'q' || code == 'Q')) return Answer::detach;
    if (!keyCode && code == ']') return Answer::sendEscape;
    return Answer::back;
}

// Keys through ncurses and the key decoder, as the local keyboard's; Ctrl-] asks the menu.
AttachOutcome takeKeys() {
    uint16_t keys[2];
    for (;;) {
        wint_t code = 0;
        int result = wget_wch(stdscr, &code);
        if (result == ERR) break;
        bool keyCode = result == KEY_CODE_YES;
        if (keyCode && code == KEY_RESIZE) {
            attachSendWindowSize(LINES, COLS);
            rendererInvalidate();
            rendererDraw();
            continue;
        }
        if (attachClient.escaped) {
            attachClient.escaped = false;
            rendererSetPrompt(nullptr);
            rendererDraw();
            Answer answer = menuAnswer(keyCode, code);
            if (answer == Answer::detach) return AttachOutcome::detached;
            if (answer == Answer::sendEscape && !sendKey(static_cast<uint8_t>(escapeKey)))
                return AttachOutcome::doorGone;
            continue;
        }
        if (!keyCode && code == static_cast<wint_t>(escapeKey)) {
            attachClient.escaped = true;
            rendererSetPrompt(escapeMenu);
            rendererDraw();
            continue;
        }
        bool ctrlBreak = false;
        int n = keyDecoderFeed(attachClient.decoder, keyCode, static_cast<uint32_t>(code), keys, ctrlBreak);
        for (int i = 0; i < n; ++i)
            if (!sendKey(keys[i])) return AttachOutcome::doorGone;
        if (ctrlBreak && !attachSendMessage(attachClient.fd, AttachType::ctrlBreak, nullptr, 0))
            return AttachOutcome::doorGone;
    }
    int n = keyDecoderFlush(attachClient.decoder, keys);
    for (int i = 0; i < n; ++i)
        if (!sendKey(keys[i])) return AttachOutcome::doorGone;
    return AttachOutcome::going;
}

// While the shell runs, this terminal's bytes go to it as they come; Ctrl-] asks the menu.
AttachOutcome takeShellBytes() {
    uint8_t bytes[1024];
    ssize_t n = read(STDIN_FILENO, bytes, sizeof bytes);
    if (n < 0 && errno == EINTR) return AttachOutcome::going;
    if (n <= 0) return AttachOutcome::detached;  // the terminal is gone
    uint8_t out[sizeof bytes];
    size_t count = 0;
    for (ssize_t i = 0; i < n; ++i) {
        uint8_t b = bytes[i];
        if (attachClient.escaped) {
            attachClient.escaped = false;
            attachShellNote(nullptr);
            Answer answer = menuAnswer(false, b);
            if (answer == Answer::detach) return AttachOutcome::detached;
            if (answer == Answer::sendEscape) out[count++] = static_cast<uint8_t>(escapeKey);
        } else if (b == static_cast<uint8_t>(escapeKey)) {
            attachClient.escaped = true;
            attachShellNote(escapeMenu);
        } else {
            out[count++] = b;
        }
    }
    if (count && !attachSendMessage(attachClient.fd, AttachType::shellInput, out, count))
        return AttachOutcome::doorGone;
    return AttachOutcome::going;
}

AttachOutcome readDoor() {
    size_t room = 0;
    uint8_t* space = attachReaderSpace(attachClient.in, room);
    ssize_t n = recv(attachClient.fd, space, room, 0);
    if (n < 0 && errno == EINTR) return AttachOutcome::going;
    if (n <= 0) return AttachOutcome::doorGone;
    attachReaderAdded(attachClient.in, static_cast<size_t>(n));
    return attachTakeDoorMessages();
}

AttachOutcome attachClientLoop() {
    for (;;) {
        if (attachEndRequested) return AttachOutcome::detached;
        pollfd fds[3] = {{STDIN_FILENO, POLLIN, 0}, {attachClient.fd, POLLIN, 0}, {attachEndPipe[0], POLLIN, 0}};
        int result = poll(fds, 3, -1);
        if (fds[2].revents) return AttachOutcome::detached;
        if (result < 0 && errno != EINTR) return AttachOutcome::doorGone;
        if (result < 0) {  // a signal: perhaps the window's new size
            if (attachClient.screenMode) {
                AttachOutcome outcome = takeKeys();
                if (outcome != AttachOutcome::going) return outcome;
            } else {
                int rows = 0, columns = 0;
                attachTerminalSize(rows, columns);
                attachSendWindowSize(rows, columns);
            }
            continue;
        }
        if (fds[1].revents) {
            AttachOutcome outcome = readDoor();
            if (outcome != AttachOutcome::going) return outcome;
        }
        if (fds[0].revents & POLLIN) {
            AttachOutcome outcome = attachClient.screenMode ? takeKeys() : takeShellBytes();
            if (outcome != AttachOutcome::going) return outcome;
        } else if (fds[0].revents) {
            return AttachOutcome::detached;  // the terminal hung up
        }
    }
}
