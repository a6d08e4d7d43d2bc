// XML documents whose parse fails after a whole first element (bytes past the library's end: a
// second library cut short, a stray tag, text), read through every road a host reaches a library
// by: as a file, as text for a material, as text through a model's material proxy, and through
// the library check of the numbered commands. Each road refuses what the parse refused.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "Interface/IMatProxy.h"
#include "Interface/IMatProxyTable.h"
#include "Interface/IModel.h"
#include "Interface/IShader.h"
#include "fixtures/MaterialXmlFixtures.h"
#include "tests/Host/LibraryCubeFile.h"
#include "tests/Host/LibraryWindowFixture.h"

namespace ZelTest {
namespace {

class DamagedXmlDocumentsTest : public LibraryWindowTest {
protected:
    // A library of one material of that name with the given number of textured passes.
    static ZelFixtures::LegacyLibrary Library(const std::string& name, std::size_t passes) {
        ZelFixtures::LegacyShader shader;
        shader.name = name;
        shader.renderEnv = "light";
        shader.passes.resize(passes);
        for (ZelFixtures::LegacyPass& pass : shader.passes) {
            pass.stages.resize(1);
            pass.stages[0].textures = {ZelFixtures::LegacyTexture{kChecker, {}, {}}};
        }
        ZelFixtures::LegacyLibrary library;
        library.shaders.push_back(shader);
        return library;
    }
};

// What follows the whole library in each case; the parse refuses every one.
const struct {
    const char* name;
    const char* tail;
} kTails[] = {
    {"second_library_cut", "<SHADERLIB><SHADER NAME=\"other\"><PASS"},
    {"lone_open", "<"},
    {"stray_close", "</SHADERLIB>"},
    {"text", "junk"},
    {"unclosed_element", "<SHADERLIB>"},
};

TEST_F(DamagedXmlDocumentsTest, BytesPastAWholeLibraryAreRefusedOnEveryRoad) {
    // A library material of one pass that the text roads would give three.
    const std::string before = ZelFixtures::WriteLegacyLibrary(Library("dxml_text", 1));
    std::ofstream("../resources/dxml_text.xml", std::ios::binary) << before;
    ASSERT_TRUE(Render()->LoadMaterialLib("../resources/dxml_text.xml", 0));
    ZelI::IMaterial* material = Render()->FindMaterial("dxml_text");
    ASSERT_NE(material, nullptr);
    ASSERT_EQ(material->GetPassCount(), 1u);
    // A cube whose one material the proxy's text would give three passes.
    ZelI::IModel* cube = Render()->CreateModel(
        SaveLibraryCube("../resources/dxml_cube", "dxml_cube",
                        ZelFixtures::WriteLegacyLibrary(Library("dxml_cube", 1)))
            .c_str(),
        0);
    ASSERT_NE(cube, nullptr);
    cube->Update();
    ZelI::IMatProxyTable* table = cube->CreateMatProxyTable();
    ASSERT_NE(table, nullptr);
    const ZelFixtures::LegacyLibrary three = Library("dxml_text", 3);
    const std::string element =
        ZelFixtures::WriteXmlText(ZelFixtures::LegacyShaderElement(three.shaders[0]));

    for (const auto& c : kTails) {
        SCOPED_TRACE(c.name);
        // As a file: nothing of it is taken.
        const std::string name = std::string("dxml_file_") + c.name;
        const std::string file = "../resources/" + name + ".xml";
        std::ofstream(file, std::ios::binary)
            << ZelFixtures::WriteLegacyLibrary(Library(name, 2)) + c.tail;
        EXPECT_FALSE(Render()->LoadMaterialLib(file.c_str(), 0));
        EXPECT_EQ(Render()->FindMaterial(name.c_str()), nullptr);

        // As text for the library material: it keeps its one pass.
        const std::string text = ZelFixtures::WriteLegacyLibrary(three) + c.tail;
        EXPECT_FALSE(material->LoadFromXmlText(text.c_str(), "dxml_text"));
        EXPECT_EQ(material->GetPassCount(), 1u);

        // As text through the model's proxy: the drawn material keeps its one pass.
        EXPECT_EQ(table->GetAt(0)->ApplyXmlText((element + c.tail).c_str()), 0);
        ASSERT_NE(cube->GetMaterial(0), nullptr);
        EXPECT_EQ(cube->GetMaterial(0)->GetPassCount(), 1u);

        // The library check says the document could not be had.
        const std::string check = "../resources/dxml_check_" + std::string(c.name) + ".xml";
        std::ofstream(check, std::ios::binary)
            << ZelFixtures::WriteLegacyLibrary(Library(name, 1)) + c.tail;
        Render()->DoCommand(22, check.c_str(), 0, nullptr, 0);
        EXPECT_NE(Log().find("NO XML,name=" + check), std::string::npos);
    }
    // The whole texts are still taken.
    EXPECT_TRUE(material->LoadFromXmlText(ZelFixtures::WriteLegacyLibrary(three).c_str(),
                                          "dxml_text"));
    EXPECT_EQ(material->GetPassCount(), 3u);
    EXPECT_EQ(table->GetAt(0)->ApplyXmlText(element.c_str()), 1);
    EXPECT_EQ(cube->GetMaterial(0)->GetPassCount(), 3u);
    table->Release();
    cube->Release();
}

}  // namespace
}  // namespace ZelTest
