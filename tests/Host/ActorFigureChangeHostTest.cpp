// An actor whose face part changes its figure while it wears a cloth companion with shapes hung
// on its bones, physics on as a host has it: the shapes hang on the bones of the figure the actor
// has now, frame after frame, and the actor draws and goes whole.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "Entity/Character/Actor.h"
#include "Entity/Geometry/Bone.h"
#include "Entity/Geometry/Skeleton.h"
#include "Host/RCInterfaceImpl.h"
#include "Interface/IActor.h"
#include "Interface/IAnimationChannel.h"
#include "Physics/BoundBase.h"
#include "tests/Host/WorkerFrameFixture.h"

namespace ZelTest {
namespace {

class ActorFigureChangeTest : public QueuedPartFrameTest {
protected:
    // Every shape the actor hangs on a bone hangs on a bone of the figure it has now.
    static void ExpectShapesOnTheFigure(Zel::Actor& actor, std::size_t shapes) {
        Zel::Skeleton* figure = actor.GetSkeleton();
        ASSERT_NE(figure, nullptr);
        ASSERT_EQ(actor.GetBoneBounds().size(), shapes);
        for (const Zel::BoundBase* shape : actor.GetBoneBounds()) {
            const Zel::Bone* bone = shape->GetParentBone();
            ASSERT_NE(bone, nullptr);
            EXPECT_EQ(bone, figure->GetBone(static_cast<std::uint32_t>(bone->GetIndex())))
                << "a shape still hangs on a bone of the figure the actor had";
        }
    }
};

// The face part of figure kind 8 puts the face-bone figure on, part 2 the plain one back. The
// cloth companion of "coat.bp3" hangs a sphere on the spine.
TEST_F(ActorFigureChangeTest, ShapesOnTheBonesFollowTheNewFigure) {
    WriteSecondParts();
    Render()->SetPhysicsEnabled(1);
    struct Case {
        const char* what;
        const char* from;  // the face part worn while the coat is put on
        const char* to;    // the face part put on afterwards
        enum class How { AtOnce, Queued, Clone } how;  // Clone: CloneFrom an actor wearing `to`
    };
    using How = Case::How;
    const Case cases[] = {
        {"to the face-bone figure", "part2.bp3", "face8.bp3", How::AtOnce},
        {"to the face-bone figure, queued", "part2.bp3", "face8.bp3", How::Queued},
        {"to the face-bone figure, copied", "part2.bp3", "face8.bp3", How::Clone},
        {"back to the plain figure", "face8.bp3", "part2.bp3", How::AtOnce},
        {"back to the plain figure, queued", "face8.bp3", "part2.bp3", How::Queued},
        {"back to the plain figure, copied", "face8.bp3", "part2.bp3", How::Clone}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZelI::IActor* actor = Dressed(9);
        ASSERT_NE(actor, nullptr);
        ASSERT_TRUE(actor->SetBodyPart(2, c.from));
        ASSERT_TRUE(actor->SetBodyPart(5, "coat.bp3"));
        Zel::Actor& inside = *Zel::UnwrapInterface<Zel::Actor>(actor);
        ASSERT_EQ(inside.GetBodyPartName(14), "coat_cloth.bp3");
        const Zel::Skeleton* before = inside.GetSkeleton();
        const std::size_t shapes = inside.GetBoneBounds().size();
        ASSERT_GT(shapes, 0u);
        ExpectShapesOnTheFigure(inside, shapes);
        if (c.how == How::Queued) {
            ASSERT_GT(actor->SetBodyPartEx(2, c.to, 0), 0);
            DrainWorker(*Render());
        } else if (c.how == How::AtOnce) {
            ASSERT_TRUE(actor->SetBodyPart(2, c.to));
        } else {
            // The copy puts every part on before the figure follows the face part.
            ZelI::IActor* source = Dressed(9);
            ASSERT_NE(source, nullptr);
            ASSERT_TRUE(source->SetBodyPart(2, c.to));
            ASSERT_TRUE(source->SetBodyPart(5, "coat.bp3"));
            EXPECT_EQ(actor->CloneFrom(source), 1);
            source->Release();
        }
        ASSERT_EQ(inside.GetBodyPartName(2), c.to);
        ASSERT_NE(inside.GetSkeleton(), before);
        ExpectShapesOnTheFigure(inside, shapes);
        for (int frame = 0; frame < 3; ++frame) {
            actor->UpdateFrame(0.1f);
            Render()->StepPhysics(16);
            EXPECT_GT(DrawnPieces(actor), 0u);
        }
        actor->Release();
        DrainWorker(*Render());
    }
}

// A rider or its mount whose new face part, queued, is taken at a pump between the rider's update
// and the mount's in one frame, or copied from an actor wearing it: the figure it brings in is
// posed at once, and the rider's channel still moves by the frame's step, once, whichever of the
// two the host updates first. A copy starts the copying actor's actions again from their start:
// a rider copied inside the frame shows its action's start until the next frame's step.
TEST_F(ActorFigureChangeTest, AFigureTakenBetweenARidersAndItsMountsUpdatesStepsTheRiderOnce) {
    struct Case {
        const char* what;
        bool riderFirst;
        bool mountRefigured;  // else the rider
        bool copied;          // CloneFrom an actor wearing the face part, else queued
    };
    const Case cases[] = {{"rider first, rider's face queued", true, false, false},
                          {"mount first, rider's face queued", false, false, false},
                          {"rider first, mount's face queued", true, true, false},
                          {"mount first, mount's face queued", false, true, false},
                          {"rider first, rider's face copied", true, false, true},
                          {"mount first, rider's face copied", false, false, true},
                          {"rider first, mount's face copied", true, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZelI::IActor* rider = Dressed(3);
        ZelI::IActor* mount = Dressed(3);
        ZelI::IActor* source = Dressed(3);
        ASSERT_NE(rider, nullptr);
        ASSERT_NE(mount, nullptr);
        ASSERT_NE(source, nullptr);
        ASSERT_TRUE(source->SetBodyPart(2, "face8.bp3"));
        ZelI::IActor* refigured = c.mountRefigured ? mount : rider;
        rider->AttachTo(mount);
        ZelI::IAnimationChannel* channel = rider->GetChannel(1);
        ASSERT_NE(channel, nullptr);
        channel->Reset();
        channel->SetBlendInTime(0.0f);
        ASSERT_EQ(channel->PlayAction("walk", true), 0);
        for (int frame = 1; frame <= 3; ++frame) {
            if (frame == 2 && !c.copied) {
                ASSERT_GT(refigured->SetBodyPartEx(2, "face8.bp3", 0), 0);
            }
            (c.riderFirst ? rider : mount)->UpdateFrame(0.25f);
            if (frame == 2 && c.copied) {
                EXPECT_EQ(refigured->CloneFrom(source), 1);
            } else if (frame == 2) {
                DrainWorker(*Render());
            }
            (c.riderFirst ? mount : rider)->UpdateFrame(0.25f);
            PipeFrame([&] { Render()->PushToPipe(mount); });
            // The steps since the channel last started: the frame's own, once.
            const int steps = c.copied && !c.mountRefigured && frame >= 2 ? frame - 2 : frame;
            EXPECT_FLOAT_EQ(channel->GetPlayTime(), 0.25f * static_cast<float>(steps)) << frame;
        }
        EXPECT_EQ(Zel::UnwrapInterface<Zel::Actor>(refigured)->GetBodyPartName(2), "face8.bp3");
        channel->Release();
        source->Release();
        rider->Release();
        mount->Release();
        DrainWorker(*Render());
    }
}

}  // namespace
}  // namespace ZelTest
