// An open wire's line: buffered output written without blocking, input read when it has
// arrived, telnet on the way in and out, and the modem lines of a device.
#include "platform/host/wire_line.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/host/monotonic.h"

namespace {

// Between waits, input and modem lines are looked at no more often than this.
constexpr int64_t probeIntervalMs = 5;
// Program end: how long what is left of the output may take to leave.
constexpr int closeFlushMs = 2000;

// ---- output ----

// Makes room for n more bytes within limit; false when they do not fit.
bool outRoom(Wire& w, int n, int limit) {
    if (wireLineOutPending(w) + n > limit) return false;
    if (w.outEnd + n > static_cast<int>(sizeof w.out)) {
        memmove(w.out, w.out + w.outStart, wireLineOutPending(w));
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

// ---- input ----

void takeIn(Wire& w, const uint8_t* raw, int n) {
    bool replied = false;
    for (int i = 0; i < n; ++i) {
        if (!w.config->telnet) {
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
    if (replied) wireLineFlush(w);
}

// Between waits: reads input now and then, so a hang-up is seen without a wait.
void probe(Wire& w) {
    int64_t now = monotonicCoarseMs();
    if (now - w.probedMs < probeIntervalMs) return;
    w.probedMs = now;
    wireLineReadInput(w);
}

int readModemBits(Wire& w) {
    int64_t now = monotonicCoarseMs();
    if (now - w.modemReadMs >= probeIntervalMs) {
        w.modemReadMs = now;
        int bits = 0;
        if (serialDeviceModemLines(w.inFd, bits)) w.modemBits = bits;
    }
    return w.modemBits;
}

// ---- the line ----

int lineReceive(void* context, uint8_t* bytes, int max) {
    Wire& w = *static_cast<Wire*>(context);
    if (w.inStart == w.inEnd) wireLineReadInput(w);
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
    int needed = w.config->telnet ? 2 : 1;
    if (wireLineOutPending(w) + needed <= wireOutputCapacity) return true;
    wireLineFlush(w);
    return !w.up || wireLineOutPending(w) + needed <= wireOutputCapacity;
}

void lineSend(void* context, uint8_t byte) {
    Wire& w = *static_cast<Wire*>(context);
    if (!w.up) return;
    uint8_t encoded[2] = {byte, 0};
    int n = w.config->telnet ? telnetEncode(byte, encoded) : 1;
    if (!outRoom(w, n, wireOutputCapacity)) {
        wireLineFlush(w);
        if (!w.up || !outRoom(w, n, wireOutputCapacity)) return;  // sent without CTS: lost
    }
    outAppend(w, encoded, n);
    if (wireLineOutPending(w) >= wireOutputCapacity) wireLineFlush(w);
}

bool lineCarrier(void* context) {
    Wire& w = *static_cast<Wire*>(context);
    probe(w);
    if (!w.up) return false;
    return !w.modemLines || (readModemBits(w) & TIOCM_CD);
}

void lineModemControl(void* context, bool dtr, bool rts) {
    Wire& w = *static_cast<Wire*>(context);
    if (w.config->kind != WireKind::device || !w.up) return;
    if (w.modemControlSet && w.dtr == dtr && w.rts == rts) return;
    w.modemControlSet = true;
    w.dtr = dtr;
    w.rts = rts;
    serialDeviceSetModemControl(w.inFd, dtr, rts);
}

void lineFormat(void* context, uint16_t divisor, uint8_t lineControl) {
    Wire& w = *static_cast<Wire*>(context);
    if (w.config->kind != WireKind::device || w.terminal.fd < 0) return;
    lineControl &= 0x7F;  // DLAB is not part of the framing
    if (w.formatSet && w.divisor == divisor && w.lineControl == lineControl) return;
    w.formatSet = true;
    w.divisor = divisor;
    w.lineControl = lineControl;
    serialDeviceSetFormat(w.terminal.fd, divisor, lineControl);
}

}  // namespace

const LineOps wireLineOps = {lineReceive, lineReceivePending, lineClearToSend, lineSend,
                             lineCarrier, lineModemControl,   lineFormat};

void wireLineUp(Wire& w) {
    w.up = true;
    if (w.config->telnet && w.config->telnetOffers) {
        uint8_t opening[telnetOpeningSize];
        int n = telnetStart(w.protocol, opening);
        outAppend(w, opening, n);
        wireLineFlush(w);
    }
}

void wireLineDown(Wire& w) {
    w.up = false;
    w.outStart = w.outEnd = 0;
}

int wireLineOutPending(const Wire& w) { return w.outEnd - w.outStart; }

bool wireLineInputRoom(const Wire& w) { return w.inEnd - w.inStart < wireInputCapacity; }

void wireLineReadInput(Wire& w) {
    if (!w.up) return;
    if (w.inStart == w.inEnd) w.inStart = w.inEnd = 0;
    if (w.inEnd == wireInputCapacity && w.inStart > 0) {
        memmove(w.in, w.in + w.inStart, w.inEnd - w.inStart);
        w.inEnd -= w.inStart;
        w.inStart = 0;
    }
    int room = wireInputCapacity - w.inEnd;
    if (room == 0) return;
    uint8_t raw[wireInputCapacity];
    for (;;) {
        ssize_t n = w.inSocket ? recv(w.inFd, raw, room, MSG_DONTWAIT) : read(w.inFd, raw, room);
        if (n > 0) {
            takeIn(w, raw, static_cast<int>(n));
            return;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && !hungUpError(errno)) return;
        wireLineDown(w);  // end of input, a reset, or EIO from a terminal that hung up
        return;
    }
}

void wireLineFlush(Wire& w) {
    while (w.up && wireLineOutPending(w) > 0) {
        ssize_t n = w.outSocket ? send(w.outFd, w.out + w.outStart, wireLineOutPending(w), MSG_DONTWAIT | MSG_NOSIGNAL)
                                : write(w.outFd, w.out + w.outStart, wireLineOutPending(w));
        if (n > 0) {
            w.outStart += static_cast<int>(n);
            if (w.outStart == w.outEnd) w.outStart = w.outEnd = 0;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && !hungUpError(errno)) return;
        wireLineDown(w);  // EPIPE, ECONNRESET, EIO: the caller is gone
        return;
    }
}

void wireLineDrain(Wire& w) {
    int64_t deadline = monotonicCoarseMs() + closeFlushMs;
    for (;;) {
        wireLineFlush(w);
        if (!w.up || wireLineOutPending(w) == 0) return;
        int64_t left = deadline - monotonicCoarseMs();
        if (left <= 0) return;
        pollfd p = {w.outFd, POLLOUT, 0};
        poll(&p, 1, static_cast<int>(left));
    }
}
