// Queued mode and the loading queue as a host meets them through the render interface: a load the
// host's ReleaseAllEntities interrupted reaches nothing made afterwards; the later of two queued
// changes holds however the host pumps; a cancel answers as the interface documents.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Core/GlobalConfigManager.h"
#include "Core/QueueMode.h"
#include "Interface/IActor.h"
#include "Interface/IBillboard.h"
#include "Interface/IEngineMonitor.h"
#include "Interface/IGlobalEnvironment.h"
#include "Interface/IInsFactoryProxy.h"
#include "Interface/IInsList.h"
#include "Interface/IModel.h"
#include "Interface/IProxyFactory.h"
#include "Interface/ZelEngine.h"
#include "demo/DemoDataTree.h"
#include "fixtures/MaterialXmlFixtures.h"
#include "tests/Host/HostEffectManager.h"
#include "tests/Host/HostWindowFixture.h"

namespace ZelTest {
namespace {

// The engine monitor's category of the host's live actors.
constexpr std::int32_t kLiveActors = 4;
// The model task's answer for a model that cannot be made.
constexpr int kModelFailed = 15;

// An effect whose completion, on the host's thread inside the worker's pump, runs the host's
// call.
class CompletingEffectManager final : public HostEffectManager {
public:
    void CompleteEffect(void*) override {
        if (onComplete)
            onComplete();
    }
    std::function<void()> onComplete;
};

class QueuedModeHostTest : public OpenWindowTest {
protected:
    QueuedModeHostTest() : factory_(CreateIProxyFactory()) {}
    ~QueuedModeHostTest() override { Zel::SetQueueMode(0); }

    std::string Cube() { return ZelDemo::HostModelName("models/textured_cube.dm3"); }
    ZelI::IActor* MakeActor() {
        return Render()->CreateActor(
            (std::filesystem::current_path() / "actor.act").string().c_str(), 0, 0);
    }
    void Drain() { DrainWorker(*Render()); }
    // Models and other plain entities the scene holds.
    std::uint32_t Entities() {
        ZelI::IInsList* list =
            factory_->GetGlobalEnvironment()->GetEntityFactory()->GetInUseList();
        return list ? list->GetCount() : 0u;
    }
    std::uint32_t LiveActors() {
        return Render()->GetEngineMonitor()->GetResourceCount(kLiveActors);
    }
    int Pending() { return Render()->GetWorkerTaskCount(0); }

    std::unique_ptr<ZelI::IProxyFactory> factory_;
};

// ---- A load interrupted by ReleaseAllEntities --------------------------------------------------

TEST_F(QueuedModeHostTest, ALoadInterruptedByReleaseAllEntitiesLeavesLaterModelsAlone) {
    const std::string cube = Cube();
    for (const int queued : {0, 1}) {
        ZelI::IModel* slot = nullptr;
        const std::uint32_t id = Render()->CreateModelAsyn(cube.c_str(), &slot, 0);
        ASSERT_NE(id, 0u);
        // Its material libraries load as children, one step a cycle.
        int state = 0;
        for (int round = 0; round < 1000000 && state != 5; ++round)
            state = Render()->GetTaskState(id);
        ASSERT_EQ(state, 5) << "queued " << queued;
        Render()->ReleaseAllEntities();
        const std::uint32_t entities = Entities();
        Zel::SetQueueMode(queued);
        std::vector<ZelI::IModel*> made;
        for (int n = 0; n < 4; ++n) {
            made.push_back(Render()->CreateModel(nullptr, 0));
            ASSERT_NE(made.back(), nullptr) << "queued " << queued << ", model " << n;
        }
        Zel::SetQueueMode(0);
        Drain();
        for (std::size_t n = 0; n < made.size(); ++n)
            EXPECT_TRUE(made[n]->IsValid()) << "queued " << queued << ", model " << n;
        EXPECT_EQ(Entities(), entities + made.size()) << "queued " << queued;
        EXPECT_EQ(slot, nullptr) << "queued " << queued;
        EXPECT_EQ(Render()->GetTaskState(id), kModelFailed) << "queued " << queued;
        for (ZelI::IModel* model : made) model->Release();
        EXPECT_EQ(Entities(), entities) << "queued " << queued;
    }
}

// ---- The later of two queued changes -----------------------------------------------------------

TEST_F(QueuedModeHostTest, TheLaterOfTwoQueuedChangesHoldsWhateverTheHostPumps) {
    WriteActorRecipe();
    struct Case {
        std::int32_t priority;
        bool head;  // a normal task queued first, at the head when the two come in
    };
    const Case cases[] = {{2, false}, {2, true}, {1, false}, {1, true}, {0, true}};
    for (const Case& c : cases) {
        ZelI::IActor* actor = MakeActor();
        ASSERT_NE(actor, nullptr);
        actor->SetLod(0.0f);
        if (c.head)
            ASSERT_NE(actor->SetLodAsyn(0.1f, 0), 0u);
        ASSERT_NE(actor->SetLodAsyn(0.3f, c.priority), 0u);
        Render()->GetTaskState(0);  // one pump: the first change is in the worker's list
        ASSERT_NE(actor->SetLodAsyn(0.7f, c.priority), 0u);
        Drain();
        // Of the two, the later holds; urgent ones overtake the normal head, which then runs
        // last.
        const float expected = c.priority == 2 && c.head ? 0.1f : 0.7f;
        EXPECT_FLOAT_EQ(actor->GetLod(), expected)
            << "priority " << c.priority << (c.head ? " behind a head" : "");
        actor->Release();
        Drain();
    }
}

// ---- Task answers ------------------------------------------------------------------------------

TEST_F(QueuedModeHostTest, ACancelAnswersFourWhileTheFirstCancelIsUnderWay) {
    const std::string cube = Cube();
    enum class When { Queued, AtTheHead, Begun, Finished };
    struct Case {
        const char* what;
        When when;
        int first;
        int second;
    };
    const Case cases[] = {
        {"still queued", When::Queued, -1, -1},
        {"at the head, not begun", When::AtTheHead, 1, 4},
        {"begun", When::Begun, 2, 4},
        {"finished", When::Finished, 3, 4},
    };
    for (const Case& c : cases) {
        ZelI::IModel* slot = nullptr;
        const std::uint32_t id = Render()->CreateModelAsyn(cube.c_str(), &slot, 0);
        ASSERT_NE(id, 0u) << c.what;
        if (c.when != When::Queued)
            Render()->GetTaskState(0);  // into the worker's list
        if (c.when == When::Begun) {
            int state = 1;
            for (int round = 0; round < 1000000 && state == 1; ++round)
                state = Render()->GetTaskState(id);
            ASSERT_GE(state, 3) << c.what;
        }
        if (c.when == When::Finished) {
            for (int round = 0; round < 100000 && !slot; ++round) {
                Render()->GetTaskState(0);
                Render()->WaitForIOTasks(0);
            }
            ASSERT_NE(slot, nullptr) << c.what;
        }
        EXPECT_EQ(Render()->CancelTask(id, nullptr), c.first) << c.what;
        EXPECT_EQ(Render()->CancelTask(id, nullptr), c.second) << c.what;
        Drain();
        EXPECT_EQ(Render()->CancelTask(id, nullptr), -1) << c.what << ": once gone";
        if (slot)
            slot->Release();
    }
}

}  // namespace
}  // namespace ZelTest
