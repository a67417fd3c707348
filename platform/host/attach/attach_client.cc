// The attach client, the second program of the binary: `kezboard attach PATH` (or N) connects
// to a door's socket, says hello and runs the attached session (attach_client_session.cc);
// `kezboard attach` alone lists the running doors of a directory (attach_list.cc).
#include "platform/host/attach/attach_client.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

// Both must stand before curses.h is read: the first declares its wide-character functions, the
// second keeps it from defining function-like macros under everyday words such as move or clear.
#define NCURSES_WIDECHAR 1
#define NCURSES_NOMACROS 1
#include <curses.h>

#include "platform/host/attach/attach_client_session.h"
#include "platform/host/attach/attach_connection.h"
#include "platform/host/attach/attach_list.h"
#include "platform/host/attach/attach_protocol.h"
#include "platform/host/term/renderer.h"
#include "platform/pc/console.h"

namespace {

const char escapeHint[] = "Ctrl-] is the escape key, then q detaches";

const char usage[] =
    "Usage: kezboard attach [--console-dir=DIR] PATH   attach to the door listening on PATH\n"
    "       kezboard attach [--console-dir=DIR] N      attach to node N's door (DIR/nodeN.sock)\n"
    "       kezboard attach [--console-dir=DIR]        list the doors with a socket in DIR\n"
    "DIR defaults to $XDG_RUNTIME_DIR/kezboard, else /tmp/kezboard-UID.\n";

// The terminal as the door's screen needs it: at least 80 x 24; else why it cannot attach.
bool terminalFits(int rows, int columns) {
    // Rows come first in the parameters but columns first in the message: 20 rows of 100 columns
    // are told as "100 x 20".
    if (rows >= rendererMinimumRows && columns >= rendererMinimumColumns) return true;
    attachComplain("the door's screen needs a terminal of at least 80 x 24, and this one is %d x %d", columns, rows);
    return false;
}

// Returns 1 for whatever stops the session from starting, and 0 once it has run, however it ended.
// Until rendererStart succeeds the terminal is in its ordinary state, so the complaints before it
// are plain lines.
int attachTo(const char* path) {
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        attachComplain("attaching needs a terminal (standard input and output)");
        return 1;
    }
    // Measured before connecting, so a terminal that is too small never disturbs the door.
    int rows = 0, columns = 0;
    attachTerminalSize(rows, columns);
    if (!terminalFits(rows, columns)) return 1;
    char error[1024];
    int reason = 0;
    attachClient.fd = attachConnect(path, error, sizeof error, reason);
    if (attachClient.fd < 0) {
        attachComplain("%s", error);
        return 1;
    }
    const char* term = std::getenv("TERM");
    const char* tty = ttyname(STDIN_FILENO);
    AttachPayload hello;
    // The order of these puts is the message's layout: version, rows, columns, terminal type,
    // terminal name. An unknown type or name still goes as an empty text, so the fields keep their
    // places.
    attachPutByte(hello, attachProtocolVersion);
    attachPut16(hello, static_cast<uint16_t>(rows));
    attachPut16(hello, static_cast<uint16_t>(columns));
    attachPutText(hello, term ? term : "");
    attachPutText(hello, tty ? tty : "");
    attachClient.lastRows = rows;
    attachClient.lastColumns = columns;
    AttachMessage message;
    // A door that refuses at once may have answered and closed before the hello could go: its
    // answer is read all the same.
    attachSendPayload(attachClient.fd, AttachType::hello, hello);
    if (!attachAwaitMessage(attachClient.fd, attachClient.in, message, 5000)) {
        attachComplain("the door on %s did not answer", path);
        return 1;
    }
    // Looked at before the welcome's fields are read, since a refusal carries a text in their
    // place.
    if (message.type == AttachType::refused) {
        static char reasonText[attachMaxPayload + 1];
        attachComplain("%s", attachPayloadText(message, reasonText));
        return 1;
    }
    // The fields have to be read in the order the door wrote them. Nothing read here is used until
    // the check of type, fields.ok and version below has passed.
    AttachFields fields{message.payload, message.length};
    uint8_t version = attachFieldByte(fields);
    uint8_t videoMode = attachFieldByte(fields);
    // The node travels as 32 unsigned bits and is turned back to signed: 0xFFFFFFFF becomes -1,
    // and a negative node makes the door go by its process id below.
    int node = static_cast<int32_t>(attachField32(fields));
    uint32_t pid = attachField32(fields);
    attachFieldByte(fields);  // a running shell announces itself next
    // caller has four bytes for each byte of name, the most one character takes in UTF-8.
    char name[256], caller[1024];
    attachUtf8Of(attachFieldText(fields, name), caller);
    if (message.type != AttachType::welcome || !fields.ok || version != attachProtocolVersion) {
        attachComplain("the door on %s does not speak this client's protocol", path);
        return 1;
    }
    // The welcome is dropped only now that its fields are read; messages that came behind it are
    // handled once the screen is up.
    attachReaderDrop(attachClient.in);
    if (node >= 0)
        std::snprintf(attachClient.doorName, sizeof attachClient.doorName, "the door on node %d", node);
    else
        std::snprintf(attachClient.doorName, sizeof attachClient.doorName, "the door (pid %u)", pid);
    // The first line says how to detach, and what a 24-row terminal leaves out.
    std::printf("kezboard attach: %s%s%s; %s.%s\n", attachClient.doorName, caller[0] ? ", for " : "", caller,
                escapeHint,
                rows < screenRows ? "\nkezboard attach: this terminal has 24 rows: both status rows show, and 22 of "
                                    "the window's 23 rows above them (the cursor's always)."
                                  : "");
    std::fflush(stdout);
    std::snprintf(attachClient.hint, sizeof attachClient.hint, "%s; %s%s%.200s", escapeHint, attachClient.doorName,
                  caller[0] ? ", for " : "", caller);

    // Made before the end signals are watched. Neither end can block, and a program started from
    // here does not inherit it.
    if (pipe2(attachEndPipe, O_NONBLOCK | O_CLOEXEC) != 0) {
        attachComplain("cannot make a pipe: %s", std::strerror(errno));
        return 1;
    }
    attachWatchEndSignals();

    // Each cell is a character byte and an attribute byte; 0x07 is light grey on black. The view
    // starts blank until the door's messages fill it.
    for (int i = 0; i < videoMemorySize; i += 2) {
        attachClient.cells[i] = ' ';
        attachClient.cells[i + 1] = 0x07;
    }
    attachClient.screen.cells = attachClient.cells;
    rendererShow(&attachClient.screen);
    std::string why;
    // Video mode 7 is the PC's monochrome text mode.
    if (!rendererStart(nullptr, stdin, stdout, videoMode == 7, why)) {
        attachComplain("%s", why.c_str());
        return 1;
    }
    attachClient.screenMode = true;
    rendererTakeShortNotice();  // the first line has said so
    rendererSetHint(attachClient.hint);
    attachSetTitle(attachClient.hint);
    // Curses may have settled on another size than the hello gave, for one if the window was
    // resized meanwhile; the door is then told the size in use.
    if (LINES != rows || COLS != columns) attachSendWindowSize(LINES, COLS);
    rendererDraw();
    AttachOutcome outcome = attachTakeDoorMessages();  // what came with the welcome
    // The messages that came with the welcome may already have ended the session, and then the
    // loop is not entered.
    if (outcome == AttachOutcome::going) outcome = attachClientLoop();

    // With a shell running the view is already down, so the terminal is put right by hand instead
    // of by rendererStop.
    if (attachClient.shellRunning) {
        if (attachClient.shellModesKept)
            tcsetattr(STDIN_FILENO, TCSANOW, &attachClient.shellModes);  // the view is already down
        if (attachClient.escaped) attachShellNote(nullptr);
        attachResetScrolling();
        // Measured again, as the window may have changed during the session. Rows count from 0 in
        // "cup": on 24 rows the cursor goes to row 23, so the closing line prints below the
        // shell's output. A terminal without "cup" gets just the new line.
        attachTerminalSize(rows, columns);
        if (const char* move = rendererTerminalString("cup")) std::fputs(tiparm(move, rows - 1, 0), stdout);
        std::fputs("\r\n", stdout);
    } else {
        rendererStop(false);  // the sysop's terminal as it was: the door's screen is the door's
    }
    attachSetTitle(nullptr);
    close(attachClient.fd);
    switch (outcome) {
    case AttachOutcome::doorEnded:
        std::printf("kezboard attach: %s has ended%s%s.\n", attachClient.doorName,
                    attachClient.endReason[0] ? ": " : "", attachClient.endReason);
        break;
    case AttachOutcome::doorGone:
        std::printf("kezboard attach: the connection to %s is lost.\n", attachClient.doorName);
        break;
    default:
        std::printf("kezboard attach: detached from %s%s.\n", attachClient.doorName,
                    attachClient.shellRunning ? "; its shell goes on" : ", which goes on");
        break;
    }
    std::fflush(stdout);
    return 0;
}

}  // namespace

// Turns a node number into its socket's path: "12" in /run/kez gives /run/kez/node12.sock, and
// "007" gives node7.sock. False means the argument is not one to nine digits or the path does not
// fit; out may then hold a cut path and must not be used.
bool attachNodeSocketPath(std::string_view argument, const char* directory, char* out, size_t capacity) {
    // Nine digits stay below 1,000,000,000, which fits even a 32-bit long.
    if (argument.empty() || argument.size() > 9) return false;
    long node = 0;
    for (char c : argument) {
        if (c < '0' || c > '9') return false;
        node = node * 10 + (c - '0');
    }
    int written = std::snprintf(out, capacity, "%s/node%ld.sock", directory, node);
    // snprintf returns the length the whole path needs, so a result of capacity or more means it
    // was cut.
    return written > 0 && static_cast<size_t>(written) < capacity;
}

// Returns 2 for a command line it cannot read, else what attaching or listing returns.
int attachClientMain(int argc, char** argv) {
    const char* directory = nullptr;
    const char* path = nullptr;
    bool commandSeen = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view argument = argv[i];
        if (argument == "--help" || argument == "-h") {
            std::fputs(usage, stdout);
            return 0;
        }
        // 14 is the length of "--console-dir=". With nothing after the sign the word falls through
        // and is refused as an unknown option.
        if (argument.starts_with("--console-dir=") && argument.size() > 14) {
            directory = argv[i] + 14;
        } else if (argument.starts_with("--")) {
            attachComplain("unknown option '%s'\n%s", argv[i], usage);
            return 2;
        } else if (!commandSeen) {
            // The first word that is no option is taken as the command, so options may stand
            // before it as well as after.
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
    // Done after the loop, so a --console-dir given behind the number still counts. An argument of
    // digits is taken as a node; a socket file named 3 has to be given as ./3.
    if (path && attachNodeSocketPath(path, directory, nodePath, sizeof nodePath)) path = nodePath;
    if (path) return attachTo(path);
    return attachListDoors(directory);
}
