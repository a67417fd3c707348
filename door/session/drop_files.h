#pragma once
// The BBSes' drop files: DOOR.SYS, DORINFO1.DEF, CALLINFO.BBS, SFDOORS.DAT, PCBOARD.SYS with
// USERS, TRITEL.SYS. Each reader fills the session or ends the program with its message.

#include <cstdint>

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
/// Reads DOOR32.SYS (BBS type DOOR32) into the session: a serial or telnet caller is on
/// COM1, whose handle door32Connection keeps for door start-up; a rate of 0 counts as 38400.
void readDoor32Sys();

/// What DOOR32.SYS says of the caller's connection.
struct Door32Connection {
    int32_t commType = -1;  // 0 local, 1 serial, 2 telnet; -1: no DOOR32.SYS was read
    int32_t handle = -1;    // the open descriptor of the caller's line (comm types 1 and 2)
    int32_t rate = 0;       // line 3 as read
    Text bbsName;           // the BBS software
};
const Door32Connection& door32Connection();
/// After a DOOR32.SYS that says local without a handle, when the command line wires COM1 for
/// the caller: the caller is on COM1 at line 3's rate (0 counts as 38400), as for comm type 2.
void door32CallerOnCom1();
/// Part of doorReset: no DOOR32.SYS read.
void dropFilesReset();
/// Removes blanks (character 32) from both ends.
void trimBlanks(Text& text);
