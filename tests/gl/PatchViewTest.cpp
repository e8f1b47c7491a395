// The endless world's view in a real context: a patch's mesh against the
// bounded mesh of the same samples, no crack where patches of one level or of
// two levels meet, the same picture of the same land near the start and a
// million units away, culling that leaves out only what cannot show, fog that
// fades the land into the background, and the terrain view drawing patches
// in place of its list.
#include <GL/gl.h>
#include <GL/glu.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "core/Constants.h"
#include "render/PatchView.h"
#include "render/TerrainView.h"
#include "terrain/PatchSet.h"
#include "terrain/Terrain.h"
#include "tests/gl/ViewMatrices.h"
#include "tests/support/GLContext.h"

namespace {

constexpr int kWidth = 200;
constexpr int kHeight = 150;

// Rough land: neighbouring samples differ by up to the whole height range, so
// a skipped sample or a misplaced edge opens a gap wide enough to see.
void RoughSource(std::int32_t x0, std::int32_t y0, int samples, std::uint8_t* heights,
                 Colour* colours) {
    for (int i = 0; i < samples; ++i) {
        for (int j = 0; j < samples; ++j) {
            const auto x = static_cast<std::uint32_t>(x0 + j),
                       y = static_cast<std::uint32_t>(y0 + i);
            const std::uint32_t h = (x * 2654435761u ^ y * 2246822519u) >> 24;
            heights[i * samples + j] = static_cast<std::uint8_t>(h);
            colours[i * samples + j] = MakeColour(60 + h / 2, 200, 60);
        }
    }
}

// High flat land, with pits along the patches' edges: on an edge line every
// sample whose place along it is not a multiple of 4 is low. A coarser
// neighbour's edge passes over the pits of a finer one's, leaving a gap that
// reaches down to them.
void EdgePitSource(std::int32_t x0, std::int32_t y0, int samples, std::uint8_t* heights,
                   Colour* colours) {
    const std::int64_t cells = samples - 1;
    for (int i = 0; i < samples; ++i) {
        for (int j = 0; j < samples; ++j) {
            const std::int64_t x = std::int64_t{x0} + j, y = std::int64_t{y0} + i;
            const bool pit = (x % cells == 0 && y % 4 != 0) || (y % cells == 0 && x % 4 != 0);
            heights[i * samples + j] = pit ? 0 : 255;
            colours[i * samples + j] = MakeColour(90, 200, 90);
        }
    }
}

// The same land every `period` samples: smooth hills repeating.
template <int period>
void PeriodicSource(std::int32_t x0, std::int32_t y0, int samples, std::uint8_t* heights,
                    Colour* colours) {
    for (int i = 0; i < samples; ++i) {
        for (int j = 0; j < samples; ++j) {
            const double x = static_cast<double>((std::int64_t{x0} + j) % period);
            const double y = static_cast<double>((std::int64_t{y0} + i) % period);
            const double t = 2.0 * M_PI / period;
            const auto h =
                static_cast<std::uint32_t>(127.5 + 120.0 * std::sin(x * t) * std::cos(y * t));
            heights[i * samples + j] = static_cast<std::uint8_t>(h);
            colours[i * samples + j] = MakeColour(h, 255 - h, (h * 3) & 255);
        }
    }
}

// Flat land of one colour.
void FlatWhiteSource(std::int32_t, std::int32_t, int samples, std::uint8_t* heights,
                     Colour* colours) {
    for (int k = 0; k < samples * samples; ++k) {
        heights[k] = 0;
        colours[k] = MakeColour(255, 255, 255);
    }
}

// An eye at (x, z), `height` above the ground under it, looking along
// `heading` degrees and `pitch` degrees down.
Camera CameraAt(CPatchSet& set, double x, double z, double height, double heading, double pitch,
                double farPlane = kWorldFarPlane) {
    Camera c;
    c.eyeX = x;
    c.eyeZ = z;
    c.eyeY = set.HeightAt(SampleOfWorld(x), SampleOfWorld(z)) + height;
    const double a = heading * M_PI / 180.0, p = pitch * M_PI / 180.0;
    c.targetX = x + kLookDistance * std::cos(a) * std::cos(p);
    c.targetZ = z + kLookDistance * std::sin(a) * std::cos(p);
    c.targetY = c.eyeY - kLookDistance * std::sin(p);
    c.farPlane = farPlane;
    return c;
}

// Each test runs with both drawings of the patches.
class PatchViewTest : public GLTest, public ::testing::WithParamInterface<PatchDrawing> {
protected:
    PatchViewTest() : GLTest(kWidth, kHeight) {}

    // The land around the camera made and compiled, then one frame of it.
    void Frame(CPatchSet& set, CPatchView& view, const Camera& camera) {
        set.SetEye(camera.eyeX, camera.eyeZ);
        set.WaitForRest();
        view.ApplyCamera(camera, kWidth, kHeight, 45.0);
        while (view.Update(1 << 20) || view.Waiting() > 0) {
        }
        glClear(GL_DEPTH_BUFFER_BIT);
        glClear(GL_COLOR_BUFFER_BIT);
        view.Draw();
        glFinish();
    }

    int BackgroundPixels() const {
        int count = 0;
        for (const std::uint32_t p : m_gl.ReadPixels()) count += (p & 0xFFFFFFu) == 0;
        return count;
    }
};

struct Vertex {
    float x, y, z, r, g, b;
    bool operator<(const Vertex& o) const {
        return std::tie(x, y, z, r, g, b) < std::tie(o.x, o.y, o.z, o.r, o.g, o.b);
    }
    bool operator==(const Vertex& o) const {
        return std::tie(x, y, z, r, g, b) == std::tie(o.x, o.y, o.z, o.r, o.g, o.b);
    }
};
using Triangle = std::array<Vertex, 3>;

// The triangles of a list in object coordinates, each with its vertices in
// sorted order: replayed in feedback three times through a 4096-unit
// orthographic box on a 4096-pixel viewport (exact in powers of two), each
// replay putting x, y or z on window x. Zero-area joins are left out.
std::set<Triangle> ListTriangles(GLuint list) {
    const GLfloat pick[3][16] = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},
                                 {0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},
                                 {0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 1}};
    std::vector<FeedbackTriangle> replay[3];
    for (int k = 0; k < 3; ++k) {
        glViewport(-2048, -2048, 4096, 4096);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(-2048, 2048, -2048, 2048, -4096, 4096);
        glMatrixMode(GL_MODELVIEW);
        glLoadMatrixf(pick[k]);
        replay[k] = FeedbackTriangles(list, true);
    }
    std::set<Triangle> triangles;
    for (std::size_t t = 0; t < replay[0].size(); ++t) {
        Triangle tri;
        for (int n = 0; n < 3; ++n) {
            const FeedbackVertex& v = replay[0][t].v[n];
            tri[n] = {v.x, replay[1][t].v[n].x, replay[2][t].v[n].x, v.r, v.g, v.b};
        }
        const auto same = [](const Vertex& a, const Vertex& b) {
            return a.x == b.x && a.y == b.y && a.z == b.z;
        };
        if (same(tri[0], tri[1]) || same(tri[1], tri[2]) || same(tri[0], tri[2])) continue;
        std::sort(tri.begin(), tri.end());
        triangles.insert(tri);
    }
    return triangles;
}

GLuint Compile(const Patch& patch, int level) {
    const GLuint list = glGenLists(1);
    glNewList(list, GL_COMPILE);
    BuildPatchMesh(patch, level);
    glEndList();
    return list;
}

// The vertex arrays' triangles at a level, compiled into a list (GL takes the
// arrays' elements into it as it compiles).
GLuint CompileArrays(const Patch& patch, int level) {
    const PatchArrays arrays = ArraysOf(patch);
    const std::vector<unsigned> indices = IndicesOf(patch.samples, level);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, arrays.positions.data());
    glColorPointer(3, GL_FLOAT, 0, arrays.colours.data());
    const GLuint list = glGenLists(1);
    glNewList(list, GL_COMPILE);
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(indices.size()), GL_UNSIGNED_INT,
                   indices.data());
    glEndList();
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    return list;
}

using PatchMesh = GLTest;
using BoundedView = GLTest;

}  // namespace

// A patch's finest list holds the bounded mesh of its samples (the same
// triangles, corners, heights and colours, placed from the patch's corner),
// and a skirt below each edge that reaches under the edge's lowest sample.
TEST_F(PatchMesh, IsTheBoundedMeshOfItsSamplesWithSkirts) {
    const PatchGrid grid(17);
    const auto patch = MakePatch(grid, {3, -2}, RoughSource);
    const int n = patch->samples;
    std::vector<Colour> heights(n * n), colours(n * n);
    for (int k = 0; k < n * n; ++k) {
        heights[k] = MakeColour(patch->heights[k], 0, 0);
        colours[k] = patch->colours[k];
    }
    CTerrain terrain;
    terrain.SetHeights(heights.data(), n, n);
    terrain.SetColours(colours.data(), n, n);
    terrain.SetHeightScale(kWorldHeightScale);
    terrain.SetCellSize(kCellSize);
    const GLuint bounded = glGenLists(1);
    glNewList(bounded, GL_COMPILE);
    terrain.BuildMesh();
    glEndList();

    const std::set<Triangle> want = ListTriangles(bounded);
    ASSERT_EQ(want.size(), static_cast<std::size_t>(2 * (n - 1) * (n - 1)));
    std::set<Triangle> ground, skirts;
    for (const Triangle& t : ListTriangles(Compile(*patch, 0))) {
        // A skirt's triangles stand upright: two corners share x and z.
        const bool upright = (t[0].x == t[1].x && t[0].z == t[1].z) ||
                             (t[1].x == t[2].x && t[1].z == t[2].z) ||
                             (t[0].x == t[2].x && t[0].z == t[2].z);
        (upright ? skirts : ground).insert(t);
    }
    EXPECT_EQ(ground, want);
    EXPECT_EQ(skirts.size(), static_cast<std::size_t>(4 * 2 * (n - 1)));
    for (const Triangle& t : skirts) {
        for (const Vertex& v : t) {
            EXPECT_TRUE(v.x == 0 || v.z == 0 || v.x == (n - 1) * kCellSize ||
                        v.z == (n - 1) * kCellSize);
        }
    }
    // The vertex arrays hold the same triangles as the lists, at every level.
    for (int level = 0; level < kLevels; ++level) {
        EXPECT_EQ(ListTriangles(CompileArrays(*patch, level)),
                  ListTriangles(Compile(*patch, level)))
            << "level " << level;
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// Looking down at a slant over land with pits along the patch edges, where
// patches of one level and of two levels meet, with the back faces left out:
// a ray through a gap under a coarser patch's edge then finds nothing it can
// show (the land's undersides face away from the eye), so any background
// pixel is a crack. The ground faces up and the skirts outward, so none
// shows where there is no gap.
TEST_P(PatchViewTest, PatchesMeetWithoutCracksAtOneLevelAndAcrossLevels) {
    CPatchSet set(EdgePitSource);
    CPatchView view(set, GetParam());
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    view.InitScene();
    glDisable(GL_FOG);  // the far land must not fade to the background here
    glEnable(GL_CULL_FACE);
    const double side = set.Grid().Cells() * kCellSize;
    for (const double heading : {90.0, 0.0, 225.0, 333.0}) {
        SCOPED_TRACE(heading);
        // The view reaches from about 250 to 1450 units out, over the
        // boundary where the finest level hands over to the next.
        Frame(set, view,
              CameraAt(set, side * 0.5 + 3.0, side * 0.25, 600.0, heading, 45.0, 10000.0));
        const std::set<int> levels(view.DrawnLevels().begin(), view.DrawnLevels().end());
        EXPECT_GE(levels.size(), 2u);
        EXPECT_GT(view.Drawn().size(), 4u);
        EXPECT_EQ(BackgroundPixels(), 0);
    }
}

// Draw leaves out the triangles turned away from the eye. Over rough land,
// looking across it and down at it, the picture is the one every triangle
// gives (replayed here in Draw's order without culling): where the two
// differ at all, it is a pixel on a ridge, where the two sides of the ridge
// meet at one depth and share their colours.
TEST_P(PatchViewTest, LeavingOutTheBackFacesChangesNothingThatShows) {
    CPatchSet set(RoughSource);
    CPatchView view(set, GetParam());
    view.InitScene();
    for (const auto& [heading, pitch] : {std::pair{90.0, 0.0}, {200.0, 10.0}, {20.0, 35.0}}) {
        SCOPED_TRACE(heading);
        const Camera camera = CameraAt(set, 310.0, -170.0, kEyeHeight, heading, pitch);
        Frame(set, view, camera);
        const std::vector<std::uint32_t> culled = m_gl.ReadPixels();
        std::map<PatchKey, std::shared_ptr<const Patch>> made;
        for (auto& patch : set.Made()) made.emplace(patch->key, patch);
        glClear(GL_DEPTH_BUFFER_BIT);
        glClear(GL_COLOR_BUFFER_BIT);
        ASSERT_FALSE(glIsEnabled(GL_CULL_FACE));
        std::vector<GLuint> lists;
        for (std::size_t k = 0; k < view.Drawn().size(); ++k) {
            const Patch& patch = *made.at(view.Drawn()[k]);
            const Matrix4 modelView = view.ModelViewOf(patch);
            glLoadMatrixd(modelView.data());
            lists.push_back(GetParam() == PatchDrawing::kDisplayLists
                                ? Compile(patch, view.DrawnLevels()[k])
                                : CompileArrays(patch, view.DrawnLevels()[k]));
            glCallList(lists.back());
        }
        glFinish();
        const std::vector<std::uint32_t> all = m_gl.ReadPixels();
        for (const GLuint list : lists) glDeleteLists(list, 1);
        int differ = 0, worst = 0;
        for (std::size_t p = 0; p < all.size(); ++p) {
            if (all[p] == culled[p]) continue;
            ++differ;
            for (int shift = 0; shift < 24; shift += 8) {
                worst = std::max(worst, std::abs(static_cast<int>((all[p] >> shift) & 0xFF) -
                                                 static_cast<int>((culled[p] >> shift) & 0xFF)));
            }
        }
        EXPECT_GT(view.Drawn().size(), 4u);
        EXPECT_LT(BackgroundPixels(), kWidth * kHeight / 2);
        EXPECT_LE(differ, kWidth * kHeight / 500) << "worst channel difference " << worst;
        EXPECT_LE(worst, 16);
    }
}

// The model-view matrix of a patch is worked out from the patch and the eye
// relative to each other: the same land seen from the same place relative to
// it gives the same picture, bit for bit, a million units and a billion
// units from the start.
TEST_P(PatchViewTest, TheSamePictureAtTheStartAndFarAway) {
    constexpr int kPeriod = kPatchSamples - 1;
    std::vector<std::uint32_t> start;
    // Whole periods of samples: about 1e6 and 1e9 world units.
    for (const std::int64_t samples :
         {std::int64_t{0}, std::int64_t{100032}, std::int64_t{100000000}}) {
        SCOPED_TRACE(samples);
        ASSERT_EQ(samples % kPeriod, 0);
        CPatchSet set(PeriodicSource<kPeriod>);
        CPatchView view(set, GetParam());
        view.InitScene();
        const double offset = static_cast<double>(samples) * kCellSize;
        Frame(set, view, CameraAt(set, 3.0 + offset, 7.0 - offset, kEyeHeight, 70.0, 0.0));
        const std::vector<std::uint32_t> pixels = m_gl.ReadPixels();
        EXPECT_LT(BackgroundPixels(), kWidth * kHeight * 3 / 4);
        if (samples == 0) {
            start = pixels;
        } else {
            EXPECT_TRUE(pixels == start) << "the picture moved";
        }
        // A standing eye: the next frame is the same.
        glClear(GL_DEPTH_BUFFER_BIT);
        glClear(GL_COLOR_BUFFER_BIT);
        view.Draw();
        EXPECT_TRUE(m_gl.ReadPixels() == pixels);
    }
}

// Only patches whose boxes meet the view are drawn, and none is left out that
// would show: every compiled patch not drawn leaves no triangle in the view
// (cut off where the fog ends) when drawn alone through its own matrix.
TEST_P(PatchViewTest, CullingLeavesOutOnlyPatchesThatCannotShow) {
    CPatchSet set(RoughSource);
    CPatchView view(set, GetParam());
    view.InitScene();
    for (const double heading : {90.0, 13.0, 200.0, 300.0}) {
        SCOPED_TRACE(heading);
        const Camera camera = CameraAt(set, 100.0, -50.0, kEyeHeight, heading, 5.0);
        Frame(set, view, camera);
        const std::vector<PatchKey> drawn = view.Drawn();
        EXPECT_GT(drawn.size(), 0u);
        EXPECT_LT(drawn.size() * 3, static_cast<std::size_t>(view.Compiled()));
        // What the set is told to make first, its heights unknown, holds
        // every patch drawn, and leaves out most of the rest.
        int mayShow = 0;
        for (const PatchKey key : set.Wanted()) mayShow += view.MayShow(key);
        for (const PatchKey key : drawn) EXPECT_TRUE(view.MayShow(key));
        EXPECT_LT(mayShow * 2, static_cast<int>(set.Wanted().size()));

        GLdouble projection[16];
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        gluPerspective(45.0, static_cast<double>(kWidth) / kHeight, 1.0, kFogEnd * camera.farPlane);
        glGetDoublev(GL_PROJECTION_MATRIX, projection);
        glMatrixMode(GL_MODELVIEW);
        int hidden = 0;
        for (const auto& patch : set.Made()) {
            if (std::find(drawn.begin(), drawn.end(), patch->key) != drawn.end()) continue;
            const Matrix4 modelView = view.ModelViewOf(*patch);
            glLoadMatrixd(modelView.data());
            const GLuint list = Compile(*patch, 0);
            EXPECT_TRUE(FeedbackTriangles(list, true).empty())
                << "patch " << patch->key.px << ", " << patch->key.py << " would show";
            glDeleteLists(list, 1);
            ++hidden;
        }
        EXPECT_GT(hidden, 0);
    }
}

// Flat white land seen straight ahead: each ground point's colour is the
// linear fog's mix of white and the black background at its distance,
// unfogged before the start, gone into the background at the end.
TEST_P(PatchViewTest, FogFadesTheLandIntoTheBackgroundBeforeTheFarPlane) {
    CPatchSet set(FlatWhiteSource);
    CPatchView view(set, GetParam());
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    view.InitScene();
    EXPECT_TRUE(glIsEnabled(GL_FOG));
    const Camera camera = CameraAt(set, 0.0, 0.0, kEyeHeight, 90.0, 0.0);
    Frame(set, view, camera);

    GLdouble projection[16];
    const GLdouble identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    GLint viewport[4];
    glGetDoublev(GL_PROJECTION_MATRIX, projection);
    glGetIntegerv(GL_VIEWPORT, viewport);
    const double start = kFogStart * camera.farPlane, end = kFogEnd * camera.farPlane;
    double previous = 256.0;
    for (const double d : {300.0, 1000.0, 1400.0, 1700.0, 2000.0, 2200.0, 2300.0}) {
        // The ground point straight ahead at distance d, in eye coordinates.
        GLdouble wx, wy, wz;
        gluProject(0.0, -kEyeHeight, -d, identity, projection, viewport, &wx, &wy, &wz);
        const int px = static_cast<int>(wx), py = static_cast<int>(wy);
        ASSERT_TRUE(py >= 0 && py < kHeight) << d;
        const double fog = std::clamp((end - d) / (end - start), 0.0, 1.0);
        const double red = m_gl.PixelAt(px, py) & 0xFF;
        EXPECT_NEAR(red, 255.0 * fog, 12.0) << "at " << d;
        EXPECT_LE(red, previous) << "at " << d;
        previous = red;
    }
}

// The terrain view with patches: its projection is the perspective alone,
// its frames are the patch view's, and it draws nothing of the bounded list.
TEST_P(PatchViewTest, TheTerrainViewDrawsThePatchesInPlaceOfItsList) {
    CPatchSet set(PeriodicSource<64>);
    CPatchView patches(set, GetParam());
    CTerrainView view;
    view.m_hRC = AdoptCurrentGLContext();
    view.m_pPatches = &patches;
    view.m_nWidth = kWidth;
    view.m_nHeight = kHeight;
    terrainList = 0;
    view.InitScene();
    EXPECT_EQ(terrainList, 0u);
    EXPECT_TRUE(glIsEnabled(GL_FOG));
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    view.m_camera = CameraAt(set, 40.0, 900.0, kEyeHeight, 120.0, 0.0);
    set.SetEye(view.m_camera.eyeX, view.m_camera.eyeZ);
    set.WaitForRest();
    view.ApplyCamera();
    Matrix got{};
    glGetDoublev(GL_PROJECTION_MATRIX, got.data());
    const Matrix want =
        Perspective(45.0, static_cast<double>(kWidth) / kHeight, 1.0, kWorldFarPlane);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(got[i], want[i], 1e-6 * (1.0 + std::fabs(want[i])));
    while (patches.Update(1 << 20)) {
    }
    view.RenderFrame();
    const std::vector<std::uint32_t> frame = m_gl.ReadPixels();
    EXPECT_LT(BackgroundPixels(), kWidth * kHeight * 3 / 4);

    glClear(GL_DEPTH_BUFFER_BIT);
    glClear(GL_COLOR_BUFFER_BIT);
    patches.Draw();
    EXPECT_TRUE(m_gl.ReadPixels() == frame);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The two drawings of the same land from the same eye: the same triangles,
// so the same picture but for the odd pixel along an edge that the two ways
// of sending it rasterise apart.
TEST_F(PatchMesh, BothDrawingsShowTheSamePicture) {
    CPatchSet set(PeriodicSource<64>);
    std::vector<std::uint32_t> pictures[2];
    int k = 0;
    for (const PatchDrawing drawing : {PatchDrawing::kDisplayLists, PatchDrawing::kVertexArrays}) {
        CPatchView view(set, drawing);
        view.InitScene();
        const Camera camera = CameraAt(set, 300.0, -200.0, kEyeHeight, 33.0, 10.0);
        set.SetEye(camera.eyeX, camera.eyeZ);
        set.WaitForRest();
        view.ApplyCamera(camera, m_gl.width(), m_gl.height(), 45.0);
        while (view.Update(1 << 20)) {
        }
        glClear(GL_DEPTH_BUFFER_BIT);
        glClear(GL_COLOR_BUFFER_BIT);
        EXPECT_GT(view.Draw(), 2);
        pictures[k++] = m_gl.ReadPixels();
    }
    int differ = 0;
    for (std::size_t p = 0; p < pictures[0].size(); ++p) differ += pictures[0][p] != pictures[1][p];
    EXPECT_LT(differ, static_cast<int>(pictures[0].size() / 100));
}

TEST_F(BoundedView, HasNoFog) {
    CTerrain t;
    CTerrainView view;
    view.m_hRC = AdoptCurrentGLContext();
    view.InitScene();
    EXPECT_FALSE(glIsEnabled(GL_FOG));
}

// Between frames the view compiles as many lists as it is given, those in
// view first, makes every patch's arrays at once, and deletes what it holds of
// released patches.
TEST_P(PatchViewTest, UpdateCompilesWhatShowsFirstAndDeletesWhatTheSetReleased) {
    CPatchSet set(RoughSource);
    CPatchView view(set, GetParam());
    view.InitScene();
    const Camera camera = CameraAt(set, 0.0, 0.0, kEyeHeight, 90.0, 0.0);
    set.SetEye(camera.eyeX, camera.eyeZ);
    set.WaitForRest();
    view.ApplyCamera(camera, kWidth, kHeight, 45.0);
    EXPECT_TRUE(view.Update(2));
    const int made = static_cast<int>(set.Made().size());
    if (GetParam() == PatchDrawing::kDisplayLists) {
        EXPECT_EQ(view.Lists(), 2);
        EXPECT_EQ(view.Draw(), 2);  // both in view
        EXPECT_EQ(view.Waiting(), made - 2);
        // Compiling the rest changes the picture until only hidden ones are left.
        int updates = 0;
        while (view.Waiting() > 0) {
            view.Update(5);
            ++updates;
        }
        EXPECT_EQ(updates, (made - 2 + 4) / 5);
    } else {
        EXPECT_EQ(view.Waiting(), 0);
        EXPECT_EQ(view.Compiled(), made);
        EXPECT_GT(view.Draw(), 2);
    }
    EXPECT_EQ(view.Waiting(), 0);
    EXPECT_EQ(view.Compiled(), static_cast<int>(set.Made().size()));
    EXPECT_FALSE(view.Update(5));  // nothing new: nothing to do

    // Far away: the old patches go, and with them their lists.
    const Camera away = CameraAt(set, 1e5, 0.0, kEyeHeight, 90.0, 0.0);
    set.SetEye(away.eyeX, away.eyeZ);
    set.WaitForRest();
    view.ApplyCamera(away, kWidth, kHeight, 45.0);
    while (view.Update(1 << 20)) {
    }
    EXPECT_EQ(view.Compiled(), static_cast<int>(set.Made().size()));
    for (const auto& patch : set.Made()) {
        EXPECT_GT(WorldOfSample(patch->x0) + set.Grid().Cells() * kCellSize, 1e5 - 4000.0);
    }

    // Land made behind the eye changes nothing a frame draws, so it asks for
    // no frame; land made ahead of it does.
    const Camera east = CameraAt(set, 0.0, 0.0, kEyeHeight, 0.0, 0.0);
    Frame(set, view, east);
    const std::size_t before = set.Made().size();
    set.SetEye(-700.0, 0.0);
    set.WaitForRest();
    ASSERT_GT(set.Made().size(), before);
    EXPECT_FALSE(view.Update(1 << 20));
    EXPECT_EQ(view.Waiting(), 0);
    EXPECT_EQ(view.Compiled(), static_cast<int>(set.Made().size()));
    // Looking west from 2000 units out: the land made as the eye goes on to
    // -1400 lies 1700 to 2400 units ahead, some of it short of the fog's end.
    // (Display lists of the finer levels the nearer patches now want first.)
    view.ApplyCamera(CameraAt(set, -2000.0, 0.0, kEyeHeight, 180.0, 0.0), kWidth, kHeight, 45.0);
    while (view.Update(1 << 20)) {
    }
    set.SetEye(-1400.0, 0.0);
    set.WaitForRest();
    EXPECT_TRUE(view.Update(1 << 20));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

INSTANTIATE_TEST_SUITE_P(Drawings, PatchViewTest,
                         ::testing::Values(PatchDrawing::kDisplayLists,
                                           PatchDrawing::kVertexArrays),
                         [](const ::testing::TestParamInfo<PatchDrawing>& info) {
                             return info.param == PatchDrawing::kDisplayLists ? "Lists"
                                                                              : "VertexArrays";
                         });
