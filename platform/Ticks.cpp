// The millisecond tick counter: time since the system started.
//
// CLOCK_MONOTONIC counts from boot on Linux; the tick is its milliseconds,
// wrapped to 32 bits.
#include <time.h>

#include "platform/Internal.h"

std::uint32_t TickCountAt(const timespec& t) {
    const std::uint64_t ms = static_cast<std::uint64_t>(t.tv_sec) * 1000u +
                             static_cast<std::uint64_t>(t.tv_nsec) / 1000000u;
    return static_cast<std::uint32_t>(ms);
}

std::uint32_t TickCount() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return TickCountAt(t);
}

std::int64_t MicrosecondsUntilTick(const timespec& now, std::uint32_t dueTick) {
    const auto ticks = static_cast<std::int32_t>(dueTick - TickCountAt(now));
    if (ticks <= 0) return 0;
    // The tick now read began this many microseconds ago.
    const std::int64_t into = (static_cast<std::int64_t>(now.tv_nsec) % 1000000) / 1000;
    return static_cast<std::int64_t>(ticks) * 1000 - into;
}
