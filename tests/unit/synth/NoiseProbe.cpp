// noise_probe: binds the noise module the way the program does and reports
// what it got, for the binding tests that copy it into scratch folders.
// Prints "bound <value of PerlinNoise2d(1, 2, 3, 0, 0.1, 0.65, 6)> row=<0|1>"
// (whether the optional row entry is bound) and exits 0, or prints
// "unbound noise=<0|1> colour=<0|1> row=<0|1>" (which pointers are set) and
// exits 3.
#include <cstdio>

#include "synth/NoiseModule.h"

int main() {
    if (LoadNoiseModule()) {
        std::printf("bound %.17g row=%d\n", PerlinNoise2d(1, 2, 3, 0, 0.1, 0.65, 6),
                    PerlinNoise2dRow != nullptr);
        return 0;
    }
    std::printf("unbound noise=%d colour=%d row=%d\n", PerlinNoise2d != nullptr,
                GetNoiseColor != nullptr, PerlinNoise2dRow != nullptr);
    return 3;
}
