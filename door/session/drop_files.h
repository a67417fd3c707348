#pragma once
// The BBSes' drop files: DOOR.SYS, DORINFO1.DEF, CALLINFO.BBS, SFDOORS.DAT, PCBOARD.SYS with
// USERS, TRITEL.SYS. Each reader fills the session or ends the program with its message.

#include "platform/pc/text.h"

/// True when the file opens for reading and writing (a read-only file counts as missing).
bool dropFileExists(const Text& path);
/// Reads DOOR.SYS (BBS type GAP) from the drop-file directory into the session.
void readDoorSys();
/// Reads DORINFO1.DEF (BBS type RBBS) into the session.
void readDorinfo1Def();
/// Reads CALLINFO.BBS (BBS type WC) into the session.
void readCallinfoBbs();
/// Reads SFDOORS.DAT (BBS type SF) into the session.
void readSfdoorsDat();
/// Reads the PCBOARD.SYS record and the caller's record of USERS (BBS type PCB) into the session.
void readPcboardSys();
/// Reads TRITEL.SYS (BBS type TRITEL) into the session.
void readTritelSys();
/// Removes blanks (character 32) from both ends.
void trimBlanks(Text& text);
