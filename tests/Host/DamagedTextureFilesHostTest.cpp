// A texture file that failed to load is read again when a material loaded later names it: once
// the host mended the file, a new library's material draws the image, whether or not the host
// collected in between, while the material that met the damaged file keeps its default texture.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "Core/GlobalConfigManager.h"
#include "Interface/IShader.h"
#include "Interface/ITexture.h"
#include "fixtures/ImageFixtures.h"
#include "fixtures/MaterialXmlFixtures.h"
#include "tests/Host/HostWindowFixture.h"

namespace ZelTest {
namespace {

class DamagedTextureFilesTest : public OpenWindowTest {
protected:
    DamagedTextureFilesTest() {
        G()->GetConfigManager()->SetValue(59, 1);  // material libraries switched on
    }
    // Loads a library of one material of that name drawing the image; the width of the texture
    // its pass draws (-1 without one).
    int LoadedWidth(const std::string& name, const std::string& image) {
        const std::string file = "../resources/" + name + ".xml";
        std::ofstream(file, std::ios::binary) << ZelFixtures::WriteMaterialLibrary(
            {ZelFixtures::TexturedMaterial(name, image.c_str(), false)});
        EXPECT_TRUE(Render()->LoadMaterialLib(file.c_str(), 0)) << name;
        ZelI::IMaterial* material = Render()->FindAndLoadMaterial(name.c_str());
        ZelI::ITexture* texture = material ? material->GetPassTexture(0, 0) : nullptr;
        const int width = texture ? texture->GetWidth() : -1;
        if (texture)
            texture->Release();
        return width;
    }
};

TEST_F(DamagedTextureFilesTest, AMendedTextureIsReadAgainByTheNextMaterial) {
    const ZelFixtures::Bytes png =
        ZelFixtures::WritePng(ZelFixtures::PngFromRgba(ZelFixtures::MakePatternImage(24, 8), true));
    const auto save = [](const std::string& file, const ZelFixtures::Bytes& bytes) {
        std::ofstream(file, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    };
    for (const bool collect : {false, true}) {
        const std::string base = collect ? "read_again_collected" : "read_again_kept";
        const std::string image = "../resources/textures/" + base + ".png";
        save(image, ZelFixtures::Bytes(png.begin(), png.begin() + std::ptrdiff_t(png.size() / 2)));
        EXPECT_NE(LoadedWidth(base + "_first", image), 24) << base;

        save(image, png);
        if (collect)
            Render()->CollectResources();
        EXPECT_EQ(LoadedWidth(base + "_second", image), 24) << base;
    }
}

}  // namespace
}  // namespace ZelTest
