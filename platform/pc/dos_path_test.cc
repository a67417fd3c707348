#include "platform/pc/dos_path.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "platform/pc/dos_file_fixture.h"
#include "platform/pc/dos_file_internal.h"

namespace {

class DosPathTest : public DosFileFixture {};

TEST_F(DosPathTest, NamesAreFoundWithoutRegardToCase) {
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

TEST_F(DosPathTest, DrivesMapToHostDirectories) {
    fs::create_directories("bbs/Door");
    writeFile("bbs/SYSDAT1.DAT", "x");
    writeFile("top.txt", "x");

    // By default every drive is the host's root, and the current drive is C:.
    EXPECT_EQ(dosCurrentDrive(), 2);
    Text cwd;
    EXPECT_EQ(dosCurrentDirectory(0, cwd), dosOk);
    std::string expected = "C:" + dir_.string();
    std::replace(expected.begin(), expected.end(), '/', '\\');
    EXPECT_EQ(asString(cwd), expected);
    EXPECT_EQ(fileOpenTest(textOf("D:" + dir_.string() + "/bbs/sysdat1.dat"), false), dosOk);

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
    EXPECT_EQ(asString(cwd), "C:\\Door");  // the host's spelling
    EXPECT_EQ(dosCurrentDirectory(3, cwd), dosOk);
    EXPECT_EQ(asString(cwd), "C:\\Door");
    // A path from the root of the current drive.
    EXPECT_EQ(fileOpenTest(textOf("\\sysdat1.dat"), false), dosOk);
    EXPECT_EQ(fileOpenTest(textOf("..\\sysdat1.dat"), false), dosOk);

    // The longest mapped directory names the current drive.
    dosMapDrive('E', dir_.string() + "/bbs/Door/");
    EXPECT_EQ(dosCurrentDrive(), 4);
    EXPECT_EQ(dosCurrentDirectory(0, cwd), dosOk);
    EXPECT_EQ(asString(cwd), "E:\\");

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

TEST_F(DosPathTest, NamesAndPathsAreCopiedWholeOrNotAtAll) {
    char name[NAME_MAX + 1] = "kept";
    std::string longest(NAME_MAX, 'n');
    EXPECT_FALSE(hostCopyEntryName(name, (longest + "x").c_str()));
    EXPECT_STREQ(name, "kept");
    EXPECT_TRUE(hostCopyEntryName(name, longest.c_str()));
    EXPECT_EQ(name, longest);

    // A path longer than a host path holds is in no directory, not in the one its first
    // PATH_MAX bytes would name.
    EXPECT_TRUE(hostParentIsDirectory("file"));
    EXPECT_FALSE(hostParentIsDirectory(std::string(PATH_MAX, 'f').c_str()));
}

// GCC 12 at -O3 inlines std::string's operator+ here and reports an overlap that cannot happen.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
TEST_F(DosPathTest, APathThatStartsWithASlashIsTheHostsOwn) {
    fs::create_directories("srv/bbs/Doors/Kez");
    writeFile("srv/bbs/Doors/Kez/KEZ.CFG", "x");
    writeFile("srv/bbs/DOOR.SYS", "x");
    dosMapDrive('C', dir_.string() + "/srv/bbs");
    ASSERT_EQ(chdir("srv/bbs/Doors/Kez"), 0);
    const std::string root = dir_.string() + "/srv/bbs";
    const struct {
        std::string path;
        int16_t result;
    } cases[] = {
        {root + "/doors/kez/kez.cfg", dosOk},  // the configuration named as the host names it
        {root + "\\door.sys", dosOk},          // a path built from a host directory
        {root + "/doors/kez/../../door.sys", dosOk},
        {"\\door.sys", dosOk},  // a DOS path from the root of drive C:
        {"C:/door.sys", dosOk},
        {"\\" + root.substr(1) + "/door.sys", dosErrPathNotFound},  // on drive C:, not the host
        {"/door.sys", dosErrFileNotFound},                          // the host's root, not the drive's
    };
    for (const auto& c : cases) EXPECT_EQ(fileOpenTest(textOf(c.path), false), c.result) << c.path;
    char host[PATH_MAX];
    ASSERT_TRUE(dosHostPath("/../" + root.substr(1) + "\\doors", host, sizeof host));
    EXPECT_EQ(std::string(host), root + "/Doors");
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

}  // namespace
