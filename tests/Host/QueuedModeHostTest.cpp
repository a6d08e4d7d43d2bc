// Queued mode and the loading queue as a host meets them through the render interface: a load the
// host's ReleaseAllEntities interrupted reaches nothing made afterwards.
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

}  // namespace
}  // namespace ZelTest
