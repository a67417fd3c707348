// An open wire's line: buffered output written without blocking, input read when it has
// arrived, telnet, Enter and the character set on the way in and out, and the modem lines of
// a device.
#include "platform/host/wire_line.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/host/host_posix.h"
#include "platform/host/monotonic.h"
#include "platform/pc/machine.h"

namespace {

// Between waits, input and modem lines are looked at no more often than this.
constexpr int64_t probeIntervalMs = 5;
// While the door sleeps, a device's modem lines are looked at this often.
constexpr int64_t modemWatchMs = 250;
// Program end: how long what is left of the output may take to leave. The door is ending,
// so a caller who does not read cannot keep it.
constexpr int closeFlushMs = 50;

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
    if (wireLineOutPending(w) == 0) w.lastTakenMs = monotonicCoarseMs();  // the wait for the line starts now
    memcpy(w.out + w.outEnd, bytes, n);
    w.outEnd += n;
}

bool hungUpError(int error) { return error != EAGAIN && error != EWOULDBLOCK && error != EINTR; }

// The most common line, telnet in the PC's characters, takes a short path for its output.
void notePlainTelnet(Wire& w) { w.plainTelnet = w.up && w.config->telnet && !w.utf8 && !w.modemLines; }

// The caller's character set, and with it the most bytes one byte of the door becomes.
void setCharset(Wire& w, bool utf8) {
    w.utf8 = utf8;
    w.readsUtf8 = utf8 || w.config->charset == WireCharset::utf8Input;
    if (utf8)
        w.encodedMax = utf8MaxPerByte;  // UTF-8 has no 255 for telnet to double
    else
        w.encodedMax = w.config->telnet ? 2 : 1;
    notePlainTelnet(w);
}

// One byte of the door as it goes on the line: the caller's character set, then telnet.
int encode(Wire& w, uint8_t byte, uint8_t* out) {
    uint8_t text[utf8MaxPerByte] = {byte};
    int length = w.utf8 ? utf8FromCp437(w.utf8Out, byte, text) : 1;
    if (!w.config->telnet) {
        memcpy(out, text, length);
        return length;
    }
    int n = 0;
    for (int i = 0; i < length; ++i) n += telnetEncode(text[i], out + n);
    return n;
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
        if (replyLength > 0 && outRoom(w, replyLength, static_cast<int>(sizeof w.out))) {
            outAppend(w, reply, replyLength);
            replied = true;
        }
    }
    if (replied) wireLineFlush(w);
    return count;
}

// The caller's data bytes, in his terminal's character set, go to the UART as the PC's
// characters with Enter as one CR.
void takeData(Wire& w, const uint8_t* data, int n) {
    int before = w.inEnd;
    for (int i = 0; i < n; ++i) {
        uint8_t decoded[2] = {data[i]};
        int length = w.readsUtf8 ? cp437FromUtf8(w.utf8In, data[i], decoded) : 1;
        for (int j = 0; j < length; ++j) {
            int byte = enterFold(w.enter, decoded[j]);
            if (byte >= 0) w.in[w.inEnd++] = static_cast<uint8_t>(byte);
        }
    }
    if (w.inEnd != before) lineChanged(w.port);  // the UART has bytes to take
}

// While input is not read: a caller who hangs up is still seen (the end of his input, a
// reset, a terminal's hang-up), without taking what he typed.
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

void probe(Wire& w) { wireLineProbe(w); }

// ---- the line ----

int lineReceive(void* context, uint8_t* bytes, int max) {
    Wire& w = *static_cast<Wire*>(context);
    if (!w.rts) return 0;  // the caller's bytes wait in the line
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
    if (!w.rts) return false;
    // The UART asks at every call into the platform; the clock is read on every 64th.
    if (w.inStart == w.inEnd && ++w.probeCalls % 64 == 0) probe(w);
    return w.inStart != w.inEnd;
}

[[gnu::noinline]] bool clearToSend(Wire& w) {
    if (!w.up) return true;
    if (w.modemLines) {
        deviceCarrier(w);
        if (!w.up) return true;
        if (!(readModemBits(w) & TIOCM_CTS)) return false;
    }
    int needed = w.encodedMax;
    if (wireLineOutPending(w) + needed <= wireOutputCapacity) return true;
    wireLineFlush(w);
    wireLineCheck(w);
    return !w.up || wireLineOutPending(w) + needed <= wireOutputCapacity;
}

bool lineClearToSend(void* context) {
    Wire& w = *static_cast<Wire*>(context);
    if (w.plainTelnet && wireLineOutPending(w) + 2 <= wireOutputCapacity) return true;
    return clearToSend(w);
}

// Telnet doubles 255. Returns the end of what was written.
uint8_t* telnetEncodeRun(const uint8_t* bytes, int count, uint8_t* out) {
    const uint8_t* end = bytes + count;
#if defined(__SSE2__)
    // Sixteen bytes without a 255 go as they are.
    const __m128i iac = _mm_set1_epi8(static_cast<char>(telnetIAC));
    while (end - bytes >= 16) {
        __m128i sixteen = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(sixteen, iac)) != 0) break;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), sixteen);
        bytes += 16;
        out += 16;
    }
#endif
    while (bytes < end) {
        uint8_t b = *bytes++;
        *out++ = b;
        if (b == telnetIAC) *out++ = telnetIAC;
    }
    return out;
}

// The run in UTF-8 (which has no 255 for telnet to double): apart, so that the telnet path
// stays a short one.
[[gnu::noinline]] uint8_t* encodeUtf8(Wire& w, const uint8_t* bytes, int count, uint8_t* out) {
    return out + utf8FromCp437Run(w.utf8Out, bytes, count, out);
}

[[gnu::noinline]] void noteOutputWaits(Wire& w) { w.lastTakenMs = monotonicCoarseMs(); }

// Encodes bytes (room for count * encodedMax made before) at the end of the output.
void encodeRun(Wire& w, const uint8_t* bytes, int count) {
    if (wireLineOutPending(w) == 0) noteOutputWaits(w);  // the wait for the line starts now
    uint8_t* out = w.out + w.outEnd;
    if (w.utf8) {
        out = encodeUtf8(w, bytes, count, out);
    } else if (!w.config->telnet) {
        memcpy(out, bytes, count);
        out += count;
    } else {
        out = telnetEncodeRun(bytes, count, out);
    }
    w.outEnd = static_cast<int>(out - w.out);
}

// A run that does not fit behind what waits: what waits is written first. Returns how much
// of the run there is room for then.
[[gnu::noinline]] int roomAfterFlush(Wire& w, int count) {
    wireLineFlush(w);
    int room = (wireOutputCapacity - wireLineOutPending(w)) / w.encodedMax;
    return count < room ? count : room;
}

// A run goes into the output in one step when it fits (else as much as fits once what waits
// was written); a device with modem lines takes its bytes one at a time, CTS looked at
// before each.
[[gnu::noinline]] int sendRun(Wire& w, const uint8_t* bytes, int count) {
    if (!w.up) return count;  // the call is gone: so are the bytes
    if (w.modemLines) return 0;
    int n = count;
    if (wireLineOutPending(w) + n * w.encodedMax > wireOutputCapacity) {
        n = roomAfterFlush(w, count);
        if (!w.up) return count;
        if (n <= 0) return 0;
    }
    // Fits: only what waits may have to move to the front.
    if (w.outEnd + n * w.encodedMax > static_cast<int>(sizeof w.out)) outRoom(w, n * w.encodedMax, wireOutputCapacity);
    encodeRun(w, bytes, n);
    return n;
}

// lineSendRun's load that fits behind output that waits already, encoded as it is.
[[gnu::noinline]] int storeRun(Wire& w, const uint8_t* bytes, int count) {
    w.outEnd = static_cast<int>(telnetEncodeRun(bytes, count, w.out + w.outEnd) - w.out);
    return count;
}

int lineSendRun(void* context, const uint8_t* bytes, int count) {
    Wire& w = *static_cast<Wire*>(context);
    // A FIFO load behind output that waits already, with room for it as sendRun would find
    // it: sixteen bytes without a 255 stored as they are, anything else encoded.
    if (!w.plainTelnet || count > 16 || w.outStart == w.outEnd || wireLineOutPending(w) + 2 * 16 > wireOutputCapacity ||
        w.outEnd + 2 * 16 > static_cast<int>(sizeof w.out))
        return sendRun(w, bytes, count);
#if defined(__SSE2__)
    if (count == 16) {
        __m128i sixteen = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(sixteen, _mm_set1_epi8(static_cast<char>(telnetIAC)))) == 0) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(w.out + w.outEnd), sixteen);
            w.outEnd += 16;
            return 16;
        }
    }
#endif
    return storeRun(w, bytes, count);
}

void lineSend(void* context, uint8_t byte) {
    Wire& w = *static_cast<Wire*>(context);
    if (!w.up) return;
    uint8_t encoded[utf8MaxPerByte * 2];
    int n = encode(w, byte, encoded);
    if (!outRoom(w, n, wireOutputCapacity)) {
        wireLineFlush(w);
        if (!w.up || !outRoom(w, n, wireOutputCapacity)) return;  // sent without CTS: lost
    }
    outAppend(w, encoded, n);
    if (wireLineOutPending(w) >= wireOutputCapacity) wireLineFlush(w);
}

bool lineCarrier(void* context) {
    Wire& w = *static_cast<Wire*>(context);
    // Asked at every look at the modem status; the clock is read on every 16th.
    if (++w.probeCalls % 16 == 0) probe(w);
    if (!w.up) return false;
    return !w.modemLines || deviceCarrier(w);
}

void lineModemControl(void* context, bool dtr, bool rts) {
    Wire& w = *static_cast<Wire*>(context);
    bool changed = !w.modemControlSet || w.dtr != dtr || w.rts != rts;
    w.modemControlSet = true;
    w.dtr = dtr;
    w.rts = rts;
    if (changed && w.config->kind == WireKind::device && w.up) serialDeviceSetModemControl(w.inFd, dtr, rts);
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
                             lineCarrier, lineModemControl,   lineFormat,      lineSendRun};

void wireLineUp(Wire& w) {
    w.up = true;  // notePlainTelnet follows with the character set
    setCharset(w, w.config->charset == WireCharset::utf8);
    if (w.config->telnet && w.config->telnetOffers) {
        uint8_t opening[telnetOpeningSize];
        int n = telnetStart(w.protocol, opening);
        outAppend(w, opening, n);
        wireLineFlush(w);
    }
}

bool wireLineAskCharset(Wire& w) {
    // From the left edge, so that the column tells how wide the character was.
    static const uint8_t ask[] = {'\r', 0xC3, 0xA9, 0x1B, '[', '6', 'n'};
    outAppend(w, ask, sizeof ask);
    wireLineFlush(w);
    uint8_t typed[wireInputCapacity];
    int count = 0;
    int start = 0, length = 0, column = 0;
    bool answered = false;
    int64_t deadline = monotonicMs() + wireCharsetAnswerMs;
    while (w.up && !answered && count < wireInputCapacity) {
        int64_t left = deadline - monotonicMs();
        if (left <= 0) break;
        if (!posixWaitFor(w.inFd, POLLIN, static_cast<int>(left))) {
            if (platformRequestPending()) break;  // a signal: start-up ends
            continue;
        }
        uint8_t raw[wireInputCapacity];
        int room = wireInputCapacity - count;
        ssize_t n = w.inSocket ? recv(w.inFd, raw, room, MSG_DONTWAIT) : read(w.inFd, raw, room);
        if (n < 0 && !hungUpError(errno)) continue;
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
        outAppend(w, eraseAnswered, sizeof eraseAnswered);
    else
        outAppend(w, eraseUnanswered, sizeof eraseUnanswered);
    wireLineFlush(w);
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
    if (wireLineAccepting(w))
        wireLineReadInput(w);
    else
        lookForHangUp(w);
    wireLineCheck(w);
}

int64_t wireLineTimerMs(const Wire& w) {
    if (!w.up) return -1;
    // A device's carrier is no event poll(2) sees: its modem lines are read a few times a second.
    int64_t next = w.modemLines ? modemWatchMs : -1;
    if (wireLineOutPending(w) > 0) {
        int64_t left = w.lastTakenMs + wireStallLimitMs + 1 - monotonicCoarseMs();
        if (left < 0) left = 0;
        if (next < 0 || left < next) next = left;
    }
    return next;
}

void wireLineDown(Wire& w) {
    bool wasUp = w.up;
    w.up = false;
    w.plainTelnet = false;
    w.outStart = w.outEnd = 0;
    if (wasUp) lineHungUp(w.port);
}

void wireLineCheck(Wire& w) {
    if (!w.up) return;
    if (wireLineOutPending(w) > 0 && monotonicCoarseMs() - w.lastTakenMs > wireStallLimitMs) {
        wireLineDown(w);
        return;
    }
    if (w.modemLines) deviceCarrier(w);
}

bool wireLineAccepting(const Wire& w) { return w.up && w.rts; }

int wireLineOutPending(const Wire& w) { return w.outEnd - w.outStart; }

bool wireLineInputRoom(const Wire& w) { return w.inEnd - w.inStart < wireInputCapacity; }

void wireLineReadInput(Wire& w) {
    if (!wireLineAccepting(w)) return;
    if (w.inStart == w.inEnd) w.inStart = w.inEnd = 0;
    if (w.inEnd == wireInputCapacity && w.inStart > 0) {
        memmove(w.in, w.in + w.inStart, w.inEnd - w.inStart);
        w.inEnd -= w.inStart;
        w.inStart = 0;
    }
    // A UTF-8 sequence cut short gives one byte more than came: room for it is kept.
    int room = wireInputCapacity - w.inEnd - (w.readsUtf8 ? 1 : 0);
    if (room <= 0) return;
    uint8_t raw[wireInputCapacity];
    for (;;) {
        ssize_t n = w.inSocket ? recv(w.inFd, raw, room, MSG_DONTWAIT) : read(w.inFd, raw, room);
        if (n > 0) {
            uint8_t data[wireInputCapacity];
            int count = takeProtocol(w, raw, static_cast<int>(n), data);
            takeData(w, data, count);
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
            w.lastTakenMs = monotonicCoarseMs();
            lineChanged(w.port);  // room again: the UART's waiting bytes may go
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
