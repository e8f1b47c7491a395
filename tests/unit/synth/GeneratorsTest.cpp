// The generators against a scripted noise module: which noise fields they
// read, in what order and with what arguments, how many values they draw from
// rand, and what they make of the answers. Then the same maps on several
// threads, and the row bands that spread them.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <mutex>
#include <set>
#include <thread>
#include <tuple>
#include <vector>

#include "synth/Generators.h"
#include "synth/NoiseModule.h"
#include "synth/RowBands.h"
#include "tests/unit/synth/ScriptedNoise.h"

namespace {

// Fills the maps before a call, so that an entry still holding it afterwards shows the generator
// did not write there, be it an entry past the end or a map of no size.
constexpr Colour kSentinel = 0xDEADBEEF;

// The first n values rand gives after srand(seed).
std::vector<int> RandAfter(unsigned seed, int n) {
    std::srand(seed);
    std::vector<int> values;
    for (int i = 0; i < n; ++i) values.push_back(std::rand());
    // Rewinds the sequence, so the code under test draws values[0] first. A later std::rand() that
    // equals values[k] then shows that k values were drawn in between; without this second srand
    // the generators would start after the n values read here.
    std::srand(seed);
    return values;
}

// A value per call that differs from sample to sample and field to field.
double Distinct(const NoiseCall& c) { return 0.05 + 0.01 * c.x + 0.1 * c.y + 0.3 * c.count / 6.0; }

// Expect one recorded noise call to have exactly these arguments (extra 0).
void ExpectCall(const NoiseCall& call, int x, int y, int seed, double a, double b, int count) {
    EXPECT_EQ(call.x, x);
    EXPECT_EQ(call.y, y);
    EXPECT_EQ(call.seed, seed);
    EXPECT_EQ(call.extra, 0);
    // The parameters are compared exactly, with no tolerance: they are constants handed through,
    // so even a last-bit difference means some arithmetic was done on them.
    EXPECT_EQ(call.paramA, a);
    EXPECT_EQ(call.paramB, b);
    EXPECT_EQ(call.count, count);
}

// One thread's noise calls for a map of `fields` fields per sample, each
// call's field told by `fieldOf`: row after row, and within a row each field
// read once at every column, in column order (the fields may take turns).
void ExpectRowByRow(const std::vector<NoiseCall>& calls, int columns, int rows, int fields,
                    int (*fieldOf)(const NoiseCall&)) {
    ASSERT_EQ(calls.size(), static_cast<std::size_t>(fields) * columns * rows);
    std::size_t n = 0;
    for (int y = 0; y < rows; ++y) {
        std::vector<int> nextColumn(fields, 0);
        for (int k = 0; k < fields * columns; ++k, ++n) {
            const NoiseCall& call = calls[n];
            ASSERT_EQ(call.y, y) << "call " << n;
            const int field = fieldOf(call);
            ASSERT_TRUE(field >= 0 && field < fields) << "call " << n;
            ASSERT_EQ(call.x, nextColumn[field]++) << "call " << n << " field " << field;
        }
    }
}

TEST(GenerateHeightMap, ReadsTwoFieldsRowByRowAndWritesTheBlackToWhiteMix) {
    // 300 columns: more than the generators fetch of a row at once.
    for (const int columns : {3, 300}) {
        SCOPED_TRACE(testing::Message() << columns << " columns");
        ScriptedNoise script;
        script.noise = Distinct;
        const std::vector<int> drawn = RandAfter(7, 2);
        constexpr int kRows = 2;
        std::vector<Colour> map(columns * kRows + 2, kSentinel);

        GenerateHeightMap(map.data(), columns, kRows);

        EXPECT_EQ(std::rand(), drawn[1]) << "exactly one value drawn";
        const int seed = drawn[0] % 5000;
        ExpectRowByRow(script.noiseCalls, columns, kRows, 2,
                       [](const NoiseCall& c) { return c.count == 6 ? 0 : 1; });
        for (const NoiseCall& call : script.noiseCalls) {
            if (call.count == 6) {
                ExpectCall(call, call.x, call.y, seed, 0.1, 0.65, 6);
            } else {
                ExpectCall(call, call.x, call.y, seed, 0.04, 1.2, 3);
            }
        }
        ASSERT_EQ(script.colourCalls.size(), 1u * columns * kRows);
        for (int y = 0, n = 0; y < kRows; ++y) {
            for (int x = 0; x < columns; ++x, ++n) {
                SCOPED_TRACE(testing::Message() << "sample " << x << "," << y);
                const double p = Distinct({x, y, seed, 0, 0.1, 0.65, 6});
                const double q = Distinct({x, y, seed, 0, 0.04, 1.2, 3});
                const double t = 1.0 - std::pow(std::sqrt(std::pow(p, 0.4)), 1.0 / (q + 0.0001));
                EXPECT_EQ(script.colourCalls[n].first, 0x000000u);
                EXPECT_EQ(script.colourCalls[n].second, 0xFFFFFFu);
                EXPECT_EQ(script.colourCalls[n].weight, t);
                EXPECT_EQ(map[y * columns + x], ScriptedNoise::kColourTag + static_cast<Colour>(n));
            }
        }
        EXPECT_EQ(map[columns * kRows], kSentinel);
        EXPECT_EQ(map[columns * kRows + 1], kSentinel);
    }
}

TEST(GenerateHeightMap, ShapesTheTwoFieldsIntoAHeight) {
    struct Case {
        double p, q, t;
    };
    // The expected weights use the simplified form 1 - p^(0.2 / (q + 0.0001)), hence the small
    // tolerance below. In the last case the power is 0.5^2000, which is too small for a double and
    // becomes 0, so the computed weight is 1 itself.
    const Case cases[] = {
        {0.0, 0.5, 1.0},  // p = 0 is the top whatever q
        {0.0, 1.0, 1.0},
        {1.0, 0.0, 0.0},  // p = 1 is the bottom whatever q
        {1.0, 0.7, 0.0},
        {0.5, 1.0, 1.0 - std::pow(0.5, 0.2 / 1.0001)},
        {0.5, 0.0, 1.0 - std::pow(0.5, 0.2 * 10000.0)},  // q = 0: exponent 10000, t just below 1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "p " << c.p << " q " << c.q);
        ScriptedNoise script;
        // The octave-like last argument tells the fields apart: the first is asked with count 6,
        // the second with count 3.
        script.noise = [&](const NoiseCall& call) { return call.count == 6 ? c.p : c.q; };
        Colour out = kSentinel;
        GenerateHeightMap(&out, 1, 1);
        ASSERT_EQ(script.colourCalls.size(), 1u);
        EXPECT_NEAR(script.colourCalls[0].weight, c.t, 1e-15);
        // The range is checked without tolerance, unlike the value: a weight must not leave 0 to 1
        // even by a rounding error.
        EXPECT_GE(script.colourCalls[0].weight, 0.0);
        EXPECT_LE(script.colourCalls[0].weight, 1.0);
    }
}

TEST(GenerateLayer, ReadsWeightAndTwoIndexFieldsAndMixesThePickedColours) {
    for (const int columns : {2, 300}) {
        SCOPED_TRACE(testing::Message() << columns << " columns");
        ScriptedNoise script;
        // Weight field 0.25 + x / 1000, first index field 0.2 (index 1),
        // second 0.7 (index 4).
        script.noise = [](const NoiseCall& c) {
            return c.paramA == 0.4 ? 0.7 : (c.paramB == 0.65 ? 0.2 : 0.25 + 0.001 * c.x);
        };
        const std::vector<int> drawn = RandAfter(11, 2);
        constexpr int kRows = 3;
        std::vector<Colour> map(columns * kRows + 1, kSentinel);

        GenerateLayer(map.data(), columns, kRows, RockPalette, 0.3, 0.8);

        EXPECT_EQ(std::rand(), drawn[1]) << "exactly one value drawn";
        const int seed = drawn[0] % 50000;
        const auto fieldOf = [](const NoiseCall& c) {
            return c.paramA == 0.3 ? 0 : (c.paramA == 0.9 ? 1 : 2);
        };
        ExpectRowByRow(script.noiseCalls, columns, kRows, 3, fieldOf);
        const double fields[3][2] = {{0.3, 0.8}, {0.9, 0.65}, {0.4, 0.35}};
        const int counts[3] = {5, 5, 2};
        for (const NoiseCall& call : script.noiseCalls) {
            const int f = fieldOf(call);
            ExpectCall(call, call.x, call.y, seed, fields[f][0], fields[f][1], counts[f]);
        }
        ASSERT_EQ(script.colourCalls.size(), 1u * columns * kRows);
        for (int y = 0, n = 0; y < kRows; ++y) {
            for (int x = 0; x < columns; ++x, ++n) {
                SCOPED_TRACE(testing::Message() << "sample " << x << "," << y);
                EXPECT_EQ(script.colourCalls[n].first, RockPalette[1]);
                EXPECT_EQ(script.colourCalls[n].second, RockPalette[4]);
                EXPECT_EQ(script.colourCalls[n].weight, 0.25 + 0.001 * x);
                EXPECT_EQ(map[y * columns + x], ScriptedNoise::kColourTag + static_cast<Colour>(n));
            }
        }
        EXPECT_EQ(map[columns * kRows], kSentinel);
    }
}

// Feeds one value to both index fields of a single sample and reads the chosen entries from the
// colour call. Inside the range the value is scaled and cut: 0.83 gives 4.98 and so entry 4, while
// -0.1 gives -0.6, which cuts to 0.
TEST(GenerateLayer, PicksThePaletteEntryByTheIntegerPartOfSixTimesTheValueHeldToThePalette) {
    struct Case {
        double value;
        int index;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The values -1e300 and NaN also fix the order of the steps: converting a double that does not
    // fit an int is undefined in C++, so the bounds have to be applied before the conversion.
    const Case cases[] = {
        {0.0, 0},
        {1.0 / 6.0 - 1e-9, 0},
        {1.0 / 6.0, 1},
        {2.0 / 6.0, 2},
        {0.5, 3},
        {4.0 / 6.0, 4},
        {0.83, 4},
        // Beyond the palette: 5/6 up to 1 would pick 5 or 6, values of -1/6 or
        // less a negative index; they take the nearest end instead.
        {5.0 / 6.0, 4},
        {0.95, 4},
        {1.0, 4},
        {7.5, 4},
        {-0.1, 0},
        {-0.5, 0},
        {-1e300, 0},
        {nan, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "value " << c.value);
        ScriptedNoise script;
        // Both index fields answer with the value, the weight field with 0.
        script.noise = [&](const NoiseCall& call) {
            return (call.paramB == 0.65 || call.paramA == 0.4) ? c.value : 0.0;
        };
        Colour out = kSentinel;
        // The weight parameters must differ from the ones the script looks for. The 0.9 here is
        // also the first index field's paramA, which is why the script recognises that field by
        // its paramB of 0.65.
        GenerateLayer(&out, 1, 1, GrassPalette, 0.9, 0.6);
        ASSERT_EQ(script.colourCalls.size(), 1u);
        EXPECT_EQ(script.colourCalls[0].first, GrassPalette[c.index]);
        EXPECT_EQ(script.colourCalls[0].second, GrassPalette[c.index]);
    }
}

TEST(GenerateSurfaceLayers, FillsGrassRockSnowInOrderEachWithItsOwnSeedAfterTheHeightMap) {
    ScriptedNoise script;
    const std::vector<int> drawn = RandAfter(2024, 5);
    constexpr int kSide = 2, kSamples = kSide * kSide;
    std::vector<Colour> heights(kSamples), grass(kSamples), rock(kSamples), snow(kSamples);

    GenerateHeightMap(heights.data(), kSide, kSide);
    GenerateSurfaceLayers(grass.data(), rock.data(), snow.data(), kSide, kSide);
    EXPECT_EQ(std::rand(), drawn[4]) << "four values drawn in all";

    ASSERT_EQ(script.noiseCalls.size(), (2u + 3u * 3u) * kSamples);
    ASSERT_EQ(script.colourCalls.size(), 4u * kSamples);
    for (int n = 0; n < 2 * kSamples; ++n) EXPECT_EQ(script.noiseCalls[n].seed, drawn[0] % 5000);
    const Colour* palettes[3] = {GrassPalette, RockPalette, SnowPalette};
    const std::vector<Colour>* layers[3] = {&grass, &rock, &snow};
    for (int layer = 0; layer < 3; ++layer) {
        SCOPED_TRACE(testing::Message() << "layer " << layer);
        int weightCalls = 0;
        for (int n = 0; n < 3 * kSamples; ++n) {
            const NoiseCall& call = script.noiseCalls[2 * kSamples + layer * 3 * kSamples + n];
            EXPECT_EQ(call.seed, drawn[1 + layer] % 50000);
            weightCalls += call.paramA == 0.9 && call.paramB == 0.6 && call.count == 5;
        }
        EXPECT_EQ(weightCalls, kSamples) << "the weight field at 0.9 and 0.6, once per sample";
        for (int n = 0; n < kSamples; ++n) {
            // The script answers 0.5 everywhere: index 3 of the layer's palette.
            const int k = (1 + layer) * kSamples + n;
            EXPECT_EQ(script.colourCalls[k].first, palettes[layer][3]);
            EXPECT_EQ((*layers[layer])[n], ScriptedNoise::kColourTag + static_cast<Colour>(k));
        }
    }
}

TEST(Generators, EmptyOrNegativeSizesWriteNothingYetDrawOneValuePerMap) {
    // The pair -1, -1 matters because its product is 1: a check on the number of samples alone
    // would let it through.
    const int sizes[][2] = {{0, 0}, {0, 4}, {4, 0}, {-3, 4}, {4, -3}, {-1, -1}};
    for (const auto& size : sizes) {
        const int columns = size[0], rows = size[1];
        SCOPED_TRACE(testing::Message() << columns << " x " << rows);
        ScriptedNoise script;
        const std::vector<int> drawn = RandAfter(99, 5);
        std::vector<Colour> maps[5];
        for (auto& map : maps) map.assign(16, kSentinel);

        GenerateHeightMap(maps[0].data(), columns, rows);
        EXPECT_EQ(std::rand(), drawn[1]);
        // Seeds again, so that the three layers start from drawn[0] and leave drawn[3] as the next
        // value.
        std::srand(99);
        GenerateSurfaceLayers(maps[1].data(), maps[2].data(), maps[3].data(), columns, rows);
        EXPECT_EQ(std::rand(), drawn[3]);
        std::srand(99);
        BlendFinalTexture(maps[4].data(), maps[1].data(), maps[2].data(), maps[3].data(),
                          maps[0].data(), 0.5, columns, rows);
        EXPECT_EQ(std::rand(), drawn[0]) << "the blend draws nothing";

        EXPECT_TRUE(script.noiseCalls.empty());
        EXPECT_TRUE(script.colourCalls.empty());
        for (const auto& map : maps) EXPECT_EQ(map, std::vector<Colour>(16, kSentinel));
    }
}

// Puts one height in each sample and reads from the colour call which two maps were mixed and how
// far. On the grass side the weight is height / threshold, above it (height - threshold) is scaled
// to end at 1. Around 0.5 the step is from byte 127, weight about 0.996 towards rock, to byte 128,
// weight about 0.004 towards snow.
TEST(BlendFinalTexture, MixesGrassIntoRockUpToTheThresholdAndRockIntoSnowAbove) {
    struct Case {
        Colour height;  // only the red byte counts
        bool grassSide;
        double weight;
    };
    // 1/255 written out to 15 digits, which turns a height byte into 0 to 1. The weights are
    // compared exactly, so this literal cannot be exchanged for another spelling that rounds
    // differently.
    const double k = 0.00392156862745098;
    const Case cases[] = {
        {0x00000000, true, 0.0},
        {0xFFFFFF00, true, 0.0},  // green, blue and top bytes set: ignored
        {0x0000007F, true, 127 * k / 0.5},
        {0x12AB347F, true, 127 * k / 0.5},
        {0x00000080, false, (128 * k - 0.5) / 0.5},
        {0xFF00FF80, false, (128 * k - 0.5) / 0.5},
        {0x000000FF, false, (255 * k - 0.5) / 0.5},
        {0xFFFFFFFF, false, (255 * k - 0.5) / 0.5},
    };
    ScriptedNoise script;
    constexpr int kCount = sizeof cases / sizeof cases[0];
    std::vector<Colour> heights, grass, rock, snow, final(kCount + 1, kSentinel);
    // The upper part of each colour names its map and the low digits its sample, so a mix of the
    // wrong maps and a mix of the wrong samples both show in the recorded arguments.
    for (int n = 0; n < kCount; ++n) {
        heights.push_back(cases[n].height);
        grass.push_back(0x00010000u + n);
        rock.push_back(0x00020000u + n);
        snow.push_back(0x00030000u + n);
    }
    // 4 columns, 2 rows: entry k of every map is one sample.
    BlendFinalTexture(final.data(), grass.data(), rock.data(), snow.data(), heights.data(), 0.5, 4,
                      2);

    ASSERT_EQ(script.colourCalls.size(), static_cast<std::size_t>(kCount));
    for (int n = 0; n < kCount; ++n) {
        SCOPED_TRACE(testing::Message() << "height entry " << std::hex << cases[n].height);
        const ColourCall& call = script.colourCalls[n];
        EXPECT_EQ(call.first, cases[n].grassSide ? grass[n] : rock[n]);
        EXPECT_EQ(call.second, cases[n].grassSide ? rock[n] : snow[n]);
        EXPECT_EQ(call.weight, cases[n].weight);
        EXPECT_EQ(final[n], ScriptedNoise::kColourTag + static_cast<Colour>(n));
    }
    EXPECT_EQ(script.colourCalls[6].weight, 1.0) << "height 255 ends at the snow colour";
    EXPECT_EQ(final[kCount], kSentinel);
}

TEST(BlendFinalTexture, AHeightEqualToTheThresholdStaysOnTheGrassSideAtFullWeight) {
    ScriptedNoise script;
    // Written as the same product that scales a height byte, so that byte 51 equals the threshold
    // to the last bit; the literal 0.2 might not. Byte 52 is the next height and must already mix
    // rock with snow.
    const double threshold = 51 * 0.00392156862745098;
    const Colour heights[2] = {51, 52};
    const Colour grass[2] = {1, 2}, rock[2] = {3, 4}, snow[2] = {5, 6};
    Colour final[2];
    BlendFinalTexture(final, grass, rock, snow, heights, threshold, 2, 1);
    ASSERT_EQ(script.colourCalls.size(), 2u);
    EXPECT_EQ(script.colourCalls[0].first, grass[0]);
    EXPECT_EQ(script.colourCalls[0].second, rock[0]);
    EXPECT_EQ(script.colourCalls[0].weight, 1.0);
    EXPECT_EQ(script.colourCalls[1].first, rock[1]);
    EXPECT_EQ(script.colourCalls[1].second, snow[1]);
}

// ---- Threads -------------------------------------------------------------

TEST(ForEachRowBand, CoversEveryRowOnceAndIsDoneWhenItReturns) {
    // Includes one row, counts the threads do not divide evenly, and fewer rows than threads,
    // where some threads must go without a band.
    const std::int64_t rowCounts[] = {1, 2, 7, 250, 1001};
    const int threadCounts[] = {1, 2, 3, 16, 64};
    for (const std::int64_t rows : rowCounts) {
        for (const int threads : threadCounts) {
            SCOPED_TRACE(testing::Message() << rows << " rows on " << threads << " threads");
            // Atomic because the bands run at the same time: should two of them overlap, the row
            // ends at 2 instead of being a data race.
            std::vector<std::atomic<int>> seen(static_cast<std::size_t>(rows));
            std::mutex lock;
            std::set<std::thread::id> workers;
            ForEachRowBand(rows, threads, [&](std::int64_t first, std::int64_t last) {
                // A band is a half-open range, first included and last not, and is never handed
                // out empty. An ASSERT here leaves just this band's function, so the rows of a bad
                // band stay uncounted and fail the check after the pass as well.
                ASSERT_LE(0, first);
                ASSERT_LT(first, last);
                ASSERT_LE(last, rows);
                // A slow first band: the others must not return before it.
                if (first == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
                for (std::int64_t r = first; r < last; ++r) ++seen[static_cast<std::size_t>(r)];
                // The set of thread ids, unlike the atomic counters, cannot be changed by two
                // threads at once.
                const std::lock_guard<std::mutex> hold(lock);
                workers.insert(std::this_thread::get_id());
            });
            // The counters are read straight after the call with no waiting of the test's own, so
            // a band still running, such as the delayed first one, would be seen as missing rows.
            int wrong = 0;
            for (const auto& count : seen) wrong += count.load() != 1;
            EXPECT_EQ(wrong, 0) << "rows done other than once";
            // An upper limit and not an equality: a quick thread may take several bands and leave
            // another with none.
            EXPECT_LE(workers.size(),
                      static_cast<std::size_t>(std::min<std::int64_t>(threads, rows)));
            // With nothing to share out, the work must stay on the calling thread.
            if (threads == 1 || rows == 1) {
                EXPECT_EQ(workers, std::set<std::thread::id>{std::this_thread::get_id()});
            }
        }
    }
}

// One pass of ForEachRowBand that only counts visits: whether some row was
// done other than once.
bool PassMissesOrRepeatsARow(std::int64_t rows, int threads) {
    // The counters live just as long as this call, so a helper that came back to the pass after
    // its end would touch freed memory. The result is returned rather than asserted, which lets
    // the callers sum it over many passes, also from a second thread and a child process.
    std::vector<std::atomic<int>> seen(static_cast<std::size_t>(rows));
    ForEachRowBand(rows, threads, [&](std::int64_t first, std::int64_t last) {
        for (std::int64_t r = first; r < last; ++r) ++seen[static_cast<std::size_t>(r)];
    });
    for (const auto& count : seen) {
        if (count.load() != 1) return true;
    }
    return false;
}

// The helpers outlive a pass: a helper slow to wake must not join a pass that
// has ended (its work and rows are gone), nor one pass's work run in another's.
// Short passes back to back, of changing sizes and thread counts, from two
// callers at once.
TEST(ForEachRowBand, PassesBackToBackFromTwoCallersEachCoverTheirOwnRows) {
    // The salt shifts the two callers against each other. Rows run from 1 to 40 and threads from 1
    // to 9: pass 10 with salt 0 has 31 rows on 2 threads, with salt 3 it has 34 rows on 5. Each
    // caller adds to its own counter, so the counters need no lock.
    const auto callPasses = [](int salt, int* wrongPasses) {
        for (int pass = 0; pass < 300; ++pass) {
            *wrongPasses +=
                PassMissesOrRepeatsARow(1 + (pass * 7 + salt) % 40, 1 + (pass + salt) % 9);
        }
    };
    int wrongHere = 0, wrongThere = 0;
    std::thread other(callPasses, 3, &wrongThere);
    callPasses(0, &wrongHere);
    // The join must come before wrongThere is read, since the other thread writes it until it
    // ends.
    other.join();
    EXPECT_EQ(wrongHere, 0) << "passes with rows done other than once";
    EXPECT_EQ(wrongThere, 0) << "passes with rows done other than once, second caller";
}

// Threads started ahead are the process's first: the pass comes while they
// may still be starting, in a process of its own (the death test's), whose
// pool has none yet.
TEST(ForEachRowBandDeathTest, APassRightAfterTheThreadsStartAheadCoversEveryRowOnce) {
    // In this style the child process starts the test program afresh and runs up to the death
    // test. A plain fork would copy the pool's bookkeeping from earlier tests but not its threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto startThenPass = [] {
        StartRowBandThreads(8);
        StartRowBandThreads(8);  // the second start is no start
        int wrongPasses = 0;
        // Rows grow from 1 to 248 while the thread count goes round 1 to 8, the number started
        // ahead.
        for (int pass = 0; pass < 20; ++pass) {
            wrongPasses += PassMissesOrRepeatsARow(1 + pass * 13, 1 + pass % 8);
        }
        // The death test matches its pattern against what the child writes to stderr, so the count
        // goes there; on a failure it also tells how many passes went wrong.
        std::fprintf(stderr, "passes with rows done other than once: %d\n", wrongPasses);
        // The child has to end itself here: a death test whose statement returns counts as failed.
        std::exit(wrongPasses == 0 ? 0 : 1);
    };
    EXPECT_EXIT(startThenPass(), testing::ExitedWithCode(0), "other than once: 0");
}

// The helpers end when asked, and the next pass starts them again: in a process
// of its own, whose threads can be counted.
TEST(ForEachRowBandDeathTest, StoppedThreadsAreJoinedAndTheNextPassStartsThemAgain) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto threads = [] {
        std::ifstream status("/proc/self/status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("Threads:", 0) == 0) return std::atoi(line.c_str() + 8);
        }
        return -1;
    };
    const auto stopAndAgain = [&] {
        StartRowBandThreads(8);
        const bool before = PassMissesOrRepeatsARow(250, 8);
        const int running = threads();
        StopRowBandThreads();
        const int stopped = threads();
        StopRowBandThreads();  // nothing left to stop
        const bool after = PassMissesOrRepeatsARow(250, 8);
        const int again = threads();
        // While running, the starter of the threads may not have gone yet.
        std::fprintf(stderr, "wrong %d %d; seven helpers %d, stopped %d, again %d\n", before, after,
                     running >= 8, stopped, again);
        std::exit(0);
    };
    EXPECT_EXIT(stopAndAgain(), testing::ExitedWithCode(0),
                "wrong 0 0; seven helpers 1, stopped 1, again 8");
}

TEST(ForEachRowBand, NoRowsOrNoThreadsAskedStillDoesTheRightThing) {
    int calls = 0;
    ForEachRowBand(0, 4, [&](std::int64_t, std::int64_t) { ++calls; });
    ForEachRowBand(-5, 4, [&](std::int64_t, std::int64_t) { ++calls; });
    EXPECT_EQ(calls, 0);
    // Below one thread counts as one: the whole map as one band, right here.
    const std::thread::id caller = std::this_thread::get_id();
    // The expected list holds a single band from 0 to 9, so splitting the rows into several bands
    // on the caller would fail too.
    for (const int threads : {0, -3}) {
        std::vector<std::pair<std::int64_t, std::int64_t>> bands;
        ForEachRowBand(9, threads, [&](std::int64_t first, std::int64_t last) {
            EXPECT_EQ(std::this_thread::get_id(), caller);
            bands.emplace_back(first, last);
        });
        EXPECT_EQ(bands, (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 9}}));
    }
    EXPECT_GE(SynthesisThreads(), 1);
}

// An answer of the scripted module that depends on the call alone.
Colour MixOf(const ColourCall& c) {
    std::uint64_t bits;
    // Copies the bit pattern of the weight, so that two weights differing in the last bit give
    // different inputs. The shift folds upper bits down before the cast keeps the low 32, and the
    // two colours get different factors so that exchanging them changes the answer.
    std::memcpy(&bits, &c.weight, sizeof bits);
    return (c.first * 2654435761u) ^ (c.second * 40503u) ^ static_cast<Colour>(bits ^ (bits >> 29));
}

using NoiseKey = std::tuple<int, int, int, int, double, double, int>;
using ColourKey = std::tuple<Colour, Colour, double>;

// All that one run of the four generators leaves: the maps, every call in a
// fixed order, and the next value rand gives.
struct GeneratorRun {
    // In the order heights, grass, rock, snow, final, each with one extra entry at the end.
    std::vector<Colour> maps[5];
    std::vector<NoiseKey> noise;
    std::vector<ColourKey> colours;
    int nextRand;
};

// Run every generator on a scripted module from srand(4321), on `threads`
// threads, and keep what they leave, with the calls sorted.
GeneratorRun RunGenerators(int columns, int rows, int threads) {
    ScriptedNoise script;
    script.noise = Distinct;
    // The default answers are numbered by call, and on several threads that number depends on
    // which thread comes first. Answers computed from the arguments alone make the maps comparable
    // between runs.
    script.colour = MixOf;
    std::srand(4321);
    GeneratorRun run;
    // One sentinel past the end of every map.
    for (auto& map : run.maps) map.assign(static_cast<std::size_t>(columns) * rows + 1, kSentinel);
    auto& [heights, grass, rock, snow, final] = run.maps;
    GenerateHeightMap(heights.data(), columns, rows, threads);
    GenerateSurfaceLayers(grass.data(), rock.data(), snow.data(), columns, rows, threads);
    // Overwrites the snow map just made, with other weight parameters, so that a direct call of
    // GenerateLayer is covered as well; the blend below then reads this second snow map.
    GenerateLayer(snow.data(), columns, rows, SnowPalette, 0.3, 0.8, threads);
    BlendFinalTexture(final.data(), grass.data(), rock.data(), snow.data(), heights.data(), 0.4,
                      columns, rows, threads);
    run.nextRand = std::rand();
    for (const NoiseCall& c : script.noiseCalls) {
        run.noise.emplace_back(c.seed, c.count, c.y, c.x, c.paramA, c.paramB, c.extra);
    }
    for (const ColourCall& c : script.colourCalls)
        run.colours.emplace_back(c.first, c.second, c.weight);
    // Threads record their calls in whatever order they happen to run. Sorting removes that order
    // but keeps duplicates, so a call made twice or left out still makes the lists differ.
    std::sort(run.noise.begin(), run.noise.end());
    std::sort(run.colours.begin(), run.colours.end());
    return run;
}

TEST(GeneratorsOnThreads, GiveTheOneThreadMapsAndMakeTheSameCallsWhateverTheThreadCount) {
    // Sizes that no thread count divides evenly, and fewer rows than threads.
    const int sizes[][2] = {{37, 23}, {5, 3}, {1, 40}};
    for (const auto& size : sizes) {
        const GeneratorRun reference = RunGenerators(size[0], size[1], 1);
        // Two calls per sample for the height map, nine for the three layers and three for the
        // extra layer: 37 x 23 samples need 11914. The check keeps the comparison below from
        // passing on empty lists.
        ASSERT_EQ(reference.noise.size(), 14u * size[0] * size[1]);
        for (const int threads : {2, 3, 8, 64}) {
            SCOPED_TRACE(testing::Message()
                         << size[0] << " x " << size[1] << " on " << threads << " threads");
            const GeneratorRun run = RunGenerators(size[0], size[1], threads);
            // The extra entry is compared as well, so a write just past a map's end on several
            // threads shows here.
            for (int m = 0; m < 5; ++m) EXPECT_EQ(run.maps[m], reference.maps[m]) << "map " << m;
            EXPECT_EQ(run.noise, reference.noise) << "each noise call made once, as on one thread";
            EXPECT_EQ(run.colours, reference.colours);
            EXPECT_EQ(run.nextRand, reference.nextRand) << "the same values drawn from rand";
        }
    }
}

// The real library's row entry and its per-sample calls give the generators
// the same noise: every map the same, at a width the generators fetch in
// several pieces per row, on one thread and on several.
TEST(Generators, GiveTheSameMapsWithTheRealLibraryWithOrWithoutItsRowEntry) {
    ASSERT_TRUE(LoadNoiseModule());
    const PerlinNoise2dRowFn rowEntry = PerlinNoise2dRow;
    ASSERT_NE(rowEntry, nullptr);
    constexpr int kColumns = 517, kRows = 9;
    constexpr std::size_t kSamples = static_cast<std::size_t>(kColumns) * kRows;
    const auto run = [](PerlinNoise2dRowFn entry, int threads) {
        PerlinNoise2dRow = entry;
        std::srand(99);
        std::vector<std::vector<Colour>> maps(5, std::vector<Colour>(kSamples));
        GenerateHeightMap(maps[0].data(), kColumns, kRows, threads);
        GenerateSurfaceLayers(maps[1].data(), maps[2].data(), maps[3].data(), kColumns, kRows,
                              threads);
        BlendFinalTexture(maps[4].data(), maps[1].data(), maps[2].data(), maps[3].data(),
                          maps[0].data(), 0.5, kColumns, kRows, threads);
        return maps;
    };
    const auto bySample = run(nullptr, 1);
    for (const int threads : {1, 4}) {
        SCOPED_TRACE(testing::Message() << threads << " threads");
        const auto byRow = run(rowEntry, threads);
        for (int m = 0; m < 5; ++m) EXPECT_EQ(byRow[m], bySample[m]) << "map " << m;
    }
    PerlinNoise2dRow = rowEntry;
    const std::set<Colour> heights(bySample[0].begin(), bySample[0].end());
    EXPECT_GT(heights.size(), 50u) << "a real terrain has many heights";
}

}  // namespace
