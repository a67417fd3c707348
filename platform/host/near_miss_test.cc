// Near misses: the slips a typing hand makes are found, other words are not.
#include "platform/host/near_miss.h"

#include <gtest/gtest.h>

namespace {

TEST(NearMissTest, TheSlipsOfATypingHandAndNoMore) {
    struct Case {
        const char* typed;
        const char* known;
        bool near;
    } cases[] = {
        {"atach", "attach", true},
        {"attahc", "attach", true},
        {"ATTACH", "attach", true},
        {"bords", "boards", true},
        {"baords", "boards", true},
        {"boarsd", "boards", true},
        {"chekc", "check", true},
        {"checks", "check", true},
        {"mak", "make", true},
        {"nake", "make", true},
        {"mkea", "make", false},
        {"check", "check", false},
        {"KEZBOARD.CFG", "boards", false},
        {"remote", "remove", true},
        {"", "make", false},
        {"--drvie", "--drive", true},
        {"--dive", "--drive", true},
        {"--log", "--drive", false},
        {"telent", "telnet", true},
        {"utf-8", "utf8", true},
        {"ansi", "raw", false},
    };
    // "ATTACH" differs from the known word as text yet has distance 0, so it is near; "check" is
    // the word itself and is not. "mkea" needs two edits where a four-letter word allows one,
    // while "utf-8" needs just one.
    for (const Case& c : cases) EXPECT_EQ(nearMiss(c.typed, c.known), c.near) << c.typed << " / " << c.known;
    // The null pointer ends the list, which nearMissOf walks without a count.
    const char* const words[] = {"check", "attach", "boards", nullptr};
    EXPECT_EQ(nearMissOf("atach", words), "attach");
    // No match gives a default string_view, which compares equal to an empty string.
    EXPECT_EQ(nearMissOf("door.cfg", words), "");
}

}  // namespace
