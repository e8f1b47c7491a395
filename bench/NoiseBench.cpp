// Speed of the noise library as the generators call it (through the bound
// entry point), and of libnoise's Perlin module with the same octave count as
// the reference. Prints the ratio ours / libnoise per octave count, its worst,
// and the ratio for the generators' whole sequence of calls, after the runs.
// Then the same maps and calls a row at a time (NoiseRow: the library's row
// entry), and the ratio per sample / by rows of each.
// Then the same work timed in pairs: one map of ours and one of libnoise a
// round, in turns, so that a change in the machine's speed during the run
// falls on both alike; --paired_rounds=N sets the rounds (0: none).
#include <benchmark/benchmark.h>
#include <libnoise/noise.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/BenchFlags.h"
#include "bench/LibnoiseFields.h"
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

// Every PerlinNoise2d call of one start-up: height map, then grass, rock,
// snow; the sum of the values.
double GeneratorCalls(int seed) {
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
    return sum;
}

// The same values a row of each field at a time, as the generators fetch
// them (NoiseRow); the sum of the values.
double GeneratorRows(int seed) {
    double row[kSide], sum = 0.0;
    const auto sweep = [&](const Field* fields, int n, int fieldSeed) {
        for (int y = 0; y < kSide; ++y) {
            for (int f = 0; f < n; ++f) {
                NoiseRow(0, y, kSide, fieldSeed, 0, fields[f].a, fields[f].b, fields[f].count, row);
                for (const double v : row) sum += v;
            }
        }
    };
    sweep(kHeightFields, 2, seed % 5000);
    for (int layer = 0; layer < kLayers; ++layer)
        sweep(kLayerFields, 3, (seed * 7 + layer * 1231) % 50000);
    return sum;
}

// The same calls answered by libnoise's Perlin module, one configured module
// per field, with the same frequency, persistence, octave count and seeds.
class LibnoiseGenerators {
public:
    LibnoiseGenerators()
        : m_height{LibnoiseModule(kHeightFields[0]), LibnoiseModule(kHeightFields[1])},
          m_layer{LibnoiseModule(kLayerFields[0]), LibnoiseModule(kLayerFields[1]),
                  LibnoiseModule(kLayerFields[2])} {}

    double Calls(int seed) {
        for (auto& m : m_height) m.SetSeed(seed % 5000);
        double sum =
            SweepFields(2, [this](int f, int x, int y) { return m_height[f].GetValue(x, y, 0.0); });
        for (int l = 0; l < kLayers; ++l) {
            for (auto& m : m_layer) m.SetSeed((seed * 7 + l * 1231) % 50000);
            sum += SweepFields(
                3, [this](int f, int x, int y) { return m_layer[f].GetValue(x, y, 0.0); });
        }
        return sum;
    }

private:
    noise::module::Perlin m_height[2];
    noise::module::Perlin m_layer[3];
};

void BM_GeneratorCalls(benchmark::State& state) {
    int seed = 17;
    for (auto _ : state) benchmark::DoNotOptimize(GeneratorCalls(seed++));
}
BENCHMARK(BM_GeneratorCalls)->Unit(benchmark::kMillisecond);

void BM_GeneratorRows(benchmark::State& state) {
    int seed = 17;
    for (auto _ : state) benchmark::DoNotOptimize(GeneratorRows(seed++));
}
BENCHMARK(BM_GeneratorRows)->Unit(benchmark::kMillisecond);

void BM_LibnoiseGeneratorCalls(benchmark::State& state) {
    LibnoiseGenerators libnoise;
    int seed = 17;
    for (auto _ : state) benchmark::DoNotOptimize(libnoise.Calls(seed++));
}
BENCHMARK(BM_LibnoiseGeneratorCalls)->Unit(benchmark::kMillisecond);

// One 250 x 250 map of PerlinNoise2d of `count` octaves through the bound
// pointer; the sum of its values.
double PerlinMap(int count, int seed) {
    double sum = 0.0;
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            sum += PerlinNoise2d(x, y, seed, 0, kParamA, kPersistence, count);
        }
    }
    return sum;
}

// The same map a row at a time.
double PerlinRows(int count, int seed) {
    double row[kSide], sum = 0.0;
    for (int y = 0; y < kSide; ++y) {
        NoiseRow(0, y, kSide, seed, 0, kParamA, kPersistence, count, row);
        for (const double v : row) sum += v;
    }
    return sum;
}

// libnoise's Perlin module for the same map (3-D gradient noise read at z = 0).
noise::module::Perlin LibnoiseModule(int count) {
    noise::module::Perlin perlin;
    perlin.SetFrequency(kFrequency);
    perlin.SetPersistence(kPersistence);
    perlin.SetOctaveCount(count);
    return perlin;
}

double LibnoiseMap(noise::module::Perlin& perlin, int seed) {
    perlin.SetSeed(seed);
    double sum = 0.0;
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            sum += perlin.GetValue(x, y, 0.0);
        }
    }
    return sum;
}

void BM_PerlinNoise2d(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    int seed = 17;
    for (auto _ : state) {
        benchmark::DoNotOptimize(PerlinMap(count, seed));
        seed = (seed + 1) % 5000;
    }
    SetPerOctaveCounter(state, count);
}
BENCHMARK(BM_PerlinNoise2d)->Arg(2)->Arg(3)->Arg(5)->Arg(6);

void BM_PerlinNoise2dRow(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    int seed = 17;
    for (auto _ : state) {
        benchmark::DoNotOptimize(PerlinRows(count, seed));
        seed = (seed + 1) % 5000;
    }
    SetPerOctaveCounter(state, count);
}
BENCHMARK(BM_PerlinNoise2dRow)->Arg(2)->Arg(3)->Arg(5)->Arg(6);

void BM_LibnoisePerlin(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    noise::module::Perlin perlin = LibnoiseModule(count);
    int seed = 17;
    for (auto _ : state) {
        benchmark::DoNotOptimize(LibnoiseMap(perlin, seed));
        seed = (seed + 1) % 5000;
    }
    SetPerOctaveCounter(state, count);
}
BENCHMARK(BM_LibnoisePerlin)->Arg(2)->Arg(3)->Arg(5)->Arg(6);

// Seconds that `work` takes once.
template <typename Work>
double Seconds(Work&& work) {
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(work());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// What the paired rounds give for one piece of work: the median of the rounds'
// ratios ours / libnoise, and each side's fastest round.
struct Paired {
    double medianRatio = 0.0;
    double fastestOurs = 0.0;
    double fastestLibnoise = 0.0;
};

// `rounds` rounds of ours(seed) and libnoise(seed), the two in turns, the one
// first every other round; a round of each beforehand is not counted.
template <typename Ours, typename Libnoise>
Paired PairedRounds(int rounds, Ours&& ours, Libnoise&& libnoise) {
    Seconds([&] { return ours(16); });
    Seconds([&] { return libnoise(16); });
    std::vector<double> ratios, oursTimes, libnoiseTimes;
    for (int r = 0; r < rounds; ++r) {
        const int seed = 17 + r;
        double a = 0.0, b = 0.0;
        if (r % 2 == 0) {
            a = Seconds([&] { return ours(seed); });
            b = Seconds([&] { return libnoise(seed); });
        } else {
            b = Seconds([&] { return libnoise(seed); });
            a = Seconds([&] { return ours(seed); });
        }
        ratios.push_back(a / b);
        oursTimes.push_back(a);
        libnoiseTimes.push_back(b);
    }
    std::sort(ratios.begin(), ratios.end());
    Paired result;
    const std::size_t n = ratios.size();
    result.medianRatio = n % 2 ? ratios[n / 2] : (ratios[n / 2 - 1] + ratios[n / 2]) / 2.0;
    result.fastestOurs = *std::min_element(oursTimes.begin(), oursTimes.end());
    result.fastestLibnoise = *std::min_element(libnoiseTimes.begin(), libnoiseTimes.end());
    return result;
}

void PrintPairedRounds(int rounds) {
    double worst = 0.0;
    for (const int count : {2, 3, 5, 6}) {
        noise::module::Perlin perlin = LibnoiseModule(count);
        const Paired p = PairedRounds(
            rounds, [count](int seed) { return PerlinMap(count, seed); },
            [&perlin](int seed) { return LibnoiseMap(perlin, seed); });
        worst = std::max(worst, p.medianRatio);
        const double perSampleOctave = 1e9 / (kSamples * count);
        std::printf(
            "paired, count %d: median of %d rounds' ratios ours / libnoise = %.3f; "
            "fastest maps %.2f and %.2f ns/sample/octave, %.3f\n",
            count, rounds, p.medianRatio, p.fastestOurs * perSampleOctave,
            p.fastestLibnoise * perSampleOctave, p.fastestOurs / p.fastestLibnoise);
    }
    std::printf("paired, worst of the octave counts: ours / libnoise = %.3f\n", worst);
    LibnoiseGenerators libnoise;
    const Paired p = PairedRounds(rounds, GeneratorCalls,
                                  [&libnoise](int seed) { return libnoise.Calls(seed); });
    std::printf(
        "paired, generators' calls: median of %d rounds' ratios ours / libnoise = %.3f; "
        "fastest %.2f and %.2f ms, %.3f\n",
        rounds, p.medianRatio, p.fastestOurs * 1e3, p.fastestLibnoise * 1e3,
        p.fastestOurs / p.fastestLibnoise);
}

}  // namespace

int main(int argc, char** argv) {
    if (!LoadNoiseModule()) {
        std::fprintf(stderr, "noise_bench: cannot bind %s beside the program\n", kNoiseLibraryName);
        return 1;
    }
    const char* rounds = TakeFlag(argc, argv, "--paired_rounds=");
    const int pairedRounds = rounds ? std::atoi(rounds) : 21;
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
    for (const int count : {2, 3, 5, 6}) {
        const std::string suffix = "/" + std::to_string(count);
        reporter.PrintRatio(("count " + std::to_string(count) + ": per sample / by rows").c_str(),
                            "BM_PerlinNoise2d" + suffix, "BM_PerlinNoise2dRow" + suffix);
    }
    reporter.PrintRatio("generators' calls: per sample / by rows", "BM_GeneratorCalls",
                        "BM_GeneratorRows");
    if (!PerlinNoise2dRow)
        std::printf("(the library has no row entry: rows go sample by sample)\n");
    if (pairedRounds > 0) PrintPairedRounds(pairedRounds);
    return 0;
}
