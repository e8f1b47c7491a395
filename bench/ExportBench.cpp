// Speed and memory of --export by map size, against the noise work alone as
// libnoise does it on one thread, measured in the same run.
//
// BM_Export/N: the export of N x N maps as --export makes it on every core
// (WriteTerrainMaps: the three PNG files, renamed into place), into a scratch
// folder under --export_dir=DIR: /dev/shm, a memory file system, unless
// given, so that the disk's speed stays out of the figure.
// BM_LibnoiseSample: libnoise's Perlin module answering every noise call the
// synthesis makes for a sample (6 and 3 octaves for the height map, then 5, 5
// and 2 for each of the three layers), over a 250 x 250 map on one thread.
// After the runs it prints the export's cost a sample at each size, how far
// apart 1025, 4097 and 8193 lie (largest over smallest), and the 4097 export
// over libnoise's time for as many samples. Before the runs, unless
// --peak_memory=0, the program itself exports once at each size as a child
// process, and its wall time and peak resident memory (ru_maxrss, the figure
// /usr/bin/time -v gives) are printed.
//
// --reference_dir=DIR: the program of another build's bin folder against this
// build's, --reference_runs=N (5 unless given) alternating pairs of child
// exports at each of --reference_sizes=A,B (4097 unless given), for figures
// from before a change measured in the same run: the medians of both, and
// the ratios this build / the reference of time and of peak memory.
#include <benchmark/benchmark.h>
#include <libnoise/noise.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/BenchFlags.h"
#include "bench/LibnoiseFields.h"
#include "bench/RecordingReporter.h"
#include "export/Export.h"
#include "synth/NoiseModule.h"

namespace {

constexpr int kSizes[] = {250, 1025, 4097, 8193};
// The sizes whose cost a sample should not depend on the size.
constexpr int kFlatSizes[] = {1025, 4097, 8193};
constexpr int kReferenceSize = 4097;

std::string g_scratch;  // the folder the exports write into

double Samples(int size) { return static_cast<double>(size) * size; }

const char* const kFileNames[] = {kHeightFileName, kHeight16FileName, kColourFileName};

// Take the last export's files away, so that each export writes into a
// folder without them, as a first export does: replacing them would add the
// freeing of their pages to the rename.
void RemoveFiles() {
    for (const char* name : kFileNames) unlink((g_scratch + "/" + name).c_str());
}

void BM_Export(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0));
    std::uint32_t seed = 1;
    RemoveFiles();
    for (auto _ : state) {
        std::string message;
        if (WriteTerrainMaps(g_scratch, seed++, ExportRegion(0, 0, size), false, -1, message) !=
            0) {
            state.SkipWithError(message.c_str());
            break;
        }
        state.PauseTiming();
        RemoveFiles();
        state.ResumeTiming();
    }
    state.counters["ns_per_sample"] =
        benchmark::Counter(Samples(size) * 1e-9, benchmark::Counter::kIsIterationInvariantRate |
                                                     benchmark::Counter::kInvert);
}
BENCHMARK(BM_Export)
    ->Arg(kSizes[0])
    ->Arg(kSizes[1])
    ->Arg(kSizes[2])
    ->Arg(kSizes[3])
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

constexpr int kReferenceSide = 250;

// Every call of a 250 x 250 synthesis, stage by stage as the generators make
// them; the sum of the values.
double LibnoiseSynthesisCalls(noise::module::Perlin (&height)[2], noise::module::Perlin (&layer)[3],
                              int seed) {
    double sum = 0.0;
    for (auto& m : height) m.SetSeed(seed % 5000);
    for (int y = 0; y < kReferenceSide; ++y) {
        for (int x = 0; x < kReferenceSide; ++x) {
            for (auto& m : height) sum += m.GetValue(x, y, 0.0);
        }
    }
    for (int l = 0; l < kLayers; ++l) {
        for (auto& m : layer) m.SetSeed((seed * 7 + l * 1231) % 50000);
        for (int y = 0; y < kReferenceSide; ++y) {
            for (int x = 0; x < kReferenceSide; ++x) {
                for (auto& m : layer) sum += m.GetValue(x, y, 0.0);
            }
        }
    }
    return sum;
}

void BM_LibnoiseSample(benchmark::State& state) {
    noise::module::Perlin height[2] = {LibnoiseModule(kHeightFields[0]),
                                       LibnoiseModule(kHeightFields[1])};
    noise::module::Perlin layer[3] = {LibnoiseModule(kLayerFields[0]),
                                      LibnoiseModule(kLayerFields[1]),
                                      LibnoiseModule(kLayerFields[2])};
    int seed = 17;
    for (auto _ : state) benchmark::DoNotOptimize(LibnoiseSynthesisCalls(height, layer, seed++));
    state.counters["ns_per_sample"] = benchmark::Counter(
        Samples(kReferenceSide) * 1e-9,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LibnoiseSample)->Unit(benchmark::kMillisecond)->UseRealTime();

// The folder this program lies in, where the build puts orvenna too.
std::string OwnFolder() {
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return ".";
    const std::string self(path, static_cast<std::size_t>(n));
    return self.substr(0, self.rfind('/'));
}

// Run `orvenna --export scratch --size N` as a child; its wall time in
// seconds, peak resident memory in kB and, where asked, the processor time
// of all its threads in seconds; false when it failed.
bool RunProgram(const std::string& program, int size, double& seconds, long& peakKb,
                double* cpuSeconds = nullptr) {
    RemoveFiles();
    const std::string sizeText = std::to_string(size);
    // Nothing buffered for the child to write out a second time.
    std::fflush(stdout);
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        std::freopen("/dev/null", "w", stdout);
        execl(program.c_str(), program.c_str(), "--export", g_scratch.c_str(), "--seed", "7",
              "--size", sizeText.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child) return false;
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    peakKb = usage.ru_maxrss;
    if (cpuSeconds != nullptr) {
        *cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                      static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

// This build's program against `reference`'s, `runs` alternating pairs at
// each size; false when an export failed.
bool CompareWithReference(const std::string& program, const std::string& reference,
                          const std::vector<int>& sizes, int runs) {
    for (const int size : sizes) {
        std::vector<double> seconds[2], peaks[2], cpu[2];
        const std::string* const programs[2] = {&program, &reference};
        for (int r = 0; r < runs; ++r) {
            // Alternate which goes first, so neither always follows the other.
            for (int k = 0; k < 2; ++k) {
                const int which = (r + k) % 2;
                double s = 0.0, c = 0.0;
                long peakKb = 0;
                if (!RunProgram(*programs[which], size, s, peakKb, &c)) {
                    std::fprintf(stderr, "export_bench: %s --export at %d failed\n",
                                 programs[which]->c_str(), size);
                    return false;
                }
                seconds[which].push_back(s);
                cpu[which].push_back(c);
                peaks[which].push_back(peakKb / 1024.0);
            }
        }
        std::printf("%d x %d, %d alternating pairs, medians:\n", size, size, runs);
        for (int which = 0; which < 2; ++which) {
            std::printf("  %s: %.3f s, processor time %.3f s, peak memory %.1f MB\n",
                        programs[which]->c_str(), Median(seconds[which]), Median(cpu[which]),
                        Median(peaks[which]));
        }
        std::printf(
            "  ratio this build / reference: time %.3f, processor time %.3f, peak memory %.3f\n",
            Median(seconds[0]) / Median(seconds[1]), Median(cpu[0]) / Median(cpu[1]),
            Median(peaks[0]) / Median(peaks[1]));
    }
    std::fflush(stdout);
    return true;
}

void PrintRatios(const RecordingReporter& reporter) {
    const double libnoise = reporter.Seconds("BM_LibnoiseSample") / Samples(kReferenceSide);
    double most = 0.0, least = 0.0;
    for (const int size : kSizes) {
        const double perSample =
            reporter.Seconds("BM_Export/" + std::to_string(size)) / Samples(size);
        if (perSample <= 0.0) continue;
        std::printf("export %d x %d: %.2f ns a sample\n", size, size, perSample * 1e9);
        if (std::find(std::begin(kFlatSizes), std::end(kFlatSizes), size) == std::end(kFlatSizes)) {
            continue;
        }
        most = std::max(most, perSample);
        least = least == 0.0 ? perSample : std::min(least, perSample);
    }
    if (least > 0.0) {
        std::printf("cost a sample at 1025, 4097, 8193: largest / smallest = %.3f (goal <= 1.25)\n",
                    most / least);
    }
    const double reference = reporter.Seconds("BM_Export/" + std::to_string(kReferenceSize));
    if (libnoise > 0.0 && reference > 0.0) {
        const double libnoiseWhole = libnoise * Samples(kReferenceSize);
        std::printf("libnoise, one thread: %.1f ns a sample, %.2f s for %d x %d\n", libnoise * 1e9,
                    libnoiseWhole, kReferenceSize, kReferenceSize);
        std::printf("ratio export %d / libnoise's same noise work: %.4f (goal <= 0.02)\n",
                    kReferenceSize, reference / libnoiseWhole);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (!LoadNoiseModule()) {
        std::fprintf(stderr, "export_bench: cannot bind %s beside the program\n",
                     kNoiseLibraryName);
        return 1;
    }
    const char* dirFlag = TakeFlag(argc, argv, "--export_dir=");
    const char* peakFlag = TakeFlag(argc, argv, "--peak_memory=");
    const bool peakMemory = peakFlag == nullptr || std::atoi(peakFlag) != 0;
    const char* referenceFlag = TakeFlag(argc, argv, "--reference_dir=");
    const char* referenceRuns = TakeFlag(argc, argv, "--reference_runs=");
    const char* referenceSizes = TakeFlag(argc, argv, "--reference_sizes=");
    std::string base = dirFlag != nullptr ? dirFlag : "/dev/shm";
    if (dirFlag == nullptr && access(base.c_str(), W_OK) != 0) base = "/tmp";
    std::string scratch = base + "/export_bench.XXXXXX";
    if (mkdtemp(scratch.data()) == nullptr) {
        std::perror(("export_bench: cannot make a folder in " + base).c_str());
        return 1;
    }
    g_scratch = scratch;

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // The children first, while this process is small: a child's peak
    // memory counts what it had before its exec, a copy of this process.
    int status = 0;
    if (peakMemory) {
        const std::string program = OwnFolder() + "/orvenna";
        for (const int size : kSizes) {
            double seconds = 0.0;
            long peakKb = 0;
            if (!RunProgram(program, size, seconds, peakKb)) {
                std::fprintf(stderr, "export_bench: %s --export at %d failed\n", program.c_str(),
                             size);
                status = 1;
                break;
            }
            std::printf("program, %d x %d: %.3f s, peak memory %.1f MB\n", size, size, seconds,
                        peakKb / 1024.0);
        }
        std::fflush(stdout);
    }
    if (referenceFlag != nullptr && status == 0) {
        std::vector<int> sizes;
        for (std::string text = referenceSizes ? referenceSizes : "4097"; !text.empty();) {
            const std::size_t comma = text.find(',');
            sizes.push_back(std::atoi(text.substr(0, comma).c_str()));
            text = comma == std::string::npos ? "" : text.substr(comma + 1);
        }
        const int runs = referenceRuns ? std::max(1, std::atoi(referenceRuns)) : 5;
        if (!CompareWithReference(OwnFolder() + "/orvenna", std::string(referenceFlag) + "/orvenna",
                                  sizes, runs)) {
            status = 1;
        }
    }
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    PrintRatios(reporter);

    RemoveFiles();
    rmdir(g_scratch.c_str());
    return status;
}
