// The transform tree: lazy world transforms from dirty bits, once-per-frame updates, the child
// table, clones, and the node's reset.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>

#include "Core/Globals.h"
#include "Entity/Character/SkeletonModel.h"
#include "Entity/Scene/Entity.h"
#include "Entity/Scene/SceneManager.h"
#include "Entity/Scene/SceneNode.h"
#include "tests/Core/CoreRootFixture.h"

namespace {

using namespace Zel;

// Absolute tolerance for each component that ExpectVec3 compares, and for the single float checks
// in the tests below.
constexpr float kTolerance = 1e-5f;

class SceneNodeTest : public ZelTest::CoreRootTest {
protected:
    // Every node, entity and model in these tests comes from the manager that G() returns.
    SceneManager& Scene() { return *G()->GetSceneManager(); }
    // Named nodes are created through the scene manager and start with no parent, so each test
    // builds its own tree with AddChild.
    SceneNode* Node(const char* name) { return Scene().CreateSceneNode(name); }
};

// Only the first three floats are read, so a matrix column, a quaternion or a box corner can be
// passed as long as x, y and z come first.
void ExpectVec3(const float* actual, float x, float y, float z) {
    EXPECT_NEAR(actual[0], x, kTolerance);
    EXPECT_NEAR(actual[1], y, kTolerance);
    EXPECT_NEAR(actual[2], z, kTolerance);
}

TEST_F(SceneNodeTest, ANewNodeHasTheUnitBoxIdentityMatricesAndState80) {
    SceneNode* node = Scene().CreateSceneNode();
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->GetName(), "UnNamedNode" + std::to_string(node->GetSerialId()));
    ExpectVec3(node->GetBoundingBox().GetMin(), -0.5f, -0.5f, -0.5f);
    ExpectVec3(node->GetBoundingBox().GetMax(), 0.5f, 0.5f, 0.5f);
    EXPECT_EQ(node->GetState(), 80u);
    // For a 16-float matrix, i % 5 == 0 picks indices 0, 5, 10 and 15, the diagonal. So both
    // matrices must be exactly identity, not merely within tolerance.
    for (int i = 0; i < 16; ++i) {
        const float identity = i % 5 == 0 ? 1.0f : 0.0f;
        EXPECT_EQ(node->GetLocalMatrix()[i], identity) << i;
        EXPECT_EQ(node->GetWorldMatrix()[i], identity) << i;
    }
}

TEST_F(SceneNodeTest, MovingAParentReachesDescendantsWithoutRecomposingTheirLocalMatrices) {
    SceneNode* root = Node("a");
    SceneNode* child = Node("b");
    SceneNode* grandchild = Node("c");
    root->AddChild(child);
    child->AddChild(grandchild);
    const float one[3] = {0.0f, 1.0f, 0.0f};
    const float two[3] = {0.0f, 0.0f, 2.0f};
    child->SetPosition(one);
    grandchild->SetPosition(two);
    ExpectVec3(grandchild->GetWorldPosition(), 0.0f, 1.0f, 2.0f);
    // The world read above recomposed the grandchild's local matrix. Checking that its local bit
    // is clear here makes the later check after moving the root meaningful.
    ASSERT_EQ(grandchild->GetState() & NODE_LOCAL_DIRTY, 0u);

    const float moved[3] = {10.0f, 0.0f, 0.0f};
    root->SetPosition(moved);
    // Moving the root marks descendants two levels down as world-dirty. It leaves their local bits
    // alone, because their own position did not change.
    EXPECT_NE(grandchild->GetState() & NODE_WORLD_DIRTY, 0u);
    EXPECT_EQ(grandchild->GetState() & NODE_LOCAL_DIRTY, 0u);
    ExpectVec3(grandchild->GetWorldPosition(), 10.0f, 1.0f, 2.0f);
    ExpectVec3(child->GetWorldPosition(), 10.0f, 1.0f, 0.0f);
    // Reading the child's world position brought it up to date, which clears the world bit that
    // the root's move had set.
    EXPECT_EQ(child->GetState() & NODE_WORLD_DIRTY, 0u);

    // A half turn about z carries the children round.
    const float half[4] = {0.0f, 0.0f, 1.0f, 0.0f};
    // Quaternions are x, y, z, w with w last, so {0,0,1,0} is a half turn about z. It maps (x, y)
    // to (-x, -y): the grandchild's offset (0, 1, 2) becomes (0, -1, 2), plus the root's (10, 0,
    // 0).
    root->SetOrientation(half);
    ExpectVec3(grandchild->GetWorldPosition(), 10.0f, -1.0f, 2.0f);
}

TEST_F(SceneNodeTest, WorldPartsReadAfterTheMatrixFollowIt) {
    // The matrix read alone brings the node up to date; its world position, turn and scale,
    // asked for afterwards (or on a copy made in between under the same parent), still come from
    // the new matrix.
    SceneNode* root = Node("a");
    SceneNode* child = Node("b");
    root->AddChild(child);
    const float at[3] = {1.0f, 2.0f, 3.0f}, twice[3] = {2.0f, 2.0f, 2.0f};
    const float quarter[4] = {0.0f, 0.0f, std::sqrt(0.5f), std::sqrt(0.5f)};
    child->SetPosition(at);
    ExpectVec3(child->GetWorldPosition(), 1.0f, 2.0f, 3.0f);
    root->SetScale(twice);
    root->SetOrientation(quarter);
    // The matrix keeps its x translation at index 3. Trace: the child's (1, 2, 3) is doubled by
    // the root's scale to (2, 4, 6), and the quarter turn about z maps (x, y) to (-y, x), giving
    // (-4, 2, 6).
    EXPECT_NEAR(child->GetWorldMatrix()[3], -4.0f, kTolerance);
    ASSERT_EQ(child->GetState() & NODE_WORLD_DIRTY, 0u);
    // Clone(true) keeps the parent, so the copy's world parts must come from the same refreshed
    // root.
    SceneNode* copy = child->Clone(true);
    ASSERT_NE(copy, nullptr);
    for (SceneNode* node : {child, copy}) {
        ExpectVec3(node->GetWorldPosition(), -4.0f, 2.0f, 6.0f);
        ExpectVec3(node->GetWorldScale(), 2.0f, 2.0f, 2.0f);
        const float* turn = node->GetWorldOrientation();
        // Absolute values, because q and -q are the same turn and either sign may come back.
        EXPECT_NEAR(std::fabs(turn[2]), std::sqrt(0.5f), kTolerance);
        EXPECT_NEAR(std::fabs(turn[3]), std::sqrt(0.5f), kTolerance);
    }
}

TEST_F(SceneNodeTest, UpdateRunsANodeOncePerFrameIdAndCountsEveryVisit) {
    SceneNode* root = Node("a");
    SceneNode* child = Node("b");
    root->AddChild(child);
    std::uint32_t visits = 0;
    // The counter is passed in by pointer. Each node reached adds one, even when it then skips the
    // work because its frame stamp already equals the frame id.
    root->Update(&visits, 0.0f, 7);
    EXPECT_EQ(visits, 2u);
    EXPECT_EQ(child->GetFrameStamp(), 7u);
    root->Update(&visits, 0.0f, 7);
    EXPECT_EQ(visits, 3u);  // the root counts the visit and stops
    root->Update(&visits, 0.0f, 8);
    // Frame 8 is new, so both nodes run again: 3 + 2 = 5.
    EXPECT_EQ(visits, 5u);
    // A completed update clears the bounds bit on the child it reached.
    EXPECT_EQ(child->GetState() & NODE_BOUNDS_DIRTY, 0u);
}

TEST_F(SceneNodeTest, ClonesAreNamedWithACounterAndCopyTheTransform) {
    SceneNode* parent = Node("p");
    SceneNode* box = Node("Box");
    parent->AddChild(box);
    const float at[3] = {1.0f, 2.0f, 3.0f};
    box->SetPosition(at);
    box->SetUserFlag(9);
    // The suffix counts up across the two clones, 0 then 1, whichever flag each clone call gets.
    SceneNode* first = box->Clone(true);
    SceneNode* second = box->Clone(false);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->GetName(), "Box_Clone0");
    EXPECT_EQ(second->GetName(), "Box_Clone1");
    EXPECT_EQ(first->GetParent(), parent);
    // Clone(false) leaves the copy without a parent, but it still copies the local position and
    // the user flag, and registers it under its new name.
    EXPECT_EQ(second->GetParent(), nullptr);
    ExpectVec3(second->GetPosition(), 1.0f, 2.0f, 3.0f);
    EXPECT_EQ(second->GetUserFlag(), 9);
    EXPECT_EQ(Scene().FindSceneNode("Box_Clone1"), second);
}

TEST_F(SceneNodeTest, ASheredLocalMatrixComesBackAsScaleRotationAndTranslation) {
    SceneNode* node = Node("n");
    // Row-major, with the translation in elements 3, 7 and 11. The 1 at element 1 is the shear
    // that SetLocalMatrix cannot keep.
    const float sheared[16] = {2, 1, 0, 5, 0, 3, 0, 6, 0, 0, 4, 7, 0, 0, 0, 1};
    node->SetLocalMatrix(sheared);
    ExpectVec3(node->GetPosition(), 5.0f, 6.0f, 7.0f);
    const float* m = node->GetLocalMatrix();
    // The local matrix is rebuilt from the extracted scale, rotation and translation, so element 1
    // no longer holds the input's 1.
    EXPECT_NE(m[1], 1.0f);  // the shear is not kept
    // Each column's length is its scale.
    for (int c = 0; c < 3; ++c) {
        // Column c is elements c, 4+c and 8+c of the row-major matrix. The tolerance is looser
        // than kTolerance because the shear is first split into scale and rotation.
        const float length = std::sqrt(m[c] * m[c] + m[4 + c] * m[4 + c] + m[8 + c] * m[8 + c]);
        EXPECT_NEAR(length, node->GetScale()[c], 1e-3f) << c;
    }
}

TEST_F(SceneNodeTest, ChildTableLookupsAndPlainEntityChildren) {
    SceneNode* parent = Node("p");
    Entity* entity = Scene().CreateEntity("e");
    SkeletonModel* model = Scene().CreateSkeletonModel("s");
    parent->AddChild(entity);
    parent->AddChild(model);
    EXPECT_EQ(parent->GetChildEntity("e"), entity);
    EXPECT_EQ(parent->GetChildEntity("s"), nullptr);  // a kind of entity is not an Entity
    EXPECT_EQ(parent->GetChild("s"), model);
    // Index 2 is past the two children, so the lookup answers null rather than failing.
    EXPECT_EQ(parent->GetChild(2u), nullptr);
    EXPECT_NE(parent->GetChild(0u), parent->GetChild(1u));
    // Removal by name also clears the removed entity's parent, and the count drops from 2 to 1.
    parent->RemoveChild("e");
    EXPECT_EQ(entity->GetParent(), nullptr);
    EXPECT_EQ(parent->GetChildCount(), 1u);
    parent->RemoveChild(entity);  // not a child any more: ignored
    EXPECT_EQ(parent->GetChildCount(), 1u);
}

TEST_F(SceneNodeTest, ASiblingDisplacedByTheSameNameLosesItsParent) {
    SceneNode* parent = Node("p");
    SceneNode* first = Node("twin");
    SceneNode* second = Node("twin");
    parent->AddChild(first);
    // Children are keyed by name, so adding "twin" again replaces the first. The replaced node is
    // detached rather than kept alongside, leaving one child.
    parent->AddChild(second);
    EXPECT_EQ(parent->GetChild("twin"), second);
    EXPECT_EQ(first->GetParent(), nullptr);
    EXPECT_EQ(parent->GetChildCount(), 1u);
    // The same through SetParent.
    first->SetParent(parent);
    EXPECT_EQ(second->GetParent(), nullptr);
    EXPECT_EQ(parent->GetChild("twin"), first);
}

TEST_F(SceneNodeTest, TurningByDirectionMarksTheTransformChanged) {
    SceneNode* node = Node("light");
    (void)node->GetWorldMatrix();
    // The state must be clean before the turn, so that the bit checked below can only have been
    // set by SetDirection.
    ASSERT_EQ(node->GetState() & NODE_WORLD_DIRTY, 0u);
    const float down[3] = {1.0f, 0.0f, 0.0f};
    node->SetDirection(down);
    EXPECT_NE(node->GetState() & NODE_WORLD_DIRTY, 0u);
    const float* d = node->GetDirection();
    ExpectVec3(d, 1.0f, 0.0f, 0.0f);
    // The world matrix follows: its -Y column now points along +x.
    const float* m = node->GetWorldMatrix();
    // The direction is the negated Y column. Reading the world matrix again recomposes it from the
    // new turn.
    ExpectVec3(std::array<float, 3>{-m[1], -m[5], -m[9]}.data(), 1.0f, 0.0f, 0.0f);
}

TEST_F(SceneNodeTest, AZeroQuaternionIsStoredAsItIsAndOthersAreNormalised) {
    SceneNode* node = Node("n");
    const float zero[4] = {0, 0, 0, 0};
    // A zero quaternion is kept as given; its w stays 0 instead of being normalised.
    node->SetOrientation(zero);
    EXPECT_EQ(node->GetOrientation()[3], 0.0f);
    const float twice[4] = {0, 0, 0, 2};
    // {0,0,0,2} has length 2, so normalising gives w = 1.
    node->SetOrientation(twice);
    EXPECT_NEAR(node->GetOrientation()[3], 1.0f, kTolerance);
}

TEST_F(SceneNodeTest, ThePoolResetDetachesAndForgetsTheName) {
    SceneNode* parent = Node("p");
    SceneNode* child = Node("c");
    SceneNode* grandchild = Node("g");
    parent->AddChild(child);
    child->AddChild(grandchild);
    const float at[3] = {1, 1, 1};
    // Position and bounds are changed first, so the checks after Reset show them put back rather
    // than merely never set.
    child->SetPosition(at);
    const float boxMin[3] = {5, 5, 5}, boxMax[3] = {6, 6, 6};
    child->SetBoundingBox(AABB(boxMin, boxMax));
    child->Reset();
    EXPECT_EQ(child->GetParent(), nullptr);
    EXPECT_EQ(parent->GetChildCount(), 0u);
    // Reset detaches the node's children too, not only the node from its parent.
    EXPECT_EQ(grandchild->GetParent(), nullptr);
    // As a new node: visible, its bounds the unit box and due for placement.
    EXPECT_EQ(child->GetState(), static_cast<std::uint32_t>(NODE_BOUNDS_DIRTY | NODE_VISIBLE));
    ExpectVec3(child->GetBoundingBox().GetMin(), -0.5f, -0.5f, -0.5f);
    ExpectVec3(child->GetBoundingBox().GetMax(), 0.5f, 0.5f, 0.5f);
    EXPECT_EQ(child->GetUserFlag(), 0);
    ExpectVec3(child->GetPosition(), 0, 0, 0);
    // A name its last user gave would key it among its next parent's children: it takes the one a
    // new node has.
    EXPECT_EQ(child->GetName(), "UnNamedNode" + std::to_string(child->GetSerialId()));
}

TEST_F(SceneNodeTest, AttachToRootMakesANodeTopLevel) {
    SceneNode* node = Node("n");
    SceneNode* inner = Node("i");
    node->AddChild(inner);
    // A node without a parent counts as top-level, as does one attached to the scene's root node.
    // A child of any other node does not.
    EXPECT_TRUE(node->IsTopLevel());
    EXPECT_FALSE(inner->IsTopLevel());
    node->AttachToRoot();
    EXPECT_EQ(node->GetParent(), Scene().GetRootNode());
    EXPECT_TRUE(node->IsTopLevel());
}

}  // namespace
