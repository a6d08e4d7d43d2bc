/*
 * Tests DxtEncodeImage with hand-computed blocks for one-colour tiles, a partial tile, DXT3 and
 * DXT5 alpha, the mode and format pairs it refuses, and error bounds after a decode by the
 * reference decoder. Two generated image sets pin the output, one by FNV-1a hashes of whole block
 * streams and one by comparing the SSE2 and AVX2 paths byte for byte. Every test goes through
 * Encode, which sizes the output at 8 bytes per 4x4 tile for DXT1 and 16 otherwise, fills it with
 * 0xCD and passes the image as B, G, R, A.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "Entity/Image/DxtEncoder.h"
#include "Device/PixelFormat.h"
#include "fixtures/DxtReference.h"
#include "fixtures/ImageFixtures.h"

namespace {

using ZelFixtures::Bytes;
using ZelFixtures::RgbaImage;

Bytes Encode(int mode, const RgbaImage& image, std::uint32_t format) {
    const std::size_t blockBytes = format == Zel::PF_DXT1 ? 8 : 16;
    // Partial tiles round up: a 37x21 image takes 10 x 6 tiles.
    Bytes out(((image.width + 3) / 4) * ((image.height + 3) / 4) * blockBytes, 0xCD);
    const Bytes source = image.Bgra();
    EXPECT_TRUE(
        Zel::DxtEncodeImage(mode, source.data(), image.width, image.height, format, out.data()));
    return out;
}

RgbaImage Filled(std::uint32_t w, std::uint32_t h, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                 std::uint8_t a) {
    // One R, G, B, A value appended w * h times, in row order.
    RgbaImage image{w, h, {}};
    for (std::uint32_t i = 0; i < w * h; ++i) image.rgba.insert(image.rgba.end(), {r, g, b, a});
    return image;
}

TEST(DxtEncoder, OneColourGivesEqualEndpointsAndZeroIndices) {
    const RgbaImage image = Filled(4, 4, 200, 100, 50, 255);
    // 5:6:5 of (200, 100, 50) = 25 << 11 | 25 << 5 | 6 = 0xCB26.
    EXPECT_EQ(Encode(1, image, Zel::PF_DXT1), (Bytes{0x26, 0xCB, 0x26, 0xCB, 0, 0, 0, 0}));
}

// Tiles of one colour each, with alphas that differ from pixel to pixel (DXT1 ignores them):
// both endpoints stay on the tile's colour and every index is 0, in DXT1 and in DXT5's colour
// half.
TEST(DxtEncoder, OneColourTilesWhateverTheirAlphaGiveThatColourTwiceAndZeroIndices) {
    // Four 4x4 tiles, each of one colour picked by (y / 4) * 2 + x / 4, so t also gives the tile's
    // block index in row order; alpha x * 37 + y * 11 wraps in the 8-bit cast and differs from
    // pixel to pixel.
    RgbaImage image{8, 8, {}};
    const std::uint8_t colours[4][3] = {{200, 100, 50}, {0, 0, 0}, {255, 255, 255}, {7, 130, 249}};
    for (std::uint32_t y = 0; y < 8; ++y)
        for (std::uint32_t x = 0; x < 8; ++x) {
            const std::uint8_t* c = colours[(y / 4) * 2 + x / 4];
            image.rgba.insert(image.rgba.end(),
                              {c[0], c[1], c[2], static_cast<std::uint8_t>(x * 37 + y * 11)});
        }
    for (std::uint32_t format : {Zel::PF_DXT1, Zel::PF_DXT5}) {
        SCOPED_TRACE(format);
        const Bytes blocks = Encode(1, image, format);
        const std::size_t blockBytes = format == Zel::PF_DXT1 ? 8 : 16;
        for (int t = 0; t < 4; ++t) {
            const std::uint8_t* c = colours[t];
            // The expected 5:6:5 value keeps the top 5 bits of red, 6 of green and 5 of blue,
            // written low byte first, twice, before four zero index bytes.
            const unsigned v = (c[0] >> 3) << 11 | (c[1] >> 2) << 5 | c[2] >> 3;
            const auto lo = static_cast<std::uint8_t>(v), hi = static_cast<std::uint8_t>(v >> 8);
            // DXT5 blocks put their colour half in the last 8 of 16 bytes, so the offset is
            // blockBytes - 8 into block t; for DXT1 it is 0.
            const auto at = blocks.begin() + t * blockBytes + blockBytes - 8;
            EXPECT_EQ(Bytes(at, at + 8), (Bytes{lo, hi, lo, hi, 0, 0, 0, 0})) << "tile " << t;
        }
    }
}

TEST(DxtEncoder, TwoByTwoImageFillsOneBlockAndLeavesTheRestAtIndexZero) {
    // Each index byte holds one row, two bits per pixel from the low end: pixel 1 of row 0 sits at
    // bits 2-3 (0x04), pixel 0 of row 1 at bits 0-1 (0x01).
    RgbaImage image = Filled(2, 2, 255, 255, 255, 255);
    for (int i : {1, 2}) std::fill_n(image.rgba.begin() + 4 * i, 3, 0);  // black at (1,0) and (0,1)
    // White first (0xFFFF), black second; pixel 1 and pixel 4 (row 1, column 0) take index 1.
    EXPECT_EQ(Encode(1, image, Zel::PF_DXT1), (Bytes{0xFF, 0xFF, 0x00, 0x00, 0x04, 0x01, 0, 0}));
}

TEST(DxtEncoder, Dxt3AlphaKeepsTheTopNibbleOfEachPixel) {
    RgbaImage image = Filled(4, 4, 10, 20, 30, 0);
    // Alphas 0, 17, ..., 255: i * 17 has top nibble i, and two pixels share a byte low nibble
    // first, so pixels 0 and 1 give 0x10.
    for (int i = 0; i < 16; ++i) image.rgba[4 * i + 3] = static_cast<std::uint8_t>(i * 17);
    const Bytes block = Encode(1, image, Zel::PF_DXT3);
    EXPECT_EQ(Bytes(block.begin(), block.begin() + 8),
              (Bytes{0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE}));
}

TEST(DxtEncoder, Dxt5AlphaBlocksByHand) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> alphas;  // 16, or 1 repeated
        Bytes expected;
    };
    // checker alternates 255 and 0 from pixel 0; mostlyMid is 128 everywhere but 0 at pixel 0 and
    // 255 at pixel 15.
    std::vector<std::uint8_t> checker(16), mostlyMid(16, 128);
    for (int i = 0; i < 16; ++i) checker[i] = i % 2 ? 0 : 255;
    mostlyMid[0] = 0;
    mostlyMid[15] = 255;
    // The first two bytes are the alpha endpoints and the other six hold sixteen 3-bit indices
    // from the lowest bit; a tile of one value puts it in the first endpoint with every index 0.
    const Case cases[] = {
        {"all opaque", {255}, {255, 0, 0, 0, 0, 0, 0, 0}},
        {"all transparent", {0}, {0, 0, 0, 0, 0, 0, 0, 0}},
        // Eight values with hi 255 and lo 0: odd pixels take index 1, at bits 3, 9, 15, ... 45.
        {"only 0 and 255", checker, {255, 0, 0x08, 0x82, 0x20, 0x08, 0x82, 0x20}},
        // Eight values miss 128 by 17 each (E8 = 4046); six values 128..128 with 0 and 255 are
        // exact: pixel 0 takes index 6, pixel 15 index 7.
        {"128 with one 0 and one 255", mostlyMid, {128, 128, 0x06, 0, 0, 0, 0, 0xE0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RgbaImage image = Filled(4, 4, 90, 90, 90, 0);
        for (int i = 0; i < 16; ++i)
            image.rgba[4 * i + 3] = c.alphas.size() == 1 ? c.alphas[0] : c.alphas[i];
        const Bytes block = Encode(1, image, Zel::PF_DXT5);
        EXPECT_EQ(Bytes(block.begin(), block.begin() + 8), c.expected);
    }
}

TEST(DxtEncoder, RefusesOtherModeAndFormatPairsWithoutWriting) {
    const Bytes source = Filled(4, 4, 1, 2, 3, 4).Bgra();
    // Other tests accept mode 1 with DXT1, DXT3 and DXT5 and mode 2 with DXT1; each pair listed
    // here must fail.
    const std::pair<int, std::uint32_t> refused[] = {
        {1, Zel::PF_DXT2}, {1, Zel::PF_DXT4}, {1, Zel::PF_A8R8G8B8}, {2, Zel::PF_DXT3},
        {2, Zel::PF_DXT5}, {0, Zel::PF_DXT1}, {3, Zel::PF_DXT1}};
    for (auto [mode, format] : refused) {
        Bytes out(16, 0xCD);
        EXPECT_FALSE(Zel::DxtEncodeImage(mode, source.data(), 4, 4, format, out.data()))
            << mode << " " << format;
        // A refused call must leave the 0xCD fill untouched.
        EXPECT_EQ(out, Bytes(16, 0xCD));
    }
    Bytes out(16);
    // A null source and a zero width must fail too.
    EXPECT_FALSE(Zel::DxtEncodeImage(1, nullptr, 4, 4, Zel::PF_DXT5, out.data()));
    EXPECT_FALSE(Zel::DxtEncodeImage(1, source.data(), 0, 4, Zel::PF_DXT5, out.data()));
}

TEST(DxtEncoder, ModeTwoEncodesAsIfOpaque) {
    RgbaImage clear = ZelFixtures::MakePatternImage(8, 8);
    RgbaImage opaque = clear;
    // Every alpha forced to 255: mode 2 on the original must give the same blocks as mode 1 on
    // this copy, so mode 2 ignores the source's alpha.
    for (std::size_t i = 3; i < opaque.rgba.size(); i += 4) opaque.rgba[i] = 255;
    EXPECT_EQ(Encode(2, clear, Zel::PF_DXT1), Encode(1, opaque, Zel::PF_DXT1));
}

// Encode, decode with the reference decoder and compare. The colour bounds are what this encoder
// reaches on these images plus about 15% (NVIDIA Texture Tools' fastest DXT1 gives 5.1, 8.5 and
// 30.7 on the same three images); a colour block decoded in the wrong mode or endpoints off by a
// step break them by far.
TEST(DxtEncoder, EncodeDecodeErrorStaysWithinBounds) {
    struct Case {
        const char* name;
        RgbaImage image;
        double colourRmse, alphaRmse;
    };
    const Case cases[] = {
        {"smooth 64x48", ZelFixtures::MakeSmoothImage(64, 48), 8.0, 3.0},
        {"smooth 37x21 (partial tiles)", ZelFixtures::MakeSmoothImage(37, 21, 7), 13.0, 3.0},
        {"pattern 32x32", ZelFixtures::MakePatternImage(32, 32), 41.0, 6.0},
    };
    for (const auto& c : cases) {
        for (int version : {1, 3, 5}) {
            SCOPED_TRACE(testing::Message() << c.name << " DXT" << version);
            // Maps the DXT version onto its pixel format for Encode; the version alone goes to the
            // reference decoder.
            const std::uint32_t format = version == 1   ? Zel::PF_DXT1
                                         : version == 3 ? Zel::PF_DXT3
                                                        : Zel::PF_DXT5;
            const Bytes blocks = Encode(1, c.image, format);
            const RgbaImage decoded =
                ZelFixtures::DecodeDxtImage(version, blocks.data(), c.image.width, c.image.height);
            EXPECT_LT(ZelFixtures::RgbaRmse(decoded, c.image, false), c.colourRmse);
            if (version == 1) {
                for (std::size_t i = 3; i < decoded.rgba.size(); i += 4)
                    ASSERT_EQ(decoded.rgba[i], 255) << "DXT1 never makes transparent pixels";
                continue;
            }
            // Alpha alone: DXT3 keeps 4 bits (error up to 15), DXT5 interpolates.
            double sum = 0;
            for (std::size_t i = 3; i < decoded.rgba.size(); i += 4) {
                const double d = double(decoded.rgba[i]) - c.image.rgba[i];
                sum += d * d;
            }
            // Root mean square over pixels: the sum of squared alpha differences divided by the
            // pixel count, which is size / 4.
            const double alphaRmse = std::sqrt(sum / (decoded.rgba.size() / 4));
            // DXT3 gets the looser 10.0 whatever the case's own bound, since 4-bit alpha alone can
            // be off by up to 15.
            EXPECT_LT(alphaRmse, version == 3 ? 10.0 : c.alphaRmse);
            for (std::size_t b = 0; b < blocks.size(); b += 16) {
                // Bytes 8-11 of each 16-byte block hold the colour endpoints c0 and c1, low byte
                // first; c0 >= c1 is the four-colour order checked here.
                const unsigned c0 = blocks[b + 8] | blocks[b + 9] << 8;
                const unsigned c1 = blocks[b + 10] | blocks[b + 11] << 8;
                ASSERT_GE(c0, c1) << "colour blocks of DXT3/DXT5 are written in four-colour order";
            }
        }
    }
}

// Images that reach every branch of the encoder: noise, smooth ramps with partial edge tiles,
// tiles of two or three colours (some close enough to be pushed apart), and alphas mixing 0, 255
// and values in between. Generated here so that nothing outside the test can change them.
std::vector<RgbaImage> RecordedImageSet() {
    std::uint32_t state = 12345;
    // A 32-bit linear congruential generator with a fixed seed, returning its top byte, so the
    // images come out the same on every run; the images draw from it in a fixed order, so any
    // added or moved call to next changes every later pixel and every recorded hash below.
    auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return static_cast<std::uint8_t>(state >> 24);
    };
    std::vector<RgbaImage> images;
    RgbaImage noise{64, 64, {}};
    for (int i = 0; i < 64 * 64 * 4; ++i) noise.rgba.push_back(next());
    images.push_back(noise);

    // 61 x 37 has neither side a multiple of 4, so the last tile column and row are partial; alpha
    // (x * y) % 256 mixes 0, small and large values.
    RgbaImage ramp{61, 37, {}};
    for (std::uint32_t y = 0; y < ramp.height; ++y)
        for (std::uint32_t x = 0; x < ramp.width; ++x)
            ramp.rgba.insert(
                ramp.rgba.end(),
                {static_cast<std::uint8_t>(x * 4), static_cast<std::uint8_t>(y * 6 + x),
                 static_cast<std::uint8_t>(255 - x * 3), static_cast<std::uint8_t>((x * y) % 256)});
    images.push_back(ramp);

    // Per tile: a base colour, a second one near or far from it, and an alpha rule.
    RgbaImage tiles{48, 48, {}};
    tiles.rgba.resize(48 * 48 * 4);
    // 48 x 48 is 12 x 12 tiles, filled one tile at a time.
    for (int ty = 0; ty < 12; ++ty)
        for (int tx = 0; tx < 12; ++tx) {
            std::uint8_t base[3] = {next(), next(), next()}, other[3];
            // Tiles with (tx + ty) % 3 == 0 get a second colour within 3 of the base per channel,
            // the rest within 96; next() % (2 * spread + 1) - spread covers -spread to +spread
            // before clamping.
            const int spread = (tx + ty) % 3 == 0 ? 3 : 96;
            for (int c = 0; c < 3; ++c)
                other[c] = static_cast<std::uint8_t>(
                    std::clamp(base[c] + (next() % (2 * spread + 1)) - spread, 0, 255));
            // Six alpha rules by tile: all 255; 0 or 255 by the top bit of pick; 0, 255 or
            // 100..131 by its top two bits; random; 120..124; and 3..10 in the first two rows
            // against 243..250 in the last two.
            const int alphaRule = (tx * 5 + ty) % 6;
            for (int k = 0; k < 16; ++k) {
                const std::uint8_t pick = next();
                // Pixel k of the tile lies at row k / 4, column k % 4 inside it.
                std::uint8_t* p = &tiles.rgba[4 * ((ty * 4 + k / 4) * 48 + tx * 4 + k % 4)];
                const std::uint8_t* from = (pick & 1) ? other : base;
                // When bits 1 and 2 of pick are both set (a quarter of the pixels) the pixel takes
                // the channel mean of the two colours; otherwise bit 0 picks other or base.
                if ((pick & 6) == 6)  // a third colour between the two
                    for (int c = 0; c < 3; ++c)
                        p[c] = static_cast<std::uint8_t>((base[c] + other[c]) / 2);
                else
                    for (int c = 0; c < 3; ++c) p[c] = from[c];
                static constexpr std::uint8_t kEnds[2] = {0, 255};
                switch (alphaRule) {
                    case 0:
                        p[3] = 255;
                        break;
                    case 1:
                        p[3] = kEnds[pick >> 7];
                        break;
                    case 2:
                        p[3] = (pick >> 6) == 0   ? 0
                               : (pick >> 6) == 1 ? 255
                                                  : static_cast<std::uint8_t>(100 + (pick & 31));
                        break;
                    case 3:
                        // This rule draws one more value per pixel, which shifts the sequence for
                        // every later tile.
                        p[3] = static_cast<std::uint8_t>(next());
                        break;
                    case 4:
                        p[3] = static_cast<std::uint8_t>(120 + (pick % 5));
                        break;
                    default:
                        p[3] = static_cast<std::uint8_t>(k < 8 ? 3 + (pick & 7) : 250 - (pick & 7));
                        break;
                }
            }
        }
    images.push_back(tiles);

    // 3 x 2 is smaller than one tile in both directions.
    RgbaImage tiny{3, 2, {}};
    for (int i = 0; i < 3 * 2 * 4; ++i) tiny.rgba.push_back(next());
    images.push_back(tiny);
    return images;
}

std::uint64_t Fnv1a(const Bytes& bytes) {
    // The 64-bit FNV-1a offset basis and prime; each byte is XORed in, then the product wraps
    // modulo 2^64.
    std::uint64_t h = 14695981039346656037ull;
    for (std::uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
    return h;
}

TEST(DxtEncoder, BlocksMatchThoseRecordedFromTheReferenceEncoder) {
    struct Mode {
        int mode;
        std::uint32_t format;
    };
    const Mode modes[] = {
        {1, Zel::PF_DXT1}, {2, Zel::PF_DXT1}, {1, Zel::PF_DXT3}, {1, Zel::PF_DXT5}};
    // FNV-1a of the whole block output, per image (rows) and mode (columns).
    static constexpr std::uint64_t kRecorded[4][4] = {
        {0xf324001ac30ebd32ull, 0xf324001ac30ebd32ull, 0x8a6b9a493525525full,
         0x742efa360a0774baull},
        {0x1db4cb572c6b4b60ull, 0x1db4cb572c6b4b60ull, 0x16c4086a5ae73b1cull,
         0x7424f497121d225dull},
        {0x1e7b2924dcb3d730ull, 0x1e7b2924dcb3d730ull, 0xf3b51f8280e84eecull,
         0x77f2f805a4572df1ull},
        {0xed69432a6f09b155ull, 0xed69432a6f09b155ull, 0x91779b269661d636ull,
         0xa37f23437140f772ull},
    };
    // Row i of kRecorded belongs to image i in the order RecordedImageSet pushes them: noise,
    // ramp, tiles, tiny; columns follow modes.
    const std::vector<RgbaImage> images = RecordedImageSet();
    for (std::size_t i = 0; i < images.size(); ++i)
        for (std::size_t m = 0; m < 4; ++m)
            EXPECT_EQ(Fnv1a(Encode(modes[m].mode, images[i], modes[m].format)), kRecorded[i][m])
                << "image " << i << " mode " << m << std::hex << " got 0x"
                << Fnv1a(Encode(modes[m].mode, images[i], modes[m].format));
}
// Small images of every edge-tile shape, each tile drawn from one of a few kinds: noise, one
// colour, two close colours (pushed apart), two far ones with a third between, and alphas of only
// 0 and 255, in between, or both.
std::vector<RgbaImage> EdgeAndKindImages() {
    // minstd_rand with a fixed seed; next keeps bits 8 to 15 of each draw.
    std::minstd_rand random(777);
    auto next = [&random] { return static_cast<std::uint8_t>(random() >> 8); };
    std::vector<RgbaImage> images;
    for (std::uint32_t w = 1; w <= 11; ++w)
        for (std::uint32_t h = 1; h <= 11; h += (w % 3) + 1) {
            RgbaImage image{w, h, {}};
            // kind 0 is per-channel noise, 1 one colour, 2 close colours (spread 3), 3 and 4 far
            // ones (spread 90); alphaKind 0 gives 0 or 255, 1 gives 20..219, 2 gives 0, 255 or
            // random, 3 the base alpha throughout.
            const int kind = static_cast<int>(w * 7 + h) % 5;
            const int alphaKind = static_cast<int>(w + h * 3) % 4;
            const std::uint8_t base[4] = {next(), next(), next(), next()};
            const int spread = kind == 2 ? 3 : 90;
            for (std::uint32_t i = 0; i < w * h; ++i) {
                const std::uint8_t pick = next();
                for (int c = 0; c < 3; ++c) {
                    int v = base[c];
                    if (kind == 0)
                        v = next();
                    else if (kind >= 2 && (pick & 1))
                        v = std::clamp(
                            v + (pick % 3 == 0 ? spread : -spread) / ((pick & 6) ? 1 : 2), 0, 255);
                    image.rgba.push_back(static_cast<std::uint8_t>(v));
                }
                static constexpr std::uint8_t kEnds[2] = {0, 255};
                image.rgba.push_back(alphaKind == 0   ? kEnds[pick >> 7]
                                     : alphaKind == 1 ? static_cast<std::uint8_t>(next() % 200 + 20)
                                     : alphaKind == 2 ? (pick < 64    ? 0
                                                         : pick < 128 ? 255
                                                                      : next())
                                                      : base[3]);
            }
            images.push_back(image);
        }
    return images;
}

// Both vector paths of the encoder give the same bytes, on every image and mode; the recorded
// blocks above pin the widest path.
TEST(DxtEncoder, Sse2AndAvx2PathsGiveTheSameBlocks) {
    // Skipped unless AVX2 is the widest path, since both paths must run on this processor.
    if (Zel::DxtEncoderWidest() != Zel::DxtEncoderPaths::Avx2)
        GTEST_SKIP() << "the processor has no AVX2";
    std::vector<RgbaImage> images = RecordedImageSet();
    for (RgbaImage& image : EdgeAndKindImages()) images.push_back(std::move(image));
    images.push_back(ZelFixtures::MakeSmoothImage(37, 21, 7));
    images.push_back(ZelFixtures::MakeSkyImage(30, 18));
    const std::pair<int, std::uint32_t> modes[] = {
        {1, Zel::PF_DXT1}, {2, Zel::PF_DXT1}, {1, Zel::PF_DXT3}, {1, Zel::PF_DXT5}};
    for (std::size_t i = 0; i < images.size(); ++i)
        for (auto [mode, format] : modes) {
            SCOPED_TRACE(testing::Message() << "image " << i << " (" << images[i].width << "x"
                                            << images[i].height << ") format " << format);
            // The chosen path stays in force for later calls, so it is set before each encode; the
            // loop always ends on Avx2, the widest.
            Zel::DxtEncoderUsePaths(Zel::DxtEncoderPaths::Sse2);
            const Bytes narrow = Encode(mode, images[i], format);
            Zel::DxtEncoderUsePaths(Zel::DxtEncoderPaths::Avx2);
            const Bytes wide = Encode(mode, images[i], format);
            ASSERT_EQ(narrow, wide);
        }
}
}  // namespace
