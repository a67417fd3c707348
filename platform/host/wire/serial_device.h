#pragma once
// The terminal line under a wire: a real serial device (raw mode, speed and framing from the
// UART's registers, DTR and RTS, DCD and CTS), or a terminal on standard input and output,
// which is only put in raw mode. Each open wire keeps the modes it found, to give them back.

#include <termios.h>

#include <cstddef>
#include <cstdint>

/// A terminal's modes as a wire found them; fd -1 while nothing is to be given back.
struct SavedTerminal {
    int fd = -1;
    termios modes = {};
};

/// Opens a serial device for reading and writing, without blocking and without making it the
/// controlling terminal. Returns the descriptor, or -1 with a reason in error (it cannot be
/// opened, or it is no terminal).
int serialDeviceOpen(const char* path, char* error, size_t errorCapacity);
/// Puts the terminal on fd (called name in a reason) in raw mode and keeps its modes in saved.
/// device: a serial line, whose flow control (CTS, XON/XOFF) and DCD the door handles itself
/// and whose DTR stays raised when it closes. Returns false, with a reason in error and saved
/// untouched, when its modes cannot be read or the raw mode does not take.
bool terminalMakeRaw(int fd, const char* name, bool device, SavedTerminal& saved, char* error, size_t errorCapacity);
/// Gives a terminal back the modes it had (a device keeps DTR raised: the BBS hangs up, not
/// the door), and forgets them.
void terminalRestore(SavedTerminal& saved, bool device);
/// The line the UART's divisor latch and line control register describe: the standard speed
/// nearest to 115200 / divisor (a divisor of 0 leaves the speed), data bits, stop bits and
/// parity. DLAB (bit 7) is not part of the framing.
void serialDeviceSetFormat(int fd, uint16_t divisor, uint8_t lineControl);
/// Raises or drops DTR and RTS.
void serialDeviceSetModemControl(int fd, bool dtr, bool rts);
/// The modem lines (TIOCM_CD, TIOCM_CTS, ...); false when the device has none (a
/// pseudo-terminal).
bool serialDeviceModemLines(int fd, int& bits);
