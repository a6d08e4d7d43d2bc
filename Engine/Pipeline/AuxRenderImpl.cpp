/*
 * Collects debug geometry from the host between frames and draws it when Flush runs, using the
 * WireFrame material's first pass. Lines and triangles are appended to indexed queues; AABBs,
 * frustums, skeletons and grids become queued lines, and 2D lines go to a separate screen queue.
 * Circles, cones, cylinders and spheres are kept as records and turned into vertices only at
 * Flush, each written into one shared pair of batch buffers and drawn with its own world matrix.
 * FlushQueue cuts long queues into batches small enough for 16-bit indices. After LetGoOfRenderer
 * every queueing call and Flush do nothing.
 */
#include "Pipeline/AuxRenderImpl.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "Core/Globals.h"
#include "Core/RCInterfaceCarrier.h"
#include "Device/RenderCodes.h"
#include "Device/RenderDevice.h"
#include "Device/RenderOperation.h"
#include "Entity/Geometry/TransformMath.h"
#include "Entity/Material/Material.h"
#include "Entity/Material/MaterialManager.h"
#include "Entity/Material/Pass.h"
#include "Entity/Scene/Camera.h"
#include "Entity/Scene/SceneManager.h"
#include "Interface/IBone.h"
#include "Interface/ICamera.h"
#include "Interface/ISkeletonModel.h"
#include "Math/MathUtil.h"
#include "Math/Matrix4.h"
#include "Pipeline/RenderSystem.h"

namespace Zel {

namespace {

// Unit shapes for the matrix overloads: centred at the origin with +Z as axis or normal, so the
// caller's matrix supplies placement, size and orientation.
constexpr float kUnitCentre[3] = {0.0f, 0.0f, 0.0f};
constexpr float kUnitAxis[3] = {0.0f, 0.0f, 1.0f};
// One degree in radians: rims advance one degree per vertex (360 vertices), and sphere latitudes
// advance ten.
constexpr float kDegree = std::numbers::pi_v<float> / 180.0f;
// The twelve box edges as corner pairs.
constexpr std::uint32_t kBoxEdges[24] = {0, 1, 1, 3, 3, 2, 2, 0, 4, 5, 5, 7,
                                         7, 6, 6, 4, 4, 0, 5, 1, 6, 2, 7, 3};

// A zero-length vector is left unchanged rather than divided by zero.
void Normalise(float* v) {
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (length > 0.0f)
        for (int i = 0; i < 3; ++i) v[i] /= length;
}

// The colour array is read as four floats in r, g, b, a order.
AuxVertex MakeVertex(const float* position, const float* colour) {
    return {position[0], position[1], position[2], colour[0], colour[1], colour[2], colour[3]};
}

// p + r cos(t) u + r sin(t) v.
AuxVertex RimVertex(const float* p, const AuxRimBasis& basis, float radius, float angle,
                    const float* colour) {
    const float c = radius * std::cos(angle), s = radius * std::sin(angle);
    const float point[3] = {p[0] + c * basis.u[0] + s * basis.v[0],
                            p[1] + c * basis.u[1] + s * basis.v[1],
                            p[2] + c * basis.u[2] + s * basis.v[2]};
    return MakeVertex(point, colour);
}

// Writes the shape's vertices and indices into the batch memory.
class ShapeWriter {
public:
    // No bounds checks: the caller must size the batch buffers with EnsureBatch first, and each
    // Expand function reserves exactly the vertex and index counts it writes.
    ShapeWriter(AuxVertex* vertices, std::uint16_t* indices) : v_(vertices), i_(indices) {}
    void Vertex(const AuxVertex& vertex) { v_[vertexCount_++] = vertex; }
    // Truncates to 16 bits; every index a shape writes here stays below 614.
    void Index(std::uint32_t index) { i_[indexCount_++] = std::uint16_t(index); }
    void Line(std::uint32_t a, std::uint32_t b) {
        Index(a);
        Index(b);
    }
    void Triangle(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
        Index(a);
        Index(b);
        Index(c);
    }
    // The batch points into the writer's buffers, so it is valid only until EnsureBatch next
    // reallocates them.
    AuxBatch Finish(std::uint32_t primitiveType) const {
        AuxBatch batch;
        batch.primitiveType = primitiveType;
        batch.vertexCount = vertexCount_;
        batch.indexCount = indexCount_;
        batch.vertices = v_;
        batch.indices = i_;
        return batch;
    }

private:
    AuxVertex* v_;
    std::uint16_t* i_;
    std::uint32_t vertexCount_ = 0;
    std::uint32_t indexCount_ = 0;
};

void Identity(float* m) {
    std::memcpy(m, kIdentityMatrix, sizeof(float) * 16);
}

template <class Record>
void FillForm(Record& record, const float* matrix, const float* colour, bool wireframe) {
    std::memcpy(record.colour, colour, sizeof record.colour);
    if (matrix)
        std::memcpy(record.world, matrix, sizeof record.world);
    else
        Identity(record.world);
    record.wireframe = wireframe ? 1 : 0;
}

// Looked up at every draw rather than kept: the material manager owns it and may be made anew in
// the same process.
Material* WireFrameMaterial() {
    MaterialManager* materials = Globals::Find(&Globals::GetMaterialManager);
    return materials ? materials->FindMaterial("WireFrame", false) : nullptr;
}

}  // namespace

// Builds two unit vectors u and v perpendicular to the axis and to each other, so RimVertex can
// trace a circle in the plane normal to the axis. Example: axis (0,0,1) takes the second branch, u
// = (0,1,0), v = axis × u = (-1,0,0). A zero-length axis is replaced by +Z first, so the result is
// never degenerate.
AuxRimBasis MakeAuxRimBasis(const float* axis) {
    AuxRimBasis basis{};
    std::memcpy(basis.axis, axis, sizeof basis.axis);
    const float* a = basis.axis;
    if (a[0] * a[0] + a[1] * a[1] + a[2] * a[2] <= 0.0f)
        std::memcpy(basis.axis, kUnitAxis, sizeof basis.axis);
    Normalise(basis.axis);
    // The integer comparison picks the first branch only for an axis along ±X; an axis whose
    // normalised x just misses 1 would leave y and z too small to divide by, so that takes the
    // first branch too.
    const int ix = int(a[0]), iy = int(a[1]);
    if (std::abs(ix) > std::abs(iy) || a[1] * a[1] + a[2] * a[2] < 1e-12f) {
        basis.u[0] = -a[2];
        basis.u[1] = 0.0f;
        basis.u[2] = a[0];
    } else {
        basis.u[0] = 0.0f;
        basis.u[1] = a[2];
        basis.u[2] = -a[1];
    }
    Normalise(basis.u);
    const float* u = basis.u;
    // v is axis × u; both are unit length and perpendicular, so normalising v only removes
    // rounding.
    basis.v[0] = a[1] * u[2] - a[2] * u[1];
    basis.v[1] = a[2] * u[0] - a[0] * u[2];
    basis.v[2] = a[0] * u[1] - a[1] * u[0];
    Normalise(basis.v);
    return basis;
}

// The new index equals the vertex count before the push, so each queued vertex is referenced once,
// in order.
void AuxRenderImpl::Queue::Append(const float* position, const float* colour) {
    indices.push_back(std::uint32_t(vertices.size()));
    vertices.push_back(MakeVertex(position, colour));
}

// ---- Queueing

// Every queueing call draws nothing when an array or the colour it would read is null.

void AuxRenderImpl::DrawLine(const float* line, const float* colour) {
    // gone_ is set by LetGoOfRenderer; from then on nothing is queued.
    if (gone_ || !line || !colour)
        return;
    lines_.Append(line, colour);
    lines_.Append(line + 3, colour);
}

// Each line reads six floats (two points) and one four-float colour; a count of zero or less
// queues nothing.
void AuxRenderImpl::DrawLines(const float* lines, std::int32_t count, const float* colours) {
    if (gone_ || !lines || !colours)
        return;
    for (std::int32_t i = 0; i < count; ++i) {
        lines_.Append(lines + 6 * i, colours + 4 * i);
        lines_.Append(lines + 6 * i + 3, colours + 4 * i);
    }
}

void AuxRenderImpl::DrawTriangle(const float* triangle, const float* colour) {
    if (gone_ || !triangle || !colour)
        return;
    for (int k = 0; k < 3; ++k) triangles_.Append(triangle + 3 * k, colour);
}

void AuxRenderImpl::DrawTriangles(const float* triangles, std::int32_t count,
                                  const float* colours) {
    if (gone_ || !triangles || !colours)
        return;
    // Each triangle reads nine floats and one colour; DrawTriangle checks gone_ and null again for
    // each triangle.
    for (std::int32_t i = 0; i < count; ++i) DrawTriangle(triangles + 9 * i, colours + 4 * i);
}

void AuxRenderImpl::QueueBoxEdges(const float (*corners)[3], const float* colour) {
    // Box indices are offset by the current vertex count so they name the eight corners just
    // appended.
    const std::uint32_t base = std::uint32_t(lines_.vertices.size());
    for (int k = 0; k < 8; ++k) lines_.vertices.push_back(MakeVertex(corners[k], colour));
    for (std::uint32_t index : kBoxEdges) lines_.indices.push_back(base + index);
}

void AuxRenderImpl::DrawAABB(const float* box, const float* colour) {
    if (gone_ || !box || !colour)
        return;
    float corners[8][3];
    for (int k = 0; k < 8; ++k) {
        // Bits of k choose min or max per axis from box = {minX, minY, minZ, maxX, maxY, maxZ}.
        // Example: k = 5 (bits 4 and 1) gives (maxX, minY, maxZ).
        corners[k][0] = (k & 4) ? box[3] : box[0];
        corners[k][1] = (k & 2) ? box[4] : box[1];
        corners[k][2] = (k & 1) ? box[5] : box[2];
    }
    QueueBoxEdges(corners, colour);
}

void AuxRenderImpl::DrawAABBs(const float* boxes, std::int32_t count, const float* colours) {
    if (gone_ || !boxes || !colours)
        return;
    for (std::int32_t i = 0; i < count; ++i) DrawAABB(boxes + 6 * i, colours + 4 * i);
}

void AuxRenderImpl::DrawFrustum(ZelI::ICamera* camera, const float* colour) {
    if (gone_)
        return;
    // When the interface yields no Camera, nothing is queued.
    Camera* frustum = UnwrapInterface<Camera>(camera);
    if (!frustum || !colour)
        return;
    // The host may have moved the camera since the scene last updated it.
    frustum->UpdateView();
    float corners[8][3];
    // The camera's eight corners are queued with the same edge table as an AABB.
    std::memcpy(corners, frustum->GetCorners(), sizeof corners);
    QueueBoxEdges(corners, colour);
}

void AuxRenderImpl::DrawSkeleton(ZelI::ISkeletonModel* model, ZelI::IBone* bone) {
    if (gone_ || !model || !bone)
        return;
    // When the bone has no world matrix, neither it nor its subtree is drawn.
    const float* found = model->GetBoneWorldMatrix(std::uint32_t(bone->GetIndex()));
    if (!found)
        return;
    // A copy: asking for a child's matrix may evaluate the pose again.
    float world[16];
    std::memcpy(world, found, sizeof world);
    float scale[3], rotation[4], position[3];
    // Only rotation and position are used; the scale is dropped, so the axis lines keep the same
    // length whatever the bone's scale.
    Matrix4::Decompose(world, scale, rotation, position);
    static constexpr float kAxisColours[3][4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
    for (int axis = 0; axis < 3; ++axis) {
        float along[3] = {0.0f, 0.0f, 0.0f}, turned[3];
        // Local X, Y or Z at kBoneAxisLength, rotated into world space and drawn red, green or
        // blue from the bone's position.
        along[axis] = kBoneAxisLength;
        RotateByQuaternion(rotation, along, turned);
        const float line[6] = {position[0],
                               position[1],
                               position[2],
                               position[0] + turned[0],
                               position[1] + turned[1],
                               position[2] + turned[2]};
        DrawLine(line, kAxisColours[axis]);
    }
    const std::uint32_t children = bone->GetChildCount();
    static constexpr float kLinkColour[4] = {1, 1, 0, 1};
    float link[6];
    // The link's first point is this bone's position; the second is overwritten for each child
    // that has a matrix.
    Matrix4::ExtractPosition(world, link);
    for (std::uint32_t i = 0; i < children; ++i)
        if (ZelI::IBone* child = bone->GetChild(i))
            if (const float* childWorld =
                    model->GetBoneWorldMatrix(std::uint32_t(child->GetIndex()))) {
                Matrix4::ExtractPosition(childWorld, link + 3);
                DrawLine(link, kLinkColour);
            }
    // Recursion follows the hierarchy depth, one call per bone; children without a matrix return
    // at their own check.
    for (std::uint32_t i = 0; i < children; ++i)
        if (ZelI::IBone* child = bone->GetChild(i))
            DrawSkeleton(model, child);
}

void AuxRenderImpl::DrawLine2D(const std::int32_t* points, const float* colour) {
    if (gone_ || !points || !colour)
        return;
    // Pixel coordinates; DrawBatch's screen projection puts y downward and draws these lines with
    // depth testing set to always pass.
    const float from[3] = {float(points[0]), float(points[1]), -0.1f};
    const float to[3] = {float(points[2]), float(points[3]), -0.1f};
    screen_.Append(from, colour);
    screen_.Append(to, colour);
}

void AuxRenderImpl::DrawRect2D(const std::int32_t* rect, const float* colour) {
    if (gone_ || !rect || !colour)
        return;
    const std::int32_t l = rect[0], t = rect[1], r = rect[2], b = rect[3];
    // Four edges plus a one-pixel diagonal off the bottom-right corner.
    const std::int32_t lines[5][4] = {
        {l, t, r, t}, {l, t, l, b}, {r, t, r, b}, {l, b, r, b}, {r, b, r + 1, b + 1}};
    for (const auto& line : lines) DrawLine2D(line, colour);
}

void AuxRenderImpl::DrawGrid(const float* centre, const float* colour, float size,
                             std::int32_t divisions) {
    if (gone_)
        return;
    // No division would divide the size by zero: a grid needs at least one cell.
    if (divisions <= 0 || !centre || !colour)
        return;
    // Example: size 10, divisions 5 gives step 2 and lines at offsets 0, 2, 4, 6, 8, 10, which is
    // six lines each way spanning centre ±5 in the plane z = centre z.
    const float step = size / float(divisions), half = size * 0.5f;
    const float x0 = centre[0] - half, y0 = centre[1] - half;
    const float x1 = centre[0] + half, y1 = centre[1] + half, z = centre[2];
    for (std::int32_t i = 0; i <= divisions; ++i) {
        const float offset = float(i) * step;
        const float across[6] = {x0, y0 + offset, z, x1, y0 + offset, z};
        const float along[6] = {x0 + offset, y0, z, x0 + offset, y1, z};
        DrawLine(across, colour);
        DrawLine(along, colour);
    }
}

void AuxRenderImpl::DrawWireCircle(const float* matrix, const float* colour) {
    if (gone_ || !matrix || !colour)
        return;
    // Queues a unit circle at the origin around +Z, then replaces its identity world with the
    // caller's matrix.
    DrawWireCircle(kUnitCentre, 1.0f, kUnitAxis, colour);
    std::memcpy(circles_.back().world, matrix, sizeof(float) * 16);
}
void AuxRenderImpl::DrawWireCircle(const float* centre, float radius, const float* normal,
                                   const float* colour) {
    if (gone_ || !centre || !normal || !colour)
        return;
    // The reference is used only before the next emplace_back, so vector growth cannot invalidate
    // it.
    AuxCircleRecord& record = circles_.emplace_back();
    std::memcpy(record.centre, centre, sizeof record.centre);
    std::memcpy(record.normal, normal, sizeof record.normal);
    record.radius = radius;
    FillForm(record, nullptr, colour, true);
}
void AuxRenderImpl::DrawSolidCircle(const float* matrix, const float* colour) {
    if (gone_ || !matrix || !colour)
        return;
    DrawWireCircle(matrix, colour);
    // Each solid variant queues the wire record and then clears its flag, so wire and solid
    // records differ only in that flag.
    circles_.back().wireframe = 0;
}
void AuxRenderImpl::DrawSolidCircle(const float* centre, float radius, const float* normal,
                                    const float* colour) {
    if (gone_ || !centre || !normal || !colour)
        return;
    DrawWireCircle(centre, radius, normal, colour);
    circles_.back().wireframe = 0;
}

void AuxRenderImpl::DrawWireCone(const float* matrix, const float* colour) {
    if (gone_ || !matrix || !colour)
        return;
    const float one = 1.0f;
    // Named locals because this overload takes radius and height by const reference.
    DrawWireCone(kUnitCentre, kUnitAxis, one, one, colour);
    std::memcpy(cones_.back().world, matrix, sizeof(float) * 16);
}
void AuxRenderImpl::DrawWireCone(const float* baseCentre, const float* axis, const float& radius,
                                 const float& height, const float* colour) {
    if (gone_ || !baseCentre || !axis || !colour)
        return;
    AuxConeRecord& record = cones_.emplace_back();
    std::memcpy(record.centre, baseCentre, sizeof record.centre);
    std::memcpy(record.axis, axis, sizeof record.axis);
    record.radius = radius;
    record.height = height;
    FillForm(record, nullptr, colour, true);
}
void AuxRenderImpl::DrawSolidCone(const float* matrix, const float* colour) {
    if (gone_ || !matrix || !colour)
        return;
    DrawWireCone(matrix, colour);
    cones_.back().wireframe = 0;
}
void AuxRenderImpl::DrawSolidCone(const float* baseCentre, const float* axis, const float& radius,
                                  const float& height, const float* colour) {
    if (gone_ || !baseCentre || !axis || !colour)
        return;
    DrawWireCone(baseCentre, axis, radius, height, colour);
    cones_.back().wireframe = 0;
}

void AuxRenderImpl::DrawWireCylinder(const float* matrix, const float* colour) {
    if (gone_ || !matrix || !colour)
        return;
    const float one = 1.0f;
    // A unit cylinder: radius 1 and height 1 from the origin along +Z, placed by the matrix.
    DrawWireCylinder(kUnitCentre, one, one, colour);
    std::memcpy(cylinders_.back().world, matrix, sizeof(float) * 16);
}
// Takes no axis: the cylinder always stands along +Z before its world matrix is applied.
void AuxRenderImpl::DrawWireCylinder(const float* baseCentre, const float& radius,
                                     const float& height, const float* colour) {
    if (gone_ || !baseCentre || !colour)
        return;
    AuxCylinderRecord& record = cylinders_.emplace_back();
    std::memcpy(record.centre, baseCentre, sizeof record.centre);
    record.radius = radius;
    record.height = height;
    FillForm(record, nullptr, colour, true);
}
void AuxRenderImpl::DrawSolidCylinder(const float* matrix, const float* colour) {
    if (gone_ || !matrix || !colour)
        return;
    DrawWireCylinder(matrix, colour);
    cylinders_.back().wireframe = 0;
}
void AuxRenderImpl::DrawSolidCylinder(const float* baseCentre, const float& radius,
                                      const float& height, const float* colour) {
    if (gone_ || !baseCentre || !colour)
        return;
    DrawWireCylinder(baseCentre, radius, height, colour);
    cylinders_.back().wireframe = 0;
}

void AuxRenderImpl::DrawWireSphere(const float* matrix, const float* colour) {
    if (gone_ || !matrix || !colour)
        return;
    DrawWireSphere(kUnitCentre, 1.0f, colour);
    std::memcpy(spheres_.back().world, matrix, sizeof(float) * 16);
}
void AuxRenderImpl::DrawWireSphere(const float* centre, float radius, const float* colour) {
    if (gone_ || !centre || !colour)
        return;
    AuxSphereRecord& record = spheres_.emplace_back();
    std::memcpy(record.centre, centre, sizeof record.centre);
    record.radius = radius;
    FillForm(record, nullptr, colour, true);
}
void AuxRenderImpl::DrawSolidSphere(const float* matrix, const float* colour) {
    if (gone_ || !matrix || !colour)
        return;
    DrawWireSphere(matrix, colour);
    spheres_.back().wireframe = 0;
}
void AuxRenderImpl::DrawSolidSphere(const float* centre, float radius, const float* colour) {
    if (gone_ || !centre || !colour)
        return;
    DrawWireSphere(centre, radius, colour);
    spheres_.back().wireframe = 0;
}

// ---- Batches

void AuxRenderImpl::EnsureBatch(std::uint32_t vertexBytes, std::uint32_t indexCount) {
    // Capacities only grow: each one becomes the larger of the old and requested size, so a small
    // request after a big one reuses the buffers.
    if (vertexCapacity_ >= vertexBytes && indexCapacity_ >= indexCount)
        return;
    vertexCapacity_ = std::max(vertexCapacity_, vertexBytes);
    indexCapacity_ = std::max(indexCapacity_, indexCount);
    // Reallocation throws away the contents; every caller writes the buffers only after this call.
    batchVertices_.assign(vertexCapacity_ / sizeof(AuxVertex), AuxVertex{});
    batchIndices_.assign(indexCapacity_, 0);
    // Counts reallocations, whichever of the two capacities grew.
    ++batchAllocations_;
}

void AuxRenderImpl::FlushQueue(Queue& queue, std::uint32_t primitiveType, bool screenSpace) {
    // Lines take two indices per primitive and triangles three; screen lines use the line path.
    const std::uint32_t perPrimitive = primitiveType == PT_TRIANGLE_LIST ? 3 : 2;
    // A trailing partial primitive is dropped. Example: seven line indices leave six, which is
    // three lines.
    const std::size_t indexTotal = queue.indices.size() - queue.indices.size() % perPrimitive;
    // With fewer than two vertices or indices there is nothing to draw; the queue is still
    // emptied.
    if (queue.vertices.size() < 2 || indexTotal < 2) {
        queue.Clear();
        return;
    }
    std::size_t first = 0;
    while (first < indexTotal) {
        // Take whole primitives while the vertices they name span fewer than 65,536 positions.
        std::uint32_t low = queue.indices[first], high = low;
        std::size_t end = first;
        while (end < indexTotal) {
            std::uint32_t newLow = low, newHigh = high;
            for (std::uint32_t k = 0; k < perPrimitive; ++k) {
                newLow = std::min(newLow, queue.indices[end + k]);
                newHigh = std::max(newHigh, queue.indices[end + k]);
            }
            // The first primitive of a batch is always taken, so the loop always advances even
            // when that primitive alone spans too many vertices.
            if (newHigh - newLow >= kMaxBatchVertices && end > first)
                break;
            low = newLow;
            high = newHigh;
            end += perPrimitive;
        }
        // The batch copies the whole range from low to high, including any vertices in that range
        // that no index in the batch names.
        const std::uint32_t vertexCount = high - low + 1;
        const std::uint32_t indexCount = std::uint32_t(end - first);
        EnsureBatch(vertexCount * std::uint32_t(sizeof(AuxVertex)), indexCount);
        std::copy_n(queue.vertices.begin() + low, vertexCount, batchVertices_.begin());
        for (std::uint32_t k = 0; k < indexCount; ++k)
            batchIndices_[k] = std::uint16_t(queue.indices[first + k] - low);
        AuxBatch batch;
        batch.primitiveType = primitiveType;
        batch.vertexCount = vertexCount;
        batch.indexCount = indexCount;
        batch.vertices = batchVertices_.data();
        batch.indices = batchIndices_.data();
        // Queued vertices are already in world space, so the world matrix is identity.
        DrawBatch(batch, kIdentityMatrix, screenSpace);
        first = end;
    }
    queue.Clear();
}

void AuxRenderImpl::LetGoOfRenderer() {
    // Drops all queued work and the device pointer; after this, Flush and every queueing call
    // return at once.
    gone_ = true;
    device_ = nullptr;
    lines_ = Queue();
    triangles_ = Queue();
    screen_ = Queue();
    circles_ = {};
    cones_ = {};
    cylinders_ = {};
    spheres_ = {};
}

void AuxRenderImpl::Flush() {
    if (gone_)
        return;
    // Draw order is world lines, world triangles, then the four record kinds, and screen lines
    // last.
    FlushQueue(lines_, PT_LINE_LIST, false);
    FlushQueue(triangles_, PT_TRIANGLE_LIST, false);
    for (const AuxCircleRecord& record : circles_)
        DrawBatch(ExpandCircle(record), record.world, false);
    circles_.clear();
    for (const AuxConeRecord& record : cones_) DrawBatch(ExpandCone(record), record.world, false);
    cones_.clear();
    for (const AuxCylinderRecord& record : cylinders_)
        DrawBatch(ExpandCylinder(record), record.world, false);
    cylinders_.clear();
    for (const AuxSphereRecord& record : spheres_)
        DrawBatch(ExpandSphere(record), record.world, false);
    spheres_.clear();
    FlushQueue(screen_, PT_LINE_LIST, true);
}

// ---- Shape expansion

AuxBatch AuxRenderImpl::ExpandCircle(const AuxCircleRecord& record) {
    const bool wire = record.wireframe != 0;
    // Wire: 360 rim vertices and 361 strip indices, closing back at 0. Solid: a centre plus 360
    // rim vertices and 360 fan triangles, which is 1080 indices.
    EnsureBatch((wire ? 360 : 361) * sizeof(AuxVertex), wire ? 361 : 1080);
    const AuxRimBasis basis = MakeAuxRimBasis(record.normal);
    ShapeWriter out(batchVertices_.data(), batchIndices_.data());
    if (wire) {
        for (int i = 0; i < 360; ++i)
            out.Vertex(RimVertex(record.centre, basis, record.radius, i * kDegree, record.colour));
        for (std::uint32_t i = 0; i < 360; ++i) out.Index(i);
        out.Index(0);
        return out.Finish(PT_LINE_STRIP);
    }
    out.Vertex(MakeVertex(record.centre, record.colour));
    for (int i = 0; i < 360; ++i)
        out.Vertex(RimVertex(record.centre, basis, record.radius, i * kDegree, record.colour));
    // Fan triangles around the centre at index 0; the last triangle joins rim vertex 360 back to
    // 1.
    for (std::uint32_t i = 0; i < 359; ++i) out.Triangle(i + 1, i + 2, 0);
    out.Triangle(360, 1, 0);
    return out.Finish(PT_TRIANGLE_LIST);
}

AuxBatch AuxRenderImpl::ExpandCone(const AuxConeRecord& record) {
    const bool wire = record.wireframe != 0;
    // Wire: 360 rim vertices plus the apex at 360, with 361 rim indices and 72 spoke indices
    // (433). Solid: centre, rim and apex (362 vertices) and 720 triangles (2160 indices).
    EnsureBatch((wire ? 361 : 362) * sizeof(AuxVertex), wire ? 433 : 2160);
    const AuxRimBasis basis = MakeAuxRimBasis(record.axis);
    const float* p = record.centre;
    const float apex[3] = {p[0] + basis.axis[0] * record.height,
                           p[1] + basis.axis[1] * record.height,
                           p[2] + basis.axis[2] * record.height};
    ShapeWriter out(batchVertices_.data(), batchIndices_.data());
    if (wire) {
        for (int i = 0; i < 360; ++i)
            out.Vertex(RimVertex(p, basis, record.radius, i * kDegree, record.colour));
        out.Vertex(MakeVertex(apex, record.colour));
        for (std::uint32_t i = 0; i < 360; ++i) out.Index(i);
        out.Index(0);
        // Each spoke is walked out and back along the strip.
        for (std::uint32_t k = 0; k < 36; ++k) out.Line(360, 10 * k);
        // Rim and spokes are one line strip, so the spokes continue straight on from the closed
        // rim.
        return out.Finish(PT_LINE_STRIP);
    }
    out.Vertex(MakeVertex(p, record.colour));
    for (int i = 0; i < 360; ++i)
        out.Vertex(RimVertex(p, basis, record.radius, i * kDegree, record.colour));
    out.Vertex(MakeVertex(apex, record.colour));
    for (std::uint32_t i = 0; i < 359; ++i) {
        out.Triangle(i + 1, i + 2, 0);
        out.Triangle(i + 1, i + 2, 361);
    }
    out.Triangle(360, 1, 0);
    out.Triangle(360, 1, 361);
    return out.Finish(PT_TRIANGLE_LIST);
}

AuxBatch AuxRenderImpl::ExpandCylinder(const AuxCylinderRecord& record) {
    const bool wire = record.wireframe != 0;
    // Both modes use 74 vertices. Wire draws 180 lines (360 indices); solid draws 144 triangles
    // (432 indices).
    EnsureBatch(74 * sizeof(AuxVertex), wire ? 360 : 432);
    // A fixed +Z basis: the record's orientation comes only from its world matrix.
    const AuxRimBasis basis = MakeAuxRimBasis(kUnitAxis);
    const float* p = record.centre;
    const float top[3] = {p[0], p[1], p[2] + record.height};
    ShapeWriter out(batchVertices_.data(), batchIndices_.data());
    out.Vertex(MakeVertex(p, record.colour));
    out.Vertex(MakeVertex(top, record.colour));
    const float step = 2.0f * std::numbers::pi_v<float> / 36.0f;
    // Vertex layout: 0 is the base centre, 1 the top centre, 2 to 37 the bottom rim and 38 to 73
    // the top rim, at ten-degree steps.
    for (int j = 0; j < 36; ++j)
        out.Vertex(RimVertex(p, basis, record.radius, j * step, record.colour));
    for (int j = 0; j < 36; ++j)
        out.Vertex(RimVertex(top, basis, record.radius, j * step, record.colour));
    if (wire) {
        for (std::uint32_t j = 0; j < 35; ++j) out.Line(j + 2, j + 3);
        out.Line(37, 2);
        for (std::uint32_t j = 0; j < 36; ++j) out.Line(j + 2, 0);
        for (std::uint32_t j = 0; j < 35; ++j) out.Line(j + 38, j + 39);
        out.Line(73, 38);
        for (std::uint32_t j = 0; j < 36; ++j) out.Line(j + 38, 1);
        // Vertical edges join each top rim vertex to the bottom rim vertex directly below it.
        for (std::uint32_t j = 0; j < 36; ++j) out.Line(j + 38, j + 2);
        return out.Finish(PT_LINE_LIST);
    }
    // Bottom cap fan around 0; the top cap that follows fans around 1.
    for (std::uint32_t j = 0; j < 35; ++j) out.Triangle(j + 2, 0, j + 3);
    out.Triangle(37, 0, 2);
    for (std::uint32_t j = 0; j < 35; ++j) out.Triangle(j + 38, 1, j + 39);
    out.Triangle(73, 1, 38);
    // Each side quad between the two rims is split into two triangles; the last quad wraps from
    // index 37 and 73 back to 2 and 38.
    for (std::uint32_t j = 0; j < 35; ++j) {
        out.Triangle(j + 2, j + 38, j + 3);
        out.Triangle(j + 38, j + 3, j + 39);
    }
    out.Triangle(37, 73, 2);
    out.Triangle(73, 2, 38);
    return out.Finish(PT_TRIANGLE_LIST);
}

AuxBatch AuxRenderImpl::ExpandSphere(const AuxSphereRecord& record) {
    const bool wire = record.wireframe != 0;
    // 17 rings of 36 vertices plus two poles make 614 vertices. Wire: 612 ring lines and 648
    // meridian lines (2520 indices). Solid: 1224 triangles (3672 indices).
    EnsureBatch(614 * sizeof(AuxVertex), wire ? 2520 : 3672);
    const float* p = record.centre;
    const float radius = record.radius;
    ShapeWriter out(batchVertices_.data(), batchIndices_.data());
    const float step = 2.0f * std::numbers::pi_v<float> / 36.0f;
    // Rings run from latitude -80 to +80 degrees in ten-degree steps; ring k starts at vertex 36k.
    for (int k = 0; k < 17; ++k) {
        const float latitude = float(k - 8) * 10.0f * kDegree;
        const float ring = radius * std::cos(latitude), z = p[2] + radius * std::sin(latitude);
        for (int j = 0; j < 36; ++j) {
            const float point[3] = {p[0] + ring * std::cos(j * step),
                                    p[1] + ring * std::sin(j * step), z};
            out.Vertex(MakeVertex(point, record.colour));
        }
    }
    const float topPole[3] = {p[0], p[1], p[2] + radius};
    const float bottomPole[3] = {p[0], p[1], p[2] - radius};
    // Pole indices: 612 is the top (+radius in z) and 613 the bottom.
    out.Vertex(MakeVertex(topPole, record.colour));
    out.Vertex(MakeVertex(bottomPole, record.colour));
    if (wire) {
        for (std::uint32_t k = 0; k < 17; ++k) {
            for (std::uint32_t j = 0; j < 35; ++j) out.Line(36 * k + j, 36 * k + j + 1);
            out.Line(36 * k + 35, 36 * k);
        }
        for (std::uint32_t j = 0; j < 36; ++j) {
            for (std::uint32_t k = 0; k < 16; ++k) out.Line(j + 36 * k, j + 36 * k + 36);
            // Closes each meridian: the top ring (576 to 611) goes to the top pole and the bottom
            // pole goes to ring 0.
            out.Line(j + 576, 612);
            out.Line(613, j);
        }
        return out.Finish(PT_LINE_LIST);
    }
    // Each band between ring k and ring k+1 becomes two triangles per step, wrapping at j = 35.
    for (std::uint32_t k = 0; k < 16; ++k) {
        const std::uint32_t a = 36 * k, b = a + 36;
        for (std::uint32_t j = 0; j < 35; ++j) {
            out.Triangle(a + j, b + j, a + j + 1);
            out.Triangle(a + j + 1, b + j, b + j + 1);
        }
        out.Triangle(a + 35, b + 35, a);
        out.Triangle(a, b + 35, b);
    }
    // Polar caps: the top pole fans over ring 16 and the bottom pole over ring 0.
    for (std::uint32_t j = 0; j < 35; ++j) {
        out.Triangle(612, 576 + j, 577 + j);
        out.Triangle(613, j, j + 1);
    }
    out.Triangle(612, 611, 576);
    out.Triangle(613, 35, 0);
    return out.Finish(PT_TRIANGLE_LIST);
}

// ---- Drawing

void AuxRenderImpl::DrawBatch(const AuxBatch& batch, const float* world, bool screenSpace) {
    // Skips the draw unless there is a scene manager, a render system with a device, the WireFrame
    // material with a first pass, and a ready program.
    SceneManager* scene = Globals::Find(&Globals::GetSceneManager);
    RenderSystem* system = scene ? AsRenderSystem(scene->GetRenderSystem()) : nullptr;
    Material* material = WireFrameMaterial();
    Pass* pass = material ? material->GetPass(0) : nullptr;
    RenderDevice* device = system ? system->GetRenderDevice() : device_;
    if (!system || !device || !pass || !material->IsProgramReady())
        return;
    system->SetPipelineSlot(material->GetUnlitSlot());

    RenderSystem::MemoryDraw draw;
    draw.primitiveType = batch.primitiveType;
    draw.vertexCount = batch.vertexCount;
    draw.indices = batch.indices;
    draw.indexCount = batch.indexCount;
    // Any mode other than shader mode is given a separate packed copy of the vertices, 16 bytes
    // each.
    if (device->GetFixedFunctionMode() != MODE_SHADER) {
        // Fixed function reads colours packed into 32 bits.
        packed_.resize(std::size_t(batch.vertexCount) * 4);
        for (std::uint32_t i = 0; i < batch.vertexCount; ++i) {
            const AuxVertex& v = batch.vertices[i];
            std::memcpy(&packed_[i * 4], &v.x, 12);
            // The four colour floats starting at r are packed into the fourth 32-bit word.
            packed_[i * 4 + 3] = PackColorARGB(&v.r);
        }
        draw.vertices = packed_.data();
        draw.vertexFlags = VF_POSITION | VF_DIFFUSE;
        draw.stride = 16;
    } else {
        draw.vertices = batch.vertices;
        draw.vertexFlags = VF_POSITION | VF_COLOUR;
        draw.stride = batch.stride;
    }
    device->GetDebugVertexFormat(draw.vertexFlags);
    device->SetLight(nullptr);

    // The scene's view, projection and camera state are saved before any change, so the
    // screen-space pass can restore them exactly.
    float savedView[16], savedProjection[16], savedViewProjection[16], camera[3];
    std::memcpy(savedView, scene->GetViewMatrix(), sizeof savedView);
    std::memcpy(savedProjection, scene->GetProjectionMatrix(), sizeof savedProjection);
    std::memcpy(savedViewProjection, scene->GetViewProjectionMatrix(), sizeof savedViewProjection);
    std::memcpy(camera, scene->GetCameraPosition(), sizeof camera);
    const std::uint32_t savedDepth = pass->renderState.depthFunc;
    if (screenSpace) {
        const ViewportRect& viewport = system->GetViewport();
        float projection[16];
        // Orthographic projection over the viewport in pixels, with top and bottom swapped so y
        // grows downward.
        system->MakeOrthoOffCenterMatrix(0.0f, float(viewport.width), float(viewport.height), 0.0f,
                                         0.1f, 100.0f, projection);
        scene->SetViewMatrix(kIdentityMatrix);
        scene->SetProjectionMatrix(projection);
        scene->SetCurrentView(kIdentityMatrix, scene->GetViewProjectionMatrix(), camera);
        // Depth testing always passes, so screen lines draw over the scene; the pass's own depth
        // function is put back afterwards.
        pass->renderState.depthFunc = CMP_ALWAYS;
    }

    RenderOperation operation;
    operation.primitiveType = batch.primitiveType;
    operation.renderState = &pass->renderState;
    operation.pass = pass;
    operation.program = material->GetProgram();
    // The operation and the draw take their view and projection after the screen-space swap, so
    // screen batches use the ortho matrices.
    std::memcpy(operation.worldMatrix, world, sizeof operation.worldMatrix);
    std::memcpy(operation.viewMatrix, scene->GetViewMatrix(), sizeof operation.viewMatrix);
    std::memcpy(operation.projectionMatrix, scene->GetProjectionMatrix(),
                sizeof operation.projectionMatrix);
    draw.world = world;
    draw.view = scene->GetViewMatrix();
    draw.projection = scene->GetProjectionMatrix();
    system->ProcessRenderOperation(operation, material->GetProgram(), draw);

    // Restores in reverse order: depth function first, then the view, projection and current view.
    if (screenSpace) {
        pass->renderState.depthFunc = savedDepth;
        scene->SetViewMatrix(savedView);
        scene->SetProjectionMatrix(savedProjection);
        scene->SetCurrentView(savedView, savedViewProjection, camera);
    }
}

}  // namespace Zel
