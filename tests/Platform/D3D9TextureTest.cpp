// Texture sampling and the fixed-function texture stages of the software device: formats, DXT
// blocks, filters, address modes, mip selection, cube maps, render targets read as textures,
// stage operations and texture-coordinate processing.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "fixtures/DxtReference.h"
#include "Platform/D3D9/SoftSampler.h"
#include "tests/Platform/RasterFixture.h"

namespace {

// Fixture for the texture tests. Its helpers wrap device calls in assertions, so each test reads
// as a list of state settings, draws and pixel checks.
class Texturing : public RasterFixture {
protected:
    // A pre-transformed vertex at depth 0.5 with rhw 1, so quads drawn with it have no
    // perspective. Its diffuse colour is opaque white unless one is given.
    static TLVertex V(float x, float y, float u, float v, DWORD color = 0xFFFFFFFFu) {
        return {x, y, 0.5f, 1.0f, color, u, v};
    }
    // A textured rectangle with the texture coordinates at its corners.
    void Quad(float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1) {
        // Strip order is top-left, top-right, bottom-left, bottom-right. The two triangles cover
        // the rectangle, and u and v run linearly from (u0, v0) to (u1, v1).
        DrawTL(D3DPT_TRIANGLESTRIP,
               {V(x0, y0, u0, v0), V(x1, y0, u1, v0), V(x0, y1, u0, v1), V(x1, y1, u1, v1)}, 2);
    }
    // A failed ASSERT inside a void helper returns only from the helper. The calling test then
    // goes on without the state having been set.
    void Sampler(D3DSAMPLERSTATETYPE type, DWORD value, DWORD stage = 0) {
        ASSERT_EQ(device_->SetSamplerState(stage, type, value), D3D_OK);
    }
    void Stage(D3DTEXTURESTAGESTATETYPE type, DWORD value, DWORD stage = 0) {
        ASSERT_EQ(device_->SetTextureStageState(stage, type, value), D3D_OK);
    }
    // Magnification and minification always share one filter here; the mip filter is set on its
    // own. D3DTEXF_NONE as the mip filter restricts sampling to a single level.
    void Filters(DWORD filter, DWORD mip) {
        Sampler(D3DSAMP_MAGFILTER, filter);
        Sampler(D3DSAMP_MINFILTER, filter);
        Sampler(D3DSAMP_MIPFILTER, mip);
    }
    // A render target of the back buffer's size in the given format, bound as target 0.
    SoftSurface9* Target(D3DFORMAT format, ComRef<IDirect3DSurface9>* target) {
        // Uses EXPECT rather than ASSERT because an ASSERT macro can only return from a function
        // returning void, and this one returns a pointer. The pointer refers to the surface held
        // by *target, so the caller must keep target alive.
        EXPECT_EQ(device_->CreateRenderTarget(kSide, kSide, format, D3DMULTISAMPLE_NONE, 0, FALSE,
                                              target->Out(), nullptr),
                  D3D_OK);
        EXPECT_EQ(device_->SetRenderTarget(0, target->Get()), D3D_OK);
        return SoftSurface9::From(target->Get());
    }
    // Blocks of a DXT texture, written straight into its level 0.
    void DxtTexture(ComRef<IDirect3DTexture9>* texture, D3DFORMAT format, UINT size,
                    const std::vector<BYTE>& blocks) {
        // One level in the managed pool, so level 0 can be locked and filled from memory.
        ASSERT_EQ(device_->CreateTexture(size, size, 1, 0, format, D3DPOOL_MANAGED, texture->Out(),
                                         nullptr),
                  D3D_OK);
        D3DLOCKED_RECT locked;
        ASSERT_EQ((*texture)->LockRect(0, &locked, nullptr, 0), D3D_OK);
        // The copy ignores locked.Pitch, so rows of blocks must be packed without padding. For
        // size 8 that puts blocks 0 and 1 in the top row and blocks 2 and 3 in the bottom row.
        std::memcpy(locked.pBits, blocks.data(), blocks.size());
        ASSERT_EQ((*texture)->UnlockRect(0), D3D_OK);
    }
};

// Four 4×4-pixel blocks per format, each with distinct end points; DXT1 gets one block in
// three-colour mode (colour 0 <= colour 1) using the transparent index.
std::vector<BYTE> DxtBlocks(D3DFORMAT format) {
    // Each block's bytes are appended in storage order. DXT3 starts with 8 explicit alpha bytes
    // and DXT5 with 2 alpha end points and 6 alpha index bytes. Every format then gets an 8-byte
    // colour part.
    std::vector<BYTE> out;
    const WORD colours[4][2] = {
        {0xF800, 0x001F}, {0x07E0, 0xFFE0}, {0x001F, 0xF81F}, {0x8410, 0xFFFF}};
    for (int b = 0; b < 4; ++b) {
        if (format == D3DFMT_DXT3) {
            // Alpha bytes differ per block and per position, for example b = 1, i = 2 gives 0x20 +
            // 0x0E = 0x2E.
            for (int i = 0; i < 8; ++i) out.push_back(static_cast<BYTE>(0x10 * i + 0x0F - b));
        } else if (format == D3DFMT_DXT5) {
            // For the other blocks the first alpha end point (0xF0) is above the second (0x10),
            // which selects the eight-value interpolation mode instead.
            out.push_back(static_cast<BYTE>(b == 2 ? 0x20 : 0xF0));  // b == 2: six-value mode
            out.push_back(static_cast<BYTE>(b == 2 ? 0xE0 : 0x10));
            // Index bytes wrap to 8 bits, for example i = 5, b = 3 gives 57 × 6 + 51 = 393, stored
            // as 0x89.
            for (int i = 0; i < 6; ++i) out.push_back(static_cast<BYTE>(0x39 * (i + 1) + b * 17));
        }
        WORD c0 = colours[b][0], c1 = colours[b][1];
        if (format == D3DFMT_DXT1 && b == 1)
            std::swap(c0, c1);  // 0x07E0 <= 0xFFE0: three colours and transparent black
        // Each 16-bit colour is stored low byte first. The index bytes vary with b so that no two
        // blocks decode alike.
        out.insert(out.end(), {static_cast<BYTE>(c0), static_cast<BYTE>(c0 >> 8),
                               static_cast<BYTE>(c1), static_cast<BYTE>(c1 >> 8), 0xE4,
                               static_cast<BYTE>(0x1B + b), 0x93, static_cast<BYTE>(0xC6 - b)});
    }
    return out;
}

// The 8×8 texture covers 8×8 pixels, so the centre of pixel x, at x + 0.5, maps to u = (x + 0.5) /
// 8, the centre of texel x. Each pixel then reads exactly one texel.
TEST_F(Texturing, DxtBlocksDecodeAsTheReference) {
    ComRef<IDirect3DSurface9> target;
    SoftSurface9* rt = Target(D3DFMT_A8R8G8B8, &target);
    Stage(D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    Stage(D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    struct Case {
        D3DFORMAT format;
        int version;
    };
    for (Case c : {Case{D3DFMT_DXT1, 1}, Case{D3DFMT_DXT3, 3}, Case{D3DFMT_DXT5, 5}}) {
        std::vector<BYTE> blocks = DxtBlocks(c.format);
        ComRef<IDirect3DTexture9> texture;
        DxtTexture(&texture, c.format, 8, blocks);
        ASSERT_EQ(device_->SetTexture(0, texture.Get()), D3D_OK);
        Quad(0, 0, 8, 8, 0, 0, 1, 1);
        // DXT1 blocks are 8 bytes; DXT3 and DXT5 blocks carry 8 more bytes of alpha.
        UINT blockBytes = c.version == 1 ? 8 : 16;
        for (UINT b = 0; b < 4; ++b) {
            std::uint8_t rgba[64];
            ZelFixtures::DecodeDxtBlock(c.version, blocks.data() + b * blockBytes, rgba);
            for (UINT i = 0; i < 16; ++i) {
                // Block b sits in a 2×2 grid of blocks and texel i in a 4×4 grid inside it. For
                // example, b = 3, i = 5 gives pixel (5, 5).
                UINT x = (b % 2) * 4 + i % 4, y = (b / 2) * 4 + i / 4;
                // The reference writes R, G, B, A bytes; they are packed as ARGB to match the
                // target's colour. Each byte may then differ by 1.
                DWORD expected = (DWORD(rgba[4 * i + 3]) << 24) | (DWORD(rgba[4 * i]) << 16) |
                                 (DWORD(rgba[4 * i + 1]) << 8) | rgba[4 * i + 2];
                DWORD got = PixelCodec::ToColor(rt->ReadPixel(x, y));
                for (int shift = 0; shift < 32; shift += 8)
                    ASSERT_NEAR(int((got >> shift) & 0xFF), int((expected >> shift) & 0xFF), 1)
                        << "DXT" << c.version << " texel " << x << "," << y;
            }
        }
    }
}

// The expected value is what the source surface itself reads back after encoding, not the float
// written. Channels a format lacks, or precision it drops, therefore never count as errors. The
// float target keeps the sampled value unrounded.
TEST_F(Texturing, EveryFormatSamplesAsItDecodes) {
    ComRef<IDirect3DSurface9> target;
    SoftSurface9* rt = Target(D3DFMT_A32B32G32R32F, &target);
    Stage(D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    Stage(D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    const D3DFORMAT formats[] = {
        D3DFMT_A8R8G8B8,     D3DFMT_X8R8G8B8,      D3DFMT_R5G6B5,       D3DFMT_X1R5G5B5,
        D3DFMT_A1R5G5B5,     D3DFMT_A4R4G4B4,      D3DFMT_A8,           D3DFMT_L8,
        D3DFMT_A8L8,         D3DFMT_G16R16,        D3DFMT_A16B16G16R16, D3DFMT_R16F,
        D3DFMT_G16R16F,      D3DFMT_A16B16G16R16F, D3DFMT_R32F,         D3DFMT_G32R32F,
        D3DFMT_A32B32G32R32F};
    const PixelCodec::Rgba texels[4] = {{0.2f, 0.4f, 0.6f, 0.8f},
                                        {1.0f, 0.0f, 0.5f, 0.25f},
                                        {0.1f, 0.9f, 0.3f, 1.0f},
                                        {0.7f, 0.7f, 0.2f, 0.0f}};
    for (D3DFORMAT format : formats) {
        ComRef<IDirect3DTexture9> texture;
        ASSERT_EQ(
            device_->CreateTexture(2, 2, 1, 0, format, D3DPOOL_MANAGED, texture.Out(), nullptr),
            D3D_OK)
            << format;
        ComRef<IDirect3DSurface9> level;
        ASSERT_EQ(texture->GetSurfaceLevel(0, level.Out()), D3D_OK);
        SoftSurface9* s = SoftSurface9::From(level.Get());
        // Texel i goes to (i % 2, i / 2), the same place the quad's pixel i samples.
        for (UINT i = 0; i < 4; ++i) s->WritePixel(i % 2, i / 2, texels[i]);
        ASSERT_EQ(device_->SetTexture(0, texture.Get()), D3D_OK);
        Quad(0, 0, 2, 2, 0, 0, 1, 1);
        for (UINT i = 0; i < 4; ++i) {
            PixelCodec::Rgba want = s->ReadPixel(i % 2, i / 2), got = rt->ReadPixel(i % 2, i / 2);
            EXPECT_NEAR(got.r, want.r, 1e-3f) << "format " << format << " texel " << i;
            EXPECT_NEAR(got.g, want.g, 1e-3f) << "format " << format << " texel " << i;
            EXPECT_NEAR(got.b, want.b, 1e-3f) << "format " << format << " texel " << i;
            EXPECT_NEAR(got.a, want.a, 1e-3f) << "format " << format << " texel " << i;
        }
    }
}

// The lane-parallel sampling paths (in every vector set the processor has) against the
// lane-at-a-time one, on a float target so that every bit of the sampled colour shows: a
// magnified, a minified and a perspective quad (its batches mix levels) per case. With a border
// the two give the same bits; otherwise the parallel paths interpolate the texels' bytes before
// scaling them, within 2^-20 of the other. Every vector set gives the same bits.
TEST_F(Texturing, FastPathsSampleAsTheGeneralPath) {
    // A float target, so differences far below one 8-bit step still show in the comparison.
    ComRef<IDirect3DSurface9> target;
    SoftSurface9* rt = Target(D3DFMT_A32B32G32R32F, &target);
    Stage(D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    Stage(D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    // Only the cases using border addressing on an axis read this colour.
    Sampler(D3DSAMP_BORDERCOLOR, 0x80FF4020u);
    std::vector<std::vector<DWORD>> levels;
    std::uint32_t seed = 12345;
    // Levels of 16, 8 and 4 texels a side: the loop stops once side reaches 2.
    for (UINT side = 16; side >= 4; side /= 2) {
        levels.emplace_back();
        for (UINT i = 0; i < side * side; ++i) {
            // A linear congruential step from a fixed seed, so every run and every path samples
            // the same texels. All four bytes vary, alpha included.
            seed = seed * 1664525u + 1013904223u;
            levels.back().push_back(seed);
        }
    }
    struct Case {
        D3DFORMAT format;
        DWORD addressU, addressV;
        DWORD filter, mip;
        bool oneLevel = false;  // the first level alone
    };
    const DWORD W = D3DTADDRESS_WRAP, M = D3DTADDRESS_MIRROR, C = D3DTADDRESS_CLAMP,
                B = D3DTADDRESS_BORDER, O = D3DTADDRESS_MIRRORONCE;
    const DWORD P = D3DTEXF_POINT, L = D3DTEXF_LINEAR, N = D3DTEXF_NONE;
    const D3DFORMAT A = D3DFMT_A8R8G8B8, X = D3DFMT_X8R8G8B8;
    // The single-level cases still set a mip filter, so mip selection must cope with a texture
    // that has only level 0.
    const Case cases[] = {
        {A, B, B, L, P}, {A, B, B, L, N},       {A, B, B, L, L},       {A, B, B, P, N},
        {A, B, B, P, P}, {X, B, B, L, P},       {X, B, B, P, L},       {A, B, W, L, L},
        {A, C, B, L, P}, {A, M, B, P, L},       {A, O, B, L, N},       {A, W, W, L, P},
        {A, W, W, P, N}, {A, M, M, L, L},       {A, C, C, L, P},       {X, O, C, P, P},
        {X, W, M, L, N}, {A, B, B, L, P, true}, {A, W, W, L, L, true}, {X, C, W, P, P, true},
    };
    // Every pixel of the target after drawing the case's quads; reading flushes the draws, so
    // the switch is set while nothing samples.
    auto draw = [&](SoftSampler::Paths paths) {
        // A process-wide switch, which is why the test ends by restoring the widest path for the
        // tests after it.
        SoftSampler::UsePaths(paths);
        ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00000000u, 1.0f, 0), D3D_OK);
        // 2.3 texture widths of 16 texels over 40 pixels, about 0.92 texels per pixel: magnified,
        // with coordinates past both edges.
        Quad(0, 0, 40, 40, -0.6f, -0.4f, 1.7f, 1.5f);
        // 5.4 widths over 16 pixels, about 5.4 texels per pixel: minified far enough to reach the
        // smaller levels.
        Quad(40, 0, 56, 16, -2.1f, -1.9f, 3.3f, 3.1f);
        auto vertex = [](float x, float y, float rhw, float u, float v) {
            return TLVertex{x, y, 0.5f, rhw, 0xFFFFFFFFu, u, v};
        };
        // rhw falls from 1 at the top to 0.2 at the bottom, so the perspective-correct texel rate
        // changes down the quad.
        DrawTL(D3DPT_TRIANGLESTRIP,
               {vertex(2, 42, 1.0f, -1.2f, -1.0f), vertex(62, 42, 1.0f, 2.4f, -1.0f),
                vertex(20, 63, 0.2f, -1.2f, 2.6f), vertex(44, 63, 0.2f, 2.4f, 2.6f)},
               2);
    };
    auto frame = [&] {
        std::vector<PixelCodec::Rgba> pixels;
        for (UINT y = 0; y < kSide; ++y)
            for (UINT x = 0; x < kSide; ++x) pixels.push_back(rt->ReadPixel(x, y));
        return pixels;
    };
    for (const Case& c : cases) {
        ComRef<IDirect3DTexture9> texture;
        // The braced list builds a vector holding only the 16×16 level.
        MakeTexture(&texture, 16, 16, c.oneLevel ? decltype(levels){levels[0]} : levels, c.format);
        ASSERT_EQ(device_->SetTexture(0, texture.Get()), D3D_OK);
        Sampler(D3DSAMP_ADDRESSU, c.addressU);
        Sampler(D3DSAMP_ADDRESSV, c.addressV);
        Filters(c.filter, c.mip);
        // The general path runs first; its frame is the reference that the other paths must match.
        draw(SoftSampler::Paths::General);
        const std::vector<PixelCodec::Rgba> general = frame();
        const std::string name = "format " + std::to_string(c.format) + " address " +
                                 std::to_string(c.addressU) + "/" + std::to_string(c.addressV) +
                                 " filter " + std::to_string(c.filter) + " mip " +
                                 std::to_string(c.mip);
        std::vector<PixelCodec::Rgba> sse2;
        for (SoftSampler::Paths paths : {SoftSampler::Paths::Sse2, SoftSampler::Paths::Avx2}) {
            // Paths wider than the processor supports are skipped. Sse2 precedes Avx2 in the list,
            // so sse2 already holds its frame whenever Avx2 is compared with it.
            if (paths > SoftSampler::Widest())
                continue;
            draw(paths);
            const std::vector<PixelCodec::Rgba> fast = frame();
            if (paths == SoftSampler::Paths::Sse2) {
                sse2 = fast;
            } else {
                EXPECT_EQ(std::memcmp(fast.data(), sse2.data(), fast.size() * sizeof(fast[0])), 0)
                    << name << ": AVX2 and SSE2 differ";
            }
            // Any border axis makes the case exact; otherwise each component may differ by 2^-20,
            // about 9.5e-7.
            const bool exact = c.addressU == B || c.addressV == B;
            const float bound = exact ? 0.0f : 1.0f / (1 << 20);
            int differing = 0;
            for (std::size_t i = 0; i < fast.size(); ++i) {
                const float got[4] = {fast[i].r, fast[i].g, fast[i].b, fast[i].a};
                const float want[4] = {general[i].r, general[i].g, general[i].b, general[i].a};
                for (int k = 0; k < 4; ++k) {
                    // Counts components whose bits differ rather than their values, so even a sign
                    // of zero counts.
                    differing += std::memcmp(&got[k], &want[k], 4) != 0;
                    EXPECT_LE(std::fabs(got[k] - want[k]), bound) << name << " pixel " << i;
                }
            }
            if (exact) {
                EXPECT_EQ(differing, 0) << name;
            }
        }
    }
    // Restores the default so that later tests sample through the widest supported path.
    SoftSampler::UsePaths(SoftSampler::Widest());
}

TEST_F(Texturing, ClipSpaceQuadMapsTexelsOneToOne) {
    // The classic half-pixel shift: a quad in clip space moved by half a pixel up and left
    // puts every texel centre on a pixel centre, so bilinear filtering returns the texels.
    std::vector<DWORD> texels(kSide * kSide);
    for (UINT i = 0; i < texels.size(); ++i)
        texels[i] = 0xFF000000u | ((i * 2654435761u) & 0x00FFFFFFu);
    ComRef<IDirect3DTexture9> texture;
    MakeTexture(&texture, kSide, kSide, {texels});
    ASSERT_EQ(device_->SetTexture(0, texture.Get()), D3D_OK);
    Filters(D3DTEXF_LINEAR, D3DTEXF_NONE);
    Stage(D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    // Clip space spans 2 units over kSide pixels, so one pixel is 2 / kSide.
    const float h = 1.0f / kSide;  // half a pixel in clip units
    // Left is −h in x, and up is +h in y because clip-space y points up. The colour is white and u
    // and v run 0 to 1 across the quad.
    std::vector<LVertex> quad = {{-1 - h, 1 + h, 0.5f, ~0u, 0, 0},
                                 {1 - h, 1 + h, 0.5f, ~0u, 1, 0},
                                 {-1 - h, -1 + h, 0.5f, ~0u, 0, 1},
                                 {1 - h, -1 + h, 0.5f, ~0u, 1, 1}};
    ASSERT_EQ(device_->SetFVF(kLFvf), D3D_OK);
    ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad.data(), sizeof(LVertex)),
              D3D_OK);
    // Exact equality: bilinear weights at texel centres must return each texel with no blending at
    // all.
    for (UINT y = 0; y < kSide; ++y)
        for (UINT x = 0; x < kSide; ++x)
            ASSERT_EQ(Pixel(x, y), texels[y * kSide + x]) << x << "," << y;
}

TEST_F(Texturing, MipSelectionBiasAndLargestLevel) {
    // Three levels in three colours; a 16×16 texture drawn on 4×4 pixels reads level 2.
    std::vector<std::vector<DWORD>> levels = {std::vector<DWORD>(256, 0xFFFF0000u),
                                              std::vector<DWORD>(64, 0xFF00FF00u),
                                              std::vector<DWORD>(16, 0xFF0000FFu)};
    ComRef<IDirect3DTexture9> texture;
    MakeTexture(&texture, 16, 16, levels);
    ASSERT_EQ(device_->SetTexture(0, texture.Get()), D3D_OK);
    struct Case {
        float size;  // pixels the texture covers
        DWORD mip;
        float bias;
        DWORD maxLevel;
        DWORD expected;
    };
    // 16 texels over 4 pixels is 4 per pixel, log2 4 = 2, giving level 2; 8 pixels give level 1;
    // 16 and 32 give level 0. Bias −1 at 4 pixels gives 2 − 1 = 1. Bias 1 at 16 pixels gives level
    // 1. MAXMIPLEVEL 1 caps the 32-pixel case at level 1. With mip filter none even MAXMIPLEVEL 2
    // leaves level 0. Linear mips at 8 pixels with bias 0.5 give level 1.5, half green and half
    // blue.
    const Case cases[] = {
        {4, D3DTEXF_POINT, 0, 0, 0xFF0000FFu},  {8, D3DTEXF_POINT, 0, 0, 0xFF00FF00u},
        {16, D3DTEXF_POINT, 0, 0, 0xFFFF0000u}, {32, D3DTEXF_POINT, 0, 0, 0xFFFF0000u},
        {4, D3DTEXF_POINT, -1, 0, 0xFF00FF00u}, {16, D3DTEXF_POINT, 1, 0, 0xFF00FF00u},
        {32, D3DTEXF_POINT, 0, 1, 0xFF00FF00u}, {4, D3DTEXF_NONE, 0, 0, 0xFFFF0000u},
        {4, D3DTEXF_NONE, 0, 2, 0xFFFF0000u},   {8, D3DTEXF_LINEAR, 0.5f, 0, 0xFF008080u},
    };
    for (const Case& c : cases) {
        // Point magnification and minification, so only the choice of level decides the colour.
        Filters(D3DTEXF_POINT, c.mip);
        // Neither the bias nor the largest level carries over between cases, since both are set on
        // every pass. MIPMAPLODBIAS holds a float's bit pattern in its DWORD.
        Sampler(D3DSAMP_MIPMAPLODBIAS, F2D(c.bias));
        Sampler(D3DSAMP_MAXMIPLEVEL, c.maxLevel);
        Quad(0, 0, c.size, c.size, 0, 0, 1, 1);
        // Pixel (1, 1) lies inside even the 4-pixel quad. The tolerance of 2 absorbs rounding in
        // the linear blend.
        DWORD got = Pixel(1, 1);
        for (int shift = 0; shift < 32; shift += 8)
            EXPECT_NEAR(int((got >> shift) & 0xFF), int((c.expected >> shift) & 0xFF), 2)
                << "size " << c.size << " mip " << c.mip << " bias " << c.bias << " max "
                << c.maxLevel;
    }
}

TEST_F(Texturing, FiltersAndAddressModes) {
    // Rows: wrap, mirror, clamp, border (then mirror once on the last column); columns: point,
    // linear, point with point mips shrunk, linear with linear mips shrunk.
    std::vector<DWORD> checker(16), half(4), quarter(1, 0xFF808080u);
    const DWORD palette[4] = {0xFFE04020u, 0xFF20C040u, 0xFF2040E0u, 0xFFF0F0F0u};
    // Texel (x, y) gets palette[(x + y) % 4], for example i = 5 is (1, 1) and gets palette[2].
    for (UINT i = 0; i < 16; ++i) checker[i] = palette[(i % 4 + i / 4) % 4];
    // The smaller levels use the palette reversed and plain grey, so the frame shows which level
    // each pixel used.
    for (UINT i = 0; i < 4; ++i) half[i] = palette[3 - i];
    ComRef<IDirect3DTexture9> texture;
    MakeTexture(&texture, 4, 4, {checker, half, quarter});
    ASSERT_EQ(device_->SetTexture(0, texture.Get()), D3D_OK);
    Sampler(D3DSAMP_BORDERCOLOR, 0xFFFF00FFu);
    const DWORD modes[4] = {D3DTADDRESS_WRAP, D3DTADDRESS_MIRROR, D3DTADDRESS_CLAMP,
                            D3DTADDRESS_BORDER};
    for (int row = 0; row < 4; ++row) {
        for (int col = 0; col < 4; ++col) {
            // Only the bottom-right cell uses mirror once, and only on U.
            Sampler(D3DSAMP_ADDRESSU, col == 3 && row == 3 ? D3DTADDRESS_MIRRORONCE : modes[row]);
            Sampler(D3DSAMP_ADDRESSV, modes[row]);
            bool linear = col % 2 == 1;
            Filters(linear ? D3DTEXF_LINEAR : D3DTEXF_POINT,
                    col < 2 ? D3DTEXF_NONE : (linear ? D3DTEXF_LINEAR : D3DTEXF_POINT));
            // Range 1 spans 3 texture widths, 12 texels over 16 pixels, which is magnified. Range
            // 2.5 spans 6 widths, 24 texels over 16 pixels, which is minified by 1.5 and falls
            // between levels 0 and 1.
            float range = col < 2 ? 1.0f : 2.5f;
            Quad(col * 16.0f, row * 16.0f, col * 16.0f + 16, row * 16.0f + 16, -range, -range,
                 range + 1, range + 1);
        }
    }
    ExpectGolden("texture_filters");
}

TEST_F(Texturing, DxtFrame) {
    // Each format stretched over a quarter, alpha-blended over a gradient; DXT1's transparent
    // texels show the gradient.
    std::vector<TLVertex> bg = {V(0, 0, 0, 0, 0xFF406080u), V(64, 0, 0, 0, 0xFFC0C040u),
                                V(0, 64, 0, 0, 0xFF208040u), V(64, 64, 0, 0, 0xFF802020u)};
    DrawTL(D3DPT_TRIANGLESTRIP, bg, 2);
    Stage(D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    Stage(D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    SetRS(D3DRS_ALPHABLENDENABLE, TRUE);
    SetRS(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    SetRS(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    // DXT1 appears twice: the fourth quadrant filters it linearly, blending its transparent texels
    // with their neighbours.
    const D3DFORMAT formats[4] = {D3DFMT_DXT1, D3DFMT_DXT3, D3DFMT_DXT5, D3DFMT_DXT1};
    for (int k = 0; k < 4; ++k) {
        ComRef<IDirect3DTexture9> texture;
        DxtTexture(&texture, formats[k], 8, DxtBlocks(formats[k]));
        ASSERT_EQ(device_->SetTexture(0, texture.Get()), D3D_OK);
        Filters(k == 3 ? D3DTEXF_LINEAR : D3DTEXF_POINT, D3DTEXF_NONE);
        // Quadrant k: k = 1 is top right and k = 2 bottom left. The 8×8 texture is magnified four
        // times.
        float x = (k % 2) * 32.0f, y = (k / 2) * 32.0f;
        Quad(x, y, x + 32, y + 32, 0, 0, 1, 1);
    }
    ExpectGolden("dxt");
}

TEST_F(Texturing, CubeMapFaces) {
    // Six faces in six colours, each with a darker quadrant so that orientation shows.
    ComRef<IDirect3DCubeTexture9> cube;
    ASSERT_EQ(
        device_->CreateCubeTexture(8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, cube.Out(), nullptr),
        D3D_OK);
    const DWORD faceColours[6] = {0xFFFF4040u, 0xFF40FFFFu, 0xFF40FF40u,
                                  0xFFFF40FFu, 0xFF4040FFu, 0xFFFFFF40u};
    for (UINT f = 0; f < 6; ++f) {
        ComRef<IDirect3DSurface9> face;
        // The cast follows the face enumeration order +x, −x, +y, −y, +z, −z, so faceColours[0] is
        // +x and faceColours[4] is +z.
        ASSERT_EQ(cube->GetCubeMapSurface(static_cast<D3DCUBEMAP_FACES>(f), 0, face.Out()), D3D_OK);
        SoftSurface9* s = SoftSurface9::From(face.Get());
        for (UINT y = 0; y < 8; ++y)
            for (UINT x = 0; x < 8; ++x)
                s->WritePixel(x, y,
                              PixelCodec::FromColor(x < 4 && y < 4 ? faceColours[f] & 0xFF7F7F7Fu
                                                                   : faceColours[f]));
    }
    ASSERT_EQ(device_->SetTexture(0, cube.Get()), D3D_OK);
    Stage(D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    // Direction per pixel through three-component texture coordinates: a cross of the faces.
    struct CubeVertex {
        float x, y, z, rhw;
        float u, v, w;
    };
    // TEXCOORDSIZE3 declares set 0 as three floats, matching the u, v, w fields of CubeVertex.
    ASSERT_EQ(device_->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE3(0)), D3D_OK);
    auto face = [&](float x0, float y0, const float* c00, const float* c10, const float* c01,
                    const float* c11) {
        CubeVertex v[4] = {{x0, y0, 0.5f, 1, c00[0], c00[1], c00[2]},
                           {x0 + 16, y0, 0.5f, 1, c10[0], c10[1], c10[2]},
                           {x0, y0 + 16, 0.5f, 1, c01[0], c01[1], c01[2]},
                           {x0 + 16, y0 + 16, 0.5f, 1, c11[0], c11[1], c11[2]}};
        ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(CubeVertex)), D3D_OK);
    };
    // The corners of each face as seen from inside, laid out as an unfolded cube.
    const float a[3] = {-1, 1, 1}, b[3] = {1, 1, 1}, c[3] = {-1, -1, 1}, d[3] = {1, -1, 1};
    const float e[3] = {-1, 1, -1}, f[3] = {1, 1, -1}, g[3] = {-1, -1, -1}, h[3] = {1, -1, -1};
    face(16, 24, a, b, c, d);  // +z
    face(32, 24, b, f, d, h);  // +x
    face(0, 24, e, a, g, c);   // -x
    face(48, 24, f, e, h, g);  // -z
    face(16, 8, e, f, a, b);   // +y
    face(16, 40, c, d, g, h);  // -y
    ExpectGolden("cube_map");
    // (40, 36) is local pixel (8, 12) of the +x face drawn at x 32 to 48, y 24 to 40.
    EXPECT_EQ(Pixel(40, 36), faceColours[0]);  // lower right of +x: undarkened
    // (24, 36) is the same local pixel of the +z face drawn at x 16 to 32.
    EXPECT_EQ(Pixel(24, 36), faceColours[4]);
}

TEST_F(Texturing, RenderTargetReadAsTexture) {
    ComRef<IDirect3DTexture9> texture;
    ASSERT_EQ(device_->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                     D3DPOOL_DEFAULT, texture.Out(), nullptr),
              D3D_OK);
    ComRef<IDirect3DSurface9> surface, back;
    ASSERT_EQ(texture->GetSurfaceLevel(0, surface.Out()), D3D_OK);
    ASSERT_EQ(device_->GetRenderTarget(0, back.Out()), D3D_OK);
    ASSERT_EQ(device_->SetRenderTarget(0, surface.Get()), D3D_OK);
    // Without depth the draw into the 16×16 texture depends on no depth buffer or depth state.
    ASSERT_EQ(device_->SetDepthStencilSurface(nullptr), D3D_OK);
    SetRS(D3DRS_ZENABLE, D3DZB_FALSE);
    ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF102030u, 1.0f, 0), D3D_OK);
    // Only the left half, x 0 to 8, becomes red; the right half keeps the clear colour.
    DrawTL(D3DPT_TRIANGLESTRIP,
           {V(0, 0, 0, 0, 0xFFFF0000u), V(8, 0, 0, 0, 0xFFFF0000u), V(0, 16, 0, 0, 0xFFFF0000u),
            V(8, 16, 0, 0, 0xFFFF0000u)},
           2);
    // The back buffer is bound again before the texture is sampled, so the texture is never target
    // and source at once.
    ASSERT_EQ(device_->SetRenderTarget(0, back.Get()), D3D_OK);
    ASSERT_EQ(device_->SetTexture(0, texture.Get()), D3D_OK);
    Stage(D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    // 16 texels over 32 pixels: pixel x = 4 reads u ≈ 0.14, in the red half, and x = 20 reads u ≈
    // 0.64, in the cleared half.
    Quad(0, 0, 32, 32, 0, 0, 1, 1);
    EXPECT_EQ(Pixel(4, 4), 0xFFFF0000u);
    EXPECT_EQ(Pixel(20, 4), 0xFF102030u);
}

TEST_F(Texturing, StageOperations) {
    // One texel T, diffuse D, specular S and the factor F, through one stage.
    ComRef<IDirect3DTexture9> texture;
    MakeTexture(&texture, 1, 1, {{0x80C04020u}});
    ASSERT_EQ(device_->SetTexture(0, texture.Get()), D3D_OK);
    const PixelCodec::Rgba T = PixelCodec::FromColor(0x80C04020u),
                           D = PixelCodec::FromColor(0x40306090u),
                           F = PixelCodec::FromColor(0xC0204080u),
                           S = PixelCodec::FromColor(0x00402010u);
    SetRS(D3DRS_TEXTUREFACTOR, 0xC0204080u);
    struct SVertex {
        float x, y, z, rhw;
        DWORD diffuse, specular;
        float u, v;
    };
    // Stage results are compared after clamping to [0, 1], since an over-range value such as
    // MODULATE4X cannot show in the 8-bit target.
    auto sat = [](float v) { return std::clamp(v, 0.0f, 1.0f); };
    struct Case {
        DWORD op, arg1, arg2, arg0;
        float (*expect)(float t, float d, float f, float s, float ta, float da, float fa);
    };
    // The expected value is computed per colour channel from T, D, F and S, plus the alphas of T,
    // D and F. At stage 0 the current colour is the diffuse, hence da in BLENDCURRENTALPHA. For
    // example, ADD in red gives 192/255 + 32/255 ≈ 0.878.
    const Case cases[] = {
        {D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0,
         [](float t, float, float, float, float, float, float) { return t; }},
        {D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0,
         [](float, float d, float, float, float, float, float) { return d; }},
        {D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0,
         [](float t, float d, float, float, float, float, float) { return t * d; }},
        {D3DTOP_MODULATE2X, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0,
         [](float t, float d, float, float, float, float, float) { return t * d * 2; }},
        {D3DTOP_MODULATE4X, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0,
         [](float t, float d, float, float, float, float, float) { return t * d * 4; }},
        {D3DTOP_ADD, D3DTA_TEXTURE, D3DTA_TFACTOR, 0,
         [](float t, float, float f, float, float, float, float) { return t + f; }},
        {D3DTOP_MULTIPLYADD, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTA_SPECULAR,
         [](float t, float d, float, float s, float, float, float) { return s + t * d; }},
        {D3DTOP_BLENDTEXTUREALPHA, D3DTA_DIFFUSE, D3DTA_TFACTOR, 0,
         [](float, float d, float f, float, float ta, float, float) {
             return d * ta + f * (1 - ta);
         }},
        {D3DTOP_BLENDCURRENTALPHA, D3DTA_TEXTURE, D3DTA_TFACTOR, 0,
         [](float t, float, float f, float, float, float da, float) {
             return t * da + f * (1 - da);
         }},
        {D3DTOP_BLENDFACTORALPHA, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0,
         [](float t, float d, float, float, float, float, float fa) {
             return t * fa + d * (1 - fa);
         }},
        {D3DTOP_BLENDDIFFUSEALPHA, D3DTA_TEXTURE, D3DTA_TFACTOR, 0,
         [](float t, float, float f, float, float, float da, float) {
             return t * da + f * (1 - da);
         }},
        {D3DTOP_MODULATEALPHA_ADDCOLOR, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0,
         [](float t, float d, float, float, float ta, float, float) { return t + ta * d; }},
        {D3DTOP_SELECTARG1, D3DTA_TEXTURE | D3DTA_COMPLEMENT, D3DTA_DIFFUSE, 0,
         [](float t, float, float, float, float, float, float) { return 1 - t; }},
        {D3DTOP_SELECTARG1, D3DTA_TFACTOR | D3DTA_ALPHAREPLICATE, D3DTA_DIFFUSE, 0,
         [](float, float, float, float, float, float, float fa) { return fa; }},
    };
    ASSERT_EQ(device_->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1),
              D3D_OK);
    // Every vertex carries the same diffuse and specular. The 1×1 texture gives the same texel at
    // any coordinate.
    SVertex quad[4] = {{0, 0, 0.5f, 1, 0x40306090u, 0x00402010u, 0, 0},
                       {4, 0, 0.5f, 1, 0x40306090u, 0x00402010u, 1, 0},
                       {0, 4, 0.5f, 1, 0x40306090u, 0x00402010u, 0, 1},
                       {4, 4, 0.5f, 1, 0x40306090u, 0x00402010u, 1, 1}};
    for (const Case& c : cases) {
        Stage(D3DTSS_COLOROP, c.op);
        Stage(D3DTSS_COLORARG1, c.arg1);
        Stage(D3DTSS_COLORARG2, c.arg2);
        // ARG0 is read only by MULTIPLYADD here; zero elsewhere leaves it unused.
        Stage(D3DTSS_COLORARG0, c.arg0);
        ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(SVertex)), D3D_OK);
        // Only colour is checked; the stage's alpha operation is left as it was.
        PixelCodec::Rgba got = PixelCodec::FromColor(Pixel(1, 1));
        const float tc[3] = {T.r, T.g, T.b}, dc[3] = {D.r, D.g, D.b}, fc[3] = {F.r, F.g, F.b},
                    sc[3] = {S.r, S.g, S.b}, gc[3] = {got.r, got.g, got.b};
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(gc[k], sat(c.expect(tc[k], dc[k], fc[k], sc[k], T.a, D.a, F.a)), 1.5f / 255)
                << "op " << c.op << " channel " << k;
    }
    // DOTPRODUCT3 of texture and factor as signed vectors, in every channel.
    Stage(D3DTSS_COLOROP, D3DTOP_DOTPRODUCT3);
    Stage(D3DTSS_COLORARG1, D3DTA_TEXTURE);
    Stage(D3DTSS_COLORARG2, D3DTA_TFACTOR);
    ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(SVertex)), D3D_OK);
    // With these colours the sum is about (−0.095 + 0.062 − 0.001) ≈ −0.033, times 4 is −0.134, so
    // the expected result clamps to 0.
    float dot = sat(
        4 * ((T.r - .5f) * (F.r - .5f) + (T.g - .5f) * (F.g - .5f) + (T.b - .5f) * (F.b - .5f)));
    EXPECT_NEAR(PixelCodec::FromColor(Pixel(1, 1)).r, dot, 1.5f / 255);
    // Two stages: stage 1 adds the factor to the first stage's result.
    Stage(D3DTSS_COLOROP, D3DTOP_MODULATE);
    Stage(D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    Stage(D3DTSS_COLOROP, D3DTOP_ADD, 1);
    Stage(D3DTSS_COLORARG1, D3DTA_CURRENT, 1);
    Stage(D3DTSS_COLORARG2, D3DTA_TFACTOR, 1);
    // Stage 1 also gets an alpha operation passing the current alpha through.
    Stage(D3DTSS_ALPHAOP, D3DTOP_SELECTARG1, 1);
    Stage(D3DTSS_ALPHAARG1, D3DTA_CURRENT, 1);
    ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(SVertex)), D3D_OK);
    // Only blue is checked: T.b × D.b + F.b.
    EXPECT_NEAR(PixelCodec::FromColor(Pixel(1, 1)).b, sat(T.b * D.b + F.b), 1.5f / 255);
    // Specular is added after the stages when enabled.
    Stage(D3DTSS_COLOROP, D3DTOP_DISABLE, 1);
    SetRS(D3DRS_SPECULARENABLE, TRUE);
    ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(SVertex)), D3D_OK);
    EXPECT_NEAR(PixelCodec::FromColor(Pixel(1, 1)).r, sat(T.r * D.r + S.r), 1.5f / 255);
}

TEST_F(Texturing, CoordinateIndicesAndTransforms) {
    // A 2×2 texture: red, green / blue, white.
    ComRef<IDirect3DTexture9> texture;
    MakeTexture(&texture, 2, 2, {{0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu}});
    ASSERT_EQ(device_->SetTexture(0, texture.Get()), D3D_OK);
    Stage(D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    struct TwoSets {
        float x, y, z, rhw;
        float u0, v0, u1, v1;
    };
    // Two sets of two coordinates per vertex. TEXCOORDINDEX picks which set stage 0 reads.
    ASSERT_EQ(device_->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX2), D3D_OK);
    // Set 0 reads the top-left texel, set 1 the bottom-right one.
    TwoSets quad[4] = {{0, 0, 0.5f, 1, 0.1f, 0.1f, 0.9f, 0.9f},
                       {4, 0, 0.5f, 1, 0.1f, 0.1f, 0.9f, 0.9f},
                       {0, 4, 0.5f, 1, 0.1f, 0.1f, 0.9f, 0.9f},
                       {4, 4, 0.5f, 1, 0.1f, 0.1f, 0.9f, 0.9f}};
    // Set 0 by default: (0.1, 0.1) reads the top-left texel, red.
    ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(TwoSets)), D3D_OK);
    EXPECT_EQ(Pixel(1, 1), 0xFFFF0000u);
    Stage(D3DTSS_TEXCOORDINDEX, 1);
    ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(TwoSets)), D3D_OK);
    EXPECT_EQ(Pixel(1, 1), 0xFFFFFFFFu);
    // A 2D transform keeps its translation in the third row: (u, v, 1) moves by (0.5, 0).
    Stage(D3DTSS_TEXCOORDINDEX, 0);
    Stage(D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
    D3DMATRIX m{};
    m._11 = m._22 = m._33 = m._44 = 1.0f;
    // u becomes 0.1 + 0.5 = 0.6, the right column of the top row, green.
    m._31 = 0.5f;
    ASSERT_EQ(device_->SetTransform(D3DTS_TEXTURE0, &m), D3D_OK);
    ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(TwoSets)), D3D_OK);
    EXPECT_EQ(Pixel(1, 1), 0xFF00FF00u);
    // Projected: (u, v, q) with q = 4 scales (0.9, 0.9) × 1 ... through the matrix, divided by
    // the third component.
    Stage(D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT3 | D3DTTFF_PROJECTED);
    m = D3DMATRIX{};
    m._11 = m._22 = m._44 = 1.0f;
    m._33 = 4.0f;  // q = 4 for every vertex
    ASSERT_EQ(device_->SetTransform(D3DTS_TEXTURE0, &m), D3D_OK);
    // Set 1 through the matrix: (0.9, 0.9, 1) becomes (0.9, 0.9, 4), then divided by 4.
    Stage(D3DTSS_TEXCOORDINDEX, 1);
    ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(TwoSets)), D3D_OK);
    EXPECT_EQ(Pixel(1, 1), 0xFFFF0000u);  // (0.225, 0.225)

    // Camera-space position as coordinates: untransformed vertices at x in [-1, 1] read u = x
    // through a transform that maps [-1, 1] to [0, 1] (scale in the first row, offset in the
    // fourth: the generated vector is (x, y, z, 1)).
    Stage(D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACEPOSITION);
    // Setting COUNT2 alone also drops PROJECTED, so no divide follows.
    Stage(D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
    m = D3DMATRIX{};
    m._11 = 0.5f;
    m._22 = -0.5f;
    // For x = −1, u = 0.5 × −1 + 0.5 = 0 and for x = 1, u = 1. The negative v scale maps y = 1,
    // the top of the screen, to v = 0.
    m._41 = 0.5f;
    m._42 = 0.5f;
    m._44 = 1.0f;
    ASSERT_EQ(device_->SetTransform(D3DTS_TEXTURE0, &m), D3D_OK);
    // The stored coordinates are all zero because the generated ones replace them.
    std::vector<LVertex> full = {{-1, 1, 0.5f, ~0u, 0, 0},
                                 {1, 1, 0.5f, ~0u, 0, 0},
                                 {-1, -1, 0.5f, ~0u, 0, 0},
                                 {1, -1, 0.5f, ~0u, 0, 0}};
    // The FVF is set back because the previous draws used two coordinate sets.
    ASSERT_EQ(device_->SetFVF(kLFvf), D3D_OK);
    ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, full.data(), sizeof(LVertex)),
              D3D_OK);
    // Each check sits near a corner, well inside one texel's quarter of the screen: red top left,
    // green top right, blue bottom left, white bottom right.
    EXPECT_EQ(Pixel(8, 8), 0xFFFF0000u);
    EXPECT_EQ(Pixel(56, 8), 0xFF00FF00u);
    EXPECT_EQ(Pixel(8, 56), 0xFF0000FFu);
    EXPECT_EQ(Pixel(56, 56), 0xFFFFFFFFu);
}

}  // namespace
