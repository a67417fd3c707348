// The platform's idle waits: a program that polls sleeps until what it watches can change.
#include <gtest/gtest.h>

#include <vector>

#include "platform/pc/clock.h"
#include "platform/pc/console.h"
#include "platform/pc/machine.h"
#include "platform/scripted/scripted.h"

namespace {

class CallPointsTest : public testing::Test {
protected:
    void SetUp() override {
        scriptReset();
        scriptSetTime(12, 0, 0, 30);
        // An idle wait then moves the clock by as much as the platform lets it last.
        scriptSetIdleStepMs(10 * 1000);
    }
};

int32_t secondsOfDay(const TimeOfDay& t) { return t.hour * 3600 + t.minute * 60 + t.second; }

TEST_F(CallPointsTest, AProgramPollingTheTimeOfDaySeesEverySecondAndWakesOnceInIt) {
    int32_t last = secondsOfDay(dosGetTime());
    int32_t end = last + 10;
    while (last < end) {
        int32_t now = secondsOfDay(dosGetTime());
        ASSERT_LE(now - last, 1) << "a second went by unseen";
        last = now;
    }
    std::vector<int> limits = scriptIdleLimits();
    ASSERT_FALSE(limits.empty());
    EXPECT_EQ(limits[0], 50);   // the first after an activity: at most 50 ms
    EXPECT_EQ(limits[1], 650);  // then to the next second: from 12:00:00.35
    EXPECT_LE(limits.size(), 12u);
}

TEST_F(CallPointsTest, AProgramPollingTheBiosTicksSeesEveryTick) {
    uint16_t last = biosTickCount();
    uint16_t end = static_cast<uint16_t>(last + 36);
    while (last != end) {
        uint16_t now = biosTickCount();
        ASSERT_LE(static_cast<uint16_t>(now - last), 1) << "a tick went by unseen";
        last = now;
    }
    std::vector<int> limits = scriptIdleLimits();
    EXPECT_GE(limits.size(), 36u);
    EXPECT_LE(limits.size(), 40u);
    for (size_t i = 1; i < limits.size(); ++i) EXPECT_LE(limits[i], 55) << i;
}

TEST_F(CallPointsTest, AProgramPollingOnlyTheKeyboardSleepsUntilAKeyComes) {
    scriptQueueDelay(30 * 1000);
    scriptQueueKeys("k");
    consoleWrite("?");  // the program has just done something
    EXPECT_EQ(consoleReadKey(), 'k');
    std::vector<int> limits = scriptIdleLimits();
    ASSERT_GE(limits.size(), 2u);
    EXPECT_EQ(limits[0], 50);
    for (size_t i = 1; i < limits.size(); ++i) EXPECT_EQ(limits[i], -1) << i;
}

}  // namespace
