#pragma once
// The host side of DOS file failures: which host file an operation failed on and the
// system's error, kept for the sysop's log when the failure ends the program as a run-time
// error. DOS itself reports only its error code.

#include <climits>
#include <cstddef>
#include <cstdint>

#include "platform/pc/text.h"

/// Remembers the host path of a handle just opened, so that a failure on it names its file.
void dosNoteOpened(int handle, const char* hostPath);
/// The host path noted for handle; "" when none was.
const char* dosHandlePath(int handle);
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

/// Why the host file a DOS path names cannot be opened, as far as the host can tell.
enum class HostFileProblem {
    none,              // it opens
    missing,           // no such file in a directory that exists
    directoryMissing,  // a directory on the way does not exist (`directory` names the first)
    notDirectory,      // something on the way is a file, not a directory (`directory` names it)
    isDirectory,       // the path names a directory
    readOnly,          // no write permission for anybody (the DOS read-only attribute)
    permission,        // the door's user may not open it (or search a directory on the way)
    notWritable,       // the door's user may read it but not write it (or, a directory, not make files in it)
    other,             // another error of the system (`hostErrno`)
};
struct HostFileDiagnosis {
    HostFileProblem problem = HostFileProblem::none;
    int hostErrno = 0;
    bool exists = false;  // the path names something (mode and owner are its)
    unsigned mode = 0;    // the file's permission bits, when it exists
    unsigned owner = 0;   // the file's owner (user id), when it exists
    char hostPath[PATH_MAX] = "";
    char directory[PATH_MAX] = "";
};
/// Looks at the host file DOS path `path` names as an open for reading (readWrite: for
/// reading and writing) would see it, and says what stands in the way. Opens the file at most
/// to see whether it can be, and changes nothing: it may be called without ending the program.
void dosDiagnoseFile(const Text& path, bool readWrite, HostFileDiagnosis& out);
/// Looks at the directory DOS path `path` names as a program that makes a file in it would:
/// there, a directory, and writable and searchable for the user the program runs as
/// (notWritable when not). Makes nothing.
void dosDiagnoseDirectory(const Text& path, HostFileDiagnosis& out);
/// The problem in a few words, with the system's reason ("missing: no such file", "unreadable:
/// permission denied ...", "a directory, not a file" ...); "ok" for none.
void dosDescribeProblem(const HostFileDiagnosis& diagnosis, char* text, size_t capacity);
