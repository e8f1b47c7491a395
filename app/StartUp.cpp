// Start-up: the box texts, the synthesis behind the boxes, the terrain's set-up and the
// start camera.
#include "app/StartUp.h"

#include <cmath>

#include "app/Walk.h"
#include "core/Colour.h"
#include "core/Constants.h"
#include "render/GLView.h"
#include "synth/Synthesis.h"
#include "terrain/SetUp.h"
#include "terrain/Terrain.h"

const char kNoLibraryText[] = "Не могу найти необходимую ДЛЛ!";
const char kNoLibraryCaption[] = "Ошибка при загрузке модуля генерации!";
// "ОК" in Cyrillic letters, as the Russian button reads.
const char kProgressCaption[] = "Нажмите ОК для продолжения";
const char kHeightMapText[] = "Генерирую карту высот....";
const char kLayersText[] = "Генерирую текстуры....";
const char kBlendText[] = "Строю итоговую текстуру....";

namespace {

// The progress box text shown before a stage.
const char* StageText(SynthesisStage stage) {
    switch (stage) {
        case SynthesisStage::kHeightMap: return kHeightMapText;
        case SynthesisStage::kLayers: return kLayersText;
        case SynthesisStage::kBlend: return kBlendText;
    }
    return kBlendText;
}

}  // namespace

// SetUpTerrain takes kGridSamples square maps.
static_assert(kStartUpSynthesis.m_nColumns == kGridSamples &&
              kStartUpSynthesis.m_nRows == kGridSamples);

bool SynthesiseTerrain(CTerrain& terrain, const ProgressBox& showProgress, int threads) {
    SynthesisMaps maps;
    const bool done = Synthesise(
        kStartUpSynthesis,
        [&showProgress](SynthesisStage stage) { return showProgress(StageText(stage)); }, &maps,
        threads);
    if (!done) return false;
    SetUpTerrain(terrain, maps.m_pHeights.get(), maps.m_pColours.get());
    return true;
}

void PlaceStartCamera(CGLView& view, double& heading, const CTerrain& terrain, int width,
                      int height) {
    Camera& camera = view.m_camera;
    camera.eyeX = 0.0;
    camera.eyeZ = 0.0;
    camera.farPlane = kStartFarPlane;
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
