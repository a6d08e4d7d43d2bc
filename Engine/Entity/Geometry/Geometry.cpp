/*
 * Loads, holds and releases a geometry resource: its meshes, shared vertex and index data,
 * animations, per-mesh transform parts and a matrix table. LoadImpl picks a reader by file kind:
 * ".dm3" goes through IOGeometryBin, ".dm2" through the fixed-capacity chunk reader here. For any
 * other kind, the binary siblings are tried when the config prefers them, then the description
 * file's ASE mesh through the serializer. The ".dm2" path reads a header chunk, the material
 * library name chunks and an optional extra chunk, then seeks to the geometry record and reads
 * each mesh chunk, keeping its matrix decomposed. RemoveMesh leaves null slots, which the other
 * loops skip.
 */
#include "Entity/Geometry/Geometry.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>

#include "Core/ChunkStream.h"
#include "Core/DebugHelperImpl.h"
#include "Core/GlobalConfigManager.h"
#include "Core/Globals.h"
#include "Core/IZelFileStream.h"
#include "Core/LogDispatch.h"
#include "Core/PathUtils.h"
#include "Core/StreamFactory.h"
#include "Entity/Geometry/AnimationManager.h"
#include "Entity/Geometry/GeometryDescription.h"
#include "Entity/Geometry/GeometryKind.h"
#include "Entity/Geometry/IOGeometryBin.h"
#include "Entity/Geometry/IndexData.h"
#include "Entity/Geometry/LodStripArray.h"
#include "Entity/Geometry/Mesh.h"
#include "Entity/Geometry/MeshSerializer.h"
#include "Entity/Geometry/ModelDescriptionParser.h"
#include "Entity/Geometry/StreamHolder.h"
#include "Entity/Geometry/VertexData.h"
#include "Entity/Material/MaterialManager.h"
#include "Math/MathUtil.h"

namespace Zel {

namespace {

// ".dm2" chunk bodies never exceed these; a larger one marks a file that is not ours.
constexpr std::uint32_t kDm2HeaderBytes = 2048;
constexpr std::uint32_t kDm2NameBytes = 256;
constexpr std::uint32_t kDm2GeometryBytes = 2048;
constexpr std::uint32_t kDm2MeshBytes = 512;
constexpr std::uint32_t kDm2MeshTag = 4;
// Offsets in the ".dm2" geometry record and mesh record.
constexpr std::size_t kDm2MeshCount = 44;
constexpr std::size_t kDm2Matrices = 52;
constexpr std::size_t kDm2MatrixCount = 1076;
constexpr std::size_t kDm2MeshMatrix = 84;
constexpr std::size_t kDm2MeshExtraWord = 148;

// Little-endian on any host. The caller keeps at + 4 within the vector; bodies are zero-filled to
// their capacity, so any offset under the capacity is readable. Example: bytes 01 02 00 00 give
// 513.
std::uint32_t WordAt(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return std::uint32_t(bytes[at]) | std::uint32_t(bytes[at + 1]) << 8 |
           std::uint32_t(bytes[at + 2]) << 16 | std::uint32_t(bytes[at + 3]) << 24;
}

// memcpy reinterprets the word's bits as a float without breaking aliasing rules.
float FloatAt(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    const std::uint32_t word = WordAt(bytes, at);
    float value;
    std::memcpy(&value, &word, 4);
    return value;
}

// One ".dm2" chunk: tag, size and a body of at most `capacity` bytes, zero-filled to the capacity.
// False (logged with `what`) when the chunk runs past the end or its body is larger.
bool ReadDm2Chunk(IZelStream& file, std::uint32_t capacity, const char* what, std::uint32_t& tag,
                  std::vector<std::uint8_t>& body) {
    std::uint32_t size = 0;
    if (!ReadU32(&file, tag) || !ReadU32(&file, size)) {
        LogTyped(LOG_ENGINE_INIT, "Geometry::LoadBinaryV2: %s chunk past the end of %s", what,
                 file.GetName().c_str());
        return false;
    }
    if (size > capacity || !CountFits(&file, size, 1)) {
        LogTyped(LOG_ENGINE_INIT,
                 "Geometry::LoadBinaryV2: %s chunk of %u bytes in %s (at most %u, and within the "
                 "file)",
                 what, size, file.GetName().c_str(), capacity);
        return false;
    }
    // The body is reused between chunks: zero-filling it first means a short chunk reads zeros,
    // not an earlier chunk's bytes, at the fixed offsets.
    body.assign(capacity, 0);
    // A zero-size chunk succeeds with an all-zero body.
    return size == 0 || file.Read(body.data(), size) == size;
}

// Whether a whole ".dm2" mesh chunk starts where the stream stands; the stream stays there. One
// after the meshes a geometry record counts means the count was damaged: the meshes it leaves out
// would be missing from a model reported loaded.
bool MeshChunkFollows(IZelStream& file) {
    // Fewer than 8 bytes cannot hold a chunk's tag and size.
    if (BytesLeft(&file) < 8)
        return false;
    const std::int64_t at = static_cast<std::int64_t>(file.Tell());
    std::uint32_t tag = 0, size = 0;
    const bool follows = ReadU32(&file, tag) && ReadU32(&file, size) && tag == kDm2MeshTag &&
                         size <= kDm2MeshBytes && CountFits(&file, size, 1);
    // Restored in every case, so the caller's position does not depend on the answer.
    file.Seek(at, STREAM_SEEK_SET);
    return follows;
}

}  // namespace

Geometry::Geometry(CResourceManager* manager, std::string_view name, std::string_view group,
                   std::uint32_t handle)
    : CResource(manager, name, group, handle) {
    // Every slot reads as identity until a table is set.
    for (Matrix4& m : matrices_) std::memcpy(m.m, IdentityMatrix(), sizeof m.m);
}

Geometry::~Geometry() {
    // The qualified call runs this class's release, which clears everything the geometry holds.
    Geometry::UnloadImpl();
}

CResource* Geometry::FindAnimationById(std::uint32_t id) const {
    for (const SharedPtr<CResource>& animation : animations_)
        if (animation && animation->GetHandle() == id)
            return animation.Get();
    return nullptr;
}

std::uint32_t Geometry::CalculateSize() {
    // The size field is 32 bits: a measured 5 GiB is stored as 0xFFFFFFFF.
    const auto stored =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(MeasureGeometrySize(), 0xFFFFFFFFu));
    SetSizeField(stored);
    return stored;
}

std::uint64_t Geometry::MeasureGeometrySize() {
    // Starts from kBaseSize; removed (null) meshes and empty animation slots add nothing.
    std::uint64_t size = kBaseSize;
    for (const auto& mesh : meshes_)
        if (mesh)
            size += mesh->GetMemorySize();
    if (sharedVertexData_)
        size += sharedVertexData_->GetMemorySize();
    if (sharedIndexData_)
        size += sharedIndexData_->GetMemorySize();
    for (const SharedPtr<CResource>& animation : animations_)
        if (animation)
            size += animation->GetSize();
    return size;
}

bool Geometry::LoadImpl() {
    const GlobalConfigManager* config = Globals::Find(&Globals::GetConfigManager);
    // With the skip switch set, the load reports success and loads nothing.
    if (config && config->GetValue(kSkipCreateSwitch) != 0)
        return true;
    // The branches below change the load path; it is put back at the end whichever reader ran.
    const std::string saved = GetLoadPath();
    // The default model is named from the data root, wherever the host works.
    std::optional<CurrentDirectoryScope> dataRoot;
    if (config && config->GetValue(kDefaultModelSwitch) != 0) {
        SetLoadPath(kDefaultModelPath);
        // The scope stays alive until the function returns, so the whole load runs under it.
        dataRoot.emplace();
    }
    const std::string path = GetLoadPath();
    const auto binary = [this] { return LoadBinary(); };
    const auto binaryV2 = [this] { return LoadBinaryV2(); };

    bool ok = false;
    const std::uint32_t kind = GetGeometryKindByName(path);
    if (kind == GEOMETRY_KIND_DM2) {
        ok = TryRoad(binaryV2);
    } else if (kind == GEOMETRY_KIND_DM3) {
        ok = TryRoad(binary);
    } else {
        // Example: for path "x.ext", "x.dm3" is tried first, then "x.dm2".
        if (config && config->PreferBinaryFiles()) {
            SetLoadPath(ReplaceExtension(path, ".dm3"));
            ok = TryRoad(binary);
            if (!ok) {
                SetLoadPath(ReplaceExtension(path, ".dm2"));
                ok = TryRoad(binaryV2);
            }
            // The original path is restored, so the description is parsed from the file that was
            // asked for.
            SetLoadPath(path);
        }
        if (!ok) {
            GeometryDescription description;
            MeshSerializer* serializer = Globals::Find(&Globals::GetMeshSerializer);
            ok = ParseGeometryDescription(path, description) && serializer && TryRoad([&] {
                     return serializer->LoadGeometryFromAse(*this, description.meshFile);
                 });
            // Material files from the description are recorded only when the mesh loaded.
            if (ok) {
                materialFiles_.insert(materialFiles_.end(), description.materialFiles.begin(),
                                      description.materialFiles.end());
            } else if (DebugHelperImpl* reporter = Globals::Find(&Globals::GetDebugHelper)) {
                reporter->Error("dml格式错误，fn=%s", path.c_str());
            } else {
                LogError("dml格式错误，fn=%s", path.c_str());
            }
        }
    }
    SetLoadPath(saved);
    return ok;
}

void Geometry::UnloadImpl() {
    meshes_.clear();
    sharedVertexData_.reset();
    sharedIndexData_.reset();
    for (Matrix4& m : matrices_) std::memcpy(m.m, IdentityMatrix(), sizeof m.m);
    matrixCount_ = 0;
    AnimationManager* animations = Globals::Find(&Globals::GetAnimationManager);
    // Our reference is dropped before the count is read, so a count of 1 means only the manager
    // still holds it.
    for (SharedPtr<CResource>& animation : animations_) {
        CResource* held = animation.Get();
        animation.Reset();
        // The manager's own reference is the last: nobody else plays this animation.
        if (held && animations && held->GetRefCount() == 1)
            animations->Remove(held);
    }
    animations_.clear();
    materialFiles_.clear();
    extraWords_.clear();
    scales_.clear();
    translations_.clear();
    rotations_.clear();
    parentIndices_.clear();
}

void Geometry::LogLoadResult(bool ok) {
    if (!ok)
        LogTyped(LOG_ENGINE_INIT, "读取Geometry失败,%s", GetLoadPath().c_str());
    else
        LogTyped(LOG_ENGINE_INIT, "读取Geometry %s，占用内存 %d KB", GetLoadPath().c_str(),
                 static_cast<int>(GetSizeField() / 1024));
}

std::unique_ptr<Mesh> Geometry::CreateMesh(const std::string& name) {
    return std::make_unique<Mesh>(this, name, true, true);
}

bool Geometry::LoadBinary() {
    const std::string& path = GetLoadPath();
    // Read from the file as the chunks go: the large arrays land straight in the buffers the mesh
    // keeps, without a whole-file copy in between. A file that ends early (or is cut while it is
    // read) marks the stream as overrun, and FinishChunkRead refuses it.
    StreamHolder stream(OpenFileStream(path));
    if (!stream)
        return false;
    const bool ok = IOGeometryBin::Read(*this, stream.get(), GetDirectory(path));
    // FinishChunkRead weighs the reader's answer together with the stream's overrun state.
    return FinishChunkRead(stream.get(), ok);
}

bool Geometry::LoadBinaryV2() {
    const std::string& path = GetLoadPath();
    // The file is read whole into memory; the seek to the geometry offset below is absolute within
    // it.
    StreamHolder file(OpenMemoryStream(path));
    if (!file) {
        LogTyped(LOG_ENGINE_INIT, "Geometry::LoadBinaryV2: cannot open %s", path.c_str());
        return false;
    }
    std::uint32_t tag = 0;
    std::vector<std::uint8_t> body;
    if (!ReadDm2Chunk(*file, kDm2HeaderBytes, "header", tag, body))
        return false;
    Dm2Header header;
    // The header words sit at bytes 4, 8 and 20 of the header body.
    header.geometryOffset = static_cast<std::int32_t>(WordAt(body, 4));
    header.extraChunk = static_cast<std::int32_t>(WordAt(body, 8));
    header.libraryCount = static_cast<std::int32_t>(WordAt(body, 20));

    MaterialManager* materials = Globals::Find(&Globals::GetMaterialManager);
    // A zero or negative library count reads no name chunks.
    for (std::int32_t i = 0; i < header.libraryCount; ++i) {
        if (!ReadDm2Chunk(*file, kDm2NameBytes, "material library", tag, body))
            return false;
        // The name need not end inside the body: the copy stops at its end.
        const char* text = reinterpret_cast<const char*>(body.data());
        // strnlen bounds the name to the body, so a name without a terminator still ends at 256
        // bytes.
        const std::string library(text, strnlen(text, kDm2NameBytes));
        if (materials) {
            bool success = false;
            // The library's success flag is not checked; the name is recorded either way.
            materials->LoadMaterialLibAtOnce(library, success, false, nullptr);
        }
        materialFiles_.push_back(library);
    }
    // The extra chunk's body is read only to move past it.
    if (header.extraChunk > 0 && !ReadDm2Chunk(*file, kDm2NameBytes, "extra", tag, body))
        return false;
    // The offset must be positive and the seek must succeed.
    if (header.geometryOffset <= 0 || !file->Seek(header.geometryOffset, STREAM_SEEK_SET)) {
        LogTyped(LOG_ENGINE_INIT, "Geometry::LoadBinaryV2: geometry offset %d outside %s",
                 header.geometryOffset, path.c_str());
        return false;
    }
    std::vector<std::uint8_t> record;
    if (!ReadDm2Chunk(*file, kDm2GeometryBytes, "geometry", tag, record))
        return false;
    // Only tags 3, 5, 7 and 16 are accepted for the geometry record.
    if (tag != 3 && tag != 5 && tag != 7 && tag != 16) {
        LogTyped(LOG_ENGINE_INIT, "Geometry::LoadBinaryV2: geometry chunk tag %u in %s", tag,
                 path.c_str());
        return false;
    }
    return ReadBinaryV2Meshes(record, *file, header);
}

bool Geometry::ReadBinaryV2Meshes(const std::vector<std::uint8_t>& record, IZelStream& file,
                                  const Dm2Header&) {
    SetSizeField(0);
    const std::uint32_t meshCount = WordAt(record, kDm2MeshCount);
    // Every mesh chunk has at least its 8-byte head.
    if (!CountFits(&file, meshCount, 8)) {
        LogTyped(LOG_ENGINE_INIT, "Geometry::LoadBinaryV2: %u meshes run past the end of %s",
                 meshCount, file.GetName().c_str());
        return false;
    }
    std::vector<std::uint8_t> meshRecord;
    for (std::uint32_t i = 0; i < meshCount; ++i) {
        std::uint32_t tag = 0;
        if (!ReadDm2Chunk(file, kDm2MeshBytes, "mesh", tag, meshRecord))
            return false;
        if (tag != kDm2MeshTag) {
            LogTyped(LOG_ENGINE_INIT, "Mesh");
            return false;
        }
        Matrix4 transform;
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                transform.m[4 * r + c] = FloatAt(meshRecord, kDm2MeshMatrix + 4 * (4 * c + r));
        std::array<float, 3> scale, translation;
        std::array<float, 4> rotation;
        // The scale, translation, rotation and extra-word arrays each gain one entry per mesh
        // read, in mesh order.
        Matrix4::Decompose(transform.m, scale.data(), rotation.data(), translation.data());
        scales_.push_back(scale);
        translations_.push_back(translation);
        rotations_.push_back(rotation);
        extraWords_.push_back(WordAt(meshRecord, kDm2MeshExtraWord));
        Mesh* mesh = AddMesh();
        if (!mesh->ReadBinaryV2(meshRecord.data(), kDm2MeshBytes, file))
            return false;
        // The bounds grow from each mesh as it is read.
        bounds_.Merge(mesh->GetBounds());
    }
    if (MeshChunkFollows(file)) {
        LogTyped(LOG_ENGINE_INIT,
                 "Geometry::LoadBinaryV2: a mesh chunk follows the %u meshes counted in %s",
                 meshCount, file.GetName().c_str());
        return false;
    }
    // The first five words of the geometry record are kept as they are.
    for (std::uint32_t w = 0; w < 5; ++w) headerWords_[w] = WordAt(record, 4 * w);
    std::array<Matrix4, kMatrixSlots> matrices;
    // Each slot is 16 floats (64 bytes) from offset 52, copied in file order without the transpose
    // the mesh matrix gets.
    for (std::uint32_t s = 0; s < kMatrixSlots; ++s)
        for (std::uint32_t f = 0; f < 16; ++f)
            matrices[s].m[f] = FloatAt(record, kDm2Matrices + 64 * s + 4 * f);
    // The count is stored unclamped; GetMatrixSlot and SetMatrixSlot check it against kMatrixSlots
    // too.
    SetMatrixTable(matrices, WordAt(record, kDm2MatrixCount));
    return true;
}

Mesh* Geometry::AddMesh() {
    return AddMeshAt(GetMeshCount());
}

Mesh* Geometry::AddMeshAt(std::uint32_t i) {
    char name[32];
    // Example: index 3 gives "Mesh3"; AddMesh passes the current count, so the name matches the
    // new slot.
    std::snprintf(name, sizeof name, "Mesh%u", i);
    return AddNamedMesh(name);
}

Mesh* Geometry::AddNamedMesh(const std::string& name) {
    meshes_.push_back(CreateMesh(name));
    return meshes_.back().get();
}

Mesh* Geometry::GetMesh(std::uint32_t i) const {
    return i < meshes_.size() ? meshes_[i].get() : nullptr;
}

void Geometry::RemoveMesh(Mesh* mesh) {
    if (!mesh)
        return;
    for (auto& entry : meshes_)
        if (entry.get() == mesh) {
            // The slot is nulled, not erased, so the other meshes keep their indices.
            entry.reset();
            return;
        }
}

void Geometry::RenameMeshes(const std::string& name) {
    for (std::size_t i = 0; i < meshes_.size(); ++i)
        if (meshes_[i])
            meshes_[i]->SetName(name + "_" + std::to_string(i));
}

void Geometry::UpdateBounds() {
    // Rebuilt from scratch over the meshes still present.
    bounds_.SetEmpty();
    for (const auto& mesh : meshes_)
        if (mesh)
            bounds_.Merge(mesh->GetBounds());
}

void Geometry::CollectMeshesByGroup(std::vector<Mesh*>& out, std::uint32_t group) const {
    for (const auto& mesh : meshes_)
        if (mesh && mesh->GetGroupWord() == group)
            out.push_back(mesh.get());
}

void Geometry::SortMeshes() {
    // A removed mesh's null entry sorts last.
    std::sort(meshes_.begin(), meshes_.end(), [](const auto& a, const auto& b) {
        // Non-null sorts before null and two nulls compare equal, which keeps a strict weak
        // ordering.
        if (!a || !b)
            return a && !b;
        return a->GetSortKey() < b->GetSortKey();
    });
}

const Matrix4& Geometry::GetMatrixSlot(std::uint32_t i) const {
    static const Matrix4 identity = [] {
        Matrix4 m;
        std::memcpy(m.m, IdentityMatrix(), sizeof m.m);
        return m;
    }();
    // An index past kMatrixSlots or the set count reads the identity.
    return i < kMatrixSlots && i < matrixCount_ ? matrices_[i] : identity;
}

bool Geometry::SetMatrixSlot(std::uint32_t i, const Matrix4& matrix) {
    // Writes are allowed only within the count set by the last table.
    if (i >= kMatrixSlots || i >= matrixCount_)
        return false;
    matrices_[i] = matrix;
    return true;
}

void Geometry::SetMatrixTable(const std::array<Matrix4, kMatrixSlots>& matrices,
                              std::uint32_t count) {
    matrices_ = matrices;
    matrixCount_ = count;
}

}  // namespace Zel

namespace Zel {

// Sets the draw count of the first entry of the mesh's current group; does nothing for a missing
// mesh, no group or an empty group.
void Geometry::SetMeshDrawCount(std::uint32_t i, std::uint32_t n) {
    Mesh* mesh = GetMesh(i);
    LodStripArray* group = mesh ? mesh->GetCurrentGroup() : nullptr;
    if (group && !group->entries.empty())
        group->entries[0].drawCount = n;
}

std::uint32_t Geometry::GetMeshDrawCount(std::uint32_t i) const {
    Mesh* mesh = GetMesh(i);
    LodStripArray* group = mesh ? mesh->GetCurrentGroup() : nullptr;
    // Gives 0 whenever SetMeshDrawCount would have nothing to set.
    return group && !group->entries.empty() ? group->entries[0].drawCount : 0;
}

}  // namespace Zel
