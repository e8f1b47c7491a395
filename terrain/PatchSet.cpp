// CPatchSet: which patches are wanted, the threads that make them, the ground.
#include "terrain/PatchSet.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Threads for a count of 0: one per core, at least one.
int ThreadsFor(int asked) {
    // A positive count is taken as it is. hardware_concurrency may report 0 when it cannot tell,
    // hence the floor of one.
    if (asked > 0) return asked;
    return std::max(1u, std::thread::hardware_concurrency());
}

bool Holds(const std::vector<PatchKey>& keys, PatchKey key) {
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

}  // namespace

// m_grid and m_nThreads read m_options, so it must stay declared before them. Below 2 samples a
// patch would have no cells, and PatchGrid would divide by zero.
CPatchSet::CPatchSet(PatchSource source, PatchSetOptions options)
    : m_source(std::move(source)),
      m_options(std::move(options)),
      m_grid(std::max(2, m_options.samples)),
      m_nThreads(ThreadsFor(m_options.threads)) {}

CPatchSet::~CPatchSet() {
    {
        // With the queue empty, each thread finishes at most the patch in hand. The lock is let go
        // before the joins, as the threads need it to store that patch and to end.
        std::lock_guard<std::mutex> hold(m_lock);
        m_bStopping = true;
        m_queue.clear();
    }
    for (Worker& worker : m_workers) worker.thread.join();
}

// World distance from the eye (in sample coordinates) to the patch's nearest point.
double CPatchSet::DistanceTo(PatchKey key, double eyeU, double eyeV) const {
    // Zero within the patch's span, else the way to its nearer side: for a span of 0 to 32, an eye
    // at 40 gives 8, at -5 gives 5, at 10 gives 0.
    const auto gap = [this](std::int32_t index, double eye) {
        const double low = m_grid.Origin(index);
        const double high = low + m_grid.Cells();
        return std::max({low - eye, 0.0, eye - high});
    };
    return std::hypot(gap(key.px, eyeU), gap(key.py, eyeV)) * kCellSize;
}

void CPatchSet::SetEye(double x, double z, const PatchFirst& first) {
    // A NaN or infinite position has no patch index, so the last wants stand.
    if (!std::isfinite(x) || !std::isfinite(z)) return;
    const double eyeU = SampleOfWorld(x);
    const double eyeV = SampleOfWorld(z);
    const double reach = m_options.reach / kCellSize;
    // Patch indices whose patches can lie within the reach, held to the land.
    const auto range = [&](double eye) {
        // One sample wider on both sides than the reach; DistanceTo later drops the patches that
        // are too far. Clamping while still in double keeps the cast to 64 bits defined for an eye
        // far off the land.
        const double low = std::floor(eye - reach) - 1.0;
        const double high = std::ceil(eye + reach) + 1.0;
        const auto first = static_cast<double>(m_grid.FirstSample());
        const auto last = static_cast<double>(m_grid.LastSample());
        return std::pair{m_grid.IndexOf(static_cast<std::int64_t>(std::clamp(low, first, last))),
                         m_grid.IndexOf(static_cast<std::int64_t>(std::clamp(high, first, last)))};
    };
    const auto [firstX, lastX] = range(eyeU);
    const auto [firstY, lastY] = range(eyeV);

    struct Want {
        bool sooner;  // named by `first`
        double distance;
        PatchKey key;
    };
    std::vector<Want> wanted;
    for (std::int64_t px = firstX; px <= lastX; ++px) {
        for (std::int64_t py = firstY; py <= lastY; ++py) {
            const PatchKey key{static_cast<std::int32_t>(px), static_cast<std::int32_t>(py)};
            const double distance = DistanceTo(key, eyeU, eyeV);
            if (distance <= m_options.reach) wanted.push_back({first && first(key), distance, key});
        }
    }
    // Farthest first, so that the nearest is taken from the back; those the
    // owner needs sooner after the rest, so that they are taken before them.
    std::sort(wanted.begin(), wanted.end(), [](const Want& a, const Want& b) {
        // With 30 and 10 not sooner, 50 and 20 sooner, the order is 30, 10, 50, 20, so the threads
        // take 20, 50, 10, 30.
        return a.sooner != b.sooner ? b.sooner : a.distance > b.distance;
    });

    // Before the lock is taken, since JoinEnded takes it itself and the mutex is not recursive.
    JoinEnded();
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_bStopping) return;
    for (auto it = m_made.begin(); it != m_made.end();) {
        if (DistanceTo(it->first, eyeU, eyeV) > m_options.keep) {
            // Only the set's share is dropped: a patch that a caller still holds from Made lives
            // on.
            it = m_made.erase(it);
            ++m_nGeneration;
        } else {
            ++it;
        }
    }
    // The queue is rebuilt rather than added to, so patches wanted only from the eye's former
    // place are no longer made, unless a thread has already begun them.
    m_wanted.clear();
    m_queue.clear();
    m_first.clear();
    for (const Want& want : wanted) {
        m_wanted.push_back(want.key);
        if (want.sooner) m_first.push_back(want.key);
        if (m_made.count(want.key) == 0 && !Holds(m_making, want.key)) m_queue.push_back(want.key);
    }
    // Threads already running take from the new queue too, so only the shortfall is started: 8
    // allowed, 6 running and 5 queued starts 2.
    const int start = std::min(m_nThreads - m_nRunning, static_cast<int>(m_queue.size()));
    for (int k = 0; k < start; ++k) {
        m_workers.emplace_back();
        // A list keeps this address valid as others come and go. The new thread first waits for
        // the lock held here, so it cannot set `done` before `thread` has been assigned.
        Worker* worker = &m_workers.back();
        ++m_nRunning;
        worker->thread = std::thread([this, worker] { Work(worker); });
    }
}

void CPatchSet::Work(Worker* self) {
    for (;;) {
        PatchKey key{};
        {
            std::unique_lock<std::mutex> hold(m_lock);
            // Finding the queue empty and leaving the count happen under one lock, so SetEye
            // either queues in time for this thread or sees it gone and can start another.
            if (m_bStopping || m_queue.empty()) {
                --m_nRunning;
                self->done = true;
                const bool rest = !m_bStopping && m_nRunning == 0;
                m_changed.notify_all();
                // Unlocked so that `rest` may query the set. It must not call SetEye or
                // WaitForRest, whose JoinEnded could have this thread join itself.
                hold.unlock();
                if (rest && m_options.rest) m_options.rest();
                return;
            }
            key = m_queue.back();
            m_queue.pop_back();
            m_making.push_back(key);
        }
        std::shared_ptr<const Patch> patch = MakePatch(m_grid, key, m_source);
        {
            std::lock_guard<std::mutex> hold(m_lock);
            // A key leaves m_making and enters m_made under the same lock, so SetEye never finds
            // it in neither and queues it again.
            m_making.erase(std::find(m_making.begin(), m_making.end(), key));
            // The ground query may have made it meanwhile; its copy stays.
            if (m_made.emplace(key, std::move(patch)).second) ++m_nGeneration;
            m_changed.notify_all();
        }
        if (m_options.made) m_options.made();
    }
}

void CPatchSet::JoinEnded() {
    std::list<Worker> ended;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        for (auto it = m_workers.begin(); it != m_workers.end();) {
            // Taken before the splice, after which `it` walks the other list.
            const auto next = std::next(it);
            if (it->done) ended.splice(ended.end(), m_workers, it);
            it = next;
        }
    }
    // An ended thread takes the lock no more, but it may still be telling
    // `rest`, which may ask the set something: joined without the lock.
    for (Worker& worker : ended) worker.thread.join();
}

float CPatchSet::HeightAt(double u, double v) {
    const PatchGrid::Place pu = m_grid.PlaceOf(u);
    const PatchGrid::Place pv = m_grid.PlaceOf(v);
    const PatchKey key{pu.index, pv.index};
    std::shared_ptr<const Patch> patch;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        const auto it = m_made.find(key);
        // The copied pointer keeps the patch alive if SetEye releases it before the blend below,
        // which runs without the lock.
        if (it != m_made.end()) patch = it->second;
    }
    if (!patch) {
        // Not made yet, or still being made: making it here costs no more
        // than waiting for the thread that may have it.
        std::shared_ptr<const Patch> made = MakePatch(m_grid, key, m_source);
        std::lock_guard<std::mutex> hold(m_lock);
        // If a making thread stored the patch first, emplace leaves that one in place and it is
        // used, with neither count raised.
        const auto [it, added] = m_made.emplace(key, std::move(made));
        if (added) {
            ++m_nGeneration;
            ++m_nMadeAtOnce;
        }
        // Taken off the queue so that no thread makes it again. One already in the making is
        // dropped when Work finds the key present.
        const auto queued = std::find(m_queue.begin(), m_queue.end(), key);
        if (queued != m_queue.end()) m_queue.erase(queued);
        patch = it->second;
    }
    return PatchGroundAt(*patch, pu.cell, pv.cell, pu.fraction, pv.fraction);
}

std::vector<std::shared_ptr<const Patch>> CPatchSet::Made() const {
    std::lock_guard<std::mutex> hold(m_lock);
    std::vector<std::shared_ptr<const Patch>> made;
    made.reserve(m_made.size());
    for (const auto& entry : m_made) made.push_back(entry.second);
    return made;
}

std::uint64_t CPatchSet::Generation() const {
    std::lock_guard<std::mutex> hold(m_lock);
    // Equal values from two calls mean that no patch was added or released between them.
    return m_nGeneration;
}

std::vector<PatchKey> CPatchSet::Wanted() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_wanted;
}

int CPatchSet::MadeAtOnce() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_nMadeAtOnce;
}

bool CPatchSet::Busy() const {
    std::lock_guard<std::mutex> hold(m_lock);
    // Can turn false while the last thread is still inside `rest`, as it leaves the count
    // beforehand.
    return !m_queue.empty() || m_nRunning > 0;
}

void CPatchSet::WaitForFirst() {
    std::unique_lock<std::mutex> hold(m_lock);
    // True at once if nothing was put first. m_first is read afresh at each wake, so a SetEye made
    // meanwhile changes what is waited for.
    m_changed.wait(hold, [this] {
        if (m_bStopping) return true;
        for (const PatchKey key : m_first) {
            if (m_made.count(key) == 0) return false;
        }
        return true;
    });
}

void CPatchSet::WaitForRest() {
    {
        std::unique_lock<std::mutex> hold(m_lock);
        m_changed.wait(hold, [this] { return m_queue.empty() && m_nRunning == 0; });
    }
    // Joining also waits for a `rest` call still running on an ended thread.
    JoinEnded();
}
