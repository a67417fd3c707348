// Keyboard and modem input. Every wait for a key polls the local keyboard and, in a remote
// session, the modem's receive ring, and meanwhile ends the session when the carrier is gone,
// the caller has been idle for three periods of more than a minute, or the time is used up.
#include "door/io/input.h"

#include "door/console/hotkeys.h"
#include "door/console/status.h"
#include "door/io/output.h"
#include "door/io/serial.h"
#include "door/session/door_session.h"
#include "platform/pc/clock.h"
#include "platform/pc/colour.h"
#include "platform/pc/console.h"
#include "platform/pc/program.h"

namespace {

constexpr int32_t inactivityPeriod = 60;  // a period runs out when more seconds than this pass
constexpr int16_t strikesAllowed = 3;

constexpr uint8_t backspace = 8;
constexpr uint8_t enter = 13;
constexpr uint8_t esc = 27;
constexpr uint8_t del = 127;  // what the Backspace key of most of today's terminals sends

// A terminal sends the sequence of a cursor or function key in one piece: a byte that does not
// follow within this many hundredths of a second is not part of one (the caller pressed Esc).
constexpr int32_t sequenceGapHundredths = 5;
// No key's sequence has more bytes after its "[" than this.
constexpr int longestSequence = 16;
constexpr int32_t hundredthsPerDay = 86400 * 100;

// A modem byte read to see whether an ESC began a key's sequence, when it did not: the next key.
int16_t heldModemByte = -1;

bool modemReady() { return heldModemByte >= 0 || serialCharReady(); }

uint8_t modemRead() {
    if (heldModemByte < 0) return serialReadChar();
    auto byte = static_cast<uint8_t>(heldModemByte);
    heldModemByte = -1;
    return byte;
}

int32_t hundredthsOfDay() {
    TimeOfDay t = dosGetTime();
    return ((t.hour * 60 + t.minute) * 60 + t.second) * 100 + t.hundredths;
}

// The modem's next byte when it comes within a sequence gap.
bool nextSequenceByte(uint8_t& byte) {
    int32_t start = hundredthsOfDay();
    while (!serialCharReady()) {
        int32_t now = hundredthsOfDay();
        int32_t waited = now >= start ? now - start : now + hundredthsPerDay - start;
        if (waited >= sequenceGapHundredths) return false;
    }
    byte = serialReadChar();
    return true;
}

bool isFinalByte(uint8_t b) { return b >= 0x40 && b <= 0x7E; }

// After an ESC from the modem: true when it began what a terminal sends for a cursor or
// function key (ESC [ parameters and a final byte, ESC O and a letter; the Linux console's
// ESC [ [ letter), which is then read to its end and dropped. A byte that cannot belong to
// the sequence is held as the next key.
bool dropKeySequence() {
    uint8_t byte;
    if (!nextSequenceByte(byte)) return false;  // Esc on its own
    if (byte == 'O') {
        if (nextSequenceByte(byte) && !isFinalByte(byte)) heldModemByte = byte;
        return true;
    }
    if (byte != '[') {
        heldModemByte = byte;
        return false;
    }
    for (int i = 0; i < longestSequence; ++i) {
        if (!nextSequenceByte(byte)) return true;
        if (byte == '[' && i == 0) continue;  // ESC [ [ A: F1 on the Linux console
        if (isFinalByte(byte)) return true;
        if (byte < 0x20 || byte > 0x3F) {  // neither a parameter nor an intermediate byte
            heldModemByte = byte;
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
    int32_t lastActivity = doorSecondsOfDay();
    doorUpdateStatus(false);
    int16_t strikes = 0;
    if (remote && !serialCarrier()) programExit(0, "hang-up");  // the caller hung up: no one to tell

    while (!consoleKeyPressed() && !(remote && modemReady())) {
        if (doorSecondsBetween(lastActivity, doorSecondsOfDay()) > inactivityPeriod) {
            doorUpdateStatus(false);
            lastActivity = doorSecondsOfDay();
            ++strikes;
            if (strikes >= strikesAllowed) doorExpire("Keyboard input time has expired!", "inactivity");
        }
        if (doorTimeLeft() < 1) doorExpire("Sorry, your time has expired!", "time up");
    }
    // The sysop's key goes before the caller's byte when both are waiting.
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
                doorWriteBackspace();
            }
        } else if (key == enter) {
            doorWriteLn("");
            return line;
        } else {
            char ch = static_cast<char>(key);
            textAppendChar(line, ch);  // a full line keeps its 255 characters; the echo still goes
            doorWrite(std::string_view(&ch, 1));
        }
    }
}

}  // namespace

void doorExpire(std::string_view message, std::string_view reason) {
    doorSetColor(pcYellow, pcBlack);
    doorWriteLn("");
    doorWriteLn(message);
    pauseMs(1000);
    programExit(0, reason);
}

void inputReset() { heldModemByte = -1; }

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
