// Telnet for a door: the door echoes, suppresses go-ahead and runs binary both ways; every
// other option is refused. Negotiation follows the rule that stops loops: a request that
// would not change an option's state gets no answer, and an answer to our own request is
// not answered again. A caller that keeps asking for an option we refuse is answered a few
// times and then ignored.
#include "platform/host/wire/telnet.h"

// Each unsupported option is refused this often at most.
static constexpr uint8_t maxRefusals = 3;

namespace {

// The options the door takes part in: whether it does each itself (WILL, and offered as the
// call starts), whether it lets the caller's side do it (DO), and whether it asks for that
// as the call starts.
struct OptionRule {
    uint8_t option;
    bool doorDoes;
    bool callerMay;
    bool callerAsked;
};
static constexpr OptionRule optionRules[] = {
    {telnetOptionEcho, true, false, false},  // the door echoes what the caller types
    {telnetOptionSuppressGoAhead, true, true, false},
    {telnetOptionBinary, true, true, true},
};

// One side of the negotiation: the door's options, which the caller asks for with DO and
// DONT and the door answers with WILL and WONT, or the caller's, the other way round.
enum class Side : uint8_t { door, caller };

}  // namespace

static constexpr int openingSize() {
    int n = 0;
    for (const OptionRule& rule : optionRules) n += 3 * (rule.doorDoes + rule.callerAsked);
    return n;
}
static_assert(openingSize() == telnetOpeningSize, "telnetOpeningSize is the length of the opening offers");

static bool supports(Side side, uint8_t option) {
    for (const OptionRule& rule : optionRules)
        if (rule.option == option) return side == Side::door ? rule.doorDoes : rule.callerMay;
    return false;
}

static int answer(uint8_t* reply, uint8_t command, uint8_t option) {
    reply[0] = telnetIAC;
    reply[1] = command;
    reply[2] = option;
    return 3;
}

int telnetStart(TelnetState& state, uint8_t* out) {
    state = TelnetState{};
    int n = 0;
    for (const OptionRule& rule : optionRules) {
        if (!rule.doorDoes) continue;
        state.local[rule.option].pending = true;
        n += answer(out + n, telnetWILL, rule.option);
    }
    for (const OptionRule& rule : optionRules) {
        if (!rule.callerAsked) continue;
        state.remote[rule.option].pending = true;
        n += answer(out + n, telnetDO, rule.option);
    }
    return n;
}

// A refusal, unless this option has been refused often enough already.
static int refuse(TelnetOption& option, uint8_t* reply, uint8_t command, uint8_t code) {
    if (option.refusals >= maxRefusals) return 0;
    ++option.refusals;
    return answer(reply, command, code);
}

// The caller asks for an option on one side (wanted: DO or WILL) or for its end (DONT or
// WONT). An answer to the door's own request, or a request that changes nothing, is not
// answered.
static int negotiate(TelnetState& state, Side side, bool wanted, uint8_t code, uint8_t* reply) {
    bool door = side == Side::door;
    TelnetOption& option = door ? state.local[code] : state.remote[code];
    uint8_t yes = door ? telnetWILL : telnetDO;
    uint8_t no = door ? telnetWONT : telnetDONT;
    if (wanted) {
        if (!supports(side, code)) return refuse(option, reply, no, code);
        if (option.enabled) return 0;
        option.enabled = true;
        if (option.pending) {
            option.pending = false;
            return 0;
        }
        return answer(reply, yes, code);
    }
    bool wasEnabled = option.enabled;
    option.enabled = false;
    option.pending = false;
    return wasEnabled ? answer(reply, no, code) : 0;
}

// The byte after IAC, outside a subnegotiation.
static int commandByte(TelnetState& state, uint8_t byte) {
    switch (byte) {
    case telnetIAC:
        state.parse = TelnetParse::data;
        return byte;
    case telnetWILL:
    case telnetWONT:
    case telnetDO:
    case telnetDONT:
        state.command = byte;
        state.parse = TelnetParse::option;
        return -1;
    case telnetSB:
        state.parse = TelnetParse::subnegotiation;
        return -1;
    default:  // NOP, data mark, break, interrupt, AYT, erase, go-ahead, a stray SE: ignored
        state.parse = TelnetParse::data;
        return -1;
    }
}

int telnetReceive(TelnetState& state, uint8_t byte, uint8_t* reply, int& replyLength) {
    replyLength = 0;
    switch (state.parse) {
    case TelnetParse::data:
        if (byte == telnetIAC) {
            state.parse = TelnetParse::command;
            return -1;
        }
        return byte;
    case TelnetParse::command:
        return commandByte(state, byte);
    case TelnetParse::option: {
        state.parse = TelnetParse::data;
        Side side = state.command == telnetDO || state.command == telnetDONT ? Side::door : Side::caller;
        bool wanted = state.command == telnetDO || state.command == telnetWILL;
        replyLength = negotiate(state, side, wanted, byte, reply);
        return -1;
    }
    case TelnetParse::subnegotiation:
        if (byte == telnetIAC) state.parse = TelnetParse::subnegotiationCommand;
        return -1;
    case TelnetParse::subnegotiationCommand:
        // IAC SE ends it, IAC IAC is a data byte inside it. Any other command also ends it, so
        // a subnegotiation that lost its SE cannot swallow the caller's typing for good.
        if (byte == telnetSE) {
            state.parse = TelnetParse::data;
            return -1;
        }
        if (byte == telnetIAC) {
            state.parse = TelnetParse::subnegotiation;
            return -1;
        }
        return commandByte(state, byte);
    }
    return -1;
}

int telnetEncode(uint8_t byte, uint8_t* out) {
    out[0] = byte;
    if (byte != telnetIAC) return 1;
    out[1] = telnetIAC;
    return 2;
}

bool telnetLocalEnabled(const TelnetState& state, uint8_t option) { return state.local[option].enabled; }

bool telnetRemoteEnabled(const TelnetState& state, uint8_t option) { return state.remote[option].enabled; }
