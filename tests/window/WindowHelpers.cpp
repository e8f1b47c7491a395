// What the window tests share.
#include "tests/window/WindowHelpers.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

// Last: Xlib's macros (None, Success, ...) clash with names in the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

// Before main and gtest, so before any thread: as the program does.
const bool g_sigtermAtStart = [] {
    struct sigaction now {};
    return sigaction(SIGTERM, nullptr, &now) == 0 && now.sa_handler != SIG_IGN;
}();
const int g_signals = BlockEndSignals();

}  // namespace

int TestSignals() { return g_signals; }

bool SigtermReachesTests() { return g_sigtermAtStart && g_signals >= 0; }

std::thread SignalAfter(int ms, int sig) {
    return std::thread([ms, sig] {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        kill(getpid(), sig);
    });
}

std::string Shell(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
        pclose(p);
    }
    return out;
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double CpuSeconds() {
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    return static_cast<double>(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
           static_cast<double>(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
}

TestWindow::TestWindow(int width, int height, const char* caption) {
    if (!std::getenv("DISPLAY")) return;
    if (OpenDesktop()) m_window = OpenWindow(caption, width, height);
}

TestWindow::~TestWindow() {
    CloseWindow(m_window);
    // A signal a test sent that the loop did not read is no business of the next.
    TakeEndSignal(g_signals);
}

void TestWindow::ShowAndTakeFirstPaint() {
    ShowWindow(m_window);
    RequestPaint(m_window, TickCount());
    bool painted = false;
    for (int i = 0; i < 1000 && !painted; ++i) painted = Next().type == EventType::kPaint;
    ASSERT_TRUE(painted) << "no first paint";
    // Whatever the window manager still has to say about the new window (its
    // frame, the focus, the exposes they make), let it come and go: until
    // 300 ms pass without an event.
    for (int i = 0; i < 50; ++i) {
        std::thread poke = SignalAfter(300);
        const Event e = Next();
        poke.join();
        TakeEndSignal(g_signals);  // the poke, if the event came first
        if (e.type == EventType::kClose && e.signalled) return;
    }
    ADD_FAILURE() << "the window never came to rest";
}

Event TestWindow::Next(double seconds) {
    std::atomic<bool> done{false};
    std::thread watchdog([&] {
        const auto start = std::chrono::steady_clock::now();
        while (!done && SecondsSince(start) < seconds) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (!done) kill(getpid(), SIGTERM);
    });
    const Event event = WaitForEvent(m_window, g_signals);
    done = true;
    watchdog.join();
    return event;
}

namespace {

bool WindowNamedUnder(Display* display, Window window, const std::string& name) {
    // Whatever its encoding (SDL writes UTF8_STRING, GTK STRING): an ASCII
    // name reads the same in all of them.
    XTextProperty title{};
    if (XGetWMName(display, window, &title) && title.value) {
        const bool match =
            name == std::string(reinterpret_cast<const char*>(title.value), title.nitems);
        XFree(title.value);
        if (match) return true;
    }
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count)) return false;
    bool found = false;
    for (unsigned i = 0; i < count && !found; ++i) {
        found = WindowNamedUnder(display, children[i], name);
    }
    if (children) XFree(children);
    return found;
}

}  // namespace

bool WindowNamedOn(Display* display, const std::string& name) {
    return WindowNamedUnder(display, DefaultRootWindow(display), name);
}

bool WindowNamed(const std::string& name) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    const bool found = WindowNamedOn(display, name);
    XCloseDisplay(display);
    return found;
}
