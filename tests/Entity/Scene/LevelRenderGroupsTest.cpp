// Where a level's meshes go in the render queue: the level's own groups for each kind of queueing,
// nothing while the draw-the-level switch is off, and its floor meshes as shadow receivers.
#include <gtest/gtest.h>

#include "Core/GlobalConfigManager.h"
#include "Entity/Scene/Level.h"
#include "Entity/Scene/Light.h"
#include "Entity/Scene/RenderableGroup.h"
#include "tests/Entity/Scene/SceneFixture.h"

namespace {

using namespace Zel;

// Scene fixture with one helper that counts what a queue group holds, whatever kind of group it
// is.
class LevelRenderGroupsTest : public ZelTest::SceneTest {
protected:
    // Entries per group id, over every group of the queue.
    std::size_t Entries(std::uint32_t id) {
        // A group that was never created counts as 0, so "nothing queued" can be checked without
        // the group existing.
        RenderableGroup* group = Queue().FindGroup(id);
        if (!group)
            return 0;
        // A transparent group keeps a flat entry list, so its size is the count.
        if (auto* transparent = dynamic_cast<RenderableGroupTransparent*>(group))
            return transparent->GetEntries().size();
        std::size_t n = 0;
        // A solid group keeps one list per slot and light; the sizes of all its lists are summed,
        // and a group of any other type counts as 0.
        if (auto* solid = dynamic_cast<RenderableGroupSolid*>(group))
            solid->ForEachList([&](std::int32_t, Light*, const RenderableList& list) {
                n += list.renderables.size();
            });
        return n;
    }
};

TEST_F(LevelRenderGroupsTest, ALevelAnswersItsOwnGroupsForEveryKind) {
    Level* level = Scene().CreateLevel();
    // Each pair is a queueing kind and the group the level must answer for it; 3 and the unknown
    // 99 both answer 8, the same as 1.
    const std::pair<std::uint32_t, std::uint32_t> cases[] = {
        {0, 6}, {1, 8}, {2, 10}, {3, 8}, {99, 8}};
    for (const auto& [kind, group] : cases) EXPECT_EQ(level->GetRenderGroup(kind), group) << kind;
    EXPECT_EQ(level->GetEntityKind(), 10u);
}

TEST_F(LevelRenderGroupsTest, TheLevelsMeshesReachTheLevelGroupsWhileTheLevelIsDrawn) {
    Material& lit = MakeMaterial({{}});
    // MF_LIT lets the lit and unlit paths be told apart by whether a light is passed.
    lit.flags = MF_LIT;
    Level* level = Scene().CreateLevel();
    AddPiece(*level, MakeMesh(), &lit);
    Light* light = Scene().CreateLight(1);
    const struct {
        std::uint32_t drawLevel;
        Light* light;
        std::uint32_t group;
    } cases[] = {
        {1, nullptr, RENDER_GROUP_LEVEL_UNLIT},
        {1, light, RENDER_GROUP_LEVEL_LIT},
        {0, light, 0},
    };
    // With switch 9 on, the piece goes to the unlit level group without a light and the lit one
    // with it. With the switch off the expected group is 0, so every checked id, including the
    // entity groups, must stay empty.
    for (const auto& c : cases) {
        G()->GetConfigManager()->SetValue(9, c.drawLevel);
        // Cleared per case so entries from the previous case are not counted again.
        Queue().ClearAll();
        level->AddSubEntitiesToQueue(&Queue(), c.light, nullptr);
        for (std::uint32_t id : {RENDER_GROUP_LEVEL_UNLIT, RENDER_GROUP_LEVEL_LIT,
                                 RENDER_GROUP_ENTITY_UNLIT, RENDER_GROUP_ENTITY_LIT})
            EXPECT_EQ(Entries(id), id == c.group ? 1u : 0u)
                << "switch " << c.drawLevel << " group " << id;
    }
    // The last case left switch 9 at 0, so it is turned back on before the per-light path.
    G()->GetConfigManager()->SetValue(9, 1);
    Queue().ClearAll();
    level->AddSubEntitiesForLight(&Queue(), light, nullptr);
    EXPECT_EQ(Entries(RENDER_GROUP_LEVEL_PER_LIGHT), 1u);
    EXPECT_EQ(Entries(RENDER_GROUP_ENTITY_PER_LIGHT), 0u);
}

TEST_F(LevelRenderGroupsTest, FloorMeshesOfAVisibleLevelReceiveShadowsInTheLevelGroup) {
    Material& floor = MakeMaterial({{}});
    floor.flags = MF_FLOOR;
    Material& wall = MakeMaterial({{}});
    Material& receiver = MakeMaterial({{}});
    Level* level = Scene().CreateLevel();
    // Pieces 0 and 2 use the floor material and piece 1 the wall, so the receiver list must skip
    // the middle one.
    AddPiece(*level, MakeMesh(), &floor);
    AddPiece(*level, MakeMesh(1.0f), &wall);
    AddPiece(*level, MakeMesh(2.0f), &floor);

    // With NODE_VISIBLE cleared, the level queues no receivers at all.
    level->ClearStateBits(NODE_VISIBLE);
    level->AddShadowReceivers(&Queue(), &receiver);
    EXPECT_EQ(Entries(RENDER_GROUP_LEVEL_RECEIVERS), 0u);

    level->SetStateBits(NODE_VISIBLE);
    level->AddShadowReceivers(&Queue(), &receiver);
    auto* group =
        dynamic_cast<RenderableGroupTransparent*>(Queue().FindGroup(RENDER_GROUP_LEVEL_RECEIVERS));
    ASSERT_NE(group, nullptr);
    // Only the two floor pieces are queued, in sub-entity order, each with the receiver material's
    // first pass. No entries reach the entity receiver group.
    ASSERT_EQ(group->GetEntries().size(), 2u);
    EXPECT_EQ(group->GetEntries()[0].renderable, level->GetSubEntity(0));
    EXPECT_EQ(group->GetEntries()[1].renderable, level->GetSubEntity(2));
    EXPECT_EQ(group->GetEntries()[0].pass, receiver.GetPass(0));
    EXPECT_EQ(Entries(RENDER_GROUP_ENTITY_RECEIVERS), 0u);

    // The receiver pass draws the groups and leaves both empty; a level casts nothing.
    level->QueueShadowReceivers(&receiver);
    EXPECT_EQ(Entries(RENDER_GROUP_LEVEL_RECEIVERS), 0u);
    ZelTest::QueueCastersNow(*level, &Queue(), nullptr);
    EXPECT_EQ(Entries(RENDER_GROUP_SHADOW_CASTERS), 0u);
}

}  // namespace
