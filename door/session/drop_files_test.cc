// The six drop-file readers: one complete file per format, then the edge cases as tables.
#include "door/session/drop_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "door/session/diagnosis.h"
#include "door/session/door_session.h"
#include "door/session/startup.h"
#include "platform/pc/dos_file.h"
#include "platform/pc/machine.h"
#include "platform/pc/program.h"
#include "platform/scripted/scripted.h"
#include "tests/support/door_fixture.h"

namespace {

// Shared by the drop-file tests: each test starts from a fresh session whose drop-file directory
// is a relative one, and a test that runs a reader more than once calls resetSession itself in
// between, because the readers write into the one global doorSession and leave the fields they do
// not read as they find them.
class DropFileTest : public SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        // Done after the base set-up, so the directory the readers look in is the one chosen here
        // whatever the base leaves in the session.
        resetSession();
    }
    // The session as doorReadConfig leaves it for a reader: the directory with its "\".
    static void resetSession() {
        scriptReset();
        doorReset();
        // Set after both resets and with its trailing backslash, because dropFilePath appends the
        // file name with no separator: "bbs\" and "door.sys" give "bbs\door.sys", while a bare
        // "bbs" would give "bbsdoor.sys".
        doorSession.dropFileDir = textOf("bbs\\");
    }
    // Starts from the member defaults of DoorSession, so a test writes down just the fields its
    // reader should change and expectSession holds the others to their defaults.
    static DoorSession expectedSession() {
        DoorSession s;
        s.dropFileDir = textOf("bbs\\");
        return s;
    }
};

// Every field of the record, so a reader that sets one it should not is caught too.
void expectSession(const DoorSession& want) {
    const DoorSession& got = doorSession;
    // Turns a Text into a std::string, so two texts are compared by length and bytes and a failure
    // prints them.
    auto v = [](const Text& t) { return std::string(textView(t)); };
    EXPECT_EQ(v(got.userName), v(want.userName));
    // Nothing in the text-file readers assigns this field, nor the status message, the
    // configuration lines, the locked rate, the video segment or the start time; they are compared
    // to show that a reader leaves them alone.
    EXPECT_EQ(v(got.firstName), v(want.firstName));
    EXPECT_EQ(v(got.statusMessage), v(want.statusMessage));
    EXPECT_EQ(v(got.userLocation), v(want.userLocation));
    EXPECT_EQ(v(got.userPhone), v(want.userPhone));
    EXPECT_EQ(got.ansiEnabled, want.ansiEnabled);
    EXPECT_EQ(got.securityLevel, want.securityLevel);
    EXPECT_EQ(got.baudRate, want.baudRate);
    EXPECT_EQ(got.timeLimitMinutes, want.timeLimitMinutes);
    EXPECT_EQ(v(got.configLine3), v(want.configLine3));
    EXPECT_EQ(v(got.configLine4), v(want.configLine4));
    EXPECT_EQ(got.lockedBaud, want.lockedBaud);
    EXPECT_EQ(v(got.dropFileDir), v(want.dropFileDir));
    EXPECT_EQ(got.statusLineEnabled, want.statusLineEnabled);
    EXPECT_EQ(got.videoSegment, want.videoSegment);
    EXPECT_EQ(got.comPort, want.comPort);
    EXPECT_EQ(got.startHour, want.startHour);
    EXPECT_EQ(got.startMinute, want.startMinute);
    EXPECT_EQ(got.startSecond, want.startSecond);
}

// Runs a reader as the program; the screen's first row tells how it ended.
int run(void (*reader)()) { return scriptRun(reader); }

// ---- DOOR.SYS ----

std::string doorSys(std::string_view line1 = "COM2:", std::string_view line2 = "2400", std::string_view line15 = "110",
                    std::string_view line19 = "45", std::string_view line20 = "GR") {
    return lines({line1,
                  line2,
                  "Y",
                  "Y",
                  "Y",
                  "Y",
                  "7",
                  "8",
                  "9",
                  "John Caller",
                  "Springfield, IL",
                  "555-123-4567",
                  "555-987-6543",
                  "SECRET",
                  line15,
                  "16",
                  "01/01/93",
                  "3600",
                  line19,
                  line20,
                  "999999999999",
                  "extra"});
}

TEST_F(DropFileTest, DoorSysSetsItsFields) {
    writeFile("bbs/door.sys", doorSys());
    // The exit code is 0 even when a reader stops with its error message, as the failure tests
    // below show, so this line alone proves little; the empty first row after it is what tells
    // that no message was written.
    EXPECT_EQ(run(readDoorSys), 0);
    EXPECT_EQ(trimmedRow(1), "");
    DoorSession want = expectedSession();
    want.comPort = 2;
    want.baudRate = 2400;
    want.userName = textOf("John Caller");
    want.userLocation = textOf("Springfield, IL");
    want.userPhone = textOf("555-123-4567");
    want.securityLevel = 110;
    want.timeLimitMinutes = 45;
    want.ansiEnabled = true;
    expectSession(want);
}

// portFromText looks at the fourth character and nothing else: "1234" gives port 4, while "COM" is
// too short and "COMX:" has no digit there, so both give 0. With port 0 the rate line is skipped
// and the rate set to 0; with a port it is converted, and "$4B00" is hexadecimal for 19200.
TEST_F(DropFileTest, DoorSysPortAndRate) {
    struct Case {
        const char* line1;
        const char* line2;
        int16_t comPort;
        int32_t baudRate;
    } cases[] = {
        {"COM0:", "a word", 0, 0},  // line 2 is never converted
        {"COM0:", "19200", 0, 0},  {"COM1", "9600", 1, 9600}, {"COM4:", "$4B00", 4, 19200}, {"COM", "2400", 0, 0},
        {"COMX:", "2400", 0, 0},   {"", "2400", 0, 0},        {"1234", "300", 4, 300},      {"COM1:", "0", 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line1);
        // Without this a case could pass on the port or rate left by the one before it.
        resetSession();
        writeFile("bbs/door.sys", doorSys(c.line1, c.line2));
        EXPECT_EQ(run(readDoorSys), 0);
        EXPECT_EQ(trimmedRow(1), "");
        EXPECT_EQ(doorSession.comPort, c.comPort);
        EXPECT_EQ(doorSession.baudRate, c.baudRate);
        EXPECT_EQ(doorSession.securityLevel, 110);  // the lines after stay in step
    }
}

// The setting is compared whole, without trimming and with case counted, so "gr", "GR " and " GR"
// all leave ANSI off.
TEST_F(DropFileTest, DoorSysGraphicsLine) {
    struct Case {
        const char* line20;
        bool ansi;
    } cases[] = {{"GR", true}, {"NG", false}, {"gr", false}, {"", false}, {"GR ", false}, {" GR", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line20);
        resetSession();
        writeFile("bbs/door.sys", doorSys("COM1:", "2400", "110", "45", c.line20));
        EXPECT_EQ(run(readDoorSys), 0);
        EXPECT_EQ(doorSession.ansiEnabled, c.ansi);
    }
}

TEST_F(DropFileTest, DoorSysEndingAfterLineTen) {
    writeFile("bbs/door.sys", doorSys());
    EXPECT_EQ(run(readDoorSys), 0);
    EXPECT_EQ(scriptLog(), "end, exit code 0\n");  // a whole file: nothing to tell
    resetSession();
    writeFile("bbs/door.sys", lines({"COM1:", "2400", "", "", "", "", "", "", "", "Short File"}));
    EXPECT_EQ(run(readDoorSys), 0);
    EXPECT_EQ(trimmedRow(1), "");
    EXPECT_NE(scriptLog().find("it ends before line 11, the caller's location, and the fields after it: the door "
                               "goes on with the missing texts empty and the missing numbers 0"),
              std::string::npos)
        << scriptLog();
    DoorSession want = expectedSession();
    want.comPort = 1;
    want.baudRate = 2400;
    want.userName = textOf("Short File");
    // Written out although they are the values of missing lines: the reader stores 0 and false
    // here whatever the defaults of the session are.
    want.timeLimitMinutes = 0;
    want.ansiEnabled = false;
    expectSession(want);
}

// An empty number line: the number comes from the next line holding one, and every later
// line is read one further down.
TEST_F(DropFileTest, DoorSysEmptyNumberLineShiftsTheRest) {
    writeFile("bbs/door.sys", lines({"COM1:", "",      "2400", "", "", "",   "", "", "", "",   "Shifted Name",
                                     "City",  "Phone", "",     "", "", "77", "", "", "", "30", "GR"}));
    EXPECT_EQ(run(readDoorSys), 0);
    EXPECT_EQ(trimmedRow(1), "");
    EXPECT_EQ(doorSession.baudRate, 2400);
    EXPECT_EQ(asString(doorSession.userName), "Shifted Name");
    EXPECT_EQ(doorSession.securityLevel, 77);
    EXPECT_EQ(doorSession.timeLimitMinutes, 30);
    EXPECT_TRUE(doorSession.ansiEnabled);
}

// The number must fit in 32 signed bits, then low16 cuts it to 16. 65646 is 65536 + 110 and gives
// 110; 40000 gives 40000 - 65536 = -25536; $FFFF and 2147483647 both have sixteen low bits set and
// give -1. 2147483648 is one past the 32-bit range, so the read itself fails, as it does for text
// after the digits.
TEST_F(DropFileTest, NumbersKeepTheirLow16BitsOrFailBeyond32) {
    struct Case {
        const char* line15;
        int16_t level;
        bool fails;
    } cases[] = {
        {"65646", 110, false},
        {"40000", -25536, false},
        {"-5", -5, false},
        {"$FFFF", -1, false},
        {"2147483647", -1, false},
        {"2147483648", 0, true},
        {"99999999999999999999", 0, true},
        {"12abc", 0, true},
        {"ten", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line15);
        resetSession();
        writeFile("bbs/door.sys", doorSys("COM1:", "2400", c.line15));
        EXPECT_EQ(run(readDoorSys), 0);
        if (c.fails) {
            // The level is not checked in this branch: the reader reads on to the end of its
            // layout after the failure, and the message comes once, when the file is closed.
            EXPECT_EQ(trimmedRow(1), shown("ERROR: Could not read from file: BBS\\DOOR.SYS"));
            EXPECT_EQ(scriptBells(), 2);
        } else {
            EXPECT_EQ(trimmedRow(1), "");
            EXPECT_EQ(doorSession.securityLevel, c.level);
        }
    }
}

// ---- DORINFO1.DEF ----

std::string dorinfo(std::string_view line5 = "9600 BAUD,N,8,1", std::string_view line8 = "DOE",
                    std::string_view line10 = "1") {
    return lines({"KEZ BBS", "THE", "SYSOP", "COM3", line5, "0", "JANE", line8, "PORTLAND, OR", line10, "50", "30",
                  "not a number"});
}

TEST_F(DropFileTest, Dorinfo1DefSetsItsFields) {
    writeFile("bbs/dorinfo1.def", dorinfo());
    EXPECT_EQ(run(readDorinfo1Def), 0);
    EXPECT_EQ(trimmedRow(1), "");
    DoorSession want = expectedSession();
    want.comPort = 3;
    want.baudRate = 9600;
    want.userName = textOf("JANE DOE");
    want.userLocation = textOf("PORTLAND, OR");
    want.ansiEnabled = true;
    want.securityLevel = 50;
    want.timeLimitMinutes = 30;
    expectSession(want);
}

TEST_F(DropFileTest, Dorinfo1DefCases) {
    struct Case {
        const char* line5;
        const char* line8;
        const char* line10;
        int32_t baudRate;
        const char* userName;
        bool ansi;
    } cases[] = {
        {"2400 BAUD,N,8,1", "DOE", "1", 2400, "JANE DOE", true},
        {"0 BAUD,N,8,1", "DOE", "0", 0, "JANE DOE", false},
        {"19200", "", "2", 19200, "JANE ", false},
        {"  1200  ", "SMITH", "1 ", 1200, "JANE SMITH", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line5);
        resetSession();
        writeFile("bbs/dorinfo1.def", dorinfo(c.line5, c.line8, c.line10));
        EXPECT_EQ(run(readDorinfo1Def), 0);
        EXPECT_EQ(trimmedRow(1), "");
        EXPECT_EQ(doorSession.baudRate, c.baudRate);
        EXPECT_EQ(asString(doorSession.userName), c.userName);
        EXPECT_EQ(doorSession.ansiEnabled, c.ansi);
    }
}

// ---- CALLINFO.BBS ----

std::string callinfo(std::string_view line2 = "3", std::string_view line6 = "COLOR") {
    // The six lines at the top are followed by fillers that carry their own line number, so a
    // reader that skips one too few or too many stores a filler text and the failure names the
    // line it came from.
    std::string text = lines({"Bob Remote", line2, "Austin, TX", "20", "90", line6});
    for (int line = 7; line <= 16; ++line) text += "filler " + std::to_string(line) + "\r\n";
    text += "512-555-0100\r\n";
    for (int line = 18; line <= 28; ++line) text += "filler " + std::to_string(line) + "\r\n";
    return text + "COM2\r\nline thirty\r\n";
}

TEST_F(DropFileTest, CallinfoBbsSetsItsFields) {
    writeFile("bbs/callinfo.bbs", callinfo());
    EXPECT_EQ(run(readCallinfoBbs), 0);
    EXPECT_EQ(trimmedRow(1), "");
    DoorSession want = expectedSession();
    want.userName = textOf("Bob Remote");
    want.baudRate = 9600;
    want.userLocation = textOf("Austin, TX");
    want.securityLevel = 20;
    want.timeLimitMinutes = 90;
    want.ansiEnabled = true;
    want.userPhone = textOf("512-555-0100");
    want.comPort = 2;
    expectSession(want);
}

// The line is read as text and converted afterwards, so what is no number becomes code 0 and 2400
// baud. That takes in the empty line, "4 " with its trailing blank and 99999999999, which is too
// large for 32 bits. "8" and "-1" are numbers without a case in the switch, so the rate keeps the
// 0 it had after the reset.
TEST_F(DropFileTest, CallinfoBbsRateCodes) {
    struct Case {
        const char* line2;
        int32_t baudRate;
    } cases[] = {
        {"0", 2400},
        {"1", 300},
        {"2", 1200},
        {"3", 9600},
        {"4", 19200},
        {"5", 0},
        {"6", 38400},
        {"7", 38400},
        {"8", 0},
        {"-1", 0},
        {"", 2400},
        {"fast", 2400},
        {"   4", 19200},
        {"4 ", 2400},
        {"$3", 9600},
        {"+2", 1200},
        {"99999999999", 2400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line2);
        resetSession();
        writeFile("bbs/callinfo.bbs", callinfo(c.line2));
        EXPECT_EQ(run(readCallinfoBbs), 0);
        EXPECT_EQ(trimmedRow(1), "");  // a rate line that is no number is no error
        EXPECT_EQ(doorSession.baudRate, c.baudRate);
        // The port is the last line read, so it shows that the file stayed in step. An empty rate
        // line does not push the later fields down here, as it does in DOOR.SYS, because a text
        // read uses up exactly one line.
        EXPECT_EQ(doorSession.comPort, 2);
    }
}

// Another exact comparison: "COLOUR" begins like the expected word but is not equal to it, so ANSI
// stays off.
TEST_F(DropFileTest, CallinfoBbsColourLine) {
    struct Case {
        const char* line6;
        bool ansi;
    } cases[] = {{"COLOR", true}, {"color", false}, {"MONO", false}, {"COLOUR", false}, {"", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line6);
        resetSession();
        writeFile("bbs/callinfo.bbs", callinfo("3", c.line6));
        EXPECT_EQ(run(readCallinfoBbs), 0);
        EXPECT_EQ(doorSession.ansiEnabled, c.ansi);
    }
}

// ---- SFDOORS.DAT ----

std::string sfdoors(std::string_view rate = "14400", std::string_view port = "2", std::string_view line10 = "TRUE") {
    return lines({"17", "Sue Spitfire", "Sue", "", rate, port, "25", "FALSE", "x", line10, "200", "extra"});
}

TEST_F(DropFileTest, SfdoorsDatSetsItsFields) {
    writeFile("bbs/sfdoors.dat", sfdoors());
    EXPECT_EQ(run(readSfdoorsDat), 0);
    EXPECT_EQ(trimmedRow(1), "");
    DoorSession want = expectedSession();
    want.userName = textOf("Sue Spitfire");
    want.baudRate = 14400;
    want.comPort = 2;
    want.timeLimitMinutes = 25;
    want.ansiEnabled = true;
    want.securityLevel = 200;
    expectSession(want);
}

// The port is a plain number in this format, not "COM2", and is cut to 16 bits: 65537 gives 1.
// Rate and port are stored independently, so port 0 does not force the rate to 0 as it does in
// DOOR.SYS.
TEST_F(DropFileTest, SfdoorsDatCases) {
    struct Case {
        const char* rate;
        const char* port;
        const char* line10;
        int32_t baudRate;
        int16_t comPort;
        bool ansi;
    } cases[] = {
        {"0", "0", "TRUE", 0, 0, true},        // local
        {"2400", "0", "TRUE", 2400, 0, true},  // remote, but no port to claim
        {"2400", "1", "FALSE", 2400, 1, false},
        {"2400", "1", "true", 2400, 1, false},
        {"2400", "65537", "TRUE ", 2400, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.rate) + "/" + c.port + "/" + c.line10);
        resetSession();
        writeFile("bbs/sfdoors.dat", sfdoors(c.rate, c.port, c.line10));
        EXPECT_EQ(run(readSfdoorsDat), 0);
        EXPECT_EQ(trimmedRow(1), "");
        EXPECT_EQ(doorSession.baudRate, c.baudRate);
        EXPECT_EQ(doorSession.comPort, c.comPort);
        EXPECT_EQ(doorSession.ansiEnabled, c.ansi);
    }
}

// ---- TRITEL.SYS ----

std::string tritel(std::string_view line6 = "Y", std::string_view port = "4") {
    return lines({"1", "Tom Tritel", "x", "80", "x", line6, "20", "8", "9", "10", "11", port, "28800", "junk"});
}

TEST_F(DropFileTest, TritelSysSetsItsFields) {
    writeFile("bbs/tritel.sys", tritel());
    EXPECT_EQ(run(readTritelSys), 0);
    EXPECT_EQ(trimmedRow(1), "");
    DoorSession want = expectedSession();
    want.userName = textOf("Tom Tritel");
    want.securityLevel = 80;
    want.ansiEnabled = true;
    want.timeLimitMinutes = 20;
    want.comPort = 4;
    want.baudRate = 28800;
    expectSession(want);
}

TEST_F(DropFileTest, TritelSysGraphicsLine) {
    struct Case {
        const char* line6;
        bool ansi;
    } cases[] = {{"Y", true}, {"N", false}, {"y", false}, {"YES", false}, {"", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line6);
        resetSession();
        writeFile("bbs/tritel.sys", tritel(c.line6));
        EXPECT_EQ(run(readTritelSys), 0);
        EXPECT_EQ(doorSession.ansiEnabled, c.ansi);
        // The rate is the last line this reader takes, so a right value shows that the graphics
        // line, even when empty, used up one line and no more.
        EXPECT_EQ(doorSession.baudRate, 28800);
    }
}

// ---- PCBOARD.SYS and USERS ----

struct Pcboard {
    // A PCBOARD.SYS record of 128 bytes. It is filled with 'x' and then given valid values in the
    // fields the tests look at; offsets count from 0. A reader that takes a field from a
    // neighbouring place meets an 'x' and its result differs.
    std::string record = std::string(128, 'x');
    Pcboard() {
        set(11, "Y");
        set(18, "2400 ");
        // Points at the third record of USERS, so a reader that took the first record by default
        // would be caught.
        setRecordNumber(3);
        set(84, "Ann Other                ");
        // The minutes left are 42, stored as two bytes with the low byte first.
        record[109] = 42;
        record[110] = 0;
        set(125, "2");
    }
    // Overwrites as many bytes as it is given, so the record keeps its length and the later fields
    // keep their offsets. The caller must pass the full width of a field, or the rest of the old
    // value stays behind it.
    void set(size_t offset, std::string_view bytes) { record.replace(offset, bytes.size(), bytes); }
    // Stores the number low byte first. The masks keep negative numbers right: -32768 is $8000 and
    // becomes the bytes $00 and $80.
    void setRecordNumber(int16_t k) {
        record[23] = static_cast<char>(k & 0xFF);
        record[24] = static_cast<char>((k >> 8) & 0xFF);
    }
};

// Three caller records, each telling by its city and phone which one it is.
std::string users(int records = 3) {
    std::string file;
    for (int k = 1; k <= records; ++k) {
        // A record is 400 bytes, filled with a letter of its own: 'b' for record 1, 'c' for record
        // 2, 'd' for record 3. Text taken from the wrong place therefore also tells which record
        // it came from.
        std::string record(400, static_cast<char>('a' + k));
        std::string city = "  City " + std::to_string(k);
        // Padded to exactly 24 characters, because replace would otherwise change the length of
        // the record and move what follows. The two blanks in front are there for the reader to
        // remove.
        record.replace(25, 24, city + std::string(24 - city.size(), ' '));
        std::string phone = "555-000" + std::to_string(k);
        record.replace(61, 13, phone + std::string(13 - phone.size(), ' '));
        // The level byte is 10, 20 and 255 for records 1 to 3; 255 is the value that would turn
        // into -1 if the byte were taken as signed.
        record[107] = static_cast<char>(k == 3 ? 255 : 10 * k);
        file += record;
    }
    return file;
}

// Writes the pair the reader needs: the record of the current caller and the user file it points
// into. Tests for a missing or short file change one of them afterwards.
void writePcboard(const Pcboard& pcb, const std::string& usersFile = users()) {
    writeFile("bbs/PCBOARD.SYS", pcb.record);
    writeFile("bbs/USERS", usersFile);
}

TEST_F(DropFileTest, PcboardSysSetsItsFields) {
    writePcboard(Pcboard());
    EXPECT_EQ(run(readPcboardSys), 0);
    EXPECT_EQ(trimmedRow(1), "");
    DoorSession want = expectedSession();
    want.comPort = 2;
    want.baudRate = 2400;
    want.userName = textOf("Ann Other");
    // The record holds "  City 3" padded with blanks to 24 characters; both ends are trimmed.
    want.userLocation = textOf("City 3");
    want.ansiEnabled = true;
    want.securityLevel = 255;  // the level byte is unsigned
    want.timeLimitMinutes = 42;
    want.userPhone = textOf("555-0003");
    expectSession(want);
}

// Each case changes one field of the standard record. A rate that is no number, such as "LOCAL",
// blanks or "12 34", gives 0 without a message, unlike a bad number line in the text formats. The
// port is the byte less '0' with no test for a digit: a blank is 32 - 48 = -16.
TEST_F(DropFileTest, PcboardSysRecordFields) {
    struct Case {
        size_t offset;
        const char* bytes;
        int32_t baudRate;
        int16_t comPort;
        bool ansi;
        const char* userName;
    } cases[] = {
        {18, " 9600", 9600, 2, true, "Ann Other"},
        {18, "LOCAL", 0, 2, true, "Ann Other"},
        {18, "     ", 0, 2, true, "Ann Other"},
        {18, "12 34", 0, 2, true, "Ann Other"},
        {18, "2400\0", 0, 2, true, "Ann Other"},
        {125, "0", 2400, 0, true, "Ann Other"},
        {125, " ", 2400, -16, true, "Ann Other"},
        {11, "N", 2400, 2, false, "Ann Other"},
        {11, "y", 2400, 2, false, "Ann Other"},
        {84, "   Bob Jones             ", 2400, 2, true, "Bob Jones"},
        {84, "Ten Chars!               ", 2400, 2, true, "Ten Chars!"},
        {84, "                         ", 2400, 2, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.offset) + ":" + c.bytes);
        resetSession();
        Pcboard pcb;
        // The width comes from the offset: 25 bytes for the name at 84, 5 for the rate at 18 and 1
        // for the others. It is given explicitly because a length taken from the C string would
        // stop at the NUL in "2400\0" and leave the fifth byte unchanged.
        pcb.set(c.offset, std::string_view(c.bytes, c.offset == 84 ? 25 : c.offset == 18 ? 5 : 1));
        writePcboard(pcb);
        EXPECT_EQ(run(readPcboardSys), 0);
        EXPECT_EQ(trimmedRow(1), "");
        EXPECT_EQ(doorSession.baudRate, c.baudRate);
        EXPECT_EQ(doorSession.comPort, c.comPort);
        EXPECT_EQ(doorSession.ansiEnabled, c.ansi);
        EXPECT_EQ(asString(doorSession.userName), c.userName);
    }
}

// Records are numbered from 1, so number k starts at byte (k - 1) * 400 of USERS. Zero, negative
// numbers and a number past the last record, including number 1 in an empty file, end with the
// reading message for USERS, not with a default caller.
TEST_F(DropFileTest, PcboardSysRecordNumberSelectsTheUsersRecord) {
    struct Case {
        int16_t recordNumber;
        int usersRecords;
        const char* location;  // nullptr: the "reading" message for USERS
        int16_t level;
    } cases[] = {
        {1, 3, "City 1", 10}, {2, 3, "City 2", 20},    {3, 3, "City 3", 255}, {0, 3, nullptr, 0},
        {-1, 3, nullptr, 0},  {-32768, 3, nullptr, 0}, {4, 3, nullptr, 0},    {1, 0, nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.recordNumber);
        resetSession();
        Pcboard pcb;
        pcb.setRecordNumber(c.recordNumber);
        writePcboard(pcb, users(c.usersRecords));
        EXPECT_EQ(run(readPcboardSys), 0);
        if (c.location) {
            EXPECT_EQ(trimmedRow(1), "");
            EXPECT_EQ(asString(doorSession.userLocation), c.location);
            EXPECT_EQ(doorSession.securityLevel, c.level);
        } else {
            EXPECT_EQ(trimmedRow(1), shown("ERROR reading from file: BBS\\USERS!"));
            EXPECT_EQ(scriptBells(), 2);
            EXPECT_EQ(asString(doorSession.userName), "");  // nothing is set before both reads
        }
    }
}

TEST_F(DropFileTest, PcboardSysShortFiles) {
    resetSession();
    // 1000 bytes hold two whole records and 200 bytes of the third, where 1200 would be needed. A
    // partly read record counts as a failed read.
    writePcboard(Pcboard(), users().substr(0, 1000));  // record 3 is not there whole
    EXPECT_EQ(run(readPcboardSys), 0);
    EXPECT_EQ(trimmedRow(1), shown("ERROR reading from file: BBS\\USERS!"));

    resetSession();
    writePcboard(Pcboard());
    // USERS is whole again here, so the message must name PCBOARD.SYS, whose 128-byte record is
    // cut to 100 bytes.
    writeFile("bbs/PCBOARD.SYS", Pcboard().record.substr(0, 100));
    EXPECT_EQ(run(readPcboardSys), 0);
    EXPECT_EQ(trimmedRow(1), shown("ERROR reading from file: BBS\\PCBOARD.SYS!"));

    // USERS is tested before PCBOARD.SYS is opened, so its absence wins over a short record.
    resetSession();
    // The files stay on disk across resetSession, so PCBOARD.SYS is still the short one from the
    // step before, and the two faults are present together.
    std::filesystem::remove("bbs/USERS");
    EXPECT_EQ(run(readPcboardSys), 0);
    EXPECT_EQ(trimmedRow(1), shown("ERROR: BBS\\USERS not found!"));

    resetSession();
    // USERS is still gone as well. That the message names PCBOARD.SYS shows which of the two is
    // tested first.
    std::filesystem::remove("bbs/PCBOARD.SYS");
    EXPECT_EQ(run(readPcboardSys), 0);
    EXPECT_EQ(trimmedRow(1), shown("ERROR: BBS\\PCBOARD.SYS not found!"));
}

// A BBS that writes USERS.SYS beside PCBOARD.SYS, not USERS: the log says so and names the
// drop files such a BBS writes that the door reads.
TEST_F(DropFileTest, PcboardSysBesideUsersSysSaysWhichTypesToChoose) {
    // USERS.SYS has valid contents, yet the reader must not take it in place of USERS: the screen
    // shows the ordinary message, and the advice goes to the log.
    writeFile("bbs/PCBOARD.SYS", Pcboard().record);
    writeFile("bbs/USERS.SYS", users());
    EXPECT_EQ(run(readPcboardSys), 0);
    EXPECT_EQ(trimmedRow(1), shown("ERROR: BBS\\USERS not found!"));
    std::string log = scriptLog();
    EXPECT_NE(log.find("drop file bbs\\USERS ("), std::string::npos) << log;
    EXPECT_NE(log.find("missing, but bbs\\USERS.SYS ("), std::string::npos) << log;
    EXPECT_NE(log.find("choose DOOR.SYS in its door settings with GAP on configuration line 1"), std::string::npos)
        << log;
}

// A stale door.sys beside the BBS's DOOR.SYS: one name to DOS, two files to the host. The door
// reads the one spelled as it asks and says so in the log.
TEST_F(DropFileTest, TwoFilesOfOneDosNameAreToldInTheLog) {
    // The two files differ in port and rate, so the rate tells which one was read. The test needs
    // a host file system that keeps names differing in case apart.
    writeFile("bbs/DOOR.SYS", doorSys("COM1:", "19200"));
    writeFile("bbs/door.sys", doorSys("COM2:", "2400"));
    EXPECT_EQ(run(readDoorSys), 0);
    EXPECT_EQ(doorSession.baudRate, 2400);
    std::string log = scriptLog();
    EXPECT_NE(log.find("drop file bbs\\door.sys ("), std::string::npos) << log;
    EXPECT_NE(log.find("/bbs/door.sys): its directory also holds DOOR.SYS, the same name to DOS but another file to "
                       "the host: the door reads and writes door.sys; put what the other holds into it and remove the "
                       "other"),
              std::string::npos)
        << log;
    EXPECT_EQ(doorCaseTwinsLogged(), 1);

    resetSession();
    // With one file left there is no twin to report, and DOOR.SYS is found although the reader
    // asks for "door.sys".
    std::filesystem::remove("bbs/door.sys");
    EXPECT_EQ(run(readDoorSys), 0);
    EXPECT_EQ(scriptLog().find("also holds"), std::string::npos) << scriptLog();
    EXPECT_EQ(doorCaseTwinsLogged(), 0);
}

// --drop-file=NAME: the type's reader reads NAME in the BBS directory, and its messages name it.
TEST_F(DropFileTest, TheDropFileOptionNamesTheFileTheReaderReads) {
    // namesOf puts the given name in place of all three of a format's names: for the test, the
    // open and, in upper case, the messages. The names given and those on disk differ in case in
    // the first two cases, so the search has to ignore case here as well.
    struct Case {
        const char* given;
        const char* file;
        void (*reader)();
        std::string contents;
        const char* notFound;
    } cases[] = {
        {"DORINFO2.DEF", "bbs/dorinfo2.def", readDorinfo1Def, dorinfo(), "ERROR: BBS\\DORINFO2.DEF not found!"},
        {"door.sys", "bbs/DOOR.SYS", readDoorSys, doorSys(), "ERROR: BBS\\DOOR.SYS not found!"},
        {"PCBOARD2.SYS", "bbs/PCBOARD2.SYS", readPcboardSys, Pcboard().record, "ERROR: BBS\\PCBOARD2.SYS not found!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        resetSession();
        std::filesystem::remove_all("bbs");
        // A decoy under the usual name, with rate 300 and the name "NOT READ". A reader that
        // ignored the option would store these.
        writeFile("bbs/DORINFO1.DEF", lines({"x", "x", "x", "COM1", "300", "0", "NOT", "READ"}));
        // Needed by the PCBOARD2.SYS case: the option replaces the name of the record file, while
        // the user file is still looked for as USERS.
        writeFile("bbs/USERS", users());
        writeFile(c.file, c.contents);
        programSetDropFileName(c.given);
        EXPECT_EQ(run(c.reader), 0);
        EXPECT_EQ(trimmedRow(1), "");
        EXPECT_NE(doorSession.baudRate, 300);
        EXPECT_NE(asString(doorSession.userName), "NOT READ");

        resetSession();
        std::filesystem::remove(c.file);
        // Set again after the reset and before the reader runs, since namesOf asks for the name
        // each time the reader needs it.
        programSetDropFileName(c.given);
        EXPECT_EQ(run(c.reader), 0);
        EXPECT_EQ(trimmedRow(1), shown(c.notFound));
    }
    resetSession();
    // A rate that is a word makes the read fail, which shows that the reading message and the log
    // line carry the given name too, not just "not found".
    writeFile("bbs/DORINFO2.DEF", dorinfo("fast"));
    programSetDropFileName("DORINFO2.DEF");
    EXPECT_EQ(run(readDorinfo1Def), 0);
    EXPECT_EQ(trimmedRow(1), shown("ERROR reading from file: BBS\\DORINFO2.DEF"));
    EXPECT_NE(scriptLog().find("drop file bbs\\DORINFO2.DEF ("), std::string::npos) << scriptLog();
}

// ---- DOOR32.SYS ----

std::string door32(std::string_view commType, std::string_view rate = "38400",
                   std::string_view realName = "Jane Caller", std::string_view emulation = "1",
                   std::string_view node = "3") {
    return lines({commType, "7", rate, "Mystic BBS 1.12", "42", realName, "JaneC", "80", "55", emulation, node});
}

TEST_F(DropFileTest, Door32SysSetsItsFieldsForEachCommType) {
    struct Case {
        const char* commType;
        const char* rate;
        int16_t comPort;
        int32_t baudRate;
    } cases[] = {
        {"0", "0", 0, 0},                                 // local
        {"0", "2400", 0, 0},                              // local whatever the rate says
        {"1", "19200", 1, 19200},                         // a serial caller: COM1
        {"2", "115200", 1, 115200},                       // a telnet caller: COM1 too
        {"2", "0", 1, 38400},                             // no rate known for a remote caller
        {"1", "0", 1, 38400},       {"3", "2400", 0, 0},  // no comm type this door knows: local
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.commType) + " " + c.rate);
        resetSession();
        writeFile("bbs/DOOR32.SYS", door32(c.commType, c.rate));
        EXPECT_EQ(run(readDoor32Sys), 0);
        EXPECT_EQ(trimmedRow(1), "");
        DoorSession want = expectedSession();
        want.comPort = c.comPort;
        want.baudRate = c.baudRate;
        want.userName = textOf("Jane Caller");
        want.securityLevel = 80;
        want.timeLimitMinutes = 55;
        want.ansiEnabled = true;
        expectSession(want);
        // The comm type and handle are kept as read in the connection record, even where the
        // session becomes local: type 3 is stored as 3 while port and rate are 0.
        EXPECT_EQ(door32Connection().commType, atoi(c.commType));
        EXPECT_EQ(door32Connection().handle, 7);
        EXPECT_EQ(asString(door32Connection().bbsName), "Mystic BBS 1.12");
        EXPECT_EQ(programNode(), 3);
    }
}

// Emulations 1 to 4 switch ANSI on, and 0 and 5 leave it off. The node is trimmed before it is
// converted, so " 2 " gives 2; a text that is no number leaves the node at -1, which is different
// from node 0.
TEST_F(DropFileTest, Door32SysNameEmulationAndNode) {
    struct Case {
        const char* realName;
        const char* emulation;
        const char* node;
        const char* userName;
        bool ansi;
        int node_;
    } cases[] = {
        {"Jane Caller", "0", "1", "Jane Caller", false, 1},  // ASCII
        {"", "1", "12", "JaneC", true, 12},                  // no real name: the handle
        {"Jane Caller", "2", "0", "Jane Caller", true, 0},   // Avatar, RIP and full graphics take ANSI
        {"Jane Caller", "3", "x", "Jane Caller", true, -1},  // a node that is no number: none, no error
        {"Jane Caller", "4", " 2 ", "Jane Caller", true, 2},
        {"Jane Caller", "5", "", "Jane Caller", false, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.emulation);
        resetSession();
        writeFile("bbs/door32.sys", door32("2", "0", c.realName, c.emulation, c.node));
        EXPECT_EQ(run(readDoor32Sys), 0);
        EXPECT_EQ(trimmedRow(1), "");
        EXPECT_EQ(asString(doorSession.userName), c.userName);
        EXPECT_EQ(doorSession.ansiEnabled, c.ansi);
        EXPECT_EQ(programNode(), c.node_);
    }
    // A file of ten lines, as some BBSes write it: no node.
    resetSession();
    writeFile("bbs/door32.sys", lines({"2", "7", "0", "BBS", "1", "Jane", "J", "10", "20", "1"}));
    EXPECT_EQ(run(readDoor32Sys), 0);
    EXPECT_EQ(trimmedRow(1), "");
    EXPECT_EQ(programNode(), -1);
    EXPECT_EQ(doorSession.timeLimitMinutes, 20);
}

// DOOR.SYS line 4 is the node; reading it changes nothing else, and a word there is no error.
TEST_F(DropFileTest, DoorSysNodeLine) {
    struct Case {
        const char* line4;
        int node;
    } cases[] = {{"5", 5}, {"Y", -1}, {"", -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line4);
        resetSession();
        std::string file = doorSys();
        size_t third = file.find("\r\n", file.find("\r\n", file.find("\r\n") + 2) + 2) + 2;
        file.replace(third, 1, c.line4);  // line 4 is "Y"
        writeFile("bbs/door.sys", file);
        EXPECT_EQ(run(readDoorSys), 0);
        EXPECT_EQ(trimmedRow(1), "");
        EXPECT_EQ(programNode(), c.node);
        EXPECT_EQ(asString(doorSession.userName), "John Caller");
        EXPECT_EQ(doorSession.securityLevel, 110);
    }
}

// ---- What every reader shares ----

struct Format {
    // One row for each format that is read line by line, so the tests below can put all six
    // readers through the same faults. PCBOARD.SYS is a fixed record with other failures and has
    // its own tests above.
    const char* name;
    void (*reader)();
    const char* file;      // as written on disk
    const char* notFound;  // the messages after character 254 and the blank
    const char* reading;
    // A plain function pointer, which the lambdas in the table convert to because they capture
    // nothing; the file's text is built when a test asks for it.
    std::string (*damaged)();  // a file whose number line holds a word
    const char* damagedLog;    // the log's words for it
    const char* shortLog;      // the first field a file of the two lines "1" and "2400" lacks
};

const Format formats[] = {
    {"DOOR.SYS", readDoorSys, "bbs/DOOR.SYS", "ERROR: BBS\\DOOR.SYS not found!",
     "ERROR: Could not read from file: BBS\\DOOR.SYS", [] { return doorSys("COM1:", "fast"); },
     "line 2, the connect rate, is not a number", "it ends before line 4, the node,"},
    {"DORINFO1.DEF", readDorinfo1Def, "bbs/DORINFO1.DEF", "ERROR: BBS\\DORINFO1.DEF not found!",
     "ERROR reading from file: BBS\\DORINFO1.DEF", [] { return dorinfo("BAUD 2400"); },
     "line 5, the connect rate, is not a number", "it ends before line 4, the port (COM1),"},
    {"CALLINFO.BBS", readCallinfoBbs, "bbs/CallInfo.BBS", "ERROR: BBS\\CALLINFO.BBS not found!",
     "ERROR reading from file: BBS\\CALLINFO.BBS!",
     [] {
         return lines({"Bob", "3", "Austin", "twenty"});
     },
     "line 4, the security level, is not a number", "it ends before line 3, the caller's location,"},
    {"SFDOORS.DAT", readSfdoorsDat, "bbs/SFDOORS.DAT", "ERROR: BBS\\SFDOORS.DAT not found!",
     "ERROR reading from file: BBS\\SFDOORS.DAT!", [] { return sfdoors("14400", "COM1"); },
     "line 6, the port, is not a number", "it ends before line 5, the connect rate,"},
    {"TRITEL.SYS", readTritelSys, "bbs/tritel.sys", "ERROR: BBS\\TRITEL.SYS not found!",
     "ERROR reading from file: BBS\\TRITEL.SYS!", [] { return tritel("Y", "COM1"); },
     "line 12, the port, is not a number", "it ends before line 4, the security level,"},
    {"DOOR32.SYS", readDoor32Sys, "bbs/Door32.Sys", "ERROR: BBS\\DOOR32.SYS not found!",
     "ERROR reading from file: BBS\\DOOR32.SYS!", [] { return door32("2", "fast"); },
     "line 3, the connect rate, is not a number", "it ends before line 3, the connect rate,"},
};

TEST_F(DropFileTest, FilesAreFoundWhateverTheCaseOfTheirNames) {
    for (const Format& f : formats) {
        SCOPED_TRACE(f.name);
        resetSession();
        // Removes the file of the row before, so the directory holds one drop file and the log has
        // no reason to speak of another.
        std::filesystem::remove_all("bbs");
        writeFile(f.file, lines({"1", "2400"}));  // a valid start for every format
        EXPECT_EQ(run(f.reader), 0);
        EXPECT_EQ(trimmedRow(1), "");
        EXPECT_EQ(scriptBells(), 0);
        // Too short for its format: no error, and the log names the first field it lacks.
        std::string log = scriptLog();
        EXPECT_NE(log.find(f.shortLog), std::string::npos) << log;
        // Searching backwards from position 0 can match there and nowhere else, so this tests that
        // the log begins with the drop file's line.
        EXPECT_EQ(log.rfind("drop file bbs\\", 0), 0u) << log;
    }
}

TEST_F(DropFileTest, MissingFilesAndDirectoriesAreNotFound) {
    for (const Format& f : formats) {
        SCOPED_TRACE(f.name);
        resetSession();
        std::filesystem::remove_all("bbs");
        // The directory exists but is empty, so the file is what is missing and the log's reason
        // must say so.
        std::filesystem::create_directories("bbs");
        EXPECT_EQ(run(f.reader), 0);
        EXPECT_EQ(trimmedRow(1), shown(f.notFound));
        EXPECT_EQ(scriptBells(), 2);
        EXPECT_NE(scriptLog().find(": missing: no such file; the BBS writes it"), std::string::npos) << scriptLog();

        resetSession();
        // Makes a directory under the drop file's own name. It cannot be opened as a file, so the
        // screen shows the same message as for a missing one, and the log is where the two differ.
        std::filesystem::create_directories(f.file);
        EXPECT_EQ(run(f.reader), 0);
        EXPECT_EQ(trimmedRow(1), shown(f.notFound));
        EXPECT_NE(scriptLog().find(": a directory, not a file"), std::string::npos) << scriptLog();
    }
}

// DOS opens a file marked read-only for reading only, so the door takes it for missing, and
// so it does when the superuser runs it.
TEST_F(DropFileTest, ReadOnlyFilesCountAsMissing) {
    for (const Format& f : formats) {
        SCOPED_TRACE(f.name);
        resetSession();
        writeFile(f.file, lines({"COM1", "2400"}));
        chmod(f.file, 0444);
        EXPECT_EQ(run(f.reader), 0);
        EXPECT_EQ(trimmedRow(1), shown(f.notFound));
        // The log tells it apart from a missing file.
        EXPECT_NE(scriptLog().find(": unreadable: it is read-only (mode 0444)"), std::string::npos) << scriptLog();
    }

    resetSession();
    writePcboard(Pcboard());
    // USERS is tested for writing as well as reading, so protecting it alone is enough to stop the
    // reader.
    chmod("bbs/USERS", 0444);
    EXPECT_EQ(run(readPcboardSys), 0);
    EXPECT_EQ(trimmedRow(1), shown("ERROR: BBS\\USERS not found!"));

    resetSession();
    // Now both files are read-only, and the message names PCBOARD.SYS because it is tested before
    // USERS.
    chmod("bbs/PCBOARD.SYS", 0444);
    EXPECT_EQ(run(readPcboardSys), 0);
    EXPECT_EQ(trimmedRow(1), shown("ERROR: BBS\\PCBOARD.SYS not found!"));

    // The same file gives two answers by the mode asked for: dropFileExists asks to read and write
    // and is refused, while the reading test on the next line succeeds.
    EXPECT_FALSE(dropFileExists(textOf("bbs\\pcboard.sys")));
    EXPECT_TRUE(fileOpenTest(textOf("bbs\\pcboard.sys"), false) == dosOk);  // it is there
}

TEST_F(DropFileTest, DamagedNumberLineGivesTheReadingMessage) {
    for (const Format& f : formats) {
        SCOPED_TRACE(f.name);
        resetSession();
        writeFile(f.file, f.damaged());
        EXPECT_EQ(run(f.reader), 0);
        EXPECT_EQ(trimmedRow(1), shown(f.reading));
        // The reader stops at one message: a failed number is reported once at the close, and the
        // text about missing fields does not follow it.
        EXPECT_EQ(trimmedRow(2), "");
        EXPECT_EQ(scriptBells(), 2);
        // The log names the line and field of the first failed number, which readNumber records
        // while the status is still good; later failures do not replace them.
        EXPECT_NE(scriptLog().find(f.damagedLog), std::string::npos) << scriptLog();
    }
}

TEST_F(DropFileTest, MessagesShowTheDirectoryUpperCased) {
    // A directory that is not there gives the same message as a missing file. It is shown in upper
    // case although the session keeps it as typed.
    doorSession.dropFileDir = textOf("c:\\bbs\\nodes\\");
    EXPECT_EQ(run(readDoorSys), 0);
    EXPECT_EQ(trimmedRow(1), shown("ERROR: C:\\BBS\\NODES\\DOOR.SYS not found!"));
    EXPECT_EQ(run(readPcboardSys), 0);
    // On row 2 because the screen is not reset between the two runs and still holds the first
    // message on row 1.
    EXPECT_EQ(trimmedRow(2), shown("ERROR: C:\\BBS\\NODES\\PCBOARD.SYS not found!"));
}

// Damaged files: the reader either fills the fields by the text rules or ends with its
// message; a huge line is cut at 255 characters, NUL bytes are ordinary characters.
TEST_F(DropFileTest, DamagedFilesStartOrEndWithTheMessage) {
    const std::string huge(100000, 'A');
    struct Case {
        const char* what;
        // Held as a std::string so that NUL bytes count; the cases with NULs give their length,
        // for example 11 for "COM1", three NULs and two line ends. The Ctrl-Z literal is split
        // because the C of "COM1" would otherwise be read as another hexadecimal digit.
        std::string bytes;
        const char* userName;  // nullptr: the reading message
    } cases[] = {
        {"empty file", "", ""},
        {"only Ctrl-Z",
         "\x1A"
         "COM1\r\n",
         ""},
        {"one huge line", huge, ""},
        {"huge lines", "COM1" + huge + "\r\n" + huge + "\r\n", nullptr},
        {"huge number", "COM1\r\n" + std::string(100000, '9') + "\r\n", nullptr},
        {"NUL bytes", std::string("COM1\r\n\0\0\0\r\n", 11), ""},        // the number reader passes them over
        {"LF only", "COM1\n2400\nY\nY\nY\nY\n7\n8\n9\nName\n", "Name"},  // as saved on Linux
        {"word after NUL", std::string("COM1\r\n\0x\r\n", 10), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        resetSession();
        writeFile("bbs/door.sys", c.bytes);
        EXPECT_EQ(run(readDoorSys), 0);
        if (c.userName) {
            EXPECT_EQ(trimmedRow(1), "");
            EXPECT_EQ(asString(doorSession.userName), c.userName);
        } else {
            EXPECT_EQ(trimmedRow(1), shown("ERROR: Could not read from file: BBS\\DOOR.SYS"));
        }
    }

    // A 100,000-character name is cut to 255; the lines after it are read in step.
    resetSession();
    writeFile("bbs/sfdoors.dat", lines({"1", huge, "", "", "2400", "1", "30", "", "", "TRUE", "5"}));
    EXPECT_EQ(run(readSfdoorsDat), 0);
    EXPECT_EQ(trimmedRow(1), "");
    EXPECT_EQ(asString(doorSession.userName), huge.substr(0, 255));
    EXPECT_EQ(doorSession.securityLevel, 5);

    // NUL bytes in a text line stay in the text.
    resetSession();
    // The length of 8 is given because the literal has a NUL inside: "1" and its line end make 3
    // bytes, "A", NUL and "B" with theirs make 5. The lines after the name are missing, which is
    // no error.
    writeFile("bbs/tritel.sys", std::string("1\r\nA\0B\r\n", 8));
    EXPECT_EQ(run(readTritelSys), 0);
    EXPECT_EQ(trimmedRow(1), "");
    EXPECT_EQ(asString(doorSession.userName), std::string("A\0B", 3));
}

// A blank is character 32 and nothing else. Tabs and NULs stop the trimming, so " \tx\t " loses
// its outer blanks and keeps the tabs, and a text of blanks alone becomes empty.
TEST_F(DropFileTest, TrimBlanksRemovesOnlyBlanksAtTheEnds) {
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {
        {"", ""},
        {"     ", ""},
        {"  a b  ", "a b"},
        {"abc", "abc"},
        {std::string("\0 x \0", 5), std::string("\0 x \0", 5)},
        {" \tx\t ", "\tx\t"},
    };
    for (const Case& c : cases) {
        Text t = textOf(c.in);
        trimBlanks(t);
        EXPECT_EQ(asString(t), c.out);
    }
}

TEST_F(DropFileTest, DropFileExistsNeedsAPathAndWriteAccess) {
    writeFile("bbs/door.sys", "x");
    EXPECT_TRUE(dropFileExists(textOf("bbs\\door.sys")));
    EXPECT_TRUE(dropFileExists(textOf("BBS\\DOOR.SYS")));
    // An empty path is turned down by its length before anything is opened. The next line is a
    // directory without a file name, which does not open as a file.
    EXPECT_FALSE(dropFileExists(textOf("")));
    EXPECT_FALSE(dropFileExists(textOf("bbs\\")));
    EXPECT_FALSE(dropFileExists(textOf("bbs\\other.sys")));
}

}  // namespace
