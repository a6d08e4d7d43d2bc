/*
 * Draws billboards as one or two sub-entities over shared unit shapes: a quad for most kinds, and
 * two triangles, one per piece, for split kinds. Each frame, Update rebuilds the billboard's
 * matrices by kind (0 facing, 2 split, 3 axis) and marks the bounds dirty when matrix 0 changed.
 * UpdatePlacement then transforms a flattened unit box by matrix 0. Each BillBoardSubEntity keeps
 * its piece index as its user word and reads its shape, matrix, colour and box from its owning
 * BillBoard when filling a render record. The shared shapes are built on first request and live in
 * a function-local static until ReleaseSharedShapes.
 */
#include "Entity/Scene/BillBoard.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Core/DeviceCaps.h"
#include "Core/Globals.h"
#include "Device/RenderCodes.h"
#include "Entity/Geometry/IndexData.h"
#include "Entity/Geometry/TransformMath.h"
#include "Entity/Geometry/VertexData.h"
#include "Entity/Material/Material.h"
#include "Entity/Material/Pass.h"
#include "Entity/Scene/Camera.h"
#include "Entity/Scene/SceneManager.h"
#include "Math/AABB.h"
#include "Math/MathUtil.h"
#include "Math/Matrix4.h"
#include "Math/Quaternion.h"

namespace Zel {
namespace {

// The shapes are filled once and never read back.
constexpr std::uint32_t kShapeUsage = BU_STATIC | BU_WRITE_ONLY;

// The unit shapes: position and texture coordinate per corner.
struct ShapeCorner {
    float position[3];
    float uv[2];
};
// The quad spans -1..1 in x and y on the plane z = 0. Scaling by half the size gives full size: a
// width of 4 scales by 2, so x runs from -2 to 2.
constexpr ShapeCorner kQuad[4] = {
    {{1, 1, 0}, {1, 0}}, {{-1, 1, 0}, {0, 0}}, {{-1, -1, 0}, {0, 1}}, {{1, -1, 0}, {1, 1}}};
// Together the two triangles cover x -1..1 and z 0..1 on the plane y = 0, splitting that square
// along its diagonal from (-1,0,0) to (1,0,1).
constexpr ShapeCorner kTriangle0[3] = {
    {{-1, 0, 0}, {0, 1}}, {{1, 0, 0}, {1, 1}}, {{1, 0, 1}, {1, 0}}};
constexpr ShapeCorner kTriangle1[3] = {
    {{-1, 0, 0}, {0, 1}}, {{1, 0, 1}, {1, 0}}, {{-1, 0, 1}, {0, 0}}};

struct SharedShapes {
    std::unique_ptr<VertexData> quad, triangle0, triangle1;
    std::unique_ptr<IndexData> quadIndices, triangleIndices;
};

SharedShapes& BillBoardShapes() {
    // Built on first call and shared by every billboard.
    static SharedShapes shapes;
    return shapes;
}

template <std::size_t N>
std::unique_ptr<VertexData> MakeShape(const ShapeCorner (&corners)[N]) {
    auto data = std::make_unique<VertexData>(nullptr, kShapeUsage, false, 0);
    data->SetVertexCount(N);
    // Packed per corner: 12 bytes are three floats and 8 bytes are two.
    std::vector<std::uint8_t> positions(N * 12), uvs(N * 8);
    for (std::size_t i = 0; i < N; ++i) {
        std::memcpy(positions.data() + i * 12, corners[i].position, 12);
        std::memcpy(uvs.data() + i * 8, corners[i].uv, 8);
    }
    data->AddComponent(VF_POSITION, VET_FLOAT3, N, positions);
    data->AddComponent(VF_TEXCOORD0, VET_FLOAT2, N, uvs);
    return data;
}

std::unique_ptr<IndexData> MakeIndices(std::initializer_list<std::uint32_t> indices) {
    auto data = std::make_unique<IndexData>(0);
    data->AllocateIndices(static_cast<std::uint32_t>(indices.size()));
    std::copy(indices.begin(), indices.end(), data->GetIndices());
    const DeviceCaps* caps = Globals::Find(&Globals::GetDeviceCaps);
    // 32-bit indices only when the device caps report them; with no caps, 16-bit.
    const bool wide = caps && (caps->featureFlags & DEVICE_INDEX_32);
    data->CreateBuffer(wide ? IS_32BIT : IS_16BIT, kShapeUsage);
    return data;
}

Camera* CurrentCamera() {
    SceneManager* scene = Globals::Find(&Globals::GetSceneManager);
    // Null without a scene manager or a facing camera; the matrix builders then keep their
    // matrices.
    return scene ? scene->GetFacingCamera() : nullptr;
}

void Normalised(float* v) {
    NormalizeVector3(v);
}

}  // namespace

// ---- BillBoardSubEntity

BillBoardSubEntity::BillBoardSubEntity(std::uint32_t index) {
    // The user word holds the piece index, 0 or 1, which picks both the matrix and the triangle.
    SetUserWord(index);
}

BillBoard* BillBoardSubEntity::GetBillBoard() const {
    Entity* owner = GetOwner();
    // The class id is checked before the static_cast; any other owner gives null, and the getters
    // below fall back.
    return owner && owner->GetClassId() == ClassId::BillBoard ? static_cast<BillBoard*>(owner)
                                                              : nullptr;
}

IndexData* BillBoardSubEntity::GetIndexData() const {
    const BillBoard* board = GetBillBoard();
    return board ? BillBoard::GetSharedIndexData(board->GetKind()) : nullptr;
}

VertexData* BillBoardSubEntity::GetVertexData() const {
    const BillBoard* board = GetBillBoard();
    return board ? BillBoard::GetSharedVertexData(board->GetKind(), GetUserWord()) : nullptr;
}

const float* BillBoardSubEntity::GetWorldMatrix() {
    const BillBoard* board = GetBillBoard();
    // An ownerless piece gets the identity matrix.
    return board ? board->GetMatrix(GetUserWord()) : IdentityMatrix();
}

const AABB& BillBoardSubEntity::GetBoundingBox() {
    // Static, so the returned reference stays valid for ownerless pieces.
    static const AABB kNoBox;
    const BillBoard* board = GetBillBoard();
    return board ? board->GetBoundingBox() : kNoBox;
}

std::uint32_t BillBoardSubEntity::FillRenderOperation(Pass* pass, std::uint32_t /*group*/) {
    BillBoard* board = GetBillBoard();
    VertexData* vertexData = GetVertexData();
    IndexData* indexData = GetIndexData();
    if (!pass || !board || !vertexData || !indexData)
        return 0;
    record_.Reset();
    record_.vertexData = vertexData;
    record_.indexData = indexData;
    // The binding matches the vertex layout the pass asks for.
    record_.vertexBinding = vertexData->GetBufferByFormat(pass->GetVertexFlags(), true);
    record_.vertexCount = vertexData->GetVertexCount();
    // One triangle (3 indices) per piece for split kinds; two (6 indices) for the quad.
    record_.indexCount = BillBoard::IsSplitKind(board->GetKind()) ? 3 : 6;
    record_.startIndex = 0;
    record_.pass = pass;
    record_.renderState = &pass->renderState;
    // The program of the pass queued: a pass its material retired while the frame held it (the
    // material redefined before the blended pieces are drawn) draws with the program it was made
    // for, as the models' pieces do.
    record_.program = pass->GetProgram();
    std::memcpy(record_.colour, board->GetColour(), sizeof record_.colour);
    record_.hasColour = true;
    record_.flags |= 1u;
    record_.primitiveType = PT_TRIANGLE_LIST;
    record_.owner = board;
    return 1;
}

SubEntity* BillBoardSubEntity::Clone(bool attach) {
    auto* copy = new BillBoardSubEntity(GetUserWord());
    CopyTo(copy, attach);
    return copy;
}

void BillBoardSubEntity::CopyTo(SubEntity* target, bool attach) {
    SubEntity::CopyTo(target, attach);
    // The user word is copied so the clone draws the same piece.
    if (target && target != this)
        target->SetUserWord(GetUserWord());
}

// ---- BillBoard

BillBoard::BillBoard() {
    // Identity until the first update builds the matrices.
    for (float* m : matrices_) std::memcpy(m, IdentityMatrix(), 16 * sizeof(float));
}

BillBoard::~BillBoard() {
    RemoveAllSubEntities();
}

void BillBoard::RemoveAllSubEntities() {
    // TakeAllSubEntities hands the pieces over, and they are deleted here.
    for (SubEntity* piece : TakeAllSubEntities()) delete piece;
}

void BillBoard::RebuildSubEntities() {
    RemoveAllSubEntities();
    // Split kinds get one piece per triangle.
    const std::uint32_t count = IsSplitKind(kind_) ? 2 : 1;
    for (std::uint32_t i = 0; i < count; ++i) {
        auto* piece = new BillBoardSubEntity(i);
        // Setting the owner is what lets GetBillBoard find this billboard.
        piece->SetOwner(this);
        AppendSubEntity(piece);
    }
}

void BillBoard::Update(std::uint32_t* counter, float dt, std::uint32_t frameId) {
    float before[16];
    // A snapshot of matrix 0, used to detect a change below.
    std::memcpy(before, matrices_[0], sizeof before);
    switch (kind_) {
        case 0:
            BuildFacingMatrix();
            break;
        case 2:
            BuildSplitMatrices();
            break;
        case 3:
            BuildAxisMatrix();
            break;
        default:
            break;  // kinds 1, 4 and others keep their matrices
    }
    // A board turned to a camera that moved, or carried by a parent, lies elsewhere: its box
    // follows, so that it is culled and picked where it is drawn.
    if (std::memcmp(before, matrices_[0], sizeof before) != 0)
        SetStateBits(NODE_BOUNDS_DIRTY);
    Entity::Update(counter, dt, frameId);
}

void BillBoard::BuildFacingMatrix() {
    // Half sizes, because the quad spans -1..1.
    const float scale[3] = {width_ * 0.5f, height_ * 0.5f, 1.0f};
    const float* position = GetWorldPosition();
    // Rules that keep the matrix keep the one an earlier update built. Before any, there is none
    // to keep: the first update builds it (a frozen billboard freezes from there), and where no
    // rule turns it the billboard takes the node's own placement, not the origin.
    const std::uint32_t flags = facingBuilt_ ? flags_ : flags_ & ~kFreeze;
    const auto placeByNode = [&] {
        Matrix4::MakeTransform(matrices_[0], scale, GetWorldOrientation(), position);
        facingBuilt_ = true;
    };
    // No flags: the node's own placement is used on every update.
    if (flags == 0) {
        placeByNode();
        return;
    }
    // Freeze applies only after the first build, since it is masked off above until then.
    if (flags & kFreeze)
        return;
    // The camera-facing rules need the camera's turn; without one the matrix stays.
    Camera* camera = CurrentCamera();
    // Without a camera, or without either camera rule, the matrix is kept; it is built from the
    // node only once, if never built.
    if (!camera || !(flags & (kFaceCamera | kLevelled))) {
        if (!facingBuilt_)
            placeByNode();
        return;
    }
    facingBuilt_ = true;
    const float* cameraTurn = camera->GetWorldOrientation();
    const float* cameraPosition = camera->GetWorldPosition();
    float cameraDirection[3];
    std::memcpy(cameraDirection, camera->Rotator::GetDirection(), sizeof cameraDirection);
    float toCamera[3] = {cameraPosition[0] - position[0], cameraPosition[1] - position[1],
                         cameraPosition[2] - position[2]};
    Normalised(toCamera);
    float turn[4];
    if (flags & kFaceCamera) {
        if (!(flags & kTurnToCamera)) {
            // Takes the camera's own turn, so the billboard lies parallel to the screen.
            std::memcpy(turn, cameraTurn, sizeof turn);
        } else if (flags & kFullTurn) {
            // Rotates the camera's view direction onto the line from the camera through the
            // billboard and composes that with the camera's turn, so the billboard faces the
            // camera's position rather than its view direction.
            const float away[3] = {-toCamera[0], -toCamera[1], -toCamera[2]};
            float q1[4];
            Quaternion::FromTwoVectors(q1, cameraDirection, away);
            MultiplyQuaternions(q1, cameraTurn, turn);
        } else {
            // Uses only the horizontal part of the away direction. The y axis turned by that
            // result is crossed with it, and ToHorizontal of the normal gives a further turn
            // applied on top.
            float horizontal[3] = {-toCamera[0], -toCamera[1], 0.0f};
            Normalised(horizontal);
            float q1[4], qa[4];
            Quaternion::FromTwoVectors(q1, cameraDirection, horizontal);
            MultiplyQuaternions(q1, cameraTurn, qa);
            const float yAxis[3] = {0.0f, 1.0f, 0.0f};
            float up[3], normal[3], q2[4];
            RotateByQuaternion(qa, yAxis, up);
            Normalised(up);
            Cross3(horizontal, up, normal);
            Normalised(normal);
            Quaternion::ToHorizontal(q2, normal);
            MultiplyQuaternions(q2, qa, turn);
        }
    } else {
        float level[4];
        // Levelled only: ToHorizontal of the view direction composed with the camera's turn.
        Quaternion::ToHorizontal(level, cameraDirection);
        MultiplyQuaternions(level, cameraTurn, turn);
    }
    Matrix4::MakeTransform(matrices_[0], scale, turn, position);
    // Only a rebuilt matrix moves: an offset added to a kept one would pile up frame by frame.
    if (flags & kTowardCamera)
        for (int i = 0; i < 3; ++i) matrices_[0][4 * i + 3] += toCamera[i] * cameraOffset_;
}

void BillBoard::BuildSplitMatrices() {
    Camera* camera = CurrentCamera();
    if (!camera)
        return;
    // Both pieces are scaled by half the width; the height serves only as the lift of the second
    // piece.
    const float s = width_ * 0.5f;
    const float scale[3] = {s, s, 1.0f};
    const float* position = GetWorldPosition();
    const float* cameraTurn = camera->GetWorldOrientation();
    Matrix4::MakeTransform(matrices_[0], scale, cameraTurn, position);
    const float zAxis[3] = {0.0f, 0.0f, 1.0f};
    float up[3];
    // The node's z axis in world space.
    RotateByQuaternion(GetWorldOrientation(), zAxis, up);
    Matrix4::MakeTransform(matrices_[1], scale, cameraTurn, position);
    // With height 2 and up (0,0,1), matrix 1 sits 2 units above matrix 0.
    for (int i = 0; i < 3; ++i) matrices_[1][4 * i + 3] += height_ * up[i];
}

void BillBoard::BuildAxisMatrix() {
    Camera* camera = CurrentCamera();
    if (!camera)
        return;
    const float zAxis[3] = {0.0f, 0.0f, 1.0f};
    float up[3], x[3], y[3];
    RotateByQuaternion(GetWorldOrientation(), zAxis, up);
    // x is perpendicular to both the view direction and the node's up axis, and y completes the
    // frame, so the billboard turns only about its own up axis.
    Cross3(camera->Rotator::GetDirection(), up, x);
    Normalised(x);
    Cross3(up, x, y);
    Normalised(y);
    // x, y and up are the columns of the rotation.
    const float rotation[16] = {x[0], y[0], up[0], 0, x[1], y[1], up[1], 0,
                                x[2], y[2], up[2], 0, 0,    0,    0,     1};
    float turn[4];
    Matrix4::Decompose(rotation, nullptr, turn, nullptr);
    // x is scaled by the width and the node's up axis by the height; y stays 1.
    const float scale[3] = {width_, 1.0f, height_};
    Matrix4::MakeTransform(matrices_[0], scale, turn, GetWorldPosition());
    // Both pieces use the same matrix.
    std::memcpy(matrices_[1], matrices_[0], sizeof matrices_[1]);
}

void BillBoard::UpdatePlacement() {
    if (GetState() & NODE_BOUNDS_DIRTY) {
        // A unit cube flattened per kind: kind 0 to a thin slab in z (the quad's plane), kind 2 to
        // one in y, and kind 3 to one in y that also starts at z 0.
        float min[3] = {-1.0f, -1.0f, -1.0f}, max[3] = {1.0f, 1.0f, 1.0f};
        if (kind_ == 0) {
            min[2] = -0.01f, max[2] = 0.01f;
        } else if (kind_ == 2) {
            min[1] = -0.01f, max[1] = 0.01f;
        } else if (kind_ == 3) {
            min[1] = -0.01f, max[1] = 0.01f, min[2] = 0.0f;
        }
        AABB box(min, max);
        // Only matrix 0 places the box.
        box.Transform(matrices_[0]);
        SetBoundingBox(box);
    }
    SceneNode::UpdatePlacement();
}

SceneNode* BillBoard::Clone(bool withParent) {
    SceneManager* scene = Globals::Find(&Globals::GetSceneManager);
    if (!scene)
        return nullptr;
    std::string name;
    MakeCloneName(name);
    // Created through the scene manager with the same kind, so the copy is registered like any
    // other billboard.
    BillBoard* copy = scene->CreateBillBoard(name, static_cast<std::int32_t>(kind_));
    if (copy)
        CopyTo(copy, withParent);
    return copy;
}

void BillBoard::CopyTo(SceneNode* target, bool withParent) {
    auto* board = dynamic_cast<BillBoard*>(target);
    if (!board || board == this)
        return;
    // The entity copy appends copies of these pieces: the target's own go first.
    board->RemoveAllSubEntities();
    Entity::CopyTo(board, withParent);
    board->flags_ = flags_;
    board->width_ = width_;
    board->height_ = height_;
    board->auxiliary_ = auxiliary_;
    board->cameraOffset_ = cameraOffset_;
    // Copied so the clone shows the same placement before its own first update.
    std::memcpy(board->matrices_, matrices_, sizeof matrices_);
    board->facingBuilt_ = facingBuilt_;
    board->kind_ = kind_;
}

void BillBoard::SetColour(const float* rgba) {
    // Copies as many floats as colour_ holds; rgba must point to at least that many.
    std::memcpy(colour_, rgba, sizeof colour_);
}

void BillBoard::SetSize(float width, float height) {
    width_ = width;
    height_ = height;
    // The box is rebuilt at the next UpdatePlacement.
    SetStateBits(NODE_BOUNDS_DIRTY);
}

void BillBoard::Reset() {
    width_ = height_ = 1.0f;
    flags_ = 0;
    auxiliary_ = 0.0f;
    cameraOffset_ = 1.0f;
    for (float* m : matrices_) std::memcpy(m, IdentityMatrix(), 16 * sizeof(float));
    // With facingBuilt_ false, the next user's first Update builds the matrix from scratch instead
    // of keeping or freezing this one.
    facingBuilt_ = false;
    // The next user's billboard draws untinted, as a new one does; the kind is set again by
    // the scene manager when the billboard is handed out.
    for (float& c : colour_) c = 1.0f;
    Entity::Reset();
}

VertexData* BillBoard::GetSharedVertexData(std::uint32_t kind, std::uint32_t index) {
    SharedShapes& shapes = BillBoardShapes();
    // All non-split kinds share the one quad, whatever the index.
    if (!IsSplitKind(kind)) {
        if (!shapes.quad)
            shapes.quad = MakeShape(kQuad);
        return shapes.quad.get();
    }
    // Index 0 selects triangle 0; any other index selects triangle 1.
    std::unique_ptr<VertexData>& triangle = index == 0 ? shapes.triangle0 : shapes.triangle1;
    if (!triangle)
        triangle = index == 0 ? MakeShape(kTriangle0) : MakeShape(kTriangle1);
    return triangle.get();
}

IndexData* BillBoard::GetSharedIndexData(std::uint32_t kind) {
    SharedShapes& shapes = BillBoardShapes();
    if (!IsSplitKind(kind)) {
        if (!shapes.quadIndices)
            shapes.quadIndices = MakeIndices({0, 1, 2, 0, 2, 3});
        return shapes.quadIndices.get();
    }
    if (!shapes.triangleIndices)
        shapes.triangleIndices = MakeIndices({0, 1, 2});
    return shapes.triangleIndices.get();
}

void BillBoard::ReleaseSharedShapes() {
    // Assigning an empty set destroys every shape; the next request builds them again.
    BillBoardShapes() = SharedShapes{};
}

}  // namespace Zel
