/*
 * Checks the attach command through its entry point: exit codes, the complaints on standard error,
 * the reading of a node number as a socket path, and the table of running doors. The listing test
 * plays both sides in one process: a second thread keeps serving the door's socket while the
 * test's own thread runs the client. Captured output is then compared with the exact text.
 */
#include "platform/host/attach/attach_client.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/host/attach/attach_server.h"
#include "platform/host/attach/attach_socket.h"
#include "platform/host/poll_set.h"
#include "platform/pc/program.h"
#include "platform/scripted/scripted.h"
#include "tests/support/test_support.h"

namespace {

// Builds argv as a program's main gets it: the name first and a null pointer last, which the count
// leaves out.
int runClient(std::vector<const char*> argv) {
    argv.insert(argv.begin(), "kezboard");
    argv.push_back(nullptr);
    return attachClientMain(static_cast<int>(argv.size()) - 1, const_cast<char**>(argv.data()));
}

TEST(AttachClientTest, AWrongCommandLineIsCode2) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(runClient({"attach", "--com1=stdio"}), 2);
    EXPECT_EQ(runClient({"attach", "a.sock", "b.sock"}), 2);
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("unknown option '--com1=stdio'"), std::string::npos) << said;
    EXPECT_NE(said.find("one socket path only"), std::string::npos) << said;
}

TEST(AttachClientTest, ANumberNamesTheNodesSocketAndAnythingElseIsAPath) {
    struct Case {
        const char* argument;
        const char* path;  // nullptr: taken as a path
    };
    const Case cases[] = {
        {"1", "/run/kez/node1.sock"},
        {"042", "/run/kez/node42.sock"},  // as the door writes the number
        {"node1.sock", nullptr},
        {"./1", nullptr},
        {"1.sock", nullptr},
        {"-1", nullptr},
        {"", nullptr},
        {"1234567890", nullptr},  // no node number is that long
    };
    for (const Case& c : cases) {
        char out[64] = "";
        bool node = attachNodeSocketPath(c.argument, "/run/kez", out, sizeof out);
        EXPECT_EQ(node, c.path != nullptr) << c.argument;
        if (c.path) {
            EXPECT_STREQ(out, c.path);
        }
    }
    // The path needs 20 bytes with its final null, so 8 cannot hold it.
    char tiny[8];
    EXPECT_FALSE(attachNodeSocketPath("1", "/run/kez", tiny, sizeof tiny));  // does not fit
}

class AttachListTest : public TempDirTest {
protected:
    AttachListTest() : TempDirTest("attach-list") {}
    void TearDown() override {
        attachClose();
        TempDirTest::TearDown();
    }
};

TEST_F(AttachListTest, TheListShowsEachRunningDoorAndPassesOverTheRest) {
    std::string directory = dir_.string();
    testing::internal::CaptureStdout();
    EXPECT_EQ(runClient({"attach", ("--console-dir=" + directory).c_str()}), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "No door is running with its console in " + directory + ".\n");

    scriptReset();
    programSetNode(12);
    // The literal is split because a hex escape takes in every hex digit after it, and "be" would
    // join \x8E.
    programSetCaller(
        textOf("Bo \x8E"
               "berg"));  // CP437 for an A with diaeresis
    attachConfigure(directory + "/node%N.sock");
    // A dead door's socket and a file beside the running door's.
    int stale = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string stalePath = directory + "/node3.sock";
    std::strncpy(address.sun_path, stalePath.c_str(), sizeof address.sun_path - 1);
    // Binding creates the socket's file and closing leaves it there; with nobody listening, a
    // connect to it is refused.
    ASSERT_EQ(bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    close(stale);
    writeFile(directory + "/notes.txt", "x");

    auto serve = [] {  // one of the door's waits
        pollfd fds[8];
        int count = attachPollSource.fds(fds, 8);
        // After a timeout or a failed poll no descriptor may look ready to done().
        if (poll(fds, static_cast<nfds_t>(count), 10) <= 0)
            for (int i = 0; i < count; ++i) fds[i].revents = 0;
        attachPollSource.done(fds, count, false);
    };
    // The socket must exist before the client looks through the directory, so the first wait runs
    // ahead of the thread.
    serve();  // the socket is made
    std::atomic<bool> listed{false};
    std::thread door([&] {
        while (!listed) serve();
    });
    testing::internal::CaptureStdout();
    int code = runClient({"attach", ("--console-dir=" + directory).c_str()});
    // Set before the join, or the thread would never end; its current wait lasts 10 ms at most.
    listed = true;
    door.join();
    std::string shown = testing::internal::GetCapturedStdout();
    EXPECT_EQ(code, 0);
    std::string pid = std::to_string(getpid());
    // The PID fills 9 columns. The caller's name is 8 characters, though 9 bytes in UTF-8, so 18
    // blanks bring it to 26 columns.
    EXPECT_EQ(shown,
              "NODE  PID      CALLER                     MINUTES  SYSOP SOCKET\n"
              "12    " +
                  pid + blanks(9 - static_cast<int>(pid.size())) +
                  "Bo \xC3\x84"
                  "berg" +
                  blanks(18) + "       0  no    " + directory + "/node12.sock\n");
}

}  // namespace
