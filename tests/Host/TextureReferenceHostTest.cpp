// The references a host takes on a material's texture through its wrapper: given back in any
// number or order, they never take the ones the library holds.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "Entity/Texture/TextureManager.h"
#include "Interface/IRenderTarget.h"
#include "Interface/IShader.h"
#include "Interface/ITexture.h"
#include "fixtures/MaterialXmlFixtures.h"
#include "tests/Host/LibraryWindowFixture.h"

namespace ZelTest {
namespace {

class TextureReferenceHostTest : public LibraryWindowTest {
protected:
    TextureReferenceHostTest() { Render()->SetPhysicsEnabled(1); }
    // A library of one material drawing the checker image, loaded, its material pinned (so its
    // textures are loaded); null when it is not there.
    ZelI::IMaterial* PinnedMaterial(const std::string& name) {
        std::ofstream("../resources/" + name + ".xml", std::ios::binary | std::ios::trunc)
            << ZelFixtures::WriteMaterialLibrary(
                   {ZelFixtures::TexturedMaterial(name, kChecker, false)});
        if (!Render()->LoadMaterialLib(("../resources/" + name + ".xml").c_str(), 0))
            return nullptr;
        ZelI::IMaterial* material = Render()->FindAndLoadMaterial(name.c_str());
        if (material)
            material->Pin();
        return material;
    }
};

// The host gives back more references than it took, before and after a purge: the count the
// library keeps stays, the purge leaves the texture to its material, and the material still
// draws it (AddressSanitizer sees no freed texture read).
TEST_F(TextureReferenceHostTest, ReferencesGivenBackPastTheHostsOwnLeaveTheTextureToItsHolders) {
    struct Case {
        const char* what;
        int taken;     // AddRef calls first
        int givenBack;  // ReleaseRef calls after
    };
    const Case cases[] = {{"none taken, one given back", 0, 1},
                          {"one taken, two given back", 1, 2},
                          {"two taken, five given back", 2, 5}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "texref" + std::to_string(n++);
        ZelI::IMaterial* material = PinnedMaterial(name);
        ASSERT_NE(material, nullptr);
        ZelI::ITexture* texture = material->GetPassTexture(0, 0);
        ASSERT_NE(texture, nullptr);
        const int width = texture->GetWidth();
        ASSERT_GT(width, 0);
        const int held = texture->AddRef() - 1;
        texture->ReleaseRef();
        for (int i = 0; i < c.taken; ++i) texture->AddRef();
        int count = 0;
        for (int i = 0; i < c.givenBack; ++i) count = texture->ReleaseRef();
        EXPECT_EQ(count, held);
        Render()->CollectResources();
        ZelI::ITexture* after = material->GetPassTexture(0, 0);
        ASSERT_NE(after, nullptr);
        EXPECT_EQ(after->GetWidth(), width);
        EXPECT_EQ(after->ReleaseRef(), held);
        material->Unpin();
    }
}

// A texture or render target the host made, given back past the host's references and then
// released through its wrapper, leaves the texture manager as one the host gave back cleanly.
TEST_F(TextureReferenceHostTest, AClientTextureGivenBackPastItsReferencesStillGoesWithItsWrapper) {
    Zel::TextureManager* textures = G()->GetTextureManager();
    for (const bool target : {false, true}) {
        SCOPED_TRACE(target ? "render target" : "texture");
        const std::size_t textureCount = textures->GetTextureCount();
        const std::size_t targetCount = textures->GetRenderTargetCount();
        int width = 32, height = 16;
        Render()->FrameBegin();
        ZelI::ITexture* made =
            target ? static_cast<ZelI::ITexture*>(
                         Render()->CreateClientRenderTarget(&width, &height, 0, 0))
                   : Render()->CreateClientTexture(&width, &height, 0, 0);
        Render()->FrameEnd();
        ASSERT_NE(made, nullptr);
        made->AddRef();
        made->ReleaseRef();
        made->ReleaseRef();
        made->Release();
        EXPECT_EQ(textures->GetTextureCount(), textureCount);
        EXPECT_EQ(textures->GetRenderTargetCount(), targetCount);
    }
}

}  // namespace
}  // namespace ZelTest
