// The program-wide objects: the view, the terrain it draws, the walk's
// heading and the frame loop's last tick. Defined once, in ProgramObjects.cpp.
#pragma once

#include <cstdint>

#include "render/TerrainView.h"
#include "terrain/Terrain.h"

extern CTerrainView theView;
extern CTerrain theTerrain;

// Direction of view in degrees, from +x toward +z: 0 until start-up, then 90,
// then changed only by walking. Never brought back into 0..360.
extern double heading;

// Tick count of the last rendered frame; 0 until the first frame. Read and
// written only by the paint handler.
extern std::uint32_t lastFrameTick;
