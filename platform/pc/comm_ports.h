#pragma once
// The host's wires behind the COM ports, as a program sees them at start: which port is
// wired to what, and a BBS's open connection taken on as a port (the handle a drop file
// gives). The door asks before it claims its port.

#include <cstdint>

#include "platform/pc/text.h"

/// The wire of COM port (1-4) as the command line gave it ("--com1=stdio"); false, with wire
/// empty, when the port is not wired.
bool commPortWiring(int port, Text& wire);

/// The kind of connection behind a handle a BBS passes on.
enum class CommHandleKind : uint8_t {
    serial,  // a serial device (a modem line)
    telnet,  // a telnet connection whose negotiation the BBS has done
};

/// What became of a request to wire a COM port to a handle the BBS handed over.
enum class HandleAttach : uint8_t {
    attached,      // the port now talks over the handle
    alreadyWired,  // the command line wired the port: that wire stays
    failed,        // the handle cannot be used (the reason says why); the port stays unwired
    refused,       // the handle is the local screen's terminal (never returned: the program ends)
    unusable,      // neither a socket nor a terminal (never returned: the program ends, exit code 1)
};

/// Wires COM port (1-4) to the open descriptor `handle` unless the command line wired that
/// port already. A telnet connection gets no option offers of the door's own (the BBS made
/// them), but 255 is still escaped and commands are taken out of the caller's input; a
/// serial device is driven as a device named on the command line is. When the handle is the
/// terminal the local screen is on, the program ends at once with exit code 2 (the screen
/// would reach the caller); when it is neither a socket nor a terminal (a file, /dev/null),
/// with exit code 1, as a wire that cannot be opened. reason: why the handle could not be used.
HandleAttach commAttachHandle(int port, int32_t handle, CommHandleKind kind, Text& reason);
