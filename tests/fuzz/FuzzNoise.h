// A noise module whose every answer comes from the fuzzer's input: noise
// values are raw 64-bit patterns (any double, NaN and infinities included)
// and colours raw 32-bit words (top byte included). It is installed into the
// bound entry points, exactly where the loaded library's functions would go,
// so the generators run unchanged against it.
#pragma once

#include <cstdint>
#include <vector>

#include "synth/NoiseModule.h"

struct FuzzNoiseAnswers {
    std::vector<std::uint64_t> words;  // served in turn, from the start again when used up
    // The map size of the generator being run: PerlinNoise2d must only be
    // asked for samples inside it.
    int columns = 0;
    int rows = 0;
};

// Serve `answers` through PerlinNoise2d and, unless `colours` is given, through
// GetNoiseColor as well; `colours` (e.g. the real library's) mixes instead.
void InstallFuzzNoise(const FuzzNoiseAnswers* answers, GetNoiseColorFn colours);
