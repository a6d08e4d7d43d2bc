// A host call that collects unused resources, made from a listener the library tells in the
// middle of its work: the collection does not run there, the log says so in one line naming the
// call, and it runs at the host's next pump.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>

#include "Interface/IModel.h"
#include "fixtures/MaterialXmlFixtures.h"
#include "tests/Host/ToolFactoryFixture.h"

namespace ZelTest {
namespace {

using DeferredCollectionHostTest = ToolFactoryTest;

TEST_F(DeferredCollectionHostTest, ACollectionAskedFromAListenerWaitsForTheNextPump) {
    const struct {
        const char* call;  // as the log names it
        std::function<void()> run;
        bool collects;  // takes away materials nothing uses (a purge alone keeps them)
    } cases[] = {
        {"IRender::CollectResources", [this] { Render()->CollectResources(); }, true},
        {"IRender::RemoveAllMaterials", [this] { Render()->RemoveAllMaterials(); }, true},
        {"IRender::DoCommand(29)", [this] { Render()->DoCommand(29, nullptr, 0, nullptr, 0); },
         false},
        {"IGlobalEnvironment::CollectResources", [this] { Env()->CollectResources(); }, true},
    };
    ZelI::IInsFactoryProxy* entities = Env()->GetEntityFactory();
    ASSERT_NE(entities, nullptr);
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        // A library whose materials nothing uses: a collection takes them away.
        const std::string base = "unused_lib_" + std::to_string(n++);
        std::ofstream(base + ".xml", std::ios::binary)
            << ZelFixtures::WriteMaterialLibrary({ZelFixtures::TexturedMaterial(
                   base + "_a", "../resources/textures/checker.png", false)});
        ASSERT_TRUE(Render()->LoadMaterialLib((base + ".xml").c_str(), 0));
        ASSERT_NE(Render()->FindMaterial((base + "_a").c_str()), nullptr);

        const std::string line =
            std::string(c.call) +
            ": called from a listener while the library works; collected at the next pump";
        std::function<void()> action = c.run;
        g_armedAction = &action;
        const std::uint32_t index = entities->AddAcquireListener(&RunArmedOnce);
        ZelI::IModel* model = Render()->CreateModel(kCube, 0);
        entities->RemoveAcquireListener(index);
        EXPECT_EQ(g_armedAction, nullptr) << "the listener was told";
        g_armedAction = nullptr;
        ASSERT_NE(model, nullptr);
        EXPECT_NE(Log().find(line), std::string::npos) << Log();
        EXPECT_NE(Render()->FindMaterial((base + "_a").c_str()), nullptr)
            << "nothing collected inside the listener";

        DrainWorker(*Render());
        EXPECT_EQ(Render()->FindMaterial((base + "_a").c_str()) == nullptr, c.collects)
            << "collected at the pump";
        model->Release();
        Render()->CollectResources();
    }
}

}  // namespace
}  // namespace ZelTest
