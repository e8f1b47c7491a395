// The terrain's set-up for the program's maps: scale, cell size, placement and
// the copies of the two maps, in the one order every user of it needs.
#pragma once

#include "core/Colour.h"
#include "terrain/Terrain.h"

// Scale, cell size and origin of a terrain.
struct TerrainPlacement {
    double heightScale;
    double cellSize;
    double originX, originY, originZ;
};

// The start-up's placement for a grid of columns x rows samples: heights
// scaled by 40 x kCellSize from base height 0, centred on x = z = 0.
TerrainPlacement PlacementFor(int columns, int rows);

// Give the terrain its scale (40 x kCellSize), cell size and placement (centred
// on x = z = 0, base height 0), then copies of the kGridSamples x kGridSamples
// height map and colour map.
void SetUpTerrain(CTerrain& terrain, const Colour* heights, const Colour* colours);
