// The host ends of the emulated serial ports: each wired port gets a line (wire_line.h) whose
// bytes travel over a socket, standard input and output, an inherited descriptor or a real
// serial device. Here the four ports are configured, opened, watched by the host's waits and
// closed.
#include "platform/host/wire/wire.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/host/poll_set.h"
#include "platform/host/wire/tcp_socket.h"
#include "platform/host/wire/wire_config.h"
#include "platform/host/wire/wire_line.h"
#include "platform/host/wire/wire_output.h"

namespace {

WireConfig configured[4];  // what --com1= to --com4= asked for
Wire wires[4];             // what is open on each port
WireBuffers buffers[4];    // their buffers
// Each wire as the command line gave it ("--com1=" and the wire's text, cut at about 1 KB),
// or as the BBS handed it over, for the log's start line and the check.
constexpr int asGivenCapacity = 1100;
char asGiven[4][asGivenCapacity];
int consoleTerminal = -1;  // the local screen's terminal: never the caller's line
bool waitingForCaller = false;

// Descriptors that are not sockets are made non-blocking; their flags (saved) are put back at
// the end. False, with the reason, when it cannot be done: reads would then hold the door up.
bool makeNonBlocking(int fd, int& saved, char* error, size_t capacity) {
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || (!(flags & O_NONBLOCK) && fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0)) {
        snprintf(error, capacity, "cannot make descriptor %d non-blocking: %s", fd, strerror(errno));
        return false;
    }
    saved = flags;
    return true;
}

// listen: the caller that dials in, once the address is shown for the BBS (or a test).
int acceptCaller(const WireConfig& config, int port, char* error, size_t capacity) {
    int listener = tcpOpen(SocketUse::listen, config.host, config.service, error, capacity);
    if (listener < 0) return -1;
    char where[80];
    tcpLocalAddress(listener, where, sizeof where);
    fprintf(stderr, "kezboard: COM%d waiting for a caller on %s\n", port, where);
    fflush(stderr);
    wireSetWaitingForCaller(true);
    int caller = tcpAcceptOne(listener, error, capacity);
    wireSetWaitingForCaller(false);
    return caller;
}

// Opens the descriptors of a configured wire; false, with a reason, when it cannot be opened.
bool openDescriptors(Wire& w, int port, char* error, size_t capacity) {
    const WireConfig& config = *w.config;
    switch (config.kind) {
    case WireKind::none:  // not wired: wireOpenAll passes it by
        return false;
    case WireKind::stdio:
        if (fcntl(0, F_GETFL) < 0 || fcntl(1, F_GETFL) < 0) {
            snprintf(error, capacity, "standard input or output is closed");
            return false;
        }
        if (isatty(0) && !terminalMakeRaw(0, "standard input", false, w.terminal, error, capacity)) return false;
        w.inFd = 0;
        w.outFd = 1;
        return true;
    case WireKind::descriptor:
        if (fcntl(config.descriptor, F_GETFL) < 0) {
            snprintf(error, capacity, "descriptor %d is not open", config.descriptor);
            return false;
        }
        w.inFd = w.outFd = config.descriptor;
        return true;
    case WireKind::listen:
    case WireKind::connect:
        w.inFd = config.kind == WireKind::listen
                     ? acceptCaller(config, port, error, capacity)
                     : tcpOpen(SocketUse::connect, config.host, config.service, error, capacity);
        if (w.inFd < 0) return false;
        w.outFd = w.inFd;
        w.ownsSocket = true;
        tcpSetNoDelay(w.inFd);
        return true;
    case WireKind::device: {
        // A device the BBS opened itself comes as a descriptor; it stays the BBS's.
        bool handedOver = config.descriptor >= 0;
        char name[32];
        snprintf(name, sizeof name, "descriptor %d", config.descriptor);
        if (handedOver && !isatty(config.descriptor)) {
            snprintf(error, capacity, "%s is not a serial device", name);
            return false;
        }
        int fd = handedOver ? config.descriptor : serialDeviceOpen(config.path, error, capacity);
        if (fd < 0) return false;
        if (!terminalMakeRaw(fd, handedOver ? name : config.path, true, w.terminal, error, capacity)) {
            if (!handedOver) close(fd);
            return false;
        }
        w.inFd = w.outFd = fd;
        int bits = 0;
        w.modemLines = serialDeviceModemLines(fd, bits);  // a pseudo-terminal has none
        return true;
    }
    }
    return false;
}

void closeWire(Wire& w, int port);

bool openWire(Wire& w, const WireConfig& config, int port, char* error, size_t capacity) {
    w.config = &config;
    w.port = port;
    w.out = buffers[port - 1].out;
    w.in = buffers[port - 1].in;
    if (!openDescriptors(w, port, error, capacity)) {
        w = Wire{};
        return false;
    }
    w.inSocket = isSocket(w.inFd);
    w.outSocket = isSocket(w.outFd);
    w.open = true;
    if ((!w.inSocket && (config.kind != WireKind::device || config.descriptor >= 0) &&
         !makeNonBlocking(w.inFd, w.savedInFlags, error, capacity)) ||
        (!w.outSocket && w.outFd != w.inFd && !makeNonBlocking(w.outFd, w.savedOutFlags, error, capacity))) {
        closeWire(w, port);  // what was changed is put back
        w = Wire{};
        return false;
    }
    wireLineUp(w);
    if (config.charset == WireCharset::automatic) {
        bool utf8 = wireLineAskCharset(w);
        if (!wireStandardErrorIsCaller()) {
            fprintf(stderr, "kezboard: COM%d caller's terminal: %s\n", port, utf8 ? "UTF-8" : "CP437");
            fflush(stderr);
        }
    }
    lineAttach(port, &wireLineOps, &w);
    w.attached = true;
    return true;
}

void closeWire(Wire& w, int port) {
    if (!w.open) return;
    lineAttach(port, nullptr, nullptr);
    wireLineReportDropped(w);
    wireOutputDrain(w);
    terminalRestore(w.terminal, w.config->kind == WireKind::device);
    // In the reverse order of saving: standard input and output are often one open
    // terminal, whose flags the second save already found changed by the first.
    if (w.savedOutFlags >= 0) fcntl(w.outFd, F_SETFL, w.savedOutFlags);
    if (w.savedInFlags >= 0) fcntl(w.inFd, F_SETFL, w.savedInFlags);
    if (w.ownsSocket)
        tcpClose(w.inFd, w.up);
    else if (w.config->kind == WireKind::device && w.config->descriptor < 0)
        close(w.inFd);
    // stdio and an inherited descriptor stay open: they belong to the BBS.
}

}  // namespace

bool wireConfigure(int port, std::string_view wire, char* error, size_t errorCapacity) {
    if (port < 1 || port > 4) {
        snprintf(error, errorCapacity, "the serial ports are COM1 to COM4");
        return false;
    }
    WireConfig config;
    if (!wireParse(wire, config, error, errorCapacity)) return false;
    if (config.kind == WireKind::stdio) {
        for (int other = 0; other < 4; ++other) {
            if (other != port - 1 && configured[other].kind == WireKind::stdio) {
                snprintf(error, errorCapacity, "only one port can be wired to stdio");
                return false;
            }
        }
    }
    configured[port - 1] = config;
    snprintf(asGiven[port - 1], sizeof asGiven[port - 1], "--com%d=%.*s", port, static_cast<int>(wire.size()),
             wire.data());
    return true;
}

bool wireWaitsAtOpen() {
    for (const WireConfig& c : configured)
        if (c.kind == WireKind::listen || c.kind == WireKind::connect || c.charset == WireCharset::automatic)
            return true;
    return false;
}

bool wireUsesStdio() {
    for (const WireConfig& c : configured)
        if (c.kind == WireKind::stdio) return true;
    return false;
}

bool wireOpenAll(char* error, size_t errorCapacity) {
    pollSetAdd(&wirePollSource);
    for (int i = 0; i < 4; ++i) {
        if (wires[i].open || configured[i].kind == WireKind::none) continue;
        char reason[512] = {};
        if (!openWire(wires[i], configured[i], i + 1, reason, sizeof reason)) {
            snprintf(error, errorCapacity, "--com%d: %s", i + 1, reason);
            wireCloseAll();  // a terminal already put in raw mode is given back
            return false;
        }
    }
    return true;
}

namespace {

int wirePollFds(pollfd* fds, int capacity) {
    int count = 0;
    for (Wire& w : wires) {
        if (w.open) wireLineCheck(w);
        // A line that is down would report its hang-up forever; one being opened is read by
        // its opening (the character-set probe).
        if (!w.open || !w.up || !w.attached) continue;
        // While the input buffer is full (and the door has not stalled) only his hang-up is
        // watched for. A socket reports the end of his input only when asked, and then at once,
        // however much he sent before it is still to be read: a hang-up behind a paste ends
        // the call as any other.
        short inEvents = wireLineReading(w) ? POLLIN : 0;
        if (w.inSocket) inEvents |= POLLRDHUP;
        short outEvents = wireOutputPending(w) > 0 ? POLLOUT : 0;
        if (w.inFd == w.outFd) {
            if (count < capacity) fds[count++] = {w.inFd, static_cast<short>(inEvents | outEvents), 0};
        } else {
            if (count < capacity) fds[count++] = {w.inFd, inEvents, 0};
            if (count < capacity) fds[count++] = {w.outFd, outEvents, 0};
        }
    }
    return count;
}

void wirePollDone(const pollfd* fds, int count, bool) {
    for (int i = 0; i < count; ++i) {
        short revents = fds[i].revents;
        if (revents == 0) continue;
        for (Wire& w : wires) {
            if (!w.open || !w.up || !w.attached) continue;
            bool trouble = revents & (POLLHUP | POLLERR | POLLNVAL);
            if (fds[i].fd == w.inFd && (revents & POLLIN || trouble)) {
                wireLineReadInput(w);
                // Hung up with input not taken: the rest of the input goes with the call.
                if (trouble && w.up && !(revents & POLLIN)) wireLineDown(w);
                if (trouble && w.up && !wireLineReading(w)) wireLineDown(w);
            }
            // The caller hung up: what he sent and the door has not taken goes with the call.
            if (fds[i].fd == w.inFd && (revents & POLLRDHUP) && w.up) wireLineDown(w);
            if (fds[i].fd == w.outFd && w.up) {
                if (revents & POLLOUT) wireOutputFlush(w);
                if (fds[i].fd != w.inFd && trouble) wireLineDown(w);
            }
        }
    }
}

int64_t wireNextTimerMs() {
    int64_t first = -1;
    for (const Wire& w : wires) {
        if (!w.open) continue;
        int64_t ms = wireLineTimerMs(w);
        if (ms >= 0 && (first < 0 || ms < first)) first = ms;
    }
    return first;
}

}  // namespace

const PollSource wirePollSource = {.fds = wirePollFds, .done = wirePollDone, .timerMs = wireNextTimerMs};

bool wireWaitingForCaller() { return waitingForCaller; }
void wireSetWaitingForCaller(bool waiting) { waitingForCaller = waiting; }

void wireFlushAll() {
    for (Wire& w : wires)
        if (w.open) wireOutputFlush(w);
}

void wireProbeAll() {
    for (Wire& w : wires)
        if (w.open && w.up && w.attached) wireLineProbe(w);
}

void wireCloseAll() {
    for (int i = 0; i < 4; ++i) {
        // A wire never opened is as it was at load: its 70 KB need not be written again.
        if (wires[i].open || wires[i].config) {
            closeWire(wires[i], i + 1);
            wires[i] = Wire{};
        }
        configured[i] = WireConfig{};
        asGiven[i][0] = '\0';
    }
    consoleTerminal = -1;
}

const LineOps* wireLine(int port, void** context) {
    if (port < 1 || port > 4 || !wires[port - 1].open) return nullptr;
    if (context) *context = &wires[port - 1];
    return &wireLineOps;
}

bool wireDescribe(int port, char* text, size_t capacity) {
    if (port < 1 || port > 4 || configured[port - 1].kind == WireKind::none) return false;
    snprintf(text, capacity, "%s", asGiven[port - 1]);
    return true;
}

void wireSetConsoleTerminal(int fd) { consoleTerminal = fd; }

static bool sameFile(int fd, int other) {
    struct stat a, b;
    if (fstat(fd, &a) != 0 || fstat(other, &b) != 0) return false;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool wireStandardErrorIsCaller() {
    if (!wireUsesStdio()) return false;
    for (int fd : {STDIN_FILENO, STDOUT_FILENO})
        if (sameFile(STDERR_FILENO, fd) || wireSameTerminal(STDERR_FILENO, fd)) return true;
    return false;
}

bool wireSameTerminal(int fd, int other) {
    struct stat a, b;
    if (fd < 0 || other < 0 || !isatty(fd) || !isatty(other)) return false;
    if (fstat(fd, &a) != 0 || fstat(other, &b) != 0) return false;
    if (a.st_rdev == b.st_rdev) return true;
    // /dev/tty is a device of its own that stands for the controlling terminal: that is the
    // terminal whose session is this process's.
    pid_t session = tcgetsid(fd);
    return session != -1 && session == tcgetsid(other);
}

// What a handed-over descriptor is when it cannot be a caller's line (a socket or a
// terminal); nullptr when it can.
static const char* handleNotALine(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0) return "not to be looked at";
    if (S_ISSOCK(st.st_mode) || isatty(fd)) return nullptr;
    if (S_ISREG(st.st_mode)) return "a regular file";
    if (S_ISDIR(st.st_mode)) return "a directory";
    if (S_ISFIFO(st.st_mode)) return "a pipe";
    if (S_ISCHR(st.st_mode)) return "a character device that is not a terminal";
    return "a block device";
}

HandleAttach wireAttachHandle(int port, int fd, bool telnet, char* error, size_t errorCapacity) {
    if (port < 1 || port > 4) {
        snprintf(error, errorCapacity, "the serial ports are COM1 to COM4");
        return HandleAttach::failed;
    }
    if (configured[port - 1].kind != WireKind::none) return HandleAttach::alreadyWired;
    if (fcntl(fd, F_GETFL) < 0) {
        snprintf(error, errorCapacity, "descriptor %d is not open", fd);
        return HandleAttach::failed;
    }
    const char* kind = handleNotALine(fd);
    if (kind != nullptr) {
        snprintf(error, errorCapacity,
                 "descriptor %d, which the BBS hands over as the caller's line, is %s, neither a socket nor a "
                 "terminal: the BBS must hand over the caller's connection, or give --com1=WIRE",
                 fd, kind);
        return HandleAttach::unusable;
    }
    if (wireSameTerminal(fd, consoleTerminal)) {
        snprintf(error, errorCapacity,
                 "descriptor %d, the caller's line, is the terminal the local screen is on: the local screen would "
                 "reach the caller (run with --console=none)",
                 fd);
        return HandleAttach::refused;
    }
    WireConfig& config = configured[port - 1];
    config = WireConfig{};
    config.kind = telnet ? WireKind::descriptor : WireKind::device;
    config.descriptor = fd;
    config.telnet = telnet;
    config.telnetOffers = false;
    char reason[512] = {};
    pollSetAdd(&wirePollSource);
    if (!openWire(wires[port - 1], config, port, reason, sizeof reason)) {
        configured[port - 1] = WireConfig{};
        snprintf(error, errorCapacity, "%s", reason);
        return HandleAttach::failed;
    }
    snprintf(asGiven[port - 1], sizeof asGiven[port - 1], "the BBS's %s on descriptor %d",
             telnet ? "telnet connection" : "serial device", fd);
    return HandleAttach::attached;
}
