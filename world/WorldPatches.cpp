// WorldPatches: one region of the world per patch, synthesised on its caller's thread.
#include "world/WorldPatches.h"

#include <cstddef>

WorldPatchFill WorldPatches(const World& world) {
    return [&world](std::int32_t x0, std::int32_t y0, int samples, std::uint8_t* heights,
                    Colour* colours) {
        const RegionMaps maps = world.Synthesise({x0, y0, samples, samples}, false, 1);
        for (std::size_t k = 0; k < maps.colours.size(); ++k) {
            heights[k] = static_cast<std::uint8_t>(RedOf(maps.heights[k]));
            colours[k] = maps.colours[k];
        }
    };
}
