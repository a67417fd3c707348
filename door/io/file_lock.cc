// Waiting for a lock on a shared file. A node that holds the board list writes one line or
// copies the list and lets it go, so a lock is normally free again within a moment; one that
// stays taken (a program of the sysop's, a node that hangs) must not freeze the door.
#include "door/io/file_lock.h"

#include "door/console/status.h"
#include "door/io/wait.h"
#include "platform/pc/dos_failure.h"
#include "platform/pc/dos_file.h"
#include "platform/pc/program.h"

static void (*lockWaitStep)() = doorWaitStep;

void doorSetLockWaitStep(void (*step)()) { lockWaitStep = step ? step : doorWaitStep; }

int16_t doorLockFile(TextFile& file, bool exclusive) {
    int32_t start = doorSecondsOfDay();
    for (;;) {
        int16_t result = textLock(file, exclusive);
        if (result != dosErrLockViolation) return result;
        if (doorSecondsBetween(start, doorSecondsOfDay()) >= doorLockWaitSeconds) {
            // The caller ends the door with the read or write error this stands for; the
            // sysop's log says first which file stayed locked.
            dosNoteHandleFailure(result, file.handle, 0, "locked by another program for 30 seconds");
            char cause[512];
            if (dosDescribeFailure(result, cause, sizeof cause)) programLog(cause);
            return result;
        }
        lockWaitStep();
    }
}

int16_t doorOpenLocked(TextFile& file, const Text& path, bool exclusive, int16_t (*open)(TextFile&, const Text&)) {
    for (;;) {
        int16_t result = open(file, path);
        if (result != dosOk) return result;
        result = doorLockFile(file, exclusive);
        bool same = false;
        if (result == dosOk) result = dosHandleNamesPath(file.handle, path, same);
        if (result == dosOk && same) return dosOk;
        textClose(file);
        if (result != dosOk) return result;
    }
}
