/*
 * Checks the code page 437 tables in both directions and the UTF-8 encoder. Glyphs are compared
 * with fixed values for the control pictures and, for bytes 128 to 255, with the system's own
 * iconv converter. The reverse lookup is then tested as the exact inverse of that upper half.
 */
#include "platform/pc/code_page.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <set>

namespace {

TEST(Cp437Test, ControlCharactersAndEndsShowTheirPictures) {
    struct Case {
        uint8_t c;
        char32_t glyph;
    };
    const Case cases[] = {
        {0, U' '},        {1, U'\u263A'},   {3, U'\u2665'},   {7, U'\u2022'},   {8, U'\u25D8'},   {10, U'\u25D9'},
        {13, U'\u266A'},  {16, U'\u25BA'},  {24, U'\u2191'},  {25, U'\u2193'},  {26, U'\u2192'},  {27, U'\u2190'},
        {31, U'\u25BC'},  {32, U' '},       {65, U'A'},       {126, U'~'},      {127, U'\u2302'}, {176, U'\u2591'},
        {201, U'\u2554'}, {219, U'\u2588'}, {254, U'\u25A0'}, {255, U'\u00A0'},
    };
    for (const Case& c : cases) EXPECT_EQ(cp437Glyph(c.c), c.glyph) << "byte " << int(c.c);
}

TEST(Cp437Test, UpperHalfMatchesTheSystemsCodePage) {
    // The LE form writes no byte order mark, so one input byte gives exactly the four bytes of
    // out, read directly as a char32_t on a little-endian host.
    iconv_t cd = iconv_open("UTF-32LE", "IBM437");
    if (cd == reinterpret_cast<iconv_t>(-1)) GTEST_SKIP() << "no IBM437 converter on this system";
    for (int c = 128; c < 256; ++c) {
        char in = static_cast<char>(c);
        char32_t out = 0;
        // iconv moves the pointers and lowers the counts, so they are set up afresh for each byte.
        char* inPtr = &in;
        size_t inLeft = 1;
        char* outPtr = reinterpret_cast<char*>(&out);
        size_t outLeft = sizeof out;
        ASSERT_NE(iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft), static_cast<size_t>(-1));
        EXPECT_EQ(cp437Glyph(static_cast<uint8_t>(c)), out) << "byte " << c;
    }
    iconv_close(cd);
}

TEST(Cp437Test, TypedCharactersMapBackToTheUpperHalfOnly) {
    std::set<char32_t> seen;
    for (int c = 128; c < 256; ++c) {
        // insert reports false for a glyph already seen. Two bytes sharing one would leave the
        // reverse lookup on the next line without a single answer.
        EXPECT_TRUE(seen.insert(cp437Glyph(static_cast<uint8_t>(c))).second) << "glyph of " << c << " twice";
        EXPECT_EQ(cp437FromUnicode(cp437Glyph(static_cast<uint8_t>(c))), c);
    }
    EXPECT_EQ(cp437FromUnicode(U'\u00E9'), 0x82);  // é
    EXPECT_EQ(cp437FromUnicode(U'A'), -1);         // ASCII is taken as it is, not looked up
    EXPECT_EQ(cp437FromUnicode(U'\u263A'), -1);    // the pictures of 1-31 are not typed keys
    EXPECT_EQ(cp437FromUnicode(U'\u20AC'), -1);    // the euro sign is not in the code page
}

TEST(Cp437Test, Utf8EncodingOfEachLength) {
    struct Case {
        char32_t codePoint;
        const char* bytes;
    };
    const Case cases[] = {
        {U'A', "A"},
        {U'\u00E9', "\xC3\xA9"},
        {U'\u25A0', "\xE2\x96\xA0"},
        {U'\U0001F600', "\xF0\x9F\x98\x80"},
    };
    for (const Case& c : cases) {
        char out[4];
        size_t n = utf8Encode(c.codePoint, out);
        // Built with the length n, because a four-byte sequence fills out and leaves no room for a
        // terminator.
        EXPECT_EQ(std::string(out, n), c.bytes);
    }
}

}  // namespace
