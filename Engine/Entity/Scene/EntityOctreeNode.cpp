/*
 * Builds and queries a loose octree over the triangles an entity draws, for picking by ray or by
 * selection volume. The root's Build walks the entity's drawn pieces and wraps each one in a
 * triangle buffer. A static mesh's positions are read in place, a skin's positions are copied and
 * posed from the entity's bone states, and a mesh-less piece's own shape is carried into the
 * entity's space. The root records the mesh serials and one entry per valid triangle, then Split
 * hands the entries to child boxes; the children share the root's buffers. RayPick and
 * IntersectsSelection walk the boxes and test only the faces the pieces' materials draw,
 * RefreshSkinned re-poses the buffers, and IsBuiltFrom tells a caller whether the tree still
 * matches the entity's pieces.
 */
#include "Entity/Scene/EntityOctreeNode.h"

#include <algorithm>

#include "Device/RenderCodes.h"
#include "Entity/Geometry/TransformMath.h"
#include "Entity/Geometry/IndexData.h"
#include "Entity/Geometry/Mesh.h"
#include "Entity/Geometry/Skin.h"
#include "Entity/Geometry/VertexComponentDataPool.h"
#include "Entity/Geometry/VertexData.h"
#include "Entity/Material/Material.h"
#include "Entity/Material/Pass.h"
#include "Entity/Scene/Entity.h"
#include "Entity/Scene/PickMath.h"
#include "Entity/Scene/SelectFrustum.h"
#include "Entity/Scene/SubEntity.h"
#include "Math/MathUtil.h"
#include "Math/Matrix4.h"

namespace Zel {

namespace {

// Signs of the eight loose child boxes around the parent's centre, in box order.
constexpr float kChildSigns[8][3] = {{-1, 1, 1},  {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},
                                     {-1, 1, -1}, {-1, -1, -1}, {1, -1, -1}, {1, 1, -1}};

// Null makes the buffer built over the mesh hold no triangles.
const VertexComponentDataPool* PickPositionsOf(const Mesh& mesh) {
    const VertexData* data = mesh.GetVertexData();
    const VertexComponentDataPool* position = data ? data->FindComponent(VF_POSITION) : nullptr;
    // Only three-float positions are read as triangles.
    if (!position || !position->GetData() || position->GetElementSize() != 12)
        return nullptr;
    return position;
}

// A cloth piece's own vertices move with its simulation: its source mesh is picked.
Mesh* PickedMeshOf(SubEntity& piece) {
    Mesh* mesh = piece.GetMesh();
    return mesh ? mesh->GetPickMesh() : nullptr;
}

// A missing mesh records all bits set, so two pieces without a mesh compare equal in IsBuiltFrom.
std::uint32_t SerialOf(const Mesh* mesh) {
    return mesh ? mesh->GetSerialId() : ~std::uint32_t(0);
}

// The squared distance orders hits the same way as the distance does, without a square root.
float PickSquaredDistance(const float* a, const float* b) {
    const float d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    return Dot3(d, d);
}

}  // namespace

// --- Triangle buffers
// -----------------------------------------------------------------------------

void EntityOctreeNode::MeshTriangleBuffer::TakeIndices(const Mesh& mesh,
                                                       std::uint32_t vertexCount) {
    TakeIndices(mesh.GetIndexData(), vertexCount);
}

// Without an index array the buffer keeps zero triangles. The smaller of the index count and the
// array size is used, whole triangles only: for example, 10 indices in an array of 9 give 3
// triangles.
void EntityOctreeNode::MeshTriangleBuffer::TakeIndices(const IndexData* indices,
                                                       std::uint32_t vertexCount) {
    if (!indices || !indices->GetIndices())
        return;
    indices_ = indices->GetIndices();
    triangleCount_ = std::min(indices->GetIndexCount(), indices->GetArraySize()) / 3;
    vertexCount_ = vertexCount;
}

// A triangle with any index at or past the vertex count fails here. Build records only the
// triangles that pass, so GetTriangle never reads past the positions.
bool EntityOctreeNode::MeshTriangleBuffer::IsValid(std::uint32_t i) const {
    if (!positions_ || i >= triangleCount_)
        return false;
    const std::uint32_t* t = indices_ + 3 * std::size_t(i);
    return t[0] < vertexCount_ && t[1] < vertexCount_ && t[2] < vertexCount_;
}

// This does no bounds check; callers pass only the triangle numbers held in entries.
void EntityOctreeNode::MeshTriangleBuffer::GetTriangle(std::uint32_t i, Triangle& out) const {
    const std::uint32_t* t = indices_ + 3 * std::size_t(i);
    std::copy_n(positions_ + 3 * std::size_t(t[0]), 3, out.p0);
    std::copy_n(positions_ + 3 * std::size_t(t[1]), 3, out.p1);
    std::copy_n(positions_ + 3 * std::size_t(t[2]), 3, out.p2);
}

// The mesh's positions are read in place; a null mesh or unreadable positions leave an empty
// buffer.
EntityOctreeNode::StaticMeshTriangleBuffer::StaticMeshTriangleBuffer(const Mesh* mesh) {
    const VertexComponentDataPool* position = mesh ? PickPositionsOf(*mesh) : nullptr;
    if (!position)
        return;
    positions_ = position->GetFloats();
    TakeIndices(*mesh, position->GetCount());
}

// The positions are copied so that Update can pose them without writing into the shared mesh.
EntityOctreeNode::SkeletonMeshTriangleBuffer::SkeletonMeshTriangleBuffer(Skin& mesh,
                                                                         const Entity& entity)
    : mesh_(mesh), entity_(entity) {
    const VertexComponentDataPool* position = PickPositionsOf(mesh);
    if (!position)
        return;
    own_.assign(position->GetFloats(),
                position->GetFloats() + 3 * std::size_t(position->GetCount()));
    positions_ = own_.data();
    TakeIndices(mesh, position->GetCount());
}

// This poses the copy from the entity's current bone states with an identity matrix. It answers
// true whenever it posed, whether or not anything moved, so RefreshSkinned then recomputes the
// root box.
bool EntityOctreeNode::SkeletonMeshTriangleBuffer::Update() {
    const BoneStateSet* states = entity_.GetBoneStates();
    if (!states || own_.empty())
        return false;
    mesh_.RemapBlendData(own_.data(), *states, VF_POSITION, 12, IdentityMatrix(), 0);
    return true;
}

namespace {

const VertexComponentDataPool* ShapePositionsOf(SubEntity& piece) {
    const VertexData* data = piece.GetVertexData();
    const VertexComponentDataPool* position = data ? data->FindComponent(VF_POSITION) : nullptr;
    if (!position || !position->GetData() || position->GetElementSize() != 12)
        return nullptr;
    return position;
}

}  // namespace

// Only a piece with no mesh but with index data and three-float positions of its own qualifies.
bool EntityOctreeNode::PieceShapeTriangleBuffer::DrawsOwnShape(SubEntity& piece) {
    const IndexData* indices = piece.GetIndexData();
    return !piece.GetMesh() && indices && indices->GetIndices() && ShapePositionsOf(piece);
}

// The buffer keeps the piece's index, not a pointer; Update looks the piece up again each time.
EntityOctreeNode::PieceShapeTriangleBuffer::PieceShapeTriangleBuffer(Entity& entity,
                                                                     std::uint32_t piece)
    : entity_(entity), piece_(piece) {
    Update();
}

bool EntityOctreeNode::PieceShapeTriangleBuffer::Update() {
    const std::vector<SubEntity*>& pieces = entity_.GetDrawnSubEntities();
    SubEntity* piece = piece_ < pieces.size() ? pieces[piece_] : nullptr;
    const VertexComponentDataPool* position = piece ? ShapePositionsOf(*piece) : nullptr;
    // A piece that is gone, or has lost its shape, empties the buffer; this answers true only when
    // triangles were dropped.
    if (!position || !piece->GetIndexData()) {
        const bool had = !own_.empty();
        own_.clear();
        positions_ = nullptr;
        triangleCount_ = 0;
        return had;
    }
    // The shape's own space to the entity's: the piece's world matrix, then the inverse of the
    // entity's, as the pick carries its ray into the entity's space.
    float toEntity[16];
    std::copy_n(entity_.GetWorldMatrix(), 16, toEntity);
    // When the entity's matrix has no inverse, the identity is used instead.
    if (!Matrix4::Inverse(toEntity))
        std::copy_n(IdentityMatrix(), 16, toEntity);
    float placed[16];
    MultiplyMatrices4(toEntity, piece->GetWorldMatrix(), placed);
    const std::uint32_t count = position->GetCount();
    std::vector<float> moved(3 * std::size_t(count));
    const float* p = position->GetFloats();
    for (std::uint32_t v = 0; v < count; ++v)
        TransformPointW(placed, p + 3 * std::size_t(v), moved.data() + 3 * std::size_t(v));
    // The new positions are compared with the previous ones, so the root box is recomputed only
    // after a real move. The indices are taken again each time.
    const bool changed = moved != own_;
    own_ = std::move(moved);
    positions_ = own_.data();
    TakeIndices(piece->GetIndexData(), count);
    return changed;
}

// --- Build --------------------------------------------------------------------------------------

EntityOctreeNode::EntityOctreeNode() {
    box_.SetEmpty();
}

EntityOctreeNode::~EntityOctreeNode() = default;

// A null entity leaves the node empty. A child's entries were already set by Split before it is
// built.
void EntityOctreeNode::Build(Entity* entity) {
    entity_ = entity;
    if (!entity)
        return;
    // Only the root reads the pieces. The buffer order follows the piece order, which entry.buffer
    // and DrawnFaces both index by.
    if (!parent_) {
        name_ = "0";
        const std::vector<SubEntity*>& pieces = entity->GetDrawnSubEntities();
        for (std::uint32_t i = 0; i < pieces.size(); ++i) {
            Mesh* mesh = PickedMeshOf(*pieces[i]);
            meshSerials_.push_back(SerialOf(mesh));
            std::unique_ptr<MeshTriangleBuffer> buffer;
            // A mesh whose type says skin but which is not a Skin falls through to the static
            // buffer.
            Skin* skin =
                mesh && mesh->GetMeshType() == kSkinMeshType ? dynamic_cast<Skin*>(mesh) : nullptr;
            if (skin)
                buffer = std::make_unique<SkeletonMeshTriangleBuffer>(*skin, *entity);
            else if (!mesh && PieceShapeTriangleBuffer::DrawsOwnShape(*pieces[i]))
                buffer = std::make_unique<PieceShapeTriangleBuffer>(*entity, i);
            else
                buffer = std::make_unique<StaticMeshTriangleBuffer>(mesh);
            for (std::uint32_t j = 0; j < buffer->GetTriangleCount(); ++j)
                if (buffer->IsValid(j))
                    entries_.push_back({i, j});
            buffers_.push_back(buffer.get());
            ownedBuffers_.push_back(std::move(buffer));
        }
        UpdateRootBox();
    } else {
        // Children share the root's buffer pointers; only the root owns the buffers, through
        // ownedBuffers_.
        buffers_ = static_cast<EntityOctreeNode*>(parent_)->buffers_;
    }
    // A node splits when it holds more than the threshold of entries and its depth is below the
    // limit. Each child repeats this test in its own Build.
    if (entries_.size() > kPickSplitThreshold && GetDepth() < kPickDepthLimit)
        Split();
}

// This checks the entity, the piece count and each picked mesh's serial against what the build
// recorded. Changes inside the same meshes are not detected here.
bool EntityOctreeNode::IsBuiltFrom(Entity& entity) const {
    const std::vector<SubEntity*>& pieces = entity.GetDrawnSubEntities();
    if (&entity != entity_ || pieces.size() != meshSerials_.size())
        return false;
    for (std::size_t i = 0; i < pieces.size(); ++i)
        if (SerialOf(PickedMeshOf(*pieces[i])) != meshSerials_[i])
            return false;
    return true;
}

// The octree is loose: each child box is centred a quarter of the extent from the centre and spans
// three quarters of the parent. For example, a parent spanning x 0..8 gives child boxes -1..5 and
// 3..9.
void EntityOctreeNode::Split() {
    const float* min = box_.GetMin();
    const float* max = box_.GetMax();
    float centre[3], quarter[3];
    for (int a = 0; a < 3; ++a) {
        centre[a] = (min[a] + max[a]) * 0.5f;
        quarter[a] = (max[a] - min[a]) * 0.25f;
    }
    AABB boxes[8];
    for (int k = 0; k < 8; ++k) {
        float lo[3], hi[3];
        for (int a = 0; a < 3; ++a) {
            const float mid = centre[a] + kChildSigns[k][a] * quarter[a];
            lo[a] = mid - 1.5f * quarter[a];
            hi[a] = mid + 1.5f * quarter[a];
        }
        boxes[k].SetMinMax(lo, hi);
    }
    std::vector<Entry> taken[8];
    std::vector<Entry> staying;
    Triangle t;
    for (const Entry& entry : entries_) {
        const MeshTriangleBuffer& buffer = *buffers_[entry.buffer];
        int fit = -1;
        // Entries whose buffer is of kind 1 never move to a child.
        if (buffer.GetKind() != 1) {
            buffer.GetTriangle(entry.triangle, t);
            // The first box in box order that holds all three vertices wins; a triangle that fits
            // in none stays in this node.
            for (int k = 0; k < 8 && fit < 0; ++k)
                if (boxes[k].ContainsPoint(t.p0) && boxes[k].ContainsPoint(t.p1) &&
                    boxes[k].ContainsPoint(t.p2))
                    fit = k;
        }
        (fit < 0 ? staying : taken[fit]).push_back(entry);
    }
    entries_ = std::move(staying);
    // No child is made for an empty box, so child indices need not equal box numbers.
    for (int k = 0; k < 8; ++k) {
        if (taken[k].empty())
            continue;
        auto child = std::make_unique<EntityOctreeNode>();
        EntityOctreeNode* raw = child.get();
        // The name digit is the box number.
        raw->SetParentAndName(this, static_cast<std::uint32_t>(k));
        raw->box_.Assign(boxes[k]);
        raw->entries_ = std::move(taken[k]);
        children_.push_back(std::move(child));
        raw->Build(entity_);
    }
}

void EntityOctreeNode::UpdateRootBox() {
    // The box of the triangles themselves, in the entity's space: it holds wherever the entity
    // stands, while its world box may not yet follow a move.
    box_.SetEmpty();
    // Only valid triangles are merged; with none the box stays empty.
    Triangle t;
    for (const MeshTriangleBuffer* buffer : buffers_)
        for (std::uint32_t j = 0; j < buffer->GetTriangleCount(); ++j)
            if (buffer->IsValid(j)) {
                buffer->GetTriangle(j, t);
                box_.MergePoint(t.p0);
                box_.MergePoint(t.p1);
                box_.MergePoint(t.p2);
            }
}

// Update is evaluated before the OR, so every buffer re-poses. Only the root's box is recomputed;
// the children keep the boxes Split gave them.
void EntityOctreeNode::RefreshSkinned() {
    bool changed = false;
    for (MeshTriangleBuffer* buffer : buffers_) changed = buffer->Update() || changed;
    if (changed)
        UpdateRootBox();
}

// --- Queries ------------------------------------------------------------------------------------

void EntityOctreeNode::CollectPickNodes(const Ray& ray, std::vector<EntityOctreeNode*>& out) {
    // A missed box prunes its whole subtree; a parent is listed before its children.
    if (RayMissesBox(box_, ray))
        return;
    out.push_back(this);
    for (std::uint32_t i = 0; i < GetChildCount(); ++i) Child(i)->CollectPickNodes(ray, out);
}

// There is one mask per buffer. A missing entity, material or pass leaves the front face.
std::vector<std::uint8_t> EntityOctreeNode::DrawnFaces(bool mirroredView) const {
    std::vector<std::uint8_t> faces(buffers_.size(), kFrontFace);
    if (!entity_)
        return faces;
    const float* m = entity_->GetWorldMatrix();
    // This is the determinant of the upper 3×3 of the world matrix; a negative value means it
    // mirrors.
    const float det = m[0] * (m[5] * m[10] - m[6] * m[9]) - m[1] * (m[4] * m[10] - m[6] * m[8]) +
                      m[2] * (m[4] * m[9] - m[5] * m[8]);
    const std::vector<SubEntity*>& pieces = entity_->GetDrawnSubEntities();
    for (std::size_t i = 0; i < faces.size() && i < pieces.size(); ++i) {
        Material* material = pieces[i] ? pieces[i]->GetMaterial() : nullptr;
        if (!material || material->GetPasses().empty())
            continue;
        std::uint8_t drawn = 0;
        for (const Pass* pass : material->GetPasses()) {
            if (!pass)
                continue;
            // The device culls the faces it sees clockwise (CULL_CLOCKWISE) or counter-clockwise.
            switch (pass->renderState.cullMode) {
                case CULL_CLOCKWISE:
                    drawn |= kFrontFace;
                    break;
                case CULL_COUNTER_CLOCKWISE:
                    drawn |= kBackFace;
                    break;
                // Any other cull mode draws both faces.
                default:
                    drawn |= kFrontFace | kBackFace;
                    break;
            }
        }
        // The faces swap when exactly one of the matrix and the view mirrors, and both mirroring
        // cancels out. For example, a clockwise-culling pass draws the front, but under a matrix
        // with determinant -1 in an unmirrored view it draws the back.
        if ((det < 0.0f) != mirroredView)
            drawn = static_cast<std::uint8_t>(((drawn & kFrontFace) ? kBackFace : 0) |
                                              ((drawn & kBackFace) ? kFrontFace : 0));
        faces[i] = drawn;
    }
    return faces;
}

// This keeps the hit nearest to the ray origin. A hit that shown rejects is not counted. The
// output triangle keeps the winding it was met with, so a back-face hit has its corners swapped.
// Without a hit the outputs are untouched.
bool EntityOctreeNode::RayPick(const Ray& ray, Triangle& outTriangle, float* outPoint,
                               bool mirroredView, const std::function<bool(const float*)>& shown) {
    std::vector<EntityOctreeNode*> nodes;
    CollectPickNodes(ray, nodes);
    const std::vector<std::uint8_t> faces = DrawnFaces(mirroredView);
    // A pick only tests: the host may pick while its frame is open, and nothing of the pick may
    // show in that frame.
    float best = 1e30f;
    bool hit = false;
    Triangle t;
    for (const EntityOctreeNode* node : nodes) {
        for (const Entry& entry : node->entries_) {
            buffers_[entry.buffer]->GetTriangle(entry.triangle, t);
            const std::uint8_t drawn = faces[entry.buffer];
            float point[3];
            bool met = (drawn & kFrontFace) && t.IntersectRay(ray, point);
            if (!met && (drawn & kBackFace)) {
                // The back face is the front of the triangle wound the other way.
                std::swap_ranges(t.p1, t.p1 + 3, t.p2);
                met = t.IntersectRay(ray, point);
            }
            if (!met || (shown && !shown(point)))
                continue;
            hit = true;
            const float distance = PickSquaredDistance(ray.origin, point);
            if (distance < best) {
                best = distance;
                outTriangle = t;
                if (outPoint)
                    std::copy_n(point, 3, outPoint);
            }
        }
    }
    // The normal is computed once, for the winning triangle only.
    if (hit)
        outTriangle.ComputeNormal();
    return hit;
}

// This answers true at the first triangle, with a seen face its piece draws, for which
// IntersectTriangle answers anything other than 1.
bool EntityOctreeNode::SelectionReaches(SelectFrustum& selection,
                                        const std::vector<std::uint8_t>& faces) const {
    // A box wholly inside the volume proves nothing: its triangles may all turn a face the
    // draw culls towards the eye.
    if (selection.Intersect(box_) == INTERSECT_DISJOINT)
        return false;
    Triangle t;
    for (const Entry& entry : entries_) {
        buffers_[entry.buffer]->GetTriangle(entry.triangle, t);
        if (!(faces[entry.buffer] & selection.FaceSeen(t)))
            continue;
        float point[3];
        if (selection.IntersectTriangle(t, point) != 1)
            return true;
    }
    for (std::uint32_t i = 0; i < GetChildCount(); ++i)
        if (Child(i)->SelectionReaches(selection, faces))
            return true;
    return false;
}

// The face masks are computed once for the whole tree, with the selection's mirroring.
bool EntityOctreeNode::IntersectsSelection(SelectFrustum& selection) {
    return SelectionReaches(selection, DrawnFaces(selection.IsViewMirrored()));
}

}  // namespace Zel
