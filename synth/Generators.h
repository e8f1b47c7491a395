// Generators: fill caller-owned maps from the bound noise module.
//
// Two forms of each stage. The whole-map generators (GenerateHeightMap,
// GenerateLayer, GenerateSurfaceLayers, BlendFinalTexture) take their seeds
// from rand on entry, before they look at the sizes (the blend draws none),
// and compute the rows of a map placed at sample (0, 0) on up to `threads`
// threads (1 when not given). The row generators (HeightMapRows,
// SurfaceLayerRows, BlendRows) are given their seeds and a run of rows
// anywhere in 32-bit sample coordinates, and work on the calling thread.
//
// A sample depends only on its position, the seeds and the maps read, so the
// maps come out bit for bit the same whatever the thread count and however
// the rows are cut; only the order of the noise module's calls changes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/Colour.h"

// Five-colour palettes of the three surface layers.
constexpr int kPaletteSize = 5;
extern const Colour GrassPalette[kPaletteSize];
extern const Colour RockPalette[kPaletteSize];
extern const Colour SnowPalette[kPaletteSize];

// Palette entry for a noise value: the integer part of 6 * value, held to the
// palette. Values from 5/6 up (and 1.0 itself) would pick 5 or 6, values of
// -1/6 or less a negative index; both would read outside the five colours, so
// they take the nearest end. NaN takes entry 0.
inline int PaletteIndex(double value) {
    const double scaled = 6.0 * value;
    if (scaled >= kPaletteSize - 1) return kPaletteSize - 1;
    if (!(scaled > 0.0)) return 0;
    return static_cast<int>(scaled);
}

// The 16-bit height of a height fraction t: t clamped to [0, 1] as
// GetNoiseColor clamps its weight, NaN counting as 0, then 65535 t rounded.
// Divided by 257 it lies within half a step of the 8-bit height's 255 t, so
// rounded it is the 8-bit height or one of its neighbours.
std::uint16_t Height16(double fraction);

// Fill out[0 .. columns*rows-1] with a grey height map (red byte = height).
void GenerateHeightMap(Colour* out, int columns, int rows, int threads = 1);

// Fill one surface layer from a five-colour palette.
void GenerateLayer(Colour* out, int columns, int rows, const Colour* palette, double paramA,
                   double paramB, int threads = 1);

// Fill the grass, rock and snow layers: their three seeds drawn in that order,
// then their rows.
void GenerateSurfaceLayers(Colour* grass, Colour* rock, Colour* snow, int columns, int rows,
                           int threads = 1);

// Mix the three layers by height into the final colour map.
void BlendFinalTexture(Colour* final, const Colour* grass, const Colour* rock, const Colour* snow,
                       const Colour* heights, double threshold, int columns, int rows,
                       int threads = 1);

// The four seeds of a synthesis, drawn from rand as the whole-map generators
// draw them: height map, grass, rock, snow.
struct SynthesisSeeds {
    int heightMap;
    int grass, rock, snow;
};
SynthesisSeeds DrawSynthesisSeeds();

// A run of rows anywhere in sample coordinates: the samples (x + i, y + r)
// for i in [0, columns) and r in [0, rows), at entry r * columns + i of the
// buffers a row generator writes. Every sample's coordinates must lie in int.
struct SampleRows {
    std::int32_t x, y;
    int columns, rows;
};

// The height map's rows: the grey Colours into `heights`, and, where
// `heights16` is given, each height's fraction before it became the byte as
// Height16 gives it.
void HeightMapRows(const SampleRows& rows, int seed, Colour* heights, std::uint16_t* heights16);

// The grass, rock and snow layers' rows, each with its own seed.
void SurfaceLayerRows(const SampleRows& rows, const SynthesisSeeds& seeds, Colour* grass,
                      Colour* rock, Colour* snow);

// `samples` entries of the final colour map from the same entries of the
// layers and the height map.
void BlendRows(Colour* final, const Colour* grass, const Colour* rock, const Colour* snow,
               const Colour* heights, double threshold, std::size_t samples);
