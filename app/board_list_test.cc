// The Add command: the form on screen, the 76-column line it stores, the confirmation, the
// end-of-file mark, failed saves and several nodes adding at once.
#include "app/board_list.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "app/bulletins.h"
#include "app/listing.h"
#include "app/menu.h"
#include "door/session/door_session.h"
#include "door/session/startup.h"

#include "platform/scripted/scripted.h"
#include "platform/scripted/scripted_wire.h"
#include "tests/support/bbs_fixture.h"

namespace {

/// The keys of one filled-in form: five answers, each ended by ENTER, and the confirmation.
std::string formKeys(const std::string& name, const std::string& phone, const std::string& software,
                     const std::string& baud, const std::string& hours, char confirm) {
    return name + "\r" + phone + "\r" + software + "\r" + baud + "\r" + hours + "\r" + confirm;
}

/// A stored line built field by field: name to column 32, phone 33-46, software from 49,
/// baud from 64, the 24-hour flag in column 76.
std::string entryLine(const std::string& name, const std::string& phone, const std::string& software,
                      const std::string& baud, char hours) {
    return padded(name, 32) + phone + "  " + padded(software, 14) + " " + padded(baud, 10) + "  " + hours;
}

class BoardListTest : public TempBbsTest {
protected:
    BoardListTest() : TempBbsTest("add") {}
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(TempBbsTest::SetUp());
        writeSysdat();
    }
    /// One Add after a local logon: the form's keys, then ENTER at the closing pause.
    /// `ends`: the door ends inside the command, before its closing pause.
    int add(const std::string& keys, bool ends = false) {
        return runLocalLogon(afterStartup<addBoardEntry>, ends ? keys : keys + "\r");
    }
};

TEST_F(BoardListTest, FirstAddCreatesTheListWithOneLine) {
    ASSERT_FALSE(std::filesystem::exists("kezboard.lst"));
    ASSERT_EQ(add(formKeys("The Kez Place", "555-123-4567", "Wildcat!", "14400", "Y", 'y')), 0);
    std::string expected = entryLine("The Kez Place", "(555) 123-4567", "Wildcat!", "14400", 'Y') + "\r\n";
    ASSERT_EQ(expected.size(), 78u);
    EXPECT_EQ(readFile("kezboard.lst"), expected);
    // A second Add appends below the first.
    ASSERT_EQ(add(formKeys("Second", "5551234568", "PCBoard", "2400", "n", 'Y')), 0);
    EXPECT_EQ(readFile("kezboard.lst"),
              expected + entryLine("Second", "(555) 123-4568", "PCBoard", "2400", 'N') + "\r\n");
}

TEST_F(BoardListTest, EntryLayout) {
    const std::string name31 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcde";
    struct Case {
        const char* what;
        std::string name, phone, software, baud, hours;
        std::string stored;  // the 76 characters
    } cases[] = {
        {"31-character name", name31, "5551234567", "RA", "9600", "Y",
         entryLine(name31, "(555) 123-4567", "RA", "9600", 'Y')},
        {"longer name cut to 31", name31 + "XYZ", "5551234567", "RA", "9600", "Y",
         entryLine(name31, "(555) 123-4567", "RA", "9600", 'Y')},
        {"empty answers", "", "", "", "", "", entryLine("", "(000) 000-0000", "", "", 'N')},
        {"phone with dots", "A", "555.123.4567", "", "", "y", entryLine("A", "(555) 123-4567", "", "", 'Y')},
        {"phone as written", "A", "(555) 123-4567", "", "", "yes", entryLine("A", "(555) 123-4567", "", "", 'Y')},
        {"fewer than ten digits", "A", "123-45", "", "", "N", entryLine("A", "(123) 450-0000", "", "", 'N')},
        {"digits after the tenth", "A", "55512345678", "", "", "x", entryLine("A", "(555) 123-4567", "", "", 'N')},
        // Cut to 14 characters before the digits are collected: "1 2 3 4 5 6 7 " keeps 7 digits.
        {"phone longer than 14", "A", "1 2 3 4 5 6 7 8 9 0", "", "", "", entryLine("A", "(123) 456-7000", "", "", 'N')},
        {"software and baud cut", "A", "5551234567", "Renegade BBS v1.0", "115200 bps V.34", "Y",
         entryLine("A", "(555) 123-4567", "Renegade BBS v", "115200 bps", 'Y')},
        {"baud is any text", "A", "5551234567", "Maximus", "fast!", "n",
         entryLine("A", "(555) 123-4567", "Maximus", "fast!", 'N')},
        // Control characters and DEL never reach the file; the PC's own characters stay.
        {"escape sequences dropped", "Kez\x1b[5;31mBBS",
         "555\x1b"
         "1234567",
         "Wild\x1a"
         "cat",
         "96\x1f"
         "00",
         "\x01Y", entryLine("Kez[5;31mBBS", "(555) 123-4567", "Wildcat", "9600", 'Y')},
        // What a BBS takes as codes in a display file never reaches a bulletin.
        {"@-codes and pipe colour codes dropped", "@CLS@@HANGUP@@PAUSE@|07", "5551234567", "Synchronet|1F", "a@b|12|3",
         "@Y", entryLine("CLSHANGUPPAUSE07", "(555) 123-4567", "Synchronet|1F", "ab12|3", 'Y')},
        {"a pipe that comes to stand before digits goes too", "||07 A|B |9 |", "5551234567", "", "|x|", "",
         entryLine("07 A|B |9 |", "(555) 123-4567", "", "|x|", 'N')},
        {"codes dropped before the cut", std::string(20, '@') + name31, "5551234567", "|01|02|03|04|05Soft", "", "",
         entryLine(name31, "(555) 123-4567", "0102030405Soft", "", 'N')},
        {"dropped before the cut", std::string("\x1b\x1b\x1b") + name31, "5551234567", "\x0f\x0f\xb0\xb1", "", "",
         entryLine(name31, "(555) 123-4567", "\xb0\xb1", "", 'N')},
    };
    for (const Case& c : cases) {
        std::filesystem::remove("kezboard.lst");
        ASSERT_EQ(add(formKeys(c.name, c.phone, c.software, c.baud, c.hours, 'y')), 0) << c.what;
        ASSERT_EQ(c.stored.size(), 76u) << c.what;
        EXPECT_EQ(readFile("kezboard.lst"), c.stored + "\r\n") << c.what;
    }
}

TEST_F(BoardListTest, OnlyYSavesAndTheAnswerIsShown) {
    struct Case {
        char key;
        bool saved;
    } cases[] = {{'y', true}, {'Y', true}, {'n', false}, {'N', false}, {'\r', false}, {'x', false}, {' ', false}};
    for (const Case& c : cases) {
        writeFile("kezboard.lst", "an older line\r\n");
        ASSERT_EQ(add(formKeys("B", "5551234567", "S", "300", "Y", c.key)), 0) << int(c.key);
        std::string file = readFile("kezboard.lst");
        if (c.saved) {
            EXPECT_EQ(file, "an older line\r\n" + entryLine("B", "(555) 123-4567", "S", "300", 'Y') + "\r\n");
            EXPECT_EQ(rowAtExit[17], padded("     Save this entry (y/N)? Yes"));
            EXPECT_EQ(rowAtExit[19], padded(blanks(26) + "Saving entry ... Finished!"));
            EXPECT_EQ(attrAtExit[19][44], 11);
            EXPECT_EQ(rowAtExit[21], padded(blanks(26) + "Press <ENTER> for Menu..."));
        } else {
            EXPECT_EQ(file, "an older line\r\n") << int(c.key);
            EXPECT_EQ(rowAtExit[17], padded("     Save this entry (y/N)? No"));
            EXPECT_EQ(rowAtExit[19], padded(blanks(26) + "Press <ENTER> for Menu..."));
        }
        EXPECT_EQ(attrAtExit[17][29], 14);
    }
}

TEST_F(BoardListTest, FormOnScreen) {
    ASSERT_EQ(add(formKeys("Kez", "555.123.4567", "Wildcat!", "2400", "y", 'n')), 0);
    auto marks = [](int n) {
        std::string s = blanks(26);
        for (int i = 0; i < n; ++i) s += i ? " \x19" : "\x19";
        return s;
    };
    const std::string expected[] = {
        "",
        "",
        marks(16),
        "     BBS name ........... Kez",
        "",
        blanks(26) + "###-###-####",
        "     Phone number ....... 555.123.4567",
        "",
        marks(7),
        "     BBS Software ....... Wildcat!",
        "",
        marks(5),
        "     Maximum baud rate .. 2400",
        "",
        marks(1),
        "     24 hour operation .. y",
        "",
        "     Save this entry (y/N)? No",
    };
    for (int row = 1; row <= 17; ++row) EXPECT_EQ(rowAtExit[row], padded(expected[row])) << "row " << row;
    for (int row : {3, 6, 9, 12, 15}) {
        EXPECT_EQ(attrAtExit[row][6], 13) << row;   // the prompt
        EXPECT_EQ(attrAtExit[row][26], 7) << row;   // the dot leader and its blank
        EXPECT_EQ(attrAtExit[row][27], 14) << row;  // the answer, under the first mark
    }
    EXPECT_EQ(attrAtExit[2][27], 7);
    EXPECT_EQ(attrAtExit[17][6], 7);
}

/// The screen rows a listed line fills: 80 columns a row.
std::vector<std::string> rowsOf(const std::string& line) {
    std::vector<std::string> rows;
    for (size_t at = 0; at == 0 || at < line.size(); at += 80) rows.push_back(padded(line.substr(at, 80)));
    return rows;
}

TEST_F(BoardListTest, EverySavedBoardShows) {
    const std::string entry = entryLine("Z", "(555) 123-4567", "", "", 'N');
    const std::string huge(50 * 1000 * 1000, 'x');
    struct Case {
        const char* what;
        std::string before;
        std::vector<std::string> shown;  // the boards every reader sees before the Add
    } cases[] = {
        {"an ordinary list", "old line\r\n", {"old line"}},
        {"an empty list", "", {}},
        {"an end-of-file mark", "old line\r\n\x1a", {"old line"}},
        {"no line end after the last line", "one\r\ntwo", {"one", "two"}},
        {"200 end-of-file marks", "old line\r\n" + std::string(200, '\x1a'), {"old line"}},
        {"bytes after the mark",
         "old line\r\n\x1a"
         "a line nobody sees\r\n",
         {"old line"}},
        {"lines ended as on Linux", "one\ntwo\n", {"one", "two"}},
        {"one 50 MB line", huge, {huge.substr(0, 255)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile("kezboard.lst", c.before);
        ASSERT_EQ(add(formKeys("Z", "5551234567", "", "", "", 'y')), 0);
        std::vector<std::string> boards = c.shown;
        boards.push_back(entry);

        // List: the title and heading, every board, the pause, and nothing else.
        ASSERT_EQ(runLocalLogon(afterStartup<listBoards>, "\r"), 0);
        std::vector<std::string> expected = {padded("Try These Other Fine Bulletin Boards:"), padded(""),
                                             padded(std::string(boardListHeading)), padded(std::string(boardListRule))};
        for (const std::string& board : boards)
            for (const std::string& row : rowsOf(board)) expected.push_back(row);
        expected.push_back(padded(""));
        expected.push_back(padded(blanks(26) + "Press <ENTER> for Menu..."));
        for (size_t row = 1; row <= 23; ++row)
            EXPECT_EQ(rowAtExit[row], row <= expected.size() ? expected[row - 1] : padded("")) << "row " << row;

        // Make: one page of the same boards, each cut to 78 characters.
        std::filesystem::create_directories("bbs/display");
        ASSERT_EQ(runLocalLogon(afterStartup<makeBulletins>, "1\rn\r"), 0) << scriptStandardOutput();
        std::string page =
            "@CLS@* Page 1 of 1 *\r\n" + std::string(boardListHeading) + "\r\n" + std::string(boardListRule) + "\r\n";
        for (const std::string& board : boards) page += board.substr(0, 78) + "\r\n";
        EXPECT_EQ(readFile("bbs/display/bullet1.bbs"), page);
    }
    // In the ordinary case the list's bytes are what they always were.
    writeFile("kezboard.lst", "old line\r\n");
    ASSERT_EQ(add(formKeys("Z", "5551234567", "", "", "", 'y')), 0);
    EXPECT_EQ(readFile("kezboard.lst"), "old line\r\n" + entry + "\r\n");
}

TEST_F(BoardListTest, ListFileThatCannotBeWrittenEndsTheDoor) {
    std::filesystem::create_directory("kezboard.lst");  // found by the search, cannot be opened
    EXPECT_EQ(add(formKeys("Z", "5551234567", "", "", "", 'y'), true), 5);
    EXPECT_EQ(scriptStandardOutput().rfind("Runtime error 005 at ", 0), 0u) << scriptStandardOutput();
    EXPECT_EQ(rowAtExit[19], padded(blanks(26) + "Saving entry ... "));
}

TEST_F(BoardListTest, FailedSaveLeavesTheListAsItWas) {
    // A disk that fills up during the write: the file may not grow past its present size.
    const std::string before = std::string(200, 'x') + "\r\n\x1a";
    writeFile("kezboard.lst", before);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{before.size() + 10, before.size() + 10};
        setrlimit(RLIMIT_FSIZE, &limit);
        int code = add(formKeys("Z", "5551234567", "", "", "", 'y'), true);
        _exit(code);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 101);                                       // disk write error
    EXPECT_EQ(readFile("kezboard.lst"), before.substr(0, before.size() - 1));  // the mark nobody saw is gone
}

uint8_t constexpr scanF9 = 0x43;

/// Add run to its save while the list is locked by another program, confirmed `confirmAfterMs`
/// into its question, with `then` queued to come during the wait; the door ends inside the
/// wait. Returns the exit code.
int addWhileLocked(void (*program)(), void (*then)(), int64_t confirmAfterMs = 0) {
    scriptReset();
    kezBoardReset();
    scriptSetArgs({"kez.cfg", "LOCAL"});
    std::string form = formKeys("Z", "5551234567", "", "", "", 'y');
    scriptQueueKeys("Sysop\r" + form.substr(0, form.size() - 1));
    if (confirmAfterMs > 0) scriptQueueDelay(confirmAfterMs);
    scriptQueueKeys(form.substr(form.size() - 1));
    then();
    return scriptRun(program);
}

/// Add near the end of the caller's time: a minute to go, 50 seconds of it gone.
void addNearTheTimeLimit() {
    doorStartup();
    programSetExitHandler(snapshotThenShutdown);
    doorSession.timeLimitMinutes = 1;
    scriptAdvanceMs(50 * 1000);
    addBoardEntry();
}

TEST_F(BoardListTest, ALockHeldByAnotherProgramDoesNotFreezeTheDoor) {
    const std::string before = "old line\r\n\x1a";
    struct Case {
        const char* what;
        void (*program)();
        void (*then)();
        int code;
        int64_t endsAfterMs, endsByMs;  // on the scripted clock, from the start of the run
        std::string message;            // on row 20, below the save's line
        int64_t confirmAfterMs = 0;
    } cases[] = {
        {"held for good: the save fails as a write error", afterStartup<addBoardEntry>, [] {}, 101, 29000, 31000, ""},
        // The key that confirmed is the last activity: the lock's own limit ends the wait, not
        // the minutes the question waited for it.
        {"confirmed after 170 s, then held for good", afterStartup<addBoardEntry>, [] {}, 101, 199000, 201000, "",
         170000},
        {"F9", afterStartup<addBoardEntry>,
         [] {
             scriptQueueDelay(5000);
             scriptQueueExtendedKey(scanF9);
         },
         0, 5000, 5100, ""},
        {"the caller's time runs out", addNearTheTimeLimit, [] {}, 0, 61000, 61100, "Sorry, your time has expired!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile("kezboard.lst", before);
        int holder = open("kezboard.lst", O_RDONLY);
        ASSERT_EQ(flock(holder, LOCK_EX), 0);
        int code = addWhileLocked(c.program, c.then, c.confirmAfterMs);
        int64_t ended = scriptNowMs() - 12 * 3600 * 1000;  // the run starts at 12:00
        close(holder);
        EXPECT_EQ(code, c.code) << scriptStandardOutput();
        EXPECT_GE(ended, c.endsAfterMs);
        EXPECT_LE(ended, c.endsByMs);
        EXPECT_EQ(readFile("kezboard.lst"), before);
        EXPECT_EQ(rowAtExit[19], padded(blanks(26) + "Saving entry ... "));
        EXPECT_EQ(rowAtExit[20], padded(c.message));
        EXPECT_EQ(scriptStandardOutput().rfind("Runtime error 101 at ", 0) == 0, c.code == 101);
    }
}

// A caller's save waits for a lock that another program lets go 20 s later; then he says
// nothing more. The door's idle waits last as long as a host's would (until the clock it
// watches moves on), so only a wait that watches the lock itself sees it come free at once.
int lockHolder = -1;
int64_t pausedAtLastByte = 0;
bool savedWithinATick = false;

void remoteAdd() {
    doorStartup();
    kezBoardMain();
}

TEST_F(BoardListTest, AWaitingSaveTakesTheLockAsItFreesAndTheIdleTimeRunsOnThroughTheWait) {
    writeFile("kezboard.lst", "old line\r\n");
    writeFile("bbs/door.sys", lines({"COM1:", "2400", "N", "1", "",   "", "", "", "",   "Ann Reader",
                                     "",      "",     "",  "",  "20", "", "", "", "30", "GR"}));
    lockHolder = open("kezboard.lst", O_RDONLY);
    ASSERT_EQ(flock(lockHolder, LOCK_EX), 0);
    scriptReset();
    scriptSetIdleStepMs(3600 * 1000);
    kezBoardReset();
    scriptSetArgs({"kez.cfg"});
    scriptAttachModem(1);
    scriptModemQueue(1, "AWaiting BBS\r5551234567\r\r\r\r");
    constexpr int64_t lastByteMs = 5000;  // his "y", long after the form's question came
    constexpr int64_t letGoMs = 25321;    // the other program lets the lock go
    scriptModemQueueDelay(1, lastByteMs);
    scriptModemQueue(1, "y");
    pausedAtLastByte = -1;
    savedWithinATick = false;
    scriptAfterMs(lastByteMs, [] { pausedAtLastByte = scriptPausedMs(); });
    scriptAfterMs(letGoMs, [] { close(lockHolder); });
    scriptAfterMs(letGoMs + 54, [] {  // under a BIOS tick (55 ms) later
        savedWithinATick = readFile("kezboard.lst").find("Waiting BBS") != std::string::npos;
    });
    int64_t start = scriptNowMs();
    EXPECT_EQ(scriptRun(remoteAdd), 0);
    EXPECT_TRUE(savedWithinATick) << readFile("kezboard.lst");
    EXPECT_NE(readFile("kezboard.lst").find("Waiting BBS"), std::string::npos);
    // The session ends three minutes after his last byte, the lock's 20 s included; the pauses
    // that followed it (the echo's, the expiry message's) are the door's own time.
    ASSERT_GE(pausedAtLastByte, 0);
    int64_t idle = scriptNowMs() - start - lastByteMs - (scriptPausedMs() - pausedAtLastByte);
    EXPECT_GE(idle, 180 * 1000);
    EXPECT_LE(idle, 182 * 1000);
    EXPECT_NE(scriptModemOutput(1).find("Keyboard input time has expired!"), std::string::npos);
    EXPECT_NE(scriptLog().find("end, exit code 0: inactivity"), std::string::npos) << scriptLog();
}

TEST_F(BoardListTest, EightNodesAddingAtOnceLoseNoLine) {
    // Once with the list there, as on a BBS after its first board, and once with no list, so
    // that the nodes also race to create it.
    for (bool listThere : {true, false}) {
        SCOPED_TRACE(listThere ? "list there" : "no list yet");
        constexpr int nodes = 8;
        constexpr int addsPerNode = 200;
        if (listThere)
            writeFile("kezboard.lst", "");
        else
            unlink("kezboard.lst");
        pid_t children[nodes];
        for (int node = 0; node < nodes; ++node) {
            children[node] = fork();
            ASSERT_GE(children[node], 0);
            if (children[node] == 0) {
                int failures = 0;
                for (int i = 0; i < addsPerNode; ++i) {
                    std::string name = "Node " + std::to_string(node) + " board " + std::to_string(i);
                    // Short idle steps: a node waits for the others' locks in real time.
                    if (runLocalLogon(afterStartup<addBoardEntry>,
                                      formKeys(name, "5551234567", "Soft", "2400", "Y", 'y') + "\r", "LOCAL", 1) != 0)
                        ++failures;
                }
                _exit(failures == 0 ? 0 : 1);
            }
        }
        for (pid_t child : children) {
            int status = 0;
            waitpid(child, &status, 0);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        std::istringstream list(readFile("kezboard.lst"));
        std::string line;
        int count = 0;
        bool seen[nodes][addsPerNode] = {};
        while (std::getline(list, line, '\n')) {
            ++count;
            ASSERT_EQ(line.size(), 77u) << line;  // 76 characters and the CR
            ASSERT_EQ(line.back(), '\r');
            int node = -1, board = -1;
            ASSERT_EQ(sscanf(line.c_str(), "Node %d board %d", &node, &board), 2) << line;
            ASSERT_TRUE(node >= 0 && node < nodes && board >= 0 && board < addsPerNode) << line;
            EXPECT_FALSE(seen[node][board]) << line;
            seen[node][board] = true;
            EXPECT_EQ(line.substr(32), "(555) 123-4567  Soft           2400        Y\r");
        }
        EXPECT_EQ(count, nodes * addsPerNode);
    }
}

}  // namespace
