// Start-up: the progress texts, the synthesis behind the boxes, the terrain's set-up
// and the start camera.
#include "app/StartUp.h"

#include <cmath>

#include "app/Walk.h"
#include "core/Colour.h"
#include "core/Constants.h"
#include "render/GLView.h"
#include "terrain/SetUp.h"
#include "terrain/Terrain.h"

// "ОК" in Cyrillic letters, as the Russian button reads.
const char kProgressCaption[] = "Нажмите ОК для продолжения";
const char kHeightMapText[] = "Генерирую карту высот....";
const char kLayersText[] = "Генерирую текстуры....";
const char kBlendText[] = "Строю итоговую текстуру....";

namespace {

// The progress box text shown before a stage.
const char* StageText(Stage stage) {
    switch (stage) {
        case Stage::kHeightMap: return kHeightMapText;
        case Stage::kLayers: return kLayersText;
        case Stage::kBlend: return kBlendText;
    }
    return kBlendText;
}

}  // namespace

// SetUpTerrain takes kGridSamples square maps.
static_assert(kStartRegion.columns == kGridSamples && kStartRegion.rows == kGridSamples);

bool SynthesiseTerrain(CTerrain& terrain, const World& world, const ProgressBox& showProgress,
                       int threads) {
    // The five work buffers: the height map, the three layers, the final colour map.
    RegionMaps maps = RegionMaps::ForStages(kStartRegion, false);
    const bool done = world.SynthesiseByStage(
        kStartRegion, [&showProgress](Stage stage) { return showProgress(StageText(stage)); },
        maps.Maps(), threads);
    if (!done) return false;
    maps.ReleaseLayers();
    SetUpTerrain(terrain, maps.heights.data(), maps.colours.data());
    return true;
}

void PlaceStartCamera(CGLView& view, double& heading, const CTerrain& terrain, int width,
                      int height) {
    Camera& camera = view.m_camera;
    camera.eyeX = 0.0;
    camera.eyeZ = 0.0;
    camera.farPlane = kFarPlane;
    view.m_nWidth = width;
    view.m_nHeight = height;
    heading = kStartHeading;
    camera.targetX = kLookDistance * std::cos(kStartAngle);
    camera.targetZ = kLookDistance * std::sin(kStartAngle);
    // The centre of the grid, in grid units as walking computes them.
    const auto centre =
        static_cast<float>(static_cast<double>((kCellSize * kGridSamples) / 2) / kCellSize);
    camera.eyeY = camera.targetY = EyeHeightOver(terrain, centre, centre);
}
