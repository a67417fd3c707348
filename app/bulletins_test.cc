// The Make command: both bulletin formats byte for byte, page breaks, the file name from
// the number and the BBS directory, the screen, and what failures leave behind.
#include "app/bulletins.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/board_list.h"
#include "app/listing.h"

#include "platform/scripted/scripted.h"
#include "tests/support/bbs_fixture.h"

namespace {

// Each test writes kezboard.lst, runs the whole door with queued keys, then compares the exit
// code, the files in bbs/display and the saved screen. The expected bytes are spelled out here
// instead of taken from the application's constants, so a change to the heading or the rule shows
// up as a failure. The later tests fork: one to confine a file-size limit to a child, the others
// to let several nodes work on one list at once. A child can report only through its exit code,
// which the parent collects with waitpid.
const std::string heading = "BBS Name                        Phone Number    BBS Type       Max Baud   24hr";
const std::string rule(78, '-');
const std::string crlf = "\r\n";

/// "Board 1" ... "Board n", each with CR LF.
std::string boards(int first, int last) {
    std::string s;
    for (int i = first; i <= last; ++i) s += "Board " + std::to_string(i) + crlf;
    return s;
}

class BulletinsTest : public TempBbsTest {
protected:
    BulletinsTest() : TempBbsTest("make") {}
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(TempBbsTest::SetUp());
        // Make does not create this directory itself; without it the door ends with code 3, as
        // FileErrorsEndTheDoor shows.
        std::filesystem::create_directory("bbs/display");
        writeSysdat();
    }
    /// Make with the number typed, the ANSI answer key, and ENTER at the closing pause.
    /// `ends`: the door ends inside the command, before its closing pause.
    int make(const std::string& number, char ansi, bool ends = false) {
        // The ANSI answer is a single key with no ENTER after it, so make("7", 'Y') queues
        // "7\rY\r". With `ends` the last ENTER is left out because no pause is there to read it.
        return runLocalLogon(afterStartup<makeBulletins>, number + "\r" + ansi + (ends ? "" : "\r"));
    }
};

TEST_F(BulletinsTest, BothFormatsByteForByte) {
    const std::string plainHead1of1 = "@CLS@* Page 1 of 1 *" + crlf + heading + crlf + rule + crlf;
    // The page line is magenta, yellow is switched on before its line end for the two heading
    // lines, and the reset follows the rule's line end, so the boards themselves carry no colour
    // codes.
    const std::string ansiHead1of1 =
        "\x1b[1;35m@CLS@* Page 1 of 1 *\x1b[1;33m" + crlf + heading + crlf + rule + crlf + "\x1b[0m";
    // 78 + 12 = 90 characters; the tail must be missing from both formats.
    const std::string longLine = std::string(78, 'L') + "cut off here";
    struct Case {
        const char* what;
        // In the last case the list literal is split after \x1a because the B of "Board 3" is a
        // hex digit and would be read as part of the escape. Everything from that mark on is
        // ignored, and Board 2 gains the line end it lacked.
        std::string list, plain, ansi;
    } cases[] = {
        {"empty list", "", "", ""},
        {"one line", "Board 1\r\n", plainHead1of1 + "Board 1\r\n", ansiHead1of1 + "Board 1\r\n"},
        {"19 lines: one page", boards(1, 19), plainHead1of1 + boards(1, 19), ansiHead1of1 + boards(1, 19)},
        {"20 lines: two pages", boards(1, 20),
         "@CLS@* Page 1 of 2 *" + crlf + heading + crlf + rule + crlf + boards(1, 19) + "@CLS@* Page 2 of 2 *" + crlf +
             heading + crlf + rule + crlf + boards(20, 20),
         "\x1b[1;35m@CLS@* Page 1 of 2 *\x1b[1;33m" + crlf + heading + crlf + rule + crlf + "\x1b[0m" + boards(1, 19) +
             "\x1b[1;35m@CLS@* Page 2 of 2 *\x1b[1;33m" + crlf + heading + crlf + rule + crlf + "\x1b[0m" +
             boards(20, 20)},
        {"line longer than 78 cut", longLine + crlf + "next\r\n",
         plainHead1of1 + std::string(78, 'L') + crlf + "next\r\n",
         ansiHead1of1 + std::string(78, 'L') + crlf + "next\r\n"},
        {"last line without line end, then a mark",
         "Board 1\r\nBoard 2\x1a"
         "Board 3\r\n",
         plainHead1of1 + "Board 1\r\nBoard 2\r\n", ansiHead1of1 + "Board 1\r\nBoard 2\r\n"},
    };
    for (const Case& c : cases) {
        writeFile("kezboard.lst", c.list);
        // Bulletins of the previous case must go, or a Make that wrote nothing could be judged by
        // old files.
        std::filesystem::remove("bbs/display/bullet7.bbs");
        std::filesystem::remove("bbs/display/bullet7.ans");
        ASSERT_EQ(make("7", 'Y'), 0) << c.what << ": " << scriptStandardOutput();
        EXPECT_EQ(readFile("bbs/display/bullet7.bbs"), c.plain) << c.what;
        EXPECT_EQ(readFile("bbs/display/bullet7.ans"), c.ansi) << c.what;
        // For the empty list the expected text is empty too, so this checks separately that a file
        // of no bytes is still written.
        EXPECT_TRUE(std::filesystem::exists("bbs/display/bullet7.ans")) << c.what;
    }
    // The {} becomes a default-constructed directory_iterator, which is the end iterator, so the
    // distance is the number of entries: the .bbs and the .ans.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("bbs/display"), {}), 2);  // no temporary left
}

/// A list of `count` short lines ("B" and CR LF).
std::string shortLines(int count) {
    std::string list;
    list.reserve(static_cast<size_t>(count) * 3);
    for (int i = 0; i < count; ++i) list += "B\r\n";
    return list;
}

TEST_F(BulletinsTest, PageCountRoundsUpAndDoesNotWrap) {
    // 38 lines: exactly two pages; 39: a third with one line. The page line carries the total,
    // which holds far beyond 32,767 pages.
    const struct {
        int lines;
        int pages;
    } cases[] = {{38, 2}, {39, 3}, {700000, 36843}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        writeFile("kezboard.lst", shortLines(c.lines));
        ASSERT_EQ(make("1", 'n'), 0);
        std::string plain = readFile("bbs/display/bullet1.bbs");
        std::string total = " of " + std::to_string(c.pages) + " *\r\n";
        EXPECT_EQ(plain.rfind("@CLS@* Page 1" + total, 0), 0u);
        size_t last = plain.rfind("@CLS@* Page ");
        int lastBoards = c.lines - (c.pages - 1) * 19;
        EXPECT_EQ(plain.substr(last), "@CLS@* Page " + std::to_string(c.pages) + total + heading + crlf + rule + crlf +
                                          shortLines(lastBoards));
        EXPECT_EQ(plain.find("Page " + std::to_string(c.pages + 1)), std::string::npos);
    }
}

TEST_F(BulletinsTest, FileNameFromNumberAndDirectory) {
    writeFile("kezboard.lst", "Board 1\r\n");
    struct Case {
        // `file` is the expected path without its extension; .bbs and .ans are added in the loop.
        const char *directory, *typed, *file;
        char ansi;
        // Only y and Y ask for the ANSI file; ENTER, n, N and x all count as no.
        bool withAnsi;
    } cases[] = {
        {"bbs", "7", "bbs/display/bullet7", 'y', true},
        {"bbs\\", "7", "bbs/display/bullet7", 'Y', true},     // no doubled backslash
        {"bbs", "150", "bbs/display/bullet150", 'n', false},  // no range check
        {"bbs", "0", "bbs/display/bullet0", '\r', false},
        {"bbs", "-3", "bbs/display/bullet-3", 'x', false},
        {"bbs", "abc", "bbs/display/bullet0", 'N', false},  // not a number: 0
        {"bbs", "", "bbs/display/bullet0", 'y', true},
        {"bbs", " 12", "bbs/display/bullet12", 'y', true},
    };
    for (const Case& c : cases) {
        std::filesystem::remove_all("bbs/display");
        std::filesystem::create_directory("bbs/display");
        writeKezConfig(c.directory);
        ASSERT_EQ(make(c.typed, c.ansi), 0) << c.directory << " " << c.typed << ": " << scriptStandardOutput();
        std::string file = c.file;
        EXPECT_TRUE(std::filesystem::exists(file + ".bbs")) << file;
        // Comparing with the flag also checks that no .ans appears when colour was declined.
        EXPECT_EQ(std::filesystem::exists(file + ".ans"), c.withAnsi) << file;
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator("bbs/display"), {}), c.withAnsi ? 2 : 1);
    }
}

TEST_F(BulletinsTest, ScreenOfTheCommand) {
    writeFile("kezboard.lst", "Board 1\r\n");
    ASSERT_EQ(make("42", 'y'), 0);
    const std::string expected[] = {
        "",
        "",
        "     What bulletin number (1..99) ? 42",
        "",
        "     Use ANSI color (y/N) ? Yes",
        "",
        "     Calculating Page Breaks ..... Finished.",
        "     Generating ASCII Bulletin ... Finished.",
        "     Generating ANSI Bulletin .... Finished.",
        "",
        "                          Press <ENTER> for Menu...",
    };
    // Rows count from 0 and columns from 1, so expected[0] is a filler that is not compared.
    for (int row = 1; row <= 10; ++row) EXPECT_EQ(rowAtExit[row], padded(expected[row])) << "row " << row;
    EXPECT_EQ(attrAtExit[2][6], 7);
    // Five blanks and the 31 characters of the prompt put the first typed digit in column 37.
    EXPECT_EQ(attrAtExit[2][37], 14);  // the typed number
    EXPECT_EQ(attrAtExit[4][29], 14);  // the answer
    for (int row = 6; row <= 8; ++row) {
        EXPECT_EQ(attrAtExit[row][6], 7) << row;
        EXPECT_EQ(attrAtExit[row][36], 11) << row;
    }
    EXPECT_GE(scriptPausedMs(), 250);

    ASSERT_EQ(make("42", 'n'), 0);
    EXPECT_EQ(rowAtExit[4], padded("     Use ANSI color (y/N) ? No"));
    // Without the ANSI line the blank row moves up to 8 and the pause from row 10 to row 9.
    EXPECT_EQ(rowAtExit[8], padded(""));
    EXPECT_EQ(rowAtExit[9], padded("                          Press <ENTER> for Menu..."));
}

TEST_F(BulletinsTest, FileErrorsEndTheDoor) {
    // No list: the door ends after the page-count text.
    ASSERT_EQ(make("1", 'y', true), 2);
    // rfind with position 0 tests for a prefix, so the text after "at " is left open.
    EXPECT_EQ(scriptStandardOutput().rfind("Runtime error 002 at ", 0), 0u) << scriptStandardOutput();
    EXPECT_EQ(rowAtExit[6], padded("     Calculating Page Breaks ..... "));

    // No display directory: the door ends after the Generating text.
    writeFile("kezboard.lst", "Board 1\r\n");
    std::filesystem::remove_all("bbs/display");
    // The list can be read now, so the page count finishes and the failure comes when the plain
    // bulletin is to be written.
    ASSERT_EQ(make("1", 'y', true), 3);
    EXPECT_EQ(rowAtExit[7], padded("     Generating ASCII Bulletin ... "));
}

TEST_F(BulletinsTest, TwoMillionBoardsMakeAndList) {
    // The list written here, in one go: "Board N" lines, two million of them.
    constexpr int count = 2000000;
    std::string list;
    list.reserve(static_cast<size_t>(count) * 16);
    for (int i = 1; i <= count; ++i) list += "Board " + std::to_string(i) + crlf;
    writeFile("kezboard.lst", list);

    ASSERT_EQ(make("2", 'n'), 0);
    constexpr int pages = (count + 18) / 19;  // 105,264
    std::string plain = readFile("bbs/display/bullet2.bbs");
    EXPECT_EQ(plain.rfind("@CLS@* Page 1 of 105264 *\r\n", 0), 0u);
    EXPECT_EQ(plain.substr(plain.rfind("@CLS@* Page ")), "@CLS@* Page " + std::to_string(pages) + " of 105264 *" +
                                                             crlf + heading + crlf + rule + crlf +
                                                             boards(count - 2, count));  // 2,000,000 = 19 x 105,263 + 3
    EXPECT_NE(scriptLog().find("make: bulletin 2, 2000000 boards on 105264 pages"), std::string::npos) << scriptLog();

    // Listed nonstop from the first pause to the last board.
    ASSERT_EQ(runLocalLogon(afterStartup<listBoards>, "N\r"), 0);
    EXPECT_EQ(rowAtExit[19], padded("Board 1999999"));
    EXPECT_EQ(rowAtExit[20], padded("Board 2000000"));
}

TEST_F(BulletinsTest, AReadOnlyBulletinIsNotReplacedNorTheOtherOfItsPair) {
    // The sysop protected a bulletin: DOS refuses to overwrite it, and so does Make, which then
    // leaves the other one of the pair as it was too.
    writeFile("kezboard.lst", boards(1, 3));
    for (const char* protectedOne : {"bbs/display/bullet4.bbs", "bbs/display/bullet4.ans"}) {
        SCOPED_TRACE(protectedOne);
        writeFile("bbs/display/bullet4.bbs", "old plain\r\n");
        writeFile("bbs/display/bullet4.ans", "old ansi\r\n");
        ASSERT_EQ(chmod(protectedOne, 0444), 0);
        EXPECT_EQ(make("4", 'y', true), 5);
        EXPECT_EQ(scriptStandardOutput().rfind("Runtime error 005 at ", 0), 0u) << scriptStandardOutput();
        EXPECT_EQ(readFile("bbs/display/bullet4.bbs"), "old plain\r\n");
        EXPECT_EQ(readFile("bbs/display/bullet4.ans"), "old ansi\r\n");
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator("bbs/display"), {}), 2);  // no temporary
        EXPECT_NE(scriptLog().find("read-only"), std::string::npos) << scriptLog();
        std::filesystem::remove(protectedOne);
    }
}

TEST_F(BulletinsTest, TemporariesOfMakesThatNoLongerRunAreRemoved) {
    writeFile("kezboard.lst", boards(1, 3));
    // A process that has ended and been waited for: its number names no running program.
    pid_t gone = fork();
    ASSERT_GE(gone, 0);
    if (gone == 0) _exit(0);
    waitpid(gone, nullptr, 0);
    auto nameOf = [](uint32_t id) {
        char name[16];
        std::snprintf(name, sizeof name, "KB%06X.TMP", id);
        return std::string("bbs/display/") + name;
    };
    const std::string stale = nameOf(static_cast<uint32_t>(gone));
    const std::string running = nameOf(1);  // init runs as long as the system does
    const std::string others[] = {"bbs/display/KBNOTHEX.TMP", "bbs/display/KB1234567.TMP", "bbs/display/notes.tmp"};
    writeFile(stale, "half a bulletin");
    writeFile(running, "another node's bulletin under way");
    for (const std::string& other : others) writeFile(other, "the sysop's");
    ASSERT_EQ(make("6", 'n'), 0) << scriptStandardOutput();
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_TRUE(std::filesystem::exists(running));
    for (const std::string& other : others) EXPECT_TRUE(std::filesystem::exists(other)) << other;
    EXPECT_TRUE(std::filesystem::exists("bbs/display/bullet6.bbs"));
    EXPECT_NE(scriptLog().find(stale.substr(12) + ", left by a program that no longer runs"), std::string::npos)
        << scriptLog();
}

TEST_F(BulletinsTest, AFullDiskLeavesTheOldPairWhole) {
    writeFile("kezboard.lst", boards(1, 100));
    ASSERT_EQ(make("9", 'y'), 0);
    const auto plainSize = std::filesystem::file_size("bbs/display/bullet9.bbs");
    const auto ansiSize = std::filesystem::file_size("bbs/display/bullet9.ans");
    ASSERT_LT(plainSize, ansiSize);
    // The disk fills up part-way through the plain bulletin, or once it is whole, part-way
    // through the ANSI one.
    for (auto room : {plainSize / 2, (plainSize + ansiSize) / 2}) {
        SCOPED_TRACE(room);
        writeFile("bbs/display/bullet5.bbs", "the old plain bulletin\r\n");
        writeFile("bbs/display/bullet5.ans", "the old ANSI bulletin\r\n");
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            signal(SIGXFSZ, SIG_IGN);
            rlimit limit{room, room};
            setrlimit(RLIMIT_FSIZE, &limit);
            _exit(make("5", 'y', true));
        }
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 101);
        EXPECT_EQ(readFile("bbs/display/bullet5.bbs"), "the old plain bulletin\r\n");
        EXPECT_EQ(readFile("bbs/display/bullet5.ans"), "the old ANSI bulletin\r\n");
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator("bbs/display"), {}), 4);  // no temporary
    }
}

/// Runs `body` in `count` child processes at once; true when every one of them ended with 0.
bool inChildren(int count, int (*body)(int child)) {
    std::vector<pid_t> children;
    for (int i = 0; i < count; ++i) {
        pid_t pid = fork();
        if (pid == 0) _exit(body(i));
        children.push_back(pid);
    }
    bool allWell = true;
    // Goes on after a failure so that no child is left uncollected.
    for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        // A failed fork stored -1, and waitpid(-1) waits for any child, so a good status alone
        // would prove nothing; pid > 0 makes the result false.
        allWell = allWell && pid > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    return allWell;
}

/// Make with short idle steps: a node waits for the others' locks in real time.
int makeNow(const std::string& number, char ansi) {
    return runLocalLogon(afterStartup<makeBulletins>, number + "\r" + ansi + "\r", "LOCAL", 1);
}

TEST_F(BulletinsTest, TwoMakesOfOneNumberAtOnce) {
    writeFile("kezboard.lst", boards(1, 100));
    // A Make running alone gives the reference. The list does not change afterwards, so whichever
    // child finishes last must leave these same bytes.
    ASSERT_EQ(make("7", 'y'), 0);
    const std::string plain = readFile("bbs/display/bullet7.bbs");
    const std::string ansi = readFile("bbs/display/bullet7.ans");
    EXPECT_TRUE(inChildren(2, [](int) {
        for (int round = 0; round < 100; ++round)
            if (makeNow("7", 'y') != 0) return 1;
        return 0;
    }));
    EXPECT_EQ(readFile("bbs/display/bullet7.bbs"), plain);
    EXPECT_EQ(readFile("bbs/display/bullet7.ans"), ansi);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("bbs/display"), {}), 2);  // no temporary left
}

/// The boards of a bulletin, page by page, after checking that every page line gives the page's
/// number and one and the same total, and that the total is the boards' pages.
std::vector<std::string> boardsOfBulletin(const std::string& bulletin, bool ansi) {
    std::vector<std::string> found;
    std::string head = ansi ? "\x1b[1;35m@CLS@* Page " : "@CLS@* Page ";
    // -1 means that no page line has been seen yet.
    int pages = 0, total = -1;
    size_t at = 0;
    while (at < bulletin.size()) {
        size_t end = bulletin.find("\r\n", at);
        EXPECT_NE(end, std::string::npos);
        // EXPECT does not stop the function, and npos + 2 would wrap round to 1 and read the
        // bulletin again from near its start.
        if (end == std::string::npos) break;
        std::string line = bulletin.substr(at, end - at);
        at = end + 2;
        if (line.rfind(head, 0) == 0) {
            int page = 0, of = 0;
            EXPECT_EQ(std::sscanf(line.c_str() + head.size(), "%d of %d", &page, &of), 2) << line;
            EXPECT_EQ(page, ++pages) << line;
            EXPECT_TRUE(total < 0 || of == total) << line;
            total = of;
            // The 4 is the two line ends after the heading and the rule.
            EXPECT_EQ(bulletin.substr(at, heading.size() + rule.size() + 4), heading + crlf + rule + crlf);
            at += heading.size() + rule.size() + 4;
            // The reset has no line end of its own; left in place it would become part of the
            // page's first board and the two formats would never compare equal.
            if (ansi && bulletin.compare(at, 4, "\x1b[0m") == 0) at += 4;
            continue;
        }
        EXPECT_NE(pages, 0) << "a board before the first page";
        found.push_back(line);
    }
    // Rounds up: 0 boards give 0 pages, 19 give 37 / 19 = 1, 20 give 38 / 19 = 2.
    EXPECT_EQ(pages, static_cast<int>((found.size() + 18) / 19));
    EXPECT_EQ(total, found.empty() ? -1 : pages);
    return found;
}

TEST_F(BulletinsTest, MakeWhileEightNodesAdd) {
    writeFile("kezboard.lst", "");
    // The nodes are processes that hold the lock for as long as they really take: the
    // 30 seconds a node waits for it are real seconds here, on a slow or loaded machine too.
    struct RealTimeIdle {
        RealTimeIdle() { scriptSetIdleInRealTime(true); }
        ~RealTimeIdle() { scriptSetIdleInRealTime(false); }
    } realTimeIdle;
    pid_t adders = fork();
    ASSERT_GE(adders, 0);
    if (adders == 0) {
        _exit(inChildren(8,
                         [](int node) {
                             for (int i = 0; i < 60; ++i) {
                                 std::string keys = "Node " + std::to_string(node) + " board " + std::to_string(i) +
                                                    "\r5551234567\rSoft\r2400\rY\ry\r";
                                 if (runLocalLogon(afterStartup<addBoardEntry>, keys, "LOCAL", 1) != 0) return 1;
                                 // Callers add a board now and then: the Makes meet the list
                                 // half added however fast the machine or few its cores.
                                 usleep(2000);
                             }
                             return 0;
                         })
                  ? 0
                  : 1);
    }
    // Makes one after another for as long as the nodes add, and once more after them.
    int status = 0, makes = 0, whileAdding = 0;
    size_t previous = 0;
    for (bool adding = true; adding; ++makes) {
        adding = waitpid(adders, &status, WNOHANG) == 0;
        ASSERT_EQ(makeNow("3", 'y'), 0) << scriptStandardOutput();
        std::vector<std::string> plain = boardsOfBulletin(readFile("bbs/display/bullet3.bbs"), false);
        std::vector<std::string> ansi = boardsOfBulletin(readFile("bbs/display/bullet3.ans"), true);
        ASSERT_EQ(plain, ansi) << "make " << makes;
        EXPECT_GE(plain.size(), previous);
        if (plain.size() > previous && plain.size() < 480) ++whileAdding;
        previous = plain.size();
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(previous, 480u);
    EXPECT_GE(whileAdding, 3) << makes << " makes";
}

TEST_F(BulletinsTest, AListLockedForGoodEndsMakeAsAReadError) {
    writeFile("kezboard.lst", boards(1, 3));
    writeFile("bbs/display/bullet2.bbs", "the old bulletin\r\n");
    // An flock belongs to the open file, not to the process, so this descriptor blocks the door
    // although both run in the same process.
    int holder = open("kezboard.lst", O_RDONLY);
    ASSERT_EQ(flock(holder, LOCK_EX), 0);
    int code = make("2", 'y', true);
    close(holder);
    EXPECT_EQ(code, 100);
    EXPECT_EQ(scriptStandardOutput().rfind("Runtime error 100 at ", 0), 0u) << scriptStandardOutput();
    // Scripted time in milliseconds: 12:00 is 43,200,000, so the door must have kept trying for at
    // least 29 seconds before giving up.
    EXPECT_GE(scriptNowMs() - 12 * 3600 * 1000, 29000);  // the run starts at 12:00
    EXPECT_EQ(readFile("bbs/display/bullet2.bbs"), "the old bulletin\r\n");
    EXPECT_EQ(rowAtExit[4], padded("     Use ANSI color (y/N) ? Yes"));
    // The row for the page count is still empty, so the wait for the lock comes before that text.
    EXPECT_EQ(rowAtExit[6], padded(""));

    // Let go on every path out: a Make after a failed one takes the lock again, and an Add
    // after that takes it alone.
    ASSERT_EQ(make("2", 'n'), 0);
    ASSERT_EQ(runLocalLogon(afterStartup<addBoardEntry>, "New\r\r\r\r\ry\r"), 0);
    EXPECT_NE(readFile("kezboard.lst").find("New "), std::string::npos);
}

}  // namespace
