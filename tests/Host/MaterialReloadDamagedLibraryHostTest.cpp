// A library material the host let go of comes back from its library file as the file stands
// when the host asks for it again: a file rewritten with the materials in another order still
// gives the material of the name asked for, a file damaged or gone gives no half-read material,
// and once the file is mended the next ask reads the material whole.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Interface/IShader.h"
#include "fixtures/MaterialLibFixtures.h"
#include "fixtures/MaterialXmlFixtures.h"
#include "tests/Host/LibraryWindowFixture.h"

namespace ZelTest {
namespace {

namespace fx = ZelFixtures;

class MaterialReloadDamagedLibraryHostTest : public LibraryWindowTest {
protected:
    MaterialReloadDamagedLibraryHostTest() { Render()->SetPhysicsEnabled(1); }

    static void Save(const std::string& file, const std::vector<std::uint8_t>& bytes) {
        std::ofstream(file, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    // A binary material of that name with one textured pass per entry of passes.
    static fx::Xm3Material BinaryMaterial(const std::string& name, std::size_t passes) {
        fx::Xm3Material material;
        material.name = name;
        material.passes.resize(passes);
        for (fx::Xm3Pass& pass : material.passes) {
            fx::Xm3Stage stage;
            stage.texture.names = {kChecker};
            pass.state.stages.push_back(stage);
        }
        return material;
    }
    // The library of the form with the named materials in that order: "one" has one pass, "two"
    // two (blended in the text form).
    static std::vector<std::uint8_t> Library(bool binary, const std::string& stem,
                                             const std::vector<std::string>& order) {
        if (binary) {
            fx::Xm3Library library;
            for (const std::string& which : order)
                library.materials.push_back(
                    BinaryMaterial(stem + "_" + which, which == "one" ? 1 : 2));
            return fx::WriteXm3(library);
        }
        std::vector<fx::LibMaterial> materials;
        for (const std::string& which : order)
            materials.push_back(fx::TexturedMaterial(stem + "_" + which, kChecker, which == "two"));
        const std::string text = fx::WriteMaterialLibrary(materials);
        return std::vector<std::uint8_t>(text.begin(), text.end());
    }
};

TEST_F(MaterialReloadDamagedLibraryHostTest, AMaterialComesBackAsTheFileNowNamesItOrNotAtAll) {
    enum class Change { kReordered, kCut, kMissing, kGarbage, kOtherMaterialsOnly };
    struct Case {
        const char* what;
        Change change;
    };
    const Case cases[] = {{"reordered", Change::kReordered},
                          {"cut", Change::kCut},
                          {"missing", Change::kMissing},
                          {"garbage", Change::kGarbage},
                          {"other materials only", Change::kOtherMaterialsOnly}};
    int n = 0;
    for (const bool binary : {true, false}) {
        for (const Case& c : cases) {
            const std::string stem = "relib" + std::to_string(n++);
            const std::string file = "../resources/" + stem + (binary ? ".xm3" : ".xml");
            SCOPED_TRACE(std::string(c.what) + (binary ? ", binary" : ", text"));
            const std::vector<std::uint8_t> whole = Library(binary, stem, {"one", "two"});
            Save(file, whole);
            ASSERT_TRUE(Render()->LoadMaterialLib(file.c_str(), 0));
            const std::string name = stem + "_one";
            ZelI::IMaterial* material = Render()->FindAndLoadMaterial(name.c_str());
            ASSERT_NE(material, nullptr);
            material->Pin();
            ASSERT_EQ(material->GetPassCount(), 1u);

            switch (c.change) {
                case Change::kReordered:
                    Save(file, Library(binary, stem, {"two", "one"}));
                    break;
                case Change::kCut: {
                    // Inside the first material's pass.
                    std::vector<std::uint8_t> cut(whole.begin(),
                                                  whole.begin() + std::ptrdiff_t(whole.size() / 3));
                    Save(file, cut);
                    break;
                }
                case Change::kMissing:
                    std::filesystem::remove(file);
                    break;
                case Change::kGarbage:
                    Save(file, std::vector<std::uint8_t>(whole.size(), 0x5A));
                    break;
                case Change::kOtherMaterialsOnly:
                    Save(file, Library(binary, stem, {"two", "two"}));
                    break;
            }
            material->Unpin();  // nothing holds it now: it unloads

            ZelI::IMaterial* back = Render()->FindAndLoadMaterial(name.c_str());
            if (c.change == Change::kReordered) {
                ASSERT_NE(back, nullptr);
                EXPECT_EQ(std::string(back->GetName()), name);
                EXPECT_EQ(back->GetPassCount(), 1u);
                EXPECT_FALSE(back->HasBlendedPass());
            } else if (back) {
                // Whatever answers is no part of another material and none of a cut one.
                EXPECT_EQ(std::string(back->GetName()), name);
                EXPECT_EQ(back->GetPassCount(), 0u) << "passes of a library that is not whole";
            }
            EXPECT_EQ(Render()->FindMaterial((stem + "_two").c_str()) != nullptr, true);

            // The file mended, the host asks again: the material is read whole.
            Save(file, whole);
            ZelI::IMaterial* mended = Render()->FindAndLoadMaterial(name.c_str());
            ASSERT_NE(mended, nullptr);
            EXPECT_EQ(std::string(mended->GetName()), name);
            EXPECT_EQ(mended->GetPassCount(), 1u) << "mended";
        }
    }
}

// The materials the library builds itself come from no file: asking for them by
// FindAndLoadMaterial answers them as they are, with the passes and textures they draw with.
TEST_F(MaterialReloadDamagedLibraryHostTest, ABuiltInMaterialAskedForByFindAndLoadStaysWhole) {
    for (const char* name : {"Default", "DefaultSkeleton"}) {
        SCOPED_TRACE(name);
        ZelI::IMaterial* found = Render()->FindMaterial(name);
        ASSERT_NE(found, nullptr);
        const std::uint32_t passes = found->GetPassCount();
        ASSERT_GT(passes, 0u);
        const std::uint32_t textures = found->GetPassTextureCount(0);
        for (int ask = 0; ask < 2; ++ask) {
            ZelI::IMaterial* loaded = Render()->FindAndLoadMaterial(name);
            ASSERT_NE(loaded, nullptr);
            EXPECT_EQ(std::string(loaded->GetName()), name);
            EXPECT_EQ(loaded->GetPassCount(), passes);
            EXPECT_EQ(loaded->GetPassTextureCount(0), textures);
        }
    }
}

}  // namespace
}  // namespace ZelTest
