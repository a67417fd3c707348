// The door's side of the attach console: the listening socket, one attached tool, the
// screens it is sent, the keys it sends, and the shell on a pseudo-terminal while it runs.
#include "platform/host/attach_server.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/host/attach_protocol.h"
#include "platform/host/monotonic.h"
#include "platform/pc/console.h"
#include "platform/pc/machine.h"
#include "platform/pc/program.h"

namespace {

// attachConfigure moves off to waiting. The first attachPollFds call then tries to listen and ends
// in listening or failed. attachClose sets closed from any state but off.
enum class ListenState : uint8_t { off, waiting, listening, failed, closed };

ListenState listenState = ListenState::off;
char pathPattern[256];
// An empty path means there is no socket file to remove. removeSocket relies on that to do nothing
// when it is called a second time.
char socketPath[sizeof(sockaddr_un::sun_path)];
int listenFd = -1;
// Device and inode of the socket file this process made, so that removeSocket can tell it from
// another file later put at the same path.
dev_t socketDevice = 0;
ino_t socketInode = 0;
int64_t startMs = 0;

// A connection that has not yet said what it wants (attach or list).
constexpr int pendingCapacity = 4;
// Counts from the accept, not from the last byte received, so a connection that sends its first
// message slowly is closed as well.
constexpr int64_t pendingLimitMs = 2000;
// One accepted connection. fd -1 marks the slot as free, and the other fields mean something only
// while fd is open.
struct Pending {
    int fd = -1;
    uid_t uid = 0;
    pid_t pid = 0;
    int64_t deadline = 0;
    AttachReader* in;
};
// The buffers live apart from the records that start with a value: the records need no
// start-up code, and a door nobody attaches to never touches the buffers' pages.
AttachReader pendingIn[pendingCapacity];
Pending pending[pendingCapacity] = {{-1, 0, 0, 0, &pendingIn[0]},
                                    {-1, 0, 0, 0, &pendingIn[1]},
                                    {-1, 0, 0, 0, &pendingIn[2]},
                                    {-1, 0, 0, 0, &pendingIn[3]}};

// The three bytes before the video memory are the cursor's column, its row and whether it is
// visible, as currentScreen writes them.
constexpr size_t screenPayloadSize = 3 + videoMemorySize;

// The attached tool.
AttachReader clientIn;
AttachWriter clientOut;
uint8_t clientSent[screenPayloadSize];  // the screen it was sent last
// There is one such record, and fd -1 means nobody is attached. rows and columns then may still
// hold the last tool's size, so code that sizes the terminal tests fd first.
struct Client {
    int fd = -1;
    uid_t uid = 0;
    pid_t pid = 0;
    uint16_t rows = screenRows;
    uint16_t columns = screenColumns;
    bool screenInFlight = false;  // sent and not yet drawn
    bool screenKnown = false;     // sent holds what the tool has
    char tty[256] = {};
    char term[256] = {};
    AttachReader& in = clientIn;
    AttachWriter& out = clientOut;
    uint8_t* sent = clientSent;
};
Client client;

// The program on the pseudo-terminal while it runs.
uint8_t toProgramBuffer[attachChunk];
// Input for the program waits in toProgram, of which the first toProgramLength bytes are in use.
// master is -1 except while attachRunProgram is in its loop.
struct Shell {
    bool running = false;
    int master = -1;
    size_t toProgramLength = 0;
    uint8_t* toProgram = toProgramBuffer;
};
Shell shell;

// Compares with the effective user, the one that also owns the socket file. Root is let in too.
bool peerAllowed(uid_t uid) { return uid == geteuid() || uid == 0; }

// The user's name, else "uid N".
const char* userName(uid_t uid, char out[64]) {
    passwd entry{};
    passwd* found = nullptr;
    char buffer[1024];
    // getpwuid_r also returns 0 when there is no such user and then leaves found null, so both
    // have to be tested.
    if (getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found)
        std::snprintf(out, 64, "%s", found->pw_name);
    else
        std::snprintf(out, 64, "uid %u", static_cast<unsigned>(uid));
    return out;
}

int nodeNumber() { return programNode(); }

// "node 3", or the process when the drop file gave no node.
const char* nodeName(char out[32]) {
    if (nodeNumber() >= 0)
        std::snprintf(out, 32, "node %d", nodeNumber());
    else
        std::snprintf(out, 32, "the door (pid %d)", static_cast<int>(getpid()));
    return out;
}

// A small answer to a connection that is then closed: written at once or not at all.
void answerAndClose(int& fd, AttachType type, const AttachPayload& payload) {
    uint8_t message[attachHeaderSize + sizeof payload.data];
    message[0] = static_cast<uint8_t>(type);
    // The length goes low byte first: 300 is 0x012C and is sent as 0x2C, 0x01.
    message[1] = static_cast<uint8_t>(payload.length & 0xFF);
    message[2] = static_cast<uint8_t>(payload.length >> 8);
    std::memcpy(message + attachHeaderSize, payload.data, payload.length);
    // MSG_DONTWAIT keeps a peer that does not read from stalling the door, and MSG_NOSIGNAL turns
    // a closed peer into an error instead of a SIGPIPE.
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

// payload must have room for screenPayloadSize bytes.
void currentScreen(uint8_t* payload) {
    int column = 0, row = 0;
    bool visible = false;
    consoleCursorState(column, row, visible);
    payload[0] = static_cast<uint8_t>(column);
    payload[1] = static_cast<uint8_t>(row);
    payload[2] = visible ? 1 : 0;
    std::memcpy(payload + 3, videoAdapterMemory(), videoMemorySize);
}

// Resets both queues and the screen flags, so that the next tool neither receives nor is blamed
// for what was left of this one. Calling it with nobody attached does nothing.
void dropClient() {
    if (client.fd < 0) return;
    close(client.fd);
    client.fd = -1;
    client.in.length = client.in.skipping = 0;
    client.out.length = 0;
    client.screenInFlight = false;
    client.screenKnown = false;
}

// A failed write ends the attachment here, so callers have to test client.fd again before they go
// on using the client.
void flushClient() {
    if (client.fd >= 0 && client.out.length && !attachWriterFlush(client.out, client.fd)) dropClient();
}

void sendShellStart() {
    uint8_t payload[screenPayloadSize];
    currentScreen(payload);
    attachWriterAppend(client.out, AttachType::shellStart, payload, sizeof payload);
}

// With nobody attached the terminal gets the size of the door's own screen. On Linux a changed
// size also sends SIGWINCH to the terminal's foreground programs.
void setProgramWindow() {
    if (shell.master < 0) return;
    winsize size{};
    size.ws_row = client.fd >= 0 ? client.rows : screenRows;
    size.ws_col = client.fd >= 0 ? client.columns : screenColumns;
    ioctl(shell.master, TIOCSWINSZ, &size);
}

void readWindowSize(AttachFields fields) {
    uint16_t rows = attachField16(fields);
    uint16_t columns = attachField16(fields);
    // A short message or a zero dimension leaves the old size in force.
    if (!fields.ok || rows == 0 || columns == 0) return;
    client.rows = rows;
    client.columns = columns;
    setProgramWindow();
}

// The tool's messages, as far as the keyboard buffer and the program's input take them.
void takeClientMessages() {
    AttachMessage message;
    while (client.fd >= 0 && attachReaderPeek(client.in, message)) {
        AttachFields fields{message.payload, message.length};
        switch (message.type) {
        case AttachType::key: {
            uint16_t key = attachField16(fields);
            // Keys that arrive while the shell runs are dropped, not kept for the door: the test
            // on shell.running comes before the push.
            if (fields.ok && !shell.running && !keyboardPush(key)) return;  // the rest waits for room
            break;
        }
        case AttachType::ctrlBreak:
            if (!shell.running) platformRequestBreak();
            break;
        case AttachType::shellInput:
            if (shell.running) {
                // A message is taken whole or left whole. With 10 bytes free, a message of 12
                // stays in the reader until writeProgramInput has made room.
                if (message.length > sizeof toProgramBuffer - shell.toProgramLength) return;
                std::memcpy(shell.toProgram + shell.toProgramLength, message.payload, message.length);
                shell.toProgramLength += message.length;
            }
            break;
        case AttachType::windowSize:
            readWindowSize(fields);
            break;
        case AttachType::screenDrawn:
            // Lets the next attachSendScreen send again; nothing is sent from here.
            client.screenInFlight = false;
            break;
        default:
            break;  // nothing else is for an attached tool
        }
        attachReaderDrop(client.in);
    }
}

void readClient() {
    size_t room = 0;
    uint8_t* space = attachReaderSpace(client.in, room);
    // The reader is full of messages that wait for room. Further bytes stay in the socket, which
    // in time holds the tool back.
    if (room == 0) return;
    ssize_t n = recv(client.fd, space, room, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
    // Zero means the tool closed its end, and any error but the three above is treated the same
    // way.
    if (n <= 0) {
        dropClient();
        return;
    }
    attachReaderAdded(client.in, static_cast<size_t>(n));
    takeClientMessages();
}

void sendWelcome() {
    AttachPayload payload;
    attachPutByte(payload, attachProtocolVersion);
    attachPutByte(payload, biosVideoMode());
    // A negative node number travels as its unsigned form: -1 goes out as 0xFFFFFFFF.
    attachPut32(payload, static_cast<uint32_t>(nodeNumber()));
    attachPut32(payload, static_cast<uint32_t>(getpid()));
    attachPutByte(payload, shell.running ? 1 : 0);
    attachPutText(payload, textView(programCaller()));
    attachWriterAppend(client.out, AttachType::welcome, payload.data, payload.length);
}

void answerQuery(Pending& p) {
    AttachPayload payload;
    attachPut32(payload, static_cast<uint32_t>(nodeNumber()));
    attachPut32(payload, static_cast<uint32_t>(getpid()));
    int64_t minutes = (monotonicMs() - startMs) / 60000;
    // Minutes since attachConfigure, held at 65535 (about 45 days) because a plain cast would wrap
    // round to 0.
    attachPut16(payload, static_cast<uint16_t>(minutes > 65535 ? 65535 : minutes));
    attachPutByte(payload, client.fd >= 0 ? 1 : 0);
    attachPutText(payload, textView(programCaller()));
    answerAndClose(p.fd, AttachType::info, payload);
}

// The first message of a connection: the list's question, or an attach.
void takeFirstMessage(Pending& p) {
    AttachMessage message;
    // The message is not complete yet. The connection keeps its slot until more bytes come or
    // attachPollDone finds its deadline passed.
    if (!attachReaderPeek(*p.in, message)) return;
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
    // fields.ok is tested once, after the last field was read, so none of the values may be used
    // before this point.
    if (!fields.ok || version != attachProtocolVersion) {
        std::snprintf(reason, sizeof reason, "this door speaks attach protocol %d only", attachProtocolVersion);
        refuseAndClose(p.fd, reason);
        return;
    }
    if (client.fd >= 0) {
        char node[32], user[64];
        std::snprintf(reason, sizeof reason, "%s already has a sysop attached: %s%s%s (pid %d)", nodeName(node),
                      userName(client.uid, user), client.tty[0] ? " on " : "", client.tty,
                      static_cast<int>(client.pid));
        refuseAndClose(p.fd, reason);
        return;
    }
    // The hello has to go before the copy below, so that just the bytes after it move to the
    // client.
    attachReaderDrop(*p.in);
    client.fd = p.fd;
    // The descriptor now belongs to the client. Left in the slot, it would be closed by the
    // deadline check in attachPollDone.
    p.fd = -1;
    client.uid = p.uid;
    client.pid = p.pid;
    std::memcpy(client.term, term, sizeof term);
    std::memcpy(client.tty, tty, sizeof tty);
    client.rows = rows ? rows : screenRows;
    client.columns = columns ? columns : screenColumns;
    // Whatever the tool sent after its hello (keys typed at once) is the client's now.
    std::memcpy(client.in.data, p.in->data, p.in->length);
    client.in.length = p.in->length;
    client.in.skipping = p.in->skipping;
    p.in->length = p.in->skipping = 0;
    client.screenInFlight = false;
    client.screenKnown = false;
    // Queued ahead of everything else, so the welcome is the first message the tool gets, before
    // any screen or shell start.
    sendWelcome();
    if (shell.running) {
        sendShellStart();
        setProgramWindow();
    }
    // The bytes copied above have already left the socket, so poll would not report them. They
    // must be handled now or they would wait for the tool's next message.
    takeClientMessages();
    if (!shell.running) attachSendScreen();
    flushClient();
}

void readPending(Pending& p) {
    size_t room = 0;
    uint8_t* space = attachReaderSpace(*p.in, room);
    // A reader with no room left and still no first message counts as end of input, so the
    // connection is closed below.
    ssize_t n = room ? recv(p.fd, space, room, MSG_DONTWAIT) : 0;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
    if (n <= 0) {
        close(p.fd);
        p.fd = -1;
        return;
    }
    attachReaderAdded(*p.in, static_cast<size_t>(n));
    takeFirstMessage(p);
}

// Takes connections until accept4 fails, normally because the queue is empty. This needs the
// listening socket to be non-blocking, as attachListen makes it; otherwise the last call would
// block the door.
void acceptConnections() {
    for (;;) {
        int fd = accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) return;
        ucred peer{};
        socklen_t size = sizeof peer;
        // The kernel supplies these credentials, not the peer. A connection whose credentials
        // can't be read is refused like one from a stranger.
        if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || !peerAllowed(peer.uid)) {
            char user[64], reason[128];
            std::snprintf(reason, sizeof reason, "only %s, who runs this door, may attach to it",
                          userName(geteuid(), user));
            refuseAndClose(fd, reason);
            continue;
        }
        Pending* slot = nullptr;
        for (Pending& p : pending)
            if (p.fd < 0) slot = &p;
        // All four slots are taken, so the connection is closed without an answer.
        if (!slot) {
            close(fd);
            continue;
        }
        slot->fd = fd;
        slot->uid = peer.uid;
        slot->pid = peer.pid;
        slot->deadline = monotonicMs() + pendingLimitMs;
        // The slot's reader may still hold bytes of the connection that used it before.
        slot->in->length = slot->in->skipping = 0;
    }
}

// Reached from attachClose and again from the exit handler; clearing the path makes the second
// call harmless.
void removeSocket() {
    if (!socketPath[0]) return;
    struct stat info {};
    // Another door may have replaced the file at this path, and its socket must stay. lstat looks
    // at the name itself and does not follow a link.
    if (lstat(socketPath, &info) == 0 && info.st_dev == socketDevice && info.st_ino == socketInode) unlink(socketPath);
    socketPath[0] = 0;
}

sockaddr_un addressOf(const char* path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path);
    return address;
}

// Whether a door is listening at path.
bool someoneListens(const char* path) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un address = addressOf(path);
    // A refused connection means the file is there but no process listens. EAGAIN counts as
    // listening, since Linux gives it for a Unix socket whose queue is full.
    bool listening = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 || errno == EAGAIN;
    close(fd);
    return listening;
}

// Does its work once: success sets listening inside attachListen, and any failure sets failed, so
// later calls return at the first line.
void ensureListening() {
    if (listenState != ListenState::waiting) return;
    char path[512], error[640];
    if (!attachExpandPath(pathPattern, programNode(), static_cast<int>(getpid()), path, sizeof path))
        std::snprintf(error, sizeof error, "the socket's path is too long");
    else if (attachListen(path, error, sizeof error))
        return;
    // Set before programFail, so that a poll made from there on does not try to listen again.
    listenState = ListenState::failed;
    char reason[1200];
    std::snprintf(reason, sizeof reason, "--console=attach:%s: %s", pathPattern, error);
    programFail(2, reason);
}

}  // namespace

// Just stores the pattern and starts the clock for answerQuery; the socket is made at the first
// attachPollFds. The precision in the format is needed because a string_view need not end in a
// zero byte.
void attachConfigure(std::string_view pattern) {
    std::snprintf(pathPattern, sizeof pathPattern, "%.*s", static_cast<int>(pattern.size()), pattern.data());
    listenState = ListenState::waiting;
    startMs = monotonicMs();
}

// Stays true after a failed listen and after attachClose: it tells whether the console was asked
// for, not whether it works.
bool attachConfigured() { return listenState != ListenState::off; }

const char* attachSocketPath() { return socketPath; }

// On failure error holds the reason and the current listener, its path and listenState are as
// before: they change after bind and listen have both succeeded.
bool attachListen(const char* path, char* error, size_t capacity) {
    size_t length = std::strlen(path);
    // Leaves room for the ending zero: with the 108 bytes Linux has in sun_path, 107 characters
    // pass. addressOf therefore does not shorten a path that got through here.
    if (length == 0 || length >= sizeof socketPath) {
        std::snprintf(error, capacity, "a socket path must have 1 to %zu characters", sizeof socketPath - 1);
        return false;
    }
    struct stat info {};
    // lstat does not follow a symbolic link, so a link at this path is refused below as not being
    // a socket.
    if (lstat(path, &info) == 0) {
        char user[64];
        if (!S_ISSOCK(info.st_mode)) {
            std::snprintf(error, capacity, "%s exists and is not a socket", path);
            return false;
        }
        // Tested before the connection attempt and the unlink, so another user's socket is neither
        // contacted nor removed.
        if (info.st_uid != geteuid()) {
            std::snprintf(error, capacity, "%s belongs to %s", path, userName(info.st_uid, user));
            return false;
        }
        if (someoneListens(path)) {
            std::snprintf(error, capacity, "a door is already listening on %s", path);
            return false;
        }
        unlink(path);  // a stale socket: its door died without removing it
    } else if (errno != ENOENT) {
        std::snprintf(error, capacity, "%s: %s", path, std::strerror(errno));
        return false;
    }
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        std::snprintf(error, capacity, "cannot make a socket: %s", std::strerror(errno));
        return false;
    }
    sockaddr_un address = addressOf(path);
    mode_t previous = umask(0177);  // mode 0600 from the start: nobody else can connect
    int bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    int bindError = errno;
    // The mask holds for the whole process. Left at 0177, it would also strip permissions from
    // files the door creates later.
    umask(previous);
    if (bound != 0 || listen(fd, pendingCapacity) != 0) {
        std::snprintf(error, capacity, "cannot listen on %s: %s", path, std::strerror(bound != 0 ? bindError : errno));
        // bind has already created the file, so a failing listen has to take it away again.
        if (bound == 0) unlink(path);
        close(fd);
        return false;
    }
    if (lstat(path, &info) == 0) {
        socketDevice = info.st_dev;
        socketInode = info.st_ino;
    }
    if (listenFd >= 0) close(listenFd);
    listenFd = fd;
    std::memcpy(socketPath, path, length + 1);
    listenState = ListenState::listening;
    static bool removalRegistered = false;
    if (!removalRegistered) {
        removalRegistered = true;
        std::atexit(removeSocket);  // also when the process ends without the exit handler
    }
    return true;
}

// Fills fds with the listener, the waiting connections and the client, and returns how many
// entries it used. Pass the same entries to attachPollDone after the poll. When there is no
// listener it returns 0.
int attachPollFds(pollfd* fds, int capacity) {
    ensureListening();
    if (listenFd < 0) return 0;
    int count = 0;
    if (count < capacity) fds[count++] = {listenFd, POLLIN, 0};
    for (const Pending& p : pending)
        if (p.fd >= 0 && count < capacity) fds[count++] = {p.fd, POLLIN, 0};
    if (client.fd >= 0 && count < capacity) {
        size_t room = 0;
        attachReaderSpace(client.in, room);
        short events = static_cast<short>((room ? POLLIN : 0) | (client.out.length ? POLLOUT : 0));
        // Not watched while its keys wait for room: a hung-up tool would wake every wait.
        if (events) fds[count++] = {client.fd, events, 0};
    }
    return count;
}

// The listener's entry comes first, while every other descriptor in the list is still open, so a
// newly accepted one can't have the number of an entry further down.
void attachPollDone(const pollfd* fds, int count) {
    for (int i = 0; i < count; ++i) {
        if (fds[i].revents == 0) continue;
        if (fds[i].fd == listenFd) {
            acceptConnections();
            continue;
        }
        if (fds[i].fd == client.fd) {
            if (fds[i].revents & POLLOUT) flushClient();
            // The flush above may have dropped the client, hence the second test of client.fd.
            if (client.fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP | POLLERR))) readClient();
            continue;
        }
        for (Pending& p : pending)
            if (p.fd >= 0 && p.fd == fds[i].fd) readPending(p);
    }
    int64_t now = monotonicMs();
    for (Pending& p : pending)
        if (p.fd >= 0 && now > p.deadline) {
            close(p.fd);
            p.fd = -1;
        }
    // Sends what the messages handled in this round have queued, without waiting for another poll.
    flushClient();
}

// Milliseconds until the next deadline needs attachPollDone, 0 when it is overdue, or -1 when no
// connection is waiting.
int64_t attachNextTimerMs() {
    int64_t first = -1;
    int64_t now = monotonicMs();
    for (const Pending& p : pending) {
        if (p.fd < 0) continue;
        // attachPollDone closes a connection when now is greater than the deadline, not equal to
        // it. With a deadline of 5000 and now at 4990 this gives 11, so the wait ends at 5001,
        // when the test holds.
        int64_t left = p.deadline + 1 - now;
        if (left < 0) left = 0;
        if (first < 0 || left < first) first = left;
    }
    return first;
}

// The screen differs from the one the tool was sent last.
static bool screenChanged() {
    // After an attach or a shell's end the comparison buffer says nothing about the tool's screen,
    // so a full one is due.
    if (!client.screenKnown) return true;
    int column = 0, row = 0;
    bool visible = false;
    consoleCursorState(column, row, visible);
    return client.sent[0] != column || client.sent[1] != row || client.sent[2] != (visible ? 1 : 0) ||
           std::memcmp(client.sent + 3, videoAdapterMemory(), videoMemorySize) != 0;
}

void attachSendScreen() {
    if (client.fd < 0 || shell.running) return;
    // At most one undrawn screen is on its way. Changes made meanwhile are not queued: the first
    // call after the tool reports drawing sends the latest state, so a slow tool skips the steps
    // between.
    if (!client.screenInFlight && attachWriterFits(client.out, screenPayloadSize) && screenChanged()) {
        // Written straight into the comparison buffer and sent from there, so screenChanged later
        // compares with exactly what went out.
        currentScreen(client.sent);
        attachWriterAppend(client.out, AttachType::screen, client.sent, screenPayloadSize);
        client.screenKnown = true;
        client.screenInFlight = true;
    }
    flushClient();
}

// Reads nothing from the socket; it retries the messages already in the reader once the keyboard
// buffer may have room.
void attachRefill() { takeClientMessages(); }

// none means nothing to read at the moment, closed that the terminal is finished. The main loop
// stops watching the terminal on closed alone, while the final drain stops on both.
enum class Relayed : uint8_t { some, none, closed };

// Reads what the program wrote: to the tool, or nowhere while nobody is attached.
static Relayed relayProgramOutput() {
    uint8_t buffer[attachChunk];
    ssize_t n = read(shell.master, buffer, sizeof buffer);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return Relayed::none;
    if (n <= 0) return Relayed::closed;  // EIO: every program on the terminal has closed it
    if (client.fd >= 0) attachWriterAppend(client.out, AttachType::shellOutput, buffer, static_cast<size_t>(n));
    return Relayed::some;
}

static void writeProgramInput() {
    ssize_t n = write(shell.master, shell.toProgram, shell.toProgramLength);
    if (n <= 0) return;
    // The terminal may take just a part: of 10 bytes with 6 written, the last 4 move to the front
    // and wait for the next POLLOUT.
    std::memmove(shell.toProgram, shell.toProgram + n, shell.toProgramLength - static_cast<size_t>(n));
    shell.toProgramLength -= static_cast<size_t>(n);
    takeClientMessages();  // input that waited for room
}

[[noreturn]] static void runChild(const char* path, const char* commandLine, int report) {
    struct sigaction standard {};
    // Ignored signals stay ignored across an exec, so without this the program could start deaf to
    // Ctrl-C or a hang-up.
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    for (int sig : {SIGINT, SIGQUIT, SIGPIPE, SIGHUP, SIGTERM, SIGCHLD}) sigaction(sig, &standard, nullptr);
    // Runs in the child, so the door's own environment keeps its TERM.
    if (client.term[0]) setenv("TERM", client.term, 1);  // the sysop's terminal
    // The program gets the pseudo-terminal and nothing else of the door's: not the caller's
    // line, nor the console's sockets (the report pipe closes itself at the exec).
    if (report > 3) close_range(3, static_cast<unsigned>(report - 1), 0);
    close_range(static_cast<unsigned>(report + 1), ~0u, 0);
    char* argv[3] = {const_cast<char*>(path), nullptr, nullptr};
    if (commandLine && *commandLine) argv[1] = const_cast<char*>(commandLine);
    execv(path, argv);
    int error = errno;
    ssize_t ignored = write(report, &error, sizeof error);
    (void)ignored;
    // _exit skips the exit handlers. With exit, removeSocket would run in the child and delete the
    // socket the door still listens on.
    _exit(127);
}

// Blocks until the program ends, serving the console's sockets meanwhile. Returns the exit code,
// 128 plus the signal number, or -1 when the program could not be started.
int attachRunProgram(const char* path, const char* commandLine) {
    int report[2];
    // Tells whether the exec worked: success closes the child's end and the read below gets 0
    // bytes, failure sends errno as one int.
    if (pipe2(report, O_CLOEXEC) != 0) return -1;
    winsize size{};
    size.ws_row = client.fd >= 0 ? client.rows : screenRows;
    size.ws_col = client.fd >= 0 ? client.columns : screenColumns;
    int master = -1;
    pid_t child = forkpty(&master, nullptr, nullptr, &size);
    if (child == 0) runChild(path, commandLine, report[1]);
    // Must come before the read: while the door held this end open too, the read would not see the
    // end of the pipe after a successful exec.
    close(report[1]);
    if (child < 0) {
        close(report[0]);
        return -1;
    }
    int error = 0;
    ssize_t got;
    do got = read(report[0], &error, sizeof error);
    while (got < 0 && errno == EINTR);
    close(report[0]);
    if (got == static_cast<ssize_t>(sizeof error)) {  // exec failed: the program could not start
        // The child has already failed and is on its way out, so this wait is short and leaves no
        // zombie.
        waitpid(child, nullptr, 0);
        close(master);
        return -1;
    }
    fcntl(master, F_SETFD, FD_CLOEXEC);
    // Without O_NONBLOCK a read or write on the terminal could stop the loop, and with it the
    // attached tool's messages.
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    shell.running = true;
    shell.master = master;
    shell.toProgramLength = 0;
    if (client.fd >= 0) sendShellStart();

    // Once the terminal is closed it leaves the poll list. Its hang-up would otherwise wake each
    // poll at once while the child is still alive.
    bool terminalOpen = true;
    bool hungUp = false;
    int64_t hangUpTime = 0;
    int status = 0;
    for (;;) {
        // At most 7 entries are used: the terminal, the listener, four waiting connections and the
        // client.
        constexpr int capacity = 16;
        pollfd fds[capacity];
        int count = 0;
        if (terminalOpen) {
            // When the tool falls behind, the terminal is not watched for output. Its buffer fills
            // and the program blocks, instead of its output being lost. With nobody attached
            // output is read and thrown away, so the program keeps running.
            bool room = client.fd < 0 || attachWriterFits(client.out, attachChunk);
            short events = static_cast<short>((room ? POLLIN : 0) | (shell.toProgramLength ? POLLOUT : 0));
            fds[count++] = {master, events, 0};
        }
        int first = count;
        int sockets = attachPollFds(fds + first, capacity - first);
        // After a failed poll, for example one broken by a signal, revents can't be relied on and
        // is cleared. The 200 ms limit bounds how late the child's exit or a request to end is
        // noticed, as neither has a descriptor here.
        if (poll(fds, static_cast<nfds_t>(first + sockets), 200) < 0)
            for (int i = 0; i < first + sockets; ++i) fds[i].revents = 0;
        if (terminalOpen && fds[0].revents) {
            if (fds[0].revents & POLLOUT) writeProgramInput();
            if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) terminalOpen = relayProgramOutput() != Relayed::closed;
        }
        attachPollDone(fds + first, sockets);
        pid_t waited = waitpid(child, &status, WNOHANG);
        if (waited == child) break;
        // The door is told to end (the caller hung up, the BBS ends it): the program's
        // terminal hangs up too, as a modem line's would, instead of keeping the node.
        if (platformEndRequested() && !hungUp) {
            hungUp = true;
            hangUpTime = monotonicMs();
            // forkpty makes the child the leader of its own session and process group, so the
            // negative number reaches the programs it started in that group too.
            kill(-child, SIGHUP);
        }
        if (hungUp && hangUpTime > 0 && monotonicMs() - hangUpTime > 5000) {
            // Zero marks the kill as sent, so it happens once, a little over 5 seconds after the
            // hang-up.
            hangUpTime = 0;
            kill(-child, SIGKILL);
        }
    }
    // What the program wrote last, up to what the tool can be sent now.
    while (terminalOpen && (client.fd < 0 || attachWriterFits(client.out, attachChunk)))
        terminalOpen = relayProgramOutput() == Relayed::some;
    // The child is gone, but the terminal can still hold output. Closing it before the loop above
    // would lose the program's last lines.
    close(master);
    shell.master = -1;
    shell.running = false;
    shell.toProgramLength = 0;
    if (client.fd >= 0) {
        attachWriterAppend(client.out, AttachType::shellEnd, nullptr, 0);
        // The tool's display now shows the program's output, so the next attachSendScreen must
        // send the door's screen even if that did not change.
        client.screenKnown = false;
        client.screenInFlight = false;
        flushClient();
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // The shells' convention: a program ended by SIGKILL, signal 9, gives 137.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// A repeated call returns at once. Afterwards the state is closed, and attachPollFds does not open
// the listener again.
void attachClose() {
    if (listenState == ListenState::off || listenState == ListenState::closed) return;
    if (client.fd >= 0) {
        // Sent without regard to screenInFlight, so that the tool is left with the door's last
        // picture. While a shell runs the display belongs to the program, and no screen is sent.
        if (!shell.running && attachWriterFits(client.out, screenPayloadSize)) {
            uint8_t now[screenPayloadSize];
            currentScreen(now);
            attachWriterAppend(client.out, AttachType::screen, now, sizeof now);
        }
        attachWriterAppend(client.out, AttachType::doorEnded, nullptr, 0);
        flushClient();
        dropClient();
    }
    for (Pending& p : pending)
        if (p.fd >= 0) {
            close(p.fd);
            p.fd = -1;
        }
    if (listenFd >= 0) close(listenFd);
    listenFd = -1;
    removeSocket();
    listenState = ListenState::closed;
}
