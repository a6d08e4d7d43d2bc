// The material manager's core: file kinds, create and find with their references, the default
// materials, the host's list, unloading lists, and the seven built-in materials with their pass
// states and programs (from a stub shader compiler, over real effects on the software device).
#include "Entity/Material/GpuProgramManager.h"
#include "Entity/Material/MaterialManager.h"
#include "Entity/Material/Pass.h"
#include "Entity/Scene/SceneManager.h"
#include "Entity/Texture/TextureManager.h"
#include "Pipeline/RenderSystem.h"
#include "Entity/Material/d3d9/RenderEffectD3D.h"
#include "support/LogCapture.h"
#include "tests/Core/CoreRootFixture.h"
#include "tests/Entity/Material/MaterialFakes.h"
#include "tests/Entity/Material/ProgramDeviceFixture.h"

namespace {

using Zel::Material;
using Zel::MaterialManager;

// The cases pin the rule by result: ".xml" in any case gives XML and ".xm2" in any case gives XM2.
// ".xm3" gives binary only when written all lower or all upper case, so "lib.Xm3" falls back to
// XML, as an unknown extension like ".dds" does. "a.xml/b.xm3" gives XML, so an XML match earlier
// in the path wins over a later xm3. "a.xm3.bak" gives binary, so the xm3 match need not end the
// path.
TEST(MaterialFileKind, XmlIsTestedFirstAndFoundAnywhere) {
    const std::pair<const char*, Zel::MaterialFileKind> cases[] = {
        {"lib.xml", Zel::MFK_XML},      {"LIB.XML", Zel::MFK_XML},    {"lib.xm2", Zel::MFK_XM2},
        {"lib.XM2", Zel::MFK_XM2},      {"lib.xm3", Zel::MFK_BINARY}, {"lib.XM3", Zel::MFK_BINARY},
        {"a.xml/b.xm3", Zel::MFK_XML},  {"lib.Xm3", Zel::MFK_XML},    {"lib.dds", Zel::MFK_XML},
        {"a.xm3.bak", Zel::MFK_BINARY},
    };
    for (const auto& [path, kind] : cases)
        EXPECT_EQ(MaterialManager::GetMaterialFileKind(path), kind) << path;
}

class MaterialManagerTest : public ZelTest::CoreRootTest {
protected:
    // Dereferences without a check, so every test relies on the fixture's setup having created a
    // material manager.
    MaterialManager& Materials() { return *G()->GetMaterialManager(); }
    // A material entered into the maps, as a library reader leaves it.
    Material* Registered(const char* name) {
        Material* material = Materials().CreateMaterial(name);
        Materials().Add(material);
        return material;
    }
};

// A material that was created and added reports loaded with an empty load path. A second create
// under the same name, or one differing only in case, returns null rather than a second object.
TEST_F(MaterialManagerTest, CreateRefusesTakenNamesAndEntersNothing) {
    Material* rock = Registered("Rock");
    ASSERT_NE(rock, nullptr);
    EXPECT_TRUE(rock->IsLoaded());
    EXPECT_TRUE(rock->GetLoadPath().empty());
    EXPECT_EQ(rock->GetName(), "Rock");
    EXPECT_EQ(Materials().CreateMaterial("Rock"), nullptr);
    EXPECT_EQ(Materials().CreateMaterial("rock"), nullptr);  // names are compared normalised

    // Creating under a free name still succeeds, but without Add the name stays unfindable.
    Material* loose = Materials().CreateMaterial("Loose");
    ASSERT_NE(loose, nullptr);
    EXPECT_EQ(Materials().FindMaterial("Loose", false), nullptr);
    // The manager never took this material into its maps, so the test frees it itself.
    delete loose;
}

// After Registered the material holds one reference. A find with false leaves that count alone,
// and a find with true raises it by one, from 1 to 2.
TEST_F(MaterialManagerTest, FindAddsAReferenceOnlyWhenAsked) {
    Material* rock = Registered("Rock");
    EXPECT_EQ(Materials().FindMaterial("Rock", false), rock);
    EXPECT_EQ(rock->GetRefCount(), 1);
    EXPECT_EQ(Materials().FindMaterial("Rock", true), rock);
    EXPECT_EQ(rock->GetRefCount(), 2);
    rock->DecRef();
    // A missing name yields null even when a reference is asked for, so there is nothing to
    // release.
    EXPECT_EQ(Materials().FindMaterial("Missing", true), nullptr);
}

TEST_F(MaterialManagerTest, HostListAndIndexLookups) {
    EXPECT_EQ(Materials().GetMaterialCount(), 0u);
    // An out-of-range index yields the literal text "invalid name" rather than null.
    EXPECT_STREQ(Materials().GetMaterialName(0), "invalid name");
    Material* a = Registered("A");
    Material* b = Registered("B");
    // Compared as a set because the test does not fix the order of the host list.
    const std::set<Material*> byIndex = {Materials().GetMaterialByIndex(0),
                                         Materials().GetMaterialByIndex(1)};
    EXPECT_EQ(byIndex, (std::set<Material*>{a, b}));
    EXPECT_EQ(Materials().GetMaterialByIndex(2), nullptr);
}

// Trace: Registered leaves each material at 1 reference, the loop raises both to 2, and Kept gets
// a third. The checks show that only Dropped is unloaded, losing its pass and its loaded state,
// with exactly one log line. So a material with a holder beyond these two references stays loaded.
TEST_F(MaterialManagerTest, UnLoadMaterialsUnloadsWhatOnlyTheManagerHolds) {
    Material* kept = Registered("Kept");
    Material* dropped = Registered("Dropped");
    dropped->CreatePass(0);
    for (Material* m : {kept, dropped}) m->AddRef();
    kept->AddRef();  // somebody else still holds this one
    ZelTest::LogCapture log;
    Materials().UnLoadMaterials({kept, dropped});
    EXPECT_EQ(log.Count("UnLoad引用计数为1的材质:name=Dropped"), 1);
    EXPECT_EQ(log.Count("UnLoad引用计数为1的材质"), 1);
    EXPECT_FALSE(dropped->IsLoaded());
    EXPECT_EQ(dropped->GetPassCount(), 0u);
    EXPECT_TRUE(kept->IsLoaded());
    kept->DecRef();
}

TEST_F(MaterialManagerTest, BuiltinsWithoutADeviceHaveNoProgram) {
    // Before the built-ins exist there is no default material to return.
    EXPECT_EQ(Materials().GetDefaultMaterial(false), nullptr);
    Materials().CreateBuiltinMaterials();
    Materials().CreateBuiltinMaterials();  // the names are taken: nothing more is made
    // Eight materials in total, and the held list holds all eight.
    EXPECT_EQ(Materials().GetTotalCount(), 8u);
    EXPECT_EQ(Materials().GetHeldList().size(), 8u);
    Material* standard = Materials().GetDefaultMaterial(false);
    ASSERT_NE(standard, nullptr);
    EXPECT_EQ(standard->GetName(), "Default");
    EXPECT_EQ(Materials().GetDefaultMaterial(false), standard);
    EXPECT_EQ(standard->GetRefCount(), 3);  // the map's, the held list's, the default reference
    EXPECT_EQ(Materials().GetDefaultMaterial(true)->GetName(), "DefaultSkeleton");
    // This fixture sets no render system or shader compiler, so no program is generated and the
    // material reports its program as not ready.
    EXPECT_EQ(standard->GetProgram(), nullptr);
    EXPECT_FALSE(standard->IsProgramReady());
}

// The built-ins over real effects: the stub compiler names an effect written from the default
// effect text.
class BuiltinMaterialTest : public ZelTest::ProgramDeviceTest {
protected:
    // The stub compiler returns this path. SetUp writes the default effect text there so that
    // loading it as a program succeeds.
    static constexpr const char* kStubEffect = "../Data/Effects/stub.fx";

    void SetUp() override {
        ZelTest::ProgramDeviceTest::SetUp();
        // Must run before CreateBuiltinMaterials, which compiles through the stub and loads this
        // file.
        ASSERT_TRUE(Zel::RenderEffectD3D::WriteDefaultEffectFile(kStubEffect));
        G()->GetTextureManager()->SetDevice(Device().GetD3DDevice());
        renderSystem_.SetShaderCompiler(&compiler_);
        G()->GetSceneManager()->SetRenderSystem(&renderSystem_);
    }
    void TearDown() override {
        // Detached before the base teardown so the scene manager keeps no pointer to
        // renderSystem_, which is destroyed with the fixture.
        G()->GetSceneManager()->SetRenderSystem(nullptr);
        ZelTest::ProgramDeviceTest::TearDown();
    }
    MaterialManager& Materials() { return *G()->GetMaterialManager(); }

    ZelTest::StubCompiler compiler_{kStubEffect};
    Zel::RenderSystem renderSystem_;
};

TEST_F(BuiltinMaterialTest, EightBuiltinsWithTheirPassStates) {
    Materials().CreateBuiltinMaterials();
    // One compile per built-in: eight materials, eight calls.
    EXPECT_EQ(compiler_.calls, 8);

    struct Expect {
        const char* name;
        std::uint32_t vertexFlags, skinning, programKind, positionMode, passFlags;
        std::uint32_t stateFlags, cull, srcBlend, destBlend;
        bool texture;
        std::uint32_t envMode, filter, mods;
    };
    // Each row gives the expected first pass of one built-in, with columns in Expect's field
    // order. Only Default, DrawQuad and DrawUI hold a texture, and only DrawUI has a
    // texture-coordinate modifier.
    const Expect table[] = {
        {"Default", 0x11, 2, 4, 0, 8, 0x903, 0, 0, 1, true, 0, 1, 0},
        {"DefaultSkeleton", 0xC003, 1, 5, 0, 8, 0x903, 0, 0, 1, false, 1, 1, 0},
        {"WireFrame", 0x10005, 2, 4, 0, 8, 0x903, 0, 0, 1, false, 1, 1, 0},
        {"DrawQuad", 0x10015, 2, 4, 1, 8, 0x900, 0, 0, 1, true, 1, 2, 0},
        {"ZBlend", 0x1, 2, 4, 0, 9, 0x913, 1, 4, 0, false, 1, 1, 0},
        {"DrawUI", 0x10015, 2, 4, 0, 9, 0x900, 0, 0, 1, true, 1, 2, 1},
        {"DrawProfile", 0x10005, 2, 4, 1, 8, 0x900, 0, 0, 1, false, 1, 1, 0},
        {"Simple", 0x1, 2, 4, 0, 8, 0x903, 0, 0, 1, false, 1, 1, 0},
    };
    Zel::GpuProgram* stub = G()->GetGpuProgramManager()->LoadProgram(kStubEffect);
    ASSERT_NE(stub, nullptr);
    Zel::TextureBase* defaultTexture = G()->GetTextureManager()->GetDefaultTexture();
    for (const Expect& e : table) {
        SCOPED_TRACE(e.name);
        Material* material = Materials().FindMaterial(e.name, false);
        ASSERT_NE(material, nullptr);
        // The low three flag bits are clear on every built-in.
        EXPECT_EQ(material->flags & 7u, 0u);
        EXPECT_EQ(material->lightingMode, 0u);
        EXPECT_EQ(material->GetPerLightSlot(), 4u);
        EXPECT_EQ(material->GetLitSlot(), 12u);
        EXPECT_EQ(material->techniqueCode, 0u);
        EXPECT_EQ(material->GetProgram(), stub);
        EXPECT_TRUE(material->IsProgramReady());
        ASSERT_EQ(material->GetPassCount(), 1u);
        const Zel::Pass& pass = *material->GetPass(0);
        EXPECT_EQ(pass.libraryFlag, 1u);
        EXPECT_EQ(pass.vertexFlags, e.vertexFlags);
        EXPECT_EQ(pass.skinningType, e.skinning);
        EXPECT_EQ(pass.vertexProgramKind, e.programKind);
        EXPECT_EQ(pass.positionMode, e.positionMode);
        EXPECT_EQ(pass.passFlags, e.passFlags);
        EXPECT_EQ(pass.renderState.flags, e.stateFlags);
        EXPECT_EQ(pass.renderState.cullMode, e.cull);
        EXPECT_EQ(pass.renderState.srcBlend, e.srcBlend);
        EXPECT_EQ(pass.renderState.destBlend, e.destBlend);
        const Zel::TextureStage& stage = pass.renderState.stages[0];
        // A true texture column means stage 0 holds the texture manager's default texture; false
        // means it holds none.
        EXPECT_EQ(stage.GetTexture(), e.texture ? defaultTexture : nullptr);
        EXPECT_EQ(stage.envMode, e.envMode);
        EXPECT_EQ(stage.filter, e.filter);
        EXPECT_EQ(stage.texCoordMods.size(), e.mods);
    }
}

// The compiler now names a file that does not exist, so no built-in can load its own program. The
// checks expect the manager's default program in its place, tried here on two of them.
TEST_F(BuiltinMaterialTest, AProgramThatDoesNotLoadFallsBackToTheDefault) {
    ZelTest::StubCompiler missing("../Data/Effects/missing.fx");
    renderSystem_.SetShaderCompiler(&missing);
    Materials().CreateBuiltinMaterials();
    Zel::GpuProgram* fallback = G()->GetGpuProgramManager()->GetDefaultProgram();
    ASSERT_NE(fallback, nullptr);
    for (const char* name : {"Default", "DrawUI"}) {
        Material* material = Materials().FindMaterial(name, false);
        ASSERT_NE(material, nullptr);
        EXPECT_EQ(material->GetProgram(), fallback) << name;
    }
    // A material that is only created, never added, takes the same fallback when asked to generate
    // its program, and logs the failure once.
    Material* generated = Materials().CreateMaterial("Generated");
    ZelTest::LogCapture log;
    generated->GenerateGpuProgram();
    EXPECT_EQ(generated->GetProgram(), fallback);
    EXPECT_EQ(log.Count("Material::GenerateGpuProgram Failed! Material uses default effect."), 1);
    delete generated;
}

}  // namespace
