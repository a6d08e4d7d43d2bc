// The newer character as a host makes and dresses it through the render interface, in direct and
// in queued mode: its own body-texture layout for custom textures, its cloth rebuilt with the body
// texture, its part copies keyed by the first digit of the mesh number, ".bp5" parts from the
// new-part folder on both roads, its message for a part that is not there, and its pieces in the
// shadow map.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Core/GlobalConfigManager.h"
#include "Core/LogDispatch.h"
#include "Core/QueueMode.h"
#include "Entity/Character/NewActor.h"
#include "Entity/Geometry/GeometryBodyPart.h"
#include "Entity/Material/Material.h"
#include "Entity/Material/Pass.h"
#include "Entity/Scene/SubEntity.h"
#include "Host/RCInterfaceImpl.h"
#include "Interface/IActor.h"
#include "fixtures/MaterialXmlFixtures.h"
#include "modelgen/ActorRecipe.h"
#include "modelgen/ModelFiles.h"
#include "modelgen/Recipes.h"
#include "support/LogCapture.h"
#include "tests/Host/ActorFrameFixture.h"

namespace ZelTest {
namespace {

class NewActorHostTest : public ActorFrameFixture {
protected:
    void TearDown() override {
        Zel::SetQueueMode(0);
        G()->GetConfigManager()->SetValue(79, 0);
        ActorFrameFixture::TearDown();
    }
    // A NewActor on the recipe's description, made in the queue mode given.
    ZelI::IActor* Make(std::uint32_t mode) {
        Zel::SetQueueMode(mode);
        ZelI::IActor* actor = Keep(Render()->CreateNewActor(
            (std::filesystem::current_path() / "actor.act").string().c_str(), 0));
        EXPECT_NE(actor, nullptr) << mode;
        return actor;
    }
    static Zel::NewActor* Inside(ZelI::IActor* actor) {
        return Zel::UnwrapInterface<Zel::NewActor>(actor);
    }
    static void Dress(ZelI::IActor* actor) {
        for (std::uint32_t n = 0; n < ZelModelGen::kActorPartCount; ++n)
            EXPECT_TRUE(actor->SetBodyPart(static_cast<std::int32_t>(n),
                                           ("part" + std::to_string(n) + ".bp4").c_str()))
                << n;
    }
};

// A custom texture is placed and size-checked in the newer character's rectangle of its part:
// part 5 lies at (0.5, 0) and is 512 x 128 pixels there (an actor's part 5 lies at the origin and
// is 256 pixels high).
TEST_F(NewActorHostTest, ACustomTextureTakesTheNewerCharactersRectangle) {
    const std::vector<std::uint8_t> pixels(std::size_t(16) * 200 * 4, 0x80);
    struct Case {
        const char* what;
        float u;
        std::uint32_t height;
        bool held;
        float x, y;
    };
    const Case cases[] = {
        {"halfway along part 5", 0.5f, 16, true, 512.0f + 256.0f, 0.0f},
        {"taller than part 5", 0.0f, 200, false, 0.0f, 0.0f},
    };
    ZelI::IActor* actor = Make(0);
    ASSERT_NE(actor, nullptr);
    for (const Case& c : cases) {
        ZelI::CustomTextureRecord record;
        record.u = c.u;
        record.v = 0.0f;
        record.width = 16;
        record.height = static_cast<std::int32_t>(c.height);
        record.pixels = pixels.data();
        record.byteSize = static_cast<std::uint32_t>(pixels.size());
        record.bodyPart = 5;
        LogCapture log;
        EXPECT_EQ(actor->StoreCustomTexture(&record), c.held) << c.what;
        const Zel::CustomTexture& held = Inside(actor)->GetCustomTexture();
        ASSERT_EQ(held.IsHeld(), c.held) << c.what;
        if (c.held) {
            EXPECT_FLOAT_EQ(held.x, c.x) << c.what;
            EXPECT_FLOAT_EQ(held.y, c.y) << c.what;
        } else {
            EXPECT_EQ(log.Count("ERROR:自定义贴图高度大于其作用的BodyPart高度"), 1) << c.what;
        }
    }
}

// Rebuilding the cloth makes the pieces again from the companion's file; the copies they draw
// with, made afresh, carry the body texture as the old ones did.
TEST_F(NewActorHostTest, RebuiltClothDrawsWithTheBodyTexture) {
    ASSERT_TRUE(
        ZelModelGen::WriteClothGeometryFile(ZelModelGen::ClothModel()).Save("part6_cloth.bp4"));
    G()->GetConfigManager()->SetValue(79, 1);
    for (const std::uint32_t mode : {0u, 1u}) {
        ZelI::IActor* actor = Make(mode);
        ASSERT_NE(actor, nullptr);
        Dress(actor);
        Zel::SetQueueMode(0);
        actor->RebuildMaterials();
        const Zel::NewActor* newer = Inside(actor);
        const Zel::TextureBase* body = newer->GetBodyTexture();
        ASSERT_NE(body, nullptr) << mode;
        const auto clothTexture = [&]() -> const Zel::TextureBase* {
            const auto& pieces = newer->GetSlotSubEntities(15);
            const Zel::Material* material = pieces.empty() ? nullptr : pieces[0]->GetOwnMaterial();
            const Zel::Pass* pass = material ? material->GetPass(0) : nullptr;
            return pass ? pass->renderState.stages[0].GetTexture() : nullptr;
        };
        EXPECT_EQ(clothTexture(), body) << mode;
        actor->RebuildCloth();
        EXPECT_EQ(clothTexture(), body) << mode << ": after the rebuild";
    }
}

// A part's meshes share a copy by the first digit of their number: meshes 2 and 21 draw with the
// copy of "wide_2", mesh 1 with that of "wide_1".
TEST_F(NewActorHostTest, MeshesTwoAndTwentyOneShareACopyOnBothRoads) {
    ZelModelGen::BodyPartDesc wide = ZelModelGen::ActorBodyPart(5);
    auto& meshes = wide.skins[0].skin.geometry.parts;
    while (meshes.size() < 22) meshes.push_back(meshes[0]);
    ASSERT_TRUE(ZelModelGen::WriteBodyPartFile(wide).Save("wide.bp4"));
    std::vector<ZelFixtures::LibMaterial> described(3);
    for (int i = 0; i < 3; ++i) {
        ZelFixtures::MaterialPass pass;
        pass.colours = {{"Diffuse", std::to_string(0.25 * (i + 1)) + " 1 1"}};
        described[i].name = "wide_" + std::to_string(i);
        described[i].passes = {pass};
    }
    std::ofstream("wide.xml", std::ios::binary) << ZelFixtures::WriteMaterialLibrary(described);
    for (const std::uint32_t mode : {0u, 1u}) {
        ZelI::IActor* actor = Make(mode);
        ASSERT_NE(actor, nullptr);
        ASSERT_TRUE(actor->SetBodyPart(5, "wide.bp4")) << mode;
        const auto& pieces = Inside(actor)->GetSlotSubEntities(5);
        ASSERT_EQ(pieces.size(), 22u) << mode;
        const Zel::Material* second = pieces[2]->GetOwnMaterial();
        ASSERT_NE(second, nullptr) << mode;
        EXPECT_EQ(second->GetName(), "wide_2") << mode;
        EXPECT_EQ(pieces[21]->GetOwnMaterial(), second) << mode;
        EXPECT_EQ(pieces[12]->GetOwnMaterial()->GetName(), "wide_1") << mode;
        EXPECT_FLOAT_EQ(second->GetPass(0)->diffuse[0], 0.75f) << mode;
    }
}

// A ".bp5" part is read from the new-part folder with its companion and drawn with the material
// library's copies whether the host set it in direct or in queued mode.
TEST_F(NewActorHostTest, ABp5PartIsTheSamePartOnBothRoads) {
    const std::filesystem::path above = std::filesystem::current_path().parent_path();
    std::filesystem::create_directories(above / "newbpoutput");
    for (const ZelModelGen::RecipeFile& f : ZelModelGen::ActorBp5Files())
        ASSERT_TRUE(f.file.Save((above / f.name).string())) << f.name;
    const std::uint32_t part = ZelModelGen::kActorBp5ClothPart;
    const std::string name = "part" + std::to_string(part) + ".bp5";
    struct Worn {
        std::string cloth;
        std::vector<std::string> copies;
    };
    std::vector<Worn> worn;
    for (const std::uint32_t mode : {0u, 1u}) {
        ZelI::IActor* actor = Make(mode);
        ASSERT_NE(actor, nullptr);
        ASSERT_TRUE(actor->SetBodyPart(static_cast<std::int32_t>(part), name.c_str())) << mode;
        Zel::NewActor* newer = Inside(actor);
        const Zel::GeometryBodyPart* geometry = newer->GetBodyPartGeometry(part);
        ASSERT_NE(geometry, nullptr) << mode;
        EXPECT_EQ(geometry->GetKind(), 17u) << mode;
        Worn w;
        w.cloth = newer->GetBodyPartName(part + Zel::Actor::kPartCount);
        for (const auto& [key, copy] : newer->GetMaterialLibrary().GetMaterials())
            w.copies.push_back(key);
        EXPECT_FALSE(w.copies.empty()) << mode << ": the library's copies";
        for (const Zel::SubEntity* piece : newer->GetSlotSubEntities(part))
            EXPECT_EQ(newer->GetMaterialLibrary().GetMaterials().count(
                          piece->GetOwnMaterial()->GetName()),
                      1u)
                << mode;
        worn.push_back(w);
    }
    ASSERT_EQ(worn.size(), 2u);
    EXPECT_FALSE(worn[0].cloth.empty());
    EXPECT_EQ(worn[1].cloth, worn[0].cloth);
    EXPECT_EQ(worn[1].copies, worn[0].copies);
}

// A part whose file is not there is reported with the newer character's own message, on both
// roads, and the slot stays empty.
TEST_F(NewActorHostTest, AMissingPartIsReportedWithTheNewerCharactersMessage) {
    for (const std::uint32_t mode : {0u, 1u}) {
        ZelI::IActor* actor = Make(mode);
        ASSERT_NE(actor, nullptr);
        LogCapture log;
        EXPECT_FALSE(actor->SetBodyPart(3, "missing.bp4")) << mode;
        EXPECT_EQ(log.CountKind(Zel::LOG_ENGINE_INIT, "找不到Bodypart[3][missing.bp4]"), 1) << mode;
        EXPECT_EQ(log.Count("当前路径"), 0) << mode << ": not the actor's message";
        EXPECT_EQ(Inside(actor)->GetBodyPartGeometry(3), nullptr) << mode;
    }
}

// The newer character's pieces cast into the shadow map: every piece whose copy is loaded, though
// the described materials do not ask for the shadow map themselves.
TEST_F(NewActorHostTest, ADressedNewerCharacterCastsIntoTheShadowMap) {
    ZelI::IActor* actor = Make(0);
    ASSERT_NE(actor, nullptr);
    Dress(actor);
    actor->Show();
    actor->UpdateFrame(0.016f);
    EXPECT_GE(ShadowMapDraws(actor), 9u) << "one caster draw per body part at least";
}

// A material given to a dressed newer character while the host's frame holds its pieces (between
// ProcessCurrentPipe and RenderPushedPipes) is copied over the character's own materials; the
// frame still draws the passes it queued, and the next frame the copies.
TEST_F(NewActorHostTest, AMaterialGivenInsideTheFrameLeavesTheFrameItsPasses) {
    ZelI::IActor* actor = Make(0);
    ASSERT_NE(actor, nullptr);
    Dress(actor);
    ZelI::IMaterial* material = Render()->FindMaterial("Default");
    ASSERT_NE(material, nullptr);
    PipeFrame([&] { Render()->PushToPipe(actor); }, nullptr,
              [&] { actor->SetMaterial(material); });
    PipeFrame([&] { Render()->PushToPipe(actor); });
}

}  // namespace
}  // namespace ZelTest
