// The exponential and logarithm of per-pixel work, without the library call per value: fog
// factors and texture levels. Each is within a stated bound of the C library (the tests hold
// them to it). NaN in gives NaN out.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include <emmintrin.h>

class SoftMath {
public:
    // e^x: within 2^-21 of the library's value relative to it for x in [-87, 88.7]; below that it
    // answers at most 1e-38 (0 once the library's value is a denormal), above it infinity.
    static float Exp(float x) {
        // Written without branches so that lane loops vectorise; NaN computes as 0 and is put
        // back at the end.
        const float v = x == x ? std::min(std::max(x, -87.5f), 88.72283f) : 0.0f;
        // e^x = 2^n e^r with n whole and |r| <= ln(2) / 2; ln 2 is split in a part whose product
        // with n is exact and the rest (Cody and Waite), so that r keeps its bits.
        const float n = Round(v * 1.44269504f);
        const float r = (v - n * 0.693359375f) - n * -2.12194440e-4f;
        const float result = Scale(ExpReduced(r), n);
        return x == x ? (x > 88.72283f ? INFINITY : result) : x;
    }

    // log2(x) for finite x > 0, four lanes at a time: within one unit in the last place of the
    // library's value, or 2^-22 absolute, over the whole range of normal floats. Denormals read
    // as the smallest normal.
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

private:
    // The nearest whole number of |v| < 2^22 (adding 1.5 * 2^23 rounds it away).
    static float Round(float v) {
        const float kRound = 12582912.0f;
        return (v + kRound) - kRound;
    }

    // e^r for |r| <= ln(2) / 2: Taylor terms up to the seventh.
    static float ExpReduced(float r) {
        float p = 1.0f / 5040.0f;
        p = p * r + 1.0f / 720.0f;
        p = p * r + 1.0f / 120.0f;
        p = p * r + 1.0f / 24.0f;
        p = p * r + 1.0f / 6.0f;
        p = p * r + 0.5f;
        p = p * r + 1.0f;
        return p * r + 1.0f;
    }

    // p * 2^n for whole n in [-127, 128], in two halves so that neither factor leaves the normal
    // range (2^128 has no exponent of its own, and results below 2^-126 round as denormals).
    static float Scale(float p, float n) {
        const int whole = static_cast<int>(n);
        const int low = whole >> 1, high = whole - low;
        auto power = [](int e) {
            return std::bit_cast<float>(static_cast<std::uint32_t>(e + 127) << 23);
        };
        return p * power(low) * power(high);
    }
};
