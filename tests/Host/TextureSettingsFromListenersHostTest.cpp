// Texture settings a host chooses from a listener told while the library reads textures under
// settings of its own for the read (a library material read again when the host pins it after
// it was collected): when the read ends, the settings are the host's choice, not the values from
// before the read.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <utility>

#include "Interface/IGlobalConfig.h"
#include "Interface/IModel.h"
#include "Interface/IResMngProxy.h"
#include "Interface/IShader.h"
#include "fixtures/MaterialXmlFixtures.h"
#include "tests/Host/ToolFactoryFixture.h"

namespace ZelTest {
namespace {


class TextureSettingsFromListenersHostTest : public ToolFactoryTest {
protected:
    TextureSettingsFromListenersHostTest() {
        Render()->GetGlobalConfig()->SetValue(59, 1);  // material libraries switched on
    }
    ~TextureSettingsFromListenersHostTest() override {
        Render()->SetTextureScaleLevel(0);
        Render()->SetCompressToDDS(true);
    }

    // A library's one material (named after n), loaded and then collected with what an
    // entity's release collects: it waits unloaded until a host pins it.
    ZelI::IMaterial* CollectedMaterial(int n) {
        const std::string name = "pinned_checker" + std::to_string(n);
        const std::string library = "../resources/" + name + ".xml";
        std::ofstream(library, std::ios::binary) << ZelFixtures::WriteMaterialLibrary(
            {ZelFixtures::TexturedMaterial(name, "../resources/textures/checker.png", false)});
        EXPECT_TRUE(Render()->LoadMaterialLib(library.c_str(), 0));
        if (ZelI::IModel* model = Render()->CreateModel(kCube, 0))
            model->Release();
        return Render()->FindMaterial(name.c_str());
    }
};

TEST_F(TextureSettingsFromListenersHostTest, ASettingChosenWhileAPinnedMaterialReadsHolds) {
    struct Choice {
        const char* what;
        std::function<void(ZelI::IRender&)> choose;
        std::function<bool(ZelI::IRender&)> holds;
    };
    const Choice choices[] = {
        {"texture scale level 2", [](ZelI::IRender& r) { r.SetTextureScaleLevel(2); },
         [](ZelI::IRender& r) { return r.GetTextureScaleLevel() == 2; }},
        {"compression off", [](ZelI::IRender& r) { r.SetCompressToDDS(false); },
         [](ZelI::IRender& r) { return !r.CompressToDDS(); }},
        {"compression off through the switches",
         [](ZelI::IRender& r) { r.GetGlobalConfig()->SetValue(6, 0); },
         [](ZelI::IRender& r) { return r.GetGlobalConfig()->GetValue(6) == 0; }},
    };
    ZelI::IResMngProxy* textures = Env()->GetTextureManager();
    ASSERT_NE(textures, nullptr);
    int n = 0;
    for (const Choice& choice : choices) {
        SCOPED_TRACE(choice.what);
        Render()->SetTextureScaleLevel(0);
        Render()->SetCompressToDDS(true);
        ZelI::IMaterial* material = CollectedMaterial(n++);
        ASSERT_NE(material, nullptr);
        const std::uint32_t slot = textures->AddCreateListener(RunArmedOnceForResource);
        std::function<void()> armed = [&] { choice.choose(*Render()); };
        g_armedAction = &armed;
        material->Pin();
        EXPECT_EQ(g_armedAction, nullptr) << "the listener was not told";
        g_armedAction = nullptr;
        textures->RemoveCreateListener(slot);
        EXPECT_TRUE(choice.holds(*Render()));
        material->Unpin();
        Render()->RemoveAllMaterials();
    }
}

}  // namespace
}  // namespace ZelTest
