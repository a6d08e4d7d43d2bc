/*
 * Builds the blob shadow's one quad and material and lends out per-frame blob pieces that draw
 * them. The constructor loads the library material, falling back to the default one through
 * BlobMaterial, then fills a four-corner vertex block and a six-index block that every
 * FakeShadowInstance shares. CreateInstance takes a piece from the pool, tied to this shadow and
 * the blob material, and the caller places it through its world matrix. Render draws the casters
 * through the scene and then returns every piece to the pool, so a blob lasts one frame.
 */
#include "Entity/Scene/FakeShadow.h"

#include <cstring>
#include <vector>

#include "Core/Globals.h"
#include "Device/RenderCodes.h"
#include "Entity/Geometry/IndexData.h"
#include "Entity/Geometry/VertexData.h"
#include "Entity/Material/Material.h"
#include "Entity/Material/MaterialManager.h"
#include "Entity/Material/Pass.h"
#include "Entity/Scene/SceneManager.h"
#include "Math/MathUtil.h"

namespace Zel {
namespace {

constexpr char kFakeShadowLibrary[] = "../resources/media/shaders/FakeShadow.xml";
constexpr char kFakeShadowMaterial[] = "FakeShadow";
// Bit of a pass's draw flags: the pass draws a piece once per frame.
constexpr std::uint32_t kDrawOncePass = PF_DEPTH_ONLY;
// Static, write-only buffers.
constexpr std::uint32_t kQuadUsage = BU_STATIC | BU_WRITE_ONLY;

// The quad in the plane z = 0: position, texture coordinate, colour per corner.
constexpr float kBlobPositions[4][3] = {
    {0.5f, 0.5f, 0.0f}, {-0.5f, 0.5f, 0.0f}, {-0.5f, -0.5f, 0.0f}, {0.5f, -0.5f, 0.0f}};
// The corner at y = 0.5 takes v = 0, so v runs against y.
constexpr float kBlobTexCoords[4][2] = {{1, 0}, {0, 0}, {0, 1}, {1, 1}};
// Two triangles, 0-1-2 and 0-2-3; the corners run counter-clockwise seen from +z, so both
// triangles face up.
constexpr std::uint32_t kBlobIndices[6] = {0, 1, 2, 0, 2, 3};

template <class T, std::size_t N>
void AddComponentOf(VertexData& data, std::uint32_t semantic, std::uint32_t type,
                    const T (&values)[N]) {
    // sizeof values spans the whole array: 4 corners of 3 floats gives 48 bytes for the positions.
    std::vector<std::uint8_t> bytes(sizeof values);
    std::memcpy(bytes.data(), values, sizeof values);
    data.AddComponent(semantic, type, 4, bytes);
}

}  // namespace

// ---- FakeShadowInstance

FakeShadowInstance::FakeShadowInstance() {
    // Until placed, the blob's box is the unit quad at the origin.
    std::memcpy(world_, IdentityMatrix(), sizeof world_);
}

IndexData* FakeShadowInstance::GetIndexData() const {
    return shadow_ ? shadow_->GetIndexData() : nullptr;
}

VertexData* FakeShadowInstance::GetVertexData() const {
    return shadow_ ? shadow_->GetVertexData() : nullptr;
}

const AABB& FakeShadowInstance::GetBoundingBox() {
    // Recomputed on each call, as the matrix can be written through GetWorldMatrixData at any
    // time.
    QuadBox(world_, box_);
    return box_;
}

void FakeShadowInstance::QuadBox(const float* world, AABB& box) {
    // The box has no depth in z before Transform carries it into world space.
    const float min[3] = {-0.5f, -0.5f, 0.0f}, max[3] = {0.5f, 0.5f, 0.0f};
    box.SetMinMax(min, max);
    box.Transform(world);
}

std::uint32_t FakeShadowInstance::FillRenderOperation(Pass* pass, std::uint32_t /*group*/) {
    if (!pass)
        return 0;
    if (pass->passFlags & kDrawOncePass) {
        // frameGuard_ is cleared only by Reset, so the second call with such a pass draws nothing.
        if (frameGuard_)
            return 0;
        frameGuard_ = 1;
    }
    VertexData* vertexData = GetVertexData();
    IndexData* indexData = GetIndexData();
    // Both are null while no shadow is set.
    if (!vertexData || !indexData)
        return 0;
    record_.Reset();
    record_.vertexData = vertexData;
    record_.vertexBinding = vertexData->GetBufferByFormat(pass->GetVertexFlags(), true);
    record_.vertexCount = vertexData->GetVertexCount();
    record_.indexData = indexData;
    // The six indices of the quad's two triangles.
    record_.indexCount = 6;
    record_.startIndex = 0;
    record_.primitiveType = PT_TRIANGLE_LIST;
    record_.flags |= 1u;
    record_.pass = pass;
    record_.renderState = &pass->renderState;
    record_.program = pass->GetProgram();
    // shadow_ is set here, since the vertex data above came through it.
    const float* shadowColour = shadow_->GetCastColour();
    // For example, a cast colour of (0.3, 0.3, 0.3, 0.4) draws as (0.7, 0.7, 0.7, 0.6).
    for (int c = 0; c < 4; ++c) record_.colour[c] = 1.0f - shadowColour[c];
    record_.hasColour = true;
    return 1;
}

void FakeShadowInstance::Reset() {
    frameGuard_ = 0;
    std::memcpy(world_, IdentityMatrix(), sizeof world_);
    // The piece's own reset runs after this class's fields.
    SubEntity::Reset();
}

// ---- FakeShadow

FakeShadow::FakeShadow() {
    if (MaterialManager* materials = Globals::Find(&Globals::GetMaterialManager)) {
        bool success = false;
        // The load result is ignored: FindMaterial alone decides whether the library's material is
        // used.
        materials->LoadMaterialLibXml(kFakeShadowLibrary, success, false, nullptr);
        if (Material* found = materials->FindMaterial(kFakeShadowMaterial, true)) {
            material_.Assign(found);
            found->DecRef();  // the reference FindMaterial added is now the holder's
            ownMaterial_ = true;
        }
    }
    // Without the library the blobs draw with the default material, which the material manager
    // makes only after the shadows (BlobMaterial takes it then).
    BlobMaterial();
    vertexData_ = new VertexData(nullptr, kQuadUsage, false, 0);
    vertexData_->SetVertexCount(4);
    const float white[4][4] = {{1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}};
    AddComponentOf(*vertexData_, VF_POSITION, VET_FLOAT3, kBlobPositions);
    AddComponentOf(*vertexData_, VF_TEXCOORD0, VET_FLOAT2, kBlobTexCoords);
    AddComponentOf(*vertexData_, VF_COLOUR, VET_FLOAT4, white);
    indexData_ = new IndexData(0);
    indexData_->AllocateIndices(6);
    std::memcpy(indexData_->GetIndices(), kBlobIndices, sizeof kBlobIndices);
    indexData_->CreateBuffer(IS_16BIT, kQuadUsage);
}

FakeShadow::~FakeShadow() {
    // Blobs go back before the blocks they draw are deleted.
    ReleaseInstances();
    // The material is taken before the holder lets go, so it can still be removed from its
    // manager.
    Material* material = material_.Get();
    material_.Reset();
    if (ownMaterial_ && material)
        if (MaterialManager* materials = Globals::Find(&Globals::GetMaterialManager))
            materials->Remove(material);
    delete vertexData_;
    delete indexData_;
}

Material* FakeShadow::BlobMaterial() {
    if (!material_)
        if (MaterialManager* materials = Globals::Find(&Globals::GetMaterialManager))
            material_.Assign(materials->GetDefaultMaterial(false));
    return material_.Get();
}

Material* FakeShadow::GetCasterMaterial(std::uint32_t /*kind*/) {
    return BlobMaterial();
}

FakeShadowInstance* FakeShadow::CreateInstance() {
    FakeShadowInstance* instance = instances_.Acquire();
    // An empty pool answers null, which is passed on to the caller.
    if (!instance)
        return nullptr;
    instance->SetShadow(this);
    instance->SetMaterial(BlobMaterial());
    instance->SetRenderMark(0);
    return instance;
}

void FakeShadow::Render(Level* /*level*/) {
    if (SceneManager* scene = Globals::Find(&Globals::GetSceneManager))
        scene->RenderShadowCasters();
    // The blobs are released only after the draw, which still reads them.
    ForgetCasters();
    ReleaseInstances();
}

void FakeShadow::ReleaseInstances() {
    // Release unlinks each object from the list walked: walk a copy.
    const std::list<FakeShadowInstance*> out = instances_.GetPool().GetInUseObjects();
    for (FakeShadowInstance* instance : out) instances_.Release(instance);
}

}  // namespace Zel
