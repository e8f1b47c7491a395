// Speed of the terrain model: the ground-height query per call, and compiling
// the full-size mesh into a display list, each against a reference measured in
// the same run.
//
// HeightAt is set against a plain bilinear blend of the same four samples.
// BuildMesh's immediate-mode strips are set against the same vertices and
// colours handed to GL as vertex arrays (one glDrawArrays strip per cell) in a
// display list, and against the same immediate-mode calls replayed from
// precomputed arrays, which isolates what BuildMesh itself adds.
#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/RecordingReporter.h"
#include "core/Constants.h"
#include "terrain/Terrain.h"
#include "tests/support/GLContext.h"

namespace {

constexpr int kSide = kGridSamples;

// The full-size terrain as the start-up configures it, with random maps.
struct FullTerrain : CTerrain {
    FullTerrain() {
        std::mt19937 random(7);
        std::vector<Colour> heights(kSide * kSide), colours(kSide * kSide);
        for (auto& h : heights) h = MakeColour(random() & 0xFF, 0, 0);
        for (auto& c : colours) c = random() & 0xFFFFFFu;
        SetHeightScale(40.0 * kCellSize);
        SetCellSize(kCellSize);
        m_dOriginY = 0.0;
        m_dOriginX = m_dOriginZ = -(kCellSize * kGridSamples) / 2.0;
        SetHeights(heights.data(), kSide, kSide);
        SetColours(colours.data(), kSide, kSide);
    }
};

// The shared full-size terrain, made at its first use.
const FullTerrain& Terrain() {
    static const FullTerrain terrain;
    return terrain;
}

// Random positions inside the grid, where every query blends real samples.
struct Positions {
    std::vector<float> u, v;
    Positions() {
        std::mt19937 random(11);
        std::uniform_real_distribution<float> inside(1.0f, kSide - 1.0f);
        for (int k = 0; k < 4096; ++k) {
            u.push_back(inside(random));
            v.push_back(inside(random));
        }
    }
};

// The shared query positions, made at their first use.
const Positions& Queries() {
    static const Positions positions;
    return positions;
}

void BM_HeightAt(benchmark::State& state) {
    const CTerrain& t = Terrain();
    const Positions& p = Queries();
    std::size_t k = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(t.HeightAt(p.u[k], p.v[k]));
        k = (k + 1) & 4095;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HeightAt);

// Reference: a linear blend of the same four samples, no checks, no smoothstep.
void BM_BilinearReference(benchmark::State& state) {
    const CTerrain& t = Terrain();
    const Positions& p = Queries();
    std::size_t k = 0;
    for (auto _ : state) {
        const float u = p.u[k], v = p.v[k];
        const int iu = static_cast<int>(u), iv = static_cast<int>(v);
        const float fu = u - iu, fv = v - iv;
        const Colour* row = t.m_pHeights + iv * t.m_nColumns + iu;
        const float scale = static_cast<float>(t.m_dHeightScale) * kByteToUnit;
        const float p0 = (row[0] & 0xFF) * scale, p1 = (row[1] & 0xFF) * scale;
        const float q0 = (row[t.m_nColumns] & 0xFF) * scale;
        const float q1 = (row[t.m_nColumns + 1] & 0xFF) * scale;
        const float nearPair = p0 + (p1 - p0) * fu, farPair = q0 + (q1 - q0) * fu;
        benchmark::DoNotOptimize(nearPair + (farPair - nearPair) * fv);
        k = (k + 1) & 4095;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BilinearReference);

// The one GL context the compile benchmarks share.
TestGLContext& Context() {
    static TestGLContext context(64, 64);
    return context;
}

// The mesh's vertices and colours in the order BuildMesh sends them.
struct MeshArrays {
    std::vector<GLfloat> vertices, colours;
    MeshArrays() {
        const CTerrain& t = Terrain();
        for (int i = 0; i < t.m_nRows - 1; ++i) {
            for (int j = 0; j < t.m_nColumns - 1; ++j) {
                const int x0 = static_cast<int>(j * t.m_dCellSize + t.m_dOriginX);
                const int z0 = static_cast<int>(i * t.m_dCellSize + t.m_dOriginZ);
                const int corners[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
                for (const auto& c : corners) {
                    const int e = (i + c[1]) * t.m_nColumns + j + c[0];
                    float r, g, b;
                    ColourToRgb(r, g, b, t.m_pColours[e]);
                    colours.insert(colours.end(), {r, g, b});
                    const float n = static_cast<float>(t.m_pHeights[e] & 0xFF) * kByteToUnit;
                    vertices.insert(vertices.end(),
                                    {static_cast<float>(x0 + c[0] * t.m_dCellSize),
                                     static_cast<float>(n * t.m_dHeightScale + t.m_dOriginY),
                                     static_cast<float>(z0 + c[1] * t.m_dCellSize)});
                }
            }
        }
    }
};

// The shared mesh arrays, made at their first use.
const MeshArrays& Arrays() {
    static const MeshArrays arrays;
    return arrays;
}

// Compile whatever `emit` sends into a fresh list, then free it again.
template <typename Emit>
void CompileLoop(benchmark::State& state, Emit emit) {
    if (!Context().ok()) {
        state.SkipWithError(Context().error());
        return;
    }
    for (auto _ : state) {
        const GLuint list = glGenLists(1);
        glNewList(list, GL_COMPILE);
        emit();
        glEndList();
        glFinish();
        state.PauseTiming();
        glDeleteLists(list, 1);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * (kSide - 1) * (kSide - 1));
    if (glGetError() != GL_NO_ERROR) state.SkipWithError("GL error while compiling");
}

void BM_CompileBuildMesh(benchmark::State& state) {
    const CTerrain& t = Terrain();
    CompileLoop(state, [&] { t.BuildMesh(); });
}
BENCHMARK(BM_CompileBuildMesh)->Unit(benchmark::kMillisecond);

void BM_CompileVertexArrays(benchmark::State& state) {
    const MeshArrays& a = Arrays();
    CompileLoop(state, [&] {
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_COLOR_ARRAY);
        glVertexPointer(3, GL_FLOAT, 0, a.vertices.data());
        glColorPointer(3, GL_FLOAT, 0, a.colours.data());
        const GLsizei vertices = static_cast<GLsizei>(a.vertices.size() / 3);
        for (GLsizei first = 0; first < vertices; first += 4) {
            glDrawArrays(GL_TRIANGLE_STRIP, first, 4);
        }
        glDisableClientState(GL_COLOR_ARRAY);
        glDisableClientState(GL_VERTEX_ARRAY);
    });
}
BENCHMARK(BM_CompileVertexArrays)->Unit(benchmark::kMillisecond);

void BM_CompileImmediateFromArrays(benchmark::State& state) {
    const MeshArrays& a = Arrays();
    CompileLoop(state, [&] {
        const GLfloat* v = a.vertices.data();
        const GLfloat* c = a.colours.data();
        const GLfloat* end = v + a.vertices.size();
        for (; v != end; v += 12, c += 12) {
            glBegin(GL_TRIANGLE_STRIP);
            glColor3f(c[0], c[1], c[2]);
            glVertex3f(v[0], v[1], v[2]);
            glColor3f(c[3], c[4], c[5]);
            glVertex3f(v[3], v[4], v[5]);
            glColor3f(c[6], c[7], c[8]);
            glVertex3f(v[6], v[7], v[8]);
            glColor3f(c[9], c[10], c[11]);
            glVertex3f(v[9], v[10], v[11]);
            glEnd();
        }
    });
}
BENCHMARK(BM_CompileImmediateFromArrays)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio("HeightAt / bilinear blend", "BM_HeightAt", "BM_BilinearReference");
    reporter.PrintRatio("BuildMesh compile / vertex arrays compile", "BM_CompileBuildMesh",
                        "BM_CompileVertexArrays");
    reporter.PrintRatio("BuildMesh compile / same immediate calls from arrays",
                        "BM_CompileBuildMesh", "BM_CompileImmediateFromArrays");
    benchmark::Shutdown();
    return 0;
}
