// The frame loop against the least a program must do, in the same run: the
// probe build of the program (its boxes answered at once by the preloaded
// libanswer_boxes.so) and bare_window --stay (a window, the same 250 x 250
// display list, one frame, then a blocking wait; each walking key a frame).
//
// At rest: once each has drawn its first frame and settled, the CPU time the
// program and every process it started use over --rest_seconds (5 by
// default), in milliseconds a second, and the frames drawn meanwhile.
//
// Walking: keys sent to the window at --keys_per_second (100 by default) for
// --walk_keys (500 by default) key presses, each timed from its sending to the
// first frame after the program took it (both CLOCK_MONOTONIC): the
// median, 99th percentile and worst of that latency, the frames per key, and
// the resident memory of the program and all its processes, the most sampled
// during the walk.
//
// Each prints the program's figure, the bare window's and their ratio.
// --program_dir=DIR runs the orvenna_probe (and libanswer_boxes.so) of another
// build's bin folder instead of this one's, for figures from before a change.
// Needs the X display named by DISPLAY, with a window manager.
#include <X11/keysym.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchFlags.h"
#include "bench/ProgramRun.h"

namespace {

std::string g_programDir;  // empty: the benchmark's own folder
double g_restSeconds = 5.0;
int g_walkKeys = 500;
double g_keysPerSecond = 100.0;
// The exit status CTest counts as a skipped test.
constexpr int kSkipped = 77;

struct RestFigures {
    double cpuMsPerSecond = 0.0;
    std::size_t frames = 0;
};
struct WalkFigures {
    double p50 = 0.0, p99 = 0.0, worst = 0.0;
    double framesPerKey = 0.0;
    double residentMb = 0.0;
    std::size_t keys = 0;
};
RestFigures g_restProgram, g_restBare;
WalkFigures g_walkProgram, g_walkBare;

// Launched and drawing: its first frame, then a second to settle.
bool Started(benchmark::State& state, Run& run) {
    if (run.pid() <= 0 || !run.WaitFor("frame", 1, 30.0)) {
        state.SkipWithError("no first frame");
        return false;
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    return true;
}

void Rest(benchmark::State& state, const char* program, const char* argument, RestFigures* out) {
    for (auto _ : state) {
        Run run(std::strcmp(program, "orvenna_probe") == 0 ? g_programDir : std::string(), program,
                {argument});
        if (!Started(state, run)) return;
        const std::size_t framesBefore = run.Times("frame").size();
        const double cpuBefore = TreeCpuSeconds(run.pid());
        const double start = NowMs();
        std::this_thread::sleep_for(std::chrono::duration<double>(g_restSeconds));
        const double seconds = (NowMs() - start) / 1e3;
        out->cpuMsPerSecond = (TreeCpuSeconds(run.pid()) - cpuBefore) * 1e3 / seconds;
        out->frames = run.Times("frame").size() - framesBefore;
        state.SetIterationTime(seconds);
    }
    state.counters["cpu_ms_per_s"] = out->cpuMsPerSecond;
    state.counters["frames"] = static_cast<double>(out->frames);
}

void Walk(benchmark::State& state, const char* program, const char* argument, WalkFigures* out) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return state.SkipWithError("no X display");
    for (auto _ : state) {
        Run run(std::strcmp(program, "orvenna_probe") == 0 ? g_programDir : std::string(), program,
                {argument});
        if (!Started(state, run)) break;
        const Window window = WindowOf(display, run.pid());
        if (!window) {
            state.SkipWithError("no window of the program's");
            break;
        }
        // Out along the start direction and back, turning now and then: every
        // key changes the picture.
        std::vector<KeySym> keys;
        for (int i = 0; static_cast<int>(keys.size()) < g_walkKeys; ++i) {
            keys.push_back(i % 50 < 40 ? (i / 50 % 2 ? XK_s : XK_w) : (i / 100 % 2 ? XK_a : XK_d));
        }
        keys.resize(static_cast<std::size_t>(g_walkKeys));
        const std::size_t walksBefore = run.Times("walk").size();
        const std::size_t framesBefore = run.Times("frame").size();
        std::vector<double> sent;
        double resident = 0.0;
        const double interval = 1e3 / g_keysPerSecond;
        const double start = NowMs();
        for (std::size_t k = 0; k < keys.size(); ++k) {
            SleepUntilMs(start + static_cast<double>(k) * interval);
            sent.push_back(NowMs());
            SendKey(display, window, keys[k]);
            if (k % 10 == 0) resident = std::max(resident, TreeResidentMb(run.pid()));
        }
        std::vector<double> walks, frames;
        const bool taken = TakeWalk(run, keys.size(), walksBefore, framesBefore, walks, frames);
        resident = std::max(resident, TreeResidentMb(run.pid()));
        if (!taken) {
            state.SkipWithError("not every key was taken");
            break;
        }
        // Each key's picture: the first frame drawn after the program took it.
        std::vector<double> latency;
        for (std::size_t k = 0; k < walks.size(); ++k) {
            const auto frame = std::lower_bound(frames.begin(), frames.end(), walks[k]);
            if (frame == frames.end()) continue;
            latency.push_back(*frame - sent[k]);
        }
        if (latency.empty()) {
            state.SkipWithError("no frame after the keys");
            break;
        }
        out->keys = keys.size();
        out->p50 = Percentile(latency, 50);
        out->p99 = Percentile(latency, 99);
        out->worst = Percentile(latency, 100);
        out->framesPerKey = static_cast<double>(frames.size()) / static_cast<double>(keys.size());
        out->residentMb = resident;
        state.SetIterationTime((NowMs() - start) / 1e3);
    }
    XCloseDisplay(display);
    state.counters["p99_ms"] = out->p99;
    state.counters["frames_per_key"] = out->framesPerKey;
    state.counters["resident_mb"] = out->residentMb;
}

void BM_RestProgram(benchmark::State& state) {
    Rest(state, "orvenna_probe", "--seed=1234", &g_restProgram);
}
void BM_RestBare(benchmark::State& state) { Rest(state, "bare_window", "--stay", &g_restBare); }
void BM_WalkProgram(benchmark::State& state) {
    Walk(state, "orvenna_probe", "--seed=1234", &g_walkProgram);
}
void BM_WalkBare(benchmark::State& state) { Walk(state, "bare_window", "--stay", &g_walkBare); }

void PrintRatio(const char* what, double program, double bare) {
    if (bare > 0) {
        std::printf("ratio %s, program / bare window: %.3f\n", what, program / bare);
    } else {
        std::printf("ratio %s, program / bare window: none (the bare window's is 0)\n", what);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (const char* d = TakeFlag(argc, argv, "--program_dir=")) g_programDir = d;
    if (const char* s = TakeFlag(argc, argv, "--rest_seconds=")) g_restSeconds = std::atof(s);
    if (const char* k = TakeFlag(argc, argv, "--walk_keys="))
        g_walkKeys = std::max(10, std::atoi(k));
    if (const char* r = TakeFlag(argc, argv, "--keys_per_second="))
        g_keysPerSecond = std::max(1.0, std::atof(r));
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "frame_loop_bench: needs the X display named by DISPLAY\n");
        return kSkipped;
    }
    for (const auto& [name, function] :
         {std::pair{"BM_RestProgram", BM_RestProgram}, std::pair{"BM_RestBare", BM_RestBare},
          std::pair{"BM_WalkProgram", BM_WalkProgram}, std::pair{"BM_WalkBare", BM_WalkBare}}) {
        benchmark::RegisterBenchmark(name, function)
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf(
        "at rest over %.1f s: program %.4f ms CPU a second, %zu frames; bare window "
        "%.4f ms a second, %zu frames\n",
        g_restSeconds, g_restProgram.cpuMsPerSecond, g_restProgram.frames,
        g_restBare.cpuMsPerSecond, g_restBare.frames);
    PrintRatio("CPU at rest", g_restProgram.cpuMsPerSecond, g_restBare.cpuMsPerSecond);
    for (const auto& [name, f] :
         {std::pair{"program", g_walkProgram}, std::pair{"bare", g_walkBare}}) {
        std::printf(
            "walk, %s: %zu keys at %.0f a second: key to frame median %.2f ms, p99 %.2f "
            "ms, worst %.2f ms; %.3f frames a key; resident %.1f MB\n",
            name, f.keys, g_keysPerSecond, f.p50, f.p99, f.worst, f.framesPerKey, f.residentMb);
    }
    PrintRatio("key-to-frame p99", g_walkProgram.p99, g_walkBare.p99);
    PrintRatio("resident memory in the walk", g_walkProgram.residentMb, g_walkBare.residentMb);
    return 0;
}
