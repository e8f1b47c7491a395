/*
 * Computes a placement from the grid size, stores it in the terrain's fields, then has the terrain
 * copy both maps.
 */
#include "terrain/SetUp.h"

#include "core/Constants.h"

TerrainPlacement PlacementFor(int columns, int rows) {
    return {40 * kCellSize, kCellSize, static_cast<double>(-(kCellSize * columns) / 2), 0.0,
            static_cast<double>(-(kCellSize * rows) / 2)};
}

void SetUpTerrain(CTerrain& terrain, const Colour* heights, const Colour* colours) {
    const TerrainPlacement placement = PlacementFor(kGridSamples, kGridSamples);
    terrain.SetHeightScale(placement.heightScale);
    terrain.SetCellSize(placement.cellSize);
    terrain.m_dOriginX = placement.originX;
    terrain.m_dOriginY = placement.originY;
    terrain.m_dOriginZ = placement.originZ;
    terrain.SetHeights(heights, kGridSamples, kGridSamples);
    // Must come after SetHeights, which reallocates both arrays and fills the colours with a copy
    // of the heights, so colours set earlier would be lost.
    terrain.SetColours(colours, kGridSamples, kGridSamples);
}
