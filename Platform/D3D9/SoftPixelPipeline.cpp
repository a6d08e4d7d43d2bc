/*
 * Shades the pixels of rasterised triangles for a software Direct3D 9 device: depth and stencil
 * tests, interpolation of vertex attributes, fixed-function texture stages or a shader program,
 * fog, the alpha test and the write or blend into the render target. Prepare reads the device
 * state once per draw into the pipeline's fields and picks specialised paths: simple stages, quad
 * depth tests, packed 32-bit merges and a one-pass Gouraud shader. A per-thread Scratch then goes
 * through BeginRun, AddRunner and Use before Shade or ShadeInOnePass is called. Shade treats a
 * batch of four 2x2 quads as lanes and runs positions, clamped depth, an early or late depth and
 * stencil test, interpolation, shading, fog, the alpha test and Merge, in that order. The vector
 * variants repeat the general path's operations in the same order, so the path chosen does not
 * change the bits written.
 */
#include "Platform/D3D9/SoftPixelPipeline.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <type_traits>

#include <emmintrin.h>
#include <immintrin.h>

#include "Platform/D3D9/D3D9Format.h"
#include "Platform/D3D9/PixelCodec.h"
#include "Platform/D3D9/SoftBaseTexture9.h"
#include "Platform/D3D9/SoftDeviceState.h"
#include "Platform/D3D9/SoftShading.h"
#include "Platform/D3D9/SoftSampler.h"
#include "Platform/D3D9/SoftSurface9.h"
#include "Platform/D3D9/SoftVector.h"
#include "Platform/D3D9/SoftVertices.h"

namespace {

using Lanes = float[kSoftLanes];

// An all-zero third coordinate for simple-stage sampling when the coordinate varying has only two
// components. It is aligned like the other lane buffers.
alignas(64) const Lanes kZeroLanes = {};

// Per-lane saturation of the scalar paths. SatVector and SaturateLanes have to give the same
// results as this, bit for bit.
float Sat(float v) {
    return SoftShading::Saturate(v);
}

// Render states that hold a float (depth bias, slope bias, fog start, end and density) are read
// through StateFloat from their DWORD bits.
float FloatOf(DWORD bits) {
    return SoftShading::StateFloat(bits);
}

// Saturate over four lanes, with the same results as Sat: MAXPS answers its second operand for
// NaN, and MINPS passes values below one.
[[gnu::always_inline]] inline __m128 SatVector(__m128 v) {
    return _mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(1.0f));
}

// out = Sat(a * b) or, without b, Sat(a), over every lane.
void SatLanes(const float* a, const float* b, float* out) {
    // Works four lanes per step with aligned loads, so a, b and out must be 16-byte aligned. out
    // may be the same array as a or b: ShadeSimple and Merge saturate in place. Example: a = 0.8
    // and b = 1.5 give 1.2, which is stored as 1.
    for (unsigned i = 0; i < kSoftLanes; i += 4) {
        __m128 v = _mm_load_ps(a + i);
        if (b)
            v = _mm_mul_ps(v, _mm_load_ps(b + i));
        _mm_store_ps(out + i, SatVector(v));
    }
}

// Shared by the stencil test (DWORD), the alpha test (DWORD) and the depth test (float). ALWAYS
// and any unknown function pass. With a float NaN every ordered comparison is false, so only
// NOTEQUAL and ALWAYS pass it.
template <class T>
bool Compare(DWORD func, T incoming, T stored) {
    switch (func) {
        case D3DCMP_NEVER:
            return false;
        case D3DCMP_LESS:
            return incoming < stored;
        case D3DCMP_EQUAL:
            return incoming == stored;
        case D3DCMP_LESSEQUAL:
            return incoming <= stored;
        case D3DCMP_GREATER:
            return incoming > stored;
        case D3DCMP_NOTEQUAL:
            return incoming != stored;
        case D3DCMP_GREATEREQUAL:
            return incoming >= stored;
        default:
            return true;
    }
}

// Returns the new stencil byte before the write mask is applied; DepthStencil merges it with the
// stored value. INCRSAT and DECRSAT stop at 0xFF and 0, while INCR and DECR wrap (0xFF + 1 gives
// 0). KEEP and any unknown op leave the value as it is.
BYTE StencilOp(DWORD op, BYTE value, BYTE ref) {
    switch (op) {
        case D3DSTENCILOP_ZERO:
            return 0;
        case D3DSTENCILOP_REPLACE:
            return ref;
        case D3DSTENCILOP_INCRSAT:
            return value == 0xFF ? value : static_cast<BYTE>(value + 1);
        case D3DSTENCILOP_DECRSAT:
            return value == 0 ? value : static_cast<BYTE>(value - 1);
        case D3DSTENCILOP_INVERT:
            return static_cast<BYTE>(~value);
        case D3DSTENCILOP_INCR:
            return static_cast<BYTE>(value + 1);
        case D3DSTENCILOP_DECR:
            return static_cast<BYTE>(value - 1);
        default:
            return value;
    }
}

// A blend factor for every lane: rgb in out[0..2], alpha in out[3]. BOTHSRCALPHA and
// BOTHINVSRCALPHA read as their source half here; the caller derives the destination half.
void BlendFactor(DWORD factor, const Lanes* s, const Lanes* d, const float* constant, Lanes* out) {
    // Fills all four channels, so out[3] is the alpha factor even when a colour factor is asked
    // for; Merge recomputes alpha only when the alpha factors differ. SRCALPHASAT gives min(As, 1
    // - Ad) for rgb and one for alpha: As = 0.8 over Ad = 0.5 gives 0.5. ONE and any unknown
    // factor give one.
    for (int c = 0; c < 4; ++c) {
        float* o = out[c];
        switch (factor) {
            case D3DBLEND_ZERO:
                std::fill(o, o + kSoftLanes, 0.0f);
                break;
            case D3DBLEND_SRCCOLOR:
                for (unsigned i = 0; i < kSoftLanes; ++i) o[i] = s[c][i];
                break;
            case D3DBLEND_INVSRCCOLOR:
                for (unsigned i = 0; i < kSoftLanes; ++i) o[i] = 1.0f - s[c][i];
                break;
            case D3DBLEND_SRCALPHA:
            case D3DBLEND_BOTHSRCALPHA:
                for (unsigned i = 0; i < kSoftLanes; ++i) o[i] = s[3][i];
                break;
            case D3DBLEND_INVSRCALPHA:
            case D3DBLEND_BOTHINVSRCALPHA:
                for (unsigned i = 0; i < kSoftLanes; ++i) o[i] = 1.0f - s[3][i];
                break;
            case D3DBLEND_DESTALPHA:
                for (unsigned i = 0; i < kSoftLanes; ++i) o[i] = d[3][i];
                break;
            case D3DBLEND_INVDESTALPHA:
                for (unsigned i = 0; i < kSoftLanes; ++i) o[i] = 1.0f - d[3][i];
                break;
            case D3DBLEND_DESTCOLOR:
                for (unsigned i = 0; i < kSoftLanes; ++i) o[i] = d[c][i];
                break;
            case D3DBLEND_INVDESTCOLOR:
                for (unsigned i = 0; i < kSoftLanes; ++i) o[i] = 1.0f - d[c][i];
                break;
            case D3DBLEND_SRCALPHASAT:
                for (unsigned i = 0; i < kSoftLanes; ++i)
                    o[i] = c == 3 ? 1.0f : std::min(s[3][i], 1.0f - d[3][i]);
                break;
            case D3DBLEND_BLENDFACTOR:
                std::fill(o, o + kSoftLanes, constant[c]);
                break;
            case D3DBLEND_INVBLENDFACTOR:
                std::fill(o, o + kSoftLanes, 1.0f - constant[c]);
                break;
            default:  // ONE
                std::fill(o, o + kSoftLanes, 1.0f);
                break;
        }
    }
}

// out = s * fs (op) d * fd over every lane of one channel.
void BlendOp(DWORD op, const float* s, const float* fs, const float* d, const float* fd,
             float* out) {
    // MIN and MAX compare the unweighted colours and ignore both factors. ADD and any unknown op
    // sum the weighted terms. Nothing is saturated here.
    switch (op) {
        case D3DBLENDOP_SUBTRACT:
            for (unsigned i = 0; i < kSoftLanes; ++i) out[i] = s[i] * fs[i] - d[i] * fd[i];
            break;
        case D3DBLENDOP_REVSUBTRACT:
            for (unsigned i = 0; i < kSoftLanes; ++i) out[i] = d[i] * fd[i] - s[i] * fs[i];
            break;
        case D3DBLENDOP_MIN:
            for (unsigned i = 0; i < kSoftLanes; ++i) out[i] = std::min(s[i], d[i]);
            break;
        case D3DBLENDOP_MAX:
            for (unsigned i = 0; i < kSoftLanes; ++i) out[i] = std::max(s[i], d[i]);
            break;
        default:
            for (unsigned i = 0; i < kSoftLanes; ++i) out[i] = s[i] * fs[i] + d[i] * fd[i];
            break;
    }
}

// Float targets keep the colour's full range: Merge saturates the source colour for every other
// format only.
bool IsFloatFormat(D3DFORMAT f) {
    return f == D3DFMT_R16F || f == D3DFMT_G16R16F || f == D3DFMT_A16B16G16R16F ||
           f == D3DFMT_R32F || f == D3DFMT_G32R32F || f == D3DFMT_A32B32G32R32F;
}

// One texture-stage operation over a channel range of every lane. Results saturate, as the
// fixed-function stages do. a1[3] is arg1's alpha also where colour channels are worked out.
void StageOp(DWORD op, int c0, int c1, const float* const* a1, const float* const* a2,
             const float* const* a0, const float* diffuseAlpha, const float* textureAlpha,
             float factorAlpha, const float* currentAlpha, Lanes* out) {
    // c0..c1 picks the channels: colour operations run over 0-2 and alpha operations over 3. a1,
    // a2 and a0 are the stage's arguments 1, 2 and 0, held in colorArg[0], [1] and [2]. Examples:
    // ADDSIGNED of 0.7 and 0.6 gives 0.8; MODULATE4X of 0.5 and 0.6 gives 1.2, saturated to 1;
    // LERP with arg0 = 0.25 gives 0.25 * arg1 + 0.75 * arg2.
    for (int c = c0; c < c1; ++c) {
        float* o = out[c];
        const float *x = a1[c], *y = a2[c], *z = a0[c];
        switch (op) {
            case D3DTOP_SELECTARG2:
                for (unsigned i = 0; i < kSoftLanes; ++i) o[i] = y[i];
                break;
            case D3DTOP_MODULATE:
                for (unsigned i = 0; i < kSoftLanes; ++i) o[i] = x[i] * y[i];
                break;
            case D3DTOP_MODULATE2X:
                for (unsigned i = 0; i < kSoftLanes; ++i) o[i] = x[i] * y[i] * 2.0f;
                break;
            case D3DTOP_MODULATE4X:
                for (unsigned i = 0; i < kSoftLanes; ++i) o[i] = x[i] * y[i] * 4.0f;
                break;
            case D3DTOP_ADD:
                for (unsigned i = 0; i < kSoftLanes; ++i) o[i] = x[i] + y[i];
                break;
            case D3DTOP_MULTIPLYADD:
                for (unsigned i = 0; i < kSoftLanes; ++i) o[i] = z[i] + x[i] * y[i];
                break;
            case D3DTOP_BLENDDIFFUSEALPHA:
                for (unsigned i = 0; i < kSoftLanes; ++i)
                    o[i] = x[i] * diffuseAlpha[i] + y[i] * (1.0f - diffuseAlpha[i]);
                break;
            case D3DTOP_BLENDTEXTUREALPHA:
                for (unsigned i = 0; i < kSoftLanes; ++i)
                    o[i] = x[i] * textureAlpha[i] + y[i] * (1.0f - textureAlpha[i]);
                break;
            case D3DTOP_BLENDFACTORALPHA:
                for (unsigned i = 0; i < kSoftLanes; ++i)
                    o[i] = x[i] * factorAlpha + y[i] * (1.0f - factorAlpha);
                break;
            case D3DTOP_BLENDCURRENTALPHA:
                for (unsigned i = 0; i < kSoftLanes; ++i)
                    o[i] = x[i] * currentAlpha[i] + y[i] * (1.0f - currentAlpha[i]);
                break;
            case D3DTOP_MODULATEALPHA_ADDCOLOR:
                for (unsigned i = 0; i < kSoftLanes; ++i) o[i] = x[i] + a1[3][i] * y[i];
                break;
            case D3DTOP_ADDSIGNED:
                for (unsigned i = 0; i < kSoftLanes; ++i) o[i] = x[i] + y[i] - 0.5f;
                break;
            case D3DTOP_ADDSIGNED2X:
                for (unsigned i = 0; i < kSoftLanes; ++i) o[i] = (x[i] + y[i] - 0.5f) * 2.0f;
                break;
            case D3DTOP_SUBTRACT:
                for (unsigned i = 0; i < kSoftLanes; ++i) o[i] = x[i] - y[i];
                break;
            case D3DTOP_ADDSMOOTH:
                for (unsigned i = 0; i < kSoftLanes; ++i) o[i] = x[i] + y[i] * (1.0f - x[i]);
                break;
            case D3DTOP_BLENDTEXTUREALPHAPM:
                for (unsigned i = 0; i < kSoftLanes; ++i)
                    o[i] = x[i] + y[i] * (1.0f - textureAlpha[i]);
                break;
            case D3DTOP_MODULATECOLOR_ADDALPHA:
                for (unsigned i = 0; i < kSoftLanes; ++i) o[i] = x[i] * y[i] + a1[3][i];
                break;
            case D3DTOP_MODULATEINVALPHA_ADDCOLOR:
                for (unsigned i = 0; i < kSoftLanes; ++i) o[i] = x[i] + (1.0f - a1[3][i]) * y[i];
                break;
            case D3DTOP_MODULATEINVCOLOR_ADDALPHA:
                for (unsigned i = 0; i < kSoftLanes; ++i) o[i] = (1.0f - x[i]) * y[i] + a1[3][i];
                break;
            case D3DTOP_LERP:
                for (unsigned i = 0; i < kSoftLanes; ++i) o[i] = z[i] * x[i] + (1.0f - z[i]) * y[i];
                break;
            default:  // SELECTARG1; the device refuses the operations it does not draw
                for (unsigned i = 0; i < kSoftLanes; ++i) o[i] = x[i];
                break;
        }
        // Each channel saturates after its operation, so an out-of-range value never reaches the
        // next stage.
        for (unsigned i = 0; i < kSoftLanes; ++i) o[i] = Sat(o[i]);
    }
}

// Colour operations whose colour channels read arg1's alpha.
bool ReadsArg1Alpha(DWORD op) {
    // For these four, ShadeFixed builds a1[3] from the colour argument's own source, because
    // channel 3 of args[0] holds the alpha argument instead.
    return op == D3DTOP_MODULATEALPHA_ADDCOLOR || op == D3DTOP_MODULATECOLOR_ADDALPHA ||
           op == D3DTOP_MODULATEINVALPHA_ADDCOLOR || op == D3DTOP_MODULATEINVCOLOR_ADDALPHA;
}

// Draws prepared while this is set take the specialised paths.
std::atomic<bool> gSpecialisedPaths{true};

// Covered lanes of a batch, without the library call a popcount compiles to on a baseline x86-64.
unsigned CountLanes(unsigned mask) {
    // Sums the bits in pairs, then in nibbles, then in bytes; the multiply adds the four byte
    // counts into the top byte. Example: 0xF00F becomes 0x0404 before the multiply, and the top
    // byte then holds 8.
    mask = mask - ((mask >> 1) & 0x55555555u);
    mask = (mask & 0x33333333u) + ((mask >> 2) & 0x33333333u);
    mask = (mask + (mask >> 4)) & 0x0F0F0F0Fu;
    return (mask * 0x01010101u) >> 24;
}

// The 4-byte pixel of quad lane k (0: (x, y), 1: (x + 1, y), 2: (x, y + 1), 3: (x + 1, y + 1))
// given the quad's rows.
template <class Byte>
Byte* QuadPixel(Byte* row0, Byte* row1, unsigned k) {
    // Each pixel is 4 bytes. Example: k = 3 is row1 + 4, the second pixel of the lower row.
    return (k < 2 ? row0 : row1) + 4 * (k & 1);
}

// Four 32-bit values of a quad in lane order: both rows as 64-bit loads when all four are covered
// (m: the quad's coverage), else the covered ones one by one and fill for the rest.
[[gnu::always_inline]] inline __m128i LoadQuad(unsigned m, const BYTE* row0, const BYTE* row1,
                                               int fill) {
    // Full coverage reads 8 bytes from each row. Otherwise the memory of uncovered pixels is never
    // touched, and their lanes take fill: 0 for depth, opaque black for colour.
    if (m == 0xF)
        return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row0)),
                                  _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row1)));
    int v[4];
    for (unsigned k = 0; k < 4; ++k) {
        v[k] = fill;
        if (m & (1u << k))
            std::memcpy(&v[k], QuadPixel(row0, row1, k), 4);
    }
    return _mm_setr_epi32(v[0], v[1], v[2], v[3]);
}

// Writes the lanes of value that mask selects to a quad's pixels.
[[gnu::always_inline]] inline void StoreQuad(unsigned m, __m128i value, BYTE* row0, BYTE* row1) {
    // The high half of value holds lanes 2 and 3, the lower row, and unpackhi moves it down for
    // the second 8-byte store. A partial mask writes only covered pixels and leaves their
    // neighbours' bytes as they were.
    if (m == 0xF) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(row0), value);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(row1), _mm_unpackhi_epi64(value, value));
        return;
    }
    alignas(16) int v[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(v), value);
    for (unsigned k = 0; k < 4; ++k)
        if (m & (1u << k))
            std::memcpy(QuadPixel(row0, row1, k), &v[k], 4);
}

// The stored words of a quad's covered pixels (m) to blend with: uncovered ones, and the alpha of
// a target without one (x8), read as 0xFF.
[[gnu::always_inline]] inline __m128i StoredWords(unsigned m, const BYTE* row0, const BYTE* row1,
                                                  bool x8) {
    // The fill 0xFF000000 (opaque black) is what uncovered lanes unpack to; their results are
    // never stored.
    const auto alpha = static_cast<int>(0xFF000000u);
    const __m128i words = LoadQuad(m, row0, row1, alpha);
    return x8 ? _mm_or_si128(words, _mm_set1_epi32(alpha)) : words;
}

// The channels (r, g, b, a, from 0 to 1) of four A8R8G8B8 words.
[[gnu::always_inline]] inline void WordChannels(__m128i stored, __m128* out) {
    // The word layout puts red in bits 16-23, green in 8-15, blue in 0-7 and alpha in 24-31; the
    // logical shift and the 0xFF mask take one byte each. Example: 0x80FF4000 gives r = 1, g =
    // 64/255, b = 0, a = 128/255.
    const __m128i low = _mm_set1_epi32(0xFF);
    const __m128 scale = _mm_set1_ps(1.0f / 255.0f);
    auto channel = [&](int shift) {
        return _mm_mul_ps(_mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(stored, shift), low)),
                          scale);
    };
    out[0] = channel(16);
    out[1] = channel(8);
    out[2] = channel(0);
    out[3] = channel(24);
}

// Four A8R8G8B8 words of channels (r, g, b, a): saturated, rounded to bytes and packed (SSE2 is
// part of every x86-64 processor); NaN packs as 0. opaque: alpha is 0xFF.
[[gnu::always_inline]] inline __m128i PackWord(const __m128* channels, bool opaque) {
    // Each byte is the channel clamped, times 255, plus 0.5 and truncated, which rounds half up.
    // Example: 0.5 gives 128.0, so 128, and 0.2 gives about 51.5, so 51. X8 targets pass opaque,
    // so the alpha byte is 0xFF whatever the colour's alpha.
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
    const __m128 scale = _mm_set1_ps(255.0f), half = _mm_set1_ps(0.5f);
    auto byte = [&](__m128 v) {
        __m128 x = _mm_min_ps(_mm_max_ps(v, zero), one);
        return _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(x, scale), half));
    };
    __m128i a = opaque ? _mm_set1_epi32(0xFF) : byte(channels[3]);
    __m128i v = _mm_or_si128(_mm_slli_epi32(a, 24), _mm_slli_epi32(byte(channels[0]), 16));
    return _mm_or_si128(v, _mm_or_si128(_mm_slli_epi32(byte(channels[1]), 8), byte(channels[2])));
}

// One attribute of a batch to interpolate: its plane, where its lanes go, whether they saturate.
struct Interpolation {
    const SoftRasterizer::Plane* plane;
    float* out;
    bool saturate;
};

// w (one over the interpolated 1/w plane) and every job's lanes, (c + dx * fx + dy * fy) * w,
// Bytes of lanes at a time. Every width computes the same expressions, so the same bits (none
// of the sets fuses a multiply-add); saturating answers 0 for NaN, as SatVector does. fx, fy
// and w are aligned to the vector: whole-vector loads, which no split copy delays.
template <unsigned Bytes>
[[gnu::always_inline]] inline void InterpolateLanes(const SoftRasterizer::Plane& inverseW,
                                                    const Interpolation* jobs, unsigned count,
                                                    const float* fx, const float* fy, float* w) {
    using Float = typename SoftVector<Bytes>::Float;
    // Each vector holds Bytes / 4 lanes, so kVectors vectors cover a batch. fx, fy and w point at
    // 64-byte aligned arrays in Shade, which suits either width.
    constexpr unsigned kVectors = kSoftLanes * sizeof(float) / Bytes;
    const Float* x = reinterpret_cast<const Float*>(fx);
    const Float* y = reinterpret_cast<const Float*>(fy);
    Float* ws = reinterpret_cast<Float*>(w);
    // Splats as v - 0, which keeps a negative zero (adding to a zero vector would not).
    for (unsigned i = 0; i < kVectors; ++i)
        ws[i] = (1.0f - Float{}) / ((inverseW.c - Float{}) + (inverseW.dx - Float{}) * x[i] +
                                    (inverseW.dy - Float{}) * y[i]);
    // zero and one are splatted once for the saturating jobs. v > zero is false for NaN, so a NaN
    // ends as zero.
    const Float zero = Float{}, one = 1.0f - Float{};
    // w is computed once and reused by every job: each attribute plane, multiplied by w, gives its
    // perspective-correct value.
    for (unsigned j = 0; j < count; ++j) {
        const SoftRasterizer::Plane& a = *jobs[j].plane;
        const Float c = a.c - Float{}, dx = a.dx - Float{}, dy = a.dy - Float{};
        for (unsigned i = 0; i < kVectors; ++i) {
            Float v = (c + dx * x[i] + dy * y[i]) * ws[i];
            if (jobs[j].saturate) {
                v = v > zero ? v : zero;
                v = v < one ? v : one;
            }
            // Stored with memcpy, because the destinations (colour lanes, var slots, runner
            // inputs) are not known to be aligned to the vector.
            std::memcpy(jobs[j].out + i * (Bytes / sizeof(float)), &v, Bytes);
        }
    }
}

// The SSE2 width, which any x86-64 runs. Shade chooses it unless SoftSampler reports the AVX2
// paths.
void InterpolateSse2(const SoftRasterizer::Plane& inverseW, const Interpolation* jobs,
                     unsigned count, const float* fx, const float* fy, float* w) {
    InterpolateLanes<16>(inverseW, jobs, count, fx, fy, w);
}

// The same expressions eight lanes at a time, compiled for AVX2. It is called only when
// SoftSampler::InUse reports Avx2.
[[gnu::target("avx2")]] void InterpolateAvx2(const SoftRasterizer::Plane& inverseW,
                                             const Interpolation* jobs, unsigned count,
                                             const float* fx, const float* fy, float* w) {
    InterpolateLanes<32>(inverseW, jobs, count, fx, fy, w);
}

// MergeWords two quads at a time (the lanes of quads q and q + 1 are adjacent): the same
// operations on eight lanes, so the same bits. rows: each quad's first row (null: uncovered).
// saturated: the colour is in [0, 1] already (saturating again changes no bit, so it is left out,
// as is the second saturation of a colour written without blending).
template <bool Over, bool X8>
[[gnu::target("avx2")]] void MergeWordsAvx2(unsigned mask, BYTE* const* rows, std::size_t pitch,
                                            const float (*color)[kSoftLanes], bool saturated) {
    // color lanes are loaded eight at a time from color[c] + 4 * q, so each s.color channel must
    // be 32-byte aligned. q takes 0 and 2; m0 and m1 are the coverage nibbles of quads q and q +
    // 1, and a pair with neither covered is skipped.
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
    const __m256 toByte = _mm256_set1_ps(255.0f), half = _mm256_set1_ps(0.5f);
    const __m256 toUnit = _mm256_set1_ps(1.0f / 255.0f);
    const __m256i low = _mm256_set1_epi32(0xFF);
    for (unsigned q = 0; q < 4; q += 2) {
        const unsigned m0 = (mask >> (4 * q)) & 0xF, m1 = (mask >> (4 * q + 4)) & 0xF;
        if (!(m0 | m1))
            continue;
        __m256 out[4];
        for (int c = 0; c < 4; ++c) {
            out[c] = _mm256_load_ps(color[c] + 4 * q);
            if (!saturated)
                out[c] = _mm256_min_ps(_mm256_max_ps(out[c], zero), one);
        }
        if (Over) {
            const __m128i stored0 =
                m0 ? StoredWords(m0, rows[q], rows[q] + pitch, X8) : _mm_setzero_si128();
            const __m128i stored1 =
                m1 ? StoredWords(m1, rows[q + 1], rows[q + 1] + pitch, X8) : _mm_setzero_si128();
            // Quad q goes in the low 128 bits and quad q + 1 in the high ones, matching the colour
            // lanes loaded above.
            const __m256i stored = _mm256_set_m128i(stored1, stored0);
            constexpr int kShifts[4] = {16, 8, 0, 24};
            const __m256 a = out[3], ia = _mm256_sub_ps(one, a);
            // X8 leaves alpha alone: its stored alpha is forced to 0xFF and the packed alpha is
            // 0xFF anyway, so out[3] is not needed.
            for (int c = 0; c < (X8 ? 3 : 4); ++c) {
                const __m256 dst = _mm256_mul_ps(
                    _mm256_cvtepi32_ps(_mm256_and_si256(
                        _mm256_srl_epi32(stored, _mm_cvtsi32_si128(kShifts[c])), low)),
                    toUnit);
                out[c] = _mm256_add_ps(_mm256_mul_ps(out[c], a), _mm256_mul_ps(dst, ia));
            }
        }
        __m256i bytes[4];
        for (int c = 0; c < 4; ++c) {
            // Only the blended result is clamped a second time before rounding; without blending,
            // the colour was already clamped when loaded or was saturated before.
            const __m256 v = Over ? _mm256_min_ps(_mm256_max_ps(out[c], zero), one) : out[c];
            bytes[c] = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(v, toByte), half));
        }
        const __m256i alpha = X8 ? low : bytes[3];
        const __m256i words = _mm256_or_si256(
            _mm256_or_si256(_mm256_slli_epi32(alpha, 24), _mm256_slli_epi32(bytes[0], 16)),
            _mm256_or_si256(_mm256_slli_epi32(bytes[1], 8), bytes[2]));
        // Each quad stores its own half. A quad with no coverage in the pair is never written, and
        // its row pointer is null.
        if (m0)
            StoreQuad(m0, _mm256_castsi256_si128(words), rows[q], rows[q] + pitch);
        if (m1)
            StoreQuad(m1, _mm256_extracti128_si256(words, 1), rows[q + 1], rows[q + 1] + pitch);
    }
}

// Runs run with a depth function's comparison as a compile-time predicate of _mm256_cmp_ps
// (std::integral_constant); NEVER passes nothing without running it.
template <class Run>
unsigned WithDepthPredicate(DWORD func, Run run) {
    // run is instantiated once per comparison, so the comparison becomes an immediate of
    // _mm256_cmp_ps or a fixed SSE instruction. ALWAYS and unknown functions use _CMP_TRUE_UQ,
    // which passes every covered lane.
    switch (func) {
        case D3DCMP_NEVER:
            return 0;
        case D3DCMP_LESS:
            return run(std::integral_constant<int, _CMP_LT_OS>{});
        case D3DCMP_EQUAL:
            return run(std::integral_constant<int, _CMP_EQ_OQ>{});
        case D3DCMP_LESSEQUAL:
            return run(std::integral_constant<int, _CMP_LE_OS>{});
        case D3DCMP_GREATER:
            return run(std::integral_constant<int, _CMP_GT_OS>{});
        case D3DCMP_NOTEQUAL:
            return run(std::integral_constant<int, _CMP_NEQ_UQ>{});
        case D3DCMP_GREATEREQUAL:
            return run(std::integral_constant<int, _CMP_GE_OS>{});
        default:  // ALWAYS
            return run(std::integral_constant<int, _CMP_TRUE_UQ>{});
    }
}

// The SSE comparison of a WithDepthPredicate predicate: false for NaN where the scalar
// comparison is (NOTEQUAL: true).
template <int Predicate>
[[gnu::always_inline]] inline __m128 CompareQuad(__m128 a, __m128 b) {
    // Example: _CMP_NEQ_UQ maps to CMPNEQPS, which is true when either operand is NaN, as the
    // scalar != in Compare is. The other comparisons are ordered and false for NaN.
    if constexpr (Predicate == _CMP_LT_OS)
        return _mm_cmplt_ps(a, b);
    else if constexpr (Predicate == _CMP_EQ_OQ)
        return _mm_cmpeq_ps(a, b);
    else if constexpr (Predicate == _CMP_LE_OS)
        return _mm_cmple_ps(a, b);
    else if constexpr (Predicate == _CMP_GT_OS)
        return _mm_cmpgt_ps(a, b);
    else if constexpr (Predicate == _CMP_NEQ_UQ)
        return _mm_cmpneq_ps(a, b);
    else if constexpr (Predicate == _CMP_GE_OS)
        return _mm_cmpge_ps(a, b);
    else
        return _mm_castsi128_ps(_mm_set1_epi32(-1));
}

// DepthQuads two quads at a time with the comparison Predicate (of _mm256_cmp_ps), which answers
// as the SSE comparison of the same name. rows: each quad's first depth row (null: uncovered).
template <int Predicate>
[[gnu::target("avx2")]] unsigned DepthQuadsAvx2(unsigned mask, BYTE* const* rows, std::size_t pitch,
                                                const float* z, bool write) {
    // Uncovered lanes load 0 and may compare true, so the movemask is ANDed with both quads'
    // coverage (m1 shifted into bits 4-7) before any store or count.
    unsigned passed = 0;
    for (unsigned q = 0; q < 4; q += 2) {
        const unsigned m0 = (mask >> (4 * q)) & 0xF, m1 = (mask >> (4 * q + 4)) & 0xF;
        if (!(m0 | m1))
            continue;
        const __m128i stored0 =
            m0 ? LoadQuad(m0, rows[q], rows[q] + pitch, 0) : _mm_setzero_si128();
        const __m128i stored1 =
            m1 ? LoadQuad(m1, rows[q + 1], rows[q + 1] + pitch, 0) : _mm_setzero_si128();
        const __m256 incoming = _mm256_load_ps(z + 4 * q);
        const __m256 pass = _mm256_cmp_ps(
            incoming, _mm256_castsi256_ps(_mm256_set_m128i(stored1, stored0)), Predicate);
        const unsigned p = static_cast<unsigned>(_mm256_movemask_ps(pass)) & (m0 | m1 << 4);
        // With depth writes on, passing lanes store the incoming z bits. Failing and uncovered
        // lanes keep the stored depth.
        if (write) {
            const __m256i bits = _mm256_castps_si256(incoming);
            if (p & 0xF)
                StoreQuad(p & 0xF, _mm256_castsi256_si128(bits), rows[q], rows[q] + pitch);
            if (p >> 4)
                StoreQuad(p >> 4, _mm256_extracti128_si256(bits, 1), rows[q + 1],
                          rows[q + 1] + pitch);
        }
        // Bits 0-7 of p belong to quads q and q + 1, so a shift by 4 * q puts them at their batch
        // lanes.
        passed |= p << (4 * q);
    }
    return passed;
}

// One-pass shading of a Gouraud-coloured draw: depth LESSEQUAL or LESS without stencil, the
// diffuse colour alone, written whole (or source alpha over it) into a 32-bit target. A vector
// holds Bytes / 16 quads of a batch row by row: lanes 2i and 2i + 1 are the two pixels of piece
// i, and piece j * Quads + r is row r of the group's quad j (r < 2), so that quads side by side
// in a row read and write each row with one load and one store. Every pixel goes through the
// operations of the batch paths in their order (interpolation, the depth clamp and test, the
// over blend and the packing), so it gets their bits.
typedef int PieceWords __attribute__((vector_size(8)));
// One row of two side-by-side quads: four 32-bit words. PieceWords above is half of it, the two
// pixels of one quad row.
typedef int RowWords __attribute__((vector_size(16)));

// The words of a group's covered lanes (mask) from its pieces, fill where uncovered; rowRun: the
// group's quads lie side by side in one row, so that each row's pieces are one run of memory.
// Whole vectors are put together in registers: stored to memory piece by piece and read back
// whole, they would wait for the stores to retire.
template <class Bits>
[[gnu::always_inline]] inline void LoadPieces(const BYTE* const* piece, unsigned mask, bool rowRun,
                                              int fill, Bits& v) {
    // kLanes is 4 (one quad: piece 0 is its upper row and piece 1 its lower) or 8 (two quads:
    // pieces 0 and 1 are the upper rows of quads 0 and 1, pieces 2 and 3 their lower rows). With
    // rowRun and eight lanes, the two upper pieces are one 16-byte run starting at piece[0], and
    // the lower ones start at piece[2]. A partial mask reads only covered lanes, lane l from piece
    // l / 2 at byte 4 * (l & 1).
    constexpr unsigned kLanes = sizeof(Bits) / 4;
    if (mask == (1u << kLanes) - 1) {
        if constexpr (kLanes == 4) {
            PieceWords r0, r1;
            std::memcpy(&r0, piece[0], 8);
            std::memcpy(&r1, piece[1], 8);
            v = __builtin_shufflevector(r0, r1, 0, 1, 2, 3);
        } else {
            RowWords r0, r1;
            if (rowRun) {
                std::memcpy(&r0, piece[0], 16);
                std::memcpy(&r1, piece[2], 16);
            } else {
                PieceWords q[4];
                for (unsigned i = 0; i < 4; ++i) std::memcpy(&q[i], piece[i], 8);
                r0 = __builtin_shufflevector(q[0], q[1], 0, 1, 2, 3);
                r1 = __builtin_shufflevector(q[2], q[3], 0, 1, 2, 3);
            }
            v = __builtin_shufflevector(r0, r1, 0, 1, 2, 3, 4, 5, 6, 7);
        }
        return;
    }
    for (unsigned l = 0; l < kLanes; ++l) {
        int w = fill;
        if (mask & (1u << l))
            std::memcpy(&w, piece[l / 2] + 4 * (l & 1), 4);
        v[l] = w;
    }
}

template <class Bits>
[[gnu::always_inline]] inline void StorePieces(BYTE* const* piece, unsigned mask, bool rowRun,
                                               const Bits& v) {
    // Mirrors LoadPieces: whole 8- or 16-byte stores for a full mask, otherwise only the covered
    // words. Pixels that failed the depth test keep their stored values.
    constexpr unsigned kLanes = sizeof(Bits) / 4;
    if (mask == (1u << kLanes) - 1) {
        if constexpr (kLanes == 4) {
            const PieceWords r0 = __builtin_shufflevector(v, v, 0, 1);
            const PieceWords r1 = __builtin_shufflevector(v, v, 2, 3);
            std::memcpy(piece[0], &r0, 8);
            std::memcpy(piece[1], &r1, 8);
        } else {
            const RowWords r0 = __builtin_shufflevector(v, v, 0, 1, 2, 3);
            const RowWords r1 = __builtin_shufflevector(v, v, 4, 5, 6, 7);
            if (rowRun) {
                std::memcpy(piece[0], &r0, 16);
                std::memcpy(piece[2], &r1, 16);
            } else {
                const PieceWords q[4] = {
                    __builtin_shufflevector(r0, r0, 0, 1), __builtin_shufflevector(r0, r0, 2, 3),
                    __builtin_shufflevector(r1, r1, 0, 1), __builtin_shufflevector(r1, r1, 2, 3)};
                for (unsigned i = 0; i < 4; ++i) std::memcpy(piece[i], &q[i], 8);
            }
        }
        return;
    }
    for (unsigned l = 0; l < kLanes; ++l)
        if (mask & (1u << l)) {
            const int w = v[l];
            std::memcpy(piece[l / 2] + 4 * (l & 1), &w, 4);
        }
}

// The sign bits of a comparison's lanes, lane l in bit l.
inline unsigned LaneMask(const SoftVector<16>::Bits& v) {
    // Bit l of the result is set when lane l compared true (all ones). ShadeGouraudLanes ANDs it
    // with the coverage mask.
    return static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(reinterpret_cast<__m128i>(v))));
}

// The eight-lane variant, compiled for AVX2 and reached only from ShadeGouraudAvx2.
[[gnu::target("avx2")]] inline unsigned LaneMask(const SoftVector<32>::Bits& v) {
    return static_cast<unsigned>(
        _mm256_movemask_ps(_mm256_castsi256_ps(reinterpret_cast<__m256i>(v))));
}

// v saturated as SatVector does it (MAXPS answers 0 for NaN), in place.
inline void SaturateLanes(SoftVector<16>::Float& v) {
    // SatVector applied to the SSE view of the same bits.
    v = reinterpret_cast<SoftVector<16>::Float>(SatVector(reinterpret_cast<__m128>(v)));
}

// Max with zero first, then min with one, so NaN becomes zero as in SatVector.
[[gnu::target("avx2")]] inline void SaturateLanes(SoftVector<32>::Float& v) {
    v = reinterpret_cast<SoftVector<32>::Float>(_mm256_min_ps(
        _mm256_max_ps(reinterpret_cast<__m256>(v), _mm256_setzero_ps()), _mm256_set1_ps(1.0f)));
}

// out = c + dx * fx + dy * fy, in that order (splats as v - 0, which keeps a negative zero).
template <class Float>
[[gnu::always_inline]] inline void PlaneAt(const SoftRasterizer::Plane& a, const Float& fx,
                                           const Float& fy, Float& out) {
    // The same order of operations as the plane lambda in Shade and InterpolateLanes, so that the
    // one-pass shader interpolates the same bits.
    out = (a.c - Float{}) + (a.dx - Float{}) * fx + (a.dy - Float{}) * fy;
}

template <unsigned Bytes, bool LessEqual, bool Over, bool X8>
[[gnu::always_inline]] inline void ShadeGouraudLanes(const SoftPixelPipeline::GouraudDraw& d,
                                                     const SoftRasterizer::Triangle& t,
                                                     const SoftRasterizer::Plane* planes, int x0,
                                                     int y0, int x1, int y1,
                                                     ULONGLONG* samplesPassed) {
    using Float = typename SoftVector<Bytes>::Float;
    using Bits = typename SoftVector<Bytes>::Bits;
    // kQuads quads fit in a vector: one for SSE2, two for AVX2. The batch's four quads are taken
    // kQuads at a time, as groups g.
    constexpr unsigned kLanes = Bytes / 4, kQuads = Bytes / 16;
    // Plane 0 is depth, plane 1 is one over w, and plane 2 + d.colourPlane begins the four diffuse
    // channels (r, g, b, a).
    const SoftRasterizer::Plane* p = planes + t.firstPlane;
    const SoftRasterizer::Plane* colour = p + 2 + d.colourPlane;
    const Float one = 1.0f - Float{};
    // The viewport depth range. Prepare orders the two values, so depthMin is never above
    // depthMax.
    const Float lo = d.depthMin - Float{}, hi = d.depthMax - Float{};
    // fx and fy are measured from the triangle's origin, as in Shade.
    const Float px0 = t.x0 - Float{}, py0 = t.y0 - Float{};
    const Float toUnit = 1.0f / 255.0f - Float{}, toByte = 255.0f - Float{};
    const Float half = 0.5f - Float{};
    // low is 0xFF in each lane: the byte mask for unpacking and the opaque alpha of X8 targets.
    // depthPitch is in bytes, because the depth buffer holds depthWidth floats per row.
    const Bits low = Bits{} + 0xFF;
    const std::size_t depthPitch = d.depthWidth * sizeof(float);
    BYTE* const depth = reinterpret_cast<BYTE*>(d.depth);
    // Each lane's offset from the group's first pixel when its quads lie side by side.
    Bits laneX, laneY;
    // With two quads side by side, lanes 0-3 have x offsets 0, 1, 2, 3 in the upper row and lanes
    // 4-7 the same offsets in the lower row. With one quad the offsets are 0, 1 and 0, 1.
    for (unsigned l = 0; l < kLanes; ++l) {
        laneX[l] = static_cast<int>(l % (2 * kQuads));
        laneY[l] = static_cast<int>(l / (2 * kQuads));
    }
    // Where 1/w is the same over the triangle (no perspective), w is one number, and where that
    // is one, multiplying by it changes nothing.
    const bool flatW = p[1].dx == 0.0f && p[1].dy == 0.0f && p[1].c != 0.0f;
    const float flatWValue = 1.0f / p[1].c;
    const bool unitW = flatW && flatWValue == 1.0f;
    unsigned passedLanes = 0;
    // Inlined, so that it is compiled for the caller's vector set.
    auto shade = [&](const SoftRasterizer::QuadBatch& b) __attribute__((always_inline)) {
        // Each group of kQuads quads is tested, shaded and written with one vector per step. A
        // group with no covered lane is skipped.
        for (unsigned g = 0; g < 4; g += kQuads) {
            unsigned mask = 0;
            bool rowRun = true;
            for (unsigned j = 0; j < kQuads; ++j) {
                // Spreads each quad's coverage nibble into the vector's lane order: its upper pair
                // to lanes 2j and 2j + 1, its lower pair into the lower-row half. Example with two
                // quads: quad 0 with nibble 0b1011 sets lanes 0, 1 and 5.
                const unsigned m = (b.mask >> (4 * (g + j))) & 0xF;
                mask |= (m & 3) << (2 * j) | (m >> 2) << (2 * (kQuads + j));
                // rowRun needs every quad of the group on the first quad's row, each 2 pixels to
                // the right of the one before. With a single quad the check never runs and rowRun
                // stays true.
                if (j > 0)
                    rowRun = rowRun && b.y[g + j] == b.y[g] &&
                             b.x[g + j] == b.x[g] + 2 * static_cast<int>(j);
            }
            if (!mask)
                continue;
            Bits xs, ys;
            const BYTE* depthPiece[4];
            BYTE* targetPiece[4];
            // Every piece pointer is formed, also for uncovered quads. LoadPieces and StorePieces
            // dereference only covered lanes unless the whole mask is covered.
            for (unsigned j = 0; j < kQuads; ++j) {
                const int qx = rowRun ? b.x[g] + 2 * static_cast<int>(j) : b.x[g + j];
                const int qy = rowRun ? b.y[g] : b.y[g + j];
                for (unsigned r = 0; r < 2; ++r) {
                    const unsigned piece = r * kQuads + j;
                    const std::size_t row = static_cast<std::size_t>(qy) + r;
                    depthPiece[piece] = depth + row * depthPitch + 4 * static_cast<std::size_t>(qx);
                    targetPiece[piece] =
                        d.target + row * d.targetPitch + 4 * static_cast<std::size_t>(qx);
                }
            }
            // With rowRun one add places all lanes. Otherwise each lane reads its own quad's
            // corner.
            if (rowRun) {
                xs = laneX + b.x[g];
                ys = laneY + b.y[g];
            } else {
                for (unsigned l = 0; l < kLanes; ++l) {
                    const unsigned j = (l / 2) % kQuads;
                    xs[l] = b.x[g + j] + static_cast<int>(l & 1);
                    ys[l] = b.y[g + j] + static_cast<int>(l / (2 * kQuads));
                }
            }
            const Float fx = __builtin_convertvector(xs, Float) - px0;
            const Float fy = __builtin_convertvector(ys, Float) - py0;
            Float z;
            PlaneAt(p[0], fx, fy, z);
            // NaN fails z > lo and becomes lo, as in Shade's vector clamp.
            z = z > lo ? (z < hi ? z : hi) : lo;
            Bits storedBits;
            LoadPieces(depthPiece, mask, rowRun, 0, storedBits);
            const Float stored = reinterpret_cast<Float>(storedBits);
            // A NaN in either operand fails both comparisons, so it never passes.
            const Bits pass = LessEqual ? z <= stored : z < stored;
            const unsigned passed = LaneMask(pass) & mask;
            if (!passed)
                continue;
            // Only passing lanes are counted, as in DepthStencil. The total is added to
            // samplesPassed once, after rasterising.
            passedLanes += CountLanes(passed);
            // Depth is written before shading because nothing later in this path can reject a
            // lane.
            if (d.depthWrite)
                StorePieces(const_cast<BYTE* const*>(depthPiece), passed, rowRun,
                            reinterpret_cast<Bits>(z));
            // Where flatW holds, w is the single value; otherwise it is one over the interpolated
            // 1/w plane, per lane.
            Float w = flatWValue - Float{};
            if (!flatW) {
                PlaneAt(p[1], fx, fy, w);
                w = one / w;
            }
            Float out[4];
            for (int c = 0; c < 4; ++c) {
                Float v;
                PlaneAt(colour[c], fx, fy, v);
                // Skipped only where w is exactly one, where the product would equal v anyway.
                if (!unitW)
                    v *= w;
                SaturateLanes(v);
                out[c] = v;
            }
            if (Over) {
                Bits words;
                // Only passed lanes are loaded. The rest take opaque black, and X8 words are
                // forced opaque, as in StoredWords.
                LoadPieces(targetPiece, passed, rowRun, static_cast<int>(0xFF000000u), words);
                if (X8)
                    words |= static_cast<int>(0xFF000000u);
                constexpr int kShifts[4] = {16, 8, 0, 24};
                const Float a = out[3], ia = one - a;
                // Three channels for X8, because its alpha byte is replaced by 0xFF when packing.
                for (int c = 0; c < (X8 ? 3 : 4); ++c) {
                    const Float dst =
                        __builtin_convertvector((words >> kShifts[c]) & low, Float) * toUnit;
                    out[c] = out[c] * a + dst * ia;
                }
            }
            Bits bytes[4];
            for (int c = 0; c < 4; ++c) {
                Float v = out[c];
                if (Over)
                    SaturateLanes(v);
                // __builtin_convertvector truncates towards zero, so adding one half rounds a
                // non-negative value half up, as PackWord does.
                bytes[c] = __builtin_convertvector(v * toByte + half, Bits);
            }
            const Bits alpha = X8 ? low : bytes[3];
            // A8R8G8B8 packing. The store writes only lanes that passed the depth test.
            const Bits words = alpha << 24 | bytes[0] << 16 | bytes[1] << 8 | bytes[2];
            StorePieces(targetPiece, passed, rowRun, words);
        }
    };
    // Calls shade for each QuadBatch of the triangle within the given pixel range.
    SoftRasterizer::Rasterize<true>(t, x0, y0, x1, y1, shade);
    *samplesPassed += passedLanes;
}

// Flattened: the lane helpers are inlined whatever the size of the whole.
template <bool LessEqual, bool Over, bool X8>
[[gnu::flatten]] void ShadeGouraudSse2(const SoftPixelPipeline::GouraudDraw& d,
                                       const SoftRasterizer::Triangle& t,
                                       const SoftRasterizer::Plane* planes, int x0, int y0, int x1,
                                       int y1, ULONGLONG* samplesPassed) {
    // The SSE2 instantiation; flatten inlines the helpers at the baseline vector set.
    ShadeGouraudLanes<16, LessEqual, Over, X8>(d, t, planes, x0, y0, x1, y1, samplesPassed);
}

template <bool LessEqual, bool Over, bool X8>
[[gnu::target("avx2"), gnu::flatten]] void ShadeGouraudAvx2(const SoftPixelPipeline::GouraudDraw& d,
                                                            const SoftRasterizer::Triangle& t,
                                                            const SoftRasterizer::Plane* planes,
                                                            int x0, int y0, int x1, int y1,
                                                            ULONGLONG* samplesPassed) {
    // The AVX2 instantiation, used only when the sampler reports AVX2.
    ShadeGouraudLanes<32, LessEqual, Over, X8>(d, t, planes, x0, y0, x1, y1, samplesPassed);
}

// The one-pass shading for a draw's depth test, blend and target on the vector set in use.
template <bool LessEqual, bool Over, bool X8>
SoftPixelPipeline::GouraudRun GouraudRunFor(bool avx2) {
    // Returns a function pointer of type GouraudRun; Prepare stores it in gouraudRun_.
    return avx2 ? ShadeGouraudAvx2<LessEqual, Over, X8> : ShadeGouraudSse2<LessEqual, Over, X8>;
}

template <bool LessEqual>
SoftPixelPipeline::GouraudRun GouraudRunFor(bool avx2, bool over, bool x8) {
    // Turns the two runtime flags into the four compile-time combinations, so no flag is tested
    // per pixel.
    if (over)
        return x8 ? GouraudRunFor<LessEqual, true, true>(avx2)
                  : GouraudRunFor<LessEqual, true, false>(avx2);
    return x8 ? GouraudRunFor<LessEqual, false, true>(avx2)
              : GouraudRunFor<LessEqual, false, false>(avx2);
}

}  // namespace

// Returns false, and nothing is drawn, when there is no render target 0, its format has no codec,
// or the rectangle left by the viewport, scissor and depth buffer is empty. Otherwise every field
// that the shading methods read is set from state, and a shader program, if one is given, replaces
// the fixed-function stages. It must run before AddRunner and Use for the draw. gSpecialisedPaths
// is read once here.
bool SoftPixelPipeline::Prepare(const SoftDeviceState& state, const SoftVertices& vertices,
                                std::shared_ptr<const SoftProgram> program,
                                const SoftTextureUnits* units, bool fixedVertex) {
    const auto& rs = state.renderStates;
    SoftSurface9* rt = state.renderTargets[0].Get();
    if (!rt || !PixelCodec::Supports(rt->Format()))
        return false;
    target_ = rt->DrawBits();
    targetPitch_ = rt->Pitch();
    targetFormat_ = rt->Format();
    targetBpp_ = D3D9Format::Find(targetFormat_)->bytesPerPixel;

    const D3DVIEWPORT9& vp = state.viewport;
    // Bounds are inclusive and held in long long, so X + Width - 1 cannot overflow. Example: a
    // viewport at X = 0 with Width = 640 on a 512-wide target gives right = 511.
    long long left = vp.X, top = vp.Y;
    long long right = static_cast<long long>(vp.X) + vp.Width - 1;
    long long bottom = static_cast<long long>(vp.Y) + vp.Height - 1;
    right = std::min<long long>(right, static_cast<long long>(rt->Width()) - 1);
    bottom = std::min<long long>(bottom, static_cast<long long>(rt->Height()) - 1);
    // Scissor right and bottom are exclusive, hence the - 1: a scissor right of 100 lets x up to
    // 99 through.
    if (rs[D3DRS_SCISSORTESTENABLE]) {
        const RECT& sc = state.scissorRect;
        left = std::max<long long>(left, sc.left);
        top = std::max<long long>(top, sc.top);
        right = std::min<long long>(right, static_cast<long long>(sc.right) - 1);
        bottom = std::min<long long>(bottom, static_cast<long long>(sc.bottom) - 1);
    }

    SoftSurface9* ds = state.depthStencil.Get();
    depthTest_ = ds && rs[D3DRS_ZENABLE] != D3DZB_FALSE;
    stencilTest_ = ds && ds->HasStencil() && rs[D3DRS_STENCILENABLE];
    if (depthTest_ || stencilTest_) {
        // A depth buffer smaller than the target limits the pixels drawn.
        right = std::min<long long>(right, static_cast<long long>(ds->Width()) - 1);
        bottom = std::min<long long>(bottom, static_cast<long long>(ds->Height()) - 1);
        // depth_ and stencil_ are set only when a test is on, and they are read only under those
        // tests. depthWidth_ is the row pitch, in elements, of both the depth and the stencil
        // buffer.
        depth_ = ds->DrawDepth();
        stencil_ = ds->DrawStencil();
        depthWidth_ = ds->Width();
    }
    // Example: a scissor left of 700 with a 640-wide viewport leaves left > right, and the draw is
    // skipped.
    if (left > right || top > bottom)
        return false;
    bounds_ = RECT{static_cast<LONG>(left), static_cast<LONG>(top), static_cast<LONG>(right),
                   static_cast<LONG>(bottom)};

    // Depth writes need the depth test: with ZENABLE off the depth buffer is never touched.
    depthWrite_ = depthTest_ && rs[D3DRS_ZWRITEENABLE];
    depthFunc_ = rs[D3DRS_ZFUNC];
    // MinZ and MaxZ are ordered, so the clamps in Shade and ShadeGouraudLanes also work for a
    // reversed range.
    depthMin_ = std::min(vp.MinZ, vp.MaxZ);
    depthMax_ = std::max(vp.MinZ, vp.MaxZ);
    twoSided_ = rs[D3DRS_TWOSIDEDSTENCILMODE] != 0;
    // Index 0 holds the clockwise set and index 1 the counter-clockwise set. DepthStencil picks 1
    // only when two-sided mode is on and the triangle is counter-clockwise.
    stencilFunc_[0] = rs[D3DRS_STENCILFUNC];
    stencilFail_[0] = rs[D3DRS_STENCILFAIL];
    stencilDepthFail_[0] = rs[D3DRS_STENCILZFAIL];
    stencilPass_[0] = rs[D3DRS_STENCILPASS];
    stencilFunc_[1] = rs[D3DRS_CCW_STENCILFUNC];
    stencilFail_[1] = rs[D3DRS_CCW_STENCILFAIL];
    stencilDepthFail_[1] = rs[D3DRS_CCW_STENCILZFAIL];
    stencilPass_[1] = rs[D3DRS_CCW_STENCILPASS];
    // Stencil values here are bytes, so the reference and both masks keep only their low eight
    // bits, as does the 0-255 alpha reference.
    stencilRef_ = rs[D3DRS_STENCILREF] & 0xFF;
    stencilMask_ = rs[D3DRS_STENCILMASK] & 0xFF;
    stencilWriteMask_ = rs[D3DRS_STENCILWRITEMASK] & 0xFF;
    alphaTest_ = rs[D3DRS_ALPHATESTENABLE] != 0;
    alphaFunc_ = rs[D3DRS_ALPHAFUNC];
    alphaRef_ = rs[D3DRS_ALPHAREF] & 0xFF;
    cull_ = rs[D3DRS_CULLMODE];
    flat_ = rs[D3DRS_SHADEMODE] == D3DSHADE_FLAT;
    depthBias_ = FloatOf(rs[D3DRS_DEPTHBIAS]);
    slopeBias_ = FloatOf(rs[D3DRS_SLOPESCALEDEPTHBIAS]);

    blend_ = rs[D3DRS_ALPHABLENDENABLE] != 0;
    srcBlend_ = rs[D3DRS_SRCBLEND];
    destBlend_ = rs[D3DRS_DESTBLEND];
    blendOp_ = rs[D3DRS_BLENDOP];
    // Without separate alpha blending, the alpha channel blends with the colour's factors and op.
    if (rs[D3DRS_SEPARATEALPHABLENDENABLE]) {
        srcBlendAlpha_ = rs[D3DRS_SRCBLENDALPHA];
        destBlendAlpha_ = rs[D3DRS_DESTBLENDALPHA];
        blendOpAlpha_ = rs[D3DRS_BLENDOPALPHA];
    } else {
        srcBlendAlpha_ = srcBlend_;
        destBlendAlpha_ = destBlend_;
        blendOpAlpha_ = blendOp_;
    }
    PixelCodec::Rgba bf = PixelCodec::FromColor(rs[D3DRS_BLENDFACTOR]);
    blendFactor_[0] = bf.r;
    blendFactor_[1] = bf.g;
    blendFactor_[2] = bf.b;
    blendFactor_[3] = bf.a;
    // Bit c enables channel c in r, g, b, a order, which is the order of Merge's channel arrays.
    writeMask_ = rs[D3DRS_COLORWRITEENABLE] & 0xF;
    // The fixed transparency blend on a 32-bit target. Merge and MergeWords have vector paths for
    // it that replace the per-factor general path.
    overBlend_ = blend_ && srcBlend_ == D3DBLEND_SRCALPHA && destBlend_ == D3DBLEND_INVSRCALPHA &&
                 blendOp_ == D3DBLENDOP_ADD && srcBlendAlpha_ == D3DBLEND_SRCALPHA &&
                 destBlendAlpha_ == D3DBLEND_INVSRCALPHA && blendOpAlpha_ == D3DBLENDOP_ADD &&
                 (targetFormat_ == D3DFMT_A8R8G8B8 || targetFormat_ == D3DFMT_X8R8G8B8);

    fog_ = rs[D3DRS_FOGENABLE] != 0;
    fogTable_ = rs[D3DRS_FOGTABLEMODE];
    const D3DMATRIX& projection = state.transforms[D3DTS_PROJECTION];
    // Table fog measures eye distance (w) under a perspective projection, depth otherwise.
    fogFromW_ = !vertices.screenSpace && !program && projection._34 != 0.0f;
    PixelCodec::Rgba fc = PixelCodec::FromColor(rs[D3DRS_FOGCOLOR]);
    fogColor_[0] = fc.r;
    fogColor_[1] = fc.g;
    fogColor_[2] = fc.b;
    fogStart_ = FloatOf(rs[D3DRS_FOGSTART]);
    fogEnd_ = FloatOf(rs[D3DRS_FOGEND]);
    fogDensity_ = FloatOf(rs[D3DRS_FOGDENSITY]);

    // The attributes the triangles carry.
    varyings_.clear();
    // Attributes are packed in order: each varying takes components floats from offset, and
    // attributeFloats_ is their total. Shade interpolates that many planes after the two for depth
    // and 1/w.
    attributeFloats_ = 0;
    // Returns the varying index for semantic, adding it or widening an existing entry. Example:
    // with TEXCOORD0 at offset 4 holding 2 floats and FOG at offset 6, asking for TEXCOORD0 with 3
    // moves FOG to 7 and adds one to attributeFloats_. Returns -1 once kMaxVaryings are in use.
    // slot is the vertex element that Find gives, negative when the vertices carry none.
    auto add = [&](SoftSemantic semantic, UINT components) -> int {
        for (std::size_t i = 0; i < varyings_.size(); ++i) {
            if (varyings_[i].semantic == semantic) {
                if (varyings_[i].components < components) {
                    // Widen: the offsets after it move.
                    UINT grow = components - varyings_[i].components;
                    varyings_[i].components = components;
                    for (std::size_t j = i + 1; j < varyings_.size(); ++j)
                        varyings_[j].offset += grow;
                    attributeFloats_ += grow;
                }
                return static_cast<int>(i);
            }
        }
        if (varyings_.size() == kMaxVaryings)
            return -1;
        varyings_.push_back({semantic, vertices.Find(semantic), components, attributeFloats_});
        attributeFloats_ += components;
        return static_cast<int>(varyings_.size() - 1);
    };

    // constants_ and units_ are read while shading; Release drops the program and constants.
    program_ = std::move(program);
    constants_ = program_ ? program_->Constants() : nullptr;
    units_ = units;
    programInputs_.clear();
    // Every output and varying index starts at -1 (absent), so nothing from a previous draw is
    // kept.
    colorOutput_ = depthOutput_ = -1;
    diffuseVarying_ = specularVarying_ = fogVarying_ = -1;
    stageCount_ = 0;
    specularAdd_ = false;
    usesTemp_ = false;
    if (program_) {
        // Program inputs take four components each. programInputs_[i] is the varying index of
        // input i, or -1.
        for (const SoftSemantic& in : program_->Inputs()) programInputs_.push_back(add(in, 4));
        const std::vector<SoftSemantic>& outs = program_->Outputs();
        for (std::size_t i = 0; i < outs.size(); ++i) {
            // Only the COLOR0 and DEPTH0 outputs are used: the colour becomes the pixel's, and the
            // depth replaces the interpolated z.
            if (outs[i] == SoftSemantic{D3DDECLUSAGE_COLOR, 0})
                colorOutput_ = static_cast<int>(i);
            if (outs[i] == SoftSemantic{D3DDECLUSAGE_DEPTH, 0})
                depthOutput_ = static_cast<int>(i);
        }
    } else {
        diffuseVarying_ = add({D3DDECLUSAGE_COLOR, 0}, 4);
        // specular starts from SPECULARENABLE, which alone decides specularAdd_. A stage that
        // reads the specular argument only turns the specular varying on.
        bool specular = rs[D3DRS_SPECULARENABLE] != 0;
        specularAdd_ = specular;
        PixelCodec::Rgba tf = PixelCodec::FromColor(rs[D3DRS_TEXTUREFACTOR]);
        tfactor_[0] = tf.r;
        tfactor_[1] = tf.g;
        tfactor_[2] = tf.b;
        tfactor_[3] = tf.a;
        // Stages run up to the first one whose colour op is DISABLE; stageCount_ counts them.
        for (UINT s = 0; s < kStages; ++s) {
            const auto& ss = state.stageStates[s];
            if (ss[D3DTSS_COLOROP] == D3DTOP_DISABLE)
                break;
            Stage& st = stages_[s];
            st.colorOp = ss[D3DTSS_COLOROP];
            // Argument slots 0, 1 and 2 hold ARG1, ARG2 and ARG0, the order in which StageOp takes
            // a1, a2 and a0.
            st.colorArg[0] = ss[D3DTSS_COLORARG1];
            st.colorArg[1] = ss[D3DTSS_COLORARG2];
            st.colorArg[2] = ss[D3DTSS_COLORARG0];
            st.alphaOp = ss[D3DTSS_ALPHAOP];
            st.alphaArg[0] = ss[D3DTSS_ALPHAARG1];
            st.alphaArg[1] = ss[D3DTSS_ALPHAARG2];
            st.alphaArg[2] = ss[D3DTSS_ALPHAARG0];
            st.result = ss[D3DTSS_RESULTARG];
            PixelCodec::Rgba k = PixelCodec::FromColor(ss[D3DTSS_CONSTANT]);
            st.constant[0] = k.r;
            st.constant[1] = k.g;
            st.constant[2] = k.b;
            st.constant[3] = k.a;
            for (int a = 0; a < 3; ++a) {
                if ((st.colorArg[a] & D3DTA_SELECTMASK) == D3DTA_SPECULAR ||
                    (st.alphaArg[a] & D3DTA_SELECTMASK) == D3DTA_SPECULAR)
                    specular = true;
                if ((st.colorArg[a] & D3DTA_SELECTMASK) == D3DTA_TEMP ||
                    (st.alphaArg[a] & D3DTA_SELECTMASK) == D3DTA_TEMP)
                    usesTemp_ = true;
            }
            SoftBaseTexture9* texture = state.textures[s].Get();
            st.textured = texture != nullptr;
            st.coordVarying = -1;
            st.projectDivide = -1;
            st.cube = false;
            if (st.textured) {
                DWORD tci = ss[D3DTSS_TEXCOORDINDEX];
                // With fixedVertex, stage s reads TEXCOORD s. Otherwise the low 16 bits of the
                // index pick the coordinate set.
                BYTE index = static_cast<BYTE>(fixedVertex ? s : (tci & 0xFFFF));
                DWORD flags = ss[D3DTSS_TEXTURETRANSFORMFLAGS];
                UINT count = flags & 0xFF;
                st.coordCount = 2;
                st.cube = texture->Type() == D3DRTYPE_CUBETEXTURE;
                if (st.cube)
                    st.coordCount = 3;
                UINT components = st.coordCount;
                // A projected lookup divides by the last counted component. Example: with a count
                // of 3 the divide is by component 2, and the varying widens to three floats.
                // Counts below 2 or above 4 are sampled without the divide.
                if ((flags & D3DTTFF_PROJECTED) && count >= 2 && count <= 4) {
                    st.projectDivide = static_cast<int>(count) - 1;
                    components = std::max(components, count);
                }
                st.coordVarying = add({D3DDECLUSAGE_TEXCOORD, index}, components);
            }
            ++stageCount_;
        }
        if (specular)
            specularVarying_ = add({D3DDECLUSAGE_COLOR, 1}, 4);
        // Vertex fog applies only without table fog, and only when the vertices carry a FOG
        // element.
        if (fog_ && fogTable_ == D3DFOG_NONE && vertices.Find({D3DDECLUSAGE_FOG, 0}) >= 0)
            fogVarying_ = add({D3DDECLUSAGE_FOG, 0}, 1);
    }
    // Programs never take the simple stages.
    simpleStage_ = program_ ? SimpleStage::None : SimpleStageOf();
    bool discards = program_ && (program_->MayDiscard() || depthOutput_ >= 0);
    // Depth and stencil can be tested before shading only when nothing later rejects a pixel or
    // changes its depth. An alpha test, a discard or a depth output would do either.
    earlyDepth_ = !alphaTest_ && !discards;

    unfedVaryings_ = std::any_of(varyings_.begin(), varyings_.end(),
                                 [](const Varying& v) { return v.slot < 0; });
    // Read once per draw. Turning it off disables the over blend, the simple stages, quad depth
    // and the word merge, and with them the one-pass shader.
    const bool specialised = gSpecialisedPaths.load(std::memory_order_relaxed);
    if (!specialised) {
        overBlend_ = false;
        simpleStage_ = SimpleStage::None;
    }
    quadDepth_ = specialised && depthTest_ && !stencilTest_;
    // The simple stages leave the colour saturated; fog blends it afterwards.
    colourSaturated_ = simpleStage_ != SimpleStage::None && !fog_;
    // When set, this is the diffuse varying's offset, and Shade interpolates its four floats
    // straight into s.color, saturated. It is set only for simple stages with a vertex-fed diffuse
    // colour.
    diffuseIsColour_ = -1;
    if (simpleStage_ != SimpleStage::None &&
        varyings_[static_cast<std::size_t>(diffuseVarying_)].slot >= 0)
        diffuseIsColour_ =
            static_cast<int>(varyings_[static_cast<std::size_t>(diffuseVarying_)].offset);
    // Packed 32-bit merges need all four channels written: Opaque without blending, Over for the
    // fixed transparency blend, and the general path for any other blend.
    wordMerge_ = WordMerge::None;
    if (specialised && writeMask_ == 0xF &&
        (targetFormat_ == D3DFMT_A8R8G8B8 || targetFormat_ == D3DFMT_X8R8G8B8))
        wordMerge_ = !blend_ ? WordMerge::Opaque : overBlend_ ? WordMerge::Over : WordMerge::None;
    gouraudRun_ = nullptr;
    // The one-pass shader takes a draw whose only attribute is the vertex-fed diffuse colour,
    // written by a simple diffuse stage, with no fog, alpha test or discard, a depth test but no
    // stencil, a word merge and a LESS or LESSEQUAL depth function. Any other draw leaves
    // gouraudRun_ null.
    if (simpleStage_ == SimpleStage::Diffuse && diffuseIsColour_ >= 0 && attributeFloats_ == 4 &&
        !unfedVaryings_ && !fog_ && earlyDepth_ && quadDepth_ && wordMerge_ != WordMerge::None &&
        (depthFunc_ == D3DCMP_LESSEQUAL || depthFunc_ == D3DCMP_LESS)) {
        // The colour plane is the diffuse offset, so plane 2 + colourPlane is the diffuse red, as
        // ShadeGouraudLanes reads it.
        gouraud_ = {target_,   targetPitch_, depth_,      depthWidth_,
                    depthMin_, depthMax_,    depthWrite_, static_cast<UINT>(diffuseIsColour_)};
        // The one-pass width follows the sampler's path choice, as Shade's interpolation and
        // merges do.
        const bool avx2 = SoftSampler::InUse() == SoftSampler::Paths::Avx2;
        const bool over = wordMerge_ == WordMerge::Over, x8 = targetFormat_ == D3DFMT_X8R8G8B8;
        gouraudRun_ = depthFunc_ == D3DCMP_LESSEQUAL ? GouraudRunFor<true>(avx2, over, x8)
                                                     : GouraudRunFor<false>(avx2, over, x8);
    }
    return true;
}

void SoftPixelPipeline::SetSpecialisedPaths(bool on) {
    // Draws already prepared keep the paths they chose; only later calls to Prepare see the new
    // value.
    gSpecialisedPaths.store(on, std::memory_order_relaxed);
}

void SoftPixelPipeline::Release() {
    // Program, constants and units are dropped; the other fields stay until the next Prepare.
    program_.reset();
    constants_.reset();
    units_ = nullptr;
}

void SoftPixelPipeline::BeginRun(Scratch& scratch) {
    // samplesPassed counts every passing lane of the run. draw and runner are cleared so that Use
    // binds the first draw again.
    scratch.samplesPassed = 0;
    scratch.draw = nullptr;
    scratch.runner = nullptr;
    // Runners of programs no longer drawn would otherwise keep them alive for good.
    if (scratch.runners.size() > kKeptRunners)
        scratch.runners.clear();
    // A null draw makes Use call BeginDraw again the first time each runner is used in this run.
    for (Scratch::ProgramRunner& r : scratch.runners) r.draw = nullptr;
}

SoftPixelPipeline::Scratch::ProgramRunner* SoftPixelPipeline::FindRunner(Scratch& scratch) const {
    // Matches the program object itself (shared pointer equality), so draws of one program share a
    // runner.
    for (Scratch::ProgramRunner& r : scratch.runners)
        if (r.program == program_)
            return &r;
    return nullptr;
}

void SoftPixelPipeline::AddRunner(Scratch& scratch) const {
    // Use dereferences FindRunner's result for program draws, so each program's runner must be
    // added to scratch before Use is called.
    if (program_ && !FindRunner(scratch))
        scratch.runners.push_back({program_, program_->NewRunner(), nullptr});
}

void SoftPixelPipeline::Use(Scratch& scratch) const {
    // Repeated calls for the same draw cost nothing: runner and feeds stay bound.
    if (scratch.draw == this)
        return;
    scratch.draw = this;
    scratch.runner = nullptr;
    if (!program_)
        return;
    Scratch::ProgramRunner* found = FindRunner(scratch);
    // BeginDraw runs once per draw for each runner, with the draw's constants.
    if (found->draw != this) {
        found->runner->BeginDraw(constants_.get());
        found->draw = this;
    }
    SoftProgramRunner& runner = *found->runner;
    scratch.runner = &runner;
    // scratch.colour points into the runner's COLOR0 output, or is null, in which case
    // ShadeProgram writes (0, 0, 0, 1).
    for (unsigned c = 0; c < 4; ++c)
        scratch.colour[c] =
            colorOutput_ >= 0 ? runner.Output(static_cast<std::size_t>(colorOutput_), c) : nullptr;
    // Each component the program reads: the varying's, or (0, 0, 0, 1) where the vertex stage
    // gives none (or no vertex slot feeds it), as ResetInputs would leave it.
    scratch.feeds.clear();
    for (std::size_t i = 0; i < programInputs_.size(); ++i) {
        const unsigned read = runner.InputComponentsRead(i);
        const Varying* v = programInputs_[i] < 0
                               ? nullptr
                               : &varyings_[static_cast<std::size_t>(programInputs_[i])];
        for (UINT c = 0; c < 4; ++c) {
            if (!(read & (1u << c)))
                continue;
            // Example: a two-float TEXCOORD input read as xyzw feeds x and y from the varying's
            // offset and offset + 1, and z and w from the constants 0 and 1.
            const bool fed = v && c < v->components && v->slot >= 0;
            scratch.feeds.push_back({fed ? static_cast<int>(v->offset + c) : -1,
                                     c == 3 ? 1.0f : 0.0f, runner.Input(i, c)});
        }
    }
}

// Returns the lanes of mask that pass and adds their count to samplesPassed. Lane i is the pixel
// x[i], y[i] with incoming depth z[i]; ccw picks the stencil side in two-sided mode. Depth and
// stencil share the index y * depthWidth_ + x.
unsigned SoftPixelPipeline::DepthStencil(unsigned mask, const int* x, const int* y, const float* z,
                                         bool ccw, Scratch& scratch) const {
    if (!depthTest_ && !stencilTest_) {
        scratch.samplesPassed += CountLanes(mask);
        return mask;
    }
    if (quadDepth_) {
        const bool avx2 = SoftSampler::InUse() == SoftSampler::Paths::Avx2;
        // The quad path serves every depth function: DepthQuads on SSE2, DepthQuadsAvx2 otherwise.
        // Lane 4q of x and y is quad q's upper-left pixel, so rows[q] is its first depth row;
        // uncovered quads stay null.
        const unsigned passed = WithDepthPredicate(depthFunc_, [&](auto predicate) {
            constexpr int kPredicate = decltype(predicate)::value;
            if (!avx2)
                return DepthQuads(mask, x, y, z,
                                  [](__m128 a, __m128 b) { return CompareQuad<kPredicate>(a, b); });
            BYTE* rows[4];
            for (unsigned q = 0; q < 4; ++q)
                rows[q] =
                    (mask >> (4 * q)) & 0xF
                        ? reinterpret_cast<BYTE*>(
                              depth_ + static_cast<std::size_t>(y[4 * q]) * depthWidth_ + x[4 * q])
                        : nullptr;
            return DepthQuadsAvx2<kPredicate>(mask, rows, std::size_t{depthWidth_} * sizeof(float),
                                              z, depthWrite_);
        });
        scratch.samplesPassed += CountLanes(passed);
        return passed;
    }
    if (!stencilTest_) {
        unsigned passed = 0;
        // The common functions get their comparisons as fixed lambdas; any other function goes
        // through Compare.
        switch (depthFunc_) {
            case D3DCMP_LESS:
                passed = DepthOnly(mask, x, y, z, [](float a, float b) { return a < b; });
                break;
            case D3DCMP_LESSEQUAL:
                passed = DepthOnly(mask, x, y, z, [](float a, float b) { return a <= b; });
                break;
            case D3DCMP_GREATER:
                passed = DepthOnly(mask, x, y, z, [](float a, float b) { return a > b; });
                break;
            case D3DCMP_GREATEREQUAL:
                passed = DepthOnly(mask, x, y, z, [](float a, float b) { return a >= b; });
                break;
            default:
                passed = DepthOnly(mask, x, y, z,
                                   [f = depthFunc_](float a, float b) { return Compare(f, a, b); });
                break;
        }
        scratch.samplesPassed += CountLanes(passed);
        return passed;
    }
    // Per lane, in order: the stencil test (fail op, then stop), the depth test (depth-fail op,
    // then stop), the pass op and the depth write.
    int side = twoSided_ && ccw ? 1 : 0;
    BYTE ref = static_cast<BYTE>(stencilRef_);
    // Only the write-mask bits change. Example: stored 0xAF with INCR and write mask 0x0F becomes
    // 0xA0: the low nibble wraps and the high one stays.
    auto update = [&](BYTE* s, DWORD op) {
        BYTE next = StencilOp(op, *s, ref);
        *s = static_cast<BYTE>((*s & ~stencilWriteMask_) | (next & stencilWriteMask_));
    };
    unsigned passed = 0;
    for (unsigned i = 0; i < kSoftLanes; ++i) {
        if (!(mask & (1u << i)))
            continue;
        std::size_t index = static_cast<std::size_t>(y[i]) * depthWidth_ + x[i];
        if (stencilTest_) {
            BYTE* s = stencil_ + index;
            // Reference and stored value are both masked, with the reference on the incoming side
            // of the comparison.
            if (!Compare<DWORD>(stencilFunc_[side], ref & stencilMask_, *s & stencilMask_)) {
                update(s, stencilFail_[side]);
                continue;
            }
        }
        if (depthTest_ && !Compare<float>(depthFunc_, z[i], depth_[index])) {
            if (stencilTest_)
                update(stencil_ + index, stencilDepthFail_[side]);
            continue;
        }
        if (stencilTest_)
            update(stencil_ + index, stencilPass_[side]);
        if (depthWrite_)
            depth_[index] = z[i];
        passed |= 1u << i;
    }
    scratch.samplesPassed += CountLanes(passed);
    return passed;
}

template <class Test>
unsigned SoftPixelPipeline::DepthQuads(unsigned mask, const int* x, const int* y, const float* z,
                                       Test test) const {
    // The SSE variant of the quad depth test. test takes the incoming and stored depths and
    // returns all-ones lanes where they pass.
    unsigned passed = 0;
    const std::size_t pitch = std::size_t{depthWidth_} * sizeof(float);
    // Each quad's upper-left pixel is lane 4q, and its lower row is one pitch further on.
    for (unsigned q = 0; q < 4; ++q) {
        const unsigned m = (mask >> (4 * q)) & 0xF;
        if (!m)
            continue;
        BYTE* row0 = reinterpret_cast<BYTE*>(
            depth_ + static_cast<std::size_t>(y[4 * q]) * depthWidth_ + x[4 * q]);
        BYTE* row1 = row0 + pitch;
        // z must be 16-byte aligned; Shade passes s.z.
        const __m128 incoming = _mm_load_ps(z + 4 * q);
        const __m128 stored = _mm_castsi128_ps(LoadQuad(m, row0, row1, 0));
        const __m128 pass = test(incoming, stored);
        const unsigned p = static_cast<unsigned>(_mm_movemask_ps(pass)) & m;
        if (p && depthWrite_)
            StoreQuad(p, _mm_castps_si128(incoming), row0, row1);
        passed |= p << (4 * q);
    }
    return passed;
}

template <class Test>
unsigned SoftPixelPipeline::DepthOnly(unsigned mask, const int* x, const int* y, const float* z,
                                      Test test) const {
    // Lane-by-lane depth test without stencil. Passing lanes write z when depth writes are on.
    unsigned passed = 0;
    for (unsigned i = 0; i < kSoftLanes; ++i) {
        if (!(mask & (1u << i)))
            continue;
        float* stored = depth_ + static_cast<std::size_t>(y[i]) * depthWidth_ + x[i];
        if (!test(z[i], *stored))
            continue;
        if (depthWrite_)
            *stored = z[i];
        passed |= 1u << i;
    }
    return passed;
}

void SoftPixelPipeline::Shade(const SoftRasterizer::Triangle& t,
                              const SoftRasterizer::Plane* planes,
                              const SoftRasterizer::QuadBatch& batch, Scratch& s) const {
    // Lane 4q + k is pixel (x + (k & 1), y + k / 2) of quad q, whose corner is batch.x[q],
    // batch.y[q]. fx and fy are taken relative to the triangle's origin for the planes.
    alignas(16) int x[kSoftLanes], y[kSoftLanes];
    alignas(64) float fx[kSoftLanes], fy[kSoftLanes];
    const __m128i right = _mm_setr_epi32(0, 1, 0, 1), down = _mm_setr_epi32(0, 0, 1, 1);
    const __m128 x0 = _mm_set1_ps(t.x0), y0 = _mm_set1_ps(t.y0);
    for (unsigned q = 0; q < 4; ++q) {
        const __m128i qx = _mm_add_epi32(_mm_set1_epi32(batch.x[q]), right);
        const __m128i qy = _mm_add_epi32(_mm_set1_epi32(batch.y[q]), down);
        _mm_store_si128(reinterpret_cast<__m128i*>(x + 4 * q), qx);
        _mm_store_si128(reinterpret_cast<__m128i*>(y + 4 * q), qy);
        _mm_store_ps(fx + 4 * q, _mm_sub_ps(_mm_cvtepi32_ps(qx), x0));
        _mm_store_ps(fy + 4 * q, _mm_sub_ps(_mm_cvtepi32_ps(qy), y0));
    }
    const SoftRasterizer::Plane* p = planes + t.firstPlane;
    // c + dx * fx + dy * fy, in that order, four lanes at a time.
    auto plane = [&](const SoftRasterizer::Plane& a, unsigned i) {
        return _mm_add_ps(
            _mm_add_ps(_mm_set1_ps(a.c), _mm_mul_ps(_mm_set1_ps(a.dx), _mm_load_ps(fx + i))),
            _mm_mul_ps(_mm_set1_ps(a.dy), _mm_load_ps(fy + i)));
    };
    // s.z keeps the clamped depth for the late test, and a program's depth output may overwrite
    // it.
    float* z = s.z;
    // v > min ? (v < max ? v : max) : min, four lanes at a time (NaN reads as min).
    const __m128 lo = _mm_set1_ps(depthMin_), hi = _mm_set1_ps(depthMax_);
    for (unsigned i = 0; i < kSoftLanes; i += 4) {
        const __m128 v = plane(p[0], i);
        const __m128 above = _mm_cmpgt_ps(v, lo);
        _mm_store_ps(z + i,
                     _mm_or_ps(_mm_and_ps(above, _mm_min_ps(v, hi)), _mm_andnot_ps(above, lo)));
    }
    unsigned mask = batch.mask;
    // The early test also ends the batch when nothing may be written: depth and stencil are
    // updated, colour is not.
    if (earlyDepth_) {
        mask = DepthStencil(mask, x, y, z, t.counterClockwise, s);
        if (!mask || writeMask_ == 0)
            return;
    }

    alignas(64) float w[kSoftLanes];
    Interpolation jobs[kMaxVaryings * 4];
    unsigned count = 0;
    if (program_) {
        // Straight into the runner's inputs, the components it reads alone.
        for (const Scratch::Feed& f : s.feeds)
            if (f.attribute >= 0)
                jobs[count++] = {p + 2 + f.attribute, f.to, false};
    } else {
        // colour is k's channel within the diffuse colour, or 4 or more when k lies outside it,
        // because the unsigned subtraction wraps below the offset. Example: an offset of 4 sends k
        // = 4..7 to s.color[0..3], and k = 1 (1 - 4, wrapped) to s.var[1].
        for (UINT k = 0; k < attributeFloats_; ++k) {
            // The diffuse colour a simple stage starts from goes to the pixel's colour, saturated.
            const UINT colour = diffuseIsColour_ < 0 ? 4u : k - static_cast<UINT>(diffuseIsColour_);
            jobs[count++] = {p + 2 + k, colour < 4 ? s.color[colour] : s.var[k], colour < 4};
        }
    }
    (SoftSampler::InUse() == SoftSampler::Paths::Avx2 ? InterpolateAvx2 : InterpolateSse2)(
        p[1], jobs, count, fx, fy, w);
    // Attributes no vertex slot feeds read (0, 0, 0, 1).
    if (unfedVaryings_ && !program_)
        for (const Varying& v : varyings_)
            if (v.slot < 0)
                for (UINT c = 0; c < v.components; ++c)
                    std::fill(s.var[v.offset + c], s.var[v.offset + c] + kSoftLanes,
                              c == 3 ? 1.0f : 0.0f);

    if (program_) {
        // Discarded lanes leave the mask before the late tests and the merge.
        mask &= ~ShadeProgram(s);
        if (depthOutput_ >= 0) {
            const float* d = s.runner->Output(static_cast<std::size_t>(depthOutput_), 0);
            // A program's depth replaces z, clamped to the viewport range like the interpolated
            // depth, before the late depth test.
            for (unsigned i = 0; i < kSoftLanes; ++i)
                z[i] = d[i] > depthMin_ ? (d[i] < depthMax_ ? d[i] : depthMax_) : depthMin_;
        }
    } else {
        ShadeFixed(s);
    }

    if (fog_) {
        alignas(64) float f[kSoftLanes];
        bool apply = true;
        // Table fog reads the depth as interpolated, before the viewport's range clamps it.
        alignas(64) float depth[kSoftLanes];
        // depth is filled only for table fog measured on depth, the only case that reads it.
        if (fogTable_ != D3DFOG_NONE && !fogFromW_)
            for (unsigned i = 0; i < kSoftLanes; i += 4) _mm_store_ps(depth + i, plane(p[0], i));
        // Example: start 10, end 50 and depth 20 give (50 - 20) / 40 = 0.75, so three quarters of
        // the pixel's colour stays. Equal start and end go through SoftShading::Fog instead of
        // dividing by zero.
        if (fogTable_ == D3DFOG_LINEAR && fogEnd_ != fogStart_) {
            // SoftShading::Fog's linear ramp four lanes at a time, with the same operations.
            const __m128 end = _mm_set1_ps(fogEnd_), range = _mm_set1_ps(fogEnd_ - fogStart_);
            const float* d = fogFromW_ ? w : depth;
            for (unsigned i = 0; i < kSoftLanes; i += 4)
                _mm_store_ps(f + i,
                             SatVector(_mm_div_ps(_mm_sub_ps(end, _mm_load_ps(d + i)), range)));
        } else if (fogTable_ != D3DFOG_NONE) {
            for (unsigned i = 0; i < kSoftLanes; ++i)
                f[i] = SoftShading::Fog(fogTable_, fogFromW_ ? w[i] : depth[i], fogStart_, fogEnd_,
                                        fogDensity_);
        } else if (fogVarying_ >= 0) {
            // Vertex fog: the interpolated fog value, saturated, is the factor.
            const float* v = s.var[varyings_[static_cast<std::size_t>(fogVarying_)].offset];
            for (unsigned i = 0; i < kSoftLanes; ++i) f[i] = Sat(v[i]);
        } else {
            apply = false;
        }
        if (apply) {
            const __m128 one = _mm_set1_ps(1.0f);
            // Only r, g and b mix with the fog colour, as f * colour + (1 - f) * fog colour; alpha
            // is untouched.
            for (int c = 0; c < 3; ++c) {
                const __m128 fogColour = _mm_set1_ps(fogColor_[c]);
                for (unsigned i = 0; i < kSoftLanes; i += 4) {
                    const __m128 k = _mm_load_ps(f + i);
                    _mm_store_ps(s.color[c] + i,
                                 _mm_add_ps(_mm_mul_ps(k, _mm_load_ps(s.color[c] + i)),
                                            _mm_mul_ps(_mm_sub_ps(one, k), fogColour)));
                }
            }
        }
    }

    if (alphaTest_) {
        for (unsigned i = 0; i < kSoftLanes; ++i) {
            if (!(mask & (1u << i)))
                continue;
            // Alpha becomes a byte with the rounding PackWord uses. Example: 0.5 gives 128, which
            // passes GREATEREQUAL against a reference of 128.
            float a = Sat(s.color[3][i]);
            auto a8 = static_cast<DWORD>(a * 255.0f + 0.5f);
            if (!Compare<DWORD>(alphaFunc_, a8, alphaRef_))
                mask &= ~(1u << i);
        }
    }
    // The late test serves draws whose alpha test, discard or depth output ran first.
    if (!earlyDepth_)
        mask = DepthStencil(mask, x, y, z, t.counterClockwise, s);
    if (mask && writeMask_)
        Merge(mask, x, y, s);
}

bool SoftPixelPipeline::ShadeInOnePass(const SoftRasterizer::Triangle& t,
                                       const SoftRasterizer::Plane* planes, int x0, int y0, int x1,
                                       int y1, Scratch& s) const {
    // Null when Prepare found the draw unfit. false reports that nothing was drawn here.
    if (!gouraudRun_)
        return false;
    // Rasterises and shades the whole triangle within the pixel range, adding the passing pixels
    // to samplesPassed.
    gouraudRun_(gouraud_, t, planes, x0, y0, x1, y1, &s.samplesPassed);
    return true;
}

unsigned SoftPixelPipeline::ShadeProgram(Scratch& s) const {
    SoftProgramRunner& runner = *s.runner;
    // Input components that no varying feeds get their constant 0 or 1 before every run.
    for (const Scratch::Feed& f : s.feeds)
        if (f.attribute < 0)
            std::fill(f.to, f.to + kSoftLanes, f.value);
    runner.Run(*units_);
    for (int c = 0; c < 4; ++c) {
        if (s.colour[c])
            std::memcpy(s.color[c], s.colour[c], sizeof(float) * kSoftLanes);
        else
            std::fill(s.color[c], s.color[c] + kSoftLanes, c == 3 ? 1.0f : 0.0f);
    }
    // The bits of lanes the program discarded; Shade removes them from the mask.
    return runner.DiscardedLanes();
}

SoftPixelPipeline::SimpleStage SoftPixelPipeline::SimpleStageOf() const {
    // A simple stage needs a single stage, no specular add, no temp register, a four-component
    // diffuse varying and a result that goes to current.
    if (stageCount_ != 1 || specularAdd_ || usesTemp_ || diffuseVarying_ < 0 ||
        varyings_[static_cast<std::size_t>(diffuseVarying_)].components != 4)
        return SimpleStage::None;
    const Stage& st = stages_[0];
    if (st.result != D3DTA_CURRENT)
        return SimpleStage::None;
    // At the first stage the current colour is the diffuse one.
    auto diffuse = [](DWORD a) { return a == D3DTA_DIFFUSE || a == D3DTA_CURRENT; };
    auto modulates = [&](DWORD op, const DWORD* a) {
        return op == D3DTOP_MODULATE && ((a[0] == D3DTA_TEXTURE && diffuse(a[1])) ||
                                         (diffuse(a[0]) && a[1] == D3DTA_TEXTURE));
    };
    // Argument codes are compared whole, so a COMPLEMENT or ALPHAREPLICATE modifier keeps a stage
    // off the simple paths.
    if (st.colorOp == D3DTOP_SELECTARG1 && diffuse(st.colorArg[0]) &&
        st.alphaOp == D3DTOP_SELECTARG1 && diffuse(st.alphaArg[0]))
        return SimpleStage::Diffuse;
    // ModulateTexture needs a plain 2D lookup: no cube, no projection and at least two coordinate
    // floats.
    if (st.textured && !st.cube && st.projectDivide < 0 && st.coordCount == 2 &&
        varyings_[static_cast<std::size_t>(st.coordVarying)].components >= 2 &&
        modulates(st.colorOp, st.colorArg) && modulates(st.alphaOp, st.alphaArg))
        return SimpleStage::ModulateTexture;
    return SimpleStage::None;
}

// The general stages below give the same bits: products are exact to commute, and saturating
// twice is saturating once.
void SoftPixelPipeline::ShadeSimple(Scratch& s) const {
    // SimpleStageOf ensured that the diffuse varying exists with four floats.
    const Varying& d = varyings_[static_cast<std::size_t>(diffuseVarying_)];
    // The saturated diffuse colour, unless interpolation left it there.
    if (diffuseIsColour_ < 0)
        for (int c = 0; c < 4; ++c) SatLanes(s.var[d.offset + c], nullptr, s.color[c]);
    if (simpleStage_ == SimpleStage::Diffuse)
        return;
    alignas(64) Lanes tex[4];
    const Varying& v = varyings_[static_cast<std::size_t>(stages_[0].coordVarying)];
    // Reuses the scratch's request; only its coordinates and outputs are set here.
    SoftSampleRequest& request = s.simpleRequest;
    request.coord[0] = s.var[v.offset];
    request.coord[1] = s.var[v.offset + 1];
    request.coord[2] = v.components > 2 ? s.var[v.offset + 2] : kZeroLanes;
    for (int c = 0; c < 4; ++c) request.out[c] = tex[c];
    units_->Sample(request);
    // color = Sat(tex * color), lane by lane.
    for (int c = 0; c < 4; ++c) SatLanes(tex[c], s.color[c], s.color[c]);
}

void SoftPixelPipeline::ShadeFixed(Scratch& s) const {
    if (simpleStage_ != SimpleStage::None) {
        ShadeSimple(s);
        return;
    }
    alignas(64) Lanes diffuse[4], specular[4], current[4], temp[4], tex[4];
    alignas(64) Lanes arg[3][4], result[4];
    // Loads a varying saturated. Components it lacks, and every component of a missing varying,
    // take fallback (fallbackAlpha for alpha), so diffuse defaults to white and specular to zero.
    auto load = [&](int varying, Lanes* out, float fallback, float fallbackAlpha) {
        for (int c = 0; c < 4; ++c) {
            if (varying >= 0) {
                const Varying& v = varyings_[static_cast<std::size_t>(varying)];
                if (static_cast<UINT>(c) < v.components) {
                    std::memcpy(out[c], s.var[v.offset + c], sizeof(Lanes));
                    for (unsigned i = 0; i < kSoftLanes; ++i) out[c][i] = Sat(out[c][i]);
                    continue;
                }
            }
            std::fill(out[c], out[c] + kSoftLanes, c == 3 ? fallbackAlpha : fallback);
        }
    };
    load(diffuseVarying_, diffuse, 1.0f, 1.0f);
    if (specularVarying_ >= 0)
        load(specularVarying_, specular, 0.0f, 0.0f);
    // At the first stage CURRENT is the diffuse colour.
    std::memcpy(current, diffuse, sizeof(current));
    if (usesTemp_)
        for (auto& c : temp) std::fill(c, c + kSoftLanes, 0.0f);

    for (UINT st = 0; st < stageCount_; ++st) {
        const Stage& stage = stages_[st];
        if (stage.textured) {
            const Varying& v = varyings_[static_cast<std::size_t>(stage.coordVarying)];
            // Coordinates are read in place unless projected or missing components.
            alignas(64) Lanes coord[3];
            const float* coords[3];
            // Coordinates read in place point into s.var. Copies are made only where a component
            // is divided or zero-filled.
            for (UINT k = 0; k < 3; ++k) {
                if (k < v.components && stage.projectDivide < 0) {
                    coords[k] = s.var[v.offset + k];
                    continue;
                }
                if (k < v.components)
                    std::memcpy(coord[k], s.var[v.offset + k], sizeof(Lanes));
                else
                    std::fill(coord[k], coord[k] + kSoftLanes, 0.0f);
                coords[k] = coord[k];
            }
            // Example: projectDivide 2 with two coordinates gives (u / q, v / q), where q is the
            // third component.
            if (stage.projectDivide >= 0) {
                const float* q = s.var[v.offset + static_cast<UINT>(stage.projectDivide)];
                for (UINT k = 0; k < stage.coordCount; ++k)
                    for (unsigned i = 0; i < kSoftLanes; ++i) coord[k][i] /= q[i];
            }
            SoftSampleRequest request;
            request.stage = st;
            request.dim = stage.cube ? SoftTextureDim::Cube : SoftTextureDim::Tex2D;
            request.coordinates = stage.coordCount;
            for (UINT k = 0; k < 3; ++k) request.coord[k] = coords[k];
            for (int c = 0; c < 4; ++c) request.out[c] = tex[c];
            units_->Sample(request);
        } else {
            // An untextured stage sees the texture as one in every channel.
            for (int c = 0; c < 4; ++c) std::fill(tex[c], tex[c] + kSoftLanes, 1.0f);
        }

        // Arguments: colour arguments fill channels 0-2, alpha arguments channel 3. An argument
        // without modifiers reads its source in place.
        auto source = [&](DWORD code) -> Lanes* {
            // Returns null for CONSTANT, TFACTOR and any other select; fill then reads
            // stage.constant or tfactor_.
            switch (code & D3DTA_SELECTMASK) {
                case D3DTA_DIFFUSE:
                    return diffuse;
                case D3DTA_CURRENT:
                    return current;
                case D3DTA_TEXTURE:
                    return tex;
                case D3DTA_SPECULAR:
                    return specular;
                case D3DTA_TEMP:
                    return temp;
                default:
                    return nullptr;  // a constant
            }
        };
        // Sets the channel pointers c0..c1 of out: in place without a complement, otherwise
        // through buffer. ALPHAREPLICATE reads channel 3 for every channel. Example: a TEXTURE |
        // COMPLEMENT colour argument over a texel red of 0.25 gives 0.75.
        auto fill = [&](DWORD code, int c0, int c1, Lanes* buffer, const float** out) {
            Lanes* from = source(code);
            const float* k =
                (code & D3DTA_SELECTMASK) == D3DTA_CONSTANT ? stage.constant : tfactor_;
            for (int c = c0; c < c1; ++c) {
                int channel = (code & D3DTA_ALPHAREPLICATE) ? 3 : c;
                if (from && !(code & D3DTA_COMPLEMENT)) {
                    out[c] = from[channel];
                    continue;
                }
                if (from)
                    std::memcpy(buffer[c], from[channel], sizeof(Lanes));
                else
                    std::fill(buffer[c], buffer[c] + kSoftLanes, k[channel]);
                if (code & D3DTA_COMPLEMENT)
                    for (unsigned i = 0; i < kSoftLanes; ++i) buffer[c][i] = 1.0f - buffer[c][i];
                out[c] = buffer[c];
            }
        };
        // arg[a] holds both the colour and the alpha buffers of argument a, in channels 0-2 and 3.
        const float* args[3][4];
        for (int a = 0; a < 3; ++a) {
            fill(stage.colorArg[a], 0, 3, arg[a], args[a]);
            fill(stage.alphaArg[a], 3, 4, arg[a], args[a]);
        }
        // A stage whose texture is missing passes the current colour (or alpha) on wherever it
        // would read the texture, as Direct3D 9 draws untextured geometry with default stages.
        auto readsTexture = [](const DWORD* a) {
            for (int k = 0; k < 3; ++k)
                if ((a[k] & D3DTA_SELECTMASK) == D3DTA_TEXTURE)
                    return true;
            return false;
        };
        // An untextured stage that reads the texture passes current on for that part, colour or
        // alpha.
        bool colorPass = !stage.textured && readsTexture(stage.colorArg);
        bool alphaPass = !stage.textured && readsTexture(stage.alphaArg);
        // The passed part keeps current, while the other part runs its operation into kept as
        // usual.
        if (colorPass || alphaPass) {
            alignas(64) Lanes kept[4];
            std::memcpy(kept, current, sizeof(kept));
            if (!colorPass)
                StageOp(stage.colorOp, 0, 3, args[0], args[1], args[2], diffuse[3], tex[3],
                        tfactor_[3], current[3], kept);
            if (!alphaPass && stage.alphaOp != D3DTOP_DISABLE)
                StageOp(stage.alphaOp, 3, 4, args[0], args[1], args[2], diffuse[3], tex[3],
                        tfactor_[3], current[3], kept);
            std::memcpy(result, kept, sizeof(kept));
        } else if (stage.colorOp == D3DTOP_DOTPRODUCT3) {
            // DOTPRODUCT3 gives 4 * the sum of (a - 0.5) * (b - 0.5) over rgb, saturated, in all
            // four channels, and the alpha op is not run. Example: both arguments (1, 0.5, 0.5)
            // give 4 * 0.25 = 1.
            for (unsigned i = 0; i < kSoftLanes; ++i) {
                float d = 0.0f;
                for (int c = 0; c < 3; ++c) d += (args[0][c][i] - 0.5f) * (args[1][c][i] - 0.5f);
                d = Sat(4.0f * d);
                for (int c = 0; c < 4; ++c) result[c][i] = d;
            }
        } else {
            // These colour operations read arg1's alpha: the colour argument's source's alpha,
            // its modifiers applied.
            if (ReadsArg1Alpha(stage.colorOp)) {
                // a1[3] gets the alpha of colorArg[0]'s source with the same modifiers, in its own
                // buffer so that args[0][0..2] stay as they are.
                const float* a1[4] = {args[0][0], args[0][1], args[0][2], nullptr};
                alignas(64) Lanes alpha[4];
                fill(stage.colorArg[0], 3, 4, alpha, a1);
                StageOp(stage.colorOp, 0, 3, a1, args[1], args[2], diffuse[3], tex[3], tfactor_[3],
                        current[3], result);
            } else {
                StageOp(stage.colorOp, 0, 3, args[0], args[1], args[2], diffuse[3], tex[3],
                        tfactor_[3], current[3], result);
            }
            // An alpha op of DISABLE keeps the current alpha.
            if (stage.alphaOp == D3DTOP_DISABLE)
                std::memcpy(result[3], current[3], sizeof(Lanes));
            else
                StageOp(stage.alphaOp, 3, 4, args[0], args[1], args[2], diffuse[3], tex[3],
                        tfactor_[3], current[3], result);
        }
        // RESULTARG TEMP writes temp and leaves current for the next stage; any other result
        // writes current.
        std::memcpy(stage.result == D3DTA_TEMP ? temp : current, result, sizeof(result));
    }

    // Specular adds to rgb only, saturated.
    if (specularAdd_)
        for (int c = 0; c < 3; ++c)
            for (unsigned i = 0; i < kSoftLanes; ++i)
                current[c][i] = Sat(current[c][i] + specular[c][i]);
    std::memcpy(s.color, current, sizeof(current));
}

// The word paths take every draw that Prepare routed to them. The general path below handles any
// format, write mask and blend.
void SoftPixelPipeline::Merge(unsigned mask, const int* x, const int* y, Scratch& s) const {
    const bool x8 = targetFormat_ == D3DFMT_X8R8G8B8;
    if (wordMerge_ == WordMerge::Opaque) {
        if (x8)
            MergeWords<false, true>(mask, x, y, s);
        else
            MergeWords<false, false>(mask, x, y, s);
        return;
    }
    if (wordMerge_ == WordMerge::Over) {
        if (x8)
            MergeWords<true, true>(mask, x, y, s);
        else
            MergeWords<true, false>(mask, x, y, s);
        return;
    }
    // fast means packed 32-bit reads and writes for A8R8G8B8 and X8R8G8B8; other formats decode
    // and encode per lane through PixelCodec.
    bool fast = targetFormat_ == D3DFMT_A8R8G8B8 || x8;
    // The destination is needed for blending and to keep the channels the write mask leaves out;
    // dst is read only in those cases.
    bool readDest = blend_ || writeMask_ != 0xF;
    Lanes* src = s.color;
    if (!IsFloatFormat(targetFormat_))
        for (int c = 0; c < 4; ++c) SatLanes(src[c], nullptr, src[c]);

    alignas(64) Lanes dst[4];
    if (readDest && fast) {
        // Stored words go straight into vectors, a quad at a time: written to memory one by one
        // and read back as a vector, they would wait for the stores to retire.
        for (unsigned q = 0; q < 4; ++q) {
            const BYTE* row0 = PixelAt(x[4 * q], y[4 * q]);
            __m128 channels[4];
            WordChannels(StoredWords((mask >> (4 * q)) & 0xF, row0, row0 + targetPitch_, x8),
                         channels);
            for (int c = 0; c < 4; ++c) _mm_store_ps(dst[c] + 4 * q, channels[c]);
        }
    } else if (readDest) {
        // Uncovered lanes read (0, 0, 0, 1) and are never written.
        for (unsigned i = 0; i < kSoftLanes; ++i) {
            PixelCodec::Rgba d{0.0f, 0.0f, 0.0f, 1.0f};
            if (mask & (1u << i))
                d = PixelCodec::Decode(targetFormat_, PixelAt(x[i], y[i]));
            dst[0][i] = d.r;
            dst[1][i] = d.g;
            dst[2][i] = d.b;
            dst[3][i] = d.a;
        }
    }

    alignas(64) Lanes out[4];
    // overBlend_ can be on here when the write mask is partial, so the word merge was not chosen.
    if (overBlend_) {
        // The usual transparency blend, written out: the same operations in the same order as
        // the general path below, without its per-factor passes.
        // Four lanes at a time across the channels.
        const __m128 one = _mm_set1_ps(1.0f);
        for (unsigned i = 0; i < kSoftLanes; i += 4) {
            const __m128 a = _mm_load_ps(src[3] + i), ia = _mm_sub_ps(one, a);
            for (int c = 0; c < 4; ++c)
                _mm_store_ps(out[c] + i, _mm_add_ps(_mm_mul_ps(_mm_load_ps(src[c] + i), a),
                                                    _mm_mul_ps(_mm_load_ps(dst[c] + i), ia)));
        }
    } else if (blend_) {
        alignas(64) Lanes fs[4], fd[4];
        BlendFactor(srcBlend_, src, dst, blendFactor_, fs);
        // BOTH factors make the destination factor one minus the source factor: BOTHSRCALPHA gives
        // (As, 1 - As).
        if (srcBlend_ == D3DBLEND_BOTHSRCALPHA || srcBlend_ == D3DBLEND_BOTHINVSRCALPHA) {
            for (int c = 0; c < 3; ++c)
                for (unsigned i = 0; i < kSoftLanes; ++i) fd[c][i] = 1.0f - fs[c][i];
        } else {
            BlendFactor(destBlend_, src, dst, blendFactor_, fd);
        }
        for (int c = 0; c < 3; ++c) BlendOp(blendOp_, src[c], fs[c], dst[c], fd[c], out[c]);
        // When alpha's factors equal the colour's, fs[3] and fd[3] already hold them from the
        // passes above.
        if (srcBlendAlpha_ != srcBlend_ || destBlendAlpha_ != destBlend_) {
            BlendFactor(srcBlendAlpha_, src, dst, blendFactor_, fs);
            BlendFactor(destBlendAlpha_, src, dst, blendFactor_, fd);
        }
        if (srcBlendAlpha_ == D3DBLEND_BOTHSRCALPHA || srcBlendAlpha_ == D3DBLEND_BOTHINVSRCALPHA)
            for (unsigned i = 0; i < kSoftLanes; ++i) fd[3][i] = 1.0f - fs[3][i];
        BlendOp(blendOpAlpha_, src[3], fs[3], dst[3], fd[3], out[3]);
    } else {
        std::memcpy(out, src, sizeof(out));
    }
    // Disabled channels take the destination back, so packing writes them unchanged.
    for (int c = 0; c < 4; ++c)
        if (!(writeMask_ & (1u << c)))
            std::memcpy(out[c], dst[c], sizeof(Lanes));

    if (fast) {
        for (unsigned q = 0; q < 4; ++q) {
            const unsigned m = (mask >> (4 * q)) & 0xF;
            if (!m)
                continue;
            __m128 channels[4];
            for (int c = 0; c < 4; ++c) channels[c] = _mm_load_ps(out[c] + 4 * q);
            BYTE* row0 = PixelAt(x[4 * q], y[4 * q]);
            // X8 targets store opaque alpha.
            StoreQuad(m, PackWord(channels, x8), row0, row0 + targetPitch_);
        }
    } else {
        for (unsigned i = 0; i < kSoftLanes; ++i)
            if (mask & (1u << i))
                PixelCodec::Encode(targetFormat_, {out[0][i], out[1][i], out[2][i], out[3][i]},
                                   PixelAt(x[i], y[i]));
    }
}

template <bool Over, bool X8>
void SoftPixelPipeline::MergeWords(unsigned mask, const int* x, const int* y,
                                   const Scratch& s) const {
    // The AVX2 path pairs quads and uses colourSaturated_ to skip the first clamp; the SSE2 path
    // below always clamps.
    if (SoftSampler::InUse() == SoftSampler::Paths::Avx2) {
        BYTE* rows[4];
        for (unsigned q = 0; q < 4; ++q)
            rows[q] = (mask >> (4 * q)) & 0xF ? PixelAt(x[4 * q], y[4 * q]) : nullptr;
        MergeWordsAvx2<Over, X8>(mask, rows, targetPitch_, s.color, colourSaturated_);
        return;
    }
    const __m128 one = _mm_set1_ps(1.0f);
    for (unsigned q = 0; q < 4; ++q) {
        const unsigned m = (mask >> (4 * q)) & 0xF;
        if (!m)
            continue;
        BYTE* row0 = PixelAt(x[4 * q], y[4 * q]);
        BYTE* row1 = row0 + targetPitch_;
        __m128 out[4];
        for (int c = 0; c < 4; ++c) out[c] = SatVector(_mm_load_ps(s.color[c] + 4 * q));
        if (Over) {
            // The general path's operations in its order: source times its alpha plus the
            // destination times one minus that alpha (a stored X8 alpha reads as one).
            __m128 dst[4];
            WordChannels(StoredWords(m, row0, row1, X8), dst);
            const __m128 a = out[3], ia = _mm_sub_ps(one, a);
            for (int c = 0; c < (X8 ? 3 : 4); ++c)
                out[c] = _mm_add_ps(_mm_mul_ps(out[c], a), _mm_mul_ps(dst[c], ia));
        }
        // For X8 the stored alpha byte is 0xFF.
        StoreQuad(m, PackWord(out, X8), row0, row1);
    }
}
