/*
 * Runs small program bodies against a scripted host and checks how they start, end and see time
 * pass. A case first sets arguments, clock or keys, then hands a body without captures to
 * scriptRun, whose result is compared with the expected exit code; what the body left behind is
 * read from the scripted screen and standard output. The fixture resets the script and the handler
 * count before each test, and a test that needs a clean state between two runs resets again
 * itself.
 */
#include "platform/pc/program.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/pc/clock.h"
#include "platform/pc/console.h"
#include "platform/pc/machine.h"
#include "platform/scripted/scripted.h"

namespace {

// Kept at file scope because an exit handler is a plain function pointer and can capture nothing.
int handlerRuns = 0;
void countingHandler() { ++handlerRuns; }

class ProgramTest : public testing::Test {
protected:
    void SetUp() override {
        scriptReset();
        handlerRuns = 0;
    }
};

TEST_F(ProgramTest, ArgumentsAreCountedFromOne) {
    scriptSetArgs({"door.cfg", "LOCAL"});
    EXPECT_EQ(paramCount(), 2);
    EXPECT_EQ(textView(paramStr(1)), "door.cfg");
    EXPECT_EQ(textView(paramStr(2)), "LOCAL");
    EXPECT_EQ(textView(paramStr(3)), "");
}

TEST_F(ProgramTest, EveryEndRunsTheExitHandlerOnce) {
    struct Case {
        void (*body)();
        int code;
    };
    const Case cases[] = {
        {[] {}, 0},
        {[] { programExit(7); }, 7},
        {[] { runtimeError(2); }, 2},
        {[] {
             // The plus turns the lambda into a function pointer. It takes the place of
             // countingHandler, so the count stays at 1, and the inner code 9 wins over the outer
             // 0.
             programSetExitHandler(+[] {
                 ++handlerRuns;
                 programExit(9);  // an end from inside the handler does not run it again
             });
             programExit(0);
         },
         9},
    };
    for (const Case& c : cases) {
        scriptReset();
        handlerRuns = 0;
        programSetExitHandler(countingHandler);
        EXPECT_EQ(scriptRun(c.body), c.code);
        EXPECT_EQ(handlerRuns, 1);
    }
}

TEST_F(ProgramTest, RunTimeErrorReportsTheCodeAndAPlace) {
    programSetExitHandler(countingHandler);
    EXPECT_EQ(scriptRun([] { requireIo(100); }), 100);
    // "Runtime error 100 at SSSS:OOOO." and CR LF, the place in upper-case hexadecimal digits.
    std::string report = scriptStandardOutput();
    // 21 characters up to the place, 4 + 1 + 4 for segment, colon and offset, then the full stop,
    // CR and LF make 33; a shorter report must stop here, before substr.
    ASSERT_EQ(report.size(), 33u) << report;
    std::string segment = report.substr(21, 4), offset = report.substr(26, 4);
    EXPECT_EQ(report, "Runtime error 100 at " + segment + ":" + offset + ".\r\n");
    for (const std::string& digits : {segment, offset})
        EXPECT_EQ(digits.find_first_not_of("0123456789ABCDEF"), std::string::npos) << report;
    scriptReset();
    EXPECT_EQ(scriptRun([] { requireIo(0); }), 0);
    EXPECT_EQ(scriptStandardOutput(), "");
}

TEST_F(ProgramTest, CtrlBreakShowsCaretCAndEndsWith255) {
    programSetExitHandler(countingHandler);
    int code = scriptRun([] {
        consoleWrite("before");
        platformRequestBreak();
        // The loop has no end of its own: the request is acted on inside a platform call.
        for (;;) consoleKeyPressed();
    });
    EXPECT_EQ(code, 255);
    EXPECT_EQ(handlerRuns, 1);
    EXPECT_EQ(scriptScreenRow(1).substr(0, 8), "before^C");
    EXPECT_EQ(scriptStandardOutput(), "");
}

TEST_F(ProgramTest, HangupEndsWithZeroAndTerminateWith143) {
    programSetExitHandler(countingHandler);
    EXPECT_EQ(scriptRun([] {
                  platformRequestHangup();
                  for (;;) dosGetTime();
              }),
              0);
    EXPECT_EQ(scriptRun([] {
                  platformRequestTerminate();
                  for (;;) dosGetTime();
              }),
              143);
}

TEST_F(ProgramTest, AWaitWithNothingQueuedMovesTheScriptedClockOn) {
    scriptSetTime(23, 59, 59, 90);
    scriptQueueDelay(2000);
    scriptQueueKeys("k");
    // The key lies 2000 ms ahead, so a mere look finds nothing; the read then waits, taking
    // 23:59:59.90 past midnight to 0:00:01.90.
    EXPECT_FALSE(consoleKeyPressed());
    EXPECT_EQ(consoleReadKey(), 'k');
    TimeOfDay t = dosGetTime();
    EXPECT_EQ(t.hour, 0);
    EXPECT_EQ(t.minute, 0);
    EXPECT_EQ(t.second, 1);
    EXPECT_EQ(t.hundredths, 90);
}

TEST_F(ProgramTest, AWaitForAKeyThatNeverComesIsReported) {
    scriptSetIdleLimitMs(10000);
    EXPECT_THROW(consoleReadKey(), ScriptStuck);
}

TEST_F(ProgramTest, PausesAndTicksFollowTheClock) {
    scriptSetTime(0, 0, 0);
    uint16_t before = biosTickCount();
    pauseMs(1000);
    EXPECT_EQ(scriptPausedMs(), 1000);
    uint16_t after = biosTickCount();
    // Starting from midnight keeps the 16-bit count from wrapping between the two readings.
    EXPECT_EQ(after - before, 18);  // 18.2 ticks a second
    scriptSetTime(1, 0, 0);
    // 65543 is 7 above 65536, so the expected count is 7.
    EXPECT_EQ(biosTickCount(), 65543 & 0xFFFF);  // 3600 s at 18.2065 a second, low 16 bits
}

}  // namespace
