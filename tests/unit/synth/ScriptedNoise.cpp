// ScriptedNoise: the entry points that record each call and answer from the script.
#include "tests/unit/synth/ScriptedNoise.h"

#include <cstddef>

namespace {

ScriptedNoise* active = nullptr;

// PerlinNoise2d's stand-in: record the call, answer with the script's value (0.5 without one).
double RecordNoise(int x, int y, int seed, int extra, double paramA, double paramB, int count) {
    const NoiseCall call{x, y, seed, extra, paramA, paramB, count};
    {
        const std::lock_guard<std::mutex> hold(active->lock);
        active->noiseCalls.push_back(call);
    }
    return active->noise ? active->noise(call) : 0.5;
}

// GetNoiseColor's stand-in: record the call, answer with the script's colour,
// else with kColourTag plus the call's number.
Colour RecordColour(Colour first, Colour second, double weight) {
    const ColourCall call{first, second, weight};
    std::size_t number;
    {
        const std::lock_guard<std::mutex> hold(active->lock);
        active->colourCalls.push_back(call);
        number = active->colourCalls.size() - 1;
    }
    if (active->colour) return active->colour(call);
    return ScriptedNoise::kColourTag + static_cast<Colour>(number);
}

}  // namespace

ScriptedNoise::ScriptedNoise()
    : previousNoise_(PerlinNoise2d),
      previousColour_(GetNoiseColor),
      previousRow_(PerlinNoise2dRow) {
    active = this;
    PerlinNoise2d = RecordNoise;
    GetNoiseColor = RecordColour;
    PerlinNoise2dRow = nullptr;
}

ScriptedNoise::~ScriptedNoise() {
    PerlinNoise2d = previousNoise_;
    GetNoiseColor = previousColour_;
    PerlinNoise2dRow = previousRow_;
    active = nullptr;
}
