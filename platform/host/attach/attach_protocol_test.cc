/*
 * Checks the message reader, the writer and the path and directory helpers without a running door.
 * Messages are built by hand as strings and fed to the reader in pieces of chosen sizes, and what
 * comes out is compared with what went in. The writer works on a real socket pair with a small
 * send buffer, so that a flush stops partway. The directory tests work in a temporary directory
 * and change modes and owners there, while the default path is tested by changing the environment,
 * which is put back afterwards.
 */
#include "platform/host/attach/attach_protocol.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

// The length is given apart from any payload, so a test can announce more than a reader holds;
// 4,003 becomes the bytes A3 0F.
std::string header(AttachType type, size_t length) {
    return {static_cast<char>(type), static_cast<char>(length & 0xFF), static_cast<char>(length >> 8)};
}

std::string message(AttachType type, const std::string& payload) { return header(type, payload.size()) + payload; }

// Feeds bytes in chunks of the given sizes (cycled); returns each whole message as type and payload.
std::vector<std::pair<AttachType, std::string>> readAll(const std::string& bytes, std::vector<size_t> chunks) {
    static AttachReader reader;
    // The reader is static, so it is emptied here, or bytes left by one call would run into the
    // next.
    reader = AttachReader{};
    std::vector<std::pair<AttachType, std::string>> found;
    size_t at = 0;
    for (size_t i = 0; at < bytes.size(); ++i) {
        size_t room = 0;
        uint8_t* space = attachReaderSpace(reader, room);
        if (room == 0) {  // full, yet without a whole message: it would never read again
            ADD_FAILURE() << "the reader is stuck at byte " << at;
            break;
        }
        // A chunk is cut to the room the reader offers, as a real read would be.
        size_t n = std::min({chunks[i % chunks.size()], room, bytes.size() - at});
        std::memcpy(space, bytes.data() + at, n);
        at += n;
        attachReaderAdded(reader, n);
        AttachMessage m;
        // One read may complete several messages, and all must be taken out before the next read
        // for the room to be enough.
        while (attachReaderPeek(reader, m)) {
            EXPECT_LE(m.length, attachMaxPayload);
            found.emplace_back(m.type, std::string(reinterpret_cast<const char*>(m.payload), m.length));
            attachReaderDrop(reader);
        }
    }
    return found;
}

TEST(AttachReaderTest, MessagesComeOutWholeWhateverTheReadsCutThemInto) {
    std::string screen(4003, 'x');
    // The key's second byte is NUL, so the string needs its length given.
    std::string stream = message(AttachType::key, std::string("\x48\x00", 2)) + message(AttachType::screenDrawn, "") +
                         message(AttachType::screen, screen) + message(AttachType::shellInput, "ls\r");
    std::vector<std::pair<AttachType, std::string>> expected = {{AttachType::key, std::string("\x48\x00", 2)},
                                                                {AttachType::screenDrawn, ""},
                                                                {AttachType::screen, screen},
                                                                {AttachType::shellInput, "ls\r"}};
    // Single bytes cut inside each header, while the largest sizes bring all 4,020 bytes in one
    // read.
    for (std::vector<size_t> chunks : {std::vector<size_t>{1}, {2, 7}, {4096}, {stream.size()}}) {
        SCOPED_TRACE(chunks[0]);
        EXPECT_EQ(readAll(stream, chunks), expected);
    }
}

TEST(AttachReaderTest, AMessageLongerThanAnySenderWritesIsPassedOver) {
    std::string huge = header(AttachType::key, 60000) + std::string(60000, 'k');  // would be 30,000 keys
    std::string stream = huge + message(AttachType::key, "ab");
    std::vector<std::pair<AttachType, std::string>> expected = {{AttachType::key, "ab"}};
    // The 61st read holds the last 3 bytes of the long message and the 5 of the short one, so
    // skipping must stop in the middle of a read.
    EXPECT_EQ(readAll(stream, {1000}), expected);
    // Here the first read ends right after the header, leaving 60,000 bytes to skip; the large
    // chunk is cut to the reader's room.
    EXPECT_EQ(readAll(stream, {3, 65536}), expected);
}

TEST(AttachReaderTest, RandomBytesNeverStickTheReaderNorGiveAnOverlongMessage) {
    // The fixed seed gives the same noise in each run, so a failure can be repeated.
    std::mt19937 random(11);
    for (int run = 0; run < 20; ++run) {
        std::string noise(50000, '\0');
        for (char& c : noise) c = static_cast<char>(random());
        readAll(noise, {1, 17, 300, 9000});  // it checks both on every read
    }
}

TEST(AttachWriterTest, WhatTheSocketCannotTakeWaitsAndAClosedPeerIsReported) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    int small = 4096;
    // The small send buffer makes sure the socket cannot take all 57,365 bytes at once.
    setsockopt(pair[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    static AttachWriter writer;
    writer.length = 0;
    std::string payload(attachMaxPayload, 's');
    int appended = 0;
    while (attachWriterAppend(writer, AttachType::shellOutput, reinterpret_cast<const uint8_t*>(payload.data()),
                              payload.size()))
        ++appended;
    EXPECT_EQ(appended, 7);  // 64 KiB of buffer: seven messages of 8,195 bytes, not eight
    size_t before = writer.length;
    EXPECT_TRUE(attachWriterFlush(writer, pair[0]));
    // Something must be left over for the last flush too: with an empty writer it would send
    // nothing and return true.
    EXPECT_GT(writer.length, 0u);
    EXPECT_LT(writer.length, before);
    // What arrives is the start of the stream, unbroken.
    char head[attachHeaderSize];
    ASSERT_EQ(recv(pair[1], head, sizeof head, 0), static_cast<ssize_t>(sizeof head));
    EXPECT_EQ(head[0], static_cast<char>(AttachType::shellOutput));
    close(pair[1]);
    EXPECT_FALSE(attachWriterFlush(writer, pair[0]));
    close(pair[0]);
}

TEST(AttachPathTest, PercentNIsTheNodeElseTheProcessId) {
    struct Case {
        const char* pattern;
        int node;
        const char* path;
    };
    // The third case shows that 0 is a node number and does not fall back to the process id, which
    // is 4242 here.
    const Case cases[] = {
        {"/run/kezboard/node%N.sock", 3, "/run/kezboard/node3.sock"},
        {"/run/kezboard/node%N.sock", -1, "/run/kezboard/node4242.sock"},
        {"/tmp/%N/%N", 0, "/tmp/0/0"},
        {"/tmp/100%%-%N", 12, "/tmp/100%-12"},
        {"/tmp/a%", 1, "/tmp/a%"},
        {"/tmp/%n%x", 1, "/tmp/%n%x"},
    };
    for (const Case& c : cases) {
        char path[64];
        EXPECT_TRUE(attachExpandPath(c.pattern, c.node, 4242, path, sizeof path));
        EXPECT_STREQ(path, c.path) << c.pattern;
    }
    // The result would be /run/node3.sock, 15 characters, where 11 and the NUL fit.
    char small[12];
    EXPECT_FALSE(attachExpandPath("/run/node%N.sock", 3, 1, small, sizeof small));
}

class AttachDirectoryTest : public TempDirTest {
protected:
    AttachDirectoryTest() : TempDirTest("attach-dir") {}
};

bool checkDirectory(const std::string& directory, bool create, std::string& error) {
    char reason[512] = "";
    bool ok = attachCheckDirectory(directory.c_str(), create, reason, sizeof reason);
    error = reason;
    return ok;
}

TEST_F(AttachDirectoryTest, TheDefaultDirectoryIsMadePrivateAndOnlyAPrivateOneIsTaken) {
    std::string error;
    std::string made = (dir_ / "kezboard").string();
    ASSERT_TRUE(checkDirectory(made, true, error)) << error;
    struct stat info {};
    ASSERT_EQ(stat(made.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_TRUE(checkDirectory(made, false, error)) << error;

    EXPECT_FALSE(checkDirectory((dir_ / "missing").string(), false, error));
    EXPECT_NE(error.find("no directory"), std::string::npos) << error;
    writeFile((dir_ / "file").string(), "x");
    // With create set, an existing file is still refused: nothing is made, since lstat finds it.
    EXPECT_FALSE(checkDirectory((dir_ / "file").string(), true, error));
    EXPECT_NE(error.find("is not a directory"), std::string::npos) << error;
    chmod(made.c_str(), 0770);
    EXPECT_FALSE(checkDirectory(made, false, error));
    EXPECT_NE(error.find("writable by nobody else"), std::string::npos) << error;
    // Only root can give a directory away. The mode goes back to 0700 first, so that the owner
    // alone causes the refusal.
    if (geteuid() == 0) {  // another user's directory, as someone may leave in /tmp
        chmod(made.c_str(), 0700);
        ASSERT_EQ(chown(made.c_str(), 65534, 65534), 0);
        EXPECT_FALSE(checkDirectory(made, false, error));
    }
}

TEST(AttachPathTest, TheDefaultDirectoryIsTheRuntimeDirectoryElseOnePerUserInTmp) {
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    // Copied, because changing the environment may invalidate the pointer getenv returned.
    std::string restore = saved ? saved : "";
    setenv("XDG_RUNTIME_DIR", "/run/user/1000", 1);
    char directory[64];
    attachDefaultDirectory(directory, sizeof directory);
    EXPECT_STREQ(directory, "/run/user/1000/kezboard");
    unsetenv("XDG_RUNTIME_DIR");
    attachDefaultDirectory(directory, sizeof directory);
    EXPECT_EQ(std::string(directory), "/tmp/kezboard-" + std::to_string(geteuid()));
    if (saved) setenv("XDG_RUNTIME_DIR", restore.c_str(), 1);
}

}  // namespace
