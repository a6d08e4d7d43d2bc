// The action a character's tree item holds, handed to a host by each of the renderer's roads to it
// (the look-up by id and the numbered command 2): every hand-out is a hold of its own, so the
// host's release of one leaves the others it holds working, and the last release lets it go. A
// read that hands the host only an action's part holds no action for it.
#include <gtest/gtest.h>

#include "Interface/IAction.h"
#include "Interface/IActor.h"
#include "Interface/IAnimation.h"
#include "Interface/ZelEngine.h"
#include "Host/AnimationWrappers.h"
#include "Host/RCInterfaceImpl.h"
#include "tests/Host/HostWindowFixture.h"

namespace ZelTest {
namespace {

class TreeActionHoldersHostTest : public OpenWindowTest {
protected:
    void SetUp() override { WriteActorRecipe(); }
};

enum class Road { ById, ByCommand };

TEST_F(TreeActionHoldersHostTest, ReleasingOneHandOutLeavesTheOthersWorking) {
    struct Case {
        const char* what;
        Road first;
        Road second;
    };
    const Case cases[] = {
        {"by id, then by command", Road::ById, Road::ByCommand},
        {"by command, then by id", Road::ByCommand, Road::ById},
        {"by command twice", Road::ByCommand, Road::ByCommand},
        {"by id twice", Road::ById, Road::ById},
    };
    ZelI::IActor* actor = CreateRecipeActor();
    ASSERT_NE(actor, nullptr);
    ASSERT_TRUE(Render()->LoadAction("walk", actor));
    const auto handOut = [&](Road road) -> ZelI::IAction* {
        return road == Road::ById ? Render()->GetTreeItemActionByName("walk", actor)
                                  : TreeItemActionByCommand(*Render(), actor, "walk");
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZelI::IAction* kept = handOut(c.first);
        ASSERT_NE(kept, nullptr);
        const float length = kept->GetLength();
        ZelI::IAction* given = handOut(c.second);
        ASSERT_NE(given, nullptr);
        given->Release();
        EXPECT_TRUE(kept->IsValid()) << "the first holder's action still answers";
        EXPECT_EQ(kept->GetLength(), length);
        kept->Release();
        ZelI::IAction* again = handOut(c.first);
        ASSERT_NE(again, nullptr);
        EXPECT_TRUE(again->IsValid());
        EXPECT_EQ(again->GetLength(), length);
        again->Release();
    }
    actor->Release();
}

// The main action's parts read through the model hand out the parts only: once the host has given
// back what it was handed, no action wrapper is left held for it.
TEST_F(TreeActionHoldersHostTest, ReadingTheMainActionsPartsHoldsNoActionForTheHost) {
    const auto actionWrappersInUse = [] {
        auto& pool = Zel::WrapperPool<Zel::IActionImplRC>::Get();
        pool.Lock().Enter();
        const std::int32_t count = pool.Objects().GetInUseCount();
        pool.Lock().Leave();
        return count;
    };
    ZelI::IActor* actor = CreateRecipeActor();
    ASSERT_NE(actor, nullptr);
    ASSERT_TRUE(Render()->LoadAction("walk", actor));
    actor->PlayAnimation("walk");
    const std::int32_t before = actionWrappersInUse();
    ZelI::IAction* main = actor->GetMainAction();
    ASSERT_NE(main, nullptr);
    for (int read = 0; read < 3; ++read) {
        ZelI::IAnimation* part = actor->GetMainActionPart(0);
        ASSERT_NE(part, nullptr);
        part->Release();
    }
    main->Release();
    EXPECT_EQ(actionWrappersInUse(), before);
    actor->Release();
}

}  // namespace
}  // namespace ZelTest
