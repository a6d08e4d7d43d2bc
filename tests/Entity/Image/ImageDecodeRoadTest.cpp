// The decode road of the image resource: files to surfaces, the path rules (scale level and
// compression), mip chains, DXT compression, the ".dds" preference and the loader's log lines.
#include <cmath>
#include <functional>

#include "Device/PixelFormat.h"
#include "fixtures/DxtReference.h"
#include "tests/Entity/Image/ImageResourceFixture.h"

namespace {

using ZelFixtures::Bytes;
using ZelFixtures::RgbaImage;
using ImageDecodeRoad = ZelTest::ImageResourceTest;

TEST(ImageLoadRule, PathsChooseScaleAndCompression) {
    struct Case {
        const char* path;
        int level;
        int expectedLevel;
        bool compress;
    };
    // As these cases show, paths holding "shaders" with a ui or effect folder, in any case and
    // with either slash, lose one level (not below 0) and are not compressed; backslashed
    // role\makeup paths get level 0 and no compression; all other paths keep the level and
    // compress.
    const Case cases[] = {
        {"..\\Data\\Models\\body.png", 2, 2, true},
        {"..\\resources\\media\\shaders\\ui\\button.png", 2, 1, false},
        {"../Resources/Media/Shaders/UI/button.png", 1, 0, false},
        {"shaders\\effects\\item_effect\\glow.tga", 0, 0, false},
        {"SHADERS/x/UI_EFFECT/a.dds", 2, 1, false},
        {"data\\ui\\button.png", 2, 2, true},   // "ui" without "shaders"
        {"shaders\\guide\\a.png", 2, 2, true},  // "ui" inside a word, no separator before it
        {"role\\makeup\\female\\lips.png", 2, 0, false},
        {"Role\\MakeUp\\Male\\brow.png", 1, 0, false},
        {"role/makeup/female/lips.png", 2, 2, true},  // the make-up rule looks for backslashes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // GetLoadRule is static and reads nothing but the path and the level given.
        const Zel::Image::LoadRule rule = Zel::Image::GetLoadRule(c.path, c.level);
        EXPECT_EQ(rule.scaleLevel, c.expectedLevel);
        EXPECT_EQ(rule.compress, c.compress);
    }
}

TEST_F(ImageDecodeRoad, EachFormatBecomesItsLevelZeroSurface) {
    const RgbaImage image = ZelFixtures::MakePatternImage(7, 5);
    // An 8 x 8 DXT5 image is 2 x 2 blocks of 16 bytes; the patterned bytes must come through
    // unchanged as the surface.
    Bytes blocks(16 * 2 * 2);
    for (std::size_t i = 0; i < blocks.size(); ++i) blocks[i] = BYTE(i * 11 + 3);
    const struct {
        const char* path;
        Bytes file;
        std::uint32_t format;
        std::uint32_t width, height;
        Bytes pixels;
        bool dxt;
    } cases[] = {
        {"a.bmp", ZelFixtures::WriteBmpTrueColour(image, 24, true), Zel::PF_X8R8G8B8, 7, 5,
         Bgra(image, false), false},
        {"b.tga", ZelFixtures::WriteTgaTrueColour(image, 32, false), Zel::PF_A8R8G8B8, 7, 5,
         Bgra(image, true), false},
        {"c.PNG", ZelFixtures::WritePng(ZelFixtures::PngFromRgba(image, true)), Zel::PF_A8R8G8B8, 7,
         5, Bgra(image, true), false},
        {"d.png", ZelFixtures::WritePng(ZelFixtures::PngFromRgba(image, false)), Zel::PF_X8R8G8B8,
         7, 5, Bgra(image, false), false},
        {"e.dds", ZelFixtures::WriteDdsBlocks("DXT5", 8, 8, blocks), Zel::PF_DXT5, 8, 8, blocks,
         true},
        {"f.dds", ZelFixtures::WriteDdsRgb(image, 24, false, 0, false), Zel::PF_X8R8G8B8, 7, 5,
         Bgra(image, false), false},
    };
    // Running sum of every image's size field, which the manager's active byte count must track as
    // images load.
    std::uint32_t bytes = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        Zel::Image* loaded = NewImage(c.path);
        // Write stores the file and returns the path that LoadPreferDds reads.
        ASSERT_TRUE(loaded->LoadPreferDds(Write(c.path, c.file)));
        EXPECT_TRUE(loaded->IsLoaded());
        EXPECT_TRUE(loaded->IsLoadSucceeded());
        EXPECT_EQ(loaded->GetLoadPath(), c.path);
        EXPECT_EQ(loaded->GetFormat(), c.format);
        EXPECT_EQ(loaded->GetMipCount(), 1u);
        EXPECT_EQ(loaded->IsNotDxt(), !c.dxt);
        ASSERT_EQ(loaded->GetSurfaceCount(), 1u);
        const Zel::ImageSurface* surface = loaded->GetFirstSurface();
        EXPECT_EQ(surface->GetWidth(), c.width);
        EXPECT_EQ(surface->GetHeight(), c.height);
        EXPECT_EQ(surface->GetLevel(), 0u);
        EXPECT_EQ(SurfaceBytes(surface), c.pixels);
        // The size field equals the level-0 surface's byte count when no chain or compression
        // applies.
        EXPECT_EQ(loaded->GetSizeField(), c.pixels.size());
        bytes += loaded->GetSizeField();
        EXPECT_EQ(Images()->GetActiveBytes(), bytes);
        // A second decode-road load of a loaded image changes nothing.
        EXPECT_TRUE(loaded->LoadPreferDds(c.path));
        EXPECT_EQ(loaded->GetSurfaceCount(), 1u);
    }
    // The JPEG decoder delivers R, G, B: exchanged like PNG's.
    const RgbaImage smooth = ZelFixtures::MakeSmoothImage(16, 16);
    Zel::Image* jpeg = NewImage("g.jpg");
    ASSERT_TRUE(jpeg->LoadPreferDds(Write("g.JPG", ZelFixtures::WriteJpeg(smooth, 95))));
    EXPECT_EQ(jpeg->GetFormat(), Zel::PF_X8R8G8B8);
    const Bytes expected = Bgra(smooth, false), actual = SurfaceBytes(jpeg->GetFirstSurface());
    ASSERT_EQ(actual.size(), expected.size());
    // JPEG is lossy, so each byte need only stay within 16 of the source.
    for (std::size_t i = 0; i < actual.size(); ++i) EXPECT_NEAR(actual[i], expected[i], 16) << i;
}

TEST_F(ImageDecodeRoad, OnlyTheEnginesOwnDecodersAcceptanceCounts) {
    // Files the D3DX loaders take but the engine's decoders refuse.
    const auto indexed = ZelFixtures::MakeIndexedImage(4, 4, 3);
    const struct {
        const char* path;
        Bytes file;
    } cases[] = {
        {"rle.tga", ZelFixtures::TgaRunLength(ZelFixtures::WriteTgaGrey(indexed, false))},
        {"grey.jpg", ZelFixtures::WriteGreyJpeg(8, 8)},
        {"a.jpeg", ZelFixtures::WriteJpeg(ZelFixtures::MakeSmoothImage(8, 8), 90)},   // kind 6
        {"png.bmp", ZelFixtures::WritePng(ZelFixtures::PngFromIndexed(indexed, 8))},  // by name
    };
    // Each refused file must leave nothing behind: no surfaces, format 0, and no bytes counted by
    // the manager (checked after the loop).
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        Zel::Image* image = NewImage(c.path);
        EXPECT_FALSE(image->LoadPreferDds(Write(c.path, c.file)));
        EXPECT_FALSE(image->IsLoaded());
        EXPECT_EQ(image->GetSurfaceCount(), 0u);
        EXPECT_EQ(image->GetFormat(), 0u);
    }
    EXPECT_EQ(Images()->GetActiveBytes(), 0u);
}

// PNG files of the forms beyond 8-bit true colour and palette become their surfaces (B, G, R, A);
// a file with a bad critical-chunk CRC or a damaged signature is refused, and the log names the
// file and why.
TEST_F(ImageDecodeRoad, PngFilesOfEveryFormLoadAndBrokenOnesAreRefusedWithTheirReason) {
    ZelFixtures::PngSpec grey16;
    grey16.width = 4;
    grey16.height = 2;
    grey16.colourType = 0;
    grey16.bitDepth = 16;
    grey16.interlaced = true;
    // 16-bit samples are stored high byte first: high byte i, low byte 0xEE, so the surface keeps
    // i in B, G and R with alpha 255.
    for (std::uint8_t i = 0; i < 8; ++i) grey16.samples.insert(grey16.samples.end(), {i, 0xEE});
    ZelFixtures::PngSpec keyed;
    keyed.width = 4;
    keyed.height = 2;
    keyed.colourType = 2;
    // Each pixel is R 1, G 2, B i; the 16-bit tRNS key (1, 2, 5) makes pixel 5 alone transparent.
    for (std::uint8_t i = 0; i < 8; ++i) keyed.samples.insert(keyed.samples.end(), {1, 2, i});
    keyed.transparency = {0, 1, 0, 2, 0, 5};
    ZelFixtures::PngSpec greyAlpha = grey16;
    greyAlpha.colourType = 4;
    greyAlpha.bitDepth = 8;
    greyAlpha.interlaced = false;  // the same bytes: grey i, alpha 0xEE
    struct Case {
        const char* path;
        Bytes file;
        std::uint32_t format;
        std::function<Bytes(std::uint8_t)> texel;  // B, G, R, A of pixel i
    };
    const Case loads[] = {
        {"grey16.png", ZelFixtures::WritePng(grey16), Zel::PF_X8R8G8B8,
         [](std::uint8_t i) {
             return Bytes{i, i, i, 255};
         }},
        {"keyed.png", ZelFixtures::WritePng(keyed), Zel::PF_A8R8G8B8,
         [](std::uint8_t i) {
             return Bytes{i, 2, 1, std::uint8_t(i == 5 ? 0 : 255)};
         }},
        {"greyalpha.png", ZelFixtures::WritePng(greyAlpha), Zel::PF_A8R8G8B8,
         [](std::uint8_t i) {
             return Bytes{i, i, i, 0xEE};
         }},
    };
    for (const auto& c : loads) {
        SCOPED_TRACE(c.path);
        Zel::Image* loaded = NewImage(c.path);
        ASSERT_TRUE(loaded->LoadPreferDds(Write(c.path, c.file)));
        EXPECT_EQ(loaded->GetFormat(), c.format);
        Bytes expected;
        for (std::uint8_t i = 0; i < 8; ++i) {
            const Bytes texel = c.texel(i);
            expected.insert(expected.end(), texel.begin(), texel.end());
        }
        EXPECT_EQ(SurfaceBytes(loaded->GetFirstSurface()), expected);
    }

    Bytes badIdat = ZelFixtures::WritePng(keyed);
    badIdat[badIdat.size() - 12 - 1] ^= 1;  // the IDAT chunk's CRC, just before IEND
    Bytes badHeader = ZelFixtures::WritePng(keyed);
    // The 8-byte signature, IHDR's 4-byte length and 4-byte type and its 13 data bytes put the
    // first CRC byte at offset 29.
    badHeader[29] ^= 1;  // IHDR's CRC
    Bytes lineEnds = ZelFixtures::WritePng(keyed);
    lineEnds.erase(lineEnds.begin() + 4);  // a text-mode copy's "\n" for "\r\n"
    const std::pair<const char*, Bytes> refused[] = {
        {"badidat.png", badIdat}, {"badheader.png", badHeader}, {"lineends.png", lineEnds}};
    for (const auto& [path, file] : refused) {
        SCOPED_TRACE(path);
        Zel::Image* image = NewImage(path);
        EXPECT_FALSE(image->LoadPreferDds(Write(path, file)));
        EXPECT_FALSE(image->IsLoaded());
        EXPECT_EQ(image->GetSurfaceCount(), 0u);
    }
    // The log collects every load's lines, so each file and its reason must appear exactly once.
    const std::string log = LogText();
    EXPECT_EQ(Occurrences(log, "badidat.png: PNG IDAT chunk CRC mismatch"), 1) << log;
    EXPECT_EQ(Occurrences(log, "badheader.png: PNG IHDR chunk CRC mismatch"), 1) << log;
    EXPECT_EQ(Occurrences(log, "lineends.png: PNG signature damaged"), 1) << log;
}

TEST_F(ImageDecodeRoad, TheLoaderLogsItsTwoLines) {
    Zel::Image* image = NewImage("missing.png");
    EXPECT_FALSE(image->LoadPreferDds("textures\\missing.png"));
    EXPECT_FALSE(image->IsLoaded());
    EXPECT_EQ(image->GetLoadPath(), "textures\\missing.png");
    // A missing file logs the ReadFileStream failure with the module and function fields, then the
    // load-failure line naming the path.
    std::string log = LogText();
    EXPECT_EQ(Occurrences(log, "ReadFileStream Failed,filename=textures\\missing.png"), 1) << log;
    EXPECT_EQ(Occurrences(log, "FILE=Engine/Entity/Image"), 1) << log;
    EXPECT_EQ(Occurrences(log, "Fun=Zel::Image::LoadFromPackage"), 1) << log;
    EXPECT_EQ(Occurrences(log, "加载贴图失败！load image failed : textures\\missing.png"), 1)
        << log;

    // A file that is there but does not decode: the second line only, and the decoder's reason.
    Zel::Image* broken = NewImage("broken.png");
    EXPECT_FALSE(broken->LoadPreferDds(Write("broken.png", Bytes(60, 0x42))));
    log = LogText();
    // The count stays at 1: the log still holds the missing file's line, and this file was read
    // without failure.
    EXPECT_EQ(Occurrences(log, "ReadFileStream Failed"), 1);
    EXPECT_EQ(Occurrences(log, "加载贴图失败！load image failed : broken.png"), 1);
    EXPECT_EQ(Occurrences(log, "broken.png: not a PNG file"), 1) << log;

    // A side of 1 is logged and the load goes on.
    Zel::Image* thin = NewImage("thin.bmp");
    // A 1 x 4 image logs the side-of-1 line yet loads; its 16 bytes show as 0 KB in the memory
    // line.
    EXPECT_TRUE(thin->LoadPreferDds(
        Write("thin.bmp",
              ZelFixtures::WriteBmpTrueColour(ZelFixtures::MakePatternImage(1, 4), 24, false))));
    log = LogText();
    EXPECT_EQ(Occurrences(log, "贴图尺寸不能为1"), 1);
    EXPECT_EQ(Occurrences(log, "读取贴图thin.bmp，占用内存0 KB"), 1) << log;
}

TEST_F(ImageDecodeRoad, TheDdsSiblingIsPreferredWhenTheSwitchSaysSo) {
    const RgbaImage image = ZelFixtures::MakePatternImage(8, 8);
    Write("tex\\pic.png", ZelFixtures::WritePng(ZelFixtures::PngFromRgba(image, true)));
    Write("tex\\pic.dds", ZelFixtures::WriteDdsBlocks("DXT1", 8, 8, Bytes(32, 0x55)));
    Write("tex\\only.png", ZelFixtures::WritePng(ZelFixtures::PngFromRgba(image, true)));

    // With the switch off, the PNG itself loads although pic.dds exists beside it.
    Zel::Image* off = NewImage("off");
    ASSERT_TRUE(off->LoadPreferDds("tex\\pic.png"));
    EXPECT_EQ(off->GetFormat(), Zel::PF_A8R8G8B8);
    EXPECT_EQ(off->GetLoadPath(), "tex\\pic.png");

    // With PreferDDS on, the ".dds" sibling of the path is tried first and its DXT1 blocks (8 x 8
    // is 4 blocks of 8 bytes) become the image, with the sibling as load path.
    Config()->SetPreferDDS(true);
    Zel::Image* on = NewImage("on");
    ASSERT_TRUE(on->LoadPreferDds("tex\\pic.png"));
    EXPECT_EQ(on->GetFormat(), Zel::PF_DXT1);
    EXPECT_EQ(on->GetLoadPath(), "tex\\pic.dds");
    // Without the sibling the path itself loads, and nothing is reported about the sibling.
    Zel::Image* only = NewImage("only");
    ASSERT_TRUE(only->LoadPreferDds("tex\\only.png"));
    EXPECT_EQ(only->GetLoadPath(), "tex\\only.png");
    // Trying the missing only.dds must not log a read failure.
    EXPECT_EQ(Occurrences(LogText(), "ReadFileStream Failed"), 0);
}

TEST_F(ImageDecodeRoad, ScaleLevelHalvesBothSidesUnlessTheyAreTooSmall) {
    struct Case {
        const char* path;
        int level;
        std::uint32_t width, height;
        std::uint32_t expectedWidth, expectedHeight;
    };
    // At level n both sides shrink by 2^n only when both exceed 2^n: 512 x 8 at level 2 becomes
    // 128 x 2, while 512 x 4 keeps its size.
    const Case cases[] = {
        {"a.bmp", 2, 512, 4, 512, 4},  // 4 does not exceed 2^2
        {"b.bmp", 2, 512, 8, 128, 2},
        {"c.bmp", 1, 16, 6, 8, 3},
        {"d.bmp", 0, 16, 6, 16, 6},
        {"shaders\\ui\\e.bmp", 2, 16, 16, 8, 8},  // one level fewer
        {"shaders\\ui\\f.bmp", 1, 16, 16, 16, 16},
        {"role\\makeup\\female\\g.bmp", 2, 16, 16, 16, 16},  // never scaled
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // The level set here applies to the loads that follow; the path rule then adjusts it per
        // file.
        Zel::SetTextureScaleLevel(c.level);
        const RgbaImage image = ZelFixtures::MakeSmoothImage(c.width, c.height);
        Zel::Image* loaded = NewImage(c.path);
        ASSERT_TRUE(loaded->LoadPreferDds(
            Write(c.path, ZelFixtures::WriteBmpTrueColour(image, 24, false))));
        const Zel::ImageSurface* surface = loaded->GetFirstSurface();
        EXPECT_EQ(surface->GetWidth(), c.expectedWidth);
        EXPECT_EQ(surface->GetHeight(), c.expectedHeight);
        // Scaled surfaces keep 4 bytes per pixel, and the size field follows the scaled data.
        EXPECT_EQ(surface->GetDataSize(), 4 * c.expectedWidth * c.expectedHeight);
        EXPECT_EQ(loaded->GetSizeField(), surface->GetDataSize());
    }
    // DXT data is never scaled.
    Zel::SetTextureScaleLevel(2);
    Zel::Image* dxt = NewImage("h.dds");
    ASSERT_TRUE(dxt->LoadPreferDds(
        Write("h.dds", ZelFixtures::WriteDdsBlocks("DXT1", 16, 16, Bytes(128, 1)))));
    EXPECT_EQ(dxt->GetFirstSurface()->GetWidth(), 16u);
    EXPECT_EQ(dxt->GetFirstSurface()->GetDataSize(), 128u);
}

TEST_F(ImageDecodeRoad, MipChainsHalveDownToFour) {
    const RgbaImage image = ZelFixtures::MakeSmoothImage(256, 64);
    Zel::Image* loaded = NewImage("chain.tga");
    ASSERT_TRUE(loaded->LoadPreferDds(
        Write("chain.tga", ZelFixtures::WriteTgaTrueColour(image, 32, false))));
    ASSERT_TRUE(loaded->BuildMipChain());
    // The chain stops when the shorter side reaches 4, so 256 x 64 gives five levels ending at 16
    // x 4.
    const std::pair<std::uint32_t, std::uint32_t> sizes[] = {
        {256, 64}, {128, 32}, {64, 16}, {32, 8}, {16, 4}};
    ASSERT_EQ(loaded->GetSurfaceCount(), std::size(sizes));
    EXPECT_EQ(loaded->GetMipCount(), 5u);
    for (std::size_t level = 0; level < std::size(sizes); ++level) {
        const Zel::ImageSurface* surface = loaded->GetSurface(level);
        EXPECT_EQ(surface->GetLevel(), level);
        EXPECT_EQ(surface->GetWidth(), sizes[level].first);
        EXPECT_EQ(surface->GetHeight(), sizes[level].second);
    }
    // Each level is the one above resampled with the mip filter: a 2 x 2 blend, so a pixel lies
    // within the range of the four it comes from.
    const Zel::ImageSurface* top = loaded->GetSurface(0);
    const Zel::ImageSurface* next = loaded->GetSurface(1);
    for (std::uint32_t y = 0; y < 32; ++y)
        for (std::uint32_t x = 0; x < 128; ++x)
            for (int k = 0; k < 4; ++k) {
                int low = 255, high = 0;
                for (int d = 0; d < 4; ++d) {
                    // The four source pixels of (x, y) are rows 2y and 2y + 1, columns 2x and 2x +
                    // 1, channel k, at 4 bytes per pixel across a row of 256.
                    const int v = top->GetData()[((2 * y + d / 2) * 256 + 2 * x + d % 2) * 4 + k];
                    low = std::min(low, v);
                    high = std::max(high, v);
                }
                const int v = next->GetData()[(y * 128 + x) * 4 + k];
                EXPECT_TRUE(v >= low && v <= high) << x << "," << y;
            }
    // A chain is built again from level 0; a square 8 x 8 ends at 4 x 4, a 4 x 4 has level 0 only.
    ASSERT_TRUE(loaded->BuildMipChain());
    EXPECT_EQ(loaded->GetSurfaceCount(), 5u);
    Zel::Image* small = NewImage("small.bmp");
    ASSERT_TRUE(small->LoadPreferDds(
        Write("small.bmp",
              ZelFixtures::WriteBmpTrueColour(ZelFixtures::MakePatternImage(4, 9), 24, false))));
    ASSERT_TRUE(small->BuildMipChain());
    // A side of 4 allows no level below 0, so the 4 x 9 image keeps one level and the call still
    // succeeds.
    EXPECT_EQ(small->GetMipCount(), 1u);
    // DXT data has no chain built.
    Zel::Image* dxt = NewImage("d.dds");
    ASSERT_TRUE(dxt->LoadPreferDds(
        Write("d.dds", ZelFixtures::WriteDdsBlocks("DXT1", 16, 16, Bytes(128, 1)))));
    // BuildMipChain refuses DXT data.
    EXPECT_FALSE(dxt->BuildMipChain());
}

TEST_F(ImageDecodeRoad, CompressionBuildsTheChainAndEncodesEveryLevel) {
    // With CompressToDDS on, loading builds the chain and encodes each level: DXT5 for the TGA
    // with alpha, DXT1 for the BMP, none for ui and make-up paths.
    Config()->SetCompressToDDS(true);
    const RgbaImage image = ZelFixtures::MakeSmoothImage(64, 32);
    struct Case {
        const char* path;
        bool alpha;
        bool compressed;
    };
    const Case cases[] = {
        {"body\\skin.tga", true, true},
        {"body\\cloth.bmp", false, true},
        {"shaders\\ui\\icon.tga", true, false},
        {"role\\makeup\\male\\brow.tga", true, false},
    };
    std::uint32_t bytes = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const Bytes file = c.alpha ? ZelFixtures::WriteTgaTrueColour(image, 32, false)
                                   : ZelFixtures::WriteBmpTrueColour(image, 24, false);
        Zel::Image* loaded = NewImage(c.path);
        ASSERT_TRUE(loaded->LoadPreferDds(Write(c.path, file)));
        bytes += loaded->GetSizeField();
        // The manager counts each image's size after compression, not before.
        EXPECT_EQ(Images()->GetActiveBytes(), bytes);
        if (!c.compressed) {
            EXPECT_EQ(loaded->GetFormat(), c.alpha ? Zel::PF_A8R8G8B8 : Zel::PF_X8R8G8B8);
            EXPECT_EQ(loaded->GetMipCount(), 1u);
            EXPECT_TRUE(loaded->IsNotDxt());
            continue;
        }
        EXPECT_EQ(loaded->GetFormat(), c.alpha ? Zel::PF_DXT5 : Zel::PF_DXT1);
        EXPECT_FALSE(loaded->IsNotDxt());
        ASSERT_EQ(loaded->GetMipCount(), 4u);  // 64x32, 32x16, 16x8, 8x4
        std::uint32_t total = 0;
        for (std::size_t level = 0; level < 4; ++level) {
            const Zel::ImageSurface* surface = loaded->GetSurface(level);
            // Each level is stored at its block size: for DXT5, 64x32 is 2048 bytes, then 512, 128
            // and 32, a size field of 2720; DXT1 halves each.
            EXPECT_EQ(surface->GetDataSize(),
                      Zel::GetPixelFormatByteSize(surface->GetWidth(), surface->GetHeight(), 1,
                                                  loaded->GetFormat()));
            total += surface->GetDataSize();
        }
        EXPECT_EQ(loaded->GetSizeField(), total);
        // Level 0 decodes close to the file's pixels.
        const RgbaImage decoded = ZelFixtures::DecodeDxtImage(
            c.alpha ? 5 : 1, loaded->GetFirstSurface()->GetData(), 64, 32);
        // Level 0 must decode close to the file in colour, and in alpha as well for DXT5.
        EXPECT_LT(ZelFixtures::RgbaRmse(decoded, image, false), 10.0);
        if (c.alpha) {
            EXPECT_LT(ZelFixtures::RgbaRmse(decoded, image, true), 10.0);
        }
    }
    // Compressing an image that is loaded keeps the manager's count in step.
    Config()->SetCompressToDDS(false);
    Zel::Image* later = NewImage("later.tga");
    ASSERT_TRUE(later->LoadPreferDds(
        Write("later.tga", ZelFixtures::WriteTgaTrueColour(image, 32, false))));
    bytes += later->GetSizeField();
    // Compressing later encodes only level 0 here: 64 x 32 at DXT5 is 128 blocks of 16 bytes =
    // 2048, and the manager's count drops by the 8192 bytes of the old surface less those 2048.
    ASSERT_TRUE(later->CompressToDxt());
    EXPECT_EQ(later->GetSizeField(), 64u * 32);
    EXPECT_EQ(Images()->GetActiveBytes(), bytes - 64 * 32 * 4 + 64 * 32);
    EXPECT_FALSE(later->CompressToDxt());  // already DXT
}

}  // namespace
