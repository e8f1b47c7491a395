// Speed of the start-up's synthesis as the start-up runs it (SynthesiseTerrain:
// height map, three layers, blend and the terrain's set-up) on every core the
// machine has, against the same on one thread in the same run. Prints the
// ratio all cores / one thread after the runs.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include "app/StartUp.h"
#include "bench/RecordingReporter.h"
#include "synth/NoiseModule.h"
#include "synth/RowBands.h"
#include "terrain/Terrain.h"

namespace {

// The seeds of both benchmarks run through the same values, so they do the
// same work.
void RunSynthesis(benchmark::State& state, int threads) {
    CTerrain terrain;
    unsigned seed = 1;
    for (auto _ : state) {
        std::srand(seed++);
        if (!SynthesiseTerrain(
                terrain, [](const char*) { return true; }, threads)) {
            state.SkipWithError("the synthesis stopped");
            break;
        }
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

}  // namespace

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
    return 0;
}
