// The platform layer without a display: the tick counter and the timed
// wait's arithmetic, the desktop's font resolution, SIGINT and SIGTERM on a
// descriptor, and a desktop that cannot be opened.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include "platform/Dpi.h"
#include "platform/Internal.h"

namespace {

TEST(TickCountTest, CountsMillisecondsOfTheMonotonicClockWrappingAt32Bits) {
    struct Case {
        timespec t;
        std::uint32_t ticks;
    };
    const Case cases[] = {
        {{0, 0}, 0u},
        {{1, 999999999}, 1999u},              // nanoseconds truncate
        {{4294967, 295000000}, 4294967295u},  // 2^32 - 1 ms
        {{4294967, 296000000}, 0u},           // 2^32 ms wraps to 0
        {{4294967, 300000000}, 4u},
        {{8589934, 602000000}, 10u},  // two wraps later
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TickCountAt(c.t), c.ticks) << c.t.tv_sec << " s " << c.t.tv_nsec << " ns";
    }
    // Elapsed time across a wrap is the modular difference, as pacing reads it.
    EXPECT_EQ(static_cast<std::int32_t>(TickCountAt({4294967, 300000000}) -
                                        TickCountAt({4294967, 290000000})),
              10);
}

// How long the event loop holds an owed paint back: to the start of the due
// tick, to the microsecond, also when the counter wraps in between.
TEST(TickCountTest, MicrosecondsUntilTickReachTheStartOfTheDueTick) {
    struct Case {
        const char* name;
        timespec now;
        std::uint32_t due;
        std::int64_t us;
    };
    const Case cases[] = {
        {"at the start of a tick", {5, 0}, 5010u, 10000},
        {"part way into a tick", {5, 3250000}, 5010u, 6750},
        {"in the last microsecond before it", {5, 9999999}, 5010u, 1},
        {"the next tick", {5, 9400000}, 5010u, 600},
        {"the due tick itself", {5, 10000000}, 5010u, 0},
        {"part way into the due tick", {5, 10700000}, 5010u, 0},
        {"a tick passed", {5, 12000000}, 5010u, 0},
        // Tick 2^32 - 3, 500 us in; due 4 ms after the wrap to 0.
        {"across the wrap", {4294967, 293500000}, 4u, 6500},
        {"reached after the wrap", {4294967, 300000000}, 4u, 0},
        // A due tick over 2^31 ms ahead is one that has long passed.
        {"half the counter ahead", {5, 0}, 5000u + 0x80000000u, 0},
        {"just under half ahead", {5, 0}, 5000u + 0x7FFFFFFFu, 0x7FFFFFFFLL * 1000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MicrosecondsUntilTick(c.now, c.due), c.us) << c.name;
    }
}

TEST(TickCountTest, IsTimeSinceBootNotSinceTheProcessStarted) {
    timespec before{}, after{};
    clock_gettime(CLOCK_MONOTONIC, &before);
    const std::uint32_t ticks = TickCount();
    clock_gettime(CLOCK_MONOTONIC, &after);
    EXPECT_GE(static_cast<std::int32_t>(ticks - TickCountAt(before)), 0);
    EXPECT_GE(static_cast<std::int32_t>(TickCountAt(after) - ticks), 0);
    // And it never runs backwards.
    std::uint32_t last = TickCount();
    for (int i = 0; i < 1000; ++i) {
        const std::uint32_t now = TickCount();
        ASSERT_GE(static_cast<std::int32_t>(now - last), 0);
        last = now;
    }
}

TEST(DpiTest, XftDpiValuesReadAsWholeDotsPerInchHeldToASaneRange) {
    struct Case {
        const char* value;
        int dpi;
    };
    const Case cases[] = {
        {"96", 96},     {"120", 120},  {"144", 144}, {"192", 192},  {"  192", 192}, {"192\t", 192},
        {"143.6", 144}, {"96.0", 96},  {"47", 48},   {"1", 48},     {"481", 480},   {"100000", 480},
        {"1e300", 480}, {nullptr, 96}, {"", 96},     {"abc", 96},   {"192dpi", 96}, {"0", 96},
        {"-192", 96},   {"nan", 96},   {"inf", 96},  {"1e999", 96},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DpiFromResourceValue(c.value), c.dpi) << (c.value ? c.value : "(unset)");
    }
}

TEST(DpiTest, TheResourceDatabaseGivesXftDpiOrTheDefault) {
    struct Case {
        const char* resources;
        int dpi;
    };
    const Case cases[] = {
        {"Xft.dpi:\t192\n", 192},
        {"Xcursor.size:\t24\nXft.antialias:\t1\nXft.dpi:\t144\nXft.hinting:\t1\n", 144},
        {"*dpi:\t120\n", 120},  // what xrdb makes of a wildcard line
        {"Xft.dpi:\tbig\n", 96},
        {"Xft.dpi:\t5000\n", 480},
        {"Xcursor.size:\t24\n", 96},
        {"", 96},
        {nullptr, 96},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DpiFromResources(c.resources), c.dpi) << (c.resources ? c.resources : "(none)");
    }
}

// ---- SIGINT and SIGTERM ---------------------------------------------------------
// Each case runs in a process of its own (a death test's), since the mask and
// the dispositions are the whole process's.

// Whether `sig` is blocked in the calling thread.
bool Blocked(int sig) {
    sigset_t mask;
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    return sigismember(&mask, sig) == 1;
}

class EndSignalsDeathTest : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(EndSignalsDeathTest, ASignalWaitsOnTheDescriptorInsteadOfEndingTheProcess) {
    for (const int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(strsignal(sig));
        const auto run = [sig] {
            signal(sig, SIG_DFL);
            const int fd = BlockEndSignals();
            // A thread started afterwards has them blocked too: none is
            // interrupted, whichever the kernel would pick.
            bool blockedElsewhere = false;
            std::thread([&] { blockedElsewhere = Blocked(SIGINT) && Blocked(SIGTERM); }).join();
            const bool before = EndSignalWaits(fd);
            kill(getpid(), sig);
            const bool waits = EndSignalWaits(fd);
            const bool stillWaits = EndSignalWaits(fd);  // asking does not read it
            TakeEndSignal(fd);
            const bool taken = !EndSignalWaits(fd);
            std::fprintf(stderr, "fd %d, elsewhere %d, before %d, waits %d %d, taken %d\n", fd >= 0,
                         blockedElsewhere, before, waits, stillWaits, taken);
            std::exit(0);
        };
        EXPECT_EXIT(run(), testing::ExitedWithCode(0),
                    "fd 1, elsewhere 1, before 0, waits 1 1, taken 1");
    }
}

TEST_F(EndSignalsDeathTest, ASignalIgnoredAtTheStartStaysIgnoredAndUnblocked) {
    const auto run = [] {
        signal(SIGINT, SIG_IGN);
        signal(SIGTERM, SIG_DFL);
        const int fd = BlockEndSignals();
        kill(getpid(), SIGINT);  // ignored: neither pending nor read
        const bool intWaits = EndSignalWaits(fd);
        struct sigaction now {};
        sigaction(SIGINT, nullptr, &now);
        std::fprintf(stderr, "SIGINT ignored %d blocked %d waits %d; SIGTERM blocked %d\n",
                     now.sa_handler == SIG_IGN, Blocked(SIGINT), intWaits, Blocked(SIGTERM));
        std::exit(0);
    };
    EXPECT_EXIT(run(), testing::ExitedWithCode(0),
                "SIGINT ignored 1 blocked 0 waits 0; SIGTERM blocked 1");
}

TEST(EndSignalsTest, NoDescriptorNeverWaits) {
    EXPECT_FALSE(EndSignalWaits(-1));
    TakeEndSignal(-1);  // and reading it is harmless
}

// ---- A desktop that cannot be opened -------------------------------------------------

// A display number past those the tests' X servers take (tests/support/
// xsession.py) that no X server holds now: no socket for it in
// /tmp/.X11-unix, no lock file, and no abstract socket of that name (which
// servers whose /tmp is another's leave in the shared namespace); 0 if none
// in the range is free.
int FreeDisplayNumber() {
    std::set<int> taken;
    std::ifstream sockets("/proc/net/unix");
    const std::string prefix = "@/tmp/.X11-unix/X";
    for (std::string line; std::getline(sockets, line);) {
        const auto at = line.find(prefix);
        if (at != std::string::npos) taken.insert(std::atoi(line.c_str() + at + prefix.size()));
    }
    for (int n = 30000; n < 31000; ++n) {
        const std::string number = std::to_string(n);
        if (!taken.count(n) && access(("/tmp/.X11-unix/X" + number).c_str(), F_OK) != 0 &&
            access(("/tmp/.X" + number + "-lock").c_str(), F_OK) != 0) {
            return n;
        }
    }
    return 0;
}

// Runs with DISPLAY as the case sets it, and puts it back afterwards.
class NoDesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* d = std::getenv("DISPLAY")) m_display = d;
    }
    void TearDown() override {
        if (m_display.empty()) {
            unsetenv("DISPLAY");
        } else {
            setenv("DISPLAY", m_display.c_str(), 1);
        }
    }
    std::string m_display;
};

TEST_F(NoDesktopTest, SaysInOneLineWhyAndWhichDisplay) {
    struct Case {
        const char* display;  // null: unset
        const char* says;
    };
    // A display number no server has: the socket is missing, so the
    // connection is refused at once. A name that is no display's has nothing
    // to add to itself.
    const int number = FreeDisplayNumber();
    ASSERT_NE(number, 0) << "every display number from 30000 to 30999 is taken";
    const std::string absent = ":" + std::to_string(number);
    const std::string absentSays =
        "cannot open the display " + absent + " (no server is listening)";
    const Case cases[] = {
        {nullptr, "cannot open a window: DISPLAY is not set"},
        {"", "cannot open a window: DISPLAY is not set"},
        {absent.c_str(), absentSays.c_str()},
        {"no display", "cannot open the display no display"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.display ? c.display : "(unset)");
        if (c.display) {
            setenv("DISPLAY", c.display, 1);
        } else {
            unsetenv("DISPLAY");
        }
        unsetenv("WAYLAND_DISPLAY");
        testing::internal::CaptureStderr();
        const bool opened = OpenDesktop();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(opened);
        EXPECT_EQ(err, std::string("orvenna: ") + c.says + "\n");
    }
}

}  // namespace
