// The real backend: local time, waits in poll(2) on the terminal and the wires, the bell,
// DOS standard output, handing the terminal back, process end and child programs.
#include "platform/host/host_posix.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <string>

#define NCURSES_WIDECHAR 1
#define NCURSES_NOMACROS 1
#include <curses.h>

#include "platform/host/attach/attach_server.h"
#include "platform/host/attach/attach_shell.h"
#include "platform/host/attach/attach_socket.h"
#include "platform/host/lock_wait.h"
#include "platform/host/log_sink.h"
#include "platform/host/monotonic.h"
#include "platform/host/term/renderer.h"
#include "platform/host/wire/wire.h"
#include "platform/pc/backend.h"
#include "platform/pc/code_page.h"
#include "platform/pc/console.h"
#include "platform/pc/machine.h"
#include "platform/pc/program.h"

static FILE* consoleOut = nullptr;  // nullptr: headless
static int childTerminal = -1;
static bool quietStandardError = false;  // standard error is the caller's line
static bool released = false;
static std::string heldStandardOutput;  // written while the screen is still shown
static std::string echoBuffer;          // headless console text on its way to standard error

static FILE* echoStream = stderr;

void posixEchoToStandardOutput() { echoStream = stdout; }

static void flushEcho() {
    if (echoBuffer.empty()) return;
    std::fwrite(echoBuffer.data(), 1, echoBuffer.size(), echoStream);
    std::fflush(echoStream);
    echoBuffer.clear();
}

// The local time of day. The second of the day is worked out from the host's clock when the
// clock shows a second it has not shown before (each second, or after the clock was set);
// within it only the clock is read.
static int64_t posixMicrosOfDay() {
    static time_t knownSecond = -1;
    static int64_t secondOfDay = 0;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    if (now.tv_sec != knownSecond) {
        tm local{};
        localtime_r(&now.tv_sec, &local);
        secondOfDay = local.tm_hour * 3600LL + local.tm_min * 60LL + local.tm_sec;
        if (secondOfDay >= 86400) secondOfDay = 86399;  // a leap second is the day's last second
        knownSecond = now.tv_sec;
    }
    return secondOfDay * 1000000 + now.tv_nsec / 1000;
}

// A signal's handler leaves its request and writes a byte here, so a wait that was about to
// sleep when the signal came ends at once all the same.
static int wakePipe[2] = {-1, -1};

void posixWake() {
    if (wakePipe[1] < 0) return;
    int saved = errno;
    ssize_t ignored = write(wakePipe[1], "", 1);
    (void)ignored;
    errno = saved;
}

static void drainWakePipe() {
    char bytes[64];
    while (read(wakePipe[0], bytes, sizeof bytes) > 0) {}
}

void posixWakeOpen() {
    if (wakePipe[0] < 0 && pipe2(wakePipe, O_NONBLOCK | O_CLOEXEC) != 0) wakePipe[0] = wakePipe[1] = -1;
}

// The shorter of two waits in milliseconds, -1 being no limit.
static int sooner(int a, int64_t b) {
    if (b < 0) return a;
    if (b > 24 * 3600 * 1000) b = 24 * 3600 * 1000;
    return a < 0 || b < a ? static_cast<int>(b) : a;
}

// One wait: send what is buffered, show the screen, sleep until the terminal, a wire or the
// attach console has something, or timeoutMs pass (-1: no limit), or a timer of a wire or of
// the attach console is due; then take in what came. A signal ends the wait at once.
static void waitOnce(int timeoutMs) {
    flushEcho();
    wireFlushAll();
    rendererDraw();
    attachSendScreen();
    constexpr int capacity = 32;
    pollfd fds[capacity];
    int count = 0;
    int terminal = rendererInputFd();
    if (terminal >= 0) fds[count++] = {terminal, POLLIN, 0};
    int wireStart = count;
    int wires = wirePollFds(fds + wireStart, capacity - wireStart);
    if (wires < 0) wires = 0;
    for (int i = wireStart; i < wireStart + wires; ++i) fds[i].revents = 0;
    int attachStart = wireStart + wires;
    int attached = attachPollFds(fds + attachStart, capacity - attachStart);
    int wakeAt = attachStart + attached;
    int total = wakeAt;
    if (wakePipe[0] >= 0) fds[total++] = {wakePipe[0], POLLIN, 0};
    int timeout = sooner(sooner(timeoutMs, wireNextTimerMs()), attachNextTimerMs());
    if (platformRequestPending()) timeout = 0;
    int result = poll(fds, static_cast<nfds_t>(total), timeout);
    bool interrupted = result < 0 && errno == EINTR;
    if (result <= 0)
        for (int i = 0; i < total; ++i) fds[i].revents = 0;
    if (total > wakeAt && fds[wakeAt].revents) drainWakePipe();
    // An interruption may be a resize of the terminal: its key is waiting in ncurses.
    bool keys = interrupted || (terminal >= 0 && fds[0].revents != 0);
    rendererTakeInput(keys);
    if (rendererTakeShortNotice()) programLog(rendererShortTerminalNotice);
    // A hung-up terminal stays ready forever; watching it further would spin.
    if (terminal >= 0 && (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL))) rendererInputGone();
    wirePollDone(fds + wireStart, wires);
    attachPollDone(fds + attachStart, attached);
}

static void posixIdle(int maxMs) { waitOnce(maxMs); }

bool posixWaitFor(int fd, short events, int timeoutMs) {
    int64_t deadline = timeoutMs < 0 ? -1 : monotonicMs() + timeoutMs;
    for (;;) {
        if (platformRequestPending()) return false;
        int left = -1;
        if (deadline >= 0) {
            int64_t rest = deadline - monotonicMs();
            if (rest <= 0) return false;
            left = static_cast<int>(rest);
        }
        attachSendScreen();
        constexpr int capacity = 16;
        pollfd fds[capacity];
        fds[0] = {fd, events, 0};
        int count = 1;
        if (wakePipe[0] >= 0) fds[count++] = {wakePipe[0], POLLIN, 0};
        int attachStart = count;
        int attached = attachPollFds(fds + attachStart, capacity - attachStart);
        int result = poll(fds, static_cast<nfds_t>(attachStart + attached), sooner(left, attachNextTimerMs()));
        if (result < 0 && errno != EINTR) return false;
        if (result <= 0)
            for (int i = 0; i < attachStart + attached; ++i) fds[i].revents = 0;
        if (attachStart > 1 && fds[1].revents) drainWakePipe();
        attachPollDone(fds + attachStart, attached);
        if (fds[0].revents) return !platformRequestPending();
    }
}

// While the door writes without waiting, the wires read what the caller sends every few
// milliseconds (his XOFF, his hang-up), and the screen is shown and input taken about every
// 50 ms, so the sysop watches a long listing go by and Ctrl-C works in the middle of it.
static void posixBusy() {
    static int64_t lastLook = 0;
    wireProbeAll();
    int64_t now = monotonicCoarseMs();
    if (now - lastLook < 50) return;
    lastLook = now;
    waitOnce(0);
}

// A pause ends early for a request (a hang-up, SIGHUP, SIGTERM, Ctrl-Break): the program
// ends at its next call point anyway, and nobody is left to wait for.
static void posixPause(int ms) {
    int64_t end = monotonicMs() + ms;
    for (;;) {
        int64_t left = end - monotonicMs();
        if (left <= 0 || platformRequestPending()) break;
        waitOnce(static_cast<int>(left));
    }
    flushEcho();
    wireFlushAll();
    rendererDraw();
}

static void posixBell() { rendererBell(); }

static void posixStandardOutput(std::string_view text) {
    if (rendererActive()) {
        heldStandardOutput.append(text);  // goes below the last screen when it is handed back
        return;
    }
    if (!consoleOut && quietStandardError) return;  // the sysop has no screen, the caller must not get it
    FILE* out = consoleOut ? consoleOut : stderr;
    flushEcho();
    std::fwrite(text.data(), 1, text.size(), out);
    std::fflush(out);
}

// Console text on a console nobody sees, for standard error: the PC's characters as UTF-8,
// lines ending in LF. The bell is not passed on (it sounds on the console only).
static void posixConsoleEcho(std::string_view text) {
    for (char ch : text) {
        uint8_t c = static_cast<uint8_t>(ch);
        if (c == 7 || c == 13) continue;
        if (c == 10 || c == 8 || c == 9 || (c >= 32 && c < 127)) {
            echoBuffer += static_cast<char>(c);
        } else {
            char utf8[4];
            echoBuffer.append(utf8, utf8Encode(cp437Glyph(c), utf8));
        }
        if (c == 10 || echoBuffer.size() >= 512) flushEcho();
    }
}

static void posixRelease() {
    if (released) return;
    released = true;
    flushEcho();
    rendererDraw();
    attachClose();
    wireCloseAll();
    rendererStop();
    if (!heldStandardOutput.empty()) {
        std::string text;
        text.swap(heldStandardOutput);
        posixStandardOutput(text);
    }
}

[[noreturn]] static void posixTerminate(int code) {
    flushEcho();
    std::fflush(stdout);
    std::fflush(stderr);
    if (consoleOut) std::fflush(consoleOut);
    std::exit(code & 0xFF);
}

// The terminal has just been given back for a child. Leaving the view has put back the
// terminal's normal screen as it was before the door started; under DOS, though, a child
// writes onto the screen the door left (the shell's "Type EXIT to return to the door....."
// above the interpreter's prompt). So the normal screen gets the PC's screen as it is now,
// with the cursor where the PC's cursor is.
static void showScreenToChild() {
    if (!rendererActive() || !consoleOut) return;
    int column = 0, row = 0;
    bool visible = false;
    consoleCursorState(column, row, visible);
    std::string out = rendererChildScreen(videoAdapterMemory(), column, row);
    std::fwrite(out.data(), 1, out.size(), consoleOut);
    std::fflush(consoleOut);
}

// Runs path with commandLine as its one argument (none when empty), the terminal in its
// normal modes. Ctrl-C at the terminal belongs to the child meanwhile, as under DOS.
static int posixRunProgram(const char* path, const char* commandLine) {
    wireFlushAll();  // the caller is told before the child takes the terminal
    flushEcho();
    std::fflush(stdout);
    std::fflush(stderr);
    if (attachConfigured()) return attachRunProgram(path, commandLine);  // on the sysop's tool
    rendererSuspend();
    showScreenToChild();
    rendererChildWindow();  // the child gets the window's rows, the status rows stay below
    int report[2];
    int result = -1;
    if (pipe2(report, O_CLOEXEC) == 0) {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        struct sigaction oldInterrupt {
        }, oldQuit{};
        sigaction(SIGINT, &ignore, &oldInterrupt);
        sigaction(SIGQUIT, &ignore, &oldQuit);
        pid_t child = fork();
        if (child == 0) {
            struct sigaction standard {};
            standard.sa_handler = SIG_DFL;
            sigemptyset(&standard.sa_mask);
            for (int sig : {SIGINT, SIGQUIT, SIGPIPE, SIGHUP, SIGTERM}) sigaction(sig, &standard, nullptr);
            if (childTerminal >= 0)
                for (int fd = 0; fd <= 2; ++fd) dup2(childTerminal, fd);
            char* argv[3] = {const_cast<char*>(path), nullptr, nullptr};
            if (commandLine && *commandLine) argv[1] = const_cast<char*>(commandLine);
            execv(path, argv);
            int error = errno;
            ssize_t ignored = write(report[1], &error, sizeof error);
            (void)ignored;
            _exit(127);
        }
        close(report[1]);
        if (child > 0) {
            int error = 0;
            ssize_t got;
            do got = read(report[0], &error, sizeof error);
            while (got < 0 && errno == EINTR);
            int status = 0;
            pid_t waited;
            do waited = waitpid(child, &status, 0);
            while (waited < 0 && errno == EINTR);
            if (got == static_cast<ssize_t>(sizeof error))
                result = -1;  // exec failed: the program could not start
            else if (waited == child && WIFEXITED(status))
                result = WEXITSTATUS(status);
            else if (waited == child && WIFSIGNALED(status))
                result = 128 + WTERMSIG(status);
        }
        close(report[0]);
        sigaction(SIGINT, &oldInterrupt, nullptr);
        sigaction(SIGQUIT, &oldQuit, nullptr);
    }
    rendererResume();
    return result;
}

const HostBackend posixBackend = {
    posixMicrosOfDay, posixIdle,    posixPause,       posixBell,       posixStandardOutput,
    posixConsoleEcho, posixRelease, posixTerminate,   posixRunProgram, posixBusy,
    logSinkWrite,     wireDescribe, wireAttachHandle, lockWaitBegin,   lockWaitEnd,
};

void posixHostInstall(FILE* console, int programTerminal, bool quiet) {
    posixWakeOpen();
    consoleOut = console;
    childTerminal = programTerminal;
    quietStandardError = quiet;
    released = false;
    host = &posixBackend;
    consoleSetEcho(console || quiet ? ConsoleEcho::none : ConsoleEcho::startupMessages);
    hostKeyboardRefill = attachConfigured() ? attachRefill : rendererRefill;
}
