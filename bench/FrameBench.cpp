// Speed of one frame of the terrain view: RenderFrame (two clears, identity,
// the display-list call, flush, swap) plus glFinish on the 250 x 250 terrain,
// against the same frame with the same triangles drawn by one call from
// vertex buffer objects, measured in the same run: once as separate triangles
// (six vertices a cell, as the list holds them) and once indexed, each grid
// sample stored once.
//
// The context is the off-screen EGL pbuffer of the tests, 421 x 305 like the
// main window's outer size; its swap is a no-op, so both sides measure drawing.
#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glu.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "bench/MadeUpTerrain.h"
#include "bench/RecordingReporter.h"
#include "core/Constants.h"
#include "render/TerrainView.h"
#include "terrain/Terrain.h"
#include "tests/support/GLContext.h"

namespace {

constexpr int kSide = kGridSamples;
constexpr int kWidth = 421;
constexpr int kHeight = 305;

// The view as the start-up leaves it: bound, scene compiled, camera at the
// centre at eye height looking along +z.
struct Scene {
    TestGLContext gl{kWidth, kHeight};
    CTerrain terrain;
    CTerrainView view;
    GLuint buffer = 0;
    GLsizei vertices = 0;
    GLuint sharedBuffer = 0;
    GLuint indexBuffer = 0;
    GLsizei indices = 0;

    Scene() {
        if (!gl.ok()) return;
        MakeUpTerrain(terrain);
        view.m_pTerrain = &terrain;
        view.m_hRC = AdoptCurrentGLContext();  // the pbuffer context stands in
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        view.InitScene();
        view.m_nWidth = kWidth;
        view.m_nHeight = kHeight;
        const float ground = terrain.HeightAt(125.0f, 125.0f);
        view.m_camera.eyeX = view.m_camera.eyeZ = 0.0;
        view.m_camera.farPlane = 2500.0;
        view.m_camera.targetX = kLookDistance * std::cos(1.5707963);
        view.m_camera.targetZ = kLookDistance * std::sin(1.5707963);
        view.m_camera.eyeY = view.m_camera.targetY = ground + kEyeHeight;
        view.ApplyCamera();
        BuildBuffer();
    }

    // The mesh's triangles, two per cell with the strip's corners, as the
    // display list holds them: position and colour interleaved.
    void BuildBuffer() {
        std::vector<float> data;
        const auto corner = [&](int column, int row) {
            const int e = row * kSide + column;
            float r, g, b;
            ColourToRgb(r, g, b, terrain.m_pColours[e]);
            const float n = static_cast<float>(RedOf(terrain.m_pHeights[e])) * kByteToUnit;
            data.insert(
                data.end(),
                {static_cast<float>(column * terrain.m_dCellSize + terrain.m_dOriginX),
                 static_cast<float>(n * terrain.m_dHeightScale + terrain.m_dOriginY),
                 static_cast<float>(row * terrain.m_dCellSize + terrain.m_dOriginZ), r, g, b});
        };
        for (int i = 0; i < kSide - 1; ++i) {
            for (int j = 0; j < kSide - 1; ++j) {
                corner(j, i), corner(j + 1, i), corner(j, i + 1);
                corner(j + 1, i), corner(j, i + 1), corner(j + 1, i + 1);
            }
        }
        vertices = static_cast<GLsizei>(data.size() / 6);
        glGenBuffers(1, &buffer);
        glBindBuffer(GL_ARRAY_BUFFER, buffer);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(data.size() * sizeof(float)),
                     data.data(), GL_STATIC_DRAW);
        glBindBuffer(GL_ARRAY_BUFFER, 0);

        // The same triangles over one vertex per sample.
        data.clear();
        for (int row = 0; row < kSide; ++row) {
            for (int column = 0; column < kSide; ++column) corner(column, row);
        }
        std::vector<GLuint> index;
        for (int i = 0; i < kSide - 1; ++i) {
            for (int j = 0; j < kSide - 1; ++j) {
                const GLuint a = i * kSide + j, b = a + 1, c = a + kSide, d = c + 1;
                index.insert(index.end(), {a, b, c, b, c, d});
            }
        }
        indices = static_cast<GLsizei>(index.size());
        glGenBuffers(1, &sharedBuffer);
        glBindBuffer(GL_ARRAY_BUFFER, sharedBuffer);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(data.size() * sizeof(float)),
                     data.data(), GL_STATIC_DRAW);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glGenBuffers(1, &indexBuffer);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER,
                     static_cast<GLsizeiptr>(index.size() * sizeof(GLuint)), index.data(),
                     GL_STATIC_DRAW);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    }
};

// Interleaved position and colour from the bound array buffer.
void PointArraysAtBuffer(GLuint buffer) {
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glVertexPointer(3, GL_FLOAT, 6 * sizeof(float), nullptr);
    glColorPointer(3, GL_FLOAT, 6 * sizeof(float),
                   reinterpret_cast<const void*>(3 * sizeof(float)));
}

// Undo PointArraysAtBuffer: client arrays off, no buffer bound.
void UnpointArrays() {
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

// The frame's own calls around one draw.
template <typename Draw>
void FrameAround(Draw draw) {
    glClear(GL_DEPTH_BUFFER_BIT);
    glClear(GL_COLOR_BUFFER_BIT);
    glLoadIdentity();
    draw();
    glFlush();
    glFinish();
}

// Report the iterations as frames per second.
void CountFrames(benchmark::State& state) {
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// The one scene every benchmark draws, made at its first use.
Scene& TheScene() {
    static Scene scene;
    return scene;
}

void BM_RenderFrameDisplayList(benchmark::State& state) {
    Scene& scene = TheScene();
    if (!scene.gl.ok()) return state.SkipWithError(scene.gl.error());
    for (auto _ : state) {
        scene.view.RenderFrame();
        glFinish();
    }
    CountFrames(state);
}
BENCHMARK(BM_RenderFrameDisplayList)->Unit(benchmark::kMillisecond);

void BM_FrameVertexBuffer(benchmark::State& state) {
    Scene& scene = TheScene();
    if (!scene.gl.ok()) return state.SkipWithError(scene.gl.error());
    PointArraysAtBuffer(scene.buffer);
    for (auto _ : state) FrameAround([&] { glDrawArrays(GL_TRIANGLES, 0, scene.vertices); });
    UnpointArrays();
    CountFrames(state);
}
BENCHMARK(BM_FrameVertexBuffer)->Unit(benchmark::kMillisecond);

void BM_FrameIndexedVertexBuffer(benchmark::State& state) {
    Scene& scene = TheScene();
    if (!scene.gl.ok()) return state.SkipWithError(scene.gl.error());
    PointArraysAtBuffer(scene.sharedBuffer);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, scene.indexBuffer);
    for (auto _ : state) {
        FrameAround([&] { glDrawElements(GL_TRIANGLES, scene.indices, GL_UNSIGNED_INT, nullptr); });
    }
    UnpointArrays();
    CountFrames(state);
}
BENCHMARK(BM_FrameIndexedVertexBuffer)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio("RenderFrame (display list) / one VBO draw", "BM_RenderFrameDisplayList",
                        "BM_FrameVertexBuffer");
    reporter.PrintRatio("RenderFrame (display list) / one indexed VBO draw",
                        "BM_RenderFrameDisplayList", "BM_FrameIndexedVertexBuffer");
    benchmark::Shutdown();
    return 0;
}
