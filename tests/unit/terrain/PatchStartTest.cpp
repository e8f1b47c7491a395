// The start's land is the bounded world's: with the synthesis's own 250 x 250
// maps as the patches' samples there, the ground the walk asks of the
// patches is the ground the bounded terrain answers, at every sample and at
// the places walking from the start reaches.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "core/Constants.h"
#include "synth/NoiseModule.h"
#include "synth/Synthesis.h"
#include "terrain/PatchSet.h"
#include "terrain/SetUp.h"
#include "terrain/Terrain.h"

namespace {

// The synthesis's maps as a patch source: samples inside the 250 region come
// from them; those outside, which the bounded terrain has not, from a made-up
// field.
PatchSource MapsSource(const SynthesisMaps& maps) {
    return [&maps](std::int32_t x0, std::int32_t y0, int samples, std::uint8_t* heights,
                   Colour* colours) {
        for (int i = 0; i < samples; ++i) {
            for (int j = 0; j < samples; ++j) {
                const std::int64_t x = std::int64_t{x0} + j, y = std::int64_t{y0} + i;
                const int k = i * samples + j;
                if (x >= 0 && y >= 0 && x < kGridSamples && y < kGridSamples) {
                    const std::int64_t entry = y * kGridSamples + x;
                    heights[k] = static_cast<std::uint8_t>(RedOf(maps.m_pHeights[entry]));
                    colours[k] = maps.m_pColours[entry];
                } else {
                    heights[k] = static_cast<std::uint8_t>(x * 7 + y * 3);
                    colours[k] = 0;
                }
            }
        }
    };
}

}  // namespace

TEST(PatchStart, TheGroundOfThe250RegionIsTheBoundedTerrains) {
    ASSERT_TRUE(LoadNoiseModule());
    for (const unsigned seed : {1u, 20260101u}) {
        SCOPED_TRACE(seed);
        std::srand(seed);
        SynthesisMaps maps;
        ASSERT_TRUE(Synthesise(kStartUpSynthesis, {}, &maps));
        CTerrain terrain;
        SetUpTerrain(terrain, maps.m_pHeights.get(), maps.m_pColours.get());
        CPatchSet set(MapsSource(maps), {});

        // Every sample the bounded query blends with its true neighbours.
        for (int v = 1; v <= kGridSamples - 2; ++v) {
            for (int u = 1; u <= kGridSamples - 2; ++u) {
                ASSERT_EQ(set.HeightAt(u, v), terrain.HeightAt(u, v)) << u << ", " << v;
            }
        }
        // The eye's places on walks from the start, with the walk's grid
        // coordinates: the start, then 5 units a step in many directions.
        const int half = (kCellSize * kGridSamples) / 2;
        for (int heading = 0; heading < 360; heading += 7) {
            const double a = heading * 0.017453292222222222;
            for (int step = 0; step < 240; ++step) {
                const double x = 5.0 * step * std::cos(a), z = 5.0 * step * std::sin(a);
                const auto u = static_cast<float>((half + x) / kCellSize);
                const auto v = static_cast<float>((half + z) / kCellSize);
                if (u >= kGridSamples - 1 || v >= kGridSamples - 1 || u < 1 || v < 1) break;
                ASSERT_EQ(set.HeightAt(u, v), terrain.HeightAt(u, v)) << x << ", " << z;
            }
        }
    }
}
