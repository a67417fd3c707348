/*
 * Drives the telnet state machine with byte strings and compares what comes out: data for the door
 * and replies for the caller, collected apart so that both can be checked exactly. The negotiation
 * tests start from opened(), where the door's offers are still pending, and push input through
 * feed(). That pending state decides several expected replies: the first agreement to an offer is
 * silent, while the same request after a switch-off is answered.
 */
#include "platform/host/wire/telnet.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Plain char, so that they fit std::string initializer lists. Where char is signed IAC is -1, so
// feed casts each byte to uint8_t before the parser sees it.
constexpr char IAC = '\xff', WILL = '\xfb', WONT = '\xfc', DO = '\xfd', DONT = '\xfe', SB = '\xfa', SE = '\xf0';

struct Fed {
    std::string data;
    std::string replies;
};

// Feeds bytes from the caller through a connection that has sent its opening offers.
Fed feed(TelnetState& state, const std::string& bytes) {
    Fed run;
    for (char c : bytes) {
        uint8_t reply[telnetMaxReply];
        // Starts out of range, so the check below fails if telnetReceive leaves the length unset.
        int replyLength = -1;
        int data = telnetReceive(state, static_cast<uint8_t>(c), reply, replyLength);
        EXPECT_TRUE(replyLength >= 0 && replyLength <= telnetMaxReply);
        // EXPECT_TRUE does not stop the run; without this break the append could read past the end
        // of reply.
        if (replyLength < 0 || replyLength > telnetMaxReply) break;
        if (data >= 0) run.data += static_cast<char>(data);
        run.replies.append(reinterpret_cast<const char*>(reply), replyLength);
    }
    return run;
}

// The opening bytes are dropped, but telnetStart must still run: it marks ECHO, SUPPRESS-GO-AHEAD
// and BINARY pending on the door's side and BINARY on the caller's.
TelnetState opened() {
    TelnetState state;
    uint8_t out[telnetOpeningSize];
    telnetStart(state, out);
    return state;
}

TEST(Telnet, OpeningOffersEchoGoAheadAndBinaryBothWays) {
    TelnetState state;
    uint8_t out[telnetOpeningSize];
    int n = telnetStart(state, out);
    // The door's own offers come first, in the order of the rule table, then its one request: four
    // commands of 3 bytes make the 12 of telnetOpeningSize.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), n),
              (std::string{IAC, WILL, 1, IAC, WILL, 3, IAC, WILL, 0, IAC, DO, 0}));
    EXPECT_FALSE(telnetLocalEnabled(state, telnetOptionEcho));  // not until the caller agrees
}

// Each case gets a fresh connection, so no option state carries over. WILL 0 answers the pending
// DO 0 and gets no reply, but the door never asked for option 3 on the caller's side, so WILL 3 is
// a new request and gets DO 3.
TEST(Telnet, DataAndCommandsFromTheCaller) {
    struct Case {
        const char* name;
        std::string in;
        std::string data;
        std::string replies;
    } cases[] = {
        {"plain bytes pass", "Ab\x01\x7f", "Ab\x01\x7f", ""},
        {"CR LF and CR NUL pass as they came (Enter is the line's)", std::string("x\r\ny\r\0", 6),
         std::string("x\r\ny\r\0", 6), ""},
        {"IAC IAC is one 255", std::string{'a', IAC, IAC, 'b'}, std::string{'a', IAC, 'b'}, ""},
        {"IAC IAC after CR is data", std::string{'\r', IAC, IAC}, std::string{'\r', IAC}, ""},
        {"NOP, AYT, GA, IP vanish", std::string{'a', IAC, '\xf1', IAC, '\xf6', IAC, '\xf9', IAC, '\xf4', 'b'}, "ab",
         ""},
        {"subnegotiation vanishes", std::string{'a', IAC, SB, 24, 0, 'V', 'T', IAC, IAC, 'x', IAC, SE, 'b'}, "ab", ""},
        {"SB that lost its SE ends at the next command", std::string{IAC, SB, 31, 0, 80, IAC, WILL, 3, 'k'}, "k",
         std::string{IAC, DO, 3}},
        {"agreement to our offers is not answered", std::string{IAC, DO, 1, IAC, DO, 3, IAC, DO, 0, IAC, WILL, 0}, "",
         ""},
        {"repeated DO of an enabled option is not answered", std::string{IAC, DO, 1, IAC, DO, 1, IAC, DO, 1}, "", ""},
        {"unsupported DO gets WONT", std::string{IAC, DO, 24}, "", std::string{IAC, WONT, 24}},
        {"unsupported WILL gets DONT", std::string{IAC, WILL, 31}, "", std::string{IAC, DONT, 31}},
        {"caller offering SGA is accepted", std::string{IAC, WILL, 3}, "", std::string{IAC, DO, 3}},
        {"caller offering to echo is refused: the door echoes", std::string{IAC, WILL, 1}, "",
         std::string{IAC, DONT, 1}},
        {"refusal to our offer is not answered", std::string{IAC, DONT, 1, IAC, WONT, 0}, "", ""},
        {"WONT for what is off is not answered", std::string{IAC, WONT, 24, IAC, DONT, 24}, "", ""},
        {"command split from its option", std::string{IAC, DO}, "", ""},
    };
    for (const Case& c : cases) {
        TelnetState state = opened();
        Fed run = feed(state, c.in);
        EXPECT_EQ(run.data, c.data) << c.name;
        EXPECT_EQ(run.replies, c.replies) << c.name;
    }
}

TEST(Telnet, OptionsFollowTheNegotiation) {
    TelnetState state = opened();
    feed(state, std::string{IAC, DO, 1, IAC, DO, 0, IAC, WILL, 0});
    EXPECT_TRUE(telnetLocalEnabled(state, telnetOptionEcho));
    EXPECT_TRUE(telnetLocalEnabled(state, telnetOptionBinary));
    EXPECT_TRUE(telnetRemoteEnabled(state, telnetOptionBinary));
    // Offered but not yet agreed to: pending alone does not count as enabled.
    EXPECT_FALSE(telnetLocalEnabled(state, telnetOptionSuppressGoAhead));

    // Switching an enabled option off is acknowledged once; switching it on again is agreed.
    Fed off = feed(state, std::string{IAC, DONT, 1, IAC, DONT, 1});
    EXPECT_EQ(off.replies, (std::string{IAC, WONT, 1}));
    EXPECT_FALSE(telnetLocalEnabled(state, telnetOptionEcho));
    // The first DO 1 used up the pending mark, so this one is a new request and gets WILL 1.
    Fed on = feed(state, std::string{IAC, DO, 1});
    EXPECT_EQ(on.replies, (std::string{IAC, WILL, 1}));
    Fed remoteOff = feed(state, std::string{IAC, WONT, 0});
    EXPECT_EQ(remoteOff.replies, (std::string{IAC, DONT, 0}));
    EXPECT_FALSE(telnetRemoteEnabled(state, telnetOptionBinary));
}

TEST(Telnet, ACallerThatKeepsAskingIsRefusedAFewTimesThenIgnored) {
    TelnetState state = opened();
    std::string flood;
    // Refusals are counted for each option and side, so 50 rounds leave three WONT and three DONT,
    // in turn. The "ok" after them shows that ignored requests still leave the parser ready for
    // data.
    for (int i = 0; i < 50; ++i) flood += std::string{IAC, DO, 24, IAC, WILL, 24};
    Fed run = feed(state, flood + "ok");
    EXPECT_EQ(run.data, "ok");
    std::string refusals;
    for (int i = 0; i < 3; ++i) refusals += std::string{IAC, WONT, 24, IAC, DONT, 24};
    EXPECT_EQ(run.replies, refusals);
}

TEST(Telnet, EncodeDoublesIacOnly) {
    // An int counter, as a uint8_t would wrap from 255 to 0 and never end the loop.
    for (int b = 0; b < 256; ++b) {
        uint8_t out[2] = {0, 0};
        int n = telnetEncode(static_cast<uint8_t>(b), out);
        ASSERT_EQ(n, b == 255 ? 2 : 1) << b;
        EXPECT_EQ(out[0], b);
        if (n == 2) {
            EXPECT_EQ(out[1], 255);
        }
    }
}

}  // namespace
