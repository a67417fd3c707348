#pragma once
// The list of running doors for `kezboard attach` with no socket path. Inside the platform only.

/// Prints node, pid, caller, minutes on, whether a sysop is attached and the socket of every
/// door listening in directory (a stale socket is left out). The client's exit code: 0, or 1
/// when the directory cannot be read.
int attachListDoors(const char* directory);
