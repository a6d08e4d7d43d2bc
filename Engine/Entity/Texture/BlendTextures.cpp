/*
 * Blends a block of 32-bit pixels into a destination buffer by alpha "over" compositing, once the
 * block is checked to fit. BlendTextures validates the description, then walks the source from its
 * last row up, so source row copyHeight-1-i lands on destination row y+i (or its mirror when flip
 * is set). Each row is blended four pixels at a time with SSE2, then one by one for the remainder.
 * Both paths give the same bytes. Byte 3 of each pixel is alpha and bytes 0 to 2 are colour.
 */
#include "Entity/Texture/BlendTextures.h"

#include <emmintrin.h>

#include <cmath>
#include <cstring>

#include "Core/Globals.h"
#include "Core/LogDispatch.h"
#include "Entity/Texture/TextureManager.h"

namespace Zel {
namespace {

// Refuses null buffers, negative offsets and non-positive sizes, a source pitch shorter than
// copyWidth*4 bytes, and a block crossing the destination edge. The sums are taken in 64 bits so
// they cannot wrap: x=60, copyWidth=8 and destinationWidth=64 give 68 > 64, which is refused.
bool IsValid(const BlendTexturesDesc& d) {
    if (!d.destination || !d.source || d.x < 0 || d.y < 0 || d.destinationWidth <= 0 ||
        d.destinationHeight <= 0 || d.copyWidth <= 0 || d.copyHeight <= 0)
        return false;
    if (std::int64_t(d.sourcePitch) < std::int64_t(d.copyWidth) * 4)
        return false;
    if (std::int64_t(d.x) + d.copyWidth > d.destinationWidth ||
        std::int64_t(d.y) + d.copyHeight > d.destinationHeight)
        return false;
    // Without a texture manager the room is 0, so every blend is refused. Otherwise the whole
    // destination (width*height*4 bytes) must fit in the room the manager records for it.
    TextureManager* textures = Globals::Find(&Globals::GetTextureManager);
    const std::uint64_t room = textures ? textures->GetScratchBufferRoom(d.destination) : 0;
    return std::uint64_t(d.destinationWidth) * std::uint64_t(d.destinationHeight) * 4 <= room;
}

// Rounds to the nearest integer, ties to even under the default rounding mode, then clamps to
// 0..255. For example, 255.6 becomes 256, which clamps to 255.
std::uint8_t RoundByte(float value) {
    const float rounded = std::nearbyint(value);
    return static_cast<std::uint8_t>(rounded < 0.0f ? 0.0f : rounded > 255.0f ? 255.0f : rounded);
}

void BlendPixel(std::uint8_t* d, const std::uint8_t* s) {
    const float ad = d[3] / 255.0f;
    const float as = s[3] / 255.0f;
    if (ad < 0.001f) {
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
        d[3] = s[3];
        return;
    }
    const float ao = 1.0f - (1.0f - ad) * (1.0f - as);
    for (int c = 0; c < 3; ++c) d[c] = RoundByte(s[c] * as / ao + d[c] * (1.0f - as) * ad / ao);
    d[3] = RoundByte(ao * 255.0f);
}

// Four pixels at once, a channel per vector, with the same operations in the same order as
// BlendPixel, so every byte comes out the same: SSE2 rounds and divides each lane as the scalar
// instructions do, and adding and taking away 2^23 rounds a value in [0, 2^23) to the nearest
// integer, ties to even, as nearbyint does.
void BlendFourPixels(std::uint8_t* d, const std::uint8_t* s) {
    const __m128i bytes = _mm_set1_epi32(0xFF);
    __m128i sp, dp;
    std::memcpy(&sp, s, 16);
    std::memcpy(&dp, d, 16);
    const __m128 k255 = _mm_set1_ps(255.0f), one = _mm_set1_ps(1.0f), zero = _mm_setzero_ps();
    const __m128 magic = _mm_set1_ps(8388608.0f);
    // Alpha is the top byte of each little-endian 32-bit pixel, so a shift right by 24 isolates
    // it.
    const __m128 as = _mm_div_ps(_mm_cvtepi32_ps(_mm_srli_epi32(sp, 24)), k255);
    const __m128 ad = _mm_div_ps(_mm_cvtepi32_ps(_mm_srli_epi32(dp, 24)), k255);
    // All-ones in each lane whose destination alpha is 0; those lanes take the source pixel, as in
    // BlendPixel's early return.
    const __m128 takeSource = _mm_cmplt_ps(ad, _mm_set1_ps(0.001f));
    // The first part laid on the cleared atlas takes its source whole everywhere.
    if (_mm_movemask_ps(takeSource) == 0xF) {
        std::memcpy(d, &sp, 16);
        return;
    }
    const __m128 ao = _mm_sub_ps(one, _mm_mul_ps(_mm_sub_ps(one, ad), _mm_sub_ps(one, as)));
    const auto round = [&](__m128 v) {
        // The inputs here are at least 0 and about 255 at most, inside the range where the 2^23
        // trick holds. The clamp matches RoundByte.
        v = _mm_sub_ps(_mm_add_ps(v, magic), magic);
        return _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(v, zero), k255));
    };
    __m128i out = _mm_slli_epi32(round(_mm_mul_ps(ao, k255)), 24);
    // Shifts 0, 8 and 16 pick colour bytes 0, 1 and 2. The alpha byte was already placed at bit
    // 24.
    for (int shift = 0; shift < 24; shift += 8) {
        const __m128i shiftBy = _mm_cvtsi32_si128(shift);
        const __m128 sc = _mm_cvtepi32_ps(_mm_and_si128(_mm_srl_epi32(sp, shiftBy), bytes));
        const __m128 dc = _mm_cvtepi32_ps(_mm_and_si128(_mm_srl_epi32(dp, shiftBy), bytes));
        // s·as/ao + d·(1 - as)·ad/ao, multiplied in the scalar rule's order.
        const __m128 dt = _mm_mul_ps(_mm_mul_ps(dc, _mm_sub_ps(one, as)), ad);
        const __m128 v = _mm_add_ps(_mm_div_ps(_mm_mul_ps(sc, as), ao), _mm_div_ps(dt, ao));
        out = _mm_or_si128(out, _mm_sll_epi32(round(v), shiftBy));
    }
    const __m128i copy = _mm_castps_si128(takeSource);
    // Lanes over an empty destination get the source pixel unchanged; the others get the blended
    // result.
    out = _mm_or_si128(_mm_and_si128(copy, sp), _mm_andnot_si128(copy, out));
    std::memcpy(d, &out, 16);
}

}  // namespace

bool BlendTextures(const BlendTexturesDesc& desc, bool flip) {
    if (!IsValid(desc)) {
        LogTyped(LOG_ENGINE_INIT, " Blend Texture Failed, %d,%d,%d,%d,%d,%d", desc.destinationWidth,
                 desc.destinationHeight, desc.copyWidth, desc.copyHeight, desc.x, desc.y);
        return false;
    }
    const std::size_t destinationPitch = std::size_t(desc.destinationWidth) * 4;
    for (std::int32_t i = 0; i < desc.copyHeight; ++i) {
        // With flip, destination rows count down from the bottom. For example,
        // destinationHeight=64, y=0 and i=0 gives row 63.
        const std::int32_t row = flip ? desc.destinationHeight - desc.y - 1 - i : desc.y + i;
        std::uint8_t* d =
            desc.destination + destinationPitch * std::size_t(row) + std::size_t(desc.x) * 4;
        const std::uint8_t* s =
            desc.source + std::size_t(desc.sourcePitch) * std::size_t(desc.copyHeight - 1 - i);
        std::int32_t x = 0;
        // Offsets are in bytes, 4 per pixel.
        for (; x + 4 <= desc.copyWidth; x += 4) BlendFourPixels(d + x * 4, s + x * 4);
        for (; x < desc.copyWidth; ++x) BlendPixel(d + x * 4, s + x * 4);
    }
    return true;
}

}  // namespace Zel
