/*
 * Implements the stylised renderer's bracket. Begin holds the light, AddModel and AddEffect
 * collect objects, and End draws them through targets A to D and then to the screen. While
 * disabled, the same calls go straight through a scene render pipe instead. Init must run before
 * the bracket for the stylised path to be taken. The targets, targetRound_ and the three parameter
 * tables are shared by target creation, the passes and the quads.
 */
#include "Pipeline/ColorStylizedRenderer.h"

#include <algorithm>
#include <string>

#include "Core/ClassIds.h"
#include "Core/Globals.h"
#include "Core/RCInterfaceCarrier.h"
#include "Device/ClearRecord.h"
#include "Device/PixelFormat.h"
#include "Device/RenderDevice.h"
#include "Entity/Character/Actor.h"
#include "Entity/Material/MaterialManager.h"
#include "Entity/Material/Pass.h"
#include "Entity/Material/TextureStage.h"
#include "Entity/Scene/Light.h"
#include "Entity/Scene/SceneManager.h"
#include "Entity/Texture/TextureManager.h"
#include "Interface/ILight.h"
#include "Interface/IModel.h"
#include "Interface/ISpecialEffectManager.h"
#include "Interface/ITexture.h"
#include "Pipeline/RenderSystem.h"

namespace Zel {

namespace {

// The order must match MaterialIndex (kFilter, kSilhouette, kStylise, kCombine): Init both loads
// "../Data/Materials/<name>.xml" and finds each material by the entry at the same index.
constexpr const char* kStylizedMaterialNames[ColorStylizedRenderer::kMaterialCount] = {
    "FilterSilhouette", "RenderSilhouette", "DrawColorStylizedQuad",
    "DrawColorStylizedCombinedQuad"};

// The texture slot the second input of a quad is bound to ("g_texDetailDiffuse").
constexpr std::uint32_t kSecondInputSlot = 1;

// For example, 1.4 becomes 1.0 and -0.2 becomes 0.0; a NaN fails both tests and is returned
// unchanged.
float ClampToUnit(float value) {
    return value < 0.0f ? 0.0f : value > 1.0f ? 1.0f : value;
}

// The result may be null, and every caller checks it before use.
SceneManager* StylizedScene() {
    return Globals::Find(&Globals::GetSceneManager);
}

// Shared by every renderer in the process, and null until SetEffectManagerSource installs a
// source.
ColorStylizedRenderer::EffectManagerSource g_effectManagerSource = nullptr;

// With no source, the manager's Begin and End are skipped, but the collected effects are still
// rendered one by one.
ZelI::ISpecialEffectManager* StylizedEffectManager() {
    return g_effectManagerSource ? g_effectManagerSource() : nullptr;
}

// The queue of the pipe, then its groups drawn and cleared.
void RunStylizedPipe(SceneManager& scene, bool transparent) {
    // Both the pushed objects and the transparent pipeline are cleared even when `transparent` is
    // false, so the next pipe starts empty.
    scene.ProcessCurrentPipe();
    scene.RenderPushedPipes();
    if (transparent)
        scene.RenderTransparentPipeline();
    scene.CleanPushedObjsAndSubModels();
    scene.ClearTransparentPipeline();
}

}  // namespace

void ColorStylizedRenderer::SetEffectManagerSource(EffectManagerSource source) {
    g_effectManagerSource = source;
}

// These are the defaults; "g_texelSize" stays unset until CreateRenderTargets has a viewport.
ColorStylizedRenderer::ColorStylizedRenderer() {
    silhouetteParameters_.SetVector4("g_ColorModulate", 0.5f, 0.3f, 0.15f, 1.0f);
    styliseParameters_.SetFloat("g_ColorStylizedFactor", 1.0f);
    styliseParameters_.SetFloat("g_fTransparencyTune", 1.0f);
}

ColorStylizedRenderer::~ColorStylizedRenderer() {
    filterParameters_.Clear();
    silhouetteParameters_.Clear();
    styliseParameters_.Clear();
}

// A factor of 2.0 is stored as 1.0. SetColorModulate below is not clamped.
void ColorStylizedRenderer::SetColorStylizedFactor(float factor) {
    styliseParameters_.SetFloat("g_ColorStylizedFactor", ClampToUnit(factor));
}

void ColorStylizedRenderer::SetTransparencyTune(float tune) {
    styliseParameters_.SetFloat("g_fTransparencyTune", ClampToUnit(tune));
}

void ColorStylizedRenderer::SetColorModulate(float r, float g, float b, float a) {
    silhouetteParameters_.SetVector4("g_ColorModulate", r, g, b, a);
}

void ColorStylizedRenderer::SetStyleTexture(ZelI::ITexture* texture) {
    // Held: the host may release its texture before the next End samples it.
    styleTexture_.Assign(UnwrapInterface<TextureBase, ZelI::ITexture>(texture));
}

// enabled_ is cleared first, so a failed re-Init leaves the renderer disabled. An early return
// skips loading the materials entirely.
void ColorStylizedRenderer::Init(RenderSystem* system) {
    system_ = system;
    enabled_ = false;
    RenderDevice* device = system ? system->GetRenderDevice() : nullptr;
    MaterialManager* materials = Globals::Find(&Globals::GetMaterialManager);
    if (!device || !device->IsA8R8G8B8TargetSupported() || !materials)
        return;
    for (const char* name : kStylizedMaterialNames) {
        bool success = false;
        materials->LoadMaterialLibXml(std::string("../Data/Materials/") + name + ".xml", success,
                                      false, nullptr);
    }
    bool complete = true;
    for (std::uint32_t i = 0; i < kMaterialCount; ++i) {
        materials_[i].Assign(materials->FindMaterial(kStylizedMaterialNames[i], false));
        complete = complete && materials_[i];
    }
    // All or nothing: one missing material drops the other three as well.
    if (!complete) {
        for (HeldMaterial& material : materials_) material.Reset();
        return;
    }
    // Set before CreateRenderTargets, which does nothing while disabled.
    enabled_ = true;
    CreateRenderTargets();
    // Constructed here rather than by the scene: in the scene's light list it would light every
    // other object of the frame too.
    privateLight_ = std::make_unique<Light>(0);
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    privateLight_->SetDiffuse(white);
}

void ColorStylizedRenderer::CreateRenderTargets() {
    TextureManager* textures = Globals::Find(&Globals::GetTextureManager);
    if (!enabled_ || !system_ || !textures)
        return;
    ReleaseRenderTargets();
    const std::uint32_t round = targetRound_;
    const ViewportRect& viewport = system_->GetViewport();
    const std::uint32_t w = viewport.width, h = viewport.height;
    // A zero-size viewport leaves every slot empty and skips the texel-size update, which would
    // divide by zero.
    if (w == 0 || h == 0)
        return;
    // A is made last, so an interrupted or partial round always lacks A, and Begin's check on A
    // alone triggers a remake.
    for (TargetIndex index : {kTargetB, kTargetC, kTargetD, kTargetA}) {
        SharedPtr<RenderTarget> target(textures->CreateRenderTarget(false));
        // The texture manager tells the host's listeners of each new target; one that resized or
        // reset the window let these targets go or made them again at the size that now holds.
        // This round's are then out of date: the one just made goes back, the rest are not made.
        if (round != targetRound_) {
            if (RenderTarget* made = target.Get()) {
                target.Reset();
                made->ReleaseIfUnused();
            }
            return;
        }
        // If Create fails, the slot stays empty; End's ready check then skips the stylised passes.
        if (target && target->Create(int(w), int(h), 1, 2, PF_A8R8G8B8, 0, false))
            targets_[index].Assign(target.Get());
    }
    // For 1280x720 this stores (1/1280, 1/720), about (0.00078, 0.00139), in all three tables.
    for (ShaderParamTable* table :
         {&styliseParameters_, &filterParameters_, &silhouetteParameters_})
        table->SetVector2("g_texelSize", 1.0f / float(w), 1.0f / float(h));
}

void ColorStylizedRenderer::ReleaseRenderTargets() {
    // Bumped before anything is released, so a CreateRenderTargets already in progress sees the
    // change and stops.
    ++targetRound_;
    for (HeldRenderTarget& slot : targets_) {
        RenderTarget* target = slot.Get();
        if (!target)
            continue;
        // Each target is unbound before the slot lets go of it, then offered back to the texture
        // manager.
        target->Unbind();
        slot.Reset();
        target->ReleaseIfUnused();
    }
}

// Also empties the collected lists and the bracket flag; only a new Init enables the renderer
// again.
void ColorStylizedRenderer::Release() {
    privateLight_.reset();
    light_ = {};
    ReleaseRenderTargets();
    for (HeldMaterial& material : materials_) material.Reset();
    styleTexture_.Reset();
    models_.clear();
    effects_.clear();
    begun_ = false;
    enabled_ = false;
}

void ColorStylizedRenderer::Begin(ZelI::ILight* light) {
    // A second Begin without an End is ignored.
    if (begun_)
        return;
    begun_ = true;
    SceneManager* scene = StylizedScene();
    // Enabled: no scene is opened here, because End opens one per target. Disabled: the scene,
    // effect manager and pipe opened here are closed by End's disabled branch.
    if (enabled_) {
        light_ = Hold(light);
        // Only a light that unwraps to Light steers the private light; otherwise it keeps its
        // previous direction.
        if (Light* given = UnwrapInterface<Light, ZelI::IMoveObject>(light))
            privateLight_->SetDirection(given->GetDirection());
        // A settings change lets the targets go without making them again.
        if (!targets_[kTargetA])
            CreateRenderTargets();
        return;
    }
    if (system_)
        system_->BeginScene();
    if (ZelI::ISpecialEffectManager* effects = StylizedEffectManager())
        effects->Begin();
    if (scene) {
        scene->UseFrameView();
        scene->PushNewPipe(0, 0, UnwrapInterface<Light, ZelI::IMoveObject>(light));
    }
}

ColorStylizedRenderer::HeldObject ColorStylizedRenderer::Hold(ZelI::IMoveObject* object) {
    // A null object gets serial 0, which StillGiven always treats as gone.
    return {object, object ? object->GetSerialId() : 0};
}

template <class T>
T* ColorStylizedRenderer::StillGiven(const HeldObject& held) {
    // For example, an object held with serial 7 that now reports 8 yields null, and that model is
    // skipped.
    if (!held.object || held.serial == 0 || held.object->GetSerialId() != held.serial)
        return nullptr;
    return UnwrapInterface<T, ZelI::IMoveObject>(held.object);
}

void ColorStylizedRenderer::AddModel(ZelI::IModel* model) {
    // Neither branch looks at begun_; enabled, the model waits in models_ until End draws or drops
    // it.
    if (!model)
        return;
    if (enabled_) {
        models_.push_back(Hold(model));
    } else if (SceneManager* scene = StylizedScene()) {
        scene->PushRenderable(UnwrapInterface<Entity, ZelI::IMoveObject>(model));
    }
}

void ColorStylizedRenderer::AddEffect(ZelI::ISpecialEffect* effect) {
    if (!effect)
        return;
    if (enabled_)
        effects_.push_back(effect);
    else
        effect->Render();
}

void ColorStylizedRenderer::SetPartsFactor(float factor) {
    // Only models that are still given and unwrap to Actor take the factor; others are drawn
    // unchanged.
    for (const HeldObject& model : models_)
        if (auto* actor = StillGiven<Actor>(model))
            actor->SetPartsFloat(factor);
}

// system_ is not checked; this runs only from End on the enabled path, which Init reaches only
// with a device.
void ColorStylizedRenderer::RenderLists(Light* light, float partFactor) {
    SceneManager* scene = StylizedScene();
    RenderDevice* device = system_->GetRenderDevice();
    if (!scene || !device)
        return;
    scene->UseFrameView();
    scene->PushNewPipe(0, 0, light);
    SetPartsFactor(partFactor);
    for (const HeldObject& model : models_)
        if (Entity* entity = StillGiven<Entity>(model))
            scene->PushRenderable(entity);
    RunStylizedPipe(*scene, true);
    // Effects keep the target's alpha as the models left it: the combine reads it as coverage.
    device->SetSeparateAlphaBlend(true);
    ZelI::ISpecialEffectManager* effects = StylizedEffectManager();
    if (effects)
        effects->Begin();
    scene->PushNewPipe(0, 0, light);
    for (ZelI::ISpecialEffect* effect : effects_) effect->Render();
    RunStylizedPipe(*scene, false);
    if (effects)
        effects->End();
    device->SetSeparateAlphaBlend(false);
    // Resets the factor after each pass so the widened value does not stay on the actors.
    SetPartsFactor(0.0f);
}

void ColorStylizedRenderer::BeginTarget(TargetIndex index) {
    // The slot must hold a target; End calls this only after its ready check.
    targets_[index]->Bind(0);
    system_->BeginScene();
    const float clear[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    system_->Clear(CLEAR_COLOUR | CLEAR_DEPTH, clear, 1.0f, 0);
}

void ColorStylizedRenderer::EndTarget(TargetIndex index) {
    system_->EndScene();
    targets_[index]->Unbind();
}

void ColorStylizedRenderer::DrawQuad(MaterialIndex index, const ShaderParamTable& parameters,
                                     TextureBase* first, TextureBase* second) {
    Material* material = materials_[index].Get();
    Pass* pass = material ? material->GetPass(0) : nullptr;
    // A missing material or pass skips the quad silently.
    if (!pass)
        return;
    TextureStage* stages = pass->renderState.stages;
    stages[0].SetTexture(first);
    stages[1].SetTexture(second);
    stages[1].stageSlot = kSecondInputSlot;
    const ViewportRect& viewport = system_->GetViewport();
    // Texel centres on pixel centres: the quad moves half a pixel up and left.
    const float rect[4] = {-1.0f - 1.0f / float(viewport.width),
                           -1.0f + 1.0f / float(viewport.height), 2.0f, 2.0f};
    const float uv[4] = {0.0f, 0.0f, 1.0f, 1.0f}, white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    system_->DrawQuad(rect, uv, material, white, &parameters);
    // The stages are emptied so the material does not keep pointing at targets that may be
    // released later.
    stages[0].SetTexture(nullptr);
    stages[1].SetTexture(nullptr);
}

void ColorStylizedRenderer::End() {
    if (!begun_)
        return;
    begun_ = false;
    SceneManager* scene = StylizedScene();
    // Disabled: this closes the pipe, effect manager and scene that Begin opened, in reverse
    // order.
    if (!enabled_) {
        if (scene)
            RunStylizedPipe(*scene, true);
        if (ZelI::ISpecialEffectManager* effects = StylizedEffectManager())
            effects->End();
        if (system_)
            system_->EndScene();
        return;
    }
    // A settings change inside the bracket lets the targets go after Begin made them: the
    // models collected since are still drawn.
    if (!targets_[kTargetA] || !targets_[kTargetB] || !targets_[kTargetC] || !targets_[kTargetD])
        CreateRenderTargets();
    // Checked again because the remake can fail or be cut short.
    const bool ready = std::all_of(std::begin(targets_), std::end(targets_),
                                   [](const HeldRenderTarget& t) { return bool(t); });
    if (ready) {
        BeginTarget(kTargetA);
        RenderLists(StillGiven<Light>(light_), 0.0f);
        EndTarget(kTargetA);
        BeginTarget(kTargetB);
        RenderLists(privateLight_.get(), kWidenedPartFactor);
        EndTarget(kTargetB);
    }
    // Cleared whether or not anything was drawn, so a failed frame carries nothing into the next
    // bracket.
    models_.clear();
    effects_.clear();
    if (!ready)
        return;
    // C is B outlined. D is B recoloured through the style texture, with C drawn over it.
    BeginTarget(kTargetC);
    DrawQuad(kFilter, filterParameters_, targets_[kTargetB].Get());
    EndTarget(kTargetC);
    BeginTarget(kTargetD);
    DrawQuad(kStylise, styliseParameters_, targets_[kTargetB].Get(), styleTexture_.Get());
    DrawQuad(kSilhouette, silhouetteParameters_, targets_[kTargetC].Get());
    EndTarget(kTargetD);
    // No target is bound here, so the combined quad of A and D lands in the scene's own output,
    // using the stylise table.
    system_->BeginScene();
    DrawQuad(kCombine, styliseParameters_, targets_[kTargetA].Get(), targets_[kTargetD].Get());
    system_->EndScene();
}

}  // namespace Zel
