/*
 * Samples one animated transform into an AnimationState, from one of two sources. The first is
 * keyed channels, whose per-frame tables point at the key in force. The second is a shared
 * compressed decoder, read through the state's own cursor. Evaluate turns the time into a frame
 * index and wraps or ends it by the state's loop bit. It then blends position linearly and
 * rotation by slerp, between that frame's key (or decoded frame) and the next. SetCompressedSource
 * and UnloadImpl switch the source, and the key counts, first and last positions and constants
 * follow whichever source is set.
 */
#include "Entity/Geometry/AnimationTrack.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Core/GlobalConfigManager.h"
#include "Core/Globals.h"
#include "Entity/Geometry/AnimationState.h"
#include "Entity/Geometry/CDecompress.h"
#include "Entity/Geometry/CompressedTrackCursor.h"
#include "Entity/Geometry/MeshSerializer.h"
#include "Entity/Geometry/TransformMath.h"
#include "Math/Matrix4.h"
#include "Math/Quaternion.h"

namespace Zel {

namespace {

// Assigning a default channel frees the key and frame-table vectors and resets firstKind, first
// and last to 0, 0 and -1.
template <class Key>
void Clear(AnimationTrack::Channel<Key>& channel) {
    channel = AnimationTrack::Channel<Key>();
}

// The fraction of the way from a to b that t lies, within [0, 1]; 0 when the two coincide, so
// that equal key times take the earlier key.
float Fraction(float t, float a, float b) {
    // Example: t 1.5 between a 1 and b 3 gives 0.25, t 4 clamps to 1, and t 0.5 gives 0. The
    // negated test also sends a NaN span to 0.
    const float span = b - a;
    if (!(span > 0.0f))
        return 0.0f;
    const float u = (t - a) / span;
    return u > 0.0f ? std::min(u, 1.0f) : 0.0f;
}

void Lerp3(float* out, const float* a, const float* b, float u) {
    for (int i = 0; i < 3; ++i) out[i] = (1.0f - u) * a[i] + u * b[i];
}

// The key in force at the frame from the channel's frame table; null when there is none.
template <class Key>
const Key* KeyAt(const AnimationTrack::Channel<Key>& channel, std::uint32_t frame,
                 std::size_t& index) {
    // A frame past the table's end, or an entry that is negative or indexes past the key array,
    // gives null; index is written only when a key is found.
    if (frame >= channel.frameKeys.size())
        return nullptr;
    const std::int32_t k = channel.frameKeys[frame];
    if (k < 0 || static_cast<std::size_t>(k) >= channel.keys.size())
        return nullptr;
    index = static_cast<std::size_t>(k);
    return &channel.keys[index];
}

void SamplePositionKeys(const AnimationTrack::Channel<AnimationTrack::VectorKey>& channel,
                        std::uint32_t frame, float t, float* out) {
    std::size_t k = 0;
    const AnimationTrack::VectorKey* key = KeyAt(channel, frame, k);
    // With no key in force the output is zeroed rather than left holding the previous pose.
    if (!key) {
        out[0] = out[1] = out[2] = 0.0f;
        return;
    }
    const float a[3] = {key->x, key->y, key->z};
    // The channel's last key has no successor to blend toward, so it holds as is.
    if (k + 1 >= channel.keys.size()) {
        std::copy(a, a + 3, out);
        return;
    }
    const AnimationTrack::VectorKey& next = channel.keys[k + 1];
    const float b[3] = {next.x, next.y, next.z};
    // The frame table only picks the key; the blend uses the key times. Example: keys at 0.0 and
    // 0.66 with time 0.33 give the point halfway between them.
    Lerp3(out, a, b, Fraction(t, key->time, next.time));
}

void SampleRotationKeys(const AnimationTrack::Channel<AnimationTrack::RotationKey>& channel,
                        std::uint32_t frame, float t, float* out) {
    std::size_t k = 0;
    const AnimationTrack::RotationKey* key = KeyAt(channel, frame, k);
    // No key in force gives the identity rotation, matching the default rotation of a state.
    if (!key) {
        out[0] = out[1] = out[2] = 0.0f;
        out[3] = 1.0f;
        return;
    }
    const float a[4] = {key->x, key->y, key->z, key->w};
    if (k + 1 >= channel.keys.size()) {
        std::copy(a, a + 4, out);
        return;
    }
    const AnimationTrack::RotationKey& next = channel.keys[k + 1];
    const float b[4] = {next.x, next.y, next.z, next.w};
    Quaternion::Slerp(out, a, b, Fraction(t, key->time, next.time));
}

// Decodes one frame of the track with a cursor of its own.
void DecodeAlone(const CDecompress* decoder, std::uint32_t track, std::uint32_t frame,
                 float* position) {
    // A fresh cursor leaves every state's cursor where it was. On a decoder fault the output keeps
    // what the caller put there, which is the base position in both callers.
    CompressedTrackCursor cursor(decoder, track);
    if (cursor.MoveTo(frame) == CodecFault::None)
        std::copy(cursor.GetPosition(0), cursor.GetPosition(0) + 3, position);
}

}  // namespace

AnimationTrack::AnimationTrack(CResourceManager* manager, std::string_view name,
                               std::string_view group, std::uint32_t handle)
    : Animation(manager, name, group, handle) {}

AnimationTrack::~AnimationTrack() = default;

std::uint32_t AnimationTrack::GetSize() {
    // Computed in 64 bits. Example: 10 position, 2 scale and 5 rotation keys give 332 + 20 x 12 +
    // 24 x 5 = 692.
    const std::uint64_t size = kBaseSize + 20ull * (GetPositionKeyCount() + scale_.keys.size()) +
                               24ull * GetRotationKeyCount();
    // Sizes beyond 32 bits saturate at the largest 32-bit value instead of wrapping.
    return size > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<std::uint32_t>(size);
}

bool AnimationTrack::LoadImpl() {
    // A null serializer makes the load fail instead of touching the track.
    MeshSerializer* serializer = Globals::Find(&Globals::GetMeshSerializer);
    return serializer && serializer->LoadAnimationTrack(*this, GetLoadPath());
}

void AnimationTrack::UnloadImpl() {
    // The flags and decoderTrack_ keep their values.
    frameInterval_ = kDefaultFrameInterval;
    length_ = 0.0f;
    frameCount_ = 0;
    ClearKeys();
    // Clearing the decoder sends the key counts and Evaluate back to the keyed channels, which are
    // now empty.
    decoder_ = nullptr;
    compressedPositionKeys_ = compressedRotationKeys_ = 0;
}

void AnimationTrack::SetCompressedSource(const CDecompress* decoder, std::uint32_t track,
                                         const TrackDescriptor& descriptor) {
    ClearKeys();
    decoder_ = decoder;
    decoderTrack_ = track;
    frameCount_ = descriptor.frameCount;
    frameInterval_ = descriptor.frameInterval;
    // Example: 31 frames at 0.033 s give 30 x 0.033 = 0.99 s. Zero frames give 0, avoiding the
    // unsigned wrap of 0 - 1.
    length_ = frameCount_ == 0 ? 0.0f : static_cast<float>(frameCount_ - 1) * frameInterval_;
    compressedPositionKeys_ = descriptor.positionKeyCount;
    compressedRotationKeys_ = descriptor.rotationKeyCount;
    SetBaseTransform(descriptor.constantPosition, descriptor.constantRotation, descriptor.scale);
    // The constant bit is set only when neither position nor rotation animates; every other flag
    // bit is kept.
    const bool constant = !descriptor.AnimatesPosition() && !descriptor.AnimatesRotation();
    flags_ = constant ? (flags_ | kConstant) : (flags_ & ~kConstant);
}

bool AnimationTrack::HasValidTiming() const {
    // The negated comparison rejects NaN as well as a negative length; infinity is rejected by the
    // separate test.
    if (!(length_ >= 0.0f) || std::isinf(length_))
        return false;
    return frameCount_ == 0 || (frameInterval_ > 0.0f && std::isfinite(frameInterval_));
}

void AnimationTrack::FillConstants(AnimationState& state) const {
    // Only channels without keys receive the base pose; animated channels are left for Evaluate to
    // write.
    if (GetPositionKeyCount() == 0)
        std::copy(GetBasePosition(), GetBasePosition() + 3, state.GetPosition());
    if (GetRotationKeyCount() == 0)
        std::copy(GetBaseRotation(), GetBaseRotation() + 4, state.GetRotation());
}

void AnimationTrack::GetFirstPosition(float* out) const {
    // The base position goes in first, so an empty channel or a faulting decode leaves it as the
    // answer.
    std::copy(GetBasePosition(), GetBasePosition() + 3, out);
    if (GetPositionKeyCount() == 0)
        return;
    if (decoder_) {
        DecodeAlone(decoder_, decoderTrack_, 0, out);
        return;
    }
    const VectorKey& key = position_.keys.front();
    out[0] = key.x, out[1] = key.y, out[2] = key.z;
}

void AnimationTrack::GetLastPosition(float* out) const {
    std::copy(GetBasePosition(), GetBasePosition() + 3, out);
    if (GetPositionKeyCount() == 0)
        return;
    if (decoder_) {
        // With zero frames there is no last frame to decode, and the base position stands.
        if (frameCount_ != 0)
            DecodeAlone(decoder_, decoderTrack_, frameCount_ - 1, out);
        return;
    }
    const VectorKey& key = position_.keys.back();
    out[0] = key.x, out[1] = key.y, out[2] = key.z;
}

void AnimationTrack::Evaluate(float& time, AnimationState& state) {
    // While the switch is off, neither the time argument nor the state changes.
    if (!IsGlobalSwitchOn(kUpdateTrackAnimationsSwitch))
        return;
    // Only keyed tracks stop at an ended state; a compressed track keeps sampling and re-applies
    // the end rule below.
    if (!decoder_ && state.HasEnded())
        return;
    // A negative or NaN time starts the track.
    if (!(time >= 0.0f))
        time = 0.0f;
    // A state that does not loop ends at the length, where it takes the final pose (the pose
    // would otherwise be stale when play jumps straight to the end).
    bool ending = false;
    // Example: length 1.0 and time 1.2. A looping state restarts at 0, not 0.2. Any other state is
    // held at 1.0 and marked ended.
    if (time >= length_) {
        if (state.IsLooping()) {
            time = 0.0f;
        } else {
            state.SetEnded(true);
            time = length_;
            ending = true;
        }
    }
    state.SetTime(time);
    // The clamped or wrapped time is stored, but with no frames or no usable interval the pose
    // stays as it was.
    if (frameCount_ == 0 || !(frameInterval_ > 0.0f))
        return;
    // Dividing in double and capping at 4e18 keeps the value within range of the 64-bit conversion
    // for very large times.
    const auto whole =
        static_cast<std::uint64_t>(std::min(static_cast<double>(time) / frameInterval_, 4.0e18));
    // Example: 10 frames at 0.5 s. An ending time of 5.0 gives whole 10, clamped to frame 9. A
    // keyed track whose length exceeds its frames wraps, so time 6.2 gives whole 12 and frame 2.
    const std::uint32_t frame =
        ending ? static_cast<std::uint32_t>(std::min<std::uint64_t>(whole, frameCount_ - 1))
               : static_cast<std::uint32_t>(whole % frameCount_);
    // The last frame has no next frame, so below it is copied rather than blended.
    const bool last = frame + 1 >= frameCount_;
    if (decoder_) {
        CompressedTrackCursor& cursor = state.GetCursor();
        // A state first used with another decoder or track has its cursor rebound before moving.
        if (cursor.GetDecoder() != decoder_ || cursor.GetTrack() != decoderTrack_)
            cursor.Bind(decoder_, decoderTrack_);
        // On a decode fault the time is already stored, but the pose keeps its previous values.
        if (cursor.MoveTo(frame) != CodecFault::None)
            return;
        const float frameStart = static_cast<float>(frame) * frameInterval_;
        // Example: frame 3 at interval 0.5 starts at 1.5, so time 1.6 blends 0.2 of the way toward
        // the next frame.
        const float u = Fraction(time, frameStart, frameStart + frameInterval_);
        // Cursor slots 0 and 1 are blended as this frame and the next. A channel with no
        // compressed keys is not written, and keeps the constants FillConstants gave it.
        if (compressedPositionKeys_ != 0) {
            if (last)
                std::copy(cursor.GetPosition(0), cursor.GetPosition(0) + 3, state.GetPosition());
            else
                Lerp3(state.GetPosition(), cursor.GetPosition(0), cursor.GetPosition(1), u);
        }
        if (compressedRotationKeys_ != 0) {
            if (last)
                std::copy(cursor.GetRotation(0), cursor.GetRotation(0) + 4, state.GetRotation());
            else
                Quaternion::Slerp(state.GetRotation(), cursor.GetRotation(0), cursor.GetRotation(1),
                                  u);
        }
        return;
    }
    // Each keyed channel is sampled only when it has keys, so an empty channel keeps the state's
    // current values.
    if (!position_.keys.empty())
        SamplePositionKeys(position_, frame, time, state.GetPosition());
    if (!rotation_.keys.empty())
        SampleRotationKeys(rotation_, frame, time, state.GetRotation());
}

void AnimationTrack::ClearKeys() {
    Clear(position_);
    Clear(rotation_);
    Clear(scale_);
}

void AnimationTrack::TransformKeys(const float* matrix) {
    // Inverse works in place, so the matrix is copied first and the caller's matrix stays
    // untouched.
    float inverse[16];
    std::memcpy(inverse, matrix, sizeof inverse);
    Matrix4::Inverse(inverse);
    float scale[3], q[4], t[3];
    Matrix4::Decompose(inverse, scale, q, t);
    // Each position key is scaled per axis, rotated by q and then offset by t.
    for (VectorKey& key : position_.keys) {
        const float scaled[3] = {key.x * scale[0], key.y * scale[1], key.z * scale[2]};
        float turned[3];
        RotateByQuaternion(q, scaled, turned);
        key.x = turned[0] + t[0];
        key.y = turned[1] + t[1];
        key.z = turned[2] + t[2];
    }
    // Rotation keys are premultiplied by q; scale keys are not changed by this call.
    for (RotationKey& key : rotation_.keys) {
        const float r[4] = {key.x, key.y, key.z, key.w};
        float out[4];
        MultiplyQuaternions(q, r, out);
        key.x = out[0];
        key.y = out[1];
        key.z = out[2];
        key.w = out[3];
    }
}

}  // namespace Zel
