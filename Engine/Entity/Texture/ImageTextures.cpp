/*
 * Supplies the hooks through which an image gets textures from the texture manager. Loading and
 * creating both make a 2D texture in pool 1 and fill it. On failure the texture drops its image
 * and is forced out of the manager. On success one reference is added for the caller.
 * ReleaseImageTexture undoes this: it drops the image and that reference, then removes the texture
 * when a manager exists.
 */
#include "Entity/Texture/ImageTextures.h"

#include "Core/Globals.h"
#include "Core/IZelStream.h"
#include "Core/SharedPtr.h"
#include "Entity/Texture/TextureBase.h"
#include "Entity/Texture/TextureManager.h"

namespace Zel {
namespace {

// Images live in the pool the device restores by itself.
constexpr std::uint32_t kImageTexturePool = 1;

TextureManager* ManagerOfImageTextures() {
    return Globals::Find(&Globals::GetTextureManager);
}

// Hands back the manager it used, so a failed fill is given back to the same manager.
TextureBase* MakeImageTexture(TextureManager*& textures) {
    textures = ManagerOfImageTextures();
    return textures ? textures->CreateTexture(kImageTexturePool, TextureBase::KIND_2D) : nullptr;
}

// Returns null on failure so callers can return straight away. The AddRef on success is the
// reference that ReleaseImageTexture later drops with DecRef.
TextureBase* KeepImageTextureOrGiveBack(TextureManager& textures, TextureBase& texture,
                                        bool filled) {
    if (!filled) {
        texture.ReleaseImage();
        textures.ForceRemove(&texture);
        return nullptr;
    }
    texture.AddRef();
    return &texture;
}

// format and levels are written only when the load succeeds.
TextureBase* LoadImageTextureFromFile(Image& image, IZelStream& stream, std::uint32_t& format,
                                      std::uint32_t& levels) {
    TextureManager* textures = nullptr;
    TextureBase* texture = MakeImageTexture(textures);
    if (!texture)
        return nullptr;
    if (!KeepImageTextureOrGiveBack(
            *textures, *texture,
            texture->CreateFromFileInMemory(&stream, SharedPtr<Image>(&image))))
        return nullptr;
    format = static_cast<std::uint32_t>(texture->GetFormat());
    levels = static_cast<std::uint32_t>(texture->GetLevels());
    return texture;
}

TextureBase* CreateImageTextureFromImage(Image& image, bool& selfRestoring) {
    TextureManager* textures = nullptr;
    TextureBase* texture = MakeImageTexture(textures);
    if (!texture)
        return nullptr;
    texture->SetImage(SharedPtr<Image>(&image));
    if (!KeepImageTextureOrGiveBack(*textures, *texture, texture->CreateFromImage()))
        return nullptr;
    // True only when the texture still reports the image pool after creation.
    selfRestoring = texture->GetPool() == kImageTexturePool;
    return texture;
}

void ReleaseImageTexture(TextureBase& texture) {
    texture.ReleaseImage();
    texture.DecRef();
    if (TextureManager* textures = ManagerOfImageTextures())
        textures->ForceRemove(&texture);
}

TextureBase* DefaultImageTexture() {
    TextureManager* textures = ManagerOfImageTextures();
    return textures ? textures->GetDefaultTexture() : nullptr;
}

}  // namespace

Image::TextureHooks ImageTextureHooks() {
    Image::TextureHooks hooks;
    hooks.loadFromFile = &LoadImageTextureFromFile;
    hooks.createFromImage = &CreateImageTextureFromImage;
    hooks.release = &ReleaseImageTexture;
    hooks.defaultTexture = &DefaultImageTexture;
    return hooks;
}

}  // namespace Zel
