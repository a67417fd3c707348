/*
 * Runs the directory search against real files in the fixture's directory. One test takes a table
 * of patterns and attribute masks through dosFindFirst, then checks size and the read-only bit.
 * The other walks dosFindNext, which continues from the name held in the same record, so that
 * record must be passed on from call to call.
 */
#include "platform/pc/dos_search.h"

#include <sys/stat.h>

#include <string>

#include "platform/pc/dos_file_fixture.h"

namespace {

class DosSearchTest : public DosFileFixture {};

TEST_F(DosSearchTest, FindFirstByNameAndAttributes) {
    fs::create_directories("Display");
    writeFile("KEZBOARD.LST", std::string(78, 'x'));
    writeFile("bullet1.bbs", "b");
    writeFile(".hidden", "h");
    writeFile("README", "r");
    // 63 is 3Fh, the sum of the six attribute bits 01h to 20h, so this mask excludes nothing.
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
        // A failed search leaves the record unwritten, so the name and attribute in those rows are
        // not compared.
        if (c.result != dosOk) continue;
        EXPECT_EQ(asString(found.name), c.name) << c.pattern;
        EXPECT_EQ(found.attr, c.attr) << c.pattern;
    }
    DosSearchRec found;
    ASSERT_EQ(dosFindFirst(textOf("C:" + dir_.string() + "\\kezboard.lst"), 0, found), dosOk);
    EXPECT_EQ(found.size, 78u);

    // Read-only shows as 01h (for a caller that is not root).
    ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
    ASSERT_EQ(chmod("README", 0444), 0);
    // Root passes the write check whatever the mode, hence the unprivileged child. 255 marks a
    // failed search; success gives 20h | 01h = 21h.
    EXPECT_EQ(asUnprivilegedChild([]() -> int {
                  DosSearchRec f;
                  return dosFindFirst(textOf("readme"), 0, f) == dosOk ? f.attr : 255;
              }),
              0x21);
}

TEST_F(DosSearchTest, FindNextGoesOnInByteOrderUntilNoMoreFiles) {
    fs::create_directories("Display");
    for (const char* name : {"KB00000B.TMP", "KB00000A.TMP", "kb00000c.tmp", "KB0000.TMP", "bullet1.bbs"})
        writeFile(name, "t");
    DosSearchRec found;
    std::string names;
    // Each "?" takes exactly one character, so KB0000.TMP, with four after "KB", is left out.
    for (int16_t result = dosFindFirst(textOf("KB??????.TMP"), 0, found); result == dosOk;
         result = dosFindNext(found)) {
        names += asString(found.name) + " ";
        // Ends the loop if the search keeps returning names.
        if (names.size() > 100) break;
    }
    EXPECT_EQ(names, "KB00000A.TMP KB00000B.TMP kb00000c.tmp ");
    EXPECT_EQ(dosFindNext(found), dosErrNoMoreFiles);
    // A file erased during the search does not stop it: the next name after it is found.
    ASSERT_EQ(dosFindFirst(textOf("*.TMP"), 0, found), dosOk);
    // "." (2Eh) sorts before "0" (30h), so this name precedes KB00000A.TMP.
    EXPECT_EQ(asString(found.name), "KB0000.TMP");
    fs::remove("KB0000.TMP");
    ASSERT_EQ(dosFindNext(found), dosOk);
    EXPECT_EQ(asString(found.name), "KB00000A.TMP");
}

}  // namespace
