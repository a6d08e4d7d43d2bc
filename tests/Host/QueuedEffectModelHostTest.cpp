// The models, materials and billboards an effect asks for reach the host's effect manager as a
// queued model reaches its result slot: on the host's thread inside a pump, never while the
// loading thread steps on its own, and not at all when the host cancelled the effect before they
// were handed over; a model asked for without an address to receive it is not made. What the
// manager lists for release when a cancel unloads its effect goes inside a pump too.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "Core/threadio.h"
#include "Core/threadmng.h"
#include "Interface/IBillboard.h"
#include "Interface/IInsFactoryProxy.h"
#include "Interface/IInsList.h"
#include "Interface/IModel.h"
#include "Interface/IProxyFactory.h"
#include "Interface/IShader.h"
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
            if (!files[i].empty())
                request->models[i] = {files[i].c_str(), &slots[i]};
        for (std::size_t i = 0; i < libraries.size(); ++i)
            request->materialLibraries[i] = libraries[i];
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
    std::array<const char*, 2> libraries = {};
};

// An effect manager whose effect asks for one material, one billboard and one model, each with
// the address that receives it, or (unaddressed) for the models without one.
class EntryEffectManager final : public HostEffectManager {
public:
    bool LoadEffect(ZelI::EffectLoadRequest* request) override {
        *request->effectOut = this;
        if (unaddressed) {
            request->models[0] = {model.c_str(), nullptr};
            request->models[1] = {"nil", nullptr};
            return true;
        }
        request->materials[0] = {material.c_str(), &materialSlot};
        request->billboards[0] = {&boardSlot, board.c_str(), 7, 1};
        request->models[0] = {model.c_str(), &modelSlot};
        return true;
    }

    bool unaddressed = false;
    std::string material;
    std::string board;
    std::string model;
    ZelI::IMaterial* materialSlot = nullptr;
    ZelI::IBillboard* boardSlot = nullptr;
    ZelI::IModel* modelSlot = nullptr;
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
    // Queues the manager's effect into effect and pumps up to pumps times, each after the loading
    // thread's step, stopping once it has finished; answers the last state (1 when none asked).
    std::int32_t QueueAndPump(ModelEffectManager& manager, void*& effect, int pumps,
                              std::uint32_t& id) {
        id = Render()->CreateEffectAsyn("flame", &effect, &manager, 0);
        EXPECT_NE(id, 0u);
        std::int32_t state = 1;
        for (int i = 0; id && i < pumps && state != kTaskFinished; ++i) {
            state = Render()->GetTaskState(id);
            EXPECT_EQ(Worker().WaitForPark(INFINITE), 1);
        }
        return state;
    }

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
        std::uint32_t id = 0;
        const std::int32_t state = QueueAndPump(manager, effect, pumps, id);
        ASSERT_NE(id, 0u);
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

TEST_F(QueuedEffectModelHostTest, AnEffectsEntriesAreServedOnlyInsideAPump) {
    // The material comes with the cube's library; the billboard is the host's own.
    ZelI::IModel* cube = Render()->CreateModel(kTexturedCube, 0);
    ASSERT_NE(cube, nullptr);
    ZelI::IBillboard* board = Render()->CreateNamedBillBoard("effect_board", 0);
    ASSERT_NE(board, nullptr);
    EntryEffectManager manager;
    manager.material = "DemoTextured";
    manager.board = "effect_board";
    manager.model = ZelDemo::HostModelName("models/textured_cube.dm3");
    void* effect = nullptr;
    const std::uint32_t id = Render()->CreateEffectAsyn("flame", &effect, &manager, 0);
    ASSERT_NE(id, 0u);
    std::int32_t state = 1;
    for (int round = 0; round < 10000 && state != kTaskFinished && state < 9; ++round) {
        state = Render()->GetTaskState(id);  // one pump
        const std::array<const void*, 3> handed = {manager.materialSlot, manager.boardSlot,
                                                   manager.modelSlot};
        ASSERT_EQ(Worker().WaitForPark(INFINITE), 1);
        const std::array<const void*, 3> now = {manager.materialSlot, manager.boardSlot,
                                                manager.modelSlot};
        const char* entries[] = {"material", "billboard", "model"};
        for (std::size_t i = 0; i < now.size(); ++i)
            EXPECT_EQ(now[i], handed[i]) << entries[i] << " written outside a pump, round " << round;
    }
    EXPECT_EQ(state, kTaskFinished);
    EXPECT_EQ(effect, &manager);
    ASSERT_NE(manager.materialSlot, nullptr);
    EXPECT_STREQ(manager.materialSlot->GetName(), "DemoTextured");
    EXPECT_EQ(manager.boardSlot, board);
    ASSERT_NE(manager.modelSlot, nullptr);
    manager.materialSlot->Unpin();
    manager.modelSlot->Release();
    board->Release();
    cube->Release();
    DrainWorker(*Render());
}

// A model the manager names without an address to receive it would be made for nobody: none is
// made, and the effect is handed over.
TEST_F(QueuedEffectModelHostTest, AModelAskedForWithoutAnAddressIsNotMade) {
    EntryEffectManager manager;
    manager.unaddressed = true;
    manager.model = ZelDemo::HostModelName("models/textured_cube.dm3");
    const std::uint32_t entities = Entities();
    void* effect = nullptr;
    const std::uint32_t id = Render()->CreateEffectAsyn("flame", &effect, &manager, 0);
    ASSERT_NE(id, 0u);
    DrainWorker(*Render());
    EXPECT_EQ(effect, &manager);
    EXPECT_EQ(Entities(), entities);
}

// A cancel after the manager was handed a model unloads the effect; the model the manager lists
// for release then goes on the host's thread inside a pump, as the unload task releases it, never
// while the loading thread steps on its own (the host may be drawing it).
TEST_F(QueuedEffectModelHostTest, WhatACancelledEffectsManagerListsGoesOnlyInsideAPump) {
    ModelEffectManager manager;
    manager.files = {"nil", ZelDemo::HostModelName("models/textured_cube.dm3")};
    const std::uint32_t entities = Entities();
    void* effect = nullptr;
    const std::uint32_t id = Render()->CreateEffectAsyn("flame", &effect, &manager, 0);
    ASSERT_NE(id, 0u);
    // Until the empty model is handed over, while the cube still loads.
    ZelI::IModel* handed = nullptr;
    std::int32_t state = 1;
    for (int round = 0; round < 10000 && !handed && state != kTaskFinished && state < 9;
         ++round) {
        state = Render()->GetTaskState(id);
        ASSERT_EQ(Worker().WaitForPark(INFINITE), 1);
        handed = manager.slots[0];
    }
    ASSERT_NE(handed, nullptr);
    ASSERT_EQ(manager.slots[1], nullptr);
    EXPECT_EQ(Render()->CancelTask(id, nullptr), 2);
    for (int round = 0; round < 10000 && state != 9; ++round) {
        state = Render()->GetTaskState(id);
        const bool valid = handed->IsValid();
        ASSERT_EQ(Worker().WaitForPark(INFINITE), 1);
        EXPECT_EQ(handed->IsValid(), valid) << "released outside a pump, round " << round;
    }
    DrainWorker(*Render());
    EXPECT_FALSE(handed->IsValid());
    EXPECT_EQ(effect, nullptr);
    EXPECT_EQ(Entities(), entities);
}

// A cancel while the effect's material libraries load holds: no library more is loaded into the
// material manager after it, whichever step the load had reached.
TEST_F(QueuedEffectModelHostTest, AnEffectCancelledWhileItsLibrariesLoadLoadsNoneMore) {
    for (int pumps = 1; pumps < 16; ++pumps) {
        SCOPED_TRACE(pumps);
        Render()->RemoveAllMaterials();
        DrainWorker(*Render());
        ModelEffectManager manager;
        manager.libraries = {"../data/Materials/demo.xml", "../data/Materials/lit.xml"};
        void* effect = nullptr;
        std::uint32_t id = 0;
        const std::int32_t state = QueueAndPump(manager, effect, pumps, id);
        ASSERT_NE(id, 0u);
        if (state == kTaskFinished)
            break;
        const int materials = Render()->GetMaterialTotalCount();
        const std::int32_t cancelled = Render()->CancelTask(id, nullptr);
        EXPECT_TRUE(cancelled == 1 || cancelled == 2) << cancelled;
        DrainWorker(*Render());
        EXPECT_EQ(Render()->GetMaterialTotalCount(), materials);
        EXPECT_EQ(effect, nullptr);
    }
}

}  // namespace
}  // namespace ZelTest
