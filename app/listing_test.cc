// The List command: title and heading above the list, the list in grey, paged.
#include "app/listing.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/scripted/scripted.h"
#include "tests/support/bbs_fixture.h"

namespace {

const std::string heading = "BBS Name                        Phone Number    BBS Type       Max Baud   24hr";
const std::string rule(78, '-');
const std::string pausePrompt = blanks(26) + "Press <ENTER> for Menu...";

class ListingTest : public TempBbsTest {
protected:
    ListingTest() : TempBbsTest("list") {}
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(TempBbsTest::SetUp());
        writeSysdat();
    }
    int list(const std::string& keys) { return runLocalLogon(afterStartup<listBoards>, keys); }
};

TEST_F(ListingTest, ShowsTheListUnderItsHeadingInGrey) {
    writeFile("kezboard.lst", "First board\r\nA hand-edited line of another length\r\n");
    ASSERT_EQ(list("\r"), 0);
    const std::string expected[] = {"",
                                    "Try These Other Fine Bulletin Boards:",
                                    "",
                                    heading,
                                    rule,
                                    "First board",
                                    "A hand-edited line of another length",
                                    "",
                                    pausePrompt};
    for (int row = 1; row <= 8; ++row) EXPECT_EQ(rowAtExit[row], padded(expected[row])) << "row " << row;
    EXPECT_EQ(attrAtExit[1][1], 13);
    EXPECT_EQ(attrAtExit[3][1], 14);
    EXPECT_EQ(attrAtExit[4][1], 14);
    EXPECT_EQ(attrAtExit[5][1], 7);
    EXPECT_EQ(attrAtExit[8][27], 9);
}

TEST_F(ListingTest, NoListOrAnEmptyOne) {
    // No file: straight from the rule to the pause. An empty file: one empty line first.
    ASSERT_EQ(list("\r"), 0);
    EXPECT_EQ(rowAtExit[4], padded(rule));
    EXPECT_EQ(rowAtExit[5], padded(""));
    EXPECT_EQ(rowAtExit[6], padded(pausePrompt));

    writeFile("kezboard.lst", "");
    ASSERT_EQ(list("\r"), 0);
    EXPECT_EQ(rowAtExit[6], padded(""));
    EXPECT_EQ(rowAtExit[7], padded(pausePrompt));
}

TEST_F(ListingTest, StopAtThePagePromptLeadsToThePause) {
    std::string lines;
    for (int i = 1; i <= 30; ++i) lines += "Board " + std::to_string(100 + i) + "\r\n";
    writeFile("kezboard.lst", lines);
    ASSERT_EQ(list("s\r"), 0);
    // 4 heading rows, 24 boards, the prompt left standing and ended by the pause's line
    // end, the pause: the window has scrolled, and board 125 never came.
    EXPECT_EQ(rowAtExit[23], padded(""));  // the line ended by the pause's Enter
    EXPECT_EQ(rowAtExit[22], padded(pausePrompt));
    EXPECT_EQ(rowAtExit[21], padded("<S>top, <N>onstop, <ENTER> to continue"));
    EXPECT_EQ(rowAtExit[20], padded("Board 124"));
}

}  // namespace
