// The endless world's patches by size (33, 65, 129 and 257 samples a side):
// - the synthesis of one patch on one thread, with the real noise library
//   and the synthesis's own band of rows (the world's region makes the same
//   samples at the same cost a sample wherever the patch lies);
// - the compile of one patch into a display list;
// - a frame of the whole set as the walk sees it at the start (eye over the
//   centre of the 250 region at eye height, looking along +z, far plane
//   2500), every wanted patch compiled, drawn by the terrain view with its
//   culling and fog; and the same set drawn from GL 1.1 client vertex arrays
//   instead of lists;
// - the reference: the bounded terrain's frame, the 250 region of the same
//   land in its one display list, from the same eye, in the same run.
// - a walk straight ahead from the start, a step of 5 units a key as the walk
//   makes it: the ground query, the set told the eye (its threads make the
//   patches ahead with the same source on every core but one), the lists
//   compiled between frames (two at most), and the frame; against the same
//   steps over the bounded terrain. Its counters give the 99th percentile and
//   the slowest step, and the patches the ground query had to make itself.
// Prints the ratio of each patch frame and walk to the bounded one, and for
// each size the heap the compiled set's lists take and its samples' bytes.
//
// The context is the tests' off-screen EGL pbuffer, 421 x 305 like the main
// window's outer size; its swap is a no-op, so a frame measures drawing.
#include <GL/gl.h>
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchFlags.h"
#include "bench/RecordingReporter.h"
#include "core/Constants.h"
#include "render/PatchView.h"
#include "render/TerrainView.h"
#include "synth/Generators.h"
#include "synth/NoiseModule.h"
#include "terrain/PatchSet.h"
#include "terrain/SetUp.h"
#include "terrain/Terrain.h"
#include "tests/support/GLContext.h"

namespace {

constexpr int kWidth = 421;
constexpr int kHeight = 305;
constexpr int kSizes[] = {33, 65, 129, 257};

SynthesisSeeds g_seeds;

// Rows y0 .. y0 + samples - 1 of a map of `samples` columns, as the synthesis
// makes them: the cost of a patch's samples, not their place.
void SynthesisSource(std::int32_t /*x0*/, std::int32_t y0, int samples, std::uint8_t* heights,
                     Colour* colours) {
    const std::size_t n = static_cast<std::size_t>(samples) * samples;
    std::vector<Colour> h(n), grass(n), rock(n), snow(n);
    std::vector<double> fractions(n);
    const int first = y0 & 0xFFFF;
    SynthesiseRowBand(
        g_seeds, 0.5, samples, first, first + samples,
        {h.data(), fractions.data(), grass.data(), rock.data(), snow.data(), colours});
    for (std::size_t k = 0; k < n; ++k) heights[k] = static_cast<std::uint8_t>(RedOf(h[k]));
}

int g_walkSteps = 2000;

// Heap in use, in bytes: Mesa keeps a display list's vertices there.
double HeapBytes() {
    const struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd);
}

// The start camera of the walk: centre of the 250 region, looking along +z.
void PlaceStart(Camera& camera, float ground) {
    camera.eyeX = camera.eyeZ = 0.0;
    camera.farPlane = kWorldFarPlane;
    camera.targetX = kLookDistance * std::cos(1.5707963);
    camera.targetZ = kLookDistance * std::sin(1.5707963);
    camera.eyeY = camera.targetY = ground + kEyeHeight;
}

// One patch's arrays for GL 1.1's glDrawElements: a vertex and a colour per
// sample, and for each level of detail two triangles a cell over them.
struct PatchArrays {
    std::shared_ptr<const Patch> patch;
    std::vector<float> positions, colours;
    std::vector<GLuint> indices[kLevels];
};

PatchArrays ArraysOf(const std::shared_ptr<const Patch>& patch) {
    PatchArrays a;
    a.patch = patch;
    const int n = patch->samples;
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            float r, g, b;
            ColourToRgb(r, g, b, patch->ColourAt(j, i));
            a.colours.insert(a.colours.end(), {r, g, b});
            const double y = MeshHeight(patch->HeightByte(j, i), kWorldHeightScale, 0.0);
            a.positions.insert(a.positions.end(),
                               {static_cast<float>(j * kCellSize), static_cast<float>(y),
                                static_cast<float>(i * kCellSize)});
        }
    }
    for (int level = 0; level < kLevels; ++level) {
        const int step = 1 << level;
        for (int i = 0; i + 1 < n; i += step) {
            for (int j = 0; j + 1 < n; j += step) {
                const GLuint p = i * n + j, q = p + step, s = p + step * n, t = s + step;
                a.indices[level].insert(a.indices[level].end(), {p, s, q, s, q, t});
            }
        }
    }
    return a;
}

// The GL context, the bounded terrain and one patch set of each size.
struct Scene {
    TestGLContext gl{kWidth, kHeight};
    CTerrain terrain;
    CTerrainView view;
    unsigned boundedList = 0;
    struct Sized {
        std::unique_ptr<CPatchSet> set;
        std::unique_ptr<CPatchView> patches;
        std::vector<PatchArrays> arrays;
        double listBytes = 0;
        double sampleBytes = 0;
    };
    std::map<int, Sized> sized;
    bool noise = false;

    Scene() {
        if (!gl.ok()) return;
        noise = LoadNoiseModule();
        if (!noise) return;
        std::srand(1);
        g_seeds = DrawSynthesisSeeds();

        // The 250 region of the same land, as the bounded start-up sets it up.
        const int n = kGridSamples;
        std::vector<std::uint8_t> bytes(n * n);
        std::vector<Colour> heights(n * n), colours(n * n);
        SynthesisSource(0, 0, n, bytes.data(), colours.data());
        for (int k = 0; k < n * n; ++k) heights[k] = MakeColour(bytes[k], bytes[k], bytes[k]);
        SetUpTerrain(terrain, heights.data(), colours.data());
        view.m_hRC = AdoptCurrentGLContext();
        view.m_nWidth = kWidth;
        view.m_nHeight = kHeight;
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        glEnable(GL_COLOR_MATERIAL);
        glShadeModel(GL_SMOOTH);
        glEnable(GL_DEPTH_TEST);
        boundedList = glGenLists(1);
        glNewList(boundedList, GL_COMPILE);
        terrain.BuildMesh();
        glEndList();
    }

    Sized& Of(int samples) {
        Sized& s = sized[samples];
        if (s.set) return s;
        PatchSetOptions options;
        options.samples = samples;
        s.set = std::make_unique<CPatchSet>(SynthesisSource, options);
        s.set->SetEye(0.0, 0.0);
        s.set->WaitForRest();
        s.patches = std::make_unique<CPatchView>(*s.set);
        UsePatches(s);
        glFinish();
        const double before = HeapBytes();
        s.patches->Update(1 << 20);
        glFinish();
        s.listBytes = HeapBytes() - before;
        for (const auto& patch : s.set->Made()) {
            s.arrays.push_back(ArraysOf(patch));
            s.sampleBytes += static_cast<double>(samples) * samples * (1 + sizeof(Colour));
        }
        return s;
    }

    // The view draws this set's patches from the start camera.
    void UsePatches(Sized& s) {
        view.m_pPatches = s.patches.get();
        view.InitScene();
        PlaceStart(view.m_camera, s.set->HeightAt(125.0, 125.0));
        view.ApplyCamera();
    }

    // The view draws the bounded terrain's list from the start camera.
    void UseBounded() {
        view.m_pPatches = nullptr;
        glDisable(GL_FOG);
        PlaceStart(view.m_camera, terrain.HeightAt(125.0f, 125.0f));
        view.ApplyCamera();
    }
};

Scene& TheScene() {
    static Scene scene;
    return scene;
}

bool Ready(benchmark::State& state) {
    Scene& scene = TheScene();
    if (!scene.gl.ok()) {
        state.SkipWithError(scene.gl.error());
        return false;
    }
    if (!scene.noise) {
        state.SkipWithError("no noise library beside the program");
        return false;
    }
    return true;
}

void PerSample(benchmark::State& state, int samples) {
    state.counters["ns/sample"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * samples * samples,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_PatchSynthesis(benchmark::State& state) {
    if (!Ready(state)) return;
    const int samples = static_cast<int>(state.range(0));
    const PatchGrid grid(samples);
    std::int32_t row = 0;
    for (auto _ : state) {
        auto patch = MakePatch(grid, {0, row++}, SynthesisSource);
        benchmark::DoNotOptimize(patch.get());
    }
    PerSample(state, samples);
}

void BM_PatchCompile(benchmark::State& state) {
    if (!Ready(state)) return;
    const int samples = static_cast<int>(state.range(0));
    const auto patch = MakePatch(PatchGrid(samples), {0, 0}, SynthesisSource);
    for (auto _ : state) {
        const GLuint list = glGenLists(1);
        glNewList(list, GL_COMPILE);
        BuildPatchMesh(*patch);
        glEndList();
        state.PauseTiming();
        glDeleteLists(list, 1);
        state.ResumeTiming();
    }
    PerSample(state, samples);
}

void BM_PatchFrame(benchmark::State& state) {
    if (!Ready(state)) return;
    Scene& scene = TheScene();
    Scene::Sized& s = scene.Of(static_cast<int>(state.range(0)));
    scene.UsePatches(s);
    for (auto _ : state) {
        scene.view.RenderFrame();
        glFinish();
    }
    state.counters["drawn"] = scene.view.m_pPatches->Draw();
    state.counters["patches"] = s.patches->Compiled();
    state.counters["listMB"] = s.listBytes / 1e6;
    state.counters["sampleMB"] = s.sampleBytes / 1e6;
}

void BM_PatchFrameVertexArrays(benchmark::State& state) {
    if (!Ready(state)) return;
    Scene& scene = TheScene();
    Scene::Sized& s = scene.Of(static_cast<int>(state.range(0)));
    scene.UsePatches(s);
    CPatchView& view = *s.patches;
    // The same patches at the same levels as the lists' culling picks
    // (without the skirts).
    view.Draw();
    std::vector<std::pair<const PatchArrays*, int>> shown;
    for (std::size_t k = 0; k < view.Drawn().size(); ++k) {
        for (const PatchArrays& a : s.arrays) {
            if (a.patch->key == view.Drawn()[k]) shown.emplace_back(&a, view.DrawnLevels()[k]);
        }
    }
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    for (auto _ : state) {
        glClear(GL_DEPTH_BUFFER_BIT);
        glClear(GL_COLOR_BUFFER_BIT);
        for (const auto& [a, level] : shown) {
            const Matrix4 m = view.ModelViewOf(*a->patch);
            glLoadMatrixd(m.data());
            glVertexPointer(3, GL_FLOAT, 0, a->positions.data());
            glColorPointer(3, GL_FLOAT, 0, a->colours.data());
            const std::vector<GLuint>& indices = a->indices[level];
            glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(indices.size()), GL_UNSIGNED_INT,
                           indices.data());
        }
        glFlush();
        glFinish();
    }
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    state.counters["drawn"] = static_cast<double>(shown.size());
}

void BM_BoundedFrame(benchmark::State& state) {
    if (!Ready(state)) return;
    Scene& scene = TheScene();
    scene.UseBounded();
    for (auto _ : state) {
        // RenderFrame's calls, with the scene's own list.
        glClear(GL_DEPTH_BUFFER_BIT);
        glClear(GL_COLOR_BUFFER_BIT);
        glLoadIdentity();
        glCallList(scene.boundedList);
        glFlush();
        glFinish();
    }
}

// Each step's time, in seconds, into the walk's counters.
void StepCounters(benchmark::State& state, std::vector<double> steps) {
    if (steps.empty()) return;
    std::sort(steps.begin(), steps.end());
    state.counters["p99_ms"] = steps[steps.size() * 99 / 100] * 1e3;
    state.counters["max_ms"] = steps.back() * 1e3;
}

// One step of the walk along +z: the eye takes the ground under where it
// was, as the walk does, then moves 5 units.
void Step(Camera& camera, float ground) {
    camera.eyeY = camera.targetY = static_cast<double>(ground) + kEyeHeight;
    camera.eyeZ += 5.0;
    camera.targetZ += 5.0;
}

void BM_PatchWalk(benchmark::State& state) {
    if (!Ready(state)) return;
    Scene& scene = TheScene();
    const int samples = static_cast<int>(state.range(0));
    PatchSetOptions options;
    options.samples = samples;
    options.threads = std::max(1, static_cast<int>(std::thread::hardware_concurrency()) - 1);
    CPatchSet set(SynthesisSource, options);
    CPatchView patches(set);
    scene.view.m_pPatches = &patches;
    scene.view.InitScene();
    set.SetEye(0.0, 0.0);
    set.WaitForRest();
    PlaceStart(scene.view.m_camera, set.HeightAt(125.0, 125.0));
    scene.view.ApplyCamera();
    while (patches.Update(1 << 20)) {
    }
    std::vector<double> steps;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        Camera& camera = scene.view.m_camera;
        Step(camera, set.HeightAt(SampleOfWorld(camera.eyeX), SampleOfWorld(camera.eyeZ)));
        set.SetEye(camera.eyeX, camera.eyeZ);
        scene.view.ApplyCamera();
        patches.Update(2);
        scene.view.RenderFrame();
        glFinish();
        steps.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    StepCounters(state, steps);
    state.counters["made_at_once"] = set.MadeAtOnce();
    scene.view.m_pPatches = nullptr;
    patches.ReleaseLists();
}

void BM_BoundedWalk(benchmark::State& state) {
    if (!Ready(state)) return;
    Scene& scene = TheScene();
    scene.UseBounded();
    std::vector<double> steps;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        Camera& camera = scene.view.m_camera;
        Step(camera, scene.terrain.HeightAt(static_cast<float>(SampleOfWorld(camera.eyeX)),
                                            static_cast<float>(SampleOfWorld(camera.eyeZ))));
        scene.view.ApplyCamera();
        glClear(GL_DEPTH_BUFFER_BIT);
        glClear(GL_COLOR_BUFFER_BIT);
        glLoadIdentity();
        glCallList(scene.boundedList);
        glFlush();
        glFinish();
        steps.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    StepCounters(state, steps);
}

void Register() {
    for (int samples : kSizes) {
        benchmark::RegisterBenchmark("BM_PatchSynthesis", BM_PatchSynthesis)
            ->Arg(samples)
            ->Unit(benchmark::kMicrosecond);
    }
    for (int samples : kSizes) {
        benchmark::RegisterBenchmark("BM_PatchCompile", BM_PatchCompile)
            ->Arg(samples)
            ->Unit(benchmark::kMicrosecond);
    }
    benchmark::RegisterBenchmark("BM_BoundedFrame", BM_BoundedFrame)->Unit(benchmark::kMillisecond);
    for (int samples : kSizes) {
        benchmark::RegisterBenchmark("BM_PatchFrame", BM_PatchFrame)
            ->Arg(samples)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_PatchFrameVertexArrays", BM_PatchFrameVertexArrays)
            ->Arg(samples)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("BM_BoundedWalk", BM_BoundedWalk)
        ->Iterations(g_walkSteps)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    for (int samples : kSizes) {
        benchmark::RegisterBenchmark("BM_PatchWalk", BM_PatchWalk)
            ->Arg(samples)
            ->Iterations(g_walkSteps)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Steps of each walk (5 units a step): 2000 by default, 10,000 units.
    if (const char* steps = TakeFlag(argc, argv, "--walk_steps=")) {
        g_walkSteps = std::max(1, std::atoi(steps));
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Register();
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (int samples : kSizes) {
        const std::string n = std::to_string(samples);
        reporter.PrintRatio(("patch frame " + n + " (lists) / bounded frame").c_str(),
                            "BM_PatchFrame/" + n, "BM_BoundedFrame");
        reporter.PrintRatio(("patch frame " + n + " (vertex arrays) / bounded frame").c_str(),
                            "BM_PatchFrameVertexArrays/" + n, "BM_BoundedFrame");
    }
    for (int samples : kSizes) {
        const std::string n = std::to_string(samples);
        reporter.PrintRatio(
            ("walk step " + n + " / bounded walk step").c_str(),
            "BM_PatchWalk/" + n + "/iterations:" + std::to_string(g_walkSteps) + "/real_time",
            "BM_BoundedWalk/iterations:" + std::to_string(g_walkSteps) + "/real_time");
    }
    for (int samples : kSizes) {
        const std::string n = std::to_string(samples);
        reporter.PrintRatio(("compile / synthesis of a patch of " + n).c_str(),
                            "BM_PatchCompile/" + n, "BM_PatchSynthesis/" + n);
    }
    benchmark::Shutdown();
    return 0;
}
