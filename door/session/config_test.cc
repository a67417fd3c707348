// The configuration file, the BBS type, the local logon and the start-up error messages.
#include "door/session/config.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "door/session/door_session.h"
#include "door/session/startup.h"
#include "platform/pc/machine.h"
#include "platform/scripted/scripted.h"
#include "tests/support/door_fixture.h"

namespace {

using ConfigTest = SessionTest;

// The exit code is 0 both for an accepted configuration and for a start-up error, so the tests
// tell the two apart by screen row 1, the bell count and the log.
int readConfig() {
    return scriptRun([] { doorReadConfig(); });
}

// A DOOR.SYS for a local caller, enough for the configuration to get past its reader.
void writeLocalDoorSys() { writeFile("bbs/door.sys", lines({"COM0:", "0"})); }

// With no arguments set, paramCount() is below 1 and doorReadConfigFile stops before it opens
// anything. The two bells are the two characters 7 that doorStartupError writes ahead of the mark.
TEST_F(ConfigTest, NoArgumentEndsWithMessageOneAfterTwoBells) {
    EXPECT_EQ(readConfig(), 0);
    EXPECT_EQ(trimmedRow(1), shown("ERROR: Config file name not specified on command line!"));
    EXPECT_EQ(trimmedRow(2), "");
    EXPECT_EQ(scriptBells(), 2);
}

// The file name keeps its capitals and small letters because configError gets it unchanged, unlike
// the BBS type. All four queued keys, "Sam" and the return, are still pending because the open
// fails before argument 2 is examined.
TEST_F(ConfigTest, UnopenableFileShowsTheNameAsTyped) {
    scriptSetArgs({"Missing.CFG", "LOCAL"});  // the local logon needs the file too
    scriptQueueKeys("Sam\r");
    EXPECT_EQ(readConfig(), 0);
    EXPECT_EQ(trimmedRow(1), shown("ERROR: Unable to open file 'Missing.CFG'!"));
    EXPECT_EQ(trimmedRow(2), "");
    EXPECT_EQ(scriptBells(), 2);
    EXPECT_EQ(scriptPendingKeys(), 4);  // the name prompt never came
}

// A command word mistyped is taken for the configuration file: the message is the door's own,
// and the log line asks what the host's hint asks.
TEST_F(ConfigTest, AMistypedCommandWordGetsTheMessageAndTheHintInTheLog) {
    // The mistyped word is argument 1, so it is opened as the configuration file. The hint set on
    // the next line ends up in the log behind "; " and never on the screen.
    scriptSetArgs({"atach"});
    programSetArgumentHint("did you mean kezboard attach?");
    EXPECT_EQ(readConfig(), 0);
    EXPECT_EQ(trimmedRow(1), shown("ERROR: Unable to open file 'atach'!"));
    std::string log = scriptLog();
    EXPECT_NE(log.find("configuration file atach ("), std::string::npos) << log;
    EXPECT_NE(log.find("relative to the door's directory; did you mean kezboard attach?\n"), std::string::npos) << log;
}

TEST_F(ConfigTest, StoresTheLinesAndAppendsTheBackslash) {
    writeFile("door.cfg", lines({"gap", "bbs", "  third line ", "fourth", "0"}));
    writeLocalDoorSys();
    scriptSetArgs({"door.cfg"});
    EXPECT_EQ(readConfig(), 0);
    EXPECT_EQ(asString(doorBbsType()), "GAP");
    EXPECT_EQ(asString(doorSession.dropFileDir), "bbs\\");
    EXPECT_EQ(asString(doorSession.configLine3), "  third line ");
    EXPECT_EQ(asString(doorSession.configLine4), "fourth");
    EXPECT_EQ(doorSession.lockedBaud, 0);
    EXPECT_EQ(trimmedRow(1), "");  // no notice without a locked rate
    EXPECT_EQ(scriptBells(), 0);
}

// The directory is fixed up before the BBS type is checked, so an unknown type shows it.
TEST_F(ConfigTest, DropFileDirectoryEndsInOneBackslash) {
    // "NONE" is no keyword, so each run ends at the type check and needs no drop file; the
    // directory has been completed by then. The last case shows that a slash does not count as the
    // closing backslash.
    struct Case {
        const char* line2;
        const char* stored;
    } cases[] = {
        {"C:\\BBS", "C:\\BBS\\"},
        {"C:\\BBS\\", "C:\\BBS\\"},
        {"", "\\"},
        {"bbs/", "bbs/\\"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line2);
        scriptReset();
        doorReset();
        writeFile("door.cfg", lines({"NONE", c.line2, "", "", "0"}));
        scriptSetArgs({"door.cfg"});
        EXPECT_EQ(readConfig(), 0);
        EXPECT_EQ(asString(doorSession.dropFileDir), c.stored);
    }
}

// The screen message carries the upper-cased line, the log the line as written. For "\tdoor32 "
// there are blanks at both ends, so the log says "around", and it names the tab because the
// character in front decides the word.
TEST_F(ConfigTest, BbsTypeMustMatchAWholeKeyword) {
    struct Case {
        const char* line1;
        const char* message;  // empty: accepted
        const char* log;      // what the log line says after the valid types
    } cases[] = {
        {"gap", "", ""},
        {"Gap", "", ""},
        {" GAP", "Error in configuration--invalid BBS type ' GAP'!",
         ": a blank before 'GAP' makes it invalid; remove it"},
        {"GAP ", "Error in configuration--invalid BBS type 'GAP '!",
         ": a blank after 'GAP' makes it invalid; remove it"},
        {"\tdoor32 ", "Error in configuration--invalid BBS type '\tDOOR32 '!",
         ": a tab around 'door32' makes it invalid; remove it"},
        {"wildcat", "Error in configuration--invalid BBS type 'WILDCAT'!", ""},
        {"G AP", "Error in configuration--invalid BBS type 'G AP'!", ""},
        {"", "Error in configuration--invalid BBS type ''!", ": the line is empty; put the BBS's type on it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line1);
        scriptReset();
        doorReset();
        writeConfig(c.line1);
        // The accepted cases need this file to get past the reader; the others end before it would
        // be opened.
        writeLocalDoorSys();
        scriptSetArgs({"door.cfg"});
        EXPECT_EQ(readConfig(), 0);
        std::string log = scriptLog();
        if (*c.message) {
            EXPECT_EQ(trimmedRow(1), shown(c.message));
            EXPECT_EQ(scriptBells(), 2);
            std::string line = std::string("configuration file door.cfg (") + std::filesystem::current_path().string() +
                               "/door.cfg): line 1, the BBS type '" + c.line1 +
                               "', is none of GAP, PCB, SF, RBBS, WC, TRITEL, DOOR32 (upper or lower case)" + c.log +
                               "\n";
            // The diagnosis is logged before doorStartupError runs, so it must be the first line,
            // and whatever follows is ignored. With an empty log, find gives npos, npos + 1 wraps
            // to 0, and the comparison fails against an empty string.
            EXPECT_EQ(log.substr(0, log.find('\n') + 1), line);
        } else {
            EXPECT_EQ(trimmedRow(1), "");
            EXPECT_EQ(scriptBells(), 0);
            EXPECT_EQ(log.find("configuration file"), std::string::npos) << log;
        }
    }
}

// No drop file is written here, so the file named in each "not found" message shows which row of
// bbsTypes was called. All seven keywords appear, two of them not in capitals. The session needs
// no reset between cases because each run assigns the type and directory anew.
TEST_F(ConfigTest, EveryKeywordCallsItsReader) {
    struct Case {
        const char* type;
        const char* message;
    } cases[] = {
        {"GAP", "ERROR: BBS\\DOOR.SYS not found!"},      {"RBBS", "ERROR: BBS\\DORINFO1.DEF not found!"},
        {"WC", "ERROR: BBS\\CALLINFO.BBS not found!"},   {"SF", "ERROR: BBS\\SFDOORS.DAT not found!"},
        {"PCB", "ERROR: BBS\\PCBOARD.SYS not found!"},   {"tritel", "ERROR: BBS\\TRITEL.SYS not found!"},
        {"Door32", "ERROR: BBS\\DOOR32.SYS not found!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        scriptReset();
        writeConfig(c.type);
        scriptSetArgs({"door.cfg"});
        EXPECT_EQ(readConfig(), 0);
        EXPECT_EQ(trimmedRow(1), shown(c.message));
    }
}

TEST_F(ConfigTest, LockedRateLine) {
    struct Case {
        const char* text;  // the configuration file from line 5 on
        int32_t lockedBaud;
        const char* shownRow1;  // without the leading character 254
    } cases[] = {
        {"19200 baud\r\n", 19200, "Serial port locked at: 19200"},
        {"$4B00\r\n", 19200, "Serial port locked at: 19200"},
        {"", 0, nullptr},
        {"\r\n", 0, nullptr},
        {"\r\n\r\n38400\r\n", 38400, "Serial port locked at: 38400"},
        {"-1\r\n", -1, "Serial port locked at: -1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        scriptReset();
        doorReset();
        writeFile("door.cfg", lines({"GAP", "bbs", "", ""}) + c.text);
        writeLocalDoorSys();
        scriptSetArgs({"door.cfg"});
        EXPECT_EQ(readConfig(), 0);
        EXPECT_EQ(doorSession.lockedBaud, c.lockedBaud);
        EXPECT_EQ(trimmedRow(1), c.shownRow1 ? shown(c.shownRow1) : "");
        EXPECT_EQ(scriptBells(), 0);
    }
}

// "19200baud" fails for want of the blank that "19200 baud" has. 99999999999 is above 2147483647,
// the largest int32_t, and $123456789 has nine hexadecimal digits where 32 bits hold eight.
TEST_F(ConfigTest, BadNumberOnLineFiveIsMessageThree) {
    for (const char* line5 : {"fast", "19200baud", "99999999999", "$123456789"}) {
        SCOPED_TRACE(line5);
        scriptReset();
        writeConfig("GAP", line5);
        writeLocalDoorSys();
        scriptSetArgs({"door.cfg", "LOCAL"});  // the read error comes before the logon
        EXPECT_EQ(readConfig(), 0);
        EXPECT_EQ(trimmedRow(1), shown("Error in configuration file 'door.cfg'!"));
        EXPECT_EQ(scriptBells(), 2);
    }
}

// Reading past the end gives empty texts and the number 0 with no error status, so the run gets as
// far as the type lookup and fails there. The empty directory has already become "\".
TEST_F(ConfigTest, ShortFileIsNoErrorButAnEmptyType) {
    writeFile("door.cfg", "");
    scriptSetArgs({"door.cfg"});
    EXPECT_EQ(readConfig(), 0);
    EXPECT_EQ(trimmedRow(1), shown("Error in configuration--invalid BBS type ''!"));
    EXPECT_EQ(asString(doorSession.dropFileDir), "\\");
}

// The first return is an empty answer, so the prompt appears on row 2 and again on row 3. "not a
// bbs" raises no error because the local logon returns before doorReadDropFile, and the third
// argument is never read.
TEST_F(ConfigTest, LocalLogonRepeatsThePromptUntilANameIsGiven) {
    writeConfig("not a bbs", "9600");
    scriptSetArgs({"door.cfg", "local", "ignored"});
    scriptQueueKeys("\rSysop Sam\r");
    EXPECT_EQ(readConfig(), 0);
    EXPECT_EQ(trimmedRow(1), shown("Local Logon"));
    EXPECT_EQ(trimmedRow(2), shown("Please enter your name:"));
    EXPECT_EQ(trimmedRow(3), shown("Please enter your name: Sysop Sam"));
    EXPECT_EQ(trimmedRow(4), "");  // no notice of the locked rate
    EXPECT_EQ(scriptBells(), 0);
    EXPECT_EQ(asString(doorSession.userName), "Sysop Sam");
    // Nothing but the name comes from outside; the configuration is still stored.
    EXPECT_EQ(asString(doorSession.dropFileDir), "bbs");
    // bbsType is assigned only in doorReadDropFile, so it stays empty here; for the same reason
    // the directory above has no closing backslash.
    EXPECT_EQ(asString(doorBbsType()), "");
    EXPECT_EQ(doorSession.lockedBaud, 9600);
    // From here on the expected values are the initializers in DoorSession, so a changed default
    // there has to be changed here too.
    EXPECT_TRUE(doorSession.ansiEnabled);
    EXPECT_EQ(doorSession.securityLevel, 0);
    EXPECT_EQ(doorSession.baudRate, 0);
    EXPECT_EQ(doorSession.timeLimitMinutes, 60);
    EXPECT_EQ(doorSession.comPort, 0);
    EXPECT_EQ(asString(doorSession.userLocation), "");
}

// "LOCALE" begins with "LOCAL", which would pass a prefix comparison. The reader's "not found"
// message proves that the drop-file path was taken.
TEST_F(ConfigTest, SecondArgumentOtherThanLocalReadsTheDropFile) {
    writeConfig("GAP");
    scriptSetArgs({"door.cfg", "LOCALE"});
    EXPECT_EQ(readConfig(), 0);
    EXPECT_EQ(trimmedRow(1), shown("ERROR: BBS\\DOOR.SYS not found!"));
}

TEST_F(ConfigTest, UpperCaseChangesOnlyAToZ) {
    // The text holds the neighbours of both letter ranges: "`" and "{" lie just outside a to z,
    // "@" and "[" just outside A to Z. An off-by-one in either bound would change one of them.
    Text mixed = textOf("c:\\bbs\\n\x82w-{z}`@[a]");
    EXPECT_EQ(asString(doorUpperCase(mixed)), "C:\\BBS\\N\x82W-{Z}`@[A]");
    // The argument itself must stay as it was, since doorUpperCase works on a copy.
    EXPECT_EQ(asString(mixed), "c:\\bbs\\n\x82w-{z}`@[a]");
}

// The second call must never run, because the first does not return. If it did, row 2 would show
// "never" and four bells would be counted.
TEST_F(ConfigTest, StartupErrorWritesBellsMarkAndTextThenEnds) {
    int code = scriptRun([] {
        doorStartupError(textOf("first"));
        doorStartupError(textOf("never"));
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(trimmedRow(1), shown("first"));
    EXPECT_EQ(trimmedRow(2), "");
    EXPECT_EQ(scriptBells(), 2);
    EXPECT_EQ(scriptScreenChar(1, 1), 0xFE);
}

}  // namespace
