// Fuzz target for the telnet decoder and the line's Enter and UTF-8 rules. The input is taken
// three ways: as bytes from a caller (every reply the door owes must be IAC, WILL/WONT/DO/DONT
// and an option; Enter folding never lets an LF through; UTF-8 decoding never makes more than
// one byte more than it was given); as the door's data, encoded with telnetEncode and mixed
// with commands the input chooses, then decoded: the data must come out intact; and as the
// door's bytes for a UTF-8 terminal, whose upper half must come back as itself.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/host/wire/line_codec.h"
#include "platform/host/wire/telnet.h"

namespace {

void check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "telnet_fuzz: %s\n", what);
    std::abort();
}

bool isNegotiation(uint8_t command) {
    return command == telnetWILL || command == telnetWONT || command == telnetDO || command == telnetDONT;
}

void decodeAsCallerBytes(const uint8_t* data, size_t size) {
    TelnetState state;
    uint8_t opening[telnetOpeningSize];
    check(telnetStart(state, opening) == telnetOpeningSize, "the opening has its size");
    EnterFold enter;
    Utf8Input utf8;
    size_t decodedIn = 0, decodedOut = 0;
    for (size_t i = 0; i < size; ++i) {
        uint8_t reply[telnetMaxReply];
        int replyLength = -1;
        int byte = telnetReceive(state, data[i], reply, replyLength);
        check(replyLength == 0 || replyLength == 3, "a reply is a whole negotiation or nothing");
        if (replyLength == 3)
            check(reply[0] == telnetIAC && isNegotiation(reply[1]), "a reply is IAC, a verb, an option");
        check(byte >= -1 && byte <= 255, "a data byte or nothing");
        if (byte < 0) continue;
        check(enterFold(enter, static_cast<uint8_t>(byte)) != 10, "no LF reaches the door");
        uint8_t out[2];
        int n = cp437FromUtf8(utf8, static_cast<uint8_t>(byte), out);
        check(n >= 0 && n <= 2, "at most two bytes for one");
        ++decodedIn;
        decodedOut += static_cast<size_t>(n);
        check(decodedOut <= decodedIn + 1, "never more than one byte more than came");
    }
}

// The door's data with commands in between, chosen by the input's bytes, must decode back.
void roundTrip(const uint8_t* data, size_t size) {
    std::vector<uint8_t> sent, wire;
    for (size_t i = 0; i + 1 < size; i += 2) {
        uint8_t byte = data[i];
        uint8_t choice = data[i + 1];
        uint8_t encoded[2];
        int n = telnetEncode(byte, encoded);
        wire.insert(wire.end(), encoded, encoded + n);
        sent.push_back(byte);
        switch (choice % 6) {
        case 0:  // a negotiation
            wire.insert(wire.end(), {telnetIAC, static_cast<uint8_t>(telnetWILL + choice / 6 % 4), byte});
            break;
        case 1:  // a command without an option
            wire.insert(wire.end(), {telnetIAC, static_cast<uint8_t>(telnetSE + 1 + choice / 6 % 9)});
            break;
        case 2: {  // a subnegotiation of a few bytes, IAC doubled inside
            wire.insert(wire.end(), {telnetIAC, telnetSB, static_cast<uint8_t>(byte & 0x7F)});
            for (uint8_t k = 0; k < choice / 6 % 4; ++k) {
                wire.push_back(data[(i + k) % size]);
                if (wire.back() == telnetIAC) wire.push_back(telnetIAC);
            }
            wire.insert(wire.end(), {telnetIAC, telnetSE});
            break;
        }
        default:
            break;
        }
    }
    TelnetState state;
    uint8_t opening[telnetOpeningSize];
    telnetStart(state, opening);
    std::vector<uint8_t> received;
    for (uint8_t b : wire) {
        uint8_t reply[telnetMaxReply];
        int replyLength = 0;
        int byte = telnetReceive(state, b, reply, replyLength);
        if (byte >= 0) received.push_back(static_cast<uint8_t>(byte));
    }
    check(received == sent, "the data came out as it went in");
}

void utf8Output(const uint8_t* data, size_t size) {
    Utf8Output out;
    Utf8Input in;
    for (size_t i = 0; i < size; ++i) {
        uint8_t encoded[utf8MaxPerByte];
        int n = utf8FromCp437(out, data[i], encoded);
        check(n >= 1 && n <= utf8MaxPerByte, "one to three bytes for each");
        if (data[i] < 0x80) continue;
        // A PC character in text (not inside a sequence) goes as UTF-8 and comes back whole.
        if (n == 1) continue;
        uint8_t back[2];
        int m = 0;
        for (int k = 0; k < n; ++k) m = cp437FromUtf8(in, encoded[k], back);
        check(m == 1 && back[0] == data[i], "the character comes back as itself");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    decodeAsCallerBytes(data, size);
    roundTrip(data, size);
    utf8Output(data, size);
    return 0;
}
