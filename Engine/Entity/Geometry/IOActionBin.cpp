/*
 * Reads skeletal animation actions from two binary layouts. The first is a tagged chunk stream,
 * where an action chunk holds a header record, names and bone indices, then one animation chunk
 * and one key chunk per track. The second is a plain at6 file, whose entry table gives the offset
 * of each fixed-size track record. Both layouts fill an AnimationTrack through ApplyTrackRecord
 * and ReadKeysAfter and differ only by the byte offsets in TrackLayout and KeyLayout. ReadAction
 * picks the reader by file suffix, while Read shares one ActionResource per file path through the
 * ActionManager and fills it only once. Keys must be finite and every frame table entry must name
 * an existing key, or the track is refused.
 */
#include "Entity/Geometry/IOActionBin.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

#include "Core/ChunkStream.h"
#include "Core/DebugHelperImpl.h"
#include "Core/Globals.h"
#include "Core/IZelFileStream.h"
#include "Core/IZelStream.h"
#include "Core/LogDispatch.h"
#include "Core/StreamFactory.h"
#include "Entity/Geometry/Action.h"
#include "Entity/Geometry/ActionManager.h"
#include "Entity/Geometry/ActionResource.h"
#include "Entity/Geometry/AnimationTrack.h"
#include "Entity/Geometry/ChunkRecord.h"
#include "Entity/Geometry/ChunkTags.h"
#include "Entity/Geometry/Skeleton.h"
#include "Entity/Geometry/SkeletonManager.h"
#include "Entity/Geometry/StreamHolder.h"

namespace Zel {

namespace {

// Byte sizes: a position or scale key is four floats and a rotation key five, the time last in
// each; the at6 sizes are the file header, one entry-table entry, the action block after the
// table, the head skipped before each track, and the track record itself.
constexpr std::uint32_t kPositionKeyBytes = 16;
constexpr std::uint32_t kRotationKeyBytes = 20;
constexpr std::uint32_t kScaleKeyBytes = 16;
constexpr std::uint32_t kAt6HeaderBytes = 24;
constexpr std::uint32_t kAt6EntryBytes = 72;
constexpr std::uint32_t kAt6ActionBytes = 84;
constexpr std::uint32_t kAt6TrackHeadBytes = 24;
constexpr std::uint32_t kAt6TrackBytes = 184;

// Where the fields of a track record stand: the chunk record and the plain file's record order
// them differently.
struct TrackLayout {
    // Byte offsets into the record; firstVector is the base position, and vectors23 is the base
    // scale followed directly by the rotation's x, y and z.
    std::uint32_t value0, value1, frameCount, flags, firstVector, vectors23, boneIndex;
};
// Example: the chunk record keeps the frame count at byte 76 and the bone index at 72, while the
// plain record keeps them at 16 and 60.
constexpr TrackLayout kChunkTrack = {4, 12, 76, 28, 32, 48, 72};
constexpr TrackLayout kPlainTrack = {4, 8, 16, 20, 24, 36, 60};

// The key words and counts of a key record (chunk) or of the plain record's tail.
struct KeyLayout {
    // words is the offset of three ranges of three signed words each, 12 bytes apart, for
    // positions, rotations and scales; the other fields are the offsets of the key counts.
    std::uint32_t words, positionCount, rotationCount, scaleCount;  // scaleCount 0: none
};
constexpr KeyLayout kChunkKeys = {0, 36, 40, 44};
// The plain tail has no scale count, so plain tracks never read scale keys or a scale table.
constexpr KeyLayout kPlainKeys = {72, 108, 112, 0};

// Copies one record into the track's timing, flags and base transform and hands back the bone
// index it names; it reads only from the record, never from the stream.
void ApplyTrackRecord(const ChunkRecord& r, const TrackLayout& at, AnimationTrack& track,
                      std::uint32_t& boneIndex) {
    track.SetFrameInterval(r.F32(at.value0));
    track.SetLength(r.F32(at.value1));
    track.SetFlags(r.U32(at.flags));
    track.SetFrameCount(r.U32(at.frameCount));
    float position[3], scale[3], rotation[4];
    for (std::uint32_t k = 0; k < 3; ++k) {
        position[k] = r.F32(at.firstVector + 4 * k);
        scale[k] = r.F32(at.vectors23 + 4 * k);
        rotation[k] = r.F32(at.vectors23 + 12 + 4 * k);
    }
    // The record keeps x, y and z of the unit rotation; w completes it.
    const float xyz =
        rotation[0] * rotation[0] + rotation[1] * rotation[1] + rotation[2] * rotation[2];
    // Example: x 0.6, y 0 and z 0 sum to 0.36 and give w 0.8; a sum of 1 or more, or one that is
    // not a number, gives w 0 instead of the root of a negative.
    rotation[3] = xyz < 1.0f ? std::sqrt(1.0f - xyz) : 0.0f;
    track.SetBaseTransform(position, rotation, scale);
    boneIndex = r.U32(at.boneIndex);
}

// Fills a channel's kind and its first and last indices from three signed words at at, at+4 and
// at+8.
template <class Key>
void ApplyRange(const ChunkRecord& r, std::uint32_t at, AnimationTrack::Channel<Key>& channel) {
    channel.firstKind = r.I32(at);
    channel.first = r.I32(at + 4);
    channel.last = r.I32(at + 8);
}

// Reads count raw words and copies their bits into floats; a failed read answers an empty vector,
// which callers catch by comparing its size with what they asked for.
std::vector<float> ReadFloats(IZelStream* stream, std::uint32_t count) {
    std::vector<std::uint32_t> words;
    std::vector<float> floats;
    if (!ReadU32Array(stream, count, words))
        return floats;
    floats.resize(words.size());
    if (!words.empty())
        std::memcpy(floats.data(), words.data(), words.size() * 4);
    return floats;
}

// A vector key takes four floats and a rotation key five, in record order, the time last.
void SetKey(AnimationTrack::VectorKey& key, const float* f) {
    key = {f[0], f[1], f[2], f[3]};
}

void SetKey(AnimationTrack::RotationKey& key, const float* f) {
    key = {f[0], f[1], f[2], f[3], f[4]};
}

// count keys of N floats each (the time last).
template <std::uint32_t N, class Key>
bool ReadKeyArray(IZelStream* stream, std::uint32_t count, std::vector<Key>& keys) {
    // A failed read leaves f empty, so any count above zero fails here; nothing is written to keys
    // until every check below has passed.
    const std::vector<float> f = ReadFloats(stream, N * count);
    if (f.size() != std::size_t(N) * count)
        return false;
    // A key that is no finite number, its time too, would leave no number in the bone's
    // matrices, nor in those of every bone below it.
    const auto bad = std::find_if(f.begin(), f.end(), [](float v) { return !std::isfinite(v); });
    if (bad != f.end()) {
        // The index reported is the key, not the float: with N 5, a bad float at position 12 names
        // key 2.
        LogTyped(LOG_ENGINE_INIT, "IOAnimationBin: key %zu of %u holds %f in %s",
                 static_cast<std::size_t>(bad - f.begin()) / N, count, static_cast<double>(*bad),
                 stream->GetName().c_str());
        return false;
    }
    // A rotation is blended as a unit quaternion: one too long to square would leave no number
    // in the blend either.
    if constexpr (std::is_same_v<Key, AnimationTrack::RotationKey>)
        for (std::uint32_t i = 0; i < count; ++i) {
            const float* q = &f[std::size_t(N) * i];
            // Example: a component of 2e19 is finite, but its square lies past the float range, so
            // the sum becomes infinite.
            if (!std::isfinite(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3])) {
                LogTyped(LOG_ENGINE_INIT,
                         "IOAnimationBin: rotation key %u of %u is no rotation in %s", i, count,
                         stream->GetName().c_str());
                return false;
            }
        }
    keys.resize(count);
    for (std::uint32_t i = 0; i < count; ++i) SetKey(keys[i], &f[std::size_t(N) * i]);
    return true;
}

// A frame table: every entry -1 or a key of the channel.
template <class Key>
bool ReadFrameTable(IZelStream* stream, std::uint32_t frames, AnimationTrack::Channel<Key>& channel,
                    const char* kind) {
    std::vector<std::uint32_t> words;
    if (!ReadU32Array(stream, frames, words))
        return false;
    // Entries are checked against the keys already read, so the key arrays must be read before any
    // table; a bad entry clears the whole table rather than leaving it partly filled.
    channel.frameKeys.resize(frames);
    for (std::uint32_t f = 0; f < frames; ++f) {
        const auto entry = static_cast<std::int32_t>(words[f]);
        // Example: with 3 keys, the entries -1, 0, 1 and 2 pass, while 3 or -2 fail.
        if (entry < -1 || (entry >= 0 && static_cast<std::size_t>(entry) >= channel.keys.size())) {
            LogTyped(LOG_ENGINE_INIT,
                     "IOAnimationBin: frame %u of the %s table names key %d of %zu in %s", f, kind,
                     entry, channel.keys.size(), stream->GetName().c_str());
            channel.frameKeys.clear();
            return false;
        }
        channel.frameKeys[f] = entry;
    }
    return true;
}

// The key arrays and frame tables after a key record. counts: position, rotation, scale.
bool ReadKeyArrays(AnimationTrack& track, const std::uint32_t counts[3], IZelStream* stream) {
    const std::uint32_t frames = track.GetFrameCount();
    // The total is summed in 64 bits so large counts cannot wrap, then checked before anything is
    // read. Example: 10 position and 10 rotation keys over 30 frames need 160 + 200 key bytes and
    // two tables of 120 bytes, 600 in all.
    const std::uint64_t keyBytes = std::uint64_t(counts[0]) * kPositionKeyBytes +
                                   std::uint64_t(counts[1]) * kRotationKeyBytes +
                                   std::uint64_t(counts[2]) * kScaleKeyBytes;
    const std::uint64_t tables = (counts[0] > 0) + (counts[1] > 0) + (counts[2] > 0);
    if (!CountFits(stream, keyBytes + tables * frames * 4ull, 1)) {
        LogTyped(LOG_ENGINE_INIT,
                 "IOAnimationBin: %u position, %u rotation and %u scale keys over %u frames run "
                 "past the end of %s",
                 counts[0], counts[1], counts[2], frames, stream->GetName().c_str());
        return false;
    }
    // The channels are emptied first, so a track read twice holds only its latest keys.
    track.ClearKeys();
    // The stream holds all key arrays (position, rotation, scale) and then the tables in the same
    // order; a channel with no keys has neither an array nor a table.
    if ((counts[0] && !ReadKeyArray<4>(stream, counts[0], track.Positions().keys)) ||
        (counts[1] && !ReadKeyArray<5>(stream, counts[1], track.Rotations().keys)) ||
        (counts[2] && !ReadKeyArray<4>(stream, counts[2], track.Scales().keys)))
        return false;
    // With no frames, the stream holds no tables after the keys.
    if (frames == 0)
        return true;
    return (!counts[0] || ReadFrameTable(stream, frames, track.Positions(), "position")) &&
           (!counts[1] || ReadFrameTable(stream, frames, track.Rotations(), "rotation")) &&
           (!counts[2] || ReadFrameTable(stream, frames, track.Scales(), "scale"));
}

// Sets the three channel ranges from the record, then reads the key arrays and frame tables that
// follow it in the stream.
bool ReadKeysAfter(const ChunkRecord& r, const KeyLayout& at, AnimationTrack& track,
                   IZelStream* stream) {
    ApplyRange(r, at.words, track.Positions());
    ApplyRange(r, at.words + 12, track.Rotations());
    ApplyRange(r, at.words + 24, track.Scales());
    const std::uint32_t counts[3] = {r.U32(at.positionCount), r.U32(at.rotationCount),
                                     at.scaleCount ? r.U32(at.scaleCount) : 0};
    return ReadKeyArrays(track, counts, stream);
}

// Reads the key chunk that must directly follow an animation chunk; a wrong tag fails before any
// key is touched.
bool ReadKeys(AnimationTrack& track, IZelStream* stream) {
    const ChunkSite site = ZEL_CHUNK_SITE("Zel::IOAnimationBin::ReadKeys");
    ChunkRecord chunk;
    if (!chunk.Read(stream, ID_ANIMATIONKEYS, ChunkRecordSize::kAnimationKeys, site,
                    "IOAnimationBin::Read读取到错误的Tag"))
        return false;
    return ReadKeysAfter(chunk, kChunkKeys, track, stream);
}

// A blank track with no owner and empty names; the readers fill in everything else.
std::unique_ptr<AnimationTrack> NewTrack() {
    return std::make_unique<AnimationTrack>(nullptr, "", "", 0);
}

// The header, record, names and bone indices shared by both action chunk readers. Answers the
// track count; false after its report.
struct ActionHead {
    float length = 0.0f;
    std::uint32_t trackCount = 0;
    std::vector<std::uint32_t> boneIndices;
};

// Reads, in stream order, the action record (length at byte 0, bone count at 8, track count at
// 12), the action name, the file name and the bone indices. It then checks that the tracks could
// fit, since each needs at least a chunk header and animation record plus a chunk header and key
// record.
bool ReadActionHead(IZelStream* stream, const char* function, const std::string& prefix,
                    std::string& actionName, std::string& fileName, std::uint32_t& resourceWord,
                    ActionHead& head) {
    const ChunkSite site{__FILE_NAME__, __LINE__, function};
    ChunkRecord chunk;
    if (!chunk.Read(stream, ID_ACTION, ChunkRecordSize::kAction, site,
                    (prefix + "读取到错误的Tag").c_str()))
        return false;
    // The resource word is handed back to the caller; ReadActionResource discards it.
    resourceWord = chunk.GetResourceWord();
    head.length = chunk.F32(0);
    const std::uint32_t boneCount = chunk.U32(8);
    head.trackCount = chunk.U32(12);
    if (!ReadShortString(stream, actionName)) {
        ReportChunkAssert(site, "%s读取ActionName失败", prefix.c_str());
        return false;
    }
    if (!ReadShortString(stream, fileName)) {
        ReportChunkAssert(site, "%s读取Action Filename失败", prefix.c_str());
        return false;
    }
    const std::uint64_t smallestTrack =
        12 + ChunkRecordSize::kAnimation + 12 + ChunkRecordSize::kAnimationKeys;
    if (!ReadU32Array(stream, boneCount, head.boneIndices) ||
        !CountFits(stream, head.trackCount, smallestTrack)) {
        LogTyped(LOG_ENGINE_INIT, "%s: %u bone indices and %u tracks run past the end of %s",
                 prefix.c_str(), boneCount, head.trackCount, stream->GetName().c_str());
        return false;
    }
    return true;
}

// The tracks of an action chunk with the bone each drives; false on the first refused track,
// which leaves the stream out of step for whatever follows.
using BoneTracks = std::vector<std::pair<std::unique_ptr<AnimationTrack>, std::int32_t>>;

// Each track is read whole, animation chunk then key chunk, and keeps the bone index its own
// record names.
bool ReadTracks(IZelStream* stream, std::uint32_t count, BoneTracks& tracks) {
    for (std::uint32_t i = 0; i < count; ++i) {
        std::unique_ptr<AnimationTrack> track = NewTrack();
        std::uint32_t bone = 0;
        if (!IOAnimationBin::Read(*track, bone, stream))
            return false;
        // Tracks from an action chunk carry kKeepsPosition on top of the flags their record holds;
        // at6 tracks are not given it here.
        track->SetFlags(track->GetFlags() | AnimationTrack::kKeepsPosition);
        tracks.emplace_back(std::move(track), static_cast<std::int32_t>(bone));
    }
    return true;
}

// The global ActionManager, or null when there is none; every caller checks for null.
ActionManager* Actions() {
    return Globals::Find(&Globals::GetActionManager);
}

}  // namespace

// Maps a path's last three characters to a kind: 0 for ac6, 1 for at6, 2 for ASE, and 4 for
// anything else or a path under three characters. Only all-lower or all-upper suffixes match, so
// "walk.At6" gives 4; 3 is never returned.
int GetActionFileKind(const std::string& path) {
    if (path.size() < 3)
        return 4;
    const std::string tail = path.substr(path.size() - 3);
    if (tail == "ac6" || tail == "AC6")
        return 0;
    if (tail == "at6" || tail == "AT6")
        return 1;
    if (tail == "ASE" || tail == "ase")
        return 2;
    return 4;
}

namespace IOActionBin {

bool ReadAction(ActionResource& resource, const std::string& path) {
    const int kind = GetActionFileKind(path);
    DebugHelperImpl* reporter = Globals::Find(&Globals::GetDebugHelper);
    // Errors go to the debug helper when one exists, otherwise to the log; each format takes the
    // path as its one argument.
    const auto report = [&](const char* format) {
        if (reporter)
            reporter->Error(format, path.c_str());
        else
            LogError(format, path.c_str());
    };
    if (kind == 4) {
        report("IOActionBin::ReadAction 无法识别的文件后缀 %s");
        return false;
    }
    // ASE files are refused without a report.
    if (kind == 2)
        return false;
    StreamHolder stream(OpenMemoryStream(path));
    if (!stream) {
        report("IOActionBin::ReadAction 无法加载文件 %s");
        return false;
    }
    // An ac6 file is read whole into memory and handed to the resource's compressed reader; a
    // short read fails before decoding, and an empty file passes an empty buffer.
    if (kind == 0) {
        std::vector<std::uint8_t> bytes(stream->GetSize());
        if (!bytes.empty() && stream->Read(bytes.data(), stream->GetSize()) != bytes.size())
            return false;
        return resource.ReadCompressed(bytes.data(), bytes.size());
    }
    // An at6 file is read from offset 0; on failure, the tracks added so far are cleared, so the
    // resource keeps no part of a failed file.
    const bool ok = FinishChunkRead(stream.get(), ReadAt6(resource, stream.get(), 0));
    if (!ok)
        resource.ClearTracks();
    return ok;
}

// Reads a plain at6 action whose byte offsets are relative to baseOffset. The layout is a six-word
// header whose last word is the entry count, the entry table (word 1 of each entry is a track
// offset), the action block (length at byte 0, bone count at byte 8) and its bone indices. Each
// track is then read by seeking to its offset plus baseOffset plus the track head, so tracks may
// lie anywhere and in any order.
bool ReadAt6(ActionResource& resource, IZelStream* stream, std::uint32_t baseOffset) {
    const char* name = stream->GetName().c_str();
    stream->Seek(baseOffset, 0);
    std::vector<std::uint32_t> header;
    if (!ReadU32Array(stream, kAt6HeaderBytes / 4, header) ||
        !CountFits(stream, header[5], kAt6EntryBytes)) {
        LogTyped(LOG_ENGINE_INIT, "IOActionBin::ReadAt6: the entry table runs past the end of %s",
                 name);
        return false;
    }
    const std::uint32_t entryCount = header[5];
    std::vector<std::uint32_t> offsets(entryCount);
    for (std::uint32_t i = 0; i < entryCount; ++i) {
        std::vector<std::uint32_t> entry;
        ReadU32Array(stream, kAt6EntryBytes / 4, entry);
        offsets[i] = entry[1];
    }
    ChunkRecord block;
    block.ReadRecord(stream, kAt6ActionBytes, false, ZEL_CHUNK_SITE("Zel::IOActionBin::ReadAt6"));
    std::vector<std::uint32_t> boneIndices;
    if (!ReadU32Array(stream, block.U32(8), boneIndices)) {
        LogTyped(LOG_ENGINE_INIT, "IOActionBin::ReadAt6: %u bone indices run past the end of %s",
                 block.U32(8), name);
        return false;
    }
    resource.SetLength(block.F32(0));
    for (std::uint32_t i = 0; i < entryCount; ++i) {
        // The bound is summed in 64 bits. Example: an offset of 1000 with base 0 needs 1000 + 24 +
        // 184 = 1208 bytes in the stream.
        const std::uint64_t at = std::uint64_t(offsets[i]) + baseOffset;
        if (at + kAt6TrackHeadBytes + kAt6TrackBytes > stream->GetSize()) {
            LogTyped(LOG_ENGINE_INIT, "IOActionBin::ReadAt6: track %u at %llu lies outside %s", i,
                     static_cast<unsigned long long>(at), name);
            return false;
        }
        stream->Seek(static_cast<std::int64_t>(at + kAt6TrackHeadBytes), 0);
        std::unique_ptr<AnimationTrack> track = NewTrack();
        std::uint32_t bone = 0;
        if (!IOAnimationBin::ReadAt6Track(*track, bone, stream))
            return false;
        // The action block's bone indices bind the tracks in table order; a track past them
        // keeps the bone its own record names.
        if (i < boneIndices.size())
            bone = boneIndices[i];
        resource.AddTrack(std::move(track), static_cast<std::int32_t>(bone));
    }
    return true;
}

bool Read(Action& action, const std::string& pathPrefix, std::string& actionName,
          std::string& fileName, const std::string& skeletonName, IZelStream* stream,
          std::uint32_t& resourceWord) {
    ActionHead head;
    if (!ReadActionHead(stream, "Zel::IOActionBin::Read", "IOActionBin::Read", actionName, fileName,
                        resourceWord, head))
        return false;
    // Resources are shared by path: every action naming the same prefix and file name gets the
    // same ActionResource, created when the manager has none.
    const std::string path = pathPrefix + fileName;
    action.SetName(actionName);
    ActionManager* actions = Actions();
    auto* resource = actions ? static_cast<ActionResource*>(actions->GetByName(path)) : nullptr;
    if (!resource && actions)
        resource = static_cast<ActionResource*>(actions->Create(path));
    // fill is decided before the tracks are read: only a resource not yet loaded takes them.
    const bool fill = resource && !resource->IsLoaded();
    BoneTracks tracks;
    // Tracks are read even when they will be dropped, since the stream must move past them for
    // whatever follows; unused tracks are freed with the vector.
    if (!ReadTracks(stream, head.trackCount, tracks))
        return false;
    // Without an ActionManager, the chunk is consumed and the action keeps its name but is left
    // unbound.
    if (!resource)
        return true;
    if (fill) {
        // The resource is emptied first, then filled, then passed to ReplaceSharedAction with the
        // skeleton name, and only after that marked loaded and successful.
        resource->UnloadImpl();
        resource->SetLength(head.length);
        for (auto& [track, bone] : tracks) resource->AddTrack(std::move(track), bone);
        if (actions)
            actions->ReplaceSharedAction(*resource, skeletonName);
        resource->SetLoaded(true);
        resource->SetLoadSucceeded(true);
    }
    // The skeleton is looked up by name and may be null; the action is bound to the resource
    // either way.
    SkeletonManager* skeletons = Globals::Find(&Globals::GetSkeletonManager);
    Skeleton* skeleton =
        skeletons ? static_cast<Skeleton*>(skeletons->AcquireByName(skeletonName)) : nullptr;
    action.Bind(resource, skeleton);
    return true;
}

// Reads the same action chunk straight into the given resource, with no manager lookup and no
// loaded flags set; the resource word is read and dropped.
bool ReadActionResource(ActionResource& resource, std::string& actionName, std::string& fileName,
                        IZelStream* stream) {
    ActionHead head;
    std::uint32_t resourceWord = 0;
    if (!ReadActionHead(stream, "Zel::IOActionBin::ReadActionResource",
                        "IOActionBin::ReadActionResource", actionName, fileName, resourceWord,
                        head))
        return false;
    BoneTracks tracks;
    if (!ReadTracks(stream, head.trackCount, tracks))
        return false;
    resource.SetLength(head.length);
    for (auto& [track, bone] : tracks) resource.AddTrack(std::move(track), bone);
    return true;
}

}  // namespace IOActionBin

namespace IOAnimationBin {

// An animation chunk's record gives the track and its bone; its key chunk must come next.
bool Read(AnimationTrack& track, std::uint32_t& boneIndex, IZelStream* stream) {
    const ChunkSite site = ZEL_CHUNK_SITE("Zel::IOAnimationBin::Read");
    ChunkRecord chunk;
    if (!chunk.Read(stream, ID_ANIMATION, ChunkRecordSize::kAnimation, site,
                    "IOAnimationBin::Read读取到错误的Tag"))
        return false;
    ApplyTrackRecord(chunk, kChunkTrack, track, boneIndex);
    return ReadKeys(track, stream);
}

// The plain track record holds both the track fields and the key counts and ranges, so its keys
// follow the record directly with no key chunk in between.
bool ReadAt6Track(AnimationTrack& track, std::uint32_t& boneIndex, IZelStream* stream) {
    ChunkRecord record;
    record.ReadRecord(stream, kAt6TrackBytes, false,
                      ZEL_CHUNK_SITE("Zel::IOAnimationBin::ReadAt6Track"));
    ApplyTrackRecord(record, kPlainTrack, track, boneIndex);
    return ReadKeysAfter(record, kPlainKeys, track, stream);
}

}  // namespace IOAnimationBin
}  // namespace Zel
