// Perlin: 2-D gradient noise summed over octaves, and a two-colour mix. The
// manual is in Perlin.h.
//
// The noise is written once, as a kernel over lanes: plain float and double,
// or GCC vectors of 4 or 8 of them. PerlinNoise2d works the octaves of one
// sample side by side: up to four with every corner of every octave in a
// lane of its own, more one octave a lane; PerlinNoise2dRow works
// neighbouring samples side by side, one octave after the other. Every lane does the same
// operations in the same order and the octaves are summed in one fixed order,
// so every width, and every target the entry points are built for, gives the
// same bits. That needs -ffp-contract=off: a fused multiply-add rounds once
// where the kernel rounds twice.
#include "noise/Perlin.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

// PERLIN_CLONES: the targets the entry points are built for (the loader picks
// the best one the processor has); unset, the compiler's target alone.
#if defined(PERLIN_CLONES)
#define PERLIN_DISPATCH __attribute__((target_clones(PERLIN_CLONES)))
#else
#define PERLIN_DISPATCH
#endif
// The kernel is inlined into each entry point, so that it is built for the
// entry point's target.
#define PERLIN_INLINE inline __attribute__((always_inline))

namespace {

// ---- Settings ----------------------------------------------------------------

// Cycles per sample of the first octave for paramA = 1. With it the height
// map's fields (paramA 0.1 and 0.04) put a few mountain groups on a map of
// 250 x 250 samples, so the view from its centre meets valleys, slopes and
// snow for typical seeds.
constexpr double kFrequencyScale = 0.15;
constexpr double kMaxParamA = 1048576.0;  // 2^20
constexpr double kMaxPersistence = 4.0;
constexpr int kMaxOctaves = 16;
// Octave k is summed into accumulator k % 8.
constexpr int kAccumulators = 8;

// Multipliers that spread lattice coordinates over the hash word (large odd
// numbers with well-mixed bits).
constexpr std::uint32_t kPrimeX = 0x9E3779B1u;
constexpr std::uint32_t kPrimeY = 0x85EBCA77u;
// A corner's word times this has its top two bits well mixed: they pick the
// corner's gradient among (+-1, +-1).
constexpr std::uint32_t kHash = 0x27D4EB2Du;
constexpr std::uint32_t kSignBit = 0x80000000u;

// Each octave is turned by this much more than the one before (0.65 radians,
// an angle whose multiples never come back near a multiple of 90 degrees soon).
constexpr double kTurnCos = 0.79608379854905582;  // cos(0.65)
constexpr double kTurnSin = 0.60518640573603955;  // sin(0.65)

// Steepness of the curve that presses the normalised sum into (0, 1): the
// spread of the result. With it the height map gets low ground in three
// places in four, slopes and snow-capped peaks in the rest, and the palette
// fields 6 * value fall below 5 for seven samples in eight.
constexpr float kGain = 2.9f;

// Lattice coordinates this large or larger are brought back by the period of
// the hash (2^32 cells) before they are split into cell and fraction.
constexpr double kWrapLimit = 2147483648.0;  // 2^31
constexpr double kPeriod = 4294967296.0;     // 2^32

// Octave k reads the lattice shifted by k + 1 times this much of a cell, so
// no sample, (0, 0) included, sits on a lattice point of every octave.
constexpr double kShiftX = 0.31830988618379067;  // 1 / pi
constexpr double kShiftY = 0.61803398874989485;  // golden ratio - 1
constexpr std::uint32_t kOctaveStep = 0x9E3779B9u;

// Octave k's frequency (kFrequencyScale 2^k cycles per sample for paramA = 1)
// and turn (k * 0.65 radians) as the rotation-scale matrix [cos -sin; sin
// cos], its lattice shift and its seed offset. Worked out by the compiler
// with the same recurrence every time, so no libm is involved.
struct OctaveTables {
    double m_dCos[kMaxOctaves], m_dSin[kMaxOctaves];
    double m_dShiftX[kMaxOctaves], m_dShiftY[kMaxOctaves];
    std::uint32_t m_uSeed[kMaxOctaves];
    // Lanes k < count of a call are lanes count - k - 1 .. of this: all bits
    // set in the first half, none in the second.
    std::int32_t m_nUsed[2 * kMaxOctaves];
};

constexpr OctaveTables MakeOctaveTables() {
    OctaveTables t{};
    double c = 1.0, s = 0.0;
    for (int k = 0; k < kMaxOctaves; ++k) {
        t.m_dCos[k] = c * kFrequencyScale;
        t.m_dSin[k] = s * kFrequencyScale;
        t.m_dShiftX[k] = (k + 1) * kShiftX;
        t.m_dShiftY[k] = (k + 1) * kShiftY;
        t.m_uSeed[k] = static_cast<std::uint32_t>(k) * kOctaveStep;
        t.m_nUsed[k] = -1;
        const double nc = 2.0 * (c * kTurnCos - s * kTurnSin);
        s = 2.0 * (c * kTurnSin + s * kTurnCos);
        c = nc;
    }
    return t;
}
constexpr OctaveTables kOctaves = MakeOctaveTables();

// ---- Lanes -------------------------------------------------------------------

// The kernel's types for N lanes: reals, 64-bit reals and 32-bit words.
template <int N>
struct Lanes {
    typedef float F __attribute__((vector_size(4 * N)));
    typedef double D __attribute__((vector_size(8 * N)));
    typedef std::uint32_t U __attribute__((vector_size(4 * N)));
    typedef std::int32_t I __attribute__((vector_size(4 * N)));
};
template <>
struct Lanes<1> {
    using F = float;
    using D = double;
    using U = std::uint32_t;
    using I = std::int32_t;
};

// Lane by lane value conversion (a real to an integer truncates).
template <class To, class From>
PERLIN_INLINE To Convert(From v) {
    if constexpr (std::is_arithmetic_v<From>) {
        return static_cast<To>(v);
    } else {
        return __builtin_convertvector(v, To);
    }
}

// s in every lane; s - 0 keeps the sign of -0. A vector wider than AVX2's
// registers is joined from halves: GCC would build it lane by lane in memory.
template <class V, class S>
PERLIN_INLINE V Splat(S s) {
    if constexpr (sizeof(V) <= 32) {
        return s - V{};
    } else {
        typedef S Half __attribute__((vector_size(sizeof(V) / 2)));
        const Half half = Splat<Half>(s);
        const Half halves[2] = {half, half};
        V v;
        std::memcpy(&v, halves, sizeof v);
        return v;
    }
}

template <class V, class T>
PERLIN_INLINE V Load(const T* from) {
    V v;
    std::memcpy(&v, from, sizeof v);
    return v;
}

// fn applied to every lane.
template <class V, class Fn>
PERLIN_INLINE V EachLane(V v, Fn fn) {
    if constexpr (std::is_arithmetic_v<V>) {
        return fn(v);
    } else {
        for (int i = 0; i < static_cast<int>(sizeof v / sizeof v[0]); ++i) v[i] = fn(v[i]);
        return v;
    }
}

// Bring a lattice coordinate into [-2^31, 2^31) by the period of the hash:
// exact, and seamless, since the hash only sees the cell modulo 2^32.
double WrapCoordinate(double c) {
    if (std::fabs(c) < kWrapLimit) return c;
    c = std::fmod(c, kPeriod);
    if (c >= kWrapLimit) return c - kPeriod;
    if (c < -kWrapLimit) return c + kPeriod;
    return c;
}

// ---- The kernel --------------------------------------------------------------

// A corner's gradient (+-1, +-1), its signs the top two bits of the hashed
// word, dotted with the offset (dx, dy) from the corner. ndx and ndy are the
// offsets negated, shared by the corners, so that each sign is one choice.
template <int N>
PERLIN_INLINE typename Lanes<N>::F Corner(typename Lanes<N>::U word, typename Lanes<N>::F dx,
                                          typename Lanes<N>::F ndx, typename Lanes<N>::F dy,
                                          typename Lanes<N>::F ndy) {
    using I = typename Lanes<N>::I;
    const typename Lanes<N>::U h = word * kHash;
    return (__builtin_bit_cast(I, h) < 0 ? ndx : dx) +
           (__builtin_bit_cast(I, h << 1) < 0 ? ndy : dy);
}

// Quintic fade 6t^5 - 15t^4 + 10t^3, as t^3 (6t^2 + (10 - 15t)): zero first
// and second derivative at both ends of a cell, four operations deep.
template <class F>
PERLIN_INLINE F Fade(F t) {
    const F t2 = t * t;
    return (t2 * t) * ((t2 * 6.0f) + (10.0f - t * 15.0f));
}

// A lattice coordinate split into its cell and its fraction: in double, so a
// sample far from the origin keeps its fraction; the rest is float.
template <int N>
PERLIN_INLINE void Split(typename Lanes<N>::D p, typename Lanes<N>::U* cell,
                         typename Lanes<N>::F* fraction) {
    const auto floor = EachLane(p, [](double c) { return std::floor(c); });
    *cell = Convert<typename Lanes<N>::U>(Convert<typename Lanes<N>::I>(floor));
    *fraction = Convert<typename Lanes<N>::F>(p - floor);
}

// One corner's term in every lane: its gradient dotted with the offset (dx,
// dy) from it times the octave's weight, times the corner's blend weight. The
// weight goes onto the offsets, and the corners are blended in one step by
// the products of the fades.
template <int N>
PERLIN_INLINE typename Lanes<N>::F Term(typename Lanes<N>::U word, typename Lanes<N>::F dx,
                                        typename Lanes<N>::F dy, typename Lanes<N>::F weight,
                                        typename Lanes<N>::F blend) {
    const typename Lanes<N>::F ax = dx * weight, ay = dy * weight;
    return Corner<N>(word, ax, -ax, ay, -ay) * blend;
}

// Gradient noise of one octave in every lane, at lattice coordinates (px, py)
// within [-2^31, 2^31), times the lane's weight.
template <int N>
PERLIN_INLINE typename Lanes<N>::F Octave(typename Lanes<N>::D px, typename Lanes<N>::D py,
                                          typename Lanes<N>::U seed, typename Lanes<N>::F weight) {
    using F = typename Lanes<N>::F;
    using U = typename Lanes<N>::U;
    U cellX, cellY;
    F fx, fy;
    Split<N>(px, &cellX, &fx);
    Split<N>(py, &cellY, &fy);
    const U x0 = cellX * kPrimeX, y0 = cellY * kPrimeY;
    const U sx0 = seed ^ x0, sx1 = seed ^ (x0 + kPrimeX), y1 = y0 + kPrimeY;
    const F u = Fade(fx), v = Fade(fy);
    const F iu = 1.0f - u, iv = 1.0f - v;
    return (Term<N>(sx0 ^ y0, fx, fy, weight, iu * iv) +
            Term<N>(sx1 ^ y0, fx - 1.0f, fy, weight, u * iv)) +
           (Term<N>(sx0 ^ y1, fx, fy - 1.0f, weight, iu * v) +
            Term<N>(sx1 ^ y1, fx - 1.0f, fy - 1.0f, weight, u * v));
}

// The four corners of M octaves side by side, a lane each: lane j holds
// octave j % M of corner j / M (00, 01, 10, 11, the digits the corner's
// offsets along x and y). Pick lays out a register of both axes (x in lanes
// 0..M - 1, y in M..2M - 1) so: the near value for corners at offset 0 along
// the axis, the far one for offset 1.
template <int M>
constexpr int PickIndex(int j, int axis) {
    const int corner = j / M;
    const bool far = axis == 0 ? corner >= 2 : (corner & 1) != 0;
    return (far ? 2 * M : 0) + axis * M + j % M;
}
template <int M, int kAxis, int kBase, class V, std::size_t... j>
PERLIN_INLINE auto Pick(V near, V far, std::index_sequence<j...>) {
    return __builtin_shufflevector(near, far, PickIndex<M>(kBase + j, kAxis)...);
}

// Octave's terms with the four corners of M octaves side by side, eight lanes
// to a register (fewer, wider steps where M is small), from p: x in lanes
// 0..M - 1, y in M..2M - 1. The registers come back added, which with
// SumAcross sums corner 1x onto 0x, then 01 onto 00: Octave's order. seed and
// weight: four lanes, octave i in lane i.
template <int M>
PERLIN_INLINE typename Lanes<8>::F CornerTerms(typename Lanes<2 * M>::D p,
                                               typename Lanes<4>::U seed,
                                               typename Lanes<4>::F weight) {
    using U = typename Lanes<2 * M>::U;
    using F = typename Lanes<2 * M>::F;
    constexpr auto lanes = std::make_index_sequence<8>();
    U cell;
    F f;
    Split<2 * M>(p, &cell, &f);
    U primes;
    for (int i = 0; i < 2 * M; ++i) primes[i] = i < M ? kPrimeX : kPrimeY;
    const U c0 = cell * primes, c1 = c0 + primes;
    const F fade = Fade(f), f1 = f - 1.0f, inverse = 1.0f - fade;
    const auto terms = [&](auto base) {
        constexpr int b = decltype(base)::value;
        const auto spread = [&](auto v) {
            return __builtin_shufflevector(v, v, 0, 1 % M, 2 % M, 3 % M, 4 % M, 5 % M, 6 % M,
                                           7 % M);
        };
        const auto word =
            (spread(seed) ^ Pick<M, 0, b>(c0, c1, lanes)) ^ Pick<M, 1, b>(c0, c1, lanes);
        return Term<8>(word, Pick<M, 0, b>(f, f1, lanes), Pick<M, 1, b>(f, f1, lanes),
                       spread(weight),
                       Pick<M, 0, b>(inverse, fade, lanes) * Pick<M, 1, b>(inverse, fade, lanes));
    };
    if constexpr (M == 2) {
        return terms(std::integral_constant<int, 0>());
    } else {
        return terms(std::integral_constant<int, 0>()) + terms(std::integral_constant<int, 8>());
    }
}

// The one order in which the eight accumulators are added: j + 4 onto j,
// then j + 2 onto j, then 1 onto 0. Lane by lane, for accumulators that are
// registers of lanes.
template <class T>
PERLIN_INLINE T SumLanes(const T* l) {
    return ((l[0] + l[4]) + (l[2] + l[6])) + ((l[1] + l[5]) + (l[3] + l[7]));
}

// The same order across the lanes of one register (eight lanes, or four when
// the upper four accumulators are all 0), the sum in lane 0 of four. Adding
// a zero may only change the sign of a zero, which Finish ignores.
template <class V>
PERLIN_INLINE typename Lanes<4>::F SumAcross(V v) {
    using F4 = typename Lanes<4>::F;
    if constexpr (sizeof v > sizeof(F4)) {
        typename Lanes<sizeof v / 8>::F halves[2];
        std::memcpy(halves, &v, sizeof v);
        return SumAcross(halves[0] + halves[1]);
    } else {
        const F4 pairs = v + __builtin_shufflevector(v, v, 2, 3, 2, 3);
        return pairs + __builtin_shufflevector(pairs, pairs, 1, 1, 1, 1);
    }
}

// The octave sum u (each octave's weight carries the normalising factor) to
// the result 0.5 + 0.5 s(u), s(u) = sign(u) (1 - 1 / (1 + |u| + u^2)): odd,
// rising, smooth (its second derivative too), close to u / sqrt(1 + u^2) with
// one division and no root. As N / D: D = (|u| + 1) + u^2, N = (r + 0.5) + r^2
// with r = max(u, 0) (0.5 for every u <= 0, -0 included). 0.5 <= N <= D
// however they round, so the result lies in [0, 1] for every finite u, with
// no clamp; and u is always finite: each corner's term is at most twice its
// octave's weight, the four blend weights sum to about 1, and a weight is at
// most 4^15 times the gain, so |u| < 9 * 16 * 4^15 * 2.9.
template <int N>
PERLIN_INLINE typename Lanes<N>::F Finish(typename Lanes<N>::F u) {
    using F = typename Lanes<N>::F;
    using U = typename Lanes<N>::U;
    const F rising = u > 0.0f ? u : 0.0f;
    const F magnitude = __builtin_bit_cast(F, __builtin_bit_cast(U, u) & ~kSignBit);
    return ((rising + 0.5f) + rising * rising) / ((magnitude + 1.0f) + u * u);
}

// ---- A field's set-up ----------------------------------------------------------

// What the arguments that name a field give, for every octave count.
struct Field {
    std::uint32_t m_uSeed;         // the field's hash word
    float m_fPowers[kMaxOctaves];  // octave k's amplitude, persistence^k
    float m_fNorm[kMaxOctaves];    // entry k - 1: the normalising factor of k octaves
};

// Mix a word thoroughly (the finaliser of MurmurHash3).
std::uint32_t MixWord(std::uint32_t h) {
    h ^= h >> 16;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    h *= 0xC2B2AE35u;
    h ^= h >> 16;
    return h;
}

// A double's bits folded into one word, for naming a field.
std::uint32_t FoldDouble(double v) {
    const auto bits = __builtin_bit_cast(std::uint64_t, v);
    return static_cast<std::uint32_t>(bits ^ (bits >> 32));
}

// v held to [lo, hi]; NaN gives lo.
PERLIN_INLINE double Clamp(double v, double lo, double hi) {
    v = v > lo ? v : lo;
    return v < hi ? v : hi;
}

// |paramA| held to [0, 2^20], by which the octave tables are scaled: the field
// depends on paramA through this alone. NaN becomes 0, and so does -0.
PERLIN_INLINE double FieldScale(double paramA) { return Clamp(std::fabs(paramA), 0.0, kMaxParamA); }

// paramA as its FieldScale: itself when it is one of +0 .. 2^20, whose bits,
// read as an unsigned word, are at most those of 2^20. The test is on the
// way to no lattice coordinate, the clamp would be on the way to all.
PERLIN_INLINE double OwnScale(double paramA) {
    constexpr std::uint64_t kMaxBits = 0x4130000000000000u;  // 2^20
    static_assert(__builtin_bit_cast(double, kMaxBits) == kMaxParamA);
    if (__builtin_expect(__builtin_bit_cast(std::uint64_t, paramA) <= kMaxBits, 1)) return paramA;
    return FieldScale(paramA);
}

PERLIN_INLINE int ClampCount(int count) {
    return count < 1 ? 1 : (count > kMaxOctaves ? kMaxOctaves : count);
}

// Octave k's amplitude, p^k, as ((p^(k&1) p^(k&2)) p^(k&4)) p^(k&8).
float Amplitude(int k, float p) {
    const float p2 = p * p, p4 = p2 * p2, p8 = p4 * p4;
    return (((k & 1) ? p : 1.0f) * ((k & 2) ? p2 : 1.0f)) * ((k & 4) ? p4 : 1.0f) *
           ((k & 8) ? p8 : 1.0f);
}

void SetUpField(Field* field, int seed, int extra, double paramA, double paramB) {
    const double frequency = FieldScale(paramA) * kFrequencyScale;
    const double persistence = Clamp(paramB, 0.0, kMaxPersistence);
    const auto p = static_cast<float>(persistence);
    // The squares of octaves 0..k - 1, summed as the octaves of a call are.
    float squares[kAccumulators] = {};
    for (int k = 0; k < kMaxOctaves; ++k) {
        field->m_fPowers[k] = Amplitude(k, p);
        squares[k % kAccumulators] += field->m_fPowers[k] * field->m_fPowers[k];
        // The gain over the root of the summed squared amplitudes, so that
        // every persistence and count has the same spread.
        field->m_fNorm[k] = kGain / std::sqrt(SumLanes(squares));
    }
    // Named by seed, extra, frequency and persistence together: the program
    // reads several fields with one seed and needs them unrelated.
    field->m_uSeed =
        MixWord(static_cast<std::uint32_t>(seed) * 0x9E3779B1u ^
                static_cast<std::uint32_t>(extra) * 0x85EBCA77u ^
                FoldDouble(frequency) * 0xC2B2AE3Du ^ FoldDouble(persistence) * 0x27D4EB2Fu);
}

// The set-up of the last few fields called, per thread, so that calls that
// alternate between a few fields, as the generators' do, skip it. A slot
// holds exactly what SetUpField gives, so no value depends on what was kept.
struct Slot {
    std::uint64_t m_uA, m_uB, m_uSeeds;  // paramA's and paramB's bits; seed, extra
    std::uint32_t m_uFilled;
    Field m_field;
};
constexpr int kSlots = 4;
// Initial-exec: one load off the thread pointer. The library is loaded once,
// and these 640 bytes fit the static TLS a loaded library may take (which
// holds about two such libraries; the plain build, loaded beside two others
// by the tests, takes the general model).
#if defined(PERLIN_PORTABLE)
__thread Slot g_slots[kSlots];
#else
__thread Slot g_slots[kSlots] __attribute__((tls_model("initial-exec")));
#endif

// The slot that keeps the field of these arguments, if any does.
PERLIN_INLINE Slot& SlotOf(std::uint64_t a, std::uint64_t b) {
    // A multiplicative hash of the parameters' bits (splitmix64's multiplier)
    // gives the program's fields slots of their own: the height map's two,
    // and each layer's three.
    return g_slots[((a * 3u ^ b) * 0xBF58476D1CE4E5B9u) >> 62];
}

PERLIN_INLINE std::uint64_t SeedWord(int seed, int extra) {
    return static_cast<std::uint32_t>(seed) |
           static_cast<std::uint64_t>(static_cast<std::uint32_t>(extra)) << 32;
}

// The kept set-up of the field, or null.
PERLIN_INLINE const Field* KeptField(int seed, int extra, double paramA, double paramB) {
    const auto a = __builtin_bit_cast(std::uint64_t, paramA);
    const auto b = __builtin_bit_cast(std::uint64_t, paramB);
    const Slot& slot = SlotOf(a, b);
    const bool kept = ((slot.m_uA ^ a) | (slot.m_uB ^ b) | (slot.m_uSeeds ^ SeedWord(seed, extra)) |
                       (slot.m_uFilled ^ 1u)) == 0;
    return kept ? &slot.m_field : nullptr;
}

// Whether a lattice coordinate of octaves 0..lanes - 1 may reach 2^31: octave
// k's are at most (|x| + |y|) scale 0.15 2^k + k + 1 away from 0. A lane
// worked but unused must stay in range too.
PERLIN_INLINE bool MayWrap(double farX, double farY, double scale, int lanes) {
    const double top = static_cast<double>(1u << (lanes - 1));
    return !((farX + farY) * (scale * (kFrequencyScale * top)) + 32.0 < kWrapLimit);
}

// ---- The two ways of laying out the lanes ------------------------------------

// One sample, its octaves N to a register, `groups` registers: octave k in
// lane k % N of group k / N, the groups added into 8 / N registers, so that
// lane j of those holds accumulator j.
template <int N, int kGroups, bool kWrap>
PERLIN_INLINE double OctaveSum(double x, double y, double scale, const Field& field, int count) {
    using F = typename Lanes<N>::F;
    using D = typename Lanes<N>::D;
    using U = typename Lanes<N>::U;
    using I = typename Lanes<N>::I;
    const float norm = field.m_fNorm[count - 1];
    const D sx = Splat<D>(x), sy = Splat<D>(y), f = Splat<D>(scale);
    F sums[kAccumulators / N] = {};
    for (int g = 0; g < kGroups; ++g) {
        const int first = g * N;
        if (N == 1 && first >= count) break;
        const D c = f * Load<D>(kOctaves.m_dCos + first);
        const D s = f * Load<D>(kOctaves.m_dSin + first);
        D px = (sx * c - sy * s) + Load<D>(kOctaves.m_dShiftX + first);
        D py = (sx * s + sy * c) + Load<D>(kOctaves.m_dShiftY + first);
        if constexpr (kWrap) {
            px = EachLane(px, WrapCoordinate);
            py = EachLane(py, WrapCoordinate);
        }
        const U seeds = Splat<U>(field.m_uSeed) + Load<U>(kOctaves.m_uSeed + first);
        const F powers = Load<F>(field.m_fPowers + first) * Splat<F>(norm);
        const I used = Load<I>(kOctaves.m_nUsed + kMaxOctaves - count + first);
        const F weights = __builtin_bit_cast(F, __builtin_bit_cast(I, powers) & used);
        const F value = Octave<N>(px, py, seeds, weights);
        // The first value an accumulator takes is its own (0 + value could
        // only differ in the sign of a zero).
        F& sum = sums[g % (kAccumulators / N)];
        sum = g < kAccumulators / N ? value : sum + value;
    }
    if constexpr (N == 1) {
        return static_cast<double>(Finish<1>(SumLanes(sums)));
    } else {
        // Accumulators j and j + 4 are lanes j of two registers when N is 4.
        F across = sums[0];
        if constexpr (kAccumulators / N > 1 && kGroups > 1) across = across + sums[1];
        // Finished in a register: the sign of the sum is a coin toss from
        // call to call, which a branch would guess wrong half the time.
        return static_cast<double>(Finish<4>(SumAcross(across))[0]);
    }
}

// Octave k's lattice matrix and shift laid out for one register of both
// axes, px_k in lane k and py_k in lane M + k: px = x m_dAlongX + y m_dAlongY
// + m_dShift. The sine is negated in the table rather than subtracted, which
// gives the same bits as x c - y s.
template <int M>
struct AxesTables {
    double m_dAlongX[2 * M]{}, m_dAlongY[2 * M]{}, m_dShift[2 * M]{};
    constexpr AxesTables() {
        for (int k = 0; k < M; ++k) {
            m_dAlongX[k] = kOctaves.m_dCos[k], m_dAlongX[M + k] = kOctaves.m_dSin[k];
            m_dAlongY[k] = -kOctaves.m_dSin[k], m_dAlongY[M + k] = kOctaves.m_dCos[k];
            m_dShift[k] = kOctaves.m_dShiftX[k], m_dShift[M + k] = kOctaves.m_dShiftY[k];
        }
    }
};
template <int M>
constexpr AxesTables<M> kAxes{};

// Up to M octaves of one sample, all their corners in one register.
template <int M, bool kWrap>
PERLIN_INLINE double CornerSum(double x, double y, double scale, const Field& field, int count) {
    using D = typename Lanes<2 * M>::D;
    using I4 = typename Lanes<4>::I;
    using F4 = typename Lanes<4>::F;
    const D f = Splat<D>(scale);
    D p = (Splat<D>(x) * (f * Load<D>(kAxes<M>.m_dAlongX)) +
           Splat<D>(y) * (f * Load<D>(kAxes<M>.m_dAlongY))) +
          Load<D>(kAxes<M>.m_dShift);
    if constexpr (kWrap) p = EachLane(p, WrapCoordinate);
    const auto seeds =
        Splat<typename Lanes<4>::U>(field.m_uSeed) + Load<typename Lanes<4>::U>(kOctaves.m_uSeed);
    const F4 powers = Load<F4>(field.m_fPowers) * Splat<F4>(field.m_fNorm[count - 1]);
    const I4 used = Load<I4>(kOctaves.m_nUsed + kMaxOctaves - count);
    const F4 weights = __builtin_bit_cast(F4, __builtin_bit_cast(I4, powers) & used);
    return static_cast<double>(Finish<4>(SumAcross(CornerTerms<M>(p, seeds, weights)))[0]);
}

// The sum of either layout: kCorners, the corners of up to N octaves in one
// register; else N octaves to a register, `groups` registers.
template <int N, int kGroups, bool kCorners, bool kWrap>
PERLIN_INLINE double Sum(double x, double y, double scale, const Field& field, int count) {
    if constexpr (kCorners)
        return CornerSum<N, kWrap>(x, y, scale, field, count);
    else
        return OctaveSum<N, kGroups, kWrap>(x, y, scale, field, count);
}

// The calls whose lattice may wrap, out of line: the program's never do.
template <int N, int kGroups, bool kCorners>
__attribute__((noinline, cold)) double WrappedSum(double x, double y, double scale,
                                                  const Field& field, int count) {
    return Sum<N, kGroups, kCorners, true>(x, y, scale, field, count);
}

// A function of its own per layout, so that the calls of a few octaves, the
// most frequent, do not set up the frame that those of many need.
template <int N, int kGroups, bool kCorners = false>
PERLIN_DISPATCH __attribute__((noinline)) double Sample(int x, int y, double scale,
                                                        const Field& field, int count) {
    if (__builtin_expect(MayWrap(std::fabs(1.0 * x), std::fabs(1.0 * y), scale, kGroups * N), 0))
        return WrappedSum<N, kGroups, kCorners>(x, y, scale, field, count);
    return Sum<N, kGroups, kCorners, false>(x, y, scale, field, count);
}

// An octave's values that every sample of a row shares, spread over the lanes
// once per row; read in the loop as operands in memory.
template <int N>
struct RowOctave {
    typename Lanes<N>::D m_dCos, m_dSin, m_dYSin, m_dYCos, m_dShiftX, m_dShiftY;
    typename Lanes<N>::U m_uSeed;
    typename Lanes<N>::F m_fWeight;
};

// N neighbouring samples of a row side by side, the octaves one after the
// other into eight accumulators of N lanes.
template <int N, bool kWrap>
PERLIN_INLINE void RowOf(int x0, int y, int n, double scale, const Field& field, int count,
                         double* out) {
    using F = typename Lanes<N>::F;
    using D = typename Lanes<N>::D;
    using U = typename Lanes<N>::U;
    using I = typename Lanes<N>::I;
    RowOctave<N> octaves[kMaxOctaves];
    for (int k = 0; k < count; ++k) {
        // The operations of the per-sample path, in its order.
        const double c = scale * kOctaves.m_dCos[k], s = scale * kOctaves.m_dSin[k];
        octaves[k] = {Splat<D>(c),
                      Splat<D>(s),
                      Splat<D>(y * s),
                      Splat<D>(y * c),
                      Splat<D>(kOctaves.m_dShiftX[k]),
                      Splat<D>(kOctaves.m_dShiftY[k]),
                      Splat<U>(field.m_uSeed + kOctaves.m_uSeed[k]),
                      Splat<F>(field.m_fPowers[k] * field.m_fNorm[count - 1])};
    }
    U lane{};
    if constexpr (N > 1) {
        for (int i = 0; i < N; ++i) lane[i] = static_cast<std::uint32_t>(i);
    }
    for (int i = 0; i < n; i += N) {
        // Lanes past the row's end repeat its last sample.
        const U index = Splat<U>(static_cast<std::uint32_t>(i)) + lane;
        const U column =
            (index < Splat<U>(static_cast<std::uint32_t>(n)) ? index : Splat<U>(n - 1u)) +
            Splat<U>(static_cast<std::uint32_t>(x0));
        const D x = Convert<D>(__builtin_bit_cast(I, column));
        F sums[kAccumulators];
        for (int k = 0; k < count; ++k) {
            const RowOctave<N>& o = octaves[k];
            D px = (x * o.m_dCos - o.m_dYSin) + o.m_dShiftX;
            D py = (x * o.m_dSin + o.m_dYCos) + o.m_dShiftY;
            if constexpr (kWrap) {
                px = EachLane(px, WrapCoordinate);
                py = EachLane(py, WrapCoordinate);
            }
            // An accumulator's first value is its own (0 + value could only
            // differ in the sign of a zero).
            const F value = Octave<N>(px, py, o.m_uSeed, o.m_fWeight);
            sums[k % kAccumulators] = k < kAccumulators ? value : sums[k % kAccumulators] + value;
        }
        for (int k = count; k < kAccumulators; ++k) sums[k] = F{};
        const D values = Convert<D>(Finish<N>(SumLanes(sums)));
        const int done = n - i < N ? n - i : N;
        std::memcpy(out + i, &values, sizeof(double) * done);
    }
}

template <int N>
__attribute__((noinline, cold)) void WrappedRow(int x0, int y, int n, double scale,
                                                const Field& field, int count, double* out) {
    RowOf<N, true>(x0, y, n, scale, field, count, out);
}

// Columns past the end of int wrap to its start, so any column may come then.
template <int N>
PERLIN_INLINE void Row(int x0, int y, int n, double scale, const Field& field, int count,
                       double* out) {
    const std::int64_t last = static_cast<std::int64_t>(x0) + n - 1;
    const double first = std::fabs(1.0 * x0), end = std::fabs(1.0 * last);
    const double farX = last > INT32_MAX ? kWrapLimit : (first > end ? first : end);
    if (__builtin_expect(MayWrap(farX, std::fabs(1.0 * y), scale, count), 0))
        return WrappedRow<N>(x0, y, n, scale, field, count, out);
    RowOf<N, false>(x0, y, n, scale, field, count, out);
}

#if defined(PERLIN_PORTABLE)
constexpr int kRowLanes = 1;
#else
constexpr int kRowLanes = 8;
#endif

}  // namespace

// ---- Entry points ------------------------------------------------------------------

namespace {

// Keeps the field's set-up, then answers the call: out of line, so that the
// call that finds it kept needs no frame.
__attribute__((noinline, cold)) double SetUpThenCall(int x, int y, int seed, int extra,
                                                     double paramA, double paramB, int count) {
    const auto a = __builtin_bit_cast(std::uint64_t, paramA);
    const auto b = __builtin_bit_cast(std::uint64_t, paramB);
    Slot& slot = SlotOf(a, b);
    SetUpField(&slot.m_field, seed, extra, paramA, paramB);
    slot.m_uA = a, slot.m_uB = b, slot.m_uSeeds = SeedWord(seed, extra), slot.m_uFilled = 1;
    return PerlinNoise2d(x, y, seed, extra, paramA, paramB, count);
}

}  // namespace

extern "C" PERLIN_API PERLIN_DISPATCH double PerlinNoise2d(int x, int y, int seed, int extra,
                                                           double paramA, double paramB,
                                                           int count) {
    const Field* kept = KeptField(seed, extra, paramA, paramB);
    if (__builtin_expect(kept == nullptr, 0))
        return SetUpThenCall(x, y, seed, extra, paramA, paramB, count);
    const Field& field = *kept;
    const int octaves = ClampCount(count);
    const double scale = OwnScale(paramA);
#if defined(PERLIN_PORTABLE)
    return Sample<1, kMaxOctaves>(x, y, scale, field, octaves);
#else
    if (octaves <= 2) return Sample<2, 1, true>(x, y, scale, field, octaves);
    if (octaves <= 4) return Sample<4, 1, true>(x, y, scale, field, octaves);
    if (octaves <= 8) return Sample<8, 1>(x, y, scale, field, octaves);
    return Sample<8, 2>(x, y, scale, field, octaves);
#endif
}

extern "C" PERLIN_API PERLIN_DISPATCH void PerlinNoise2dRow(int x0, int y, int n, int seed,
                                                            int extra, double paramA, double paramB,
                                                            int count, double* out) {
    if (n <= 0) return;
    Field field;
    SetUpField(&field, seed, extra, paramA, paramB);
    Row<kRowLanes>(x0, y, n, FieldScale(paramA), field, ClampCount(count), out);
}

extern "C" PERLIN_API Colour GetNoiseColor(Colour first, Colour second, double weight) {
    const double w = Clamp(weight, 0.0, 1.0);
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
