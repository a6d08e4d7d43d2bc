// Texture compression as a host turns it on: a cube texture whose faces are TGA files is held as
// DXT once the switch is on, and draws close to the same cube loaded uncompressed.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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
#include "modelgen/AseFile.h"
#include "modelgen/DescriptionFiles.h"
#include "tests/Host/HostWindowFixture.h"

namespace ZelTest {
namespace {

namespace mg = ZelModelGen;
namespace fx = ZelFixtures;

struct FactoryDeleter {
    void operator()(ZelI::IProxyFactory* factory) const { delete factory; }
};

constexpr int kWidth = 64, kHeight = 48;
constexpr std::uint32_t kFaceSide = 64;
// One library a material: a library's textures load when its first model is made, under the
// switch as it is then.
std::string LibraryOf(const std::string& material) {
    return "../data/Materials/" + material + ".xml";
}

void SaveBytes(const std::string& path, const fx::Bytes& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    ASSERT_TRUE(out) << path;
}

// One cube texture's faces, each its own smooth picture, as TGA files of the bits in folder.
std::string WriteCubeFaces(const std::string& folder, int bits) {
    std::string name;
    for (std::uint32_t face = 0; face < 6; ++face) {
        const std::string path = folder + "/face" + std::to_string(face) + ".tga";
        SaveBytes(path, fx::WriteTgaTrueColour(fx::MakeSmoothImage(kFaceSide, kFaceSide, face + 3),
                                               bits, false));
        name += path + "*";
    }
    return name;
}

// An unlit material drawing its cube texture by the reflection of the view.
fx::LegacyShader CubeShader(const std::string& name, const std::string& cube) {
    fx::LegacyStage stage;
    stage.texCoordGen = "TEXGEN_CUBEMAP";
    stage.textureType = "TEXTURE_CUBE_MAP";
    stage.textures = {fx::LegacyTexture{cube, {}, {}}};
    fx::LegacyPass pass;
    pass.stages = {stage};
    fx::LegacyShader shader;
    shader.name = name;
    shader.shaderType = "unlit";
    shader.passes = {pass};
    return shader;
}

// A square of 8 x 8 cells filling the view, facing the camera, whose normals lean outwards like a
// shallow dome's: the reflection of the view sweeps over the middle of one cube face instead of
// meeting one texel, and stays clear of the face's edges, where the compressed cube's mip chain
// (the uncompressed one has none) is sampled.
mg::AseMeshDesc BulgingSquare() {
    constexpr int kCells = 8;
    constexpr float kHalf = 4.0f;
    mg::AseMeshDesc mesh;
    auto normal = [](mg::Vec3 p) {
        const mg::Vec3 n{p.x * 0.03f, p.y * 0.03f, 1.0f};
        const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
        return mg::Vec3{n.x / length, n.y / length, n.z / length};
    };
    for (int y = 0; y <= kCells; ++y)
        for (int x = 0; x <= kCells; ++x)
            mesh.vertices.push_back({-kHalf + 2 * kHalf * float(x) / kCells,
                                     -kHalf + 2 * kHalf * float(y) / kCells, 0.0f});
    for (int y = 0; y < kCells; ++y)
        for (int x = 0; x < kCells; ++x) {
            const std::uint32_t v00 = std::uint32_t(y * (kCells + 1) + x), v10 = v00 + 1,
                                v01 = v00 + kCells + 1, v11 = v01 + 1;
            for (const auto& [a, b, c] : {std::array{v00, v11, v10}, std::array{v00, v01, v11}}) {
                mesh.faces.push_back({a, b, c, 1, 0});
                mesh.faceNormals.push_back({0, 0, 1});
                mesh.cornerNormals.push_back(
                    {normal(mesh.vertices[a]), normal(mesh.vertices[b]), normal(mesh.vertices[c])});
            }
        }
    return mesh;
}

class DxtCompressionHostTest : public OpenWindowTest {
protected:
    // A square filling the view in the material of the library, as ../ase/<material>.dml.
    ZelI::IModel* Square(const std::string& material, const std::string& library) {
        mg::AseObjectDesc object;
        object.name = "Square";
        object.materialRef = 0;
        mg::AseMeshDesc mesh = BulgingSquare();
        object.mesh = mesh;
        mg::AseSceneDesc scene;
        scene.objects = {object};
        mg::AseMaterialDesc aseMaterial;
        aseMaterial.name = material;
        scene.materials = {aseMaterial};
        std::filesystem::create_directories("../ase");
        const std::string path = "../ase/" + material;
        EXPECT_TRUE(mg::WriteAseFile(scene, mg::TextOptions()).Save(path + ".ase"));
        mg::DmlDesc dml;
        dml.meshFile = material + ".ase";
        dml.materialFiles = {library};
        EXPECT_TRUE(mg::WriteDmlFile(dml).Save(path + ".dml"));
        return Render()->CreateModel((path + ".dml").c_str(), 0);
    }

    // One frame of the model alone, as 0xAARRGGBB pixels.
    std::vector<std::uint32_t> Frame(ZelI::IModel* model) {
        const float eye[3] = {0.0f, 0.0f, 4.0f}, at[3] = {0, 0, 0}, up[3] = {0, 1, 0};
        Render()->LookAt(eye, at, up);
        Render()->SetCameraFov(60.0f, float(kWidth) / float(kHeight), 0.5f, 50.0f);
        const float black[4] = {0, 0, 0, 1};
        Render()->SetClearColor(black);
        PipeFrame([&] { Render()->PushToPipe(model); });
        std::vector<std::uint32_t> pixels;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) pixels.push_back(Window()->Pixel(x, y));
        return pixels;
    }

    // The bytes the texture manager counts for the texture whose name holds folder.
    std::uint32_t TextureBytes(const std::string& folder) {
        std::unique_ptr<ZelI::IProxyFactory, FactoryDeleter> factory(CreateIProxyFactory());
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
            SaveBytes(LibraryOf(material), fx::Bytes(text.begin(), text.end()));
        }

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::uint32_t> frames[2];
        std::uint32_t bytes[2] = {0, 0};
        for (int on : {0, 1}) {
            Render()->SetCompressToDDS(on != 0);
            const std::string mode = on ? "on" : "off";
            const std::string material = std::string("cube_") + c.what + "_" + mode;
            ZelI::IModel* model = Square(material, LibraryOf(material));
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
