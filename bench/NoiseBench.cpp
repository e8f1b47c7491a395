// Speed of the noise library as the generators call it (through the bound
// entry point), and of libnoise's Perlin module with the same octave count as
// the reference. Prints the ratio libnoise / ours per octave count after the runs.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <libnoise/noise.h>

#include "core/Colour.h"
#include "core/Constants.h"
#include "synth/NoiseModule.h"

namespace {

constexpr int kSide = kGridSamples;
constexpr double kSamples = static_cast<double>(kSide) * kSide;
// The height map's first field: 0.1 is 0.01 cycles per sample.
constexpr double kParamA = 0.1;
constexpr double kFrequency = 0.01;
constexpr double kPersistence = 0.65;

void SetPerOctaveCounter(benchmark::State& state, int count) {
    state.counters["ns_per_sample_octave"] = benchmark::Counter(
        kSamples * count, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// One 250 x 250 map of PerlinNoise2d through the bound pointer.
void BM_PerlinNoise2d(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    int seed = 17;
    for (auto _ : state) {
        double sum = 0.0;
        for (int y = 0; y < kSide; ++y) {
            for (int x = 0; x < kSide; ++x) {
                sum += PerlinNoise2d(x, y, seed, 0, kParamA, kPersistence, count);
            }
        }
        benchmark::DoNotOptimize(sum);
        seed = (seed + 1) % 5000;
    }
    SetPerOctaveCounter(state, count);
}
BENCHMARK(BM_PerlinNoise2d)->Arg(2)->Arg(3)->Arg(5)->Arg(6);

// The same map from libnoise's Perlin module (3-D gradient noise read at z = 0).
void BM_LibnoisePerlin(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    noise::module::Perlin perlin;
    perlin.SetFrequency(kFrequency);
    perlin.SetPersistence(kPersistence);
    perlin.SetOctaveCount(count);
    int seed = 17;
    for (auto _ : state) {
        perlin.SetSeed(seed);
        double sum = 0.0;
        for (int y = 0; y < kSide; ++y) {
            for (int x = 0; x < kSide; ++x) {
                sum += perlin.GetValue(x, y, 0.0);
            }
        }
        benchmark::DoNotOptimize(sum);
        seed = (seed + 1) % 5000;
    }
    SetPerOctaveCounter(state, count);
}
BENCHMARK(BM_LibnoisePerlin)->Arg(2)->Arg(3)->Arg(5)->Arg(6);

// Console output as usual, and each run's time per iteration kept by name.
class RecordingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        // With --benchmark_repetitions the median stands for the benchmark.
        for (const Run& run : runs) {
            if (run.iterations <= 0) continue;
            if (run.run_type == Run::RT_Iteration) {
                seconds_.emplace(run.benchmark_name(), run.real_accumulated_time / run.iterations);
            } else if (run.aggregate_name == "median") {
                seconds_[run.run_name.str()] = run.real_accumulated_time / run.iterations;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    const std::map<std::string, double>& Seconds() const { return seconds_; }

private:
    std::map<std::string, double> seconds_;
};

}  // namespace

int main(int argc, char** argv) {
    if (!LoadNoiseModule()) {
        std::fprintf(stderr, "noise_bench: cannot bind %s beside the program\n", kNoiseLibraryName);
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const auto& seconds = reporter.Seconds();
    for (const int count : {2, 3, 5, 6}) {
        const std::string suffix = "/" + std::to_string(count);
        const auto ours = seconds.find("BM_PerlinNoise2d" + suffix);
        const auto reference = seconds.find("BM_LibnoisePerlin" + suffix);
        if (ours == seconds.end() || reference == seconds.end()) continue;
        std::printf("count %d: PerlinNoise2d %.2f ns/sample/octave, libnoise %.2f, libnoise / ours = %.2f\n",
                    count, ours->second * 1e9 / (kSamples * count),
                    reference->second * 1e9 / (kSamples * count), reference->second / ours->second);
    }
    return 0;
}
