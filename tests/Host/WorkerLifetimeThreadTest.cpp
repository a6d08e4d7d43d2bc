// Host calls that release or collect while loading thread 0 steps a queued level load, for
// ThreadSanitizer (and AddressSanitizer): the worker's step runs under the main lock once a pump
// has let it go, so whatever the host releases or purges meanwhile must not be what the step
// reads or frees, and the worker never writes into the slot of a level the host released.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Interface/ILevel.h"
#include "Interface/IModel.h"
#include "demo/DemoDataTree.h"
#include "modelgen/Recipes.h"
#include "tests/Host/HostWindowFixture.h"

namespace ZelTest {
namespace {

constexpr int kLoading = 1, kOther = 2, kModel = 4;

class WorkerLifetimeThreadTest : public OpenWindowTest {
protected:
    void DrainWorker() { ZelTest::DrainWorker(*Render()); }
};

TEST_F(WorkerLifetimeThreadTest, HostReleasesAndCollectionsWhileALevelLoadStepsAreSafe) {
    const std::string cube = ZelDemo::HostModelName("models/textured_cube.dm3");
    // A level of meshes of its own, which nothing holds once the host releases it.
    const std::string folder = "../resources/lifetime_level";
    std::vector<ZelModelGen::RecipeFile> files;
    std::string error;
    ASSERT_TRUE(ZelModelGen::SaveRecipe("level", folder, {}, files, error)) << error;
    const std::string otherLevel = folder + "/grid.xml";
    struct Case {
        const char* what;
        // The host's call while the load steps: the loading level, a level loaded before and a
        // model made before are given; answers which of them it released (kLoading, kOther,
        // kModel).
        std::function<int(ZelI::IRender&, ZelI::ILevel* loading, ZelI::ILevel* other,
                          ZelI::IModel* model)>
            call;
    };
    const Case cases[] = {
        {"the loading level released",
         [](ZelI::IRender&, ZelI::ILevel* loading, ZelI::ILevel*, ZelI::IModel*) {
             loading->Release();
             return kLoading;
         }},
        {"another level released",
         [](ZelI::IRender&, ZelI::ILevel*, ZelI::ILevel* other, ZelI::IModel*) {
             other->Release();
             return kOther;
         }},
        {"a model released",
         [](ZelI::IRender&, ZelI::ILevel*, ZelI::ILevel*, ZelI::IModel* model) {
             model->Release();
             return kModel;
         }},
        {"resources collected",
         [](ZelI::IRender& r, ZelI::ILevel*, ZelI::ILevel*, ZelI::IModel*) {
             r.CollectResources();
             return 0;
         }},
        {"every entity released",
         [](ZelI::IRender& r, ZelI::ILevel*, ZelI::ILevel*, ZelI::IModel*) {
             r.ReleaseAllEntities();
             return kLoading | kOther | kModel;
         }},
    };
    for (const Case& c : cases) {
        for (int round = 0; round < 4; ++round) {
            Render()->FrameBegin();
            ZelI::ILevel* other = Render()->CreateAndLoadLevel(otherLevel.c_str());
            ASSERT_NE(other, nullptr) << c.what;
            ZelI::IModel* model = Render()->CreateModel(cube.c_str(), 0);
            ASSERT_NE(model, nullptr) << c.what;
            ZelI::ILevel* slot = nullptr;
            ZelI::ILevel* loading =
                Render()->CreateAndLoadLevelEx(kLevel, reinterpret_cast<std::intptr_t>(&slot), 0);
            ASSERT_NE(loading, nullptr) << c.what;
            // The pump that takes the load into the worker's list lets the worker step it; a
            // pump before the worker has parked is refused, so ask until one was taken.
            for (int pump = 0; pump < 100000 && Render()->GetWorkerTaskCount(0) == 0; ++pump)
                Render()->GetTaskState(0);
            ASSERT_GT(Render()->GetWorkerTaskCount(0), 0) << c.what;
            const int released = c.call(*Render(), loading, other, model);
            DrainWorker();
            if (released & kLoading) {
                EXPECT_EQ(slot, nullptr) << c.what << ": the released level's slot is written";
            } else {
                EXPECT_EQ(slot, loading) << c.what;
            }
            // What the call left to the host goes now; a wrapper the call released answers
            // nothing.
            if (!(released & kLoading))
                loading->Release();
            if (!(released & kOther))
                other->Release();
            if (!(released & kModel))
                model->Release();
            Render()->FrameEnd();
        }
    }
}

}  // namespace
}  // namespace ZelTest
