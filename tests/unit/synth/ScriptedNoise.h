// A scripted noise module for the generator tests: its two entry points
// record every call and answer from a script the test sets.
#pragma once

#include <functional>
#include <vector>

#include "core/Colour.h"
#include "synth/NoiseModule.h"

struct NoiseCall {
    int x, y, seed, extra;
    double paramA, paramB;
    int count;
};

struct ColourCall {
    Colour first, second;
    double weight;
};

class ScriptedNoise {
public:
    // Binds the scripted entry points in place of the library's; restores the
    // previous ones when it goes.
    ScriptedNoise();
    ~ScriptedNoise();
    ScriptedNoise(const ScriptedNoise&) = delete;
    ScriptedNoise& operator=(const ScriptedNoise&) = delete;

    // Value PerlinNoise2d returns for a call; 0.5 unless set.
    std::function<double(const NoiseCall&)> noise;

    std::vector<NoiseCall> noiseCalls;
    std::vector<ColourCall> colourCalls;

    // GetNoiseColor answers call number n with kColourTag + n, so a map entry
    // tells which call filled it.
    static constexpr Colour kColourTag = 0x00A00000;

private:
    PerlinNoise2dFn previousNoise_;
    GetNoiseColorFn previousColour_;
};
