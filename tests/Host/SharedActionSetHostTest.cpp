// An actor's shared action set as the host reads it after dropping it: an action that went with
// the drop is neither counted, listed nor said to be there, while one a channel still plays stays
// in the set; an action added again is there again.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "Interface/IAction.h"
#include "Interface/IActor.h"
#include "Interface/IAnimationChannel.h"
#include "Interface/ISharedActionManager.h"
#include "tests/Host/RecipeActorFixture.h"

namespace ZelTest {
namespace {

class SharedActionSetHostTest : public RecipeActorTest {
protected:
    void SetUp() override {
        RecipeActorTest::SetUp();
        shared_ = Render()->GetSharedActionManager();
        ASSERT_NE(shared_, nullptr);
    }
    // What the set says of "walk.ac6": its count, whether it has it, and whether the action is
    // handed out by index and by name.
    std::string SetText() {
        ZelI::IAction* byIndex = shared_->GetActionByIndex(actor_, 0);
        ZelI::IAction* byName = shared_->GetActionByName(actor_, "walk.ac6");
        const std::string text = "count " + std::to_string(shared_->GetActionCount(actor_)) +
                                 ", has " + std::to_string(shared_->HasAction(actor_, "walk.ac6")) +
                                 ", by index " + std::to_string(byIndex != nullptr) +
                                 ", by name " + std::to_string(byName != nullptr);
        for (ZelI::IAction* action : {byIndex, byName})
            if (action)
                action->Release();
        return text;
    }

    ZelI::ISharedActionManager* shared_ = nullptr;
};

TEST_F(SharedActionSetHostTest, ADroppedActionIsNoLongerInTheSet) {
    constexpr const char* kThere = "count 1, has 1, by index 1, by name 1";
    constexpr const char* kGone = "count 0, has 0, by index 0, by name 0";
    ASSERT_TRUE(shared_->AddAction(actor_, "walk.ac6", false));
    EXPECT_EQ(SetText(), kThere);
    ZelI::IAnimationChannel* channel = actor_->GetChannel(1);
    ASSERT_NE(channel, nullptr);
    ASSERT_EQ(channel->PlayAction("walk.ac6", true), 0);

    // Played by the channel, the action stays through the drop.
    shared_->ReleaseSet(actor_);
    EXPECT_EQ(SetText(), kThere);

    // Played by nothing, it goes with the next drop, and the set says so as the channel finds it.
    channel->Reset();
    shared_->ReleaseSet(actor_);
    EXPECT_EQ(SetText(), kGone);
    EXPECT_EQ(channel->PlayAction("walk.ac6", true), 1);

    ASSERT_TRUE(shared_->AddAction(actor_, "walk.ac6", false));
    EXPECT_EQ(SetText(), kThere);
    EXPECT_EQ(channel->PlayAction("walk.ac6", true), 0);
    channel->Release();
}

}  // namespace
}  // namespace ZelTest
