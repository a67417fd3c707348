// The PC around the serial ports: the four UARTs on the I/O bus, the master 8259, the
// processor's interrupt flag and the interrupt vector table. Interrupts are taken only at
// the platform's call points (hardwareService), one at a time, as the CPU takes them between
// instructions; the 8259 is treated as level-sensitive, so a request still standing after the
// end of interrupt is taken again at the next call point.
//
// The model is serviced when something can have changed, not at every call point: a UART
// after a register access with side effects or news from its line, the 8259 after a UART was
// serviced or a gate of its own moved (mask, end of interrupt, a vector, interrupts enabled
// again with a request left waiting). Whatever a call point would have found, it finds all
// the same; a call point with nothing to look at costs a test of two flags.
#include "platform/pc/hardware.h"
#include "platform/pc/hardware_state.h"

#include "platform/pc/line.h"
#include "platform/pc/machine.h"
#include "platform/pc/uart.h"

namespace {

constexpr int portCount = 4;
constexpr int uartIrqs[] = {4, 3, 4, 3};  // COM1 to COM4
static_assert(sizeof uartIrqs / sizeof uartIrqs[0] == portCount, "an IRQ for each COM port");

constexpr uint16_t picCommandPort = 0x20;
constexpr uint16_t picMaskPort = 0x21;
constexpr uint8_t picVectorBase = 8;
// What the BIOS leaves in the mask: timer, keyboard, cascade and floppy unmasked; the serial
// ports, LPT2 and LPT1 masked until a program claims them.
constexpr uint8_t picMaskAtBoot = 0xB8;

alignas(512) Uart uarts[portCount];  // written at start: on one page of memory, not across two
InterruptHandler vectors[256];
uint8_t picMask = picMaskAtBoot;
uint8_t picInService = 0;
bool picReadsInService = false;  // OCW3: port 20h reads the ISR instead of the IRR
bool servicing = false;

bool interruptDue = false;  // the 8259 may have a request to take (the UARTs keep their own flags)

void noteInterruptDue() {
    interruptDue = true;
    hardwareServiceDue = true;
}

// A UART that has something for its pump makes the next call point service the hardware.
void noteUart(const Uart& uart) {
    if (uart.attention) hardwareServiceDue = true;
}

void noteAll() {
    hardwareServiceDue = interruptDue;
    for (const Uart& uart : uarts) noteUart(uart);
}

// The UART (its index) at each group of eight ports below 400h, or -1.
struct UartDecode {
    int8_t index[0x400 / 8];
    constexpr UartDecode() : index() {
        for (int8_t& i : index) i = -1;
        index[0x3F8 / 8] = 0;
        index[0x2F8 / 8] = 1;
        index[0x3E8 / 8] = 2;
        index[0x2E8 / 8] = 3;
    }
};
constexpr UartDecode uartDecode;

// The UART (its index) at port, or -1.
int uartAtPort(uint16_t port, int& offset) {
    offset = port & 7;
    return port < 0x400 ? uartDecode.index[port / 8] : -1;
}

// The IRQ lines as the UARTs drive them; COM1 and COM3 share IRQ 4, COM2 and COM4 IRQ 3.
uint8_t interruptRequests() {
    uint8_t requests = 0;
    for (int i = 0; i < portCount; ++i)
        if (uartInterruptRequest(uarts[i])) requests |= static_cast<uint8_t>(1 << uartIrqs[i]);
    return requests;
}

void picCommand(uint8_t value) {
    noteInterruptDue();
    if (value == 0x20) {  // non-specific EOI: the highest-priority IRQ in service ends
        for (int irq = 0; irq < 8; ++irq) {
            if (picInService & (1 << irq)) {
                picInService &= static_cast<uint8_t>(~(1 << irq));
                return;
            }
        }
        return;
    }
    if ((value & 0xF8) == 0x60) {  // specific EOI
        picInService &= static_cast<uint8_t>(~(1 << (value & 7)));
        return;
    }
    if ((value & 0xFE) == 0x0A) picReadsInService = (value & 1) != 0;  // OCW3 read select
}

// IRQ 0 has the highest priority. An IRQ is taken when it is requested and unmasked and no
// IRQ of equal or higher priority is in service; its handler runs with interrupts disabled
// and the flag comes back with the IRET.
bool takeInterrupt() {
    if (!cpuInterruptFlag) return false;
    uint8_t requests = interruptRequests() & static_cast<uint8_t>(~picMask);
    for (int irq = 0; irq < 8; ++irq) {
        uint8_t bit = static_cast<uint8_t>(1 << irq);
        if (picInService & bit) return false;
        if (!(requests & bit)) continue;
        InterruptHandler handler = vectors[picVectorBase + irq];
        if (!handler) return false;  // nothing to run: the request stays pending
        picInService |= bit;
        cpuInterruptFlag = false;
        struct Iret {
            ~Iret() { cpuInterruptFlag = true; }
        } iret;
        handler();
        return true;
    }
    return false;
}

}  // namespace

bool hardwareServiceDue = false;
bool cpuInterruptFlag = true;

namespace {

// Out of line: inlined, it costs the telnet listing 0.45 instructions a byte (bench/instructions.sh).
[[gnu::noinline]] uint8_t readRegister(Uart& uart, int offset) {
    uint8_t value = uartReadRegister(uart, offset);
    noteUart(uart);
    return value;
}

// A read of the 8259 or of a port with nothing behind it.
// Out of line: inlined, it costs the telnet listing 0.81 instructions a byte (bench/instructions.sh).
[[gnu::noinline]] uint8_t otherPortIn(uint16_t port) {
    if (port == picMaskPort) return picMask;
    if (port == picCommandPort) return picReadsInService ? picInService : interruptRequests();
    return 0xFF;  // nothing on the bus
}

}  // namespace

uint8_t portIn(uint16_t port) {
    platformPoll();
    int offset = 0;
    int index = uartAtPort(port, offset);
    if (index < 0) return otherPortIn(port);
    Uart& uart = uarts[index];
    // The driver's look before each FIFO load leaves the UART as it is.
    if (offset == uartLineStatus && uart.txCount == 0) return uartIdleLineStatus(uart);
    if (offset == uartModemControl) return uart.modemControl;  // the driver's look once a run: no side effects
    return readRegister(uart, offset);
}

void portOut(uint16_t port, uint8_t value) {
    platformActivity();
    int offset = 0;
    int index = uartAtPort(port, offset);
    if (index >= 0) {
        uartWrite(uarts[index], offset, value);
        noteUart(uarts[index]);
    } else if (port == picMaskPort) {
        picMask = value;
        noteInterruptDue();
    } else if (port == picCommandPort) {
        picCommand(value);
    }
}

namespace {

// Out of line: inlined, it costs the telnet listing 0.43 instructions a byte (bench/instructions.sh).
[[gnu::noinline]] void writeBlockNoted(Uart& uart, int offset, const uint8_t* bytes, int count) {
    uartWriteBlockRegister(uart, offset, bytes, count);
    noteUart(uart);
}

void queueNoted(Uart& uart, const uint8_t* bytes, int count) {
    uartQueueBlock(uart, bytes, count);
    noteUart(uart);
}

// REP OUTSB to anything but a UART: one write after the other.
// Out of line: inlined, it costs the telnet listing 0.65 instructions a byte (bench/instructions.sh).
[[gnu::noinline]] void portOutEach(uint16_t port, const uint8_t* bytes, int count) {
    for (int i = 0; i < count; ++i) portOut(port, bytes[i]);
}

}  // namespace

void portOutBlock(uint16_t port, const uint8_t* bytes, int count) {
    int offset = 0;
    int index = uartAtPort(port, offset);
    if (index < 0 || count <= 0) {
        portOutEach(port, bytes, count);
        return;
    }
    platformActivity();
    Uart& uart = uarts[index];
    if (!uartRunGoesToLine(uart, offset)) {
        writeBlockNoted(uart, offset, bytes, count);
        return;
    }
    // A FIFO load, the driver's every sixteen bytes: straight to the line.
    int taken = uart.line->sendRun(uart.lineContext, bytes, count);
    if (taken < count) {
        queueNoted(uart, bytes + taken, count - taken);
        return;
    }
    if (uartRunTaken(uart)) hardwareServiceDue = true;
}

InterruptHandler dosGetIntVec(uint8_t vector) { return vectors[vector]; }
void dosSetIntVec(uint8_t vector, InterruptHandler handler) {
    vectors[vector] = handler;
    noteInterruptDue();
}

void lineAttach(int port, const LineOps* ops, void* context) {
    if (port < 1 || port > portCount) return;
    uartAttach(uarts[port - 1], ops, context);
    noteUart(uarts[port - 1]);
}

const LineOps* lineAttached(int port) {
    if (port < 1 || port > portCount) return nullptr;
    return uarts[port - 1].line;
}

void lineChanged(int port) {
    if (port < 1 || port > portCount) return;
    uarts[port - 1].attention = true;
    hardwareServiceDue = true;
}

const Uart& uartOfPort(int port) {
    if (port < 1 || port > portCount) port = 1;
    return uarts[port - 1];
}

bool hardwareInterruptFlag() { return cpuInterruptFlag; }
uint8_t hardwarePicInService() { return picInService; }

bool hardwareService() {
    // A handler's own port I/O comes back here through the call points: it runs to its end
    // first, as the CPU would not take another interrupt inside it.
    if (servicing || !hardwareServiceDue) return false;
    servicing = true;
    struct Leave {
        ~Leave() {
            servicing = false;
            noteAll();  // what the pump, the scan or a handler left to look at
        }
    } leave;
    bool changed = false;
    for (Uart& uart : uarts) {
        if (!uart.attention) continue;
        uart.attention = false;
        changed |= uartPump(uart);
        interruptDue = true;  // its request may have come or gone
    }
    // With interrupts off a request waits, still flagged, for interrupts to be enabled again.
    if (!cpuInterruptFlag) return changed;
    interruptDue = false;
    changed |= takeInterrupt();
    return changed;
}

void hardwareReset() {
    for (Uart& uart : uarts) uartReset(uart);
    interruptDue = false;
    hardwareServiceDue = false;
    for (InterruptHandler& v : vectors) v = nullptr;
    cpuInterruptFlag = true;
    picMask = picMaskAtBoot;
    picInService = 0;
    picReadsInService = false;
    servicing = false;
}
