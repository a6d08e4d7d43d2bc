/*
 * Checks the pooled sphere and capsule bound shapes against a FakePhxScene that stores each body
 * descriptor in descs, counts entities and release requests, and makes no body when refuse is set.
 * The tests cover acquisition from each type's factory pool, Setup handing the scene a descriptor
 * and keeping the returned body, Recycle resetting the shape and releasing its body, pool growth,
 * Clone and CopyTo. Every test recycles each shape it acquires before it ends, so later tests
 * never find this test's shapes still in use.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "FakePhxScene.h"
#include "Physics/BoundCapsule.h"
#include "Physics/BoundSphere.h"
#include "Math/MathUtil.h"

namespace {

using namespace Zel;
using ZelTest::FakePhxScene;

// Bones are only carried, never followed, so any address serves.
Bone* SomeBone() {
    // A function-local static keeps one fixed address, so each call returns the same pointer and
    // the tests can compare GetParentBone against SomeBone().
    static int bone;
    return reinterpret_cast<Bone*>(&bone);
}

// Identity apart from 5, 6 and 7 in elements 3, 7 and 11. The CopyTo test reads element 3 back as
// 5, and the recycle test checks that Reset puts the identity back in its place.
const float kLocal[16] = {1, 0, 0, 5, 0, 1, 0, 6, 0, 0, 1, 7, 0, 0, 0, 1};

// A shape fresh from its pool has radius and height 1, flag 1 and no body, and its kind tells the
// two types apart.
TEST(BoundShape, NewPooledShapesHaveUnitDimensions) {
    BoundCapsule* capsule = AcquireBoundCapsule();
    BoundSphere* sphere = AcquireBoundSphere();
    ASSERT_NE(capsule, nullptr);
    ASSERT_NE(sphere, nullptr);
    EXPECT_EQ(capsule->GetRadius(), 1.0f);
    EXPECT_EQ(capsule->GetHeight(), 1.0f);
    EXPECT_EQ(sphere->GetRadius(), 1.0f);
    EXPECT_EQ(sphere->GetKind(), BOUND_SPHERE);
    EXPECT_EQ(capsule->GetKind(), BOUND_CAPSULE);
    EXPECT_EQ(sphere->GetFlag(), 1u);
    EXPECT_EQ(sphere->GetPhysicsBody(), nullptr);
    capsule->Recycle();
    sphere->Recycle();
}

// Setup copies the three parameters into dimensions[0..2], always with dimensions[3], scalar and
// the pose set to 1, 1 and identity, and extra null. Each successful Setup adds one scene entity,
// so the count is 2 after both cases and 0 once both shapes are recycled.
TEST(BoundShape, SetupHandsTheSceneTheBodyDescriptor) {
    FakePhxScene scene;
    struct {
        BoundBase* shape;
        float params[3];
        std::int32_t kind;
    } cases[] = {
        {AcquireBoundSphere(), {0.5f, 0.5f, 0.5f}, PHX_SHAPE_SPHERE},
        {AcquireBoundCapsule(), {0.25f, 2.0f, 0.0f}, PHX_SHAPE_CAPSULE},
    };
    for (auto& c : cases) {
        c.shape->SetPhysicsScene(&scene);
        EXPECT_TRUE(c.shape->Setup(c.params));
        ASSERT_NE(c.shape->GetPhysicsBody(), nullptr);
        // Each Setup appends exactly one descriptor, so back() is the one this iteration's shape
        // just sent.
        const PhxBodyDesc& desc = scene.descs.back();
        EXPECT_EQ(desc.dimensions[0], c.params[0]);
        EXPECT_EQ(desc.dimensions[1], c.params[1]);
        EXPECT_EQ(desc.dimensions[2], c.params[2]);
        EXPECT_EQ(desc.dimensions[3], 1.0f);
        EXPECT_EQ(desc.scalar, 1.0f);
        EXPECT_TRUE(std::equal(desc.pose, desc.pose + 16, IdentityMatrix()));
        EXPECT_EQ(desc.shapeKind, c.kind);
        EXPECT_EQ(desc.extra, nullptr);
    }
    // Setup also stores the parameters on the shape: the sphere radius comes from params[0] (0.5)
    // and the capsule height from params[1] (2.0).
    EXPECT_EQ(static_cast<BoundSphere*>(cases[0].shape)->GetRadius(), 0.5f);
    EXPECT_EQ(static_cast<BoundCapsule*>(cases[1].shape)->GetHeight(), 2.0f);
    EXPECT_EQ(scene.GetEntityCount(), 2u);
    for (auto& c : cases) {
        c.shape->Recycle();
    }
    EXPECT_EQ(scene.GetEntityCount(), 0u);
}

TEST(BoundShape, SetupFailsWithoutABody) {
    FakePhxScene scene;
    BoundSphere* sphere = AcquireBoundSphere();
    const float params[3] = {2.0f, 2.0f, 2.0f};
    // No scene: false, and nothing is dereferenced.
    EXPECT_FALSE(sphere->Setup(params));
    EXPECT_EQ(sphere->GetPhysicsBody(), nullptr);
    // A scene that makes no body.
    scene.refuse = true;
    sphere->SetPhysicsScene(&scene);
    EXPECT_FALSE(sphere->Setup(params));
    EXPECT_EQ(sphere->GetPhysicsBody(), nullptr);
    EXPECT_EQ(scene.descs.size(), 1u);
    sphere->Recycle();
    // With no body ever made, Recycle sends the scene no release request.
    EXPECT_EQ(scene.releaseRequests, 0);
}

// A second Setup releases the first body before it makes the new one, so the entity count stays 1
// and one release is recorded. Once the scene is cleared, Setup fails and still drops the old
// body, which brings the count to 0.
TEST(BoundShape, SetupAgainReplacesTheBody) {
    FakePhxScene scene;
    BoundSphere* sphere = AcquireBoundSphere();
    sphere->SetPhysicsScene(&scene);
    const float params[3] = {1.0f, 1.0f, 1.0f};
    ASSERT_TRUE(sphere->Setup(params));
    ASSERT_TRUE(sphere->Setup(params));
    EXPECT_EQ(scene.GetEntityCount(), 1u);
    EXPECT_EQ(scene.releaseRequests, 1);
    // A failed set-up still lets the old body go.
    sphere->SetPhysicsScene(nullptr);
    EXPECT_FALSE(sphere->Setup(params));
    EXPECT_EQ(scene.GetEntityCount(), 0u);
    sphere->Recycle();
}

TEST(BoundShape, RecycleResetsReleasesTheBodyOnceAndThePoolHandsTheShapeOutAgain) {
    FakePhxScene scene;
    BoundSphere* sphere = AcquireBoundSphere();
    sphere->SetPhysicsScene(&scene);
    sphere->SetParentBone(SomeBone());
    sphere->SetFlag(7);
    sphere->SetLocalTransform(kLocal);
    sphere->SetName("Bip01 Head");
    sphere->SetIdentifier(3);
    const float params[3] = {0.3f, 0.3f, 0.3f};
    ASSERT_TRUE(sphere->Setup(params));

    Factory<BoundSphere>& factory = BoundSphere::GetFactory();
    // The in-use count is read just before Recycle, so the check measures a drop of exactly one,
    // whatever state earlier tests left in the shared pool.
    const std::int32_t inUse = factory.GetPool().GetInUseCount();
    sphere->Recycle();
    EXPECT_EQ(scene.releaseRequests, 1);
    EXPECT_EQ(scene.GetEntityCount(), 0u);
    EXPECT_EQ(factory.GetPool().GetInUseCount(), inUse - 1);
    // A second recycle is ignored: the shape is not in use any more.
    sphere->Recycle();
    EXPECT_EQ(scene.releaseRequests, 1);
    // A null pointer goes through RecycleBound without affecting the checks around it.
    RecycleBound(nullptr);

    // The most recently returned shape comes back first, as Reset left it.
    BoundSphere* again = AcquireBoundSphere();
    // The pool hands the shape back last-in, first-out. Every field set above is back at its
    // default: flag 1, identity transform, empty name and identifier 0.
    ASSERT_EQ(again, sphere);
    EXPECT_EQ(again->GetPhysicsBody(), nullptr);
    EXPECT_EQ(again->GetPhysicsScene(), nullptr);
    EXPECT_EQ(again->GetParentBone(), nullptr);
    EXPECT_EQ(again->GetFlag(), 1u);
    EXPECT_TRUE(
        std::equal(again->GetLocalTransform(), again->GetLocalTransform() + 16, IdentityMatrix()));
    EXPECT_TRUE(again->GetName().empty());
    EXPECT_EQ(again->GetIdentifier(), 0u);
    RecycleBound(again);
}

// The loop takes every free capsule, however many earlier tests left free, so the next acquire has
// to grow the pool. The shape that growth makes starts with the same unit dimensions as any other
// new shape. Each taken shape is then recycled, leaving the larger pool with none of them in use.
TEST(BoundShape, PoolGrowsWhenEveryShapeIsInUse) {
    Factory<BoundCapsule>& factory = BoundCapsule::GetFactory();
    std::vector<BoundCapsule*> taken;
    while (factory.GetPool().GetFreeCount() > 0) {
        taken.push_back(AcquireBoundCapsule());
    }
    const std::int32_t capacity = factory.GetPool().GetCapacity();
    BoundCapsule* extra = AcquireBoundCapsule();
    ASSERT_NE(extra, nullptr);
    EXPECT_GT(factory.GetPool().GetCapacity(), capacity);
    EXPECT_EQ(extra->GetRadius(), 1.0f);
    EXPECT_EQ(extra->GetHeight(), 1.0f);
    taken.push_back(extra);
    for (BoundCapsule* capsule : taken) {
        capsule->Recycle();
    }
}

// Clone copies the dimensions, scene, bone, flag and local transform, then makes a separate body
// through the same scene from a new capsule descriptor, so the scene holds two entities.
TEST(BoundShape, CloneCopiesTheShapeAndClonesItsBody) {
    FakePhxScene scene;
    BoundCapsule* capsule = AcquireBoundCapsule();
    capsule->SetPhysicsScene(&scene);
    capsule->SetParentBone(SomeBone());
    capsule->SetFlag(9);
    capsule->SetLocalTransform(kLocal);
    capsule->SetName("Bip01 L Calf");
    capsule->SetIdentifier(4);
    const float params[3] = {0.2f, 1.5f, 0.0f};
    ASSERT_TRUE(capsule->Setup(params));

    auto* copy = static_cast<BoundCapsule*>(capsule->Clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, capsule);
    EXPECT_EQ(copy->GetKind(), BOUND_CAPSULE);
    EXPECT_EQ(copy->GetRadius(), 0.2f);
    EXPECT_EQ(copy->GetHeight(), 1.5f);
    EXPECT_EQ(copy->GetPhysicsScene(), &scene);
    EXPECT_EQ(copy->GetParentBone(), SomeBone());
    EXPECT_EQ(copy->GetFlag(), 9u);
    EXPECT_TRUE(std::equal(kLocal, kLocal + 16, copy->GetLocalTransform()));
    // The name and identifier are not carried over to the clone.
    EXPECT_TRUE(copy->GetName().empty());
    EXPECT_EQ(copy->GetIdentifier(), 0u);
    ASSERT_NE(copy->GetPhysicsBody(), nullptr);
    EXPECT_NE(copy->GetPhysicsBody(), capsule->GetPhysicsBody());
    EXPECT_EQ(scene.GetEntityCount(), 2u);
    EXPECT_EQ(scene.descs.back().shapeKind, PHX_SHAPE_CAPSULE);
    EXPECT_EQ(scene.descs.back().dimensions[1], 1.5f);

    copy->Recycle();
    capsule->Recycle();
    EXPECT_EQ(scene.GetEntityCount(), 0u);
}

// Cloning a shape that has no body sends no descriptor to the scene, but the radius is still
// copied.
TEST(BoundShape, CloneOfAShapeWithoutABodyHasNone) {
    FakePhxScene scene;
    BoundSphere* sphere = AcquireBoundSphere();
    sphere->SetPhysicsScene(&scene);
    sphere->SetRadius(0.75f);
    auto* copy = static_cast<BoundSphere*>(sphere->Clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetPhysicsBody(), nullptr);
    EXPECT_EQ(copy->GetRadius(), 0.75f);
    EXPECT_EQ(scene.descs.size(), 0u);
    copy->Recycle();
    sphere->Recycle();
}

// CopyTo copies the bone, flag and local transform into the target and returns the target. The
// target keeps its own body, scene, name and identifier, and a null target gives null.
TEST(BoundShape, CopyToLeavesTheTargetsBodySceneAndNameAlone) {
    FakePhxScene scene;
    FakePhxScene otherScene;
    BoundSphere* source = AcquireBoundSphere();
    BoundSphere* target = AcquireBoundSphere();
    source->SetPhysicsScene(&scene);
    source->SetParentBone(SomeBone());
    source->SetFlag(5);
    source->SetLocalTransform(kLocal);
    source->SetName("source");
    target->SetPhysicsScene(&otherScene);
    target->SetName("target");
    target->SetIdentifier(8);
    const float params[3] = {1.0f, 1.0f, 1.0f};
    ASSERT_TRUE(target->Setup(params));
    PhxEntity* body = target->GetPhysicsBody();

    EXPECT_EQ(source->CopyTo(target), target);
    EXPECT_EQ(target->GetParentBone(), SomeBone());
    EXPECT_EQ(target->GetFlag(), 5u);
    EXPECT_EQ(target->GetLocalTransform()[3], 5.0f);
    EXPECT_EQ(target->GetPhysicsBody(), body);
    EXPECT_EQ(target->GetPhysicsScene(), &otherScene);
    EXPECT_EQ(target->GetName(), "target");
    EXPECT_EQ(target->GetIdentifier(), 8u);
    EXPECT_EQ(source->CopyTo(nullptr), nullptr);

    source->Recycle();
    target->Recycle();
    // The target's body stayed with otherScene, so recycling the target releases it there.
    EXPECT_EQ(otherScene.GetEntityCount(), 0u);
}

}  // namespace
