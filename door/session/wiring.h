#pragma once
// The caller's line as the BBS set it up and as the command line wired it: the connection
// DOOR32.SYS hands over, and the mismatches between the drop file and the wires, which
// would otherwise end the door without a word or leave the caller before a blank screen.

/// With a DOOR32.SYS for a serial or telnet caller: wires COM1 to the handle it gives,
/// unless the command line wired COM1 (that wire wins). What became of it goes to the log
/// when it is not the handle; a handle of -1 (none) is told with the --com1 that serves the
/// caller, or the one to give. A local DOOR32.SYS (comm type 0) with a handle of 0 or -1
/// while the command line wires COM1 puts the caller on COM1, as a BBS that serves its door
/// on that wire means. Called by door start-up before the port is claimed.
void doorWireDropFileHandle();
/// One line in the log for each mismatch between the drop file's port and rate and the
/// ports the command line wired, saying what to change: the caller's port is not wired, the
/// drop file says local while a port is wired to a caller, or its port is none of COM1-COM4.
/// Changes nothing: the door then runs as the drop file says. True when it wrote a line.
bool doorCheckWiring();
/// The log's start line: the BBS type, the caller, the level, and the port and rate (with
/// the wire) or local.
void doorLogStart();
