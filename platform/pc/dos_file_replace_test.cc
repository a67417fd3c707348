/*
 * Checks that a file is replaced whole or not at all: new content is written aside, the old file
 * keeps its name and content until the put-in-place call, and closing or discarding first leaves
 * it as it was. The tests go through text files, block files and bare handles, and look at the
 * directory afterwards for leftovers. They share the fixture's working directory and the global
 * switch dosNamelessReplacements, which is put back after a test. Steps that need a second user
 * run as the superuser and are skipped or left out otherwise.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/pc/block_file.h"
#include "platform/pc/dos_failure.h"
#include "platform/pc/dos_file.h"
#include "platform/pc/dos_file_fixture.h"
#include "platform/pc/dos_file_internal.h"
#include "platform/scripted/scripted.h"

namespace {

// Serves as user id and as group id in the chown calls, so one number checks both fields.
constexpr uid_t nobody = 65534;

class ReplaceTest : public DosFileFixture {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(DosFileFixture::SetUp());
        scriptReset();
    }
    // A failed ASSERT can leave a replacement open, so these are dropped before the fixture tears
    // down. The switch is global: left false, it would carry over into the next test.
    void TearDown() override {
        dosDiscardReplacements();
        dosNamelessReplacements = true;
        DosFileFixture::TearDown();
    }

    // Replaces path with text through a TextFile, as a command does.
    static int16_t replace(const char* path, const std::string& text) {
        // Gives the first error met. After a failed write the file is closed without being put in
        // place, which leaves the old content standing.
        TextFile f;
        int16_t result = textCreateReplacement(f, textOf(path));
        if (result != dosOk) return result;
        result = textWrite(f, text);
        if (result != dosOk) {
            textClose(f);
            return result;
        }
        return textPutInPlace(f);
    }

    static struct stat lstatOf(const std::string& path) {
        // Looks at a link itself, not at its target. A path that is not there gives a zeroed
        // struct.
        struct stat st {};
        lstat(path.c_str(), &st);
        return st;
    }
};

TEST_F(ReplaceTest, TheNewFileHasNoNameUntilItIsInPlace) {
    // Both ways of holding the unfinished file must look the same to a reader of BULLET7.BBS; they
    // differ in whether a temporary shows in the directory meanwhile.
    for (bool nameless : {true, false}) {
        SCOPED_TRACE(nameless ? "nameless" : "named from the start");
        dosNamelessReplacements = nameless;
        writeFile("BULLET7.BBS", "old");
        BlockFile f;
        ASSERT_EQ(blockCreateReplacement(f, textOf("bullet7.bbs")), dosOk);
        ASSERT_EQ(blockWrite(f, "new", 3), dosOk);
        std::vector<std::string> during = entries(".");
        if (nameless) {
            EXPECT_EQ(during, std::vector<std::string>{"BULLET7.BBS"});
        } else {
            // BULLET7.BBS sorts before KB, so the temporary is the second entry. Its 12 characters
            // are KB, six more, and .TMP, which fits a DOS 8.3 name.
            ASSERT_EQ(during.size(), 2u);
            EXPECT_TRUE(during[1].size() == 12 && during[1].rfind("KB", 0) == 0 && during[1].ends_with(".TMP"))
                << during[1];
        }
        EXPECT_EQ(readFile("BULLET7.BBS"), "old");
        ASSERT_EQ(blockPutInPlace(f), dosOk);
        EXPECT_EQ(entries("."), std::vector<std::string>{"BULLET7.BBS"});
        EXPECT_EQ(readFile("BULLET7.BBS"), "new");

        // Closed before it is put in place, or left when the program ends: the old file stays.
        TextFile t;
        ASSERT_EQ(textCreateReplacement(t, textOf("bullet7.bbs")), dosOk);
        ASSERT_EQ(textWrite(t, "unfinished"), dosOk);
        ASSERT_EQ(textFlush(t), dosOk);
        EXPECT_EQ(textClose(t), dosOk);
        ASSERT_EQ(blockCreateReplacement(f, textOf("bullet7.bbs")), dosOk);
        ASSERT_EQ(blockWrite(f, "unfinished", 10), dosOk);
        dosDiscardReplacements();
        EXPECT_EQ(entries("."), std::vector<std::string>{"BULLET7.BBS"});
        EXPECT_EQ(readFile("BULLET7.BBS"), "new");
        // The second pass has to start without the file, as the first did.
        fs::remove("BULLET7.BBS");
    }
}

TEST_F(ReplaceTest, APairGoesInTogetherOrNotAtAll) {
    // Undoing the first file differs between the passes: an old file has to come back, while a
    // name that was free has to be free again.
    for (bool firstThere : {true, false}) {
        SCOPED_TRACE(firstThere ? "an old first file" : "no first file yet");
        fs::remove_all("pair");
        fs::create_directories("pair");
        if (firstThere) writeFile("pair/bullet1.bbs", "old plain");
        writeFile("pair/bullet1.ans", "old ansi");
        BlockFile plain, ansi;
        ASSERT_EQ(blockCreateReplacement(plain, textOf("pair/bullet1.bbs")), dosOk);
        ASSERT_EQ(blockCreateReplacement(ansi, textOf("pair/bullet1.ans")), dosOk);
        ASSERT_EQ(blockWrite(plain, "new plain", 9), dosOk);
        ASSERT_EQ(blockWrite(ansi, "new ansi", 8), dosOk);
        // The second cannot go in (a directory took its name): the first goes back.
        fs::remove("pair/bullet1.ans");
        // Both replacements were created while bullet1.ans was still an ordinary file, so the
        // obstacle is met when the pair goes in. A file cannot be renamed over a directory.
        fs::create_directories("pair/bullet1.ans/in the way");
        EXPECT_NE(blockPutPairInPlace(plain, ansi), dosOk);
        // The failed call has also given up the handle, so the variables can be used again below
        // without a close.
        EXPECT_EQ(plain.handle, -1);
        if (firstThere)
            EXPECT_EQ(readFile("pair/bullet1.bbs"), "old plain");
        else
            EXPECT_FALSE(fs::exists("pair/bullet1.bbs"));
        // The directory in the way counts as an entry: with the restored first file that makes 2,
        // without it 1.
        EXPECT_EQ(entries("pair").size(), firstThere ? 2u : 1u);  // no temporary left
        fs::remove_all("pair/bullet1.ans");
        writeFile("pair/bullet1.ans", "old ansi");
        // The same pair goes in once the obstacle is gone, so the failure left nothing behind that
        // blocks a new attempt.
        ASSERT_EQ(blockCreateReplacement(plain, textOf("pair/bullet1.bbs")), dosOk);
        ASSERT_EQ(blockCreateReplacement(ansi, textOf("pair/bullet1.ans")), dosOk);
        ASSERT_EQ(blockWrite(plain, "new plain", 9), dosOk);
        ASSERT_EQ(blockWrite(ansi, "new ansi", 8), dosOk);
        EXPECT_EQ(blockPutPairInPlace(plain, ansi), dosOk);
        EXPECT_EQ(readFile("pair/bullet1.bbs"), "new plain");
        EXPECT_EQ(readFile("pair/bullet1.ans"), "new ansi");
        EXPECT_EQ(entries("pair"), (std::vector<std::string>{"bullet1.ans", "bullet1.bbs"}));
    }
}

TEST_F(ReplaceTest, WhatCannotBeReplaced) {
    fs::create_directories("dir");
    writeFile("protected", "kept");
    // A rename needs write permission on the directory, not on the file it replaces. The refusal
    // expected below therefore depends on the file's mode being looked at, also when the test runs
    // as the superuser.
    ASSERT_EQ(chmod("protected", 0444), 0);
    mkfifo("fifo", 0600);
    const struct {
        const char* path;
        int16_t expected;
    } cases[] = {
        {"dir", dosErrAccessDenied},        {"protected", dosErrAccessDenied},      {"fifo", dosErrAccessDenied},
        {"nodir\\new", dosErrPathNotFound}, {"protected\\new", dosErrPathNotFound},
    };
    for (const auto& c : cases) {
        // Starts at a value that is neither -1 nor a result of the call, so the check shows that
        // failure sets the handle.
        int handle = 7;
        EXPECT_EQ(dosCreateReplacement(textOf(c.path), handle), c.expected) << c.path;
        EXPECT_EQ(handle, -1) << c.path;
    }
    EXPECT_EQ(readFile("protected"), "kept");
    EXPECT_EQ(entries("."), (std::vector<std::string>{"dir", "fifo", "protected"}));
    // A file made read-only while its replacement was written stays too.
    writeFile("late", "kept");
    int handle = -1;
    // Creation succeeds because the file is still writable here. The mode has to be looked at
    // again in dosPutInPlace for the change in between to count.
    ASSERT_EQ(dosCreateReplacement(textOf("late"), handle), dosOk);
    ASSERT_EQ(chmod("late", 0444), 0);
    EXPECT_EQ(dosPutInPlace(handle), dosErrAccessDenied);
    EXPECT_EQ(readFile("late"), "kept");
}

TEST_F(ReplaceTest, OwnerGroupAndModeAreKept) {
    writeFile("kezboard.lst", "old");
    // Group write is a bit that the common umask of 022 takes from a new file, so 0664 would come
    // out as 0644 if the mode were not carried over.
    ASSERT_EQ(chmod("kezboard.lst", 0664), 0);
    ASSERT_EQ(replace("kezboard.lst", "new"), dosOk);
    EXPECT_EQ(lstatOf("kezboard.lst").st_mode & 07777, 0664u);
    // Skipping ends the test here; the mode check above has already run for an ordinary user.
    if (geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs the superuser";

    // The superuser's new file is the owner's; another user may not make it, and changes nothing.
    ASSERT_EQ(chown("kezboard.lst", nobody, nobody), 0);
    ASSERT_EQ(chmod("kezboard.lst", 0640), 0);
    ASSERT_EQ(replace("kezboard.lst", "root's"), dosOk);
    struct stat st = lstatOf("kezboard.lst");
    EXPECT_EQ(st.st_uid, nobody);
    EXPECT_EQ(st.st_gid, nobody);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(readFile("kezboard.lst"), "root's");

    // Directory and file are opened to everyone, so the child could create and write here. What it
    // cannot do is give its new file to root, and that has to be the reason for the refusal.
    ASSERT_EQ(chmod(dir_.c_str(), 0777), 0);
    ASSERT_EQ(chown("kezboard.lst", 0, 0), 0);
    ASSERT_EQ(chmod("kezboard.lst", 0666), 0);
    // The child's return value says which step failed: 1 the refusal itself, 2 the recorded owner,
    // 3 the message text. The record must name the user root, not a group.
    int code = asUnprivilegedChild([]() -> int {
        if (replace("kezboard.lst", "nobody's") != dosErrAccessDenied) return 1;
        DosOwnerRefusal refused;
        if (!dosReplacementRefused(refused) || std::string(refused.name) != "root" || refused.group ||
            !std::string(refused.hostPath).ends_with("/kezboard.lst"))
            return 2;
        char why[PATH_MAX + 100];
        if (!dosDescribeFailure(dosErrAccessDenied, why, sizeof why) || !std::strstr(why, "kezboard.lst: owned by"))
            return 3;
        return 0;
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(readFile("kezboard.lst"), "root's");
    EXPECT_EQ(entries("."), std::vector<std::string>{"kezboard.lst"});

    // A file made beside another for the same programs gets its owner too.
    writeFile("kezboard.del", "");
    int from = open("kezboard.lst", O_RDONLY), to = open("kezboard.del", O_WRONLY);
    // The descriptor stands for the file, not for its state at opening, so the copy sees the new
    // owner although from was opened earlier. The 0666 expected below was set before the child
    // ran.
    ASSERT_EQ(chown("kezboard.lst", nobody, nobody), 0);
    EXPECT_EQ(dosCopyAccess(from, to), dosOk);
    close(from);
    close(to);
    EXPECT_EQ(lstatOf("kezboard.del").st_uid, nobody);
    EXPECT_EQ(lstatOf("kezboard.del").st_mode & 07777, 0666u);
}

TEST_F(ReplaceTest, ALinkStaysALinkAndTheFileItStandsForIsReplaced) {
    fs::create_directories("shared");
    fs::create_directories("node");
    writeFile("shared/kezboard.lst", "old");
    // The target is relative to node, where the link stands, not to the working directory.
    fs::create_symlink("../shared/kezboard.lst", "node/kezboard.lst");
    fs::create_symlink("missing.txt", "node/dangling");
    ASSERT_EQ(replace("node\\kezboard.lst", "new"), dosOk);
    EXPECT_TRUE(fs::is_symlink("node/kezboard.lst"));
    EXPECT_EQ(readFile("shared/kezboard.lst"), "new");
    // A temporary beside the real file would show here.
    EXPECT_EQ(entries("shared"), std::vector<std::string>{"kezboard.lst"});
    // A link to nothing is followed as well: the replacement creates the missing target and the
    // link stays.
    ASSERT_EQ(replace("node/dangling", "made"), dosOk);
    EXPECT_TRUE(fs::is_symlink("node/dangling"));
    EXPECT_EQ(readFile("node/missing.txt"), "made");
    if (geteuid() != 0) GTEST_SKIP() << "a link of another user needs the superuser to make";

    // A link another user planted in a directory that is not theirs is not followed.
    writeFile("victim", "untouched");
    fs::create_symlink("../victim", "shared/boards.html");
    // lchown changes the link; chown would follow it and hand over victim instead.
    ASSERT_EQ(lchown("shared/boards.html", nobody, nobody), 0);
    EXPECT_EQ(replace("shared/boards.html", "<html>"), dosErrAccessDenied);
    EXPECT_EQ(readFile("victim"), "untouched");
    EXPECT_TRUE(fs::is_symlink("shared/boards.html"));
    // In that user's own directory it is theirs to make.
    ASSERT_EQ(chown("shared", nobody, nobody), 0);
    // The link is unchanged, but its owner now matches that of the directory, which is one of the
    // cases dosResolveTarget trusts.
    EXPECT_EQ(replace("shared/boards.html", "<html>"), dosOk);
    EXPECT_EQ(readFile("victim"), "<html>");
}

TEST_F(ReplaceTest, OnlyStaleTemporariesOfThisUserAreRemoved) {
    writeFile("victim", "untouched");
    writeFile("KBAAAAAA.TMP", "left by a killed program");
    writeFile("kbfffffe.tmp", "left too");
    writeFile("KBBBBBBB.TMP", "being written");
    // This name has six hex digits after KB like the stale ones, and still has to stay.
    writeFile("KB000001.TMP", "an older door's, named after its running program");
    writeFile("KBSHORT.TMP", "not of the form");
    writeFile("KBNOTHEX.TMP", "nor this");
    writeFile("notes.tmp", "the sysop's");
    // A link with a temporary's name must neither be removed nor lead to victim.
    fs::create_symlink("victim", "KBCCCCCC.TMP");
    int held = open("KBBBBBBB.TMP", O_RDONLY);
    // A flock belongs to the open file description, so held conflicts with another open of this
    // file even inside one process, as a lock of another program would.
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    std::vector<std::string> kept = {"KB000001.TMP", "KBBBBBBB.TMP", "KBCCCCCC.TMP",
                                     "KBNOTHEX.TMP", "KBSHORT.TMP",  "notes.tmp"};
    if (geteuid() == 0) {
        writeFile("KBDDDDDD.TMP", "another user's");
        ASSERT_EQ(chown("KBDDDDDD.TMP", nobody, nobody), 0);
        kept.push_back("KBDDDDDD.TMP");
    }
    // One replacement in the directory is enough to set off the clearing. The lock is held until
    // it is done.
    ASSERT_EQ(replace("list.lst", "new"), dosOk);
    close(held);
    kept.push_back("list.lst");
    kept.push_back("victim");
    // The names were added out of order, while entries lists them sorted, capitals before small
    // letters.
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(entries("."), kept);
    EXPECT_EQ(readFile("victim"), "untouched");
    std::string log = scriptLog();
    EXPECT_NE(log.find("/KBAAAAAA.TMP, left by a program that no longer runs"), std::string::npos) << log;
    EXPECT_NE(log.find("/kbfffffe.tmp, left by a program that no longer runs"), std::string::npos) << log;
}

TEST_F(ReplaceTest, KindsOfPathAndDevicesWrittenWhereTheyStand) {
    fs::create_directories("dir");
    writeFile("file", "x");
    mkfifo("fifo", 0600);
    int listening = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string socketPath = (dir_ / "socket").string();
    // The address was zeroed and one byte is left over, so the path stays terminated.
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const struct {
        const char* path;
        DosFileKind kind;
    } cases[] = {{"file", DosFileKind::file}, {"new", DosFileKind::none},     {"dir", DosFileKind::directory},
                 {"fifo", DosFileKind::pipe}, {"socket", DosFileKind::other}, {"/dev/null", DosFileKind::device}};
    for (const auto& c : cases) {
        // Starts as file, so the other kinds pass when the call has really set them.
        DosFileKind kind = DosFileKind::file;
        EXPECT_EQ(dosFileKind(textOf(c.path), kind), dosOk) << c.path;
        EXPECT_EQ(kind, c.kind) << c.path;
    }
    DosFileKind kind;
    // A missing file in an existing directory is kind none with dosOk; a missing directory is an
    // error.
    EXPECT_EQ(dosFileKind(textOf("nodir\\new"), kind), dosErrPathNotFound);
    close(listening);

    TextFile t;
    ASSERT_EQ(textOpenDevice(t, textOf("/dev/null")), dosOk);
    EXPECT_EQ(textWriteLine(t, "gone"), dosOk);
    EXPECT_EQ(textClose(t), dosOk);
    // An ordinary file is refused here, and the refused open must not empty it.
    EXPECT_EQ(textOpenDevice(t, textOf("file")), dosErrAccessDenied);
    EXPECT_EQ(readFile("file"), "x");

    int fd = open("file", O_RDONLY);
    EXPECT_TRUE(dosPathNamesHandle(textOf("file"), fd));
    EXPECT_FALSE(dosPathNamesHandle(textOf("dir"), fd));
    // A path that names nothing answers false, like one that names another file.
    EXPECT_FALSE(dosPathNamesHandle(textOf("new"), fd));
    close(fd);
}

}  // namespace
