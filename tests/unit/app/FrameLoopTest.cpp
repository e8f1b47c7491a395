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

}  // namespace
