// NoiseModule: run-time binding of the external noise library.
#pragma once

#include "core/Colour.h"

// Entry points of the noise library, as C functions.
extern "C" {
typedef double (*PerlinNoise2dFn)(int x, int y, int seed, int extra, double paramA, double paramB,
                                  int count);
typedef Colour (*GetNoiseColorFn)(Colour first, Colour second, double weight);
}

// File name of the noise library; looked for only beside the running program.
extern const char* const kNoiseLibraryName;

// Bound entry points; null until LoadNoiseModule succeeds.
extern PerlinNoise2dFn PerlinNoise2d;
extern GetNoiseColorFn GetNoiseColor;

// Load the noise library and resolve "PerlinNoise2d", then "GetNoiseColor".
// Returns false at the first step that fails; the library is never unloaded.
bool LoadNoiseModule();
