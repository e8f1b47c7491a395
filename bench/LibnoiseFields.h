// The noise fields the generators read for a sample, as libnoise's Perlin
// modules with the same frequency, persistence and octave count: the
// reference that the noise and export benchmarks measure against.
#pragma once

#include <libnoise/noise.h>

// One field: the generators' two parameters and its octave count.
struct Field {
    double a, b;
    int count;
};

// The height map's two fields, then each of the three layers' three, in the
// order the generators read them.
constexpr Field kHeightFields[] = {{0.1, 0.65, 6}, {0.04, 1.2, 3}};
constexpr Field kLayerFields[] = {{0.9, 0.6, 5}, {0.9, 0.65, 5}, {0.4, 0.35, 2}};
constexpr int kLayers = 3;

// A libnoise module for `field`: our library's frequency scale (0.15) times
// the field's first parameter.
inline noise::module::Perlin LibnoiseModule(const Field& field) {
    noise::module::Perlin perlin;
    perlin.SetFrequency(0.15 * field.a);
    perlin.SetPersistence(field.b);
    perlin.SetOctaveCount(field.count);
    return perlin;
}
