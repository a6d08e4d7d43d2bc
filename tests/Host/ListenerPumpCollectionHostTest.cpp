// A collection a host asked for from inside a listener: it never runs while the listener is told,
// even when the listener pumps, and it has run by the end of the host's next pump from outside
// any listener, whichever call pumps, with nothing queued (a wait whose settings give it no time
// of its own) and after the host stopped the loading thread.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>

#include "Interface/IModel.h"
#include "fixtures/MaterialXmlFixtures.h"
#include "tests/Host/ToolFactoryFixture.h"

namespace ZelTest {
namespace {

class ListenerPumpCollectionHostTest : public ToolFactoryTest {
protected:
    // Makes the cube as a host does while the entity pool's acquire listener runs action once;
    // null when no model was made. The caller releases it.
    ZelI::IModel* CreateModelTelling(std::function<void()> action) {
        ZelI::IInsFactoryProxy* entities = Env()->GetEntityFactory();
        EXPECT_NE(entities, nullptr);
        if (!entities)
            return nullptr;
        g_armedAction = &action;
        const std::uint32_t index = entities->AddAcquireListener(&RunArmedOnce);
        ZelI::IModel* model = Render()->CreateModel(kCube, 0);
        entities->RemoveAcquireListener(index);
        EXPECT_EQ(g_armedAction, nullptr) << "the listener was told";
        g_armedAction = nullptr;
        return model;
    }
};

// What the host calls to pump the loading thread.
const struct PumpCall {
    const char* name;
    void (*pump)(ZelI::IRender&);
} kPumps[] = {
    {"WaitForIOTasks", [](ZelI::IRender& render) { render.WaitForIOTasks(0); }},
    {"GetTaskState", [](ZelI::IRender& render) { render.GetTaskState(0); }},
};

// The manager's create listener runs what RunArmedOnce runs.
void RunArmedOnceByName(const char*, std::uint32_t threadId) {
    RunArmedOnce(nullptr, threadId);
}

// Writes a library of one textured material named after base, in the working directory.
std::string WriteLibrary(const std::string& base) {
    std::ofstream(base + ".xml", std::ios::binary) << ZelFixtures::WriteMaterialLibrary(
        {ZelFixtures::TexturedMaterial(base + "_a", "../resources/textures/checker.png", false)});
    return base + ".xml";
}

TEST_F(ListenerPumpCollectionHostTest,
       AListenerThatPumpsStillLeavesItsCollectionToTheHostsNextPump) {
    ZelI::IResMngProxy* materials = Env()->GetMaterialManager();
    ASSERT_NE(materials, nullptr);
    int n = 0;
    for (const PumpCall& p : kPumps) {
        SCOPED_TRACE(p.name);
        const std::string base = "told_lib_" + std::to_string(n++);
        const std::string library = WriteLibrary(base);
        // The material manager tells its listener of the library's material while the library is
        // read: the host asks for a collection there and pumps.
        std::function<void()> action = [this, &p] {
            Render()->CollectResources();
            p.pump(*Render());
        };
        g_armedAction = &action;
        const std::uint32_t index = materials->AddCreateListener(&RunArmedOnceByName);
        const bool loaded = Render()->LoadMaterialLib(library.c_str(), 0);
        materials->RemoveCreateListener(index);
        EXPECT_EQ(g_armedAction, nullptr) << "the listener was told";
        g_armedAction = nullptr;
        EXPECT_TRUE(loaded);
        EXPECT_NE(Render()->FindMaterial((base + "_a").c_str()), nullptr)
            << "the material told of was not collected under its load";

        // Outside the listener the host's next pump runs what it asked for.
        p.pump(*Render());
        EXPECT_EQ(Render()->FindMaterial((base + "_a").c_str()), nullptr)
            << "collected at the next pump";
    }
}

TEST_F(ListenerPumpCollectionHostTest, ACollectionAskedAfterTheWorkerStoppedRunsAtTheNextPump) {
    ASSERT_EQ(Render()->StopWorker(0), 0);
    int n = 0;
    for (const PumpCall& p : kPumps) {
        SCOPED_TRACE(p.name);
        const std::string base = "stopped_lib_" + std::to_string(n++);
        ASSERT_TRUE(Render()->LoadMaterialLib(WriteLibrary(base).c_str(), 0));
        ASSERT_NE(Render()->FindMaterial((base + "_a").c_str()), nullptr);

        ZelI::IModel* model = CreateModelTelling([this] { Render()->CollectResources(); });
        ASSERT_NE(model, nullptr);
        EXPECT_NE(Render()->FindMaterial((base + "_a").c_str()), nullptr)
            << "nothing collected inside the listener";

        p.pump(*Render());
        EXPECT_EQ(Render()->FindMaterial((base + "_a").c_str()), nullptr)
            << "collected at the next pump, though no task runs any more";
        model->Release();
    }
}

// RemoveAllMaterials asked from a listener forgets the pick material the host had set then; a pick
// material the host sets after it, before the pump, is the host's later word: it stays set, and
// held, so the removal at the pump spares it.
TEST_F(ListenerPumpCollectionHostTest, APickMaterialSetAfterAListenersRemovalStaysThroughThePump) {
    const std::string base = "picked_lib";
    ASSERT_TRUE(Render()->LoadMaterialLib(WriteLibrary(base).c_str(), 0));
    const std::string picked = base + "_a";

    ZelI::IModel* model = CreateModelTelling([this] { Render()->RemoveAllMaterials(); });
    ASSERT_NE(model, nullptr);

    ZelI::IMaterial* material = Render()->FindMaterial(picked.c_str());
    ASSERT_NE(material, nullptr);
    Render()->SetPickMaterial(material);
    DrainWorker(*Render());
    EXPECT_NE(Render()->FindMaterial(picked.c_str()), nullptr)
        << "the pick material set after the removal was asked is held through it";
    Render()->SetPickMaterial(nullptr);
    model->Release();
}

}  // namespace
}  // namespace ZelTest
