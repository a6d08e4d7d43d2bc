/*
 * Wraps a D3DX effect for the engine's materials. LoadImpl picks a file through ChooseLoadPath,
 * which may check or rebuild the compiled cache with IsCacheCurrent and Compile, then creates the
 * effect, and LookUpHandles fills the parameter, technique and sampler handle tables that the
 * setters read. Setters reach a parameter either by name through Named or by a fixed slot in the
 * parameter-name table through Slot and Indexed, and count each upload in the frame statistics.
 * Techniques sit in 28 slots decoded from words in their names, and SelectTechnique maps a
 * lighting kind onto the same slots. The device's fixed-function mode decides whether matrices and
 * sampler states go to the effect or straight to the device. UnloadImpl releases the effect and
 * clears all three tables, so the handle-based setters answer false until the next load.
 */
#include "Entity/Material/d3d9/RenderEffectD3D.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "Core/ErrorReport.h"
#include "Core/GlobalConfigManager.h"
#include "Core/Globals.h"
#include "Core/LogDispatch.h"
#include "Core/ScopedLock.h"
#include "Core/PathUtils.h"
#include "Core/WholeFileWrite.h"
#include "Device/EffectFileName.h"
#include "Device/IRenderSystem.h"
#include "Device/ISceneFrameState.h"
#include "Device/d3d9/CBaseStateManager.h"
#include "Device/d3d9/D3D9Mapping.h"
#include "Device/d3d9/DefaultEffectText.h"
#include "Device/d3d9/DeviceDiagnostics.h"
#include "Device/d3d9/EffectInclude.h"
#include "Device/d3d9/RenderDeviceD3D9.h"
#include "Entity/Material/TextureStage.h"
#include "Entity/Texture/TextureBase.h"
#include "Entity/Texture/TextureManager.h"
#include "Platform/D3DX9/D3DX9Effect.h"
#include "Platform/D3DX9/Hlsl/EffectCompiler.h"
#include "Platform/D3DX9/Hlsl/EffectSerializer.h"
#include "Platform/Win32/Win32Files.h"

namespace Zel {

namespace {

// The ScopedLock id taken around CompileEffect, around each release of the effect and by
// ClearTextures.
constexpr int kEffectLock = 6;

// The position of a name is its slot, and LookUpHandles resolves each name once per load into
// parameters_. The indexed setters add their base to this table: floats from 24 (SetFloat(4)
// reaches g_fBumpScale at 28), vectors from 37, SetValue from 64, SetInt from 65, and textures
// from 67 through 78. Inserting or reordering a name shifts every caller's slot.
constexpr const char* kParameterNames[RenderEffectD3D::kParameterCount] = {
    "g_MatWorld", "g_MatView", "g_MatProjection", "g_MatViewProjection", "g_MatWorldView",
    "g_MatWorldViewProjection", "g_MatWorldInverse", "g_MatViewInverse", "g_MatWorldViewInverse",
    "g_MatWorldInverseTranspose", "g_MatWorldViewInverseTranspose",
    // 11-21: texture matrices
    "g_TexMatDiffuse", "g_TexMatDetailDiffuse", "g_TexMatBump", "g_TexMatDetailBump",
    "g_TexMatSpecular", "g_TexMatEnvMapCubic", "g_TexMatEnvMapSphere", "g_TexMatReflection",
    "g_TexMatRefraction", "g_TexMatShadowMap", "g_TexMatLightMap", "g_MatLightProjection",
    "g_BoneMatrix",
    // 24-36: scalars
    "g_fTime", "g_fTimeSin", "g_fTimeCos", "g_fTimeTan", "g_fBumpScale", "g_fParallaxScale",
    "g_fParallaxBias", "g_fShiness", "g_fTexelWidth", "g_fTransparencyTune", "g_fAlphaRatio",
    "g_fShiftColRatio", "g_ColorStylizedFactor",
    // 37-51: vectors
    "g_vecLightColorAmbient", "g_vecLightColorDiffuse", "g_vecLightColorSpecular",
    "g_vecLightSpecularParam", "g_vecLightAttenuation", "g_vecLightPosition", "g_vecLightDirection",
    "g_vecLightPositionObjSpace", "g_vecLightDirectionObjSpace", "g_vecCameraPosition",
    "g_vecCameraPositionObjSpace", "g_vecMaterialColorAmbient", "g_vecMaterialColorDiffuse",
    "g_vecMaterialColorSpecular", "g_vecMaterialColorIllumination", "g_ConstColor0",
    "g_ConstColor1", "g_ConstColor2", "g_ConstColor3", "g_ConstColor4", "g_ConstColor5",
    "g_ConstColor6", "g_ConstColor7", "g_vecVertexColorModulate", "g_editorcolorfactor1",
    "g_ShiftColor", "g_ScreenSize", "g_vecTest", "g_nTest",
    "g_vecDiffuseTint",
    "g_texDiffuse", "g_texDetailDiffuse", "g_texBump", "g_texDetailBump", "g_texSpecular",
    "g_texEnvCubic", "g_texEnvSphere", "g_texReflection", "g_texRefraction", "g_texShadowMap",
    "g_texLightMap", "g_texLightProjection"};

// The sampler-state struct of texture kind k, in the same order as the twelve texture slots 67 to
// 78; LookUpHandles looks each one up as a top-level parameter.
constexpr const char* kSamplerStructs[RenderEffectD3D::kSamplerKinds] = {
    "g_DiffuseSamplerState",    "g_DetailDiffuseSamplerState", "g_BumpSamplerState",
    "g_DetailBumpSamplerState", "g_SpecularSamplerState",      "g_EnvCubicSamplerState",
    "g_EnvSphereSamplerState",  "g_ReflectionSamplerState",    "g_RefractionSamplerState",
    "g_ShadowMapSamplerState",  "g_LightMapSamplerState",      "g_LightProjectionSamplerState"};

// Slots by i = projected + 2 × shadow + 4 × ambient.
constexpr int kDx7VertexSlots[8] = {20, 22, 21, 23, 24, 26, 25, 27};
// Slots for shader-mode techniques naming Vertex, indexed like the DX7 table; for example, Vertex
// with Shadow and no other word gives i = 2 and slot 4.
constexpr int kVertexSlots[8] = {2, 10, 4, 12, 3, 11, 5, 13};
// Slots for techniques naming Pixel and not Vertex; PixelShadowProjected gives i = 1 + 2 = 3 and
// slot 16. Together with slots 0, 1, 18 and 19 for ambient-only names, the three tables fill all
// 28 slots.
constexpr int kPixelSlots[8] = {6, 14, 8, 16, 7, 15, 9, 17};

// Lighting kinds: 4 vertex lighting, 8 pixel lighting, 16 shadow, 32 ambient.
constexpr std::uint32_t kKindFlags[] = {32, 48, 34, 50, 5,  21, 7,  23, 9,  25,
                                        11, 27, 37, 53, 39, 55, 41, 57, 43, 59};
// SelectTechnique reads only these four bits of a kKindFlags entry; any other bits set there are
// ignored.
constexpr std::uint32_t kVertexFlag = 4, kPixelFlag = 8, kShadowFlag = 16, kAmbientFlag = 32;

// The parameter slots of the texture matrices, g_TexMatDiffuse (11) through g_TexMatLightMap (21).
// In fixed-function mode only these reach the device's texture transforms.
constexpr std::uint32_t kTextureMatrixFirst = 11, kTextureMatrixLast = 21;
// These two texture matrices are not 2D transforms in fixed-function mode: the cube map's uses
// three coordinates, and the light map's uses four, projected.
constexpr std::uint32_t kEnvCubicMatrix = 16, kLightMapMatrix = 21;
// g_BoneMatrix, the last matrix slot; SetMatrix refuses any higher index.
constexpr std::uint32_t kLastMatrix = 23;

// Writes the transpose of a 16-float row-major matrix: out.m[r][c] takes in[c*4 + r], so in[1]
// lands in m[1][0].
void Transposed(const float* in, D3DMATRIX& out) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out.m[r][c] = in[c * 4 + r];
}

}  // namespace

RenderEffectD3D::RenderEffectD3D(RenderDeviceD3D9* device, CResourceManager* manager,
                                 std::string_view name, std::string_view group,
                                 std::uint32_t handle, std::uint32_t poolCode)
    : GpuProgram(manager, name, group, handle, poolCode, device), renderDevice_(device) {}

// Releases a still-loaded effect directly through UnloadImpl, which also clears the handle tables.
RenderEffectD3D::~RenderEffectD3D() {
    if (effect_ != nullptr)
        UnloadImpl();
}

// Looks for case-sensitive words anywhere in the name and computes i = Projected + 2 × Shadow + 4
// × (Ambient or Basic). Vertex wins over Pixel, and a DX7 name ignores Pixel. For example,
// DX7VertexAmbient gives i = 4 and slot 24, DX7Basic gives 18, and a name with none of these words
// gives -1.
int RenderEffectD3D::TechniqueSlot(const std::string& name) {
    auto has = [&](const char* word) { return name.find(word) != std::string::npos; };
    const bool vertex = has("Vertex"), pixel = has("Pixel"), shadow = has("Shadow");
    const bool ambient = has("Ambient") || has("Basic");
    const int i = (has("Projected") ? 1 : 0) + 2 * (shadow ? 1 : 0) + 4 * (ambient ? 1 : 0);
    // DX7 names fill slots 18 to 27; without Vertex, only ambient names get a slot.
    if (has("DX7")) {
        if (vertex)
            return kDx7VertexSlots[i];
        return ambient ? (shadow ? 19 : 18) : -1;
    }
    if (vertex)
        return kVertexSlots[i];
    if (pixel)
        return kPixelSlots[i];
    // With neither Vertex nor Pixel, only ambient names get a slot: 0, or 1 with Shadow. Projected
    // makes no difference here.
    return ambient ? (shadow ? 1 : 0) : -1;
}

// Any index below 79 answers the table's name; 79 and above answer null.
const char* RenderEffectD3D::ParameterName(std::uint32_t index) {
    return index < kParameterCount ? kParameterNames[index] : nullptr;
}

D3DXHANDLE RenderEffectD3D::GetParameterHandle(std::uint32_t index) const {
    return Slot(index);
}

D3DXHANDLE RenderEffectD3D::GetTechniqueHandle(std::uint32_t slot) const {
    return slot < kTechniqueSlots ? techniques_[slot] : nullptr;
}

// The sum is widened to 64 bits so that a huge i cannot wrap back into range. Base 67 with i =
// 0xFFFFFFFF would give 66 in 32 bits; here it stays past 79 and answers null.
D3DXHANDLE RenderEffectD3D::Indexed(std::uint32_t base, std::uint32_t i) const {
    return static_cast<std::uint64_t>(base) + i < kParameterCount ? Slot(base + i) : nullptr;
}

// Looks the name up in the live effect on every call, so names outside the slot table also work,
// at the cost of a string lookup each time.
D3DXHANDLE RenderEffectD3D::Named(const char* name) const {
    return effect_ != nullptr && name != nullptr ? effect_->GetParameterByName(nullptr, name)
                                                 : nullptr;
}

// Answers null while no effect is loaded, so a setter never reaches the effect through a stale
// handle.
D3DXHANDLE RenderEffectD3D::Slot(std::uint32_t index) const {
    return effect_ != nullptr && index < kParameterCount ? parameters_[index] : nullptr;
}

// True only when the compiled file's header parses and its recorded source hash equals the hash of
// the current source text together with the current text of each include the header lists. Any
// unreadable file or include answers false, and ChooseLoadPath then recompiles.
bool RenderEffectD3D::IsCacheCurrent(const std::string& source, const std::string& compiled) {
    std::string bytes, text;
    if (!EffectInclude::ReadFile(compiled, bytes) || !EffectInclude::ReadFile(source, text))
        return false;
    Hlsl::CompiledEffectHeader header;
    std::string error;
    if (!Hlsl::EffectSerializer::ReadHeader(bytes.data(), bytes.size(), header, error))
        return false;
    // The recorded includes are read again the way the compiler reads them; one that has gone
    // makes the cache stale.
    EffectInclude include;
    std::vector<Hlsl::IncludedFile> includes;
    for (const std::string& name : header.includes) {
        LPCVOID data = nullptr;
        UINT size = 0;
        if (!SUCCEEDED(include.Open(D3DXINC_LOCAL, name.c_str(), nullptr, &data, &size)))
            return false;
        // The include's bytes are copied before Close hands the buffer back to the include
        // handler.
        includes.push_back({name, std::string(static_cast<const char*>(data), size)});
        include.Close(data);
    }
    return Hlsl::EffectCompiler::SourceHash(text, includes) == header.sourceHash;
}

// Compiles the source with the engine's include handler and writes the compiled bytes to compiled;
// true only when that file was written. When the compiler cannot be created or the compile fails,
// the compiler's messages are reported and nothing is written.
bool RenderEffectD3D::Compile(const std::string& source, const std::string& compiled) {
    EffectInclude include;
    LPD3DXEFFECTCOMPILER compiler = nullptr;
    LPD3DXBUFFER messages = nullptr;
    HRESULT hr =
        D3DXCreateEffectCompilerFromFileA(source.c_str(), nullptr, &include,
                                          D3DXSHADER_USE_LEGACY_D3DX9_31_DLL, &compiler, &messages);
    // Reads messages when it is called, so it reports whichever message buffer the failing step
    // left there.
    auto report = [&](const char* where) {
        if (messages != nullptr)
            ReportError("%s:\n%s", where, static_cast<const char*>(messages->GetBufferPointer()));
        else
            ReportError("%s:\n", where);
    };
    if (!SUCCEEDED(hr)) {
        report("Effect compile failed at D3DXCreateEffectCompilerFromFile");
        if (messages != nullptr)
            messages->Release();
        return false;
    }
    // Released and reset before CompileEffect, so that call can fill the same variable without the
    // first buffer being lost.
    if (messages != nullptr) {
        messages->Release();
        messages = nullptr;
    }
    LPD3DXBUFFER buffer = nullptr;
    {
        // Only CompileEffect runs under the effect lock; creating the compiler and writing the
        // file do not.
        ScopedLock lock(kEffectLock);
        hr = compiler->CompileEffect(0, &buffer, &messages);
    }
    // The compiler is released before the result is checked, so it goes on both the success and
    // the failure path.
    compiler->Release();
    if (!SUCCEEDED(hr)) {
        report("Effect compile failed at CompileEffect");
        if (messages != nullptr)
            messages->Release();
        return false;
    }
    if (messages != nullptr)
        messages->Release();
    const bool written = WriteWholeFile(
        compiled, std::string_view(static_cast<const char*>(buffer->GetBufferPointer()),
                                   buffer->GetBufferSize()));
    if (written) {
        LogTyped(LOG_ENGINE_INIT, "GenerateFxoFileToDisk: wrote compiled effect %s",
                 compiled.c_str());
    } else {
        ReportError("Writing compiled effect %s failed", compiled.c_str());
        // _access with mode 0 tests only whether the path exists, which tells whether the file or
        // directory was there at all when the write failed.
        LogError(_access(compiled.c_str(), 0) == 0 ? "File or directory %s exists"
                                                   : "File or directory %s does not exist",
                 compiled.c_str());
    }
    buffer->Release();
    // A cache that could not be written is no reason to fail: the source loads instead.
    return written;
}

// With the compile switch off, the source is always loaded. Otherwise, for "water.fx" the cache is
// "water.fxo": a cache whose source is gone, or a current cache, is loaded as it is. With neither
// file present, the source path is returned and the load fails on it. In every other case the
// source is compiled, and the cache is used if that wrote it.
std::string RenderEffectD3D::ChooseLoadPath(const std::string& path) {
    if (!IsGlobalSwitchOn(kCompileEffectsSwitch))
        return path;
    const std::string compiled = path + "o";
    const bool haveCompiled = _access(compiled.c_str(), 0) == 0;
    const bool haveSource = _access(path.c_str(), 0) == 0;
    if (haveCompiled && (!haveSource || IsCacheCurrent(path, compiled)))
        return compiled;
    if (!haveSource)
        return path;
    return Compile(path, compiled) ? compiled : path;
}

// Refuses to load without a device or a Direct3D device, and refuses a second load while an effect
// is held, so UnloadImpl must run first.
bool RenderEffectD3D::LoadImpl() {
    if (renderDevice_ == nullptr || effect_ != nullptr || renderDevice_->GetD3DDevice() == nullptr)
        return false;
    // Effect names (the cache root's among them) are relative to the data root: a program
    // loaded late, or again after a reset, reads the file the first load read.
    const CurrentDirectoryScope directory;
    const std::string path = ChooseLoadPath(EffectFileName(GetLoadPath()));
    EffectInclude include;
    LPD3DXBUFFER messages = nullptr;
    HRESULT hr =
        D3DXCreateEffectFromFileA(renderDevice_->GetD3DDevice(), path.c_str(), nullptr, &include,
                                  D3DXSHADER_USE_LEGACY_D3DX9_31_DLL, nullptr, &effect_, &messages);
    if (!SUCCEEDED(hr)) {
        ReportError(
            "Bad D3DXEffect:\n%s",
            messages != nullptr ? static_cast<const char*>(messages->GetBufferPointer()) : "");
        if (messages != nullptr)
            messages->Release();
        LogError("Effect file %s failed to load", path.c_str());
        // Reset so that the setters and a later LoadImpl see the effect as not loaded.
        effect_ = nullptr;
        return false;
    }
    if (messages != nullptr)
        messages->Release();
    // An effect without a technique compiles but can draw nothing: refused like a file that did
    // not load, so that its material draws with the default effect instead of not at all.
    if (effect_->GetTechnique(0) == nullptr) {
        LogError("Effect file %s holds no technique", path.c_str());
        LogError("Effect file %s failed to load", path.c_str());
        // The release takes the same lock as the release in UnloadImpl.
        ScopedLock lock(kEffectLock);
        effect_->Release();
        effect_ = nullptr;
        return false;
    }
    // The tables are filled before the effect is used, since the indexed setters and SetTechnique
    // read only these tables.
    LookUpHandles();
    // With a state manager set, the effect's state changes go through the device's state manager
    // instead of straight to the device.
    if (renderDevice_->GetStateManager() != nullptr)
        effect_->SetStateManager(renderDevice_->GetStateManager());
    LogTyped(LOG_ENGINE_INIT, "LoadFxFromDisk: read effect file %s", path.c_str());
    return true;
}

// Rebuilds all three handle tables from the new effect on each load, so no handle from an earlier
// effect survives.
void RenderEffectD3D::LookUpHandles() {
    for (std::uint32_t i = 0; i < kParameterCount; ++i)
        parameters_[i] = kParameterNames[i] != nullptr
                             ? effect_->GetParameterByName(nullptr, kParameterNames[i])
                             : nullptr;
    for (std::uint32_t slot = 0; slot < kTechniqueSlots; ++slot) techniques_[slot] = nullptr;
    // Enumerates techniques until GetTechnique answers null. When two techniques decode to the
    // same slot, the later one stays. A name that decodes to no slot is logged and skipped, and
    // its technique can never be selected.
    for (UINT i = 0; D3DXHANDLE technique = effect_->GetTechnique(i); ++i) {
        D3DXTECHNIQUE_DESC desc;
        if (!SUCCEEDED(effect_->GetTechniqueDesc(technique, &desc)))
            continue;
        int slot = TechniqueSlot(desc.Name);
        if (slot < 0) {
            LogTyped(LOG_ENGINE_INIT, "Invalid technique name (%s) in effect file: %s", desc.Name,
                     GetName().c_str());
            continue;
        }
        techniques_[slot] = technique;
    }
    // Each record is reset first, so a kind whose struct is missing keeps every handle null, and
    // ApplySamplerState skips it in shader modes.
    for (std::uint32_t k = 0; k < kSamplerKinds; ++k) {
        SamplerRecord& r = samplers_[k];
        r = SamplerRecord{};
        D3DXHANDLE s = effect_->GetParameterByName(nullptr, kSamplerStructs[k]);
        if (s == nullptr)
            continue;
        r.structure = s;
        r.addressU = effect_->GetParameterByName(s, "AddressU");
        r.addressV = effect_->GetParameterByName(s, "AddressV");
        r.addressW = effect_->GetParameterByName(s, "AddressW");
        r.borderColor = effect_->GetParameterByName(s, "BorderColor");
        r.magFilter = effect_->GetParameterByName(s, "MagFilter");
        r.minFilter = effect_->GetParameterByName(s, "MinFilter");
        r.mipFilter = effect_->GetParameterByName(s, "MipFilter");
        r.effect = effect_;
    }
}

// Releases under the effect lock. A reference count left over after Release means another holder
// remains, which is reported; the pointer is dropped either way.
void RenderEffectD3D::UnloadImpl() {
    if (effect_ != nullptr) {
        ScopedLock lock(kEffectLock);
        ULONG left = effect_->Release();
        if (left != 0)
            ReportError("m_pEffect release failed: %lu references left",
                        static_cast<unsigned long>(left));
    }
    // The tables are cleared even when no effect was loaded, since every handle belonged to the
    // released effect.
    effect_ = nullptr;
    for (D3DXHANDLE& t : techniques_) t = nullptr;
    for (D3DXHANDLE& p : parameters_) p = nullptr;
    for (SamplerRecord& r : samplers_) r = SamplerRecord{};
}

// Uploads the transpose of the row-major input, the same result the slot-based setters get through
// SetMatrixTranspose; the name is looked up on every call.
bool RenderEffectD3D::SetMatrixByName(const char* name, const float* matrix) {
    if (effect_ == nullptr || matrix == nullptr)
        return false;
    D3DXHANDLE h = effect_->GetParameterByName(nullptr, name);
    if (h == nullptr)
        return false;
    D3DMATRIX m;
    Transposed(matrix, m);
    AddFrameStat(FRAME_EFFECT_MATRIX_SETS);
    return SUCCEEDED(effect_->SetMatrix(h, &m));
}

bool RenderEffectD3D::SetMatrix(std::uint32_t index, const float* matrix, std::uint32_t stage) {
    if (effect_ == nullptr || matrix == nullptr || index > kLastMatrix)
        return false;
    // In a shader mode, the matrix goes to the effect parameter of its slot, and any slot up to 23
    // is accepted.
    if (renderDevice_->GetFixedFunctionMode() != 0) {
        D3DXHANDLE h = Slot(index);
        if (h == nullptr)
            return false;
        AddFrameStat(FRAME_EFFECT_MATRIX_SETS);
        return SUCCEEDED(
            effect_->SetMatrixTranspose(h, reinterpret_cast<const D3DMATRIX*>(matrix)));
    }
    // In fixed-function mode, only texture matrices 11 to 21 on stages 0 to 7 are applied, each as
    // the device's texture transform of that stage; slots 0 to 10, 22 and 23 answer false here.
    if (index < kTextureMatrixFirst || index > kTextureMatrixLast || stage >= 8)
        return false;
    AddFrameStat(FRAME_EFFECT_MATRIX_SETS);
    D3DMATRIX m;
    Transposed(matrix, m);
    if (index != kEnvCubicMatrix && index != kLightMapMatrix) {
        // A 2D texture transform takes its translation from the third row.
        m.m[2][0] = m.m[3][0];
        m.m[2][1] = m.m[3][1];
    }
    // For example, g_TexMatBump (13) on stage 1 sets COUNT2 and has its translation moved up;
    // g_TexMatEnvMapCubic (16) keeps its rows and sets COUNT3; g_TexMatLightMap (21) sets COUNT4
    // with PROJECTED.
    DWORD flags = index == kEnvCubicMatrix   ? D3DTTFF_COUNT3
                  : index == kLightMapMatrix ? (D3DTTFF_COUNT4 | D3DTTFF_PROJECTED)
                                             : D3DTTFF_COUNT2;
    renderDevice_->GetStateCache().SetTextureStageState(stage, D3DTSS_TEXTURETRANSFORMFLAGS, flags);
    AddFrameStat(FRAME_TRANSFORM_SETS);
    // The transform goes straight to the device, not through the state cache that took the flags.
    return SUCCEEDED(renderDevice_->GetD3DDevice()->SetTransform(
        static_cast<D3DTRANSFORMSTATETYPE>(D3DTS_TEXTURE0 + stage), &m));
}

// Uploads count matrices of 16 floats each, transposed, into the array parameter, and the frame
// statistic grows by count.
bool RenderEffectD3D::SetMatrixArray(std::uint32_t index, const float* matrices,
                                     std::uint32_t count) {
    D3DXHANDLE h = Slot(index);
    if (h == nullptr || matrices == nullptr || count == 0)
        return false;
    AddFrameStat(FRAME_EFFECT_MATRIX_SETS, count);
    return SUCCEEDED(
        effect_->SetMatrixTransposeArray(h, reinterpret_cast<const D3DMATRIX*>(matrices), count));
}

// An element the parameter lacks gives a null handle, and the setter answers false.
bool RenderEffectD3D::SetMatrixElementOn(D3DXHANDLE h, const float* matrix, std::uint32_t element) {
    if (h == nullptr || matrix == nullptr)
        return false;
    D3DXHANDLE e = effect_->GetParameterElement(h, element);
    if (e == nullptr)
        return false;
    AddFrameStat(FRAME_EFFECT_MATRIX_SETS);
    return SUCCEEDED(effect_->SetMatrixTranspose(e, reinterpret_cast<const D3DMATRIX*>(matrix)));
}

bool RenderEffectD3D::SetMatrixElement(std::uint32_t index, const float* matrix,
                                       std::uint32_t element) {
    return SetMatrixElementOn(Slot(index), matrix, element);
}

bool RenderEffectD3D::SetMatrixElementByName(const char* name, const float* matrix,
                                             std::uint32_t element) {
    return SetMatrixElementOn(Named(name), matrix, element);
}

// Only uploads larger than 4 bytes count as vector sets, so a single float or int sent through
// here is not counted.
bool RenderEffectD3D::SetValueOn(D3DXHANDLE h, const void* data, std::uint32_t bytes) {
    if (h == nullptr)
        return false;
    if (bytes > 4)
        AddFrameStat(FRAME_EFFECT_VECTOR_SETS);
    return SUCCEEDED(effect_->SetValue(h, data, bytes));
}

bool RenderEffectD3D::SetValueByName(const char* name, const void* data, std::uint32_t bytes) {
    return SetValueOn(Named(name), data, bytes);
}

// SetValue(0) reaches g_vecTest (64) and SetValue(1) reaches g_nTest (65); larger values of i go
// on into the following slots, up to 78.
bool RenderEffectD3D::SetValue(std::uint32_t i, const void* data, std::uint32_t bytes) {
    return SetValueOn(Indexed(64, i), data, bytes);
}

// SetVector(0) is g_vecLightColorAmbient (37), and SetVector(15) is g_ConstColor0 (52).
bool RenderEffectD3D::SetVector(std::uint32_t i, const void* data, std::uint32_t bytes) {
    return SetValueOn(Indexed(37, i), data, bytes);
}

// The element handle is taken only when the name exists; a missing element gives null and false.
bool RenderEffectD3D::SetValueElementByName(const char* name, const void* data, std::uint32_t bytes,
                                            std::uint32_t element) {
    D3DXHANDLE h = Named(name);
    return SetValueOn(h != nullptr ? effect_->GetParameterElement(h, element) : nullptr, data,
                      bytes);
}

bool RenderEffectD3D::SetFloatOn(D3DXHANDLE h, float value) {
    if (h == nullptr)
        return false;
    AddFrameStat(FRAME_EFFECT_SCALAR_SETS);
    return SUCCEEDED(effect_->SetFloat(h, value));
}

bool RenderEffectD3D::SetIntOn(D3DXHANDLE h, int value) {
    if (h == nullptr)
        return false;
    AddFrameStat(FRAME_EFFECT_SCALAR_SETS);
    return SUCCEEDED(effect_->SetInt(h, value));
}

bool RenderEffectD3D::SetFloatByName(const char* name, float value) {
    return SetFloatOn(Named(name), value);
}

// SetFloat(0) is g_fTime (24), and SetFloat(12) is g_ColorStylizedFactor (36).
bool RenderEffectD3D::SetFloat(std::uint32_t i, float value) {
    return SetFloatOn(Indexed(24, i), value);
}

bool RenderEffectD3D::SetIntByName(const char* name, int value) {
    return SetIntOn(Named(name), value);
}

// SetInt(0) is g_nTest (65).
bool RenderEffectD3D::SetInt(std::uint32_t i, int value) {
    return SetIntOn(Indexed(65, i), value);
}

// The frame stamp on the texture makes each texture count once per frame, however many parameters
// bind it; without the globals, every call uses frame 0.
IDirect3DBaseTexture9* RenderEffectD3D::MarkAndResolve(TextureBase& texture) {
    const std::uint32_t frame = Globals::GetExisting() ? Globals::GetExisting()->GetFrameId() : 0;
    if (texture.GetFrameStamp() != frame) {
        texture.SetFrameStamp(frame);
        AddFrameStat(FRAME_EFFECT_DISTINCT_TEXTURES);
        AddFrameStat(FRAME_EFFECT_TEXTURE_BYTES, texture.GetSizeInBytes());
    }
    // A render target binds its colour texture; of the others only 2D textures (type 2) and cube
    // textures (type 4) have one to bind.
    if (texture.IsRenderTarget() || texture.GetType() == 2 || texture.GetType() == 4)
        return texture.GetD3DBaseTexture();
    return nullptr;
}

// A texture with fewer than two references, or with a nonzero IO-busy mark, is unusable, and each
// case is reported every time it is met.
bool RenderEffectD3D::IsUsable(const TextureBase& texture) const {
    if (texture.GetRefCount() < 2) {
        ReportError("Effect %s: texture %s has a wrong reference count (%d)", GetName().c_str(),
                    texture.GetName().c_str(), static_cast<int>(texture.GetRefCount()));
        return false;
    }
    if (texture.GetIoBusy() != 0) {
        ReportError("Effect %s: texture %s is in use by the IO thread", GetName().c_str(),
                    texture.GetName().c_str());
        return false;
    }
    return true;
}

bool RenderEffectD3D::SetTextureByName(const char* name, TextureBase* texture) {
    D3DXHANDLE h = Named(name);
    if (h == nullptr)
        return false;
    // The statistic counts the attempt, before the texture is resolved.
    AddFrameStat(FRAME_EFFECT_TEXTURE_SETS);
    effect_->SetTexture(h, texture != nullptr ? MarkAndResolve(*texture) : nullptr);
    return true;
}

// SetTexture(0) is g_texDiffuse (67), up to SetTexture(11) for g_texLightProjection (78).
bool RenderEffectD3D::SetTexture(std::uint32_t i, TextureBase* texture) {
    D3DXHANDLE h = Indexed(67, i);
    if (h == nullptr)
        return false;
    AddFrameStat(FRAME_EFFECT_TEXTURE_SETS);
    if (texture == nullptr)
        return SUCCEEDED(effect_->SetTexture(h, nullptr));
    // Resolved before the checks, so the texture is counted in the frame statistics even when the
    // fallback is bound in its place.
    IDirect3DBaseTexture9* bound = MarkAndResolve(*texture);
    // Checked first so that an unusable texture is reported even while the switch is on.
    if (!IsUsable(*texture) || IsGlobalSwitchOn(kForceDefaultTextureSwitch)) {
        TextureManager* textures = Globals::Find(&Globals::GetTextureManager);
        TextureBase* fallback = textures != nullptr ? textures->GetDefaultTexture() : nullptr;
        // Without a texture manager or a default texture, the parameter is cleared instead.
        bound = fallback != nullptr ? fallback->GetD3DBaseTexture() : nullptr;
    }
    return SUCCEEDED(effect_->SetTexture(h, bound));
}

// Answers false without touching the effect when the slot is past 27 or was left empty by
// LookUpHandles.
bool RenderEffectD3D::SetTechnique(std::uint32_t slot) {
    D3DXHANDLE t = GetTechniqueHandle(slot);
    if (effect_ == nullptr || t == nullptr)
        return false;
    if (!SUCCEEDED(effect_->SetTechnique(t))) {
        ReportError("Effect %s,SetTechnique Err,tech=%u", GetName().c_str(), slot);
        return false;
    }
    return true;
}

// Converts the engine's address, colour and filter codes to Direct3D values once, then writes them
// to one of two places, depending on the device mode.
void RenderEffectD3D::ApplySamplerState(std::uint32_t kind, const SamplerDescription& d,
                                        std::uint32_t stage, std::uint32_t anisotropy) {
    if (kind >= kSamplerKinds || renderDevice_ == nullptr)
        return;
    const DWORD address[3] = {D3DAddressFromCode(d.addressU), D3DAddressFromCode(d.addressV),
                              D3DAddressFromCode(d.addressW)};
    const DWORD border = D3DColorFromColour(d.borderColor);
    const DWORD mag = D3DFilterFromCode(d.filter, true);
    // Any anisotropy other than 1, 0 included, switches minification to anisotropic.
    const DWORD min = anisotropy != 1 ? static_cast<DWORD>(D3DTEXF_ANISOTROPIC)
                                      : static_cast<DWORD>(D3DFilterFromCode(d.filter, false));
    RenderStateCache& cache = renderDevice_->GetStateCache();
    // Mode 0: the states go to the given stage through the state cache.
    if (renderDevice_->GetFixedFunctionMode() == 0) {
        cache.SetSamplerState(stage, D3DSAMP_ADDRESSU, address[0]);
        cache.SetSamplerState(stage, D3DSAMP_ADDRESSV, address[1]);
        cache.SetSamplerState(stage, D3DSAMP_ADDRESSW, address[2]);
        cache.SetSamplerState(stage, D3DSAMP_BORDERCOLOR, border);
        cache.SetSamplerState(stage, D3DSAMP_MAGFILTER, mag);
        cache.SetSamplerState(stage, D3DSAMP_MINFILTER, min);
        if (anisotropy != 1)
            cache.SetSamplerState(stage, D3DSAMP_MAXANISOTROPY, anisotropy);
        // Code 1 asks for no mip filtering on the fixed-function stages.
        cache.SetSamplerState(stage, D3DSAMP_MIPFILTER,
                              D3DFilterFromCode(d.filter == 1 ? 0 : d.filter, false));
        return;
    }
    // Shader modes: the values become the members of the kind's sampler-state struct, each written
    // as a 4-byte DWORD, and any member the struct lacks is skipped.
    const SamplerRecord& r = samplers_[kind];
    if (effect_ == nullptr || r.structure == nullptr)
        return;
    // Filter code 1 is kept for the mip filter here, unlike on the fixed-function path: with
    // filter 1, mode 0 sets the mip filter from code 0, and a shader mode sets it from code 1.
    const DWORD mip = D3DFilterFromCode(d.filter, false);
    const std::pair<D3DXHANDLE, DWORD> members[] = {
        {r.addressU, address[0]}, {r.addressV, address[1]}, {r.addressW, address[2]},
        {r.borderColor, border},  {r.magFilter, mag},       {r.minFilter, min},
        {r.mipFilter, mip}};
    for (const auto& [handle, value] : members)
        if (handle != nullptr)
            effect_->SetValue(handle, &value, 4);
    // Maximum anisotropy has no struct member, so it goes to the stage through the state cache,
    // and only when the struct has a min-filter member.
    if (anisotropy != 1 && r.minFilter != nullptr)
        cache.SetSamplerState(stage, D3DSAMP_MAXANISOTROPY, anisotropy);
}

void RenderEffectD3D::SetSamplerParams(std::uint32_t kind, const TextureStage& stage,
                                       std::uint32_t unit) {
    SamplerDescription description;
    description.addressU = stage.addressU;
    description.addressV = stage.addressV;
    description.addressW = stage.addressW;
    std::copy_n(stage.colourParam, 4, description.borderColor);
    description.filter = stage.filter;
    // The render system's anisotropy level (1, no anisotropic filtering, without one).
    const ISceneFrameState* scene = ISceneFrameState::Get();
    const IRenderSystem* system = scene ? scene->GetRenderSystem() : nullptr;
    // unit is the sampler stage written in fixed-function mode; kind picks the sampler-state
    // struct used in shader modes.
    ApplySamplerState(kind, description, unit, system ? system->GetAnisotropy() : 1);
}

// Sets slots 67 to 78, one per sampler kind, to null while the effect lock is held.
void RenderEffectD3D::ClearTextures() {
    ScopedLock lock(kEffectLock);
    for (std::uint32_t i = 0; i < kSamplerKinds; ++i) SetTexture(i, nullptr);
}

// Only kinds 0 to 19 have flags. Mode 0 uses the DX7 slots, for vertex kinds or ambient ones;
// nonzero modes use the vertex slots, the pixel slots only in mode 2, and otherwise ambient slot 0
// or 1. For example, kind 7 (flags 23: vertex, shadow) in mode 1 without projection gives i = 2
// and slot 4.
bool RenderEffectD3D::SelectTechnique(std::uint32_t kind, bool projectsTexture) {
    if (kind >= std::size(kKindFlags))
        return false;
    const std::uint32_t flags = kKindFlags[kind];
    const bool vertex = flags & kVertexFlag, pixel = flags & kPixelFlag;
    const bool shadow = flags & kShadowFlag, ambient = flags & kAmbientFlag;
    const int i = (projectsTexture ? 1 : 0) + 2 * (shadow ? 1 : 0) + 4 * (ambient ? 1 : 0);
    // Without a device, mode 0 is assumed.
    const std::int32_t mode = renderDevice_ != nullptr ? renderDevice_->GetFixedFunctionMode() : 0;
    int slot;
    if (mode == 0) {
        if (vertex)
            slot = kDx7VertexSlots[i];
        else if (ambient)
            slot = shadow ? 19 : 18;
        else
            return false;
    } else if (vertex) {
        slot = kVertexSlots[i];
    } else if (mode == 2 && pixel) {
        slot = kPixelSlots[i];
    } else if (ambient) {
        slot = shadow ? 1 : 0;
    } else {
        return false;
    }
    // An empty slot falls back to the basic ambient technique of the mode's family, and that
    // fallback can fail as well.
    if (SetTechnique(static_cast<std::uint32_t>(slot)))
        return true;
    return SetTechnique(mode == 0 ? 18 : 0);
}

bool RenderEffectD3D::CommitChanges() {
    return effect_ != nullptr && SUCCEEDED(effect_->CommitChanges());
}

// D3DXFX_DONOTSAVESTATE keeps the effect from saving and restoring device state around the
// technique, so the states it sets remain for later draws.
std::uint32_t RenderEffectD3D::Begin() {
    UINT passes = 0;
    if (effect_ == nullptr || !SUCCEEDED(effect_->Begin(&passes, D3DXFX_DONOTSAVESTATE)))
        return 0;
    // Callers end only what answered passes: a begun technique without any must not stay begun,
    // or every later Begin of the effect would fail.
    if (passes == 0)
        effect_->End();
    return passes;
}

bool RenderEffectD3D::BeginPass(std::uint32_t pass) {
    return effect_ != nullptr && SUCCEEDED(effect_->BeginPass(pass));
}

bool RenderEffectD3D::EndPass() {
    return effect_ != nullptr && SUCCEEDED(effect_->EndPass());
}

bool RenderEffectD3D::End() {
    return effect_ != nullptr && SUCCEEDED(effect_->End());
}

void RenderEffectD3D::OnLostDevice() {
    if (effect_ != nullptr)
        effect_->OnLostDevice();
}

void RenderEffectD3D::OnResetDevice() {
    if (effect_ != nullptr)
        effect_->OnResetDevice();
}

// Always answers true, and the effect stays loaded, so nothing is read from disk.
bool RenderEffectD3D::OnDeviceLost() {
    OnLostDevice();
    MarkRefill();
    return true;
}

std::uint32_t RenderEffectD3D::OnDeviceReset() {
    OnResetDevice();
    MarkRefill();
    return StampReset();
}

// Paired with RecreateDeviceObjects, which clears lost_ and loads again from the same load path.
bool RenderEffectD3D::ReleaseDeviceObjects() {
    lost_ = true;
    Unload();
    return true;
}

// An effect with an empty load path cannot be rebuilt and answers false, though lost_ is still
// cleared.
bool RenderEffectD3D::RecreateDeviceObjects() {
    lost_ = false;
    if (GetLoadPath().empty())
        return false;
    Load(GetLoadPath());
    return IsLoadSucceeded();
}

// Runs in the same directory scope as LoadImpl, so a relative path names the same file the loader
// reads; an existing file is kept whatever it holds.
bool RenderEffectD3D::WriteDefaultEffectFile(const std::string& path) {
    const CurrentDirectoryScope directory;
    if (_access(path.c_str(), 0) == 0)
        return true;
    // Written once and kept: a file cut short would stay as every material's fallback.
    const bool ok = WriteWholeFile(path, DefaultEffectText());
    if (!ok)
        ReportError("Writing file %s failed", path.c_str());
    return ok;
}

}  // namespace Zel
