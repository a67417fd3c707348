// The 8250/16550 register model. Bytes travel at the speed of the host: the pump at the next
// call point passes what the transmitter holds on as far as the line takes it, so the
// transmitter is empty again at the driver's next look unless the line is full; and the
// FIFO's character time-out fires as soon as the line had nothing more at the pump's last look.
#include "platform/pc/uart.h"

#include <cstring>

#include "platform/pc/line.h"

namespace {

constexpr uint8_t lcrDlab = uartLcrDlab;
constexpr uint8_t mcrDtr = 0x01;
constexpr uint8_t mcrRts = 0x02;
constexpr uint8_t msrCts = 0x10;
constexpr uint8_t msrDsr = 0x20;
constexpr uint8_t msrRi = 0x40;
constexpr uint8_t msrDcd = 0x80;
constexpr uint8_t ierThrEmpty = uartIerThrEmpty;
constexpr uint8_t ierModemStatus = uartIerModemStatus;
constexpr uint8_t iirThrEmpty = uartIirThrEmpty;
constexpr uint8_t iirFifosOn = 0xC0;

// The modem's pins: DSR is on while a modem is there, which an unwired port also pretends
// (CTS present, no carrier); the ring indicator never rings.
uint8_t readPins(const Uart& u) {
    uint8_t pins = msrDsr;
    if (!u.line || u.line->clearToSend(u.lineContext)) pins |= msrCts;
    if (u.line && u.line->carrier(u.lineContext)) pins |= msrDcd;
    return pins;
}

// Notes a pin change in the delta bits: DCTS, DDSR, DDCD on any change, TERI when RI drops.
void samplePins(Uart& u) {
    uint8_t pins = readPins(u);
    if (u.pinsSeen) {
        uint8_t changed = pins ^ u.modemPins;
        if (changed & msrCts) u.modemDeltas |= 0x01;
        if (changed & msrDsr) u.modemDeltas |= 0x02;
        if ((changed & msrRi) && !(pins & msrRi)) u.modemDeltas |= 0x04;
        if (changed & msrDcd) u.modemDeltas |= 0x08;
    }
    u.modemPins = pins;
    u.pinsSeen = true;
}

int rxRoom(const Uart& u) {
    int capacity = u.fifoEnabled ? uartFifoSize : 1;
    return capacity - u.rxCount;
}

void clearReceived(Uart& u) {
    u.rxHead = 0;
    u.rxCount = 0;
}

void clearTransmit(Uart& u) {
    u.txHead = 0;
    u.txCount = 0;
}

// A real device takes the speed and framing once the divisor latch is closed again.
void reportFormat(Uart& u) {
    if (u.lineControl & lcrDlab) return;
    uint8_t framing = u.lineControl & 0x7F;
    if (u.formatReported && u.reportedDivisor == u.divisor && u.reportedLineControl == framing) return;
    u.formatReported = true;
    u.reportedDivisor = u.divisor;
    u.reportedLineControl = framing;
    u.line->format(u.lineContext, u.divisor, framing);
}

// DTR and RTS as the MCR drives them now, when a write since the last report changed them.
void reportModemControl(Uart& u) {
    uint8_t control = u.modemControl & (mcrDtr | mcrRts);
    if (control == u.reportedControl) return;
    u.reportedControl = control;
    u.line->modemControl(u.lineContext, (control & mcrDtr) != 0, (control & mcrRts) != 0);
}

void writeFifoControl(Uart& u, uint8_t value) {
    u.fifoControl = value;
    bool enable = (value & 0x01) != 0;
    // Switching between FIFO and single-byte mode empties both FIFOs, as on the 16550.
    if (enable != u.fifoEnabled) {
        clearReceived(u);
        clearTransmit(u);
    }
    u.fifoEnabled = enable;
    if (!enable) return;
    if (value & 0x02) clearReceived(u);
    if (value & 0x04) clearTransmit(u);
    static constexpr int triggers[4] = {1, 4, 8, 14};
    u.fifoTrigger = triggers[value >> 6];
}

void writeModemControl(Uart& u, uint8_t value) {
    uint8_t before = u.modemControl;
    u.modemControl = value & 0x1F;
    if (before == u.modemControl) return;
    u.attention = true;  // OUT2 gates the interrupt, RTS lets the caller's modem send
    // DTR and RTS reach the line at the pump, as the writes left them.
    if ((before ^ u.modemControl) & (mcrDtr | mcrRts)) u.pumpWork |= uartWorkControl;
}

// A byte into the THR: the FIFO keeps 16, and a byte written to a full one is lost; without
// the FIFO a byte written over one still held replaces it, as in the chip's holding register.
void queueTransmit(Uart& u, uint8_t value) {
    if (!u.fifoEnabled && u.txCount > 0) {
        u.tx[u.txHead] = value;
        return;
    }
    if (u.txCount == uartFifoSize) return;
    u.tx[(u.txHead + u.txCount) % uartFifoSize] = value;
    ++u.txCount;
}

}  // namespace

void uartReset(Uart& uart) { uart = Uart{}; }

void uartAttach(Uart& uart, const LineOps* ops, void* context) {
    uart.line = ops;
    uart.lineContext = ops ? context : nullptr;
    uart.pinsSeen = false;
    uart.formatReported = false;
    uart.attention = true;
    uart.pumpWork = static_cast<uint8_t>((uart.pumpWork & ~uartWorkLineHasMore) | uartWorkLineNews);
}

uint8_t uartReadRegister(Uart& u, int offset) {
    bool dlab = (u.lineControl & lcrDlab) != 0;
    switch (offset & 7) {
    case uartData:
        if (dlab) return static_cast<uint8_t>(u.divisor);
        if (u.rxCount > 0) {
            u.lastReceived = u.rx[u.rxHead];
            u.rxHead = (u.rxHead + 1) % uartFifoSize;
            --u.rxCount;
            u.attention = true;  // room for the line's next byte; the request may drop
        }
        return u.lastReceived;
    case uartInterruptEnable:
        if (dlab) return static_cast<uint8_t>(u.divisor >> 8);
        return u.interruptEnable;
    case uartInterruptId: {
        uint8_t source = uartInterruptSource(u);
        if (source == iirThrEmpty) {
            u.transmitInterrupt = false;  // reading it acknowledges it
            u.attention = true;
        }
        return static_cast<uint8_t>(source | (u.fifoEnabled ? iirFifosOn : 0));
    }
    case uartLineControl:
        return u.lineControl;
    case uartModemControl:
        return u.modemControl;
    case uartLineStatus:
        return uartReadLineStatus(u);
    case uartModemStatus: {
        uint8_t status = static_cast<uint8_t>(u.modemPins | u.modemDeltas);
        u.modemDeltas = 0;
        if (u.interruptEnable & ierModemStatus) u.attention = true;  // its interrupt is acknowledged
        return status;
    }
    default:
        return u.scratch;
    }
}

void uartWrite(Uart& u, int offset, uint8_t value) {
    bool dlab = (u.lineControl & lcrDlab) != 0;
    switch (offset & 7) {
    case uartData:
        if (dlab) {
            u.divisor = static_cast<uint16_t>((u.divisor & 0xFF00) | value);
            return;
        }
        u.transmitInterrupt = false;
        queueTransmit(u, value);
        u.attention = true;  // the pump passes it on
        return;
    case uartInterruptEnable:
        if (dlab) {
            u.divisor = static_cast<uint16_t>((u.divisor & 0x00FF) | (value << 8));
            return;
        }
        // Enabling the THR-empty interrupt while the transmitter is empty raises it at once.
        if ((value & ierThrEmpty) && !(u.interruptEnable & ierThrEmpty)) u.transmitInterrupt = true;
        u.interruptEnable = value & 0x0F;
        u.attention = true;
        return;
    case uartInterruptId:
        writeFifoControl(u, value);
        u.attention = true;
        return;
    case uartLineControl:
        u.lineControl = value;
        // The format goes to the line at the pump, once the divisor latch is closed.
        if (!(value & lcrDlab)) {
            u.pumpWork |= uartWorkFormat;
            u.attention = true;
        }
        return;
    case uartModemControl:
        writeModemControl(u, value);
        return;
    case uartLineStatus:
    case uartModemStatus:
        return;  // read-only here
    default:
        u.scratch = value;
        return;
    }
}

namespace {

// The bytes waiting to be sent leave, oldest first, as far as the line takes them (nothing
// attached: they are gone). True when some left; refused: the line did not take them all.
bool passTransmit(Uart& u, bool& refused) {
    bool passed = false;
    while (u.txCount > 0) {
        int run = u.txCount < uartFifoSize - u.txHead ? u.txCount : uartFifoSize - u.txHead;
        int taken = u.line ? u.line->send(u.lineContext, u.tx + u.txHead, run) : run;
        if (taken > 0) {
            u.txCount -= taken;
            u.txHead = u.txCount == 0 ? 0 : (u.txHead + taken) % uartFifoSize;
            passed = true;
        }
        if (taken < run) {
            refused = true;
            break;
        }
    }
    if (passed && u.txCount == 0) u.transmitInterrupt = true;
    return passed;
}

// What the line has for the receiver, as far as the FIFO has room. True when bytes came.
bool receive(Uart& u) {
    int room = rxRoom(u);
    bool pending = u.line->receivePending(u.lineContext);
    int n = 0;
    if (pending && room > 0) {
        uint8_t bytes[uartFifoSize];
        n = u.line->receive(u.lineContext, bytes, room);
        for (int i = 0; i < n && i < room; ++i) {
            u.rx[(u.rxHead + u.rxCount) % uartFifoSize] = bytes[i];
            ++u.rxCount;
        }
        pending = u.line->receivePending(u.lineContext);
    }
    if (pending)
        u.pumpWork |= uartWorkLineHasMore;
    else
        u.pumpWork &= static_cast<uint8_t>(~uartWorkLineHasMore);
    return n > 0;
}

}  // namespace

bool uartPump(Uart& u) {
    uint8_t work = u.pumpWork;
    u.pumpWork &= uartWorkLineHasMore;
    if (u.line && (work & uartWorkFormat)) reportFormat(u);
    if (u.line && (work & uartWorkControl)) reportModemControl(u);
    bool refused = false;
    bool moved = u.txCount > 0 && passTransmit(u, refused);
    // News: the pump's own (RTS raised: what the line holds may come now), the line's, with
    // any it had while it took the bytes (its caller answered them), and a line that did not
    // take everything, which may have lost its CTS.
    bool news = (work & (uartWorkLineNews | uartWorkControl)) || (u.pumpWork & uartWorkLineNews) || refused;
    u.pumpWork &= uartWorkLineHasMore;
    if (news) samplePins(u);
    if (u.line && (news || (u.pumpWork & uartWorkLineHasMore))) moved = receive(u) || moved;
    return moved;
}

int uartLoadTransmitFifo(Uart& u, const uint8_t* bytes, int count) {
    if (!u.fifoEnabled || (u.lineControl & lcrDlab)) return 0;
    int room = uartFifoSize - u.txCount;
    int n = count < room ? count : room;
    if (u.txCount == 0) {
        u.txHead = 0;
        std::memcpy(u.tx, bytes, static_cast<size_t>(n > 0 ? n : 0));  // a load, a text's last one most often
    } else {
        for (int i = 0; i < n; ++i) u.tx[(u.txHead + u.txCount + i) % uartFifoSize] = bytes[i];
    }
    u.txCount += n;
    if (n > 0) {
        u.transmitInterrupt = false;
        u.attention = true;  // the pump passes them on
    }
    return n;
}
