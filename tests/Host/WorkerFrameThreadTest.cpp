// The host's frame drawn while loading thread 0 runs a step of queued work, for ThreadSanitizer:
// the first step of a queued part change and the step of a queued release run while the host
// draws (or clears the pipes of) the very object the work is about. The frame never takes the
// main lock, so whatever the step changes of what the frame reads would race with it.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "Core/threadio.h"
#include "Core/threadmng.h"
#include "Interface/IActor.h"
#include "Interface/IModel.h"
#include "demo/DemoDataTree.h"
#include "modelgen/ActorRecipe.h"
#include "modelgen/ModelFiles.h"
#include "tests/Host/HostWindowFixture.h"
#include "tests/Host/WorkerSteps.h"

namespace ZelTest {
namespace {

class WorkerFrameThreadTest : public OpenWindowTest {
protected:
    Zel::threadio* Worker() { return Zel::threadmng::GetInstance()->GetThread(0); }
    void OpenPipe(ZelI::IMoveObject* object) {
        Render()->FrameBegin();
        Render()->Clear();
        Render()->PushNewPipe(0, 0, 0, 0, 0);
        Render()->PushToPipe(object);
        Render()->ProcessCurrentPipe();
        Render()->RenderPushedPipes();
    }
    void ClosePipe() {
        Render()->CleanPushedObjsAndSubModels();
        Render()->RenderTransparentPipeline();
        Render()->ClearTransparentPipeline();
        Render()->FrameEnd();
        Render()->SwapBuffer();
    }
};

TEST_F(WorkerFrameThreadTest, FramesDrawnWhileAQueuedPartLoadsReadNothingTheWorkerChanges) {
    WriteActorRecipe();
    ASSERT_TRUE(ZelModelGen::WriteBodyPartFile(ZelModelGen::ActorBodyPart(0)).Save("other0.bp3"));
    const float eye[3] = {0.9f, -1.9f, 1.2f}, at[3] = {0.0f, 0.0f, 0.85f}, up[3] = {0, 0, 1};
    Render()->LookAt(eye, at, up);
    Render()->UpdateCameras();
    ZelI::IActor* actor = Render()->CreateActor(
        (std::filesystem::current_path() / "actor.act").string().c_str(), 0, 0);
    ASSERT_NE(actor, nullptr);
    for (int n = 0; n < 9; ++n)
        ASSERT_TRUE(actor->SetBodyPart(n, ("part" + std::to_string(n) + ".bp3").c_str()));
    actor->Show();
    const char* parts[] = {"other0.bp3", "part0.bp3", "missing0.bp3"};
    for (const char* part : parts) {
        actor->UpdateFrame(0.0f);
        PipeFrame([&] { Render()->PushToPipe(actor); });
        const std::int32_t id = actor->SetBodyPartEx(0, part, 0);
        ASSERT_GT(id, 0) << part;
        ASSERT_EQ(PumpToFirstStep(*Render(), static_cast<std::uint32_t>(id)), 3);
        for (int frame = 0; frame < 3; ++frame) {
            actor->UpdateFrame(0.016f);
            PipeFrame([&] { Render()->PushToPipe(actor); });
        }
        ASSERT_EQ(Worker()->WaitForPark(INFINITE), 1);
        DrainWorker(*Render());
    }
    actor->Release();
}

TEST_F(WorkerFrameThreadTest, AQueuedReleaseOfAModelInTheOpenPipeLeavesThePipeToTheHost) {
    const std::string cube = ZelDemo::HostModelName("models/textured_cube.dm3");
    for (int round = 0; round < 3; ++round) {
        ZelI::IModel* model = Render()->CreateModel(cube.c_str(), 0);
        ASSERT_NE(model, nullptr);
        OpenPipe(model);
        const std::uint32_t id = Render()->ReleaseObjectAsyn(model);
        ASSERT_NE(id, 0u);
        ASSERT_EQ(PumpToFirstStep(*Render(), id), 3);
        ClosePipe();
        ASSERT_EQ(Worker()->WaitForPark(INFINITE), 1);
        DrainWorker(*Render());
        EXPECT_FALSE(model->IsValid()) << "round " << round;
    }
}

}  // namespace
}  // namespace ZelTest
