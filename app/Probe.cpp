// Probe: the probe build's event lines on stderr, stamped with the monotonic clock.
#include "app/Probe.h"

#include <cstdio>
#include <ctime>

// Write "<event> <milliseconds>" to stderr.
void ProbeEvent(const char* event) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const double ms =
        static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
    std::fprintf(stderr, "%s %.3f\n", event, ms);
}
