// The world's samples as an endless terrain's patches take them: the height
// byte (the red byte of the height map, as the bounded terrain keeps it) and
// the final colour of each sample of a square region.
#pragma once

#include <cstdint>
#include <functional>

#include "core/Colour.h"
#include "world/World.h"

// Fill the samples x samples samples whose top-left one is (x0, y0), row by
// row, each region made on the calling thread alone: a patch set spreads its
// patches over the cores itself. The function keeps `world`, which must
// outlive it; it may be called on several threads at once.
using WorldPatchFill = std::function<void(std::int32_t x0, std::int32_t y0, int samples,
                                          std::uint8_t* heights, Colour* colours)>;
WorldPatchFill WorldPatches(const World& world);
