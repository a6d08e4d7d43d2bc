#include "Entity/Scene/Camera.h"

#include <algorithm>

#include "Core/Globals.h"
#include "Entity/Scene/SceneManager.h"

namespace Zel {
namespace {
SceneManager* CameraScene() {
    return Globals::Find(&Globals::GetSceneManager);
}
}  // namespace

Camera::Camera() : Rotator(this) {}

void Camera::Update(std::uint32_t* counter, float dt, std::uint32_t frameId) {
    SceneNode::Update(counter, dt, frameId);
    UpdateView();
}

void Camera::Destroy() {
    if (SceneManager* scene = CameraScene())
        scene->DestroyCamera(this);
}

SceneNode* Camera::Clone(bool withParent) {
    SceneManager* scene = CameraScene();
    Camera* camera = scene ? scene->CreateCamera() : nullptr;
    if (camera)
        CopyTo(camera, withParent);
    return camera;
}

void Camera::CopyTo(SceneNode* target, bool withParent) {
    SceneNode::CopyTo(target, withParent);
    if (target && target->GetClassId() == ClassId::Camera)
        CopyAxesTo(*static_cast<Camera*>(target));
}

void Camera::UpdateView() {
    SceneManager* scene = CameraScene();
    const IRenderSystem* renderSystem = scene ? scene->GetRenderSystem() : nullptr;
    if (!renderSystem)
        return;
    const float* position = GetWorldPosition();
    const float* orientation = GetWorldOrientation();
    Frustum::Update(position, orientation);
    ComputeCorners(position, orientation);
}

void Camera::SetViewMatrices(const float* view, const float* projection) {
    float world[16];
    std::copy_n(view, 16, world);
    if (!Matrix4::Inverse(world))
        return;
    SetViewProjection(view, projection);
    ComputeCornersFromMatrices();
    // A view that turns space inside out (a left-handed pair of matrices, a mirror) has no turn
    // of its own: the camera takes the turn that looks where the projection's depth grows, with
    // the axis that mirrors turned round (z when the view looks along its +Z, else x).
    const float determinant =
        world[0] * (world[5] * world[10] - world[6] * world[9]) -
        world[1] * (world[4] * world[10] - world[6] * world[8]) +
        world[2] * (world[4] * world[9] - world[5] * world[8]);
    if (determinant < 0.0f) {
        const float depthRow = projection[14] != 0.0f ? projection[14] : projection[10];
        const int axis = depthRow > 0.0f ? 2 : 0;
        for (int r = 0; r < 3; ++r) world[4 * r + axis] = -world[4 * r + axis];
    }
    float scale[3], orientation[4], position[3];
    Matrix4::Decompose(world, scale, orientation, position);
    SetPosition(position);
    SetOrientation(orientation);
}

}  // namespace Zel
