#pragma once
// DOS paths and drives on the host file system. "\" and "/" both separate; "X:" names a
// drive that maps to a host directory (by default every drive is the host's root); a path
// that starts with "/" is a host path, whatever the drives stand for; a name that does not
// exist exactly is looked up without regard to case, as DOS names are not case-sensitive.
// The current drive and directory follow the host's current directory.
// Results are DOS error codes (0 = success), as listed in platform/pc/dos_file.h.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/pc/text.h"

/// Makes drive letter `drive` ('A'-'Z', either case) stand for host directory hostDir.
void dosMapDrive(char drive, std::string_view hostDir);
/// The host directory drive letter `drive` stands for ("/" unless --drive mapped it), and
/// whether it was mapped; for the sysop's log lines about a path that leads nowhere.
const char* dosDriveDirectory(char drive, bool& mapped);
/// The drive letter a DOS path names ('C' for "C:\BBS"; the current drive for a path without
/// one, "\BBS"), or 0 for a host path ("/srv/bbs") or one relative to the current directory.
char dosPathDrive(std::string_view dosPath);
/// Turns a DOS path into the host path it names (drive mapping, separators, and the
/// case-insensitive match of each component that does not exist exactly). Returns false
/// when the result does not fit.
bool dosHostPath(std::string_view dosPath, char* hostPath, size_t capacity);

/// The current drive (0 = A).
uint8_t dosCurrentDrive();
/// Selects the current drive (0 = A); not checked, as DOS function 0Eh.
void dosSelectDrive(uint8_t drive);
/// The current directory of `drive` (0 = the current drive, 1 = A, ...) as a full path:
/// drive letter, ":\" and the path below the drive's root.
int16_t dosCurrentDirectory(uint8_t drive, Text& path);
/// Changes the current directory (a path with a drive letter also selects nothing: as chdir).
int16_t dosChangeDirectory(const Text& path);
