// A square filling a 64 x 48 window whose normals lean outwards like a dome's, drawn in a material
// of a library file through the host's model loading: the scene of the host tests that look at
// a cube texture by the reflection of the view.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Interface/IModel.h"
#include "Interface/ZelEngine.h"
#include "fixtures/ImageFixtures.h"
#include "fixtures/MaterialXmlFixtures.h"
#include "modelgen/AseFile.h"
#include "modelgen/DescriptionFiles.h"
#include "tests/Host/HostWindowFixture.h"

namespace ZelTest {

inline void SaveFixtureBytes(const std::string& path, const ZelFixtures::Bytes& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    ASSERT_TRUE(out) << path;
}

// An unlit material drawing the cube texture by the reflection of the view; textureParam is the
// texture's "TEXTUREPARAM" line (its filter and address codes), if any.
inline ZelFixtures::LegacyShader CubeShader(const std::string& name, const std::string& cube,
                                            std::optional<std::string> textureParam = {}) {
    namespace fx = ZelFixtures;
    fx::LegacyStage stage;
    stage.texCoordGen = "TEXGEN_CUBEMAP";
    stage.textureType = "TEXTURE_CUBE_MAP";
    stage.textures = {fx::LegacyTexture{cube, std::move(textureParam), {}}};
    fx::LegacyPass pass;
    pass.stages = {stage};
    fx::LegacyShader shader;
    shader.name = name;
    shader.shaderType = "unlit";
    shader.passes = {pass};
    return shader;
}

// 8 x 8 cells from -4 to 4 facing +z, each corner's normal leaning outwards by lean times its
// distance from the middle.
inline ZelModelGen::AseMeshDesc DomedSquare(float lean) {
    namespace mg = ZelModelGen;
    constexpr int kCells = 8;
    constexpr float kHalf = 4.0f;
    mg::AseMeshDesc mesh;
    auto normal = [lean](mg::Vec3 p) {
        const mg::Vec3 n{p.x * lean, p.y * lean, 1.0f};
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

class CubeSquareTest : public OpenWindowTest {
protected:
    static constexpr int kWidth = 64, kHeight = 48;

    // A domed square filling the view in the material of the library, as
    // ../ase/<material>.dml.
    ZelI::IModel* Square(const std::string& material, const std::string& library, float lean) {
        namespace mg = ZelModelGen;
        mg::AseObjectDesc object;
        object.name = "Square";
        object.materialRef = 0;
        object.mesh = DomedSquare(lean);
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

    // The library "../data/Materials/<stem>.xml" of one material named stem drawing the cube of
    // the faces ("a.png*b.png*...", six names), written; its path.
    static std::string WriteCubeLibrary(const std::string& stem, const std::string& faces) {
        ZelFixtures::LegacyLibrary library;
        library.shaders = {CubeShader(stem, faces)};
        const std::string text = ZelFixtures::WriteLegacyLibrary(library);
        const std::string path = "../data/Materials/" + stem + ".xml";
        SaveFixtureBytes(path, ZelFixtures::Bytes(text.begin(), text.end()));
        return path;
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
};

}  // namespace ZelTest
