/*
 * Builds and drives cloth bodies on the Nx physics SDK. PhxCloth::Create picks a generated grid or
 * a source mesh by shape kind. Both paths fill an Nx mesh descriptor and cloth descriptor and hand
 * them to CreateCloth. CreateCloth cooks the mesh, sizes the receive buffers the simulation writes
 * into and creates the cloth in the Nx scene. Each ClothNx method takes the shared physics mutex
 * before touching the SDK. params_ holds six material values that setters store locally and push
 * to a live cloth.
 */
#include "Physics/ClothNx.h"

#include <cmath>

#include "Math/MathUtil.h"
#include "Physics/EntityNx.h"
#include "Physics/MemoryStream.h"
#include "Physics/PhysicsDebugRenderer.h"
#include "Physics/PhysicsLock.h"
#include "Physics/PhysicsSdk.h"
#include "Physics/SceneNx.h"

namespace Zel {

namespace {

// The SDK refuses larger meshes; a grid is checked before anything is allocated.
constexpr double kMaxClothVertices = 1 << 22;

// A single buffer for the transformed points of every mesh creation. It only grows and keeps its
// memory between calls, and it is touched only under the physics lock.
std::vector<float>& CookScratch() {
    static std::vector<float> scratch;
    return scratch;
}

// The cloth descriptor common to grids and meshes.
Nx::NxClothDesc BaseClothDesc(const float* pose) {
    // Only the gravity flag is set here. CreateCloth later adds bending and damping, clears
    // hardware, and overwrites thickness, stiffness, damping and friction from params_.
    Nx::NxClothDesc desc;
    desc.globalPose = ToNxPose(pose);
    desc.density = 1.0f;
    desc.pressure = 1.0f;
    desc.tearFactor = 1.5f;
    desc.collisionResponseCoefficient = 0.2f;
    desc.attachmentResponseCoefficient = 0.2f;
    desc.attachmentTearFactor = 1.5f;
    desc.solverIterations = 5;
    desc.externalAcceleration = Nx::NxVec3{0, 0, 0};
    desc.wakeUpCounter = 0.4f;
    desc.sleepLinearVelocity = 0.0f;
    desc.flags = Nx::NX_CLF_GRAVITY;
    return desc;
}

}  // namespace

// Swapping with an empty vector gives the memory back, which clear would keep.
void FreeCookScratch() {
    PhysicsLock lock(PhysicsMutex());
    std::vector<float>().swap(CookScratch());
}

// The descriptor is stored before the dispatch. For the mesh kind, KeepSource then repoints its
// extra at the owned copy, so the cloth is built from GetDesc().extra, the copy, and not from the
// caller's record. A grid is always built without tear lines here.
bool PhxCloth::Create(const PhxBodyDesc* desc) {
    if (desc == nullptr) {
        return false;
    }
    SetDesc(*desc);
    switch (desc->shapeKind) {
        case PHX_SHAPE_CLOTH:
            return CreateGrid(desc->dimensions[0], desc->dimensions[1], desc->dimensions[2],
                              desc->pose, false);
        case PHX_SHAPE_CLOTH_ALT:
            KeepSource(desc->extra);
            return CreateFromMesh(GetDesc().extra, desc->dimensions[0], desc->pose);
        default:
            return false;
    }
}

void PhxCloth::KeepSource(const PhxClothSource* source) {
    PhxBodyDesc desc = GetDesc();
    desc.extra = nullptr;
    if (source != nullptr) {
        source_ = *source;
        // Lengths count floats and indices, not vertices and triangles. Example: 4 vertices give
        // 12 floats. A null array or a count of zero or less gives 0, so an empty vector and a
        // null pointer.
        const auto floats = source->positions != nullptr && source->vertexCount > 0
                                ? static_cast<std::size_t>(source->vertexCount) * 3
                                : 0;
        const auto indices = source->indices != nullptr && source->triangleCount > 0
                                 ? static_cast<std::size_t>(source->triangleCount) * 3
                                 : 0;
        // Copied first: a clone's source is this very copy.
        std::vector<float> positions(source->positions, source->positions + floats);
        std::vector<std::uint32_t> triangles(source->indices, source->indices + indices);
        sourcePositions_ = std::move(positions);
        sourceIndices_ = std::move(triangles);
        // The record's pointers are redirected into the owned vectors, so the stored descriptor no
        // longer depends on the caller's arrays.
        source_.positions = floats ? sourcePositions_.data() : nullptr;
        source_.indices = indices ? sourceIndices_.data() : nullptr;
        // desc.extra now points into this object, so the descriptor's source is valid only while
        // this cloth lives.
        desc.extra = &source_;
    }
    SetDesc(desc);
}

ClothNx::ClothNx(SceneNx* scene) : PhxCloth(scene), sceneNx_(scene) {}

// The cloth is released before the mesh it was built from. Each is skipped when it was never made
// or its SDK side is gone.
ClothNx::~ClothNx() {
    PhysicsLock lock(PhysicsMutex());
    if (cloth_ != nullptr && sceneNx_->GetNxScene() != nullptr) {
        sceneNx_->GetNxScene()->releaseCloth(*cloth_);
    }
    cloth_ = nullptr;
    if (mesh_ != nullptr && GetPhysicsSDK() != nullptr) {
        GetPhysicsSDK()->releaseClothMesh(*mesh_);
    }
    mesh_ = nullptr;
}

bool ClothNx::CreateGrid(float width, float height, float cellSize, const float* pose,
                         bool tearLines) {
    PhysicsLock lock(PhysicsMutex());
    // The tests are written negated so that NaN fails them as well. A zero width or height is
    // allowed and yields a single column or row of cells.
    if (!(cellSize > 0) || !(width >= 0) || !(height >= 0) || !std::isfinite(cellSize) ||
        !std::isfinite(width) || !std::isfinite(height) || pose == nullptr) {
        return false;
    }
    // Example: width 2, height 1, cell 0.5 give 5 columns and 3 rows of cells, so a 6 by 4 grid of
    // 24 vertices. trunc in double keeps huge quotients out of int until the limit check has
    // passed.
    const double columns = std::trunc(double{width} / cellSize) + 1;
    const double rows = std::trunc(double{height} / cellSize) + 1;
    // This is the vertex count the loops below produce, computed in double so it cannot overflow
    // before the comparison.
    if ((columns + 1) * (rows + 1) > kMaxClothVertices) {
        return false;
    }
    const int nx = static_cast<int>(columns);
    const int nz = static_cast<int>(rows);
    gridColumns_ = nx;
    gridRows_ = nz;
    const int w = nx + 1;
    std::vector<float> points;
    points.reserve(static_cast<std::size_t>(w) * (nz + 1) * 3);
    for (int v = 0; v <= nz; ++v) {
        for (int u = 0; u <= nx; ++u) {
            // The grid runs from the origin along negative x and negative z at y = 0, and vertex
            // (u, v) gets index v * w + u.
            points.push_back(-static_cast<float>(u) * cellSize);
            points.push_back(0.0f);
            points.push_back(-static_cast<float>(v) * cellSize);
        }
    }
    // The diagonals alternate like a chessboard.
    std::vector<std::uint32_t> triangles;
    triangles.reserve(static_cast<std::size_t>(nx) * nz * 6);
    for (int v = 0; v < nz; ++v) {
        for (int u = 0; u < nx; ++u) {
            // i is the cell's corner vertex, i + 1 its neighbour along u, and i + s its neighbour
            // along v.
            const auto i = static_cast<std::uint32_t>(v * w + u);
            const auto s = static_cast<std::uint32_t>(w);
            // Example with w = 6: even cell (0,0) gives triangles (0,6,7) and (0,7,1), split along
            // 0–7. Odd cells split along i+1 to i+s instead.
            if ((v + u) % 2 == 0) {
                triangles.insert(triangles.end(), {i, i + s, i + s + 1, i, i + s + 1, i + 1});
            } else {
                triangles.insert(triangles.end(), {i, i + s, i + 1, i + 1, i + s, i + s + 1});
            }
        }
    }
    // Cleared on every build, so a grid without tear lines keeps no flags from an earlier build.
    tearFlags_.clear();
    if (tearLines) {
        for (int v = 0; v <= nz; ++v) {
            for (int u = 0; u <= nx; ++u) {
                // A vertex is tearable when u+v or u−v is a multiple of 16. The double modulo
                // keeps a negative u−v in range; for example u = 3, v = 19 gives −16, which is on
                // a line.
                const bool onLine = (u + v) % 16 == 0 || ((u - v) % 16 + 16) % 16 == 0;
                tearFlags_.push_back(onLine ? Nx::NX_CLOTH_VERTEX_TEARABLE : 0u);
            }
        }
    }
    Nx::NxClothMeshDesc mesh;
    mesh.numVertices = static_cast<Nx::NxU32>(w * (nz + 1));
    // Two triangles per cell.
    mesh.numTriangles = static_cast<Nx::NxU32>(2 * nx * nz);
    mesh.points = points.data();
    mesh.triangles = triangles.data();
    mesh.vertexFlags = tearLines ? tearFlags_.data() : nullptr;
    Nx::NxClothDesc cloth = BaseClothDesc(pose);
    return CreateCloth(mesh, cloth);
}

// The float parameter is ignored. The source's arrays are read in place and are not copied.
bool ClothNx::CreateFromMesh(const PhxClothSource* source, float /*unused*/, const float* pose) {
    PhysicsLock lock(PhysicsMutex());
    if (source == nullptr || pose == nullptr || source->positions == nullptr ||
        source->indices == nullptr || source->vertexCount <= 0 || source->triangleCount <= 0) {
        return false;
    }
    const auto n = static_cast<std::size_t>(source->vertexCount);
    std::vector<float>& scratch = CookScratch();
    // The scratch only grows. A smaller mesh reuses the front of a larger earlier buffer, and the
    // mesh descriptor's point count limits what is read.
    if (scratch.size() < n * 3) {
        scratch.resize(n * 3);
    }
    // The cloth lives in world space: the pose goes into the points, and the cloth itself gets
    // the identity, so receive buffers and pins share one space.
    for (std::size_t i = 0; i < n; ++i) {
        const float* p = source->positions + i * 3;
        float out[3];
        float wc = 0.0f;
        // Each pose row r is dotted with (x, y, z, 1), so the pose is read row by row with the
        // translation in column 3. Row 3 gives the homogeneous w.
        for (int r = 0; r < 4; ++r) {
            const float value = pose[4 * r] * p[0] + pose[4 * r + 1] * p[1] +
                                pose[4 * r + 2] * p[2] + pose[4 * r + 3];
            if (r < 3) {
                out[r] = value;
            } else {
                wc = value;
            }
        }
        for (int k = 0; k < 3; ++k) {
            // A w of 0 maps the point to the origin. A w of 1 skips the division.
            scratch[i * 3 + k] = wc == 0.0f ? 0.0f : (wc == 1.0f ? out[k] : out[k] / wc);
        }
    }
    // The source sets every material value except bending, params_[2], which keeps its current
    // value; CreateCloth then applies them all.
    params_[4] = source->damping;
    params_[1] = source->density;
    params_[5] = source->friction;
    params_[3] = source->stretchingStiffness;
    params_[0] = source->thickness;
    Nx::NxClothMeshDesc mesh;
    mesh.numVertices = static_cast<Nx::NxU32>(source->vertexCount);
    mesh.numTriangles = static_cast<Nx::NxU32>(source->triangleCount);
    mesh.points = scratch.data();
    mesh.triangles = source->indices;
    Nx::NxClothDesc cloth = BaseClothDesc(IdentityMatrix());
    cloth.density = source->density;
    return CreateCloth(mesh, cloth);
}

bool ClothNx::CreateCloth(Nx::NxClothMeshDesc& meshDesc, Nx::NxClothDesc& clothDesc) {
    Nx::NxScene* scene = sceneNx_->GetNxScene();
    // A ClothNx holds at most one cloth, so a second creation fails rather than replacing the
    // first.
    if (scene == nullptr || cloth_ != nullptr) {
        return false;
    }
    vertexCount_ = static_cast<std::int32_t>(meshDesc.numVertices);
    triangleCount_ = static_cast<std::int32_t>(meshDesc.numTriangles);
    clothDesc.thickness = params_[0];
    clothDesc.bendingStiffness = params_[2];
    clothDesc.stretchingStiffness = params_[3];
    clothDesc.dampingCoefficient = params_[4];
    clothDesc.friction = params_[5];
    clothDesc.flags |= Nx::NX_CLF_BENDING | Nx::NX_CLF_DAMPING;
    // Clearing the hardware flag keeps the cloth in software simulation whatever the base
    // descriptor held.
    clothDesc.flags &= ~static_cast<Nx::NxU32>(Nx::NX_CLF_HARDWARE);
    meshDesc.target = 0;
    if (!CookClothMesh(meshDesc)) {
        return false;
    }
    const std::size_t v = meshDesc.numVertices;
    const std::size_t t = meshDesc.numTriangles;
    // Each received vertex takes 8 floats (32 bytes), with the position at float 0 and the normal
    // at float 3. The vertex and parent buffers hold twice the mesh's vertex count, and
    // maxVertices tells the SDK so.
    vertices_.assign(2 * v * 8, 0.0f);
    indices_.assign(3 * t, 0);
    parents_.assign(2 * v, 0);
    // The counts start at zero, so drawing shows nothing until the simulation writes its first
    // results.
    receivedVertices_ = receivedIndices_ = receivedParents_ = 0;
    Nx::NxMeshData& data = clothDesc.meshData;
    data.verticesPosBegin = vertices_.data();
    data.verticesNormalBegin = vertices_.data() + 3;
    data.verticesPosByteStride = 32;
    data.verticesNormalByteStride = 32;
    data.maxVertices = static_cast<Nx::NxU32>(2 * v);
    data.numVerticesPtr = &receivedVertices_;
    data.indicesBegin = indices_.data();
    data.indicesByteStride = 4;
    data.maxIndices = static_cast<Nx::NxU32>(3 * t);
    data.numIndicesPtr = &receivedIndices_;
    data.parentIndicesBegin = parents_.data();
    data.parentIndicesByteStride = 4;
    data.maxParentIndices = static_cast<Nx::NxU32>(2 * v);
    data.numParentIndicesPtr = &receivedParents_;
    clothDesc.clothMesh = mesh_;
    // A negative group is sent as 0.
    clothDesc.collisionGroup = static_cast<Nx::NxU32>(std::max(GetGroup(), 0));
    // The cloth keeps pointers into vertices_, indices_, parents_ and the three counters. These
    // are only reassigned here, and this line runs only while cloth_ is null.
    cloth_ = scene->createCloth(clothDesc);
    return cloth_ != nullptr;
}

bool ClothNx::CookClothMesh(const Nx::NxClothMeshDesc& meshDesc) {
    Nx::NxCookClothMeshFn cook = GetCookClothMesh();
    Nx::NxPhysicsSDK* sdk = GetPhysicsSDK();
    if (cook == nullptr || sdk == nullptr) {
        return false;
    }
    MemoryWriteBuffer written;
    // The cooked mesh goes to a memory buffer, which is read back to make the SDK mesh stored in
    // mesh_.
    if (!cook(meshDesc, written)) {
        return false;
    }
    // Creation holds the physics lock, so the scene is never mid-step here.
    MemoryReadBuffer read(written.data, written.currentSize);
    mesh_ = sdk->createClothMesh(read);
    return true;
}

void ClothNx::SetPosition(const float* position) {
    PhysicsLock lock(PhysicsMutex());
    if (cloth_ == nullptr) {
        return;
    }
    const Nx::NxU32 n = cloth_->getNumberOfParticles();
    if (n == 0) {
        return;
    }
    // Positions are read and written 12 bytes apart, three floats per particle.
    std::vector<float> p(static_cast<std::size_t>(n) * 3);
    cloth_->getPositions(p.data(), 12);
    // The whole cloth is translated so particle 0 lands on position; velocities are untouched.
    // Example: particle 0 at (1,2,3) and position (4,2,3) move every particle by +3 in x.
    const float d[3] = {position[0] - p[0], position[1] - p[1], position[2] - p[2]};
    for (std::size_t i = 0; i < p.size(); ++i) {
        p[i] += d[i % 3];
    }
    cloth_->setPositions(p.data(), 12);
}

void ClothNx::ResetVelocity() {
    PhysicsLock lock(PhysicsMutex());
    if (cloth_ != nullptr) {
        // A value-initialised vector, so every particle velocity becomes zero.
        const std::vector<float> zero(static_cast<std::size_t>(cloth_->getNumberOfParticles()) * 3);
        cloth_->setVelocities(zero.data(), 12);
    }
}

void ClothNx::SetGravityEnabled(bool enable) {
    PhysicsLock lock(PhysicsMutex());
    // The base records the setting even with no cloth; a live cloth's gravity flag is toggled to
    // match.
    PhxEntity::SetGravityEnabled(enable);
    if (cloth_ != nullptr) {
        const Nx::NxU32 flags = cloth_->getFlags();
        cloth_->setFlags(enable ? (flags | Nx::NX_CLF_GRAVITY)
                                : (flags & ~static_cast<Nx::NxU32>(Nx::NX_CLF_GRAVITY)));
    }
}

void ClothNx::SetGroup(std::int32_t group) {
    PhysicsLock lock(PhysicsMutex());
    PhxEntity::SetGroup(group);
    // A negative group is recorded in the base but not sent to the SDK.
    if (cloth_ != nullptr && group >= 0) {
        cloth_->setGroup(static_cast<Nx::NxU32>(group));
    }
}

void ClothNx::DebugDraw() {
    PhysicsLock lock(PhysicsMutex());
    // Only what the last step wrote is drawn: the received vertex count and received indices / 3
    // triangles, with the 32-byte stride of the receive buffer.
    PhysicsDebugRenderer::RenderWireframe(receivedVertices_, receivedIndices_ / 3, indices_.data(),
                                          vertices_.data(), 32);
}

void ClothNx::SetSleeping(bool sleeping) {
    PhysicsLock lock(PhysicsMutex());
    SleepOrWake(cloth_, sleeping);
    PhxEntity::SetSleeping(sleeping);
}

bool ClothNx::IsSleeping() const {
    PhysicsLock lock(PhysicsMutex());
    // Having no cloth counts as awake.
    return cloth_ != nullptr && cloth_->isSleeping();
}

void ClothNx::AttachVertexToGlobalPosition(std::int32_t vertex, const float* position) {
    PhysicsLock lock(PhysicsMutex());
    // A negative vertex index is ignored.
    if (cloth_ != nullptr && vertex >= 0) {
        cloth_->attachVertexToGlobalPosition(static_cast<Nx::NxU32>(vertex),
                                             Nx::NxVec3{position[0], position[1], position[2]});
    }
}

void ClothNx::AddForceAtVertex(const float* force, std::int32_t vertex) {
    PhysicsLock lock(PhysicsMutex());
    if (cloth_ != nullptr && vertex >= 0) {
        cloth_->addForceAtVertex(Nx::NxVec3{force[0], force[1], force[2]},
                                 static_cast<Nx::NxU32>(vertex), Nx::NX_FORCE);
    }
}

// Every setter below stores its value in params_, which the next CreateCloth applies, and pushes
// it to a live cloth when there is one.
void ClothNx::SetThickness(float value) {
    PhysicsLock lock(PhysicsMutex());
    params_[0] = value;
    if (cloth_ != nullptr)
        cloth_->setThickness(value);
}

void ClothNx::SetDensity(float value) {
    PhysicsLock lock(PhysicsMutex());
    // Density is only stored. No live cloth changes, and CreateCloth does not read params_[1].
    params_[1] = value;
}

void ClothNx::SetBendingStiffness(float value) {
    PhysicsLock lock(PhysicsMutex());
    params_[2] = value;
    if (cloth_ != nullptr)
        cloth_->setBendingStiffness(value);
}

void ClothNx::SetStretchingStiffness(float value) {
    PhysicsLock lock(PhysicsMutex());
    params_[3] = value;
    if (cloth_ != nullptr)
        cloth_->setStretchingStiffness(value);
}

void ClothNx::SetDampingCoefficient(float value) {
    PhysicsLock lock(PhysicsMutex());
    params_[4] = value;
    if (cloth_ != nullptr)
        cloth_->setDampingCoefficient(value);
}

void ClothNx::SetFriction(float value) {
    PhysicsLock lock(PhysicsMutex());
    params_[5] = value;
    if (cloth_ != nullptr)
        cloth_->setFriction(value);
}

}  // namespace Zel
