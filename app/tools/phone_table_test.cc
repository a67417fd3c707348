/*
 * Checks the phone keys built from list lines, then fills the table through several rebuilds and
 * reads every value back.
 */
#include "app/tools/phone_table.h"

#include <gtest/gtest.h>

#include <string>

#include "app/board_list.h"
#include "platform/scripted/scripted.h"

namespace {

std::string lineWithPhone(std::string_view phone) {
    std::string line(static_cast<size_t>(boardEntryLength), ' ');
    // The column's first is 1-based, the string offset 0-based.
    line.replace(static_cast<size_t>(boardPhoneColumn.first - 1), phone.size(), phone);
    return line;
}

TEST(PhoneTable, KeysOfTheAddFormsPhonesAndOfOtherFields) {
    EXPECT_EQ(phoneKey(lineWithPhone("(555) 123-4567")), 5551234567u + 1);
    // The added 1 keeps an all-zero phone off key 0, which marks a free slot.
    EXPECT_EQ(phoneKey(lineWithPhone("(000) 000-0000")), 1u);
    uint64_t odd = phoneKey(lineWithPhone("555-123-4567  "));
    EXPECT_NE(odd, 0u);
    EXPECT_NE(odd, 5551234567u + 1);  // another form is another phone
    EXPECT_EQ(odd, phoneKey(lineWithPhone("555-123-4567  ")));
    EXPECT_EQ(phoneKey("too short for a phone"), 0u);
}

// The table grows past every size it was given and keeps each phone's value.
TEST(PhoneTable, GrowsAndKeepsEveryPhone) {
    scriptReset();
    // From an empty table this gives 100 / 3 * 4 + 64 = 196 slots, so the 148th phone forces the
    // first rebuild.
    phoneTableReserve(100);
    constexpr uint64_t count = 200000;
    for (uint64_t i = 1; i <= count; ++i) {
        // The reference points into the table, so it must be set before a later call rebuilds it.
        uint64_t& value = phoneSlot(i * 7919);
        EXPECT_EQ(value, 0u);
        value = i;
    }
    EXPECT_EQ(phoneCount(), count);
    for (uint64_t i = 1; i <= count; ++i) {
        uint64_t* value = phoneFind(i * 7919);
        ASSERT_NE(value, nullptr) << i;
        EXPECT_EQ(*value, i);
        EXPECT_EQ(phoneSlot(i * 7919), i);  // found, not added again
    }
    EXPECT_EQ(phoneFind(7), nullptr);
    EXPECT_EQ(phoneCount(), count);
}

}  // namespace
