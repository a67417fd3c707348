#pragma once
// The serial port driver: an 8250/16450/16550 UART driven through its registers, received
// bytes moved into a 1,024-byte ring by the receive interrupt, polled sending with CTS and
// XON/XOFF flow control, 16 bytes at a time through a 16550A's transmit FIFO.

#include <cstdint>

/// Claims COM1-COM4 (port 1-4): installs the receive interrupt, raises DTR, RTS and OUT2,
/// unmasks the IRQ and turns the FIFO on. Nothing when a port is open or port is out of range.
void serialOpen(int16_t port);
/// Gives the port back: FIFO off, IRQ masked, the previous vector restored, RTS dropped and
/// DTR left raised (the BBS, not the door, hangs up). Nothing when no port is open.
void serialClose();
/// Sets the FIFO's receive trigger level (1, 4, 8 or 14 bytes); any other level turns it off.
void serialSetFifo(int16_t triggerLevel);
/// Programs the divisor for rate bits per second (115,200 / rate); rate 0 changes nothing.
void serialSetBaud(int32_t rate);
/// Programs the framing: 5-8 data bits, parity 0 none / 1 odd / 2 even, 1 or 2 stop bits;
/// anything out of range changes nothing.
void serialSetLine(int16_t dataBits, int16_t parity, int16_t stopBits);
/// serialSetBaud and serialSetLine, on an open port only.
void serialConfigure(int32_t rate, int16_t dataBits, int16_t parity, int16_t stopBits);
/// True when the receive ring holds a byte.
bool serialCharReady();
/// The next byte of the receive ring; FFh when it is empty.
uint8_t serialReadChar();
/// The BIOS tick count (low word) at which the interrupt handler took the byte that
/// serialReadChar returned last: when the door could first have seen it.
uint16_t serialLastReadTick();
/// True when the modem reports a carrier (DCD); false without an open port.
bool serialCarrier();
/// Sends one byte, waiting for CTS and through the caller's XOFF; gives the byte up after
/// about a second without CTS or an empty transmitter. Each wait is a step of a line wait
/// (doorLineWaitStep), so the sysop's keys, the signals and the caller's limits act meanwhile.
/// Raises DTR, OUT2 and RTS (RTS not while it is dropped for a nearly full ring).
void serialSendChar(uint8_t ch);
/// Sends count bytes as serialSendChar sends each of them, with the 16550A's transmit FIFO:
/// the modem lines raised and CTS there (looked at once for the run), then whenever no XOFF
/// stops sending and the transmitter is empty the next 16 go in one step. A byte that would
/// wait (CTS absent, XOFF, the transmitter full, RTS dropped, the door ending, no FIFO) goes
/// through serialSendChar.
void serialSendBlock(const uint8_t* bytes, int count);
/// The door is ending: from now on a byte the line cannot take at once is dropped, so nothing
/// the caller does (XOFF, not reading) keeps the end waiting.
void serialStopWaiting();
/// The receive interrupt: moves the UART's bytes into the ring, acts on XON and XOFF, and
/// drops RTS when the ring holds 768 unread bytes.
void serialInterrupt();
/// True while the caller's XOFF stops sending (until his XON or any other byte).
bool serialXoffReceived();
/// Bytes the receive interrupt took from the UART so far (XON and XOFF too), modulo 65,536:
/// a change means the caller sent something.
uint16_t serialReceivedCount();
/// True while RTS is down because the ring holds 768 unread bytes (until reading brings it
/// down to 256).
bool serialRtsDropped();
/// Part of doorReset: the driver as at load, no port claimed and the ring empty.
void serialReset();
