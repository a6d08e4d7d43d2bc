/*
 * Builds three shadow materials on their first request: a static caster, a skinned caster and a
 * projective receiver. Each one's effect text is assembled from the kKinds blocks, written below
 * the data root and loaded through the GPU program manager. Generate caches each kind's material
 * in gSlots. ClearGeneratedShadowEffect empties a slot, and the next request then rewrites and
 * reloads the effect into the material kept in gMade. ForgetRemoved, registered with the material
 * manager, drops both pointers when the manager lets that material go.
 */
#include "Entity/Material/GeneratedShadowEffects.h"

#include <cstdio>
#include <string>
#include <strings.h>

#include "Core/Globals.h"
#include "Core/LogDispatch.h"
#include "Core/PathUtils.h"
#include "Core/WholeFileWrite.h"
#include "Entity/Material/EffectIncludeText.h"
#include "Entity/Material/GpuProgramManager.h"
#include "Entity/Material/Material.h"
#include "Entity/Material/MaterialManager.h"
#include "Entity/Material/Pass.h"
#include "Platform/Win32/Win32Files.h"

namespace Zel {

namespace {

// The rows of kKinds are indexed by the GSK_ kind values, so their order must follow those values:
// static cast, skeletal cast, projective receiver.
constexpr std::uint32_t kKindCount = 3;

// name is the material's name in the manager and is looked up again on reuse. path is relative to
// the data root. loadMessage is a printf format that takes the path. The blocks are concatenated
// in order to form the effect file.
struct ShadowKind {
    const char* name;
    const char* path;
    const char* loadMessage;
    std::initializer_list<const char*> blocks;
};

// Both casters share these globals. The g_ShadowColor initialiser is the colour they output unless
// the engine sets the parameter.
const char* const kCasterGlobals =
    "float4x4 g_MatWorld;\n"
    "float4x4 g_MatView;\n"
    "float4x4 g_MatProjection;\n"
    "float4x4 g_MatViewProjection;\n"
    "float4 g_ShadowColor={0.5, 0.5, 0.5, 0.5};\n";

// The caster outputs carry only a position and a colour, since neither caster samples a texture.
const char* const kCasterOutputs =
    "struct VSOut\n{\n\tfloat4 P : POSITION;\n\tfloat4 C0 : COLOR0;\n};\n\n"
    "struct PSIn\n{\n\tfloat4 C0 : COLOR0;\n};\n\n"
    "struct PSOut\n{\n\tfloat4 Color : COLOR0;\n};\n\n";

// The Ambient technique compiles functions named VS and PS, so every block list that uses this
// text must define both. Ambient_DX7 draws the texture factor through the fixed-function stage
// instead.
const char* const kCasterTechniques =
    "technique Ambient\n{\n\tpass P0\n\t{\n"
    "\t\tVertexShader = compile vs_1_1 VS();\n"
    "\t\tPixelShader = compile ps_1_1 PS();\n"
    "\t}\n}\n\n"
    "technique Ambient_DX7\n{\n\tpass P0\n\t{\n"
    "\t\tTexture[0] = 0;\n"
    "\t\tColorOp[0] = SelectArg1;\n"
    "\t\tAlphaOp[0] = SelectArg1;\n"
    "\t\tColorArg1[0] = TFACTOR;\n"
    "\t\tAlphaArg1[0] = TFACTOR;\n"
    "\t}\n}\n";

// The receiver's pixel shader divides the projected coordinate by w, maps x from -1..1 to 0..1 and
// flips y. For example, uv.y of 1 gives 0 and uv.y of -1 gives 1. Its Border addressing with a
// white border colour makes points outside the projection sample white.
const ShadowKind kKinds[kKindCount] = {
    {"StaticShadowCast_AutoGen",
     "../Data/Effects/Legacy5/StaticShadowCast_AutoGen.fx",
     "GetGlobals()->GetGpuProgramManager()->Load;effectPath=%s",
     {kCasterGlobals, "\nstruct VSIn\n{\n\tfloat3 P : POSITION;\n};\n\n", kCasterOutputs,
      "VSOut VS(VSIn vsin)\n{\n\tVSOut vsout;\n"
      "\tfloat4 localPos = float4(vsin.P, 1.0f);\n"
      "\tfloat4 pos = mul(localPos, g_MatWorld);\n"
      "\tpos = mul(pos, g_MatViewProjection);\n"
      "\tvsout.P = pos;\n"
      "\tvsout.C0 = g_ShadowColor;\n"
      "\treturn vsout;\n}\n\n",
      "PSOut PS( PSIn psin)\n{\n\tPSOut psout;\n\tpsout.Color = psin.C0;\n\treturn psout;\n}\n\n",
      kCasterTechniques}},
    {"SkeletalShadowCast_AutoGen",
     "../Data/Effects/Legacy5/SkeletalShadowCast_AutoGen.fx",
     "GetGlobals()->GetGpuProgramManager()->Load;effectPath=%s",
     {"#define MAX_BONE 60\n", kCasterGlobals,
      "float4x3 g_BoneMatrix[MAX_BONE];\nfloat4x4 g_MatLightProjection;\n\n"
      "struct VSIn\n{\n\tfloat3 P : POSITION;\n\tfloat4 Weights : BLENDWEIGHT;\n"
      "\tfloat4 Indices : BLENDINDICES;\n};\n\n",
      kCasterOutputs,
      "VSOut VS(VSIn vsin)\n{\n\tVSOut vsout;\n"
      "\tfloat4 localP = float4(vsin.P, 1.0);\n"
      "\tfloat3 skinP = mul(localP, g_BoneMatrix[vsin.Indices.x]) * vsin.Weights.x;\n"
      "\tskinP += mul(localP, g_BoneMatrix[vsin.Indices.y]) * vsin.Weights.y;\n"
      "\tskinP += mul(localP, g_BoneMatrix[vsin.Indices.z]) * vsin.Weights.z;\n"
      "\tskinP += mul(localP, g_BoneMatrix[vsin.Indices.w]) * vsin.Weights.w;\n"
      "\tfloat4 worldP = mul(float4(skinP, 1.0f), g_MatWorld);\n"
      "\tvsout.P = mul(worldP, g_MatViewProjection);\n"
      "\tvsout.C0 = g_ShadowColor;\n"
      "\treturn vsout;\n}\n\n",
      "PSOut PS( PSIn psin)\n{\n\tPSOut psout;\n\tpsout.Color = g_ShadowColor;\n"
      "\treturn psout;\n}\n\n",
      kCasterTechniques}},
    {"ProjectiveShadowReceiver_AutoGen",
     "../Data/Effects/Legacy5/ProjectiveShadowReceiver_AutoGen.fx",
     ";GetGlobals()->GetGpuProgramManager()->Load effectPath=%s",
     {"#include \"../include/SamplerState.fx\"\n"
      "float4x4 g_MatWorld;\n"
      "float4x4 g_MatView;\n"
      "float4x4 g_MatProjection;\n"
      "float4x4 g_MatViewProjection;\n"
      "float4x4 g_TexMatLightMap;\n"
      "texture g_texDiffuse;\n"
      "SamplerStateStruct g_DiffuseSamplerState;\n"
      "sampler2D g_DiffuseSampler = sampler_state\n{\n"
      "\tTexture = <g_texDiffuse>;\n"
      "\tMinFilter = Linear;\n"
      "\tMagFilter = Linear;\n"
      "\tMipFilter = Point;\n"
      "\tAddressU = Border;\n"
      "\tAddressV = Border;\n"
      "\tAddressW = Border;\n"
      "\tBorderColor = 0xffffffff;\n"
      "};\n\n"
      "struct VSIn\n{\n\tfloat3 P : POSITION;\n};\n\n"
      "struct VSOut\n{\n\tfloat4 P : POSITION;\n\tfloat4 UV0 : TEXCOORD0;\n};\n\n"
      "struct PSIn\n{\n\tfloat4 UV0 : TEXCOORD0;\n};\n\n"
      "struct PSOut\n{\n\tfloat4 Color : COLOR0;\n};\n\n",
      "VSOut VS(VSIn vsin)\n{\n\tVSOut vsout;\n"
      "\tfloat4 pos = mul(float4(vsin.P, 1.0f), g_MatWorld);\n"
      "\tfloat4 uv = pos;\n"
      "\tpos = mul(pos, g_MatViewProjection);\n"
      "\tvsout.P = pos;\n"
      "\tuv = mul(uv, g_TexMatLightMap);\n"
      "\tvsout.UV0 = uv;\n"
      "\treturn vsout;\n}\n\n",
      "PSOut PS( PSIn psIn)\n{\n\tPSOut psout;\n"
      "\tfloat4 uv = psIn.UV0/psIn.UV0.w;\n"
      "\tuv.x = uv.x*0.5+0.5;\n"
      "\tuv.y = 1-(uv.y*0.5+0.5);\n"
      "\tpsout.Color = tex2D(g_DiffuseSampler, uv);\n"
      "\treturn psout;\n}\n\n",
      "technique Ambient\n{\n\tpass P0\n\t{\n"
      "\t\tVertexShader = compile vs_2_0 VS();\n"
      "\t\tPixelShader = compile ps_2_0 PS();\n"
      "\t}\n}\n\n"
      "technique Ambient_DX7\n{\n\tpass P0\n\t{\n"
      "\t\tTexCoordIndex[0] = CAMERASPACEPOSITION;\n"
      "\t\tTEXTURETRANSFORMFLAGS[0] = COUNT4|PROJECTED;\n"
      "\t\tTexture[0] = <g_texDiffuse>;\n"
      "\t\tColorOp[0] = SelectArg1;\n"
      "\t\tAlphaOp[0] = SelectArg1;\n"
      "\t\tColorArg1[0] = TEXTURE;\n"
      "\t\tAlphaArg1[0] = TEXTURE;\n"
      "\t}\n}\n"}},
};

// A null slot means the next request writes and loads the effect again.
Material* gSlots[kKindCount] = {};
// The material each kind made and registered, kept after its slot is cleared so that the next
// request generates into it again rather than meeting its own name as taken.
Material* gMade[kKindCount] = {};

// The manager tells its removal listeners before a material leaves it (removed, or the manager
// shutting down): pointers to that material are dropped so none points at a freed one.
void ForgetRemoved(const char* name, DWORD) {
    // Both caches are searched. Names are compared without regard to case, and a null name clears
    // nothing.
    for (Material** list : {gSlots, gMade})
        for (std::uint32_t kind = 0; kind < kKindCount; ++kind) {
            Material*& m = list[kind];
            if (m && name && strcasecmp(static_cast<CResource*>(m)->GetName().c_str(), name) == 0)
                m = nullptr;
        }
}

// Runs only on a freshly created material; a reused one keeps the settings it already has. The
// numeric codes are written as the renderer expects them.
void SetUpMaterial(std::uint32_t kind, Material& material) {
    material.flags &= ~(MF_FLOOR | MF_SHADOW_MAP | MF_LIT);
    // Both the skinned caster and the receiver are marked MF_FLOOR; the static caster is not.
    if (kind != GSK_STATIC_CAST)
        material.flags |= MF_FLOOR;
    material.lightingMode = 0;
    material.firstSettingWord = 4;
    material.techniqueCode = 0;
    material.secondSettingWord = 12;
    Pass& pass = *material.CreatePass(0);
    pass.vertexFlags = kind == GSK_SKELETAL_CAST ? 0xC001 : 0x1;
    pass.vertexProgramKind = 4;
    pass.influenceCount = 0;
    RenderState& state = pass.renderState;
    state.cullMode = kind == GSK_PROJECTIVE_RECEIVER ? 0 : 1;
    // The casters draw with depth test, depth write, alpha test and alpha blend all off. Only the
    // receiver turns depth test and blending back on below.
    state.flags &= ~(RSF_DEPTH_TEST | RSF_DEPTH_WRITE | RSF_ALPHA_TEST | RSF_ALPHA_BLEND);
    state.colourWriteMask = 15;
    if (kind == GSK_PROJECTIVE_RECEIVER) {
        // Multiplies the frame by the projected shadow texture, depth-tested, not written.
        state.flags |= RSF_DEPTH_TEST | RSF_ALPHA_BLEND;
        state.depthFunc = 3;
        state.srcBlend = 1;
        state.destBlend = 2;
        TextureStage& stage = state.stages[0];
        stage.addressU = stage.addressV = stage.addressW = 3;
        for (float& c : stage.colourParam) c = 1.0f;
        stage.filter = 2;
    }
}

// The path is relative, so this must run inside the data-root scope that Generate opens. Unlike
// the include files, the effect file is overwritten on every call.
bool WriteEffectFile(const ShadowKind& kind) {
    std::string text;
    for (const char* block : kind.blocks) text += block;
    return WriteWholeFile(kind.path, text);
}

Material* Generate(std::uint32_t kind) {
    if (gSlots[kind])
        return gSlots[kind];
    const ShadowKind& shadow = kKinds[kind];
    LogTyped(LOG_ENGINE_INIT, "GenerateStaticShadowCast ");
    MaterialManager* materials = Globals::Find(&Globals::GetMaterialManager);
    if (!materials)
        return nullptr;
    Material* made = gMade[kind];
    // The remembered material is reused only while the manager still answers the same pointer for
    // the name. Otherwise a new material is created.
    const bool again = made && materials->FindMaterial(shadow.name, false) == made;
    Material* material = again ? made : materials->CreateMaterial(shadow.name);
    // A null from CreateMaterial is logged as the name being taken, and nothing is written.
    if (!material) {
        LogTyped(LOG_ENGINE_INIT, "GenerateStaticShadowCast: material %s exists already",
                 shadow.name);
        return nullptr;
    }
    if (!again)
        SetUpMaterial(kind, *material);
    LogTyped(LOG_ENGINE_INIT, "GenerateStaticShadowCast effectPath=%s", shadow.path);
    // The effect and its include are written (and read back) below the data root.
    const CurrentDirectoryScope directory;
    if (!WriteEffectFile(shadow)) {
        if (!again)
            delete material;  // never entered into the manager
        return nullptr;
    }
    // The result of creating the directory is ignored. Include files that already exist are kept.
    if (kind == GSK_PROJECTIVE_RECEIVER) {
        // The receiver includes the sampler-state file.
        CreateDirectoryA("../include", nullptr);
        WriteEffectIncludeFiles("../include/");
    }
    LogTyped(LOG_ENGINE_INIT, shadow.loadMessage, shadow.path);
    GpuProgramManager* programs = Globals::Find(&Globals::GetGpuProgramManager);
    // A failed or missing load falls back to the manager's default program. The material's program
    // is null only when there is no GPU program manager.
    GpuProgram* program = programs ? programs->LoadProgram(shadow.path) : nullptr;
    if (!program || !program->IsLoadSucceeded())
        program = programs ? programs->GetDefaultProgram() : nullptr;
    material->SetProgram(program);
    // A new material is added to the manager and remembered in gMade, so a later request after
    // ClearGeneratedShadowEffect reuses it.
    if (!again) {
        materials->Add(material);
        materials->AddRemoveListener(&ForgetRemoved);
        gMade[kind] = material;
    }
    gSlots[kind] = material;
    return material;
}

}  // namespace

Material* GenerateStaticShadowCastEffect() {
    return Generate(GSK_STATIC_CAST);
}

Material* GenerateSkeletalShadowCastEffect() {
    return Generate(GSK_SKELETAL_CAST);
}

Material* GenerateProjectiveShadowReceiverEffect() {
    return Generate(GSK_PROJECTIVE_RECEIVER);
}

// A kind outside the three answers null without generating anything.
Material* GetGeneratedShadowEffect(std::uint32_t kind) {
    return kind < kKindCount ? Generate(kind) : nullptr;
}

// Only the slot is emptied and gMade is kept. The next request rewrites the effect file and loads
// the program into the same material again, without SetUpMaterial.
void ClearGeneratedShadowEffect(std::uint32_t kind) {
    if (kind < kKindCount)
        gSlots[kind] = nullptr;
}

}  // namespace Zel
