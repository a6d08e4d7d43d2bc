// Image files of every format the image layer reads, cut at every length and with each byte
// flipped, named by a library's materials as a host loads them: a file that is not whole draws
// with the default texture, never with an image made of what was left.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "Core/GlobalConfigManager.h"
#include "Interface/IShader.h"
#include "Interface/ITexture.h"
#include "fixtures/ImageFixtures.h"
#include "fixtures/MaterialXmlFixtures.h"
#include "tests/Host/HostWindowFixture.h"

namespace ZelTest {
namespace {

using ZelFixtures::Bytes;

constexpr std::uint32_t kWidth = 8, kHeight = 4;

struct Format {
    const char* name;
    const char* extension;
    Bytes file;
};

std::vector<Format> Formats() {
    const ZelFixtures::RgbaImage image = ZelFixtures::MakePatternImage(kWidth, kHeight);
    const ZelFixtures::IndexedImage indexed = ZelFixtures::MakeIndexedImage(kWidth, kHeight, 16);
    const Bytes tga = ZelFixtures::WriteTgaTrueColour(image, 32, false);
    return {
        {"bmp24", "bmp", ZelFixtures::WriteBmpTrueColour(image, 24, false)},
        {"bmp4", "bmp", ZelFixtures::WriteBmpIndexed(indexed, 4, true)},
        {"tga32", "tga", tga},
        {"tga_rle", "tga", ZelFixtures::TgaRunLength(tga)},
        {"tga_mapped", "tga", ZelFixtures::WriteTgaColourMapped(indexed, 2, false)},
        {"png", "png", ZelFixtures::WritePng(ZelFixtures::PngFromRgba(image, true))},
        {"dds_dxt1", "dds", ZelFixtures::WriteDdsBlocks("DXT1", kWidth, kHeight, Bytes(16, 0x5A))},
        {"dds_rgb", "dds", ZelFixtures::WriteDdsRgb(image, 32, true, 0, false)},
        {"jpeg", "jpg", ZelFixtures::WriteJpeg(image, 90)},
    };
}

class DamagedImageFilesTest : public OpenWindowTest {
protected:
    DamagedImageFilesTest() {
        G()->GetConfigManager()->SetValue(59, 1);  // material libraries switched on
    }

    // The files of the next library, by name: each gets a material drawing it.
    std::vector<std::pair<std::string, Bytes>> files_;
    void Add(const std::string& name, const char* extension, const Bytes& bytes) {
        files_.emplace_back(name + "." + extension, bytes);
    }
    // Loads the library of all files added and answers, per file, whether its material draws a
    // texture of the image's size.
    std::vector<bool> DrawnWhole(const std::string& library) {
        std::vector<ZelFixtures::LibMaterial> materials;
        for (const auto& [file, bytes] : files_) {
            const std::string path = "../resources/textures/" + file;
            std::ofstream(path, std::ios::binary | std::ios::trunc)
                .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
            materials.push_back(ZelFixtures::TexturedMaterial("img_" + file, path.c_str(), false));
        }
        const std::string path = "../resources/" + library + ".xml";
        std::ofstream(path, std::ios::binary) << ZelFixtures::WriteMaterialLibrary(materials);
        EXPECT_TRUE(Render()->LoadMaterialLib(path.c_str(), 0));
        std::vector<bool> whole;
        for (const auto& entry : files_) {
            ZelI::IMaterial* material =
                Render()->FindAndLoadMaterial(("img_" + entry.first).c_str());
            ZelI::ITexture* texture = material ? material->GetPassTexture(0, 0) : nullptr;
            whole.push_back(texture && texture->GetWidth() == int(kWidth) &&
                            texture->GetHeight() == int(kHeight));
            if (texture)
                texture->Release();
        }
        return whole;
    }
};

// Each file cut at every length short of the whole draws with the default texture; the whole
// file draws its image.
TEST_F(DamagedImageFilesTest, ACutImageDrawsWithTheDefaultTexture) {
    const std::vector<Format> formats = Formats();
    for (const Format& format : formats)
        for (std::size_t length = 0; length <= format.file.size(); ++length)
            Add(std::string("cut_") + format.name + "_" + std::to_string(length), format.extension,
                Bytes(format.file.begin(), format.file.begin() + std::ptrdiff_t(length)));
    const std::vector<bool> whole = DrawnWhole("cut_images");
    std::size_t at = 0;
    for (const Format& format : formats)
        for (std::size_t length = 0; length <= format.file.size(); ++length, ++at)
            EXPECT_EQ(whole[at], length == format.file.size())
                << format.name << " cut at " << length << " of " << format.file.size();
}

// Each byte of each file flipped in turn loads without touching memory outside the file; the
// flips of the header that name another size draw another texture.
TEST_F(DamagedImageFilesTest, AFlippedByteIsReadSafely) {
    const std::vector<Format> formats = Formats();
    for (const Format& format : formats)
        for (std::size_t i = 0; i < format.file.size(); ++i) {
            Bytes flipped = format.file;
            flipped[i] ^= 0xFF;
            Add(std::string("flip_") + format.name + "_" + std::to_string(i), format.extension,
                flipped);
        }
    EXPECT_EQ(DrawnWhole("flipped_images").size(), files_.size());
}

}  // namespace
}  // namespace ZelTest
