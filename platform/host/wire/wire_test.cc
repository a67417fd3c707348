#include "platform/host/wire/wire.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <string_view>
#include <thread>

#include "platform/host/poll_set.h"
#include "platform/host/wire/wire_line.h"
#include "platform/pc/backend.h"
#include "platform/pc/line.h"
#include "platform/pc/machine.h"
#include "platform/pc/program.h"

namespace {

struct Line {
    const LineOps* ops = nullptr;
    void* context = nullptr;
    std::string receive() {
        std::string got;
        uint8_t bytes[256];
        for (int n; (n = ops->receive(context, bytes, sizeof bytes)) > 0;)
            got.append(reinterpret_cast<char*>(bytes), n);
        return got;
    }
    void send(const std::string& bytes) {
        for (char c : bytes) ops->send(context, static_cast<uint8_t>(c));
    }
    bool carrier() { return ops->carrier(context); }
    bool clearToSend() { return ops->clearToSend(context); }
};

// The line as the door's driver has it: DTR and RTS raised, so the caller may send.
Line line(int port) {
    Line l;
    l.ops = wireLine(port, &l.context);
    if (l.ops) l.ops->modemControl(l.context, true, true);
    return l;
}

// One host wait as the backend makes it: poll the wires' descriptors, then hand back.
int pollOnce(int timeoutMs) {
    pollfd fds[8];
    int n = wirePollSource.fds(fds, 8);
    int ready = poll(fds, n, timeoutMs);
    wirePollSource.done(fds, n, false);
    return ready < 0 ? 0 : ready;
}

// Everything the peer can read now (a socket, a pipe end or a terminal master).
std::string drain(int fd, int waitMs = 200) {
    std::string got;
    char bytes[65536];
    pollfd p = {fd, POLLIN, 0};
    while (poll(&p, 1, waitMs) > 0) {
        ssize_t n = read(fd, bytes, sizeof bytes);
        if (n <= 0) break;
        got.append(bytes, n);
        waitMs = 20;
    }
    return got;
}

std::string fdWire(const char* prefix, int fd, const char* suffix = "") {
    return std::string(prefix) + std::to_string(fd) + suffix;
}

bool configure(int port, const std::string& wire) {
    char error[512];
    bool ok = wireConfigure(port, wire, error, sizeof error);
    EXPECT_TRUE(ok) << error;
    return ok;
}

bool openAll() {
    char error[512] = {};
    bool ok = wireOpenAll(error, sizeof error);
    EXPECT_TRUE(ok) << error;
    return ok;
}

const std::string telnetOpening("\xff\xfb\x01\xff\xfb\x03\xff\xfb\x00\xff\xfd\x00", 12);

class WireTest : public ::testing::Test {
protected:
    void TearDown() override {
        wireCloseAll();
        for (int fd : closeAtEnd) close(fd);
    }
    int keep(int fd) {
        closeAtEnd.push_back(fd);
        return fd;
    }
    // A connected pair: [0] for the door, [1] the caller's end.
    void pair(int type, int fds[2]) {
        ASSERT_EQ(socketpair(AF_UNIX, type, 0, fds), 0);
        keep(fds[0]);
        keep(fds[1]);
    }
    // COM1 wired to a fresh socket pair as fd:N with suffix, its opening read away: the
    // door's line; fds[1] is the caller's end.
    Line openCaller(const char* suffix, int fds[2]) {
        pair(SOCK_STREAM, fds);
        if (!configure(1, fdWire("fd:", fds[0], suffix)) || !openAll()) return Line{};
        drain(fds[1], 20);
        return line(1);
    }
    // COM1 a telnet wire on a socket pair whose kernel buffers are small, so that a caller
    // who does not read fills them soon; fds[1] is the caller's end.
    Line openSmallTelnetCaller(int fds[2]) {
        pair(SOCK_STREAM, fds);
        int small = 4096;
        setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
        setsockopt(fds[1], SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        if (!configure(1, fdWire("fd:", fds[0], ",telnet")) || !openAll()) return Line{};
        drain(fds[1]);
        return line(1);
    }
    std::vector<int> closeAtEnd;
};

// The door's bytes as telnet puts them on the wire: 255 doubled.
std::string telnetDoubled(const std::string& bytes) {
    std::string out;
    for (char c : bytes) out += c == '\xff' ? std::string("\xff\xff") : std::string(1, c);
    return out;
}

// The caller reads fd again while the door's waits go on, until want bytes came (or ten
// thousand rounds passed).
std::string receiveServed(int fd, size_t want) {
    std::string got;
    char buffer[65536];
    for (int round = 0; round < 10000 && got.size() < want; ++round) {
        ssize_t r = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (r > 0) got.append(buffer, static_cast<size_t>(r));
        pollOnce(10);
        wireFlushAll();
    }
    return got;
}

// Loads of run (16 bytes) as the FIFO hands them over, until the line takes none: what it
// took; cut tells whether one load was taken in part.
std::string sendLoadsUntilFull(Line& l, const std::string& run, bool& cut) {
    std::string taken;
    cut = false;
    for (int i = 0; i < 100000; ++i) {
        int n = l.ops->sendRun(l.context, reinterpret_cast<const uint8_t*>(run.data()), 16);
        taken += run.substr(0, static_cast<size_t>(n));
        cut = cut || (n > 0 && n < 16);
        if (n == 0) break;
    }
    return taken;
}

// The reading of each kind of wire is tested in wire_config_test.cc; here, the ports.
TEST_F(WireTest, ConfigureTakesAWirePerPortAndOneCallerOnStdio) {
    for (int port = 1; port <= 4; ++port) EXPECT_TRUE(configure(port, "fd:3")) << port;
    wireCloseAll();  // forgets the configuration
    for (int port : {0, 5}) {
        char error[512] = {};
        EXPECT_FALSE(wireConfigure(port, "stdio", error, sizeof error)) << port;
        EXPECT_NE(error[0], 0) << port;
    }
    char error[512] = {};
    EXPECT_FALSE(wireConfigure(1, "ttyS0", error, sizeof error));  // malformed: the reading's reason
    EXPECT_NE(std::string(error).find("'ttyS0' is no wire: a wire is stdio"), std::string::npos) << error;

    EXPECT_FALSE(wireUsesStdio());
    ASSERT_TRUE(configure(2, "stdio"));
    EXPECT_TRUE(wireUsesStdio());
    EXPECT_FALSE(wireConfigure(3, "stdio", error, sizeof error));  // one caller on stdio
    EXPECT_TRUE(configure(2, "stdio,raw"));                        // the same port again is no second one
    wireCloseAll();
    EXPECT_FALSE(wireUsesStdio());
}

TEST_F(WireTest, TelnetDescriptorNegotiatesAndFiltersTheProtocol) {
    int fds[2];
    pair(SOCK_STREAM, fds);
    ASSERT_TRUE(configure(1, fdWire("fd:", fds[0])));
    ASSERT_TRUE(openAll());
    EXPECT_EQ(drain(fds[1]), telnetOpening);

    Line l = line(1);
    ASSERT_NE(l.ops, nullptr);
    EXPECT_TRUE(l.carrier());
    std::string typed = std::string(
                            "\xff\xfd\x01"
                            "a\r\n"
                            "\xff\xff"
                            "b\r",
                            10) +
                        std::string("\0", 1) +
                        "\xff\xfd\x18"
                        "\xff\xfa\x18\x01\xff\xf0"
                        "c";
    ASSERT_EQ(write(fds[1], typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    pollOnce(1000);
    EXPECT_EQ(l.receive(),
              "a\r\xff"
              "b\rc");
    EXPECT_EQ(drain(fds[1]), "\xff\xfc\x18");  // only the unknown option is answered

    l.send("x\xffy");
    EXPECT_EQ(drain(fds[1], 0), "");  // held until the door waits
    wireFlushAll();
    EXPECT_EQ(drain(fds[1]), "x\xff\xffy");
}

TEST_F(WireTest, RawWiresPassBytesAsTheyAre) {
    int fds[2];
    pair(SOCK_STREAM, fds);
    ASSERT_TRUE(configure(2, fdWire("fd:", fds[0], ",raw")));
    ASSERT_TRUE(openAll());
    EXPECT_EQ(drain(fds[1], 50), "");  // no negotiation on a raw line
    Line l = line(2);
    std::string bytes("\r\xff\0\x13z\n", 6);
    ASSERT_EQ(write(fds[1], bytes.data(), bytes.size()), 6);
    pollOnce(1000);
    EXPECT_EQ(l.receive(), std::string("\r\xff\0\x13z\r", 6));  // only a lone LF changes: it is Enter
    l.send(bytes);
    wireFlushAll();
    EXPECT_EQ(drain(fds[1]), bytes);
}

TEST_F(WireTest, EnterReachesTheDoorAsOneCrOnEveryProtocol) {
    const std::string typed("a\r\nb\r\0c\nd\re\r\n\n", 14);  // CR LF, CR NUL, LF, CR, then CR LF and LF
    for (const char* suffix : {",raw", ",telnet", ",raw,utf8"}) {
        SCOPED_TRACE(suffix);
        int fds[2];
        Line l = openCaller(suffix, fds);
        ASSERT_NE(l.ops, nullptr);
        ASSERT_EQ(write(fds[1], typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
        pollOnce(1000);
        EXPECT_EQ(l.receive(), "a\rb\rc\rd\re\r\r");
        wireCloseAll();
    }
}

TEST_F(WireTest, AUtf8CallerGetsThePcsCharactersAndTypesThem) {
    for (const char* suffix : {",raw,utf8", ",telnet,utf8"}) {
        SCOPED_TRACE(suffix);
        int fds[2];
        Line l = openCaller(suffix, fds);
        ASSERT_NE(l.ops, nullptr);
        // "Café ░▒▓", a euro sign (no CP437 form), a byte UTF-8 never uses.
        std::string typed = "Caf\xc3\xa9 \xe2\x96\x91\xe2\x96\x92\xe2\x96\x93\xe2\x82\xac\xfe";
        ASSERT_EQ(write(fds[1], typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
        pollOnce(1000);
        EXPECT_EQ(l.receive(), "Caf\x82 \xb0\xb1\xb2??");
        // The guide arrow, a box corner and a colour sequence with its line end.
        l.send("\x19\xda\x1b[0;1;33;40mA\r\n\xff");
        wireFlushAll();
        EXPECT_EQ(drain(fds[1]), "\xe2\x86\x93\xe2\x94\x8c\x1b[0;1;33;40mA\r\n\xc2\xa0");
        wireCloseAll();
    }
}

// A BBS that turns the door's output into UTF-8 itself but passes the caller's typing on.
TEST_F(WireTest, InputUtf8ReadsUtf8AndSendsThePcsCharacters) {
    struct Case {
        const char* suffix;
        std::string sent;  // what the door's output becomes on the line
    } cases[] = {
        {",raw,input=utf8", std::string("\x19\xda\x1b[0;1;33;40mA\r\n\xff")},
        {",telnet,input=utf8", std::string("\x19\xda\x1b[0;1;33;40mA\r\n\xff\xff")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.suffix);
        int fds[2];
        Line l = openCaller(c.suffix, fds);
        ASSERT_NE(l.ops, nullptr);
        std::string typed = "Caf\xc3\xa9 \xe2\x96\x91\xe2\x82\xac\r\n";
        ASSERT_EQ(write(fds[1], typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
        pollOnce(1000);
        EXPECT_EQ(l.receive(), "Caf\x82 \xb0?\r");
        l.send("\x19\xda\x1b[0;1;33;40mA\r\n\xff");
        wireFlushAll();
        EXPECT_EQ(drain(fds[1]), c.sent);
        wireCloseAll();
    }
}

TEST_F(WireTest, CharsetAutoAsksTheTerminalAndKeepsWhatWasTypedMeanwhile) {
    struct Case {
        const char* answer;  // the terminal's reply to the probe, between two typed keys
        bool utf8;
    };
    for (Case c : {Case{"\x1b[12;2R", true}, Case{"\x1b[12;3R", false}}) {
        SCOPED_TRACE(c.answer);
        int fds[2];
        pair(SOCK_STREAM, fds);
        std::string probe;
        std::thread terminal([&] {
            probe = drain(fds[1], 1000);
            std::string reply = std::string("x") + c.answer + "y";
            ssize_t n = write(fds[1], reply.data(), reply.size());
            (void)n;
        });
        ASSERT_TRUE(configure(1, fdWire("fd:", fds[0], ",raw,charset=auto")));
        bool opened = openAll();
        terminal.join();
        ASSERT_TRUE(opened);
        EXPECT_EQ(probe, "\r\xc3\xa9\x1b[6n");
        EXPECT_EQ(drain(fds[1]), "\r\x1b[K");  // rubbed out again
        Line l = line(1);
        EXPECT_EQ(l.receive(), "xy");
        l.send("\x82");
        wireFlushAll();
        EXPECT_EQ(drain(fds[1]), c.utf8 ? "\xc3\xa9" : "\x82");
        wireCloseAll();
    }
}

std::string loggedLines;
void keepLogLine(std::string_view dosText, std::string_view, bool) {
    loggedLines.append(dosText);
    loggedLines += '\n';
}

TEST_F(WireTest, WhileRtsIsDownTheBufferFillsTheRestWaitsAndXonXoffAndAHangUpStillReachTheDoor) {
    HostBackend logging{};
    logging.log = keepLogLine;
    host = &logging;
    loggedLines.clear();
    int fds[2];
    pair(SOCK_STREAM, fds);
    ASSERT_TRUE(configure(1, fdWire("fd:", fds[0], ",raw")));
    ASSERT_TRUE(openAll());
    Line l = line(1);
    l.ops->modemControl(l.context, true, false);
    std::string typed;
    for (int i = 0; i < 20000; ++i) typed += static_cast<char>('!' + i % 90);
    ASSERT_EQ(write(fds[1], typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    for (int i = 0; i < 5; ++i) pollOnce(10);
    EXPECT_FALSE(l.ops->receivePending(l.context));
    EXPECT_EQ(l.receive(), "");
    int waiting = 0;
    ioctl(fds[0], FIONREAD, &waiting);
    EXPECT_EQ(waiting, 20000 - wireInputCapacity);  // the wire's buffer is full, the rest waits
    pollfd watch[8];
    ASSERT_EQ(wirePollSource.fds(watch, 8), 1);
    EXPECT_EQ(watch[0].events & POLLIN, 0);  // the wait sleeps instead of seeing input forever

    l.ops->modemControl(l.context, true, true);
    std::string got;
    for (int round = 0; round < 1000 && got.size() < typed.size(); ++round) {
        got += l.receive();
        pollOnce(10);
    }
    EXPECT_TRUE(got == typed) << got.size() << " of " << typed.size() << " bytes, in order";

    // Held back, the caller's XOFF and XON go ahead of what waits in the buffer, and once the
    // door has taken nothing for a while with the buffer full, past it: the last one counts.
    l.ops->modemControl(l.context, true, false);
    std::string held(wireInputCapacity - 2, 'a');
    held +=
        "\x13"
        "b";
    ASSERT_EQ(write(fds[1], held.data(), held.size()), static_cast<ssize_t>(held.size()));
    pollOnce(100);
    EXPECT_EQ(l.receive(), "\x13");
    std::string past = std::string(100, 'c') + "\x11";
    ASSERT_EQ(write(fds[1], past.data(), past.size()), static_cast<ssize_t>(past.size()));
    pollOnce(10);
    EXPECT_EQ(l.receive(), "");                        // the buffer has just filled: the rest waits
    pollOnce(2 * static_cast<int>(wireInputStallMs));  // the line's timer: the door has stalled
    pollOnce(100);
    EXPECT_EQ(l.receive(), "\x11");
    ioctl(fds[0], FIONREAD, &waiting);
    EXPECT_EQ(waiting, 0);

    // Behind the full buffer, the caller hangs up: the line goes down at once, a program that
    // has it as its controlling line is asked to end, and the bytes dropped are told.
    programSetControllingLine(1);
    ASSERT_EQ(write(fds[1], "more", 4), 4);
    shutdown(fds[1], SHUT_RDWR);
    pollOnce(1000);
    EXPECT_FALSE(l.carrier());
    EXPECT_TRUE(platformRequestPending());
    EXPECT_NE(loggedLines.find("COM1: 103 bytes of the caller's input dropped"), std::string::npos) << loggedLines;
    programReset();
    EXPECT_FALSE(platformRequestPending());
    host = nullptr;
}

TEST_F(WireTest, AScreenLeavesInOneWrite) {
    int fds[2];
    pair(SOCK_SEQPACKET, fds);  // one packet per write: the writes can be counted
    ASSERT_TRUE(configure(1, fdWire("fd:", fds[0], ",raw")));
    ASSERT_TRUE(openAll());
    Line l = line(1);
    std::string screen;
    for (int row = 0; row < 23; ++row)
        screen += "\x1b[0;1;33;40m" + std::string(70, static_cast<char>('A' + row)) + "\x1b[0;37;40m\r\n";
    l.send(screen);
    wireFlushAll();
    wireFlushAll();  // nothing left: no empty write
    std::string first(65536, 0);
    ssize_t n = recv(fds[1], first.data(), first.size(), MSG_DONTWAIT);
    ASSERT_GT(n, 0);
    EXPECT_EQ(first.substr(0, n), screen);
    EXPECT_LT(recv(fds[1], first.data(), first.size(), MSG_DONTWAIT), 0);
}

TEST_F(WireTest, ARunGoesOnTheWireAsItsBytesOneByOneWould) {
    std::string bytes;
    for (int i = 0; i < 512; ++i) bytes += static_cast<char>(i & 0xFF);
    bytes += "\x1b[0;1;33;40m\xff\xff\xb3 text \x1b[2J\r\n";
    for (const char* suffix : {",raw", ",telnet", ",utf8", ",telnet,utf8"}) {
        SCOPED_TRACE(suffix);
        int single[2], runs[2];
        pair(SOCK_STREAM, single);
        pair(SOCK_STREAM, runs);
        ASSERT_TRUE(configure(1, fdWire("fd:", single[0], suffix)));
        ASSERT_TRUE(configure(2, fdWire("fd:", runs[0], suffix)));
        ASSERT_TRUE(openAll());
        drain(single[1], 20);
        drain(runs[1], 20);
        line(1).send(bytes);
        Line l = line(2);
        // Runs of every length from 1 to 16, as the FIFO hands them over.
        for (size_t at = 0, length = 1; at < bytes.size(); at += length, length = length % 16 + 1) {
            int n = static_cast<int>(std::min(length, bytes.size() - at));
            ASSERT_EQ(l.ops->sendRun(l.context, reinterpret_cast<const uint8_t*>(bytes.data() + at), n), n);
        }
        wireFlushAll();
        std::string expected = drain(single[1]);
        EXPECT_GE(expected.size(), bytes.size());
        EXPECT_TRUE(drain(runs[1]) == expected);
        wireCloseAll();
    }
}

TEST_F(WireTest, ALineThatCannotTakeAWholeRunTakesItsFirstPart) {
    int fds[2];
    Line l = openSmallTelnetCaller(fds);
    ASSERT_TRUE(l.ops);
    const std::string run =
        "0123456789ab\xff"
        "def";         // 16 bytes, 17 on the wire
    bool cut = false;  // a run of which only the first part was taken
    std::string taken = sendLoadsUntilFull(l, run, cut);
    EXPECT_TRUE(cut);
    EXPECT_FALSE(l.clearToSend());  // the kernel and the wire are full
    std::string expected = telnetDoubled(taken);
    std::string got = receiveServed(fds[1], expected.size());
    EXPECT_TRUE(got == expected) << got.size() << " of " << expected.size();
}

TEST_F(WireTest, FullLoadsWithoutA255FillTheWireToTheSameEdge) {
    int fds[2];
    Line l = openSmallTelnetCaller(fds);
    ASSERT_TRUE(l.ops);
    // Sixteen bytes without a 255 take the wire's short path until the room for a whole load
    // (two bytes each, as a 255 would need) runs out: then the last load is cut as any other.
    bool cut = false;
    std::string taken = sendLoadsUntilFull(l, "0123456789abcdef", cut);
    EXPECT_TRUE(cut);
    EXPECT_FALSE(l.clearToSend());
    std::string got = receiveServed(fds[1], taken.size());
    EXPECT_TRUE(got == taken) << got.size() << " of " << taken.size();
}

TEST_F(WireTest, ACallerWhoStopsReadingDropsCtsUntilOutputCanGoAgain) {
    int fds[2];
    Line l = openSmallTelnetCaller(fds);
    ASSERT_TRUE(l.ops);

    // The door sends while the line lets it; the kernel and then the wire fill up.
    std::string sent;
    for (int i = 0; i < 4 * 1024 * 1024 && l.clearToSend(); ++i) {
        char c = static_cast<char>(i % 251 == 0 ? 0xff : 'a' + i % 26);
        l.send(std::string(1, c));
        sent += c;
    }
    ASSERT_FALSE(l.clearToSend());
    EXPECT_TRUE(l.carrier());
    pollfd fdsToWatch[8];
    int n = wirePollSource.fds(fdsToWatch, 8);
    ASSERT_EQ(n, 1);
    EXPECT_TRUE(fdsToWatch[0].events & POLLOUT);  // the door sleeps until output can go

    // The caller reads again: everything arrives, in order, with 255 doubled.
    std::string expected = telnetDoubled(sent);
    std::string got = receiveServed(fds[1], expected.size());
    EXPECT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected);
    EXPECT_TRUE(l.clearToSend());
}

TEST_F(WireTest, InputTheDoorDoesNotTakeWaitsInTheLineWithoutSpinning) {
    int fds[2];
    pair(SOCK_STREAM, fds);
    ASSERT_TRUE(configure(1, fdWire("fd:", fds[0], ",raw")));
    ASSERT_TRUE(openAll());
    Line l = line(1);
    std::string typed;
    for (int i = 0; i < 20000; ++i) typed += static_cast<char>('!' + i % 90);
    ASSERT_EQ(write(fds[1], typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    // The door reads nothing for a while: once the wire's buffer is full it stops asking for
    // input, so a wait sleeps instead of returning at once.
    for (int i = 0; i < 20; ++i) pollOnce(0);
    pollfd watch[8];
    ASSERT_EQ(wirePollSource.fds(watch, 8), 1);
    EXPECT_EQ(watch[0].events & POLLIN, 0);
    std::string got;
    for (int round = 0; round < 1000 && got.size() < typed.size(); ++round) {
        got += l.receive();
        pollOnce(10);
    }
    EXPECT_TRUE(got == typed) << got.size() << " of " << typed.size() << " bytes, in order";
}

TEST_F(WireTest, ProgramEndIsBoundedAndLeavesTheBbsItsDescriptor) {
    int fds[2];
    pair(SOCK_STREAM, fds);
    int small = 4096;
    setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    ASSERT_TRUE(configure(1, fdWire("fd:", fds[0], ",raw")));
    ASSERT_TRUE(openAll());
    Line l = line(1);
    for (int i = 0; i < 4 * 1024 * 1024 && l.clearToSend(); ++i) l.send("z");
    ASSERT_FALSE(l.clearToSend());  // a caller who reads nothing more
    auto start = std::chrono::steady_clock::now();
    wireCloseAll();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(600));
    EXPECT_GE(fcntl(fds[0], F_GETFL), 0);  // still open: it is the BBS's
    EXPECT_FALSE(fcntl(fds[0], F_GETFL) & O_NONBLOCK);
    char byte;
    EXPECT_EQ(recv(fds[1], &byte, 1, MSG_DONTWAIT), 1);  // and not shut down
}

TEST_F(WireTest, AHangUpDropsCarrierKeepsCtsAndDiscardsOutput) {
    for (bool duringOutput : {false, true}) {
        SCOPED_TRACE(duringOutput ? "during output" : "while waiting");
        int fds[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        ASSERT_TRUE(configure(1, fdWire("fd:", fds[0], ",raw")));
        ASSERT_TRUE(openAll());
        Line l = line(1);
        ASSERT_TRUE(l.carrier());
        close(fds[1]);
        if (duringOutput) {
            for (int i = 0; i < 64 * 1024; ++i) l.send("x");  // fills and writes into EPIPE
        } else {
            EXPECT_EQ(pollOnce(1000), 1);
        }
        EXPECT_FALSE(l.carrier());
        EXPECT_TRUE(l.clearToSend());
        l.send("more");
        pollfd watch[8];
        EXPECT_EQ(wirePollSource.fds(watch, 8), 0);  // nothing left to wake the door for
        wireCloseAll();
        close(fds[0]);
    }
}

TEST_F(WireTest, ListenAcceptsOneCallerAndConnectReachesOut) {
    // A free loopback port, taken back at once so the wire can listen on it.
    int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    int port = ntohs(address.sin_port);
    close(probe);

    int caller = -1;
    std::thread dial([&] {
        for (int attempt = 0; attempt < 200 && caller < 0; ++attempt) {
            int fd = socket(AF_INET, SOCK_STREAM, 0);
            if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
                caller = fd;
            } else {
                close(fd);
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
    });
    ASSERT_TRUE(configure(1, "listen:" + std::to_string(port)));
    bool opened = openAll();
    dial.join();
    ASSERT_TRUE(opened);
    ASSERT_GE(caller, 0);
    keep(caller);
    EXPECT_EQ(drain(caller), telnetOpening);  // listen speaks telnet unless told otherwise

    // The door dials out to a BBS's socket: raw by default.
    int server = keep(socket(AF_INET, SOCK_STREAM, 0));
    address.sin_port = 0;
    ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(server, 1), 0);
    getsockname(server, reinterpret_cast<sockaddr*>(&address), &length);
    ASSERT_TRUE(configure(2, "connect:127.0.0.1:" + std::to_string(ntohs(address.sin_port))));
    ASSERT_TRUE(openAll());
    int bbs = keep(accept(server, nullptr, nullptr));
    line(2).send("hi\xff");
    wireFlushAll();
    EXPECT_EQ(drain(bbs), "hi\xff");

    char error[512];
    ASSERT_TRUE(configure(3, "connect:127.0.0.1:1"));
    EXPECT_FALSE(wireOpenAll(error, sizeof error));
    EXPECT_NE(std::string(error).find("--com3"), std::string::npos) << error;
}

TEST_F(WireTest, StdioTerminalGoesRawAndIsGivenBack) {
    int master, slave;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    keep(master);
    keep(slave);
    termios before;
    tcgetattr(slave, &before);
    int savedIn = dup(0), savedOut = dup(1);
    dup2(slave, 0);
    dup2(slave, 1);

    bool opened = configure(1, "stdio,raw") && openAll();
    termios during;
    tcgetattr(slave, &during);
    int flagsDuring = fcntl(0, F_GETFL);
    Line l = line(1);
    if (opened) {
        l.send("\x1b[2J\r\n\xfe");
        wireFlushAll();
    }
    std::string shown = drain(master);
    ASSERT_EQ(write(master, "k\r", 2), 2);
    if (opened) pollOnce(1000);
    std::string typed = opened ? l.receive() : "";
    wireCloseAll();
    termios after;
    tcgetattr(slave, &after);
    int flagsAfter = fcntl(0, F_GETFL);
    dup2(savedIn, 0);
    dup2(savedOut, 1);
    close(savedIn);
    close(savedOut);

    ASSERT_TRUE(opened);
    EXPECT_FALSE(during.c_lflag & (ICANON | ECHO));
    EXPECT_FALSE(during.c_oflag & OPOST);  // CR LF leaves as sent
    EXPECT_TRUE(flagsDuring & O_NONBLOCK);
    EXPECT_EQ(shown, "\x1b[2J\r\n\xfe");
    EXPECT_EQ(typed, "k\r");
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_FALSE(flagsAfter & O_NONBLOCK);
}

// The device's modes in detail are tested in serial_device_test.cc; here, the wire on it.
TEST_F(WireTest, DeviceGoesRawTakesTheUartsFormatAndSeesTheHangUp) {
    int master, slave;
    char path[128];
    ASSERT_EQ(openpty(&master, &slave, path, nullptr, nullptr), 0);
    keep(slave);
    ASSERT_TRUE(configure(1, path));
    ASSERT_TRUE(openAll());
    Line l = line(1);
    termios t;
    tcgetattr(slave, &t);
    EXPECT_FALSE(t.c_lflag & (ICANON | ECHO));
    EXPECT_FALSE(t.c_iflag & IXON);   // XON and XOFF reach the door's driver
    EXPECT_FALSE(t.c_cflag & HUPCL);  // closing leaves DTR up: the call stays

    l.ops->format(l.context, 12, 0x8E);  // 9600 bps, 7-2-2 with odd parity, DLAB set
    tcgetattr(slave, &t);
    EXPECT_EQ(cfgetospeed(&t), B9600);
    EXPECT_EQ(t.c_cflag & (CSTOPB | PARODD), tcflag_t{CSTOPB | PARODD});
    l.ops->modemControl(l.context, true, true);  // a pseudo-terminal has no modem lines
    EXPECT_TRUE(l.carrier());
    EXPECT_TRUE(l.clearToSend());

    ASSERT_EQ(write(master, "ATA\r\x13", 5), 5);
    pollOnce(1000);
    EXPECT_EQ(l.receive(), "ATA\r\x13");
    l.send("CONNECT 2400\r\n");
    wireFlushAll();
    EXPECT_EQ(drain(master), "CONNECT 2400\r\n");

    close(master);
    pollOnce(1000);
    EXPECT_FALSE(l.carrier());
    EXPECT_TRUE(l.clearToSend());
}

// A handle the BBS hands over after start (DOOR32.SYS): a telnet connection it negotiated,
// or a serial device; the command line's wire for the port wins.
TEST_F(WireTest, AHandedOverTelnetConnectionGetsNoOffersButKeepsTheProtocol) {
    int fds[2];
    pair(SOCK_STREAM, fds);
    char error[512] = {};
    ASSERT_EQ(wireAttachHandle(1, fds[0], true, error, sizeof error), HandleAttach::attached) << error;
    EXPECT_EQ(drain(fds[1], 50), "");  // the BBS made the offers already
    char described[128];
    ASSERT_TRUE(wireDescribe(1, described, sizeof described));
    EXPECT_EQ(std::string(described), fdWire("the BBS's telnet connection on descriptor ", fds[0]));

    Line l = line(1);
    std::string typed(
        "a\xff\xff\xff\xfb\x18"
        "b",
        7);
    ASSERT_EQ(write(fds[1], typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    pollOnce(1000);
    EXPECT_EQ(l.receive(),
              "a\xff"
              "b");
    EXPECT_EQ(drain(fds[1]), "\xff\xfe\x18");  // an unknown option is still refused
    l.send("\xff");
    wireFlushAll();
    EXPECT_EQ(drain(fds[1]), "\xff\xff");

    // The descriptor stays the BBS's at the end.
    wireCloseAll();
    EXPECT_GE(fcntl(fds[0], F_GETFL), 0);
}

TEST_F(WireTest, AHandedOverSerialDeviceGoesRawAndStaysOpen) {
    int master, slave;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    keep(master);
    keep(slave);
    char error[512] = {};
    ASSERT_EQ(wireAttachHandle(2, slave, false, error, sizeof error), HandleAttach::attached) << error;
    termios t;
    tcgetattr(slave, &t);
    EXPECT_FALSE(t.c_lflag & (ICANON | ECHO));
    Line l = line(2);
    ASSERT_EQ(write(master, "x\r", 2), 2);
    pollOnce(1000);
    EXPECT_EQ(l.receive(), "x\r");
    wireCloseAll();
    EXPECT_GE(fcntl(slave, F_GETFL), 0);
    tcgetattr(slave, &t);
    EXPECT_TRUE(t.c_lflag & ICANON);  // its modes are given back
}

TEST_F(WireTest, AHandleIsRefusedWhenItCannotBeTheCallersLine) {
    int fds[2];
    pair(SOCK_STREAM, fds);
    char error[512] = {};
    ASSERT_TRUE(configure(1, "fd:3"));
    EXPECT_EQ(wireAttachHandle(1, fds[0], true, error, sizeof error), HandleAttach::alreadyWired);
    char described[64];
    ASSERT_TRUE(wireDescribe(1, described, sizeof described));
    EXPECT_EQ(std::string(described), "--com1=fd:3");
    EXPECT_FALSE(wireDescribe(2, described, sizeof described));

    int closed = dup(fds[0]);
    close(closed);
    EXPECT_EQ(wireAttachHandle(2, closed, true, error, sizeof error), HandleAttach::failed);
    EXPECT_EQ(std::string(error), fdWire("descriptor ", closed, " is not open"));
    EXPECT_FALSE(wireDescribe(2, described, sizeof described));
    EXPECT_EQ(wireAttachHandle(3, fds[0], false, error, sizeof error), HandleAttach::failed);  // no terminal
    EXPECT_NE(std::string(error).find("is not a serial device"), std::string::npos) << error;

    // A file or /dev/null in the drop file's place of a connection is no line at all.
    char fileName[] = "/tmp/kez-handle-XXXXXX";
    int file = keep(mkstemp(fileName));
    unlink(fileName);
    int null = keep(open("/dev/null", O_RDWR));
    struct {
        int fd;
        const char* kind;
    } notLines[] = {{file, "is a regular file, neither a socket nor a terminal"},
                    {null, "is a character device that is not a terminal, neither a socket nor a terminal"}};
    for (const auto& c : notLines) {
        for (bool telnet : {true, false}) {
            EXPECT_EQ(wireAttachHandle(2, c.fd, telnet, error, sizeof error), HandleAttach::unusable) << c.kind;
            EXPECT_NE(std::string(error).find(c.kind), std::string::npos) << error;
            EXPECT_FALSE(wireDescribe(2, described, sizeof described));
        }
    }

    // The local screen's terminal is never the caller's line.
    int master, slave;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    keep(master);
    keep(slave);
    int again = keep(open(ttyname(slave), O_RDWR | O_NOCTTY));
    wireSetConsoleTerminal(slave);
    EXPECT_EQ(wireAttachHandle(4, again, true, error, sizeof error), HandleAttach::refused);
    EXPECT_NE(std::string(error).find("--console=none"), std::string::npos) << error;
    EXPECT_TRUE(wireSameTerminal(slave, again));
    EXPECT_FALSE(wireSameTerminal(slave, master));
    EXPECT_FALSE(wireSameTerminal(fds[0], fds[0]));  // a socket is no terminal
}

}  // namespace
