// The terrain's set-up for the program's maps: scale, cell size, placement and
// the copies of the two maps, in the one order every user of it needs.
#pragma once

#include "core/Colour.h"
#include "terrain/Terrain.h"

// Give the terrain its scale (40 x kCellSize), cell size and placement (centred
// on x = z = 0, base height 0), then copies of the kGridSamples x kGridSamples
// height map and colour map.
void SetUpTerrain(CTerrain& terrain, const Colour* heights, const Colour* colours);
