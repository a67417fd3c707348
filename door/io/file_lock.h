#pragma once
// Locks on the files that several nodes share: another node may hold the board list a moment.

#include <cstdint>

#include "platform/pc/text_file.h"

/// How long the door waits for a lock that another program holds.
constexpr int32_t doorLockWaitSeconds = 30;

/// Locks an open text file, shared (to read it) or exclusive (to write it), as a DOS program
/// on a network does: while another program holds a lock that conflicts, it tries again after
/// each wait step (doorWaitStep: F9, the time limit, signals and a hang-up stay in force) for
/// up to doorLockWaitSeconds. dosOk; dosErrLockViolation when the lock did not come free in
/// time; any other DOS error at once. May end the program.
int16_t doorLockFile(TextFile& file, bool exclusive);

/// Opens the file at path with `open` and locks it as doorLockFile does. A program that
/// replaces the file (writes a new one beside it and renames it into place, holding the
/// exclusive lock on the old one) may do so while this one waits: once the lock is held on
/// a file the name no longer stands for, it is let go and the file at the name opened and
/// locked again, so a line is never appended to a file nobody reads. Results as
/// doorLockFile, or the error of the open; on any failure the file is closed.
int16_t doorOpenLocked(TextFile& file, const Text& path, bool exclusive, int16_t (*open)(TextFile&, const Text&));

/// What a wait for a lock does between its tries: doorWaitStep for the door (F9, the time
/// limit); a sysop's command without a caller gives its own. nullptr puts doorWaitStep back.
void doorSetLockWaitStep(void (*step)());
