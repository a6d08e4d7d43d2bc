/*
 * Checks how a skeleton is built from a flat table of named nodes and how its manager shares
 * skeletons. The node tests go through the fixture's Build, which returns a Skeleton or nullptr
 * when the table is refused. They cover root choice, parent and child links, head flags, name
 * cutting, split-bone masks, bone axes, and bones returned to the factory. Bone axes are read only
 * after ComputeAllBoneAxes has run. Every GetOrLoad or shortcut result is a reference that the
 * test hands back through ReleaseShared.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Core/Factory.h"
#include "Entity/Character/CharacterFixture.h"
#include "Entity/Geometry/Bone.h"
#include "support/LogCapture.h"

namespace {

using Zel::Bone;
using Zel::Skeleton;
using Zel::SkeletonFault;
using Zel::SkeletonNode;
using ZelTest::MakeNode;
using SkeletonTest = ZelTest::CharacterTest;

// Builds a node named name under parent at model position (x, y, z) by passing a three-float array
// to MakeNode. The tests use an empty parent, "null" and "Scene Root" for nodes with no parent.
SkeletonNode At(const std::string& name, const std::string& parent, float x, float y, float z) {
    const float p[3] = {x, y, z};
    return MakeNode(name, parent, p);
}

// Collects the bone names in table order, so a test can compare the whole table with one vector.
std::vector<std::string> Names(const Skeleton& s) {
    std::vector<std::string> names;
    for (const Bone* b : s.GetBones()) names.push_back(b->GetName());
    return names;
}

// In each case, root is the expected root index, or -1 when Build must refuse the table. In
// "parent named by a child", A (node 1) is parentless and has C as a child, while B is a
// parentless leaf, so the root is 1. In "last qualifying wins", A and B both qualify and B comes
// later, so the root is 1. Two parentless leaves give no root at all.
TEST_F(SkeletonTest, RootIsTheLastParentlessNodeWithAChildOrTheOnlyNode) {
    struct Case {
        const char* what;
        std::vector<SkeletonNode> nodes;
        std::int32_t root;
    };
    const std::vector<Case> cases = {
        {"one node", {At("A", "", 0, 0, 0)}, 0},
        {"one node under Scene Root", {At("A", "Scene Root", 0, 0, 0)}, 0},
        {"two parentless leaves", {At("A", "", 0, 0, 0), At("B", "null", 0, 0, 0)}, -1},
        {"parent named by a child",
         {At("C", "A", 0, 0, 0), At("A", "null", 0, 0, 0), At("B", "", 0, 0, 0)},
         1},
        {"last qualifying wins",
         {At("A", "", 0, 0, 0), At("B", "Scene Root", 0, 0, 0), At("a", "A", 0, 0, 0),
          At("b", "B", 0, 0, 0)},
         1},
    };
    // Gives each case its own skeleton name, because the manager shares skeletons by name.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Skeleton* s = Build("root" + std::to_string(n++), c.nodes);
        // A negative expected root means Build must return nullptr.
        if (c.root < 0) {
            EXPECT_EQ(s, nullptr);
            continue;
        }
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->GetRootIndex(), c.root);
        // The root bone must be the bone at the root index, and it must have no parent.
        EXPECT_EQ(s->GetRootBone(), s->GetBone(static_cast<std::uint32_t>(c.root)));
        EXPECT_EQ(s->GetRootBone()->GetParent(), nullptr);
    }
}

// The calf is listed before its parent thigh, so parent links and the evaluation order have to
// cross table order.
TEST_F(SkeletonTest, BuildCopiesTheNodesAndLinksParentsAndChildren) {
    SkeletonNode root = At("Bip01", "", 0, 0, 1);
    SkeletonNode pelvis = At("Bip01 Pelvis", "Bip01", 0, 0, 1);
    pelvis.localPosition[0] = 7;  // a parentless node takes its model position instead
    // Bip01 has no parent, so this 9 is ignored: bone 0 ends with its model x of 0.
    root.localPosition[0] = 9;
    pelvis.localRotation[2] = 0.5f;
    SkeletonNode thigh = At("Bip01 L Thigh", "Bip01 Pelvis", 0.1f, 0, 0.9f);
    SkeletonNode calf = At("Bip01 L Calf", "Bip01 L Thigh", 0.1f, 0, 0.5f);
    Skeleton* s = Build("fig", {root, pelvis, calf, thigh});
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(Names(*s),
              (std::vector<std::string>{"Bip01", "Bip01 Pelvis", "Bip01 L Calf", "Bip01 L Thigh"}));
    EXPECT_EQ(s->GetBone(0)->GetLocalPosition()[0], 0.0f);
    // The pelvis has a parent, so its own local position of 7 is kept.
    EXPECT_EQ(s->GetBone(1)->GetLocalPosition()[0], 7.0f);
    EXPECT_EQ(s->GetBone(1)->GetLocalRotation()[2], 0.5f);
    // The calf (index 2) links to the thigh (index 3) through both the pointer and the index, and
    // the thigh lists 2 as its only child.
    EXPECT_EQ(s->GetBone(2)->GetParent(), s->GetBone(3));
    EXPECT_EQ(s->GetBone(2)->GetParentIndex(), 3);
    EXPECT_EQ(s->GetBone(3)->GetChildIndices(), (std::vector<std::int32_t>{2}));
    EXPECT_EQ(s->GetBone(1)->GetChildIndices(), (std::vector<std::int32_t>{3}));
    // The inverse bind matrix undoes the bind matrix's translation.
    EXPECT_FLOAT_EQ(s->GetBone(3)->GetInverseBindMatrix()[11], -0.9f);
    // The size grows by kBytesPerBone for each of the four bones.
    EXPECT_EQ(s->GetSize(), Skeleton::kBaseSize + 4 * Skeleton::kBytesPerBone);
    EXPECT_EQ(s->GetBoneIndex("Bip01 L Thigh"), 3);
    EXPECT_EQ(s->FindBone("Bip01 L Calf"), s->GetBone(2));
    // A prefix of a bone name finds nothing, so lookups match whole names only.
    EXPECT_EQ(s->GetBoneIndex("Bip01 L"), -1);
    // Parent first, children in table order.
    std::vector<std::int32_t> order;
    for (const auto& step : s->GetEvaluationOrder()) order.push_back(step.bone);
    // The order is root 0, then pelvis 1, then thigh 3 before calf 2: the calf waits for its
    // parent even though it comes earlier in the table.
    EXPECT_EQ(order, (std::vector<std::int32_t>{0, 1, 3, 2}));
}

// Jaw is listed before the head but names "Bip01 Head" as its parent, so it is flagged. Lip names
// Eye, which comes later, so it is not flagged. Eye and Lid follow an already flagged parent. The
// head and the neck themselves stay unflagged.
TEST_F(SkeletonTest, HeadFlagFollowsTheHeadThroughParentsMetEarlier) {
    // Face bones listed before the head are flagged by the head's name; a grandchild is flagged
    // only when its parent came first in the file.
    Skeleton* s = Build("head", {
                                    At("Bip01", "", 0, 0, 0),
                                    At("Jaw", "Bip01 Head", 0, 0, 0),
                                    At("Bip01 Neck", "Bip01", 0, 0, 0),
                                    At("Lip", "Eye", 0, 0, 0),
                                    At("Bip01 Head", "Bip01 Neck", 0, 0, 0),
                                    At("Eye", "Bip01 Head", 0, 0, 0),
                                    At("Lid", "Eye", 0, 0, 0),
                                });
    ASSERT_NE(s, nullptr);
    const std::vector<std::pair<const char*, bool>> flags = {
        {"Bip01", false},      {"Jaw", true}, {"Bip01 Neck", false}, {"Lip", false},
        {"Bip01 Head", false}, {"Eye", true}, {"Lid", true}};
    // Each name must resolve through FindBone before its flag is compared.
    for (const auto& [name, flagged] : flags)
        EXPECT_EQ(s->FindBone(name)->IsHeadFlagged(), flagged) << name;
}

// A 31-character name is kept whole. The 32-character name loses its last character, so the bone
// is found under 31 'b's and not under its full name.
TEST_F(SkeletonTest, NamesAreCutTo31Characters) {
    const std::string n31(31, 'a');
    std::string n32(32, 'b');
    // Changing the 32nd character proves that the end is dropped; a prefix match would still have
    // found the name.
    n32.back() = 'c';
    Skeleton* s = Build("names", {At(n31, "", 0, 0, 0), At(n32, n31, 0, 0, 0)});
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(std::string(s->GetBone(0)->GetName()), n31);
    EXPECT_EQ(std::string(s->GetBone(1)->GetName()), std::string(31, 'b'));
    EXPECT_EQ(s->GetBoneIndex(std::string(31, 'b')), 1);
    EXPECT_EQ(s->GetBoneIndex(n32), -1);
    // The child's parent reference (n31) fits within the limit and still links to bone 0.
    EXPECT_EQ(s->GetBone(1)->GetParent(), s->GetBone(0));
}

// The fixture's Biped has 70 bones, and FindSplitBones returns one byte per bone, nonzero for the
// lower body. The expected set is Bip01, the pelvis, the first spine bone and both legs. The same
// call records the head bone and Spine1 as the spine bone.
TEST_F(SkeletonTest, SplitBonesMaskTheLowerBodyAndFindHeadAndSpine) {
    Skeleton* s = Biped();
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->GetBoneCount(), 70u);
    const std::vector<std::uint8_t> mask = s->FindSplitBones();
    ASSERT_EQ(mask.size(), 70u);
    std::vector<std::string> lower;
    for (std::size_t i = 0; i < mask.size(); ++i) {
        if (mask[i])
            lower.push_back(s->GetBone(static_cast<std::uint32_t>(i))->GetName());
    }
    EXPECT_EQ(lower,
              (std::vector<std::string>{"Bip01", "Bip01 Pelvis", "Bip01 Spine", "Bip01 L Thigh",
                                        "Bip01 L ThighTwist1", "Bip01 L Calf", "Bip01 L Foot",
                                        "Bip01 L Toe0", "Bip01 R Thigh", "Bip01 R ThighTwist1",
                                        "Bip01 R Calf", "Bip01 R Foot", "Bip01 R Toe0"}));
    EXPECT_EQ(s->GetHeadBone(), s->GetBoneIndex("Bip01 Head"));
    EXPECT_EQ(s->GetSpineBone(), s->GetBoneIndex("Bip01 Spine1"));

    // A "Waist" bone after the spine split bone takes its place.
    Skeleton* w = Build("waist", {At("Bip01", "", 0, 0, 0), At("Bip01 Spine1", "Bip01", 0, 0, 0),
                                  At("Bip01 Waist", "Bip01", 0, 0, 0)});
    ASSERT_NE(w, nullptr);
    // Only the side effect on the spine and head indices is checked here, so the mask is
    // discarded.
    w->FindSplitBones();
    EXPECT_EQ(w->GetSpineBone(), 2);
    EXPECT_EQ(w->GetHeadBone(), -1);
}

// A skeleton made directly by the manager has no bones. Lookups give -1, the mask is empty and
// ComputeAllBoneAxes runs over nothing. An empty tree is refused and leaves the root index at -1.
TEST_F(SkeletonTest, EmptySkeletonAnswersNothing) {
    Skeleton* s = static_cast<Skeleton*>(Manager().Create("empty"));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->GetSize(), 164u);
    EXPECT_EQ(s->GetBoneIndex("Bip01"), -1);
    EXPECT_TRUE(s->FindSplitBones().empty());
    s->ComputeAllBoneAxes();
    EXPECT_EQ(s->BuildFromTree({}), nullptr);
    EXPECT_EQ(s->GetRootIndex(), -1);
}

// Only the exact name "Bip01 Spine" maps to the pelvis, and out is left untouched whenever the
// answer is false.
TEST_F(SkeletonTest, MapSpineToPelvisTakesOnlyTheSpine) {
    std::string out = "unchanged";
    EXPECT_FALSE(Skeleton::MapSpineToPelvis("Bip01 Spine1", out));
    EXPECT_FALSE(Skeleton::MapSpineToPelvis("Bip01 Spin", out));
    EXPECT_EQ(out, "unchanged");
    EXPECT_TRUE(Skeleton::MapSpineToPelvis("Bip01 Spine", out));
    EXPECT_EQ(out, "Bip01 Pelvis");
}

// Each case gives the parent's name, the child's offset from it and the expected axes. Without a
// name rule, the first axis is the largest absolute component and the other two follow in
// increasing order. For example, (0.1, -3, 1) gives y first, then x and z, so (1, 0, 2). The head
// and ForeTwist cases are ties that the name settles.
TEST_F(SkeletonTest, BoneAxesFollowTheChildDirectionThenTheNameRules) {
    struct Case {
        const char* name;
        float child[3];
        std::int32_t axes[3];
    };
    const std::vector<Case> cases = {
        {"Bone", {2, 0.5f, 0}, {0, 1, 2}},
        {"Bone", {0.1f, -3, 1}, {1, 0, 2}},
        {"Bone", {0, 1, -4}, {2, 0, 1}},
        // A tie for the largest component keeps what the name set, or leaves the axes unset.
        {"Bone", {1, 1, 0}, {-1, -1, -1}},
        {"Bip01 Head", {1, -1, 0.5f}, {0, 2, 1}},
        {"Bip01 L Toe0", {0, 0, 1}, {2, 0, 1}},
        {"Bip01 R ForeTwist1", {1, 1, 1}, {0, 2, 1}},
        // These three end with (0, 2, 1) whatever their child says.
        {"Bip01 Spine", {1, 0, 0}, {0, 2, 1}},
        {"Bip01 Neck", {0, 0, 1}, {0, 2, 1}},
        {"Bip01 Pelvis", {0, 1, 0}, {0, 2, 1}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(n));
        // The parent sits at (1, 2, 3) with no parent, so the child's offset from it is exactly
        // c.child.
        SkeletonNode parent = At(c.name, "", 1, 2, 3);
        SkeletonNode child = At("Child", c.name, 1 + c.child[0], 2 + c.child[1], 3 + c.child[2]);
        Skeleton* s = Build("axes" + std::to_string(n++), {parent, child});
        ASSERT_NE(s, nullptr);
        // Axes exist only after this call; Build alone does not set them.
        s->ComputeAllBoneAxes();
        const Bone* b = s->GetBone(0);
        EXPECT_EQ(std::vector<std::int32_t>(b->GetAxes(), b->GetAxes() + 3),
                  std::vector<std::int32_t>(c.axes, c.axes + 3));
        // A leaf gets nothing from a child.
        EXPECT_FALSE(s->GetBone(1)->HasAxes());
    }
}

// The direction to the child stays a unit vector in model space: the child at distance 2 along -y
// gives a y component of -1. The axis choice, however, reads that direction in the bone's own
// turned frame, where it lies along x.
TEST_F(SkeletonTest, BoneAxesAreTakenInTheBoneFrame) {
    // The bone is turned a quarter turn about z: a child along model y lies along the bone's x.
    SkeletonNode parent = At("Bone", "", 0, 0, 0);
    const float turn[16] = {0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::copy(turn, turn + 16, parent.bindMatrix);
    SkeletonNode child = At("Child", "Bone", 0, -2, 0);
    Skeleton* s = Build("turned", {parent, child});
    ASSERT_NE(s, nullptr);
    s->ComputeAllBoneAxes();
    const Bone* b = s->GetBone(0);
    EXPECT_EQ(b->GetAxes()[0], 0);
    EXPECT_FLOAT_EQ(b->GetDirectionToChild()[1], -1.0f);
    // Rows: cross axis 1 (y), cross axis 2 (z), length axis (x).
    const float rows[9] = {0, 1, 0, 0, 0, 1, 1, 0, 0};
    EXPECT_EQ(std::vector<float>(b->GetAxisMatrix(), b->GetAxisMatrix() + 9),
              std::vector<float>(rows, rows + 9));
}

// Each malformed table must be refused with exactly one "refused" log line. Every bone Build took
// from the factory must come back, which the test checks by comparing the pool's in-use count,
// read under the factory lock, before and after the call. In "own ancestor", A and B name each
// other as parent. In "duplicate parent names", two nodes are called A.
TEST_F(SkeletonTest, MalformedTreesAreRefusedAndGiveTheirBonesBack) {
    auto* factory = G()->GetBoneFactory();
    struct Case {
        const char* what;
        std::vector<SkeletonNode> nodes;
    };
    const std::vector<Case> cases = {
        {"own ancestor",
         {At("R", "", 0, 0, 0), At("X", "R", 0, 0, 0), At("A", "B", 0, 0, 0),
          At("B", "A", 0, 0, 0)}},
        {"duplicate parent names",
         {At("R", "", 0, 0, 0), At("A", "R", 0, 0, 0), At("A", "R", 0, 0, 0),
          At("C", "A", 0, 0, 0)}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The capture is made anew for each case, so Count sees only that case's messages.
        ZelTest::LogCapture log;
        factory->GetLock().Enter();
        const std::uint32_t inUse = factory->GetPool().GetInUseCount();
        factory->GetLock().Leave();
        EXPECT_EQ(Build("bad" + std::to_string(n++), c.nodes), nullptr);
        EXPECT_EQ(log.Count("refused"), 1);
        factory->GetLock().Enter();
        EXPECT_EQ(factory->GetPool().GetInUseCount(), inUse);
        factory->GetLock().Leave();
    }
}

// A hand-built table needs both halves of each link: the child's SetParent and the parent's
// AddChild, each with the other bone's index. FinishTree checks the table, builds the evaluation
// order, and logs "refused" for every fault it returns. That is four faults here, matching the
// final count.
TEST_F(SkeletonTest, FinishTreeNamesWhyAHandBuiltTableIsRefused) {
    Skeleton* s = static_cast<Skeleton*>(Manager().Create("handmade"));
    ASSERT_NE(s, nullptr);
    Bone* a = s->AppendBone();
    Bone* b = s->AppendBone();
    Bone* c = s->AppendBone();
    ASSERT_TRUE(a && b && c);
    b->SetParent(a, 0);
    a->AddChild(b, 1);
    c->SetParent(a, 0);
    a->AddChild(c, 2);
    ZelTest::LogCapture log;
    s->SetRootIndex(3);
    // Only three bones exist, so root index 3 is out of range.
    EXPECT_EQ(s->FinishTree(), SkeletonFault::RootOutOfRange);
    s->SetRootIndex(0);
    EXPECT_EQ(s->FinishTree(), SkeletonFault::None);
    EXPECT_EQ(s->GetEvaluationOrder().size(), 3u);
    // The root's step covers the whole table, so its subtree ends at 3.
    EXPECT_EQ(s->GetEvaluationOrder()[0].subtreeEnd, 3);
    b->AddChild(c, 2);  // c's parent is a
    EXPECT_EQ(s->FinishTree(), SkeletonFault::ChildNotParented);
    // A refused table also leaves the evaluation order empty.
    EXPECT_TRUE(s->GetEvaluationOrder().empty());

    Skeleton* loop = static_cast<Skeleton*>(Manager().Create("loop"));
    Bone* x = loop->AppendBone();
    Bone* y = loop->AppendBone();
    // x and y each name the other as parent, with matching child entries, so each is its own
    // ancestor.
    x->SetParent(y, 1);
    y->AddChild(x, 0);
    y->SetParent(x, 0);
    x->AddChild(y, 1);
    EXPECT_EQ(loop->FinishTree(), SkeletonFault::OwnAncestor);
    // An index that disagrees with the bone's place in the table is reported as a broken link.
    x->SetIndex(4);
    EXPECT_EQ(loop->FinishTree(), SkeletonFault::BrokenLink);
    EXPECT_EQ(log.Count("refused"), 4);
}

// ReleaseBones empties the table and clears the root. A bone acquired afterwards must be fully
// reset: no name, no flags, no index, no links, unset axes of -1, a zeroed position and
// bind-matrix entry, and a rotation whose fourth component is 1.
TEST_F(SkeletonTest, BonesComeBackFromTheFactoryReset) {
    Skeleton* s = Build("reset", {At("Bip01 Head", "", 0, 0, 0), At("Jaw", "Bip01 Head", 1, 2, 3)});
    ASSERT_NE(s, nullptr);
    // Axes are computed first so that the released bones carry state the reset has to clear.
    s->ComputeAllBoneAxes();
    ASSERT_TRUE(s->GetBone(0)->HasAxes());
    s->ReleaseBones();
    EXPECT_EQ(s->GetBoneCount(), 0u);
    EXPECT_EQ(s->GetRootBone(), nullptr);
    EXPECT_EQ(s->GetRootIndex(), -1);
    // The factory hands out the most recently returned bone first.
    Bone* bone = G()->GetBoneFactory()->Acquire();
    EXPECT_STREQ(bone->GetName(), "");
    EXPECT_EQ(bone->GetFlags(), 0u);
    EXPECT_EQ(bone->GetIndex(), -1);  // not placed in a table yet
    EXPECT_EQ(bone->GetParent(), nullptr);
    EXPECT_EQ(bone->GetParentIndex(), -1);
    EXPECT_TRUE(bone->GetChildren().empty());
    EXPECT_TRUE(bone->GetChildIndices().empty());
    EXPECT_FALSE(bone->HasAxes());
    EXPECT_EQ(bone->GetAxes()[1], -1);
    EXPECT_EQ(bone->GetModelPosition()[0], 0.0f);
    EXPECT_EQ(bone->GetBindMatrix()[3], 0.0f);
    EXPECT_EQ(bone->GetLocalRotation()[3], 1.0f);
    // Hands the bone back so the factory's pool count stays balanced for later tests.
    G()->GetBoneFactory()->Release(bone);
}

// The loader counts its calls. For paths containing "bad" it builds two parentless leaves, which
// are refused, so the load fails. A successful load starts at two references, the manager's and
// the caller's. A repeat call adds one more without loading again. A failed load is not kept under
// its name, and once both caller references are returned the good skeleton is dropped too.
TEST_F(SkeletonTest, ManagerLoadsOnceAndDropsFailedLoads) {
    int loads = 0;
    Manager().SetFileLoader([&loads](Skeleton& s, const std::string& path) {
        ++loads;
        if (path.find("bad") != std::string::npos)
            return s.BuildFromTree({At("A", "", 0, 0, 0), At("B", "", 0, 0, 0)}) != nullptr;
        return s.BuildFromTree({At("A", "", 0, 0, 0)}) != nullptr;
    });
    Skeleton* first = Manager().GetOrLoad("good.ase");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetRefCount(), 2);
    // One loaded skeleton of a single bone accounts for all active bytes.
    EXPECT_EQ(Manager().GetActiveBytes(), Skeleton::kBaseSize + Skeleton::kBytesPerBone);
    Skeleton* second = Manager().GetOrLoad("good.ase");
    EXPECT_EQ(second, first);
    EXPECT_EQ(first->GetRefCount(), 3);
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(Manager().GetOrLoad("bad.ase"), nullptr);
    EXPECT_EQ(Manager().GetByName("bad.ase"), nullptr);
    Manager().ReleaseShared(second);
    Manager().ReleaseShared(first);
    EXPECT_EQ(Manager().GetByName("good.ase"), nullptr);
    // Without loaders nothing loads.
    Manager().SetFileLoader(nullptr);
    EXPECT_EQ(Manager().GetOrLoad("good.ase"), nullptr);
    EXPECT_EQ(Manager().GetOrLoadFromStream("stream", nullptr), nullptr);
}

// The shortcuts answer only figures the manager already holds. "boy_fig.fig" serves the boy
// defaults and the male default. Variant '3' finds "girl_NF_3_fig.fig", while the other figures
// are not held and give nullptr.
TEST_F(SkeletonTest, FigureShortcutsAnswerOnlyHeldFigures) {
    Skeleton* boy = Build("boy_fig.fig", {At("Bip01", "", 0, 0, 0)});
    Skeleton* variant = Build("girl_NF_3_fig.fig", {At("Bip01", "", 0, 0, 0)});
    ASSERT_TRUE(boy && variant);
    struct Case {
        const char* what;
        Skeleton* answer;
        Skeleton* want;
    };
    const std::vector<Case> cases = {
        {"default boy", Manager().DefaultBoyFigFile(), boy},
        {"boy without variant", Manager().VariantBoyFigFile(std::nullopt), boy},
        {"male default", Manager().DefaultFigFile(true), boy},
        {"girl variant", Manager().VariantGirlFigFile('3'), variant},
        {"girl not held", Manager().DefaultGirlFigFile(), nullptr},
        {"boy variant not held", Manager().VariantBoyFigFile('3'), nullptr},
        {"new boy not held", Manager().DefaultNewBoyFigFile(), nullptr},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.answer, c.want) << c.what;
        Skeleton* s = c.answer;
        Manager().ReleaseShared(s);
    }
}

// The loader's Skeleton pointer converts to the bool the loader must return. Assigning the same
// figure again leaves held unchanged at two references. Assigning the boy figure moves held onto
// boy, and the new girl figure, now without outside references, is dropped by the manager. Boy is
// then returned twice, once for each reference taken.
TEST_F(SkeletonTest, AssigningTheSameFigureAgainKeepsIt) {
    // The actor's reference is the only one besides the manager's.
    Manager().SetFileLoader(
        [](Skeleton& s, const std::string&) { return s.BuildFromTree({At("A", "", 0, 0, 0)}); });
    Skeleton* held = Manager().GetOrLoad("new_girl_fig.fig");
    Skeleton* boy = Manager().GetOrLoad("boy_fig.fig");
    ASSERT_TRUE(held && boy);
    Manager().AssignNewActorSkeleton(held, false);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->GetName(), "new_girl_fig.fig");
    EXPECT_EQ(held->GetRefCount(), 2);
    Manager().AssignActorSkeleton(held, std::nullopt, true);
    EXPECT_EQ(held, boy);
    EXPECT_EQ(Manager().GetByName("new_girl_fig.fig"), nullptr);
    Manager().ReleaseShared(held);
    Manager().ReleaseShared(boy);
}

}  // namespace
