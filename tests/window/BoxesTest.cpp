// The message boxes on a real X display (the test command's Xvfb and window
// manager, and X servers of the tests' own where a server must die under a
// box): GTK's box and SDL's in their own processes, answered, interrupted,
// on a display that goes away, and what those processes are given.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "boxes/Boxes.h"

// Last: Xlib's macros (None, Success, ...) clash with names in the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::vector<pid_t> ChildrenOf(pid_t pid) {
    std::ifstream list("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) +
                       "/children");
    std::vector<pid_t> pids;
    for (long child = 0; list >> child;) pids.push_back(static_cast<pid_t>(child));
    return pids;
}

std::vector<pid_t> Children() { return ChildrenOf(getpid()); }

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

// The window called `name` under `window`, 0 if none. Whatever its encoding
// (SDL writes UTF8_STRING, GTK STRING): an ASCII name reads the same in all.
Window FindNamed(Display* display, Window window, const std::string& name) {
    XTextProperty title{};
    if (XGetWMName(display, window, &title) && title.value) {
        const bool match =
            name == std::string(reinterpret_cast<const char*>(title.value), title.nitems);
        XFree(title.value);
        if (match) return window;
    }
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count)) return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && !found; ++i) found = FindNamed(display, children[i], name);
    if (children) XFree(children);
    return found;
}

std::string ClassOf(Display* display, Window window) {
    XClassHint hint{};
    if (!XGetClassHint(display, window, &hint)) return "";
    const std::string name = hint.res_name ? hint.res_name : "";
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    return name;
}

// A box's window once it is up, seen on a connection of the test's own.
struct BoxSeen {
    Window id = 0;
    std::string wmClass;
    Window transientFor = 0;
};

// Waits on its own thread for a box named `caption` to come up, then does
// `act` (given the box) and notes when.
class BoxWatcher {
public:
    BoxWatcher(std::string caption, std::function<void(const BoxSeen&)> act)
        : m_caption(std::move(caption)), m_act(std::move(act)) {
        m_display = XOpenDisplay(nullptr);
        m_thread = std::thread([this] { Watch(); });
    }
    ~BoxWatcher() {
        Join();
        if (m_display) XCloseDisplay(m_display);
    }
    void Join() {
        if (m_thread.joinable()) m_thread.join();
    }
    // Let go of the display, from `act` (a connection to a server that has
    // gone would end the process at its next use).
    void CloseConnection() {
        if (m_display) XCloseDisplay(m_display);
        m_display = nullptr;
    }
    // Whether the box is on the display now.
    bool Up() { return m_display && FindNamed(m_display, DefaultRootWindow(m_display), m_caption); }

    BoxSeen seen;
    Clock::time_point actedAt;

private:
    void Watch() {
        // A box's process that starts GTK on a loaded machine, under the
        // sanitizers above all, may take seconds to show it.
        const auto start = Clock::now();
        while (m_display && !seen.id && SecondsSince(start) < 30.0) {
            seen.id = FindNamed(m_display, DefaultRootWindow(m_display), m_caption);
            if (!seen.id) std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        if (!seen.id) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // let it draw
        seen.wmClass = ClassOf(m_display, seen.id);
        XGetTransientForHint(m_display, seen.id, &seen.transientFor);
        actedAt = Clock::now();
        m_act(seen);
    }

    std::string m_caption;
    std::function<void(const BoxSeen&)> m_act;
    Display* m_display = nullptr;
    std::thread m_thread;
};

// A level-triggered interrupt, as the program's signal handler makes one.
struct Interrupt {
    int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    ~Interrupt() { close(fd); }
    void Raise() const {
        const std::uint64_t one = 1;
        EXPECT_EQ(write(fd, &one, sizeof one), static_cast<ssize_t>(sizeof one));
    }
};

// A plain top-level window for the boxes to be transient for.
struct OwnerWindow {
    Display* display = XOpenDisplay(nullptr);
    Window id = 0;
    explicit OwnerWindow(const std::string& name) {
        if (!display) return;
        id = XCreateSimpleWindow(display, DefaultRootWindow(display), 100, 100, 400, 300, 0, 0,
                                 0x336699);
        XStoreName(display, id, name.c_str());
        XMapWindow(display, id);
        XSync(display, False);
    }
    ~OwnerWindow() {
        if (display) XCloseDisplay(display);
    }
};

// Which toolkit is to draw the boxes: GTK's helper, or SDL's box where GTK
// cannot start (no Wayland compositor here, so GTK told to use one fails).
enum class Toolkit { kGtk, kSdl };
const char* Name(Toolkit t) { return t == Toolkit::kGtk ? "GTK" : "SDL"; }

void UseToolkit(Toolkit toolkit) {
    if (toolkit == Toolkit::kSdl) {
        setenv("GDK_BACKEND", "wayland", 1);
    } else {
        unsetenv("GDK_BACKEND");
    }
}

// What a box's window class says of who drew it.
bool DrawnBy(Toolkit toolkit, const BoxSeen& box) {
    return (box.wmClass == "orvenna-boxes") == (toolkit == Toolkit::kGtk);
}

class BoxesTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs the X display of the test command";
        m_display = std::getenv("DISPLAY");
        // Windows come and go under the watchers' searches (the boxes' own
        // among them): a request about one that has just gone is no failure.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        EndBoxes();
    }
    void TearDown() override {
        EndBoxes();
        unsetenv("GDK_BACKEND");
        if (!m_display.empty()) setenv("DISPLAY", m_display.c_str(), 1);
        EXPECT_TRUE(Children().empty()) << "a box's process outlived the test";
    }
    std::string Caption(const char* what) const {
        return std::string("orvenna-") + what + "-" + std::to_string(getpid());
    }
    std::string m_display;
};

// Typed on the server, not sent to the window: GTK takes its keys through
// the input extension and passes over sent events.
void PressReturn(const BoxSeen& box) {
    char id[32];
    std::snprintf(id, sizeof id, "0x%lx", box.id);
    Shell(std::string("xdotool windowactivate --sync ") + id + " key Return 2>&1");
}

struct Image {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
};

Image Photograph(const BoxSeen& box, const std::string& path) {
    char id[32];
    std::snprintf(id, sizeof id, "0x%lx", box.id);
    std::remove(path.c_str());
    Shell("timeout 10 import -window " + std::string(id) + " -depth 8 " + path + " 2>&1");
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

// Pixels of the box's upper part (the text above the button) far from its
// background: a box whose fonts could not show the text has none.
int TextPixels(const Image& box) {
    if (box.rgb.empty()) return 0;
    const unsigned char* bg = &box.rgb[0];
    int pixels = 0;
    for (int y = 0; y < box.height * 4 / 10; ++y) {
        for (int x = 0; x < box.width; ++x) {
            const unsigned char* p = &box.rgb[(static_cast<size_t>(y) * box.width + x) * 3];
            if (std::abs(p[0] - bg[0]) + std::abs(p[1] - bg[1]) + std::abs(p[2] - bg[2]) > 60) {
                ++pixels;
            }
        }
    }
    return pixels;
}

}  // namespace

TEST_F(BoxesTest, ABoxIsDrawnTransientForItsOwnerAndAnsweredWithReturn) {
    // As started from a bare environment: no locale variables at all, which
    // SDL's box must not show as blank text.
    for (const char* name : {"LANG", "LC_ALL", "LC_CTYPE", "LC_MESSAGES"}) unsetenv(name);
    for (const Toolkit toolkit : {Toolkit::kGtk, Toolkit::kSdl}) {
        SCOPED_TRACE(Name(toolkit));
        EndBoxes();
        UseToolkit(toolkit);
        const std::string caption = Caption(Name(toolkit));
        const std::string shot = testing::TempDir() + caption + ".ppm";
        OwnerWindow owner(caption + "-owner");
        ASSERT_NE(owner.id, 0u);
        Interrupt interrupt;
        Image picture;
        BoxWatcher watcher(caption, [&](const BoxSeen& box) {
            // Taken once the box has drawn its text, however long that takes
            // here; a box whose fonts cannot show it never has it.
            const auto start = Clock::now();
            do {
                picture = Photograph(box, shot);
            } while (TextPixels(picture) <= 150 && SecondsSince(start) < 10.0);
            PressReturn(box);
        });
        const BoxEnd end = ShowBox("Не могу найти необходимую ДЛЛ!", caption.c_str(),
                                   BoxIcon::kError, owner.id, 96, interrupt.fd);
        watcher.Join();
        ASSERT_NE(watcher.seen.id, 0u) << "no box named " << caption;
        EXPECT_EQ(end, BoxEnd::kAnswered);
        EXPECT_TRUE(DrawnBy(toolkit, watcher.seen)) << "class " << watcher.seen.wmClass;
        EXPECT_EQ(watcher.seen.transientFor, owner.id);
        EXPECT_EQ(std::getenv("LC_ALL"), nullptr) << "the environment was changed";
        const int text = TextPixels(picture);
        std::printf("%s box %d x %d, %d text pixels, picture in %s\n", Name(toolkit), picture.width,
                    picture.height, text, shot.c_str());
        EXPECT_GT(text, 150);
        EXPECT_FALSE(watcher.Up()) << "the answered box is still up";
        // SDL's box goes with its answer; GTK's helper stays for the next.
        EXPECT_EQ(Children().size(), toolkit == Toolkit::kGtk ? 1u : 0u);
    }
}

TEST_F(BoxesTest, AnInterruptClosesTheBoxAtOnceAndNoLaterBoxComesUp) {
    for (const Toolkit toolkit : {Toolkit::kGtk, Toolkit::kSdl}) {
        SCOPED_TRACE(Name(toolkit));
        EndBoxes();
        UseToolkit(toolkit);
        const std::string caption = Caption(Name(toolkit));
        Interrupt interrupt;
        BoxWatcher watcher(caption, [&](const BoxSeen&) { interrupt.Raise(); });
        const BoxEnd end = ShowBox("Генерирую карту высот....", caption.c_str(), BoxIcon::kWarning,
                                   0, 96, interrupt.fd);
        const double closing = SecondsSince(watcher.actedAt);
        watcher.Join();
        ASSERT_NE(watcher.seen.id, 0u) << "the box never came up";
        EXPECT_TRUE(DrawnBy(toolkit, watcher.seen)) << "class " << watcher.seen.wmClass;
        EXPECT_EQ(end, BoxEnd::kInterrupted);
        std::printf("%s box closed %.0f ms after the interrupt\n", Name(toolkit), closing * 1000);
        EXPECT_LT(closing, 0.5);
        // Still readable: the next box does not come up at all.
        const auto again = Clock::now();
        EXPECT_EQ(ShowBox("Генерирую текстуры....", caption.c_str(), BoxIcon::kWarning, 0, 96,
                          interrupt.fd),
                  BoxEnd::kInterrupted);
        EXPECT_LT(SecondsSince(again), 0.1);
        bool gone = false;
        for (int i = 0; i < 20 && !gone; ++i) {
            gone = !watcher.Up();
            if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        EXPECT_TRUE(gone) << "the interrupted box is still up";
        if (toolkit == Toolkit::kSdl) {
            EXPECT_TRUE(Children().empty()) << "SDL's box's process";
        }
    }
}

// A helper stopped before it could say GTK runs never answers: the interrupt
// must still end the wait for it at once, and EndBoxes must not wait for it.
TEST_F(BoxesTest, AnInterruptEndsTheWaitForAHelperThatNeverGetsReady) {
    StartBoxes();
    const std::vector<pid_t> helpers = Children();
    ASSERT_EQ(helpers.size(), 1u) << "no helper was started";
    kill(helpers[0], SIGSTOP);
    Interrupt interrupt;
    Clock::time_point raisedAt;
    std::thread raise([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        raisedAt = Clock::now();
        interrupt.Raise();
    });
    const std::string caption = Caption("unready");
    const BoxEnd end =
        ShowBox("Генерирую текстуры....", caption.c_str(), BoxIcon::kWarning, 0, 96, interrupt.fd);
    const auto returned = Clock::now();
    raise.join();
    EXPECT_EQ(end, BoxEnd::kInterrupted);
    // Timed from the interrupt itself, which a loaded machine may raise late.
    EXPECT_GT(returned, raisedAt) << "the wait ended before the interrupt";
    const double afterRaise = std::chrono::duration<double>(returned - raisedAt).count();
    std::printf("the wait for the stopped helper ended %.0f ms after the interrupt\n",
                afterRaise * 1000);
    EXPECT_LT(afterRaise, 0.3) << "the interrupt did not end the wait";
    const auto ending = Clock::now();
    EndBoxes();
    EXPECT_LT(SecondsSince(ending), 0.5);
    EXPECT_TRUE(Children().empty()) << "the stopped helper was not ended and reaped";
}

// EndBoxes while the helper still starts GTK ends it at once; a later box
// starts a new helper, and EndBoxes after its answer waits for it to exit.
TEST_F(BoxesTest, EndBoxesEndsTheHelperAndALaterBoxStartsItAgain) {
    StartBoxes();
    const std::vector<pid_t> first = Children();
    ASSERT_EQ(first.size(), 1u) << "no helper was started";
    StartBoxes();
    EXPECT_EQ(Children(), first) << "a second StartBoxes started another helper";
    const auto ending = Clock::now();
    EndBoxes();
    EXPECT_LT(SecondsSince(ending), 0.5) << "EndBoxes waited for GTK's start";
    EXPECT_TRUE(Children().empty()) << "the helper was not reaped";

    const std::string caption = Caption("again");
    Interrupt interrupt;
    std::vector<pid_t> second;
    BoxWatcher watcher(caption, [&](const BoxSeen& box) {
        second = Children();
        PressReturn(box);
    });
    EXPECT_EQ(
        ShowBox("Генерирую текстуры....", caption.c_str(), BoxIcon::kWarning, 0, 96, interrupt.fd),
        BoxEnd::kAnswered);
    watcher.Join();
    EXPECT_EQ(watcher.seen.wmClass, "orvenna-boxes");
    ASSERT_EQ(second.size(), 1u);
    EXPECT_NE(second, first);
    EndBoxes();
    EXPECT_TRUE(Children().empty());
    int status = 0;
    EXPECT_EQ(waitpid(second[0], &status, WNOHANG), -1) << "the helper was left unreaped";
}

// A helper that hangs with its box up once the box is interrupted is given a
// moment to close it, then killed: the caller goes on, the box is gone.
TEST_F(BoxesTest, AHelperHungAtAnInterruptedBoxIsKilledAfterAMoment) {
    const std::string caption = Caption("hung");
    Interrupt interrupt;
    BoxWatcher watcher(caption, [&](const BoxSeen&) {
        for (const pid_t helper : Children()) kill(helper, SIGSTOP);
        interrupt.Raise();
    });
    const BoxEnd end = ShowBox("Генерирую карту высот....", caption.c_str(), BoxIcon::kWarning, 0,
                               96, interrupt.fd);
    const double closing = SecondsSince(watcher.actedAt);
    watcher.Join();
    ASSERT_NE(watcher.seen.id, 0u) << "the box never came up";
    EXPECT_EQ(end, BoxEnd::kInterrupted);
    std::printf("hung helper ended %.0f ms after the interrupt\n", closing * 1000);
    EXPECT_GE(closing, 0.9) << "the helper was not given its moment";
    EXPECT_LT(closing, 2.0);
    EXPECT_TRUE(Children().empty()) << "the hung helper was not killed and reaped";
    bool gone = false;
    for (int i = 0; i < 40 && !gone; ++i) {
        gone = !watcher.Up();
        if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(gone) << "the hung helper's box is still up";
}

// Ctrl+C reaches the helper as well as the program, and may end the helper
// before the program's own interrupt is raised: its box then counts as
// interrupted, and SDL's box does not come up in its place. A helper killed
// by anything else is lost, and SDL's box says the text instead.
TEST_F(BoxesTest, AHelperEndedByTheTerminalsSignalLeavesTheBoxInterrupted) {
    struct Case {
        int signal;
        bool raised;  // the caller's interrupt follows
        BoxEnd end;
    };
    const Case cases[] = {{SIGINT, true, BoxEnd::kInterrupted},
                          {SIGKILL, false, BoxEnd::kAnswered}};
    for (const Case& c : cases) {
        SCOPED_TRACE(strsignal(c.signal));
        EndBoxes();
        const std::string caption = Caption("ctrl-c");
        Interrupt interrupt;
        std::atomic<bool> sdlSeen{false};
        BoxWatcher watcher(caption, [&](const BoxSeen& box) {
            for (const pid_t helper : Children()) kill(helper, c.signal);
            if (c.raised) {
                // Whatever the caller starts meanwhile is watched for SDL's box.
                for (int i = 0; i < 25; ++i) {
                    for (const pid_t child : Children()) {
                        char exe[512] = {};
                        const std::string link = "/proc/" + std::to_string(child) + "/exe";
                        if (readlink(link.c_str(), exe, sizeof exe - 1) > 0 &&
                            std::string(exe).find("orvenna-sdl-box") != std::string::npos) {
                            sdlSeen = true;
                        }
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                }
                interrupt.Raise();
                return;
            }
            // SDL's box in its place, answered.
            Display* display = XOpenDisplay(nullptr);
            for (int i = 0; display && i < 200 && !sdlSeen; ++i) {
                const Window id = FindNamed(display, DefaultRootWindow(display), caption);
                if (id && id != box.id && ClassOf(display, id) != "orvenna-boxes") {
                    sdlSeen = true;
                    std::this_thread::sleep_for(std::chrono::milliseconds(200));
                    BoxSeen sdl;
                    sdl.id = id;
                    PressReturn(sdl);
                } else {
                    std::this_thread::sleep_for(std::chrono::milliseconds(25));
                }
            }
            if (display) XCloseDisplay(display);
        });
        testing::internal::CaptureStderr();
        const BoxEnd end = ShowBox("Генерирую карту высот....", caption.c_str(), BoxIcon::kWarning,
                                   0, 96, interrupt.fd);
        const std::string err = testing::internal::GetCapturedStderr();
        watcher.Join();
        ASSERT_NE(watcher.seen.id, 0u) << "the box never came up";
        EXPECT_EQ(end, c.end);
        EXPECT_EQ(sdlSeen.load(), !c.raised) << "SDL's box (or its process) in the helper's place";
        EXPECT_EQ(err, "");
        EXPECT_TRUE(Children().empty());
    }
}

namespace {

std::string StatusField(pid_t pid, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.compare(0, field.size() + 1, field + ":") == 0) {
            std::string value = line.substr(field.size() + 1);
            return value.substr(value.find_first_not_of(" \t"));
        }
    }
    return "";
}

bool MaskHas(const std::string& hex, int sig) {
    return (std::strtoull(hex.c_str(), nullptr, 16) >> (sig - 1)) & 1u;
}

std::string LinkOf(const std::string& path) {
    char target[512];
    const ssize_t n = readlink(path.c_str(), target, sizeof target);
    return n > 0 ? std::string(target, static_cast<size_t>(n)) : "";
}

// What a box's process `pid` was given that it should not have been.
std::vector<std::string> Inherited(pid_t pid, const std::string& planted) {
    std::vector<std::string> wrong;
    const std::string proc = "/proc/" + std::to_string(pid);
    for (int fd = 0; fd <= 2; ++fd) {
        const std::string target = LinkOf(proc + "/fd/" + std::to_string(fd));
        if (target != "/dev/null") wrong.push_back("fd " + std::to_string(fd) + " is " + target);
    }
    if (LinkOf(proc + "/fd/3").compare(0, 7, "socket:") != 0) wrong.push_back("fd 3 no socket");
    // What the process opened itself is its own; the caller's must not be there.
    for (int fd = 3; fd < 256; ++fd) {
        if (LinkOf(proc + "/fd/" + std::to_string(fd)) == planted) {
            wrong.push_back("the caller's " + planted + " as fd " + std::to_string(fd));
        }
    }
    const std::string blocked = StatusField(pid, "SigBlk");
    if (std::strtoull(blocked.c_str(), nullptr, 16) != 0) wrong.push_back("blocked " + blocked);
    for (const int sig : {SIGINT, SIGTERM}) {
        if (MaskHas(StatusField(pid, "SigIgn"), sig) || MaskHas(StatusField(pid, "SigCgt"), sig)) {
            wrong.push_back(std::string(strsignal(sig)) + " not at its default");
        }
    }
    return wrong;
}

}  // namespace

// Whatever the caller blocks, ignores, catches or leaves open, a box's
// processes start clean: /dev/null as their standard descriptors, the channel
// as 3, the caller's descriptors closed, SIGINT and SIGTERM at their defaults
// and nothing blocked. SDL's box is in a process SDL forks: that one too.
TEST_F(BoxesTest, TheBoxesProcessesTakeNothingOfTheCallers) {
    int planted[2];
    ASSERT_EQ(pipe(planted), 0);  // without close-on-exec, as a careless library opens one
    const std::string plantedName = LinkOf("/proc/self/fd/" + std::to_string(planted[1]));
    struct sigaction ignore {
    }, oldInt{}, oldTerm{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGINT, &ignore, &oldInt);
    struct sigaction caught {};
    caught.sa_handler = [](int) {};
    sigaction(SIGTERM, &caught, &oldTerm);
    sigset_t both, before;
    sigemptyset(&both);
    sigaddset(&both, SIGINT);
    sigaddset(&both, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &both, &before);

    for (const Toolkit toolkit : {Toolkit::kGtk, Toolkit::kSdl}) {
        SCOPED_TRACE(Name(toolkit));
        EndBoxes();
        UseToolkit(toolkit);
        const std::string caption = Caption(Name(toolkit));
        Interrupt interrupt;
        std::vector<std::pair<pid_t, std::vector<std::string>>> found;
        BoxWatcher watcher(caption, [&](const BoxSeen& box) {
            for (const pid_t child : Children()) {
                found.push_back({child, Inherited(child, plantedName)});
                for (const pid_t grandchild : ChildrenOf(child)) {
                    found.push_back({grandchild, Inherited(grandchild, plantedName)});
                }
            }
            PressReturn(box);
        });
        EXPECT_EQ(ShowBox("Генерирую текстуры....", caption.c_str(), BoxIcon::kWarning, 0, 96,
                          interrupt.fd),
                  BoxEnd::kAnswered);
        watcher.Join();
        ASSERT_NE(watcher.seen.id, 0u) << "the box never came up";
        // The GTK helper; SDL's box's process and the child it shows the box in.
        EXPECT_EQ(found.size(), toolkit == Toolkit::kGtk ? 1u : 2u);
        for (const auto& process : found) {
            std::string all;
            for (const std::string& w : process.second) all += w + "; ";
            EXPECT_TRUE(process.second.empty()) << "process " << process.first << ": " << all;
        }
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    sigaction(SIGINT, &oldInt, nullptr);
    sigaction(SIGTERM, &oldTerm, nullptr);
    close(planted[0]);
    close(planted[1]);
}

namespace {

// An X server of the test's own, which the test may kill. Its display number
// is held as tests/support/xsession.py holds its servers' numbers (an flock on
// a file named after it, drawn at random far above the numbers desktops use),
// so that it never shares a number with a session of another test; -noreset
// for the same reason as there.
struct PrivateServer {
    pid_t pid = -1;
    std::string display;
    int held = -1;  // the flocked file of the display number
    PrivateServer() {
        std::random_device seed;
        std::mt19937 draw(seed());
        std::uniform_int_distribution<int> numbers(1000, 29999);
        const std::string folder = "/tmp/orvenna-x-displays";
        mkdir(folder.c_str(), 01777);
        chmod(folder.c_str(), 01777);
        for (int attempt = 0; attempt < 10 && display.empty(); ++attempt) {
            const int number = numbers(draw);
            const std::string path = folder + "/" + std::to_string(number);
            held = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
            if (held < 0) continue;
            if (flock(held, LOCK_EX | LOCK_NB) != 0) {
                Release();
                continue;
            }
            if (!Start(number)) {
                Kill();
                Release();
            }
        }
    }
    // Whether a server started on `number` reported it, accepting connections.
    bool Start(int number) {
        int ends[2];
        if (pipe(ends) != 0) return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, ends[1], 3);
        std::string name = ":" + std::to_string(number);
        char* argv[] = {const_cast<char*>("Xvfb"),
                        name.data(),
                        const_cast<char*>("-noreset"),
                        const_cast<char*>("-displayfd"),
                        const_cast<char*>("3"),
                        const_cast<char*>("-nolisten"),
                        const_cast<char*>("tcp"),
                        const_cast<char*>("-screen"),
                        const_cast<char*>("0"),
                        const_cast<char*>("800x600x24"),
                        nullptr};
        const int spawned = posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        close(ends[1]);
        if (spawned != 0) {
            pid = -1;
            close(ends[0]);
            return false;
        }
        std::string reported;
        char c = 0;
        // The server closes its end when it exits, so this cannot hang.
        while (read(ends[0], &c, 1) == 1 && c != '\n') reported += c;
        close(ends[0]);
        if (reported != std::to_string(number)) return false;
        display = name;
        return true;
    }
    void Kill() {
        if (pid <= 0) return;
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }
    void Release() {
        if (held >= 0) close(held);
        held = -1;
    }
    ~PrivateServer() {
        Kill();
        Release();
    }
};

}  // namespace

// The X server killed under a box: the box ends at once with kDisplayGone,
// SDL's box is not tried then, nothing goes to stderr, no process is left.
// A server already gone when the box is asked for ends it the same way.
TEST_F(BoxesTest, AServerThatGoesAwayEndsTheBoxAtOnceAsDisplayGone) {
    struct Case {
        const char* what;
        Toolkit toolkit;
        bool before;  // the server killed before the box is asked for
    };
    const Case cases[] = {{"GTK's box up", Toolkit::kGtk, false},
                          {"SDL's box up", Toolkit::kSdl, false},
                          {"gone before the box", Toolkit::kGtk, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EndBoxes();
        UseToolkit(c.toolkit);
        PrivateServer server;
        ASSERT_FALSE(server.display.empty()) << "no X server of the test's own";
        setenv("DISPLAY", server.display.c_str(), 1);
        if (c.before) server.Kill();
        const std::string caption = Caption("gone");
        Interrupt interrupt;
        std::unique_ptr<BoxWatcher> watcher;
        if (!c.before) {
            watcher = std::make_unique<BoxWatcher>(caption, [&](const BoxSeen&) {
                watcher->CloseConnection();
                server.Kill();
            });
        }
        testing::internal::CaptureStderr();
        const auto asked = Clock::now();
        const BoxEnd end = ShowBox("Генерирую карту высот....", caption.c_str(), BoxIcon::kWarning,
                                   0, 96, interrupt.fd);
        const double took = SecondsSince(c.before ? asked : watcher->actedAt);
        const std::string err = testing::internal::GetCapturedStderr();
        if (watcher) {
            watcher->Join();
            ASSERT_NE(watcher->seen.id, 0u) << "the box never came up";
            EXPECT_TRUE(DrawnBy(c.toolkit, watcher->seen)) << "class " << watcher->seen.wmClass;
        }
        EXPECT_EQ(end, BoxEnd::kDisplayGone);
        std::printf("%s: display gone after %.0f ms\n", c.what, took * 1000);
        EXPECT_LT(took, 1.0);
        EXPECT_EQ(err, "") << "a box on stderr";
        EXPECT_TRUE(Children().empty()) << "a box's process was left";
        setenv("DISPLAY", m_display.c_str(), 1);
    }
}
