// synth_preview: renders synthesised terrains to PNG and measures how their
// heights and palette picks are spread, to judge the noise by eye and number.
//
//   synth_preview [--out DIR] SEED...   for each seed (the value given to srand):
//       DIR/height_SEED.png   grey height map, north (row 0) at the top
//       DIR/colour_SEED.png   final colour map, lit from the north-west
//       DIR/view_SEED.png     the view from the start position (grid centre,
//                             eye 125 units above ground, looking along +z)
//   synth_preview --stats N             height bands and palette index shares
//                                       over seeds 1..N
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/Colour.h"
#include "core/Constants.h"
#include "synth/Generators.h"
#include "synth/NoiseModule.h"
#include "synth/RowBands.h"
#include "terrain/SetUp.h"
#include "terrain/Terrain.h"
#include "tools/Png.h"
#include "world/World.h"

namespace {

constexpr int kSide = kGridSamples;

// One seed's terrain as the start-up synthesises and sets it up. The pictures
// read its height and colour maps (kSide x kSide, row-major) and its scale.
struct Maps {
    CTerrain terrain;
    const Colour* heights = nullptr;
    const Colour* final = nullptr;
    double heightScale = 0.0;  // world units for height byte 255
    double cell = 0.0;         // world units per grid step
};

// The start-up's synthesis for `seed` (the value given to srand), on every core.
void Synthesise(unsigned seed, Maps* maps) {
    std::srand(seed);
    const World world(DrawSynthesisSeeds());
    RegionMaps region = RegionMaps::ForStages(kStartRegion, false);
    world.SynthesiseByStage(kStartRegion, StageNotice(), region.Maps(), SynthesisThreads());
    SetUpTerrain(maps->terrain, region.heights.data(), region.colours.data());
    maps->heights = maps->terrain.m_pHeights;
    maps->final = maps->terrain.m_pColours;
    maps->heightScale = maps->terrain.m_dHeightScale;
    maps->cell = maps->terrain.m_dCellSize;
}

// ---- PNG writing -----------------------------------------------------------------

// Write width x height Colours (row 0 at the top) as an opaque PNG.
bool WriteColourPng(const std::string& path, const std::vector<Colour>& pixels, int width,
                    int height) {
    std::vector<std::uint32_t> argb(pixels.size());
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        const Colour c = pixels[i];
        argb[i] = 0xFF000000u | (RedOf(c) << 16) | (GreenOf(c) << 8) | BlueOf(c);
    }
    return WritePng(path, width, height, argb.data());
}

// ---- Pictures -----------------------------------------------------------------

// Height in world units of sample (u, v), the nearest edge sample off the grid.
double HeightAtSample(const Maps& maps, int u, int v) {
    u = std::clamp(u, 0, kSide - 1);
    v = std::clamp(v, 0, kSide - 1);
    return RedOf(maps.heights[static_cast<std::size_t>(v) * kSide + u]) / 255.0 * maps.heightScale;
}

// Bilinear ground height in world units at grid coordinates (u, v).
double GroundAt(const Maps& maps, double u, double v) {
    const int u0 = static_cast<int>(std::floor(u));
    const int v0 = static_cast<int>(std::floor(v));
    const double fu = u - u0, fv = v - v0;
    const double a =
        HeightAtSample(maps, u0, v0) * (1 - fu) + HeightAtSample(maps, u0 + 1, v0) * fu;
    const double b =
        HeightAtSample(maps, u0, v0 + 1) * (1 - fu) + HeightAtSample(maps, u0 + 1, v0 + 1) * fu;
    return a * (1 - fv) + b * fv;
}

// A colour with each channel times `light` (held to 0..1.6), capped at 255.
Colour Shade(Colour c, double light) {
    light = std::clamp(light, 0.0, 1.6);
    auto ch = [light](std::uint32_t v) {
        return std::min(255u, static_cast<std::uint32_t>(v * light));
    };
    return MakeColour(ch(RedOf(c)), ch(GreenOf(c)), ch(BlueOf(c)));
}

// Lambert light from the north-west, from the height map's slope.
double LightAt(const Maps& maps, int u, int v) {
    const double dx =
        (HeightAtSample(maps, u + 1, v) - HeightAtSample(maps, u - 1, v)) / (2 * maps.cell);
    const double dz =
        (HeightAtSample(maps, u, v + 1) - HeightAtSample(maps, u, v - 1)) / (2 * maps.cell);
    const double nx = -dx, ny = 1.0, nz = -dz;
    const double len = std::sqrt(nx * nx + ny * ny + nz * nz);
    const double lx = -0.5, ly = 0.7, lz = -0.5;
    const double llen = std::sqrt(lx * lx + ly * ly + lz * lz);
    return 0.35 + 0.85 * std::max(0.0, (nx * lx + ny * ly + nz * lz) / (len * llen));
}

// The final colour map, lit by LightAt.
std::vector<Colour> ReliefPicture(const Maps& maps) {
    std::vector<Colour> out(kSide * kSide);
    for (int v = 0; v < kSide; ++v) {
        for (int u = 0; u < kSide; ++u) {
            out[static_cast<std::size_t>(v) * kSide + u] =
                Shade(maps.final[static_cast<std::size_t>(v) * kSide + u], LightAt(maps, u, v));
        }
    }
    return out;
}

// Column-by-column ray march over the height field from the start position:
// grid (125, 125), eye 125 units above the ground, looking along +z, 45
// degrees vertical field of view, far plane 2500, a 4:3 picture.
std::vector<Colour> ViewPicture(const Maps& maps, int width, int height) {
    const double kEye = kEyeHeight, kFar = kFarPlane;
    const double tanHalf = std::tan(22.5 * M_PI / 180.0);
    const double aspect = static_cast<double>(width) / height;
    const double eyeU = kSide / 2.0, eyeV = kSide / 2.0;
    const double eyeY = GroundAt(maps, eyeU, eyeV) + kEye;
    const double focal = (height / 2.0) / tanHalf;

    std::vector<Colour> out(static_cast<std::size_t>(width) * height, MakeColour(150, 190, 235));
    for (int col = 0; col < width; ++col) {
        const double sx = ((col + 0.5) / width * 2.0 - 1.0) * tanHalf * aspect;  // x per unit depth
        int lowest = height;  // first row not yet drawn, from the bottom
        for (double depth = 2.0; depth < kFar && lowest > 0;
             depth += std::max(1.0, depth * 0.004)) {
            const double u = eyeU + sx * depth / maps.cell;
            const double v = eyeV + depth / maps.cell;
            if (u < 0 || u > kSide - 1 || v > kSide - 1) break;
            const double ground = GroundAt(maps, u, v);
            int row = static_cast<int>(height / 2.0 - (ground - eyeY) / depth * focal);
            row = std::max(row, 0);
            if (row < lowest) {
                const int iu = static_cast<int>(u), iv = static_cast<int>(v);
                const Colour c = Shade(maps.final[static_cast<std::size_t>(iv) * kSide + iu],
                                       LightAt(maps, iu, iv));
                for (int r = row; r < lowest; ++r)
                    out[static_cast<std::size_t>(r) * width + col] = c;
                lowest = row;
            }
        }
    }
    return out;
}

// The height map as grey pixels.
std::vector<Colour> HeightPicture(const Maps& maps) {
    std::vector<Colour> out(kSide * kSide);
    for (std::size_t k = 0; k < out.size(); ++k) {
        const std::uint32_t h = RedOf(maps.heights[k]);
        out[k] = MakeColour(h, h, h);
    }
    return out;
}

// ---- Statistics ------------------------------------------------------------------

// The palette index a layer picks for a noise value.
// Print, over seeds 1..seeds: the height bands and tenths, how many start views
// show all three layers, the palette index shares, and the height field's spread.
void PrintStats(int seeds) {
    double bands[3] = {0, 0, 0};
    double tenths[10] = {};
    double indexShares[2][6] = {};  // [first/second field][index 0..4, 5 = at or above 5/6]
    double raw[4] = {0, 0, 0, 0};   // noise fields: sums for mean and spread
    std::vector<double> rawValues;
    int seedsShowingAll = 0;  // grass, rock and snow all in the view from the start
    Maps maps;
    for (int s = 1; s <= seeds; ++s) {
        std::srand(static_cast<unsigned>(s));
        std::vector<int> drawn(4);
        for (int& d : drawn) d = std::rand();
        Synthesise(static_cast<unsigned>(s), &maps);
        for (std::size_t k = 0; k < static_cast<std::size_t>(kSide) * kSide; ++k) {
            const double t = RedOf(maps.heights[k]) / 255.0;
            bands[t < 0.5 ? 0 : (t <= 0.75 ? 1 : 2)] += 1;
            tenths[std::min(9, static_cast<int>(t * 10))] += 1;
        }
        // The wedge the start view covers: rows ahead of the centre, within
        // the horizontal half angle of a 45-degree, 4:3 view (about 28.5 degrees).
        int wedge[3] = {0, 0, 0}, wedgeSamples = 0;
        for (int v = kSide / 2 + 1; v < kSide; ++v) {
            const double halfWidth = (v - kSide / 2) * 0.543;
            for (int u = 0; u < kSide; ++u) {
                if (std::fabs(u - kSide / 2) > halfWidth) continue;
                const double t =
                    RedOf(maps.heights[static_cast<std::size_t>(v) * kSide + u]) / 255.0;
                ++wedgeSamples;
                if (t < 0.25) ++wedge[0];              // mostly grass
                if (t > 0.35 && t < 0.65) ++wedge[1];  // mostly rock
                if (t > 0.8) ++wedge[2];               // mostly snow
            }
        }
        if (wedge[0] > wedgeSamples / 100 && wedge[1] > wedgeSamples / 100 &&
            wedge[2] > wedgeSamples / 100) {
            ++seedsShowingAll;
        }
        for (int layer = 1; layer <= 3; ++layer) {
            const int seed = drawn[layer] % 50000;
            for (int y = 0; y < kSide; ++y) {
                for (int x = 0; x < kSide; ++x) {
                    const double f = PerlinNoise2d(x, y, seed, 0, 0.9, 0.65, 5);
                    const double g = PerlinNoise2d(x, y, seed, 0, 0.4, 0.35, 2);
                    indexShares[0][f >= 5.0 / 6.0 ? 5 : PaletteIndex(f)] += 1;
                    indexShares[1][g >= 5.0 / 6.0 ? 5 : PaletteIndex(g)] += 1;
                }
            }
        }
        const int hseed = drawn[0] % 5000;
        for (int y = 0; y < kSide; ++y) {
            for (int x = 0; x < kSide; ++x) {
                const double p = PerlinNoise2d(x, y, hseed, 0, 0.1, 0.65, 6);
                raw[0] += p;
                raw[1] += p * p;
                rawValues.push_back(p);
            }
        }
    }
    const double samples = static_cast<double>(seeds) * kSide * kSide;
    std::printf(
        "height bands over %d seeds: below 0.5 %.1f%%, 0.5-0.75 %.1f%%, above 0.75 %.1f%%\n", seeds,
        100 * bands[0] / samples, 100 * bands[1] / samples, 100 * bands[2] / samples);
    std::printf(
        "seeds whose start view holds grass, rock and snow (each over 1%% of it): %d of %d\n",
        seedsShowingAll, seeds);
    std::printf("heights by tenths:");
    for (const double n : tenths) std::printf(" %.1f", 100 * n / samples);
    std::printf("\n");
    const char* names[2] = {"first index field (0.9, 0.65, 5)",
                            "second index field (0.4, 0.35, 2)"};
    for (int f = 0; f < 2; ++f) {
        std::printf("%s:", names[f]);
        for (int i = 0; i < 6; ++i) {
            std::printf(" %s%d %.1f%%", i == 5 ? ">=5/6 (held to 4): " : "", i < 5 ? i : 5,
                        100 * indexShares[f][i] / (3 * samples));
        }
        std::printf("\n");
    }
    std::sort(rawValues.begin(), rawValues.end());
    const double mean = raw[0] / samples;
    std::printf(
        "height field p (0.1, 0.65, 6): mean %.3f sd %.3f, 2.5%% %.3f, 16%% %.3f, 84%% %.3f, "
        "97.5%% %.3f\n",
        mean, std::sqrt(raw[1] / samples - mean * mean),
        rawValues[static_cast<std::size_t>(0.025 * rawValues.size())],
        rawValues[static_cast<std::size_t>(0.16 * rawValues.size())],
        rawValues[static_cast<std::size_t>(0.84 * rawValues.size())],
        rawValues[static_cast<std::size_t>(0.975 * rawValues.size())]);
}

}  // namespace

int main(int argc, char** argv) {
    if (!LoadNoiseModule()) {
        std::fprintf(stderr, "synth_preview: cannot bind %s beside the program\n",
                     kNoiseLibraryName);
        return 1;
    }
    std::string outDir = ".";
    int written = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--stats") == 0 && i + 1 < argc) {
            PrintStats(std::atoi(argv[++i]));
            continue;
        }
        if (std::strcmp(argv[i], "--out") == 0 && i + 1 < argc) {
            outDir = argv[++i];
            continue;
        }
        const unsigned seed = static_cast<unsigned>(std::strtoul(argv[i], nullptr, 10));
        Maps maps;
        Synthesise(seed, &maps);
        const std::string tag = std::to_string(seed) + ".png";
        const bool ok =
            WriteColourPng(outDir + "/height_" + tag, HeightPicture(maps), kSide, kSide) &&
            WriteColourPng(outDir + "/colour_" + tag, ReliefPicture(maps), kSide, kSide) &&
            WriteColourPng(outDir + "/view_" + tag, ViewPicture(maps, 640, 480), 640, 480);
        if (!ok) {
            std::fprintf(stderr, "synth_preview: cannot write the pictures of seed %u to %s\n",
                         seed, outDir.c_str());
            return 1;
        }
        ++written;
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: synth_preview [--out DIR] SEED... | --stats N\n");
        return 2;
    }
    return 0;
}
