// Materials a model brings with it, loaded afresh on each road: a model whose libraries nothing
// has loaded yet comes out of direct mode and of queued mode (DoCommand 17) with the same
// materials (their passes, textures and blending), the same list of the library loaded last, the
// same materials, textures and images in the managers while it lives and after its release, and
// the same frame. Each road loads files and material names of its own, so that neither finds
// what the other loaded.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "Core/GlobalConfigManager.h"
#include "Interface/IModel.h"
#include "Interface/IShader.h"
#include "Interface/ITexture.h"
#include "fixtures/MaterialLibFixtures.h"
#include "fixtures/MaterialXmlFixtures.h"
#include "tests/Host/LibraryCubeFile.h"
#include "tests/Host/ModeParityFixture.h"

namespace ZelTest {
namespace {

class QueuedFreshMaterialsTest : public ModeParityTest {
protected:
    // What the host reads of one material.
    static std::string Describe(ZelI::IMaterial* material) {
        if (!material)
            return "none";
        std::ostringstream out;
        out << "passes " << material->GetPassCount() << (material->HasBlendedPass() ? " blended" : "");
        for (std::uint32_t pass = 0; pass < material->GetPassCount(); ++pass) {
            out << " [" << material->GetPassTextureCount(pass);
            for (std::uint32_t k = 0; k < material->GetPassTextureCount(pass); ++k) {
                ZelI::ITexture* texture = material->GetPassTexture(pass, k);
                out << " " << (texture ? std::to_string(texture->GetWidth()) + "x" +
                                             std::to_string(texture->GetHeight())
                                       : std::string("null"));
            }
            out << "]";
        }
        return out.str();
    }

    // The lines a host sees of the model made from the file.
    std::vector<std::string> Made(const std::string& file, bool queued) {
        const std::vector<long long> before = Counts();
        Queued(queued);
        ZelI::IModel* model = Render()->CreateModel(file.c_str(), 0);
        Queued(false);
        if (!model)
            return {"null"};
        std::vector<std::string> seen;
        seen.push_back("materials " + std::to_string(model->GetMaterialCount()) + ", last library " +
                       std::to_string(Render()->GetMaterialCount()) +
                       (model->HasTransparentMaterial() ? ", transparent" : ""));
        for (std::uint32_t n = 0; n < model->GetMaterialCount(); ++n)
            seen.push_back(Describe(model->GetMaterial(n)));
        seen.push_back(FrameOf({model}));
        seen.push_back("made:" + CountsSince(before));
        model->Release();
        FrameOf({});
        Render()->CollectResources();
        seen.push_back("released:" + CountsSince(before));
        return seen;
    }
};

TEST_F(QueuedFreshMaterialsTest, AModelsOwnLibrariesLoadAlikeOnBothRoads) {
    G()->GetConfigManager()->SetValue(59, 1);  // material libraries switched on
    const char* const checker = "../resources/textures/checker.png";
    struct Case {
        const char* what;
        std::function<std::string(const std::string& folder, const std::string& name)> file;
    };
    const Case cases[] = {
        {"a textured material",
         [&](const std::string& folder, const std::string& name) {
             return SaveLibraryCube(folder, name,
                                    ZelFixtures::WriteMaterialLibrary(
                                        {ZelFixtures::TexturedMaterial(name, checker, false)}));
         }},
        {"a blended material",
         [&](const std::string& folder, const std::string& name) {
             return SaveLibraryCube(folder, name,
                                    ZelFixtures::WriteMaterialLibrary(
                                        {ZelFixtures::TexturedMaterial(name, checker, true)}));
         }},
        {"a material whose texture is missing",
         [&](const std::string& folder, const std::string& name) {
             return SaveLibraryCube(
                 folder, name,
                 ZelFixtures::WriteMaterialLibrary({ZelFixtures::TexturedMaterial(
                     name, "../resources/textures/fresh_missing.png", false)}));
         }},
        {"a material of the older dialect",
         [&](const std::string& folder, const std::string& name) {
             ZelFixtures::LegacyLibrary library;
             library.shaders = {ZelFixtures::TexturedLegacyShader(name, checker)};
             return SaveLibraryCube(folder, name, ZelFixtures::WriteLegacyLibrary(library));
         }},
        {"a library naming the material twice, blended the second time",
         [&](const std::string& folder, const std::string& name) {
             return SaveLibraryCube(folder, name,
                                    ZelFixtures::WriteMaterialLibrary(
                                        {ZelFixtures::TexturedMaterial(name, checker, false),
                                         ZelFixtures::TexturedMaterial(name, checker, true)}));
         }},
        {"a binary library",
         [&](const std::string& folder, const std::string& name) {
             ZelFixtures::Xm3Library binary;
             binary.materials.resize(1);
             binary.materials[0].name = name;
             binary.materials[0].passes.resize(1);
             binary.materials[0].passes[0].state.stages.resize(1);
             binary.materials[0].passes[0].state.stages[0].texture.names = {"checker.png"};
             const std::vector<std::uint8_t> bytes = ZelFixtures::WriteXm3(binary);
             return SaveLibraryCubeNaming(folder, name, name + ".xm3",
                                          std::string(bytes.begin(), bytes.end()));
         }},
    };
    int run = 0;
    for (const Case& c : cases) {
        std::vector<std::string> seen[2];
        for (bool queued : {false, true}) {
            const std::string name = "fresh" + std::to_string(++run);
            seen[queued] = Made(c.file("../resources/" + name, name), queued);
            DrainWorker(*Render());
        }
        ASSERT_EQ(seen[0].size(), seen[1].size())
            << c.what << "\ndirect: " << seen[0][0] << "\nqueued: " << seen[1][0];
        for (std::size_t n = 0; n < seen[0].size(); ++n)
            EXPECT_EQ(seen[0][n], seen[1][n]) << c.what << ", line " << n;
    }
}

}  // namespace
}  // namespace ZelTest

namespace ZelTest {
namespace {

// A material the host loaded from a library stays for the next model that names it when a model
// using it is released, in either mode: the release leaves it to the manager's collection.
TEST_F(QueuedFreshMaterialsTest, AHostLoadedMaterialOutlivesTheModelsThatUseIt) {
    G()->GetConfigManager()->SetValue(59, 1);  // material libraries switched on
    for (bool queued : {false, true})
        for (bool framed : {false, true}) {
            SCOPED_TRACE(std::string(queued ? "queued mode" : "direct mode") +
                         (framed ? ", a frame between" : ""));
            const std::string name =
                "hostlib" + std::to_string(queued) + "_" + std::to_string(framed);
            const std::string folder = "../resources/" + name;
            // The model names the material and a library that does not exist.
            const std::string model = SaveLibraryCubeNaming(folder, name, "absent.xml", "");
            const std::string library = folder + "/host.xml";
            std::ofstream(library, std::ios::binary)
                << ZelFixtures::WriteMaterialLibrary({ZelFixtures::TexturedMaterial(
                       name, "../resources/textures/checker.png", false)});
            ASSERT_TRUE(Render()->LoadMaterialLib(library.c_str(), 0));
            ZelI::IModel* first = Render()->CreateModel(model.c_str(), 0);
            ASSERT_NE(first, nullptr);
            const std::string drawn = FrameOf({first});
            Queued(queued);
            first->Release();
            Queued(false);
            if (framed)
                FrameOf({});
            ZelI::IModel* second = Render()->CreateModel(model.c_str(), 0);
            ASSERT_NE(second, nullptr);
            EXPECT_EQ(FrameOf({second}), drawn);
            second->Release();
        }
}

}  // namespace
}  // namespace ZelTest
