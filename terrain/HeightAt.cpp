// Ground height between the grid samples: a two-stage smoothstep blend.
//
// Off the near edges (u < 1 or v < 1) the ground is kOffGridHeight. Inside the
// grid the four row-major neighbours are blended; in the last column and row
// of cells those reads run on into the next row and the zero spare entries,
// so the ground falls off there. Past the far edges the reads go on through
// the array as the row-major positions say, and any position past its end
// reads as height 0, like the spare entries: nothing outside the array is
// read. A coordinate that is NaN, infinite or too large for a 32-bit integer
// cannot be truncated to a grid index, so it gives kOffGridHeight as well.
#include <cstdint>

#include "core/Constants.h"
#include "terrain/Terrain.h"

namespace {

// 2^31, the smallest float too large for int32: truncation is defined below it.
constexpr float kIndexLimit = 2147483648.0f;

}  // namespace

// a x (3s^2 - 2s^3) + b x (3t^2 - 2t^3) with s = 1 - t, weights in double.
float SmoothBlend(float a, float b, float t) {
    const double s = 1.0 - t;
    const double td = t;
    const double w0 = 3.0 * s * s - 2.0 * s * s * s;
    const double w1 = 3.0 * td * td - 2.0 * td * td * td;
    return static_cast<float>(a * w0 + b * w1);
}

float SampleHeight(std::uint32_t byte, double heightScale) {
    return static_cast<float>(static_cast<double>(byte) * kByteToUnit * heightScale);
}

float BlendCell(float p0, float p1, float q0, float q1, float fu, float fv) {
    const float nearHeight = SmoothBlend(p0, p1, fu);
    const float farHeight = SmoothBlend(q0, q1, fu);
    return SmoothBlend(nearHeight, farHeight, fv);
}

float CTerrain::HeightAt(float u, float v) const {
    // Written so that NaN fails the test too.
    if (!(u >= 1.0f && v >= 1.0f)) return kOffGridHeight;
    if (u >= kIndexLimit || v >= kIndexLimit) return kOffGridHeight;

    const std::int32_t iu = static_cast<std::int32_t>(u);
    const std::int32_t iv = static_cast<std::int32_t>(v);
    const float fu = u - static_cast<float>(iu);
    const float fv = v - static_cast<float>(iv);

    // Positions in 64 bits: far past the grid, iv x columns overflows int32.
    const std::int64_t columns = m_nColumns;
    const std::int64_t entries =
        m_pHeights ? (columns + 1) * (static_cast<std::int64_t>(m_nRows) + 1) : 0;
    const auto sample = [&](std::int64_t position) -> float {
        const std::uint32_t byte =
            (position >= 0 && position < entries) ? RedOf(m_pHeights[position]) : 0u;
        return SampleHeight(byte, m_dHeightScale);
    };

    const std::int64_t nearRow = iv * columns + iu;
    const std::int64_t farRow = (iv + std::int64_t{1}) * columns + iu;
    return BlendCell(sample(nearRow), sample(nearRow + 1), sample(farRow), sample(farRow + 1), fu,
                     fv);
}
