#include "platform/host/wire/serial_device.h"

#include <pty.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// A pseudo-terminal stands in for the serial device: [0] the master, [1] the device's end.
class SerialDeviceTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(openpty(&master, &slave, path, nullptr, nullptr), 0); }
    void TearDown() override {
        close(master);
        close(slave);
    }
    termios modes() {
        termios t;
        EXPECT_EQ(tcgetattr(slave, &t), 0);
        return t;
    }
    int master = -1;
    int slave = -1;
    char path[128] = {};
};

TEST_F(SerialDeviceTest, ADeviceGoesRawAndIsGivenBackWithDtrKeptUp) {
    termios before = modes();
    ASSERT_TRUE(before.c_lflag & ICANON);  // a fresh terminal is cooked
    SavedTerminal saved;
    char error[256] = {};
    ASSERT_TRUE(terminalMakeRaw(slave, path, true, saved, error, sizeof error)) << error;
    EXPECT_EQ(saved.fd, slave);
    termios t = modes();
    EXPECT_FALSE(t.c_lflag & (ICANON | ECHO | ISIG));
    EXPECT_FALSE(t.c_oflag & OPOST);                   // CR LF leaves as sent
    EXPECT_FALSE(t.c_iflag & (IXON | IXOFF | IXANY));  // XON and XOFF reach the door's driver
    EXPECT_FALSE(t.c_cflag & HUPCL);                   // closing leaves DTR up: the call stays
    EXPECT_TRUE(t.c_cflag & CLOCAL);                   // the door reads DCD itself
    EXPECT_EQ(t.c_cc[VMIN], 1);

    terminalRestore(saved, true);
    EXPECT_EQ(saved.fd, -1);
    t = modes();
    EXPECT_EQ(t.c_lflag, before.c_lflag);
    EXPECT_EQ(t.c_oflag, before.c_oflag);
    EXPECT_EQ(t.c_iflag, before.c_iflag);
    EXPECT_FALSE(t.c_cflag & HUPCL);
    terminalRestore(saved, true);  // nothing more to give back
}

TEST_F(SerialDeviceTest, TheUartsDivisorAndLineControlSetSpeedAndFraming) {
    // A pseudo-terminal keeps the speed, the stop bits and odd parity as set, but always
    // reads back 8 data bits without parity; so those two are not checked here.
    struct Case {
        uint16_t divisor;
        uint8_t lineControl;
        speed_t speed;
        tcflag_t framing;
    } cases[] = {
        {1, 0x03, B115200, 0},
        {6, 0x03, B19200, 0},
        {48, 0x83, B2400, 0},                // DLAB set while the divisor is written
        {384, 0x1A, B300, 0},                // 7 data bits, even parity
        {12, 0x0E, B9600, CSTOPB | PARODD},  // 7-2-2: odd parity, two stop bits
        {7, 0x07, B19200, CSTOPB},           // 16457 bps: the nearest standard speed
        {0, 0x03, B19200, 0},                // a divisor of 0: the line keeps its speed
        {2304, 0x03, B50, 0},                // 50 bps, the slowest
    };
    for (const Case& c : cases) {
        serialDeviceSetFormat(slave, c.divisor, c.lineControl);
        termios t = modes();
        EXPECT_EQ(cfgetospeed(&t), c.speed) << c.divisor;
        EXPECT_EQ(cfgetispeed(&t), c.speed) << c.divisor;
        EXPECT_EQ(t.c_cflag & (CSTOPB | PARODD), c.framing) << c.divisor;
    }
}

TEST_F(SerialDeviceTest, APseudoTerminalHasNoModemLines) {
    int bits = 0;
    EXPECT_FALSE(serialDeviceModemLines(slave, bits));
}

TEST_F(SerialDeviceTest, OnlyATerminalOpensAsADevice) {
    char error[256] = {};
    int fd = serialDeviceOpen(path, error, sizeof error);
    ASSERT_GE(fd, 0) << error;
    EXPECT_TRUE(isatty(fd));
    close(fd);
    EXPECT_EQ(serialDeviceOpen("/dev/null", error, sizeof error), -1);
    EXPECT_STREQ(error, "/dev/null is not a serial device");
    EXPECT_EQ(serialDeviceOpen("/nonexistent/ttyS9", error, sizeof error), -1);
    EXPECT_EQ(std::string(error), std::string("cannot open /nonexistent/ttyS9: ") + strerror(ENOENT));
}

TEST(TerminalModesTest, ALineWhoseModesCannotBeSetIsReported) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    SavedTerminal saved;
    char error[256] = {};
    EXPECT_FALSE(terminalMakeRaw(fds[0], "standard input", false, saved, error, sizeof error));
    EXPECT_EQ(std::string(error), std::string("cannot read the terminal modes of standard input: ") + strerror(ENOTTY));
    EXPECT_EQ(saved.fd, -1);  // nothing to give back
    close(fds[0]);
    close(fds[1]);
}

}  // namespace
