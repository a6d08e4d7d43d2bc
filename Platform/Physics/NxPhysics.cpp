/*
 * Puts the Nx physics interface on top of Bullet. NxCreatePhysicsSDK makes the single
 * NxPhysicsSDK, kept in g_sdk where ReportSdkError and debug rendering read it. The SDK owns the
 * scenes and the cooked cloth meshes. Each NxScene owns a SceneWorld with a Bullet soft-rigid
 * world and its actors and cloths, whose ActorBody and ClothBody point back to that world.
 * NxCookClothMesh writes a mesh to a stream in the layout that createClothMesh reads back, and
 * createCloth turns such a mesh into a btSoftBody. simulate steps the world, with PrepareClothStep
 * run before each internal step, and then copies every cloth's nodes into the caller's mesh
 * buffers.
 */
#include "Platform/Physics/NxPhysics.h"

#include <BulletSoftBody/btSoftBody.h>
#include <BulletSoftBody/btSoftBodyHelpers.h>
#include <BulletSoftBody/btSoftBodyRigidBodyCollisionConfiguration.h>
#include <BulletSoftBody/btSoftRigidDynamicsWorld.h>
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "Platform/Win32/Win32System.h"

namespace Nx {

namespace {

// Groups are reduced with kGroupCount - 1 as a mask, so this must stay a power of two.
constexpr int kGroupCount = 32;

// Set by NxCreatePhysicsSDK and cleared by the SDK's destructor; while it is set, no second SDK
// can be created.
NxPhysicsSDK* g_sdk = nullptr;
// Only NxCookClothMesh checks it; NxInitCooking and NxCloseCooking toggle it.
bool g_cookingReady = false;

btVector3 ToBt(const NxVec3& v) {
    return btVector3(v.x, v.y, v.z);
}

NxVec3 FromBt(const btVector3& v) {
    return NxVec3{static_cast<NxReal>(v.x()), static_cast<NxReal>(v.y()),
                  static_cast<NxReal>(v.z())};
}

btTransform ToBt(const NxMat34& m) {
    // NxMat34's m[r][c] goes to row r and column c of the basis, and FromBt reads it back in the
    // same order, so a pose survives the round trip.
    btMatrix3x3 basis(m.m[0][0], m.m[0][1], m.m[0][2], m.m[1][0], m.m[1][1], m.m[1][2], m.m[2][0],
                      m.m[2][1], m.m[2][2]);
    return btTransform(basis, ToBt(m.t));
}

NxMat34 FromBt(const btTransform& t) {
    NxMat34 m;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            m.m[r][c] = static_cast<NxReal>(t.getBasis()[r][c]);
        }
    }
    m.t = FromBt(t.getOrigin());
    return m;
}

bool Finite(NxReal v) {
    return std::isfinite(v);
}

NxU32 PackColor(const btVector3& c) {
    auto channel = [](btScalar v) {
        // Each channel is clamped to 0..1 and rounded: the colour (1, 0.5, 0) packs to 0xFFFF8000,
        // with alpha always 0xFF.
        return static_cast<NxU32>(std::clamp(v, btScalar(0), btScalar(1)) * 255.0f + 0.5f);
    };
    return 0xFF000000u | (channel(c.x()) << 16) | (channel(c.y()) << 8) | channel(c.z());
}

}  // namespace

// The scene's world holds these two as fields, and the world's type is named in the header: a
// type of the anonymous namespace inside it would give it an internal-linkage part.

// Collects the world's visualisation for NxScene::getDebugRenderable.
class DebugCollector : public btIDebugDraw {
public:
    void drawLine(const btVector3& from, const btVector3& to, const btVector3& color) override {
        // out is set only during getDebugRenderable, so drawing at any other time is dropped.
        if (out)
            out->lines.push_back({FromBt(from), FromBt(to), PackColor(color)});
    }
    void drawTriangle(const btVector3& a, const btVector3& b, const btVector3& c,
                      const btVector3& color, btScalar /*alpha*/) override {
        if (out)
            out->triangles.push_back({FromBt(a), FromBt(b), FromBt(c), PackColor(color)});
    }
    void drawContactPoint(const btVector3& point, const btVector3& /*normal*/,
                          btScalar /*distance*/, int /*lifeTime*/,
                          const btVector3& color) override {
        if (out)
            out->points.push_back({FromBt(point), PackColor(color)});
    }
    void reportErrorWarning(const char* text) override { ReportSdkError(NXE_DB_WARNING, text); }
    void draw3dText(const btVector3&, const char*) override {}
    void setDebugMode(int mode) override { mode_ = mode; }
    int getDebugMode() const override { return mode_; }

    NxDebugRenderable* out = nullptr;

private:
    int mode_ = 0;
};

// Pairs form only between groups whose table entry is set.
class GroupFilter : public btOverlapFilterCallback {
public:
    // Every group pair starts out colliding until setGroupCollisionFlag clears an entry.
    GroupFilter() {
        for (auto& row : table) {
            std::fill(std::begin(row), std::end(row), true);
        }
    }
    bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override {
        // Bullet's own group and mask test is kept in front of the table.
        if ((p0->m_collisionFilterGroup & p1->m_collisionFilterMask) == 0 ||
            (p1->m_collisionFilterGroup & p0->m_collisionFilterMask) == 0) {
            return false;
        }
        auto* a = static_cast<const btCollisionObject*>(p0->m_clientObject);
        auto* b = static_cast<const btCollisionObject*>(p1->m_clientObject);
        // The group comes from user index 2, which createActor, NxShape::setGroup and
        // NxCloth::setGroup write; group 33 is looked up as 1.
        return table[a->getUserIndex2() & (kGroupCount - 1)]
                    [b->getUserIndex2() & (kGroupCount - 1)];
    }
    bool table[kGroupCount][kGroupCount];
};

// ---- The world of one scene
// ----------------------------------------------------------------------

struct SceneWorld {
    // The dispatcher and the world take pointers to members declared above them, so this order is
    // what constructs each part before it is used.
    btSoftBodyRigidBodyCollisionConfiguration config;
    btCollisionDispatcher dispatcher{&config};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btSoftRigidDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};
    GroupFilter filter;
    DebugCollector debugDraw;
    // The fixed substep passed to stepSimulation; maxIter caps the substeps per call.
    NxReal maxTimestep = 1.0f / 60.0f;
    int maxIter = 8;
    NxPhysicsSDK* sdk = nullptr;
    std::vector<std::unique_ptr<NxActor>> actors;
    std::vector<std::unique_ptr<NxCloth>> cloths;

    SceneWorld() {
        world.getPairCache()->setOverlapFilterCallback(&filter);
        world.setDebugDrawer(&debugDraw);
        // Soft bodies collide through the world info, so it needs the sparse SDF and the same
        // dispatcher and broadphase as the world.
        world.getWorldInfo().m_sparsesdf.Initialize();
        world.getWorldInfo().m_dispatcher = &dispatcher;
        world.getWorldInfo().m_broadphase = &broadphase;
    }
    ~SceneWorld() {
        // Bodies leave the world before it goes.
        cloths.clear();
        actors.clear();
    }

    void Readd(btCollisionObject* object);
};

// One rigid body and its own shape; scene lets the actor re-add the body and update its bounds.
struct ActorBody {
    SceneWorld* scene = nullptr;
    std::unique_ptr<btCollisionShape> shape;
    std::unique_ptr<btRigidBody> body;
    // True when the descriptor had a body; a static actor has mass 0 and ignores flags, mass and
    // sleep calls.
    bool dynamic = false;
    // The NX_BF_ flags as last raised or cleared; ApplyBodyFlags turns them into Bullet state.
    NxU32 flags = 0;
    NxReal mass = 0;
};

struct ClothBody {
    SceneWorld* scene = nullptr;
    // Read by PrepareClothStep for the cloth's damping and gravity flags.
    const NxCloth* owner = nullptr;
    std::unique_ptr<btSoftBody> body;
    // The caller's buffers, which Refresh fills after creation, setPositions and each simulate;
    // they must stay valid for as long as the cloth exists.
    NxMeshData receive;
    // isSleeping reports this value, not Bullet's activation state.
    bool sleeping = false;
    // Spring damping, 0 to 1: the share of the relative velocity of the two ends of each link,
    // along the link, taken away per solver step. Motion of the sheet as a whole is kept.
    btScalar damping = 0;

    void Refresh();
};

void SceneWorld::Readd(btCollisionObject* object) {
    // Pairs and filter groups are decided when a body joins the broadphase.
    if (auto* soft = btSoftBody::upcast(object)) {
        world.removeSoftBody(soft);
        world.addSoftBody(soft);
    } else if (auto* rigid = btRigidBody::upcast(object)) {
        world.removeRigidBody(rigid);
        world.addRigidBody(rigid);
    }
}

void DampClothLinks(btSoftBody& sb, NxReal damping) {
    for (int i = 0; i < sb.m_links.size(); ++i) {
        btSoftBody::Node& a = *sb.m_links[i].m_n[0];
        btSoftBody::Node& b = *sb.m_links[i].m_n[1];
        // Pinned nodes have inverse mass 0. When both ends are pinned, or the link has no length
        // to give a direction, the link is skipped.
        const btScalar w = a.m_im + b.m_im;
        btVector3 axis = b.m_x - a.m_x;
        const btScalar length = axis.length();
        if (w <= 0 || length <= SIMD_EPSILON)
            continue;
        axis /= length;
        // Each end takes its share by inverse mass, so the pair's momentum is unchanged.
        const btVector3 dv = axis * (damping * (b.m_v - a.m_v).dot(axis) / w);
        a.m_v += dv * a.m_im;
        b.m_v -= dv * b.m_im;
    }
}

void ClothBody::Refresh() {
    btSoftBody& sb = *body;
    const int n = sb.m_nodes.size();
    // Vertices past maxVertices are not written, and the written count is what goes to
    // numVerticesPtr.
    const NxU32 count = std::min<NxU32>(static_cast<NxU32>(n), receive.maxVertices);
    auto* pos = static_cast<unsigned char*>(receive.verticesPosBegin);
    auto* nrm = static_cast<unsigned char*>(receive.verticesNormalBegin);
    for (NxU32 i = 0; i < count; ++i) {
        const btSoftBody::Node& node = sb.m_nodes[static_cast<int>(i)];
        if (pos != nullptr) {
            float* p = reinterpret_cast<float*>(pos + i * receive.verticesPosByteStride);
            p[0] = static_cast<float>(node.m_x.x());
            p[1] = static_cast<float>(node.m_x.y());
            p[2] = static_cast<float>(node.m_x.z());
        }
        if (nrm != nullptr) {
            float* q = reinterpret_cast<float*>(nrm + i * receive.verticesNormalByteStride);
            q[0] = static_cast<float>(node.m_n.x());
            q[1] = static_cast<float>(node.m_n.y());
            q[2] = static_cast<float>(node.m_n.z());
        }
    }
    if (receive.numVerticesPtr != nullptr)
        *receive.numVerticesPtr = count;
    NxU32 written = 0;
    if (auto* idx = static_cast<unsigned char*>(receive.indicesBegin)) {
        const btSoftBody::Node* first = &sb.m_nodes[0];
        // Only whole faces are written: with maxIndices 10, three faces give nine indices.
        for (int f = 0; f < sb.m_faces.size() && written + 3 <= receive.maxIndices; ++f) {
            for (int k = 0; k < 3; ++k) {
                *reinterpret_cast<NxU32*>(idx + written * receive.indicesByteStride) =
                    static_cast<NxU32>(sb.m_faces[f].m_n[k] - first);
                ++written;
            }
        }
    }
    if (receive.numIndicesPtr != nullptr)
        *receive.numIndicesPtr = written;
    if (receive.numParentIndicesPtr != nullptr)
        *receive.numParentIndicesPtr = 0;
}

// ---- Error reporting
// -----------------------------------------------------------------------------

void ReportSdkError(NxErrorCode code, const char* message) {
    // Without an SDK or an output stream, errors are dropped; the file and line passed are those
    // of this function, not the caller's.
    if (g_sdk != nullptr && g_sdk->getOutputStream() != nullptr) {
        g_sdk->getOutputStream()->reportError(code, message, __FILE__, __LINE__);
    }
}

// ---- Shapes and actors
// ---------------------------------------------------------------------------

void NxShape::setGroup(NxU32 group) {
    // The group is always stored; the body is updated only when the shape belongs to an actor with
    // a body.
    group_ = group;
    if (actor_ != nullptr && actor_->body_) {
        btRigidBody* body = actor_->body_->body.get();
        body->setUserIndex2(static_cast<int>(group));
        actor_->body_->scene->Readd(body);
    }
}

NxActor::~NxActor() = default;

void NxActor::setGlobalPosition(const NxVec3& p) {
    // Only the origin changes; the rotation is kept.
    btTransform t = body_->body->getWorldTransform();
    t.setOrigin(ToBt(p));
    setGlobalPose(FromBt(t));
}

void NxActor::setGlobalPose(const NxMat34& pose) {
    btRigidBody& b = *body_->body;
    const btTransform t = ToBt(pose);
    b.setWorldTransform(t);
    // Setting the interpolation transform as well keeps the next interpolated pose from blending
    // from the old position.
    b.setInterpolationWorldTransform(t);
    // Wakes a sleeping dynamic body so that it moves from the new pose.
    if (!b.isStaticObject())
        b.activate(true);
    // Updates the broadphase bounds at once rather than at the next step.
    body_->scene->world.updateSingleAabb(&b);
}

NxMat34 NxActor::getGlobalPose() const {
    return FromBt(body_->body->getWorldTransform());
}

NxVec3 NxActor::getGlobalPosition() const {
    return FromBt(body_->body->getWorldTransform().getOrigin());
}

bool NxActor::readBodyFlag(NxU32 flag) const {
    return (body_->flags & flag) != 0;
}

namespace {

void ApplyBodyFlags(ActorBody& a) {
    // Static actors keep no body flags in effect.
    if (!a.dynamic)
        return;
    btRigidBody& b = *a.body;
    SceneWorld& s = *a.scene;
    // The body leaves the world while its flags change; adding it back applies them.
    s.world.removeRigidBody(&b);
    if (a.flags & NX_BF_DISABLE_GRAVITY) {
        b.setFlags(b.getFlags() | BT_DISABLE_WORLD_GRAVITY);
        // Bullet's flag alone does not clear the gravity already set on the body, so it is zeroed
        // as well.
        b.setGravity(btVector3(0, 0, 0));
    } else {
        b.setFlags(b.getFlags() & ~BT_DISABLE_WORLD_GRAVITY);
    }
    if (a.flags & NX_BF_KINEMATIC) {
        b.setCollisionFlags(b.getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
        b.setLinearVelocity(btVector3(0, 0, 0));
        b.setAngularVelocity(btVector3(0, 0, 0));
        // A kinematic body is kept active so it never falls asleep while it is being moved.
        b.forceActivationState(DISABLE_DEACTIVATION);
    } else if (b.getCollisionFlags() & btCollisionObject::CF_KINEMATIC_OBJECT) {
        b.setCollisionFlags(b.getCollisionFlags() & ~btCollisionObject::CF_KINEMATIC_OBJECT);
        // A body leaving the kinematic state is woken so the simulation moves it again.
        b.forceActivationState(ACTIVE_TAG);
    }
    // Joining the world gives the body the world's gravity unless it is marked otherwise.
    s.world.addRigidBody(&b);
}

}  // namespace

void NxActor::raiseBodyFlag(NxU32 flag) {
    body_->flags |= flag;
    ApplyBodyFlags(*body_);
}

void NxActor::clearBodyFlag(NxU32 flag) {
    body_->flags &= ~flag;
    ApplyBodyFlags(*body_);
}

void NxActor::setMass(NxReal mass) {
    if (!body_->dynamic)
        return;
    // The first test also rejects NaN.
    if (!(mass > 0) || !Finite(mass)) {
        ReportSdkError(NXE_INVALID_PARAMETER, "NxActor::setMass: mass must be positive");
        return;
    }
    btVector3 inertia(0, 0, 0);
    // The inertia comes from this actor's own shape at the new mass.
    body_->shape->calculateLocalInertia(mass, inertia);
    body_->body->setMassProps(mass, inertia);
    body_->body->updateInertiaTensor();
    body_->mass = mass;
}

NxReal NxActor::getMass() const {
    return body_->mass;
}

bool NxActor::isDynamic() const {
    return body_->dynamic;
}

void NxActor::putToSleep() {
    btRigidBody& b = *body_->body;
    // Static and kinematic actors are left as they are.
    if (!body_->dynamic || (body_->flags & NX_BF_KINEMATIC))
        return;
    b.setLinearVelocity(btVector3(0, 0, 0));
    b.setAngularVelocity(btVector3(0, 0, 0));
    b.setActivationState(ISLAND_SLEEPING);
}

void NxActor::wakeUp(NxReal /*wakeCounterValue*/) {
    btRigidBody& b = *body_->body;
    if (!body_->dynamic || (body_->flags & NX_BF_KINEMATIC))
        return;
    b.forceActivationState(ACTIVE_TAG);
    // Resetting the timer makes the body wait a full interval before it can sleep again.
    b.setDeactivationTime(0);
}

bool NxActor::isSleeping() const {
    return body_->dynamic && body_->body->getActivationState() == ISLAND_SLEEPING;
}

// ---- Cloth
// ---------------------------------------------------------------------------------------

NxCloth::~NxCloth() = default;

NxU32 NxCloth::getNumberOfParticles() const {
    return static_cast<NxU32>(body_->body->m_nodes.size());
}

void NxCloth::getPositions(void* buffer, NxU32 byteStride) const {
    // The buffer needs room for getNumberOfParticles() entries at the given stride, each entry
    // three floats.
    auto* out = static_cast<unsigned char*>(buffer);
    const btSoftBody& sb = *body_->body;
    for (int i = 0; i < sb.m_nodes.size(); ++i) {
        float* p = reinterpret_cast<float*>(out + static_cast<std::size_t>(i) * byteStride);
        p[0] = static_cast<float>(sb.m_nodes[i].m_x.x());
        p[1] = static_cast<float>(sb.m_nodes[i].m_x.y());
        p[2] = static_cast<float>(sb.m_nodes[i].m_x.z());
    }
}

void NxCloth::setPositions(const void* buffer, NxU32 byteStride) {
    const auto* in = static_cast<const unsigned char*>(buffer);
    btSoftBody& sb = *body_->body;
    for (int i = 0; i < sb.m_nodes.size(); ++i) {
        const float* p =
            reinterpret_cast<const float*>(in + static_cast<std::size_t>(i) * byteStride);
        // m_q is set along with m_x so the step does not read the move as a displacement.
        sb.m_nodes[i].m_x = sb.m_nodes[i].m_q = btVector3(p[0], p[1], p[2]);
    }
    // Bounds and normals follow the new positions before Refresh copies them to the caller's
    // buffers.
    sb.updateBounds();
    sb.updateNormals();
    body_->Refresh();
}

void NxCloth::setVelocities(const void* buffer, NxU32 byteStride) {
    const auto* in = static_cast<const unsigned char*>(buffer);
    btSoftBody& sb = *body_->body;
    for (int i = 0; i < sb.m_nodes.size(); ++i) {
        const float* v =
            reinterpret_cast<const float*>(in + static_cast<std::size_t>(i) * byteStride);
        // Velocities are not part of the mesh buffers, so there is nothing to refresh.
        sb.m_nodes[i].m_v = btVector3(v[0], v[1], v[2]);
    }
}

void NxCloth::setGroup(NxU32 group) {
    body_->body->setUserIndex2(static_cast<int>(group));
    body_->scene->Readd(body_->body.get());
}

NxU32 NxCloth::getGroup() const {
    return static_cast<NxU32>(body_->body->getUserIndex2());
}

void NxCloth::putToSleep() {
    body_->sleeping = true;
    // The flag and Bullet's state change together; a later step can wake the body in Bullet
    // without changing the flag.
    body_->body->setActivationState(ISLAND_SLEEPING);
}

void NxCloth::wakeUp(NxReal /*wakeCounterValue*/) {
    body_->sleeping = false;
    body_->body->forceActivationState(ACTIVE_TAG);
}

bool NxCloth::isSleeping() const {
    return body_->sleeping;
}

void NxCloth::attachVertexToGlobalPosition(NxU32 vertexId, const NxVec3& position) {
    btSoftBody& sb = *body_->body;
    if (vertexId >= static_cast<NxU32>(sb.m_nodes.size())) {
        ReportSdkError(NXE_INVALID_PARAMETER, "NxCloth::attachVertexToGlobalPosition: bad vertex");
        return;
    }
    btSoftBody::Node& n = sb.m_nodes[static_cast<int>(vertexId)];
    n.m_x = n.m_q = ToBt(position);
    n.m_v = btVector3(0, 0, 0);
    // Inverse mass 0 pins the node where it was put, and DampClothLinks skips a link whose two
    // ends are both pinned.
    n.m_im = 0;
}

void NxCloth::addForceAtVertex(const NxVec3& force, NxU32 vertexId, NxForceMode /*mode*/) {
    btSoftBody& sb = *body_->body;
    // The force mode is ignored, and an out-of-range vertex is ignored without a report.
    if (vertexId < static_cast<NxU32>(sb.m_nodes.size())) {
        sb.addForce(ToBt(force), static_cast<int>(vertexId));
    }
}

namespace {
btScalar Unit(NxReal v) {
    // Clamps to 0..1; stiffness setters also raise the result to at least 0.001.
    return std::clamp(static_cast<btScalar>(v), btScalar(0), btScalar(1));
}
}  // namespace

void NxCloth::setThickness(NxReal thickness) {
    // The thickness becomes the collision margin, with a floor of 0.001.
    body_->body->getCollisionShape()->setMargin(std::max<btScalar>(thickness, 0.001f));
}

void NxCloth::setBendingStiffness(NxReal stiffness) {
    btSoftBody& sb = *body_->body;
    // The bending material is the second one, appended by createCloth; the check skips bodies that
    // lack it.
    if (sb.m_materials.size() > 1)
        sb.m_materials[1]->m_kLST = std::max(Unit(stiffness), btScalar(0.001f));
}

void NxCloth::setStretchingStiffness(NxReal stiffness) {
    // Material 0 is the one every stretch link uses.
    body_->body->m_materials[0]->m_kLST = std::max(Unit(stiffness), btScalar(0.001f));
}

void NxCloth::setDampingCoefficient(NxReal coefficient) {
    body_->damping = Unit(coefficient);
}

void NxCloth::setFriction(NxReal friction) {
    body_->body->m_cfg.kDF = Unit(friction);
}

// ---- Scene
// ---------------------------------------------------------------------------------------

namespace {

// Before each solver step: cloth with the damping flag damps its links; cloth whose gravity flag
// is off cancels, node by node, the world gravity that the solver adds.
void PrepareClothStep(btDynamicsWorld* world, btScalar timeStep) {
    auto& soft = static_cast<btSoftRigidDynamicsWorld*>(world)->getSoftBodyArray();
    // With gravity (0, -9.8, 0) and a step of 1/60 s, dv is about (0, 0.163, 0).
    const btVector3 dv = -world->getGravity() * timeStep;
    for (int i = 0; i < soft.size(); ++i) {
        // createCloth sets this user pointer; soft bodies without one are skipped, and so are
        // inactive ones.
        auto* cloth = static_cast<ClothBody*>(soft[i]->getUserPointer());
        if (cloth == nullptr || !soft[i]->isActive())
            continue;
        // Damping first: it must see the velocities the sheet has, not the cancelled gravity
        // that the solver is about to add back.
        const NxU32 flags = cloth->owner->getFlags();
        if ((flags & NX_CLF_DAMPING) != 0 && cloth->damping > 0)
            DampClothLinks(*soft[i], cloth->damping);
        if ((flags & NX_CLF_GRAVITY) == 0)
            soft[i]->addVelocity(dv);
    }
}

}  // namespace

NxScene::NxScene(const NxSceneDesc& desc) : world_(std::make_unique<SceneWorld>()) {
    // Zero or negative descriptor values fall back to 60 Hz substeps and at most 8 substeps per
    // call.
    world_->maxTimestep = desc.maxTimestep > 0 ? desc.maxTimestep : 1.0f / 60.0f;
    world_->maxIter = desc.maxIter > 0 ? static_cast<int>(desc.maxIter) : 8;
    // The last argument makes the callback run before each internal step rather than after it.
    world_->world.setInternalTickCallback(&PrepareClothStep, world_.get(), true);
    setGravity(desc.gravity);
}

NxScene::~NxScene() = default;

void NxScene::setGravity(const NxVec3& g) {
    world_->world.setGravity(ToBt(g));
    // Rigid bodies take gravity from the world, soft bodies from the world info, so both get the
    // new value.
    world_->world.getWorldInfo().m_gravity = ToBt(g);
}

NxVec3 NxScene::getGravity() const {
    return FromBt(world_->world.getGravity());
}

NxMaterial* NxScene::getMaterialFromIndex(NxU16 index) {
    // Index 0 is the only material there is.
    return index == 0 ? &material0_ : nullptr;
}

NxActor* NxScene::createActor(const NxActorDesc& desc) {
    // Exactly one shape per actor.
    if (desc.shapes.size() != 1) {
        ReportSdkError(NXE_INVALID_PARAMETER, "NxScene::createActor: one shape expected");
        return nullptr;
    }
    const NxShapeDesc& s = desc.shapes[0];
    auto a = std::make_unique<ActorBody>();
    a->scene = world_.get();
    a->dynamic = desc.body != nullptr;
    btScalar volume = 0;
    switch (s.type) {
        case NX_SHAPE_BOX:
            if (!(s.dimensions.x > 0 && s.dimensions.y > 0 && s.dimensions.z > 0) ||
                !Finite(s.dimensions.x) || !Finite(s.dimensions.y) || !Finite(s.dimensions.z))
                break;
            a->shape = std::make_unique<btBoxShape>(ToBt(s.dimensions));
            // btBoxShape takes half extents, so the full volume is 8xyz: dimensions (1, 2, 0.5)
            // give 8.
            volume = 8 * s.dimensions.x * s.dimensions.y * s.dimensions.z;
            break;
        case NX_SHAPE_SPHERE:
            if (!(s.radius > 0) || !Finite(s.radius))
                break;
            a->shape = std::make_unique<btSphereShape>(s.radius);
            volume = 4.0f / 3.0f * SIMD_PI * s.radius * s.radius * s.radius;
            break;
        case NX_SHAPE_CAPSULE:
            if (!(s.radius > 0) || !(s.height >= 0) || !Finite(s.radius) || !Finite(s.height))
                break;
            a->shape = std::make_unique<btCapsuleShape>(s.radius, s.height);
            // height is the cylinder between the caps: πr²h plus the two hemispheres' 4πr³/3.
            volume = SIMD_PI * s.radius * s.radius * (s.height + 4.0f / 3.0f * s.radius);
            break;
        case NX_SHAPE_PLANE: {
            const btVector3 n = ToBt(s.normal);
            // A plane is accepted only for a static actor.
            if (!(n.length2() > 0) || !Finite(s.d) || !std::isfinite(n.length2()) || a->dynamic)
                break;
            a->shape = std::make_unique<btStaticPlaneShape>(n, s.d);
            break;
        }
    }
    if (!a->shape) {
        ReportSdkError(NXE_INVALID_PARAMETER, "NxScene::createActor: invalid shape descriptor");
        return nullptr;
    }
    btScalar mass = 0;
    if (a->dynamic) {
        // An explicit mass wins; otherwise it is density times volume, so density 2 on the box
        // above gives 16.
        mass = desc.body->mass > 0 ? desc.body->mass : desc.density * volume;
        if (!(mass > 0) || !std::isfinite(mass)) {
            ReportSdkError(NXE_INVALID_PARAMETER, "NxScene::createActor: dynamic actor needs mass");
            return nullptr;
        }
    }
    btVector3 inertia(0, 0, 0);
    // A static body keeps mass 0 and zero inertia, which Bullet treats as immovable.
    if (mass > 0)
        a->shape->calculateLocalInertia(mass, inertia);
    btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, a->shape.get(), inertia);
    info.m_startWorldTransform = ToBt(desc.globalPose);
    const NxMaterialDesc& m = material0_.getDesc();
    // Material 0's friction and restitution are copied into the body when it is created.
    info.m_friction = m.dynamicFriction;
    info.m_restitution = m.restitution;
    a->body = std::make_unique<btRigidBody>(info);
    a->mass = mass;
    // The group goes into user index 2 for GroupFilter.
    a->body->setUserIndex2(static_cast<int>(s.group));
    a->flags = a->dynamic ? desc.body->flags : 0;
    auto actor = std::make_unique<NxActor>();
    actor->shape_.actor_ = actor.get();
    actor->shape_.group_ = s.group;
    actor->body_ = std::move(a);
    // The body is added before the flags are applied, because ApplyBodyFlags removes it and adds
    // it back.
    world_->world.addRigidBody(actor->body_->body.get());
    if (actor->body_->flags != 0)
        ApplyBodyFlags(*actor->body_);
    world_->actors.push_back(std::move(actor));
    return world_->actors.back().get();
}

void NxScene::releaseActor(NxActor& actor) {
    auto& list = world_->actors;
    auto it =
        std::find_if(list.begin(), list.end(), [&](const auto& a) { return a.get() == &actor; });
    // An actor not in this scene is ignored.
    if (it == list.end())
        return;
    // The body leaves the world before it is destroyed.
    world_->world.removeRigidBody((*it)->body_->body.get());
    list.erase(it);
}

NxCloth* NxScene::createCloth(const NxClothDesc& desc) {
    NxClothMesh* mesh = desc.clothMesh;
    if (mesh == nullptr || mesh->getNumVertices() == 0 || mesh->getNumTriangles() == 0) {
        ReportSdkError(NXE_INVALID_PARAMETER, "NxScene::createCloth: no cloth mesh");
        return nullptr;
    }
    if (!(desc.density > 0) || !Finite(desc.density)) {
        ReportSdkError(NXE_INVALID_PARAMETER, "NxScene::createCloth: density must be positive");
        return nullptr;
    }
    const int n = static_cast<int>(mesh->getNumVertices());
    const btTransform pose = ToBt(desc.globalPose);
    std::vector<btVector3> x(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        const float* p = &mesh->points[static_cast<std::size_t>(i) * 3];
        // Mesh points are moved into world space by the descriptor's pose.
        x[static_cast<std::size_t>(i)] = pose * btVector3(p[0], p[1], p[2]);
    }
    // An open sheet encloses no volume: each triangle's area times the density goes in thirds to
    // its corners.
    std::vector<btScalar> m(static_cast<std::size_t>(n), 0);
    const NxU32 nt = mesh->getNumTriangles();
    for (NxU32 t = 0; t < nt; ++t) {
        const NxU32* tri = &mesh->triangles[t * 3];
        // A right triangle with legs 1 and 1 has area 0.5; at density 3, each corner gets 0.5.
        const btScalar area = 0.5f * (x[tri[1]] - x[tri[0]]).cross(x[tri[2]] - x[tri[0]]).length();
        for (int k = 0; k < 3; ++k) m[tri[k]] += area * desc.density / 3;
    }
    auto c = std::make_unique<ClothBody>();
    c->scene = world_.get();
    c->body = std::make_unique<btSoftBody>(&world_->world.getWorldInfo(), n, x.data(), m.data());
    btSoftBody& sb = *c->body;
    btSoftBody::Material* stretch = sb.m_materials[0];
    stretch->m_kLST = std::max(Unit(desc.stretchingStiffness), btScalar(0.001f));
    std::set<std::pair<NxU32, NxU32>> edges;
    for (NxU32 t = 0; t < nt; ++t) {
        const NxU32* tri = &mesh->triangles[t * 3];
        for (int k = 0; k < 3; ++k) {
            const NxU32 a = tri[k];
            const NxU32 b = tri[(k + 1) % 3];
            // The key is ordered (min, max), so an edge shared by two triangles becomes one link.
            if (edges.insert({std::min(a, b), std::max(a, b)}).second) {
                sb.appendLink(static_cast<int>(a), static_cast<int>(b), stretch);
            }
        }
        sb.appendFace(static_cast<int>(tri[0]), static_cast<int>(tri[1]), static_cast<int>(tri[2]));
    }
    btSoftBody::Material* bend = sb.appendMaterial();
    // Without the bending flag, bending gets the lowest stiffness, 0.001.
    bend->m_kLST = (desc.flags & NX_CLF_BENDING)
                       ? std::max(Unit(desc.bendingStiffness), btScalar(0.001f))
                       : btScalar(0.001f);
    // Adds links between nodes two links apart, which resist folding.
    sb.generateBendingConstraints(2, bend);
    // At least one position iteration, even when the descriptor asks for none.
    sb.m_cfg.piterations = static_cast<int>(std::max<NxU32>(desc.solverIterations, 1));
    // The cloth's damping is spring damping (DampClothLinks), never Bullet's damping of the whole
    // velocity, which would hold a falling sheet back as if in syrup.
    sb.m_cfg.kDP = 0;
    c->damping = Unit(desc.dampingCoefficient);
    sb.m_cfg.kDF = Unit(desc.friction);
    sb.getCollisionShape()->setMargin(std::max<btScalar>(desc.thickness, 0.001f));
    sb.setUserIndex2(static_cast<int>(desc.collisionGroup));
    // Tear-able vertices are accepted and simulated as ordinary ones.
    c->receive = desc.meshData;
    auto cloth = std::make_unique<NxCloth>();
    cloth->mesh_ = mesh;
    cloth->flags_ = desc.flags;
    // Counts the cloth's use of the mesh so releaseClothMesh refuses while the mesh is in use;
    // releaseCloth takes the count back.
    ++mesh->refCount;
    c->owner = cloth.get();
    // PrepareClothStep reaches the ClothBody through this pointer.
    sb.setUserPointer(c.get());
    cloth->body_ = std::move(c);
    world_->world.addSoftBody(&sb);
    // The buffers hold the starting pose before the first simulate.
    cloth->body_->Refresh();
    world_->cloths.push_back(std::move(cloth));
    return world_->cloths.back().get();
}

void NxScene::releaseCloth(NxCloth& cloth) {
    auto& list = world_->cloths;
    auto it =
        std::find_if(list.begin(), list.end(), [&](const auto& c) { return c.get() == &cloth; });
    if (it == list.end())
        return;
    // The body leaves the world before the cloth and its body are destroyed.
    world_->world.removeSoftBody((*it)->body_->body.get());
    --(*it)->mesh_->refCount;
    list.erase(it);
}

void NxScene::setGroupCollisionFlag(NxU32 group1, NxU32 group2, bool collide) {
    if (group1 >= kGroupCount || group2 >= kGroupCount) {
        ReportSdkError(NXE_INVALID_PARAMETER, "NxScene::setGroupCollisionFlag: group above 31");
        return;
    }
    // Both entries are set, so the table stays symmetric.
    world_->filter.table[group1][group2] = collide;
    world_->filter.table[group2][group1] = collide;
}

bool NxScene::getGroupCollisionFlag(NxU32 group1, NxU32 group2) const {
    if (group1 >= kGroupCount || group2 >= kGroupCount)
        return false;
    return world_->filter.table[group1][group2];
}

void NxScene::simulate(NxReal elapsedTime) {
    // The first test also rejects NaN.
    if (!(elapsedTime >= 0) || !Finite(elapsedTime)) {
        ReportSdkError(NXE_INVALID_PARAMETER, "NxScene::simulate: bad elapsed time");
        return;
    }
    // Bullet carries leftover time to the next call: 0.04 s at 1/60 s per step runs two substeps
    // and keeps the rest, and more substeps than maxIter are cut to maxIter.
    world_->world.stepSimulation(elapsedTime, world_->maxIter, world_->maxTimestep);
    for (const auto& cloth : world_->cloths) {
        // Every cloth is refreshed, asleep or not.
        cloth->body_->Refresh();
    }
}

bool NxScene::fetchResults(NxU32 /*status*/, bool /*block*/, NxU32* errorState) {
    // simulate finishes its work before returning, so results are always ready and there is never
    // an error.
    if (errorState != nullptr)
        *errorState = 0;
    return true;
}

const NxDebugRenderable* NxScene::getDebugRenderable() {
    // The previous frame's geometry is cleared even when this call returns null.
    debug_.points.clear();
    debug_.lines.clear();
    debug_.triangles.clear();
    NxPhysicsSDK* sdk = g_sdk;
    if (sdk == nullptr || !(sdk->getParameter(NX_VISUALIZATION_SCALE) > 0))
        return nullptr;
    int mode = 0;
    if (sdk->getParameter(NX_VISUALIZE_COLLISION_SHAPES) > 0)
        mode |= btIDebugDraw::DBG_DrawWireframe;
    if (sdk->getParameter(NX_VISUALIZE_COLLISION_AABBS) > 0)
        mode |= btIDebugDraw::DBG_DrawAabb;
    if (sdk->getParameter(NX_VISUALIZE_CLOTH_COLLISIONS) > 0)
        mode |= btIDebugDraw::DBG_DrawContactPoints;
    world_->debugDraw.setDebugMode(mode);
    // Cloth faces are drawn only when cloth-mesh visualisation is on.
    world_->world.setDrawFlags(sdk->getParameter(NX_VISUALIZE_CLOTH_MESH) > 0 ? fDrawFlags::Faces
                                                                              : 0);
    world_->debugDraw.out = &debug_;
    world_->world.debugDrawWorld();
    // Reset so that drawing outside this call goes nowhere.
    world_->debugDraw.out = nullptr;
    // Points to a member, so it stays valid until the next call or until the scene is destroyed.
    return &debug_;
}

NxU32 NxScene::getNbActors() const {
    return static_cast<NxU32>(world_->actors.size());
}

NxU32 NxScene::getNbCloths() const {
    return static_cast<NxU32>(world_->cloths.size());
}

// ---- SDK
// -----------------------------------------------------------------------------------------

NxPhysicsSDK::~NxPhysicsSDK() {
    scenes_.clear();
    meshes_.clear();
    // Once cleared, ReportSdkError drops errors, and a new SDK can be created.
    if (g_sdk == this)
        g_sdk = nullptr;
}

NxScene* NxPhysicsSDK::createScene(const NxSceneDesc& desc) {
    // The first test also rejects a NaN step; maxIter is not checked here because the scene
    // replaces values of 0 or less.
    if (!(desc.maxTimestep > 0) || !Finite(desc.gravity.x) || !Finite(desc.gravity.y) ||
        !Finite(desc.gravity.z)) {
        ReportSdkError(NXE_INVALID_PARAMETER, "NxPhysicsSDK::createScene: invalid descriptor");
        return nullptr;
    }
    scenes_.push_back(std::make_unique<NxScene>(desc));
    return scenes_.back().get();
}

void NxPhysicsSDK::releaseScene(NxScene& scene) {
    auto it = std::find_if(scenes_.begin(), scenes_.end(),
                           [&](const auto& s) { return s.get() == &scene; });
    if (it != scenes_.end())
        scenes_.erase(it);
}

namespace {
constexpr NxU32 kMeshMagic = 0x4D4C434E;  // "NCLM"
constexpr NxU32 kMeshVersion = 1;
constexpr NxU32 kMaxClothVertices = 1u << 22;
}  // namespace

NxClothMesh* NxPhysicsSDK::createClothMesh(const NxStream& stream) {
    // The layout is the one NxCookClothMesh writes: magic, version, vertex count, triangle count,
    // a flags marker, three floats per vertex, three indices per triangle, then a word per vertex
    // when the marker is nonzero.
    if (stream.readDword() != kMeshMagic || stream.readDword() != kMeshVersion) {
        ReportSdkError(NXE_INVALID_PARAMETER, "NxPhysicsSDK::createClothMesh: not a cooked cloth");
        return nullptr;
    }
    const NxU32 nv = stream.readDword();
    const NxU32 nt = stream.readDword();
    const NxU32 hasFlags = stream.readDword();
    // The caps also bound the byte counts below: at most 2^22 * 12 and 2^23 * 12 bytes, both
    // within 32 bits.
    if (nv == 0 || nt == 0 || nv > kMaxClothVertices || nt > 2 * kMaxClothVertices) {
        ReportSdkError(NXE_INVALID_PARAMETER, "NxPhysicsSDK::createClothMesh: bad counts");
        return nullptr;
    }
    auto mesh = std::make_unique<NxClothMesh>();
    mesh->points.resize(static_cast<std::size_t>(nv) * 3);
    mesh->triangles.resize(static_cast<std::size_t>(nt) * 3);
    stream.readBuffer(mesh->points.data(), nv * 12);
    stream.readBuffer(mesh->triangles.data(), nt * 12);
    if (hasFlags != 0) {
        mesh->vertexFlags.resize(nv);
        stream.readBuffer(mesh->vertexFlags.data(), nv * 4);
    }
    // Indices are checked once, here, so createCloth can use them directly.
    for (NxU32 index : mesh->triangles) {
        if (index >= nv) {
            ReportSdkError(NXE_INVALID_PARAMETER, "NxPhysicsSDK::createClothMesh: bad index");
            return nullptr;
        }
    }
    meshes_.push_back(std::move(mesh));
    return meshes_.back().get();
}

void NxPhysicsSDK::releaseClothMesh(NxClothMesh& mesh) {
    // A mesh that still has cloths is kept, and an error is reported.
    if (mesh.refCount != 0) {
        ReportSdkError(NXE_INVALID_OPERATION, "NxPhysicsSDK::releaseClothMesh: mesh in use");
        return;
    }
    auto it = std::find_if(meshes_.begin(), meshes_.end(),
                           [&](const auto& m) { return m.get() == &mesh; });
    if (it != meshes_.end())
        meshes_.erase(it);
}

bool NxPhysicsSDK::setParameter(NxParameter parameter, NxReal value) {
    // Out-of-range parameters are refused and read back as 0.
    if (parameter < 0 || parameter >= NX_PARAMS_COUNT)
        return false;
    params_[parameter] = value;
    return true;
}

NxReal NxPhysicsSDK::getParameter(NxParameter parameter) const {
    return parameter < 0 || parameter >= NX_PARAMS_COUNT ? 0.0f : params_[parameter];
}

void NxPhysicsSDK::release() {
    // The SDK deletes itself; every pointer to it, to its scenes and to its meshes is invalid
    // afterwards.
    delete this;
}

// ---- Entry points
// --------------------------------------------------------------------------------

namespace {

class MallocAllocator : public NxUserAllocator {
public:
    void* malloc(std::size_t size) override { return std::malloc(size); }
    void free(void* memory) override { std::free(memory); }
};

}  // namespace

NxPhysicsSDK* NxCreatePhysicsSDK(NxU32 sdkVersion, NxUserAllocator* /*allocator*/,
                                 NxUserOutputStream* outputStream, const NxPhysicsSDKDesc& desc,
                                 NxSDKCreateError* errorCode) {
    // The error code is written even on success, as NXCE_NO_ERROR.
    NxSDKCreateError error = NXCE_NO_ERROR;
    NxPhysicsSDK* sdk = nullptr;
    if (sdkVersion != NX_PHYSICS_SDK_VERSION) {
        error = NXCE_WRONG_VERSION;
    } else if (desc.hwPageSize == 0) {
        error = NXCE_DESCRIPTOR_INVALID;
    } else if (g_sdk != nullptr) {
        error = NXCE_IN_USE_ERROR;
    } else {
        sdk = g_sdk = new NxPhysicsSDK(outputStream);
    }
    if (errorCode != nullptr)
        *errorCode = error;
    return sdk;
}

NxUserAllocator* NxGetPhysicsSDKAllocator() {
    // Returned whatever allocator the caller passed to NxCreatePhysicsSDK, which ignores it.
    static MallocAllocator allocator;
    return &allocator;
}

bool NxInitCooking(NxUserAllocator* /*allocator*/, NxUserOutputStream* /*outputStream*/) {
    g_cookingReady = true;
    return true;
}

void NxCloseCooking() {
    g_cookingReady = false;
}

bool NxCookClothMesh(const NxClothMeshDesc& desc, NxStream& stream) {
    if (!g_cookingReady) {
        ReportSdkError(NXE_INVALID_OPERATION, "NxCookClothMesh: cooking not initialised");
        return false;
    }
    // Strides below 12 would overlap three 4-byte values; every check runs before anything is
    // written, so a rejected mesh writes nothing to the stream.
    if (desc.numVertices == 0 || desc.numTriangles == 0 || desc.points == nullptr ||
        desc.triangles == nullptr || desc.pointStrideBytes < 12 || desc.triangleStrideBytes < 12 ||
        desc.numVertices > kMaxClothVertices || desc.numTriangles > 2 * kMaxClothVertices ||
        (desc.vertexFlags != nullptr && desc.vertexFlagStrideBytes < 4)) {
        ReportSdkError(NXE_INVALID_PARAMETER, "NxCookClothMesh: invalid mesh descriptor");
        return false;
    }
    const auto* points = static_cast<const unsigned char*>(desc.points);
    const auto* tris = static_cast<const unsigned char*>(desc.triangles);
    for (NxU32 i = 0; i < desc.numVertices; ++i) {
        const float* p = reinterpret_cast<const float*>(points + i * desc.pointStrideBytes);
        if (!Finite(p[0]) || !Finite(p[1]) || !Finite(p[2])) {
            ReportSdkError(NXE_INVALID_PARAMETER, "NxCookClothMesh: point not finite");
            return false;
        }
    }
    for (NxU32 t = 0; t < desc.numTriangles; ++t) {
        const NxU32* tri = reinterpret_cast<const NxU32*>(tris + t * desc.triangleStrideBytes);
        if (tri[0] >= desc.numVertices || tri[1] >= desc.numVertices ||
            tri[2] >= desc.numVertices) {
            ReportSdkError(NXE_INVALID_PARAMETER, "NxCookClothMesh: index out of range");
            return false;
        }
    }
    stream.storeDword(kMeshMagic).storeDword(kMeshVersion);
    stream.storeDword(desc.numVertices).storeDword(desc.numTriangles);
    // Marks whether a word of flags per vertex follows the triangles.
    stream.storeDword(desc.vertexFlags != nullptr ? 1 : 0);
    for (NxU32 i = 0; i < desc.numVertices; ++i) {
        const float* p = reinterpret_cast<const float*>(points + i * desc.pointStrideBytes);
        stream.storeFloat(p[0]).storeFloat(p[1]).storeFloat(p[2]);
    }
    for (NxU32 t = 0; t < desc.numTriangles; ++t) {
        const NxU32* tri = reinterpret_cast<const NxU32*>(tris + t * desc.triangleStrideBytes);
        stream.storeDword(tri[0]).storeDword(tri[1]).storeDword(tri[2]);
    }
    if (desc.vertexFlags != nullptr) {
        const auto* flags = static_cast<const unsigned char*>(desc.vertexFlags);
        for (NxU32 i = 0; i < desc.numVertices; ++i) {
            stream.storeDword(
                *reinterpret_cast<const NxU32*>(flags + i * desc.vertexFlagStrideBytes));
        }
    }
    return true;
}

void RegisterPhysicsRuntime(const char* directory, bool present) {
    // A null directory means "."; the module names are that directory, a slash and the file name.
    const std::string dir = directory != nullptr ? directory : ".";
    const std::string loader = dir + "/PhysXLoader.dll";
    const std::string cooking = dir + "/NxCooking.dll";
    // When present is false, every entry point is registered as null.
    const auto entry = [present](auto* fn) {
        return present ? reinterpret_cast<FARPROC>(fn) : nullptr;
    };
    RegisterModuleProc(loader.c_str(), "NxCreatePhysicsSDK", entry(&NxCreatePhysicsSDK));
    RegisterModuleProc(loader.c_str(), "NxGetPhysicsSDKAllocator",
                       entry(&NxGetPhysicsSDKAllocator));
    RegisterModuleProc(cooking.c_str(), "NxInitCooking", entry(&NxInitCooking));
    RegisterModuleProc(cooking.c_str(), "NxCloseCooking", entry(&NxCloseCooking));
    RegisterModuleProc(cooking.c_str(), "NxCookClothMesh", entry(&NxCookClothMesh));
}

}  // namespace Nx
