// The sysop's shell while a client is attached: the program on a pseudo-terminal, its output to
// the client and the client's keys to it, the socket served meanwhile; a door told to end hangs the
// program's terminal up.
#include "platform/host/attach/attach_shell.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/host/attach/attach_peer.h"
#include "platform/host/attach/attach_server.h"
#include "platform/host/child.h"
#include "platform/host/poll_set.h"
#include "platform/host/term/renderer.h"
#include "platform/pc/console.h"
#include "platform/pc/machine.h"

namespace {

// The program on the pseudo-terminal while it runs.
uint8_t toProgramBuffer[attachChunk];
struct Shell {
    bool running = false;
    int master = -1;
    size_t toProgramLength = 0;
    uint8_t* toProgram = toProgramBuffer;
};
Shell shell;

enum class Relayed : uint8_t { some, none, closed };

// Reads what the program wrote: to the client, or nowhere while nobody is attached.
Relayed relayProgramOutput() {
    uint8_t buffer[attachChunk];
    ssize_t n = read(shell.master, buffer, sizeof buffer);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return Relayed::none;
    if (n <= 0) return Relayed::closed;  // EIO: every program on the terminal has closed it
    if (attachClientPresent()) attachClientSend(AttachType::shellOutput, buffer, static_cast<size_t>(n));
    return Relayed::some;
}

void writeProgramInput() {
    ssize_t n = write(shell.master, shell.toProgram, shell.toProgramLength);
    if (n <= 0) return;
    std::memmove(shell.toProgram, shell.toProgram + n, shell.toProgramLength - static_cast<size_t>(n));
    shell.toProgramLength -= static_cast<size_t>(n);
    attachClientTakeMessages();  // input that waited for room
}

// The program's terminal in the host's waits while it runs: what it writes goes to the client
// (as far as the client has room), what the client typed goes to it.
bool terminalOpen = false;

int shellFds(pollfd* fds, int capacity) {
    if (!terminalOpen || capacity < 1) return 0;
    bool room = !attachClientPresent() || attachClientFits(attachChunk);
    short events = static_cast<short>((room ? POLLIN : 0) | (shell.toProgramLength ? POLLOUT : 0));
    fds[0] = {shell.master, events, 0};
    return 1;
}

void shellDone(const pollfd* fds, int count, bool) {
    if (count < 1 || !fds[0].revents) return;
    if (fds[0].revents & POLLOUT) writeProgramInput();
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) terminalOpen = relayProgramOutput() != Relayed::closed;
}

const PollSource shellSource = {.fds = shellFds, .done = shellDone, .timerMs = nullptr};

}  // namespace

bool attachShellRunning() { return shell.running; }

bool attachShellTakeInput(const uint8_t* bytes, size_t count) {
    if (count > sizeof toProgramBuffer - shell.toProgramLength) return false;
    std::memcpy(shell.toProgram + shell.toProgramLength, bytes, count);
    shell.toProgramLength += count;
    return true;
}

// The shell's terminal on a client's window of rows x columns: the door's window, 80 x 23 (the
// rows a 24-row window shows of it), with the status rows below it on the client.
static winsize shellWindow(unsigned short rows, unsigned short columns) {
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rendererShellRows(rows));
    size.ws_col = columns < screenColumns ? columns : static_cast<unsigned short>(screenColumns);
    return size;
}

void attachShellResize(uint16_t rows, uint16_t columns) {
    if (shell.master < 0) return;
    winsize size = shellWindow(rows, columns);
    ioctl(shell.master, TIOCSWINSZ, &size);
}

int attachRunProgram(const char* path, const char* commandLine) {
    unsigned short rows = 0, columns = 0;
    attachClientWindow(rows, columns);
    winsize size = shellWindow(rows, columns);
    ChildTerminal terminal;
    terminal.pseudoTerminal = &size;
    terminal.term = attachClientTerm();  // the sysop's terminal
    int master = -1;
    pid_t child = childStart(path, commandLine, terminal, master);
    if (child < 0) return -1;
    shell.running = true;
    shell.master = master;
    shell.toProgramLength = 0;
    terminalOpen = true;
    attachClientShellStarted();
    int status = childWait(child, true, &shellSource);
    // What the program wrote last, up to what the client can be sent now.
    while (terminalOpen && (!attachClientPresent() || attachClientFits(attachChunk)))
        terminalOpen = relayProgramOutput() == Relayed::some;
    terminalOpen = false;
    close(master);
    shell.master = -1;
    shell.running = false;
    shell.toProgramLength = 0;
    attachClientShellEnded();
    return status;
}
