// Generators: fill caller-owned maps from the bound noise module.
//
// The height map and the layers take their seeds from rand on entry, before
// they look at the sizes; the blend draws none. Each then computes the rows of
// its maps on up to `threads` threads (1 when not given). A sample depends
// only on its position, the seeds and the maps read, so the maps come out bit
// for bit the same whatever the thread count; only the order of the noise
// module's calls changes.
#pragma once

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

// The four seeds of a synthesis, drawn from rand as its stages draw them:
// height map, grass, rock, snow.
struct SynthesisSeeds {
    int heightMap;
    int grass, rock, snow;
};
SynthesisSeeds DrawSynthesisSeeds();

// Caller-owned buffers for one band of rows, each of (last - first) x columns
// entries, the band's first row at entry 0.
struct RowBandMaps {
    Colour* heights;    // the height map
    double* fractions;  // each height's fraction t before it became the byte
    Colour* grass;      // the three layers: work space of the blend
    Colour* rock;
    Colour* snow;
    Colour* colours;  // the final colour map
};

// Rows first .. last - 1 of the height map and of the final colour map, as
// the stages make them on a map of any number of rows with these columns:
// every sample is read from the noise at its own column and row, so a row
// does not depend on the map's size, nor on how the rows are cut into bands.
// Draws nothing from rand; one thread. A height's byte is GetNoiseColor's red
// byte of its fraction, as GenerateHeightMap makes it.
void SynthesiseRowBand(const SynthesisSeeds& seeds, double threshold, int columns, int first,
                       int last, const RowBandMaps& band);
