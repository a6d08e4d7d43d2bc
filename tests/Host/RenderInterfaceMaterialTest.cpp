// The root interface's material rows: wrappers by name, names by index and id, the material word
// of host primitives and the pick material, and new proxy tables.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <stb/stb_image.h>

#include "Core/GlobalConfigManager.h"
#include "Entity/Material/GpuProgram.h"
#include "Entity/Material/Material.h"
#include "Entity/Material/MaterialManager.h"
#include "Entity/Material/Pass.h"
#include "Entity/Texture/TextureManager.h"
#include "Interface/IMatProxyTable.h"
#include "Interface/IModel.h"
#include "Interface/IShader.h"
#include "Interface/ITexture.h"
#include "Host/InterfaceBinders.h"
#include "demo/DemoDataTree.h"
#include "fixtures/ImageFixtures.h"
#include "fixtures/MaterialXmlFixtures.h"
#include "tests/Host/HostWindowFixture.h"

namespace ZelTest {
namespace {

using Zel::Material;

class RenderInterfaceMaterialTest : public OpenWindowTest {
protected:
    Zel::MaterialManager& Materials() { return *G()->GetMaterialManager(); }
    // The device's draw calls for one quad the host draws with the material in a frame.
    ULONGLONG QuadDrawCalls(ZelI::IMaterial* material) {
        const std::array<float, 12> positions = {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0};
        static constexpr std::uint16_t kIndices[6] = {0, 2, 1, 0, 3, 2};
        Render()->FrameBegin();
        const ULONGLONG before = DrawCalls();
        Render()->DrawUserPrimitive(3, reinterpret_cast<std::intptr_t>(positions.data()), 4, 12,
                                    reinterpret_cast<std::intptr_t>(kIndices), 6,
                                    reinterpret_cast<std::intptr_t>(material));
        const ULONGLONG drawn = DrawCalls() - before;
        Render()->FrameEnd();
        return drawn;
    }
    Material* Registered(const char* name) {
        Material* material = Materials().CreateMaterial(name);
        Materials().Add(material);
        return material;
    }
    ~RenderInterfaceMaterialTest() override {
        if (cubeMaterial_)
            cubeMaterial_->Release();
        if (cube_)
            cube_->Release();
    }
    // The demo's textured cube, its material and the material's first texture, released with
    // the test.
    void TexturedCube() {
        const std::string cube = ZelDemo::HostModelName("models/textured_cube.dm3");
        cube_ = Render()->CreateModel(cube.c_str(), 0);
        cubeMaterial_ =
            Render()->FindAndLoadMaterial(ZelDemo::DemoNames().texturedMaterial.c_str());
        texture_ = cube_ && cubeMaterial_ ? cubeMaterial_->GetPassTexture(0, 0) : nullptr;
    }
    ZelI::IModel* cube_ = nullptr;
    ZelI::IMaterial* cubeMaterial_ = nullptr;
    ZelI::ITexture* texture_ = nullptr;

    // A copy of the default material with its one pass twice: drawn, it draws twice.
    Material* TwoPasses() {
        Material* source = Materials().GetDefaultMaterial(false);
        Material* copy = Registered("twopass");
        source->CopyTo(*copy);
        Zel::Pass* second = copy->CreatePass(1);
        copy->GetPass(0)->CopyTo(*second);
        return copy;
    }
};

TEST_F(RenderInterfaceMaterialTest, LookupsHandOutTheMaterialsOneWrapper) {
    Material* rock = Registered("rock");
    ZelI::IMaterial* found = Render()->FindMaterial("rock");
    ASSERT_NE(found, nullptr);
    EXPECT_STREQ(found->GetName(), "rock");
    EXPECT_EQ(Render()->GetShader("rock"), found);
    EXPECT_EQ(Render()->FindAndLoadMaterial("rock"), found);
    EXPECT_EQ(rock->GetRefCount(), 1);  // a look-up takes no reference

    for (const char* missing : {"absent", "", static_cast<const char*>(nullptr)}) {
        EXPECT_EQ(Render()->FindMaterial(missing), nullptr);
        EXPECT_EQ(Render()->GetShader(missing), nullptr);
        EXPECT_EQ(Render()->FindAndLoadMaterial(missing), nullptr);
    }

    // Found by its id; an unknown id names nothing.
    EXPECT_STREQ(Render()->GetMaterialName(static_cast<int>(rock->GetHandle())), "rock");
    EXPECT_EQ(Render()->GetMaterialName(-1), nullptr);
    EXPECT_EQ(Render()->GetMaterialName(100000), nullptr);
    found->Release();
}

// A material's texture the host can lock can be saved too, as the picture the lock shows.
TEST_F(RenderInterfaceMaterialTest, AMaterialTextureSavesThePictureItLocks) {
    TexturedCube();
    ASSERT_NE(texture_, nullptr);
    ZelI::ITexture* texture = texture_;
    const int width = texture->GetWidth(), height = texture->GetHeight();
    std::int32_t pitch = 0;
    const auto* bits = static_cast<const std::uint8_t*>(texture->Lock(0, &pitch));
    ASSERT_NE(bits, nullptr);
    std::uint8_t corner[4];  // B, G, R, A
    std::memcpy(corner, bits, 4);
    texture->Unlock();

    const std::string path = (dir_.Path() / "material.png").string();
    ASSERT_TRUE(texture->SaveToFile(path.c_str()));
    int w = 0, h = 0, channels = 0;
    std::unique_ptr<unsigned char, void (*)(void*)> png(
        stbi_load(path.c_str(), &w, &h, &channels, 4), &stbi_image_free);
    ASSERT_NE(png, nullptr);
    EXPECT_EQ(w, width);
    EXPECT_EQ(h, height);
    EXPECT_EQ(png.get()[0], corner[2]);
    EXPECT_EQ(png.get()[1], corner[1]);
    EXPECT_EQ(png.get()[2], corner[0]);
}

// The file's own extension decides the format a texture is saved in, whatever its folders are
// called.
TEST_F(RenderInterfaceMaterialTest, ATextureSavesInTheFormatOfItsFilesExtension) {
    TexturedCube();
    ASSERT_NE(texture_, nullptr);
    ZelI::ITexture* texture = texture_;
    const struct {
        const char* folder;
        const char* file;
        std::string magic;  // the first bytes of the written file
    } cases[] = {
        {"shots.tga.d", "b.png", std::string("\x89PNG", 4)},
        {"shots.png.d", "b.bmp", "BM"},
        {"shots.bmp.d", "b.dds", "DDS "},
    };
    for (const auto& c : cases) {
        const std::filesystem::path folder = dir_.Path() / c.folder;
        std::filesystem::create_directories(folder);
        const std::string path = (folder / c.file).string();
        ASSERT_TRUE(texture->SaveToFile(path.c_str())) << path;
        std::ifstream in(path, std::ios::binary);
        std::string head(c.magic.size(), '\0');
        in.read(head.data(), static_cast<std::streamsize>(head.size()));
        EXPECT_EQ(head, c.magic) << path;
    }
}

// The textures a material names load as the PNG format defines: a grey image keyed by its tRNS
// chunk is transparent where the key is, an interlaced grey image of 2 bits a sample reads whole,
// and a file whose image data fails its CRC gives no picture.
TEST_F(RenderInterfaceMaterialTest, MaterialTexturesReadPngFilesAsTheFormatDefines) {
    constexpr std::uint32_t kSide = 8;
    ZelFixtures::PngSpec keyed;
    keyed.width = keyed.height = kSide;
    keyed.colourType = 0;
    for (std::uint32_t i = 0; i < kSide * kSide; ++i) keyed.samples.push_back(std::uint8_t(i % 9));
    keyed.transparency = {0, 7};
    ZelFixtures::PngSpec interlaced = keyed;
    interlaced.transparency.clear();
    interlaced.bitDepth = 2;
    interlaced.interlaced = true;
    for (std::uint8_t& s : interlaced.samples) s = std::uint8_t(s % 4);
    ZelFixtures::Bytes damaged = ZelFixtures::WritePng(interlaced);
    damaged[damaged.size() - 12 - 1] ^= 1;  // the IDAT chunk's CRC, just before IEND
    const struct {
        const char* name;
        ZelFixtures::Bytes file;
        // B, G, R, A of pixel i; unused for the damaged file.
        std::array<std::uint8_t, 4> (*texel)(std::uint32_t);
    } cases[] = {
        {"keyed", ZelFixtures::WritePng(keyed),
         [](std::uint32_t i) {
             const auto g = std::uint8_t(i % 9);
             return std::array<std::uint8_t, 4>{g, g, g, std::uint8_t(g == 7 ? 0 : 255)};
         }},
        {"interlaced", ZelFixtures::WritePng(interlaced),
         [](std::uint32_t i) {
             const auto g = std::uint8_t(i % 9 % 4 * 85);
             return std::array<std::uint8_t, 4>{g, g, g, 255};
         }},
        {"damaged", damaged, nullptr},
    };
    std::vector<ZelFixtures::LibMaterial> materials;
    for (const auto& c : cases) {
        ZelFixtures::LibMaterial material;
        material.name = std::string("png_") + c.name;
        ZelFixtures::MaterialPass pass;
        pass.hasTextures = true;
        const std::string path = dir_.Write(std::string("png/") + c.name + ".png",
                                            std::string(c.file.begin(), c.file.end()));
        pass.textures = {ZelFixtures::TextureEntry{path, "Diffuse", "Wrap", "Point", {}, {}}};
        material.passes = {pass};
        materials.push_back(material);
    }
    const std::string library =
        dir_.Write("png/materials.xml", ZelFixtures::WriteMaterialLibrary(materials));
    G()->GetConfigManager()->SetValue(59, 1);  // material libraries switched on
    ASSERT_TRUE(Render()->LoadMaterialLib(library.c_str(), 0));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ZelI::IMaterial* material =
            Render()->FindAndLoadMaterial((std::string("png_") + c.name).c_str());
        ASSERT_NE(material, nullptr);
        ZelI::ITexture* texture = material->GetPassTexture(0, 0);
        std::int32_t pitch = 0;
        const auto* bits =
            texture ? static_cast<const std::uint8_t*>(texture->Lock(0, &pitch)) : nullptr;
        if (!c.texel) {
            // The stage falls back to the engine's stand-in texture, and the log names the file
            // and why it was refused.
            EXPECT_TRUE(!texture || texture->GetWidth() != int(kSide));
            const std::string log = Log();
            const std::string why =
                "damaged.png: D3DXCreateTextureFromFileInMemoryEx: PNG IDAT chunk "
                "CRC mismatch";
            const std::size_t refused = log.find(why);
            EXPECT_NE(refused, std::string::npos);
            EXPECT_EQ(log.find(why, refused + 1), std::string::npos);
        } else {
            ASSERT_NE(bits, nullptr);
            ASSERT_EQ(texture->GetWidth(), int(kSide));
            for (std::uint32_t i = 0; i < kSide * kSide; ++i) {
                const std::uint8_t* texel =
                    bits + (i / kSide) * std::size_t(pitch) + 4 * (i % kSide);
                EXPECT_EQ((std::array<std::uint8_t, 4>{texel[0], texel[1], texel[2], texel[3]}),
                          c.texel(i))
                    << "pixel " << i;
            }
        }
        if (bits)
            texture->Unlock();
        if (texture)
            texture->Release();
        material->Release();
    }
}

// The face images of a cube a material names take the engine's own decoder: faces of every PNG
// form with alpha (grey and true colour keyed by tRNS, grey with alpha, 16-bit samples,
// interlaced) make the cube, and a face whose image data fails its CRC leaves the stage with the
// stand-in texture and a log line naming the face file and why.
TEST_F(RenderInterfaceMaterialTest, CubeFacesReadEveryPngFormAndRefuseABadCrc) {
    constexpr std::uint32_t kSide = 8, kPixels = kSide * kSide;
    auto spec = [&](std::uint8_t colourType, std::uint8_t depth, bool interlaced,
                    std::uint32_t bytesPerPixel) {
        ZelFixtures::PngSpec png;
        png.width = png.height = kSide;
        png.colourType = colourType;
        png.bitDepth = depth;
        png.interlaced = interlaced;
        for (std::uint32_t i = 0; i < kPixels * bytesPerPixel; ++i)
            png.samples.push_back(std::uint8_t(depth < 8 ? i % 2 : i * 7));
        return png;
    };
    ZelFixtures::PngSpec faces[6] = {spec(0, 16, true, 2), spec(2, 8, false, 3),
                                     spec(4, 8, true, 2),  spec(4, 16, false, 4),
                                     spec(6, 16, true, 8), spec(0, 1, true, 1)};
    faces[0].transparency = {0, 7};
    faces[1].transparency = {0, 0, 0, 7, 0, 14};
    faces[5].transparency = {0, 1};
    const char* kFaces[6] = {"PX", "NX", "PY", "NY", "PZ", "NZ"};
    std::vector<ZelFixtures::LibMaterial> materials;
    for (bool damaged : {false, true}) {
        ZelFixtures::LibMaterial material;
        const std::string name = damaged ? "png_cube_damaged" : "png_cube";
        material.name = name;
        ZelFixtures::TextureEntry entry;
        entry.path = "sky";
        entry.usage = "CubeMap";
        for (int f = 0; f < 6; ++f) {
            ZelFixtures::Bytes file = ZelFixtures::WritePng(faces[f]);
            if (damaged && f == 4)
                file[file.size() - 12 - 1] ^= 1;  // the IDAT chunk's CRC, just before IEND
            const std::string path = dir_.Write("cube/" + name + "_" + kFaces[f] + ".png",
                                                std::string(file.begin(), file.end()));
            entry.faces.emplace_back(kFaces[f], path);
        }
        ZelFixtures::MaterialPass pass;
        pass.hasTextures = true;
        pass.textures = {entry};
        material.passes = {pass};
        materials.push_back(material);
    }
    const std::string library =
        dir_.Write("cube/materials.xml", ZelFixtures::WriteMaterialLibrary(materials));
    G()->GetConfigManager()->SetValue(59, 1);  // material libraries switched on
    ASSERT_TRUE(Render()->LoadMaterialLib(library.c_str(), 0));
    for (const char* name : {"png_cube", "png_cube_damaged"}) {
        SCOPED_TRACE(name);
        const bool damaged = std::string(name) == "png_cube_damaged";
        ZelI::IMaterial* material = Render()->FindAndLoadMaterial(name);
        ASSERT_NE(material, nullptr);
        ZelI::ITexture* texture = material->GetPassTexture(0, 0);
        if (damaged) {
            EXPECT_TRUE(!texture || texture->GetWidth() != int(kSide));
        } else {
            ASSERT_NE(texture, nullptr);
            EXPECT_EQ(texture->GetWidth(), int(kSide));
            EXPECT_EQ(texture->GetHeight(), int(kSide));
        }
        if (texture)
            texture->Release();
        material->Release();
    }
    const std::string log = Log();
    EXPECT_EQ(log.find("png_cube_NX.png: "), std::string::npos) << log;
    EXPECT_NE(log.find("png_cube_damaged_PZ.png: PNG IDAT chunk CRC mismatch"), std::string::npos)
        << log;
}

// A cube is as tall as its faces are wide: faces of another shape are refused with a logged error
// and their stage draws with the default texture.
TEST_F(RenderInterfaceMaterialTest, ACubeOfFacesThatAreNotSquareGivesTheDefaultTexture) {
    const struct {
        const char* name;
        std::uint32_t width, height;
    } cases[] = {{"tall_cube", 8, 32}, {"wide_cube", 32, 8}};
    const char* kFaces[6] = {"PX", "NX", "PY", "NY", "PZ", "NZ"};
    std::vector<ZelFixtures::LibMaterial> materials;
    for (const auto& c : cases) {
        ZelFixtures::PngSpec png;
        png.width = c.width;
        png.height = c.height;
        png.colourType = 2;
        png.bitDepth = 8;
        png.samples.assign(std::size_t(c.width) * c.height * 3, 0x80);
        const ZelFixtures::Bytes file = ZelFixtures::WritePng(png);
        ZelFixtures::TextureEntry entry;
        entry.path = "sky";
        entry.usage = "CubeMap";
        for (const char* face : kFaces)
            entry.faces.emplace_back(face,
                                     dir_.Write(std::string("cube/") + c.name + "_" + face + ".png",
                                                std::string(file.begin(), file.end())));
        ZelFixtures::MaterialPass pass;
        pass.hasTextures = true;
        pass.textures = {entry};
        ZelFixtures::LibMaterial material;
        material.name = c.name;
        material.passes = {pass};
        materials.push_back(material);
    }
    const std::string library =
        dir_.Write("cube/odd.xml", ZelFixtures::WriteMaterialLibrary(materials));
    G()->GetConfigManager()->SetValue(59, 1);  // material libraries switched on
    ASSERT_TRUE(Render()->LoadMaterialLib(library.c_str(), 0));
    ZelI::ITexture* fallback = G()->GetTextureManager()->GetDefaultTexture()->GetInterface();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ZelI::IMaterial* material = Render()->FindAndLoadMaterial(c.name);
        ASSERT_NE(material, nullptr);
        ZelI::ITexture* texture = material->GetPassTexture(0, 0);
        EXPECT_EQ(texture, fallback);
        if (texture)
            texture->Release();
        material->Release();
        const std::string line =
            std::to_string(c.width) + " x " + std::to_string(c.height) + " are not square";
        EXPECT_NE(Log().find(":ERROR:Cube texture "), std::string::npos) << Log();
        EXPECT_NE(Log().find(line), std::string::npos) << Log();
    }
}

TEST_F(RenderInterfaceMaterialTest, FindAndLoadReloadsAnUnloadedMaterial) {
    Material* rock = Registered("rock");
    rock->CreatePass(0);
    rock->Unload();
    ASSERT_FALSE(rock->IsLoaded());
    ZelI::IMaterial* plain = Render()->FindMaterial("rock");
    EXPECT_FALSE(rock->IsLoaded());
    EXPECT_EQ(Render()->FindAndLoadMaterial("rock"), plain);
    EXPECT_TRUE(rock->IsLoaded());
}

// A library named relative to the data root reloads its materials from there, wherever the host
// has moved its working directory since.
TEST_F(RenderInterfaceMaterialTest, AnUnloadedLibraryMaterialReloadsFromTheDataRoot) {
    ZelFixtures::LibMaterial stone;
    stone.name = "stone";
    stone.passes = {ZelFixtures::MaterialPass{}, ZelFixtures::MaterialPass{}};
    const std::filesystem::path working = std::filesystem::current_path();
    std::ofstream(working / "reload.xml") << ZelFixtures::WriteMaterialLibrary({stone});
    G()->GetConfigManager()->SetValue(59, 1);  // material libraries switched on
    ASSERT_TRUE(Render()->LoadMaterialLib("reload.xml", 0));
    Material* material = Materials().FindMaterial("stone", false);
    ASSERT_NE(material, nullptr);
    ASSERT_EQ(material->GetPassCount(), 2u);
    material->Unload();  // collected while nothing held it

    std::filesystem::current_path(dir_.Path());
    ZelI::IMaterial* reloaded = Render()->FindAndLoadMaterial("stone");
    std::filesystem::current_path(working);
    ASSERT_NE(reloaded, nullptr);
    EXPECT_TRUE(material->IsLoadSucceeded());
    EXPECT_EQ(material->GetPassCount(), 2u);
    EXPECT_EQ(Log().find("Reload Material"), std::string::npos);
}

// The same holds when the directory the host moved to has a long path: the library still opens
// from the data root, and the host finds itself back where it was.
TEST_F(RenderInterfaceMaterialTest, ALibraryOpensFromTheDataRootWhateverTheLengthOfTheHostsPath) {
    ZelFixtures::LibMaterial stone;
    stone.name = "stone";
    const std::filesystem::path working = std::filesystem::current_path();
    std::ofstream(working / "deep.xml") << ZelFixtures::WriteMaterialLibrary({stone});
    G()->GetConfigManager()->SetValue(59, 1);  // material libraries switched on
    std::filesystem::path deep = dir_.Path();
    while (deep.string().size() < 600) deep /= std::string(60, 'd');
    std::filesystem::create_directories(deep);
    std::filesystem::current_path(deep);
    const bool loaded = Render()->LoadMaterialLib("deep.xml", 0);
    const std::filesystem::path after = std::filesystem::current_path();
    std::filesystem::current_path(working);
    EXPECT_TRUE(loaded);
    EXPECT_NE(Materials().FindMaterial("stone", false), nullptr);
    EXPECT_EQ(after, deep);
}

TEST_F(RenderInterfaceMaterialTest, MaterialsByIndexAreTheLastLibrarysNames) {
    ZelFixtures::LibMaterial first, second;
    first.name = "rock";
    second.name = "sand";
    const std::string library =
        dir_.Write("mats/index.xml", ZelFixtures::WriteMaterialLibrary({first, second}));
    G()->GetConfigManager()->SetValue(59, 1);  // material libraries switched on
    ASSERT_TRUE(Render()->LoadMaterialLib(library.c_str(), 0));
    ASSERT_EQ(Render()->GetMaterialCount(), 2);
    const auto nameAt = [&](int index) {
        return std::string(reinterpret_cast<const char*>(Render()->GetMaterialAt(index)));
    };
    EXPECT_EQ(nameAt(0), "rock");
    EXPECT_EQ(nameAt(1), "sand");
    EXPECT_EQ(nameAt(2), "invalid name");
    EXPECT_EQ(nameAt(-1), "invalid name");
}

TEST_F(RenderInterfaceMaterialTest, HostPrimitivesDrawOncePerPassOfTheirMaterial) {
    const std::array<float, 12> positions = {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0};
    static constexpr std::uint16_t kIndices[6] = {0, 2, 1, 0, 3, 2};
    const auto vertices = reinterpret_cast<std::intptr_t>(positions.data());
    const auto indices = reinterpret_cast<std::intptr_t>(kIndices);
    ZelI::IMaterial* twoPasses = Zel::MaterialInterface(TwoPasses());
    const auto user = [&](ZelI::IMaterial* material) {
        const ULONGLONG before = DrawCalls();
        Render()->DrawUserPrimitive(3, vertices, 4, 12, indices, 6,
                                    reinterpret_cast<std::intptr_t>(material));
        return DrawCalls() - before;
    };
    const auto picked = [&] {
        const ULONGLONG before = DrawCalls();
        Render()->DrawPicked(3, vertices, 4, 12, indices, 6, 0, 0, 0);
        return DrawCalls() - before;
    };
    Render()->FrameBegin();
    EXPECT_EQ(user(nullptr), 1u) << "the default material";
    EXPECT_EQ(user(twoPasses), 2u);
    EXPECT_EQ(picked(), 1u) << "no pick material: the default one";
    Render()->SetPickMaterial(twoPasses);
    EXPECT_EQ(picked(), 2u);
    Render()->SetPickMaterial(nullptr);
    EXPECT_EQ(picked(), 1u);
    Render()->FrameEnd();
}

// A material whose own effect file is missing falls back to the engine's default effect, which
// loads (the engine writes it where the data tree has none) and draws the material.
TEST_F(RenderInterfaceMaterialTest, AMaterialWithoutItsEffectDrawsWithTheDefaultEffect) {
    ZelFixtures::LibMaterial broken;
    broken.name = "noeffect";
    broken.effectPath = "../Data/Effects/missing_effect.fx";
    broken.passes = {ZelFixtures::MaterialPass{}};
    const std::string library =
        dir_.Write("mats/noeffect.xml", ZelFixtures::WriteMaterialLibrary({broken}));
    G()->GetConfigManager()->SetValue(59, 1);  // material libraries switched on
    ASSERT_TRUE(Render()->LoadMaterialLib(library.c_str(), 0));
    ZelI::IMaterial* wrapper = Render()->FindAndLoadMaterial("noeffect");
    ASSERT_NE(wrapper, nullptr);
    Material* material = Materials().FindMaterial("noeffect", false);
    ASSERT_NE(material, nullptr);
    ASSERT_NE(material->GetProgram(), nullptr);
    EXPECT_TRUE(material->GetProgram()->IsLoadSucceeded());
    EXPECT_NE(Log().find("missing_effect.fx failed to load"), std::string::npos);
    EXPECT_EQ(Log().find("Default.fx failed to load"), std::string::npos);

    EXPECT_EQ(QuadDrawCalls(wrapper), 1u);
}

// The pick material is held while it is set: a sweep of the manager's materials (whole or of
// the unused ones) leaves it to draw with, and setting another gives it back.
TEST_F(RenderInterfaceMaterialTest, ThePickMaterialOutlivesTheManagersSweepsWhileSet) {
    const std::array<float, 9> positions = {-1, -1, 0, 1, -1, 0, 1, 1, 0};
    static constexpr std::uint16_t kIndices[3] = {0, 2, 1};
    const auto picked = [&] {
        const ULONGLONG before = DrawCalls();
        Render()->DrawPicked(3, reinterpret_cast<std::intptr_t>(positions.data()), 3, 12,
                             reinterpret_cast<std::intptr_t>(kIndices), 3, 0, 0, 0);
        return DrawCalls() - before;
    };
    Material* twoPasses = TwoPasses();
    Render()->SetPickMaterial(Zel::MaterialInterface(twoPasses));
    for (const auto sweep :
         {&Zel::MaterialManager::RemoveUnused, &Zel::MaterialManager::RemoveAll}) {
        (Materials().*sweep)();
        EXPECT_EQ(Materials().FindMaterial("twopass", false), twoPasses);
        Render()->FrameBegin();
        EXPECT_EQ(picked(), 2u);
        Render()->FrameEnd();
    }
    Render()->SetPickMaterial(nullptr);
    Materials().RemoveUnused();
    EXPECT_EQ(Materials().FindMaterial("twopass", false), nullptr);
}

// The effects' render object shares the first object's scene and window: a pick material set
// through either is the one the window's picked draws use, and removing every material through
// either forgets it there, the picked draws going back to the default material.
TEST_F(RenderInterfaceMaterialTest, ThePickMaterialIsOneThroughEitherRenderObject) {
    const std::array<float, 9> positions = {-1, -1, 0, 1, -1, 0, 1, 1, 0};
    static constexpr std::uint16_t kIndices[3] = {0, 2, 1};
    const auto picked = [&] {
        Render()->FrameBegin();
        const ULONGLONG before = DrawCalls();
        Render()->DrawPicked(3, reinterpret_cast<std::intptr_t>(positions.data()), 3, 12,
                             reinterpret_cast<std::intptr_t>(kIndices), 3, 0, 0, 0);
        const ULONGLONG drawn = DrawCalls() - before;
        Render()->FrameEnd();
        return drawn;
    };
    ZelI::IRender* eff = Render()->GetEffRender();
    ASSERT_NE(eff, nullptr);
    struct Row {
        const char* setThrough;
        const char* removeThrough;
    };
    const Row rows[] = {
        {"first", "first"}, {"effects", "first"}, {"first", "effects"}, {"effects", "effects"}};
    const auto through = [&](const char* which) -> ZelI::IRender* {
        return *which == 'f' ? Render() : eff;
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string("set through the ") + row.setThrough + ", removed through the " +
                     row.removeThrough);
        through(row.setThrough)->SetPickMaterial(Zel::MaterialInterface(TwoPasses()));
        EXPECT_EQ(picked(), 2u) << "picks drawn with the pick material set";
        through(row.removeThrough)->RemoveAllMaterials();
        EXPECT_EQ(Materials().FindMaterial("twopass", false), nullptr) << "nothing holds it";
        EXPECT_EQ(picked(), 1u) << "picks drawn with the default material";
        // Whatever a row left set goes before the next row makes the material again.
        for (ZelI::IRender* render : {static_cast<ZelI::IRender*>(Render()), eff})
            render->SetPickMaterial(nullptr);
        Materials().RemoveUnused();
    }
}

TEST_F(RenderInterfaceMaterialTest, RemovingAllMaterialsKeepsTheOnesInUseAndTheBuiltIns) {
    Material* plain = Materials().GetDefaultMaterial(false);
    Material* skeletal = Materials().GetDefaultMaterial(true);
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(skeletal, nullptr);
    Registered("rock");
    ZelFixtures::LibMaterial held;
    held.name = "sand";
    const std::string library =
        dir_.Write("mats/held.xml", ZelFixtures::WriteMaterialLibrary({held}));
    bool success = false;
    Materials().LoadMaterialLibXml(library, success, false, nullptr);
    ASSERT_TRUE(success);
    Material* sand = Materials().FindMaterial("sand", false);
    ASSERT_NE(sand, nullptr);
    Materials().HoldMaterial(sand);
    Render()->SetPickMaterial(Render()->FindMaterial("rock"));
    Material* used = Registered("used");
    used->AddRef();  // as a scene object drawing with it holds it

    Render()->RemoveAllMaterials();
    for (const char* gone : {"rock", "sand"})
        EXPECT_EQ(Render()->FindMaterial(gone), nullptr) << gone;
    EXPECT_EQ(Materials().FindMaterial("used", false), used);
    used->DecRef();
    EXPECT_EQ(Render()->GetMaterialCount(), 0);
    EXPECT_EQ(Materials().GetHeldList().size(), 8u);
    for (const char* builtin : {"Default", "DefaultSkeleton", "WireFrame", "DrawQuad", "ZBlend",
                                "DrawUI", "DrawProfile", "Simple"})
        EXPECT_NE(Materials().FindMaterial(builtin, false), nullptr) << builtin;
    EXPECT_EQ(Materials().GetDefaultMaterial(false), plain);
    EXPECT_EQ(Materials().GetDefaultMaterial(true), skeletal);

    // The picked draw falls back to the default material, which is still alive to draw with.
    const std::array<float, 9> positions = {-1, -1, 0, 1, -1, 0, 1, 1, 0};
    static constexpr std::uint16_t kIndices[3] = {0, 2, 1};
    Render()->FrameBegin();
    const ULONGLONG before = DrawCalls();
    Render()->DrawPicked(3, reinterpret_cast<std::intptr_t>(positions.data()), 3, 12,
                         reinterpret_cast<std::intptr_t>(kIndices), 3, 0, 0, 0);
    EXPECT_EQ(DrawCalls() - before, 1u);
    Render()->FrameEnd();
}

TEST_F(RenderInterfaceMaterialTest, ANewProxyTableIsEmptyAndDeduplicates) {
    Registered("rock");
    ZelI::IMatProxyTable* table = Render()->CreateMatProxyTable();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->GetCount(), 0);
    ZelI::IMaterial* rock = Render()->FindMaterial("rock");
    EXPECT_EQ(table->Add(rock), 1);
    EXPECT_EQ(table->Add(rock), 0);
    EXPECT_EQ(table->GetCount(), 1);
    ZelI::IMatProxyTable* second = Render()->CreateMatProxyTable();
    EXPECT_NE(second, table);
    EXPECT_EQ(second->GetCount(), 0);
    second->Release();
    table->Release();
}

TEST_F(RenderInterfaceMaterialTest, AModelsMaterialsReachTheHostAsWrappersAndProxies) {
    ZelI::IModel* model =
        Render()->CreateModel(ZelDemo::HostModelName("models/textured_cube.dm3").c_str(), 0);
    ASSERT_NE(model, nullptr);
    const std::string& textured = ZelDemo::DemoNames().texturedMaterial;
    const std::uint32_t count = model->GetMaterialCount();
    ASSERT_GE(count, 1u);
    for (std::uint32_t i = 0; i < count; ++i)
        EXPECT_EQ(model->GetMaterial(i), Render()->FindMaterial(textured.c_str())) << i;
    EXPECT_EQ(model->GetMaterial(count), nullptr);

    // The table holds one proxy for the material, however many sub-entities draw with it.
    ZelI::IMatProxyTable* table = model->CreateMatProxyTable();
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->GetCount(), 1);
    ZelI::IMatProxy* proxy = table->GetAt(0);
    EXPECT_EQ(proxy->GetName(), textured);
    // XML text applied through the proxy rebuilds the model's own material.
    ZelFixtures::LegacyShader shader;
    shader.passes.resize(2);
    const std::string text = ZelFixtures::WriteXmlText(ZelFixtures::LegacyShaderElement(shader));
    EXPECT_EQ(proxy->ApplyXmlText(text.c_str()), 1);
    EXPECT_EQ(model->GetMaterial(0)->GetPassCount(), 2u);
    EXPECT_EQ(proxy->GetPassVertexWord(1), 4u);  // unskinned
    table->Release();

    // Every sub-entity takes the material given; null changes nothing.
    ZelI::IMaterial* twoPasses = Zel::MaterialInterface(TwoPasses());
    model->SetMaterial(twoPasses);
    model->SetMaterial(nullptr);
    for (std::uint32_t i = 0; i < count; ++i) EXPECT_EQ(model->GetMaterial(i), twoPasses) << i;
    ZelI::IMatProxyTable* after = model->CreateMatProxyTable();
    ASSERT_EQ(after->GetCount(), 1);
    EXPECT_STREQ(after->GetAt(0)->GetName(), "twopass");
    after->Release();
    model->Release();
}

// XML text that does not describe a material is refused and leaves the model's material as it
// was, through a proxy and through the material's wrapper alike: a shader without a name or
// without its "HWSHADER" element.
TEST_F(RenderInterfaceMaterialTest, RefusedXmlTextLeavesTheModelsMaterialAsItWas) {
    ZelI::IModel* model =
        Render()->CreateModel(ZelDemo::HostModelName("models/textured_cube.dm3").c_str(), 0);
    ASSERT_NE(model, nullptr);
    ZelI::IMaterial* material = model->GetMaterial(0);
    ASSERT_NE(material, nullptr);
    const std::string name = material->GetName();
    const std::uint32_t passes = material->GetPassCount();
    ASSERT_GE(passes, 1u);
    ZelI::IMatProxyTable* table = model->CreateMatProxyTable();
    ASSERT_NE(table, nullptr);
    ZelI::IMatProxy* proxy = table->GetAt(0);
    ASSERT_NE(proxy, nullptr);

    ZelFixtures::LegacyShader unnamed;
    unnamed.name.reset();
    unnamed.passes.resize(2);
    ZelFixtures::LegacyShader noHwShader;
    noHwShader.name = name;
    noHwShader.hasHwShader = false;
    noHwShader.passes.resize(2);
    ZelFixtures::LegacyLibrary library;
    library.shaders.push_back(noHwShader);
    const std::string libraryText = ZelFixtures::WriteLegacyLibrary(library);
    struct Case {
        const char* what;
        std::function<std::int32_t()> apply;
    };
    const auto proxyText = [proxy](const ZelFixtures::LegacyShader& shader) {
        const std::string text = ZelFixtures::WriteXmlText(ZelFixtures::LegacyShaderElement(shader));
        return proxy->ApplyXmlText(text.c_str());
    };
    const Case cases[] = {
        {"wrapper, no HWSHADER",
         [&] { return material->LoadFromXmlText(libraryText.c_str(), name.c_str()) ? 1 : 0; }},
        {"proxy, no name", [&] { return proxyText(unnamed); }},
        {"proxy, no HWSHADER", [&] { return proxyText(noHwShader); }},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.apply(), 0) << c.what;
        EXPECT_EQ(material->GetPassCount(), passes) << c.what;
        EXPECT_STREQ(material->GetName(), name.c_str()) << c.what;
    }
    EXPECT_EQ(model->GetMaterial(0), material);
    table->Release();
    model->Release();
}

// A material whose effect file holds no technique draws with the default effect, as one whose
// file is missing does, and the log says the file did not load.
TEST_F(RenderInterfaceMaterialTest, AMaterialWhoseEffectHasNoTechniqueDrawsWithTheDefaultEffect) {
    struct Case {
        const char* name;
        const char* text;
    };
    const Case cases[] = {{"empty_effect", ""}, {"untechnical_effect", "float4 k_Tint;\n"}};
    G()->GetConfigManager()->SetValue(59, 1);  // material libraries switched on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string effect = std::string(c.name) + ".fx";
        dir_.Write(std::string("data/Effects/") + effect, c.text);
        ZelFixtures::LibMaterial material;
        material.name = c.name;
        material.effectPath = "../Data/Effects/" + effect;
        material.passes = {ZelFixtures::MaterialPass{}};
        const std::string library = dir_.Write(std::string("mats/") + c.name + ".xml",
                                               ZelFixtures::WriteMaterialLibrary({material}));
        ASSERT_TRUE(Render()->LoadMaterialLib(library.c_str(), 0));
        ZelI::IMaterial* wrapper = Render()->FindAndLoadMaterial(c.name);
        ASSERT_NE(wrapper, nullptr);
        // Its file, source or compiled, is logged as not loaded.
        std::istringstream log(Log());
        bool refused = false;
        for (std::string line; std::getline(log, line);)
            refused = refused || (line.find(c.name + std::string(".fx")) != std::string::npos &&
                                  line.find("failed to load") != std::string::npos);
        EXPECT_TRUE(refused);
        // The program it draws with has the technique its passes ask for.
        Material* loaded = Materials().FindMaterial(c.name, false);
        ASSERT_NE(loaded, nullptr);
        ASSERT_NE(loaded->GetProgram(), nullptr);
        EXPECT_TRUE(loaded->GetProgram()->SelectTechnique(loaded->GetUnlitSlot(), false));
        EXPECT_EQ(QuadDrawCalls(wrapper), 1u);
    }
}

}  // namespace
}  // namespace ZelTest
