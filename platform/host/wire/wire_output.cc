// A wire's output: encoding into the buffer, and writing it without blocking.
#include "platform/host/wire/wire_output.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/host/monotonic.h"

namespace {

// Program end: how long what is left of the output may take to leave. The door is ending,
// so a caller who does not read cannot keep it.
constexpr int closeFlushMs = 50;
// The most bytes a serial driver writes to the transmit FIFO at once.
constexpr int fifoLoad = 16;

void noteOutputWaits(Wire& w) { w.lastTakenMs = monotonicCoarseMs(); }

// One byte of the door as it goes on the line: the caller's character set, then telnet.
int encodeByte(Wire& w, uint8_t byte, uint8_t* out) {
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

// Telnet doubles 255: the one scan for it on the way out. Returns how many bytes it wrote.
int telnetEncodeRun(const uint8_t* bytes, int count, uint8_t* out) {
    int i = 0, n = 0;
#if defined(__SSE2__)
    // Sixteen bytes without a 255 go as they are.
    const __m128i iac = _mm_set1_epi8(static_cast<char>(telnetIAC));
    for (; count - i >= 16; i += 16, n += 16) {
        __m128i sixteen = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(sixteen, iac)) != 0) break;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + n), sixteen);
    }
#endif
    for (; i < count; ++i) {
        out[n++] = bytes[i];
        if (bytes[i] == telnetIAC) out[n++] = telnetIAC;
    }
    return n;
}

// Encodes bytes (room for count * encodedMax made before) at the end of the output.
void encodeRun(Wire& w, const uint8_t* bytes, int count) {
    if (wireOutputPending(w) == 0) noteOutputWaits(w);  // the wait for the line starts now
    uint8_t* out = w.out + w.outEnd;
    int n = count;
    if (w.utf8)
        n = utf8FromCp437Run(w.utf8Out, bytes, count, out);  // UTF-8 has no 255 to double
    else if (w.config->telnet)
        n = telnetEncodeRun(bytes, count, out);
    else
        memcpy(out, bytes, count);
    w.outEnd += n;
}

// A run that does not fit behind what waits: what waits is written first. Returns how much
// of the run there is room for then.
int roomAfterFlush(Wire& w, int count) {
    wireOutputFlush(w);
    int room = (wireOutputCapacity - wireOutputPending(w)) / w.encodedMax;
    return count < room ? count : room;
}

// Any run but the common one: the line down or a device with modem lines, nothing waiting
// yet, or not enough room behind what waits.
// Out of line: inlined, it costs the telnet listing 1.29 instructions a byte (bench/instructions.sh).
[[gnu::noinline]] int bufferRun(Wire& w, const uint8_t* bytes, int count) {
    if (!w.up) return count;  // the call is gone: so are the bytes
    if (w.modemLines) return 0;
    int n = count;
    if (wireOutputPending(w) + n * w.encodedMax > wireOutputCapacity) {
        n = roomAfterFlush(w, count);
        if (!w.up) return count;
        if (n <= 0) return 0;
    }
    // Fits: only what waits may have to move to the front.
    if (w.outEnd + n * w.encodedMax > static_cast<int>(sizeof w.out))
        wireOutputRoom(w, n * w.encodedMax, wireOutputCapacity);
    encodeRun(w, bytes, n);
    return n;
}

}  // namespace

bool wireOutputRoom(Wire& w, int n, int limit) {
    if (wireOutputPending(w) + n > limit) return false;
    if (w.outEnd + n > static_cast<int>(sizeof w.out)) {
        memmove(w.out, w.out + w.outStart, wireOutputPending(w));
        w.outEnd -= w.outStart;
        w.outStart = 0;
    }
    return true;
}

void wireOutputAppend(Wire& w, const uint8_t* bytes, int n) {
    if (wireOutputPending(w) == 0) noteOutputWaits(w);  // the wait for the line starts now
    memcpy(w.out + w.outEnd, bytes, n);
    w.outEnd += n;
}

void wireOutputByte(Wire& w, uint8_t byte) {
    if (!w.up) return;
    uint8_t encoded[utf8MaxPerByte * 2];
    int n = encodeByte(w, byte, encoded);
    if (!wireOutputRoom(w, n, wireOutputCapacity)) {
        wireOutputFlush(w);
        if (!w.up || !wireOutputRoom(w, n, wireOutputCapacity)) return;  // sent without CTS: lost
    }
    wireOutputAppend(w, encoded, n);
    if (wireOutputPending(w) >= wireOutputCapacity) wireOutputFlush(w);
}

int wireOutputRun(Wire& w, const uint8_t* bytes, int count) {
    // The driver's FIFO load on a plain telnet line behind output that waits already, with
    // room where it stands for the load doubled (every byte a 255): encoded there.
    if (!w.plainTelnet || count > fifoLoad || w.outStart == w.outEnd ||
        wireOutputPending(w) + 2 * fifoLoad > wireOutputCapacity ||
        w.outEnd + 2 * fifoLoad > static_cast<int>(sizeof w.out))
        return bufferRun(w, bytes, count);
    w.outEnd += telnetEncodeRun(bytes, count, w.out + w.outEnd);
    return count;
}

void wireOutputFlush(Wire& w) {
    while (w.up && wireOutputPending(w) > 0) {
        ssize_t n = w.outSocket ? send(w.outFd, w.out + w.outStart, wireOutputPending(w), MSG_DONTWAIT | MSG_NOSIGNAL)
                                : write(w.outFd, w.out + w.outStart, wireOutputPending(w));
        if (n > 0) {
            w.outStart += static_cast<int>(n);
            if (w.outStart == w.outEnd) w.outStart = w.outEnd = 0;
            w.lastTakenMs = monotonicCoarseMs();
            lineChanged(w.port);  // room again: the UART's waiting bytes may go
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && !wireCallerGone(errno)) return;
        wireLineDown(w);  // EPIPE, ECONNRESET, EIO: the caller is gone
        return;
    }
}

void wireOutputDrain(Wire& w) {
    int64_t deadline = monotonicCoarseMs() + closeFlushMs;
    for (;;) {
        wireOutputFlush(w);
        if (!w.up || wireOutputPending(w) == 0) return;
        int64_t left = deadline - monotonicCoarseMs();
        if (left <= 0) return;
        pollfd p = {w.outFd, POLLOUT, 0};
        poll(&p, 1, static_cast<int>(left));
    }
}
