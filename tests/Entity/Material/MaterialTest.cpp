// Materials, passes, render states and texture stages: defaults, the setters that walk the
// passes, copies with their references, the output-format pairs, the vertex flags per drawing
// path, and the shader parameter table.
#include <set>

#include "Core/ErrorReport.h"
#include "Entity/Material/Material.h"
#include "Entity/Material/Pass.h"
#include "Entity/Scene/SceneManager.h"
#include "Entity/Material/ShaderParamTable.h"
#include "Entity/Texture/TextureBase.h"
#include "Platform/Win32/Win32.h"
#include "Pipeline/RenderSystem.h"
#include "support/LogCapture.h"
#include "tests/Core/CoreRootFixture.h"
#include "tests/Entity/Material/MaterialFakes.h"

namespace {

using Zel::Material;
using Zel::Pass;

// Textures made here are owned by textures_, and only the test keeps a reference to them. The
// destructor, which runs after the test body's materials and stages are gone, checks that each one
// is back at its single reference, so any reference a stage or material failed to give back shows
// up.
class MaterialTest : public ZelTest::CoreRootTest {
protected:
    // A texture of no device, held by the test only.
    Zel::TextureBase* Texture() {
        textures_.push_back(std::make_unique<Zel::TextureBase>(1, nullptr, 2));
        return textures_.back().get();
    }
    ~MaterialTest() override {
        for (auto& texture : textures_) EXPECT_EQ(texture->GetRefCount(), 1);
    }
    std::vector<std::unique_ptr<Zel::TextureBase>> textures_;
};

TEST_F(MaterialTest, NewMaterialAndPassDefaults) {
    // A material is its own variant 0; every other variant starts null.
    Material material(nullptr, "Rock", "Material", 0);
    EXPECT_EQ(material.GetVariant(0), &material);
    for (std::uint32_t kind = 1; kind < Material::kVariantCount; ++kind)
        EXPECT_EQ(material.GetVariant(kind), nullptr);
    EXPECT_EQ(material.GetPassCount(), 0u);
    EXPECT_EQ(material.GetSortKey(), 100);
    EXPECT_FALSE(material.HasBlendedPass());
    EXPECT_FALSE(material.HasAlphaTestedPass());
    // A bare material reports 316 bytes, and each pass adds 2624, so two passes give 316 + 5248 =
    // 5564.
    EXPECT_EQ(material.GetSize(), 316u);
    EXPECT_EQ(material.GetName(), "Rock");
    EXPECT_EQ(material.lightingMode, 1u);
    EXPECT_EQ(material.GetPerLightSlot(), 4u);
    EXPECT_EQ(material.GetUnlitSlot(), 0u);
    EXPECT_EQ(material.GetLitSlot(), 12u);
    EXPECT_EQ(material.GetPixelShaderProfile(), 20u);

    Pass* pass = material.CreatePass(0);
    material.CreatePass(1);
    EXPECT_EQ(material.GetSize(), 316u + 2 * 2624u);
    EXPECT_EQ(pass->GetOwner(), &material);
    EXPECT_EQ(pass->sortKey, 100);
    EXPECT_EQ(pass->skinningType, 2u);
    EXPECT_EQ(pass->vertexProgramKind, 4u);
    EXPECT_EQ(pass->passFlags, 8u);
    EXPECT_FLOAT_EQ(pass->ambient[3], 0.0f);
    EXPECT_FLOAT_EQ(pass->diffuse[0], 1.0f);

    const Zel::RenderState& state = pass->renderState;
    EXPECT_EQ(state.flags, 0x903u);
    EXPECT_EQ(state.depthFunc, 3u);
    EXPECT_EQ(state.alphaFunc, 6u);
    EXPECT_EQ(state.stencilFunc, 6u);
    EXPECT_EQ(state.srcBlend, 0u);
    EXPECT_EQ(state.destBlend, 1u);
    EXPECT_EQ(state.cullMode, 1u);
    EXPECT_EQ(state.alphaRef, 128u);
    EXPECT_EQ(state.colourWriteMask, 15u);
    // All 12 stages start with stageSlot equal to their index.
    for (std::uint32_t i = 0; i < 12; ++i) {
        EXPECT_EQ(state.stages[i].stageSlot, i);
        EXPECT_EQ(state.stages[i].envMode, 1u);
        EXPECT_EQ(state.stages[i].alphaGenChannel, 1u);
        EXPECT_FLOAT_EQ(state.stages[i].colourGen.first[4], 0.5f);
    }
}

TEST_F(MaterialTest, GetPassPastTheEndLogsAndAnswersNull) {
    Material material(nullptr, "m", "Material", 0);
    material.CreatePass(0);
    ZelTest::LogCapture log;
    EXPECT_NE(material.GetPass(0), nullptr);
    EXPECT_EQ(material.GetPass(1), nullptr);
    // The error is logged under LOG_ENGINE_INIT and includes both the bad index and the pass
    // count.
    EXPECT_EQ(log.CountKind(Zel::LOG_ENGINE_INIT, "index==1,GetPassCount():1"), 1);
}

TEST_F(MaterialTest, SettersWalkEveryPass) {
    Material material(nullptr, "m", "Material", 0);
    material.CreatePass(0);
    material.CreatePass(1);
    // Each setter writes to the material and to every existing pass. SetGloss leaves each pass's
    // shininess at 64.
    material.SetGloss(2.0f);
    material.SetSpecularColor(0.1f, 0.2f, 0.3f, 0.4f);
    for (Pass* pass : material.GetPasses()) {
        EXPECT_FLOAT_EQ(pass->gloss, 2.0f);
        EXPECT_FLOAT_EQ(pass->shininess, 64.0f);
        EXPECT_FLOAT_EQ(pass->specular[2], 0.3f);
    }
    // SetShininess changes only shininess; the gloss written earlier stays at 2.
    material.SetShininess(8.0f);
    for (Pass* pass : material.GetPasses()) {
        EXPECT_FLOAT_EQ(pass->shininess, 8.0f);
        EXPECT_FLOAT_EQ(pass->gloss, 2.0f);
    }
    EXPECT_FLOAT_EQ(material.gloss, 2.0f);
    EXPECT_FLOAT_EQ(material.shininess, 8.0f);
    EXPECT_FLOAT_EQ(material.specular[3], 0.4f);
}

TEST_F(MaterialTest, UpdatePassesMarksFloorAndLitPasses) {
    // A lit material whose name marks it as a floor gains MF_FLOOR, and its pass gains bit 0x02
    // (0x11 becomes 0x13). The pass also takes the material's shininess and gloss.
    Material floor(nullptr, "stone_floor_01", "Material", 0);
    floor.flags = Zel::MF_LIT;
    floor.shininess = 5.0f;
    floor.gloss = 0.5f;
    floor.CreatePass(0)->vertexFlags = 0x11;
    floor.UpdatePasses();
    EXPECT_EQ(floor.flags, Zel::MF_LIT | Zel::MF_FLOOR);
    EXPECT_EQ(floor.GetPass(0)->vertexFlags, 0x13u);
    EXPECT_FLOAT_EQ(floor.GetPass(0)->shininess, 5.0f);
    EXPECT_FLOAT_EQ(floor.GetPass(0)->gloss, 0.5f);

    // A wall that is not lit keeps both its flags and its vertex flags.
    Material wall(nullptr, "wall", "Material", 0);
    wall.CreatePass(0)->vertexFlags = 0x11;
    wall.UpdatePasses();
    EXPECT_EQ(wall.flags, 0u);
    EXPECT_EQ(wall.GetPass(0)->vertexFlags, 0x11u);
}

TEST_F(MaterialTest, CopyToCopiesPassesAndTakesTheProgram) {
    ZelTest::FakeProgram program(nullptr, "fx", Zel::MP_DEFAULT);
    Material source(nullptr, "src", "Material", 0);
    source.SetProgram(&program);
    source.techniqueCode = 5;
    source.gloss = 3.0f;
    Pass* second = source.CreatePass(0);
    source.CreatePass(7)->sortKey = 3;
    second->renderState.stages[2].SetTexture(Texture());
    second->vertexFlags = 0x13;
    // 2 references: the program's own and the source material's.
    EXPECT_EQ(program.GetRefCount(), 2);

    Material target(nullptr, "dst", "Material", 0);
    source.CopyTo(target);
    // The copy takes its own reference to the program, giving 3.
    EXPECT_EQ(program.GetRefCount(), 3);
    ASSERT_EQ(target.GetPassCount(), 2u);
    EXPECT_EQ(target.GetPass(0)->passIndex, 0u);
    EXPECT_EQ(target.GetPass(1)->passIndex, 7u);
    EXPECT_EQ(target.GetPass(1)->sortKey, 100);  // sort keys are not copied
    EXPECT_EQ(target.GetPass(0)->vertexFlags, 0x13u);
    EXPECT_EQ(target.GetPass(0)->GetStageTexture(2), second->GetStageTexture(2));
    EXPECT_EQ(target.techniqueCode, 5u);
    EXPECT_FLOAT_EQ(target.gloss, 1.0f);  // gloss is not copied
    EXPECT_EQ(target.GetName(), "dst");
    // 3 references to the shared texture: the fixture's, the source stage's and the copied
    // stage's.
    EXPECT_EQ(second->GetStageTexture(2)->GetRefCount(), 3);
    target.SetProgram(nullptr);
    source.SetProgram(nullptr);
    // Clearing both programs gives back both material references, returning the count to 1.
    EXPECT_EQ(program.GetRefCount(), 1);
}

TEST_F(MaterialTest, TextureStageAssignmentMovesTheReference) {
    Zel::TextureStage a, b;
    Zel::TextureBase* first = Texture();
    Zel::TextureBase* second = Texture();
    a.SetTexture(first);
    a.textureName = "a.dds";
    a.texCoordMods.emplace_back();
    b.SetTexture(second);
    // Assignment releases b's old texture and adds a reference to a's: first goes to 3 (test, a,
    // b) and second back to 1.
    b = a;
    EXPECT_EQ(b.GetTexture(), first);
    EXPECT_EQ(first->GetRefCount(), 3);
    EXPECT_EQ(second->GetRefCount(), 1);
    EXPECT_TRUE(b.HasTexCoordMods());
    EXPECT_EQ(b.textureName, "a.dds");
    Zel::TextureStage& same = b;
    b = same;  // self-assignment keeps the reference
    EXPECT_EQ(first->GetRefCount(), 3);
    // Reset drops a's reference and its name. b still holds first until it goes out of scope.
    a.Reset();
    EXPECT_EQ(a.GetTexture(), nullptr);
    EXPECT_TRUE(a.textureName.empty());
}

TEST_F(MaterialTest, ExportTextureStagesListsStagesWithTextures) {
    Material material(nullptr, "m", "Material", 0);
    Pass* pass = material.CreatePass(0);
    pass->renderState.stages[0].SetTexture(Texture());
    pass->renderState.stages[3].SetTexture(Texture());
    pass->renderState.stages[3].envMode = 27;
    pass->renderState.stages[3].texCoordGen = Zel::TCG_SPHERE_MAP;
    pass->renderState.stages[3].texCoordMods.emplace_back();
    std::vector<Zel::StageExport> records;
    // One record per stage that has a texture, in slot order; stages without textures are skipped.
    pass->ExportTextureStages(records);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].stageSlot, 0u);
    EXPECT_EQ(records[0].hasTexCoordMods, 0u);
    EXPECT_EQ(records[1].stageSlot, 3u);
    EXPECT_EQ(records[1].envMode, 27u);
    // TCG_SPHERE_MAP is exported as 2.
    EXPECT_EQ(records[1].texCoordGen, 2u);
    EXPECT_EQ(records[1].hasTexCoordMods, 1u);
    EXPECT_EQ(pass->GetTextureCount(), 2u);

    std::set<Zel::TextureBase*> collected;
    // Pass 1 shares pass 0's slot-0 texture, and the set holds each texture once, so three stage
    // references give two entries.
    material.CreatePass(1)->renderState.stages[5].SetTexture(pass->GetStageTexture(0));
    material.CollectTextures(collected);
    EXPECT_EQ(collected.size(), 2u);
    material.GetPass(0)->renderState.ReleaseTextures();
    EXPECT_EQ(material.GetPass(0)->GetTextureCount(), 0u);
}

// For the listed codes below 20, blending sets bit 0x2 and no blending clears it: 7 gives 7
// blended and 5 unblended. Codes 20 and 99 come back unchanged either way.
TEST_F(MaterialTest, OutputFormatPairsBlendedAndUnblendedCodes) {
    struct Case {
        std::uint32_t code, blended, unblended;
    };
    const Case cases[] = {{0, 2, 0},    {2, 2, 0},    {1, 3, 1},    {3, 3, 1},    {4, 6, 4},
                          {7, 7, 5},    {8, 10, 8},   {11, 11, 9},  {12, 14, 12}, {15, 15, 13},
                          {16, 18, 16}, {19, 19, 17}, {20, 20, 20}, {99, 99, 99}};
    Material material(nullptr, "m", "Material", 0);
    Pass* pass = material.CreatePass(0);
    for (const Case& c : cases) {
        material.techniqueCode = c.code;
        // The blend flag is set and then cleared in every iteration, so each code is checked in
        // both states from a known start.
        pass->renderState.flags |= Zel::RSF_ALPHA_BLEND;
        EXPECT_EQ(pass->GetOutputFormat(), c.blended) << c.code;
        pass->renderState.flags &= ~std::uint32_t(Zel::RSF_ALPHA_BLEND);
        EXPECT_EQ(pass->GetOutputFormat(), c.unblended) << c.code;
    }
}

TEST_F(MaterialTest, VertexFlagsFollowTheDrawingPath) {
    Material material(nullptr, "m", "Material", 0);
    Pass* pass = material.CreatePass(0);
    pass->vertexFlags = 0x3F01F;  // position, normal, both colour forms, uv0, tangent frame, skin
    // Without a render system, GetVertexFlags drops 0xF00C, giving 0x30013. With one, it drops
    // 0x30000 instead, giving 0xF01F.
    EXPECT_EQ(pass->GetVertexFlags(), 0x30013u);  // fixed-function: no render system yet
    Zel::RenderSystem renderSystem;
    G()->GetSceneManager()->SetRenderSystem(&renderSystem);
    EXPECT_EQ(pass->GetVertexFlags(), 0xF01Fu);
    // Removed again before renderSystem goes out of scope, so the scene manager does not keep a
    // pointer to it.
    G()->GetSceneManager()->SetRenderSystem(nullptr);
}

TEST_F(MaterialTest, SmallOperations) {
    // The prefix "define_texture_mat" matches in any case and may be followed by more text. A
    // shorter prefix, or any character before it, does not match.
    const std::pair<const char*, bool> names[] = {{"DEFINE_TEXTURE_MAT_01", true},
                                                  {"define_texture_mat", true},
                                                  {"xdefine_texture_mat", false},
                                                  {"define_texture", false}};
    for (const auto& [name, expected] : names)
        EXPECT_EQ(Material(nullptr, name, "Material", 0).IsDefineTextureMaterial(), expected)
            << name;

    Material material(nullptr, "m", "Material", 0);
    // Channels are read as ARGB bytes: 0x80 alpha gives 128/255, 0xFF red gives 1, 0x40 green
    // gives 64/255, and 0x00 blue gives 0.
    material.SetDiffuseColor(0x80FF4000);
    EXPECT_FLOAT_EQ(material.diffuse[0], 1.0f);
    EXPECT_FLOAT_EQ(material.diffuse[1], 64.0f / 255.0f);
    EXPECT_FLOAT_EQ(material.diffuse[2], 0.0f);
    EXPECT_FLOAT_EQ(material.diffuse[3], 128.0f / 255.0f);
    // A colour of 0 does not give black: blue reads back as 1.
    material.SetDiffuseColor(0);
    EXPECT_FLOAT_EQ(material.diffuse[2], 1.0f);

    material.SetEditorColorFactor(true, 0.1f, 0.2f, 0.3f);
    EXPECT_FLOAT_EQ(material.editorColourFactor[3], 1.0f);
    material.SetEditorColorFactor(false, 0.1f, 0.2f, 0.3f);
    EXPECT_FLOAT_EQ(material.editorColourFactor[0], 0.0f);

    Pass* pass = material.CreatePass(0);
    pass->sortKey = 7;
    pass->renderState.flags |= Zel::RSF_ALPHA_TEST;
    // With a pass present, the material's sort key follows that pass (7) instead of the default
    // 100.
    EXPECT_EQ(material.GetSortKey(), 7);
    EXPECT_TRUE(material.HasAlphaTestedPass());
    EXPECT_FALSE(material.HasBlendedPass());
    EXPECT_FALSE(material.IsProgramReady());
}

TEST_F(MaterialTest, EditorPassIsRemovedOnlyFromTheList) {
    Material material(nullptr, "m", "Material", 0);
    material.CreatePass(0);
    // The editor pass joins the pass list, so the count includes it.
    material.SetEditorPass(new Pass(&material, 1));
    EXPECT_EQ(material.GetPassCount(), 2u);
    material.RemoveEditorPass();
    EXPECT_EQ(material.GetPassCount(), 1u);
    EXPECT_EQ(material.GetEditorPass(), nullptr);
}

TEST_F(MaterialTest, VertexColourLightBlendNeedsNormalAndColour) {
    // The sink is a lambda with no captures, so the list it fills must be static. The previous
    // sink is put back before any assertion.
    static std::vector<std::string> boxes;
    boxes.clear();
    const MessageBoxSink previous = SetMessageBoxSink([](HWND, LPCSTR text, LPCSTR, UINT) {
        boxes.emplace_back(text);
        return IDOK;
    });
    Material material(nullptr, "Blend", "Material", 0);
    material.CheckVertexColorLightBlend();  // no pass: nothing to check
    Pass* pass = material.CreatePass(0);
    // With lighting mode 2, vertex flags 0x3 raise the one box and 0x7 raise none. The text ends
    // with the material's name.
    pass->vertexFlags = 0x3;
    material.CheckVertexColorLightBlend();  // lighting mode 1: not asked
    material.lightingMode = 2;
    material.CheckVertexColorLightBlend();
    pass->vertexFlags = 0x7;
    material.CheckVertexColorLightBlend();
    SetMessageBoxSink(previous);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "顶点色和光照混合模式必须有Normal和顶点色,Mat=Blend");
}

// Floats and vectors live in separate maps, so one name, g_fTime here, can appear in both. Setting
// a name again replaces its value.
TEST(ShaderParamTable, EntriesPerNameAndMap) {
    Zel::ShaderParamTable table;
    table.SetFloat("g_fTime", 1.0f);
    table.SetFloat("g_fTime", 2.0f);
    table.SetVector4("g_fTime", 1, 2, 3, 4);
    table.SetVector4("g_vec", 1, 2, 3, 4);
    // A 2-component set replaces the earlier 4-component one: count becomes 2 and the unused
    // components read 0.
    table.SetVector2("g_vec", 5, 6);
    ASSERT_EQ(table.GetFloats().size(), 1u);
    EXPECT_FLOAT_EQ(table.GetFloats().at("g_fTime"), 2.0f);
    ASSERT_EQ(table.GetVectors().size(), 2u);
    const auto& vec = table.GetVectors().at("g_vec");
    EXPECT_EQ(vec.count, 2u);
    EXPECT_FLOAT_EQ(vec.values[1], 6.0f);
    EXPECT_FLOAT_EQ(vec.values[2], 0.0f);
    EXPECT_FLOAT_EQ(vec.values[3], 0.0f);
    table.Clear();
    EXPECT_TRUE(table.GetFloats().empty());
    EXPECT_TRUE(table.GetVectors().empty());
}

}  // namespace
