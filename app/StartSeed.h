// StartSeed: the seed the start-up gives the run-time random generator.
#pragma once

#include <cstdint>

// Make every later StartSeed() return `seed` instead of the tick counter, so
// that a terrain can be made again (the command line's --seed).
void ChooseStartSeed(std::uint32_t seed);

// The chosen seed, or else the tick counter now: a new terrain at every start.
std::uint32_t StartSeed();
