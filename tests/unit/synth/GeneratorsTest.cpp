// The generators against a scripted noise module: which noise fields they
// read, in what order and with what arguments, how many values they draw from
// rand, and what they make of the answers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

#include "ScriptedNoise.h"
#include "synth/Generators.h"

namespace {

constexpr Colour kSentinel = 0xDEADBEEF;

// The first n values rand gives after srand(seed).
std::vector<int> RandAfter(unsigned seed, int n) {
    std::srand(seed);
    std::vector<int> values;
    for (int i = 0; i < n; ++i) values.push_back(std::rand());
    std::srand(seed);
    return values;
}

// A value per call that differs from sample to sample and field to field.
double Distinct(const NoiseCall& c) {
    return 0.05 + 0.01 * c.x + 0.1 * c.y + 0.3 * c.count / 6.0;
}

void ExpectCall(const NoiseCall& call, int x, int y, int seed, double a, double b, int count) {
    EXPECT_EQ(call.x, x);
    EXPECT_EQ(call.y, y);
    EXPECT_EQ(call.seed, seed);
    EXPECT_EQ(call.extra, 0);
    EXPECT_EQ(call.paramA, a);
    EXPECT_EQ(call.paramB, b);
    EXPECT_EQ(call.count, count);
}

TEST(GenerateHeightMap, ReadsTwoFieldsPerSampleRowByRowAndWritesTheBlackToWhiteMix) {
    ScriptedNoise script;
    script.noise = Distinct;
    const std::vector<int> drawn = RandAfter(7, 2);
    constexpr int kColumns = 3, kRows = 2;
    std::vector<Colour> map(kColumns * kRows + 2, kSentinel);

    GenerateHeightMap(map.data(), kColumns, kRows);

    EXPECT_EQ(std::rand(), drawn[1]) << "exactly one value drawn";
    const int seed = drawn[0] % 5000;
    ASSERT_EQ(script.noiseCalls.size(), 2u * kColumns * kRows);
    ASSERT_EQ(script.colourCalls.size(), 1u * kColumns * kRows);
    for (int y = 0, n = 0; y < kRows; ++y) {
        for (int x = 0; x < kColumns; ++x, ++n) {
            SCOPED_TRACE(testing::Message() << "sample " << x << "," << y);
            const NoiseCall& first = script.noiseCalls[2 * n];
            const NoiseCall& second = script.noiseCalls[2 * n + 1];
            ExpectCall(first, x, y, seed, 0.1, 0.65, 6);
            ExpectCall(second, x, y, seed, 0.04, 1.2, 3);
            const double p = Distinct(first), q = Distinct(second);
            const double t = 1.0 - std::pow(std::sqrt(std::pow(p, 0.4)), 1.0 / (q + 0.0001));
            EXPECT_EQ(script.colourCalls[n].first, 0x000000u);
            EXPECT_EQ(script.colourCalls[n].second, 0xFFFFFFu);
            EXPECT_EQ(script.colourCalls[n].weight, t);
            EXPECT_EQ(map[y * kColumns + x], ScriptedNoise::kColourTag + static_cast<Colour>(n));
        }
    }
    EXPECT_EQ(map[kColumns * kRows], kSentinel);
    EXPECT_EQ(map[kColumns * kRows + 1], kSentinel);
}

TEST(GenerateHeightMap, ShapesTheTwoFieldsIntoAHeight) {
    struct Case {
        double p, q, t;
    };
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
        script.noise = [&](const NoiseCall& call) { return call.count == 6 ? c.p : c.q; };
        Colour out = kSentinel;
        GenerateHeightMap(&out, 1, 1);
        ASSERT_EQ(script.colourCalls.size(), 1u);
        EXPECT_NEAR(script.colourCalls[0].weight, c.t, 1e-15);
        EXPECT_GE(script.colourCalls[0].weight, 0.0);
        EXPECT_LE(script.colourCalls[0].weight, 1.0);
    }
}

TEST(GenerateLayer, ReadsWeightAndTwoIndexFieldsAndMixesThePickedColours) {
    ScriptedNoise script;
    // Weight field 0.25, first index field 0.2 (index 1), second 0.7 (index 4).
    script.noise = [](const NoiseCall& c) {
        return c.paramA == 0.4 ? 0.7 : (c.paramB == 0.65 ? 0.2 : 0.25 + 0.001 * c.x);
    };
    const std::vector<int> drawn = RandAfter(11, 2);
    constexpr int kColumns = 2, kRows = 3;
    std::vector<Colour> map(kColumns * kRows + 1, kSentinel);

    GenerateLayer(map.data(), kColumns, kRows, RockPalette, 0.3, 0.8);

    EXPECT_EQ(std::rand(), drawn[1]) << "exactly one value drawn";
    const int seed = drawn[0] % 50000;
    ASSERT_EQ(script.noiseCalls.size(), 3u * kColumns * kRows);
    ASSERT_EQ(script.colourCalls.size(), 1u * kColumns * kRows);
    for (int y = 0, n = 0; y < kRows; ++y) {
        for (int x = 0; x < kColumns; ++x, ++n) {
            SCOPED_TRACE(testing::Message() << "sample " << x << "," << y);
            ExpectCall(script.noiseCalls[3 * n], x, y, seed, 0.3, 0.8, 5);
            ExpectCall(script.noiseCalls[3 * n + 1], x, y, seed, 0.9, 0.65, 5);
            ExpectCall(script.noiseCalls[3 * n + 2], x, y, seed, 0.4, 0.35, 2);
            EXPECT_EQ(script.colourCalls[n].first, RockPalette[1]);
            EXPECT_EQ(script.colourCalls[n].second, RockPalette[4]);
            EXPECT_EQ(script.colourCalls[n].weight, 0.25 + 0.001 * x);
            EXPECT_EQ(map[y * kColumns + x], ScriptedNoise::kColourTag + static_cast<Colour>(n));
        }
    }
    EXPECT_EQ(map[kColumns * kRows], kSentinel);
}

TEST(GenerateLayer, PicksThePaletteEntryByTheIntegerPartOfSixTimesTheValueHeldToThePalette) {
    struct Case {
        double value;
        int index;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {0.0, 0},          {1.0 / 6.0 - 1e-9, 0}, {1.0 / 6.0, 1}, {2.0 / 6.0, 2},
        {0.5, 3},          {4.0 / 6.0, 4},        {0.83, 4},
        // Beyond the palette: 5/6 up to 1 would pick 5 or 6, values of -1/6 or
        // less a negative index; they take the nearest end instead.
        {5.0 / 6.0, 4},    {0.95, 4},             {1.0, 4},       {7.5, 4},
        {-0.1, 0},         {-0.5, 0},             {-1e300, 0},    {nan, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "value " << c.value);
        ScriptedNoise script;
        // Both index fields answer with the value, the weight field with 0.
        script.noise = [&](const NoiseCall& call) {
            return (call.paramB == 0.65 || call.paramA == 0.4) ? c.value : 0.0;
        };
        Colour out = kSentinel;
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
        for (int n = 0; n < 3 * kSamples; ++n) {
            const NoiseCall& call = script.noiseCalls[2 * kSamples + layer * 3 * kSamples + n];
            EXPECT_EQ(call.seed, drawn[1 + layer] % 50000);
            if (n % 3 == 0) {
                EXPECT_EQ(call.paramA, 0.9);
                EXPECT_EQ(call.paramB, 0.6);
            }
        }
        for (int n = 0; n < kSamples; ++n) {
            // The script answers 0.5 everywhere: index 3 of the layer's palette.
            const int k = (1 + layer) * kSamples + n;
            EXPECT_EQ(script.colourCalls[k].first, palettes[layer][3]);
            EXPECT_EQ((*layers[layer])[n], ScriptedNoise::kColourTag + static_cast<Colour>(k));
        }
    }
}

TEST(Generators, EmptyOrNegativeSizesWriteNothingYetDrawOneValuePerMap) {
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

TEST(BlendFinalTexture, MixesGrassIntoRockUpToTheThresholdAndRockIntoSnowAbove) {
    struct Case {
        Colour height;  // only the red byte counts
        bool grassSide;
        double weight;
    };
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
    for (int n = 0; n < kCount; ++n) {
        heights.push_back(cases[n].height);
        grass.push_back(0x00010000u + n);
        rock.push_back(0x00020000u + n);
        snow.push_back(0x00030000u + n);
    }
    // 4 columns, 2 rows: entry k of every map is one sample.
    BlendFinalTexture(final.data(), grass.data(), rock.data(), snow.data(), heights.data(), 0.5, 4, 2);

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

}  // namespace
