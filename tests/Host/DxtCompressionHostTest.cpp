// Texture compression as a host turns it on: a cube texture whose faces are TGA files is held as
// DXT once the switch is on, and draws close to the same cube loaded uncompressed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Interface/IGlobalEnvironment.h"
#include "Interface/IModel.h"
#include "Interface/IProxyFactory.h"
#include "Interface/IResInfo.h"
#include "Interface/IResList.h"
#include "Interface/IResMngProxy.h"
#include "Interface/ZelEngine.h"
#include "fixtures/ImageFixtures.h"
#include "fixtures/MaterialXmlFixtures.h"
#include "tests/Host/CubeSquareFixture.h"

namespace ZelTest {
namespace {

namespace fx = ZelFixtures;

constexpr std::uint32_t kFaceSide = 64;
// One library a material: a library's textures load when its first model is made, under the
// switch as it is then.
std::string LibraryOf(const std::string& material) {
    return "../data/Materials/" + material + ".xml";
}

// One cube texture's faces, each its own smooth picture, as TGA files of the bits in folder.
std::string WriteCubeFaces(const std::string& folder, int bits) {
    std::string name;
    for (std::uint32_t face = 0; face < 6; ++face) {
        const std::string path = folder + "/face" + std::to_string(face) + ".tga";
        SaveFixtureBytes(
            path, fx::WriteTgaTrueColour(fx::MakeSmoothImage(kFaceSide, kFaceSide, face + 3), bits,
                                         false));
        name += path + "*";
    }
    return name;
}

// The square's normals lean outwards like a shallow dome's: the reflection of the view sweeps
// over the middle of one cube face instead of meeting one texel, and stays clear of the face's
// edges, where the compressed cube's mip chain (the uncompressed one has none) is sampled.
constexpr float kLean = 0.03f;

class DxtCompressionHostTest : public CubeSquareTest {
protected:
    // The bytes the texture manager counts for the texture whose name holds folder.
    std::uint32_t TextureBytes(const std::string& folder) {
        ProxyFactoryPtr factory(CreateIProxyFactory());
        ZelI::IResList* list = factory->GetGlobalEnvironment()->GetTextureManager()->GetResList();
        if (!list)
            return 0;
        for (std::uint32_t i = 0; i < list->GetCount(); ++i)
            if (std::string(list->GetAt(i)->GetName()).find(folder) != std::string::npos)
                return list->GetAt(i)->GetSize();
        return 0;
    }
};

// The opaque faces become DXT1 (an eighth of their pixels' bytes), those with alpha DXT5 (a
// quarter); either way the frame stays close to the uncompressed one.
TEST_F(DxtCompressionHostTest, CompressedCubeFacesDrawCloseToTheUncompressedOnes) {
    struct Case {
        const char* what;
        int bits;
        std::uint32_t ratio;  // uncompressed bytes over compressed ones
    };
    const Case cases[] = {{"opaque", 24, 8}, {"alpha", 32, 4}};
    for (const Case& c : cases)
        for (const char* mode : {"off", "on"}) {
            const std::string material = std::string("cube_") + c.what + "_" + mode;
            const std::string folder = std::string("../resources/cubes_") + c.what + "_" + mode;
            fx::LegacyLibrary library;
            library.shaders = {CubeShader(material, WriteCubeFaces(folder, c.bits))};
            const std::string text = fx::WriteLegacyLibrary(library);
            SaveFixtureBytes(LibraryOf(material), fx::Bytes(text.begin(), text.end()));
        }

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::uint32_t> frames[2];
        std::uint32_t bytes[2] = {0, 0};
        for (int on : {0, 1}) {
            Render()->SetCompressToDDS(on != 0);
            const std::string mode = on ? "on" : "off";
            const std::string material = std::string("cube_") + c.what + "_" + mode;
            ZelI::IModel* model = Square(material, LibraryOf(material), kLean);
            ASSERT_NE(model, nullptr);
            frames[on] = Frame(model);
            bytes[on] = TextureBytes(std::string("cubes_") + c.what + "_" + mode);
            model->Release();
        }
        Render()->SetCompressToDDS(false);

        ASSERT_GT(bytes[0], 0u) << "no texture of the uncompressed faces";
        EXPECT_EQ(bytes[1] * c.ratio, bytes[0]);

        // The picture is there: the frame is not one colour.
        int varied = 0;
        for (std::uint32_t p : frames[0]) varied += p != frames[0][0];
        ASSERT_GT(varied, kWidth * kHeight / 2) << std::hex << frames[0][0];

        long long total[3] = {0, 0, 0};
        int worst = 0;
        std::size_t worstAt = 0;
        for (std::size_t i = 0; i < frames[0].size(); ++i)
            for (int channel = 0; channel < 3; ++channel) {
                const int shift = 8 * channel;
                const int d = std::abs(int((frames[0][i] >> shift) & 0xFF) -
                                       int((frames[1][i] >> shift) & 0xFF));
                total[channel] += d;
                if (d > worst)
                    worstAt = i;
                worst = std::max(worst, d);
            }
        // Four colours a block of a picture with mild noise: a few levels off on average.
        for (int channel = 0; channel < 3; ++channel)
            EXPECT_LE(double(total[channel]) / double(frames[0].size()), 6.0)
                << "channel " << channel;
        EXPECT_LE(worst, 48) << "at " << worstAt % kWidth << ", " << worstAt / kWidth;
    }
}

}  // namespace
}  // namespace ZelTest
