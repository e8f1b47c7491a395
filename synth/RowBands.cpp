// RowBands: a map's rows handed out in bands to the calling thread and to
// helper threads kept for the life of the process. A synthesis makes several
// passes in a row, and starting and joining a dozen threads for each cost as
// much as a pass's work on the smaller maps; parked helpers are woken instead.
#include "synth/RowBands.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// Bands per thread: enough that a thread slowed by the other programs on the
// machine hands its share to the rest, few enough that taking one costs nothing.
constexpr std::int64_t kBandsPerThread = 8;

// The helpers and the one pass they may join. Passes come one at a time from
// whichever thread calls; a pass is open to at most `wanted` helpers, and
// closes to latecomers once its caller has found no band left, so that no
// helper ever reads a pass whose caller has returned.
class BandPool {
public:
    static BandPool& Instance() {
        static BandPool pool;
        return pool;
    }

    void Run(std::int64_t rows, std::int64_t band, int helpers, const RowBandWork& work) {
        std::unique_lock<std::mutex> lock(m_mutex);
        // Only one pass at a time: a second caller waits for the first.
        m_idle.wait(lock, [&] { return !m_busy; });
        m_busy = true;
        m_work = &work;
        m_rows = rows;
        m_band = band;
        m_next.store(0, std::memory_order_relaxed);
        m_joined = 0;
        m_wanted = helpers;
        ++m_generation;
        lock.unlock();
        m_wake.notify_all();

        // Threads still missing are started with the pass open, so that each
        // takes bands as soon as it runs rather than after the last one starts.
        Grow(helpers);
        TakeBands();

        lock.lock();
        m_wanted = m_joined;  // closed: every band is taken
        m_done.wait(lock, [&] { return m_running == 0; });
        m_work = nullptr;
        m_busy = false;
        lock.unlock();
        m_idle.notify_one();
    }

    // Start the helpers a pass of `helpers` would want on a thread of their
    // own, which holds the pool meanwhile: a pass that comes first waits for
    // it. Only a pool that has none yet.
    void StartAhead(int helpers) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Whoever holds the pool may be changing the list of threads.
            if (m_startedAhead || m_busy || !m_threads.empty() || helpers <= 0) return;
            m_startedAhead = true;
            m_busy = true;
        }
        const auto giveBack = [this] {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_busy = false;
            }
            m_idle.notify_one();
        };
        try {
            m_starter = std::thread([this, helpers, giveBack] {
                Grow(helpers);
                giveBack();
            });
        } catch (const std::system_error&) {
            giveBack();
        }
    }

    // Join the parked helpers; a later pass starts them again.
    void Stop() {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_idle.wait(lock, [&] { return !m_busy; });
        m_busy = true;
        m_stop = true;
        lock.unlock();
        m_wake.notify_all();
        if (m_starter.joinable()) m_starter.join();
        for (std::thread& thread : m_threads) thread.join();
        m_threads.clear();
        lock.lock();
        m_stop = false;
        m_busy = false;
        lock.unlock();
        m_idle.notify_one();
    }

private:
    BandPool() = default;

    ~BandPool() {
        if (m_starter.joinable()) m_starter.join();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        for (std::thread& thread : m_threads) thread.join();
    }

    // Only the thread that holds the pool (m_busy) touches the list of threads.
    void Grow(int helpers) {
        while (static_cast<int>(m_threads.size()) < helpers) {
            // A thread the system will not give only means fewer hands: the
            // bands are taken as threads come free, so those running still do
            // them all.
            try {
                m_threads.emplace_back([this] { Help(); });
            } catch (const std::system_error&) {
                return;
            }
        }
    }

    void TakeBands() {
        for (;;) {
            const std::int64_t first = m_next.fetch_add(m_band, std::memory_order_relaxed);
            if (first >= m_rows) return;
            (*m_work)(first, std::min(m_rows, first + m_band));
        }
    }

    void Help() {
        std::uint64_t seen = 0;
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_wake.wait(lock,
                        [&] { return m_stop || (m_generation != seen && m_joined < m_wanted); });
            if (m_stop) return;
            seen = m_generation;
            ++m_joined;
            ++m_running;
            lock.unlock();
            TakeBands();
            lock.lock();
            if (--m_running == 0) m_done.notify_one();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;  // helpers: a pass is open
    std::condition_variable m_done;  // caller: the helpers have left the pass
    std::condition_variable m_idle;  // callers: no pass is running
    std::vector<std::thread> m_threads;
    std::thread m_starter;  // StartAhead's, once it has run
    std::uint64_t m_generation = 0;
    int m_wanted = 0;   // helpers the open pass takes
    int m_joined = 0;   // helpers that have joined it
    int m_running = 0;  // helpers still taking its bands
    bool m_busy = false;
    bool m_startedAhead = false;
    bool m_stop = false;
    const RowBandWork* m_work = nullptr;
    std::int64_t m_rows = 0;
    std::int64_t m_band = 1;
    std::atomic<std::int64_t> m_next{0};
};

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
    BandPool::Instance().Run(rows, band, static_cast<int>(workers - 1), work);
}

void StartRowBandThreads(int threads) {
    BandPool::Instance().StartAhead(std::min(threads, 1024) - 1);
}

void StopRowBandThreads() { BandPool::Instance().Stop(); }
