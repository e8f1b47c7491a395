// World: the stage sequence over rows of a region, and the two ways of
// running it over a whole region.
#include "world/World.h"

#include <cstdlib>
#include <limits>

#include "synth/NoiseModule.h"
#include "synth/RowBands.h"

// Turns a region and a set of seeds into height and colour maps by running the stages over runs of
// rows. Both whole-region paths end in RunStage: one finishes a stage across the region before
// starting the next, the other takes each band through all stages. Map pointers travel in a
// StageMaps that is shifted to a band's first sample, so bands write disjoint entries of shared
// buffers and need no locking there.
const char kNoLibraryText[] = "Не могу найти необходимую ДЛЛ!";
const char kNoLibraryCaption[] = "Ошибка при загрузке модуля генерации!";

namespace {

// Widening before the multiplication matters: 65536 x 65536 overflows a 32-bit int. Empty or
// negative sizes count as 0 samples.
std::size_t Samples(int columns, int rows) {
    if (columns <= 0 || rows <= 0) return 0;
    return static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows);
}

template <typename T>
T* Advance(T* map, std::size_t entry) {
    // Null marks a map that isn't held, and adding an offset would hide that.
    return map == nullptr ? nullptr : map + entry;
}

template <typename T>
T* DataOf(std::vector<T>& map) {
    // data() on an empty vector may be non-null, so absence is made explicit here.
    return map.empty() ? nullptr : map.data();
}

}  // namespace

bool RegionFits(std::int64_t x, std::int64_t y, std::int64_t columns, std::int64_t rows) {
    constexpr std::int64_t kLeast = std::numeric_limits<std::int32_t>::min();
    constexpr std::int64_t kMost = std::numeric_limits<std::int32_t>::max();
    if (columns < 0 || rows < 0 || columns > kMost || rows > kMost) return false;
    // The start is bounded before the sums are formed, so they cannot overflow 64 bits. With x =
    // 2147483647, one column fits and two do not.
    return x >= kLeast && y >= kLeast && x <= kMost && y <= kMost && x + columns - 1 <= kMost &&
           y + rows - 1 <= kMost;
}

StageMaps StageMaps::From(std::size_t entry) const {
    return {Advance(heights, entry), Advance(heights16, entry), Advance(grass, entry),
            Advance(rock, entry),    Advance(snow, entry),      Advance(colours, entry)};
}

RegionMaps RegionMaps::ForStages(const Region& region, bool heights16) {
    const std::size_t samples = Samples(region.columns, region.rows);
    RegionMaps maps;
    maps.region = region;
    maps.heights.resize(samples);
    if (heights16) maps.heights16.resize(samples);
    maps.grass.resize(samples);
    maps.rock.resize(samples);
    maps.snow.resize(samples);
    maps.colours.resize(samples);
    return maps;
}

StageMaps RegionMaps::Maps() {
    return {DataOf(heights), DataOf(heights16), DataOf(grass),
            DataOf(rock),    DataOf(snow),      DataOf(colours)};
}

void RegionMaps::ReleaseLayers() {
    // Move-assigning an empty vector gives the storage back; clear() would keep the capacity.
    grass = std::vector<Colour>();
    rock = std::vector<Colour>();
    snow = std::vector<Colour>();
}

bool RegionMaps::Holds(std::int64_t x, std::int64_t y) const {
    // Subtracting in 64 bits avoids region.x + columns, which could overflow int at the coordinate
    // edge.
    return x >= region.x && y >= region.y && x - region.x < region.columns &&
           y - region.y < region.rows;
}

// Valid only for samples that Holds accepts. In a 5-column region at (10, 20), sample (12, 21)
// gives 1 * 5 + 2 = 7.
std::size_t RegionMaps::Entry(std::int64_t x, std::int64_t y) const {
    return static_cast<std::size_t>(y - region.y) * static_cast<std::size_t>(region.columns) +
           static_cast<std::size_t>(x - region.x);
}

void World::RunStage(Stage stage, const Region& region, int first, int last,
                     const StageMaps& maps) const {
    if (first >= last || region.columns <= 0) return;
    // Rows become world coordinates here, but the maps are not shifted: the caller has already
    // done that.
    const SampleRows rows{region.x, static_cast<std::int32_t>(region.y + first), region.columns,
                          last - first};
    switch (stage) {
        case Stage::kHeightMap:
            HeightMapRows(rows, m_seeds.heightMap, maps.heights, maps.heights16);
            break;
        case Stage::kLayers:
            SurfaceLayerRows(rows, m_seeds, maps.grass, maps.rock, maps.snow);
            break;
        case Stage::kBlend:
            BlendRows(maps.colours, maps.grass, maps.rock, maps.snow, maps.heights, kBlendThreshold,
                      Samples(region.columns, last - first));
            break;
    }
}

void World::SynthesiseBand(const Region& region, int first, int last, const StageMaps& maps) const {
    for (const Stage stage : kStages) RunStage(stage, region, first, last, maps);
}

bool World::SynthesiseByStage(const Region& region, const StageNotice& notice,
                              const StageMaps& maps, int threads) const {
    for (const Stage stage : kStages) {
        // Stopping here leaves the output of earlier stages in the maps.
        if (notice && !notice(stage)) return false;
        ForEachRowBand(region.rows, threads, [&](std::int64_t first, std::int64_t last) {
            // With 256 columns, a band starting at row 64 writes from entry 16384.
            RunStage(stage, region, static_cast<int>(first), static_cast<int>(last),
                     maps.From(Samples(region.columns, static_cast<int>(first))));
        });
    }
    return true;
}

RegionMaps World::Synthesise(const Region& region, bool heights16, int threads) const {
    const std::size_t samples = Samples(region.columns, region.rows);
    RegionMaps out;
    out.region = region;
    out.heights.resize(samples);
    if (heights16) out.heights16.resize(samples);
    out.colours.resize(samples);
    // The layers were never sized, so their pointers stay null until each band supplies its own.
    const StageMaps whole = out.Maps();
    ForEachRowBand(region.rows, threads, [&](std::int64_t first, std::int64_t last) {
        const auto firstRow = static_cast<int>(first), lastRow = static_cast<int>(last);
        const std::size_t bandSamples = Samples(region.columns, lastRow - firstRow);
        std::vector<Colour> grass(bandSamples), rock(bandSamples), snow(bandSamples);
        StageMaps band = whole.From(Samples(region.columns, firstRow));
        // Scratch layers already begin at the band's first row, so they are set after the shift,
        // not before.
        band.grass = grass.data();
        band.rock = rock.data();
        band.snow = snow.data();
        SynthesiseBand(region, firstRow, lastRow, band);
    });
    return out;
}

// Reseeding also restarts the sequence for other users of rand, even when the library then fails
// to load.
std::optional<World> OpenWorld(std::uint32_t seed) {
    // The start-up's order: the seed first, then the library, then the draws.
    std::srand(seed);
    if (!LoadNoiseModule()) return std::nullopt;
    return World(DrawSynthesisSeeds());
}
