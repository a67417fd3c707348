#pragma once
// The telnet protocol on a caller's connection, as a pure state machine: bytes from the
// caller go in one at a time and come out as data for the door or as protocol (with the
// replies the door owes); bytes of the door go out with IAC doubled. No I/O here. Data
// bytes come out as they were sent; Enter (CR LF, CR NUL) is the line's business, as on
// every wire.

#include <cstdint>

/// Telnet commands and the options the door takes part in.
enum : uint8_t {
    telnetSE = 240,
    telnetNOP = 241,
    telnetSB = 250,
    telnetWILL = 251,
    telnetWONT = 252,
    telnetDO = 253,
    telnetDONT = 254,
    telnetIAC = 255,
    telnetOptionBinary = 0,
    telnetOptionEcho = 1,
    telnetOptionSuppressGoAhead = 3,
};

/// Where the parser stands between two bytes.
enum class TelnetParse : uint8_t { data, command, option, subnegotiation, subnegotiationCommand };

/// One side of one option: on, or asked for and not yet answered.
struct TelnetOption {
    bool enabled = false;
    bool pending = false;
    uint8_t refusals = 0;
};

/// The protocol state of one connection.
struct TelnetState {
    TelnetParse parse = TelnetParse::data;
    uint8_t command = 0;       // WILL, WONT, DO or DONT awaiting its option byte
    TelnetOption local[256];   // what the door does (WILL/WONT)
    TelnetOption remote[256];  // what the caller's side does (DO/DONT)
};

/// Longest reply telnetReceive produces for one byte.
constexpr int telnetMaxReply = 3;

/// Fresh state; writes the door's opening offers (WILL ECHO, WILL SUPPRESS-GO-AHEAD, WILL
/// BINARY, DO BINARY) into out (at least telnetOpeningSize bytes) and returns their length.
constexpr int telnetOpeningSize = 12;
int telnetStart(TelnetState& state, uint8_t* out);

/// One byte from the caller. Returns the data byte for the door (0-255), or -1 when the byte
/// is protocol; a reply the door must send (0 to telnetMaxReply bytes) goes to reply.
int telnetReceive(TelnetState& state, uint8_t byte, uint8_t* reply, int& replyLength);

/// One byte of the door for the wire: writes 1 or 2 bytes (255 goes as IAC IAC) to out.
int telnetEncode(uint8_t byte, uint8_t* out);

/// The door does the option now (the caller agreed).
bool telnetLocalEnabled(const TelnetState& state, uint8_t option);
/// The caller's side does the option now.
bool telnetRemoteEnabled(const TelnetState& state, uint8_t option);
