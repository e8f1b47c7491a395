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

// Entry y * columns + x, computed wide so large maps do not overflow int.
inline std::size_t SampleIndex(int x, int y, int columns) {
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(columns) +
           static_cast<std::size_t>(x);
}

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

// The rows functions below read the noise at each sample's own row of the
// whole map, y, and write it at row y - base of their buffers, whose first
// row is row `base` of the map: 0 for a whole map, the band's first for a band.

// Height map rows first .. last - 1, and, where `fractions` is given, each
// sample's height fraction t before GetNoiseColor turns it into the byte.
void HeightRows(Colour* out, double* fractions, int columns, int base, int first, int last,
                int seed) {
    double p[kRowChunk], q[kRowChunk];
    for (int y = first; y < last; ++y) {
        for (int x0 = 0; x0 < columns; x0 += kRowChunk) {
            const int n = std::min(kRowChunk, columns - x0);
            NoiseRow(x0, y, n, seed, 0, 0.1, 0.65, 6, p);
            NoiseRow(x0, y, n, seed, 0, 0.04, 1.2, 3, q);
            for (int i = 0; i < n; ++i) {
                const double a = std::sqrt(std::pow(p[i], 0.4));
                const double e = 1.0 / (q[i] + 0.0001);
                const double t = 1.0 - std::pow(a, e);
                const std::size_t k = SampleIndex(x0 + i, y - base, columns);
                if (fractions != nullptr) fractions[k] = t;
                out[k] = GetNoiseColor(kBlack, kWhite, t);
            }
        }
    }
}

// Surface layer rows first .. last - 1.
void LayerRows(const LayerJob& job, int columns, int base, int first, int last) {
    double w[kRowChunk], f[kRowChunk], g[kRowChunk];
    for (int y = first; y < last; ++y) {
        for (int x0 = 0; x0 < columns; x0 += kRowChunk) {
            const int n = std::min(kRowChunk, columns - x0);
            NoiseRow(x0, y, n, job.seed, 0, job.paramA, job.paramB, 5, w);
            NoiseRow(x0, y, n, job.seed, 0, 0.9, 0.65, 5, f);
            NoiseRow(x0, y, n, job.seed, 0, 0.4, 0.35, 2, g);
            for (int i = 0; i < n; ++i) {
                job.out[SampleIndex(x0 + i, y - base, columns)] = GetNoiseColor(
                    job.palette[PaletteIndex(f[i])], job.palette[PaletteIndex(g[i])], w[i]);
            }
        }
    }
}

// One row of the final colour map from the same row of the layers and the
// height map.
void BlendRow(Colour* final, const Colour* grass, const Colour* rock, const Colour* snow,
              const Colour* heights, double threshold, int columns) {
    for (int x = 0; x < columns; ++x) {
        const double a = static_cast<double>(RedOf(heights[x])) * kByteToFraction;
        if (a <= threshold) {
            final[x] = GetNoiseColor(grass[x], rock[x], a / threshold);
        } else {
            final[x] = GetNoiseColor(rock[x], snow[x], (a - threshold) / (1.0 - threshold));
        }
    }
}

// Fill the layers' rows, all layers in one pass: row r of the pass is row
// r % rows of layer r / rows, so one thread's band may end one layer and
// begin the next, and with one thread the layers run one after the other.
void FillLayers(const LayerJob* jobs, int count, int columns, int rows, int threads) {
    if (columns <= 0 || rows <= 0) return;
    ForEachRowBand(static_cast<std::int64_t>(count) * rows, threads,
                   [&](std::int64_t first, std::int64_t last) {
                       while (first < last) {
                           const std::int64_t layer = first / rows;
                           const std::int64_t end = std::min(last, (layer + 1) * rows);
                           LayerRows(jobs[layer], columns, 0,
                                     static_cast<int>(first - layer * rows),
                                     static_cast<int>(end - layer * rows));
                           first = end;
                       }
                   });
}

}  // namespace

void GenerateHeightMap(Colour* out, int columns, int rows, int threads) {
    // Drawn before the size is looked at, so that an empty map still takes
    // its value from rand and the later stages' seeds do not shift.
    const int seed = DrawHeightMapSeed();
    if (columns <= 0) return;
    ForEachRowBand(rows, threads, [&](std::int64_t first, std::int64_t last) {
        HeightRows(out, nullptr, columns, 0, static_cast<int>(first), static_cast<int>(last), seed);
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
        for (int y = static_cast<int>(first); y < static_cast<int>(last); ++y) {
            const std::size_t k = SampleIndex(0, y, columns);
            BlendRow(final + k, grass + k, rock + k, snow + k, heights + k, threshold, columns);
        }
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

void SynthesiseRowBand(const SynthesisSeeds& seeds, double threshold, int columns, int first,
                       int last, const RowBandMaps& band) {
    if (columns <= 0 || first >= last) return;
    HeightRows(band.heights, band.fractions, columns, first, first, last, seeds.heightMap);
    for (const LayerJob& job :
         LayerJobs(band.grass, band.rock, band.snow, seeds.grass, seeds.rock, seeds.snow)) {
        LayerRows(job, columns, first, first, last);
    }
    for (int y = 0; y < last - first; ++y) {
        const std::size_t k = SampleIndex(0, y, columns);
        BlendRow(band.colours + k, band.grass + k, band.rock + k, band.snow + k, band.heights + k,
                 threshold, columns);
    }
}
