// The export's ordered band pipeline, the hand-made one (RunBandPipeline,
// export/Bands.cpp) against oneTBB's parallel_pipeline driving the very same
// bands (made on any thread, written in order, as many in flight as the
// hand-made one allows), in the same run.
//
// Each export is a child process of its own (this program again, with
// --run=hand or --run=tbb), launched alternately, so that its wall time and
// its peak resident memory (ru_maxrss, as /usr/bin/time -v gives it) are its
// own. For each size it prints the medians of both and the ratio tbb / hand.
//
//   pipeline_bench [--sizes=4097,8193] [--runs=5] [--export_dir=DIR]
//
// The files go to a scratch folder under DIR (/dev/shm, a memory file
// system, unless given), so that the disk's speed stays out of the figures.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_pipeline.h>
#include <tbb/task_arena.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "bench/BenchFlags.h"
#include "export/Bands.h"
#include "export/Export.h"

extern char** environ;

namespace {

// oneTBB's ordered pipeline over the export's bands: a serial input filter
// hands out band numbers, a parallel one makes each band in a slot of its
// own, a serial in-order one writes them. Eight bands a thread in flight, as
// the hand-made pipeline's window has.
bool RunTbbPipeline(ExportBands& bands, int threads) {
    const int workers = std::clamp(threads, 1, std::max(1, bands.Count()));
    const std::size_t tokens = 8 * static_cast<std::size_t>(workers);
    std::vector<std::unique_ptr<ExportBands::Band>> slots;
    std::vector<ExportBands::Band*> free;
    for (std::size_t i = 0; i < tokens; ++i) {
        slots.push_back(std::make_unique<ExportBands::Band>());
        free.push_back(slots.back().get());
    }
    std::mutex freeMutex;
    tbb::enumerable_thread_specific<std::unique_ptr<ExportBands::Workspace>> spaces;
    struct Made {
        ExportBands::Band* slot;
        bool done;
    };
    int next = 0, written = 0;
    tbb::task_arena arena(workers);
    arena.execute([&] {
        tbb::parallel_pipeline(
            tokens,
            tbb::make_filter<void, int>(tbb::filter_mode::serial_in_order, [&](tbb::flow_control&
                                                                                   control) {
                if (next >= bands.Count() || bands.Stopped()) {
                    control.stop();
                    return 0;
                }
                return next++;
            }) & tbb::make_filter<int, Made>(tbb::filter_mode::parallel, [&](int band) {
                ExportBands::Band* slot;
                {
                    std::lock_guard<std::mutex> lock(freeMutex);
                    slot = free.back();
                    free.pop_back();
                }
                std::unique_ptr<ExportBands::Workspace>& space = spaces.local();
                if (!space) space = std::make_unique<ExportBands::Workspace>(bands.Columns());
                const ExportBands::Result result = bands.Make(band, *space, *slot);
                if (result == ExportBands::Result::kFailed) {
                    bands.Fail("cannot compress the maps");
                }
                return Made{slot, result == ExportBands::Result::kDone};
            }) & tbb::make_filter<Made, void>(tbb::filter_mode::serial_in_order, [&](Made made) {
                if (made.done && !bands.Stopped() && bands.Write(*made.slot)) ++written;
                std::lock_guard<std::mutex> lock(freeMutex);
                free.push_back(made.slot);
            }));
    });
    return written == bands.Count() && !bands.Stopped();
}

// Child: one export of size x size at (0, 0) with the named pipeline.
int RunChild(const std::string& which, int size, const std::string& dir) {
    std::string message;
    const BandPipeline pipeline = which == "tbb" ? BandPipeline(RunTbbPipeline) : BandPipeline();
    const int status =
        WriteTerrainMaps(dir, 7, ExportRegion(0, 0, size), false, -1, message, pipeline);
    if (status != 0) std::fprintf(stderr, "pipeline_bench: %s\n", message.c_str());
    return status;
}

struct Figure {
    double seconds = 0.0;
    double peakMb = 0.0;
};

// Run this program as a child exporting with `which`; false when it failed.
bool TimeChild(const std::string& self, const std::string& which, int size, const std::string& dir,
               Figure& figure) {
    for (const char* name : {"height.png", "height16.png", "colour.png", "terrain.glb"}) {
        unlink((dir + "/" + name).c_str());
    }
    std::string run = "--run=" + which, sizeArg = "--size=" + std::to_string(size),
                dirArg = "--export_dir=" + dir;
    char* argv[] = {const_cast<char*>(self.c_str()), run.data(), sizeArg.data(), dirArg.data(),
                    nullptr};
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, environ) != 0) return false;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) return false;
    figure.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    figure.peakMb = usage.ru_maxrss / 1024.0;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

std::string Self() {
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
}

}  // namespace

int main(int argc, char** argv) {
    const char* run = TakeFlag(argc, argv, "--run=");
    const char* sizeFlag = TakeFlag(argc, argv, "--size=");
    const char* sizesFlag = TakeFlag(argc, argv, "--sizes=");
    const char* runsFlag = TakeFlag(argc, argv, "--runs=");
    const char* dirFlag = TakeFlag(argc, argv, "--export_dir=");
    if (run != nullptr) {
        return RunChild(run, sizeFlag ? std::atoi(sizeFlag) : 4097, dirFlag ? dirFlag : ".");
    }
    std::vector<int> sizes;
    for (std::string text = sizesFlag ? sizesFlag : "4097,8193"; !text.empty();) {
        const std::size_t comma = text.find(',');
        sizes.push_back(std::atoi(text.substr(0, comma).c_str()));
        text = comma == std::string::npos ? "" : text.substr(comma + 1);
    }
    const int runs = runsFlag ? std::max(1, std::atoi(runsFlag)) : 5;
    std::string base = dirFlag != nullptr ? dirFlag : "/dev/shm";
    if (dirFlag == nullptr && access(base.c_str(), W_OK) != 0) base = "/tmp";
    std::string scratch = base + "/pipeline_bench.XXXXXX";
    if (mkdtemp(scratch.data()) == nullptr) {
        std::perror(("pipeline_bench: cannot make a folder in " + base).c_str());
        return 1;
    }
    const std::string self = Self();
    int status = 0;
    for (const int size : sizes) {
        std::vector<double> seconds[2], peaks[2];
        const char* const names[2] = {"hand", "tbb"};
        for (int r = 0; r < runs && status == 0; ++r) {
            // Alternate which goes first, so neither always follows the other.
            for (int k = 0; k < 2; ++k) {
                const int which = (r + k) % 2;
                Figure figure;
                if (!TimeChild(self, names[which], size, scratch, figure)) {
                    std::fprintf(stderr, "pipeline_bench: the %s export at %d failed\n",
                                 names[which], size);
                    status = 1;
                    break;
                }
                seconds[which].push_back(figure.seconds);
                peaks[which].push_back(figure.peakMb);
            }
        }
        if (status != 0) break;
        std::printf("%d x %d, %d runs each, medians:\n", size, size, runs);
        for (int which = 0; which < 2; ++which) {
            std::printf("  %-4s  %.3f s, peak memory %.1f MB\n", names[which],
                        Median(seconds[which]), Median(peaks[which]));
        }
        std::printf("  ratio tbb / hand: time %.3f, peak memory %.3f\n",
                    Median(seconds[1]) / Median(seconds[0]), Median(peaks[1]) / Median(peaks[0]));
    }
    for (const char* name : {"height.png", "height16.png", "colour.png", "terrain.glb"}) {
        unlink((scratch + "/" + name).c_str());
    }
    rmdir(scratch.c_str());
    return status;
}
