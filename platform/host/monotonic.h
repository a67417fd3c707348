#pragma once
// The host's monotonic clock, for waits and intervals that must not jump with the time of day.

#include <time.h>

#include <cstdint>

/// Milliseconds on the host's monotonic clock (from an arbitrary start): for waits and pauses.
inline int64_t monotonicMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}

/// The same clock as of the last timer tick (a few milliseconds behind at most), and cheaper
/// to read: the wires' clock, which they look at for nearly every byte they carry.
inline int64_t monotonicCoarseMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}
