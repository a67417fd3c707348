#pragma once
// DOS files on the host file system: paths and drives (dos_path.h), text files by the DOS
// run-time's rules (text_file.h), record files (record_file.h) and the directory search
// (dos_search.h), with the operations on a file by its name here. Every operation returns a
// DOS error code (0 = success), so a caller can either test it or pass it to requireIo().

#include <climits>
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

/// DOS function 41h: deletes a file.
int16_t dosErase(const Text& path);
/// Cuts the file at path to its first `size` bytes (a write of no bytes at that place).
int16_t dosTruncate(const Text& path, int64_t size);

/// For a file another program may rename a new file onto: `same` is true when the open
/// handle is still the file that path names, false when the name now stands for another
/// file (or for none). A lock taken on the handle then guards a file nobody opens any more.
int16_t dosHandleNamesPath(int handle, const Text& path, bool& same);
/// DOS function 4400h (IOCTL): true when the handle is a character device (a terminal)
/// rather than a file.
bool dosHandleIsDevice(int handle);
/// True when the handle is a pipe or socket whose reading end has been closed (`| head` has
/// read what it wanted): a write to it fails for that reason, not for a full disk.
bool dosHandleReaderGone(int handle);

/// Opens the file as raw bytes (readWrite: for reading and writing) and closes it again.
int16_t fileOpenTest(const Text& path, bool readWrite);

// --- Replacing a file -------------------------------------------------------------------
// A file is replaced by writing a new one and putting it in place whole once it is complete:
// a reader sees the old file or the new one, a program that fails or is killed on the way
// leaves the old one, and nobody else who may write in the directory can plant a name that
// turns the write elsewhere. A link that stands for the file stays a link: the new file goes
// where the file itself is.

/// DOS function 5Ah (create temporary file) for a file that is to take the place of `target`:
/// a new file open for writing on handle, without a name until it is put in place, in the
/// directory of the file target stands for (links followed, when the user the program runs
/// as, the superuser or the directory's owner made them; another user's link is refused). It
/// has target's owner, group and mode already; where the host does not let this user give
/// them (dosErrAccessDenied, dosReplacementRefused says whose they are), nothing is made. A
/// read-only target or one that is not a regular file: dosErrAccessDenied. The temporary
/// files of programs killed while they wrote ("KB??????.TMP", this user's, held by no running
/// program) are removed from the directory first, with a line in the log.
int16_t dosCreateReplacement(const Text& target, int& handle);
/// DOS function 56h for it: puts the new file open on handle in place of its target in one
/// step and closes it. On a failure the new file is taken away and the target stays.
int16_t dosPutInPlace(int handle);
/// Puts two replacements in place, the first and then the second (a pair of files that must
/// agree): on a failure neither is, as far as the file system can exchange two names (Linux's
/// ext4, XFS, Btrfs and tmpfs can); only a program killed between the two renames leaves the
/// first new beside the second old. Both are closed.
int16_t dosPutPairInPlace(int first, int second);
/// DOS function 3Eh: closes a handle; a replacement not put in place is taken away.
int16_t dosClose(int handle);
/// The file whose owner (or group) the latest dosCreateReplacement or dosCopyAccess could not
/// give the new file: its host path, and the owner's name or (group) the group's.
struct DosOwnerRefusal {
    bool group = false;
    char name[64] = "";
    char hostPath[PATH_MAX] = "";
};
/// False when none was refused.
bool dosReplacementRefused(DosOwnerRefusal& refusal);
/// Takes away every replacement not put in place; the run-time does it as the program ends,
/// whatever ends it.
void dosDiscardReplacements();
/// Gives the file open on toHandle the owner, group and mode of the one open on fromHandle
/// (a file made beside another for the same programs); dosErrAccessDenied when the host does
/// not let this user, as dosCreateReplacement.
int16_t dosCopyAccess(int fromHandle, int toHandle);

/// What a path names, its links followed: nothing yet, a file, a device, a pipe (FIFO), a
/// directory, or another kind (a socket).
enum class DosFileKind : uint8_t { none, file, device, pipe, directory, other };
/// The kind of what DOS path `path` names; none for a name that does not exist in a directory
/// that does. Errors as for an open.
int16_t dosFileKind(const Text& path, DosFileKind& kind);
/// True when `path` names the very file, device or pipe open on handle (as /dev/stdout names
/// the program's standard output).
bool dosPathNamesHandle(const Text& path, int handle);
/// Opens a device or pipe for writing where it stands (nothing created or emptied), links
/// followed as dosCreateReplacement follows them; a pipe nobody reads yet is waited for.
/// Anything else: dosErrAccessDenied.
int16_t dosOpenDevice(const Text& path, int& handle);
