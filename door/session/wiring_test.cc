// The drop file against the wires: the handle DOOR32.SYS hands over, each mismatch's line in
// the log, and the start line.
#include "door/session/wiring.h"

#include <gtest/gtest.h>

#include <string>

#include "door/session/drop_files.h"
#include "door/session/startup.h"
#include "platform/pc/program.h"
#include "platform/scripted/scripted.h"
#include "platform/scripted/scripted_wire.h"
#include "tests/support/door_fixture.h"

namespace {

// Runs the whole door start-up on the scripted PC for chosen drop files and wires, then compares
// the log with the expected text, word for word. The tests thereby fix both the wording and the
// order of lines: what became of the DOOR32.SYS handle, then the start line, then a mismatch.
// Tests that run several cases reset the script and the door before each one, so that modems, log
// and session do not carry over.
class WiringTest : public SessionTest {
protected:
    // Starts the door for a caller of SFDOORS.DAT (port and rate as plain numbers) with
    // modems on the given ports; returns the exit code.
    static int startSf(const char* port, const char* rate, std::initializer_list<int> modems) {
        scriptReset();
        doorReset();
        // Attached after the resets, which take away the previous case's modems; the case of port
        // 7 with nothing wired follows one with COM1 wired.
        for (int m : modems) scriptAttachModem(m);
        writeConfig("SF");
        writeFile("bbs/sfdoors.dat", lines({"1", "Sam Caller", "", "", rate, port, "45", "", "", "TRUE", "30"}));
        scriptSetArgs({"door.cfg"});
        return scriptRun(doorStartup);
    }
    // The log between its start line and its end line.
    static std::string betweenStartAndEnd() {
        std::string log = scriptLog();
        const std::string end = "end, exit code 0\n";
        // Returns the whole log inside a text that matches no expected line, so the failed
        // comparison shows what was logged instead.
        if (!log.ends_with(end)) return "no end line in: " + log;
        log.resize(log.size() - end.size());
        // Drops the first line, whatever it says. A log of just the start and end lines has
        // nothing left after it and gives an empty string, which the table uses for no mismatch.
        return log.substr(log.find('\n') + 1);
    }
};

TEST_F(WiringTest, EachMismatchOfDropFileAndWiresGetsOneLine) {
    // Kept apart from noCarrier because the advice about another wired port goes between the two
    // when there is one.
    const std::string notWired =
        "the drop file puts the caller on COM2 at 19200, but --com2 is not given: give --com2=WIRE for the caller's "
        "line";
    const std::string noCarrier = " (without it the door ends at its first prompt: no carrier)\n";
    const std::string localWired =
        " wires COM1 to a caller, who will get nothing: put the caller's port and connect rate in the drop file, or "
        "leave out --com1\n";
    struct Case {
        const char* port;
        const char* rate;
        std::initializer_list<int> modems;
        std::string line;  // empty: no line
    } cases[] = {
        {"2", "19200", {}, notWired + noCarrier},
        {"2", "19200", {1}, notWired + ", or put COM1 in the drop file for --com1=modem" + noCarrier},
        {"2", "19200", {2}, ""},
        {"1", "19200", {1, 3}, ""},
        {"0", "0", {1}, "the drop file says the caller is local (port 0, rate 0), but --com1=modem" + localWired},
        {"1", "0", {1}, "the drop file says the caller is local (port 1, rate 0), but --com1=modem" + localWired},
        {"0",
         "2400",
         {1},
         "the drop file puts the caller on port 0 at 2400, which is none of COM1-COM4, so --com1=modem is not "
         "used: put COM1 in the drop file\n"},
        {"7",
         "2400",
         {},
         "the drop file puts the caller on port 7 at 2400, which is none of COM1-COM4: put the caller's port in the "
         "drop file and wire it with --comN=WIRE\n"},
        {"0", "0", {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.port) + " at " + c.rate);
        // The exit code is 0 for mismatches as well: the check warns and start-up goes on.
        EXPECT_EQ(startSf(c.port, c.rate, c.modems), 0);
        EXPECT_EQ(betweenStartAndEnd(), c.line);
    }
}

TEST_F(WiringTest, ALocalLogonIsNoMismatch) {
    // COM1 is wired and no bbs/door.sys is written, so the test also shows that a local logon
    // needs no drop file and that its wired port draws no warning.
    scriptAttachModem(1);
    writeConfig("GAP");
    scriptSetArgs({"door.cfg", "LOCAL"});
    // Answers the logon's prompt for a name; the carriage return ends the entry.
    scriptQueueKeys("Sysop\r");
    EXPECT_EQ(scriptRun(doorStartup), 0);
    EXPECT_EQ(scriptLog(), "start: local logon, Sysop\nend, exit code 0\n");
}

TEST_F(WiringTest, StartLineNamesTypeCallerLevelPortRateAndWire) {
    EXPECT_EQ(startSf("1", "19200", {1}), 0);
    EXPECT_EQ(scriptLog(), "start: SF, Sam Caller, level 30, COM1 at 19200 (--com1=modem)\nend, exit code 0\n");
    // startSf resets the log, so the text compared below holds this second run alone. At rate 0
    // the word "local" stands in place of port, rate and wire.
    EXPECT_EQ(startSf("0", "0", {}), 0);
    EXPECT_EQ(scriptLog(), "start: SF, Sam Caller, level 30, local\nend, exit code 0\n");
}

// DOOR32.SYS's handle becomes COM1 unless the command line wired COM1; what went wrong is told.
TEST_F(WiringTest, Door32HandleIsWiredAsCom1) {
    struct Case {
        const char* commType;
        const char* handle;
        bool modemOnCom1;  // --com1 given
        // What the scripted attach answers when COM1 is free. With a modem on COM1 the row still
        // says attached, yet the log shows the command line's wire winning.
        HandleAttach result;
        // Counts calls of commAttachHandle. It is 1 even when COM1 is already wired, since that
        // call is what reports the conflict, and 0 for a local caller or a handle of -1.
        int requests;
        // Compared just when a request was made, so its value in the rows with handle -1 has no
        // effect.
        bool telnet;
        int code;
        // Rows with exit code 0 leave out the end line, which the comparison adds. Rows with code
        // 1 or 2 hold their own, and nothing else, because the program ends before the start line.
        std::string log;
    } cases[] = {
        {"2", "5", false, HandleAttach::attached, 1, true, 0,
         "start: DOOR32 (Mystic), Jane, level 80, COM1 at 38400 (--com1=modem)\n"},
        {"1", "5", false, HandleAttach::attached, 1, false, 0,
         "start: DOOR32 (Mystic), Jane, level 80, COM1 at 38400 (--com1=modem)\n"},
        {"0", "5", false, HandleAttach::attached, 0, false, 0, "start: DOOR32 (Mystic), Jane, level 80, local\n"},
        {"2", "5", true, HandleAttach::attached, 1, true, 0,
         "DOOR32.SYS hands the caller over on descriptor 5, but --com1=modem is given and wins\n"
         "start: DOOR32 (Mystic), Jane, level 80, COM1 at 38400 (--com1=modem)\n"},
        {"2", "5", false, HandleAttach::failed, 1, true, 0,
         "DOOR32.SYS hands the caller over on descriptor 5, which cannot be used (descriptor 5 is not open): the BBS "
         "must leave it open for the door, or give --com1\n"
         "start: DOOR32 (Mystic), Jane, level 80, COM1 at 38400\n"
         "the drop file puts the caller on COM1 at 38400, but --com1 is not given: give --com1=WIRE for the "
         "caller's line (without it the door ends at its first prompt: no carrier)\n"},
        {"2", "5", false, HandleAttach::refused, 1, true, 2, "end, exit code 2: descriptor 5 is not open\n"},
        {"2", "5", false, HandleAttach::unusable, 1, true, 1, "end, exit code 1: descriptor 5 is not open\n"},
        // A BBS that keeps the connection and serves the door on stdio or a port of its own.
        {"0", "0", true, HandleAttach::attached, 0, false, 0,
         "DOOR32.SYS hands no handle (comm type 0, line 2 is 0), so --com1=modem is used for the caller\n"
         "start: DOOR32 (Mystic), Jane, level 80, COM1 at 38400 (--com1=modem)\n"},
        {"0", "5", true, HandleAttach::attached, 0, false, 0,
         "start: DOOR32 (Mystic), Jane, level 80, local\n"
         "the drop file says the caller is local (port 0, rate 0), but --com1=modem wires COM1 to a caller, who "
         "will get nothing: put the caller's port and connect rate in the drop file, or leave out --com1\n"},
        {"2", "-1", true, HandleAttach::attached, 0, true, 0,
         "DOOR32.SYS hands no handle (line 2 is -1), so --com1=modem is used for the caller\n"
         "start: DOOR32 (Mystic), Jane, level 80, COM1 at 38400 (--com1=modem)\n"},
        {"2", "-1", false, HandleAttach::attached, 0, true, 0,
         "DOOR32.SYS hands no handle (line 2 is -1): give --com1=stdio when the BBS runs the door on the caller's "
         "terminal or pipes, or --com1=connect:HOST:PORT to the BBS's door port\n"
         "start: DOOR32 (Mystic), Jane, level 80, COM1 at 38400\n"
         "the drop file puts the caller on COM1 at 38400, but --com1 is not given: give --com1=WIRE for the "
         "caller's line (without it the door ends at its first prompt: no carrier)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.log);
        scriptReset();
        doorReset();
        if (c.modemOnCom1) scriptAttachModem(1);
        scriptSetHandleResult(c.result);
        // Written in small letters, while the expected start line has DOOR32: the type is matched
        // and logged in capitals.
        writeConfig("door32");
        writeFile("bbs/door32.sys",
                  lines({c.commType, c.handle, "0", "Mystic", "1", "Jane", "J", "80", "55", "1", "2"}));
        scriptSetArgs({"door.cfg"});
        EXPECT_EQ(scriptRun(doorStartup), c.code);
        ScriptHandleRequest request = scriptHandleRequest();
        EXPECT_EQ(request.requests, c.requests);
        // Without a request there is no port or handle to compare. The rows that make one all give
        // handle 5.
        if (c.requests > 0) {
            EXPECT_EQ(request.port, 1);
            EXPECT_EQ(request.handle, 5);
            EXPECT_EQ(request.telnet, c.telnet);
        }
        EXPECT_EQ(scriptLog(), c.log + (c.code == 0 ? "end, exit code 0\n" : ""));
    }
    // doorReset forgets the DOOR32.SYS read.
    doorReset();
    // With -1 both doorWireDropFileHandle and doorLogStart pass over the DOOR32.SYS data, so a
    // later run with another drop file is not taken for a DOOR32 caller.
    EXPECT_EQ(door32Connection().commType, -1);
}

}  // namespace
