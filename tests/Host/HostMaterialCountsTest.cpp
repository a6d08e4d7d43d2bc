// What a host sees of the renderer's materials as a whole: the total it counts as libraries load
// and collection runs, and unloaded materials brought back by ReloadAllMaterials.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "Core/GlobalConfigManager.h"
#include "Interface/IModel.h"
#include "Interface/IShader.h"
#include "demo/DemoDataTree.h"
#include "fixtures/MaterialXmlFixtures.h"
#include "tests/Host/HostWindowFixture.h"

namespace ZelTest {
namespace {

class HostMaterialCountsTest : public OpenWindowTest {
protected:
    HostMaterialCountsTest() { G()->GetConfigManager()->SetValue(59, 1); }  // libraries on

    // A library file of the textured materials named, loaded through the render interface.
    bool LoadLibrary(const std::string& file, const std::vector<std::string>& names) {
        std::vector<ZelFixtures::LibMaterial> materials;
        for (const std::string& name : names)
            materials.push_back(
                ZelFixtures::TexturedMaterial(name, "../resources/textures/checker.png", false));
        std::ofstream(file, std::ios::binary) << ZelFixtures::WriteMaterialLibrary(materials);
        return Render()->LoadMaterialLib(file.c_str(), 0);
    }
    std::uint32_t Passes(const std::string& name) {
        ZelI::IMaterial* material = Render()->FindMaterial(name.c_str());
        return material ? material->GetPassCount() : 0;
    }
};

// The total counts every material the renderer holds: each library adds its own, a library
// loaded again adds nothing, and collection takes only what nothing holds.
TEST_F(HostMaterialCountsTest, TheTotalFollowsLibrariesAndCollection) {
    const int start = Render()->GetMaterialTotalCount();
    EXPECT_GT(start, 0) << "the renderer's own materials";
    ASSERT_TRUE(LoadLibrary("three.xml", {"mc_a", "mc_b", "mc_c"}));
    EXPECT_EQ(Render()->GetMaterialTotalCount(), start + 3);
    EXPECT_EQ(Render()->GetMaterialCount(), 3) << "the library loaded last";
    ASSERT_TRUE(LoadLibrary("two.xml", {"mc_d", "mc_e"}));
    EXPECT_EQ(Render()->GetMaterialTotalCount(), start + 5);
    ASSERT_TRUE(LoadLibrary("three.xml", {"mc_a", "mc_b", "mc_c"}));
    EXPECT_EQ(Render()->GetMaterialTotalCount(), start + 5) << "the same names again";

    // A model holds the demo's textured material while the host collects.
    ZelI::IModel* cube =
        Render()->CreateModel(ZelDemo::HostModelName("models/textured_cube.dm3").c_str(), 0);
    ASSERT_NE(cube, nullptr);
    const std::string textured = ZelDemo::DemoNames().texturedMaterial;
    const int withCube = Render()->GetMaterialTotalCount();
    Render()->CollectResources();
    EXPECT_NE(Render()->FindMaterial(textured.c_str()), nullptr) << "held by the cube";
    EXPECT_LE(Render()->GetMaterialTotalCount(), withCube);
    EXPECT_GE(Render()->GetMaterialTotalCount(), 1);
    cube->Release();
}

// Releasing the wrapper of a library's material is the material's own release: it is unloaded
// and keeps its name. ReloadAllMaterials reads such materials again from their library; a
// material its last model gave up waits for collection instead, and the next model that names
// it loads it again.
TEST_F(HostMaterialCountsTest, ReloadingBringsBackUnloadedMaterialsOfTheLibraries) {
    ASSERT_TRUE(LoadLibrary("reload.xml", {"mc_r", "mc_s"}));
    const std::uint32_t passes = Passes("mc_r");
    ASSERT_GT(passes, 0u);
    const int total = Render()->GetMaterialTotalCount();
    Render()->FindMaterial("mc_r")->Release();
    EXPECT_EQ(Passes("mc_r"), 0u) << "unloaded";
    EXPECT_EQ(Passes("mc_s"), passes);
    EXPECT_EQ(Render()->GetMaterialTotalCount(), total) << "unloaded, not removed";

    Render()->ReloadAllMaterials();
    EXPECT_EQ(Passes("mc_r"), passes);
    EXPECT_EQ(Passes("mc_s"), passes) << "a loaded material stays as it is";
    EXPECT_EQ(Render()->GetMaterialTotalCount(), total);

    const std::string textured = ZelDemo::DemoNames().texturedMaterial;
    const std::string model = ZelDemo::HostModelName("models/textured_cube.dm3");
    ZelI::IModel* cube = Render()->CreateModel(model.c_str(), 0);
    ASSERT_NE(cube, nullptr);
    const std::uint32_t cubePasses = Passes(textured);
    ASSERT_GT(cubePasses, 0u);
    cube->Release();
    Render()->ReloadAllMaterials();
    cube = Render()->CreateModel(model.c_str(), 0);
    ASSERT_NE(cube, nullptr);
    EXPECT_EQ(Passes(textured), cubePasses);
    const auto draws = DrawCalls();
    PipeFrame([&] { Render()->PushToPipe(cube); });
    EXPECT_GE(DrawCalls() - draws, cubePasses);
    cube->Release();
}

}  // namespace
}  // namespace ZelTest
