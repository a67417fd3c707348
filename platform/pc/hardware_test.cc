#include "platform/pc/hardware.h"
#include "platform/pc/hardware_state.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/pc/line.h"
#include "platform/pc/machine.h"
#include "platform/pc/uart.h"
#include "platform/scripted/scripted.h"
#include "platform/scripted/scripted_wire.h"

namespace {

constexpr uint16_t com1 = 0x3F8;
constexpr uint16_t com2 = 0x2F8;
constexpr uint16_t com3 = 0x3E8;

// What the test handlers saw.
std::string taken;  // the bytes read, tagged with the port's IRQ
bool sendEoi = true;
bool flagInside = true;
uint8_t inServiceInside = 0;
bool nestedService = false;

// Reads one byte per interrupt, as a handler that leaves the rest to the next one.
void takeOne(uint16_t base, char tag) {
    flagInside = hardwareInterruptFlag();
    inServiceInside = hardwarePicInService();
    nestedService = hardwareService();
    taken += tag;
    taken += static_cast<char>(portIn(base));
    if (sendEoi) portOut(0x20, 0x20);
}
void irq4Handler() { takeOne(com1, '4'); }
void irq3Handler() { takeOne(com2, '3'); }
void com3Handler() { takeOne(com3, '4'); }

// IER received data, OUT2 on, the IRQ unmasked, the handler on its vector.
void arm(uint16_t base, int irq, InterruptHandler handler) {
    portOut(base + 1, 0x01);
    portOut(base + 4, 0x0A);  // OUT2, and RTS so the caller's modem sends
    portOut(0x21, static_cast<uint8_t>(portIn(0x21) & ~(1 << irq)));
    dosSetIntVec(static_cast<uint8_t>(8 + irq), handler);
}

class HardwareTest : public testing::Test {
protected:
    void SetUp() override {
        scriptReset();
        scriptAttachModem(1);
        scriptAttachModem(2);
        taken.clear();
        sendEoi = true;
        flagInside = true;
        inServiceInside = 0;
        nestedService = false;
    }
    void TearDown() override { scriptReset(); }
};

TEST_F(HardwareTest, PowerOnStateAndTheVectorTable) {
    EXPECT_EQ(portIn(0x21), 0xB8);  // the serial IRQs masked
    portOut(0x21, 0xA8);
    EXPECT_EQ(portIn(0x21), 0xA8);
    EXPECT_EQ(portIn(0x300), 0xFF);  // nothing on the bus there
    dosSetIntVec(0x0C, irq4Handler);
    EXPECT_EQ(dosGetIntVec(0x0C), irq4Handler);
    EXPECT_EQ(dosGetIntVec(0x0B), nullptr);
    hardwareReset();
    EXPECT_EQ(dosGetIntVec(0x0C), nullptr);
    EXPECT_EQ(portIn(0x21), 0xB8);
}

TEST_F(HardwareTest, InterruptIsTakenOnlyWhenEveryGateIsOpen) {
    struct Gate {
        const char* name;
        void (*close)();
        void (*open)();
    };
    const Gate gates[] = {
        {"PIC mask", [] { portOut(0x21, portIn(0x21) | 0x10); }, [] { portOut(0x21, portIn(0x21) & ~0x10); }},
        {"IER", [] { portOut(com1 + 1, 0x00); }, [] { portOut(com1 + 1, 0x01); }},
        {"OUT2", [] { portOut(com1 + 4, 0x02); }, [] { portOut(com1 + 4, 0x0A); }},
        {"vector", [] { dosSetIntVec(0x0C, nullptr); }, [] { dosSetIntVec(0x0C, irq4Handler); }},
        {"interrupt flag", cpuDisableInterrupts, cpuEnableInterrupts},
    };
    for (const Gate& gate : gates) {
        SCOPED_TRACE(gate.name);
        SetUp();
        arm(com1, 4, irq4Handler);
        gate.close();
        scriptModemQueue(1, "k");
        for (int i = 0; i < 50; ++i) hardwareService();
        portIn(0x300);  // an ordinary call point too
        EXPECT_EQ(taken, "");
        gate.open();
        hardwareService();
        EXPECT_EQ(taken, "4k");
    }
}

TEST_F(HardwareTest, HandlerRunsWithInterruptsDisabledAndItsIrqInService) {
    arm(com1, 4, irq4Handler);
    scriptModemQueue(1, "a");
    EXPECT_TRUE(hardwareService());
    EXPECT_EQ(taken, "4a");
    EXPECT_FALSE(flagInside);
    EXPECT_EQ(inServiceInside, 0x10);
    EXPECT_FALSE(nestedService);           // its own call points do not service again
    EXPECT_TRUE(hardwareInterruptFlag());  // IRET
    EXPECT_EQ(hardwarePicInService(), 0);  // its EOI
    EXPECT_FALSE(hardwareService());       // nothing left
}

TEST_F(HardwareTest, RequestStillStandingAfterEoiIsTakenAgainAtTheNextCallPoint) {
    portOut(com1 + 2, 0x01);  // FIFO on, trigger 1: all three bytes held at once
    arm(com1, 4, irq4Handler);
    scriptModemQueue(1, "abc");
    hardwareService();
    EXPECT_EQ(taken, "4a");
    EXPECT_EQ(uartOfPort(1).rxCount, 2);
    portIn(0x300);
    portIn(0x300);
    EXPECT_EQ(taken, "4a4b4c");
}

TEST_F(HardwareTest, WithoutEoiTheIrqStaysInServiceAndBlocksItself) {
    sendEoi = false;
    arm(com1, 4, irq4Handler);
    scriptModemQueue(1, "ab");
    hardwareService();
    for (int i = 0; i < 10; ++i) hardwareService();
    EXPECT_EQ(taken, "4a");
    portOut(0x0020, 0x0B);  // OCW3: read the in-service register
    EXPECT_EQ(portIn(0x20), 0x10);
    portOut(0x20, 0x20);
    hardwareService();
    EXPECT_EQ(taken, "4a4b");
}

TEST_F(HardwareTest, LowerIrqNumberGoesFirstAndMayInterruptAHigherOne) {
    sendEoi = false;
    arm(com1, 4, irq4Handler);
    arm(com2, 3, irq3Handler);
    scriptModemQueue(1, "x");
    scriptModemQueue(2, "y");
    hardwareService();
    EXPECT_EQ(taken, "3y");
    hardwareService();
    EXPECT_EQ(taken, "3y");  // IRQ 3 in service holds IRQ 4 back
    portOut(0x20, 0x20);
    hardwareService();
    EXPECT_EQ(taken, "3y4x");
    scriptModemQueue(2, "z");
    hardwareService();
    EXPECT_EQ(taken, "3y4x3z");  // IRQ 3 comes through while IRQ 4 is in service
    EXPECT_EQ(hardwarePicInService(), 0x18);
    portOut(0x20, 0x20);  // ends the highest: IRQ 3
    EXPECT_EQ(hardwarePicInService(), 0x10);
}

TEST_F(HardwareTest, NeverTakenBetweenDisableAndEnable) {
    arm(com1, 4, irq4Handler);
    cpuDisableInterrupts();
    scriptModemQueue(1, "q");
    for (int i = 0; i < 100; ++i) portIn(com1 + 5);
    EXPECT_EQ(taken, "");
    cpuEnableInterrupts();
    portIn(0x300);
    EXPECT_EQ(taken, "4q");
}

TEST_F(HardwareTest, Com3SharesIrq4) {
    scriptAttachModem(3);
    arm(com3, 4, com3Handler);
    scriptModemQueue(3, "s");
    hardwareService();
    EXPECT_EQ(taken, "4s");
}

// A line that counts how often the UART asks it for news.
int pendingAsked = 0;
bool pendingBytes = false;
const LineOps countingLine = {
    .receive =
        [](void*, uint8_t* bytes, int max) {
            if (!pendingBytes || max < 1) return 0;
            pendingBytes = false;
            bytes[0] = 'n';
            return 1;
        },
    .receivePending =
        [](void*) {
            ++pendingAsked;
            return pendingBytes;
        },
    .clearToSend = [](void*) { return true; },
    .send = [](void*, uint8_t) {},
    .carrier = [](void*) { return true; },
    .modemControl = [](void*, bool, bool) {},
    .format = [](void*, uint16_t, uint8_t) {},
    .sendRun = nullptr,
};

TEST_F(HardwareTest, TheUartIsServicedOnlyWhenSomethingCanHaveChanged) {
    lineAttach(1, &countingLine, nullptr);
    arm(com1, 4, irq4Handler);
    portIn(0x300);
    pendingAsked = 0;
    // Call points that change nothing of COM1: a read without side effects, another port, a
    // write to nothing on the bus (an activity, so the platform never idles meanwhile: an idle
    // wait moves the scripted clock, which is news for every line).
    for (int i = 0; i < 50; ++i) {
        portIn(com1 + 3);
        portIn(com2 + 5);
        portOut(0x300, 0);
    }
    EXPECT_EQ(pendingAsked, 0);
    EXPECT_FALSE(hardwareServiceDue);
    // The line has news: the next call point looks, and the interrupt takes the byte.
    pendingBytes = true;
    lineChanged(1);
    portIn(0x300);
    EXPECT_GE(pendingAsked, 1);
    EXPECT_EQ(taken, "4n");
}

}  // namespace
