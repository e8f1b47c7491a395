// CTerrainView in a real context: its 45-degree camera, the scene it
// compiles, and the frames it draws from a small terrain of known colours.
#include <GL/gl.h>
#include <GL/glu.h>

#include <vector>

#include "core/Colour.h"
#include "render/TerrainView.h"
#include "terrain/Terrain.h"
#include "tests/gl/ViewMatrices.h"
#include "tests/support/GLContext.h"

namespace {

constexpr int kWidth = 128;
constexpr int kHeight = 96;
const Colour kRed = MakeColour(255, 0, 0);
const Colour kBlue = MakeColour(0, 0, 255);

// A flat 4 x 2 grid, 10 units a cell, from the origin along +x and +z:
// columns 0 and 1 red, 2 and 3 blue. The cell from x 0 to 10 is all red,
// the one from 20 to 30 all blue, the middle one shades from red to blue.
void MakeKnownTerrain(CTerrain& terrain) {
    const Colour heights[8] = {};
    const Colour colours[8] = {kRed, kRed, kBlue, kBlue, kRed, kRed, kBlue, kBlue};
    terrain.SetHeights(heights, 4, 2);
    terrain.SetColours(colours, 4, 2);
    terrain.SetHeightScale(100.0);
    terrain.SetCellSize(10.0);
    terrain.m_dOriginX = terrain.m_dOriginY = terrain.m_dOriginZ = 0.0;
}

class TerrainViewTest : public GLTest {
protected:
    TerrainViewTest() : GLTest(kWidth, kHeight) {}
    void SetUp() override {
        GLTest::SetUp();
        MakeKnownTerrain(m_terrain);
        m_view.m_pTerrain = &m_terrain;
        // The test's context stands in for the one CreateContext would make
        // on a window; the view owns the handle and gives it back. There is
        // no window, so presenting is a no-op.
        m_view.m_hRC = AdoptCurrentGLContext();
        m_view.m_nWidth = kWidth;
        m_view.m_nHeight = kHeight;
        // Above the near edge, looking down at the middle of the strip.
        m_view.m_camera.eyeX = 15.0;
        m_view.m_camera.eyeY = 25.0;
        m_view.m_camera.eyeZ = -15.0;
        m_view.m_camera.targetX = 15.0;
        m_view.m_camera.targetY = 0.0;
        m_view.m_camera.targetZ = 5.0;
    }

    // Where a ground point lands in the frame, as the applied camera sees it.
    void Project(double x, double z, int* px, int* py) const {
        GLdouble projection[16], modelView[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        GLint viewport[4];
        glGetDoublev(GL_PROJECTION_MATRIX, projection);
        glGetIntegerv(GL_VIEWPORT, viewport);
        GLdouble wx, wy, wz;
        gluProject(x, 0.0, z, modelView, projection, viewport, &wx, &wy, &wz);
        *px = static_cast<int>(wx);
        *py = static_cast<int>(wy);
    }

    CTerrain m_terrain;
    CTerrainView m_view;
};

bool IsRed(std::uint32_t p) {
    return (p & 0xFF) > 200 && ((p >> 8) & 0xFF) < 40 && ((p >> 16) & 0xFF) < 40;
}
bool IsBlue(std::uint32_t p) {
    return (p & 0xFF) < 40 && ((p >> 8) & 0xFF) < 40 && ((p >> 16) & 0xFF) > 200;
}

}  // namespace

TEST_F(TerrainViewTest, CameraIs45DegreesPerspectiveTimesLookAt) {
    const int sizes[][2] = {{640, 480}, {300, 400}};
    for (const auto& size : sizes) {
        m_view.m_nWidth = size[0];
        m_view.m_nHeight = size[1];
        glMatrixMode(GL_PROJECTION);
        m_view.ApplyCamera();
        GLint mode = 0;
        glGetIntegerv(GL_MATRIX_MODE, &mode);
        EXPECT_EQ(mode, GL_MODELVIEW);
        Matrix got{};
        glGetDoublev(GL_PROJECTION_MATRIX, got.data());
        const Matrix want = ExpectedProjection(m_view.m_camera, 45.0, size[0], size[1]);
        for (int i = 0; i < 16; ++i) {
            EXPECT_NEAR(got[i], want[i], 1e-6 * (1.0 + std::fabs(want[i])))
                << size[0] << " x " << size[1] << " element " << i;
        }
    }
}

TEST_F(TerrainViewTest, InitSceneCompilesTheTerrainIntoOneListAndSetsTheState) {
    terrainList = 0;
    m_view.InitScene();
    ASSERT_NE(terrainList, 0u);
    EXPECT_TRUE(glIsList(terrainList));
    EXPECT_TRUE(glIsEnabled(GL_COLOR_MATERIAL));
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
    GLint shade = 0;
    glGetIntegerv(GL_SHADE_MODEL, &shade);
    EXPECT_EQ(shade, GL_SMOOTH);

    // Seen from above (z toward the bottom of an ortho view of the grid).
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-1.0, 31.0, -11.0, 1.0, -100.0, 100.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glRotated(90.0, 1.0, 0.0, 0.0);
    int triangles = 0;
    for (const FeedbackTriangle& t : FeedbackTriangles(terrainList, true)) {
        auto same = [](const FeedbackVertex& a, const FeedbackVertex& b) {
            return a.x == b.x && a.y == b.y && a.z == b.z;
        };
        // Mesa joins the strips of a list with degenerate triangles.
        if (same(t.v[0], t.v[1]) || same(t.v[1], t.v[2]) || same(t.v[0], t.v[2])) continue;
        ++triangles;
    }
    EXPECT_EQ(triangles, 6);  // two per cell, three cells
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(TerrainViewTest, AFrameDrawsTheTerrainColoursWhereTheyLieOnBlack) {
    m_view.InitScene();
    m_view.ApplyCamera();
    glClearColor(1.0f, 1.0f, 1.0f, 1.0f);  // the frame must clear it away
    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);  // as CreateContext leaves it
    m_view.RenderFrame();

    int rx, ry, bx, by, fx, fy;
    Project(5.0, 5.0, &rx, &ry);    // middle of the red cell
    Project(25.0, 5.0, &bx, &by);   // middle of the blue cell
    Project(15.0, 14.0, &fx, &fy);  // beyond the far edge of the grid
    ASSERT_TRUE(rx >= 0 && rx < kWidth && ry >= 0 && ry < kHeight);
    ASSERT_TRUE(bx >= 0 && bx < kWidth && by >= 0 && by < kHeight);
    ASSERT_TRUE(fy >= 0 && fy < kHeight);
    EXPECT_GT(rx, bx);  // looking along +z with y up, +x is on the left
    EXPECT_TRUE(IsRed(m_gl.PixelAt(rx, ry))) << std::hex << m_gl.PixelAt(rx, ry);
    EXPECT_TRUE(IsBlue(m_gl.PixelAt(bx, by))) << std::hex << m_gl.PixelAt(bx, by);
    EXPECT_EQ(m_gl.PixelAt(fx, fy) & 0xFFFFFFu, 0u);
    EXPECT_EQ(m_gl.PixelAt(0, kHeight - 1) & 0xFFFFFFu, 0u);
    // Each frame starts from the identity model-view matrix.
    GLdouble modelView[16];
    glGetDoublev(GL_MODELVIEW_MATRIX, modelView);
    EXPECT_EQ(modelView[0], 1.0);
    EXPECT_EQ(modelView[12], 0.0);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(TerrainViewTest, OnlyApplyCameraChangesWhatTheNextFrameShows) {
    m_view.InitScene();
    m_view.ApplyCamera();
    m_view.RenderFrame();
    const std::vector<std::uint32_t> first = m_gl.ReadPixels();

    // The frame replays the list: freeing the terrain's arrays changes nothing.
    m_terrain.Release();
    m_view.RenderFrame();
    EXPECT_EQ(m_gl.ReadPixels(), first);

    m_view.m_camera.eyeX = 40.0;
    m_view.m_camera.targetX = 25.0;
    m_view.m_nWidth = kWidth / 2;
    m_view.RenderFrame();
    EXPECT_EQ(m_gl.ReadPixels(), first);

    m_view.ApplyCamera();
    m_view.RenderFrame();
    EXPECT_NE(m_gl.ReadPixels(), first);
}

TEST_F(TerrainViewTest, AViewGivenNoTerrainCompilesAnEmptyListAndDrawsOnlyTheClearColour) {
    m_view.m_pTerrain = nullptr;
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    m_view.InitScene();
    ASSERT_TRUE(glIsList(terrainList));
    m_view.ApplyCamera();
    m_view.RenderFrame();
    for (const std::uint32_t p : m_gl.ReadPixels()) ASSERT_EQ(p & 0x00FFFFFFu, 0u);
    m_view.m_pTerrain = &m_terrain;
    m_view.InitScene();
    m_view.RenderFrame();
    int red = 0;
    for (const std::uint32_t p : m_gl.ReadPixels()) red += IsRed(p);
    EXPECT_GT(red, 0) << "given its terrain again, the view draws it";
}

TEST_F(TerrainViewTest, AFrameOfAnUnboundViewChangesNothing) {
    CTerrainView unbound;
    glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glMatrixMode(GL_TEXTURE);
    const std::vector<std::uint32_t> before = m_gl.ReadPixels();
    unbound.RenderFrame();
    EXPECT_EQ(m_gl.ReadPixels(), before);
    GLint mode = 0;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    EXPECT_EQ(mode, GL_TEXTURE);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}
