// Perlin: PerlinNoise2d in AVX2 registers, one function per octave count:
// two octaves in one register, up to four in two, eight at once beyond.
// Built with AVX2 (and nothing later) enabled; called only where the
// processor has it.
// The same operations in the same order as the SSE2 and plain builds.
#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "noise/PerlinLanes.h"

namespace {

// The lanes' constants of PerlinLanes.h, eight to a register.
inline __m256i LaneConstant(const std::uint32_t (LaneConstants::*member)[8]) {
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(Lanes()->*member));
}
inline __m256 Lanes8(const float (&lanes)[8]) { return _mm256_load_ps(lanes); }
inline __m256 Lanes8(const std::uint32_t (&lanes)[8]) {
    return _mm256_castsi256_ps(_mm256_load_si256(reinterpret_cast<const __m256i*>(lanes)));
}

// WrapCoordinate on every lane; out of line, since ordinary samples never
// need it and its memory round trip would cost every call a stack frame.
__attribute__((noinline, cold)) __m256d WrapLanes(__m256d p) {
    alignas(32) double lanes[4];
    _mm256_store_pd(lanes, p);
    for (double& lane : lanes) lane = WrapCoordinate(lane);
    return _mm256_load_pd(lanes);
}

// Nonzero where a lane's cell came out as 0x80000000, which the truncating
// conversion gives for every floor outside [-2^31, 2^31): the lattice must be
// wrapped first (never for the program's samples). A floor of exactly -2^31
// is taken too, needlessly but harmlessly: wrapping leaves it as it is. The
// cells are needed anyway, so this costs a compare where a test of the
// doubles would cost a mask, a compare and two constants.
inline int OutsideWrapLimit(__m128i cells) {
    return _mm_movemask_epi8(_mm_cmpeq_epi32(
        cells, _mm256_castsi256_si128(LaneConstant(&LaneConstants::m_uIndefinite))));
}

// The call's scale in every lane: paramA as it is, since the functions that
// read it are called only with a paramA that is its own FieldScale (see
// IsOwnScale), which takes no step on the way to every lattice coordinate.
inline __m256d ScaleLanes(const NoiseCall& call) { return _mm256_set1_pd(call.m_dParamA); }

// Cells and fractions of four octaves from their double lattice coordinates,
// f the call's scale in every lane;
// without kWrap, *outside is made nonzero where a lane would need wrapping.
template <bool kWrap>
inline void Cells4Avx2(const NoiseCall& call, __m256d f, int first, __m128i* cellX, __m128i* cellY,
                       __m128* fx, __m128* fy, int* outside) {
    const __m256d x = _mm256_set1_pd(call.m_dX), y = _mm256_set1_pd(call.m_dY);
    const __m256d c = _mm256_mul_pd(f, _mm256_load_pd(kOctaves.m_dCos + first));
    const __m256d s = _mm256_mul_pd(f, _mm256_load_pd(kOctaves.m_dSin + first));
    __m256d px = _mm256_add_pd(_mm256_sub_pd(_mm256_mul_pd(x, c), _mm256_mul_pd(y, s)),
                               _mm256_load_pd(kOctaves.m_dShiftX + first));
    __m256d py = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(x, s), _mm256_mul_pd(y, c)),
                               _mm256_load_pd(kOctaves.m_dShiftY + first));
    if (kWrap) {
        px = WrapLanes(px);
        py = WrapLanes(py);
    }
    const __m256d floorX = _mm256_floor_pd(px), floorY = _mm256_floor_pd(py);
    *cellX = _mm256_cvttpd_epi32(floorX);
    *cellY = _mm256_cvttpd_epi32(floorY);
    if (!kWrap) *outside = OutsideWrapLimit(_mm_min_epi32(*cellX, *cellY));
    *fx = _mm256_cvtpd_ps(_mm256_sub_pd(px, floorX));
    *fy = _mm256_cvtpd_ps(_mm256_sub_pd(py, floorY));
}

// Quintic fade 6t^5 - 15t^4 + 10t^3, as t^3 (6t^2 + (10 - 15t)), four deep.
inline __m256 Fade8(__m256 t) {
    const __m256 t2 = _mm256_mul_ps(t, t);
    const __m256 poly = _mm256_add_ps(
        _mm256_mul_ps(t2, Lanes8(Lanes()->m_fSix)),
        _mm256_sub_ps(Lanes8(Lanes()->m_fTen), _mm256_mul_ps(t, Lanes8(Lanes()->m_fFifteen))));
    return _mm256_mul_ps(_mm256_mul_ps(t2, t), poly);
}

// Corner4 of PerlinLanes.h over eight lanes.
inline __m256 Corner8(__m256i word, __m256 dx, __m256 dy) {
    const __m256i h = _mm256_mullo_epi32(word, LaneConstant(&LaneConstants::m_uHash));
    const __m256 sign = Lanes8(Lanes()->m_uSign);
    const __m256 signX = _mm256_and_ps(_mm256_castsi256_ps(h), sign);
    const __m256 signY = _mm256_and_ps(_mm256_castsi256_ps(_mm256_slli_epi32(h, 1)), sign);
    return _mm256_add_ps(_mm256_xor_ps(dx, signX), _mm256_xor_ps(dy, signY));
}

// Corner8 with the signs chosen by blendvps (the offsets negated beforehand,
// off the hashes' path): one step after each hash bit where the mask and the
// xor take two, for the same bits. Up to four octaves, where the way from
// the hashes to the result is what a call waits for; with eight lanes of
// octaves at a time the extra negations measured slower.
inline __m256 Corner8Blend(__m256i word, __m256 dx, __m256 dy) {
    const __m256i h = _mm256_mullo_epi32(word, LaneConstant(&LaneConstants::m_uHash));
    const __m256 sign = Lanes8(Lanes()->m_uSign);
    const __m256 x = _mm256_blendv_ps(dx, _mm256_xor_ps(dx, sign), _mm256_castsi256_ps(h));
    const __m256 y =
        _mm256_blendv_ps(dy, _mm256_xor_ps(dy, sign), _mm256_castsi256_ps(_mm256_slli_epi32(h, 1)));
    return _mm256_add_ps(x, y);
}

// Noise4 of PerlinLanes.h over eight lanes.
inline __m256 Noise8(__m256i cellX, __m256i cellY, __m256 fx, __m256 fy, __m256i seed,
                     __m256 weight) {
    const __m256i primeX = LaneConstant(&LaneConstants::m_uPrimeX);
    const __m256i primeY = LaneConstant(&LaneConstants::m_uPrimeY);
    const __m256 one = Lanes8(Lanes()->m_fOne);
    const __m256i x0 = _mm256_mullo_epi32(cellX, primeX);
    const __m256i y0 = _mm256_mullo_epi32(cellY, primeY);
    const __m256i x1 = _mm256_add_epi32(x0, primeX);
    const __m256i y1 = _mm256_add_epi32(y0, primeY);
    const __m256i sx0 = _mm256_xor_si256(seed, x0);
    const __m256i sx1 = _mm256_xor_si256(seed, x1);
    const __m256 ax = _mm256_mul_ps(fx, weight);
    const __m256 ax1 = _mm256_mul_ps(_mm256_sub_ps(fx, one), weight);
    const __m256 ay = _mm256_mul_ps(fy, weight);
    const __m256 ay1 = _mm256_mul_ps(_mm256_sub_ps(fy, one), weight);
    const __m256 n00 = Corner8(_mm256_xor_si256(sx0, y0), ax, ay);
    const __m256 n10 = Corner8(_mm256_xor_si256(sx1, y0), ax1, ay);
    const __m256 n01 = Corner8(_mm256_xor_si256(sx0, y1), ax, ay1);
    const __m256 n11 = Corner8(_mm256_xor_si256(sx1, y1), ax1, ay1);
    const __m256 u = Fade8(fx), v = Fade8(fy);
    const __m256 iu = _mm256_sub_ps(one, u), iv = _mm256_sub_ps(one, v);
    return _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(n00, _mm256_mul_ps(iu, iv)),
                                       _mm256_mul_ps(n10, _mm256_mul_ps(u, iv))),
                         _mm256_add_ps(_mm256_mul_ps(n01, _mm256_mul_ps(iu, v)),
                                       _mm256_mul_ps(n11, _mm256_mul_ps(u, v))));
}

// Gradient noise of octaves first..first+7, one per lane.
template <bool kWrap>
inline __m256 Octaves8(const NoiseCall& call, int first, __m256 weight) {
    __m128i cellX[2], cellY[2];
    __m128 fx[2], fy[2];
    int unused;  // the call's reach decided the wrap
    // The scalar scale: PrepareCall has worked it out for the reach already.
    const __m256d f = _mm256_set1_pd(call.m_dScale);
    Cells4Avx2<kWrap>(call, f, first, &cellX[0], &cellY[0], &fx[0], &fy[0], &unused);
    Cells4Avx2<kWrap>(call, f, first + 4, &cellX[1], &cellY[1], &fx[1], &fy[1], &unused);
    const __m256i seeds =
        first == 0
            ? _mm256_load_si256(reinterpret_cast<const __m256i*>(call.m_pMemo->m_uSeeds8))
            : _mm256_add_epi32(
                  _mm256_set1_epi32(static_cast<int>(call.m_uSeed)),
                  _mm256_load_si256(reinterpret_cast<const __m256i*>(kOctaves.m_uSeed + first)));
    return Noise8(_mm256_set_m128i(cellX[1], cellX[0]), _mm256_set_m128i(cellY[1], cellY[0]),
                  _mm256_set_m128(fx[1], fx[0]), _mm256_set_m128(fy[1], fy[0]), seeds, weight);
}

// Amplitudes4 of PerlinLanes.h for octaves 0-7, from the memo's amplitudes:
// zero from the call's last octave on, times the factor (the same operations).
inline __m256 Weights8(const NoiseCall& call) {
    const __m256i used = _mm256_cmpgt_epi32(_mm256_set1_epi32(call.m_nOctaves),
                                            _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    return _mm256_mul_ps(
        _mm256_and_ps(_mm256_load_ps(call.m_pMemo->m_fPowers8), _mm256_castsi256_ps(used)),
        _mm256_set1_ps(call.m_fNorm));
}

inline __m128 LowPlusHigh(__m256 v) {
    return _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
}

// Noise4 of PerlinLanes.h with two corners to a register: the low half holds
// corner (0, 0) and the high half (0, 1), the other register (1, 0) and (1, 1),
// so each step of the corners and of the blend along x is one operation.
inline __m128 Noise4Paired(__m128i cellX, __m128i cellY, __m128 fx, __m128 fy, __m128i seed,
                           __m128 weight) {
    const __m256i primes =
        _mm256_setr_epi32(static_cast<int>(kPerlinPrimeX), static_cast<int>(kPerlinPrimeX),
                          static_cast<int>(kPerlinPrimeX), static_cast<int>(kPerlinPrimeX),
                          static_cast<int>(kPerlinPrimeY), static_cast<int>(kPerlinPrimeY),
                          static_cast<int>(kPerlinPrimeY), static_cast<int>(kPerlinPrimeY));
    const __m256i c0 = _mm256_mullo_epi32(_mm256_set_m128i(cellY, cellX), primes);  // x0 | y0
    const __m256i c1 = _mm256_add_epi32(c0, primes);                                // x1 | y1
    const __m256i sy = _mm256_xor_si256(_mm256_broadcastsi128_si256(seed),
                                        _mm256_permute2x128_si256(c0, c1, 0x31));  // y0 | y1
    const __m256i w0 = _mm256_xor_si256(sy, _mm256_permute2x128_si256(c0, c0, 0x00));
    const __m256i w1 = _mm256_xor_si256(sy, _mm256_permute2x128_si256(c1, c1, 0x00));

    const __m256 w = _mm256_set_m128(weight, weight);
    const __m256 f = _mm256_set_m128(fy, fx);                                       // fx | fy
    const __m256 a = _mm256_mul_ps(f, w);                                           // ax | ay
    const __m256 a1 = _mm256_mul_ps(_mm256_sub_ps(f, Lanes8(Lanes()->m_fOne)), w);  // ax1 | ay1
    const __m256 dy = _mm256_permute2f128_ps(a, a1, 0x31);                          // ay | ay1
    const __m256 n0 = Corner8Blend(w0, _mm256_permute2f128_ps(a, a, 0x00), dy);
    const __m256 n1 = Corner8Blend(w1, _mm256_permute2f128_ps(a1, a1, 0x00), dy);
    const __m256 fade = Fade8(f);                                         // u | v
    const __m256 inverse = _mm256_sub_ps(Lanes8(Lanes()->m_fOne), fade);  // 1 - u | 1 - v
    const __m256 along = _mm256_permute2f128_ps(inverse, fade, 0x31);     // 1 - v | v
    const __m256 ab = _mm256_add_ps(
        _mm256_mul_ps(n0, _mm256_mul_ps(_mm256_permute2f128_ps(inverse, inverse, 0x00), along)),
        _mm256_mul_ps(n1, _mm256_mul_ps(_mm256_permute2f128_ps(fade, fade, 0x00), along)));
    return LowPlusHigh(ab);
}

// Up to four octaves: the doubles fill one register per axis, the floats half
// of one.
template <bool kWrap>
inline double NoiseFew(const NoiseCall& call, int* outside) {
    const __m128 amplitude = _mm256_castps256_ps128(Weights8(call));
    __m128i cellX, cellY;
    __m128 fx, fy;
    Cells4Avx2<kWrap>(call, ScaleLanes(call), 0, &cellX, &cellY, &fx, &fy, outside);
    const __m128i seeds = _mm_load_si128(reinterpret_cast<const __m128i*>(call.m_pMemo->m_uSeeds8));
    return FinishLanes(SumLanes4(Noise4Paired(cellX, cellY, fx, fy, seeds, amplitude)));
}

// Five to sixteen octaves, eight to a register; octaves 8-15 are added lane by
// lane onto 0-7.
template <bool kWrap>
__attribute__((always_inline)) inline double NoiseMany(const NoiseCall& call) {
    const bool twice = call.m_nOctaves > 8;
    const __m256 low = Weights8(call);
    const __m256 high =
        twice ? _mm256_set_m128(Amplitudes4(call, 12), Amplitudes4(call, 8)) : _mm256_setzero_ps();
    __m256 sum = Octaves8<kWrap>(call, 0, low);
    if (twice) sum = _mm256_add_ps(sum, Octaves8<kWrap>(call, 8, high));
    return FinishLanes(SumLanes4(LowPlusHigh(sum)));
}

// ---- One function per octave count ----------------------------------------------

// The lattice matrix of octaves k and k + 1 laid out for one register holding
// (px_k, px_k+1, py_k, py_k+1): px = x (f m_dAlongX) + y (f m_dAlongY) + shift.
// The sine is negated in the table rather than subtracted, which gives the
// same bits as x c - y s.
struct PairTables {
    alignas(32) double m_dAlongX[kPerlinMaxOctaves / 2][4];
    alignas(32) double m_dAlongY[kPerlinMaxOctaves / 2][4];
    alignas(32) double m_dShift[kPerlinMaxOctaves / 2][4];
};

constexpr PairTables MakePairTables() {
    PairTables t{};
    for (int j = 0; j < kPerlinMaxOctaves / 2; ++j) {
        for (int i = 0; i < 2; ++i) {
            const int k = 2 * j + i;
            t.m_dAlongX[j][i] = kOctaves.m_dCos[k];
            t.m_dAlongX[j][i + 2] = kOctaves.m_dSin[k];
            t.m_dAlongY[j][i] = -kOctaves.m_dSin[k];
            t.m_dAlongY[j][i + 2] = kOctaves.m_dCos[k];
            t.m_dShift[j][i] = kOctaves.m_dShiftX[k];
            t.m_dShift[j][i + 2] = kOctaves.m_dShiftY[k];
        }
    }
    return t;
}
constexpr PairTables kPairs = MakePairTables();

// Cells (cx_k, cx_k+1, cy_k, cy_k+1) and fractions, laid out alike, of the
// octave pair that starts at octave 2 j; *outside as for Cells4Avx2.
// Both axes share one whole register: each axis in half a register of its
// own (shorter conversions on paper, two more of each step) measured 2 %
// slower for two octaves, and the sample broadcast as an integer and
// converted in the register 5 % slower than one scalar conversion.
template <bool kWrap>
inline void CellsPair(const NoiseCall& call, int j, __m128i* cells, __m128* fractions,
                      int* outside) {
    const __m256d f = ScaleLanes(call);
    const __m256d alongX = _mm256_mul_pd(f, _mm256_load_pd(kPairs.m_dAlongX[j]));
    const __m256d alongY = _mm256_mul_pd(f, _mm256_load_pd(kPairs.m_dAlongY[j]));
    __m256d p = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(_mm256_set1_pd(call.m_dX), alongX),
                                            _mm256_mul_pd(_mm256_set1_pd(call.m_dY), alongY)),
                              _mm256_load_pd(kPairs.m_dShift[j]));
    if (kWrap) p = WrapLanes(p);
    const __m256d floor = _mm256_floor_pd(p);
    *cells = _mm256_cvttpd_epi32(floor);
    if (!kWrap) *outside = OutsideWrapLimit(*cells);
    *fractions = _mm256_cvtpd_ps(_mm256_sub_pd(p, floor));
}

// Noise4 of PerlinLanes.h for two octaves, all four corners of both in one
// register: (00, 01) in the low half and (10, 11) in the high one, each as
// (octave k, octave k + 1). The sums of the two octaves come back in lanes 0
// and 1; lanes 2 and 3 repeat them.
// 1 - fade stays a subtraction after the fade. Every form measured that puts
// the far corners' weights beside the fade rather than after it costs more
// operations than it saves time (noise_bench on core 14, best of 3, this
// call at 937-940 us a map): the rest of the cell as floor - (p - 1) in
// double with a fade of its own, in every build, 978-992 (+4-6 %; counts 3,
// 5 and 6 +20 %); the same with both fades in one register, 984-993 (+5 %);
// the rest in float with its own polynomial (1 - t)^3 (6t^2 + 3t + 1), ready
// with the fade, 954-958 (+2 %). The blend nested along x, then y (no weight
// products, three operations fewer, a longer way after the hashes): 984-988
// (+2-5 %). The octave weight on the y fade instead of the offsets (the same
// count of operations, the offsets' way three steps shorter): -0.9 to +3.8 %.
// Without the fade at all (wrong values, for timing only) the call takes
// 890 us, without the hash's dependence on the cells 898: neither way alone
// holds the call by much more than its own operations.
inline __m128 NoisePair(__m128i cells, __m128 f, __m128i seeds, __m256 weight) {
    const __m128i primes =
        _mm_setr_epi32(static_cast<int>(kPerlinPrimeX), static_cast<int>(kPerlinPrimeX),
                       static_cast<int>(kPerlinPrimeY), static_cast<int>(kPerlinPrimeY));
    const __m128i c0 = _mm_mullo_epi32(cells, primes);                    // x0 | y0
    const __m128i c1 = _mm_add_epi32(c0, primes);                         // x1 | y1
    const __m128i sy = _mm_xor_si128(seeds, _mm_unpackhi_epi64(c0, c1));  // y0 | y1
    const __m256i words = _mm256_set_m128i(_mm_xor_si128(sy, _mm_unpacklo_epi64(c1, c1)),
                                           _mm_xor_si128(sy, _mm_unpacklo_epi64(c0, c0)));

    // The offsets from the corners laid out as the corners, each lane's
    // fraction less its corner's 0 or 1 (less 0 leaves it as it is), then
    // weighted: fewer steps than weighting first and laying out after.
    const __m128d pairs = _mm_castps_pd(f);
    const __m256 fx = _mm256_castpd_ps(_mm256_broadcastsd_pd(pairs));
    const __m256 fy = _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castpd128_pd256(pairs), 0x55));
    const __m256 dx =
        _mm256_mul_ps(_mm256_sub_ps(fx, _mm256_setr_ps(0, 0, 0, 0, 1, 1, 1, 1)), weight);
    const __m256 dy =
        _mm256_mul_ps(_mm256_sub_ps(fy, _mm256_setr_ps(0, 0, 1, 1, 0, 0, 1, 1)), weight);
    const __m256 n = Corner8Blend(words, dx, dy);
    const __m128 fade = Fade4(f);                                      // u | v
    const __m128 inverse = _mm_sub_ps(Lanes4(Lanes()->m_fOne), fade);  // 1 - u | 1 - v
    const __m128 along = _mm_movehl_ps(fade, inverse);                 // 1 - v | v
    const __m128 ab = _mm_add_ps(
        _mm_mul_ps(_mm256_castps256_ps128(n), _mm_mul_ps(_mm_movelh_ps(inverse, inverse), along)),
        _mm_mul_ps(_mm256_extractf128_ps(n, 1),
                   _mm_mul_ps(_mm_movelh_ps(fade, fade), along)));  // a | b
    return _mm_add_ps(ab, _mm_movehl_ps(ab, ab));
}

// The first two 32-bit entries of `pair` as one double, for a load that
// repeats them across a register.
template <typename T>
inline double PairBits(const T* pair) {
    double bits;
    std::memcpy(&bits, pair, sizeof bits);
    return bits;
}

// Two octaves.
template <bool kWrap>
inline double NoiseTwo(const NoiseCall& call, int* outside) {
    __m128i cells;
    __m128 fractions;
    CellsPair<kWrap>(call, 0, &cells, &fractions, outside);
    // Octaves 0 and 1's weights and seeds, each pair read from the memo at
    // one load and repeated, as the cells are laid out.
    const double seedBits = PairBits(call.m_pMemo->m_uSeeds8);
    const double weightBits = PairBits(call.m_pMemo->m_fPairWeights);
    const __m256 weights = _mm256_castpd_ps(_mm256_set1_pd(weightBits));
    const __m128i seeds = _mm_castpd_si128(_mm_loaddup_pd(&seedBits));
    const __m128 r = NoisePair(cells, fractions, seeds, weights);
    return FinishLanes(_mm_add_ps(r, _mm_movehdup_ps(r)));
}

// The rare calls whose lattice wraps, out of line and given the arguments
// again, so that the ordinary ones need no stack frame and keep the call's
// values in registers.
template <double (*kWrapped)(const NoiseCall&)>
__attribute__((noinline, cold)) double NoiseWrapped(int x, int y, int seed, int extra,
                                                    double paramA, double paramB, int count) {
    return kWrapped(PrepareCall(x, y, seed, extra, paramA, paramB, count));
}

template <double (*kNoise)(const NoiseCall&, int*)>
double WrappedLanes(const NoiseCall& call) {
    int unused;
    return kNoise(call, &unused);
}

constexpr std::uint64_t kMaxScaleBits = 0x4130000000000000u;  // 2^20
static_assert(kPerlinMaxParamA == 1048576.0, "kMaxScaleBits are the bits of kPerlinMaxParamA");

// Whether paramA is its own FieldScale: +0 to 2^20 are the doubles whose bits,
// read as an unsigned word, are at most those of 2^20. One test on the bits
// the memo's key reads anyway.
inline bool IsOwnScale(double paramA) {
    std::uint64_t bits;
    std::memcpy(&bits, &paramA, sizeof bits);
    return bits <= kMaxScaleBits;
}

// Up to four octaves: the lanes' own lattice coordinates tell whether they
// must be wrapped, which costs fewer instructions than bounding them
// beforehand (PrepareCall's reach); the wrapped call is worked again from
// the start.
template <int kCount, double (*kPlain)(const NoiseCall&, int*),
          double (*kWrapped)(const NoiseCall&, int*)>
double NoiseFewOf(int x, int y, int seed, int extra, double paramA, double paramB, int);

// A paramA that is not its own FieldScale (negative, -0, NaN, above 2^20)
// names the same field as its FieldScale, which only enters the lattice and
// the field's hash word: the call is answered for that instead.
template <NoiseFunction kNoise>
__attribute__((noinline, cold)) double NoiseOfScale(int x, int y, int seed, int extra,
                                                    double paramA, double paramB, int count) {
    return kNoise(x, y, seed, extra, FieldScale(paramA), paramB, count);
}

template <int kCount, double (*kPlain)(const NoiseCall&, int*),
          double (*kWrapped)(const NoiseCall&, int*)>
double NoiseFewOf(int x, int y, int seed, int extra, double paramA, double paramB, int) {
    if (__builtin_expect(!IsOwnScale(paramA), 0)) {
        return NoiseOfScale<NoiseFewOf<kCount, kPlain, kWrapped>>(x, y, seed, extra, paramA, paramB,
                                                                  kCount);
    }
    const NoiseCall call = PrepareField(x, y, seed, extra, paramA, paramB, kCount, true);
    if (!call.m_bKept) {
        return SetUpThenCall(NoiseFewOf<kCount, kPlain, kWrapped>, x, y, seed, extra, paramA,
                             paramB, kCount);
    }
    int outside;
    const double value = kPlain(call, &outside);
    if (outside) {
        return NoiseWrapped<WrappedLanes<kWrapped>>(x, y, seed, extra, paramA, paramB, kCount);
    }
    return value;
}

template <int kCount, double (*kPlain)(const NoiseCall&), double (*kWrapped)(const NoiseCall&)>
double NoiseOf(int x, int y, int seed, int extra, double paramA, double paramB, int);

template <int kCount, double (*kPlain)(const NoiseCall&), double (*kWrapped)(const NoiseCall&)>
double NoiseOf(int x, int y, int seed, int extra, double paramA, double paramB, int) {
    if (__builtin_expect(!IsOwnScale(paramA), 0)) {
        return NoiseOfScale<NoiseOf<kCount, kPlain, kWrapped>>(x, y, seed, extra, paramA, paramB,
                                                               kCount);
    }
    const NoiseCall call = PrepareCall(x, y, seed, extra, paramA, paramB, kCount, true);
    if (!call.m_bKept) {
        return SetUpThenCall(NoiseOf<kCount, kPlain, kWrapped>, x, y, seed, extra, paramA, paramB,
                             kCount);
    }
    if (call.m_bWrap) return NoiseWrapped<kWrapped>(x, y, seed, extra, paramA, paramB, kCount);
    return kPlain(call);
}

}  // namespace

// Entry k - 1 works k octaves.
__attribute__((
    visibility("hidden"))) extern const NoiseFunction kPerlinAvx2ByCount[kPerlinMaxOctaves] = {
    NoiseFewOf<1, NoiseFew<false>, NoiseFew<true>>, NoiseFewOf<2, NoiseTwo<false>, NoiseTwo<true>>,
    NoiseFewOf<3, NoiseFew<false>, NoiseFew<true>>, NoiseFewOf<4, NoiseFew<false>, NoiseFew<true>>,
    NoiseOf<5, NoiseMany<false>, NoiseMany<true>>,  NoiseOf<6, NoiseMany<false>, NoiseMany<true>>,
    NoiseOf<7, NoiseMany<false>, NoiseMany<true>>,  NoiseOf<8, NoiseMany<false>, NoiseMany<true>>,
    NoiseOf<9, NoiseMany<false>, NoiseMany<true>>,  NoiseOf<10, NoiseMany<false>, NoiseMany<true>>,
    NoiseOf<11, NoiseMany<false>, NoiseMany<true>>, NoiseOf<12, NoiseMany<false>, NoiseMany<true>>,
    NoiseOf<13, NoiseMany<false>, NoiseMany<true>>, NoiseOf<14, NoiseMany<false>, NoiseMany<true>>,
    NoiseOf<15, NoiseMany<false>, NoiseMany<true>>, NoiseOf<16, NoiseMany<false>, NoiseMany<true>>,
};
