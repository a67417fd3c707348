#pragma once
// The host side of DOS file failures: which host file an operation failed on and the
// system's error, kept for the sysop's log when the failure ends the program as a run-time
// error. DOS itself reports only its error code.

#include <cstddef>
#include <cstdint>

/// Remembers the host path of a handle just opened, so that a failure on it names its file.
void dosNoteOpened(int handle, const char* hostPath);
/// An operation on hostPath failed with DOS error `code`; hostErrno is the system's error,
/// or 0 when DOS refused on its own, which `what` then explains. Returns code.
int16_t dosNoteFailure(int16_t code, const char* hostPath, int hostErrno, const char* what = nullptr);
/// The same for an operation on an open handle.
int16_t dosNoteHandleFailure(int16_t code, int handle, int hostErrno, const char* what = nullptr);
/// The DOS code of the system's error on an open handle (errno as it stands), noted as a
/// failure of that handle's file.
int16_t dosHandleErrno(int handle, bool writing);
/// The latest failure that gave `code`, as "HOST PATH: error text"; false when none is known.
bool dosDescribeFailure(int16_t code, char* text, size_t capacity);
/// Forgets every failure and handle (a new run).
void dosFailureReset();
