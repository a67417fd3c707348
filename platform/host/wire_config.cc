// The text of a wire option, read into a WireConfig.
#include "platform/host/wire_config.h"

#include <cstdio>
#include <cstring>

namespace {

// Text that does not fit is refused, not cut short. One place is kept for the closing zero, which
// a string_view does not bring along: a host array of 256 takes at most 255 characters.
bool copyInto(char* target, size_t capacity, std::string_view text) {
    if (text.size() >= capacity) return false;
    memcpy(target, text.data(), text.size());
    target[text.size()] = 0;
    return true;
}

// A TCP port: 1-65535, or 0 for listen (the system picks one and it is shown).
bool validService(std::string_view text, bool zeroAllowed) {
    // Five digits at most keep the value at 99999 or less, so the sum below cannot overflow.
    // Leading zeros count as digits: "00023" passes and "000023" does not.
    if (text.empty() || text.size() > 5) return false;
    long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return value <= 65535 && (value > 0 || zeroAllowed);
}

// HOST:PORT or PORT; a host may be an IPv6 address in brackets.
bool splitHostPort(std::string_view text, WireConfig& w, bool hostRequired, bool zeroPortAllowed) {
    // The last colon is the one that splits, so an IPv6 address keeps its own: "[::1]:2323" gives
    // host "[::1]", then "::1" without its brackets, and service "2323".
    size_t colon = text.rfind(':');
    std::string_view host;
    std::string_view service = text;
    if (colon != std::string_view::npos) {
        host = text.substr(0, colon);
        service = text.substr(colon + 1);
        if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
        // Must come before the default address below: a colon with nothing before it, or "[]", is
        // refused, and only a text without any colon gets 127.0.0.1.
        if (host.empty()) return false;
    } else if (hostRequired) {
        return false;
    }
    if (host.empty()) host = "127.0.0.1";
    if (!validService(service, zeroPortAllowed)) return false;
    return copyInto(w.host, sizeof w.host, host) && copyInto(w.service, sizeof w.service, service);
}

// fd:N: up to six digits.
bool parseDescriptor(std::string_view number, int& descriptor) {
    bool ok = !number.empty() && number.size() <= 6;
    long value = 0;
    for (char c : number) {
        if (c < '0' || c > '9')
            ok = false;
        else
            value = value * 10 + (c - '0');
    }
    descriptor = static_cast<int>(value);
    return ok;
}

}  // namespace

bool wireParse(std::string_view wire, WireConfig& config, char* error, size_t errorCapacity) {
    WireConfig w;
    std::string_view body = wire;
    int protocol = -1;  // -1 the wire's default, 0 raw, 1 telnet
    if (body.ends_with(",telnet")) {
        protocol = 1;
        body.remove_suffix(7);
    } else if (body.ends_with(",raw")) {
        protocol = 0;
        body.remove_suffix(4);
    }
    bool ok = true;
    if (body == "stdio") {
        w.kind = WireKind::stdio;
    } else if (body.starts_with("fd:")) {
        w.kind = WireKind::descriptor;
        ok = parseDescriptor(body.substr(3), w.descriptor);
    } else if (body.starts_with("listen:")) {
        w.kind = WireKind::listen;
        ok = splitHostPort(body.substr(7), w, false, true);
    } else if (body.starts_with("connect:")) {
        w.kind = WireKind::connect;
        ok = splitHostPort(body.substr(8), w, true, false);
    } else if (body.find('/') != std::string_view::npos) {
        w.kind = WireKind::device;
        ok = copyInto(w.path, sizeof w.path, body);
    } else {
        ok = false;
    }
    if (!ok) {
        snprintf(error, errorCapacity,
                 "expected stdio, fd:N, listen:[HOST:]PORT, connect:HOST:PORT or a device path, with ,telnet or ,raw "
                 "after it if wanted");
        return false;
    }
    w.telnet = protocol < 0 ? (w.kind == WireKind::listen || w.kind == WireKind::descriptor) : protocol == 1;
    config = w;
    return true;
}
