// The attach tool: connects to a door's socket, draws the screens it sends through the
// renderer, turns this terminal's keys into BIOS keys for it, and passes the shell's bytes
// through while the door runs one; or lists the running doors of a directory.
#include "platform/host/attach_client.h"

#include <dirent.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#define NCURSES_WIDECHAR 1
#define NCURSES_NOMACROS 1
#include <curses.h>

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

volatile sig_atomic_t endRequested = 0;
void onEndSignal(int) { endRequested = 1; }

[[gnu::format(printf, 1, 2)]] void complain(const char* format, ...) {
    std::fputs("kezboard attach: ", stderr);
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stderr, format, arguments);
    va_end(arguments);
    std::fputc('\n', stderr);
}

// CP437 text from the door as UTF-8 for this terminal, into out (room for 4 x 255 + 1).
const char* utf8Of(const char* pc, char out[1024]) {
    size_t length = 0;
    for (const char* c = pc; *c && length + 4 < 1024; ++c)
        length += utf8Encode(cp437Glyph(static_cast<uint8_t>(*c)), out + length);
    out[length] = 0;
    return out;
}

// Connects to path; -1 with the reason in error (and its errno in reason).
int connectTo(const char* path, char* error, size_t capacity, int& reason, bool wait = true) {
    sockaddr_un address{};
    reason = 0;
    if (std::strlen(path) >= sizeof address.sun_path) {
        std::snprintf(error, capacity, "%s: the path is too long for a socket", path);
        reason = ENAMETOOLONG;
        return -1;
    }
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | (wait ? 0 : SOCK_NONBLOCK), 0);
    if (fd < 0) {
        reason = errno;
        std::snprintf(error, capacity, "cannot make a socket: %s", std::strerror(reason));
        return -1;
    }
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
    reason = errno;
    close(fd);
    struct stat info {};
    if (reason == ENOENT)
        std::snprintf(error, capacity, "no door console at %s", path);
    else if (reason == ECONNREFUSED)
        std::snprintf(error, capacity, "no door is listening on %s (a door that ended without removing it left it)",
                      path);
    else if (reason == EACCES && stat(path, &info) == 0)
        std::snprintf(error, capacity, "%s: permission denied: only the user who runs the door (uid %u) can attach",
                      path, static_cast<unsigned>(info.st_uid));
    else if (reason == EACCES)
        std::snprintf(error, capacity, "%s: permission denied: only the user who runs the door can attach", path);
    else
        std::snprintf(error, capacity, "%s: %s", path, std::strerror(reason));
    return -1;
}

bool sendMessage(int fd, AttachType type, const void* payload, size_t n) {
    uint8_t header[attachHeaderSize] = {static_cast<uint8_t>(type), static_cast<uint8_t>(n & 0xFF),
                                        static_cast<uint8_t>(n >> 8)};
    iovec parts[2] = {{header, sizeof header}, {const_cast<void*>(payload), n}};
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = n ? 2 : 1;
    size_t total = sizeof header + n;
    size_t sent = 0;
    while (sent < total) {
        ssize_t got = sendmsg(fd, &message, MSG_NOSIGNAL);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        sent += static_cast<size_t>(got);
        // A partial send: move the parts on past what went.
        size_t skip = static_cast<size_t>(got);
        while (message.msg_iovlen && skip >= message.msg_iov[0].iov_len) {
            skip -= message.msg_iov[0].iov_len;
            ++message.msg_iov;
            --message.msg_iovlen;
        }
        if (message.msg_iovlen) {
            message.msg_iov[0].iov_base = static_cast<uint8_t*>(message.msg_iov[0].iov_base) + skip;
            message.msg_iov[0].iov_len -= skip;
        }
    }
    return true;
}

bool sendPayload(int fd, AttachType type, const AttachPayload& payload) {
    return sendMessage(fd, type, payload.data, payload.length);
}

// Reads until a whole message is at the reader's front, for at most timeoutMs.
bool awaitMessage(int fd, AttachReader& reader, AttachMessage& message, int timeoutMs) {
    int64_t deadline = monotonicMs() + timeoutMs;
    while (!attachReaderPeek(reader, message)) {
        int left = static_cast<int>(deadline - monotonicMs());
        pollfd p{fd, POLLIN, 0};
        if (left <= 0 || poll(&p, 1, left) <= 0) return false;
        size_t room = 0;
        uint8_t* space = attachReaderSpace(reader, room);
        ssize_t n = recv(fd, space, room, 0);
        if (n <= 0) return false;
        attachReaderAdded(reader, static_cast<size_t>(n));
    }
    return true;
}

// A message's payload as a text (a refusal's reason).
const char* textOfPayload(const AttachMessage& message, char out[attachMaxPayload + 1]) {
    std::memcpy(out, message.payload, message.length);
    out[message.length] = 0;
    return out;
}

// --- The list of running doors --------------------------------------------------------------

struct DoorInfo {
    int node;
    uint32_t pid;
    int minutes;
    bool attached;
    char caller[1024];  // UTF-8
    char path[sizeof(sockaddr_un::sun_path)];
    char problem[64];  // set when the door could not be asked
};
constexpr int doorCapacity = 256;
DoorInfo doors[doorCapacity];

// Asks the door at path who it runs for; false when no door listens there (a stale socket).
bool askDoor(DoorInfo& info) {
    char error[512];
    int reason = 0;
    int fd = connectTo(info.path, error, sizeof error, reason, false);
    if (fd < 0) {
        if (reason == EACCES) std::snprintf(info.problem, sizeof info.problem, "permission denied");
        if (reason == EAGAIN) std::snprintf(info.problem, sizeof info.problem, "busy");
        return reason == EACCES || reason == EAGAIN;
    }
    static AttachReader reader;
    reader.length = reader.skipping = 0;
    AttachMessage message;
    sendMessage(fd, AttachType::query, nullptr, 0);  // a refusal may come before it could go
    bool answered = awaitMessage(fd, reader, message, 2000);
    if (answered && message.type == AttachType::info) {
        AttachFields fields{message.payload, message.length};
        info.node = static_cast<int32_t>(attachField32(fields));
        info.pid = attachField32(fields);
        info.minutes = attachField16(fields);
        info.attached = attachFieldByte(fields) != 0;
        char name[256];
        utf8Of(attachFieldText(fields, name), info.caller);
    } else if (answered && message.type == AttachType::refused) {
        std::snprintf(info.problem, sizeof info.problem, "refused");
    } else {
        std::snprintf(info.problem, sizeof info.problem, "no answer");
    }
    close(fd);
    return true;
}

// text, then blanks to width columns of this terminal (one per character).
void printPadded(const char* text, size_t width) {
    size_t columns = 0;
    for (const char* c = text; *c; ++c)
        if ((static_cast<uint8_t>(*c) & 0xC0) != 0x80) ++columns;
    std::fputs(text, stdout);
    for (; columns < width; ++columns) std::fputc(' ', stdout);
}

int listDoors(const char* directory) {
    DIR* dir = opendir(directory);
    if (!dir) {
        complain("cannot read the directory %s: %s", directory, std::strerror(errno));
        return 1;
    }
    int count = 0;
    while (dirent* entry = readdir(dir)) {
        if (count == doorCapacity) break;
        DoorInfo& info = doors[count];
        info = DoorInfo{};
        int length = std::snprintf(info.path, sizeof info.path, "%s/%s", directory, entry->d_name);
        struct stat st {};
        if (length >= static_cast<int>(sizeof info.path) || lstat(info.path, &st) != 0 || !S_ISSOCK(st.st_mode))
            continue;
        info.node = -1;
        if (!askDoor(info)) continue;
        // In order of node, then of path: an insertion into the doors already listed.
        DoorInfo placed = info;
        int at = count;
        while (at > 0 && (doors[at - 1].node > placed.node ||
                          (doors[at - 1].node == placed.node && std::strcmp(doors[at - 1].path, placed.path) > 0))) {
            doors[at] = doors[at - 1];
            --at;
        }
        doors[at] = placed;
        ++count;
    }
    closedir(dir);
    if (count == 0) {
        std::printf("No door is running with its console in %s.\n", directory);
        return 0;
    }
    std::printf("%-5s %-8s ", "NODE", "PID");
    printPadded("CALLER", 26);
    std::printf(" %7s  %-5s %s\n", "MINUTES", "SYSOP", "SOCKET");
    for (int i = 0; i < count; ++i) {
        const DoorInfo& door = doors[i];
        char node[16], problem[80];
        if (door.problem[0]) {
            std::snprintf(problem, sizeof problem, "(%s)", door.problem);
            std::printf("%-5s %-8s ", "?", "?");
            printPadded(problem, 26);
            std::printf(" %7s  %-5s %s\n", "", "", door.path);
            continue;
        }
        std::snprintf(node, sizeof node, door.node >= 0 ? "%d" : "-", door.node);
        std::printf("%-5s %-8u ", node, door.pid);
        printPadded(door.caller[0] ? door.caller : "(logging on)", 26);
        std::printf(" %7d  %-5s %s\n", door.minutes, door.attached ? "yes" : "no", door.path);
    }
    return 0;
}

// --- Attached -------------------------------------------------------------------------------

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
    termios shellModes{};  // this terminal's modes before the shell's raw mode
    bool detachPrefix = false;
    KeyDecoder decoder;
    char doorName[64] = {};  // "the door on node 3", for the tool's messages
    int lastRows = 0, lastColumns = 0;
};
Session session;

bool sendKey(uint16_t key) {
    uint8_t payload[2] = {static_cast<uint8_t>(key & 0xFF), static_cast<uint8_t>(key >> 8)};
    return sendMessage(session.fd, AttachType::key, payload, sizeof payload);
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
    sendPayload(session.fd, AttachType::windowSize, payload);
}

// Shows the door's screen, or says why it cannot be shown on a terminal this small.
void drawScreen() {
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
    tcgetattr(STDIN_FILENO, &session.shellModes);
    termios raw = session.shellModes;
    cfmakeraw(&raw);
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    int rows = 0, columns = 0;
    terminalSize(rows, columns);
    sendWindowSize(rows, columns);
}

void leaveShell() {
    if (!session.shellRunning) return;
    session.shellRunning = false;
    tcsetattr(STDIN_FILENO, TCSANOW, &session.shellModes);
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
            sendMessage(session.fd, AttachType::screenDrawn, nullptr, 0);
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
        if (ctrlBreak && !sendMessage(session.fd, AttachType::ctrlBreak, nullptr, 0)) return Outcome::doorGone;
    }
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
    if (count && !sendMessage(session.fd, AttachType::shellInput, out, count)) return Outcome::doorGone;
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
        pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {session.fd, POLLIN, 0}};
        int result = poll(fds, 2, -1);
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
        complain("attaching needs a terminal (standard input and output)");
        return 1;
    }
    char error[512];
    int reason = 0;
    session.fd = connectTo(path, error, sizeof error, reason);
    if (session.fd < 0) {
        complain("%s", error);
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
    sendPayload(session.fd, AttachType::hello, hello);
    if (!awaitMessage(session.fd, session.in, message, 5000)) {
        complain("the door on %s did not answer", path);
        return 1;
    }
    if (message.type == AttachType::refused) {
        static char reasonText[attachMaxPayload + 1];
        complain("%s", textOfPayload(message, reasonText));
        return 1;
    }
    AttachFields fields{message.payload, message.length};
    uint8_t version = attachFieldByte(fields);
    uint8_t videoMode = attachFieldByte(fields);
    int node = static_cast<int32_t>(attachField32(fields));
    uint32_t pid = attachField32(fields);
    attachFieldByte(fields);  // a running shell announces itself next
    char name[256], caller[1024];
    utf8Of(attachFieldText(fields, name), caller);
    if (message.type != AttachType::welcome || !fields.ok || version != attachProtocolVersion) {
        complain("the door on %s does not speak this tool's protocol", path);
        return 1;
    }
    attachReaderDrop(session.in);
    if (node >= 0)
        std::snprintf(session.doorName, sizeof session.doorName, "the door on node %d", node);
    else
        std::snprintf(session.doorName, sizeof session.doorName, "the door (pid %u)", pid);
    std::printf("kezboard attach: %s%s%s; %s.\n", session.doorName, caller[0] ? ", for " : "", caller, detachHint);
    std::fflush(stdout);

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
        complain("%s", why.c_str());
        return 1;
    }
    session.screenMode = true;
    if (LINES != rows || COLS != columns) sendWindowSize(LINES, COLS);
    drawScreen();
    Outcome outcome = takeDoorMessages();  // what came with the welcome
    if (outcome == Outcome::going) outcome = attachedLoop();

    if (session.shellRunning) {
        tcsetattr(STDIN_FILENO, TCSANOW, &session.shellModes);  // the view is already down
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
            complain("unknown option '%s'\n%s", argv[i], usage);
            return 2;
        } else if (!commandSeen) {
            commandSeen = true;  // "attach"
        } else if (!path) {
            path = argv[i];
        } else {
            complain("one socket path only\n%s", usage);
            return 2;
        }
    }
    if (path) return attachTo(path);
    char defaultDirectory[512];
    attachDefaultDirectory(defaultDirectory, sizeof defaultDirectory);
    return listDoors(directory ? directory : defaultDirectory);
}
