// The endless world's patches by size (33, 65, 129 and 257 samples a side):
// - the synthesis of one patch on one thread, with the real noise library
//   and the synthesis's own band of rows (the world's region makes the same
//   samples at the same cost a sample wherever the patch lies);
// - the compile of one patch into a display list, and the making of its
//   vertex arrays;
// - a frame of the whole set as the walk sees it at the start (eye over the
//   centre of the 250 region at eye height, looking along +z, far plane
//   2500), every wanted patch compiled, drawn by the terrain view with its
//   culling and fog, from display lists and from client vertex arrays;
// - the reference: the bounded terrain's frame, the 250 region of the same
//   land in its one display list, from the same eye, in the same run.
// - a walk straight ahead from the start, a step of 5 units a key as the walk
//   makes it: the ground query, the set told the eye (its threads make the
//   patches ahead with the same source on every core but one), the lists
//   compiled between frames (two at most), and the frame; against the
//   bounded terrain's walk to and fro over its land. Its counters give the 99th percentile and
//   the slowest step, and the patches the ground query had to make itself.
// Prints the ratio of each patch frame and walk to the bounded one, and for
// each size and drawing the heap the set's lists or arrays take, and its
// samples' bytes.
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
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchFlags.h"
#include "bench/RecordingReporter.h"
#include "core/Constants.h"
#include "render/PatchView.h"
#include "render/TerrainView.h"
#include "terrain/PatchSet.h"
#include "terrain/SetUp.h"
#include "terrain/Terrain.h"
#include "tests/support/GLContext.h"
#include "world/World.h"
#include "world/WorldPatches.h"

namespace {

constexpr int kWidth = 421;
constexpr int kHeight = 305;
constexpr int kSizes[] = {33, 65, 129, 257};

std::optional<World> g_world;
// The world's region of each patch, as the program makes its patches.
PatchSource SynthesisSource;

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

// The GL context, the bounded terrain and one patch set of each size.
struct Scene {
    TestGLContext gl{kWidth, kHeight};
    CTerrain terrain;
    CTerrainView view;
    unsigned boundedList = 0;
    // A set of one patch size, drawn either way: [0] lists, [1] vertex arrays.
    struct Sized {
        std::unique_ptr<CPatchSet> set;
        std::unique_ptr<CPatchView> views[2];
        double viewBytes[2] = {};
        double sampleBytes = 0;
    };
    std::map<int, Sized> sized;
    bool noise = false;

    Scene() {
        if (!gl.ok()) return;
        g_world = OpenWorld(1);
        noise = g_world.has_value();
        if (!noise) return;
        SynthesisSource = WorldPatches(*g_world);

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
        for (int k = 0; k < 2; ++k) {
            s.views[k] = std::make_unique<CPatchView>(
                *s.set, k == 0 ? PatchDrawing::kDisplayLists : PatchDrawing::kVertexArrays);
            UsePatches(s, k);
            glFinish();
            const double before = HeapBytes();
            s.views[k]->Update(1 << 20);
            glFinish();
            s.viewBytes[k] = HeapBytes() - before;
        }
        s.sampleBytes =
            static_cast<double>(s.set->Made().size()) * samples * samples * (1 + sizeof(Colour));
        return s;
    }

    // The view draws this set's patches, one way or the other, from the start camera.
    void UsePatches(Sized& s, int drawing) {
        view.m_pPatches = s.views[drawing].get();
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

void PatchFrame(benchmark::State& state, int drawing) {
    if (!Ready(state)) return;
    Scene& scene = TheScene();
    Scene::Sized& s = scene.Of(static_cast<int>(state.range(0)));
    scene.UsePatches(s, drawing);
    for (auto _ : state) {
        scene.view.RenderFrame();
        glFinish();
    }
    state.counters["drawn"] = scene.view.m_pPatches->Draw();
    state.counters["patches"] = s.views[drawing]->Compiled();
    state.counters["heapMB"] = s.viewBytes[drawing] / 1e6;
    state.counters["sampleMB"] = s.sampleBytes / 1e6;
}

void BM_PatchFrame(benchmark::State& state) { PatchFrame(state, 0); }
void BM_PatchFrameVertexArrays(benchmark::State& state) { PatchFrame(state, 1); }

// Making a patch's vertex arrays: what the arrays' drawing does in place of
// a list's compile.
void BM_PatchArrays(benchmark::State& state) {
    if (!Ready(state)) return;
    const int samples = static_cast<int>(state.range(0));
    const auto patch = MakePatch(PatchGrid(samples), {0, 0}, SynthesisSource);
    for (auto _ : state) {
        PatchArrays arrays = ArraysOf(*patch);
        benchmark::DoNotOptimize(arrays.positions.data());
    }
    PerSample(state, samples);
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

void PatchWalk(benchmark::State& state, PatchDrawing drawing) {
    if (!Ready(state)) return;
    Scene& scene = TheScene();
    const int samples = static_cast<int>(state.range(0));
    PatchSetOptions options;
    options.samples = samples;
    options.threads = std::max(1, static_cast<int>(std::thread::hardware_concurrency()) - 1);
    CPatchSet set(SynthesisSource, options);
    CPatchView patches(set, drawing);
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

void BM_PatchWalk(benchmark::State& state) { PatchWalk(state, PatchDrawing::kDisplayLists); }
void BM_PatchWalkVertexArrays(benchmark::State& state) {
    PatchWalk(state, PatchDrawing::kVertexArrays);
}

// The bounded walk stays over its land: from the centre to 1000 units along
// +z, turned about, to -1000, and so on, 5 units a step.
void BM_BoundedWalk(benchmark::State& state) {
    if (!Ready(state)) return;
    Scene& scene = TheScene();
    scene.UseBounded();
    std::vector<double> steps;
    int k = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        Camera& camera = scene.view.m_camera;
        const float ground = scene.terrain.HeightAt(static_cast<float>(SampleOfWorld(camera.eyeX)),
                                                    static_cast<float>(SampleOfWorld(camera.eyeZ)));
        const int phase = (++k * 5) % 4000;
        const double z = phase < 1000 ? phase : phase < 3000 ? 2000 - phase : phase - 4000;
        const double ahead = (phase < 1000 || phase >= 3000) ? kLookDistance : -kLookDistance;
        camera.eyeY = camera.targetY = static_cast<double>(ground) + kEyeHeight;
        camera.eyeZ = z;
        camera.targetZ = z + ahead;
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
        benchmark::RegisterBenchmark("BM_PatchArrays", BM_PatchArrays)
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
        benchmark::RegisterBenchmark("BM_PatchWalkVertexArrays", BM_PatchWalkVertexArrays)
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
        reporter.PrintRatio(("walk step " + n + " (lists) / bounded walk step").c_str(),
                            "BM_PatchWalk/" + n, "BM_BoundedWalk");
        reporter.PrintRatio(("walk step " + n + " (vertex arrays) / bounded walk step").c_str(),
                            "BM_PatchWalkVertexArrays/" + n, "BM_BoundedWalk");
    }
    for (int samples : kSizes) {
        const std::string n = std::to_string(samples);
        reporter.PrintRatio(("list compile / synthesis of a patch of " + n).c_str(),
                            "BM_PatchCompile/" + n, "BM_PatchSynthesis/" + n);
        reporter.PrintRatio(("vertex arrays / synthesis of a patch of " + n).c_str(),
                            "BM_PatchArrays/" + n, "BM_PatchSynthesis/" + n);
    }
    benchmark::Shutdown();
    return 0;
}
