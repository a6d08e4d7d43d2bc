/*
 * Checks ResamplePixels, which redraws a block of pixels at another size for a given pixel format
 * and filter. Each block is given as pointer, width, height and depth. The nearest filter copies
 * one source pixel per output pixel. The 8-bit linear-mip filter blends two taps per axis with
 * twelve-bit weights, then rounds a sum held in 24 fractional bits. Float formats and depth use a
 * path with finer weights. Unsupported formats, filters and sizes are refused before any output
 * byte is written.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "Entity/Image/ImageResample.h"
#include "Device/PixelFormat.h"

namespace {

using Zel::SurfacePixels;

TEST(ImageResample, NearestTakesThePixelUnderEachStep) {
    // 4 -> 2 steps by two pixels starting just below one: source columns and rows 0 and 2.
    std::vector<std::uint32_t> source(16);
    // Each 32-bit pixel holds its own index, row × 4 + column, so every output names the source
    // pixel it came from: 8 is row 2, column 0.
    for (std::uint32_t i = 0; i < 16; ++i) source[i] = i;
    std::vector<std::uint32_t> out(4);
    ASSERT_TRUE(Zel::ResamplePixels({reinterpret_cast<std::uint8_t*>(source.data()), 4, 4, 1},
                                    {reinterpret_cast<std::uint8_t*>(out.data()), 2, 2, 1},
                                    Zel::PF_A8R8G8B8, Zel::RESAMPLE_NEAREST));
    EXPECT_EQ(out, (std::vector<std::uint32_t>{0, 2, 8, 10}));
}

TEST(ImageResample, BilinearBlendsBytesWithTwelveBitWeights) {
    // Halving 2 -> 1: position 2^48 - 1 less half a pixel leaves weight 2047 of 4096 on the
    // right pixel; (100 x 2049 + 200 x 2047) x 4096 + 2^23 >> 24 = 150, and 0 / 255 gives 127.
    std::uint8_t source[8] = {100, 0, 10, 255, 200, 255, 10, 255};
    std::uint8_t out[4] = {};
    // The source is a single row, so both vertical taps land on row 0 with weight 0, and the row
    // factor is a full 4096.
    ASSERT_TRUE(Zel::ResamplePixels({source, 2, 1, 1}, {out, 1, 1, 1}, Zel::PF_A8R8G8B8,
                                    Zel::RESAMPLE_LINEAR_MIP));
    EXPECT_EQ(out[0], 150);
    // Channel 1 mixes 0 and 255: 255 × 2047 × 4096 + 2^23 = 2,146,439,168, and shifting that right
    // by 24 gives 127, not 128.
    EXPECT_EQ(out[1], 127);
    // Equal neighbours come back unchanged because the two weights on each axis add up to 4096: 10
    // × 2^24 + 2^23, shifted right by 24, is still 10.
    EXPECT_EQ(out[2], 10);
    EXPECT_EQ(out[3], 255);
}

TEST(ImageResample, HalvingWeighsEachPairOfRowsAndColumnsTheSame) {
    // Halved both ways, every output pixel weighs its 2 x 2 block by 2049 and 2047 of 4096 each
    // way; bytes of 255 throughout show the sum does not overflow.
    constexpr std::uint32_t kWidth = 14, kHeight = 6;
    for (bool white : {false, true}) {
        SCOPED_TRACE(white);
        std::vector<std::uint8_t> source(kWidth * kHeight * 4), out(kWidth * kHeight);
        for (std::size_t i = 0; i < source.size(); ++i)
            source[i] = white ? 255 : std::uint8_t(i * 2654435761u >> 13);
        ASSERT_TRUE(Zel::ResamplePixels({source.data(), kWidth, kHeight, 1},
                                        {out.data(), kWidth / 2, kHeight / 2, 1}, Zel::PF_A8R8G8B8,
                                        Zel::RESAMPLE_LINEAR_MIP));
        for (std::uint32_t y = 0; y < kHeight / 2; ++y)
            for (std::uint32_t x = 0; x < kWidth / 2; ++x)
                for (std::uint32_t c = 0; c < 4; ++c) {
                    const auto at = [&](std::uint32_t sx, std::uint32_t sy) -> std::uint64_t {
                        return source[(sy * kWidth + sx) * 4 + c];
                    };
                    // When halving, output i falls between source pixels 2i and 2i + 1. Its
                    // position keeps 2047 in its twelve fractional bits, which leaves 2049 on the
                    // left pixel.
                    const std::uint64_t g = 2049, f = 2047;
                    const std::uint64_t sum =
                        at(2 * x, 2 * y) * g * g + at(2 * x + 1, 2 * y) * f * g +
                        at(2 * x, 2 * y + 1) * g * f + at(2 * x + 1, 2 * y + 1) * f * f;
                    // Adding 2^23 before the shift by 24 rounds the sum over 4096 × 4096 to
                    // nearest. With every byte at 255 the sum is 255 × 2^24; adding 2^23 gives
                    // 4,286,578,688, still below 2^32.
                    ASSERT_EQ(out[(y * (kWidth / 2) + x) * 4 + c], (sum + 0x800000) >> 24)
                        << x << ", " << y << ", channel " << c;
                }
    }
}

TEST(ImageResample, EverySizeBlendsItsFourNeighboursByTheTwelveBitRule) {
    // Up, down, odd ratios, a single pixel, each axis on its own: every output is the plain
    // rule on the two taps of each axis, whose weights come from the centre of each output pixel
    // less half a source pixel, in 1/4096ths; bytes of 255 show the sum does not overflow.
    struct Sizes {
        std::uint32_t sw, sh, dw, dh;
    };
    // The rows cover growing and shrinking at uneven ratios, an unchanged size, one source pixel
    // spread over many, and one axis shrinking while the other grows.
    const Sizes table[] = {{3, 5, 7, 2},   {7, 3, 3, 7},  {5, 5, 5, 5}, {1, 1, 4, 3},
                           {13, 9, 6, 17}, {2, 8, 16, 1}, {9, 1, 2, 1}};
    struct AxisTap {
        std::uint32_t index, next;
        std::uint64_t weight;
    };
    // Works out the expected taps for one axis. Positions are in units of 2^-48 source pixels.
    // Each output gets the source pixel under its centre less half a pixel, the pixel after it,
    // and the second pixel's weight in 1/4096ths.
    const auto taps = [](std::uint32_t from, std::uint32_t to) {
        std::vector<AxisTap> out;
        // Source pixels per output pixel, in 2^-48 units. The shift by 48 fits in 64 bits for any
        // size below 65536.
        const std::uint64_t step = (std::uint64_t(from) << 48) / to;
        for (std::uint32_t i = 0; i < to; ++i) {
            // The centre of output i, one unit low so that an exact half-way point stays on the
            // left pixel: halving gives a weight of 2047 rather than 2048.
            const std::uint64_t position = step / 2 - 1 + i * step;
            const std::int64_t reduced =
                std::max<std::int64_t>(std::int64_t(position >> 36) - 2048, 0);
            const std::uint32_t index =
                std::min<std::uint32_t>(std::uint32_t(reduced >> 12), from - 1);
            // Both taps clamp to the last pixel. Output 15 of 2 -> 16 reaches 5887, which gives
            // index 1 and weight 1791, and its second tap is pixel 1 again.
            out.push_back({index, std::min(index + 1, from - 1), std::uint64_t(reduced & 4095)});
        }
        return out;
    };
    for (const Sizes& size : table) {
        for (bool white : {false, true}) {
            SCOPED_TRACE(testing::Message() << size.sw << "x" << size.sh << " -> " << size.dw << "x"
                                            << size.dh << (white ? " white" : ""));
            std::vector<std::uint8_t> source(std::size_t(size.sw) * size.sh * 4);
            std::vector<std::uint8_t> out(std::size_t(size.dw) * size.dh * 4);
            for (std::size_t i = 0; i < source.size(); ++i)
                source[i] = white ? 255 : std::uint8_t(i * 2654435761u >> 11);
            ASSERT_TRUE(Zel::ResamplePixels({source.data(), size.sw, size.sh, 1},
                                            {out.data(), size.dw, size.dh, 1}, Zel::PF_A8R8G8B8,
                                            Zel::RESAMPLE_LINEAR_MIP));
            // Taps depend only on the sizes, so each axis is worked out once and shared by every
            // row or column and every channel.
            const auto xs = taps(size.sw, size.dw), ys = taps(size.sh, size.dh);
            for (std::uint32_t y = 0; y < size.dh; ++y)
                for (std::uint32_t x = 0; x < size.dw; ++x)
                    for (std::uint32_t c = 0; c < 4; ++c) {
                        const auto at = [&](std::uint32_t sx, std::uint32_t sy) -> std::uint64_t {
                            return source[(std::size_t(sy) * size.sw + sx) * 4 + c];
                        };
                        const std::uint64_t fx = xs[x].weight, gx = 4096 - fx;
                        const std::uint64_t fy = ys[y].weight, gy = 4096 - fy;
                        // The same weighted sum as the halving test. On each axis the first tap
                        // gets 4096 minus the second tap's weight.
                        const std::uint64_t sum = at(xs[x].index, ys[y].index) * gx * gy +
                                                  at(xs[x].next, ys[y].index) * fx * gy +
                                                  at(xs[x].index, ys[y].next) * gx * fy +
                                                  at(xs[x].next, ys[y].next) * fx * fy;
                        ASSERT_EQ(out[(std::size_t(y) * size.dw + x) * 4 + c],
                                  (sum + 0x800000) >> 24)
                            << x << ", " << y << ", channel " << c;
                    }
        }
    }
}

TEST(ImageResample, FloatFormatsAndDepthTakeTheTrilinearPath) {
    // Pixel 0 is all zeros, so each output channel is the right pixel's value times the right
    // pixel's weight.
    float source[8] = {0, 0, 0, 0, 1, 2, 4, 8};
    float out[4] = {};
    ASSERT_TRUE(Zel::ResamplePixels({reinterpret_cast<std::uint8_t*>(source), 2, 1, 1},
                                    {reinterpret_cast<std::uint8_t*>(out), 1, 1, 1},
                                    Zel::PF_A32B32G32R32F, Zel::RESAMPLE_LINEAR));
    // The float path gives the right pixel 32767/65536, just under a half, rather than the
    // twelve-bit 2047/4096.
    const float w = 32767.0f / 65536.0f;
    EXPECT_FLOAT_EQ(out[0], w);
    EXPECT_FLOAT_EQ(out[3], 8 * w);

    std::uint8_t slices[8] = {0, 0, 0, 0, 255, 255, 255, 255};  // 1 x 1 x 2
    std::uint8_t blended[4] = {};
    // Two one-pixel slices are blended into one, here with a byte format.
    ASSERT_TRUE(Zel::ResamplePixels({slices, 1, 1, 2}, {blended, 1, 1, 1}, Zel::PF_A8R8G8B8,
                                    Zel::RESAMPLE_LINEAR));
    EXPECT_EQ(blended[0], 127);  // 0.49998 x 256 truncated

    std::uint16_t halves[4] = {0x3C00, 0x4000, 0x3C00, 0x4000};  // G16R16F 2 x 1: (1, 2) twice
    std::uint16_t halfOut[2] = {};
    ASSERT_TRUE(Zel::ResamplePixels({reinterpret_cast<std::uint8_t*>(halves), 2, 1, 1},
                                    {reinterpret_cast<std::uint8_t*>(halfOut), 1, 1, 1},
                                    Zel::PF_G16R16F, Zel::RESAMPLE_LINEAR));
    // Both source pixels are equal, so the blend must return the same half-float bits.
    EXPECT_EQ(halfOut[0], 0x3C00);
    EXPECT_EQ(halfOut[1], 0x4000);
}

TEST(ImageResample, RefusesWhatItCannotResample) {
    std::uint8_t source[64] = {}, out[64];
    std::memset(out, 0xCD, sizeof out);
    struct Case {
        std::uint32_t format;
        int filter;
        std::uint32_t width;
    };
    // Two block-compressed formats, X1R5G5B5, filter value 3 and a zero source width are each
    // refused.
    const Case cases[] = {{Zel::PF_DXT1, 0, 2},
                          {Zel::PF_DXT5, 1, 2},
                          {Zel::PF_X1R5G5B5, 1, 2},
                          {Zel::PF_A8R8G8B8, 3, 2},
                          {Zel::PF_A8R8G8B8, 0, 0}};
    for (const auto& c : cases) {
        EXPECT_FALSE(
            Zel::ResamplePixels({source, c.width, 2, 1}, {out, 1, 1, 1}, c.format, c.filter))
            << c.format << " " << c.filter;
    }
    // A refusal writes nothing: the 0xCD fill survives every case.
    for (std::uint8_t byte : out) EXPECT_EQ(byte, 0xCD);
    // A null source pointer is refused as well.
    EXPECT_FALSE(Zel::ResamplePixels({nullptr, 2, 2, 1}, {out, 1, 1, 1}, Zel::PF_A8R8G8B8, 0));
}

}  // namespace
