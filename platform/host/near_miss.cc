// Near misses: the edit distance with swaps of two neighbours (each slip of a typing hand
// counts one), cut off as soon as it cannot stay within the allowance.
#include "platform/host/near_miss.h"

#include <algorithm>

namespace {

constexpr size_t longestWord = 32;

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The distance between a and b, or a number above `limit` when it is more than that.
size_t distance(std::string_view a, std::string_view b, size_t limit) {
    if (a.size() > longestWord || b.size() > longestWord) return limit + 1;
    size_t lengthGap = a.size() > b.size() ? a.size() - b.size() : b.size() - a.size();
    if (lengthGap > limit) return limit + 1;
    // Three rows of the table: the one before the last, the last and this one.
    size_t before[longestWord + 1], last[longestWord + 1], row[longestWord + 1];
    for (size_t j = 0; j <= b.size(); ++j) last[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        row[0] = i;
        size_t best = row[0];
        for (size_t j = 1; j <= b.size(); ++j) {
            size_t cost = lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1;
            row[j] = std::min({last[j] + 1, row[j - 1] + 1, last[j - 1] + cost});
            if (i > 1 && j > 1 && lower(a[i - 1]) == lower(b[j - 2]) && lower(a[i - 2]) == lower(b[j - 1]))
                row[j] = std::min(row[j], before[j - 2] + 1);
            best = std::min(best, row[j]);
        }
        if (best > limit) return limit + 1;
        std::copy(last, last + b.size() + 1, before);
        std::copy(row, row + b.size() + 1, last);
    }
    return last[b.size()];
}

}  // namespace

bool nearMiss(std::string_view typed, std::string_view known) {
    if (typed.empty() || typed == known) return false;
    size_t limit = known.size() <= 4 ? 1 : 2;
    return distance(typed, known, limit) <= limit;
}

std::string_view nearMissOf(std::string_view typed, const char* const* known) {
    for (const char* const* word = known; *word != nullptr; ++word)
        if (nearMiss(typed, *word)) return *word;
    return {};
}
