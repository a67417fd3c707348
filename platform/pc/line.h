#pragma once
// The line behind an emulated serial port, as its UART sees it: a host wire (socket, stdio,
// descriptor, serial device) or, in tests, a scripted line. A port with nothing attached is a
// modem with no call on it: carrier absent, CTS present, output discarded at once.

#include <cstdint>

/// What a line does; every function gets the context given to lineAttach. The UART calls them
/// only from its pump (hardwareService, at a call point), never from a register access: its
/// registers show what the pump last found.
struct LineOps {
    /// Moves up to max bytes the caller sent (protocol bytes already removed) into bytes.
    int (*receive)(void* context, uint8_t* bytes, int max);
    /// Bytes are waiting to be received (no read yet).
    bool (*receivePending)(void* context);
    /// The line can take another byte now (CTS). Stays true once the line is down.
    bool (*clearToSend)(void* context);
    /// Sends the bytes the transmitter holds (every byte the program writes, a FIFO load or a
    /// single THR write), as far as the line can take them now: returns how many it took (all,
    /// the first part, or none: then the UART keeps them and samples the pins). A line that is
    /// down takes everything and keeps nothing.
    int (*send)(void* context, const uint8_t* bytes, int count);
    /// The connection is up (DCD).
    bool (*carrier)(void* context);
    /// DTR and RTS as the UART's MCR drives them.
    void (*modemControl)(void* context, bool dtr, bool rts);
    /// The divisor latch and the line control register (speed and framing of a real device).
    void (*format)(void* context, uint16_t divisor, uint8_t lineControl);
};

/// Attaches a line to COM port (1-4); ops nullptr detaches it.
void lineAttach(int port, const LineOps* ops, void* context);
/// The operations of the line attached to COM port (1-4); nullptr when none is.
const LineOps* lineAttached(int port);

/// The host's side of the line on port (1-4) changed on its own: bytes arrived from the caller,
/// room to send came back, the modem lines moved, the line went down. The UART's pump looks at
/// the line (its pins, what it has to receive) at the next call into the platform; between
/// such news it asks the line only to send, and samples the pins when the line took less.
void lineChanged(int port);

/// The host saw the call on port end: the peer closed or reset the connection, input ended
/// or failed, the wire took nothing for too long, or a device lost its carrier. When port
/// is the program's controlling line (programSetControllingLine), the program is ended at
/// its next call into the platform, as on SIGHUP.
void lineHungUp(int port);
