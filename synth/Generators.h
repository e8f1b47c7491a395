// Generators: fill caller-owned maps from the bound noise module.
#pragma once

#include "core/Colour.h"

// Five-colour palettes of the three surface layers.
extern const Colour GrassPalette[5];
extern const Colour RockPalette[5];
extern const Colour SnowPalette[5];

// Fill out[0 .. columns*rows-1] with a grey height map (red byte = height).
void GenerateHeightMap(Colour* out, int columns, int rows);

// Fill one surface layer from a five-colour palette.
void GenerateLayer(Colour* out, int columns, int rows, const Colour* palette, double paramA,
                   double paramB);

// Fill the grass, rock and snow layers, in that order.
void GenerateSurfaceLayers(Colour* grass, Colour* rock, Colour* snow, int columns, int rows);

// Mix the three layers by height into the final colour map.
void BlendFinalTexture(Colour* final, const Colour* grass, const Colour* rock, const Colour* snow,
                       const Colour* heights, double threshold, int columns, int rows);
