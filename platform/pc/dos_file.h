#pragma once
// DOS files on the host file system: paths and drives (dos_path.h), text files by the DOS
// run-time's rules (text_file.h), record files (record_file.h) and the directory search
// (dos_search.h), with the operations on a file by its name here. Every operation returns a
// DOS error code (0 = success), so a caller can either test it or pass it to requireIo().

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/pc/dos_path.h"
#include "platform/pc/dos_search.h"
#include "platform/pc/record_file.h"
#include "platform/pc/text.h"
#include "platform/pc/text_file.h"

// DOS and run-time error codes.
enum : int16_t {
    dosOk = 0,
    dosErrFileNotFound = 2,
    dosErrPathNotFound = 3,
    dosErrTooManyOpenFiles = 4,
    dosErrAccessDenied = 5,
    dosErrInvalidHandle = 6,
    dosErrNoMoreFiles = 18,
    dosErrLockViolation = 33,
    dosErrFileExists = 80,
    dosErrDiskRead = 100,
    dosErrDiskWrite = 101,
    dosErrFileNotOpen = 103,
    dosErrNotOpenForInput = 104,
    dosErrNotOpenForOutput = 105,
    dosErrInvalidNumber = 106,
    dosErrCriticalBase =
        150,  // + the critical-error code: 150 write-protected, 152 drive not ready, 162 hardware failure
};

/// The first failure of a run of operations counts; later ones do not hide it (the DOS
/// run-time's IOResult after several calls).
inline void dosKeepFirstError(int16_t& status, int16_t result) {
    if (status == dosOk) status = result;
}
/// The first failure of two operations done one after the other (an operation, then the close).
constexpr int16_t dosFirstError(int16_t first, int16_t second) { return first != dosOk ? first : second; }

/// Maps a host errno to the DOS error code DOS would have reported; `writing` chooses
/// 101 over 100 for plain I/O errors.
int16_t dosErrorFromErrno(int err, bool writing);

/// Renames file `from` over file `to` in one step, replacing `to` when it exists (a reader
/// sees the old file or the new one, never a part of either). A read-only `to` (no write
/// permission) is not replaced: dosErrAccessDenied, as DOS refuses it.
int16_t dosReplaceFile(const Text& from, const Text& to);
/// DOS function 41h: deletes a file.
int16_t dosErase(const Text& path);

/// For a file another program may rename a new file onto: `same` is true when the open
/// handle is still the file that path names, false when the name now stands for another
/// file (or for none). A lock taken on the handle then guards a file nobody opens any more.
int16_t dosHandleNamesPath(int handle, const Text& path, bool& same);
/// Gives the file open on toHandle the access of the one open on fromHandle (its
/// permissions, and its group where the host lets it), as far as the host allows: a file
/// written to replace another is then open to the same programs.
void dosCopyAccess(int fromHandle, int toHandle);
/// DOS function 4400h (IOCTL): true when the handle is a character device (a terminal)
/// rather than a file.
bool dosHandleIsDevice(int handle);
/// True when the handle is a pipe or socket whose reading end has been closed (`| head` has
/// read what it wanted): a write to it fails for that reason, not for a full disk.
bool dosHandleReaderGone(int handle);

/// Opens the file as raw bytes (readWrite: for reading and writing) and closes it again.
int16_t fileOpenTest(const Text& path, bool readWrite);
