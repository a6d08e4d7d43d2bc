// Small numeric rules the software device's vertex and pixel stages share.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include <emmintrin.h>

#include "Platform/D3D9/D3D9Types.h"

class SoftShading {
public:
    // Clamped to [0, 1], NaN reading as 0; written as max and min so that lane loops vectorise.
    static float Saturate(float v) { return std::min(std::max(0.0f, v), 1.0f); }

    // A float render or sampler state from its bits; a value that is not finite reads as 0.
    static float StateFloat(DWORD bits) {
        float f;
        std::memcpy(&f, &bits, 4);
        return std::isfinite(f) ? f : 0.0f;
    }

    // e^x for x <= 0 without the library call, so that per-pixel lane loops vectorise: within
    // 2^-21 of the library's value relative to it for x in [-87, 0]; below that it answers at most
    // 1e-38, above 0 it answers 1, and NaN stays NaN. Fog factors land in 8-bit colour, where the
    // difference never shows.
    static float ExpNonPositive(float x) {
        const bool nan = !(x == x);
        float v = nan || x > 0.0f ? 0.0f : std::max(x, -87.5f);
        // e^x = 2^n e^r with n whole and |r| <= ln(2) / 2; ln 2 is split in a part whose product
        // with n is exact and the rest (Cody and Waite), so that r keeps its bits.
        const float kRound = 12582912.0f;  // 1.5 * 2^23: adding it rounds to a whole number
        const float n = (v * 1.44269504f + kRound) - kRound;
        const float r = (v - n * 0.693359375f) - n * -2.12194440e-4f;
        float p = 1.0f / 5040.0f;
        p = p * r + 1.0f / 720.0f;
        p = p * r + 1.0f / 120.0f;
        p = p * r + 1.0f / 24.0f;
        p = p * r + 1.0f / 6.0f;
        p = p * r + 0.5f;
        p = p * r + 1.0f;
        p = p * r + 1.0f;
        const int e = static_cast<int>(n) + 127;
        const float scale = std::bit_cast<float>(static_cast<std::uint32_t>(e > 0 ? e : 0) << 23);
        const float result = e > 0 ? p * scale : 0.0f;
        return nan ? x : result;
    }

    // log2(x) for finite x > 0, four lanes at a time without the library call: within one unit in
    // the last place of the library's value, or 2^-22 absolute, over the whole range of normal
    // floats. Denormals read as the smallest normal.
    static __m128 Log2Positive(__m128 x) {
        // x = 2^e * m with m in [sqrt(1/2), sqrt(2)), where the series below converges fastest;
        // ln m = 2 atanh(s) with s = (m - 1) / (m + 1), |s| < 0.1716.
        const __m128i bits = _mm_castps_si128(_mm_max_ps(x, _mm_set1_ps(1.17549435e-38f)));
        const __m128i e = _mm_srai_epi32(_mm_sub_epi32(bits, _mm_set1_epi32(0x3F3504F3)), 23);
        const __m128 m = _mm_castsi128_ps(_mm_sub_epi32(bits, _mm_slli_epi32(e, 23)));
        const __m128 one = _mm_set1_ps(1.0f);
        const __m128 s = _mm_div_ps(_mm_sub_ps(m, one), _mm_add_ps(m, one));
        const __m128 s2 = _mm_mul_ps(s, s);
        __m128 p = _mm_set1_ps(1.0f / 9.0f);
        p = _mm_add_ps(_mm_mul_ps(p, s2), _mm_set1_ps(1.0f / 7.0f));
        p = _mm_add_ps(_mm_mul_ps(p, s2), _mm_set1_ps(1.0f / 5.0f));
        p = _mm_add_ps(_mm_mul_ps(p, s2), _mm_set1_ps(1.0f / 3.0f));
        p = _mm_add_ps(_mm_mul_ps(p, s2), one);
        return _mm_add_ps(_mm_cvtepi32_ps(e),
                          _mm_mul_ps(_mm_mul_ps(_mm_set1_ps(2.0f * 1.44269504f), s), p));
    }

    // The fog factor (1: no fog, 0: all fog) at distance d for a D3DFOGMODE.
    static float Fog(DWORD mode, float d, float start, float end, float density) {
        switch (mode) {
            case D3DFOG_LINEAR:
                return end == start ? (d < end ? 1.0f : 0.0f) : Saturate((end - d) / (end - start));
            case D3DFOG_EXP:
                return Saturate(ExpNonPositive(-density * d));
            case D3DFOG_EXP2:
                return Saturate(ExpNonPositive(-(density * d) * (density * d)));
            default:
                return 1.0f;
        }
    }
};
