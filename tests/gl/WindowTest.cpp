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

namespace {

// The main window's dialog with scripted handlers; every handler call is logged.
class ScriptedDialog : public CDialog {
public:
    ScriptedDialog() : CDialog(kIdMainDialog) {}

    std::function<void(ScriptedDialog&)> onInit;
    std::function<void(ScriptedDialog&, int)> onPaint;  // given the paint's number
    std::vector<std::string> log;
    std::atomic<int> paints{0};
    int iconicPaints = 0;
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
            CPaintDC dc(this);
            log.push_back("icon paint");
            return;
        }
        log.push_back("paint " + std::to_string(paints.load()));
        if (onPaint) onPaint(*this, paints.load());
        // A test that lost its way still ends.
        if (paints > 100000) EndDialog(-2);
    }
    void OnOK() override { log.push_back("ok"); }
    void OnCancel() override { log.push_back("cancel"); }
    void OnKeyDown(unsigned key, unsigned repeat, unsigned flags) override {
        char text[64];
        std::snprintf(text, sizeof text, "key %02X %u %04X", key, repeat, flags);
        log.push_back(text);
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
        "init",          "paint 1",       "paint 2",        "paint 3",
        "key 57 1 0000", "key 57 1 4000", "key 41 1 0000",  "key 25 1 0100",
        "ok",            "cancel",        "char 119",       "char 1046",
        "wheel -120",    "paint 4"};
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
        {"close button", [](ScriptedDialog& d) {
             SDL_Event e = WindowEvent(d.WindowId(), SDL_WINDOWEVENT_CLOSE);
             SDL_PushEvent(&e);
         }},
        {"Alt+F4 without a window manager", [](ScriptedDialog& d) {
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
    // A loop that kept painting would have run thousands of times meanwhile.
    EXPECT_LT(paintsWhileMinimised, 50);
    EXPECT_GE(dialog.paints.load(), 20);
}
