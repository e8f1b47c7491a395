// The frame loop with drawing made free: the real main window's paint handler
// in the real modal loop on the X display, its view bound but without a scene,
// so a frame is two clears, an empty display-list call and a swap, and what is
// left to measure is the loop itself. Against it, in the same run, the paint
// handler as it was before it deferred its next paint: the loop then asked it
// again at once, turning away paint after paint until the next 10 ms tick.
//
// Each side reports frames per second and CPU use (user plus system time of
// the process over wall time, 1 = one core). A third run leaves the view
// unbound, so that its paints pace frames that draw nothing at all: what is
// left is the loop's own cost, the rest of the first run's is Mesa's swap.
//
// Each run also splits its CPU time by thread, in microseconds a frame: the
// loop's own thread (SDL, our handler, Mesa's work on the calling thread: the
// flush, the swap's copy to the X server), Mesa's rasterizer threads (named
// llvmpipe-N; how many there are follows the process's CPU affinity mask) and
// every other thread.
// --loop_seconds=S sets how long each loop runs (default 2).
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "app/FrameLoop.h"
#include "app/TerrainApp.h"
#include "app/TerrainDlg.h"
#include "bench/BenchFlags.h"
#include "bench/ProcessCpu.h"
#include "bench/RecordingReporter.h"
#include "render/TerrainView.h"
#include "terrain/Terrain.h"

// The program-wide objects the main window works on.
CTerrainView theView;
CTerrain theTerrain;
double heading = 0.0;
std::uint32_t lastFrameTick = 0;

namespace {

double g_loopSeconds = 2.0;

// CPU time the process's threads have used so far, in seconds, by kind.
struct ThreadTimes {
    double loop = 0.0;    // the thread that runs the dialog's loop
    double raster = 0.0;  // Mesa's rasterizer threads
    double other = 0.0;
    int rasterThreads = 0;
};

// Read every thread's run time (the scheduler's, in nanoseconds) and name.
ThreadTimes ReadThreadTimes() {
    ThreadTimes times;
    const long self = syscall(SYS_gettid);
    DIR* dir = opendir("/proc/self/task");
    if (!dir) return times;
    while (const dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        const std::string task = std::string("/proc/self/task/") + entry->d_name;
        unsigned long long ns = 0;
        if (!(std::ifstream(task + "/schedstat") >> ns)) continue;
        std::string name;
        std::ifstream comm(task + "/comm");
        std::getline(comm, name);
        const double seconds = static_cast<double>(ns) / 1e9;
        if (std::atol(entry->d_name) == self) {
            times.loop += seconds;
        } else if (name.rfind("llvmpipe-", 0) == 0) {
            times.raster += seconds;
            ++times.rasterThreads;
        } else {
            times.other += seconds;
        }
    }
    closedir(dir);
    return times;
}

// The main window with its start-up cut down to binding the view: no noise
// library, no message boxes, no scene.
class CLoopBenchDlg : public CTerrainDlg {
public:
    CLoopBenchDlg(bool spins, bool binds) : m_bSpins(spins), m_bBinds(binds) {}

    bool OnInitDialog() override {
        CDialog::OnInitDialog();
        if (m_bBinds) theView.CreateContext(m_hWnd);
        return true;
    }

    void OnPaint() override {
        if (m_nPaints++ == 0) {
            m_start = std::chrono::steady_clock::now();
            m_dCpuAtStart = ProcessCpuSeconds();
            m_threadsAtStart = ReadThreadTimes();
        }
        const std::uint32_t before = lastFrameTick;
        if (m_bSpins) {
            PaintWithoutDeferring();
        } else {
            CTerrainDlg::OnPaint();
        }
        if (lastFrameTick != before) ++m_nFrames;
        m_dWall = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
        if (m_dWall >= g_loopSeconds) {
            m_dCpu = ProcessCpuSeconds() - m_dCpuAtStart;
            // Read while the view is still bound: the rasterizer threads go
            // with its context.
            m_threadsAtEnd = ReadThreadTimes();
            EndDialog(0);
        }
    }

    // The frame branch of the paint handler before it told the platform when
    // its next frame falls due.
    void PaintWithoutDeferring() {
        if (FrameDue(GetTickCount(), lastFrameTick) && CanRender(theView)) theView.RenderFrame();
    }

    bool m_bSpins;
    bool m_bBinds;
    int m_nPaints = 0;
    int m_nFrames = 0;
    double m_dWall = 0.0;
    double m_dCpu = 0.0;
    double m_dCpuAtStart = 0.0;
    ThreadTimes m_threadsAtStart, m_threadsAtEnd;
    std::chrono::steady_clock::time_point m_start;
};

// Give the view's contexts back, so the next dialog binds it afresh.
void UnbindView() {
    if (theView.m_hRC) {
        MakeCurrent(theView.m_hDC, nullptr);
        DeleteRenderContext(theView.m_hRC);
    }
    if (theView.m_hDC) ReleaseDC(theView.m_hWnd, theView.m_hDC);
    theView.m_hRC = nullptr;
    theView.m_hDC = nullptr;
    theView.m_hWnd = nullptr;
}

struct LoopFigures {
    double fps = 0.0;
    double cpu = 0.0;
    // Microseconds of CPU a rendered frame, by thread kind.
    double loopUs = 0.0;
    double rasterUs = 0.0;
    double otherUs = 0.0;
    int rasterThreads = 0;
};
LoopFigures g_deferring, g_spinning, g_unbound;

// Run the main window's modal loop for the loop time in each iteration and keep
// its frame rate and CPU use: `spins` without deferral, `binds` with the view bound.
void RunLoop(benchmark::State& state, bool spins, bool binds = true) {
    if (!std::getenv("DISPLAY"))
        return state.SkipWithError("needs the X display of the test command");
    LoopFigures figures;
    for (auto _ : state) {
        lastFrameTick = 0;
        CLoopBenchDlg dialog(spins, binds);
        const int result = dialog.DoModal();
        const bool bound = theView.m_hRC != nullptr;
        UnbindView();
        if (result != 0 || bound != binds)
            return state.SkipWithError("no window with a GL context");
        state.SetIterationTime(dialog.m_dWall);
        figures.fps = dialog.m_nFrames / dialog.m_dWall;
        figures.cpu = dialog.m_dCpu / dialog.m_dWall;
        const ThreadTimes& a = dialog.m_threadsAtStart;
        const ThreadTimes& b = dialog.m_threadsAtEnd;
        const double perFrame = dialog.m_nFrames > 0 ? 1e6 / dialog.m_nFrames : 0.0;
        figures.loopUs = (b.loop - a.loop) * perFrame;
        figures.rasterUs = (b.raster - a.raster) * perFrame;
        figures.otherUs = (b.other - a.other) * perFrame;
        figures.rasterThreads = b.rasterThreads;
    }
    state.counters["fps"] = figures.fps;
    state.counters["cpu"] = figures.cpu;
    state.counters["loop_us"] = figures.loopUs;
    state.counters["raster_us"] = figures.rasterUs;
    state.counters["raster_threads"] = figures.rasterThreads;
    (!binds ? g_unbound : spins ? g_spinning : g_deferring) = figures;
}

void BM_FrameLoopDeferring(benchmark::State& state) { RunLoop(state, false); }
BENCHMARK(BM_FrameLoopDeferring)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_FrameLoopSpinning(benchmark::State& state) { RunLoop(state, true); }
BENCHMARK(BM_FrameLoopSpinning)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_FrameLoopDeferringUnbound(benchmark::State& state) { RunLoop(state, false, false); }
BENCHMARK(BM_FrameLoopDeferringUnbound)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (const char* seconds = TakeFlag(argc, argv, "--loop_seconds="))
        g_loopSeconds = std::atof(seconds);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (g_deferring.fps > 0 && g_spinning.fps > 0 && g_spinning.cpu > 0) {
        std::printf("ratio CPU use, deferring loop / spinning loop: %.3f\n",
                    g_deferring.cpu / g_spinning.cpu);
        std::printf("ratio frames per second, deferring loop / spinning loop: %.3f\n",
                    g_deferring.fps / g_spinning.fps);
    }
    const struct {
        const char* name;
        const LoopFigures& f;
    } runs[] = {{"deferring", g_deferring}, {"spinning", g_spinning}, {"unbound", g_unbound}};
    for (const auto& run : runs) {
        if (run.f.fps <= 0) continue;
        std::printf(
            "CPU a frame, %s loop: %.0f us on the loop's thread, %.0f us on %d rasterizer "
            "threads (%.0f us each), %.0f us on other threads\n",
            run.name, run.f.loopUs, run.f.rasterUs, run.f.rasterThreads,
            run.f.rasterThreads > 0 ? run.f.rasterUs / run.f.rasterThreads : 0.0, run.f.otherUs);
    }
    benchmark::Shutdown();
    return 0;
}
