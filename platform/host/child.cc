// The one way the real host runs a child program: see child.h.
#include "platform/host/child.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "platform/host/monotonic.h"
#include "platform/host/poll_set.h"
#include "platform/pc/machine.h"

namespace {

// How often a wait looks whether the child has ended (it sends no event poll(2) sees).
constexpr int childLookMs = 100;

[[noreturn]] void execChild(const char* path, const char* commandLine, const ChildTerminal& terminal, int report) {
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    for (int sig : {SIGINT, SIGQUIT, SIGPIPE, SIGHUP, SIGTERM, SIGCHLD}) sigaction(sig, &standard, nullptr);
    if (terminal.term && terminal.term[0]) setenv("TERM", terminal.term, 1);
    if (terminal.pseudoTerminal) {
        // The program gets the pseudo-terminal and nothing else of the door's: not the
        // caller's line, nor the console's sockets (the report pipe closes itself at the exec).
        if (report > 3) close_range(3, static_cast<unsigned>(report - 1), 0);
        close_range(static_cast<unsigned>(report + 1), ~0u, 0);
    } else if (terminal.descriptor >= 0) {
        for (int fd = 0; fd <= 2; ++fd) dup2(terminal.descriptor, fd);
    }
    char* argv[3] = {const_cast<char*>(path), nullptr, nullptr};
    if (commandLine && *commandLine) argv[1] = const_cast<char*>(commandLine);
    execv(path, argv);
    int error = errno;
    ssize_t ignored = write(report, &error, sizeof error);
    (void)ignored;
    _exit(127);
}

int exitStatus(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

}  // namespace

pid_t childStart(const char* path, const char* commandLine, const ChildTerminal& terminal, int& master) {
    master = -1;
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return -1;
    pid_t child = terminal.pseudoTerminal ? forkpty(&master, nullptr, nullptr, terminal.pseudoTerminal) : fork();
    if (child == 0) execChild(path, commandLine, terminal, report[1]);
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
    bool started = got != static_cast<ssize_t>(sizeof error);  // else exec failed
    if (started && master >= 0) {
        // Served blocking, the child's output would hold the door up: it does not run.
        int flags = fcntl(master, F_GETFL);
        started =
            fcntl(master, F_SETFD, FD_CLOEXEC) == 0 && flags >= 0 && fcntl(master, F_SETFL, flags | O_NONBLOCK) == 0;
        if (!started) kill(child, SIGKILL);
    }
    if (!started) {
        while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {}
        if (master >= 0) close(master);
        master = -1;
        return -1;
    }
    return child;
}

int childWait(pid_t child, bool ownSession, const PollSource* own) {
    if (own) pollSetAdd(own);
    int64_t hungUpAt = -1;
    bool killed = false;
    int status = 0;
    int result = -1;
    for (;;) {
        pid_t waited = waitpid(child, &status, WNOHANG);
        if (waited == child) {
            result = exitStatus(status);
            break;
        }
        if (waited < 0 && errno != EINTR) break;
        // The door is told to end (the caller hung up, the BBS ends it): the child's terminal
        // hangs up too, as a modem line's would, instead of keeping the node.
        if (platformEndRequested() && hungUpAt < 0) {
            hungUpAt = monotonicMs();
            kill(ownSession ? -child : child, SIGHUP);
        }
        if (hungUpAt >= 0 && !killed && monotonicMs() - hungUpAt >= childHangUpGraceMs) {
            killed = true;
            kill(ownSession ? -child : child, SIGKILL);
        }
        if (hungUpAt >= 0)
            poll(nullptr, 0, 20);  // the door ends once the child has: nothing else to serve
        else
            pollSetWait(childLookMs);
    }
    if (own) pollSetRemove(own);
    return result;
}
