// Generators: height map, surface layers and final blend, all from the bound
// noise module. They fill caller-owned maps and allocate nothing.
//
// The rows of a map are spread over threads. That is safe because the noise
// library's functions are pure (no global state, nothing written but the row
// asked for), the entry-point pointers are only read while the generators
// run, and each thread writes only the samples of its own rows.
//
// The noise of a row is fetched a field at a time (NoiseRow), then the row's
// samples are made from it; the values are those of the per-sample calls, so
// only the order of the calls differs from one call per field and sample.
#include "synth/Generators.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "synth/NoiseModule.h"
#include "synth/RowBands.h"

const Colour GrassPalette[kPaletteSize] = {0x004BA856, 0x00288754, 0x00006E00, 0x001F4F32,
                                           0x00219A67};
const Colour RockPalette[kPaletteSize] = {0x008E8A96, 0x006A6673, 0x00585562, 0x004A484E,
                                          0x00080B0F};
const Colour SnowPalette[kPaletteSize] = {0x00C8A0A0, 0x00A0A0A0, 0x00EBEBEB, 0x00D2C8C8,
                                          0x00DCDCDC};

namespace {

constexpr Colour kBlack = 0x000000;
constexpr Colour kWhite = 0xFFFFFF;
constexpr int kLayerCount = 3;
constexpr double kByteToFraction = 0.00392156862745098;  // the double nearest 1/255
// Samples of a row whose noise is fetched in one call per field: any map
// width works, and the buffers stay on the stack.
constexpr int kRowChunk = 256;

// One surface layer's target, palette, weight-field parameters and seed.
struct LayerJob {
    Colour* out;
    const Colour* palette;
    double paramA, paramB;
    int seed;
};

// The seeds as the stages draw them from rand, each in a statement of its
// own: the order of the draws decides which stage gets which value.
int DrawHeightMapSeed() { return std::rand() % 5000; }
int DrawLayerSeed() { return std::rand() % 50000; }

// The grass, rock and snow layers' jobs, in that order.
std::array<LayerJob, kLayerCount> LayerJobs(Colour* grass, Colour* rock, Colour* snow,
                                            int grassSeed, int rockSeed, int snowSeed) {
    return {{{grass, GrassPalette, 0.9, 0.6, grassSeed},
             {rock, RockPalette, 0.9, 0.6, rockSeed},
             {snow, SnowPalette, 0.9, 0.6, snowSeed}}};
}

// Entry r * columns + i of a run of rows.
inline std::size_t RowEntry(int i, int r, int columns) {
    return static_cast<std::size_t>(r) * static_cast<std::size_t>(columns) +
           static_cast<std::size_t>(i);
}

// The coordinate i samples on from start, for an i that keeps it inside int.
inline int Coordinate(std::int32_t start, int i) {
    return static_cast<int>(static_cast<std::int64_t>(start) + i);
}

// The rows functions take the rows and the job by value and keep what their
// loops read in locals: each sample calls into the noise library, after
// which whatever lies in memory would have to be read again.

// The height map's rows; each sample's height fraction t also as its 16-bit
// height where `heights16` is given.
void HeightRows(const SampleRows rows, const int seed, Colour* out, std::uint16_t* heights16) {
    double p[kRowChunk], q[kRowChunk];
    for (int r = 0; r < rows.rows; ++r) {
        const int y = Coordinate(rows.y, r);
        for (int i0 = 0; i0 < rows.columns; i0 += kRowChunk) {
            const int n = std::min(kRowChunk, rows.columns - i0);
            NoiseRow(Coordinate(rows.x, i0), y, n, seed, 0, 0.1, 0.65, 6, p);
            NoiseRow(Coordinate(rows.x, i0), y, n, seed, 0, 0.04, 1.2, 3, q);
            const std::size_t k0 = RowEntry(i0, r, rows.columns);
            Colour* const row = out + k0;
            std::uint16_t* const row16 = heights16 != nullptr ? heights16 + k0 : nullptr;
            for (int i = 0; i < n; ++i) {
                const double a = std::sqrt(std::pow(p[i], 0.4));
                const double e = 1.0 / (q[i] + 0.0001);
                const double t = 1.0 - std::pow(a, e);
                if (row16 != nullptr) row16[i] = Height16(t);
                row[i] = GetNoiseColor(kBlack, kWhite, t);
            }
        }
    }
}

// One surface layer's rows.
void LayerRows(const LayerJob job, const SampleRows rows, Colour* out) {
    const Colour* const palette = job.palette;
    double w[kRowChunk], f[kRowChunk], g[kRowChunk];
    for (int r = 0; r < rows.rows; ++r) {
        const int y = Coordinate(rows.y, r);
        for (int i0 = 0; i0 < rows.columns; i0 += kRowChunk) {
            const int n = std::min(kRowChunk, rows.columns - i0);
            const int x = Coordinate(rows.x, i0);
            NoiseRow(x, y, n, job.seed, 0, job.paramA, job.paramB, 5, w);
            NoiseRow(x, y, n, job.seed, 0, 0.9, 0.65, 5, f);
            NoiseRow(x, y, n, job.seed, 0, 0.4, 0.35, 2, g);
            Colour* const row = out + RowEntry(i0, r, rows.columns);
            for (int i = 0; i < n; ++i) {
                row[i] =
                    GetNoiseColor(palette[PaletteIndex(f[i])], palette[PaletteIndex(g[i])], w[i]);
            }
        }
    }
}

// Fill the layers' rows of maps placed at (0, 0), all layers in one pass:
// row r of the pass is row r % rows of layer r / rows, so one thread's band
// may end one layer and begin the next, and with one thread the layers run
// one after the other.
void FillLayers(const LayerJob* jobs, int count, int columns, int rows, int threads) {
    if (columns <= 0 || rows <= 0) return;
    ForEachRowBand(static_cast<std::int64_t>(count) * rows, threads,
                   [&](std::int64_t first, std::int64_t last) {
                       while (first < last) {
                           const std::int64_t layer = first / rows;
                           const std::int64_t end = std::min(last, (layer + 1) * rows);
                           const auto row = static_cast<int>(first - layer * rows);
                           const SampleRows band{0, row, columns, static_cast<int>(end - first)};
                           LayerRows(jobs[layer], band,
                                     jobs[layer].out + RowEntry(0, row, columns));
                           first = end;
                       }
                   });
}

}  // namespace

std::uint16_t Height16(double fraction) {
    const double w = fraction > 0.0 ? (fraction < 1.0 ? fraction : 1.0) : 0.0;
    return static_cast<std::uint16_t>(w * 65535.0 + 0.5);
}

void GenerateHeightMap(Colour* out, int columns, int rows, int threads) {
    // Drawn before the size is looked at, so that an empty map still takes
    // its value from rand and the later stages' seeds do not shift.
    const int seed = DrawHeightMapSeed();
    if (columns <= 0) return;
    ForEachRowBand(rows, threads, [&](std::int64_t first, std::int64_t last) {
        const auto row = static_cast<int>(first);
        HeightRows({0, row, columns, static_cast<int>(last - first)}, seed,
                   out + RowEntry(0, row, columns), nullptr);
    });
}

void GenerateLayer(Colour* out, int columns, int rows, const Colour* palette, double paramA,
                   double paramB, int threads) {
    const LayerJob job{out, palette, paramA, paramB, DrawLayerSeed()};
    FillLayers(&job, 1, columns, rows, threads);
}

void GenerateSurfaceLayers(Colour* grass, Colour* rock, Colour* snow, int columns, int rows,
                           int threads) {
    // All three seeds before any row.
    const int grassSeed = DrawLayerSeed();
    const int rockSeed = DrawLayerSeed();
    const int snowSeed = DrawLayerSeed();
    const auto jobs = LayerJobs(grass, rock, snow, grassSeed, rockSeed, snowSeed);
    FillLayers(jobs.data(), kLayerCount, columns, rows, threads);
}

void BlendFinalTexture(Colour* final, const Colour* grass, const Colour* rock, const Colour* snow,
                       const Colour* heights, double threshold, int columns, int rows,
                       int threads) {
    if (columns <= 0) return;
    ForEachRowBand(rows, threads, [&](std::int64_t first, std::int64_t last) {
        const std::size_t k = RowEntry(0, static_cast<int>(first), columns);
        BlendRows(final + k, grass + k, rock + k, snow + k, heights + k, threshold,
                  RowEntry(0, static_cast<int>(last - first), columns));
    });
}

SynthesisSeeds DrawSynthesisSeeds() {
    SynthesisSeeds seeds{};
    seeds.heightMap = DrawHeightMapSeed();
    seeds.grass = DrawLayerSeed();
    seeds.rock = DrawLayerSeed();
    seeds.snow = DrawLayerSeed();
    return seeds;
}

void HeightMapRows(const SampleRows& rows, int seed, Colour* heights, std::uint16_t* heights16) {
    if (rows.columns <= 0) return;
    HeightRows(rows, seed, heights, heights16);
}

void SurfaceLayerRows(const SampleRows& rows, const SynthesisSeeds& seeds, Colour* grass,
                      Colour* rock, Colour* snow) {
    if (rows.columns <= 0) return;
    for (const LayerJob& job : LayerJobs(grass, rock, snow, seeds.grass, seeds.rock, seeds.snow)) {
        LayerRows(job, rows, job.out);
    }
}

void BlendRows(Colour* final, const Colour* grass, const Colour* rock, const Colour* snow,
               const Colour* heights, double threshold, std::size_t samples) {
    for (std::size_t k = 0; k < samples; ++k) {
        const double a = static_cast<double>(RedOf(heights[k])) * kByteToFraction;
        if (a <= threshold) {
            final[k] = GetNoiseColor(grass[k], rock[k], a / threshold);
        } else {
            final[k] = GetNoiseColor(rock[k], snow[k], (a - threshold) / (1.0 - threshold));
        }
    }
}
