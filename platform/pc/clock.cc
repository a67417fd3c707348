// The DOS clock and the BIOS tick count, both read off the host's local time of day.
#include "platform/pc/clock.h"

#include "platform/pc/backend.h"
#include "platform/pc/machine.h"

static constexpr int64_t microsPerDay = 86400LL * 1000000;

TimeOfDay dosGetTime() {
    platformWatchClock(ClockWatch::dosTime);
    platformPoll();
    int64_t us = host->microsOfDay() % microsPerDay;
    TimeOfDay t;
    int64_t seconds = us / 1000000;
    t.hour = static_cast<uint16_t>(seconds / 3600);
    t.minute = static_cast<uint16_t>(seconds / 60 % 60);
    t.second = static_cast<uint16_t>(seconds % 60);
    t.hundredths = static_cast<uint16_t>(us / 10000 % 100);
    return t;
}

uint16_t biosTickWord() {
    // The PC's timer runs at 1,193,182 Hz divided by 65,536: 18.2 ticks a second.
    int64_t us = host->microsOfDay() % microsPerDay;
    int64_t ticks = us * 1193182 / (65536LL * 1000000);
    return static_cast<uint16_t>(ticks);
}

uint16_t biosTickCount() {
    platformWatchClock(ClockWatch::ticks);
    platformPoll();
    return biosTickWord();
}

void pauseMs(uint16_t ms) {
    platformActivity();
    host->pause(ms);
    platformActivity();
}
