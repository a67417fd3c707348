// The text of a wire option, read into a WireConfig.
#include "platform/host/wire/wire_config.h"

#include <cstdio>
#include <cstring>
#include <iterator>

#include "platform/host/near_miss.h"

namespace {

// A text must be shorter than capacity, since the terminator takes the last byte: a 256-byte field
// holds 255 characters at most. Text that does not fit is refused whole, never cut short, and
// target is left alone.
bool copyInto(char* target, size_t capacity, std::string_view text) {
    if (text.size() >= capacity) return false;
    memcpy(target, text.data(), text.size());
    target[text.size()] = 0;
    return true;
}

// A TCP port: 1-65535, or 0 for listen (the system picks one and it is shown).
bool validService(std::string_view text, bool zeroAllowed) {
    // Five digits bound value to 99999, so the sum cannot overflow before the range check. Leading
    // zeros pass: "00023" counts as 23.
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
    // The last colon divides host from port, because an IPv6 host has colons of its own:
    // "[2001:db8::1]:65535" gives the port 65535 and, without its brackets, the host 2001:db8::1.
    size_t colon = text.rfind(':');
    std::string_view host;
    std::string_view service = text;
    if (colon != std::string_view::npos) {
        host = text.substr(0, colon);
        service = text.substr(colon + 1);
        if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
        // This must come before the loopback default below, or ":23" and "[]:23" would quietly
        // become 127.0.0.1. Only a text with no colon at all gets that default.
        if (host.empty()) return false;
    } else if (hostRequired) {
        return false;
    }
    if (host.empty()) host = "127.0.0.1";
    if (!validService(service, zeroPortAllowed)) return false;
    // The service is five digits at most by now, so only an overlong host can fail here. On
    // failure w may be half filled; wireParse passes its own local copy.
    return copyInto(w.host, sizeof w.host, host) && copyInto(w.service, sizeof w.service, service);
}

// fd:N: up to six digits.
bool parseDescriptor(std::string_view number, int& descriptor) {
    // An accepted number is 999999 at most and fits an int. A sign is no digit, so "-1" is
    // refused.
    bool ok = !number.empty() && number.size() <= 6;
    long value = 0;
    for (char c : number) {
        if (c < '0' || c > '9')
            ok = false;
        else
            value = value * 10 + (c - '0');
    }
    // Written even when the text is refused, so the result counts only if ok is true.
    descriptor = static_cast<int>(value);
    return ok;
}

// What may follow the wire.
struct Suffix {
    // Held with its leading comma, the way wireParse cuts the parts out of the wire.
    std::string_view text;
    // 1 for telnet, 0 for raw. In those two rows charset is a filler that is not read.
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

namespace {

// Every form a wire takes, for a message about one that is none of them.
constexpr const char* wireForms =
    "stdio, fd:N, listen:[HOST:]PORT (PORT 0 to 65535; 0: the system picks one), connect:HOST:PORT (PORT 1 to "
    "65535) or a device path such as /dev/ttyS0";
constexpr const char* suffixForms =
    ",telnet or ,raw (the protocol) and ,cp437, ,utf8, ,charset=cp437, ,charset=utf8, ,charset=auto or ,input=utf8 "
    "(the caller's character set), each at most once";

// " (did you mean ,telnet?)" for a near miss of a suffix, else "".
void suffixHint(std::string_view part, char* hint, size_t capacity) {
    const char* words[std::size(suffixes) + 1];
    size_t n = 0;
    // Taking data() as a C string works because the texts are whole literals with a terminator.
    // The extra slot in words holds the nullptr that ends the list.
    for (const Suffix& s : suffixes) words[n++] = s.text.data() + 1;  // without its comma
    words[n] = nullptr;
    std::string_view near = nearMissOf(part, words);
    if (near.empty())
        hint[0] = '\0';
    else
        snprintf(hint, capacity, " (did you mean ,%.*s?)", static_cast<int>(near.size()), near.data());
}

}  // namespace

// Cuts the wire at its first comma, reads the suffixes, then the body, so a bad suffix is reported
// ahead of a bad body. Everything is gathered in the local w and copied to config only at the end,
// which keeps config untouched on each failure. A device path cannot contain a comma.
bool wireParse(std::string_view wire, WireConfig& config, char* error, size_t errorCapacity) {
    WireConfig w;
    size_t comma = wire.find(',');
    std::string_view body = wire.substr(0, comma);
    int protocol = -1;  // -1 the wire's default, 0 raw, 1 telnet
    int charset = -1;   // -1 not given, else a WireCharset
    std::string_view protocolGiven, charsetGiven;
    // The suffixes after the wire, each once.
    while (comma != std::string_view::npos) {
        // In "stdio,telnet,utf8" comma is 5 and next is 12, so part is ",telnet"; the following
        // round finds no further comma and takes ",utf8" up to the end.
        size_t next = wire.find(',', comma + 1);
        std::string_view part = wire.substr(comma, next == std::string_view::npos ? next : next - comma);
        comma = next;
        const Suffix* found = nullptr;
        for (const Suffix& s : suffixes)
            if (part == s.text) found = &s;
        // Matching is exact, so a trailing comma, whose part is just ",", also ends here.
        if (found == nullptr) {
            char hint[64];
            suffixHint(part.substr(1), hint, sizeof hint);
            snprintf(error, errorCapacity, "'%.*s' is no suffix of a wire%s: after the wire come %s",
                     static_cast<int>(part.size()), part.data(), hint, suffixForms);
            return false;
        }
        bool isProtocol = found->protocol >= 0;
        std::string_view& given = isProtocol ? protocolGiven : charsetGiven;
        // A part always holds at least its comma, so a non-empty view means this choice was
        // already made. Repeating the same suffix is refused too, as in "stdio,utf8,utf8".
        if (!given.empty()) {
            snprintf(error, errorCapacity, "'%.*s' and '%.*s' both choose the %s: give one of them",
                     static_cast<int>(given.size()), given.data(), static_cast<int>(part.size()), part.data(),
                     isProtocol ? "protocol" : "caller's character set");
            return false;
        }
        given = part;
        (isProtocol ? protocol : charset) = isProtocol ? found->protocol : static_cast<int>(found->charset);
    }
    bool ok = true;
    // Stays null for stdio, which cannot fail: ok remains true there and the message that prints
    // wrong is not reached.
    const char* wrong = nullptr;  // what is wrong with a wire of a known kind
    if (body == "stdio") {
        w.kind = WireKind::stdio;
    } else if (body.starts_with("fd:")) {
        w.kind = WireKind::descriptor;
        ok = parseDescriptor(body.substr(3), w.descriptor);
        wrong = "fd: takes the descriptor's number (fd:3)";
    } else if (body.starts_with("listen:")) {
        w.kind = WireKind::listen;
        // The port alone will do, and 0 is accepted. The connect: branch passes the opposite
        // flags: it needs a host and a real port.
        ok = splitHostPort(body.substr(7), w, false, true);
        wrong = "listen: takes [HOST:]PORT, PORT 0 to 65535 (0: the system picks one)";
    } else if (body.starts_with("connect:")) {
        w.kind = WireKind::connect;
        ok = splitHostPort(body.substr(8), w, true, false);
        wrong = "connect: takes HOST:PORT, PORT 1 to 65535";
    } else if (body.find('/') != std::string_view::npos) {
        w.kind = WireKind::device;
        ok = copyInto(w.path, sizeof w.path, body);
        wrong = "the device path is too long";
    } else {
        const char* kinds[] = {"stdio", "fd:", "listen:", "connect:", nullptr};
        // The name is cut just after its first colon so that it compares with the prefixes:
        // "lisen:2323" is looked up as "lisen:". Without a colon the whole body is looked up.
        std::string_view name =
            body.substr(0, body.find(':') == std::string_view::npos ? body.size() : body.find(':') + 1);
        std::string_view near = nearMissOf(name, kinds);
        char hint[64] = "";
        if (!near.empty())
            snprintf(hint, sizeof hint, " (did you mean %.*s?)", static_cast<int>(near.size()), near.data());
        snprintf(error, errorCapacity, "'%.*s' is no wire%s: a wire is %s, then %s", static_cast<int>(body.size()),
                 body.data(), hint, wireForms, suffixForms);
        return false;
    }
    if (!ok) {
        snprintf(error, errorCapacity, "'%.*s': %s", static_cast<int>(body.size()), body.data(), wrong);
        return false;
    }
    // A given suffix decides; without one, only listen: and fd: speak telnet. So "fd:3" is telnet,
    // "fd:3,raw" is not, and "connect:" needs ",telnet" to be.
    w.telnet = protocol < 0 ? (w.kind == WireKind::listen || w.kind == WireKind::descriptor) : protocol == 1;
    if (charset >= 0) w.charset = static_cast<WireCharset>(charset);
    config = w;
    return true;
}
