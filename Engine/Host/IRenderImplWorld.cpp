// The root interface's reports of the machine and the device, and the operations it hands to the
// scene's other systems: physics, action libraries, bone-scale presets and levels. Host thread.
#include "Host/HostMainLock.h"
#include "Host/IRenderImpl.h"

#include <cstdio>
#include <cstring>

#include "Core/Globals.h"
#include "Core/LogDispatch.h"
#include "Core/PathUtils.h"
#include "Core/ScopedLock.h"
#include "Core/Timer.h"
#include "Core/threadmng.h"
#include "Device/AdapterInfoBlock.h"
#include "Device/RenderWindow.h"
#include "Entity/Character/SkeletonModel.h"
#include "Entity/Geometry/ActionManager.h"
#include "Entity/Scene/Entity.h"
#include "Entity/Scene/SceneManager.h"
#include "Host/RCInterfaceImpl.h"
#include "Physics/PhxScene.h"
#include "Physics/PhysicsWorld.h"
#include "Pipeline/RenderSystem.h"

namespace Zel {
namespace {

// Every physics call below goes through this lookup. It yields null when no physics world is
// registered or the world has no scene, so those calls then do nothing, or fall back as GetGravity
// does.
PhxScene* PhysicsScene() {
    PhysicsWorld* world = Globals::Find(&Globals::GetPhysicsWorld);
    return world ? world->GetScene() : nullptr;
}

}  // namespace

// The frame rate is refreshed only when the scene manager and the render system both exist.
// Otherwise the record comes back as last filled, or as null when none is registered.
ZelI::SystemInfo* IRenderImpl::GetSystemInfo() {
    ZelI::SystemInfo* info = Globals::Find(&Globals::GetSystemInfo);
    SceneManager* scene = Globals::Find(&Globals::GetSceneManager);
    if (info && scene && renderSystem_)
        info->framesPerSecond = scene->GetFramesPerSecond();
    return info;
}

bool IRenderImpl::GetAdapterInfo(void* record) {
    if (!record)
        return false;
    // The whole adapter block is copied raw, so the caller's buffer must hold at least
    // sizeof(AdapterInfoBlock) bytes. Nothing past the null check can fail, so the result is
    // always true.
    std::memcpy(record, &GetAdapterInfoBlock(), sizeof(AdapterInfoBlock));
    return true;
}

bool IRenderImpl::GetDeviceInfo(ZelI::DeviceInfoRecord* record) {
    if (!record)
        return false;
    SceneManager* scene = Globals::Find(&Globals::GetSceneManager);
    record->instanceCount = SceneManager::GetRunningInstanceCount();
    record->framesPerSecond = scene ? scene->GetFramesPerSecond() : 0;
    // Clearing the size and setting active to -1 first means that, with no main window, the host
    // reads an empty string and -1. That -1 is distinct from the 0 meaning another window is
    // active.
    std::memset(record->windowSize, 0, sizeof(record->windowSize));
    record->active = -1;
    if (mainWindow_) {
        // snprintf truncates to the buffer and always terminates it. A 1280 by 720 window gives
        // "1280x720".
        std::snprintf(record->windowSize, sizeof(record->windowSize), "%dx%d",
                      static_cast<int>(mainWindow_->GetWidth()),
                      static_cast<int>(mainWindow_->GetHeight()));
        // A host drawing into an extra window makes that one active until it draws the main
        // window again.
        record->active =
            renderSystem_ && renderSystem_->GetActiveRenderWindow() == mainWindow_ ? 1 : 0;
    }
    return true;
}

Level* IRenderImpl::GetCurrentLevel() const {
    SceneManager* scene = Globals::Find(&Globals::GetSceneManager);
    return scene ? scene->GetLevel() : nullptr;
}

// Nothing is pushed while drawing, or when FrameScene yields no scene. The host's node is
// unwrapped to the engine entity before it reaches the scene.
void IRenderImpl::PushNodeWithCamera(ZelI::IMoveObject* node) {
    if (RefusedWhileDrawing("PushNodeWithCamera"))
        return;
    if (SceneManager* scene = FrameScene())
        scene->PushNodeWithCamera(UnwrapInterface<Entity, ZelI::IMoveObject>(node));
}

// ---- Physics ----------------------------------------------------------------------------------

void IRenderImpl::SetGravity(const float* gravity) {
    // A null gravity pointer skips the scene lookup entirely.
    if (PhxScene* scene = gravity ? PhysicsScene() : nullptr)
        scene->SetGravity(gravity);
}

const float* IRenderImpl::GetGravity() {
    if (PhxScene* scene = PhysicsScene())
        return scene->GetGravity();
    // This is the fallback when there is no physics scene. The array is static, so the returned
    // pointer stays valid, and the host must not write through it.
    static const float kEarth[3] = {0.0f, 0.0f, -9.8f};
    return kEarth;
}

void IRenderImpl::DrawPhysicsDebug() {
    if (PhxScene* scene = PhysicsScene())
        scene->DebugDraw();
}

// ---- Actions and bone scale -------------------------------------------------------------------

bool IRenderImpl::OpenActionLib(const char* name) {
    ActionManager* actions = Globals::Find(&Globals::GetActionManager);
    if (!name || !actions)
        return false;
    // The timing covers the wait for the host lock as well as the load itself.
    Timer timer;
    timer.Reset();
    bool loaded = false;
    {
        // The lock is held only around the load; the log line below runs after it is released. The
        // logged figure is the timer's elapsed value times 1000, so an elapsed value of 0.25
        // prints as 250.00.
        HostCallLock<"IRender::OpenActionLib"> lock;
        loaded = actions->LoadActionTree(name);
    }
    LogTyped(LOG_ENGINE_INIT, "OpenActionLib耗时:%5.2f",
             static_cast<double>(timer.GetElapsed()) * 1000.0);
    return loaded;
}

std::uint8_t IRenderImpl::SetBoneScaleEnabled(std::uint8_t on) {
    // The two preset paths are relative and are loaded while this scope object lives. Their load
    // results are ignored: the global switch is set and the argument returned whatever the loads
    // did.
    const CurrentDirectoryScope directory;
    SkeletonModel::LoadBoneScalePreset(
        "../resources/media/shaders/role/config/ScaleBoneInfoBoy.xml");
    SkeletonModel::LoadBoneScalePreset(
        "../resources/media/shaders/role/config/ScaleBoneInfoGirl.xml");
    SkeletonModel::SetGlobalBoneScale(on != 0);
    return on;
}

int IRenderImpl::LoadBoneScalePreset(const char* name) {
    // A null name yields 0 without attempting a load. Otherwise the result is 1 or 0 by the load's
    // outcome.
    return name && SkeletonModel::LoadBoneScalePreset(name) ? 1 : 0;
}

void IRenderImpl::ClearBoneScalePresets() {
    SkeletonModel::ClearBoneScalePresets();
}

}  // namespace Zel
