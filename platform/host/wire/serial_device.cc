// Terminal modes and modem lines of a wire's device, through termios(3) and the TIOCM ioctls.
#include "platform/host/wire/serial_device.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

struct SpeedCode {
    long rate;
    speed_t code;
};
constexpr SpeedCode speeds[] = {
    {50, B50},     {75, B75},       {110, B110},     {134, B134},     {150, B150},       {200, B200},
    {300, B300},   {600, B600},     {1200, B1200},   {1800, B1800},   {2400, B2400},     {4800, B4800},
    {9600, B9600}, {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200},
};

// The standard speed nearest to what the divisor gives (115200 / divisor).
speed_t speedFor(uint16_t divisor) {
    long rate = 115200 / divisor;
    speed_t best = B115200;
    long bestDistance = -1;
    for (const SpeedCode& s : speeds) {
        long distance = s.rate > rate ? s.rate - rate : rate - s.rate;
        if (bestDistance < 0 || distance < bestDistance) {
            bestDistance = distance;
            best = s.code;
        }
    }
    return best;
}

// The modes of a raw line: no line editing, echo, signals or output processing, and for a
// device no XON/XOFF of the driver's own.
bool isRaw(const termios& t, bool device) {
    if ((t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN)) != 0 || (t.c_oflag & OPOST) != 0) return false;
    return !device || (t.c_iflag & (IXON | IXOFF)) == 0;
}

}  // namespace

int serialDeviceOpen(const char* path, char* error, size_t errorCapacity) {
    int fd = ::open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        snprintf(error, errorCapacity, "cannot open %s: %s", path, strerror(errno));
        return -1;
    }
    if (!isatty(fd)) {
        close(fd);
        snprintf(error, errorCapacity, "%s is not a serial device", path);
        return -1;
    }
    return fd;
}

bool terminalMakeRaw(int fd, const char* name, bool device, SavedTerminal& saved, char* error, size_t errorCapacity) {
    termios before;
    if (tcgetattr(fd, &before) != 0) {
        snprintf(error, errorCapacity, "cannot read the terminal modes of %s: %s", name, strerror(errno));
        return false;
    }
    termios t = before;
    cfmakeraw(&t);
    if (device) {
        // The door does its own flow control (CTS and XON/XOFF) and reads DCD itself; and
        // closing the line must not drop DTR, or the caller would be hung up.
        t.c_cflag |= CLOCAL | CREAD;
        t.c_cflag &= ~(HUPCL | CRTSCTS);
        t.c_iflag &= ~(IXON | IXOFF | IXANY);
    }
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    // tcsetattr succeeds when any part of the change took, so what took is read back: a line
    // left echoing or cooking its input would garble every exchange with the caller.
    errno = 0;
    termios after;
    if (tcsetattr(fd, TCSANOW, &t) != 0 || tcgetattr(fd, &after) != 0 || !isRaw(after, device)) {
        int reason = errno;
        tcsetattr(fd, TCSANOW, &before);  // what did take is undone
        snprintf(error, errorCapacity, "cannot put %s in raw mode: %s", name,
                 reason != 0 ? strerror(reason) : "the terminal keeps its modes");
        return false;
    }
    saved.fd = fd;
    saved.modes = before;
    return true;
}

void terminalRestore(SavedTerminal& saved, bool device) {
    if (saved.fd < 0) return;
    termios t = saved.modes;
    if (device) t.c_cflag &= ~HUPCL;  // DTR stays raised
    tcsetattr(saved.fd, TCSANOW, &t);
    saved = SavedTerminal{};
}

void serialDeviceSetFormat(int fd, uint16_t divisor, uint8_t lineControl) {
    lineControl &= 0x7F;
    termios t;
    if (tcgetattr(fd, &t) != 0) return;
    if (divisor != 0) {  // a divisor of 0 is no speed at all: the line keeps its own
        cfsetispeed(&t, speedFor(divisor));
        cfsetospeed(&t, speedFor(divisor));
    }
    const tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
    t.c_cflag &= ~(CSIZE | CSTOPB | PARENB | PARODD);
    t.c_cflag |= sizes[lineControl & 3];
    if (lineControl & 0x04) t.c_cflag |= CSTOPB;
    if (lineControl & 0x08) {
        t.c_cflag |= PARENB;
        if (!(lineControl & 0x10)) t.c_cflag |= PARODD;
    }
    tcsetattr(fd, TCSANOW, &t);
}

void serialDeviceSetModemControl(int fd, bool dtr, bool rts) {
    int raise = (dtr ? TIOCM_DTR : 0) | (rts ? TIOCM_RTS : 0);
    int lower = (dtr ? 0 : TIOCM_DTR) | (rts ? 0 : TIOCM_RTS);
    if (raise) ioctl(fd, TIOCMBIS, &raise);
    if (lower) ioctl(fd, TIOCMBIC, &lower);
}

bool serialDeviceModemLines(int fd, int& bits) { return ioctl(fd, TIOCMGET, &bits) == 0; }
