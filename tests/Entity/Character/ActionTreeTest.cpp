/*
 * Tests the action manager's XML action trees. A list file names tree files, each bound to a
 * skeleton by its FigNode, able to include another tree, and mapping item ids to action files.
 * Items are read lazily on the first GetTreeItemAction, through a ".tst" reader the fixture
 * installs to count reads. TreeOwner supplies the skeleton, figure and new-actor flag that pick
 * the tree and the root scaling. Further tests cover tank-idle substitution, reloads under a held
 * action, and the shared action sets keyed by SetIdOf with their registry, release and unload.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "ActionFixture.h"
#include "Core/GlobalConfigManager.h"
#include "Entity/Geometry/ActionOwner.h"
#include "Entity/Geometry/ActionRegistry.h"
#include "Entity/Geometry/ActionTreeNode.h"
#include "support/LogCapture.h"

namespace {

using namespace ZelTest;
using Zel::Action;

class TreeOwner : public Zel::ActionOwner {
public:
    Zel::ActionManager* manager = nullptr;
    Zel::Skeleton* skeleton = nullptr;
    std::uint8_t figure = 0;
    bool newActor = false;

    Action* FindAction(std::string_view) override { return nullptr; }
    // Lookups go through the manager, so the owner's skeleton chooses the tree. The manager field
    // must be set before this is called.
    Action* FindTreeAction(std::string_view name) override {
        Action* a = nullptr;
        // GetTreeItemAction returns 1 when it yields an action and 0 otherwise, writing the action
        // through the out pointer.
        return manager->GetTreeItemAction(*this, name, &a) ? a : nullptr;
    }
    Zel::Skeleton* GetSkeleton() override { return skeleton; }
    std::uint8_t GetFigure() const override { return figure; }
    bool IsNewActor() const override { return newActor; }
};

class ActionTreeTest : public ActionTest {
protected:
    void SetUp() override {
        small_ = Small();
        other_ = Build("other.fig", SmallSkeletonNodes());
        ASSERT_NE(small_, nullptr);
        ASSERT_NE(other_, nullptr);
        owner_.manager = &Actions();
        owner_.skeleton = small_;
        // ".tst" files: counted, and read as a small compressed action unless named "bad".
        Actions().SetReader("tst", [this](Zel::ActionResource& r, const std::string& path) {
            ++reads_[path];
            if (path.find("bad") != std::string::npos)
                return false;
            const std::vector<std::uint8_t> bytes =
                mg::WriteCompressedActionFile(SmallAction(5, 1.0f)).bytes;
            return r.ReadCompressed(bytes.data(), bytes.size());
        });
    }

    void Text(const std::string& name, const std::string& text) {
        WriteFile(name, std::vector<std::uint8_t>(text.begin(), text.end()));
    }

    // base.xml (other.fig): walk, tank_idle; top.xml (small.fig) includes base: run (twice),
    // an item without a file, jump, bad.
    void WriteTrees(const std::string& baseInclude = "") {
        Text("list.xml",
             "<DANCE><XMLNode file=\"base.xml\"/><XMLNode file=\"top.xml\"/><XMLNode/></DANCE>");
        // A non-empty baseInclude makes base.xml include that tree too; "top.xml" closes an
        // include cycle.
        Text("base.xml",
             "<DANCE><FigNode RootFigFileName=\"other.fig\"/>" +
                 (baseInclude.empty() ? std::string()
                                      : "<IncludeAction ActionFileName=\"" + baseInclude + "\"/>") +
                 "<ActionNode><Item id=\"walk\" file=\"walk.tst\"/>"
                 "<Item id=\"tank_idle\" file=\"stand.tst\"/></ActionNode></DANCE>");
        Text("top.xml",
             "<DANCE><FigNode RootFigFileName=\"small.fig\"/>"
             "<IncludeAction ActionFileName=\"base.xml\"/><ActionNode>"
             "<Item id=\"run\" file=\"run.tst\"/><Item id=\"run\" file=\"dup.tst\"/>"
             "<Item id=\"nofile\"/><Item id=\"jump\" file=\"jump.tst\"/>"
             "<Item id=\"bad\" file=\"bad.tst\"/></ActionNode></DANCE>");
    }

    Zel::Skeleton* small_ = nullptr;
    Zel::Skeleton* other_ = nullptr;
    TreeOwner owner_;
    // Counts reader calls per path; an unread path reads as 0.
    std::map<std::string, int> reads_;
};

TEST_F(ActionTreeTest, ItemsResolveThroughIncludesAndAreReadOnce) {
    WriteTrees();
    LogCapture log;
    ASSERT_TRUE(Actions().LoadActionTree("list.xml"));
    EXPECT_EQ(log.Count("动作库缺少ID或FILE标记!"), 1);
    // The second "run" item is logged as a duplicate, and the first one's file, run.tst, is what
    // the tree keeps.
    EXPECT_EQ(log.Count("发现重名动作! run"), 1);
    EXPECT_EQ(log.Count("打开动作库文件失败! "), 1);  // the entry without a file
    Zel::ActionTreeNode* top = Actions().GetActionTree(small_);
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->GetIncluded(), Actions().GetActionTree(other_));
    EXPECT_EQ(top->FindOwnItem("run")->file, "run.tst");

    Action* run = nullptr;
    Action* again = nullptr;
    EXPECT_EQ(Actions().GetTreeItemAction(owner_, "run", &run), 1);
    // The second request returns the action made by the first, and run.tst is read only once.
    EXPECT_EQ(Actions().GetTreeItemAction(owner_, "run", &again), 1);
    EXPECT_EQ(run, again);
    EXPECT_EQ(reads_["run.tst"], 1);
    EXPECT_EQ(run->GetName(), "run.tst");
    EXPECT_EQ(Actions().FindTreeItemAction("run", owner_), run);
    // walk comes from the included tree.
    EXPECT_NE(owner_.FindTreeAction("walk"), nullptr);
    EXPECT_EQ(reads_["walk.tst"], 1);
    // Unknown ids are logged.
    EXPECT_EQ(Actions().GetTreeItemAction(owner_, "nope"), 0);
    EXPECT_EQ(log.Count("没有此动作的记录! nope"), 1);
    // A tree item's action released when only the tree holds it.
    EXPECT_TRUE(Actions().ReleaseTreeAction(owner_, "run"));
    EXPECT_EQ(Actions().FindTreeItemAction("run", owner_), nullptr);
}

TEST_F(ActionTreeTest, AFailedReadLeavesTheItemEmptyAndNoResource) {
    WriteTrees();
    ASSERT_TRUE(Actions().LoadActionTree("list.xml"));
    // A failed read leaves the item with no action. No resource stays registered under the file
    // name, and the logged line names the owner's skeleton.
    EXPECT_EQ(Actions().GetTreeItemAction(owner_, "bad"), 0);
    EXPECT_EQ(Actions().GetByName("bad.tst"), nullptr);
    EXPECT_EQ(Actions().FindTreeItemAction("bad", owner_), nullptr);
    EXPECT_NE(LogText().find("读取人物动作文件失败! bad.tst,所属骨骼:name = small.fig"),
              std::string::npos);
}

TEST_F(ActionTreeTest, IncludeCyclesEnd) {
    // base.xml now includes top.xml while top.xml includes base.xml. Lookups, including a miss,
    // must still end, and items from either tree still resolve.
    WriteTrees("top.xml");
    ASSERT_TRUE(Actions().LoadActionTree("list.xml"));
    EXPECT_EQ(Actions().GetActionTree(other_)->GetIncluded(), Actions().GetActionTree(small_));
    EXPECT_EQ(Actions().GetTreeItemAction(owner_, "nope"), 0);
    EXPECT_EQ(Actions().GetTreeItemAction(owner_, "walk"), 1);
}

TEST_F(ActionTreeTest, BadListFilesAreLogged) {
    LogCapture log;
    EXPECT_FALSE(Actions().LoadActionTree("absent.xml"));
    EXPECT_EQ(log.Count("打开动作库文件失败! absent.xml"), 1);
    Text("plain.xml", "<ROOT><XMLNode file=\"x\"/></ROOT>");
    // A root element other than DANCE refuses the whole list.
    EXPECT_FALSE(Actions().LoadActionTree("plain.xml"));
    EXPECT_EQ(log.Count("动作库缺少DANCE标记! plain.xml"), 1);
}

TEST_F(ActionTreeTest, TankIdleStandsInUnderItsOwnName) {
    WriteTrees();
    ASSERT_TRUE(Actions().LoadActionTree("list.xml"));
    // With this switch on, the jump item is served by the tank_idle item's file. The action keeps
    // the name jump.tst but its resource is stand.tst, so jump.tst is never read or registered.
    G()->GetConfigManager()->SetValue(Zel::ActionManager::kSubstituteTankIdleSwitch, 1);
    Action* jump = nullptr;
    ASSERT_EQ(Actions().GetTreeItemAction(owner_, "jump", &jump), 1);
    EXPECT_EQ(reads_["stand.tst"], 1);
    EXPECT_EQ(reads_["jump.tst"], 0);
    EXPECT_EQ(jump->GetName(), "jump.tst");
    EXPECT_EQ(jump->GetResourceName(), "stand.tst");
    EXPECT_EQ(Actions().GetByName("jump.tst"), nullptr);
}

TEST_F(ActionTreeTest, AReloadKeepsTheResourcesOfPlayingActions) {
    WriteTrees();
    ASSERT_TRUE(Actions().LoadActionTree("list.xml"));
    Action* run = nullptr;
    ASSERT_EQ(Actions().GetTreeItemAction(owner_, "run", &run), 1);
    // Holding the action keeps it alive across the reload. Its resource must stay loaded with all
    // 4 tracks and remain registered under run.tst.
    Zel::SharedPtr<Action> playing(run);
    ASSERT_TRUE(Actions().LoadActionTree("list.xml"));
    ASSERT_NE(playing->GetResource(), nullptr);
    EXPECT_TRUE(playing->GetResource()->IsLoadSucceeded());
    EXPECT_EQ(playing->GetResource()->GetTrackCount(), 4u);
    EXPECT_EQ(Actions().GetByName("run.tst"), playing->GetResource());
}

TEST_F(ActionTreeTest, RootScalingFollowsTheFigureAndTheOwner) {
    Text("list.xml", "<DANCE><XMLNode file=\"new.xml\"/></DANCE>");
    Text("new.xml",
         "<DANCE><FigNode RootFigFileName=\"new_small.fig\"/><ActionNode>"
         "<Item id=\"run\" file=\"run.tst\"/></ActionNode></DANCE>");
    Zel::Skeleton* fresh = Build("new_small.fig", SmallSkeletonNodes());
    ASSERT_TRUE(Actions().LoadActionTree("list.xml"));
    // A skeleton from new_small.fig, figure 1 and a new-actor owner together turn on planar and
    // height root scaling. The checks below expect the factor 0.8434043 and the host sampler's
    // height scaling.
    owner_.skeleton = fresh;
    owner_.figure = 1;
    owner_.newActor = true;
    Action* run = nullptr;
    ASSERT_EQ(Actions().GetTreeItemAction(owner_, "run", &run), 1);
    EXPECT_TRUE(run->GetRootScaling().planar);
    EXPECT_TRUE(run->GetRootScaling().height);
    EXPECT_FLOAT_EQ(run->GetRootScaling().factor, 0.8434043f);
    EXPECT_TRUE(run->GetHostSampler().GetHeightScale());
}

TEST_F(ActionTreeTest, SharedSetsRegisterReportReleaseAndUnload) {
    const std::uint64_t set = Zel::ActionManager::SetIdOf(small_);
    EXPECT_TRUE(Actions().AddSharedAction(set, "a.tst", small_));
    // Adding an action already in the set succeeds without a second read.
    EXPECT_TRUE(Actions().AddSharedAction(set, "a.tst", small_));
    EXPECT_EQ(reads_["a.tst"], 1);
    // A failed read adds nothing to the set and registers no resource.
    EXPECT_FALSE(Actions().AddSharedAction(set, "bad.tst", small_));
    EXPECT_FALSE(Actions().HasSharedAction(set, "bad.tst"));
    EXPECT_EQ(Actions().GetByName("bad.tst"), nullptr);
    // a.tst is already in the set, so only b.tst is added, giving 2. b.tst is listed but not
    // loaded, so finding it by name gives null.
    Actions().AddToSharedSet(set, {"b.tst", "a.tst"});
    EXPECT_EQ(Actions().GetSharedSetCount(set), 2u);
    EXPECT_TRUE(Actions().HasSharedAction(set, "b.tst"));
    EXPECT_EQ(Actions().GetSharedActionByName(set, "b.tst"), nullptr);
    Action* a = Actions().GetSharedActionByIndex(set, 0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, Actions().GetSharedActionByName(set, "a.tst"));
    // An unknown set id gives a count of 0 and null actions instead of failing.
    EXPECT_EQ(Actions().GetSharedSetCount(7), 0u);
    EXPECT_EQ(Actions().GetSharedActionByIndex(7, 0), nullptr);

    // A duplicate registration keeps the first.
    {
        Zel::ActionRegistry registry;
        Action* spare = G()->GetActionFactory()->Acquire();
        EXPECT_TRUE(registry.Register("x", spare, small_));
        // A second registration under one name is refused and logged, and the first action stays.
        EXPECT_FALSE(registry.Register("x", a, small_));
        EXPECT_EQ(registry.Find("x"), spare);
        EXPECT_NE(LogText().find("动作:x已经存在重复创建！动作所属骨骼：name=small.fig"),
                  std::string::npos);
        Zel::SharedPtr<Action> held(spare);
        // One action is held outside the registry, so it counts as referenced and nothing is
        // released.
        EXPECT_EQ(registry.CheckReferences(small_), 1u);
        EXPECT_EQ(registry.ReleaseUnreferenced(), 0u);
    }
    {
        // Held elsewhere: the set keeps it.
        Zel::SharedPtr<Action> held(a);
        // Releasing the set keeps any action still held elsewhere; once unheld, c.tst below is
        // released.
        EXPECT_TRUE(Actions().ReleaseSharedSet(set));
        EXPECT_EQ(Actions().GetSharedActionByName(set, "a.tst"), a);
    }
    EXPECT_TRUE(Actions().AddSharedAction(set, "c.tst", small_));
    EXPECT_TRUE(Actions().ReleaseSharedSet(set));
    EXPECT_EQ(Actions().GetSharedActionByName(set, "c.tst"), nullptr);
    // Unloading succeeds once. Afterwards both unload and release report the set as gone.
    EXPECT_TRUE(Actions().UnloadActionLib(set));
    EXPECT_FALSE(Actions().UnloadActionLib(set));
    EXPECT_FALSE(Actions().ReleaseSharedSet(set));
}

TEST_F(ActionTreeTest, ASkeletonsOwnSetGoesWithIt) {
    const std::vector<Zel::SkeletonNode> nodes = SmallSkeletonNodes();
    Manager().SetFileLoader([&nodes](Zel::Skeleton& s, const std::string&) {
        return s.BuildFromTree(nodes) != nullptr;
    });
    // The loader is installed only for this load and cleared at once, so later loads use the
    // default.
    Zel::Skeleton* temp = Manager().GetOrLoad("temp.fig");
    Manager().SetFileLoader(nullptr);
    ASSERT_NE(temp, nullptr);
    const std::uint64_t set = Zel::ActionManager::SetIdOf(temp);
    Actions().AddToSharedSet(set, {"x.tst"});
    EXPECT_EQ(Actions().GetSharedSetCount(set), 1u);
    // Releasing the skeleton empties its own shared set, so there is no set left to unload.
    Manager().ReleaseShared(temp);
    EXPECT_EQ(Actions().GetSharedSetCount(set), 0u);
    EXPECT_FALSE(Actions().UnloadActionLib(set));
}

}  // namespace
