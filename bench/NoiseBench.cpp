// Speed of the noise library as the generators call it (through the bound
// entry point), and of libnoise's Perlin module with the same octave count as
// the reference. Prints the ratio ours / libnoise per octave count, its worst,
// and the ratio for the generators' whole sequence of calls, after the runs.
#include <benchmark/benchmark.h>
#include <libnoise/noise.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "bench/RecordingReporter.h"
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

// Report nanoseconds per sample and octave for noise of `count` octaves.
void SetPerOctaveCounter(benchmark::State& state, int count) {
    state.counters["ns_per_sample_octave"] =
        benchmark::Counter(kSamples * count, benchmark::Counter::kIsIterationInvariantRate |
                                                 benchmark::Counter::kInvert);
}

// The fields the generators read, in the order they call them per sample:
// the height map's two, then each of the three layers' three.
struct Field {
    double a, b;
    int count;
};
constexpr Field kHeightFields[] = {{0.1, 0.65, 6}, {0.04, 1.2, 3}};
constexpr Field kLayerFields[] = {{0.9, 0.6, 5}, {0.9, 0.65, 5}, {0.4, 0.35, 2}};
constexpr int kLayers = 3;

// Calls fields[0..n) in turn at every sample of a 250 x 250 map, as one
// generator does, through `noise(field, x, y)`; returns the sum of the values.
template <typename Noise>
double SweepFields(int n, Noise&& noise) {
    double sum = 0.0;
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            for (int f = 0; f < n; ++f) sum += noise(f, x, y);
        }
    }
    return sum;
}

// Every PerlinNoise2d call of one start-up: height map, then grass, rock, snow.
void BM_GeneratorCalls(benchmark::State& state) {
    int seed = 17;
    for (auto _ : state) {
        double sum = SweepFields(2, [seed](int f, int x, int y) {
            const Field& p = kHeightFields[f];
            return PerlinNoise2d(x, y, seed % 5000, 0, p.a, p.b, p.count);
        });
        for (int layer = 0; layer < kLayers; ++layer) {
            const int layerSeed = (seed * 7 + layer * 1231) % 50000;
            sum += SweepFields(3, [layerSeed](int f, int x, int y) {
                const Field& p = kLayerFields[f];
                return PerlinNoise2d(x, y, layerSeed, 0, p.a, p.b, p.count);
            });
        }
        benchmark::DoNotOptimize(sum);
        ++seed;
    }
}
BENCHMARK(BM_GeneratorCalls)->Unit(benchmark::kMillisecond);

// The same calls answered by libnoise's Perlin module, one configured module
// per field, with the same frequency, persistence, octave count and seeds.
void BM_LibnoiseGeneratorCalls(benchmark::State& state) {
    auto configure = [](const Field& p) {
        noise::module::Perlin perlin;
        perlin.SetFrequency(0.15 * p.a);
        perlin.SetPersistence(p.b);
        perlin.SetOctaveCount(p.count);
        return perlin;
    };
    noise::module::Perlin height[2] = {configure(kHeightFields[0]), configure(kHeightFields[1])};
    noise::module::Perlin layer[3] = {configure(kLayerFields[0]), configure(kLayerFields[1]),
                                      configure(kLayerFields[2])};
    int seed = 17;
    for (auto _ : state) {
        for (auto& m : height) m.SetSeed(seed % 5000);
        double sum = SweepFields(
            2, [&height](int f, int x, int y) { return height[f].GetValue(x, y, 0.0); });
        for (int l = 0; l < kLayers; ++l) {
            for (auto& m : layer) m.SetSeed((seed * 7 + l * 1231) % 50000);
            sum += SweepFields(
                3, [&layer](int f, int x, int y) { return layer[f].GetValue(x, y, 0.0); });
        }
        benchmark::DoNotOptimize(sum);
        ++seed;
    }
}
BENCHMARK(BM_LibnoiseGeneratorCalls)->Unit(benchmark::kMillisecond);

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

    double worst = 0.0;
    for (const int count : {2, 3, 5, 6}) {
        const std::string suffix = "/" + std::to_string(count);
        const double ours = reporter.Seconds("BM_PerlinNoise2d" + suffix);
        const double reference = reporter.Seconds("BM_LibnoisePerlin" + suffix);
        if (ours <= 0.0 || reference <= 0.0) continue;
        const double ratio = ours / reference;
        worst = std::max(worst, ratio);
        std::printf(
            "count %d: PerlinNoise2d %.2f ns/sample/octave, libnoise %.2f, "
            "ours / libnoise = %.3f\n",
            count, ours * 1e9 / (kSamples * count), reference * 1e9 / (kSamples * count), ratio);
    }
    if (worst > 0.0) std::printf("worst of the octave counts: ours / libnoise = %.3f\n", worst);
    const double calls = reporter.Seconds("BM_GeneratorCalls");
    const double libnoiseCalls = reporter.Seconds("BM_LibnoiseGeneratorCalls");
    if (calls > 0.0 && libnoiseCalls > 0.0) {
        std::printf("generators' calls: ours %.2f ms, libnoise %.2f ms, ours / libnoise = %.3f\n",
                    calls * 1e3, libnoiseCalls * 1e3, calls / libnoiseCalls);
    }
    return 0;
}
