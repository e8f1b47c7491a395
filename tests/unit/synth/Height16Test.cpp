// The 16-bit heights against the bytes the noise library makes of the same
// fractions, inside and outside [0, 1].
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

#include "core/Colour.h"
#include "synth/Generators.h"
#include "synth/NoiseModule.h"

namespace {

// The 8-bit height GetNoiseColor makes of a fraction, as the height map does.
int Byte(double t) { return static_cast<int>(RedOf(GetNoiseColor(0x000000, 0xFFFFFF, t))); }

TEST(Height16, RoundsToTheLibrarysByteOrANeighbourForEveryFraction) {
    ASSERT_TRUE(LoadNoiseModule());
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    // The ends, the bytes' rounding edges and their neighbours, out of range, NaN.
    EXPECT_EQ(Height16(0.0), 0);
    EXPECT_EQ(Height16(1.0), 65535);
    EXPECT_EQ(Height16(0.5), 32768);
    EXPECT_EQ(Height16(-0.25), 0);
    EXPECT_EQ(Height16(7.0), 65535);
    EXPECT_EQ(Height16(-infinity), 0);
    EXPECT_EQ(Height16(infinity), 65535);
    EXPECT_EQ(Height16(nan), 0);
    EXPECT_EQ(Byte(nan), 0) << "the library's NaN is 0 too";
    for (int i = -2000; i <= 2 * 65535 * 4 + 2000; ++i) {
        const double t = i / (2.0 * 65535 * 4);  // steps of a quarter of a 16-bit step
        for (const double u : {t, std::nextafter(t, -1.0), std::nextafter(t, 2.0)}) {
            const int h16 = Height16(u);
            const int rounded = static_cast<int>(std::lround(h16 / 257.0));
            ASSERT_LE(std::abs(rounded - Byte(u)), 1) << "t = " << u;
        }
    }
}

}  // namespace
