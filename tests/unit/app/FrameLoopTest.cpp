// Frame pacing of the paint handler: at most one frame per 10 ms, wrap-safe.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>

#include "app/FrameLoop.h"

namespace {

struct PaceCase {
    const char* name;
    std::uint32_t last;
    std::uint32_t now;
    bool renders;
};

void PrintTo(const PaceCase& c, std::ostream* os) {
    *os << c.name << " (last " << c.last << ", now " << c.now << ")";
}

class FrameDueTest : public ::testing::TestWithParam<PaceCase> {};

TEST_P(FrameDueTest, RendersOnlyWhenTenMillisecondsHavePassed) {
    const PaceCase& c = GetParam();
    std::uint32_t last = c.last;
    EXPECT_EQ(FrameDue(c.now, last), c.renders);
    // A rendered frame moves the mark to now; a skipped paint leaves it alone.
    EXPECT_EQ(last, c.renders ? c.now : c.last);
}

INSTANTIATE_TEST_SUITE_P(
    Ticks, FrameDueTest,
    ::testing::Values(
        PaceCase{"FirstPaint", 0u, 123456u, true}, PaceCase{"SameTick", 5000u, 5000u, false},
        PaceCase{"NineMs", 5000u, 5009u, false}, PaceCase{"TenMs", 5000u, 5010u, true},
        PaceCase{"LongPause", 5000u, 905000u, true}, PaceCase{"WrapTenMs", 0xFFFFFFFAu, 4u, true},
        PaceCase{"WrapEightMs", 0xFFFFFFFAu, 2u, false},
        // The counter already past 2^31 at the first paint: the
        // signed difference to 0 is negative, yet a frame is due.
        PaceCase{"FirstPaintAfter2To31", 0u, 0x80000000u, true},
        PaceCase{"FirstPaintNearWrap", 0u, 0xFFFFFFF0u, true}),
    [](const ::testing::TestParamInfo<PaceCase>& info) { return info.param.name; });

// A paint event every millisecond gives one frame per 10 ms, also across the wrap.
TEST(FrameDueLoopTest, ContinuousPaintsRenderEveryTenthTick) {
    for (std::uint32_t start : {1000u, 0xFFFFFF00u}) {
        std::uint32_t last = 0;
        int frames = 0;
        std::uint32_t previousFrame = 0;
        for (std::uint32_t t = 0; t < 1000; ++t) {
            const std::uint32_t now = start + t;
            if (FrameDue(now, last)) {
                if (frames > 0) {
                    EXPECT_EQ(now - previousFrame, 10u) << "at tick " << now;
                }
                previousFrame = now;
                ++frames;
            }
        }
        EXPECT_EQ(frames, 100) << "starting at " << start;
    }
}

// The wait a paint hands the platform is the time to the first tick at which
// FrameDue renders: never later (a late frame), and never earlier while it is
// not yet due (a wasted paint, or a spin when the wait is 0).
TEST(FrameWaitTest, IsTheTimeToTheFirstTickThatRenders) {
    struct Case {
        std::uint32_t last;
        std::uint32_t now;
        std::uint32_t wait;
    };
    const Case cases[] = {
        {5000u, 5000u, 10u},
        {5000u, 5003u, 7u},
        {5000u, 5009u, 1u},
        {5000u, 5010u, 0u},
        {5000u, 905000u, 0u},
        {0u, 123456u, 0u},
        {0xFFFFFFFAu, 0xFFFFFFFFu, 5u},  // the counter wraps before the next frame
        {0xFFFFFFFAu, 2u, 2u},           // and after it
        {0xFFFFFFFAu, 4u, 0u},
        {0u, 0x80000000u, 0u},  // the first paint with the counter past 2^31
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FrameWait(c.now, c.last), c.wait) << "last " << c.last << ", now " << c.now;
    }
    for (std::uint32_t last : {5000u, 0xFFFFFFFAu, 0xFFFFFFFFu}) {
        for (std::uint32_t now = last - 3; now != last + 14; ++now) {
            const std::uint32_t wait = FrameWait(now, last);
            std::uint32_t mark = last;
            EXPECT_EQ(FrameDue(now, mark), wait == 0) << "last " << last << ", now " << now;
            if (wait == 0) continue;
            std::uint32_t atDue = last, justBefore = last;
            EXPECT_TRUE(FrameDue(now + wait, atDue)) << "last " << last << ", now " << now;
            EXPECT_FALSE(FrameDue(now + wait - 1, justBefore))
                << "last " << last << ", now " << now;
        }
    }
}

}  // namespace
