// The sysop's shell while a tool is attached: the program on a pseudo-terminal, its output to
// the tool and the tool's keys to it, the socket served meanwhile; a door told to end hangs the
// program's terminal up.
#include "platform/host/attach/attach_shell.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "platform/host/attach/attach_server.h"
#include "platform/host/attach/attach_tool.h"
#include "platform/host/monotonic.h"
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

// Reads what the program wrote: to the tool, or nowhere while nobody is attached.
Relayed relayProgramOutput() {
    uint8_t buffer[attachChunk];
    ssize_t n = read(shell.master, buffer, sizeof buffer);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return Relayed::none;
    if (n <= 0) return Relayed::closed;  // EIO: every program on the terminal has closed it
    if (attachToolPresent()) attachToolSend(AttachType::shellOutput, buffer, static_cast<size_t>(n));
    return Relayed::some;
}

void writeProgramInput() {
    ssize_t n = write(shell.master, shell.toProgram, shell.toProgramLength);
    if (n <= 0) return;
    std::memmove(shell.toProgram, shell.toProgram + n, shell.toProgramLength - static_cast<size_t>(n));
    shell.toProgramLength -= static_cast<size_t>(n);
    attachToolTakeMessages();  // input that waited for room
}

[[noreturn]] void runChild(const char* path, const char* commandLine, int report) {
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    for (int sig : {SIGINT, SIGQUIT, SIGPIPE, SIGHUP, SIGTERM, SIGCHLD}) sigaction(sig, &standard, nullptr);
    if (attachToolTerm()[0]) setenv("TERM", attachToolTerm(), 1);  // the sysop's terminal
    // The program gets the pseudo-terminal and nothing else of the door's: not the caller's
    // line, nor the console's sockets (the report pipe closes itself at the exec).
    if (report > 3) close_range(3, static_cast<unsigned>(report - 1), 0);
    close_range(static_cast<unsigned>(report + 1), ~0u, 0);
    char* argv[3] = {const_cast<char*>(path), nullptr, nullptr};
    if (commandLine && *commandLine) argv[1] = const_cast<char*>(commandLine);
    execv(path, argv);
    int error = errno;
    ssize_t ignored = write(report, &error, sizeof error);
    (void)ignored;
    _exit(127);
}

}  // namespace

bool attachShellRunning() { return shell.running; }

bool attachShellTakeInput(const uint8_t* bytes, size_t count) {
    if (count > sizeof toProgramBuffer - shell.toProgramLength) return false;
    std::memcpy(shell.toProgram + shell.toProgramLength, bytes, count);
    shell.toProgramLength += count;
    return true;
}

// The shell's terminal on a tool's window of rows x columns: the door's window, 80 x 23 (the
// rows a 24-row window shows of it), with the status rows below it on the tool.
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
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return -1;
    unsigned short rows = 0, columns = 0;
    attachToolWindow(rows, columns);
    winsize size = shellWindow(rows, columns);
    int master = -1;
    pid_t child = forkpty(&master, nullptr, nullptr, &size);
    if (child == 0) runChild(path, commandLine, report[1]);
    close(report[1]);
    if (child < 0) {
        close(report[0]);
        return -1;
    }
    int error = 0;
    ssize_t got;
    do got = read(report[0], &error, sizeof error);
    while (got < 0 && errno == EINTR);
    close(report[0]);
    if (got == static_cast<ssize_t>(sizeof error)) {  // exec failed: the program could not start
        waitpid(child, nullptr, 0);
        close(master);
        return -1;
    }
    int flags = fcntl(master, F_GETFL);
    if (fcntl(master, F_SETFD, FD_CLOEXEC) != 0 || flags < 0 || fcntl(master, F_SETFL, flags | O_NONBLOCK) != 0) {
        // Served blocking, the shell's output would hold the door up: it does not run.
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        close(master);
        return -1;
    }
    shell.running = true;
    shell.master = master;
    shell.toProgramLength = 0;
    attachToolShellStarted();

    bool terminalOpen = true;
    bool hungUp = false;
    int64_t hangUpTime = 0;
    int status = 0;
    for (;;) {
        constexpr int capacity = 16;
        pollfd fds[capacity];
        int count = 0;
        if (terminalOpen) {
            bool room = !attachToolPresent() || attachToolFits(attachChunk);
            short events = static_cast<short>((room ? POLLIN : 0) | (shell.toProgramLength ? POLLOUT : 0));
            fds[count++] = {master, events, 0};
        }
        int first = count;
        int sockets = attachPollFds(fds + first, capacity - first);
        if (poll(fds, static_cast<nfds_t>(first + sockets), 200) < 0)
            for (int i = 0; i < first + sockets; ++i) fds[i].revents = 0;
        if (terminalOpen && fds[0].revents) {
            if (fds[0].revents & POLLOUT) writeProgramInput();
            if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) terminalOpen = relayProgramOutput() != Relayed::closed;
        }
        attachPollDone(fds + first, sockets);
        pid_t waited = waitpid(child, &status, WNOHANG);
        if (waited == child) break;
        // The door is told to end (the caller hung up, the BBS ends it): the program's
        // terminal hangs up too, as a modem line's would, instead of keeping the node.
        if (platformEndRequested() && !hungUp) {
            hungUp = true;
            hangUpTime = monotonicMs();
            kill(-child, SIGHUP);
        }
        if (hungUp && hangUpTime > 0 && monotonicMs() - hangUpTime > 5000) {
            hangUpTime = 0;
            kill(-child, SIGKILL);
        }
    }
    // What the program wrote last, up to what the tool can be sent now.
    while (terminalOpen && (!attachToolPresent() || attachToolFits(attachChunk)))
        terminalOpen = relayProgramOutput() == Relayed::some;
    close(master);
    shell.master = -1;
    shell.running = false;
    shell.toProgramLength = 0;
    attachToolShellEnded();
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}
