// Textures from image files: what each accepted file becomes (source format, size, texels), what
// is refused with a debug message, sizes, mip levels, formats, pools and the colour key.
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/D3DX9/D3DX9Log.h"
#include "Platform/D3DX9/D3DX9Texture.h"
#include "fixtures/DxtReference.h"
#include "fixtures/ImageFixtures.h"
#include "support/TempDir.h"
#include "tests/Entity/Image/ImageExpect.h"
#include "tests/Platform/D3D9Fixture.h"

namespace {

using ZelFixtures::Bytes;
using ZelFixtures::RgbaImage;

// Copies the five header fields into a PngSpec. Samples, palette and transparency keep the
// struct's defaults, and callers fill them in afterwards.
ZelFixtures::PngSpec PngSpecOf(std::uint32_t w, std::uint32_t h, BYTE colourType, BYTE depth,
                               bool interlaced = false) {
    ZelFixtures::PngSpec spec;
    spec.width = w;
    spec.height = h;
    spec.colourType = colourType;
    spec.bitDepth = depth;
    spec.interlaced = interlaced;
    return spec;
}

// Copies the header fields into a DdsSpec. rgbBits stays 0 unless given, as for block formats.
// Callers set data and mipCount themselves.
ZelFixtures::DdsSpec DdsSpecOf(std::uint32_t w, std::uint32_t h, std::uint32_t pixelFlags,
                               const std::string& fourCc, std::uint32_t rgbBits = 0) {
    ZelFixtures::DdsSpec spec;
    spec.width = w;
    spec.height = h;
    spec.pixelFlags = pixelFlags;
    spec.fourCc = fourCc;
    spec.rgbBits = rgbBits;
    return spec;
}

// Short name for ZelTest::BgraBytes. Most cases below use it for their expected level-0 texels.
// keepAlpha is false for the cases whose texture format is X8R8G8B8.
Bytes Bgra(const RgbaImage& image, bool keepAlpha) {
    return ZelTest::BgraBytes(image, keepAlpha);
}

// Grey levels as B, G, R, A with the given alphas (255 when none).
Bytes GreyBgra(const Bytes& levels, const Bytes& alphas = {}) {
    // Each level becomes four bytes, so {9} gives {9, 9, 9, 255}, and {9} with alphas {0} gives
    // {9, 9, 9, 0}. A non-empty alphas must be at least as long as levels, because it is indexed
    // by the same i.
    Bytes out;
    for (std::size_t i = 0; i < levels.size(); ++i)
        out.insert(out.end(),
                   {levels[i], levels[i], levels[i], alphas.empty() ? BYTE(255) : alphas[i]});
    return out;
}

// A grey image whose levels come out of a sample counter.
ZelFixtures::IndexedImage GreyImage(std::uint32_t w, std::uint32_t h, int levels) {
    // The index is (i * 7 + i / w) % levels, so the row number shifts each row's sequence. With w
    // = 11 and 256 levels, pixel 0 is 0, pixel 1 is 7 and pixel 11 is 78. paletteRgb is left empty
    // because the image is only used as grey levels.
    ZelFixtures::IndexedImage grey{w, h, Bytes(std::size_t(w) * h), {}};
    for (std::size_t i = 0; i < grey.indices.size(); ++i)
        grey.indices[i] = BYTE((i * 7 + i / w) % levels);
    return grey;
}

// Bytes of a mostly flat image, so that run-length files have runs of every length.
RgbaImage RunsImage(std::uint32_t w, std::uint32_t h) {
    // Pixels come in groups of 37. The first 30 of each group share the value i / 37 * 40, giving
    // 0 for pixels 0 to 29 and 40 for pixels 37 to 66. The other 7 take i * 13 truncated to a
    // byte, so pixel 30 is 134.
    RgbaImage image{w, h, Bytes(std::size_t(w) * h * 4)};
    for (std::size_t i = 0; i < std::size_t(w) * h; ++i) {
        const BYTE v = i % 37 < 30 ? BYTE(i / 37 * 40) : BYTE(i * 13);
        image.rgba[4 * i] = v;
        image.rgba[4 * i + 1] = BYTE(v + 1);
        image.rgba[4 * i + 2] = BYTE(v + 2);
        // Alpha cycles 200, 201, 202 with i % 3, so it changes on every pixel even inside the flat
        // colour stretches.
        image.rgba[4 * i + 3] = BYTE(200 + i % 3);
    }
    return image;
}

// Guards g_messages, which the debug sink appends to and the tests read and clear.
std::mutex g_messagesMutex;
// Every D3DX debug message raised while a test's sink is installed, in arrival order. SetUp
// empties it.
std::vector<std::string> g_messages;

// Installed as the D3DX debug sink in SetUp. Each message text is copied into a std::string under
// the lock.
void CaptureMessage(const char* text) {
    std::lock_guard<std::mutex> lock(g_messagesMutex);
    g_messages.emplace_back(text);
}

// Each test gets a fresh device and its own message capture. SetUp creates the device, swaps in
// CaptureMessage and clears old messages. TearDown restores the previous sink before releasing the
// device.
class D3DXTexture : public D3D9Fixture {
protected:
    void SetUp() override {
        D3D9Fixture::SetUp();
        MakeDevice(&device_);
        // The sink is swapped only after the device exists, so messages from device creation are
        // never captured. The sink that was there before is kept for TearDown.
        previousSink_ = D3DXSetDebugSink(&CaptureMessage);
        std::lock_guard<std::mutex> lock(g_messagesMutex);
        // Clearing happens after the swap, so counts start at zero for this test even if an
        // earlier test left messages behind.
        g_messages.clear();
    }

    void TearDown() override {
        // Restores exactly the sink that SetUp replaced, and does so before the device is
        // released.
        D3DXSetDebugSink(previousSink_);
        device_.Reset();
        D3D9Fixture::TearDown();
    }

    // Loader arguments with the defaults most cases want: size taken from the file, one level,
    // format from the file (D3DFMT_UNKNOWN), managed pool, default filters and no colour key.
    // Tests change only the field they exercise.
    struct Options {
        UINT width = D3DX_DEFAULT_NONPOW2;
        UINT height = D3DX_DEFAULT_NONPOW2;
        UINT levels = 1;
        DWORD usage = 0;
        D3DFORMAT format = D3DFMT_UNKNOWN;
        D3DPOOL pool = D3DPOOL_MANAGED;
        DWORD filter = D3DX_DEFAULT;
        DWORD mipFilter = D3DX_DEFAULT;
        D3DCOLOR colorKey = 0;
    };

    // Forwards every Options field to D3DXCreateTextureFromFileInMemoryEx, with no palette output.
    // info may be null when a test does not inspect the source description.
    HRESULT Load(const Bytes& file, ComRef<IDirect3DTexture9>* texture, D3DXIMAGE_INFO* info,
                 const Options& o) {
        return D3DXCreateTextureFromFileInMemoryEx(
            device_.Get(), file.data(), UINT(file.size()), o.width, o.height, o.levels, o.usage,
            o.format, o.pool, o.filter, o.mipFilter, o.colorKey, info, nullptr, texture->Out());
    }
    // Same load with all defaults from Options.
    HRESULT Load(const Bytes& file, ComRef<IDirect3DTexture9>* texture, D3DXIMAGE_INFO* info) {
        return Load(file, texture, info, Options());
    }

    // The level's bytes without row padding: pixels, or rows of blocks.
    static Bytes ReadLevel(IDirect3DTexture9* texture, UINT level) {
        // Width, height and format decide how many bytes of each row are real data.
        D3DSURFACE_DESC desc{};
        EXPECT_EQ(texture->GetLevelDesc(level, &desc), D3D_OK);
        D3DLOCKED_RECT locked{};
        EXPECT_EQ(texture->LockRect(level, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        // Block formats are read as rows of 4 x 4 blocks rather than rows of pixels.
        const bool blocks = desc.Format == D3DFMT_DXT1 || desc.Format == D3DFMT_DXT2 ||
                            desc.Format == D3DFMT_DXT3 || desc.Format == D3DFMT_DXT4 ||
                            desc.Format == D3DFMT_DXT5;
        // Only R5G6B5 is counted at 2 bytes per texel; every other non-block format is counted at
        // 4.
        const UINT bytes = desc.Format == D3DFMT_R5G6B5 ? 2 : 4;
        // A DXT1 level 12 wide has (12 + 3) / 4 = 3 blocks of 8 bytes, so 24 bytes per row. An 8 x
        // 8 level has 2 rows of blocks, giving 48 bytes, which matches the DXT1 case in
        // AcceptedFiles.
        const std::size_t rowBytes =
            blocks ? (desc.Width + 3) / 4 * (desc.Format == D3DFMT_DXT1 ? 8 : 16)
                   : std::size_t(desc.Width) * bytes;
        const UINT rows = blocks ? (desc.Height + 3) / 4 : desc.Height;
        Bytes out;
        // Copies rowBytes from each row and skips anything between rowBytes and Pitch, so results
        // compare directly with tightly packed expectations.
        for (UINT y = 0; y < rows; ++y) {
            const auto* row =
                static_cast<const BYTE*>(locked.pBits) + std::size_t(locked.Pitch) * y;
            out.insert(out.end(), row, row + rowBytes);
        }
        // The lock is released before returning, so the texture can be locked again or released.
        texture->UnlockRect(level);
        return out;
    }

    // Takes the lock because the sink may append at any time.
    static int MessageCount() {
        std::lock_guard<std::mutex> lock(g_messagesMutex);
        return int(g_messages.size());
    }

    // Created in SetUp and released in TearDown after the sink is restored.
    ComRef<IDirect3DDevice9> device_;
    D3DXDebugSink previousSink_ = nullptr;
};

::testing::AssertionResult Near(const Bytes& actual, const Bytes& expected, int tolerance) {
    if (actual.size() != expected.size())
        return ::testing::AssertionFailure()
               << "size " << actual.size() << ", expected " << expected.size();
    for (std::size_t i = 0; i < actual.size(); ++i)
        if (std::abs(int(actual[i]) - int(expected[i])) > tolerance)
            return ::testing::AssertionFailure()
                   << "byte " << i << " is " << int(actual[i]) << ", expected " << int(expected[i]);
    return ::testing::AssertionSuccess();
}

// One file the loader must accept. file and texels are built lazily, each time the test calls
// them. sourceFormat is the value expected in D3DXIMAGE_INFO, and textureFormat the format of the
// created level 0.
struct Accepted {
    std::string name;
    std::function<Bytes()> file;
    D3DXIMAGE_FILEFORMAT fileFormat;
    D3DFORMAT sourceFormat;
    D3DFORMAT textureFormat;
    UINT width, height;
    std::function<Bytes()> texels;  // level 0 as the texture holds it
    // Allowed per-byte difference for Near: 0 for lossless files and larger for JPEG.
    int tolerance;
};

// Builds every accepted case. BMP and TGA cases are built in both row orders, PNG cases with and
// without interlacing, and JPEG and DDS cases once each.
std::vector<Accepted> AcceptedFiles() {
    const RgbaImage image = ZelFixtures::MakePatternImage(7, 5);
    const auto indexed = ZelFixtures::MakeIndexedImage(9, 5, 12);
    const RgbaImage runs = RunsImage(41, 9);
    // A 40 x 6 grey image whose first 100 pixels are 7. The run covers two full rows and half of
    // the third.
    const auto greyRuns = [] {
        auto grey = GreyImage(40, 6, 3);
        for (std::size_t i = 0; i < 100; ++i) grey.indices[i] = 7;  // a run across rows
        return grey;
    }();
    // A 33 x 4 indexed image whose indices 10 to 59 are all 2, a run of 50 that crosses the end of
    // the first row.
    const auto runsIndexed = [] {
        auto m = ZelFixtures::MakeIndexedImage(33, 4, 6);
        for (std::size_t i = 10; i < 60; ++i) m.indices[i] = 2;
        return m;
    }();
    std::vector<Accepted> cases;
    // Appends one case. tolerance defaults to 0 for lossless formats.
    auto add = [&](std::string name, std::function<Bytes()> file, D3DXIMAGE_FILEFORMAT kind,
                   D3DFORMAT source, D3DFORMAT texture, UINT w, UINT h,
                   std::function<Bytes()> texels, int tolerance = 0) {
        cases.push_back({std::move(name), std::move(file), kind, source, texture, w, h,
                         std::move(texels), tolerance});
    };
    // Every BMP and TGA variant below is added twice, once stored bottom-up and once top-down, so
    // both row orders must give the same texels.
    for (bool topDown : {false, true}) {
        const std::string order = topDown ? " top-down" : " bottom-up";
        // 24-bit BMP is reported as R8G8B8 but lands in X8R8G8B8, so the expected fourth byte does
        // not come from the image's alpha.
        add(
            "BMP 24" + order, [=] { return ZelFixtures::WriteBmpTrueColour(image, 24, topDown); },
            D3DXIFF_BMP, D3DFMT_R8G8B8, D3DFMT_X8R8G8B8, 7, 5, [=] { return Bgra(image, false); });
        add(
            "BMP 32" + order, [=] { return ZelFixtures::WriteBmpTrueColour(image, 32, topDown); },
            D3DXIFF_BMP, D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8, 7, 5, [=] { return Bgra(image, true); });
        // The palette follows the info header, whichever of its three sizes the file has.
        for (std::uint32_t header : {40u, 108u, 124u})
            for (int bits : {4, 8})
                add(
                    "BMP " + std::to_string(bits) + order + " header " + std::to_string(header),
                    [=] { return ZelFixtures::WriteBmpIndexed(indexed, bits, topDown, header); },
                    D3DXIFF_BMP, D3DFMT_R8G8B8, D3DFMT_X8R8G8B8, 9, 5,
                    [=] { return Bgra(ZelTest::ThroughPalette(indexed), false); });
        // TGA type 2 is uncompressed true colour. The 24-bit form is reported as R8G8B8 and the
        // 32-bit form as A8R8G8B8.
        add(
            "TGA 2 24" + order,
            [=] { return ZelFixtures::WriteTgaTrueColour(image, 24, topDown, "id"); }, D3DXIFF_TGA,
            D3DFMT_R8G8B8, D3DFMT_X8R8G8B8, 7, 5, [=] { return Bgra(image, false); });
        add(
            "TGA 2 32" + order, [=] { return ZelFixtures::WriteTgaTrueColour(image, 32, topDown); },
            D3DXIFF_TGA, D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8, 7, 5, [=] { return Bgra(image, true); });
        // TGA type 3 is uncompressed grey. Reported as L8, each level is expected copied into B, G
        // and R with alpha 255.
        add(
            "TGA 3" + order, [=] { return ZelFixtures::WriteTgaGrey(indexed, topDown); },
            D3DXIFF_TGA, D3DFMT_L8, D3DFMT_X8R8G8B8, 9, 5,
            [=] { return GreyBgra(indexed.indices); });
        // TGA type 1 is colour-mapped. Each index is expected replaced by its palette colour,
        // giving the same texels as ZelTest::ThroughPalette.
        add(
            "TGA 1" + order, [=] { return ZelFixtures::WriteTgaColourMapped(indexed, 3, topDown); },
            D3DXIFF_TGA, D3DFMT_R8G8B8, D3DFMT_X8R8G8B8, 9, 5,
            [=] { return Bgra(ZelTest::ThroughPalette(indexed), false); });
        // Types 10, 11 and 9 are the run-length forms of types 2, 3 and 1. Each is produced by
        // TgaRunLength from the uncompressed file and must decode to the same texels.
        add(
            "TGA 10 24" + order,
            [=] {
                return ZelFixtures::TgaRunLength(
                    ZelFixtures::WriteTgaTrueColour(runs, 24, topDown));
            },
            D3DXIFF_TGA, D3DFMT_R8G8B8, D3DFMT_X8R8G8B8, 41, 9, [=] { return Bgra(runs, false); });
        add(
            "TGA 10 32" + order,
            [=] {
                return ZelFixtures::TgaRunLength(
                    ZelFixtures::WriteTgaTrueColour(runs, 32, topDown, "x"));
            },
            D3DXIFF_TGA, D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8, 41, 9, [=] { return Bgra(runs, true); });
        add(
            "TGA 11" + order,
            [=] { return ZelFixtures::TgaRunLength(ZelFixtures::WriteTgaGrey(greyRuns, topDown)); },
            D3DXIFF_TGA, D3DFMT_L8, D3DFMT_X8R8G8B8, 40, 6,
            [=] { return GreyBgra(greyRuns.indices); });
        add(
            "TGA 9" + order,
            [=] {
                return ZelFixtures::TgaRunLength(
                    ZelFixtures::WriteTgaColourMapped(runsIndexed, 5, topDown));
            },
            D3DXIFF_TGA, D3DFMT_R8G8B8, D3DFMT_X8R8G8B8, 33, 4,
            [=] { return Bgra(ZelTest::ThroughPalette(runsIndexed), false); });
    }
    // PNG colour types: 2 is RGB, 6 is RGBA, 0 is grey, 4 is grey with alpha and 3 is palette.
    // Each case below is written once plain and once interlaced.
    for (bool interlaced : {false, true}) {
        const std::string suffix = interlaced ? " interlaced" : "";
        for (bool alpha : {false, true}) {
            add(
                std::string("PNG ") + (alpha ? "6" : "2") + suffix,
                [=] {
                    auto spec = ZelFixtures::PngFromRgba(image, alpha);
                    spec.interlaced = interlaced;
                    return ZelFixtures::WritePng(spec);
                },
                D3DXIFF_PNG, alpha ? D3DFMT_A8R8G8B8 : D3DFMT_R8G8B8,
                alpha ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8, 7, 5,
                [=] { return Bgra(image, alpha); });
            // 16-bit samples: the high byte is the image's, the low byte noise that must go.
            add(
                std::string("PNG ") + (alpha ? "6" : "2") + " 16-bit" + suffix,
                [=] {
                    auto spec = ZelFixtures::PngFromRgba(image, alpha);
                    Bytes wide;
                    // Each 8-bit sample s becomes the pair s, s ^ 0x5A, so 0x10 becomes 0x10,
                    // 0x4A. The expected texels are the 8-bit image, so the loader must keep the
                    // high byte and drop the low one.
                    for (BYTE s : spec.samples) wide.insert(wide.end(), {s, BYTE(s ^ 0x5A)});
                    spec.samples = wide;
                    spec.bitDepth = 16;
                    spec.interlaced = interlaced;
                    return ZelFixtures::WritePng(spec);
                },
                D3DXIFF_PNG, alpha ? D3DFMT_A8R8G8B8 : D3DFMT_R8G8B8,
                alpha ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8, 7, 5,
                [=] { return Bgra(image, alpha); });
        }
        // Grey and grey with alpha, at 8 and 16 bits.
        const auto grey = GreyImage(11, 6, 256);
        for (int depth : {8, 16}) {
            add(
                "PNG 0 " + std::to_string(depth) + suffix,
                [=] {
                    // At 16 bits each grey sample gets the low byte 0x77, which must not show in
                    // the L8-sourced texels.
                    ZelFixtures::PngSpec spec = PngSpecOf(11, 6, 0, BYTE(depth), interlaced);
                    for (BYTE g : grey.indices) {
                        spec.samples.push_back(g);
                        if (depth == 16)
                            spec.samples.push_back(0x77);
                    }
                    return ZelFixtures::WritePng(spec);
                },
                D3DXIFF_PNG, D3DFMT_L8, D3DFMT_X8R8G8B8, 11, 6,
                [=] { return GreyBgra(grey.indices); });
            add(
                "PNG 4 " + std::to_string(depth) + suffix,
                [=] {
                    // Grey with alpha: alpha is 255 - i for the 66 pixels of 11 x 6, so it runs
                    // from 255 down to 190. The result is reported as A8L8 and stored as A8R8G8B8.
                    ZelFixtures::PngSpec spec = PngSpecOf(11, 6, 4, BYTE(depth), interlaced);
                    for (std::size_t i = 0; i < grey.indices.size(); ++i) {
                        for (BYTE s : {grey.indices[i], BYTE(255 - i)}) {
                            spec.samples.push_back(s);
                            if (depth == 16)
                                spec.samples.push_back(0x11);
                        }
                    }
                    return ZelFixtures::WritePng(spec);
                },
                D3DXIFF_PNG, D3DFMT_A8L8, D3DFMT_A8R8G8B8, 11, 6,
                [=] {
                    Bytes alphas;
                    for (std::size_t i = 0; i < grey.indices.size(); ++i)
                        alphas.push_back(BYTE(255 - i));
                    return GreyBgra(grey.indices, alphas);
                });
        }
    }
    for (bool interlaced : {false, true}) {
        const std::string suffix = interlaced ? " interlaced" : "";
        // Grey below 8 bits: samples scaled to the full 8-bit range; 13 x 11 reaches every pass.
        for (int depth : {1, 2, 4}) {
            // At depth d there are 1 << d levels, so indices stay within what a d-bit sample can
            // hold.
            const auto grey = GreyImage(13, 11, 1 << depth);
            add(
                "PNG 0 " + std::to_string(depth) + suffix,
                [=] {
                    ZelFixtures::PngSpec spec = PngSpecOf(13, 11, 0, BYTE(depth), interlaced);
                    spec.samples = grey.indices;
                    return ZelFixtures::WritePng(spec);
                },
                D3DXIFF_PNG, D3DFMT_L8, D3DFMT_X8R8G8B8, 13, 11,
                [=] {
                    Bytes levels;
                    for (BYTE g : grey.indices)
                        levels.push_back(BYTE(g * 255 / ((1 << depth) - 1)));
                    return GreyBgra(levels);
                });
        }
        // Palettes: with tRNS for the first entries only, and an index past a short palette.
        for (int depth : {1, 2, 4, 8}) {
            // The palette has 1 << min(depth, 3) entries: 2 at depth 1, 4 at depth 2, and 8 at
            // depths 4 and 8.
            auto palette = ZelFixtures::MakeIndexedImage(10, 9, 1u << std::min(depth, 3));
            // Pixel 5 uses the highest index. The next line drops that entry's three bytes from
            // the palette, so the index points past the shortened palette.
            palette.indices[5] = BYTE((1 << std::min(depth, 3)) - 1);
            palette.paletteRgb.resize(palette.paletteRgb.size() - 3);  // that last index is past
            // Alpha is given for palette entries 0 and 1 only, as 0 and 100. These cases report
            // A8R8G8B8, while the copies without the chunk report R8G8B8.
            const Bytes alpha = {0, 100};
            add(
                "PNG 3 " + std::to_string(depth) + " tRNS" + suffix,
                [=] {
                    auto spec = ZelFixtures::PngFromIndexed(palette, depth);
                    spec.transparency = alpha;
                    spec.interlaced = interlaced;
                    return ZelFixtures::WritePng(spec);
                },
                D3DXIFF_PNG, D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8, 10, 9,
                [=] { return Bgra(ZelTest::ThroughPalette(palette, alpha), true); });
            add(
                "PNG 3 " + std::to_string(depth) + suffix,
                [=] {
                    auto spec = ZelFixtures::PngFromIndexed(palette, depth);
                    spec.interlaced = interlaced;
                    return ZelFixtures::WritePng(spec);
                },
                D3DXIFF_PNG, D3DFMT_R8G8B8, D3DFMT_X8R8G8B8, 10, 9,
                [=] { return Bgra(ZelTest::ThroughPalette(palette), false); });
        }
        // Grey keyed by tRNS: the pixels of the key's level are transparent, at every depth.
        for (int depth : {1, 2, 4, 8, 16}) {
            // The key is half the level count: 1 at depth 1, 2 at depth 2, 8 at depth 4 and 128 at
            // 8 and 16 bits. 16-bit images still use 256 levels, each widened with the low byte
            // 0x33.
            const int levels = depth >= 8 ? 256 : 1 << depth;
            const auto grey = GreyImage(13, 11, levels);
            const int key = levels / 2;
            add(
                "PNG 0 " + std::to_string(depth) + " keyed" + suffix,
                [=] {
                    ZelFixtures::PngSpec spec = PngSpecOf(13, 11, 0, BYTE(depth), interlaced);
                    for (BYTE g : grey.indices) {
                        spec.samples.push_back(g);
                        if (depth == 16)
                            spec.samples.push_back(0x33);
                    }
                    // At 16 bits the key is stored as key << 8 | 0x33, so 128 becomes 0x8033. That
                    // equals the stored samples of the key's level, and tRNS holds it as two
                    // big-endian bytes, 0x80 then 0x33.
                    const int stored = depth == 16 ? key << 8 | 0x33 : key;
                    spec.transparency = {BYTE(stored >> 8), BYTE(stored)};
                    return ZelFixtures::WritePng(spec);
                },
                D3DXIFF_PNG, D3DFMT_A8L8, D3DFMT_A8R8G8B8, 13, 11,
                [=] {
                    Bytes scaled, alphas;
                    for (BYTE g : grey.indices) {
                        // Expected levels are scaled as in the grey cases above. Alpha is 0
                        // exactly where the unscaled level equals the key.
                        scaled.push_back(depth >= 8 ? g : BYTE(g * 255 / (levels - 1)));
                        alphas.push_back(g == key ? 0 : 255);
                    }
                    return GreyBgra(scaled, alphas);
                });
        }
        // True colour keyed by tRNS, at 8 and 16 bits.
        for (int depth : {8, 16}) {
            // A 9 x 7 pattern, 63 pixels, whose pixels 3, 20 and 62 (the last) get RGB 0x10, 0x20,
            // 0x30, the colour the tRNS chunk names.
            const RgbaImage keyedImage = [&] {
                RgbaImage k = ZelFixtures::MakePatternImage(9, 7);
                for (std::size_t i : {std::size_t(3), std::size_t(20), std::size_t(62)})
                    std::memcpy(k.rgba.data() + 4 * i, "\x10\x20\x30", 3);
                return k;
            }();
            add(
                "PNG 2 " + std::to_string(depth) + " keyed" + suffix,
                [=] {
                    auto spec = ZelFixtures::PngFromRgba(keyedImage, false);
                    spec.interlaced = interlaced;
                    if (depth == 16) {
                        Bytes wide;
                        // Each 8-bit sample b becomes the 16-bit value b << 8. The key therefore
                        // becomes 0x1000, 0x2000, 0x3000, which tRNS stores as big-endian pairs.
                        for (BYTE b : spec.samples) wide.insert(wide.end(), {b, 0});
                        spec.samples = wide;
                        spec.bitDepth = 16;
                        spec.transparency = {0x10, 0, 0x20, 0, 0x30, 0};
                    } else {
                        // At 8 bits the key is three 16-bit big-endian values with a zero high
                        // byte each.
                        spec.transparency = {0, 0x10, 0, 0x20, 0, 0x30};
                    }
                    return ZelFixtures::WritePng(spec);
                },
                D3DXIFF_PNG, D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8, 9, 7,
                [=] {
                    // Alpha is worked out from the colour, so any pattern pixel that happens to
                    // equal the key is expected transparent too, not only the three set above.
                    RgbaImage expected = keyedImage;
                    for (std::size_t i = 0; i < expected.rgba.size(); i += 4)
                        expected.rgba[i + 3] =
                            std::memcmp(expected.rgba.data() + i, "\x10\x20\x30", 3) == 0 ? 0 : 255;
                    return Bgra(expected, true);
                });
        }
    }
    // Transparency chunks the format has readers ignore leave the image opaque: of the wrong
    // length, on a colour type with alpha, after the image data, or with a bad CRC.
    {
        const auto grey = GreyImage(8, 3, 256);
        // Writes an 8 x 3 grey PNG and inserts one tRNS chunk. After the signature (8 bytes) and
        // IHDR (4 + 4 + 13 + 4 = 25 bytes) the offset is 33. IEND has no data, so it is the last
        // 12 bytes.
        auto greyFile = [=](const Bytes& transparency, bool afterData, bool badCrc) {
            ZelFixtures::PngSpec spec = PngSpecOf(8, 3, 0, 8);
            spec.samples = grey.indices;
            Bytes whole = ZelFixtures::WritePng(spec);
            Bytes chunk;
            ZelFixtures::AppendPngChunk(chunk, "tRNS", transparency);
            if (badCrc)
                chunk.back() ^= 1;
            // After IHDR (33 bytes), or before IEND (the last 12).
            const std::size_t at = afterData ? whole.size() - 12 : 33;
            whole.insert(whole.begin() + std::ptrdiff_t(at), chunk.begin(), chunk.end());
            return whole;
        };
        // {0, 7, 0} is three bytes where grey takes two. {1, 7} is the value 0x0107 = 263, above
        // the 255 an 8-bit sample can reach. Each case must still give L8 texels with alpha 255.
        const struct {
            const char* name;
            Bytes transparency;
            bool afterData, badCrc;
        } ignored[] = {{"wrong length", {0, 7, 0}, false, false},
                       {"after IDAT", {0, 7}, true, false},
                       {"bad CRC", {0, 7}, false, true},
                       {"key past 8 bits", {1, 7}, false, false}};
        for (const auto& i : ignored)
            add(
                std::string("PNG 0 8 tRNS ignored: ") + i.name,
                [=] { return greyFile(i.transparency, i.afterData, i.badCrc); }, D3DXIFF_PNG,
                D3DFMT_L8, D3DFMT_X8R8G8B8, 8, 3, [=] { return GreyBgra(grey.indices); });
        // Colour type 6 already carries alpha, so the chunk's values are not applied and the
        // image's own alpha must come through unchanged.
        add(
            "PNG 6 with a tRNS chunk",
            [=] {
                auto spec = ZelFixtures::PngFromRgba(image, true);
                spec.transparency = {0, 1, 0, 2, 0, 3};
                return ZelFixtures::WritePng(spec);
            },
            D3DXIFF_PNG, D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8, 7, 5, [=] { return Bgra(image, true); });
    }
    const RgbaImage smooth = ZelFixtures::MakeSmoothImage(24, 16);
    // Lossy, so every byte may differ by up to 24 from the smooth source written at quality 95.
    add(
        "JPEG colour", [=] { return ZelFixtures::WriteJpeg(smooth, 95); }, D3DXIFF_JPG,
        D3DFMT_R8G8B8, D3DFMT_X8R8G8B8, 24, 16, [=] { return Bgra(smooth, false); }, 24);
    // Expected as a flat grey of 128 within 2.
    add(
        "JPEG grey", [] { return ZelFixtures::WriteGreyJpeg(16, 8); }, D3DXIFF_JPG, D3DFMT_L8,
        D3DFMT_X8R8G8B8, 16, 8, [] { return GreyBgra(Bytes(128, 128)); }, 2);
    // DDS pixels; block data is compared as blocks.
    add(
        "DDS RGB 24 with a header pitch",
        [=] { return ZelFixtures::WriteDdsRgb(image, 24, false, 24, true); }, D3DXIFF_DDS,
        D3DFMT_R8G8B8, D3DFMT_X8R8G8B8, 7, 5, [=] { return Bgra(image, false); });
    add(
        "DDS RGB 24", [=] { return ZelFixtures::WriteDdsRgb(image, 24, false, 0, false); },
        D3DXIFF_DDS, D3DFMT_R8G8B8, D3DFMT_X8R8G8B8, 7, 5, [=] { return Bgra(image, false); });
    add(
        "DDS RGB 32", [=] { return ZelFixtures::WriteDdsRgb(image, 32, false, 0, false); },
        D3DXIFF_DDS, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, 7, 5, [=] { return Bgra(image, false); });
    add(
        "DDS A8R8G8B8", [=] { return ZelFixtures::WriteDdsRgb(image, 32, true, 0, false); },
        D3DXIFF_DDS, D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8, 7, 5, [=] { return Bgra(image, true); });
    // Indexed by version - 1 to give the expected format of each DXT case.
    const D3DFORMAT dxt[] = {D3DFMT_DXT1, D3DFMT_DXT2, D3DFMT_DXT3, D3DFMT_DXT4, D3DFMT_DXT5};
    for (int version = 1; version <= 5; ++version) {
        // 12 x 8 is 3 x 2 blocks: 48 bytes for DXT1 at 8 bytes per block, and 96 bytes for the
        // others at 16.
        const std::size_t bytes = (version == 1 ? 8 : 16) * 3 * 2;
        Bytes blocks(bytes);
        // i * 29 + version makes the bytes differ between positions and between versions. The
        // texture must hold these blocks unchanged.
        for (std::size_t i = 0; i < bytes; ++i) blocks[i] = BYTE(i * 29 + version);
        add(
            "DDS DXT" + std::to_string(version),
            [=] {
                return ZelFixtures::WriteDdsBlocks("DXT" + std::to_string(version), 12, 8, blocks);
            },
            D3DXIFF_DDS, dxt[version - 1], dxt[version - 1], 12, 8, [=] { return blocks; });
    }
    return cases;
}

TEST_F(D3DXTexture, EveryAcceptedFileBecomesItsTexels) {
    // AcceptedFiles runs once here, and each case's file and texels lambdas run once inside the
    // loop.
    for (const Accepted& c : AcceptedFiles()) {
        SCOPED_TRACE(c.name);
        ComRef<IDirect3DTexture9> texture;
        D3DXIMAGE_INFO info{};
        // ASSERT returns from the test body, so a refused file ends the run and the later cases
        // are not tried.
        ASSERT_EQ(Load(c.file(), &texture, &info), D3D_OK);
        EXPECT_EQ(info.Width, c.width);
        EXPECT_EQ(info.Height, c.height);
        EXPECT_EQ(info.Depth, 1u);
        EXPECT_EQ(info.MipLevels, 1u);
        EXPECT_EQ(info.Format, c.sourceFormat);
        EXPECT_EQ(info.ResourceType, D3DRTYPE_TEXTURE);
        EXPECT_EQ(info.ImageFileFormat, c.fileFormat);
        // One level, because the default Options ask for levels = 1.
        ASSERT_EQ(texture->GetLevelCount(), 1u);
        D3DSURFACE_DESC desc{};
        ASSERT_EQ(texture->GetLevelDesc(0, &desc), D3D_OK);
        EXPECT_EQ(desc.Format, c.textureFormat);
        EXPECT_EQ(desc.Width, c.width);
        EXPECT_EQ(desc.Height, c.height);
        EXPECT_TRUE(Near(ReadLevel(texture.Get(), 0), c.texels(), c.tolerance));
    }
    // Checked after the whole loop: accepting any of these files must not emit a debug message.
    EXPECT_EQ(MessageCount(), 0);
}

TEST_F(D3DXTexture, RunLengthWriterMatchesHandTypedBytes) {
    // Four grey pixels 9, 9, 9, 4 then 5, 6: a run of three, then a raw packet of three.
    ZelFixtures::IndexedImage grey{6, 1, {9, 9, 9, 4, 5, 6}, {}};
    // 18 is the length of the fixed TGA header, and byte 2 holds the image type, 11 for run-length
    // grey.
    const Bytes file = ZelFixtures::TgaRunLength(ZelFixtures::WriteTgaGrey(grey, true));
    const Bytes pixels(file.begin() + 18, file.end());
    EXPECT_EQ(file[2], 11);
    // A packet header with the high bit set is a run of (low 7 bits + 1) copies, so 0x82 repeats 9
    // three times. Without the bit it is raw, so 0x02 is followed by three literal pixels.
    EXPECT_EQ(pixels, (Bytes{0x82, 9, 0x02, 4, 5, 6}));
}

TEST_F(D3DXTexture, RefusedFilesGiveInvalidDataAndAMessage) {
    const RgbaImage image = ZelFixtures::MakePatternImage(8, 4);
    // Takes the file by value, so each case gets its own copy with one byte changed.
    auto patched = [](Bytes file, std::size_t at, BYTE value) {
        file[at] = value;
        return file;
    };
    auto png = [&](BYTE colourType, BYTE depth, bool interlaced) {
        ZelFixtures::PngSpec spec = PngSpecOf(8, 4, colourType, depth, interlaced);
        // Samples per pixel for the colour type: 3 for RGB, 4 for RGBA, 2 for grey with alpha and
        // 1 otherwise. The count is doubled at 16 bits.
        const int channels = colourType == 2 ? 3 : colourType == 6 ? 4 : colourType == 4 ? 2 : 1;
        spec.samples.assign(std::size_t(8) * 4 * channels * (depth == 16 ? 2 : 1), 1);
        if (colourType == 3)
            spec.palette = {1, 2, 3, 4, 5, 6};
        return ZelFixtures::WritePng(spec);
    };
    // Byte offsets patched below follow the TGA header layout: byte 2 is the image type, byte 8
    // the low byte of the x origin and byte 16 the pixel depth.
    const Bytes tga = ZelFixtures::WriteTgaTrueColour(image, 24, false);
    const Bytes rle = ZelFixtures::TgaRunLength(tga);
    // Byte offsets patched below follow the BMP layout: byte 14 holds the info header size, byte
    // 28 the bits per pixel and byte 30 the compression.
    const Bytes bmp = ZelFixtures::WriteBmpTrueColour(image, 24, false);
    const Bytes jpeg = ZelFixtures::WriteJpeg(image, 90);
    const struct {
        const char* name;
        Bytes file;
    } cases[] = {
        {"empty input", Bytes{}},
        {"garbage", Bytes(40, 0xEE)},
        {"TGA with a non-zero origin", patched(tga, 8, 1)},
        {"TGA type 12", patched(rle, 2, 12)},
        {"TGA type 26", patched(rle, 2, 26)},
        {"TGA 16-bit", patched(tga, 16, 16)},
        {"TGA run-length data cut short", Bytes(rle.begin(), rle.end() - 2)},
        {"TGA rows cut short", Bytes(tga.begin(), tga.end() - 1)},
        {"BMP compressed", patched(bmp, 30, 1)},
        {"BMP 16-bit", patched(bmp, 28, 16)},
        {"BMP rows cut short", Bytes(bmp.begin(), bmp.end() - 1)},
        {"BMP info header of 12 bytes", patched(bmp, 14, 12)},
        {"PNG colour type 7", png(7, 8, false)},
        {"PNG palette at 16 bits", png(3, 16, false)},
        {"PNG grey alpha at 4 bits", png(4, 4, false)},
        {"PNG palette without PLTE",
         [&] {
             ZelFixtures::PngSpec spec = PngSpecOf(8, 4, 3, 8);
             spec.samples.assign(32, 0);
             return ZelFixtures::WritePng(spec);
         }()},
        {"PNG chunk past the end",
         [&] {
             Bytes file = png(2, 8, false);
             file.resize(file.size() - 20);
             return file;
         }()},
        {"PNG 16384 x 16384 from a few bytes",
         [&] {
             Bytes file = png(2, 8, false);
             // PutLe32 writes 0x00400000 as 00 00 40 00, which PNG's big-endian width at byte 16
             // reads as 0x4000 = 16384. The same value goes into the height at byte 20.
             ZelTest::PutLe32(file, 16, 0x00400000);  // big-endian 16384
             ZelTest::PutLe32(file, 20, 0x00400000);
             return file;
         }()},
        {"PNG 16385 wide",
         [&] {
             Bytes file = png(2, 8, false);
             // 00 00 40 01 reads as 0x4001 = 16385, one past 16384.
             ZelTest::PutLe32(file, 16, 0x01400000);
             return file;
         }()},
        {"JPEG cut to its header", Bytes(jpeg.begin(), jpeg.begin() + 2)},
        {"JPEG without Huffman tables", ZelTest::WithoutHuffmanTables(jpeg)},
        {"grey JPEG without Huffman tables",
         ZelTest::WithoutHuffmanTables(ZelFixtures::WriteGreyJpeg(8, 8))},
        {"DDS DX10", ZelFixtures::WriteDdsBlocks("DX10", 4, 4, Bytes(200))},
        {"DDS 16-bit RGB",
         [] {
             // 0x40 is the DDS pixel-format flag for uncompressed RGB, here with 16 bits per
             // pixel.
             ZelFixtures::DdsSpec spec = DdsSpecOf(4, 4, 0x40, "", 16);
             spec.data.assign(32, 0);
             return ZelFixtures::WriteDds(spec);
         }()},
        {"DDS blocks cut short", ZelFixtures::WriteDdsBlocks("DXT5", 8, 8, Bytes(63))},
        {"DDS 16385 wide", ZelFixtures::WriteDdsBlocks("DXT1", 16385, 1, Bytes(8 * 4097))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = MessageCount();
        ComRef<IDirect3DTexture9> texture;
        D3DXIMAGE_INFO info{};
        // The empty case passes a valid non-null pointer with size 0, so the refusal comes from
        // the zero size and gives D3DERR_INVALIDCALL.
        const BYTE dummy = 0;
        const HRESULT hr = D3DXCreateTextureFromFileInMemoryEx(
            device_.Get(), c.file.empty() ? &dummy : c.file.data(), UINT(c.file.size()),
            D3DX_DEFAULT, D3DX_DEFAULT, 1, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT,
            D3DX_DEFAULT, 0, &info, nullptr, texture.Out());
        EXPECT_EQ(hr, c.file.empty() ? D3DERR_INVALIDCALL : D3DXERR_INVALIDDATA);
        EXPECT_FALSE(texture);
        // Each refusal must add exactly one message, compared with the count taken just before the
        // call.
        EXPECT_EQ(MessageCount(), before + 1);
    }
}

// A PNG file damaged on the way is refused as what it is, and the message says what is wrong.
TEST_F(D3DXTexture, DamagedPngFilesAreRefusedWithWhatIsWrong) {
    const Bytes good =
        ZelFixtures::WritePng(ZelFixtures::PngFromRgba(ZelFixtures::MakePatternImage(8, 4), false));
    // Flipping bit 0x40 of a single byte changes one field without changing the file's length.
    auto flipped = [&](std::size_t at) {
        Bytes file = good;
        file[at] ^= 0x40;
        return file;
    };
    // IHDR spans bytes 8 to 32, its CRC the last four; IDAT follows, its CRC just before IEND.
    const std::size_t idatCrc = good.size() - 12 - 4;
    const struct {
        const char* name;
        Bytes file;
        const char* message;
    } cases[] = {
        {"IHDR CRC", flipped(30), "PNG IHDR chunk CRC mismatch"},
        {"IHDR field under its CRC", flipped(18), "PNG IHDR chunk CRC mismatch"},
        {"IDAT CRC", flipped(idatCrc), "PNG IDAT chunk CRC mismatch"},
        {"IDAT data under its CRC", flipped(idatCrc - 3), "PNG IDAT chunk CRC mismatch"},
        {"IEND CRC", flipped(good.size() - 1), "PNG IEND chunk CRC mismatch"},
        {"signature byte", flipped(0), "PNG signature damaged"},
        {"signature line end", flipped(6), "PNG signature damaged"},
        {"signature's first byte lost", Bytes(good.begin() + 1, good.end()),
         "PNG signature damaged"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::lock_guard<std::mutex> lock(g_messagesMutex);
            // Cleared for each case so that the single message checked below belongs to this load.
            g_messages.clear();
        }
        ComRef<IDirect3DTexture9> texture;
        D3DXIMAGE_INFO info{};
        EXPECT_EQ(Load(c.file, &texture, &info), D3DXERR_INVALIDDATA);
        EXPECT_FALSE(texture);
        std::lock_guard<std::mutex> lock(g_messagesMutex);
        // ASSERT ends the test if a load raises no message or more than one, before the message is
        // indexed.
        ASSERT_EQ(g_messages.size(), 1u);
        EXPECT_NE(g_messages[0].find(c.message), std::string::npos) << g_messages[0];
    }
}

TEST_F(D3DXTexture, ArgumentsAreChecked) {
    const Bytes file =
        ZelFixtures::WriteBmpTrueColour(ZelFixtures::MakePatternImage(4, 4), 24, false);
    ComRef<IDirect3DTexture9> texture;
    // Width and height 0 take the file's size. Every other argument is valid unless a call below
    // changes it.
    auto call = [&](IDirect3DDevice9* device, const void* data, UINT size, DWORD filter,
                    D3DFORMAT format, IDirect3DTexture9** out) {
        return D3DXCreateTextureFromFileInMemoryEx(device, data, size, 0, 0, 1, 0, format,
                                                   D3DPOOL_MANAGED, filter, D3DX_DEFAULT, 0,
                                                   nullptr, nullptr, out);
    };
    const UINT size = UINT(file.size());
    // Each of these calls breaks exactly one argument: the device, the data, the size, the output
    // pointer, the filter or the format.
    EXPECT_EQ(call(nullptr, file.data(), size, D3DX_DEFAULT, D3DFMT_UNKNOWN, texture.Out()),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(call(device_.Get(), nullptr, size, D3DX_DEFAULT, D3DFMT_UNKNOWN, texture.Out()),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(call(device_.Get(), file.data(), 0, D3DX_DEFAULT, D3DFMT_UNKNOWN, texture.Out()),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(call(device_.Get(), file.data(), size, D3DX_DEFAULT, D3DFMT_UNKNOWN, nullptr),
              D3DERR_INVALIDCALL);
    // A filter of 0 sets none of the D3DX_FILTER bits, not even D3DX_FILTER_NONE.
    EXPECT_EQ(call(device_.Get(), file.data(), size, 0, D3DFMT_UNKNOWN, texture.Out()),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(call(device_.Get(), file.data(), size, D3DX_DEFAULT, D3DFMT_R8G8B8, texture.Out()),
              D3DERR_INVALIDCALL);
    EXPECT_FALSE(texture);
    // Six calls, and each must have left exactly one message.
    EXPECT_EQ(MessageCount(), 6);
}

// A 2 x 2 box average of an image with even sides, rounded to nearest.
Bytes HalfSize(const Bytes& bgra, UINT w, UINT h) {
    Bytes out;
    // Odd sides lose their last row or column because the loops stop at h / 2 and w / 2.
    for (UINT y = 0; y < h / 2; ++y)
        for (UINT x = 0; x < w / 2; ++x)
            for (int k = 0; k < 4; ++k) {
                int sum = 0;
                for (UINT dy = 0; dy < 2; ++dy)
                    for (UINT dx = 0; dx < 2; ++dx)
                        sum += bgra[((std::size_t(y) * 2 + dy) * w + x * 2 + dx) * 4 + k];
                // Adding 2 before dividing by 4 rounds to nearest: 10, 11, 12 and 13 sum to 46 and
                // give 48 / 4 = 12.
                out.push_back(BYTE((sum + 2) / 4));
            }
    return out;
}

TEST_F(D3DXTexture, SizesAreTheFilesUnlessGiven) {
    const RgbaImage image = ZelFixtures::MakePatternImage(8, 4);
    const Bytes file = ZelFixtures::WriteTgaTrueColour(image, 32, false);
    const Bytes bgra = Bgra(image, true);
    // Each of these four size values must give the file's own 8 x 4, with the texels copied
    // unchanged.
    for (UINT side : {0u, D3DX_DEFAULT, D3DX_DEFAULT_NONPOW2, D3DX_FROM_FILE}) {
        ComRef<IDirect3DTexture9> texture;
        Options o;
        o.width = o.height = side;
        ASSERT_EQ(Load(file, &texture, nullptr, o), D3D_OK);
        EXPECT_EQ(ReadLevel(texture.Get(), 0), bgra);
    }
    Options half;
    half.width = 4;
    half.height = 2;
    ComRef<IDirect3DTexture9> averaged, point, none;
    ASSERT_EQ(Load(file, &averaged, nullptr, half), D3D_OK);
    // The default filter, halving both sides, must match a 2 x 2 box average within 1.
    EXPECT_TRUE(Near(ReadLevel(averaged.Get(), 0), HalfSize(bgra, 8, 4), 1));

    half.filter = D3DX_FILTER_POINT | D3DX_FILTER_DITHER;
    ASSERT_EQ(Load(file, &point, nullptr, half), D3D_OK);
    Bytes odd;
    // With point filtering each output texel (x, y) is expected to be source texel (2x + 1, 2y +
    // 1), so output (0, 0) comes from source (1, 1).
    for (UINT y = 0; y < 2; ++y)
        for (UINT x = 0; x < 4; ++x)
            odd.insert(odd.end(), bgra.begin() + ((y * 2 + 1) * 8 + x * 2 + 1) * 4,
                       bgra.begin() + ((y * 2 + 1) * 8 + x * 2 + 2) * 4);
    EXPECT_EQ(ReadLevel(point.Get(), 0), odd);

    Options larger;
    larger.width = 10;
    larger.height = 5;
    // With no filter a larger texture keeps the 8 x 4 image at the top left, and every texel
    // outside it is expected to be 0.
    larger.filter = D3DX_FILTER_NONE;
    ASSERT_EQ(Load(file, &none, nullptr, larger), D3D_OK);
    const Bytes kept = ReadLevel(none.Get(), 0);
    for (UINT y = 0; y < 5; ++y)
        for (UINT x = 0; x < 10; ++x)
            for (int k = 0; k < 4; ++k)
                EXPECT_EQ(kept[(y * 10 + x) * 4 + k],
                          x < 8 && y < 4 ? bgra[(y * 8 + x) * 4 + k] : 0);
}

TEST_F(D3DXTexture, MipLevelsComeFromTheFileOrTheLevelAbove) {
    const RgbaImage image = ZelFixtures::MakePatternImage(8, 4);
    const Bytes bgra = Bgra(image, false);
    ComRef<IDirect3DTexture9> chain;
    Options full;
    // D3DX_DEFAULT levels builds the whole chain down to 1 x 1.
    full.levels = D3DX_DEFAULT;
    ASSERT_EQ(Load(ZelFixtures::WriteBmpTrueColour(image, 24, false), &chain, nullptr, full),
              D3D_OK);
    ASSERT_EQ(chain->GetLevelCount(), 4u);  // 8x4, 4x2, 2x1, 1x1
    EXPECT_EQ(ReadLevel(chain.Get(), 0), bgra);
    const Bytes level1 = HalfSize(bgra, 8, 4);
    EXPECT_TRUE(Near(ReadLevel(chain.Get(), 1), level1, 1));
    // Level 2 is checked against a box average of the already rounded level 1, so the tolerance
    // grows to 2. Level 3 is not compared.
    EXPECT_TRUE(Near(ReadLevel(chain.Get(), 2), HalfSize(level1, 4, 2), 2));

    // A DDS with its own levels: taken as stored, and counted in the source description.
    Bytes blocks;
    for (int level = 0; level < 4; ++level)
        for (int b = 0; b < (level == 0 ? 4 : 1) * 8; ++b) blocks.push_back(BYTE(level * 50 + b));
    // 0x4 is the DDS pixel-format flag that says a FourCC names the format.
    ZelFixtures::DdsSpec spec = DdsSpecOf(8, 8, 0x4, "DXT1");
    spec.mipCount = 4;
    spec.data = blocks;
    const Bytes dds = ZelFixtures::WriteDds(spec);
    ComRef<IDirect3DTexture9> fromFile;
    D3DXIMAGE_INFO info{};
    Options own;
    own.levels = D3DX_FROM_FILE;
    ASSERT_EQ(Load(dds, &fromFile, &info, own), D3D_OK);
    EXPECT_EQ(info.MipLevels, 4u);
    ASSERT_EQ(fromFile->GetLevelCount(), 4u);
    std::size_t at = 0;
    // Each level's bytes must be the next slice of blocks, as long as ReadLevel says the level is.
    for (UINT level = 0; level < 4; ++level) {
        const Bytes stored = ReadLevel(fromFile.Get(), level);
        EXPECT_EQ(stored, Bytes(blocks.begin() + at, blocks.begin() + at + stored.size()));
        at += stored.size();
    }
    // A chain cut short is not read: the one level left, the others made from it.
    spec.data.resize(spec.data.size() - 1);
    ComRef<IDirect3DTexture9> cut;
    ASSERT_EQ(Load(ZelFixtures::WriteDds(spec), &cut, &info, own), D3D_OK);
    EXPECT_EQ(info.MipLevels, 1u);
    EXPECT_EQ(cut->GetLevelCount(), 1u);
}

TEST_F(D3DXTexture, OtherFormatsAreConvertedOrEncoded) {
    const RgbaImage smooth = ZelFixtures::MakeSmoothImage(64, 48);
    const Bytes png = ZelFixtures::WritePng(ZelFixtures::PngFromRgba(smooth, true));
    ComRef<IDirect3DTexture9> texture;
    Options o;
    // Asking for R5G6B5 makes the loader convert the file's texels.
    o.format = D3DFMT_R5G6B5;
    ASSERT_EQ(Load(png, &texture, nullptr, o), D3D_OK);
    const Bytes packed = ReadLevel(texture.Get(), 0);
    for (std::size_t i = 0; i < smooth.rgba.size() / 4; ++i) {
        const WORD v = WORD(packed[2 * i] | packed[2 * i + 1] << 8);
        // Red is the top 5 bits, so one step is 255 / 31, about 8.2, and 4.2 allows about half a
        // step. Green's 6 bits give steps of about 4.05, so 2.1 is again about half a step.
        EXPECT_NEAR((v >> 11) * 255.0 / 31, smooth.rgba[4 * i], 4.2);
        EXPECT_NEAR(((v >> 5) & 63) * 255.0 / 63, smooth.rgba[4 * i + 1], 2.1);
        EXPECT_NEAR((v & 31) * 255.0 / 31, smooth.rgba[4 * i + 2], 4.2);
    }
    // Encoded here: decoded again, the texels stay close to the file's.
    for (const auto& [format, version] :
         {std::pair{D3DFMT_DXT1, 1}, {D3DFMT_DXT3, 3}, {D3DFMT_DXT5, 5}}) {
        SCOPED_TRACE(version);
        o.format = format;
        ASSERT_EQ(Load(png, &texture, nullptr, o), D3D_OK);
        const Bytes blocks = ReadLevel(texture.Get(), 0);
        const RgbaImage decoded = ZelFixtures::DecodeDxtImage(version, blocks.data(), 64, 48);
        EXPECT_LT(ZelFixtures::RgbaRmse(decoded, smooth, false), 8.0);
        // DXT1 is measured only with false as the last RgbaRmse argument. DXT3 and DXT5 are also
        // measured with true.
        if (version != 1) {
            EXPECT_LT(ZelFixtures::RgbaRmse(decoded, smooth, true), 8.0);
        }
    }
}

TEST_F(D3DXTexture, ColourKeyedPixelsBecomeTransparentBlack) {
    RgbaImage image = ZelFixtures::MakePatternImage(4, 2);
    // Pixels 1 and 6 become R 0xFF, G 0x00, B 0xFF and keep their other bytes.
    for (std::size_t i : {1u, 6u}) {
        image.rgba[4 * i] = 0xFF;  // R
        image.rgba[4 * i + 1] = 0x00;
        image.rgba[4 * i + 2] = 0xFF;
    }
    ComRef<IDirect3DTexture9> texture;
    Options o;
    // As A8R8G8B8 this is A 0xFF, R 0xFF, G 0x00, B 0xFF. The 24-bit file gives these pixels alpha
    // 0xFF, so they match in all four bytes.
    o.colorKey = 0xFFFF00FF;
    ASSERT_EQ(Load(ZelFixtures::WriteBmpTrueColour(image, 24, false), &texture, nullptr, o),
              D3D_OK);
    Bytes expected = Bgra(image, false);
    for (std::size_t i : {1u, 6u})
        std::fill(expected.begin() + 4 * i, expected.begin() + 4 * i + 4, 0);
    EXPECT_EQ(ReadLevel(texture.Get(), 0), expected);
}

TEST_F(D3DXTexture, DefaultPoolTexturesAreFilledThroughACopy) {
    const RgbaImage image = ZelFixtures::MakePatternImage(8, 8);
    const Bytes png = ZelFixtures::WritePng(ZelFixtures::PngFromRgba(image, true));
    // Counts start from zero so that only this test's loads are counted.
    Soft(device_)->ResetCallCounts();
    ComRef<IDirect3DTexture9> texture;
    Options o;
    o.pool = D3DPOOL_DEFAULT;
    ASSERT_EQ(Load(png, &texture, nullptr, o), D3D_OK);
    // A non-dynamic default-pool texture is filled by exactly one UpdateTexture.
    EXPECT_EQ(Soft(device_)->CallCount(D3D9Call::UpdateTexture), 1u);
    D3DSURFACE_DESC desc{};
    ASSERT_EQ(texture->GetLevelDesc(0, &desc), D3D_OK);
    EXPECT_EQ(desc.Pool, D3DPOOL_DEFAULT);
    // A dynamic one is locked directly.
    o.usage = D3DUSAGE_DYNAMIC;
    ASSERT_EQ(Load(png, &texture, nullptr, o), D3D_OK);
    // Counts are not reset, so an unchanged total of 1 means the dynamic load issued no
    // UpdateTexture at all.
    EXPECT_EQ(Soft(device_)->CallCount(D3D9Call::UpdateTexture), 1u);
    EXPECT_EQ(ReadLevel(texture.Get(), 0), Bgra(image, true));
    // Generated sub-levels: the texture makes them from level 0.
    o.usage = D3DUSAGE_AUTOGENMIPMAP;
    o.pool = D3DPOOL_MANAGED;
    // Levels 0 with D3DUSAGE_AUTOGENMIPMAP, and only level 0 is read back.
    o.levels = 0;
    ASSERT_EQ(Load(png, &texture, nullptr, o), D3D_OK);
    EXPECT_EQ(ReadLevel(texture.Get(), 0), Bgra(image, true));
}

TEST_F(D3DXTexture, FilesAreReadFromDisk) {
    ZelTest::TempDir dir;
    const RgbaImage image = ZelFixtures::MakePatternImage(5, 3);
    const Bytes tga = ZelFixtures::WriteTgaTrueColour(image, 32, true);
    // The file is written under a subdirectory, and the returned path is what the loader opens.
    const std::string path = dir.Write("Images/Pic.tga", std::string(tga.begin(), tga.end()));
    ComRef<IDirect3DTexture9> texture;
    D3DXIMAGE_INFO info{};
    ASSERT_EQ(
        D3DXCreateTextureFromFileExA(device_.Get(), path.c_str(), D3DX_DEFAULT_NONPOW2,
                                     D3DX_DEFAULT_NONPOW2, 1, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED,
                                     D3DX_DEFAULT, D3DX_DEFAULT, 0, &info, nullptr, texture.Out()),
        D3D_OK);
    // Even when loaded from a path, the file format is reported as TGA.
    EXPECT_EQ(info.ImageFileFormat, D3DXIFF_TGA);
    EXPECT_EQ(ReadLevel(texture.Get(), 0), Bgra(image, true));

    const std::string missing = (dir.Path() / "missing.tga").string();
    // A path that does not exist is refused with D3DERR_INVALIDCALL, not D3DXERR_INVALIDDATA.
    EXPECT_EQ(D3DXCreateTextureFromFileExA(device_.Get(), missing.c_str(), 0, 0, 1, 0,
                                           D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT,
                                           D3DX_DEFAULT, 0, nullptr, nullptr, texture.Out()),
              D3DERR_INVALIDCALL);
    EXPECT_FALSE(texture);
    // The first load raised no message, so the single one counted comes from the missing file.
    EXPECT_EQ(MessageCount(), 1);
}

}  // namespace
