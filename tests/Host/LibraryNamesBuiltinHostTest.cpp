// A library that names a material the manager already has: a built-in (which no file holds)
// stays as the library built it, whatever the library's form; a material
// whose last read failed is read again from its own file, so a library mended on disk and loaded
// again gives it whole.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Interface/IShader.h"
#include "fixtures/MaterialLibFixtures.h"
#include "fixtures/MaterialXmlFixtures.h"
#include "tests/Host/CubeSquareFixture.h"
#include "tests/Host/LibraryWindowFixture.h"

namespace ZelTest {
namespace {

namespace fx = ZelFixtures;

// The forms a library takes.
enum class BuiltinLibraryForm { kText, kBinary };

struct BuiltinLibraryRow {
    const char* what;
    BuiltinLibraryForm form;
};

constexpr BuiltinLibraryRow kBuiltinLibraryRows[] = {
    {"text", BuiltinLibraryForm::kText},
    {"binary", BuiltinLibraryForm::kBinary},
};

class LibraryNamesBuiltinHostTest : public LibraryWindowTest {
protected:
    // The library file of the row's form defining the named materials, each with passes
    // textured passes; its path.
    static std::string WriteLibrary(const BuiltinLibraryRow& row, const std::string& stem,
                                    const std::vector<std::string>& names, std::size_t passes) {
        const bool binary = row.form == BuiltinLibraryForm::kBinary;
        const std::string file = "../resources/" + stem + (binary ? ".xm3" : ".xml");
        if (binary) {
            fx::Xm3Library library;
            for (const std::string& name : names) {
                fx::Xm3Material material;
                material.name = name;
                material.passes.resize(passes);
                for (fx::Xm3Pass& pass : material.passes) {
                    fx::Xm3Stage stage;
                    stage.texture.names = {kChecker};
                    pass.state.stages.push_back(stage);
                }
                library.materials.push_back(material);
            }
            SaveFixtureBytes(file, fx::WriteXm3(library));
        } else {
            std::vector<fx::LibMaterial> materials;
            for (const std::string& name : names) {
                fx::LibMaterial material = fx::TexturedMaterial(name, kChecker, false);
                material.passes.resize(passes, material.passes.front());
                materials.push_back(material);
            }
            const std::string text = fx::WriteMaterialLibrary(materials);
            SaveFixtureBytes(file, fx::Bytes(text.begin(), text.end()));
        }
        return file;
    }
    bool LoadLibrary(const std::string& file) {
        return Render()->LoadMaterialLib(file.c_str(), 0) != 0;
    }
};

// A library naming a built-in reports the clash and leaves the built-in with the passes and
// textures it draws with; the library's other materials load.
TEST_F(LibraryNamesBuiltinHostTest, ALibraryNamingABuiltinLeavesItWhole) {
    int n = 0;
    for (const BuiltinLibraryRow& row : kBuiltinLibraryRows) {
        for (const char* builtin : {"Default", "DefaultSkeleton", "DrawUI"}) {
            SCOPED_TRACE(std::string(row.what) + ", " + builtin);
            ZelI::IMaterial* found = Render()->FindMaterial(builtin);
            ASSERT_NE(found, nullptr);
            const std::uint32_t passes = found->GetPassCount();
            ASSERT_GT(passes, 0u);
            const std::uint32_t textures = found->GetPassTextureCount(0);

            const std::string stem = "builtin_clash" + std::to_string(n++);
            const std::string own = stem + "_own";
            LoadLibrary(WriteLibrary(row, stem, {builtin, own}, 3));

            ZelI::IMaterial* after = Render()->FindMaterial(builtin);
            ASSERT_NE(after, nullptr);
            EXPECT_EQ(after->GetPassCount(), passes);
            EXPECT_EQ(after->GetPassTextureCount(0), textures);
            ZelI::IMaterial* loaded = Render()->FindAndLoadMaterial(builtin);
            ASSERT_NE(loaded, nullptr);
            EXPECT_EQ(loaded->GetPassCount(), passes);
            ZelI::IMaterial* other = Render()->FindMaterial(own.c_str());
            ASSERT_NE(other, nullptr);
            EXPECT_EQ(other->GetPassCount(), 3u);
        }
    }
}

// A material read while its library was damaged holds no passes; the library mended and loaded
// again gives it whole, without the host asking for it by FindAndLoadMaterial.
TEST_F(LibraryNamesBuiltinHostTest, AMendedLibraryLoadedAgainReadsItsFailedMaterial) {
    int n = 0;
    for (const BuiltinLibraryRow& row : kBuiltinLibraryRows) {
        SCOPED_TRACE(row.what);
        const std::string stem = "mended_again" + std::to_string(n++);
        const std::string name = stem + "_one";
        const std::string file = WriteLibrary(row, stem, {name}, 2);
        ASSERT_TRUE(LoadLibrary(file));
        ZelI::IMaterial* material = Render()->FindAndLoadMaterial(name.c_str());
        ASSERT_NE(material, nullptr);
        material->Pin();
        ASSERT_EQ(material->GetPassCount(), 2u);

        // Damaged while the host held it; let go, it unloads, and its next read fails.
        SaveFixtureBytes(file, fx::Bytes(64, 0x5A));
        material->Unpin();
        ZelI::IMaterial* failed = Render()->FindAndLoadMaterial(name.c_str());
        ASSERT_NE(failed, nullptr);
        ASSERT_EQ(failed->GetPassCount(), 0u);

        WriteLibrary(row, stem, {name}, 2);
        LoadLibrary(file);
        ZelI::IMaterial* mended = Render()->FindMaterial(name.c_str());
        ASSERT_NE(mended, nullptr);
        EXPECT_EQ(mended->GetPassCount(), 2u);
    }
}

}  // namespace
}  // namespace ZelTest
