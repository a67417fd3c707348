// The waits that are not waits for a key. The door must stay in the sysop's and the clock's
// hands while it waits for the caller's line or for another node's lock: F9 and the time
// limit work there as they do at a prompt, and the platform's call points (reached by the
// keyboard test below) act on signals, Ctrl-Break and a hang-up. A message that ends the door
// from inside a wait must not wait for the line again: the line is what is stuck.
//
// The caller's idle time is one clock for every wait: a prompt, a line wait and a lock wait
// all read it, so waits that follow one another (a prompt that runs out while his XOFF stops
// its message, a save that waits for the lock and the prompt after it) add up on it instead
// of each starting its own three minutes.
#include "door/io/wait.h"

#include "door/console/hotkeys.h"
#include "door/console/status.h"
#include "door/io/input.h"
#include "door/io/serial.h"
#include "door/session/door_session.h"

namespace {

bool idleStarted = false;   // false until the first wait looks at the idle time
int32_t idleSince = 0;      // seconds of the day: when the idle time last started over
uint16_t receivedSeen = 0;  // the driver's count of the caller's bytes at that moment
bool stepCounted = false;   // a wait step has read the idle time since it last started over
bool lineWaiting = false;   // a line wait step came since the line last took output
bool lineMoved = false;     // the line took output at the end of a line wait since the last look

// From here the line's waits give up at once. When a limit's message is what waits (a prompt
// ran out while the caller's XOFF stopped its message), that message goes on as far as the
// line takes it; otherwise this wait's own message is sent.
void endFromWait(const char* message, const char* reason) {
    serialStopWaiting();
    if (!doorExpiring()) doorExpire(message, reason);
}

}  // namespace

void doorIdleRestart() {
    idleStarted = true;
    idleSince = doorSecondsOfDay();
    receivedSeen = serialReceivedCount();
    stepCounted = false;
    lineMoved = false;
}

void doorIdlePromptStart() {
    if (!idleStarted || !stepCounted) doorIdleRestart();
}

int32_t doorIdleSeconds() {
    // Any byte from the caller counts, his XOFF and XON too; in a local session the port is
    // not the caller's. The line taking output after a line wait means the door was sending,
    // not waiting on him; output that went without a wait says nothing of him.
    if (!idleStarted || (doorSession.baudRate != 0 && serialReceivedCount() != receivedSeen) || lineMoved)
        doorIdleRestart();
    return doorSecondsBetween(idleSince, doorSecondsOfDay());
}

void doorWaitStep() {
    doorTakeEndKey();
    if (doorTimeLeft() < 1) endFromWait("Sorry, your time has expired!", "time up");
    int32_t idle = doorIdleSeconds();
    stepCounted = true;
    if (idle > doorIdleLimitSeconds) endFromWait("Keyboard input time has expired!", "inactivity");
}

void doorLineWaitStep() {
    lineWaiting = true;
    doorWaitStep();
}

void doorLineTookOutput() {
    if (!lineWaiting) return;
    lineWaiting = false;
    lineMoved = true;
}

void doorWaitReset() {
    idleStarted = false;
    idleSince = 0;
    receivedSeen = 0;
    stepCounted = false;
    lineWaiting = false;
    lineMoved = false;
}
