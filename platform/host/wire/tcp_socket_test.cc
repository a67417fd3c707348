/*
 * Exercises the TCP helpers with real sockets on this machine. One test carries a whole call
 * through in order: listen, read back the port, dial, accept, send, close. The other two cover an
 * address that cannot be bound and the text form of an IPv6 address. Failures are compared with
 * their full reason text, so rewording a message in tcpOpen breaks these tests.
 */
#include "platform/host/wire/tcp_socket.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

namespace {

std::string portOf(const std::string& address) { return address.substr(address.rfind(':') + 1); }

TEST(TcpSocketTest, OneLoopListensAndConnects) {
    char error[256] = {};
    int listener = tcpOpen(SocketUse::listen, "127.0.0.1", "0", error, sizeof error);
    ASSERT_GE(listener, 0) << error;
    EXPECT_TRUE(isSocket(listener));
    char where[80];
    tcpLocalAddress(listener, where, sizeof where);
    std::string address = where;
    ASSERT_EQ(address.rfind("127.0.0.1:", 0), 0u) << address;
    EXPECT_NE(portOf(address), "0");  // the port the system chose

    // Dialling before the accept does not deadlock on one thread: the kernel completes the
    // handshake into the listener's backlog, where tcpAcceptOne then finds the caller.
    int dialled = tcpOpen(SocketUse::connect, "127.0.0.1", portOf(address).c_str(), error, sizeof error);
    ASSERT_GE(dialled, 0) << error;
    int caller = tcpAcceptOne(listener, error, sizeof error);
    ASSERT_GE(caller, 0) << error;
    tcpSetNoDelay(caller);
    ASSERT_EQ(send(caller, "hi", 2, 0), 2);
    char got[2];
    ASSERT_EQ(recv(dialled, got, 2, MSG_WAITALL), 2);
    EXPECT_EQ(std::string(got, 2), "hi");

    // The lingering close says it is done, so the caller reads the end of the call, then closes
    // once the caller has.
    std::thread other([dialled] {
        char byte;
        EXPECT_EQ(recv(dialled, &byte, 1, 0), 0);  // end of the call
        close(dialled);
    });
    // Blocks until the other end closes or the linger time passes, so the other end needs its own
    // thread.
    tcpClose(caller, true);
    other.join();

    // The listener went with the accept: nobody reaches the port now.
    EXPECT_EQ(tcpOpen(SocketUse::connect, "127.0.0.1", portOf(address).c_str(), error, sizeof error), -1);
    EXPECT_EQ(std::string(error), "cannot connect to 127.0.0.1:" + portOf(address) + ": " + strerror(ECONNREFUSED));
}

TEST(TcpSocketTest, AnAddressThatIsNotThisHostsCannotBeListenedOn) {
    char error[256] = {};
    EXPECT_EQ(tcpOpen(SocketUse::listen, "192.0.2.1", "2323", error, sizeof error), -1);
    EXPECT_EQ(std::string(error), std::string("cannot listen on 192.0.2.1:2323: ") + strerror(EADDRNOTAVAIL));
}

TEST(TcpSocketTest, AnIpv6AddressIsShownInBrackets) {
    char error[256] = {};
    int listener = tcpOpen(SocketUse::listen, "::1", "0", error, sizeof error);
    if (listener < 0) GTEST_SKIP() << "no IPv6 loopback here: " << error;
    char where[80];
    tcpLocalAddress(listener, where, sizeof where);
    EXPECT_EQ(std::string(where).rfind("[::1]:", 0), 0u) << where;
    close(listener);
}

}  // namespace
