// A queued material rebuild or body-part load of an actor while the host keeps drawing it, for
// ThreadSanitizer: the host draws a frame of the actor during each step the worker runs for the
// task, so whatever the task changes of the actor's pieces, render lists, body texture or bone
// states must be changed on the host's thread (or under a lock both sides take), never in the
// worker's step beside the frame.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "Core/threadio.h"
#include "Core/threadmng.h"
#include "Entity/Character/Actor.h"
#include "Host/RCInterfaceImpl.h"
#include "Interface/IActor.h"
#include "modelgen/ActorRecipe.h"
#include "modelgen/BoneScaleFiles.h"
#include "modelgen/ModelFiles.h"
#include "tests/Host/ActorFrameFixture.h"
#include "tests/Host/WorkerSteps.h"

namespace ZelTest {
namespace {

class ActorRebuildThreadTest : public ActorFrameFixture {
protected:
    // The dressed actor drawn once, with the worker idle after it.
    void SetUp() override {
        ActorFrameFixture::SetUp();
        actor_ = Dressed();
        ASSERT_NE(actor_, nullptr);
        PipeFrame(push_);
        DrainWorker(*Render());
        worker_ = Zel::threadmng::GetInstance()->GetThread(0);
        ASSERT_NE(worker_, nullptr);
    }

    ZelI::IActor* actor_ = nullptr;
    Zel::threadio* worker_ = nullptr;
    const std::function<void()> push_ = [this] { Render()->PushToPipe(actor_); };
};

TEST_F(ActorRebuildThreadTest, AQueuedMaterialRebuildLeavesTheFrameToTheHostsThread) {
    const std::uint32_t id = actor_->RebuildMaterialsAsyn(0);
    ASSERT_NE(id, 0u);
    const int state = DrawDuringEachStep(*Render(), *worker_, id, [&] { PipeFrame(push_); });
    // Done: collected by this query (7), or by a pump of the frame before it (9).
    EXPECT_TRUE(state == 7 || state == 9) << state;
    DrainWorker(*Render());
    PipeFrame(push_);
    EXPECT_GT(DrawCalls(), 0u);
}

// The part is taken, and the bone states rebuilt, on the host's side: the steps read nothing of
// the bone states the host's scale calls change.
TEST_F(ActorRebuildThreadTest, BoneScalesChangedWhileAQueuedPartLoadsLeaveTheStepAlone) {
    ASSERT_TRUE(ZelModelGen::WriteBodyPartFile(ZelModelGen::ActorBodyPart(0)).Save("other0.bp3"));
    {
        std::ofstream preset("spine_preset.xml");
        preset << ZelModelGen::WriteBoneScalePreset({{"Bip01 Spine", "2,2,2"}});
    }
    const char* parts[] = {"other0.bp3", "part0.bp3"};
    for (const char* part : parts) {
        const std::int32_t id = actor_->SetBodyPartEx(0, part, 0);
        ASSERT_GT(id, 0) << part;
        bool scaled = false;
        const auto scaleAndDraw = [&] {
            scaled = !scaled;
            if (scaled)
                actor_->ApplyBoneScalePreset("spine_preset.xml");
            else
                actor_->ResetBoneMatrices();
            actor_->UpdateFrame(0.016f);
            PipeFrame(push_);
        };
        const int state =
            DrawDuringEachStep(*Render(), *worker_, static_cast<std::uint32_t>(id), scaleAndDraw);
        EXPECT_TRUE(state == 7 || state == 9) << part << " " << state;
        DrainWorker(*Render());
        EXPECT_EQ(Zel::UnwrapInterface<Zel::Actor>(actor_)->GetBodyPartName(0), part);
    }
}

}  // namespace
}  // namespace ZelTest
