// A material's life as a resource: clone names and clones, the release rule and the destructor's
// checks, reload from XML and from ".xm3", rebuilding from XML text, and the six transparent
// variants with their pass lists.
#include "Core/XMLManager.h"
#include "Entity/Material/HeldMaterial.h"
#include "Entity/Material/MaterialManager.h"
#include "Entity/Scene/SceneManager.h"
#include "Entity/Texture/TextureBase.h"
#include "Core/TextureLoadFlags.h"
#include "Pipeline/RenderSystem.h"
#include "fixtures/MaterialLibFixtures.h"
#include "fixtures/MaterialXmlFixtures.h"
#include "support/LogCapture.h"
#include "tests/Core/CoreRootFixture.h"
#include "tests/Entity/Material/MaterialXmlSupport.h"

namespace {

using Zel::Material;
using Zel::MaterialManager;
using Zel::Pass;
using namespace ZelFixtures;

class MaterialLifeTest : public ZelTest::CoreRootTest {
protected:
    // Texture load flags are zeroed for each test, and the destructor puts the saved value back.
    MaterialLifeTest() {
        renderSystem_.SetShaderCompiler(&compiler_);
        G()->GetSceneManager()->SetRenderSystem(&renderSystem_);
        Zel::SetTextureLoadFlags(0);
    }
    // All materials are removed while the render system is still set, and only then is it taken
    // away.
    ~MaterialLifeTest() override {
        Zel::SetTextureLoadFlags(savedFlags_);
        Materials().RemoveAll();
        G()->GetSceneManager()->SetRenderSystem(nullptr);
    }
    MaterialManager& Materials() { return *G()->GetMaterialManager(); }
    // The material is created and then added, so the manager lists it and FindMaterial finds it.
    Material* Registered(const char* name) {
        Material* material = Materials().CreateMaterial(name);
        Materials().Add(material);
        return material;
    }

    // Members are initialised before the constructor body runs, so this captures the flags as they
    // were before they were zeroed.
    const std::uint32_t savedFlags_ = Zel::GetTextureLoadFlags();
    ZelTest::RecordingCompiler compiler_{"../Data/Effects/none.fx"};
    // The variant tests attach this texture object to their stages.
    Zel::TextureBase texture_{1, nullptr, 2};
    Zel::RenderSystem renderSystem_;
};

// The first clone of rock gets a name like "rock_$clone$_0_41", and the second then gets
// "rock_$clone$_1_42". The middle number goes from 0 to 1, and the trailing serial goes up by one.
TEST_F(MaterialLifeTest, CloneNamesCountUpAndNeverStackMarkers) {
    Material* rock = Registered("rock");
    rock->CreatePass(0)->vertexFlags = 0x13;
    Material* first = rock->Clone();
    Material* second = rock->Clone();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    const std::string prefix = "rock_$clone$_0_";
    ASSERT_EQ(first->GetName().rfind(prefix, 0), 0u) << first->GetName();
    const unsigned serial = std::stoul(first->GetName().substr(prefix.size()));
    EXPECT_EQ(second->GetName(), "rock_$clone$_1_" + std::to_string(serial + 1));
    // Naming a clone of a clone still yields a single marker and starts from "rock", not from the
    // first clone's name.
    const std::string third = first->MakeCloneName();
    EXPECT_EQ(third.find("_$clone$_"), third.rfind("_$clone$_")) << third;
    EXPECT_EQ(third.rfind("rock_$clone$_", 0), 0u);

    EXPECT_TRUE(first->IsClone());
    EXPECT_FALSE(first->IsPinned());
    EXPECT_EQ(Materials().FindMaterial(first->GetName(), false), first);
    // A clone is registered with a reference count of 2. One Release brings it to 1 and unloads
    // it.
    EXPECT_EQ(first->GetRefCount(), 2);
    ASSERT_EQ(first->GetPassCount(), 1u);
    EXPECT_EQ(first->GetPass(0)->vertexFlags, 0x13u);
    first->Release();
    EXPECT_EQ(first->GetRefCount(), 1);
    EXPECT_FALSE(first->IsLoaded());
    second->Release();
}

// For a pinned material, AddRef followed by Release leaves the count at 2 and the material loaded.
// Only after DecRef brings it down does Release unload it at a count of 1.
TEST_F(MaterialLifeTest, PinnedMaterialsOnlyGetTheUnloadCheck) {
    Material* rock = Registered("rock");
    rock->CreatePass(0);
    EXPECT_TRUE(rock->IsPinned());
    rock->AddRef();
    rock->Release();
    EXPECT_EQ(rock->GetRefCount(), 2);
    EXPECT_TRUE(rock->IsLoaded());
    rock->DecRef();
    rock->Release();
    EXPECT_EQ(rock->GetRefCount(), 1);
    EXPECT_FALSE(rock->IsLoaded());
}

// A clone still at a reference count of 2 when everything is removed logs the count warning with
// its name, plus the unreleased-clone line.
TEST_F(MaterialLifeTest, DestroyingAnUnreleasedCloneReportsIt) {
    Material* rock = Registered("rock");
    Material* clone = rock->Clone();
    const std::string name = clone->GetName();
    ZelTest::LogCapture log;
    Materials().RemoveAll();
    EXPECT_EQ(log.Count("WARNING : Incorrect Material RefCount[2][" + name + "]"), 1);
    EXPECT_NE(LogText().find("Cloned Material is not Properly Released"), std::string::npos);
}

// RemoveAll must keep the built-ins and both default materials. It removes library materials even
// when they carry an extra reference, and it drops held ones from the held list.
TEST_F(MaterialLifeTest, RemovingAllKeepsTheBuiltInsAndTheDefaultMaterials) {
    Materials().CreateBuiltinMaterials();
    Material* plain = Materials().GetDefaultMaterial(false);
    Material* skeletal = Materials().GetDefaultMaterial(true);
    ASSERT_NE(plain, nullptr);
    Material* rock = Registered("rock");
    rock->AddRef();  // referenced or not, a library material goes
    Materials().HoldMaterial(Registered("sand"));
    // The held list minus sand gives the built-ins, which is all the list should hold after the
    // sweep.
    const std::size_t builtins = Materials().GetHeldList().size() - 1;

    Materials().RemoveAll();
    EXPECT_EQ(Materials().FindMaterial("rock", false), nullptr);
    EXPECT_EQ(Materials().FindMaterial("sand", false), nullptr);
    EXPECT_EQ(Materials().GetHeldList().size(), builtins);
    EXPECT_EQ(Materials().FindMaterial("Default", false), plain);
    EXPECT_EQ(Materials().GetDefaultMaterial(false), plain);
    EXPECT_EQ(Materials().GetDefaultMaterial(true), skeletal);
    EXPECT_STREQ(plain->GetName().c_str(), "Default");  // alive: AddressSanitizer would stop here
}

// Assign adds a reference to rock, and AdoptClone takes over the clone. While both are held, the
// sweep keeps rock and the clone, removes sand and clay, and logs no warnings.
TEST_F(MaterialLifeTest, RemovingAllSparesWhatTheEnginesPassesHoldInUse) {
    Material* rock = Registered("rock");
    Material* sand = Registered("sand");
    Registered("clay");
    std::string cloneName;
    {
        Zel::HeldMaterial plain;
        Zel::HeldMaterial clone;
        plain.Assign(rock);
        clone.AdoptClone(sand->Clone());
        ASSERT_TRUE(clone);
        cloneName = clone->GetName();
        EXPECT_EQ(rock->GetRefCount(), 2);
        EXPECT_EQ(clone->GetRefCount(), 2);
        EXPECT_TRUE(Materials().IsInUse(rock));

        ZelTest::LogCapture log;
        Materials().RemoveAll();
        // AddressSanitizer stops on either name if the sweep deleted what is held.
        EXPECT_EQ(plain->GetName(), "rock");
        EXPECT_EQ(clone->GetName(), cloneName);
        EXPECT_EQ(Materials().FindMaterial("rock", false), rock);
        EXPECT_EQ(Materials().FindMaterial(cloneName, false), clone.Get());
        EXPECT_EQ(Materials().FindMaterial("sand", false), nullptr);
        EXPECT_EQ(Materials().FindMaterial("clay", false), nullptr);
        EXPECT_EQ(log.Count("Cloned Material is not Properly Released"), 0);
        EXPECT_EQ(log.Count("Incorrect Material RefCount"), 0);

        plain.Assign(plain.Get());  // the same material: nothing changes
        EXPECT_EQ(rock->GetRefCount(), 2);
    }
    // Given back, they go with the next sweep like any library material.
    EXPECT_FALSE(Materials().IsInUse(rock));
    EXPECT_EQ(rock->GetRefCount(), 1);
    Materials().RemoveAll();
    EXPECT_EQ(Materials().FindMaterial("rock", false), nullptr);
    EXPECT_EQ(Materials().FindMaterial(cloneName, false), nullptr);
}

// A legacy library with Plain first, then Rock. Rock is lit with shininess 9, its first pass
// blends with rock.dds in one stage, and its second pass is empty.
LegacyLibrary TwoShaders() {
    LegacyShader rock;
    rock.name = "Rock";
    rock.renderEnv = "light";
    rock.shininess = "9";
    LegacyStage stage;
    stage.textures = {LegacyTexture{"rock.dds", {}, {}}};
    rock.passes = {
        LegacyPass{{{"BLEND", BlendLine(1, "SrcAlpha", "InvSrcAlpha")}}, false, {}, {stage}},
        LegacyPass{}};
    LegacyShader plain;
    plain.name = "Plain";
    return {{plain, rock}, false};
}

// In each XML dialect, unloading clears the passes and reloading rebuilds a material with the same
// description. The compiler's record is cleared first, so the test can check that the reload
// requests a program again.
TEST_F(MaterialLifeTest, ReloadFromXmlInBothDialects) {
    dir_.Write("mats/legacy.xml", WriteLegacyLibrary(TwoShaders()));
    LibMaterial stone;
    stone.name = "Stone";
    stone.passes = {MaterialPass{}, MaterialPass{}};
    // The first material of the new dialect is left at its defaults; Stone has two passes.
    dir_.Write("mats/new.xml", WriteMaterialLibrary({LibMaterial{}, stone}));
    bool ok = false;
    for (const auto& [path, name] :
         {std::pair{"mats/legacy.xml", "Rock"}, {"mats/new.xml", "Stone"}}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(Materials().LoadMaterialLibXml(path, ok, false, nullptr));
        Material* material = Materials().FindMaterial(name, false);
        ASSERT_NE(material, nullptr);
        const std::string before = ZelTest::Describe(*material);
        material->Unload();
        EXPECT_EQ(material->GetPassCount(), 0u);
        compiler_.seen.clear();
        material->Reload();
        EXPECT_TRUE(material->IsLoadSucceeded());
        ASSERT_EQ(material->GetPassCount(), 2u);
        EXPECT_TRUE(material->GetPass(1)->texturesLoaded);
        if (std::string(name) == "Rock") {
            // Its textures were resolved by the reload (no device: none), the rest as before.
            Pass& pass = *material->GetPass(0);
            // The reload leaves the stage's flags at 0. Setting them back to 1 leaves that flag as
            // the only difference the comparison allows.
            EXPECT_EQ(pass.renderState.stages[0].flags, 0u);
            pass.renderState.stages[0].flags = 1;
            EXPECT_EQ(ZelTest::Describe(*material), before);
            EXPECT_EQ(compiler_.seen.count("Rock"), 1u);
        } else {
            EXPECT_EQ(ZelTest::Describe(*material), before);
        }
    }
}

// The second material sits at a nonzero library offset. The reload reads its record there and
// restores the same description, including the 0x8011 vertex flags of its second pass.
TEST_F(MaterialLifeTest, ReloadFromBinaryReadsAtTheMaterialsOffset) {
    Xm3Library library;
    Xm3Material first, second;
    first.name = "First";
    second.name = "Second";
    second.shininess = 7.0f;
    second.passes = {Xm3Pass{}, Xm3Pass{}};
    second.passes[1].index = 1;
    second.passes[1].vertexFlags = 0x8011;
    library.materials = {first, second};
    const std::vector<std::uint8_t> bytes = WriteXm3(library);
    dir_.Write("mats/lib.xm3", std::string(bytes.begin(), bytes.end()));
    bool ok = false;
    ASSERT_TRUE(Materials().LoadBinaryMaterialLib("mats/lib.xm3", ok, false, true));
    Material* material = Materials().FindMaterial("Second", false);
    ASSERT_NE(material, nullptr);
    EXPECT_GT(material->GetLibraryOffset(), 0u);
    const std::string before = ZelTest::Describe(*material);
    material->Unload();
    material->Reload();
    EXPECT_TRUE(material->IsLoadSucceeded());
    EXPECT_EQ(ZelTest::Describe(*material), before);
    EXPECT_EQ(material->GetPass(1)->vertexFlags, 0x8011u);
    EXPECT_FLOAT_EQ(material->GetPass(1)->shininess, 7.0f);  // UpdatePasses ran
}

// A ".dds" load path is neither kind of library. The reload marks the material loaded but failed
// and logs its name. It still resolves textures, so the pending bit on stage 0 is cleared.
TEST_F(MaterialLifeTest, ReloadFromAnUnknownKindOfFileFailsAndStillResolvesTextures) {
    auto* material = dynamic_cast<Material*>(Materials().Create("Odd", "mats/odd.dds"));
    ASSERT_NE(material, nullptr);
    Zel::TextureStage& stage = material->CreatePass(0)->renderState.stages[0];
    stage.textureName = "x.dds";
    stage.flags |= Zel::TSF_TEXTURE_PENDING;
    material->Reload();
    EXPECT_TRUE(material->IsLoaded());
    EXPECT_FALSE(material->IsLoadSucceeded());
    EXPECT_NE(LogText().find("Reload Material失败: Odd"), std::string::npos);
    EXPECT_EQ(stage.flags & Zel::TSF_TEXTURE_PENDING, 0u);
}

// Reading Rock from XML text into target keeps target's name and replaces its two passes with
// Rock's two. Gloss comes from the shader, and the program is requested under "target". The
// registered "TmpMat" keeps its single pass, and the total count stays at two.
TEST_F(MaterialLifeTest, LoadFromXmlTextUsesAPrivateTemporary) {
    Material* taken = Registered("TmpMat");  // a registered name must not get in the way
    taken->CreatePass(0);
    Material* target = Registered("target");
    target->CreatePass(0);
    target->CreatePass(1);
    LegacyLibrary library = TwoShaders();
    library.shaders[1].gloss = "4";
    const std::string text = WriteLegacyLibrary(library);
    ASSERT_TRUE(target->LoadFromXmlText(text.c_str(), "Rock"));
    EXPECT_EQ(target->GetName(), "target");
    ASSERT_EQ(target->GetPassCount(), 2u);
    EXPECT_EQ(target->GetPass(0)->renderState.stages[0].textureName, "rock.dds");
    EXPECT_FLOAT_EQ(target->GetPass(1)->shininess, 9.0f);
    EXPECT_FLOAT_EQ(target->GetPass(1)->gloss, 4.0f);
    EXPECT_EQ(target->GetPass(0)->vertexFlags & 0x2, 0x2u);  // lit: UpdatePasses ran
    EXPECT_TRUE(target->IsLoadSucceeded());
    EXPECT_EQ(compiler_.seen.count("target"), 1u);
    EXPECT_EQ(taken->GetPassCount(), 1u);
    EXPECT_EQ(Materials().GetTotalCount(), 2u);

    // A material that was never loaded also accepts the text.
    auto* fresh = dynamic_cast<Material*>(Materials().Create("fresh", ""));  // never loaded
    fresh->CreatePass(0);
    ASSERT_TRUE(fresh->LoadFromXmlText(text.c_str(), "Rock"));
    EXPECT_EQ(fresh->GetPassCount(), 2u);

    // A missing shader name fails and leaves the passes as they were. Text in the new dialect
    // fails with the SHADERLIB check logged, and text cut mid-element fails too.
    EXPECT_FALSE(target->LoadFromXmlText(text.c_str(), "Absent"));
    EXPECT_EQ(target->GetPassCount(), 2u);
    EXPECT_FALSE(target->LoadFromXmlText(WriteMaterialLibrary({}).c_str(), "Rock"));
    EXPECT_NE(LogText().find("材质文件格式不合法，检查SHADERLIB结点"), std::string::npos);
    EXPECT_FALSE(target->LoadFromXmlText("<SHADERLIB><SHADER", "Rock"));
}

class TransparentVariantTest : public MaterialLifeTest {
protected:
    // rock: pass 0 alpha-tests with a texture in stage 0; pass 1 plain with one in stage 3.
    Material* Rock() {
        Material* rock = Registered("rock");
        Pass& first = *rock->CreatePass(0);
        first.renderState.flags |= Zel::RSF_ALPHA_TEST;
        first.renderState.stages[0].SetTexture(&texture_);
        Pass& second = *rock->CreatePass(1);
        second.renderState.stages[3].SetTexture(&texture_);
        return rock;
    }
    // Gives the stage s of the given pass of m.
    static const Zel::TextureStage& Stage(const Material* m, std::uint32_t pass, std::uint32_t s) {
        return m->GetPass(pass)->renderState.stages[s];
    }
};

// Each row gives a kind, the expected variant name, and per pass the expected index, state flags,
// blends, cull, pass flags, colour mask, the stage to inspect, its env mode and its constant
// alpha.
TEST_F(TransparentVariantTest, PassListsByKind) {
    Material* rock = Rock();
    struct PassExpect {
        std::uint32_t index, stateFlags, src, dst, cull, passFlags, mask;
        // env mode and constant alpha of the pass's textured stage (0 or 3); env 0: no texture
        std::uint32_t stage, env;
        float alpha;
    };
    struct Row {
        std::uint32_t kind;
        const char* name;
        std::vector<PassExpect> passes;
    };
    // In kinds 3 and 4, a first pass with no texture and colour mask 0 shifts the source passes to
    // indices 1 and 2. Kinds 5 and 6 draw the source's first pass twice, first with cull 2 and
    // then with cull 1.
    const Row rows[] = {
        {1,
         "rockBlendTrans",
         {{0, 0x913, 4, 5, 1, 8, 15, 0, 5, 0.1f}, {1, 0x913, 4, 5, 1, 8, 15, 3, 27, 0.1f}}},
        {2,
         "rockAddTrans",
         {{0, 0x913, 4, 0, 1, 8, 15, 0, 5, 0.1f}, {1, 0x913, 4, 0, 1, 8, 15, 3, 27, 0.1f}}},
        {3,
         "rockBlendTransZ",
         {{0, 0x907, 0, 1, 1, 0xA, 0, 0, 0, 0},
          {1, 0x911, 4, 5, 1, 8, 15, 0, 5, 1.0f},
          {2, 0x911, 4, 5, 1, 8, 15, 3, 27, 1.0f}}},
        {4,
         "rockAddTransZ",
         {{0, 0x907, 0, 1, 1, 0xA, 0, 0, 0, 0},
          {1, 0x911, 4, 0, 1, 8, 15, 0, 5, 0.1f},
          {2, 0x911, 4, 0, 1, 8, 15, 3, 5, 0.1f}}},
        {5,
         "rockBlendTransTwoSided",
         {{0, 0x907, 0, 1, 2, 0, 15, 0, 1, 1.0f}, {1, 0x907, 0, 1, 1, 8, 15, 0, 1, 1.0f}}},
        {6,
         "rockAddTransTwoSided",
         {{0, 0x913, 4, 0, 2, 0, 15, 0, 5, 0.1f}, {1, 0x913, 4, 0, 1, 8, 15, 0, 5, 0.1f}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A second call answers the same variant. The variant is not registered by name, and its
        // program is requested once.
        Material* variant = rock->GetTransparentVariant(row.kind);
        ASSERT_NE(variant, nullptr);
        EXPECT_NE(variant, rock);
        EXPECT_EQ(rock->GetTransparentVariant(row.kind), variant);
        EXPECT_EQ(variant->GetName(), row.name);
        EXPECT_EQ(Materials().FindMaterial(row.name, false), nullptr);
        EXPECT_TRUE(variant->IsLoadSucceeded());
        EXPECT_EQ(compiler_.seen.count(row.name), 1u);
        ASSERT_EQ(variant->GetPassCount(), row.passes.size());
        for (std::uint32_t i = 0; i < row.passes.size(); ++i) {
            SCOPED_TRACE(i);
            const PassExpect& e = row.passes[i];
            const Pass& pass = *variant->GetPass(i);
            EXPECT_EQ(pass.passIndex, e.index);
            EXPECT_EQ(pass.renderState.flags, e.stateFlags);
            EXPECT_EQ(pass.renderState.srcBlend, e.src);
            EXPECT_EQ(pass.renderState.destBlend, e.dst);
            EXPECT_EQ(pass.renderState.cullMode, e.cull);
            EXPECT_EQ(pass.passFlags, e.passFlags);
            EXPECT_EQ(pass.renderState.colourWriteMask, e.mask);
            const Zel::TextureStage& stage = Stage(variant, i, e.stage);
            // An env mode of 0 in a row marks a pass expected to hold no texture.
            if (e.env == 0) {
                EXPECT_EQ(pass.GetTextureCount(), 0u);
                continue;
            }
            EXPECT_EQ(stage.GetTexture(), &texture_);
            EXPECT_EQ(stage.envMode, e.env);
            EXPECT_FLOAT_EQ(stage.constantColour[3], e.alpha);
            // Rows with env mode 1 do not require the constant-alpha flag.
            if (e.env != 1) {
                EXPECT_EQ(stage.flags & Zel::TSF_CONST_ALPHA, std::uint32_t(Zel::TSF_CONST_ALPHA));
            }
        }
    }
    // The source is untouched, and unloading it destroys its variants.
    EXPECT_EQ(Stage(rock, 0, 0).envMode, 1u);
    // The source pass keeps env mode 1 and state flags 0x907. Unloading it clears variant slots 1
    // through 6.
    EXPECT_EQ(rock->GetPass(0)->renderState.flags, 0x907u);
    rock->Unload();
    for (std::uint32_t kind = 1; kind < 7; ++kind) EXPECT_EQ(rock->GetVariant(kind), nullptr);
}

// Kind 0 answers the source itself. Kind 7 and 0xFFFFFFFF answer null and log one line each.
TEST_F(TransparentVariantTest, KindZeroAlreadyBlendedSourcesAndBadKinds) {
    Material* rock = Rock();
    EXPECT_EQ(rock->GetTransparentVariant(0), rock);
    ZelTest::LogCapture log;
    EXPECT_EQ(rock->GetTransparentVariant(7), nullptr);
    EXPECT_EQ(rock->GetTransparentVariant(0xFFFFFFFFu), nullptr);
    EXPECT_EQ(log.Count("Material::GetTransparentVariant"), 2);

    Material* glass = Registered("glass");
    Zel::RenderState& state = glass->CreatePass(0)->renderState;
    state.flags |= Zel::RSF_ALPHA_BLEND;
    state.srcBlend = 4;
    state.destBlend = 5;
    // A source already blending with 4 and 5 answers itself for kind 1 but gets a new material for
    // kind 2. With destination blend 0, glow answers itself for kind 2.
    EXPECT_EQ(glass->GetTransparentVariant(1), glass);
    EXPECT_NE(glass->GetTransparentVariant(2), glass);
    state.destBlend = 0;
    Material* glow = Registered("glow");
    glow->CreatePass(0)->renderState = state;
    EXPECT_EQ(glow->GetTransparentVariant(2), glow);
    glass->Unload();  // the self entry is not deleted
    // After the unload, slot 0 still holds the material itself.
    EXPECT_EQ(glass->GetVariant(0), glass);
}

}  // namespace
