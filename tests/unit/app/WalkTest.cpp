// Walking: W/S steps along the view with the eye trailing the ground, A/D turns.
#include <SDL_keyboard.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "app/StartUp.h"
#include "app/Walk.h"
#include "core/Colour.h"
#include "core/Constants.h"
#include "render/TerrainView.h"
#include "terrain/SetUp.h"
#include "terrain/Terrain.h"

namespace {

bool SameCamera(const Camera& a, const Camera& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// A terrain set up as the start-up does, whose height byte is its row number, so
// that the ground rises along +z, the start direction of view.
class WalkTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::vector<Colour> heights(kGridSamples * kGridSamples);
        for (int row = 0; row < kGridSamples; ++row)
            for (int col = 0; col < kGridSamples; ++col)
                heights[row * kGridSamples + col] = MakeColour(row, row, row);
        SetUpTerrain(m_terrain, heights.data(), heights.data());
        PlaceStartCamera(m_view, m_heading, m_terrain, 640, 480);
        m_start = m_view.m_camera;
    }

    bool Press(Key key) { return WalkKey(key, m_view.m_camera, m_heading, m_terrain); }
    const Camera& camera() const { return m_view.m_camera; }

    CTerrain m_terrain;
    CTerrainView m_view;
    double m_heading = 0.0;
    Camera m_start;
};

TEST(LookDirectionTest, IsTheUnitVectorFromEyeToTarget) {
    Camera c;
    c.eyeX = 1.0, c.eyeY = 2.0, c.eyeZ = 3.0;
    c.targetX = 4.0, c.targetY = 2.0, c.targetZ = 7.0;
    Direction d = LookDirection(c);
    EXPECT_DOUBLE_EQ(d.x, 0.6);
    EXPECT_DOUBLE_EQ(d.y, 0.0);
    EXPECT_DOUBLE_EQ(d.z, 0.8);

    c.targetY = 14.0;  // (3, 12, 4): length 13
    d = LookDirection(c);
    EXPECT_DOUBLE_EQ(d.x, 3.0 / 13.0);
    EXPECT_DOUBLE_EQ(d.y, 12.0 / 13.0);
    EXPECT_DOUBLE_EQ(d.z, 4.0 / 13.0);
}

TEST_F(WalkTest, OneStepForwardFromTheStartKeepsTheStartHeight) {
    ASSERT_TRUE(Press(Key::kW));
    EXPECT_DOUBLE_EQ(camera().eyeZ, 5.0);
    // The start target lies at 300 cos(1.5707963), a hair to the +x side.
    EXPECT_GT(camera().eyeX, 0.0);
    EXPECT_LT(camera().eyeX, 1e-6);
    // The ground was sampled under the start position, not under z = 5.
    EXPECT_EQ(camera().eyeY, m_start.eyeY);
    EXPECT_EQ(camera().targetY, m_start.eyeY);
    EXPECT_NE(m_terrain.HeightAt(125.0f, 125.5f), m_terrain.HeightAt(125.0f, 125.0f));
    EXPECT_DOUBLE_EQ(camera().targetZ, camera().eyeZ + 300.0);
    EXPECT_EQ(camera().targetX, camera().eyeX + 300.0 * std::cos(90.0 * 0.017453292222222222));
    EXPECT_EQ(m_heading, 90.0);
}

TEST_F(WalkTest, StepForwardThenBackReturnsAtTheHeightReachedByTheFirstStep) {
    ASSERT_TRUE(Press(Key::kW));
    ASSERT_TRUE(Press(Key::kS));
    EXPECT_NEAR(camera().eyeX, 0.0, 1e-12);
    EXPECT_NEAR(camera().eyeZ, 0.0, 1e-12);
    // S sampled the ground under z = 5 (grid row 125.5): halfway between the
    // rows 125 and 126, whose bytes are 125 and 126.
    const double rowHeight = 400.0 / 255.0;
    EXPECT_NEAR(camera().eyeY, 125.5 * rowHeight + 125.0, 1e-3);
    EXPECT_EQ(camera().eyeY, static_cast<double>(m_terrain.HeightAt(125.0f, 125.5f)) + 125.0);
    EXPECT_EQ(camera().targetY, camera().eyeY);
}

TEST_F(WalkTest, TurnsChangeHeadingAndTargetOnly) {
    struct Turn {
        Key key;
        double heading;
    };
    for (const Turn t : {Turn{Key::kD, 92.0}, Turn{Key::kA, 88.0}}) {
        m_view.m_camera = m_start;
        m_heading = 90.0;
        // Stand where the ground under the eye differs from its height: a turn
        // must not take the ground.
        m_view.m_camera.eyeY = m_view.m_camera.targetY = 1000.0;
        ASSERT_TRUE(Press(t.key));
        EXPECT_EQ(m_heading, t.heading);
        EXPECT_EQ(camera().eyeX, m_start.eyeX);
        EXPECT_EQ(camera().eyeZ, m_start.eyeZ);
        EXPECT_EQ(camera().eyeY, 1000.0);
        EXPECT_EQ(camera().targetY, 1000.0);
        const double a = t.heading * 0.017453292222222222;
        EXPECT_EQ(camera().targetX, camera().eyeX + 300.0 * std::cos(a));
        EXPECT_EQ(camera().targetZ, camera().eyeZ + 300.0 * std::sin(a));
        // Degrees are turned into radians with 3.1415926 / 180, not pi / 180;
        // the two differ visibly at 300 units.
        const double b = t.heading * (3.14159265358979323846 / 180.0);
        EXPECT_GT(std::fabs(camera().targetX - 300.0 * std::cos(b)), 1e-6);
    }
}

TEST_F(WalkTest, HeadingIsNeverWrapped) {
    for (int i = 0; i < 180; ++i) ASSERT_TRUE(Press(Key::kD));
    EXPECT_EQ(m_heading, 450.0);
    EXPECT_EQ(camera().eyeX, m_start.eyeX);
    EXPECT_EQ(camera().eyeZ, m_start.eyeZ);
    EXPECT_EQ(camera().targetX, camera().eyeX + 300.0 * std::cos(450.0 * kDegToRad));
    // 360 degrees of 3.1415926 / 180 fall 1.1e-7 rad short of a full turn:
    // the view is the start view to within 3.2e-5 units at the target.
    EXPECT_NEAR(camera().targetX, m_start.targetX, 1e-4);
    EXPECT_NEAR(camera().targetZ, m_start.targetZ, 1e-4);
}

TEST_F(WalkTest, OtherKeysChangeNothing) {
    // Leave the start first so that a reset to the start would show too.
    ASSERT_TRUE(Press(Key::kW));
    ASSERT_TRUE(Press(Key::kD));
    const Camera before = camera();
    const double headingBefore = m_heading;
    // Every key but the four letters, by its place on the keyboard.
    for (const SDL_Scancode scancode :
         {SDL_SCANCODE_LEFT, SDL_SCANCODE_UP, SDL_SCANCODE_RIGHT, SDL_SCANCODE_DOWN, SDL_SCANCODE_Q,
          SDL_SCANCODE_SPACE, SDL_SCANCODE_RETURN, SDL_SCANCODE_ESCAPE, SDL_SCANCODE_LSHIFT,
          SDL_SCANCODE_LCTRL, SDL_SCANCODE_LALT, SDL_SCANCODE_CAPSLOCK, SDL_SCANCODE_F4,
          SDL_SCANCODE_TAB, SDL_SCANCODE_BACKSPACE, SDL_SCANCODE_KP_8, SDL_SCANCODE_0,
          SDL_SCANCODE_UNKNOWN}) {
        EXPECT_FALSE(Press(KeyAt(scancode))) << SDL_GetScancodeName(scancode);
        EXPECT_TRUE(SameCamera(camera(), before)) << SDL_GetScancodeName(scancode);
        EXPECT_EQ(m_heading, headingBefore) << SDL_GetScancodeName(scancode);
    }
}

// The walk reads a key's place on the keyboard, so the letters act whatever
// Shift, Caps Lock or the layout (a French AZERTY, a Russian one) make of them.
TEST(KeyAtTest, TheFourLettersByTheirPlaceAndNothingElse) {
    struct Case {
        SDL_Scancode scancode;
        Key key;
    };
    const Case cases[] = {
        {SDL_SCANCODE_A, Key::kA},        {SDL_SCANCODE_D, Key::kD},
        {SDL_SCANCODE_S, Key::kS},        {SDL_SCANCODE_W, Key::kW},
        {SDL_SCANCODE_Q, Key::kOther},    {SDL_SCANCODE_Z, Key::kOther},
        {SDL_SCANCODE_E, Key::kOther},    {SDL_SCANCODE_UP, Key::kOther},
        {SDL_SCANCODE_KP_2, Key::kOther}, {SDL_SCANCODE_UNKNOWN, Key::kOther},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KeyAt(c.scancode), c.key) << SDL_GetScancodeName(c.scancode);
    }
}

TEST_F(WalkTest, StepsOffTheNearEdgesTakeTheOffGridHeight) {
    struct Spot {
        double eyeX, eyeZ;
    };
    for (const Spot s :
         {Spot{-1245.0, 0.0}, Spot{0.0, -1245.0}, Spot{-1240.5, 300.0}, Spot{-3000.0, -3000.0}}) {
        for (Key key : {Key::kW, Key::kS}) {
            m_view.m_camera = m_start;
            m_view.m_camera.eyeX = s.eyeX;
            m_view.m_camera.eyeZ = s.eyeZ;
            m_view.m_camera.targetX = s.eyeX;
            m_view.m_camera.targetZ = s.eyeZ + 300.0;
            ASSERT_TRUE(Press(key));
            EXPECT_EQ(camera().eyeY, 105.0) << s.eyeX << ", " << s.eyeZ;
            EXPECT_EQ(camera().targetY, 105.0) << s.eyeX << ", " << s.eyeZ;
        }
    }
}

}  // namespace
