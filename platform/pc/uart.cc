// The 8250/16550 register model. Bytes travel at the speed of the host, so the transmitter
// is empty whenever the line can take a byte, and the FIFO's character time-out fires as
// soon as the line has nothing more waiting.
#include "platform/pc/uart.h"

#include "platform/pc/line.h"

namespace {

constexpr uint8_t lcrDlab = uartLcrDlab;
constexpr uint8_t mcrDtr = 0x01;
constexpr uint8_t mcrRts = 0x02;
constexpr uint8_t mcrOut2 = 0x08;
constexpr uint8_t lsrDataReady = uartLsrDataReady;
constexpr uint8_t lsrThrEmpty = uartLsrThrEmpty;
constexpr uint8_t lsrTransmitterEmpty = uartLsrTransmitterEmpty;
constexpr uint8_t msrCts = 0x10;
constexpr uint8_t msrDsr = 0x20;
constexpr uint8_t msrRi = 0x40;
constexpr uint8_t msrDcd = 0x80;
constexpr uint8_t ierReceived = 0x01;
constexpr uint8_t ierThrEmpty = uartIerThrEmpty;
constexpr uint8_t ierModemStatus = 0x08;
constexpr uint8_t iirNone = 0x01;
constexpr uint8_t iirModemStatus = 0x00;
constexpr uint8_t iirThrEmpty = 0x02;
constexpr uint8_t iirReceived = 0x04;
constexpr uint8_t iirTimeout = 0x0C;
constexpr uint8_t iirFifosOn = 0xC0;

bool uartLineCarrier(const Uart& u) { return u.line ? u.line->carrier(u.lineContext) : false; }
bool uartLineClearToSend(const Uart& u) { return u.line ? u.line->clearToSend(u.lineContext) : true; }
bool uartLinePending(const Uart& u) { return u.line ? u.line->receivePending(u.lineContext) : false; }

void uartLineSend(const Uart& u, uint8_t byte) {
    if (u.line) u.line->send(u.lineContext, byte);  // nothing attached: the byte is gone
}

// The modem's pins: DSR is on while a modem is there, which an unwired port also pretends;
// the ring indicator never rings.
uint8_t readPins(const Uart& u) {
    uint8_t pins = msrDsr;
    if (uartLineClearToSend(u)) pins |= msrCts;
    if (uartLineCarrier(u)) pins |= msrDcd;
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

void dropTransmit(Uart& u, int n) {
    u.txHead = (u.txHead + n) % uartFifoSize;
    u.txCount -= n;
}

// The bytes waiting to be sent leave as far as the line takes them: a line that takes runs
// gets them in one step, any other one byte at a time while its CTS allows.
bool passTransmit(Uart& u) {
    if (u.txCount == 0) return false;
    bool moved = false;
    if (u.line && u.line->sendRun) {
        while (u.txCount > 0) {
            int run = u.txCount < uartFifoSize - u.txHead ? u.txCount : uartFifoSize - u.txHead;
            int taken = u.line->sendRun(u.lineContext, u.tx + u.txHead, run);
            if (taken <= 0) break;
            dropTransmit(u, taken);
            moved = true;
            if (taken < run) break;
        }
    }
    while (u.txCount > 0 && uartLineClearToSend(u)) {
        uartLineSend(u, u.tx[u.txHead]);
        dropTransmit(u, 1);
        moved = true;
    }
    if (moved && u.txCount == 0) u.transmitInterrupt = true;
    return moved;
}

bool thrEmpty(Uart& u) {
    if (passTransmit(u)) u.attention = true;
    return u.txCount == 0 && uartLineClearToSend(u);
}

// A real device takes the speed and framing once the divisor latch is closed again.
void reportFormat(Uart& u) {
    if (u.lineControl & lcrDlab) return;
    uint8_t framing = u.lineControl & 0x7F;
    if (u.formatReported && u.reportedDivisor == u.divisor && u.reportedLineControl == framing) return;
    u.formatReported = true;
    u.reportedDivisor = u.divisor;
    u.reportedLineControl = framing;
    if (u.line) u.line->format(u.lineContext, u.divisor, framing);
}

// Whether a write block to the THR may go to the line in one step.
void noteRuns(Uart& u) { u.takesRuns = u.fifoEnabled && !(u.lineControl & lcrDlab) && u.line && u.line->sendRun; }

void writeFifoControl(Uart& u, uint8_t value) {
    u.fifoControl = value;
    bool enable = (value & 0x01) != 0;
    // Switching between FIFO and single-byte mode empties both FIFOs, as on the 16550.
    if (enable != u.fifoEnabled) {
        clearReceived(u);
        u.txCount = 0;
    }
    u.fifoEnabled = enable;
    noteRuns(u);
    if (!enable) return;
    if (value & 0x02) clearReceived(u);
    if (value & 0x04) u.txCount = 0;
    static constexpr int triggers[4] = {1, 4, 8, 14};
    u.fifoTrigger = triggers[value >> 6];
}

void writeModemControl(Uart& u, uint8_t value) {
    uint8_t before = u.modemControl;
    u.modemControl = value & 0x1F;
    if (before == u.modemControl) return;
    u.attention = true;  // OUT2 gates the interrupt, RTS lets the caller's modem send
    if (((before ^ u.modemControl) & (mcrDtr | mcrRts)) && u.line)
        u.line->modemControl(u.lineContext, (value & mcrDtr) != 0, (value & mcrRts) != 0);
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

// Bytes still waiting, or a THR-empty interrupt that may come or go, are the pump's business.
void noteTransmit(Uart& u) {
    if (u.txCount > 0 || (u.interruptEnable & ierThrEmpty)) u.attention = true;
}

void writeTransmit(Uart& u, uint8_t value) {
    u.transmitInterrupt = false;
    queueTransmit(u, value);
    passTransmit(u);
    noteTransmit(u);
}

}  // namespace

void uartReset(Uart& uart) { uart = Uart{}; }

void uartAttach(Uart& uart, const LineOps* ops, void* context) {
    uart.line = ops;
    noteRuns(uart);
    uart.lineContext = ops ? context : nullptr;
    uart.pinsSeen = false;
    uart.formatReported = false;
    uart.attention = true;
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
    case uartLineStatus: {
        uint8_t status = 0;
        if (u.rxCount > 0) status |= lsrDataReady;
        if (thrEmpty(u)) status |= lsrThrEmpty | lsrTransmitterEmpty;
        return status;
    }
    case uartModemStatus: {
        samplePins(u);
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
        writeTransmit(u, value);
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
        noteRuns(u);
        reportFormat(u);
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

void uartWriteBlockRegister(Uart& u, int offset, const uint8_t* bytes, int count) {
    if ((offset & 7) != uartData || (u.lineControl & lcrDlab) || !u.fifoEnabled) {
        for (int i = 0; i < count; ++i) uartWrite(u, offset, bytes[i]);
        return;
    }
    u.transmitInterrupt = false;
    int i = 0;
    // Nothing waits before them: a line that takes runs may take them all at once.
    if (u.txCount == 0 && u.line && u.line->sendRun) i = u.line->sendRun(u.lineContext, bytes, count);
    uartQueueBlock(u, bytes + i, count - i);
}

void uartQueueBlock(Uart& u, const uint8_t* bytes, int count) {
    u.transmitInterrupt = false;
    // As single writes would go: each into the FIFO, which passes on what it can.
    for (int i = 0; i < count; ++i) {
        queueTransmit(u, bytes[i]);
        passTransmit(u);
    }
    if (u.txCount == 0) u.transmitInterrupt = true;
    noteTransmit(u);
}

bool uartPump(Uart& u) {
    bool moved = passTransmit(u);
    if (!u.line) return moved;
    int room = rxRoom(u);
    if (room <= 0 || !u.line->receivePending(u.lineContext)) return moved;
    uint8_t bytes[uartFifoSize];
    int n = u.line->receive(u.lineContext, bytes, room);
    for (int i = 0; i < n && i < room; ++i) {
        u.rx[(u.rxHead + u.rxCount) % uartFifoSize] = bytes[i];
        ++u.rxCount;
    }
    return moved || n > 0;
}

uint8_t uartInterruptSource(Uart& u) {
    if ((u.interruptEnable & ierReceived) && u.rxCount > 0) {
        if (!u.fifoEnabled || u.rxCount >= u.fifoTrigger) return iirReceived;
        if (!uartLinePending(u)) return iirTimeout;
    }
    if ((u.interruptEnable & ierThrEmpty) && u.transmitInterrupt && thrEmpty(u)) return iirThrEmpty;
    if (u.interruptEnable & ierModemStatus) {
        samplePins(u);
        if (u.modemDeltas) return iirModemStatus;
    }
    return iirNone;
}

bool uartInterruptRequest(Uart& u) {
    if (!(u.modemControl & mcrOut2) || u.interruptEnable == 0) return false;
    return uartInterruptSource(u) != iirNone;
}
