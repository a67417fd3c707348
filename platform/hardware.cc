// Placeholder until the UARTs are modelled: every port reads FFh, nothing is wired.
#include "platform/hardware.h"
#include "platform/host.h"

// Keeps a table of interrupt handlers that can be set, read back and cleared, though nothing in
// this code calls them; port reads and writes do no more than notify the platform through
// platformPoll and platformActivity.
static InterruptHandler vectors[256];
static bool interruptsEnabled = true;

uint8_t portIn(uint16_t) { platformPoll(); return 0xFF; }
void portOut(uint16_t, uint8_t) { platformActivity(); }
void cpuDisableInterrupts() { interruptsEnabled = false; }
void cpuEnableInterrupts() { interruptsEnabled = true; }
InterruptHandler dosGetIntVec(uint8_t vector) { return vectors[vector]; }
void dosSetIntVec(uint8_t vector, InterruptHandler handler) { vectors[vector] = handler; }
bool hardwareService() { return false; }
void hardwareReset() {
    for (auto& v : vectors) v = nullptr;
    interruptsEnabled = true;
}
