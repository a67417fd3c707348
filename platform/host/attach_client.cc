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

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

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

constexpr char detachKey = 0x1D;  // Ctrl-], then q
const char detachHint[] = "Ctrl-] then q detaches";

const char usage[] =
    "Usage: kezboard attach [--console-dir=DIR] PATH   attach to the door listening on PATH\n"
    "       kezboard attach [--console-dir=DIR]        list the doors with a socket in DIR\n"
    "DIR defaults to $XDG_RUNTIME_DIR/kezboard, else /tmp/kezboard-UID.\n";

volatile sig_atomic_t endRequested = 0;
void onEndSignal(int) { endRequested = 1; }

void complain(const std::string& message) { std::fprintf(stderr, "kezboard attach: %s\n", message.c_str()); }

// CP437 text from the door as UTF-8 for this terminal.
std::string utf8Of(std::string_view pc) {
    std::string out;
    for (char c : pc) {
        char bytes[4];
        out.append(bytes, utf8Encode(cp437Glyph(static_cast<uint8_t>(c)), bytes));
    }
    return out;
}

// Connects to path; -1 with the reason in error (and its errno in reason).
int connectTo(const std::string& path, std::string& error, int& reason, bool wait = true) {
    reason = 0;
    sockaddr_un address{};
    if (path.size() >= sizeof address.sun_path) {
        error = path + ": the path is too long for a socket";
        reason = ENAMETOOLONG;
        return -1;
    }
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | (wait ? 0 : SOCK_NONBLOCK), 0);
    if (fd < 0) {
        reason = errno;
        error = std::string("cannot make a socket: ") + std::strerror(errno);
        return -1;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
    reason = errno;
    close(fd);
    struct stat info {};
    if (reason == ENOENT)
        error = "no door console at " + path;
    else if (reason == ECONNREFUSED)
        error = "no door is listening on " + path + " (a door that ended without removing it left it)";
    else if (reason == EACCES)
        error = path + ": permission denied: only the user who runs the door" +
                (stat(path.c_str(), &info) == 0 ? " (uid " + std::to_string(info.st_uid) + ")" : std::string()) +
                " can attach";
    else
        error = path + ": " + std::strerror(reason);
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

// --- The list of running doors --------------------------------------------------------------

struct DoorInfo {
    int node = -1;
    uint32_t pid = 0;
    int minutes = 0;
    bool attached = false;
    std::string caller;
    std::string path;
    std::string problem;  // set when the door could not be asked
};

// Asks the door at path who it runs for; false when no door listens there (a stale socket).
bool askDoor(const std::string& path, DoorInfo& info) {
    std::string error;
    int reason = 0;
    int fd = connectTo(path, error, reason, false);
    if (fd < 0) {
        if (reason == EACCES) info.problem = "permission denied";
        if (reason == EAGAIN) info.problem = "busy";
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
        info.caller = utf8Of(attachFieldText(fields));
    } else if (answered && message.type == AttachType::refused) {
        info.problem = std::string(reinterpret_cast<const char*>(message.payload), message.length);
    } else {
        info.problem = "no answer";
    }
    close(fd);
    return true;
}

// text filled out with blanks to width columns of this terminal (one per character).
std::string padded(const std::string& text, size_t width) {
    size_t columns = 0;
    for (char c : text)
        if ((static_cast<uint8_t>(c) & 0xC0) != 0x80) ++columns;
    return columns < width ? text + std::string(width - columns, ' ') : text;
}

int listDoors(const std::string& directory) {
    DIR* dir = opendir(directory.c_str());
    if (!dir) {
        complain("cannot read the directory " + directory + ": " + std::strerror(errno));
        return 1;
    }
    std::vector<DoorInfo> doors;
    while (dirent* entry = readdir(dir)) {
        std::string path = directory + "/" + entry->d_name;
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
        DoorInfo info;
        info.path = path;
        if (askDoor(path, info)) doors.push_back(info);
    }
    closedir(dir);
    if (doors.empty()) {
        std::printf("No door is running with its console in %s.\n", directory.c_str());
        return 0;
    }
    std::sort(doors.begin(), doors.end(), [](const DoorInfo& a, const DoorInfo& b) {
        return a.node != b.node ? a.node < b.node : a.path < b.path;
    });
    std::printf("%-5s %-8s %s %7s  %-5s %s\n", "NODE", "PID", padded("CALLER", 26).c_str(), "MINUTES", "SYSOP",
                "SOCKET");
    for (const DoorInfo& door : doors) {
        if (!door.problem.empty()) {
            std::printf("%-5s %-8s %s %7s  %-5s %s\n", "?", "?", padded("(" + door.problem + ")", 26).c_str(), "", "",
                        door.path.c_str());
            continue;
        }
        std::string node = door.node >= 0 ? std::to_string(door.node) : "-";
        std::string caller = door.caller.empty() ? "(logging on)" : door.caller;
        std::printf("%-5s %-8u %s %7d  %-5s %s\n", node.c_str(), door.pid, padded(caller, 26).c_str(), door.minutes,
                    door.attached ? "yes" : "no", door.path.c_str());
    }
    return 0;
}

// --- Attached -------------------------------------------------------------------------------

struct Session {
    int fd = -1;
    AttachReader in;
    uint8_t cells[videoMemorySize];
    RendererScreen screen;
    bool screenMode = false;  // the renderer shows the door's screen (not the shell's bytes)
    bool tooSmall = false;
    bool shellRunning = false;
    termios shellModes{};  // this terminal's modes before the shell's raw mode
    bool detachPrefix = false;
    KeyDecoder decoder;
    std::string doorName;  // "the door on node 3", for the tool's messages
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
    std::string payload;
    attachPut16(payload, static_cast<uint16_t>(rows));
    attachPut16(payload, static_cast<uint16_t>(columns));
    sendMessage(session.fd, AttachType::windowSize, payload.data(), payload.size());
}

// Shows the door's screen, or says why it cannot be shown on a terminal this small.
void drawScreen() {
    bool small = LINES < screenRows || COLS < screenColumns;
    if (small) {
        erase();
        std::string lines[] = {
            "The door's screen needs 80 x 25;",
            "this terminal is " + std::to_string(COLS) + " x " + std::to_string(LINES) + ".",
            "Enlarge it, or detach:",
            std::string(detachHint) + ".",
        };
        int row = 0;
        for (const std::string& line : lines)
            if (row < LINES) mvaddnstr(row++, 0, line.c_str(), COLS);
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

int attachTo(const std::string& path) {
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        complain("attaching needs a terminal (standard input and output)");
        return 1;
    }
    std::string error;
    int reason = 0;
    session.fd = connectTo(path, error, reason);
    if (session.fd < 0) {
        complain(error);
        return 1;
    }
    int rows = 0, columns = 0;
    terminalSize(rows, columns);
    const char* term = std::getenv("TERM");
    const char* tty = ttyname(STDIN_FILENO);
    std::string hello;
    hello += static_cast<char>(attachProtocolVersion);
    attachPut16(hello, static_cast<uint16_t>(rows));
    attachPut16(hello, static_cast<uint16_t>(columns));
    attachPutText(hello, term ? term : "");
    attachPutText(hello, tty ? tty : "");
    session.lastRows = rows;
    session.lastColumns = columns;
    AttachMessage message;
    // A door that refuses at once may have answered and closed before the hello could go: its
    // answer is read all the same.
    sendMessage(session.fd, AttachType::hello, hello.data(), hello.size());
    if (!awaitMessage(session.fd, session.in, message, 5000)) {
        complain("the door on " + path + " did not answer");
        return 1;
    }
    if (message.type == AttachType::refused) {
        complain(std::string(reinterpret_cast<const char*>(message.payload), message.length));
        return 1;
    }
    AttachFields fields{message.payload, message.length};
    uint8_t version = attachFieldByte(fields);
    uint8_t videoMode = attachFieldByte(fields);
    int node = static_cast<int32_t>(attachField32(fields));
    uint32_t pid = attachField32(fields);
    attachFieldByte(fields);  // a running shell announces itself next
    std::string caller = utf8Of(attachFieldText(fields));
    if (message.type != AttachType::welcome || !fields.ok || version != attachProtocolVersion) {
        complain("the door on " + path + " does not speak this tool's protocol");
        return 1;
    }
    attachReaderDrop(session.in);
    session.doorName =
        node >= 0 ? "the door on node " + std::to_string(node) : "the door (pid " + std::to_string(pid) + ")";
    std::printf("kezboard attach: %s%s; %s.\n", session.doorName.c_str(),
                caller.empty() ? "" : (", for " + caller).c_str(), detachHint);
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
    if (!rendererStart(nullptr, stdin, stdout, videoMode == 7, error)) {
        complain(error);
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
        std::printf("kezboard attach: %s has ended.\n", session.doorName.c_str());
        break;
    case Outcome::doorGone:
        std::printf("kezboard attach: the connection to %s is lost.\n", session.doorName.c_str());
        break;
    default:
        std::printf("kezboard attach: detached from %s%s.\n", session.doorName.c_str(),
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
    std::string directory;
    std::string path;
    bool commandSeen = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view argument = argv[i];
        if (argument == "--help") {
            std::fputs(usage, stdout);
            return 0;
        }
        if (argument.starts_with("--console-dir=") && argument.size() > 14) {
            directory = std::string(argument.substr(14));
        } else if (argument.starts_with("--")) {
            complain("unknown option '" + std::string(argument) + "'\n" + usage);
            return 2;
        } else if (!commandSeen) {
            commandSeen = true;  // "attach"
        } else if (path.empty()) {
            path = std::string(argument);
        } else {
            complain(std::string("one socket path only\n") + usage);
            return 2;
        }
    }
    if (!path.empty()) return attachTo(path);
    return listDoors(directory.empty() ? attachDefaultDirectory() : directory);
}
