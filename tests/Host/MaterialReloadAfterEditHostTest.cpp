// A library material the host rebuilt from its own text and then let go of comes back from its
// library as the library defines it, whichever form the library has.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "Entity/Material/Material.h"
#include "Entity/Material/Pass.h"
#include "Host/RCInterfaceImpl.h"
#include "Interface/IShader.h"
#include "fixtures/MaterialLibFixtures.h"
#include "fixtures/MaterialXmlFixtures.h"
#include "tests/Host/LibraryWindowFixture.h"

namespace ZelTest {
namespace {

// What a host and the frame read of a material.
struct Answers {
    std::uint32_t passes = 0;
    bool blended = false;
    std::uint32_t textures = 0;
    std::int32_t sortKey = 0;
    float gloss = 0;
    std::uint32_t lightingMode = 0, flags = 0, technique = 0, profile = 0;
    std::vector<std::uint32_t> vertexFlags;
    const void* program = nullptr;
    bool operator==(const Answers&) const = default;
};

class MaterialReloadAfterEditHostTest : public LibraryWindowTest {
protected:
    // Every material in this fixture is read with physics switched on, so the fresh, edited and
    // reloaded answers are taken under the same setting.
    MaterialReloadAfterEditHostTest() { Render()->SetPhysicsEnabled(1); }
    // Answers stay at their defaults when the wrapper does not unwrap to a Zel::Material, so two
    // such wrappers read as equal.
    Answers Read(ZelI::IMaterial* wrapper) {
        Answers a;
        auto* m = Zel::UnwrapInterface<Zel::Material>(wrapper);
        if (!m)
            return a;
        a.passes = wrapper->GetPassCount();
        a.blended = wrapper->HasBlendedPass();
        // Only the first pass's textures are counted, and only when a pass exists, so a material
        // with no passes reads 0 rather than asking for pass 0.
        a.textures = a.passes ? wrapper->GetPassTextureCount(0) : 0;
        a.sortKey = m->GetSortKey();
        a.gloss = m->gloss;
        a.lightingMode = m->lightingMode;
        a.flags = m->flags;
        a.technique = m->techniqueCode;
        a.profile = m->thirdSettingWord;
        // One entry per pass in pass order, so a change in pass count alone already makes two
        // Answers differ.
        for (const Zel::Pass* pass : m->GetPasses()) a.vertexFlags.push_back(pass->vertexFlags);
        a.program = m->GetProgram();
        return a;
    }
};

TEST_F(MaterialReloadAfterEditHostTest, AMaterialRebuiltFromTextComesBackAsItsLibraryDefinesIt) {
    enum class Form { kMaterialLib, kLegacy, kBinary };
    // The name carries the form's number, for example "edited2" for kBinary, so each form writes
    // its own file and loads its own material.
    for (const Form form : {Form::kMaterialLib, Form::kLegacy, Form::kBinary}) {
        const std::string name = "edited" + std::to_string(int(form));
        std::string file = "../resources/" + name + (form == Form::kBinary ? ".xm3" : ".xml");
        if (form == Form::kMaterialLib) {
            std::ofstream(file, std::ios::binary) << ZelFixtures::WriteMaterialLibrary(
                {ZelFixtures::TexturedMaterial(name, kChecker, false)});
        } else if (form == Form::kLegacy) {
            ZelFixtures::LegacyLibrary library;
            library.shaders.push_back(ZelFixtures::TexturedLegacyShader(name, kChecker));
            std::ofstream(file, std::ios::binary) << ZelFixtures::WriteLegacyLibrary(library);
        } else {
            ZelFixtures::Xm3Library library;
            library.materials.resize(1);
            library.materials[0].name = name;
            library.materials[0].passes.resize(1);
            ZelFixtures::Xm3Stage stage;
            stage.texture.names = {kChecker};
            library.materials[0].passes[0].state.stages.push_back(stage);
            const std::vector<std::uint8_t> bytes = ZelFixtures::WriteXm3(library);
            // The binary library goes out as raw bytes through write, taking the vector's whole
            // size.
            std::ofstream(file, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        }
        SCOPED_TRACE(file);
        ASSERT_TRUE(Render()->LoadMaterialLib(file.c_str(), 0));
        ZelI::IMaterial* material = Render()->FindAndLoadMaterial(name.c_str());
        ASSERT_NE(material, nullptr);
        // The pin keeps the material loaded through the rebuild below; the unpin further down is
        // what lets it unload.
        material->Pin();
        const Answers fresh = Read(material);
        // One pass here is what makes the two-pass rebuild below observable.
        ASSERT_EQ(fresh.passes, 1u);

        // The host's own definition: two lit passes, blended, another sort key and gloss.
        ZelFixtures::LegacyShader edit;
        edit.name = name;
        edit.gloss = "3";
        edit.renderEnv = "light";
        edit.passes.resize(2);
        for (ZelFixtures::LegacyPass& pass : edit.passes)
            pass.attributes = {{"SORT_KEY", "40"},
                               {"BLEND", ZelFixtures::BlendLine(1, "SrcAlpha", "One")}};
        ZelFixtures::LegacyLibrary text;
        text.shaders.push_back(edit);
        // The material is rebuilt in place from the legacy text, whichever form its library has.
        ASSERT_TRUE(
            material->LoadFromXmlText(ZelFixtures::WriteLegacyLibrary(text).c_str(), name.c_str()));
        ASSERT_EQ(material->GetPassCount(), 2u);
        // This step guards the test: if the rebuild changed nothing, the reload checks below would
        // pass without showing anything came back from the library.
        ASSERT_FALSE(Read(material) == fresh);

        material->Unpin();  // nothing holds it now: it unloads
        // With the material unloaded, this ask reads it again from the library file on disk rather
        // than handing back the rebuilt one.
        ZelI::IMaterial* back = Render()->FindAndLoadMaterial(name.c_str());
        ASSERT_NE(back, nullptr);
        const Answers reloaded = Read(back);
        // Each answer is compared on its own so a failure names the field that kept the edit,
        // rather than one whole-struct mismatch.
        EXPECT_EQ(reloaded.passes, fresh.passes);
        EXPECT_EQ(reloaded.blended, fresh.blended);
        EXPECT_EQ(reloaded.textures, fresh.textures);
        EXPECT_EQ(reloaded.sortKey, fresh.sortKey);
        EXPECT_EQ(reloaded.gloss, fresh.gloss);
        EXPECT_EQ(reloaded.lightingMode, fresh.lightingMode);
        EXPECT_EQ(reloaded.flags, fresh.flags);
        EXPECT_EQ(reloaded.technique, fresh.technique);
        EXPECT_EQ(reloaded.profile, fresh.profile);
        EXPECT_EQ(reloaded.vertexFlags, fresh.vertexFlags);
        // The program pointer must be the very one of the first load, not merely an equivalent
        // program.
        EXPECT_EQ(reloaded.program, fresh.program);
    }
}

}  // namespace
}  // namespace ZelTest
