// The attach client's end of a door's socket: connecting (with a reason a sysop can act on when
// it fails), whole messages out and in, and the client's own messages on standard error.
#include "platform/host/attach/attach_connection.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/host/monotonic.h"
#include "platform/pc/code_page.h"

[[gnu::format(printf, 1, 2)]] void attachComplain(const char* format, ...) {
    std::fputs("kezboard attach: ", stderr);
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stderr, format, arguments);
    va_end(arguments);
    std::fputc('\n', stderr);
}

// CP437 text from the door as UTF-8 for this terminal, into out (room for 4 x 255 + 1).
const char* attachUtf8Of(const char* pc, char out[1024]) {
    size_t length = 0;
    for (const char* c = pc; *c && length + 4 < 1024; ++c)
        length += utf8Encode(cp437Glyph(static_cast<uint8_t>(*c)), out + length);
    out[length] = 0;
    return out;
}

static char refusedPeer[64];

const char* attachRefusedPeer() { return refusedPeer; }

// Connects to path; -1 with the reason in error (and its errno in reason).
int attachConnect(const char* path, char* error, size_t capacity, int& reason, bool wait) {
    sockaddr_un address{};
    reason = 0;
    if (std::strlen(path) >= sizeof address.sun_path) {
        std::snprintf(error, capacity, "%s: the path is too long for a socket", path);
        reason = ENAMETOOLONG;
        return -1;
    }
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | (wait ? 0 : SOCK_NONBLOCK), 0);
    if (fd < 0) {
        reason = errno;
        std::snprintf(error, capacity, "cannot make a socket: %s", std::strerror(reason));
        return -1;
    }
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        // Whoever serves the socket hears the sysop's keys: before a byte goes, it must be
        // this user's door or root's, not a socket another user put at the path.
        ucred peer{};
        socklen_t size = sizeof peer;
        if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || size != sizeof peer) {
            reason = errno ? errno : EPERM;
            close(fd);
            std::snprintf(error, capacity, "%s: cannot tell who serves it: %s", path, std::strerror(reason));
            return -1;
        }
        if (peer.uid != geteuid() && peer.uid != 0) {
            close(fd);
            reason = EPERM;
            attachUserNameOf(peer.uid, refusedPeer);
            std::snprintf(error, capacity,
                          "%s is served by %s (uid %u, pid %d), not by this user or root: not attaching to it; if it "
                          "is the door the BBS runs as %s, attach as that user (runuser -u %s -- kezboard attach %s)",
                          path, refusedPeer, static_cast<unsigned>(peer.uid), static_cast<int>(peer.pid), refusedPeer,
                          refusedPeer, path);
            return -1;
        }
        return fd;
    }
    reason = errno;
    close(fd);
    struct stat info {};
    if (reason == ENOENT)
        std::snprintf(error, capacity,
                      "no door console at %s: the door makes it where its --console=attach:PATH says (kezboard "
                      "attach --console-dir=DIR lists the doors of that directory)",
                      path);
    else if (reason == ECONNREFUSED)
        std::snprintf(error, capacity, "no door is listening on %s (a door that ended without removing it left it)",
                      path);
    else if (reason == EACCES && stat(path, &info) == 0) {
        char owner[64];
        attachUserNameOf(info.st_uid, owner);
        std::snprintf(error, capacity,
                      "%s: permission denied: only the user who runs the door (%s, uid %u) can attach: attach as "
                      "that user (runuser -u %s -- kezboard attach %s)",
                      path, owner, static_cast<unsigned>(info.st_uid), owner, path);
    } else if (reason == EACCES)
        std::snprintf(error, capacity,
                      "%s: permission denied: only the user who runs the door can attach: attach as that user "
                      "(runuser -u USER -- kezboard attach %s)",
                      path, path);
    else
        std::snprintf(error, capacity, "%s: %s", path, std::strerror(reason));
    return -1;
}

bool attachSendMessage(int fd, AttachType type, const void* payload, size_t n) {
    uint8_t header[attachHeaderSize] = {static_cast<uint8_t>(type), static_cast<uint8_t>(n & 0xFF),
                                        static_cast<uint8_t>(n >> 8)};
    iovec parts[2] = {{header, sizeof header}, {const_cast<void*>(payload), n}};
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = n ? 2 : 1;
    size_t total = sizeof header + n;
    size_t sent = 0;
    while (sent < total) {
        ssize_t got = sendmsg(fd, &message, MSG_NOSIGNAL);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        sent += static_cast<size_t>(got);
        // A partial send: move the parts on past what went.
        size_t skip = static_cast<size_t>(got);
        while (message.msg_iovlen && skip >= message.msg_iov[0].iov_len) {
            skip -= message.msg_iov[0].iov_len;
            ++message.msg_iov;
            --message.msg_iovlen;
        }
        if (message.msg_iovlen) {
            message.msg_iov[0].iov_base = static_cast<uint8_t*>(message.msg_iov[0].iov_base) + skip;
            message.msg_iov[0].iov_len -= skip;
        }
    }
    return true;
}

bool attachSendPayload(int fd, AttachType type, const AttachPayload& payload) {
    return attachSendMessage(fd, type, payload.data, payload.length);
}

// Reads until a whole message is at the reader's front, for at most timeoutMs.
bool attachAwaitMessage(int fd, AttachReader& reader, AttachMessage& message, int timeoutMs) {
    int64_t deadline = monotonicMs() + timeoutMs;
    while (!attachReaderPeek(reader, message)) {
        int left = static_cast<int>(deadline - monotonicMs());
        pollfd p{fd, POLLIN, 0};
        if (left <= 0 || poll(&p, 1, left) <= 0) return false;
        size_t room = 0;
        uint8_t* space = attachReaderSpace(reader, room);
        ssize_t n = recv(fd, space, room, 0);
        if (n <= 0) return false;
        attachReaderAdded(reader, static_cast<size_t>(n));
    }
    return true;
}

// A message's payload as a text (a refusal's reason).
const char* attachPayloadText(const AttachMessage& message, char out[attachMaxPayload + 1]) {
    std::memcpy(out, message.payload, message.length);
    out[message.length] = 0;
    return out;
}
