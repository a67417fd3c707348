#pragma once
// Locks on the files that several nodes share: another node may hold the board list a moment.

#include <cstdint>

#include "platform/pc/text_file.h"

/// How long the door waits for a lock that another program holds.
constexpr int32_t doorLockWaitSeconds = 30;

/// Locks an open text file, shared (to read it) or exclusive (to write it), as a DOS program
/// on a network does: while another program holds a lock that conflicts, it tries again after
/// each hold step (doorHoldStep: F9, the time limit, signals and a hang-up stay in force) for
/// up to doorLockWaitSeconds. dosOk; dosErrLockViolation when the lock did not come free in
/// time; any other DOS error at once. May end the program.
int16_t doorLockFile(TextFile& file, bool exclusive);
