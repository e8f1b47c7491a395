// Perlin: the noise library the program binds at run time (libPerlin.so).
//
// Two C entry points and nothing else are exported; the program looks them up
// by name, so their names and signatures are fixed.
//
// ---------------------------------------------------------------------------
// double PerlinNoise2d(int x, int y, int seed, int extra,
//                      double paramA, double paramB, int count)
//
//   Fractal (fBm) 2-D gradient noise, read at the integer sample (x, y).
//
//   x, y    Column and row of the sample. Any int; the sample is scaled by the
//           frequency before the lattice is read, so integer samples do not
//           all fall on lattice points (where gradient noise is zero).
//   seed    Selects the field. Any int; different seeds give unrelated fields.
//   extra   A second seed word, mixed into the hash with `seed`; the program
//           passes 0. Same seed, different extra: unrelated fields.
//   paramA  Frequency of the first octave in cycles per 10 samples: the first
//           octave repeats its features about every 10 / paramA samples
//           (0.1 -> hills about 100 samples apart, 0.9 -> blotches about 11
//           samples wide). The sign does not matter. NaN counts as 0 (a
//           constant field of 0.5); magnitudes above 2^20 count as 2^20.
//   paramB  Persistence: octave k is weighted by paramB^k. Below 1 the large
//           features dominate (0.35: smooth, 0.65: rough); above 1 the fine
//           octaves dominate (1.2: the field is mostly its finest octave).
//           Clamped to [0, 4]; NaN counts as 0 (the first octave alone).
//   count   Number of octaves, each at twice the frequency of the one before.
//           Clamped to [1, 16].
//
//   Result  Always in [0, 1], for every argument (extreme x, y and seed,
//           NaN or infinite params, any count). The octave sum is divided by
//           the root of the summed squared weights, so every combination of
//           paramB and count has the same spread, and then pressed into [0, 1]
//           by a smooth curve: 0.5 is the middle of the field, about two thirds
//           of all samples lie within 0.30..0.70 and about 95% within
//           0.15..0.85; 0 and 1 are approached, not reached, in practice.
//
//   NOTE: the same arguments give the same bits on every run and machine
//   (plain IEEE double arithmetic, no tables, no global state, no rand); the
//   bits may change under -ffast-math or with FMA contraction.
//   NOTE: every octave is turned by its own angle and shifted by a fraction of
//   a cell taken from the seed, so the lattices of the octaves never line up
//   and no sample sits on a lattice point of all of them; the field shows no
//   grid-aligned seams.
//   NOTE: two calls that differ only in paramB or count share their lattice,
//   so their fields look alike. Give them different seeds or extra values to
//   make them unrelated.
//   The field is periodic in x and y with a period of 2^32 lattice cells.
//
// ---------------------------------------------------------------------------
// Colour GetNoiseColor(Colour first, Colour second, double weight)
//
//   Mixes two colours channel by channel: first + (second - first) * weight
//   for red, green and blue, rounded to the nearest integer; the top byte of
//   the result is 0 (the top bytes of the arguments are ignored).
//   weight 0 gives first exactly, 1 gives second exactly, and every channel
//   moves monotonically from the one to the other as the weight rises.
//   The weight is clamped to [0, 1] first and a NaN weight counts as 0, so the
//   result never leaves the box spanned by the two colours.
#pragma once

#include "core/Colour.h"

#if defined(__GNUC__)
#define PERLIN_API __attribute__((visibility("default")))
#else
#define PERLIN_API
#endif

extern "C" {
PERLIN_API double PerlinNoise2d(int x, int y, int seed, int extra, double paramA, double paramB,
                                int count);
PERLIN_API Colour GetNoiseColor(Colour first, Colour second, double weight);
}
