// An open wire's line: input read when it has arrived, telnet, Enter and the character set
// on the way in, the modem lines of a device, and the line's operations for its UART (the
// output itself is wire_output.cc's).
#include "platform/host/wire/wire_line.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/host/monotonic.h"
#include "platform/host/poll_set.h"
#include "platform/host/wire/wire_output.h"
#include "platform/pc/machine.h"
#include "platform/pc/program.h"

namespace {

// Between waits, input and modem lines are looked at no more often than this.
constexpr int64_t probeIntervalMs = 5;
// While the door sleeps, a device's modem lines are looked at this often.
constexpr int64_t modemWatchMs = 250;

// What the output keeps of the line's state, set again wherever that state changes (the
// line up or down, the caller's character set): the most bytes one byte of the door becomes
// (UTF-8 has no 255 for telnet to double), and whether the most common line, telnet in the
// PC's characters without modem lines, takes its short path.
void noteOutputShape(Wire& w) {
    w.encodedMax = w.utf8 ? utf8MaxPerByte : w.config->telnet ? 2 : 1;
    w.plainTelnet = w.up && w.config->telnet && !w.utf8 && !w.modemLines;
}

void setCharset(Wire& w, bool utf8) {
    w.utf8 = utf8;
    w.readsUtf8 = utf8 || w.config->charset == WireCharset::utf8Input;
    noteOutputShape(w);
}

// ---- input ----

// Takes telnet out of what arrived (answering as the protocol wants); the caller's data
// bytes go to data (at most n). Returns how many.
int takeProtocol(Wire& w, const uint8_t* raw, int n, uint8_t* data) {
    if (!w.config->telnet) {
        memcpy(data, raw, n);
        return n;
    }
    int count = 0;
    bool replied = false;
    for (int i = 0; i < n; ++i) {
        uint8_t reply[telnetMaxReply];
        int replyLength = 0;
        int byte = telnetReceive(w.protocol, raw[i], reply, replyLength);
        if (byte >= 0) data[count++] = static_cast<uint8_t>(byte);
        // A reply that finds even the reserve full is dropped: that caller reads nothing.
        if (replyLength > 0 && wireOutputRoom(w, replyLength, wireOutputSize)) {
            wireOutputAppend(w, reply, replyLength);
            replied = true;
        }
    }
    if (replied) wireOutputFlush(w);
    return count;
}

constexpr uint8_t xon = 0x11;
constexpr uint8_t xoff = 0x13;

bool isFlowByte(uint8_t byte) { return byte == xon || byte == xoff; }

// Bytes a stalled door never took are told once the episode is over.
void reportDropped(Wire& w) {
    if (w.inputDropped == 0) return;
    char text[160];
    snprintf(text, sizeof text,
             "COM%d: %u bytes of the caller's input dropped: the door took none while its buffers were full", w.port,
             static_cast<unsigned>(w.inputDropped));
    w.inputDropped = 0;
    programLog(text);
}

// While RTS is held, the caller's XON and XOFF already in the buffer go ahead of the bytes
// that wait there (the last one counts).
void takeFlowBytes(Wire& w) {
    int kept = w.inStart;
    for (int i = w.inStart; i < w.inEnd; ++i) {
        if (isFlowByte(w.in[i]))
            w.flowByte = w.in[i];
        else
            w.in[kept++] = w.in[i];
    }
    if (kept != w.inEnd) lineChanged(w.port);
    w.inEnd = kept;
}

// The caller's data bytes, in his terminal's character set, go to the UART as the PC's
// characters with Enter as one CR. While RTS is held his XON and XOFF go ahead of what waits;
// a byte that finds the buffer full (the door stalled) is dropped and counted.
void takeData(Wire& w, const uint8_t* data, int n) {
    int before = w.inEnd;
    bool flowBefore = w.flowByte != 0;
    for (int i = 0; i < n; ++i) {
        uint8_t decoded[2] = {data[i]};
        int length = w.readsUtf8 ? cp437FromUtf8(w.utf8In, data[i], decoded) : 1;
        for (int j = 0; j < length; ++j) {
            int byte = enterFold(w.enter, decoded[j]);
            if (byte < 0) continue;
            bool full = w.inEnd == wireInputCapacity;
            if ((!w.rts || full) && isFlowByte(static_cast<uint8_t>(byte)))
                w.flowByte = static_cast<uint8_t>(byte);
            else if (full)
                ++w.inputDropped;
            else
                w.in[w.inEnd++] = static_cast<uint8_t>(byte);
        }
    }
    if (w.inEnd != before) {
        w.inputMovedMs = monotonicCoarseMs();
        if (w.inEnd < wireInputCapacity) reportDropped(w);
    }
    if (w.inEnd != before || (w.flowByte && !flowBefore)) lineChanged(w.port);  // the UART has bytes to take
}

// While input is not read: a caller who hangs up is still seen (the end of his input, a
// reset, a terminal's hang-up), without taking what he typed. On a socket his hang-up shows
// whatever still waits to be read: it is looked for while input is read too.
void lookForHangUp(Wire& w) {
    pollfd p = {w.inFd, static_cast<short>(w.inSocket ? POLLRDHUP : 0), 0};
    if (poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL | POLLRDHUP))) wireLineDown(w);
}

int readModemBits(Wire& w) {
    int64_t now = monotonicCoarseMs();
    if (now - w.modemReadMs >= probeIntervalMs) {
        w.modemReadMs = now;
        int bits = 0;
        if (serialDeviceModemLines(w.inFd, bits) && bits != w.modemBits) {
            w.modemBits = bits;
            lineChanged(w.port);  // CTS or DCD moved
        }
    }
    return w.modemBits;
}

// A device's carrier: its drop, once it has been there, is the caller hanging up.
bool deviceCarrier(Wire& w) {
    bool present = (readModemBits(w) & TIOCM_CD) != 0;
    if (present) w.carrierSeen = true;
    if (!present && w.carrierSeen) wireLineDown(w);
    return present;
}

// ---- the line ----

int wireOpsReceive(void* context, uint8_t* bytes, int max) {
    Wire& w = *static_cast<Wire*>(context);
    if (w.flowByte && max > 0) {  // flow control first, RTS or not
        bytes[0] = w.flowByte;
        w.flowByte = 0;
        return 1;
    }
    if (!w.rts) return 0;  // the caller's bytes wait in the line
    if (w.inStart == w.inEnd) wireLineReadInput(w);
    int n = w.inEnd - w.inStart;
    if (n > max) n = max;
    if (n <= 0) return 0;
    memcpy(bytes, w.in + w.inStart, n);
    w.inStart += n;
    w.inputMovedMs = monotonicCoarseMs();
    return n;
}

bool wireOpsReceivePending(void* context) {
    Wire& w = *static_cast<Wire*>(context);
    if (w.flowByte) return true;
    if (!w.rts) return false;
    return w.inStart != w.inEnd;
}

// CTS, as the UART's pump samples it: a line that is down takes anything; a device's carrier
// and CTS are read; a full buffer is written first.
bool lookClearToSend(Wire& w) {
    if (!w.up) return true;
    if (w.modemLines) {
        deviceCarrier(w);
        if (!w.up) return true;
        if (!(readModemBits(w) & TIOCM_CTS)) return false;
    }
    int needed = w.encodedMax;
    if (wireOutputPending(w) + needed <= wireOutputCapacity) return true;
    wireOutputFlush(w);
    wireLineCheck(w);
    return !w.up || wireOutputPending(w) + needed <= wireOutputCapacity;
}

bool wireOpsClearToSend(void* context) { return lookClearToSend(*static_cast<Wire*>(context)); }

// A device with modem lines takes bytes while its CTS is there (a line that goes down meanwhile
// takes everything).
// Out of line: inlined, it costs the telnet listing 1.14 instructions a byte (bench/instructions.sh).
[[gnu::noinline]] int deviceSend(Wire& w, const uint8_t* bytes, int count) {
    return lookClearToSend(w) ? wireOutputRun(w, bytes, count) : 0;
}

// Any other line takes them as far as its buffer has room.
int wireOpsSend(void* context, const uint8_t* bytes, int count) {
    Wire& w = *static_cast<Wire*>(context);
    if (w.modemLines) return deviceSend(w, bytes, count);
    return wireOutputRun(w, bytes, count);
}

bool wireOpsCarrier(void* context) {
    Wire& w = *static_cast<Wire*>(context);
    if (!w.up) return false;
    return !w.modemLines || deviceCarrier(w);
}

void wireOpsModemControl(void* context, bool dtr, bool rts) {
    Wire& w = *static_cast<Wire*>(context);
    bool changed = !w.modemControlSet || w.dtr != dtr || w.rts != rts;
    bool held = w.rts && !rts;
    w.modemControlSet = true;
    w.dtr = dtr;
    w.rts = rts;
    if (held) takeFlowBytes(w);
    if (changed && w.config->kind == WireKind::device && w.up) serialDeviceSetModemControl(w.inFd, dtr, rts);
}

void wireOpsFormat(void* context, uint16_t divisor, uint8_t lineControl) {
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

const LineOps wireLineOps = {
    .receive = wireOpsReceive,
    .receivePending = wireOpsReceivePending,
    .clearToSend = wireOpsClearToSend,
    .send = wireOpsSend,
    .carrier = wireOpsCarrier,
    .modemControl = wireOpsModemControl,
    .format = wireOpsFormat,
};

void wireLineUp(Wire& w) {
    w.up = true;  // setCharset notes what the output keeps of it
    setCharset(w, w.config->charset == WireCharset::utf8);
    if (w.config->telnet && w.config->telnetOffers) {
        uint8_t opening[telnetOpeningSize];
        int n = telnetStart(w.protocol, opening);
        wireOutputAppend(w, opening, n);
        wireOutputFlush(w);
    }
}

bool wireLineAskCharset(Wire& w) {
    // From the left edge, so that the column tells how wide the character was.
    static const uint8_t ask[] = {'\r', 0xC3, 0xA9, 0x1B, '[', '6', 'n'};
    wireOutputAppend(w, ask, sizeof ask);
    wireOutputFlush(w);
    uint8_t typed[wireInputCapacity];
    int count = 0;
    int start = 0, length = 0, column = 0;
    bool answered = false;
    int64_t deadline = monotonicMs() + wireCharsetAnswerMs;
    while (w.up && !answered && count < wireInputCapacity) {
        int64_t left = deadline - monotonicMs();
        if (left <= 0) break;
        if (!pollSetWaitFor(w.inFd, POLLIN, static_cast<int>(left))) {
            if (platformRequestPending()) break;  // a signal: start-up ends
            continue;
        }
        uint8_t raw[wireInputCapacity];
        int room = wireInputCapacity - count;
        ssize_t n = w.inSocket ? recv(w.inFd, raw, room, MSG_DONTWAIT) : read(w.inFd, raw, room);
        if (n < 0 && !wireCallerGone(errno)) continue;
        if (n <= 0) {
            wireLineDown(w);
            break;
        }
        count += takeProtocol(w, raw, static_cast<int>(n), typed + count);
        answered = findCursorReport(typed, count, start, length, column);
    }
    // The probe is rubbed out: the door's first screen finds the line as it would have.
    static const uint8_t eraseAnswered[] = {'\r', 0x1B, '[', 'K'};
    static const uint8_t eraseUnanswered[] = {'\r', ' ', ' ', ' ', ' ', ' ', ' ', '\r'};
    if (answered)
        wireOutputAppend(w, eraseAnswered, sizeof eraseAnswered);
    else
        wireOutputAppend(w, eraseUnanswered, sizeof eraseUnanswered);
    wireOutputFlush(w);
    setCharset(w, answered && column == 2);
    if (answered) {
        memmove(typed + start, typed + start + length, count - start - length);
        count -= length;
    }
    if (count > wireInputCapacity - 1) count = wireInputCapacity - 1;
    takeData(w, typed, count);  // what the caller typed meanwhile is his input
    return w.utf8;
}

void wireLineProbe(Wire& w) {
    int64_t now = monotonicCoarseMs();
    if (now - w.probedMs < probeIntervalMs) return;
    w.probedMs = now;
    bool reading = wireLineReading(w);
    if (reading) wireLineReadInput(w);
    if (w.up && (!reading || w.inSocket)) lookForHangUp(w);
    wireLineCheck(w);
}

int64_t wireLineTimerMs(const Wire& w) {
    if (!w.up) return -1;
    // A device's carrier is no event poll(2) sees: its modem lines are read a few times a second.
    int64_t next = w.modemLines ? modemWatchMs : -1;
    // A full input buffer is read on once it has stalled.
    int64_t stall = wireLineStallTimerMs(w);
    if (stall > 0 && (next < 0 || stall < next)) next = stall;
    if (wireOutputPending(w) > 0) {
        int64_t left = w.lastTakenMs + wireStallLimitMs + 1 - monotonicCoarseMs();
        if (left < 0) left = 0;
        if (next < 0 || left < next) next = left;
    }
    return next;
}

void wireLineDown(Wire& w) {
    bool wasUp = w.up;
    w.up = false;
    noteOutputShape(w);
    w.outStart = w.outEnd = 0;
    reportDropped(w);
    if (wasUp) lineHungUp(w.port);
}

void wireLineCheck(Wire& w) {
    if (!w.up) return;
    if (wireOutputPending(w) > 0 && monotonicCoarseMs() - w.lastTakenMs > wireStallLimitMs) {
        wireLineDown(w);
        return;
    }
    if (w.modemLines) deviceCarrier(w);
}

void wireLineReportDropped(Wire& w) { reportDropped(w); }

int64_t wireLineStallTimerMs(const Wire& w) {
    if (w.inEnd - w.inStart < wireInputCapacity - (w.readsUtf8 ? 1 : 0)) return -1;
    int64_t left = w.inputMovedMs + wireInputStallMs - monotonicCoarseMs();
    return left < 0 ? 0 : left;
}

bool wireLineReading(const Wire& w) {
    if (!w.up) return false;
    int64_t stall = wireLineStallTimerMs(w);
    return stall < 0 || stall == 0;  // room, or full and stalled
}

void wireLineReadInput(Wire& w) {
    if (!wireLineReading(w)) return;
    if (w.inStart == w.inEnd) w.inStart = w.inEnd = 0;
    if (w.inEnd == wireInputCapacity && w.inStart > 0) {
        memmove(w.in, w.in + w.inStart, w.inEnd - w.inStart);
        w.inEnd -= w.inStart;
        w.inStart = 0;
    }
    // A UTF-8 sequence cut short gives one byte more than came: room for it is kept. A full
    // buffer is read on only once the door has stalled: what does not fit is dropped.
    // A stalled door's line reads all that has come, so a hang-up behind it is seen now.
    int room = wireInputCapacity - w.inEnd - (w.readsUtf8 ? 1 : 0);
    bool stalled = false;
    if (room <= 0) {
        if (wireLineStallTimerMs(w) != 0) return;  // what comes waits in the kernel meanwhile
        stalled = true;
        room = wireInputCapacity - 1;
    }
    uint8_t raw[wireInputCapacity];
    for (;;) {
        ssize_t n = w.inSocket ? recv(w.inFd, raw, room, MSG_DONTWAIT) : read(w.inFd, raw, room);
        if (n > 0) {
            uint8_t data[wireInputCapacity];
            int count = takeProtocol(w, raw, static_cast<int>(n), data);
            takeData(w, data, count);
            if (stalled && w.up) continue;
            return;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && !wireCallerGone(errno)) return;
        wireLineDown(w);  // end of input, a reset, or EIO from a terminal that hung up
        return;
    }
}
