// The program-wide objects. They live in this one translation unit so that the
// language fixes their order: constructed as written (application, view,
// terrain), destroyed in reverse at exit, so the terrain frees its arrays and
// the view gives back its contexts before the application object goes.
#include <cstdint>

#include "app/TerrainApp.h"
#include "render/TerrainView.h"
#include "terrain/Terrain.h"

CTerrainApp theApp;
CTerrainView theView;
CTerrain theTerrain;

double heading = 0.0;
std::uint32_t lastFrameTick = 0;
