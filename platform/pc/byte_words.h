#pragma once
// Eight bytes looked at as one 64-bit word: the scans that pass plain text a word at a time
// where the processor has no vector unit, or where a run is too short for one.

#include <cstdint>
#include <cstring>

constexpr uint64_t byteOnes = 0x0101010101010101;
constexpr uint64_t byteHighs = 0x8080808080808080;

/// The eight bytes at `bytes` (any alignment) as one word.
inline uint64_t byteWord(const char* bytes) {
    uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

/// Non-zero when a byte of word is below n (n at most 128): such a byte borrows into its own
/// top bit (and may mark a byte above it too, so a non-zero word is looked at byte by byte).
/// Bytes of 128 and above take no part.
constexpr uint64_t bytesBelow(uint64_t word, uint8_t n) { return (word - byteOnes * n) & ~word & byteHighs; }

/// Non-zero when a byte of word is b.
constexpr uint64_t bytesEqual(uint64_t word, uint8_t b) { return bytesBelow(word ^ (byteOnes * b), 1); }

/// The top bits of the bytes of 128 and above.
constexpr uint64_t bytesHigh(uint64_t word) { return word & byteHighs; }
