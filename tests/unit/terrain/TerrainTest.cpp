// The terrain grid: array layout and lifecycle, the ground-height query and the
// colour split used by the mesh.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "core/Constants.h"
#include "terrain/Terrain.h"

namespace {

// A map whose every entry differs, with bits in all four bytes, so that a copy
// at a wrong offset, a lost high byte or a swapped stride all show.
std::vector<Colour> PatternMap(int columns, int rows, Colour seed) {
    std::vector<Colour> map(static_cast<std::size_t>(columns) * rows);
    for (std::size_t k = 0; k < map.size(); ++k) {
        map[k] = (seed + static_cast<Colour>(k) * 2654435761u) | 0x01000101u;
    }
    return map;
}

// Entries of both arrays for a grid of columns x rows.
std::size_t Entries(int columns, int rows) {
    return static_cast<std::size_t>(columns + 1) * (rows + 1);
}

// Both arrays hold `samples` in front and zero spare entries up to `entries`.
void ExpectArrays(const CTerrain& t, const std::vector<Colour>& heights,
                  const std::vector<Colour>& colours, std::size_t entries) {
    for (std::size_t k = 0; k < entries; ++k) {
        const Colour h = k < heights.size() ? heights[k] : 0u;
        const Colour c = k < colours.size() ? colours[k] : 0u;
        ASSERT_EQ(t.m_pHeights[k], h) << "height entry " << k;
        ASSERT_EQ(t.m_pColours[k], c) << "colour entry " << k;
    }
}

}  // namespace

TEST(TerrainGrid, DefaultIsAOneByOneGridOfZeros) {
    CTerrain t;
    EXPECT_EQ(t.m_nColumns, 1);
    EXPECT_EQ(t.m_nRows, 1);
    EXPECT_EQ(t.m_dCellSize, 1.0);
    EXPECT_EQ(t.m_dHeightScale, 0.0);
    EXPECT_EQ(t.m_dOriginX, 0.0);
    EXPECT_EQ(t.m_dOriginY, 0.0);
    EXPECT_EQ(t.m_dOriginZ, 0.0);
    ASSERT_NE(t.m_pHeights, nullptr);
    ASSERT_NE(t.m_pColours, nullptr);
    EXPECT_NE(t.m_pHeights, t.m_pColours);
    ExpectArrays(t, {}, {}, 4);
}

struct LayoutCase {
    int columns, rows;
    int column, row;    // a sample ...
    std::size_t entry;  // ... and the entry that holds it
};

class TerrainLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(TerrainLayout, SamplesInFrontAndZeroSpareEntriesBehind) {
    const LayoutCase& c = GetParam();
    const std::size_t entries = Entries(c.columns, c.rows);
    const auto heights = PatternMap(c.columns, c.rows, 0x00123456u);
    const auto colours = PatternMap(c.columns, c.rows, 0x00ABCDEFu);

    CTerrain t;
    t.SetHeights(heights.data(), c.columns, c.rows);
    EXPECT_EQ(t.m_nColumns, c.columns);
    EXPECT_EQ(t.m_nRows, c.rows);
    ASSERT_EQ(t.m_pHeights[c.entry],
              heights[static_cast<std::size_t>(c.row) * c.columns + c.column]);
    // The colours start as an exact copy of the heights.
    ExpectArrays(t, heights, heights, entries);

    const Colour* heightArray = t.m_pHeights;
    const Colour* colourArray = t.m_pColours;
    t.SetColours(colours.data(), c.columns, c.rows);
    EXPECT_EQ(t.m_pHeights, heightArray) << "SetColours must not reallocate";
    EXPECT_EQ(t.m_pColours, colourArray) << "SetColours must not reallocate";
    EXPECT_EQ(t.m_nColumns, c.columns);
    EXPECT_EQ(t.m_nRows, c.rows);
    ExpectArrays(t, heights, colours, entries);
}

INSTANTIATE_TEST_SUITE_P(
    Grids, TerrainLayout,
    ::testing::Values(LayoutCase{3, 2, 2, 1, 5},  // entries 6..11 spare
                      LayoutCase{2, 3, 1, 2, 5},  // stride is the columns, not rows
                      LayoutCase{1, 1, 0, 0, 0},  // entries 1..3 spare
                      LayoutCase{1, 6, 0, 5, 5},
                      LayoutCase{250, 250, 125, 125, 31375}),  // 62500..63000 spare
    [](const ::testing::TestParamInfo<LayoutCase>& info) {
        return std::to_string(info.param.columns) + "x" + std::to_string(info.param.rows);
    });

TEST(TerrainGrid, SecondSetHeightsReplacesBothArraysAndSizes) {
    CTerrain t;
    const auto first = PatternMap(250, 250, 1u);
    t.SetHeights(first.data(), 250, 250);
    const auto colours = PatternMap(250, 250, 2u);
    t.SetColours(colours.data(), 250, 250);

    // Smaller, then larger: every stale entry of the old arrays must be gone,
    // and the old colours must not survive the new heights.
    for (const auto& [columns, rows] : {std::pair{7, 4}, std::pair{300, 260}}) {
        const auto heights = PatternMap(columns, rows, static_cast<Colour>(columns));
        t.SetHeights(heights.data(), columns, rows);
        EXPECT_EQ(t.m_nColumns, columns);
        EXPECT_EQ(t.m_nRows, rows);
        ExpectArrays(t, heights, heights, Entries(columns, rows));
    }
}

TEST(TerrainGrid, SettersStoreOnlyAndAllocateKeepsTheReals) {
    CTerrain t;
    const auto heights = PatternMap(4, 3, 9u);
    t.SetHeights(heights.data(), 4, 3);
    const Colour* heightArray = t.m_pHeights;
    const Colour* colourArray = t.m_pColours;

    t.SetHeightScale(400.0);
    t.SetCellSize(10.0);
    EXPECT_EQ(t.m_dHeightScale, 400.0);
    EXPECT_EQ(t.m_dCellSize, 10.0);
    EXPECT_EQ(t.m_pHeights, heightArray);
    EXPECT_EQ(t.m_pColours, colourArray);
    ExpectArrays(t, heights, heights, Entries(4, 3));

    t.m_dOriginX = -1250.0;
    t.m_dOriginY = 5.0;
    t.m_dOriginZ = -1250.0;
    t.Allocate(2, 5);
    EXPECT_EQ(t.m_nColumns, 2);
    EXPECT_EQ(t.m_nRows, 5);
    ExpectArrays(t, {}, {}, Entries(2, 5));
    EXPECT_EQ(t.m_dHeightScale, 400.0);
    EXPECT_EQ(t.m_dCellSize, 10.0);
    EXPECT_EQ(t.m_dOriginX, -1250.0);
    EXPECT_EQ(t.m_dOriginY, 5.0);
    EXPECT_EQ(t.m_dOriginZ, -1250.0);
}

TEST(TerrainGrid, ReleaseNullsBothArraysAndMayRepeat) {
    CTerrain t;
    t.SetCellSize(10.0);
    t.Release();
    EXPECT_EQ(t.m_pHeights, nullptr);
    EXPECT_EQ(t.m_pColours, nullptr);
    t.Release();
    EXPECT_EQ(t.m_pHeights, nullptr);
    EXPECT_EQ(t.m_pColours, nullptr);
    EXPECT_EQ(t.m_nColumns, 1);
    EXPECT_EQ(t.m_nRows, 1);
    EXPECT_EQ(t.m_dCellSize, 10.0);
    // A released terrain can be sized again (and its destructor then frees it).
    const auto heights = PatternMap(3, 2, 5u);
    t.SetHeights(heights.data(), 3, 2);
    ExpectArrays(t, heights, heights, Entries(3, 2));
}

// ---- SmoothBlend and the ground-height query --------------------------------

struct BlendCase {
    float a, b, t, expected;
};

TEST(SmoothBlend, FollowsTheSmoothstepWeights) {
    const BlendCase cases[] = {
        {10.0f, 30.0f, 0.0f, 10.0f},   {10.0f, 30.0f, 1.0f, 30.0f},
        {0.0f, 1.0f, 0.25f, 0.15625f}, {100.0f, 200.0f, 0.25f, 115.625f},  // not 125
        {1.0f, 0.0f, 0.25f, 0.84375f}, {10.0f, 30.0f, 0.5f, 20.0f},
        {-20.0f, 60.0f, 0.5f, 20.0f},  {0.0f, 64.0f, 0.75f, 54.0f},
        {3.5f, 3.5f, 0.3f, 3.5f},
    };
    for (const BlendCase& c : cases) {
        EXPECT_FLOAT_EQ(SmoothBlend(c.a, c.b, c.t), c.expected)
            << "a " << c.a << " b " << c.b << " t " << c.t;
    }
    // The ends are exact, not merely close.
    EXPECT_EQ(SmoothBlend(0.1f, 7.3f, 0.0f), 0.1f);
    EXPECT_EQ(SmoothBlend(0.1f, 7.3f, 1.0f), 7.3f);
}

namespace {

constexpr int kColumns = 5;
constexpr int kRows = 4;
constexpr double kScale = 400.0;

// Red byte of sample (j, i) of the query grid: all different, none zero.
std::uint32_t Byte(int j, int i) { return static_cast<std::uint32_t>(20 + 40 * i + 7 * j); }

// The ground height of one sample, as the byte, the constant and the scale give it.
float Sample(std::uint32_t byte, double scale = kScale) {
    return static_cast<float>(byte * static_cast<double>(kByteToUnit) * scale);
}
float S(int j, int i) { return Sample(Byte(j, i)); }

// A 5 x 4 grid of height scale 400 with the bytes above; green and blue and the
// top byte carry noise that the query must ignore.
std::vector<Colour> QueryMap() {
    std::vector<Colour> map;
    for (int i = 0; i < kRows; ++i) {
        for (int j = 0; j < kColumns; ++j) {
            map.push_back(MakeColour(Byte(j, i), 200 - j, 17 * i) | 0x5A000000u);
        }
    }
    return map;
}

struct QueryTerrain : CTerrain {
    QueryTerrain() {
        const auto map = QueryMap();
        SetHeights(map.data(), kColumns, kRows);
        SetHeightScale(kScale);
    }
};

struct HeightCase {
    const char* what;
    float u, v, expected;
};

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Expect HeightAt to give each case's height, naming the case when it does not.
void ExpectHeights(const CTerrain& t, std::initializer_list<HeightCase> cases) {
    for (const HeightCase& c : cases) {
        EXPECT_FLOAT_EQ(t.HeightAt(c.u, c.v), c.expected)
            << c.what << ": u " << c.u << " v " << c.v;
    }
}

}  // namespace

TEST(HeightAt, InsideTheGrid) {
    const QueryTerrain t;
    ExpectHeights(
        t,
        {
            {"whole position", 1.0f, 1.0f, S(1, 1)},
            {"whole position", 3.0f, 2.0f, S(3, 2)},
            {"whole position", 2.0f, 1.0f, S(2, 1)},
            {"fu 0.5", 1.5f, 2.0f, (S(1, 2) + S(2, 2)) / 2},
            {"fu 0.25", 2.25f, 1.0f, S(2, 1) + 0.15625f * (S(3, 1) - S(2, 1))},
            {"fv 0.5", 2.0f, 1.5f, (S(2, 1) + S(2, 2)) / 2},
            {"fv 0.25", 3.0f, 2.25f, S(3, 2) + 0.15625f * (S(3, 3) - S(3, 2))},
            {"centre of a cell", 1.5f, 1.5f, (S(1, 1) + S(2, 1) + S(1, 2) + S(2, 2)) / 4},
            // Columns blend first: near pair at fu 0.25, far pair likewise, then fv 0.5.
            {"both fractions", 2.25f, 1.5f,
             (S(2, 1) + 0.15625f * (S(3, 1) - S(2, 1)) + S(2, 2) + 0.15625f * (S(3, 2) - S(2, 2))) /
                 2},
        });
    // A whole position gives the sample bit for bit.
    EXPECT_EQ(t.HeightAt(3.0f, 2.0f), S(3, 2));
    EXPECT_EQ(t.HeightAt(1.0f, 1.0f), S(1, 1));
}

TEST(HeightAt, NearEdgesGiveTheOffGridHeight) {
    const QueryTerrain t;
    ExpectHeights(t, {
                         {"first column of cells", 0.99f, 2.0f, kOffGridHeight},
                         {"first row of cells", 2.0f, 0.5f, kOffGridHeight},
                         {"sample (0, 0)", 0.0f, 0.0f, kOffGridHeight},
                         {"just below the bound", 2.0f, 0.99999994f, kOffGridHeight},
                         {"negative u", -0.5f, 2.0f, kOffGridHeight},
                         {"negative v", 2.0f, -3.0f, kOffGridHeight},
                         {"far negative", -1e30f, -1e30f, kOffGridHeight},
                     });
    EXPECT_EQ(t.HeightAt(-0.5f, 2.0f), -20.0f);
}

TEST(HeightAt, IgnoresPlacementAndCellSize) {
    QueryTerrain moved;
    moved.m_dOriginX = -1250.0;
    moved.m_dOriginY = 77.0;
    moved.m_dOriginZ = 333.0;
    moved.SetCellSize(2.5);
    const QueryTerrain plain;
    for (float u = 0.0f; u < 7.0f; u += 0.375f) {
        for (float v = 0.0f; v < 6.0f; v += 0.625f) {
            EXPECT_EQ(moved.HeightAt(u, v), plain.HeightAt(u, v)) << "u " << u << " v " << v;
        }
    }
}

TEST(HeightAt, ConstantTerrainIsFlatInside) {
    CTerrain t;
    const std::vector<Colour> map(6 * 5, MakeColour(77, 1, 2));
    t.SetHeights(map.data(), 6, 5);
    t.SetHeightScale(kScale);
    // Inside: u and v from 1 up to the last interior cell (iu <= 3, iv <= 2).
    for (float u = 1.0f; u < 5.0f; u += 0.3125f) {
        for (float v = 1.0f; v < 4.0f; v += 0.1875f) {
            EXPECT_FLOAT_EQ(t.HeightAt(u, v), Sample(77)) << "u " << u << " v " << v;
        }
    }
}

TEST(HeightAt, LastRowOfCellsFallsOffTowardsZero) {
    CTerrain t;
    const std::vector<Colour> map(6 * 5, MakeColour(255, 255, 255));
    t.SetHeights(map.data(), 6, 5);
    t.SetHeightScale(kScale);
    EXPECT_FLOAT_EQ(t.HeightAt(3.0f, 4.0f), 400.0f);
    EXPECT_FLOAT_EQ(t.HeightAt(3.0f, 4.5f), 200.0f);  // the far pair reads spare entries
    EXPECT_FLOAT_EQ(t.HeightAt(3.0f, 4.25f), 400.0f * 0.84375f);
}

TEST(HeightAt, LastColumnOfCellsReadsOnIntoTheNextRow) {
    CTerrain t;
    const std::vector<Colour> map = {
        MakeColour(10, 0, 0), MakeColour(20, 0, 0), MakeColour(30, 0, 0),
        MakeColour(40, 0, 0), MakeColour(50, 0, 0), MakeColour(60, 0, 0),
        MakeColour(70, 0, 0), MakeColour(80, 0, 0), MakeColour(90, 0, 0),
    };
    t.SetHeights(map.data(), 3, 3);
    t.SetHeightScale(kScale);
    // Right-hand sample of row 1 is the first sample of row 2.
    EXPECT_FLOAT_EQ(t.HeightAt(2.5f, 1.0f), (Sample(60) + Sample(70)) / 2);
    // In the last row of cells that position is a spare entry: 0.
    EXPECT_FLOAT_EQ(t.HeightAt(2.5f, 2.0f), Sample(90) / 2);
}

// Past the far edges the row-major reads go on through the array, and every
// position past its end reads as height 0; coordinates that cannot be turned
// into a 32-bit index give the off-grid height.
TEST(HeightAt, PastTheFarEdgesReadsNothingOutsideTheArray) {
    const QueryTerrain t;                      // 5 x 4: 30 entries, 20..29 spare
    const float largestIndex = 2147483520.0f;  // largest float below 2^31
    ExpectHeights(t,
                  {
                      {"u = columns reads on into the next row", 5.0f, 1.0f, S(0, 2)},
                      {"u = columns + 1", 6.0f, 1.0f, S(1, 2)},
                      {"v = rows reads spare entries", 1.0f, 4.0f, 0.0f},
                      {"v = rows + 1: spare, then past the end", 3.5f, 5.0f, 0.0f},
                      {"position 29, the last spare entry, and past it", 4.0f, 5.0f, 0.0f},
                      {"far past the end", 1e6f, 1e6f, 0.0f},
                      {"largest index u", largestIndex, 2.0f, 0.0f},
                      {"largest index v", 2.0f, largestIndex, 0.0f},
                      {"largest index both", largestIndex, largestIndex, 0.0f},
                      {"u = 2^31", 2147483648.0f, 2.0f, kOffGridHeight},
                      {"v = 2^31", 2.0f, 2147483648.0f, kOffGridHeight},
                      {"huge u", 1e30f, 2.0f, kOffGridHeight},
                      {"largest float v", 2.0f, std::numeric_limits<float>::max(), kOffGridHeight},
                      {"infinite u", kInf, 2.0f, kOffGridHeight},
                      {"infinite v", 2.0f, kInf, kOffGridHeight},
                      {"minus infinity", -kInf, 2.0f, kOffGridHeight},
                      {"NaN u", kNaN, 2.0f, kOffGridHeight},
                      {"NaN v", 2.0f, kNaN, kOffGridHeight},
                      {"NaN both", kNaN, kNaN, kOffGridHeight},
                  });
}

TEST(HeightAt, DefaultAndReleasedTerrainsReadNothingOutside) {
    CTerrain fresh;
    fresh.SetHeightScale(kScale);
    // A 1 x 1 grid filled to the top: its one sample is never read, every
    // position from 1 on lies past the far edge.
    CTerrain full;
    const Colour top = MakeColour(255, 255, 255);
    full.SetHeights(&top, 1, 1);
    full.SetHeightScale(kScale);
    for (const CTerrain* t : {&fresh, &full}) {
        ExpectHeights(*t, {
                              {"inside the only cell", 0.5f, 0.5f, kOffGridHeight},
                              {"(1, 1)", 1.0f, 1.0f, 0.0f},
                              {"(1.5, 1.5)", 1.5f, 1.5f, 0.0f},
                              {"(3, 1)", 3.0f, 1.0f, 0.0f},
                              {"(125, 125)", 125.0f, 125.0f, 0.0f},
                              {"NaN", kNaN, 1.0f, kOffGridHeight},
                          });
    }
    full.Release();
    EXPECT_EQ(full.HeightAt(2.0f, 2.0f), 0.0f);
    EXPECT_EQ(full.HeightAt(0.5f, 2.0f), kOffGridHeight);
}

TEST(HeightAt, CentreOfTheFullSizeTerrain) {
    std::vector<Colour> map(250 * 250, MakeColour(3, 3, 3));
    map[125 * 250 + 125] = MakeColour(201, 9, 9);
    CTerrain t;
    t.SetHeights(map.data(), 250, 250);
    t.SetHeightScale(400.0);
    EXPECT_EQ(t.HeightAt(125.0f, 125.0f), static_cast<float>(201 * 0.003921568859368563 * 400.0));
    EXPECT_FLOAT_EQ(t.HeightAt(124.5f, 125.0f), (Sample(3) + Sample(201)) / 2);
}

// ---- ColourToRgb -------------------------------------------------------------

TEST(ColourToRgb, SplitsTheLowThreeBytesAndIgnoresTheTop) {
    struct Case {
        Colour colour;
        std::uint32_t red, green, blue;
    };
    const Case cases[] = {
        {MakeColour(0, 128, 255), 0, 128, 255},
        {MakeColour(0, 128, 255) | 0xFF000000u, 0, 128, 255},
        {0x7F123456u, 0x56, 0x34, 0x12},
        {0x00000001u, 1, 0, 0},
        {0xFFFFFFFFu, 255, 255, 255},
        {0xFF000000u, 0, 0, 0},
    };
    for (const Case& c : cases) {
        float r = -1.0f, g = -1.0f, b = -1.0f;
        ColourToRgb(r, g, b, c.colour);
        EXPECT_EQ(r, static_cast<float>(c.red * static_cast<double>(kByteToUnit)))
            << std::hex << c.colour;
        EXPECT_EQ(g, static_cast<float>(c.green * static_cast<double>(kByteToUnit)))
            << std::hex << c.colour;
        EXPECT_EQ(b, static_cast<float>(c.blue * static_cast<double>(kByteToUnit)))
            << std::hex << c.colour;
    }
    float r, g, b;
    ColourToRgb(r, g, b, 0xFFFFFFFFu);
    EXPECT_EQ(r, 1.0f);  // 255 x the constant is exactly 1 in single precision
}
