// The drop file's port and rate against the host's wires, and the start of a session in the
// sysop's log.
#include "door/session/wiring.h"

#include <string_view>

#include "door/session/config.h"
#include "door/session/door_session.h"
#include "door/session/drop_files.h"
#include "platform/pc/comm_ports.h"
#include "platform/pc/program.h"

namespace {

// Settles how the caller reaches the door and tells the log where the drop file and the command
// line's wires disagree. COM1 is settled first, from the DOOR32.SYS handle or the wire already
// given; the start line and the mismatch check then read that result from doorSession and
// commPortWiring. Messages are built piece by piece in a Text and logged whole, so a path that
// returns early leaves no half line behind.
constexpr int portCount = 4;

// Stands before the commPortWiring calls that take the drop file's port, which can be a number
// such as 0 or 7.
bool isComPort(int16_t port) { return port >= 1 && port <= portCount; }

void appendNumber(Text& text, int32_t n) { textAppend(text, textOfNumber(n)); }

// "COM2 at 19200", or "port 7 at 2400" for a number that names no port.
void appendPortAndRate(Text& text) {
    textAppend(text, isComPort(doorSession.comPort) ? "COM" : "port ");
    appendNumber(text, doorSession.comPort);
    textAppend(text, " at ");
    appendNumber(text, doorSession.baudRate);
}

// "--com2"
void appendOption(Text& text, int port) {
    textAppend(text, "--com");
    appendNumber(text, port);
}

// The first wired port, and its wire as the command line gave it; 0 when none is wired.
int firstWiredPort(Text& wire) {
    // The lowest port wins: with COM1 and COM3 wired this gives 1, and the messages name that one
    // alone.
    for (int port = 1; port <= portCount; ++port)
        if (commPortWiring(port, wire)) return port;
    return 0;
}

}  // namespace

void doorWireDropFileHandle() {
    const Door32Connection& door32 = door32Connection();
    Text wire;
    // Asked before commAttachHandle can wire COM1 itself, so wire holds what the command line
    // gave, for the messages below.
    bool wired = commPortWiring(1, wire);
    // Local without a handle, while the command line wires a caller: the BBS serves the
    // caller on that wire.
    bool localWithoutHandle = door32.commType == 0 && door32.handle <= 0 && wired;
    // A comm type of -1, as doorReset leaves it, returns here too, and so does a local caller with
    // handle 5 or with COM1 unwired.
    if (door32.commType != 1 && door32.commType != 2 && !localWithoutHandle) return;
    // For comm types 1 and 2 a handle of 0 is still a descriptor to attach; for a local caller 0
    // already counts as none.
    if (door32.handle < 0 || localWithoutHandle) {
        // The BBS keeps the connection and serves the door some other way: the command line
        // says how.
        Text line = textOf("DOOR32.SYS hands no handle (");
        if (door32.commType == 0) textAppend(line, "comm type 0, ");
        textAppend(line, "line 2 is ");
        appendNumber(line, door32.handle);
        // Makes the session a remote one on COM1. Without it doorCheckWiring would find a local
        // caller beside a wired port and report a mismatch.
        if (localWithoutHandle) door32CallerOnCom1();
        // The else branch serves comm types 1 and 2 alone, because localWithoutHandle already
        // requires wired.
        if (wired) {
            textAppend(line, "), so ");
            textAppend(line, wire);
            textAppend(line, " is used for the caller");
        } else {
            textAppend(line,
                       "): give --com1=stdio when the BBS runs the door on the caller's terminal or pipes, or "
                       "--com1=connect:HOST:PORT to the BBS's door port");
        }
        programLog(textView(line));
        return;
    }
    bool telnet = door32.commType == 2;
    Text reason;
    HandleAttach result =
        commAttachHandle(1, door32.handle, telnet ? CommHandleKind::telnet : CommHandleKind::serial, reason);
    if (result == HandleAttach::attached) return;
    Text line = textOf("DOOR32.SYS hands the caller over on descriptor ");
    appendNumber(line, door32.handle);
    // Here wire is the command line's, read at the top; reason is used just for the other
    // failures, for example "descriptor 5 is not open".
    if (result == HandleAttach::alreadyWired) {
        textAppend(line, ", but ");
        textAppend(line, wire);
        textAppend(line, " is given and wins");
    } else {
        textAppend(line, ", which cannot be used (");
        textAppend(line, reason);
        textAppend(line, "): the BBS must leave it open for the door, or give --com1");
    }
    programLog(textView(line));
}

bool doorCheckWiring() {
    if (doorBbsType().length == 0) return false;  // a local logon reads no drop file
    Text wire;
    int wired = firstWiredPort(wire);
    // The rate alone decides: port 1 at rate 0 is local, while port 0 at 2400 is a remote caller
    // on a port that does not exist.
    bool remote = doorSession.baudRate != 0;
    Text line = textOf("the drop file ");
    if (remote && isComPort(doorSession.comPort)) {
        Text own;
        if (commPortWiring(doorSession.comPort, own)) return false;  // as it should be
        textAppend(line, "puts the caller on ");
        appendPortAndRate(line);
        textAppend(line, ", but ");
        appendOption(line, doorSession.comPort);
        textAppend(line, " is not given: give ");
        appendOption(line, doorSession.comPort);
        textAppend(line, "=WIRE for the caller's line");
        // The caller's own port was found unwired above, so this is a different one: a caller on
        // COM2 with COM1 wired is offered COM1.
        if (wired != 0) {
            textAppend(line, ", or put COM");
            appendNumber(line, wired);
            textAppend(line, " in the drop file for ");
            textAppend(line, wire);
        }
        textAppend(line, " (without it the door ends at its first prompt: no carrier)");
    } else if (remote) {
        textAppend(line, "puts the caller on ");
        appendPortAndRate(line);
        textAppend(line, ", which is none of COM1-COM4");
        if (wired != 0) {
            textAppend(line, ", so ");
            textAppend(line, wire);
            textAppend(line, " is not used: put COM");
            appendNumber(line, wired);
            textAppend(line, " in the drop file");
        } else {
            textAppend(line, ": put the caller's port in the drop file and wire it with --comN=WIRE");
        }
    } else if (wired != 0) {
        textAppend(line, "says the caller is local (port ");
        appendNumber(line, doorSession.comPort);
        textAppend(line, ", rate 0), but ");
        textAppend(line, wire);
        textAppend(line, " wires COM");
        appendNumber(line, wired);
        textAppend(line,
                   " to a caller, who will get nothing: put the caller's port and connect rate in the drop "
                   "file, or leave out ");
        appendOption(line, wired);
    } else {
        return false;  // local, and nothing wired
    }
    programLog(textView(line));
    return true;
}

void doorLogStart() {
    Text line = textOf("start: ");
    const Text& type = doorBbsType();
    if (type.length == 0) {
        textAppend(line, "local logon, ");
        textAppend(line, doorSession.userName);
        programLog(textView(line));
        return;
    }
    textAppend(line, type);
    const Door32Connection& door32 = door32Connection();
    // Other drop files leave the comm type at -1, and an empty BBS name would otherwise print as
    // empty parentheses.
    if (door32.commType >= 0 && door32.bbsName.length > 0) {
        textAppend(line, " (");
        textAppend(line, door32.bbsName);
        textAppend(line, ")");
    }
    textAppend(line, ", ");
    textAppend(line, doorSession.userName);
    textAppend(line, ", level ");
    appendNumber(line, doorSession.securityLevel);
    textAppend(line, ", ");
    if (doorSession.baudRate == 0) {
        textAppend(line, "local");
    } else {
        appendPortAndRate(line);
        Text wire;
        // A valid port can still lack a wire, as after a failed handle; the line then ends at
        // "COM1 at 38400".
        if (isComPort(doorSession.comPort) && commPortWiring(doorSession.comPort, wire)) {
            textAppend(line, " (");
            textAppend(line, wire);
            textAppend(line, ")");
        }
    }
    programLog(textView(line));
}
