// The models an effect asks for reach the host's effect manager as a queued model reaches its
// result slot: on the host's thread inside a pump, never while the loading thread steps on its
// own, and not at all when the host cancelled the effect before they were handed over.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "Core/threadio.h"
#include "Core/threadmng.h"
#include "Interface/IInsFactoryProxy.h"
#include "Interface/IInsList.h"
#include "Interface/IModel.h"
#include "Interface/IProxyFactory.h"
#include "Interface/ZelEngine.h"
#include "demo/DemoDataTree.h"
#include "tests/Host/HostEffectManager.h"
#include "tests/Host/HostWindowFixture.h"

namespace ZelTest {
namespace {

// An effect manager whose effects each ask for the models named in files; an unload releases
// what it was handed.
class ModelEffectManager final : public HostEffectManager {
public:
    bool LoadEffect(ZelI::EffectLoadRequest* request) override {
        *request->effectOut = this;
        for (std::size_t i = 0; i < files.size(); ++i)
            request->models[i] = {files[i].c_str(), &slots[i]};
        return true;
    }
    void UnloadEffect(ZelI::EffectTaskBatch* batch) override {
        for (std::size_t i = 0; i < slots.size(); ++i) {
            batch->firstRelease[i] = slots[i];
            slots[i] = nullptr;
        }
    }

    std::array<std::string, 2> files;
    std::array<ZelI::IModel*, 2> slots = {};
};

class QueuedEffectModelHostTest : public OpenWindowTest {
protected:
    QueuedEffectModelHostTest() : factory_(CreateIProxyFactory()) {}

    std::uint32_t Entities() {
        ZelI::IInsList* list =
            factory_->GetGlobalEnvironment()->GetEntityFactory()->GetInUseList();
        return list ? list->GetCount() : 0u;
    }
    Zel::threadio& Worker() { return *Zel::threadmng::GetInstance()->GetThread(0); }

    std::unique_ptr<ZelI::IProxyFactory> factory_;
};

TEST_F(QueuedEffectModelHostTest, AnEffectsModelsReachTheManagerOnlyInsideAPump) {
    const std::string cube = ZelDemo::HostModelName("models/textured_cube.dm3");
    struct Case {
        const char* what;
        std::array<std::string, 2> files;
        std::array<bool, 2> made;
    };
    const Case cases[] = {
        {"a model file and an empty model", {cube, "nil"}, {true, true}},
        {"a missing file beside a model file", {"../resources/models/none.dm3", cube},
         {false, true}},
        {"one model file twice", {cube, cube}, {true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ModelEffectManager manager;
        manager.files = c.files;
        const std::uint32_t entities = Entities();
        void* effect = nullptr;
        const std::uint32_t id = Render()->CreateEffectAsyn("flame", &effect, &manager, 0);
        ASSERT_NE(id, 0u);
        std::int32_t state = 1;
        for (int round = 0; round < 10000; ++round) {
            state = Render()->GetTaskState(id);  // one pump
            const auto handed = manager.slots;
            // The loading thread's step after the pump hands nothing over by itself.
            ASSERT_EQ(Worker().WaitForPark(INFINITE), 1);
            EXPECT_EQ(manager.slots, handed) << "written outside a pump, round " << round;
            if (state == kTaskFinished || state >= 9)
                break;
        }
        EXPECT_EQ(state, kTaskFinished);
        EXPECT_EQ(effect, &manager);
        std::uint32_t made = 0;
        for (std::size_t i = 0; i < manager.slots.size(); ++i) {
            EXPECT_EQ(manager.slots[i] != nullptr, c.made[i]) << "entry " << i;
            made += c.made[i] ? 1 : 0;
        }
        EXPECT_EQ(Entities(), entities + made);
        if (c.made[0] && c.made[1]) {
            EXPECT_NE(manager.slots[0], manager.slots[1]) << "a model of its own each";
        }
        for (ZelI::IModel*& slot : manager.slots) {
            if (slot)
                slot->Release();
            slot = nullptr;
        }
        DrainWorker(*Render());
        EXPECT_EQ(Entities(), entities);
    }
}

// A cancel while the effect's models are loading hands none of them to the manager: those made
// for it leave the scene with it.
TEST_F(QueuedEffectModelHostTest, AnEffectCancelledWhileItsModelsLoadHandsNoneOver) {
    const std::string cube = ZelDemo::HostModelName("models/textured_cube.dm3");
    // Pumps before the cancel: at each, the effect is a step further into its models.
    for (int pumps = 1; pumps < 40; ++pumps) {
        SCOPED_TRACE(pumps);
        ModelEffectManager manager;
        manager.files = {cube, "nil"};
        const std::uint32_t entities = Entities();
        void* effect = nullptr;
        const std::uint32_t id = Render()->CreateEffectAsyn("flame", &effect, &manager, 0);
        ASSERT_NE(id, 0u);
        std::int32_t state = 1;
        for (int i = 0; i < pumps && state != kTaskFinished; ++i) {
            state = Render()->GetTaskState(id);
            ASSERT_EQ(Worker().WaitForPark(INFINITE), 1);
        }
        if (state == kTaskFinished) {
            // Finished before the cancel: the models are the manager's.
            EXPECT_NE(manager.slots[0], nullptr);
            for (ZelI::IModel* slot : manager.slots)
                if (slot)
                    slot->Release();
            DrainWorker(*Render());
            break;
        }
        const std::int32_t cancelled = Render()->CancelTask(id, nullptr);
        EXPECT_TRUE(cancelled == 1 || cancelled == 2) << cancelled;
        DrainWorker(*Render());
        EXPECT_EQ(effect, nullptr);
        // Whatever was handed over went back with the effect's unload; nothing stays made.
        for (ZelI::IModel* slot : manager.slots) EXPECT_EQ(slot, nullptr);
        EXPECT_EQ(Entities(), entities);
    }
}

}  // namespace
}  // namespace ZelTest
