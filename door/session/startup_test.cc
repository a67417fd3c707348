// Door start-up and the exit handler, run as the program on the scripted PC.
#include "door/session/startup.h"

#include <gtest/gtest.h>

#include "door/console/chat.h"
#include "door/console/status.h"
#include "door/io/ansi_screen.h"
#include "door/io/serial.h"
#include "door/session/config.h"
#include "door/session/door_session.h"
#include "platform/pc/console.h"
#include "platform/pc/program.h"
#include "platform/scripted/scripted.h"
#include "platform/scripted/scripted_wire.h"
#include "tests/support/door_fixture.h"

namespace {

using StartupTest = SessionTest;

// Something on the status rows and in a colour of its own, for the exit handler to clear.
void fillStatusRows() {
    consoleSetTextAttr(0x4E);
    consoleWindow(1, 24, 80, 25);
    for (int i = 0; i < 159; ++i) consoleWriteChar('#');
    consoleWindow(1, 1, 80, 25);
    consoleGotoXY(1, 1);
    consoleSetTextAttr(7);
}

void expectStatusRowsBlank() {
    for (int y = 24; y <= 25; ++y)
        for (int x = 1; x <= 80; ++x) {
            ASSERT_EQ(scriptScreenChar(x, y), ' ') << x << "," << y;
            ASSERT_EQ(scriptScreenAttr(x, y), 7) << x << "," << y;
        }
}

// An SFDOORS.DAT for a caller of this name, rate and port.
void writeSfdoors(std::string_view name, std::string_view rate = "2400", std::string_view port = "0") {
    writeConfig("SF");
    writeFile("bbs/sfdoors.dat", lines({"1", name, "", "", rate, port, "45", "", "", "TRUE", "30"}));
}

TEST_F(StartupTest, SessionStartsWithItsDefaults) {
    doorSession.userName = textOf("left over");
    doorSession.timeLimitMinutes = 5;
    doorSessionReset();
    const DoorSession& s = doorSession;
    for (const Text* t : {&s.userName, &s.firstName, &s.statusMessage, &s.userLocation, &s.userPhone, &s.configLine3,
                          &s.configLine4, &s.dropFileDir})
        EXPECT_EQ(t->length, 0);
    EXPECT_TRUE(s.ansiEnabled);
    EXPECT_EQ(s.securityLevel, 0);
    EXPECT_EQ(s.baudRate, 0);
    EXPECT_EQ(s.timeLimitMinutes, 60);
    EXPECT_EQ(s.lockedBaud, 0);
    EXPECT_TRUE(s.statusLineEnabled);
    EXPECT_EQ(s.videoSegment, 0xB800);
    EXPECT_EQ(s.comPort, 0);
    EXPECT_EQ(s.startHour + s.startMinute + s.startSecond, 0);
}

// Every module's state as a run leaves it, then back as a fresh program has it.
TEST_F(StartupTest, ResetPutsEveryDoorGlobalBack) {
    writeConfig("GAP");
    writeFile("bbs/door.sys", lines({"COM0:", "0"}));
    scriptSetArgs({"door.cfg"});
    ASSERT_EQ(scriptRun(doorReadConfig), 0);
    ASSERT_EQ(asString(doorBbsType()), "GAP");
    doorSession.userName = textOf("left over");
    statusHelpShown = true;
    chatActive = true;
    localAnsiChar(27);
    ASSERT_TRUE(localAnsiInSequence());
    scriptAttachModem(1);
    serialOpen(1);
    ASSERT_TRUE(serialCarrier());
    ASSERT_FALSE(serialXoffReceived());
    uint16_t shapeAtStart = biosGetCursorShape();
    hideCursor();  // the shape is read now
    biosSetCursorShape(0x0B0C);

    doorReset();
    EXPECT_EQ(doorBbsType().length, 0);
    EXPECT_EQ(doorSession.userName.length, 0);
    EXPECT_FALSE(statusHelpShown);
    EXPECT_FALSE(chatActive);
    EXPECT_FALSE(localAnsiInSequence());
    EXPECT_FALSE(serialCarrier());  // no port claimed
    EXPECT_TRUE(serialXoffReceived());
    showCursor();  // the shape is read afresh, not the one taken before the reset
    EXPECT_EQ(biosGetCursorShape(), 0x0B0C);
    EXPECT_NE(shapeAtStart, 0x0B0C);
}

TEST_F(StartupTest, LocalLogonPreparesTheScreenAndTheStatusArea) {
    writeConfig("GAP");
    scriptSetArgs({"door.cfg", "Local"});
    scriptSetTime(13, 45, 30, 99);
    scriptQueueKeys("Sysop Sam\r");
    int code = scriptRun([] {
        consoleSetTextAttr(0x1F);  // whatever the program found at start
        doorStartup();
        int x1, y1, x2, y2;
        consoleGetWindow(x1, y1, x2, y2);
        EXPECT_EQ(x1, 1);
        EXPECT_EQ(y1, 1);
        EXPECT_EQ(x2, 80);
        EXPECT_EQ(y2, 23);
        EXPECT_EQ(consoleTextAttr(), 7);
        EXPECT_EQ(consoleWhereX(), 1);
        EXPECT_EQ(consoleWhereY(), 1);
        programExit(0);
    });
    EXPECT_EQ(code, 0);
    // The logon's prompt was cleared away with the rest of the screen.
    for (int y = 1; y <= 23; ++y) EXPECT_EQ(trimmedRow(y), "") << y;
    EXPECT_EQ(scriptScreenAttr(1, 1), 7);
    EXPECT_EQ(asString(doorSession.userName), "Sysop Sam");
    EXPECT_EQ(asString(doorSession.firstName), "Sysop");
    EXPECT_EQ(doorSession.startHour, 13);
    EXPECT_EQ(doorSession.startMinute, 45);
    EXPECT_EQ(doorSession.startSecond, 30);
    EXPECT_EQ(doorSession.videoSegment, 0xB800);
    expectStatusRowsBlank();  // the exit handler ran
}

TEST_F(StartupTest, StatusAreaIsDrawnForTheCaller) {
    writeSfdoors("John Caller", "2400");
    scriptSetArgs({"door.cfg"});
    int code = scriptRun([] {
        doorStartup();
        EXPECT_NE(scriptScreenRow(24).find("John Caller"), std::string::npos);
        EXPECT_NE(scriptScreenRow(25).find("(2400)"), std::string::npos);
        EXPECT_EQ(scriptScreenAttr(1, 24), 0x70);
        programExit(0);
    });
    EXPECT_EQ(code, 0);
}

TEST_F(StartupTest, LockedRateLeavesTheCallersRateOnTheStatusLine) {
    writeSfdoors("John Caller", "2400");
    writeConfig("SF", "19200");
    scriptSetArgs({"door.cfg"});
    int code = scriptRun([] {
        doorStartup();
        EXPECT_EQ(doorSession.lockedBaud, 19200);
        EXPECT_EQ(doorSession.baudRate, 2400);
        EXPECT_NE(scriptScreenRow(25).find("(2400)"), std::string::npos);
        programExit(0);
    });
    EXPECT_EQ(code, 0);
}

TEST_F(StartupTest, FirstNameIsTheNameUpToItsFirstBlank) {
    struct Case {
        const char* userName;
        const char* firstName;
    } cases[] = {
        {"John Caller", "John"}, {"Cher", "Cher"}, {" Leading Blank", ""}, {"Mary Ann Smith", "Mary"}, {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.userName);
        scriptReset();
        doorReset();
        writeSfdoors(c.userName);
        scriptSetArgs({"door.cfg"});
        EXPECT_EQ(scriptRun(doorStartup), 0);
        EXPECT_EQ(asString(doorSession.firstName), c.firstName);
    }
}

TEST_F(StartupTest, MonochromeVideoMovesTheVideoSegment) {
    scriptReset(true);
    writeSfdoors("Mono User");
    scriptSetArgs({"door.cfg"});
    EXPECT_EQ(scriptRun(doorStartup), 0);
    EXPECT_EQ(doorSession.videoSegment, 0xB000);
}

// The handler is registered before the configuration is read, so a start-up error still
// clears the status rows; the message above them stays.
TEST_F(StartupTest, StartupErrorLeavesTheMessageAndClearsTheStatusRows) {
    writeConfig("GAP");
    scriptSetArgs({"door.cfg"});
    int code = scriptRun([] {
        fillStatusRows();
        doorStartup();
        ADD_FAILURE() << "start-up went on after its error";
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(trimmedRow(1), shown("ERROR: BBS\\DOOR.SYS not found!"));
    EXPECT_EQ(scriptBells(), 2);
    expectStatusRowsBlank();
}

// A message written on row 24 or 25 is cleared with the status area.
TEST_F(StartupTest, MessageOnTheStatusRowsIsCleared) {
    writeConfig("GAP");
    scriptSetArgs({"door.cfg"});
    int code = scriptRun([] {
        consoleGotoXY(1, 24);
        doorStartup();
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(scriptBells(), 2);
    for (int y = 1; y <= 23; ++y) EXPECT_EQ(trimmedRow(y), "") << y;
    expectStatusRowsBlank();
}

// Every end of the program runs the handler once: a normal end, an exit code, a run-time error.
TEST_F(StartupTest, ShutdownRunsAtEveryEnd) {
    struct Case {
        const char* what;
        void (*body)();
        int code;
    } cases[] = {
        {"body returns", [] { doorStartup(); }, 0},
        {"exit code",
         [] {
             doorStartup();
             programExit(3);
         },
         3},
        {"run-time error",
         [] {
             doorStartup();
             runtimeError(100);
         },
         100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        scriptReset();
        doorReset();
        writeSfdoors("John Caller");
        scriptSetArgs({"door.cfg"});
        EXPECT_EQ(scriptRun(c.body), c.code);
        expectStatusRowsBlank();
        int x1, y1, x2, y2;
        consoleGetWindow(x1, y1, x2, y2);  // the window stays on the status rows
        EXPECT_EQ(y1, 24);
        EXPECT_EQ(y2, 25);
        EXPECT_EQ(consoleTextAttr(), 7);
    }
}

}  // namespace
