// Actors made and dressed through the render interface and drawn the way a host draws a frame:
// an ambient pipe, one pipe per light, then the blended pieces over them.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <stb/stb_image.h>

#include "Core/EnginePaths.h"
#include "Core/GlobalConfigManager.h"
#include "Core/threadio.h"
#include "Core/threadmng.h"
#include "Entity/Character/Actor.h"
#include "Entity/Character/NewActor.h"
#include "Entity/Material/Material.h"
#include "Entity/Material/Pass.h"
#include "Entity/Scene/SubEntity.h"
#include "Interface/IActor.h"
#include "Interface/IAnimationChannel.h"
#include "Interface/ILight.h"
#include "Interface/IModel.h"
#include "Interface/IRenderTarget.h"
#include "Host/RCInterfaceImpl.h"
#include "Interface/IShader.h"
#include "demo/DemoDataTree.h"
#include "fixtures/MaterialXmlFixtures.h"
#include "modelgen/ActorRecipe.h"
#include "modelgen/Recipes.h"
#include "support/GoldenImage.h"
#include "tests/Host/ActorFrameFixture.h"

namespace ZelTest {
namespace {

class ActorFrameTest : public ActorFrameFixture {
protected:
    // The template actors' files a snapshot dresses its templates from.
    static void WriteSnapshotTemplates() {
        const std::filesystem::path resources = Zel::GetResourcesRoot();
        std::filesystem::create_directories(resources / "media/shaders/role/output");
        for (const ZelModelGen::RecipeFile& f : ZelModelGen::ActorTemplateFiles())
            ASSERT_TRUE(f.file.Save((resources / f.name).string())) << f.name;
    }
};

// The pixels of a saved frame, for comparing two frames of one test.
std::vector<unsigned char> Pixels(const std::string& file) {
    int w = 0, h = 0, n = 0;
    unsigned char* data = stbi_load(file.c_str(), &w, &h, &n, 4);
    std::vector<unsigned char> pixels;
    if (data)
        pixels.assign(data, data + static_cast<std::size_t>(w) * h * 4);
    stbi_image_free(data);
    return pixels;
}

// The dressed actor, a quarter of a second into its walk, stands on a lit slab beside a lit
// cube: every part's cube sits on its bone of the walking pose (the body a step towards the
// camera, the left foot lifted), textured with the actor's spliced body texture and lit by the
// warm lamp on the right.
// An actor keeps its pieces in its body-part slots: the shadow map's caster pass finds them there.
// Pushed alone, it is the only caster; with nothing pushed the pass draws nothing.
TEST_F(ActorFrameTest, ADressedActorCastsIntoTheShadowMap) {
    ZelI::IActor* actor = Dressed();
    ASSERT_NE(actor, nullptr);
    EXPECT_EQ(ShadowMapDraws(nullptr), 0u);
    // Posed once, it has the box the shadow's view is fitted round.
    actor->UpdateFrame(0.016f);
    EXPECT_GE(ShadowMapDraws(actor), 9u) << "one caster draw per body part at least";
}

// An actor asked to clone itself is already its own copy: it keeps its parts and draws as before.
TEST_F(ActorFrameTest, AnActorClonedFromItselfKeepsItsParts) {
    ZelI::IActor* actor = Dressed();
    ASSERT_NE(actor, nullptr);
    actor->UpdateFrame(0.016f);
    const std::string before = Path("before.png"), after = Path("after.png");
    const auto calls = DrawToFile({actor}, before);
    EXPECT_GE(calls, 9u);
    EXPECT_EQ(actor->CloneFrom(actor), 1);
    const Zel::Actor* held = Zel::UnwrapInterface<Zel::Actor>(actor);
    ASSERT_NE(held, nullptr);
    for (std::uint32_t n = 0; n < 9; ++n) {
        EXPECT_EQ(held->GetBodyPartName(n), "part" + std::to_string(n) + ".bp3") << n;
        EXPECT_NE(held->GetBodyPartGeometry(n), nullptr) << n;
    }
    EXPECT_EQ(DrawToFile({actor}, after), calls);
    EXPECT_EQ(Pixels(after), Pixels(before));
}

// A copy of an actor made through the model interface is an actor of its source's kind, wearing
// its parts: it draws as its source does, piece for piece and pixel for pixel.
TEST_F(ActorFrameTest, ACloneOfAnActorIsAnActorOfItsKindThatDrawsAsItsSource) {
    const std::string description = (std::filesystem::current_path() / "actor.act").string();
    struct Case {
        const char* kind;
        bool newActor;
    };
    for (const Case c : {Case{"actor", false}, Case{"newer character", true}}) {
        SCOPED_TRACE(c.kind);
        ZelI::IActor* source =
            c.newActor ? Keep(Render()->CreateNewActor(description.c_str(), 0)) : Dressed();
        ASSERT_NE(source, nullptr);
        for (int n = 0; c.newActor && n < 9; ++n)
            EXPECT_TRUE(source->SetBodyPart(n, ("part" + std::to_string(n) + ".bp4").c_str()));
        ZelI::IModel* copy = Keep(source->Clone());
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->GetObjectKind(), source->GetObjectKind());
        auto* actor = dynamic_cast<ZelI::IActor*>(copy);
        ASSERT_NE(actor, nullptr) << "the copy is an actor";
        EXPECT_EQ(Zel::UnwrapInterface<Zel::NewActor>(actor) != nullptr, c.newActor);
        for (ZelI::IActor* drawn : {source, actor}) drawn->UpdateFrame(0.016f);
        const std::string original = Path("original.png"), copied = Path("copied.png");
        const auto calls = DrawToFile({source}, original);
        EXPECT_GE(calls, 9u);
        EXPECT_EQ(DrawToFile({actor}, copied), calls);
        EXPECT_EQ(Pixels(copied), Pixels(original));
    }
}

// A snapshot asked for inside the host's frame is refused, and the frame goes on as it was: the
// host's target shows the actor drawn after it, as a frame without the snapshot does.
TEST_F(ActorFrameTest, ASnapshotInsideTheHostsFrameLeavesTheFrameAsItWas) {
    ASSERT_NO_FATAL_FAILURE(WriteSnapshotTemplates());
    ZelI::IActor* actor = Dressed();
    ASSERT_NE(actor, nullptr);
    actor->UpdateFrame(0.016f);
    const std::string plain = Path("plain.png"), asked = Path("asked.png");
    const auto calls = DrawToFile({actor}, plain);
    ASSERT_GE(calls, 9u);
    std::int32_t answer = -1;
    static constexpr float kBackdrop[4] = {0.1f, 0.2f, 0.3f, 1.0f};
    EXPECT_EQ(DrawToFile({actor}, asked,
                         [&] {
                             answer = actor->RenderSnapshot(
                                 32, 32, 0, reinterpret_cast<std::intptr_t>(kBackdrop), 0, 0, 0, 0);
                         }),
              calls);
    EXPECT_EQ(answer, 0);
    EXPECT_NE(Log().find("actor snapshot refused"), std::string::npos);
    EXPECT_EQ(Pixels(asked), Pixels(plain));
}

// A snapshot taken between the host's frames leaves the render-state preset the host chose: the
// next frame draws under it as the frame before the snapshot did.
TEST_F(ActorFrameTest, ASnapshotLeavesTheHostsRenderStatePreset) {
    ASSERT_NO_FATAL_FAILURE(WriteSnapshotTemplates());
    ZelI::IActor* actor = Dressed();
    ASSERT_NE(actor, nullptr);
    actor->UpdateFrame(0.016f);
    static constexpr float kBackdrop[4] = {0.1f, 0.2f, 0.3f, 1.0f};
    // Alpha alone written: the actor's colours do not reach the target.
    Render()->SetRenderStatePreset(1);
    const std::string before = Path("before.png"), after = Path("after.png");
    const auto calls = DrawToFile({actor}, before);
    ASSERT_GE(calls, 9u);
    EXPECT_EQ(
        actor->RenderSnapshot(32, 32, 0, reinterpret_cast<std::intptr_t>(kBackdrop), 0, 0, 0, 0),
        1);
    EXPECT_EQ(DrawToFile({actor}, after), calls);
    EXPECT_EQ(Pixels(after), Pixels(before));
    Render()->SetRenderStatePreset(0);
}

// A part taken off or changed between a pipe's processing and its draw leaves that frame as it was
// queued (the frame keeps the pieces it holds until it lets go); the next frame draws what the
// actor wears then.
TEST_F(ActorFrameTest, APartChangedInsideTheFrameLeavesTheFrameAsQueued) {
    struct Case {
        const char* what;
        std::function<void(ZelI::IActor&)> change;
        bool fewerAfter;  // the next frame draws fewer pieces
    };
    ZelI::IActor* fewer = Keep(Render()->CreateActor(
        (std::filesystem::current_path() / "actor.act").string().c_str(), 0, 0));
    ASSERT_NE(fewer, nullptr);
    ASSERT_TRUE(fewer->SetBodyPart(0, "part0.bp3"));
    ASSERT_TRUE(fewer->SetBodyPart(1, "part1.bp3"));
    const Case cases[] = {
        {"one part taken off", [](ZelI::IActor& a) { a.RemoveBodyPart(5); }, true},
        {"every part taken off",
         [](ZelI::IActor& a) {
             for (int n = 0; n < 9; ++n) a.RemoveBodyPart(n);
         },
         true},
        {"one part set to another file",
         [](ZelI::IActor& a) { EXPECT_TRUE(a.SetBodyPart(5, "part0.bp3")); }, false},
        {"one part set to a file that does not load",
         [](ZelI::IActor& a) { EXPECT_FALSE(a.SetBodyPart(5, "missing5.bp3")); }, false},
        {"one part set in queued mode",
         [this](ZelI::IActor& a) {
             Render()->DoCommand(17, "true", 0, nullptr, 0);
             EXPECT_TRUE(a.SetBodyPart(5, "part0.bp3"));
             Render()->DoCommand(17, "false", 0, nullptr, 0);
         },
         false},
        {"copied from an actor wearing two parts",
         [fewer](ZelI::IActor& a) { EXPECT_EQ(a.CloneFrom(fewer), 1); }, true},
        {"copied from itself", [](ZelI::IActor& a) { EXPECT_EQ(a.CloneFrom(&a), 1); }, false},
        {"level of detail changed", [](ZelI::IActor& a) { a.SetLod(0.5f); }, false},
        {"materials rebuilt", [](ZelI::IActor& a) { a.RebuildMaterials(); }, false},
        {"cloth rebuilt", [](ZelI::IActor& a) { a.RebuildCloth(); }, false},
        {"parts flag off", [](ZelI::IActor& a) { a.SetPartsFlag(0); }, false},
        {"make-up composed", [](ZelI::IActor& a) { a.SetMakeupValue(13, 0, 0); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZelI::IActor* actor = Dressed();
        ASSERT_NE(actor, nullptr);
        actor->UpdateFrame(0.016f);
        // One lit pipe holding the actor, processed() between its processing and its draw.
        const auto frameDraws = [&](const std::function<void()>& processed) {
            const auto before = DrawCalls();
            PipeFrame([&] { Render()->PushToPipe(actor); }, lamp_, processed);
            return DrawCalls() - before;
        };
        const auto calls = frameDraws({});
        ASSERT_GE(calls, 9u);
        EXPECT_EQ(frameDraws([&] { c.change(*actor); }), calls);
        if (c.fewerAfter) {
            EXPECT_LT(frameDraws({}), calls);
        }
    }
}

TEST_F(ActorFrameTest, ADressedActorStandsInALitScenePosedByItsWalk) {
    ZelI::IActor* actor = Dressed();
    ASSERT_NE(actor, nullptr);
    const Stage stage = StageAt(0.0f, 0.0f);
    ZelI::IModel* floor = stage.floor;
    ZelI::IModel* block = stage.block;
    ASSERT_NE(floor, nullptr);

    ASSERT_NE(actor->GetChannel(0), nullptr);
    actor->GetChannel(0)->PlayAction("walk", true);
    actor->UpdateFrame(0.25f);
    const std::string file = Path("actor.png");
    EXPECT_GT(DrawToFile({floor, block, actor}, file), 0u);
    ExpectGoldenPng(file, "host_actor_walk", 3);
    EXPECT_EQ(Log().find(":ERROR:"), std::string::npos) << Log();
}

// The figure look: the parts stand as a person in clothes (striped shirt and sleeves, tartan
// legs, shoes, hair and face) with part 5's skirt from the waist to above the knees, posed a
// quarter of a second into the walk (the left shoe lifted and that leg shortened towards it).
// The actor is turned, moved and scaled: the skirt, posed in the world by its cloth piece, must
// hang round the hips all the same.
TEST_F(ActorFrameTest, AFigureActorStandsInItsClothesAndSkirt) {
    SaveFigureRecipe();
    ZelI::IActor* actor = Dressed();
    ASSERT_NE(actor, nullptr);
    const Zel::Actor* worn = Zel::UnwrapInterface<Zel::Actor>(actor);
    ASSERT_NE(worn, nullptr);
    EXPECT_EQ(worn->GetBodyPartName(14), "part5_cloth.bp3");
    EXPECT_FALSE(worn->GetSlotSubEntities(14).empty()) << "the skirt is worn";
    ZelI::IModel* floor =
        Keep(Render()->CreateModel(ZelDemo::HostModelName("models/lit_cube.dm3").c_str(), 0));
    ASSERT_NE(floor, nullptr);
    const float floorAt[3] = {0.0f, 0.0f, -0.05f}, slab[3] = {2.0f, 2.0f, 0.05f};
    floor->SetPosition(floorAt);
    floor->SetScale(slab);
    // Turned towards the camera, moved and made smaller: the skirt stays round the hips.
    const float turn[4] = {0.0f, 0.0f, 0.25881905f, 0.96592583f};  // 30 degrees about z
    const float place[3] = {0.2f, 0.1f, 0.0f}, smaller[3] = {0.9f, 0.9f, 0.9f};
    actor->SetOrientation(turn);
    actor->SetPosition(place);
    actor->SetScale(smaller);
    actor->GetChannel(0)->PlayAction("walk", true);
    actor->UpdateFrame(0.25f);
    const std::string file = Path("figure.png");
    EXPECT_GT(DrawToFile({floor, actor}, file), 0u);
    ExpectGoldenPng(file, "host_actor_figure", 3);
    EXPECT_EQ(Log().find(":ERROR:"), std::string::npos) << Log();
}

// A frame takes the pieces of as many actors as the actor limit allows, counted as they are
// pushed; the actors past it are left out of the light pipes too.
TEST_F(ActorFrameTest, AFrameDrawsNoMoreActorsThanTheActorLimit) {
    ZelI::IActor* first = Dressed();
    ZelI::IActor* second = Dressed();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    const float aside[3] = {0.6f, 0.0f, 0.0f};
    second->SetPosition(aside);
    for (ZelI::IActor* actor : {first, second}) actor->UpdateFrame(0.016f);
    Zel::GlobalConfigManager& config = *G()->GetConfigManager();
    const std::int32_t limit = config.GetActorLimit();
    const auto callsAt = [&](std::int32_t actors) {
        config.SetValue(70, actors);
        return DrawToFile({first, second}, Path("limit" + std::to_string(actors) + ".png"));
    };
    const auto none = callsAt(0), one = callsAt(1), two = callsAt(2), many = callsAt(100);
    config.SetValue(70, limit);
    EXPECT_LT(none, one);
    EXPECT_LT(one, two);
    EXPECT_EQ(two, many);
    EXPECT_EQ(one - none, two - one) << "the second actor costs what the first did";
}

// The cloth companions' blended pieces are drawn only while drawing cloth is switched on; the
// body parts' blended pieces are drawn either way.
TEST_F(ActorFrameTest, BlendedClothIsDrawnOnlyWhileDrawingClothIsOn) {
    SaveFigureRecipe();
    ZelI::IActor* actor = Dressed();
    ASSERT_NE(actor, nullptr);
    Zel::Actor* worn = Zel::UnwrapInterface<Zel::Actor>(actor);
    ASSERT_NE(worn, nullptr);
    ASSERT_FALSE(worn->GetSlotSubEntities(14).empty()) << "the skirt is worn";
    // The skirt blends: its pieces go to the blended list.
    for (Zel::SubEntity* piece : worn->GetSlotSubEntities(14)) {
        Zel::Material* material = piece->GetOwnMaterial();
        ASSERT_NE(material, nullptr);
        material->GetPass(0)->renderState.flags |= Zel::RSF_ALPHA_BLEND;
    }
    worn->RebuildRenderLists();
    ASSERT_FALSE(worn->GetBlendedList().empty());
    actor->UpdateFrame(0.25f);
    Zel::GlobalConfigManager& config = *G()->GetConfigManager();
    const std::int32_t drawCloth = config.GetValue(Zel::Actor::kDrawClothSwitch);
    config.SetValue(Zel::Actor::kDrawClothSwitch, 1);
    const auto withCloth = DrawToFile({actor}, Path("cloth_on.png"));
    config.SetValue(Zel::Actor::kDrawClothSwitch, 0);
    const auto withoutCloth = DrawToFile({actor}, Path("cloth_off.png"));
    config.SetValue(Zel::Actor::kDrawClothSwitch, drawCloth);
    EXPECT_LT(withoutCloth, withCloth);
    EXPECT_NE(Pixels(Path("cloth_on.png")), Pixels(Path("cloth_off.png")));
    EXPECT_EQ(worn->GetBlendedList().size() >= worn->GetSlotSubEntities(14).size(), true)
        << "the list itself keeps the skirt";
}

// An actor standing away from the origin cross-fades from its walk into its idle: through the
// fade its root bone moves no further per frame than the walk itself carries it (1 unit a
// second), and it stays where it stood instead of being drawn at the origin. The frame mid-fade
// shows it standing on its slab beside the block, as the walk's frame shows it at the origin.
TEST_F(ActorFrameTest, AnActorAwayFromTheOriginStaysWhereItStandsThroughACrossFade) {
    ZelI::IActor* actor = Dressed();
    ASSERT_NE(actor, nullptr);
    const float at[3] = {5.0f, 2.0f, 0.0f};
    actor->SetPosition(at);
    const Stage stage = StageAt(5.0f, 2.0f);
    ZelI::IModel* floor = stage.floor;
    ZelI::IModel* block = stage.block;
    ASSERT_NE(floor, nullptr);
    // Their boxes follow them to their new places before the frame culls by them.
    floor->UpdateFrame(0.0f);
    block->UpdateFrame(0.0f);
    const float eye[3] = {5.9f, 0.1f, 1.2f}, look[3] = {5.0f, 2.0f, 0.85f}, up[3] = {0, 0, 1};
    Render()->LookAt(eye, look, up);

    ZelI::IAnimationChannel* channel = actor->GetChannel(0);
    ASSERT_NE(channel, nullptr);
    channel->SetCrossFadeTime(0.5f);
    ASSERT_EQ(channel->PlayAction("walk", true), 0);
    // The root bone's world position: the bone hangs from the node, which is only moved.
    const auto root = [&] {
        const float* t = actor->GetBoneTranslation(0);
        return std::vector<float>{at[0] + t[0], at[1] + t[1]};
    };
    constexpr float kStep = 0.05f;
    actor->UpdateFrame(kStep);
    ASSERT_EQ(channel->SetNextAction("idle", false), 0);
    std::vector<float> last = root();
    int fadeFrames = 0;
    bool drawn = false;
    for (int frame = 0; frame < 40; ++frame) {
        actor->UpdateFrame(kStep);
        if (!channel->IsCrossFading()) {
            if (fadeFrames > 0)
                break;
            last = root();
            continue;
        }
        ++fadeFrames;
        const std::vector<float> now = root();
        EXPECT_LE(std::hypot(now[0] - last[0], now[1] - last[1]), kStep + 1e-3f)
            << "fade frame " << fadeFrames;
        EXPECT_LT(std::hypot(now[0] - at[0], now[1] - at[1]), 1.0f)
            << "within a stride of where it stands, fade frame " << fadeFrames;
        last = now;
        if (fadeFrames == 5 && !drawn) {
            const std::string file = Path("crossfade.png");
            EXPECT_GT(DrawToFile({floor, block, actor}, file), 0u);
            ExpectGoldenPng(file, "host_actor_crossfade", 3);
            drawn = true;
        }
    }
    EXPECT_GE(fadeFrames, 8) << "the fade runs its half second";
    EXPECT_TRUE(drawn);
    EXPECT_EQ(Log().find(":ERROR:"), std::string::npos) << Log();
}

// The frame follows the pose: the pieces of an actor the host advanced are drawn where its bones
// went, not where the parts were modelled.
TEST_F(ActorFrameTest, TheDrawnPiecesFollowThePose) {
    ZelI::IActor* actor = Dressed();
    ASSERT_NE(actor, nullptr);
    const std::string bind = Path("bind.png"), walked = Path("walked.png");
    ASSERT_GT(DrawToFile({actor}, bind), 0u);
    actor->GetChannel(0)->PlayAction("walk", true);
    actor->UpdateFrame(0.25f);
    ASSERT_GT(DrawToFile({actor}, walked), 0u);
    const std::vector<unsigned char> a = Pixels(bind), b = Pixels(walked);
    ASSERT_FALSE(a.empty());
    EXPECT_NE(a, b);
}

// The draw-actors switch and the pieces the pipes take: nothing with the switch off; after a
// part is set again, the render lists hold exactly the slots' pieces (the old part's pieces went
// back to their factory and must not be drawn or drawn twice).
TEST_F(ActorFrameTest, ThePipesDrawTheSlotsCurrentPiecesWhileActorsAreDrawn) {
    ZelI::IActor* actor = Dressed();
    ASSERT_NE(actor, nullptr);
    Zel::GlobalConfigManager& config = *G()->GetConfigManager();
    struct Case {
        int drawActors;
        bool drawn;
    };
    for (const Case& c : {Case{0, false}, Case{1, true}}) {
        config.SetValue(Zel::Actor::kDrawActorSwitch, c.drawActors);
        EXPECT_EQ(DrawToFile({actor}, Path("switch.png")) > 0, c.drawn) << c.drawActors;
    }

    const Zel::Actor* pictured = Zel::UnwrapInterface<Zel::Actor>(actor);
    ASSERT_NE(pictured, nullptr);
    ASSERT_TRUE(actor->SetBodyPart(8, "part0.bp3"));
    ASSERT_TRUE(actor->SetBodyPart(2, "part5.bp3"));
    DrawToFile({actor}, Path("again.png"));
    std::multiset<const Zel::SubEntity*> listed;
    for (const auto* list : {&pictured->GetOpaqueList(), &pictured->GetBlendedList()})
        listed.insert(list->begin(), list->end());
    std::multiset<const Zel::SubEntity*> worn;
    for (std::uint32_t slot = 0; slot < Zel::Actor::kSlotCount; ++slot)
        for (const Zel::SubEntity* sub : pictured->GetSlotSubEntities(slot)) worn.insert(sub);
    EXPECT_EQ(listed, worn);
}

// A part change gives the old part's pieces back to their factory as soon as it begins. From then
// on the actor's render and material lists name only pieces it wears, through every step of a
// queued load (frames drawn and the actor updated between the pumps, other objects taking pieces
// from the same factory) and after a load that failed once the slot was emptied.
TEST_F(ActorFrameTest, APartChangeLeavesNoGivenBackPieceInTheActorsLists) {
    struct Case {
        const char* what;
        const char* part;
        bool queued;
        const char* wornAfter;  // in slot 3 once the change is over
    };
    const Case cases[] = {
        {"queued part", "part5.bp3", true, "part5.bp3"},
        {"queued missing part", "missing.bp3", true, ""},
        {"missing part", "missing.bp3", false, ""},
        {"missing new-format part", "missing.bp5", false, ""},
    };
    Zel::threadio* worker = Zel::threadmng::GetInstance()->GetThread(0);
    ASSERT_NE(worker, nullptr);
    const std::string cube = ZelDemo::HostModelName("models/lit_cube.dm3");
    for (const Case& c : cases) {
        ZelI::IActor* actor = Dressed();
        ASSERT_NE(actor, nullptr);
        const Zel::Actor* worn = Zel::UnwrapInterface<Zel::Actor>(actor);
        ASSERT_NE(worn, nullptr);
        actor->RebuildMaterials();
        const auto expectOnlyWornPieces = [&](const std::string& when) {
            std::vector<const Zel::SubEntity*> listed;
            for (const auto* list : {&worn->GetOpaqueList(), &worn->GetBlendedList()})
                listed.insert(listed.end(), list->begin(), list->end());
            for (std::uint32_t m = 0; m < Zel::Actor::kMaterialSlotCount; ++m)
                listed.insert(listed.end(), worn->GetMaterialList(m).begin(),
                              worn->GetMaterialList(m).end());
            EXPECT_FALSE(listed.empty()) << when;
            const auto strays = std::count_if(listed.begin(), listed.end(), [&](const auto* p) {
                return p->GetOwner() != worn || !p->GetMesh();
            });
            EXPECT_EQ(strays, 0) << when << ": pieces of another owner or of none listed";
        };
        // The host's frame between two steps of the change.
        const auto frame = [&](const std::string& when) {
            expectOnlyWornPieces(when);
            Keep(Render()->CreateModel(cube.c_str(), 0));
            actor->UpdateFrame(0.016f);
            EXPECT_GT(DrawToFile({actor}, Path("step.png")), 0u) << when;
            expectOnlyWornPieces(when + ", drawn");
        };
        if (c.queued) {
            const std::int32_t id = actor->SetBodyPartEx(3, c.part, 0);
            ASSERT_GT(id, 0) << c.what;
            int frames = 0;
            for (; frames < 20; ++frames) {
                const int state = Render()->GetTaskState(static_cast<std::uint32_t>(id));
                if (state == 0 || state == 9 || state > 10)
                    break;
                ASSERT_EQ(worker->WaitForPark(10000), 1) << c.what;
                frame(std::string(c.what) + ", step " + std::to_string(frames));
            }
            EXPECT_GT(frames, 0) << c.what << ": no frame between the pumps";
        } else {
            EXPECT_FALSE(actor->SetBodyPart(3, c.part)) << c.what;
            frame(c.what);
        }
        EXPECT_EQ(worn->GetBodyPartName(3), c.wornAfter) << c.what;
    }
}

// The newer character made the host's way: its ".bp4" parts draw with copies of the materials
// their descriptions name, and a material the host applies is copied over those copies (each
// keeping its own skinning), never put in their place.
TEST_F(ActorFrameTest, AHostsNewerCharacterTakesAnAppliedMaterialIntoItsPartsCopies) {
    ZelI::IActor* actor = Keep(Render()->CreateNewActor(
        (std::filesystem::current_path() / "actor.act").string().c_str(), 0));
    ASSERT_NE(actor, nullptr);
    const auto* newer = Zel::UnwrapInterface<Zel::NewActor>(actor);
    ASSERT_NE(newer, nullptr) << "a NewActor behind the interface";
    for (std::uint32_t n = 0; n < ZelModelGen::kActorPartCount; ++n)
        ASSERT_TRUE(actor->SetBodyPart(static_cast<std::int32_t>(n),
                                       ("part" + std::to_string(n) + ".bp4").c_str()));
    std::vector<std::uint32_t> skinning;
    for (std::uint32_t n = 0; n < ZelModelGen::kActorPartCount; ++n) {
        ASSERT_EQ(newer->GetSlotSubEntities(n).size(), 1u) << n;
        const Zel::Material* copy = newer->GetSlotSubEntities(n)[0]->GetOwnMaterial();
        ASSERT_NE(copy, nullptr) << n;
        EXPECT_EQ(copy->GetName(), "part" + std::to_string(n) + "_0");
        EXPECT_EQ(copy->GetPass(0)->diffuse[0], ZelModelGen::ActorPartRed(n)) << n;
        skinning.push_back(copy->GetPass(0)->skinningType);
    }

    ZelI::IMaterial* material = LoadGivenMaterial("0.9 0.2 0.2");
    ASSERT_NE(material, nullptr);
    actor->SetMaterial(material);
    for (std::uint32_t n = 0; n < ZelModelGen::kActorPartCount; ++n) {
        const Zel::Material* own = newer->GetSlotSubEntities(n)[0]->GetOwnMaterial();
        ASSERT_NE(own, nullptr) << n;
        EXPECT_NE(own, Zel::UnwrapInterface<Zel::Material>(material)) << n << ": a copy of its own";
        ASSERT_NE(own->GetPass(0), nullptr) << n;
        EXPECT_FLOAT_EQ(own->GetPass(0)->diffuse[0], 0.9f) << n;
        EXPECT_EQ(own->GetPass(0)->skinningType, skinning[n]) << n;
    }
    actor->Show();
    EXPECT_GT(DrawToFile({actor}, Path("newer.png")), 0u);
}

// Pushed actors are culled by their world box, which must hold every posed part: a view of the
// head alone, or of the outstretched hand, still draws the actor; a view past it does not.
TEST_F(ActorFrameTest, AnActorIsCulledOnlyWhenNoneOfItsPartsIsInView) {
    ZelI::IActor* actor = Dressed();
    ASSERT_NE(actor, nullptr);
    const float place[3] = {0.5f, 0.0f, 0.0f};
    actor->SetPosition(place);
    actor->UpdateFrame(0.0f);
    struct Case {
        const char* view;
        float eye[3];
        float at[3];
        bool drawn;
    };
    const Case cases[] = {
        {"whole body", {1.4f, -1.9f, 1.2f}, {0.5f, 0.0f, 0.85f}, true},
        {"head", {0.5f, -0.6f, 1.65f}, {0.5f, 0.01f, 1.65f}, true},
        {"left hand", {1.2f, -0.5f, 1.52f}, {1.2f, 0.0f, 1.52f}, true},
        {"above the head", {0.5f, -0.6f, 2.6f}, {0.5f, 0.01f, 2.6f}, false},
    };
    Render()->SetCameraFov(30.0f, 1.0f, 0.1f, 50.0f);
    const float up[3] = {0, 0, 1};
    for (const Case& c : cases) {
        Render()->LookAt(c.eye, c.at, up);
        EXPECT_EQ(DrawToFile({actor}, Path("view.png")) > 0, c.drawn) << c.view;
    }
}

// A host picks a dressed actor the way it picks a model: after a frame in the window, a
// selection over one of its body parts (rectangle or ray) records the value offered with the
// actor; one over the sky beside it records nothing.
TEST_F(ActorFrameTest, ASelectionPicksAnActorByItsBodyParts) {
    ZelI::IActor* actor = Dressed();
    ASSERT_NE(actor, nullptr);
    Render()->SetCameraFov(60.0f, 64.0f / 48.0f, 0.1f, 50.0f);
    actor->UpdateFrame(0.0f);
    Render()->FrameBegin();
    Render()->Clear();
    for (ZelI::ILight* light : {static_cast<ZelI::ILight*>(nullptr), lamp_}) {
        Render()->PushNewPipe(light ? 2 : 0, reinterpret_cast<std::intptr_t>(light), 0, 0, 0);
        Render()->PushToPipe(actor);
        Render()->ProcessCurrentPipe();
        Render()->RenderPushedPipes();
        Render()->CleanPushedObjsAndSubModels();
    }
    Render()->FrameEnd();
    Render()->SwapBuffer();

    float view[16], projection[16];
    Render()->GetViewMatrix(view);
    Render()->GetProjectionMatrix(projection);
    const float chest[3] = {0.0f, 0.0f, 1.1f};
    float screen[3] = {};
    Render()->WorldToScreen(chest, projection, view, 0, 0, 64, 48, 0, 1, screen);
    std::shared_ptr<Win32Window> window = Window();
    ASSERT_NE(window, nullptr);
    // The centre of the drawn part nearest to where the chest projects.
    const std::uint32_t skyPixel = window->Pixel(0, 0);
    const auto drawn = [&](int px, int py) {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (window->Pixel(px + dx, py + dy) == skyPixel)
                    return false;
        return true;
    };
    int x = -1, y = -1, best = 1 << 30;
    for (int py = 1; py < 47; ++py)
        for (int px = 1; px < 63; ++px) {
            const int d = (px - int(screen[0])) * (px - int(screen[0])) +
                          (py - int(screen[1])) * (py - int(screen[1]));
            if (d < best && drawn(px, py)) {
                best = d;
                x = px;
                y = py;
            }
        }
    ASSERT_GE(x, 0) << "the actor's parts are drawn";
    ASSERT_EQ(window->Pixel(2, 2), skyPixel) << "nothing drawn in the top-left corner";

    struct Case {
        const char* what;
        std::array<int, 4> rect;
        int keep;
        std::vector<std::intptr_t> picked;
    };
    const Case cases[] = {
        {"rectangle over a part", {x - 1, y - 1, x + 1, y + 1}, 0, {7}},
        {"ray through a part", {x - 1, y - 1, x + 1, y + 1}, 1, {7}},
        {"rectangle over the sky", {0, 0, 3, 3}, 0, {}},
        {"ray through the sky", {0, 0, 3, 3}, 1, {}},
    };
    for (const Case& c : cases) {
        int keep = c.keep;
        ASSERT_EQ(Render()->SelectInRect(c.rect.data(), &keep), 1) << c.what;
        Render()->TestObject(actor, 7);
        void* results[4] = {};
        const int count = Render()->GetSelectResults(results, 4);
        std::vector<std::intptr_t> picked;
        for (int i = 0; i < count; ++i)
            picked.push_back(reinterpret_cast<std::intptr_t>(results[i]));
        EXPECT_EQ(picked, c.picked) << c.what;
    }
}

}  // namespace
}  // namespace ZelTest
