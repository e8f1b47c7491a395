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
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchFlags.h"
#include "platform/Loader.h"

// Last: Xlib's macros (None, Success, ...) clash with names in the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

extern char** environ;

namespace {

std::string g_programDir;  // empty: the benchmark's own folder
double g_restSeconds = 5.0;
int g_walkKeys = 500;
double g_keysPerSecond = 100.0;
// The exit status CTest counts as a skipped test.
constexpr int kSkipped = 77;

double NowMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

void SleepUntilMs(double ms) {
    timespec at{};
    at.tv_sec = static_cast<time_t>(ms / 1e3);
    at.tv_nsec = static_cast<long>((ms - static_cast<double>(at.tv_sec) * 1e3) * 1e6);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
}

// The process and every process it started that still runs.
std::vector<pid_t> Tree(pid_t root) {
    std::vector<pid_t> pids{root};
    for (std::size_t i = 0; i < pids.size(); ++i) {
        const std::string tasks = "/proc/" + std::to_string(pids[i]) + "/task";
        DIR* dir = opendir(tasks.c_str());
        if (!dir) continue;
        while (const dirent* entry = readdir(dir)) {
            if (entry->d_name[0] == '.') continue;
            std::ifstream children(tasks + "/" + entry->d_name + "/children");
            for (long pid = 0; children >> pid;) pids.push_back(static_cast<pid_t>(pid));
        }
        closedir(dir);
    }
    return pids;
}

// CPU time the process tree has used so far, in seconds: the scheduler's
// count of every thread, in nanoseconds (the clock ticks of /proc/<pid>/stat
// are 10 ms, more than a resting program uses in seconds).
double TreeCpuSeconds(pid_t root) {
    double seconds = 0.0;
    for (const pid_t pid : Tree(root)) {
        const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
        DIR* dir = opendir(tasks.c_str());
        if (!dir) continue;
        while (const dirent* entry = readdir(dir)) {
            if (entry->d_name[0] == '.') continue;
            unsigned long long ns = 0;
            if (std::ifstream(tasks + "/" + entry->d_name + "/schedstat") >> ns) {
                seconds += static_cast<double>(ns) / 1e9;
            }
        }
        closedir(dir);
    }
    return seconds;
}

// Resident memory of the process tree now, in megabytes.
double TreeResidentMb(pid_t root) {
    double kb = 0.0;
    for (const pid_t pid : Tree(root)) {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("VmRSS:", 0) == 0) kb += std::atof(line.c_str() + 6);
        }
    }
    return kb / 1024.0;
}

// One program running, its stderr lines "<event> <ms>" read as they come.
class Run {
public:
    Run(const char* program, const char* argument) {
        const bool other = !g_programDir.empty() && std::strcmp(program, "orvenna_probe") == 0;
        const std::string dir = other ? g_programDir : ExecutableDirectory();
        const std::string path = dir + "/" + program;
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            if (std::strncmp(*e, "LD_PRELOAD=", 11) != 0) env.emplace_back(*e);
        }
        env.push_back("LD_PRELOAD=" + dir + "/libanswer_boxes.so");
        std::vector<char*> envp;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        int fds[2];
        if (pipe(fds) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", 1, 0);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addclose(&actions, fds[1]);
        char* argv[] = {const_cast<char*>(path.c_str()), const_cast<char*>(argument), nullptr};
        if (posix_spawn(&m_pid, path.c_str(), &actions, nullptr, argv, envp.data()) != 0) {
            m_pid = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        m_reader = std::thread([this, fd = fds[0]] { Read(fd); });
    }
    ~Run() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            int status = 0;
            waitpid(m_pid, &status, 0);
        }
        if (m_reader.joinable()) m_reader.join();
    }
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    pid_t pid() const { return m_pid; }
    // The times of an event so far, in order.
    std::vector<double> Times(const char* event) {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<double> times;
        for (const auto& e : m_events) {
            if (e.first == event) times.push_back(e.second);
        }
        return times;
    }
    // Wait up to `seconds` for `count` events of a kind.
    bool WaitFor(const char* event, std::size_t count, double seconds) {
        const double until = NowMs() + seconds * 1e3;
        while (Times(event).size() < count) {
            if (NowMs() > until || m_ended) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

private:
    void Read(int fd) {
        std::string pending;
        char buffer[4096];
        for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) {
            pending.append(buffer, static_cast<std::size_t>(n));
            for (std::size_t eol; (eol = pending.find('\n')) != std::string::npos;) {
                char event[32] = {};
                double ms = 0.0;
                if (std::sscanf(pending.substr(0, eol).c_str(), "%31s %lf", event, &ms) == 2) {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    m_events.emplace_back(event, ms);
                }
                pending.erase(0, eol + 1);
            }
        }
        close(fd);
        m_ended = true;
    }

    pid_t m_pid = -1;
    std::thread m_reader;
    std::mutex m_mutex;
    std::vector<std::pair<std::string, double>> m_events;
    std::atomic<bool> m_ended{false};
};

// The top-level window whose _NET_WM_PID is `pid`, once the window manager lists it.
Window WindowOf(Display* display, pid_t pid) {
    const Atom list = XInternAtom(display, "_NET_CLIENT_LIST", False);
    const Atom wmPid = XInternAtom(display, "_NET_WM_PID", False);
    for (int attempt = 0; attempt < 200; ++attempt) {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, DefaultRootWindow(display), list, 0, 1024, False, XA_WINDOW,
                               &type, &format, &count, &after, &data) == Success &&
            data) {
            const auto* windows = reinterpret_cast<const Window*>(data);
            for (unsigned long i = 0; i < count; ++i) {
                unsigned char* value = nullptr;
                unsigned long n = 0;
                if (XGetWindowProperty(display, windows[i], wmPid, 0, 1, False, XA_CARDINAL, &type,
                                       &format, &n, &after, &value) == Success &&
                    value && n == 1 &&
                    *reinterpret_cast<const unsigned long*>(value) ==
                        static_cast<unsigned long>(pid)) {
                    const Window found = windows[i];
                    XFree(value);
                    XFree(data);
                    return found;
                }
                if (value) XFree(value);
            }
            XFree(data);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return 0;
}

// A key pressed and let go on the window, through the server.
void SendKey(Display* display, Window window, KeySym key) {
    XKeyEvent event{};
    event.display = display;
    event.window = window;
    event.root = DefaultRootWindow(display);
    event.same_screen = True;
    event.keycode = XKeysymToKeycode(display, key);
    for (const int type : {KeyPress, KeyRelease}) {
        event.type = type;
        XSendEvent(display, window, False, type == KeyPress ? KeyPressMask : KeyReleaseMask,
                   reinterpret_cast<XEvent*>(&event));
    }
    XFlush(display);
}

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

double Percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p / 100.0 * (v.size() - 1) + 0.5))];
}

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
        Run run(program, argument);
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
        Run run(program, argument);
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
        run.WaitFor("walk", walksBefore + keys.size(), 10.0);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        resident = std::max(resident, TreeResidentMb(run.pid()));
        std::vector<double> walks = run.Times("walk");
        std::vector<double> frames = run.Times("frame");
        walks.erase(walks.begin(), walks.begin() + static_cast<long>(walksBefore));
        frames.erase(frames.begin(), frames.begin() + static_cast<long>(framesBefore));
        if (walks.size() != keys.size()) {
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
