// The local keyboard's keys: ordinary keys go to the door's input; extended keys are read
// whole and dropped until the sysop's keys are built.
#include "door/console/hotkeys.h"

#include "platform/console.h"

uint8_t shellScreenSave[4000];

uint8_t doorHotKey() {
    uint8_t key = consoleReadKey();
    if (key != 0) return key;
    consoleReadKey();  // the scan code
    return 0;
}

void doorDosShell() {}
void doorReplayScreen(const uint8_t*) {}
