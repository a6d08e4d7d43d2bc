/*
 * A variant of the root interface used for effects. It chooses which global switches gate model
 * and material-library loads, and queues effect loads asynchronously. It pushes renderables into
 * the scene only while its main object's frame is open. Window, display, fog, material and
 * render-state calls go to the main object when main_ is set and to this object's own base
 * implementation otherwise. DoCommand splits by command id instead of by main_ alone.
 */
#include "Host/IRenderImpl_Eff.h"

#include "Core/Globals.h"
#include "Core/LogDispatch.h"
#include "Entity/Scene/Entity.h"
#include "Entity/Scene/SceneManager.h"
#include "Host/CreationRecords.h"
#include "Host/RCInterfaceImpl.h"

namespace Zel {
namespace {

constexpr std::int32_t kModelSwitch = 34;
constexpr std::int32_t kEffectModelSwitch = 43;
constexpr std::int32_t kEffectLibrarySwitch = 39;
constexpr std::int32_t kEffectMaterialLibSwitch = 44;

}  // namespace

// Returns switch 34 paired with the current value of switch 43. The value is read on each call, so
// a change to switch 43 shows on the next call.
LoadSwitch IRenderImpl_Eff::ModelLoadSwitch() const {
    return {kModelSwitch, GlobalSwitchValue(kEffectModelSwitch)};
}

// Same shape as ModelLoadSwitch: switch 39 paired with the value of switch 44 read now.
LoadSwitch IRenderImpl_Eff::MaterialLibLoadSwitch() const {
    return {kEffectLibrarySwitch, GlobalSwitchValue(kEffectMaterialLibSwitch)};
}

std::uint32_t IRenderImpl_Eff::CreateEffectAsyn(const char* name, void* resultSlot,
                                                void* effectManager, int priority) {
    // A null name is logged as an empty string but is still passed on to QueueEffectLoad. The
    // returned number is whatever that call gives back.
    LogTyped(LOG_MODEL_INFO, "CreateEffectAsyn_EFF, %s", name ? name : "");
    return QueueEffectLoad(name, resultSlot, effectManager, priority);
}

void IRenderImpl_Eff::PushRenderable(ZelI::IMoveObject* node) {
    // Refused while drawing first. After that, unlike the forwarders below, there is no fallback:
    // with no main_, or before main_'s frame has begun, the node is dropped silently.
    if (RefusedWhileDrawing("PushRenderable"))
        return;
    SceneManager* scene = Globals::Find(&Globals::GetSceneManager);
    if (main_ && main_->IsFrameBegan() && scene)
        scene->PushRenderableImpl(UnwrapInterface<Entity, ZelI::IMoveObject>(node));
}

// Each below hands the call to the first object (this object's own, should it have none).
void IRenderImpl_Eff::GetCreateParams(ZelI::RenderWindowParams* out) {
    main_ ? main_->GetCreateParams(out) : IRenderImpl::GetCreateParams(out);
}

void IRenderImpl_Eff::SetDisplayMode(const ZelI::RenderWindowParams* params) {
    main_ ? main_->SetDisplayMode(params) : IRenderImpl::SetDisplayMode(params);
}

// Integer results come from whichever object handled the call, so they reflect main_'s window
// whenever main_ exists.
int IRenderImpl_Eff::ResizeWindow(int width, int height) {
    return main_ ? main_->ResizeWindow(width, height) : IRenderImpl::ResizeWindow(width, height);
}

bool IRenderImpl_Eff::IsWindowed() {
    return main_ ? main_->IsWindowed() : IRenderImpl::IsWindowed();
}

int IRenderImpl_Eff::ResizeWindowForEditor(int width, int height, int windowId) {
    return main_ ? main_->ResizeWindowForEditor(width, height, windowId)
                 : IRenderImpl::ResizeWindowForEditor(width, height, windowId);
}

// The five extra arguments travel unchanged to either target.
int IRenderImpl_Eff::ResizeWindowAll(int width, int height, int a, int b, int c, int d, int e) {
    return main_ ? main_->ResizeWindowAll(width, height, a, b, c, d, e)
                 : IRenderImpl::ResizeWindowAll(width, height, a, b, c, d, e);
}

void IRenderImpl_Eff::RestoreWindowMode() {
    main_ ? main_->RestoreWindowMode() : IRenderImpl::RestoreWindowMode();
}

void IRenderImpl_Eff::SuspendWindowMode() {
    main_ ? main_->SuspendWindowMode() : IRenderImpl::SuspendWindowMode();
}

// The rect pointer is passed on unchecked; any null handling is left to the target.
int IRenderImpl_Eff::SetViewport(const std::uint16_t* rect) {
    return main_ ? main_->SetViewport(rect) : IRenderImpl::SetViewport(rect);
}

int IRenderImpl_Eff::GetViewport(std::uint16_t* rect) {
    return main_ ? main_->GetViewport(rect) : IRenderImpl::GetViewport(rect);
}

void IRenderImpl_Eff::SetAntiAliasing(int level) {
    main_ ? main_->SetAntiAliasing(level) : IRenderImpl::SetAntiAliasing(level);
}

int IRenderImpl_Eff::GetAntiAliasing() {
    return main_ ? main_->GetAntiAliasing() : IRenderImpl::GetAntiAliasing();
}

void IRenderImpl_Eff::SetAnisotropy(int level) {
    main_ ? main_->SetAnisotropy(level) : IRenderImpl::SetAnisotropy(level);
}

int IRenderImpl_Eff::GetAnisotropy() {
    return main_ ? main_->GetAnisotropy() : IRenderImpl::GetAnisotropy();
}

void IRenderImpl_Eff::SetDisplayFlag(std::uint8_t flag) {
    main_ ? main_->SetDisplayFlag(flag) : IRenderImpl::SetDisplayFlag(flag);
}

std::uint8_t IRenderImpl_Eff::GetDisplayFlag() {
    return main_ ? main_->GetDisplayFlag() : IRenderImpl::GetDisplayFlag();
}

void IRenderImpl_Eff::ApplyDisplaySettings() {
    main_ ? main_->ApplyDisplaySettings() : IRenderImpl::ApplyDisplaySettings();
}

// With main_ set, callers of this object see the main object's back-buffer size, not one of their
// own.
void IRenderImpl_Eff::GetBackBufferSize(int* width, int* height) {
    main_ ? main_->GetBackBufferSize(width, height) : IRenderImpl::GetBackBufferSize(width, height);
}

void IRenderImpl_Eff::SetWireframe() {
    main_ ? main_->SetWireframe() : IRenderImpl::SetWireframe();
}

void IRenderImpl_Eff::SetSolid() {
    main_ ? main_->SetSolid() : IRenderImpl::SetSolid();
}

void IRenderImpl_Eff::EnableFog() {
    main_ ? main_->EnableFog() : IRenderImpl::EnableFog();
}

void IRenderImpl_Eff::DisableFog() {
    main_ ? main_->DisableFog() : IRenderImpl::DisableFog();
}

int IRenderImpl_Eff::SetFog(int mode, const float* colour, float start, float end, float density) {
    return main_ ? main_->SetFog(mode, colour, start, end, density)
                 : IRenderImpl::SetFog(mode, colour, start, end, density);
}

void IRenderImpl_Eff::SetTextureScaleLevel(int level) {
    main_ ? main_->SetTextureScaleLevel(level) : IRenderImpl::SetTextureScaleLevel(level);
}

void IRenderImpl_Eff::SetClothEnabled(bool on) {
    main_ ? main_->SetClothEnabled(on) : IRenderImpl::SetClothEnabled(on);
}

void IRenderImpl_Eff::SetShadowQuality(int quality) {
    main_ ? main_->SetShadowQuality(quality) : IRenderImpl::SetShadowQuality(quality);
}

void IRenderImpl_Eff::SetRenderStatePreset(int preset) {
    main_ ? main_->SetRenderStatePreset(preset) : IRenderImpl::SetRenderStatePreset(preset);
}

void IRenderImpl_Eff::SetPickMaterial(ZelI::IMaterial* material) {
    main_ ? main_->SetPickMaterial(material) : IRenderImpl::SetPickMaterial(material);
}

void IRenderImpl_Eff::RemoveAllMaterials() {
    main_ ? main_->RemoveAllMaterials() : IRenderImpl::RemoveAllMaterials();
}

void IRenderImpl_Eff::SetSpecialEffectManager(ZelI::ISpecialEffectManager* manager) {
    main_ ? main_->SetSpecialEffectManager(manager) : IRenderImpl::SetSpecialEffectManager(manager);
}

void IRenderImpl_Eff::DoCommand(int id, const void* input, std::intptr_t a, void* output,
                                std::intptr_t b) {
    // Ids 1, 5, 19, 20 and 21 go to main_ when it exists; every other id, and those five when
    // main_ is null, run on this object's base. Id 20 with main_ set reaches main_, while id 22
    // always stays here.
    const bool device = id == 1 || id == 5 || (id >= 19 && id <= 21);
    if (device && main_)
        main_->DoCommand(id, input, a, output, b);
    else
        IRenderImpl::DoCommand(id, input, a, output, b);
}

}  // namespace Zel
