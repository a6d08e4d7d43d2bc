/*
 * Implements the host's wrappers for textures and render targets. Host references go through
 * TakeHostReference and GiveBackHostReference. These keep a hostRefs tally beside the object's own
 * count, so the host cannot give back more than it took. The render-target wrapper adds a depth
 * target that follows its colour target through AddRef, ReleaseRef, binding and Detach. It also
 * keeps a process-wide flag for whether a host target is bound, which BeginRendering sets and
 * EndRendering or Detach clears. BindTextureInterface tests for RenderTarget before TextureBase,
 * so a render target gets the render-target wrapper.
 */
#include "Host/TextureWrappers.h"

#include <atomic>

#include "Core/LogDispatch.h"
#include "Core/PathUtils.h"
#include "Core/ScopedLock.h"
#include "Device/RenderCodes.h"
#include "Host/HostMainLock.h"

namespace Zel {
namespace {

// Set by BeginRendering, cleared by EndRendering and Detach, and read by IsHostTargetBound.
std::atomic<bool> g_hostTargetBound{false};

int TakeHostReference(TextureBase& texture) {
    ++texture.hostRefs;
    // The qualified call reaches RefCountedObj's AddRef directly, not any override of it.
    return texture.RefCountedObj::AddRef();
}

int GiveBackHostReference(TextureBase& texture, const char* operation) {
    // The other references are the manager's, the materials' and the images': one given back
    // past the host's own would let a purge free the texture under them.
    if (texture.hostRefs == 0) {
        LogTyped(LOG_ENGINE_INIT, "%s;%s has no reference of the host's left to give back",
                 operation, texture.GetName().c_str());
        // A refused give-back answers the current count and changes nothing.
        return texture.GetRefCount();
    }
    --texture.hostRefs;
    return texture.DecRef();
}

}  // namespace

bool IsHostTargetBound() {
    return g_hostTargetBound.load();
}

template <class IX, class X, class W>
int ITextureImplRC<IX, X, W>::GetType() {
    X* texture = this->Bound();
    if (!texture)
        return 0;
    if (texture->IsRenderTarget())
        return 0;
    switch (texture->GetType()) {
        case 1:
            return 0;
        case 3:
            return 2;
        case 4:
            return 3;
        default:
            return 1;
    }
}

template <class IX, class X, class W>
void* ITextureImplRC<IX, X, W>::Lock(int level, std::int32_t* pitch) {
    X* texture = this->Bound();
    if (!texture)
        return nullptr;
    HostCallLock<"ITexture::Lock"> lock;
    void* bits = nullptr;
    std::int32_t rowPitch = 0;
    // On failure, pitch is left untouched.
    if (!texture->LockLevel(level, &rowPitch, &bits, nullptr, LockMode()))
        return nullptr;
    if (pitch)
        *pitch = rowPitch;
    return bits;
}

template <class IX, class X, class W>
void ITextureImplRC<IX, X, W>::Unlock() {
    if (X* texture = this->Bound()) {
        HostCallLock<"ITexture::Unlock"> lock;
        texture->UnlockLevel();
    }
}

template <class IX, class X, class W>
int ITextureImplRC<IX, X, W>::AddRef() {
    X* texture = this->Bound();
    if (!texture)
        return 0;
    HostCallLock<"ITexture::AddRef"> lock;
    return TakeHostReference(*texture);
}

template <class IX, class X, class W>
int ITextureImplRC<IX, X, W>::ReleaseRef() {
    X* texture = this->Bound();
    if (!texture)
        return 0;
    HostCallLock<"ITexture::ReleaseRef"> lock;
    return GiveBackHostReference(*texture, "ITexture::ReleaseRef");
}

template <class IX, class X, class W>
bool ITextureImplRC<IX, X, W>::SaveToFile(const char* path) {
    X* texture = this->Bound();
    if (!texture || !path)
        return false;
    // The image format is chosen from the path by ImageKindFromPath.
    return texture->SaveToFile(path, ImageKindFromPath(path));
}

template <class IX, class X, class W>
void* ITextureImplRC<IX, X, W>::GetDC() {
    X* texture = this->Bound();
    return texture ? static_cast<void*>(texture->GetDC()) : nullptr;
}

template <class IX, class X, class W>
void ITextureImplRC<IX, X, W>::ReleaseDC(void* dc) {
    if (X* texture = this->Bound())
        texture->ReleaseDC(static_cast<HDC>(dc));
}

template <class IX, class X, class W>
bool ITextureImplRC<IX, X, W>::ReloadFromFile(int width, int height, bool asynchronous) {
    X* texture = this->Bound();
    return texture && texture->ReloadFromFile(width, height, asynchronous);
}

// Explicit instantiations, since the member templates are defined in this file.
template class ITextureImplRC<ZelI::ITexture, TextureBase, TextureImplRC>;
template class ITextureImplRC<ZelI::IRenderTarget, RenderTarget, RenderTargetImplRC>;

int RenderTargetImplRC::Release() {
    // Release always answers 0 after detaching at once.
    Detach();
    return 0;
}

void RenderTargetImplRC::Detach() {
    // Released between BeginRendering and EndRendering: the drawing goes back to what the target
    // replaced, as EndRendering would have given it, before the target may go.
    if (RenderTarget* drawnInto = Bound(); drawnInto && drawnInto->IsBound()) {
        g_hostTargetBound.store(false);
        drawnInto->Unbind();
        if (depth_)
            depth_->Unbind();
    }
    // The depth target is released whether or not the target was bound.
    if (depth_) {
        depth_->ReleaseIfUnused();
        depth_ = nullptr;
    }
    RenderTarget* target = Bound();
    if (!target) {
        // Its target went without it: the host's release gives the wrapper back.
        Recycle();
        return;
    }
    // The carrier's link to this wrapper is cut before ReleaseIfUnused may free the target.
    Carrier(target)->SetBoundInterface(nullptr, nullptr);
    target->ReleaseIfUnused();
    ClearImpl();
    Recycle();
}

void RenderTargetImplRC::OnOwnerGone() {
    // The depth pointer is dropped without a release, so a later Detach does not touch it.
    depth_ = nullptr;
    ITextureImplRC::OnOwnerGone();
}

std::uint32_t RenderTargetImplRC::LockMode() const {
    return LO_NORMAL2;
}

int RenderTargetImplRC::AddRef() {
    RenderTarget* target = Bound();
    if (!target)
        return 0;
    // No host call lock is taken here, unlike the base AddRef.
    if (depth_)
        TakeHostReference(*depth_);
    return TakeHostReference(*target);
}

int RenderTargetImplRC::ReleaseRef() {
    RenderTarget* target = Bound();
    if (!target)
        return 0;
    // The depth target follows its colour target: both took the host's references together.
    if (depth_ && target->hostRefs != 0)
        GiveBackHostReference(*depth_, "IRenderTarget::ReleaseRef");
    return GiveBackHostReference(*target, "IRenderTarget::ReleaseRef");
}

void RenderTargetImplRC::BeginRendering(int slot) {
    RenderTarget* target = Bound();
    // Nothing is bound for a negative slot, an unset allowed check, or a check that answers false.
    if (!target || slot < 0 || !allowed_ || !allowed_())
        return;
    g_hostTargetBound.store(true);
    target->Bind(static_cast<std::uint32_t>(slot));
    // The depth target always binds at slot 0, whatever slot the colour target takes.
    if (depth_)
        depth_->Bind(0);
}

void RenderTargetImplRC::EndRendering() {
    RenderTarget* target = Bound();
    if (!target || !allowed_ || !allowed_())
        return;
    g_hostTargetBound.store(false);
    // Unbinds without checking IsBound, unlike Detach.
    target->Unbind();
    if (depth_)
        depth_->Unbind();
}

ZelI::ITexture* BindTextureInterface(RCInterfaceCarrier<ZelI::ITexture>* carrier) {
    // RenderTarget is tested first because a render target would also pass the TextureBase cast.
    if (auto* target = dynamic_cast<RenderTarget*>(carrier))
        return RenderTargetImplRC::Bind(target);
    if (auto* texture = dynamic_cast<TextureBase*>(carrier))
        return TextureImplRC::Bind(texture);
    return nullptr;
}

}  // namespace Zel
