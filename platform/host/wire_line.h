#pragma once
// One open wire as its UART sees it: the line (platform/pc/line.h) over the wire's
// descriptors, with the wire's output and input buffers and, for telnet, the protocol.
//
// Output is collected and written without blocking at the door's waits and pauses, or when
// the buffer fills; what the kernel does not take stays buffered, and while the buffer stays
// full the line shows CTS absent, so the door's driver waits (sleeping in poll(2)) or gives
// the byte up as a modem would. Once the line is down, output is thrown away at once and CTS
// stays present, so the door reaches its next wait, where it sees the carrier gone.
//
// Input is read when poll(2) reports it, and between waits at most every few milliseconds
// when the UART asks, so a long listing still notices a hang-up and a caller's typing.

#include <cstdint>

#include "platform/host/serial_device.h"
#include "platform/host/telnet.h"
#include "platform/host/wire_config.h"
#include "platform/pc/line.h"

/// Bytes of the door a wire holds before it must write; telnet replies may use the reserve.
constexpr int wireOutputCapacity = 16 * 1024;
constexpr int wireReplyReserve = 1024;
/// Bytes of the caller a wire holds until the door reads them.
constexpr int wireInputCapacity = 4096;

/// What is open on a wire now; all zero (Wire{}) while it is closed.
struct Wire {
    const WireConfig* config = nullptr;  // what the wire was opened as
    bool open = false;
    bool up = false;  // the call is on: no hang-up or write error seen
    int inFd = -1;
    int outFd = -1;
    bool inSocket = false;  // written and read with send(2) and recv(2)
    bool outSocket = false;
    bool ownsSocket = false;  // listen and connect: shut down and closed at the end
    int savedInFlags = -1;    // descriptor flags before O_NONBLOCK, to put back
    int savedOutFlags = -1;
    SavedTerminal terminal;  // a terminal put in raw mode, given back at the end

    bool modemLines = false;  // a device that reports DCD and CTS
    int modemBits = 0;
    int64_t modemReadMs = -1000;
    bool dtr = false;
    bool rts = false;
    bool modemControlSet = false;
    uint16_t divisor = 0;
    uint8_t lineControl = 0;
    bool formatSet = false;

    int64_t probedMs = -1000;
    uint32_t probeCalls = 0;
    TelnetState protocol;
    uint8_t out[wireOutputCapacity + wireReplyReserve];
    int outStart = 0;
    int outEnd = 0;
    uint8_t in[wireInputCapacity];
    int inStart = 0;
    int inEnd = 0;
};

/// The line of an open wire; its context is the Wire.
extern const LineOps wireLineOps;

/// The wire's descriptors are open: the line comes up (a telnet wire sends its opening).
void wireLineUp(Wire& w);
/// The caller is gone: the line is down and what was still to be sent is dropped.
void wireLineDown(Wire& w);
/// Bytes waiting to be sent.
int wireLineOutPending(const Wire& w);
/// The input buffer has room (input is worth waiting for).
bool wireLineInputRoom(const Wire& w);
/// Reads what has arrived, as far as the input buffer has room (telnet taken out).
void wireLineReadInput(Wire& w);
/// Writes what the kernel takes now, never waiting.
void wireLineFlush(Wire& w);
/// Program end: what is left leaves within a bounded time.
void wireLineDrain(Wire& w);
