// The same lit scene at 1024×768 drawn by the software device through the "PixelLighting"
// technique of an effect written the way the engine's effect generator writes it (the lit
// material of the effect fixtures with the engine's include files: lighting in the vertex
// program, the diffuse stage, the colour shift and the closing lines in the pixel program) and,
// as the anchor, through the fixed-function stages with the same directional light. The scene is
// a screen-filling grid of 48×36 cells (3,456 triangles) with normals bent across it and one
// directional light; textured, it samples a 256×256 mipmapped texture; untextured, the
// fixed-function stages draw the lit colour alone and the effect (which always samples) a 1×1
// white texture, so that both draw the same picture. Goal: the effect path within 3× the
// fixed-function time (ratio at least 0.33). Each runs on one tile thread and on one per core
// (threads:0).
//
// Each iteration draws one frame on each path, in alternating order, timed by the wall clock; the
// counters give both medians, the ratio (fixed-function time over effect time) and the mean
// absolute difference of the two frames per colour channel (0 to 255).
//
// EffectAnchor draws a scene through one generated effect's vertex and pixel programs on the
// device and, as the anchor, on Mesa's llvmpipe (OSMesa, a core 4.5 context): the effect's
// functions go through glslang's HLSL front end to SPIR-V and through SPIRV-Cross to GLSL, with
// the tools tools/setup.sh installs (glslangValidator, spirv-cross), at start-up and untimed. Its
// rows are the effects the demo draws with:
//   lit_textured, lit   the lit material's "PixelLighting" pass, with the checker or white;
//   skinned             its skinned pass: four bones of the bone palette bend the grid, each
//                       vertex weighted between two of them;
//   shadow_receiver     the projective shadow receiver sampling a one-level shadow map through a
//                       projective texture matrix, white outside it (border addressing);
//   fog                 the lit textured pass under the device's linear fog, measured in depth
//                       (the grid slopes away from 0.2 to 0.9), which llvmpipe's pixel program
//                       applies at its end.
// Each row runs on one thread on both sides (threads:1: llvmpipe with LP_NUM_THREADS=1, in a
// process of its own) and on one per core (threads:0) and gives both medians, the ratio
// (llvmpipe's time over ours: the goal is at least 0.5) and the frames' mean absolute difference
// per colour channel; a row whose frames differ by more than BenchPair::kAgreeingFrames fails,
// and the program then exits with 1.
//
// Run: build/rel/bench/EffectBench [--benchmark_repetitions=N].
#include <benchmark/benchmark.h>

#include "LlvmpipeThreads.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Platform/D3D9/D3D9.h"
#include "Platform/D3D9/SoftDevice9.h"
#include "Platform/D3D9/SoftPipeline.h"
#include "Platform/D3D9/SoftSurface9.h"
#include "Platform/D3DX9/D3DX9Effect.h"
#include "Platform/Win32/Win32Window.h"
#include "PairedTiming.h"
#include "fixtures/EffectFixtures.h"
#include "support/HlslGlslang.h"

#if ZEL_HAVE_OSMESA
#define GL_GLEXT_PROTOTYPES 1
#include <GL/osmesa.h>
#include <GL/gl.h>
#include <GL/glext.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <unistd.h>
#endif

namespace {

constexpr int kWidth = 1024, kHeight = 768, kCellsX = 48, kCellsY = 36, kTexture = 256;

// The fixture's include files, handed out by name (the generated effect names them
// "../include/<file>").
class FixtureIncludes final : public ID3DXInclude {
public:
    HRESULT Open(D3DXINCLUDE_TYPE, LPCSTR name, LPCVOID, LPCVOID* data, UINT* bytes) override {
        const auto found = files_.find(name);
        if (found == files_.end())
            return E_FAIL;
        *data = found->second.data();
        *bytes = static_cast<UINT>(found->second.size());
        return S_OK;
    }
    HRESULT Close(LPCVOID) override { return S_OK; }

private:
    std::map<std::string, std::string> files_ = ZelFixtures::EffectIncludeFiles();
};

// One directional light, as the fixed-function light takes it (the direction it shines in).
constexpr float kLightDirection[3] = {0.3f, -0.4f, 0.866f};
constexpr float kLightDiffuse[4] = {1.0f, 0.95f, 0.9f, 1.0f};

struct Vertex {
    float x, y, z, nx, ny, nz, u, v;
};
// A skinned row's vertex: two bones of the palette and their weights (the other two zero).
struct SkinnedVertex {
    Vertex base;
    float weights[4], indices[4];
};
constexpr int kBones = 4;

// One anchor row: the generated effect, the technique and pass drawn, and what the scene adds.
struct AnchorRow {
    const char* name;
    std::string (*effect)();
    const char* technique;
    UINT pass;
    bool textured;   // the checker texture, else 1×1 white
    bool skinned;    // SkinnedVertex and the bone palette
    bool shadowMap;  // one level, sampled with the effect's own (border) sampler state
    bool fog;        // linear table fog over a grid sloping away in depth
};
const AnchorRow kAnchorRows[] = {
    {"lit_textured", ZelFixtures::GeneratedEffect, "PixelLighting", 0, true, false, false, false},
    {"lit", ZelFixtures::GeneratedEffect, "PixelLighting", 0, false, false, false, false},
    {"skinned", ZelFixtures::GeneratedEffect, "PixelLighting", 1, true, true, false, false},
    {"shadow_receiver", ZelFixtures::ProjectiveShadowReceiverEffect, "Ambient", 0, true, false,
     true, false},
    {"fog", ZelFixtures::GeneratedEffect, "PixelLighting", 0, true, false, false, true},
};
constexpr int kAnchorRowCount = static_cast<int>(sizeof kAnchorRows / sizeof kAnchorRows[0]);

// The fog: linear in depth, from 0.35 to 0.95, in the demo's mist colour.
constexpr float kFogStart = 0.35f, kFogEnd = 0.95f;
constexpr DWORD kFogColor = 0xFFB3BFCCu;

// sloped: depth rises from 0.2 at the left edge to 0.9 at the right, else 0.5 everywhere.
std::vector<Vertex> Scene(bool sloped = false) {
    auto at = [sloped](int cx, int cy) {
        float x = -1.0f + 2.0f * cx / kCellsX, y = 1.0f - 2.0f * cy / kCellsY;
        float nx = 0.5f * std::sin(3.0f * x), ny = 0.5f * std::cos(2.0f * y);
        float len = std::sqrt(nx * nx + ny * ny + 1.0f);
        float z = sloped ? 0.2f + 0.7f * cx / kCellsX : 0.5f;
        return Vertex{x, y, z, nx / len, ny / len, -1.0f / len, cx / 8.0f, cy / 8.0f};
    };
    std::vector<Vertex> out;
    for (int cy = 0; cy < kCellsY; ++cy)
        for (int cx = 0; cx < kCellsX; ++cx) {
            Vertex a = at(cx, cy), b = at(cx + 1, cy), c = at(cx, cy + 1), d = at(cx + 1, cy + 1);
            out.insert(out.end(), {a, b, c, c, b, d});
        }
    return out;
}

// The grid weighted across its width between neighbouring bones of the first kBones.
std::vector<SkinnedVertex> SkinnedScene() {
    std::vector<SkinnedVertex> out;
    for (const Vertex& v : Scene()) {
        const float t = (v.x + 1.0f) * 0.5f * (kBones - 1);
        const int first = std::min(static_cast<int>(t), kBones - 2);
        const float second = t - static_cast<float>(first);
        out.push_back({v,
                       {1.0f - second, second, 0.0f, 0.0f},
                       {static_cast<float>(first), static_cast<float>(first + 1), 0.0f, 0.0f}});
    }
    return out;
}

// The bone palette as the effect declares it (float4x3 rows, row vectors multiplied on the
// left): the first kBones turn about the view axis and move a little, the rest stay identity.
std::vector<float> Bones() {
    std::vector<float> out;
    for (int bone = 0; bone < 60; ++bone) {
        const float a = bone < kBones ? 0.12f * (static_cast<float>(bone) - 1.5f) : 0.0f;
        const float tx = bone < kBones ? 0.04f * static_cast<float>(bone) - 0.06f : 0.0f;
        const float ty = bone < kBones ? 0.05f * static_cast<float>(bone % 2) - 0.025f : 0.0f;
        const float c = std::cos(a), s = std::sin(a);
        out.insert(out.end(), {c, s, 0, -s, c, 0, 0, 0, 1, tx, ty, 0});
    }
    return out;
}

// The device, the texture and the scene, shared by both paths.
struct Setup {
    HWND window = nullptr;
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    IDirect3DTexture9* texture = nullptr;
    IDirect3DSurface9* back = nullptr;
    IDirect3DVertexDeclaration9* declaration = nullptr;
    std::vector<unsigned char> vertices;
    UINT stride = 0, triangles = 0;

    // threads: the rasteriser's tile threads (0: one per core); row: what the scene and its
    // texture are made of (textured: the checker texture, or else a 1×1 white one).
    bool Make(unsigned threads, const AnchorRow& row) {
        const bool textured = row.textured;
        if (row.skinned)
            Keep(SkinnedScene());
        else
            Keep(Scene(row.fog));
        window = Win32Window::Create(kWidth, kHeight);
        d3d = Direct3DCreate9(D3D_SDK_VERSION);
        D3DPRESENT_PARAMETERS p{};
        p.BackBufferFormat = D3DFMT_X8R8G8B8;
        p.SwapEffect = D3DSWAPEFFECT_DISCARD;
        p.hDeviceWindow = window;
        p.Windowed = TRUE;
        p.EnableAutoDepthStencil = TRUE;
        p.AutoDepthStencilFormat = D3DFMT_D24S8;
        if (!d3d || d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window,
                                      D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &device) != D3D_OK)
            return false;
        const int side = textured ? kTexture : 1;
        device->CreateTexture(side, side, row.shadowMap ? 1 : 0, 0, D3DFMT_A8R8G8B8,
                              D3DPOOL_MANAGED, &texture, nullptr);
        for (UINT level = 0; level < texture->GetLevelCount(); ++level) {
            int size = side >> level;
            D3DLOCKED_RECT locked;
            texture->LockRect(level, &locked, nullptr, 0);
            for (int y = 0; y < size; ++y) {
                DWORD* line = reinterpret_cast<DWORD*>(static_cast<BYTE*>(locked.pBits) +
                                                       static_cast<std::size_t>(y) * locked.Pitch);
                for (int x = 0; x < size; ++x)
                    line[x] = !textured ? 0xFFFFFFFFu
                              : ((x * (1 << level) / 16 + y * (1 << level) / 16) % 2 != 0)
                                  ? 0xFFE0C080u
                                  : 0xFF406080u;
            }
            texture->UnlockRect(level);
        }
        SoftDevice9::From(device)->Pipeline().SetThreads(threads);
        device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        if (!row.skinned) {
            device->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1);
            return true;
        }
        const D3DVERTEXELEMENT9 elements[] = {
            {0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
            {0, 12, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_NORMAL, 0},
            {0, 24, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
            {0, 32, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_BLENDWEIGHT, 0},
            {0, 48, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_BLENDINDICES, 0},
            D3DDECL_END()};
        return device->CreateVertexDeclaration(elements, &declaration) == D3D_OK &&
               device->SetVertexDeclaration(declaration) == D3D_OK;
    }
    template <class V>
    void Keep(const std::vector<V>& scene) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(scene.data());
        vertices.assign(bytes, bytes + scene.size() * sizeof(V));
        stride = sizeof(V);
        triangles = static_cast<UINT>(scene.size() / 3);
    }
    void Draw() {
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF204060u, 1.0f, 0);
        device->BeginScene();
        device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, triangles, vertices.data(), stride);
        device->EndScene();
        // Shaded now, as the anchor finishes its frame.
        SoftDevice9::From(device)->FlushDraws();
    }
    // The back buffer's bytes.
    std::vector<unsigned char> Pixels() const {
        const SoftSurface9* surface = SoftSurface9::From(back);
        std::vector<unsigned char> out;
        for (int y = 0; y < kHeight; ++y) {
            const BYTE* row = surface->Bits() + static_cast<std::size_t>(y) * surface->Pitch();
            for (int x = 0; x < kWidth; ++x) out.insert(out.end(), row + 4 * x, row + 4 * x + 3);
        }
        return out;
    }
    ~Setup() {
        if (declaration)
            declaration->Release();
        if (back)
            back->Release();
        if (texture)
            texture->Release();
        if (device)
            device->Release();
        if (d3d)
            d3d->Release();
        if (window)
            DestroyWindow(window);
    }
};

// The fixed-function stages with the light, and the texture when textured.
void MakeFixedFunction(Setup& s, bool textured) {
    D3DLIGHT9 light{};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Diffuse = {kLightDiffuse[0], kLightDiffuse[1], kLightDiffuse[2], kLightDiffuse[3]};
    light.Direction = {kLightDirection[0], kLightDirection[1], kLightDirection[2]};
    D3DMATERIAL9 material{};
    material.Diffuse = {1, 1, 1, 1};
    s.device->SetLight(0, &light);
    s.device->LightEnable(0, TRUE);
    s.device->SetMaterial(&material);
    s.device->SetRenderState(D3DRS_LIGHTING, TRUE);
    s.device->SetRenderState(D3DRS_AMBIENT, 0);
    s.device->SetTexture(0, textured ? s.texture : nullptr);
    s.device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    s.device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    s.device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_POINT);
}

// The effect's parameters as both sides set them: scalars, vectors (one row) and arrays of
// matrices of rows × columns floats, each matrix row after row.
struct Parameter {
    const char* name;
    std::vector<float> values;
    int rows = 1, columns = 1;
};

std::vector<Parameter> Parameters(const AnchorRow& row) {
    // The grid is given in clip space: world and view-projection are identity.
    const std::vector<float> identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::vector<Parameter> out = {{"g_MatWorld", identity, 4, 4},
                                  {"g_MatViewProjection", identity, 4, 4}};
    if (row.shadowMap) {
        // Light space a little larger than the grid, turned and seen in perspective, so that
        // the map's border shows at the edges and the division by w matters.
        out.push_back(
            {"g_TexMatLightMap",
             {1.3f, 0.2f, 0, 0.15f, -0.15f, 1.25f, 0, -0.1f, 0, 0, 1, 0, 0.05f, -0.08f, 0, 1},
             4,
             4});
        return out;
    }
    // A directional light is a position with w = 0 pointing towards the light.
    out.push_back({"g_vecLightPosition",
                   {-kLightDirection[0], -kLightDirection[1], -kLightDirection[2], 0.0f},
                   1,
                   4});
    out.push_back({"g_vecLightColorDiffuse",
                   {kLightDiffuse[0], kLightDiffuse[1], kLightDiffuse[2], kLightDiffuse[3]},
                   1,
                   4});
    out.push_back({"g_vecLightColorSpecular", {0, 0, 0, 0}, 1, 4});
    out.push_back({"g_vecLightSpecularParam", {16, 0, 0, 0}, 1, 4});
    out.push_back({"g_vecCameraPosition", {0, 0, -10, 1}, 1, 4});
    out.push_back({"g_ConstColor0", {1, 1, 1, 1}, 1, 4});
    out.push_back({"g_editorcolorfactor1", {0, 0, 0, 0}, 1, 4});
    out.push_back({"g_fTransparencyTune", {1}});
    out.push_back({"g_fShiftColRatio", {0}});
    if (row.skinned) {
        out.push_back({"g_vecVertexColorModulate", {1, 1, 1, 1}, 1, 4});
        out.push_back({"g_BoneMatrix", Bones(), 4, 3});
    }
    return out;
}

// The row's effect, begun with the row's technique and pass (null when it did not compile),
// and the device's fog when the row has it.
ID3DXEffect* MakeEffect(Setup& s, benchmark::State& state, const AnchorRow& row) {
    std::string path = "EffectBench.fx";
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fputs(row.effect().c_str(), f);
        std::fclose(f);
    }
    FixtureIncludes includes;
    ID3DXEffect* effect = nullptr;
    LPD3DXBUFFER messages = nullptr;
    HRESULT hr = D3DXCreateEffectFromFileA(s.device, path.c_str(), nullptr, &includes, 0, nullptr,
                                           &effect, &messages);
    std::remove(path.c_str());
    if (hr != D3D_OK)
        std::fprintf(stderr, "%s\n",
                     messages ? static_cast<const char*>(messages->GetBufferPointer()) : "");
    // The compiler hands out its warnings on success too.
    if (messages)
        messages->Release();
    if (hr != D3D_OK) {
        state.SkipWithError("effect did not compile");
        return nullptr;
    }
    for (const Parameter& p : Parameters(row)) {
        const D3DXHANDLE handle = effect->GetParameterByName(nullptr, p.name);
        HRESULT set = p.values.size() == 1
                          ? effect->SetFloat(handle, p.values[0])
                          : effect->SetValue(handle, p.values.data(),
                                             static_cast<UINT>(p.values.size() * sizeof(float)));
        if (set != D3D_OK)
            state.SkipWithError(p.name);
    }
    // The diffuse sampler as the fixed-function stage samples: linear, point mips, wrap.
    D3DXHANDLE sampler = effect->GetParameterByName(nullptr, "g_DiffuseSamplerState");
    const std::pair<const char*, INT> samplerState[] = {
        {"MinFilter", D3DTEXF_LINEAR},  {"MagFilter", D3DTEXF_LINEAR},
        {"MipFilter", D3DTEXF_POINT},   {"AddressU", D3DTADDRESS_WRAP},
        {"AddressV", D3DTADDRESS_WRAP}, {"AddressW", D3DTADDRESS_WRAP}};
    for (const auto& [member, value] : samplerState)
        effect->SetInt(effect->GetParameterByName(sampler, member), value);
    effect->SetTexture(effect->GetParameterByName(nullptr, "g_texDiffuse"), s.texture);
    effect->SetTechnique(effect->GetTechniqueByName(row.technique));
    UINT passes = 0;
    effect->Begin(&passes, D3DXFX_DONOTSAVESTATE);
    if (row.pass >= passes || effect->BeginPass(row.pass) != D3D_OK) {
        state.SkipWithError("the technique has no such pass");
        effect->End();
        effect->Release();
        return nullptr;
    }
    if (row.fog) {
        const float start = kFogStart, end = kFogEnd;
        DWORD startBits, endBits;
        std::memcpy(&startBits, &start, 4);
        std::memcpy(&endBits, &end, 4);
        s.device->SetRenderState(D3DRS_FOGENABLE, TRUE);
        s.device->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_LINEAR);
        s.device->SetRenderState(D3DRS_FOGCOLOR, kFogColor);
        s.device->SetRenderState(D3DRS_FOGSTART, startBits);
        s.device->SetRenderState(D3DRS_FOGEND, endBits);
    }
    return effect;
}

// Arguments: textured (1) or not (0), the tile threads (0: one per core).
void Effect(benchmark::State& state) {
    const bool textured = state.range(0) != 0;
    const auto threads = static_cast<unsigned>(state.range(1));
    const AnchorRow& row = kAnchorRows[textured ? 0 : 1];
    Setup fixed, shaded;
    if (!fixed.Make(threads, row) || !shaded.Make(threads, row)) {
        state.SkipWithError("no device");
        return;
    }
    MakeFixedFunction(fixed, textured);
    ID3DXEffect* effect = MakeEffect(shaded, state, row);
    if (!effect)
        return;
    BenchPair::Times times;
    for (auto _ : state)
        times.Run(
            state, [&] { shaded.Draw(); }, [&] { fixed.Draw(); });
    effect->EndPass();
    effect->End();
    effect->Release();
    times.Report(state, "fixed_ms");
    state.counters["mad"] = BenchPair::MeanAbsoluteDifference(shaded.Pixels(), fixed.Pixels());
    state.counters["threads"] = SoftDevice9::From(shaded.device)->Pipeline().Threads();
    state.counters["Mpix/s"] =
        benchmark::Counter(kWidth * kHeight * 1e-6 * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
}

#if ZEL_HAVE_OSMESA
// A row's programs for llvmpipe: the effect's functions through glslang (HLSL to SPIR-V) and
// SPIRV-Cross (SPIR-V to GLSL 4.50), then joined as GL links stages: the vertex program's
// POSITION output becomes gl_Position, moved by half a pixel (Direct3D 9 puts pixel centres at
// integer coordinates, GL half a pixel further), and the stages' other interpolants meet by name
// rather than by glslang's locations, which differ between stages. pixelTail is GLSL added at
// the end of the pixel program (the device's fog, which follows the program there).
class Translation {
public:
    Translation(const AnchorRow& row, std::string pixelTail)
        : row_(row), pixelTail_(std::move(pixelTail)) {
        dir_ = std::filesystem::temp_directory_path() /
               ("zel_effect_anchor_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_ / "effects" / "Legacy");
    }
    ~Translation() {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    // Fills the two stages' GLSL; false (with why) when a tool is missing or refused.
    bool Run(std::string* vertex, std::string* pixel, std::string* why) {
        for (const auto& [name, text] : ZelFixtures::EffectIncludeFiles())
            Write(dir_ / "effects" / name.substr(3), ZelTest::StripEffectSyntax(text));
        const std::string effect = row_.effect();
        const std::filesystem::path fx = dir_ / "effects" / "Legacy" / "Anchor.fx";
        // Matrices stored row after row: SPIRV-Cross cannot load a whole array of matrices
        // stored column after column (as HLSL stores them by default) from a block. Where they
        // lie is asked of GL, and the arithmetic does not change.
        Write(fx, "#pragma pack_matrix(row_major)\n" + ZelTest::StripEffectSyntax(effect));
        std::string vs, ps;
        if (!Entries(effect, &vs, &ps)) {
            *why = std::string("technique ") + row_.technique + " pass " +
                   std::to_string(row_.pass) + " not found";
            return false;
        }
        return Stage(fx, vs, true, vertex, why) && Stage(fx, ps, false, pixel, why);
    }

private:
    static void Write(const std::filesystem::path& path, const std::string& text) {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
    static std::string Read(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The entry points the row's pass compiles (the technique's block ends at the first brace
    // at the start of a line; its passes' braces are indented).
    bool Entries(const std::string& effect, std::string* vs, std::string* ps) const {
        const std::size_t at = effect.find(std::string("technique ") + row_.technique + "\n");
        if (at == std::string::npos)
            return false;
        const std::string block = effect.substr(at, effect.find("\n}", at) - at);
        const std::regex vertex(R"(VertexShader\s*=\s*compile\s+\w+\s+(\w+)\s*\()");
        const std::regex pixel(R"(PixelShader\s*=\s*compile\s+\w+\s+(\w+)\s*\()");
        auto nth = [&](const std::regex& program, std::string* entry) {
            auto match = std::sregex_iterator(block.begin(), block.end(), program);
            for (UINT i = 0; i < row_.pass && match != std::sregex_iterator(); ++i) ++match;
            if (match == std::sregex_iterator())
                return false;
            *entry = (*match)[1];
            return true;
        };
        return nth(vertex, vs) && nth(pixel, ps);
    }
    bool Stage(const std::filesystem::path& fx, const std::string& entry, bool vertex,
               std::string* glsl, std::string* why) const {
        const std::string spv = (dir_ / (entry + ".spv")).string();
        const std::string out = (dir_ / (entry + ".glsl")).string();
        const std::string log = (dir_ / (entry + ".log")).string();
        const std::string front = "glslangValidator -V -D --hlsl-dx9-compatible -S " +
                                  std::string(vertex ? "vert" : "frag") + " -e " + entry +
                                  " -o \"" + spv + "\" \"" + fx.string() + "\" > \"" + log +
                                  "\" 2>&1";
        const std::string cross = "spirv-cross \"" + spv + "\" --version 450 --no-es" +
                                  std::string(vertex ? " --fixup-clipspace" : "") + " --output \"" +
                                  out + "\" >> \"" + log + "\" 2>&1";
        if (std::system(front.c_str()) != 0 || std::system(cross.c_str()) != 0) {
            *why = entry + ": " + Read(log);
            return false;
        }
        std::string text = Read(out);
        // Interpolants by name: drop their locations and give both stages one prefix (the
        // pixel program's output keeps its location).
        if (vertex) {
            text = std::regex_replace(text, std::regex(R"(layout\(location = \d+\) out )"), "out ");
            text = std::regex_replace(text, std::regex(R"(out vec4 _entryPointOutput_P;\n)"), "");
            text = std::regex_replace(text, std::regex(R"(_entryPointOutput_P\b)"), "gl_Position");
            text = std::regex_replace(text, std::regex(R"(_entryPointOutput_)"), "zel_");
            const std::size_t end = text.rfind('}');
            text.insert(end, "    gl_Position.xy += vec2(" + std::to_string(1.0 / kWidth) + ", " +
                                 std::to_string(-1.0 / kHeight) + ") * gl_Position.w;\n");
        } else {
            text = std::regex_replace(text, std::regex(R"(layout\(location = \d+\) in )"), "in ");
            text = std::regex_replace(text, std::regex(R"(\bps[iI]n_)"), "zel_");
            text.insert(text.rfind('}'), pixelTail_);
        }
        *glsl = text;
        return true;
    }

    const AnchorRow& row_;
    std::string pixelTail_;
    std::filesystem::path dir_;
};

// llvmpipe drawing the scene with the translated programs, the same parameters and the same
// texture.
class MesaEffect {
public:
    bool Make(Setup& device, const AnchorRow& row, std::string* why) {
        const int attributes[] = {OSMESA_FORMAT,
                                  OSMESA_BGRA,
                                  OSMESA_DEPTH_BITS,
                                  24,
                                  OSMESA_PROFILE,
                                  OSMESA_CORE_PROFILE,
                                  OSMESA_CONTEXT_MAJOR_VERSION,
                                  4,
                                  OSMESA_CONTEXT_MINOR_VERSION,
                                  5,
                                  0};
        context_ = OSMesaCreateContextAttribs(attributes, nullptr);
        frame_.assign(static_cast<std::size_t>(kWidth) * kHeight, 0);
        if (!context_ ||
            !OSMesaMakeCurrent(context_, frame_.data(), GL_UNSIGNED_BYTE, kWidth, kHeight)) {
            *why = "no OSMesa core context";
            return false;
        }
        OSMesaPixelStore(OSMESA_Y_UP, 0);  // top row first, as the device stores it
        std::string vs, ps;
        Translation translation(row, row.fog ? FogTail() : std::string());
        if (!translation.Run(&vs, &ps, why) || !Link(vs, ps, why))
            return false;
        glUseProgram(program_);
        if (!Constants(row, why) || !Vertices(device, why))
            return false;
        Texture(device.texture, row.textured ? kTexture : 1, row.shadowMap);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        glViewport(0, 0, kWidth, kHeight);
        glClearColor(0x20 / 255.0f, 0x40 / 255.0f, 0x60 / 255.0f, 1.0f);
        glClearDepth(1.0);
        return true;
    }
    void Draw() {
        OSMesaMakeCurrent(context_, frame_.data(), GL_UNSIGNED_BYTE, kWidth, kHeight);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(count_));
        glFinish();
    }
    // Blue, green and red bytes per pixel, as Setup::Pixels gives them.
    std::vector<unsigned char> Pixels() const {
        std::vector<unsigned char> out;
        const auto* bytes = reinterpret_cast<const unsigned char*>(frame_.data());
        for (std::size_t i = 0; i < frame_.size(); ++i)
            out.insert(out.end(), bytes + 4 * i, bytes + 4 * i + 3);
        return out;
    }
    ~MesaEffect() {
        if (context_) {
            glDeleteTextures(1, &texture_);
            glDeleteBuffers(1, &vertices_);
            glDeleteBuffers(1, &constants_);
            glDeleteVertexArrays(1, &array_);
            glDeleteProgram(program_);
            OSMesaMakeCurrent(nullptr, nullptr, 0, 0, 0);
            OSMesaDestroyContext(context_);
        }
    }

private:
    // The device's linear table fog in depth after the pixel program: the colour goes towards
    // the fog colour by (end - z) / (end - start), clamped.
    static std::string FogTail() {
        auto channel = [](int shift) {
            return std::to_string(static_cast<float>((kFogColor >> shift) & 0xFF) / 255.0f);
        };
        return "    _entryPointOutput_Color.rgb = mix(vec3(" + channel(16) + ", " + channel(8) +
               ", " + channel(0) + "), _entryPointOutput_Color.rgb, clamp((" +
               std::to_string(kFogEnd) + " - gl_FragCoord.z) / " +
               std::to_string(kFogEnd - kFogStart) + ", 0.0, 1.0));\n";
    }
    static bool Compiled(GLuint shader, std::string* why) {
        GLint ok = 0;
        glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
        if (!ok) {
            char log[4096] = {};
            glGetShaderInfoLog(shader, sizeof log, nullptr, log);
            *why = log;
        }
        return ok != 0;
    }
    bool Link(const std::string& vs, const std::string& ps, std::string* why) {
        GLuint stages[2] = {glCreateShader(GL_VERTEX_SHADER), glCreateShader(GL_FRAGMENT_SHADER)};
        const char* texts[2] = {vs.c_str(), ps.c_str()};
        program_ = glCreateProgram();
        for (int i = 0; i < 2; ++i) {
            glShaderSource(stages[i], 1, &texts[i], nullptr);
            glCompileShader(stages[i]);
            if (!Compiled(stages[i], why))
                return false;
            glAttachShader(program_, stages[i]);
        }
        glLinkProgram(program_);
        for (GLuint stage : stages) glDeleteShader(stage);
        GLint ok = 0;
        glGetProgramiv(program_, GL_LINK_STATUS, &ok);
        if (!ok) {
            char log[4096] = {};
            glGetProgramInfoLog(program_, sizeof log, nullptr, log);
            *why = log;
        }
        return ok != 0;
    }
    // The globals block, laid out as GL reports it, with the parameters' values. glslang turns an
    // effect's rows × columns matrix into a GL matrix of as many columns (the effect's rows), so
    // the effect's element (r, c) is GL's column r, row c.
    bool Constants(const AnchorRow& row, std::string* why) {
        const GLuint block = glGetUniformBlockIndex(program_, "_Global");
        if (block == GL_INVALID_INDEX) {
            *why = "no _Global block";
            return false;
        }
        GLint size = 0;
        glGetActiveUniformBlockiv(program_, block, GL_UNIFORM_BLOCK_DATA_SIZE, &size);
        std::vector<unsigned char> data(static_cast<std::size_t>(size), 0);
        for (const Parameter& p : Parameters(row)) {
            const std::string name = "_Global." + std::string(p.name);
            const char* names[1] = {name.c_str()};
            GLuint index = GL_INVALID_INDEX;
            glGetUniformIndices(program_, 1, names, &index);
            if (index == GL_INVALID_INDEX)
                continue;  // a parameter neither program reads
            GLint offset = 0, arrayStride = 0, matrixStride = 0, rowMajor = 0;
            glGetActiveUniformsiv(program_, 1, &index, GL_UNIFORM_OFFSET, &offset);
            glGetActiveUniformsiv(program_, 1, &index, GL_UNIFORM_ARRAY_STRIDE, &arrayStride);
            glGetActiveUniformsiv(program_, 1, &index, GL_UNIFORM_MATRIX_STRIDE, &matrixStride);
            glGetActiveUniformsiv(program_, 1, &index, GL_UNIFORM_IS_ROW_MAJOR, &rowMajor);
            const std::size_t perElement = static_cast<std::size_t>(p.rows * p.columns);
            for (std::size_t i = 0; i < p.values.size(); ++i) {
                const std::size_t element = i / perElement;
                const int r = static_cast<int>(i % perElement) / p.columns;
                const int c = static_cast<int>(i % perElement) % p.columns;
                std::int64_t at = offset + static_cast<std::int64_t>(element) * arrayStride;
                if (p.rows == 1)
                    at += 4 * c;
                else
                    at += rowMajor ? c * matrixStride + 4 * r : r * matrixStride + 4 * c;
                if (offset < 0 || at < 0 || static_cast<std::size_t>(at) + 4 > data.size()) {
                    *why = std::string("parameter outside the block: ") + p.name;
                    return false;
                }
                std::memcpy(data.data() + at, &p.values[i], sizeof(float));
            }
        }
        glGenBuffers(1, &constants_);
        glBindBuffer(GL_UNIFORM_BUFFER, constants_);
        glBufferData(GL_UNIFORM_BUFFER, size, data.data(), GL_STATIC_DRAW);
        glUniformBlockBinding(program_, block, 0);
        glBindBufferBase(GL_UNIFORM_BUFFER, 0, constants_);
        return true;
    }
    bool Vertices(const Setup& device, std::string* why) {
        glGenVertexArrays(1, &array_);
        glBindVertexArray(array_);
        glGenBuffers(1, &vertices_);
        glBindBuffer(GL_ARRAY_BUFFER, vertices_);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(device.vertices.size()),
                     device.vertices.data(), GL_STATIC_DRAW);
        count_ = std::size_t(device.triangles) * 3;
        const std::pair<const char*, std::pair<int, std::size_t>> inputs[] = {
            {"vsin_P", {3, offsetof(Vertex, x)}},
            {"vsin_N", {3, offsetof(Vertex, nx)}},
            {"vsin_UV0", {2, offsetof(Vertex, u)}},
            {"vsin_Weights", {4, offsetof(SkinnedVertex, weights)}},
            {"vsin_Indices", {4, offsetof(SkinnedVertex, indices)}}};
        for (const auto& [name, layout] : inputs) {
            const GLint at = glGetAttribLocation(program_, name);
            if (at < 0)
                continue;  // an input the vertex program does not read
            glEnableVertexAttribArray(static_cast<GLuint>(at));
            glVertexAttribPointer(static_cast<GLuint>(at), layout.first, GL_FLOAT, GL_FALSE,
                                  static_cast<GLsizei>(device.stride),
                                  reinterpret_cast<const void*>(layout.second));
        }
        if (glGetAttribLocation(program_, "vsin_P") < 0) {
            *why = "the vertex program reads no position";
            return false;
        }
        return true;
    }
    // The device's texture, level by level (its bytes are GL's BGRA), sampled as the effect's
    // sampler state says: linear, point mips, wrap; a shadow map is white outside (border).
    void Texture(IDirect3DTexture9* source, int side, bool shadowMap) {
        glGenTextures(1, &texture_);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, texture_);
        for (UINT level = 0; level < source->GetLevelCount(); ++level) {
            const int size = std::max(1, side >> level);
            D3DLOCKED_RECT locked;
            source->LockRect(level, &locked, nullptr, D3DLOCK_READONLY);
            glPixelStorei(GL_UNPACK_ROW_LENGTH, locked.Pitch / 4);
            glTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(level), GL_RGBA8, size, size, 0, GL_BGRA,
                         GL_UNSIGNED_BYTE, locked.pBits);
            source->UnlockRect(level);
        }
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL,
                        static_cast<GLint>(source->GetLevelCount()) - 1);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        const GLint wrap = shadowMap ? GL_CLAMP_TO_BORDER : GL_REPEAT;
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
        const float white[4] = {1, 1, 1, 1};
        glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, white);
    }

    OSMesaContext context_ = nullptr;
    std::vector<DWORD> frame_;
    GLuint program_ = 0, texture_ = 0, vertices_ = 0, constants_ = 0, array_ = 0;
    std::size_t count_ = 0;
};
#endif

// The effect on the device next to the same programs on llvmpipe. Arguments: the row of
// kAnchorRows, the threads of both sides (1, or 0 for one per core: llvmpipe's default).
void EffectAnchor(benchmark::State& state) {
    const AnchorRow& row = kAnchorRows[state.range(0)];
    state.SetLabel(row.name);
#if ZEL_HAVE_OSMESA
    Setup shaded;
    if (!shaded.Make(static_cast<unsigned>(state.range(1)), row)) {
        state.SkipWithError("no device");
        return;
    }
    ID3DXEffect* effect = MakeEffect(shaded, state, row);
    if (!effect)
        return;
    MesaEffect mesa;
    std::string why;
    if (!mesa.Make(shaded, row, &why)) {
        std::fprintf(stderr, "%s\n", why.c_str());
        state.SkipWithError("llvmpipe side not made (see the message above)");
        effect->Release();
        return;
    }
    BenchPair::Times times;
    for (auto _ : state)
        times.Run(
            state, [&] { shaded.Draw(); }, [&] { mesa.Draw(); });
    effect->EndPass();
    effect->End();
    effect->Release();
    times.Report(state, "llvmpipe_ms");
    state.counters["threads"] = SoftDevice9::From(shaded.device)->Pipeline().Threads();
    BenchPair::FramesAgree(state, row.name, shaded.Pixels(), mesa.Pixels());
#else
    for (auto _ : state) break;
    state.SkipWithError("built without OSMesa: no anchor");
#endif
}

}  // namespace

int main(int argc, char** argv) {
    const ZelBench::LlvmpipeProcess process = ZelBench::SplitByLlvmpipeThreads(ZEL_HAVE_OSMESA);
    // The anchor's threads:1 rows run only in the one-thread process, everything else in the
    // other.
    if (!process.oneThread)
        benchmark::RegisterBenchmark("Effect", Effect)
            ->ArgNames({"textured", "threads"})
            ->ArgsProduct({{1, 0}, {1, 0}})
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime();
    std::vector<std::int64_t> rows;
    for (int i = 0; i < kAnchorRowCount; ++i) rows.push_back(i);
    benchmark::RegisterBenchmark("EffectAnchor", EffectAnchor)
        ->ArgNames({"row", "threads"})
        ->ArgsProduct({rows, {process.oneThread ? 1 : 0}})
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime();
    ZelBench::RowReporter reporter;
    return ZelBench::RunSplitRows(process, &argc, argv, reporter);
}
