// The scripted modem: the LineOps of a caller that exists only in a test.
#include "platform/scripted/scripted_wire.h"

#include <deque>

#include "platform/pc/line.h"
#include "platform/scripted/scripted.h"

namespace {

constexpr int64_t msPerDay = 86400LL * 1000;

// A stretch of the caller's bytes, or his hang-up, and when it arrives: delayMs after
// queuedAtMs on the scripted time of day.
struct Arrival {
    std::string bytes;
    bool hangUp = false;
    int clearToSend = -1;  // 0 or 1: the modem's CTS goes so
    int64_t queuedAtMs = 0;
    int64_t delayMs = 0;
    bool event() const { return hangUp || clearToSend >= 0; }
};

struct ScriptModem {
    int port = 0;
    bool carrier = true;
    bool clearToSend = true;
    bool honoursRts = true;
    std::deque<Arrival> arrivals;
    int64_t nextDelayMs = 0;
    std::string output;
    size_t actionAt = 0;
    void (*action)() = nullptr;
    std::vector<size_t> outputWhenTaken;
    int runsTaken = 0;
    ScriptModemControl control;
    ScriptModemFormat format;
    std::string wire = "modem";  // what the port's wire is called on the command line
};

ScriptModem modems[4];

int64_t elapsedSince(int64_t timeOfDayMs) { return ((scriptNowMs() - timeOfDayMs) % msPerDay + msPerDay) % msPerDay; }

bool due(const Arrival& a) { return elapsedSince(a.queuedAtMs) >= a.delayMs; }

// The call ends: the host side of the line reports it, as a wire does.
void dropCarrier(ScriptModem& m) {
    if (!m.carrier) return;
    m.carrier = false;
    lineHungUp(m.port);
}

// Acts on a hang-up that has come due at the front of the queue.
void settle(ScriptModem& m) {
    while (!m.arrivals.empty() && m.arrivals.front().event() && due(m.arrivals.front())) {
        if (m.arrivals.front().hangUp)
            dropCarrier(m);
        else
            m.clearToSend = m.arrivals.front().clearToSend == 1;
        m.arrivals.pop_front();
    }
}

// The modem's hardware flow control: it sends nothing while the UART holds RTS down.
bool mayReceive(const ScriptModem& m) { return m.control.rts || !m.honoursRts; }

void queue(ScriptModem& m, Arrival a) {
    a.queuedAtMs = scriptNowMs();
    a.delayMs = m.nextDelayMs;
    m.nextDelayMs = 0;
    // Nothing overtakes what was queued before it.
    if (!m.arrivals.empty()) {
        const Arrival& last = m.arrivals.back();
        int64_t remaining = last.delayMs - elapsedSince(last.queuedAtMs);
        if (remaining > a.delayMs) a.delayMs = remaining;
    }
    m.arrivals.push_back(std::move(a));
}

int modemReceive(void* context, uint8_t* bytes, int max) {
    ScriptModem& m = *static_cast<ScriptModem*>(context);
    settle(m);
    int n = 0;
    while (mayReceive(m) && n < max && !m.arrivals.empty() && !m.arrivals.front().event() && due(m.arrivals.front())) {
        Arrival& a = m.arrivals.front();
        size_t take = a.bytes.size();
        if (take > static_cast<size_t>(max - n)) take = max - n;
        for (size_t i = 0; i < take; ++i) bytes[n++] = static_cast<uint8_t>(a.bytes[i]);
        m.outputWhenTaken.insert(m.outputWhenTaken.end(), take, m.output.size());
        a.bytes.erase(0, take);
        if (a.bytes.empty()) m.arrivals.pop_front();
        settle(m);
    }
    return n;
}

bool modemReceivePending(void* context) {
    ScriptModem& m = *static_cast<ScriptModem*>(context);
    settle(m);
    return mayReceive(m) && !m.arrivals.empty() && !m.arrivals.front().event() && due(m.arrivals.front());
}

bool modemClearToSend(void* context) {
    ScriptModem& m = *static_cast<ScriptModem*>(context);
    settle(m);
    return !m.carrier || m.clearToSend;
}

// The caller's action, once the output has reached its mark.
void act(ScriptModem& m) {
    if (!m.action || m.output.size() < m.actionAt) return;
    void (*action)() = m.action;
    m.action = nullptr;
    action();
}

void modemSend(void* context, uint8_t byte) {
    ScriptModem& m = *static_cast<ScriptModem*>(context);
    settle(m);
    if (!m.carrier) return;
    m.output += static_cast<char>(byte);
    act(m);
}

// A modem takes a run as long as its CTS stays present; up to the caller's mark, then after it.
int modemSendRun(void* context, const uint8_t* bytes, int count) {
    ScriptModem& m = *static_cast<ScriptModem*>(context);
    settle(m);
    if (count > 1) ++m.runsTaken;
    int taken = 0;
    while (taken < count) {
        if (!m.carrier) return count;  // the call is gone: the bytes with it
        if (!m.clearToSend) break;
        size_t n = static_cast<size_t>(count - taken);
        if (m.action && m.actionAt > m.output.size() && m.actionAt - m.output.size() < n)
            n = m.actionAt - m.output.size();
        m.output.append(reinterpret_cast<const char*>(bytes + taken), n);
        taken += static_cast<int>(n);
        act(m);
    }
    return taken;
}

bool modemCarrier(void* context) {
    ScriptModem& m = *static_cast<ScriptModem*>(context);
    settle(m);
    return m.carrier;
}

void modemControl(void* context, bool dtr, bool rts) {
    ScriptModem& m = *static_cast<ScriptModem*>(context);
    m.control.dtr = dtr;
    m.control.rts = rts;
    ++m.control.changes;
}

void modemFormat(void* context, uint16_t divisor, uint8_t lineControl) {
    ScriptModem& m = *static_cast<ScriptModem*>(context);
    m.format.divisor = divisor;
    m.format.lineControl = lineControl;
    ++m.format.changes;
}

constexpr LineOps scriptModemOps = {
    .receive = modemReceive,
    .receivePending = modemReceivePending,
    .clearToSend = modemClearToSend,
    .send = modemSend,
    .carrier = modemCarrier,
    .modemControl = modemControl,
    .format = modemFormat,
    .sendRun = modemSendRun,
};

// The modem on port while it is attached: after scriptReset (or a host wire taking the port)
// the port has none, and nothing of an earlier test shows through.
ScriptModem* modemOf(int port) {
    if (port < 1 || port > 4 || lineAttached(port) != &scriptModemOps) return nullptr;
    return &modems[port - 1];
}

}  // namespace

void scriptAttachModem(int port) {
    if (port < 1 || port > 4) return;
    ScriptModem& m = modems[port - 1];
    m = ScriptModem{};
    m.port = port;
    lineAttach(port, &scriptModemOps, &m);
}

void scriptDetachModem(int port) {
    if (modemOf(port)) lineAttach(port, nullptr, nullptr);
}

bool scriptModemAttached(int port) { return modemOf(port) != nullptr; }

void scriptSetModemWire(int port, std::string_view wire) {
    if (ScriptModem* m = modemOf(port)) m->wire = std::string(wire);
}

std::string scriptModemWire(int port) {
    ScriptModem* m = modemOf(port);
    return m ? m->wire : std::string();
}

void scriptModemQueue(int port, std::string_view bytes) {
    ScriptModem* m = modemOf(port);
    if (!m || bytes.empty()) return;
    Arrival a;
    a.bytes = std::string(bytes);
    queue(*m, std::move(a));
    lineChanged(port);
}

void scriptModemQueueDelay(int port, int64_t ms) {
    if (ScriptModem* m = modemOf(port)) m->nextDelayMs += ms;
}

void scriptModemQueueHangUp(int port) {
    ScriptModem* m = modemOf(port);
    if (!m) return;
    Arrival a;
    a.hangUp = true;
    queue(*m, std::move(a));
    lineChanged(port);
}

void scriptModemQueueClearToSend(int port, bool clear) {
    ScriptModem* m = modemOf(port);
    if (!m) return;
    Arrival a;
    a.clearToSend = clear ? 1 : 0;
    queue(*m, std::move(a));
    lineChanged(port);
}

int scriptModemPending(int port) {
    ScriptModem* m = modemOf(port);
    if (!m) return 0;
    int n = 0;
    for (const Arrival& a : m->arrivals) n += static_cast<int>(a.bytes.size());
    return n;
}

std::string scriptModemOutput(int port) {
    ScriptModem* m = modemOf(port);
    return m ? m->output : std::string();
}

void scriptModemClearOutput(int port) {
    if (ScriptModem* m = modemOf(port)) m->output.clear();
}

void scriptModemWhenSent(int port, size_t bytes, void (*action)()) {
    ScriptModem* m = modemOf(port);
    if (!m) return;
    m->actionAt = bytes;
    m->action = action;
}

std::vector<size_t> scriptModemOutputWhenTaken(int port) {
    ScriptModem* m = modemOf(port);
    return m ? m->outputWhenTaken : std::vector<size_t>{};
}

int scriptModemRunsTaken(int port) {
    ScriptModem* m = modemOf(port);
    return m ? m->runsTaken : 0;
}

void scriptSetCarrier(int port, bool present) {
    ScriptModem* m = modemOf(port);
    if (!m) return;
    if (present)
        m->carrier = true;
    else
        dropCarrier(*m);
    lineChanged(port);
}

void scriptSetClearToSend(int port, bool clear) {
    if (ScriptModem* m = modemOf(port)) m->clearToSend = clear;
    lineChanged(port);
}

void scriptSetRtsFlowControl(int port, bool on) {
    if (ScriptModem* m = modemOf(port)) m->honoursRts = on;
    lineChanged(port);
}

ScriptModemControl scriptModemControl(int port) {
    ScriptModem* m = modemOf(port);
    return m ? m->control : ScriptModemControl{};
}

ScriptModemFormat scriptModemFormat(int port) {
    ScriptModem* m = modemOf(port);
    return m ? m->format : ScriptModemFormat{};
}
