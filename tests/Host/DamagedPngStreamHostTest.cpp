// PNG files whose chunks are whole (every CRC right) but whose compressed picture is damaged: a
// byte of the deflate stream changed, or the stream cut short, in a material's texture and in a
// cube's faces. Each loads without reading outside the file; one that does not decode whole
// draws with the default texture, never with a picture made of what was left.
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

constexpr std::uint32_t kSide = 8;

// The PNG of the picture with its IDAT data replaced by the deflate stream given, CRCs right.
fx::Bytes PngWithStream(const fx::PngSpec& spec, const fx::Bytes& stream) {
    fx::Bytes file = fx::PngSignatureAndHeader(spec);
    fx::AppendPngChunk(file, "IDAT", stream);
    fx::AppendPngChunk(file, "IEND", {});
    return file;
}

// Every damaged stream of the picture: each byte flipped in turn, and the stream cut at each
// length short of the whole.
std::vector<fx::Bytes> DamagedPngs(const fx::PngSpec& spec) {
    const fx::Bytes stream = fx::ZlibCompress(fx::PngScanlines(spec));
    std::vector<fx::Bytes> files;
    for (std::size_t i = 0; i < stream.size(); ++i) {
        fx::Bytes flipped = stream;
        flipped[i] ^= 0xFF;
        files.push_back(PngWithStream(spec, flipped));
    }
    for (std::size_t length = 0; length < stream.size(); ++length)
        files.push_back(PngWithStream(
            spec, fx::Bytes(stream.begin(), stream.begin() + std::ptrdiff_t(length))));
    return files;
}

class DamagedPngStreamHostTest : public CubeSquareTest {
protected:
    DamagedPngStreamHostTest() {
        G()->GetConfigManager()->SetValue(59, 1);  // material libraries switched on
    }
};

// The texels of level 0 read through the wrapper's lock, row by row (kSide x kSide, 4 bytes each);
// empty when it does not lock.
std::vector<std::uint8_t> Texels(ZelI::ITexture* texture) {
    std::int32_t pitch = 0;
    const auto* bits = static_cast<const std::uint8_t*>(texture->Lock(0, &pitch));
    if (!bits)
        return {};
    std::vector<std::uint8_t> texels;
    for (std::uint32_t y = 0; y < kSide; ++y)
        texels.insert(texels.end(), bits + std::size_t(pitch) * y,
                      bits + std::size_t(pitch) * y + 4 * kSide);
    texture->Unlock();
    return texels;
}

class DamagedPngTexturesHostTest : public DamagedPngStreamHostTest {
protected:
    // What the material of each file draws, the whole file's first: the texels of its texture
    // when that is of the picture's size, else nothing (the default texture is of another size).
    std::vector<std::vector<std::uint8_t>> Drawn(const std::vector<fx::Bytes>& files) {
        std::vector<fx::LibMaterial> materials;
        for (std::size_t i = 0; i < files.size(); ++i) {
            const std::string path = "../resources/textures/stream" + std::to_string(i) + ".png";
            SaveFixtureBytes(path, files[i]);
            materials.push_back(
                fx::TexturedMaterial("stream" + std::to_string(i), path.c_str(), false));
        }
        const std::string text = fx::WriteMaterialLibrary(materials);
        SaveFixtureBytes("../resources/streams.xml", fx::Bytes(text.begin(), text.end()));
        EXPECT_TRUE(Render()->LoadMaterialLib("../resources/streams.xml", 0));
        std::vector<std::vector<std::uint8_t>> drawn;
        for (std::size_t i = 0; i < files.size(); ++i) {
            ZelI::IMaterial* material =
                Render()->FindAndLoadMaterial(("stream" + std::to_string(i)).c_str());
            ZelI::ITexture* texture = material ? material->GetPassTexture(0, 0) : nullptr;
            const bool picture =
                texture && texture->GetWidth() == int(kSide) && texture->GetHeight() == int(kSide);
            drawn.push_back(picture ? Texels(texture) : std::vector<std::uint8_t>());
            if (texture)
                texture->Release();
        }
        return drawn;
    }
    const fx::PngSpec spec_ = fx::PngFromRgba(fx::MakePatternImage(kSide, kSide), true);
    const fx::Bytes stream_ = fx::ZlibCompress(fx::PngScanlines(spec_));
};

// A stream cut short draws the default texture unless only its checksum was cut, and then the
// picture as the whole file does.
TEST_F(DamagedPngTexturesHostTest, ACutStreamDrawsTheDefaultTexture) {
    ASSERT_EQ(PngWithStream(spec_, stream_), fx::WritePng(spec_));
    std::vector<fx::Bytes> files = {fx::WritePng(spec_)};
    for (std::size_t length = 0; length < stream_.size(); ++length)
        files.push_back(PngWithStream(
            spec_, fx::Bytes(stream_.begin(), stream_.begin() + std::ptrdiff_t(length))));
    const std::vector<std::vector<std::uint8_t>> drawn = Drawn(files);
    ASSERT_EQ(drawn[0].size(), std::size_t(4 * kSide * kSide));
    for (std::size_t length = 0; length < stream_.size(); ++length) {
        const std::vector<std::uint8_t>& cut = drawn[length + 1];
        if (length + 4 < stream_.size()) {
            EXPECT_TRUE(cut.empty()) << "cut at " << length << " of " << stream_.size();
        } else if (!cut.empty()) {
            EXPECT_EQ(cut, drawn[0]) << "cut at " << length << " of " << stream_.size();
        }
    }
}

// A stream with one byte changed draws the picture as the whole file does, or the default
// texture: a changed byte of stored picture data, which the stream's own checksum catches, never
// draws a picture of its own.
TEST_F(DamagedPngTexturesHostTest, AChangedStreamDrawsThePictureOrTheDefaultTexture) {
    std::vector<fx::Bytes> files = {fx::WritePng(spec_)};
    for (std::size_t i = 0; i < stream_.size(); ++i) {
        fx::Bytes flipped = stream_;
        flipped[i] ^= 0xFF;
        files.push_back(PngWithStream(spec_, flipped));
    }
    const std::vector<std::vector<std::uint8_t>> drawn = Drawn(files);
    ASSERT_EQ(drawn[0].size(), std::size_t(4 * kSide * kSide));
    for (std::size_t i = 0; i < stream_.size(); ++i)
        if (!drawn[i + 1].empty()) {
            EXPECT_EQ(drawn[i + 1], drawn[0]) << "changed at " << i << " of " << stream_.size();
        }
}

// A cube whose faces are the damaged file is made whole or not at all.
TEST_F(DamagedPngStreamHostTest, ACubeOfDamagedStreamFacesIsWholeOrTheDefault) {
    const fx::PngSpec spec = fx::PngFromRgba(fx::MakePatternImage(kSide, kSide), false);
    const std::vector<fx::Bytes> files = DamagedPngs(spec);
    for (std::size_t i = 0; i < files.size(); i += 5) {
        const std::string stem = "cube_stream" + std::to_string(i);
        const std::string face = "../resources/" + stem + "/face.png";
        SaveFixtureBytes(face, files[i]);
        std::string faces;
        for (int f = 0; f < 6; ++f) faces += face + "*";
        ZelI::IModel* model = Square(stem, WriteCubeLibrary(stem, faces), 0.03f);
        ASSERT_NE(model, nullptr) << i;
        Frame(model);
        model->Release();
    }
}

}  // namespace
}  // namespace ZelTest
