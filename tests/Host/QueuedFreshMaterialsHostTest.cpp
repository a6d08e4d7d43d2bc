// Materials a model brings with it, loaded afresh on each road: a model whose libraries nothing
// has loaded yet comes out of direct mode and of queued mode (DoCommand 17) with the same
// materials (their passes, textures and blending), the same list of the library loaded last, the
// same materials, textures and images in the managers while it lives and after its release, and
// the same frame. Each road loads files and material names of its own, so that neither finds
// what the other loaded.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "Core/GlobalConfigManager.h"
#include "Interface/IEngineMonitor.h"
#include "Interface/IModel.h"
#include "Interface/IShader.h"
#include "Interface/ITexture.h"
#include "fixtures/MaterialLibFixtures.h"
#include "fixtures/MaterialXmlFixtures.h"
#include "tests/Host/HostWindowFixture.h"
#include "tests/Host/LibraryCubeFile.h"

namespace ZelTest {
namespace {

class QueuedFreshMaterialsTest : public OpenWindowTest {
protected:
    ~QueuedFreshMaterialsTest() override { Queued(false); }

    void Queued(bool on) { Render()->DoCommand(17, on ? "true" : "false", 0, nullptr, 0); }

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

    // One frame of the model seen from +z: the draw calls and a sum of the pixels.
    std::string Frame(ZelI::IModel* model) {
        const float eye[3] = {0.0f, 1.0f, 6.0f}, at[3] = {0, 0, 0}, up[3] = {0, 1, 0};
        Render()->LookAt(eye, at, up);
        Render()->SetCameraFov(60.0f, 64.0f / 48.0f, 0.5f, 100.0f);
        const float black[4] = {0, 0, 0, 1};
        Render()->SetClearColor(black);
        const ULONGLONG draws = DrawCalls();
        PipeFrame([&] {
            if (model)
                Render()->PushToPipe(model);
        });
        std::uint64_t sum = 0;
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) sum = sum * 31 + (Window()->Pixel(x, y) & 0x00FFFFFFu);
        std::ostringstream out;
        out << "draws " << DrawCalls() - draws << ", pixels " << sum;
        return out.str();
    }

    // The materials the manager holds and the resources the monitor counts, by category.
    std::vector<long long> Counts() {
        std::vector<long long> counts{Render()->GetMaterialTotalCount()};
        for (std::int32_t category = 0; category <= 6; ++category)
            counts.push_back(Render()->GetEngineMonitor()->GetResourceCount(category));
        return counts;
    }
    // What changed since the counts were taken.
    std::string Since(const std::vector<long long>& before) {
        const std::vector<long long> now = Counts();
        std::ostringstream out;
        for (std::size_t n = 0; n < now.size(); ++n) out << " " << now[n] - before[n];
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
        seen.push_back(Frame(model));
        seen.push_back("made:" + Since(before));
        model->Release();
        Frame(nullptr);
        Render()->CollectResources();
        seen.push_back("released:" + Since(before));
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

