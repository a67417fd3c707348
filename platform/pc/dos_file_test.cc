#include "platform/pc/dos_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Each test works in a fresh temporary directory, with every drive back at the host's root.
class DosFileTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(getcwd(oldDir_, sizeof oldDir_), nullptr);
        char pattern[] = "/tmp/dos_file_test_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = fs::canonical(pattern).string();
        ASSERT_EQ(chdir(dir_.c_str()), 0);
        resetDrives();
    }
    void TearDown() override {
        resetDrives();
        ASSERT_EQ(chdir(oldDir_), 0);
        std::error_code ignored;
        fs::permissions(dir_, fs::perms::all, ignored);
        fs::remove_all(dir_, ignored);
    }
    static void resetDrives() {
        for (char d = 'A'; d <= 'Z'; ++d) dosMapDrive(d, "/");
    }

    static void writeFile(const std::string& name, const std::string& bytes) {
        std::ofstream out(name, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    static std::string readFile(const std::string& name) {
        std::ifstream in(name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static std::vector<std::string> entries(const std::string& dir) {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string dir_;
    char oldDir_[PATH_MAX];
};

std::string view(const Text& t) { return std::string(textView(t)); }

// Runs body in a child process that has given up root (permission bits mean nothing to
// root); the child's exit code is body's result.
int asUnprivilegedChild(int (*body)()) {
    pid_t pid = fork();
    if (pid == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(99);
        _exit(body());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Reads every line up to the end of the file, as a reader looping on eof does.
std::vector<std::string> readAllLines(const std::string& name, int maxLength) {
    std::vector<std::string> lines;
    TextFile f;
    EXPECT_EQ(textOpenRead(f, textOf(name)), dosOk);
    bool atEnd = false;
    for (int guard = 0; guard < 1000; ++guard) {
        EXPECT_EQ(textEof(f, atEnd), dosOk);
        if (atEnd) break;
        Text line;
        EXPECT_EQ(textReadLine(f, line, maxLength), dosOk);
        EXPECT_LE(line.length, maxLength);
        lines.push_back(view(line));
    }
    EXPECT_TRUE(atEnd);
    // At the end a line reads empty and a number 0, without error.
    Text line = textOf("stale");
    EXPECT_EQ(textReadLine(f, line), dosOk);
    EXPECT_EQ(line.length, 0);
    int32_t n = 99;
    EXPECT_EQ(textReadNumber(f, n), dosOk);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(textClose(f), dosOk);
    return lines;
}

TEST_F(DosFileTest, TextLinesByTheRunTimesRules) {
    const std::string x1023(1023, 'x'), long300(300, 'L'), huge(100000, 'H');
    const struct {
        const char* what;
        std::string bytes;
        int maxLength;
        std::vector<std::string> lines;
    } cases[] = {
        {"CR LF", "abc\r\ndef\r\n", 255, {"abc", "def"}},
        {"CR alone, no line end at the physical end", "abc\rdef", 255, {"abc", "def"}},
        {"a lone LF is part of the line", "a\nb\r\n\nc", 255, {"a\nb", "\nc"}},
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

TEST_F(DosFileTest, NumbersByTheRunTimesRules) {
    // Each case: the file, then the results of textReadNumberLine until the end.
    const struct {
        std::string bytes;
        std::vector<std::pair<int16_t, int32_t>> reads;
    } cases[] = {
        {"42\r\n", {{dosOk, 42}}},
        {"+7\r\n-13\r\n$1F\r\n$ffffffff\r\n", {{dosOk, 7}, {dosOk, -13}, {dosOk, 31}, {dosOk, -1}}},
        {"2147483647\r\n2147483648\r\n", {{dosOk, 2147483647}, {dosErrInvalidNumber, 0}}},
        {"\r\n\r\n \t\r\n  5\r\n6", {{dosOk, 5}, {dosOk, 6}}},  // blank lines before a number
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
            int32_t n = 12345;
            EXPECT_EQ(textReadNumberLine(f, n), result) << c.bytes;
            if (result == dosOk) {
                EXPECT_EQ(n, value) << c.bytes;
            }
        }
        bool atEnd = false;
        EXPECT_EQ(textEof(f, atEnd), dosOk);
        EXPECT_TRUE(atEnd) << c.bytes;
        int32_t n = 12345;
        EXPECT_EQ(textReadNumber(f, n), dosOk);
        EXPECT_EQ(n, 0);
        EXPECT_EQ(textClose(f), dosOk);
    }
}

TEST_F(DosFileTest, ANumberReadLeavesTheRestOfItsLine) {
    writeFile("n.txt", "1 2 rest\r\n3\r\n");
    TextFile f;
    ASSERT_EQ(textOpenRead(f, textOf("n.txt")), dosOk);
    int32_t a = 0, b = 0, c = 0;
    EXPECT_EQ(textReadNumber(f, a), dosOk);
    EXPECT_EQ(textReadNumber(f, b), dosOk);
    Text rest;
    EXPECT_EQ(textReadLine(f, rest), dosOk);
    EXPECT_EQ(view(rest), " rest");
    EXPECT_EQ(textReadNumber(f, c), dosOk);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
    EXPECT_EQ(c, 3);
    EXPECT_EQ(textSkipLine(f), dosOk);
    bool atEnd = false;
    EXPECT_EQ(textEof(f, atEnd), dosOk);
    EXPECT_TRUE(atEnd);
    EXPECT_EQ(textClose(f), dosOk);
}

TEST_F(DosFileTest, OperationsOnTheWrongKindOfFile) {
    writeFile("in.txt", "x\r\n");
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
    EXPECT_EQ(textClose(in), dosErrFileNotOpen);  // closing twice
    RecordFile r;
    uint8_t record[4];
    EXPECT_EQ(recordRead(r, record), dosErrFileNotOpen);
}

TEST_F(DosFileTest, NamesAreFoundWithoutRegardToCase) {
    fs::create_directories("Sub/Dir");
    writeFile("DOOR.SYS", "door\r\n");
    writeFile("Sub/Dir/File.TXT", "file\r\n");
    const char* spellings[] = {"door.sys", "Door.Sys", "DOOR.SYS", "sub\\dir\\..\\..\\door.sys", ".\\door.sys"};
    for (const char* name : spellings) EXPECT_EQ(fileOpenTest(textOf(name), false), dosOk) << name;
    for (const char* name : {"sub\\dir\\file.txt", "SUB/DIR/FILE.TXT", "sub/Dir\\file.txt", "sub\\\\dir\\file.txt"})
        EXPECT_EQ(fileOpenTest(textOf(name), false), dosOk) << name;

    char host[PATH_MAX];
    ASSERT_TRUE(dosHostPath("sub\\dir\\file.txt", host, sizeof host));
    EXPECT_STREQ(host, "Sub/Dir/File.TXT");
    ASSERT_TRUE(dosHostPath("sub\\new.txt", host, sizeof host));
    EXPECT_STREQ(host, "Sub/new.txt");  // no match: the name as written
    EXPECT_FALSE(dosHostPath("sub\\dir\\file.txt", host, 5));
    EXPECT_FALSE(dosHostPath(std::string_view("a\0b", 3), host, sizeof host));

    // Creating the lower-case name empties the file that is already there.
    writeFile("KEZBOARD.LST", "old line\r\n");
    TextFile f;
    ASSERT_EQ(textCreate(f, textOf("kezboard.lst")), dosOk);
    EXPECT_EQ(textWriteLine(f, "new"), dosOk);
    EXPECT_EQ(textClose(f), dosOk);
    EXPECT_EQ(readFile("KEZBOARD.LST"), "new\r\n");
    EXPECT_EQ(entries("."), (std::vector<std::string>{"DOOR.SYS", "KEZBOARD.LST", "Sub"}));
}

TEST_F(DosFileTest, DrivesMapToHostDirectories) {
    fs::create_directories("bbs/Door");
    writeFile("bbs/SYSDAT1.DAT", "x");
    writeFile("top.txt", "x");

    // By default every drive is the host's root, and the current drive is C:.
    EXPECT_EQ(dosCurrentDrive(), 2);
    Text cwd;
    EXPECT_EQ(dosCurrentDirectory(0, cwd), dosOk);
    std::string expected = "C:" + dir_;
    std::replace(expected.begin(), expected.end(), '/', '\\');
    EXPECT_EQ(view(cwd), expected);
    EXPECT_EQ(fileOpenTest(textOf("D:" + dir_ + "/bbs/sysdat1.dat"), false), dosOk);

    // A relative directory is taken from where the host is at the moment of the mapping.
    dosMapDrive('c', "bbs");
    ASSERT_EQ(chdir("/"), 0);
    EXPECT_EQ(fileOpenTest(textOf("C:\\sysdat1.dat"), false), dosOk);
    EXPECT_EQ(fileOpenTest(textOf("c:\\..\\..\\sysdat1.dat"), false), dosOk);  // ".." stops at the root
    EXPECT_EQ(fileOpenTest(textOf("C:\\top.txt"), false), dosErrFileNotFound);

    EXPECT_EQ(dosChangeDirectory(textOf("C:\\door")), dosOk);
    EXPECT_EQ(fs::current_path(), fs::path(dir_) / "bbs/Door");
    EXPECT_EQ(dosCurrentDrive(), 2);
    EXPECT_EQ(dosCurrentDirectory(0, cwd), dosOk);
    EXPECT_EQ(view(cwd), "C:\\Door");  // the host's spelling
    EXPECT_EQ(dosCurrentDirectory(3, cwd), dosOk);
    EXPECT_EQ(view(cwd), "C:\\Door");
    // A path from the root of the current drive.
    EXPECT_EQ(fileOpenTest(textOf("\\sysdat1.dat"), false), dosOk);
    EXPECT_EQ(fileOpenTest(textOf("..\\sysdat1.dat"), false), dosOk);

    // The longest mapped directory names the current drive.
    dosMapDrive('E', dir_ + "/bbs/Door/");
    EXPECT_EQ(dosCurrentDrive(), 4);
    EXPECT_EQ(dosCurrentDirectory(0, cwd), dosOk);
    EXPECT_EQ(view(cwd), "E:\\");

    // Selecting a drive changes to it; a drive left at the root is not mapped and changes nothing.
    dosSelectDrive(2);
    EXPECT_EQ(dosCurrentDrive(), 2);
    EXPECT_EQ(fs::current_path(), fs::path(dir_) / "bbs");
    dosSelectDrive(6);
    dosSelectDrive(200);
    EXPECT_EQ(fs::current_path(), fs::path(dir_) / "bbs");

    EXPECT_EQ(dosChangeDirectory(textOf("C:\\missing")), dosErrPathNotFound);
    EXPECT_EQ(dosChangeDirectory(textOf("C:\\sysdat1.dat")), dosErrPathNotFound);
    EXPECT_EQ(dosChangeDirectory(textOf("")), dosErrPathNotFound);
    EXPECT_EQ(fs::current_path(), fs::path(dir_) / "bbs");
    EXPECT_EQ(dosCurrentDirectory(27, cwd), 15);  // no such drive
}

TEST_F(DosFileTest, HostErrorsGiveDosCodes) {
    fs::create_directories("dir");
    writeFile("short.dat", std::string(255, 'x'));
    writeFile("file", "x");
    TextFile t;
    RecordFile r;
    const struct {
        const char* what;
        int16_t result;
        int16_t expected;
    } cases[] = {
        {"missing file", textOpenRead(t, textOf("missing.txt")), dosErrFileNotFound},
        {"missing directory", textOpenRead(t, textOf("nodir\\x.txt")), dosErrPathNotFound},
        {"a file used as a directory", textOpenRead(t, textOf("file\\x.txt")), dosErrPathNotFound},
        {"create in a missing directory", textCreate(t, textOf("nodir\\x.txt")), dosErrPathNotFound},
        {"append to a missing file", textOpenAppend(t, textOf("missing.txt")), dosErrFileNotFound},
        {"directory read as text", textOpenRead(t, textOf("dir")), dosErrAccessDenied},
        {"directory created as text", textCreate(t, textOf("dir")), dosErrAccessDenied},
        {"directory appended to", textOpenAppend(t, textOf("dir")), dosErrAccessDenied},
        {"directory as records", recordOpen(r, textOf("dir"), 128, false), dosErrAccessDenied},
        {"directory opened raw", fileOpenTest(textOf("dir"), false), dosErrAccessDenied},
        {"directory erased", dosErase(textOf("dir")), dosErrAccessDenied},
        {"missing file erased", dosErase(textOf("missing")), dosErrFileNotFound},
        {"missing file in a missing directory erased", dosErase(textOf("nodir\\x")), dosErrPathNotFound},
        {"missing file opened raw", fileOpenTest(textOf("missing"), true), dosErrFileNotFound},
    };
    for (const auto& c : cases) EXPECT_EQ(c.result, c.expected) << c.what;
    EXPECT_EQ(t.handle, -1);
    EXPECT_EQ(r.handle, -1);

    // A record that is not there whole.
    uint8_t record[256];
    ASSERT_EQ(recordOpen(r, textOf("SHORT.DAT"), 256, false), dosOk);
    EXPECT_EQ(recordRead(r, record), dosErrDiskRead);
    EXPECT_EQ(recordClose(r), dosOk);
    EXPECT_EQ(textOpenRead(t, textOf("/dev/null/x")), dosErrPathNotFound);

    const struct {
        int err;
        bool writing;
        int16_t code;
    } mapping[] = {
        {ENOENT, false, 2}, {ENOTDIR, false, 3}, {EMFILE, false, 4}, {ENFILE, true, 4},   {EACCES, false, 5},
        {EPERM, true, 5},   {EISDIR, false, 5},  {EROFS, true, 150}, {ENOSPC, true, 101}, {EDQUOT, true, 101},
        {EFBIG, true, 101}, {EIO, false, 100},   {EIO, true, 101},   {EBADF, false, 6},
    };
    for (const auto& m : mapping) EXPECT_EQ(dosErrorFromErrno(m.err, m.writing), m.code) << m.err;
}

TEST_F(DosFileTest, ReadWriteAccessToAReadOnlyFileIsDenied) {
    ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
    writeFile("USERS", std::string(400, 'u'));
    ASSERT_EQ(chmod("USERS", 0444), 0);
    int code = asUnprivilegedChild([]() -> int {
        RecordFile r;
        uint8_t record[400];
        if (fileOpenTest(textOf("users"), true) != dosErrAccessDenied) return 1;
        if (recordOpen(r, textOf("users"), 400, true) != dosErrAccessDenied) return 2;
        if (fileOpenTest(textOf("users"), false) != dosOk) return 3;
        if (recordOpen(r, textOf("users"), 400, false) != dosOk || recordRead(r, record) != dosOk) return 4;
        recordClose(r);
        TextFile t;
        if (textOpenAppend(t, textOf("users")) != dosErrAccessDenied) return 5;
        if (textCreate(t, textOf("new.txt")) != dosErrAccessDenied) return 6;  // the directory is not writable
        return 0;
    });
    EXPECT_EQ(code, 0);
}

TEST_F(DosFileTest, RecordsByIndex) {
    std::string data;
    for (char c : std::string("ABC")) data += std::string(400, c);
    data += "partial";
    writeFile("USERS", data);
    RecordFile r;
    ASSERT_EQ(recordOpen(r, textOf("users"), 400, true), dosOk);
    char record[400];
    ASSERT_EQ(recordSeek(r, 2), dosOk);
    ASSERT_EQ(recordRead(r, record), dosOk);
    EXPECT_EQ(std::string(record, 400), std::string(400, 'C'));
    EXPECT_EQ(recordRead(r, record), dosErrDiskRead);  // index 3 holds only 7 bytes
    ASSERT_EQ(recordSeek(r, 0), dosOk);
    ASSERT_EQ(recordRead(r, record), dosOk);
    EXPECT_EQ(record[0], 'A');
    ASSERT_EQ(recordRead(r, record), dosOk);
    EXPECT_EQ(record[0], 'B');
    EXPECT_EQ(recordSeek(r, -1), dosErrDiskRead);
    EXPECT_EQ(recordSeek(r, 1000000), dosOk);
    EXPECT_EQ(recordRead(r, record), dosErrDiskRead);
    EXPECT_EQ(recordClose(r), dosOk);
}

TEST_F(DosFileTest, CreatedFilesHoldWhatWasWritten) {
    std::string expected;
    TextFile f;
    ASSERT_EQ(textCreate(f, textOf("bullet1.bbs")), dosOk);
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
    EXPECT_EQ(textWriteLine(f, "x"), dosOk);
    EXPECT_EQ(textClose(f), dosErrDiskWrite);
    // ... and a write that finds the buffer full reports it at once.
    ASSERT_EQ(textCreate(f, textOf("/dev/full")), dosOk);
    int16_t first = dosOk;
    for (int i = 0; i < 100 && first == dosOk; ++i) first = textWriteLine(f, std::string(70, 'x'));
    EXPECT_EQ(first, dosErrDiskWrite);
    textClose(f);
}

std::string appendLine(const char* name, const std::string& line) {
    TextFile f;
    int16_t err = textOpenAppend(f, textOf(name));
    if (err != dosOk) return "open " + std::to_string(err);
    err = textWriteLine(f, line);
    int16_t closed = textClose(f);
    return "write " + std::to_string(err) + " close " + std::to_string(closed);
}

TEST_F(DosFileTest, AppendingCutsAtTheFirstEndOfFileMark) {
    const std::string far(200, 'f');
    const struct {
        const char* what;
        std::string before;
        std::string after;
    } cases[] = {
        {"no mark", "a\r\n", "a\r\nnew\r\n"},
        {"empty file", "", "new\r\n"},
        {"mark at the end", "a\r\n\x1A", "a\r\nnew\r\n"},
        {"the first of several marks",
         "a\r\n\x1A"
         "b\x1A"
         "cccccccccccccccccccc",
         "a\r\nnew\r\n"},
        {"new text shorter than what it replaces", "a\x1A" + std::string(100, 'z'), "anew\r\n"},
        {"a mark further back than 128 bytes stays", "a\x1A" + far, "a\x1A" + far + "new\r\n"},
        {"only the last 128 bytes are searched", "a\x1A" + std::string(126, 'g') + "\x1A" + "b",
         "a\x1A" + std::string(126, 'g') + "new\r\n"},
    };
    for (const auto& c : cases) {
        writeFile("KEZBOARD.LST", c.before);
        EXPECT_EQ(appendLine("kezboard.lst", "new"), "write 0 close 0") << c.what;
        EXPECT_EQ(readFile("KEZBOARD.LST"), c.after) << c.what;
    }

    // Nothing reaches the file before the close.
    writeFile("list", "a\r\n\x1A");
    TextFile f;
    ASSERT_EQ(textOpenAppend(f, textOf("list")), dosOk);
    ASSERT_EQ(textWriteLine(f, "new"), dosOk);
    EXPECT_EQ(readFile("list"), "a\r\n\x1A");
    ASSERT_EQ(textClose(f), dosOk);
    EXPECT_EQ(readFile("list"), "a\r\nnew\r\n");

    // More than the buffer holds.
    std::string big;
    for (int i = 0; i < 100; ++i) big += std::to_string(i) + std::string(60, '.') + "\r\n";
    writeFile("list", "a\r\n\x1A");
    ASSERT_EQ(textOpenAppend(f, textOf("list")), dosOk);
    ASSERT_EQ(textWrite(f, big), dosOk);
    ASSERT_EQ(textClose(f), dosOk);
    EXPECT_EQ(readFile("list"), "a\r\n" + big);
}

// A file size limit makes the host's writes fail (EFBIG) or come out short.
struct FileSizeLimit {
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &old);
        previous = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = old;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, previous);
    }
    rlimit old;
    void (*previous)(int);
};

TEST_F(DosFileTest, AFailedAppendLeavesTheFileAsItWas) {
    const std::string lines = "line one\r\nline two\r\n";
    const std::string withTail = lines + "\x1A" + "old tail bytes";
    const struct {
        const char* what;
        std::string before;
        rlim_t limit;
        std::string text;
    } cases[] = {
        {"no room at all", lines, lines.size(), "a new line that does not fit"},
        {"a short write over the old tail", withTail, withTail.size() + 5, "a new line that does not fit"},
        {"the buffer fills and its write fails", withTail, withTail.size() + 100, std::string(3000, 'w')},
        {"a full buffer goes out, a later write fails", withTail, withTail.size() + 1500, std::string(3000, 'w')},
    };
    for (const auto& c : cases) {
        const std::string& before = c.before;
        writeFile("KEZBOARD.LST", before);
        int16_t written, closed;
        {
            FileSizeLimit limit(c.limit);
            TextFile f;
            ASSERT_EQ(textOpenAppend(f, textOf("kezboard.lst")), dosOk);
            written = textWriteLine(f, c.text);
            closed = textClose(f);
        }
        EXPECT_EQ(written == dosOk ? closed : written, dosErrDiskWrite) << c.what;
        EXPECT_EQ(closed, dosErrDiskWrite) << c.what;  // the first error wins at the close
        EXPECT_EQ(readFile("KEZBOARD.LST"), before) << c.what;
    }
}

TEST_F(DosFileTest, ConcurrentAppendsKeepEveryLineWhole) {
    writeFile("KEZBOARD.LST", std::string("\x1A"));
    constexpr int processes = 8, linesEach = 200;
    std::vector<pid_t> children;
    for (int p = 0; p < processes; ++p) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            for (int i = 0; i < linesEach; ++i) {
                std::string line = "node " + std::to_string(p) + " entry " + std::to_string(i);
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
    ASSERT_EQ(content.size(), size_t{processes * linesEach * 78});
    std::vector<int> next(processes, 0);
    for (size_t at = 0; at < content.size(); at += 78) {
        std::string line = content.substr(at, 78);
        int p = -1, i = -1;
        ASSERT_EQ(std::sscanf(line.c_str(), "node %d entry %d", &p, &i), 2) << line;
        ASSERT_TRUE(p >= 0 && p < processes);
        EXPECT_EQ(i, next[p]++) << "lines of one node keep their order";
        std::string expected = "node " + std::to_string(p) + " entry " + std::to_string(i);
        expected += std::string(76 - expected.size(), '.') + "\r\n";
        EXPECT_EQ(line, expected);
    }
}

TEST_F(DosFileTest, ReplaceAndErase) {
    writeFile("BULLET7.BBS", "old");
    writeFile("bullet7.tmp", "new");
    EXPECT_EQ(dosReplaceFile(textOf("bullet7.tmp"), textOf("bullet7.bbs")), dosOk);
    EXPECT_EQ(entries("."), std::vector<std::string>{"BULLET7.BBS"});
    EXPECT_EQ(readFile("BULLET7.BBS"), "new");
    EXPECT_EQ(dosReplaceFile(textOf("bullet7.tmp"), textOf("bullet7.bbs")), dosErrFileNotFound);
    EXPECT_EQ(dosReplaceFile(textOf("bullet7.bbs"), textOf("nodir\\b.bbs")), dosErrPathNotFound);
    EXPECT_EQ(dosErase(textOf("Bullet7.Bbs")), dosOk);
    EXPECT_TRUE(entries(".").empty());
}

TEST_F(DosFileTest, FindFirstByNameAndAttributes) {
    fs::create_directories("Display");
    writeFile("KEZBOARD.LST", std::string(78, 'x'));
    writeFile("bullet1.bbs", "b");
    writeFile(".hidden", "h");
    writeFile("README", "r");
    const uint8_t all = 63;
    const struct {
        const char* pattern;
        uint8_t mask;
        int16_t result;
        const char* name;
        uint8_t attr;
    } cases[] = {
        {"KEZBOARD.LST", all, dosOk, "KEZBOARD.LST", 0x20},
        {"kezboard.lst", 0, dosOk, "KEZBOARD.LST", 0x20},  // ordinary files match whatever the mask
        {".\\Kez*.?st", 0, dosOk, "KEZBOARD.LST", 0x20},
        {"*.BBS", 0, dosOk, "bullet1.bbs", 0x20},
        {"*.*", 0, dosOk, "KEZBOARD.LST", 0x20},  // the first in byte order; README has no dot
        {"READ*.*", 0, dosOk, "README", 0x20},
        {"display", 0, dosErrFileNotFound, "", 0},
        {"display", 0x10, dosOk, "Display", 0x10},
        {".hidden", 0, dosErrFileNotFound, "", 0},
        {".hidden", 0x02, dosOk, ".hidden", 0x22},
        {"*.zip", all, dosErrNoMoreFiles, "", 0},
        {"nodir\\*.*", all, dosErrPathNotFound, "", 0},
    };
    for (const auto& c : cases) {
        DosSearchRec found;
        EXPECT_EQ(dosFindFirst(textOf(c.pattern), c.mask, found), c.result) << c.pattern;
        if (c.result != dosOk) continue;
        EXPECT_EQ(view(found.name), c.name) << c.pattern;
        EXPECT_EQ(found.attr, c.attr) << c.pattern;
    }
    DosSearchRec found;
    ASSERT_EQ(dosFindFirst(textOf("C:" + dir_ + "\\kezboard.lst"), 0, found), dosOk);
    EXPECT_EQ(found.size, 78u);

    // Read-only shows as 01h (for a caller that is not root).
    ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
    ASSERT_EQ(chmod("README", 0444), 0);
    EXPECT_EQ(asUnprivilegedChild([]() -> int {
                  DosSearchRec f;
                  return dosFindFirst(textOf("readme"), 0, f) == dosOk ? f.attr : 255;
              }),
              0x21);
}

}  // namespace
