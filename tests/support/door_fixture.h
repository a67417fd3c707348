#pragma once
// Shared set-up for in-process tests of the door on the scripted platform.

#include <gtest/gtest.h>

#include <string>

#include "door/console/status.h"
#include "door/io/ansi_screen.h"
#include "door/io/serial.h"
#include "door/session/door_session.h"
#include "platform/pc/clock.h"
#include "platform/pc/console.h"
#include "platform/scripted/scripted.h"
#include "platform/scripted/scripted_wire.h"

/// A fresh platform and door as door start-up leaves them: the start time is the clock's
/// (12:00:00), attribute 07h, the whole screen cleared, the caller's window rows 1-23 with
/// the cursor at its top left. The status area is not drawn.
inline void doorFixtureReset(bool mono = false) {
    serialClose();  // a port a previous test claimed
    scriptReset(mono);
    doorSessionReset();
    TimeOfDay now = dosGetTime();
    doorSession.startHour = now.hour;
    doorSession.startMinute = now.minute;
    doorSession.startSecond = now.second;
    if (mono) doorSession.videoSegment = 0xB000;
    localAnsiReset();
    statusHelpShown = false;
    savedCursorShape = -1;
    consoleWindow(1, 1, 80, 25);
    consoleSetTextAttr(7);
    consoleClearWindow();
    consoleWindow(1, 1, 80, 23);
}

/// Makes the session remote: the scripted caller's modem on COM1, the port claimed and
/// programmed as door start-up does, connect rate `rate`.
inline void doorFixtureRemote(int32_t rate = 2400) {
    scriptAttachModem(1);
    doorSession.comPort = 1;
    doorSession.baudRate = rate;
    serialOpen(1);
    serialConfigure(rate, 8, 0, 1);
}

/// Passes platform call points so that the caller's queued bytes reach the receive ring.
inline void doorFixtureLetModemBytesIn(int callPoints = 200) {
    for (int i = 0; i < callPoints; ++i) biosTickCount();
}

/// Everything the door sent to the caller's modem so far.
inline std::string doorFixtureModemOutput() { return scriptModemOutput(1); }

/// GoogleTest fixture that resets the door before each test.
class DoorFixture : public testing::Test {
protected:
    void SetUp() override { doorFixtureReset(); }
    void TearDown() override { serialClose(); }
};
