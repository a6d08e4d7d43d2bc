// A queued part load the host drops at any point (cancelled while queued, after its first step or
// once done, or overruled by a part taken off) leaves nothing of itself behind: a later load of
// the same part into the same slot, overruled in its turn, keeps no entry of it in the actor
// geometry, and a load that runs whole puts it on.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "Entity/Character/Actor.h"
#include "Host/RCInterfaceImpl.h"
#include "Interface/IActor.h"
#include "tests/Host/ActorGeometryEntries.h"
#include "tests/Host/WorkerFrameFixture.h"

namespace ZelTest {
namespace {

using QueuedPartDroppedTest = QueuedPartFrameTest;

TEST_F(QueuedPartDroppedTest, ALaterLoadOfTheSamePartIsOverruledWhole) {
    enum class Drop { CancelQueued, CancelBegun, CancelDone, RemoveBegun, ReleaseActorBegun };
    constexpr const char* kQueued = "other0.bp3";
    struct Case {
        const char* what;
        Drop drop;
        int cancelAnswer;  // CancelTask's answer, where the drop is a cancel
    };
    const Case cases[] = {
        {"cancelled while queued", Drop::CancelQueued, -1},
        {"cancelled after its first step", Drop::CancelBegun, 2},
        {"cancelled once done", Drop::CancelDone, 3},
        {"its part taken off after its first step", Drop::RemoveBegun, 0},
        {"its actor released after its first step", Drop::ReleaseActorBegun, 0},
    };
    Render()->DoCommand(17, "true", 0, nullptr, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZelI::IActor* actor = Dressed(2);
        ASSERT_NE(actor, nullptr);
        actor->RemoveBodyPart(0);
        const std::int32_t first = actor->SetBodyPartEx(0, kQueued, 0);
        ASSERT_GT(first, 0);
        const auto task = static_cast<std::uint32_t>(first);
        if (c.drop == Drop::CancelQueued) {
            EXPECT_EQ(Render()->CancelTask(task, nullptr), c.cancelAnswer);
        }
        if (c.drop != Drop::CancelQueued && c.drop != Drop::CancelDone)
            RunFirstStep(task);
        if (c.drop == Drop::CancelBegun) {
            EXPECT_EQ(Render()->CancelTask(task, nullptr), c.cancelAnswer);
        }
        if (c.drop == Drop::RemoveBegun)
            actor->RemoveBodyPart(0);
        if (c.drop == Drop::ReleaseActorBegun) {
            actor->Release();
            DrainWorker(*Render());
            actor = Dressed(2);
            ASSERT_NE(actor, nullptr);
            actor->RemoveBodyPart(0);
        }
        DrainWorker(*Render());
        if (c.drop == Drop::CancelDone) {
            EXPECT_EQ(Render()->CancelTask(task, nullptr), c.cancelAnswer);
            DrainWorker(*Render());
            // What it handed over was the host's: the part taken off is the host's own change.
            actor->RemoveBodyPart(0);
        } else {
            EXPECT_EQ(ListedPartMeshes(*actor, kQueued, 0), 0u);
        }

        // The same part again, overruled after its first step: no entry of it stays.
        const std::int32_t second = actor->SetBodyPartEx(0, kQueued, 0);
        ASSERT_GT(second, 0);
        RunFirstStep(static_cast<std::uint32_t>(second));
        actor->RemoveBodyPart(0);
        DrainWorker(*Render());
        EXPECT_EQ(ListedPartMeshes(*actor, kQueued, 0), 0u);
        EXPECT_TRUE(Zel::UnwrapInterface<Zel::Actor>(actor)->GetBodyPartName(0).empty());

        // And once more, run whole: the slot wears it.
        ASSERT_GT(actor->SetBodyPartEx(0, kQueued, 0), 0);
        DrainWorker(*Render());
        EXPECT_EQ(ListedPartMeshes(*actor, kQueued, 0), 1u);
        actor->Release();
        DrainWorker(*Render());
    }
    Render()->DoCommand(17, "false", 0, nullptr, 0);
}

}  // namespace
}  // namespace ZelTest
