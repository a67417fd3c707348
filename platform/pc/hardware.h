#pragma once
// The PC hardware the serial driver programs: I/O ports (the UARTs at 3F8h, 2F8h, 3E8h and
// 2E8h, the master 8259 at 20h/21h), the processor's interrupt flag and the interrupt
// vector table. An interrupt is taken only at a call into the platform, never while the
// program has interrupts disabled.

#include <cstdint>

uint8_t portIn(uint16_t port);
void portOut(uint16_t port, uint8_t value);
/// REP OUTSB: count bytes written to port one after the other (a FIFO loaded in one go).
void portOutBlock(uint16_t port, const uint8_t* bytes, int count);

/// The processor's interrupt flag (IF): set and cleared by CLI and STI below, and around an
/// interrupt handler by the platform.
extern bool cpuInterruptFlag;
/// CLI and STI. A request that came while interrupts were off is still pending: it is taken
/// at the next call point.
inline void cpuDisableInterrupts() { cpuInterruptFlag = false; }
inline void cpuEnableInterrupts() { cpuInterruptFlag = true; }

/// An interrupt handler: the platform saves and restores the machine state around it and
/// returns from the interrupt after it.
using InterruptHandler = void (*)();
/// DOS functions 35h and 25h.
InterruptHandler dosGetIntVec(uint8_t vector);
void dosSetIntVec(uint8_t vector, InterruptHandler handler);
