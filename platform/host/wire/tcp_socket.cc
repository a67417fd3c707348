// TCP sockets: one lookup-and-try loop for listening and connecting, one caller accepted,
// and a close that lets the caller read the end of the call.
#include "platform/host/wire/tcp_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/host/monotonic.h"
#include "platform/host/poll_set.h"

namespace {

// How long a closed socket waits for the caller's side to close (so unread input does not
// reset the connection).
constexpr int closeLingerMs = 150;

// Connects fd to one address; the wait for the answer ends on a signal's request (EINTR).
int connectWaiting(int fd, const addrinfo* a) {
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return -1;
    int r = connect(fd, a->ai_addr, a->ai_addrlen);
    if (r < 0 && (errno == EINPROGRESS || errno == EINTR)) {
        if (!pollSetWaitFor(fd, POLLOUT, -1)) {
            errno = EINTR;
            return -1;
        }
        int error = 0;
        socklen_t size = sizeof error;
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return -1;
        errno = error;
        r = error == 0 ? 0 : -1;
    }
    if (r == 0 && fcntl(fd, F_SETFL, flags) != 0) return -1;  // blocking again, as the wire expects
    return r;
}

// Binds and listens (listen) or connects (connect) a new socket to one address; -1 with
// errno set when the address does not take it.
int tryAddress(SocketUse use, const addrinfo* a) {
    int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) return -1;
    int r;
    if (use == SocketUse::listen) {
        int one = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        r = bind(fd, a->ai_addr, a->ai_addrlen) == 0 && listen(fd, 1) == 0 ? 0 : -1;
    } else {
        r = connectWaiting(fd, a);
    }
    if (r == 0) return fd;
    int error = errno;
    close(fd);
    errno = error;
    return -1;
}

}  // namespace

int tcpOpen(SocketUse use, const char* host, const char* service, char* error, size_t errorCapacity) {
    bool listening = use == SocketUse::listen;
    addrinfo hints = {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV | (listening ? AI_PASSIVE : 0);
    addrinfo* found = nullptr;
    int rc = getaddrinfo(host, service, &hints, &found);
    if (rc != 0) {
        snprintf(error, errorCapacity, listening ? "cannot listen on %s: %s" : "cannot find %s: %s", host,
                 gai_strerror(rc));
        return -1;
    }
    int fd = -1;
    int lastError = 0;
    for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
        fd = tryAddress(use, a);
        if (fd < 0) lastError = errno;
        if (fd < 0 && lastError == EINTR) break;  // a signal: start-up ends
    }
    freeaddrinfo(found);
    if (fd < 0)
        snprintf(error, errorCapacity, listening ? "cannot listen on %s:%s: %s" : "cannot connect to %s:%s: %s", host,
                 service, strerror(lastError));
    return fd;
}

int tcpAcceptOne(int listener, char* error, size_t errorCapacity) {
    // The listener does not block, so a caller who is gone before the accept (ECONNABORTED)
    // sends the door back to its wait, where a signal can end it.
    int flags = fcntl(listener, F_GETFL);
    int caller = -1;
    int acceptError = 0;
    if (flags < 0 || fcntl(listener, F_SETFL, flags | O_NONBLOCK) != 0) {
        acceptError = errno;
        close(listener);
        snprintf(error, errorCapacity, "cannot wait for a caller: %s", strerror(acceptError));
        return -1;
    }
    for (;;) {
        if (!pollSetWaitFor(listener, POLLIN, -1)) {
            acceptError = EINTR;
            break;
        }
        caller = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        acceptError = errno;
        if (caller >= 0 || (errno != EINTR && errno != ECONNABORTED && errno != EAGAIN && errno != EWOULDBLOCK)) break;
    }
    close(listener);
    if (caller < 0) snprintf(error, errorCapacity, "cannot accept a caller: %s", strerror(acceptError));
    return caller;
}

void tcpLocalAddress(int fd, char* text, size_t capacity) {
    sockaddr_storage bound = {};
    socklen_t length = sizeof bound;
    getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
    char host[INET6_ADDRSTRLEN] = "?";
    if (bound.ss_family == AF_INET) {
        auto* a = reinterpret_cast<const sockaddr_in*>(&bound);
        inet_ntop(AF_INET, &a->sin_addr, host, sizeof host);
        snprintf(text, capacity, "%s:%d", host, ntohs(a->sin_port));
    } else if (bound.ss_family == AF_INET6) {
        auto* a = reinterpret_cast<const sockaddr_in6*>(&bound);
        inet_ntop(AF_INET6, &a->sin6_addr, host, sizeof host);
        snprintf(text, capacity, "[%s]:%d", host, ntohs(a->sin6_port));
    } else {
        snprintf(text, capacity, "?");
    }
}

void tcpSetNoDelay(int fd) {
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

bool isSocket(int fd) {
    struct stat s;
    return fstat(fd, &s) == 0 && S_ISSOCK(s.st_mode);
}

void tcpClose(int fd, bool linger) {
    if (linger) {
        shutdown(fd, SHUT_WR);
        int64_t deadline = monotonicCoarseMs() + closeLingerMs;
        uint8_t discard[4096];
        for (;;) {
            int64_t left = deadline - monotonicCoarseMs();
            if (left <= 0) break;
            pollfd p = {fd, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left)) <= 0) break;
            ssize_t n = recv(fd, discard, sizeof discard, MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) break;
        }
    }
    close(fd);
}
