// Placeholder until the UART driver is built: no port is ever claimed, so nothing reaches
// the serial hardware; the carrier of a port that was not claimed reads as absent.
#include "door/io/serial.h"

bool serialPortOpen = false;
uint16_t uartBase = 0;
uint16_t uartIrqVector = 0;
InterruptHandler savedUartVector = nullptr;
uint8_t rxBuffer[1024];
volatile uint16_t rxReadIndex = 0;
volatile uint16_t rxWriteIndex = 0;
bool ctsFlowControl = true;
bool xonXoffFlowControl = true;
volatile bool xoffReceived = true;

void serialOpen(int16_t) {}
void serialClose() {}
void serialSetFifo(int16_t) {}
void serialSetBaud(int32_t) {}
void serialSetLine(int16_t, int16_t, int16_t) {}
void serialConfigure(int32_t, int16_t, int16_t, int16_t) {}
bool serialCharReady() { return rxReadIndex != rxWriteIndex; }
uint8_t serialReadChar() { return 0xFF; }
bool serialCarrier() { return false; }
void serialSendChar(uint8_t) {}
void serialInterrupt() {}
