// The endless world's ground and patch places at any pair of doubles (NaN,
// infinities, the ends of the 32-bit sample range, far beyond them), with an
// eye anywhere: nothing is read outside a patch, no patch is asked for
// outside the range, the place is a cell of its patch, and the ground lies
// within the heights a sample can have.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "terrain/PatchSet.h"
#include "terrain/Terrain.h"
#include "tests/fuzz/FuzzInput.h"

namespace {

// Land whose bytes cover the whole range; checks the source's own promise.
void Source(std::int32_t x0, std::int32_t y0, int samples, std::uint8_t* heights, Colour* colours) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
    if (std::int64_t{x0} + samples - 1 > kMax || std::int64_t{y0} + samples - 1 > kMax) {
        FuzzFail("a patch asked for outside the 32-bit range");
    }
    for (int i = 0; i < samples; ++i) {
        for (int j = 0; j < samples; ++j) {
            const auto x = static_cast<std::uint32_t>(x0) + static_cast<std::uint32_t>(j);
            const auto y = static_cast<std::uint32_t>(y0) + static_cast<std::uint32_t>(i);
            heights[i * samples + j] = static_cast<std::uint8_t>((x * 2654435761u) ^ (y * 97u));
            colours[i * samples + j] = 0;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput in(data, size);
    PatchSetOptions options;
    options.samples = 2 + (in.Take<std::uint8_t>() & 0x3F);
    options.threads = 1;
    options.reach = 200.0;
    options.keep = 400.0;
    CPatchSet set(Source, options);
    const PatchGrid& grid = set.Grid();
    const float highest = SampleHeight(255, kWorldHeightScale);

    set.SetEye(in.Take<double>(), in.Take<double>());
    while (!in.Empty()) {
        const double u = in.Take<double>(), v = in.Take<double>();
        const PatchGrid::Place p = grid.PlaceOf(u);
        if (p.index < grid.FirstIndex() || p.index > grid.LastIndex())
            FuzzFail("patch off the land");
        if (p.cell < 0 || p.cell >= grid.Cells()) FuzzFail("cell outside its patch");
        if (!(p.fraction >= 0.0f && p.fraction <= 1.0f)) FuzzFail("fraction outside the cell");
        const float h = set.HeightAt(u, v);
        // The smoothstep weights are never negative and sum to 1; allow a few ulps.
        if (!(h >= -1e-3f && h <= highest * (1.0f + 1e-5f))) FuzzFail("ground outside the heights");
        const double x = grid.KeepOnLand(u);
        if (std::isfinite(u) && !std::isfinite(x)) FuzzFail("the eye left the plane");
    }
    set.WaitForRest();
    return 0;
}
