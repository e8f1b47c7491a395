// Stand-ins for the noise library in the binding tests, built under the
// library's file name into folders of their own:
//   NOISE_STUB_NO_NOISE   lacks PerlinNoise2d
//   NOISE_STUB_NO_COLOUR  lacks GetNoiseColor
//   NOISE_STUB_PLANTED    has both, and says so on stderr as soon as it is
//                         loaded: a copy planted where the program must not look
//   NOISE_STUB_ROWLESS    has both and no PerlinNoise2dRow (which is optional)
#include <cstdio>

#include "core/Colour.h"

#define STUB_API extern "C" __attribute__((visibility("default")))

#if !defined(NOISE_STUB_NO_NOISE)
STUB_API double PerlinNoise2d(int, int, int, int, double, double, int) { return 0.25; }
#endif

#if !defined(NOISE_STUB_NO_COLOUR)
STUB_API Colour GetNoiseColor(Colour first, Colour, double) { return first; }
#endif

#if defined(NOISE_STUB_PLANTED)
__attribute__((constructor)) static void AnnounceLoad() {
    std::fputs("planted noise library loaded\n", stderr);
}
#endif
