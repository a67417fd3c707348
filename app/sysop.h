#pragma once
// Recognising the sysop by the security level stored in the BBS's sysdat1.dat.

#include "platform/pc/text.h"

/// Line 2 of the configuration file as read (the BBS directory).
Text readBbsDirectory();
/// dir + name, with a "\" between them unless dir already ends in one.
Text bbsPath(const Text& dir, const char* name);
/// True when the caller's security level reaches the sysop level in the BBS's sysdat1.dat;
/// a file error ends the door with the run-time error. A level given on the command line
/// (--sysop-level) stands in for the file, which is then not read.
bool isSysop();
/// The sysop level stored in bbsDirectory's sysdat1.dat (bytes 111-112 of its first record)
/// into level; returns the DOS error of the open or the read (100 for a file shorter than one
/// record), level unchanged then.
int16_t readSysopLevel(const Text& bbsDirectory, int16_t& level);
