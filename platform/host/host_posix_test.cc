/*
 * Runs the real host's backend and its start-up waits against the live system. Child programs are
 * checked through a script that leaves its arguments in a file, times through the system's own
 * clocks. The last two tests let a second thread leave a platform request and then write to the
 * wake pipe, while the test's thread sleeps in a wait without a limit. A request stays pending
 * until it is cleared and keeps later waits from sleeping, so both tests clear it before they end.
 */
#include "platform/host/host_posix.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <string>
#include <thread>

#include "platform/host/poll_set.h"
#include "platform/pc/backend.h"
#include "platform/pc/machine.h"
#include "tests/support/test_support.h"

namespace {

class PosixHostTest : public TempDirTest {
protected:
    PosixHostTest() : TempDirTest("host") {}

    // A program that writes its argument count and first argument to a file, then exits 7.
    std::string argumentReporter() {
        // With no argument the script writes "0:", with one empty argument it would write "1:", so
        // the count tells the two apart. Exit code 7 can be mistaken neither for success nor for
        // the -1 of a failed start.
        std::string path = (dir_ / "report.sh").string();
        writeFile(path, "#!/bin/sh\nprintf '%s:%s' \"$#\" \"$1\" > " + (dir_ / "args").string() + "\nexit 7\n");
        chmod(path.c_str(), 0755);
        return path;
    }
    std::string reported() { return readFile((dir_ / "args").string()); }
};

TEST_F(PosixHostTest, ProgramGetsTheCommandLineAsOneArgumentOrNone) {
    std::string program = argumentReporter();
    // The double space and the asterisk must arrive untouched: the text is neither split into
    // words nor expanded to file names.
    EXPECT_EQ(posixBackend.runProgram(program.c_str(), "/c dir  *.txt"), 7);
    EXPECT_EQ(reported(), "1:/c dir  *.txt");
    EXPECT_EQ(posixBackend.runProgram(program.c_str(), ""), 7);
    EXPECT_EQ(reported(), "0:");
}

TEST_F(PosixHostTest, ProgramThatCannotStartGivesMinusOne) {
    EXPECT_EQ(posixBackend.runProgram((dir_ / "missing").c_str(), ""), -1);
    // This file exists but is not made executable, so the start fails for another reason than a
    // missing path.
    std::string notExecutable = (dir_ / "plain.txt").string();
    writeFile(notExecutable, "text\n");
    EXPECT_EQ(posixBackend.runProgram(notExecutable.c_str(), ""), -1);
}

TEST_F(PosixHostTest, TimeOfDayIsLocalTime) {
    time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    // Microseconds since local midnight: 01:02:03 is 3723 seconds, so 3723000000.
    int64_t expected = (local.tm_hour * 3600LL + local.tm_min * 60 + local.tm_sec) * 1000000;
    int64_t got = posixBackend.microsOfDay();
    int64_t difference = got - expected;
    // With expected at 23:59:59 and got just after midnight, the difference is about -86399
    // seconds; a day added makes it about 1.
    if (difference < -43200LL * 1000000) difference += 86400LL * 1000000;  // midnight between the reads
    EXPECT_GE(difference, 0);
    // The expected time has no fraction of a second, so up to one second of difference is normal
    // even when both reads fall together.
    EXPECT_LT(difference, 2000000);
}

TEST_F(PosixHostTest, PauseLastsItsWholeTimeAndIdleNoLongerThanAsked) {
    auto start = std::chrono::steady_clock::now();
    posixBackend.pause(30);
    auto paused = std::chrono::steady_clock::now() - start;
    EXPECT_GE(paused, std::chrono::milliseconds(30));
    start = std::chrono::steady_clock::now();
    posixBackend.idle(0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

TEST_F(PosixHostTest, TimeOfDayFollowsTheClockIntoTheNextSecond) {
    // The second of the day is worked out anew when the clock shows a new one.
    int64_t first = posixBackend.microsOfDay() / 1000000;
    int64_t now = first;
    // A second of the day that never moved on would fail the checks below instead of hanging the
    // test.
    auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (now == first && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        now = posixBackend.microsOfDay() / 1000000;
    }
    timespec wall{};
    clock_gettime(CLOCK_REALTIME, &wall);  // time() may lag behind by a tick
    tm local{};
    localtime_r(&wall.tv_sec, &local);
    int64_t expected = local.tm_hour * 3600LL + local.tm_min * 60 + local.tm_sec;
    // Both sides wrap at midnight: first 86399 and now 0 give 1 and 1.
    EXPECT_EQ((now + 1) % 86400, (first + 2) % 86400);  // exactly one second on
    // The wall clock is read last, so it may be a second ahead; if it were a second behind, the
    // remainder would be 86399 and the check would fail.
    EXPECT_LE((expected - now + 86400) % 86400, 1);
}

TEST_F(PosixHostTest, ASignalsRequestEndsAnIdleWaitWithoutALimit) {
    posixHostInstall(nullptr, -1);
    std::thread signaller([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // The request comes before the wake: the byte only ends the sleep, and the request must be
        // there for whoever wakes to find.
        platformRequestTerminate();  // as the SIGTERM handler does
        pollSetWake();
    });
    auto start = std::chrono::steady_clock::now();
    posixBackend.idle(-1);
    auto waited = std::chrono::steady_clock::now() - start;
    signaller.join();
    EXPECT_TRUE(platformRequestPending());
    EXPECT_LT(waited, std::chrono::seconds(5));
    platformClearRequests();
}

TEST_F(PosixHostTest, AStartUpWaitEndsOnItsDescriptorItsTimeOrARequest) {
    // Without the pipe pollSetWake does nothing, and the waits without a limit below would sleep
    // on after a request.
    pollSetWakeOpen();
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    EXPECT_FALSE(pollSetWaitFor(fds[0], POLLIN, 20));  // nothing came: the time passed
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        EXPECT_EQ(write(fds[1], "x", 1), 1);
    });
    EXPECT_TRUE(pollSetWaitFor(fds[0], POLLIN, -1));
    writer.join();
    char byte;
    // The byte is taken out again, or the descriptor would stay readable and the waits below would
    // return true at once.
    ASSERT_EQ(read(fds[0], &byte, 1), 1);

    for (void (*request)() : {platformRequestTerminate, platformRequestHangup, platformRequestBreak}) {
        std::thread signaller([request] {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            request();  // as the signal's handler does
            pollSetWake();
        });
        auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(pollSetWaitFor(fds[0], POLLIN, -1));
        auto waited = std::chrono::steady_clock::now() - start;
        signaller.join();
        EXPECT_LT(waited, std::chrono::seconds(5));
        EXPECT_TRUE(platformRequestPending());
        EXPECT_FALSE(pollSetWaitFor(fds[0], POLLIN, -1));  // a request already there: at once
        // Left pending, the request would end the next round's wait before it slept, and the wake
        // would go untested.
        platformClearRequests();
    }
    close(fds[0]);
    close(fds[1]);
}

}  // namespace
