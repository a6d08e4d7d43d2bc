/*
 * A single process-wide screen distortion is made on demand and loads its material from the
 * library file when it is constructed. IsAvailable checks the device, its shader and target
 * capabilities, the material's program and a Direct3D 9 active window. Apply then switches the
 * device to A8R8G8B8 targets and advances a wrapping phase into the program's UV velocity. It
 * finishes by handing the material to the window's post-process swap. Destroy deletes the
 * instance, and the next Instance call builds a new one.
 */
#include "Pipeline/DistortionEffect.h"

#include <cmath>
#include <memory>

#include "Core/DeviceCaps.h"
#include "Core/Globals.h"
#include "Device/RenderDevice.h"
#include "Entity/Material/GpuProgram.h"
#include "Entity/Material/MaterialManager.h"
#include "Entity/Material/d3d9/RenderWindowD3D9.h"
#include "Entity/Scene/SceneManager.h"
#include "Entity/Texture/RenderTarget.h"
#include "Pipeline/RenderSystem.h"

namespace Zel {

namespace {

// Made on first use and deleted by Destroy (the library clean-up), while its material manager
// is still there.
DistortionEffect*& InstanceSlot() {
    // A raw pointer: nothing deletes it at exit except Destroy.
    static DistortionEffect* instance = nullptr;
    return instance;
}

RenderSystem* CurrentSystem() {
    SceneManager* scene = Globals::Find(&Globals::GetSceneManager);
    return scene ? AsRenderSystem(scene->GetRenderSystem()) : nullptr;
}

}  // namespace

DistortionEffect::DistortionEffect() {
    if (MaterialManager* materials = Globals::Find(&Globals::GetMaterialManager)) {
        bool success = false;
        // The load's success flag is ignored; the material is looked up by name either way and
        // held as null when it is not found, which makes IsAvailable false.
        materials->LoadMaterialLibXml("../Data/Materials/DistortionEffect.xml", success, false,
                                      nullptr);
        material_.Assign(materials->FindMaterial("DistortionEffect", false));
    }
}

DistortionEffect& DistortionEffect::Instance() {
    DistortionEffect*& instance = InstanceSlot();
    if (!instance)
        instance = new DistortionEffect;
    return *instance;
}

DistortionEffect* DistortionEffect::InstanceOnDevice() {
    RenderSystem* system = CurrentSystem();
    // A device is required before anything is made, so the constructor never runs without one.
    return system && system->GetRenderDevice() ? &Instance() : nullptr;
}

void DistortionEffect::Destroy() {
    delete InstanceSlot();
    // Cleared after delete, so the next Instance call builds the effect again and a second Destroy
    // deletes nothing.
    InstanceSlot() = nullptr;
}

bool DistortionEffect::IsAvailable() const {
    RenderSystem* system = CurrentSystem();
    RenderDevice* device = system ? system->GetRenderDevice() : nullptr;
    const DeviceCaps* caps = Globals::Find(&Globals::GetDeviceCaps);
    // The default program in place of its own would draw something else.
    return device && device->IsA8R8G8B8TargetSupported() && HasShaderModel2(caps) && material_ &&
           material_->IsProgramReady() &&
           dynamic_cast<RenderWindowD3D9*>(system->GetActiveRenderWindow()) != nullptr;
}

bool DistortionEffect::Apply(std::uint32_t elapsedMs, float strength) {
    // The strength is kept even when the call then returns false.
    strength_ = strength;
    RenderSystem* system = CurrentSystem();
    auto* window =
        system ? dynamic_cast<RenderWindowD3D9*>(system->GetActiveRenderWindow()) : nullptr;
    if (!IsAvailable() || !window)
        return false;
    // The frame reaches the effect through the window's post-process targets, which exist only
    // while the device renders to A8R8G8B8 targets: switched on here, for this frame and on.
    RenderDevice* device = system->GetRenderDevice();
    // A device already on A8R8G8B8 targets is not switched again; a refused switch draws nothing.
    if (!device->IsA8R8G8B8TargetEnabled() && !device->EnableA8R8G8B8Target())
        return false;
    if (!window->FollowPostProcessSwitch())
        return false;
    GpuProgram* program = material_->GetProgram();
    if (program)
        program->SetValueByName("g_disOfSurface", &strength_, sizeof strength_);
    phase_ += float(elapsedMs) / 1000.0f;
    // The negated test also wraps a NaN phase. For example, with period 10 a phase of 10.5 becomes
    // 0.5, while exactly 10 stays and gives ratio 1.
    if (!(phase_ <= period_))
        phase_ = std::fmod(phase_, period_);
    const float ratio = phase_ / period_;
    // For example, phase 2.5 of period 10 gives ratio 0.25, so the UV velocity is (0.25, 0) with
    // the default speeds.
    uvVelocity_[0] = ratio * uSpeed_;
    uvVelocity_[1] = ratio * vSpeed_;
    if (program)
        program->SetValueByName("g_uvVelocity", uvVelocity_, sizeof uvVelocity_);
    // The swap fills first and second; they are dropped when the function returns.
    SharedPtr<RenderTarget> first, second;
    return window->SwapPostProcessTargets(&first, &second, material_.Get());
}

}  // namespace Zel
