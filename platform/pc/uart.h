#pragma once
// One emulated 8250/16550 UART and the line behind it. The hardware (hardware.cc) routes
// port I/O to it and gathers its interrupt request; the UART itself only keeps registers,
// the receive and transmit FIFOs and the line's state as its modem pins show it.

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

    // Bytes written to the THR that the line could not take yet: the transmit FIFO (16 bytes
    // with the FIFO on), or the holding register alone (1 byte).
    uint8_t tx[uartFifoSize] = {};
    int txHead = 0;
    int txCount = 0;
    bool transmitInterrupt = false;  // the THR-empty interrupt is armed

    uint8_t modemPins = 0;    // CTS, DSR, RI, DCD as last seen (MSR bits 4-7)
    uint8_t modemDeltas = 0;  // MSR bits 0-3 since the MSR was last read
    bool pinsSeen = false;

    bool formatReported = false;  // divisor and framing last passed to the line
    uint16_t reportedDivisor = 0;
    uint8_t reportedLineControl = 0;

    // Something changed that the UART's pump or its interrupt request must look at: a register
    // access with side effects, or news from the line (lineChanged). The hardware services a
    // UART only then, so one with nothing wired and nothing enabled costs nothing.
    bool attention = false;

    // FIFO on, divisor latch closed and a line that takes runs: a write block to the THR may
    // go to the line in one step (uartNoteRuns keeps it).
    bool takesRuns = false;
};

/// Power-on state, with nothing attached.
void uartReset(Uart& uart);
/// Attaches a line (nullptr: none); the registers keep their values.
void uartAttach(Uart& uart, const LineOps* ops, void* context);
/// A read of register offset (0-7), with the side effects of the real chip (RBR takes a
/// byte, IIR acknowledges a THR-empty interrupt, MSR clears the delta bits).
uint8_t uartReadRegister(Uart& uart, int offset);
void uartWrite(Uart& uart, int offset, uint8_t value);
/// count writes of bytes to register offset one after the other, as REP OUTSB makes them.
/// To the THR with the FIFO on, a line that takes a run of bytes in one step gets them so,
/// as if each had left before the next came.
void uartWriteBlockRegister(Uart& uart, int offset, const uint8_t* bytes, int count);
/// Moves what the line has sent into the receive FIFO, as far as it has room (the rest waits
/// in the line), and passes the bytes waiting to be sent on as far as the line takes them.
/// True when something moved.
bool uartPump(Uart& uart);
/// The IIR's interrupt identification, bits 0-3: 01h none, 06h line status, 04h received
/// data, 0Ch character time-out, 02h THR empty, 00h modem status.
uint8_t uartInterruptSource(Uart& uart);
/// The UART's interrupt output as it reaches the bus: a source pending and OUT2 on.
bool uartInterruptRequest(Uart& uart);

// A driver sending a run reads the LSR before each FIFO load and then loads the FIFO: the
// port decode (hardware.cc) takes those two accesses through the inline steps below, every
// other one through the functions above.

constexpr uint8_t uartLcrDlab = 0x80;
constexpr uint8_t uartLsrDataReady = 0x01;
constexpr uint8_t uartLsrThrEmpty = 0x20;
constexpr uint8_t uartLsrTransmitterEmpty = 0x40;
constexpr uint8_t uartIerThrEmpty = 0x02;

/// The bytes the line did not take from a FIFO load go into the FIFO one by one.
void uartQueueBlock(Uart& uart, const uint8_t* bytes, int count);

/// The LSR with nothing waiting to be sent: the transmitter is empty as long as the line has
/// room. It changes nothing in the UART.
inline uint8_t uartIdleLineStatus(const Uart& u) {
    uint8_t status = u.rxCount > 0 ? uartLsrDataReady : 0;
    if (!u.line || u.line->clearToSend(u.lineContext)) status |= uartLsrThrEmpty | uartLsrTransmitterEmpty;
    return status;
}

/// A write block to the THR that the line may take in one step now (line->sendRun): nothing
/// waits before it. What the line does not take goes to uartQueueBlock.
inline bool uartRunGoesToLine(const Uart& u, int offset) {
    return (offset & 7) == uartData && u.takesRuns && u.txCount == 0;
}

/// The line took the whole run: the transmitter is empty again. True when the THR-empty
/// interrupt may come (the UART wants attention).
inline bool uartRunTaken(Uart& u) {
    u.transmitInterrupt = true;
    if (!(u.interruptEnable & uartIerThrEmpty)) return false;
    u.attention = true;
    return true;
}
