// Characters as a host drives them through the render interface: the skirt simulated while cloth
// is on and physics steps, pinch following a reloaded configuration, body textures let go once
// the recycle bin is cleared, the newer character's ".bp5" parts and ".bp3" refusals alike on
// every road, the actor limit decided within each frame for the light pipes too, a walking
// actor standing where its node is with foot locking on or off, a foot planted anew as a fade
// begins staying where it stands, and a fade's hold ending as the next action becomes current.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Core/GlobalConfigManager.h"
#include "Core/LogDispatch.h"
#include "Core/QueueMode.h"
#include "Core/threadio.h"
#include "Core/threadmng.h"
#include "Entity/Character/Actor.h"
#include "Entity/Character/ActorFootLock.h"
#include "Entity/Character/Cloth.h"
#include "Entity/Character/NewActor.h"
#include "Entity/Character/PinchState.h"
#include "Entity/Scene/SubEntity.h"
#include "Entity/Texture/TextureManager.h"
#include "Entity/Texture/TexturePool.h"
#include "Host/RCInterfaceImpl.h"
#include "Interface/IActor.h"
#include "Interface/IAnimationChannel.h"
#include "Interface/IEngineMonitor.h"
#include "Interface/IGlobalConfig.h"
#include "Interface/IGlobalEnvironment.h"
#include "Interface/ILight.h"
#include "Interface/IProxyFactory.h"
#include "Interface/IShader.h"
#include "Interface/ITexture.h"
#include "Interface/ZelEngine.h"
#include "fixtures/ConfigFixtures.h"
#include "modelgen/ActorRecipe.h"
#include "modelgen/BipedRecipe.h"
#include "modelgen/CompressedActionFile.h"
#include "modelgen/Recipes.h"
#include "tests/Host/WorkerSteps.h"
#include "Physics/BoundBase.h"
#include "Physics/PhxCloth.h"
#include "support/LogCapture.h"
#include "tests/Host/ActorFrameFixture.h"
#include "tests/Host/PinchConfigFiles.h"

namespace ZelTest {
namespace {

constexpr float kNear = 1e-4f;

// The roads a host sets a part by: SetBodyPart or SetBodyPartEx, in direct or queued mode.
struct SetRoad {
    const char* road;
    std::uint32_t queueMode;
    bool ex;  // SetBodyPartEx, else SetBodyPart
};
constexpr SetRoad kSetRoads[] = {
    {"direct set", 0, false},
    {"queued set", 1, false},
    {"direct mode, SetBodyPartEx", 0, true},
    {"queued mode, SetBodyPartEx", 1, true},
};

class CharacterHostTest : public ActorFrameFixture {
protected:
    void TearDown() override {
        Zel::SetQueueMode(0);
        Render()->SetPhysicsEnabled(0);
        Zel::PinchState::ResetConfiguration();
        ActorFrameFixture::TearDown();
    }
    ZelI::IActor* MakeNewActor() {
        return Keep(Render()->CreateNewActor(
            (std::filesystem::current_path() / "actor.act").string().c_str(), 0));
    }
    // The female pinch configuration the host loads through its configuration proxy.
    ZelI::IGlobalConfigProxy* ConfigProxy() {
        if (!factory_)
            factory_.reset(CreateIProxyFactory());
        return factory_ ? factory_->GetGlobalEnvironment()->GetGlobalConfig() : nullptr;
    }
    bool LoadPinch(const std::string& ops) { return LoadFemalePinch(*ConfigProxy(), ops); }
    static std::string Op(const char* id, const char* bone, const char* property, float min,
                          float max) {
        return std::string("<pinchop id=\"") + id + "\"><bone name=\"" + bone + "\"><property>" +
               property + "</property><min>" + std::to_string(min) + "</min><max>" +
               std::to_string(max) + "</max></bone></pinchop>";
    }
    // How far the bone stands from where it stood, as the actor's last update posed it (its skin
    // matrix moves with it).
    static std::array<float, 3> BoneAt(ZelI::IActor& actor, const char* bone) {
        const float* m =
            actor.GetBoneSkinMatrix(static_cast<std::uint32_t>(ZelModelGen::ActorBoneIndex(bone)));
        return {m[3], m[7], m[11]};
    }
    // The physics cloth of the figure's skirt (slot 14), null when it is not simulated.
    static Zel::PhxCloth* Skirt(ZelI::IActor* actor) {
        Zel::PhxCloth* skirt = nullptr;
        for (const Zel::SubEntity* sub :
             Zel::UnwrapInterface<Zel::Actor>(actor)->GetSlotSubEntities(14))
            if (const auto* piece = dynamic_cast<const Zel::Cloth*>(sub->GetMesh()))
                skirt = skirt ? skirt : piece->GetPhysicsCloth();
        return skirt;
    }
    // The cloth's particle positions, x, y, z each; none without a cloth.
    static std::vector<float> Particles(Zel::PhxCloth* cloth) {
        std::vector<float> out;
        const auto* bytes =
            cloth ? static_cast<const std::uint8_t*>(cloth->GetVertexBuffer()) : nullptr;
        for (std::int32_t v = 0; bytes && v < cloth->GetVertexCount(); ++v) {
            float p[3];
            std::memcpy(p, bytes + std::size_t(v) * std::size_t(cloth->GetVertexStride()),
                        sizeof p);
            out.insert(out.end(), p, p + 3);
        }
        return out;
    }
    static float Moved(const std::array<float, 3>& now, const std::array<float, 3>& was) {
        return std::hypot(now[0] - was[0], now[1] - was[1], now[2] - was[2]);
    }
    // The block the host's foot-lock command reads the nine thresholds from (byte 4 on).
    static std::array<float, 10> ThresholdBlock(const Zel::FootLockParams& p) {
        return {0.0f,
                p.rootHeightLimit,
                p.rootSpeed,
                p.footSpeed,
                p.predictedHeightGap,
                p.footHeight,
                p.directionAgreement,
                p.footSpreadLimit,
                p.currentHeightGap,
                p.liftedFoot};
    }
    // The "stride" action beside the recipe's idle and walk, in every figure's action tree, the
    // action library opened again: a one-second still pose that tracks every bone from the feet
    // up to the root, with the right thigh turned 10 degrees about y, so that the right foot
    // stands in under the body and a little higher than the left.
    void WriteStride() {
        const std::vector<ZelModelGen::BipedBone> biped = ZelModelGen::BipedSkeleton();
        const auto positionOf = [&biped](const std::string& name) {
            for (const ZelModelGen::BipedBone& b : biped)
                if (b.name == name)
                    return b.position;
            return ZelModelGen::Vec3{};
        };
        ZelModelGen::CompressedActionDesc stride;
        stride.length = 1.0f;
        stride.frameCount = 31;
        for (const ZelModelGen::BipedBone& b : biped) {
            if (b.name != "Bip01" && b.name.find("Pelvis") == std::string::npos &&
                b.name.find("Thigh") == std::string::npos &&
                b.name.find("Calf") == std::string::npos &&
                b.name.find("Foot") == std::string::npos)
                continue;
            const ZelModelGen::Vec3 parent =
                b.parent.empty() ? ZelModelGen::Vec3{} : positionOf(b.parent);
            const float half = b.name == "Bip01 R Thigh" ? -0.5f * 0.1745f : 0.0f;
            ZelModelGen::CompressedTrackDesc track;
            track.boneIndex = static_cast<std::uint32_t>(ZelModelGen::ActorBoneIndex(b.name));
            track.frameInterval = 1.0f / 30.0f;
            track.positions.assign(
                31, {b.position.x - parent.x, b.position.y - parent.y, b.position.z - parent.z});
            track.rotations.assign(31, {0.0f, std::sin(half), 0.0f, std::cos(half)});
            stride.tracks.push_back(track);
        }
        ASSERT_TRUE(ZelModelGen::WriteCompressedActionFile(stride).Save("stride.ac6"));
        for (const char* figure : {"boy_fig.fig", "girl_fig.fig", "boy_NF_8_fig.fig",
                                   "girl_NF_8_fig.fig", "new_boy_fig.fig", "new_girl_fig.fig"})
            std::ofstream(std::string(figure) + ".xml", std::ios::binary)
                << "<DANCE><FigNode RootFigFileName=\"" << figure
                << "\"/><ActionNode><Item id=\"idle\" file=\"idle.ac6\"/>"
                   "<Item id=\"walk\" file=\"walk.ac6\"/>"
                   "<Item id=\"stride\" file=\"stride.ac6\"/></ActionNode></DANCE>\n";
        ASSERT_TRUE(Render()->OpenActionLib("actions.xml"));
    }
    // Where the fading actors stand: a dressed actor the host placed at kFadePlace and turned a
    // quarter about z, its channel 0 set to cross-fade for 0.8 s; null when it was not made.
    static constexpr float kFadePlace[3] = {5.0f, 2.0f, 0.0f};
    ZelI::IActor* PlacedFadingActor() {
        ZelI::IActor* actor = Dressed();
        if (!actor)
            return nullptr;
        const float quarter[4] = {0.0f, 0.0f, std::sin(0.7854f), std::cos(0.7854f)};
        actor->SetPosition(kFadePlace);
        actor->SetOrientation(quarter);
        if (ZelI::IAnimationChannel* channel = actor->GetChannel(0))
            channel->SetCrossFadeTime(0.8f);
        return actor;
    }
    // One frame whose pipes come in the order given (null: the ambient pipe, else a light's
    // pipe), each holding the actors; answers the draw calls it took.
    unsigned long long FrameOfPipes(const std::vector<ZelI::ILight*>& pipes,
                                    const std::vector<ZelI::IActor*>& actors) {
        const auto before = DrawCalls();
        PipesFrame(pipes, [&] {
            for (ZelI::IActor* actor : actors) Render()->PushToPipe(actor);
        });
        return DrawCalls() - before;
    }
    void SetActorLimit(std::int32_t actors) { G()->GetConfigManager()->SetValue(70, actors); }

    ProxyFactoryPtr factory_;
};

// ---- Cloth ------------------------------------------------------------------------------------

// With physics available and switched on and cloth on, the figure's skirt rests while the cloth
// starts up and is simulated after it: two seconds of walking with the host stepping physics
// move its particles.
TEST_F(CharacterHostTest, TheSkirtIsSimulatedWhileClothIsOnAndPhysicsSteps) {
    ASSERT_TRUE(G()->GetSceneManager()->IsPhysicsAvailable());
    SaveFigureRecipe();
    const float gravity[3] = {0.0f, 0.0f, -9.8f};
    Render()->SetGravity(gravity);
    Render()->SetPhysicsEnabled(1);
    Render()->SetClothEnabled(true);
    ZelI::IActor* actor = Dressed();
    ASSERT_NE(actor, nullptr);
    Zel::PhxCloth* skirt = Skirt(actor);
    ASSERT_NE(skirt, nullptr) << "the skirt is simulated";
    const auto particles = [skirt] { return Particles(skirt); };
    ASSERT_EQ(actor->GetChannel(0)->PlayAction("walk", true), 0);
    actor->UpdateFrame(0.0f);
    const std::vector<float> before = particles();
    ASSERT_FALSE(before.empty());
    for (int frame = 0; frame < 60; ++frame) {
        actor->UpdateFrame(0.033f);
        EXPECT_EQ(Render()->StepPhysics(33), 1);
    }
    const std::vector<float> after = particles();
    ASSERT_EQ(after.size(), before.size());
    float moved = 0.0f;
    for (std::size_t i = 0; i < after.size(); ++i)
        moved = std::max(moved, std::fabs(after[i] - before[i]));
    EXPECT_GT(moved, 0.01f) << "the skirt's particles moved";
}

// The simulated skirt of a part set through the loading thread starts where the actor stands
// when the part is taken, as a part set at once there does, though the host moved the actor after
// the loading thread's steps.
TEST_F(CharacterHostTest, AQueuedPartsSkirtStartsWhereTheActorStandsWhenItIsTaken) {
    ASSERT_TRUE(G()->GetSceneManager()->IsPhysicsAvailable());
    SaveFigureRecipe();
    Render()->SetPhysicsEnabled(1);
    Render()->SetClothEnabled(true);
    Render()->GetGlobalConfig()->SetValue(64, 1);  // actors follow the host's moves
    const std::string file = (std::filesystem::current_path() / "actor.act").string();
    const float there[3] = {3.0f, 1.0f, 0.0f};
    const auto skirtParticles = [](ZelI::IActor* actor) { return Particles(Skirt(actor)); };

    ZelI::IActor* direct = Keep(Render()->CreateActor(file.c_str(), 0, 0));
    ASSERT_NE(direct, nullptr);
    direct->SetPosition(there);
    ASSERT_TRUE(direct->SetBodyPart(5, "part5.bp3"));
    const std::vector<float> expected = skirtParticles(direct);
    ASSERT_FALSE(expected.empty()) << "the skirt is simulated";

    ZelI::IActor* queued = Keep(Render()->CreateActor(file.c_str(), 0, 0));
    ASSERT_NE(queued, nullptr);
    const std::int32_t id = queued->SetBodyPartEx(5, "part5.bp3", 0);
    ASSERT_GT(id, 0);
    Zel::threadio* worker = Zel::threadmng::GetInstance()->GetThread(0);
    ASSERT_NE(worker, nullptr);
    PumpToBeforeFirstStep(*Render(), *worker, static_cast<std::uint32_t>(id));
    for (int step = 0; step < 2; ++step) {  // the part's load, then its physics cloth
        Render()->GetTaskState(static_cast<std::uint32_t>(id));
        ASSERT_EQ(worker->WaitForPark(INFINITE), 1);
    }
    queued->SetPosition(there);
    DrainWorker(*Render());
    const std::vector<float> taken = skirtParticles(queued);
    ASSERT_EQ(taken.size(), expected.size());
    float apart = 0.0f;
    for (std::size_t i = 0; i < taken.size(); ++i)
        apart = std::max(apart, std::fabs(taken[i] - expected[i]));
    EXPECT_LT(apart, 1e-3f) << "the skirt starts where the actor stands";
}

// A part replaced by a file that does not load goes whole, with its cloth: on every road the
// figure then wears neither the skirt's part nor its cloth, and draws as the figure with that part
// taken off.
TEST_F(CharacterHostTest, APartReplacedByAFileThatDoesNotLoadTakesItsClothAlong) {
    ASSERT_TRUE(G()->GetSceneManager()->IsPhysicsAvailable());
    SaveFigureRecipe();
    Render()->SetPhysicsEnabled(1);
    Render()->SetClothEnabled(true);
    constexpr std::uint32_t kSkirted = 5, kSkirt = kSkirted + Zel::Actor::kPartCount;
    ZelI::IActor* bare = Dressed();
    ASSERT_NE(bare, nullptr);
    ASSERT_FALSE(Zel::UnwrapInterface<Zel::Actor>(bare)->GetSlotSubEntities(kSkirt).empty())
        << "the figure wears its skirt";
    bare->RemoveBodyPart(kSkirted);
    const auto bareDraws = DrawToFile({bare}, Path("bare.png"));
    ASSERT_GT(bareDraws, 0u);
    for (const SetRoad& c : kSetRoads) {
        SCOPED_TRACE(c.road);
        ZelI::IActor* actor = Dressed();
        ASSERT_NE(actor, nullptr);
        const Zel::Actor* worn = Zel::UnwrapInterface<Zel::Actor>(actor);
        ASSERT_EQ(worn->GetBodyPartName(kSkirt), "part5_cloth.bp3");
        Zel::SetQueueMode(c.queueMode);
        if (c.ex)
            EXPECT_GT(actor->SetBodyPartEx(kSkirted, "missing5.bp3", 0), 0);
        else
            actor->SetBodyPart(kSkirted, "missing5.bp3");
        DrainWorker(*Render());
        Zel::SetQueueMode(0);
        EXPECT_EQ(worn->GetBodyPartGeometry(kSkirted), nullptr);
        EXPECT_TRUE(worn->GetSlotSubEntities(kSkirted).empty());
        EXPECT_EQ(worn->GetBodyPartName(kSkirt), "");
        EXPECT_TRUE(worn->GetSlotSubEntities(kSkirt).empty());
        EXPECT_EQ(Skirt(actor), nullptr);
        EXPECT_EQ(DrawToFile({actor}, Path("replaced.png")), bareDraws);
    }
}

// ---- Pinch ------------------------------------------------------------------------------------

// A reloaded configuration pinches the bones it names now; a reload that fails leaves every
// actor the configuration it had, and says so.
TEST_F(CharacterHostTest, AReloadedPinchConfigurationMovesTheBonesItNames) {
    ASSERT_TRUE(LoadPinch(Op("STATURE_HEIGHT", "Bip01 Spine", "localPos.x", -0.2f, 0.4f)));
    ZelI::IActor* actor = Dressed();
    ASSERT_NE(actor, nullptr);
    actor->UpdateFrame(0.0f);
    const auto spine = BoneAt(*actor, "Bip01 Spine"), head = BoneAt(*actor, "Bip01 Head");
    actor->SetPinchValue(0, 1.0f);
    actor->UpdateFrame(0.0f);
    EXPECT_NEAR(Moved(BoneAt(*actor, "Bip01 Spine"), spine), 0.4f, kNear) << "the spine first";

    ASSERT_TRUE(LoadPinch(Op("STATURE_HEIGHT", "Bip01 Head", "localPos.y", -0.2f, 0.3f)));
    actor->UpdateFrame(0.0f);
    EXPECT_NEAR(Moved(BoneAt(*actor, "Bip01 Spine"), spine), 0.0f, kNear) << "the spine no more";
    const auto pinched = BoneAt(*actor, "Bip01 Head");
    EXPECT_NEAR(Moved(pinched, head), 0.3f, kNear) << "the head now";

    EXPECT_FALSE(ConfigProxy()->LoadPinchConfig(false, "pinch/missing.xml"));
    EXPECT_NE(Log().find("Pinch configuration pinch/missing.xml not loaded"), std::string::npos);
    actor->UpdateFrame(0.0f);
    EXPECT_NEAR(Moved(BoneAt(*actor, "Bip01 Head"), pinched), 0.0f, kNear)
        << "the configuration it had";
}

// What the host set on an actor's bones, a pinch or a bone's scale, holds when a face of another
// figure brings the actor another skeleton: the actor stands as one that wore that face when
// the host set it.
TEST_F(CharacterHostTest, BoneSettingsHoldOverAFaceOfAnotherFigure) {
    ASSERT_TRUE(LoadPinch(Op("STATURE_HEIGHT", "Bip01 Spine", "localPos.x", -0.2f, 0.4f)));
    Render()->SetBoneScaleEnabled(1);
    const float longer[2] = {1.5f, 0.75f};  // along the bone, across it
    struct Setting {
        const char* what;
        const char* bone;
        std::function<void(ZelI::IActor&)> set;
    };
    const Setting settings[] = {
        {"pinch", "Bip01 Spine", [](ZelI::IActor& a) { a.SetPinchValue(0, 1.0f); }},
        {"bone scale", "Bip01 L Calf",
         [&longer](ZelI::IActor& a) { a.ApplyBoneScale(longer, "Bip01 L Calf"); }},
    };
    const std::pair<const char*, const char*> faces[] = {{"part2.bp3", "face8.bp3"},
                                                         {"face8.bp3", "part2.bp3"}};
    for (const Setting& setting : settings) {
        const auto bone = static_cast<std::uint32_t>(ZelModelGen::ActorBoneIndex(setting.bone));
        for (const auto& [before, after] : faces) {
            SCOPED_TRACE(std::string(setting.what) + ", " + before + " then " + after);
            ZelI::IActor* changed = Dressed();
            ZelI::IActor* worn = Dressed();
            ASSERT_TRUE(changed && worn);
            ASSERT_TRUE(changed->SetBodyPart(2, before));
            ASSERT_TRUE(worn->SetBodyPart(2, after));
            worn->UpdateFrame(0.0f);
            std::vector<float> unset(worn->GetBoneSkinMatrix(bone), worn->GetBoneSkinMatrix(bone) + 16);
            setting.set(*changed);
            setting.set(*worn);
            ASSERT_TRUE(changed->SetBodyPart(2, after));
            changed->UpdateFrame(0.0f);
            worn->UpdateFrame(0.0f);
            const float* a = changed->GetBoneSkinMatrix(bone);
            const float* b = worn->GetBoneSkinMatrix(bone);
            float shown = 0.0f;
            for (int k = 0; k < 16; ++k) {
                shown += std::fabs(b[k] - unset[std::size_t(k)]);
                EXPECT_NEAR(a[k], b[k], 1e-4f) << "element " << k;
            }
            EXPECT_GT(shown, 0.1f) << "the setting shows on the actor that wore the face";
        }
    }
    Render()->SetBoneScaleEnabled(0);
}

// A face whose figure the skeleton manager does not hold (the host let the action trees go)
// leaves the actor without a skeleton; once the trees are back the actor stands on the face's
// figure, as one dressed then does, and walks by that figure's tree, on either road. The face's
// figure walks with the idle's keys here, so that the figure a character stands on shows.
TEST_F(CharacterHostTest, AFaceWornWhileTheActionTreesAreAwayBringsItsFigureOnceTheyAreBack) {
    for (const char* figure : {"boy_NF_8_fig.fig", "girl_NF_8_fig.fig"})
        std::ofstream(std::string(figure) + ".xml", std::ios::binary)
            << "<DANCE><FigNode RootFigFileName=\"" << figure
            << "\"/><ActionNode><Item id=\"idle\" file=\"idle.ac6\"/>"
               "<Item id=\"walk\" file=\"idle.ac6\"/></ActionNode></DANCE>\n";
    ProxyFactoryPtr factory(CreateIProxyFactory());
    const auto pose = [](ZelI::IActor& actor) {
        ZelI::IAnimationChannel* channel = actor.GetChannel(0);
        EXPECT_EQ(channel ? channel->PlayTreeAction("walk", true) : 1, 0);
        if (channel)
            channel->Release();
        for (int step = 0; step < 3; ++step) actor.UpdateFrame(0.2f);
        std::vector<float> out;
        for (std::uint32_t bone = 0; bone < 70; ++bone)
            if (const float* m = actor.GetBoneWorldMatrix(bone))
                out.insert(out.end(), m, m + 16);
        return out;
    };
    const auto differs = [](const std::vector<float>& a, const std::vector<float>& b) {
        float most = a.size() == b.size() ? 0.0f : 1.0f;
        for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
            most = std::max(most, std::fabs(a[i] - b[i]));
        return most;
    };
    for (const int queued : {0, 1}) {
        SCOPED_TRACE(queued ? "queued" : "direct");
        ASSERT_TRUE(Render()->OpenActionLib("actions.xml"));
        Zel::SetQueueMode(queued);
        factory->GetGlobalEnvironment()->ReleaseActionTrees();
        // Released at the end of the road: nothing holds the face's figure on the next one.
        ZelI::IActor* early = Dressed(false);
        ASSERT_NE(early, nullptr);
        EXPECT_TRUE(early->SetBodyPart(2, "face8.bp3"));
        ASSERT_TRUE(Render()->OpenActionLib("actions.xml"));
        ZelI::IActor* late = Dressed(false);
        ZelI::IActor* plain = Dressed(false);
        ASSERT_NE(late, nullptr);
        ASSERT_NE(plain, nullptr);
        EXPECT_TRUE(late->SetBodyPart(2, "face8.bp3"));
        const std::vector<float> walked = pose(*late);
        EXPECT_GT(differs(walked, pose(*plain)), 0.01f) << "the face's figure must show";
        EXPECT_LT(differs(pose(*early), walked), 1e-5f);
        for (ZelI::IActor* actor : {early, late, plain}) actor->Release();
        Zel::SetQueueMode(0);
    }
}

// Resetting the bone matrices leaves bone scaling on while the actor's pinch needs it: a pinched
// head size still shows in the head's scale.
TEST_F(CharacterHostTest, ResettingTheBoneMatricesKeepsThePinchsScaling) {
    ASSERT_TRUE(LoadPinch(Op("HEAD_SIZE", "Bip01 Head", "localSca.x", -0.5f, 0.5f) +
                          Op("HEAD_SIZE", "Bip01 Head", "localSca.y", -0.5f, 0.5f) +
                          Op("HEAD_SIZE", "Bip01 Head", "localSca.z", -0.5f, 0.5f)));
    ZelI::IActor* actor = Dressed();
    ASSERT_NE(actor, nullptr);
    const auto head = static_cast<std::uint32_t>(ZelModelGen::ActorBoneIndex("Bip01 Head"));
    actor->SetPinchValue(1, 1.0f);
    for (const bool reset : {false, true}) {
        if (reset)
            actor->ResetBoneMatrices();
        actor->UpdateFrame(0.0f);
        float scale[3] = {0.0f, 0.0f, 0.0f};
        actor->GetBoneScale(head, scale);
        for (float s : scale) EXPECT_NEAR(s, 1.5f, 1e-3f) << "reset " << reset;
    }
}

// ---- The newer character's roads ---------------------------------------------------------------

// A clone of a newer character wearing a ".bp5" part takes the part as a set would: drawn with
// the clone's own library copies, with its cloth companion.
TEST_F(CharacterHostTest, ANewerCharactersCloneTakesItsBp5PartWithItsCloth) {
    const std::filesystem::path above = std::filesystem::current_path().parent_path();
    std::filesystem::create_directories(above / "newbpoutput");
    for (const ZelModelGen::RecipeFile& f : ZelModelGen::ActorBp5Files())
        ASSERT_TRUE(f.file.Save((above / f.name).string())) << f.name;
    const std::uint32_t part = ZelModelGen::kActorBp5ClothPart;
    const std::uint32_t clothSlot = part + Zel::Actor::kPartCount;
    const std::string name = "part" + std::to_string(part) + ".bp5";
    ZelI::IActor* source = MakeNewActor();
    ZelI::IActor* clone = MakeNewActor();
    ASSERT_TRUE(source && clone);
    ASSERT_TRUE(source->SetBodyPart(static_cast<std::int32_t>(part), name.c_str()));
    const Zel::NewActor* set = Zel::UnwrapInterface<Zel::NewActor>(source);
    ASSERT_FALSE(set->GetBodyPartName(clothSlot).empty()) << "the set part has its cloth";

    EXPECT_EQ(clone->CloneFrom(source), 1);
    Zel::NewActor* cloned = Zel::UnwrapInterface<Zel::NewActor>(clone);
    EXPECT_EQ(cloned->GetBodyPartName(part), name);
    EXPECT_EQ(cloned->GetBodyPartName(clothSlot), set->GetBodyPartName(clothSlot));
    EXPECT_EQ(cloned->GetSlotSubEntities(clothSlot).size(),
              set->GetSlotSubEntities(clothSlot).size());
    EXPECT_FALSE(cloned->GetSlotSubEntities(clothSlot).empty()) << "the cloth is worn";
    ASSERT_FALSE(cloned->GetSlotSubEntities(part).empty());
    for (const Zel::SubEntity* piece : cloned->GetSlotSubEntities(part))
        EXPECT_EQ(
            cloned->GetMaterialLibrary().GetMaterials().count(piece->GetOwnMaterial()->GetName()),
            1u)
            << "drawn with the clone's library copy";
}

// A ".bp5" part whose cloth is simulated hangs the cloth's sphere on the named bone for the cloth
// to collide with, filed by the cloth's slot; taking the part off takes it away. Without physics
// nothing is hung.
TEST_F(CharacterHostTest, ASimulatedBp5ClothHangsItsSphereUntilThePartGoes) {
    const std::filesystem::path above = std::filesystem::current_path().parent_path();
    std::filesystem::create_directories(above / "newbpoutput");
    for (const ZelModelGen::RecipeFile& f : ZelModelGen::ActorBp5Files())
        ASSERT_TRUE(f.file.Save((above / f.name).string())) << f.name;
    ASSERT_TRUE(G()->GetSceneManager()->IsPhysicsAvailable());
    const std::uint32_t part = ZelModelGen::kActorBp5ClothPart;
    const std::uint32_t clothSlot = part + Zel::Actor::kPartCount;
    const std::string name = "part" + std::to_string(part) + ".bp5";
    Render()->SetClothEnabled(true);
    struct Case {
        const char* what;
        int physics;
        std::size_t spheres;
    };
    const Case cases[] = {{"physics on", 1, 1}, {"physics off", 0, 0}};
    for (const Case& c : cases) {
        Render()->SetPhysicsEnabled(c.physics);
        ZelI::IActor* actor = MakeNewActor();
        ASSERT_NE(actor, nullptr) << c.what;
        const Zel::NewActor* inner = Zel::UnwrapInterface<Zel::NewActor>(actor);
        const std::size_t before = inner->GetBoneBounds().size();
        ASSERT_TRUE(actor->SetBodyPart(static_cast<std::int32_t>(part), name.c_str())) << c.what;
        ASSERT_FALSE(inner->GetSlotSubEntities(clothSlot).empty()) << c.what;
        std::size_t hung = 0;
        for (const Zel::BoundBase* bound : inner->GetBoneBounds())
            if (bound->GetIdentifier() == clothSlot && bound->GetName() == "Bip01 Spine")
                ++hung;
        EXPECT_EQ(hung, c.spheres) << c.what;
        EXPECT_EQ(inner->GetBoneBounds().size(), before + c.spheres) << c.what;
        actor->RemoveBodyPart(static_cast<std::int32_t>(part));
        EXPECT_EQ(inner->GetBoneBounds().size(), before) << c.what << ": taken off with the part";
    }
}

// A newer character cloned from an older actor takes the copy under its own part rules: it wears
// none of the source's ".bp3" parts, refused with the set's message.
TEST_F(CharacterHostTest, ANewerCharacterClonedFromAnOlderActorRefusesItsBp3Parts) {
    ZelI::IActor* source = Dressed();
    ZelI::IActor* clone = MakeNewActor();
    ASSERT_TRUE(source && clone);
    LogCapture log;
    EXPECT_EQ(clone->CloneFrom(source), 1);
    EXPECT_EQ(log.CountKind(Zel::LOG_ENGINE_INIT, "Error : new actor set bp3 bodypart"), 9);
    const Zel::NewActor* cloned = Zel::UnwrapInterface<Zel::NewActor>(clone);
    for (std::uint32_t n = 0; n < Zel::Actor::kPartCount; ++n) {
        EXPECT_EQ(cloned->GetBodyPartGeometry(n), nullptr) << n;
        EXPECT_TRUE(cloned->GetSlotSubEntities(n).empty()) << n;
    }
    EXPECT_EQ(DrawToFile({clone}, Path("clone.png")), 0u);
}

// A copy takes its source's pinch, on both roads, and a copy onto a pinched actor leaves none of
// its own pinch behind: the spine stands where the source's does.
TEST_F(CharacterHostTest, ACopyOfAnActorTakesItsSourcesPinch) {
    ASSERT_TRUE(LoadPinch(Op("STATURE_HEIGHT", "Bip01 Spine", "localPos.x", -0.2f, 0.4f)));
    ZelI::IActor* plain = Dressed();
    ASSERT_NE(plain, nullptr);
    plain->UpdateFrame(0.0f);
    const auto unpinched = BoneAt(*plain, "Bip01 Spine");
    struct Case {
        const char* road;
        bool clone;    // IModel::Clone, else CloneFrom onto a dressed actor
        float source;  // the source's pinch value
        float target;  // CloneFrom: the target's own value before
        float moved;   // how far the copy's spine stands from the unpinched one
    };
    const Case cases[] = {
        {"CloneFrom", false, 1.0f, 0.0f, 0.4f},
        {"CloneFrom onto a pinched actor", false, 0.0f, -1.0f, 0.0f},
        {"Clone", true, 1.0f, 0.0f, 0.4f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.road);
        ZelI::IActor* source = Dressed();
        ASSERT_NE(source, nullptr);
        if (c.source != 0.0f)
            source->SetPinchValue(0, c.source);
        ZelI::IActor* copy = nullptr;
        if (c.clone) {
            copy = dynamic_cast<ZelI::IActor*>(Keep(source->Clone()));
        } else {
            copy = Dressed();
            ASSERT_NE(copy, nullptr);
            if (c.target != 0.0f)
                copy->SetPinchValue(0, c.target);
            EXPECT_EQ(copy->CloneFrom(source), 1);
        }
        ASSERT_NE(copy, nullptr);
        source->UpdateFrame(0.0f);
        copy->UpdateFrame(0.0f);
        EXPECT_NEAR(Moved(BoneAt(*copy, "Bip01 Spine"), unpinched), c.moved, kNear);
        EXPECT_NEAR(Moved(BoneAt(*copy, "Bip01 Spine"), BoneAt(*source, "Bip01 Spine")), 0.0f,
                    kNear);
    }
}

// A copy takes its source's sex with its pinch: the copy pinches by the configuration of the
// source's sex, whatever the sex it was made with and pinched by before, on both roads.
TEST_F(CharacterHostTest, ACopyOfAnActorOfTheOtherSexPinchesAsItsSource) {
    // The spine moves along x by 0.4 for one sex and by -0.3 for the other.
    ASSERT_TRUE(LoadPinch(Op("STATURE_HEIGHT", "Bip01 Spine", "localPos.x", -0.2f, 0.4f)));
    std::ofstream("pinch/m_pinch.xml", std::ios::binary)
        << "<pinchfiles><file>m_ops.xml</file></pinchfiles>";
    std::ofstream("pinch/m_ops.xml", std::ios::binary)
        << "<PINCHOPS>" + Op("STATURE_HEIGHT", "Bip01 Spine", "localPos.x", 0.1f, -0.3f) +
               "</PINCHOPS>";
    ASSERT_TRUE(ConfigProxy()->LoadPinchConfig(true, "pinch/m_pinch.xml"));
    const auto dressedOfSex = [this](std::intptr_t sex) {
        ZelI::IActor* actor = Keep(Render()->CreateActor(
            (std::filesystem::current_path() / "actor.act").string().c_str(), sex, 0));
        if (actor)
            for (int n = 0; n < 9; ++n)
                actor->SetBodyPart(n, ("part" + std::to_string(n) + ".bp3").c_str());
        return actor;
    };
    for (const std::intptr_t sourceSex : {0, 1})
        for (const bool clone : {false, true}) {
            SCOPED_TRACE(std::string(clone ? "Clone" : "CloneFrom") + " of an actor of sex " +
                         std::to_string(sourceSex));
            ZelI::IActor* source = dressedOfSex(sourceSex);
            ASSERT_NE(source, nullptr);
            source->SetPinchValue(0, 1.0f);
            ZelI::IActor* copy = nullptr;
            if (clone) {
                copy = dynamic_cast<ZelI::IActor*>(Keep(source->Clone()));
            } else {
                // Made with the other sex and pinched by its configuration first.
                copy = dressedOfSex(1 - sourceSex);
                ASSERT_NE(copy, nullptr);
                copy->SetPinchValue(0, 0.5f);
                copy->UpdateFrame(0.0f);
                EXPECT_EQ(copy->CloneFrom(source), 1);
            }
            ASSERT_NE(copy, nullptr);
            source->UpdateFrame(0.0f);
            copy->UpdateFrame(0.0f);
            EXPECT_NEAR(Moved(BoneAt(*copy, "Bip01 Spine"), BoneAt(*source, "Bip01 Spine")), 0.0f,
                        kNear);
        }
}

// A newer character refuses a ".bp3" part alike on every road, with the direct set's message.
TEST_F(CharacterHostTest, ANewerCharacterRefusesABp3PartOnEveryRoad) {
    for (const SetRoad& c : kSetRoads) {
        Zel::SetQueueMode(c.queueMode);
        ZelI::IActor* actor = MakeNewActor();
        ASSERT_NE(actor, nullptr) << c.road;
        LogCapture log;
        if (c.ex)
            EXPECT_EQ(actor->SetBodyPartEx(0, "part0.bp3", 0), -1) << c.road;
        else
            EXPECT_FALSE(actor->SetBodyPart(0, "part0.bp3")) << c.road;
        DrainWorker(*Render());
        EXPECT_EQ(log.CountKind(Zel::LOG_ENGINE_INIT, "Error : new actor set bp3 bodypart"), 1)
            << c.road;
        EXPECT_EQ(Zel::UnwrapInterface<Zel::NewActor>(actor)->GetBodyPartGeometry(0), nullptr)
            << c.road;
    }
}

// ---- Foot locking -------------------------------------------------------------------------------

// A walking actor that the host turns hands over to the idle and back again, with foot locking
// switched on by the host's command and with it off: every bone stays finite and near the node
// the host placed, and the feet move as the walk moves them.
TEST_F(CharacterHostTest, AWalkingTurningActorStandsWhereItsNodeIsWithFootLockingOnOrOff) {
    const std::uint8_t on = 1;
    // The nine thresholds as the process starts.
    std::array<float, 10> thresholds = ThresholdBlock(Zel::FootLockParams{});
    struct Case {
        const char* what;
        const std::uint8_t* onSwitch;
        void* block;
    };
    const Case cases[] = {
        {"locking off", nullptr, nullptr},
        {"locking on", &on, nullptr},
        {"locking on with thresholds", &on, thresholds.data()},
    };
    const auto foot = static_cast<std::uint32_t>(ZelModelGen::ActorBoneIndex("Bip01 L Foot"));
    const float place[3] = {5.0f, 2.0f, 0.0f};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Render()->DoCommand(3, c.onSwitch, 0, c.block, 0);
        ZelI::IActor* actor = Dressed();
        ASSERT_NE(actor, nullptr);
        actor->SetPosition(place);
        ZelI::IAnimationChannel* channel = actor->GetChannel(0);
        ASSERT_NE(channel, nullptr);
        channel->SetCrossFadeTime(0.3f);
        ASSERT_EQ(channel->PlayAction("walk", true), 0);
        actor->UpdateFrame(0.0f);
        const float* m = actor->GetBoneWorldMatrix(foot);
        const std::array<float, 3> firstFoot{m[3], m[7], m[11]};
        float footMoved = 0.0f;
        // The walk hands over to the idle at its end, and the idle back to the walk (taken once
        // the hand-over before it has ended).
        bool walksAgain = false;
        for (int frame = 0; frame < 120; ++frame) {
            if (frame == 10) {
                EXPECT_EQ(channel->SetNextAction("idle", false), 0);
            }
            if (frame >= 45 && !walksAgain)
                walksAgain = channel->SetNextAction("walk", true) == 0;
            // A quarter turn about z over the run.
            const float half = 0.5f * 1.5708f * float(frame) / 120.0f;
            const float turn[4] = {0.0f, 0.0f, std::sin(half), std::cos(half)};
            actor->SetOrientation(turn);
            actor->UpdateFrame(0.033f);
            for (std::uint32_t bone = 0; bone < 70; ++bone) {  // the biped's bones
                const float* w = actor->GetBoneWorldMatrix(bone);
                for (int k = 0; k < 16; ++k)
                    ASSERT_TRUE(std::isfinite(w[k])) << "frame " << frame << " bone " << bone;
                ASSERT_LT(std::hypot(w[3] - place[0], w[7] - place[1], w[11] - place[2]), 3.0f)
                    << "frame " << frame << " bone " << bone << " left the node";
            }
            m = actor->GetBoneWorldMatrix(foot);
            footMoved = std::max(footMoved, Moved({m[3], m[7], m[11]}, firstFoot));
        }
        EXPECT_TRUE(walksAgain);
        EXPECT_GT(footMoved, 0.1f) << "the walk moved the foot";
    }
    Render()->DoCommand(3, nullptr, 0, nullptr, 0);
}

// An action asked early in its step to hand over to the next, with a cross-fade longer than what
// is left of it: the fade begins in the first half of the action, and the foot locking plants the
// foot it can look ahead to. Into the stride, which tracks the legs, it plants anew the right foot
// the stride stands on (drawn in under the body, where the left one first stood lower); into the
// idle, which tracks none of them, it keeps the foot standing lower, the left one, while the
// stride's right leg swings back out. The planted foot stays where the fade's first pose puts it,
// for the actor's first fade as for one after an earlier fade that locked a foot, with the node
// turned a quarter about z.
TEST_F(CharacterHostTest, AFootPlantedAsAFadeBeginsStaysWhereItStands) {
    WriteStride();
    const std::uint8_t on = 1;
    // The process's thresholds but for the predicted height gap, which the stride's right foot
    // (0.013 above the left) passes.
    Zel::FootLockParams params;
    params.predictedHeightGap = 0.005f;
    std::array<float, 10> thresholds = ThresholdBlock(params);
    Render()->DoCommand(3, &on, 0, thresholds.data(), 0);
    struct Case {
        const char* what;
        const char* from;
        const char* into;
        bool fadedBefore;  // after a fade from past the middle of the walk into the idle
        int planted;       // 0 left, 1 right
    };
    const Case cases[] = {
        {"walk into the stride, the actor's first fade", "walk", "stride", false, 1},
        {"walk into the stride, after a fade that locked a foot", "walk", "stride", true, 1},
        {"stride into the idle", "stride", "idle", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZelI::IActor* actor = PlacedFadingActor();
        ASSERT_NE(actor, nullptr);
        ZelI::IAnimationChannel* channel = actor->GetChannel(0);
        ASSERT_NE(channel, nullptr);
        const auto bone = static_cast<std::uint32_t>(
            ZelModelGen::ActorBoneIndex(c.planted ? "Bip01 R Foot" : "Bip01 L Foot"));
        std::array<float, 3> foot{};
        const auto step = [&] {
            actor->UpdateFrame(0.033f);
            for (std::uint32_t b = 0; b < 70; ++b) {  // the biped's bones
                const float* w = actor->GetBoneWorldMatrix(b);
                for (int k = 0; k < 16; ++k) ASSERT_TRUE(std::isfinite(w[k])) << "bone " << b;
            }
            const float* m = actor->GetBoneWorldMatrix(bone);
            foot = {m[3], m[7], m[11]};
        };
        if (c.fadedBefore) {
            ASSERT_EQ(channel->PlayAction("walk", true), 0);
            for (int frame = 0; frame < 18; ++frame) step();
            ASSERT_EQ(channel->SetNextAction("idle", false), 0);
            for (int frame = 0; frame < 20; ++frame) step();
        }
        ASSERT_EQ(channel->PlayAction(c.from, true), 0);
        for (int frame = 0; frame < 9; ++frame) step();  // 0.3 s into the action
        ASSERT_EQ(channel->SetNextAction(c.into, false), 0);
        const std::array<float, 3> before = foot;
        step();
        // The fade's first pose is an eighth of the way to the next action: the foot moves by
        // what that moves it, 0.02 at most, and no more.
        EXPECT_LT(std::hypot(foot[0] - before[0], foot[1] - before[1]), 0.05f);
        const std::array<float, 3> planted = foot;
        for (int frame = 0; frame < 15; ++frame) {
            step();
            EXPECT_NEAR(foot[0], planted[0], 1e-3f) << "frame " << frame;
            EXPECT_NEAR(foot[1], planted[1], 1e-3f) << "frame " << frame;
        }
        const Zel::FootLockState& lock =
            Zel::UnwrapInterface<Zel::Actor>(actor)->GetFootLockState();
        EXPECT_TRUE(lock.secondDecisionDone && lock.plantedFoot == c.planted);
        channel->Release();
    }
    Render()->DoCommand(3, nullptr, 0, nullptr, 0);
}

// The hold a fade puts on the character lasts as long as the fade: while it runs, the point the
// root is placed on (the planted foot with foot locking on, the feet's midpoint with it off)
// stays where it stood as the fade began, the walk's travel since its start held with it. In the
// frame the next action becomes current the hold ends and the character stands as that action
// places it, its root back over the node, as the walk's own wrap gives its travel back: the
// held point jumps with it, the pose the same with locking on or off, and it stays there.
TEST_F(CharacterHostTest, AFadesHoldEndsAsTheNextActionBecomesCurrent) {
    WriteStride();
    const std::uint8_t on = 1;
    Zel::FootLockParams params;
    params.predictedHeightGap = 0.005f;  // as in the planted-foot test above
    std::array<float, 10> thresholds = ThresholdBlock(params);
    struct Case {
        const char* what;
        const std::uint8_t* onSwitch;
        const char* into;
        int held;  // the foot the fade holds, 0 left, 1 right; -1 the feet's midpoint
    };
    // Each next action without locking first: its hand-over pose is the one locking must give.
    const Case cases[] = {
        {"into the idle, locking off", nullptr, "idle", -1},
        {"into the idle, locking on", &on, "idle", 1},
        {"into the stride, locking off", nullptr, "stride", -1},
        {"into the stride, locking on", &on, "stride", 1},
    };
    constexpr std::uint32_t kBones = 70;  // the biped's bones
    const auto root = static_cast<std::uint32_t>(ZelModelGen::ActorBoneIndex("Bip01"));
    const std::uint32_t feet[2] = {
        static_cast<std::uint32_t>(ZelModelGen::ActorBoneIndex("Bip01 L Foot")),
        static_cast<std::uint32_t>(ZelModelGen::ActorBoneIndex("Bip01 R Foot"))};
    std::vector<std::array<float, 3>> unlockedHandOver;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Render()->DoCommand(3, c.onSwitch, 0, c.onSwitch ? thresholds.data() : nullptr, 0);
        ZelI::IActor* actor = PlacedFadingActor();
        ASSERT_NE(actor, nullptr);
        ZelI::IAnimationChannel* channel = actor->GetChannel(0);
        ASSERT_NE(channel, nullptr);
        const auto at = [actor](std::uint32_t bone) {
            const float* m = actor->GetBoneWorldMatrix(bone);
            return std::array<float, 3>{m[3], m[7], m[11]};
        };
        const auto heldPoint = [&] {
            if (c.held >= 0)
                return at(feet[c.held]);
            const std::array<float, 3> l = at(feet[0]), r = at(feet[1]);
            return std::array<float, 3>{0.5f * (l[0] + r[0]), 0.5f * (l[1] + r[1]),
                                        0.5f * (l[2] + r[2])};
        };
        const auto pose = [&] {
            std::vector<std::array<float, 3>> bones;
            for (std::uint32_t b = 0; b < kBones; ++b) bones.push_back(at(b));
            return bones;
        };
        const auto current = [channel] {
            char name[64] = {};
            channel->GetCurrentActionName(name, sizeof name);
            return std::string(name);
        };
        ASSERT_EQ(channel->PlayAction("walk", true), 0);
        for (int frame = 0; frame < 9; ++frame) actor->UpdateFrame(0.033f);
        ASSERT_EQ(channel->SetNextAction(c.into, false), 0);
        actor->UpdateFrame(0.033f);
        const std::array<float, 3> held = heldPoint();
        // The walk carried the root off the node before the fade began.
        const std::array<float, 3> rootHeld = at(root);
        EXPECT_GT(std::hypot(rootHeld[0] - kFadePlace[0], rootHeld[1] - kFadePlace[1]), 0.2f);
        int frame = 0;
        for (; frame < 40 && current().rfind(c.into, 0) != 0; ++frame) {
            ASSERT_EQ(current().rfind("walk", 0), 0u) << "frame " << frame;
            const std::array<float, 3> now = heldPoint();
            EXPECT_NEAR(now[0], held[0], 1e-3f) << "frame " << frame;
            EXPECT_NEAR(now[1], held[1], 1e-3f) << "frame " << frame;
            actor->UpdateFrame(0.033f);
        }
        ASSERT_LT(frame, 40) << "the next action never became current";
        // The hand-over frame: the root back over the node, the held point let go with it.
        const std::array<float, 3> rootNow = at(root), heldNow = heldPoint();
        EXPECT_NEAR(rootNow[0], kFadePlace[0], 1e-4f);
        EXPECT_NEAR(rootNow[1], kFadePlace[1], 1e-4f);
        EXPECT_GT(std::hypot(heldNow[0] - held[0], heldNow[1] - held[1]), 0.2f);
        const std::vector<std::array<float, 3>> handOver = pose();
        if (!c.onSwitch) {
            unlockedHandOver = handOver;
        } else {
            for (std::uint32_t b = 0; b < kBones; ++b)
                EXPECT_LT(Moved(handOver[b], unlockedHandOver[b]), 1e-4f) << "bone " << b;
        }
        // The next action is a still pose: nothing of the hold comes back after the hand-over.
        actor->UpdateFrame(0.033f);
        const std::vector<std::array<float, 3>> after = pose();
        for (std::uint32_t b = 0; b < kBones; ++b)
            EXPECT_LT(Moved(after[b], handOver[b]), 1e-4f) << "bone " << b;
        channel->Release();
    }
    Render()->DoCommand(3, nullptr, 0, nullptr, 0);
}

// ---- The actor limit ----------------------------------------------------------------------------

// Each frame decides by itself which actors it draws, at their first push into any of its pipes:
// a frame pushing an actor into a light pipe only, or drawing its light pipes first, is not
// ruled by the frame before it; an actor past the limit is left out of the light pipes too.
TEST_F(CharacterHostTest, EachFrameDecidesWhichActorsItDraws) {
    ZelI::IActor* first = Dressed();
    ZelI::IActor* second = Dressed();
    ASSERT_TRUE(first && second);
    const float aside[3] = {0.6f, 0.0f, 0.0f};
    second->SetPosition(aside);
    for (ZelI::IActor* actor : {first, second}) actor->UpdateFrame(0.016f);
    const std::int32_t limit = G()->GetConfigManager()->GetActorLimit();
    const std::vector<ZelI::ILight*> lightOnly{lamp_}, ambientFirst{nullptr, lamp_},
        lightFirst{lamp_, nullptr};
    const auto nothing = FrameOfPipes(ambientFirst, {});
    const auto nothingLit = FrameOfPipes(lightOnly, {});
    SetActorLimit(100);
    const auto bothLit = FrameOfPipes(lightOnly, {first, second});
    const auto both = FrameOfPipes(ambientFirst, {first, second});
    SetActorLimit(1);
    const auto oneAmbientFirst = FrameOfPipes(ambientFirst, {first, second});
    ASSERT_GT(bothLit, nothingLit);
    ASSERT_GT(both, oneAmbientFirst);

    struct Case {
        const char* what;
        std::int32_t before;  // the limit of the frame before
        std::int32_t now;     // the limit of the frame measured
        const std::vector<ZelI::ILight*>* pipes;
        unsigned long long expected;
    };
    const Case cases[] = {
        {"limit 0: nothing, light pipes included", 100, 0, &ambientFirst, nothing},
        {"light pipe only, after a frame that drew none", 0, 100, &lightOnly, bothLit},
        {"light pipe only, limit 0 after a frame that drew both", 100, 0, &lightOnly, nothingLit},
        {"light pipe first, limit 1 after a frame that drew both", 100, 1, &lightFirst,
         oneAmbientFirst},
        {"light pipe first, limit 1 after a frame that drew none", 0, 1, &lightFirst,
         oneAmbientFirst},
    };
    for (const Case& c : cases) {
        SetActorLimit(c.before);
        FrameOfPipes(ambientFirst, {first, second});
        SetActorLimit(c.now);
        EXPECT_EQ(FrameOfPipes(*c.pipes, {first, second}), c.expected) << c.what;
    }
    SetActorLimit(limit);
}

// ---- Body textures in the recycle bin
// -------------------------------------------------------------

// A window opened over a texture pool whose level 1 holds two textures of 64 x 64: an actor at
// that level recycles the body textures it replaces.
class BodyTexturePoolTest : public RenderWindowTest {
protected:
    BodyTexturePoolTest() {
        std::ofstream("LodConfig.xml", std::ios::binary) << ZelFixtures::WriteLodConfig(
            "2", "64", {{"2", "PF_A8R8G8B8", "128", "128"}, {"2", "PF_A8R8G8B8", "64", "64"}});
        ZelI::RenderWindowParams params;
        params.width = 64;
        params.height = 48;
        EXPECT_EQ(Render()->CreateRenderWindow(&params), 100);
        G()->GetSceneManager()->SetDeviceWait([](std::uint32_t) {});
        G()->GetConfigManager()->SetValue(Zel::Actor::kBodyTextureSwitch, 1);
        for (const ZelModelGen::RecipeFile& f : ZelModelGen::MakeRecipe("actor"))
            EXPECT_TRUE(f.file.Save(f.name)) << f.name;
    }
    // The textures the renderer holds once the host cleared the recycle bin and collected.
    std::uint32_t TexturesAfterClearing() {
        Render()->ClearTexturePool();
        Render()->CollectResources();
        return Render()->GetEngineMonitor()->GetResourceCount(0);
    }
    // An actor of the recipe in every part, at the pooled level; null when it was not made.
    ZelI::IActor* DressedAtThePooledLevel() {
        ZelI::IActor* actor = Render()->CreateActor(
            (std::filesystem::current_path() / "actor.act").string().c_str(), 0, 0);
        if (!actor)
            return nullptr;
        for (int n = 0; n < 9; ++n)
            EXPECT_TRUE(actor->SetBodyPart(n, ("part" + std::to_string(n) + ".bp3").c_str()));
        actor->SetLod(0.1f);
        return actor;
    }
    // A grey square over part 1, which rebuilds the body texture at once.
    static bool Paint(ZelI::IActor& actor, std::uint8_t grey) {
        const std::vector<std::uint8_t> pixels(8 * 8 * 4, grey);
        ZelI::CustomTextureRecord record;
        record.width = record.height = 8;
        record.pixels = pixels.data();
        record.byteSize = static_cast<std::uint32_t>(pixels.size());
        record.bodyPart = 1;
        return actor.ApplyCustomTexture(&record);
    }
};

TEST_F(BodyTexturePoolTest, ClearingTheRecycleBinLetsReplacedBodyTexturesGo) {
    ZelI::IActor* actor = DressedAtThePooledLevel();
    ASSERT_NE(actor, nullptr);
    // Each rebuild replaces the body texture; the replaced one goes to the recycle bin.
    ASSERT_TRUE(Paint(*actor, 0x80));
    const std::uint32_t drawing = TexturesAfterClearing();
    for (int rebuild = 0; rebuild < 3; ++rebuild) ASSERT_TRUE(Paint(*actor, 0x80));
    EXPECT_EQ(TexturesAfterClearing(), drawing) << "no replaced body texture is held";
    actor->Release();
    EXPECT_LT(TexturesAfterClearing(), drawing) << "the actor's own went with it";
}

// The host keeps the body texture of an actor drawn at a pooled level (it took a reference of its
// own) past the actor's release: the recycle bin does not take it, so the next actor at that
// level builds its body elsewhere and the host's texture keeps what it held.
TEST_F(BodyTexturePoolTest, ABodyTextureTheHostHoldsIsNotHandedToTheNextActor) {
    const auto dressed = [this](std::uint8_t grey) -> ZelI::IActor* {
        ZelI::IActor* actor = DressedAtThePooledLevel();
        if (actor) {
            EXPECT_TRUE(Paint(*actor, grey));
        }
        return actor;
    };
    const auto bodyTexture = [](ZelI::IActor* actor) -> ZelI::ITexture* {
        for (std::uint32_t i = 0; i < actor->GetMaterialCount(); ++i)
            if (ZelI::IMaterial* material = actor->GetMaterial(i))
                if (ZelI::ITexture* texture = material->GetPassTexture(0, 0)) {
                    if (texture->GetWidth() == 64)
                        return texture;
                    texture->Release();
                }
        return nullptr;
    };
    const auto texels = [](ZelI::ITexture* texture) {
        std::int32_t pitch = 0;
        const auto* bytes = static_cast<const std::uint8_t*>(texture->Lock(0, &pitch));
        std::vector<std::uint8_t> copy;
        if (bytes)
            for (int y = 0; y < texture->GetHeight(); ++y)
                copy.insert(copy.end(), bytes + y * pitch, bytes + y * pitch + 4 * 64);
        texture->Unlock();
        return copy;
    };
    // Held by nobody, the body texture of an actor that goes waits in the bin.
    const Zel::TexturePool& bin = G()->GetTextureManager()->GetTexturePool();
    ZelI::IActor* unheld = dressed(0x80);
    ASSERT_NE(unheld, nullptr);
    const std::uint32_t binned = bin.GetPooledBytes();
    unheld->Release();
    EXPECT_GT(bin.GetPooledBytes(), binned);
    Render()->ClearTexturePool();

    ZelI::IActor* first = dressed(0x80);
    ASSERT_NE(first, nullptr);
    ZelI::ITexture* kept = bodyTexture(first);
    ASSERT_NE(kept, nullptr) << "the actor draws with a body texture of the pooled level";
    kept->AddRef();
    const std::vector<std::uint8_t> before = texels(kept);
    ASSERT_FALSE(before.empty());
    first->Release();

    ZelI::IActor* second = dressed(0x20);
    ASSERT_NE(second, nullptr);
    ZelI::ITexture* drawn = bodyTexture(second);
    ASSERT_NE(drawn, nullptr);
    EXPECT_NE(drawn, kept) << "the next actor draws with the texture the host holds";
    EXPECT_TRUE(texels(kept) == before) << "the texture the host holds was drawn over";
    drawn->Release();
    second->Release();
    kept->ReleaseRef();
    kept->Release();
}

}  // namespace
}  // namespace ZelTest
