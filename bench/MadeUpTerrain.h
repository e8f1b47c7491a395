// A smooth made-up landscape for the benchmarks that need a terrain but not a
// synthesis: heights from a few sines, coloured grass, rock and snow by height,
// placed as the start-up places the synthesised one.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "core/Colour.h"
#include "core/Constants.h"
#include "terrain/SetUp.h"
#include "terrain/Terrain.h"

inline void MakeUpTerrain(CTerrain& terrain) {
    constexpr int kSide = kGridSamples;
    std::vector<Colour> heights(kSide * kSide), colours(kSide * kSide);
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            const double h = 0.5 + 0.25 * std::sin(x * 0.05) * std::cos(y * 0.04) +
                             0.2 * std::sin((x + 2 * y) * 0.013);
            const auto red = static_cast<std::uint32_t>(std::fmin(std::fmax(h, 0.0), 1.0) * 255.0);
            heights[y * kSide + x] = MakeColour(red, red, red);
            colours[y * kSide + x] = red > 180   ? MakeColour(240, 240, 250)
                                     : red > 120 ? MakeColour(120, 110, 100)
                                                 : MakeColour(40, 140 + red / 4, 40);
        }
    }
    SetUpTerrain(terrain, heights.data(), colours.data());
}
