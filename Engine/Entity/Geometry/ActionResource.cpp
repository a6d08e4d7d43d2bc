/*
 * Turns one action file into per-bone tracks. LoadImpl first tries the manager's reader or the
 * binary reader, then falls back to an ASE build against the bound skeleton. LoadFromArgument
 * reads a chunk from a library stream instead. ReadCompressed builds tracks that point into a
 * CDecompress decoder, which the resource keeps alive alongside them. The skeleton reference is
 * shared through the skeleton manager. ClearTracks empties the resource and keeps that reference,
 * while UnloadImpl also gives the reference back.
 */
#include "Entity/Geometry/ActionResource.h"

#include <cmath>

#include "Core/Globals.h"
#include "Core/LogDispatch.h"
#include "Entity/Geometry/ActionManager.h"
#include "Entity/Geometry/AnimationTrack.h"
#include "Entity/Geometry/Bone.h"
#include "Entity/Geometry/CDecompress.h"
#include "Entity/Geometry/IOActionBin.h"
#include "Entity/Geometry/MeshSerializer.h"
#include "Entity/Geometry/Skeleton.h"
#include "Entity/Geometry/SkeletonManager.h"

namespace Zel {

namespace {

// The fixed part of the size estimate; GetSize adds each track's own size to it.
constexpr std::uint32_t kResourceBaseSize = 144;

}  // namespace

ActionResource::ActionResource(CResourceManager* manager, std::string_view name,
                               std::string_view group, std::uint32_t handle)
    : CResource(manager, name, group, handle) {}

ActionResource::~ActionResource() {
    UnloadImpl();
}

std::uint32_t ActionResource::GetSize() {
    // The sum is taken in 64 bits so many large tracks cannot wrap, and is then clamped to the
    // 32-bit maximum.
    std::uint64_t size = kResourceBaseSize;
    for (const std::unique_ptr<AnimationTrack>& track : tracks_) size += track->GetSize();
    return size > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<std::uint32_t>(size);
}

bool ActionResource::LoadImpl() {
    const std::string& path = GetLoadPath();
    const int kind = GetActionFileKind(path);
    ActionManager* manager = dynamic_cast<ActionManager*>(GetManager());
    bool read = false;
    // Kind 2 skips both binary readers and goes straight to the ASE build; kind 1 uses IOActionBin
    // even when the manager has a reader; any other kind prefers the manager's reader for the
    // path.
    if (kind != 2) {
        if (kind != 1 && manager && manager->HasReader(path))
            read = manager->ReadActionFile(*this, path);
        else
            read = IOActionBin::ReadAction(*this, path);
    }
    if (read)
        return true;
    // What the binary readers did not take may be an ASE scene, whatever its name; it is built
    // against the bound skeleton, which the manager holds. Under another name it counts only
    // when it gives tracks: the text reader takes any bytes, and a damaged binary file must not
    // pass for an empty action.
    ClearTracks();
    MeshSerializer* serializer = Globals::Find(&Globals::GetMeshSerializer);
    const bool built = serializer && skeleton_ &&
                       serializer->LoadActionFromAse(*this, skeleton_->GetName(), path);
    // Example: kind 0 whose binary read failed and whose ASE build succeeds with no tracks is
    // cleared and answers false; kind 2 answers the build's result even with no tracks.
    if (kind == 2 || (built && !tracks_.empty()))
        return built;
    ClearTracks();
    return false;
}

bool ActionResource::LoadFromArgument(IZelStream* library) {
    if (!library)
        return false;
    std::string actionName, fileName;
    const bool ok = IOActionBin::ReadActionResource(*this, actionName, fileName, library);
    if (!ok)
        ClearTracks();
    return ok;
}

void ActionResource::ClearTracks() {
    boneIds_.clear();
    tracks_.clear();
    length_ = 0.0f;
    // Tracks are cleared before the decoder because compressed tracks hold a pointer to it, so no
    // track is left pointing at a freed decoder.
    decoder_.reset();
}

void ActionResource::UnloadImpl() {
    ClearTracks();
    // Binding null hands the held skeleton reference back through the skeleton manager.
    BindSkeleton(nullptr);
}

void ActionResource::BindSkeleton(Skeleton* skeleton) {
    // Rebinding the same skeleton returns early; otherwise the reference it is about to keep would
    // be released.
    if (skeleton_ == skeleton)
        return;
    if (skeleton_) {
        SkeletonManager* skeletons = Globals::Find(&Globals::GetSkeletonManager);
        if (skeletons)
            skeletons->ReleaseShared(skeleton_);
    }
    skeleton_ = skeleton;
}

void ActionResource::ReplaceSkeleton(std::string_view name) {
    if (SkeletonManager* skeletons = Globals::Find(&Globals::GetSkeletonManager))
        skeletons->ReplaceShared(skeleton_, name);
}

bool ActionResource::ReadCompressed(const std::uint8_t* data, std::size_t size) {
    // A decoder already present means the tracks point into it, so a second read is refused rather
    // than replacing it under them.
    if (decoder_)
        return false;
    if (!skeleton_) {
        LogError("ActionResource %s: no skeleton to read the compressed action against",
                 GetName().c_str());
        return false;
    }
    auto decoder = std::make_unique<CDecompress>();
    decoder->SetBuffer(data, size);
    float length = 0.0f;
    std::uint32_t count = 0;
    std::vector<std::int32_t> bones;
    // The header is read against the skeleton's bone count and yields the length, the track count
    // and the bone index of each track.
    if (decoder->ReadHeader(skeleton_->GetBoneCount(), length, count, bones) != CodecFault::None)
        return false;
    // The header cannot tell a file cut short from a whole one: an action whose frames cannot
    // all be read is refused now rather than played with frames that do not decode.
    if (decoder->CheckTracks() != CodecFault::None) {
        LogError("ActionResource %s: refused for its frame data", GetName().c_str());
        return false;
    }
    // The negated test catches NaN as well as negatives, and isinf catches +infinity; a NaN length
    // is therefore refused.
    if (!(length >= 0.0f) || std::isinf(length)) {
        LogError("ActionResource %s: refused for its length %f", GetName().c_str(),
                 static_cast<double>(length));
        return false;
    }
    std::vector<std::unique_ptr<AnimationTrack>> tracks;
    std::vector<std::int32_t> ids;
    // Bounded by both the header's count and the bone list, so a header claiming more tracks than
    // bone ids never indexes past the list.
    for (std::uint32_t i = 0; i < count && i < bones.size(); ++i) {
        const TrackDescriptor* descriptor = decoder->FindTrackDescriptor(i);
        if (!descriptor)
            continue;
        // The track has no manager and no name; its data is the decoder's track i, read through
        // the pointer set on the next line.
        auto track = std::make_unique<AnimationTrack>(nullptr, "", "", 0);
        track->SetCompressedSource(decoder.get(), i, *descriptor);
        if (!track->HasValidTiming()) {
            LogError("ActionResource %s: track %u refused for its frame interval %f",
                     GetName().c_str(), i, static_cast<double>(descriptor->frameInterval));
            continue;
        }
        // A bone whose position does not animate takes a constant position derived from the
        // matching bone of the bound skeleton.
        if (!descriptor->AnimatesPosition()) {
            float position[3];
            descriptor->ConstantPositionFor(
                skeleton_->GetBone(static_cast<std::uint32_t>(bones[i])), position);
            track->SetBaseTransform(position, descriptor->constantRotation, descriptor->scale);
        }
        tracks.push_back(std::move(track));
        ids.push_back(bones[i]);
    }
    // Nothing is committed until every check has passed, so each early return above leaves the
    // decoder, length and tracks untouched.
    decoder_ = std::move(decoder);
    length_ = length;
    // tracks and ids were pushed together, so index i pairs each track with its bone.
    for (std::size_t i = 0; i < tracks.size(); ++i) AddTrack(std::move(tracks[i]), ids[i]);
    return true;
}

void ActionResource::AddTrack(std::unique_ptr<AnimationTrack> track, std::int32_t boneId) {
    // A null track is dropped so that tracks_ and boneIds_ stay the same length.
    if (!track)
        return;
    tracks_.push_back(std::move(track));
    boneIds_.push_back(boneId);
}

const char* ActionResource::GetBoneName(std::uint32_t n) const {
    if (!skeleton_) {
        LogTyped(LOG_ENGINE_INIT, "const char* ActionResource::GetBoneName(int n) m_pSkeleton为空");
        return nullptr;
    }
    const std::int32_t id = GetBoneId(n);
    // GetBoneId answers -1 out of range, and that case is kept from the skeleton lookup.
    const Bone* bone = id < 0 ? nullptr : skeleton_->GetBone(static_cast<std::uint32_t>(id));
    if (!bone) {
        LogTyped(LOG_ENGINE_INIT,
                 "\tconst char* ActionResource::GetBoneName(int n) "
                 "骨骼id超出范围：n=%d,m_vBoneIDs[n] = %d",
                 static_cast<int>(n), static_cast<int>(id));
        return nullptr;
    }
    return bone->GetName();
}

}  // namespace Zel
