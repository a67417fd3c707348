/*
 * Checks the text file functions by writing raw bytes to a host file, running the calls, and
 * comparing the results and the bytes left on disk. Reading is driven through a loop on textEof
 * that collects lines, or through a fixed series of number reads. Writing and appending are judged
 * by the whole file content after textClose, because text may stay in the buffer until then. The
 * later tests add a second open file, a file size limit and forked processes, to check locking,
 * the undoing of a failed append, and appends that compete for one file.
 */
#include "platform/pc/text_file.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/pc/dos_failure.h"
#include "platform/pc/dos_file_fixture.h"
#include "platform/scripted/scripted.h"

namespace {

class TextFileTest : public DosFileFixture {};

// Reads every line up to the end of the file, as a reader looping on eof does.
std::vector<std::string> readAllLines(const std::string& name, int maxLength) {
    // Works as a check and a helper at once: the EXPECT calls report failures here, while the
    // collected lines go back to be compared by the caller.
    std::vector<std::string> lines;
    TextFile f;
    EXPECT_EQ(textOpenRead(f, textOf(name)), dosOk);
    bool atEnd = false;
    // The guard bounds the loop: if the end were never reported, the helper would stop after 1000
    // lines and fail the atEnd check instead of hanging.
    for (int guard = 0; guard < 1000; ++guard) {
        EXPECT_EQ(textEof(f, atEnd), dosOk);
        if (atEnd) break;
        Text line;
        EXPECT_EQ(textReadLine(f, line, maxLength), dosOk);
        EXPECT_LE(line.length, maxLength);
        lines.push_back(asString(line));
    }
    EXPECT_TRUE(atEnd);
    // At the end a line reads empty and a number 0, without error.
    Text line = textOf("stale");
    // The line goes in holding "stale", so a length of 0 shows that the read empties it and does
    // not merely leave it alone. The 99 below serves the same purpose for the number.
    EXPECT_EQ(textReadLine(f, line), dosOk);
    EXPECT_EQ(line.length, 0);
    int32_t n = 99;
    EXPECT_EQ(textReadNumber(f, n), dosOk);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(textClose(f), dosOk);
    return lines;
}

TEST_F(TextFileTest, TextLinesByTheRunTimesRules) {
    // All three are longer than the largest maximum used, 255, so part of each line must be passed
    // over. The 100,000 characters also exceed the 4096-byte buffer many times, so passing over
    // has to go on across refills.
    const std::string x1023(1023, 'x'), long300(300, 'L'), huge(100000, 'H');
    // Literals are split after \x1A where a hex digit follows, since a hex escape takes in all the
    // hex digits after it: "\x1Ab" would be a single escape. Bytes that hold a NUL need the
    // explicit length, or the string would end at the NUL.
    const struct {
        const char* what;
        std::string bytes;
        // The most characters kept of a line. With 0, "abc\r\ndef" still gives two lines, both
        // empty, because each line is consumed up to its end whatever is kept.
        int maxLength;
        // What the loop on textEof collects. "a\r\r\nb" gives "a", "" and "b": the first CR ends
        // "a", and the following CR LF is one line end that closes an empty line.
        std::vector<std::string> lines;
    } cases[] = {
        {"CR LF", "abc\r\ndef\r\n", 255, {"abc", "def"}},
        {"CR alone, no line end at the physical end", "abc\rdef", 255, {"abc", "def"}},
        {"lone LF, as Linux writes lines", "abc\ndef\n", 255, {"abc", "def"}},
        {"mixed line ends", "a\nb\r\nc\rd\n\ne", 255, {"a", "b", "c", "d", "", "e"}},
        {"LF CR is two line ends", "a\n\rb", 255, {"a", "", "b"}},
        {"LF before Ctrl-Z",
         std::string("a\n\x1A"
                     "b\n",
                     5),
         255,
         {"a"}},
        {"LF-only cut line, the rest passed over", long300 + "\nnext", 255, {long300.substr(0, 255), "next"}},
        {"LF as the buffer's last byte", x1023 + "\ny", 255, {x1023.substr(0, 255), "y"}},
        {"empty lines", "a\r\n\r\n\rb", 255, {"a", "", "", "b"}},
        {"CR CR LF", "a\r\r\nb", 255, {"a", "", "b"}},
        {"Ctrl-Z mid-line ends line and file",
         std::string("ab\x1A"
                     "cd\r\nef",
                     9),
         255,
         {"ab"}},
        {"Ctrl-Z at the start",
         std::string("\x1A"
                     "abc\r\n",
                     6),
         255,
         {}},
        {"Ctrl-Z after a line end", std::string("a\r\n\x1A\r\nb", 7), 255, {"a"}},
        {"empty file", "", 255, {}},
        {"NUL bytes are characters", std::string("a\0b\r\n", 5), 255, {std::string("a\0b", 3)}},
        {"255-character cut, the rest passed over", long300 + "\r\nnext", 255, {long300.substr(0, 255), "next"}},
        {"a shorter maximum", "abcdefg\r\nhi\r\n", 5, {"abcde", "hi"}},
        {"maximum 0", "abc\r\ndef", 0, {"", ""}},
        {"a line of 100,000 characters", huge + "\r\nend", 255, {huge.substr(0, 255), "end"}},
        {"CR as the buffer's last byte, LF in the next", x1023 + "\r\ny", 255, {x1023.substr(0, 255), "y"}},
        {"CR as the first byte of a buffer", std::string(1024, 'x') + "\r\ny", 255, {std::string(255, 'x'), "y"}},
    };
    for (const auto& c : cases) {
        writeFile("t.txt", c.bytes);
        EXPECT_EQ(readAllLines("t.txt", c.maxLength), c.lines) << c.what;
    }
}

TEST_F(TextFileTest, NumbersByTheRunTimesRules) {
    // Each case: the file, then the results of textReadNumberLine until the end.
    const struct {
        std::string bytes;
        // One pair for each textReadNumberLine call, result first. "12 words after it\r\n34\r\n"
        // gives 12 and then 34, because the words are passed over with the line. An invalid number
        // also uses up its line, so "hello\r\n5\r\n" gives an error and then 5.
        std::vector<std::pair<int16_t, int32_t>> reads;
    } cases[] = {
        {"42\r\n", {{dosOk, 42}}},
        {"+7\r\n-13\r\n$1F\r\n$ffffffff\r\n", {{dosOk, 7}, {dosOk, -13}, {dosOk, 31}, {dosOk, -1}}},
        {"2147483647\r\n2147483648\r\n", {{dosOk, 2147483647}, {dosErrInvalidNumber, 0}}},
        {"\r\n\r\n \t\r\n  5\r\n6", {{dosOk, 5}, {dosOk, 6}}},  // blank lines before a number
        {"5 rest\n\n6\n", {{dosOk, 5}, {dosOk, 6}}},            // LF-only lines
        {"hello\r\n5\r\n", {{dosErrInvalidNumber, 0}, {dosOk, 5}}},
        {"12abc\r\n", {{dosErrInvalidNumber, 0}}},
        {"12 words after it\r\n34\r\n", {{dosOk, 12}, {dosOk, 34}}},
        {std::string("12\0"
                     "3\r\n",
                     5),
         {{dosOk, 12}}},  // NUL ends the number like a blank
        {std::string(300, '0') + "1\r\n", {{dosErrInvalidNumber, 0}}},
        {std::string("5\x1A"
                     "6\r\n",
                     5),
         {{dosOk, 5}}},
    };
    for (const auto& c : cases) {
        writeFile("n.txt", c.bytes);
        TextFile f;
        ASSERT_EQ(textOpenRead(f, textOf("n.txt")), dosOk);
        for (const auto& [result, value] : c.reads) {
            // No case expects 12345, so a read that reports success without setting the value is
            // caught.
            int32_t n = 12345;
            EXPECT_EQ(textReadNumberLine(f, n), result) << c.bytes;
            // The value is compared only after a success; what a failed read leaves in n is not
            // part of what is tested.
            if (result == dosOk) {
                EXPECT_EQ(n, value) << c.bytes;
            }
        }
        // The listed reads must use up the file exactly. For the case with 5 before a Ctrl-Z, the
        // end is reported there although bytes follow it.
        bool atEnd = false;
        EXPECT_EQ(textEof(f, atEnd), dosOk);
        EXPECT_TRUE(atEnd) << c.bytes;
        int32_t n = 12345;
        EXPECT_EQ(textReadNumber(f, n), dosOk);
        EXPECT_EQ(n, 0);
        EXPECT_EQ(textClose(f), dosOk);
    }
}

TEST_F(TextFileTest, ANumberReadLeavesTheRestOfItsLine) {
    writeFile("n.txt", "1 2 rest\r\n3\r\n");
    TextFile f;
    ASSERT_EQ(textOpenRead(f, textOf("n.txt")), dosOk);
    int32_t a = 0, b = 0, c = 0;
    EXPECT_EQ(textReadNumber(f, a), dosOk);
    // The first read stopped at the blank after 1 and stayed on the line; this one passes over
    // that blank and takes 2.
    EXPECT_EQ(textReadNumber(f, b), dosOk);
    Text rest;
    EXPECT_EQ(textReadLine(f, rest), dosOk);
    // The blank that ended the 2 was not consumed, so it is still the first character of the rest.
    EXPECT_EQ(asString(rest), " rest");
    EXPECT_EQ(textReadNumber(f, c), dosOk);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
    EXPECT_EQ(c, 3);
    // The CR LF after the 3 is still unread. Without this skip textEof would report false.
    EXPECT_EQ(textSkipLine(f), dosOk);
    bool atEnd = false;
    EXPECT_EQ(textEof(f, atEnd), dosOk);
    EXPECT_TRUE(atEnd);
    EXPECT_EQ(textClose(f), dosOk);
}

TEST_F(TextFileTest, OperationsOnTheWrongKindOfFile) {
    writeFile("in.txt", "x\r\n");
    // The third record is never opened: its default handle of -1 is what makes it a closed file.
    TextFile in, out, closed;
    ASSERT_EQ(textOpenRead(in, textOf("in.txt")), dosOk);
    ASSERT_EQ(textCreate(out, textOf("out.txt")), dosOk);
    Text line;
    int32_t n;
    bool atEnd;
    EXPECT_EQ(textWrite(in, "x"), dosErrNotOpenForOutput);
    EXPECT_EQ(textReadLine(out, line), dosErrNotOpenForInput);
    EXPECT_EQ(textReadNumber(out, n), dosErrNotOpenForInput);
    EXPECT_EQ(textEof(out, atEnd), dosErrNotOpenForInput);
    EXPECT_EQ(textReadLine(closed, line), dosErrFileNotOpen);
    EXPECT_EQ(textWrite(closed, "x"), dosErrFileNotOpen);
    EXPECT_EQ(textClose(closed), dosErrFileNotOpen);
    EXPECT_EQ(textClose(in), dosOk);
    EXPECT_EQ(textClose(out), dosOk);
    // The first close must leave the record marked closed. Otherwise a second one would act on a
    // descriptor number that the host may have given to another file by then.
    EXPECT_EQ(textClose(in), dosErrFileNotOpen);  // closing twice
}

TEST_F(TextFileTest, CreatedFilesHoldWhatWasWritten) {
    std::string expected;
    TextFile f;
    ASSERT_EQ(textCreate(f, textOf("bullet1.bbs")), dosOk);
    // The 200 lines come to 10,090 bytes with their line ends, so the 4096-byte buffer has to go
    // out before the close. The changing run of 0 to 89 dashes varies the line lengths.
    for (int i = 0; i < 200; ++i) {
        std::string line = "line " + std::to_string(i) + std::string(i % 90, '-');
        ASSERT_EQ(textWriteLine(f, line), dosOk);
        expected += line + "\r\n";
    }
    ASSERT_EQ(textWrite(f, "no line end"), dosOk);
    expected += "no line end";
    ASSERT_EQ(textClose(f), dosOk);
    EXPECT_EQ(readFile("bullet1.bbs"), expected);

    // A full disk: the close reports the failure of the last write.
    ASSERT_EQ(textCreate(f, textOf("/dev/full")), dosOk);
    // The 3 bytes only reach the buffer, so this succeeds; /dev/full refuses them when the close
    // writes them out.
    EXPECT_EQ(textWriteLine(f, "x"), dosOk);
    EXPECT_EQ(textClose(f), dosErrDiskWrite);
    // ... and a write that finds the buffer full reports it at once.
    ASSERT_EQ(textCreate(f, textOf("/dev/full")), dosOk);
    int16_t first = dosOk;
    for (int i = 0; i < 100 && first == dosOk; ++i) first = textWriteLine(f, std::string(70, 'x'));
    EXPECT_EQ(first, dosErrDiskWrite);
    textClose(f);
}

// Makes one complete append and returns the outcome as text, so that a single comparison with
// "write 0 close 0" covers each step, and a mismatch names the step that failed.
std::string appendLine(const char* name, const std::string& line) {
    TextFile f;
    int16_t err = textOpenAppend(f, textOf(name));
    if (err != dosOk) return "open " + std::to_string(err);
    // textLock never waits, so the waiting is done here. The lock comes before the write, and the
    // place for the text is found when it first goes out, so lines added by the previous holder
    // are already counted.
    while ((err = textLock(f, true)) == dosErrLockViolation) {}
    if (err != dosOk) return "lock " + std::to_string(err);
    err = textWriteLine(f, line);
    // The close runs even after a failed write, because it also ends the lock; other programs
    // would otherwise be kept waiting.
    int16_t closed = textClose(f);
    return "write " + std::to_string(err) + " close " + std::to_string(closed);
}

TEST_F(TextFileTest, AppendedLinesGoWhereEveryReaderSeesThem) {
    const std::string far(200, 'f');
    const struct {
        const char* what;
        std::string before;
        // The first Ctrl-Z decides: in the case with several marks everything from the first one
        // on is dropped and only "a\r\n" stays, so finding the last mark is not enough.
        std::string after;
    } cases[] = {
        {"no mark", "a\r\n", "a\r\nnew\r\n"},
        {"empty file", "", "new\r\n"},
        {"mark at the end", "a\r\n\x1A", "a\r\nnew\r\n"},
        {"the first of several marks, and what follows it",
         "a\r\n\x1A"
         "b\x1A"
         "cccccccccccccccccccc",
         "a\r\nnew\r\n"},
        {"200 marks", "a\r\n" + std::string(200, '\x1A'), "a\r\nnew\r\n"},
        {"a mark further back than 128 bytes", "a\r\n\x1A" + far, "a\r\nnew\r\n"},
        {"a mark at the start", "\x1A" + far, "new\r\n"},
        {"last line without a line end", "a", "a\r\nnew\r\n"},
        {"... and a mark after it", "a\x1A" + std::string(100, 'z'), "a\r\nnew\r\n"},
        {"a lone LF ends the last line", "a\n", "a\nnew\r\n"},
        {"so does a lone CR", "a\r", "a\rnew\r\n"},
    };
    for (const auto& c : cases) {
        // The file is made in upper case and opened in lower case, so the append must find the
        // existing name regardless of case, as DOS does.
        writeFile("KEZBOARD.LST", c.before);
        EXPECT_EQ(appendLine("kezboard.lst", "new"), "write 0 close 0") << c.what;
        EXPECT_EQ(readFile("KEZBOARD.LST"), c.after) << c.what;
    }

    // Nothing reaches the file before the close.
    writeFile("list", "a\r\n\x1A");
    TextFile f;
    ASSERT_EQ(textOpenAppend(f, textOf("list")), dosOk);
    ASSERT_EQ(textWriteLine(f, "new"), dosOk);
    // The Ctrl-Z is still there too: cutting the file waits until the text goes out, so a reader
    // in between sees the old file whole.
    EXPECT_EQ(readFile("list"), "a\r\n\x1A");
    ASSERT_EQ(textClose(f), dosOk);
    EXPECT_EQ(readFile("list"), "a\r\nnew\r\n");

    // More than the buffer holds.
    std::string big;
    // Comes to 6390 bytes, more than the 4096-byte buffer, so textWrite cannot just keep it. The
    // file "a\x1A" also requires the mark to be dropped and a CR LF put in first.
    for (int i = 0; i < 100; ++i) big += std::to_string(i) + std::string(60, '.') + "\r\n";
    writeFile("list", "a\x1A");
    ASSERT_EQ(textOpenAppend(f, textOf("list")), dosOk);
    ASSERT_EQ(textWrite(f, big), dosOk);
    ASSERT_EQ(textClose(f), dosOk);
    EXPECT_EQ(readFile("list"), "a\r\n" + big);
}

TEST_F(TextFileTest, LocksOfTwoPrograms) {
    scriptReset();  // a refused try is a poll of the platform
    writeFile("list", "a\r\n");
    TextFile mine, theirs;
    // Both records belong to this one process, so the test relies on locks held by the open file.
    // Locks owned by a process would not conflict here.
    ASSERT_EQ(textOpenRead(mine, textOf("list")), dosOk);
    ASSERT_EQ(textOpenAppend(theirs, textOf("list")), dosOk);
    const struct {
        // What each side asks for: true is an exclusive lock, false a shared one.
        bool mine, theirs;
        int16_t result;
    } cases[] = {
        {false, false, dosOk},  // readers share
        {false, true, dosErrLockViolation},
        {true, false, dosErrLockViolation},
        {true, true, dosErrLockViolation},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(textLock(mine, c.mine), dosOk);
        EXPECT_EQ(textLock(theirs, c.theirs), c.result) << c.mine << c.theirs;
        // Each of them let go by its close.
        ASSERT_EQ(textClose(mine), dosOk);
        // Where both share, theirs already holds its lock, so this also checks that asking again
        // succeeds.
        EXPECT_EQ(textLock(theirs, c.theirs), dosOk);
        ASSERT_EQ(textClose(theirs), dosOk);
        // Closing ended both files, so they are opened afresh for the next case; the last round
        // leaves them open for the polling check below.
        ASSERT_EQ(textOpenRead(mine, textOf("list")), dosOk);
        ASSERT_EQ(textOpenAppend(theirs, textOf("list")), dosOk);
    }

    // Tries that find the lock taken change nothing, so the platform idles between them (the
    // scripted clock moves on by its idle steps) instead of spinning.
    ASSERT_EQ(textLock(mine, true), dosOk);
    int64_t before = scriptNowMs();
    for (int i = 0; i < 64; ++i) ASSERT_EQ(textLock(theirs, false), dosErrLockViolation);
    EXPECT_GE(scriptNowMs() - before, 150);
    EXPECT_EQ(textClose(mine), dosOk);
    EXPECT_EQ(textClose(theirs), dosOk);
    EXPECT_EQ(textLock(theirs, false), dosErrFileNotOpen);
}

// A file size limit makes the host's writes fail (EFBIG) or come out short.
struct FileSizeLimit {
    // Applies to the whole process, not to one file, so an object of this type should live only
    // around the writes that are to fail.
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &old);
        // By default SIGXFSZ ends the process. Ignoring it lets the write return EFBIG, and it
        // must be ignored before the limit takes effect.
        previous = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = old;
        // Only the soft limit is lowered. The hard limit stays, so the destructor can raise the
        // soft one again without privileges.
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        // The limit goes back first, so that no write can meet it once the old signal handling is
        // restored.
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, previous);
    }
    rlimit old;
    void (*previous)(int);
};

TEST_F(TextFileTest, AFailedAppendLeavesTheFileAsItsReadersSawIt) {
    const std::string lines = "line one\r\nline two\r\n";
    const std::string withTail = lines + "\x1A" + "old tail bytes";
    const struct {
        const char* what;
        std::string before;
        // Counted from the 20 bytes of lines, since the new text begins there once the tail is
        // cut. With a limit of 25, five of the 30 new bytes fit and then have to be taken away
        // again.
        rlim_t limit;
        std::string text;
    } cases[] = {
        {"no room at all", lines, lines.size(), "a new line that does not fit"},
        {"a short write", withTail, lines.size() + 5, "a new line that does not fit"},
        {"2 bytes left", lines, lines.size() + 2, "a new line that does not fit"},
        {"40 bytes left", lines, lines.size() + 40, std::string(60, 'w')},
        {"the buffer fills and its write fails", withTail, lines.size() + 100, std::string(3000, 'w')},
        {"a full buffer goes out, a later write fails", withTail, lines.size() + 1500, std::string(3000, 'w')},
    };
    for (const auto& c : cases) {
        writeFile("KEZBOARD.LST", c.before);
        dosFailureReset();
        int16_t written, closed;
        {
            // The inner block ends the limit before the checks, which may write output of their
            // own, and before the next case writes its file.
            FileSizeLimit limit(c.limit);
            TextFile f;
            ASSERT_EQ(textOpenAppend(f, textOf("kezboard.lst")), dosOk);
            written = textWriteLine(f, c.text);
            closed = textClose(f);
        }
        // A short text waits in the buffer, so its write succeeds and the failure shows at the
        // close; the first of the two errors has to be the disk error.
        EXPECT_EQ(written == dosOk ? closed : written, dosErrDiskWrite) << c.what;
        EXPECT_EQ(closed, dosErrDiskWrite) << c.what;  // the first error wins at the close
        // The log's line for the run-time error can name the file and the system's reason.
        char described[PATH_MAX + 128] = "";
        EXPECT_TRUE(dosDescribeFailure(dosErrDiskWrite, described, sizeof described)) << c.what;
        // The name is expected as it stands on disk, in upper case, not as it was given to
        // textOpenAppend.
        EXPECT_NE(std::string(described).find("KEZBOARD.LST: " + std::string(std::strerror(EFBIG))), std::string::npos)
            << c.what << ": " << described;
        // What followed the mark is gone, as no reader ever saw it; the lines are as they were.
        EXPECT_EQ(readFile("KEZBOARD.LST"), lines) << c.what;
    }
}

TEST_F(TextFileTest, ConcurrentAppendsKeepEveryLineWhole) {
    scriptReset();  // the nodes' tries for the lock are polls of the platform
    // The file starts with only a Ctrl-Z, which the first append to go out must drop; the exact
    // size check below would notice if it stayed.
    writeFile("KEZBOARD.LST", std::string("\x1A"));
    constexpr int processes = 8, linesEach = 200;
    std::vector<pid_t> children;
    for (int p = 0; p < processes; ++p) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        // The child reports through its exit status, as an assertion failing in it would not reach
        // the parent. It leaves by _exit, so it neither runs the parent's exit handlers nor
        // flushes copied output buffers, nor carries on with the test.
        if (pid == 0) {
            for (int i = 0; i < linesEach; ++i) {
                std::string line = "node " + std::to_string(p) + " entry " + std::to_string(i);
                // Padding to 76 characters makes each record 78 bytes with CR LF, so the result
                // can be cut at fixed steps.
                line += std::string(76 - line.size(), '.');
                if (appendLine("kezboard.lst", line) != "write 0 close 0") _exit(1);
            }
            _exit(0);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::string content = readFile("KEZBOARD.LST");
    // 8 processes times 200 lines of 78 bytes is 124,800 bytes; a line overwritten by another
    // process would leave the file shorter.
    ASSERT_EQ(content.size(), size_t{processes * linesEach * 78});
    std::vector<int> next(processes, 0);
    for (size_t at = 0; at < content.size(); at += 78) {
        std::string line = content.substr(at, 78);
        int p = -1, i = -1;
        ASSERT_EQ(std::sscanf(line.c_str(), "node %d entry %d", &p, &i), 2) << line;
        // Must come before p is used as an index into next.
        ASSERT_TRUE(p >= 0 && p < processes);
        // next[p] holds the entry due from that process: its first line must be entry 0, the next
        // entry 1, however the processes interleave.
        EXPECT_EQ(i, next[p]++) << "lines of one node keep their order";
        // The sscanf above reads only the two numbers, so the line is rebuilt and compared in full
        // to catch damage in the dots or the line end.
        std::string expected = "node " + std::to_string(p) + " entry " + std::to_string(i);
        expected += std::string(76 - expected.size(), '.') + "\r\n";
        EXPECT_EQ(line, expected);
    }
}

}  // namespace
