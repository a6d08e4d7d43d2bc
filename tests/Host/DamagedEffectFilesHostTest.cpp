// A library material whose effect file is damaged draws with the default effect; once the file is
// mended on disk and the host let go of what it had, loading the library again gives the material
// its own effect, in either queue mode.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "Core/GlobalConfigManager.h"
#include "Core/QueueMode.h"
#include "Core/RCInterfaceCarrier.h"
#include "Entity/Material/GpuProgram.h"
#include "Entity/Material/GpuProgramManager.h"
#include "Entity/Material/Material.h"
#include "Interface/IShader.h"
#include "fixtures/MaterialXmlFixtures.h"
#include "tests/Host/HostWindowFixture.h"

namespace ZelTest {
namespace {

// A file name as the program manager keys it: lower case, backslashes.
std::string Key(std::string name) {
    for (char& c : name) c = c == '/' ? '\\' : char(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

class DamagedEffectFilesTest : public OpenWindowTest {
protected:
    DamagedEffectFilesTest() {
        G()->GetConfigManager()->SetValue(59, 1);  // material libraries switched on
    }
    ~DamagedEffectFilesTest() override { Zel::SetQueueMode(0); }

    // The effect the named material draws with, by its file name; empty without one.
    std::string EffectOf(const std::string& name) {
        ZelI::IMaterial* found = Render()->FindMaterial(name.c_str());
        const auto* material = found ? Zel::UnwrapInterface<Zel::Material>(found) : nullptr;
        const Zel::GpuProgram* program = material ? material->GetProgram() : nullptr;
        return program && program->IsLoadSucceeded() ? program->GetName() : std::string();
    }
};

TEST_F(DamagedEffectFilesTest, AMendedEffectReloadedGivesTheMaterialItsEffect) {
    // The default effect is a whole effect file: it is written the first time a material needs it.
    ASSERT_NE(G()->GetGpuProgramManager()->GetDefaultProgram(), nullptr);
    std::ifstream in(Zel::GpuProgramManager::kDefaultProgramPath, std::ios::binary);
    const std::string whole{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_FALSE(whole.empty());
    struct Case {
        const char* name;
        std::optional<std::string> damaged;  // none: no file
    };
    const Case cases[] = {
        {"missing", std::nullopt},
        {"cut", whole.substr(0, whole.size() / 2)},
        {"garbage", "technique { pass P0 { VertexShader = compile vs_9_9 nothing(); } "},
    };
    for (const int queued : {0, 1}) {
        for (const Case& c : cases) {
            const std::string base = std::string("fx_") + c.name + (queued ? "_queued" : "_direct");
            const std::string effect = "../resources/" + base + ".fx";
            const std::string library = "../resources/" + base + ".xml";
            ZelFixtures::LibMaterial material =
                ZelFixtures::TexturedMaterial(base, "../resources/textures/checker.png", false);
            material.effectPath = effect;
            std::ofstream(library, std::ios::binary) << ZelFixtures::WriteMaterialLibrary({material});
            if (c.damaged)
                std::ofstream(effect, std::ios::binary) << *c.damaged;
            Zel::SetQueueMode(queued);
            EXPECT_TRUE(Render()->LoadMaterialLib(library.c_str(), 0)) << base;
            Zel::SetQueueMode(0);
            EXPECT_EQ(EffectOf(base), Key(Zel::GpuProgramManager::kDefaultProgramPath)) << base;

            std::ofstream(effect, std::ios::binary | std::ios::trunc) << whole;
            Render()->CollectResources();
            Render()->RemoveAllMaterials();
            Render()->CollectResources();
            Zel::SetQueueMode(queued);
            EXPECT_TRUE(Render()->LoadMaterialLib(library.c_str(), 0)) << base;
            Zel::SetQueueMode(0);
            EXPECT_EQ(EffectOf(base), Key(effect)) << base;
        }
    }
}

}  // namespace
}  // namespace ZelTest
