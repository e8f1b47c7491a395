// The patch grid's arithmetic, the making of one patch and the ground inside it.
#include "terrain/Patch.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include "terrain/Terrain.h"

namespace {

constexpr std::int64_t kSampleMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kSampleMax = std::numeric_limits<std::int32_t>::max();

// k / d rounded toward minus infinity, for d > 0.
std::int64_t FloorDivide(std::int64_t k, std::int64_t d) {
    return k >= 0 ? k / d : -((-k + d - 1) / d);
}

}  // namespace

// The first index is the smallest whose origin is not below INT32_MIN, the
// last the largest whose far edge is not above INT32_MAX.
PatchGrid::PatchGrid(int samples)
    : m_nSamples(samples),
      m_nFirst(static_cast<std::int32_t>(-FloorDivide(-kSampleMin, samples - 1))),
      m_nLast(static_cast<std::int32_t>(FloorDivide(kSampleMax, samples - 1) - 1)) {}

std::int32_t PatchGrid::IndexOf(std::int64_t k) const {
    const std::int64_t index = FloorDivide(k, Cells());
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(index, m_nFirst, m_nLast));
}

PatchGrid::Place PatchGrid::PlaceOf(double u) const {
    const auto first = static_cast<double>(FirstSample());
    const auto last = static_cast<double>(LastSample());
    // Written so that NaN goes to the first sample too.
    if (!(u >= first)) u = first;
    if (u > last) u = last;
    std::int64_t whole = static_cast<std::int64_t>(std::floor(u));
    // The last sample is the far edge of the last patch's last cell.
    if (whole == LastSample()) whole = LastSample() - 1;
    const auto fraction = static_cast<float>(u - static_cast<double>(whole));
    const std::int32_t index = IndexOf(whole);
    return {index, static_cast<int>(whole - std::int64_t{Origin(index)}), fraction};
}

double PatchGrid::KeepOnLand(double world) const {
    const double u = SampleOfWorld(world);
    if (u < static_cast<double>(FirstSample())) return WorldOfSample(FirstSample());
    if (u > static_cast<double>(LastSample())) return WorldOfSample(LastSample());
    return world;
}

std::shared_ptr<const Patch> MakePatch(const PatchGrid& grid, PatchKey key,
                                       const PatchSource& source) {
    auto patch = std::make_shared<Patch>();
    const int samples = grid.Samples();
    const std::size_t count = static_cast<std::size_t>(samples) * samples;
    patch->key = key;
    patch->x0 = grid.Origin(key.px);
    patch->y0 = grid.Origin(key.py);
    patch->samples = samples;
    patch->heights = std::make_unique<std::uint8_t[]>(count);
    patch->colours = std::make_unique<Colour[]>(count);
    source(patch->x0, patch->y0, samples, patch->heights.get(), patch->colours.get());
    const auto [lowest, highest] =
        std::minmax_element(patch->heights.get(), patch->heights.get() + count);
    patch->lowest = *lowest;
    patch->highest = *highest;
    return patch;
}

float PatchGroundAt(const Patch& patch, int cellU, int cellV, float fu, float fv) {
    const auto sample = [&patch](int j, int i) {
        return SampleHeight(patch.HeightByte(j, i), kWorldHeightScale);
    };
    return BlendCell(sample(cellU, cellV), sample(cellU + 1, cellV), sample(cellU, cellV + 1),
                     sample(cellU + 1, cellV + 1), fu, fv);
}
