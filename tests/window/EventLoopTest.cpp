// The window's events on the test display: paints only when owed (asked for,
// or the window exposed, restored, uncovered), due and seen; nothing while
// minimised or wholly covered, and no paint at all without a cause; keys by
// their place on the keyboard; every way of closing; SIGINT and SIGTERM
// waking a wait that has no timeout.
#include <SDL.h>
#include <gtest/gtest.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/window/WindowHelpers.h"

// Last: Xlib's macros (None, Success, ...) clash with names in the headers above.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace {

class EventLoopTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!m_window.get()) GTEST_SKIP() << "needs the X display of the test command";
        if (!SigtermReachesTests()) GTEST_SKIP() << "SIGTERM is ignored in this test run";
    }
    DesktopWindow* w() const { return m_window.get(); }
    TestWindow m_window;
};

const char* Name(EventType type) {
    switch (type) {
        case EventType::kPaint: return "paint";
        case EventType::kKeyDown: return "key";
        case EventType::kClose: return "close";
    }
    return "?";
}

// What an event says, as the tests compare sequences of them.
std::string Describe(const Event& e) {
    std::string text = Name(e.type);
    if (e.type == EventType::kKeyDown) text += std::string(" ") + SDL_GetScancodeName(e.key);
    if (e.type == EventType::kClose && e.signalled) text += " signalled";
    return text;
}

SDL_Event KeyDown(const DesktopWindow* window, SDL_Scancode scancode, Uint16 mod = 0,
                  Uint8 repeat = 0) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.windowID = SDL_GetWindowID(window->sdl);
    e.key.state = SDL_PRESSED;
    e.key.repeat = repeat;
    e.key.keysym.scancode = scancode;
    e.key.keysym.mod = mod;
    return e;
}

// A key press sent to the window through the X server, on the window's own
// connection: it comes back as an event like any typed key.
void SendXKey(const DesktopWindow* window, KeySym key) {
    XKeyEvent press{};
    press.type = KeyPress;
    press.display = window->display;
    press.window = window->xid;
    press.root = DefaultRootWindow(window->display);
    press.same_screen = True;
    press.keycode = XKeysymToKeycode(window->display, key);
    XSendEvent(window->display, window->xid, False, KeyPressMask,
               reinterpret_cast<XEvent*>(&press));
}

// Another client's window over the whole screen, as a user's window on top;
// or over a corner of `under` only, which leaves the rest of it seen.
class Cover {
public:
    explicit Cover(const DesktopWindow* under = nullptr) : m_display(XOpenDisplay(nullptr)) {
        if (!m_display) return;
        const int screen = DefaultScreen(m_display);
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        attributes.background_pixel = BlackPixel(m_display, screen);
        int x = 0, y = 0;
        unsigned width = DisplayWidth(m_display, screen), height = DisplayHeight(m_display, screen);
        if (under) {
            Window child = 0;
            XTranslateCoordinates(m_display, under->xid, RootWindow(m_display, screen), 0, 0, &x,
                                  &y, &child);
            width = height = 100;
        }
        m_window = XCreateWindow(m_display, RootWindow(m_display, screen), x, y, width, height, 0,
                                 CopyFromParent, InputOutput, CopyFromParent,
                                 CWOverrideRedirect | CWBackPixel, &attributes);
        XMapRaised(m_display, m_window);
        XSync(m_display, False);
    }
    ~Cover() { Remove(); }
    Cover(const Cover&) = delete;
    Cover& operator=(const Cover&) = delete;
    void Remove() {
        if (!m_display) return;
        XDestroyWindow(m_display, m_window);
        XCloseDisplay(m_display);
        m_display = nullptr;
    }

private:
    Display* m_display;
    Window m_window = 0;
};

// Events until `until` returns true of one, or a close comes (the watchdog's
// among them), at most `limit` of them.
template <typename Until>
std::vector<std::string> EventsUntil(TestWindow& window, Until until, int limit = 1000) {
    std::vector<std::string> seen;
    for (int i = 0; i < limit; ++i) {
        const Event e = window.Next();
        seen.push_back(Describe(e));
        if (until(e) || e.type == EventType::kClose) break;
    }
    return seen;
}

// Take what X has sent so far through the loop, up to a marker key pushed
// behind it, until the window's state (minimised, covered) is what `reached`
// looks for or 10 s pass: the server says it once the window manager has
// acted. Whether it was reached.
template <typename Reached>
bool SettleUntil(TestWindow& window, Reached reached) {
    const auto start = std::chrono::steady_clock::now();
    do {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        SDL_PumpEvents();
        SDL_Event marker = KeyDown(window.get(), SDL_SCANCODE_F13);
        SDL_PushEvent(&marker);
        EventsUntil(window, [](const Event& e) { return e.key == SDL_SCANCODE_F13; });
        if (reached()) return true;
    } while (SecondsSince(start) < 10.0);
    return false;
}

}  // namespace

TEST_F(EventLoopTest, TheFirstPaintComesOnceTheWindowShowsAndNoneWhileItIsHidden) {
    // Asked for while hidden: owed, not delivered.
    RequestPaint(w(), TickCount());
    SDL_Event close{};
    close.type = SDL_WINDOWEVENT;
    close.window.windowID = SDL_GetWindowID(w()->sdl);
    close.window.event = SDL_WINDOWEVENT_CLOSE;
    SDL_PushEvent(&close);
    EXPECT_EQ(Describe(m_window.Next()), "close");
    ShowWindow(w());
    const auto shown = std::chrono::steady_clock::now();
    const std::vector<std::string> first =
        EventsUntil(m_window, [](const Event& e) { return e.type != EventType::kClose; });
    EXPECT_EQ(first, std::vector<std::string>{"paint"});
    EXPECT_LT(SecondsSince(shown), 2.0);
    const WindowSize client = ClientSize(w());
    EXPECT_EQ(client.width, 419);
    EXPECT_EQ(client.height, 284);
}

TEST_F(EventLoopTest, WithoutInputOrARequestNoPaintComesForASecondAndTheWaitTakesNoCpu) {
    m_window.ShowAndTakeFirstPaint();
    // Now nothing: the one event over a second and a half is the signal.
    const double cpuBefore = CpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    std::thread signaller = SignalAfter(1500);
    const Event e = m_window.Next(10.0);
    const double waited = SecondsSince(start);
    const double cpu = (CpuSeconds() - cpuBefore) / waited;
    signaller.join();
    std::printf("waited %.3f s for the signal at %.2f %% of a core\n", waited, cpu * 100);
    EXPECT_EQ(Describe(e), "close signalled");
    EXPECT_GE(waited, 1.4) << "something came before the signal";
    // A wait on the connection costs nothing; a loop that polled would show.
    EXPECT_LT(cpu, 0.05);
}

TEST_F(EventLoopTest, APaintComesAfterAKeyAsksForOneAndAfterTheWindowIsExposed) {
    m_window.ShowAndTakeFirstPaint();
    // A key, and the frame it asks for.
    SendXKey(w(), XK_w);
    XFlush(w()->display);
    std::vector<std::string> seen =
        EventsUntil(m_window, [](const Event& e) { return e.type == EventType::kKeyDown; });
    EXPECT_EQ(seen.back(), "key W");
    RequestPaint(w(), TickCount());
    EXPECT_EQ(Describe(m_window.Next()), "paint");

    // A corner of it covered and shown again: X says what to redraw.
    {
        Cover corner(w());
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    seen = EventsUntil(
        m_window, [](const Event& e) { return e.type == EventType::kPaint; }, 50);
    EXPECT_EQ(seen.back(), "paint") << "no paint after the window was exposed";
}

TEST_F(EventLoopTest, OwedPaintsComeNoSoonerThanTheirTickAndTheLoopSleepsMeanwhile) {
    m_window.ShowAndTakeFirstPaint();
    std::vector<std::uint32_t> ticks;
    // How many ticks after its due tick each paint came.
    std::vector<std::uint32_t> late;
    const double cpuBefore = CpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    while (ticks.size() < 101) {
        const std::uint32_t due = TickCount() + 10;
        RequestPaint(w(), due);
        // A later request for the same paint does not put it off.
        RequestPaint(w(), due + 490);
        const Event e = m_window.Next();
        if (e.type != EventType::kPaint) continue;
        ticks.push_back(TickCount());
        late.push_back(ticks.back() - due);
    }
    const double wall = SecondsSince(start);
    const double cpu = (CpuSeconds() - cpuBefore) / wall;
    std::sort(late.begin(), late.end());
    const std::uint32_t medianLate = late[late.size() / 2];
    std::printf(
        "100 paced paints in %.3f s at %.1f %% of a core; median %u ticks, worst %u ticks "
        "after the due tick\n",
        wall, cpu * 100, medianLate, late.back());
    for (size_t i = 1; i < ticks.size(); ++i) {
        EXPECT_GE(ticks[i] - ticks[i - 1], 10u) << "paint " << i;
    }
    EXPECT_GE(wall, 0.99);
    // The loop does wake for them, at their own tick, not at the later one nor
    // at a coarser step of its own: a loaded machine may wake it late now and
    // then, not for most of them.
    EXPECT_LT(medianLate, 20u);
    // Spinning until the tick takes a whole core; waiting, next to nothing.
    EXPECT_LT(cpu, 0.2);
}

TEST_F(EventLoopTest, InputIsHandledAtOnceWhileAPaintWaitsForItsTickWhichStillWaits) {
    m_window.ShowAndTakeFirstPaint();
    // The window takes the keyboard first, and what that brings is taken
    // through the loop: then the key alone comes while the paint waits.
    const std::string xid = std::to_string(w()->xid);
    Shell("xdotool windowactivate --sync " + xid + " 2>&1");
    SettleUntil(m_window, [] { return true; });
    // When the server hands the key out: a connection of the test's own
    // takes the window's key presses too, read on a thread of its own.
    Display* watcher = XOpenDisplay(nullptr);
    ASSERT_NE(watcher, nullptr);
    XSelectInput(watcher, w()->xid, KeyPressMask);
    XSync(watcher, False);
    std::atomic<bool> typed{false};
    std::chrono::steady_clock::time_point typedAt;
    std::thread keySeen([&] {
        const auto start = std::chrono::steady_clock::now();
        while (!typed && SecondsSince(start) < 10.0) {
            pollfd p{ConnectionNumber(watcher), POLLIN, 0};
            poll(&p, 1, 100);
            while (!typed && XPending(watcher) > 0) {
                XEvent e;
                XNextEvent(watcher, &e);
                if (e.type != KeyPress) continue;
                typedAt = std::chrono::steady_clock::now();
                typed = true;
            }
        }
    });
    const std::uint32_t asked = TickCount();
    RequestPaint(w(), asked + 1500);
    std::thread typist([] { Shell("xdotool key w 2>&1"); });
    const std::vector<std::string> seen =
        EventsUntil(m_window, [](const Event& e) { return e.type == EventType::kKeyDown; });
    const auto keyAt = std::chrono::steady_clock::now();
    typist.join();
    keySeen.join();
    XCloseDisplay(watcher);
    EXPECT_EQ(seen.back(), "key W");
    for (size_t i = 0; i + 1 < seen.size(); ++i) EXPECT_NE(seen[i], "paint") << i;
    // The loop has the key as soon as the server has handed it out.
    ASSERT_TRUE(typed.load()) << "the server never handed out the key";
    const double late = std::chrono::duration<double>(keyAt - typedAt).count();
    std::printf("key handled %.1f ms after the server handed it out\n", late * 1000);
    EXPECT_LT(late, 0.5);
    const std::vector<std::string> rest =
        EventsUntil(m_window, [](const Event& e) { return e.type == EventType::kPaint; });
    EXPECT_EQ(rest.back(), "paint");
    const std::uint32_t painted = TickCount();
    EXPECT_GE(painted - asked, 1500u);
    EXPECT_LT(painted - asked, 4000u);
}

TEST_F(EventLoopTest, AKeyXlibReadWithAReplyWakesTheWaitAtOnce) {
    // A swap waits for the server's replies, and Xlib takes the events that
    // came before them off the socket into its own queue: a wait that only
    // watched the socket would sleep through such a key until the paint.
    m_window.ShowAndTakeFirstPaint();
    SendXKey(w(), XK_w);
    XSync(w()->display, False);  // the key comes back ahead of the reply
    ASSERT_GT(XEventsQueued(w()->display, QueuedAlready), 0) << "Xlib did not queue the key";
    const std::uint32_t asked = TickCount();
    RequestPaint(w(), asked + 1500);
    const auto start = std::chrono::steady_clock::now();
    const std::vector<std::string> seen =
        EventsUntil(m_window, [](const Event& e) { return e.type == EventType::kKeyDown; });
    const double late = SecondsSince(start);
    EXPECT_EQ(seen.back(), "key W");
    std::printf("key handled %.1f ms after the wait began\n", late * 1000);
    EXPECT_LT(late, 0.5);
    EXPECT_EQ(Describe(m_window.Next()), "paint");
    EXPECT_GE(TickCount() - asked, 1500u);
}

TEST_F(EventLoopTest, APaintThatIsDueGoesBeforeTheInputThatWaitsSoEachKeyGetsItsOwnFrame) {
    m_window.ShowAndTakeFirstPaint();
    for (const SDL_Scancode key : {SDL_SCANCODE_W, SDL_SCANCODE_A}) {
        SDL_Event e = KeyDown(w(), key);
        SDL_PushEvent(&e);
    }
    EXPECT_EQ(Describe(m_window.Next()), "key W");
    RequestPaint(w(), TickCount());  // as the walk asks after a step
    EXPECT_EQ(Describe(m_window.Next()), "paint");
    EXPECT_EQ(Describe(m_window.Next()), "key A");
    // One that is not due yet lets the input through first.
    SDL_Event s = KeyDown(w(), SDL_SCANCODE_S);
    SDL_PushEvent(&s);
    RequestPaint(w(), TickCount() + 200);
    EXPECT_EQ(Describe(m_window.Next()), "key S");
    EXPECT_EQ(Describe(m_window.Next()), "paint");
}

TEST_F(EventLoopTest, AMinimisedWindowGetsNoPaintUntilItIsRestored) {
    m_window.ShowAndTakeFirstPaint();
    SDL_MinimizeWindow(w()->sdl);
    // Once X has said so, a paint is owed and due at once: only being seen
    // again lets it come.
    ASSERT_TRUE(SettleUntil(m_window, [&] {
        return (SDL_GetWindowFlags(w()->sdl) & SDL_WINDOW_MINIMIZED) != 0;
    })) << "X never reported the window minimised";
    const std::string xid = std::to_string(w()->xid);
    std::atomic<bool> restored{false};
    std::thread restorer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        restored = true;
        Shell("xdotool windowactivate " + xid + " 2>&1");
    });
    RequestPaint(w(), TickCount());
    const std::vector<std::string> seen =
        EventsUntil(m_window, [](const Event& e) { return e.type == EventType::kPaint; });
    const bool wasRestored = restored;
    restorer.join();
    EXPECT_EQ(seen.back(), "paint");
    EXPECT_TRUE(wasRestored) << "a paint came while the window was minimised";
    EXPECT_EQ(SDL_GetWindowFlags(w()->sdl) & SDL_WINDOW_MINIMIZED, 0u);
}

TEST_F(EventLoopTest, AWhollyCoveredWindowGetsNoPaintUntilPartOfItShowsAgain) {
    m_window.ShowAndTakeFirstPaint();
    auto cover = std::make_unique<Cover>();
    ASSERT_TRUE(SettleUntil(m_window, [&] { return w()->covered; }))
        << "X never reported the window covered";
    // Owed and due at once: only part of it showing again lets it come.
    RequestPaint(w(), TickCount());
    std::atomic<bool> uncovered{false};
    std::chrono::steady_clock::time_point uncoveredAt;
    std::thread remover([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        uncoveredAt = std::chrono::steady_clock::now();
        uncovered = true;
        cover->Remove();
    });
    const std::vector<std::string> seen =
        EventsUntil(m_window, [](const Event& e) { return e.type == EventType::kPaint; });
    const auto paintedAt = std::chrono::steady_clock::now();
    const bool wasUncovered = uncovered;
    remover.join();
    EXPECT_EQ(seen.back(), "paint");
    EXPECT_TRUE(wasUncovered) << "a paint came while the window was wholly covered";
    const double late = std::chrono::duration<double>(paintedAt - uncoveredAt).count();
    std::printf("the paint came %.1f ms after the cover went\n", late * 1000);
    EXPECT_LT(late, 0.5);
}

TEST_F(EventLoopTest, KeysTypedOnTheServerArriveByTheirPlaceAndAltF4ClosesThroughTheManager) {
    m_window.ShowAndTakeFirstPaint();
    const std::string xid = std::to_string(w()->xid);
    std::thread typist([xid] {
        Shell("xdotool windowactivate --sync " + xid + " 2>&1");
        // Plain, with Shift, with Caps Lock on; then the manager's Alt+F4.
        Shell("xdotool key --delay 20 w shift+a Caps_Lock s d Caps_Lock Left space 2>&1");
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        Shell("xdotool key alt+F4 2>&1");
    });
    std::vector<std::string> keys;
    for (const std::string& e :
         EventsUntil(m_window, [](const Event& e) { return e.type == EventType::kClose; })) {
        if (e != "paint") keys.push_back(e);
    }
    typist.join();
    const std::vector<std::string> want = {
        "key W", "key Left Shift", "key A",    "key CapsLock", "key S",
        "key D", "key CapsLock",   "key Left", "key Space",    "close"};
    EXPECT_EQ(keys, want);
}

TEST_F(EventLoopTest, EveryWayOfClosingArrivesAsTheCloseEvent) {
    struct Case {
        const char* name;
        bool signalled;
        std::function<void(DesktopWindow*)> request;
    };
    const Case cases[] = {
        {"the close button", false,
         [](DesktopWindow* window) {
             SDL_Event e{};
             e.type = SDL_WINDOWEVENT;
             e.window.windowID = SDL_GetWindowID(window->sdl);
             e.window.event = SDL_WINDOWEVENT_CLOSE;
             SDL_PushEvent(&e);
         }},
        {"Alt+F4 without a window manager", false,
         [](DesktopWindow* window) {
             SDL_Event e = KeyDown(window, SDL_SCANCODE_F4, KMOD_LALT);
             SDL_PushEvent(&e);
         }},
        {"SIGTERM", true, [](DesktopWindow*) { raise(SIGTERM); }},
        {"SIGINT", true, [](DesktopWindow*) { raise(SIGINT); }},
    };
    m_window.ShowAndTakeFirstPaint();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Other system keys mean nothing: Alt+Q, and an auto-repeated Alt+F4.
        SDL_Event q = KeyDown(w(), SDL_SCANCODE_Q, KMOD_LALT);
        SDL_Event held = KeyDown(w(), SDL_SCANCODE_F4, KMOD_LALT, 1);
        SDL_PushEvent(&q);
        SDL_PushEvent(&held);
        c.request(w());
        const std::vector<std::string> seen =
            EventsUntil(m_window, [](const Event& e) { return e.type == EventType::kClose; });
        EXPECT_EQ(seen.back(), c.signalled ? "close signalled" : "close");
        for (size_t i = 0; i + 1 < seen.size(); ++i) EXPECT_EQ(seen[i], "paint") << i;
    }
}

TEST_F(EventLoopTest, ASignalWakesAWaitWithNothingOwedAndOneWithAPaintFarAhead) {
    m_window.ShowAndTakeFirstPaint();
    for (const bool paintAhead : {false, true}) {
        SCOPED_TRACE(paintAhead ? "a paint owed 5 s ahead" : "nothing owed");
        if (paintAhead) RequestPaint(w(), TickCount() + 5000);
        const auto start = std::chrono::steady_clock::now();
        std::thread signaller = SignalAfter(300);
        const std::vector<std::string> seen = EventsUntil(
            m_window, [](const Event& e) { return e.type == EventType::kClose; }, 100);
        const double waited = SecondsSince(start);
        signaller.join();
        EXPECT_EQ(seen.back(), "close signalled");
        // The signal ended the wait: nothing came before it, and it did not
        // wait for the paint.
        EXPECT_GE(waited, 0.25);
        EXPECT_LT(waited, 4.5);
        w()->paintOwed = false;
    }
}

TEST_F(EventLoopTest, WakesFromAnotherThreadEndAWaitAtOnceAsOneWokenPaintThatOwesNothing) {
    m_window.ShowAndTakeFirstPaint();
    // A paint owed far ahead stays owed through the wake.
    RequestPaint(w(), TickCount() + 5000);
    const auto start = std::chrono::steady_clock::now();
    std::thread waker([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        for (int i = 0; i < 5; ++i) WakeWindow(w());
    });
    const Event woken = m_window.Next();
    const double waited = SecondsSince(start);
    waker.join();
    EXPECT_EQ(woken.type, EventType::kPaint);
    EXPECT_TRUE(woken.woken);
    EXPECT_GE(waited, 0.15);
    EXPECT_LT(waited, 2.0);
    EXPECT_TRUE(w()->paintOwed);

    // The five wakes were one event: the next wait sees only the signal.
    std::thread signaller = SignalAfter(300);
    const Event next = m_window.Next();
    signaller.join();
    EXPECT_EQ(Describe(next), "close signalled");
    EXPECT_FALSE(next.woken);
    w()->paintOwed = false;

    // An owed paint that falls due is not a woken one.
    RequestPaint(w(), TickCount());
    const Event paint = m_window.Next();
    EXPECT_EQ(paint.type, EventType::kPaint);
    EXPECT_FALSE(paint.woken);
}
