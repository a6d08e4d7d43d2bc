// Host calls the task queue refuses, or answers as it can, where they come from inside its own
// work: calls that wait for the loading thread made on the loading thread itself (the host's effect
// manager loading an effect), a run to the end asked there for a task the host owns, a task asked
// about or cancelled from its own completion, and a collection left for a pump that never comes
// before the renderer goes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "Core/Globals.h"
#include "Interface/IGlobalEnvironment.h"
#include "Interface/IInsFactoryProxy.h"
#include "Interface/IModel.h"
#include "Interface/IProxyFactory.h"
#include "Interface/ZelEngine.h"
#include "fixtures/MaterialXmlFixtures.h"
#include "tests/Host/HostEffectManager.h"
#include "tests/Host/ToolFactoryFixture.h"

namespace ZelTest {
namespace {

// An effect manager whose load, on the loading thread, runs the host's call once.
class CallingEffectManager final : public HostEffectManager {
public:
    bool LoadEffect(ZelI::EffectLoadRequest* request) override {
        if (onLoad) {
            std::function<void()> call = std::move(onLoad);
            onLoad = nullptr;
            call();
        }
        return HostEffectManager::LoadEffect(request);
    }
    void CompleteEffect(void*) override {
        if (onComplete) {
            std::function<void()> call = std::move(onComplete);
            onComplete = nullptr;
            call();
        }
    }
    std::function<void()> onLoad;
    std::function<void()> onComplete;
};

class TaskQueueRefusalsHostTest : public OpenWindowTest {
protected:
    // Queues the effect load of manager_ and pumps until the worker holds nothing; answers the
    // task's id.
    std::uint32_t LoadEffectDrained() {
        slot_ = nullptr;
        const std::uint32_t id = Render()->CreateEffectAsyn("flame", &slot_, &manager_, 0);
        EXPECT_NE(id, 0u);
        DrainWorker(*Render());
        return id;
    }

    CallingEffectManager manager_;
    void* slot_ = nullptr;
};

TEST_F(TaskQueueRefusalsHostTest, CallsThatWaitForTheLoadingThreadAreRefusedFromAnEffectLoad) {
    const struct {
        const char* call;  // as the log names it
        std::function<int(ZelI::IRender&)> run;
        int refused;  // the answer of the refused call
    } cases[] = {
        {"DeleteRenderer", [](ZelI::IRender&) { return DeleteRenderer(); }, 0},
        {"StopWorker", [](ZelI::IRender& r) { return r.StopWorker(0); }, -1},
        {"WaitForIOTasks", [](ZelI::IRender& r) { return r.WaitForIOTasks(0); }, 0},
        {"RunTaskSync", [](ZelI::IRender& r) { return r.RunTaskSync(1, 0); }, -1},
    };
    Render()->SetSpecialEffectManager(&manager_);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        int answer = 12345;
        manager_.onLoad = [&] { answer = c.run(*Render()); };
        LoadEffectDrained();
        EXPECT_EQ(manager_.onLoad, nullptr) << "the load ran";
        EXPECT_EQ(answer, c.refused);
        EXPECT_EQ(slot_, &manager_) << "the effect was handed over";
        ASSERT_FALSE(G()->IsShutDown());
        EXPECT_NE(Log().find(std::string(c.call) + " called from the loading thread: refused"),
                  std::string::npos)
            << Log();
        // The loading thread still serves the host.
        ZelI::IModel* slot = nullptr;
        const std::uint32_t id = Render()->CreateModelAsyn(kCube, &slot, 0);
        ASSERT_NE(id, 0u);
        EXPECT_EQ(Render()->RunTaskSync(id, 0), 0);
        ASSERT_NE(slot, nullptr);
        slot->Release();
    }
    Render()->SetSpecialEffectManager(nullptr);
}

TEST_F(TaskQueueRefusalsHostTest, CallsOnTheTaskListsAreRefusedFromAnEffectLoad) {
    // The lists are the host thread's: read or changed from the loading thread they would race
    // the host's pumps. Each call is made while a cube's load waits in the queue behind the
    // effect; the cube's load then ends as if the call had not been made.
    const struct {
        const char* logged;  // the log's words for the refusal
        std::function<int(ZelI::IRender&, std::uint32_t cube)> run;
        int refused;
    } cases[] = {
        {"GetTaskState called from the loading thread: refused, the task lists are the host "
         "thread's",
         [](ZelI::IRender& r, std::uint32_t cube) { return r.GetTaskState(cube); }, -1},
        {"CancelTask called from the loading thread: refused, the task lists are the host "
         "thread's",
         [](ZelI::IRender& r, std::uint32_t cube) { return r.CancelTask(cube, nullptr); }, -1},
        {"threadio::CreateTask called on a worker's thread: refused, the task lists are the host "
         "thread's",
         [](ZelI::IRender& r, std::uint32_t) {
             ZelI::IModel* unused = nullptr;
             return static_cast<int>(r.CreateModelAsyn(kCube, &unused, 0));
         },
         0},
    };
    Render()->SetSpecialEffectManager(&manager_);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.logged);
        slot_ = nullptr;
        const std::uint32_t effect = Render()->CreateEffectAsyn("flame", &slot_, &manager_, 0);
        ASSERT_NE(effect, 0u);
        ZelI::IModel* cube = nullptr;
        const std::uint32_t cubeTask = Render()->CreateModelAsyn(kCube, &cube, 0);
        ASSERT_NE(cubeTask, 0u);
        int answer = 12345;
        manager_.onLoad = [&] { answer = c.run(*Render(), cubeTask); };
        EXPECT_EQ(Render()->RunTaskSync(cubeTask, 0), 0);
        DrainWorker(*Render());
        EXPECT_EQ(manager_.onLoad, nullptr) << "the load ran";
        EXPECT_EQ(answer, c.refused);
        EXPECT_EQ(slot_, &manager_) << "the effect was handed over";
        ASSERT_NE(cube, nullptr) << "the cube's load ended as if nothing had been asked";
        cube->Release();
        EXPECT_NE(Log().find(c.logged), std::string::npos) << Log();
        EXPECT_EQ(Render()->GetWorkerTaskCount(0), 0) << "nothing was queued from the step";
    }
    Render()->SetSpecialEffectManager(nullptr);
}

TEST_F(TaskQueueRefusalsHostTest, ARunToTheEndFromTheLoadingThreadLeavesTheTaskToTheHost) {
    ZelI::IModel* model = nullptr;
    const std::uint32_t id = Render()->CreateModelAsyn(kCube, &model, 0);
    ASSERT_NE(id, 0u);
    // Finished, never asked for: it waits for the host in the finished list.
    DrainWorker(*Render());
    ASSERT_NE(model, nullptr);

    int fromLoadingThread = 12345;
    manager_.onLoad = [&] { fromLoadingThread = Render()->RunTaskSync(id, 0); };
    LoadEffectDrained();
    EXPECT_EQ(fromLoadingThread, -1);
    EXPECT_NE(Log().find("RunTaskSync called from the loading thread: refused"), std::string::npos)
        << Log();
    EXPECT_EQ(Render()->RunTaskSync(id, 0), 0) << "the host collects its own task";
    EXPECT_EQ(Render()->GetTaskState(id), 9);
    model->Release();
}

TEST_F(TaskQueueRefusalsHostTest, ACancelFromTheTasksOwnCompletionAnswersAsForAFinishedTask) {
    std::uint32_t id = 0;
    std::vector<int> answers;
    manager_.onComplete = [&] {
        answers.push_back(Render()->GetTaskState(id));
        answers.push_back(Render()->CancelTask(id, nullptr));
        answers.push_back(Render()->CancelTask(id, nullptr));
        answers.push_back(Render()->GetTaskState(id));
    };
    slot_ = nullptr;
    id = Render()->CreateEffectAsyn("flame", &slot_, &manager_, 0);
    ASSERT_NE(id, 0u);
    DrainWorker(*Render());
    EXPECT_EQ(answers, (std::vector<int>{6, 3, 4, 29}));
    EXPECT_EQ(Render()->GetTaskState(id), 9) << "gone once its cancel step ran";
    EXPECT_EQ(Render()->GetWorkerTaskCount(0), 0);
}

TEST_F(TaskQueueRefusalsHostTest, ARunToTheEndOfATaskItsCompletionCancelsAnswersItsResult) {
    // The task ended before its completion cancelled it: the wait answers its result, and what it
    // handed over is the host's; the id then answers the cancel still to run its step, then no
    // task.
    std::uint32_t id = 0;
    int cancel = 0;
    manager_.onComplete = [&] { cancel = Render()->CancelTask(id, nullptr); };
    Render()->SetSpecialEffectManager(&manager_);
    slot_ = nullptr;
    id = Render()->CreateEffectAsyn("flame", &slot_, &manager_, 0);
    ASSERT_NE(id, 0u);
    EXPECT_EQ(Render()->RunTaskSync(id, 0), 0);
    EXPECT_EQ(cancel, 3);
    EXPECT_EQ(slot_, &manager_) << "the effect was handed over";
    EXPECT_EQ(Render()->GetWorkerTaskCount(0), 1) << "its cancel step is still to run";
    // The wait's last pump may have handed the worker the cancel step already: 29 until a pump
    // finds it run.
    std::vector<int> states;
    for (int state = 29; state == 29 && states.size() < 100;) {
        state = Render()->GetTaskState(id);
        states.push_back(state);
    }
    EXPECT_EQ(states.back(), 9);
    EXPECT_EQ(std::count(states.begin(), states.end(), 29), std::ptrdiff_t(states.size() - 1));
    EXPECT_EQ(Render()->GetWorkerTaskCount(0), 0);
    EXPECT_EQ(Render()->RunTaskSync(id, 0), -2) << "forgotten";
    Render()->SetSpecialEffectManager(nullptr);
}

TEST_F(TaskQueueRefusalsHostTest, TheTaskCountFromACompletionCountsTheTaskCompletingAndEveryCancel) {
    // From an effect's completion the host counts the worker's tasks and cancels one: the effect
    // itself (under way, then still to run its cancel step), the cube load next in line and the
    // one behind it (not begun: dropped at once), or a cube load that finished before and was
    // never asked for (its cancel step is still to run).
    enum Target { kOwn, kNext, kBehind, kFinished };
    const struct {
        const char* what;
        Target target;
        int cancel;      // CancelTask's answer
        int state;       // GetTaskState's answer after it
        int countAfter;  // GetWorkerTaskCount after it
    } cases[] = {
        {"the effect itself", kOwn, 3, 29, 3},
        {"the load next in line", kNext, 1, 9, 2},
        {"the load behind it", kBehind, 1, 9, 2},
        {"a load that finished before", kFinished, 3, 29, 4},
    };
    Render()->SetSpecialEffectManager(&manager_);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ZelI::IModel* models[3] = {};
        const std::uint32_t finished = Render()->CreateModelAsyn(kCube, &models[0], 0);
        ASSERT_NE(finished, 0u);
        DrainWorker(*Render());
        ASSERT_NE(models[0], nullptr);

        slot_ = nullptr;
        const std::uint32_t effect = Render()->CreateEffectAsyn("flame", &slot_, &manager_, 0);
        const std::uint32_t next = Render()->CreateModelAsyn(kCube, &models[1], 0);
        const std::uint32_t behind = Render()->CreateModelAsyn(kCube, &models[2], 0);
        ASSERT_TRUE(effect != 0 && next != 0 && behind != 0);
        const std::uint32_t ids[] = {effect, next, behind, finished};
        const std::uint32_t target = ids[c.target];
        std::vector<int> answers;
        manager_.onComplete = [&] {
            answers.push_back(Render()->GetWorkerTaskCount(0));
            answers.push_back(Render()->CancelTask(target, nullptr));
            answers.push_back(Render()->GetTaskState(target));
            answers.push_back(Render()->GetWorkerTaskCount(0));
        };
        DrainWorker(*Render());
        EXPECT_EQ(answers, (std::vector<int>{3, c.cancel, c.state, c.countAfter}))
            << "count, cancel, state, count";
        EXPECT_EQ(Render()->GetWorkerTaskCount(0), 0);
        EXPECT_EQ(Render()->GetTaskState(target), 9);
        EXPECT_EQ(slot_, &manager_) << "the effect was handed over";
        for (ZelI::IModel* model : models)
            if (model)
                model->Release();
        for (const std::uint32_t id : ids)
            Render()->CancelTask(id, nullptr);
        DrainWorker(*Render());
    }
    Render()->SetSpecialEffectManager(nullptr);
}

TEST_F(TaskQueueRefusalsHostTest, ACollectionLeftForTheNextPumpGoesWithItsRenderer) {
    const struct {
        const char* what;
        void (*ask)(ZelI::IRender&);
    } cases[] = {
        {"CollectResources", [](ZelI::IRender& r) { r.CollectResources(); }},
        {"RemoveAllMaterials", [](ZelI::IRender& r) { r.RemoveAllMaterials(); }},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A renderer of its own for each case.
        ZelI::IRender* render = OpenFreshRenderer();
        ASSERT_NE(render, nullptr);
        {
            ProxyFactoryPtr factory(CreateIProxyFactory());
            ZelI::IInsFactoryProxy* entities = factory->GetGlobalEnvironment()->GetEntityFactory();
            ASSERT_NE(entities, nullptr);
            std::function<void()> action = [&] { c.ask(*render); };
            g_armedAction = &action;
            const std::uint32_t index = entities->AddAcquireListener(&RunArmedOnce);
            ZelI::IModel* model = render->CreateModel(kCube, 0);
            entities->RemoveAcquireListener(index);
            EXPECT_EQ(g_armedAction, nullptr) << "the listener was told";
            g_armedAction = nullptr;
            ASSERT_NE(model, nullptr);
            model->Release();
        }
        DeleteRenderer();

        // The next renderer loads a library nothing uses yet; its first pump keeps it.
        render = OpenFreshRenderer();
        ASSERT_NE(render, nullptr);
        const std::string base = "next_renderers_lib_" + std::to_string(n++);
        std::ofstream(base + ".xml", std::ios::binary)
            << ZelFixtures::WriteMaterialLibrary({ZelFixtures::TexturedMaterial(
                   base + "_a", "../resources/textures/checker.png", false)});
        ASSERT_TRUE(render->LoadMaterialLib((base + ".xml").c_str(), 0));
        render->GetTaskState(0);
        EXPECT_NE(render->FindMaterial((base + "_a").c_str()), nullptr)
            << "the earlier renderer's collection ran in this one";
    }
}

}  // namespace
}  // namespace ZelTest
