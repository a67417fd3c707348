/*
 * Checks the DOS codes that ordinary file calls give when the host refuses or cannot find
 * something. Missing files and directories, directories used as files, short records and
 * permissions are tried on real files in the fixture's directory, and the errno mapping is also
 * checked directly. The permission test runs in an unprivileged child, because the superuser is
 * not held back by file modes.
 */
#include "platform/pc/dos_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/pc/dos_file_fixture.h"

namespace {

class DosFileTest : public DosFileFixture {};

TEST_F(DosFileTest, HostErrorsGiveDosCodes) {
    fs::create_directories("dir");
    // One byte less than the 256-byte record read further down, so that open succeeds and the read
    // fails.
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
    // The calls ran in order while the table was built, sharing t and r; this loop compares the
    // stored results. Both handles must be -1 after the failures.
    for (const auto& c : cases) EXPECT_EQ(c.result, c.expected) << c.what;
    EXPECT_EQ(t.handle, -1);
    EXPECT_EQ(r.handle, -1);

    // A record that is not there whole.
    uint8_t record[256];
    ASSERT_EQ(recordOpen(r, textOf("SHORT.DAT"), 256, false), dosOk);
    EXPECT_EQ(recordRead(r, record), dosErrDiskRead);
    EXPECT_EQ(recordClose(r), dosOk);
    EXPECT_EQ(textOpenRead(t, textOf("/dev/null/x")), dosErrPathNotFound);

    // The writing flag matters for EIO: 100 when reading, 101 when writing. A full disk, an
    // exceeded quota and a file grown too large share 101.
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
    // Others may enter and list the directory but not write to it, so the child reaches USERS and
    // cannot create new.txt.
    ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
    writeFile("USERS", std::string(400, 'u'));
    ASSERT_EQ(chmod("USERS", 0444), 0);
    // Each check returns its own number, so a failure shows which one it was. Opening for reading
    // has to work where read-write is denied, which shows that the mode asked for decides.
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

TEST_F(DosFileTest, Erase) {
    writeFile("BULLET7.BBS", "old");
    // The name differs in case from the file on disk, so the erase has to find it the way DOS
    // does.
    EXPECT_EQ(dosErase(textOf("Bullet7.Bbs")), dosOk);
    EXPECT_TRUE(entries(".").empty());
    EXPECT_EQ(dosErase(textOf("nodir\\b.bbs")), dosErrPathNotFound);
}

}  // namespace
