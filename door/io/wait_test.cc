#include "door/io/wait.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "door/io/file_lock.h"
#include "door/io/input.h"
#include "door/io/serial.h"
#include "door/session/door_session.h"
#include "door/session/startup.h"
#include "platform/pc/console.h"
#include "platform/pc/dos_file.h"
#include "platform/pc/machine.h"
#include "platform/pc/program.h"
#include "platform/scripted/scripted.h"
#include "platform/scripted/scripted_wire.h"
#include "tests/support/door_fixture.h"
#include "tests/support/files.h"

namespace {

constexpr uint8_t scanF9 = 0x43;
constexpr uint8_t scanF7 = 0x41;

using WaitTest = DoorFixture;

TEST_F(WaitTest, PeekingLeavesTheKeyForTheNextRead) {
    uint16_t key = 0;
    EXPECT_FALSE(consolePeekKey(key));
    scriptQueueKeys("a");
    ASSERT_TRUE(consolePeekKey(key));
    EXPECT_EQ(key & 0xFF, 'a');
    EXPECT_EQ(consoleReadKey(), 'a');
    scriptQueueExtendedKey(scanF7);
    ASSERT_TRUE(consolePeekKey(key));
    EXPECT_EQ(key, scanF7 << 8);
    EXPECT_EQ(consoleReadKey(), 0);
    ASSERT_TRUE(consolePeekKey(key)) << "the scan code of a half-read extended key still waits";
    EXPECT_EQ(key, scanF7 << 8);
    EXPECT_EQ(consoleReadKey(), scanF7);
}

TEST_F(WaitTest, F9EndsTheDoorFromInsideAWait) {
    int code = scriptRun([] {
        scriptQueueExtendedKey(scanF9);
        scriptQueueKeys("x");
        for (int i = 0; i < 100; ++i) doorWaitStep();
        ADD_FAILURE() << "F9 did not end the door";
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(scriptPendingKeys(), 1) << "the key after F9 stays for nobody";
}

TEST_F(WaitTest, OtherKeysWaitForTheNextPrompt) {
    int code = scriptRun([] {
        scriptQueueKeys("y");
        scriptQueueExtendedKey(scanF7);
        for (int i = 0; i < 100; ++i) doorWaitStep();
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(scriptPendingKeys(), 2);
}

TEST_F(WaitTest, TheTimeLimitEndsAWaitWithItsMessage) {
    doorSession.timeLimitMinutes = 1;
    int code = scriptRun([] {
        scriptAdvanceMs(61 * 1000);
        doorWaitStep();
        ADD_FAILURE() << "the time limit did not end the door";
    });
    EXPECT_EQ(code, 0);
    bool found = false;
    for (int row = 1; row <= 23; ++row)
        found |= scriptScreenRow(row).find("Sorry, your time has expired!") != std::string::npos;
    EXPECT_TRUE(found);
}

// A line wait (his XOFF, or CTS absent) while the door sends, and what ends it.
class LineWaitTest : public DoorFixture {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(DoorFixture::SetUp());
        doorFixtureRemote();
        scriptSetIdleLimitMs(20 * 60 * 1000);
    }
    void waitOnXoff() {
        scriptModemQueue(1, "\x13");
        doorFixtureLetModemBytesIn();
        ASSERT_TRUE(serialXoffReceived());
    }
};

bool onScreen(const std::string& text) {
    for (int row = 1; row <= 23; ++row)
        if (scriptScreenRow(row).find(text) != std::string::npos) return true;
    return false;
}

void sendIntoALineWait() {
    for (int i = 0; i < 1000; ++i) serialSendChar('x');  // with CTS absent each is given up after a second
    ADD_FAILURE() << "the line wait did not end the door";
}

TEST_F(LineWaitTest, TheTimeLimitEndsALineWaitAndItsMessageDoesNotWait) {
    for (bool xoff : {true, false}) {
        SCOPED_TRACE(xoff ? "XOFF" : "CTS");
        ASSERT_NO_FATAL_FAILURE(SetUp());
        doorSession.timeLimitMinutes = 1;
        if (xoff)
            waitOnXoff();
        else
            scriptSetClearToSend(1, false);
        EXPECT_EQ(scriptRun(sendIntoALineWait), 0);
        int64_t sinceStart = scriptNowMs() - scriptPausedMs() - 12 * 3600 * 1000;  // the session began at 12:00:00
        EXPECT_GE(sinceStart, 60 * 1000);
        EXPECT_LE(sinceStart, 61 * 1000);
        EXPECT_TRUE(onScreen("Sorry, your time has expired!"));
        EXPECT_EQ(doorFixtureModemOutput(), "");  // the line still refused it: sent silently
    }
}

TEST_F(LineWaitTest, ThreeMinutesOfLineWaitWithoutAByteFromTheCallerIsIdle) {
    waitOnXoff();
    // The caller's XOFF again after 100 s is a byte from him: the idle count starts over.
    scriptModemQueueDelay(1, 100 * 1000);
    scriptModemQueue(1, "\x13");
    int64_t start = scriptNowMs();
    EXPECT_EQ(scriptRun(sendIntoALineWait), 0);
    int64_t waited = scriptNowMs() - start - scriptPausedMs();
    EXPECT_GT(waited, 280 * 1000);
    EXPECT_LE(waited, 282 * 1000);
    EXPECT_TRUE(onScreen("Keyboard input time has expired!"));
}

// Every wait reads the same idle time: a prompt, a line wait and a lock wait that follow one
// another end the session three minutes after the caller's last byte, not three minutes after
// each wait began.
TEST_F(LineWaitTest, EveryWaitCountsTheCallersIdleTimeOnOneClock) {
    static std::string lockedFile;
    lockedFile = (std::filesystem::current_path() / "locked.lst").string();
    writeFile(lockedFile, "a board\r\n");
    int holder = open(lockedFile.c_str(), O_RDONLY);
    ASSERT_EQ(flock(holder, LOCK_EX), 0);
    struct Case {
        const char* what;
        void (*body)();
        int64_t lastByteMs;  // when the caller's last byte came, from the start of the run
    };
    static const Case cases[] = {
        {"his XOFF at a prompt, which then runs out with its message waiting",
         [] {
             scriptModemQueueDelay(1, 30 * 1000);
             scriptModemQueue(1, "\x13");
             doorReadKey();
         },
         30 * 1000},
        {"a key, then his XOFF stopping what the door sends",
         [] {
             scriptModemQueueDelay(1, 20 * 1000);
             scriptModemQueue(1, "k\x13");
             doorReadKey();
             sendIntoALineWait();
         },
         20 * 1000},
        {"a key, the door busy 170 s, then a lock another program holds",
         [] {
             scriptModemQueueDelay(1, 20 * 1000);
             scriptModemQueue(1, "k");
             doorReadKey();
             scriptAdvanceMs(170 * 1000);
             TextFile list;
             ASSERT_EQ(textOpenRead(list, textOf(lockedFile)), dosOk);
             doorLockFile(list, false);  // its own limit, 30 s, would end it 20 s later
             ADD_FAILURE() << "the lock's wait did not end the door";
         },
         20 * 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(SetUp());
        int64_t start = scriptNowMs();
        EXPECT_EQ(scriptRun(c.body), 0);
        int64_t idle = scriptNowMs() - scriptPausedMs() - start - c.lastByteMs;
        EXPECT_GE(idle, 180 * 1000);
        EXPECT_LE(idle, 182 * 1000);
        EXPECT_TRUE(onScreen("Keyboard input time has expired!"));
        EXPECT_NE(scriptLog().find("end, exit code 0: inactivity"), std::string::npos) << scriptLog();
    }
    close(holder);
}

// Whatever ends a door in a line wait, the exit handler's own colour reset does not wait for the line.
TEST_F(LineWaitTest, HangUpF9AndSignalsEndALineWaitWithoutWaitingForTheLine) {
    struct Case {
        const char* name;
        void (*end)();  // in the body, before the send that waits
        int code;
    };
    static const Case cases[] = {
        {"hang-up 5 s into the wait",
         [] {
             scriptModemQueueDelay(1, 5000);
             scriptModemQueueHangUp(1);
         },
         0},
        {"F9 5 s into the wait",
         [] {
             scriptQueueDelay(5000);
             scriptQueueExtendedKey(0x43);
         },
         0},
        {"SIGHUP", platformRequestHangup, 0},
        {"SIGTERM", platformRequestTerminate, 143},
        {"Ctrl-Break", platformRequestBreak, 255},
    };
    static const Case* current = nullptr;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(SetUp());
        programSetExitHandler(doorShutdown);
        waitOnXoff();
        current = &c;
        int64_t start = scriptNowMs();
        EXPECT_EQ(scriptRun([] {
                      current->end();
                      sendIntoALineWait();
                  }),
                  c.code);
        int64_t took = scriptNowMs() - start;
        EXPECT_LT(took, c.end == platformRequestHangup || c.code != 0 ? 1000 : 6000);
        EXPECT_EQ(doorFixtureModemOutput(), "");               // neither the byte nor the colour reset
        EXPECT_EQ(scriptScreenRow(24), std::string(80, ' '));  // the exit handler ran to its end
    }
}

}  // namespace
