#include "door/io/input.h"

#include <gtest/gtest.h>

#include <string>

#include "door/io/serial.h"
#include "platform/pc/clock.h"
#include "platform/pc/console.h"
#include "platform/pc/program.h"
#include "platform/scripted/scripted_wire.h"
#include "tests/support/door_fixture.h"

namespace {

class InputTest : public DoorFixture {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(DoorFixture::SetUp());
        doorFixtureStartAt(12, 0, 0);
        scriptSetIdleLimitMs(30 * 60 * 1000);  // a wait that never ends fails the test quickly
    }
};

// Set only when doorReadKey returns, so a test that expects the session to end first stores 0 here
// and finds it unchanged.
uint8_t keyRead;
void readOneKey() { keyRead = doorReadKey(); }

// Screen rows 1-23 as one text, rows joined by "|", blanks at the ends of rows dropped.
std::string windowText() {
    std::string all;
    for (int row = 1; row <= 23; ++row) {
        std::string r = scriptScreenRow(row);
        // For a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole row
        // is erased; an empty window is 23 bars.
        r.erase(r.find_last_not_of(' ') + 1);
        all += r + "|";
    }
    return all;
}

TEST_F(InputTest, LocalKeyIsReturnedWithoutEcho) {
    doorFixtureBlankStatusRows();
    scriptQueueKeys("x");
    EXPECT_EQ(doorReadKey(), 'x');
    EXPECT_EQ(scriptScreenRow(1), std::string(80, ' '));
    EXPECT_EQ(scriptScreenRow(25).substr(51, 7), "(LOCAL)");  // the status area was drawn
}

// The polling loop looks for a key before it looks at the time left, so a key already waiting is
// returned even with no minutes left.
TEST_F(InputTest, WaitingKeyIsTakenEvenWhenTheTimeIsUsedUp) {
    doorSession.timeLimitMinutes = 0;
    scriptQueueKeys("k");
    EXPECT_EQ(scriptRun(readOneKey), 0);
    EXPECT_EQ(keyRead, 'k');
    EXPECT_EQ(windowText().find("expired"), std::string::npos);
}

TEST_F(InputTest, TimeUsedUpEndsTheSessionWithAMessage) {
    doorSession.timeLimitMinutes = 1;
    scriptAdvanceMs(60 * 1000);
    // White on blue, so that the 0x0E found below shows that the expiry message set yellow on
    // black itself.
    consoleSetTextAttr(0x1F);
    keyRead = 0;
    EXPECT_EQ(scriptRun(readOneKey), 0);
    EXPECT_EQ(keyRead, 0);
    EXPECT_EQ(scriptScreenRow(1), std::string(80, ' '));  // an empty line first
    EXPECT_EQ(scriptScreenRow(2).substr(0, 30), "Sorry, your time has expired! ");
    EXPECT_EQ(scriptScreenAttr(1, 2), 0x0E);
    EXPECT_EQ(scriptPausedMs(), 1000);
}

TEST_F(InputTest, IdleCallerIsPutOffAfterThreeMinutes) {
    int64_t start = scriptNowMs();
    EXPECT_EQ(scriptRun(readOneKey), 0);
    int64_t waited = scriptNowMs() - start - scriptPausedMs();
    EXPECT_GE(waited, 181000);
    EXPECT_LT(waited, 182000);
    EXPECT_EQ(windowText(), "|Keyboard input time has expired!|" + std::string(21, '|'));
    EXPECT_EQ(scriptScreenAttr(1, 2), 0x0E);
    EXPECT_EQ(scriptPausedMs(), 1000);
    // The status area was redrawn when the time ran out, before the message.
    EXPECT_EQ(scriptScreenRow(24).substr(65, 14), "Time On  :   3");
}

TEST_F(InputTest, InactivityIsMeasuredAcrossMidnight) {
    doorFixtureStartAt(23, 59, 0);
    int64_t start = scriptNowMs();
    EXPECT_EQ(scriptRun(readOneKey), 0);
    int64_t waited = scriptNowMs() + 86400000 - start - scriptPausedMs();
    EXPECT_GE(waited, 181000);
    EXPECT_LT(waited, 182000);
    EXPECT_NE(windowText().find("Keyboard input time has expired!"), std::string::npos);
}

TEST_F(InputTest, KeyWithinTheLimitEndsTheWait) {
    scriptQueueDelay(170 * 1000);
    scriptQueueKeys("z");
    EXPECT_EQ(scriptRun(readOneKey), 0);
    EXPECT_EQ(keyRead, 'z');
}

TEST_F(InputTest, SysopKeyRestartsTheInactivityCount) {
    scriptQueueDelay(100 * 1000);
    scriptQueueExtendedKey(0x3B);  // F1: not one of the sysop's keys, swallowed all the same
    scriptQueueDelay(170 * 1000);
    scriptQueueKeys("q");
    EXPECT_EQ(scriptRun(readOneKey), 0);
    EXPECT_EQ(keyRead, 'q');

    doorFixtureReset();
    doorFixtureStartAt(12, 0, 0);
    int64_t start = scriptNowMs();
    scriptQueueDelay(100 * 1000);
    scriptQueueExtendedKey(0x3B);
    EXPECT_EQ(scriptRun(readOneKey), 0);
    int64_t waited = scriptNowMs() - start - scriptPausedMs();
    EXPECT_GE(waited, 281000);
    EXPECT_LT(waited, 282500);
}

TEST_F(InputTest, RemoteWaitWithoutCarrierEndsAtOnceWithoutAMessage) {
    doorSession.baudRate = 2400;  // no port was claimed, so there is no carrier
    scriptQueueKeys("x");
    int64_t start = scriptNowMs();
    EXPECT_EQ(scriptRun(readOneKey), 0);
    // The carrier is checked before the polling and its loss ends the program without doorExpire,
    // so no pause moves the clock and the x stays queued.
    EXPECT_EQ(scriptNowMs(), start);
    EXPECT_EQ(scriptPendingKeys(), 1);
    EXPECT_EQ(windowText(), std::string(23, '|'));
}

TEST_F(InputTest, ReadLineEchoesAndHandlesBackspace) {
    scriptQueueKeys("\b\bab\bc\r");
    Text line = doorReadLine();
    EXPECT_EQ(textView(line), "ac");
    EXPECT_EQ(scriptScreenRow(1).substr(0, 3), "ac ");
    EXPECT_EQ(consoleWhereX(), 1);
    EXPECT_EQ(consoleWhereY(), 2);

    scriptQueueKeys("\r");
    EXPECT_EQ(doorReadLine().length, 0);
    EXPECT_EQ(consoleWhereY(), 3);

    // DEL, which the Backspace key of today's terminals sends, is Backspace too.
    scriptQueueKeys("Testx\x7fZ\r");
    EXPECT_EQ(textView(doorReadLine()), "TestZ");
    EXPECT_EQ(scriptScreenRow(3).substr(0, 6), "TestZ ");
    scriptQueueKeys(
        "\x7f\x7f-5\x7f"
        "7\r");
    EXPECT_EQ(doorReadNumber(), -7);
}

// Only an Esc from the modem is tested for a key sequence, so a local one is stored like another
// character.
TEST_F(InputTest, ReadLineStoresControlCharacters) {
    scriptQueueKeys(
        std::string("a\x1b"
                    "b\x01\r"));
    Text line = doorReadLine();
    EXPECT_EQ(textView(line), std::string("a\x1b"
                                          "b\x01"));
}

TEST_F(InputTest, ReadLineKeepsAtMost255CharactersButEchoesAll) {
    std::string keys;
    for (int i = 0; i < 256; ++i) keys += static_cast<char>('a' + i % 26);
    scriptQueueKeys(keys + "\r");
    Text line = doorReadLine();
    EXPECT_EQ(textView(line), keys.substr(0, 255));
    // The first 255 characters fill three rows of 80 and 15 columns more, so the 256th stands at
    // column 16 of row 4.
    EXPECT_EQ(scriptScreenChar(16, 4), keys[255]);  // the 256th character on the screen
}

// Blanks may lead but not follow, and $ marks hexadecimal. An accepted value keeps its low 16
// bits: 70000 - 65536 gives 4464, and 65535 becomes -1. The decimal 2147483648, one past the
// largest signed 32-bit value, does not convert and gives 0.
TEST_F(InputTest, ReadNumberConvertsOrGivesZero) {
    const struct {
        const char* typed;
        int16_t expect;
    } cases[] = {
        {"42", 42},      {"   42", 42},      {"42 ", 0},        {"42ab", 0},       {"", 0},           {"-5", -5},
        {"+7", 7},       {"-", 0},           {"$1F", 31},       {"$1f", 31},       {"$", 0},          {"65535", -1},
        {"70000", 4464}, {"2147483647", -1}, {"2147483648", 0}, {"$FFFFFFFF", -1}, {"$100000000", 0}, {"abc", 0},
    };
    for (const auto& c : cases) {
        scriptQueueKeys(std::string(c.typed) + "\r");
        EXPECT_EQ(doorReadNumber(), c.expect) << '"' << c.typed << '"';
    }
}

class RemoteInputTest : public InputTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(InputTest::SetUp());
        doorFixtureRemote();
    }
};

TEST_F(RemoteInputTest, ModemBytesAreReturnedAsTheyCame) {
    // The length is given because the NUL would otherwise end the string. A modem byte of 0 is
    // returned as a key, unlike a 0 from doorHotKey, which restarts the wait.
    scriptModemQueue(1, std::string("m\0\xff", 3));
    EXPECT_EQ(doorReadKey(), 'm');
    EXPECT_EQ(doorReadKey(), 0);  // a NUL from the caller is a key like any other
    EXPECT_EQ(doorReadKey(), 0xFF);
    EXPECT_EQ(doorFixtureModemOutput(), "");  // no echo
}

TEST_F(RemoteInputTest, LocalKeyGoesFirstWhenBothAreWaiting) {
    scriptModemQueue(1, "m");
    doorFixtureLetModemBytesIn();
    ASSERT_TRUE(serialCharReady());
    scriptQueueKeys("k");
    EXPECT_EQ(doorReadKey(), 'k');
    EXPECT_EQ(doorReadKey(), 'm');
}

TEST_F(RemoteInputTest, LocalSessionNeverReadsTheModem) {
    doorSession.baudRate = 0;
    scriptModemQueue(1, "m");
    doorFixtureLetModemBytesIn();
    ASSERT_TRUE(serialCharReady());
    // The delay makes the wait poll for five seconds with a modem byte ready, which in a remote
    // session would end the wait at once.
    scriptQueueDelay(5000);
    scriptQueueKeys("k");
    EXPECT_EQ(doorReadKey(), 'k');
    EXPECT_TRUE(serialCharReady());
}

// Three minutes of nothing from a caller on standard input and output: the log's end line
// names the BBS that did not pass a hang-up on as a likely cause; on other wires it does not.
TEST_F(RemoteInputTest, InactivityOnAStdioWireNamesAHangUpTheBbsDidNotPassOn) {
    struct Case {
        const char* wire;
        bool named;
    } cases[] = {{"stdio,input=utf8", true}, {"stdio", true}, {"listen:127.0.0.1:2323", false}, {"modem", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wire);
        doorFixtureReset();
        doorFixtureRemote();
        scriptSetModemWire(1, c.wire);
        scriptModemQueue(1, "a");
        EXPECT_EQ(scriptRun([] {
                      EXPECT_EQ(doorReadKey(), 'a');
                      doorReadKey();
                  }),
                  0);
        std::string log = scriptLog();
        std::string end = log.substr(log.find("end, exit code 0: "));
        if (c.named)
            EXPECT_EQ(end, "end, exit code 0: inactivity: nothing from the caller on --com1=" + std::string(c.wire) +
                               " for 3 minutes; a caller who hung up while the BBS did not pass the hang-up on (no "
                               "SIGHUP, standard input left open) is a likely cause\n");
        else
            EXPECT_EQ(end, "end, exit code 0: inactivity\n");
    }
}

TEST_F(RemoteInputTest, AHangUpEndsTheDoorAtOnceWhereverItWaits) {
    // At the start of a wait the carrier is already gone; in the middle of one the line
    // reports the hang-up and the door ends at its next call into the platform.
    for (int64_t afterMs : {0, 10 * 1000}) {
        SCOPED_TRACE(afterMs);
        doorFixtureReset();
        doorFixtureRemote();
        scriptModemQueue(1, "a");
        scriptModemQueueDelay(1, afterMs);
        scriptModemQueueHangUp(1);
        scriptQueueDelay(afterMs + 5000);
        scriptQueueKeys("k");  // not even a local key is taken afterwards
        int64_t start = scriptNowMs();
        EXPECT_EQ(scriptRun([] {
                      EXPECT_EQ(doorReadKey(), 'a');
                      keyRead = doorReadKey();
                      ADD_FAILURE() << "read " << int(keyRead) << " after the hang-up";
                  }),
                  0);
        EXPECT_LE(scriptNowMs() - start, afterMs + 100);
        EXPECT_EQ(scriptPendingKeys(), 1);
        EXPECT_EQ(windowText().find("expired"), std::string::npos);
        EXPECT_EQ(doorFixtureModemOutput(), "");
    }
}

TEST_F(RemoteInputTest, AHangUpDuringTheDosShellEndsTheDoorAsTheShellReturns) {
    static bool shellRan;
    shellRan = false;
    scriptSetProgramAction([](const char*, const char*) {
        shellRan = true;
        scriptSetCarrier(1, false);  // the caller hangs up while the sysop is in the shell
        return 0;
    });
    scriptQueueExtendedKey(0x20);  // Alt+D
    scriptQueueDelay(5000);
    scriptQueueKeys("k");
    keyRead = 0;
    EXPECT_EQ(scriptRun(readOneKey), 0);
    EXPECT_TRUE(shellRan);
    EXPECT_EQ(keyRead, 0);
    EXPECT_EQ(scriptPendingKeys(), 1);
}

TEST_F(RemoteInputTest, ALocalSessionIsNotEndedByAHangUpOnItsPort) {
    doorSession.baudRate = 0;
    programSetControllingLine(0);  // as start-up leaves it for a caller at the keyboard
    scriptModemQueueHangUp(1);
    scriptQueueDelay(5000);
    scriptQueueKeys("k");
    EXPECT_EQ(doorReadKey(), 'k');
}

TEST_F(RemoteInputTest, ExpiryMessageReachesTheCaller) {
    doorSession.timeLimitMinutes = 0;
    EXPECT_EQ(scriptRun(readOneKey), 0);
    // First comes the colour from doorSetColor, then two line ends, of the empty line and of the
    // message, each made of grey on black, CR LF and yellow again. Yellow is attribute 0x0E, sent
    // as bold (1) and 33.
    EXPECT_EQ(doorFixtureModemOutput(),
              "\x1b[0;1;33;40m"
              "\x1b[0;37;40m\r\n\x1b[0;1;33;40m"
              "Sorry, your time has expired!\x1b[0;37;40m\r\n\x1b[0;1;33;40m");
}

TEST_F(RemoteInputTest, EchoRubsOutOnTheCallersScreenToo) {
    scriptModemQueue(1,
                     "ab\bc\x7f\x7f\x7f"
                     "d\r");
    EXPECT_EQ(textView(doorReadLine()), "d");
    // Four rub-outs are typed but three are sent, since the line is already empty at the last one.
    EXPECT_EQ(doorFixtureModemOutput(), "ab\b \bc\b \b\b \bd\x1b[0;37;40m\r\n\x1b[0;37;40m");
    EXPECT_EQ(scriptScreenRow(1).substr(0, 3), "d  ");
}

TEST_F(RemoteInputTest, ControlsATerminalActsOnAreKeptButNotEchoed) {
    // Esc on its own, TAB, VT, FF, BEL and NUL reach the line, not the caller's screen;
    // Ctrl-A is one of the PC's pictures and is echoed. Rubbing out a character that was not
    // echoed sends nothing either.
    scriptModemQueue(1, "a\x1b");
    scriptModemQueueDelay(1, 400);
    scriptModemQueue(1, std::string("c\t\x0b\x0c\x07\0\x01"
                                    "b\tz\b\r",
                                    12));
    EXPECT_EQ(asString(doorReadLine()), std::string("a\x1b"
                                                    "c\t\x0b\x0c\x07\0\x01"
                                                    "b\t",
                                                    11));
    EXPECT_EQ(doorFixtureModemOutput(),
              "ac\x01"
              "bz\b \b\x1b[0;37;40m\r\n\x1b[0;37;40m");
    EXPECT_EQ(scriptScreenRow(1).substr(0, 6),
              "ac\x01"
              "b  ");
}

TEST_F(RemoteInputTest, CursorAndFunctionKeysDoNothing) {
    // Each case: the caller's bytes (a pause at "|", of the case's milliseconds), then the keys
    // doorReadKey gives up to the "x" that ends every case. The bytes of a key may come up to
    // a quarter of a second apart on a slow link; Esc on its own is a key after that.
    const struct {
        const char* what;
        std::string bytes;
        std::string keys;
        int pauseMs = 400;
    } cases[] = {
        {"up arrow", "\x1b[Ax", "x"},
        {"arrow in application mode", "\x1bODx", "x"},
        {"ctrl and right arrow", "\x1b[1;5Cx", "x"},
        {"F5 of xterm", "\x1b[15~x", "x"},
        {"F1 of the Linux console", "\x1b[[Ax", "x"},
        {"left arrow split 45 ms after the ESC", "\x1b|[Dx", "x", 45},
        {"left arrow split 100 ms after the ESC", "\x1b|[Dx", "x", 100},
        {"F5 split 200 ms after the ESC", "\x1b|[15~x", "x", 200},
        {"arrow in application mode split 200 ms after the ESC", "\x1b|ODx", "x", 200},
        {"F5 split 200 ms inside its parameters", "\x1b[1|5~x", "x", 200},
        {"Esc pressed on its own", "\x1b|x", "\x1bx"},
        {"Esc, then a \"[\" typed later", "\x1b|[Ax", "\x1b[Ax"},
        {"Esc followed by a letter", "\x1bqx", "\x1bqx"},
        {"Esc pressed twice, then an arrow", "\x1b\x1b[Bx", "\x1bx"},
        {"a sequence cut off by Enter", "\x1b[12\rx", "\rx"},
        {"a NUL after the ESC", std::string("\x1b\0x", 3), std::string("\x1b\0x", 3)},
    };
    for (const auto& c : cases) {
        size_t pause = c.bytes.find('|');
        scriptModemQueue(1, c.bytes.substr(0, pause));
        if (pause != std::string::npos) {
            scriptModemQueueDelay(1, c.pauseMs);
            scriptModemQueue(1, c.bytes.substr(pause + 1));
        }
        std::string keys;
        while (keys.size() < 8 && (keys.empty() || keys.back() != 'x')) keys += static_cast<char>(doorReadKey());
        EXPECT_EQ(keys, c.keys) << c.what;
    }

    // The gap counts from when the ESC came, not from when a busy door got round to it: an
    // ESC that waited a second in the ring is Esc on its own, even though "[" follows at once.
    scriptModemQueue(1, "\x1b");
    doorFixtureLetModemBytesIn();
    scriptAdvanceMs(1000);
    EXPECT_EQ(doorReadKey(), 27);
    scriptModemQueue(1, "[A");
    EXPECT_EQ(doorReadKey(), '[');
    EXPECT_EQ(doorReadKey(), 'A');
    // A whole sequence that came while the door was busy is still one key.
    scriptModemQueue(1, "\x1b[Cx");
    doorFixtureLetModemBytesIn();
    scriptAdvanceMs(1000);
    EXPECT_EQ(doorReadKey(), 'x');

    // At a prompt: Left arrow is neither stored nor echoed.
    scriptModemClearOutput(1);
    scriptModemQueue(1, "Kez\x1b[D\x1b[DBBS\r");
    EXPECT_EQ(textView(doorReadLine()), "KezBBS");
    EXPECT_EQ(doorFixtureModemOutput(), "KezBBS\x1b[0;37;40m\r\n\x1b[0;37;40m");
}

}  // namespace
