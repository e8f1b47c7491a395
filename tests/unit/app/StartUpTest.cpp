// Start-up: the synthesis behind the progress boxes, the terrain set-up, the
// start camera, and the state a failed start-up leaves for the handlers.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/FrameLoop.h"
#include "app/StartUp.h"
#include "app/TerrainDlg.h"
#include "app/Walk.h"
#include "core/Colour.h"
#include "core/Constants.h"
#include "render/TerrainView.h"
#include "synth/NoiseModule.h"
#include "terrain/SetUp.h"
#include "terrain/Terrain.h"

namespace {

constexpr int kSamples = kGridSamples * kGridSamples;

TEST(StartUpTextsTest, AreTheRussianTextsWithCyrillicOk) {
    // Spelled with escapes so that a Latin "OK" typed into the source shows.
    EXPECT_STREQ(kProgressCaption,
                 u8"\u041d\u0430\u0436\u043c\u0438\u0442\u0435 \u041e\u041a \u0434\u043b\u044f "
                 u8"\u043f\u0440\u043e\u0434\u043e\u043b\u0436\u0435\u043d\u0438\u044f");
    EXPECT_STREQ(kHeightMapText, u8"Генерирую карту высот....");
    EXPECT_STREQ(kLayersText, u8"Генерирую текстуры....");
    EXPECT_STREQ(kBlendText, u8"Строю итоговую текстуру....");
    EXPECT_STREQ(kNoLibraryText, u8"Не могу найти необходимую ДЛЛ!");
    EXPECT_STREQ(kNoLibraryCaption, u8"Ошибка при загрузке модуля генерации!");
}

// A scripted noise module that counts its calls per start-up stage (the number
// of progress boxes shown so far) and marks the colours of each stage.
struct Script {
    int boxes = 0;
    int noiseCalls[4] = {};
    int colourCalls[4] = {};
    std::vector<std::string> texts;
};
Script* script = nullptr;

const Colour kHeightStageColour = MakeColour(0x80, 0x80, 0x80);
const Colour kLayerStageColour = MakeColour(0x11, 0x22, 0x33);
const Colour kBlendStageColour = MakeColour(0x56, 0x34, 0x12);

extern "C" double ScriptedNoise(int, int, int, int, double, double, int) {
    ++script->noiseCalls[script->boxes];
    return 0.5;
}

extern "C" Colour ScriptedColour(Colour, Colour, double) {
    ++script->colourCalls[script->boxes];
    switch (script->boxes) {
        case 1: return kHeightStageColour;
        case 2: return kLayerStageColour;
        default: return kBlendStageColour;
    }
}

TEST(SynthesiseTerrainTest, EachStageRunsAfterItsBoxAndTheTerrainGetsHeightsAndFinalColours) {
    Script s;
    script = &s;
    PerlinNoise2d = ScriptedNoise;
    GetNoiseColor = ScriptedColour;
    PerlinNoise2dRow = nullptr;  // every sample through the script

    CTerrain terrain;
    // One thread: the script counts its calls without a lock.
    const bool done = SynthesiseTerrain(
        terrain,
        [&s](const char* text) {
            s.texts.push_back(text);
            ++s.boxes;
            return true;
        },
        1);
    EXPECT_TRUE(done);
    PerlinNoise2d = nullptr;
    GetNoiseColor = nullptr;
    script = nullptr;

    EXPECT_EQ(s.texts, (std::vector<std::string>{kHeightMapText, kLayersText, kBlendText}));
    // Nothing generates before the first box; every stage runs behind its box.
    EXPECT_EQ(s.noiseCalls[0] + s.colourCalls[0], 0);
    EXPECT_EQ(s.colourCalls[1], kSamples);      // the height map
    EXPECT_EQ(s.colourCalls[2], 3 * kSamples);  // three layers
    EXPECT_EQ(s.colourCalls[3], kSamples);      // the blend
    EXPECT_GT(s.noiseCalls[1], 0);
    EXPECT_GT(s.noiseCalls[2], 0);

    EXPECT_EQ(terrain.m_nColumns, kGridSamples);
    EXPECT_EQ(terrain.m_nRows, kGridSamples);
    EXPECT_EQ(terrain.m_dHeightScale, 400.0);
    EXPECT_EQ(terrain.m_dCellSize, 10.0);
    EXPECT_EQ(terrain.m_dOriginX, -1250.0);
    EXPECT_EQ(terrain.m_dOriginY, 0.0);
    EXPECT_EQ(terrain.m_dOriginZ, -1250.0);
    int wrongHeights = 0, wrongColours = 0;
    for (int k = 0; k < kSamples; ++k) {
        wrongHeights += terrain.m_pHeights[k] != kHeightStageColour;
        wrongColours += terrain.m_pColours[k] != kBlendStageColour;
    }
    EXPECT_EQ(wrongHeights, 0) << "the heights must come from the height map";
    EXPECT_EQ(wrongColours, 0) << "the colours must come from the final colour map";
}

TEST(SynthesiseTerrainTest, ABoxThatSaysStopEndsTheStartUpThereAndLeavesTheTerrainAlone) {
    struct Case {
        int stopAtBox;  // 1: before the height map, 2: before the layers, 3: before the blend
        std::vector<std::string> texts;
    };
    const Case cases[] = {
        {1, {kHeightMapText}},
        {2, {kHeightMapText, kLayersText}},
        {3, {kHeightMapText, kLayersText, kBlendText}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "stop at box " << c.stopAtBox);
        Script s;
        script = &s;
        PerlinNoise2d = ScriptedNoise;
        GetNoiseColor = ScriptedColour;
        PerlinNoise2dRow = nullptr;
        CTerrain terrain;
        const bool done = SynthesiseTerrain(
            terrain,
            [&](const char* text) {
                s.texts.push_back(text);
                return ++s.boxes != c.stopAtBox;
            },
            1);
        PerlinNoise2d = nullptr;
        GetNoiseColor = nullptr;
        script = nullptr;

        EXPECT_FALSE(done);
        EXPECT_EQ(s.texts, c.texts);
        // Nothing behind the box that said stop, nor behind any later one.
        for (int stage = c.stopAtBox; stage <= 3; ++stage) {
            EXPECT_EQ(s.noiseCalls[stage] + s.colourCalls[stage], 0) << "stage " << stage;
        }
        EXPECT_EQ(terrain.m_nColumns, 1);
        EXPECT_EQ(terrain.m_nRows, 1);
        EXPECT_EQ(terrain.m_dCellSize, 1.0);
        EXPECT_EQ(terrain.m_dHeightScale, 0.0);
    }
}

// A terrain whose centre sample is low and different from its neighbours, so
// that the start height shows which sample was asked and in what precision.
class StartCameraTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::vector<Colour> heights(kSamples, MakeColour(200, 200, 200));
        heights[125 * kGridSamples + 125] = MakeColour(10, 10, 10);
        SetUpTerrain(m_terrain, heights.data(), heights.data());
    }
    CTerrain m_terrain;
    CTerrainView m_view;
    double m_heading = 0.0;
};

TEST_F(StartCameraTest, StandsOverTheCentreAtEyeHeightLookingAlongZ) {
    PlaceStartCamera(m_view, m_heading, m_terrain, 566, 403);
    const Camera& c = m_view.m_camera;
    EXPECT_EQ(c.eyeX, 0.0);
    EXPECT_EQ(c.eyeZ, 0.0);
    EXPECT_EQ(c.farPlane, 2500.0);
    EXPECT_EQ(m_view.m_nWidth, 566);
    EXPECT_EQ(m_view.m_nHeight, 403);
    EXPECT_EQ(m_heading, 90.0);

    // The literal 1.5707963 rather than pi / 2: the target is a hair to +x.
    EXPECT_EQ(c.targetX, 300.0 * std::cos(1.5707963));
    EXPECT_GT(c.targetX, 0.0);
    EXPECT_EQ(c.targetX, 300.0 * std::cos(90.0 * kDegToRad));
    EXPECT_DOUBLE_EQ(c.targetZ, 300.0);

    // Sample (125, 125) in single precision, plus 125 added in double precision.
    const float ground = static_cast<float>(10.0 * static_cast<double>(kByteToUnit) * 400.0);
    const double expected = static_cast<double>(ground) + 125.0;
    ASSERT_NE(expected, static_cast<double>(ground + 125.0f)) << "fixture must tell the sums apart";
    EXPECT_EQ(c.eyeY, expected);
    EXPECT_EQ(c.targetY, expected);
}

// After a failed start-up the terrain is the default 1 x 1 grid and the view is
// unbound with a 0 x 0 viewport; keys and paints still arrive.
TEST(FailedStartUpTest, HandlersNeitherReadOffTheGridNorApplyOrRender) {
    CTerrain terrain;
    CTerrainView view;
    double heading = 0.0;
    EXPECT_FALSE(CanRender(view));
    EXPECT_FALSE(CanApplyCamera(view));

    // Walking from the default eye asks the 1 x 1 grid for its ground at
    // coordinates far past its far edges (the sanitizer build checks the reads).
    for (int i = 0; i < 50; ++i) {
        for (Key key : {Key::kW, Key::kD, Key::kW, Key::kS, Key::kA, Key::kS, Key::kS}) {
            ASSERT_TRUE(WalkKey(key, view.m_camera, heading, terrain));
            ASSERT_TRUE(std::isfinite(view.m_camera.eyeY));
            ASSERT_EQ(view.m_camera.eyeY, view.m_camera.targetY);
        }
    }
    EXPECT_EQ(heading, 0.0);
    EXPECT_FALSE(CanApplyCamera(view));
    EXPECT_FALSE(CanRender(view));

    view.m_nHeight = 1;
    EXPECT_TRUE(CanApplyCamera(view));
}

// The main window's client area, as the desktop's font resolution scales it
// (the resolution itself is held to 48..480 where it is read).
TEST(MainWindowTest, Is419By284PixelsAt96DpiAndGrowsWithTheFontResolution) {
    struct Case {
        int dpi, width, height;
    };
    const Case cases[] = {
        {96, 419, 284},  {120, 524, 355}, {144, 629, 426},
        {192, 838, 568}, {48, 210, 142},  {480, 2095, 1420},
    };
    for (const Case& c : cases) {
        const WindowSize size = MainWindowClientSize(c.dpi);
        EXPECT_EQ(size.width, c.width) << c.dpi;
        EXPECT_EQ(size.height, c.height) << c.dpi;
    }
    EXPECT_STREQ(kMainWindowCaption, "Orvenna");
}

}  // namespace
