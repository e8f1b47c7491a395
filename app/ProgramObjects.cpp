// The program-wide objects. They live in this one translation unit so that the
// language fixes their order: constructed as written (view, terrain) before
// main, destroyed in reverse at exit, so the terrain frees its arrays before
// the view gives back its context.
#include "app/ProgramObjects.h"

#include "terrain/Terrain.h"

CTerrainView theView;
CTerrain theTerrain;

double heading = 0.0;
std::uint32_t lastFrameTick = 0;
