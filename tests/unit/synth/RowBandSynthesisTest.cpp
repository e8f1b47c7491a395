// The synthesis one band of rows at a time: the seeds drawn as the stages
// draw them, each row read from the noise at its own place in the map, and
// the band's rows equal to the whole synthesis's however the rows are cut.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "ScriptedNoise.h"
#include "synth/Generators.h"
#include "synth/NoiseModule.h"
#include "synth/Synthesis.h"

namespace {

// Checks drawing the seeds and synthesising one band of rows, first against recorded noise calls
// and then against the output of the real library. The tests share the global rand sequence, so
// each reseeds it before a run and compares the next value drawn afterwards to tell how many draws
// were made. Band output goes into buffers with a guard entry at the end, which the tests check
// after the run.
constexpr Colour kSentinel = 0xDEADBEEF;

// A band's buffers with one sentinel entry past the end of each.
struct BandBuffers {
    BandBuffers(int columns, int rows)
        : samples(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows)),
          heights(samples + 1, kSentinel),
          fractions(samples + 1, -7.0),
          grass(samples + 1, kSentinel),
          rock(samples + 1, kSentinel),
          snow(samples + 1, kSentinel),
          colours(samples + 1, kSentinel) {}

    // The pointers reach into this object's vectors, so they hold only while it lives and the
    // vectors keep their size.
    RowBandMaps Maps() {
        return {heights.data(), fractions.data(), grass.data(),
                rock.data(),    snow.data(),      colours.data()};
    }
    // Reads index `samples`, the one entry past the band, so it notices a write just beyond the
    // end but not one before the start.
    bool SentinelsKept() const {
        return heights[samples] == kSentinel && fractions[samples] == -7.0 &&
               grass[samples] == kSentinel && rock[samples] == kSentinel &&
               snow[samples] == kSentinel && colours[samples] == kSentinel;
    }

    // Must stay declared before the vectors: members are initialised in declaration order, and
    // each vector takes its length from this one.
    std::size_t samples;
    std::vector<Colour> heights;
    std::vector<double> fractions;
    std::vector<Colour> grass, rock, snow, colours;
};

TEST(DrawSynthesisSeeds, DrawsTheFourValuesTheStagesDrawInTheirOrder) {
    ScriptedNoise script;
    std::srand(99);
    // Declarators in one declaration are evaluated left to right, so the names match the order of
    // the draws.
    const int first = std::rand(), second = std::rand(), third = std::rand(), fourth = std::rand(),
              fifth = std::rand();
    std::srand(99);
    const SynthesisSeeds seeds = DrawSynthesisSeeds();
    EXPECT_EQ(seeds.heightMap, first % 5000);
    EXPECT_EQ(seeds.grass, second % 50000);
    EXPECT_EQ(seeds.rock, third % 50000);
    EXPECT_EQ(seeds.snow, fourth % 50000);
    EXPECT_EQ(std::rand(), fifth) << "exactly four values drawn";

    // The whole synthesis gives its stages the same seeds.
    std::srand(99);
    SynthesisMaps maps;
    ASSERT_TRUE(Synthesise({3, 2, 0.5}, StageNotice(), &maps, 1));
    // Eleven fields (two for the height map, three for each of three layers) over 3 x 2 = 6
    // samples make 66 calls; grass therefore starts at call 12, rock at 30 and snow at 48.
    ASSERT_EQ(script.noiseCalls.size(), 11u * 6);
    EXPECT_EQ(script.noiseCalls[0].seed, seeds.heightMap);
    EXPECT_EQ(script.noiseCalls[2 * 6].seed, seeds.grass);
    EXPECT_EQ(script.noiseCalls[5 * 6].seed, seeds.rock);
    EXPECT_EQ(script.noiseCalls[8 * 6].seed, seeds.snow);
}

TEST(SynthesiseRowBand, ReadsEachSampleAtItsOwnRowWritesTheBandOnlyAndDrawsNothing) {
    ScriptedNoise script;
    script.noise = [](const NoiseCall& c) { return 0.05 + 0.01 * c.x + 0.1 * c.y; };
    // `kLast` is exclusive: the band is rows 3 and 4, eight samples. Starting above row 0 exposes
    // code that counts rows from the band's own start.
    constexpr int kColumns = 4, kFirst = 3, kLast = 5;
    // Four different seeds, so a stage given another stage's seed fails the comparison below.
    const SynthesisSeeds seeds{11, 22, 33, 44};
    BandBuffers band(kColumns, kLast - kFirst);
    std::srand(5);
    const int next = std::rand();
    std::srand(5);

    SynthesiseRowBand(seeds, 0.5, kColumns, kFirst, kLast, band.Maps());

    EXPECT_EQ(std::rand(), next) << "nothing drawn from rand";
    EXPECT_TRUE(band.SentinelsKept());
    constexpr std::size_t kSamples = kColumns * (kLast - kFirst);
    ASSERT_EQ(script.noiseCalls.size(), 11 * kSamples);
    // The height map's two fields, then each layer's three, a row at a time:
    // each field across the row before the next.
    const int fieldSeeds[] = {11, 11, 22, 22, 22, 33, 33, 33, 44, 44, 44};
    const int fieldCounts[] = {6, 3, 5, 5, 2, 5, 5, 2, 5, 5, 2};
    std::size_t n = 0;
    for (int stage = 0; stage < 4; ++stage) {
        const int fields = stage == 0 ? 2 : 3;
        // Index of the stage's first field in the two tables: 0 for the height map, then 2, 5 and
        // 8. The last grass call, row 4, field 2, column 3, is number 39 and expects seed 22 and
        // count 2.
        const int base = stage == 0 ? 0 : 2 + 3 * (stage - 1);
        for (int y = kFirst; y < kLast; ++y) {
            for (int f = 0; f < fields; ++f) {
                for (int x = 0; x < kColumns; ++x, ++n) {
                    SCOPED_TRACE(testing::Message() << "call " << n);
                    const NoiseCall& call = script.noiseCalls[n];
                    EXPECT_EQ(call.x, x);
                    EXPECT_EQ(call.y, y);
                    EXPECT_EQ(call.seed, fieldSeeds[base + f]);
                    EXPECT_EQ(call.count, fieldCounts[base + f]);
                }
            }
        }
    }
    // Each height's fraction is the weight its black-to-white mix was given.
    for (std::size_t k = 0; k < kSamples; ++k) {
        // Relies on the height map's mixes being the first ones recorded, one per sample in row
        // order.
        EXPECT_EQ(band.fractions[k], script.colourCalls[k].weight) << "sample " << k;
        EXPECT_EQ(script.colourCalls[k].first, 0x000000u);
        EXPECT_EQ(script.colourCalls[k].second, 0xFFFFFFu);
    }
}

TEST(SynthesiseRowBand, WithTheRealLibraryGivesTheWholeSynthesisRowsHoweverTheRowsAreCut) {
    ASSERT_TRUE(LoadNoiseModule());
    const int sizes[][2] = {{37, 23}, {250, 250}, {2, 2}, {5, 1}};
    for (const auto& size : sizes) {
        const int columns = size[0], rows = size[1];
        std::srand(4242);
        SynthesisMaps whole;
        ASSERT_TRUE(Synthesise({columns, rows, 0.5}, StageNotice(), &whole, 1));
        const int afterWhole = std::rand();
        std::srand(4242);
        const SynthesisSeeds seeds = DrawSynthesisSeeds();
        EXPECT_EQ(std::rand(), afterWhole) << "the same values drawn as the whole synthesis";

        // The last value makes the whole map a single band.
        for (const int bandRows : {1, 2, 7, rows}) {
            SCOPED_TRACE(testing::Message()
                         << columns << " x " << rows << " in bands of " << bandRows);
            for (int first = 0; first < rows; first += bandRows) {
                // Shortens the final band when the rows don't divide evenly: 23 rows in bands of 7
                // end with rows 21 and 22.
                const int last = std::min(rows, first + bandRows);
                BandBuffers band(columns, last - first);
                SynthesiseRowBand(seeds, 0.5, columns, first, last, band.Maps());
                ASSERT_TRUE(band.SentinelsKept());
                // Where the band begins in the whole map: with 37 columns, a band from row 7
                // starts at entry 259.
                const std::size_t offset = static_cast<std::size_t>(first) * columns;
                for (std::size_t k = 0; k < band.samples; ++k) {
                    ASSERT_EQ(band.heights[k], whole.m_pHeights[offset + k]) << "entry " << k;
                    ASSERT_EQ(band.colours[k], whole.m_pColours[offset + k]) << "entry " << k;
                    // Ties the fractions to the heights: mixing black to white by the stored
                    // fraction must give exactly the stored height.
                    ASSERT_EQ(GetNoiseColor(0x000000, 0xFFFFFF, band.fractions[k]),
                              band.heights[k]);
                }
            }
        }
    }
}

}  // namespace
