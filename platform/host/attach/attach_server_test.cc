/*
 * Runs the attach console over real Unix sockets, with the test playing both the door and the
 * tools that attach to it. Most tests stay in one thread: the client writes, serveOnce does one
 * host wait of the door, and the client then reads what has arrived. Running a shell blocks the
 * door until the program ends, so there the client sends its input beforehand or works from a
 * second thread. The server's state is global to the process, which is why the fixture configures
 * a fresh socket in a temporary directory before each test and closes it afterwards.
 */
#include "platform/host/attach/attach_server.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <random>
#include <string>
#include <thread>

#include "platform/host/attach/attach_protocol.h"
#include "platform/host/attach/attach_shell.h"
#include "platform/host/attach/attach_socket.h"
#include "platform/host/monotonic.h"
#include "platform/host/poll_set.h"
#include "platform/host/wire/wire.h"
#include "platform/pc/backend.h"
#include "platform/pc/console.h"
#include "platform/pc/machine.h"
#include "platform/pc/program.h"
#include "platform/scripted/scripted.h"
#include "tests/support/test_support.h"

namespace {

struct Received {
    AttachType type = AttachType::query;
    // An owned copy, so it stays good after the reader has dropped the message and taken in more.
    std::string payload;
};

// The client's end of a connection, as a test drives it.
struct Client {
    int fd = -1;
    AttachReader in;

    // The end of a client's scope is a hang-up, which some tests use as the way a tool dies.
    ~Client() { hangUp(); }
    void hangUp() {
        if (fd >= 0) close(fd);
        fd = -1;
    }
    bool connectTo(const std::string& path) {
        fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The address was zeroed and one byte is held back, so the path is terminated even if it
        // had to be cut.
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        return connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    void sendRaw(const std::string& bytes) const {
        ASSERT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    }
    void sendMessage(AttachType type, const std::string& payload = "") const {
        // The header is written out byte by byte rather than by the server's writer: the type,
        // then the length low byte first. Six bytes of shell input, "hello" and a return, go out
        // with the length bytes 6 and 0.
        std::string bytes = {static_cast<char>(type), static_cast<char>(payload.size() & 0xFF),
                             static_cast<char>(payload.size() >> 8)};
        sendRaw(bytes + payload);
    }
    void sendPayload(AttachType type, const AttachPayload& payload) const {
        sendMessage(type, std::string(reinterpret_cast<const char*>(payload.data), payload.length));
    }
    // The default tty is the name that the refusal of a second client is later expected to show.
    void hello(uint16_t rows = 25, uint16_t columns = 80, const char* term = "xterm", const char* tty = "/dev/pts/9") {
        AttachPayload payload;
        attachPutByte(payload, attachProtocolVersion);
        attachPut16(payload, rows);
        attachPut16(payload, columns);
        attachPutText(payload, term);
        attachPutText(payload, tty);
        sendPayload(AttachType::hello, payload);
    }
    // The value is a BIOS key word: the character in the low byte and the scan code in the high
    // one, as in 0x4100 for F7, which has no character.
    void key(uint16_t biosKey) const {
        AttachPayload payload;
        attachPut16(payload, biosKey);
        sendPayload(AttachType::key, payload);
    }
    // Takes what has arrived without waiting; false once the door has closed the connection.
    bool pump() {
        size_t room = 0;
        uint8_t* space = attachReaderSpace(in, room);
        ssize_t n = recv(fd, space, room, MSG_DONTWAIT);
        // A result of 0 is the door's close; EAGAIN merely says that nothing has come yet and
        // counts as still connected.
        if (n == 0 || (n < 0 && errno != EAGAIN)) return false;
        if (n > 0) attachReaderAdded(in, static_cast<size_t>(n));
        return true;
    }
    bool take(Received& message) {
        AttachMessage m;
        if (!attachReaderPeek(in, m)) return false;
        message.type = m.type;
        // Must be copied before the drop below, because the payload points into the reader's own
        // buffer.
        message.payload.assign(reinterpret_cast<const char*>(m.payload), m.length);
        attachReaderDrop(in);
        return true;
    }
    // Waits (with the door served by another thread) for the next message.
    bool next(Received& message, int timeoutMs = 5000) {
        int64_t deadline = monotonicMs() + timeoutMs;
        while (!take(message)) {
            pollfd p{fd, POLLIN, 0};
            // Waits in slices of 50 ms, so the deadline is noticed soon even when nothing arrives.
            // It does not serve the door, so messages come only if another thread does that or if
            // they were already sent.
            if (monotonicMs() > deadline || poll(&p, 1, 50) < 0 || !pump()) return false;
        }
        return true;
    }
};

class AttachServerTest : public TempDirTest {
protected:
    AttachServerTest() : TempDirTest("attach") {}
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(TempDirTest::SetUp());
        scriptReset();
        // Reading a key calls this hook, so keys held back for want of room move up while a test
        // reads, without another host wait.
        hostKeyboardRefill = attachRefill;
        // Set before the configuration is used: the %N in the path below becomes 7, which is the
        // name socketPath expects.
        programSetNode(7);
        programSetCaller(textOf("Ann Reader"));
        attachConfigure((dir_ / "node%N.sock").string());
    }
    void TearDown() override {
        // The socket goes before the base class clears up the directory. Tests that have already
        // closed it pass through here without effect.
        attachClose();
        TempDirTest::TearDown();
    }
    std::string socketPath() const { return (dir_ / "node7.sock").string(); }

    // One host wait of the door, as the real backend does it.
    static void serveOnce(int timeoutMs = 20) {
        attachSendScreen();
        pollfd fds[16];
        int count = attachPollSource.fds(fds, 16);
        // On a timeout or an error no event may be believed, so all are cleared. The done call is
        // still made, because expired connections are closed and queued output is flushed there
        // too.
        if (poll(fds, static_cast<nfds_t>(count), timeoutMs) <= 0)
            for (int i = 0; i < count; ++i) fds[i].revents = 0;
        attachPollSource.done(fds, count, false);
    }
    // Serves the door until the client has a message (or the door closed it); false on timeout.
    static bool receive(Client& client, Received& message, int timeoutMs = 2000) {
        int64_t deadline = monotonicMs() + timeoutMs;
        while (monotonicMs() < deadline) {
            if (client.take(message)) return true;
            serveOnce(10);
            // A refusal and the close can arrive together, so after the close is seen the reader
            // is asked once more for a message.
            if (!client.pump()) return client.take(message);
        }
        return false;
    }
    // Nothing more arrives while the door waits a few times.
    static bool quiet(Client& client) {
        // Five waits of up to 10 ms give the door every chance to send something before the client
        // looks.
        for (int i = 0; i < 5; ++i) serveOnce(10);
        Received message;
        client.pump();
        return !client.take(message);
    }
    // A client attached, its welcome and first screen taken.
    void attach(Client& client, uint16_t rows = 25, uint16_t columns = 80) {
        // The first wait creates the socket; connecting before it would find no file.
        serveOnce();
        ASSERT_TRUE(client.connectTo(socketPath()));
        client.hello(rows, columns);
        Received message;
        ASSERT_TRUE(receive(client, message));
        ASSERT_EQ(message.type, AttachType::welcome);
        ASSERT_TRUE(receive(client, message));
        // The screen is taken but not reported drawn, so after this helper the door sends no
        // further screen until the test sends screenDrawn or a shell ends.
        ASSERT_EQ(message.type, AttachType::screen);
    }
};

std::string currentCells() { return std::string(reinterpret_cast<const char*>(videoAdapterMemory()), videoMemorySize); }

TEST_F(AttachServerTest, TheSocketIsMadeAtTheFirstWaitPrivateAndRemovedAtTheEnd) {
    struct stat info {};
    EXPECT_NE(lstat(socketPath().c_str(), &info), 0);  // the node is known only once the door waits
    serveOnce();
    ASSERT_EQ(lstat(socketPath().c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    // Read and write for the owner alone: no other user but root can connect through the file.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(std::string(attachSocketPath()), socketPath());
    attachClose();
    EXPECT_NE(lstat(socketPath().c_str(), &info), 0);
}

// A socket bound at path by this test; listening or left behind as a dead door leaves it.
int socketAt(const std::string& path, bool listening) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    if (listening) {
        listen(fd, 1);
        return fd;
    }
    // Closing a bound socket does not remove its file, so the path stays behind with nobody
    // listening on it.
    close(fd);
    return -1;
}

TEST_F(AttachServerTest, APathThatIsNotAFreeSocketIsRefusedAndAStaleOneReplaced) {
    std::string file = (dir_ / "file").string();
    writeFile(file, "not a socket");
    std::string live = (dir_ / "live.sock").string();
    int liveFd = socketAt(live, true);
    std::string foreign = (dir_ / "foreign.sock").string();
    socketAt(foreign, false);
    // Giving files to another user needs root, so the ownership cases are added only then; an
    // ordinary user runs the rest.
    bool root = geteuid() == 0;
    if (root) {
        EXPECT_EQ(chown(foreign.c_str(), 65534, 65534), 0);
    }
    struct Case {
        std::string path;
        const char* reason;
    };
    std::vector<Case> cases = {
        {file, "exists and is not a socket"},
        {dir_.string(), "exists and is not a socket"},
        {live, "a door is already listening on"},
        {(dir_ / "missing" / "node.sock").string(), "no directory"},
        {"/" + std::string(200, 'x'), "a socket path must have 1 to"},
    };
    if (root) cases.push_back({foreign, "belongs to nobody"});
    // Where another user could put a socket of his own in the door's place.
    std::filesystem::create_directory(dir_ / "shared");
    // Set with chmod because the mode given by create_directory passes through the umask and might
    // lose the group's write bit.
    chmod((dir_ / "shared").c_str(), 0775);
    cases.push_back({(dir_ / "shared" / "node.sock").string(), "shared is writable by its group"});
    std::filesystem::create_directory(dir_ / "open");
    // Writable by others but not by the group, so the reason expected is the one about others and
    // not the one of the case before.
    chmod((dir_ / "open").c_str(), 0757);
    cases.push_back({(dir_ / "open" / "node.sock").string(), "open is writable by others"});
    if (root) {
        std::filesystem::create_directory(dir_ / "theirs");
        EXPECT_EQ(chown((dir_ / "theirs").c_str(), 65534, 65534), 0);
        cases.push_back({(dir_ / "theirs" / "node.sock").string(), "theirs belongs to nobody"});
        // The path goes through a link, and the reason must still name the directory that the link
        // leads to.
        std::filesystem::create_directory_symlink(dir_ / "theirs", dir_ / "link");
        cases.push_back({(dir_ / "link" / "node.sock").string(), "theirs belongs to nobody"});
        std::filesystem::create_directory(dir_ / "theirs" / "below");
        // The directory itself belongs to root here while its parent does not, so this case fails
        // only if the parents are looked at as well.
        EXPECT_EQ(chown((dir_ / "theirs" / "below").c_str(), 0, 0), 0);
        cases.push_back({(dir_ / "theirs" / "below" / "node.sock").string(), "theirs belongs to nobody"});
    }
    for (const Case& c : cases) {
        char reason[512];
        EXPECT_FALSE(attachListen(c.path.c_str(), reason, sizeof reason)) << c.path;
        std::string error = reason;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.path << ": " << error;
    }
    // A refused path must be left as it was: the ordinary file still has its contents.
    EXPECT_EQ(readFile(file), "not a socket");
    close(liveFd);

    // A sticky directory anyone can write to, as /tmp: nobody can take another's socket there.
    std::filesystem::create_directory(dir_ / "sticky");
    chmod((dir_ / "sticky").c_str(), 01777);
    char made[512];
    EXPECT_TRUE(attachListen((dir_ / "sticky" / "node.sock").c_str(), made, sizeof made)) << made;
    // Gives up this listener so that the next attachListen starts with none open.
    attachSocketClose();

    std::string stale = (dir_ / "stale.sock").string();
    // The file a dead door leaves: attachListen must replace it, and the connection below shows
    // that the new socket really listens.
    socketAt(stale, false);
    char error[512];
    ASSERT_TRUE(attachListen(stale.c_str(), error, sizeof error)) << error;
    Client client;
    EXPECT_TRUE(client.connectTo(stale));
}

TEST_F(AttachServerTest, AnAttachedToolGetsTheScreenAndItsKeysAreLocalKeys) {
    consoleGotoXY(5, 3);
    consoleWrite("Command Me: ");
    serveOnce();
    Client client;
    ASSERT_TRUE(client.connectTo(socketPath()));
    client.hello();
    client.key('a');  // typed before the door answered: kept
    Received welcome, screen;
    ASSERT_TRUE(receive(client, welcome));
    ASSERT_EQ(welcome.type, AttachType::welcome);
    AttachFields fields{reinterpret_cast<const uint8_t*>(welcome.payload.data()), welcome.payload.size()};
    EXPECT_EQ(attachFieldByte(fields), attachProtocolVersion);
    EXPECT_EQ(attachFieldByte(fields), 3);  // the colour text mode
    EXPECT_EQ(attachField32(fields), 7u);
    EXPECT_EQ(attachField32(fields), static_cast<uint32_t>(getpid()));
    EXPECT_EQ(attachFieldByte(fields), 0);  // no shell running
    char text[256];
    EXPECT_STREQ(attachFieldText(fields, text), "Ann Reader");
    EXPECT_TRUE(fields.ok);

    ASSERT_TRUE(receive(client, screen));
    ASSERT_EQ(screen.type, AttachType::screen);
    ASSERT_EQ(screen.payload.size(), 3u + videoMemorySize);
    // The prompt began at column 5, which is 4 counted from 0, and its 12 characters move the
    // cursor to 16. Row 3 becomes 2 in the same way.
    EXPECT_EQ(screen.payload[0], 4 + 12);  // the cursor after the prompt, 0-based
    EXPECT_EQ(screen.payload[1], 2);
    EXPECT_EQ(screen.payload[2], 1);
    EXPECT_EQ(screen.payload.substr(3), currentCells());

    client.key(0x4100);  // F7
    client.key(0x0D);
    serveOnce();
    serveOnce();
    EXPECT_EQ(consoleReadKey(), 'a');
    // One F7 is read in two steps, as a key without a character is in the BIOS way: first 0, then
    // its scan code 0x41. The return after it takes a single read.
    EXPECT_EQ(consoleReadKey(), 0);
    EXPECT_EQ(consoleReadKey(), 0x41);
    EXPECT_EQ(consoleReadKey(), 0x0D);
}

TEST_F(AttachServerTest, AToolThatHasNotDrawnTheLastScreenGetsNoOtherAndThenTheLatest) {
    Client client;
    ASSERT_NO_FATAL_FAILURE(attach(client));
    // The first screen from attach is still undrawn, so neither this change nor the next may go
    // out; the single screen sent after screenDrawn has to hold both.
    consoleWrite("first change");
    serveOnce();
    consoleWrite(" and a second");
    EXPECT_TRUE(quiet(client));  // the first screen is not drawn yet: nothing more is sent
    client.sendMessage(AttachType::screenDrawn);
    Received screen;
    ASSERT_TRUE(receive(client, screen));
    ASSERT_EQ(screen.type, AttachType::screen);
    EXPECT_EQ(screen.payload.substr(3), currentCells());
    client.sendMessage(AttachType::screenDrawn);
    EXPECT_TRUE(quiet(client));  // drawn, and nothing has changed since
}

TEST_F(AttachServerTest, KeysBeyondTheBiosBufferWaitForRoomInOrder) {
    Client client;
    ASSERT_NO_FATAL_FAILURE(attach(client));
    for (int i = 0; i < 40; ++i) client.key(static_cast<uint16_t>('A' + i));
    serveOnce();
    serveOnce();
    // The BIOS ring has 16 places and one stays empty to tell full from empty, so it holds 15
    // keys. The other 25 wait on the client's side of the door.
    EXPECT_EQ(keyboardCount(), 15);
    std::string typed;
    // No host wait is made in this loop: each read lets the refill hook bring up more of the
    // waiting keys, and the order must survive that.
    for (int i = 0; i < 40; ++i) typed += static_cast<char>(consoleReadKey());
    std::string expected;
    for (int i = 0; i < 40; ++i) expected += static_cast<char>('A' + i);
    EXPECT_EQ(typed, expected);
}

TEST_F(AttachServerTest, OneSysopAtATimeAndTheListIsAnsweredMeanwhile) {
    Client first;
    ASSERT_NO_FATAL_FAILURE(attach(first));
    Client second;
    ASSERT_TRUE(second.connectTo(socketPath()));
    second.hello(25, 80, "xterm", "/dev/pts/4");
    Received answer;
    ASSERT_TRUE(receive(second, answer));
    EXPECT_EQ(answer.type, AttachType::refused);
    EXPECT_NE(answer.payload.find("node 7 already has a sysop attached"), std::string::npos) << answer.payload;
    // Both ends of the socket live in this process, so the pid the kernel reports for the first
    // client is the test's own.
    EXPECT_NE(answer.payload.find("on /dev/pts/9 (pid " + std::to_string(getpid()) + ")"), std::string::npos)
        << answer.payload;
    EXPECT_FALSE(second.pump());  // and closed

    Client list;
    ASSERT_TRUE(list.connectTo(socketPath()));
    list.sendMessage(AttachType::query);
    ASSERT_TRUE(receive(list, answer));
    ASSERT_EQ(answer.type, AttachType::info);
    AttachFields fields{reinterpret_cast<const uint8_t*>(answer.payload.data()), answer.payload.size()};
    EXPECT_EQ(attachField32(fields), 7u);
    EXPECT_EQ(attachField32(fields), static_cast<uint32_t>(getpid()));
    EXPECT_EQ(attachField16(fields), 0);    // minutes on
    EXPECT_EQ(attachFieldByte(fields), 1);  // a sysop is attached
    char text[256];
    EXPECT_STREQ(attachFieldText(fields, text), "Ann Reader");
    EXPECT_EQ(attachFieldByte(fields), 0);  // not waiting for a caller
    EXPECT_TRUE(fields.ok);
    EXPECT_FALSE(list.pump());
    // The first client is still attached and served.
    first.key('x');
    serveOnce();
    EXPECT_EQ(consoleReadKey(), 'x');
}

TEST_F(AttachServerTest, ASocketMadeBeforeTheNodeIsKnownIsListedAsWaitingAndThenTakesTheNodesName) {
    // SetUp configured the socket for node 7; this starts again with no node known, as a door that
    // is still waiting for its caller.
    attachClose();
    programSetNode(-1);
    attachConfigure((dir_ / "node%N.sock").string());
    char error[640];
    // The info a list gets: the node, and whether the door waits for a caller.
    auto expectListed = [](Client& list, int node, int waiting) {
        Received answer;
        list.sendMessage(AttachType::query);
        ASSERT_TRUE(receive(list, answer));
        ASSERT_EQ(answer.type, AttachType::info);
        AttachFields fields{reinterpret_cast<const uint8_t*>(answer.payload.data()), answer.payload.size()};
        // The unknown node was sent as 0xFFFFFFFF and becomes -1 again through the signed cast.
        EXPECT_EQ(static_cast<int32_t>(attachField32(fields)), node);
        // Pid, minutes and the attached flag are read only to get past them, since the fields can
        // be reached only in order.
        attachField32(fields);
        attachField16(fields);
        attachFieldByte(fields);
        char text[256];
        attachFieldText(fields, text);
        EXPECT_EQ(attachFieldByte(fields), waiting);
        EXPECT_TRUE(fields.ok);
    };
    ASSERT_TRUE(attachListenEarly(error, sizeof error)) << error;
    // With no node to put in place of %N, the early name carries the process id.
    std::string early = (dir_ / ("node" + std::to_string(getpid()) + ".sock")).string();
    EXPECT_EQ(attachSocketPath(), early);
    wireSetWaitingForCaller(true);
    Client list;
    ASSERT_TRUE(list.connectTo(early));
    ASSERT_NO_FATAL_FAILURE(expectListed(list, -1, 1));
    Client sysop;
    ASSERT_TRUE(sysop.connectTo(early));
    sysop.hello();
    Received welcome;
    ASSERT_TRUE(receive(sysop, welcome));
    ASSERT_EQ(welcome.type, AttachType::welcome);

    wireSetWaitingForCaller(false);
    programSetNode(7);  // the drop file is read
    // The wait after the node becomes known changes the socket's name: node7.sock appears and the
    // early file is gone.
    serveOnce();
    EXPECT_EQ(attachSocketPath(), socketPath());
    EXPECT_FALSE(std::filesystem::exists(early));
    Client again;
    ASSERT_TRUE(again.connectTo(socketPath()));
    ASSERT_NO_FATAL_FAILURE(expectListed(again, 7, 0));
    sysop.key('k');  // the sysop attached meanwhile stays attached
    serveOnce();
    EXPECT_EQ(consoleReadKey(), 'k');
    attachClose();
    EXPECT_FALSE(std::filesystem::exists(socketPath()));
}

TEST_F(AttachServerTest, BrokenToolsAndRandomBytesLeaveTheDoorServing) {
    serveOnce();
    // A fixed seed gives the same noise in each run, so a failure can be repeated.
    std::mt19937 random(5);
    std::string noise(3000, '\0');
    for (char& c : noise) c = static_cast<char>(random());
    // Type 99 with a length of 0 is a complete message at once, so the door closes the connection
    // for what it is and not for being late.
    noise[0] = 99;  // a first message the door does not know
    noise[1] = noise[2] = 0;
    Client stranger;
    ASSERT_TRUE(stranger.connectTo(socketPath()));
    stranger.sendRaw(noise);
    for (int i = 0; i < 5 && stranger.pump(); ++i) serveOnce();
    EXPECT_FALSE(stranger.pump());

    {
        Client broken;
        ASSERT_NO_FATAL_FAILURE(attach(broken));
        // Noise that holds no keys nor Ctrl-Break (those are what they say: keys), and so
        // only messages of other types, and lengths, at random.
        std::string garbage = noise.substr(1);
        // Every 3 and 4 is replaced, not just those in a type's place, because the random lengths
        // decide where each next message begins.
        for (char& c : garbage)
            if (c == 3 || c == 4) c = 0;
        broken.sendRaw(garbage);
        // The header promises two bytes and one follows. The explicit count of 3 keeps the zero
        // byte in the string.
        broken.sendRaw(std::string("\x03\x02\x00", 3) + "z");  // half a key: killed in the middle
        for (int i = 0; i < 5; ++i) serveOnce();
        EXPECT_EQ(keyboardCount(), 0);
    }
    // Gives the door waits in which to notice the hang-up; while it still held the broken client,
    // the next one would be refused.
    for (int i = 0; i < 3; ++i) serveOnce();
    Client next;
    ASSERT_NO_FATAL_FAILURE(attach(next));
    next.key('k');
    serveOnce();
    EXPECT_EQ(consoleReadKey(), 'k');
}

void pollOnce() { platformPoll(); }

TEST_F(AttachServerTest, CtrlCAtTheToolIsCtrlBreak) {
    Client client;
    ASSERT_NO_FATAL_FAILURE(attach(client));
    client.sendMessage(AttachType::ctrlBreak);
    serveOnce();
    serveOnce();
    // The waits above only note the request; the program ends at its next poll, with exit code
    // 255.
    EXPECT_EQ(scriptRun(pollOnce), 255);
    EXPECT_NE(scriptScreenRow(1).find("^C"), std::string::npos);
}

std::string script(const std::filesystem::path& dir, const std::string& body) {
    std::string path = (dir / "shell.sh").string();
    writeFile(path, "#!/bin/sh\n" + body);
    // The file is started as a program by its path, so it needs the execute bit.
    chmod(path.c_str(), 0755);
    return path;
}

// Everything a client gets until the shell's end: the start, the output joined, the end.
struct ShellSeen {
    bool started = false;
    bool ended = false;
    bool shellRunningInWelcome = false;
    std::string output;
};
void watchShell(Client& client, ShellSeen& seen, bool untilEnd = true) {
    Received message;
    while (client.next(message)) {
        // Offset 10 is the shell flag: a byte each for version and mode and four each for node and
        // pid come before it.
        if (message.type == AttachType::welcome) seen.shellRunningInWelcome = message.payload[10] == 1;
        if (message.type == AttachType::shellStart) {
            EXPECT_EQ(message.payload.size(), 3u + videoMemorySize);
            seen.started = true;
            // With untilEnd false the watching stops at the start message, which leaves the shell
            // running and lets the caller act in the middle of it.
            if (!untilEnd) return;
        }
        if (message.type == AttachType::shellOutput) seen.output += message.payload;
        if (message.type == AttachType::shellEnd) {
            seen.ended = true;
            return;
        }
    }
}

TEST_F(AttachServerTest, TheShellRunsOnAPseudoTerminalOfTheWindowsSizeWithItsKeys) {
    std::string shell = script(dir_,
                               "stty size\necho \"TERM=$TERM\"\nfor f in /proc/$$/fd/*; do readlink $f; done\n"
                               "read line\necho \"got $line\"\nexit 3\n");
    Client client;
    ASSERT_NO_FATAL_FAILURE(attach(client, 30, 100));
    // Sent just before the run with no host wait in between, because shell input taken while no
    // shell is running would be thrown away. The terminal turns the return into the newline that
    // read waits for.
    client.sendMessage(AttachType::shellInput, "hello\r");
    int callersLine = socket(AF_INET, SOCK_STREAM, 0);  // as a wire's socket: not closed at an exec
    EXPECT_EQ(attachRunProgram(shell.c_str(), ""), 3);
    close(callersLine);
    ShellSeen seen;
    // The run is over by now and its messages lie in the socket, so the client can read them all
    // without the door being served.
    watchShell(client, seen);
    EXPECT_TRUE(seen.started);
    EXPECT_TRUE(seen.ended);
    // The door's window of 80 x 23, not the client's 100 x 30: the status rows stay below it.
    EXPECT_NE(seen.output.find("23 80"), std::string::npos) << seen.output;
    EXPECT_NE(seen.output.find("TERM=xterm"), std::string::npos) << seen.output;
    EXPECT_NE(seen.output.find("got hello"), std::string::npos) << seen.output;
    // readlink shows an open socket as "socket:" and a number, so any such line would mean that
    // the shell had inherited one of the door's connections.
    EXPECT_EQ(seen.output.find("socket:"), std::string::npos) << seen.output;  // only the terminal
    // Screens again after the shell, whether or not the last one was drawn.
    Received screen;
    // The screen from attach was never reported drawn, yet a new one must come, because the
    // shell's end clears that wait.
    ASSERT_TRUE(receive(client, screen));
    EXPECT_EQ(screen.type, AttachType::screen);
}

TEST_F(AttachServerTest, TheToolIsToldWhyTheDoorEnds) {
    Client client;
    ASSERT_NO_FATAL_FAILURE(attach(client));
    programSetEndReason("run-time error 002 at 1A2B:0042");
    attachClose();
    Received message;
    // A last screen comes before the reason, so other messages are passed over until doorEnded.
    while (client.next(message, 2000) && message.type != AttachType::doorEnded) {}
    EXPECT_EQ(message.type, AttachType::doorEnded);
    EXPECT_EQ(message.payload, "run-time error 002 at 1A2B:0042");
}

TEST_F(AttachServerTest, TheShellGoesOnWhenTheToolDetachesAndShowsToTheNextOne) {
    std::string shell = script(dir_, "read line\necho \"got $line\" > result\nexit 0\n");
    Client first;
    ASSERT_NO_FATAL_FAILURE(attach(first));
    Client second;
    ShellSeen seen;
    // attachRunProgram keeps the main thread busy and serves the door from there, so both clients
    // have to act from a thread of their own.
    std::thread sysop([&] {
        ShellSeen before;
        watchShell(first, before, false);
        first.hangUp();  // detached while the shell runs
        // The door must have noticed the first hang-up before the second hello arrives, or it
        // would answer that somebody is already attached.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        if (!second.connectTo(socketPath())) return;
        second.hello();
        // The second client sees the shell start although it began long before: the door repeats
        // that message for whoever attaches during a shell.
        watchShell(second, seen, false);
        second.sendMessage(AttachType::shellInput, "again\r");
        watchShell(second, seen);
    });
    int status = attachRunProgram(shell.c_str(), "");
    // The join comes before seen is looked at, since the other thread writes to it until then.
    sysop.join();
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(seen.shellRunningInWelcome);
    EXPECT_TRUE(seen.started);
    EXPECT_TRUE(seen.ended);
    EXPECT_EQ(readFile((dir_ / "result").string()), "got again\n");
}

TEST_F(AttachServerTest, AnEndRequestHangsUpTheShellsTerminal) {
    // exec puts sleep in the shell script's place, so the hang-up reaches the very process whose
    // end is waited for.
    std::string shell = script(dir_, "exec sleep 30\n");
    std::thread bbs([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        platformRequestHangup();
    });
    auto start = std::chrono::steady_clock::now();
    int status = attachRunProgram(shell.c_str(), "");
    bbs.join();
    // A program ended by a signal is reported as 128 plus its number: SIGHUP is 1, so 129.
    EXPECT_EQ(status, 128 + SIGHUP);
    // Far below the 30 seconds of the sleep, so the run cannot have ended by itself.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(scriptRun(pollOnce), 0);  // the hang-up itself ends the door next
}

TEST_F(AttachServerTest, AProgramThatCannotStartGivesMinusOneAndNoShell) {
    Client client;
    ASSERT_NO_FATAL_FAILURE(attach(client));
    EXPECT_EQ(attachRunProgram((dir_ / "missing").c_str(), ""), -1);
    // Without this the undrawn first screen would hold back any other, and the quiet below would
    // prove less: now neither a shell message nor a changed screen may come.
    client.sendMessage(AttachType::screenDrawn);
    EXPECT_TRUE(quiet(client));
}

}  // namespace
