/*
 * Fills a terrain in one pass; heights go in before colours because SetHeights reallocates both
 * arrays and overwrites the colours with the heights.
 */
#include "terrain/SetUp.h"

#include "core/Constants.h"

void SetUpTerrain(CTerrain& terrain, const Colour* heights, const Colour* colours) {
    terrain.SetHeightScale(40 * kCellSize);
    terrain.SetCellSize(kCellSize);
    terrain.m_dOriginY = 0.0;
    terrain.m_dOriginX = terrain.m_dOriginZ = -(kCellSize * kGridSamples) / 2;
    terrain.SetHeights(heights, kGridSamples, kGridSamples);
    terrain.SetColours(colours, kGridSamples, kGridSamples);
}
