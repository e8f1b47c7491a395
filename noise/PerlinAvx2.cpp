// Perlin: PerlinNoise2d in AVX2 registers, eight octaves at once. Built with
// AVX2 (and nothing later) enabled; called only where the processor has it.
// The same operations in the same order as the SSE2 and plain builds.
#include <immintrin.h>

#include <cstdint>

#include "noise/PerlinLanes.h"

namespace {

// Cells and fractions of four octaves from their double lattice coordinates.
inline void Cells4Avx2(const NoiseCall& call, int first, __m128i* cellX, __m128i* cellY,
                       __m128* fx, __m128* fy) {
    const __m256d a = _mm256_set1_pd(call.m_dA), b = _mm256_set1_pd(call.m_dB);
    const __m256d c = _mm256_load_pd(kOctaves.m_dCos + first);
    const __m256d s = _mm256_load_pd(kOctaves.m_dSin + first);
    __m256d px = _mm256_add_pd(_mm256_sub_pd(_mm256_mul_pd(a, c), _mm256_mul_pd(b, s)),
                               _mm256_load_pd(kOctaves.m_dShiftX + first));
    __m256d py = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(a, s), _mm256_mul_pd(b, c)),
                               _mm256_load_pd(kOctaves.m_dShiftY + first));
    if (call.m_bWrap) {
        alignas(32) double lanes[2][4];
        _mm256_store_pd(lanes[0], px);
        _mm256_store_pd(lanes[1], py);
        for (auto& axis : lanes) {
            for (double& lane : axis) lane = WrapCoordinate(lane);
        }
        px = _mm256_load_pd(lanes[0]);
        py = _mm256_load_pd(lanes[1]);
    }
    const __m256d floorX = _mm256_floor_pd(px), floorY = _mm256_floor_pd(py);
    *cellX = _mm256_cvttpd_epi32(floorX);
    *cellY = _mm256_cvttpd_epi32(floorY);
    *fx = _mm256_cvtpd_ps(_mm256_sub_pd(px, floorX));
    *fy = _mm256_cvtpd_ps(_mm256_sub_pd(py, floorY));
}

// Quintic fade 6t^5 - 15t^4 + 10t^3, as ((t t) t) ((t (6t - 15)) + 10).
inline __m256 Fade8(__m256 t) {
    const __m256 inner = _mm256_add_ps(
        _mm256_mul_ps(t, _mm256_sub_ps(_mm256_mul_ps(t, _mm256_set1_ps(6.0f)),
                                       _mm256_set1_ps(15.0f))),
        _mm256_set1_ps(10.0f));
    return _mm256_mul_ps(_mm256_mul_ps(_mm256_mul_ps(t, t), t), inner);
}

// Noise4 of PerlinLanes.h over eight lanes.
inline __m256 Noise8(__m256i cellX, __m256i cellY, __m256 fx, __m256 fy, __m256i seed) {
    const __m256i primeX = _mm256_set1_epi32(static_cast<int>(kPerlinPrimeX));
    const __m256i primeY = _mm256_set1_epi32(static_cast<int>(kPerlinPrimeY));
    const __m256i hashX = _mm256_set1_epi32(static_cast<int>(kPerlinHashX));
    const __m256i hashY = _mm256_set1_epi32(static_cast<int>(kPerlinHashY));
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256i x0 = _mm256_mullo_epi32(cellX, primeX);
    const __m256i y0 = _mm256_mullo_epi32(cellY, primeY);
    const __m256i x1 = _mm256_add_epi32(x0, primeX);
    const __m256i y1 = _mm256_add_epi32(y0, primeY);
    const __m256i sx0 = _mm256_xor_si256(seed, x0);
    const __m256i sx1 = _mm256_xor_si256(seed, x1);
    const __m256 fx1 = _mm256_sub_ps(fx, one);
    const __m256 fy1 = _mm256_sub_ps(fy, one);
    auto corner = [&](__m256i v, __m256 dx, __m256 dy) {
        const __m256 gx = _mm256_cvtepi32_ps(_mm256_mullo_epi32(v, hashX));
        const __m256 gy = _mm256_cvtepi32_ps(_mm256_mullo_epi32(v, hashY));
        return _mm256_add_ps(_mm256_mul_ps(gx, dx), _mm256_mul_ps(gy, dy));
    };
    const __m256 n00 = corner(_mm256_xor_si256(sx0, y0), fx, fy);
    const __m256 n10 = corner(_mm256_xor_si256(sx1, y0), fx1, fy);
    const __m256 n01 = corner(_mm256_xor_si256(sx0, y1), fx, fy1);
    const __m256 n11 = corner(_mm256_xor_si256(sx1, y1), fx1, fy1);
    const __m256 u = Fade8(fx);
    const __m256 v = Fade8(fy);
    const __m256 a = _mm256_add_ps(n00, _mm256_mul_ps(u, _mm256_sub_ps(n10, n00)));
    const __m256 b = _mm256_add_ps(n01, _mm256_mul_ps(u, _mm256_sub_ps(n11, n01)));
    return _mm256_add_ps(a, _mm256_mul_ps(v, _mm256_sub_ps(b, a)));
}

// Octaves first..first+7: their noise times amplitude, and the amplitudes.
inline void Octaves8(const NoiseCall& call, int first, __m256* weighted, __m256* amplitude) {
    __m128i cellX[2], cellY[2];
    __m128 fx[2], fy[2];
    Cells4Avx2(call, first, &cellX[0], &cellY[0], &fx[0], &fy[0]);
    Cells4Avx2(call, first + 4, &cellX[1], &cellY[1], &fx[1], &fy[1]);
    const __m256i seeds = _mm256_add_epi32(
        _mm256_set1_epi32(static_cast<int>(call.m_uSeed)),
        _mm256_load_si256(reinterpret_cast<const __m256i*>(kOctaves.m_uSeed + first)));
    *amplitude = _mm256_set_m128(Amplitudes4(call, first + 4), Amplitudes4(call, first));
    const __m256 noise = Noise8(_mm256_set_m128i(cellX[1], cellX[0]),
                                _mm256_set_m128i(cellY[1], cellY[0]),
                                _mm256_set_m128(fx[1], fx[0]), _mm256_set_m128(fy[1], fy[0]), seeds);
    *weighted = _mm256_mul_ps(noise, *amplitude);
}

}  // namespace

// Up to four octaves fit the SSE half of a register, doubles in a full one;
// more go eight to a register, octaves 8-15 added lane by lane onto 0-7.
__attribute__((visibility("hidden"))) double PerlinNoiseAvx2(int x, int y, int seed, int extra,
                                                             double paramA, double paramB,
                                                             int count) {
    const NoiseCall call = PrepareCall(x, y, seed, extra, paramA, paramB, count);
    float total, weights;
    if (call.m_nOctaves <= 4) {
        __m128i cellX, cellY;
        __m128 fx, fy;
        Cells4Avx2(call, 0, &cellX, &cellY, &fx, &fy);
        const __m128i seeds = _mm_add_epi32(
            _mm_set1_epi32(static_cast<int>(call.m_uSeed)),
            _mm_load_si128(reinterpret_cast<const __m128i*>(kOctaves.m_uSeed)));
        const __m128 amplitude = Amplitudes4(call, 0);
        SumLanes4(_mm_mul_ps(Noise4(cellX, cellY, fx, fy, seeds), amplitude),
                  _mm_mul_ps(amplitude, amplitude), &total, &weights);
    } else {
        __m256 sum, amplitude;
        Octaves8(call, 0, &sum, &amplitude);
        __m256 squares = _mm256_mul_ps(amplitude, amplitude);
        if (call.m_nOctaves > 8) {
            __m256 weighted;
            Octaves8(call, 8, &weighted, &amplitude);
            sum = _mm256_add_ps(sum, weighted);
            squares = _mm256_add_ps(squares, _mm256_mul_ps(amplitude, amplitude));
        }
        SumLanes4(_mm_add_ps(_mm256_castps256_ps128(sum), _mm256_extractf128_ps(sum, 1)),
                  _mm_add_ps(_mm256_castps256_ps128(squares), _mm256_extractf128_ps(squares, 1)),
                  &total, &weights);
    }
    return FinishCall(total, weights);
}
