/*
 * Checks reading by index on a file of three whole records and a stump: reads in sequence, jumps,
 * and the errors for a short record, a negative index and a file never opened.
 */
#include "platform/pc/record_file.h"

#include <string>

#include "platform/pc/dos_file_fixture.h"

namespace {

class RecordFileTest : public DosFileFixture {};

TEST_F(RecordFileTest, RecordsByIndex) {
    std::string data;
    // Three records of 400 bytes and 7 bytes more: 1207 bytes, with index 3 starting at byte 1200.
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
    // Seeking past the end succeeds; the read after it finds no bytes and fails.
    EXPECT_EQ(recordSeek(r, 1000000), dosOk);
    EXPECT_EQ(recordRead(r, record), dosErrDiskRead);
    EXPECT_EQ(recordClose(r), dosOk);
    RecordFile never;  // a file never opened
    uint8_t none[4];
    EXPECT_EQ(recordRead(never, none), dosErrFileNotOpen);
}

}  // namespace
