#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "Entity/Image/PngDecoder.h"
#include "tests/Entity/Image/ImageExpect.h"
#include "fixtures/ImageFixtures.h"

namespace {

using ZelFixtures::Bytes;
using ZelFixtures::PngSpec;
using ZelTest::Expected;
using ZelTest::Order;
using ZelTest::SameImage;

Zel::DecodedImage Decode(const Bytes& file) {
    return Zel::DecodePngImage(file.data(), file.size());
}

TEST(PngFixture, HeaderMatchesHandTypedBytes) {
    PngSpec spec;
    spec.width = 3;
    spec.height = 2;
    spec.colourType = 3;
    spec.bitDepth = 4;
    spec.interlaced = true;
    const Bytes expected = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0,    0,    0,
                            13,   'I', 'H', 'D', 'R',  0,    0,    0,    3,    0,    0,
                            0,    2,   4,   3,   0,    0,    1,    0x18, 0x5D, 0x4B, 0xBF};
    EXPECT_EQ(ZelFixtures::PngSignatureAndHeader(spec), expected);
}

TEST(PngFixture, ScanlinesOfEachFilterMatchHandComputedBytes) {
    PngSpec spec;
    spec.width = 2;
    spec.height = 2;
    spec.colourType = 0;
    spec.samples = {10, 20, 30, 50};
    const std::pair<int, Bytes> cases[] = {
        {0, {0, 10, 20, 0, 30, 50}}, {1, {1, 10, 10, 1, 30, 20}},
        {2, {2, 10, 20, 2, 20, 30}}, {3, {3, 10, 15, 3, 25, 25}},  // 50 - (30 + 20) / 2
        {4, {4, 10, 10, 4, 20, 20}},  // Paeth(30, 20, 10) = 30 for the second pixel
    };
    for (const auto& [filter, bytes] : cases) {
        spec.filter = filter;
        EXPECT_EQ(ZelFixtures::PngScanlines(spec), bytes) << "filter " << filter;
    }
}

TEST(PngDecoder, TrueColourDecodesUnderEveryFilterWithAndWithoutInterlacing) {
    // 300 x 240 inflates to more than the decoder inflates at a time, so rows straddle its
    // stretches.
    const std::pair<std::uint32_t, std::uint32_t> sizes[] = {{1, 1}, {1, 6},   {2, 9},
                                                             {7, 5}, {33, 17}, {300, 240}};
    for (bool alpha : {false, true}) {
        for (bool interlaced : {false, true}) {
            for (int filter : {0, 1, 2, 3, 4, -1}) {
                for (auto [w, h] : sizes) {
                    SCOPED_TRACE(testing::Message()
                                 << "alpha " << alpha << " interlaced " << interlaced << " filter "
                                 << filter << " " << w << "x" << h);
                    const auto image = ZelFixtures::MakePatternImage(w, h);
                    PngSpec spec = ZelFixtures::PngFromRgba(image, alpha);
                    spec.interlaced = interlaced;
                    spec.filter = filter;
                    const Bytes file = ZelFixtures::WritePng(spec);
                    ASSERT_TRUE(Zel::IsPngImage(file.data(), file.size()));
                    const int channels = alpha ? 4 : 3;
                    EXPECT_TRUE(SameImage(Decode(file), alpha ? 1 : 2, w, h, w * channels,
                                          Expected(image, Order::Rgb, channels)));
                }
            }
        }
    }
}

TEST(PngDecoder, PaletteImagesOfEveryDepthUnpackTheirIndices) {
    const std::pair<int, bool> cases[] = {{1, false}, {2, false}, {4, false}, {8, false},
                                          {1, true},  {2, true},  {4, true},  {8, true}};
    for (auto [depth, interlaced] : cases) {
        for (std::uint32_t width : {1u, 13u, 16u}) {
            SCOPED_TRACE(testing::Message() << "depth " << depth << " interlaced " << interlaced
                                            << " width " << width);
            const auto indexed = ZelFixtures::MakeIndexedImage(width, 7, 1u << std::min(depth, 6));
            PngSpec spec = ZelFixtures::PngFromIndexed(indexed, depth);
            spec.interlaced = interlaced;
            const Bytes file = ZelFixtures::WritePng(spec);
            ASSERT_TRUE(Zel::IsPngImage(file.data(), file.size()));
            EXPECT_TRUE(SameImage(Decode(file), 2, width, 7, width * 3,
                                  Expected(ZelTest::ThroughPalette(indexed), Order::Rgb, 3)));
        }
    }
}

TEST(PngDecoder, TransparencyTableGivesAlphaToTheFirstEntriesAndOpaqueToTheRest) {
    for (bool interlaced : {false, true}) {
        const auto indexed = ZelFixtures::MakeIndexedImage(9, 6, 12);
        PngSpec spec = ZelFixtures::PngFromIndexed(indexed, 8);
        spec.interlaced = interlaced;
        spec.transparency = {0, 64, 128};
        const Bytes file = ZelFixtures::WritePng(spec);
        EXPECT_TRUE(SameImage(
            Decode(file), 1, 9, 6, 36,
            Expected(ZelTest::ThroughPalette(indexed, spec.transparency), Order::Rgb, 4)));
    }
}

TEST(PngDecoder, AnIndexPastThePaletteIsOpaqueBlack) {
    auto indexed = ZelFixtures::MakeIndexedImage(8, 3, 16);
    indexed.paletteRgb.resize(3 * 5);
    PngSpec spec = ZelFixtures::PngFromIndexed(indexed, 4);
    spec.transparency = {7, 7, 7, 7, 7, 7, 7, 7};  // longer than the palette
    const Bytes file = ZelFixtures::WritePng(spec);
    EXPECT_TRUE(
        SameImage(Decode(file), 1, 8, 3, 32,
                  Expected(ZelTest::ThroughPalette(indexed, spec.transparency), Order::Rgb, 4)));
}

TEST(PngDecoder, ImageDataSplitOverSeveralChunksIsJoined) {
    const auto image = ZelFixtures::MakePatternImage(20, 9);
    PngSpec spec = ZelFixtures::PngFromRgba(image, true);
    spec.idatPieces = 5;
    EXPECT_TRUE(SameImage(Decode(ZelFixtures::WritePng(spec)), 1, 20, 9, 80,
                          Expected(image, Order::Rgb, 4)));
}

// A file built from parts, so that single parts can be wrong.
Bytes Assemble(const PngSpec& spec, const Bytes& scanlines) {
    Bytes file = ZelFixtures::PngSignatureAndHeader(spec);
    if (!spec.palette.empty())
        ZelFixtures::AppendPngChunk(file, "PLTE", spec.palette);
    ZelFixtures::AppendPngChunk(file, "IDAT", ZelFixtures::ZlibCompress(scanlines));
    ZelFixtures::AppendPngChunk(file, "IEND", {});
    return file;
}

TEST(PngDecoder, RefusesTypesAndDepthsOutsideTheAcceptedSet) {
    const auto image = ZelFixtures::MakePatternImage(4, 4);
    struct Case {
        std::uint8_t colourType, depth;
        bool interlaced;
    };
    const Case refused[] = {{7, 8, false},  {10, 8, false}, {11, 8, false},   {14, 8, false},
                            {15, 8, false}, {1, 8, false},  {5, 8, false},    {3, 16, false},
                            {2, 4, false},  {4, 2, true},   {4, 4, false},    {6, 2, true},
                            {0, 12, false}, {0, 32, false}, {6, 8 | 1, false}};
    for (const auto& c : refused) {
        SCOPED_TRACE(testing::Message() << "type " << int(c.colourType) << " depth " << int(c.depth)
                                        << " interlaced " << c.interlaced);
        PngSpec spec = ZelFixtures::PngFromRgba(image, true);
        spec.colourType = c.colourType;
        spec.bitDepth = c.depth;
        spec.interlaced = c.interlaced;
        spec.samples.assign(4 * 4 * 8, 1);
        spec.palette = {1, 2, 3};
        const Bytes file = ZelFixtures::WritePng(spec);
        EXPECT_FALSE(Zel::IsPngImage(file.data(), file.size()));
        Zel::DecodedImage decoded;
        EXPECT_STREQ(Zel::ReadPngImage(file.data(), file.size(), decoded),
                     "PNG colour type and bit depth not supported");
        EXPECT_TRUE(decoded.IsEmpty());
    }
}

// Grey, grey with alpha and 16-bit files, and grey and true-colour files keyed by tRNS, each
// whole and interlaced: samples as the file holds them (one value a pixel below 8 bits), pixels as
// the decoder must give them (R, G, B and, for format 1, A).
TEST(PngDecoder, EveryColourTypeAndDepthGivesThePixelsOfItsTable) {
    constexpr std::uint32_t kWidth = 5, kHeight = 3;  // rows below 8 bits end inside a byte
    using Pixel = std::function<Bytes(std::uint32_t)>;
    struct Case {
        const char* name;
        std::uint8_t colourType, depth;
        Bytes transparency;
        Pixel sample;  // the file's bytes (or value) of pixel i
        std::uint32_t format;
        Pixel expected;
    };
    auto u8 = [](std::uint32_t v) { return std::uint8_t(v); };
    auto grey = [&](std::uint32_t g) { return Bytes{u8(g), u8(g), u8(g)}; };
    auto greyA = [&](std::uint32_t g, std::uint32_t a) {
        return Bytes{u8(g), u8(g), u8(g), u8(a)};
    };
    const Case cases[] = {
        {"grey 1",
         0,
         1,
         {},
         [&](std::uint32_t i) { return Bytes{u8(i % 2)}; },
         2,
         [&](std::uint32_t i) { return grey(i % 2 ? 255 : 0); }},
        {"grey 2",
         0,
         2,
         {},
         [&](std::uint32_t i) { return Bytes{u8(i % 4)}; },
         2,
         [&](std::uint32_t i) { return grey((i % 4) * 85); }},
        {"grey 4",
         0,
         4,
         {},
         [&](std::uint32_t i) { return Bytes{u8(i)}; },
         2,
         [&](std::uint32_t i) { return grey(i * 17); }},
        {"grey 8",
         0,
         8,
         {},
         [&](std::uint32_t i) { return Bytes{u8(i * 17)}; },
         2,
         [&](std::uint32_t i) { return grey(i * 17); }},
        {"grey 16",
         0,
         16,
         {},
         [&](std::uint32_t i) {
             return Bytes{u8(i * 16), u8(255 - i)};
         },
         2,
         [&](std::uint32_t i) { return grey(i * 16); }},
        {"grey alpha 8",
         4,
         8,
         {},
         [&](std::uint32_t i) {
             return Bytes{u8(i * 16), u8(255 - i * 8)};
         },
         1,
         [&](std::uint32_t i) { return greyA(i * 16, 255 - i * 8); }},
        {"grey alpha 16",
         4,
         16,
         {},
         [&](std::uint32_t i) {
             return Bytes{u8(i * 16), 7, u8(200 - i), 9};
         },
         1,
         [&](std::uint32_t i) { return greyA(i * 16, 200 - i); }},
        {"true colour 16",
         2,
         16,
         {},
         [&](std::uint32_t i) { return Bytes{u8(i * 16), 1, u8(i), 2, u8(250 - i), 3}; },
         2,
         [&](std::uint32_t i) {
             return Bytes{u8(i * 16), u8(i), u8(250 - i)};
         }},
        {"true colour alpha 16",
         6,
         16,
         {},
         [&](std::uint32_t i) {
             return Bytes{u8(i), 0, u8(2 * i), 0, u8(3 * i), 0, u8(100 + i), 0};
         },
         1,
         [&](std::uint32_t i) {
             return Bytes{u8(i), u8(2 * i), u8(3 * i), u8(100 + i)};
         }},
        {"grey 2 keyed",
         0,
         2,
         {0, 2},
         [&](std::uint32_t i) { return Bytes{u8(i % 4)}; },
         1,
         [&](std::uint32_t i) { return greyA((i % 4) * 85, i % 4 == 2 ? 0 : 255); }},
        {"grey 8 keyed",
         0,
         8,
         {0, 34},
         [&](std::uint32_t i) { return Bytes{u8(i * 17)}; },
         1,
         [&](std::uint32_t i) { return greyA(i * 17, i == 2 ? 0 : 255); }},
        // Pixels 4 and 5 share their high byte; only the one whose low byte is the key's is
        // transparent.
        {"grey 16 keyed",
         0,
         16,
         {0x20, 0x05},
         [&](std::uint32_t i) {
             return Bytes{u8(i / 2 * 16), u8(i % 2 ? 4 : 5)};
         },
         1,
         [&](std::uint32_t i) { return greyA(i / 2 * 16, i == 4 ? 0 : 255); }},
        // Every pixel matches the key in red and green; only a match in blue too is keyed.
        {"true colour 8 keyed",
         2,
         8,
         {0, 10, 0, 20, 0, 30},
         [&](std::uint32_t i) {
             return Bytes{10, 20, u8(i * 15)};
         },
         1,
         [&](std::uint32_t i) {
             return Bytes{10, 20, u8(i * 15), u8(i == 2 ? 0 : 255)};
         }},
        {"true colour 16 keyed",
         2,
         16,
         {0, 10, 0, 20, 1, 30},
         [&](std::uint32_t i) { return Bytes{0, 10, 0, 20, u8(i % 3), 30}; },
         1,
         [&](std::uint32_t i) {
             return Bytes{0, 0, u8(i % 3), u8(i % 3 == 1 ? 0 : 255)};
         }},
        // A key no sample of the depth can hold, and a key of the wrong length, key nothing.
        {"grey 2 key out of range",
         0,
         2,
         {0, 9},
         [&](std::uint32_t i) { return Bytes{u8(i % 4)}; },
         2,
         [&](std::uint32_t i) { return grey((i % 4) * 85); }},
        {"true colour key too short",
         2,
         8,
         {0, 10},
         [&](std::uint32_t i) {
             return Bytes{10, 20, u8(i)};
         },
         2,
         [&](std::uint32_t i) {
             return Bytes{10, 20, u8(i)};
         }},
        // Types with alpha of their own have no key.
        {"grey alpha with tRNS",
         4,
         8,
         {0, 16},
         [&](std::uint32_t i) {
             return Bytes{u8(i * 16), 77};
         },
         1,
         [&](std::uint32_t i) { return greyA(i * 16, 77); }},
    };
    for (const auto& c : cases) {
        for (bool interlaced : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.name << " interlaced " << interlaced);
            PngSpec spec;
            spec.width = kWidth;
            spec.height = kHeight;
            spec.colourType = c.colourType;
            spec.bitDepth = c.depth;
            spec.interlaced = interlaced;
            spec.transparency = c.transparency;
            Bytes expected;
            for (std::uint32_t i = 0; i < kWidth * kHeight; ++i) {
                const Bytes sample = c.sample(i), pixel = c.expected(i);
                spec.samples.insert(spec.samples.end(), sample.begin(), sample.end());
                expected.insert(expected.end(), pixel.begin(), pixel.end());
            }
            const Bytes file = ZelFixtures::WritePng(spec);
            ASSERT_TRUE(Zel::IsPngImage(file.data(), file.size()));
            const std::uint32_t bytes = c.format == 1 ? 4 : 3;
            EXPECT_TRUE(
                SameImage(Decode(file), c.format, kWidth, kHeight, kWidth * bytes, expected));
        }
    }
}

TEST(PngDecoder, RefusesBrokenStructureAndData) {
    const auto image = ZelFixtures::MakePatternImage(6, 5);
    const PngSpec spec = ZelFixtures::PngFromRgba(image, false);
    const Bytes scanlines = ZelFixtures::PngScanlines(spec);
    struct Case {
        const char* name;
        std::function<Bytes()> make;
        bool testPasses;
    };
    const Case cases[] = {
        {"bad signature",
         [&] {
             Bytes f = ZelFixtures::WritePng(spec);
             f[1] = 'Q';
             return f;
         },
         false},
        {"first chunk not IHDR",
         [&] {
             Bytes f = ZelFixtures::WritePng(spec);
             f[12] = 'X';
             return f;
         },
         false},
        {"compression method 1",
         [&] {
             Bytes f = ZelFixtures::WritePng(spec);
             f[26] = 1;
             return f;
         },
         false},
        {"filter method 1",
         [&] {
             Bytes f = ZelFixtures::WritePng(spec);
             f[27] = 1;
             return f;
         },
         false},
        {"shorter than IHDR",
         [&] {
             Bytes f = ZelFixtures::WritePng(spec);
             f.resize(28);
             return f;
         },
         false},
        {"no IDAT",
         [&] {
             Bytes f = ZelFixtures::PngSignatureAndHeader(spec);
             ZelFixtures::AppendPngChunk(f, "IEND", {});
             return f;
         },
         true},
        {"palette without PLTE",
         [&] {
             PngSpec p = ZelFixtures::PngFromIndexed(ZelFixtures::MakeIndexedImage(6, 5, 4), 8);
             p.palette.clear();
             return ZelFixtures::WritePng(p);
         },
         true},
        {"one row short",
         [&] { return Assemble(spec, Bytes(scanlines.begin(), scanlines.end() - 19)); }, true},
        {"one byte long",
         [&] {
             Bytes longer = scanlines;
             longer.push_back(0);
             return Assemble(spec, longer);
         },
         true},
        {"far too much data", [&] { return Assemble(spec, Bytes(1 << 20, 0)); }, true},
        {"filter type 5",
         [&] {
             Bytes bad = scanlines;
             bad[19 * 2] = 5;
             return Assemble(spec, bad);
         },
         true},
        {"filter type 5 inside an interlaced image",
         [&] {
             PngSpec interlaced = spec;
             interlaced.interlaced = true;
             Bytes bad = ZelFixtures::PngScanlines(interlaced);
             bad[bad.size() - 19] = 5;  // the last row of the last pass
             return Assemble(interlaced, bad);
         },
         true},
        {"corrupt zlib stream",
         [&] {
             Bytes f = ZelFixtures::WritePng(spec);
             f[33 + 8 + 4] ^= 0xFF;  // inside the first IDAT's data
             return f;
         },
         true},
        {"chunk length past the end",
         [&] {
             Bytes f = ZelFixtures::WritePng(spec);
             f[33] = 0x7F;  // IDAT length
             return f;
         },
         true},
        {"zero width",
         [&] {
             Bytes f = ZelFixtures::WritePng(spec);
             f[19] = 0;
             return f;
         },
         true},
        {"width 16385",
         [&] {
             Bytes f = ZelFixtures::WritePng(spec);
             f[16] = 0, f[17] = 0, f[18] = 0x40, f[19] = 0x01;
             return f;
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes file = c.make();
        EXPECT_EQ(Zel::IsPngImage(file.data(), file.size()), c.testPasses);
        EXPECT_TRUE(Decode(file).IsEmpty());
    }
}

// The file with the CRC of its chunk of the given type (the first, or the one counted by which)
// changed.
Bytes WithCrcBroken(Bytes file, const char* type, int which = 0) {
    for (std::size_t at = 8; at + 12 <= file.size();) {
        const std::size_t length = std::size_t(file[at]) << 24 | std::size_t(file[at + 1]) << 16 |
                                   std::size_t(file[at + 2]) << 8 | file[at + 3];
        if (std::memcmp(file.data() + at + 4, type, 4) == 0 && which-- == 0) {
            file[at + 8 + length + 3] ^= 0x40;
            return file;
        }
        at += 12 + length;
    }
    ADD_FAILURE() << "no " << type << " chunk";
    return file;
}

// A critical chunk whose CRC is wrong refuses the file, naming the chunk; an ancillary one is
// ignored, as the format allows; a damaged signature is named as such.
TEST(PngDecoder, CriticalChunkCrcsAreCheckedAndAncillaryOnesIgnored) {
    const auto indexed = ZelFixtures::MakeIndexedImage(6, 5, 12);
    PngSpec spec = ZelFixtures::PngFromIndexed(indexed, 4);
    spec.transparency = {0, 64, 128};
    const Bytes file = ZelFixtures::WritePng(spec);
    Bytes withText(file.begin(), file.end() - 12);
    ZelFixtures::AppendPngChunk(withText, "tEXt", {'a', 0, 'b'});
    withText = WithCrcBroken(withText, "tEXt");
    ZelFixtures::AppendPngChunk(withText, "IEND", {});
    Bytes lineEnds = file;
    lineEnds.erase(lineEnds.begin() + 4);  // "\r\n" turned to "\n" by a text-mode copy
    Bytes changed = file;
    changed[0] = 0x88;
    // Image data in three chunks, the stream read through the first two before the last.
    PngSpec split = spec;
    split.idatPieces = 3;
    const Bytes pieces = ZelFixtures::WritePng(split);
    // An empty IDAT chunk after the data, its CRC wrong.
    Bytes emptyIdat(file.begin(), file.end() - 12);
    ZelFixtures::AppendPngChunk(emptyIdat, "IDAT", {});
    emptyIdat = WithCrcBroken(emptyIdat, "IDAT", 1);
    ZelFixtures::AppendPngChunk(emptyIdat, "IEND", {});
    struct Case {
        const char* name;
        Bytes file;
        const char* reason;  // null: decodes
        std::vector<std::uint8_t> transparency;
    };
    const Case cases[] = {
        {"IHDR", WithCrcBroken(file, "IHDR"), "PNG IHDR chunk CRC mismatch", {}},
        {"PLTE", WithCrcBroken(file, "PLTE"), "PNG PLTE chunk CRC mismatch", {}},
        {"IDAT", WithCrcBroken(file, "IDAT"), "PNG IDAT chunk CRC mismatch", {}},
        {"IEND", WithCrcBroken(file, "IEND"), "PNG IEND chunk CRC mismatch", {}},
        {"first of three IDAT",
         WithCrcBroken(pieces, "IDAT", 0),
         "PNG IDAT chunk CRC mismatch",
         {}},
        {"middle of three IDAT",
         WithCrcBroken(pieces, "IDAT", 1),
         "PNG IDAT chunk CRC mismatch",
         {}},
        {"last of three IDAT", WithCrcBroken(pieces, "IDAT", 2), "PNG IDAT chunk CRC mismatch", {}},
        {"empty IDAT", emptyIdat, "PNG IDAT chunk CRC mismatch", {}},
        {"three IDAT", pieces, nullptr, spec.transparency},
        {"tRNS", WithCrcBroken(file, "tRNS"), nullptr, {}},
        {"tEXt", withText, nullptr, spec.transparency},
        {"line ends", lineEnds, "PNG signature damaged", {}},
        {"first byte", changed, "PNG signature damaged", {}},
        {"not a PNG", Bytes(60, 0x42), "not a PNG file", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Zel::DecodedImage decoded;
        const char* reason = Zel::ReadPngImage(c.file.data(), c.file.size(), decoded);
        if (c.reason) {
            EXPECT_STREQ(reason, c.reason);
            EXPECT_TRUE(decoded.IsEmpty());
            EXPECT_TRUE(Decode(c.file).IsEmpty());
            continue;
        }
        EXPECT_EQ(reason, nullptr);
        const std::uint32_t bytes = c.transparency.empty() ? 3 : 4;
        EXPECT_TRUE(SameImage(
            decoded, bytes == 4 ? 1 : 2, 6, 5, 6 * bytes,
            Expected(ZelTest::ThroughPalette(indexed, c.transparency), Order::Rgb, int(bytes))));
    }
}

}  // namespace
