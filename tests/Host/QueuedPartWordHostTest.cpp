// The host's last word on an actor's queued part changes: a part load the host cancels after it
// began, or whose slot the host takes the part off or puts another part on (itself or by a clone)
// while the load is under way, leaves the slot as the host left it, in direct and in queued mode,
// and the actor geometry keeps no entry of the part; a clone cancelled after it began carries out
// no further step.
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

TEST_F(QueuedPartWordTest, AQueuedPartLoadYieldsToTheHostsLaterCancelRemovalOrSet) {
    enum class Word {
        None,
        CancelAfterBegin,
        RemoveBeforeBegin,
        RemoveAfterBegin,
        RemoveFirst,
        SetBeforeBegin,
        SetAfterBegin,
        SetFirst,
        SetOtherSlot,
        SetNoName,
        CloneAfterBegin,
    };
    constexpr const char* kQueued = "other0.bp3";
    constexpr const char* kSet = "part0.bp3";
    struct Case {
        const char* what;
        Word word;
        const char* wears;  // the part slot 0 wears once the worker is drained; null: none
    };
    const Case cases[] = {
        {"the load alone", Word::None, kQueued},
        {"cancelled after it began", Word::CancelAfterBegin, nullptr},
        {"taken off before it began", Word::RemoveBeforeBegin, nullptr},
        {"taken off while it loads", Word::RemoveAfterBegin, nullptr},
        {"taken off before it was queued", Word::RemoveFirst, kQueued},
        {"another part put on before it began", Word::SetBeforeBegin, kSet},
        {"another part put on while it loads", Word::SetAfterBegin, kSet},
        {"another part put on before it was queued", Word::SetFirst, kQueued},
        {"a part put on another slot", Word::SetOtherSlot, kQueued},
        {"an empty name given for the slot", Word::SetNoName, nullptr},
        {"the actor cloned from one wearing another part while it loads", Word::CloneAfterBegin,
         kSet},
    };
    for (const bool queued : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (queued ? ", queued mode" : ", direct mode"));
            Render()->DoCommand(17, queued ? "true" : "false", 0, nullptr, 0);
            ZelI::IActor* actor = Dressed(9);
            ASSERT_NE(actor, nullptr);
            const ULONGLONG dressed = DrawnPieces(actor);
            // Slot 0 starts empty, so that a part put on shows in the draws.
            actor->RemoveBodyPart(0);
            const ULONGLONG bare = DrawnPieces(actor);
            ASSERT_LT(bare, dressed);
            if (c.word == Word::RemoveFirst)
                actor->RemoveBodyPart(0);
            if (c.word == Word::SetFirst) {
                EXPECT_TRUE(actor->SetBodyPart(0, kSet));
            }
            ASSERT_EQ(ListedPartMeshes(*actor, kQueued, 0), 0u);
            ZelI::IActor* source = c.word == Word::CloneAfterBegin ? Dressed(9) : nullptr;

            const std::int32_t id = actor->SetBodyPartEx(0, kQueued, 0);
            ASSERT_GT(id, 0);
            const auto task = static_cast<std::uint32_t>(id);
            // The host's word between the queuing and the load's first step.
            if (c.word == Word::RemoveBeforeBegin)
                actor->RemoveBodyPart(0);
            if (c.word == Word::SetBeforeBegin) {
                EXPECT_TRUE(actor->SetBodyPart(0, kSet));
            }
            if (c.word == Word::SetOtherSlot) {
                EXPECT_TRUE(actor->SetBodyPart(1, "part1.bp3"));
            }
            if (c.word == Word::SetNoName) {
                EXPECT_FALSE(actor->SetBodyPart(0, ""));
            }
            // In queued mode a part the host puts on runs through the loading thread, which
            // may carry the queued load along; its first step is then behind it.
            const bool pumped = queued && (c.word == Word::SetBeforeBegin ||
                                           c.word == Word::SetOtherSlot ||
                                           c.word == Word::SetNoName);
            if (!pumped)
                RunFirstStep(task);
            // Its word while the load is under way.
            if (c.word == Word::CancelAfterBegin) {
                EXPECT_EQ(Render()->CancelTask(task, nullptr), 2);
            }
            if (c.word == Word::RemoveAfterBegin)
                actor->RemoveBodyPart(0);
            if (c.word == Word::SetAfterBegin) {
                EXPECT_TRUE(actor->SetBodyPart(0, kSet));
            }
            if (c.word == Word::CloneAfterBegin) {
                EXPECT_EQ(actor->CloneFrom(source), 1);
            }
            DrainWorker(*Render());
            // A part the slot does not wear is not kept in the actor geometry either.
            const bool wearsQueued = c.wears == kQueued;
            EXPECT_EQ(ListedPartMeshes(*actor, kQueued, 0), wearsQueued ? 1u : 0u);

            EXPECT_EQ(DrawnPieces(actor), c.wears ? dressed : bare);
            EXPECT_EQ(Zel::UnwrapInterface<Zel::Actor>(actor)->GetBodyPartName(0),
                      c.wears ? std::string(c.wears) : std::string());
            // The slot takes a part again afterwards.
            EXPECT_TRUE(actor->SetBodyPart(0, kSet));
            EXPECT_EQ(DrawnPieces(actor), dressed);
            actor->Release();
            if (source)
                source->Release();
            DrainWorker(*Render());
        }
    Render()->DoCommand(17, "false", 0, nullptr, 0);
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
