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

bool interruptDue = false;  // the 8259 may have a request to take
uint8_t uartsWanting = 0;   // bit i: UART i has something for its pump
// A UART whose transmitter holds a load and that has nothing else for its pump, while nothing
// else of the hardware is due: the next service's common case (hardwareService).
Uart* loadToPass = nullptr;

void noteInterruptDue() {
    interruptDue = true;
    hardwareServiceDue = true;
}

// A UART that has something for its pump makes the next call point service the hardware.
void noteUart(int index) {
    Uart& uart = uarts[index];
    if (!uart.attention) return;
    uart.attention = false;
    uartsWanting |= static_cast<uint8_t>(1 << index);
    hardwareServiceDue = true;
}

// After a service: what its pumps, the interrupt or a handler left to look at.
void noteLeft() { hardwareServiceDue = interruptDue || uartsWanting != 0; }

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

// Out of line: inlined, it costs the telnet listing 0.56 instructions a byte (bench/instructions.sh).
[[gnu::noinline]] uint8_t readRegister(int index, int offset) {
    uint8_t value = uartReadRegister(uarts[index], offset);
    noteUart(index);
    return value;
}

// A read of the 8259 or of a port with nothing behind it.
uint8_t otherPortIn(uint16_t port) {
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
    // The two registers the driver reads once a FIFO load or a run: no side effects to note.
    if (offset == uartLineStatus) return uartReadLineStatus(uart);
    if (offset == uartModemControl) return uart.modemControl;
    return readRegister(index, offset);
}

void portOut(uint16_t port, uint8_t value) {
    platformActivity();
    int offset = 0;
    int index = uartAtPort(port, offset);
    if (index >= 0) {
        uartWrite(uarts[index], offset, value);
        noteUart(index);
    } else if (port == picMaskPort) {
        picMask = value;
        noteInterruptDue();
    } else if (port == picCommandPort) {
        picCommand(value);
    }
}

namespace {

// REP OUTSB: one write after the other, each its own call point.
// Out of line: inlined, it costs the telnet listing 0.93 instructions a byte (bench/instructions.sh).
[[gnu::noinline]] void portOutEach(uint16_t port, const uint8_t* bytes, int count) {
    for (int i = 0; i < count; ++i) portOut(port, bytes[i]);
}

// The writes that find room in the transmit FIFO go in together: a call point between two of
// them would pass the first on to the line before the second, in the same order. The rest (a
// full FIFO, the FIFO off, the divisor latch open) go one by one.
// Out of line: inlined, it costs the telnet listing 0.93 instructions a byte (bench/instructions.sh).
[[gnu::noinline]] void writeBlock(uint16_t port, int index, const uint8_t* bytes, int count) {
    platformActivity();
    Uart& uart = uarts[index];
    int loaded = uartLoadTransmitFifo(uart, bytes, count);
    noteUart(index);
    if (loaded < count) portOutEach(port, bytes + loaded, count - loaded);
}

}  // namespace

void portOutBlock(uint16_t port, const uint8_t* bytes, int count) {
    int offset = 0;
    int index = uartAtPort(port, offset);
    if (index < 0 || offset != uartData || count <= 0) {
        portOutEach(port, bytes, count);
        return;
    }
    Uart& uart = uarts[index];
    // The driver's load after each THR empty, at a call point with nothing to do: the next
    // service passes it to the line in one step, when nothing else came meanwhile.
    if (!uartLoadsAtOnce(uart, count) || !platformActivityCounted()) {
        writeBlock(port, index, bytes, count);
        return;
    }
    uartLoadAtOnce(uart, bytes, count);
    if (uartOnlyLoadWaits(uart)) {
        loadToPass = &uart;
        hardwareServiceDue = true;
    } else {
        uart.attention = true;  // the pump passes it on with the rest
        noteUart(index);
    }
}

InterruptHandler dosGetIntVec(uint8_t vector) { return vectors[vector]; }
void dosSetIntVec(uint8_t vector, InterruptHandler handler) {
    vectors[vector] = handler;
    noteInterruptDue();
}

void lineAttach(int port, const LineOps* ops, void* context) {
    if (port < 1 || port > portCount) return;
    uartAttach(uarts[port - 1], ops, context);
    noteUart(port - 1);
}

const LineOps* lineAttached(int port) {
    if (port < 1 || port > portCount) return nullptr;
    return uarts[port - 1].line;
}

void lineChanged(int port) {
    if (port < 1 || port > portCount) return;
    uarts[port - 1].pumpWork |= uartWorkLineNews;
    uartsWanting |= static_cast<uint8_t>(1 << (port - 1));
    hardwareServiceDue = true;
}

const Uart& uartOfPort(int port) {
    if (port < 1 || port > portCount) port = 1;
    return uarts[port - 1];
}

bool hardwareInterruptFlag() { return cpuInterruptFlag; }
uint8_t hardwarePicInService() { return picInService; }

namespace {

// Each UART that wants it meets its line; those whose request stands make the 8259 look.
bool pumpWanting() {
    if (loadToPass) {
        uartsWanting |= static_cast<uint8_t>(1 << (loadToPass - uarts));
        loadToPass = nullptr;
    }
    uint8_t wanting = uartsWanting;
    uartsWanting = 0;  // news during a pump wants the next call point
    bool changed = false;
    for (int i = 0; wanting != 0; ++i, wanting >>= 1) {
        if (!(wanting & 1)) continue;
        changed = uartPump(uarts[i]) || changed;
        // A request that went needs nothing of the 8259; one that stands may be taken.
        if (uartInterruptRequest(uarts[i])) interruptDue = true;
    }
    return changed;
}

}  // namespace

namespace {

// Out of line: inlined, it costs the telnet listing 0.43 instructions a byte (bench/instructions.sh).
[[gnu::noinline]] bool serviceInFull() {
    callPoints.inService = true;
    struct Leave {
        ~Leave() {
            callPoints.inService = false;
            noteLeft();
        }
    } leave;
    bool changed = pumpWanting();
    // With interrupts off a request waits, still flagged, for interrupts to be enabled again.
    if (!interruptDue || !cpuInterruptFlag) return changed;
    interruptDue = false;
    return takeInterrupt() || changed;
}

}  // namespace

bool hardwareService() {
    // A handler's own port I/O comes back here through the call points: it runs to its end
    // first, as the CPU would not take another interrupt inside it.
    if (callPoints.inService || !hardwareServiceDue) return false;
    // The common case, every sixteen bytes a driver sends: a UART's transmitter holds a load,
    // nothing else came since (every other change notes the UART or the 8259).
    Uart* uart = loadToPass;
    if (!uart || uartsWanting != 0 || interruptDue) return serviceInFull();
    loadToPass = nullptr;
    bool whole = false;
    {
        callPoints.inService = true;
        struct Leave {
            ~Leave() { callPoints.inService = false; }
        } leave;
        whole = uartPassLoad(*uart);
    }
    if (whole && uartsWanting == 0) {
        hardwareServiceDue = false;
        return true;
    }
    // News came meanwhile, or the line took part: the rest of the pump.
    uartsWanting |= static_cast<uint8_t>(1 << (uart - uarts));
    serviceInFull();
    return true;
}

void hardwarePumpLines() {
    if (callPoints.inService) return;
    pumpWanting();
    noteLeft();
}

void hardwareReset() {
    for (Uart& uart : uarts) uartReset(uart);
    interruptDue = false;
    uartsWanting = 0;
    loadToPass = nullptr;
    hardwareServiceDue = false;
    for (InterruptHandler& v : vectors) v = nullptr;
    cpuInterruptFlag = true;
    picMask = picMaskAtBoot;
    picInService = 0;
    picReadsInService = false;
    callPoints.inService = false;
}
