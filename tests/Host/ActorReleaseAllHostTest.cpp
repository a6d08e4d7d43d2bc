// Every entity released while an actor's queued part or level is under way: the actor the host
// makes next, whatever it reuses, wears only what its own host gave it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "Entity/Character/Actor.h"
#include "Host/RCInterfaceImpl.h"
#include "Interface/IActor.h"
#include "tests/Host/WorkerFrameFixture.h"

namespace ZelTest {
namespace {

using ActorReleaseAllTest = QueuedPartFrameTest;

TEST_F(ActorReleaseAllTest, TheNextActorWearsNothingOfAQueuedPartItsPredecessorLeft) {
    struct Case {
        const char* what;
        bool began;  // the worker ran the load's first step before the release
    };
    const Case cases[] = {{"released while queued", false}, {"released once it began", true}};
    for (const Case& c : cases) {
        ZelI::IActor* actor = Dressed(1);
        ASSERT_NE(actor, nullptr) << c.what;
        const std::int32_t id = actor->SetBodyPartEx(0, "other0.bp3", 0);
        ASSERT_GT(id, 0) << c.what;
        ASSERT_NE(actor->SetLodAsyn(0.7f, 0), 0u) << c.what;
        if (c.began)
            RunFirstStep(static_cast<std::uint32_t>(id));
        Render()->ReleaseAllEntities();
        ZelI::IActor* next = Dressed(1);
        ASSERT_NE(next, nullptr) << c.what;
        next->SetLod(0.2f);
        DrainWorker(*Render());
        const Zel::Actor& worn = *Zel::UnwrapInterface<Zel::Actor>(next);
        EXPECT_EQ(worn.GetBodyPartName(0), "part0.bp3") << c.what;
        EXPECT_FLOAT_EQ(next->GetLod(), 0.2f) << c.what;
        // The slot still takes the part afterwards.
        EXPECT_TRUE(next->SetBodyPart(0, "other0.bp3")) << c.what;
        EXPECT_EQ(worn.GetBodyPartName(0), "other0.bp3") << c.what;
        next->Release();
        DrainWorker(*Render());
    }
}

}  // namespace
}  // namespace ZelTest
