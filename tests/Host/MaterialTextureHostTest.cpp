// Material textures as the host reaches them: reloaded from their files through their wrappers and
// through material proxies, and a material's textures loaded again when the material reloads.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "Core/GlobalConfigManager.h"
#include "Interface/IGlobalEnvironment.h"
#include "Interface/IMatProxyTable.h"
#include "Interface/IModel.h"
#include "Interface/IProxyFactory.h"
#include "Interface/IResInfo.h"
#include "Interface/IResList.h"
#include "Interface/IResMngProxy.h"
#include "Interface/IShader.h"
#include "Interface/ITexture.h"
#include "Interface/ZelEngine.h"
#include "demo/DemoDataTree.h"
#include "fixtures/ImageFixtures.h"
#include "fixtures/MaterialXmlFixtures.h"
#include "tests/Host/CubeSquareFixture.h"
#include "tests/Host/HostWindowFixture.h"
#include "tests/Host/TextureTexels.h"

namespace ZelTest {
namespace {

namespace fx = ZelFixtures;

class MaterialTextureHostTest : public OpenWindowTest {
protected:
    // A PNG of side x side texels all of one colour (R, G, B), opaque, at path.
    static void WriteFlatPng(const std::filesystem::path& path, std::uint32_t side,
                             const std::uint8_t (&rgb)[3]) {
        fx::RgbaImage image;
        image.width = image.height = side;
        for (std::uint32_t i = 0; i < side * side; ++i)
            image.rgba.insert(image.rgba.end(), {rgb[0], rgb[1], rgb[2], 255});
        const fx::Bytes png = fx::WritePng(fx::PngFromRgba(image, false));
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    }

    // LoadTextured of a PNG of 8 x 8 texels of one colour written at file first.
    ZelI::IMaterial* LoadFlatTextured(const std::string& name, const std::string& file,
                                      const std::uint8_t (&rgb)[3]) {
        WriteFlatPng(file, 8, rgb);
        return LoadTextured(name, file);
    }

    // The listed name of the texture read from the file named part; empty when none is listed.
    static std::string ListedName(ZelI::IResMngProxy* textures, const std::string& part) {
        ZelI::IResList* list = textures->GetResList();
        for (std::uint32_t i = 0; list && i < list->GetCount(); ++i)
            if (std::string(list->GetAt(i)->GetName()).find(part) != std::string::npos)
                return list->GetAt(i)->GetName();
        return {};
    }

    // A one-material library in the "MaterialLib" dialect drawing texture, loaded; the
    // material's wrapper.
    ZelI::IMaterial* LoadTextured(const std::string& name, const std::string& texture) {
        G()->GetConfigManager()->SetValue(59, 1);  // material libraries switched on
        std::ofstream(name + ".xml", std::ios::binary)
            << fx::WriteMaterialLibrary({fx::TexturedMaterial(name, texture.c_str(), false)});
        if (!Render()->LoadMaterialLib((name + ".xml").c_str(), 0))
            return nullptr;
        return Render()->FindAndLoadMaterial(name.c_str());
    }
};

// A texture reloaded from its file shows the file as it is now: through its own wrapper, and
// through a material proxy's reload of its material's textures.
TEST_F(MaterialTextureHostTest, AReloadedTextureShowsItsFileAsItIsNow) {
    const std::uint8_t red[3] = {255, 0, 0}, green[3] = {0, 255, 0}, blue[3] = {0, 0, 255};
    struct Case {
        const char* what;
        bool throughProxy;
    };
    const Case cases[] = {{"wrapper", false}, {"proxy", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = std::string("reload_") + c.what;
        const std::string file = "../resources/textures/" + name + ".png";
        WriteFlatPng(file, 8, red);
        ZelI::IMaterial* material = LoadTextured(name, file);
        ASSERT_NE(material, nullptr);
        ZelI::ITexture* texture = material->GetPassTexture(0, 0);
        ASSERT_NE(texture, nullptr);
        ASSERT_EQ(CornerRgb(texture), 0xFF0000u);

        WriteFlatPng(file, 8, c.throughProxy ? blue : green);
        if (c.throughProxy) {
            ZelI::IMatProxyTable* table = Render()->CreateMatProxyTable();
            ASSERT_NE(table, nullptr);
            ASSERT_EQ(table->Add(material), 1);
            EXPECT_EQ(table->GetAt(0)->ReloadTextures(), 1u);
            table->Release();
            EXPECT_EQ(CornerRgb(texture), 0x0000FFu);
        } else {
            EXPECT_TRUE(texture->ReloadFromFile(0, 0, false));
            EXPECT_EQ(CornerRgb(texture), 0x00FF00u);
        }
        EXPECT_EQ(texture->GetWidth(), 8);
        EXPECT_EQ(texture->GetHeight(), 8);
    }
}

// A material read from a library of either dialect and unloaded once nothing held it loads its
// textures again with the texture settings of its first load: a cube of 16-texel faces loaded at
// the host's scale level 1 comes back 8 texels wide, not full size.
TEST_F(MaterialTextureHostTest, AReloadedMaterialLoadsItsTexturesAsItsFirstLoadDid) {
    const std::uint8_t grey[3] = {128, 128, 128};
    struct Case {
        const char* dialect;
        bool legacy;
    };
    const Case cases[] = {{"MaterialLib", false}, {"SHADERLIB", true}};
    G()->GetConfigManager()->SetValue(59, 1);  // material libraries switched on
    std::unique_ptr<ZelI::IProxyFactory, void (*)(ZelI::IProxyFactory*)> factory(
        CreateIProxyFactory(), [](ZelI::IProxyFactory* f) { delete f; });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dialect);
        const std::string name = std::string("scaled_") + (c.legacy ? "legacy" : "lib");
        static const char* const kFaces[6] = {"PX", "NX", "PY", "NY", "PZ", "NZ"};
        std::string cube;
        fx::TextureEntry entry;
        entry.usage = "CubeMap";
        for (int face = 0; face < 6; ++face) {
            const std::string file =
                "../resources/textures/" + name + "_" + std::to_string(face) + ".png";
            WriteFlatPng(file, 16, grey);
            cube += file + "*";
            entry.faces.emplace_back(kFaces[face], file);
        }
        entry.path = cube;
        std::string text;
        if (c.legacy) {
            fx::LegacyLibrary library;
            library.shaders = {CubeShader(name, cube)};
            text = fx::WriteLegacyLibrary(library);
        } else {
            fx::LibMaterial material;
            material.name = name;
            material.effectPath = "";
            fx::MaterialPass pass;
            pass.textures = {entry};
            material.passes = {pass};
            text = fx::WriteMaterialLibrary({material});
        }
        std::ofstream(name + ".xml", std::ios::binary) << text;
        Render()->SetTextureScaleLevel(1);
        ASSERT_TRUE(Render()->LoadMaterialLib((name + ".xml").c_str(), 0));
        ZelI::IMaterial* material = Render()->FindAndLoadMaterial(name.c_str());
        ASSERT_NE(material, nullptr);
        material->Pin();
        ZelI::ITexture* texture = material->GetPassTexture(0, 0);
        ASSERT_NE(texture, nullptr);
        ASSERT_EQ(texture->GetType(), 3);
        ASSERT_EQ(texture->GetWidth(), 8);

        // Given back, the material unloads; the host then unloads the cube nobody holds now.
        material->Unpin();
        ZelI::IResMngProxy* textures = factory->GetGlobalEnvironment()->GetTextureManager();
        ZelI::IResList* list = textures->GetResList();
        std::string cubeName;
        for (std::uint32_t i = 0; list && i < list->GetCount(); ++i)
            if (std::string(list->GetAt(i)->GetName()).find(name + "_0.png*") != std::string::npos)
                cubeName = list->GetAt(i)->GetName();
        ASSERT_FALSE(cubeName.empty());
        ASSERT_TRUE(textures->Unload(cubeName.c_str()));
        material->Pin();
        texture = material->GetPassTexture(0, 0);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->GetWidth(), 8);
        EXPECT_EQ(Render()->GetTextureScaleLevel(), 1);
        material->Unpin();
        Render()->SetTextureScaleLevel(0);
    }
}

// A material rebuilt from XML text while the host's frame holds its passes (between
// ProcessCurrentPipe and RenderPushedPipes) leaves that frame its passes: the frame draws as it
// was filled, and the next frame draws the new definition.
TEST_F(MaterialTextureHostTest, AMaterialRebuiltInsideTheFrameLeavesTheFrameItsPasses) {
    ZelI::IModel* model =
        Render()->CreateModel(ZelDemo::HostModelName("models/textured_cube.dm3").c_str(), 0);
    ASSERT_NE(model, nullptr);
    ZelI::IMaterial* material = model->GetMaterial(0);
    ASSERT_NE(material, nullptr);
    const std::string name = material->GetName();
    fx::LegacyShader shader;
    shader.name = name;
    shader.shaderType = "unlit";
    shader.passes.resize(2);
    fx::LegacyLibrary library;
    library.shaders = {shader};
    const std::string text = fx::WriteLegacyLibrary(library);

    PipeFrame([&] { Render()->PushToPipe(model); }, nullptr,
              [&] { EXPECT_TRUE(material->LoadFromXmlText(text.c_str(), name.c_str())); });
    EXPECT_EQ(material->GetPassCount(), 2u);
    PipeFrame([&] { Render()->PushToPipe(model); });
    model->Release();
}

// A texture the host let go of and collected is read from its file as it is now when the next
// library names it again, not from what the file held at its first load.
TEST_F(MaterialTextureHostTest, ACollectedTextureIsReadAgainFromItsChangedFile) {
    const std::uint8_t red[3] = {255, 0, 0}, green[3] = {0, 255, 0};
    const std::string file = "../resources/textures/collected.png";
    WriteFlatPng(file, 8, red);
    ZelI::IMaterial* first = LoadTextured("collected_first", file);
    ASSERT_NE(first, nullptr);
    ZelI::ITexture* texture = first->GetPassTexture(0, 0);
    ASSERT_NE(texture, nullptr);
    ASSERT_EQ(CornerRgb(texture), 0xFF0000u);

    Render()->RemoveAllMaterials();
    Render()->CollectResources();
    EXPECT_FALSE(first->IsValid());
    EXPECT_FALSE(texture->IsValid());  // the host's wrapper reaches no freed texture
    WriteFlatPng(file, 4, green);
    ZelI::IMaterial* second = LoadTextured("collected_second", file);
    ASSERT_NE(second, nullptr);
    texture = second->GetPassTexture(0, 0);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(CornerRgb(texture), 0x00FF00u);
    EXPECT_EQ(texture->GetWidth(), 4);
}

// The host unloads an image texture by name through the texture manager's proxy: refused while a
// material still draws it, done once nothing holds it but its image, and the next load of the
// name reads the file as it is now.
TEST_F(MaterialTextureHostTest, AnUnusedImageTextureUnloadsByName) {
    const std::uint8_t red[3] = {255, 0, 0}, green[3] = {0, 255, 0};
    const std::string file = "../resources/textures/unloaded.png";
    ZelI::IMaterial* material = LoadFlatTextured("unloaded", file, red);
    ASSERT_NE(material, nullptr);
    material->Pin();
    ASSERT_NE(material->GetPassTexture(0, 0), nullptr);
    ASSERT_EQ(CornerRgb(material->GetPassTexture(0, 0)), 0xFF0000u);

    std::unique_ptr<ZelI::IProxyFactory, void (*)(ZelI::IProxyFactory*)> factory(
        CreateIProxyFactory(), [](ZelI::IProxyFactory* f) { delete f; });
    ZelI::IResMngProxy* textures = factory->GetGlobalEnvironment()->GetTextureManager();
    const std::string name = ListedName(textures, "unloaded.png");
    ASSERT_FALSE(name.empty());
    ASSERT_TRUE(textures->Exists(name.c_str()));
    struct Case {
        const char* what;
        bool pinned;
        bool unloads;
    };
    const Case cases[] = {{"drawn by a material", true, false}, {"held by nothing", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.pinned)
            material->Unpin();
        EXPECT_EQ(textures->Unload(name.c_str()), c.unloads);
        EXPECT_EQ(textures->Exists(name.c_str()), !c.unloads);
    }
    // Once: for the texture the material still drew.
    std::size_t refused = 0;
    const std::string log = Log();
    for (std::size_t at = log.find("Can't forceremove"); at != std::string::npos;
         at = log.find("Can't forceremove", at + 1))
        ++refused;
    EXPECT_EQ(refused, 1u);

    WriteFlatPng(file, 4, green);
    material->Pin();
    ZelI::ITexture* texture = material->GetPassTexture(0, 0);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(CornerRgb(texture), 0x00FF00u);
    EXPECT_EQ(texture->GetWidth(), 4);
    material->Unpin();
}

// A texture wrapper whose texture is gone, handed to SetPassTexture, leaves the stage as it was
// and says so; a null texture still clears the stage.
TEST_F(MaterialTextureHostTest, AWrapperOfAGoneTextureLeavesThePassStageAsItWas) {
    const std::uint8_t red[3] = {255, 0, 0}, green[3] = {0, 255, 0};
    const std::string keptFile = "../resources/textures/stage_kept.png";
    const std::string goneFile = "../resources/textures/stage_gone.png";
    ZelI::IMaterial* kept = LoadFlatTextured("stage_kept", keptFile, red);
    ZelI::IMaterial* gone = LoadFlatTextured("stage_gone", goneFile, green);
    ASSERT_NE(kept, nullptr);
    ASSERT_NE(gone, nullptr);
    kept->Pin();
    gone->Pin();
    ZelI::ITexture* stale = gone->GetPassTexture(0, 0);
    ASSERT_NE(stale, nullptr);
    gone->Unpin();
    std::unique_ptr<ZelI::IProxyFactory, void (*)(ZelI::IProxyFactory*)> factory(
        CreateIProxyFactory(), [](ZelI::IProxyFactory* f) { delete f; });
    ZelI::IResMngProxy* textures = factory->GetGlobalEnvironment()->GetTextureManager();
    ASSERT_TRUE(textures->Unload(ListedName(textures, "stage_gone.png").c_str()));
    ASSERT_FALSE(stale->IsValid());

    kept->SetPassTexture(0, 0, stale);
    ZelI::ITexture* texture = kept->GetPassTexture(0, 0);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(CornerRgb(texture), 0xFF0000u);
    EXPECT_NE(Log().find("IShader::SetPassTexture: the texture wrapper is bound to no texture"),
              std::string::npos);
    kept->SetPassTexture(0, 0, nullptr);
    EXPECT_EQ(kept->GetPassTexture(0, 0), nullptr);
    kept->Unpin();
}

}  // namespace
}  // namespace ZelTest
