// World: the world of one seed. Its seeds are drawn once, in the start-up's
// order; then any rectangle of its samples, anywhere in 32-bit sample
// coordinates and of any size, is made through one sequence of stages
// (height map, surface layers, final blend), stage by stage over a whole
// region or all stages band by band. The same sample comes out bit for bit
// the same whichever way, on however many threads, in whichever region.
//
// A world is a value (its seeds): copy it to any thread. Its synthesis reads
// only the bound noise module, whose functions are pure, and writes only the
// maps it is given, so regions may be made on several threads at once; the
// row bands they spread over the cores take one region's pass at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "core/Colour.h"
#include "core/Constants.h"
#include "synth/Generators.h"

// The box's text and caption (UTF-8) for a world whose noise library cannot
// be bound; the export writes them on stderr.
extern const char kNoLibraryText[];
extern const char kNoLibraryCaption[];

// A rectangle of samples: its top-left sample, column x (along world x) and
// row y (along world z), and its size.
struct Region {
    std::int32_t x = 0, y = 0;
    int columns = 0, rows = 0;
};

// Whether the columns x rows samples from (x, y) all have 32-bit coordinates.
bool RegionFits(std::int64_t x, std::int64_t y, std::int64_t columns, std::int64_t rows);

// The region the window starts on, whose samples its terrain holds.
constexpr Region kStartRegion = {0, 0, kGridSamples, kGridSamples};

// Height fraction where the grass-to-rock mix hands over to rock-to-snow.
constexpr double kBlendThreshold = 0.5;

// The stages, in the order they run.
enum class Stage { kHeightMap, kLayers, kBlend };
constexpr Stage kStages[] = {Stage::kHeightMap, Stage::kLayers, Stage::kBlend};

// Where the stages write a run of rows of a region: the run's row r, column
// i at entry r * columns + i. The height map's stage writes `heights` (and
// `heights16` where given), the layers' stage the three layers, the blend
// `colours` from the heights and the layers.
struct StageMaps {
    Colour* heights = nullptr;
    std::uint16_t* heights16 = nullptr;
    Colour* grass = nullptr;
    Colour* rock = nullptr;
    Colour* snow = nullptr;
    Colour* colours = nullptr;

    // The same maps from `entry` on (null stays null).
    StageMaps From(std::size_t entry) const;
};

// A region's maps, owned, in the shared map layout.
struct RegionMaps {
    // Every map a stage writes, of the region's size; the 16-bit heights
    // only when asked.
    static RegionMaps ForStages(const Region& region, bool heights16);

    // Pointers to the maps held (null for those not held).
    StageMaps Maps();
    // Free the three layers, once the blend has read them.
    void ReleaseLayers();
    // Whether world sample (x, y) lies in the region, and its entry there.
    bool Holds(std::int64_t x, std::int64_t y) const;
    std::size_t Entry(std::int64_t x, std::int64_t y) const;

    Region region;
    std::vector<Colour> heights;            // grey, the red byte the height
    std::vector<std::uint16_t> heights16;   // empty unless asked
    std::vector<Colour> grass, rock, snow;  // empty once the blend is done with them
    std::vector<Colour> colours;            // the final colour map
};

// Told before a stage starts, with nothing of it computed yet: true lets it
// run, false stops the synthesis there.
using StageNotice = std::function<bool(Stage stage)>;

class World {
public:
    // The world of these seeds; the noise module must be bound.
    explicit World(const SynthesisSeeds& seeds) : m_seeds(seeds) {}

    const SynthesisSeeds& Seeds() const { return m_seeds; }

    // One stage over rows first .. last - 1 of `region`, on the calling
    // thread, into maps whose entry 0 is row `first`'s first sample.
    void RunStage(Stage stage, const Region& region, int first, int last,
                  const StageMaps& maps) const;

    // Every stage in order over rows first .. last - 1, on the calling thread.
    void SynthesiseBand(const Region& region, int first, int last, const StageMaps& maps) const;

    // The whole region stage after stage into `maps` (entry 0 the region's
    // first sample), each stage after `notice` has let it (an empty notice
    // lets all run), spread over up to `threads` threads and done before the
    // next notice. False when a notice said stop: no later stage has begun.
    bool SynthesiseByStage(const Region& region, const StageNotice& notice, const StageMaps& maps,
                           int threads) const;

    // The region's heights and colours (and 16-bit heights when asked), in
    // bands on up to `threads` threads, each band through every stage with
    // its layers in work space of its own.
    RegionMaps Synthesise(const Region& region, bool heights16, int threads) const;

private:
    SynthesisSeeds m_seeds;
};

// The world of `seed`, as the start-up makes it: srand(seed), the noise
// library bound, then the four seeds drawn from rand (height map, grass,
// rock, snow). None when the library cannot be bound; nothing is drawn then.
std::optional<World> OpenWorld(std::uint32_t seed);
