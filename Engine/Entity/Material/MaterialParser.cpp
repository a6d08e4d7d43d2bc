/*
 * Parses the two XML material dialects into a Material's passes, render states and texture stages:
 * the older "SHADER" element (HWSHADER attributes, then PASS and STAGE children) and the
 * "Material" element (Effect, then Pass children with Color, RenderState, Textures and
 * Vertexbuffer). Word tables turn library words into render-state codes, and every number is
 * scanned in the C locale. With no request list, textures are bound or loaded at once and the
 * program is assigned here. With one, each pass appends a block of per-slot records, and the
 * effect path and animated frames are left for the loader's later steps. A parse starts by
 * unloading the material and ends by updating its passes before any program is generated.
 */
#include "Entity/Material/MaterialParser.h"

#include <locale.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "Core/DeviceCaps.h"
#include "Core/ErrorReport.h"
#include "Core/GlobalConfigManager.h"
#include "Core/Globals.h"
#include "Core/LogDispatch.h"
#include "Core/TextureLoadFlags.h"
#include "Core/XmlElements.h"
#include "Device/IRenderSystem.h"
#include "Device/RenderCodes.h"
#include "Entity/Material/LegacyStageAnimRecord.h"
#include "Entity/Material/Material.h"
#include "Entity/Material/MaterialTextureRequests.h"
#include "Entity/Material/Pass.h"
#include "Entity/Material/TextureStage.h"
#include "Entity/Texture/AnimationBlendTexture.h"
#include "Entity/Texture/AnimationTexture.h"
#include "Entity/Texture/SceneFrame.h"
#include "Entity/Texture/TextureManager.h"

namespace Zel {

namespace {

// Vertex semantic bits the parser sets.
constexpr std::uint32_t kPosition = 0x1;
constexpr std::uint32_t kNormal = 0x2;
constexpr std::uint32_t kTexCoord0 = 0x10;
constexpr std::uint32_t kTangentFrame = 0x3003;  // position, normal, binormal, tangent
constexpr std::uint32_t kBlendWeightsAndIndices = 0xC000;
// The count of "STAGE" entries a legacy pass can hold; ReadLegacyStage logs and drops any beyond
// it.
constexpr std::uint32_t kFirstLegacyStages = 10;
// The n-th "STAGE" of a pass; slots 4 and 5 are reached only through coordinate generation.
constexpr std::uint32_t kLegacySlots[kFirstLegacyStages] = {0, 1, 2, 3, 6, 7, 8, 9, 10, 11};
// Where a "TEXGEN_SPHERE" stage goes, whatever its position among the pass's STAGE elements.
constexpr std::uint32_t kSphereSlot = 6;
// Seconds each blend-animation frame lasts when its TEXTURE element gives no "GRADIENT_TIME".
constexpr float kDefaultGradientTime = 0.2f;
// Value words are scanned into buffers of this size (one byte for the terminator).
constexpr std::size_t kWordBytes = 64;

// Library numbers are written with '.' decimals: every scan of a parse runs in the C locale.
class CNumericLocale {
public:
    // uselocale switches only the calling thread, so a parse on the loading worker leaves the host
    // thread's locale alone. It returns the locale that was in force, and the destructor puts that
    // back. If the C locale could not be made, previous_ stays null and nothing is switched or
    // restored. Guards nest: ParseLegacy_New holds one while ParseLegacy and ReadPassStateLines
    // open their own, and each restores the one before it.
    CNumericLocale() : previous_(Locale() ? uselocale(Locale()) : nullptr) {}
    ~CNumericLocale() {
        if (previous_)
            uselocale(previous_);
    }
    CNumericLocale(const CNumericLocale&) = delete;
    CNumericLocale& operator=(const CNumericLocale&) = delete;

private:
    // Made once, on first use, and kept for the whole run. It is shared by every guard on every
    // thread.
    static locale_t Locale() {
        static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
        return c;
    }
    locale_t previous_;
};

struct WordValue {
    const char* word;
    std::uint32_t value;
};

// A linear search: the first entry whose word matches exactly (case-sensitive) wins. A null or
// unknown word gives the fallback, so a misspelt library word silently falls back to the default
// code rather than failing the parse.
template <std::size_t N>
std::uint32_t Lookup(const WordValue (&table)[N], const char* word, std::uint32_t fallback) {
    if (!word)
        return fallback;
    for (const WordValue& entry : table)
        if (std::strcmp(entry.word, word) == 0)
            return entry.value;
    return fallback;
}

// Each code accepts two spellings: the newer dialect's word and the legacy upper-case one. For
// example, both "Greater" and "GREATER" give 7. CompareWord falls back to CMP_LESS_EQUAL.
constexpr WordValue kCompareWords[] = {
    {"Fail", 0},         {"NEVER", 0},  {"Pass", 1},      {"ALWAYS", 1},
    {"Less", 2},         {"LESS", 2},   {"LessEqual", 3}, {"LEQUAL", 3},
    {"Equal", 4},        {"EQUAL", 4},  {"NotEqual", 5},  {"NOTEQUAL", 5},
    {"GreaterEqual", 6}, {"GEQUAL", 6}, {"Greater", 7},   {"GREATER", 7},
};

// The legacy BLEND line and the newer Blend element both read through this table. For example,
// "1-SrcAlpha" and "InvSrcAlpha" both give 5. An unknown word gives BLEND_ZERO.
constexpr WordValue kBlendWords[] = {
    {"One", 0},         {"1", 0},           {"Zero", 1},        {"0", 1},
    {"SrcColor", 2},    {"InvSrcColor", 3}, {"1-SrcColor", 3},  {"SrcAlpha", 4},
    {"InvSrcAlpha", 5}, {"1-SrcAlpha", 5},  {"DstAlpha", 6},    {"InvDstAlpha", 7},
    {"1-DstAlpha", 7},  {"DstColor", 8},    {"InvDstColor", 9}, {"1-DstColor", 9},
};

// The cube-map and sphere-map words give the same value as "TEXTURE_2D", so ReadLegacyStage loads
// them like any plain texture; their slot comes from TEXCOORD_GEN instead.
constexpr WordValue kTextureTypeWords[] = {
    {"TEXTURE_1D", 1},
    {"TEXTURE_2D", 2},
    {"TEXTURE_3D", 3},
    {"TEXTURE_CUBE_MAP", 2},
    {"TEXTURE_SPHEREMAP", 2},
    {"TEXTURE_ANIMATION", 5},
    {"TEXTURE_BLEND_ANIMATION", 6},
};

// The value a usage word gives is the stage slot ReadTextures fills. For example, "Bump" fills
// slot 2 and "CubeMap" fills slot 5.
constexpr WordValue kUsageWords[] = {
    {"Diffuse", 0},    {"DetailDiffuse", 1}, {"Bump", 2},      {"DetailBump", 3},
    {"Specular", 4},   {"CubeMap", 5},       {"SphereMap", 6}, {"Reflection", 7},
    {"Refraction", 8}, {"ShadowMap", 9},     {"LightMap", 10},
};

constexpr WordValue kFilterWords[] = {
    {"None", 0}, {"Bilinear", 1}, {"Trilinear", 2}, {"Anisotropic", 3}};

// An unknown AddressMode word gives 2, the value of "Clamp".
constexpr WordValue kAddressWords[] = {{"Mirror", 0}, {"Wrap", 1}, {"Clamp", 2}, {"Border", 3}};

// An unknown or missing VP_FILE gives 4, which is also what ParseLegacy_New uses for a pass with
// no VP child. A value of 5 makes ParseLegacy_New turn lighting off for the material.
constexpr WordValue kVertexProgramWords[] = {
    {"vertex_lighting_skl.vp", 0},        {"vertex_lighting_skl_point.vp", 1},
    {"vertex_lighting_skl_sphere.vp", 2}, {"vertex_lighting_skl_cube.vp", 3},
    {";no_lighting_skl.vp", 5},
};

// The position of a name in this table is the env-mode value that TexEnvWord returns and
// TexEnvName reads back. Inserting or reordering entries therefore renumbers every mode after that
// point.
constexpr const char* kTexEnvNames[MaterialParser::kTexEnvCount] = {
    "TEXENV_TEX_REPLACE",
    "TEXENV_MODULATE",
    "TEXENV_TEX_MUL_CONST",
    "TEXENV_TEX_MUL_CONSTALPHA",
    "TEXENV_TEX_CONSTALPHA",
    "TEXENV_MODULATE_MUL_CONSTALPHA",
    "TEXENV_TEX_MUL_PRE",
    "TEXENV_PRE_SRCALPHA",
    "TEXENV_TEX_ADD_PRE",
    "TEXENV_TEX_ADDSIGNED_PRE",
    "TEXENV_TEX_BLEND_PRE_SRCALPHA",
    "TEXENV_TEX_BLEND_PRE_SRCALPHA_ALPHA_ADD",
    "TEXENV_TEX_BLEND_PRE_PREALPHA",
    "TEXENV_TEX_BLEND_PRE_CONSTALPHA",
    "TEXENV_TEX_BLEND_PRE_VALPHA",
    "TEXENV_TEX_BLEND_PRE_SRCALPHA_VERTEX_ALPHA",
    "TEXENV_TEX_BLEND_PRE_PREALPHA_VERTEX_ALPHA",
    "TEXENV_TEX_MUL_CONSTALPHA_ADD_PRE",
    "TEXENV_TEX_MUL_PREALPHA_ADD_PRE",
    "TEXENV_TEX_PRESRCALPHA_CONSTALPHA_REPLACE",
    "TEXENV_TEX_SRCALPHA_CONSTALPHA_REPLACE",
    "TEXENV_MODULATE2",
    "TEXENV_TEX_MUL_PRE2",
    "TEXENV_TEX_ADD_PRE2",
    "TEXENV_TEX_MUL_CONSTALPHA_ADD_PRE2",
    "TEXENV_TEX_MUL_PREALPHA_ADD_PRE2",
    "TEXENV_MODULATE2_CONSTALPHA",
    "TEXENV_MODULATE_CONSTALPHA",
    "TEXENV_MODULATE4",
    "TEXENV_TEX_MUL_PRE4",
    "TEXENV_TEX_ADD_PRE4",
    "TEXENV_TEX_MUL_CONSTALPHA_ADD_PRE4",
    "TEXENV_TEX_MUL_PREALPHA_ADD_PRE4",
    "TEXENV_TEX_MUL_CONST2",
    "TEXENV_TEX_TERRAIN_MUL1",
    "TEXENV_TEX_TERRAIN_MUL2",
    "TEXENV_MODULATE_TEMP_TRANS",
    "TEXENV_TEX_MUL_CONST_TEMP_TRANS",
    "TEXENV_TEX_MUL_CONSTALPHA_ADD_PRE_ALPHA_REPLACE",
    "TEXENV_TEX_MUL_PREALPHA_ADD_PRE_ALPHA_REPLACE",
    "TEXENV_BUMP",
    "TEXENV_BUMP_SPECULAR",
    "TEXENV_POWER2",
    "TEXENV_CONST_MUL_PREALPHA_ADD_PRE",
    "TEXENV_CONST_BLEND_PRE_PREALPHA",
    "TEXENV_CONST_MUL_PREALPHA_ADD_TEX_MUL_PRE",
    "TEXENV_TEX_BLEND_CONST_SRCALPHA",
    "TEXENV_TEX_BLEND_CONST_PREALPHA",
    "TEXENV_MODULATE2_MUL_CONSTALPHA",
    "TEXENV_PRE_BLEND_CONST_SRCALPHA_ALPHA_PRE",
    "TEXENV_MODULATE_RGB",
    "TEXENV_TEX_BLEND_RATIOALPHA",
    "TEXENV_TEX_RATIOALPHA_REPLACE",
};

const char* Attribute(const XmlNode* node, const char* name) {
    return XmlAttributeValue(node, name);
}

bool AttributeIs(const XmlNode* node, const char* name, const char* value) {
    const char* text = Attribute(node, name);
    return text && std::strcmp(text, value) == 0;
}

// Substring test; a null text never contains anything.
bool Contains(const char* text, const char* part) {
    return text && std::strstr(text, part) != nullptr;
}

// Sets the bit when on is true and clears it otherwise, so an attribute that is present always
// decides its bit either way.
void SetBit(std::uint32_t& word, std::uint32_t bit, bool on) {
    word = on ? word | bit : word & ~bit;
}

// A decimal number; fallback when the text holds none.
float ScanFloat(const char* text, float fallback) {
    // sscanf leaves value untouched when the text does not start with a number. For example, "abc"
    // or "" returns the fallback.
    float value = fallback;
    if (text)
        std::sscanf(text, "%f", &value);
    return value;
}

// An alpha reference 0..1 as the 0..255 value of the render state; NaN counts as 0.
std::uint32_t AlphaReference(float reference) {
    // The negated test also catches NaN. Worked values: 0.5 gives 127 (127.5 truncated), 1.5 is
    // clamped to 255, and -0.2 gives 0.
    if (!(reference >= 0.0f))
        reference = 0.0f;
    if (reference > 1.0f)
        reference = 1.0f;
    return std::uint32_t(reference * 255.0f);
}

// The second number of "TEXTUREPARAM".
std::uint32_t LegacyFilter(int code) {
    // Maps the legacy code into the values FilterWord gives. Codes 1–2 give 0 ("None"), 3–4 give 2
    // ("Trilinear"), 5 gives 3 ("Anisotropic"), and any other code gives 1 ("Bilinear").
    switch (code) {
        case 1:
        case 2:
            return 0;
        case 3:
        case 4:
            return 2;
        case 5:
            return 3;
        default:
            return 1;
    }
}

// The third number of "TEXTUREPARAM".
std::uint32_t LegacyAddress(int code) {
    // Code 7 gives 0 ("Mirror") and 8 gives 2 ("Clamp"); any other code gives 1 ("Wrap").
    switch (code) {
        case 7:
            return 0;
        case 8:
            return 2;
        default:
            return 1;
    }
}

void ReadTextureParam(const XmlNode* texture, TextureStage& stage) {
    const char* text = Attribute(texture, "TEXTUREPARAM");
    if (!text)
        return;
    // The first number is read only to reach the other two. For example, "0 3 8" sets the filter
    // to 2 and all three address modes to 2. "0 3" sets only the filter, and a lone number changes
    // nothing.
    int unused = 0, filter = 0, address = 0;
    const int fields = std::sscanf(text, "%d %d %d", &unused, &filter, &address);
    if (fields >= 2)
        stage.filter = LegacyFilter(filter);
    if (fields >= 3)
        stage.addressU = stage.addressV = stage.addressW = LegacyAddress(address);
}

// "%u %u %f %f %f %f %f": mode, wave kind, then the axis's five floats. Unscanned fields keep the
// wave defaults. False when the text is missing.
bool ReadTcModAxis(const char* text, WaveRecord& wave, int axis) {
    if (!text)
        return false;
    // Axis 0 keeps its mode in codes[0], its kind in codes[2] and its floats in first; axis 1 uses
    // codes[1], codes[3] and second. sscanf stops at the first field that fails to match, and
    // every field after it keeps the value it was given here.
    unsigned mode = wave.codes[axis], kind = wave.codes[axis + 2];
    float* values = axis == 0 ? wave.first : wave.second;
    std::sscanf(text, "%u %u %f %f %f %f %f", &mode, &kind, &values[0], &values[1], &values[2],
                &values[3], &values[4]);
    wave.codes[axis] = std::uint8_t(mode);
    wave.codes[axis + 2] = std::uint8_t(kind);
    return true;
}

// A fresh WaveRecord replaces any alpha generation the stage had before. The first number is
// skipped, the next two become codes 0 and 2, the five wave floats go into first, and the start
// and end alpha go to second[0] and second[1]. The literal "StartAlpha(" text must match exactly,
// or those two keep their defaults. The flag is set even when nothing scans.
void ReadAlphaGen(const char* text, TextureStage& stage) {
    WaveRecord wave;
    unsigned unused = 0, code0 = wave.codes[0], code2 = wave.codes[2];
    std::sscanf(text, "%u %u %u %f %f %f %f %f StartAlpha(%f)-EndAlpha(%f)", &unused, &code0,
                &code2, &wave.first[0], &wave.first[1], &wave.first[2], &wave.first[3],
                &wave.first[4], &wave.second[0], &wave.second[1]);
    wave.codes[0] = std::uint8_t(code0);
    wave.codes[2] = std::uint8_t(code2);
    stage.alphaGen = wave;
    stage.flags |= TSF_ALPHA_GEN;
}

void ReadRgbGen(const char* text, TextureStage& stage) {
    WaveRecord wave;
    unsigned unused = 0, code0 = wave.codes[0], code2 = wave.codes[2];
    float unusedFloat = 0.0f;
    // Of the five wave floats, the first four go to first[0..3] and the fifth is skipped. The
    // start colour then fills first[4], second[0] and second[1], and the end colour fills
    // second[2..4].
    std::sscanf(text, "%u %u %u %f %f %f %f %f StartColor(%f %f %f)-EndColor(%f %f %f)", &unused,
                &code0, &code2, &wave.first[0], &wave.first[1], &wave.first[2], &wave.first[3],
                &unusedFloat, &wave.first[4], &wave.second[0], &wave.second[1], &wave.second[2],
                &wave.second[3], &wave.second[4]);
    wave.codes[0] = std::uint8_t(code0);
    wave.codes[2] = std::uint8_t(code2);
    stage.colourGen = wave;
    stage.flags |= TSF_COLOUR_GEN;
}

void ReadConstColourParam(const char* text, const char* envMode, TextureStage& stage) {
    unsigned constColour = 0, constAlpha = 0;
    float colour[4] = {stage.constantColour[0], stage.constantColour[1], stage.constantColour[2],
                       stage.constantColour[3]};
    // Missing colour fields keep the stage's current constant colour. The first two numbers set or
    // clear the constant-colour and constant-alpha flags.
    std::sscanf(text, "%u %u %f %f %f %f", &constColour, &constAlpha, &colour[0], &colour[1],
                &colour[2], &colour[3]);
    SetBit(stage.flags, TSF_CONST_COLOUR, constColour != 0);
    SetBit(stage.flags, TSF_CONST_ALPHA, constAlpha != 0);
    // "CONSTALPHA" is tested first because it also contains "CONST". For example,
    // "TEXENV_TEX_MUL_CONSTALPHA" adds only the alpha flag and "TEXENV_TEX_MUL_CONST" only the
    // colour flag. The env mode can add a flag but never clear one set by the numbers.
    if (Contains(envMode, "CONSTALPHA"))
        stage.flags |= TSF_CONST_ALPHA;
    else if (Contains(envMode, "CONST"))
        stage.flags |= TSF_CONST_COLOUR;
    // Without constant alpha, the constant colour's alpha is forced to 1, whatever the text gave.
    if (!(stage.flags & TSF_CONST_ALPHA))
        colour[3] = 1.0f;
    std::copy_n(colour, 4, stage.constantColour);
}

// The "TCMOD" children of a stage element: each with both axes (legacy) or either (the newer
// dialect) appends one modifier.
void ReadTcMods(const XmlNode* stageElement, TextureStage& stage, bool needBothAxes) {
    for (const XmlNode* mod = XmlChildElementByName(stageElement, "TCMOD"); mod;
         mod = XmlNextElementByName(mod, "TCMOD")) {
        const char* x = Attribute(mod, "TCMODX");
        const char* y = Attribute(mod, "TCMODY");
        // The legacy dialect drops a TCMOD that lacks either axis. The newer dialect keeps it, and
        // the missing axis keeps the WaveRecord defaults because ReadTcModAxis ignores a null
        // text. Each kept TCMOD appends a modifier, and none replaces an earlier one.
        if (needBothAxes && (!x || !y))
            continue;
        WaveRecord wave;
        ReadTcModAxis(x, wave, 0);
        ReadTcModAxis(y, wave, 1);
        stage.texCoordMods.push_back(wave);
    }
}

IRenderSystem* CurrentRenderSystem() {
    return SceneFrame::GetRenderSystem();
}

bool IsFixedFunctionPath() {
    return SceneFrame::IsDX7Mode();
}

// Binds render image index (or nothing when there is none) and clears the pending bit.
void BindRenderImage(TextureStage& stage, std::uint32_t index) {
    // With no render system, the slot gets a null texture. The pending bit is still cleared, so
    // the slot is never loaded by name later.
    IRenderSystem* renderSystem = CurrentRenderSystem();
    stage.SetTexture(renderSystem ? renderSystem->GetRenderImage(index) : nullptr);
    stage.flags &= ~std::uint32_t(TSF_TEXTURE_PENDING);
}

// A pending stage loads its texture at once when the global immediate-load bit asks for it.
void ResolveWhenImmediate(TextureStage& stage) {
    // Does nothing unless the stage is pending and the global flags ask for immediate loads.
    // Without a texture manager it also does nothing, and the stage stays pending.
    if (!(stage.flags & TSF_TEXTURE_PENDING) || !(GetTextureLoadFlags() & TEXTURE_LOAD_IMMEDIATE))
        return;
    if (TextureManager* textures = Globals::Find(&Globals::GetTextureManager))
        ResolveTextureSlot(*textures, stage);
}

// The record of the stage's slot in the pass's block (the last one appended), or null. A slot
// named again starts a fresh record: the later entry replaces the earlier, frames and all, as the
// texture bound at once replaces the earlier one.
LegacyStageAnimRecord* RecordFor(MaterialTextureRequests* requests, const TextureStage& stage) {
    // Only the split road passes requests. Its parse appends one block per pass before reading
    // that pass's stages, so back() is always the pass being read.
    if (!requests || requests->blocks.empty())
        return nullptr;
    // Blocks are indexed by stage slot, not by the position of the entry in the XML, so two
    // entries landing in one slot share one record.
    LegacyStageAnimRecord& record = requests->blocks.back()[stage.stageSlot];
    record = LegacyStageAnimRecord{};
    // The record must be able to write to the stage: the loader's texture step binds through it
    // after this parse has returned.
    record.stage = const_cast<TextureStage*>(&stage);
    return &record;
}

// Texture types 5 and 6: the frames, recorded or made into the stage's animated texture.
void ReadAnimatedTexture(const XmlNode* stageElement, TextureStage& stage, std::uint32_t type,
                         LegacyStageAnimRecord* record) {
    // Without a record (a parse done at once), a local record collects the frames and is bound at
    // the end of this call. With one, the frames wait for the loader's texture step.
    LegacyStageAnimRecord local;
    LegacyStageAnimRecord& target = record ? *record : local;
    target.stage = &stage;
    target.kind = type;
    if (type == LegacyStageAnimRecord::kAnimated)
        target.frequency = ScanFloat(Attribute(stageElement, "ANIM_FREQ"), 0.0f);
    // The filter and address are taken from the first TEXTURE child only, even when later frames
    // carry their own TEXTUREPARAM.
    ReadTextureParam(XmlChildElementByName(stageElement, "TEXTURE"), stage);
    for (const XmlNode* texture = XmlChildElementByName(stageElement, "TEXTURE"); texture;
         texture = XmlNextElementByName(texture, "TEXTURE")) {
        const char* directory = Attribute(texture, "DIRECTORY");
        // The stage name is every frame followed by '*'. For example, frames "a.dds" and "b.dds"
        // give "a.dds*b.dds*". A frame with no DIRECTORY adds just "*" and an empty frame name.
        const std::string frame = directory ? directory : "";
        stage.textureName += frame;
        stage.textureName += '*';
        if (type == LegacyStageAnimRecord::kAnimated)
            target.frames.push_back(frame);
        else
            target.blendFrames.emplace_back(
                frame, ScanFloat(Attribute(texture, "GRADIENT_TIME"), kDefaultGradientTime));
    }
    if (!record)
        MaterialParser::BindAnimatedTexture(local);
}

// One "STAGE" element into the stage of its slot.
void ReadLegacyStage(const XmlNode* element, std::uint32_t ordinal, Pass& pass,
                     MaterialTextureRequests* requests) {
    // Past the tenth STAGE there is no slot in kLegacySlots, so the entry is logged with its
    // 1-based position and skipped.
    if (ordinal >= kFirstLegacyStages) {
        LogTyped(LOG_ENGINE_INIT, "MaterialParser::ParseLegacy;STAGE %u beyond the stage slots",
                 ordinal + 1);
        return;
    }
    const char* texGenWord = Attribute(element, "TEXCOORD_GEN");
    const char* envMode = Attribute(element, "TEXENV_MODE");
    const char* typeWord = Attribute(element, "TEXTURE_TYPE");
    const char* constColour = Attribute(element, "CONSTCOLORPARAM");
    const char* alphaGen = Attribute(element, "ALPHA_GEN");
    const char* rgbGen = Attribute(element, "RGB_GEN");
    const XmlNode* texture = XmlChildElementByName(element, "TEXTURE");

    std::uint32_t texGen = TCG_NONE;
    if (texGenWord && std::strcmp(texGenWord, "TEXGEN_SPHERE") == 0)
        texGen = TCG_SPHERE_MAP;
    else if (texGenWord && std::strcmp(texGenWord, "TEXGEN_CUBEMAP") == 0)
        texGen = TCG_CUBE_REFLECTION;
    // By position: the fifth STAGE (ordinal 4) goes to slot 6. Coordinate generation overrides the
    // position, so a "TEXGEN_CUBEMAP" stage in any position goes to the cube slot.
    std::uint32_t slot = kLegacySlots[ordinal];
    if (texGen == TCG_CUBE_REFLECTION)
        slot = TextureStage::kCubeSlot;
    else if (texGen == TCG_SPHERE_MAP)
        slot = kSphereSlot;

    TextureStage& stage = pass.renderState.stages[slot];
    stage.stageSlot = slot;
    // Every stage starts pending with an empty name. The branches below either give it a name to
    // load, bind it at once, or clear the bit when nothing is named.
    stage.flags |= TSF_TEXTURE_PENDING;
    stage.textureName.clear();

    // An unknown or missing TEXENV_MODE gives 1 here, the same default TexEnvWord uses.
    stage.envMode = envMode ? MaterialParser::TexEnvWord(envMode) : 1;
    if (constColour)
        ReadConstColourParam(constColour, envMode, stage);
    if (alphaGen)
        ReadAlphaGen(alphaGen, stage);
    if (rgbGen)
        ReadRgbGen(rgbGen, stage);

    const std::uint32_t type = MaterialParser::TextureTypeWord(typeWord);
    // An entry naming no texture leaves the slot what an earlier entry bound, as read at once: the
    // earlier entry's record stays.
    const bool namesTexture = type != MaterialParser::TT_OTHER ||
                              Contains(typeWord, "TEXTURE_RENDER_IMAGE1") ||
                              Contains(typeWord, "TEXTURE_RENDER_IMAGE2");
    // A stage that names nothing gets no record, so RecordFor does not wipe the record an earlier
    // entry left in the same slot.
    LegacyStageAnimRecord* record = namesTexture ? RecordFor(requests, stage) : nullptr;
    if (type == MaterialParser::TT_OTHER) {
        // "TEXTURE_RENDER_IMAGE1" samples render image 0 and "..._IMAGE2" image 1; any other
        // word, or none, names no texture at all.
        if (Contains(typeWord, "TEXTURE_RENDER_IMAGE1"))
            BindRenderImage(stage, 0);
        else if (Contains(typeWord, "TEXTURE_RENDER_IMAGE2"))
            BindRenderImage(stage, 1);
        else
            stage.flags &= ~std::uint32_t(TSF_TEXTURE_PENDING);
    } else if (type == MaterialParser::TT_ANIMATION || type == MaterialParser::TT_BLEND_ANIMATION) {
        ReadAnimatedTexture(element, stage, type, record);
    } else {
        const char* directory = Attribute(texture, "DIRECTORY");
        stage.textureName = directory ? directory : "";
        // On the split road, the name stays pending for LoadLibMaterialTextures. Read at once, it
        // loads now only when the immediate-load bit is set; otherwise the pass loads it on first
        // use.
        if (!requests)
            ResolveWhenImmediate(stage);
        ReadTextureParam(texture, stage);
    }

    // Any stage that lands in the cube slot gets cube-reflection generation. Any stage with
    // generation adds normals to the pass's vertex data.
    stage.texCoordGen =
        slot == TextureStage::kCubeSlot ? std::uint32_t(TCG_CUBE_REFLECTION) : texGen;
    if (stage.texCoordGen != TCG_NONE)
        pass.vertexFlags |= kNormal;
    ReadTcMods(element, stage, true);
}

// One cube face of a "Textures" entry: its path followed by "*", or "empty*" when missing.
void AppendCubeFace(const XmlNode* entry, const char* face, const char* missingEntry,
                    const char* missingPath, std::string& name) {
    // The six faces always add six '*'-terminated parts in PX, NX, PY, NY, PZ, NZ order, so the
    // face order in the name stays fixed. A missing face is logged and contributes "empty*".
    const XmlNode* child = XmlChildElementByName(entry, face);
    const char* path = Attribute(child, "Path");
    if (!child)
        LogTyped(LOG_ENGINE_INIT, "%s", missingEntry);
    else if (!path)
        LogTyped(LOG_ENGINE_INIT, "%s", missingPath);
    name += path ? path : "empty";
    name += '*';
}

// Render images named by a "Textures" entry's path.
int RenderImageIndex(const char* path) {
    // An exact, case-sensitive match of "RT0" to "RT3" gives 0 to 3. Any other path is an ordinary
    // texture file and gives -1.
    static const char* const kNames[] = {"RT0", "RT1", "RT2", "RT3"};
    for (int i = 0; i < 4; ++i)
        if (std::strcmp(path, kNames[i]) == 0)
            return i;
    return -1;
}

}  // namespace

// ---- Name tables ----

std::uint32_t MaterialParser::CompareWord(const char* word) {
    // An unknown or missing word gives less-or-equal.
    return Lookup(kCompareWords, word, CMP_LESS_EQUAL);
}

std::uint32_t MaterialParser::BlendWord(const char* word) {
    return Lookup(kBlendWords, word, BLEND_ZERO);
}

std::uint32_t MaterialParser::TextureTypeWord(const char* word) {
    return Lookup(kTextureTypeWords, word, TT_OTHER);
}

std::uint32_t MaterialParser::UsageWord(const char* word) {
    return Lookup(kUsageWords, word, kNoUsage);
}

std::uint32_t MaterialParser::FilterWord(const char* word) {
    return Lookup(kFilterWords, word, 0);
}

std::uint32_t MaterialParser::AddressWord(const char* word) {
    return Lookup(kAddressWords, word, 2);
}

// Compares the word with each name in table order; the first match gives its position. A null or
// unknown word gives 1, the position of "TEXENV_MODULATE".
std::uint32_t MaterialParser::TexEnvWord(const char* word) {
    if (word)
        for (std::uint32_t mode = 0; mode < kTexEnvCount; ++mode)
            if (std::strcmp(kTexEnvNames[mode], word) == 0)
                return mode;
    return 1;
}

// Null for a mode past the end of the table.
const char* MaterialParser::TexEnvName(std::uint32_t mode) {
    return mode < kTexEnvCount ? kTexEnvNames[mode] : nullptr;
}

std::uint32_t MaterialParser::VertexProgramWord(const char* word) {
    return Lookup(kVertexProgramWords, word, 4);
}

// ---- The legacy dialect ----

bool MaterialParser::ParseLegacy_New(const XmlNode* shader, Material& material,
                                     MaterialTextureRequests* requests) {
    // The guard stays active for the whole material, including the pass readers called below.
    CNumericLocale numbers;
    // Unloading first drops whatever an earlier parse of this material built before any pass is
    // created again.
    material.Unload();
    const char* name = Attribute(shader, "NAME");
    if (!name) {
        LogTyped(LOG_ENGINE_INIT, "MaterialParser::ParseLegacy_New;材质球没有name属性");
        return false;
    }
    material.SetName(name);
    const float gloss = ScanFloat(Attribute(shader, "Gloss"), 0.0f);
    // A missing or non-positive Gloss leaves the material's gloss as it was.
    if (gloss > 0.0f)
        material.SetGloss(gloss);
    // A case-sensitive substring test: "floor_tile" sets the flag, "Floor" does not.
    SetBit(material.flags, MF_FLOOR, material.GetName().find("floor") != std::string::npos);

    const XmlNode* hwShader = XmlChildElementByName(shader, "HWSHADER");
    // Unlike a missing NAME, which is only logged, a missing HWSHADER goes through ReportError.
    // Either way the parse fails and no passes have been made yet.
    if (!hwShader) {
        ReportError("MaterialParser::ParseLegacy_New;材质球没有HWSHADER属性");
        return false;
    }
    const char* renderEnv = Attribute(hwShader, "RENDERENV");
    const char* shaderType = Attribute(hwShader, "HWSHADER_TYPE");
    const char* shininess = Attribute(hwShader, "SHINESS");
    // A negative or unreadable SHINESS leaves the shininess alone; ScanFloat falls back to -1 for
    // text that does not scan.
    if (shininess) {
        const float value = ScanFloat(shininess, -1.0f);
        if (value >= 0.0f)
            material.SetShininess(value);
    }
    if (Contains(renderEnv, "shadowmap"))
        material.flags |= MF_SHADOW_MAP;
    // The settings here are written first; HWSHADER_TYPE below rewrites lightingMode, and a pass
    // whose vertex program kind is 5 clears both lightingMode and the lit flag.
    if (Contains(renderEnv, "light")) {
        material.flags |= MF_LIT;
        material.lightingMode = 1;
        material.firstSettingWord = 4;
        material.secondSettingWord = 12;
        material.techniqueCode = 0;
    }
    const bool skinned = Contains(shaderType, "bone");
    const bool forceCulling = AttributeIs(hwShader, "CULLING", "yes");
    // "vertex_color_light_blend" uses mode 2, except on the fixed-function path, where it uses 1.
    // Otherwise any type containing "bone" or "light" gives 1, and the rest give 0.
    if (shaderType) {
        if (std::strcmp(shaderType, "vertex_color_light_blend") == 0)
            material.lightingMode = IsFixedFunctionPath() ? 1 : 2;
        else
            material.lightingMode = skinned || Contains(shaderType, "light") ? 1 : 0;
    }

    std::uint32_t index = 0;
    for (const XmlNode* element = XmlChildElementByName(shader, "PASS"); element;
         element = XmlNextElementByName(element, "PASS"), ++index) {
        Pass& pass = *material.CreatePass(index);
        const XmlNode* vp = XmlChildElementByName(element, "VP");
        // No VP child gives kind 4. A VP with VP_FILE maps the file name through
        // VertexProgramWord. A VP without a file gives kind 0 for skinned shaders and 4 otherwise.
        if (!vp)
            pass.vertexProgramKind = 4;
        else if (const char* file = Attribute(vp, "VP_FILE"))
            pass.vertexProgramKind = VertexProgramWord(file);
        else
            pass.vertexProgramKind = skinned ? 0 : 4;
        ReadPassSortFlags(element, pass);
        // ReadPassUsage rebuilds the vertex flags from scratch. The skin bits below, and the
        // texcoord and normal bits ParseLegacy adds, must come after it or they would be erased.
        ReadPassUsage(element, pass);
        ReadPassCullMode(element, pass, forceCulling);
        ReadFinalPass(element, pass);
        if (skinned)
            pass.vertexFlags |= kBlendWeightsAndIndices;
        // Kind 5 comes only from ";no_lighting_skl.vp". Any such pass turns lighting off for the
        // whole material, even if an earlier pass was lit.
        if (pass.vertexProgramKind == 5) {
            material.lightingMode = 0;
            material.flags &= ~std::uint32_t(MF_LIT);
        }
        ReadPassStateLines(element, pass);
        ParseLegacy(element, pass, requests);
    }
    // Runs once, after every pass has been read, so it sees the material's final passes.
    material.CheckVertexColorLightBlend();
    return true;
}

void MaterialParser::ParseLegacy(const XmlNode* passElement, Pass& pass,
                                 MaterialTextureRequests* requests) {
    CNumericLocale numbers;
    // The block must exist before the stages are read: RecordFor writes into the last block and
    // returns null when there is none.
    if (requests)
        requests->blocks.emplace_back();
    const XmlNode* first = XmlChildElementByName(passElement, "STAGE");
    // Any STAGE at all adds the first texture-coordinate set to the pass's vertex data.
    if (first)
        pass.vertexFlags |= kTexCoord0;
    std::uint32_t ordinal = 0;
    for (const XmlNode* element = first; element;
         element = XmlNextElementByName(element, "STAGE"), ++ordinal)
        ReadLegacyStage(element, ordinal, pass, requests);
}

bool MaterialParser::ParseLegacyAndGenerate(const XmlNode* shader, Material& material) {
    // Calls ParseLegacy_New without requests, so textures are handled at once rather than recorded
    // for later steps.
    if (!ParseLegacy_New(shader, material))
        return false;
    // The effect key reads the passes' shininess and normals: they must be final first.
    material.UpdatePasses();
    // A program that cannot be generated is only logged, with the library path and material name;
    // the material still counts as parsed.
    if (!material.AssignGeneratedProgram())
        LogTyped(LOG_ENGINE_INIT, "fn=%s[matname=%s].", material.GetLoadPath().c_str(),
                 material.GetName().c_str());
    return true;
}

// The owner's name must be set first: a name containing "zsort" sorts every pass even without
// ZSORT="1". ParseLegacy_New sets the name before it creates passes.
void MaterialParser::ReadPassSortFlags(const XmlNode* passElement, Pass& pass) {
    const Material* owner = pass.GetOwner();
    const bool sorted = AttributeIs(passElement, "ZSORT", "1") ||
                        (owner && owner->GetName().find("zsort") != std::string::npos);
    SetBit(pass.passFlags, PF_DEPTH_SORTED, sorted);
}

void MaterialParser::ReadPassUsage(const XmlNode* passElement, Pass& pass) {
    static const struct {
        const char* attribute;
        std::uint32_t bits;
    } kUses[] = {
        {"USE_TEXCOORD", 0x10}, {"USE_TEXCOORD2", 0x20}, {"USE_NORMAL", 0x2},
        {"USE_COLOR", 0x10004}, {"USE_COLOR2", 0x20008}, {"USE_WEIGHT", 0xC000},
    };
    // This assignment replaces the vertex flags outright: USE_TBN="yes" starts from the tangent
    // frame, otherwise from position alone. Each USE_* attribute set to "yes" then adds its bits.
    pass.vertexFlags = AttributeIs(passElement, "USE_TBN", "yes") ? kTangentFrame : kPosition;
    for (const auto& use : kUses)
        if (AttributeIs(passElement, use.attribute, "yes"))
            pass.vertexFlags |= use.bits;
    // An unreadable SORT_KEY keeps the default of 100; for example, "abc" leaves 100 and "-5"
    // gives -5.
    pass.sortKey = 100;
    if (const char* sortKey = Attribute(passElement, "SORT_KEY")) {
        int value = 100;
        if (std::sscanf(sortKey, "%d", &value) == 1)
            pass.sortKey = value;
    }
}

void MaterialParser::ReadPassCullMode(const XmlNode* passElement, Pass& pass, bool forced) {
    // CULLING="yes" on the HWSHADER forces clockwise culling for every pass and makes each pass's
    // CULL_MODE be ignored.
    if (forced) {
        pass.renderState.cullMode = CULL_CLOCKWISE;
        return;
    }
    pass.renderState.cullMode = CULL_NONE;
    if (AttributeIs(passElement, "CULL_MODE", "CW"))
        pass.renderState.cullMode = CULL_CLOCKWISE;
    else if (AttributeIs(passElement, "CULL_MODE", "CCW"))
        pass.renderState.cullMode = CULL_COUNTER_CLOCKWISE;
}

void MaterialParser::ReadFinalPass(const XmlNode* passElement, Pass& pass) {
    // Without the attribute, the final-pass flag is left unchanged. Any value other than "1"
    // clears it.
    if (const char* value = Attribute(passElement, "FinalPass"))
        SetBit(pass.passFlags, PF_FINAL_PASS, std::strcmp(value, "1") == 0);
}

void MaterialParser::ReadPassStateLines(const XmlNode* passElement, Pass& pass) {
    CNumericLocale numbers;
    RenderState& state = pass.renderState;
    // Both buffers are reused by every line below. The fields count guards against stale text from
    // an earlier line, and the "%63s" width keeps one byte for the terminator.
    char first[kWordBytes] = {}, second[kWordBytes] = {};

    if (const char* blend = Attribute(passElement, "BLEND")) {
        int enable = 0;
        // For example, "1 SrcAlpha InvSrcAlpha" turns blending on with factors 4 and 5. A lone "0"
        // turns it off and keeps the factors. A missing BLEND attribute turns blending off.
        const int fields = std::sscanf(blend, "%d %63s %63s", &enable, first, second);
        if (fields >= 1)
            SetBit(state.flags, RSF_ALPHA_BLEND, enable != 0);
        if (fields >= 2)
            state.srcBlend = BlendWord(first);
        if (fields >= 3)
            state.destBlend = BlendWord(second);
    } else {
        state.flags &= ~std::uint32_t(RSF_ALPHA_BLEND);
    }

    if (const char* alpha = Attribute(passElement, "ALPHA")) {
        int enable = 0;
        float reference = 0.0f;
        // For example, "1 GREATER 0.5" turns the alpha test on with compare 7 and reference 127.
        const int fields = std::sscanf(alpha, "%d %63s %f", &enable, first, &reference);
        if (fields >= 1)
            SetBit(state.flags, RSF_ALPHA_TEST, enable != 0);
        if (fields >= 2)
            state.alphaFunc = CompareWord(first);
        if (fields >= 3)
            state.alphaRef = AlphaReference(reference);
    } else {
        state.flags &= ~std::uint32_t(RSF_ALPHA_TEST);
    }

    if (const char* depth = Attribute(passElement, "DEPTH")) {
        int enable = 0;
        const int fields = std::sscanf(depth, "%d %63s %63s", &enable, first, second);
        if (fields >= 1)
            SetBit(state.flags, RSF_DEPTH_TEST, enable != 0);
        if (fields >= 2)
            state.depthFunc = CompareWord(first);
        if (fields >= 3)
            SetBit(state.flags, RSF_DEPTH_WRITE, std::strstr(second, "WRITE") != nullptr);
    } else {
        // Without a DEPTH line, the pass both tests and writes depth. With one, write is on only
        // when its third word contains "WRITE".
        state.flags |= RSF_DEPTH_TEST | RSF_DEPTH_WRITE;
    }

    state.colourWriteMask = 15;
    // Without COLORMASK, all four channels are written. With it, only fields equal to 1 are on,
    // channel i on bit i; for example, "1 1 1 0" gives 7. Fields that do not scan count as 1.
    if (const char* mask = Attribute(passElement, "COLORMASK")) {
        int channels[4] = {1, 1, 1, 1};
        std::sscanf(mask, "%d %d %d %d", &channels[0], &channels[1], &channels[2], &channels[3]);
        state.colourWriteMask = 0;
        for (int i = 0; i < 4; ++i)
            if (channels[i] == 1)
                state.colourWriteMask |= 1u << i;
    }

    // Checked last so it overrides the DEPTH line: a blended pass never writes depth.
    if (state.flags & RSF_ALPHA_BLEND)
        state.flags &= ~std::uint32_t(RSF_DEPTH_WRITE);
}

// ---- The "Material" dialect ----

bool MaterialParser::Parse(const XmlNode* element, Material& material,
                           MaterialTextureRequests* requests) {
    // The order matters: name, then Effect, then passes, then UpdatePasses. Any of the first three
    // that is missing ends the parse with false before any pass is made.
    CNumericLocale numbers;
    material.Unload();
    const char* name = Attribute(element, "Name");
    if (!name) {
        LogTyped(LOG_ENGINE_INIT, "MaterialParser::Parse;Can't find Material Name.");
        return false;
    }
    material.SetName(name);
    const XmlNode* effect = XmlChildElementByName(element, "Effect");
    if (!effect) {
        LogTyped(LOG_ENGINE_INIT, "Can't find Effect Entry.");
        return false;
    }
    const char* effectPath = Attribute(effect, "Path");
    if (!effectPath) {
        LogTyped(LOG_ENGINE_INIT, "Can't find Effect Name.");
        return false;
    }
    // On the split road, the path is only recorded, and FinalizeLibMaterial assigns the program.
    // Read at once, a non-empty path is assigned here; an empty one waits for the generated
    // program below.
    if (requests)
        requests->effectPath = effectPath;
    else if (*effectPath)
        material.AssignProgramByName(effectPath);

    std::uint32_t index = 0;
    for (const XmlNode* passElement = XmlChildElementByName(element, "Pass"); passElement;
         passElement = XmlNextElementByName(passElement, "Pass"), ++index) {
        Pass& pass = *material.CreatePass(index);
        if (requests)
            requests->blocks.emplace_back();
        const XmlNode* lighting = XmlChildElementByName(passElement, "Lighting");
        const XmlNode* colours = XmlChildElementByName(passElement, "Color");
        const XmlNode* renderState = XmlChildElementByName(passElement, "RenderState");
        const XmlNode* textures = XmlChildElementByName(passElement, "Textures");
        const XmlNode* vertexBuffer = XmlChildElementByName(passElement, "Vertexbuffer");
        const XmlNode* skinning = XmlChildElementByName(passElement, "Skinning");
        if (skinning)
            ReadSkinning(skinning, pass);
        if (colours)
            ReadColors(colours, pass);
        if (renderState)
            ReadRenderState(renderState, pass);
        if (textures)
            ReadTextures(textures, pass, requests);
        if (lighting)
            ReadLighting(lighting, pass);
        // The layout sets or clears each bit it knows by substring, so it decides those vertex
        // bits for the pass. A pass with no Vertexbuffer is logged but kept.
        if (vertexBuffer)
            ReadVertexLayout(vertexBuffer, pass);
        else
            LogTyped(LOG_ENGINE_INIT, "Can't find VertexBuffer Entry");
    }
    material.UpdatePasses();
    // An empty effect path asks for the program made from the passes, as the split road does;
    // the passes must be final first.
    if (!requests && !*effectPath)
        material.AssignGeneratedProgram();
    return true;
}

void MaterialParser::ReadSkinning(const XmlNode* element, Pass& pass) {
    const char* type = Attribute(element, "Type");
    if (!type)
        return;
    // An absent Type leaves the skinning type as it was. An unrecognised word gives none.
    if (std::strcmp(type, "SW") == 0) {
        pass.skinningType = SKIN_SOFTWARE;
    } else if (std::strcmp(type, "HW") == 0) {
        // "HW" needs both the VS 1.1 and PS 1.1 feature bits. Without them, or with no device caps
        // at all, the pass falls back to software skinning.
        constexpr std::uint32_t kNeeded = DEVICE_VS_1_1 | DEVICE_PS_1_1;
        DeviceCaps* caps = Globals::Find(&Globals::GetDeviceCaps);
        const bool hardware = caps && (caps->featureFlags & kNeeded) == kNeeded;
        pass.skinningType = hardware ? SKIN_HARDWARE : SKIN_SOFTWARE;
    } else {
        pass.skinningType = SKIN_NONE;
    }
}

void MaterialParser::ReadColors(const XmlNode* element, Pass& pass) {
    const struct {
        const char* name;
        float* colour;
    } kColours[] = {{"Ambient", pass.ambient},
                    {"Diffuse", pass.diffuse},
                    {"Specular", pass.specular},
                    {"Illumination", pass.illumination}};
    for (const auto& entry : kColours) {
        const char* value = Attribute(XmlChildElementByName(element, entry.name), "Value");
        if (!value)
            continue;
        float rgb[3] = {entry.colour[0], entry.colour[1], entry.colour[2]};
        std::sscanf(value, "%f%f%f", &rgb[0], &rgb[1], &rgb[2]);
        // Each colour is "r g b" with alpha forced to 1; for example, "0.5 0.5" keeps the current
        // blue. A component that does not scan keeps its current value.
        const float rgba[4] = {rgb[0], rgb[1], rgb[2], 1.0f};
        std::copy_n(rgba, 4, entry.colour);
    }
    // The element is looked up as "Shiness". Text that does not scan keeps the current shininess.
    if (const char* value = Attribute(XmlChildElementByName(element, "Shiness"), "Value"))
        pass.shininess = ScanFloat(value, pass.shininess);
}

void MaterialParser::ReadRenderState(const XmlNode* element, Pass& pass) {
    RenderState& state = pass.renderState;
    if (const XmlNode* alpha = XmlChildElementByName(element, "AlphaTest")) {
        // Each attribute changes its setting only when present, and "1" is the only value that
        // switches it on; "0", "yes" or "true" switch it off.
        if (const char* use = Attribute(alpha, "Use"))
            SetBit(state.flags, RSF_ALPHA_TEST, std::strcmp(use, "1") == 0);
        if (const char* compare = Attribute(alpha, "CompareFunc"))
            state.alphaFunc = CompareWord(compare);
        if (const char* reference = Attribute(alpha, "RefVal"))
            state.alphaRef = AlphaReference(ScanFloat(reference, 0.0f));
    }
    if (const XmlNode* depth = XmlChildElementByName(element, "Depth")) {
        if (const char* write = Attribute(depth, "Write"))
            SetBit(state.flags, RSF_DEPTH_WRITE, std::strcmp(write, "1") == 0);
        if (const char* test = Attribute(depth, "Test"))
            SetBit(state.flags, RSF_DEPTH_TEST, std::strcmp(test, "1") == 0);
        if (const char* compare = Attribute(depth, "CompareFunc"))
            state.depthFunc = CompareWord(compare);
    }
    if (const XmlNode* colour = XmlChildElementByName(element, "Color")) {
        if (const char* write = Attribute(colour, "Write"))
            state.colourWriteMask = std::strcmp(write, "1") == 0 ? 15 : 0;
    }
    if (const XmlNode* culling = XmlChildElementByName(element, "Culling")) {
        if (const char* face = Attribute(culling, "Face")) {
            if (std::strcmp(face, "CW") == 0)
                state.cullMode = CULL_CLOCKWISE;
            else if (std::strcmp(face, "CCW") == 0)
                state.cullMode = CULL_COUNTER_CLOCKWISE;
            else
                state.cullMode = CULL_NONE;
        }
    }
    if (const XmlNode* blend = XmlChildElementByName(element, "Blend")) {
        if (const char* use = Attribute(blend, "Use"))
            SetBit(state.flags, RSF_ALPHA_BLEND, std::strcmp(use, "1") == 0);
        if (const char* source = Attribute(blend, "Src"))
            state.srcBlend = BlendWord(source);
        if (const char* destination = Attribute(blend, "Dst"))
            state.destBlend = BlendWord(destination);
        // An absent factor keeps its value, and the fog test reads the pair as it then stands.
        const std::uint32_t src = state.srcBlend, dst = state.destBlend;
        const bool fogged = (src == BLEND_SRC_ALPHA && dst == BLEND_INV_SRC_ALPHA) ||
                            (src == BLEND_INV_SRC_ALPHA && dst == BLEND_SRC_ALPHA) ||
                            (src == BLEND_ZERO && dst == BLEND_ZERO);
        SetBit(state.flags, RSF_FOG, fogged);
    }
    // Applied after the Depth element, so Write="1" on a blended pass still ends with depth writes
    // off.
    if (state.flags & RSF_ALPHA_BLEND)
        state.flags &= ~std::uint32_t(RSF_DEPTH_WRITE);
}

void MaterialParser::ReadTextures(const XmlNode* element, Pass& pass,
                                  MaterialTextureRequests* requests) {
    static const struct {
        const char* face;
        const char* missingEntry;
        const char* missingPath;
    } kFaces[] = {
        {"PX", " Missing PX Entry for CubeMap", "Missing PX Path for CubeMap"},
        {"NX", "Missing NX Entry for CubeMap", "Missing NX Path for CubeMap"},
        {"PY", "Missing PY Entry for CubeMap", " Missing PY Path for CubeMap"},
        {"NY", "Missing NY Entry for CubeMap", "Missing NY Path for CubeMap"},
        {"PZ", "Missing PZ Entry for CubeMap", "Missing PZ Path for CubeMap"},
        {"NZ", "Missing NZ Entry for CubeMap", "Missing NZ Path for CubeMap"},
    };
    for (const XmlNode* entry = XmlChildElementByName(element, "Entry"); entry;
         entry = XmlNextElementByName(entry, "Entry")) {
        const char* path = Attribute(entry, "Path");
        const char* usage = Attribute(entry, "Usage");
        // An entry lacking either attribute is logged and skipped. The other entries of the pass
        // are still read.
        if (!path || !usage) {
            LogTyped(LOG_ENGINE_INIT, "Missing texture file name or usage");
            continue;
        }
        // The usage word picks the slot; for example, "Diffuse" picks 0 and "LightMap" picks 10. A
        // usage mapping outside the stage array is skipped without a log.
        const std::uint32_t slot = UsageWord(usage);
        if (slot >= TextureStage::kSlotCount)
            continue;
        TextureStage& stage = pass.renderState.stages[slot];
        stage.textureName = path;
        stage.stageSlot = slot;
        stage.flags |= TSF_TEXTURE_PENDING;
        // A cube map's name is rebuilt from its six face children; its own Path is used only for
        // the render-image test below.
        if (slot == TextureStage::kCubeSlot) {
            stage.textureName.clear();
            for (const auto& face : kFaces)
                AppendCubeFace(entry, face.face, face.missingEntry, face.missingPath,
                               stage.textureName);
        }
        // A path "RT0" to "RT3" binds that render image at once and clears the pending bit.
        // ResolveWhenImmediate then finds nothing to load.
        const int renderImage = RenderImageIndex(path);
        if (renderImage >= 0)
            BindRenderImage(stage, std::uint32_t(renderImage));
        // The record made here starts fresh, so a second entry with the same usage replaces the
        // first one's record, as it replaces its name.
        if (requests)
            RecordFor(requests, stage);
        else
            ResolveWhenImmediate(stage);
        // One AddressMode sets all three coordinates. An unknown word gives 2 ("Clamp"), and an
        // unknown Filter gives 0.
        if (const char* address = Attribute(entry, "AddressMode"))
            stage.addressU = stage.addressV = stage.addressW = AddressWord(address);
        if (const char* filter = Attribute(entry, "Filter"))
            stage.filter = FilterWord(filter);
        ReadTcMods(entry, stage, false);
    }
}

void MaterialParser::ReadLighting(const XmlNode* element, Pass&) {
    const char* type = Attribute(element, "Type");
    if (!type) {
        LogTyped(LOG_ENGINE_INIT, " Can't find lighting type");
        return;
    }
    // Only checks the word and logs an unknown one; the pass is not changed.
    if (std::strcmp(type, "Vertex") != 0 && std::strcmp(type, "Pixel") != 0 &&
        std::strcmp(type, "None") != 0)
        LogTyped(LOG_ENGINE_INIT, "Unknown lighting type, %s", type);
}

void MaterialParser::ReadVertexLayout(const XmlNode* element, Pass& pass) {
    static const struct {
        const char* part;
        std::uint32_t bits;
    } kParts[] = {
        {"POSITION", 0x1},        {"NORMAL", 0x2},      {"DIFFUSE", 0x10004},
        {"SPECULAR", 0x20008},    {"TEXCOORD0", 0x10},  {"TEXCOORD1", 0x20},
        {"TEXCOORD2", 0x40},      {"TEXCOORD3", 0x80},  {"TEXCOORD4", 0x100},
        {"TEXCOORD5", 0x200},     {"TEXCOORD6", 0x400}, {"TEXCOORD7", 0x800},
        {"BINORMAL", 0x1000},     {"TANGENT", 0x2000},  {"BLENDWEIGHTS", 0x4000},
        {"BLENDINDICES", 0x8000},
    };
    const char* layout = Attribute(element, "Layout");
    if (!layout) {
        LogTyped(LOG_ENGINE_INIT, " Can't find VB layout");
        return;
    }
    // Every known part is tested, and its bits are set when the part is present and cleared when
    // absent. A missing Layout leaves the pass's flags untouched.
    for (const auto& part : kParts)
        SetBit(pass.vertexFlags, part.bits, Contains(layout, part.part));
}

const XmlNode* MaterialParser::LegacyShaderList(const XmlNode* document) {
    const XmlNode* library = XmlChildElementByName(document, "SHADERLIB");
    const XmlNode* pipeline = XmlChildElementByName(library, "ARB15_PIPELINE");
    // The ARB15_PIPELINE child is preferred when present; otherwise the SHADER elements are taken
    // straight from SHADERLIB.
    return pipeline ? pipeline : library;
}

const XmlNode* MaterialParser::FindNamedElement(const XmlNode* parent, const char* element,
                                                const char* attribute, const std::string& name) {
    // Returns the first child element of that name whose attribute equals name exactly, or null
    // when none does.
    for (const XmlNode* child = XmlChildElementByName(parent, element); child;
         child = XmlNextElementByName(child, element))
        if (AttributeIs(child, attribute, name.c_str()))
            return child;
    return nullptr;
}

void MaterialParser::BindAnimatedTexture(const LegacyStageAnimRecord& record) {
    // Nothing is bound without a stage or a texture manager, and the stage keeps its pending bit.
    if (!record.stage)
        return;
    TextureManager* textures = Globals::Find(&Globals::GetTextureManager);
    if (!textures)
        return;
    // When default textures are wanted, every frame uses the default texture and no frame file is
    // loaded.
    const bool defaults = TextureManager::WantsDefaultTextures();
    auto frameTexture = [&](const std::string& name) {
        return defaults ? textures->GetDefaultTexture() : textures->LoadNamedTexture(name);
    };
    // The record's kind decides which texture is made. The casts then choose how the frames are
    // added: frame names for a plain animation, names with their durations for a blend animation.
    TextureBase* texture = textures->CreateTexture(MP_MANAGED, int(record.kind));
    if (auto* animated = dynamic_cast<AnimationTexture*>(texture)) {
        // A frequency of 0 (or none, or nonsense) leaves the first frame showing for good.
        animated->SetFrameTime(record.frequency > 0.0f ? 1.0f / record.frequency : 0.0f);
        for (const std::string& frame : record.frames) animated->AddFrame(frameTexture(frame));
    } else if (auto* blended = dynamic_cast<AnimationBlendTexture*>(texture)) {
        for (const auto& [frame, duration] : record.blendFrames)
            blended->AddFrame(frameTexture(frame), duration);
    }
    // The stage is bound and no longer pending, whichever kind of texture was made, so its pass
    // does not try to load the '*'-joined frame list as a file.
    record.stage->SetTexture(texture);
    record.stage->flags &= ~std::uint32_t(TSF_TEXTURE_PENDING);
}

}  // namespace Zel
