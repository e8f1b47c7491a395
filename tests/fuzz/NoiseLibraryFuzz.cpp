// The real noise library, bound the way the program binds it, asked with any
// arguments. Memory and undefined-behaviour faults (signed overflow in the
// hash, a real-to-integer conversion out of range) are caught by the
// sanitizers, with which the library is built here like everything else.
//
// GetNoiseColor, at any weight, must give per channel a value between the two
// colours, exactly the first at weight 0 and the second at weight 1, move
// towards the second as the weight rises within [0, 1], and leave the top
// byte 0. PerlinNoise2d, called as the generators call it, must give a value
// in [0, 1]; called with anything else it must merely come back.
// PerlinNoise2dRow, with any arguments, must give PerlinNoise2d's bits at
// every sample of the row and write nothing past its end.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "synth/NoiseModule.h"
#include "tests/fuzz/FuzzInput.h"

namespace {

unsigned Channel(Colour c, int shift) { return (c >> shift) & 0xFFu; }

unsigned Distance(unsigned a, unsigned b) { return a > b ? a - b : b - a; }

// GetNoiseColor with two colours and two weights from the input: the ends are
// the colours themselves, a mix stays between them, and more weight moves it
// no further from the second.
void CheckColours(FuzzInput& in) {
    const Colour first = in.Take<Colour>() & 0xFFFFFFu;
    const Colour second = in.Take<Colour>() & 0xFFFFFFu;
    const double w1 = in.Take<double>();
    const double w2 = in.Take<double>();

    if (GetNoiseColor(first, second, 0.0) != first) FuzzFail("weight 0 does not give the first");
    if (GetNoiseColor(first, second, 1.0) != second) FuzzFail("weight 1 does not give the second");
    const Colour m1 = GetNoiseColor(first, second, w1);
    const Colour m2 = GetNoiseColor(first, second, w2);
    for (Colour m : {m1, m2}) {
        if (m >> 24) FuzzFail("mixed colour has bits above the blue byte");
        for (int shift : {0, 8, 16}) {
            const unsigned a = Channel(first, shift), b = Channel(second, shift);
            const unsigned c = Channel(m, shift);
            if (c < (a < b ? a : b) || c > (a < b ? b : a)) {
                FuzzFail("mixed channel outside the two colours");
            }
        }
    }
    if (w1 >= 0.0 && w1 <= w2 && w2 <= 1.0) {
        for (int shift : {0, 8, 16}) {
            const unsigned b = Channel(second, shift);
            if (Distance(Channel(m2, shift), b) > Distance(Channel(m1, shift), b)) {
                FuzzFail("a larger weight moved away from the second colour");
            }
        }
    }
}

// The (paramA, paramB, count) triples of the generators' calls.
struct Field {
    double a, b;
    int count;
};
constexpr Field kFields[] = {
    {0.1, 0.65, 6}, {0.04, 1.2, 3}, {0.9, 0.6, 5}, {0.9, 0.65, 5}, {0.4, 0.35, 2}};

// PerlinNoise2d with arguments from the input: any arguments must not crash,
// and the generators' own calls must answer within [0, 1].
void CheckNoise(FuzzInput& in) {
    const std::uint8_t how = in.Take<std::uint8_t>();
    const int x = in.Take<std::int32_t>();
    const int y = in.Take<std::int32_t>();
    const int seed = in.Take<std::int32_t>();
    if (how & 0x80) {
        // Anything at all; a count beyond a few dozen octaves is a caller's
        // request for a long computation, not a fault, so it stays small.
        const int extra = in.Take<std::int32_t>();
        const double a = in.Take<double>();
        const double b = in.Take<double>();
        const int count = static_cast<int>(how & 0x1F) - 4;  // -4 .. 27
        (void)PerlinNoise2d(x, y, seed, extra, a, b, count);
        return;
    }
    // As the generators call it: a map sample (any, since a library cannot know
    // the map), a seed below 50000 and one of the five fields.
    const Field& f = kFields[how % 5];
    const int s = static_cast<int>(static_cast<unsigned>(seed) % 50000u);
    const double p = PerlinNoise2d(x, y, s, 0, f.a, f.b, f.count);
    if (!(p >= 0.0 && p <= 1.0)) FuzzFail("noise value outside [0, 1]");
}

// A row of up to 40 samples from anywhere, with any arguments, against
// PerlinNoise2d sample by sample.
void CheckRow(FuzzInput& in) {
    const int n = static_cast<int>(in.Take<std::uint8_t>() % 42) - 1;  // -1 .. 40
    const int x0 = in.Take<std::int32_t>();
    const int y = in.Take<std::int32_t>();
    const int seed = in.Take<std::int32_t>();
    const int extra = in.Take<std::int32_t>();
    const double a = in.Take<double>();
    const double b = in.Take<double>();
    const int count = static_cast<int>(in.Take<std::uint8_t>() % 32) - 4;  // -4 .. 27
    double out[41];
    for (double& v : out) v = -1.0;
    PerlinNoise2dRow(x0, y, n, seed, extra, a, b, count, out);
    for (int i = 0; i < n; ++i) {
        const int x = static_cast<int>(static_cast<std::uint32_t>(x0) + static_cast<unsigned>(i));
        const double expected = PerlinNoise2d(x, y, seed, extra, a, b, count);
        if (std::memcmp(&out[i], &expected, sizeof expected) != 0) {
            FuzzFail("the row entry differs from PerlinNoise2d");
        }
    }
    if (out[n < 0 ? 0 : n] != -1.0) FuzzFail("the row entry wrote past the row");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!LoadNoiseModule() || PerlinNoise2dRow == nullptr) {
        std::fprintf(stderr, "the noise library did not load from beside this program\n");
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput in(data, size);
    while (in.Left() > 0) {
        switch (in.Take<std::uint8_t>() % 3) {
            case 0: CheckColours(in); break;
            case 1: CheckNoise(in); break;
            default: CheckRow(in);
        }
    }
    return 0;
}
