// A cube stage whose material asks for wrapped addressing draws as the same stage clamped: cube
// faces meet without seams, whatever address mode the material gives the stage.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "Interface/IModel.h"
#include "fixtures/ImageFixtures.h"
#include "fixtures/MaterialXmlFixtures.h"
#include "tests/Host/CubeSquareFixture.h"

namespace ZelTest {
namespace {

namespace fx = ZelFixtures;

constexpr std::uint32_t kSeamFaceSide = 8;

// Six grey faces whose left column and top row are red: read across a face's right or bottom
// edge, wrapped addressing brings red to where the clamped face is grey.
std::string WriteCubeFaces(const std::string& folder) {
    std::string name;
    for (std::uint32_t face = 0; face < 6; ++face) {
        fx::RgbaImage image;
        image.width = image.height = kSeamFaceSide;
        for (std::uint32_t y = 0; y < kSeamFaceSide; ++y)
            for (std::uint32_t x = 0; x < kSeamFaceSide; ++x) {
                const bool edge = x == 0 || y == 0;
                const std::uint8_t grey = std::uint8_t(96 + 16 * face);
                image.rgba.insert(image.rgba.end(),
                                  {edge ? std::uint8_t(255) : grey, edge ? std::uint8_t(0) : grey,
                                   edge ? std::uint8_t(0) : grey, 255});
            }
        const std::string path = folder + "/face" + std::to_string(face) + ".tga";
        SaveFixtureBytes(path, fx::WriteTgaTrueColour(image, 24, false));
        name += path + "*";
    }
    return name;
}

// The square's normals lean outwards steeply: the reflection of the view sweeps over several
// cube faces and across their edges.
constexpr float kSeamLean = 0.3f;

using CubeSeamHostTest = CubeSquareTest;

TEST_F(CubeSeamHostTest, WrappedCubeStageDrawsAsTheClampedOne) {
    struct Case {
        const char* material;
        int address;
    };
    const Case cases[] = {{"cube_seam_clamp", 8}, {"cube_seam_wrap", 1}};
    std::vector<std::uint32_t> frames[2];
    for (int i = 0; i < 2; ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.material);
        const std::string library = std::string("../data/Materials/") + c.material + ".xml";
        fx::LegacyLibrary lib;
        // Filtered linearly; address code 1 wraps, 8 clamps.
        lib.shaders = {CubeShader(c.material,
                                  WriteCubeFaces(std::string("../resources/") + c.material),
                                  fx::TextureParamLine(0, 3, c.address))};
        const std::string text = fx::WriteLegacyLibrary(lib);
        SaveFixtureBytes(library, fx::Bytes(text.begin(), text.end()));
        ZelI::IModel* model = Square(c.material, library, kSeamLean);
        ASSERT_NE(model, nullptr);
        frames[i] = Frame(model);
        model->Release();
    }

    // The clamped frame shows several faces and their red edges.
    auto red = [](std::uint32_t p) {
        return ((p >> 16) & 0xFF) > 200 && ((p >> 8) & 0xFF) < 40 && (p & 0xFF) < 40;
    };
    int reds = 0, greys = 0;
    for (std::uint32_t p : frames[0]) {
        reds += red(p);
        greys += ((p >> 16) & 0xFF) == ((p >> 8) & 0xFF) && ((p >> 8) & 0xFF) > 64;
    }
    ASSERT_GT(reds, 0);
    ASSERT_GT(greys, kWidth * kHeight / 4);

    int differing = 0;
    std::size_t first = frames[0].size();
    for (std::size_t i = 0; i < frames[0].size(); ++i)
        if (frames[0][i] != frames[1][i]) {
            ++differing;
            first = std::min(first, i);
        }
    EXPECT_EQ(differing, 0) << "first at " << first % kWidth << ", " << first / kWidth << ": "
                            << std::hex << frames[0][first % frames[0].size()] << " clamped, "
                            << frames[1][first % frames[1].size()] << " wrapped";
}

}  // namespace
}  // namespace ZelTest
