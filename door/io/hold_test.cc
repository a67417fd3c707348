/*
 * Runs hold steps on the scripted platform and checks what ends a hold and which keys stay queued.
 * Steps that may end the program run inside scriptRun, which returns the exit code. That code is 0
 * whether the door ended or the steps simply returned, so ADD_FAILURE after a step catches a door
 * that kept running.
 */
#include "door/io/hold.h"

#include <gtest/gtest.h>

#include <string>

#include "door/session/door_session.h"
#include "platform/pc/console.h"
#include "platform/scripted/scripted.h"
#include "tests/support/door_fixture.h"

namespace {

constexpr uint8_t scanF9 = 0x43;
constexpr uint8_t scanF7 = 0x41;

using HoldTest = DoorFixture;

TEST_F(HoldTest, PeekingLeavesTheKeyForTheNextRead) {
    uint16_t key = 0;
    EXPECT_FALSE(consolePeekKey(key));
    scriptQueueKeys("a");
    ASSERT_TRUE(consolePeekKey(key));
    EXPECT_EQ(key & 0xFF, 'a');
    EXPECT_EQ(consoleReadKey(), 'a');
    scriptQueueExtendedKey(scanF7);
    ASSERT_TRUE(consolePeekKey(key));
    // An extended key peeks as its scan code in the high byte over a zero low byte, here 0x4100;
    // reading takes two calls, 0 and then 0x41.
    EXPECT_EQ(key, scanF7 << 8);
    EXPECT_EQ(consoleReadKey(), 0);
    ASSERT_TRUE(consolePeekKey(key)) << "the scan code of a half-read extended key still waits";
    EXPECT_EQ(key, scanF7 << 8);
    EXPECT_EQ(consoleReadKey(), scanF7);
}

TEST_F(HoldTest, F9EndsTheDoorFromInsideAHold) {
    int code = scriptRun([] {
        scriptQueueExtendedKey(scanF9);
        scriptQueueKeys("x");
        for (int i = 0; i < 100; ++i) doorHoldStep();
        ADD_FAILURE() << "F9 did not end the door";
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(scriptPendingKeys(), 1) << "the key after F9 stays for nobody";
}

TEST_F(HoldTest, OtherKeysWaitForTheNextPrompt) {
    int code = scriptRun([] {
        scriptQueueKeys("y");
        scriptQueueExtendedKey(scanF7);
        for (int i = 0; i < 100; ++i) doorHoldStep();
    });
    EXPECT_EQ(code, 0);
    // An extended key counts as one pending key, so both are still queued after 100 steps.
    EXPECT_EQ(scriptPendingKeys(), 2);
}

TEST_F(HoldTest, TheTimeLimitEndsAHoldWithItsMessage) {
    doorSession.timeLimitMinutes = 1;
    int code = scriptRun([] {
        // 61 seconds uses up the one-minute limit, so the first step must end the door.
        scriptAdvanceMs(61 * 1000);
        doorHoldStep();
        ADD_FAILURE() << "the time limit did not end the door";
    });
    EXPECT_EQ(code, 0);
    bool found = false;
    for (int row = 1; row <= 23; ++row)
        found |= scriptScreenRow(row).find("Sorry, your time has expired!") != std::string::npos;
    EXPECT_TRUE(found);
}

}  // namespace
