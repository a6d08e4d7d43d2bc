// A host's direct actor calls made while a queued part load or level of the same actor is under
// way: the actor ends whole, wearing what its slots name, and a setting the host gave at once
// after queuing another holds.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "Entity/Character/Actor.h"
#include "Host/RCInterfaceImpl.h"
#include "Interface/IActor.h"
#include "modelgen/ActorRecipe.h"
#include "modelgen/ModelFiles.h"
#include "tests/Host/ActorGeometryEntries.h"
#include "tests/Host/WorkerFrameFixture.h"

namespace ZelTest {
namespace {

class ActorDirectAfterQueuedTest : public QueuedPartFrameTest {
protected:
    void SetUp() override {
        QueuedPartFrameTest::SetUp();
        ASSERT_TRUE(
            ZelModelGen::WriteBodyPartFile(ZelModelGen::ActorBodyPart(0)).Save("third0.bp3"));
    }
    // Once the worker is drained, slot 0 of the actor wears the part named, the actor geometry
    // lists that part once and no other part of the slot (the source wears "part0.bp3" there),
    // and the actor draws as the source does; then both go.
    void ExpectWearsThenRelease(ZelI::IActor* actor, ZelI::IActor* source, const std::string& part,
                                const char* what) {
        DrainWorker(*Render());
        const std::string worn = Zel::UnwrapInterface<Zel::Actor>(actor)->GetBodyPartName(0);
        EXPECT_EQ(worn, part) << what;
        for (const std::string name : {"part0.bp3", "other0.bp3", "third0.bp3"}) {
            const std::uint32_t expected =
                (worn == name ? 1u : 0u) + (name == "part0.bp3" ? 1u : 0u);
            EXPECT_EQ(ListedPartMeshes(*actor, name, 0), expected)
                << what << ": " << name << " (worn " << worn << ")";
        }
        EXPECT_EQ(DrawnPieces(actor), DrawnPieces(source)) << what;
        actor->Release();
        source->Release();
        DrainWorker(*Render());
    }
};

TEST_F(ActorDirectAfterQueuedTest, ADirectCallBetweenAQueuedPartsStepsLeavesTheActorWhole) {
    // The direct call, made after the queued load of "other0.bp3" into slot 0 has run its first
    // step on the loading thread and before the host's thread takes the part. A part the host
    // set at once after queuing the load, or took from a clone, is its last word on the slot.
    struct Case {
        const char* what;
        std::function<void(ZelI::IActor& actor, ZelI::IActor& source)> call;
        const char* worn;  // what slot 0 wears once the worker is drained
    };
    const Case cases[] = {
        {"another part set at once",
         [](ZelI::IActor& a, ZelI::IActor&) { EXPECT_TRUE(a.SetBodyPart(0, "third0.bp3")); },
         "third0.bp3"},
        {"the part it wore before",
         [](ZelI::IActor& a, ZelI::IActor&) { EXPECT_TRUE(a.SetBodyPart(0, "part0.bp3")); },
         "part0.bp3"},
        {"a clone of another actor",
         [](ZelI::IActor& a, ZelI::IActor& s) { EXPECT_EQ(a.CloneFrom(&s), 1); }, "part0.bp3"},
        {"a clone through the extended call",
         [](ZelI::IActor& a, ZelI::IActor& s) { EXPECT_EQ(a.CloneFromEx(&s, 0, 0), 1); },
         "part0.bp3"},
        {"materials rebuilt", [](ZelI::IActor& a, ZelI::IActor&) { a.RebuildMaterials(); },
         "other0.bp3"},
        {"cloth rebuilt", [](ZelI::IActor& a, ZelI::IActor&) { a.RebuildCloth(); }, "other0.bp3"},
        {"the same part set at once",
         [](ZelI::IActor& a, ZelI::IActor&) { EXPECT_TRUE(a.SetBodyPart(0, "other0.bp3")); },
         "other0.bp3"},
    };
    // The call made before the loading thread began the load, or between its steps.
    for (const bool began : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(began ? "after the load began" : "before the load began");
            ZelI::IActor* source = Dressed(9);
            ZelI::IActor* actor = Dressed(9);
            ASSERT_NE(source, nullptr) << c.what;
            ASSERT_NE(actor, nullptr) << c.what;
            const std::int32_t id = actor->SetBodyPartEx(0, "other0.bp3", 0);
            ASSERT_GT(id, 0) << c.what;
            if (began)
                RunFirstStep(static_cast<std::uint32_t>(id));
            c.call(*actor, *source);
            // A frame between the call and the part's take.
            DrawnPieces(actor);
            ExpectWearsThenRelease(actor, source, c.worn, c.what);
        }
    }
}

TEST_F(ActorDirectAfterQueuedTest, TheLevelACloneCopiesHoldsOverALevelQueuedBeforeIt) {
    enum class Order { QueuedThenClone, QueuedThenCloneEx, CloneThenQueued };
    struct Case {
        const char* what;
        Order order;
        float lodAfter;
    };
    const Case cases[] = {
        {"queued, then cloned", Order::QueuedThenClone, 0.6f},
        {"queued, then cloned through the extended call", Order::QueuedThenCloneEx, 0.6f},
        {"cloned, then queued", Order::CloneThenQueued, 0.3f},
    };
    for (const Case& c : cases) {
        ZelI::IActor* source = Dressed(2);
        ZelI::IActor* actor = Dressed(2);
        ASSERT_NE(source, nullptr) << c.what;
        ASSERT_NE(actor, nullptr) << c.what;
        source->SetLod(0.6f);
        if (c.order == Order::CloneThenQueued) {
            EXPECT_EQ(actor->CloneFrom(source), 1) << c.what;
        }
        ASSERT_NE(actor->SetLodAsyn(0.3f, 0), 0u) << c.what;
        if (c.order == Order::QueuedThenClone) {
            EXPECT_EQ(actor->CloneFrom(source), 1) << c.what;
        } else if (c.order == Order::QueuedThenCloneEx) {
            EXPECT_EQ(actor->CloneFromEx(source, 0, 0), 1) << c.what;
        }
        DrainWorker(*Render());
        EXPECT_FLOAT_EQ(actor->GetLod(), c.lodAfter) << c.what;
        actor->Release();
        source->Release();
        DrainWorker(*Render());
    }
}

TEST_F(ActorDirectAfterQueuedTest,
       AnUrgentLoadOfTheSlotQueuedWhileAnotherLoadsLeavesTheActorWhole) {
    struct Case {
        const char* what;
        bool waitForIt;  // the host sets the part in queued mode and waits for it
    };
    const Case cases[] = {
        {"queued first in line", false},
        {"set and waited for", true},
    };
    for (const Case& c : cases) {
        ZelI::IActor* source = Dressed(9);
        ZelI::IActor* actor = Dressed(9);
        ASSERT_NE(source, nullptr) << c.what;
        ASSERT_NE(actor, nullptr) << c.what;
        const std::int32_t id = actor->SetBodyPartEx(0, "other0.bp3", 0);
        ASSERT_GT(id, 0) << c.what;
        RunFirstStep(static_cast<std::uint32_t>(id));
        if (c.waitForIt) {
            Render()->DoCommand(17, "true", 0, nullptr, 0);  // queued mode
            EXPECT_TRUE(actor->SetBodyPart(0, "third0.bp3")) << c.what;
            Render()->DoCommand(17, "false", 0, nullptr, 0);
        } else {
            EXPECT_GT(actor->SetBodyPartEx(0, "third0.bp3", 2), 0) << c.what;
        }
        DrawnPieces(actor);
        ExpectWearsThenRelease(actor, source, "third0.bp3", c.what);
    }
}

TEST_F(ActorDirectAfterQueuedTest, APartChangeBetweenProcessingAndDrawingAPipeDrawsWhole) {
    // The change, made after the pipe holding the actor was processed and before it is drawn;
    // the frame after it draws the actor as the source wearing what the change put on.
    struct Case {
        const char* what;
        std::function<void(ZelI::IActor& actor, ZelI::IActor& source)> change;
        int sourceParts;  // the parts 0 to n - 1 the source wears
    };
    const Case cases[] = {
        {"a part taken off",
         [](ZelI::IActor& a, ZelI::IActor& s) {
             a.RemoveBodyPart(8);
             s.RemoveBodyPart(8);
         },
         9},
        {"a part set at once",
         [](ZelI::IActor& a, ZelI::IActor&) { a.SetBodyPart(0, "third0.bp3"); }, 9},
        {"a clone", [](ZelI::IActor& a, ZelI::IActor& s) { a.CloneFrom(&s); }, 2},
        {"materials rebuilt", [](ZelI::IActor& a, ZelI::IActor&) { a.RebuildMaterials(); }, 9},
        {"a queued part taken",
         [this](ZelI::IActor& a, ZelI::IActor&) {
             const std::int32_t id = a.SetBodyPartEx(0, "other0.bp3", 0);
             ASSERT_GT(id, 0);
             DrainWorker(*Render());
         },
         9},
    };
    for (const Case& c : cases) {
        ZelI::IActor* source = Dressed(c.sourceParts);
        ZelI::IActor* actor = Dressed(9);
        ASSERT_NE(source, nullptr) << c.what;
        ASSERT_NE(actor, nullptr) << c.what;
        actor->UpdateFrame(0.0f);
        PipeFrame([&] { Render()->PushToPipe(actor); }, nullptr,
                  [&] { c.change(*actor, *source); });
        EXPECT_EQ(DrawnPieces(actor), DrawnPieces(source)) << c.what;
        actor->Release();
        source->Release();
        DrainWorker(*Render());
    }
}

}  // namespace
}  // namespace ZelTest
