// The endless walk against the bounded program, in the same run: the probe
// build of the program (its boxes answered at once by the preloaded
// libanswer_boxes.so) launched with --endless and without, one after the
// other, at each font resolution of --dpi (96,192 by default), which the
// window's size follows.
//
// Walking: keys sent to the window at --keys_per_second (100) for --seconds
// (60), once straight ahead and once in turns and steps (a curve of steps,
// then a turn the other way), each key timed from its sending to the end of
// the drawing of the first frame begun after the program took it (the probe's
// "walk", "frame" and "drawn" lines, all CLOCK_MONOTONIC): frames per key, the
// median, 99th percentile and worst of that latency and how many took longer
// than 30 ms, frames a second over the walk, and the resident memory of the
// program and all its processes, sampled every 100 ms: the peak of the walk,
// of its seconds 10-20 and of its last 10 s.
//
// At rest after the walk: once no frame has come for a second (how long after
// the last key the last frame came is printed), the CPU time of the whole process tree over
// --rest_seconds (10), the frames drawn meanwhile, and whether the window's
// picture stayed the same. --shots=DIR writes that picture, after each walk,
// as DIR/<mode>-<path>-<dpi>.ppm, and the start's as DIR/<mode>-start-<dpi>.ppm.
// Then the endless program is ended, and says how many patches its ground
// query had to make itself because no making thread had made them yet.
//
// Start-up: --startup_runs (10) alternating pairs, launch to the first frame.
//
// Prints each figure for both and the ratio endless / bounded. Needs the X
// display named by DISPLAY, with a window manager; it sets the display's
// Xft.dpi resource for each resolution and leaves it at the last.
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

// Last: Xlib's macros (None, Success, ...) clash with names in the headers above.
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace {

double g_seconds = 60.0;
double g_keysPerSecond = 100.0;
double g_restSeconds = 10.0;
int g_startupRuns = 10;
std::string g_shots;
std::vector<int> g_dpis{96, 192};
// The exit status CTest counts as a skipped test.
constexpr int kSkipped = 77;

struct WalkFigures {
    bool done = false;
    std::size_t keys = 0;
    double framesPerKey = 0.0;
    double p50 = 0.0, p99 = 0.0, worst = 0.0;
    std::size_t over30 = 0;
    double framesPerSecond = 0.0;
    double drawP50 = 0.0, drawP99 = 0.0;      // a frame's drawing, "frame" to "drawn"
    double takenP50 = 0.0, startedP50 = 0.0;  // key sent to taken, taken to its frame begun
    double peakMb = 0.0, peak10to20Mb = 0.0, peakLast10Mb = 0.0;
    double settleSeconds = 0.0;
    double restCpuMsPerSecond = 0.0;
    std::size_t restFrames = 0;
    bool restPictureKept = false;
    int madeAtOnce = -1;  // patches the ground query made itself, as the program ends
};

struct Case {
    int dpi;
    bool turns;
    WalkFigures bounded, endless;
};
std::vector<Case> g_cases;

struct StartUps {
    int dpi;
    std::vector<double> bounded, endless, pairRatios;
};
std::vector<StartUps> g_startUps;

std::vector<std::string> Arguments(bool endless) {
    std::vector<std::string> arguments{"--seed=1234"};
    if (endless) arguments.emplace_back("--endless");
    return arguments;
}

// The display's resource database with its Xft.dpi line set to `dpi`, as a
// desktop's settings daemon would: programs started after read it.
void SetXftDpi(Display* display, int dpi) {
    const char* now = XResourceManagerString(display);
    std::string resources;
    if (now) {
        const std::string all = now;
        for (std::size_t at = 0; at < all.size();) {
            std::size_t eol = all.find('\n', at);
            if (eol == std::string::npos) eol = all.size();
            const std::string line = all.substr(at, eol - at);
            if (line.rfind("Xft.dpi:", 0) != 0 && !line.empty()) resources += line + "\n";
            at = eol + 1;
        }
    }
    resources += "Xft.dpi:\t" + std::to_string(dpi) + "\n";
    XChangeProperty(display, DefaultRootWindow(display), XA_RESOURCE_MANAGER, XA_STRING, 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(resources.data()),
                    static_cast<int>(resources.size()));
    XSync(display, False);
}

// The window's picture as packed RGB rows, empty when it cannot be read.
std::vector<unsigned char> Picture(Display* display, Window window, int& width, int& height) {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes)) return {};
    width = attributes.width;
    height = attributes.height;
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (!image) return {};
    std::vector<unsigned char> rgb;
    rgb.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            rgb.push_back(static_cast<unsigned char>((p & image->red_mask) >> 16));
            rgb.push_back(static_cast<unsigned char>((p & image->green_mask) >> 8));
            rgb.push_back(static_cast<unsigned char>(p & image->blue_mask));
        }
    }
    XDestroyImage(image);
    return rgb;
}

void WritePpm(const std::string& path, const std::vector<unsigned char>& rgb, int width,
              int height) {
    if (FILE* file = std::fopen(path.c_str(), "wb")) {
        std::fprintf(file, "P6\n%d %d\n255\n", width, height);
        std::fwrite(rgb.data(), 1, rgb.size(), file);
        std::fclose(file);
    }
}

// Straight ahead, or a curve of 30 steps and 20 turns (40 degrees), four
// curves one way and four the other.
std::vector<KeySym> Keys(bool turns, std::size_t count) {
    std::vector<KeySym> keys;
    for (std::size_t i = 0; keys.size() < count; ++i) {
        if (!turns) {
            keys.push_back(XK_w);
        } else {
            keys.push_back(i % 50 < 30 ? XK_w : (i / 200 % 2 ? XK_a : XK_d));
        }
    }
    return keys;
}

// Waits until no frame has come for a second, up to `seconds`; false if frames went on.
bool WaitForRest(Run& run, double seconds) {
    const double until = NowMs() + seconds * 1e3;
    while (NowMs() < until) {
        const std::vector<double> frames = run.Times("frame");
        if (!frames.empty() && NowMs() - frames.back() > 1000.0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

void Walk(benchmark::State& state, Case* c, bool endless) {
    WalkFigures& out = endless ? c->endless : c->bounded;
    Display* display = XOpenDisplay(nullptr);
    if (!display) return state.SkipWithError("no X display");
    SetXftDpi(display, c->dpi);
    for (auto _ : state) {
        Run run(std::string(), "orvenna_probe", Arguments(endless));
        if (run.pid() <= 0 || !run.WaitFor("frame", 1, 60.0) || !WaitForRest(run, 30.0)) {
            state.SkipWithError("no first frame, or frames that did not stop");
            break;
        }
        const Window window = WindowOf(display, run.pid());
        if (!window) {
            state.SkipWithError("no window of the program's");
            break;
        }
        if (!g_shots.empty() && !c->turns) {
            int width = 0, height = 0;
            const std::vector<unsigned char> start = Picture(display, window, width, height);
            if (!start.empty()) {
                WritePpm(g_shots + "/" + (endless ? "endless-" : "bounded-") + "start-" +
                             std::to_string(c->dpi) + ".ppm",
                         start, width, height);
            }
        }
        const std::vector<KeySym> keys =
            Keys(c->turns, static_cast<std::size_t>(g_seconds * g_keysPerSecond));
        const std::size_t walksBefore = run.Times("walk").size();
        const std::size_t framesBefore = run.Times("frame").size();

        // Memory sampled beside the keys, so that reading /proc never delays one.
        std::vector<std::pair<double, double>> resident;  // (ms into the walk, MB)
        std::atomic<bool> walking{true};
        const double start = NowMs();
        std::thread sampler([&] {
            while (walking) {
                resident.emplace_back(NowMs() - start, TreeResidentMb(run.pid()));
                SleepUntilMs(start + 100.0 * static_cast<double>(resident.size()));
            }
        });
        std::vector<double> sent;
        const double interval = 1e3 / g_keysPerSecond;
        for (std::size_t k = 0; k < keys.size(); ++k) {
            SleepUntilMs(start + static_cast<double>(k) * interval);
            sent.push_back(NowMs());
            SendKey(display, window, keys[k]);
        }
        const double end = NowMs();
        walking = false;
        sampler.join();
        std::vector<double> walks, frames;
        if (!TakeWalk(run, keys.size(), walksBefore, framesBefore, walks, frames)) {
            state.SkipWithError("not every key was taken");
            break;
        }
        // Each key's picture: the first frame begun after the program took
        // it, timed to the end of its drawing.
        const std::vector<double> drawn = TimesSince(run, "drawn", framesBefore);
        std::vector<double> latency, taken, started;
        for (std::size_t k = 0; k < walks.size(); ++k) {
            const auto frame = std::lower_bound(frames.begin(), frames.end(), walks[k]);
            const auto index = static_cast<std::size_t>(frame - frames.begin());
            if (index >= drawn.size()) continue;
            latency.push_back(drawn[index] - sent[k]);
            taken.push_back(walks[k] - sent[k]);
            started.push_back(*frame - walks[k]);
        }
        if (latency.empty()) {
            state.SkipWithError("no frame after the keys");
            break;
        }
        std::vector<double> drawing;
        for (std::size_t f = 0; f < std::min(frames.size(), drawn.size()); ++f) {
            drawing.push_back(drawn[f] - frames[f]);
        }
        out.drawP50 = Percentile(drawing, 50);
        out.takenP50 = Percentile(taken, 50);
        out.startedP50 = Percentile(started, 50);
        out.drawP99 = Percentile(drawing, 99);
        out.keys = keys.size();
        out.framesPerKey = static_cast<double>(frames.size()) / static_cast<double>(keys.size());
        out.p50 = Percentile(latency, 50);
        out.p99 = Percentile(latency, 99);
        out.worst = Percentile(latency, 100);
        out.over30 = static_cast<std::size_t>(
            std::count_if(latency.begin(), latency.end(), [](double ms) { return ms > 30.0; }));
        const std::size_t walkFrames = static_cast<std::size_t>(
            std::lower_bound(frames.begin(), frames.end(), end) - frames.begin());
        out.framesPerSecond = static_cast<double>(walkFrames) / ((end - start) / 1e3);
        const double walkMs = end - start;
        for (const auto& [ms, mb] : resident) {
            out.peakMb = std::max(out.peakMb, mb);
            if (ms >= 10e3 && ms < 20e3) out.peak10to20Mb = std::max(out.peak10to20Mb, mb);
            if (ms >= walkMs - 10e3) out.peakLast10Mb = std::max(out.peakLast10Mb, mb);
        }

        if (!WaitForRest(run, 60.0)) {
            state.SkipWithError("the frames did not stop after the walk");
            break;
        }
        out.settleSeconds = std::max(0.0, (run.Times("frame").back() - end) / 1e3);
        int width = 0, height = 0;
        const std::vector<unsigned char> before = Picture(display, window, width, height);
        const std::size_t framesAtRest = run.Times("frame").size();
        const double cpuBefore = TreeCpuSeconds(run.pid());
        const double restStart = NowMs();
        std::this_thread::sleep_for(std::chrono::duration<double>(g_restSeconds));
        const double restSeconds = (NowMs() - restStart) / 1e3;
        out.restCpuMsPerSecond = (TreeCpuSeconds(run.pid()) - cpuBefore) * 1e3 / restSeconds;
        out.restFrames = run.Times("frame").size() - framesAtRest;
        int w2 = 0, h2 = 0;
        out.restPictureKept = !before.empty() && Picture(display, window, w2, h2) == before;
        if (!g_shots.empty() && !before.empty()) {
            WritePpm(g_shots + "/" + (endless ? "endless-" : "bounded-") +
                         (c->turns ? "turns-" : "straight-") + std::to_string(c->dpi) + ".ppm",
                     before, width, height);
        }
        if (endless) {
            run.Stop();
            const std::vector<std::string> atOnce = run.Named("made-at-once-");
            if (atOnce.size() == 1) out.madeAtOnce = std::atoi(atOnce[0].c_str() + 13);
        }
        out.done = true;
        state.SetIterationTime((NowMs() - start) / 1e3);
    }
    XCloseDisplay(display);
    state.counters["p99_ms"] = out.p99;
    state.counters["frames_per_key"] = out.framesPerKey;
    state.counters["resident_mb"] = out.peakMb;
}

// Launch to first frame, the two launched alternately.
void StartUp(benchmark::State& state, StartUps* s) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return state.SkipWithError("no X display");
    SetXftDpi(display, s->dpi);
    XCloseDisplay(display);
    int pair = 0;
    for (auto _ : state) {
        double ms[2] = {};
        const bool endlessFirst = pair++ % 2 == 1;
        for (int i = 0; i < 2; ++i) {
            const bool endless = (i == 0) == endlessFirst;
            Run run(std::string(), "orvenna_probe", Arguments(endless));
            if (run.pid() <= 0 || !run.WaitFor("frame", 1, 60.0)) {
                return state.SkipWithError("no first frame");
            }
            ms[endless ? 1 : 0] = run.Times("frame").front() - run.Launched();
        }
        s->bounded.push_back(ms[0]);
        s->endless.push_back(ms[1]);
        s->pairRatios.push_back(ms[1] / ms[0]);
        state.SetIterationTime((ms[0] + ms[1]) / 1e3);
    }
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

void PrintRatio(const char* what, double endless, double bounded) {
    if (bounded > 0) {
        std::printf("  ratio %s, endless / bounded: %.3f\n", what, endless / bounded);
    } else {
        std::printf("  ratio %s, endless / bounded: none (the bounded one's is 0)\n", what);
    }
}

void PrintWalk(const char* name, const WalkFigures& f) {
    if (!f.done) {
        std::printf("  %s: not measured\n", name);
        return;
    }
    std::printf(
        "  %s: %.3f frames a key; key to frame median %.2f ms, p99 %.2f ms, worst %.2f ms, "
        "%zu over 30 ms (median %.2f ms to take the key, %.2f ms more to begin its frame); "
        "%.1f frames a second, each drawn in median %.2f ms, p99 %.2f ms; resident peak %.1f "
        "MB (s10-20 %.1f, last 10 s %.1f: %.3f)\n",
        name, f.framesPerKey, f.p50, f.p99, f.worst, f.over30, f.takenP50, f.startedP50,
        f.framesPerSecond, f.drawP50, f.drawP99, f.peakMb, f.peak10to20Mb, f.peakLast10Mb,
        f.peak10to20Mb > 0 ? f.peakLast10Mb / f.peak10to20Mb : 0.0);
    std::printf(
        "  %s at rest: settled %.2f s after the walk; over %.1f s %.3f ms CPU a second (%.2f %% "
        "of a core), %zu frames, picture %s\n",
        name, f.settleSeconds, g_restSeconds, f.restCpuMsPerSecond, f.restCpuMsPerSecond / 10.0,
        f.restFrames, f.restPictureKept ? "kept" : "CHANGED");
    if (f.madeAtOnce >= 0) {
        std::printf("  %s: %d patches made at once by the ground query\n", name, f.madeAtOnce);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (const char* s = TakeFlag(argc, argv, "--seconds=")) g_seconds = std::max(1.0, std::atof(s));
    if (const char* r = TakeFlag(argc, argv, "--keys_per_second="))
        g_keysPerSecond = std::max(1.0, std::atof(r));
    if (const char* s = TakeFlag(argc, argv, "--rest_seconds=")) g_restSeconds = std::atof(s);
    if (const char* n = TakeFlag(argc, argv, "--startup_runs="))
        g_startupRuns = std::max(1, std::atoi(n));
    if (const char* d = TakeFlag(argc, argv, "--shots=")) g_shots = d;
    if (const char* d = TakeFlag(argc, argv, "--dpi=")) {
        g_dpis.clear();
        for (const char* p = d; *p;) {
            char* next = nullptr;
            const long dpi = std::strtol(p, &next, 10);
            if (next == p || dpi < 24 || dpi > 960) {
                std::fprintf(stderr, "endless_bench: --dpi takes resolutions such as 96,192\n");
                return 2;
            }
            g_dpis.push_back(static_cast<int>(dpi));
            p = *next == ',' ? next + 1 : next;
        }
    }
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "endless_bench: needs the X display named by DISPLAY\n");
        return kSkipped;
    }
    for (const int dpi : g_dpis) {
        for (const bool turns : {false, true}) g_cases.push_back(Case{dpi, turns, {}, {}});
        g_startUps.push_back(StartUps{dpi, {}, {}, {}});
    }
    for (Case& c : g_cases) {
        const std::string name = std::string("BM_Walk/") + (c.turns ? "turns" : "straight") +
                                 "/dpi:" + std::to_string(c.dpi);
        for (const bool endless : {false, true}) {
            benchmark::RegisterBenchmark(
                (name + (endless ? "/endless" : "/bounded")).c_str(),
                [&c, endless](benchmark::State& state) { Walk(state, &c, endless); })
                ->Iterations(1)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
        }
    }
    for (StartUps& s : g_startUps) {
        benchmark::RegisterBenchmark(("BM_StartUp/dpi:" + std::to_string(s.dpi)).c_str(),
                                     [&s](benchmark::State& state) { StartUp(state, &s); })
            ->Iterations(g_startupRuns)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    for (const Case& c : g_cases) {
        std::printf("walk %s, %.0f s at %.0f keys a second, %d dpi:\n",
                    c.turns ? "in turns and steps" : "straight ahead", g_seconds, g_keysPerSecond,
                    c.dpi);
        PrintWalk("bounded", c.bounded);
        PrintWalk("endless", c.endless);
        if (c.bounded.done && c.endless.done) {
            PrintRatio("frames a second", c.endless.framesPerSecond, c.bounded.framesPerSecond);
            PrintRatio("key-to-frame p99", c.endless.p99, c.bounded.p99);
            PrintRatio("resident peak", c.endless.peakMb, c.bounded.peakMb);
        }
    }
    for (const StartUps& s : g_startUps) {
        if (s.bounded.empty()) continue;
        std::printf(
            "start-up at %d dpi, %zu alternating pairs, launch to first frame: bounded median "
            "%.1f ms, endless median %.1f ms\n",
            s.dpi, s.bounded.size(), Median(s.bounded), Median(s.endless));
        PrintRatio("of the medians", Median(s.endless), Median(s.bounded));
        std::printf("  median of the pairs' ratios: %.3f\n", Median(s.pairRatios));
    }
    return 0;
}
