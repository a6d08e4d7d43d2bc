// The host's rows over an actor's custom textures and make-up, the configuration proxy's make-up
// file, and a skinned model's custom texture given as a host texture.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "Entity/Character/MakeupState.h"
#include "Entity/Character/NewActor.h"
#include "Entity/Geometry/Geometry.h"
#include "Device/PixelFormat.h"
#include "Entity/Material/Material.h"
#include "Entity/Material/MaterialManager.h"
#include "Entity/Material/Pass.h"
#include "Entity/Scene/SubEntity.h"
#include "Entity/Texture/TextureBase.h"
#include "Entity/Texture/TextureManager.h"
#include "Host/ActorWrapper.h"
#include "Host/ProxyFactory.h"
#include "fixtures/MaterialXmlFixtures.h"
#include "modelgen/Recipes.h"
#include "support/LogCapture.h"
#include "tests/Entity/Character/ActorFixture.h"

namespace ZelTest {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The make-up configuration that the proxy loads is kept by MakeupState rather than by any one
// actor, so TearDown resets it before the base fixture's teardown; without that, a later test
// would start with this test's make-up layers.
class ActorCustomizationHostTest : public ActorTest {
protected:
    void TearDown() override {
        Zel::MakeupState::ResetConfiguration();
        ActorTest::TearDown();
    }
    // The actor's interface is cast to the host's IActor row; dynamic_cast gives null when that
    // interface is not an actor's, which the tests check before use.
    static ZelI::IActor* Host(Zel::Actor* actor) {
        return dynamic_cast<ZelI::IActor*>(actor->GetInterface());
    }
    Zel::TextureManager& Textures() { return *G()->GetTextureManager(); }
};

TEST_F(ActorCustomizationHostTest, CustomTextureRecordsReachTheActor) {
    // 8 x 8 texels at 4 bytes each is 256 bytes, matching the byteSize each record claims.
    const Bytes pixels(std::size_t(8) * 8 * 4, 0x80);
    struct Case {
        const char* name;
        bool apply;  // ApplyCustomTexture, else StoreCustomTexture
        bool record;
        std::int32_t width, part;
        bool accepted, held;
    };
    // All cases run in order on the same actor, so each held flag is checked after that one call:
    // a stored record stays held, an applied one is drawn and not kept, and every refused record
    // leaves nothing held.
    const Case cases[] = {
        {"stored", false, true, 8, 1, true, true},
        {"applied: drawn at once and let go", true, true, 8, 1, true, false},
        {"no record", false, false, 8, 1, false, false},
        {"negative width", false, true, -8, 1, false, false},
        {"negative part", true, true, 8, -1, false, false},
        {"part 9", false, true, 8, 9, false, false},
    };
    Zel::Actor* actor = NewActor();
    ZelI::IActor* host = Host(actor);
    ASSERT_NE(host, nullptr);
    for (const Case& c : cases) {
        ZelI::CustomTextureRecord r;
        r.u = 0.25f;
        r.v = 0.5f;
        r.width = c.width;
        r.height = 8;
        r.pixels = pixels.data();
        r.byteSize = std::uint32_t(pixels.size());
        r.bodyPart = c.part;
        // A case without a record passes null through the chosen row, which must answer false.
        const ZelI::CustomTextureRecord* given = c.record ? &r : nullptr;
        EXPECT_EQ(c.apply ? host->ApplyCustomTexture(given) : host->StoreCustomTexture(given),
                  c.accepted)
            << c.name;
        EXPECT_EQ(actor->GetCustomTexture().IsHeld(), c.held) << c.name;
        if (c.held) {
            EXPECT_EQ(actor->GetCustomTexture().pixelWidth, 8u) << c.name;
            // The expected x is u scaled by 512, so u 0.25 gives 128; the width is checked in
            // texels, not bytes.
            EXPECT_FLOAT_EQ(actor->GetCustomTexture().x, 0.0f + 512.0f * 0.25f) << c.name;
        }
    }
    // Once the actor has dropped its interface, the host row no longer reaches it, so even a valid
    // 1 x 1 record of 4 bytes is refused by both rows, and so is a make-up value.
    actor->DetachInterface();
    ZelI::CustomTextureRecord r;
    r.width = r.height = 1;
    r.pixels = pixels.data();
    r.byteSize = 4;
    EXPECT_FALSE(host->StoreCustomTexture(&r));
    EXPECT_FALSE(host->ApplyCustomTexture(&r));
    EXPECT_FALSE(host->SetMakeupValue(4, 0, 0));
}

// A record the actor refuses, through either row, leaves no custom texture held: the one stored
// before it is not laid on the body at the next rebuild.
TEST_F(ActorCustomizationHostTest, ARefusedCustomTextureLetsTheStoredOneGo) {
    const Bytes pixels(std::size_t(8) * 8 * 4, 0x80);
    ZelI::CustomTextureRecord good;
    good.width = good.height = 8;
    good.pixels = pixels.data();
    good.byteSize = std::uint32_t(pixels.size());
    good.bodyPart = 1;
    struct Case {
        const char* name;
        bool apply;
        bool record;
        std::int32_t width, height, part;
        const void* data;
    };
    const Case cases[] = {
        {"no record", false, false, 8, 8, 1, pixels.data()},
        {"no record, applied", true, false, 8, 8, 1, pixels.data()},
        {"negative width", false, true, -8, 8, 1, pixels.data()},
        {"negative height", true, true, 8, -8, 1, pixels.data()},
        {"negative part", false, true, 8, 8, -1, pixels.data()},
        {"part 9", false, true, 8, 8, 9, pixels.data()},
        {"no pixels", true, true, 8, 8, 1, nullptr},
    };
    Zel::Actor* actor = NewActor();
    ZelI::IActor* host = Host(actor);
    ASSERT_NE(host, nullptr);
    for (const Case& c : cases) {
        // Each case first stores a good record so the refusal has something to let go; without
        // this, "not held" would pass trivially after the first case.
        ASSERT_TRUE(host->StoreCustomTexture(&good)) << c.name;
        ZelI::CustomTextureRecord bad = good;
        bad.width = c.width;
        bad.height = c.height;
        bad.bodyPart = c.part;
        // The "no pixels" case copies a null pointer here while keeping the good byteSize, so only
        // the missing data makes it invalid.
        bad.pixels = c.data;
        const ZelI::CustomTextureRecord* given = c.record ? &bad : nullptr;
        EXPECT_FALSE(c.apply ? host->ApplyCustomTexture(given) : host->StoreCustomTexture(given))
            << c.name;
        EXPECT_FALSE(actor->GetCustomTexture().IsHeld()) << c.name;
    }
}

// The proxy reads the host's make-up file; the actor's row passes layer, style and colour on.
TEST_F(ActorCustomizationHostTest, MakeUpFromTheConfigurationProxyToTheActor) {
    // The file holds one EYEBROW layer with style 0 and only colours 0 and 3; colour 2 is left out
    // deliberately for the refusal below.
    std::ofstream("f_makeup.xml")
        << "<makeups><makeup id=\"EYEBROW\"><rect><x>0</x><y>0</y><w>1</w><h>1</h></rect>"
           "<tex styleid=\"0\">brow</tex>"
        << "<color id=\"0\"><r>1</r><g>1</g><b>1</b><input_min>0</input_min>"
           "<input_max>1</input_max><output_min>0</output_min><output_max>1</output_max>"
           "<curve>0.5</curve></color>"
        << "<color id=\"3\"><r>1</r><g>1</g><b>1</b><input_min>0</input_min>"
           "<input_max>1</input_max><output_min>0</output_min><output_max>1</output_max>"
           "<curve>0.5</curve></color></makeup></makeups>";
    Zel::IGlobalConfigProxyImpl proxy;
    // A missing file is refused; loading the written file leaves exactly one layer in the female
    // configuration.
    EXPECT_FALSE(proxy.LoadMakeupConfig(false, "missing.xml"));
    ASSERT_TRUE(proxy.LoadMakeupConfig(false, "f_makeup.xml"));
    EXPECT_EQ(Zel::MakeupState::GetConfig(false).layers.size(), 1u);

    Zel::Actor* actor = Dressed();
    ZelI::IActor* host = Host(actor);
    // The dressed actor's slot 2 does not hold face8.bp3, and the row refuses; once slot 2 wears
    // it, a make-up state exists and the same call succeeds.
    EXPECT_FALSE(host->SetMakeupValue(4, 0, 3)) << "no make-up without the face-bone figure";
    ASSERT_TRUE(actor->SetBodyPart(2, "face8.bp3"));
    ASSERT_NE(actor->GetMakeupState(), nullptr);
    EXPECT_TRUE(host->SetMakeupValue(4, 0, 3));
    EXPECT_EQ(actor->GetMakeupState()->GetSettings().at(4), std::make_pair(0, 3));
    // Colour 2 is not in the file, so the call is refused and the earlier choice of style 0,
    // colour 3 is kept.
    EXPECT_FALSE(host->SetMakeupValue(4, 0, 2)) << "no such colour";
    EXPECT_EQ(actor->GetMakeupState()->GetSettings().at(4), std::make_pair(0, 3));
}

// The host's texture lives on the device only (the managed pool of the 9Ex device): its pixels
// are read back and become the model's custom image, R, G, B, A; other formats are refused.
TEST_F(ActorCustomizationHostTest, ASkinnedModelTakesAHostTexturesPixels) {
    // The texture manager needs the device before it can make device textures for the source and
    // for the custom image.
    Textures().SetDevice(Device().GetD3DDevice(), &Device());
    std::vector<ZelModelGen::RecipeFile> files;
    std::string error;
    ASSERT_TRUE(ZelModelGen::SaveRecipe("skinned", "models", {}, files, error)) << error;
    const char* path = "models/skinned.ch3";
    Zel::Geometry* geometry = G()->GetGeometryManager()->GetOrLoad(path, path);
    ASSERT_TRUE(geometry && geometry->IsLoadSucceeded());
    Zel::SkeletonModel* model = Scene().CreateSkeletonModel();
    ASSERT_TRUE(model->LoadGeometry(path));
    ASSERT_TRUE(model->BuildFromGeometry());
    Zel::Material* base = G()->GetMaterialManager()->CreateMaterial("skin_base");
    G()->GetMaterialManager()->Add(base);
    base->CreatePass(0);
    model->SetMaterialAll(base);
    Zel::SubEntity& piece = *model->GetSubEntity(0);
    // The first piece's mesh is renamed to the model's custom-texture mesh name, so the model has
    // a piece that takes the custom material.
    piece.GetMesh()->SetName(Zel::SkeletonModel::kCustomTextureMesh);
    auto* host = dynamic_cast<ZelI::ISkeletonModel*>(model->GetInterface());
    ASSERT_NE(host, nullptr);

    // Four texels in B, G, R, A byte order; each row of the 2 x 2 image is 8 bytes, copied at the
    // lock pitch because pitch can exceed 8.
    const Bytes bgra = {30, 20, 10, 40, 3, 2, 1, 4, 7, 6, 5, 8, 9, 9, 9, 9};
    Zel::TextureBase* source = Textures().CreateTexture(Zel::MP_MANAGED, 2);
    ASSERT_TRUE(source->Create(2, 2, 1, 2, Zel::PF_A8R8G8B8, 1, false));
    std::int32_t pitch = 0;
    void* bits = nullptr;
    ASSERT_TRUE(source->LockLevel(0, &pitch, &bits, nullptr, Zel::LO_NORMAL));
    for (int y = 0; y < 2; ++y)
        std::memcpy(static_cast<std::uint8_t*>(bits) + pitch * y, &bgra[std::size_t(y) * 8], 8);
    source->UnlockLevel();
    // Dropping the system copy leaves the pixels on the device only, so the model must read them
    // back from there.
    source->ReleaseSystemCopy();
    Zel::TextureBase* dxt = Textures().CreateTexture(Zel::MP_MANAGED, 2);
    // A DXT5 texture is not 32-bit: it is refused with one logged message and leaves no custom
    // material.
    ASSERT_TRUE(dxt->Create(4, 4, 1, 2, Zel::PF_DXT5, 1, false));

    // Passing null first starts the model with no custom texture, so the null material checked
    // below comes from the refusal.
    host->SetCustomTexture(nullptr);
    {
        LogCapture log;
        host->SetCustomTexture(dxt->GetInterface());
        EXPECT_EQ(log.Count("is not a 32-bit texture"), 1);
    }
    EXPECT_EQ(model->GetCustomMaterial(), nullptr);

    host->SetCustomTexture(source->GetInterface());
    Zel::Material* custom = model->GetCustomMaterial();
    ASSERT_NE(custom, nullptr);
    // The image made from the host texture sits on stage 0 of pass 0 of the custom material; its
    // width of 2 shows it was sized from the source.
    Zel::TextureBase* made = custom->GetPass(0)->renderState.stages[0].GetTexture();
    ASSERT_NE(made, nullptr);
    ASSERT_EQ(made->GetWidth(), 2);
    ASSERT_TRUE(made->LockLevel(0, &pitch, &bits, nullptr, Zel::LO_READ_ONLY));
    Bytes got;
    for (int y = 0; y < 2; ++y) {
        const auto* row = static_cast<const std::uint8_t*>(bits) + pitch * y;
        got.insert(got.end(), row, row + 8);
    }
    made->UnlockLevel();
    // Comparing against the source bytes shows the readback copied the texels rather than making a
    // zero-filled image.
    EXPECT_EQ(got, bgra) << "the same texels, not zeros";
    host->ClearCustomTexture();
    EXPECT_EQ(model->GetCustomMaterial(), nullptr);
}

// A library material the host applies to a newer character by material name or by mesh name is
// copied over the pieces it names; each piece keeps its own copy, a pass, and stays skinned.
TEST_F(ActorCustomizationHostTest, LibraryMaterialsReachTheNamedPiecesOfANewerCharacter) {
    // The existing comment names key 59 as the switch for material libraries; the library calls
    // below depend on it.
    G()->GetConfigManager()->SetValue(59, 1);  // material libraries switched on
    std::vector<ZelFixtures::LibMaterial> materials(2);
    const char* names[2] = {"part4_0", "glow"};
    const char* diffuse[2] = {"0.75 0.75 0.75", "0.25 0.25 0.25"};
    for (int k = 0; k < 2; ++k) {
        // Two library materials share one texture and differ in diffuse red: 0.75 for part4_0 and
        // 0.25 for glow.
        materials[k] = ZelFixtures::TexturedMaterial(names[k], "applied.png", false);
        materials[k].passes[0].colours = {{"Diffuse", diffuse[k]}};
    }
    WriteTextFile("applied.xml", ZelFixtures::WriteMaterialLibrary(materials));

    // The newer character comes from the factory and goes back to it at the end rather than
    // through an interface release.
    Zel::NewActor* actor = G()->GetNewActorFactory()->Acquire();
    ASSERT_NE(actor, nullptr);
    EXPECT_TRUE(actor->LoadGeometry("actor.act"));
    ZelI::IActor* host = Host(actor);
    ASSERT_NE(host, nullptr);
    ASSERT_TRUE(actor->SetBodyPart(4, "part4.bp4"));
    ASSERT_TRUE(actor->SetBodyPart(5, "part5.bp4"));
    // The own material of the first piece in slots 4 and 5; every case later checks that these
    // same objects remain, so a library material must be copied over them, not swapped in.
    Zel::Material* copies[2] = {actor->GetSlotSubEntities(4)[0]->GetOwnMaterial(),
                                actor->GetSlotSubEntities(5)[0]->GetOwnMaterial()};
    ASSERT_TRUE(copies[0] && copies[1]);
    // The skinning types are recorded here so each case can check that a copied material leaves
    // the piece skinned.
    const std::uint32_t skinned[2] = {copies[0]->GetPass(0)->skinningType,
                                      copies[1]->GetPass(0)->skinningType};
    const std::string meshOf5 = actor->GetSlotSubEntities(5)[0]->GetMesh()->GetName();
    struct Case {
        const char* what;
        const char* library;
        const char* material;
        const char* mesh;  // by material name when none
        float diffuse[2];  // the pieces' first red after the call
        const char* logged;
    };
    // Failed calls must leave both reds at these values; only the by-mesh case changes slot 5, to
    // glow's 0.25, while slot 4 keeps its own.
    const float before[2] = {copies[0]->GetPass(0)->diffuse[0], copies[1]->GetPass(0)->diffuse[0]};
    const Case cases[] = {
        {"no library", "missing.xml", "part4_0", nullptr, {before[0], before[1]},
         "OpenMaterialLib missing.xml failed"},
        {"no such material", "applied.xml", "none", nullptr, {before[0], before[1]},
         "no material none in applied.xml"},
        // The part's described material holds that name already: the piece takes it again.
        {"by material name", "applied.xml", "part4_0", nullptr, {before[0], before[1]}, nullptr},
        {"by mesh name", "applied.xml", "glow", meshOf5.c_str(), {before[0], 0.25f}, nullptr},
    };
    for (const Case& c : cases) {
        LogCapture log;
        // A named mesh routes through the sub-entity row; otherwise the material is matched by its
        // own name.
        if (c.mesh)
            host->SetSubEntityShaderFromFile(c.library, c.material, c.mesh);
        else
            host->SetShaderFromFile(c.library, c.material);
        if (c.logged) {
            // Each failure must be logged exactly once, so a repeated or missing message fails the
            // case.
            EXPECT_EQ(log.Count(c.logged), 1) << c.what;
        }
        for (int k = 0; k < 2; ++k) {
            Zel::Material* own = actor->GetSlotSubEntities(4 + k)[0]->GetOwnMaterial();
            ASSERT_EQ(own, copies[k]) << c.what << " " << k;
            ASSERT_NE(own->GetPass(0), nullptr) << c.what << " " << k;
            EXPECT_FLOAT_EQ(own->GetPass(0)->diffuse[0], c.diffuse[k]) << c.what << " " << k;
            EXPECT_EQ(own->GetPass(0)->skinningType, skinned[k]) << c.what << " " << k;
        }
    }
    G()->GetNewActorFactory()->Release(actor);
}

}  // namespace
}  // namespace ZelTest
