/*
 * Gives a light a projection: it is a Light that also acts as a Rotator and Frustum, and its
 * projected texture starts as the texture manager's default, or null without a manager. Each
 * Update runs the Light update first, then refits the frustum and corners to the world position
 * and orientation. CopyTo also copies the axes when the target projects too.
 */
#include "Entity/Scene/ProjectingLight.h"

#include "Core/Globals.h"
#include "Entity/Scene/SceneManager.h"
#include "Entity/Texture/TextureBase.h"
#include "Entity/Texture/TextureManager.h"

namespace Zel {
namespace {

TextureBase* DefaultProjectedTexture() {
    TextureManager* textures = Globals::Find(&Globals::GetTextureManager);
    return textures ? textures->GetDefaultTexture() : nullptr;
}

}  // namespace

ProjectingLight::ProjectingLight(std::int32_t kind)
    : Light(kind), Rotator(this), texture_(DefaultProjectedTexture()) {}

ProjectingLight::ProjectingLight(std::string_view name, std::int32_t kind)
    : Light(name, kind), Rotator(this), texture_(DefaultProjectedTexture()) {}

ProjectingLight::~ProjectingLight() = default;

void ProjectingLight::Update(std::uint32_t* counter, float dt, std::uint32_t frameId) {
    Light::Update(counter, dt, frameId);
    UpdateProjection();
}

void ProjectingLight::CopyTo(SceneNode* target, bool withParent) {
    Light::CopyTo(target, withParent);
    auto* other = dynamic_cast<ProjectingLight*>(target);
    // Skips targets that are not projecting lights and copying onto itself.
    if (other && other != this)
        CopyAxesTo(*other);
}

void ProjectingLight::ComputeProjectionMatrix(float out[16]) const {
    GetViewProjection(out);
}

void ProjectingLight::UpdateProjection() {
    SceneManager* scene = Globals::Find(&Globals::GetSceneManager);
    const IRenderSystem* renderSystem = scene ? scene->GetRenderSystem() : nullptr;
    // Without a scene or render system the frustum keeps its previous values.
    if (!renderSystem)
        return;
    const float* position = SceneNode::GetWorldPosition();
    const float* orientation = GetWorldOrientation();
    Frustum::Update(position, orientation);
    ComputeCorners(position, orientation);
}

}  // namespace Zel
