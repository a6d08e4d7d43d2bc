// Indexed images whose pixels name palette entries past the ones the file holds (BMP, TGA, PNG),
// loaded as a material's texture and as a cube's faces: nothing is read outside the file's
// palette, and the picture is made at its size.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Core/GlobalConfigManager.h"
#include "Interface/IModel.h"
#include "Interface/IShader.h"
#include "Interface/ITexture.h"
#include "fixtures/ImageFixtures.h"
#include "fixtures/MaterialXmlFixtures.h"
#include "tests/Host/CubeSquareFixture.h"

namespace ZelTest {
namespace {

namespace fx = ZelFixtures;

constexpr std::uint32_t kPaletteSide = 8;

struct File {
    std::string name;
    const char* extension;
    fx::Bytes bytes;
};

// Pictures of indices 0 to 15 over a palette of two entries.
std::vector<File> ShortPaletteFiles() {
    // Each picture uses indices 0 to 15, but its palette is cut to two RGB entries (2 * 3 bytes),
    // so indices 2 to 15 name entries the file does not hold.
    fx::IndexedImage image = fx::MakeIndexedImage(kPaletteSide, kPaletteSide, 16);
    image.paletteRgb.resize(2 * 3);
    // The PNG pictures are built from fresh images at bit depths 4 and 8, and their palettes are
    // cut to two entries in the same way.
    fx::PngSpec png = fx::PngFromIndexed(fx::MakeIndexedImage(kPaletteSide, kPaletteSide, 16), 4);
    png.palette.resize(2 * 3);
    fx::PngSpec png8 = fx::PngFromIndexed(fx::MakeIndexedImage(kPaletteSide, kPaletteSide, 16), 8);
    png8.palette.resize(2 * 3);
    return {{"bmp4", "bmp", fx::WriteBmpIndexed(image, 4, false)},
            {"bmp8", "bmp", fx::WriteBmpIndexed(image, 8, false)},
            {"tga_mapped", "tga", fx::WriteTgaColourMapped(image, 0, false)},
            {"tga_mapped_offset", "tga", fx::WriteTgaColourMapped(image, 3, false)},
            {"png4", "png", fx::WritePng(png)},
            {"png8", "png", fx::WritePng(png8)}};
}

class ShortPaletteImagesHostTest : public CubeSquareTest {
protected:
    ShortPaletteImagesHostTest() {
        G()->GetConfigManager()->SetValue(59, 1);  // material libraries switched on
    }
};

TEST_F(ShortPaletteImagesHostTest, AsAMaterialTexture) {
    const std::vector<File> files = ShortPaletteFiles();
    std::vector<fx::LibMaterial> materials;
    for (const File& file : files) {
        // The texture file and the material share the name short_<name>, which is how the lookup
        // below finds each material again.
        const std::string path = "../resources/textures/short_" + file.name + "." + file.extension;
        SaveFixtureBytes(path, file.bytes);
        materials.push_back(fx::TexturedMaterial("short_" + file.name, path.c_str(), false));
    }
    const std::string text = fx::WriteMaterialLibrary(materials);
    SaveFixtureBytes("../resources/short_palettes.xml", fx::Bytes(text.begin(), text.end()));
    // All six materials come from this one library, so it has to load before any of them can be
    // found.
    ASSERT_TRUE(Render()->LoadMaterialLib("../resources/short_palettes.xml", 0));
    for (const File& file : files) {
        SCOPED_TRACE(file.name);
        ZelI::IMaterial* material = Render()->FindAndLoadMaterial(("short_" + file.name).c_str());
        ASSERT_NE(material, nullptr);
        // The texture must still come out 8 x 8, even though most of its pixels index past the
        // palette; the reference it hands back is released at the end.
        ZelI::ITexture* texture = material->GetPassTexture(0, 0);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->GetWidth(), int(kPaletteSide));
        EXPECT_EQ(texture->GetHeight(), int(kPaletteSide));
        texture->Release();
    }
}

TEST_F(ShortPaletteImagesHostTest, AsCubeFaces) {
    for (const File& file : ShortPaletteFiles()) {
        SCOPED_TRACE(file.name);
        const std::string stem = "short_cube_" + file.name;
        const std::string face = "../resources/" + stem + "/face." + file.extension;
        SaveFixtureBytes(face, file.bytes);
        std::string faces;
        // The same face file is named six times, each followed by "*", one for each face of the
        // cube.
        for (int f = 0; f < 6; ++f) faces += face + "*";
        ZelI::IModel* model = Square(stem, WriteCubeLibrary(stem, faces), 0.03f);
        ASSERT_NE(model, nullptr);
        // Only the model's creation is checked here; drawing one frame makes the faces' pictures
        // be used.
        Frame(model);
        model->Release();
    }
}

}  // namespace
}  // namespace ZelTest
