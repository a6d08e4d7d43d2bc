/*
 * Implements a material pass's queries and upkeep: which program draws it, which texture stages
 * hold textures, the vertex flags and output format for the current drawing path, stage export,
 * and copying into another pass. The program comes from the owning material until KeepProgram
 * retires the pass, and from then on the kept program is used. Stage textures are resolved lazily,
 * once, through the texture manager on the first LoadTextures call.
 */
#include "Entity/Material/Pass.h"

#include <algorithm>

#include "Core/Globals.h"
#include "Core/PathUtils.h"
#include "Entity/Material/Material.h"
#include "Entity/Texture/SceneFrame.h"
#include "Entity/Texture/TextureManager.h"

namespace Zel {

namespace {
constexpr std::uint32_t kFixedFunctionDrops = 0xF000 | 0xC;
constexpr std::uint32_t kShaderDrops = 0x30000;
}  // namespace

Pass::Pass(Material* owner, std::uint32_t index) : passIndex(index), owner_(owner) {}

Pass::~Pass() = default;

GpuProgram* Pass::GetProgram() const {
    // Checked first, so a retired pass never asks its owner for a program, even while the owner is
    // still set.
    if (retired_)
        return keptProgram_.Get();
    return owner_ ? owner_->GetProgram() : nullptr;
}

TextureBase* Pass::GetStageTexture(std::uint32_t i) const {
    return i < TextureStage::kSlotCount ? renderState.stages[i].GetTexture() : nullptr;
}

std::uint32_t Pass::GetTextureCount() const {
    return std::uint32_t(std::count_if(std::begin(renderState.stages), std::end(renderState.stages),
                                       [](const TextureStage& s) { return s.GetTexture(); }));
}

void Pass::LoadTextures() {
    if (texturesLoaded)
        return;
    // Set before the manager lookup, so when no texture manager exists on the first call the
    // stages stay pending and later calls return at once.
    texturesLoaded = 1;
    TextureManager* textures = Globals::Find(&Globals::GetTextureManager);
    if (!textures)
        return;
    // The names a library gives its stages are relative to the data root, whenever and on
    // whichever thread the pass is first used.
    const CurrentDirectoryScope directory;
    for (TextureStage& stage : renderState.stages) ResolveTextureSlot(*textures, stage);
}

std::uint32_t Pass::GetVertexFlags() const {
    const bool fixedFunction = SceneFrame::IsDX7Mode();
    // For example, flags 0x3000F give 0xF on the shader path and 0x30003 on the fixed-function
    // path.
    return vertexFlags & ~(fixedFunction ? kFixedFunctionDrops : kShaderDrops);
}

std::uint32_t Pass::GetOutputFormat() const {
    const std::uint32_t code = owner_ ? owner_->techniqueCode : 0;
    // For example, code 5 on a pass with the alpha-blend flag gives 7, code 6 on an unblended pass
    // gives 4, and 20 or above comes back unchanged; with no owner the code is 0.
    if (code > 19)
        return code;
    // Within each group of four, 0/1 are unblended and 2/3 their blended counterparts.
    const bool blendedCode = (code & 2) != 0;
    const bool blendedPass = (renderState.flags & RSF_ALPHA_BLEND) != 0;
    if (blendedPass && !blendedCode)
        return code + 2;
    if (!blendedPass && blendedCode)
        return code - 2;
    return code;
}

void Pass::SetAmbientColour(float r, float g, float b, float a) {
    const float colour[4] = {r, g, b, a};
    std::copy_n(colour, 4, ambient);
}

void Pass::ExportTextureStages(std::vector<StageExport>& records) const {
    for (const TextureStage& stage : renderState.stages) {
        if (!stage.GetTexture())
            continue;
        records.push_back(
            {stage.envMode, stage.stageSlot, stage.texCoordGen, stage.HasTexCoordMods() ? 1u : 0u});
    }
}

void Pass::CopyTo(Pass& target) const {
    std::copy_n(ambient, 4, target.ambient);
    std::copy_n(diffuse, 4, target.diffuse);
    std::copy_n(specular, 4, target.specular);
    std::copy_n(illumination, 4, target.illumination);
    target.shininess = shininess;
    // Assigning the render state copies every stage, so the target's stages take references to the
    // same textures.
    target.renderState = renderState;
    target.texturesLoaded = texturesLoaded;
    target.vertexFlags = vertexFlags;
    // The pass index is copied too, so the target begins the same effect pass when drawn; the
    // owner and any kept program stay the target's.
    target.passIndex = passIndex;
    target.skinningType = skinningType;
    target.vertexProgramKind = vertexProgramKind;
    target.positionMode = positionMode;
    target.influenceCount = influenceCount;
    target.passFlags = passFlags;
}

}  // namespace Zel
