#pragma once
// The door on the scripted PC, for in-process tests: a door started for real, the session's
// files in a temporary directory, the caller's modem.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "door/session/door_session.h"
#include "platform/scripted/scripted.h"
#include "tests/support/test_support.h"

/// The name typed at the local logon of doorFixtureReset.
inline constexpr std::string_view doorFixtureUser = "Sysop";

/// A fresh platform and door, started as a sysop starts it: doorReset, then the real
/// doorStartup with the configuration file door.cfg of the current directory, "LOCAL" and
/// the name doorFixtureUser typed at the logon. The door is left as start-up leaves it (the
/// start time the clock's 12:00:00, the screen cleared in attribute 07h, the caller's window
/// rows 1-23 with the cursor at its top left, the status area drawn), except that the exit
/// handler is taken away again, so that a test that ends the program sees the screen as the
/// door left it (the start-up tests cover the handler). `mono`: a monochrome adapter.
void doorFixtureReset(bool mono = false);
/// Sets the clock to hour:minute:second and makes that the session's start time.
void doorFixtureStartAt(int hour, int minute, int second);
/// Blanks the status rows 24-25 in attribute 07h, so that a test can see what draws them.
void doorFixtureBlankStatusRows();
/// Makes the session remote: the scripted caller's modem on COM1, the port claimed and
/// programmed and made the controlling line as door start-up does, connect rate `rate`.
void doorFixtureRemote(int32_t rate = 2400);
/// Passes platform call points so that the caller's queued bytes reach the receive ring.
void doorFixtureLetModemBytesIn(int callPoints = 200);
/// Everything the door sent to the caller's modem so far.
std::string doorFixtureModemOutput();

/// GoogleTest fixture that starts the door (doorFixtureReset) in a fresh temporary directory
/// holding door.cfg, before each test.
class DoorFixture : public TempDirTest {
protected:
    DoorFixture() : TempDirTest("door") {}
    void SetUp() override;
    void TearDown() override;
};

/// A configuration file "door.cfg" for BBS type `type` with its drop file in "bbs".
void writeConfig(std::string_view type, std::string_view lockedBaud = "0");
/// A start-up message as it stands on screen: character 254, a blank and the text.
std::string shown(std::string_view text);

/// GoogleTest fixture for the tests of the configuration file, the drop files and door
/// start-up: a fresh scripted PC and door (doorReset; nothing started) in a fresh temporary
/// directory.
class SessionTest : public TempDirTest {
protected:
    SessionTest() : TempDirTest("session") {}
    void SetUp() override;
};
