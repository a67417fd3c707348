#pragma once
// The host's monotonic clock, for waits and intervals that must not jump with the time of day.

#include <time.h>

#include <cstdint>

/// Milliseconds on the host's monotonic clock (from an arbitrary start).
inline int64_t monotonicMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}
