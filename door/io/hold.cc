// One step of a wait that is not a wait for a key. The door must stay in the sysop's and the
// clock's hands while it waits for the caller's line or for another node's lock: F9 and the
// time limit work there as they do at a prompt, and the platform's call points (reached by
// the keyboard test below) act on signals, Ctrl-Break and a hang-up.
#include "door/io/hold.h"

#include "door/console/hotkeys.h"
#include "door/console/status.h"
#include "door/io/input.h"

void doorHoldStep() {
    doorTakeEndKey();
    if (doorTimeLeft() < 1) doorExpire("Sorry, your time has expired!", "time up");
}
