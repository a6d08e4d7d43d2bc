/*
 * Answers the device's frame questions by forwarding to the scene manager held by Globals, with
 * null, false or nothing done when there is none, and copies a light into a DeviceLight record.
 */
#include "Entity/Scene/SceneFrameState.h"

#include <algorithm>

#include "Core/Globals.h"
#include "Entity/Scene/Light.h"
#include "Entity/Scene/SceneManager.h"

namespace Zel {
namespace {

SceneManager* Scene() {
    return Globals::Find(&Globals::GetSceneManager);
}

}  // namespace

SceneFrameState& SceneFrameState::Instance() {
    static SceneFrameState state;
    return state;
}

IRenderSystem* SceneFrameState::GetRenderSystem() const {
    SceneManager* scene = Scene();
    return scene ? scene->GetRenderSystem() : nullptr;
}

bool SceneFrameState::AreShadowsActive() const {
    SceneManager* scene = Scene();
    return scene && scene->AreShadowsActive();
}

void SceneFrameState::SetShadowMode(int mode) {
    if (SceneManager* scene = Scene())
        scene->SetShadowMode(mode);
}

void SceneFrameState::WriteVertexBufferReport(std::string& out) const {
    if (SceneManager* scene = Scene())
        scene->WriteVertexBufferReport(out);
}

// A point light fills position with its world position, any other with its direction; the
// projection fields are filled only for a projecting light.
DeviceLight SceneFrameState::ReadLight(const Light& light) const {
    DeviceLight record;
    record.point = light.IsPointLight();
    std::copy_n(record.point ? light.GetWorldPosition() : light.GetDirection(), 3, record.position);
    std::copy_n(light.GetDiffuse(), 4, record.diffuse);
    std::copy_n(light.GetSpecular(), 4, record.specular);
    std::copy_n(light.GetAmbient(), 4, record.ambient);
    if (light.IsProjecting()) {
        record.projecting = true;
        light.ComputeProjectionMatrix(record.projection);
        record.projected = light.GetProjectedTexture();
    }
    return record;
}

}  // namespace Zel
