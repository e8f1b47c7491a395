// The endless world's patches: their grid and the land's range, the ground
// across them against the bounded terrain's query, which patches the set
// makes and releases as the eye moves, the ground made at once, and the set's
// threads ending once the land is made.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/Constants.h"
#include "terrain/PatchSet.h"
#include "terrain/Terrain.h"

namespace {

constexpr std::int64_t kInt32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();

// The test world: a height byte and a colour for every 32-bit sample
// coordinate, irregular enough that a sample read from the wrong place shows.
std::uint8_t HeightOf(std::int64_t x, std::int64_t y) {
    const auto ux = static_cast<std::uint32_t>(x), uy = static_cast<std::uint32_t>(y);
    return static_cast<std::uint8_t>((ux * 37u + uy * 91u + (ux ^ uy) * 13u) >> 2);
}
Colour ColourOf(std::int64_t x, std::int64_t y) {
    return MakeColour(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y),
                      static_cast<std::uint32_t>(x + y));
}

void FillFrom(std::int32_t x0, std::int32_t y0, int samples, std::uint8_t* heights,
              Colour* colours) {
    for (int i = 0; i < samples; ++i) {
        for (int j = 0; j < samples; ++j) {
            heights[i * samples + j] = HeightOf(std::int64_t{x0} + j, std::int64_t{y0} + i);
            colours[i * samples + j] = ColourOf(std::int64_t{x0} + j, std::int64_t{y0} + i);
        }
    }
}

// A source that records its calls and checks that none leaves the 32-bit range.
struct RecordingSource {
    std::mutex lock;
    std::vector<PatchKey> calls;  // as top-left samples
    std::vector<std::thread::id> threads;
    std::atomic<bool> outside{false};

    PatchSource Source() {
        return [this](std::int32_t x0, std::int32_t y0, int samples, std::uint8_t* heights,
                      Colour* colours) {
            if (std::int64_t{x0} + samples - 1 > kInt32Max ||
                std::int64_t{y0} + samples - 1 > kInt32Max) {
                outside = true;
            }
            FillFrom(x0, y0, samples, heights, colours);
            std::lock_guard<std::mutex> hold(lock);
            calls.push_back({x0, y0});
            threads.push_back(std::this_thread::get_id());
        };
    }
    int CallsFor(std::int32_t x0, std::int32_t y0) {
        std::lock_guard<std::mutex> hold(lock);
        return static_cast<int>(std::count(calls.begin(), calls.end(), PatchKey{x0, y0}));
    }
};

// The bounded terrain holding the window of w x w samples whose top-left is (x0, y0).
void TerrainOfWindow(CTerrain& terrain, std::int64_t x0, std::int64_t y0, int w) {
    std::vector<Colour> heights(static_cast<std::size_t>(w) * w);
    for (int i = 0; i < w; ++i) {
        for (int j = 0; j < w; ++j) {
            const std::uint8_t h = HeightOf(x0 + j, y0 + i);
            heights[static_cast<std::size_t>(i) * w + j] = MakeColour(h, h, h);
        }
    }
    terrain.SetHeights(heights.data(), w, w);
    terrain.SetHeightScale(kWorldHeightScale);
}

// Threads of this process.
int ThreadCount() {
    int count = 0;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(dir)) count += entry->d_name[0] != '.';
        closedir(dir);
    }
    return count;
}

// World distance from the eye to the nearest point of a patch, from the
// patch's world rectangle.
double Distance(const PatchGrid& grid, PatchKey key, double x, double z) {
    const auto gap = [&](std::int32_t index, double eye) {
        const double low = WorldOfSample(grid.Origin(index));
        const double high = WorldOfSample(static_cast<double>(grid.Origin(index)) + grid.Cells());
        return eye < low ? low - eye : eye > high ? eye - high : 0.0;
    };
    return std::hypot(gap(key.px, x), gap(key.py, z));
}

}  // namespace

TEST(PatchGrid, PatchesShareTheirEdgeSamplesAndTheLandEndsInsideThe32BitRange) {
    for (const int samples : {2, 9, 33, kPatchSamples, 129, 257}) {
        SCOPED_TRACE(samples);
        const PatchGrid grid(samples);
        const int cells = samples - 1;
        EXPECT_EQ(grid.Origin(1) - grid.Origin(0), cells);
        EXPECT_EQ(grid.Origin(-1), -cells);
        // Sample k belongs to the patch whose cells hold it; an origin is the
        // first cell of its patch and the last cell of the one before.
        EXPECT_EQ(grid.IndexOf(0), 0);
        EXPECT_EQ(grid.IndexOf(cells - 1), 0);
        EXPECT_EQ(grid.IndexOf(cells), 1);
        EXPECT_EQ(grid.IndexOf(-1), -1);
        EXPECT_EQ(grid.IndexOf(-cells), -1);
        EXPECT_EQ(grid.IndexOf(-cells - 1), -2);

        // Whole patches only, inside the range, and no room for another.
        EXPECT_GE(grid.FirstSample(), kInt32Min);
        EXPECT_LT(grid.FirstSample() - cells, kInt32Min);
        EXPECT_LE(grid.LastSample(), kInt32Max);
        EXPECT_GT(grid.LastSample() + cells, kInt32Max);
        EXPECT_EQ(grid.FirstSample(), std::int64_t{grid.Origin(grid.FirstIndex())});
        EXPECT_EQ(grid.LastSample(), std::int64_t{grid.Origin(grid.LastIndex())} + cells);
    }
}

TEST(PatchGrid, PlaceOfAcrossEdgesAndAtTheEndsOfTheLand) {
    const PatchGrid grid(kPatchSamples);
    const int cells = grid.Cells();
    const double first = static_cast<double>(grid.FirstSample());
    const double last = static_cast<double>(grid.LastSample());
    struct Case {
        double u;
        std::int32_t index;
        int cell;
        float fraction;
    };
    const Case cases[] = {
        {0.0, 0, 0, 0.0f},
        {cells - 0.5, 0, cells - 1, 0.5f},
        {static_cast<double>(cells), 1, 0, 0.0f},
        {-0.25, -1, cells - 1, 0.75f},
        {-static_cast<double>(cells), -1, 0, 0.0f},
        // Far from the start the fraction keeps its bits.
        {1e9 + 0.125, grid.IndexOf(1000000000), static_cast<int>(1000000000 % cells), 0.125f},
        {first, grid.FirstIndex(), 0, 0.0f},
        {first - 5.5, grid.FirstIndex(), 0, 0.0f},
        {last, grid.LastIndex(), cells - 1, 1.0f},
        {last - 0.5, grid.LastIndex(), cells - 1, 0.5f},
        {last + 1e6, grid.LastIndex(), cells - 1, 1.0f},
        {std::numeric_limits<double>::infinity(), grid.LastIndex(), cells - 1, 1.0f},
        {-std::numeric_limits<double>::infinity(), grid.FirstIndex(), 0, 0.0f},
        {std::nan(""), grid.FirstIndex(), 0, 0.0f},
    };
    for (const Case& c : cases) {
        const PatchGrid::Place p = grid.PlaceOf(c.u);
        EXPECT_EQ(p.index, c.index) << c.u;
        EXPECT_EQ(p.cell, c.cell) << c.u;
        EXPECT_EQ(p.fraction, c.fraction) << c.u;
    }
}

// The ground across patches is the bounded terrain's query of the same
// samples, bit for bit, wherever the samples lie: around the start, across
// the zero lines, far out, and at both ends of the range.
TEST(PatchGround, EqualsTheBoundedQueryOfTheSameSamplesAnywhere) {
    RecordingSource recording;
    CPatchSet set(recording.Source(), {});
    const PatchGrid& grid = set.Grid();
    constexpr int kWindow = 150;  // more than two patches a side
    const std::int64_t windows[][2] = {
        {0, 0},
        {-70, -130},
        {1000000007, -999999937},
        {grid.LastSample() - kWindow + 1, grid.LastSample() - kWindow + 1},
        {grid.FirstSample(), grid.FirstSample()},
    };
    for (const auto& w : windows) {
        SCOPED_TRACE(std::to_string(w[0]) + ", " + std::to_string(w[1]));
        CTerrain terrain;
        TerrainOfWindow(terrain, w[0], w[1], kWindow);
        int compared = 0;
        // Whole samples, patch edges and fractions between them, in the
        // window's interior where the bounded query blends true neighbours.
        for (float u = 1.0f; u < kWindow - 2; u += 0.8125f) {
            for (float v = 1.0f; v < kWindow - 2; v += 1.3125f) {
                const float bounded = terrain.HeightAt(u, v);
                const float patches =
                    set.HeightAt(static_cast<double>(w[0]) + u, static_cast<double>(w[1]) + v);
                ASSERT_EQ(patches, bounded) << "at " << u << ", " << v;
                ++compared;
            }
        }
        EXPECT_GT(compared, 10000);
    }
    EXPECT_FALSE(recording.outside);
}

TEST(PatchGround, NoStepWhereTwoPatchesMeet) {
    CPatchSet set(FillFrom, {});
    const int cells = set.Grid().Cells();
    for (const std::int64_t edge : {std::int64_t{cells}, std::int64_t{-cells}, std::int64_t{0}}) {
        for (double v = -3.0; v < 3.0; v += 0.37) {
            const auto e = static_cast<double>(edge);
            // At the edge: the sample itself, from the patch on either side.
            const float at = set.HeightAt(e, std::floor(v));
            EXPECT_EQ(at, SampleHeight(HeightOf(edge, static_cast<std::int64_t>(std::floor(v))),
                                       kWorldHeightScale));
            // Just before it, the last cell of the patch before: within the
            // smoothstep's reach of the same height.
            const float before = set.HeightAt(std::nextafter(e, -1e9), v);
            EXPECT_NEAR(before, set.HeightAt(e, v), 1e-3) << edge << ", " << v;
        }
    }
}

TEST(PatchGround, BeyondTheLandTheEdgeHoldsTheGroundAndTheEye) {
    RecordingSource recording;
    CPatchSet set(recording.Source(), {});
    const PatchGrid& grid = set.Grid();
    const auto last = static_cast<double>(grid.LastSample());
    const auto first = static_cast<double>(grid.FirstSample());
    for (const double v : {0.0, 12.5, last - 3.25}) {
        const float edge = set.HeightAt(last, v);
        for (const double u : {last + 0.5, last + 1e6, 4294967296.0, 1e300}) {
            EXPECT_EQ(set.HeightAt(u, v), edge) << u;
        }
        EXPECT_EQ(set.HeightAt(first - 1e6, v), set.HeightAt(first, v));
    }
    // The eye stops at the last sample that has land, either way.
    EXPECT_EQ(grid.KeepOnLand(WorldOfSample(last) + 5.0), WorldOfSample(last));
    EXPECT_EQ(grid.KeepOnLand(1e15), WorldOfSample(last));
    EXPECT_EQ(grid.KeepOnLand(WorldOfSample(first) - 0.5), WorldOfSample(first));
    EXPECT_EQ(grid.KeepOnLand(1234.5), 1234.5);

    // An eye at either end asks for no patch outside the range; one far
    // beyond it, for none at all.
    set.SetEye(WorldOfSample(last + 1e9), 0.0);
    EXPECT_TRUE(set.Wanted().empty());
    for (const double u : {last - 10.0, first + 10.0}) {
        set.SetEye(WorldOfSample(u), WorldOfSample(u));
        set.WaitForRest();
        EXPECT_FALSE(set.Wanted().empty());
        for (const PatchKey& key : set.Wanted()) {
            EXPECT_GE(key.px, grid.FirstIndex());
            EXPECT_LE(key.px, grid.LastIndex());
            EXPECT_GE(key.py, grid.FirstIndex());
            EXPECT_LE(key.py, grid.LastIndex());
        }
    }
    EXPECT_FALSE(recording.outside);
}

// Which patches are made and which released as the eye moves: the wanted
// ones are those within the reach, made ones stay until they are beyond the
// keep, and a walk to and fro inside that band makes nothing twice.
TEST(PatchSetEye, WantsThePatchesInReachAndReleasesThoseBeyondTheKeep) {
    RecordingSource recording;
    PatchSetOptions options;
    options.threads = 4;
    CPatchSet set(recording.Source(), options);
    const PatchGrid& grid = set.Grid();
    const double side = grid.Cells() * kCellSize;

    struct Eye {
        double x, z;
    };
    const Eye walk[] = {{0.0, 0.0}, {side * 0.7, 0.0}, {side * 1.4, -side * 0.3},
                        {0.0, 0.0}, {-1e6, 3e5},       {0.0, 0.0}};
    for (const Eye& eye : walk) {
        SCOPED_TRACE(std::to_string(eye.x) + ", " + std::to_string(eye.z));
        const std::vector<std::shared_ptr<const Patch>> before = set.Made();
        set.SetEye(eye.x, eye.z);
        set.WaitForRest();

        std::set<PatchKey> expected;
        const std::int32_t cx = grid.IndexOf(static_cast<std::int64_t>(SampleOfWorld(eye.x)));
        const std::int32_t cz = grid.IndexOf(static_cast<std::int64_t>(SampleOfWorld(eye.z)));
        const int around = static_cast<int>(options.keep / side) + 2;
        for (std::int32_t px = cx - around; px <= cx + around; ++px) {
            for (std::int32_t py = cz - around; py <= cz + around; ++py) {
                if (Distance(grid, {px, py}, eye.x, eye.z) <= options.reach) {
                    expected.insert({px, py});
                }
            }
        }
        const std::vector<PatchKey> wanted = set.Wanted();
        EXPECT_EQ(std::set<PatchKey>(wanted.begin(), wanted.end()), expected);

        std::set<PatchKey> made;
        for (const auto& patch : set.Made()) made.insert(patch->key);
        for (const PatchKey& key : expected) EXPECT_EQ(made.count(key), 1u);
        // Made before and not beyond the keep: still there; beyond it: gone.
        for (const auto& patch : before) {
            const bool kept = Distance(grid, patch->key, eye.x, eye.z) <= options.keep;
            EXPECT_EQ(made.count(patch->key), kept ? 1u : 0u);
        }
    }
    // Each patch was made once, except those of the start, made again after
    // the long way out released them.
    std::map<PatchKey, int> makes;
    for (const PatchKey& call : recording.calls) ++makes[call];
    for (const auto& [origin, count] : makes) {
        const PatchKey key{grid.IndexOf(origin.px), grid.IndexOf(origin.py)};
        EXPECT_EQ(count, Distance(grid, key, 0.0, 0.0) <= options.reach ? 2 : 1);
    }
}

TEST(PatchSetEye, MakesTheNearestPatchesFirst) {
    RecordingSource recording;
    PatchSetOptions options;
    options.threads = 1;
    CPatchSet set(recording.Source(), options);
    set.SetEye(1234.0, -567.0);
    set.WaitForRest();
    ASSERT_GT(recording.calls.size(), 20u);
    double previous = 0.0;
    for (const PatchKey& origin : recording.calls) {
        const PatchKey key{set.Grid().IndexOf(origin.px), set.Grid().IndexOf(origin.py)};
        const double distance = Distance(set.Grid(), key, 1234.0, -567.0);
        EXPECT_GE(distance, previous - 1e-9);
        previous = distance;
    }
}

// The patches the owner needs sooner (here those east of the eye) are made
// before every other, each group nearest first, and waiting for them ends
// once they are made, the others still to come.
TEST(PatchSetEye, MakesThePatchesPutFirstBeforeTheRestAndWaitsForThemAlone) {
    RecordingSource recording;
    const PatchGrid grid(kPatchSamples);
    const std::int32_t eastOf = grid.IndexOf(static_cast<std::int64_t>(SampleOfWorld(2000.0)));
    const auto east = [eastOf](PatchKey key) { return key.px > eastOf; };
    // The rest waits at a gate until the wait for the first ones is over.
    std::mutex gate;
    std::condition_variable opened;
    bool open = false;
    const PatchSource recorded = recording.Source();
    PatchSetOptions options;
    options.threads = 1;
    CPatchSet set(
        [&](std::int32_t x0, std::int32_t y0, int samples, std::uint8_t* heights, Colour* colours) {
            if (!east({grid.IndexOf(x0), grid.IndexOf(y0)})) {
                std::unique_lock<std::mutex> hold(gate);
                opened.wait(hold, [&] { return open; });
            }
            recorded(x0, y0, samples, heights, colours);
        },
        options);
    set.SetEye(0.0, 0.0, east);
    auto waited = std::async(std::launch::async, [&set] { set.WaitForFirst(); });
    EXPECT_EQ(waited.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    {
        std::lock_guard<std::mutex> hold(gate);
        open = true;
    }
    opened.notify_all();
    waited.wait();
    const std::vector<PatchKey> wanted = set.Wanted();
    const auto firsts = static_cast<std::size_t>(std::count_if(wanted.begin(), wanted.end(), east));
    ASSERT_GT(firsts, 4u);
    ASSERT_LT(firsts, wanted.size() / 4);
    set.WaitForRest();
    std::vector<PatchKey> made;
    {
        std::lock_guard<std::mutex> hold(recording.lock);
        for (const PatchKey& origin : recording.calls) {
            made.push_back({grid.IndexOf(origin.px), grid.IndexOf(origin.py)});
        }
    }
    ASSERT_EQ(made.size(), wanted.size());
    double previous = 0.0;
    for (std::size_t k = 0; k < made.size(); ++k) {
        EXPECT_EQ(east(made[k]), k < firsts) << k;
        const double distance = Distance(grid, made[k], 0.0, 0.0);
        if (k == firsts) previous = 0.0;
        EXPECT_GE(distance, previous - 1e-9) << k;
        previous = distance;
    }
}

// While the threads are still busy elsewhere, a ground query on a patch not
// made yet makes it on the calling thread and does not wait for them.
TEST(PatchSetGround, APatchNotMadeYetIsMadeAtOnceOnTheCallingThread) {
    std::mutex lock;
    std::condition_variable opened;
    bool open = false;
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<int> onCaller{0};
    PatchSetOptions options;
    options.threads = 2;
    CPatchSet set(
        [&](std::int32_t x0, std::int32_t y0, int samples, std::uint8_t* heights, Colour* colours) {
            if (std::this_thread::get_id() == caller) {
                ++onCaller;
            } else {
                std::unique_lock<std::mutex> hold(lock);
                opened.wait(hold, [&] { return open; });
            }
            FillFrom(x0, y0, samples, heights, colours);
        },
        options);
    set.SetEye(0.0, 0.0);
    // Coordinates a float holds exactly, as the bounded query takes them.
    const double u = 125.25, v = 125.5;
    EXPECT_TRUE(set.Busy());
    const float ground = set.HeightAt(u, v);
    EXPECT_EQ(onCaller, 1);
    EXPECT_EQ(set.MadeAtOnce(), 1);
    // Asked again, it is there: nothing more is made.
    EXPECT_EQ(set.HeightAt(u, v), ground);
    EXPECT_EQ(onCaller, 1);
    {
        std::lock_guard<std::mutex> hold(lock);
        open = true;
    }
    opened.notify_all();
    set.WaitForRest();
    EXPECT_EQ(set.HeightAt(u, v), ground);
    EXPECT_EQ(set.MadeAtOnce(), 1);

    CTerrain terrain;
    TerrainOfWindow(terrain, 0, 0, kGridSamples);
    EXPECT_EQ(ground, terrain.HeightAt(static_cast<float>(u), static_cast<float>(v)));
}

// At rest nothing runs: once the land around the eye is made the set's
// threads have ended, told `rest` once, and a step that needs nothing new
// starts none.
TEST(PatchSetThreads, EndOnceTheLandAroundTheEyeIsMade) {
    const int before = ThreadCount();
    std::atomic<int> rests{0}, made{0};
    PatchSetOptions options;
    options.threads = 8;
    options.made = [&] { ++made; };
    options.rest = [&] { ++rests; };
    CPatchSet set(FillFrom, options);
    set.SetEye(0.0, 0.0);
    set.WaitForRest();
    EXPECT_EQ(ThreadCount(), before);
    EXPECT_EQ(rests, 1);
    EXPECT_EQ(made, static_cast<int>(set.Made().size()));
    EXPECT_FALSE(set.Busy());

    set.SetEye(5.0, 5.0);  // every wanted patch is made already
    EXPECT_FALSE(set.Busy());
    EXPECT_EQ(ThreadCount(), before);
    EXPECT_EQ(rests, 1);

    set.SetEye(30000.0, 0.0);
    set.WaitForRest();
    EXPECT_EQ(ThreadCount(), before);
    EXPECT_EQ(rests, 2);
}

TEST(PatchSetThreads, GoingWhileTheyWorkWaitsForThemAndEndsThem) {
    const int before = ThreadCount();
    std::atomic<int> calls{0};
    {
        CPatchSet set(
            [&](std::int32_t x0, std::int32_t y0, int samples, std::uint8_t* heights,
                Colour* colours) {
                ++calls;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                FillFrom(x0, y0, samples, heights, colours);
            },
            {});
        set.SetEye(0.0, 0.0);
        EXPECT_TRUE(set.Busy());
    }
    EXPECT_EQ(ThreadCount(), before);
    // Not every wanted patch: the queue was dropped, the patches under way finished.
    CPatchSet all(FillFrom, {});
    all.SetEye(0.0, 0.0);
    EXPECT_LT(calls, static_cast<int>(all.Wanted().size()));
}
