// HeightAt on small grids, the 1 x 1 default grid and long thin ones, asked
// at any pair of floats. The grid is filled from a source of exactly
// columns x rows entries, so ASan sees any read past the source or past the
// terrain's own arrays.
//
// Beyond memory safety the result must be the off-grid height whenever u or v
// is below 1 or not a number, and otherwise lie between the lowest and highest
// sample heights, counting the 0 that the spare entries and the reads past
// the array give: the two smoothstep weights are never negative and sum to 1.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/Constants.h"
#include "terrain/Terrain.h"
#include "tests/fuzz/FuzzInput.h"

namespace {

// Fail unless HeightAt(u, v) is kOffGridHeight off the near edges, and
// elsewhere finite and within the samples' range [low, high].
void CheckQuery(const CTerrain& t, float u, float v, float low, float high) {
    const float h = t.HeightAt(u, v);
    if (!(u >= 1.0f && v >= 1.0f)) {
        if (h != kOffGridHeight) FuzzFail("off the near edges the height is not kOffGridHeight");
        return;
    }
    if (h == kOffGridHeight) return;  // coordinates past the int32 range
    if (!std::isfinite(h)) FuzzFail("height is not finite");
    // The blend rounds to float three times; allow a few ulps of the largest sample.
    const float slack = 4.0f * std::nextafter(std::max(std::fabs(low), std::fabs(high)), INFINITY) *
                        std::numeric_limits<float>::epsilon();
    if (h < low - slack || h > high + slack) FuzzFail("height outside the range of the samples");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput in(data, size);
    const std::uint8_t shape = in.Take<std::uint8_t>();

    CTerrain t;
    if (shape & 0x80) {
        // Grid sizes 1..16 by 1..16: 1 x 1, 1 x N and N x 1 included.
        const int columns = 1 + (shape & 0x0F);
        const int rows = 1 + (in.Take<std::uint8_t>() & 0x0F);
        std::vector<Colour> source(static_cast<std::size_t>(columns) * rows);
        for (Colour& c : source) c = in.Take<Colour>();
        t.SetHeights(source.data(), columns, rows);
        // The program's scale, or any finite one up to the height of a float.
        const double scale = in.Take<double>();
        t.SetHeightScale((shape & 0x40) && std::isfinite(scale) && std::fabs(scale) < 1e36 ? scale
                                                                                           : 400.0);
    }
    // Otherwise the default 1 x 1 grid of the failed start-up.

    float low = 0.0f;
    float high = 0.0f;
    const std::size_t entries = static_cast<std::size_t>(t.m_nColumns + 1) * (t.m_nRows + 1);
    for (std::size_t k = 0; k < entries; ++k) {
        const float s =
            static_cast<float>((t.m_pHeights[k] & 0xFFu) * kByteToUnit * t.m_dHeightScale);
        low = std::min(low, s);
        high = std::max(high, s);
    }

    while (!in.Empty()) {
        const float u = in.Take<float>();
        const float v = in.Take<float>();
        CheckQuery(t, u, v, low, high);
    }
    return 0;
}
