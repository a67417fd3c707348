#pragma once
// What the PC's hardware (hardware.cc: the 8259, the processor's interrupt flag, the UARTs)
// holds that the port registers cannot show, for tests.

#include <cstdint>

#include "platform/pc/uart.h"

/// The UART of COM port (1-4).
const Uart& uartOfPort(int port);
/// The processor's interrupt flag and the 8259's in-service register.
bool hardwareInterruptFlag();
uint8_t hardwarePicInService();
