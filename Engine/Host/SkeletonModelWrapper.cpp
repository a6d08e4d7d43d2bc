/*
 * Defines the out-of-line members of the skinned-model wrapper template, shared by the
 * skeleton-model and actor wrappers. Nearly every method checks that a node is bound, then
 * forwards to the SkeletonModel-side call and turns engine objects into host interfaces through
 * their HandOutInterface. Calls that play, list or look up animations, or change the custom image,
 * hold a HostCallLock named after the call. SetCustomTexture reads the host texture's pixels
 * through ReadTexturePixels and hands the repacked bytes to the model. The two explicit
 * instantiations at the end are the only ones this file provides.
 */
#include <string>
#include <vector>

#include "Core/LogDispatch.h"
#include "Device/PixelFormat.h"
#include "Entity/Character/AnimationChannel.h"
#include "Entity/Geometry/Action.h"
#include "Entity/Geometry/BoneState.h"
#include "Entity/Texture/TextureBase.h"
#include "Host/ActorWrapper.h"
#include "Host/AnimationWrappers.h"
#include "Host/HostMainLock.h"
#include "Host/SceneNodeWrappers.h"
#include "Interface/IAction.h"
#include "Interface/IAnimationChannel.h"
#include "Interface/ITexture.h"

namespace Zel {

namespace {

// Null gives null; otherwise the object's own interface. The return type is deduced per object
// type, so actions and channels each get their matching interface pointer.
template <class X>
auto* InterfaceOf(X* object) {
    return object ? object->HandOutInterface() : nullptr;
}

// The 4x4 identity, row after row, that GetBoneWorldMatrix answers while no node is bound.
const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Level 0 of a 32-bit texture as R, G, B, A bytes, row after row; empty when it cannot be read.
std::vector<std::uint8_t> ReadTexturePixels(TextureBase& texture) {
    const int format = texture.GetFormat();
    const int width = texture.GetWidth(), height = texture.GetHeight();
    std::vector<std::uint8_t> rgba;
    // Only A8R8G8B8 and X8R8G8B8 are read, at a positive size; anything else is logged and gives
    // an empty vector, which makes the caller do nothing.
    if ((format != PF_A8R8G8B8 && format != PF_X8R8G8B8) || width <= 0 || height <= 0) {
        LogTyped(LOG_ENGINE_INIT, "SetCustomTexture: texture %s is not a 32-bit texture",
                 texture.GetName().c_str());
        return rgba;
    }
    std::int32_t pitch = 0;
    void* bits = nullptr;
    // A failed lock gives an empty vector without a log line.
    if (!texture.LockLevel(0, &pitch, &bits, nullptr, LO_READ_ONLY))
        return rgba;
    // A pitch shorter than a packed row leaves the vector empty, though the lock is still released
    // below.
    if (pitch >= width * 4) {
        rgba.resize(std::size_t(width) * std::size_t(height) * 4);
        for (int y = 0; y < height; ++y) {
            // Source rows are pitch bytes apart and output rows are packed. With width 3 and pitch
            // 16, source row 1 starts at byte 16 and output row 1 at byte 12.
            const auto* row = static_cast<const std::uint8_t*>(bits) + std::size_t(pitch) * y;
            std::uint8_t* out = rgba.data() + std::size_t(width) * 4 * y;
            for (int x = 0; x < width; ++x, row += 4, out += 4) {
                // Source bytes 2, 1 and 0 become R, G and B, so each pixel's red, green and blue
                // end up in that order.
                out[0] = row[2];
                out[1] = row[1];
                out[2] = row[0];
                // X8R8G8B8 carries no alpha, so every pixel is made opaque.
                out[3] = format == PF_X8R8G8B8 ? 0xFF : row[3];
            }
        }
    }
    // Reached on every path after a successful lock, including the pitch refusal.
    texture.UnlockLevel();
    return rgba;
}

}  // namespace

template <class IX, class X, class W>
const float* ISkeletonModelImplRC<IX, X, W>::GetBoneWorldMatrix(std::uint32_t bone) {
    // While unbound this gives the identity rather than null, unlike the bone-state rows below.
    return Node() ? Node()->GetBoneWorldMatrix(bone) : kIdentity;
}

template <class IX, class X, class W>
const float* ISkeletonModelImplRC<IX, X, W>::GetBoneSkinMatrix(std::uint32_t bone) {
    // State is null while unbound or when the node has no state for the bone.
    BoneState* state = this->State(bone);
    return state ? state->skinMatrix : nullptr;
}

template <class IX, class X, class W>
const float* ISkeletonModelImplRC<IX, X, W>::GetBoneTranslation(std::uint32_t bone) {
    BoneState* state = this->State(bone);
    return state ? state->translation : nullptr;
}

template <class IX, class X, class W>
const float* ISkeletonModelImplRC<IX, X, W>::GetBoneRotation(std::uint32_t bone) {
    BoneState* state = this->State(bone);
    return state ? state->rotation : nullptr;
}

template <class IX, class X, class W>
void ISkeletonModelImplRC<IX, X, W>::PlayAnimation(const char* name) {
    HostCallLock<"ISkeletonModel::PlayAnimation"> lock;
    // The defaults are full weight, slot -1 and no flags.
    PlayAnimationEx(name, 1.0f, -1, 0);
}

template <class IX, class X, class W>
void ISkeletonModelImplRC<IX, X, W>::PlayAnimationEx(const char* name, float weight,
                                                     std::int32_t slot, std::uint32_t flags) {
    HostCallLock<"ISkeletonModel::PlayAnimationEx"> lock;
    if (Node() && name)
        Node()->PlayAnimation(name, weight, slot, flags);
}

template <class IX, class X, class W>
void ISkeletonModelImplRC<IX, X, W>::GetExtraAnimation(std::uint32_t slot, ZelI::IAction** action,
                                                       float* time) {
    // When there is no extra action, the time is written as 0 whatever the node left in at.
    float at = 0.0f;
    Action* extra = Node() ? Node()->GetExtraAnimation(slot, &at) : nullptr;
    if (action)
        *action = InterfaceOf(extra);
    if (time)
        *time = extra ? at : 0.0f;
}

template <class IX, class X, class W>
ZelI::IAction* ISkeletonModelImplRC<IX, X, W>::GetMainAction() {
    // Null while unbound or when the model has no main action.
    return Node() ? InterfaceOf(Node()->GetMainAction()) : nullptr;
}

template <class IX, class X, class W>
ZelI::IAnimation* ISkeletonModelImplRC<IX, X, W>::GetMainActionPart(std::uint32_t index) {
    // Only the part is handed out: the host was not given the action here, and will not give
    // it back.
    Action* main = Node() ? Node()->GetMainAction() : nullptr;
    if (!main)
        return nullptr;
    // The part shows the pose of the model's main time from the first read on.
    Node()->SampleMainActionParts();
    // Hands out part index of the main action, whose parts were just sampled at the main time.
    return HandOutActionPart(main, index);
}

template <class IX, class X, class W>
void ISkeletonModelImplRC<IX, X, W>::SetMainTime(float seconds) {
    if (Node())
        Node()->SetMainTime(seconds);
}

template <class IX, class X, class W>
void ISkeletonModelImplRC<IX, X, W>::SetBlendLength(float seconds) {
    if (Node())
        Node()->SetBlendLength(seconds);
}

template <class IX, class X, class W>
void ISkeletonModelImplRC<IX, X, W>::SetHeadLookTarget(const float* target) {
    if (Node() && target)
        Node()->SetHeadLookTarget(target);
}

template <class IX, class X, class W>
void ISkeletonModelImplRC<IX, X, W>::SetSpineLookTarget(const float* target) {
    if (Node() && target)
        Node()->SetSpineLookTarget(target);
}

template <class IX, class X, class W>
const float* ISkeletonModelImplRC<IX, X, W>::GetHeadLookTarget() {
    return Node() ? Node()->GetHeadLookTarget() : nullptr;
}

template <class IX, class X, class W>
const float* ISkeletonModelImplRC<IX, X, W>::GetSpineLookTarget() {
    return Node() ? Node()->GetSpineLookTarget() : nullptr;
}

template <class IX, class X, class W>
ZelI::IAction* ISkeletonModelImplRC<IX, X, W>::GetAnimation(const char* name) {
    HostCallLock<"ISkeletonModel::GetAnimation"> lock;
    return Node() && name ? InterfaceOf(Node()->GetAnimation(name)) : nullptr;
}

template <class IX, class X, class W>
ZelI::IAnimationChannel* ISkeletonModelImplRC<IX, X, W>::GetChannel(std::uint32_t index) {
    return Node() ? InterfaceOf(Node()->GetChannel(index)) : nullptr;
}

template <class IX, class X, class W>
void ISkeletonModelImplRC<IX, X, W>::ResetChannels() {
    if (Node())
        Node()->GetChannels();
}

template <class IX, class X, class W>
void ISkeletonModelImplRC<IX, X, W>::SetOverrideChannel(std::uint32_t index) {
    if (Node())
        Node()->SetOverrideChannel(index);
}

template <class IX, class X, class W>
std::intptr_t ISkeletonModelImplRC<IX, X, W>::GetOverrideChannel() {
    // The node's override-channel value is widened to the pointer-sized integer the interface
    // returns.
    return Node() ? static_cast<std::intptr_t>(Node()->GetOverrideChannel()) : 0;
}

template <class IX, class X, class W>
void ISkeletonModelImplRC<IX, X, W>::SetHostWord(std::intptr_t word) {
    if (Node())
        Node()->SetHostWord(word);
}

template <class IX, class X, class W>
std::intptr_t ISkeletonModelImplRC<IX, X, W>::GetHostWord() {
    return Node() ? Node()->GetHostWord() : 0;
}

template <class IX, class X, class W>
std::uint32_t ISkeletonModelImplRC<IX, X, W>::GetAnimationIds(const char** ids,
                                                              std::uint32_t capacity) {
    HostCallLock<"ISkeletonModel::GetAnimationIds"> lock;
    // A null array gives 0. capacity is passed through unchanged, so bounding the writes is left
    // to the node.
    return Node() && ids ? Node()->GetAnimationIds(ids, capacity) : 0;
}

template <class IX, class X, class W>
std::uint32_t ISkeletonModelImplRC<IX, X, W>::GetAnimationNames(char* buffer, std::uint32_t count,
                                                                std::uint32_t width) {
    HostCallLock<"ISkeletonModel::GetAnimationNames"> lock;
    return Node() && buffer ? Node()->GetAnimationNames(buffer, count, width) : 0;
}

template <class IX, class X, class W>
void ISkeletonModelImplRC<IX, X, W>::ApplyBoneScale(const float* scale, const char* bone) {
    // scale[0] along the bone's length, scale[1] on both cross axes.
    if (Node() && scale && bone)
        Node()->ApplyBoneScale(bone, scale[1], scale[1], scale[0]);
}

template <class IX, class X, class W>
void ISkeletonModelImplRC<IX, X, W>::DrawBoneAxes(const char* bone, const float* colour,
                                                  float length) {
    if (Node() && bone && colour)
        Node()->DrawBoneAxes(bone, colour, length);
}

template <class IX, class X, class W>
void ISkeletonModelImplRC<IX, X, W>::SetCustomTexture(ZelI::ITexture* texture) {
    HostCallLock<"ISkeletonModel::SetCustomTexture"> lock;
    // A null texture, or one with no bound TextureBase, ends the call before any read.
    TextureBase* source = UnwrapInterface<TextureBase>(texture);
    if (!Node() || !source)
        return;
    // An empty result (wrong format, failed lock, short pitch) leaves the model's current image as
    // it was.
    const std::vector<std::uint8_t> rgba = ReadTexturePixels(*source);
    // The qualified call always runs SkeletonModel's own SetCustomTexture, even when X is a
    // derived class such as Actor. Width and height are read again from the same texture whose
    // pixels were just packed.
    if (!rgba.empty())
        Node()->SkeletonModel::SetCustomTexture(std::uint32_t(source->GetWidth()),
                                                std::uint32_t(source->GetHeight()), rgba.data(),
                                                rgba.size());
}

template <class IX, class X, class W>
void ISkeletonModelImplRC<IX, X, W>::ClearCustomTexture() {
    HostCallLock<"ISkeletonModel::ClearCustomTexture"> lock;
    if (Node())
        Node()->ClearCustomTexture();
}

// The template is defined in this file only, so these explicit instantiations are the ones other
// files can link against: one for skeleton models and one for actors.
template class ISkeletonModelImplRC<ZelI::ISkeletonModel, SkeletonModel, SkeletonModelImplRC>;
template class ISkeletonModelImplRC<ZelI::IActor, Actor, IActorImplRC>;

}  // namespace Zel
