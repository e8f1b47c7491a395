// A noise library that breaks every promise a noise library makes: its noise
// values run through NaN, both infinities, the largest finite doubles, the
// smallest denormal, negative values and values of 1 and above; its colour
// mix ignores the weight's range, sets the top byte and answers a weight that
// is not a number with all bits set. The exported names and signatures are the
// real library's, so the program binds it like the real one.
//
// The colours stay bright enough for a frame to show something.
#include <cstdint>
#include <limits>

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kValues[] = {
    std::numeric_limits<double>::quiet_NaN(),
    kInf,
    -kInf,
    std::numeric_limits<double>::max(),
    -std::numeric_limits<double>::max(),
    std::numeric_limits<double>::denorm_min(),
    -0.0,
    -0.5,
    -1.0 / 6.0,
    5.0 / 6.0,
    1.0,
    1.5,
    7.0,
    -1e9,
    2147483648.0,
    0.3,
};
constexpr unsigned kValueCount = sizeof kValues / sizeof kValues[0];

}  // namespace

extern "C" __attribute__((visibility("default"))) double PerlinNoise2d(int x, int y, int seed, int,
                                                                       double, double, int count) {
    // Unsigned arithmetic: wrapping is intended and defined.
    const std::uint32_t h = static_cast<std::uint32_t>(x) * 73856093u ^
                            static_cast<std::uint32_t>(y) * 19349663u ^
                            static_cast<std::uint32_t>(seed) * 83492791u ^
                            static_cast<std::uint32_t>(count) * 2654435761u;
    return kValues[(h >> 7) % kValueCount];
}

extern "C" __attribute__((visibility("default"))) std::uint32_t GetNoiseColor(std::uint32_t first,
                                                                              std::uint32_t second,
                                                                              double weight) {
    if (weight != weight) return 0xFFFFFFFFu;
    return (weight < 0.5 ? first : second) | 0xC0000000u | 0x00404040u;
}
