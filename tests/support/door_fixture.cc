// The door fixture: a door started for real on the scripted PC.
#include "tests/support/door_fixture.h"

#include "door/io/serial.h"
#include "door/session/startup.h"
#include "platform/pc/clock.h"
#include "platform/pc/console.h"
#include "platform/pc/program.h"
#include "platform/scripted/scripted_wire.h"

// Starts the real door on the scripted PC, then adjusts its state for a test. Arguments and keys
// are queued before doorStartup, which has to find them waiting; the clock, status row and modem
// helpers change the started session, so they come after doorFixtureReset. SessionTest stops after
// the two resets and leaves start-up to the test.
void doorFixtureReset(bool mono) {
    scriptReset(mono);
    doorReset();
    scriptSetArgs({"door.cfg", "LOCAL"});
    scriptQueueKeys(doorFixtureUser);
    scriptQueueKeys("\r");
    doorStartup();
    programSetExitHandler(nullptr);
    ASSERT_EQ(scriptPendingKeys(), 0) << "the local logon did not take the name";
}

void doorFixtureStartAt(int hour, int minute, int second) {
    scriptSetTime(hour, minute, second);
    doorSession.startHour = static_cast<uint16_t>(hour);
    doorSession.startMinute = static_cast<uint16_t>(minute);
    doorSession.startSecond = static_cast<uint16_t>(second);
}

void doorFixtureBlankStatusRows() {
    int x = consoleWhereX();
    int y = consoleWhereY();
    uint8_t attr = consoleTextAttr();
    consoleWindow(1, 24, screenColumns, screenRows);
    consoleSetTextAttr(0x07);
    consoleClearWindow();
    // The window in force on entry is not saved: rows 1-23 are set whatever it was.
    consoleWindow(1, 1, screenColumns, 23);
    consoleGotoXY(x, y);
    consoleSetTextAttr(attr);
}

void doorFixtureRemote(int32_t rate) {
    scriptAttachModem(1);
    doorSession.comPort = 1;
    doorSession.baudRate = rate;
    serialOpen(1);
    serialConfigure(rate, 8, 0, 1);
    programSetControllingLine(1);
}

void doorFixtureLetModemBytesIn(int callPoints) {
    for (int i = 0; i < callPoints; ++i) biosTickCount();
}

std::string doorFixtureModemOutput() { return scriptModemOutput(1); }

void DoorFixture::SetUp() {
    ASSERT_NO_FATAL_FAILURE(TempDirTest::SetUp());
    writeFile("door.cfg", lines({"GAP", "bbs", "", "", "0"}));
    doorFixtureReset();
}

void DoorFixture::TearDown() {
    // Runs after local tests too, where doorFixtureRemote never opened the port.
    serialClose();
    TempDirTest::TearDown();
}

void writeConfig(std::string_view type, std::string_view lockedBaud) {
    writeFile("door.cfg", lines({type, "bbs", "line three", "line four", lockedBaud}));
}

// The blank also ends the hex escape; a hex digit straight after FE would be read as part of it.
std::string shown(std::string_view text) { return "\xFE " + std::string(text); }

void SessionTest::SetUp() {
    ASSERT_NO_FATAL_FAILURE(TempDirTest::SetUp());
    scriptReset();
    doorReset();
}
