// The start's land is the bounded world's: with the world's regions as the
// patches' samples, the ground the walk asks of the patches is the ground
// the bounded terrain of the start-up's 250 x 250 maps answers, at every
// sample and at the places walking from the start reaches.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "core/Constants.h"
#include "terrain/PatchSet.h"
#include "terrain/SetUp.h"
#include "terrain/Terrain.h"
#include "world/World.h"
#include "world/WorldPatches.h"

TEST(PatchStart, TheGroundOfThe250RegionIsTheBoundedTerrains) {
    for (const unsigned seed : {1u, 20260101u}) {
        SCOPED_TRACE(seed);
        const std::optional<World> world = OpenWorld(seed);
        ASSERT_TRUE(world) << "no noise library";
        // The start-up's maps, stage by stage as the window makes them.
        RegionMaps maps = RegionMaps::ForStages(kStartRegion, false);
        ASSERT_TRUE(world->SynthesiseByStage(kStartRegion, {}, maps.Maps(), 4));
        CTerrain terrain;
        SetUpTerrain(terrain, maps.heights.data(), maps.colours.data());
        CPatchSet set(WorldPatches(*world), {});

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
