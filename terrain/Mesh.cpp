// The terrain mesh: one immediate-mode triangle strip per grid cell.
#include <GL/gl.h>

#include <cstdint>

#include "core/Constants.h"
#include "terrain/Terrain.h"

void ColourToRgb(float& r, float& g, float& b, Colour colour) {
    r = static_cast<float>(RedOf(colour)) * kByteToUnit;
    g = static_cast<float>(GreenOf(colour)) * kByteToUnit;
    b = static_cast<float>(BlueOf(colour)) * kByteToUnit;
}

// Cells row by row; each strip sends (j, i), (j + 1, i), (j, i + 1), (j + 1, i + 1),
// each vertex after its own colour. Neighbouring cells share no vertices.
void CTerrain::BuildMesh() const {
    const auto vertex = [this](std::int32_t entry, double x, double z) {
        float r, g, b;
        ColourToRgb(r, g, b, m_pColours[entry]);
        glColor3f(r, g, b);
        const double y = MeshHeight(RedOf(m_pHeights[entry]), m_dHeightScale, m_dOriginY);
        glVertex3f(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
    };
    for (std::int32_t i = 0; i < m_nRows - 1; ++i) {
        const double z0 = MeshCorner(i, m_dCellSize, m_dOriginZ);
        const double z1 = z0 + m_dCellSize;
        for (std::int32_t j = 0; j < m_nColumns - 1; ++j) {
            const double x0 = MeshCorner(j, m_dCellSize, m_dOriginX);
            const double x1 = x0 + m_dCellSize;
            const std::int32_t nearEntry = i * m_nColumns + j;
            const std::int32_t farEntry = nearEntry + m_nColumns;
            glBegin(GL_TRIANGLE_STRIP);
            vertex(nearEntry, x0, z0);
            vertex(nearEntry + 1, x1, z0);
            vertex(farEntry, x0, z1);
            vertex(farEntry + 1, x1, z1);
            glEnd();
        }
    }
}
