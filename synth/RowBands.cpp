// RowBands: a map's rows handed out in bands to threads started for one pass
// and joined before it returns, so no thread outlives the stage that made it.
#include "synth/RowBands.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// Bands per thread: enough that a thread slowed by the other programs on the
// machine hands its share to the rest, few enough that taking one costs nothing.
constexpr std::int64_t kBandsPerThread = 8;

}  // namespace

int SynthesisThreads() {
    // The cores this process may run on, not all the machine has: under
    // taskset or a container's CPU set, more threads would only queue up.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0) {
        return std::min(CPU_COUNT(&allowed), 1024);
    }
    const unsigned cores = std::thread::hardware_concurrency();
    return cores == 0 ? 1 : static_cast<int>(std::min(cores, 1024u));
}

void ForEachRowBand(std::int64_t rows, int threads, const RowBandWork& work) {
    if (rows <= 0) return;
    const std::int64_t workers = std::clamp<std::int64_t>(threads, 1, rows);
    if (workers == 1) {
        work(0, rows);
        return;
    }
    const std::int64_t band = std::max<std::int64_t>(1, rows / (workers * kBandsPerThread));
    std::atomic<std::int64_t> next{0};
    const auto takeBands = [&] {
        for (;;) {
            const std::int64_t first = next.fetch_add(band);
            if (first >= rows) return;
            work(first, std::min(rows, first + band));
        }
    };
    std::vector<std::thread> helpers;
    helpers.reserve(static_cast<std::size_t>(workers - 1));
    for (std::int64_t i = 1; i < workers; ++i) {
        // A thread the system will not give only means fewer hands: the bands
        // are taken as threads come free, so those running still do them all.
        try {
            helpers.emplace_back(takeBands);
        } catch (const std::system_error&) {
            break;
        }
    }
    takeBands();
    for (std::thread& helper : helpers) helper.join();
}
