// CTerrain storage: the two sample arrays, their sizes and the placement reals.
#include "terrain/Terrain.h"

#include <cstddef>
#include <cstring>

namespace {

// Entries of an array for a grid of columns x rows: one spare column's worth
// plus one spare row's worth after the samples, so that the row-major reads
// of the last column and row of cells stay inside the array.
std::size_t EntryCount(int columns, int rows) {
    return static_cast<std::size_t>(columns + 1) * static_cast<std::size_t>(rows + 1);
}

std::size_t SampleCount(int columns, int rows) {
    return static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows);
}

}  // namespace

// Build the default 1 x 1 grid through the same calls that later size it.
CTerrain::CTerrain() {
    Allocate(1, 1);
    m_dCellSize = 1.0;
    SetColours(m_pHeights, 1, 1);
}

CTerrain::~CTerrain() { Release(); }

// Replace both arrays by zero-filled ones of the new size.
void CTerrain::Allocate(int columns, int rows) {
    Release();
    const std::size_t entries = EntryCount(columns, rows);
    // Value-initialised: every sample and every spare entry starts as Colour 0.
    m_pHeights = new Colour[entries]();
    m_pColours = new Colour[entries]();
    m_nColumns = columns;
    m_nRows = rows;
}

// Size the grid to the height map, copy it, and start the colours as a copy.
void CTerrain::SetHeights(const Colour* source, int columns, int rows) {
    Allocate(columns, rows);
    std::memcpy(m_pHeights, source, SampleCount(columns, rows) * sizeof(Colour));
    SetColours(m_pHeights, columns, rows);
}

// Copy a colour map over the samples; the caller passes the grid's own size.
void CTerrain::SetColours(const Colour* source, int columns, int rows) {
    std::memcpy(m_pColours, source, SampleCount(columns, rows) * sizeof(Colour));
}

void CTerrain::SetHeightScale(double scale) { m_dHeightScale = scale; }

void CTerrain::SetCellSize(double size) { m_dCellSize = size; }

// Free both arrays; sizes and reals stay as they are.
void CTerrain::Release() {
    delete[] m_pHeights;
    delete[] m_pColours;
    m_pHeights = nullptr;
    m_pColours = nullptr;
}
