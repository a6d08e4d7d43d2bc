/*
 * Checks the pixel format table and the conversions built on it. It covers size, flag and Direct3D
 * format lookups for each code, and byte sizes of whole surfaces. It also covers float to unsigned
 * normalized values, float and half-float bit conversions, and packing and unpacking one pixel.
 * Codes outside the table answer zero for every lookup, and packing into the formats tested
 * without a packer leaves the buffer alone.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "Device/PixelFormat.h"

namespace {

using namespace Zel;

// The raw bits of a float, so comparisons tell -0.0 from +0.0 and check exact patterns.
std::uint32_t Bits(float f) {
    std::uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

TEST(PixelFormat, TableAnswersSizesFlagsAndDirect3DFormats) {
    struct Row {
        std::uint32_t code, d3d, flags, bytes;
    };
    const Row rows[] = {{PF_NONE, 0, 0, 0},
                        {PF_A8R8G8B8, 21, 1, 4},
                        {PF_X8R8G8B8, 22, 0, 4},
                        {PF_X1R5G5B5, 24, 0, 2},
                        {PF_G16R16, 34, 0, 4},
                        {PF_A16B16G16R16, 36, 0, 8},
                        {PF_DXT1, 0x31545844, 2, 0},
                        {PF_DXT5, 0x35545844, 2, 0},
                        {PF_D24S8, 75, 8, 4},
                        {PF_D16, 80, 8, 2},
                        {PF_A16B16G16R16F, 113, 4, 8},
                        {PF_A32B32G32R32F, 116, 4, 16},
                        {19, 0, 0, 0},
                        {0xFFFFFFFF, 0, 0, 0}};
    for (const auto& r : rows) {
        EXPECT_EQ(GetPixelFormatD3DFormat(r.code), r.d3d) << r.code;
        EXPECT_EQ(GetPixelFormatFlags(r.code), r.flags) << r.code;
        EXPECT_EQ(GetPixelFormatBytesPerPixel(r.code), r.bytes) << r.code;
        // The compressed and float tests must agree with flag bits 2 and 4 of the table.
        EXPECT_EQ(IsPixelFormatCompressed(r.code), (r.flags & 2) != 0) << r.code;
        EXPECT_EQ(IsPixelFormatFloat(r.code), (r.flags & 4) != 0) << r.code;
    }
}

TEST(PixelFormat, ByteSizesCountPixelsOrBlocks) {
    // Block formats round up to whole 4 × 4 blocks. 5 × 5 is 2 × 2 blocks: 32 bytes at 8 a block
    // for DXT1, 64 at 16 a block for DXT3. A single pixel still costs one block.
    EXPECT_EQ(GetPixelFormatByteSize(5, 5, 1, PF_DXT1), 32u);
    EXPECT_EQ(GetPixelFormatByteSize(5, 5, 1, PF_DXT3), 64u);
    EXPECT_EQ(GetPixelFormatByteSize(1, 1, 1, PF_DXT5), 16u);
    // 3 × 2 × 2 pixels at 8 bytes each is 96.
    EXPECT_EQ(GetPixelFormatByteSize(3, 2, 2, PF_A16B16G16R16F), 96u);
    // 16384 × 16384 × 16 is exactly 2^32, so the size has to come back wider than 32 bits.
    EXPECT_EQ(GetPixelFormatByteSize(16384, 16384, 1, PF_A32B32G32R32F), 4294967296ull);
    EXPECT_EQ(GetPixelFormatByteSize(4, 4, 1, 42), 0u);
}

TEST(PixelFormat, FloatToUnormClampsAndTruncates) {
    struct Row {
        float value;
        int bits;
        std::uint32_t expected;
    };
    // The value is scaled by 2^bits, truncated and clamped to 2^bits - 1. So 0.5 × 256 = 128,
    // 0.999 × 256 = 255.7 gives 255, 1.0 × 256 = 256 clamps to 255, and NaN gives 0.
    const Row rows[] = {{0.5f, 8, 128},     {0.999f, 8, 255},
                        {-3.0f, 8, 0},      {2.0f, 16, 65535},
                        {1.0f, 8, 255},     {0.0f, 8, 0},
                        {0.25f, 16, 16384}, {std::numeric_limits<float>::quiet_NaN(), 8, 0}};
    for (const auto& r : rows) EXPECT_EQ(FloatToUnorm(r.value, r.bits), r.expected) << r.value;
}

TEST(PixelFormat, FloatToHalfTable) {
    struct Row {
        float value;
        std::uint16_t half;
    };
    const Row rows[] = {{1.0f, 0x3C00},
                        {-2.0f, 0xC000},
                        {65504.0f, 0x7BFF},
                        {65520.0f, 0x7BFF},  // truncation, not rounding to infinity
                        {1.0e6f, 0x7C00},
                        {-1.0e6f, 0xFC00},
                        {std::ldexp(1.0f, -24), 0x0001},
                        {std::ldexp(1.0f, -14), 0x0400},
                        {-std::ldexp(1.0f, -26), 0x0000},
                        {0.0f, 0x0000},
                        {std::numeric_limits<float>::infinity(), 0x7C00}};
    for (const auto& r : rows) EXPECT_EQ(FloatToHalfValue(r.value), r.half) << r.value;
}

TEST(PixelFormat, NaNStaysNaNBothWays) {
    // Quiet, lowest-bit and negative NaN patterns. The half must keep an all-ones exponent, a
    // nonzero fraction and the sign, even when every set fraction bit of the float lies below the
    // half's fraction.
    for (std::uint32_t nan : {0x7FC00000u, 0x7F800001u, 0xFF800100u}) {
        const std::uint16_t half = FloatToHalf(nan);
        EXPECT_EQ(half & 0x7C00, 0x7C00) << std::hex << nan;
        EXPECT_NE(half & 0x03FF, 0) << std::hex << nan;
        EXPECT_EQ(half & 0x8000, (nan >> 16) & 0x8000) << std::hex << nan;
    }
    // A negative half NaN comes back as a negative float NaN.
    const float back = HalfToFloatValue(0xFC01);
    EXPECT_TRUE(std::isnan(back));
    EXPECT_TRUE(std::signbit(back));
}

TEST(PixelFormat, HalfToFloatTable) {
    struct Row {
        std::uint16_t half;
        float value;
    };
    // 0x0001 and 0x03FF are the smallest and largest subnormals, and 0x8000 must give the exact
    // bits of -0.0.
    const Row rows[] = {{0x0001, std::ldexp(1.0f, -24)},
                        {0x03FF, std::ldexp(1023.0f, -24)},
                        {0x3C00, 1.0f},
                        {0x7BFF, 65504.0f},
                        {0x7C00, std::numeric_limits<float>::infinity()},
                        {0xFC00, -std::numeric_limits<float>::infinity()},
                        {0x8000, -0.0f}};
    for (const auto& r : rows) EXPECT_EQ(HalfToFloat(r.half), Bits(r.value)) << std::hex << r.half;
}

TEST(PixelFormat, EveryFiniteHalfSurvivesTheRoundTripButNegativeZero) {
    EXPECT_EQ(FloatToHalf(HalfToFloat(0x8000)), 0x0000);  // values below 2^-24 become +0
    // Every finite half except 0x8000 must come back bit for bit; an all-ones exponent, infinity
    // or NaN, is skipped. Negative subnormals such as 0x8001 keep their sign; only a zero result
    // loses it.
    for (std::uint32_t h = 1; h < 0x10000; ++h) {
        if ((h & 0x7C00) == 0x7C00 || h == 0x8000)
            continue;
        ASSERT_EQ(FloatToHalf(HalfToFloat(static_cast<std::uint16_t>(h))), h) << std::hex << h;
    }
}

TEST(PixelFormat, PackAndUnpackEachFormat) {
    std::uint8_t bytes[16];
    // The arguments are r, g, b, a and are stored as bytes B, G, R, A, each scaled by 256 and
    // truncated: 0.5 gives 128 and 0.25 gives 64.
    PackPixel(1.0f, 0.5f, 0.0f, 0.25f, PF_A8R8G8B8, bytes);
    EXPECT_EQ(bytes[0], 0);
    EXPECT_EQ(bytes[1], 128);
    EXPECT_EQ(bytes[2], 255);
    EXPECT_EQ(bytes[3], 64);
    float c[4];
    // Unpacking divides by 255, so 128 comes back as 128/255 rather than 0.5.
    UnpackPixel(PF_A8R8G8B8, bytes, c);
    EXPECT_FLOAT_EQ(c[1], 128.0f / 255.0f);
    EXPECT_FLOAT_EQ(c[3], 64.0f / 255.0f);

    const float colour[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    // These values are exact in both half and single floats, so both float formats must return
    // them unchanged.
    for (std::uint32_t format : {PF_A16B16G16R16F, PF_A32B32G32R32F}) {
        PackPixel(colour, format, bytes);
        float r, g, b, a;
        UnpackPixel(format, bytes, r, g, b, a);
        EXPECT_EQ(r, 0.25f);
        EXPECT_EQ(g, 0.5f);
        EXPECT_EQ(b, 0.75f);
        EXPECT_EQ(a, 1.0f);
    }
    PackPixel(colour, PF_A16B16G16R16, bytes);
    UnpackPixel(PF_A16B16G16R16, bytes, c);
    // 0.25 packs to 16384 in 16 bits and unpacks as 16384/65535.
    EXPECT_FLOAT_EQ(c[0], 16384.0f / 65535.0f);
    EXPECT_FLOAT_EQ(c[3], 1.0f);

    // Packing into X1R5G5B5, the block formats or D16 writes nothing: the 0xCD fill stays in all
    // 16 bytes.
    for (std::uint32_t untouched : {PF_X1R5G5B5, PF_DXT1, PF_DXT5, PF_D16}) {
        std::memset(bytes, 0xCD, sizeof bytes);
        PackPixel(colour, untouched, bytes);
        for (std::uint8_t byte : bytes) EXPECT_EQ(byte, 0xCD) << untouched;
    }
}

}  // namespace
