// Fuzz target for the door's side of the attach console: the input's bytes come from a
// connection on the door's socket (after a proper hello when the first byte's low bit is set,
// so the attached client's messages are reached too), served as the door's waits serve it. The
// door must not crash or block (a blocking call would hang the target: libFuzzer's time-out),
// must not let the connection write on the PC's screen or ask for the program's end, may take
// no more keys than the input holds key messages, must let go of the connection once it is
// closed, and must attach a proper client afterwards.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/host/attach/attach_peer.h"
#include "platform/host/attach/attach_protocol.h"
#include "platform/host/attach/attach_server.h"
#include "platform/host/attach/attach_shell.h"
#include "platform/host/attach/attach_socket.h"
#include "platform/host/poll_set.h"
#include "platform/pc/backend.h"
#include "platform/pc/console.h"
#include "platform/pc/machine.h"
#include "platform/pc/program.h"
#include "platform/scripted/scripted.h"
#include "tests/support/files.h"

namespace {

void check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "attach_server_fuzz: %s\n", what);
    std::abort();
}

std::string socketPath;

void setUp() {
    scriptReset();
    hostKeyboardRefill = attachRefill;
    programSetNode(1);
    std::string directory = makeTempDirectory("attach-fuzz").string();
    check(!directory.empty(), "a directory for the socket");
    attachConfigure(directory + "/node%N.sock");
    socketPath = directory + "/node1.sock";
}

// One wait of the door, as the real backend serves the console at its waits.
void serveOnce() {
    attachSendScreen();
    pollfd fds[16];
    int count = attachPollSource.fds(fds, 16);
    if (poll(fds, static_cast<nfds_t>(count), 0) <= 0)
        for (int i = 0; i < count; ++i) fds[i].revents = 0;
    attachPollSource.done(fds, count, false);
}

int connectClient() {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    check(fd >= 0, "a socket for the client");
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    check(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0, "the door listens");
    return fd;
}

void sendAll(int fd, const uint8_t* bytes, size_t n) {
    size_t sent = 0;
    while (sent < n) {
        ssize_t got = send(fd, bytes + sent, n - sent, MSG_NOSIGNAL);
        if (got <= 0) {
            serveOnce();  // the socket's buffer is full: the door reads some
            continue;
        }
        sent += static_cast<size_t>(got);
    }
}

void sendHello(int fd) {
    AttachPayload hello;
    attachPutByte(hello, attachProtocolVersion);
    attachPut16(hello, 25);
    attachPut16(hello, 80);
    attachPutText(hello, "xterm");
    attachPutText(hello, "/dev/pts/1");
    uint8_t header[attachHeaderSize] = {static_cast<uint8_t>(AttachType::hello), static_cast<uint8_t>(hello.length), 0};
    sendAll(fd, header, sizeof header);
    sendAll(fd, hello.data, hello.length);
}

// What the door sent the client, read and dropped, so its buffer never holds it up.
void drain(int fd) {
    if (fd < 0) return;
    uint8_t buffer[8192];
    while (recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {}
}

// Serves until the door has sent a welcome on fd (or gives up).
bool welcomed(int fd) {
    AttachReader reader;
    for (int round = 0; round < 50; ++round) {
        serveOnce();
        size_t room = 0;
        uint8_t* space = attachReaderSpace(reader, room);
        ssize_t n = recv(fd, space, room, MSG_DONTWAIT);
        if (n > 0) attachReaderAdded(reader, static_cast<size_t>(n));
        AttachMessage message;
        while (attachReaderPeek(reader, message)) {
            if (message.type == AttachType::welcome) return true;
            attachReaderDrop(reader);
        }
        if (n == 0) return false;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = false;
    if (!ready) {
        setUp();
        serveOnce();  // the socket is made at the first wait
        ready = true;
    }
    if (size == 0) return 0;
    consoleReset(false);
    std::string screen(reinterpret_cast<const char*>(videoAdapterMemory()), videoMemorySize);
    size_t keyMessages = 0;
    for (size_t i = 1; i < size; ++i)
        if (data[i] == static_cast<uint8_t>(AttachType::key)) ++keyMessages;

    int client = connectClient();
    if (data[0] & 1) sendHello(client);
    sendAll(client, data + 1, size - 1);
    size_t keys = 0;
    // One round: a wait of the door, then what the program would see; the keys it took are
    // counted and the buffer emptied for the keys still waiting at the client's connection.
    auto serveRound = [&]() {
        serveOnce();
        drain(client);
        check(std::memcmp(screen.data(), videoAdapterMemory(), videoMemorySize) == 0, "the screen is the door's alone");
        check(!platformEndRequested(), "a connection cannot end the program");
        platformClearRequests();  // a client's Ctrl-Break is one of its keys
        keys += static_cast<size_t>(keyboardCount());
        consoleReset(false);
        attachRefill();
    };
    for (int i = 0; i < 8; ++i) serveRound();
    close(client);
    client = -1;
    for (int i = 0; i < 3; ++i) serveRound();
    keys += static_cast<size_t>(keyboardCount());
    check(keys <= keyMessages, "no more keys than key messages");
    check(!attachClientPresent(), "a closed connection is let go");

    int again = connectClient();
    sendHello(again);
    check(welcomed(again), "a proper client is attached afterwards");
    close(again);
    for (int round = 0; round < 3; ++round) serveOnce();
    consoleReset(false);
    return 0;
}
