// A material's texture reloaded by the host from a file that is no longer whole, at a size the
// device cannot make, or while the host holds its bits: the reload is refused with a line in the
// log, and the texture keeps answering, locking and drawing as it did before.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Core/GlobalConfigManager.h"
#include "Interface/IMatProxy.h"
#include "Interface/IMatProxyTable.h"
#include "Interface/IShader.h"
#include "Interface/ITexture.h"
#include "fixtures/ImageFixtures.h"
#include "fixtures/MaterialXmlFixtures.h"
#include "tests/Host/HostWindowFixture.h"
#include "tests/Host/TextureTexels.h"

namespace ZelTest {
namespace {

namespace fx = ZelFixtures;

class TextureReloadDamagedHostTest : public OpenWindowTest {
protected:
    TextureReloadDamagedHostTest() {
        G()->GetConfigManager()->SetValue(59, 1);  // material libraries switched on
    }

    static void Save(const std::string& path, const fx::Bytes& bytes) {
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    // The PNG picture of width x height texels all of one colour (R, G, B), opaque.
    static fx::PngSpec FlatPicture(std::uint32_t width, std::uint32_t height, std::uint32_t rgb) {
        fx::RgbaImage image;
        image.width = width;
        image.height = height;
        for (std::uint32_t i = 0; i < width * height; ++i)
            image.rgba.insert(image.rgba.end(), {std::uint8_t(rgb >> 16), std::uint8_t(rgb >> 8),
                                                 std::uint8_t(rgb), 255});
        return fx::PngFromRgba(image, false);
    }
    static fx::Bytes FlatPng(std::uint32_t width, std::uint32_t height, std::uint32_t rgb) {
        return fx::WritePng(FlatPicture(width, height, rgb));
    }
    // The same picture whose compressed stream fails its own checksum, every chunk's CRC right.
    static fx::Bytes FlatPngOfBadChecksum(std::uint32_t width, std::uint32_t height,
                                          std::uint32_t rgb) {
        const fx::PngSpec spec = FlatPicture(width, height, rgb);
        fx::Bytes stream = fx::ZlibCompress(fx::PngScanlines(spec));
        stream.back() ^= 0x5A;
        fx::Bytes file = fx::PngSignatureAndHeader(spec);
        fx::AppendPngChunk(file, "IDAT", stream);
        fx::AppendPngChunk(file, "IEND", {});
        return file;
    }
    // The image saved at ../resources/textures/<name>.png and a one-material library of that
    // name drawing it, loaded: the wrapper of the texture its pass draws (null without one), and
    // the material's in *material when asked. The caller releases the texture's wrapper.
    ZelI::ITexture* LoadedTexture(const std::string& name, const fx::Bytes& png,
                                  ZelI::IMaterial** material = nullptr) {
        Save(ImagePath(name), png);
        const std::string file = "../resources/" + name + ".xml";
        std::ofstream(file, std::ios::binary | std::ios::trunc) << fx::WriteMaterialLibrary(
            {fx::TexturedMaterial(name, ImagePath(name).c_str(), false)});
        if (!Render()->LoadMaterialLib(file.c_str(), 0))
            return nullptr;
        ZelI::IMaterial* loaded = Render()->FindAndLoadMaterial(name.c_str());
        if (material)
            *material = loaded;
        return loaded ? loaded->GetPassTexture(0, 0) : nullptr;
    }
    static std::string ImagePath(const std::string& name) {
        return "../resources/textures/" + name + ".png";
    }
};

// The file under a loaded texture damaged or gone: a reload through the texture's wrapper or a
// material proxy answers false (or counts nothing reloaded) and leaves the texture of the first
// load, its size and texels.
TEST_F(TextureReloadDamagedHostTest, AReloadFromADamagedFileKeepsTheTextureItHad) {
    const fx::Bytes good = FlatPng(8, 4, 0xFF0000);
    const fx::Bytes other = FlatPng(16, 8, 0x00FF00);
    enum class Damage { kCut, kMissing, kEmpty, kNotAnImage, kHugeHeader };
    struct Case {
        const char* what;
        Damage damage;
    };
    const Case cases[] = {{"cut", Damage::kCut},
                          {"missing", Damage::kMissing},
                          {"empty", Damage::kEmpty},
                          {"not an image", Damage::kNotAnImage},
                          {"huge header", Damage::kHugeHeader}};
    int n = 0;
    for (const Case& c : cases) {
        for (const bool throughProxy : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (throughProxy ? ", proxy" : ", wrapper"));
            const std::string name = "damaged_reload" + std::to_string(n++);
            const std::string image = ImagePath(name);
            ZelI::IMaterial* material = nullptr;
            ZelI::ITexture* texture = LoadedTexture(name, good, &material);
            ASSERT_NE(texture, nullptr);
            ASSERT_EQ(texture->GetWidth(), 8);
            ASSERT_EQ(CornerRgb(texture), 0xFF0000u);

            switch (c.damage) {
                case Damage::kCut:
                    Save(image, fx::Bytes(other.begin(), other.begin() + other.size() / 2));
                    break;
                case Damage::kMissing:
                    std::filesystem::remove(image);
                    break;
                case Damage::kEmpty:
                    Save(image, {});
                    break;
                case Damage::kNotAnImage:
                    Save(image, fx::Bytes(64, 0x41));
                    break;
                case Damage::kHugeHeader: {
                    fx::Bytes huge = other;
                    // The header's width and height (big-endian) at their largest.
                    for (std::size_t i = 16; i < 24; ++i) huge[i] = i % 4 == 0 ? 0x7F : 0xFF;
                    Save(image, huge);
                    break;
                }
            }
            if (throughProxy) {
                ZelI::IMatProxyTable* table = Render()->CreateMatProxyTable();
                ASSERT_NE(table, nullptr);
                ASSERT_EQ(table->Add(material), 1);
                table->GetAt(0)->ReloadTextures();
                table->Release();
            } else {
                EXPECT_FALSE(texture->ReloadFromFile(0, 0, false));
            }
            EXPECT_EQ(texture->GetWidth(), 8);
            EXPECT_EQ(texture->GetHeight(), 4);
            EXPECT_EQ(CornerRgb(texture), 0xFF0000u);
            texture->Release();
        }
    }
}

// Sizes the host asks a reload for: one the device cannot make is refused and the texture keeps
// what it had; a small one is made at that size.
TEST_F(TextureReloadDamagedHostTest, AReloadAtASizeTheDeviceCannotMakeKeepsTheTexture) {
    struct Case {
        int width, height;
        bool made;
    };
    const Case cases[] = {{1 << 20, 1 << 20, false},
                          {0x7FFFFFFF, 4, false},
                          {4, 0x7FFFFFFF, false},
                          {65536, 65536, false},
                          {4, 2, true}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        ZelI::ITexture* texture =
            LoadedTexture("sized_reload" + std::to_string(n++), FlatPng(8, 4, 0x0000FF));
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->ReloadFromFile(c.width, c.height, false), c.made);
        EXPECT_EQ(texture->GetWidth(), c.made ? c.width : 8);
        EXPECT_EQ(texture->GetHeight(), c.made ? c.height : 4);
        EXPECT_EQ(CornerRgb(texture), 0x0000FFu);
        texture->Release();
    }
}

// The host holds a texture's bits (a lock, a bitmap handle) while it reloads the texture from its
// file or lets go of it: nothing is freed twice, the reloaded texture locks again and shows the
// file, and a texture the host makes after the one it let go of locks and hands out its bitmap
// as a new one.
TEST_F(TextureReloadDamagedHostTest, ATextureWhoseBitsTheHostHoldsReloadsAndGoesSafely) {
    enum class Hold { kLock, kBitmap };
    enum class Then { kReload, kRelease };
    struct Case {
        const char* what;
        Hold hold;
        Then then;
    };
    const Case cases[] = {{"locked, reloaded", Hold::kLock, Then::kReload},
                          {"bitmap out, reloaded", Hold::kBitmap, Then::kReload},
                          {"locked, released", Hold::kLock, Then::kRelease},
                          {"bitmap out, released", Hold::kBitmap, Then::kRelease}};
    const auto take = [](ZelI::ITexture* texture, Hold hold) {
        std::int32_t pitch = 0;
        return hold == Hold::kBitmap ? texture->GetDC() : texture->Lock(0, &pitch);
    };
    const auto giveBack = [](ZelI::ITexture* texture, Hold hold, void* handle) {
        if (hold == Hold::kBitmap) {
            texture->ReleaseDC(handle);
        } else {
            texture->Unlock();
        }
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.then == Then::kReload) {
            const std::string name = "held_reload" + std::to_string(n++);
            ZelI::ITexture* texture = LoadedTexture(name, FlatPng(8, 4, 0xFF0000));
            ASSERT_NE(texture, nullptr);
            void* handle = take(texture, c.hold);
            ASSERT_NE(handle, nullptr);
            Save(ImagePath(name), FlatPng(8, 4, 0x00FF00));
            texture->ReloadFromFile(0, 0, false);
            giveBack(texture, c.hold, handle);
            EXPECT_TRUE(texture->ReloadFromFile(0, 0, false));
            EXPECT_EQ(CornerRgb(texture), 0x00FF00u);
            void* again = take(texture, c.hold);
            EXPECT_NE(again, nullptr);
            if (again)
                giveBack(texture, c.hold, again);
            texture->Release();
        } else {
            int width = 8, height = 8;
            Render()->FrameBegin();
            ZelI::ITexture* texture = Render()->CreateClientTexture(&width, &height, 0, 0);
            Render()->FrameEnd();
            ASSERT_NE(texture, nullptr);
            ASSERT_NE(take(texture, c.hold), nullptr);
            texture->Release();

            width = height = 8;
            Render()->FrameBegin();
            ZelI::ITexture* next = Render()->CreateClientTexture(&width, &height, 0, 0);
            Render()->FrameEnd();
            ASSERT_NE(next, nullptr);
            EXPECT_EQ(next->GetWidth(), 8);
            for (const Hold hold : {Hold::kLock, Hold::kBitmap}) {
                void* handle = take(next, hold);
                EXPECT_NE(handle, nullptr);
                if (handle)
                    giveBack(next, hold, handle);
            }
            next->Release();
        }
    }
}

// A material's PNG whose compressed picture fails its stream's checksum (every chunk's CRC right)
// when the library is first loaded draws the default texture; mended on disk, then read again
// through a material proxy or by loading the library again, the material draws the mended
// picture, at its size.
TEST_F(TextureReloadDamagedHostTest, APngMendedAfterAFailedLoadIsDrawnOnceReadAgain) {
    enum class ReadAgain { kProxy, kLibrary };
    struct Case {
        const char* what;
        ReadAgain how;
        // How the library's path is spelt when it is loaded again: the same file each time.
        std::string (*spelt)(const std::string& name);
    };
    const auto asLoaded = [](const std::string& name) { return "../resources/" + name + ".xml"; };
    const Case cases[] = {
        {"a material proxy", ReadAgain::kProxy, asLoaded},
        {"the library loaded again", ReadAgain::kLibrary, asLoaded},
        {"the library loaded again, spelt with backslashes", ReadAgain::kLibrary,
         [](const std::string& name) { return "..\\resources\\" + name + ".xml"; }},
        {"the library loaded again, spelt in capitals with backslashes", ReadAgain::kLibrary,
         [](const std::string& name) { return "..\\RESOURCES\\" + name + ".XML"; }}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "mended_png" + std::to_string(n++);
        ZelI::IMaterial* material = nullptr;
        ZelI::ITexture* first =
            LoadedTexture(name, FlatPngOfBadChecksum(8, 4, 0xFF0000), &material);
        ASSERT_NE(material, nullptr);
        if (first) {
            EXPECT_FALSE(first->GetWidth() == 8 && first->GetHeight() == 4 &&
                         CornerRgb(first) == 0xFF0000u)
                << "the damaged picture is not drawn";
        }
        Save(ImagePath(name), FlatPng(8, 4, 0xFF0000));
        switch (c.how) {
            case ReadAgain::kProxy: {
                ZelI::IMatProxyTable* table = Render()->CreateMatProxyTable();
                ASSERT_NE(table, nullptr);
                ASSERT_EQ(table->Add(material), 1);
                table->GetAt(0)->ReloadTextures();
                table->Release();
                break;
            }
            case ReadAgain::kLibrary:
                EXPECT_TRUE(Render()->LoadMaterialLib(c.spelt(name).c_str(), 0));
                break;
        }
        if (first)
            first->Release();
        ZelI::IMaterial* again = Render()->FindAndLoadMaterial(name.c_str());
        ASSERT_NE(again, nullptr);
        ZelI::ITexture* texture = again->GetPassTexture(0, 0);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->GetWidth(), 8);
        EXPECT_EQ(texture->GetHeight(), 4);
        EXPECT_EQ(CornerRgb(texture), 0xFF0000u);
        texture->Release();
    }
}

// A material whose PNG failed its first load, mended on disk since: another library that names a
// material of the same name, loaded at once or queued, leaves the material drawing the default
// texture as before (the objects drawing it never named that library); its own library loaded
// again draws the mended picture.
TEST_F(TextureReloadDamagedHostTest, AnotherLibraryNamingAFailedMaterialLeavesItAsItDraws) {
    enum class Load { kDirect, kQueued };
    struct Case {
        const char* what;
        Load load;
    };
    const Case cases[] = {{"loaded at once", Load::kDirect}, {"queued", Load::kQueued}};
    const auto drawsMended = [](ZelI::IMaterial& material) {
        ZelI::ITexture* texture = material.GetPassTexture(0, 0);
        const bool mended = texture && texture->GetWidth() == 8 && texture->GetHeight() == 4 &&
                            CornerRgb(texture) == 0xFF0000u;
        if (texture)
            texture->Release();
        return mended;
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "clashing_png" + std::to_string(n++);
        ZelI::IMaterial* material = nullptr;
        ZelI::ITexture* first =
            LoadedTexture(name, FlatPngOfBadChecksum(8, 4, 0xFF0000), &material);
        ASSERT_NE(material, nullptr);
        if (first)
            first->Release();
        ASSERT_FALSE(drawsMended(*material));
        Save(ImagePath(name), FlatPng(8, 4, 0xFF0000));

        const std::string other = "../resources/" + name + "_other.xml";
        std::ofstream(other, std::ios::binary | std::ios::trunc) << fx::WriteMaterialLibrary(
            {fx::TexturedMaterial(name, ImagePath(name).c_str(), false)});
        switch (c.load) {
            case Load::kDirect:
                EXPECT_TRUE(Render()->LoadMaterialLib(other.c_str(), 0));
                break;
            case Load::kQueued:
                ASSERT_NE(Render()->QueueNamedTask(other.c_str(), 0, 0, 0), 0u);
                DrainWorker(*Render());
                break;
        }
        EXPECT_FALSE(drawsMended(*material)) << "read again for a library it never named";

        ASSERT_TRUE(Render()->LoadMaterialLib(("../resources/" + name + ".xml").c_str(), 0));
        EXPECT_TRUE(drawsMended(*material)) << "its own library loaded again";
    }
}

}  // namespace
}  // namespace ZelTest
