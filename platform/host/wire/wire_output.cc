// A wire's output: encoding into the buffer, and writing it without blocking.
#include "platform/host/wire/wire_output.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/host/monotonic.h"

namespace {

// Program end: how long what is left of the output may take to leave. The door is ending,
// so a caller who does not read cannot keep it.
constexpr int closeFlushMs = 50;
// The most bytes a serial driver writes to the transmit FIFO at once.
constexpr int fifoLoad = 16;

void noteOutputWaits(Wire& w) { w.lastTakenMs = monotonicCoarseMs(); }

// Encodes bytes (room for count * encodedMax made before) at the end of the output.
void encodeRun(Wire& w, const uint8_t* bytes, int count) {
    if (wireOutputPending(w) == 0) noteOutputWaits(w);  // the wait for the line starts now
    uint8_t* out = w.out + w.outEnd;
    int n = count;
    if (w.utf8)
        n = utf8FromCp437Run(w.utf8Out, bytes, count, out);  // UTF-8 has no 255 to double
    else if (w.config->telnet)
        n = telnetEncode(bytes, count, out);
    else
        memcpy(out, bytes, count);
    w.outEnd += n;
}

// A run that does not fit behind what waits: what waits is written first. Returns how much
// of the run there is room for then. A door that writes without waiting has its caller's input
// read here too, once a buffer of output, so his XOFF stops it within that much however fast
// the line takes it.
int roomAfterFlush(Wire& w, int count) {
    wireOutputFlush(w);
    if (w.up) wireLineReadInput(w);
    int room = (wireOutputCapacity - wireOutputPending(w)) / w.encodedMax;
    return count < room ? count : room;
}

// Any run but the common one: the line down, nothing waiting yet, or not enough room behind
// what waits.
// Out of line: inlined, it costs the telnet listing 1.14 instructions a byte (bench/instructions.sh).
[[gnu::noinline]] int bufferRun(Wire& w, const uint8_t* bytes, int count) {
    if (!w.up) return count;  // the call is gone: so are the bytes
    int n = count;
    if (wireOutputPending(w) + n * w.encodedMax > wireOutputCapacity) {
        n = roomAfterFlush(w, count);
        if (!w.up) return count;
        if (n <= 0) return 0;
    }
    // Fits: only what waits may have to move to the front.
    if (w.outEnd + n * w.encodedMax > wireOutputSize) wireOutputRoom(w, n * w.encodedMax, wireOutputCapacity);
    encodeRun(w, bytes, n);
    return n;
}

}  // namespace

bool wireOutputRoom(Wire& w, int n, int limit) {
    if (wireOutputPending(w) + n > limit) return false;
    if (w.outEnd + n > wireOutputSize) {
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

int wireOutputRun(Wire& w, const uint8_t* bytes, int count) {
    // The driver's FIFO load on a plain telnet line behind output that waits already, with
    // room where it stands for the load doubled (every byte a 255): encoded there.
    if (!w.plainTelnet || count > fifoLoad || w.outStart == w.outEnd ||
        wireOutputPending(w) + 2 * fifoLoad > wireOutputCapacity || w.outEnd + 2 * fifoLoad > wireOutputSize)
        return bufferRun(w, bytes, count);
    w.outEnd += telnetEncode(bytes, count, w.out + w.outEnd);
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
