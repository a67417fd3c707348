// The door's side of the attach console: the connections on its socket, one attached client, the
// screens it is sent and the keys it sends (the socket file is attach_socket.cc's, the shell on
// a pseudo-terminal attach_shell.cc's).
#include "platform/host/attach/attach_server.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/host/attach/attach_peer.h"
#include "platform/host/attach/attach_protocol.h"
#include "platform/host/attach/attach_shell.h"
#include "platform/host/attach/attach_socket.h"
#include "platform/host/monotonic.h"
#include "platform/host/poll_set.h"
#include "platform/host/wire/wire.h"
#include "platform/pc/console.h"
#include "platform/pc/machine.h"
#include "platform/pc/program.h"

namespace {

// A connection that has not yet said what it wants (attach or list).
constexpr int pendingCapacity = attachPendingCapacity;
constexpr int64_t pendingLimitMs = 2000;
struct Pending {
    // A free slot is one whose fd is -1, so closing a connection always goes with setting it back;
    // uid and pid of a free slot are leftovers.
    int fd = -1;
    uid_t uid = 0;
    pid_t pid = 0;
    int64_t deadline = 0;
};
// The buffers live apart from the records that start with a value: the records are
// initialised at compile time, and a door nobody attaches to never touches the buffers' pages.
constinit Pending pending[pendingCapacity];
AttachReader pendingIn[pendingCapacity];

// What a pending connection has sent so far.
AttachReader& pendingReader(const Pending& p) { return pendingIn[&p - pending]; }

// Three bytes go before the video memory: cursor column, cursor row, and 1 or 0 for a visible
// cursor.
constexpr size_t screenPayloadSize = 3 + videoMemorySize;

// The attached client: its record, and apart from it what it sent, what waits to go to it and
// the screen it was sent last.
struct Client {
    // fd decides whether anyone is attached; the other fields keep the last client's values after
    // it has gone and are overwritten by the next attach.
    int fd = -1;
    uid_t uid = 0;
    pid_t pid = 0;
    uint16_t rows = screenRows;
    uint16_t columns = screenColumns;
    bool screenInFlight = false;  // sent and not yet drawn
    bool screenKnown = false;     // clientSent holds what the client has
    char tty[256] = {};
    char term[256] = {};
};
constinit Client client;
AttachReader clientIn;
AttachWriter clientOut;
uint8_t clientSent[screenPayloadSize];

// The door's own user and root may attach; every other user is refused in acceptConnections.
bool peerAllowed(uid_t uid) { return uid == geteuid() || uid == 0; }

// "node 3", or the process when the drop file gave no node.
const char* nodeName(char out[32]) {
    if (programNode() >= 0)
        std::snprintf(out, 32, "node %d", programNode());
    else
        std::snprintf(out, 32, "the door (pid %d)", static_cast<int>(getpid()));
    return out;
}

// A small answer to a connection that is then closed: written at once or not at all.
void answerAndClose(int& fd, AttachType type, const AttachPayload& payload) {
    uint8_t message[attachHeaderSize + sizeof payload.data];
    message[0] = static_cast<uint8_t>(type);
    message[1] = static_cast<uint8_t>(payload.length & 0xFF);
    message[2] = static_cast<uint8_t>(payload.length >> 8);
    std::memcpy(message + attachHeaderSize, payload.data, payload.length);
    // MSG_NOSIGNAL keeps a peer that has already gone from raising SIGPIPE, and MSG_DONTWAIT keeps
    // a slow one from holding up the door.
    ssize_t sent = send(fd, message, attachHeaderSize + payload.length, MSG_NOSIGNAL | MSG_DONTWAIT);
    (void)sent;
    close(fd);
    fd = -1;
}

void refuseAndClose(int& fd, const char* reason) {
    AttachPayload payload;
    attachPutBytes(payload, reason);
    answerAndClose(fd, AttachType::refused, payload);
}

void currentScreen(uint8_t* payload) {
    int column = 0, row = 0;
    bool visible = false;
    consoleCursorState(column, row, visible);
    payload[0] = static_cast<uint8_t>(column);
    payload[1] = static_cast<uint8_t>(row);
    payload[2] = visible ? 1 : 0;
    std::memcpy(payload + 3, videoAdapterMemory(), videoMemorySize);
}

// Forgets what was read and not yet taken as well as what was queued and not yet written, so the
// next client starts with empty buffers. Calling it with nobody attached does nothing.
void dropClient() {
    if (client.fd < 0) return;
    close(client.fd);
    client.fd = -1;
    clientIn.length = clientIn.skipping = 0;
    clientOut.length = 0;
    client.screenInFlight = false;
    client.screenKnown = false;
}

void flushClient() {
    // May drop the client, so callers that go on to use client.fd must look at it again.
    if (client.fd >= 0 && clientOut.length && !attachWriterFlush(clientOut, client.fd)) dropClient();
}

void sendShellStart() {
    uint8_t payload[screenPayloadSize];
    currentScreen(payload);
    attachWriterAppend(clientOut, AttachType::shellStart, payload, sizeof payload);
}

void setProgramWindow() {
    if (client.fd >= 0)
        attachShellResize(client.rows, client.columns);
    else
        attachShellResize(screenRows, screenColumns);
}

void readWindowSize(AttachFields fields) {
    uint16_t rows = attachField16(fields);
    uint16_t columns = attachField16(fields);
    // A short message or a zero in either field leaves the old size whole; nothing is stored until
    // both values are known to be good.
    if (!fields.ok || rows == 0 || columns == 0) return;
    client.rows = rows;
    client.columns = columns;
    setProgramWindow();
}

// The client's messages, as far as the keyboard buffer and the program's input take them.
void takeClientMessages() {
    AttachMessage message;
    // Peek leaves the message in the reader and the drop at the loop's end takes it out. A return
    // from inside the switch therefore keeps the message for the next call, and everything behind
    // it waits too, which keeps the keys in order.
    while (client.fd >= 0 && attachReaderPeek(clientIn, message)) {
        AttachFields fields{message.payload, message.length};
        switch (message.type) {
        case AttachType::key: {
            uint16_t key = attachField16(fields);
            // While a shell runs, or when the payload is too short, the key is passed over and
            // dropped; a full keyboard buffer is what makes it wait.
            if (fields.ok && !attachShellRunning() && !keyboardPush(key)) return;  // the rest waits for room
            break;
        }
        case AttachType::ctrlBreak:
            if (!attachShellRunning()) platformRequestBreak();
            break;
        case AttachType::shellInput:
            // Input that arrives with no shell running is dropped; input the running shell cannot
            // take yet stays in the reader.
            if (attachShellRunning() && !attachShellTakeInput(message.payload, message.length)) return;
            break;
        case AttachType::windowSize:
            readWindowSize(fields);
            break;
        case AttachType::screenDrawn:
            client.screenInFlight = false;
            break;
        default:
            break;  // nothing else is for an attached client
        }
        attachReaderDrop(clientIn);
    }
}

void readClient() {
    size_t room = 0;
    uint8_t* space = attachReaderSpace(clientIn, room);
    // recv with a length of zero would return 0, which below means that the client hung up, so a
    // full reader must leave here first.
    if (room == 0) return;
    ssize_t n = recv(client.fd, space, room, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
    if (n <= 0) {
        dropClient();
        return;
    }
    attachReaderAdded(clientIn, static_cast<size_t>(n));
    takeClientMessages();
}

void sendWelcome() {
    AttachPayload payload;
    attachPutByte(payload, attachProtocolVersion);
    attachPutByte(payload, biosVideoMode());
    // An unknown node, -1, travels as 0xFFFFFFFF. The order of the fields is the protocol: version
    // and mode take a byte each, node and pid four each, so the shell flag stands at offset 10.
    attachPut32(payload, static_cast<uint32_t>(programNode()));
    attachPut32(payload, static_cast<uint32_t>(getpid()));
    attachPutByte(payload, attachShellRunning() ? 1 : 0);
    attachPutText(payload, textView(programCaller()));
    attachWriterAppend(clientOut, AttachType::welcome, payload.data, payload.length);
}

void answerQuery(Pending& p) {
    AttachPayload payload;
    attachPut32(payload, static_cast<uint32_t>(programNode()));
    attachPut32(payload, static_cast<uint32_t>(getpid()));
    int64_t minutes = (monotonicMs() - attachConfiguredAtMs()) / 60000;
    // Whole minutes, rounded down and held at the largest 16-bit value: 179000 ms gives 2, and
    // 70000 minutes would be sent as 65535 instead of wrapping to 4464.
    attachPut16(payload, static_cast<uint16_t>(minutes > 65535 ? 65535 : minutes));
    attachPutByte(payload, client.fd >= 0 ? 1 : 0);
    attachPutText(payload, textView(programCaller()));
    attachPutByte(payload, wireWaitingForCaller() ? 1 : 0);
    answerAndClose(p.fd, AttachType::info, payload);
}

// The first message of a connection: the list's question, or an attach.
void takeFirstMessage(Pending& p) {
    AttachMessage message;
    // An incomplete message is no error: the slot keeps its bytes until more arrive or its
    // deadline passes.
    if (!attachReaderPeek(pendingReader(p), message)) return;
    if (message.type == AttachType::query) {
        answerQuery(p);
        return;
    }
    if (message.type != AttachType::hello) {
        close(p.fd);
        p.fd = -1;
        return;
    }
    AttachFields fields{message.payload, message.length};
    uint8_t version = attachFieldByte(fields);
    uint16_t rows = attachField16(fields);
    uint16_t columns = attachField16(fields);
    char term[256], tty[256], reason[400];
    attachFieldText(fields, term);
    attachFieldText(fields, tty);
    // The fields are all read before this one test, so term and tty are used only when the whole
    // hello was well formed.
    if (!fields.ok || version != attachProtocolVersion) {
        std::snprintf(reason, sizeof reason, "this door speaks attach protocol %d only", attachProtocolVersion);
        refuseAndClose(p.fd, reason);
        return;
    }
    if (client.fd >= 0) {
        char node[32], user[64];
        std::snprintf(reason, sizeof reason, "%s already has a sysop attached: %s%s%s (pid %d)", nodeName(node),
                      attachUserName(client.uid, user), client.tty[0] ? " on " : "", client.tty,
                      static_cast<int>(client.pid));
        refuseAndClose(p.fd, reason);
        return;
    }
    // The hello goes out of the reader first, so that what is copied to clientIn below begins with
    // the message after it.
    attachReaderDrop(pendingReader(p));
    client.fd = p.fd;
    // The descriptor now belongs to client; left in the slot as well, it would be closed when the
    // pending deadline passed.
    p.fd = -1;
    client.uid = p.uid;
    client.pid = p.pid;
    std::memcpy(client.term, term, sizeof term);
    std::memcpy(client.tty, tty, sizeof tty);
    // A zero size in a hello means the door's own screen size, whereas a later windowSize message
    // with a zero is ignored.
    client.rows = rows ? rows : screenRows;
    client.columns = columns ? columns : screenColumns;
    // Whatever the client sent after its hello (keys typed at once) is the client's now.
    AttachReader& early = pendingReader(p);
    std::memcpy(clientIn.data, early.data, early.length);
    clientIn.length = early.length;
    clientIn.skipping = early.skipping;
    early.length = early.skipping = 0;
    client.screenInFlight = false;
    client.screenKnown = false;
    // The welcome is queued before anything else, so it is the first message a newly attached
    // client gets.
    sendWelcome();
    // Someone who attaches in the middle of a shell gets the start message that the shell's
    // beginning would have sent, and the pseudo-terminal is told of the new window.
    if (attachShellRunning()) {
        sendShellStart();
        setProgramWindow();
    }
    // The early bytes have already left the socket, so poll would not report them again; they have
    // to be taken here.
    takeClientMessages();
    if (!attachShellRunning()) attachSendScreen();
    flushClient();
}

void readPending(Pending& p) {
    size_t room = 0;
    uint8_t* space = attachReaderSpace(pendingReader(p), room);
    // A reader with no room left and still no complete first message counts as 0 bytes read, and
    // the connection is closed below like one that hung up.
    ssize_t n = room ? recv(p.fd, space, room, MSG_DONTWAIT) : 0;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
    if (n <= 0) {
        close(p.fd);
        p.fd = -1;
        return;
    }
    attachReaderAdded(pendingReader(p), static_cast<size_t>(n));
    takeFirstMessage(p);
}

void acceptConnections() {
    for (;;) {
        int fd = accept4(attachListeningSocket(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) return;
        ucred peer{};
        socklen_t size = sizeof peer;
        // The credentials come from the kernel, not from anything the peer says about itself.
        if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || !peerAllowed(peer.uid)) {
            char user[64], reason[320];
            attachUserName(geteuid(), user);
            std::snprintf(reason, sizeof reason,
                          "only %s, who runs this door, may attach to it: attach as %s (runuser -u %s -- kezboard "
                          "attach ...)",
                          user, user, user);
            refuseAndClose(fd, reason);
            continue;
        }
        Pending* slot = nullptr;
        // The loop does not stop at the first free slot, so the last free one is used. With none
        // free the connection is closed without an answer.
        for (Pending& p : pending)
            if (p.fd < 0) slot = &p;
        if (!slot) {
            close(fd);
            continue;
        }
        slot->fd = fd;
        slot->uid = peer.uid;
        slot->pid = peer.pid;
        slot->deadline = monotonicMs() + pendingLimitMs;
        // The slot's former connection may have left bytes in the reader, and they must not be
        // read as the start of this one's first message.
        pendingReader(*slot).length = pendingReader(*slot).skipping = 0;
    }
}

}  // namespace

namespace {

int attachPollFds(pollfd* fds, int capacity) {
    // Goes before the descriptors are gathered, so that output the socket did not take at once is
    // seen below and asks for POLLOUT.
    attachSendScreen();
    int listenFd = attachListeningSocket();
    if (listenFd < 0) return 0;
    int count = 0;
    // The listener goes first in the array, so attachPollDone accepts before it closes any
    // connection of this wait, and a new descriptor cannot get the number of one still to be
    // looked at.
    if (count < capacity) fds[count++] = {listenFd, POLLIN, 0};
    for (const Pending& p : pending)
        if (p.fd >= 0 && count < capacity) fds[count++] = {p.fd, POLLIN, 0};
    if (client.fd >= 0 && count < capacity) {
        size_t room = 0;
        attachReaderSpace(clientIn, room);
        short events = static_cast<short>((room ? POLLIN : 0) | (clientOut.length ? POLLOUT : 0));
        // Not watched while its keys wait for room: a hung-up client would wake every wait.
        if (events) fds[count++] = {client.fd, events, 0};
    }
    return count;
}

void attachPollDone(const pollfd* fds, int count, bool) {
    for (int i = 0; i < count; ++i) {
        if (fds[i].revents == 0) continue;
        if (fds[i].fd == attachListeningSocket()) {
            acceptConnections();
            continue;
        }
        if (fds[i].fd == client.fd) {
            if (fds[i].revents & POLLOUT) flushClient();
            // The flush above may have dropped the client, hence the second look at its fd. A
            // hang-up or error goes through readClient, where recv reports it.
            if (client.fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP | POLLERR))) readClient();
            continue;
        }
        for (Pending& p : pending)
            if (p.fd >= 0 && p.fd == fds[i].fd) readPending(p);
    }
    // Deadlines are looked at after the reading, so a first message that came in during this wait
    // still counts.
    int64_t now = monotonicMs();
    for (Pending& p : pending)
        if (p.fd >= 0 && now > p.deadline) {
            close(p.fd);
            p.fd = -1;
        }
    flushClient();
}

int64_t attachNextTimerMs() {
    int64_t first = -1;
    int64_t now = monotonicMs();
    for (const Pending& p : pending) {
        if (p.fd < 0) continue;
        // The connection expires when now is past the deadline, not at it, so the wait is one
        // millisecond longer: with 500 ms left it is 501. Without that the door would wake once
        // too early and find nothing to close. -1 means no timer.
        int64_t left = p.deadline + 1 - now;
        if (left < 0) left = 0;
        if (first < 0 || left < first) first = left;
    }
    return first;
}

}  // namespace

const PollSource attachPollSource = {.fds = attachPollFds, .done = attachPollDone, .timerMs = attachNextTimerMs};

// The screen differs from the one the client was sent last.
static bool screenChanged() {
    if (!client.screenKnown) return true;
    int column = 0, row = 0;
    bool visible = false;
    consoleCursorState(column, row, visible);
    return clientSent[0] != column || clientSent[1] != row || clientSent[2] != (visible ? 1 : 0) ||
           std::memcmp(clientSent + 3, videoAdapterMemory(), videoMemorySize) != 0;
}

void attachSendScreen() {
    if (client.fd < 0 || attachShellRunning()) return;
    // One undrawn screen at a time: a slow client skips the states in between and gets the latest.
    // The comparison of the whole video memory stands last, so it is done only when a screen could
    // be sent.
    if (!client.screenInFlight && attachWriterFits(clientOut, screenPayloadSize) && screenChanged()) {
        // The screen is copied into clientSent and sent from there, so the record is exactly what
        // the client was given.
        currentScreen(clientSent);
        attachWriterAppend(clientOut, AttachType::screen, clientSent, screenPayloadSize);
        client.screenKnown = true;
        client.screenInFlight = true;
    }
    flushClient();
}

void attachRefill() { takeClientMessages(); }

void attachClose() {
    // With no socket open there is nothing to do, which lets a second call pass.
    if (!attachSocketOpen()) return;
    if (client.fd >= 0) {
        // The last screen goes out even if the client has not drawn the one before, since no later
        // chance comes.
        if (!attachShellRunning() && attachWriterFits(clientOut, screenPayloadSize)) {
            uint8_t now[screenPayloadSize];
            currentScreen(now);
            attachWriterAppend(clientOut, AttachType::screen, now, sizeof now);
        }
        // Why it ends (a client that knows no reason reads the message and passes over it).
        std::string_view reason = programEndReason();
        attachWriterAppend(clientOut, AttachType::doorEnded, reinterpret_cast<const uint8_t*>(reason.data()),
                           reason.size());
        flushClient();
        // Whatever the flush could not write is discarded with the connection.
        dropClient();
    }
    for (Pending& p : pending)
        if (p.fd >= 0) {
            close(p.fd);
            p.fd = -1;
        }
    attachSocketClose();
}

bool attachClientPresent() { return client.fd >= 0; }

void attachClientWindow(unsigned short& rows, unsigned short& columns) {
    rows = client.fd >= 0 ? client.rows : screenRows;
    columns = client.fd >= 0 ? client.columns : screenColumns;
}

// Still the last client's terminal type after it has detached, and empty if none ever attached.
const char* attachClientTerm() { return client.term; }

bool attachClientFits(size_t size) { return attachWriterFits(clientOut, size); }

// Only queues the bytes, and does not ask whether they fit: attachClientFits answers that
// beforehand. They leave with a later flush, such as the one that ends attachPollDone.
void attachClientSend(AttachType type, const uint8_t* bytes, size_t count) {
    attachWriterAppend(clientOut, type, bytes, count);
}

void attachClientShellStarted() {
    if (client.fd >= 0) sendShellStart();
}

void attachClientShellEnded() {
    if (client.fd < 0) return;
    attachWriterAppend(clientOut, AttachType::shellEnd, nullptr, 0);
    // What the shell wrote has replaced the screen at the client, so the next one must go out in
    // full, even if it equals clientSent and the one before was never reported drawn.
    client.screenKnown = false;
    client.screenInFlight = false;
    flushClient();
}

void attachClientTakeMessages() { takeClientMessages(); }
