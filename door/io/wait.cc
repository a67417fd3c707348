// One step of a wait that is not a wait for a key. The door must stay in the sysop's and the
// clock's hands while it waits for the caller's line or for another node's lock: F9 and the
// time limit work there as they do at a prompt, and the platform's call points (reached by
// the keyboard test below) act on signals, Ctrl-Break and a hang-up. A message that ends the
// door from inside a hold must not wait for the line again: the line is what is stuck.
//
// The caller's idle time is one clock for every wait: a prompt, a held line and a held lock
// all read it, so waits that follow one another (a prompt that runs out while his XOFF holds
// its message) add up on it instead of each starting its own three minutes.
#include "door/io/wait.h"

#include "door/console/hotkeys.h"
#include "door/console/status.h"
#include "door/io/input.h"
#include "door/io/serial.h"
#include "door/session/door_session.h"

namespace {

bool idleStarted = false;   // false until the first wait or hold looks at the idle time
int32_t idleSince = 0;      // seconds of the day: when the idle time last started over
uint16_t receivedSeen = 0;  // the driver's count of the caller's bytes at that moment
bool lineTookOutput = false;

// From here the line's waits give up at once. When a limit's message is what waits (a prompt
// ran out while the caller's XOFF held its message), that message goes on as far as the line
// takes it; otherwise this hold's own message is sent.
void endFromHold(const char* message, const char* reason) {
    serialStopWaiting();
    if (!doorExpiring()) doorExpire(message, reason);
}

}  // namespace

void doorIdleRestart() {
    idleStarted = true;
    idleSince = doorSecondsOfDay();
    receivedSeen = serialReceivedCount();
    lineTookOutput = false;
}

int32_t doorIdleSeconds() {
    // Any byte from the caller counts, his XOFF and XON too; in a local session the port is
    // not the caller's. Output the line took means the door was sending, not waiting on him.
    if (!idleStarted || (doorSession.baudRate != 0 && serialReceivedCount() != receivedSeen) || lineTookOutput)
        doorIdleRestart();
    return doorSecondsBetween(idleSince, doorSecondsOfDay());
}

void doorHoldStep() {
    doorTakeEndKey();
    if (doorTimeLeft() < 1) endFromHold("Sorry, your time has expired!", "time up");
    if (doorIdleSeconds() > doorIdleLimitSeconds) endFromHold("Keyboard input time has expired!", "inactivity");
}

void doorLineHoldStep() { doorHoldStep(); }

void doorLineHoldEnd() { lineTookOutput = true; }

void doorHoldReset() {
    idleStarted = false;
    idleSince = 0;
    receivedSeen = 0;
    lineTookOutput = false;
}
