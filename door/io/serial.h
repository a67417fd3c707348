#pragma once
// The serial port driver: an 8250/16450/16550 UART driven through its registers, received
// bytes moved into a 1,024-byte ring by the receive interrupt, polled sending with CTS and
// XON/XOFF flow control.

#include <cstdint>

#include "platform/pc/hardware.h"

extern bool serialPortOpen;
extern uint16_t uartBase;
extern uint16_t uartIrqVector;
extern InterruptHandler savedUartVector;
extern uint8_t rxBuffer[1024];
extern volatile uint16_t rxReadIndex;
extern volatile uint16_t rxWriteIndex;
extern bool ctsFlowControl;
extern bool xonXoffFlowControl;
extern volatile bool xoffReceived;

void serialOpen(int16_t port);
void serialClose();
void serialSetFifo(int16_t triggerLevel);
void serialSetBaud(int32_t rate);
void serialSetLine(int16_t dataBits, int16_t parity, int16_t stopBits);
void serialConfigure(int32_t rate, int16_t dataBits, int16_t parity, int16_t stopBits);
bool serialCharReady();
uint8_t serialReadChar();
bool serialCarrier();
void serialSendChar(uint8_t ch);
void serialInterrupt();
