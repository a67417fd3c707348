#pragma once
// The host's side of a lock wait (HostBackend::lockWaitBegin, lockWaitEnd): a thread of its
// own blocks in flock(2) for the program, so the lock is the program's the moment its holder
// lets it go, and the program's idle wait ends through the wake pipe. Inside the platform only.

/// Starts waiting for the lock on handle (an open file that holds no lock): on a second
/// descriptor of the same open file, shared or exclusive. Once the lock is taken the
/// program's idle wait ends (pollSetWake) and the program's own try on handle finds it held.
/// A wait on another handle is ended first. Without a thread (none could be started) the
/// program's tries come at its idle waits' ends, as without this.
void lockWaitBegin(int handle, bool exclusive);
/// Ends the wait on handle, if it is the one under way: a waiter still blocked is
/// interrupted and joined, and its descriptor closed. A lock it took stays with the open file.
void lockWaitEnd(int handle);
/// True while the waiter has taken the lock and lockWaitEnd has not come yet.
bool lockWaitTaken();
