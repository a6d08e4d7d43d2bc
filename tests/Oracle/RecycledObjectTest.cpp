// A recycled object is a new object: for each kind of scene object the library pools, an object
// made after a released one whose settable properties the host had changed answers every getter,
// and animates, as the first object of the kind made in the renderer did. The earlier user's
// serial id, box, settings, playback, pieces and tool edits never show through.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Core/GlobalConfigManager.h"
#include "Core/RCInterfaceCarrier.h"
#include "Entity/Character/SkeletonModel.h"
#include "Entity/Geometry/Mesh.h"
#include "Entity/Scene/Entity.h"
#include "Entity/Scene/SceneNode.h"
#include "Entity/Scene/SubEntity.h"
#include "Interface/IAction.h"
#include "Interface/IActor.h"
#include "Interface/IAnimation.h"
#include "Interface/IAnimationChannel.h"
#include "Interface/IBillboard.h"
#include "Interface/IGlobalConfigProxy.h"
#include "Interface/IGlobalEnvironment.h"
#include "Interface/IInsFactoryProxy.h"
#include "Interface/IProxyFactory.h"
#include "Interface/IResMngProxy.h"
#include "Interface/IMatProxy.h"
#include "Interface/IMatProxyTable.h"
#include "Interface/IModel.h"
#include "Interface/IParticleVB.h"
#include "Interface/IShader.h"
#include "Interface/ISkeletonModel.h"
#include "Interface/ISkyBall.h"
#include "fixtures/MaterialXmlFixtures.h"
#include "modelgen/ActorRecipe.h"
#include "modelgen/BoneScaleFiles.h"
#include "modelgen/ModelFiles.h"
#include "modelgen/Recipes.h"
#include "tests/Host/HostWindowFixture.h"
#include "tests/Host/PinchConfigFiles.h"

namespace ZelTest {
namespace {

constexpr const char* kSkinned = "../resources/skinned/skinned.chr";
constexpr float kOrigin[3] = {0.0f, 0.0f, 0.0f};
// A view of an actor's upper body, close.
constexpr float kUpperBodyEye[3] = {0.6f, -1.4f, 1.9f};
constexpr float kUpperBodyAt[3] = {0.0f, -0.15f, 1.65f};
constexpr float kUp[3] = {0.0f, 0.0f, 1.0f};
// A view of a whole actor, skirt and all.
constexpr float kWholeBodyEye[3] = {1.0f, -3.5f, 1.2f};
constexpr float kWholeBodyAt[3] = {0.0f, 0.0f, 0.9f};

// What the host reads of an object, getter by getter, in a fixed order.
using Answers = std::vector<std::pair<std::string, double>>;

void Add(Answers& out, const std::string& name, const float* values, int count) {
    for (int i = 0; i < count; ++i)
        out.emplace_back(name + "[" + std::to_string(i) + "]", values ? values[i] : -1.0e30);
}

void ReadMoveObject(ZelI::IMoveObject& object, Answers& out) {
    float box[6] = {};
    object.GetWorldBox(box);
    Add(out, "GetWorldBox", box, 6);
    object.GetLocalBox(box);
    Add(out, "GetLocalBox", box, 6);
    Add(out, "GetWorldMatrix", object.GetWorldMatrix(), 16);
    Add(out, "GetLocalMatrix", object.GetLocalMatrix(), 16);
    float v[4] = {};
    Add(out, "GetPosition", object.GetPosition(v), 3);
    Add(out, "GetOrientation", object.GetOrientation(v), 4);
    Add(out, "GetScale", object.GetScale(v), 3);
    out.emplace_back("GetUserValue", object.GetUserValue());
    out.emplace_back("GetObjectKind", object.GetObjectKind());
    out.emplace_back("GetMaterialCount", object.GetMaterialCount());
    out.emplace_back("IsAnimationEnabled", object.IsAnimationEnabled());
    out.emplace_back("GetAnimationPlayValue", object.GetAnimationPlayValue());
    out.emplace_back("HasParent", object.GetParent() != nullptr);
    out.emplace_back("HasChild", object.GetChild(0) != nullptr);
}

void ReadActor(ZelI::IActor& actor, Answers& out) {
    ReadMoveObject(actor, out);
}

void ReadBillboard(ZelI::IBillboard& board, Answers& out) {
    out.emplace_back("GetKind", board.GetKind());
    out.emplace_back("GetBillboardValue", board.GetBillboardValue());
    float size[2] = {};
    board.GetSize(size);
    Add(out, "GetSize", size, 2);
    out.emplace_back("GetUserInt", board.GetUserInt());
    out.emplace_back("GetUserFloat", board.GetUserFloat());
}

void ReadChannel(ZelI::IAnimationChannel& channel, const std::string& name, Answers& out) {
    out.emplace_back(name + ".GetLayerWeight", channel.GetLayerWeight());
    out.emplace_back(name + ".GetCrossFadeTime", channel.GetCrossFadeTime());
    out.emplace_back(name + ".GetCrossFadeTimeAlt", channel.GetCrossFadeTimeAlt());
    out.emplace_back(name + ".GetPlayTime", channel.GetPlayTime());
    out.emplace_back(name + ".GetTotalLength", channel.GetTotalLength());
    out.emplace_back(name + ".IsCrossFading", channel.IsCrossFading());
    out.emplace_back(name + ".IsBlendingIn", channel.IsBlendingIn());
    out.emplace_back(name + ".IsLooping", channel.IsLooping());
    out.emplace_back(name + ".IsOverride", channel.IsOverride());
    out.emplace_back(name + ".GetSelectionWord", channel.GetSelectionWord());
    out.emplace_back(name + ".GetModeWord", channel.GetModeWord());
    out.emplace_back(name + ".IsFinished", channel.IsFinished());
    out.emplace_back(name + ".HasCurrentAction", channel.GetCurrentAction() != nullptr);
}

void ReadSkeletonModel(ZelI::ISkeletonModel& model, Answers& out) {
    out.emplace_back("GetMainTime", model.GetMainTime());
    out.emplace_back("GetBlendLength", model.GetBlendLength());
    out.emplace_back("HasMainAction", model.GetMainAction() != nullptr);
    // The override channel's address, as the index of that channel (-1 for none of them).
    const std::intptr_t overridden = model.GetOverrideChannel();
    double overrideIndex = -1;
    for (std::uint32_t c = 0; c < 5; ++c)
        if (overridden != 0 && overridden == reinterpret_cast<std::intptr_t>(model.GetChannel(c)))
            overrideIndex = c;
    out.emplace_back("GetOverrideChannel", overrideIndex);
    out.emplace_back("GetHostWord", double(model.GetHostWord()));
    for (std::uint32_t c = 0; c < 5; ++c)
        if (ZelI::IAnimationChannel* channel = model.GetChannel(c))
            ReadChannel(*channel, "channel" + std::to_string(c), out);
    for (std::uint32_t bone = 0; bone < 4; ++bone) {
        Add(out, "GetBoneTranslation" + std::to_string(bone), model.GetBoneTranslation(bone), 3);
        Add(out, "GetBoneRotation" + std::to_string(bone), model.GetBoneRotation(bone), 4);
    }
}

// Each answer as expected, getter by getter (a failure names the getter).
void ExpectSameAnswers(const Answers& expected, const Answers& answered) {
    ASSERT_EQ(answered.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        ASSERT_EQ(answered[i].first, expected[i].first);
        EXPECT_NEAR(answered[i].second, expected[i].second, 1e-5) << expected[i].first;
    }
}

// One kind of pooled object as a host makes, changes, animates and reads it.
// The life count of a pooled object behind its wrapper: 0 for an object the pool built new.
std::uint32_t GenerationOf(ZelI::IMoveObject* object);

struct Kind {
    const char* name;
    std::function<ZelI::IMoveObject*()> make;
    bool skinned;  // an ISkeletonModel (or an IActor)
    // Plays one action the same way on any object of the kind; null for kinds without actions.
    std::function<void(ZelI::IMoveObject&)> play;
    bool billboard = false;
    bool morph = false;  // a morph model, whose shape and box follow its own time
    bool releasesOnMaking = false;  // make() gives an object of the pool back itself
    bool poolOfModels = false;  // taken from the plain models' pool, which earlier kinds used
};

class RecycledObjectTest : public OpenWindowTest {
protected:
    void SetUp() override {
        OpenWindowTest::SetUp();
        WriteActorRecipe();
    }
    ZelI::IActor* MakeNewActor() {
        return Render()->CreateNewActor(
            (std::filesystem::current_path() / "actor.act").string().c_str(), 0);
    }
    // The recipe's actor in every part but the fourth, pinched, at half detail, tinted and
    // walking a few steps; null when it is not made. The caller releases it.
    ZelI::IActor* ChangedRecipeActor() {
        ZelI::IActor* actor = CreateRecipeActor();
        if (!actor)
            return actor;
        for (int slot = 1; slot < 9; ++slot)
            actor->SetBodyPart(slot, ("part" + std::to_string(slot) + ".bp3").c_str());
        actor->RemoveBodyPart(3);
        actor->SetPinchValue(0, 1.0f);
        actor->SetLod(0.5f);
        actor->SetDiffuseColor(0xFF00FF00u);
        PlayWalk(*actor);
        actor->UpdateFrame(0.3f);
        return actor;
    }
    // The figure-look recipe's files, its action library opened.
    void OpenFigureRecipe() {
        SaveFigureRecipe();
        ASSERT_TRUE(Render()->OpenActionLib("actions.xml"));
    }
    // The material of that name from a library of that one material, loaded as a host loads it
    // and pinned: the host keeps it through the releases of the objects it was set on.
    ZelI::IMaterial* LoadedMaterial(const std::string& name, ZelFixtures::LibMaterial material) {
        G()->GetConfigManager()->SetValue(59, 1);  // material libraries switched on
        material.name = name;
        const std::string file = "../resources/" + name + ".xml";
        std::ofstream(file, std::ios::binary) << ZelFixtures::WriteMaterialLibrary({material});
        EXPECT_TRUE(Render()->LoadMaterialLib(file.c_str(), 0));
        ZelI::IMaterial* found = Render()->FindMaterial(name.c_str());
        if (found)
            found->Pin();
        return found;
    }
    // The window's pixels after one frame of the object alone, seen from the eye towards the
    // point at (the origin unless given) over a black backdrop.
    std::vector<std::uint32_t> Picture(ZelI::IMoveObject* object, const float* eye, const float* up,
                                       const float* at = kOrigin) {
        Render()->LookAt(eye, at, up);
        Render()->SetCameraFov(60.0f, 64.0f / 48.0f, 0.5f, 50.0f);
        Render()->UpdateCameras();
        const float black[4] = {0, 0, 0, 1};
        Render()->SetClearColor(black);
        object->UpdateFrame(0.05f);
        PipeFrame([&] { Render()->PushToPipe(object); });
        std::vector<std::uint32_t> pixels;
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) pixels.push_back(Window()->Pixel(x, y));
        return pixels;
    }
    // The actor answers (read) and draws, seen from the eye towards the point at, as the
    // expected one does.
    void ExpectActorAsExpected(ZelI::IActor& expected, ZelI::IActor& actor,
                               void (*read)(ZelI::IActor&, Answers&), const float* eye,
                               const float* at) {
        ZelI::IActor* const both[2] = {&expected, &actor};
        Answers answers[2];
        std::vector<std::uint32_t> pictures[2];
        for (int i = 0; i < 2; ++i) {
            read(*both[i], answers[i]);
            pictures[i] = Picture(both[i], eye, kUp, at);
        }
        ExpectSameAnswers(answers[0], answers[1]);
        ExpectSamePicture(pictures[0], pictures[1]);
    }
    // The new object shows, and the recycled one draws pixel for pixel as it does.
    static void ExpectSamePicture(const std::vector<std::uint32_t>& expected,
                                  const std::vector<std::uint32_t>& drawn) {
        int lit = 0, differ = 0;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            lit += (expected[i] & 0xFFFFFFu) != 0;
            differ += expected[i] != drawn[i];
        }
        EXPECT_GT(lit, 0) << "the new object must show";
        EXPECT_EQ(differ, 0);
    }
    // A model of the kind changed by set, pictured, released: the next two of the kind (the
    // pool's recycled one and another) draw alike and as the first did before the change, since
    // nothing else holds what the first brought.
    // afterRelease runs between the release of the changed object and the next ones.
    void ExpectNextDrawsAsBeforeTheChange(const Kind& kind,
                                          const std::function<void(ZelI::IMoveObject&)>& set,
                                          const std::function<void()>& afterRelease = {}) {
        const auto picture = [this](ZelI::IMoveObject* object) {
            const float eye[3] = {0.0f, -6.0f, 3.0f}, up[3] = {0, 0, 1};
            return Picture(object, eye, up);
        };
        ZelI::IMoveObject* released = kind.make();
        ASSERT_NE(released, nullptr);
        const std::vector<std::uint32_t> unchanged = picture(released);
        set(*released);
        picture(released);
        released->Release();
        if (afterRelease)
            afterRelease();
        ZelI::IMoveObject* recycled = kind.make();
        ZelI::IMoveObject* fresh = kind.make();
        ASSERT_NE(recycled, nullptr);
        ASSERT_NE(fresh, nullptr);
        ASSERT_NE(GenerationOf(recycled), 0u) << "the relation needs a recycled object";
        const std::vector<std::uint32_t> drawn = picture(recycled);
        ExpectSamePicture(picture(fresh), drawn);
        ExpectSamePicture(unchanged, drawn);
        recycled->Release();
        fresh->Release();
    }
    // Two models of the kind, one kept and one that goes, and a change given through either
    // (or neither); once the going one is released the kept one draws changed or as before.
    struct KeptAndGoingCase {
        const char* what;
        std::function<void(ZelI::IMoveObject& kept, ZelI::IMoveObject& going)> give;
        bool keptDrawsChanged;
    };
    void ExpectKeptDrawsAsGivenAfterTheOtherGoes(const Kind& kind, const KeptAndGoingCase& c) {
        const auto picture = [this](ZelI::IMoveObject* object) {
            const float eye[3] = {0.0f, -6.0f, 3.0f}, up[3] = {0, 0, 1};
            return Picture(object, eye, up);
        };
        ZelI::IMoveObject* kept = kind.make();
        ZelI::IMoveObject* going = kind.make();
        ASSERT_NE(kept, nullptr);
        ASSERT_NE(going, nullptr);
        const std::vector<std::uint32_t> plain = picture(kept);
        c.give(*kept, *going);
        const std::vector<std::uint32_t> changed = picture(kept);
        ASSERT_NE(changed, plain) << "the change must show";
        going->Release();
        ExpectSamePicture(c.keptDrawsChanged ? changed : plain, picture(kept));
        kept->Release();
    }
    // An object of the kind used by use() and released, then the next two of the kind: the one
    // the pool hands out again and one built new (a failure when either is not made so).
    struct NextTwo {
        ZelI::IMoveObject* recycled = nullptr;
        ZelI::IMoveObject* fresh = nullptr;
    };
    static NextTwo ReleaseAndMakeNextTwo(const Kind& kind,
                                         const std::function<void(ZelI::IMoveObject&)>& use) {
        NextTwo next;
        ZelI::IMoveObject* released = kind.make();
        EXPECT_NE(released, nullptr);
        if (!released)
            return next;
        use(*released);
        released->Release();
        next.recycled = kind.make();
        next.fresh = kind.make();
        EXPECT_NE(next.recycled, nullptr);
        EXPECT_NE(next.fresh, nullptr);
        EXPECT_NE(GenerationOf(next.recycled), 0u) << "the relation needs a recycled object";
        return next;
    }
    // When the next model of the kind is made after the release of the changed one.
    struct MadeAgainCase {
        const char* what;
        std::function<void()> afterRelease;
    };
    std::vector<MadeAgainCase> MadeAgainCases() {
        return {{"made again at once", {}},
                {"made again after a collection", [this] { Render()->CollectResources(); }}};
    }
    // A cube whose file names a material no library holds, so that it draws with the manager's
    // default material.
    Kind UnmaterialedModel() {
        const char* path = "../resources/models/unmaterialed.dm3";
        EXPECT_TRUE(ZelModelGen::WriteGeometryFile(ZelDemo::CubeModel("no_such_material", 1.0f))
                        .Save(path));
        return {"model", [this, path] { return Render()->CreateModel(path, 0); }, false, nullptr};
    }
    // A morph model that plays its three keys once (0, 0.5 and 1 s) and then stays on the last.
    Kind MorphModel() {
        ZelModelGen::MorphGeometryDesc desc = ZelModelGen::MorphModelOf({0.0f, 0.5f, 1.0f}, 2, true);
        desc.morphFlag = 0;
        const char* path = "../resources/models/recycled_morph.an3";
        EXPECT_TRUE(ZelModelGen::WriteMorphGeometryFile(desc).Save(path));
        Kind kind{"morph model", [this, path] { return Render()->CreateModel(path, 0); }, false,
                  nullptr};
        kind.morph = true;
        return kind;
    }
    // The cube recipe's model of three parts (cubes at x 0, 6 and 12), each part an entity of
    // its own hung on the model.
    Kind PartsModel() {
        const std::string folder = "../resources/recycled_parts/";
        std::filesystem::create_directories(folder);
        ZelModelGen::RecipeOptions options;
        options.wide = false;
        options.meshCount = 3;
        for (const ZelModelGen::RecipeFile& f : ZelModelGen::MakeRecipe("cube", options))
            EXPECT_TRUE(f.file.Save(folder + f.name)) << f.name;
        const std::string path = folder + "cube.dm3";
        return {"model of three parts",
                [this, path] { return Render()->CreateModel(path.c_str(), 0); }, false, nullptr};
    }
    // A copy of a model of the kind, the model itself released: the copy is the host's object.
    static Kind CopyOf(const Kind& kind) {
        const auto make = kind.make;
        Kind copy{kind.name == std::string("model") ? "copy of a model" : "copy of a model of parts",
                  [make]() -> ZelI::IMoveObject* {
                      auto* original = static_cast<ZelI::IModel*>(make());
                      if (!original)
                          return nullptr;
                      ZelI::IModel* made = original->Clone();
                      original->Release();
                      return made;
                  },
                  false, nullptr};
        copy.releasesOnMaking = true;
        return copy;
    }
    Kind SkyBall() {
        Kind kind{"sky ball", [this] { return Render()->CreateSkyBall(kCube); }, false, nullptr};
        kind.poolOfModels = true;
        return kind;
    }
    static void PlayFirstAnimation(ZelI::IMoveObject& object) {
        auto& model = static_cast<ZelI::ISkeletonModel&>(object);
        char name[64] = {};
        if (model.GetAnimationNames(name, 1, sizeof name) == 1)
            model.PlayAnimation(name);
    }
    // The skinned recipe's model with the morph recipe's model beside its walk: it carries the
    // morph model on a bone while it walks.
    Kind MorphCarryingModel() {
        const std::string folder = "../resources/recycled_morpher";
        std::vector<ZelModelGen::RecipeFile> files;
        std::string error;
        EXPECT_TRUE(ZelModelGen::SaveRecipe("skinned", folder, {}, files, error)) << error;
        const std::vector<ZelModelGen::RecipeFile> morph = ZelModelGen::MakeRecipe("morph");
        EXPECT_TRUE(morph.size() > 1 && morph[1].name == "AnmConfig.xml");
        if (morph.size() > 1) {
            EXPECT_TRUE(morph[0].file.Save(folder + "/skinned_walk.an3"));
            EXPECT_TRUE(morph[1].file.Save(folder + "/AnmConfig.xml"));
        }
        const std::string path = folder + "/skinned.chr";
        return {"skinned model carrying a morph model",
                [this, path] { return Render()->CreateModel(path.c_str(), 0); }, true,
                PlayFirstAnimation};
    }
    static void PlayWalk(ZelI::IMoveObject& object) {
        auto& actor = static_cast<ZelI::IActor&>(object);
        if (ZelI::IAnimationChannel* channel = actor.GetChannel(0))
            channel->PlayTreeAction("walk", true);
    }
    std::vector<Kind> Kinds() {
        return {
            {"model", [this] { return Render()->CreateModel(kCube, 0); }, false, nullptr},
            {"billboard", [this] { return Render()->CreateNamedBillBoard("board", 0); }, false,
             nullptr, true},
            {"skinned model", [this] { return Render()->CreateModel(kSkinned, 0); }, true,
             PlayFirstAnimation},
            {"actor", [this] { return CreateRecipeActor(); }, true, PlayWalk},
            {"newer actor", [this] { return MakeNewActor(); }, true, PlayWalk},
            MorphModel(),
            PartsModel(),
            CopyOf({"model", [this] { return Render()->CreateModel(kCube, 0); }, false, nullptr}),
            CopyOf(PartsModel()),
            SkyBall(),
            MorphCarryingModel(),
        };
    }
};

// Everything a host can set, set away from a new object's values, and the object placed and
// updated where it stands (its box follows it there).
void ChangeEverything(ZelI::IMoveObject& object, const Kind& kind) {
    const float far[3] = {40.0f, -30.0f, 20.0f};
    const float scale[3] = {3.0f, 2.0f, 0.5f};
    const float turn[4] = {0.0f, 0.0f, 0.70710677f, 0.70710677f};
    object.SetPosition(far);
    object.SetScale(scale);
    object.SetOrientation(turn);
    object.SetUserValue(7);
    if (kind.billboard) {
        auto& board = static_cast<ZelI::IBillboard&>(object);
        board.SetBillboardValue(0.75f);
        board.SetColor(0x80402010u);
        board.SetSize(5.0f, 6.0f);
        board.SetUserInt(11);
        board.SetUserFloat(2.5f);
        board.SetModelValue(0.5f);
    }
    if (kind.skinned) {
        auto& model = static_cast<ZelI::ISkeletonModel&>(object);
        model.SetBlendLength(1.25f);
        model.SetHostWord(99);
        model.SetOverrideChannel(2);
        for (std::uint32_t c = 0; c < 5; ++c) {
            ZelI::IAnimationChannel* channel = model.GetChannel(c);
            if (!channel)
                continue;
            channel->SetLayerWeight(0.9f);
            channel->SetCrossFadeTime(0.8f);
            channel->SetBlendInTime(0.05f);
            channel->SetModeWord(4);
        }
        kind.play(object);
        const char* sequence[] = {"walk", "walk"};
        if (ZelI::IAnimationChannel* channel = model.GetChannel(1))
            channel->PlaySequence(sequence, 2, true);
    }
    // A morph model runs past its last key and stops there.
    object.UpdateFrame(kind.morph ? 3.0f : 0.1f);
    object.Update();
}

// The answers before any update, then after the same action played and the same steps taken.
Answers ReadThroughLife(ZelI::IMoveObject& object, const Kind& kind) {
    Answers out;
    ReadMoveObject(object, out);
    if (kind.billboard)
        ReadBillboard(static_cast<ZelI::IBillboard&>(object), out);
    if (kind.morph)
        for (int step = 0; step < 4; ++step) {
            object.UpdateFrame(0.3f);
            Answers frame;
            ReadMoveObject(object, frame);
            for (auto& [name, value] : frame)
                out.emplace_back("step" + std::to_string(step) + "." + name, value);
        }
    if (!kind.skinned)
        return out;
    auto& model = static_cast<ZelI::ISkeletonModel&>(object);
    ReadSkeletonModel(model, out);
    kind.play(object);
    for (int step = 0; step < 4; ++step) {
        object.UpdateFrame(0.05f);
        Answers frame;
        ReadMoveObject(object, frame);
        ReadSkeletonModel(model, frame);
        for (auto& [name, value] : frame)
            out.emplace_back("step" + std::to_string(step) + "." + name, value);
    }
    return out;
}

std::uint32_t GenerationOf(ZelI::IMoveObject* object) {
    const Zel::SceneNode* node = Zel::UnwrapInterface<Zel::SceneNode, ZelI::IMoveObject>(object);
    return node ? node->GetGeneration() : 0;
}

TEST_F(RecycledObjectTest, AnObjectFromThePoolAnswersAsANewOne) {
    for (const Kind& kind : Kinds()) {
        SCOPED_TRACE(kind.name);
        // What the kind answers in a renderer where nothing of it was changed yet: the first
        // object made, kept to the end so that the pool cannot hand it out again.
        ZelI::IMoveObject* first = kind.make();
        ASSERT_NE(first, nullptr);
        const Answers asInAFreshRenderer = ReadThroughLife(*first, kind);
        ZelI::IMoveObject* released = kind.make();
        ASSERT_NE(released, nullptr);
        ChangeEverything(*released, kind);
        const std::uint64_t releasedId = released->GetSerialId();
        released->Release();

        ZelI::IMoveObject* recycled = kind.make();
        ASSERT_NE(recycled, nullptr);
        ZelI::IMoveObject* fresh = kind.make();
        ASSERT_NE(fresh, nullptr);
        // The pool hands the released object out again first; the second one was never used.
        ASSERT_NE(GenerationOf(recycled), 0u) << "the relation needs a recycled object";
        if (!kind.releasesOnMaking && !kind.poolOfModels) {
            ASSERT_EQ(GenerationOf(fresh), 0u);
        }

        EXPECT_NE(recycled->GetSerialId(), releasedId) << "serial ids are never reused";
        EXPECT_NE(recycled->GetSerialId(), fresh->GetSerialId());

        // Neither the recycled object nor the one built new after the change shows anything of
        // the released one.
        const std::pair<const char*, ZelI::IMoveObject*> made[] = {{"recycled", recycled},
                                                                   {"built new", fresh}};
        for (const auto& [what, object] : made) {
            SCOPED_TRACE(what);
            const Answers answered = ReadThroughLife(*object, kind);
            ASSERT_EQ(answered.size(), asInAFreshRenderer.size());
            for (std::size_t i = 0; i < answered.size(); ++i) {
                ASSERT_EQ(answered[i].first, asInAFreshRenderer[i].first);
                EXPECT_NEAR(answered[i].second, asInAFreshRenderer[i].second, 1e-5)
                    << answered[i].first;
            }
        }
        recycled->Release();
        fresh->Release();
        first->Release();
    }
}


// The same against a renderer of its own: what the earlier user changed stays out of everything
// the renderer shares between objects of the kind (files, actions, skeletons, materials), so the
// recycled object answers as the first object made in a fresh renderer does.
TEST_F(RecycledObjectTest, AnObjectFromThePoolAnswersAsInAFreshRenderer) {
    const std::size_t kinds = Kinds().size();
    for (std::size_t k = 0; k < kinds; ++k) {
        ASSERT_NE(NextRenderer(), nullptr);
        ASSERT_TRUE(Render()->OpenActionLib("actions.xml"));
        Kind kind = Kinds()[k];
        SCOPED_TRACE(kind.name);
        ZelI::IMoveObject* first = kind.make();
        ASSERT_NE(first, nullptr);
        const Answers asInAFreshRenderer = ReadThroughLife(*first, kind);
        first->Release();

        ASSERT_NE(NextRenderer(), nullptr);
        ASSERT_TRUE(Render()->OpenActionLib("actions.xml"));
        kind = Kinds()[k];
        ZelI::IMoveObject* released = kind.make();
        ASSERT_NE(released, nullptr);
        ChangeEverything(*released, kind);
        ReadThroughLife(*released, kind);
        released->Release();
        ZelI::IMoveObject* recycled = kind.make();
        ASSERT_NE(recycled, nullptr);
        ASSERT_NE(GenerationOf(recycled), 0u) << "the relation needs a recycled object";
        const Answers answered = ReadThroughLife(*recycled, kind);
        ExpectSameAnswers(asInAFreshRenderer, answered);
        recycled->Release();
    }
}

// One property a host sets on an object of the kinds it applies to, and what the host reads of it.
struct Property {
    const char* name;
    bool modelOnly;     // an IModel (models, skinned models, actors)
    bool skinnedOnly;   // an ISkeletonModel
    bool actorOnly;     // an IActor
    std::function<void(ZelI::IMoveObject&)> set;
    std::function<void(ZelI::IMoveObject&, Answers&)> read;
};

// The pose a model takes walking on its first channel for a few steps, bone by bone.
void ReadWalkingPose(ZelI::IMoveObject& object, Answers& out) {
    auto& model = static_cast<ZelI::ISkeletonModel&>(object);
    if (ZelI::IAnimationChannel* channel = model.GetChannel(0))
        channel->PlayTreeAction("walk", true);
    for (int step = 0; step < 3; ++step) object.UpdateFrame(0.1f);
    ReadSkeletonModel(model, out);
    for (std::uint32_t bone = 0; bone < 70; ++bone)
        Add(out, "GetBoneWorldMatrix" + std::to_string(bone), model.GetBoneWorldMatrix(bone), 16);
    float box[6] = {};
    object.GetWorldBox(box);
    Add(out, "GetWorldBox", box, 6);
}

// Where the object stands, before and after one step.
void ReadPlacementThroughAStep(ZelI::IMoveObject& object, Answers& out) {
    ReadMoveObject(object, out);
    object.UpdateFrame(0.1f);
    ReadMoveObject(object, out);
}

std::vector<Property> Properties() {
    const auto model = [](ZelI::IMoveObject& o) -> ZelI::IModel& {
        return static_cast<ZelI::IModel&>(o);
    };
    const auto skinned = [](ZelI::IMoveObject& o) -> ZelI::ISkeletonModel& {
        return static_cast<ZelI::ISkeletonModel&>(o);
    };
    const auto actor = [](ZelI::IMoveObject& o) -> ZelI::IActor& {
        return static_cast<ZelI::IActor&>(o);
    };
    return {
        {"direction", false, false, false,
         [](ZelI::IMoveObject& o) {
             const float d[3] = {0.0f, 1.0f, 0.0f};
             o.SetDirection(d);
         },
         [](ZelI::IMoveObject& o, Answers& out) {
             float v[3] = {};
             Add(out, "GetDirection", o.GetDirection(v), 3);
         }},
        {"highlight", false, false, false,
         [](ZelI::IMoveObject& o) {
             const float c[4] = {1.0f, 0.5f, 0.25f, 1.0f};
             o.SetHighlight(c, true);
         },
         [](ZelI::IMoveObject& o, Answers& out) {
             Add(out, "GetConstantColour", o.GetConstantColour(), 4);
             out.emplace_back("GetStateWord", o.GetStateWord());
         }},
        {"shift colour", false, false, false,
         [](ZelI::IMoveObject& o) { o.SetShiftColor(0.2f, 0.4f, 0.6f, 1.0f, 0.5f); },
         [](ZelI::IMoveObject& o, Answers& out) {
             Add(out, "GetConstantColour", o.GetConstantColour(), 4);
             out.emplace_back("GetStateWord", o.GetStateWord());
         }},
        {"second animation", false, false, false,
         [](ZelI::IMoveObject& o) { o.EnableSecondAnimation(true, 0.5f); },
         [](ZelI::IMoveObject& o, Answers& out) {
             out.emplace_back("IsAnimationEnabled", o.IsAnimationEnabled());
             out.emplace_back("GetAnimationPlayValue", o.GetAnimationPlayValue());
             out.emplace_back("HasSecondAnimation", o.GetSecondAnimation() != nullptr);
         }},
        {"flags", true, false, false, [model](ZelI::IMoveObject& o) { model(o).SetFlags(0x55u); },
         [model](ZelI::IMoveObject& o, Answers& out) {
             out.emplace_back("GetFlags", model(o).GetFlags());
             out.emplace_back("GetStateBit1", model(o).GetStateBit1());
             out.emplace_back("GetStateBit2", model(o).GetStateBit2());
         }},
        {"hidden", true, false, false, [model](ZelI::IMoveObject& o) { model(o).Hide(); },
         [model](ZelI::IMoveObject& o, Answers& out) {
             out.emplace_back("IsShown", model(o).IsShown());
         }},
        {"node value", true, false, false,
         [model](ZelI::IMoveObject& o) { model(o).SetNodeValue(0.25f); },
         [model](ZelI::IMoveObject& o, Answers& out) {
             out.emplace_back("GetNodeValue", model(o).GetNodeValue());
         }},
        {"animation off", true, false, false,
         [model](ZelI::IMoveObject& o) { model(o).EnableAnimation(false, 0.5f); },
         [](ZelI::IMoveObject& o, Answers& out) {
             out.emplace_back("IsAnimationEnabled", o.IsAnimationEnabled());
             out.emplace_back("GetAnimationPlayValue", o.GetAnimationPlayValue());
         }},
        {"main time", false, true, false,
         [skinned](ZelI::IMoveObject& o) { skinned(o).SetMainTime(0.75f); },
         [skinned](ZelI::IMoveObject& o, Answers& out) {
             out.emplace_back("GetMainTime", skinned(o).GetMainTime());
         }},
        {"look targets", false, true, false,
         [skinned](ZelI::IMoveObject& o) {
             const float head[3] = {1.0f, 2.0f, 3.0f};
             const float spine[3] = {-1.0f, 0.5f, 4.0f};
             skinned(o).SetHeadLookTarget(head);
             skinned(o).SetSpineLookTarget(spine);
         },
         [skinned](ZelI::IMoveObject& o, Answers& out) {
             Add(out, "GetHeadLookTarget", skinned(o).GetHeadLookTarget(), 3);
             Add(out, "GetSpineLookTarget", skinned(o).GetSpineLookTarget(), 3);
         }},
        {"parts flag", false, false, true,
         [actor](ZelI::IMoveObject& o) { actor(o).SetPartsFlag(3); },
         [actor](ZelI::IMoveObject& o, Answers& out) {
             out.emplace_back("GetPartsFlag", actor(o).GetPartsFlag());
         }},
        {"actor value", false, false, true,
         [actor](ZelI::IMoveObject& o) { actor(o).SetActorValue(0.3f); },
         [actor](ZelI::IMoveObject& o, Answers& out) {
             out.emplace_back("GetActorValue", actor(o).GetActorValue());
         }},
        {"lod", false, false, true, [actor](ZelI::IMoveObject& o) { actor(o).SetLod(2.0f); },
         [actor](ZelI::IMoveObject& o, Answers& out) {
             out.emplace_back("GetLod", actor(o).GetLod());
         }},
        // What a channel plays and how it enters the blend, read as the pose the model takes
        // walking for a few steps.
        {"channel override", false, true, false,
         [skinned](ZelI::IMoveObject& o) {
             if (ZelI::IAnimationChannel* channel = skinned(o).GetChannel(3))
                 channel->SetOverride(true);
         },
         ReadWalkingPose},
        {"blended actions", false, true, false,
         [skinned](ZelI::IMoveObject& o) {
             if (ZelI::IAnimationChannel* channel = skinned(o).GetChannel(2)) {
                 channel->SetBlendActions(0, "walk", 0.7f);
                 channel->SetBlendActions(1, "idle", 0.3f);
             }
         },
         ReadWalkingPose},
        {"queued sequence", false, true, false,
         [skinned](ZelI::IMoveObject& o) {
             const char* names[] = {"walk", "idle"};
             if (ZelI::IAnimationChannel* channel = skinned(o).GetChannel(1))
                 channel->QueueSequence(names, 2, true);
         },
         ReadWalkingPose},
        {"extra animation", false, true, false,
         [skinned](ZelI::IMoveObject& o) { skinned(o).PlayAnimationEx("walk", 0.5f, 0, 0); },
         [skinned](ZelI::IMoveObject& o, Answers& out) {
             ZelI::IAction* action = nullptr;
             float time = -1.0f;
             skinned(o).GetExtraAnimation(0, &action, &time);
             out.emplace_back("HasExtraAnimation", action != nullptr);
             if (action)
                 action->Release();
             ReadWalkingPose(o, out);
         }},
        // Each way a channel can be left playing, read as the pose the model takes walking.
        {"channel pose", false, true, false,
         [skinned](ZelI::IMoveObject& o) {
             if (ZelI::IAnimationChannel* channel = skinned(o).GetChannel(1))
                 channel->SetPose("idle");
         },
         ReadWalkingPose},
        {"channel cross-fade list", false, true, false,
         [skinned](ZelI::IMoveObject& o) {
             const char* names[] = {"walk", "idle"};
             const float durations[] = {0.4f};
             if (ZelI::IAnimationChannel* channel = skinned(o).GetChannel(2))
                 channel->PlayCrossFadeList(names, durations, 2, true);
         },
         ReadWalkingPose},
        {"channel next action", false, true, false,
         [skinned](ZelI::IMoveObject& o) {
             if (ZelI::IAnimationChannel* channel = skinned(o).GetChannel(0)) {
                 channel->PlayAction("idle", false);
                 channel->SetNextAction("walk", true);
             }
         },
         ReadWalkingPose},
        {"channel looping sequence", false, true, false,
         [skinned](ZelI::IMoveObject& o) {
             const char* names[] = {"idle", "walk"};
             if (ZelI::IAnimationChannel* channel = skinned(o).GetChannel(0)) {
                 channel->SetPlayTime(0.4f);
                 channel->PlaySequenceLoop(names, 2, false);
             }
         },
         ReadWalkingPose},
        {"main time and blend length", false, true, false,
         [skinned](ZelI::IMoveObject& o) {
             skinned(o).PlayAnimation("walk");
             skinned(o).SetMainTime(0.3f);
             skinned(o).SetBlendLength(0.0f);
             o.UpdateFrame(0.2f);
         },
         [skinned](ZelI::IMoveObject& o, Answers& out) {
             out.emplace_back("GetBlendLength", skinned(o).GetBlendLength());
             skinned(o).PlayAnimation("walk");
             o.UpdateFrame(0.1f);
             skinned(o).PlayAnimation("idle");
             o.UpdateFrame(0.1f);
             ReadSkeletonModel(skinned(o), out);
             for (std::uint32_t bone = 0; bone < 8; ++bone)
                 Add(out, "GetBoneSkinMatrix" + std::to_string(bone),
                     skinned(o).GetBoneSkinMatrix(bone), 16);
         }},
        {"host word", false, true, false,
         [skinned](ZelI::IMoveObject& o) { skinned(o).SetHostWord(1234); },
         [skinned](ZelI::IMoveObject& o, Answers& out) {
             out.emplace_back("GetHostWord", double(skinned(o).GetHostWord()));
         }},
        {"placed by matrix", false, false, false,
         [](ZelI::IMoveObject& o) {
             const float m[16] = {2, 0, 0, 5, 0, 2, 0, -4, 0, 0, 2, 3, 0, 0, 0, 1};
             o.SetLocalMatrix(m);
             o.Update();
         },
         ReadPlacementThroughAStep},
        {"placed at once", false, false, false,
         [](ZelI::IMoveObject& o) {
             const float m[16] = {1, 0, 0, -7, 0, 1, 0, 2, 0, 0, 1, 9, 0, 0, 0, 1};
             o.ForceLocalMatrix(m);
             const float at[3] = {3.0f, 4.0f, 5.0f};
             o.SetPositionAlt(at);
         },
         ReadPlacementThroughAStep},
        {"model value and parameters", true, false, false,
         [model](ZelI::IMoveObject& o) {
             model(o).SetModelValue(0.25f);
             model(o).SetModelParameter(0.5f);
             model(o).SetModelParameters(0.75f, 0.125f);
         },
         [model](ZelI::IMoveObject& o, Answers& out) {
             out.emplace_back("GetNodeValue", model(o).GetNodeValue());
             out.emplace_back("GetFlags", model(o).GetFlags());
             out.emplace_back("HasTransparentMaterial", model(o).HasTransparentMaterial());
             out.emplace_back("GetEntityQuery", model(o).GetEntityQuery());
             ReadMoveObject(o, out);
             // The offset each piece hands to its draws.
             auto* entity = Zel::UnwrapInterface<Zel::Entity, ZelI::IMoveObject>(&o);
             for (std::uint32_t i = 0; entity && i < entity->GetAllSubEntityCount(); ++i)
                 out.emplace_back("piece" + std::to_string(i) + ".renderOffset",
                                  entity->GetAllSubEntities()[i]->GetRenderOffset());
         }},
        {"bone scale", false, false, true,
         [skinned](ZelI::IMoveObject& o) {
             const float scale[2] = {2.0f, 3.0f};
             skinned(o).ApplyBoneScale(scale, ZelModelGen::ActorPartBone(0).c_str());
         },
         ReadWalkingPose},
        {"face-bone figure pinched", false, false, true,
         [actor](ZelI::IMoveObject& o) {
             actor(o).SetBodyPart(2, "face8.bp3");
             actor(o).SetPinchValue(0, 1.0f);
             actor(o).SetPinchValue(5, -1.0f);
         },
         ReadWalkingPose},
    };
}

// Each property alone: set on an object that is then released, it is gone from the object the
// pool hands out next, which reads as one the pool builds new.
TEST_F(RecycledObjectTest, EachPropertyAHostSetIsGoneFromTheNextObject) {
    for (const Kind& kind : Kinds()) {
        const bool isModel = std::string(kind.name) != "billboard";
        const bool isActor = std::string(kind.name).find("actor") != std::string::npos;
        std::vector<Property> properties;
        for (const Property& property : Properties())
            if (!(property.modelOnly && !isModel) && !(property.skinnedOnly && !kind.skinned) &&
                !(property.actorOnly && !isActor))
                properties.push_back(property);
        // What each property reads in a renderer where nothing of the kind was changed yet, each
        // from an object of its own, all kept to the end so that the pool cannot hand them out.
        std::vector<ZelI::IMoveObject*> firsts;
        std::vector<Answers> asInAFreshRenderer(properties.size());
        for (std::size_t p = 0; p < properties.size(); ++p) {
            firsts.push_back(kind.make());
            ASSERT_NE(firsts.back(), nullptr);
            properties[p].read(*firsts.back(), asInAFreshRenderer[p]);
        }
        for (std::size_t p = 0; p < properties.size(); ++p) {
            const Property& property = properties[p];
            SCOPED_TRACE(std::string(kind.name) + ": " + property.name);
            const auto [recycled, fresh] =
                ReleaseAndMakeNextTwo(kind, [&property](ZelI::IMoveObject& released) {
                    property.set(released);
                    released.UpdateFrame(0.1f);
                });
            ASSERT_TRUE(recycled && fresh && GenerationOf(recycled) != 0u);
            for (ZelI::IMoveObject* object : {recycled, fresh}) {
                SCOPED_TRACE(object == recycled ? "recycled" : "built new");
                Answers answered;
                property.read(*object, answered);
                const Answers& expected = asInAFreshRenderer[p];
                ASSERT_EQ(answered.size(), expected.size());
                for (std::size_t i = 0; i < expected.size(); ++i)
                    EXPECT_NEAR(answered[i].second, expected[i].second, 1e-5)
                        << answered[i].first;
            }
            recycled->Release();
            fresh->Release();
        }
        for (ZelI::IMoveObject* first : firsts) first->Release();
    }
}

// A particle vertex buffer the host sized and filled, released, leaves nothing in the buffer the
// pool hands out next: it reads and takes vertices as a new one.
TEST_F(RecycledObjectTest, AParticleBufferFromThePoolAnswersAsANewOne) {
    // Filled and unlocked, or let go of while its vertices are still locked.
    for (const bool unlocked : {true, false}) {
        SCOPED_TRACE(unlocked ? "unlocked" : "left locked");
        ZelI::IParticleVB* released = Render()->CreateParticleVB();
        ASSERT_NE(released, nullptr);
        ASSERT_TRUE(released->BuildVertexStream(64));
        if (released->Lock(16) != nullptr && unlocked)
            released->Unlock(16);
        released->Release();
        ZelI::IParticleVB* recycled = Render()->CreateParticleVB();
        ZelI::IParticleVB* fresh = Render()->CreateParticleVB();
        ASSERT_NE(recycled, nullptr);
        ASSERT_NE(fresh, nullptr);
        EXPECT_EQ(recycled->GetCapacity(), fresh->GetCapacity());
        EXPECT_EQ(recycled->Lock(8) != nullptr, fresh->Lock(8) != nullptr);
        recycled->Unlock(0);
        fresh->Unlock(0);
        EXPECT_EQ(recycled->BuildVertexStream(32), fresh->BuildVertexStream(32));
        EXPECT_EQ(recycled->GetCapacity(), fresh->GetCapacity());
        EXPECT_EQ(recycled->Lock(8) != nullptr, fresh->Lock(8) != nullptr);
        recycled->Unlock(8);
        fresh->Unlock(8);
        recycled->Release();
        fresh->Release();
    }
}

// What a host changes on a model that only shows in its picture: released, none of it shows in
// the picture of the model of the same kind the pool hands out next, which draws as a new one.
TEST_F(RecycledObjectTest, TheNextModelDrawsAsANewOne) {
    const auto model = [](ZelI::IMoveObject& o) -> ZelI::IModel& {
        return static_cast<ZelI::IModel&>(o);
    };
    const auto actor = [](ZelI::IMoveObject& o) -> ZelI::IActor& {
        return static_cast<ZelI::IActor&>(o);
    };
    // A material of the host's own, in a colour no model of the kinds below is drawn in.
    ZelFixtures::MaterialPass pass;
    pass.colours = {{"Diffuse", "0.1 0.9 0.1"}};
    ZelFixtures::LibMaterial given;
    given.passes = {pass};
    ZelI::IMaterial* material = LoadedMaterial("recycled_given", given);
    ASSERT_NE(material, nullptr);
    std::vector<ZelI::IModel*> parents;
    const struct {
        const char* what;
        bool actorOnly;
        std::function<void(ZelI::IMoveObject&)> set;
    } changes[] = {
        {"material", false, [material](ZelI::IMoveObject& o) { o.SetMaterial(material); }},
        {"highlight", false,
         [](ZelI::IMoveObject& o) {
             const float c[4] = {1.0f, 0.0f, 0.0f, 1.0f};
             o.SetHighlight(c, true);
         }},
        {"shift colour", false,
         [](ZelI::IMoveObject& o) { o.SetShiftColor(0.0f, 1.0f, 0.0f, 1.0f, 1.0f); }},
        {"diffuse colour", false,
         [model](ZelI::IMoveObject& o) { model(o).SetDiffuseColor(0xFF0000FFu); }},
        {"hidden", false, [model](ZelI::IMoveObject& o) { model(o).Hide(); }},
        {"flags", false, [model](ZelI::IMoveObject& o) { model(o).SetFlags(0xFFFFFFFFu); }},
        {"second animation", false,
         [](ZelI::IMoveObject& o) { o.EnableSecondAnimation(true, 0.5f); }},
        {"parts flag", true, [actor](ZelI::IMoveObject& o) { actor(o).SetPartsFlag(0); }},
        {"actor value", true, [actor](ZelI::IMoveObject& o) { actor(o).SetActorValue(0.2f); }},
        {"lod", true, [actor](ZelI::IMoveObject& o) { actor(o).SetLod(3.0f); }},
        {"pinch", true, [actor](ZelI::IMoveObject& o) { actor(o).SetPinchValue(0, 1.0f); }},
        {"bone scale", true,
         [](ZelI::IMoveObject& o) {
             const float scale[2] = {3.0f, 3.0f};
             static_cast<ZelI::ISkeletonModel&>(o).ApplyBoneScale(
                 scale, ZelModelGen::ActorPartBone(0).c_str());
         }},
        {"face-bone figure pinched", true,
         [actor](ZelI::IMoveObject& o) {
             actor(o).SetBodyPart(2, "face8.bp3");
             actor(o).SetPinchValue(0, 1.0f);
         }},
        {"more parts worn", true,
         [actor](ZelI::IMoveObject& o) {
             for (int slot = 1; slot < 9; ++slot)
                 actor(o).SetBodyPart(slot, ("part" + std::to_string(slot) + ".bp3").c_str());
         }},
        {"part taken off", true, [actor](ZelI::IMoveObject& o) { actor(o).RemoveBodyPart(0); }},
        {"makeup", true,
         [actor](ZelI::IMoveObject& o) {
             for (int layer = 0; layer < 4; ++layer) actor(o).SetMakeupValue(layer, 1, 2);
         }},
        {"hung under a moved parent", false,
         [this, &parents](ZelI::IMoveObject& o) {
             ZelI::IModel* parent = Render()->CreateModel(kCube, 0);
             if (!parent)
                 return;
             const float moved[3] = {1.0f, 0.0f, 0.5f}, scale[3] = {1.5f, 1.5f, 1.5f};
             parent->SetPosition(moved);
             parent->SetScale(scale);
             o.AttachTo(parent);
             parent->Update();
             parents.push_back(parent);
         }},
        {"placed by matrix", false,
         [](ZelI::IMoveObject& o) {
             const float m[16] = {1, 0, 0, 0.5f, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
             o.SetLocalMatrix(m);
         }},
        {"main action", true,
         [](ZelI::IMoveObject& o) {
             static_cast<ZelI::ISkeletonModel&>(o).PlayAnimation("walk");
             o.UpdateFrame(0.4f);
         }},
        {"custom texture", true,
         [actor](ZelI::IMoveObject& o) {
             static const std::vector<std::uint8_t> pixels(std::size_t(16) * 16 * 4, 0xC0);
             ZelI::CustomTextureRecord record;
             record.width = record.height = 16;
             record.pixels = pixels.data();
             record.byteSize = std::uint32_t(pixels.size());
             record.bodyPart = 0;
             actor(o).ApplyCustomTexture(&record);
         }},
    };
    for (const Kind& kind : Kinds()) {
        // A newer actor of the recipe draws nothing of its own.
        if (kind.billboard || std::string(kind.name) == "newer actor")
            continue;
        const bool isActor = std::string(kind.name).find("actor") != std::string::npos;
        for (const auto& change : changes) {
            if (change.actorOnly && !isActor)
                continue;
            SCOPED_TRACE(std::string(kind.name) + ": " + change.what);
            ExpectNextDrawsAsBeforeTheChange(kind, change.set);
            if (HasFatalFailure())
                return;
        }
    }
    for (ZelI::IModel* parent : parents) parent->Release();
    material->Unpin();
}

// A tool's tint, set through the proxies of a model's materials: the materials go with the
// model, and the next model of the kind draws as the tinted one did before the tint.
void TintThroughProxies(ZelI::IMoveObject& object) {
    ZelI::IMatProxyTable* table = object.CreateMatProxyTable();
    if (!table)
        return;
    for (std::int32_t i = 0; i < table->GetCount(); ++i)
        if (ZelI::IMatProxy* proxy = table->GetAt(i))
            proxy->SetEditorColor(1, 1.0f, 0.0f, 0.0f);
    table->Release();
}

TEST_F(RecycledObjectTest, AToolsTintGoesWithTheModel) {
    for (const Kind& kind : Kinds()) {
        const std::string name = kind.name;
        if (name != "model" && name != "actor" && name != "model of three parts")
            continue;
        SCOPED_TRACE(name);
        ExpectNextDrawsAsBeforeTheChange(kind, &TintThroughProxies);
    }
}

// The skinned model's file names a material library the tree does not hold, so it draws with
// the manager's default material, which no file reads again for the next model: the tint still
// goes with the model, whether or not the host collects between the two.
TEST_F(RecycledObjectTest, AToolsTintGoesWithTheSkinnedModel) {
    for (const Kind& kind : Kinds()) {
        if (std::string(kind.name) != "skinned model")
            continue;
        for (const auto& c : MadeAgainCases()) {
            SCOPED_TRACE(c.what);
            ExpectNextDrawsAsBeforeTheChange(kind, &TintThroughProxies, c.afterRelease);
        }
    }
}

// A model whose file names a material no library holds draws with the manager's default
// material, as the skinned model above does: a tool's tint on it goes with the model, and the next
// model of the kind draws as new.
TEST_F(RecycledObjectTest, AToolsTintGoesWithAModelDrawnWithTheDefaultMaterial) {
    const Kind unmaterialed = UnmaterialedModel();
    ExpectNextDrawsAsBeforeTheChange(unmaterialed, &TintThroughProxies);
}

// Two models whose file names no material drawn with the default material: one kept, one that
// goes. A tint stays on the default material unless it was given through the one that goes.
TEST_F(RecycledObjectTest, ATintOnTheDefaultMaterialGoesOnlyWithTheModelItWasGivenThrough) {
    const Kind unmaterialed = UnmaterialedModel();
    const auto tintThroughHostTable = [this](ZelI::IMoveObject&, ZelI::IMoveObject&) {
        ZelI::IMatProxyTable* table = Render()->CreateMatProxyTable();
        ASSERT_NE(table, nullptr);
        ASSERT_EQ(table->Add(Render()->FindMaterial("Default")), 1);
        table->GetAt(0)->SetEditorColor(1, 1.0f, 0.0f, 0.0f);
        table->Release();
    };
    const KeptAndGoingCase cases[] = {
        {"the host's own table", tintThroughHostTable, true},
        {"the kept model's proxies",
         [](ZelI::IMoveObject& kept, ZelI::IMoveObject&) { TintThroughProxies(kept); }, true},
        {"the going model's proxies",
         [](ZelI::IMoveObject&, ZelI::IMoveObject& going) { TintThroughProxies(going); }, false},
    };
    for (const KeptAndGoingCase& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectKeptDrawsAsGivenAfterTheOtherGoes(unmaterialed, c);
        // The next case starts from the default material as new.
        ZelI::IMatProxyTable* table = Render()->CreateMatProxyTable();
        table->Add(Render()->FindMaterial("Default"));
        table->GetAt(0)->SetEditorColor(0, 0.0f, 0.0f, 0.0f);
        table->Release();
    }
}

// A tool that kept the proxies of a model's materials past the model's release: a tint given
// through them then reaches no model made afterwards, whether its material comes from its file or
// is the manager's default.
TEST_F(RecycledObjectTest, ATintThroughAReleasedModelsProxiesReachesNoLaterModel) {
    std::vector<Kind> kinds;
    for (const Kind& kind : Kinds())
        if (std::string(kind.name) == "model")
            kinds.push_back(kind);
    kinds.push_back(UnmaterialedModel());
    for (const Kind& kind : kinds)
        for (const bool keptThrough : {false, true}) {
            SCOPED_TRACE(std::string(kind.name) + (keptThrough ? ", the proxies kept on"
                                                               : ", the proxies given back"));
            ZelI::IMatProxyTable* kept = nullptr;
            ExpectNextDrawsAsBeforeTheChange(
                kind, [&kept](ZelI::IMoveObject& object) { kept = object.CreateMatProxyTable(); },
                [&kept, keptThrough] {
                    ASSERT_NE(kept, nullptr);
                    ASSERT_GT(kept->GetCount(), 0);
                    for (std::int32_t i = 0; i < kept->GetCount(); ++i)
                        kept->GetAt(i)->SetEditorColor(1, 1.0f, 0.0f, 0.0f);
                    if (!keptThrough) {
                        kept->Release();
                        kept = nullptr;
                    }
                });
            if (kept)
                kept->Release();
        }
}

// A tool's definition given through the proxies of a model drawn with the default material
// goes with the model, as its tint does: the next model whose file names no material draws with
// the default material as new.
TEST_F(RecycledObjectTest, AToolsDefinitionGoesWithAModelDrawnWithTheDefaultMaterial) {
    const Kind unmaterialed = UnmaterialedModel();
    const std::string text = ZelFixtures::WriteXmlText(ZelFixtures::LegacyShaderElement(
        ZelFixtures::TexturedLegacyShader("edited", "../resources/textures/checker.png")));
    ExpectNextDrawsAsBeforeTheChange(unmaterialed, [&text](ZelI::IMoveObject& object) {
        ZelI::IMatProxyTable* table = object.CreateMatProxyTable();
        ASSERT_NE(table, nullptr);
        for (std::int32_t i = 0; i < table->GetCount(); ++i)
            EXPECT_EQ(table->GetAt(i)->ApplyXmlText(text.c_str()), 1);
        table->Release();
    });
}

// A tool's definition given through the proxies of a model whose materials come from its own
// library goes with the model as well: the next model of the file draws as the first did before
// it, whether or not the host collects between the two.
TEST_F(RecycledObjectTest, AToolsDefinitionGoesWithAModelOfItsOwnLibrary) {
    const std::string text = ZelFixtures::WriteXmlText(ZelFixtures::LegacyShaderElement(
        ZelFixtures::TexturedLegacyShader("edited", "../resources/textures/checker.png")));
    const auto define = [&text](ZelI::IMoveObject& object) {
        ZelI::IMatProxyTable* table = object.CreateMatProxyTable();
        ASSERT_NE(table, nullptr);
        ASSERT_GT(table->GetCount(), 0);
        for (std::int32_t i = 0; i < table->GetCount(); ++i)
            EXPECT_EQ(table->GetAt(i)->ApplyXmlText(text.c_str()), 1);
        table->Release();
    };
    for (const Kind& kind : Kinds()) {
        const std::string name = kind.name;
        if (name != "model" && name != "model of three parts")
            continue;
        for (const auto& c : MadeAgainCases()) {
            SCOPED_TRACE(name + ", " + c.what);
            ExpectNextDrawsAsBeforeTheChange(kind, define, c.afterRelease);
        }
    }
}

// Two models drawn with the default material, one kept, one that goes: a tool's definition given
// through the going one's proxies goes with it; one given through the kept one's stays while that
// one does; one the host gives the material through its own table stays.
TEST_F(RecycledObjectTest, AToolsDefinitionGoesOnlyWithTheModelItCameThrough) {
    const Kind unmaterialed = UnmaterialedModel();
    const std::string text = ZelFixtures::WriteXmlText(ZelFixtures::LegacyShaderElement(
        ZelFixtures::TexturedLegacyShader("edited", "../resources/textures/checker.png")));
    const auto defineThrough = [&text](ZelI::IMatProxyTable* table) {
        ASSERT_NE(table, nullptr);
        ASSERT_GT(table->GetCount(), 0);
        for (std::int32_t i = 0; i < table->GetCount(); ++i)
            EXPECT_EQ(table->GetAt(i)->ApplyXmlText(text.c_str()), 1);
        table->Release();
    };
    // The host's own table last: what it gives the default material stays with it.
    const KeptAndGoingCase cases[] = {
        {"the going model's proxies",
         [&](ZelI::IMoveObject&, ZelI::IMoveObject& going) {
             defineThrough(going.CreateMatProxyTable());
         },
         false},
        {"the kept model's proxies",
         [&](ZelI::IMoveObject& kept, ZelI::IMoveObject&) {
             defineThrough(kept.CreateMatProxyTable());
         },
         true},
        {"the going model's proxies, then the kept model's",
         [&](ZelI::IMoveObject& kept, ZelI::IMoveObject& going) {
             defineThrough(going.CreateMatProxyTable());
             defineThrough(kept.CreateMatProxyTable());
         },
         true},
        {"the host's own table",
         [&](ZelI::IMoveObject&, ZelI::IMoveObject&) {
             ZelI::IMatProxyTable* table = Render()->CreateMatProxyTable();
             ASSERT_NE(table, nullptr);
             ASSERT_EQ(table->Add(Render()->FindMaterial("Default")), 1);
             defineThrough(table);
         },
         true},
    };
    for (const KeptAndGoingCase& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectKeptDrawsAsGivenAfterTheOtherGoes(unmaterialed, c);
    }
}

// What a host changes on a billboard that only shows in its picture: released, none of it shows
// in the picture of the billboard the pool hands out next, which draws as a new one.
TEST_F(RecycledObjectTest, TheNextBillboardDrawsAsANewOne) {
    const struct {
        const char* what;
        std::function<void(ZelI::IBillboard&)> set;
        std::intptr_t flags = 0;  // the facing rules the released billboard was made with
    } changes[] = {
        {"frozen where its first update placed it",
         [](ZelI::IBillboard& b) { b.UpdateFrame(0.1f); }, 8},
        {"turned to the camera and moved towards it",
         [](ZelI::IBillboard& b) {
             for (int i = 0; i < 3; ++i) b.UpdateFrame(0.1f);
         },
         1 | 64 | 256},
        {"moved, turned and scaled",
         [](ZelI::IBillboard& b) {
             const float far[3] = {1.0f, -0.5f, 0.5f}, scale[3] = {2.0f, 0.5f, 1.0f};
             const float turn[4] = {0.0f, 0.0f, 0.38268343f, 0.92387953f};
             b.SetPosition(far);
             b.SetScale(scale);
             b.SetOrientation(turn);
             b.UpdateFrame(0.1f);
         }},
        {"shift colour",
         [](ZelI::IBillboard& b) { b.SetShiftColor(0.0f, 1.0f, 0.0f, 1.0f, 0.8f); }},
        {"colour", [](ZelI::IBillboard& b) { b.SetColor(0xFF0000FFu); }},
        {"dark colour", [](ZelI::IBillboard& b) { b.SetColor(0x20000000u); }},
        {"size", [](ZelI::IBillboard& b) { b.SetSize(0.2f, 0.2f); }},
        {"model value", [](ZelI::IBillboard& b) { b.SetModelValue(0.0f); }},
        {"highlight",
         [](ZelI::IBillboard& b) {
             const float c[4] = {1.0f, 0.0f, 0.0f, 1.0f};
             b.SetHighlight(c, true);
         }},
    };
    const auto picture = [this](ZelI::IBillboard* board) {
        // Looking down onto the billboard, which lies in its own plane where it stands.
        const float eye[3] = {0.0f, 0.0f, 6.0f}, up[3] = {0, 1, 0};
        return Picture(board, eye, up);
    };
    ZelI::IMaterial* material = LoadedMaterial(
        "board",
        ZelFixtures::TexturedMaterial("board", "../resources/textures/checker.png", false));
    ASSERT_NE(material, nullptr);
    const auto make = [this, material](std::intptr_t flags = 0) {
        ZelI::IBillboard* board = Render()->CreateNamedBillBoard("board", flags);
        if (board) {
            board->SetMaterial(material);
            board->SetSize(3.0f, 3.0f);
        }
        return board;
    };
    for (const auto& change : changes) {
        SCOPED_TRACE(change.what);
        ZelI::IBillboard* released = make(change.flags);
        ASSERT_NE(released, nullptr);
        change.set(*released);
        picture(released);
        released->Release();
        ZelI::IBillboard* recycled = make();
        ZelI::IBillboard* fresh = make();
        ASSERT_NE(recycled, nullptr);
        ASSERT_NE(fresh, nullptr);
        ASSERT_NE(GenerationOf(recycled), 0u) << "the relation needs a recycled object";
        ExpectSamePicture(picture(fresh), picture(recycled));
        recycled->Release();
        fresh->Release();
    }
    material->Unpin();
}

// What a host changes on an object that shows in its picks: released, none of it shows in the
// picks of the object of the kind the pool hands out next, which the host's one-pixel selections
// find where they find a new one, as the last frame drew it.
TEST_F(RecycledObjectTest, TheNextObjectIsPickedAsANewOne) {
    const float eye[3] = {0.0f, -6.0f, 3.0f}, up[3] = {0, 0, 1};
    // The result counts of a ray selection at every third pixel of the window, after a frame of
    // the object alone.
    const auto picks = [&](ZelI::IMoveObject* object) {
        Picture(object, eye, up);
        std::vector<int> found;
        for (int y = 1; y < 48; y += 3)
            for (int x = 1; x < 64; x += 3) {
                const int rect[4] = {x, y, x, y};
                int keep = 1;
                if (Render()->SelectInRect(rect, &keep) != 1)
                    continue;
                Render()->TestObject(object, 7);
                void* results[1] = {};
                found.push_back(Render()->GetSelectResults(results, 1));
            }
        return found;
    };
    const auto model = [](ZelI::IMoveObject& o) -> ZelI::IModel& {
        return static_cast<ZelI::IModel&>(o);
    };
    const struct {
        const char* what;
        bool modelOnly;
        std::function<void(ZelI::IMoveObject&)> set;
    } changes[] = {
        {"moved, turned and scaled", false,
         [](ZelI::IMoveObject& o) {
             const float at[3] = {0.8f, 0.0f, 0.4f}, scale[3] = {1.5f, 0.5f, 2.0f};
             const float turn[4] = {0.0f, 0.0f, 0.38268343f, 0.92387953f};
             o.SetPosition(at);
             o.SetScale(scale);
             o.SetOrientation(turn);
         }},
        {"hidden", true, [model](ZelI::IMoveObject& o) { model(o).Hide(); }},
        {"every flag", true, [model](ZelI::IMoveObject& o) { model(o).SetFlags(0xFFFFFFFFu); }},
    };
    for (const Kind& kind : Kinds()) {
        const std::string name = kind.name;
        // A newer actor of the recipe draws and picks nothing of its own.
        if (name == "newer actor")
            continue;
        ZelI::IMoveObject* first = kind.make();
        ASSERT_NE(first, nullptr);
        const std::vector<int> asNew = picks(first);
        first->Release();
        // The recipe's actor shows a pixel or so from here, which the selections may miss.
        if (!kind.skinned || name == "skinned model") {
            EXPECT_GT(std::count(asNew.begin(), asNew.end(), 1), 0) << name << ": picked somewhere";
        }
        for (const auto& change : changes) {
            if (change.modelOnly && kind.billboard)
                continue;
            SCOPED_TRACE(name + ": " + change.what);
            const auto [recycled, fresh] =
                ReleaseAndMakeNextTwo(kind, [&](ZelI::IMoveObject& released) {
                    change.set(released);
                    released.UpdateFrame(0.05f);
                    // Picked as changed, so that its pick tree is built as it stands then.
                    picks(&released);
                });
            ASSERT_TRUE(recycled && fresh && GenerationOf(recycled) != 0u);
            EXPECT_EQ(picks(recycled), asNew);
            EXPECT_EQ(picks(fresh), asNew);
            recycled->Release();
            fresh->Release();
        }
    }
}

// What the host took from a skinned model (its main action and that action's bone parts) goes
// with the model: released, the wrappers answer unbound, and nothing read or sampled through them
// reaches the model of the kind the pool hands out next, nor what that one plays.
TEST_F(RecycledObjectTest, WhatTheHostTookFromAReleasedModelReachesNothingOfTheNext) {
    for (const Kind& kind : Kinds()) {
        if (std::string(kind.name) != "skinned model")
            continue;
        ZelI::IMoveObject* released = kind.make();
        ASSERT_NE(released, nullptr);
        auto& model = static_cast<ZelI::ISkeletonModel&>(*released);
        kind.play(model);
        released->UpdateFrame(0.2f);
        ZelI::IAction* action = model.GetMainAction();
        ZelI::IAnimation* part = model.GetMainActionPart(0);
        ASSERT_NE(action, nullptr);
        ASSERT_NE(part, nullptr);
        released->Release();

        ZelI::IMoveObject* recycled = kind.make();
        ZelI::IMoveObject* first = kind.make();
        ASSERT_NE(recycled, nullptr);
        ASSERT_NE(first, nullptr);
        ASSERT_NE(GenerationOf(recycled), 0u) << "the relation needs a recycled object";
        for (ZelI::IMoveObject* object : {first, recycled}) {
            kind.play(*object);
            object->UpdateFrame(0.2f);
        }
        EXPECT_FALSE(action->IsValid());
        EXPECT_FALSE(part->IsValid());
        EXPECT_EQ(action->GetLength(), 0.0f);
        EXPECT_EQ(action->GetPart(0), nullptr);
        part->Sample(0.9f);
        part->SetEnabled(0);
        Answers expected, answered;
        for (auto [object, out] : {std::pair{first, &expected}, std::pair{recycled, &answered}}) {
            object->UpdateFrame(0.1f);
            ReadSkeletonModel(static_cast<ZelI::ISkeletonModel&>(*object), *out);
        }
        ASSERT_EQ(answered.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i)
            EXPECT_NEAR(answered[i].second, expected[i].second, 1e-5) << answered[i].first;
        part->Release();
        action->Release();
        recycled->Release();
        first->Release();
    }
}

// An actor made after one that wore another part was released, once the host has let the action
// trees go, stands where a new actor stands: its world box is the one the actor the pool built new
// answers, so both are culled and picked alike (the one handed out again has no bone states built
// for its pieces' bones then).
TEST_F(RecycledObjectTest, AnActorAfterTheActionTreesWentStandsAsANewOne) {
    ProxyFactoryPtr factory(CreateIProxyFactory());
    ZelI::IActor* worn = CreateRecipeActor();
    ASSERT_NE(worn, nullptr);
    ASSERT_TRUE(worn->SetBodyPart(0, "part1.bp3"));
    worn->Release();
    factory->GetGlobalEnvironment()->ReleaseActionTrees();
    ZelI::IActor* recycled = CreateRecipeActor();
    ZelI::IActor* fresh = CreateRecipeActor();
    ASSERT_NE(recycled, nullptr);
    ASSERT_NE(fresh, nullptr);
    std::vector<float> boxes[2];
    for (int i = 0; i < 2; ++i) {
        boxes[i].resize(6);
        (i == 0 ? recycled : fresh)->GetWorldBox(boxes[i].data());
    }
    EXPECT_EQ(boxes[0], boxes[1]);
    recycled->Release();
    fresh->Release();
}

// Once the host has let the action trees go, an actor the pool hands out again (its earlier user
// wore another part) poses, animates, draws and picks as one the pool builds new at the same
// moment, on both roads and for both kinds of character: with the trees kept away (neither finds
// a figure: no bone states, the pieces where their meshes have them), and with the trees opened
// again before the two are made or after.
TEST_F(RecycledObjectTest, AnActorAfterTheActionTreesWentPosesDrawsAndPicksAsANewOne) {
    struct Character {
        const char* name;
        bool newer;
        const char* worn;  // the earlier user's part for slot 0
    };
    struct TreesCase {
        const char* what;
        bool openedBefore;  // opened again before the two actors are made
        bool openedAfter;   // opened again once they are made
    };
    const Character characters[] = {{"actor", false, "part1.bp3"},
                                    {"newer actor", true, "part1.bp4"}};
    const TreesCase cases[] = {{"trees kept away", false, false},
                               {"trees opened again first", true, false},
                               {"trees opened again after", false, true}};
    const float eye[3] = {0.6f, -1.4f, 1.9f}, at[3] = {0.0f, -0.15f, 1.65f}, up[3] = {0, 0, 1};
    const float rayFrom[3] = {0.0f, -5.0f, 1.65f}, rayAlong[3] = {0.0f, 1.0f, 0.0f};
    for (const TreesCase& c : cases)
        for (bool queued : {false, true})
            for (const Character& character : characters) {
                SCOPED_TRACE(std::string(c.what) + (queued ? ", queued, " : ", direct, ") +
                             character.name);
                // A renderer of its own, so that the pool builds the second actor new.
                ASSERT_NE(NextRenderer(), nullptr);
                ASSERT_TRUE(Render()->OpenActionLib("actions.xml"));
                Render()->DoCommand(17, queued ? "true" : "false", 0, nullptr, 0);
                const auto make = [&]() -> ZelI::IActor* {
                    ZelI::IActor* actor = character.newer ? MakeNewActor() : CreateRecipeActor();
                    if (actor && character.newer)
                        actor->SetBodyPart(0, "part0.bp4");
                    return actor;
                };
                ProxyFactoryPtr factory(CreateIProxyFactory());
                ZelI::IActor* worn = make();
                ASSERT_NE(worn, nullptr);
                EXPECT_TRUE(worn->SetBodyPart(0, character.worn));
                PlayWalk(*worn);
                worn->UpdateFrame(0.3f);
                worn->Release();
                factory->GetGlobalEnvironment()->ReleaseActionTrees();
                if (c.openedBefore) {
                    EXPECT_TRUE(Render()->OpenActionLib("actions.xml"));
                }
                ZelI::IActor* recycled = make();
                ZelI::IActor* fresh = make();
                ASSERT_NE(recycled, nullptr);
                ASSERT_NE(fresh, nullptr);
                ASSERT_NE(GenerationOf(recycled), 0u) << "the relation needs a recycled actor";
                ASSERT_EQ(GenerationOf(fresh), 0u);
                if (c.openedAfter) {
                    EXPECT_TRUE(Render()->OpenActionLib("actions.xml"));
                }
                Answers answers[2];
                std::vector<std::uint32_t> pictures[2];
                ULONGLONG draws[2] = {};
                for (int i = 0; i < 2; ++i) {
                    ZelI::IActor* actor = i == 0 ? recycled : fresh;
                    actor->Show();
                    float made[6] = {};
                    actor->GetWorldBox(made);
                    Add(answers[i], "GetWorldBox as made", made, 6);
                    ReadWalkingPose(*actor, answers[i]);
                    answers[i].emplace_back("IntersectsRay",
                                            actor->IntersectsRay(rayFrom, rayAlong));
                    const ULONGLONG before = DrawCalls();
                    pictures[i] = Picture(actor, eye, up, at);
                    draws[i] = DrawCalls() - before;
                }
                ASSERT_EQ(answers[0].size(), answers[1].size());
                // Walking only once the trees are back.
                const bool treesBack = c.openedBefore || c.openedAfter;
                for (std::size_t i = 0; i < answers[1].size(); ++i) {
                    EXPECT_NEAR(answers[0][i].second, answers[1][i].second, 1e-5)
                        << answers[0][i].first;
                    if (answers[1][i].first == "channel0.HasCurrentAction") {
                        EXPECT_EQ(answers[1][i].second, treesBack ? 1.0 : 0.0);
                    }
                }
                EXPECT_EQ(draws[0], draws[1]);
                EXPECT_EQ(pictures[0], pictures[1]);
                recycled->Release();
                fresh->Release();
                Render()->DoCommand(17, "false", 0, nullptr, 0);
            }
}

// What the host reads of an actor as made, then dressed in the skirted part and walking.
void ReadDressedActor(ZelI::IActor& actor, const std::string& part5, Answers& out) {
    ReadMoveObject(actor, out);
    out.emplace_back("GetLod", actor.GetLod());
    out.emplace_back("GetPartsFlag", actor.GetPartsFlag());
    out.emplace_back("GetActorValue", actor.GetActorValue());
    out.emplace_back("IsClothPhysicsEnabled", actor.IsClothPhysicsEnabled());
    out.emplace_back("IsShown", actor.IsShown());
    out.emplace_back("GetFlags", actor.GetFlags());
    out.emplace_back("GetChildEntityCount", actor.GetChildEntityCount());
    out.emplace_back("HasTransparentMaterial", actor.HasTransparentMaterial());
    Add(out, "GetHeadLookTarget", actor.GetHeadLookTarget(), 3);
    Add(out, "GetSpineLookTarget", actor.GetSpineLookTarget(), 3);
    for (std::uint32_t slot = 0; slot < 4; ++slot) {
        ZelI::IAction* action = nullptr;
        float time = -1.0f;
        actor.GetExtraAnimation(slot, &action, &time);
        out.emplace_back("GetExtraAnimation" + std::to_string(slot), action != nullptr);
        out.emplace_back("GetExtraAnimation" + std::to_string(slot) + ".time", time);
        if (action)
            action->Release();
    }
    out.emplace_back("SetBodyPart(5)", actor.SetBodyPart(5, part5.c_str()));
    out.emplace_back("GetMaterialCount", actor.GetMaterialCount());
    for (std::uint32_t i = 0; i < actor.GetMaterialCount(); ++i) {
        out.emplace_back("GetMaterialWord" + std::to_string(i), actor.GetMaterialWord(i));
        out.emplace_back("GetMaterialWordAlt" + std::to_string(i), actor.GetMaterialWordAlt(i));
    }
    out.emplace_back("GetEntityWord", actor.GetEntityWord());
    out.emplace_back("GetEntityQuery", actor.GetEntityQuery());
    out.emplace_back("GetStateWord", actor.GetStateWord());
    Add(out, "GetConstantColour", actor.GetConstantColour(), 4);
    out.emplace_back("GetNodeValue", actor.GetNodeValue());
    out.emplace_back("GetStateBit1", actor.GetStateBit1());
    out.emplace_back("GetStateBit2", actor.GetStateBit2());
    out.emplace_back("HasSecondAnimation", actor.GetSecondAnimation() != nullptr);
    char names[256] = {};
    out.emplace_back("GetAnimationNames", actor.GetAnimationNames(names, 4, 64));
    out.emplace_back("GetAnimationIds", actor.GetAnimationIds(nullptr, 0));
    const float from[3] = {0.0f, -5.0f, 1.65f}, along[3] = {0.0f, 1.0f, 0.0f};
    out.emplace_back("IntersectsRay", actor.IntersectsRay(from, along));
    // One bone lengthened by the host, as it would any actor.
    const float longer[2] = {1.5f, 0.75f};
    actor.ApplyBoneScale(longer, ZelModelGen::ActorPartBone(1).c_str());
    ReadWalkingPose(actor, out);
    for (std::uint32_t c = 0; c < 5; ++c)
        if (ZelI::IAnimationChannel* channel = actor.GetChannel(c)) {
            char name[64] = {};
            out.emplace_back("channel" + std::to_string(c) + ".GetCurrentActionName",
                             channel->GetCurrentActionName(name, sizeof name));
            out.emplace_back("channel" + std::to_string(c) + ".name",
                             double(std::hash<std::string>{}(name) % 1000003));
        }
    for (std::uint32_t bone = 0; bone < 70; ++bone) {
        float scale[3] = {-1.0f, -1.0f, -1.0f};
        actor.GetBoneScale(bone, scale);
        Add(out, "GetBoneScale" + std::to_string(bone), scale, 3);
        Add(out, "GetBoneSkinMatrix" + std::to_string(bone), actor.GetBoneSkinMatrix(bone), 16);
    }
}

// An actor on which the host changed everything it can reach (parts worn and taken off, cloth,
// pinch, bone scales, level of detail, sex, colour, parts flag, channels, layers, timing,
// placement, parent, hidden, a snapshot, rebuilt materials), then released: the actor the pool
// hands out next answers, animates and draws as one the pool builds new at the same moment,
// dressed and played alike, for both kinds of character, direct and queued.
TEST_F(RecycledObjectTest, AnActorChangedInEveryWayComesBackAsANewOne) {
    struct Character {
        const char* name;
        bool newer;
        const char* extension;
    };
    const Character characters[] = {{"actor", false, ".bp3"}, {"newer actor", true, ".bp4"}};
    // What the host leaves with the actor it releases: nothing, or loads, a level and a rebuild
    // queued on the loading thread that have not run yet when the next actors are made.
    // The next actors are made at once, or by tasks of the loading thread queued before the
    // release.
    struct LeftCase {
        const char* what;
        bool tasksPending;
        bool madeByTasks;
    };
    const LeftCase leftCases[] = {{"nothing left", false, false},
                                  {"tasks left queued", true, false},
                                  {"made by tasks queued before the release", true, true}};
    // What the host reads, draws and counts of an actor dressed in the skirted part and walking.
    struct Seen {
        Answers answers;
        std::vector<std::uint32_t> picture;
        ULONGLONG draws = 0;
    };
    // What the changed actor showed in direct mode, by case and character.
    std::map<std::string, Seen> changedDirect;
    for (const LeftCase& left : leftCases)
    for (bool queued : {false, true})
        for (const Character& character : characters) {
            SCOPED_TRACE(std::string(left.what) + (queued ? ", queued, " : ", direct, ") +
                         character.name);
            // A renderer of its own, so that the pool builds the second actor new.
            const auto nextRenderer = [&] {
                ASSERT_NE(NextRenderer(), nullptr);
                OpenFigureRecipe();
                std::ofstream("recycled_preset.xml")
                    << ZelModelGen::WriteBoneScalePreset({{"Bip01 Spine", "2,2,2"}});
                Render()->DoCommand(17, queued ? "true" : "false", 0, nullptr, 0);
                // A pinch configuration for either sex, which moves the spine.
                ProxyFactoryPtr factory(CreateIProxyFactory());
                ZelI::IGlobalConfigProxy* config =
                    factory->GetGlobalEnvironment()->GetGlobalConfig();
                ASSERT_TRUE(LoadFemalePinch(*config,
                                            "<pinchop id=\"STATURE_HEIGHT\"><bone name=\"Bip01 "
                                            "Spine\"><property>localPos.x</property><min>-0.2</"
                                            "min><max>0.4</max></bone></pinchop>"));
                ASSERT_TRUE(config->LoadPinchConfig(true, "pinch/f_pinch.xml"));
                // The skirt a simulated cloth.
                Render()->SetPhysicsEnabled(1);
                Render()->SetClothEnabled(true);
            };
            const auto part = [&](int slot) {
                return "part" + std::to_string(slot) + character.extension;
            };
            const std::string path = (std::filesystem::current_path() / "actor.act").string();
            const auto dress = [&](ZelI::IActor* actor) {
                if (actor)
                    actor->SetBodyPart(0, part(0).c_str());
                return actor;
            };
            const auto make = [&](std::intptr_t sex) -> ZelI::IActor* {
                return dress(character.newer ? Render()->CreateNewActor(path.c_str(), 0)
                                             : Render()->CreateActor(path.c_str(), sex, 0));
            };
            // Actors the loading thread makes into the slots.
            ZelI::IActor* queuedSlots[2] = {};
            const auto queueMaking = [&](ZelI::IActor** slot) {
                return character.newer
                           ? Render()->CreateNewActorAsyn(path.c_str(), slot, 0, 0)
                           : Render()->CreateActorAsyn(path.c_str(), slot, 0, 0);
            };

            const auto see = [&](ZelI::IActor* actor) {
                Seen seen;
                ReadDressedActor(*actor, part(5), seen.answers);
                actor->Show();
                Render()->StepPhysics(50);
                const ULONGLONG before = DrawCalls();
                seen.picture = Picture(actor, kUpperBodyEye, kUp, kUpperBodyAt);
                seen.draws = DrawCalls() - before;
                return seen;
            };
            // The actor as made in a fresh renderer.
            nextRenderer();
            if (HasFatalFailure())
                return;
            ZelI::IActor* first = make(0);
            ASSERT_NE(first, nullptr);
            DrainWorker(*Render());
            const Seen asInAFreshRenderer = see(first);
            first->Release();
            DrainWorker(*Render());

            nextRenderer();
            if (HasFatalFailure())
                return;
            ZelI::IModel* parent = Render()->CreateModel(kCube, 0);
            ASSERT_NE(parent, nullptr);
            ZelI::IActor* worn = make(1);
            ASSERT_NE(worn, nullptr);
            for (int slot = 1; slot < 9; ++slot) worn->SetBodyPart(slot, part(slot).c_str());
            worn->RemoveBodyPart(3);
            // The older character's face of the face figure, whose bones the pinch shapes.
            if (!character.newer)
                worn->SetBodyPart(2, "face8.bp3");
            worn->SetPinchValue(0, 1.0f);
            worn->SetPinchValue(5, -1.0f);
            worn->ApplyBoneScalePreset("recycled_preset.xml");
            const float boneScale[2] = {2.0f, 3.0f};
            worn->ApplyBoneScale(boneScale, ZelModelGen::ActorPartBone(0).c_str());
            worn->SetLod(0.5f);
            worn->SetDiffuseColor(0xFF00FF00u);
            worn->SetActorValue(0.4f);
            static const std::vector<std::uint8_t> texels(std::size_t(16) * 16 * 4, 0xC0);
            ZelI::CustomTextureRecord record;
            record.width = record.height = 16;
            record.pixels = texels.data();
            record.byteSize = std::uint32_t(texels.size());
            worn->ApplyCustomTexture(&record);
            record.bodyPart = 1;
            worn->StoreCustomTexture(&record);
            for (int layer = 0; layer < 4; ++layer) worn->SetMakeupValue(layer, 1, 2);
            const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
            worn->SetHighlight(red, true);
            worn->SetShiftColor(0.0f, 1.0f, 0.0f, 1.0f, 0.5f);
            worn->EnableSecondAnimation(true, 0.5f);
            worn->SetFlags(0x55u);
            worn->SetNodeValue(0.25f);
            worn->SetModelValue(0.25f);
            worn->SetModelParameters(0.75f, 0.125f);
            worn->SetUserValue(9);
            const float spine[3] = {-1.0f, 0.5f, 4.0f};
            worn->SetSpineLookTarget(spine);
            worn->SetOverrideChannel(2);
            // A material of the host's, kept by the host past the release.
            ZelFixtures::MaterialPass pass;
            pass.colours = {{"Diffuse", "0.1 0.9 0.1"}};
            ZelFixtures::LibMaterial given;
            given.passes = {pass};
            ZelI::IMaterial* material = LoadedMaterial("recycled_actor_given", given);
            ASSERT_NE(material, nullptr);
            worn->SetMaterial(material);
            for (std::uint32_t c = 0; c < 5; ++c)
                if (ZelI::IAnimationChannel* channel = worn->GetChannel(c)) {
                    channel->SetModeWord(0xF);
                    channel->SetLayerWeight(0.6f);
                    channel->PlayAction(c % 2 ? "idle" : "walk", c % 2 == 0);
                }
            worn->PlayAnimationEx("idle", 0.5f, 1, 0);
            worn->SetMainTime(0.7f);
            worn->SetBlendLength(0.1f);
            worn->SetHostWord(5);
            const float head[3] = {1.0f, -2.0f, 1.5f};
            worn->SetHeadLookTarget(head);
            const float far[3] = {4.0f, -3.0f, 2.0f}, scale[3] = {1.5f, 0.5f, 2.0f};
            const float direction[3] = {1.0f, 0.0f, 0.0f};
            worn->SetPosition(far);
            worn->SetDirection(direction);
            worn->SetScale(scale);
            worn->AttachTo(parent);
            worn->Hide();
            worn->UpdateFrame(0.3f);
            worn->RenderSnapshot(32, 32, 0, 0, 0, 0, 0, 0);
            worn->RebuildMaterials();
            worn->RebuildCloth();
            worn->UpdateFrame(0.2f);
            Render()->StepPhysics(100);
            // The skirt simulated so far; then the parts flag that stops it.
            worn->SetPartsFlag(0);
            // The changed actor answers and draws alike in either mode.
            {
                SCOPED_TRACE("the changed actor, queued against direct");
                DrainWorker(*Render());
                const Seen changed = see(worn);
                const std::string key = std::string(left.what) + character.name;
                if (!queued)
                    changedDirect[key] = changed;
                else if (const auto it = changedDirect.find(key); it != changedDirect.end()) {
                    const Seen& direct = it->second;
                    ExpectSameAnswers(direct.answers, changed.answers);
                    EXPECT_EQ(changed.draws, direct.draws);
                    EXPECT_EQ(changed.picture, direct.picture);
                }
            }
            if (left.madeByTasks) {
                for (ZelI::IActor*& slot : queuedSlots) EXPECT_NE(queueMaking(&slot), 0u);
            }
            if (left.tasksPending) {
                worn->SetBodyPartEx(3, part(3).c_str(), 0);
                worn->SetBodyPartEx(5, part(5).c_str(), 2);
                worn->SetLodAsyn(0.8f, 0);
                worn->RebuildMaterialsAsyn(0);
            }
            // A channel the host took from the actor and keeps past its release.
            ZelI::IAnimationChannel* keptChannel = worn->GetChannel(1);
            ASSERT_NE(keptChannel, nullptr);
            worn->Release();
            if (!left.tasksPending)
                DrainWorker(*Render());

            if (left.madeByTasks)
                DrainWorker(*Render());
            ZelI::IActor* recycled = left.madeByTasks ? dress(queuedSlots[0]) : make(0);
            ZelI::IActor* fresh = left.madeByTasks ? dress(queuedSlots[1]) : make(0);
            ASSERT_NE(recycled, nullptr);
            ASSERT_NE(fresh, nullptr);
            ASSERT_NE(GenerationOf(recycled), 0u) << "the relation needs a recycled actor";
            ASSERT_EQ(GenerationOf(fresh), 0u);
            DrainWorker(*Render());
            // What the host does through the kept channel reaches neither.
            keptChannel->SetModeWord(0xF);
            keptChannel->SetLayerWeight(0.0f);
            keptChannel->PlayAction("idle", true);
            keptChannel->SetPlayTime(0.5f);
            keptChannel->SetOverride(true);
            EXPECT_EQ(keptChannel->GetPlayTime(), 0.0f);
            EXPECT_EQ(keptChannel->GetCurrentAction(), nullptr);
            const std::pair<const char*, ZelI::IActor*> made[] = {{"recycled", recycled},
                                                                  {"built new", fresh}};
            for (const auto& [what, actor] : made) {
                SCOPED_TRACE(what);
                const Seen seen = see(actor);
                const Seen& expected = asInAFreshRenderer;
                ExpectSameAnswers(expected.answers, seen.answers);
                EXPECT_EQ(seen.draws, expected.draws);
                EXPECT_GT(seen.draws, 0u);
                // The newer character's parts are lit only by lights of the host's: unlit, it
                // shows dark, so only the older one is asked to show.
                if (character.newer) {
                    EXPECT_EQ(seen.picture, expected.picture);
                } else {
                    ExpectSamePicture(expected.picture, seen.picture);
                }
            }
            EXPECT_EQ(parent->GetChild(0), nullptr) << "the released actor left its parent";
            recycled->Release();
            fresh->Release();
            parent->Release();
            material->Unpin();
            DrainWorker(*Render());
            Render()->DoCommand(17, "false", 0, nullptr, 0);
            Render()->SetPhysicsEnabled(0);
        }
}

// What a released actor leaves with others: a model hung under it comes loose, and its copies
// (IModel::Clone, CloneFrom) keep what they took while the pool hands the actor out again and the
// next user dresses it: each draws and answers as the copy of a twin the host keeps.
TEST_F(RecycledObjectTest, CopiesOfAReleasedActorKeepWhatTheyTookWhileItIsUsedAgain) {
    OpenFigureRecipe();
    for (bool queued : {false, true}) {
        SCOPED_TRACE(queued ? "queued" : "direct");
        Render()->DoCommand(17, queued ? "true" : "false", 0, nullptr, 0);
        // Two actors dressed and played alike: the twin stays, the other goes.
        ZelI::IActor* twin = ChangedRecipeActor();
        ZelI::IActor* going = ChangedRecipeActor();
        ASSERT_NE(twin, nullptr);
        ASSERT_NE(going, nullptr);
        ZelI::IModel* hung = Render()->CreateModel(kCube, 0);
        ASSERT_NE(hung, nullptr);
        // Hung under the going actor, which stands away; once it comes loose, the model stands
        // where a model of its own stands.
        ZelI::IModel* alone = Render()->CreateModel(kCube, 0);
        ASSERT_NE(alone, nullptr);
        const float away[3] = {5.0f, 6.0f, 7.0f};
        for (ZelI::IActor* actor : {twin, going}) {
            actor->SetPosition(away);
            actor->Update();
        }
        hung->AttachTo(going);
        hung->UpdateFrame(0.1f);
        // Copies of each by both roads.
        ZelI::IModel* copies[2][2] = {};
        for (int i = 0; i < 2; ++i) {
            ZelI::IActor* source = i == 0 ? twin : going;
            copies[i][0] = source->Clone();
            auto* taken = Render()->CreateActor(
                (std::filesystem::current_path() / "actor.act").string().c_str(), 0, 0);
            if (taken) {
                EXPECT_EQ(taken->CloneFrom(source), 1);
            }
            copies[i][1] = taken;
            ASSERT_NE(copies[i][0], nullptr);
            ASSERT_NE(copies[i][1], nullptr);
        }
        going->Release();
        EXPECT_EQ(hung->GetParent(), nullptr) << "the model hung under the actor comes loose";
        {
            Answers loose, own;
            for (auto [model, out] : {std::pair{hung, &loose}, std::pair{alone, &own}}) {
                model->UpdateFrame(0.1f);
                ReadMoveObject(*model, *out);
            }
            ExpectSameAnswers(own, loose);
        }
        // The next user dresses the actor the pool hands out again otherwise.
        ZelI::IActor* next = CreateRecipeActor();
        ASSERT_NE(next, nullptr);
        EXPECT_NE(GenerationOf(next), 0u) << "the relation needs a recycled actor";
        EXPECT_EQ(next->GetChild(0), nullptr);
        next->SetBodyPart(1, "part2.bp3");
        next->SetBodyPart(5, "part5.bp3");
        next->RemoveBodyPart(0);
        next->SetLod(1.0f);
        next->UpdateFrame(0.1f);
        Picture(next, kUpperBodyEye, kUp, kUpperBodyAt);
        DrainWorker(*Render());
        for (int road = 0; road < 2; ++road) {
            SCOPED_TRACE(road == 0 ? "Clone" : "CloneFrom");
            Answers answers[2];
            std::vector<std::uint32_t> pictures[2];
            for (int i = 0; i < 2; ++i) {
                ZelI::IModel* copy = copies[i][road];
                copy->SetPosition(kOrigin);
                ReadMoveObject(*copy, answers[i]);
                answers[i].emplace_back("GetChildEntityCount", copy->GetChildEntityCount());
                answers[i].emplace_back("HasTransparentMaterial", copy->HasTransparentMaterial());
                ReadWalkingPose(*copy, answers[i]);
                copy->Show();
                pictures[i] = Picture(copy, kUpperBodyEye, kUp, kUpperBodyAt);
            }
            ExpectSameAnswers(answers[0], answers[1]);
            ExpectSamePicture(pictures[0], pictures[1]);
        }
        next->Release();
        hung->Release();
        alone->Release();
        twin->Release();
        for (auto& pair : copies)
            for (ZelI::IModel* copy : pair) copy->Release();
        DrainWorker(*Render());
    }
    Render()->DoCommand(17, "false", 0, nullptr, 0);
}

// The actions an actor plays are shared through the action trees with every character of the
// skeleton: an actor walks as it walks in a fresh renderer, whichever character of another sex
// or kind played the same actions before it and was released (the next one the pool hands out
// again or builds new).
TEST_F(RecycledObjectTest, AnActorWalksAsInAFreshRendererAfterOthersOfAnotherSexOrKindWalked) {
    struct Character {
        const char* name;
        bool newer;
        std::intptr_t sex;
    };
    const Character characters[] = {
        {"actor", false, 0}, {"actor of sex 1", false, 1}, {"newer actor", true, 0}};
    const std::string path = (std::filesystem::current_path() / "actor.act").string();
    const auto make = [&](const Character& c) -> ZelI::IActor* {
        ZelI::IActor* actor = c.newer ? Render()->CreateNewActor(path.c_str(), 0)
                                      : Render()->CreateActor(path.c_str(), c.sex, 0);
        if (actor)
            actor->SetBodyPart(0, c.newer ? "part0.bp4" : "part0.bp3");
        return actor;
    };
    // The pose a character walks in; kept, the character stays till the end of the case.
    const auto walk = [&](const Character& c, bool kept = false) {
        Answers out;
        ZelI::IActor* actor = make(c);
        EXPECT_NE(actor, nullptr);
        if (!actor)
            return out;
        const float moved[3] = {1.0f, 2.0f, 0.0f};
        actor->SetPosition(moved);
        ReadWalkingPose(*actor, out);
        if (!kept)
            actor->Release();
        return out;
    };
    for (const Character& later : characters) {
        ASSERT_NE(NextRenderer(), nullptr);
        ASSERT_TRUE(Render()->OpenActionLib("actions.xml"));
        const Answers alone = walk(later);
        for (const Character& earlier : characters)
        for (bool keptWalking : {false, true}) {
            if (&earlier == &later)
                continue;
            SCOPED_TRACE(std::string(later.name) + " after " + earlier.name +
                         (keptWalking ? ", which walks on" : ", released"));
            ASSERT_NE(NextRenderer(), nullptr);
            ASSERT_TRUE(Render()->OpenActionLib("actions.xml"));
            walk(earlier, keptWalking);
            const Answers after = walk(later);
            ExpectSameAnswers(alone, after);
        }
    }
}

// An actor released inside the frame, between the processing of the pipe that holds it and its
// draw, is drawn by no pipe after its release and goes back to its pool only once the frame lets
// go: an actor made then in the frame is another, and the one the pool hands out after the frame
// answers, animates and draws as one built new, as does the one made in the frame.
TEST_F(RecycledObjectTest, AnActorReleasedInsideTheFrameComesBackAfterItAsANewOne) {
    OpenFigureRecipe();
    for (bool queued : {false, true}) {
        SCOPED_TRACE(queued ? "queued" : "direct");
        Render()->DoCommand(17, queued ? "true" : "false", 0, nullptr, 0);
        ZelI::IActor* worn = ChangedRecipeActor();
        ASSERT_NE(worn, nullptr);
        worn->SetPartsFlag(0);
        Render()->LookAt(kUpperBodyEye, kUpperBodyAt, kUp);
        Render()->SetCameraFov(60.0f, 64.0f / 48.0f, 0.5f, 50.0f);
        Render()->UpdateCameras();
        const float black[4] = {0, 0, 0, 1};
        Render()->SetClearColor(black);
        ZelI::IActor* inFrame = nullptr;
        PipeFrame([&] { Render()->PushToPipe(worn); },
                  nullptr, [&] {
                      worn->Release();
                      inFrame = CreateRecipeActor();
                  });
        int lit = 0;
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) lit += (Window()->Pixel(x, y) & 0xFFFFFFu) != 0;
        EXPECT_EQ(lit, 0) << "the released actor is drawn by no pipe after its release";
        ASSERT_NE(inFrame, nullptr);
        ZelI::IActor* recycled = CreateRecipeActor();
        ZelI::IActor* fresh = CreateRecipeActor();
        ASSERT_NE(recycled, nullptr);
        ASSERT_NE(fresh, nullptr);
        EXPECT_NE(GenerationOf(recycled), 0u) << "the released actor is back in its pool";
        DrainWorker(*Render());
        ZelI::IActor* const made[3] = {fresh, recycled, inFrame};
        Answers answers[3];
        std::vector<std::uint32_t> pictures[3];
        for (int i = 0; i < 3; ++i) {
            made[i]->SetBodyPart(5, "part5.bp3");
            ReadWalkingPose(*made[i], answers[i]);
            answers[i].emplace_back("GetLod", made[i]->GetLod());
            answers[i].emplace_back("GetPartsFlag", made[i]->GetPartsFlag());
            pictures[i] = Picture(made[i], kUpperBodyEye, kUp, kUpperBodyAt);
        }
        for (int i = 1; i < 3; ++i) {
            SCOPED_TRACE(i == 1 ? "made after the frame" : "made in the frame");
            ExpectSameAnswers(answers[0], answers[i]);
            ExpectSamePicture(pictures[0], pictures[i]);
        }
        for (ZelI::IActor* actor : made) actor->Release();
        DrainWorker(*Render());
    }
    Render()->DoCommand(17, "false", 0, nullptr, 0);
}

// What the host does once, from inside a resource manager's create listener.
std::function<void()> g_onResourceCreated;
void OnResourceCreated(const char*, std::uint32_t) {
    if (std::function<void()> act = std::exchange(g_onResourceCreated, nullptr))
        act();
}

// The host releases an actor while it loads a part (told of the part's geometry) and dresses the
// actor the pool hands out again in the same part at once: when the released one's load ends, the
// next user keeps what it wears, and draws as a twin dressed alike, after the unused resources
// were collected.
TEST_F(RecycledObjectTest, AnActorReleasedWhileItLoadsAPartLeavesTheNextUserItsPart) {
    ProxyFactoryPtr factory(CreateIProxyFactory());
    ZelI::IResMngProxy* geometries = factory->GetGlobalEnvironment()->GetGeometryManager();
    ASSERT_NE(geometries, nullptr);
    ZelI::IActor* twin = CreateRecipeActor();
    ZelI::IActor* going = CreateRecipeActor();
    ASSERT_NE(twin, nullptr);
    ASSERT_NE(going, nullptr);
    ASSERT_TRUE(twin->SetBodyPart(1, "part2.bp3"));
    ZelI::IActor* next = nullptr;
    g_onResourceCreated = [&] {
        going->Release();
        next = CreateRecipeActor();
        if (next)
            next->SetBodyPart(1, "part2.bp3");
    };
    const std::uint32_t index = geometries->AddCreateListener(&OnResourceCreated);
    going->SetBodyPart(1, "part2.bp3");
    geometries->RemoveCreateListener(index);
    g_onResourceCreated = nullptr;
    ASSERT_NE(next, nullptr);
    EXPECT_NE(GenerationOf(next), 0u) << "the relation needs the released actor handed out again";
    Render()->CollectResources();
    Answers answers[2];
    std::vector<std::uint32_t> pictures[2];
    for (int i = 0; i < 2; ++i) {
        ZelI::IActor* actor = i == 0 ? twin : next;
        actor->UpdateFrame(0.1f);
        ReadMoveObject(*actor, answers[i]);
        pictures[i] = Picture(actor, kUpperBodyEye, kUp, kUpperBodyAt);
    }
    ExpectSameAnswers(answers[0], answers[1]);
    ExpectSamePicture(pictures[0], pictures[1]);
    next->Release();
    twin->Release();
}

// The host releases a model while the model's call loads the library it takes a piece's material
// from (told of the library's materials), and makes a model that the pool hands out again: the
// released model's call changes nothing of the next one, whose piece keeps the material of its
// own file.
TEST_F(RecycledObjectTest, AModelReleasedWhileItLoadsALibraryLeavesTheNextModelAsItIs) {
    ProxyFactoryPtr factory(CreateIProxyFactory());
    ZelI::IResMngProxy* materials = factory->GetGlobalEnvironment()->GetMaterialManager();
    ASSERT_NE(materials, nullptr);
    // A library of one blended material, which no model has loaded yet.
    const std::string library = "../resources/glass_library.xml";
    std::ofstream(library, std::ios::binary) << ZelFixtures::WriteMaterialLibrary(
        {ZelFixtures::TexturedMaterial("glass", "../resources/textures/checker.png", true)});
    ZelI::IModel* going = Render()->CreateModel(kCube, 0);
    ASSERT_NE(going, nullptr);
    ZelI::IModel* next = nullptr;
    g_onResourceCreated = [&] {
        going->Release();
        next = Render()->CreateModel(kCube, 0);
    };
    const std::uint32_t index = materials->AddCreateListener(&OnResourceCreated);
    going->SetSubEntityShaderFromFile(library.c_str(), "glass", "Mesh0");
    materials->RemoveCreateListener(index);
    ASSERT_EQ(g_onResourceCreated, nullptr) << "the library's materials were not made";
    ASSERT_NE(next, nullptr);
    EXPECT_NE(GenerationOf(next), 0u) << "the relation needs the released model handed out again";
    ZelI::IModel* fresh = Render()->CreateModel(kCube, 0);
    ASSERT_NE(fresh, nullptr);
    EXPECT_FALSE(next->HasTransparentMaterial());
    const std::vector<std::uint32_t> pictures[2] = {Picture(fresh, kUpperBodyEye, kUp),
                                                    Picture(next, kUpperBodyEye, kUp)};
    ExpectSamePicture(pictures[0], pictures[1]);
    next->Release();
    fresh->Release();
}

// A play call of the host on an actor or its channel 0.
using PlayCall = std::function<void(ZelI::IActor&, ZelI::IAnimationChannel&)>;

// The host makes an actor (make), runs the play call on it and, told that an action is made
// meanwhile, releases that actor and makes another (make), which the pool hands out again: the
// other, null when the host was not told. channel receives the first actor's channel 0, which the
// caller releases.
ZelI::IActor* MadeWhilePlaying(ZelI::IResMngProxy& actions,
                               const std::function<ZelI::IActor*()>& make, const PlayCall& play,
                               ZelI::IAnimationChannel*& channel) {
    ZelI::IActor* going = make();
    channel = going ? going->GetChannel(0) : nullptr;
    if (!channel)
        return nullptr;
    ZelI::IActor* next = nullptr;
    g_onResourceCreated = [&] {
        going->Release();
        next = make();
    };
    const std::uint32_t index = actions.AddCreateListener(&OnResourceCreated);
    play(*going, *channel);
    actions.RemoveCreateListener(index);
    EXPECT_EQ(g_onResourceCreated, nullptr) << "the action was not made";
    g_onResourceCreated = nullptr;
    EXPECT_NE(next, nullptr);
    if (next) {
        EXPECT_NE(GenerationOf(next), 0u) << "the relation needs the released actor handed out";
    }
    return next;
}

// The host releases an actor while a play call loads the tree action it was asked to play (told
// of the action), through one of its channels or the model's own, and makes an actor that the
// pool hands out again: the released actor's call plays nothing on the next one, which answers as
// an actor made new.
TEST_F(RecycledObjectTest, AnActorReleasedWhileItLoadsAnActionToPlayLeavesTheNextOneStill) {
    OpenFigureRecipe();
    ProxyFactoryPtr factory(CreateIProxyFactory());
    ZelI::IResMngProxy* actions = factory->GetGlobalEnvironment()->GetActionManager();
    ASSERT_NE(actions, nullptr);
    const struct {
        const char* what;
        // Plays an action no actor played before.
        PlayCall play;
    } calls[] = {
        {"a channel's play",
         [](ZelI::IActor&, ZelI::IAnimationChannel& channel) {
             channel.PlayTreeAction("walk", true);
         }},
        {"the model's play",
         [](ZelI::IActor& actor, ZelI::IAnimationChannel&) { actor.PlayAnimation("idle"); }},
    };
    for (const auto& c : calls) {
        SCOPED_TRACE(c.what);
        ZelI::IAnimationChannel* channel = nullptr;
        ZelI::IActor* next = MadeWhilePlaying(
            *actions, [this] { return CreateRecipeActor(); }, c.play, channel);
        ASSERT_NE(next, nullptr);
        ZelI::IActor* fresh = CreateRecipeActor();
        ASSERT_NE(fresh, nullptr);
        Answers answers[2];
        for (int i = 0; i < 2; ++i) {
            ZelI::IActor* actor = i == 0 ? fresh : next;
            actor->UpdateFrame(0.1f);
            ReadSkeletonModel(*actor, answers[i]);
        }
        ExpectSameAnswers(answers[0], answers[1]);
        channel->Release();
        next->Release();
        fresh->Release();
    }
}

// A resource manager's create list the host's listener sits on, named for what it is told of.
struct ToldList {
    const char* what;
    ZelI::IResMngProxy* manager;
};

// What the host does once, from inside an object pool's hand-out listener.
void OnInstanceHandedOut(void*, std::uint32_t threadId) {
    OnResourceCreated(nullptr, threadId);
}

// The host releases a model while the model is copied (told of the copy, or of the copy's
// pieces, as the pools hand them out) and makes a model that the pool hands out again, in either
// queue mode: the copy of a model that went is refused, and the next model draws as a new one.
TEST_F(RecycledObjectTest, AModelReleasedWhileItIsCopiedGivesNoCopyAndLeavesTheNextModelAsItIs) {
    ProxyFactoryPtr factory(CreateIProxyFactory());
    ZelI::IGlobalEnvironment* env = factory->GetGlobalEnvironment();
    const struct {
        const char* what;
        const char* going;  // the model copied
        const char* next;   // the model made from the listener
        ZelI::IInsFactoryProxy* pool;
    } lists[] = {
        {"model, told of the copy", kTexturedCube, kCube, env->GetEntityFactory()},
        {"model, told of the copy's pieces", kTexturedCube, kCube, env->GetSubEntityFactory()},
        {"skinned model, told of the copy", kSkinned, kSkinned, env->GetSkeletonModelFactory()},
        {"skinned model, told of the copy's pieces", kSkinned, kSkinned,
         env->GetSubEntityFactory()},
    };
    const float eye[3] = {0.0f, -6.0f, 3.0f}, up[3] = {0, 0, 1};
    for (const bool queued : {false, true}) {
        Render()->DoCommand(17, queued ? "true" : "false", 0, nullptr, 0);
        for (const auto& list : lists) {
            SCOPED_TRACE(std::string(list.what) + (queued ? ", queued" : ", direct"));
            ASSERT_NE(list.pool, nullptr);
            ZelI::IModel* going = Render()->CreateModel(list.going, 0);
            ASSERT_NE(going, nullptr);
            DrainWorker(*Render());
            ZelI::IModel* next = nullptr;
            g_onResourceCreated = [&] {
                going->Release();
                next = Render()->CreateModel(list.next, 0);
                DrainWorker(*Render());
            };
            const std::uint32_t index = list.pool->AddAcquireListener(&OnInstanceHandedOut);
            ZelI::IModel* copy = going->Clone();
            list.pool->RemoveAcquireListener(index);
            ASSERT_EQ(g_onResourceCreated, nullptr) << "the listener was not told";
            ASSERT_NE(next, nullptr);
            EXPECT_NE(GenerationOf(next), 0u) << "the relation needs the released model handed out";
            EXPECT_EQ(copy, nullptr) << "a copy of a model that went";
            if (copy)
                copy->Release();
            ZelI::IModel* fresh = Render()->CreateModel(list.next, 0);
            ASSERT_NE(fresh, nullptr);
            DrainWorker(*Render());
            Answers answers[2];
            ReadMoveObject(*fresh, answers[0]);
            ReadMoveObject(*next, answers[1]);
            ExpectSameAnswers(answers[0], answers[1]);
            ExpectSamePicture(Picture(fresh, eye, up), Picture(next, eye, up));
            next->Release();
            fresh->Release();
            DrainWorker(*Render());
        }
    }
    Render()->DoCommand(17, "false", 0, nullptr, 0);
}

// The host releases a model while a tool gives a definition through the model's proxies (told of
// the definition's texture or image, which nothing loaded before) and makes a model that the pool
// hands out again: the definition goes with the released model, and the next model draws as the
// released one did before the tool's call.
TEST_F(RecycledObjectTest, AToolsDefinitionGivenWhileItsModelIsReleasedGoesWithIt) {
    ProxyFactoryPtr factory(CreateIProxyFactory());
    ZelI::IGlobalEnvironment* env = factory->GetGlobalEnvironment();
    const ToldList lists[] = {
        {"told of the texture", env->GetTextureManager()},
        {"told of the image", env->GetImageManager()},
    };
    const Kind unmaterialed = UnmaterialedModel();
    const float eye[3] = {0.0f, -6.0f, 3.0f}, up[3] = {0, 0, 1};
    int made = 0;
    for (const Kind& kind : {unmaterialed, Kinds().front()}) {
        for (const auto& list : lists) {
            SCOPED_TRACE(std::string(kind.name) + ", " + list.what);
            ASSERT_NE(list.manager, nullptr);
            const std::string image =
                "../resources/textures/edited" + std::to_string(made++) + ".png";
            std::filesystem::copy_file("../resources/textures/checker.png", image,
                                       std::filesystem::copy_options::overwrite_existing);
            const std::string text = ZelFixtures::WriteXmlText(ZelFixtures::LegacyShaderElement(
                ZelFixtures::TexturedLegacyShader("edited", image.c_str())));
            ZelI::IMoveObject* going = kind.make();
            ASSERT_NE(going, nullptr);
            const std::vector<std::uint32_t> unchanged = Picture(going, eye, up);
            ZelI::IMatProxyTable* table = going->CreateMatProxyTable();
            ASSERT_NE(table, nullptr);
            ASSERT_GT(table->GetCount(), 0);
            ZelI::IMoveObject* next = nullptr;
            g_onResourceCreated = [&] {
                going->Release();
                next = kind.make();
            };
            const std::uint32_t index = list.manager->AddCreateListener(&OnResourceCreated);
            table->GetAt(0)->ApplyXmlText(text.c_str());
            list.manager->RemoveCreateListener(index);
            table->Release();
            ASSERT_EQ(g_onResourceCreated, nullptr) << "the listener was not told";
            ASSERT_NE(next, nullptr);
            EXPECT_NE(GenerationOf(next), 0u) << "the relation needs the released model handed out";
            ExpectSamePicture(unchanged, Picture(next, eye, up));
            next->Release();
        }
    }
}

// The host releases a skinned model while it takes the host's texture as its custom image (told
// of the image's texture, or of the piece's material copy) and makes a skinned model that the pool
// hands out again: the released model's call changes nothing of the next one, which draws as a
// skinned model made new.
TEST_F(RecycledObjectTest, ASkinnedModelReleasedWhileItTakesACustomImageLeavesTheNextOneAsItIs) {
    ProxyFactoryPtr factory(CreateIProxyFactory());
    ZelI::IGlobalEnvironment* env = factory->GetGlobalEnvironment();
    const ToldList lists[] = {
        {"told of the texture", env->GetTextureManager()},
        {"told of the material copy", env->GetMaterialManager()},
    };
    // A white host texture, whose pixels the custom image takes.
    int width = 4, height = 4;
    Render()->FrameBegin();
    ZelI::ITexture* white = Render()->CreateClientTexture(&width, &height, 0, 0);
    Render()->FrameEnd();
    ASSERT_NE(white, nullptr);
    std::int32_t pitch = 0;
    auto* bits = static_cast<std::uint8_t*>(white->Lock(0, &pitch));
    ASSERT_NE(bits, nullptr);
    for (int y = 0; y < height; ++y) std::memset(bits + std::ptrdiff_t(pitch) * y, 0xFF, width * 4);
    white->Unlock();
    const auto make = [this] {
        return dynamic_cast<ZelI::ISkeletonModel*>(Render()->CreateModel(kSkinned, 0));
    };
    const float eye[3] = {0.0f, -6.0f, 3.0f}, up[3] = {0, 0, 1};
    for (const auto& list : lists) {
        SCOPED_TRACE(list.what);
        ASSERT_NE(list.manager, nullptr);
        ZelI::ISkeletonModel* going = make();
        ASSERT_NE(going, nullptr);
        // The skinned model's first piece is the one that takes a custom image.
        auto* node = Zel::UnwrapInterface<Zel::SkeletonModel, ZelI::IMoveObject>(going);
        ASSERT_NE(node, nullptr);
        Zel::Mesh* mesh = node->GetSubEntity(0)->GetMesh();
        const std::string meshName = mesh->GetName();
        mesh->SetName(Zel::SkeletonModel::kCustomTextureMesh);
        ZelI::ISkeletonModel* next = nullptr;
        g_onResourceCreated = [&] {
            going->Release();
            next = make();
        };
        const std::uint32_t index = list.manager->AddCreateListener(&OnResourceCreated);
        going->SetCustomTexture(white);
        list.manager->RemoveCreateListener(index);
        ASSERT_EQ(g_onResourceCreated, nullptr) << "the listener was not told";
        ASSERT_NE(next, nullptr);
        EXPECT_NE(GenerationOf(next), 0u) << "the relation needs the released model handed out";
        ZelI::ISkeletonModel* fresh = make();
        ASSERT_NE(fresh, nullptr);
        ASSERT_NE(fresh->GetMaterial(0), nullptr);
        ASSERT_NE(next->GetMaterial(0), nullptr);
        EXPECT_EQ(std::string(next->GetMaterial(0)->GetName()), fresh->GetMaterial(0)->GetName())
            << "the first piece's material";
        ExpectSamePicture(Picture(fresh, eye, up), Picture(next, eye, up));
        mesh->SetName(meshName);
        next->Release();
        fresh->Release();
    }
    white->Release();
}

// The host releases an actor while its channel's cross-fade list loads the list's first action
// (told of the action), and makes an actor that the pool hands out again: the released actor's
// list leaves nothing with the next one, which holds none of its actions, as a new actor holds
// none: the tree gives the action back.
TEST_F(RecycledObjectTest, AnActorReleasedWhileItLoadsACrossFadeListLeavesTheNextOneNoneOfIt) {
    OpenFigureRecipe();
    ProxyFactoryPtr factory(CreateIProxyFactory());
    ZelI::IResMngProxy* actions = factory->GetGlobalEnvironment()->GetActionManager();
    ASSERT_NE(actions, nullptr);
    const PlayCall list = [](ZelI::IActor&, ZelI::IAnimationChannel& channel) {
        const char* names[] = {"walk", "idle"};
        const float fades[] = {0.2f};
        channel.PlayCrossFadeList(names, fades, 2, true);
    };
    ZelI::IAnimationChannel* channel = nullptr;
    ZelI::IActor* next =
        MadeWhilePlaying(*actions, [this] { return CreateRecipeActor(); }, list, channel);
    ASSERT_NE(next, nullptr);
    next->UpdateFrame(0.1f);
    EXPECT_TRUE(Render()->ReleaseTreeAction("walk", next));
    channel->Release();
    next->Release();
}


// What the host does once, from inside a pool's listener.
std::function<void()> g_onInstance;
void OnInstance(void*, std::uint32_t) {
    if (std::function<void()> act = std::exchange(g_onInstance, nullptr))
        act();
}

// The host releases an actor while it copies another actor (told of a piece the copy gives back
// or takes) and makes an actor that the pool hands out again: the copy puts nothing more on the
// next actor, which answers and draws as one made new.
TEST_F(RecycledObjectTest, AnActorReleasedWhileItCopiesAnotherLeavesTheNextOneAsNew) {
    OpenFigureRecipe();
    ProxyFactoryPtr factory(CreateIProxyFactory());
    ZelI::IInsFactoryProxy* pieces = factory->GetGlobalEnvironment()->GetSubEntityFactory();
    ASSERT_NE(pieces, nullptr);
    const struct {
        const char* what;
        std::uint32_t (ZelI::IInsFactoryProxy::*add)(ZelI::IInsFactoryProxy::InstanceListener);
        void (ZelI::IInsFactoryProxy::*remove)(std::uint32_t);
    } lists[] = {
        {"a piece given back", &ZelI::IInsFactoryProxy::AddReleaseListener,
         &ZelI::IInsFactoryProxy::RemoveReleaseListener},
        {"a piece taken", &ZelI::IInsFactoryProxy::AddAcquireListener,
         &ZelI::IInsFactoryProxy::RemoveAcquireListener},
    };
    ZelI::IActor* source = ChangedRecipeActor();
    ASSERT_NE(source, nullptr);
    for (const auto& l : lists) {
        SCOPED_TRACE(l.what);
        ZelI::IActor* going = CreateRecipeActor();
        ASSERT_NE(going, nullptr);
        going->SetBodyPart(1, "part1.bp3");
        ZelI::IActor* next = nullptr;
        g_onInstance = [&] {
            going->Release();
            next = CreateRecipeActor();
        };
        const std::uint32_t index = (pieces->*l.add)(&OnInstance);
        going->CloneFrom(source);
        (pieces->*l.remove)(index);
        ASSERT_EQ(g_onInstance, nullptr) << "the copy told the pool's listeners nothing";
        ASSERT_NE(next, nullptr);
        EXPECT_NE(GenerationOf(next), 0u) << "the relation needs the released actor handed out";
        ZelI::IActor* fresh = CreateRecipeActor();
        ASSERT_NE(fresh, nullptr);
        ExpectActorAsExpected(
            *fresh, *next,
            [](ZelI::IActor& actor, Answers& out) { ReadDressedActor(actor, "part5.bp3", out); },
            kUpperBodyEye, kUpperBodyAt);
        next->Release();
        fresh->Release();
    }
    source->Release();
}

// The host releases an actor while a call of it rebuilds its body texture with a picture of the
// host's own laid on (told of the texture made for it) and makes an actor that the pool hands out
// again: the rebuild dresses the next actor in none of it, which draws as one made new.
TEST_F(RecycledObjectTest, AnActorReleasedWhileItsBodyTextureIsMadeLeavesTheNextOneAsNew) {
    ProxyFactoryPtr factory(CreateIProxyFactory());
    ZelI::IResMngProxy* textures = factory->GetGlobalEnvironment()->GetTextureManager();
    ASSERT_NE(textures, nullptr);
    const std::vector<std::uint8_t> white(std::size_t(64) * 64 * 4, 0xFF);
    ZelI::CustomTextureRecord record;
    record.width = record.height = 64;
    record.pixels = white.data();
    record.byteSize = std::uint32_t(white.size());
    const struct {
        const char* what;
        bool queued;
        std::function<void(ZelI::IActor&)> rebuild;
    } calls[] = {
        {"applied", false, [&](ZelI::IActor& actor) { actor.ApplyCustomTexture(&record); }},
        {"stored, then the materials rebuilt", false,
         [&](ZelI::IActor& actor) {
             actor.StoreCustomTexture(&record);
             actor.RebuildMaterials();
         }},
        {"stored, then the materials rebuilt queued", true,
         [&](ZelI::IActor& actor) {
             actor.StoreCustomTexture(&record);
             actor.RebuildMaterials();
         }},
        {"stored, then pictured in a snapshot", false,
         [&](ZelI::IActor& actor) {
             actor.StoreCustomTexture(&record);
             actor.RenderSnapshot(32, 32, 0, 0, 0, 0, 0, 0);
         }},
    };
    for (const auto& c : calls) {
        SCOPED_TRACE(c.what);
        Render()->DoCommand(17, c.queued ? "true" : "false", 0, nullptr, 0);
        ZelI::IActor* going = CreateRecipeActor();
        ASSERT_NE(going, nullptr);
        ZelI::IActor* next = nullptr;
        g_onResourceCreated = [&] {
            going->Release();
            next = CreateRecipeActor();
        };
        const std::uint32_t index = textures->AddCreateListener(&OnResourceCreated);
        c.rebuild(*going);
        DrainWorker(*Render());
        textures->RemoveCreateListener(index);
        ASSERT_EQ(g_onResourceCreated, nullptr) << "no texture was made for the body";
        ASSERT_NE(next, nullptr);
        EXPECT_NE(GenerationOf(next), 0u) << "the relation needs the released actor handed out";
        ZelI::IActor* fresh = CreateRecipeActor();
        ASSERT_NE(fresh, nullptr);
        DrainWorker(*Render());
        ExpectActorAsExpected(*fresh, *next, ReadActor, kUpperBodyEye, kUpperBodyAt);
        next->Release();
        fresh->Release();
        DrainWorker(*Render());
    }
    Render()->DoCommand(17, "false", 0, nullptr, 0);
}

// The host releases an actor while it takes off the skirted part, for another or for none (told
// of a piece given back), and dresses the actor the pool hands out again in that part, with its
// skirt: the released actor's call takes nothing off the next one, which draws as a twin dressed
// alike, on every road of the set and of the removal, and as the simulated cloth is rebuilt.
TEST_F(RecycledObjectTest, AnActorReleasedWhileItsPartGoesLeavesTheNextUserItsCloth) {
    OpenFigureRecipe();
    ProxyFactoryPtr factory(CreateIProxyFactory());
    ZelI::IInsFactoryProxy* pieces = factory->GetGlobalEnvironment()->GetSubEntityFactory();
    ASSERT_NE(pieces, nullptr);
    const struct {
        const char* road;
        bool queued;
        bool physics;  // the skirt a simulated cloth
        std::function<void(ZelI::IActor&)> change;
    } roads[] = {
        {"set", false, false, [](ZelI::IActor& actor) { actor.SetBodyPart(5, "part6.bp3"); }},
        {"set queued", true, false,
         [](ZelI::IActor& actor) { actor.SetBodyPart(5, "part6.bp3"); }},
        {"set queued, Ex", true, false,
         [](ZelI::IActor& actor) { actor.SetBodyPartEx(5, "part6.bp3", 0); }},
        {"taken off", false, false, [](ZelI::IActor& actor) { actor.RemoveBodyPart(5); }},
        {"cloth rebuilt", false, true, [](ZelI::IActor& actor) { actor.RebuildCloth(); }},
    };
    for (const auto& r : roads) {
        SCOPED_TRACE(r.road);
        Render()->SetPhysicsEnabled(r.physics ? 1 : 0);
        Render()->SetClothEnabled(r.physics);
        ZelI::IActor* twin = CreateRecipeActor();
        ASSERT_NE(twin, nullptr);
        ASSERT_TRUE(twin->SetBodyPart(5, "part5.bp3"));
        ZelI::IActor* going = CreateRecipeActor();
        ASSERT_NE(going, nullptr);
        ASSERT_TRUE(going->SetBodyPart(5, "part5.bp3"));
        ZelI::IActor* next = nullptr;
        g_onInstance = [&] {
            going->Release();
            Render()->DoCommand(17, "false", 0, nullptr, 0);
            next = CreateRecipeActor();
            if (next)
                next->SetBodyPart(5, "part5.bp3");
        };
        Render()->DoCommand(17, r.queued ? "true" : "false", 0, nullptr, 0);
        const std::uint32_t index = pieces->AddReleaseListener(&OnInstance);
        r.change(*going);
        DrainWorker(*Render());
        pieces->RemoveReleaseListener(index);
        Render()->DoCommand(17, "false", 0, nullptr, 0);
        ASSERT_EQ(g_onInstance, nullptr) << "no piece went back";
        ASSERT_NE(next, nullptr);
        EXPECT_NE(GenerationOf(next), 0u) << "the relation needs the released actor handed out";
        ExpectActorAsExpected(*twin, *next, ReadActor, kWholeBodyEye, kWholeBodyAt);
        next->Release();
        twin->Release();
        DrainWorker(*Render());
    }
    Render()->SetPhysicsEnabled(0);
    Render()->SetClothEnabled(false);
}

// The names a channel answers for what it plays and what follows.
void ReadChannelNames(ZelI::IAnimationChannel& channel, const std::string& name, Answers& out) {
    for (const bool next : {false, true}) {
        char buffer[64] = {};
        const std::int32_t found = next ? channel.GetNextActionName(buffer, sizeof buffer - 1)
                                        : channel.GetCurrentActionName(buffer, sizeof buffer - 1);
        out.emplace_back(name + (next ? ".next " : ".current ") + buffer, found);
    }
}

// What the host reads of a character after the same plays on its channels, frame by frame: every
// channel's getters and names, every bone's world matrix and the box.
Answers ReadThroughPlays(ZelI::IActor& actor) {
    Answers out;
    const auto read = [&](const std::string& when) {
        Answers frame;
        ReadSkeletonModel(actor, frame);
        for (std::uint32_t c = 0; c < 5; ++c)
            if (ZelI::IAnimationChannel* channel = actor.GetChannel(c)) {
                ReadChannelNames(*channel, "channel" + std::to_string(c), frame);
                channel->Release();
            }
        for (std::uint32_t bone = 0; bone < 70; ++bone)
            Add(frame, "GetBoneWorldMatrix" + std::to_string(bone),
                actor.GetBoneWorldMatrix(bone), 16);
        float box[6] = {};
        actor.GetWorldBox(box);
        Add(frame, "GetWorldBox", box, 6);
        for (auto& [name, value] : frame) out.emplace_back(when + "." + name, value);
    };
    read("as made");
    actor.UpdateFrame(0.0f);
    read("still");
    ZelI::IAnimationChannel* first = actor.GetChannel(0);
    ZelI::IAnimationChannel* second = actor.GetChannel(1);
    if (!first || !second)
        return out;
    out.emplace_back("walk played", first->PlayTreeAction("walk", false));
    const char* sequence[] = {"idle", "walk"};
    second->PlaySequence(sequence, 2, true);
    for (int step = 0; step < 6; ++step) {
        actor.UpdateFrame(0.25f);
        read("step " + std::to_string(step));
        if (step == 2)
            out.emplace_back("idle next", first->SetNextTreeAction("idle", true));
    }
    first->Release();
    second->Release();
    return out;
}

// The ways a host leaves a character's playback when it lets the character go: one-shots ended
// and fades under way, sequences with a list queued, lists of poses and fixed mixes mid-way, a
// blend-in running, root motion gathered, channels overriding and weighed, bones scaled, extra
// and main actions, look-at targets and a part taken off.
struct MidwayUse {
    const char* what;
    std::function<void(ZelI::IActor&)> use;
};

std::vector<MidwayUse> MidwayUses() {
    const auto channel = [](ZelI::IActor& actor, std::uint32_t n,
                            const std::function<void(ZelI::IAnimationChannel&)>& change) {
        if (ZelI::IAnimationChannel* c = actor.GetChannel(n)) {
            change(*c);
            c->Release();
        }
    };
    return {
        {"a one-shot ended and a fade under way",
         [channel](ZelI::IActor& actor) {
             channel(actor, 0, [](ZelI::IAnimationChannel& c) { c.PlayTreeAction("walk", false); });
             channel(actor, 1, [](ZelI::IAnimationChannel& c) {
                 c.SetCrossFadeTime(0.5f);
                 c.PlayTreeAction("walk", true);
                 c.SetNextTreeAction("idle", false);
             });
             actor.UpdateFrame(0.75f);
             actor.UpdateFrame(0.5f);
         }},
        {"sequences with lists queued",
         [channel](ZelI::IActor& actor) {
             const char* both[] = {"walk", "idle"};
             const char* three[] = {"idle", "walk", "idle"};
             channel(actor, 0, [&](ZelI::IAnimationChannel& c) {
                 c.PlaySequenceLoop(both, 2, true);
                 c.QueueSequence(three, 3, false);
             });
             channel(actor, 2, [&](ZelI::IAnimationChannel& c) {
                 c.PlaySequence(three, 3, false);
                 c.QueueSequence(both, 2, true);
                 c.SetPlayTime(0.2f);
             });
             actor.UpdateFrame(1.3f);
         }},
        {"a list of poses and fixed mixes mid-way",
         [channel](ZelI::IActor& actor) {
             const char* poses[] = {"walk", "idle"};
             const float fade = 2.0f;
             channel(actor, 0, [&](ZelI::IAnimationChannel& c) {
                 c.PlayCrossFadeList(poses, &fade, 2, true);
             });
             channel(actor, 1, [](ZelI::IAnimationChannel& c) { c.SetPose("idle"); });
             channel(actor, 3, [](ZelI::IAnimationChannel& c) {
                 c.SetBlendActions(0, "walk", 0.3f);
                 c.SetBlendActions(1, "idle", 0.7f);
             });
             actor.UpdateFrame(0.7f);
         }},
        {"a blend-in running with root motion gathered",
         [channel](ZelI::IActor& actor) {
             for (std::uint32_t n = 0; n < 5; ++n)
                 channel(actor, n, [n](ZelI::IAnimationChannel& c) {
                     c.SetModeWord(n % 2 ? 4u : 5u);
                     c.SetBlendInTime(2.0f);
                     c.SetCrossFadeTime(0.25f);
                     c.SetLayerWeight(0.5f + float(n));
                     c.SetOverride(n == 3);
                     c.PlayTreeAction(n % 2 ? "idle" : "walk", true);
                     c.SetNextTreeAction(n % 2 ? "walk" : "idle", true);
                 });
             actor.SetOverrideChannel(3);
             for (int step = 0; step < 5; ++step) actor.UpdateFrame(0.2f);
         }},
        {"bones scaled, main and extra actions, look-at targets, a part off",
         [channel](ZelI::IActor& actor) {
             const float longer[2] = {1.5f, 0.5f};
             actor.ApplyBoneScale(longer, "Bip01 Spine1");
             actor.ApplyBoneScale(longer, "Bip01 L Calf");
             actor.PlayAnimation("walk");
             actor.PlayAnimationEx("idle", 0.5f, 0, 0);
             actor.PlayAnimationEx("walk", 0.25f, 1, 0);
             actor.SetMainTime(0.6f);
             actor.SetBlendLength(0.1f);
             const float head[3] = {1.0f, -3.0f, 2.0f}, spine[3] = {-1.0f, -2.0f, 1.0f};
             actor.SetHeadLookTarget(head);
             actor.SetSpineLookTarget(spine);
             channel(actor, 0, [](ZelI::IAnimationChannel& c) { c.PlayTreeAction("walk", true); });
             actor.RemoveBodyPart(0);
             actor.UpdateFrame(0.4f);
         }},
    };
}

// A character let go mid-way through its plays comes back from the pool as a new one: it answers,
// plays, poses and draws as one the pool builds new beside it, frame by frame, both kinds of
// character, on both roads; and what the host still holds of the one it let go (a channel, the
// action it played) reaches nothing of the next.
TEST_F(RecycledObjectTest, ACharacterLetGoMidwayThroughItsPlaysComesBackAsANewOne) {
    const std::string path = (std::filesystem::current_path() / "actor.act").string();
    // A description of its own for the earlier user's character, of the same figure and parts.
    const std::string other = (std::filesystem::current_path() / "other.act").string();
    std::ofstream(other, std::ios::binary) << "actor\n";
    for (const bool newer : {false, true})
        for (const bool queued : {false, true})
            for (const MidwayUse& use : MidwayUses())
                for (const bool otherFile : {false, true}) {
                    SCOPED_TRACE(std::string(use.what) + (newer ? ", newer actor" : ", actor") +
                                 (queued ? ", queued" : ", direct") +
                                 (otherFile ? ", after one of another file" : ""));
                    // A renderer of its own, so that the pool builds the second character new.
                    ASSERT_NE(NextRenderer(), nullptr);
                    ASSERT_TRUE(Render()->OpenActionLib("actions.xml"));
                    Render()->DoCommand(17, queued ? "true" : "false", 0, nullptr, 0);
                    const auto make = [&](const std::string& description) -> ZelI::IActor* {
                        ZelI::IActor* actor =
                            newer ? Render()->CreateNewActor(description.c_str(), 0)
                                  : Render()->CreateActor(description.c_str(), 0, 0);
                        const char* kind = newer ? ".bp4" : ".bp3";
                        for (int n = 0; actor && n < 9; ++n)
                            EXPECT_TRUE(actor->SetBodyPart(
                                n, ("part" + std::to_string(n) + kind).c_str()));
                        if (actor)
                            actor->Show();
                        return actor;
                    };
                    ZelI::IActor* worn = make(otherFile ? other : path);
                    ASSERT_NE(worn, nullptr);
                    use.use(*worn);
                    ZelI::IAnimationChannel* heldChannel = worn->GetChannel(0);
                    ZelI::IAction* heldAction =
                        heldChannel ? heldChannel->GetCurrentAction() : nullptr;
                    worn->Release();
                    ZelI::IActor* recycled = make(path);
                    ZelI::IActor* fresh = make(path);
                    ASSERT_NE(recycled, nullptr);
                    ASSERT_NE(fresh, nullptr);
                    EXPECT_NE(GenerationOf(recycled), 0u) << "the relation needs a recycled actor";
                    EXPECT_EQ(GenerationOf(fresh), 0u);
                    if (heldChannel) {
                        EXPECT_EQ(heldChannel->PlayTreeAction("idle", true), 0);
                        heldChannel->SetLayerWeight(5.0f);
                        heldChannel->SetPlayTime(0.5f);
                        heldChannel->Release();
                    }
                    if (heldAction)
                        heldAction->Release();
                    DrainWorker(*Render());
                    const Answers answers[2] = {ReadThroughPlays(*recycled),
                                                ReadThroughPlays(*fresh)};
                    ExpectSameAnswers(answers[1], answers[0]);
                    std::vector<std::uint32_t> pictures[2];
                    ULONGLONG draws[2] = {};
                    for (int i = 0; i < 2; ++i) {
                        const ULONGLONG before = DrawCalls();
                        pictures[i] = Picture(i == 0 ? recycled : fresh, kWholeBodyEye, kUp,
                                              kWholeBodyAt);
                        draws[i] = DrawCalls() - before;
                    }
                    EXPECT_EQ(draws[0], draws[1]);
                    // The newer character's parts draw nothing of their own colours here; the older
                    // one's show.
                    if (newer) {
                        EXPECT_EQ(pictures[0], pictures[1]);
                    } else {
                        ExpectSamePicture(pictures[1], pictures[0]);
                    }
                    recycled->Release();
                    fresh->Release();
                    DrainWorker(*Render());
                }
    Render()->DoCommand(17, "false", 0, nullptr, 0);
}

}  // namespace
}  // namespace ZelTest
