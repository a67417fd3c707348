#pragma once
// Counted texts of at most 255 characters, the string type of the DOS run-time:
// whatever does not fit is cut, so "longer input is cut" holds everywhere by construction.

#include <cstdint>
#include <string_view>

constexpr int textCapacity = 255;

/// A counted text of 0 to 255 characters (not NUL-terminated; NUL is an ordinary character).
struct Text {
    uint8_t length = 0;
    char chars[textCapacity];
};

/// The first 255 characters of s.
Text textOf(std::string_view s);
/// The characters of t as a view (valid while t lives).
std::string_view textView(const Text& t);
/// Appends as much of s as fits.
void textAppend(Text& t, std::string_view s);
void textAppend(Text& t, const Text& s);
/// Appends c; a full text is left as it is.
inline void textAppendChar(Text& t, char c) {
    if (t.length < textCapacity) t.chars[t.length++] = c;
}
bool textEquals(const Text& t, std::string_view s);
/// How many of the first count characters are printable ones, 32 and above but DEL: the
/// stretch that needs no look at each character on its own (looked at eight at a time).
int textPrintablePrefix(const char* chars, int count);
/// The decimal form of n: a minus sign for negative numbers, no leading zeros or blanks.
Text textOfNumber(int32_t n);
/// The run-time's number conversion: leading blanks, an optional "+" or "-", then decimal
/// digits or "$" and hexadecimal digits, and nothing after them; the value must fit in
/// 32 bits (decimal at most 2^31 - 1 before the sign, hexadecimal at most 8 digits' worth).
/// Returns false (value untouched) when the text is not such a number.
bool textToNumber(std::string_view s, int32_t& value);
