// CTerrain: the terrain grid, its ground-height query and its mesh.
#pragma once

#include <cstdint>

#include "core/Colour.h"
#include "core/Constants.h"

// Smoothstep-weighted blend of a and b at fraction t.
float SmoothBlend(float a, float b, float t);

// The ground's height, in world units, of a sample whose height byte is `byte`.
float SampleHeight(std::uint32_t byte, double heightScale);

// The ground inside one cell: the near pair (p0, p1) and the far pair (q0, q1)
// blended along the columns at fu, then the two results along the rows at fv.
float BlendCell(float p0, float p1, float q0, float q1, float fu, float fv);

// Split a Colour into the three 0..1 components glColor3f takes; bits 24-31 are ignored.
void ColourToRgb(float& r, float& g, float& b, Colour colour);

// Where the mesh puts sample k along one axis: a cell's near corner is the
// sample's offset truncated toward zero, its far corner one cell further. The
// cell size and origin are whole numbers, so a cell's far corner is the next
// cell's near corner.
inline double MeshCorner(std::int32_t k, double cellSize, double origin) {
    return static_cast<std::int32_t>(k * cellSize + origin);
}

// A mesh vertex's height from its sample's height byte.
inline double MeshHeight(std::uint32_t byte, double heightScale, double originY) {
    const float n = static_cast<float>(byte) * kByteToUnit;
    return n * heightScale + originY;
}

class CTerrain {
public:
    CTerrain();
    ~CTerrain();
    CTerrain(const CTerrain&) = delete;
    CTerrain& operator=(const CTerrain&) = delete;

    void Allocate(int columns, int rows);
    void SetHeights(const Colour* source, int columns, int rows);
    void SetColours(const Colour* source, int columns, int rows);
    void SetHeightScale(double scale);
    void SetCellSize(double size);
    void Release();

    // Ground height at grid coordinates (u along columns, v along rows).
    float HeightAt(float u, float v) const;

    // Emit the coloured mesh: one triangle strip per cell, immediate mode.
    void BuildMesh() const;

    Colour* m_pHeights = nullptr;
    Colour* m_pColours = nullptr;
    int m_nColumns = 0;
    int m_nRows = 0;
    double m_dHeightScale = 0.0;
    double m_dCellSize = 0.0;
    double m_dOriginX = 0.0;
    double m_dOriginY = 0.0;
    double m_dOriginZ = 0.0;
};
