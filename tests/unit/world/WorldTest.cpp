// The world of a seed: its seeds drawn as the start-up draws them, each
// sample read from the noise at its own world coordinates (negative and at
// the ends of int too), and any region equal to the same samples of any
// other, whichever way its stages run, however its rows are cut, on however
// many threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "synth/Generators.h"
#include "synth/NoiseModule.h"
#include "synth/RowBands.h"
#include "tests/unit/synth/ScriptedNoise.h"
#include "world/World.h"

namespace {

constexpr Colour kSentinel = 0xDEADBEEF;
constexpr std::int32_t kIntMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kIntMax = std::numeric_limits<std::int32_t>::max();

// A band's maps with one sentinel entry past the end of each.
struct BandBuffers {
    explicit BandBuffers(std::size_t samples)
        : samples(samples),
          heights(samples + 1, kSentinel),
          heights16(samples + 1, 0xBEEF),
          grass(samples + 1, kSentinel),
          rock(samples + 1, kSentinel),
          snow(samples + 1, kSentinel),
          colours(samples + 1, kSentinel) {}

    StageMaps Maps() {
        return {heights.data(), heights16.data(), grass.data(),
                rock.data(),    snow.data(),      colours.data()};
    }
    bool SentinelsKept() const {
        return heights[samples] == kSentinel && heights16[samples] == 0xBEEF &&
               grass[samples] == kSentinel && rock[samples] == kSentinel &&
               snow[samples] == kSentinel && colours[samples] == kSentinel;
    }

    std::size_t samples;
    std::vector<Colour> heights;
    std::vector<std::uint16_t> heights16;
    std::vector<Colour> grass, rock, snow, colours;
};

TEST(RegionFits, WhenEverySampleHasA32BitCoordinate) {
    struct Case {
        std::int64_t x, y, columns, rows;
        bool fits;
    };
    const Case cases[] = {
        {0, 0, 250, 250, true},
        {-150, -150, 250, 250, true},
        {kIntMin, kIntMin, 16385, 16385, true},
        {kIntMax - 249, kIntMax - 249, 250, 250, true},
        {kIntMax - 248, 0, 250, 250, false},
        {0, kIntMax - 248, 250, 250, false},
        {kIntMax, kIntMax, 1, 1, true},
        {kIntMin - std::int64_t{1}, 0, 2, 2, false},
        {0, kIntMin - std::int64_t{1}, 2, 2, false},
        {std::int64_t{kIntMax} + 1, 0, 0, 0, false},
        {0, 0, -1, 2, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RegionFits(c.x, c.y, c.columns, c.rows), c.fits)
            << c.x << "," << c.y << " " << c.columns << " x " << c.rows;
    }
}

TEST(OpenWorld, SeedsRandThenDrawsTheFourStageSeedsInTheStartUpsOrder) {
    ASSERT_TRUE(LoadNoiseModule());
    std::srand(99);
    const int first = std::rand(), second = std::rand(), third = std::rand(), fourth = std::rand(),
              fifth = std::rand();
    std::srand(12345);  // OpenWorld seeds rand itself
    const std::optional<World> world = OpenWorld(99);
    ASSERT_TRUE(world);
    EXPECT_EQ(world->Seeds().heightMap, first % 5000);
    EXPECT_EQ(world->Seeds().grass, second % 50000);
    EXPECT_EQ(world->Seeds().rock, third % 50000);
    EXPECT_EQ(world->Seeds().snow, fourth % 50000);
    EXPECT_EQ(std::rand(), fifth) << "exactly four values drawn";
}

TEST(WorldBand, ReadsEachSampleAtItsOwnWorldCoordinatesWritesTheBandOnlyAndDrawsNothing) {
    // Regions on both sides of 0 and at both ends of int: the noise is asked
    // for each sample's own coordinates, never an absolute value, a wrapped
    // or an unsigned one.
    const Region regions[] = {
        {-3, -2, 5, 4}, {kIntMax - 4, kIntMax - 3, 5, 4}, {kIntMin, kIntMin, 5, 4}, {7, -1, 3, 3}};
    for (const Region& region : regions) {
        SCOPED_TRACE(testing::Message() << region.x << "," << region.y);
        ScriptedNoise script;
        script.noise = [](const NoiseCall& c) { return 0.5 + 0.01 * (c.x % 7) + 0.02 * (c.y % 5); };
        const World world(SynthesisSeeds{11, 22, 33, 44});
        constexpr int kFirst = 1, kLast = 3;
        BandBuffers band(static_cast<std::size_t>(region.columns) * (kLast - kFirst));
        std::srand(5);
        const int next = std::rand();
        std::srand(5);

        world.SynthesiseBand(region, kFirst, kLast, band.Maps());

        EXPECT_EQ(std::rand(), next) << "nothing drawn from rand";
        EXPECT_TRUE(band.SentinelsKept());
        ASSERT_EQ(script.noiseCalls.size(), 11 * band.samples);
        // The height map's two fields, then each layer's three, a row at a time:
        // each field across the row before the next.
        const int fieldSeeds[] = {11, 11, 22, 22, 22, 33, 33, 33, 44, 44, 44};
        const int fieldCounts[] = {6, 3, 5, 5, 2, 5, 5, 2, 5, 5, 2};
        std::size_t n = 0;
        for (int stage = 0; stage < 4; ++stage) {
            const int fields = stage == 0 ? 2 : 3;
            const int base = stage == 0 ? 0 : 2 + 3 * (stage - 1);
            for (int r = kFirst; r < kLast; ++r) {
                for (int f = 0; f < fields; ++f) {
                    for (int i = 0; i < region.columns; ++i, ++n) {
                        SCOPED_TRACE(testing::Message() << "call " << n);
                        const NoiseCall& call = script.noiseCalls[n];
                        ASSERT_EQ(call.x, static_cast<std::int64_t>(region.x) + i);
                        ASSERT_EQ(call.y, static_cast<std::int64_t>(region.y) + r);
                        ASSERT_EQ(call.seed, fieldSeeds[base + f]);
                        ASSERT_EQ(call.count, fieldCounts[base + f]);
                    }
                }
            }
        }
        // Each 16-bit height is its fraction, the weight of its black-to-white mix.
        for (std::size_t k = 0; k < band.samples; ++k) {
            EXPECT_EQ(band.heights16[k], Height16(script.colourCalls[k].weight)) << "sample " << k;
            EXPECT_EQ(script.colourCalls[k].first, 0x000000u);
            EXPECT_EQ(script.colourCalls[k].second, 0xFFFFFFu);
        }
    }
}

TEST(WorldByStage, TellsEachStageBeforeComputingAnyOfItAndFillsEveryMap) {
    ScriptedNoise script;
    const World world(SynthesisSeeds{1, 2, 3, 4});
    const Region region{-2, 5, 5, 3};
    constexpr std::size_t kSamples = 5 * 3;
    struct Notice {
        Stage stage;
        std::size_t noiseCalls, colourCalls;
    };
    std::vector<Notice> notices;
    RegionMaps maps = RegionMaps::ForStages(region, true);

    ASSERT_TRUE(world.SynthesiseByStage(
        region,
        [&](Stage stage) {
            notices.push_back({stage, script.noiseCalls.size(), script.colourCalls.size()});
            return true;
        },
        maps.Maps(), 1));

    ASSERT_EQ(notices.size(), 3u);
    EXPECT_EQ(notices[0].stage, Stage::kHeightMap);
    EXPECT_EQ(notices[1].stage, Stage::kLayers);
    EXPECT_EQ(notices[2].stage, Stage::kBlend);
    EXPECT_EQ(notices[0].noiseCalls + notices[0].colourCalls, 0u);
    EXPECT_EQ(notices[1].noiseCalls, 2 * kSamples);
    EXPECT_EQ(notices[1].colourCalls, 1 * kSamples);
    EXPECT_EQ(notices[2].noiseCalls, 11 * kSamples);
    EXPECT_EQ(notices[2].colourCalls, 4 * kSamples);
    ASSERT_EQ(script.colourCalls.size(), 5 * kSamples);
    for (std::size_t k = 0; k < kSamples; ++k) {
        SCOPED_TRACE(testing::Message() << "sample " << k);
        // Tag k has the red byte k: height k of 255, mixed at half height.
        EXPECT_EQ(maps.heights[k], ScriptedNoise::kColourTag + static_cast<Colour>(k));
        EXPECT_EQ(maps.colours[k],
                  ScriptedNoise::kColourTag + static_cast<Colour>(4 * kSamples + k));
        EXPECT_EQ(script.colourCalls[4 * kSamples + k].weight, k * 0.00392156862745098 / 0.5);
    }
}

TEST(WorldByStage, ANoticeThatSaysStopEndsItThereWithNothingMoreComputed) {
    struct Case {
        Stage stopAt;
        std::size_t noticesSeen, noiseCalls, colourCalls;
    };
    constexpr std::size_t kSamples = 4 * 6;
    const Case cases[] = {
        {Stage::kHeightMap, 1, 0, 0},
        {Stage::kLayers, 2, 2 * kSamples, kSamples},
        {Stage::kBlend, 3, 11 * kSamples, 4 * kSamples},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "stop at stage " << static_cast<int>(c.stopAt));
        for (const int threads : {1, 4}) {
            ScriptedNoise script;
            const World world(SynthesisSeeds{1, 2, 3, 4});
            const Region region{0, 0, 4, 6};
            RegionMaps maps = RegionMaps::ForStages(region, false);
            std::vector<Stage> notices;
            EXPECT_FALSE(world.SynthesiseByStage(
                region,
                [&](Stage stage) {
                    notices.push_back(stage);
                    return stage != c.stopAt;
                },
                maps.Maps(), threads));
            EXPECT_EQ(notices.size(), c.noticesSeen);
            EXPECT_EQ(notices.back(), c.stopAt);
            EXPECT_EQ(script.noiseCalls.size(), c.noiseCalls);
            EXPECT_EQ(script.colourCalls.size(), c.colourCalls);
        }
    }
}

// ---- With the real noise library -----------------------------------------

class RealWorld : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(LoadNoiseModule()); }
    const World m_world{SynthesisSeeds{4242 % 5000, 1717, 2828, 3939}};
};

// The maps of `region` stage by stage on one thread, the 16-bit heights too.
RegionMaps ByStage(const World& world, const Region& region, int threads = 1) {
    RegionMaps maps = RegionMaps::ForStages(region, true);
    EXPECT_TRUE(world.SynthesiseByStage(region, StageNotice(), maps.Maps(), threads));
    return maps;
}

// Expect every sample of `part` to be the same sample of `whole`.
void ExpectSameSamples(const RegionMaps& part, const RegionMaps& whole) {
    const Region& r = part.region;
    int wrong = 0;
    const std::int64_t x0 = r.x, y0 = r.y;
    for (std::int64_t y = y0; y < y0 + r.rows; ++y) {
        for (std::int64_t x = x0; x < x0 + r.columns; ++x) {
            ASSERT_TRUE(whole.Holds(x, y));
            const std::size_t a = part.Entry(x, y), b = whole.Entry(x, y);
            wrong += part.heights[a] != whole.heights[b] || part.colours[a] != whole.colours[b] ||
                     (!part.heights16.empty() && part.heights16[a] != whole.heights16[b]);
        }
    }
    EXPECT_EQ(wrong, 0) << "samples of " << r.columns << " x " << r.rows << " at " << r.x << ","
                        << r.y << " that differ";
}

TEST_F(RealWorld, ARegionHoldsTheSameSamplesAsAnyLargerOneAroundIt) {
    // Regions across 0, inside another's interior, at its edges, of one row
    // or column, and at the ends of the 32-bit coordinates.
    const RegionMaps around = ByStage(m_world, {-40, -30, 90, 70});
    const Region parts[] = {{-40, -30, 90, 70}, {-1, -1, 2, 2},    {-40, 39, 90, 1},
                            {49, -30, 1, 70},   {-13, -7, 37, 23}, {0, 0, 50, 40}};
    for (const Region& part : parts) ExpectSameSamples(ByStage(m_world, part), around);
    const RegionMaps end = ByStage(m_world, {kIntMax - 19, kIntMin, 20, 20});
    ExpectSameSamples(ByStage(m_world, {kIntMax - 4, kIntMin + 3, 5, 6}), end);
    const std::set<Colour> heights(around.heights.begin(), around.heights.end());
    EXPECT_GT(heights.size(), 50u) << "a real terrain has many heights";
}

TEST_F(RealWorld, BandByBandOnAnyThreadCountGivesTheStageByStageSamples) {
    const Region region{-517, 33, 517, 37};
    const RegionMaps reference = ByStage(m_world, region);
    for (const int threads : {1, 2, 3, 7, SynthesisThreads()}) {
        SCOPED_TRACE(testing::Message() << threads << " threads");
        ExpectSameSamples(ByStage(m_world, region, threads), reference);
        const RegionMaps banded = m_world.Synthesise(region, true, threads);
        EXPECT_TRUE(banded.grass.empty()) << "the layers are the bands' work space only";
        ExpectSameSamples(banded, reference);
        ExpectSameSamples(m_world.Synthesise(region, false, threads), reference);
    }
    // One band of any rows, on the calling thread.
    for (const int bandRows : {1, 2, 7, region.rows}) {
        SCOPED_TRACE(testing::Message() << "bands of " << bandRows);
        RegionMaps cut = RegionMaps::ForStages(region, true);
        for (int first = 0; first < region.rows; first += bandRows) {
            const int last = std::min(region.rows, first + bandRows);
            m_world.SynthesiseBand(
                region, first, last,
                cut.Maps().From(static_cast<std::size_t>(first) * region.columns));
        }
        ExpectSameSamples(cut, reference);
    }
}

TEST_F(RealWorld, PatchesMadeOnSeveralThreadsAtOnceAreTheirRegionsSamples) {
    // Patches as a walk would ask for them, from threads of their own, each
    // spread over the cores, while the others are being made.
    const Region patches[] = {
        {-128, -128, 128, 128}, {0, -128, 128, 128}, {-128, 0, 64, 128}, {127, 127, 256, 3}};
    const RegionMaps around = ByStage(m_world, {-128, -128, 511, 258});
    std::vector<RegionMaps> made(std::size(patches));
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < std::size(patches); ++i) {
        threads.emplace_back([&, i] {
            for (int round = 0; round < 3; ++round) {
                made[i] = m_world.Synthesise(patches[i], false, SynthesisThreads());
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (const RegionMaps& patch : made) ExpectSameSamples(patch, around);
}

TEST_F(RealWorld, TheRegionAtTheOriginIsWhatTheWholeMapGeneratorsMake) {
    // The generators as the Parts have them: their seeds drawn from rand as
    // they run, their maps placed at sample (0, 0).
    constexpr int kColumns = 300, kRows = 41;
    constexpr std::size_t kSamples = static_cast<std::size_t>(kColumns) * kRows;
    std::vector<Colour> heights(kSamples), grass(kSamples), rock(kSamples), snow(kSamples),
        colours(kSamples);
    std::srand(4242);
    GenerateHeightMap(heights.data(), kColumns, kRows, 4);
    GenerateSurfaceLayers(grass.data(), rock.data(), snow.data(), kColumns, kRows, 4);
    BlendFinalTexture(colours.data(), grass.data(), rock.data(), snow.data(), heights.data(), 0.5,
                      kColumns, kRows, 4);
    const std::optional<World> world = OpenWorld(4242);
    ASSERT_TRUE(world);
    const RegionMaps region = world->Synthesise({0, 0, kColumns, kRows}, false, 4);
    EXPECT_EQ(region.heights, heights);
    EXPECT_EQ(region.colours, colours);
}

}  // namespace
