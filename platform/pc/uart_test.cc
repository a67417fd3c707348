#include "platform/pc/uart.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/pc/hardware.h"
#include "platform/pc/hardware_state.h"
#include "platform/scripted/scripted.h"
#include "platform/scripted/scripted_wire.h"

namespace {

constexpr uint16_t com1 = 0x3F8;
constexpr uint16_t com2 = 0x2F8;

enum : uint16_t { rbr = 0, ier = 1, iir = 2, fcr = 2, lcr = 3, mcr = 4, lsr = 5, msr = 6, scr = 7 };

// A fresh PC with the caller's modem on COM1, RTS raised so that it sends what it is given.
void attachSendingModem() {
    scriptReset();
    scriptAttachModem(1);
    portOut(com1 + mcr, 0x02);
}

class UartTest : public testing::Test {
protected:
    void SetUp() override { attachSendingModem(); }
};

// A line that counts every call the UART makes on it, and keeps what it was sent.
int lineCalls = 0;
std::string lineSent;
const LineOps countedLine = {
    .receive =
        [](void*, uint8_t* bytes, int max) {
            ++lineCalls;
            if (max < 1) return 0;
            bytes[0] = 'r';
            return 1;
        },
    .receivePending =
        [](void*) {
            ++lineCalls;
            return true;
        },
    .clearToSend =
        [](void*) {
            ++lineCalls;
            return true;
        },
    .send =
        [](void*, const uint8_t* bytes, int count) {
            ++lineCalls;
            lineSent.append(reinterpret_cast<const char*>(bytes), count);
            return count;
        },
    .carrier =
        [](void*) {
            ++lineCalls;
            return true;
        },
    .modemControl = [](void*, bool, bool) { ++lineCalls; },
    .format = [](void*, uint16_t, uint8_t) { ++lineCalls; },
};

TEST(UartRegisters, ReadsAndWritesMeetTheLineOnlyAtThePump) {
    Uart u;
    uartReset(u);
    uartAttach(u, &countedLine, nullptr);
    uartPump(u);
    lineCalls = 0;
    lineSent.clear();
    // Every register read and write, with the divisor latch open and closed, the FIFO on and off.
    const uint8_t writes[][2] = {{fcr, 0xC1}, {ier, 0x0F}, {mcr, 0x0B}, {rbr, 'a'}, {lcr, 0x83}, {rbr, 0x0C},
                                 {ier, 0x00}, {lcr, 0x03}, {rbr, 'b'},  {scr, 1},   {fcr, 0x00}, {rbr, 'c'}};
    for (const auto& write : writes) {
        uartWrite(u, write[0], write[1]);
        for (int offset = 0; offset < 8; ++offset) uartReadRegister(u, offset);
    }
    const uint8_t load[] = {'d', 'e'};
    uartWrite(u, fcr, 0xC1);
    EXPECT_EQ(uartLoadTransmitFifo(u, load, 2), 2);
    EXPECT_EQ(lineCalls, 0);
    EXPECT_EQ(uartReadLineStatus(u) & 0x60, 0);  // the bytes wait in the transmitter

    uartPump(u);                // DTR, RTS and the format reported, the pins sampled, a byte received
    EXPECT_EQ(lineSent, "de");  // the bytes before went with the FIFO's changes of mode
    EXPECT_GE(lineCalls, 6);
    EXPECT_EQ(uartReadLineStatus(u), 0x61);
    EXPECT_EQ(uartReadRegister(u, msr) & 0xB0, 0xB0);
}

TEST_F(UartTest, DivisorLatchSharesTheFirstTwoRegistersAndReachesTheLineWhenClosed) {
    portOut(com1 + ier, 0x05);
    portOut(com1 + lcr, 0x83);
    portOut(com1 + rbr, 0x80);
    portOut(com1 + ier, 0x01);
    EXPECT_EQ(portIn(com1 + rbr), 0x80);
    EXPECT_EQ(portIn(com1 + ier), 0x01);
    EXPECT_EQ(scriptModemFormat(1).changes, 0);  // not while the latch is open

    portOut(com1 + lcr, 0x03);
    EXPECT_EQ(portIn(com1 + ier), 0x05);  // the IER again, untouched by the DLM write
    EXPECT_EQ(uartOfPort(1).divisor, 384);
    ScriptModemFormat format = scriptModemFormat(1);
    EXPECT_EQ(format.divisor, 384);
    EXPECT_EQ(format.lineControl, 0x03);
    EXPECT_EQ(format.changes, 1);
    portOut(com1 + lcr, 0x03);  // the same again is no news for the line
    EXPECT_EQ(scriptModemFormat(1).changes, 1);

    portOut(com1 + scr, 0x5A);
    EXPECT_EQ(portIn(com1 + scr), 0x5A);
}

TEST_F(UartTest, FifoRaisesReceivedDataAtItsTriggerLevelAndTimesOutBelowIt) {
    struct Level {
        uint8_t fcr;
        int trigger;
    };
    for (Level level : {Level{0x01, 1}, Level{0x41, 4}, Level{0x81, 8}, Level{0xC1, 14}}) {
        SCOPED_TRACE(level.trigger);
        attachSendingModem();
        portOut(com1 + fcr, level.fcr);
        portOut(com1 + ier, 0x01);
        EXPECT_EQ(portIn(com1 + iir), 0xC1);  // FIFOs on, nothing pending
        if (level.trigger > 1) {
            scriptModemQueue(1, std::string(level.trigger - 1, 'x'));
            EXPECT_EQ(portIn(com1 + iir), 0xCC);  // fewer than the trigger, line quiet: time-out
        }
        scriptModemQueue(1, "y");
        EXPECT_EQ(portIn(com1 + iir), 0xC4);
    }
}

TEST_F(UartTest, BytesThatDoNotFitWaitInTheLineAndArriveInOrder) {
    // FIFO off: one byte at a time.
    scriptModemQueue(1, "abc");
    EXPECT_EQ(portIn(com1 + lsr) & 0x01, 0x01);
    EXPECT_EQ(scriptModemPending(1), 2);
    std::string got;
    while (portIn(com1 + lsr) & 0x01) got += static_cast<char>(portIn(com1 + rbr));
    EXPECT_EQ(got, "abc");
    EXPECT_EQ(portIn(com1 + rbr), 'c');  // an empty receiver still shows its last byte

    // FIFO on: sixteen at a time.
    portOut(com1 + fcr, 0xC1);
    std::string sent;
    for (int i = 0; i < 40; ++i) sent += static_cast<char>('A' + i % 26);
    scriptModemQueue(1, sent);
    portIn(com1 + lsr);
    EXPECT_EQ(uartOfPort(1).rxCount, 16);
    EXPECT_EQ(scriptModemPending(1), 24);
    got.clear();
    while (portIn(com1 + lsr) & 0x01) got += static_cast<char>(portIn(com1 + rbr));
    EXPECT_EQ(got, sent);
}

TEST_F(UartTest, FifoResetAndModeChangeEmptyTheReceiver) {
    portOut(com1 + fcr, 0xC1);
    scriptModemQueue(1, "12345");
    portIn(com1 + lsr);
    ASSERT_EQ(uartOfPort(1).rxCount, 5);
    portOut(com1 + fcr, 0xC3);  // receiver reset
    EXPECT_EQ(uartOfPort(1).rxCount, 0);
    scriptModemQueue(1, "678");
    portIn(com1 + lsr);
    portOut(com1 + fcr, 0x00);  // FIFO off
    EXPECT_EQ(uartOfPort(1).rxCount, 0);
    EXPECT_EQ(portIn(com1 + iir), 0x01);  // the FIFO bits are gone from the IIR
}

TEST_F(UartTest, TransmitterFollowsTheLinesClearToSend) {
    portOut(com1 + rbr, 'A');
    EXPECT_EQ(scriptModemOutput(1), "A");
    EXPECT_EQ(portIn(com1 + lsr), 0x60);

    scriptSetClearToSend(1, false);
    EXPECT_EQ(portIn(com1 + msr) & 0x10, 0);
    EXPECT_EQ(portIn(com1 + lsr) & 0x60, 0x60);  // nothing held yet
    portOut(com1 + rbr, 'B');                    // held in the THR
    EXPECT_EQ(portIn(com1 + lsr) & 0x60, 0);
    EXPECT_EQ(scriptModemOutput(1), "A");
    scriptSetClearToSend(1, true);
    portIn(com1 + scr);  // any call point lets it go
    EXPECT_EQ(scriptModemOutput(1), "AB");

    // Once the caller is gone the line takes everything and keeps nothing.
    scriptSetClearToSend(1, false);
    scriptSetCarrier(1, false);
    EXPECT_EQ(portIn(com1 + lsr) & 0x20, 0x20);
    portOut(com1 + rbr, 'C');
    EXPECT_EQ(scriptModemOutput(1), "AB");
}

TEST_F(UartTest, TransmitFifoKeepsSixteenBytesTheLineCannotTakeYet) {
    portOut(com1 + fcr, 0xC1);
    scriptSetClearToSend(1, false);
    for (char c : std::string("ABCDEFGHIJKLMNOPQ")) portOut(com1 + rbr, static_cast<uint8_t>(c));
    EXPECT_EQ(uartOfPort(1).txCount, 16);  // the 17th byte found the FIFO full: lost
    EXPECT_EQ(portIn(com1 + lsr) & 0x60, 0);
    scriptSetClearToSend(1, true);
    EXPECT_EQ(portIn(com1 + lsr) & 0x60, 0x60);
    EXPECT_EQ(scriptModemOutput(1), "ABCDEFGHIJKLMNOP");

    scriptSetClearToSend(1, false);
    portOut(com1 + rbr, 'x');
    portOut(com1 + fcr, 0xC5);  // transmit FIFO reset
    scriptSetClearToSend(1, true);
    portIn(com1 + scr);
    EXPECT_EQ(scriptModemOutput(1), "ABCDEFGHIJKLMNOP");

    // Turning the FIFO off empties it too; the holding register then takes one byte.
    scriptSetClearToSend(1, false);
    portOut(com1 + rbr, 'y');
    portOut(com1 + rbr, 'z');
    portOut(com1 + fcr, 0x00);
    portOut(com1 + rbr, '1');
    portOut(com1 + rbr, '2');  // written over the held byte
    scriptSetClearToSend(1, true);
    portIn(com1 + scr);
    EXPECT_EQ(scriptModemOutput(1), "ABCDEFGHIJKLMNOP2");
}

// The caller's modem drops CTS once it has taken `at` bytes of the door's output.
void dropCts() { scriptSetClearToSend(1, false); }

TEST_F(UartTest, ABlockWriteLeavesWhatTheSameSingleWritesWould) {
    std::string bytes;
    for (int i = 0; i < 40; ++i) bytes += static_cast<char>('a' + i % 26);
    struct Case {
        const char* what;
        uint8_t fcr;
        size_t ctsDropsAt;  // 0: never
    } cases[] = {
        {"FIFO, the line takes everything", 0xC1, 0},
        {"FIFO, CTS drops after 5", 0xC1, 5},
        {"FIFO, CTS drops after 20", 0xC1, 20},
        {"no FIFO, CTS drops after 7", 0x00, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string output[2];
        int held[2];
        for (int block = 0; block < 2; ++block) {
            attachSendingModem();
            portOut(com1 + fcr, c.fcr);
            if (c.ctsDropsAt) scriptModemWhenSent(1, c.ctsDropsAt, dropCts);
            if (block) {
                portOutBlock(com1 + rbr, reinterpret_cast<const uint8_t*>(bytes.data()),
                             static_cast<int>(bytes.size()));
            } else {
                for (char b : bytes) portOut(com1 + rbr, static_cast<uint8_t>(b));
            }
            held[block] = uartOfPort(1).txCount;
            scriptSetClearToSend(1, true);
            portIn(com1 + scr);
            output[block] = scriptModemOutput(1);
        }
        EXPECT_EQ(output[1], output[0]);
        EXPECT_EQ(held[1], held[0]);
        EXPECT_EQ(output[0].substr(0, c.ctsDropsAt ? c.ctsDropsAt : bytes.size()),
                  bytes.substr(0, c.ctsDropsAt ? c.ctsDropsAt : bytes.size()));
    }
}

TEST_F(UartTest, ThrEmptyInterruptComesWhenTheFifoHasEmptied) {
    portOut(com1 + fcr, 0xC1);
    portOut(com1 + ier, 0x02);
    EXPECT_EQ(portIn(com1 + iir), 0xC2);
    scriptSetClearToSend(1, false);
    const uint8_t run[] = {'1', '2', '3'};
    portOutBlock(com1 + rbr, run, 3);
    EXPECT_EQ(portIn(com1 + iir), 0xC1);  // bytes waiting: not empty
    scriptSetClearToSend(1, true);
    EXPECT_EQ(portIn(com1 + iir), 0xC2);
    EXPECT_EQ(scriptModemOutput(1), "123");
}

TEST_F(UartTest, UnwiredPortIsAModemWithNoCallOnIt) {
    EXPECT_EQ(portIn(com2 + msr), 0x30);  // CTS and DSR, no DCD
    EXPECT_EQ(portIn(com2 + lsr), 0x60);
    portOut(com2 + rbr, 'x');
    portOut(com2 + mcr, 0x0B);
    EXPECT_EQ(portIn(com2 + lsr), 0x60);
    EXPECT_EQ(portIn(com2 + msr), 0x30);
    EXPECT_EQ(scriptModemOutput(1), "");  // not crossed over to another port
}

TEST_F(UartTest, ModemStatusDeltasShowChangesSinceTheLastRead) {
    EXPECT_EQ(portIn(com1 + msr), 0xB0);
    scriptSetCarrier(1, false);
    EXPECT_EQ(portIn(com1 + msr), 0x38);  // DDCD
    EXPECT_EQ(portIn(com1 + msr), 0x30);
    scriptSetCarrier(1, true);
    scriptSetClearToSend(1, false);
    EXPECT_EQ(portIn(com1 + msr), 0xA9);  // DCD back, CTS gone: DDCD and DCTS
    EXPECT_EQ(portIn(com1 + msr), 0xA0);
}

TEST_F(UartTest, ModemControlPassesDtrAndRtsChangesToTheLine) {
    int before = scriptModemControl(1).changes;
    portOut(com1 + mcr, 0x0B);
    ScriptModemControl control = scriptModemControl(1);
    EXPECT_TRUE(control.dtr);
    EXPECT_TRUE(control.rts);
    EXPECT_EQ(control.changes, before + 1);
    portOut(com1 + mcr, 0x0B);
    portOut(com1 + mcr, 0x03);  // OUT2 alone is not the line's business
    EXPECT_EQ(scriptModemControl(1).changes, before + 1);
    portOut(com1 + mcr, 0x01);
    control = scriptModemControl(1);
    EXPECT_TRUE(control.dtr);
    EXPECT_FALSE(control.rts);
    EXPECT_EQ(control.changes, before + 2);
    EXPECT_EQ(portIn(com1 + mcr), 0x01);
}

TEST_F(UartTest, InterruptIdentificationInPriorityOrder) {
    EXPECT_EQ(portIn(com1 + iir), 0x01);
    portOut(com1 + ier, 0x0B);  // received data, THR empty, modem status
    EXPECT_EQ(portIn(com1 + iir), 0x02);
    EXPECT_EQ(portIn(com1 + iir), 0x01);  // reading it acknowledged the THR-empty interrupt
    scriptModemQueue(1, "z");
    portOut(com1 + rbr, 'q');             // transmitter empty again at once
    EXPECT_EQ(portIn(com1 + iir), 0x04);  // received data goes first
    portIn(com1 + rbr);
    EXPECT_EQ(portIn(com1 + iir), 0x02);
    scriptSetCarrier(1, false);
    EXPECT_EQ(portIn(com1 + iir), 0x00);  // modem status, until the MSR is read
    portIn(com1 + msr);
    EXPECT_EQ(portIn(com1 + iir), 0x01);
}

TEST(ScriptedModemTest, DelayedBytesAndHangUpFollowTheScriptedClock) {
    attachSendingModem();
    scriptModemQueue(1, "a");
    scriptModemQueueDelay(1, 500);
    scriptModemQueue(1, "b");
    scriptModemQueueHangUp(1);
    portIn(com1 + lsr);
    EXPECT_EQ(portIn(com1 + rbr), 'a');
    EXPECT_EQ(portIn(com1 + lsr) & 0x01, 0);
    scriptAdvanceMs(499);
    EXPECT_EQ(portIn(com1 + lsr) & 0x01, 0);
    EXPECT_EQ(portIn(com1 + msr) & 0x80, 0x80);
    scriptAdvanceMs(1);
    EXPECT_EQ(portIn(com1 + rbr), 'b');
    EXPECT_EQ(portIn(com1 + msr) & 0x80, 0);  // hung up once "b" was taken

    scriptReset();  // detaches: nothing of the old modem shows
    EXPECT_EQ(scriptModemOutput(1), "");
    EXPECT_EQ(portIn(com1 + msr) & 0x80, 0);
}

}  // namespace
