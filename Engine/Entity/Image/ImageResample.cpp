/*
 * Scales a surface's pixels to another size for one pixel format. ResamplePixels checks both
 * sizes, then picks a path: nearest copies whole pixels by byte size, 2D A8R8G8B8 or X8R8G8B8 goes
 * through an SSE2 integer bilinear filter, and other 8888, A16B16G16R16 or float formats go
 * through a float trilinear filter. All paths place destination pixels with AxisPositions. The
 * filtered paths turn those positions into index, neighbour and weight taps with AxisTaps. The
 * trilinear path reads and writes colours through UnpackPixel and PackPixel, or through its own
 * half and float code for the formats listed in FloatChannels.
 */
#include "Entity/Image/ImageResample.h"

#include <emmintrin.h>

#include <cstring>
#include <vector>

#include "Device/PixelFormat.h"

namespace Zel {
namespace {

// Source index of each destination position along one axis, and its 16.48 fixed-point position.
std::vector<std::uint64_t> AxisPositions(std::uint32_t sourceSize, std::uint32_t destinationSize) {
    // The step is source pixels per destination pixel in 16.48 fixed point. ValidSize caps sides
    // at 16384 (2^14), so the shift stays within 64 bits. Example: source 8, destination 4 gives
    // step 2 << 48.
    const std::uint64_t step = (std::uint64_t(sourceSize) << 48) / destinationSize;
    std::vector<std::uint64_t> positions(destinationSize);
    // The first position is the centre of the first destination pixel, less one unit. With step 2
    // << 48 that is 2^48 - 1, so the integer parts are 0, 2, 4, 6.
    std::uint64_t position = step / 2 - 1;
    for (std::uint32_t i = 0; i < destinationSize; ++i, position += step) positions[i] = position;
    return positions;
}

struct Tap {
    std::uint32_t index, next;  // the pixel and its clamped neighbour
    std::uint32_t weight;       // the neighbour's weight in fractional bits
};

// Positions reduced to fracBits fractional bits, less half a pixel, floored at 0.
std::vector<Tap> AxisTaps(std::uint32_t sourceSize, std::uint32_t destinationSize, int fracBits) {
    std::vector<Tap> taps;
    for (std::uint64_t position : AxisPositions(sourceSize, destinationSize)) {
        // Subtracting half a pixel moves the position from a pixel's centre to its left edge.
        // Example with 12 bits, source 8 to 4: 2^48 - 1 >> 36 = 4095, less 2048 is 2047, giving
        // index 0 and weight 2047 toward pixel 1.
        const std::int64_t half = std::int64_t(1) << (fracBits - 1);
        std::int64_t reduced = std::int64_t(position >> (48 - fracBits)) - half;
        // When scaling up, the first positions fall before pixel 0's centre. They take pixel 0
        // with weight 0.
        if (reduced < 0)
            reduced = 0;
        Tap tap;
        tap.index = static_cast<std::uint32_t>(reduced >> fracBits);
        if (tap.index >= sourceSize)
            tap.index = sourceSize - 1;
        // At the last pixel the neighbour is the pixel itself, so the edge repeats rather than
        // reading past the row.
        tap.next = tap.index + 1 < sourceSize ? tap.index + 1 : sourceSize - 1;
        tap.weight = static_cast<std::uint32_t>(reduced & ((std::int64_t(1) << fracBits) - 1));
        taps.push_back(tap);
    }
    return taps;
}

void Nearest(const SurfacePixels& s, const SurfacePixels& d, std::size_t bytes) {
    const auto xs = AxisPositions(s.width, d.width);
    const auto ys = AxisPositions(s.height, d.height);
    const auto zs = AxisPositions(s.depth, d.depth);
    std::uint8_t* out = d.data;
    for (std::uint32_t z = 0; z < d.depth; ++z)
        for (std::uint32_t y = 0; y < d.height; ++y)
            for (std::uint32_t x = 0; x < d.width; ++x, out += bytes) {
                // Nearest takes the integer part of each position as the source pixel.
                const std::size_t sx = xs[x] >> 48, sy = ys[y] >> 48, sz = zs[z] >> 48;
                std::memcpy(out, s.data + ((sz * s.height + sy) * s.width + sx) * bytes, bytes);
            }
}

// Four channels at once, with the integers of the plain rule
//   out = (p00 gx gy + p01 fx gy + p10 gx fy + p11 fx fy + 2^23) >> 24
// taken as gy (p00 gx + p01 fx) + fy (p10 gx + p11 fx): each bracket is a multiply-add of 16-bit
// lanes, the whole at most 255 * 4096^2 + 2^23, within 32 bits.
void Bilinear8888(const SurfacePixels& s, const SurfacePixels& d) {
    // Twelve fractional bits keep the weights (0 to 4096) within signed 16-bit lanes for
    // _mm_madd_epi16.
    const auto xs = AxisTaps(s.width, d.width, 12);
    const auto ys = AxisTaps(s.height, d.height, 12);
    const __m128i zero = _mm_setzero_si128(), half = _mm_set1_epi64x(0x800000);
    // A pixel and its neighbour's channels side by side as 16-bit lanes: b0 b1 g0 g1 r0 r1 a0 a1.
    const auto pair = [&](const std::uint8_t* p0, const std::uint8_t* p1) {
        std::int32_t v0, v1;
        std::memcpy(&v0, p0, 4);
        std::memcpy(&v1, p1, 4);
        const __m128i v = _mm_unpacklo_epi8(_mm_set_epi32(0, 0, v1, v0), zero);
        // Interleaving the low half with the high half pairs each channel of the pixel with the
        // same channel of its neighbour.
        return _mm_unpacklo_epi16(v, _mm_srli_si128(v, 8));
    };
    std::uint8_t* out = d.data;
    const std::size_t rowBytes = std::size_t(s.width) * 4;
    for (std::uint32_t y = 0; y < d.height; ++y) {
        const std::uint8_t* row0 = s.data + std::size_t(ys[y].index) * rowBytes;
        const std::uint8_t* row1 = s.data + std::size_t(ys[y].next) * rowBytes;
        const __m128i gy = _mm_set1_epi32(int(4096 - ys[y].weight));
        const __m128i fy = _mm_set1_epi32(int(ys[y].weight));
        for (std::uint32_t x = 0; x < d.width; ++x, out += 4) {
            const std::size_t x0 = std::size_t(xs[x].index) * 4, x1 = std::size_t(xs[x].next) * 4;
            const __m128i weightsX =
                _mm_set1_epi32(int((xs[x].weight << 16) | (4096 - xs[x].weight)));
            const __m128i h0 = _mm_madd_epi16(pair(row0 + x0, row0 + x1), weightsX);
            const __m128i h1 = _mm_madd_epi16(pair(row1 + x0, row1 + x1), weightsX);
            // Channels 0 and 2 in the even 64-bit halves, 1 and 3 in the odd ones.
            __m128i even = _mm_add_epi64(_mm_mul_epu32(h0, gy), _mm_mul_epu32(h1, fy));
            __m128i odd = _mm_add_epi64(_mm_mul_epu32(_mm_srli_epi64(h0, 32), gy),
                                        _mm_mul_epu32(_mm_srli_epi64(h1, 32), fy));
            // Adding 2^23 rounds to nearest. Shifting by 24 drops the 12 + 12 fractional bits,
            // leaving 0 to 255.
            even = _mm_srli_epi64(_mm_add_epi64(even, half), 24);
            odd = _mm_srli_epi64(_mm_add_epi64(odd, half), 24);
            const __m128i channels = _mm_or_si128(even, _mm_slli_epi64(odd, 32));
            // Each channel is at most 255, so both packs keep it unchanged and the four bytes come
            // out in B, G, R, A order.
            const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(channels, zero), zero);
            const int pixel = _mm_cvtsi128_si32(bytes);
            std::memcpy(out, &pixel, 4);
        }
    }
}

// Float channels of the formats PackPixel cannot write: halves or floats, 1 or 2 of them.
struct FloatLayout {
    int channels;
    bool half;
};

bool FloatChannels(std::uint32_t format, FloatLayout& layout) {
    switch (format) {
        case PF_G16R16F:
            layout = {2, true};
            return true;
        case PF_R32F:
            layout = {1, false};
            return true;
        case PF_G32R32F:
            layout = {2, false};
            return true;
        default:
            return false;
    }
}

void ReadColour(std::uint32_t format, const std::uint8_t* pixel, float colour[4]) {
    FloatLayout layout;
    if (!FloatChannels(format, layout)) {
        UnpackPixel(format, pixel, colour);
        return;
    }
    // Channels the format lacks read as 0.
    for (int c = 0; c < 4; ++c) colour[c] = 0.0f;
    for (int c = 0; c < layout.channels; ++c) {
        if (layout.half) {
            std::uint16_t h;
            std::memcpy(&h, pixel + 2 * c, 2);
            colour[c] = HalfToFloatValue(h);
        } else {
            std::memcpy(&colour[c], pixel + 4 * c, 4);
        }
    }
}

void WriteColour(std::uint32_t format, const float colour[4], std::uint8_t* pixel) {
    FloatLayout layout;
    if (!FloatChannels(format, layout)) {
        PackPixel(colour, format, pixel);
        return;
    }
    // Only the format's own channels are written, so extra sums are dropped.
    for (int c = 0; c < layout.channels; ++c) {
        if (layout.half) {
            const std::uint16_t h = FloatToHalfValue(colour[c]);
            std::memcpy(pixel + 2 * c, &h, 2);
        } else {
            std::memcpy(pixel + 4 * c, &colour[c], 4);
        }
    }
}

void Trilinear(const SurfacePixels& s, const SurfacePixels& d, std::uint32_t format,
               std::size_t bytes) {
    // For a depth of 1, the z tap is index 0 with neighbour 0 and weight 0. The four far corners
    // then add nothing.
    const auto xs = AxisTaps(s.width, d.width, 16);
    const auto ys = AxisTaps(s.height, d.height, 16);
    const auto zs = AxisTaps(s.depth, d.depth, 16);
    auto at = [&](std::uint32_t x, std::uint32_t y, std::uint32_t z) {
        return s.data + ((std::size_t(z) * s.height + y) * s.width + x) * bytes;
    };
    std::uint8_t* out = d.data;
    for (std::uint32_t z = 0; z < d.depth; ++z)
        for (std::uint32_t y = 0; y < d.height; ++y)
            for (std::uint32_t x = 0; x < d.width; ++x, out += bytes) {
                float sum[4] = {};
                for (int corner = 0; corner < 8; ++corner) {
                    const Tap& tx = xs[x];
                    const Tap& ty = ys[y];
                    const Tap& tz = zs[z];
                    // Each corner's weight is the product of its three axis weights out of 65536.
                    // Bit 0 of corner picks the x neighbour, bit 1 the y neighbour and bit 2 the z
                    // neighbour.
                    const float wx = (corner & 1 ? tx.weight : 65536 - tx.weight) / 65536.0f;
                    const float wy = (corner & 2 ? ty.weight : 65536 - ty.weight) / 65536.0f;
                    const float wz = (corner & 4 ? tz.weight : 65536 - tz.weight) / 65536.0f;
                    float colour[4];
                    ReadColour(format,
                               at(corner & 1 ? tx.next : tx.index, corner & 2 ? ty.next : ty.index,
                                  corner & 4 ? tz.next : tz.index),
                               colour);
                    for (int c = 0; c < 4; ++c) sum[c] += wx * wy * wz * colour[c];
                }
                WriteColour(format, sum, out);
            }
}

// Besides the empty and null cases, the 16384 cap keeps the 16.48 positions from overflowing.
bool ValidSize(const SurfacePixels& p) {
    return p.data != nullptr && p.width >= 1 && p.height >= 1 && p.depth >= 1 && p.width <= 16384 &&
           p.height <= 16384 && p.depth <= 16384;
}

}  // namespace

bool ResamplePixels(const SurfacePixels& source, const SurfacePixels& destination,
                    std::uint32_t format, int filter) {
    if (!ValidSize(source) || !ValidSize(destination))
        return false;
    // Nearest moves raw bytes, so it works for any format whose pixel size is listed below. Other
    // sizes, such as block formats, answer false.
    const std::size_t bytes = GetPixelFormatBytesPerPixel(format);
    if (filter == RESAMPLE_NEAREST) {
        switch (bytes) {
            case 1:
            case 2:
            case 3:
            case 4:
            case 6:
            case 8:
            case 12:
            case 16:
                Nearest(source, destination, bytes);
                return true;
            default:
                return false;
        }
    }
    if (filter != RESAMPLE_LINEAR && filter != RESAMPLE_LINEAR_MIP)
        return false;
    const bool bytes8888 = format == PF_A8R8G8B8 || format == PF_X8R8G8B8;
    // 8888 data with depth 1 on both sides takes the integer fast path. Volume 8888 data falls
    // through to the float filter.
    if (bytes8888 && source.depth == 1 && destination.depth == 1) {
        Bilinear8888(source, destination);
        return true;
    }
    // Any other format answers false, with the destination left unwritten.
    if (bytes8888 || format == PF_A16B16G16R16 || IsPixelFormatFloat(format)) {
        Trilinear(source, destination, format, bytes);
        return true;
    }
    return false;
}

}  // namespace Zel
