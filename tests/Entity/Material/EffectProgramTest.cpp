// Generated effects as programs: Generate writes (or reuses) the file of the key, the GPU program
// manager loads it on the software device, and the built-in and ".xm3" materials hold real
// programs from the shader compiler.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "Core/EnginePaths.h"
#include "Core/GlobalConfigManager.h"
#include "Core/IZelFileStream.h"
#include "Core/StreamFactory.h"
#include "Entity/Material/IOMaterialBin.h"
#include "Entity/Material/LegacyShaderCompiler.h"
#include "Entity/Material/LegacyShaderCompilerScreenShot.h"
#include "Entity/Material/MaterialManager.h"
#include "Entity/Scene/SceneManager.h"
#include "Entity/Texture/TextureManager.h"
#include "Device/EffectFileName.h"
#include "Pipeline/RenderSystem.h"
#include "fixtures/MaterialLibFixtures.h"
#include "support/LogCapture.h"
#include "tests/Entity/Material/EffectGenFixture.h"
#include "tests/Entity/Material/ProgramDeviceFixture.h"

namespace {

namespace fs = std::filesystem;
using Zel::Material;

// Program tests on the software device: effect files are written by Generate under the temporary
// directory and loaded through the fixture's program manager.
class EffectProgramTest : public ZelTest::ProgramDeviceTest {
protected:
    void SetUp() override {
        ZelTest::ProgramDeviceTest::SetUp();
        fs::create_directories(dir_.Path() / "Data/Effects/Legacy5");
        // Generate also writes a shared include file, ../include/SamplerState.fx, so this
        // directory must exist.
        fs::create_directories(dir_.Path() / "include");
        Zel::SetEngineEffectRoot("../Data/Effects/Legacy5/");
        G()->GetTextureManager()->SetDevice(Device().GetD3DDevice());
        renderSystem_.SetShaderCompiler(&compiler_);
        G()->GetSceneManager()->SetRenderSystem(&renderSystem_);
    }
    void TearDown() override {
        G()->GetSceneManager()->SetRenderSystem(nullptr);
        ZelTest::ProgramDeviceTest::TearDown();
    }
    Zel::MaterialManager& Materials() { return *G()->GetMaterialManager(); }
    // Config value 68 is the switch for reusing an existing effect file: the first test shows a
    // file rewritten when it is off and left untouched when it is on.
    void SetReuse(bool on) { G()->GetConfigManager()->SetValue(68, on ? 1 : 0); }
    // fs::file_size throws if the file does not exist.
    static std::uintmax_t Size(const std::string& path) { return fs::file_size(path); }

    Zel::LegacyShaderCompiler compiler_;
    Zel::RenderSystem renderSystem_;
    ZelTest::MaterialMaker maker_;
};

// The key for the single-pass material made from {1, true, {{0x13, {{1}}}}}; the key is also the
// relative path of the written file.
constexpr const char* kExampleKey =
    "../Data/Effects/Legacy5/AL_LIGHTING_VP_NONE_POS_NRM_UV0_TE_MODULATE$$shift_col.fx";

TEST_F(EffectProgramTest, GenerateWritesTheKeysFileAndReusesItOnlyWithTheSwitch) {
    Material& material = maker_.Make({1, true, {{0x13, {{1}}}}});
    SetReuse(false);
    ZelTest::LogCapture log;
    EXPECT_EQ(compiler_.Generate(&material, false), kExampleKey);
    EXPECT_EQ(log.Count(std::string("LegacyShaderCompiler:写fx文件:") + kExampleKey), 1);
    ASSERT_TRUE(fs::exists(kExampleKey));
    EXPECT_TRUE(fs::exists("../include/SamplerState.fx"));
    // A 5-byte file in place of the real one; with reuse off Generate replaces it, which the size
    // above 1000 shows.
    std::ofstream(kExampleKey) << "stale";
    compiler_.Generate(&material, false);  // switch off: rewritten
    EXPECT_GT(Size(kExampleKey), 1000u);

    SetReuse(true);
    // With reuse on the 4-byte file survives, and no new write is logged: the two writes counted
    // are the first one and the rewrite.
    std::ofstream(kExampleKey) << "kept";
    EXPECT_EQ(compiler_.Generate(&material, false), kExampleKey);
    EXPECT_EQ(Size(kExampleKey), 4u);
    EXPECT_EQ(log.Count("LegacyShaderCompiler:写fx文件:"), 2);
    // The current directory is the one Generate found.
    EXPECT_EQ(fs::current_path(), dir_.Path() / "Bin");
}

TEST_F(EffectProgramTest, ScreenshotCompilerReusesAnyFileAndLogsNoWrite) {
    Zel::LegacyShaderCompilerScreenShot screenshot;
    Material& material = maker_.Make({1, true, {{0x13, {{1}}}}});
    SetReuse(false);
    ZelTest::LogCapture log;
    // The screenshot compiler's key differs from kExampleKey only by an extra "ss" before the
    // suffix.
    const std::string key = screenshot.Generate(&material, false);
    EXPECT_EQ(
        key, "../Data/Effects/Legacy5/AL_LIGHTING_VP_NONE_POS_NRM_UV0_TE_MODULATE$$ssshift_col.fx");
    EXPECT_GT(Size(key), 1000u);
    EXPECT_EQ(log.Count("LegacyShaderCompiler:"), 0);
    // Even with reuse off, an existing file is kept, unlike with the plain compiler.
    std::ofstream(key) << "kept";
    screenshot.Generate(&material, false);
    EXPECT_EQ(Size(key), 4u);
}

TEST_F(EffectProgramTest, GeneratedProgramLoadsAndDraws) {
    Material& material =
        maker_.Make({2, true, {{0x17, {{1}, {17, 5, 1, true}}}, {0xC013, {{6}}, 0}}});
    // A two-pass material, so the loaded technique reports two passes from Begin.
    Zel::GpuProgram* program = Programs().LoadProgram(compiler_.Generate(&material, false));
    ASSERT_NE(program, nullptr);
    EXPECT_TRUE(program->IsLoadSucceeded());
    EXPECT_NE(program, Programs().GetDefaultProgram());
    EXPECT_EQ(program->Begin(), 2u);
    EXPECT_TRUE(program->End());
}

TEST_F(EffectProgramTest, AKeyTooLongForAFileNameLoadsFromItsHashedFile) {
    // Eight stages with every modifier make a key far past 255 bytes.
    ZelTest::PassSpec pass{0x13, {}};
    // Each of the eight stages cycles its second value through 0 to 4, so the key grows with each
    // stage.
    for (std::uint32_t i = 0; i < 8; ++i) pass.stages.push_back({52, i % 5, 1, true});
    Material& material = maker_.Make({2, true, {pass}});
    const std::string key = compiler_.Generate(&material, false);
    ASSERT_GT(key.size() - std::strlen("../Data/Effects/Legacy5/"), 255u);
    // The file on disk is not named by the key itself; EffectFileName maps the long key to a
    // different, hashed name.
    EXPECT_FALSE(fs::exists(Zel::EffectFileName(key)) && Zel::EffectFileName(key) == key);
    EXPECT_TRUE(fs::exists(Zel::EffectFileName(key)));
    Zel::GpuProgram* program = Programs().LoadProgram(key);
    ASSERT_NE(program, nullptr);
    EXPECT_TRUE(program->IsLoadSucceeded());
    // Loading the same key twice resolves to a program with the same name.
    EXPECT_EQ(program->GetName(), Programs().LoadProgram(key)->GetName());
}

TEST_F(EffectProgramTest, AFileThatCannotBeCreatedIsReportedAndTheKeyStillAnswered) {
    // This directory is never created, so writing the effect file fails.
    Zel::SetEngineEffectRoot("../Data/Effects/Missing/");
    Material& material = maker_.Make({1, true, {{0x13, {{1}}}}});
    ZelTest::LogCapture log;
    const std::string key = compiler_.Generate(&material, false);
    // The key is still built from the new root and returned, even though no file was written and
    // no write was logged.
    EXPECT_EQ(key.rfind("../Data/Effects/Missing/AL_LIGHTING_", 0), 0u);
    EXPECT_FALSE(fs::exists(key));
    EXPECT_EQ(log.Count("LegacyShaderCompiler:写fx文件:"), 0);
    material.GenerateGpuProgram();
    // Without a file, GenerateGpuProgram falls back to the default program.
    EXPECT_EQ(material.GetProgram(), Programs().GetDefaultProgram());
}

TEST_F(EffectProgramTest, BuiltinMaterialsGetRealPrograms) {
    Materials().CreateBuiltinMaterials();
    Zel::GpuProgram* fallback = Programs().GetDefaultProgram();
    for (const char* name : {"Default", "DefaultSkeleton", "WireFrame", "DrawQuad", "ZBlend",
                             "DrawUI", "DrawProfile"}) {
        SCOPED_TRACE(name);
        Material* material = Materials().FindMaterial(name, false);
        ASSERT_NE(material, nullptr);
        ASSERT_NE(material->GetProgram(), nullptr);
        EXPECT_NE(material->GetProgram(), fallback);
        EXPECT_TRUE(material->IsProgramReady());
        // Built-in programs are named by a lower-case, backslash-separated path under the effect
        // root.
        EXPECT_EQ(material->GetProgram()->GetName().rfind("..\\data\\effects\\legacy5\\", 0), 0u)
            << material->GetProgram()->GetName();
    }
}

TEST_F(EffectProgramTest, BinaryLibraryMaterialsGetRealPrograms) {
    ZelFixtures::Xm3Library library;
    ZelFixtures::Xm3Material rock;
    rock.name = "Rock";
    rock.flags = 4;
    rock.lightingMode = 2;
    ZelFixtures::Xm3Pass pass;
    pass.vertexFlags = 0x8017;
    pass.vertexProgramKind = 0;
    ZelFixtures::Xm3Stage stage;
    stage.texture.names = {"base.dds"};
    pass.state.stages = {stage};
    rock.passes = {pass};
    library.materials.push_back(rock);
    ZelFixtures::Xm3Material plain;
    plain.name = "Plain";
    library.materials.push_back(plain);
    // The library is serialised to bytes and read back through a memory stream, so the whole
    // binary reader path is exercised.
    const std::vector<std::uint8_t> bytes = ZelFixtures::WriteXm3(library);
    Zel::IZelFileStream* stream =
        Zel::CreateMemoryFileStream("lib.xm3", std::uint32_t(bytes.size()));
    // The stream is created with the right size and then filled directly through its data pointer.
    std::memcpy(stream->GetData(), bytes.data(), bytes.size());
    std::vector<Material*> list;
    ASSERT_TRUE(Zel::IOMaterialBin::ReadMaterialLib(Materials(), list, stream, "lib.xm3", false));
    // The stream is released right after reading; the materials checked below do not depend on it.
    stream->Release();
    // "Plain" keeps only default settings and still must get a real program, not the fallback.
    for (const char* name : {"Rock", "Plain"}) {
        SCOPED_TRACE(name);
        Material* material = Materials().FindMaterial(name, false);
        ASSERT_NE(material, nullptr);
        EXPECT_TRUE(material->IsProgramReady());
        EXPECT_NE(material->GetProgram(), Programs().GetDefaultProgram());
    }
}

}  // namespace
