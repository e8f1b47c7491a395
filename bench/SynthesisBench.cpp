// Speed of the start-up's synthesis as the start-up runs it (the world's
// start region stage by stage: height map, three layers, blend; then the
// terrain's set-up) on every core the
// machine has, against the same on one thread in the same run. Prints the
// ratio all cores / one thread after the runs.
//
// Then two comparisons, each ratio printed after the runs:
// - the generators fetching their noise a row at a time (the library's row
//   entry) against sample by sample (the row entry unbound), on one thread;
// - the row bands' own thread pool against OpenMP (GCC's libgomp) handing out
//   the same bands: an empty pass, the start-up's synthesis and one of
//   1025 x 1025 samples. The program is linked with --wrap for ForEachRowBand,
//   so that every pass of the real synthesis comes through the wrapper below,
//   which hands it to either.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "bench/RecordingReporter.h"
#include "synth/NoiseModule.h"
#include "synth/RowBands.h"
#include "terrain/SetUp.h"
#include "terrain/Terrain.h"
#include "world/World.h"

// The pool's ForEachRowBand, and the wrapper every call of it reaches (the
// symbols are ForEachRowBand's mangled name with the linker's prefixes).
extern "C" void __real__Z14ForEachRowBandliRKSt8functionIFvllEE(std::int64_t rows, int threads,
                                                                const RowBandWork& work);
extern "C" void __wrap__Z14ForEachRowBandliRKSt8functionIFvllEE(std::int64_t rows, int threads,
                                                                const RowBandWork& work);

namespace {

bool g_openMp = false;  // the passes go to OpenMP rather than the pool

// ForEachRowBand's bands (eight per thread, at least one row each), handed
// out by OpenMP one at a time as threads come free, as the pool hands them.
void OpenMpRowBands(std::int64_t rows, int threads, const RowBandWork& work) {
    if (rows <= 0) return;
    const std::int64_t workers = std::clamp<std::int64_t>(threads, 1, rows);
    if (workers == 1) {
        work(0, rows);
        return;
    }
    const std::int64_t band = std::max<std::int64_t>(1, rows / (workers * 8));
    const std::int64_t bands = (rows + band - 1) / band;
#pragma omp parallel for schedule(dynamic, 1) num_threads(static_cast <int>(workers))
    for (std::int64_t b = 0; b < bands; ++b) work(b * band, std::min(rows, (b + 1) * band));
}

// The seeds of both benchmarks run through the same values, so they do the
// same work.
void RunSynthesis(benchmark::State& state, int threads) {
    CTerrain terrain;
    unsigned seed = 1;
    for (auto _ : state) {
        std::srand(seed++);
        const World world(DrawSynthesisSeeds());
        RegionMaps maps = RegionMaps::ForStages(kStartRegion, false);
        world.SynthesiseByStage(kStartRegion, StageNotice(), maps.Maps(), threads);
        maps.ReleaseLayers();
        SetUpTerrain(terrain, maps.heights.data(), maps.colours.data());
        benchmark::DoNotOptimize(terrain.m_pColours);
        benchmark::ClobberMemory();
    }
    state.counters["threads"] = threads;
}

// The whole synthesis on every core: what the start-up does.
void BM_Synthesis(benchmark::State& state) { RunSynthesis(state, SynthesisThreads()); }
BENCHMARK(BM_Synthesis)->Unit(benchmark::kMillisecond)->UseRealTime();

// The reference: the same synthesis on one thread.
void BM_SynthesisOneThread(benchmark::State& state) { RunSynthesis(state, 1); }
BENCHMARK(BM_SynthesisOneThread)->Unit(benchmark::kMillisecond)->UseRealTime();

// The generators' noise sample by sample: the library's row entry unbound.
void BM_SynthesisOneThreadBySample(benchmark::State& state) {
    const PerlinNoise2dRowFn rows = PerlinNoise2dRow;
    PerlinNoise2dRow = nullptr;
    RunSynthesis(state, 1);
    PerlinNoise2dRow = rows;
}
BENCHMARK(BM_SynthesisOneThreadBySample)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- the row bands' pool against OpenMP ---------------------------------------

// A pass that does nothing but hand out the bands of a 250-row map.
void EmptyPasses(benchmark::State& state, bool openMp) {
    g_openMp = openMp;
    const RowBandWork nothing = [](std::int64_t first, std::int64_t) {
        benchmark::DoNotOptimize(first);
    };
    for (auto _ : state) ForEachRowBand(kGridSamples, SynthesisThreads(), nothing);
    g_openMp = false;
}
void BM_EmptyPass(benchmark::State& state) { EmptyPasses(state, false); }
BENCHMARK(BM_EmptyPass)->Unit(benchmark::kMicrosecond)->UseRealTime();
void BM_EmptyPassOpenMp(benchmark::State& state) { EmptyPasses(state, true); }
BENCHMARK(BM_EmptyPassOpenMp)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_SynthesisOpenMp(benchmark::State& state) {
    g_openMp = true;
    RunSynthesis(state, SynthesisThreads());
    g_openMp = false;
}
BENCHMARK(BM_SynthesisOpenMp)->Unit(benchmark::kMillisecond)->UseRealTime();

// The synthesis of a region of 1025 x 1025 samples, band by band.
void LargeSyntheses(benchmark::State& state, bool openMp) {
    g_openMp = openMp;
    unsigned seed = 1;
    for (auto _ : state) {
        std::srand(seed++);
        const World world(DrawSynthesisSeeds());
        const RegionMaps maps = world.Synthesise({0, 0, 1025, 1025}, false, SynthesisThreads());
        benchmark::DoNotOptimize(maps.colours.data());
    }
    g_openMp = false;
}
void BM_LargeSynthesis(benchmark::State& state) { LargeSyntheses(state, false); }
BENCHMARK(BM_LargeSynthesis)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_LargeSynthesisOpenMp(benchmark::State& state) { LargeSyntheses(state, true); }
BENCHMARK(BM_LargeSynthesisOpenMp)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

extern "C" void __wrap__Z14ForEachRowBandliRKSt8functionIFvllEE(std::int64_t rows, int threads,
                                                                const RowBandWork& work) {
    if (g_openMp) {
        OpenMpRowBands(rows, threads, work);
    } else {
        __real__Z14ForEachRowBandliRKSt8functionIFvllEE(rows, threads, work);
    }
}

int main(int argc, char** argv) {
    if (!LoadNoiseModule()) {
        std::fprintf(stderr, "synthesis_bench: cannot bind %s beside the program\n",
                     kNoiseLibraryName);
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    reporter.PrintRatio("BM_Synthesis / BM_SynthesisOneThread", "BM_Synthesis",
                        "BM_SynthesisOneThread");
    reporter.PrintRatio("noise by rows / sample by sample, one thread", "BM_SynthesisOneThread",
                        "BM_SynthesisOneThreadBySample");
    reporter.PrintRatio("OpenMP / row bands' pool, empty pass", "BM_EmptyPassOpenMp",
                        "BM_EmptyPass");
    reporter.PrintRatio("OpenMP / row bands' pool, start-up synthesis", "BM_SynthesisOpenMp",
                        "BM_Synthesis");
    reporter.PrintRatio("OpenMP / row bands' pool, 1025 x 1025 synthesis",
                        "BM_LargeSynthesisOpenMp", "BM_LargeSynthesis");
    if (!PerlinNoise2dRow) std::printf("(the library has no row entry)\n");
    return 0;
}
