// A noise library with PerlinNoise2d but without GetNoiseColor: binding it
// must fail as if no library were there.
extern "C" __attribute__((visibility("default"))) double PerlinNoise2d(int, int, int, int, double,
                                                                       double, int) {
    return 0.5;
}
