#pragma once
// One emulated 8250/16550 UART and the line behind it. The hardware (hardware.cc) routes
// port I/O to it and gathers its interrupt request; the UART itself keeps registers, the
// receive and transmit FIFOs and the line's state as its modem pins show it.
//
// A register access reads and writes that state only. The UART meets its line in its pump
// (uartPump, from hardwareService at a call point): the transmitter passes what it holds, the
// receiver takes what the line has, the pins are sampled and DTR, RTS and the format reported.

#include <cstddef>
#include <cstdint>

#include "platform/pc/line.h"

/// Register offsets from a UART's I/O base.
enum UartRegister : int {
    uartData = 0,             // RBR / THR; DLL while DLAB is set
    uartInterruptEnable = 1,  // IER; DLM while DLAB is set
    uartInterruptId = 2,      // IIR (read) / FCR (write)
    uartLineControl = 3,
    uartModemControl = 4,
    uartLineStatus = 5,
    uartModemStatus = 6,
    uartScratch = 7,
};

constexpr int uartFifoSize = 16;

/// The registers and FIFO of one UART, and the line attached to it (none: no call on it).
struct Uart {
    const LineOps* line = nullptr;
    void* lineContext = nullptr;

    uint8_t rx[uartFifoSize] = {};
    int rxHead = 0;            // oldest byte
    int rxCount = 0;           // bytes held: at most 16, or 1 with the FIFO off
    uint8_t lastReceived = 0;  // what RBR reads when nothing is held

    uint8_t interruptEnable = 0;
    uint8_t fifoControl = 0;  // the last value written to the FCR
    bool fifoEnabled = false;
    int fifoTrigger = 1;
    uint8_t lineControl = 0;
    uint8_t modemControl = 0;
    uint8_t scratch = 0;
    uint16_t divisor = 0;

    // Bytes written to the THR that the line has not taken yet: the transmit FIFO (16 bytes
    // with the FIFO on), or the holding register alone (1 byte). The first is at tx[0] when
    // the FIFO was empty, so a load goes in and out whole.
    uint8_t tx[uartFifoSize] = {};
    int txHead = 0;
    int txCount = 0;
    bool transmitInterrupt = false;  // the THR-empty interrupt is armed

    uint8_t modemPins = 0x30;  // CTS, DSR, RI, DCD as last sampled (MSR bits 4-7): no call yet
    uint8_t modemDeltas = 0;   // MSR bits 0-3 since the MSR was last read
    bool pinsSeen = false;

    uint8_t reportedControl = 0;  // DTR and RTS (MCR bits 0-1) last passed to the line
    bool formatReported = false;  // divisor and framing last passed to the line
    uint16_t reportedDivisor = 0;
    uint8_t reportedLineControl = 0;

    // A register access with side effects left something for the UART's pump or its interrupt
    // request to look at (the hardware notes it after the access, as it notes the line's news).
    // The hardware services a UART only then, so one with nothing wired and nothing enabled
    // costs nothing.
    bool attention = false;
    // What the pump has to do besides passing on the bytes waiting to be sent (uartWork bits).
    uint8_t pumpWork = 0;
};

/// The bits of Uart::pumpWork.
enum : uint8_t {
    // The line told of news (lineChanged, lineAttach), or did not take all it was given: the
    // pump samples the pins and asks what there is to receive. Without news it asks the line
    // only to take what waits to be sent.
    uartWorkLineNews = 0x01,
    // The line had more for the receiver at the pump's last look (the FIFO was full, or its
    // bytes are still to come): the pump asks again, and the character time-out waits.
    uartWorkLineHasMore = 0x02,
    uartWorkControl = 0x04,  // DTR or RTS written since the last pump: reported to the line
    uartWorkFormat = 0x08,   // the LCR written with the divisor latch closed: the format reported
};

/// Power-on state, with nothing attached.
void uartReset(Uart& uart);
/// Attaches a line (nullptr: none); the registers keep their values.
void uartAttach(Uart& uart, const LineOps* ops, void* context);
/// A read of register offset (0-7), with the side effects of the real chip (RBR takes a
/// byte, IIR acknowledges a THR-empty interrupt, MSR clears the delta bits).
uint8_t uartReadRegister(Uart& uart, int offset);
void uartWrite(Uart& uart, int offset, uint8_t value);

constexpr uint8_t uartLcrDlab = 0x80;
constexpr uint8_t uartMcrOut2 = 0x08;
constexpr uint8_t uartLsrDataReady = 0x01;
constexpr uint8_t uartLsrThrEmpty = 0x20;
constexpr uint8_t uartLsrTransmitterEmpty = 0x40;
constexpr uint8_t uartIerReceived = 0x01;
constexpr uint8_t uartIerThrEmpty = 0x02;
constexpr uint8_t uartIerModemStatus = 0x08;
constexpr uint8_t uartIirNone = 0x01;
constexpr uint8_t uartIirModemStatus = 0x00;
constexpr uint8_t uartIirThrEmpty = 0x02;
constexpr uint8_t uartIirReceived = 0x04;
constexpr uint8_t uartIirTimeout = 0x0C;

/// The LSR: data ready while the receiver holds a byte, the holding register and the
/// transmitter empty once the line has taken every byte written. Reading it changes nothing.
inline uint8_t uartReadLineStatus(const Uart& u) {
    uint8_t status = u.rxCount > 0 ? uartLsrDataReady : 0;
    if (u.txCount == 0) status |= uartLsrThrEmpty | uartLsrTransmitterEmpty;
    return status;
}

/// The IIR's interrupt identification, bits 0-3: 01h none, 06h line status, 04h received
/// data, 0Ch character time-out, 02h THR empty, 00h modem status.
inline uint8_t uartInterruptSource(const Uart& u) {
    if ((u.interruptEnable & uartIerReceived) && u.rxCount > 0) {
        if (!u.fifoEnabled || u.rxCount >= u.fifoTrigger) return uartIirReceived;
        if (!(u.pumpWork & uartWorkLineHasMore)) return uartIirTimeout;
    }
    if ((u.interruptEnable & uartIerThrEmpty) && u.transmitInterrupt && u.txCount == 0) return uartIirThrEmpty;
    if ((u.interruptEnable & uartIerModemStatus) && u.modemDeltas) return uartIirModemStatus;
    return uartIirNone;
}

/// The UART's interrupt output as it reaches the bus: a source pending and OUT2 on.
inline bool uartInterruptRequest(const Uart& u) {
    if (!(u.modemControl & uartMcrOut2) || u.interruptEnable == 0) return false;
    return uartInterruptSource(u) != uartIirNone;
}

/// Writes of bytes to the THR one after the other, as REP OUTSB makes them, as far as the
/// transmit FIFO has room for them (the FIFO on, the divisor latch closed): returns how many
/// went in. The rest are for single writes, each after a call point.
int uartLoadTransmitFifo(Uart& uart, const uint8_t* bytes, int count);

/// The load a driver makes after each THR empty, up to sixteen bytes into the empty FIFO,
/// which uartLoadAtOnce takes in one step (otherwise uartLoadTransmitFifo).
inline bool uartLoadsAtOnce(const Uart& u, int count) {
    return count > 0 && count <= uartFifoSize && u.txCount == 0 && u.fifoEnabled && !(u.lineControl & uartLcrDlab);
}
/// uartLoadTransmitFifo for uartLoadsAtOnce, but the pump's attention is the caller's to note.
inline void uartLoadAtOnce(Uart& u, const uint8_t* bytes, int count) {
    if (count == uartFifoSize)
        __builtin_memcpy(u.tx, bytes, uartFifoSize);
    else
        __builtin_memcpy(u.tx, bytes, static_cast<size_t>(count));  // a text's last load
    u.txHead = 0;
    u.txCount = count;
    u.transmitInterrupt = false;
}

/// The UART meets its line (from hardwareService, at a call point): DTR, RTS and the format
/// written since are reported, the bytes waiting to be sent passed on as far as the line takes
/// them, and, at the line's news (or when it did not take everything), the pins are sampled
/// and what the line has moved into the receive FIFO as far as it has room (the rest waits in
/// the line). True when something moved.
bool uartPump(Uart& uart);

// The pump's common case, every sixteen bytes a driver sends: a load in the transmitter and
// nothing else to do, which the line takes whole as a rule. Inline for the hardware's service.

/// Only a load waits for the pump: bytes from the transmitter's start, a line, no news, nothing
/// to report, and no THR-empty interrupt that passing them would raise.
inline bool uartOnlyLoadWaits(const Uart& u) {
    return u.pumpWork == 0 && u.txHead == 0 && u.txCount > 0 && u.line && !(u.interruptEnable & uartIerThrEmpty);
}
/// The pump for uartOnlyLoadWaits: the load goes to the line. True when that was all there was
/// to do: the line took it whole and told no news meanwhile; otherwise uartPump does the rest.
inline bool uartPassLoad(Uart& u) {
    int count = u.txCount;
    int taken = u.line->send(u.lineContext, u.tx, count);
    if (taken == count) {
        u.txCount = 0;
        u.transmitInterrupt = true;
        return u.pumpWork == 0;
    }
    if (taken > 0) {
        u.txCount = count - taken;
        u.txHead = taken;
    }
    u.pumpWork |= uartWorkLineNews;  // a line that took only part may have lost its CTS
    return false;
}
