// The endless walk: its steps over the world's patches are the bounded walk's
// over the start's land, the world's end holds the eye and says so, and the
// exit line's two commands name the place and the export square centred on it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "app/CommandLine.h"
#include "app/Endless.h"
#include "app/StartUp.h"
#include "app/Walk.h"
#include "render/TerrainView.h"
#include "terrain/SetUp.h"
#include "terrain/Terrain.h"
#include "world/World.h"

TEST(EndlessExitLineTest, NamesTheRoundedPlaceAndTheSquareCentredOnIt) {
    const struct {
        std::uint32_t seed;
        double x, z;
        const char* at;      // --at
        const char* origin;  // --origin: the place's nearest sample less 512
    } cases[] = {
        {42, 0.0, 2000.0, "0,2000", "-387,-187"},
        {42, 1.6e-6, 1999.9999, "0,2000", "-387,-187"},
        {7, -0.4, 0.6, "0,1", "-387,-387"},
        // (1250 + 5) / 10 = 125.5 rounds away from zero; (1250 - 1255) / 10 = -0.5 too.
        {7, 5.0, -1255.0, "5,-1255", "-386,-513"},
        {4294967295u, -1e6, 1e6, "-1000000,1000000", "-100387,99613"},
        // At the land's two ends the square stays inside the 32-bit samples.
        {1, -21474837730.0, 21474834910.0, "-21474837730,21474834910", "-2147483648,2147482623"},
        {1, 21474834909.6, -21474837729.7, "21474834910,-21474837730", "2147482623,-2147483648"},
    };
    for (const auto& c : cases) {
        const std::string s = std::to_string(c.seed);
        EXPECT_EQ(EndlessExitLine(c.seed, c.x, c.z),
                  std::string("place ") + c.at + ": orvenna --endless --seed " + s + " --at " +
                      c.at + " starts here again, orvenna --export DIR --seed " + s +
                      " --size 1025 --origin " + c.origin + " exports the land around it")
            << c.x << ", " << c.z;
    }
}

TEST(EndlessWalkTest, StepsOverTheStartsLandAsTheBoundedWalkDoesThenGoOnPastIt) {
    const std::optional<World> world = OpenWorld(20260101u);
    ASSERT_TRUE(world) << "no noise library";
    RegionMaps maps = RegionMaps::ForStages(kStartRegion, false);
    ASSERT_TRUE(world->SynthesiseByStage(kStartRegion, {}, maps.Maps(), 4));
    CTerrain terrain;
    SetUpTerrain(terrain, maps.heights.data(), maps.colours.data());

    CTerrainView bounded, endless;
    double boundedHeading = 0.0, endlessHeading = 0.0;
    PlaceStartCamera(bounded, boundedHeading, terrain, 640, 480);
    PlaceStartCamera(endless, endlessHeading, terrain, 640, 480);
    CEndlessWalk walk(*world, [] {});
    walk.PlaceEye(endless.m_camera, 0, 0);
    ASSERT_EQ(std::memcmp(&bounded.m_camera, &endless.m_camera, sizeof(Camera)), 0);

    // Turns and steps that stay on the start's land: bit for bit the same
    // camera after every key.
    const Key keys[] = {Key::kW, Key::kW, Key::kD, Key::kW, Key::kA, Key::kA, Key::kS, Key::kW};
    for (int round = 0; round < 40; ++round) {
        for (const Key key : keys) {
            ASSERT_TRUE(WalkKey(key, bounded.m_camera, boundedHeading, terrain));
            ASSERT_TRUE(walk.Step(key, endless.m_camera, endlessHeading));
            ASSERT_EQ(std::memcmp(&bounded.m_camera, &endless.m_camera, sizeof(Camera)), 0)
                << "round " << round;
        }
    }

    // Straight on past the start's far edge (z 1,250): the ground goes on
    // as the world's, not the bounded grid's off-grid drop. Back to +z first
    // (each round turned 2 degrees left).
    for (int turn = 0; turn < 40; ++turn) walk.Step(Key::kD, endless.m_camera, endlessHeading);
    for (int step = 0; step < 600; ++step) walk.Step(Key::kW, endless.m_camera, endlessHeading);
    const Camera& far = endless.m_camera;
    ASSERT_GT(far.eyeZ, 2000.0);
    const float u = static_cast<float>((1250.0 + far.eyeX) / 10.0);
    const float v = static_cast<float>((1250.0 + far.eyeZ) / 10.0);
    const RegionMaps there = world->Synthesise(
        {static_cast<std::int32_t>(u) - 1, static_cast<std::int32_t>(v) - 1, 4, 4}, false, 1);
    std::uint32_t lowest = 255, highest = 0;
    for (const Colour c : there.heights) {
        lowest = std::min(lowest, RedOf(c));
        highest = std::max(highest, RedOf(c));
    }
    // The eye trails one step: the ground near it, within the samples around it.
    const double ground = far.eyeY - kEyeHeight;
    EXPECT_GE(ground, SampleHeight(lowest, 400.0) - 1.0);
    EXPECT_LE(ground, SampleHeight(highest, 400.0) + 1.0);
}

// Walking into the world's end: the eye stops on the land's last sample and
// the walk says it stands there, until a step takes it back.
TEST(EndlessWalkTest, StopsAtTheWorldsEndAndSaysSo) {
    const std::optional<World> world = OpenWorld(7u);
    ASSERT_TRUE(world) << "no noise library";
    CEndlessWalk walk(*world, [] {});
    const PlaceRange range = EndlessPlaceRange();
    Camera camera{};
    double heading = 0.0;
    // Far out the eye stands over the ground of its own place, not of the
    // nearest single-precision grid point (128 samples apart there).
    for (const std::int64_t back : {20, 40, 70, 110, 150}) {
        walk.PlaceEye(camera, range.most - back, range.most - 2 * back);
        EXPECT_EQ(camera.eyeY - kEyeHeight, walk.GroundOfNearestSample(camera.eyeX, camera.eyeZ))
            << back;
    }
    // Facing +x (heading 0, a turn there and back), 12 units short of the end.
    walk.PlaceEye(camera, range.most - 12, 0);
    EXPECT_FALSE(walk.AtWorldsEnd());
    ASSERT_TRUE(walk.Step(Key::kA, camera, heading));
    ASSERT_TRUE(walk.Step(Key::kD, camera, heading));
    for (int step = 0; step < 5; ++step) ASSERT_TRUE(walk.Step(Key::kW, camera, heading));
    EXPECT_EQ(camera.eyeX, static_cast<double>(range.most));
    EXPECT_TRUE(walk.AtWorldsEnd());
    EXPECT_TRUE(std::isfinite(camera.eyeY));
    // Turning in place keeps it there; a step back leaves the edge.
    ASSERT_TRUE(walk.Step(Key::kA, camera, heading));
    EXPECT_TRUE(walk.AtWorldsEnd());
    ASSERT_TRUE(walk.Step(Key::kD, camera, heading));
    ASSERT_TRUE(walk.Step(Key::kS, camera, heading));
    EXPECT_FALSE(walk.AtWorldsEnd());
    EXPECT_LT(camera.eyeX, static_cast<double>(range.most));
    // The far corner: held on both axes.
    walk.PlaceEye(camera, range.least, range.least);
    EXPECT_TRUE(walk.AtWorldsEnd());
    EXPECT_EQ(camera.eyeX, static_cast<double>(range.least));
    EXPECT_EQ(camera.eyeZ, static_cast<double>(range.least));
}
