/*
 * Checks the fixed-capacity text type and its conversions through tables and edge values: cutting
 * at 255 characters, NUL as content, numbers to and from text, and the length of a printable
 * prefix. Each test builds its own texts and shares nothing with the others.
 */
#include "platform/pc/text.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

TEST(TextTest, LongerTextsAreCutAt255) {
    std::string long300(300, 'x');
    Text t = textOf(long300);
    EXPECT_EQ(t.length, 255);
    EXPECT_EQ(textView(t), long300.substr(0, 255));

    // 250 characters and 9 more would make 259, so only the first 5, "bcdef", fit. The z added
    // next is dropped and the last place keeps its f.
    Text a = textOf(std::string(250, 'a'));
    textAppend(a, "bcdefghij");
    EXPECT_EQ(a.length, 255);
    EXPECT_EQ(textView(a).substr(250), "bcdef");
    textAppendChar(a, 'z');
    EXPECT_EQ(a.chars[254], 'f');

    Text b = textOf("ab");
    textAppend(b, textOf("cd"));
    textAppendChar(b, 'e');
    EXPECT_TRUE(textEquals(b, "abcde"));
}

TEST(TextTest, NulIsAnOrdinaryCharacter) {
    // The length is given because a plain C string would end at the NUL.
    Text t = textOf(std::string_view("a\0b", 3));
    EXPECT_EQ(t.length, 3);
    EXPECT_TRUE(textEquals(t, std::string_view("a\0b", 3)));
    EXPECT_FALSE(textEquals(t, "a"));
}

TEST(TextTest, NumbersInDecimal) {
    const struct {
        int32_t n;
        // INT32_MIN is the edge case: its magnitude does not fit in an int32_t, so simply negating
        // it would overflow.
        const char* text;
    } cases[] = {
        {0, "0"}, {7, "7"}, {-7, "-7"}, {150, "150"}, {INT32_MAX, "2147483647"}, {INT32_MIN, "-2147483648"},
    };
    for (const auto& c : cases) EXPECT_EQ(textView(textOfNumber(c.n)), c.text) << c.n;
}

TEST(TextTest, TheRunTimesNumberConversion) {
    const struct {
        const char* text;
        bool ok;
        int32_t value;
    } cases[] = {
        {"42", true, 42},
        {"   42", true, 42},
        {"+42", true, 42},
        {"-42", true, -42},
        {"007", true, 7},
        {"$1F", true, 31},
        {"$1f", true, 31},
        {"-$10", true, -16},
        {"$FFFFFFFF", true, -1},
        {"$80000000", true, INT32_MIN},
        {"2147483647", true, INT32_MAX},
        {"-2147483647", true, -INT32_MAX},
        {"2147483648", false, 0},
        {"-2147483648", false, 0},  // the digits are taken before the sign
        {"$100000000", false, 0},
        {"99999999999999999999", false, 0},
        {"", false, 0},
        {"   ", false, 0},
        {"+", false, 0},
        {"-", false, 0},
        {"$", false, 0},
        {"42 ", false, 0},
        {"4 2", false, 0},
        {"42abc", false, 0},
        {"abc", false, 0},
        {"0x1F", false, 0},
        {"$G", false, 0},
        {"+-1", false, 0},
        {"\t42", false, 0},
    };
    for (const auto& c : cases) {
        // A value no case produces shows that a failed conversion leaves the caller's variable
        // alone.
        int32_t value = 12345;
        EXPECT_EQ(textToNumber(c.text, value), c.ok) << '"' << c.text << '"';
        EXPECT_EQ(value, c.ok ? c.value : 12345) << '"' << c.text << '"';
    }
}

TEST(TextTest, PrintablePrefixStopsAtTheFirstControlCharacterOrDel) {
    // Every byte value at every place of texts around the sizes looked at in one go.
    for (int length : {0, 1, 7, 15, 16, 17, 31, 33, 40}) {
        for (int at = 0; at < length; ++at) {
            for (int c = 0; c < 256; ++c) {
                // The filler is printable, so the tested byte alone decides: the prefix ends at
                // its place or runs the full length.
                std::string s(static_cast<size_t>(length), 'a');
                s[static_cast<size_t>(at)] = static_cast<char>(c);
                int expected = c < 32 || c == 127 ? at : length;
                ASSERT_EQ(textPrintablePrefix(s.data(), length), expected) << length << " " << at << " " << c;
            }
        }
    }
    // Where char is signed these first three bytes are negative, so a plain comparison with 32
    // would stop at them. Blank and ~ are the lowest and highest printable ASCII characters.
    EXPECT_EQ(textPrintablePrefix("\x80\xff\xb3 ~", 5), 5);  // the upper half is printable
}

}  // namespace
