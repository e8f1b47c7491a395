// Perlin: 2-D gradient noise summed over octaves, and a two-colour mix.
// The manual is in Perlin.h.
#include "noise/Perlin.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) && !defined(PERLIN_PORTABLE)
#include <emmintrin.h>
#endif

namespace {

// ---- Settings ----------------------------------------------------------------

// Cycles per sample of the first octave for paramA = 1. With it the height
// map's fields (paramA 0.1 and 0.04) put a few mountain groups on a map of
// 250 x 250 samples, so the view from its centre meets valleys, slopes and
// snow for typical seeds.
constexpr double kPerlinFrequencyScale = 0.15;
constexpr double kPerlinMaxParamA = 1048576.0;  // 2^20
constexpr double kPerlinMaxPersistence = 4.0;
constexpr int kPerlinMaxOctaves = 16;

// Multipliers that spread lattice coordinates over the hash word (large odd
// numbers with well-mixed bits).
constexpr std::uint32_t kPerlinPrimeX = 0x9E3779B1u;
constexpr std::uint32_t kPerlinPrimeY = 0x85EBCA77u;
constexpr std::uint32_t kPerlinHashX = 0x27D4EB2Du;
constexpr std::uint32_t kPerlinHashY = 0x165667B1u;

// Each octave is turned by this much more than the one before (radians, an
// angle whose multiples never come back near a multiple of 90 degrees soon).
constexpr double kPerlinTurnCos = 0.79608379854905582;  // cos(0.65)
constexpr double kPerlinTurnSin = 0.60518640573603955;  // sin(0.65)
constexpr double kPerlinTurn2Cos = 0.26749882862458735;  // cos(1.3)
constexpr double kPerlinTurn2Sin = 0.96355818541719296;  // sin(1.3)

// Steepness of the curve that presses the normalised sum into [-1, 1]: the
// spread of the result. With it the height map gets low ground in three
// places in four, slopes and snow-capped peaks in the rest, and the palette
// fields 6 * value fall below 5 for seven samples in eight.
constexpr double kPerlinGain = 4.5;
// Gradient components come as signed 32-bit numbers; this brings them to
// [-1, 1] and applies the gain in one multiplication.
constexpr double kPerlinSumScale = kPerlinGain / 2147483648.0;

// Lattice coordinates this large or larger are brought back by the period of
// the hash (2^32 cells) before they are split into cell and fraction.
constexpr double kPerlinWrapLimit = 2147483648.0;  // 2^31
constexpr double kPerlinPeriod = 4294967296.0;     // 2^32

// Octave k reads the lattice shifted by k + 1 times this much of a cell, so
// no sample, (0, 0) included, sits on a lattice point of every octave.
constexpr double kPerlinShiftX = 0.31830988618379067;  // 1 / pi
constexpr double kPerlinShiftY = 0.61803398874989485;  // golden ratio - 1
constexpr std::uint32_t kPerlinOctaveStep = 0x9E3779B9u;

// ---- Helpers -----------------------------------------------------------------

// Mix a word thoroughly (the finaliser of MurmurHash3).
inline std::uint32_t perlin_mix(std::uint32_t h) {
    h ^= h >> 16;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    h *= 0xC2B2AE35u;
    h ^= h >> 16;
    return h;
}

// A double's bits folded into one word, for naming a field.
inline std::uint32_t perlin_fold(double v) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return static_cast<std::uint32_t>(bits ^ (bits >> 32));
}

// Quintic fade: zero first and second derivative at both ends of a cell.
inline double perlin_fade(double t) { return t * t * t * (t * (t * 6.0 - 15.0) + 10.0); }

inline double perlin_clamp(double v, double lo, double hi) {
    if (!(v >= lo)) return lo;  // also NaN
    return v > hi ? hi : v;
}

inline std::uint32_t perlin_channel(Colour c, int shift) { return (c >> shift) & 0xFFu; }

// Bring a lattice coordinate into [-2^31, 2^31) by the period of the hash:
// exact, and seamless, since the hash only sees the cell modulo 2^32.
inline double perlin_wrap(double c) {
    if (std::fabs(c) < kPerlinWrapLimit) return c;
    c = std::fmod(c, kPerlinPeriod);
    if (c >= kPerlinWrapLimit) return c - kPerlinPeriod;
    if (c < -kPerlinWrapLimit) return c + kPerlinPeriod;
    return c;
}

// The octaves are worked in pairs, lane 0 octave k and lane 1 octave k + 1;
// each pair after the first is the one before turned twice as far, at four
// times the frequency. perlin_sum returns the sum over the octaves of noise
// times amplitude and stores the sum of the squared amplitudes in *weights.
// The SSE2 and the portable version do the same arithmetic lane by lane.

#if defined(__SSE2__) && !defined(PERLIN_PORTABLE)

// Noise of one pair of octaves at lattice points (px, py), one per lane.
inline __m128d perlin_pair(__m128d px, __m128d py, __m128i seed) {
    const __m128d one = _mm_set1_pd(1.0);

    // Floor: truncate, then step down where that went up (negative fractions).
    __m128d cellX = _mm_cvtepi32_pd(_mm_cvttpd_epi32(px));
    __m128d cellY = _mm_cvtepi32_pd(_mm_cvttpd_epi32(py));
    cellX = _mm_sub_pd(cellX, _mm_and_pd(_mm_cmplt_pd(px, cellX), one));
    cellY = _mm_sub_pd(cellY, _mm_and_pd(_mm_cmplt_pd(py, cellY), one));
    const __m128d fx = _mm_sub_pd(px, cellX);
    const __m128d fy = _mm_sub_pd(py, cellY);
    const __m128d fx1 = _mm_sub_pd(fx, one);
    const __m128d fy1 = _mm_sub_pd(fy, one);

    // Hash words sit in the low half of each 64-bit lane; _mm_mul_epu32
    // multiplies those halves, and the low half of the product is the
    // 32-bit product.
    const __m128i ix = _mm_shuffle_epi32(_mm_cvttpd_epi32(cellX), _MM_SHUFFLE(1, 1, 0, 0));
    const __m128i iy = _mm_shuffle_epi32(_mm_cvttpd_epi32(cellY), _MM_SHUFFLE(1, 1, 0, 0));
    const __m128i primeX = _mm_set1_epi32(static_cast<int>(kPerlinPrimeX));
    const __m128i primeY = _mm_set1_epi32(static_cast<int>(kPerlinPrimeY));
    const __m128i x0 = _mm_mul_epu32(ix, primeX);
    const __m128i y0 = _mm_mul_epu32(iy, primeY);
    const __m128i x1 = _mm_add_epi32(x0, primeX);
    const __m128i y1 = _mm_add_epi32(y0, primeY);
    const __m128i sx0 = _mm_xor_si128(seed, x0);
    const __m128i sx1 = _mm_xor_si128(seed, x1);

    const __m128i hashX = _mm_set1_epi32(static_cast<int>(kPerlinHashX));
    const __m128i hashY = _mm_set1_epi32(static_cast<int>(kPerlinHashY));
    // A corner's gradient as two doubles per lane, dotted with the offset.
    auto corner = [&](__m128i v, __m128d dx, __m128d dy) {
        const __m128i gx = _mm_shuffle_epi32(_mm_mul_epu32(v, hashX), _MM_SHUFFLE(3, 1, 2, 0));
        const __m128i gy = _mm_shuffle_epi32(_mm_mul_epu32(v, hashY), _MM_SHUFFLE(3, 1, 2, 0));
        return _mm_add_pd(_mm_mul_pd(_mm_cvtepi32_pd(gx), dx), _mm_mul_pd(_mm_cvtepi32_pd(gy), dy));
    };
    const __m128d n00 = corner(_mm_xor_si128(sx0, y0), fx, fy);
    const __m128d n10 = corner(_mm_xor_si128(sx1, y0), fx1, fy);
    const __m128d n01 = corner(_mm_xor_si128(sx0, y1), fx, fy1);
    const __m128d n11 = corner(_mm_xor_si128(sx1, y1), fx1, fy1);

    auto fade = [](__m128d t) {
        const __m128d inner = _mm_add_pd(
            _mm_mul_pd(t, _mm_sub_pd(_mm_mul_pd(t, _mm_set1_pd(6.0)), _mm_set1_pd(15.0))),
            _mm_set1_pd(10.0));
        return _mm_mul_pd(_mm_mul_pd(_mm_mul_pd(t, t), t), inner);
    };
    const __m128d u = fade(fx);
    const __m128d v = fade(fy);
    const __m128d a = _mm_add_pd(n00, _mm_mul_pd(u, _mm_sub_pd(n10, n00)));
    const __m128d b = _mm_add_pd(n01, _mm_mul_pd(u, _mm_sub_pd(n11, n01)));
    return _mm_add_pd(a, _mm_mul_pd(v, _mm_sub_pd(b, a)));
}

inline double perlin_sum(double sx, double sy, double frequency, double persistence,
                         std::uint32_t fieldSeed, int octaves, bool wrap, double* weights) {
    const __m128d vsx = _mm_set1_pd(sx);
    const __m128d vsy = _mm_set1_pd(sy);
    const __m128d vf = _mm_set1_pd(frequency);
    __m128d c = _mm_mul_pd(vf, _mm_set_pd(2.0 * kPerlinTurnCos, 1.0));
    __m128d s = _mm_mul_pd(vf, _mm_set_pd(2.0 * kPerlinTurnSin, 0.0));
    __m128d shiftX = _mm_set_pd(2.0 * kPerlinShiftX, kPerlinShiftX);
    __m128d shiftY = _mm_set_pd(2.0 * kPerlinShiftY, kPerlinShiftY);
    __m128d amplitude = _mm_set_pd(persistence, 1.0);
    __m128i seed = _mm_set_epi32(0, static_cast<int>(fieldSeed + kPerlinOctaveStep), 0,
                                 static_cast<int>(fieldSeed));
    __m128d sum = _mm_setzero_pd();
    __m128d squares = _mm_setzero_pd();
    for (int k = 0;; k += 2) {
        if (k + 1 == octaves) amplitude = _mm_move_sd(_mm_setzero_pd(), amplitude);  // idle lane 1
        __m128d px = _mm_add_pd(_mm_sub_pd(_mm_mul_pd(vsx, c), _mm_mul_pd(vsy, s)), shiftX);
        __m128d py = _mm_add_pd(_mm_add_pd(_mm_mul_pd(vsx, s), _mm_mul_pd(vsy, c)), shiftY);
        if (wrap) {
            alignas(16) double lanes[4];
            _mm_store_pd(lanes, px);
            _mm_store_pd(lanes + 2, py);
            for (double& lane : lanes) lane = perlin_wrap(lane);
            px = _mm_load_pd(lanes);
            py = _mm_load_pd(lanes + 2);
        }
        sum = _mm_add_pd(sum, _mm_mul_pd(perlin_pair(px, py, seed), amplitude));
        squares = _mm_add_pd(squares, _mm_mul_pd(amplitude, amplitude));
        if (k + 2 >= octaves) break;

        const __m128d nc = _mm_mul_pd(_mm_set1_pd(4.0), _mm_sub_pd(_mm_mul_pd(c, _mm_set1_pd(kPerlinTurn2Cos)),
                                                                   _mm_mul_pd(s, _mm_set1_pd(kPerlinTurn2Sin))));
        s = _mm_mul_pd(_mm_set1_pd(4.0), _mm_add_pd(_mm_mul_pd(c, _mm_set1_pd(kPerlinTurn2Sin)),
                                                    _mm_mul_pd(s, _mm_set1_pd(kPerlinTurn2Cos))));
        c = nc;
        shiftX = _mm_add_pd(shiftX, _mm_set1_pd(2.0 * kPerlinShiftX));
        shiftY = _mm_add_pd(shiftY, _mm_set1_pd(2.0 * kPerlinShiftY));
        seed = _mm_add_epi32(seed, _mm_set1_epi32(static_cast<int>(2u * kPerlinOctaveStep)));
        amplitude = _mm_mul_pd(amplitude, _mm_set1_pd(persistence * persistence));
    }
    *weights = _mm_cvtsd_f64(_mm_add_sd(squares, _mm_unpackhi_pd(squares, squares)));
    return _mm_cvtsd_f64(_mm_add_sd(sum, _mm_unpackhi_pd(sum, sum)));
}

#else

// A corner's gradient dotted with the offset from it.
inline double perlin_corner(std::uint32_t v, double dx, double dy) {
    const auto gx = static_cast<std::int32_t>(v * kPerlinHashX);
    const auto gy = static_cast<std::int32_t>(v * kPerlinHashY);
    return static_cast<double>(gx) * dx + static_cast<double>(gy) * dy;
}

inline double perlin_floor(double c) {
    const double cell = static_cast<double>(static_cast<std::int32_t>(c));
    return c < cell ? cell - 1.0 : cell;
}

inline double perlin_lane(double px, double py, std::uint32_t seed) {
    const double cellX = perlin_floor(px);
    const double cellY = perlin_floor(py);
    const double fx = px - cellX, fy = py - cellY;
    const double fx1 = fx - 1.0, fy1 = fy - 1.0;
    const std::uint32_t x0 = static_cast<std::uint32_t>(static_cast<std::int32_t>(cellX)) * kPerlinPrimeX;
    const std::uint32_t y0 = static_cast<std::uint32_t>(static_cast<std::int32_t>(cellY)) * kPerlinPrimeY;
    const std::uint32_t x1 = x0 + kPerlinPrimeX, y1 = y0 + kPerlinPrimeY;
    const std::uint32_t sx0 = seed ^ x0, sx1 = seed ^ x1;
    const double n00 = perlin_corner(sx0 ^ y0, fx, fy);
    const double n10 = perlin_corner(sx1 ^ y0, fx1, fy);
    const double n01 = perlin_corner(sx0 ^ y1, fx, fy1);
    const double n11 = perlin_corner(sx1 ^ y1, fx1, fy1);
    const double u = perlin_fade(fx), v = perlin_fade(fy);
    const double a = n00 + u * (n10 - n00);
    const double b = n01 + u * (n11 - n01);
    return a + v * (b - a);
}

inline double perlin_sum(double sx, double sy, double frequency, double persistence,
                         std::uint32_t fieldSeed, int octaves, bool wrap, double* weights) {
    double c[2] = {frequency * 1.0, frequency * (2.0 * kPerlinTurnCos)};
    double s[2] = {frequency * 0.0, frequency * (2.0 * kPerlinTurnSin)};
    double shiftX[2] = {kPerlinShiftX, 2.0 * kPerlinShiftX};
    double shiftY[2] = {kPerlinShiftY, 2.0 * kPerlinShiftY};
    double amplitude[2] = {1.0, persistence};
    std::uint32_t seed[2] = {fieldSeed, fieldSeed + kPerlinOctaveStep};
    double sum[2] = {0.0, 0.0};
    double squares[2] = {0.0, 0.0};
    for (int k = 0;; k += 2) {
        if (k + 1 == octaves) amplitude[1] = 0.0;
        for (int i = 0; i < 2; ++i) {
            double px = (sx * c[i] - sy * s[i]) + shiftX[i];
            double py = (sx * s[i] + sy * c[i]) + shiftY[i];
            if (wrap) {
                px = perlin_wrap(px);
                py = perlin_wrap(py);
            }
            sum[i] += perlin_lane(px, py, seed[i]) * amplitude[i];
            squares[i] += amplitude[i] * amplitude[i];
        }
        if (k + 2 >= octaves) break;
        for (int i = 0; i < 2; ++i) {
            const double nc = 4.0 * (c[i] * kPerlinTurn2Cos - s[i] * kPerlinTurn2Sin);
            s[i] = 4.0 * (c[i] * kPerlinTurn2Sin + s[i] * kPerlinTurn2Cos);
            c[i] = nc;
            shiftX[i] += 2.0 * kPerlinShiftX;
            shiftY[i] += 2.0 * kPerlinShiftY;
            seed[i] += 2u * kPerlinOctaveStep;
            amplitude[i] *= persistence * persistence;
        }
    }
    *weights = squares[0] + squares[1];
    return sum[0] + sum[1];
}

#endif

}  // namespace

// ---- Entry points ------------------------------------------------------------------

namespace {

// The whole of PerlinNoise2d, inlined into each build of it below.
__attribute__((always_inline)) inline double perlin_noise(int x, int y, int seed, int extra,
                                                          double paramA, double paramB, int count) {
    double frequency = std::isnan(paramA) ? 0.0 : std::fabs(paramA);
    frequency = (frequency > kPerlinMaxParamA ? kPerlinMaxParamA : frequency) * kPerlinFrequencyScale;
    const double persistence = perlin_clamp(paramB, 0.0, kPerlinMaxPersistence);
    const int octaves = count < 1 ? 1 : (count > kPerlinMaxOctaves ? kPerlinMaxOctaves : count);

    // The field is named by seed, extra, frequency and persistence together:
    // the program reads several fields with one seed and needs them unrelated.
    const std::uint32_t fieldSeed = perlin_mix(
        static_cast<std::uint32_t>(seed) * 0x9E3779B1u ^ static_cast<std::uint32_t>(extra) * 0x85EBCA77u ^
        perlin_fold(frequency) * 0xC2B2AE3Du ^ perlin_fold(persistence) * 0x27D4EB2Fu);
    const double sx = static_cast<double>(x);
    const double sy = static_cast<double>(y);

    // Lattice coordinates stay below 2^31 for ordinary samples and
    // frequencies; only beyond that are they brought back by the period.
    const double reach = (std::fabs(sx) + std::fabs(sy)) * frequency *
                             static_cast<double>(1 << (octaves - 1)) +
                         2.0 * octaves;
    const bool wrap = !(reach < kPerlinWrapLimit);

    double weights;
    const double sum = perlin_sum(sx, sy, frequency, persistence, fieldSeed, octaves, wrap, &weights);

    // Same spread for every persistence and count, then a smooth squash into
    // [-1, 1]: u / sqrt(1 + u^2) with u = gain * sum / sqrt(weights).
    const double scaled = kPerlinSumScale * sum;
    const double squashed = scaled / std::sqrt(weights + scaled * scaled);
    const double result = 0.5 + 0.5 * squashed;
    return (result >= 0.0 && result <= 1.0) ? result : 0.5;
}

#if defined(__x86_64__) && defined(__GNUC__) && !defined(PERLIN_PORTABLE) && !defined(PERLIN_SSE2_ONLY)
#define PERLIN_AVX2_BUILD 1
// The same SSE2 operations in AVX's three-operand encoding, for processors
// that have it: fewer register copies and spills, the same bits.
__attribute__((target("avx2"))) double perlin_noise_avx2(int x, int y, int seed, int extra,
                                                          double paramA, double paramB, int count) {
    return perlin_noise(x, y, seed, extra, paramA, paramB, count);
}

// The processor's feature bits are libgcc's to fill in; a library loaded at
// run time must ask for them before its first call looks at them.
__attribute__((constructor)) void perlin_detect_processor() { __builtin_cpu_init(); }
#endif

}  // namespace

extern "C" PERLIN_API double PerlinNoise2d(int x, int y, int seed, int extra, double paramA,
                                           double paramB, int count) {
#if defined(PERLIN_AVX2_BUILD)
    if (__builtin_cpu_supports("avx2")) {
        return perlin_noise_avx2(x, y, seed, extra, paramA, paramB, count);
    }
#endif
    return perlin_noise(x, y, seed, extra, paramA, paramB, count);
}

extern "C" PERLIN_API Colour GetNoiseColor(Colour first, Colour second, double weight) {
    const double w = perlin_clamp(weight, 0.0, 1.0);
    Colour mixed = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const double a = static_cast<double>(perlin_channel(first, shift));
        const double b = static_cast<double>(perlin_channel(second, shift));
        // a + (b - a) * w is exact at w = 0 and 1 and monotonic in w; adding
        // 0.5 and truncating rounds to nearest for these non-negative values.
        const auto channel = static_cast<std::uint32_t>(a + (b - a) * w + 0.5);
        mixed |= (channel & 0xFFu) << shift;
    }
    return mixed;
}
