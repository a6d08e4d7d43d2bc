#include "Platform/D3D9/SoftSampler.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include <emmintrin.h>
#include <immintrin.h>

#include "Platform/D3D9/D3D9Format.h"
#include "Platform/D3D9/DxtBlock.h"
#include "Platform/D3D9/PixelCodec.h"
#include "Platform/D3D9/SoftBaseTexture9.h"
#include "Platform/D3D9/SoftMath.h"
#include "Platform/D3D9/SoftSurface9.h"
#include "Platform/D3D9/SoftVector.h"

namespace {

constexpr float kByte = 1.0f / 255.0f;

// The 32-bit texel (x, y) of rows pitch bytes apart.
inline __attribute__((always_inline)) DWORD Read32(const BYTE* bits, std::size_t pitch, int x,
                                                   int y) {
    DWORD c;
    std::memcpy(&c, bits + static_cast<std::size_t>(y) * pitch + static_cast<std::size_t>(x) * 4,
                4);
    return c;
}

inline __attribute__((always_inline)) void FetchArgb(const SoftSampler::Level& l, int x, int y,
                                                     float out[4]) {
    const DWORD c = Read32(l.bits, l.pitch, x, y);
    out[0] = static_cast<float>((c >> 16) & 0xFF) * kByte;
    out[1] = static_cast<float>((c >> 8) & 0xFF) * kByte;
    out[2] = static_cast<float>(c & 0xFF) * kByte;
    out[3] = static_cast<float>(c >> 24) * kByte;
}

inline __attribute__((always_inline)) void FetchXrgb(const SoftSampler::Level& l, int x, int y,
                                                     float out[4]) {
    FetchArgb(l, x, y, out);
    out[3] = 1.0f;
}

void FetchGeneric(const SoftSampler::Level& l, int x, int y, float out[4]) {
    UINT bpp = D3D9Format::Find(l.format)->bytesPerPixel;
    PixelCodec::Rgba c =
        PixelCodec::Decode(l.format, l.bits + static_cast<std::size_t>(y) * l.pitch +
                                         static_cast<std::size_t>(x) * bpp);
    out[0] = c.r;
    out[1] = c.g;
    out[2] = c.b;
    out[3] = c.a;
}

// A filtered fetch reads up to four neighbouring texels, mostly of one block, so each thread
// keeps its last decoded block. The key is the block's bytes, not its address, so a texture
// rewritten in place can never answer stale texels.
struct DecodedDxtBlock {
    D3DFORMAT format = D3DFMT_UNKNOWN;
    BYTE bytes[16] = {};
    D3DCOLOR texels[16] = {};
};

void FetchDxt(const SoftSampler::Level& l, int x, int y, float out[4]) {
    const UINT blockBytes = DxtBlock::BlockBytes(l.format);
    const BYTE* block = l.bits + static_cast<std::size_t>(y / 4) * l.pitch +
                        static_cast<std::size_t>(x / 4) * blockBytes;
    thread_local DecodedDxtBlock last;
    if (last.format != l.format || std::memcmp(last.bytes, block, blockBytes) != 0) {
        std::memcpy(last.bytes, block, blockBytes);
        last.format = l.format;
        DxtBlock::Decode(l.format, block, last.texels);
    }
    const D3DCOLOR c = last.texels[(y & 3) * 4 + (x & 3)];
    out[0] = static_cast<float>((c >> 16) & 0xFF) * kByte;
    out[1] = static_cast<float>((c >> 8) & 0xFF) * kByte;
    out[2] = static_cast<float>(c & 0xFF) * kByte;
    out[3] = static_cast<float>(c >> 24) * kByte;
}

// Texel decoders the filters are instantiated with: the common 32-bit formats inline, the rest
// through the level's fetch.
struct ArgbTexel {
    static void Get(const SoftSampler::Level& l, int x, int y, float out[4]) {
        FetchArgb(l, x, y, out);
    }
};
struct XrgbTexel {
    static void Get(const SoftSampler::Level& l, int x, int y, float out[4]) {
        FetchXrgb(l, x, y, out);
    }
};
struct AnyTexel {
    static void Get(const SoftSampler::Level& l, int x, int y, float out[4]) {
        l.fetch(l, x, y, out);
    }
};

SoftSampler::Fetch FetchFor(D3DFORMAT format) {
    if (format == D3DFMT_A8R8G8B8)
        return &FetchArgb;
    if (format == D3DFMT_X8R8G8B8)
        return &FetchXrgb;
    if (D3D9Format::IsBlock(format))
        return &FetchDxt;
    if (PixelCodec::Supports(format))
        return &FetchGeneric;
    return nullptr;
}

// floor(v) as an integer, with NaN as the lower limit and the range kept far from overflow.
// Branch-free, so that lane loops vectorise.
int FloorInt(float v) {
    v = std::min(std::max(-1073741824.0f, v), 1073741824.0f);
    int i = static_cast<int>(v);
    return i - static_cast<int>(static_cast<float>(i) > v);
}

float Finite(float v) {
    return std::isfinite(v) ? v : 0.0f;
}

// The cube face a direction points at and its coordinates on that face (Direct3D's layout).
void CubeFace(float x, float y, float z, int* face, float* s, float* t) {
    float ax = std::fabs(x), ay = std::fabs(y), az = std::fabs(z);
    float sc, tc, ma;
    if (ax >= ay && ax >= az) {
        *face = x >= 0 ? 0 : 1;
        sc = x >= 0 ? -z : z;
        tc = -y;
        ma = ax;
    } else if (ay >= az) {
        *face = y >= 0 ? 2 : 3;
        sc = x;
        tc = y >= 0 ? z : -z;
        ma = ay;
    } else {
        *face = z >= 0 ? 4 : 5;
        sc = z >= 0 ? x : -x;
        tc = -y;
        ma = az;
    }
    if (!(ma > 0.0f)) {
        *s = *t = 0.5f;
        return;
    }
    *s = Finite((sc / ma + 1.0f) * 0.5f);
    *t = Finite((tc / ma + 1.0f) * 0.5f);
}

float Lerp(float a, float b, float f) {
    return a + (b - a) * f;
}

SoftSampler::Paths WidestPaths() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? SoftSampler::Paths::Avx2 : SoftSampler::Paths::Sse2;
}

std::atomic<SoftSampler::Paths> gPaths{WidestPaths()};

}  // namespace

void SoftSampler::Prepare(SoftBaseTexture9* texture, const DWORD* states) {
    levelCount_ = 0;
    cube_ = false;
    if (!texture)
        return;
    Fetch fetch = FetchFor(texture->Format());
    if (!fetch)
        return;
    texture->EnsureMipChain();
    cube_ = texture->Type() == D3DRTYPE_CUBETEXTURE;
    UINT levels = std::min(texture->ChainLevels(), kMaxLevels);
    for (UINT face = 0; face < texture->Faces(); ++face) {
        for (UINT level = 0; level < levels; ++level) {
            SoftSurface9* s = texture->Level(face, level);
            faces_[face][level] = Level{s->DrawBits(),
                                        s->Pitch(),
                                        static_cast<int>(s->Width()),
                                        static_cast<int>(s->Height()),
                                        s->Format(),
                                        fetch};
        }
    }
    levelCount_ = levels;
    // Cube faces are clamped at their edges whatever the stage's address modes say.
    addressU_ = cube_ ? DWORD{D3DTADDRESS_CLAMP} : states[D3DSAMP_ADDRESSU];
    addressV_ = cube_ ? DWORD{D3DTADDRESS_CLAMP} : states[D3DSAMP_ADDRESSV];
    PixelCodec::Rgba b = PixelCodec::FromColor(states[D3DSAMP_BORDERCOLOR]);
    border_[0] = b.r;
    border_[1] = b.g;
    border_[2] = b.b;
    border_[3] = b.a;
    magFilter_ = states[D3DSAMP_MAGFILTER];
    minFilter_ = states[D3DSAMP_MINFILTER];
    mipFilter_ = states[D3DSAMP_MIPFILTER];
    std::memcpy(&lodBias_, &states[D3DSAMP_MIPMAPLODBIAS], 4);
    lodBias_ = Finite(lodBias_);
    // Without mipmapping the largest level is read whatever the highest level allowed is.
    maxMipLevel_ = mipFilter_ == D3DTEXF_NONE
                       ? 0
                       : static_cast<int>(std::min<DWORD>(states[D3DSAMP_MAXMIPLEVEL], levels - 1));
}

SoftSampler::Paths SoftSampler::Widest() {
    static const Paths widest = WidestPaths();
    return widest;
}

SoftSampler::Paths SoftSampler::InUse() {
    return gPaths.load(std::memory_order_relaxed);
}

void SoftSampler::UsePaths(Paths paths) {
    gPaths.store(paths < Widest() ? paths : Widest(), std::memory_order_relaxed);
}

bool SoftSampler::SamplesLike(const SoftSampler& o) const {
    if (levelCount_ != o.levelCount_ || cube_ != o.cube_)
        return false;
    if (levelCount_ == 0)
        return true;  // both answer (0, 0, 0, 1)
    if (addressU_ != o.addressU_ || addressV_ != o.addressV_ || magFilter_ != o.magFilter_ ||
        minFilter_ != o.minFilter_ || mipFilter_ != o.mipFilter_ ||
        maxMipLevel_ != o.maxMipLevel_ ||
        std::memcmp(&lodBias_, &o.lodBias_, sizeof(lodBias_)) != 0 ||
        std::memcmp(border_, o.border_, sizeof(border_)) != 0)
        return false;
    const std::size_t faces = cube_ ? faces_.size() : 1;
    for (std::size_t f = 0; f < faces; ++f)
        if (!std::equal(faces_[f].begin(), faces_[f].begin() + levelCount_, o.faces_[f].begin()))
            return false;
    return true;
}

inline int SoftSampler::Address(int i, int size, DWORD mode, bool* border) const {
    switch (mode) {
        case D3DTADDRESS_MIRROR: {
            int period = 2 * size;
            int m = i % period;
            if (m < 0)
                m += period;
            return m >= size ? period - 1 - m : m;
        }
        case D3DTADDRESS_CLAMP:
            return std::clamp(i, 0, size - 1);
        case D3DTADDRESS_BORDER:
            if (i < 0 || i >= size)
                *border = true;
            return std::clamp(i, 0, size - 1);
        case D3DTADDRESS_MIRRORONCE:
            return std::clamp(i < 0 ? -1 - i : i, 0, size - 1);
        default: {  // wrap
            if ((size & (size - 1)) == 0)
                return i & (size - 1);
            int m = i % size;
            return m < 0 ? m + size : m;
        }
    }
}

template <class Texel>
void SoftSampler::Filter(const Level& l, float u, float v, bool linear, float out[4]) const {
    if (!linear) {
        bool border = false;
        int x = Address(FloorInt(u * static_cast<float>(l.width)), l.width, addressU_, &border);
        int y = Address(FloorInt(v * static_cast<float>(l.height)), l.height, addressV_, &border);
        if (border)
            std::memcpy(out, border_, sizeof(border_));
        else
            Texel::Get(l, x, y, out);
        return;
    }
    float tx = u * static_cast<float>(l.width) - 0.5f;
    float ty = v * static_cast<float>(l.height) - 0.5f;
    int x0 = FloorInt(tx), y0 = FloorInt(ty);
    float fx = Finite(tx - static_cast<float>(x0)), fy = Finite(ty - static_cast<float>(y0));
    bool bx0 = false, bx1 = false, by0 = false, by1 = false;
    int ax0 = Address(x0, l.width, addressU_, &bx0),
        ax1 = Address(x0 + 1, l.width, addressU_, &bx1);
    int ay0 = Address(y0, l.height, addressV_, &by0),
        ay1 = Address(y0 + 1, l.height, addressV_, &by1);
    float t[4][4];
    auto tap = [&](int k, int x, int y, bool border) {
        if (border)
            std::memcpy(t[k], border_, sizeof(border_));
        else
            Texel::Get(l, x, y, t[k]);
    };
    tap(0, ax0, ay0, bx0 || by0);
    tap(1, ax1, ay0, bx1 || by0);
    tap(2, ax0, ay1, bx0 || by1);
    tap(3, ax1, ay1, bx1 || by1);
    for (int c = 0; c < 4; ++c)
        out[c] = Lerp(Lerp(t[0][c], t[1][c], fx), Lerp(t[2][c], t[3][c], fx), fy);
}

template <class Texel>
void SoftSampler::SampleLane(int face, float u, float v, float lod, float out[4]) const {
    const auto& levels = faces_[static_cast<std::size_t>(face)];
    int top = static_cast<int>(levelCount_) - 1;
    bool magnify = !(lod > 0.0f);
    DWORD filter = magnify ? magFilter_ : minFilter_;
    bool linear = filter >= D3DTEXF_LINEAR;
    if (magnify || mipFilter_ == D3DTEXF_NONE || top == 0) {
        Filter<Texel>(levels[static_cast<std::size_t>(maxMipLevel_)], u, v, linear, out);
        return;
    }
    float l = std::clamp(lod, static_cast<float>(maxMipLevel_), static_cast<float>(top));
    if (mipFilter_ == D3DTEXF_POINT) {
        int level = std::min(FloorInt(l + 0.5f), top);
        Filter<Texel>(levels[static_cast<std::size_t>(level)], u, v, linear, out);
        return;
    }
    int l0 = FloorInt(l);
    float f = l - static_cast<float>(l0);
    Filter<Texel>(levels[static_cast<std::size_t>(l0)], u, v, linear, out);
    if (f > 0.0f && l0 < top) {
        float second[4];
        Filter<Texel>(levels[static_cast<std::size_t>(l0 + 1)], u, v, linear, second);
        for (int c = 0; c < 4; ++c) out[c] = Lerp(out[c], second[c], f);
    }
}

void SoftSampler::Sample(const SoftSampleRequest& r) const {
    if (!Bound()) {
        for (int c = 0; c < 4; ++c)
            for (unsigned i = 0; i < kSoftLanes; ++i) r.out[c][i] = c == 3 ? 1.0f : 0.0f;
        return;
    }
    // The coordinates are read in place unless a second level may be read after out (which may
    // be where they are) was written.
    alignas(16) float uCopy[kSoftLanes], vCopy[kSoftLanes];
    const float* u = uCopy;
    const float* v = vCopy;
    int face[kSoftLanes] = {};
    if (cube_) {
        for (unsigned i = 0; i < kSoftLanes; ++i) {
            float x = r.coord[0][i];
            float y = r.coordinates > 1 ? r.coord[1][i] : 0.0f;
            float z = r.coordinates > 2 ? r.coord[2][i] : 0.0f;
            CubeFace(x, y, z, &face[i], &uCopy[i], &vCopy[i]);
        }
    } else if (mipFilter_ == D3DTEXF_LINEAR || r.coordinates < 2) {
        for (unsigned i = 0; i < kSoftLanes; ++i) {
            uCopy[i] = r.coord[0][i];
            vCopy[i] = r.coordinates > 1 ? r.coord[1][i] : 0.0f;
        }
    } else {
        u = r.coord[0];
        v = r.coord[1];
    }

    // With one level to read and one filter for both directions, the level of detail decides
    // nothing.
    const bool fast = FastCase();
    if (fast && (mipFilter_ == D3DTEXF_NONE || levelCount_ == 1)) {
        SampleFast(u, v, nullptr, r.out);
        return;
    }

    alignas(16) float lod[kSoftLanes];
    if (r.lod == SoftLodMode::Explicit) {
        for (unsigned i = 0; i < kSoftLanes; ++i) lod[i] = Finite(r.lodValue[i]);
    } else if (r.vertex) {
        for (unsigned i = 0; i < kSoftLanes; ++i) lod[i] = 0.0f;
    } else {
        float w = static_cast<float>(faces_[0][0].width);
        float h = static_cast<float>(faces_[0][0].height);
        // The squared longer footprint side per lane; the level is half its log2. A zero
        // footprint magnifies; an infinite (or NaN) one takes the smallest level.
        const __m128 zero = _mm_setzero_ps(), infinity = _mm_set1_ps(INFINITY);
        auto levelOf = [&](__m128 f) {
            const __m128 level = _mm_mul_ps(_mm_set1_ps(0.5f), SoftMath::Log2Positive(f));
            const __m128 positive = _mm_cmpgt_ps(f, zero);
            const __m128 finite = _mm_cmplt_ps(f, infinity);
            const __m128 edge = _mm_or_ps(_mm_and_ps(positive, _mm_set1_ps(32.0f)),
                                          _mm_andnot_ps(positive, _mm_set1_ps(-32.0f)));
            const __m128 use = _mm_and_ps(positive, finite);
            return _mm_or_ps(_mm_and_ps(use, level), _mm_andnot_ps(use, edge));
        };
        // A side's squared length in texels, du * du * w * w + dv * dv * h * h, four at a time.
        const __m128 w4 = _mm_set1_ps(w), h4 = _mm_set1_ps(h);
        auto side = [&](__m128 du, __m128 dv) {
            return _mm_add_ps(_mm_mul_ps(_mm_mul_ps(_mm_mul_ps(du, du), w4), w4),
                              _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(dv, dv), h4), h4));
        };
        // Half the log2 of a footprint no longer than one texel (or NaN) is not positive, and
        // neither is it with a bias that is not: the fast paths then read maxMipLevel_ alone,
        // as they would from those levels of detail, without working them out.
        const bool magnifyAlone = fast && r.lod == SoftLodMode::Implicit && lodBias_ <= 0.0f;
        const __m128 texel = _mm_set1_ps(1.0f);
        if (r.ddx[0] && !cube_) {
            const bool twoD = r.coordinates > 1;
            __m128 footprints[kSoftLanes / 4];
            int longer = 0;
            for (unsigned i = 0; i < kSoftLanes; i += 4) {
                const __m128 dvdx = twoD ? _mm_loadu_ps(r.ddx[1] + i) : _mm_setzero_ps();
                const __m128 dvdy = twoD ? _mm_loadu_ps(r.ddy[1] + i) : _mm_setzero_ps();
                const __m128 x2 = side(_mm_loadu_ps(r.ddx[0] + i), dvdx);
                const __m128 y2 = side(_mm_loadu_ps(r.ddy[0] + i), dvdy);
                // std::max(x2, y2): y2 only where x2 < y2, so a NaN keeps x2.
                footprints[i / 4] = _mm_max_ps(y2, x2);
                longer |= _mm_movemask_ps(_mm_cmpgt_ps(footprints[i / 4], texel));
            }
            if (magnifyAlone && !longer) {
                SampleFast(u, v, nullptr, r.out);
                return;
            }
            for (unsigned i = 0; i < kSoftLanes; i += 4)
                _mm_store_ps(lod + i, levelOf(footprints[i / 4]));
        } else {
            // One footprint per quad from its lanes' differences, the four quads side by side
            // (lane k of every quad transposed into one vector); each level spread over its quad.
            auto lanes = [](const float* c, __m128* k) {
                k[0] = _mm_loadu_ps(c);
                k[1] = _mm_loadu_ps(c + 4);
                k[2] = _mm_loadu_ps(c + 8);
                k[3] = _mm_loadu_ps(c + 12);
                _MM_TRANSPOSE4_PS(k[0], k[1], k[2], k[3]);
            };
            __m128 ku[4], kv[4];
            lanes(u, ku);
            lanes(v, kv);
            const __m128 x2 = side(_mm_sub_ps(ku[1], ku[0]), _mm_sub_ps(kv[1], kv[0]));
            const __m128 y2 = side(_mm_sub_ps(ku[2], ku[0]), _mm_sub_ps(kv[2], kv[0]));
            const __m128 footprint = _mm_max_ps(y2, x2);
            if (magnifyAlone && !_mm_movemask_ps(_mm_cmpgt_ps(footprint, texel))) {
                SampleFast(u, v, nullptr, r.out);
                return;
            }
            const __m128 quadLod = levelOf(footprint);
            _mm_store_ps(lod, _mm_shuffle_ps(quadLod, quadLod, 0x00));
            _mm_store_ps(lod + 4, _mm_shuffle_ps(quadLod, quadLod, 0x55));
            _mm_store_ps(lod + 8, _mm_shuffle_ps(quadLod, quadLod, 0xAA));
            _mm_store_ps(lod + 12, _mm_shuffle_ps(quadLod, quadLod, 0xFF));
        }
        if (r.lod == SoftLodMode::Bias)
            for (unsigned i = 0; i < kSoftLanes; ++i) lod[i] += Finite(r.lodValue[i]);
    }

    for (unsigned i = 0; i < kSoftLanes; ++i) lod[i] += lodBias_;
    if (fast) {
        SampleFast(u, v, lod, r.out);
        return;
    }
    D3DFORMAT format = faces_[0][0].format;
    if (format == D3DFMT_A8R8G8B8)
        SampleLanes<ArgbTexel>(face, u, v, lod, r.out);
    else if (format == D3DFMT_X8R8G8B8)
        SampleLanes<XrgbTexel>(face, u, v, lod, r.out);
    else
        SampleLanes<AnyTexel>(face, u, v, lod, r.out);
}

template <class Texel>
void SoftSampler::SampleLanes(const int* face, const float* u, const float* v, const float* lod,
                              float* const* out) const {
    for (unsigned i = 0; i < kSoftLanes; ++i) {
        float c[4];
        SampleLane<Texel>(face[i], u[i], v[i], lod[i], c);
        out[0][i] = c[0];
        out[1][i] = c[1];
        out[2][i] = c[2];
        out[3][i] = c[3];
    }
}

bool SoftSampler::FastCase() const {
    const D3DFORMAT format = faces_[0][0].format;
    return !cube_ && (format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8) &&
           (magFilter_ >= D3DTEXF_LINEAR) == (minFilter_ >= D3DTEXF_LINEAR) &&
           gPaths.load(std::memory_order_relaxed) != Paths::General;
}

void SoftSampler::SampleFast(const float* u, const float* v, const float* lod,
                             float* const* out) const {
    const D3DFORMAT format = faces_[0][0].format;
    const bool linear = magFilter_ >= D3DTEXF_LINEAR;
    // A border keeps Filter's rounding: the frames drawn with border addressing stay as they were.
    const auto pass = addressU_ == D3DTADDRESS_BORDER || addressV_ == D3DTADDRESS_BORDER
                          ? &SoftSampler::ExactPass
                          : &SoftSampler::FastPass;
    bool opaque = format == D3DFMT_X8R8G8B8;
    int top = static_cast<int>(levelCount_) - 1;
    alignas(16) int level[kSoftLanes];
    alignas(16) float fraction[kSoftLanes];
    bool second = false;
    if (!lod || mipFilter_ == D3DTEXF_NONE || top == 0) {
        std::fill(level, level + kSoftLanes, maxMipLevel_);
        std::fill(fraction, fraction + kSoftLanes, 0.0f);
    } else {
        // Four lanes at a time. A positive level of detail (NaN is not) is clamped to the levels
        // there are; it is positive there, so truncating floors it. The rest read maxMipLevel_.
        const bool point = mipFilter_ == D3DTEXF_POINT;
        const __m128 low = _mm_set1_ps(static_cast<float>(maxMipLevel_));
        const __m128 high = _mm_set1_ps(static_cast<float>(top));
        const __m128i topLevel = _mm_set1_epi32(top), largest = _mm_set1_epi32(maxMipLevel_);
        const __m128 zero = _mm_setzero_ps();
        for (unsigned i = 0; i < kSoftLanes; i += 4) {
            const __m128 d = _mm_loadu_ps(lod + i);
            const __m128i use = _mm_castps_si128(_mm_cmpgt_ps(d, zero));
            const __m128 l = _mm_min_ps(_mm_max_ps(d, low), high);
            __m128i n;
            __m128 f = zero;
            if (point) {
                n = _mm_cvttps_epi32(_mm_add_ps(l, _mm_set1_ps(0.5f)));
                const __m128i over = _mm_cmpgt_epi32(n, topLevel);
                n = _mm_or_si128(_mm_and_si128(over, topLevel), _mm_andnot_si128(over, n));
            } else {
                n = _mm_cvttps_epi32(l);
                const __m128 below = _mm_castsi128_ps(_mm_cmplt_epi32(n, topLevel));
                f = _mm_and_ps(below, _mm_sub_ps(l, _mm_cvtepi32_ps(n)));
            }
            n = _mm_or_si128(_mm_and_si128(use, n), _mm_andnot_si128(use, largest));
            f = _mm_and_ps(_mm_castsi128_ps(use), f);
            _mm_store_si128(reinterpret_cast<__m128i*>(level + i), n);
            _mm_store_ps(fraction + i, f);
            second |= _mm_movemask_ps(_mm_cmpgt_ps(f, zero)) != 0;
        }
    }
    // Where a second pass may run, u and v are copies, so out may be written before it reads them.
    const bool exact = pass == &SoftSampler::ExactPass;
    if (!FusedPass(level, u, v, linear, opaque, exact, out))
        (this->*pass)(level, u, v, linear, opaque, out);
    if (second) {
        alignas(64) float next[4][kSoftLanes];
        float* const nextOut[4] = {next[0], next[1], next[2], next[3]};
        int nextLevel[kSoftLanes];
        for (unsigned i = 0; i < kSoftLanes; ++i)
            nextLevel[i] = fraction[i] > 0.0f ? level[i] + 1 : level[i];
        if (!FusedPass(nextLevel, u, v, linear, opaque, exact, nextOut))
            (this->*pass)(nextLevel, u, v, linear, opaque, nextOut);
        for (int c = 0; c < 4; ++c)
            for (unsigned i = 0; i < kSoftLanes; ++i)
                out[c][i] = Lerp(out[c][i], next[c][i], fraction[i]);
    }
}

struct SoftSampler::Taps {
    alignas(64) DWORD texel[4][kSoftLanes];  // (x0, y0), (x1, y0), (x0, y1), (x1, y1); point: 0
    alignas(64) int outside[4][kSoftLanes];  // -1 where the tap reads the border colour
    alignas(64) float fx[kSoftLanes];
    alignas(64) float fy[kSoftLanes];
};

inline __attribute__((always_inline)) void SoftSampler::Gather(const int* level, const float* u,
                                                               const float* v, bool linear,
                                                               bool exact, Taps& taps) const {
    const auto& levels = faces_[0];
    alignas(64) float width[kSoftLanes], height[kSoftLanes];
    alignas(64) int ix[kSoftLanes], iy[kSoftLanes];
    for (unsigned i = 0; i < kSoftLanes; ++i) {
        const Level& l = levels[static_cast<std::size_t>(level[i])];
        width[i] = static_cast<float>(l.width);
        height[i] = static_cast<float>(l.height);
    }
    // FloorInt and the fraction four lanes at a time (SSE2 is part of every x86-64 processor).
    const __m128 offset = _mm_set1_ps(linear ? 0.5f : 0.0f);
    const __m128 low = _mm_set1_ps(-1073741824.0f), high = _mm_set1_ps(1073741824.0f);
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    const __m128 infinity = _mm_set1_ps(INFINITY);
    auto split = [&](const float* c, const float* size, unsigned i, int* whole, float* part) {
        const __m128 raw =
            _mm_sub_ps(_mm_mul_ps(_mm_loadu_ps(c + i), _mm_load_ps(size + i)), offset);
        const __m128 t = _mm_min_ps(_mm_max_ps(raw, low), high);  // NaN reads as the low limit
        __m128i n = _mm_cvttps_epi32(t);
        n = _mm_add_epi32(n, _mm_castps_si128(_mm_cmpgt_ps(_mm_cvtepi32_ps(n), t)));
        _mm_store_si128(reinterpret_cast<__m128i*>(whole + i), n);
        if (exact) {  // Finite(raw - n)
            const __m128 f = _mm_sub_ps(raw, _mm_cvtepi32_ps(n));
            _mm_store_ps(part + i, _mm_and_ps(f, _mm_cmplt_ps(_mm_and_ps(f, magnitude), infinity)));
        } else {
            const __m128 f = _mm_sub_ps(t, _mm_cvtepi32_ps(n));
            _mm_store_ps(part + i, _mm_min_ps(_mm_max_ps(f, zero), one));
        }
    };
    for (unsigned i = 0; i < kSoftLanes; i += 4) {
        split(u, width, i, ix, taps.fx);
        split(v, height, i, iy, taps.fy);
    }
    const int count = linear ? 4 : 1;
    // The usual case, one level for the whole batch: each axis's addresses in one loop of its
    // own mode (masks for wrapping power-of-two sides, limits for clamping).
    bool uniform = true;
    for (unsigned i = 1; i < kSoftLanes; ++i) uniform &= level[i] == level[0];
    if (uniform) {
        const Level& l = levels[static_cast<std::size_t>(level[0])];
        alignas(64) int ax[2][kSoftLanes], ay[2][kSoftLanes], bx[2][kSoftLanes], by[2][kSoftLanes];
        const int sides = linear ? 2 : 1;
        auto axis = [&](const int* whole, int size, DWORD mode, int(*a)[kSoftLanes],
                        int(*b)[kSoftLanes]) {
            for (int t = 0; t < sides; ++t) {
                int* o = a[t];
                if (mode == D3DTADDRESS_CLAMP || mode == D3DTADDRESS_BORDER) {
                    // Clamped to the sides four lanes at a time; a border marks what it clamped.
                    const __m128i last = _mm_set1_epi32(size - 1), step = _mm_set1_epi32(t);
                    const __m128i keep =
                        mode == D3DTADDRESS_BORDER ? _mm_set1_epi32(-1) : _mm_setzero_si128();
                    for (unsigned i = 0; i < kSoftLanes; i += 4) {
                        const __m128i w = _mm_add_epi32(
                            _mm_load_si128(reinterpret_cast<const __m128i*>(whole + i)), step);
                        const __m128i below = _mm_cmpgt_epi32(_mm_setzero_si128(), w);
                        const __m128i above = _mm_cmpgt_epi32(w, last);
                        const __m128i inside = _mm_andnot_si128(below, w);
                        _mm_store_si128(reinterpret_cast<__m128i*>(o + i),
                                        _mm_or_si128(_mm_and_si128(above, last),
                                                     _mm_andnot_si128(above, inside)));
                        if (exact)
                            _mm_store_si128(reinterpret_cast<__m128i*>(b[t] + i),
                                            _mm_and_si128(keep, _mm_or_si128(below, above)));
                    }
                    continue;
                }
                if (mode == D3DTADDRESS_WRAP && (size & (size - 1)) == 0) {
                    const int mask = size - 1;
                    for (unsigned i = 0; i < kSoftLanes; ++i) o[i] = (whole[i] + t) & mask;
                } else {
                    bool unused = false;  // not a border mode
                    for (unsigned i = 0; i < kSoftLanes; ++i)
                        o[i] = Address(whole[i] + t, size, mode, &unused);
                }
                if (exact)
                    std::fill(b[t], b[t] + kSoftLanes, 0);
            }
        };
        axis(ix, l.width, addressU_, ax, bx);
        axis(iy, l.height, addressV_, ay, by);
        const BYTE* base = l.bits;
        const std::size_t pitch = l.pitch;
        for (int k = 0; k < count; ++k) {
            const int* x = ax[k & 1];
            const int* y = ay[k >> 1];
            for (unsigned i = 0; i < kSoftLanes; ++i)
                taps.texel[k][i] = Read32(base, pitch, x[i], y[i]);
            for (unsigned i = 0; exact && i < kSoftLanes; ++i)
                taps.outside[k][i] = bx[k & 1][i] | by[k >> 1][i];
        }
        return;
    }
    for (unsigned i = 0; i < kSoftLanes; ++i) {
        const Level& l = levels[static_cast<std::size_t>(level[i])];
        for (int k = 0; k < count; ++k) {
            bool outX = false, outY = false;
            const int x = Address(ix[i] + (k & 1), l.width, addressU_, &outX);
            const int y = Address(iy[i] + (k >> 1), l.height, addressV_, &outY);
            taps.texel[k][i] = Read32(l.bits, l.pitch, x, y);
            taps.outside[k][i] = outX || outY ? -1 : 0;
        }
    }
}

namespace {

constexpr int kShift[4] = {16, 8, 0, 24};  // r, g, b, a

// The colours of the gathered taps, Bytes of lanes at a time. Without a border (FastPass) the
// texels' bytes are interpolated and scaled once; with one (ExactPass) each tap is scaled, or is
// the border colour where it falls outside, and then interpolated as Filter does. Every width
// computes the same expressions, so the same bits (no multiply-add is fused: none of the sets has
// one).
template <unsigned Bytes>
inline __attribute__((always_inline)) void Resolve(const DWORD (*texel)[kSoftLanes],
                                                   const int (*outside)[kSoftLanes],
                                                   const float* fx, const float* fy, bool linear,
                                                   bool opaque, const float* border,
                                                   float* const* out) {
    using Float = typename SoftVector<Bytes>::Float;
    using Bits = typename SoftVector<Bytes>::Bits;
    constexpr unsigned kWidth = Bytes / sizeof(float);
    const Float scale = Float{} + kByte, one = Float{} + 1.0f;
    // Macros, not lambdas: a lambda is a function of its own, without the caller's vector set.
#define ZEL_LERP(a, b, f) ((a) + ((b) - (a)) * (f))
    for (int c = 0; c < 4; ++c) {
        const int shift = kShift[c];
        const bool alphaOne = c == 3 && opaque;
        if (alphaOne && !border) {
            std::fill(out[c], out[c] + kSoftLanes, 1.0f);
            continue;
        }
        const Float borderColour = Float{} + (border ? border[c] : 0.0f);
        for (unsigned i = 0; i < kSoftLanes; i += kWidth) {
            // Each tap's channel as 0-255, and as the filter reads it (scaled, or the border).
            Float bytes[4], taps[4];
            const int count = linear ? 4 : 1;
            for (int k = 0; k < count; ++k) {
                Bits t, o;
                std::memcpy(&t, texel[k] + i, Bytes);
                bytes[k] = __builtin_convertvector((t >> shift) & 0xFF, Float);
                if (border) {
                    std::memcpy(&o, outside[k] + i, Bytes);
                    taps[k] = o != 0 ? borderColour : (alphaOne ? one : bytes[k] * scale);
                }
            }
            Float x, y, r;
            std::memcpy(&x, fx + i, Bytes);
            std::memcpy(&y, fy + i, Bytes);
            if (border)
                r = linear
                        ? ZEL_LERP(ZEL_LERP(taps[0], taps[1], x), ZEL_LERP(taps[2], taps[3], x), y)
                        : taps[0];
            else
                r = linear ? ZEL_LERP(ZEL_LERP(bytes[0], bytes[1], x),
                                      ZEL_LERP(bytes[2], bytes[3], x), y) *
                                 scale
                           : bytes[0] * scale;
            std::memcpy(out[c] + i, &r, Bytes);
        }
    }
#undef ZEL_LERP
}

void ResolveSse2(const DWORD (*texel)[kSoftLanes], const int (*outside)[kSoftLanes],
                 const float* fx, const float* fy, bool linear, bool opaque, const float* border,
                 float* const* out) {
    Resolve<16>(texel, outside, fx, fy, linear, opaque, border, out);
}

[[gnu::target("avx2")]] void ResolveAvx2(const DWORD (*texel)[kSoftLanes],
                                         const int (*outside)[kSoftLanes], const float* fx,
                                         const float* fy, bool linear, bool opaque,
                                         const float* border, float* const* out) {
    Resolve<32>(texel, outside, fx, fy, linear, opaque, border, out);
}

// How FusedAvx2 addresses one axis.
enum class FusedAxis { WrapPow2, Clamp, Border };

// A texel index along an axis for FusedAvx2, as Gather's axis has it; Border marks in outside
// what it clamped.
[[gnu::target("avx2")]] inline __attribute__((always_inline)) __m256i FusedAddressAvx2(
    __m256i w, int size, FusedAxis mode, __m256i& outside) {
    if (mode == FusedAxis::WrapPow2) {
        outside = _mm256_setzero_si256();
        return _mm256_and_si256(w, _mm256_set1_epi32(size - 1));
    }
    const __m256i last = _mm256_set1_epi32(size - 1);
    const __m256i below = _mm256_cmpgt_epi32(_mm256_setzero_si256(), w);
    const __m256i above = _mm256_cmpgt_epi32(w, last);
    outside = mode == FusedAxis::Border ? _mm256_or_si256(below, above) : _mm256_setzero_si256();
    return _mm256_or_si256(_mm256_and_si256(above, last),
                           _mm256_andnot_si256(above, _mm256_andnot_si256(below, w)));
}

// One axis of eight lanes for FusedAvx2: the taps' texel indices along it (a1: the next texel,
// for linear filters), where Border marks what falls outside, and the fraction between them, with
// the expressions Gather has (so the same bits).
struct FusedSplit {
    __m256i a0, a1, out0, out1;
    __m256 f;
};

[[gnu::target("avx2")]] inline __attribute__((always_inline)) FusedSplit FusedAxisAvx2(
    __m256 c, int size, FusedAxis mode, bool linear, bool exact) {
    const __m256 raw = _mm256_sub_ps(_mm256_mul_ps(c, _mm256_set1_ps(static_cast<float>(size))),
                                     _mm256_set1_ps(linear ? 0.5f : 0.0f));
    // NaN reads as the low limit: MAXPS answers its second operand.
    const __m256 t = _mm256_min_ps(_mm256_max_ps(raw, _mm256_set1_ps(-1073741824.0f)),
                                   _mm256_set1_ps(1073741824.0f));
    __m256i n = _mm256_cvttps_epi32(t);
    n = _mm256_add_epi32(n,
                         _mm256_castps_si256(_mm256_cmp_ps(_mm256_cvtepi32_ps(n), t, _CMP_GT_OQ)));
    FusedSplit r;
    if (exact) {  // Finite(raw - n)
        const __m256 f = _mm256_sub_ps(raw, _mm256_cvtepi32_ps(n));
        const __m256 magnitude =
            _mm256_and_ps(f, _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF)));
        r.f = _mm256_and_ps(f, _mm256_cmp_ps(magnitude, _mm256_set1_ps(INFINITY), _CMP_LT_OQ));
    } else {
        const __m256 f = _mm256_sub_ps(t, _mm256_cvtepi32_ps(n));
        r.f = _mm256_min_ps(_mm256_max_ps(f, _mm256_setzero_ps()), _mm256_set1_ps(1.0f));
    }
    r.a0 = FusedAddressAvx2(n, size, mode, r.out0);
    r.a1 = linear ? FusedAddressAvx2(_mm256_add_epi32(n, _mm256_set1_epi32(1)), size, mode, r.out1)
                  : r.a0;
    if (!linear)
        r.out1 = r.out0;
    return r;
}

// Filter's a + (b - a) * f, unfused.
[[gnu::target("avx2")]] inline __attribute__((always_inline)) __m256 FusedLerp(__m256 a, __m256 b,
                                                                               __m256 f) {
    return _mm256_add_ps(a, _mm256_mul_ps(_mm256_sub_ps(b, a), f));
}

// FusedLerp of two taps' bytes as floats: bytes subtract exactly as whole numbers, so the
// difference is taken before converting, the same value as FusedLerp's.
[[gnu::target("avx2")]] inline __attribute__((always_inline)) __m256 FusedLerpBytes(__m256i a,
                                                                                    __m256i b,
                                                                                    __m256 f) {
    return _mm256_add_ps(_mm256_cvtepi32_ps(a),
                         _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_sub_epi32(b, a)), f));
}

// FastPass (exact: ExactPass) for sixteen lanes that all read one level of 32-bit texels: the
// same expressions, eight lanes at a time, without the taps' trip through memory.
template <bool linear, bool exact>
[[gnu::target("avx2")]] void FusedAvx2(const SoftSampler::Level& l, FusedAxis modeU,
                                       FusedAxis modeV, const float* u, const float* v, bool opaque,
                                       const float* border, float* const* out) {
    const int* bits = reinterpret_cast<const int*>(l.bits);
    const __m256i rowWords = _mm256_set1_epi32(static_cast<int>(l.pitch / 4));
    // Rows a power of two of words apart are a shift away (a multiply is slow to answer).
    const int rowShift = (l.pitch / 4 & (l.pitch / 4 - 1)) == 0
                             ? __builtin_ctz(static_cast<unsigned>(l.pitch / 4))
                             : -1;
    const __m128i shift = _mm_cvtsi32_si128(rowShift);
    const __m256 scale = _mm256_set1_ps(kByte), one = _mm256_set1_ps(1.0f);
    for (unsigned i = 0; i < kSoftLanes; i += 8) {
        const FusedSplit x = FusedAxisAvx2(_mm256_loadu_ps(u + i), l.width, modeU, linear, exact);
        const FusedSplit y = FusedAxisAvx2(_mm256_loadu_ps(v + i), l.height, modeV, linear, exact);
        const __m256i row0 =
            rowShift >= 0 ? _mm256_sll_epi32(y.a0, shift) : _mm256_mullo_epi32(y.a0, rowWords);
        __m256i texel[4], outside[4];
        texel[0] = _mm256_i32gather_epi32(bits, _mm256_add_epi32(row0, x.a0), 4);
        outside[0] = _mm256_or_si256(x.out0, y.out0);
        if (linear) {
            const __m256i row1 =
                rowShift >= 0 ? _mm256_sll_epi32(y.a1, shift) : _mm256_mullo_epi32(y.a1, rowWords);
            texel[1] = _mm256_i32gather_epi32(bits, _mm256_add_epi32(row0, x.a1), 4);
            texel[2] = _mm256_i32gather_epi32(bits, _mm256_add_epi32(row1, x.a0), 4);
            texel[3] = _mm256_i32gather_epi32(bits, _mm256_add_epi32(row1, x.a1), 4);
            outside[1] = _mm256_or_si256(x.out1, y.out0);
            outside[2] = _mm256_or_si256(x.out0, y.out1);
            outside[3] = _mm256_or_si256(x.out1, y.out1);
        }
        const int count = linear ? 4 : 1;
        for (int c = 0; c < 4; ++c) {
            const bool alphaOne = c == 3 && opaque;
            __m256 r;
            if (alphaOne && !exact) {
                r = one;
            } else {
                // The channel's byte moved to the bottom of each word by a byte shuffle, which
                // leaves the arithmetic ports to the filter.
                const int at = kShift[c] / 8;
                const __m256i pick = _mm256_setr_epi8(
                    static_cast<char>(at), -1, -1, -1, static_cast<char>(4 + at), -1, -1, -1,
                    static_cast<char>(8 + at), -1, -1, -1, static_cast<char>(12 + at), -1, -1, -1,
                    static_cast<char>(at), -1, -1, -1, static_cast<char>(4 + at), -1, -1, -1,
                    static_cast<char>(8 + at), -1, -1, -1, static_cast<char>(12 + at), -1, -1, -1);
                __m256i channel[4];
                for (int k = 0; k < count; ++k) channel[k] = _mm256_shuffle_epi8(texel[k], pick);
                if (exact) {
                    __m256 taps[4];
                    for (int k = 0; k < count; ++k)
                        taps[k] = _mm256_blendv_ps(
                            alphaOne ? one : _mm256_mul_ps(_mm256_cvtepi32_ps(channel[k]), scale),
                            _mm256_set1_ps(border[c]), _mm256_castsi256_ps(outside[k]));
                    r = linear ? FusedLerp(FusedLerp(taps[0], taps[1], x.f),
                                           FusedLerp(taps[2], taps[3], x.f), y.f)
                               : taps[0];
                } else if (linear) {
                    r = _mm256_mul_ps(FusedLerp(FusedLerpBytes(channel[0], channel[1], x.f),
                                                FusedLerpBytes(channel[2], channel[3], x.f), y.f),
                                      scale);
                } else {
                    r = _mm256_mul_ps(_mm256_cvtepi32_ps(channel[0]), scale);
                }
            }
            _mm256_storeu_ps(out[c] + i, r);
        }
    }
}
}  // namespace

void SoftSampler::FastPass(const int* level, const float* u, const float* v, bool linear,
                           bool opaque, float* const* out) const {
    Taps taps;
    Gather(level, u, v, linear, false, taps);
    (gPaths.load(std::memory_order_relaxed) == Paths::Avx2 ? ResolveAvx2 : ResolveSse2)(
        taps.texel, taps.outside, taps.fx, taps.fy, linear, opaque, nullptr, out);
}

void SoftSampler::ExactPass(const int* level, const float* u, const float* v, bool linear,
                            bool opaque, float* const* out) const {
    Taps taps;
    Gather(level, u, v, linear, true, taps);
    (gPaths.load(std::memory_order_relaxed) == Paths::Avx2 ? ResolveAvx2 : ResolveSse2)(
        taps.texel, taps.outside, taps.fx, taps.fy, linear, opaque, border_, out);
}

bool SoftSampler::FusedPass(const int* level, const float* u, const float* v, bool linear,
                            bool opaque, bool exact, float* const* out) const {
    if (gPaths.load(std::memory_order_relaxed) != Paths::Avx2)
        return false;
    const __m128i first = _mm_set1_epi32(level[0]);
    __m128i same = _mm_set1_epi32(-1);
    for (unsigned i = 0; i < kSoftLanes; i += 4)
        same = _mm_and_si128(
            same,
            _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(level + i)), first));
    if (_mm_movemask_epi8(same) != 0xFFFF)
        return false;
    const Level& l = faces_[0][static_cast<std::size_t>(level[0])];
    FusedAxis axes[2];
    const DWORD modes[2] = {addressU_, addressV_};
    const int sizes[2] = {l.width, l.height};
    for (int a = 0; a < 2; ++a) {
        if (modes[a] == D3DTADDRESS_WRAP && (sizes[a] & (sizes[a] - 1)) == 0)
            axes[a] = FusedAxis::WrapPow2;
        else if (modes[a] == D3DTADDRESS_CLAMP)
            axes[a] = FusedAxis::Clamp;
        else if (modes[a] == D3DTADDRESS_BORDER)
            axes[a] = FusedAxis::Border;
        else
            return false;
    }
    // The gather's indices are 32-bit words from the level's start.
    if (static_cast<std::size_t>(l.height) * (l.pitch / 4) > 0x7FFFFFFFu)
        return false;
    const auto fused = linear ? (exact ? &FusedAvx2<true, true> : &FusedAvx2<true, false>)
                              : (exact ? &FusedAvx2<false, true> : &FusedAvx2<false, false>);
    fused(l, axes[0], axes[1], u, v, opaque, border_, out);
    return true;
}
