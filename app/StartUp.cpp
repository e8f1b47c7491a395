#include "app/StartUp.h"

#include <cmath>
#include <memory>

#include "app/Walk.h"
#include "core/Colour.h"
#include "core/Constants.h"
#include "render/GLView.h"
#include "synth/Generators.h"
#include "terrain/Terrain.h"

const char kNoLibraryText[] = "Не могу найти необходимую ДЛЛ!";
const char kNoLibraryCaption[] = "Ошибка при загрузке модуля генерации!";
// "ОК" in Cyrillic letters, as the Russian button reads.
const char kProgressCaption[] = "Нажмите ОК для продолжения";
const char kHeightMapText[] = "Генерирую карту высот....";
const char kLayersText[] = "Генерирую текстуры....";
const char kBlendText[] = "Строю итоговую текстуру....";

namespace {
using Map = std::unique_ptr<Colour[]>;

Map NewMap() { return Map(new Colour[kGridSamples * kGridSamples]); }
}  // namespace

bool SynthesiseTerrain(CTerrain& terrain, const ProgressBox& showProgress) {
    Map heights = NewMap();
    Map grass = NewMap();
    Map rock = NewMap();
    Map snow = NewMap();
    Map final = NewMap();

    if (!showProgress(kHeightMapText)) return false;
    GenerateHeightMap(heights.get(), kGridSamples, kGridSamples);
    if (!showProgress(kLayersText)) return false;
    GenerateSurfaceLayers(grass.get(), rock.get(), snow.get(), kGridSamples, kGridSamples);
    if (!showProgress(kBlendText)) return false;
    BlendFinalTexture(final.get(), grass.get(), rock.get(), snow.get(), heights.get(),
                      kBlendThreshold, kGridSamples, kGridSamples);
    grass.reset();
    rock.reset();
    snow.reset();

    SetUpTerrain(terrain, heights.get(), final.get());
    return true;
}

void SetUpTerrain(CTerrain& terrain, const Colour* heights, const Colour* colours) {
    terrain.SetHeightScale(40 * kCellSize);
    terrain.SetCellSize(kCellSize);
    terrain.m_dOriginY = 0.0;
    terrain.m_dOriginX = terrain.m_dOriginZ = -(kCellSize * kGridSamples) / 2;
    terrain.SetHeights(heights, kGridSamples, kGridSamples);
    terrain.SetColours(colours, kGridSamples, kGridSamples);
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
