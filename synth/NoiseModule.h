// NoiseModule: run-time binding of the external noise library.
#pragma once

#include <string>

#include "core/Colour.h"

// Entry points of the noise library, as C functions.
extern "C" {
typedef double (*PerlinNoise2dFn)(int x, int y, int seed, int extra, double paramA, double paramB,
                                  int count);
typedef Colour (*GetNoiseColorFn)(Colour first, Colour second, double weight);
// out[i] = PerlinNoise2d(x0 + i, y, ...) for i in [0, n); x0 + i wraps past
// the end of int to its start.
typedef void (*PerlinNoise2dRowFn)(int x0, int y, int n, int seed, int extra, double paramA,
                                   double paramB, int count, double* out);
}

// File name of the noise library; looked for only beside the running program.
extern const char* const kNoiseLibraryName;

// Bound entry points; null until LoadNoiseModule succeeds.
extern PerlinNoise2dFn PerlinNoise2d;
extern GetNoiseColorFn GetNoiseColor;
// Optional: bound when the library has it, null otherwise.
extern PerlinNoise2dRowFn PerlinNoise2dRow;

// Load the noise library and resolve "PerlinNoise2d", then "GetNoiseColor".
// Returns false at the first step that fails; the library is never unloaded.
// Once both are bound, "PerlinNoise2dRow" is bound too if the library has it.
bool LoadNoiseModule();

// Why LoadNoiseModule failed, in one line without the program's name: "no
// noise library libPerlin.so in <folder>" when there is no such file beside
// the program, "the noise library libPerlin.so in <folder> cannot be used"
// when the file is there but did not bind.
std::string NoiseModuleFailure();

// The noise of the samples (x0 + i, y) for i in [0, n) into out[0 .. n), as
// PerlinNoise2d gives it: by the library's row entry where it has one, else
// sample by sample. n <= 0 writes nothing; x0 + i wraps past the end of int.
void NoiseRow(int x0, int y, int n, int seed, int extra, double paramA, double paramB, int count,
              double* out);
