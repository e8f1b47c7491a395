#include "ScriptedNoise.h"

namespace {

ScriptedNoise* active = nullptr;

double RecordNoise(int x, int y, int seed, int extra, double paramA, double paramB, int count) {
    const NoiseCall call{x, y, seed, extra, paramA, paramB, count};
    active->noiseCalls.push_back(call);
    return active->noise ? active->noise(call) : 0.5;
}

Colour RecordColour(Colour first, Colour second, double weight) {
    active->colourCalls.push_back({first, second, weight});
    return ScriptedNoise::kColourTag + static_cast<Colour>(active->colourCalls.size() - 1);
}

}  // namespace

ScriptedNoise::ScriptedNoise() : previousNoise_(PerlinNoise2d), previousColour_(GetNoiseColor) {
    active = this;
    PerlinNoise2d = RecordNoise;
    GetNoiseColor = RecordColour;
}

ScriptedNoise::~ScriptedNoise() {
    PerlinNoise2d = previousNoise_;
    GetNoiseColor = previousColour_;
    active = nullptr;
}
