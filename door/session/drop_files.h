#pragma once
// The BBSes' drop files: DOOR.SYS, DORINFO1.DEF, CALLINFO.BBS, SFDOORS.DAT, PCBOARD.SYS with
// USERS, TRITEL.SYS. Each reader fills the session or ends the program with its message.

#include "platform/pc/text.h"

/// True when the file opens for reading and writing (a read-only file counts as missing).
bool dropFileExists(const Text& path);
void readDoorSys();
void readDorinfo1Def();
void readCallinfoBbs();
void readSfdoorsDat();
void readPcboardSys();
void readTritelSys();
/// Removes blanks (character 32) from both ends.
void trimBlanks(Text& text);
