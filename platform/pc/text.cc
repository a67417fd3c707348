/*
 * Builds, compares, scans and converts counted texts. Whatever builds a text here goes through
 * textAppend or textAppendChar, so the cut at 255 characters is made in those two and the length
 * byte cannot overflow. Reading goes through views that borrow the characters without copying
 * them. The number conversions use wider integers inside, so that the extremes of 32 bits can be
 * tested before they are narrowed.
 */
#include "platform/pc/text.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/pc/byte_words.h"

Text textOf(std::string_view s) {
    Text t;
    textAppend(t, s);
    return t;
}

std::string_view textView(const Text& t) { return std::string_view(t.chars, t.length); }

void textAppend(Text& t, std::string_view s) {
    // With 250 characters held and 10 to add, room is 5 and the length ends at 255.
    size_t room = textCapacity - t.length;
    size_t n = s.size() < room ? s.size() : room;
    // An empty view may carry a null pointer, which memcpy must not be given.
    if (n > 0) std::memcpy(t.chars + t.length, s.data(), n);
    t.length = static_cast<uint8_t>(t.length + n);
}

// A text can be appended to itself: the view keeps the old length and the copy lands behind it, so
// the two never overlap.
void textAppend(Text& t, const Text& s) { textAppend(t, textView(s)); }

bool textEquals(const Text& t, std::string_view s) { return textView(t) == s; }

int textPrintablePrefix(const char* chars, int count) {
    int i = 0;
#if defined(__SSE2__)
    // Sixteen at a time: a byte of 31 or less, or DEL, sets its bit in the mask.
    const __m128i controlsEnd = _mm_set1_epi8(31);
    const __m128i del = _mm_set1_epi8(127);
    auto stops = [&](int at) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chars + at));
        // The unsigned minimum with 31 gives the byte back only when it is 31 or less; a signed
        // compare would also stop at bytes of 128 and above.
        __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(bytes, controlsEnd), bytes);
        return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(control, _mm_cmpeq_epi8(bytes, del))));
    };
    // Thirty-two at a time while they last, then sixteen.
    for (; i + 32 <= count; i += 32) {
        // Bit k stands for byte i + k, so the lowest set bit is the first stop; the count of
        // trailing zeros is undefined for 0, hence the test.
        unsigned mask = stops(i) | stops(i + 16) << 16;
        if (mask != 0) return i + __builtin_ctz(mask);
    }
    for (; i + 16 <= count; i += 16) {
        unsigned mask = stops(i);
        if (mask != 0) return i + __builtin_ctz(mask);
    }
    if (i < count && count >= 16) {
        // The last sixteen, overlapping what was looked at already.
        int shift = i - (count - 16);
        unsigned mask = stops(count - 16) >> shift;
        return mask != 0 ? i + __builtin_ctz(mask) : count;
    }
#else
    // A control character or DEL stops the words; bytes of 128 and above pass.
    for (; i + 8 <= count; i += 8) {
        uint64_t word = byteWord(chars + i);
        // i stays at the start of this word, and the byte loop below finds the exact place in it.
        if (bytesBelow(word, 32) | bytesEqual(word, 127)) break;
    }
#endif
    while (i < count) {
        auto c = static_cast<uint8_t>(chars[i]);
        if (c < 32 || c == 127) break;
        ++i;
    }
    return i;
}

Text textOfNumber(int32_t n) {
    char digits[12];
    int count = 0;
    // In 64 bits even -2147483648 can be negated.
    int64_t v = n;
    bool negative = v < 0;
    if (negative) v = -v;
    // The digits come out last one first and are appended backwards; the body runs once even for
    // 0, which gives "0".
    do {
        digits[count++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    Text t;
    if (negative) textAppendChar(t, '-');
    while (count > 0) textAppendChar(t, digits[--count]);
    return t;
}

static int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool textToNumber(std::string_view s, int32_t& value) {
    size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    uint64_t v = 0;
    if (i < s.size() && s[i] == '$') {
        ++i;
        size_t first = i;
        for (; i < s.size(); ++i) {
            int d = hexDigit(s[i]);
            if (d < 0) return false;
            v = v * 16 + static_cast<uint64_t>(d);
            // Tested at each digit, so v cannot overflow its 64 bits however long the text is;
            // leading zeros do no harm.
            if (v > 0xFFFFFFFFull) return false;
        }
        if (i == first) return false;
        // Hexadecimal digits give the bit pattern: $FFFFFFFF is -1, and so is -$1.
        uint32_t bits = static_cast<uint32_t>(v);
        if (negative) bits = 0u - bits;
        value = static_cast<int32_t>(bits);
        return true;
    }
    size_t first = i;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        v = v * 10 + static_cast<uint64_t>(s[i] - '0');
        // The limit holds before the sign is applied, so -2147483648 is refused in decimal while
        // $80000000 yields it.
        if (v > 0x7FFFFFFFull) return false;
    }
    // An empty text, blanks alone or a bare sign has no digits and is no number.
    if (i == first) return false;
    value = negative ? -static_cast<int32_t>(v) : static_cast<int32_t>(v);
    return true;
}
