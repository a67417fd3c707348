// The real backend: local time, waits in poll(2) on the terminal and the wires, the bell,
// DOS standard output, handing the terminal back, process end and child programs.
#include "platform/host/host_posix.h"

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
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
#include "platform/host/child.h"
#include "platform/host/lock_wait.h"
#include "platform/host/log_sink.h"
#include "platform/host/monotonic.h"
#include "platform/host/poll_set.h"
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

// The local terminal as a source of the host's waits: its keys, a resize, a hang-up.
static int consoleFds(pollfd* fds, int capacity) {
    int terminal = rendererInputFd();
    if (terminal < 0 || capacity < 1) return 0;
    fds[0] = {terminal, POLLIN, 0};
    return 1;
}

static void consoleDone(const pollfd* fds, int count, bool interrupted) {
    // An interruption may be a resize of the terminal: its key is waiting in ncurses.
    rendererTakeInput(interrupted || (count > 0 && fds[0].revents != 0));
    if (rendererTakeShortNotice()) programLog(rendererShortTerminalNotice);
    // A hung-up terminal stays ready forever; watching it further would spin.
    if (count > 0 && (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL))) rendererInputGone();
}

static const PollSource consoleSource = {.fds = consoleFds, .done = consoleDone, .timerMs = nullptr};

// One wait: send what is buffered, show the screen, then the poll set's wait (the terminal,
// the wires, the attach console), at most timeoutMs (-1: no limit). A signal ends it at once.
static void waitOnce(int timeoutMs) {
    flushEcho();
    wireFlushAll();
    rendererDraw();
    pollSetWait(timeoutMs);
}

// The first idle wait gives start-up's freed heap (the options' texts, the resolver's answers)
// back to the system: an idle node keeps only the pages it still uses.
static void posixIdle(int maxMs) {
    static bool heapTrimmed = false;
    if (!heapTrimmed) {
        heapTrimmed = true;
        malloc_trim(0);
    }
    waitOnce(maxMs);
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
    if (attachConfigured()) return attachRunProgram(path, commandLine);  // on the sysop's attach client
    rendererSuspend();
    showScreenToChild();
    rendererChildWindow();  // the child gets the window's rows, the status rows stay below
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    struct sigaction oldInterrupt {
    }, oldQuit{};
    sigaction(SIGINT, &ignore, &oldInterrupt);
    sigaction(SIGQUIT, &ignore, &oldQuit);
    ChildTerminal terminal;
    terminal.descriptor = childTerminal;
    int master = -1;
    pid_t child = childStart(path, commandLine, terminal, master);
    int result = child < 0 ? -1 : childWait(child, false, nullptr);
    sigaction(SIGINT, &oldInterrupt, nullptr);
    sigaction(SIGQUIT, &oldQuit, nullptr);
    rendererResume();
    return result;
}

const HostBackend posixBackend = {
    .microsOfDay = posixMicrosOfDay,
    .idle = posixIdle,
    .pause = posixPause,
    .bell = posixBell,
    .standardOutput = posixStandardOutput,
    .consoleEcho = posixConsoleEcho,
    .release = posixRelease,
    .terminate = posixTerminate,
    .runProgram = posixRunProgram,
    .busy = posixBusy,
    .log = logSinkWrite,
    .portWiring = wireDescribe,
    .attachHandle = wireAttachHandle,
    .lockWaitBegin = lockWaitBegin,
    .lockWaitEnd = lockWaitEnd,
};

void posixHostInstall(FILE* console, int programTerminal, bool quiet) {
    pollSetWakeOpen();
    pollSetAdd(&consoleSource);
    consoleOut = console;
    childTerminal = programTerminal;
    quietStandardError = quiet;
    released = false;
    host = &posixBackend;
    consoleSetEcho(console || quiet ? ConsoleEcho::none : ConsoleEcho::startupMessages);
    hostKeyboardRefill = attachConfigured() ? attachRefill : rendererRefill;
}
