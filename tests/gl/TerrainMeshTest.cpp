// The terrain mesh as GL holds it: BuildMesh compiled into a display list, then
// replayed in feedback mode and turned back into world coordinates.
#include <GL/gl.h>

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "core/Constants.h"
#include "terrain/Terrain.h"
#include "tests/support/GLContext.h"

namespace {

struct Vertex {
    float x, y, z, r, g, b;
    bool operator==(const Vertex& o) const {
        return x == o.x && y == o.y && z == o.z && r == o.r && g == o.g && b == o.b;
    }
    bool SamePlace(const Vertex& o) const { return x == o.x && y == o.y && z == o.z; }
};

std::ostream& operator<<(std::ostream& os, const Vertex& v) {
    return os << "(" << v.x << ", " << v.y << ", " << v.z << " | " << v.r << " " << v.g << " "
              << v.b << ")";
}

struct Triangle {
    Vertex v[3];
};

// Feedback reports window coordinates. A viewport of 4096 pixels matched by an
// orthographic box of 4096 units centred on 0 maps object units to pixels one
// to one, all through powers of two, so exactly. Only window x is used:
// window y comes back with its low bits rounded away (Mesa passes it through
// the height of the 64-pixel surface). Three replays therefore put world x,
// y and z in turn on window x.
constexpr double kHalfBox = 2048.0;

// Replay `list` in feedback mode through `modelView` in the 4096-unit box.
std::vector<FeedbackTriangle> Replay(GLuint list, const GLfloat* modelView,
                                     std::size_t bufferFloats) {
    glViewport(-2048, -2048, 4096, 4096);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-kHalfBox, kHalfBox, -kHalfBox, kHalfBox, -2 * kHalfBox, 2 * kHalfBox);
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(modelView);
    return FeedbackTriangles(list, true, bufferFloats);
}

// The triangles of `list` in world coordinates, without the zero-area ones that
// Mesa inserts where it joins the strips of a display list into one.
std::vector<Triangle> MeshTriangles(GLuint list, std::size_t bufferFloats = 1u << 22) {
    // Column-major model-view matrices whose first row picks x, y or z.
    const GLfloat pickX[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const GLfloat pickY[16] = {0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const GLfloat pickZ[16] = {0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 1};
    const auto xs = Replay(list, pickX, bufferFloats);
    const auto ys = Replay(list, pickY, bufferFloats);
    const auto zs = Replay(list, pickZ, bufferFloats);
    EXPECT_EQ(xs.size(), ys.size());
    EXPECT_EQ(xs.size(), zs.size());
    std::vector<Triangle> triangles;
    for (std::size_t k = 0; k < xs.size() && k < ys.size() && k < zs.size(); ++k) {
        Triangle t;
        for (int n = 0; n < 3; ++n) {
            const FeedbackVertex& v = xs[k].v[n];
            t.v[n] = {v.x, ys[k].v[n].x, zs[k].v[n].x, v.r, v.g, v.b};
        }
        if (t.v[0].SamePlace(t.v[1]) || t.v[1].SamePlace(t.v[2]) || t.v[0].SamePlace(t.v[2])) {
            continue;
        }
        triangles.push_back(t);
    }
    return triangles;
}

// Compile the terrain's mesh into a new display list.
GLuint CompileMesh(const CTerrain& terrain) {
    const GLuint list = glGenLists(1);
    glNewList(list, GL_COMPILE);
    terrain.BuildMesh();
    glEndList();
    return list;
}

// The four corners of one cell in the order its strip must send them.
using Cell = std::vector<Vertex>;

// Every cell is one strip of its own, in the given order: triangle (1, 2, 3) as
// sent, then triangle (2, 3, 4), which GL reports with the winding of (3, 2, 4).
::testing::AssertionResult MatchStrips(const std::vector<Triangle>& triangles,
                                       const std::vector<Cell>& cells) {
    if (triangles.size() != 2 * cells.size()) {
        return ::testing::AssertionFailure()
               << triangles.size() << " triangles for " << cells.size() << " cells";
    }
    for (std::size_t k = 0; k < cells.size(); ++k) {
        const Cell& c = cells[k];
        const Triangle& first = triangles[2 * k];
        const Triangle& second = triangles[2 * k + 1];
        if (!(first.v[0] == c[0] && first.v[1] == c[1] && first.v[2] == c[2])) {
            return ::testing::AssertionFailure()
                   << "cell " << k << " first triangle " << first.v[0] << " " << first.v[1] << " "
                   << first.v[2] << ", want " << c[0] << " " << c[1] << " " << c[2];
        }
        const Vertex want[3] = {c[2], c[1], c[3]};
        bool rotated = false;
        for (int r = 0; r < 3 && !rotated; ++r) {
            rotated = second.v[0] == want[r] && second.v[1] == want[(r + 1) % 3] &&
                      second.v[2] == want[(r + 2) % 3];
        }
        if (!rotated) {
            return ::testing::AssertionFailure()
                   << "cell " << k << " second triangle " << second.v[0] << " " << second.v[1]
                   << " " << second.v[2] << ", want the winding of " << want[0] << " " << want[1]
                   << " " << want[2];
        }
    }
    return ::testing::AssertionSuccess();
}

// A vertex as the mesh should send it: the height byte scaled in single
// precision, then by the height scale, plus the base height.
Vertex Expected(float x, float z, Colour height, Colour colour, double scale, double base) {
    const float n = static_cast<float>(height & 0xFFu) * kByteToUnit;
    return {x,
            static_cast<float>(n * scale + base),
            z,
            static_cast<float>(colour & 0xFFu) * kByteToUnit,
            static_cast<float>((colour >> 8) & 0xFFu) * kByteToUnit,
            static_cast<float>((colour >> 16) & 0xFFu) * kByteToUnit};
}

}  // namespace

using TerrainMesh = GLTest;

TEST_F(TerrainMesh, TwoByTwoGridIsOneStripInSampleOrder) {
    // Heights 0 and 255 at the first two samples; noise in the top byte.
    const std::vector<Colour> heights = {MakeColour(0, 10, 20) | 0x7F000000u,
                                         MakeColour(255, 30, 40), MakeColour(51, 50, 60),
                                         MakeColour(102, 70, 80) | 0xFF000000u};
    const std::vector<Colour> colours = {MakeColour(0, 128, 255), MakeColour(255, 0, 0),
                                         MakeColour(1, 2, 3), MakeColour(200, 100, 50)};
    for (const bool ownColours : {false, true}) {
        SCOPED_TRACE(ownColours ? "after SetColours" : "after SetHeights alone");
        CTerrain t;
        t.SetHeightScale(400.0);
        t.SetCellSize(5.0);
        t.m_dOriginX = 10.0;
        t.m_dOriginY = -30.0;
        t.m_dOriginZ = 20.0;
        t.SetHeights(heights.data(), 2, 2);
        if (ownColours) t.SetColours(colours.data(), 2, 2);
        const auto& c = ownColours ? colours : heights;

        const GLuint list = CompileMesh(t);
        const auto triangles = MeshTriangles(list);
        EXPECT_TRUE(MatchStrips(triangles, {{Expected(10, 20, heights[0], c[0], 400, -30),
                                             Expected(15, 20, heights[1], c[1], 400, -30),
                                             Expected(10, 25, heights[2], c[2], 400, -30),
                                             Expected(15, 25, heights[3], c[3], 400, -30)}}));
        ASSERT_EQ(triangles.size(), 2u);
        EXPECT_EQ(triangles[0].v[0].y, -30.0f);  // byte 0: the base height
        EXPECT_EQ(triangles[0].v[1].y, 370.0f);  // byte 255: scale plus base, exactly
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        glDeleteLists(list, 1);
    }
}

TEST_F(TerrainMesh, GridsWithoutACellEmitNothing) {
    const std::vector<Colour> map(8, MakeColour(100, 100, 100));
    struct Case {
        int columns, rows;
    };
    for (const Case c : {Case{1, 1}, Case{1, 5}, Case{5, 1}, Case{0, 0}}) {
        SCOPED_TRACE(std::to_string(c.columns) + " x " + std::to_string(c.rows));
        CTerrain t;
        if (c.columns > 0) t.SetHeights(map.data(), c.columns, c.rows);  // 0 x 0: the default
        t.SetHeightScale(400.0);
        const GLuint list = CompileMesh(t);
        EXPECT_TRUE(MeshTriangles(list).empty());
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        glDeleteLists(list, 1);
    }
}

// The near corner is truncated toward zero; the far corner is that plus one
// cell, so a fractional cell size makes neighbouring strips overlap.
TEST_F(TerrainMesh, CornersAreTheTruncatedNearCornerPlusACell) {
    struct Case {
        const char* what;
        double originX, originZ, cellSize;
        std::vector<std::pair<float, float>> columnSpans, rowSpans;
    };
    const Case cases[] = {
        {"origin -2.5, cell 1", -2.5, -0.75, 1.0, {{-2, -1}, {-1, 0}}, {{0, 1}}},
        {"origin 0, cell 1.5", 0.0, 0.0, 1.5, {{0, 1.5f}, {1, 2.5f}}, {{0, 1.5f}}},
        {"origin 3.75, cell 2.25", 3.75, -7.5, 2.25, {{3, 5.25f}, {6, 8.25f}}, {{-7, -4.75f}}},
    };
    const std::vector<Colour> heights = {MakeColour(10, 0, 0), MakeColour(20, 0, 0),
                                         MakeColour(30, 0, 0), MakeColour(40, 0, 0),
                                         MakeColour(50, 0, 0), MakeColour(60, 0, 0)};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CTerrain t;
        t.SetHeights(heights.data(), 3, 2);
        t.SetHeightScale(100.0);
        t.SetCellSize(c.cellSize);
        t.m_dOriginX = c.originX;
        t.m_dOriginZ = c.originZ;
        std::vector<Cell> cells;
        for (int j = 0; j < 2; ++j) {
            const auto [x0, x1] = c.columnSpans[j];
            const auto [z0, z1] = c.rowSpans[0];
            const auto h = [&](int col, int row) { return heights[row * 3 + col]; };
            cells.push_back({Expected(x0, z0, h(j, 0), h(j, 0), 100, 0),
                             Expected(x1, z0, h(j + 1, 0), h(j + 1, 0), 100, 0),
                             Expected(x0, z1, h(j, 1), h(j, 1), 100, 0),
                             Expected(x1, z1, h(j + 1, 1), h(j + 1, 1), 100, 0)});
        }
        const GLuint list = CompileMesh(t);
        EXPECT_TRUE(MatchStrips(MeshTriangles(list), cells));
        glDeleteLists(list, 1);
    }
}

TEST_F(TerrainMesh, FullSizeTerrainIsOneStripPerCellRowByRow) {
    constexpr int kSide = 250;
    std::vector<Colour> heights(kSide * kSide), colours(kSide * kSide);
    std::uint32_t seed = 12345u;
    for (std::size_t k = 0; k < heights.size(); ++k) {
        seed = seed * 1664525u + 1013904223u;
        heights[k] = seed >> 8;
        seed = seed * 1664525u + 1013904223u;
        colours[k] = seed;  // the top byte too: it must not matter
    }
    CTerrain t;
    t.SetHeightScale(400.0);
    t.SetCellSize(10.0);
    t.m_dOriginY = 0.0;
    t.m_dOriginX = t.m_dOriginZ = -1250.0;
    t.SetHeights(heights.data(), kSide, kSide);
    t.SetColours(colours.data(), kSide, kSide);

    std::vector<Cell> cells;
    for (int i = 0; i < kSide - 1; ++i) {
        for (int j = 0; j < kSide - 1; ++j) {
            const auto at = [&](int col, int row, float x, float z) {
                const std::size_t e = static_cast<std::size_t>(row) * kSide + col;
                return Expected(x, z, heights[e], colours[e], 400.0, 0.0);
            };
            const float x = -1250.0f + 10.0f * j;
            const float z = -1250.0f + 10.0f * i;
            cells.push_back({at(j, i, x, z), at(j + 1, i, x + 10, z), at(j, i + 1, x, z + 10),
                             at(j + 1, i + 1, x + 10, z + 10)});
        }
    }
    ASSERT_EQ(cells.size(), 62001u);

    const GLuint list = CompileMesh(t);
    const auto triangles = MeshTriangles(list, 1u << 24);
    EXPECT_EQ(triangles.size(), 124002u);  // two per strip: 248004 vertices
    EXPECT_TRUE(MatchStrips(triangles, cells));
    ASSERT_FALSE(triangles.empty());
    EXPECT_EQ(triangles.front().v[0].x, -1250.0f);
    EXPECT_EQ(triangles.front().v[0].z, -1250.0f);
    EXPECT_EQ(cells.back()[3].x, 1240.0f);
    EXPECT_EQ(cells.back()[3].z, 1240.0f);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    glDeleteLists(list, 1);
}
