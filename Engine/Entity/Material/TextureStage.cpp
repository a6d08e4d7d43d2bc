/*
 * Implements the texture stage's copying, its reset to defaults, and the resolving of a pending
 * stage's named texture through the texture manager. Reset runs from the constructor and from
 * RenderState::Reset. ResolveTextureSlot is what a pass calls when it first loads its textures,
 * and LoadTextureSlot does the named load.
 */
#include "Entity/Material/TextureStage.h"

#include <algorithm>

#include "Entity/Texture/TextureBase.h"
#include "Entity/Texture/TextureManager.h"

namespace Zel {

TextureStage::TextureStage() {
    Reset();
}

TextureStage::~TextureStage() = default;

// Members start from their defaults and are then overwritten by the assignment, which also takes a
// reference to other's texture.
TextureStage::TextureStage(const TextureStage& other) {
    *this = other;
}

TextureStage& TextureStage::operator=(const TextureStage& other) {
    if (this == &other)
        return *this;
    addressU = other.addressU;
    addressV = other.addressV;
    addressW = other.addressW;
    texCoordGen = other.texCoordGen;
    std::copy_n(other.colourParam, 4, colourParam);
    std::copy_n(other.constantColour, 4, constantColour);
    filter = other.filter;
    texture.Assign(other.texture.Get());
    textureName = other.textureName;
    stageSlot = other.stageSlot;
    envMode = other.envMode;
    flags = other.flags;
    texCoordMods = other.texCoordMods;
    colourGenChannel = other.colourGenChannel;
    colourGen = other.colourGen;
    alphaGenChannel = other.alphaGenChannel;
    alphaGen = other.alphaGen;
    return *this;
}

void TextureStage::SetTexture(TextureBase* newTexture) {
    texture.Assign(newTexture);
}

void TextureStage::Reset() {
    addressU = addressV = addressW = 1;
    texCoordGen = TCG_NONE;
    static constexpr float kBlack[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    std::copy_n(kBlack, 4, colourParam);
    std::copy_n(kBlack, 4, constantColour);
    filter = 1;
    textureName.clear();
    texture.Reset();
    stageSlot = 0;
    envMode = 1;
    // Only bits 0-4 are cleared; any higher flag bits survive a reset.
    flags &= ~std::uint32_t(TSF_TEXTURE_PENDING | TSF_CONST_COLOUR | TSF_CONST_ALPHA |
                            TSF_ALPHA_GEN | TSF_COLOUR_GEN);
    colourGenChannel = 0;
    alphaGenChannel = 1;
}

void ResolveTextureSlot(TextureManager& textures, TextureStage& stage) {
    if (!(stage.flags & TSF_TEXTURE_PENDING))
        return;
    if (TextureManager::WantsDefaultTextures())
        stage.SetTexture(textures.PeekDefaultTexture());
    else
        LoadTextureSlot(textures, stage);
    // Cleared here for the default-texture branch; the load branch has already cleared it.
    stage.flags &= ~std::uint32_t(TSF_TEXTURE_PENDING);
}

void LoadTextureSlot(TextureManager& textures, TextureStage& stage) {
    stage.flags &= ~std::uint32_t(TSF_TEXTURE_PENDING);
    stage.SetTexture(textures.LoadNamedTexture(stage.textureName));
}

}  // namespace Zel
