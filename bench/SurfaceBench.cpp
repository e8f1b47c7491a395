// What the window surface's depth buffer costs a frame at rest: the terrain
// view's frame without a scene (two clears, depth first, the identity, an empty
// display-list call, glFlush, the swap), one every 10 ms as the frame loop draws
// them, on bare GLX windows of the main window's client size, each with the
// double-buffered 8/8/8 visual of one depth size and no stencil, alpha,
// accumulation or multisampling. The reference, in the same run, is the 32-bit
// depth buffer that SDL's visual choice (the largest depth on offer) gives the
// program under Mesa. Two parts of the reference frame run as well: the clears
// and the flush without the swap, and the swap alone with nothing new drawn.
//
// Each run reports the process's CPU time a frame in microseconds (all
// threads: the rasterizer's are woken for every flush) and prints its ratio to
// the reference. --frames=N sets how many paced frames each run draws
// (default 200).
#include <GL/gl.h>
#include <GL/glx.h>
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "bench/BenchFlags.h"
#include "bench/ProcessCpu.h"
#include "bench/RecordingReporter.h"

namespace {

// The main window's client area at 96 dots per inch.
constexpr int kWidth = 419;
constexpr int kHeight = 284;
constexpr long kFrameNanoseconds = 10000000;

int g_frames = 200;

enum class Frame { kWhole, kClearsAndFlush, kSwapOnly };

// A mapped window on the visual of an 8/8/8 double-buffered config with
// `depthBits` of depth and nothing else, and a context on it made current.
struct Surface {
    Display* display = nullptr;
    Window window = 0;
    Colormap colormap = 0;
    GLXContext context = nullptr;

    explicit Surface(int depthBits) {
        display = XOpenDisplay(nullptr);
        if (!display) return;
        int count = 0;
        GLXFBConfig* configs = glXGetFBConfigs(display, DefaultScreen(display), &count);
        for (int i = 0; i < count && !context; ++i) {
            const auto get = [&](int attribute) {
                int value = -1;
                glXGetFBConfigAttrib(display, configs[i], attribute, &value);
                return value;
            };
            if (get(GLX_DEPTH_SIZE) != depthBits || get(GLX_STENCIL_SIZE) != 0 ||
                get(GLX_RED_SIZE) != 8 || get(GLX_GREEN_SIZE) != 8 || get(GLX_BLUE_SIZE) != 8 ||
                get(GLX_ALPHA_SIZE) != 0 || get(GLX_ACCUM_RED_SIZE) != 0 || get(GLX_SAMPLES) != 0 ||
                get(GLX_DOUBLEBUFFER) != 1 || get(GLX_CONFIG_CAVEAT) != GLX_NONE ||
                !(get(GLX_DRAWABLE_TYPE) & GLX_WINDOW_BIT))
                continue;
            XVisualInfo* visual = glXGetVisualFromFBConfig(display, configs[i]);
            if (!visual) continue;
            if (visual->depth == DefaultDepth(display, DefaultScreen(display))) {
                Bind(configs[i], visual);
            }
            XFree(visual);
        }
        if (configs) XFree(configs);
    }

    void Bind(GLXFBConfig config, XVisualInfo* visual) {
        const Window root = RootWindow(display, visual->screen);
        XSetWindowAttributes attributes{};
        colormap = XCreateColormap(display, root, visual->visual, AllocNone);
        attributes.colormap = colormap;
        window = XCreateWindow(display, root, 0, 0, kWidth, kHeight, 0, visual->depth, InputOutput,
                               visual->visual, CWColormap | CWBorderPixel, &attributes);
        XMapWindow(display, window);
        XSync(display, False);
        context = glXCreateNewContext(display, config, GLX_RGBA_TYPE, nullptr, True);
        if (context && !glXMakeCurrent(display, window, context)) {
            glXDestroyContext(display, context);
            context = nullptr;
        }
    }

    ~Surface() {
        if (!display) return;
        if (context) {
            glXMakeCurrent(display, None, nullptr);
            glXDestroyContext(display, context);
        }
        if (window) XDestroyWindow(display, window);
        if (colormap) XFreeColormap(display, colormap);
        XCloseDisplay(display);
    }
};

double g_referenceUs = 0.0;

// Draw the paced frames on a surface with `depthBits` of depth; CPU a frame.
void RunFrames(benchmark::State& state, int depthBits, Frame frame, bool reference = false) {
    if (!std::getenv("DISPLAY")) return state.SkipWithError("needs an X display");
    Surface surface(depthBits);
    if (!surface.context) return state.SkipWithError("no visual with that depth buffer");
    GLint gotDepth = -1;
    glGetIntegerv(GL_DEPTH_BITS, &gotDepth);
    if (gotDepth != depthBits) return state.SkipWithError("the context has another depth");
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    const GLuint list = glGenLists(1);
    glNewList(list, GL_COMPILE);
    glEndList();
    const auto draw = [&] {
        if (frame != Frame::kSwapOnly) {
            glClear(GL_DEPTH_BUFFER_BIT);
            glClear(GL_COLOR_BUFFER_BIT);
            glLoadIdentity();
            glCallList(list);
            glFlush();
        }
        if (frame != Frame::kClearsAndFlush) glXSwapBuffers(surface.display, surface.window);
        while (XPending(surface.display)) {
            XEvent event;
            XNextEvent(surface.display, &event);
        }
        const timespec rest{0, kFrameNanoseconds};
        nanosleep(&rest, nullptr);
    };
    double us = 0.0;
    for (auto _ : state) {
        for (int i = 0; i < 20; ++i) draw();  // the rasterizer's threads start, caches fill
        const timespec start = [] {
            timespec t{};
            clock_gettime(CLOCK_MONOTONIC, &t);
            return t;
        }();
        const double cpuAtStart = ProcessCpuSeconds();
        for (int i = 0; i < g_frames; ++i) draw();
        timespec end{};
        clock_gettime(CLOCK_MONOTONIC, &end);
        us = (ProcessCpuSeconds() - cpuAtStart) / g_frames * 1e6;
        state.SetIterationTime(static_cast<double>(end.tv_sec - start.tv_sec) +
                               static_cast<double>(end.tv_nsec - start.tv_nsec) / 1e9);
    }
    state.counters["cpu_us_a_frame"] = us;
    if (reference) {
        g_referenceUs = us;
    } else if (g_referenceUs > 0) {
        state.counters["ratio_to_depth32"] = us / g_referenceUs;
    }
}

void BM_FrameDepth32(benchmark::State& state) { RunFrames(state, 32, Frame::kWhole, true); }
void BM_FrameDepth24(benchmark::State& state) { RunFrames(state, 24, Frame::kWhole); }
void BM_FrameDepth16(benchmark::State& state) { RunFrames(state, 16, Frame::kWhole); }
void BM_FrameNoDepth(benchmark::State& state) { RunFrames(state, 0, Frame::kWhole); }
void BM_ClearsAndFlushDepth32(benchmark::State& state) {
    RunFrames(state, 32, Frame::kClearsAndFlush);
}
void BM_SwapOnlyDepth32(benchmark::State& state) { RunFrames(state, 32, Frame::kSwapOnly); }

#define SURFACE_BENCHMARK(name) \
    BENCHMARK(name)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond)
SURFACE_BENCHMARK(BM_FrameDepth32);
SURFACE_BENCHMARK(BM_FrameDepth24);
SURFACE_BENCHMARK(BM_FrameDepth16);
SURFACE_BENCHMARK(BM_FrameNoDepth);
SURFACE_BENCHMARK(BM_ClearsAndFlushDepth32);
SURFACE_BENCHMARK(BM_SwapOnlyDepth32);

}  // namespace

int main(int argc, char** argv) {
    if (const char* frames = TakeFlag(argc, argv, "--frames="))
        g_frames = std::max(1, std::atoi(frames));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
