// The effect API over the effect compiler: creating effects from source and compiled files,
// includes, parameter and technique handles, setters, and passes drawn through the device with
// their states routed through a state manager.
#include <bit>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Platform/D3DX9/D3DX9Effect.h"
#include "Platform/D3DX9/D3DX9Errors.h"
#include "tests/Platform/RasterFixture.h"
#include "tests/support/TempDir.h"

namespace {

// Serves includes from a map; counts opens and closes.
class MapInclude final : public ID3DXInclude {
public:
    // Include bodies keyed by the exact name the compiler passes to Open; Open hands out pointers
    // into these strings, so an entry must not change while a compile is using it.
    std::map<std::string, std::string> files;
    // When set, Open reports success but hands back a null pointer and leaves the byte count
    // unwritten, so tests can check that the loader rejects such an answer.
    bool successWithoutData = false;
    int opens = 0, closes = 0;

    // Counts every call before looking anything up, so a failed lookup still counts as an open but
    // is never matched by a Close.
    HRESULT Open(D3DXINCLUDE_TYPE, LPCSTR name, LPCVOID, LPCVOID* data, UINT* bytes) override {
        ++opens;
        if (successWithoutData) {
            *data = nullptr;
            return S_OK;
        }
        // An unknown name fails with E_FAIL, and the loader is expected to turn that into a failed
        // load.
        auto found = files.find(name);
        if (found == files.end())
            return E_FAIL;
        *data = found->second.data();
        *bytes = static_cast<UINT>(found->second.size());
        return S_OK;
    }
    // Close is only counted; the data belongs to the map, so there is nothing to free here.
    HRESULT Close(LPCVOID) override {
        ++closes;
        return S_OK;
    }
};

// Records what a pass hands to the state manager instead of the device.
class RecordingManager final : public ID3DXEffectStateManager {
public:
    // Each entry is "what a b", for example "rs 7 0" for a render state, so a test can compare the
    // whole sequence against a vector of expected strings in order.
    std::vector<std::string> calls;
    // Starts at 1 for the stack-held object; AddRef and Release only move the count and never
    // delete, so a test can check that the effect gave back every reference it took.
    ULONG refs = 1;

    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE s, const D3DMATRIX*) override {
        return Note("transform", s, 0);
    }
    HRESULT SetMaterial(const D3DMATERIAL9*) override { return Note("material", 0, 0); }
    HRESULT SetLight(DWORD, const D3DLIGHT9*) override { return Note("light", 0, 0); }
    HRESULT LightEnable(DWORD, BOOL) override { return Note("lightenable", 0, 0); }
    HRESULT SetRenderState(D3DRENDERSTATETYPE s, DWORD v) override { return Note("rs", s, v); }
    // Records only whether a texture was bound (1) or cleared (0), not which texture.
    HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9* t) override {
        return Note("texture", stage, t != nullptr);
    }
    // The stage number goes into the tag ("tss0") so that entries for different stages stay
    // distinct.
    HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE s, DWORD v) override {
        return Note("tss" + std::to_string(stage), s, v);
    }
    HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE s, DWORD v) override {
        return Note("samp" + std::to_string(sampler), s, v);
    }
    HRESULT SetNPatchMode(float) override { return Note("npatch", 0, 0); }
    HRESULT SetFVF(DWORD) override { return Note("fvf", 0, 0); }
    HRESULT SetVertexShader(IDirect3DVertexShader9*) override { return Note("vs", 0, 0); }
    // Shader constant setters return success without recording, so calls holds only state, texture
    // and program changes and stays short enough to compare exactly.
    HRESULT SetVertexShaderConstantF(UINT, const float*, UINT) override { return S_OK; }
    HRESULT SetVertexShaderConstantI(UINT, const int*, UINT) override { return S_OK; }
    HRESULT SetVertexShaderConstantB(UINT, const BOOL*, UINT) override { return S_OK; }
    HRESULT SetPixelShader(IDirect3DPixelShader9*) override { return Note("ps", 0, 0); }
    HRESULT SetPixelShaderConstantF(UINT, const float*, UINT) override { return S_OK; }
    HRESULT SetPixelShaderConstantI(UINT, const int*, UINT) override { return S_OK; }
    HRESULT SetPixelShaderConstantB(UINT, const BOOL*, UINT) override { return S_OK; }

private:
    // Every recorded setter reports success, so the effect never sees a failing state change from
    // this manager.
    HRESULT Note(const std::string& what, DWORD a, DWORD b) {
        calls.push_back(what + " " + std::to_string(a) + " " + std::to_string(b));
        return S_OK;
    }
};

// Shared include text: the struct's members are what the sampler block in kEffect reads through
// references, g_Tint starts at opaque white, and g_Bones is a two-element array used by the
// element and array-setter tests.
const char* const kCommon = R"(
struct SamplerStateStruct { int AddressU; int AddressV; int MinFilter; };
float4x4 g_Transform;
float4 g_Tint = {1, 1, 1, 1};
float4x3 g_Bones[2];
)";

// Two techniques with one pass each: Ambient binds compiled programs plus render and sampler
// states, and Ambient_DX7 drives the fixed-function texture stages. The sampler values 3 and 1
// reach the pass through g_DiffuseSamplerState.
const char* const kEffect = R"(
#include "common.fxh"
SamplerStateStruct g_DiffuseSamplerState = {3, 3, 1};
texture g_Texture;
sampler2D g_Sampler = sampler_state {
    Texture = <g_Texture>;
    AddressU = <g_DiffuseSamplerState.AddressU>;
    MinFilter = <g_DiffuseSamplerState.MinFilter>;
};
struct VsOut {
    float4 position : POSITION;
    float2 uv : TEXCOORD0;
    float4 colour : COLOR0;
};
VsOut MainVs(float4 position : POSITION, float2 uv : TEXCOORD0, float4 colour : COLOR0) {
    VsOut o;
    o.position = mul(position, g_Transform);
    o.uv = uv;
    o.colour = colour * g_Tint;
    return o;
}
float4 MainPs(float2 uv : TEXCOORD0, float4 colour : COLOR0) : COLOR0 {
    return tex2D(g_Sampler, uv) * colour;
}
technique Ambient {
    pass P0 {
        ZEnable = FALSE;
        CullMode = NONE;
        VertexShader = compile vs_2_0 MainVs();
        PixelShader = compile ps_2_0 MainPs();
    }
}
technique Ambient_DX7 {
    pass P0 {
        Texture[0] = <g_Texture>;
        ColorOp[0] = SELECTARG1;
        ColorArg1[0] = TEXTURE;
        TextureTransformFlags[0] = COUNT4|PROJECTED;
        VertexShader = NULL;
        PixelShader = NULL;
    }
}
)";

// A pixel program that draws one constant colour.
const char* const kConstantEffect = R"(
float4 g_Colour;
float4 MainVs(float4 position : POSITION) : POSITION {
    return position;
}
float4 MainPs() : COLOR0 {
    return g_Colour;
}
technique Flat {
    pass P0 {
        ZEnable = FALSE;
        CullMode = NONE;
        VertexShader = compile vs_2_0 MainVs();
        PixelShader = compile ps_2_0 MainPs();
    }
}
)";

// Each test gets a device from RasterFixture, an include handler that already serves common.fxh,
// and effect.fx written to a temporary directory.
class D3DXEffectTest : public RasterFixture {
protected:
    void SetUp() override {
        RasterFixture::SetUp();
        // Must be in place before any Create, because effect.fx includes common.fxh and only this
        // handler can supply it.
        include_.files["common.fxh"] = kCommon;
        source_ = dir_.Write("effect.fx", kEffect);
    }
    void TearDown() override {
        // Tests that release the effect themselves set effect_ to null, so it is never released
        // twice.
        if (effect_ != nullptr)
            effect_->Release();
        RasterFixture::TearDown();
    }
    // Loads from source or from a compiled file through the fixture's include handler, storing the
    // result in effect_. When messages is given and the compiler produced an errors buffer, its
    // text is copied there before the buffer is released.
    HRESULT Create(const std::string& path, std::string* messages = nullptr) {
        LPD3DXBUFFER errors = nullptr;
        HRESULT hr = D3DXCreateEffectFromFileA(device_.Get(), path.c_str(), nullptr, &include_,
                                               D3DXSHADER_USE_LEGACY_D3DX9_31_DLL, nullptr,
                                               &effect_, &errors);
        // The errors buffer is released whether or not the caller asked for the text, so no buffer
        // leaks on either path.
        if (errors != nullptr) {
            if (messages != nullptr)
                *messages = static_cast<const char*>(errors->GetBufferPointer());
            errors->Release();
        }
        return hr;
    }

    // The quad drawn at half size, its colour tinted by (1, 0.5, 1).
    void HalveAndTint() {
        // Scales x and y by 0.5 with row-vector mul(position, g_Transform): a corner at (1, 1,
        // 0.5, 1) lands at (0.5, 0.5, 0.5, 1), so the quad covers only the middle of the target.
        D3DMATRIX half = {};
        half.m[0][0] = half.m[1][1] = 0.5f;
        half.m[2][2] = half.m[3][3] = 1.0f;
        ASSERT_EQ(effect_->SetMatrix(effect_->GetParameterByName(nullptr, "g_Transform"), &half),
                  D3D_OK);
        // Sixteen bytes fill the whole float4. A green factor of 0.5 turns the yellow texel
        // 0xFFFFFF00 into 0xFFFF8000, the value the drawing tests expect.
        float tint[4] = {1, 0.5f, 1, 1};
        ASSERT_EQ(effect_->SetValue(effect_->GetParameterByName(nullptr, "g_Tint"), tint, 16),
                  D3D_OK);
    }

    ZelTest::TempDir dir_;
    MapInclude include_;
    std::string source_;
    // Owned by the fixture and released in TearDown; Create overwrites it, and it stays null after
    // a failed load.
    LPD3DXEFFECT effect_ = nullptr;
};

TEST_F(D3DXEffectTest, HandlesNameParametersMembersElementsAndTechniques) {
    std::string messages;
    ASSERT_EQ(Create(source_, &messages), D3D_OK) << messages;
    // Compiling effect.fx opens common.fxh exactly once, and each open is paired with one close.
    EXPECT_EQ(include_.opens, 1);
    EXPECT_EQ(include_.closes, 1);

    D3DXHANDLE state = effect_->GetParameterByName(nullptr, "g_DiffuseSamplerState");
    ASSERT_NE(state, nullptr);
    // Passing the struct parameter as the parent looks up its member; the same call with a null
    // parent finds nothing.
    D3DXHANDLE minFilter = effect_->GetParameterByName(state, "MinFilter");
    EXPECT_NE(minFilter, nullptr);
    // Repeated lookups return the identical handle, so handles can be cached and compared by
    // pointer.
    EXPECT_EQ(effect_->GetParameterByName(state, "MinFilter"), minFilter);  // stable
    EXPECT_EQ(effect_->GetParameterByName(state, "MipFilter"), nullptr);
    EXPECT_EQ(effect_->GetParameterByName(nullptr, "MinFilter"), nullptr);
    EXPECT_EQ(effect_->GetParameterByName(nullptr, "g_Missing"), nullptr);

    D3DXHANDLE bones = effect_->GetParameterByName(nullptr, "g_Bones");
    ASSERT_NE(bones, nullptr);
    // g_Bones has two elements, so index 1 is the last valid one and index 2 is out of range.
    EXPECT_NE(effect_->GetParameterElement(bones, 1), nullptr);
    EXPECT_EQ(effect_->GetParameterElement(bones, 2), nullptr);
    EXPECT_EQ(effect_->GetParameterElement(state, 0), nullptr);  // not an array

    std::vector<std::string> names;
    // Enumeration stops at the first null handle, which here comes after the two techniques, in
    // declaration order.
    for (UINT i = 0; D3DXHANDLE t = effect_->GetTechnique(i); ++i) {
        D3DXTECHNIQUE_DESC desc;
        ASSERT_EQ(effect_->GetTechniqueDesc(t, &desc), D3D_OK);
        names.push_back(desc.Name);
        EXPECT_EQ(desc.Passes, 1u);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Ambient", "Ambient_DX7"}));
    EXPECT_EQ(effect_->GetTechniqueByName("Ambient_DX7"), effect_->GetTechnique(1));
    EXPECT_EQ(effect_->SetTechnique(nullptr), D3DERR_INVALIDCALL);
    // A parameter handle is no technique, and a foreign pointer no handle.
    EXPECT_EQ(effect_->SetTechnique(state), D3DERR_INVALIDCALL);
    // The address of a local vector is not a handle the effect gave out, so the setter refuses it
    // instead of writing through it.
    EXPECT_EQ(effect_->SetFloat(reinterpret_cast<D3DXHANDLE>(&names), 1.0f), D3DERR_INVALIDCALL);
}

TEST_F(D3DXEffectTest, SettersCheckTheParameterKind) {
    ASSERT_EQ(Create(source_), D3D_OK);
    D3DXHANDLE transform = effect_->GetParameterByName(nullptr, "g_Transform");
    D3DXHANDLE tint = effect_->GetParameterByName(nullptr, "g_Tint");
    D3DXHANDLE texture = effect_->GetParameterByName(nullptr, "g_Texture");
    D3DXHANDLE bones = effect_->GetParameterByName(nullptr, "g_Bones");
    D3DMATRIX m = {};
    float four[4] = {1, 2, 3, 4};
    EXPECT_EQ(effect_->SetMatrix(transform, &m), D3D_OK);
    // A float4 is not a matrix, so SetMatrix refuses it even though the handle is valid.
    EXPECT_EQ(effect_->SetMatrix(tint, &m), D3DERR_INVALIDCALL);
    EXPECT_EQ(effect_->SetMatrix(nullptr, &m), D3DERR_INVALIDCALL);
    EXPECT_EQ(effect_->SetValue(tint, four, 16), D3D_OK);
    // Twenty bytes exceed the sixteen of a float4, so the write is refused rather than truncated.
    EXPECT_EQ(effect_->SetValue(tint, four, 20), D3DERR_INVALIDCALL);  // larger than the value
    // A texture parameter cannot be written as raw bytes, and SetTexture in turn refuses a numeric
    // parameter.
    EXPECT_EQ(effect_->SetValue(texture, four, 4), D3DERR_INVALIDCALL);
    EXPECT_EQ(effect_->SetTexture(tint, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(effect_->SetTexture(texture, nullptr), D3D_OK);
    D3DMATRIX two[3] = {};
    // g_Bones holds two matrices: a count of 2 fits, 3 overruns it, and 0 is refused outright.
    EXPECT_EQ(effect_->SetMatrixTransposeArray(bones, two, 2), D3D_OK);
    EXPECT_EQ(effect_->SetMatrixTransposeArray(bones, two, 3), D3DERR_INVALIDCALL);
    EXPECT_EQ(effect_->SetMatrixTransposeArray(bones, two, 0), D3DERR_INVALIDCALL);
    // A single float is accepted for a float4 parameter, while SetInt on a texture is not.
    EXPECT_EQ(effect_->SetFloat(tint, 0.5f), D3D_OK);
    EXPECT_EQ(effect_->SetInt(texture, 1), D3DERR_INVALIDCALL);
}

TEST_F(D3DXEffectTest, CompiledFileLoadsWithoutItsSource) {
    LPD3DXEFFECTCOMPILER compiler = nullptr;
    LPD3DXBUFFER errors = nullptr;
    ASSERT_EQ(
        D3DXCreateEffectCompilerFromFileA(source_.c_str(), nullptr, &include_,
                                          D3DXSHADER_USE_LEGACY_D3DX9_31_DLL, &compiler, &errors),
        D3D_OK);
    // A successful compile leaves the errors buffer null.
    EXPECT_EQ(errors, nullptr);
    LPD3DXBUFFER compiled = nullptr;
    ASSERT_EQ(compiler->CompileEffect(0, &compiled, nullptr), D3D_OK);
    compiler->Release();
    std::string bytes(static_cast<const char*>(compiled->GetBufferPointer()),
                      compiled->GetBufferSize());
    compiled->Release();
    // The compiled output starts with this four-byte tag, which lets the loader tell a compiled
    // file from source.
    EXPECT_EQ(bytes.substr(0, 4), "ZFXO");
    std::string fxo = dir_.Write("effect.fxo", bytes);
    // With the source deleted and the include map emptied, the load below can only succeed by
    // reading the .fxo alone.
    std::filesystem::remove(source_);
    include_.files.clear();  // a compiled effect reads no includes
    ASSERT_EQ(Create(fxo), D3D_OK);
    EXPECT_NE(effect_->GetTechniqueByName("Ambient_DX7"), nullptr);
    // The compiled file keeps the technique names and the array parameter found in the source.
    EXPECT_NE(effect_->GetParameterByName(nullptr, "g_Bones"), nullptr);
}

TEST_F(D3DXEffectTest, FailuresHandBackTheCompilersMessages) {
    std::string messages;
    // A missing include, and a handler that answers success with no data, both fail the load.
    include_.files.clear();
    // A missing include fails the load with INVALIDDATA, and the compiler messages name the file
    // that could not be opened.
    EXPECT_EQ(Create(source_, &messages), D3DXERR_INVALIDDATA);
    EXPECT_NE(messages.find("common.fxh"), std::string::npos) << messages;
    EXPECT_EQ(effect_, nullptr);
    include_.files["common.fxh"] = kCommon;
    include_.successWithoutData = true;
    // closes stays at 0 through both failed loads: in one Open failed, in the other it returned no
    // data, and neither open is followed by a Close.
    EXPECT_EQ(Create(source_, &messages), D3DXERR_INVALIDDATA);
    EXPECT_EQ(include_.closes, 0);
    include_.successWithoutData = false;

    std::string bad = dir_.Write("bad.fx", "float4 f( { return 1; }\n");
    // Source with a syntax error is reported through compiler messages carrying an "error X" code.
    EXPECT_EQ(Create(bad, &messages), D3DXERR_INVALIDDATA);
    EXPECT_NE(messages.find("error X"), std::string::npos) << messages;
    // A file that does not exist gives E_FAIL, unlike a bad compile, which gives INVALIDDATA.
    EXPECT_EQ(Create((dir_.Path() / "missing.fx").string()), E_FAIL);
    // Eight bytes that start with the compiled tag are rejected as data and leave no effect
    // behind.
    std::string damaged = dir_.Write("damaged.fxo", std::string("ZFXO\x01\0\0\0", 8));
    EXPECT_EQ(Create(damaged), D3DXERR_INVALIDDATA);
    EXPECT_EQ(effect_, nullptr);
}

TEST_F(D3DXEffectTest, PassDrawsThroughTheDeviceAndRoutesStatesThroughTheManager) {
    ASSERT_EQ(Create(source_), D3D_OK);
    RecordingManager manager;
    // From here the pass sends its states and textures to the manager instead of the device.
    ASSERT_EQ(effect_->SetStateManager(&manager), D3D_OK);
    HalveAndTint();
    ComRef<IDirect3DTexture9> texture;
    MakeTexture(&texture, 1, 1, {{0xFFFFFF00u}});
    ASSERT_EQ(effect_->SetTexture(effect_->GetParameterByName(nullptr, "g_Texture"), texture.Get()),
              D3D_OK);

    UINT passes = 0;
    // DONOTSAVESTATE skips capturing device state, so End has nothing to restore.
    ASSERT_EQ(effect_->Begin(&passes, D3DXFX_DONOTSAVESTATE), D3D_OK);
    EXPECT_EQ(passes, 1u);
    // The technique has only pass 0, so index 1 is refused.
    EXPECT_EQ(effect_->BeginPass(1), D3DERR_INVALIDCALL);
    ASSERT_EQ(effect_->BeginPass(0), D3D_OK);
    // The pass applies its render states in declaration order, then the sampler's texture, then
    // the sampler states with 3 and 1 taken from g_DiffuseSamplerState. Because the list must
    // match exactly, no other recorded call, such as vs or ps, may happen at BeginPass.
    std::vector<std::string> expected = {
        "rs " + std::to_string(D3DRS_ZENABLE) + " 0",
        "rs " + std::to_string(D3DRS_CULLMODE) + " " + std::to_string(D3DCULL_NONE),
        "texture 0 1",
        "samp0 " + std::to_string(D3DSAMP_ADDRESSU) + " 3",
        "samp0 " + std::to_string(D3DSAMP_MINFILTER) + " 1",
    };
    EXPECT_EQ(manager.calls, expected);
    // The manager stands in for the device: bind the texture as it would.
    ASSERT_EQ(device_->SetTexture(0, texture.Get()), D3D_OK);
    ClipQuad();
    // The yellow texel 0xFFFFFF00 times the tint (1, 0.5, 1) gives 0xFFFF8000 at the centre,
    // inside the halved quad.
    EXPECT_EQ(Pixel(32, 32), 0xFFFF8000u);  // yellow tinted by (1, 0.5, 1)
    EXPECT_EQ(Pixel(5, 5), 0xFF000000u);    // outside the halved quad

    // A changed parameter reaches the draw only when committed; sampler blocks apply again.
    manager.calls.clear();
    float white[4] = {1, 1, 1, 1};
    ASSERT_EQ(effect_->SetValue(effect_->GetParameterByName(nullptr, "g_Tint"), white, 16), D3D_OK);
    ClipQuad();
    // SetValue alone leaves the draw tinted; the new white tint only shows after CommitChanges.
    EXPECT_EQ(Pixel(32, 32), 0xFFFF8000u);
    ASSERT_EQ(effect_->CommitChanges(), D3D_OK);
    // Three calls are recorded, as many as the texture and sampler entries of the first list, and
    // no render states.
    EXPECT_EQ(manager.calls.size(), 3u);
    ClipQuad();
    EXPECT_EQ(Pixel(32, 32), 0xFFFFFF00u);

    // End is refused while a pass is open; EndPass must come first.
    EXPECT_EQ(effect_->End(), D3DERR_INVALIDCALL);  // a pass is open
    ASSERT_EQ(effect_->EndPass(), D3D_OK);
    ASSERT_EQ(effect_->End(), D3D_OK);
    // The programs are unbound: the fixed-function stages draw the vertex colour.
    ASSERT_EQ(device_->SetTexture(0, nullptr), D3D_OK);
    ClipQuad(0xFF0000FFu);
    EXPECT_EQ(Pixel(5, 5), 0xFF0000FFu);
    effect_->Release();
    effect_ = nullptr;
    // Releasing the effect brings the manager's count back to 1, so every reference the effect
    // took has been returned.
    EXPECT_EQ(manager.refs, 1u);
}

TEST_F(D3DXEffectTest, ValuesAndTechniqueOutliveAResetAndDefaultPoolTexturesLetItThrough) {
    ASSERT_EQ(Create(source_), D3D_OK);
    HalveAndTint();
    D3DXHANDLE technique = effect_->GetTechniqueByName("Ambient");
    ASSERT_EQ(effect_->SetTechnique(technique), D3D_OK);
    // A render-target texture lives in the DEFAULT pool; while anyone holds it a plain device
    // cannot be reset.
    ComRef<IDirect3DTexture9> target;
    // The test keeps one reference and the effect takes another through SetTexture; both must be
    // gone before Reset can succeed.
    ASSERT_EQ(device_->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                     D3DPOOL_DEFAULT, target.Out(), nullptr),
              D3D_OK);
    D3DXHANDLE texture = effect_->GetParameterByName(nullptr, "g_Texture");
    ASSERT_EQ(effect_->SetTexture(texture, target.Get()), D3D_OK);
    ComRef<IDirect3DTexture9> yellow;
    MakeTexture(&yellow, 1, 1, {{0xFFFFFF00u}});
    // Lost in the middle of a pass.
    ASSERT_EQ(effect_->Begin(nullptr, D3DXFX_DONOTSAVESTATE), D3D_OK);
    ASSERT_EQ(effect_->BeginPass(0), D3D_OK);

    // The device now reports that it needs a reset, as after a real loss, while a pass is still
    // open.
    Soft(device_)->SetCooperativeLevelResult(D3DERR_DEVICENOTRESET);
    // OnLostDevice must drop the effect's hold on the render target; otherwise the Reset below
    // would fail.
    ASSERT_EQ(effect_->OnLostDevice(), D3D_OK);
    target.Reset();
    D3DPRESENT_PARAMETERS p = Parameters();
    ASSERT_EQ(device_->Reset(&p), D3D_OK);
    ASSERT_EQ(effect_->OnResetDevice(), D3D_OK);

    // The effect is usable at once, with what was set before the loss.
    EXPECT_EQ(effect_->GetCurrentTechnique(), technique);
    ASSERT_EQ(effect_->SetTexture(texture, yellow.Get()), D3D_OK);
    ASSERT_EQ(effect_->Begin(nullptr, D3DXFX_DONOTSAVESTATE), D3D_OK);
    ASSERT_EQ(effect_->BeginPass(0), D3D_OK);
    ASSERT_EQ(device_->SetTexture(0, yellow.Get()), D3D_OK);
    // Clearing to black means the checks below only see pixels drawn after the reset.
    ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0), D3D_OK);
    ClipQuad();
    // The same colour as in the earlier drawing test shows that the transform and tint set before
    // the loss survived it.
    EXPECT_EQ(Pixel(32, 32), 0xFFFF8000u);  // yellow tinted by (1, 0.5, 1)
    EXPECT_EQ(Pixel(5, 5), 0xFF000000u);    // outside the halved quad
    ASSERT_EQ(effect_->EndPass(), D3D_OK);
    ASSERT_EQ(effect_->End(), D3D_OK);
}

TEST_F(D3DXEffectTest, FixedFunctionPassSetsStageStatesAndItsTexture) {
    ASSERT_EQ(Create(source_), D3D_OK);
    RecordingManager manager;
    ASSERT_EQ(effect_->SetStateManager(&manager), D3D_OK);
    ASSERT_EQ(effect_->SetTechnique(effect_->GetTechniqueByName("Ambient_DX7")), D3D_OK);
    // Flags 0 asks Begin to save device state, unlike the earlier tests.
    ASSERT_EQ(effect_->Begin(nullptr, 0), D3D_OK);
    ASSERT_EQ(effect_->BeginPass(0), D3D_OK);
    // Texture[0] names g_Texture, which was never set, so the bind records 0. The stage states
    // follow in declaration order, and the NULL program assignments add no entries.
    std::vector<std::string> expected = {
        "texture 0 0",
        "tss0 " + std::to_string(D3DTSS_COLOROP) + " " + std::to_string(D3DTOP_SELECTARG1),
        "tss0 " + std::to_string(D3DTSS_COLORARG1) + " " + std::to_string(D3DTA_TEXTURE),
        "tss0 " + std::to_string(D3DTSS_TEXTURETRANSFORMFLAGS) + " " +
            std::to_string(D3DTTFF_COUNT4 | D3DTTFF_PROJECTED),
    };
    EXPECT_EQ(manager.calls, expected);
    // Switching techniques is refused between Begin and End.
    EXPECT_EQ(effect_->SetTechnique(effect_->GetTechnique(0)), D3DERR_INVALIDCALL);  // begun
    ASSERT_EQ(effect_->EndPass(), D3D_OK);
    ASSERT_EQ(effect_->End(), D3D_OK);
    // Clearing the manager releases the effect's reference, and the count drops back to 1.
    ASSERT_EQ(effect_->SetStateManager(nullptr), D3D_OK);
    EXPECT_EQ(manager.refs, 1u);
}

TEST_F(D3DXEffectTest, DrawsShadedLaterKeepTheValuesCommittedWhenTheyWereIssued) {
    ASSERT_EQ(Create(dir_.Write("constant.fx", kConstantEffect)), D3D_OK);
    D3DXHANDLE colour = effect_->GetParameterByName(nullptr, "g_Colour");
    const float red[4] = {1, 0, 0, 1}, green[4] = {0, 1, 0, 1};
    ASSERT_EQ(effect_->SetValue(colour, red, sizeof(red)), D3D_OK);
    UINT passes = 0;
    ASSERT_EQ(effect_->Begin(&passes, 0), D3D_OK);
    ASSERT_EQ(effect_->BeginPass(0), D3D_OK);
    // The first draw covers the whole target with red, the value committed at BeginPass.
    ClipQuad();
    ASSERT_EQ(effect_->SetValue(colour, green, sizeof(green)), D3D_OK);
    ASSERT_EQ(effect_->CommitChanges(), D3D_OK);
    // This strip spans x from -1 to 0 in clip space, so the green draw covers only the left half.
    std::vector<LVertex> left = {{-1, 1, 0.5f, 0, 0, 0},
                                 {0, 1, 0.5f, 0, 0, 0},
                                 {-1, -1, 0.5f, 0, 0, 0},
                                 {0, -1, 0.5f, 0, 0, 0}};
    ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, left.data(), sizeof(LVertex)),
              D3D_OK);
    // Red is set after the last commit and never committed, so neither queued draw uses it.
    ASSERT_EQ(effect_->SetValue(colour, red, sizeof(red)), D3D_OK);
    ASSERT_EQ(effect_->EndPass(), D3D_OK);
    ASSERT_EQ(effect_->End(), D3D_OK);
    // Both draws are still queued when the pass ends, so their shading happens later.
    EXPECT_EQ(Pipeline().Pending(), 2u);
    // The effect goes before its draws are shaded.
    effect_->Release();
    effect_ = nullptr;
    // The left half shows the committed green, and the right half, covered only by the first draw,
    // keeps red.
    EXPECT_EQ(Pixel(16, 32), 0xFF00FF00u);
    EXPECT_EQ(Pixel(48, 32), 0xFFFF0000u);
}

}  // namespace
