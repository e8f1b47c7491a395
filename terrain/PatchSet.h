// CPatchSet: the patches of an endless world around the eye, made ahead of the
// walker on threads of their own, released once well behind, and the ground
// query across them.
//
// The eye's owner (the GL thread) tells the set where the eye is; the set
// queues the patches that are wanted and not made yet, nearest first, and
// starts up to `threads` making threads. Each making thread takes patches
// from the queue until it is empty and then ends, so once the land around
// the eye is made no thread of the set runs. A made patch is immutable and
// shared: the ground query and the view read it without copying.
//
// In the walk: SetEye after every step (and once before the first frame,
// with WaitForRest where the first frame is to show the land whole); the
// ground from HeightAt at the walk's grid coordinates, in double precision;
// the eye held to the land with Grid().KeepOnLand; `made` wakes the GL
// thread, whose CPatchView takes the patches between frames.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "terrain/Patch.h"

// The far plane the land has to reach, in world units: the view's.
constexpr double kWorldFarPlane = 2500.0;
// How far beyond the far plane patches are made ahead of the walker: a
// second of walking at a hundred steps a second, and more than the widest
// window's view reaches past the far plane at its sides.
constexpr double kAheadMargin = 500.0;
// How far beyond the reach a made patch is kept before it is released, so
// that a walker stepping to and fro at a patch's edge does not make it again
// and again.
constexpr double kBehindMargin = 1000.0;

struct PatchSetOptions {
    // Samples per side of a patch (at least 2).
    int samples = kPatchSamples;
    // Threads that make patches at once; 0: one per core. A source that
    // spreads each patch over the cores itself wants 1.
    int threads = 0;
    // Patches whose nearest point is at most `reach` world units from the eye
    // are wanted; made ones whose nearest point is more than `keep` away go.
    double reach = kWorldFarPlane + kAheadMargin;
    double keep = kWorldFarPlane + kAheadMargin + kBehindMargin;
    // Told on a making thread each time it has made a patch, so that the GL
    // thread can be woken to take it.
    std::function<void()> made;
    // Told on the last making thread as it ends, with every wanted patch made:
    // the place to end threads that the source itself keeps.
    std::function<void()> rest;
};

// Which wanted patches the eye's owner needs sooner (those in view, say):
// asked of each wanted patch's key on SetEye's thread, before the set takes
// its lock.
using PatchFirst = std::function<bool(PatchKey)>;

class CPatchSet {
public:
    explicit CPatchSet(PatchSource source, PatchSetOptions options = {});
    // Waits for the patches being made to be done, then ends the threads.
    ~CPatchSet();
    CPatchSet(const CPatchSet&) = delete;
    CPatchSet& operator=(const CPatchSet&) = delete;

    const PatchGrid& Grid() const { return m_grid; }

    // The eye is at world (x, z): queue the wanted patches that are not made,
    // those `first` names (if given) before the rest, each nearest first,
    // start making threads for them, and release the made patches beyond
    // `keep`. Returns at once.
    void SetEye(double x, double z, const PatchFirst& first = {});

    // The ground at sample coordinates (u along columns, v along rows), from
    // the patch whose cell holds (u, v); a patch not made yet is made at once
    // on the calling thread. For the bounded terrain's samples and the
    // single-precision coordinates the bounded query takes, the result is
    // that query's. Outside the land, the ground of its nearest edge.
    float HeightAt(double u, double v);

    // The made patches, in no particular order.
    std::vector<std::shared_ptr<const Patch>> Made() const;
    // A count that changes whenever a patch is made or released.
    std::uint64_t Generation() const;
    // The patches wanted at the last SetEye, made or not.
    std::vector<PatchKey> Wanted() const;
    // Patches the ground query had to make itself.
    int MadeAtOnce() const;

    // Whether patches wait to be made or threads are making them.
    bool Busy() const;
    // Wait until every queued patch is made and every making thread has ended.
    void WaitForRest();
    // Wait until every patch the last SetEye put first is made.
    void WaitForFirst();

private:
    struct Worker {
        std::thread thread;
        bool done = false;
    };

    double DistanceTo(PatchKey key, double eyeU, double eyeV) const;
    void Work(Worker* self);
    // Join the threads that have ended; the lock must not be held.
    void JoinEnded();

    const PatchSource m_source;
    const PatchSetOptions m_options;
    const PatchGrid m_grid;
    const int m_nThreads;

    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::map<PatchKey, std::shared_ptr<const Patch>> m_made;
    std::vector<PatchKey> m_queue;   // farthest first: the nearest is taken from the back
    std::vector<PatchKey> m_making;  // being made by the threads
    std::vector<PatchKey> m_wanted;
    std::vector<PatchKey> m_first;  // put first at the last SetEye
    std::list<Worker> m_workers;
    int m_nRunning = 0;
    int m_nMadeAtOnce = 0;
    std::uint64_t m_nGeneration = 0;
    bool m_bStopping = false;
};
