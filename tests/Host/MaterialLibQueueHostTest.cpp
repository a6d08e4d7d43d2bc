// A material library loaded through the render interface in direct and in queued mode: the same
// call makes the same materials, which keep the host's texture settings of the time of the load
// for every later texture load of theirs.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "Core/GlobalConfigManager.h"
#include "Core/QueueMode.h"
#include "Entity/Material/Material.h"
#include "Host/RCInterfaceImpl.h"
#include "Interface/IShader.h"
#include "fixtures/MaterialXmlFixtures.h"
#include "tests/Host/HostWindowFixture.h"

namespace ZelTest {
namespace {

class MaterialLibQueueTest : public OpenWindowTest {
protected:
    ~MaterialLibQueueTest() override { Zel::SetQueueMode(0); }
};

TEST_F(MaterialLibQueueTest, BothModesKeepTheHostsTextureSettingsInTheMaterials) {
    G()->GetConfigManager()->SetValue(59, 1);  // material libraries switched on
    struct Case {
        int queued;
        int scaleLevel;
        bool compress;
        bool legacy;  // a "SHADERLIB" library, else a "MaterialLib" one
    };
    const Case cases[] = {{0, 1, true, false},  {1, 1, true, false}, {0, 2, false, false},
                          {1, 2, false, false}, {0, 1, true, true},  {1, 1, true, true},
                          {0, 2, false, true},  {1, 2, false, true}};
    int n = 0;
    for (const Case& c : cases) {
        const std::string name = "queued_lib_" + std::to_string(n++);
        const char* texture = "../resources/textures/checker.png";
        ZelFixtures::LegacyLibrary legacy;
        legacy.shaders.push_back(ZelFixtures::TexturedLegacyShader(name, texture));
        std::ofstream(name + ".xml", std::ios::binary)
            << (c.legacy ? ZelFixtures::WriteLegacyLibrary(legacy)
                         : ZelFixtures::WriteMaterialLibrary(
                               {ZelFixtures::TexturedMaterial(name, texture, false)}));
        Render()->SetTextureScaleLevel(c.scaleLevel);
        Render()->SetCompressToDDS(c.compress);
        Zel::SetQueueMode(c.queued);
        ASSERT_TRUE(Render()->LoadMaterialLib((name + ".xml").c_str(), 0)) << name;
        Zel::SetQueueMode(0);
        auto* material = Zel::UnwrapInterface<Zel::Material>(Render()->FindMaterial(name.c_str()));
        ASSERT_NE(material, nullptr) << name;
        const Zel::TextureLoadOptions& kept = material->GetTextureLoadOptions();
        EXPECT_EQ(kept.scaleLevel, c.scaleLevel) << name << " queued " << c.queued;
        EXPECT_EQ(kept.compressToDds != 0, c.compress) << name << " queued " << c.queued;
        // The host's settings stay as it set them.
        EXPECT_EQ(Render()->GetTextureScaleLevel(), c.scaleLevel) << name;
        EXPECT_EQ(Render()->CompressToDDS(), c.compress) << name;
    }
}

}  // namespace
}  // namespace ZelTest
