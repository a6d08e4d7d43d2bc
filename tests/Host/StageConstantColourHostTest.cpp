// Stage textures and constant colours as the host sees them drawn: each material combines with its
// own constant colours, whatever drew before it with the same effect, and a stage the host clears
// no longer counts.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Core/RCInterfaceCarrier.h"
#include "Entity/Material/GpuProgram.h"
#include "Entity/Material/GpuProgramManager.h"
#include "Entity/Material/Material.h"
#include "Interface/IShader.h"
#include "fixtures/ImageFixtures.h"
#include "fixtures/MaterialXmlFixtures.h"
#include "tests/Host/MaterialQuadFixture.h"

namespace ZelTest {
namespace {

namespace zf = ZelFixtures;

constexpr const char* kWhite = "../resources/textures/stage_white.png";

// Over a grey backdrop, a white texture every stage may name.
class StageConstantColourHostTest : public MaterialQuadTest {
protected:
    StageConstantColourHostTest() {
        const float grey[4] = {0.5f, 0.5f, 0.5f, 1};
        Render()->SetClearColor(grey);
        zf::RgbaImage white{2, 2, {}};
        for (int i = 0; i < 4; ++i) white.rgba.insert(white.rgba.end(), {255, 255, 255, 255});
        Save(kWhite, zf::WritePng(zf::PngFromRgba(white, true)));
    }
    std::uint32_t DrawnCentre(const std::vector<std::string>& names) {
        return MaterialQuadTest::DrawnCentre(names) & 0xFFFFFFu;
    }
};

zf::LegacyShader ConstShader(const std::string& name, const char* envMode,
                             const char* constColour) {
    zf::LegacyShader shader = zf::TexturedLegacyShader(name, kWhite);
    shader.passes[0].attributes = {{"USE_TEXCOORD", "yes"}};
    shader.passes[0].stages[0].envMode = envMode;
    if (constColour)
        shader.passes[0].stages[0].constColour = constColour;
    return shader;
}

// Materials of one effect file draw with one program. A stage that sets no constant colour
// combines with its own (black), not with the colour of the material drawn before it, in that
// frame or an earlier one.
TEST_F(StageConstantColourHostTest, EachMaterialCombinesWithItsOwnConstantColour) {
    zf::LegacyLibrary library;
    const float red[4] = {1, 0, 0, 1}, green[4] = {0, 1, 0, 1};
    library.shaders.push_back(ConstShader("cc_red", "TEXENV_TEX_MUL_CONST",
                                          zf::ConstColourLine(1, 0, red).c_str()));
    library.shaders.push_back(ConstShader("cc_green", "TEXENV_TEX_MUL_CONST",
                                          zf::ConstColourLine(1, 0, green).c_str()));
    library.shaders.push_back(ConstShader("cc_none", "TEXENV_TEX_MUL_CONST", nullptr));
    std::ofstream("../resources/stage_const.xml", std::ios::trunc)
        << zf::WriteLegacyLibrary(library);
    ASSERT_TRUE(Render()->LoadMaterialLib("../resources/stage_const.xml", 0));

    const struct {
        std::vector<std::string> earlierFrame;  // drawn in the frame before (none when empty)
        std::vector<std::string> frame;         // the frame whose centre is read
        std::uint32_t centre;
    } kRows[] = {
        {{}, {"cc_none"}, 0x000000u},
        {{"cc_red"}, {"cc_none"}, 0x000000u},
        {{}, {"cc_green", "cc_none"}, 0x000000u},
        {{"cc_none"}, {"cc_red"}, 0xFF0000u},
        {{"cc_red"}, {"cc_green"}, 0x00FF00u},
        {{}, {"cc_none", "cc_red"}, 0xFF0000u},
    };
    for (const auto& row : kRows) {
        if (!row.earlierFrame.empty())
            DrawnCentre(row.earlierFrame);
        std::string drawn;
        for (const std::string& name : row.frame) drawn += name + " ";
        EXPECT_EQ(DrawnCentre(row.frame), row.centre) << drawn;
    }
}

// A stage whose texture the host clears no longer counts: the material draws as one without that
// stage, its later stages keeping their own constant colours, not as one that samples nothing.
TEST_F(StageConstantColourHostTest, AClearedStageDrawsAsAMaterialWithoutIt) {
    const float red[4] = {1, 0, 0, 1};
    zf::LegacyLibrary library;
    library.shaders.push_back(ConstShader("tx_one", "TEXENV_TEX_REPLACE", nullptr));
    // Of tx_one's stages: the program made for them is the one tx_one holds.
    library.shaders.push_back(ConstShader("tx_one_twin", "TEXENV_TEX_REPLACE", nullptr));
    library.shaders.push_back(ConstShader("tx_none", "TEXENV_TEX_REPLACE", nullptr));
    library.shaders.back().passes[0].stages.clear();
    library.shaders.push_back(ConstShader("tx_two", "TEXENV_TEX_REPLACE", nullptr));
    zf::LegacyStage second = library.shaders.back().passes[0].stages[0];
    second.envMode = "TEXENV_TEX_MUL_CONST";
    second.constColour = zf::ConstColourLine(1, 0, red);
    library.shaders.back().passes[0].stages.push_back(second);
    std::ofstream("../resources/stage_cleared.xml", std::ios::trunc)
        << zf::WriteLegacyLibrary(library);
    ASSERT_TRUE(Render()->LoadMaterialLib("../resources/stage_cleared.xml", 0));
    const std::uint32_t untextured = DrawnCentre({"tx_none"});
    ASSERT_EQ(DrawnCentre({"tx_one"}), 0xFFFFFFu);

    const struct {
        const char* material;
        std::uint32_t texturesLeft;
        std::uint32_t centre;
    } kRows[] = {
        {"tx_one", 0, untextured},
        {"tx_two", 1, 0xFF0000u},
    };
    for (const auto& row : kRows) {
        ZelI::IMaterial* material = Render()->FindMaterial(row.material);
        ASSERT_NE(material, nullptr) << row.material;
        material->SetPassTexture(0, 0, nullptr);
        EXPECT_EQ(material->GetPassTextureCount(0), row.texturesLeft) << row.material;
        EXPECT_EQ(DrawnCentre({row.material}), row.centre) << row.material;
    }
    // The program tx_one held is still that of its twin's stages, which draw as before.
    EXPECT_EQ(DrawnCentre({"tx_one_twin"}), 0xFFFFFFu);
}

// A material that draws with its library's own effect keeps it when the host clears a stage.
TEST_F(StageConstantColourHostTest, AClearedStageLeavesALibrarysOwnEffect) {
    ASSERT_NE(G()->GetGpuProgramManager()->GetDefaultProgram(), nullptr);
    std::ifstream in(Zel::GpuProgramManager::kDefaultProgramPath, std::ios::binary);
    const std::string effect{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_FALSE(effect.empty());
    std::ofstream("../resources/stage_own.fx", std::ios::trunc) << effect;
    zf::LibMaterial material = zf::TexturedMaterial("own_fx", kWhite, false);
    material.effectPath = "../resources/stage_own.fx";
    std::ofstream("../resources/stage_own.xml", std::ios::trunc)
        << zf::WriteMaterialLibrary({material});
    ASSERT_TRUE(Render()->LoadMaterialLib("../resources/stage_own.xml", 0));
    ZelI::IMaterial* found = Render()->FindMaterial("own_fx");
    ASSERT_NE(found, nullptr);
    const auto* own = Zel::UnwrapInterface<Zel::Material>(found);
    const std::string before = own->GetProgram() ? own->GetProgram()->GetName() : "";
    ASSERT_NE(before.find("stage_own.fx"), std::string::npos) << before;
    found->SetPassTexture(0, 0, nullptr);
    EXPECT_EQ(found->GetPassTextureCount(0), 0u);
    EXPECT_EQ(own->GetProgram() ? own->GetProgram()->GetName() : "", before);
}

}  // namespace
}  // namespace ZelTest
