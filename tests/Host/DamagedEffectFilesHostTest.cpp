// A library material whose effect file is damaged draws with the default effect; once the file is
// mended on disk and the host let go of what it had, loading the library again gives the material
// its own effect, in either queue mode.
#include <gtest/gtest.h>

#include <cctype>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <sys/resource.h>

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

// The effect files the engine writes itself (a material's generated effect, the include files
// every effect reads) are written whole or not at all: a disk that fills up while one is written
// (here the process's file size limit) leaves no cut file that a later load would take as
// written. The renderer made next, with the disk room back, gives a material of the same shape
// its own effect, whether or not effects already on disk are taken as they are (switch 68).
TEST_F(DamagedEffectFilesTest, AnEffectFileCutShortWhileWrittenIsNotTakenLater) {
    const auto forgetWrittenEffects = [] {
        static const std::set<std::string> includes = {
            "Definitions.fx", "SamplerState.fx", "Lighting.fx", "Transform.fx", "ShiftColor.fx"};
        std::vector<std::filesystem::path> written;
        const std::filesystem::path root = std::filesystem::current_path().parent_path();
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
            const std::string name = entry.path().filename().string();
            if (entry.is_regular_file() &&
                ((name.size() > 12 && name.ends_with("shift_col.fx")) || includes.count(name)))
                written.push_back(entry.path());
        }
        for (const auto& path : written) std::filesystem::remove(path);
    };
    // The library of one textured shader of that name, written; its file.
    const auto writeShader = [](const std::string& name) {
        ZelFixtures::LegacyLibrary library;
        library.shaders = {
            ZelFixtures::TexturedLegacyShader(name, "../resources/textures/checker.png")};
        const std::string file = "../resources/" + name + ".xml";
        std::ofstream(file, std::ios::binary) << ZelFixtures::WriteLegacyLibrary(library);
        return file;
    };
    for (const int fromDisk : {0, 1}) {
        const std::string base = "cut_write" + std::to_string(fromDisk);
        forgetWrittenEffects();
        const std::string first = writeShader(base + "_full");
        const std::string later = writeShader(base + "_later");
        rlimit before{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
        rlimit small = before;
        small.rlim_cur = 96;
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        // Read whole: the disk fills up only as the engine writes its effects.
        const bool read = Render()->LoadMaterialLib(first.c_str(), 0);
        setrlimit(RLIMIT_FSIZE, &before);
        std::signal(SIGXFSZ, oldHandler);
        ASSERT_TRUE(read) << base;

        ASSERT_NE(NextRenderer(), nullptr);
        G()->GetConfigManager()->SetValue(59, 1);
        G()->GetConfigManager()->SetValue(68, fromDisk);
        ASSERT_TRUE(Render()->LoadMaterialLib(later.c_str(), 0)) << base;
        const std::string effect = EffectOf(base + "_later");

        EXPECT_FALSE(effect.empty()) << base;
        EXPECT_NE(effect, Key(Zel::GpuProgramManager::kDefaultProgramPath)) << base;
        G()->GetConfigManager()->SetValue(68, 0);
    }
}

}  // namespace
}  // namespace ZelTest
