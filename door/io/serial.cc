// The serial port driver. Reception is interrupt-driven into a 1,024-byte ring; sending is
// polled byte by byte, with CTS and XON/XOFF flow control and about a second per byte. On a
// 16550A with its FIFOs on, a run of bytes goes 16 at a time: once CTS, the caller's XOFF and
// the transmitter allow a byte, the transmit FIFO takes sixteen as fast as one.
// Each ring index has one writer (the handler the write index, the program the read index),
// so the two sides share the ring without a lock. When the ring is nearly full the handler
// drops RTS, as a 16550 driver with hardware flow control does, and the caller's modem holds
// his bytes until reading has made room again.
#include "door/io/serial.h"

#include <cstring>

#include "door/io/wait.h"
#include "platform/pc/clock.h"
#include "platform/pc/hardware.h"

namespace {

constexpr uint16_t ringSize = 1024;

// The driver's state; serialReset gives each its load-time value.
bool serialPortOpen = false;
uint16_t uartBase = 0;
uint16_t uartIrqVector = 0;
InterruptHandler savedUartVector = nullptr;
uint8_t rxBuffer[ringSize];
uint16_t rxTicks[ringSize];  // the BIOS tick at which the handler took each byte
uint16_t lastReadTick = 0;
volatile uint16_t rxReadIndex = 0;
volatile uint16_t rxWriteIndex = 0;
bool ctsFlowControl = true;
bool xonXoffFlowControl = true;
volatile bool xoffReceived = true;
volatile bool rtsDropped = false;   // RTS dropped for a nearly full ring (the handler sets it)
volatile uint16_t rxByteCount = 0;  // every byte the handler took, flow-control bytes too
bool sendingWaits = true;           // false once the door is ending: nothing waits for the line
bool transmitFifo = false;          // the UART's FIFOs are on: 16 bytes may follow each THR empty

// UART registers, as offsets from the base.
constexpr uint16_t regData = 0;             // RBR / THR; DLL under DLAB
constexpr uint16_t regInterruptEnable = 1;  // IER; DLM under DLAB
constexpr uint16_t regInterruptId = 2;      // IIR / FCR
constexpr uint16_t regLineControl = 3;
constexpr uint16_t regModemControl = 4;
constexpr uint16_t regLineStatus = 5;
constexpr uint16_t regModemStatus = 6;

constexpr uint8_t mcrDtrRtsOut2 = 0x0B;
constexpr uint8_t mcrDtrOut2 = 0x09;
constexpr uint8_t mcrRts = 0x02;
constexpr uint8_t mcrOut2Off = 0xF7;
constexpr uint8_t mcrRtsOff = 0xFD;
constexpr uint8_t lcrDlab = 0x80;
constexpr uint8_t lsrDataReady = 0x01;
constexpr uint8_t lsrThrEmpty = 0x20;
constexpr uint8_t msrCts = 0x10;
constexpr uint8_t msrDcd = 0x80;
constexpr uint8_t iirSourceMask = 0x07;
constexpr uint8_t iirReceivedData = 0x04;
constexpr uint8_t iirFifosOn = 0xC0;

constexpr int transmitFifoSize = 16;

constexpr uint16_t picCommand = 0x20;
constexpr uint16_t picMask = 0x21;
constexpr uint8_t endOfInterrupt = 0x20;

constexpr uint8_t xon = 0x11;
constexpr uint8_t xoff = 0x13;

// Just under a second at 18.2 ticks a second.
constexpr int sendAllowanceTicks = 18;

// Unread bytes in the ring at which the caller is stopped (RTS dropped), and let go again.
constexpr uint16_t rtsStopAt = 768;
constexpr uint16_t rtsGoAt = 256;

struct PortEntry {
    uint16_t base;
    uint16_t vector;
};
constexpr PortEntry portTable[4] = {{0x3F8, 0x0C}, {0x2F8, 0x0B}, {0x3E8, 0x0C}, {0x2E8, 0x0B}};

// Vector 0Bh is IRQ 3; every other vector here is IRQ 4.
uint8_t picMaskBit() { return uartIrqVector == 0x0B ? 0x08 : 0x10; }

// A byte's allowance in BIOS ticks, counted from the tick word at its first try: each tick
// that has passed uses up one. The word is read as memory, the way a driver reads it at
// 0040h:006Ch, so a line wait does not keep the PC awake for every tick: its wait steps
// look at the DOS time of day and wake it once a second (or at the line's news), and a byte
// whose allowance ran out meanwhile is given up at that look.
struct TickAllowance {
    uint16_t startTick;
    uint16_t lastTick;
    int ticks;
};

TickAllowance allowanceFromNow(int ticks) {
    uint16_t now = biosTickWord();
    return TickAllowance{now, now, ticks};
}

// True when the allowance has run out.
bool tickUsedUp(TickAllowance& allowance) {
    uint16_t now = biosTickWord();
    if (now == allowance.lastTick) return false;
    allowance.lastTick = now;
    return static_cast<uint16_t>(now - allowance.startTick) >= allowance.ticks;
}

uint16_t unreadBytes() { return static_cast<uint16_t>((rxWriteIndex - rxReadIndex + ringSize) % ringSize); }

// DTR and OUT2, and RTS unless it was dropped for a nearly full ring. The handler changes RTS
// too, so the read and the write of the MCR happen with interrupts off.
// In a line wait the bytes leave the lines as they are when they are up already: a write to the
// MCR is news to the PC, which would keep it from idling between those bytes. Once the door
// is ending they are written each time, as each byte is tried once and the next follows.
void raiseModemLines() {
    cpuDisableInterrupts();
    uint8_t mcr = portIn(uartBase + regModemControl);
    uint8_t raised = mcr | (rtsDropped ? mcrDtrOut2 : mcrDtrRtsOut2);
    if (raised != mcr || !sendingWaits) portOut(uartBase + regModemControl, raised);
    cpuEnableInterrupts();
}

// Once the door is ending: the byte leaves if the line takes it now, else it is dropped.
void sendIfReady(uint8_t ch) {
    if (ctsFlowControl && !(portIn(uartBase + regModemStatus) & msrCts)) return;
    if (xonXoffFlowControl && xoffReceived) return;
    if (!(portIn(uartBase + regLineStatus) & lsrThrEmpty)) return;
    cpuDisableInterrupts();
    portOut(uartBase + regData, ch);
    cpuEnableInterrupts();
}

}  // namespace

void serialReset() {
    serialPortOpen = false;
    uartBase = 0;
    uartIrqVector = 0;
    savedUartVector = nullptr;
    std::memset(rxBuffer, 0, sizeof rxBuffer);
    std::memset(rxTicks, 0, sizeof rxTicks);
    lastReadTick = 0;
    rxReadIndex = 0;
    rxWriteIndex = 0;
    ctsFlowControl = true;
    xonXoffFlowControl = true;
    xoffReceived = true;
    rtsDropped = false;
    rxByteCount = 0;
    sendingWaits = true;
    transmitFifo = false;
}

uint16_t serialReceivedCount() { return rxByteCount; }

uint16_t serialLastReadTick() { return lastReadTick; }

bool serialRtsDropped() { return rtsDropped; }

void serialStopWaiting() { sendingWaits = false; }

bool serialXoffReceived() { return xoffReceived; }

void serialSetFifo(int16_t triggerLevel) {
    if (uartBase == 0) return;
    uint8_t fcr = 0x00;
    switch (triggerLevel) {
    case 1:
        fcr = 0x01;
        break;
    case 4:
        fcr = 0x41;
        break;
    case 8:
        fcr = 0x81;
        break;
    case 14:
        fcr = 0xC1;
        break;
    default:
        break;
    }
    portOut(uartBase + regInterruptId, fcr);
    // A 16550A shows its FIFOs on in IIR bits 6 and 7; an 8250 or a 16450 has none to show.
    transmitFifo = fcr != 0 && (portIn(uartBase + regInterruptId) & iirFifosOn) == iirFifosOn;
}

void serialOpen(int16_t port) {
    if (serialPortOpen || port < 1 || port > 4) return;
    uartBase = portTable[port - 1].base;
    uartIrqVector = portTable[port - 1].vector;
    cpuDisableInterrupts();
    savedUartVector = dosGetIntVec(static_cast<uint8_t>(uartIrqVector));
    dosSetIntVec(static_cast<uint8_t>(uartIrqVector), serialInterrupt);
    rxReadIndex = 0;
    rxWriteIndex = 0;
    rtsDropped = false;
    portOut(uartBase + regModemControl, portIn(uartBase + regModemControl) | mcrDtrRtsOut2);
    portOut(uartBase + regInterruptEnable, 0x01);
    portOut(picMask, portIn(picMask) & static_cast<uint8_t>(~picMaskBit()));
    cpuEnableInterrupts();
    serialSetFifo(14);
    ctsFlowControl = true;
    xoffReceived = false;
    serialPortOpen = true;
}

void serialClose() {
    if (!serialPortOpen) return;
    serialPortOpen = false;
    serialSetFifo(0);
    cpuDisableInterrupts();
    portOut(picMask, portIn(picMask) | picMaskBit());
    portOut(uartBase + regInterruptEnable, 0x00);
    portOut(uartBase + regModemControl, portIn(uartBase + regModemControl) & mcrOut2Off);
    dosSetIntVec(static_cast<uint8_t>(uartIrqVector), savedUartVector);
    cpuEnableInterrupts();
    // DTR stays up: the caller goes back to the BBS, not off the line.
    portOut(uartBase + regModemControl, portIn(uartBase + regModemControl) & mcrRtsOff);
}

void serialSetBaud(int32_t rate) {
    if (rate == 0 || uartBase == 0) return;
    uint16_t divisor = static_cast<uint16_t>(115200 / rate);
    cpuDisableInterrupts();
    uint8_t lcr = portIn(uartBase + regLineControl);
    portOut(uartBase + regLineControl, lcr | lcrDlab);
    portOut(uartBase + regData, static_cast<uint8_t>(divisor & 0xFF));
    portOut(uartBase + regInterruptEnable, static_cast<uint8_t>(divisor >> 8));
    portOut(uartBase + regLineControl, lcr);
    cpuEnableInterrupts();
}

void serialSetLine(int16_t dataBits, int16_t parity, int16_t stopBits) {
    if (parity < 0 || parity > 2 || dataBits < 5 || dataBits > 8 || stopBits < 1 || stopBits > 2) return;
    if (uartBase == 0) return;
    uint8_t lcr = static_cast<uint8_t>(dataBits - 5);
    if (stopBits == 2) lcr |= 0x04;
    if (parity == 1) lcr |= 0x18;
    if (parity == 2) lcr |= 0x08;
    cpuDisableInterrupts();
    portOut(uartBase + regLineControl, lcr);
    cpuEnableInterrupts();
}

void serialConfigure(int32_t rate, int16_t dataBits, int16_t parity, int16_t stopBits) {
    if (!serialPortOpen) return;
    serialSetBaud(rate);
    serialSetLine(dataBits, parity, stopBits);
}

bool serialCharReady() { return rxReadIndex != rxWriteIndex; }

uint8_t serialReadChar() {
    uint16_t index = rxReadIndex;
    if (index == rxWriteIndex) return 0xFF;
    uint8_t byte = rxBuffer[index];
    lastReadTick = rxTicks[index];
    rxReadIndex = static_cast<uint16_t>((index + 1) % ringSize);
    if (rtsDropped && unreadBytes() <= rtsGoAt) {
        // Room again: the caller's modem may send what it holds.
        cpuDisableInterrupts();
        rtsDropped = false;
        portOut(uartBase + regModemControl, portIn(uartBase + regModemControl) | mcrRts);
        cpuEnableInterrupts();
    }
    return byte;
}

bool serialCarrier() {
    // Without a claimed port there is no modem to ask: no carrier.
    if (!serialPortOpen) return false;
    return (portIn(uartBase + regModemStatus) & msrDcd) != 0;
}

void serialSendChar(uint8_t ch) {
    if (!serialPortOpen) return;
    raiseModemLines();
    if (!sendingWaits) {
        sendIfReady(ch);
        return;
    }
    TickAllowance allowance = allowanceFromNow(sendAllowanceTicks);
    // Every wait below is a step of a line wait: the sysop, the signals and the caller's limits
    // stay in force while the line keeps the byte back.
    if (ctsFlowControl) {
        while (!(portIn(uartBase + regModemStatus) & msrCts)) {
            if (tickUsedUp(allowance)) return;  // the byte is dropped; the line wait goes on
            doorLineWaitStep();
            if (!sendingWaits) return;  // the wait step ended the wait: the door is ending
        }
    }
    bool honourXoff = true;
    for (;;) {
        if (honourXoff && xonXoffFlowControl) {
            // The caller's XON, any other byte or a hang-up ends it.
            while (sendingWaits && xoffReceived && (portIn(uartBase + regModemStatus) & msrDcd)) doorLineWaitStep();
            if (!sendingWaits) {
                sendIfReady(ch);
                return;
            }
        }
        if (portIn(uartBase + regLineStatus) & lsrThrEmpty) {
            cpuDisableInterrupts();
            portOut(uartBase + regData, ch);
            cpuEnableInterrupts();
            doorLineTookOutput();
            return;
        }
        uint16_t before = allowance.lastTick;
        if (tickUsedUp(allowance)) return;
        // After a tick change the transmitter is tried again at once; otherwise the XOFF
        // state is looked at first.
        honourXoff = allowance.lastTick == before;
        if (honourXoff) doorLineWaitStep();
        if (!sendingWaits) {
            sendIfReady(ch);
            return;
        }
    }
}

namespace {

// Nothing known to keep the next byte back: the FIFO may take it once the LSR shows the
// transmitter empty.
bool fifoMayLoad() { return transmitFifo && sendingWaits && !rtsDropped && !(xonXoffFlowControl && xoffReceived); }

// Once for a run of FIFO loads: DTR, RTS and OUT2 up, and CTS there. Nothing but the
// handler's RTS drop lowers the lines again, and a line that stops taking bytes shows it in
// the LSR at the next load.
bool linesUpForRun() {
    cpuDisableInterrupts();
    uint8_t mcr = portIn(uartBase + regModemControl);
    uint8_t raised = mcr | (rtsDropped ? mcrDtrOut2 : mcrDtrRtsOut2);
    if (raised != mcr) portOut(uartBase + regModemControl, raised);
    cpuEnableInterrupts();
    return !ctsFlowControl || (portIn(uartBase + regModemStatus) & msrCts);
}

}  // namespace

void serialSendBlock(const uint8_t* bytes, int count) {
    if (!serialPortOpen) return;
    const uint16_t lineStatus = uartBase + regLineStatus;
    const uint16_t data = uartBase + regData;
    bool loaded = false;
    int i = 0;
    while (i < count) {
        if (fifoMayLoad() && linesUpForRun()) {
            // FIFO loads while the LSR shows the transmitter empty. The reads are where a byte
            // from the caller comes in: his XOFF counts from each of them.
            for (;;) {
                if (!(portIn(lineStatus) & lsrThrEmpty) || rtsDropped || (xonXoffFlowControl && xoffReceived)) break;
                int n = count - i < transmitFifoSize ? count - i : transmitFifoSize;
                cpuDisableInterrupts();
                portOutBlock(data, bytes + i, n);
                cpuEnableInterrupts();
                loaded = true;
                i += n;
                if (i == count || !fifoMayLoad()) break;
            }
            if (i == count) break;
        }
        // Whatever could keep a byte back goes byte by byte, as serialSendChar sends it.
        serialSendChar(bytes[i++]);
    }
    if (loaded) doorLineTookOutput();  // bytes left: a line wait before them is over
}

void serialInterrupt() {
    uint16_t base = uartBase;
    if ((portIn(base + regInterruptId) & iirSourceMask) == iirReceivedData) {
        // When the bytes came, for whoever reads them later: the BIOS tick word, as a
        // handler reads it from the BIOS data area.
        uint16_t tick = biosTickWord();
        do {
            uint8_t byte = portIn(base + regData);
            rxByteCount = static_cast<uint16_t>(rxByteCount + 1);
            if (xonXoffFlowControl && byte == xoff) {
                xoffReceived = true;
                break;  // what is left in the UART comes at its next interrupt
            }
            if (xonXoffFlowControl && byte == xon) {
                xoffReceived = false;
                break;
            }
            xoffReceived = false;  // any other byte lets sending go on
            uint16_t next = static_cast<uint16_t>((rxWriteIndex + 1) % ringSize);
            // A full ring keeps its 1,023 unread bytes; the new one is dropped.
            if (next != rxReadIndex) {
                rxBuffer[rxWriteIndex] = byte;
                rxTicks[rxWriteIndex] = tick;
                rxWriteIndex = next;
            }
            if (!rtsDropped && unreadBytes() >= rtsStopAt) {
                // Nearly full: the caller's modem holds the rest until the door has read.
                rtsDropped = true;
                portOut(base + regModemControl, portIn(base + regModemControl) & static_cast<uint8_t>(~mcrRts));
            }
        } while (portIn(base + regLineStatus) & lsrDataReady);
    }
    portOut(picCommand, endOfInterrupt);
}
