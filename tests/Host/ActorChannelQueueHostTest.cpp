// An actor's channel the host gives a sequence to follow what it shows now: the still pose, the
// fixed mix of two actions or the cross-fade list plays for the length of its action before the
// queued sequence takes over, as the channel's total length says. An actor the pool hands out
// again finds its channels' actions by the names its new user gave them.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "Interface/IActor.h"
#include "Interface/IAnimationChannel.h"
#include "Interface/ISharedActionManager.h"
#include "tests/Host/RecipeActorFixture.h"

namespace ZelTest {
namespace {

class ActorChannelQueueHostTest : public RecipeActorTest {};

// Both recipe actions last one second. The channel shows "idle" before the queue; "walk" is
// queued behind it and must not start before "idle" has had its second.
TEST_F(ActorChannelQueueHostTest, AStillChannelPlaysItsActionOutBeforeTheQueuedSequence) {
    struct Case {
        const char* what;
        void (*show)(ZelI::IAnimationChannel&, ZelI::IActor&);
    };
    const Case cases[] = {
        {"pose",
         [](ZelI::IAnimationChannel& c, ZelI::IActor&) { ASSERT_EQ(c.SetPose("idle"), 0); }},
        {"pose after most of an action",
         [](ZelI::IAnimationChannel& c, ZelI::IActor& a) {
             ASSERT_EQ(c.PlayAction("walk", true), 0);
             a.UpdateFrame(0.75f);
             ASSERT_EQ(c.SetPose("idle"), 0);
         }},
        {"blend", [](ZelI::IAnimationChannel& c,
                     ZelI::IActor&) { ASSERT_EQ(c.SetBlendActions(0, "idle", 1.0f), 0); }},
        {"cross-fade list",
         [](ZelI::IAnimationChannel& c, ZelI::IActor&) {
             const char* names[] = {"idle", "walk"};
             const float durations[] = {0.2f};
             c.PlayCrossFadeList(names, durations, 2, true);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZelI::IAnimationChannel* channel = ResetChannel();
        ASSERT_NE(channel, nullptr);
        c.show(*channel, *actor_);
        ASSERT_EQ(Current(*channel), "idle.ac6");
        const char* queued[] = {"walk"};
        channel->QueueSequence(queued, 1, true);
        EXPECT_FLOAT_EQ(channel->GetTotalLength(), 1.0f);
        for (int frame = 0; frame < 3; ++frame) {
            actor_->UpdateFrame(0.25f);
            EXPECT_EQ(Current(*channel), "idle.ac6") << "after " << 0.25f * (frame + 1) << " s";
        }
        actor_->UpdateFrame(0.5f);
        EXPECT_EQ(Current(*channel), "walk.ac6");
        channel->Release();
    }
}

// The first user's action list names the recipe's files the other way round: its tree item
// "idle" plays "walk.ac6". The next user of the pooled actor plays the shared "walk.ac6" of its
// skeleton under the recipe's own list; a part change finds that action again by its own name.
TEST_F(ActorChannelQueueHostTest, TheNextActorKnowsNoneOfTheLastOnesActionNames) {
    std::string list = "<DANCE>";
    for (const char* figure : {"boy_fig.fig", "girl_fig.fig", "boy_NF_8_fig.fig",
                               "girl_NF_8_fig.fig", "new_boy_fig.fig", "new_girl_fig.fig"}) {
        const std::string tree = std::string("swapped_") + figure + ".xml";
        std::ofstream(tree, std::ios::binary)
            << "<DANCE><FigNode RootFigFileName=\"" << figure
            << "\"/><ActionNode><Item id=\"idle\" file=\"walk.ac6\"/>"
               "<Item id=\"walk\" file=\"idle.ac6\"/></ActionNode></DANCE>\n";
        list += "<XMLNode file=\"" + tree + "\"/>";
    }
    std::ofstream("swapped.xml", std::ios::binary) << list << "</DANCE>\n";
    ASSERT_TRUE(Render()->OpenActionLib("swapped.xml"));
    ZelI::IAnimationChannel* channel = actor_->GetChannel(1);
    ASSERT_NE(channel, nullptr);
    ASSERT_EQ(channel->PlayAction("idle", true), 0);
    ASSERT_EQ(Current(*channel), "walk.ac6");
    channel->Release();
    actor_->Release();
    actor_ = nullptr;

    ASSERT_TRUE(Render()->OpenActionLib("actions.xml"));
    actor_ = CreateRecipeActor();
    ASSERT_NE(actor_, nullptr);
    ZelI::ISharedActionManager* shared = Render()->GetSharedActionManager();
    ASSERT_NE(shared, nullptr);
    ASSERT_TRUE(shared->AddAction(actor_, "walk.ac6", false));
    channel = actor_->GetChannel(1);
    ASSERT_NE(channel, nullptr);
    ASSERT_EQ(channel->PlayAction("walk.ac6", true), 0);
    ASSERT_EQ(Current(*channel), "walk.ac6");
    ASSERT_TRUE(actor_->SetBodyPart(2, "part2.bp3"));
    EXPECT_EQ(Current(*channel), "walk.ac6");
    channel->Release();
}

// A rider hung under its mount: the host updates the mount and the rider once a frame, in
// either order, or the mount alone, and draws the frame. The rider's channel moves by the frame's
// step each frame, as the mount's own does, whichever update reaches it first; under a mount the
// host steps by less, or holds still, it moves by the step the host gives the rider. An actor
// hung under the rider, which the host does not update itself, moves with the rider.
TEST_F(ActorChannelQueueHostTest, AnActorHungUnderAnotherStepsOnceAFrame) {
    enum class Order { RiderThenMount, MountThenRider, MountAlone };
    struct Case {
        const char* what;
        Order order;
        float mountStep;
    };
    const Case cases[] = {
        {"rider, then mount", Order::RiderThenMount, 0.25f},
        {"mount, then rider", Order::MountThenRider, 0.25f},
        {"mount alone", Order::MountAlone, 0.25f},
        {"rider, then still mount", Order::RiderThenMount, 0.0f},
        {"still mount, then rider", Order::MountThenRider, 0.0f},
        {"rider, then slower mount", Order::RiderThenMount, 0.1f},
        {"slower mount, then rider", Order::MountThenRider, 0.1f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZelI::IActor* mount = CreateRecipeActor();
        ASSERT_NE(mount, nullptr);
        actor_->AttachTo(mount);
        ZelI::IAnimationChannel* channel = ResetChannel();
        ASSERT_NE(channel, nullptr);
        ASSERT_EQ(channel->PlayAction("walk", true), 0);
        ZelI::IActor* carried = CreateRecipeActor();
        ASSERT_NE(carried, nullptr);
        carried->AttachTo(actor_);
        ZelI::IAnimationChannel* carriedChannel = carried->GetChannel(1);
        ASSERT_NE(carriedChannel, nullptr);
        ASSERT_EQ(carriedChannel->PlayAction("walk", true), 0);
        for (int frame = 1; frame <= 3; ++frame) {
            if (c.order == Order::RiderThenMount)
                actor_->UpdateFrame(0.25f);
            mount->UpdateFrame(c.mountStep);
            if (c.order == Order::MountThenRider)
                actor_->UpdateFrame(0.25f);
            PipeFrame([&] { Render()->PushToPipe(mount); });
            EXPECT_FLOAT_EQ(channel->GetPlayTime(), 0.25f * static_cast<float>(frame)) << frame;
            EXPECT_FLOAT_EQ(carriedChannel->GetPlayTime(), 0.25f * static_cast<float>(frame))
                << "carried, frame " << frame;
        }
        carriedChannel->Release();
        carried->Release();
        channel->Release();
        mount->Release();
    }
}

// A rider or its mount whose face part brings in another figure between the rider's update and
// the mount's in one frame (the figure is posed again at once): the rest of the frame's updates
// step the rider no more, whichever of the two the host updates first, and the frames after step
// it once each.
TEST_F(ActorChannelQueueHostTest, ARiderOrMountRefiguredInsideTheFrameStepsTheRiderOnce) {
    enum class Order { RiderThenMount, MountThenRider };
    struct Case {
        const char* what;
        Order order;
        bool mountRefigured;  // else the rider
    };
    const Case cases[] = {{"rider, rider's figure, then mount", Order::RiderThenMount, false},
                          {"mount, rider's figure, then rider", Order::MountThenRider, false},
                          {"rider, mount's figure, then mount", Order::RiderThenMount, true},
                          {"mount, mount's figure, then rider", Order::MountThenRider, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZelI::IActor* mount = CreateRecipeActor();
        ASSERT_NE(mount, nullptr);
        ZelI::IActor* refigured = c.mountRefigured ? mount : actor_;
        ASSERT_TRUE(refigured->SetBodyPart(2, "part2.bp3"));
        actor_->AttachTo(mount);
        ZelI::IAnimationChannel* channel = ResetChannel();
        ASSERT_NE(channel, nullptr);
        ASSERT_EQ(channel->PlayAction("walk", true), 0);
        for (int frame = 1; frame <= 3; ++frame) {
            ZelI::IActor* first = c.order == Order::RiderThenMount ? actor_ : mount;
            ZelI::IActor* second = c.order == Order::RiderThenMount ? mount : actor_;
            first->UpdateFrame(0.25f);
            if (frame == 2) {
                ASSERT_TRUE(refigured->SetBodyPart(2, "face8.bp3"));
            }
            second->UpdateFrame(0.25f);
            PipeFrame([&] { Render()->PushToPipe(mount); });
            EXPECT_FLOAT_EQ(channel->GetPlayTime(), 0.25f * static_cast<float>(frame)) << frame;
        }
        channel->Release();
        mount->Release();
    }
}

}  // namespace
}  // namespace ZelTest
