// Materials a host rebuilds from a library's own definition (IMaterial::LoadFromXmlText, and a
// model's IMatProxy::ApplyXmlText and CopyFrom) come out field for field as the library made them:
// states, stages, waves, animated textures and the generated effect.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "Core/GlobalConfigManager.h"
#include "Core/QueueMode.h"
#include "Core/RCInterfaceCarrier.h"
#include "Entity/Material/GpuProgram.h"
#include "Entity/Material/Material.h"
#include "Entity/Material/MaterialManager.h"
#include "Entity/Material/Pass.h"
#include "Entity/Texture/AnimationBlendTexture.h"
#include "Entity/Texture/AnimationTexture.h"
#include "Interface/IMatProxy.h"
#include "Interface/IMatProxyTable.h"
#include "Interface/IModel.h"
#include "Interface/IShader.h"
#include "fixtures/MaterialLibFixtures.h"
#include "fixtures/MaterialXmlFixtures.h"
#include "tests/Host/HostWindowFixture.h"
#include "tests/Host/LibraryCubeFile.h"

namespace ZelTest {
namespace {

// The one texture file every definition below uses, so a stage's texture can be compared by its
// name alone.
constexpr const char* kChecker = "../resources/textures/checker.png";

// Writes the values as " what(v0,v1,...)", with a comma only between values: what "a" with {1,
// 0.5, 2} gives " a(1,0.5,2)", and a count of 0 gives " a()".
void Floats(std::ostringstream& out, const char* what, const float* values, int count) {
    out << ' ' << what << '(';
    for (int i = 0; i < count; ++i) out << (i ? "," : "") << values[i];
    out << ')';
}

// Writes the four codes as numbers, since int() keeps a character-typed code from printing as a
// character, then both five-float groups: " rgb[1,0,2,0 a(...) b(...)]".
void Wave(std::ostringstream& out, const char* what, const Zel::WaveRecord& wave) {
    out << ' ' << what << '[' << int(wave.codes[0]) << ',' << int(wave.codes[1]) << ','
        << int(wave.codes[2]) << ',' << int(wave.codes[3]);
    Floats(out, "a", wave.first, 5);
    Floats(out, "b", wave.second, 5);
    out << ']';
}

// A stage with no texture still writes a fixed token, so two stages that both lack one compare
// equal, and one that lacks it differs from one that has it.
void Texture(std::ostringstream& out, const Zel::TextureBase* texture) {
    if (!texture) {
        out << " texture(none)";
        return;
    }
    out << " texture(" << texture->GetName();
    // An animated texture adds its frame time and its frame names, in order.
    if (const auto* animated = dynamic_cast<const Zel::AnimationTexture*>(texture)) {
        out << " animated " << animated->GetFrameTime();
        // The frame list ends at the first index whose GetFrame gives null, so a frame count never
        // has to be read.
        for (std::size_t i = 0; animated->GetFrame(i); ++i)
            out << ' ' << animated->GetFrame(i)->GetName();
    }
    // Checked apart from the animated case; a blended texture writes each frame's name with its
    // duration, as "name:0.5".
    if (const auto* blended = dynamic_cast<const Zel::AnimationBlendTexture*>(texture)) {
        out << " blended";
        for (std::size_t i = 0; blended->GetFrame(i); ++i)
            out << ' ' << blended->GetFrame(i)->GetName() << ':' << blended->GetFrameDuration(i);
    }
    out << ')';
}

// Every field a library sets on a material, its passes, states and stages, as one text; the
// stage textures by name, since a rebuilt material shares its textures with the library's.
std::string Definition(const Zel::Material& material) {
    // Building the whole material as one string lets a single EXPECT_EQ print exactly which field
    // differs when two materials disagree.
    std::ostringstream out;
    out << "flags " << material.flags << " lighting " << material.lightingMode << " words "
        << material.firstSettingWord << ',' << material.techniqueCode << ','
        << material.secondSettingWord << ',' << material.thirdSettingWord;
    Floats(out, "ambient", material.ambient, 4);
    Floats(out, "diffuse", material.diffuse, 4);
    Floats(out, "specular", material.specular, 4);
    Floats(out, "illumination", material.illumination, 4);
    out << " shininess " << material.shininess << " gloss " << material.gloss << " program "
        << (material.GetProgram() ? material.GetProgram()->GetName() : std::string("none"))
        << " ready " << material.IsProgramReady() << '\n';
    // Passes are written in GetPasses order, so two materials with the same passes in another
    // order compare as different.
    for (const Zel::Pass* pass : material.GetPasses()) {
        out << "pass " << pass->passIndex << " sort " << pass->sortKey << " skin "
            << pass->skinningType << " vertex " << pass->vertexFlags << " program "
            << pass->vertexProgramKind << " influences " << pass->influenceCount << " position "
            << pass->positionMode << " flags " << pass->passFlags << " library "
            << int(pass->libraryFlag);
        Floats(out, "ambient", pass->ambient, 4);
        Floats(out, "diffuse", pass->diffuse, 4);
        Floats(out, "specular", pass->specular, 4);
        Floats(out, "illumination", pass->illumination, 4);
        Floats(out, "fifth", pass->fifthColour, 4);
        out << " shininess " << pass->shininess << " gloss " << pass->gloss << '\n';
        const Zel::RenderState& state = pass->renderState;
        out << " state cull " << state.cullMode << " depth " << state.depthFunc << " alpha "
            << state.alphaFunc << " stencil " << state.stencilFunc << " blend " << state.srcBlend
            << ',' << state.destBlend << " ref " << state.alphaRef << " flags " << state.flags
            << " mask " << state.colourWriteMask << '\n';
        // Stages are written in their stored order, with each stage's wave records and texture
        // under it.
        for (const Zel::TextureStage& stage : state.stages) {
            out << "  stage " << stage.stageSlot << " address " << stage.addressU << ','
                << stage.addressV << ',' << stage.addressW << " gen " << stage.texCoordGen
                << " filter " << stage.filter << " env " << stage.envMode << " flags "
                << (stage.flags & ~std::uint32_t(Zel::TSF_TEXTURE_PENDING)) << " name '"
                << stage.textureName << "'";
            Floats(out, "param", stage.colourParam, 4);
            Floats(out, "const", stage.constantColour, 4);
            out << " channels " << stage.colourGenChannel << ',' << stage.alphaGenChannel;
            Wave(out, "rgb", stage.colourGen);
            Wave(out, "alpha", stage.alphaGen);
            for (const Zel::WaveRecord& mod : stage.texCoordMods) Wave(out, "mod", mod);
            // The texture goes in by name and frame data, never by address, since the two
            // materials under comparison are separate objects.
            Texture(out, stage.GetTexture());
            out << '\n';
        }
    }
    return out.str();
}

class MaterialRebuildHostTest : public OpenWindowTest {
protected:
    // The constructor runs before each test body, so every library load in these tests sees the
    // setting it makes.
    MaterialRebuildHostTest() {
        G()->GetConfigManager()->SetValue(59, 1);  // material libraries switched on
    }

    // A cube model of one mesh in a material only the library beside it defines.
    ZelI::IModel* CubeIn(const std::string& material) {
        // The file name is built from the material's name, so each call writes its own model and
        // library and earlier ones are not overwritten.
        const std::string file = SaveLibraryCube(
            "../resources/cube_" + material, material,
            ZelFixtures::WriteMaterialLibrary(
                {ZelFixtures::TexturedMaterial(material, kChecker, false)}));
        // The caller checks the result for null and releases the model when done.
        ZelI::IModel* model = Render()->CreateModel(file.c_str(), 0);
        // Update runs only on a model that was created.
        if (model)
            model->Update();
        return model;
    }
};

// One stage with one texture, whose two optional fields are left unset.
ZelFixtures::LegacyStage Stage(const char* texture) {
    ZelFixtures::LegacyStage stage;
    // The first field holds the texture path, and the two unset ones give an entry with nothing
    // but that path.
    stage.textures.push_back({std::string(texture), std::nullopt, std::nullopt});
    return stage;
}

// Definitions that reach each kind of field the legacy dialect sets.
std::vector<ZelFixtures::LegacyShader> Definitions() {
    // These arrays are static and shared by the tc-mods and by the rgb and alpha generators, so
    // those fields carry the same known values in every library written.
    static const float wave[5] = {0.5f, 2.0f, 0.25f, 0.125f, 0.75f};
    static const float colour[4] = {0.25f, 0.5f, 0.75f, 0.5f};
    static const float start[3] = {0.0f, 0.25f, 0.5f}, end[3] = {1.0f, 0.75f, 0.5f};
    std::vector<ZelFixtures::LegacyShader> shaders;

    // Covers the material-level gloss, shininess and render environment, plus the pass attributes
    // for sort key, culling, blending, alpha test and colour mask.
    ZelFixtures::LegacyShader lit;
    lit.name = "rebuilt_lit";
    lit.gloss = "2.5";
    lit.renderEnv = "light";
    lit.shininess = "12";
    lit.passes.resize(1);
    lit.passes[0].attributes = {
        {"USE_NORMAL", "yes"},
        {"USE_COLOR", "yes"},
        {"SORT_KEY", "7"},
        {"CULL_MODE", "CCW"},
        {"BLEND", ZelFixtures::BlendLine(1, "SrcAlpha", "InvSrcAlpha")},
        {"ALPHA", ZelFixtures::AlphaLine(1, "GREATER", 0.25f)},
        {"COLORMASK", ZelFixtures::ColourMaskLine(1, 1, 1, 0)},
        {"FinalPass", "0"}};
    // The first stage sets a constant colour, a texture parameter and two tc-mods, while the
    // second sets alpha and rgb generators, so each kind of per-stage wave lands somewhere.
    ZelFixtures::LegacyStage first = Stage(kChecker);
    first.envMode = "TEXENV_TEX_MUL_CONST";
    first.constColour = ZelFixtures::ConstColourLine(1, 0, colour);
    first.textures[0].textureParam = ZelFixtures::TextureParamLine(3, 1, 2);
    first.tcMods.push_back({ZelFixtures::TcModLine(1, 2, wave), ZelFixtures::TcModLine(2, 1, wave)});
    ZelFixtures::LegacyStage second = Stage(kChecker);
    second.envMode = "TEXENV_MODULATE";
    second.alphaGen = ZelFixtures::AlphaGenLine(1, 0, 2, wave, 0.25f, 0.75f);
    second.rgbGen = ZelFixtures::RgbGenLine(1, 0, 1, wave, start, end);
    lit.passes[0].stages = {first, second};
    shaders.push_back(lit);

    // Two passes: a plain textured one, then one with depth testing that does not write depth,
    // additive One/One blending and sphere texture-coordinate generation.
    ZelFixtures::LegacyShader floor;
    floor.name = "rebuilt_floor_zsort";
    floor.culling = "yes";
    floor.passes.resize(2);
    floor.passes[0].attributes = {{"USE_TEXCOORD", "yes"}};
    floor.passes[0].stages = {Stage(kChecker)};
    floor.passes[1].attributes = {{"DEPTH", ZelFixtures::DepthLine(1, "LESS", "NOWRITE")},
                                  {"BLEND", ZelFixtures::BlendLine(1, "One", "One")}};
    ZelFixtures::LegacyStage sphere = Stage(kChecker);
    sphere.texCoordGen = "TEXGEN_SPHERE";
    floor.passes[1].stages = {sphere};
    shaders.push_back(floor);

    // One stage is a frame animation whose second frame names a file that does not exist; the
    // other is a blend animation with durations 0.5 and 1.5.
    ZelFixtures::LegacyShader animated;
    animated.name = "rebuilt_animated";
    animated.passes.resize(1);
    ZelFixtures::LegacyStage frames;
    frames.textureType = "TEXTURE_ANIMATION";
    frames.animFreq = "4";
    // The missing frame makes both loads meet the same failed texture, so their definitions must
    // agree on how that frame shows up.
    frames.textures = {{std::string(kChecker), std::nullopt, std::nullopt},
                       {std::string("../resources/textures/missing_frame.png"), std::nullopt,
                        std::nullopt}};
    ZelFixtures::LegacyStage blend;
    blend.textureType = "TEXTURE_BLEND_ANIMATION";
    blend.textures = {{std::string(kChecker), std::nullopt, std::string("0.5")},
                      {std::string(kChecker), std::nullopt, std::string("1.5")}};
    animated.passes[0].stages = {frames, blend};
    shaders.push_back(animated);

    // The only definition with a shader type and a vertex-program pass.
    ZelFixtures::LegacyShader skinned;
    skinned.name = "rebuilt_skinned";
    skinned.shaderType = "bone_light";
    skinned.passes.resize(1);
    skinned.passes[0].hasVp = true;
    skinned.passes[0].stages = {Stage(kChecker)};
    // The skinned shader goes last because the proxy test removes it with pop_back.
    shaders.push_back(skinned);
    return shaders;
}

// Definitions of the "MaterialLib" dialect that reach each kind of field it sets.
std::vector<ZelFixtures::LibMaterial> LibDefinitions() {
    // Three materials: a plain one, one built with the third argument true and then given colours,
    // states, tc-mods and a cube texture, and one with an effect.
    ZelFixtures::LibMaterial plain = ZelFixtures::TexturedMaterial("lib_plain", kChecker, false);
    ZelFixtures::LibMaterial glass = ZelFixtures::TexturedMaterial("lib_glass", kChecker, true);
    ZelFixtures::MaterialPass& pass = glass.passes[0];
    pass.skinning = "SW";
    pass.colours = {{"Ambient", "0.25 0.5 0.75"}, {"Diffuse", "0.5 0.5 0.5"},
                    {"Specular", "1 0.5 0.25"}, {"Illumination", "0.125 0.25 0.5"},
                    {"Shiness", "24"}};
    // Alpha test and colour write are given as render-state elements with attributes.
    pass.renderState.push_back(ZelFixtures::XmlElementSpec{
        "AlphaTest", {{"Use", "1"}, {"CompareFunc", "Greater"}, {"RefVal", "0.5"}}, {}});
    pass.renderState.push_back(ZelFixtures::XmlElementSpec{"Color", {{"Write", "0"}}, {}});
    // Each tc-mod line holds seven numbers, with the same wave values the legacy definitions use.
    pass.textures[0].tcMods.push_back(
        {std::string("1 2 0.5 2 0.25 0.125 0.75"), std::string("2 1 0.5 2 0.25 0.125 0.75")});
    ZelFixtures::TextureEntry cube;
    cube.usage = "Reflect";
    // A six-face cube texture; every face uses the same checker file.
    for (const char* face : {"PX", "NX", "PY", "NY", "PZ", "NZ"})
        cube.faces.emplace_back(face, std::string(kChecker));
    pass.textures.push_back(cube);
    pass.lighting = "Vertex";
    pass.hasLighting = true;
    pass.layout = "POSITION NORMAL TEXCOORD0 TANGENT";
    // The effect file does not exist, and the pass is copied, so this material has two identical
    // passes.
    ZelFixtures::LibMaterial effect = ZelFixtures::TexturedMaterial("lib_effect", kChecker, false);
    effect.effectPath = "../Data/Effects/missing.fx";
    effect.passes.push_back(effect.passes[0]);
    return {plain, glass, effect};
}

// A library loaded in queued mode gives materials equal to the same library loaded at once, in
// both dialects.
TEST_F(MaterialRebuildHostTest, AQueuedLibraryGivesTheMaterialsADirectLoadGives) {
    // Runs direct first and then queued; the prefix keeps the two sets of names and files apart in
    // the same manager.
    for (const int queued : {0, 1}) {
        const std::string prefix = queued ? "queued_" : "direct_";
        ZelFixtures::LegacyLibrary legacy;
        legacy.shaders = Definitions();
        for (ZelFixtures::LegacyShader& shader : legacy.shaders) shader.name = prefix + *shader.name;
        std::vector<ZelFixtures::LibMaterial> materials = LibDefinitions();
        for (ZelFixtures::LibMaterial& material : materials)
            material.name = prefix + *material.name;
        std::ofstream("../resources/" + prefix + "legacy.xml", std::ios::binary)
            << ZelFixtures::WriteLegacyLibrary(legacy);
        std::ofstream("../resources/" + prefix + "lib.xml", std::ios::binary)
            << ZelFixtures::WriteMaterialLibrary(materials);
        // Queued mode is set only around the two loads and cleared right after, so all later
        // lookups and comparisons run direct.
        Zel::SetQueueMode(queued);
        EXPECT_TRUE(Render()->LoadMaterialLib(("../resources/" + prefix + "legacy.xml").c_str(), 0));
        EXPECT_TRUE(Render()->LoadMaterialLib(("../resources/" + prefix + "lib.xml").c_str(), 0));
        Zel::SetQueueMode(0);
    }
    // The names come from fresh, unprefixed definitions, and each one is looked up under both
    // prefixes.
    std::vector<std::string> names;
    for (const ZelFixtures::LegacyShader& shader : Definitions()) names.push_back(*shader.name);
    for (const ZelFixtures::LibMaterial& material : LibDefinitions()) names.push_back(*material.name);
    for (const std::string& name : names) {
        ZelI::IMaterial* direct = Render()->FindMaterial(("direct_" + name).c_str());
        ZelI::IMaterial* queued = Render()->FindMaterial(("queued_" + name).c_str());
        ASSERT_TRUE(direct && queued) << name;
        // Pinning keeps each material loaded while Definition reads its fields; an unpinned
        // material that only the manager holds can be unloaded, as the reload test relies on.
        direct->Pin();
        queued->Pin();
        EXPECT_EQ(Definition(*Zel::UnwrapInterface<Zel::Material>(queued)),
                  Definition(*Zel::UnwrapInterface<Zel::Material>(direct)))
            << name;
        queued->Unpin();
        direct->Unpin();
    }
}

// LoadFromXmlText of the library's own text gives a material equal to the library's.
TEST_F(MaterialRebuildHostTest, LoadFromXmlTextGivesTheLibrarysMaterial) {
    ZelFixtures::LegacyLibrary library;
    library.shaders = Definitions();
    const std::string text = ZelFixtures::WriteLegacyLibrary(library);
    std::ofstream("../resources/rebuilt.xml", std::ios::binary) << text;
    ASSERT_TRUE(Render()->LoadMaterialLib("../resources/rebuilt.xml", 0));
    Zel::MaterialManager& materials = *G()->GetMaterialManager();
    for (const ZelFixtures::LegacyShader& shader : library.shaders) {
        ZelI::IMaterial* found = Render()->FindMaterial(shader.name->c_str());
        ASSERT_NE(found, nullptr) << *shader.name;
        found->Pin();
        // A new, empty material under its own name, added to the manager before it is rebuilt.
        Zel::Material* target = materials.CreateMaterial("target_" + *shader.name);
        ASSERT_NE(target, nullptr);
        materials.Add(target);
        ZelI::IShader* rebuilt = target->GetInterface();
        // The whole library text is passed along with one shader's name, so only that shader's
        // element is rebuilt into the target.
        ASSERT_TRUE(rebuilt->LoadFromXmlText(text.c_str(), shader.name->c_str())) << *shader.name;
        rebuilt->Pin();
        EXPECT_EQ(Definition(*target), Definition(*Zel::UnwrapInterface<Zel::Material>(found)))
            << *shader.name;
        rebuilt->Unpin();
        found->Unpin();
    }
}

// A model's material takes a library material's definition through its proxy, from the
// element's text or from another model's proxy, and equals it.
TEST_F(MaterialRebuildHostTest, AProxysMaterialTakesTheLibrarysDefinition) {
    ZelFixtures::LegacyLibrary library;
    library.shaders = Definitions();
    library.shaders.pop_back();  // a model's proxy draws unskinned
    std::ofstream("../resources/proxied.xml", std::ios::binary)
        << ZelFixtures::WriteLegacyLibrary(library);
    ASSERT_TRUE(Render()->LoadMaterialLib("../resources/proxied.xml", 0));
    // Each model gets its own library material, so the proxy's changes to one cannot reach the
    // other through a shared material.
    ZelI::IModel* first = CubeIn("proxy_first");
    ZelI::IModel* second = CubeIn("proxy_second");
    ASSERT_TRUE(first && second);
    ZelI::IMatProxyTable* firstTable = first->CreateMatProxyTable();
    ZelI::IMatProxyTable* secondTable = second->CreateMatProxyTable();
    ASSERT_TRUE(firstTable && secondTable);
    for (const ZelFixtures::LegacyShader& shader : library.shaders) {
        ZelI::IMaterial* found = Render()->FindMaterial(shader.name->c_str());
        ASSERT_NE(found, nullptr) << *shader.name;
        found->Pin();
        const std::string element =
            ZelFixtures::WriteXmlText(ZelFixtures::LegacyShaderElement(shader));
        // The first proxy is rebuilt from the element's text alone, and the second copies the
        // first, so a match in the second model checks CopyFrom.
        ASSERT_EQ(firstTable->GetAt(0)->ApplyXmlText(element.c_str()), 1) << *shader.name;
        // Each pass through the loop overwrites both proxies with the next shader, so each step
        // also shows that nothing of the previous definition stays.
        ASSERT_EQ(secondTable->GetAt(0)->CopyFrom(firstTable->GetAt(0)), 1) << *shader.name;
        const std::string defined = Definition(*Zel::UnwrapInterface<Zel::Material>(found));
        // Mesh 0's material in each model must equal the library's definition.
        for (ZelI::IModel* model : {first, second}) {
            ZelI::IMaterial* material = model->GetMaterial(0);
            material->Pin();
            EXPECT_EQ(Definition(*Zel::UnwrapInterface<Zel::Material>(material)), defined)
                << *shader.name;
            material->Unpin();
        }
        found->Unpin();
    }
    // The proxy tables are released before the models they were made from.
    firstTable->Release();
    secondTable->Release();
    first->Release();
    second->Release();
}

// A material the host rebuilt from another definition's text reloads, once it was unloaded, as
// its library defines it: nothing of the definition it took stays, in either dialect or from a
// binary library.
TEST_F(MaterialRebuildHostTest, AnUnloadedRebuiltMaterialReloadsAsItsLibraryDefinesIt) {
    ZelFixtures::LegacyLibrary legacy;
    legacy.shaders = Definitions();
    const std::string text = ZelFixtures::WriteLegacyLibrary(legacy);
    std::ofstream("../resources/reloaded_legacy.xml", std::ios::binary) << text;
    std::ofstream("../resources/reloaded_lib.xml", std::ios::binary)
        << ZelFixtures::WriteMaterialLibrary(LibDefinitions());
    // A binary library of one material with a single pass whose fields are all left at their
    // defaults.
    ZelFixtures::Xm3Library binary;
    binary.materials.resize(1);
    binary.materials[0].name = "reloaded_binary";
    binary.materials[0].passes.resize(1);
    const std::vector<std::uint8_t> bytes = ZelFixtures::WriteXm3(binary);
    std::ofstream("../resources/reloaded_bin.xm3", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    ASSERT_TRUE(Render()->LoadMaterialLib("../resources/reloaded_legacy.xml", 0));
    ASSERT_TRUE(Render()->LoadMaterialLib("../resources/reloaded_lib.xml", 0));
    ASSERT_TRUE(Render()->LoadMaterialLib("../resources/reloaded_bin.xm3", 0));
    std::vector<std::string> names;
    for (const ZelFixtures::LegacyShader& shader : legacy.shaders) names.push_back(*shader.name);
    for (const ZelFixtures::LibMaterial& material : LibDefinitions()) names.push_back(*material.name);
    names.push_back(binary.materials[0].name);
    for (const std::string& name : names) {
        // The reference definition is taken once, straight from the library load, before any
        // rebuild.
        ZelI::IMaterial* material = Render()->FindAndLoadMaterial(name.c_str());
        ASSERT_NE(material, nullptr) << name;
        material->Pin();
        const std::string defined = Definition(*Zel::UnwrapInterface<Zel::Material>(material));
        material->Unpin();
        // The material is rebuilt from each other legacy definition in turn; its own name is
        // skipped, because rebuilding from its own definition would prove nothing.
        for (const ZelFixtures::LegacyShader& other : legacy.shaders) {
            if (*other.name == name)
                continue;
            material->Pin();
            ASSERT_TRUE(material->LoadFromXmlText(text.c_str(), other.name->c_str())) << name;
            material->Unpin();  // the manager alone holds it: unloaded
            // The same object must come back, now reloaded from its library rather than kept in
            // the state it was rebuilt into.
            ASSERT_EQ(Render()->FindAndLoadMaterial(name.c_str()), material) << name;
            material->Pin();
            EXPECT_EQ(Definition(*Zel::UnwrapInterface<Zel::Material>(material)), defined)
                << name << " after " << *other.name;
            material->Unpin();
        }
    }
}

// A library whose materials the host removed and whose file changed since gives the new
// definitions when it is loaded again, in either queue mode.
TEST_F(MaterialRebuildHostTest, ALibraryLoadedAgainAfterItsMaterialsWentGivesItsNewDefinitions) {
    // SCOPED_TRACE labels any failure with the queue mode in force.
    for (const int queued : {0, 1}) {
        SCOPED_TRACE(queued);
        const std::string file = "../resources/again" + std::to_string(queued) + ".xml";
        ZelFixtures::LegacyLibrary library;
        library.shaders = Definitions();
        // Renamed by mode, so the direct round's material cannot be found by the queued round.
        library.shaders[0].name = "again" + std::to_string(queued);
        const std::string name = *library.shaders[0].name;
        std::ofstream(file, std::ios::binary | std::ios::trunc)
            << ZelFixtures::WriteLegacyLibrary(library);
        Zel::SetQueueMode(queued);
        ASSERT_TRUE(Render()->LoadMaterialLib(file.c_str(), 0));
        ZelI::IMaterial* material = Render()->FindMaterial(name.c_str());
        ASSERT_NE(material, nullptr);
        EXPECT_EQ(material->GetPassCount(), 1u);

        // With every material removed, the next load cannot return anything left over from the
        // first one.
        Render()->RemoveAllMaterials();
        EXPECT_EQ(Render()->FindMaterial(name.c_str()), nullptr);
        // The definition's pass is copied and the file is rewritten, so the new version has two
        // passes where the old had one.
        library.shaders[0].passes.push_back(library.shaders[0].passes[0]);
        std::ofstream(file, std::ios::binary | std::ios::trunc)
            << ZelFixtures::WriteLegacyLibrary(library);
        // This reload runs in the same queue mode as the first load.
        ASSERT_TRUE(Render()->LoadMaterialLib(file.c_str(), 0));
        Zel::SetQueueMode(0);
        material = Render()->FindAndLoadMaterial(name.c_str());
        ASSERT_NE(material, nullptr);
        // Two passes show the rewritten file was read, not the definition from the first load.
        EXPECT_EQ(material->GetPassCount(), 2u);
    }
}

}  // namespace
}  // namespace ZelTest
