// Start-up: the world's start region synthesised behind the progress boxes, the terrain set-up, the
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
#include "terrain/SetUp.h"
#include "terrain/Terrain.h"
#include "tests/unit/synth/ScriptedNoise.h"
#include "world/World.h"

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

// What the boxes saw of the scripted noise module: the texts shown, and the
// calls made before each box (entry n: before box n + 1; the last: in all).
struct Boxes {
    std::vector<std::string> texts;
    std::vector<std::size_t> noiseCalls, colourCalls;
    int stopAt = 0;  // the box that says stop, 0 for none

    ProgressBox Show(const ScriptedNoise& script) {
        return [this, &script](const char* text) {
            texts.push_back(text);
            noiseCalls.push_back(script.noiseCalls.size());
            colourCalls.push_back(script.colourCalls.size());
            return static_cast<int>(texts.size()) != stopAt;
        };
    }
};

const Colour kHeightStageColour = MakeColour(0x80, 0x80, 0x80);
const Colour kLayerStageColour = MakeColour(0x11, 0x22, 0x33);
const Colour kBlendStageColour = MakeColour(0x56, 0x34, 0x12);

// Each stage's mixes marked with a colour of its own: the height map's are
// black to white, the blend's mix layer colours.
Colour StageColour(const ColourCall& call) {
    if (call.first == 0x000000 && call.second == 0xFFFFFF) return kHeightStageColour;
    if (call.first == kLayerStageColour) return kBlendStageColour;
    return kLayerStageColour;
}

TEST(SynthesiseTerrainTest, EachStageRunsAfterItsBoxAndTheTerrainGetsHeightsAndFinalColours) {
    ScriptedNoise script;
    script.colour = StageColour;
    const World world(SynthesisSeeds{1, 2, 3, 4});
    CTerrain terrain;
    Boxes boxes;
    // One thread: the script's lists then hold the calls in their order.
    EXPECT_TRUE(SynthesiseTerrain(terrain, world, boxes.Show(script), 1));

    EXPECT_EQ(boxes.texts, (std::vector<std::string>{kHeightMapText, kLayersText, kBlendText}));
    // Nothing generates before the first box; every stage runs behind its box.
    EXPECT_EQ(boxes.noiseCalls[0] + boxes.colourCalls[0], 0u);
    EXPECT_EQ(boxes.colourCalls[1], 1u * kSamples);       // the height map
    EXPECT_EQ(boxes.colourCalls[2], 4u * kSamples);       // and three layers
    EXPECT_EQ(script.colourCalls.size(), 5u * kSamples);  // and the blend
    EXPECT_GT(boxes.noiseCalls[1], 0u);
    EXPECT_GT(boxes.noiseCalls[2], boxes.noiseCalls[1]);
    EXPECT_EQ(script.noiseCalls.size(), boxes.noiseCalls[2]) << "the blend reads no noise";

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
    const std::vector<std::string> all = {kHeightMapText, kLayersText, kBlendText};
    for (int stopAt = 1; stopAt <= 3; ++stopAt) {
        SCOPED_TRACE(testing::Message() << "stop at box " << stopAt);
        ScriptedNoise script;
        const World world(SynthesisSeeds{1, 2, 3, 4});
        CTerrain terrain;
        Boxes boxes;
        boxes.stopAt = stopAt;
        EXPECT_FALSE(SynthesiseTerrain(terrain, world, boxes.Show(script), 1));
        EXPECT_EQ(boxes.texts, std::vector<std::string>(all.begin(), all.begin() + stopAt));
        // Nothing behind the box that said stop.
        EXPECT_EQ(script.noiseCalls.size(), boxes.noiseCalls.back());
        EXPECT_EQ(script.colourCalls.size(), boxes.colourCalls.back());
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
