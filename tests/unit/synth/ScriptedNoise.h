// A scripted noise module for the generator tests: its two entry points
// record every call and answer from a script the test sets.
//
// The generators may call it from several threads. Recording is locked, so the
// lists then hold every call, in no fixed order; a test that reads the order,
// or the call numbers in kColourTag answers, runs the generators on one thread.
// A threaded test sets `colour` so that each answer depends on the call alone.
#pragma once

#include <functional>
#include <mutex>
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
    // Binds the scripted entry points in place of the library's, with no row
    // entry (so a row's noise comes sample by sample through PerlinNoise2d);
    // restores the previous ones when it goes.
    ScriptedNoise();
    ~ScriptedNoise();
    ScriptedNoise(const ScriptedNoise&) = delete;
    ScriptedNoise& operator=(const ScriptedNoise&) = delete;

    // Value PerlinNoise2d returns for a call; 0.5 unless set. Called without
    // the lock, so it must be safe on several threads (a pure function is).
    std::function<double(const NoiseCall&)> noise;
    // Colour GetNoiseColor returns for a call; kColourTag + the call's number
    // unless set. Called without the lock, like `noise`.
    std::function<Colour(const ColourCall&)> colour;

    std::vector<NoiseCall> noiseCalls;
    std::vector<ColourCall> colourCalls;

    // GetNoiseColor answers call number n with kColourTag + n, so a map entry
    // tells which call filled it.
    static constexpr Colour kColourTag = 0x00A00000;

    // Guards the two lists while the entry points append to them.
    std::mutex lock;

private:
    PerlinNoise2dFn previousNoise_;
    GetNoiseColorFn previousColour_;
    PerlinNoise2dRowFn previousRow_;
};
