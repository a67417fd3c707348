#pragma once
// Inside the DOS files only: what their modules share. DOS paths as host paths (dos_path.cc)
// and the open of a DOS path on the host with DOS's error codes (dos_file.cc).

#include <sys/stat.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/pc/text.h"

/// A host path being built, with a flag for a path that did not fit.
struct HostPath {
    char text[PATH_MAX];
    size_t length = 0;
    bool overflow = false;
};
/// Appends s; a path that would not fit is marked overflow instead.
void hostPathAppend(HostPath& p, std::string_view s);
/// Appends one path component, with a "/" before it when needed.
void hostPathAppendComponent(HostPath& p, std::string_view name);
/// The host directory holding host path exists as a directory.
bool hostParentIsDirectory(const char* host);
/// Keeps a directory entry's name while readdir(3) moves on: copies name with its NUL into
/// target. False, with target unchanged, for a name longer than NAME_MAX, which no entry
/// has: a name is never cut short.
bool hostCopyEntryName(char (&target)[NAME_MAX + 1], const char* name);

/// "\" and "/" both separate the components of a DOS path.
bool dosIsSeparator(char c);
/// The upper-case form of an ASCII letter (DOS names compare without regard to case).
char dosUpper(char c);
/// The host path of a DOS path. Without a drive a path is relative to the host's current
/// directory, or to the current drive's root when it starts with "\", or is the host path
/// itself when it starts with "/"; "C:name" is
/// relative to the current directory when C: is the current drive, else to C:'s root.
/// ".." never climbs above a drive's root, as under DOS. False when the result does not fit
/// or the path holds a NUL.
bool dosResolvePath(std::string_view dos, HostPath& host);

/// DOS says "path not found" when a directory on the way is missing, "file not found" when
/// only the file is; other errors as dosErrorFromErrno.
int16_t dosOpenError(const char* host, int err, bool writing);
/// Opens DOS path `path` on the host with open(2) flags; fd is -1 on failure. A directory is
/// refused as DOS refuses it, and so is writing to a read-only file (even for the superuser).
int16_t dosOpenHost(const Text& path, int flags, bool writing, int& fd);

/// Whether a replacement is made nameless (O_TMPFILE) where the file system can; false makes
/// each one a file with a name of its own from the start, as on a file system that cannot (a
/// test's seam).
extern bool dosNamelessReplacements;

/// Where a DOS path leads once its links are followed: the directory holding the file (open),
/// the file's name in it, its host path, and what stands there now (exists, st).
struct DosTarget {
    int directory = -1;
    char name[NAME_MAX + 1] = "";
    HostPath path;
    bool exists = false;
    struct stat st {};
};
/// Follows the links from DOS path `path` to the file they stand for. A link is followed only
/// when the user the program runs as, the superuser or the directory's owner made it: one that
/// another user who may write in the directory put there is refused (dosErrAccessDenied).
/// On success the directory is open until dosCloseTarget.
int16_t dosResolveTarget(const Text& path, DosTarget& t);
void dosCloseTarget(DosTarget& t);
