// What the host says stands in the way of a file: the problem, the host path and the words.
#include "platform/pc/dos_failure.h"

#include <sys/stat.h>

#include <cstring>
#include <string>

#include "platform/pc/dos_file_fixture.h"

namespace {

class DosDiagnosisTest : public DosFileFixture {};

// Twice PATH_MAX leaves room for a whole host path with the words around it.
std::string describe(const HostFileDiagnosis& d) {
    char text[2 * PATH_MAX];
    dosDescribeProblem(d, text, sizeof text);
    return text;
}

TEST_F(DosDiagnosisTest, EachProblemWithItsHostPathAndWords) {
    fs::create_directories("bbs/dir");
    writeFile("bbs/door.sys", "COM0:\r\n");
    writeFile("bbs/locked.sys", "x");
    // 0444 has no write bit for anybody (0444 & 0222 is 0), so the read-write case expects
    // readOnly, not permission or notWritable.
    chmod("bbs/locked.sys", 0444);
    writeFile("file", "x");
    // The DOS paths below are relative but the diagnosis reports absolute host paths, so the
    // expected texts are built from the current directory at run time.
    std::string here = fs::current_path().string();
    // DOOR.SYS must find door.sys, as DOS names ignore case. For nodir\deeper\door.sys the words
    // name nodir, the first directory missing, while hostPath keeps the whole path.
    const struct {
        const char* path;
        bool readWrite;
        HostFileProblem problem;
        std::string hostPath;
        std::string words;
    } cases[] = {
        {"bbs\\DOOR.SYS", true, HostFileProblem::none, here + "/bbs/door.sys", "ok"},
        {"bbs\\missing.sys", true, HostFileProblem::missing, here + "/bbs/missing.sys", "missing: no such file"},
        {"nodir\\deeper\\door.sys", false, HostFileProblem::directoryMissing, here + "/nodir/deeper/door.sys",
         "missing: the directory " + here + "/nodir does not exist"},
        {"file\\door.sys", false, HostFileProblem::notDirectory, here + "/file/door.sys",
         "missing: " + here + "/file is a file, not a directory"},
        {"bbs\\dir", false, HostFileProblem::isDirectory, here + "/bbs/dir", "a directory, not a file"},
        {"bbs\\locked.sys", true, HostFileProblem::readOnly, here + "/bbs/locked.sys",
         "unreadable: it is read-only (mode 0444), and it is opened for writing too"},
        {"bbs\\locked.sys", false, HostFileProblem::none, here + "/bbs/locked.sys", "ok"},  // reading is allowed
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // Declared inside the loop, so no field of one case's diagnosis carries over into the
        // next.
        HostFileDiagnosis d;
        dosDiagnoseFile(textOf(c.path), c.readWrite, d);
        EXPECT_EQ(d.problem, c.problem);
        EXPECT_EQ(std::string(d.hostPath), c.hostPath);
        EXPECT_EQ(describe(d), c.words);
    }
}

// A drive's host directory stands in front of the path, as it does when the file is opened.
TEST_F(DosDiagnosisTest, ADriveThatLeadsNowhereNamesTheMissingDirectory) {
    std::string wrong = fs::current_path().string() + "/no-such-bbs";
    // The fixture maps every drive back to "/" in TearDown, so this mapping does not reach other
    // tests.
    dosMapDrive('C', wrong);
    HostFileDiagnosis d;
    dosDiagnoseFile(textOf("C:\\BBS\\door.sys"), true, d);
    EXPECT_EQ(d.problem, HostFileProblem::directoryMissing);
    EXPECT_EQ(std::string(d.directory), wrong);
    bool mapped = false;
    // The drive was mapped as 'C' and is asked for as 'c': the letter's case must not matter.
    EXPECT_EQ(std::string(dosDriveDirectory('c', mapped)), wrong);
    EXPECT_TRUE(mapped);
    EXPECT_EQ(dosPathDrive("C:\\BBS\\"), 'C');
    EXPECT_EQ(dosPathDrive("/srv/bbs"), 0);
    // mapped is still true from the call for C:, so the check below proves that this call clears
    // it. A drive mapped to "/" counts as not mapped.
    EXPECT_EQ(std::string(dosDriveDirectory('D', mapped)), "/");
    EXPECT_FALSE(mapped);
}

// Permission bits mean nothing to root: a user without rights to the file sees them.
TEST_F(DosDiagnosisTest, AFileTheUserMayNotReadIsUnreadableNotMissing) {
    writeFile("secret.sys", "x");
    chmod("secret.sys", 0600);
    // The child may run as another user, who must be able to search the test's directory;
    // otherwise the directory, not the file, would stand in the way.
    ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
    // The child reports only through its exit code: 1 for a wrong problem, 2 for wrong words, 99
    // when it could not give up root. The lambda captures nothing because the helper takes a plain
    // function pointer.
    int result = asUnprivilegedChild([] {
        HostFileDiagnosis d;
        dosDiagnoseFile(textOf("secret.sys"), false, d);
        char text[2 * PATH_MAX];
        dosDescribeProblem(d, text, sizeof text);
        if (d.problem != HostFileProblem::permission) return 1;
        // strstr returning text itself means the message begins with these words; what follows the
        // mode is left open.
        return std::strstr(text, "unreadable: Permission denied (mode 0600") == text ? 0 : 2;
    });
    EXPECT_EQ(result, 0);
}

// What a user may read but not write, and a directory he may not make files in, are told as such.
TEST_F(DosDiagnosisTest, WhatTheUserMayNotWriteIsNotWritable) {
    writeFile("shared.lst", "x");
    // 0644 keeps the owner's write bit (0644 & 0222 is 0200), so the file is not read-only in the
    // DOS sense, and notWritable is expected.
    chmod("shared.lst", 0644);
    fs::create_directories("display");
    chmod("display", 0555);
    fs::create_directories("open");
    // Set explicitly because the umask may have taken write bits from the new directory.
    chmod("open", 0777);
    ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
    int result = asUnprivilegedChild([] {
        struct {
            const char* path;
            bool directory;
            HostFileProblem problem;
            const char* words;
        } cases[] = {
            {"shared.lst", false, HostFileProblem::notWritable, "not writable: Permission denied (mode 0644"},
            {"display", true, HostFileProblem::notWritable, "not writable: Permission denied (mode 0555"},
            {"open", true, HostFileProblem::none, "ok"},
            {"shared.lst", true, HostFileProblem::notDirectory, "missing: "},
            {"nothere", true, HostFileProblem::missing, "missing: no such file"},
        };
        int failed = 0;
        for (const auto& c : cases) {
            // Counted before the checks, so the exit code is the case's number from 1 (3 is
            // "open") and 0 is left to mean that all passed.
            ++failed;
            HostFileDiagnosis d;
            if (c.directory)
                dosDiagnoseDirectory(textOf(c.path), d);
            else
                dosDiagnoseFile(textOf(c.path), true, d);
            char text[2 * PATH_MAX];
            dosDescribeProblem(d, text, sizeof text);
            if (d.problem != c.problem || std::strstr(text, c.words) != text) return failed;
        }
        return 0;
    });
    EXPECT_EQ(result, 0) << "case " << result << " failed";
}

}  // namespace
