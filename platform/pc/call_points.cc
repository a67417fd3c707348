// Call points: every platform entry point passes through here. Pending interrupts are taken,
// requests from signals and Ctrl-Break acted on, and a run of polls that found nothing new
// ends in an idle wait in the host instead of spinning.
#include "platform/pc/backend.h"
#include "platform/pc/machine.h"

#include <csignal>

#include "platform/pc/console.h"
#include "platform/pc/program.h"

const HostBackend* host = nullptr;

// After this many polls in a row with no activity the program is taken to be waiting.
static constexpr int pollsBeforeIdle = 16;
// The longest idle wait: the program's own checks (clock, inactivity) run at least this often.
static constexpr int idleWaitMs = 50;

static int pollsWithoutActivity = 0;
static bool inService = false;
static volatile sig_atomic_t breakRequested = 0;
static volatile sig_atomic_t hangupRequested = 0;
static volatile sig_atomic_t terminateRequested = 0;

void platformRequestBreak() { breakRequested = 1; }
void platformRequestHangup() { hangupRequested = 1; }
void platformRequestTerminate() { terminateRequested = 1; }
bool platformEndRequested() { return hangupRequested || terminateRequested; }

bool platformRequestPending() { return breakRequested || hangupRequested || terminateRequested; }

void platformClearRequests() {
    breakRequested = 0;
    hangupRequested = 0;
    terminateRequested = 0;
}

static void actOnRequests() {
    // The exit handler runs to its end; the program is ending anyway.
    if (programEnding()) return;
    if (hangupRequested) {
        hangupRequested = 0;
        programExit(0, "SIGHUP");
    }
    if (terminateRequested) {
        terminateRequested = 0;
        programExit(143, "SIGTERM");
    }
    if (breakRequested) {
        breakRequested = 0;
        consoleWrite("^C\r\n");
        programExit(255, "Ctrl-Break");
    }
}

static void callPoint() {
    if (inService) return;
    inService = true;
    bool changed = hardwareService();
    inService = false;
    if (changed) pollsWithoutActivity = 0;
    if (platformRequestPending()) actOnRequests();
}

void platformPoll() {
    if (inService) return;
    callPoint();
    if (++pollsWithoutActivity >= pollsBeforeIdle) {
        pollsWithoutActivity = 0;
        host->idle(idleWaitMs);
        callPoint();
    }
}

// A program that writes without waiting still has its screen shown and its keys (Ctrl-Break
// among them) taken now and then, as a PC shows output at once and takes Ctrl-Break any time.
static constexpr int activitiesBetweenLooks = 2048;
static int activitiesSinceLook = 0;

void platformActivity() {
    pollsWithoutActivity = 0;
    callPoint();
    if (++activitiesSinceLook >= activitiesBetweenLooks && !inService) {
        activitiesSinceLook = 0;
        if (host->busy) host->busy();
    }
}
