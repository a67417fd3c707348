// Telnet for a door: the door echoes, suppresses go-ahead and runs binary both ways; every
// other option is refused. Negotiation follows the rule that stops loops: a request that
// would not change an option's state gets no answer, and an answer to our own request is
// not answered again. A caller that keeps asking for an option we refuse is answered a few
// times and then ignored.
#include "platform/host/telnet.h"

// Each unsupported option is refused this often at most.
static constexpr uint8_t maxRefusals = 3;

static bool weSupport(uint8_t option) {
    return option == telnetOptionEcho || option == telnetOptionSuppressGoAhead || option == telnetOptionBinary;
}

static bool theySupport(uint8_t option) {
    return option == telnetOptionBinary || option == telnetOptionSuppressGoAhead;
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
    const uint8_t offers[] = {telnetOptionEcho, telnetOptionSuppressGoAhead, telnetOptionBinary};
    for (uint8_t option : offers) {
        state.local[option].pending = true;
        n += answer(out + n, telnetWILL, option);
    }
    state.remote[telnetOptionBinary].pending = true;
    n += answer(out + n, telnetDO, telnetOptionBinary);
    return n;
}

// A refusal, unless this option has been refused often enough already.
static int refuse(TelnetOption& side, uint8_t* reply, uint8_t command, uint8_t option) {
    if (side.refusals >= maxRefusals) return 0;
    ++side.refusals;
    return answer(reply, command, option);
}

// DO or DONT: the caller asks the door to do an option or to stop.
static int negotiateLocal(TelnetState& state, bool wanted, uint8_t option, uint8_t* reply) {
    TelnetOption& side = state.local[option];
    if (wanted) {
        if (!weSupport(option)) return refuse(side, reply, telnetWONT, option);
        if (side.enabled) return 0;
        side.enabled = true;
        if (side.pending) {
            side.pending = false;
            return 0;
        }
        return answer(reply, telnetWILL, option);
    }
    bool wasEnabled = side.enabled;
    side.enabled = false;
    side.pending = false;
    return wasEnabled ? answer(reply, telnetWONT, option) : 0;
}

// WILL or WONT: the caller's side offers an option or stops doing it.
static int negotiateRemote(TelnetState& state, bool offered, uint8_t option, uint8_t* reply) {
    TelnetOption& side = state.remote[option];
    if (offered) {
        if (!theySupport(option)) return refuse(side, reply, telnetDONT, option);
        if (side.enabled) return 0;
        side.enabled = true;
        if (side.pending) {
            side.pending = false;
            return 0;
        }
        return answer(reply, telnetDO, option);
    }
    bool wasEnabled = side.enabled;
    side.enabled = false;
    side.pending = false;
    return wasEnabled ? answer(reply, telnetDONT, option) : 0;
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
    case TelnetParse::option:
        state.parse = TelnetParse::data;
        switch (state.command) {
        case telnetDO:
            replyLength = negotiateLocal(state, true, byte, reply);
            break;
        case telnetDONT:
            replyLength = negotiateLocal(state, false, byte, reply);
            break;
        case telnetWILL:
            replyLength = negotiateRemote(state, true, byte, reply);
            break;
        default:
            replyLength = negotiateRemote(state, false, byte, reply);
            break;
        }
        return -1;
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
