// Effect include files of the data tree that include themselves, or each other, on more than one
// line: every effect generated for a material includes them, so a compile that followed each
// include would open files without end. The compile is refused, the model draws with the
// material the library falls back to, and the refusal is logged.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "Interface/IModel.h"
#include "fixtures/MaterialXmlFixtures.h"
#include "tests/Host/LibraryCubeFile.h"
#include "tests/Host/LibraryWindowFixture.h"

namespace ZelTest {
namespace {

class DamagedIncludeFilesTest : public LibraryWindowTest {
protected:
    // Writes the include file of that name where generated effects name it and where a bare
    // name in an include file leads (the data tree's include folder), each holding the text.
    static void WriteInclude(const std::string& name, const std::string& text) {
        for (const char* folder : {"../include/", "../data/include/"})
            std::ofstream(folder + name, std::ios::binary | std::ios::trunc) << text;
    }
    static std::string Includes(const char* name, int times) {
        std::string text;
        for (int n = 0; n < times; ++n) text += std::string("#include \"") + name + "\"\n";
        return text;
    }
};

TEST_F(DamagedIncludeFilesTest, AnIncludeLoopIsRefusedAndTheModelDraws) {
    const struct {
        const char* name;
        std::string shiftColor;  // the text of the include every generated effect names
        std::string pair;        // the text of "Pair.fx"
    } cases[] = {
        {"itself", Includes("ShiftColor.fx", 2), ""},
        {"each_other", Includes("Pair.fx", 2), Includes("ShiftColor.fx", 2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteInclude("ShiftColor.fx", c.shiftColor);
        WriteInclude("Pair.fx", c.pair);
        const std::string material = std::string("dinc_") + c.name;
        ZelFixtures::LegacyShader shader;
        shader.name = material;
        shader.passes.resize(1);
        ZelFixtures::LegacyLibrary library;
        library.shaders.push_back(shader);
        ZelI::IModel* cube = Render()->CreateModel(
            SaveLibraryCube("../resources/" + material, material,
                            ZelFixtures::WriteLegacyLibrary(library))
                .c_str(),
            0);
        ASSERT_NE(cube, nullptr);
        cube->Update();
        PipeFrame([&] { Render()->PushToPipe(cube); });
        ASSERT_NE(cube->GetMaterial(0), nullptr);
        EXPECT_NE(Log().find("Effect compile failed"), std::string::npos);
        EXPECT_NE(Log().find("#include nested too deeply"), std::string::npos);
        cube->Release();
    }
}

}  // namespace
}  // namespace ZelTest
