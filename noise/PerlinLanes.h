// Perlin: what every build of PerlinNoise2d shares, so that each gives the
// same bits: the settings, the per-octave tables, the work before the octaves
// (in double) and after them, and the order in which the lanes are summed.
// Internal to the library; each file that includes it gets its own copy.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) && !defined(PERLIN_PORTABLE)
#include <emmintrin.h>
#if defined(__SSE4_1__)
#include <smmintrin.h>
#endif
#endif

// One field's set-up as a call finds it: the raw bits of the arguments that
// name it, and what they give (see SetUpField), for every octave count, so
// that the count is neither part of the key nor compared. A few of them are
// kept per thread, so that calls that alternate between a few fields, as the
// generators' do, skip the set-up; the kept values are exactly what the
// set-up computes, so a result never depends on whether it was kept.
struct PerlinFieldMemo {
    static constexpr int kSlots = 4;
    static constexpr int kCounts = 16;  // kPerlinMaxOctaves
    std::uint64_t m_uA, m_uB;           // paramA, paramB
    std::uint64_t m_uSeeds;             // seed in the low word, extra in the high one
    // A call of two octaves: their amplitudes times that count's factor, the
    // product its lanes would form, for one load that repeats the pair.
    alignas(8) float m_fPairWeights[2];
    float m_fNorm[kCounts];  // entry k - 1 for k octaves
    // Octaves 0-7's hash seeds and amplitudes (before the factor), laid out
    // for the lanes that read them at one load each. Octave 0's seed is the
    // field's hash word and octave 1's amplitude the persistence, so neither
    // is kept apart.
    alignas(32) std::uint32_t m_uSeeds8[8];
    alignas(32) float m_fPowers8[8];
};

// Defined in Perlin.cpp, shared by every build in the library. Initial-exec:
// the library is loaded once, and the static TLS left for such a library
// holds these 640 bytes, so each access is one load off the thread pointer.
// Every slot starts out as the set-up of a real field (all arguments +0), so
// no slot can be taken for a field it does not hold.
extern __thread PerlinFieldMemo g_perlinFieldMemo[PerlinFieldMemo::kSlots]
    __attribute__((tls_model("initial-exec"), visibility("hidden")));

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
// Octaves are summed into this many accumulators, octave k into k % 8.
constexpr int kPerlinLanes = 8;

// Multipliers that spread lattice coordinates over the hash word (large odd
// numbers with well-mixed bits).
constexpr std::uint32_t kPerlinPrimeX = 0x9E3779B1u;
constexpr std::uint32_t kPerlinPrimeY = 0x85EBCA77u;
// A corner's word times this has its top two bits well mixed: they pick the
// corner's gradient among (+-1, +-1).
constexpr std::uint32_t kPerlinHash = 0x27D4EB2Du;
constexpr std::uint32_t kPerlinSignBit = 0x80000000u;

// Each octave is turned by this much more than the one before (0.65 radians,
// an angle whose multiples never come back near a multiple of 90 degrees soon).
constexpr double kPerlinTurnCos = 0.79608379854905582;  // cos(0.65)
constexpr double kPerlinTurnSin = 0.60518640573603955;  // sin(0.65)

// Steepness of the curve that presses the normalised sum into (0, 1): the
// spread of the result. With it the height map gets low ground in three
// places in four, slopes and snow-capped peaks in the rest, and the palette
// fields 6 * value fall below 5 for seven samples in eight.
constexpr float kPerlinGain = 2.9f;

// Lattice coordinates this large or larger are brought back by the period of
// the hash (2^32 cells) before they are split into cell and fraction.
constexpr double kPerlinWrapLimit = 2147483648.0;  // 2^31
constexpr double kPerlinPeriod = 4294967296.0;     // 2^32

// Octave k reads the lattice shifted by k + 1 times this much of a cell, so
// no sample, (0, 0) included, sits on a lattice point of every octave.
constexpr double kPerlinShiftX = 0.31830988618379067;  // 1 / pi
constexpr double kPerlinShiftY = 0.61803398874989485;  // golden ratio - 1
constexpr std::uint32_t kPerlinOctaveStep = 0x9E3779B9u;

// ---- Per-octave tables ---------------------------------------------------------

// Octave k's frequency (kPerlinFrequencyScale 2^k cycles per sample for
// paramA = 1) and turn (k * 0.65 radians) as the rotation-scale matrix
// [cos -sin; sin cos], its lattice shift and its seed offset. Worked out
// by the compiler with the same recurrence every time, so no libm is involved.
struct OctaveTables {
    alignas(32) double m_dCos[kPerlinMaxOctaves];
    alignas(32) double m_dSin[kPerlinMaxOctaves];
    alignas(32) double m_dShiftX[kPerlinMaxOctaves];
    alignas(32) double m_dShiftY[kPerlinMaxOctaves];
    alignas(32) std::uint32_t m_uSeed[kPerlinMaxOctaves];
};

constexpr OctaveTables MakeOctaveTables() {
    OctaveTables t{};
    double c = 1.0, s = 0.0;
    for (int k = 0; k < kPerlinMaxOctaves; ++k) {
        t.m_dCos[k] = c * kPerlinFrequencyScale;
        t.m_dSin[k] = s * kPerlinFrequencyScale;
        t.m_dShiftX[k] = (k + 1) * kPerlinShiftX;
        t.m_dShiftY[k] = (k + 1) * kPerlinShiftY;
        t.m_uSeed[k] = static_cast<std::uint32_t>(k) * kPerlinOctaveStep;
        const double nc = 2.0 * (c * kPerlinTurnCos - s * kPerlinTurnSin);
        s = 2.0 * (c * kPerlinTurnSin + s * kPerlinTurnCos);
        c = nc;
    }
    return t;
}
constexpr OctaveTables kOctaves = MakeOctaveTables();

// Every build's PerlinNoise2d, and each of its octave-count variants.
using NoiseFunction = double (*)(int, int, int, int, double, double, int);

// ---- Before and after the octaves --------------------------------------------

// One call's arguments, cleaned and turned into what the octaves read.
struct NoiseCall {
    double m_dX, m_dY;               // the sample
    double m_dScale;                 // |paramA| clamped: the tables carry the rest of the frequency
    double m_dParamA;                // as given
    std::uint32_t m_uSeed;           // the field's hash word
    float m_fPersistence;            // octave k weighs m_fPersistence^k
    float m_fNorm;                   // NormalisingFactor of the octaves' squared amplitudes
    int m_nOctaves;                  // 1..16
    bool m_bWrap;                    // some lane's lattice coordinate may reach 2^31
    bool m_bKept;                    // the field's set-up was found in the memo
    const PerlinFieldMemo* m_pMemo;  // where, for what the lanes load from it
};

// Mix a word thoroughly (the finaliser of MurmurHash3).
inline std::uint32_t MixWord(std::uint32_t h) {
    h ^= h >> 16;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    h *= 0xC2B2AE35u;
    h ^= h >> 16;
    return h;
}

// A double's bits folded into one word, for naming a field.
inline std::uint32_t FoldDouble(double v) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return static_cast<std::uint32_t>(bits ^ (bits >> 32));
}

inline double ClampReal(double v, double lo, double hi) {
    if (!(v >= lo)) return lo;  // also NaN
    return v > hi ? hi : v;
}

// v > lo ? v : lo, and v < hi ? v : hi: one instruction each where SSE2 has
// them (maxsd, minsd, which choose exactly so, NaN included).
inline double AtLeast(double v, double lo) {
#if defined(__SSE2__) && !defined(PERLIN_PORTABLE)
    return _mm_cvtsd_f64(_mm_max_sd(_mm_set_sd(v), _mm_set_sd(lo)));
#else
    return v > lo ? v : lo;
#endif
}
inline double AtMost(double v, double hi) {
#if defined(__SSE2__) && !defined(PERLIN_PORTABLE)
    return _mm_cvtsd_f64(_mm_min_sd(_mm_set_sd(v), _mm_set_sd(hi)));
#else
    return v < hi ? v : hi;
#endif
}

// What the octave sum is multiplied by: the gain over the root of the summed
// squared amplitudes, so that every persistence and count has the same spread.
inline float NormalisingFactor(float squares) { return kPerlinGain / std::sqrt(squares); }

// The one order in which every build adds its eight accumulators.
inline float SumLanes(const float* l) {
    return ((l[0] + l[4]) + (l[2] + l[6])) + ((l[1] + l[5]) + (l[3] + l[7]));
}

// Octave k's amplitude, p^k, as ((p^(k&1) p^(k&2)) p^(k&4)) p^(k&8).
constexpr float Amplitude(int k, float p) {
    const float p2 = p * p, p4 = p2 * p2, p8 = p4 * p4;
    return (((k & 1) ? p : 1.0f) * ((k & 2) ? p2 : 1.0f)) * ((k & 4) ? p4 : 1.0f) *
           ((k & 8) ? p8 : 1.0f);
}

// |paramA| clamped to [0, 2^20], by which the octave tables are scaled. The
// field depends on paramA through this alone (its lattice and its hash word),
// so a paramA and its FieldScale name the same field.
// Worked out at every call rather than kept in the memo: three operations on
// paramA, where the memo's slot is an index computation and a load away, and
// every lattice coordinate waits for it.
inline double FieldScale(double paramA) {
    // NaN fails the first test and becomes 0, and so does -0.
    return AtMost(AtLeast(std::fabs(paramA), 0.0), kPerlinMaxParamA);
}

// Work out the field's set-up into the memo slot, for every octave count.
inline void SetUpField(PerlinFieldMemo& memo, std::uint64_t a, std::uint64_t b, std::uint64_t seeds,
                       int seed, int extra, double paramA, double paramB) {
    const double frequency = FieldScale(paramA) * kPerlinFrequencyScale;
    const double persistence = AtMost(AtLeast(paramB, 0.0), kPerlinMaxPersistence);
    const auto p = static_cast<float>(persistence);
    // The squares of octaves 0..k - 1 summed as a call of k octaves sums them.
    float squares[kPerlinLanes] = {};
    for (int k = 0; k < kPerlinMaxOctaves; ++k) {
        const float amplitude = Amplitude(k, p);
        squares[k % kPerlinLanes] += amplitude * amplitude;
        memo.m_fNorm[k] = NormalisingFactor(SumLanes(squares));
    }
    memo.m_uA = a, memo.m_uB = b, memo.m_uSeeds = seeds;
    // The field is named by seed, extra, frequency and persistence together:
    // the program reads several fields with one seed and needs them unrelated.
    const std::uint32_t fieldSeed =
        MixWord(static_cast<std::uint32_t>(seed) * 0x9E3779B1u ^
                static_cast<std::uint32_t>(extra) * 0x85EBCA77u ^
                FoldDouble(frequency) * 0xC2B2AE3Du ^ FoldDouble(persistence) * 0x27D4EB2Fu);
    for (int k = 0; k < 8; ++k) {
        memo.m_uSeeds8[k] = fieldSeed + kOctaves.m_uSeed[k];
        memo.m_fPowers8[k] = Amplitude(k, p);
    }
    for (int k = 0; k < 2; ++k) memo.m_fPairWeights[k] = memo.m_fPowers8[k] * memo.m_fNorm[1];
}

// What a slot holds before it is first filled: the set-up of paramA = paramB
// = +0, seed = extra = 0, whose persistence 0 leaves the first octave alone
// (squares 1, so every count's factor is the gain itself) and whose hash word
// MixWord(0) is 0, so that the octaves' seeds are their offsets alone.
constexpr PerlinFieldMemo UnfilledSlot() {
    PerlinFieldMemo memo{};
    for (float& norm : memo.m_fNorm) norm = kPerlinGain;
    for (int k = 0; k < 8; ++k) {
        memo.m_uSeeds8[k] = kOctaves.m_uSeed[k];
        memo.m_fPowers8[k] = Amplitude(k, 0.0f);
    }
    for (int k = 0; k < 2; ++k) memo.m_fPairWeights[k] = memo.m_fPowers8[k] * memo.m_fNorm[1];
    return memo;
}

inline int ClampCount(int count) {
    return count < 1 ? 1 : (count > kPerlinMaxOctaves ? kPerlinMaxOctaves : count);
}

// seed and extra as one word, for one comparison.
inline std::uint64_t SeedWord(int seed, int extra) {
    return static_cast<std::uint32_t>(seed) |
           static_cast<std::uint64_t>(static_cast<std::uint32_t>(extra)) << 32;
}

// The memo slot of a field: a multiplicative hash of its parameters' bits,
// in 64 bits, so that no fold to 32 lengthens the way to the slot, which
// every lane's seed and weight wait for. The multiplier (splitmix64's second)
// gives the program's fields slots of their own: the height map's two, and
// each layer's three.
// The thread's slots are reached through one register: left to itself the
// compiler forms the slot's address twice, off the thread pointer each time.
inline PerlinFieldMemo& FieldSlot(std::uint64_t a, std::uint64_t b) {
    const std::uint64_t both = a * 3u ^ b;  // paramA = paramB still spreads
    PerlinFieldMemo* slots = g_perlinFieldMemo;
    __asm__("" : "+r"(slots));
    return slots[(both * 0xBF58476D1CE4E5B9u) >> 62];
}

// The call's field and sample, without the wrap test (m_bWrap false), when
// the field's set-up is kept; m_bKept false otherwise (and nothing else set):
// the caller has SetUpThenCall work it out and call again, so that the
// ordinary call needs no stack frame.
// ownScale: the caller has made sure paramA is its own FieldScale.
inline NoiseCall PrepareField(int x, int y, int seed, int extra, double paramA, double paramB,
                              int count, bool ownScale = false) {
    NoiseCall call;
    call.m_nOctaves = ClampCount(count);
    std::uint64_t a, b;
    std::memcpy(&a, &paramA, sizeof a);
    std::memcpy(&b, &paramB, sizeof b);
    const PerlinFieldMemo& memo = FieldSlot(a, b);
    call.m_bKept =
        ((memo.m_uA ^ a) | (memo.m_uB ^ b) | (memo.m_uSeeds ^ SeedWord(seed, extra))) == 0;
    call.m_uSeed = memo.m_uSeeds8[0];
    call.m_fPersistence = memo.m_fPowers8[1];
    call.m_fNorm = memo.m_fNorm[call.m_nOctaves - 1];
    call.m_pMemo = &memo;
    call.m_dScale = ownScale ? paramA : FieldScale(paramA);
    call.m_dParamA = paramA;
    call.m_dX = static_cast<double>(x);
    call.m_dY = static_cast<double>(y);
    call.m_bWrap = false;
    return call;
}

// Keeps the field's set-up, then answers the call by `noise`.
__attribute__((noinline, cold)) inline double SetUpThenCall(NoiseFunction noise, int x, int y,
                                                            int seed, int extra, double paramA,
                                                            double paramB, int count) {
    std::uint64_t a, b;
    std::memcpy(&a, &paramA, sizeof a);
    std::memcpy(&b, &paramB, sizeof b);
    SetUpField(FieldSlot(a, b), a, b, SeedWord(seed, extra), seed, extra, paramA, paramB);
    return noise(x, y, seed, extra, paramA, paramB, count);
}

inline NoiseCall PrepareCall(int x, int y, int seed, int extra, double paramA, double paramB,
                             int count, bool ownScale = false) {
    NoiseCall call = PrepareField(x, y, seed, extra, paramA, paramB, count, ownScale);
    // Octave k's lattice coordinates are at most (|x| + |y|) f 2^k + (k + 1)
    // away from 0. The SIMD builds work lanes up to octave 3, 7, 11 or 15, and
    // every lane it works must stay below 2^31, used or not.
    const double top = call.m_nOctaves <= 4 ? 8.0 : (call.m_nOctaves <= 8 ? 128.0 : 32768.0);
    const double reach = (std::fabs(call.m_dX) + std::fabs(call.m_dY)) *
                             (call.m_dScale * (kPerlinFrequencyScale * top)) +
                         32.0;
    call.m_bWrap = !(reach < kPerlinWrapLimit);
    return call;
}

// Bring a lattice coordinate into [-2^31, 2^31) by the period of the hash:
// exact, and seamless, since the hash only sees the cell modulo 2^32.
inline double WrapCoordinate(double c) {
    if (std::fabs(c) < kPerlinWrapLimit) return c;
    c = std::fmod(c, kPerlinPeriod);
    if (c >= kPerlinWrapLimit) return c - kPerlinPeriod;
    if (c < -kPerlinWrapLimit) return c + kPerlinPeriod;
    return c;
}

// Octave k's lattice coordinates: the sample turned by k * 0.65 radians,
// scaled by f 2^k and shifted. Every build forms them in this order.
inline double LatticeX(const NoiseCall& call, int k) {
    return (call.m_dX * (call.m_dScale * kOctaves.m_dCos[k]) -
            call.m_dY * (call.m_dScale * kOctaves.m_dSin[k])) +
           kOctaves.m_dShiftX[k];
}
inline double LatticeY(const NoiseCall& call, int k) {
    return (call.m_dX * (call.m_dScale * kOctaves.m_dSin[k]) +
            call.m_dY * (call.m_dScale * kOctaves.m_dCos[k])) +
           kOctaves.m_dShiftY[k];
}

#if defined(__SSE2__) && !defined(PERLIN_PORTABLE)
// The lanes' constants, each repeated across a register, read through a
// pointer the compiler cannot see through. Built for AVX2 it would otherwise
// broadcast every real constant from a scalar into a register of its own, one
// instruction more per constant and call, where an operand read from memory
// rides along with its operation; and build each integer one from an
// immediate (a move to a vector register and a broadcast).
struct LaneConstants {
    alignas(32) float m_fHalf[8];
    alignas(32) float m_fOne[8];
    alignas(32) float m_fSix[8];
    alignas(32) float m_fTen[8];
    alignas(32) float m_fFifteen[8];
    alignas(32) std::uint32_t m_uSign[8];       // the sign bit of a float
    alignas(32) std::uint32_t m_uMagnitude[8];  // every bit of a float but its sign
    alignas(32) std::uint32_t m_uPrimeX[8];
    alignas(32) std::uint32_t m_uPrimeY[8];
    alignas(32) std::uint32_t m_uHash[8];
    alignas(32) std::uint32_t m_uIndefinite[8];  // what cvttpd2dq gives out of range
};

constexpr LaneConstants MakeLaneConstants() {
    LaneConstants t{};
    for (int i = 0; i < 8; ++i) {
        t.m_fHalf[i] = 0.5f;
        t.m_fOne[i] = 1.0f;
        t.m_fSix[i] = 6.0f;
        t.m_fTen[i] = 10.0f;
        t.m_fFifteen[i] = 15.0f;
        t.m_uSign[i] = kPerlinSignBit;
        t.m_uMagnitude[i] = ~kPerlinSignBit;
        t.m_uPrimeX[i] = kPerlinPrimeX;
        t.m_uPrimeY[i] = kPerlinPrimeY;
        t.m_uHash[i] = kPerlinHash;
        t.m_uIndefinite[i] = 0x80000000u;
    }
    return t;
}
constexpr LaneConstants kLaneConstants = MakeLaneConstants();

inline const LaneConstants* Lanes() {
    const LaneConstants* table = &kLaneConstants;
    __asm__("" : "+r"(table));
    return table;
}

inline __m128 Lanes4(const float (&lanes)[8]) { return _mm_load_ps(lanes); }
inline __m128 Lanes4(const std::uint32_t (&lanes)[8]) {
    return _mm_castsi128_ps(_mm_load_si128(reinterpret_cast<const __m128i*>(lanes)));
}

#endif

// The octave sum u (each octave's amplitude carries the normalising factor,
// so no multiply is left here) to the result 0.5 + 0.5 s(u), with
// s(u) = sign(u) (1 - 1 / (1 + |u| + u^2)): odd, rising, smooth (its second
// derivative too), close to u / sqrt(1 + u^2) but with one division and no
// root. As N / D: D = (1 + |u|) + u^2 and N = u >= 0 ? (0.5 + u) + u^2 : 0.5
// (-0 and +0 both give 0.5): u^2, 1 + |u| and 0.5 + u side by side, two
// additions deep before the division. 0.5 <= N <= D however they round
// (rounding keeps 0.5 + u <= 1 + |u|, and adds u^2 to both), so the result
// lies in [0, 1] for every finite u, with no clamp. And u is always finite:
// each corner's term is at most twice its octave's weight, each of the four
// blend weights at most 1 give or take a rounding, and an octave's weight at
// most 4^15 times the factor, which is at most the gain (the first octave's
// amplitude is 1); so |u| < 9 * 16 * 4^15 * 2.9, far inside float's range.
#if defined(__SSE2__) && !defined(PERLIN_PORTABLE)
// u is lane 0 of `sum`; the other lanes hold finite values of no use. The
// work is done on whole registers: a scalar operation would need its
// register's other lanes merged or cleared first. The sign is chosen in the
// vector unit, by maxps: it is a coin toss from call to call, and a detour
// through an integer register would lengthen every call's critical path.
inline double FinishLanes(__m128 sum) {
    const __m128 half = Lanes4(Lanes()->m_fHalf), one = Lanes4(Lanes()->m_fOne);
    const __m128 square = _mm_mul_ps(sum, sum);
    const __m128 denominator =
        _mm_add_ps(_mm_add_ps(_mm_and_ps(sum, Lanes4(Lanes()->m_uMagnitude)), one), square);
    // u >= 0 ? u : 0 gives N for either sign (and +0 for -0); maxps takes its
    // second operand where the two are equal. (0.5 + |u|) + u^2 replaced by
    // 0.5 where u's sign bit is set gives the same bits in two operations
    // fewer, but one step later before the division: built for AVX2 it
    // measured 0.2-2 % slower in the 2-octave call.
    const __m128 rising = _mm_max_ps(sum, _mm_setzero_ps());
    const __m128 numerator = _mm_add_ps(_mm_add_ps(rising, half), _mm_mul_ps(rising, rising));
    return static_cast<double>(_mm_cvtss_f32(_mm_div_ps(numerator, denominator)));
}
#else
inline double FinishCall(float u) {
    const float square = u * u;
    return static_cast<double>((u >= 0.0f ? (0.5f + u) + square : 0.5f) /
                               ((1.0f + std::fabs(u)) + square));
}
#endif

// ---- Four lanes in SSE registers -----------------------------------------------

#if defined(__SSE2__) && !defined(PERLIN_PORTABLE)

// The low 32 bits of each lane's product.
inline __m128i MultiplyLow(__m128i a, __m128i b) {
#if defined(__SSE4_1__)
    return _mm_mullo_epi32(a, b);
#else
    const __m128i even = _mm_mul_epu32(a, b);
    const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32));
    return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                              _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
#endif
}

// Quintic fade 6t^5 - 15t^4 + 10t^3, as t^3 (6t^2 + (10 - 15t)), four deep.
inline __m128 Fade4(__m128 t) {
    const __m128 t2 = _mm_mul_ps(t, t);
    const __m128 poly =
        _mm_add_ps(_mm_mul_ps(t2, Lanes4(Lanes()->m_fSix)),
                   _mm_sub_ps(Lanes4(Lanes()->m_fTen), _mm_mul_ps(t, Lanes4(Lanes()->m_fFifteen))));
    return _mm_mul_ps(_mm_mul_ps(t2, t), poly);
}

// A corner's gradient (+-1, +-1), its signs the top two bits of the hashed
// word, dotted with the offset (dx, dy) from the corner.
inline __m128 Corner4(__m128i word, __m128 dx, __m128 dy) {
    const __m128i h = MultiplyLow(word, _mm_set1_epi32(static_cast<int>(kPerlinHash)));
    const __m128 sign = Lanes4(Lanes()->m_uSign);
    const __m128 signX = _mm_and_ps(_mm_castsi128_ps(h), sign);
    const __m128 signY = _mm_and_ps(_mm_castsi128_ps(_mm_slli_epi32(h, 1)), sign);
    return _mm_add_ps(_mm_xor_ps(dx, signX), _mm_xor_ps(dy, signY));
}

// Gradient noise of four octaves, one per lane, given each lane's cell, the
// fraction within it and the lane's hash seed, times the lane's weight (its
// amplitude and the normalising factor). The weight goes onto the offsets from
// the corners, which are ready long before the hashes; the corners are then
// blended in one step by the products of the fades, (1 - u)(1 - v), u (1 - v),
// (1 - u) v and u v, which are ready before the corners: two nested blends
// would put two multiplies and two subtractions more after the hashes.
inline __m128 Noise4(__m128i cellX, __m128i cellY, __m128 fx, __m128 fy, __m128i seed,
                     __m128 weight) {
    const __m128i primeX = _mm_set1_epi32(static_cast<int>(kPerlinPrimeX));
    const __m128i primeY = _mm_set1_epi32(static_cast<int>(kPerlinPrimeY));
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128i x0 = MultiplyLow(cellX, primeX);
    const __m128i y0 = MultiplyLow(cellY, primeY);
    const __m128i x1 = _mm_add_epi32(x0, primeX);
    const __m128i y1 = _mm_add_epi32(y0, primeY);
    const __m128i sx0 = _mm_xor_si128(seed, x0);
    const __m128i sx1 = _mm_xor_si128(seed, x1);
    const __m128 ax = _mm_mul_ps(fx, weight), ax1 = _mm_mul_ps(_mm_sub_ps(fx, one), weight);
    const __m128 ay = _mm_mul_ps(fy, weight), ay1 = _mm_mul_ps(_mm_sub_ps(fy, one), weight);
    const __m128 n00 = Corner4(_mm_xor_si128(sx0, y0), ax, ay);
    const __m128 n10 = Corner4(_mm_xor_si128(sx1, y0), ax1, ay);
    const __m128 n01 = Corner4(_mm_xor_si128(sx0, y1), ax, ay1);
    const __m128 n11 = Corner4(_mm_xor_si128(sx1, y1), ax1, ay1);
    const __m128 u = Fade4(fx), v = Fade4(fy);
    const __m128 iu = _mm_sub_ps(one, u), iv = _mm_sub_ps(one, v);
    return _mm_add_ps(
        _mm_add_ps(_mm_mul_ps(n00, _mm_mul_ps(iu, iv)), _mm_mul_ps(n10, _mm_mul_ps(u, iv))),
        _mm_add_ps(_mm_mul_ps(n01, _mm_mul_ps(iu, v)), _mm_mul_ps(n11, _mm_mul_ps(u, v))));
}

// Weights of octaves first..first+3, their amplitudes times the normalising
// factor, 0 from the call's last octave on.
inline __m128 Amplitudes4(const NoiseCall& call, int first) {
    const float p = call.m_fPersistence, p2 = p * p, p4 = p2 * p2, p8 = p4 * p4;
    __m128 amplitude = _mm_set_ps(p * p2, p2, p, 1.0f);
    if (first & 4) amplitude = _mm_mul_ps(amplitude, _mm_set1_ps(p4));
    if (first & 8) amplitude = _mm_mul_ps(amplitude, _mm_set1_ps(p8));
    const __m128i lane = _mm_add_epi32(_mm_set1_epi32(first), _mm_set_epi32(3, 2, 1, 0));
    const __m128i used = _mm_cmplt_epi32(lane, _mm_set1_epi32(call.m_nOctaves));
    return _mm_mul_ps(_mm_and_ps(amplitude, _mm_castsi128_ps(used)), _mm_set1_ps(call.m_fNorm));
}

// SumLanes of eight accumulators held as lanes k + lanes k + 4, in lane 0.
inline __m128 SumLanes4(__m128 pairs) {
    const __m128 halves = _mm_add_ps(pairs, _mm_movehl_ps(pairs, pairs));
    return _mm_add_ps(halves, _mm_shuffle_ps(halves, halves, _MM_SHUFFLE(1, 1, 1, 1)));
}

#endif

}  // namespace
