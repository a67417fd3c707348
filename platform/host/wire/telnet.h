#pragma once
// The telnet protocol on a caller's connection, as a pure state machine: bytes from the
// caller go in one at a time and come out as data for the door or as protocol (with the
// replies the door owes); bytes of the door go out with IAC doubled. No I/O here. Data
// bytes come out as they were sent; Enter (CR LF, CR NUL) is the line's business, as on
// every wire.

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

/// The door's bytes for the wire: writes them to out (room for 2 * count) with 255 doubled
/// (IAC IAC), and returns how many it wrote. Inline: the wire's output runs through it for every
/// load of the transmitter.
inline int telnetEncode(const uint8_t* bytes, int count, uint8_t* out) {
    int i = 0, n = 0;
#if defined(__SSE2__)
    // Sixteen bytes without a 255 go as they are.
    const __m128i iac = _mm_set1_epi8(static_cast<char>(telnetIAC));
    for (; count - i >= 16; i += 16, n += 16) {
        __m128i sixteen = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(sixteen, iac)) != 0) break;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + n), sixteen);
    }
#endif
    for (; i < count; ++i) {
        out[n++] = bytes[i];
        if (bytes[i] == telnetIAC) out[n++] = telnetIAC;
    }
    return n;
}

/// The door does the option now (the caller agreed).
bool telnetLocalEnabled(const TelnetState& state, uint8_t option);
/// The caller's side does the option now.
bool telnetRemoteEnabled(const TelnetState& state, uint8_t option);
