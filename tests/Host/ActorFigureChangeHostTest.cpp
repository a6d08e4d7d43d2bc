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

}  // namespace
}  // namespace ZelTest
