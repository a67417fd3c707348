#pragma once
// One open wire as its UART sees it: the line (platform/pc/line.h) over the wire's
// descriptors, with the wire's output and input buffers and, for telnet, the protocol.
//
// The output (wire_output.h) is buffered and written without blocking. A line that has taken
// nothing for a minute while output waits is a line whose caller is gone. Once the line is
// down, CTS stays present, and the hang-up is reported to the PC (lineHungUp), which ends a
// program whose controlling line it is.
//
// Input is read when poll(2) reports it, and between waits at most every few milliseconds,
// so a long listing still notices a hang-up and a caller's typing. While the UART holds RTS
// down the line still reads into its input buffer as far as it has room (the telnet protocol
// answered), and passes the caller's XON and XOFF to the UART at once, ahead of the bytes
// that wait: flow control is never stuck behind the data it controls. What does not fit waits
// in the kernel (the socket, the pipe, the terminal), until the UART has taken nothing for
// wireInputStallMs with the buffer full: the door is not reading, so the line reads on, for
// the caller's XON, XOFF and hang-up, and drops what does not fit, with a line in the log.
//
// On the way in, Enter (CR, CR LF, CR NUL, a lone LF) reaches the UART as one CR; a caller
// whose terminal speaks UTF-8 has his characters turned into the PC's, and the PC's into his.

#include <cerrno>
#include <cstdint>

#include "platform/host/wire/line_codec.h"
#include "platform/host/wire/serial_device.h"
#include "platform/host/wire/telnet.h"
#include "platform/host/wire/wire_config.h"
#include "platform/pc/line.h"

/// Bytes of the door a wire holds before it must write; telnet replies may use the reserve.
constexpr int wireOutputCapacity = 64 * 1024;
constexpr int wireReplyReserve = 1024;
/// Bytes of the caller a wire holds until the door reads them.
constexpr int wireInputCapacity = 4096;
/// The output buffer: what waits for the line, and room for the protocol's replies.
constexpr int wireOutputSize = wireOutputCapacity + wireReplyReserve;
/// A full input buffer that the UART has taken nothing from for this long: the line reads on
/// (and drops what does not fit) to see the caller's XON, XOFF and hang-up.
constexpr int64_t wireInputStallMs = 500;

/// What is open on a wire now; Wire{} while it is closed.
struct Wire {
    const WireConfig* config = nullptr;  // what the wire was opened as
    int port = 0;                        // the COM port it is attached to
    bool open = false;
    bool attached = false;  // its UART sees it (lineAttach): the host's waits serve it
    bool up = false;        // the call is on: no hang-up or write error seen
    int inFd = -1;
    int outFd = -1;
    bool inSocket = false;  // written and read with send(2) and recv(2)
    bool outSocket = false;
    bool ownsSocket = false;  // listen and connect: shut down and closed at the end
    int savedInFlags = -1;    // descriptor flags before O_NONBLOCK, to put back
    int savedOutFlags = -1;
    SavedTerminal terminal;  // a terminal put in raw mode, given back at the end

    bool modemLines = false;  // a device that reports DCD and CTS (known before the line is up)
    int modemBits = 0;
    int64_t modemReadMs = -1000;
    bool carrierSeen = false;  // the device's DCD has been present: its drop is a hang-up
    bool dtr = false;          // as the UART drives them; RTS down holds the caller's bytes back
    bool rts = false;
    bool modemControlSet = false;
    uint16_t divisor = 0;
    uint8_t lineControl = 0;
    bool formatSet = false;

    int64_t probedMs = -1000;
    TelnetState protocol;
    bool utf8 = false;       // the caller's terminal speaks UTF-8
    bool readsUtf8 = false;  // what the caller types is UTF-8 (his terminal's, or ,input=utf8)
    // Kept from up, utf8, modemLines and the configuration as they change, in one place:
    int encodedMax = 1;        // the most bytes one byte of the door becomes on the line
    bool plainTelnet = false;  // up, telnet in the PC's characters, no modem lines: the short path
    Utf8Output utf8Out;
    Utf8Input utf8In;
    EnterFold enter;
    int outStart = 0;
    int outEnd = 0;
    int64_t lastTakenMs = 0;  // when the kernel last took output, or output began to wait
    int inStart = 0;
    int inEnd = 0;
    int64_t inputMovedMs = 0;   // when the input buffer last took or gave bytes
    uint8_t flowByte = 0;       // the caller's XON or XOFF, passed to the UART before what waits
    uint32_t inputDropped = 0;  // bytes past a full buffer that a stalled door never took
    uint8_t* out = nullptr;     // its buffers (WireBuffers), given as it opens
    uint8_t* in = nullptr;
};

/// The buffers of a wire, apart from its record: a port that no wire opens never has them
/// written, so an idle door's memory holds the pages of the wires it uses and no others.
struct WireBuffers {
    uint8_t out[wireOutputSize];
    uint8_t in[wireInputCapacity];
};

/// The line of an open wire; its context is the Wire.
extern const LineOps wireLineOps;

/// A minute without the line taking a byte of waiting output: the caller is gone.
constexpr int64_t wireStallLimitMs = 60 * 1000;
/// How long the caller's terminal has to answer when asked what it speaks.
constexpr int wireCharsetAnswerMs = 2000;

/// The wire's descriptors are open: the line comes up (a telnet wire sends its opening).
void wireLineUp(Wire& w);
/// Asks the caller's terminal whether it speaks UTF-8: a UTF-8 character, then a request for
/// the cursor's place; a terminal that moved one column does. No answer within
/// wireCharsetAnswerMs means it does not. The probe is erased again, and what the caller typed
/// meanwhile stays input. Returns the answer.
bool wireLineAskCharset(Wire& w);
/// The caller is gone: the line is down, what was still to be sent is dropped, and the PC is
/// told (lineHungUp).
void wireLineDown(Wire& w);
/// At every host wait: a line that has taken nothing for wireStallLimitMs, or a device whose
/// carrier dropped, goes down.
void wireLineCheck(Wire& w);
/// Between waits, at most every few milliseconds: reads what has arrived (only looks for a
/// hang-up while the input buffer is full), then wireLineCheck.
void wireLineProbe(Wire& w);
/// Milliseconds until the line's own timer is due (the minute without taking output, the next
/// look at a device's modem lines); -1 when none runs.
int64_t wireLineTimerMs(const Wire& w);
/// The line reads its descriptor now: the input buffer has room, or it has been full for
/// wireInputStallMs with nothing taken.
bool wireLineReading(const Wire& w);
/// Milliseconds until a full input buffer counts as stalled; -1 when it is not full.
int64_t wireLineStallTimerMs(const Wire& w);
/// Logs the bytes a stalled door never took, if any (at the line's end).
void wireLineReportDropped(Wire& w);
/// Reads what has arrived, as far as the input buffer has room (telnet taken out).
void wireLineReadInput(Wire& w);
/// A read's or write's errno that means the caller is gone: anything but would-block and a signal.
inline bool wireCallerGone(int error) { return error != EAGAIN && error != EWOULDBLOCK && error != EINTR; }
