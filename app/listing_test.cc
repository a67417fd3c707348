// The List command: title and heading above the list, the list in grey, paged.
#include "app/listing.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "door/session/door_session.h"
#include "door/session/startup.h"
#include "platform/program.h"
#include "platform/scripted.h"

namespace {

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string rowAtExit[26];
uint8_t attrAtExit[26][81];
void snapshotThenShutdown() {
    for (int row = 1; row <= 25; ++row) {
        rowAtExit[row] = scriptScreenRow(row);
        for (int column = 1; column <= 80; ++column) attrAtExit[row][column] = scriptScreenAttr(column, row);
    }
    doorShutdown();
}
void listAfterStartup() {
    doorStartup();
    programSetExitHandler(snapshotThenShutdown);
    listBoards();
}

std::string blanks(int n) { return std::string(static_cast<size_t>(n), ' '); }
std::string padded(const std::string& s) { return s + blanks(80 - static_cast<int>(s.size())); }

const std::string heading = "BBS Name                        Phone Number    BBS Type       Max Baud   24hr";
const std::string rule(78, '-');
const std::string pausePrompt = blanks(26) + "Press <ENTER> for Menu...";

class ListingTest : public testing::Test {
protected:
    void SetUp() override {
        home_ = std::filesystem::current_path();
        char pattern[] = "/tmp/kez-list-XXXXXX";
        dir_ = mkdtemp(pattern);
        std::filesystem::current_path(dir_);
        std::filesystem::create_directory("bbs");
        writeFile("kez.cfg", "GAP\r\nbbs\r\n\r\n\r\n0\r\n");
        writeFile("bbs/sysdat1.dat", std::string(256, '\0'));
    }
    void TearDown() override {
        std::filesystem::current_path(home_);
        std::filesystem::remove_all(dir_);
    }
    int list(const std::string& keys) {
        scriptReset();
        doorSessionReset();
        scriptSetArgs({"kez.cfg", "LOCAL"});
        scriptQueueKeys("Sysop\r");
        scriptQueueKeys(keys);
        int code = scriptRun(listAfterStartup);
        EXPECT_EQ(scriptPendingKeys(), 0) << "keys left unread";
        return code;
    }
    std::filesystem::path home_, dir_;
};

TEST_F(ListingTest, ShowsTheListUnderItsHeadingInGrey) {
    writeFile("kezboard.lst", "First board\r\nA hand-edited line of another length\r\n");
    ASSERT_EQ(list("\r"), 0);
    const std::string expected[] = {"", "Try These Other Fine Bulletin Boards:", "", heading, rule,
                                    "First board", "A hand-edited line of another length", "", pausePrompt};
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
