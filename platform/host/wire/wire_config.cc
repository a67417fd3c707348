// The text of a wire option, read into a WireConfig.
#include "platform/host/wire/wire_config.h"

#include <cstdio>
#include <cstring>

namespace {

bool copyInto(char* target, size_t capacity, std::string_view text) {
    if (text.size() >= capacity) return false;
    memcpy(target, text.data(), text.size());
    target[text.size()] = 0;
    return true;
}

// A TCP port: 1-65535, or 0 for listen (the system picks one and it is shown).
bool validService(std::string_view text, bool zeroAllowed) {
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
    size_t colon = text.rfind(':');
    std::string_view host;
    std::string_view service = text;
    if (colon != std::string_view::npos) {
        host = text.substr(0, colon);
        service = text.substr(colon + 1);
        if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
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

// What may follow the wire.
struct Suffix {
    std::string_view text;
    int protocol;  // -1: a character set
    WireCharset charset;
};
constexpr Suffix suffixes[] = {
    {",telnet", 1, WireCharset::cp437},
    {",raw", 0, WireCharset::cp437},
    {",cp437", -1, WireCharset::cp437},
    {",utf8", -1, WireCharset::utf8},
    {",charset=cp437", -1, WireCharset::cp437},
    {",charset=utf8", -1, WireCharset::utf8},
    {",charset=auto", -1, WireCharset::automatic},
    {",input=utf8", -1, WireCharset::utf8Input},
};

}  // namespace

bool wireParse(std::string_view wire, WireConfig& config, char* error, size_t errorCapacity) {
    WireConfig w;
    std::string_view body = wire;
    int protocol = -1;  // -1 the wire's default, 0 raw, 1 telnet
    int charset = -1;   // -1 not given, else a WireCharset
    bool ok = true;
    // The options after the wire, each once, from the end.
    for (bool more = true; more && ok;) {
        more = false;
        for (const Suffix& s : suffixes) {
            if (!body.ends_with(s.text)) continue;
            int& choice = s.protocol >= 0 ? protocol : charset;
            if (choice >= 0) ok = false;  // given twice, or telnet and raw together
            choice = s.protocol >= 0 ? s.protocol : static_cast<int>(s.charset);
            body.remove_suffix(s.text.size());
            more = true;
            break;
        }
    }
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
                 "expected stdio, fd:N, listen:[HOST:]PORT (PORT 0 to 65535; 0: the system picks one), "
                 "connect:HOST:PORT (PORT 1 to 65535) or a device path, with ,telnet or ,raw "
                 "and ,cp437, ,utf8, ,charset=auto or ,input=utf8 after it if wanted");
        return false;
    }
    w.telnet = protocol < 0 ? (w.kind == WireKind::listen || w.kind == WireKind::descriptor) : protocol == 1;
    if (charset >= 0) w.charset = static_cast<WireCharset>(charset);
    config = w;
    return true;
}
