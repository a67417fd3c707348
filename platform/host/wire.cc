// The host ends of the emulated serial ports. Each wired port gets a line (platform/pc/line.h)
// whose bytes travel over a socket, standard input and output, an inherited descriptor or a
// real serial device, raw or as telnet.
//
// Output is collected per wire and written without blocking at the door's waits and pauses,
// or when the buffer fills; what the kernel does not take stays buffered, and while the buffer
// stays full the line shows CTS absent, so the door's driver waits (sleeping in poll(2)) or
// gives the byte up as a modem would. Once the line is down, output is thrown away at once
// and CTS stays present, so the door reaches its next wait, where it sees the carrier gone.
//
// Input is read when poll(2) reports it, and between waits at most every few milliseconds
// when the UART asks, so a long listing still notices a hang-up and a caller's typing.
#include "platform/host/wire.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/host/telnet.h"
#include "platform/pc/line.h"

namespace {

enum class WireKind { none, stdio, descriptor, listen, connect, device };

// Bytes of the door a wire holds before it must write; telnet replies may use the reserve.
constexpr int outputCapacity = 16 * 1024;
constexpr int replyReserve = 1024;
constexpr int inputCapacity = 4096;
// Between waits, input and modem lines are looked at no more often than this.
constexpr int64_t probeIntervalMs = 5;
// Program end: how long what is left of the output may take to leave, and how long a
// closed socket waits for the caller's side to close (so unread input does not reset it).
constexpr int closeFlushMs = 2000;
constexpr int closeLingerMs = 300;

struct Wire {
    WireKind kind = WireKind::none;
    bool telnet = false;
    char host[256] = {};
    char service[32] = {};
    int descriptor = -1;
    char path[1024] = {};

    bool open = false;
    bool up = false;
    int inFd = -1;
    int outFd = -1;
    bool inSocket = false;
    bool outSocket = false;
    bool ownsSocket = false;  // listen and connect: shut down and closed at the end
    int savedInFlags = -1;    // descriptor flags before O_NONBLOCK, to put back
    int savedOutFlags = -1;
    int termiosFd = -1;  // a terminal put in raw mode, restored at the end
    termios savedTermios = {};

    bool modemLines = false;  // a device that reports DCD and CTS
    int modemBits = 0;
    int64_t modemReadMs = -1000;
    bool dtr = false;
    bool rts = false;
    bool modemControlSet = false;
    uint16_t divisor = 0;
    uint8_t lineControl = 0;
    bool formatSet = false;

    int64_t probedMs = -1000;
    uint32_t probeCalls = 0;
    TelnetState protocol;
    uint8_t out[outputCapacity + replyReserve];
    int outStart = 0;
    int outEnd = 0;
    uint8_t in[inputCapacity];
    int inStart = 0;
    int inEnd = 0;
};

Wire wires[4];

int64_t monotonicMs() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

void setError(char* error, size_t capacity, const char* format, const char* a = "", const char* b = "") {
    if (capacity > 0) snprintf(error, capacity, format, a, b);
}

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool copyInto(char* target, size_t capacity, std::string_view text) {
    if (text.size() >= capacity) return false;
    memcpy(target, text.data(), text.size());
    target[text.size()] = 0;
    return true;
}

// A TCP port: 1-65535, or 0 for listen (the system picks one and it is shown).
bool validService(std::string_view text, bool zeroAllowed) {
    if (text.empty() || text.size() > 5) return false;
    long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return value <= 65535 && (value > 0 || zeroAllowed);
}

// HOST:PORT or PORT; a host may be an IPv6 address in brackets.
bool splitHostPort(std::string_view text, Wire& w, bool hostRequired, bool zeroPortAllowed) {
    size_t colon = text.rfind(':');
    std::string_view host;
    std::string_view service = text;
    if (colon != std::string_view::npos) {
        host = text.substr(0, colon);
        service = text.substr(colon + 1);
        if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
        if (host.empty()) return false;
    } else if (hostRequired) {
        return false;
    }
    if (host.empty()) host = "127.0.0.1";
    if (!validService(service, zeroPortAllowed)) return false;
    return copyInto(w.host, sizeof w.host, host) && copyInto(w.service, sizeof w.service, service);
}

// ---- output ----

int outPending(const Wire& w) { return w.outEnd - w.outStart; }

void lineDown(Wire& w) {
    w.up = false;
    w.outStart = w.outEnd = 0;
}

// Makes room for n more bytes within limit; false when they do not fit.
bool outRoom(Wire& w, int n, int limit) {
    if (outPending(w) + n > limit) return false;
    if (w.outEnd + n > static_cast<int>(sizeof w.out)) {
        memmove(w.out, w.out + w.outStart, outPending(w));
        w.outEnd -= w.outStart;
        w.outStart = 0;
    }
    return true;
}

void outAppend(Wire& w, const uint8_t* bytes, int n) {
    memcpy(w.out + w.outEnd, bytes, n);
    w.outEnd += n;
}

bool hungUpError(int error) { return error != EAGAIN && error != EWOULDBLOCK && error != EINTR; }

// Writes what the kernel takes now, never waiting.
void flushSome(Wire& w) {
    while (w.up && outPending(w) > 0) {
        ssize_t n = w.outSocket ? send(w.outFd, w.out + w.outStart, outPending(w), MSG_DONTWAIT | MSG_NOSIGNAL)
                                : write(w.outFd, w.out + w.outStart, outPending(w));
        if (n > 0) {
            w.outStart += static_cast<int>(n);
            if (w.outStart == w.outEnd) w.outStart = w.outEnd = 0;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && !hungUpError(errno)) return;
        lineDown(w);  // EPIPE, ECONNRESET, EIO: the caller is gone
        return;
    }
}

// ---- input ----

void takeIn(Wire& w, const uint8_t* raw, int n) {
    bool replied = false;
    for (int i = 0; i < n; ++i) {
        if (!w.telnet) {
            w.in[w.inEnd++] = raw[i];
            continue;
        }
        uint8_t reply[telnetMaxReply];
        int replyLength = 0;
        int data = telnetReceive(w.protocol, raw[i], reply, replyLength);
        if (data >= 0) w.in[w.inEnd++] = static_cast<uint8_t>(data);
        // A reply that finds even the reserve full is dropped: that caller reads nothing.
        if (replyLength > 0 && outRoom(w, replyLength, static_cast<int>(sizeof w.out))) {
            outAppend(w, reply, replyLength);
            replied = true;
        }
    }
    if (replied) flushSome(w);
}

// Reads what has arrived, as far as the input buffer has room.
void pumpInput(Wire& w) {
    if (!w.up) return;
    if (w.inStart == w.inEnd) w.inStart = w.inEnd = 0;
    if (w.inEnd == inputCapacity && w.inStart > 0) {
        memmove(w.in, w.in + w.inStart, w.inEnd - w.inStart);
        w.inEnd -= w.inStart;
        w.inStart = 0;
    }
    int room = inputCapacity - w.inEnd;
    if (room == 0) return;
    uint8_t raw[inputCapacity];
    for (;;) {
        ssize_t n = w.inSocket ? recv(w.inFd, raw, room, MSG_DONTWAIT) : read(w.inFd, raw, room);
        if (n > 0) {
            takeIn(w, raw, static_cast<int>(n));
            return;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && !hungUpError(errno)) return;
        lineDown(w);  // end of input, a reset, or EIO from a terminal that hung up
        return;
    }
}

// Between waits: reads input now and then, so a hang-up is seen without a wait.
void probe(Wire& w) {
    int64_t now = monotonicMs();
    if (now - w.probedMs < probeIntervalMs) return;
    w.probedMs = now;
    pumpInput(w);
}

int readModemBits(Wire& w) {
    int64_t now = monotonicMs();
    if (now - w.modemReadMs >= probeIntervalMs) {
        w.modemReadMs = now;
        int bits = 0;
        if (ioctl(w.inFd, TIOCMGET, &bits) == 0) w.modemBits = bits;
    }
    return w.modemBits;
}

// ---- the line ----

int lineReceive(void* context, uint8_t* bytes, int max) {
    Wire& w = *static_cast<Wire*>(context);
    if (w.inStart == w.inEnd) pumpInput(w);
    int n = w.inEnd - w.inStart;
    if (n > max) n = max;
    if (n <= 0) return 0;
    memcpy(bytes, w.in + w.inStart, n);
    w.inStart += n;
    return n;
}

bool lineReceivePending(void* context) {
    Wire& w = *static_cast<Wire*>(context);
    // The UART asks at every call into the platform; the clock is read on every 64th.
    if (w.inStart == w.inEnd && ++w.probeCalls % 64 == 0) probe(w);
    return w.inStart != w.inEnd;
}

bool lineClearToSend(void* context) {
    Wire& w = *static_cast<Wire*>(context);
    if (!w.up) return true;
    if (w.modemLines && !(readModemBits(w) & TIOCM_CTS)) return false;
    int needed = w.telnet ? 2 : 1;
    if (outPending(w) + needed <= outputCapacity) return true;
    flushSome(w);
    return !w.up || outPending(w) + needed <= outputCapacity;
}

void lineSend(void* context, uint8_t byte) {
    Wire& w = *static_cast<Wire*>(context);
    if (!w.up) return;
    uint8_t encoded[2] = {byte, 0};
    int n = w.telnet ? telnetEncode(byte, encoded) : 1;
    if (!outRoom(w, n, outputCapacity)) {
        flushSome(w);
        if (!w.up || !outRoom(w, n, outputCapacity)) return;  // sent without CTS: lost
    }
    outAppend(w, encoded, n);
    if (outPending(w) >= outputCapacity) flushSome(w);
}

bool lineCarrier(void* context) {
    Wire& w = *static_cast<Wire*>(context);
    probe(w);
    if (!w.up) return false;
    return !w.modemLines || (readModemBits(w) & TIOCM_CD);
}

void lineModemControl(void* context, bool dtr, bool rts) {
    Wire& w = *static_cast<Wire*>(context);
    if (w.kind != WireKind::device || !w.up) return;
    if (w.modemControlSet && w.dtr == dtr && w.rts == rts) return;
    w.modemControlSet = true;
    w.dtr = dtr;
    w.rts = rts;
    int raise = (dtr ? TIOCM_DTR : 0) | (rts ? TIOCM_RTS : 0);
    int lower = (dtr ? 0 : TIOCM_DTR) | (rts ? 0 : TIOCM_RTS);
    if (raise) ioctl(w.inFd, TIOCMBIS, &raise);
    if (lower) ioctl(w.inFd, TIOCMBIC, &lower);
}

struct SpeedCode {
    long rate;
    speed_t code;
};
constexpr SpeedCode speeds[] = {
    {50, B50},     {75, B75},       {110, B110},     {134, B134},     {150, B150},       {200, B200},
    {300, B300},   {600, B600},     {1200, B1200},   {1800, B1800},   {2400, B2400},     {4800, B4800},
    {9600, B9600}, {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200},
};

// The standard speed nearest to what the divisor gives (115200 / divisor).
speed_t speedFor(uint16_t divisor) {
    long rate = 115200 / divisor;
    speed_t best = B115200;
    long bestDistance = -1;
    for (const SpeedCode& s : speeds) {
        long distance = s.rate > rate ? s.rate - rate : rate - s.rate;
        if (bestDistance < 0 || distance < bestDistance) {
            bestDistance = distance;
            best = s.code;
        }
    }
    return best;
}

void lineFormat(void* context, uint16_t divisor, uint8_t lineControl) {
    Wire& w = *static_cast<Wire*>(context);
    if (w.kind != WireKind::device || w.termiosFd < 0) return;
    lineControl &= 0x7F;  // DLAB is not part of the framing
    if (w.formatSet && w.divisor == divisor && w.lineControl == lineControl) return;
    w.formatSet = true;
    w.divisor = divisor;
    w.lineControl = lineControl;
    termios t;
    if (tcgetattr(w.termiosFd, &t) != 0) return;
    if (divisor != 0) {  // a divisor of 0 is no speed at all: the line keeps its own
        cfsetispeed(&t, speedFor(divisor));
        cfsetospeed(&t, speedFor(divisor));
    }
    const tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
    t.c_cflag &= ~(CSIZE | CSTOPB | PARENB | PARODD);
    t.c_cflag |= sizes[lineControl & 3];
    if (lineControl & 0x04) t.c_cflag |= CSTOPB;
    if (lineControl & 0x08) {
        t.c_cflag |= PARENB;
        if (!(lineControl & 0x10)) t.c_cflag |= PARODD;
    }
    tcsetattr(w.termiosFd, TCSANOW, &t);
}

constexpr LineOps wireLineOps = {lineReceive, lineReceivePending, lineClearToSend, lineSend,
                                 lineCarrier, lineModemControl,   lineFormat};

// ---- opening ----

bool isSocket(int fd) {
    struct stat s;
    return fstat(fd, &s) == 0 && S_ISSOCK(s.st_mode);
}

// Descriptors that are not sockets are made non-blocking; their flags are put back at the end.
int makeNonBlocking(int fd) {
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0 && !(flags & O_NONBLOCK)) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    return flags;
}

void rawTerminal(Wire& w, int fd, bool device) {
    termios t;
    if (tcgetattr(fd, &w.savedTermios) != 0) return;
    w.termiosFd = fd;
    t = w.savedTermios;
    cfmakeraw(&t);
    if (device) {
        // The door does its own flow control (CTS and XON/XOFF) and reads DCD itself; and
        // closing the line must not drop DTR, or the caller would be hung up.
        t.c_cflag |= CLOCAL | CREAD;
        t.c_cflag &= ~(HUPCL | CRTSCTS);
        t.c_iflag &= ~(IXON | IXOFF | IXANY);
    }
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    tcsetattr(fd, TCSANOW, &t);
}

void setNoDelay(int fd) {
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

void describeAddress(const sockaddr* address, char* text, size_t capacity) {
    char host[INET6_ADDRSTRLEN] = "?";
    int port = 0;
    if (address->sa_family == AF_INET) {
        auto* a = reinterpret_cast<const sockaddr_in*>(address);
        inet_ntop(AF_INET, &a->sin_addr, host, sizeof host);
        port = ntohs(a->sin_port);
        snprintf(text, capacity, "%s:%d", host, port);
    } else if (address->sa_family == AF_INET6) {
        auto* a = reinterpret_cast<const sockaddr_in6*>(address);
        inet_ntop(AF_INET6, &a->sin6_addr, host, sizeof host);
        port = ntohs(a->sin6_port);
        snprintf(text, capacity, "[%s]:%d", host, port);
    } else {
        snprintf(text, capacity, "?");
    }
}

int acceptOneCaller(Wire& w, int port, char* error, size_t capacity) {
    addrinfo hints = {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    int rc = getaddrinfo(w.host, w.service, &hints, &found);
    if (rc != 0) {
        setError(error, capacity, "cannot listen on %s: %s", w.host, gai_strerror(rc));
        return -1;
    }
    int listener = -1;
    int lastError = 0;
    for (addrinfo* a = found; a && listener < 0; a = a->ai_next) {
        int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            lastError = errno;
            continue;
        }
        int one = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (bind(fd, a->ai_addr, a->ai_addrlen) == 0 && listen(fd, 1) == 0) {
            listener = fd;
        } else {
            lastError = errno;
            close(fd);
        }
    }
    freeaddrinfo(found);
    if (listener < 0) {
        setError(error, capacity, "cannot listen on %s:%s", w.host, w.service);
        size_t used = strlen(error);
        if (used + 2 < capacity) snprintf(error + used, capacity - used, ": %s", strerror(lastError));
        return -1;
    }
    sockaddr_storage bound = {};
    socklen_t length = sizeof bound;
    getsockname(listener, reinterpret_cast<sockaddr*>(&bound), &length);
    char where[INET6_ADDRSTRLEN + 16];
    describeAddress(reinterpret_cast<sockaddr*>(&bound), where, sizeof where);
    fprintf(stderr, "kezboard: COM%d waiting for a caller on %s\n", port, where);
    fflush(stderr);
    int caller;
    do {
        caller = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    } while (caller < 0 && (errno == EINTR || errno == ECONNABORTED));
    int acceptError = errno;
    close(listener);
    if (caller < 0) {
        setError(error, capacity, "cannot accept a caller: %s", strerror(acceptError));
        return -1;
    }
    return caller;
}

int connectOut(Wire& w, char* error, size_t capacity) {
    addrinfo hints = {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    int rc = getaddrinfo(w.host, w.service, &hints, &found);
    if (rc != 0) {
        setError(error, capacity, "cannot find %s: %s", w.host, gai_strerror(rc));
        return -1;
    }
    int connected = -1;
    int lastError = 0;
    for (addrinfo* a = found; a && connected < 0; a = a->ai_next) {
        int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            lastError = errno;
            continue;
        }
        int r;
        do {
            r = connect(fd, a->ai_addr, a->ai_addrlen);
        } while (r < 0 && errno == EINTR);
        if (r == 0) {
            connected = fd;
        } else {
            lastError = errno;
            close(fd);
        }
    }
    freeaddrinfo(found);
    if (connected < 0) {
        setError(error, capacity, "cannot connect to %s:%s", w.host, w.service);
        size_t used = strlen(error);
        if (used + 2 < capacity) snprintf(error + used, capacity - used, ": %s", strerror(lastError));
    }
    return connected;
}

bool openWire(Wire& w, int port, char* error, size_t capacity) {
    switch (w.kind) {
    case WireKind::none:
        return true;
    case WireKind::stdio:
        if (fcntl(0, F_GETFL) < 0 || fcntl(1, F_GETFL) < 0) {
            setError(error, capacity, "standard input or output is closed");
            return false;
        }
        w.inFd = 0;
        w.outFd = 1;
        if (isatty(0)) rawTerminal(w, 0, false);
        break;
    case WireKind::descriptor:
        if (fcntl(w.descriptor, F_GETFL) < 0) {
            char number[16];
            snprintf(number, sizeof number, "%d", w.descriptor);
            setError(error, capacity, "descriptor %s is not open", number);
            return false;
        }
        w.inFd = w.outFd = w.descriptor;
        break;
    case WireKind::listen:
        w.inFd = w.outFd = acceptOneCaller(w, port, error, capacity);
        if (w.inFd < 0) return false;
        w.ownsSocket = true;
        setNoDelay(w.inFd);
        break;
    case WireKind::connect:
        w.inFd = w.outFd = connectOut(w, error, capacity);
        if (w.inFd < 0) return false;
        w.ownsSocket = true;
        setNoDelay(w.inFd);
        break;
    case WireKind::device: {
        int fd = ::open(w.path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            setError(error, capacity, "cannot open %s: %s", w.path, strerror(errno));
            return false;
        }
        if (!isatty(fd)) {
            close(fd);
            setError(error, capacity, "%s is not a serial device", w.path);
            return false;
        }
        w.inFd = w.outFd = fd;
        rawTerminal(w, fd, true);
        int bits = 0;
        w.modemLines = ioctl(fd, TIOCMGET, &bits) == 0;  // a pseudo-terminal has none
        break;
    }
    }
    w.inSocket = isSocket(w.inFd);
    w.outSocket = isSocket(w.outFd);
    if (!w.inSocket && w.kind != WireKind::device) w.savedInFlags = makeNonBlocking(w.inFd);
    if (!w.outSocket && w.outFd != w.inFd) w.savedOutFlags = makeNonBlocking(w.outFd);
    w.open = true;
    w.up = true;
    if (w.telnet) {
        uint8_t opening[telnetOpeningSize];
        int n = telnetStart(w.protocol, opening);
        outAppend(w, opening, n);
        flushSome(w);
    }
    lineAttach(port, &wireLineOps, &w);
    return true;
}

// Program end: what is left leaves within a bounded time.
void drainOutput(Wire& w) {
    int64_t deadline = monotonicMs() + closeFlushMs;
    for (;;) {
        flushSome(w);
        if (!w.up || outPending(w) == 0) return;
        int64_t left = deadline - monotonicMs();
        if (left <= 0) return;
        pollfd p = {w.outFd, POLLOUT, 0};
        poll(&p, 1, static_cast<int>(left));
    }
}

// A socket closed with unread input is reset, and a reset can destroy the last screen
// before the caller's side has shown it: say we are done, then read until the caller closes.
void lingerClose(Wire& w) {
    if (w.up) {
        shutdown(w.inFd, SHUT_WR);
        int64_t deadline = monotonicMs() + closeLingerMs;
        uint8_t discard[4096];
        for (;;) {
            int64_t left = deadline - monotonicMs();
            if (left <= 0) break;
            pollfd p = {w.inFd, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left)) <= 0) break;
            ssize_t n = recv(w.inFd, discard, sizeof discard, MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) break;
        }
    }
    close(w.inFd);
}

void closeWire(Wire& w, int port) {
    if (w.open) {
        lineAttach(port, nullptr, nullptr);
        drainOutput(w);
        if (w.termiosFd >= 0) {
            termios t = w.savedTermios;
            if (w.kind == WireKind::device) t.c_cflag &= ~HUPCL;  // DTR stays raised
            tcsetattr(w.termiosFd, TCSANOW, &t);
        }
        // In the reverse order of saving: standard input and output are often one open
        // terminal, whose flags the second save already found changed by the first.
        if (w.savedOutFlags >= 0) fcntl(w.outFd, F_SETFL, w.savedOutFlags);
        if (w.savedInFlags >= 0) fcntl(w.inFd, F_SETFL, w.savedInFlags);
        if (w.ownsSocket)
            lingerClose(w);
        else if (w.kind == WireKind::device)
            close(w.inFd);
        // stdio and an inherited descriptor stay open: they belong to the BBS.
    }
    w = Wire{};
}

}  // namespace

bool wireConfigure(int port, std::string_view wire, char* error, size_t errorCapacity) {
    if (port < 1 || port > 4) {
        setError(error, errorCapacity, "the serial ports are COM1 to COM4");
        return false;
    }
    Wire w;
    std::string_view body = wire;
    int protocol = -1;  // -1 the wire's default, 0 raw, 1 telnet
    if (body.size() >= 7 && body.substr(body.size() - 7) == ",telnet") {
        protocol = 1;
        body.remove_suffix(7);
    } else if (body.size() >= 4 && body.substr(body.size() - 4) == ",raw") {
        protocol = 0;
        body.remove_suffix(4);
    }
    bool ok = true;
    if (body == "stdio") {
        w.kind = WireKind::stdio;
    } else if (startsWith(body, "fd:")) {
        w.kind = WireKind::descriptor;
        std::string_view number = body.substr(3);
        ok = !number.empty() && number.size() <= 6;
        long value = 0;
        for (char c : number) {
            if (c < '0' || c > '9')
                ok = false;
            else
                value = value * 10 + (c - '0');
        }
        w.descriptor = static_cast<int>(value);
    } else if (startsWith(body, "listen:")) {
        w.kind = WireKind::listen;
        ok = splitHostPort(body.substr(7), w, false, true);
    } else if (startsWith(body, "connect:")) {
        w.kind = WireKind::connect;
        ok = splitHostPort(body.substr(8), w, true, false);
    } else if (body.find('/') != std::string_view::npos) {
        w.kind = WireKind::device;
        ok = copyInto(w.path, sizeof w.path, body);
    } else {
        ok = false;
    }
    if (!ok) {
        setError(error, errorCapacity,
                 "expected stdio, fd:N, listen:[HOST:]PORT, connect:HOST:PORT or a device "
                 "path, with ,telnet or ,raw after it if wanted");
        return false;
    }
    if (w.kind == WireKind::stdio) {
        for (int other = 0; other < 4; ++other) {
            if (other != port - 1 && wires[other].kind == WireKind::stdio) {
                setError(error, errorCapacity, "only one port can be wired to stdio");
                return false;
            }
        }
    }
    w.telnet = protocol < 0 ? (w.kind == WireKind::listen || w.kind == WireKind::descriptor) : protocol == 1;
    Wire& slot = wires[port - 1];
    slot.kind = w.kind;
    slot.telnet = w.telnet;
    memcpy(slot.host, w.host, sizeof slot.host);
    memcpy(slot.service, w.service, sizeof slot.service);
    slot.descriptor = w.descriptor;
    memcpy(slot.path, w.path, sizeof slot.path);
    return true;
}

bool wireUsesStdio() {
    for (const Wire& w : wires)
        if (w.kind == WireKind::stdio) return true;
    return false;
}

bool wireOpenAll(char* error, size_t errorCapacity) {
    for (int i = 0; i < 4; ++i) {
        Wire& w = wires[i];
        if (w.open || w.kind == WireKind::none) continue;
        char reason[512] = {};
        if (!openWire(w, i + 1, reason, sizeof reason)) {
            char port[8];
            snprintf(port, sizeof port, "%d", i + 1);
            setError(error, errorCapacity, "--com%s: %s", port, reason);
            wireCloseAll();  // a terminal already put in raw mode is given back
            return false;
        }
    }
    return true;
}

int wirePollFds(pollfd* fds, int capacity) {
    int count = 0;
    for (Wire& w : wires) {
        if (!w.open || !w.up) continue;  // a line that is down would report its hang-up forever
        short inEvents = (w.inEnd - w.inStart < inputCapacity) ? POLLIN : 0;
        short outEvents = outPending(w) > 0 ? POLLOUT : 0;
        if (w.inFd == w.outFd) {
            if (count < capacity) fds[count++] = {w.inFd, static_cast<short>(inEvents | outEvents), 0};
        } else {
            if (count < capacity) fds[count++] = {w.inFd, inEvents, 0};
            if (count < capacity) fds[count++] = {w.outFd, outEvents, 0};
        }
    }
    return count;
}

void wirePollDone(const pollfd* fds, int count) {
    for (int i = 0; i < count; ++i) {
        short revents = fds[i].revents;
        if (revents == 0) continue;
        for (Wire& w : wires) {
            if (!w.open || !w.up) continue;
            bool trouble = revents & (POLLHUP | POLLERR | POLLNVAL);
            if (fds[i].fd == w.inFd && (revents & POLLIN || trouble)) {
                pumpInput(w);
                // Hung up with the input buffer full: the rest of the input goes with the call.
                if (trouble && w.up && !(revents & POLLIN)) lineDown(w);
                if (trouble && w.up && w.inEnd - w.inStart >= inputCapacity) lineDown(w);
            }
            if (fds[i].fd == w.outFd && w.up) {
                if (revents & POLLOUT) flushSome(w);
                if (fds[i].fd != w.inFd && trouble) lineDown(w);
            }
        }
    }
}

void wireFlushAll() {
    for (Wire& w : wires)
        if (w.open) flushSome(w);
}

void wireCloseAll() {
    for (int i = 0; i < 4; ++i) closeWire(wires[i], i + 1);
}

const LineOps* wireLine(int port, void** context) {
    if (port < 1 || port > 4 || !wires[port - 1].open) return nullptr;
    if (context) *context = &wires[port - 1];
    return &wireLineOps;
}
