// Message boxes over the main window on the test display: a signal closes a
// GTK box or SDL's at once and no later box comes up, a helper that is slow,
// stopped or hung never holds the program, and a box shows its Cyrillic text
// with no locale set.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "boxes/Boxes.h"
#include "boxes/OldBoxes.h"
#include "tests/window/WindowHelpers.h"

// Last: Xlib's macros (None, Success, ...) clash with names in the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

class BoxesTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!m_window.get()) GTEST_SKIP() << "needs the X display of the test command";
        if (!SigtermReachesTests()) GTEST_SKIP() << "SIGTERM is ignored in this test run";
    }
    // A box owned by the hidden window, as at start-up.
    BoxEnd Show(const char* text, const std::string& caption, BoxIcon icon) {
        return ShowBox(text, caption.c_str(), icon, XWindowOf(m_window.get()),
                       SdlWindowOf(m_window.get()), 96, TestSignals());
    }
    TestWindow m_window;
};

// The pids of this process's children: the boxes' helper, once started.
std::vector<pid_t> Children() {
    std::ifstream list("/proc/" + std::to_string(getpid()) + "/task/" + std::to_string(getpid()) +
                       "/children");
    std::vector<pid_t> pids;
    for (long pid = 0; list >> pid;) pids.push_back(static_cast<pid_t>(pid));
    return pids;
}

// Waits up to 5 s for a window named `caption` to come up, runs `then`
// (SIGTERM to the process by default) and notes when.
struct WhenShown {
    std::string caption;
    std::function<void()> then = [] { kill(getpid(), SIGTERM); };
    std::atomic<bool> seen{false};
    std::chrono::steady_clock::time_point at;
    std::thread thread;

    // The display is opened here, before the box is asked for: SDL shows its
    // box from a forked child, and a child forked while this thread held
    // Xlib's global lock (XOpenDisplay takes it) would wait on it for ever.
    void Start() {
        Display* display = XOpenDisplay(nullptr);
        thread = std::thread([this, display] {
            for (int i = 0; display && i < 100 && !seen; ++i) {
                seen = WindowNamedOn(display, caption);
                if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));  // let it draw
            at = std::chrono::steady_clock::now();
            then();
            if (display) XCloseDisplay(display);
        });
    }
};

}  // namespace

TEST_F(BoxesTest, ASignalClosesAGtkBoxAtOnceAndNoLaterBoxComesUp) {
    StartBoxes();
    WhenShown signal;
    signal.caption = "orvenna-signal-box-" + std::to_string(getpid());
    signal.Start();
    const BoxEnd first = Show("Генерирую карту высот....", signal.caption, BoxIcon::kWarning);
    const double closing = SecondsSince(signal.at);
    signal.thread.join();
    ASSERT_TRUE(signal.seen) << "the box never came up";
    EXPECT_EQ(first, BoxEnd::kInterrupted);
    std::printf("box closed %.0f ms after the signal\n", closing * 1000);
    EXPECT_LT(closing, 2.0);
    // The signal stays unread: the next box does not come up at all.
    const auto again = std::chrono::steady_clock::now();
    EXPECT_EQ(Show("Генерирую текстуры....", signal.caption, BoxIcon::kWarning),
              BoxEnd::kInterrupted);
    EXPECT_LT(SecondsSince(again), 2.0);
    EXPECT_FALSE(WindowNamed(signal.caption));
    EndBoxes();
    EXPECT_TRUE(Children().empty()) << "the helper was not reaped";
}

TEST_F(BoxesTest, ASignalClosesSdlsBoxWhereGtkCannotStart) {
    // No Wayland compositor here: GTK cannot open a display, SDL's box stands in.
    setenv("GDK_BACKEND", "wayland", 1);
    StartBoxes();
    WhenShown signal;
    signal.caption = "orvenna-sdl-box-" + std::to_string(getpid());
    signal.Start();
    const BoxEnd end = Show("Не могу найти необходимую ДЛЛ!", signal.caption, BoxIcon::kError);
    const double closing = SecondsSince(signal.at);
    signal.thread.join();
    unsetenv("GDK_BACKEND");
    ASSERT_TRUE(signal.seen) << "SDL's box never came up";
    EXPECT_EQ(end, BoxEnd::kInterrupted);
    std::printf("box closed %.0f ms after the signal\n", closing * 1000);
    EXPECT_LT(closing, 2.0);
    EndBoxes();
    // The child process that showed the box is gone with it, and the helper too.
    EXPECT_TRUE(Children().empty());
}

// A run that ends while the boxes' helper is still starting GTK ends it at
// once, reaped, and no GTK box may come up afterwards.
TEST_F(BoxesTest, AHelperEndedWhileStartingEndsAtOnceAndShowsNoBox) {
    StartBoxes();
    EXPECT_EQ(Children().size(), 1u) << "no helper was started";
    const auto stopping = std::chrono::steady_clock::now();
    EndBoxes();
    EXPECT_LT(SecondsSince(stopping), 0.9) << "the end waited for GTK's start";
    EXPECT_TRUE(Children().empty()) << "the helper was not reaped";
    const std::string caption = "orvenna-stopped-gtk-" + std::to_string(getpid());
    EXPECT_EQ(PlatformGtkMessageBox("Генерирую текстуры....", caption.c_str(), kMbIconWarning, 0),
              BoxOutcome::kUnavailable);
    EXPECT_FALSE(WindowNamed(caption));
}

// A helper stopped before it could say GTK runs never answers: a signal must
// still end the wait for it, and the end must not wait for it.
TEST_F(BoxesTest, ASignalEndsTheWaitForAHelperThatNeverGetsReady) {
    StartBoxes();
    const std::vector<pid_t> helpers = Children();
    ASSERT_EQ(helpers.size(), 1u) << "no helper was started";
    kill(helpers[0], SIGSTOP);
    std::thread signaller = SignalAfter(200);
    const auto asked = std::chrono::steady_clock::now();
    const std::string caption = "orvenna-unready-" + std::to_string(getpid());
    const BoxEnd end = Show("Генерирую текстуры....", caption, BoxIcon::kWarning);
    const double waited = SecondsSince(asked);
    signaller.join();
    // Without the signal the wait would never end.
    EXPECT_EQ(end, BoxEnd::kInterrupted);
    EXPECT_GE(waited, 0.15);
    EXPECT_LT(waited, 3.0);
    const auto stopping = std::chrono::steady_clock::now();
    EndBoxes();
    EXPECT_LT(SecondsSince(stopping), 0.9);
    EXPECT_TRUE(Children().empty()) << "the stopped helper was not ended and reaped";
    EXPECT_FALSE(WindowNamed(caption));
}

// A helper that hangs with its box up once the box is interrupted is given a
// moment to close it, then ended: the program goes on, the box is gone.
TEST_F(BoxesTest, AHelperHungAtAnInterruptedBoxIsEndedAfterAMoment) {
    // Windows come and go under the search (the box's own among them).
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    StartBoxes();
    WhenShown hang;
    hang.caption = "orvenna-hung-box-" + std::to_string(getpid());
    hang.then = [] {
        for (const pid_t helper : Children()) kill(helper, SIGSTOP);
        kill(getpid(), SIGTERM);
    };
    hang.Start();
    const BoxEnd end = Show("Генерирую карту высот....", hang.caption, BoxIcon::kWarning);
    const double closing = SecondsSince(hang.at);
    hang.thread.join();
    ASSERT_TRUE(hang.seen) << "the box never came up";
    EXPECT_EQ(end, BoxEnd::kInterrupted);
    std::printf("hung helper ended %.0f ms after the signal\n", closing * 1000);
    EXPECT_GE(closing, 0.9) << "the helper was not given its moment";
    EXPECT_LT(closing, 5.0);
    EXPECT_TRUE(Children().empty()) << "the hung helper was not ended and reaped";
    // Its connection closed with it, and its box with that.
    bool gone = false;
    for (int i = 0; i < 40 && !gone; ++i) {
        gone = !WindowNamed(hang.caption);
        if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(gone) << "the hung helper's box is still up";
    // No later box from it either.
    TakeEndSignal(TestSignals());
    EXPECT_EQ(
        PlatformGtkMessageBox("Генерирую текстуры....", hang.caption.c_str(), kMbIconWarning, 0),
        BoxOutcome::kUnavailable);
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

TEST_F(BoxesTest, ABoxShowsCyrillicTextWithNoLocaleSetAndIsAnsweredByReturn) {
    // As started from a bare environment: no locale variables at all.
    unsetenv("LANG");
    unsetenv("LC_ALL");
    unsetenv("LC_CTYPE");
    unsetenv("LC_MESSAGES");
    StartBoxes();
    BoxWatcher watcher;
    watcher.caption = "orvenna-box-" + std::to_string(getpid());
    watcher.shot = testing::TempDir() + watcher.caption + ".ppm";
    std::remove(watcher.shot.c_str());
    std::thread watch(std::ref(watcher));
    const BoxEnd end = Show("Не могу найти необходимую ДЛЛ!", watcher.caption, BoxIcon::kError);
    watch.join();
    EndBoxes();
    ASSERT_FALSE(watcher.boxId.empty()) << "no box named " << watcher.caption;
    EXPECT_EQ(end, BoxEnd::kAnswered);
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
