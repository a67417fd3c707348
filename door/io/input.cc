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

// One wait for a key: the start of the wait, then the polling until a key comes. Returns
// false when the local key was one of the sysop's (the wait then starts afresh). A byte from
// the modem is passed on as it came, NUL included.
bool waitForKey(uint8_t& key) {
    bool remote = doorSession.baudRate != 0;
    int32_t lastActivity = doorSecondsOfDay();
    doorUpdateStatus(false);
    int16_t strikes = 0;
    if (remote && !serialCarrier()) programExit(0, "hang-up");  // the caller hung up: no one to tell

    while (!consoleKeyPressed() && !(remote && serialCharReady())) {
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
    key = serialReadChar();
    return true;
}

// The echoed line input shared by doorReadLine and doorReadNumber.
Text readEchoedLine() {
    Text line;
    for (;;) {
        char ch = static_cast<char>(doorReadKey());
        if (ch == 8) {
            if (line.length > 0) {
                --line.length;
                doorWrite("\b");
            }
        } else if (ch == 13) {
            doorWriteLn("");
            return line;
        } else {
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
