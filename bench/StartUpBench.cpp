// Launch to first frame: the probe build of the program against the bare
// window program (BareWindow.cpp), fresh processes launched alternately in the
// same run, each timed from just before its launch to its first "frame" line
// on stderr (both write CLOCK_MONOTONIC milliseconds). The message boxes are
// answered at once by the preloaded libanswer_boxes.so, given to both programs
// alike; whatever the program does to show a box still counts. Prints the
// medians, their spread and the ratio program / bare, and the median of each
// pair's own ratio.
//
// --reference_dir=DIR launches the orvenna_probe of another build's bin
// folder (with that folder's libanswer_boxes.so) as a third in each round,
// for figures from before a change measured in the same run: its median,
// its ratio to the bare window, and this program's ratio to it.
//
// Needs the X display named by DISPLAY. --runs=N sets the number of pairs.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "bench/BenchFlags.h"
#include "platform/Loader.h"

extern char** environ;

namespace {

int g_nRuns = 15;
std::string g_referenceDir;  // another build's bin folder, or empty
// The exit status CTest counts as a skipped test.
constexpr int kSkipped = 77;

double NowMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// What one launch reported.
struct Launch {
    bool ok = false;
    std::string error;
    double toFrameMs = 0.0;  // launch to the first "frame" line
    int boxesClosed = 0;
    double firstBoxMs = -1.0;  // launch to the first "box-shown"
    double lastBoxMs = 0.0;    // launch to the last "box-closed"
    double litShare = -1.0;    // the bare window's "lit" line, -1 without one
};

// Run `program` from `dir` (the benchmark's own folder unless given) with
// that folder's box-answering library preloaded, read its stderr up to the
// first frame, then end it.
Launch TimeLaunch(const char* program, bool endsByItself, std::string dir = std::string()) {
    Launch result;
    if (dir.empty()) dir = ExecutableDirectory();
    const std::string path = dir + "/" + program;
    const std::string preload = "LD_PRELOAD=" + dir + "/libanswer_boxes.so";

    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        if (std::strncmp(*e, "LD_PRELOAD=", 11) != 0) env.emplace_back(*e);
    }
    env.push_back(preload);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        result.error = "pipe failed";
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};

    pid_t pid = 0;
    const double launched = NowMs();
    const int spawned = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    if (spawned != 0) {
        close(pipeFds[0]);
        result.error = path + ": " + std::strerror(spawned);
        return result;
    }

    std::string pending, log;
    const double deadline = launched + 20000.0;
    bool framed = false;
    char buffer[4096];
    while (!framed) {
        pollfd p{pipeFds[0], POLLIN, 0};
        const int left = static_cast<int>(deadline - NowMs());
        if (left <= 0 || poll(&p, 1, left) <= 0) break;
        const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        pending.append(buffer, static_cast<std::size_t>(n));
        for (std::size_t eol; !framed && (eol = pending.find('\n')) != std::string::npos;) {
            const std::string line = pending.substr(0, eol);
            pending.erase(0, eol + 1);
            log += line + "\n";
            double ms = 0.0;
            char event[32] = {};
            if (std::sscanf(line.c_str(), "%31s %lf", event, &ms) != 2) continue;
            if (std::strcmp(event, "box-shown") == 0 && result.firstBoxMs < 0) {
                result.firstBoxMs = ms - launched;
            }
            if (std::strcmp(event, "box-closed") == 0) {
                ++result.boxesClosed;
                result.lastBoxMs = ms - launched;
            }
            if (std::strcmp(event, "frame") == 0) {
                result.toFrameMs = ms - launched;
                framed = true;
            }
        }
    }
    // The program runs its frame loop until told to close; the bare one ends
    // by itself, after its "lit" line. Neither is waited for past the deadline.
    if (!framed || !endsByItself) kill(pid, SIGTERM);
    for (;;) {
        pollfd p{pipeFds[0], POLLIN, 0};
        const int left = static_cast<int>(deadline - NowMs());
        if (left <= 0 || poll(&p, 1, left) <= 0) {
            kill(pid, SIGKILL);
            break;
        }
        const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        pending.append(buffer, static_cast<std::size_t>(n));
    }
    const std::size_t at = pending.find("lit ");
    double lit = 0.0;
    if (at != std::string::npos && std::sscanf(pending.c_str() + at, "lit %lf", &lit) == 1) {
        result.litShare = lit;
    }
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    result.ok = framed;
    if (!framed) result.error = std::string(program) + " drew no frame; it wrote:\n" + log;
    return result;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

std::vector<double> g_program, g_bare, g_boxes, g_firstBox, g_pairRatios, g_reference;

void BM_LaunchToFirstFrame(benchmark::State& state) {
    int pair = 0;
    for (auto _ : state) {
        // Alternate which one goes first, so neither always follows the other.
        const bool programFirst = pair++ % 2 == 0;
        Launch a = TimeLaunch(programFirst ? "orvenna_probe" : "bare_window", !programFirst);
        Launch b = TimeLaunch(programFirst ? "bare_window" : "orvenna_probe", programFirst);
        Launch& program = programFirst ? a : b;
        Launch& bare = programFirst ? b : a;
        if (!program.ok || !bare.ok) {
            return state.SkipWithError((program.ok ? bare.error : program.error).c_str());
        }
        // A reference that drew nothing has not done the work it stands for.
        if (bare.litShare < 0.25) {
            return state.SkipWithError("the bare window drew no terrain");
        }
        if (program.boxesClosed != 3) {
            return state.SkipWithError("the program did not report its three boxes closed");
        }
        g_program.push_back(program.toFrameMs);
        g_bare.push_back(bare.toFrameMs);
        g_boxes.push_back(program.lastBoxMs - program.firstBoxMs);
        g_firstBox.push_back(program.firstBoxMs);
        g_pairRatios.push_back(program.toFrameMs / bare.toFrameMs);
        double referenceMs = 0.0;
        if (!g_referenceDir.empty()) {
            const Launch reference = TimeLaunch("orvenna_probe", false, g_referenceDir);
            if (!reference.ok) return state.SkipWithError(reference.error.c_str());
            referenceMs = reference.toFrameMs;
            g_reference.push_back(referenceMs);
        }
        state.SetIterationTime((program.toFrameMs + bare.toFrameMs + referenceMs) / 1e3);
    }
    if (g_program.empty()) return;
    state.counters["program_ms"] = Median(g_program);
    state.counters["bare_ms"] = Median(g_bare);
    state.counters["ratio"] = Median(g_program) / Median(g_bare);
}

}  // namespace

int main(int argc, char** argv) {
    if (const char* runs = TakeFlag(argc, argv, "--runs=")) g_nRuns = std::max(1, std::atoi(runs));
    if (const char* dir = TakeFlag(argc, argv, "--reference_dir=")) g_referenceDir = dir;
    // Like the other window tests, nothing to measure without the display.
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "startup_bench: needs the X display named by DISPLAY\n");
        return kSkipped;
    }
    benchmark::RegisterBenchmark("BM_LaunchToFirstFrame", BM_LaunchToFirstFrame)
        ->Iterations(g_nRuns)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_program.empty()) return 1;

    const auto spread = [](const std::vector<double>& v) {
        const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
        std::printf("median %.1f ms (min %.1f, max %.1f)", Median(v), *lo, *hi);
    };
    std::printf("%zu alternating pairs, launch to first frame, boxes answered at once\n",
                g_program.size());
    std::printf("  program: ");
    spread(g_program);
    std::printf("\n  bare window: ");
    spread(g_bare);
    // The first box is asked for as soon as the main window exists: up to
    // here the program does what the bare window does before its window,
    // with GTK's start beside it.
    std::printf("\n  program, launch to the first box: ");
    spread(g_firstBox);
    // The boxes take no time of their own here: this is the height map and the
    // layers, with whatever the toolkit does to put up and take down a box.
    std::printf("\n  program, first box shown to last box closed: ");
    spread(g_boxes);
    std::printf("\nratio program / bare window: %.3f\n", Median(g_program) / Median(g_bare));
    // Launched one after the other, the two of a pair meet the machine alike:
    // the ratio within each pair leaves out how its speed moves between pairs.
    std::printf("median of the pairs' ratios: %.3f\n", Median(g_pairRatios));
    if (!g_reference.empty()) {
        std::printf("  reference program (%s): ", g_referenceDir.c_str());
        spread(g_reference);
        std::printf("\nratio reference / bare window: %.3f\n",
                    Median(g_reference) / Median(g_bare));
        std::printf("ratio program / reference: %.3f\n", Median(g_program) / Median(g_reference));
    }
    return 0;
}
