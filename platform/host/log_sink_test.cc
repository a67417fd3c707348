/*
 * Checks the log's lines at two levels: logFormat on a fixed time, where the exact text can be
 * compared, and logSinkWrite on a real file in a temporary directory. The file tests show that
 * opening keeps what is already there, and that eight processes appending at once leave only whole
 * lines. The sink is one per process, so the fixture closes it after each test.
 */
#include "platform/host/log_sink.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/pc/machine.h"
#include "platform/pc/program.h"
#include "tests/support/test_support.h"

namespace {

// The time is filled in by hand and logFormat prints its fields as they are, so neither clock nor
// time zone matters. capacity must not exceed logLineCapacity, the size of the buffer.
std::string format(std::string_view dosText, std::string_view hostText = {}, int node = 3, size_t capacity = 512) {
    tm when{};
    when.tm_year = 2025 - 1900;
    when.tm_mon = 0;
    when.tm_mday = 2;
    when.tm_hour = 3;
    when.tm_min = 4;
    when.tm_sec = 5;
    char line[logLineCapacity];
    size_t n = logFormat(line, capacity, when, node, 4242, dosText, hostText);
    return std::string(line, n);
}

TEST(LogSinkTest, ALineIsStampedAndCannotBreakIntoTwo) {
    EXPECT_EQ(format("start: GAP"), "2025-01-02 03:04:05 node 3 pid 4242: start: GAP\n");
    EXPECT_EQ(format("x", {}, -1), "2025-01-02 03:04:05 node 4242 pid 4242: x\n");  // no node: the process id
    // The PC's characters as UTF-8; control characters (an ESC, a line end) as "?".
    EXPECT_EQ(format("Caf\x82 \x1b[2J\r\n\x7f"), "2025-01-02 03:04:05 node 3 pid 4242: Caf\xC3\xA9 ?[2J???\n");
    // A host path and error as they are (UTF-8 stays), but no line end inside them.
    EXPECT_EQ(format("end: ", "/srv/b\xC3\xA9/x\n"), "2025-01-02 03:04:05 node 3 pid 4242: end: /srv/b\xC3\xA9/x?\n");
    // A long line is cut, its line end kept, and a character is never cut in half.
    const std::string stamp = "2025-01-02 03:04:05 node 3 pid 4242: ";
    // Six bytes past the stamp: one is kept for the LF, and the five left hold two characters of
    // two bytes each. A third would need six, so it is dropped whole.
    std::string cut = format(std::string(100, '\x82'), {}, 3, stamp.size() + 6);
    EXPECT_EQ(cut, stamp + "\xC3\xA9\xC3\xA9\n");
}

class LogFileTest : public TempDirTest {
protected:
    LogFileTest() : TempDirTest("log") {}
    void TearDown() override {
        // Closed before the base class tears down, or the descriptor would stay open into the next
        // test.
        logSinkClose();
        TempDirTest::TearDown();
    }
};

TEST_F(LogFileTest, LinesAreAppendedToWhatIsThere) {
    writeFile("kez.log", "earlier line\n");
    char error[256] = "";
    ASSERT_TRUE(logSinkOpen("kez.log", error, sizeof error)) << error;
    programSetNode(7);
    logSinkWrite("board saved: ", "x", false);
    logSinkWrite("end", {}, false);
    programReset();
    std::string log = readFile("kez.log");
    EXPECT_EQ(log.rfind("earlier line\n", 0), 0u);
    // 13 is the length of the earlier line with its line end.
    std::istringstream lines(log.substr(13));
    std::string first, second, third;
    std::getline(lines, first);
    std::getline(lines, second);
    EXPECT_FALSE(std::getline(lines, third));
    EXPECT_NE(first.find(" node 7 pid " + std::to_string(getpid()) + ": board saved: x"), std::string::npos) << first;
    EXPECT_TRUE(second.ends_with(": end")) << second;

    // Opening a directory for writing fails, which gives a sure error without relying on
    // permissions.
    EXPECT_FALSE(logSinkOpen(".", error, sizeof error));  // a directory
    EXPECT_NE(std::string(error).find("cannot open the log ."), std::string::npos) << error;
}

// Several nodes append to one log at once: every line arrives whole.
TEST_F(LogFileTest, NodesWritingAtOnceNeverMixInsideALine) {
    constexpr int nodes = 8;
    constexpr int linesEach = 400;
    // Long enough to make mixing likely to show, yet with stamp and tail still under
    // logLineCapacity, so no line is cut.
    const std::string body(1500, 'x');
    pid_t children[nodes];
    for (int node = 0; node < nodes; ++node) {
        children[node] = fork();
        if (children[node] == 0) {
            char error[256];
            // A child can report only through its exit status. _exit also keeps it from running
            // the test program's own exit handlers.
            if (!logSinkOpen("kez.log", error, sizeof error)) _exit(1);
            programSetNode(node);
            for (int i = 0; i < linesEach; ++i) logSinkWrite(std::to_string(node) + ":" + body, ":end", false);
            _exit(0);
        }
    }
    for (pid_t child : children) {
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::istringstream log(readFile("kez.log"));
    int counted[nodes] = {};
    std::string line;
    while (std::getline(log, line)) {
        size_t at = line.find("pid ");
        // The first ": " after the pid ends the stamp, and the node's digit follows it; one digit
        // is enough for eight nodes. If "pid " is missing, this search fails as well and the
        // assertion stops the test.
        size_t colon = line.find(": ", at);
        ASSERT_NE(colon, std::string::npos) << line.substr(0, 80);
        int node = line[colon + 2] - '0';
        ASSERT_TRUE(node >= 0 && node < nodes) << line.substr(0, 80);
        ASSERT_EQ(line.substr(colon + 2), std::to_string(node) + ":" + body + ":end") << line.substr(0, 80);
        ASSERT_NE(line.find(" node " + std::to_string(node) + " "), std::string::npos);
        ++counted[node];
    }
    // The loop above proves that the lines are whole; the counts prove that none was lost.
    for (int node = 0; node < nodes; ++node) EXPECT_EQ(counted[node], linesEach) << node;
}

}  // namespace
