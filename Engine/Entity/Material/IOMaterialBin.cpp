/*
 * Parses binary material libraries chunk by chunk. ReadMaterialLib walks the counted materials and
 * hands each to ReadMaterialChunk, which calls ReadPassChunk, ReadRenderStateChunk,
 * ReadTextureStageChunk and ReadTextureChunk in turn; each decodes a fixed-size little-endian
 * record by byte offset. Before a record is read, the bytes left are checked. Before a counted
 * loop, the count times the smallest item size is checked, so a count too large for the file fails
 * before any item is read. Textures are resolved through the global texture manager when one
 * exists. FindMaterialChunk and ReadMaterialChunkName reuse the same readers to locate one
 * material by the name inside its chunk.
 */
#include "Entity/Material/IOMaterialBin.h"

#include <array>
#include <cstring>

#include "Core/ChunkStream.h"
#include "Core/Globals.h"
#include "Core/IZelStream.h"
#include "Core/LogDispatch.h"
#include "Entity/Material/FailedTextures.h"
#include "Entity/Material/Material.h"
#include "Entity/Material/MaterialManager.h"
#include "Entity/Material/Pass.h"
#include "Entity/Material/RenderState.h"
#include "Entity/Material/TextureStage.h"
#include "Entity/Texture/AnimationTexture.h"
#include "Entity/Texture/TextureBase.h"
#include "Entity/Texture/TextureManager.h"

namespace Zel {
namespace IOMaterialBin {

namespace {

// Every chunk starts with three 32-bit words (tag, count, offset), read by ReadLibChunkHeader.
constexpr std::uint32_t kHeaderBytes = 12;
// Record sizes in bytes after each chunk header; the readers take fields at fixed offsets inside
// them and leave the other bytes unread.
constexpr std::uint32_t kLibRecord = 260;
constexpr std::uint32_t kMaterialRecord = 348;
constexpr std::uint32_t kPassRecord = 308;
constexpr std::uint32_t kRenderStateRecord = 300;
constexpr std::uint32_t kStageRecord = 416;
constexpr std::uint32_t kTextureRecord = 260;
constexpr std::uint32_t kFramesRecord = 264;
// The three words in front of a string's bytes, so the least room a string record can take.
constexpr std::uint32_t kStringHeader = 12;
// A cube texture lists one name per face.
constexpr std::uint32_t kFaceCount = 6;

// The fewest bytes one counted item can take, so that a count can be checked before anything is
// read: a material is its name and a chunk with two strings; a pass a chunk and a render-state
// chunk; a stage group two chunks and a string (a cube or animated texture takes more).
constexpr std::uint64_t kMinMaterialBytes =
    kStringHeader + kHeaderBytes + kMaterialRecord + 2 * kStringHeader;
// 632 bytes: 12 + 308 for the pass header and record, 12 + 300 for its render-state header and
// record, taken as if the render state had no stage groups.
constexpr std::uint64_t kMinPassBytes =
    kHeaderBytes + kPassRecord + kHeaderBytes + kRenderStateRecord;
// 700 bytes: 12 + 416 + 12 + 260, so a render state counting 3 groups needs at least 2100 bytes
// left.
constexpr std::uint64_t kMinStageGroupBytes =
    kHeaderBytes + kStageRecord + kHeaderBytes + kTextureRecord;

// Raw record buffer; fields are decoded from it with U32 and F32 at byte offsets.
template <std::size_t N>
using Record = std::array<std::uint8_t, N>;

// Logs under the engine-init type and answers false, so callers can return Fail(...) directly.
bool Fail(const char* what) {
    LogTyped(LOG_ENGINE_INIT, "BinaryIO Error : %s", what);
    return false;
}

// Reads exactly bytes.size() bytes; a stream that ends first fails the read.
template <std::size_t N>
bool ReadRecord(Record<N>& bytes, IZelStream* stream) {
    // Checked first so that a short stream fails with a logged message; a Read that still comes
    // back short after this check fails without one.
    if (BytesLeft(stream) < N)
        return Fail("Unexpected end of file");
    return stream->Read(bytes.data(), std::uint32_t(N)) == N;
}

// Whether count items of at least itemBytes each can still follow.
bool CountFits(std::uint64_t count, std::uint64_t itemBytes, IZelStream* stream) {
    // count is at most 2^32 - 1 and itemBytes a few hundred, so the 64-bit product cannot wrap.
    // For example, 10 materials need 10 × 396 = 3960 bytes left.
    if (count * itemBytes > BytesLeft(stream))
        return Fail("Count exceeds the bytes left");
    return true;
}

// Little-endian whatever the host order: the bytes 01 02 00 00 give 0x0201, that is 513.
std::uint32_t U32(const std::uint8_t* at) {
    return std::uint32_t(at[0]) | std::uint32_t(at[1]) << 8 | std::uint32_t(at[2]) << 16 |
           std::uint32_t(at[3]) << 24;
}

// Copies the little-endian word's bits into a float with memcpy rather than casting pointers.
float F32(const std::uint8_t* at) {
    const std::uint32_t bits = U32(at);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// count consecutive floats, 4 bytes apart; a colour takes 4 of them, 16 bytes.
void Floats(const std::uint8_t* at, float* out, int count) {
    for (int i = 0; i < count; ++i) out[i] = F32(at + 4 * i);
}

// Fails with the wrongTag message when the tag differs; header receives the header only on
// success.
bool ExpectTag(IZelStream* stream, Tag tag, const char* wrongTag, ChunkHeader* header = nullptr) {
    ChunkHeader read;
    if (!ReadLibChunkHeader(read, stream))
        return false;
    if (read.tag != tag)
        return Fail(wrongTag);
    if (header)
        *header = read;
    return true;
}

// A chunk header of the tag and the fixed-size record after it.
template <std::size_t N>
bool ReadChunk(IZelStream* stream, Tag tag, const char* wrongTag, Record<N>& record,
               ChunkHeader* header = nullptr) {
    // The header is checked first, so a wrong tag fails before the record bytes are consumed.
    return ExpectTag(stream, tag, wrongTag, header) && ReadRecord(record, stream);
}

// Without a texture manager the stage keeps only its name and stays unresolved.
void ResolveStage(TextureStage& stage) {
    if (TextureManager* textures = Globals::Find(&Globals::GetTextureManager))
        ResolveTextureSlot(*textures, stage);
}

// Record byte 0 holds the frame count and byte 4 the frame time; each frame is a string record
// after the record.
bool ReadAnimationFrames(TextureStage& stage, IZelStream* stream) {
    Record<kFramesRecord> record;
    if (!ReadChunk(stream, TAG_ANIMATION_FRAMES, "Wrong Animation Texture chunk Tag", record))
        return false;
    const std::uint32_t frames = U32(&record[0]);
    if (!CountFits(frames, kStringHeader, stream))
        return false;
    TextureManager* textures = Globals::Find(&Globals::GetTextureManager);
    // Made even when frames is 0; the stage then holds an animated texture with no frames.
    auto* animated = textures ? static_cast<AnimationTexture*>(
                                    textures->CreateTexture(MP_MANAGED, TextureBase::KIND_ANIMATED))
                              : nullptr;
    if (animated)
        animated->SetFrameTime(F32(&record[4]));
    for (std::uint32_t i = 0; i < frames; ++i) {
        std::string frame;
        if (!ReadLibString(frame, stream)) {
            // Nobody else holds the half-filled texture yet.
            if (animated)
                textures->ForceRemove(animated);
            return false;
        }
        // Frame names are joined into textureName, each followed by '*': frames "a" and "b" append
        // "a*b*".
        stage.textureName += frame;
        stage.textureName += '*';
        if (animated)
            animated->AddFrame(textures->LoadNamedTexture(frame));
    }
    // With no texture manager this sets a null texture while textureName still lists the frames.
    stage.SetTexture(animated);
    return true;
}

// Whether another material (its name, then a Material chunk header) starts where the stream
// stands; the stream stays there. One after the materials a library counts means the count was
// damaged: the materials it leaves out would be missing from a library reported read.
bool MaterialFollows(IZelStream* stream) {
    // Too few bytes for a string header and a chunk header count as no following material.
    if (BytesLeft(stream) < kStringHeader + kHeaderBytes)
        return false;
    const std::uint64_t at = stream->Tell();
    std::string name;
    std::uint32_t tag = 0, count = 0, offset = 0;
    const bool follows = ReadShortString(stream, name) && BytesLeft(stream) >= kHeaderBytes &&
                         ReadThreeInts(tag, count, offset, stream) == kHeaderBytes &&
                         tag == TAG_MATERIAL;
    // The stream goes back to where it stood whether or not a material was found, so the caller's
    // position is unchanged.
    stream->Seek(std::int64_t(at), 0);
    return follows;
}

}  // namespace

// Logs only when fewer than 12 bytes are left; a short ReadThreeInts fails silently.
bool ReadLibChunkHeader(ChunkHeader& header, IZelStream* stream) {
    if (BytesLeft(stream) < kHeaderBytes)
        return Fail("Unexpected end of file");
    return ReadThreeInts(header.tag, header.count, header.offset, stream) == kHeaderBytes;
}

bool ReadLibString(std::string& text, IZelStream* stream) {
    if (ReadShortString(stream, text))
        return true;
    return Fail("Zel::ZelString Error");
}

bool ReadMaterialLib(MaterialManager& manager, std::vector<Material*>& list, IZelStream* stream,
                     const std::string& path, bool hold, std::vector<Material*>* output) {
    // Emptied first, so on any failure list holds only the materials read in this call.
    list.clear();
    Record<kLibRecord> record;
    if (!ReadChunk(stream, TAG_MATERIAL_LIB, "Wrong MaterialLib chunk Tag", record))
        return false;
    const std::uint32_t count = U32(&record[0]);
    if (!CountFits(count, kMinMaterialBytes, stream))
        return false;
    bool ok = true;
    // The loop stops at the first failing material, and after count materials even if bytes
    // remain; MaterialFollows then checks what remains.
    for (std::uint32_t i = 0; i < count && ok; ++i) {
        std::string name;
        if (!ReadLibString(name, stream))
            return false;
        // The existing material is kept and is not added to list. Its chunk is still read into a
        // throwaway material so that the stream moves past it, and a failure there ends the loop.
        if (Material* existing = manager.FindMaterial(name, false)) {
            ReadFailedAgainForLibrary(*existing, path);
            LogTyped(LOG_ENGINE_INIT, "%s 发现同名Material", name.c_str());
            Material dummy(nullptr, "dummy", manager.GetTypeName(), 0);
            ok = ReadMaterialChunk(dummy, stream);
            continue;
        }
        // Enters the name with path as its load path; a null result aborts the whole library.
        auto* material = manager.CreateForReader(name, path);
        if (!material)
            return false;
        material->SetTextureLoadOptions(TextureLoadOptions::Capture());
        // Held while it is read: a listener told meanwhile may let go of all else that holds it.
        material->AddRef();
        ok = ReadMaterialChunk(*material, stream);
        material->DecRef();
        // A material cut short would be found by its name with the passes read so far, and would
        // keep the definition of the mended file out of the manager: nobody holds it yet.
        if (!ok && manager.Remove(material))
            return false;
        // Reached with ok false only when Remove refused the material: it is then marked failed,
        // still held and listed, and the loop ends.
        material->MarkLoaded(ok);
        // hold adds one reference for the caller, placed in output when given and otherwise in the
        // manager's held list; without hold no reference is added.
        if (hold && output) {
            material->AddRef();
            output->push_back(material);
        } else if (hold) {
            manager.HoldMaterial(material);
        }
        list.push_back(material);
    }
    // Tested only after a fully successful read; a further material past the count turns success
    // into failure.
    if (ok && MaterialFollows(stream))
        return Fail("A material follows those the library counts");
    return ok;
}

bool ReadMaterialChunk(Material& material, IZelStream* stream) {
    ChunkHeader header;
    Record<kMaterialRecord> record;
    if (!ReadChunk(stream, TAG_MATERIAL, "Wrong Material chunk Tag", record, &header))
        return false;
    // The offset as the file's header states it, not the stream position.
    material.SetLibraryOffset(header.offset);
    // Record bytes 0-3 are not read; the four colours take 16 bytes each from byte 24 to 87, and
    // shininess sits at 88.
    material.flags = U32(&record[4]);
    material.lightingMode = U32(&record[8]);
    material.firstSettingWord = U32(&record[12]);
    material.techniqueCode = U32(&record[16]);
    material.secondSettingWord = U32(&record[20]);
    Floats(&record[24], material.ambient, 4);
    Floats(&record[40], material.diffuse, 4);
    Floats(&record[56], material.specular, 4);
    Floats(&record[72], material.illumination, 4);
    material.shininess = F32(&record[88]);

    // The name inside the chunk replaces the material's name; the second string is read only to
    // move past it.
    std::string name, unused;
    if (!ReadLibString(name, stream) || !ReadLibString(unused, stream))
        return false;
    material.SetName(name);
    // header.count is the pass count: 5 passes need 5 × 632 = 3160 bytes left.
    if (!CountFits(header.count, kMinPassBytes, stream))
        return false;
    // Passes are created with index i in file order; the first failing pass ends the read and
    // keeps the passes before it.
    for (std::uint32_t i = 0; i < header.count; ++i)
        if (!ReadPassChunk(*material.CreatePass(i), stream))
            return false;
    // The effect key reads the passes' shininess and normals: they must be final first.
    material.UpdatePasses();
    material.AssignGeneratedProgram();
    return true;
}

// An offset beyond the stream size fails before seeking; on success the stream stands just after
// the name.
bool ReadMaterialChunkName(IZelStream* stream, std::uint64_t offset, std::string& name) {
    Record<kMaterialRecord> record;
    return offset <= stream->GetSize() && stream->Seek(std::int64_t(offset), 0) &&
           ReadChunk(stream, TAG_MATERIAL, "Wrong Material chunk Tag", record) &&
           ReadLibString(name, stream);
}

bool FindMaterialChunk(IZelStream* stream, const std::string& name, const std::string& group,
                       std::uint64_t& offset) {
    Record<kLibRecord> record;
    if (!stream->Seek(0, 0) ||
        !ReadChunk(stream, TAG_MATERIAL_LIB, "Wrong MaterialLib chunk Tag", record))
        return false;
    const std::uint32_t count = U32(&record[0]);
    if (!CountFits(count, kMinMaterialBytes, stream))
        return false;
    // The match is on the name inside the chunk, not the listed name; offset is where that chunk's
    // header starts, just after the listed name.
    for (std::uint32_t i = 0; i < count; ++i) {
        std::string listed, inside;
        if (!ReadLibString(listed, stream))
            return false;
        const std::uint64_t at = stream->Tell();
        if (!ReadMaterialChunkName(stream, at, inside))
            return false;
        if (inside == name) {
            offset = at;
            return true;
        }
        // A chunk header holds no length, so the only way past a material is to read it whole,
        // passes and textures included, into a throwaway material.
        Material skipped(nullptr, "dummy", group, 0);
        if (!stream->Seek(std::int64_t(at), 0) || !ReadMaterialChunk(skipped, stream))
            return false;
    }
    // Every counted material was read and none matched.
    return false;
}

bool ReadPassChunk(Pass& pass, IZelStream* stream) {
    Record<kPassRecord> record;
    if (!ReadChunk(stream, TAG_PASS, "Wrong Pass chunk Tag", record))
        return false;
    // Bytes 8-11 are skipped; libraryFlag becomes 0 or 1 whatever word was stored.
    pass.passIndex = U32(&record[0]);
    pass.libraryFlag = U32(&record[4]) != 0 ? 1 : 0;
    pass.vertexFlags = U32(&record[12]);
    pass.vertexProgramKind = U32(&record[16]);
    pass.skinningType = U32(&record[20]);
    pass.influenceCount = U32(&record[24]);
    pass.positionMode = U32(&record[28]);
    pass.passFlags = U32(&record[32]);
    // The render-state chunk follows the pass record directly.
    return ReadRenderStateChunk(pass.renderState, stream);
}

bool ReadRenderStateChunk(RenderState& state, IZelStream* stream) {
    Record<kRenderStateRecord> record;
    if (!ReadChunk(stream, TAG_RENDER_STATE, "Wrong RenderState chunk Tag", record))
        return false;
    // Bytes 16-19 are skipped; the stage-group count sits at byte 36, between the flags and the
    // colour write mask.
    state.cullMode = U32(&record[0]);
    state.depthFunc = U32(&record[4]);
    state.alphaFunc = U32(&record[8]);
    state.stencilFunc = U32(&record[12]);
    state.srcBlend = U32(&record[20]);
    state.destBlend = U32(&record[24]);
    state.alphaRef = U32(&record[28]);
    state.flags = U32(&record[32]);
    const std::uint32_t groups = U32(&record[36]);
    state.colourWriteMask = U32(&record[40]);
    // 7 groups need 7 × 700 = 4900 bytes left.
    if (!CountFits(groups, kMinStageGroupBytes, stream))
        return false;
    for (std::uint32_t i = 0; i < groups; ++i) {
        TextureStage stage;
        if (!ReadTextureStageChunk(stage, stream))
            return false;
        // The slot is checked only after the whole group, texture included, has been read; a later
        // group with the same slot replaces the earlier one.
        if (stage.stageSlot >= TextureStage::kSlotCount)
            return Fail("Texture stage slot out of range");
        state.stages[stage.stageSlot] = stage;
    }
    return true;
}

bool ReadTextureStageChunk(TextureStage& stage, IZelStream* stream) {
    Record<kStageRecord> record;
    if (!ReadChunk(stream, TAG_TEXTURE_STAGE, "Wrong TextureStage chunk Tag", record))
        return false;
    // Offsets: address modes 0-11, two colours 12-43, filter 44, slot 48, env mode 52, flags 56,
    // wave count 60, colour generator channel 64 with its bytes from 68, alpha generator channel
    // 112 with its bytes from 116.
    stage.addressU = U32(&record[0]);
    stage.addressV = U32(&record[4]);
    stage.addressW = U32(&record[8]);
    Floats(&record[12], stage.colourParam, 4);
    Floats(&record[28], stage.constantColour, 4);
    stage.filter = U32(&record[44]);
    stage.stageSlot = U32(&record[48]);
    stage.envMode = U32(&record[52]);
    stage.flags = U32(&record[56]);
    const std::uint32_t waves = U32(&record[60]);
    stage.colourGenChannel = U32(&record[64]);
    stage.colourGen.FromBytes(&record[68]);
    stage.alphaGenChannel = U32(&record[112]);
    stage.alphaGen.FromBytes(&record[116]);
    // Waves are raw records after the stage record, each WaveRecord::kBytes long, appended to
    // texCoordMods in file order.
    if (!CountFits(waves, WaveRecord::kBytes, stream))
        return false;
    for (std::uint32_t i = 0; i < waves; ++i) {
        Record<WaveRecord::kBytes> wave;
        if (!ReadRecord(wave, stream))
            return false;
        stage.texCoordMods.emplace_back().FromBytes(wave.data());
    }
    // The texture chunk comes after the waves.
    return ReadTextureChunk(stage, stream);
}

bool ReadTextureChunk(TextureStage& stage, IZelStream* stream) {
    // Set before anything is read and cleared only at the end, so a stage whose texture chunk
    // fails keeps TSF_TEXTURE_PENDING.
    stage.flags |= TSF_TEXTURE_PENDING;
    Record<kTextureRecord> record;
    if (!ReadChunk(stream, TAG_TEXTURE, "Wrong Texture chunk Tag", record))
        return false;
    // The type word: 1 to 3 read one name, 4 reads six face names, 5 reads animation frames.
    switch (U32(&record[0])) {
        case 1:
        case 2:
        case 3:
            if (!ReadLibString(stage.textureName, stream))
                return false;
            ResolveStage(stage);
            break;
        case 4: {
            std::string cube;
            for (std::uint32_t face = 0; face < kFaceCount; ++face) {
                std::string faceName;
                if (!ReadLibString(faceName, stream))
                    return false;
                // Faces "a" to "f" give the name "a*b*c*d*e*f*", the same '*'-joined form the
                // animation frames use.
                cube += faceName;
                cube += '*';
            }
            stage.textureName = cube;
            ResolveStage(stage);
            break;
        }
        case 5:
            if (!ReadAnimationFrames(stage, stream))
                return false;
            break;
        default:
            return Fail("Unknown texture type");
    }
    stage.flags &= ~std::uint32_t(TSF_TEXTURE_PENDING);
    return true;
}

}  // namespace IOMaterialBin
}  // namespace Zel
