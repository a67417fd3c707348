#pragma once
// The scripted caller's modem: a line on an emulated COM port that tests fill with the
// caller's bytes and read back for what the door sent, with the modem's carrier and CTS
// under the test's control. It follows the scripted clock: bytes queued after a delay
// arrive only when the clock has moved on by that much.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

/// Attaches a fresh modem to COM port (1-4): a call on it (carrier and CTS present), nothing
/// queued or sent, DTR and RTS low, no format seen. scriptReset detaches every modem; the
/// functions below act on the modem attached now (on a port without one they do nothing
/// and report an empty, idle modem).
void scriptAttachModem(int port);
/// Takes the modem off the port: the port is unwired again.
void scriptDetachModem(int port);
/// A modem is attached to the port now.
bool scriptModemAttached(int port);
/// The port's wire as the command line would name it (after "--comN="): "modem" unless set.
void scriptSetModemWire(int port, std::string_view wire);
std::string scriptModemWire(int port);

/// Bytes the caller types; the UART takes them as its FIFO has room, while the UART holds RTS
/// up (the modem's hardware flow control keeps them back meanwhile).
void scriptModemQueue(int port, std::string_view bytes);
/// The bytes (and hang-up) queued next arrive ms later than the last ones queued.
void scriptModemQueueDelay(int port, int64_t ms);
/// The caller hangs up (carrier drops) once everything queued before it has been taken.
void scriptModemQueueHangUp(int port);
/// The caller's modem drops or raises CTS once everything queued before it has been taken.
void scriptModemQueueClearToSend(int port, bool clear);
/// Bytes queued and not yet taken by the UART.
int scriptModemPending(int port);

/// Every byte the door sent since the modem was attached (or the output was cleared).
std::string scriptModemOutput(int port);
void scriptModemClearOutput(int port);

/// What the caller does once he has seen `bytes` bytes of the door's output (counted as
/// scriptModemOutput counts them): action runs once, when the line has taken exactly that
/// many, before it takes more (it may queue his XOFF, drop CTS, hang up).
void scriptModemWhenSent(int port, size_t bytes, void (*action)());
/// For each of the caller's bytes the UART took, in order: the door's output so far then.
std::vector<size_t> scriptModemOutputWhenTaken(int port);
/// How often the UART handed the modem a run of bytes (several at once) rather than one byte.
int scriptModemRunsTaken(int port);

/// The carrier (DCD). With the carrier gone, output is discarded and CTS reads present; its
/// drop is reported as a hang-up (lineHungUp), as a host wire reports one.
void scriptSetCarrier(int port, bool present);
/// CTS while the carrier is present: false makes the line refuse bytes.
void scriptSetClearToSend(int port, bool clear);

/// The modem's hardware flow control (on when attached): off, it sends whatever RTS says, as
/// a line with no way to hold the caller's bytes.
void scriptSetRtsFlowControl(int port, bool on);

/// DTR and RTS as the UART last drove them, and how often they were driven.
struct ScriptModemControl {
    bool dtr = false;
    bool rts = false;
    int changes = 0;
};
ScriptModemControl scriptModemControl(int port);

/// The divisor and framing (LCR without DLAB) last passed to the line.
struct ScriptModemFormat {
    uint16_t divisor = 0;
    uint8_t lineControl = 0;
    int changes = 0;
};
ScriptModemFormat scriptModemFormat(int port);
