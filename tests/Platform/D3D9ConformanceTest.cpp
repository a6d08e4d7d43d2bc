// What the device draws and answers where Direct3D 9 defines it: fog at its edge cases, cube and
// mip sampling, the texture operations, spot lights and the world matrix, and return codes. Each
// table's cases read pixels or answers and compare them with Direct3D 9's values.
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "Platform/D3D9/SoftCubeTexture9.h"
#include "Platform/Win32/Win32System.h"
#include "tests/Platform/RasterFixture.h"

namespace {

// Compares the blue, green and red bytes one by one and ignores alpha; each byte may differ by at
// most tolerance. Worked: 0x7F0081 against 0x800080 differs by 1 in red and in blue, so it passes
// at the default of 2.
bool Near(DWORD got, DWORD want, int tolerance = 2) {
    for (int shift : {0, 8, 16}) {
        int a = static_cast<int>((got >> shift) & 0xFF),
            b = static_cast<int>((want >> shift) & 0xFF);
        if (std::abs(a - b) > tolerance)
            return false;
    }
    return true;
}

// Prints only the low 24 bits as six hex digits, the same colour bytes that Near compares.
std::string Hex(DWORD v) {
    char text[16];
    std::snprintf(text, sizeof(text), "0x%06lX", static_cast<unsigned long>(v & 0xFFFFFFu));
    return text;
}

// Lines the device wrote to the debug output while one of these lived.
class DebugLines {
public:
    // Swaps in a sink that appends each debug line to the shared text, then empties that text so
    // only lines written after construction are seen. The destructor puts the earlier sink back.
    DebugLines() : previous_(SetDebugOutputSink([](LPCSTR text) { Text() += text; })) {
        Text().clear();
    }
    ~DebugLines() { SetDebugOutputSink(previous_); }
    // A function-level static lets the captureless lambda reach the text. All instances share it,
    // so two living at once would see the same lines.
    static std::string& Text() {
        static std::string text;
        return text;
    }

private:
    DebugOutputSink previous_;
};

class Conformance : public RasterFixture {};

// ---------------------------------------------------------------------------------------------
// Fog
// ---------------------------------------------------------------------------------------------

struct FogCase {
    const char* what;
    bool pretransformed;  // else the clip-space quad at z = 0.5 (eye distance 0.5)
    // Selects which fog runs: the table (per-pixel) mode or the vertex mode, each set to
    // D3DFOG_NONE or D3DFOG_LINEAR here.
    DWORD tableMode, vertexMode;
    float start, end;
    float z, rhw;  // of the pretransformed rectangle
    // The expected RGB value: red 0xFF0000 where no fog applies, the blue fog colour 0x0000FF
    // where fog is full, and 0x800080 half way between.
    DWORD expected;
};

// Worked, the half-way negative case: start -1, end 0 and depth -0.5 give the linear factor (0 -
// -0.5) / (0 - -1) = 0.5, so red and blue each land near 0x80. At depth -1 the factor is 1 and red
// shows, so the depth was not clamped to 0 first. With start equal to end, table fog splits at
// that depth, while vertex fog at eye distance 0.5, nearer than start 2, still fogs fully.
TEST_F(Conformance, FogAtItsEdgeCases) {
    const FogCase cases[] = {
        {"table, start at the end, nearer than it", true, D3DFOG_LINEAR, D3DFOG_NONE, 0.5f, 0.5f,
         0.25f, 1.0f, 0xFF0000},
        {"table, start at the end, beyond it", true, D3DFOG_LINEAR, D3DFOG_NONE, 0.5f, 0.5f, 0.75f,
         1.0f, 0x0000FF},
        {"vertex, start at the end, fogs everything", false, D3DFOG_NONE, D3DFOG_LINEAR, 2.0f, 2.0f,
         0.0f, 0.0f, 0x0000FF},
        {"table, negative depth read before the range clamps it", true, D3DFOG_LINEAR, D3DFOG_NONE,
         -1.0f, 0.0f, -1.0f, 1.0f, 0xFF0000},
        {"table, negative depth half way", true, D3DFOG_LINEAR, D3DFOG_NONE, -1.0f, 0.0f, -0.5f,
         1.0f, 0x800080},
        {"table, reciprocal w of 0 draws as 1", true, D3DFOG_LINEAR, D3DFOG_NONE, 0.0f, 1.0f, 0.5f,
         0.0f, 0x800080},
    };
    for (const FogCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from black with a cleared depth buffer. Depth testing is off so that
        // rectangles at negative or odd depths still reach the target.
        ASSERT_EQ(
            device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0),
            D3D_OK);
        SetRS(D3DRS_ZENABLE, D3DZB_FALSE);
        SetRS(D3DRS_FOGENABLE, TRUE);
        SetRS(D3DRS_FOGCOLOR, 0xFF0000FFu);
        SetRS(D3DRS_FOGTABLEMODE, c.tableMode);
        SetRS(D3DRS_FOGVERTEXMODE, c.vertexMode);
        SetRS(D3DRS_FOGSTART, F2D(c.start));
        SetRS(D3DRS_FOGEND, F2D(c.end));
        if (c.pretransformed) {
            // A 64×64 red rectangle drawn as a two-triangle strip. Every vertex has the case's
            // depth and reciprocal w, so the fog factor is the same across the whole rectangle.
            std::vector<TLVertex> v = {{0, 0, c.z, c.rhw, 0xFFFF0000u, 0, 0},
                                       {64, 0, c.z, c.rhw, 0xFFFF0000u, 1, 0},
                                       {0, 64, c.z, c.rhw, 0xFFFF0000u, 0, 1},
                                       {64, 64, c.z, c.rhw, 0xFFFF0000u, 1, 1}};
            DrawTL(D3DPT_TRIANGLESTRIP, v, 2);
        } else {
            ClipQuad(0xFFFF0000u);
        }
        const DWORD got = Pixel(20, 20);
        EXPECT_TRUE(Near(got, c.expected)) << Hex(got) << " want " << Hex(c.expected);
    }
}

// ---------------------------------------------------------------------------------------------
// Sampling
// ---------------------------------------------------------------------------------------------

struct CubeVertex {  // D3DFVF_XYZRHW | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE3(0)
    // The FVF declares a three-component first texture coordinate, so u, v and w together form the
    // cube lookup direction.
    float x, y, z, rhw;
    float u, v, w;
};

struct CubeCase {
    const char* what;
    DWORD address;
};

// Direct3D 9 clamps cube faces at their edges whatever the address modes: a direction at the
// edge of +X reads that face's edge texels, never the opposite edge nor the border colour.
TEST_F(Conformance, CubeFacesClampWhateverTheAddressMode) {
    // Edge length 2 and one level: each face is 2×2 texels, so each colour column is one texel
    // wide.
    ComRef<IDirect3DCubeTexture9> cube;
    ASSERT_EQ(
        device_->CreateCubeTexture(2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, cube.Out(), nullptr),
        D3D_OK);
    for (UINT face = 0; face < 6; ++face) {
        D3DLOCKED_RECT locked{};
        ASSERT_EQ(cube->LockRect(static_cast<D3DCUBEMAP_FACES>(face), 0, &locked, nullptr, 0),
                  D3D_OK);
        for (int y = 0; y < 2; ++y) {
            // Rows are addressed through Pitch rather than the width, since a locked row may be
            // longer than two texels.
            auto* row = reinterpret_cast<DWORD*>(static_cast<BYTE*>(locked.pBits) +
                                                 static_cast<std::size_t>(y) * locked.Pitch);
            // +X: red on the left column, green on the right; the other faces blue.
            row[0] = face == 0 ? 0xFFFF0000u : 0xFF0000FFu;
            row[1] = face == 0 ? 0xFF00FF00u : 0xFF0000FFu;
        }
        ASSERT_EQ(cube->UnlockRect(static_cast<D3DCUBEMAP_FACES>(face), 0), D3D_OK);
    }
    // The same draw is made under each address mode, and every mode expects the same green.
    const CubeCase cases[] = {
        {"clamp", D3DTADDRESS_CLAMP},
        {"wrap", D3DTADDRESS_WRAP},
        {"border", D3DTADDRESS_BORDER},
        {"mirror", D3DTADDRESS_MIRROR},
    };
    ASSERT_EQ(device_->SetTexture(0, cube.Get()), D3D_OK);
    ASSERT_EQ(device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1), D3D_OK);
    ASSERT_EQ(device_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE), D3D_OK);
    ASSERT_EQ(device_->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR), D3D_OK);
    ASSERT_EQ(device_->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR), D3D_OK);
    ASSERT_EQ(device_->SetSamplerState(0, D3DSAMP_BORDERCOLOR, 0xFFFFFFFFu), D3D_OK);
    ASSERT_EQ(device_->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE3(0)), D3D_OK);
    for (const CubeCase& c : cases) {
        SCOPED_TRACE(c.what);
        for (D3DSAMPLERSTATETYPE s : {D3DSAMP_ADDRESSU, D3DSAMP_ADDRESSV, D3DSAMP_ADDRESSW})
            ASSERT_EQ(device_->SetSamplerState(0, s, c.address), D3D_OK);
        // Every vertex points at (1, 0, -0.99): +X at s = 0.995, a quarter texel from its edge.
        const CubeVertex quad[] = {{0, 0, 0.5f, 1, 1, 0, -0.99f},
                                   {64, 0, 0.5f, 1, 1, 0, -0.99f},
                                   {0, 64, 0.5f, 1, 1, 0, -0.99f},
                                   {64, 64, 0.5f, 1, 1, 0, -0.99f}};
        // For +X, s = (1 - z/x) / 2 = (1 + 0.99) / 2 = 0.995, which is 0.995 × 2 - 0.5 = 1.49 in
        // texel terms. That lies between the green column (texel 1) and a texel off the face,
        // where wrap would supply the red column and border the white border colour. A near-pure
        // green result therefore means the face was clamped. t works out to 0.5, between two rows
        // of the same colour, so only s matters.
        ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(CubeVertex)),
                  D3D_OK);
        const DWORD got = Pixel(20, 20);
        EXPECT_TRUE(Near(got, 0x00FF00)) << Hex(got);
    }
}

struct MipCase {
    const char* what;
    // maxMipLevel feeds D3DSAMP_MAXMIPLEVEL, the most detailed level the sampler may use; expected
    // is the colour of the level that should show.
    DWORD mipFilter, maxMipLevel;
    DWORD expected;
};

// A 4×4 texture of three levels (red, green, blue) drawn magnified.
TEST_F(Conformance, HighestMipLevelCountsOnlyWithMipmapping) {
    ComRef<IDirect3DTexture9> texture;
    // Levels of 4×4, 2×2 and 1×1 texels, each a single colour, so the pixel's colour names the
    // level that was read.
    MakeTexture(&texture, 4, 4,
                {std::vector<DWORD>(16, 0xFFFF0000u), std::vector<DWORD>(4, 0xFF00FF00u),
                 std::vector<DWORD>(1, 0xFF0000FFu)});
    const MipCase cases[] = {
        {"no mipmapping reads level 0 whatever the highest level", D3DTEXF_NONE, 1, 0xFF0000},
        {"no mipmapping, highest level 2", D3DTEXF_NONE, 2, 0xFF0000},
        {"point mipmapping magnifies the highest level allowed", D3DTEXF_POINT, 1, 0x00FF00},
        {"linear mipmapping, highest level 2", D3DTEXF_LINEAR, 2, 0x0000FF},
    };
    ASSERT_EQ(device_->SetTexture(0, texture.Get()), D3D_OK);
    ASSERT_EQ(device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1), D3D_OK);
    ASSERT_EQ(device_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE), D3D_OK);
    for (const MipCase& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(device_->SetSamplerState(0, D3DSAMP_MIPFILTER, c.mipFilter), D3D_OK);
        ASSERT_EQ(device_->SetSamplerState(0, D3DSAMP_MAXMIPLEVEL, c.maxMipLevel), D3D_OK);
        // A 64×64 rectangle over a 4×4 texture magnifies it 16 times. With mipmapping on, the
        // sampler uses the most detailed level allowed: level 1 (green) at highest level 1 and
        // level 2 (blue) at 2. Without mipmapping it reads level 0 (red) whatever the setting.
        Rect(0, 0, 64, 64, 0.5f, 0xFFFFFFFFu);
        const DWORD got = Pixel(20, 20);
        EXPECT_TRUE(Near(got, c.expected)) << Hex(got);
    }
}

// Rows of a 16-bit surface start on 4-byte boundaries; a texture written row by row at the
// locked pitch draws as written.
TEST_F(Conformance, SixteenBitRowsAreAlignedAndDrawAsWritten) {
    ComRef<IDirect3DTexture9> texture;
    ASSERT_EQ(
        device_->CreateTexture(5, 5, 1, 0, D3DFMT_R5G6B5, D3DPOOL_MANAGED, texture.Out(), nullptr),
        D3D_OK);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    // Five R5G6B5 texels take 10 bytes, which rounds up to the next 4-byte boundary as a pitch of
    // 12. The plain system-memory surface below is expected to get the same pitch.
    EXPECT_EQ(locked.Pitch, 12);
    // 0xF800 sets only the five red bits and 0xFFFF sets every bit, giving red and white.
    for (int y = 0; y < 5; ++y) {
        auto* row = reinterpret_cast<WORD*>(static_cast<BYTE*>(locked.pBits) +
                                            static_cast<std::size_t>(y) * locked.Pitch);
        // A diagonal of white on red.
        for (int x = 0; x < 5; ++x) row[x] = x == y ? 0xFFFF : 0xF800;
    }
    ASSERT_EQ(texture->UnlockRect(0), D3D_OK);
    ComRef<IDirect3DSurface9> plain;
    ASSERT_EQ(device_->CreateOffscreenPlainSurface(5, 5, D3DFMT_R5G6B5, D3DPOOL_SYSTEMMEM,
                                                   plain.Out(), nullptr),
              D3D_OK);
    ASSERT_EQ(plain->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    EXPECT_EQ(locked.Pitch, 12);
    ASSERT_EQ(plain->UnlockRect(), D3D_OK);

    ASSERT_EQ(device_->SetTexture(0, texture.Get()), D3D_OK);
    ASSERT_EQ(device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1), D3D_OK);
    ASSERT_EQ(device_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE), D3D_OK);
    Rect(0, 0, 60, 60, 0.5f, 0xFFFFFFFFu);  // 12 pixels a texel
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 5; ++x) {
            // 12x + 6 is the centre of each texel's 12×12 block. A row written at the wrong stride
            // would move white off the diagonal.
            const DWORD got = Pixel(static_cast<UINT>(12 * x + 6), static_cast<UINT>(12 * y + 6));
            const DWORD want = x == y ? 0xFFFFFF : 0xFF0000;
            EXPECT_TRUE(Near(got, want)) << x << "," << y << ": " << Hex(got);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Texture operations
// ---------------------------------------------------------------------------------------------

struct StageOpCase {
    DWORD op;
    const char* name;
    DWORD expected;
};

// arg1 the texture factor (alpha 0x40), arg2 the diffuse colour, arg0 the stage's constant
// (0x40 grey), over a texture whose alpha is 0x80.
TEST_F(Conformance, TextureOperationsDrawAsDefined) {
    // Worked, LERP: arg0's 0x40 is about 0.25, so red is 0.25 × 0x80 + 0.75 × 0x40 = 0x50, green
    // is 0.25 × 0x40 + 0.75 × 0x80 = 0x70, and blue is 0.25 × 0xC0 + 0.75 × 0x20 = 0x48. SUBTRACT
    // clamps at 0, so green 0x40 - 0x80 gives the 00 in 0x4000A0.
    const StageOpCase cases[] = {
        {D3DTOP_SELECTARG1, "SELECTARG1", 0x8040C0},
        {D3DTOP_ADDSIGNED, "ADDSIGNED", 0x404060},
        {D3DTOP_ADDSIGNED2X, "ADDSIGNED2X", 0x8181C1},
        {D3DTOP_SUBTRACT, "SUBTRACT", 0x4000A0},
        {D3DTOP_ADDSMOOTH, "ADDSMOOTH", 0xA0A0C8},
        {D3DTOP_BLENDTEXTUREALPHAPM, "BLENDTEXTUREALPHAPM", 0xA080D0},
        {D3DTOP_MODULATEALPHA_ADDCOLOR, "MODULATEALPHA_ADDCOLOR", 0x9060C8},
        {D3DTOP_MODULATECOLOR_ADDALPHA, "MODULATECOLOR_ADDALPHA", 0x606058},
        {D3DTOP_MODULATEINVALPHA_ADDCOLOR, "MODULATEINVALPHA_ADDCOLOR", 0xB0A0D8},
        {D3DTOP_MODULATEINVCOLOR_ADDALPHA, "MODULATEINVCOLOR_ADDALPHA", 0x60A048},
        {D3DTOP_LERP, "LERP", 0x507048},
    };
    ComRef<IDirect3DTexture9> texture;
    MakeTexture(&texture, 1, 1, {{0x80FFFFFFu}});
    ASSERT_EQ(device_->SetTexture(0, texture.Get()), D3D_OK);
    // Factor 0x408040C0 has alpha 0x40, red 0x80, green 0x40 and blue 0xC0. Operations weighted by
    // arg1's alpha use 0x40, so MODULATEALPHA_ADDCOLOR's red is 0x80 + 0.25 × 0x40 = 0x90.
    SetRS(D3DRS_TEXTUREFACTOR, 0x408040C0u);
    ASSERT_EQ(device_->SetTextureStageState(0, D3DTSS_CONSTANT, 0xFF404040u), D3D_OK);
    ASSERT_EQ(device_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR), D3D_OK);
    ASSERT_EQ(device_->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE), D3D_OK);
    ASSERT_EQ(device_->SetTextureStageState(0, D3DTSS_COLORARG0, D3DTA_CONSTANT), D3D_OK);
    // Alpha passes the diffuse alpha through, so only the colour operation changes from case to
    // case.
    ASSERT_EQ(device_->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2), D3D_OK);
    ASSERT_EQ(device_->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE), D3D_OK);
    for (const StageOpCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(device_->SetTextureStageState(0, D3DTSS_COLOROP, c.op), D3D_OK);
        // Diffuse 0xFF408020 supplies red 0x40, green 0x80 and blue 0x20 as arg2.
        Rect(0, 0, 64, 64, 0.5f, 0xFF408020u);
        const DWORD got = Pixel(20, 20);
        EXPECT_TRUE(Near(got, c.expected)) << Hex(got) << " want " << Hex(c.expected);
    }
}

// ---------------------------------------------------------------------------------------------
// Lighting
// ---------------------------------------------------------------------------------------------

struct NormalVertex {  // D3DFVF_XYZ | D3DFVF_NORMAL
    float x, y, z;
    float nx, ny, nz;
};

struct LightCase {
    const char* what;
    D3DLIGHTTYPE type;
    // Theta and phi are the full inner and outer cone angles in degrees, converted to radians
    // below.
    float thetaDegrees, phiDegrees, falloff;
    bool affineWorld;
    int expected;  // grey level
};

// The clip-space quad at z = 0.5 facing the viewer, lit by a white light at (0, 0, -1) pointing
// down +z: every corner sees it at the same angle (cosine 0.7276 to the normal and to the axis).
TEST_F(Conformance, SpotLightsAndTheWorldMatrix) {
    // Worked: from the light at (0, 0, -1), a corner at (±1, ±1, 0.5) lies along (±1, ±1, 1.5), of
    // length 2.0616, so the cosine is 0.7276, about 43.3°. A point light then gives 0.7276 × 255 =
    // 186. Theta 100 puts the inner cone's edge at 50°. Theta 60 and phi 120 give cone cosines
    // 0.866 and 0.5, so the factor is (0.7276 - 0.5) / 0.366 = 0.622, giving 115; falloff 2
    // squares it to 72. Phi 60 puts the outer edge at 30°, so the quad is unlit.
    const LightCase cases[] = {
        {"point light", D3DLIGHT_POINT, 0, 0, 1, true, 186},
        {"spot, corners inside the inner cone", D3DLIGHT_SPOT, 100, 120, 1, true, 186},
        {"spot, corners between the cones", D3DLIGHT_SPOT, 60, 120, 1, true, 115},
        {"spot, between the cones, falloff 2", D3DLIGHT_SPOT, 60, 120, 2, true, 72},
        {"spot, corners outside the outer cone", D3DLIGHT_SPOT, 30, 60, 1, true, 0},
        {"point light, world matrix not affine", D3DLIGHT_POINT, 0, 0, 1, false, 0},
    };
    D3DMATERIAL9 material{};
    material.Diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
    ASSERT_EQ(device_->SetMaterial(&material), D3D_OK);
    SetRS(D3DRS_LIGHTING, TRUE);
    // No ambient light, so the grey comes only from the light's diffuse term.
    SetRS(D3DRS_AMBIENT, 0);
    const NormalVertex quad[] = {{-1, 1, 0.5f, 0, 0, -1},
                                 {1, 1, 0.5f, 0, 0, -1},
                                 {-1, -1, 0.5f, 0, 0, -1},
                                 {1, -1, 0.5f, 0, 0, -1}};
    constexpr float kDegree = 3.14159265f / 180.0f;
    for (const LightCase& c : cases) {
        SCOPED_TRACE(c.what);
        D3DLIGHT9 light{};
        light.Type = c.type;
        light.Diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
        light.Position = {0.0f, 0.0f, -1.0f};
        light.Direction = {0.0f, 0.0f, 1.0f};
        // Range 100 covers the distance, and Attenuation0 of 1 alone leaves the light at full
        // strength.
        light.Range = 100.0f;
        light.Attenuation0 = 1.0f;
        light.Theta = c.thetaDegrees * kDegree;
        light.Phi = c.phiDegrees * kDegree;
        light.Falloff = c.falloff;
        ASSERT_EQ(device_->SetLight(0, &light), D3D_OK);
        ASSERT_EQ(device_->LightEnable(0, TRUE), D3D_OK);
        D3DMATRIX world{};
        world._11 = world._22 = world._33 = world._44 = 1.0f;
        // The expected black, rather than the 0x102030 clear colour, shows that the quad is still
        // drawn but unlit.
        if (!c.affineWorld)
            world._24 = 0.01f;  // w picks up a little of y
        ASSERT_EQ(device_->SetTransform(D3DTS_WORLD, &world), D3D_OK);
        ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF102030u, 1.0f, 0), D3D_OK);
        ASSERT_EQ(device_->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL), D3D_OK);
        ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(NormalVertex)),
                  D3D_OK);
        const auto grey = static_cast<DWORD>(c.expected);
        const DWORD want = grey << 16 | grey << 8 | grey;
        // Every corner is lit equally, so the interpolated colour is the same everywhere and this
        // one pixel stands for the whole quad.
        const DWORD got = Pixel(32, 24);
        EXPECT_TRUE(Near(got, want)) << Hex(got) << " want " << Hex(want);
    }
}

// ---------------------------------------------------------------------------------------------
// Return codes
// ---------------------------------------------------------------------------------------------

TEST_F(Conformance, ReturnCodesAndResults) {
    // Captures debug output for the whole test, so the refused SetTextureStageState calls can be
    // found in it afterwards.
    DebugLines lines;
    const D3DRECT corner{0, 0, 8, 8};
    auto clearRed = [&] {
        return device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF0000u, 1.0f, 0);
    };
    ComRef<IDirect3DQuery9> query;
    ASSERT_EQ(device_->CreateQuery(D3DQUERYTYPE_OCCLUSION, query.Out()), D3D_OK);
    // Results are gathered first and checked together at the end, each under its own trace. Cases
    // with no pixel leave both values at 0, which Near always accepts.
    struct Case {
        const char* what;
        HRESULT got, expected;
        DWORD pixel = 0, expectedPixel = 0;
    };
    std::vector<Case> cases;
    {
        clearRed();
        // A count of 0 makes Clear ignore the rectangle, so it clears nothing and (2, 2) inside
        // the rectangle stays red.
        HRESULT hr = device_->Clear(0, &corner, D3DCLEAR_TARGET, 0xFF00FF00u, 1.0f, 0);
        cases.push_back({"Clear(0, rects) clears nothing", hr, D3D_OK, Pixel(2, 2), 0xFF0000});
    }
    {
        clearRed();
        HRESULT hr = device_->Clear(1, nullptr, D3DCLEAR_TARGET, 0xFF00FF00u, 1.0f, 0);
        cases.push_back(
            {"Clear(1, NULL) clears the whole target", hr, D3D_OK, Pixel(40, 40), 0x00FF00});
    }
    {
        clearRed();
        // (40, 40) lies outside the 8×8 corner, so it stays red.
        HRESULT hr = device_->Clear(1, &corner, D3DCLEAR_TARGET, 0xFF00FF00u, 1.0f, 0);
        cases.push_back(
            {"Clear(1, rect) clears the rectangle", hr, D3D_OK, Pixel(40, 40), 0xFF0000});
    }
    {
        ASSERT_EQ(query->Issue(D3DISSUE_BEGIN), D3D_OK);
        DWORD samples = 0;
        // Asked after Issue(BEGIN) but before END, the query has no result yet and returns
        // S_FALSE.
        cases.push_back({"GetData of a begun occlusion query",
                         query->GetData(&samples, sizeof(samples), D3DGETDATA_FLUSH), S_FALSE});
        ASSERT_EQ(query->Issue(D3DISSUE_END), D3D_OK);
    }
    {
        // Larger than the 64×64 target: accepted; draws and clears keep to the target.
        D3DVIEWPORT9 large{0, 0, 128, 128, 0.0f, 1.0f};
        // The 128×128 viewport is kept as given, as GetViewport confirms, and a rectangle over it
        // fills the target out to its far corner (63, 47).
        HRESULT hr = device_->SetViewport(&large);
        clearRed();
        Rect(0, 0, 128, 128, 0.5f, 0xFF0000FFu);
        cases.push_back(
            {"SetViewport larger than the target", hr, D3D_OK, Pixel(63, 47), 0x0000FF});
        D3DVIEWPORT9 got{};
        ASSERT_EQ(device_->GetViewport(&got), D3D_OK);
        EXPECT_EQ(got.Width, 128u);
        D3DVIEWPORT9 whole{0, 0, 64, 64, 0.0f, 1.0f};
        // Restored so that later cases draw on the whole target.
        ASSERT_EQ(device_->SetViewport(&whole), D3D_OK);
    }
    {
        clearRed();
        D3DVIEWPORT9 beyond{100, 100, 16, 16, 0.0f, 1.0f};
        // A viewport lying wholly off the target is accepted, and a clear through it then touches
        // nothing on the target.
        HRESULT hr = device_->SetViewport(&beyond);
        ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00u, 1.0f, 0), D3D_OK);
        cases.push_back(
            {"SetViewport off the target clears nothing on it", hr, D3D_OK, Pixel(2, 2), 0xFF0000});
        D3DVIEWPORT9 whole{0, 0, 64, 64, 0.0f, 1.0f};
        ASSERT_EQ(device_->SetViewport(&whole), D3D_OK);
    }
    for (DWORD op : {DWORD{D3DTOP_PREMODULATE}, DWORD{D3DTOP_BUMPENVMAP},
                     DWORD{D3DTOP_BUMPENVMAPLUMINANCE}, DWORD{0}, DWORD{27}})
        cases.push_back({"a texture operation the stages do not draw",
                         device_->SetTextureStageState(0, D3DTSS_COLOROP, op), D3DERR_INVALIDCALL});
    cases.push_back({"the same as an alpha operation",
                     device_->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_BUMPENVMAP),
                     D3DERR_INVALIDCALL});
    DWORD op = 0;
    ASSERT_EQ(device_->GetTextureStageState(0, D3DTSS_COLOROP, &op), D3D_OK);
    EXPECT_EQ(op, static_cast<DWORD>(D3DTOP_MODULATE));  // the refused values were not kept
    // The refusals are reported by name on the debug output.
    EXPECT_NE(lines.Text().find("SetTextureStageState"), std::string::npos) << lines.Text();

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.got, c.expected);
        EXPECT_TRUE(Near(c.pixel, c.expectedPixel)) << Hex(c.pixel);
    }
}

}  // namespace
