// The second render object, handed out by IRender::GetEffRender and owned by the first. It shares
// every manager with the first through Globals but is never given a window: its render system,
// window and camera stay null. Model creation and material libraries read their files with the
// switches the effects want (34 taking 43's value, 39 taking 44's), for their own load only;
// effect loading logs as its own; pushing follows the first object's frame gate, since this
// object's own gate never closes; its frame calls are refused while the first object's frame
// draws its pipes, as the first's are. Host thread.
#pragma once

#include "Host/IRenderImpl.h"

namespace Zel {

class IRenderImpl_Eff final : public IRenderImpl {
public:
    // main: the first render object, which owns this one.
    explicit IRenderImpl_Eff(IRenderImpl* main) : main_(main) {}

    // Model creation takes switch 34 from 43, material libraries 39 from 44, for their own load.
    LoadSwitch ModelLoadSwitch() const override;
    LoadSwitch MaterialLibLoadSwitch() const override;
    std::uint32_t CreateEffectAsyn(const char* name, void* resultSlot, void* effectManager,
                                   int priority) override;
    // Pushes while the first object's frame is open (a lost device closes it), without the
    // push switch.
    void PushRenderable(ZelI::IMoveObject* node) override;
    // The owner's frame: this object draws into it, and its draws count there.
    IRenderImpl* FrameOwner() override { return main_ ? main_->FrameOwner() : this; }

    // The window's settings (its viewport, display, fill mode, fog and render-state preset) and
    // those the first object keeps for the window until it exists (texture scale, cloth, shadow
    // quality) are the first object's: set or read through this one, they are the same settings.
    // The window's mode and size likewise: read, changed or reset through this object, they are
    // the first object's window's.
    void GetCreateParams(ZelI::RenderWindowParams* out) override;
    void SetDisplayMode(const ZelI::RenderWindowParams* params) override;
    int ResizeWindow(int width, int height) override;
    bool IsWindowed() override;
    int ResizeWindowForEditor(int width, int height, int windowId) override;
    int ResizeWindowAll(int width, int height, int a, int b, int c, int d, int e) override;
    void RestoreWindowMode() override;
    void SuspendWindowMode() override;
    int SetViewport(const std::uint16_t* rect) override;
    int GetViewport(std::uint16_t* rect) override;
    void SetAntiAliasing(int level) override;
    int GetAntiAliasing() override;
    void SetAnisotropy(int level) override;
    int GetAnisotropy() override;
    void SetDisplayFlag(std::uint8_t flag) override;
    std::uint8_t GetDisplayFlag() override;
    void ApplyDisplaySettings() override;
    void GetBackBufferSize(int* width, int* height) override;
    void SetWireframe() override;
    void SetSolid() override;
    void EnableFog() override;
    void DisableFog() override;
    int SetFog(int mode, const float* colour, float start, float end, float density) override;
    void SetTextureScaleLevel(int level) override;
    void SetClothEnabled(bool on) override;
    void SetShadowQuality(int quality) override;
    void SetRenderStatePreset(int preset) override;
    // The pick material is the window's picked draws': set, or forgotten with every material,
    // through this object, it is the first object's.
    void SetPickMaterial(ZelI::IMaterial* material) override;
    void RemoveAllMaterials() override;
    // The host's effect manager is the renderer's (its instance report and the environment's
    // effect proxies read the first object's): set or cleared through this object, it is that one.
    void SetSpecialEffectManager(ZelI::ISpecialEffectManager* manager) override;
    // The numbered commands that act on the window's device (its drawing mode, the user clip
    // planes, the debugger's markers) go to the first object; the others run here.
    void DoCommand(int id, const void* input, std::intptr_t a, void* output,
                   std::intptr_t b) override;

private:
    IRenderImpl* main_;  // the owner; outlives this object
};

}  // namespace Zel
