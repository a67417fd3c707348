/*
 * Draws the status area on a scripted screen and clock and compares rows 24 and 25 cell by cell
 * with the expected text and colour. Each test starts at noon with a known name, message and
 * security level, then moves the clock or changes the session before calling doorUpdateStatus.
 * Further tests cover the minute arithmetic behind the figures, and the window, cursor and colour
 * that a drawing must give back.
 */
#include "door/console/status.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/pc/console.h"
#include "platform/pc/machine.h"  // consoleCursorState
#include "platform/scripted/scripted.h"
#include "tests/support/door_fixture.h"

namespace {

class StatusTest : public DoorFixture {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(DoorFixture::SetUp());
        // A fixed start keeps the figures exact: minutes on depend only on how far a test advances
        // the clock.
        doorFixtureStartAt(12, 0, 0);
        doorSession.userName = textOf("John Smith");
        doorSession.statusMessage = textOf("Use Kez Software!");
        doorSession.securityLevel = 10;
    }
};

// A row of 80 blanks with texts placed at columns counted from 1.
struct RowBuilder {
    std::string row = std::string(80, ' ');
    // Replaces as many characters as text has, so the row stays 80 long while text fits. Returns
    // the builder so that calls can be chained.
    RowBuilder& at(int column, const std::string& text) {
        row.replace(column - 1, text.size(), text);
        return *this;
    }
};

// A failed ASSERT leaves only this helper; the calling test goes on to its next check.
void expectRowAttr(int row, uint8_t attr) {
    for (int x = 1; x <= 80; ++x) ASSERT_EQ(scriptScreenAttr(x, row), attr) << "column " << x;
}

TEST_F(StatusTest, CallerPageHasItsTextsInTheirColumns) {
    // Five and a half minutes count as 5, leaving 55 of the 60. The 17-character message starts at
    // 40 - 17 / 2 = 32.
    scriptAdvanceMs((5 * 60 + 30) * 1000);
    doorUpdateStatus(true);
    EXPECT_EQ(scriptScreenRow(24),
              RowBuilder().at(2, "John Smith ").at(32, "Use Kez Software!").at(66, "Time On  :   5").row);
    EXPECT_EQ(scriptScreenRow(25), RowBuilder()
                                       .at(2, "Security Level: 10")
                                       .at(33, "[HOME] For Help")
                                       .at(52, "(LOCAL)")
                                       .at(66, "Time Left : 55")
                                       .row);
    expectRowAttr(24, 0x70);
    expectRowAttr(25, 0x70);
    // The row just above keeps its own colour: clearing the status window stops at row 24.
    EXPECT_EQ(scriptScreenAttr(1, 23), 0x07);
}

TEST_F(StatusTest, HelpPageReplacesTheCallerPageWhenClearedFirst) {
    doorUpdateStatus(true);
    statusHelpShown = true;
    doorUpdateStatus(true);
    EXPECT_EQ(scriptScreenRow(24),
              RowBuilder().at(2, "[F6] Take 5 Minutes").at(30, "[ALT]+[D] Drop To DOS").at(65, "[F9] Quit Door").row);
    EXPECT_EQ(scriptScreenRow(25), RowBuilder().at(2, "[F7] Give 5 Minutes").at(30, "[F10] Chat Mode").row);
    expectRowAttr(25, 0x70);
}

TEST_F(StatusTest, ConnectionTextIsCentredOnColumn55) {
    const struct {
        int32_t rate;
        // Column is 55 less half the length, rounded down: six and seven characters both start at
        // 52, the five of "(300)" at 53.
        int column;
        const char* text;
    } cases[] = {{0, 52, "(LOCAL)"}, {2400, 52, "(2400)"}, {19200, 52, "(19200)"}, {300, 53, "(300)"}};
    for (const auto& c : cases) {
        doorSession.baudRate = c.rate;
        doorUpdateStatus(true);
        // The blank on each side proves that the text starts and ends there, with nothing left
        // from the rate before.
        std::string framed = std::string(" ") + c.text + " ";
        EXPECT_EQ(scriptScreenRow(25).substr(c.column - 2, framed.size()), framed) << c.rate;
    }
}

TEST_F(StatusTest, RefreshRewritesOnlyTheCellsItsItemsCover) {
    consoleWindow(1, 24, 80, 25);
    // One dot short of the full two rows: writing the last cell through the console would scroll
    // the window.
    consoleWrite(std::string(80, '.') + std::string(79, '.'));
    consoleWindow(1, 1, 80, 23);
    doorSession.statusMessage = Text{};  // an empty message writes nothing
    doorUpdateStatus(false);
    // The name and its trailing blank cover columns 2-12 and the time figure 66-79; the 53 dots
    // between them and those at both edges survive.
    EXPECT_EQ(scriptScreenRow(24), std::string(".John Smith ") + std::string(53, '.') + "Time On  :   0" + ".");
    EXPECT_EQ(scriptScreenAttr(1, 24), 0x07);
    EXPECT_EQ(scriptScreenAttr(2, 24), 0x70);
    EXPECT_EQ(scriptScreenAttr(13, 24), 0x07);
}

TEST_F(StatusTest, MinutesOnCountWholeMinutesAcrossMidnight) {
    const struct {
        int hour, minute, second;
        int64_t laterMs;
        int16_t minutes;
    } cases[] = {
        {12, 0, 0, 59 * 1000, 0},
        {12, 0, 0, 60 * 1000, 1},
        {12, 0, 0, 60 * 1000 - 10, 0},  // hundredths do not count
        {23, 59, 30, 75 * 1000, 1},     // 00:00:45
        {0, 0, 0, (24 * 60 - 1) * 60 * 1000LL, 1439},
    };
    // Each case sets its own start time, so the advances do not add up from case to case.
    for (const auto& c : cases) {
        doorFixtureStartAt(c.hour, c.minute, c.second);
        scriptAdvanceMs(c.laterMs);
        EXPECT_EQ(doorMinutesOn(), c.minutes) << c.hour << ":" << c.minute << " + " << c.laterMs;
    }
}

TEST_F(StatusTest, TimeLeftMayGoNegativeAndWideFiguresTakeTheirRoom) {
    doorSession.timeLimitMinutes = 3;
    scriptAdvanceMs(8 * 60 * 1000);
    // 3 - 8 = -5: the result is not held at zero.
    EXPECT_EQ(doorTimeLeft(), -5);
    doorUpdateStatus(true);
    EXPECT_EQ(scriptScreenRow(25).substr(65, 14), "Time Left : -5");

    doorSession.timeLimitMinutes = 1440;  // four digits reach the last cell of the screen
    doorUpdateStatus(true);
    // 1440 - 8 = 1432. The 11-character label and four digits fill columns 66-80, so the last
    // digit takes the path that stores the cell directly.
    EXPECT_EQ(scriptScreenRow(25).substr(65, 15), "Time Left :1432");
    EXPECT_EQ(scriptScreenAttr(80, 25), 0x70);
    EXPECT_EQ(scriptScreenRow(24).substr(0, 12), " John Smith ");  // nothing scrolled away
    EXPECT_EQ(scriptScreenRow(23), std::string(80, ' '));

    doorSession.timeLimitMinutes = -100;
    doorUpdateStatus(true);
    // -100 - 8 = -108: the minus sign takes a place too, so this figure also reaches the last
    // cell.
    EXPECT_EQ(scriptScreenRow(25).substr(65, 15), "Time Left :-108");
}

TEST_F(StatusTest, LongNameIsCutAtTheEndOfItsRow) {
    doorSession.userName = textOf(std::string(120, 'N'));
    doorUpdateStatus(true);
    EXPECT_EQ(scriptScreenRow(25).substr(0, 19), " Security Level: 10");
    // From column 2 only 79 of the letters fit. Column 80 still shows one because the time figure,
    // drawn later over the name, ends at column 79.
    EXPECT_EQ(scriptScreenChar(80, 24), 'N');
}

TEST_F(StatusTest, CallerWindowCursorAndColourComeBack) {
    consoleGotoXY(17, 9);
    consoleSetTextAttr(0x1E);
    doorUpdateStatus(true);
    EXPECT_EQ(consoleWhereX(), 17);
    // Row 9 does not exist in the two-row status window, so the caller's window has to be set
    // again before the cursor is put back.
    EXPECT_EQ(consoleWhereY(), 9);
    EXPECT_EQ(consoleTextAttr(), 0x1E);
    int x1, y1, x2, y2;
    consoleGetWindow(x1, y1, x2, y2);
    EXPECT_EQ(x1, 1);
    EXPECT_EQ(y1, 1);
    EXPECT_EQ(x2, 80);
    EXPECT_EQ(y2, 23);
    int column, row;
    bool visible;
    consoleCursorState(column, row, visible);
    EXPECT_TRUE(visible);
    // This position counts from 0, so column 17, row 9 reads as 16 and 8.
    EXPECT_EQ(column, 16);
    EXPECT_EQ(row, 8);
}

TEST_F(StatusTest, CursorShapeIsReadOnceAndRestored) {
    statusReset();  // the shape not read yet, as before start-up drew the status area
    uint16_t original = biosGetCursorShape();
    hideCursor();
    EXPECT_EQ(biosGetCursorShape(), 0x2000);
    showCursor();
    EXPECT_EQ(biosGetCursorShape(), original);

    biosSetCursorShape(0x0007);  // a later change is not picked up: the shape is read once
    doorUpdateStatus(false);
    EXPECT_EQ(biosGetCursorShape(), original);
}

TEST_F(StatusTest, DisabledStatusLineDrawsNothingAndLeavesTheCursor) {
    statusReset();  // the shape not read yet
    doorSession.statusLineEnabled = false;
    // Blanked so that any text or colour found below could only come from the call under test.
    doorFixtureBlankStatusRows();
    biosSetCursorShape(0x0B0C);
    consoleGotoXY(5, 5);
    doorUpdateStatus(true);
    EXPECT_EQ(scriptScreenRow(24), std::string(80, ' '));
    EXPECT_EQ(scriptScreenAttr(2, 24), 0x07);
    EXPECT_EQ(biosGetCursorShape(), 0x0B0C);
    EXPECT_EQ(consoleWhereX(), 5);
    // Nor was the shape read: the first hide and show read it now.
    biosSetCursorShape(0x0607);
    hideCursor();
    showCursor();
    // Had the disabled call read the shape, showCursor would have put back 0x0B0C instead.
    EXPECT_EQ(biosGetCursorShape(), 0x0607);
}

}  // namespace
