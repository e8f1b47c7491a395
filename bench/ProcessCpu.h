// CPU time of the whole process, for benchmarks that price what a loop costs
// while it mostly waits: wall time would count the waiting.
#pragma once

#include <sys/resource.h>

// User plus system time of every thread of the process so far, in seconds.
inline double ProcessCpuSeconds() {
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    return static_cast<double>(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
           static_cast<double>(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
}
