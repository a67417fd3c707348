// Call points: every platform entry point passes through here. Pending interrupts are taken,
// requests from signals and Ctrl-Break acted on, and a run of polls that found nothing new
// ends in an idle wait in the host instead of spinning. The wait lasts until the next thing
// the program can see change: input from the host, or, when the program has been reading
// the clock, the clock's next value it looks at (a new second of the DOS time of day, a new
// BIOS tick).
#include "platform/pc/backend.h"
#include "platform/pc/machine.h"

#include <csignal>

#include "platform/pc/console.h"
#include "platform/pc/program.h"

const HostBackend* host = nullptr;

namespace {

// The first idle wait after something happened lasts at most this long: a program that times
// a short gap with the clock's hundredths (the bytes of a terminal's key sequence) sees it
// pass. Once it has waited that long with nothing new, it waits for what it is watching.
constexpr int64_t firstIdleUs = 50 * 1000;

constexpr int64_t microsPerSecond = 1000000;
// The PC's timer: 1,193,182 Hz divided by 65,536, about 18.2 ticks a second.
constexpr int64_t timerHz = 1193182;
constexpr int64_t timerDivisor = 65536;

ClockWatch clockWatched = ClockWatch::none;
// The handle whose lock the program waits for, and how; -1: none.
int lockWaitHandle = -1;
bool lockWaitExclusive = false;
volatile sig_atomic_t breakRequested = 0;
volatile sig_atomic_t hangupRequested = 0;
volatile sig_atomic_t terminateRequested = 0;
volatile sig_atomic_t interruptRequested = 0;

void actOnRequests() {
    // The exit handler runs to its end; the program is ending anyway.
    if (programEnding()) return;
    platformRequestWaiting = 0;
    if (hangupRequested) {
        hangupRequested = 0;
        programExit(0, "SIGHUP");
    }
    if (terminateRequested) {
        terminateRequested = 0;
        programExit(143, "SIGTERM");
    }
    if (interruptRequested) {
        interruptRequested = 0;
        programExit(255, "SIGINT");
    }
    if (breakRequested) {
        breakRequested = 0;
        consoleWrite("^C\r\n");
        programExit(255, "Ctrl-Break");
    }
}

void callPoint() {
    if (callPoints.inService) return;
    if (hardwareServiceDue && hardwareService()) {
        callPoints.pollsWithoutActivity = 0;
        callPoints.idledSinceActivity = false;
    }
    if (platformRequestWaiting) actOnRequests();
}

// Microseconds from usOfDay until the clock the program watches shows a new value; -1 when it
// watches none.
int64_t untilClockChanges(int64_t usOfDay) {
    switch (clockWatched) {
    case ClockWatch::ticks: {
        int64_t tick = usOfDay * timerHz / (timerDivisor * microsPerSecond);
        // The first microsecond of the next tick, rounded up.
        int64_t next = ((tick + 1) * timerDivisor * microsPerSecond + timerHz - 1) / timerHz;
        return next - usOfDay;
    }
    case ClockWatch::dosTime:
        return microsPerSecond - usOfDay % microsPerSecond;
    case ClockWatch::none:
        break;
    }
    return -1;
}

// How long the idle wait may last, in milliseconds (rounded up, so the new value is there when
// the program looks); -1 for as long as no input comes.
int idleWaitMs() {
    int64_t wait = clockWatched == ClockWatch::none ? -1 : untilClockChanges(host->microsOfDay());
    if (!callPoints.idledSinceActivity && (wait < 0 || wait > firstIdleUs)) wait = firstIdleUs;
    if (wait < 0) return -1;
    return static_cast<int>((wait + 999) / 1000);
}

}  // namespace

CallPointState callPoints;
volatile sig_atomic_t platformRequestWaiting = 0;

void platformRequestBreak() {
    breakRequested = 1;
    platformRequestWaiting = 1;
}
void platformRequestHangup() {
    hangupRequested = 1;
    platformRequestWaiting = 1;
}
void platformRequestInterrupt() {
    interruptRequested = 1;
    platformRequestWaiting = 1;
}
void platformRequestTerminate() {
    terminateRequested = 1;
    platformRequestWaiting = 1;
}
bool platformEndRequested() { return hangupRequested || terminateRequested; }

bool platformRequestPending() { return breakRequested || hangupRequested || terminateRequested; }

void platformClearRequests() {
    breakRequested = 0;
    hangupRequested = 0;
    terminateRequested = 0;
    interruptRequested = 0;
    platformRequestWaiting = 0;
}

void platformResetCallPoints() {
    callPoints = CallPointState{};
    clockWatched = ClockWatch::none;
    lockWaitHandle = -1;
}

void platformLockWaitBegin(int handle, bool exclusive) {
    if (handle == lockWaitHandle && exclusive == lockWaitExclusive) return;  // the same wait goes on
    platformLockWaitEnd(lockWaitHandle);
    lockWaitHandle = handle;
    lockWaitExclusive = exclusive;
    if (host->lockWaitBegin) host->lockWaitBegin(handle, exclusive);
}

void platformLockWaitEnd(int handle) {
    if (handle < 0 || handle != lockWaitHandle) return;
    lockWaitHandle = -1;
    if (host->lockWaitEnd) host->lockWaitEnd(handle);
}

void platformWatchClock(ClockWatch watch) {
    // Ticks are the finer of the two: a program reading both sees every tick.
    if (watch == ClockWatch::ticks || clockWatched == ClockWatch::none) clockWatched = watch;
}

void platformPollSlow() {
    if (callPoints.inService) return;
    callPoint();
    if (++callPoints.pollsWithoutActivity >= pollsBeforeIdle) {
        int waitMs = idleWaitMs();
        callPoints.pollsWithoutActivity = 0;
        callPoints.idledSinceActivity = true;
        clockWatched = ClockWatch::none;
        host->idle(waitMs);
        callPoint();
    }
}

void platformActivitySlow() {
    callPoints.pollsWithoutActivity = 0;
    callPoints.idledSinceActivity = false;
    callPoint();
    if (++callPoints.activitiesSinceLook >= activitiesBetweenLooks && !callPoints.inService) {
        callPoints.activitiesSinceLook = 0;
        if (host->busy) host->busy();
    }
}
