// The host's frame drawn while loading thread 0 runs a step of queued work, for ThreadSanitizer:
// the first step of a queued part change and the step of a queued release run while the host
// draws (or clears the pipes of) the very object the work is about. The frame never takes the
// main lock, so whatever the step changes of what the frame reads would race with it.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "Core/threadio.h"
#include "Core/itask.h"
#include "Core/threadmng.h"
#include "Entity/Character/Actor.h"
#include "Host/ActorTasks.h"
#include "Host/RCInterfaceImpl.h"
#include "Interface/IActor.h"
#include "Interface/IModel.h"
#include "Interface/IProxyFactory.h"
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
    // The pump that begins the task's first step, then draw() on the host's thread, the step
    // beginning only once the host waits for it after draw(): nothing but the wait orders the
    // step after the frame's calls.
    void DrawWhileTheFirstStepRuns(std::uint32_t id, const std::function<void()>& draw) {
        PumpToBeforeFirstStep(*Render(), *Worker(), id);
        MainLockHolder holder;
        ASSERT_EQ(Render()->GetTaskState(id), Zel::itask::kBegin);
        holder.LetGoOnceAsleep();
        draw();
        ASSERT_EQ(Worker()->WaitForPark(INFINITE), 1);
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
        DrawWhileTheFirstStepRuns(static_cast<std::uint32_t>(id), [&] {
            for (int frame = 0; frame < 3; ++frame) {
                actor->UpdateFrame(0.016f);
                PipeFrame([&] { Render()->PushToPipe(actor); });
            }
        });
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
        DrawWhileTheFirstStepRuns(id, [&] { ClosePipe(); });
        DrainWorker(*Render());
        EXPECT_FALSE(model->IsValid()) << "round " << round;
    }
}

// A queued model load cancelled after its model was made gives the model back in its cancel step,
// on the loading thread, while the host draws another model: the frame's holdings stay the host
// thread's, the model leaves the scene at the host's pump.
TEST_F(WorkerFrameThreadTest, AQueuedModelLoadCancelledBesideTheFramesLeavesTheFrameToTheHost) {
    const std::string cube = ZelDemo::HostModelName("models/textured_cube.dm3");
    std::unique_ptr<ZelI::IProxyFactory> factory(CreateIProxyFactory());
    ASSERT_NE(factory, nullptr);
    ZelI::IModel* drawn = Render()->CreateModel(cube.c_str(), 0);
    ASSERT_NE(drawn, nullptr);
    for (int round = 0; round < 3; ++round) {
        const std::uint32_t entities = EntitiesInUse(*factory);
        ZelI::IModel* slot = nullptr;
        const std::uint32_t id = Render()->CreateModelAsyn(cube.c_str(), &slot, 0);
        ASSERT_NE(id, 0u);
        const int state = PumpUntilState(*Render(), id, Zel::itask::kSubTask);
        ASSERT_TRUE(state == Zel::itask::kSubTask || state == Zel::itask::kEnd) << state;
        ASSERT_EQ(Render()->CancelTask(id, nullptr), 2);
        ASSERT_EQ(Worker()->WaitForPark(INFINITE), 1);
        {
            MainLockHolder holder;
            Render()->GetTaskState(id);  // hands the cancel step to the worker
            holder.LetGoOnceAsleep();
            for (int frame = 0; frame < 3; ++frame)
                PipeFrame([&] { Render()->PushToPipe(drawn); });
            ASSERT_EQ(Worker()->WaitForPark(INFINITE), 1);
        }
        DrainWorker(*Render());
        EXPECT_EQ(slot, nullptr) << "round " << round;
        EXPECT_EQ(EntitiesInUse(*factory), entities) << "round " << round;
    }
    drawn->Release();
}

TEST_F(WorkerFrameThreadTest, FramesDrawnWhileAQueuedCloneStepsReadNothingTheWorkerChanges) {
    WriteActorRecipe();
    const float eye[3] = {0.9f, -1.9f, 1.2f}, at[3] = {0.0f, 0.0f, 0.85f}, up[3] = {0, 0, 1};
    Render()->LookAt(eye, at, up);
    Render()->UpdateCameras();
    ZelI::IActor* actors[2] = {};
    for (int a = 0; a < 2; ++a) {
        actors[a] = Render()->CreateActor(
            (std::filesystem::current_path() / "actor.act").string().c_str(), 0, 0);
        ASSERT_NE(actors[a], nullptr);
        for (int n = 0; n < (a == 0 ? 9 : 2); ++n)
            ASSERT_TRUE(actors[a]->SetBodyPart(n, ("part" + std::to_string(n) + ".bp3").c_str()));
        actors[a]->Show();
    }
    ZelI::IActor* destination = actors[1];
    Zel::ActorCloneTaskParameter record;
    record.destination = Zel::UnwrapInterface<Zel::Actor>(destination);
    record.source = Zel::UnwrapInterface<Zel::Actor>(actors[0]);
    const std::uint32_t id = Worker()->CreateTask(Zel::kActorCloneTaskType, &record, 0);
    ASSERT_NE(id, 0u);
    const auto draw = [&] {
        destination->UpdateFrame(0.016f);
        PipeFrame([&] { Render()->PushToPipe(destination); });
    };
    DrawWhileTheFirstStepRuns(id, draw);
    // The pump that carries out a step's host side also begins the next step, so the later
    // steps run beside the frame as the worker's timing has it.
    for (int step = 1; step <= Zel::ActorCloneTask::kLastCloneStep; ++step) {
        Render()->GetTaskState(id);
        draw();
        ASSERT_EQ(Worker()->WaitForPark(INFINITE), 1);
    }
    DrainWorker(*Render());
    EXPECT_EQ(record.destination->GetBodyPartName(8), "part8.bp3");
    for (ZelI::IActor* actor : actors) actor->Release();
}

}  // namespace
}  // namespace ZelTest
