#include "door/io/serial.h"

#include <gtest/gtest.h>

#include <string>

#include "door/session/startup.h"
#include "platform/pc/clock.h"
#include "platform/pc/hardware.h"
#include "platform/pc/hardware_state.h"
#include "platform/pc/uart.h"
#include "platform/scripted/scripted.h"
#include "platform/scripted/scripted_wire.h"
#include "tests/support/door_fixture.h"

namespace {

constexpr uint16_t com1 = 0x3F8;
// One BIOS tick in milliseconds (65536 / 1193182 s).
constexpr double tickMs = 65536.0 * 1000 / 1193182;

void previousHandler() {}

std::string readRing() {
    std::string got;
    while (serialCharReady()) got += static_cast<char>(serialReadChar());
    return got;
}

class SerialTest : public testing::Test {
protected:
    void SetUp() override {
        scriptReset();
        scriptSetIdleLimitMs(60 * 1000);  // a send that never ends fails the test, not the run
        doorReset();                      // the driver as at program start, whatever an earlier test left
        doorFixtureStartAt(12, 0, 0);     // the session starts now: a byte that waits is not past the time limit
        scriptAttachModem(1);
        scriptAttachModem(2);
    }
    void TearDown() override {
        serialClose();
        scriptReset();
    }
};

TEST_F(SerialTest, OpenClaimsThePortAndCloseGivesItBackWithDtrRaised) {
    dosSetIntVec(0x0C, previousHandler);
    ASSERT_TRUE(serialXoffReceived());  // as at load
    serialOpen(1);
    EXPECT_TRUE(serialCarrier());  // a claimed port asks its modem
    EXPECT_EQ(uartOfPort(1).modemControl, 0x0B);
    EXPECT_EQ(uartOfPort(1).interruptEnable, 0x01);
    EXPECT_EQ(uartOfPort(1).fifoControl, 0xC1);
    EXPECT_EQ(portIn(0x21), 0xA8);  // IRQ 4 unmasked, the rest as the BIOS left it
    EXPECT_EQ(dosGetIntVec(0x0C), serialInterrupt);
    EXPECT_FALSE(serialXoffReceived());
    EXPECT_TRUE(scriptModemControl(1).dtr);
    EXPECT_TRUE(scriptModemControl(1).rts);

    serialOpen(2);  // already open: nothing
    EXPECT_EQ(uartOfPort(2).modemControl, 0);
    EXPECT_EQ(dosGetIntVec(0x0B), nullptr);
    EXPECT_EQ(portIn(0x21), 0xA8);

    serialClose();
    EXPECT_FALSE(serialCarrier());                // no port claimed, though the modem still has its carrier
    EXPECT_EQ(uartOfPort(1).modemControl, 0x01);  // DTR only
    EXPECT_EQ(uartOfPort(1).interruptEnable, 0x00);
    EXPECT_EQ(uartOfPort(1).fifoControl, 0x00);
    EXPECT_EQ(portIn(0x21), 0xB8);
    EXPECT_EQ(dosGetIntVec(0x0C), previousHandler);
    EXPECT_TRUE(scriptModemControl(1).dtr);
    EXPECT_FALSE(scriptModemControl(1).rts);
    int changes = scriptModemControl(1).changes;
    serialClose();  // already closed: nothing
    EXPECT_EQ(scriptModemControl(1).changes, changes);
}

TEST_F(SerialTest, Com2UsesIrq3) {
    serialOpen(2);
    EXPECT_EQ(uartOfPort(2).modemControl, 0x0B);
    EXPECT_EQ(uartOfPort(1).modemControl, 0);
    EXPECT_EQ(portIn(0x21), 0xB0);
    EXPECT_EQ(dosGetIntVec(0x0B), serialInterrupt);
    scriptModemQueue(2, "hi");
    doorFixtureLetModemBytesIn();
    EXPECT_EQ(readRing(), "hi");
    serialClose();
    EXPECT_EQ(portIn(0x21), 0xB8);
    EXPECT_EQ(dosGetIntVec(0x0B), nullptr);
}

TEST_F(SerialTest, BaudRateSetsTheTruncatedDivisor) {
    serialOpen(1);
    struct Case {
        int32_t rate;
        uint16_t divisor;
    };
    for (Case c : {Case{115200, 1}, Case{19200, 6}, Case{2400, 48}, Case{300, 384}, Case{16800, 6}, Case{38400, 3}}) {
        SCOPED_TRACE(c.rate);
        serialConfigure(c.rate, 8, 0, 1);
        EXPECT_EQ(uartOfPort(1).divisor, c.divisor);
        EXPECT_EQ(uartOfPort(1).lineControl, 0x03);  // DLAB closed again
        EXPECT_EQ(scriptModemFormat(1).divisor, c.divisor);
    }
    serialConfigure(0, 8, 0, 1);  // rate 0 leaves the divisor alone
    EXPECT_EQ(uartOfPort(1).divisor, 3);
}

TEST_F(SerialTest, LineControlFromFraming) {
    serialOpen(1);
    struct Case {
        int16_t dataBits, parity, stopBits;
        uint8_t lcr;
    };
    for (Case c : {Case{8, 0, 1, 0x03}, Case{7, 1, 1, 0x1A}, Case{7, 2, 2, 0x0E}, Case{5, 0, 1, 0x00}}) {
        SCOPED_TRACE(testing::Message() << c.dataBits << c.parity << c.stopBits);
        serialSetLine(c.dataBits, c.parity, c.stopBits);
        EXPECT_EQ(uartOfPort(1).lineControl, c.lcr);
    }
    serialSetLine(7, 1, 1);
    for (Case bad : {Case{9, 0, 1, 0}, Case{4, 0, 1, 0}, Case{8, 3, 1, 0}, Case{8, -1, 1, 0}, Case{8, 0, 0, 0},
                     Case{8, 0, 3, 0}}) {
        SCOPED_TRACE(testing::Message() << bad.dataBits << bad.parity << bad.stopBits);
        serialSetLine(bad.dataBits, bad.parity, bad.stopBits);
        EXPECT_EQ(uartOfPort(1).lineControl, 0x1A);  // nothing written
    }
}

TEST_F(SerialTest, FifoControlFromTriggerLevel) {
    serialOpen(1);
    struct Case {
        int16_t level;
        uint8_t fcr;
    };
    for (Case c : {Case{1, 0x01}, Case{4, 0x41}, Case{8, 0x81}, Case{14, 0xC1}, Case{2, 0x00}, Case{0, 0x00}}) {
        SCOPED_TRACE(c.level);
        serialSetFifo(c.level);
        EXPECT_EQ(uartOfPort(1).fifoControl, c.fcr);
    }
}

TEST_F(SerialTest, CallersBytesArriveThroughTheInterruptIntoTheRing) {
    serialOpen(1);
    serialConfigure(19200, 8, 0, 1);
    EXPECT_FALSE(serialCharReady());
    std::string typed;
    for (int i = 0; i < 300; ++i) typed += static_cast<char>(i & 0xFF);  // NUL to FFh, flow bytes aside
    std::string expected;
    for (char c : typed)
        if (c != 0x11 && c != 0x13) expected += c;
    scriptModemQueue(1, typed);
    doorFixtureLetModemBytesIn();
    EXPECT_EQ(scriptModemPending(1), 0);
    EXPECT_EQ(readRing(), expected);
}

TEST_F(SerialTest, EmptyRingReadsFFAndLeavesTheIndices) {
    serialOpen(1);
    scriptModemQueue(1, "z");
    doorFixtureLetModemBytesIn();
    EXPECT_EQ(serialReadChar(), 'z');
    EXPECT_EQ(serialReadChar(), 0xFF);
    EXPECT_FALSE(serialCharReady());
    // The empty read moved neither index: the next byte is read once, and nothing after it.
    scriptModemQueue(1, "y");
    doorFixtureLetModemBytesIn();
    EXPECT_EQ(readRing(), "y");
    EXPECT_EQ(serialReadChar(), 0xFF);
}

TEST_F(SerialTest, ANearlyFullRingStopsTheCallerWithRts) {
    serialOpen(1);
    std::string typed;
    for (int i = 0; i < 3000; ++i) typed += static_cast<char>('a' + i % 23);
    scriptModemQueue(1, typed);
    doorFixtureLetModemBytesIn(2000);
    EXPECT_TRUE(serialRtsDropped());
    EXPECT_FALSE(scriptModemControl(1).rts);
    // RTS dropped at 768; what the UART's FIFO still had came in after it.
    int pending = scriptModemPending(1);
    EXPECT_GE(3000 - pending, 768);
    EXPECT_LE(3000 - pending, 768 + 16);

    std::string got;
    auto readUntilUnread = [&](int unread) {
        while (static_cast<int>(typed.size()) - scriptModemPending(1) - static_cast<int>(got.size()) > unread)
            got += static_cast<char>(serialReadChar());
    };
    readUntilUnread(257);
    serialSendChar('x');  // sending raises DTR and OUT2, but not RTS while the ring keeps it dropped
    EXPECT_FALSE(scriptModemControl(1).rts);
    EXPECT_EQ(uartOfPort(1).modemControl, 0x09);
    readUntilUnread(256);
    EXPECT_FALSE(serialRtsDropped());
    EXPECT_TRUE(scriptModemControl(1).rts);
    serialSendChar('y');
    EXPECT_EQ(uartOfPort(1).modemControl, 0x0B);

    // Nothing was lost: the whole paste arrives in order.
    for (int round = 0; round < 100 && got.size() < typed.size(); ++round) {
        doorFixtureLetModemBytesIn(50);
        got += readRing();
    }
    EXPECT_TRUE(got == typed) << got.size() << " of " << typed.size();
}

TEST_F(SerialTest, WithoutFlowControlInTheModemAFullRingKeepsItsBytesAndDropsNewOnes) {
    scriptSetRtsFlowControl(1, false);
    serialOpen(1);
    std::string typed;
    for (int i = 0; i < 1030; ++i) typed += static_cast<char>('a' + i % 17);
    scriptModemQueue(1, typed);
    doorFixtureLetModemBytesIn(1000);
    EXPECT_EQ(scriptModemPending(1), 0);
    EXPECT_TRUE(serialCharReady());
    EXPECT_EQ(readRing(), typed.substr(0, 1023));  // 1,023 unread: full
    // The ring wraps and goes on.
    scriptModemQueue(1, "after");
    doorFixtureLetModemBytesIn();
    EXPECT_EQ(readRing(), "after");
}

TEST_F(SerialTest, XonAndXoffAreFlowControlNotInput) {
    serialOpen(1);
    scriptModemQueue(1, "ab\x13");
    doorFixtureLetModemBytesIn();
    EXPECT_TRUE(serialXoffReceived());
    EXPECT_EQ(readRing(), "ab");
    scriptModemQueue(1, "\x11");
    doorFixtureLetModemBytesIn();
    EXPECT_FALSE(serialXoffReceived());
    EXPECT_EQ(readRing(), "");
    // Bytes behind a flow-control byte come at the next interrupt; an ordinary byte both
    // arrives and lets sending go on.
    scriptModemQueue(1,
                     "cd\x13"
                     "ef");
    doorFixtureLetModemBytesIn();
    EXPECT_FALSE(serialXoffReceived());
    EXPECT_EQ(readRing(), "cdef");
}

TEST_F(SerialTest, XoffStopsSendingUntilXonWithoutUsingTheAllowance) {
    serialOpen(1);
    scriptModemQueue(1, "\x13");
    doorFixtureLetModemBytesIn();
    ASSERT_TRUE(serialXoffReceived());
    scriptModemQueueDelay(1, 3000);
    scriptModemQueue(1, "\x11");
    int64_t start = scriptNowMs();
    serialSendChar('x');
    EXPECT_GE(scriptNowMs() - start, 3000);
    EXPECT_EQ(scriptModemOutput(1), "x");
    EXPECT_EQ(readRing(), "");

    // Released by an ordinary byte, which is also input.
    scriptModemQueue(1, "\x13");
    doorFixtureLetModemBytesIn();
    scriptModemQueueDelay(1, 2000);
    scriptModemQueue(1, "Q");
    serialSendChar('y');
    EXPECT_EQ(scriptModemOutput(1), "xy");
    EXPECT_EQ(readRing(), "Q");
}

TEST_F(SerialTest, XoffWaitEndsWhenTheCallerHangsUp) {
    serialOpen(1);
    scriptModemQueue(1, "\x13");
    doorFixtureLetModemBytesIn();
    scriptModemQueueDelay(1, 2000);
    scriptModemQueueHangUp(1);
    serialSendChar('x');
    EXPECT_FALSE(serialCarrier());
    EXPECT_EQ(scriptModemOutput(1), "");  // sent into a dead line
}

TEST_F(SerialTest, CtsLowGivesEachByteUpAfterEighteenTicks) {
    serialOpen(1);
    scriptSetIdleStepMs(1);  // finer than a tick: every tick change is seen
    scriptSetClearToSend(1, false);
    for (char c : {'a', 'b'}) {
        SCOPED_TRACE(c);
        uint16_t startTick = biosTickCount();
        int64_t start = scriptNowMs();
        serialSendChar(static_cast<uint8_t>(c));
        EXPECT_EQ(static_cast<uint16_t>(biosTickCount() - startTick), 18);
        int64_t waited = scriptNowMs() - start;
        EXPECT_GT(waited, static_cast<int64_t>(17 * tickMs));
        EXPECT_LE(waited, static_cast<int64_t>(18 * tickMs) + 2);
    }
    EXPECT_EQ(scriptModemOutput(1), "");
    scriptSetClearToSend(1, true);
    int64_t start = scriptNowMs();
    serialSendChar('c');
    EXPECT_LT(scriptNowMs() - start, 5);
    EXPECT_EQ(scriptModemOutput(1), "c");
}

// What the caller does once he has seen the door's 1,000th byte: he stops output (his XOFF,
// or his modem's CTS) and lets it go 600 ms later, within a byte's allowance.
constexpr size_t stopAt = 1000;
constexpr int64_t stopMs = 600;
int64_t stoppedAtMs = 0;
int64_t resumedAtMs = 0;
size_t allowedDuringStop = 0;

void noteResumed() { resumedAtMs = scriptNowMs(); }
void startStop() {
    stoppedAtMs = scriptNowMs();
    // The first byte beyond what the driver may still send must wait for the release.
    scriptModemWhenSent(1, stopAt + allowedDuringStop + 1, noteResumed);
}
void stopByXoff() {
    startStop();
    scriptModemQueue(1, "\x13");
    scriptModemQueueDelay(1, stopMs);
    scriptModemQueue(1, "\x11");
}
void stopByCts() {
    startStop();
    scriptSetClearToSend(1, false);
    scriptModemQueueDelay(1, stopMs);
    scriptModemQueueClearToSend(1, true);
}

TEST_F(SerialTest, ABlockIsSentAsItsBytesWouldBeAndTheCallersStopHaltsItWithinAFifoLoad) {
    struct Case {
        const char* what;
        bool fifo;
        void (*stop)();
        size_t allowed;  // bytes the driver may send after the caller's stop began
    } cases[] = {
        {"XOFF, FIFO", true, stopByXoff, 16},
        {"XOFF, byte by byte", false, stopByXoff, 1},
        {"CTS, FIFO", true, stopByCts, 0},
        {"CTS, byte by byte", false, stopByCts, 0},
    };
    std::string sent;
    for (int i = 0; i < 2000; ++i) sent += static_cast<char>((i * 7) & 0xFF);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        serialOpen(1);
        if (!c.fifo) serialSetFifo(0);  // an 8250's holding register alone: byte by byte
        allowedDuringStop = c.allowed;
        resumedAtMs = 0;
        scriptModemWhenSent(1, stopAt, c.stop);
        // As door output hands it over: texts of up to 255 bytes.
        for (size_t at = 0; at < sent.size(); at += 255) {
            std::string text = sent.substr(at, 255);
            serialSendBlock(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int>(text.size()));
        }
        EXPECT_TRUE(scriptModemOutput(1) == sent);
        EXPECT_GE(resumedAtMs, stoppedAtMs + stopMs);
        if (c.fifo)
            EXPECT_GT(scriptModemRunsTaken(1), 100);
        else
            EXPECT_EQ(scriptModemRunsTaken(1), 0);
        serialClose();
    }
}

TEST_F(SerialTest, CarrierIsTheModemsDcd) {
    serialOpen(1);
    EXPECT_TRUE(serialCarrier());
    scriptSetCarrier(1, false);
    EXPECT_FALSE(serialCarrier());
}

TEST_F(SerialTest, WithoutAnOpenPortNothingTouchesTheHardware) {
    auto untouched = [] {
        for (int port = 1; port <= 4; ++port) {
            SCOPED_TRACE(port);
            const Uart& u = uartOfPort(port);
            EXPECT_EQ(u.modemControl, 0);
            EXPECT_EQ(u.interruptEnable, 0);
            EXPECT_EQ(u.lineControl, 0);
            EXPECT_EQ(u.divisor, 0);
            EXPECT_EQ(u.fifoControl, 0);
        }
        EXPECT_EQ(portIn(0x21), 0xB8);
        EXPECT_EQ(scriptModemOutput(1), "");
        EXPECT_EQ(scriptModemControl(1).changes, 0);
    };
    serialOpen(0);
    serialOpen(5);
    serialConfigure(2400, 8, 0, 1);
    serialSetBaud(2400);
    serialSetLine(8, 0, 1);
    serialSetFifo(14);
    serialSendChar('x');
    EXPECT_FALSE(serialCarrier());  // no port, no carrier, though the modem has one
    serialClose();
    EXPECT_FALSE(serialCharReady());
    EXPECT_EQ(serialReadChar(), 0xFF);
    untouched();

    // Closed again after a session: sending no longer raises the port.
    serialOpen(1);
    serialClose();
    int changes = scriptModemControl(1).changes;
    serialSendChar('x');
    EXPECT_EQ(uartOfPort(1).modemControl, 0x01);
    EXPECT_EQ(scriptModemControl(1).changes, changes);
    EXPECT_EQ(scriptModemOutput(1), "");
}

TEST_F(SerialTest, SendRaisesTheModemLinesAndWritesTheByte) {
    serialOpen(1);
    portOut(com1 + 4, 0x00);  // something dropped them
    serialSendChar(0xFF);
    serialSendChar('\r');
    EXPECT_EQ(uartOfPort(1).modemControl, 0x0B);
    EXPECT_EQ(scriptModemOutput(1), std::string("\xFF\r"));
}

}  // namespace
