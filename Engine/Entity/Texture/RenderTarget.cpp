#include "Entity/Texture/RenderTarget.h"

#include "Core/Globals.h"
#include "Device/ClearRecord.h"
#include "Device/IRenderSystem.h"
#include "Device/PixelFormat.h"
#include "Device/RenderDevice.h"
#include "Entity/Texture/SceneFrame.h"

namespace Zel {
namespace {

// The last target bound of those still bound (RenderTarget::LinkBound).
constinit RenderTarget* g_lastBound = nullptr;

}  // namespace

void RenderTarget::LinkBound() {
    nextBound_ = g_lastBound;
    g_lastBound = this;
}

void RenderTarget::UnlinkBound() {
    for (RenderTarget** link = &g_lastBound; *link; link = &(*link)->nextBound_)
        if (*link == this) {
            *link = nextBound_;
            break;
        }
    nextBound_ = nullptr;
}

RenderTarget::RenderTarget(std::uint32_t pool, RenderDevice* device, std::uint32_t isDepthStencil)
    : TextureBase(pool, nullptr, 2), renderDevice_(device), isDepthStencil_(isDepthStencil) {
    // Kept as it is: render targets are looked up by this exact name.
    name_ = "RT";
}

RenderTarget::~RenderTarget() {
    // A target bound over this one must not put it back once it is gone.
    HandOverSavedTarget(IsBound() ? previous_ : nullptr, previousViewport_, previousScissor_);
    UnlinkBound();
    if (!renderDevice_)
        return;
    // Every slot the device has, whatever the capability record says, so none is left dangling.
    for (std::uint32_t slot = 0; slot < RenderDevice::kColourTargetSlots; ++slot)
        if (renderDevice_->GetRenderTarget(slot) == this)
            renderDevice_->SetRenderTarget(slot, nullptr);
    if (renderDevice_->GetDepthStencilSurface() == this)
        renderDevice_->SetDepthStencilSurface(nullptr);
}

IRenderSystem* RenderTarget::TargetRenderSystem() {
    return SceneFrame::GetRenderSystem();
}

namespace {

// The device's scissor rectangle, which taking colour slot 0 sets to the whole target.
std::optional<ScissorRect> CurrentScissor(IRenderSystem& system) {
    RenderDevice* device = system.GetRenderDevice();
    if (ScissorRect scissor; device && device->GetScissorRect(scissor))
        return scissor;
    return std::nullopt;
}

void RestoreScissor(IRenderSystem& system, const std::optional<ScissorRect>& scissor) {
    if (RenderDevice* device = system.GetRenderDevice(); device && scissor)
        device->SetScissorRect(scissor->left, scissor->right, scissor->top, scissor->bottom);
}

}  // namespace

void RenderTarget::ClearColour(float r, float g, float b, float a) {
    IRenderSystem* system = TargetRenderSystem();
    if (!system)
        return;
    const float rgba[4] = {r, g, b, a};
    if (IsDepthStencil()) {
        // Bound as a colour target a depth surface would clear nothing it holds.
        RenderTarget* saved = system->GetDepthStencilSurface();
        system->SetDepthStencilSurface(this);
        const std::uint32_t flags =
            CLEAR_DEPTH | (GetFormat() == int(PF_D24S8) ? CLEAR_STENCIL : 0u);
        system->Clear(flags, rgba, 1.0f, 0);
        system->SetDepthStencilSurface(saved);
        return;
    }
    RenderTarget* saved = system->GetRenderTarget(0);
    const ViewportRect viewport = system->GetViewport();
    const std::optional<ScissorRect> scissor = CurrentScissor(*system);
    system->SetRenderTarget(0, this);
    system->Clear(CLEAR_COLOUR, rgba, 1.0f, 0);
    system->SetRenderTarget(0, saved);
    // Taking slot 0 set the device's viewport and scissor rectangle to the whole target: the
    // host's (or the engine's) hold again, as GetViewport still answers.
    system->SetViewport(viewport.x, viewport.y, viewport.width, viewport.height);
    RestoreScissor(*system, scissor);
}

void RenderTarget::Bind(std::uint32_t slot) {
    IRenderSystem* system = TargetRenderSystem();
    if (IsBound() || !system)
        return;
    targetFlags_ |= kBound;
    LinkBound();
    boundSlot_ = slot;
    if (IsDepthStencil()) {
        previous_ = system->GetDepthStencilSurface();
        system->SetDepthStencilSurface(this);
    } else {
        previous_ = system->GetRenderTarget(slot);
        previousViewport_ = system->GetViewport();
        previousScissor_ = CurrentScissor(*system);
        system->SetRenderTarget(slot, this);
    }
}

bool RenderTarget::HandOverSavedTarget(RenderTarget* saved, const ViewportRect& viewport,
                                       const std::optional<ScissorRect>& scissor) {
    bool handed = false;
    for (RenderTarget* other = g_lastBound; other; other = other->nextBound_) {
        if (other == this || other->previous_ != this)
            continue;
        other->previous_ = saved;
        other->previousViewport_ = viewport;
        other->previousScissor_ = scissor;
        handed = true;
    }
    return handed;
}

void RenderTarget::Unbind() {
    if (!IsBound())
        return;
    targetFlags_ &= ~kBound;
    UnlinkBound();
    // Another target was bound over this one and still draws: it keeps its place, and puts back
    // what this one replaced when it is unbound in its turn.
    if (HandOverSavedTarget(previous_, previousViewport_, previousScissor_)) {
        previous_ = nullptr;
        return;
    }
    if (IRenderSystem* system = TargetRenderSystem()) {
        if (IsDepthStencil()) {
            system->SetDepthStencilSurface(previous_);
        } else {
            system->SetRenderTarget(boundSlot_, previous_);
            // The host's viewport (or the engine's) holds again, as GetViewport still answers.
            const ViewportRect& v = previousViewport_;
            system->SetViewport(v.x, v.y, v.width, v.height);
            // So does the scissor rectangle, which the binding set to the whole target.
            RestoreScissor(*system, previousScissor_);
        }
    }
    previous_ = nullptr;
}

}  // namespace Zel
