// What the library leaves for the host's next pump while a host listener is told in the middle of
// a load: the purge a loading step handed to the host's thread, and the purge a level asks for as
// it goes or begins its load. None of it runs inside the listener, even when the listener pumps:
// the library's material being read is not counted by anything yet. It runs at the next pump made
// outside any listener.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>

#include "Interface/ILevel.h"
#include "fixtures/MaterialXmlFixtures.h"
#include "tests/Host/ToolFactoryFixture.h"
#include "tests/Host/WorkerSteps.h"

namespace ZelTest {
namespace {

// How many of the material manager's create notices the listener lets pass before it runs what
// RunArmedOnce runs.
int g_orderTellsToSkip = 0;
void RunArmedOnceForMaterial(const char*, std::uint32_t threadId) {
    if (g_orderTellsToSkip > 0) {
        --g_orderTellsToSkip;
        return;
    }
    RunArmedOnce(nullptr, threadId);
}

class TaskQueueOrdersHostTest : public ToolFactoryTest {
protected:
    // Writes a library of two textured materials named after base in the working directory and
    // answers the first one's name.
    static std::string WriteOrderLibrary(const std::string& base) {
        std::ofstream(base + ".xml", std::ios::binary) << ZelFixtures::WriteMaterialLibrary(
            {ZelFixtures::TexturedMaterial(base + "_a", "../resources/textures/checker.png", false),
             ZelFixtures::TexturedMaterial(base + "_b", "../resources/textures/checker.png",
                                           false)});
        return base + "_a";
    }
    // Loads the library base.xml as a host does while the material manager's create listener,
    // told of the second material (the first one read already, its load still under way), runs
    // action once; expects the load to succeed with the listener told.
    void LoadLibraryTelling(const std::string& base, std::function<void()> action) {
        ZelI::IResMngProxy* materials = Env()->GetMaterialManager();
        ASSERT_NE(materials, nullptr);
        g_orderTellsToSkip = 1;
        g_armedAction = &action;
        const std::uint32_t index = materials->AddCreateListener(&RunArmedOnceForMaterial);
        EXPECT_TRUE(Render()->LoadMaterialLib((base + ".xml").c_str(), 0));
        materials->RemoveCreateListener(index);
        EXPECT_EQ(g_armedAction, nullptr) << "the listener was told";
        g_armedAction = nullptr;
        g_orderTellsToSkip = 0;
    }
};

TEST_F(TaskQueueOrdersHostTest, ALoadingStepsPurgeWaitsOutAListenerThatPumps) {
    Render()->FrameBegin();
    ZelI::ILevel* level = Render()->CreateAndLoadLevelEx(kLevel, 0, 0);
    ASSERT_NE(level, nullptr);
    // The load's begin step runs on the loading thread and hands its purge to the host's thread;
    // the worker parks after it, the purge still to run.
    ASSERT_TRUE(PumpParkedSteps(*Render(), 2));

    const std::string material = WriteOrderLibrary("purged_by_step");
    LoadLibraryTelling("purged_by_step", [this] { Render()->GetTaskState(0); });
    EXPECT_NE(Render()->FindMaterial(material.c_str()), nullptr)
        << "the library's first material was purged under its load";

    DrainWorker(*Render());
    EXPECT_EQ(Render()->FindMaterial(material.c_str()), nullptr)
        << "the step's purge ran at the next pump";
    level->Release();
    Render()->FrameEnd();
}

TEST_F(TaskQueueOrdersHostTest, ALevelsPurgeAskedFromAListenerWaitsForTheNextPump) {
    const struct {
        const char* what;
        bool levelBefore;  // the host has a level loaded when the library is read
    } cases[] = {{"a level released", true}, {"a level made and loaded", false}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Render()->FrameBegin();
        ZelI::ILevel* level = c.levelBefore ? Render()->CreateAndLoadLevel(kLevel) : nullptr;
        if (c.levelBefore) {
            ASSERT_NE(level, nullptr);
        }
        const std::string base = "purged_by_level_" + std::to_string(n++);
        const std::string material = WriteOrderLibrary(base);
        LoadLibraryTelling(base, [this, &level] {
            if (level) {
                level->Release();
                level = nullptr;
            } else {
                level = Render()->CreateAndLoadLevel(kLevel);
            }
        });
        EXPECT_NE(Render()->FindMaterial(material.c_str()), nullptr)
            << "the library's first material was purged under its load";

        DrainWorker(*Render());
        EXPECT_EQ(Render()->FindMaterial(material.c_str()), nullptr)
            << "the level's purge ran at the next pump";
        if (level)
            level->Release();
        Render()->FrameEnd();
    }
}

}  // namespace
}  // namespace ZelTest
