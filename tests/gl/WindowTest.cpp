// The platform layer on a real X display (the test command's Xvfb and window
// manager): the modal run and its message dispatch, window rectangles, GL
// contexts on dialog windows and message boxes.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/Internal.h"
#include "render/GLView.h"
#include "res/Resource.h"

// Last: Xlib's macros (None, Success, ...) clash with names in the headers above.
#include <SDL_syswm.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <pthread.h>
#include <sys/resource.h>

namespace {

// The main window's dialog with scripted handlers; every handler call is logged.
class ScriptedDialog : public CDialog {
public:
    ScriptedDialog() : CDialog(kIdMainDialog) {}

    std::function<void(ScriptedDialog&)> onInit;
    std::function<void(ScriptedDialog&, int)> onPaint;     // given the paint's number
    std::function<void(ScriptedDialog&, unsigned)> onKey;  // given the virtual key
    std::vector<std::string> log;
    std::atomic<int> paints{0};
    int iconicPaints = 0;
    std::atomic<int> paintsAtIconPaint{-1};
    int closeResult = 0;

    bool OnInitDialog() override {
        CDialog::OnInitDialog();
        if (onInit) onInit(*this);
        return true;
    }
    void OnPaint() override {
        ++paints;
        if (IsIconic()) {
            ++iconicPaints;
            paintsAtIconPaint = paints.load();
            CPaintDC dc(this);
            log.push_back("icon paint");
            return;
        }
        log.push_back("paint " + std::to_string(paints.load()));
        if (onPaint) onPaint(*this, paints.load());
        // A test that lost its way still ends.
        if (std::chrono::steady_clock::now() - m_start > std::chrono::seconds(20)) EndDialog(-2);
    }
    void OnOK() override { log.push_back("ok"); }
    void OnCancel() override { log.push_back("cancel"); }
    void OnKeyDown(unsigned key, unsigned repeat, unsigned flags) override {
        char text[64];
        std::snprintf(text, sizeof text, "key %02X %u %04X", key, repeat, flags);
        log.push_back(text);
        if (onKey) onKey(*this, key);
    }
    void OnChar(unsigned ch, unsigned, unsigned) override {
        log.push_back("char " + std::to_string(ch));
    }
    void OnClose() override {
        log.push_back("close");
        EndDialog(closeResult);
    }
    bool OnMouseWheel(unsigned, short delta, Point) override {
        log.push_back("wheel " + std::to_string(delta));
        return CDialog::OnMouseWheel(0, delta, Point{});
    }
    void OnSysCommand(unsigned id, std::intptr_t param) override {
        char text[32];
        std::snprintf(text, sizeof text, "syscommand %X", id);
        log.push_back(text);
        CDialog::OnSysCommand(id, param);  // default processing: close
    }

    const std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();

    Uint32 WindowId() const { return SDL_GetWindowID(m_hWnd->sdl); }
    unsigned long XWindow() const {
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        return SDL_GetWindowWMInfo(m_hWnd->sdl, &info) ? info.info.x11.window : 0;
    }
};

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs the X display of the test command";
        // A signal raised by an earlier test in the same process is no
        // reason for this one's boxes to stay away.
        PlatformClearInterrupted();
    }
};

SDL_Event KeyDown(Uint32 window, SDL_Scancode scancode, SDL_Keycode sym, Uint16 mod = 0,
                  Uint8 repeat = 0) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.windowID = window;
    e.key.state = SDL_PRESSED;
    e.key.repeat = repeat;
    e.key.keysym.scancode = scancode;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    return e;
}

SDL_Event WindowEvent(Uint32 window, Uint8 what) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = window;
    e.window.event = what;
    return e;
}

// What a shell command writes on stdout.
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

}  // namespace

TEST_F(WindowTest, InitRunsOnTheHiddenWindowThenEventsGoFirstAndPaintsFillTheIdleTime) {
    ScriptedDialog dialog;
    bool hiddenDuringInit = false;
    Rect client;
    dialog.onInit = [&](ScriptedDialog& d) {
        hiddenDuringInit = (SDL_GetWindowFlags(d.m_hWnd->sdl) & SDL_WINDOW_HIDDEN) != 0;
        d.GetClientRect(&client);
        d.log.push_back("init");
    };
    bool shownAtFirstPaint = false;
    dialog.onPaint = [&](ScriptedDialog& d, int n) {
        if (n == 1) shownAtFirstPaint = (SDL_GetWindowFlags(d.m_hWnd->sdl) & SDL_WINDOW_SHOWN) != 0;
        if (n == 3) {
            // Queued between two paints: all of them are handled before the next one.
            const Uint32 id = d.WindowId();
            SDL_Event events[] = {
                KeyDown(id, SDL_SCANCODE_W, SDLK_w),
                KeyDown(id, SDL_SCANCODE_W, SDLK_w, 0, 1),  // auto-repeat
                KeyDown(id, SDL_SCANCODE_A, 'A', KMOD_LSHIFT),
                KeyDown(id, SDL_SCANCODE_LEFT, SDLK_LEFT),
                KeyDown(id, SDL_SCANCODE_RETURN, SDLK_RETURN),
                KeyDown(id, SDL_SCANCODE_ESCAPE, SDLK_ESCAPE),
                KeyDown(id, SDL_SCANCODE_Q, 'q', KMOD_LALT),  // a system key, ignored
            };
            for (SDL_Event& e : events) SDL_PushEvent(&e);
            SDL_Event text{};
            text.type = SDL_TEXTINPUT;
            text.text.windowID = id;
            std::strcpy(text.text.text, "wЖ");
            SDL_PushEvent(&text);
            SDL_Event wheel{};
            wheel.type = SDL_MOUSEWHEEL;
            wheel.wheel.windowID = id;
            wheel.wheel.y = -1;
            SDL_PushEvent(&wheel);
        }
        if (n == 200) {
            SDL_Event close = WindowEvent(d.WindowId(), SDL_WINDOWEVENT_CLOSE);
            SDL_PushEvent(&close);
        }
    };
    dialog.closeResult = 7;
    const auto start = std::chrono::steady_clock::now();
    const int result = dialog.DoModal();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    EXPECT_EQ(result, 7);
    EXPECT_EQ(dialog.m_hWnd, nullptr);  // destroyed by the modal run
    EXPECT_TRUE(hiddenDuringInit);
    EXPECT_TRUE(shownAtFirstPaint);
    EXPECT_EQ(client.right, 419);
    EXPECT_EQ(client.bottom, 284);
    // Nothing but paints while no event waits: 200 of them with no input at
    // all, and without waiting in between.
    EXPECT_EQ(dialog.paints.load(), 200);
    EXPECT_LT(seconds, 5.0);
    const std::vector<std::string> want = {
        "init",          "paint 1",       "paint 2",       "paint 3", "key 57 1 0000",
        "key 57 1 4000", "key 41 1 0000", "key 25 1 0100", "ok",      "cancel",
        "char 119",      "char 1046",     "wheel -120",    "paint 4"};
    ASSERT_GE(dialog.log.size(), want.size());
    EXPECT_EQ(std::vector<std::string>(dialog.log.begin(), dialog.log.begin() + want.size()), want);
    const std::vector<std::string> tail = {"paint 200", "syscommand F060", "close"};
    EXPECT_EQ(std::vector<std::string>(dialog.log.end() - 3, dialog.log.end()), tail);
}

TEST_F(WindowTest, EveryCloseRequestReachesOnCloseThroughTheSystemCommand) {
    struct Case {
        const char* name;
        std::function<void(ScriptedDialog&)> request;
    };
    const Case cases[] = {
        {"close button",
         [](ScriptedDialog& d) {
             SDL_Event e = WindowEvent(d.WindowId(), SDL_WINDOWEVENT_CLOSE);
             SDL_PushEvent(&e);
         }},
        {"Alt+F4 without a window manager",
         [](ScriptedDialog& d) {
             SDL_Event e = KeyDown(d.WindowId(), SDL_SCANCODE_F4, SDLK_F4, KMOD_LALT);
             SDL_PushEvent(&e);
         }},
        {"SIGTERM", [](ScriptedDialog&) { std::raise(SIGTERM); }},
        {"SIGINT", [](ScriptedDialog&) { std::raise(SIGINT); }},
    };
    for (const Case& c : cases) {
        ScriptedDialog dialog;
        dialog.closeResult = 3;
        dialog.onPaint = [&](ScriptedDialog& d, int n) {
            if (n == 2) c.request(d);
        };
        EXPECT_EQ(dialog.DoModal(), 3) << c.name;
        const std::vector<std::string> want = {"paint 1", "paint 2", "syscommand F060", "close"};
        EXPECT_EQ(dialog.log, want) << c.name;
    }
}

TEST_F(WindowTest, AMinimisedWindowGetsOneIconPaintThenWaitsUntilRestored) {
    ScriptedDialog dialog;
    int paintsWhileMinimised = -1;
    std::thread restorer;
    dialog.onPaint = [&](ScriptedDialog& d, int n) {
        if (n == 5) {
            SDL_MinimizeWindow(d.m_hWnd->sdl);
            const unsigned long xid = d.XWindow();
            const std::atomic<int>* counter = &d.paints;
            restorer = std::thread([&paintsWhileMinimised, xid, counter] {
                std::this_thread::sleep_for(std::chrono::milliseconds(600));
                paintsWhileMinimised = *counter;  // the loop sleeps: nothing races
                Shell("xdotool windowactivate " + std::to_string(xid) + " 2>&1");
            });
        }
        if (n > 5 && !d.IsIconic() && d.iconicPaints > 0 && n >= 20) d.EndDialog(0);
    };
    dialog.DoModal();
    if (restorer.joinable()) restorer.join();
    // The paint of the minimised window is the icon branch; then no paint
    // at all until the window is back.
    EXPECT_EQ(dialog.iconicPaints, 1);
    EXPECT_GT(dialog.paintsAtIconPaint.load(), 5);
    EXPECT_EQ(paintsWhileMinimised, dialog.paintsAtIconPaint.load());
    EXPECT_GE(dialog.paints.load(), 20);
}

TEST_F(WindowTest, AWhollyCoveredWindowGetsNoPaintsUntilPartOfItShowsAgain) {
    // Another client's window over the whole screen covers the dialog's; it
    // is taken away after a while, as a user closes the window on top.
    ScriptedDialog dialog;
    std::thread coverer;
    std::atomic<int> paintsWhenCovered{-1}, paintsBeforeUncover{-1};
    std::atomic<bool> uncovered{false};
    std::chrono::steady_clock::time_point uncoveredAt, paintAfterUncover;
    dialog.onPaint = [&](ScriptedDialog& d, int n) {
        if (n == 5) {
            const std::atomic<int>* counter = &d.paints;
            coverer = std::thread([&, counter] {
                Display* x = XOpenDisplay(nullptr);
                if (!x) return;
                const int screen = DefaultScreen(x);
                XSetWindowAttributes attributes{};
                attributes.override_redirect = True;
                attributes.background_pixel = BlackPixel(x, screen);
                const Window cover =
                    XCreateWindow(x, RootWindow(x, screen), 0, 0, DisplayWidth(x, screen),
                                  DisplayHeight(x, screen), 0, CopyFromParent, InputOutput,
                                  CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
                XMapRaised(x, cover);
                XSync(x, False);
                // The report reaches the loop a moment later; a paint
                // already on its way may still come.
                std::this_thread::sleep_for(std::chrono::milliseconds(150));
                paintsWhenCovered = counter->load();
                std::this_thread::sleep_for(std::chrono::milliseconds(600));
                paintsBeforeUncover = counter->load();
                uncoveredAt = std::chrono::steady_clock::now();
                uncovered = true;
                XDestroyWindow(x, cover);
                XCloseDisplay(x);
            });
        }
        if (uncovered && paintAfterUncover == std::chrono::steady_clock::time_point()) {
            paintAfterUncover = std::chrono::steady_clock::now();
        }
        if (uncovered && n >= paintsBeforeUncover + 10) d.EndDialog(0);
        d.DeferPaint(10);  // as the frame loop asks between frames
    };
    dialog.DoModal();
    if (coverer.joinable()) coverer.join();
    ASSERT_GE(paintsWhenCovered.load(), 5) << "no cover came up";
    // 600 ms of frames at 100 a second would be about 60 paints.
    EXPECT_EQ(paintsBeforeUncover.load(), paintsWhenCovered.load());
    ASSERT_TRUE(uncovered.load());
    const double late = std::chrono::duration<double>(paintAfterUncover - uncoveredAt).count();
    std::printf("%d paints while covered; the first after it %.1f ms after the cover went\n",
                paintsBeforeUncover.load() - paintsWhenCovered.load(), late * 1000);
    EXPECT_LT(late, 0.5);
    EXPECT_GE(dialog.paints.load(), paintsBeforeUncover.load() + 10);
}

namespace {

// CPU time of the whole process, user and system, in seconds.
double CpuSeconds() {
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    return static_cast<double>(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
           static_cast<double>(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

TEST_F(WindowTest, APaintThatDefersTheNextLetsTheLoopSleepUntilItIsDue) {
    ScriptedDialog dialog;
    std::vector<std::uint32_t> paintTicks;
    dialog.onPaint = [&](ScriptedDialog& d, int n) {
        paintTicks.push_back(d.m_hWnd->paintTick);
        if (n == 101) return d.EndDialog(0);
        d.DeferPaint(10);  // as the frame loop asks between frames
    };
    const double cpuBefore = CpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    dialog.DoModal();
    const double wall = SecondsSince(start);
    const double cpu = (CpuSeconds() - cpuBefore) / wall;
    std::printf("100 deferred paints in %.3f s at %.1f %% of a core\n", wall, cpu * 100);

    // One paint per deferral, none before its tick: a loop that ignored the
    // deferral would have delivered thousands in the same time.
    ASSERT_EQ(dialog.paints.load(), 101);
    for (size_t i = 1; i < paintTicks.size(); ++i) {
        EXPECT_GE(paintTicks[i] - paintTicks[i - 1], 10u) << "paint " << i + 1;
    }
    EXPECT_GE(wall, 0.99);
    EXPECT_LT(wall, 3.0);  // and the loop does wake for them
    // Spinning takes a whole core; waiting, next to nothing.
    EXPECT_LT(cpu, 0.2);
}

TEST_F(WindowTest, AKeyTypedWhileAPaintIsDeferredIsHandledAtOnceAndThePaintStillWaits) {
    ScriptedDialog dialog;
    std::thread typist;
    std::atomic<bool> typed{false};
    std::chrono::steady_clock::time_point typedAt, keyAt;
    std::uint32_t deferredAt = 0, paintedAt = 0;
    dialog.onPaint = [&](ScriptedDialog& d, int n) {
        if (n == 1) {
            deferredAt = d.m_hWnd->paintTick;
            d.DeferPaint(1500);
            const std::string xid = std::to_string(d.XWindow());
            typist = std::thread([xid, &typed, &typedAt] {
                Shell("xdotool windowactivate --sync " + xid + " 2>&1");
                Shell("xdotool key w 2>&1");
                typedAt = std::chrono::steady_clock::now();
                typed = true;
            });
            return;
        }
        paintedAt = d.m_hWnd->paintTick;
        d.EndDialog(0);
    };
    dialog.onKey = [&](ScriptedDialog&, unsigned key) {
        if (key == 'W') keyAt = std::chrono::steady_clock::now();
    };
    dialog.DoModal();
    typist.join();
    ASSERT_TRUE(typed.load());
    const std::vector<std::string> want = {"paint 1", "key 57 1 0000", "char 119", "paint 2"};
    ASSERT_EQ(dialog.log, want);
    // xdotool returns once the server has the key; the loop has it a moment later.
    const double late = std::chrono::duration<double>(keyAt - typedAt).count();
    std::printf("key handled %.1f ms after xdotool returned\n", late * 1000);
    EXPECT_LT(late, 0.1);
    EXPECT_GE(paintedAt - deferredAt, 1500u);
    EXPECT_LT(paintedAt - deferredAt, 2500u);
}

TEST_F(WindowTest, AKeyXlibReadWithAReplyWakesTheDeferredWaitAtOnce) {
    // A swap waits for the server's replies, and Xlib takes the events that
    // came before them off the socket into its own queue: a wait that only
    // watched the socket would sleep through such a key until the paint.
    ScriptedDialog dialog;
    std::chrono::steady_clock::time_point sentAt, keyAt;
    std::uint32_t deferredAt = 0, paintedAt = 0;
    dialog.onPaint = [&](ScriptedDialog& d, int n) {
        if (n == 2) {
            paintedAt = d.m_hWnd->paintTick;
            return d.EndDialog(0);
        }
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        ASSERT_TRUE(SDL_GetWindowWMInfo(d.m_hWnd->sdl, &info));
        Display* display = info.info.x11.display;
        XKeyEvent key{};
        key.type = KeyPress;
        key.display = display;
        key.window = info.info.x11.window;
        key.root = DefaultRootWindow(display);
        key.same_screen = True;
        key.keycode = XKeysymToKeycode(display, XK_w);
        ASSERT_NE(
            XSendEvent(display, key.window, False, KeyPressMask, reinterpret_cast<XEvent*>(&key)),
            0);
        XSync(display, False);  // the key comes back ahead of the reply
        ASSERT_GT(XEventsQueued(display, QueuedAlready), 0) << "Xlib did not queue the key";
        sentAt = std::chrono::steady_clock::now();
        deferredAt = d.m_hWnd->paintTick;
        d.DeferPaint(1500);
    };
    dialog.onKey = [&](ScriptedDialog&, unsigned key) {
        if (key == 'W') keyAt = std::chrono::steady_clock::now();
    };
    dialog.DoModal();
    ASSERT_GE(dialog.log.size(), 3u);
    EXPECT_EQ(dialog.log.front(), "paint 1");
    EXPECT_EQ(dialog.log[1], "key 57 1 0000");
    EXPECT_EQ(dialog.log.back(), "paint 2");
    const double late = std::chrono::duration<double>(keyAt - sentAt).count();
    std::printf("key handled %.1f ms after its paint deferred the next\n", late * 1000);
    EXPECT_LT(late, 0.1);
    EXPECT_GE(paintedAt - deferredAt, 1500u);
}

TEST_F(WindowTest, AnEventThatWaitsWhenADeferredPaintFallsDueIsHandledBeforeThePaint) {
    ScriptedDialog dialog;
    dialog.onPaint = [&](ScriptedDialog& d, int n) {
        if (n == 2) return d.EndDialog(0);
        // The key arrives during the paint, and the paint's deferral has run
        // out by the time the handler returns: the loop must not take the
        // due paint for a reason to skip the events that wait.
        SDL_Event key{};
        key.type = SDL_KEYDOWN;
        key.key.windowID = SDL_GetWindowID(d.m_hWnd->sdl);
        key.key.state = SDL_PRESSED;
        key.key.keysym.scancode = SDL_SCANCODE_W;
        key.key.keysym.sym = SDLK_w;
        ASSERT_EQ(SDL_PushEvent(&key), 1);
        d.DeferPaint(1);
        const std::uint32_t due = d.m_hWnd->paintTick + 3;
        while (static_cast<std::int32_t>(GetTickCount() - due) < 0) {
        }
    };
    dialog.DoModal();
    const std::vector<std::string> want = {"paint 1", "key 57 1 0000", "paint 2"};
    EXPECT_EQ(dialog.log, want);
}

namespace {

// The base view is enough to bind a window; its scene is the test's.
class ProbeView : public CGLView {
public:
    void InitScene() override {}
    void RenderFrame() override {}
};

// _NET_FRAME_EXTENTS of an X window as left, right, top, bottom; empty without one.
std::vector<int> FrameExtentsOf(unsigned long xid) {
    const std::string out = Shell("xprop -id " + std::to_string(xid) + " _NET_FRAME_EXTENTS");
    std::vector<int> v;
    const auto eq = out.find(" = ");
    if (eq == std::string::npos) return v;
    std::istringstream in(out.substr(eq + 3));
    int n;
    char comma;
    while (in >> n) {
        v.push_back(n);
        in >> comma;
    }
    return v;
}

}  // namespace

TEST_F(WindowTest, CreateContextOnADialogWindowGivesAContextThatDraws) {
    ProbeView view;  // outlives the window, as the program-wide view does
    ScriptedDialog dialog;
    PixelFormat want{};
    want.nSize = 40;
    want.nVersion = 1;
    want.dwFlags = 0x25;
    want.iPixelType = 0;
    want.cColorBits = 16;
    want.cDepthBits = 16;
    std::uint32_t left = 0, right = 0;
    dialog.onInit = [&](ScriptedDialog& d) {
        view.CreateContext(d.m_hWnd);
        EXPECT_EQ(view.m_hWnd, d.m_hWnd);
        ASSERT_NE(view.m_hDC, nullptr);
        ASSERT_NE(view.m_hRC, nullptr);
        EXPECT_EQ(std::memcmp(&view.m_pfd, &want, sizeof want), 0);

        GLint bits[5] = {};
        glGetIntegerv(GL_RED_BITS, &bits[0]);
        glGetIntegerv(GL_GREEN_BITS, &bits[1]);
        glGetIntegerv(GL_BLUE_BITS, &bits[2]);
        glGetIntegerv(GL_ALPHA_BITS, &bits[3]);
        glGetIntegerv(GL_DEPTH_BITS, &bits[4]);
        GLboolean doubleBuffered = GL_FALSE;
        glGetBooleanv(GL_DOUBLEBUFFER, &doubleBuffered);
        std::printf(
            "GL vendor: %s\nGL renderer: %s\nGL version: %s\n"
            "bits: red %d green %d blue %d alpha %d depth %d, double-buffered %d\n",
            glGetString(GL_VENDOR), glGetString(GL_RENDERER), glGetString(GL_VERSION), bits[0],
            bits[1], bits[2], bits[3], bits[4], doubleBuffered);
        EXPECT_GE(bits[0], 5);
        EXPECT_GE(bits[1], 6);
        EXPECT_GE(bits[2], 5);
        EXPECT_GE(bits[4], 16);
        EXPECT_TRUE(doubleBuffered);
        // Nothing beyond what the pixel format asks: Mesa has visuals without
        // each of these, so one that shows up was asked for, and would make
        // every frame's clears dearer.
        const struct {
            GLenum query;
            const char* name;
        } extras[] = {{GL_ALPHA_BITS, "alpha"},
                      {GL_STENCIL_BITS, "stencil"},
                      {GL_ACCUM_RED_BITS, "accumulation red"},
                      {GL_ACCUM_GREEN_BITS, "accumulation green"},
                      {GL_ACCUM_BLUE_BITS, "accumulation blue"},
                      {GL_ACCUM_ALPHA_BITS, "accumulation alpha"},
                      {GL_SAMPLE_BUFFERS, "sample buffers"}};
        for (const auto& extra : extras) {
            GLint n = -1;
            glGetIntegerv(extra.query, &n);
            EXPECT_EQ(n, 0) << extra.name;
        }
        GLfloat clear[4] = {1, 1, 1, 1};
        glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
        EXPECT_EQ(clear[0] + clear[1] + clear[2] + clear[3], 0.0f);

        // A display list, the way the terrain is drawn: left half red.
        const GLuint list = glGenLists(1);
        ASSERT_NE(list, 0u);
        glNewList(list, GL_COMPILE);
        glBegin(GL_TRIANGLE_STRIP);
        glColor3f(1.0f, 0.0f, 0.0f);
        glVertex3f(-1.0f, -1.0f, 0.0f);
        glVertex3f(0.0f, -1.0f, 0.0f);
        glVertex3f(-1.0f, 1.0f, 0.0f);
        glVertex3f(0.0f, 1.0f, 0.0f);
        glEnd();
        glEndList();
        glViewport(0, 0, 419, 284);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glCallList(list);
        glFinish();
        glReadPixels(100, 142, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &left);
        glReadPixels(319, 142, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &right);
        EXPECT_TRUE(SwapBuffers(view.m_hDC));
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    };
    dialog.onPaint = [&](ScriptedDialog& d, int n) {
        EXPECT_TRUE(SwapBuffers(view.m_hDC));
        if (n == 3) d.EndDialog(0);
    };
    EXPECT_EQ(dialog.DoModal(), 0);
    EXPECT_EQ(left & 0x00FFFFFFu, 0x0000FFu);
    EXPECT_EQ(right & 0x00FFFFFFu, 0x000000u);
    // The window is gone; presenting through its device context fails quietly.
    EXPECT_FALSE(SwapBuffers(view.m_hDC));
}

TEST_F(WindowTest, WindowRectIsTheClientAreaPlusTheManagersFrameBeforeAndAfterShowing) {
    ScriptedDialog dialog;
    Rect atInit, shown, client;
    std::vector<int> extents;
    dialog.onInit = [&](ScriptedDialog& d) {
        EXPECT_TRUE(d.GetWindowRect(&atInit));
        d.GetClientRect(&client);
    };
    dialog.onPaint = [&](ScriptedDialog& d, int n) {
        int t = 0, l = 0, b = 0, r = 0;
        SDL_GetWindowBordersSize(d.m_hWnd->sdl, &t, &l, &b, &r);
        // Give the manager time to frame the window (a few hundred paints).
        if ((t | l | b | r) != 0 || n == 200000) {
            d.GetWindowRect(&shown);
            extents = FrameExtentsOf(d.XWindow());
            d.EndDialog(0);
        }
    };
    dialog.DoModal();
    int l = 0, r = 0, t = 0, b = 0;
    if (extents.size() == 4) {
        l = extents[0];
        r = extents[1];
        t = extents[2];
        b = extents[3];
    }
    std::printf("frame: left %d right %d top %d bottom %d\n", l, r, t, b);
    EXPECT_EQ(shown.right - shown.left, client.right + l + r);
    EXPECT_EQ(shown.bottom - shown.top, client.bottom + t + b);
    // OnInitDialog sees the size the shown window has.
    EXPECT_EQ(atInit.right - atInit.left, shown.right - shown.left);
    EXPECT_EQ(atInit.bottom - atInit.top, shown.bottom - shown.top);
}

namespace {

struct Image {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
};

// A binary PPM as ImageMagick writes it.
Image ReadPpm(const std::string& path) {
    Image image;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return image;
    int maxval = 0;
    if (std::fscanf(f, "P6 %d %d %d", &image.width, &image.height, &maxval) == 3 && maxval == 255 &&
        std::fgetc(f) != EOF) {
        image.rgb.resize(static_cast<size_t>(image.width) * image.height * 3);
        if (std::fread(image.rgb.data(), 1, image.rgb.size(), f) != image.rgb.size()) {
            image.rgb.clear();
        }
    }
    std::fclose(f);
    if (image.rgb.empty()) image.width = image.height = 0;
    return image;
}

// Finds the box by its name, photographs it and presses Return on it.
// SDL's boxes do not answer xdotool's name search; xwininfo lists them all.
struct BoxWatcher {
    std::string caption;
    std::string shot;
    std::string boxId;

    void operator()() {
        for (int i = 0; i < 200 && boxId.empty(); ++i) {
            const std::string tree = Shell("xwininfo -root -tree");
            const auto at = tree.find("\"" + caption + "\"");
            if (at != std::string::npos) {
                const auto start = tree.rfind("0x", at);
                boxId = tree.substr(start, tree.find(' ', start) - start);
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
        if (boxId.empty()) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // let it draw
        Shell("timeout 10 import -window " + boxId + " -depth 8 " + shot + " 2>&1");
        // Typed on the server, not sent to the window: GTK takes its keys
        // through the input extension and passes over sent events.
        Shell("xdotool windowfocus --sync " + boxId + " key Return 2>&1");
    }
};

}  // namespace

TEST_F(WindowTest, MessageBoxShowsCyrillicTextWithNoLocaleSetAndReturnsOk) {
    // As started from a bare environment: no locale variables at all.
    unsetenv("LANG");
    unsetenv("LC_ALL");
    unsetenv("LC_CTYPE");
    unsetenv("LC_MESSAGES");
    BoxWatcher watcher;
    watcher.caption = "orvenna-box-" + std::to_string(getpid());
    watcher.shot = testing::TempDir() + watcher.caption + ".ppm";
    std::remove(watcher.shot.c_str());
    int result = 0;
    ScriptedDialog dialog;
    dialog.onInit = [&](ScriptedDialog& d) {
        std::thread watch(std::ref(watcher));
        // Owned by the dialog while it is still hidden, as at start-up.
        result = d.MessageBox("Не могу найти необходимую ДЛЛ!", watcher.caption.c_str(),
                              kMbOk | kMbIconError);
        watch.join();
        d.EndDialog(0);
    };
    dialog.DoModal();
    ASSERT_FALSE(watcher.boxId.empty()) << "no box named " << watcher.caption;
    EXPECT_EQ(result, kIdOk);
    // The environment is as it was.
    EXPECT_EQ(std::getenv("LC_ALL"), nullptr);

    const Image box = ReadPpm(watcher.shot);
    ASSERT_GT(box.width, 0) << "no picture of the box in " << watcher.shot;
    // The text sits above the button: count what differs from the background
    // colour there. A box whose fonts could not show the text leaves it empty.
    const unsigned char* bg = &box.rgb[0];
    int textPixels = 0;
    for (int y = 0; y < box.height * 3 / 10; ++y) {
        for (int x = 0; x < box.width; ++x) {
            const unsigned char* p = &box.rgb[(static_cast<size_t>(y) * box.width + x) * 3];
            if (std::abs(p[0] - bg[0]) + std::abs(p[1] - bg[1]) + std::abs(p[2] - bg[2]) > 60) {
                ++textPixels;
            }
        }
    }
    std::printf("box %d x %d, %d text pixels, picture in %s\n", box.width, box.height, textPixels,
                watcher.shot.c_str());
    EXPECT_GT(textPixels, 150);
}

namespace {

// The program's shape: the application runs one dialog whose start-up binds
// a view that lives on after the run, until program exit.
class OneDialogApp : public CWinApp {
public:
    ProbeView* view = nullptr;
    int runs = 0;
    bool InitInstance() override {
        ++runs;
        ScriptedDialog dialog;
        dialog.onInit = [this](ScriptedDialog& d) { view->CreateContext(d.m_hWnd); };
        dialog.onPaint = [](ScriptedDialog& d, int n) {
            if (n == 3) d.EndDialog(0);
        };
        m_pMainWnd = &dialog;
        dialog.DoModal();
        m_pMainWnd = nullptr;
        return false;
    }
};

}  // namespace

TEST_F(WindowTest, RunApplicationRunsInitInstanceOnceAndShutsDownAfterTheViewLetsGo) {
    auto view = std::make_unique<ProbeView>();
    OneDialogApp app;
    app.view = view.get();
    EXPECT_EQ(AfxGetApp(), &app);
    EXPECT_EQ(RunApplication(), 0);
    EXPECT_EQ(app.runs, 1);
    ASSERT_NE(view->m_hRC, nullptr);
    // The window is gone, the view still holds its contexts: SDL stays up
    // until it gives them back, then goes.
    EXPECT_TRUE(PlatformVideoRunning());
    view.reset();
    EXPECT_FALSE(PlatformVideoRunning());
}

TEST_F(WindowTest, KeysTypedOnTheServerArriveAsVirtualKeysAndAltF4ClosesThroughTheManager) {
    ScriptedDialog dialog;
    dialog.closeResult = 5;
    std::thread typist;
    dialog.onPaint = [&](ScriptedDialog& d, int n) {
        if (n != 3) return;
        const std::string xid = std::to_string(d.XWindow());
        typist = std::thread([xid] {
            Shell("xdotool windowactivate --sync " + xid + " 2>&1");
            // Plain, with Shift, with Caps Lock on; then the manager's Alt+F4.
            Shell("xdotool key --delay 20 w shift+a Caps_Lock s d Caps_Lock Left space 2>&1");
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            Shell("xdotool key alt+F4 2>&1");
        });
    };
    EXPECT_EQ(dialog.DoModal(), 5);
    typist.join();
    std::vector<std::string> keys;
    for (const std::string& entry : dialog.log) {
        if (entry.rfind("key ", 0) == 0 || entry.rfind("syscommand", 0) == 0 || entry == "close") {
            keys.push_back(entry);
        }
    }
    const std::vector<std::string> want = {"key 57 1 0000",   "key 10 1 0000", "key 41 1 0000",
                                           "key 14 1 0000",   "key 53 1 0000", "key 44 1 0000",
                                           "key 14 1 0000",   "key 25 1 0100", "key 20 1 0000",
                                           "syscommand F060", "close"};
    EXPECT_EQ(keys, want);
}

TEST_F(WindowTest, SetIconGivesTheWindowOurPicture) {
    ScriptedDialog dialog;
    const IconHandle icon = LoadAppIcon(kIdAppIcon);
    ASSERT_NE(icon, nullptr);
    std::intptr_t previous = -1;
    std::string property;
    dialog.onInit = [&](ScriptedDialog& d) {
        previous = d.SendMessage(kWmSetIcon, kIconBig, reinterpret_cast<std::intptr_t>(icon));
        d.SendMessage(kWmSetIcon, kIconSmall, reinterpret_cast<std::intptr_t>(icon));
    };
    dialog.onPaint = [&](ScriptedDialog& d, int) {
        property =
            Shell("xprop -id " + std::to_string(d.XWindow()) + " -f _NET_WM_ICON 32c _NET_WM_ICON");
        d.EndDialog(0);
    };
    dialog.DoModal();
    EXPECT_EQ(previous, 0);
    // Width, height, then the pixels as 0xAARRGGBB, rows top down.
    std::string want = "_NET_WM_ICON(CARDINAL) = 32, 32";
    for (int p = 0; p < 32 * 32; ++p) want += ", " + std::to_string(icon->pixels[p]);
    EXPECT_EQ(property, want + "\n");
}

namespace {

// The main window's frame style and size as the X server holds them.
struct MotifHints {
    bool found = false;
    long flags = 0, functions = 0, decorations = 0;
};

// The _MOTIF_WM_HINTS property of an X window; not found (and zeros) where it has none.
MotifHints ReadMotifHints(Display* display, Window window) {
    MotifHints hints;
    const Atom atom = XInternAtom(display, "_MOTIF_WM_HINTS", True);
    if (atom == None) return hints;
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, atom, 0, 5, False, atom, &type, &format, &items, &after,
                           &data) == Success &&
        data && type == atom && format == 32 && items >= 3) {
        const auto* v = reinterpret_cast<const long*>(data);
        hints = MotifHints{true, v[0], v[1], v[2]};
    }
    if (data) XFree(data);
    return hints;
}

// Whether SIGTERM would reach the platform's handler: a test run that
// started with it ignored keeps it ignored, and then cannot test it.
bool SigtermAtDefault() {
    struct sigaction now {};
    return sigaction(SIGTERM, nullptr, &now) == 0 && now.sa_handler == SIG_DFL;
}

// SIGTERM to the whole process after `ms`, from another thread, as a
// terminal's kill would arrive.
std::thread TerminateAfter(int ms) {
    return std::thread([ms] {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        kill(getpid(), SIGTERM);
    });
}

// Whether a window of that name is anywhere on the display. Asked of the
// server directly: a shell command forked beside SDL's box (which forks too)
// could leave the box holding the command's pipe.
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

// Whether any window on the display has the title `name`.
bool WindowNamed(const std::string& name) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    const bool found = WindowNamedUnder(display, DefaultRootWindow(display), name);
    XCloseDisplay(display);
    return found;
}

// Waits up to 5 s for a window named `caption` to come up, then sends
// SIGTERM to the process and notes when.
struct SignalWhenShown {
    std::string caption;
    std::atomic<bool> seen{false};
    std::chrono::steady_clock::time_point sentAt;
    std::thread thread;

    // The display is opened here, before the box is asked for: SDL shows its
    // box from a forked child, and a child forked while this thread held
    // Xlib's global lock (XOpenDisplay takes it) would wait on it for ever.
    void Start() {
        Display* display = XOpenDisplay(nullptr);
        thread = std::thread([this, display] {
            for (int i = 0; display && i < 100 && !seen; ++i) {
                seen = WindowNamedUnder(display, DefaultRootWindow(display), caption);
                if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));  // let it draw
            sentAt = std::chrono::steady_clock::now();
            kill(getpid(), SIGTERM);
            if (display) XCloseDisplay(display);
        });
    }
};

}  // namespace

TEST_F(WindowTest, TheFrameOffersMoveAndCloseOnlyAndTheSizeFollowsTheFontResolution) {
    ScriptedDialog dialog;
    MotifHints atInit, shown;
    Rect client;
    dialog.onInit = [&](ScriptedDialog& d) {
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        ASSERT_TRUE(SDL_GetWindowWMInfo(d.m_hWnd->sdl, &info));
        atInit = ReadMotifHints(info.info.x11.display, info.info.x11.window);
    };
    dialog.onPaint = [&](ScriptedDialog& d, int) {
        // Read again once mapped: SDL must not have put its own hints back.
        Display* display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr);
        shown = ReadMotifHints(display, d.XWindow());
        XCloseDisplay(display);
        d.GetClientRect(&client);
        d.EndDialog(0);
    };
    dialog.DoModal();
    for (const MotifHints& h : {atInit, shown}) {
        ASSERT_TRUE(h.found);
        EXPECT_EQ(h.flags, 0x3);         // functions and decorations given
        EXPECT_EQ(h.functions, 0x24);    // move, close
        EXPECT_EQ(h.decorations, 0x1A);  // border, title, window menu
    }
    const int dpi = PlatformScreenDpi();
    std::printf("Xft.dpi of the display: %d\n", dpi);
    EXPECT_EQ(client.right, ScaleForDpi(419, dpi));
    EXPECT_EQ(client.bottom, ScaleForDpi(284, dpi));
}

TEST_F(WindowTest, SigtermClosesAGtkBoxPromptlyAndNoLaterBoxComesUp) {
    if (!SigtermAtDefault()) GTEST_SKIP() << "SIGTERM is ignored in this test run";
    SignalWhenShown signal;
    signal.caption = "orvenna-signal-box-" + std::to_string(getpid());
    int first = -1, second = -1;
    double closing = 0, secondSeconds = 0;
    ScriptedDialog dialog;
    dialog.onInit = [&](ScriptedDialog& d) {
        signal.Start();
        first = d.MessageBox("Генерирую карту высот....", signal.caption.c_str(),
                             kMbOk | kMbIconWarning);
        closing = SecondsSince(signal.sentAt);
        signal.thread.join();
        const auto again = std::chrono::steady_clock::now();
        second =
            d.MessageBox("Генерирую текстуры....", signal.caption.c_str(), kMbOk | kMbIconWarning);
        secondSeconds = SecondsSince(again);
        d.EndDialog(0);
    };
    dialog.DoModal();
    ASSERT_TRUE(signal.seen) << "the box never came up";
    EXPECT_EQ(first, 0);
    std::printf("box closed %.0f ms after the signal\n", closing * 1000);
    EXPECT_LT(closing, 0.5);
    EXPECT_EQ(second, 0);
    EXPECT_LT(secondSeconds, 0.1);
    EXPECT_FALSE(WindowNamed(signal.caption));
}

TEST_F(WindowTest, SigtermClosesSdlsBoxWhereGtkCannotStart) {
    if (!SigtermAtDefault()) GTEST_SKIP() << "SIGTERM is ignored in this test run";
    // No Wayland compositor here: GTK cannot open a display, SDL's box stands in.
    setenv("GDK_BACKEND", "wayland", 1);
    SignalWhenShown signal;
    signal.caption = "orvenna-sdl-box-" + std::to_string(getpid());
    int result = -1;
    double closing = 0;
    ScriptedDialog dialog;
    dialog.onInit = [&](ScriptedDialog& d) {
        signal.Start();
        result = d.MessageBox("Не могу найти необходимую ДЛЛ!", signal.caption.c_str(),
                              kMbOk | kMbIconError);
        closing = SecondsSince(signal.sentAt);
        signal.thread.join();
        d.EndDialog(0);
    };
    dialog.DoModal();
    unsetenv("GDK_BACKEND");
    ASSERT_TRUE(signal.seen) << "SDL's box never came up";
    EXPECT_EQ(result, 0);
    std::printf("box closed %.0f ms after the signal\n", closing * 1000);
    EXPECT_LT(closing, 0.5);
    // The child process that showed the box is gone with it.
    std::ifstream children("/proc/" + std::to_string(getpid()) + "/task/" +
                           std::to_string(getpid()) + "/children");
    std::string left;
    std::getline(children, left);
    EXPECT_EQ(left, "");
}

TEST_F(WindowTest, SigtermWakesTheWaitingLoopAndEndsTheRunAsACloseDoes) {
    if (!SigtermAtDefault()) GTEST_SKIP() << "SIGTERM is ignored in this test run";
    // With no input the loop sleeps in its wait, and only the signal can end
    // it: a dialog that validates on paint waits for the next event, one that
    // puts its next paint off far past the signal waits for that paint.
    struct QuietDialog : ScriptedDialog {
        bool defers = false;
        void OnPaint() override {
            ++paints;
            if (defers) return DeferPaint(5000);
            CPaintDC dc(this);
        }
    };
    const struct {
        const char* name;
        bool defers;
        bool elsewhere;  // the loop's thread blocks the signal: another thread takes it
    } cases[] = {{"waiting for an event", false, false},
                 {"waiting for a deferred paint", true, false},
                 {"waiting for a deferred paint, the signal taken on another thread", true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PlatformClearInterrupted();
        QuietDialog dialog;
        dialog.defers = c.defers;
        dialog.closeResult = 4;
        // Started before the mask is set, so that one thread at least
        // (this one) takes the signal whatever the platform's threads block.
        std::thread signaller = TerminateAfter(500);
        sigset_t term, before;
        sigemptyset(&term);
        sigaddset(&term, SIGTERM);
        pthread_sigmask(c.elsewhere ? SIG_BLOCK : SIG_UNBLOCK, &term, &before);
        const auto start = std::chrono::steady_clock::now();
        const int result = dialog.DoModal();
        const double seconds = SecondsSince(start);
        signaller.join();
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
        EXPECT_EQ(result, 4);
        EXPECT_GE(seconds, 0.45);
        EXPECT_LT(seconds, 1.0);
        EXPECT_LT(dialog.paints.load(), 20) << "the loop did not wait";
        const std::vector<std::string> want = {"syscommand F060", "close"};
        EXPECT_EQ(dialog.log, want);
    }
}
