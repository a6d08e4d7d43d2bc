// The host's last word on an actor's queued part changes: a part load the host cancels after it
// began, or whose slot the host takes the part off while the load is under way, leaves the slot
// as the host left it, and the actor geometry keeps no entry of the part; a clone cancelled after
// it began carries out no further step.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "Core/threadio.h"
#include "Core/threadmng.h"
#include "Entity/Character/Actor.h"
#include "Host/ActorTasks.h"
#include "Host/RCInterfaceImpl.h"
#include "Interface/IActor.h"
#include "tests/Host/ActorGeometryEntries.h"
#include "tests/Host/WorkerFrameFixture.h"

namespace ZelTest {
namespace {

using QueuedPartWordTest = QueuedPartFrameTest;

TEST_F(QueuedPartWordTest, AQueuedPartLoadYieldsToTheHostsLaterCancelOrRemoval) {
    enum class Word { None, CancelAfterBegin, RemoveBeforeBegin, RemoveAfterBegin, RemoveFirst };
    struct Case {
        const char* what;
        const char* part;
        Word word;
        bool worn;  // slot 0 wears a part once the worker is drained
    };
    const Case cases[] = {
        {"the load alone", "other0.bp3", Word::None, true},
        {"cancelled after it began", "other0.bp3", Word::CancelAfterBegin, false},
        {"taken off before it began", "other0.bp3", Word::RemoveBeforeBegin, false},
        {"taken off while it loads", "other0.bp3", Word::RemoveAfterBegin, false},
        {"taken off before it was queued", "other0.bp3", Word::RemoveFirst, true},
    };
    for (const Case& c : cases) {
        ZelI::IActor* actor = Dressed(9);
        ASSERT_NE(actor, nullptr) << c.what;
        const ULONGLONG dressed = DrawnPieces(actor);
        // Slot 0 starts empty, so that a part put on shows in the draws.
        actor->RemoveBodyPart(0);
        const ULONGLONG bare = DrawnPieces(actor);
        ASSERT_LT(bare, dressed) << c.what;
        if (c.word == Word::RemoveFirst)
            actor->RemoveBodyPart(0);
        ASSERT_EQ(ListedPartMeshes(*actor, c.part, 0), 0u) << c.what;

        const std::int32_t id = actor->SetBodyPartEx(0, c.part, 0);
        ASSERT_GT(id, 0) << c.what;
        const auto task = static_cast<std::uint32_t>(id);
        if (c.word == Word::RemoveBeforeBegin)
            actor->RemoveBodyPart(0);
        RunFirstStep(task);
        if (c.word == Word::CancelAfterBegin) {
            EXPECT_EQ(Render()->CancelTask(task, nullptr), 2) << c.what;
        }
        if (c.word == Word::RemoveAfterBegin)
            actor->RemoveBodyPart(0);
        DrainWorker(*Render());
        // A part the slot does not wear is not kept in the actor geometry either.
        EXPECT_EQ(ListedPartMeshes(*actor, c.part, 0), c.worn ? 1u : 0u) << c.what;

        EXPECT_EQ(DrawnPieces(actor), c.worn ? dressed : bare) << c.what;
        EXPECT_EQ(Zel::UnwrapInterface<Zel::Actor>(actor)->GetBodyPartName(0),
                  c.worn ? std::string(c.part) : std::string())
            << c.what;
        // The slot takes a part again afterwards.
        EXPECT_TRUE(actor->SetBodyPart(0, "part0.bp3")) << c.what;
        EXPECT_EQ(DrawnPieces(actor), dressed) << c.what;
        actor->Release();
    }
}

TEST_F(QueuedPartWordTest, AQueuedCloneCancelledAfterItBeganChangesNothingMore) {
    QueuedClone clone;
    ASSERT_NO_FATAL_FAILURE(QueueClone(clone));
    RunFirstStep(clone.id);
    EXPECT_EQ(Render()->CancelTask(clone.id, nullptr), 2);
    DrainWorker(*Render());

    EXPECT_NE(clone.out, 42);
    EXPECT_EQ(DrawnPieces(clone.destination), clone.own);
    for (std::uint32_t n = 2; n < 9; ++n)
        EXPECT_EQ(clone.record.destination->GetBodyPartName(n), "") << n;
    clone.destination->Release();
    clone.source->Release();
}

}  // namespace
}  // namespace ZelTest
