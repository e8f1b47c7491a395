// Perlin: 2-D gradient noise summed over octaves, and a two-colour mix.
// The manual is in Perlin.h; what every build shares is in PerlinLanes.h.
#include "noise/Perlin.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "noise/PerlinLanes.h"

static_assert(PerlinFieldMemo::kCounts == kPerlinMaxOctaves, "a factor for every count");
__thread PerlinFieldMemo g_perlinFieldMemo[PerlinFieldMemo::kSlots] = {
    UnfilledSlot(), UnfilledSlot(), UnfilledSlot(), UnfilledSlot()};

#if defined(PERLIN_AVX2)
// AVX2 registers, in PerlinAvx2.cpp (built for AVX2 alone): entry k - 1
// works k octaves.
__attribute__((
    visibility("hidden"))) extern const NoiseFunction kPerlinAvx2ByCount[kPerlinMaxOctaves];
#endif

namespace {

// ---- One lane at a time, in plain C++ ------------------------------------------

#if !defined(__SSE2__) || defined(PERLIN_PORTABLE)

// Quintic fade 6t^5 - 15t^4 + 10t^3, as t^3 (6t^2 + (10 - 15t)): zero first
// and second derivative at both ends of a cell. The blend weights, not the
// hashes, are the longer path from the fractions to the corner sum; in this
// form the fade is four operations deep where Horner's form is five, for one
// operation more.
inline float FadeLane(float t) {
    const float t2 = t * t;
    return (t2 * t) * ((t2 * 6.0f) + (10.0f - t * 15.0f));
}

// f with its sign bit flipped where the word's top bit is set.
inline float FlipSign(float f, std::uint32_t word) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    bits ^= word & kPerlinSignBit;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// A corner's gradient (+-1, +-1), its signs the top two bits of the hashed
// word, dotted with the offset from the corner.
inline float CornerLane(std::uint32_t word, float dx, float dy) {
    const std::uint32_t h = word * kPerlinHash;
    return FlipSign(dx, h) + FlipSign(dy, h << 1);
}

// Gradient noise of one octave at lattice coordinates (px, py), which lie
// within [-2^31, 2^31), times the octave's weight (applied to the offsets from
// the corners); the corners are blended in one step by the fades' products,
// as Noise4 of PerlinLanes.h does.
inline float NoiseLane(double px, double py, std::uint32_t seed, float weight) {
    const double cellX = std::floor(px), cellY = std::floor(py);
    const auto fx = static_cast<float>(px - cellX), fy = static_cast<float>(py - cellY);
    const std::uint32_t x0 =
        static_cast<std::uint32_t>(static_cast<std::int32_t>(cellX)) * kPerlinPrimeX;
    const std::uint32_t y0 =
        static_cast<std::uint32_t>(static_cast<std::int32_t>(cellY)) * kPerlinPrimeY;
    const std::uint32_t x1 = x0 + kPerlinPrimeX, y1 = y0 + kPerlinPrimeY;
    const std::uint32_t sx0 = seed ^ x0, sx1 = seed ^ x1;
    const float ax = fx * weight, ax1 = (fx - 1.0f) * weight;
    const float ay = fy * weight, ay1 = (fy - 1.0f) * weight;
    const float n00 = CornerLane(sx0 ^ y0, ax, ay);
    const float n10 = CornerLane(sx1 ^ y0, ax1, ay);
    const float n01 = CornerLane(sx0 ^ y1, ax, ay1);
    const float n11 = CornerLane(sx1 ^ y1, ax1, ay1);
    const float u = FadeLane(fx), v = FadeLane(fy);
    const float iu = 1.0f - u, iv = 1.0f - v;
    return (n00 * (iu * iv) + n10 * (u * iv)) + (n01 * (iu * v) + n11 * (u * v));
}

double PerlinNoisePortable(int x, int y, int seed, int extra, double paramA, double paramB,
                           int count) {
    const NoiseCall call = PrepareCall(x, y, seed, extra, paramA, paramB, count);
    if (!call.m_bKept)
        return SetUpThenCall(PerlinNoisePortable, x, y, seed, extra, paramA, paramB, count);
    // Each octave's amplitude times the normalising factor.
    float amplitude[kPerlinMaxOctaves], sum[kPerlinLanes] = {};
    for (int k = 0; k < call.m_nOctaves; ++k)
        amplitude[k] = Amplitude(k, call.m_fPersistence) * call.m_fNorm;
    for (int k = 0; k < call.m_nOctaves; ++k) {
        double px = LatticeX(call, k), py = LatticeY(call, k);
        if (call.m_bWrap) {
            px = WrapCoordinate(px);
            py = WrapCoordinate(py);
        }
        sum[k % kPerlinLanes] +=
            NoiseLane(px, py, call.m_uSeed + kOctaves.m_uSeed[k], amplitude[k]);
    }
    return FinishCall(SumLanes(sum));
}

#endif

// ---- Four lanes in SSE2 registers ------------------------------------------------

#if defined(__SSE2__) && !defined(PERLIN_PORTABLE)

// Cells and fractions of octaves first..first+3 from their double lattice
// coordinates. SSE2 has no floor: truncate, then step down where that went up.
inline void Cells4Sse2(const NoiseCall& call, int first, __m128i* cellX, __m128i* cellY, __m128* fx,
                       __m128* fy) {
    const __m128d x = _mm_set1_pd(call.m_dX), y = _mm_set1_pd(call.m_dY);
    const __m128d f = _mm_set1_pd(call.m_dScale);
    const __m128d one = _mm_set1_pd(1.0);
    alignas(16) double lanes[2][4];
    __m128d p[2][2];
    for (int h = 0; h < 2; ++h) {
        const int k = first + 2 * h;
        const __m128d c = _mm_mul_pd(f, _mm_load_pd(kOctaves.m_dCos + k));
        const __m128d s = _mm_mul_pd(f, _mm_load_pd(kOctaves.m_dSin + k));
        p[0][h] = _mm_add_pd(_mm_sub_pd(_mm_mul_pd(x, c), _mm_mul_pd(y, s)),
                             _mm_load_pd(kOctaves.m_dShiftX + k));
        p[1][h] = _mm_add_pd(_mm_add_pd(_mm_mul_pd(x, s), _mm_mul_pd(y, c)),
                             _mm_load_pd(kOctaves.m_dShiftY + k));
    }
    if (call.m_bWrap) {
        for (int axis = 0; axis < 2; ++axis) {
            _mm_store_pd(lanes[axis], p[axis][0]);
            _mm_store_pd(lanes[axis] + 2, p[axis][1]);
            for (double& lane : lanes[axis]) lane = WrapCoordinate(lane);
            p[axis][0] = _mm_load_pd(lanes[axis]);
            p[axis][1] = _mm_load_pd(lanes[axis] + 2);
        }
    }
    __m128i cells[2];
    __m128 fractions[2];
    for (int axis = 0; axis < 2; ++axis) {
        __m128i cell[2];
        __m128 fraction[2];
        for (int h = 0; h < 2; ++h) {
            const __m128d truncated = _mm_cvtepi32_pd(_mm_cvttpd_epi32(p[axis][h]));
            const __m128d floor =
                _mm_sub_pd(truncated, _mm_and_pd(_mm_cmplt_pd(p[axis][h], truncated), one));
            cell[h] = _mm_cvttpd_epi32(floor);
            fraction[h] = _mm_cvtpd_ps(_mm_sub_pd(p[axis][h], floor));
        }
        cells[axis] = _mm_unpacklo_epi64(cell[0], cell[1]);
        fractions[axis] = _mm_movelh_ps(fraction[0], fraction[1]);
    }
    *cellX = cells[0], *cellY = cells[1];
    *fx = fractions[0], *fy = fractions[1];
}

// Octave k's sum in lanes k % 4 of two registers: octaves 0-3 and 8-11 in the
// low one, 4-7 and 12-15 in the high one, so that low + high holds the
// accumulators k and k + 4 of SumLanes.
double PerlinNoiseSse2(int x, int y, int seed, int extra, double paramA, double paramB, int count) {
    const NoiseCall call = PrepareCall(x, y, seed, extra, paramA, paramB, count);
    if (!call.m_bKept)
        return SetUpThenCall(PerlinNoiseSse2, x, y, seed, extra, paramA, paramB, count);
    const int groups = (call.m_nOctaves + 3) / 4;
    __m128 amplitude[kPerlinMaxOctaves / 4];
    for (int g = 0; g < groups; ++g) amplitude[g] = Amplitudes4(call, 4 * g);

    const __m128i fieldSeed = _mm_set1_epi32(static_cast<int>(call.m_uSeed));
    __m128 sum[2] = {_mm_setzero_ps(), _mm_setzero_ps()};
    for (int g = 0; g < groups; ++g) {
        __m128i cellX, cellY;
        __m128 fx, fy;
        Cells4Sse2(call, 4 * g, &cellX, &cellY, &fx, &fy);
        const __m128i seeds = _mm_add_epi32(
            fieldSeed, _mm_load_si128(reinterpret_cast<const __m128i*>(kOctaves.m_uSeed + 4 * g)));
        sum[g & 1] = _mm_add_ps(sum[g & 1], Noise4(cellX, cellY, fx, fy, seeds, amplitude[g]));
    }
    return FinishLanes(SumLanes4(_mm_add_ps(sum[0], sum[1])));
}

#endif

// The widest build this processor runs, chosen once when the library loads;
// entry k - 1 works k octaves.
NoiseFunction g_pByCount[kPerlinMaxOctaves];

__attribute__((constructor)) void ChooseNoiseFunction() {
#if defined(__SSE2__) && !defined(PERLIN_PORTABLE)
    const NoiseFunction plain = PerlinNoiseSse2;
#else
    const NoiseFunction plain = PerlinNoisePortable;
#endif
    for (NoiseFunction& f : g_pByCount) f = plain;
#if defined(PERLIN_AVX2)
    // The processor's feature bits are libgcc's to fill in; a library loaded
    // at run time must ask for them before it looks at them.
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) {
        for (int k = 0; k < kPerlinMaxOctaves; ++k) g_pByCount[k] = kPerlinAvx2ByCount[k];
    }
#endif
}

}  // namespace

// ---- Entry points ------------------------------------------------------------------

// The count picks the function; each one clamps the count it is given itself
// (or has its own), so an ordinary count costs one unsigned test here.
extern "C" PERLIN_API double PerlinNoise2d(int x, int y, int seed, int extra, double paramA,
                                           double paramB, int count) {
    const unsigned index = static_cast<unsigned>(count) - 1u;
    if (__builtin_expect(index < kPerlinMaxOctaves, 1))
        return g_pByCount[index](x, y, seed, extra, paramA, paramB, count);
    const int octaves = ClampCount(count);
    return g_pByCount[octaves - 1](x, y, seed, extra, paramA, paramB, octaves);
}

extern "C" PERLIN_API Colour GetNoiseColor(Colour first, Colour second, double weight) {
    const double w = ClampReal(weight, 0.0, 1.0);
    Colour mixed = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const double a = static_cast<double>((first >> shift) & 0xFFu);
        const double b = static_cast<double>((second >> shift) & 0xFFu);
        // a + (b - a) * w is exact at w = 0 and 1 and monotonic in w; adding
        // 0.5 and truncating rounds to nearest for these non-negative values.
        const auto channel = static_cast<std::uint32_t>(a + (b - a) * w + 0.5);
        mixed |= (channel & 0xFFu) << shift;
    }
    return mixed;
}
