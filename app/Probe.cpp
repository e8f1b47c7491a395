#include "app/Probe.h"

#include <cstdio>
#include <ctime>

void ProbeEvent(const char* event) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const double ms =
        static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
    std::fprintf(stderr, "%s %.3f\n", event, ms);
}
