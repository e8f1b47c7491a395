// Generators: height map, surface layers and final blend, all from the bound
// noise module. They fill caller-owned maps and allocate nothing.
#include "synth/Generators.h"

#include <cmath>
#include <cstddef>
#include <cstdlib>

#include "synth/NoiseModule.h"

const Colour GrassPalette[5] = {0x004BA856, 0x00288754, 0x00006E00, 0x001F4F32, 0x00219A67};
const Colour RockPalette[5] = {0x008E8A96, 0x006A6673, 0x00585562, 0x004A484E, 0x00080B0F};
const Colour SnowPalette[5] = {0x00C8A0A0, 0x00A0A0A0, 0x00EBEBEB, 0x00D2C8C8, 0x00DCDCDC};

namespace {

constexpr Colour kBlack = 0x000000;
constexpr Colour kWhite = 0xFFFFFF;
constexpr int kPaletteSize = 5;
constexpr double kByteToFraction = 0.00392156862745098;  // the double nearest 1/255

// Entry y * columns + x, computed wide so large maps do not overflow int.
inline std::size_t SampleIndex(int x, int y, int columns) {
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(columns) +
           static_cast<std::size_t>(x);
}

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

}  // namespace

void GenerateHeightMap(Colour* out, int columns, int rows) {
    const int seed = std::rand() % 5000;
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < columns; ++x) {
            const double p = PerlinNoise2d(x, y, seed, 0, 0.1, 0.65, 6);
            const double a = std::sqrt(std::pow(p, 0.4));
            const double q = PerlinNoise2d(x, y, seed, 0, 0.04, 1.2, 3);
            const double e = 1.0 / (q + 0.0001);
            const double t = 1.0 - std::pow(a, e);
            out[SampleIndex(x, y, columns)] = GetNoiseColor(kBlack, kWhite, t);
        }
    }
}

void GenerateLayer(Colour* out, int columns, int rows, const Colour* palette, double paramA,
                   double paramB) {
    const int seed = std::rand() % 50000;
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < columns; ++x) {
            const double w = PerlinNoise2d(x, y, seed, 0, paramA, paramB, 5);
            const double f = PerlinNoise2d(x, y, seed, 0, 0.9, 0.65, 5);
            const double g = PerlinNoise2d(x, y, seed, 0, 0.4, 0.35, 2);
            out[SampleIndex(x, y, columns)] =
                GetNoiseColor(palette[PaletteIndex(f)], palette[PaletteIndex(g)], w);
        }
    }
}

void GenerateSurfaceLayers(Colour* grass, Colour* rock, Colour* snow, int columns, int rows) {
    GenerateLayer(grass, columns, rows, GrassPalette, 0.9, 0.6);
    GenerateLayer(rock, columns, rows, RockPalette, 0.9, 0.6);
    GenerateLayer(snow, columns, rows, SnowPalette, 0.9, 0.6);
}

void BlendFinalTexture(Colour* final, const Colour* grass, const Colour* rock, const Colour* snow,
                       const Colour* heights, double threshold, int columns, int rows) {
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < columns; ++x) {
            const std::size_t k = SampleIndex(x, y, columns);
            const double a = static_cast<double>(RedOf(heights[k])) * kByteToFraction;
            if (a <= threshold) {
                final[k] = GetNoiseColor(grass[k], rock[k], a / threshold);
            } else {
                final[k] = GetNoiseColor(rock[k], snow[k], (a - threshold) / (1.0 - threshold));
            }
        }
    }
}
