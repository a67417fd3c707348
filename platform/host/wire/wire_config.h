#pragma once
// What --comN=WIRE asks for, read from its text: the kind of wire, where it goes and whether
// it speaks telnet. Reading it opens nothing.

#include <cstddef>
#include <cstdint>
#include <string_view>

/// The host end a serial port is wired to.
enum class WireKind : uint8_t { none, stdio, descriptor, listen, connect, device };

/// The caller's terminal's character set: the PC's own, UTF-8, or asked of the terminal when
/// the call comes in. utf8Input is a line whose far end (a BBS) turns the door's output into
/// the caller's UTF-8 itself but passes his typing on as it is: what he types is read as
/// UTF-8, and the door's output goes as the PC's characters.
enum class WireCharset : uint8_t { cp437, utf8, automatic, utf8Input };

/// A wire as the command line gave it.
struct WireConfig {
    WireKind kind = WireKind::none;
    bool telnet = false;  // telnet (listen and fd: unless ",raw"), else the bytes as they are
    WireCharset charset = WireCharset::cp437;
    char host[256] = {};    // listen and connect: the address (listen without one: 127.0.0.1)
    char service[32] = {};  // listen and connect: the TCP port (listen: 0 lets the system choose)
    int descriptor = -1;    // fd:N
    char path[1024] = {};   // a serial device
    // A connection the BBS hands over after start (DOOR32.SYS): a telnet connection it has
    // negotiated gets no opening offers; a serial device comes as the descriptor, not a path.
    bool telnetOffers = true;
};

/// Reads WIRE: stdio, fd:N, listen:[HOST:]PORT, connect:HOST:PORT or a device path (it holds
/// a "/"), then, in any order, ",telnet" or ",raw" and ",cp437", ",utf8", ",charset=auto" or
/// ",input=utf8" (",charset=cp437" and ",charset=utf8" too) if wanted; a host may be an IPv6 address in
/// brackets.
/// Returns false, with a reason in error and config untouched, when WIRE is malformed.
bool wireParse(std::string_view wire, WireConfig& config, char* error, size_t errorCapacity);
