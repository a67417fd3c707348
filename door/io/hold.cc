// One step of a wait that is not a wait for a key. The door must stay in the sysop's and the
// clock's hands while it waits for the caller's line or for another node's lock: F9 and the
// time limit work there as they do at a prompt, and the platform's call points (reached by
// the keyboard test below) act on signals, Ctrl-Break and a hang-up. A message that ends the
// door from inside a hold must not wait for the line again: the line is what is stuck.
#include "door/io/hold.h"

#include "door/console/hotkeys.h"
#include "door/console/status.h"
#include "door/io/input.h"
#include "door/io/serial.h"

namespace {

// A caller whose line has been held this long without sending anything is idle.
constexpr int32_t lineHoldIdleSeconds = 180;

bool lineHeld = false;
int32_t lastCallerActivity = 0;  // seconds of the day: the hold's start or the caller's last byte
uint16_t receivedSeen = 0;

[[noreturn]] void endFromHold(const char* message, const char* reason) {
    serialStopWaiting();
    doorExpire(message, reason);
}

}  // namespace

void doorHoldStep() {
    doorTakeEndKey();
    if (doorTimeLeft() < 1) endFromHold("Sorry, your time has expired!", "time up");
}

void doorLineHoldStep() {
    uint16_t received = serialReceivedCount();
    if (!lineHeld || received != receivedSeen) {
        lineHeld = true;
        receivedSeen = received;
        lastCallerActivity = doorSecondsOfDay();
    } else if (doorSecondsBetween(lastCallerActivity, doorSecondsOfDay()) > lineHoldIdleSeconds) {
        endFromHold("Keyboard input time has expired!", "inactivity");
    }
    doorHoldStep();
}

void doorLineHoldEnd() { lineHeld = false; }

void doorHoldReset() {
    lineHeld = false;
    lastCallerActivity = 0;
    receivedSeen = 0;
}
