// Keyboard and modem input. Every wait for a key polls the local keyboard and, in a remote
// session, the modem's receive ring, and meanwhile ends the session when the carrier is gone,
// the caller has been idle for more than three minutes, or the time is used up.
#include "door/io/input.h"

#include <cstdio>

#include "door/console/hotkeys.h"
#include "door/console/status.h"
#include "door/io/output.h"
#include "door/io/serial.h"
#include "door/io/wait.h"
#include "door/session/door_session.h"
#include "platform/pc/clock.h"
#include "platform/pc/colour.h"
#include "platform/pc/comm_ports.h"
#include "platform/pc/console.h"
#include "platform/pc/program.h"

namespace {

// The status area is redrawn when more seconds than this pass in an idle wait.
constexpr int32_t statusPeriod = 60;

constexpr uint8_t backspace = 8;
constexpr uint8_t enter = 13;
constexpr uint8_t esc = 27;
constexpr uint8_t del = 127;  // what the Backspace key of most of today's terminals sends

// A terminal sends the sequence of a cursor or function key in one piece, but a slow or
// jittery link may space its bytes out: a byte that does not follow the one before within
// this many BIOS ticks of its arrival is not part of one (the caller pressed Esc). Six ticks
// are at least five whole ticks, 275 ms, and at most 385 ms.
constexpr uint16_t sequenceGapTicks = 6;
// No key's sequence has more bytes after its "[" than this.
constexpr int longestSequence = 16;

// A modem byte read to see whether an ESC began a key's sequence, when it did not: the next
// key, with the tick it came at.
int16_t keptModemByte = -1;
uint16_t keptModemTick = 0;
uint16_t modemByteTick = 0;  // when the last byte modemRead gave came

// A limit's message is on its way: a wait that runs out meanwhile ends with it.
bool expiring = false;

bool modemReady() { return keptModemByte >= 0 || serialCharReady(); }

uint8_t modemRead() {
    if (keptModemByte < 0) {
        uint8_t byte = serialReadChar();
        modemByteTick = serialLastReadTick();
        return byte;
    }
    auto byte = static_cast<uint8_t>(keptModemByte);
    modemByteTick = keptModemTick;
    keptModemByte = -1;
    return byte;
}

void keepModemByte(uint8_t byte, uint16_t tick) {
    keptModemByte = byte;
    keptModemTick = tick;
}

// The modem's next byte when it came within a sequence gap of the one before (which came at
// tick). The gap is counted from the bytes' arrival, so a door that was busy meanwhile
// neither shortens nor lengthens it.
bool nextSequenceByte(uint8_t& byte, uint16_t& tick) {
    while (!serialCharReady()) {
        if (static_cast<uint16_t>(biosTickCount() - tick) >= sequenceGapTicks) return false;
    }
    byte = serialReadChar();
    uint16_t came = serialLastReadTick();
    if (static_cast<uint16_t>(came - tick) >= sequenceGapTicks) {
        keepModemByte(byte, came);
        return false;
    }
    tick = came;
    return true;
}

bool isFinalByte(uint8_t b) { return b >= 0x40 && b <= 0x7E; }

// After an ESC from the modem: true when it began what a terminal sends for a cursor or
// function key (ESC [ parameters and a final byte, ESC O and a letter; the Linux console's
// ESC [ [ letter), which is then read to its end and dropped. A byte that cannot belong to
// the sequence is kept as the next key.
bool dropKeySequence() {
    uint8_t byte;
    uint16_t tick = modemByteTick;
    if (!nextSequenceByte(byte, tick)) return false;  // Esc on its own
    if (byte == 'O') {
        if (nextSequenceByte(byte, tick) && !isFinalByte(byte)) keepModemByte(byte, tick);
        return true;
    }
    if (byte != '[') {
        keepModemByte(byte, tick);
        return false;
    }
    for (int i = 0; i < longestSequence; ++i) {
        if (!nextSequenceByte(byte, tick)) return true;
        if (byte == '[' && i == 0) continue;  // ESC [ [ A: F1 on the Linux console
        if (isFinalByte(byte)) return true;
        if (byte < 0x20 || byte > 0x3F) {  // neither a parameter nor an intermediate byte
            keepModemByte(byte, tick);
            return true;
        }
    }
    return true;
}

// One wait for a key: the start of the wait, then the polling until a key comes. Returns
// false when the local key was one of the sysop's (the wait then starts afresh). A byte from
// the modem is passed on as it came, NUL included.
bool waitForKey(uint8_t& key) {
    bool remote = doorSession.baudRate != 0;
    doorIdlePromptStart();
    int32_t lastStatus = doorSecondsOfDay();
    doorUpdateStatus(false);
    if (remote && !serialCarrier()) programExit(0, "hang-up");  // the caller hung up: no one to tell

    while (!consoleKeyPressed() && !(remote && modemReady())) {
        // The idle time is the one every wait reads: the caller's XOFF or XON starts it over
        // here too, and a line wait or lock wait that follows goes on counting it.
        if (doorIdleSeconds() > doorIdleLimitSeconds) {
            doorUpdateStatus(false);
            doorExpire("Keyboard input time has expired!", "inactivity");
        }
        if (doorSecondsBetween(lastStatus, doorSecondsOfDay()) > statusPeriod) {
            doorUpdateStatus(false);
            lastStatus = doorSecondsOfDay();
        }
        if (doorTimeLeft() < 1) doorExpire("Sorry, your time has expired!", "time up");
    }
    // The sysop's key goes before the caller's byte when both are waiting.
    // A key from either side ends the idle time: the wait it ended is where the next wait's
    // or wait's count begins.
    doorIdleRestart();
    if (consoleKeyPressed()) {
        key = doorHotKey();
        return key != 0;
    }
    key = modemRead();
    // A cursor or function key does nothing; the wait starts afresh, as after a sysop's key.
    return !(key == esc && dropKeySequence());
}

// The echoed line input shared by doorReadLine and doorReadNumber.
Text readEchoedLine() {
    Text line;
    for (;;) {
        uint8_t key = doorReadKey();
        if (key == backspace || key == del) {
            if (line.length > 0) {
                --line.length;
                // A character that was not echoed has nothing on the screens to rub out.
                if (doorEchoShows(static_cast<uint8_t>(line.chars[line.length]))) doorWriteBackspace();
            }
        } else if (key == enter) {
            doorWriteLn("");
            return line;
        } else {
            textAppendChar(line, static_cast<char>(key));  // a full line keeps its 255 characters; the echo still goes
            doorWriteEcho(key);
        }
    }
}

// The log's reason for an inactivity end. On standard input and output a caller who hung up
// looks to the door like one who stopped typing when the BBS does not pass the hang-up on
// (no SIGHUP, standard input left open), so the line names that likely cause.
std::string_view inactivityReason(std::string_view reason) {
    Text wire;
    if (reason != "inactivity" || doorSession.baudRate == 0 || !commPortWiring(doorSession.comPort, wire) ||
        textView(wire).find("=stdio") == std::string_view::npos)
        return reason;
    static char text[2 * textCapacity];
    std::snprintf(text, sizeof text,
                  "inactivity: nothing from the caller on %.*s for 3 minutes; a caller who hung up while the BBS did "
                  "not pass the hang-up on (no SIGHUP, standard input left open) is a likely cause",
                  static_cast<int>(wire.length), wire.chars);
    return text;
}

}  // namespace

void doorExpire(std::string_view message, std::string_view reason) {
    reason = inactivityReason(reason);
    expiring = true;
    doorSetColor(pcYellow, pcBlack);
    doorWriteLn("");
    doorWriteLn(message);
    pauseMs(1000);
    programExit(0, reason);
}

bool doorExpiring() { return expiring; }

void inputReset() {
    keptModemByte = -1;
    keptModemTick = 0;
    modemByteTick = 0;
    expiring = false;
}

uint8_t doorReadKey() {
    uint8_t key = 0;
    while (!waitForKey(key)) {}
    return key;
}

Text doorReadLine() { return readEchoedLine(); }

int16_t doorReadNumber() {
    Text line = readEchoedLine();
    int32_t value = 0;
    if (!textToNumber(textView(line), value)) return 0;
    return static_cast<int16_t>(static_cast<uint16_t>(value & 0xFFFF));
}
