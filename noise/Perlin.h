// Perlin: the noise library the program binds at run time (libPerlin.so).
//
// Three C entry points and nothing else are exported; the program looks them
// up by name, so their names and signatures are fixed. PerlinNoise2d and
// GetNoiseColor are what every noise library must have; PerlinNoise2dRow is
// optional (a caller that finds it missing calls PerlinNoise2d per sample).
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
//   paramA  Frequency of the first octave: 0.15 * paramA cycles per sample,
//           so the first octave repeats its features about every
//           6.7 / paramA samples (0.1 -> hills about 67 samples apart, 0.04 ->
//           regions about 170 samples across, 0.9 -> blotches about 7 samples
//           wide). The sign does not matter. NaN counts as 0 (a
//           constant field); magnitudes above 2^20 count as 2^20.
//   paramB  Persistence: octave k is weighted by paramB^k. Below 1 the large
//           features dominate (0.35: smooth, 0.65: rough); above 1 the fine
//           octaves dominate (1.2: the field is mostly its finest octave).
//           Clamped to [0, 4]; NaN counts as 0 (the first octave alone).
//   count   Number of octaves, each at twice the frequency of the one before.
//           Clamped to [1, 16]. All the octaves of a call are worked at once,
//           side by side in SIMD lanes: 1 or 2 octaves with the four corners
//           of each in one register of eight lanes, 3 or 4 in two, 5 to 8 one
//           octave a lane; so 1 and 2 cost the same, 3 and 4, and 5 to 8;
//           most of the cost is per call, not per octave.
//
//   Result  Always in [0, 1], for every argument (extreme x, y and seed,
//           NaN or infinite params, any count). The octave sum is divided by
//           the root of the summed squared amplitudes, so every combination
//           of paramB and count has the same spread, and then pressed into
//           (0, 1) by the smooth odd curve
//           0.5 + 0.5 sign(u) (1 - 1 / (1 + |u| + u^2)), close to
//           0.5 + 0.5 u / sqrt(1 + u^2): 0.5 is the middle of the field,
//           about two thirds of all samples lie within 0.18..0.81, about 95%
//           within 0.09..0.91, and about one in eight reaches 5/6 or more;
//           0 and 1 are approached, not reached, in practice.
//
//   Method  Gradient noise on the integer lattice: each lattice point's
//           gradient is one of (+-1, +-1), picked by the top two bits of an
//           unsigned 32-bit hash of its cell, the seed and the octave
//           (multiplications and xors, no tables, no period shorter than 2^32
//           cells), blended over the cell with the quintic fade
//           6t^5 - 15t^4 + 10t^3.
//
//   Precision  Each octave's lattice coordinates (the sample turned, scaled
//           and shifted) are formed in double, and split into cell and
//           fraction there (floor in double), so a sample far from the origin
//           keeps its fraction as exactly as one near it: up to x, y of 2^31
//           and every frequency the program uses, the fraction is exact to
//           double precision before it is rounded to float. Everything after
//           the split (hash, gradients, fade, blend, octave sum, the curve)
//           is single precision; the result carries float's 24 bits, plenty
//           for a colour byte. Lattice coordinates of 2^31 or more (huge
//           x, y or paramA) are first brought back by the hash's period,
//           exactly.
//
//   Builds  One kernel, written over lanes (plain float and double, or
//           vectors of 4 and 8), is built for AVX2 and for the processor's
//           baseline; the loader picks the AVX2 build where the processor has
//           it. A plain build (one lane at a time) and a baseline-only build
//           serve the tests. Every build does the same operations in the same
//           order (also the order in which the octaves are summed) and is
//           built without multiply-add contraction, so the same arguments
//           give the same bits in every build, on every run; the tests hold
//           them to it. No global state but, per thread, the set-up of the
//           last few fields called (kept exactly as it would be worked out
//           again), no rand. The bits may change under -ffast-math or with
//           FMA contraction.
//   NOTE: every octave is turned by its own angle and shifted by a fraction of
//   a cell, so the lattices of the octaves never line up and no sample sits on
//   a lattice point of all of them; the field shows no grid-aligned seams.
//   NOTE: a field is named by seed, extra, paramA and paramB together: two
//   calls that differ in any of them read unrelated fields (the program reads
//   several fields with one seed). count only adds or drops fine octaves of
//   the same field. The field is periodic in x and y with a period of 2^32
//   lattice cells.
//
// ---------------------------------------------------------------------------
// void PerlinNoise2dRow(int x0, int y, int n, int seed, int extra,
//                       double paramA, double paramB, int count, double* out)
//
//   A row of samples at once: out[i] = PerlinNoise2d(x0 + i, y, seed, extra,
//   paramA, paramB, count) for i in [0, n), bit for bit, and nothing else is
//   written; n <= 0 writes nothing. Past the end of int the columns wrap to
//   its start, as 32-bit arithmetic does (x0 + i taken modulo 2^32). The
//   samples go eight to a register, one octave after the other, with the
//   field set up once per call: for rows of 250 samples about a third of
//   PerlinNoise2d's cost per sample at 2 octaves and half of it at 6. Keeps
//   no state.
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
PERLIN_API void PerlinNoise2dRow(int x0, int y, int n, int seed, int extra, double paramA,
                                 double paramB, int count, double* out);
PERLIN_API Colour GetNoiseColor(Colour first, Colour second, double weight);
}
