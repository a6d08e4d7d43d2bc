// A skinned model as a host drives it through the render interface: its layered actions, the
// shared action set of its skeleton, and the bone rows and words it hands out.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Core/Globals.h"
#include "Entity/Geometry/ActionManager.h"
#include "Interface/IAction.h"
#include "Interface/IActor.h"
#include "Interface/IAnimation.h"
#include "Interface/IAnimationChannel.h"
#include "Interface/IGeometrySkin.h"
#include "Interface/ISharedActionManager.h"
#include "Interface/ISkeletonModel.h"
#include "tests/Host/HostWindowFixture.h"

namespace ZelTest {
namespace {

constexpr const char* kSkinned = "../resources/skinned/skinned.chr";
constexpr const char* kWalkFile = "../resources/skinned/skinned_walk.at6";

class SkeletonModelHostTest : public OpenWindowTest {
protected:
    ~SkeletonModelHostTest() override {
        for (ZelI::IObject* object : kept_) object->Release();
    }
    ZelI::ISkeletonModel* Skinned() {
        auto* model = static_cast<ZelI::ISkeletonModel*>(Render()->CreateModel(kSkinned, 0));
        if (model)
            kept_.push_back(model);
        return model;
    }
    std::vector<ZelI::IObject*> kept_;
};

// The translations and rotations of the model's first three bones, one after the other.
std::vector<float> PoseOfFirstBones(ZelI::ISkeletonModel& model) {
    std::vector<float> values;
    for (std::uint32_t bone = 0; bone < 3; ++bone) {
        const float* t = model.GetBoneTranslation(bone);
        const float* r = model.GetBoneRotation(bone);
        values.insert(values.end(), t, t + 3);
        // q and -q are one rotation.
        const float sign = r[3] < 0.0f ? -1.0f : 1.0f;
        for (int k = 0; k < 4; ++k) values.push_back(sign * r[k]);
    }
    return values;
}

// A layer plays an action of the skeleton's shared set; the host lets go of the set's unused
// actions. The one still playing in the layer stays what it was, frame after frame.
TEST_F(SkeletonModelHostTest, ALayersSharedActionOutlivesReleasingTheSet) {
    ZelI::ISkeletonModel* model = Skinned();
    ASSERT_NE(model, nullptr);
    ZelI::ISharedActionManager* shared = Render()->GetSharedActionManager();
    ASSERT_NE(shared, nullptr);
    ASSERT_TRUE(shared->AddAction(model, kWalkFile, false));
    model->PlayAnimationEx(kWalkFile, 0.5f, 0, 2);  // slot 0, looping
    ZelI::IAction* layer = nullptr;
    float time = -1.0f;
    model->GetExtraAnimation(0, &layer, &time);
    ASSERT_NE(layer, nullptr);
    const float length = layer->GetLength();
    ASSERT_GT(length, 0.0f);
    model->UpdateFrame(0.1f);

    shared->ReleaseSet(model);
    for (int frame = 0; frame < 3; ++frame) {
        model->GetExtraAnimation(0, &layer, &time);
        ASSERT_NE(layer, nullptr) << frame;
        EXPECT_FLOAT_EQ(layer->GetLength(), length) << frame;
        EXPECT_TRUE(shared->HasAction(model, kWalkFile)) << frame;
        model->UpdateFrame(0.1f);
    }

    // Once the layer is cleared the set may let the action go.
    model->PlayAnimationEx("", 1.0f, 0, 0);
    model->GetExtraAnimation(0, &layer, &time);
    EXPECT_EQ(layer, nullptr);
    shared->ReleaseSet(model);
    EXPECT_EQ(shared->GetActionByName(model, kWalkFile), nullptr);
}

// The main action's parts, read by the host through the model, show the pose the model plays at
// its main time: the first read and the reads of later frames through the same part.
TEST_F(SkeletonModelHostTest, TheMainActionsPartsFollowThePlayedPose) {
    ZelI::ISkeletonModel* model = Skinned();
    ASSERT_NE(model, nullptr);
    model->SetBlendLength(0.0f);
    model->PlayAnimation("walk");
    model->UpdateFrame(0.1f);
    std::vector<ZelI::IAnimation*> parts;
    for (std::uint32_t bone : {0u, 1u}) {
        parts.push_back(model->GetMainActionPart(bone));
        ASSERT_NE(parts.back(), nullptr) << bone;
    }
    for (float dt : {0.0f, 0.2f, 0.3f}) {
        model->UpdateFrame(dt);
        for (std::uint32_t bone : {0u, 1u}) {
            const float* position = parts[bone]->GetPosition();
            const float* rotation = parts[bone]->GetRotation();
            const float* played = model->GetBoneTranslation(bone);
            const float* turned = model->GetBoneRotation(bone);
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(position[k], played[k], 1e-5f) << "bone " << bone << " dt " << dt;
            for (int k = 0; k < 4; ++k)
                EXPECT_NEAR(rotation[k], turned[k], 1e-5f) << "bone " << bone << " dt " << dt;
        }
    }
}

// The parts keep following while the host still holds any of them: one of two given back, then
// the other given back and asked for again.
TEST_F(SkeletonModelHostTest, TheMainActionsPartsFollowWhileTheHostHoldsAnyOfThem) {
    ZelI::ISkeletonModel* model = Skinned();
    ASSERT_NE(model, nullptr);
    model->SetBlendLength(0.0f);
    model->PlayAnimation("walk");
    model->UpdateFrame(0.1f);
    ZelI::IAnimation* first = model->GetMainActionPart(0);
    ZelI::IAnimation* second = model->GetMainActionPart(1);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    auto expectFollows = [&](ZelI::IAnimation* part, std::uint32_t bone, const char* step) {
        const float* position = part->GetPosition();
        const float* played = model->GetBoneTranslation(bone);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(position[k], played[k], 1e-5f) << step;
    };
    first->Release();
    model->UpdateFrame(0.2f);
    expectFollows(second, 1, "one of two given back");
    second->Release();
    model->UpdateFrame(0.2f);
    second = model->GetMainActionPart(1);
    ASSERT_NE(second, nullptr);
    model->UpdateFrame(0.3f);
    expectFollows(second, 1, "asked for again");
    second->Release();
}

// The host reopens the action library while an actor plays one of its actions: the playing
// action stays, and once the actor lets go of it the next reopening gives it back, with the file
// it held.
TEST_F(SkeletonModelHostTest, AnActionPlayedThroughALibraryReopeningIsGivenBackLater) {
    WriteActorRecipe();
    ZelI::IActor* actor = Render()->CreateActor(
        (std::filesystem::current_path() / "actor.act").string().c_str(), 0, 0);
    ASSERT_NE(actor, nullptr);
    kept_.push_back(actor);
    ASSERT_TRUE(actor->SetBodyPart(0, "part0.bp3"));
    ZelI::IAnimationChannel* channel = actor->GetChannel(0);
    ASSERT_NE(channel, nullptr);
    ASSERT_EQ(channel->PlayTreeAction("walk", true), 0);
    actor->UpdateFrame(0.1f);
    Zel::ActionManager& actions = *G()->GetActionManager();
    ASSERT_NE(actions.GetByName("walk.ac6"), nullptr);

    ASSERT_TRUE(Render()->OpenActionLib("actions.xml"));
    EXPECT_NE(actions.GetByName("walk.ac6"), nullptr) << "still played";
    actor->UpdateFrame(0.1f);
    channel->Reset();
    actor->UpdateFrame(0.1f);
    ASSERT_TRUE(Render()->OpenActionLib("actions.xml"));
    EXPECT_EQ(actions.GetByName("walk.ac6"), nullptr) << "nobody plays it any more";

    // Played again, the library reads it anew.
    ASSERT_EQ(channel->PlayTreeAction("walk", true), 0);
    actor->UpdateFrame(0.1f);
    EXPECT_NE(actions.GetByName("walk.ac6"), nullptr);
}

// A skin's animation is added from its scene file; a file that does not read adds nothing and
// the host is told so.
TEST_F(SkeletonModelHostTest, AnAnimationFromAFileThatDoesNotReadIsNotAdded) {
    ZelI::ISkeletonModel* model = Skinned();
    ASSERT_NE(model, nullptr);
    ZelI::IGeometry* geometry = model->GetGeometry();
    auto* skin = dynamic_cast<ZelI::IGeometrySkin*>(geometry);
    ASSERT_NE(skin, nullptr);
    const std::uint32_t before = skin->GetAnimationCount();
    struct Case {
        const char* name;
        const char* file;
        std::int32_t added;
    };
    const Case cases[] = {
        {"stride", "../resources/skinned/skinned_walk.ase", 1},
        {"limp", "../resources/skinned/no_such_walk.ase", 0},
        {"limp", "../resources/skinned/skinned_walk.ase", 1},  // the name is still free
    };
    std::uint32_t expected = before;
    for (const Case& c : cases) {
        EXPECT_EQ(skin->AddAnimation(c.name, c.file), c.added) << c.name;
        ZelI::IAction* action = skin->GetAnimationByName(c.name);
        EXPECT_EQ(action != nullptr, c.added == 1) << c.name;
        if (action)
            action->Release();
        expected += static_cast<std::uint32_t>(c.added);
        EXPECT_EQ(skin->GetAnimationCount(), expected) << c.name;
    }
    geometry->Release();
}

}  // namespace
}  // namespace ZelTest

namespace ZelTest {
namespace {

// A step that is not a number or is infinite counts as 0 for a skinned model's main action: its
// time stays where it was, and the steps after it move it on.
TEST_F(SkeletonModelHostTest, AStepThatIsNotANumberLeavesTheMainTimeAsItWas) {
    ZelI::ISkeletonModel* model = Skinned();
    ASSERT_NE(model, nullptr);
    model->SetBlendLength(0.0f);
    model->PlayAnimation("walk");
    model->UpdateFrame(0.1f);
    for (float step : {std::numeric_limits<float>::quiet_NaN(),
                       std::numeric_limits<float>::infinity(),
                       -std::numeric_limits<float>::infinity()}) {
        const float before = model->GetMainTime();
        ASSERT_TRUE(std::isfinite(before));
        model->UpdateFrame(step);
        EXPECT_EQ(model->GetMainTime(), before) << step;
        model->UpdateFrame(0.1f);
        EXPECT_TRUE(std::isfinite(model->GetMainTime())) << step;
    }
}

}  // namespace
}  // namespace ZelTest

namespace ZelTest {
namespace {

// The world box of a skinned model follows its bones as posed in the frame just drawn, also while
// a cross-fade moves them: the model's box as each of its three bones carries it (through the
// bone's skin matrix, translation in the last column), all of them held.
TEST_F(SkeletonModelHostTest, TheWorldBoxFollowsTheBonesAsPosedAlsoWhileFading) {
    ZelI::ISkeletonModel* model = Skinned();
    ASSERT_NE(model, nullptr);
    float local[6];
    model->GetLocalBox(local);
    const auto expectedBox = [&](float out[6]) {
        for (int k = 0; k < 3; ++k) {
            out[k] = 1e30f;
            out[k + 3] = -1e30f;
        }
        for (std::uint32_t bone = 0; bone < 3; ++bone) {
            const float* m = model->GetBoneSkinMatrix(bone);
            for (int corner = 0; corner < 8; ++corner) {
                const float p[3] = {local[(corner & 1) ? 3 : 0], local[(corner & 2) ? 4 : 1],
                                    local[(corner & 4) ? 5 : 2]};
                for (int r = 0; r < 3; ++r) {
                    const float q = m[4 * r] * p[0] + m[4 * r + 1] * p[1] + m[4 * r + 2] * p[2] +
                                    m[4 * r + 3];
                    out[r] = std::min(out[r], q);
                    out[r + 3] = std::max(out[r + 3], q);
                }
            }
        }
    };
    struct Step {
        const char* what;
        float blendLength;  // before PlayAnimation; negative: no PlayAnimation
        float dt;
    };
    const Step steps[] = {
        {"walk without a fade, half a second in", 0.0f, 0.5f},
        {"walk again with a fade, a third of it in", 0.3f, 0.1f},
        {"two thirds of the fade in", -1.0f, 0.1f},
        {"after the fade", -1.0f, 0.2f},
    };
    for (const Step& step : steps) {
        if (step.blendLength >= 0.0f) {
            model->SetBlendLength(step.blendLength);
            model->PlayAnimation("walk");
        }
        // Updated, then drawn, as a host does each frame.
        model->UpdateFrame(step.dt);
        PipeFrame([&] { Render()->PushToPipe(model); });
        float shown[6], expected[6];
        model->GetWorldBox(shown);
        expectedBox(expected);
        for (int k = 0; k < 6; ++k)
            EXPECT_NEAR(shown[k], expected[k], 1e-3f) << step.what << ", word " << k;
    }
}

}  // namespace
}  // namespace ZelTest

namespace ZelTest {
namespace {

// A skinned model is picked where its bones put it: near the end of the walk the spine lifts the
// top of the model above where it stands at rest, and a ray through that lifted part finds it.
TEST_F(SkeletonModelHostTest, APickFindsTheModelWhereItsBonesPutIt) {
    ZelI::ISkeletonModel* model = Skinned();
    ASSERT_NE(model, nullptr);
    Render()->SetCameraFov(60.0f, 64.0f / 48.0f, 0.5f, 200.0f);
    model->SetBlendLength(0.0f);
    model->PlayAnimation("walk");
    model->UpdateFrame(0.99f);
    PipeFrame([&] { Render()->PushToPipe(model); });
    float local[6];
    model->GetLocalBox(local);
    const float top = model->GetBoneWorldMatrix(1)[11];  // the spine's height, the top's
    ASSERT_GT(top, local[5] + 0.04f) << "the walk lifts the spine at its end";
    struct Ray {
        const char* what;
        float height;
        bool hits;
    };
    const Ray rays[] = {
        {"through the middle", 0.5f * (local[2] + local[5]), true},
        {"through the lifted top", 0.5f * (local[5] + top), true},
        {"above the lifted top", top + 0.2f, false},
    };
    for (const Ray& ray : rays) {
        const float eye[3] = {0.0f, -5.0f, ray.height}, at[3] = {0.0f, 0.0f, ray.height};
        const float up[3] = {0.0f, 0.0f, 1.0f};
        Render()->LookAt(eye, at, up);
        Render()->UpdateCameras();
        PipeFrame([&] { Render()->PushToPipe(model); });
        const int rect[4] = {31, 23, 33, 25};
        int keep = 1;
        ASSERT_EQ(Render()->SelectInRect(rect, &keep), 1);
        Render()->TestObject(model, 7);
        void* results[2] = {};
        const int n = Render()->GetSelectResults(results, 2);
        EXPECT_EQ(n == 1 && results[0] == reinterpret_cast<void*>(7), ray.hits)
            << ray.what << " at height " << ray.height << ": " << n << " found";
    }
}

}  // namespace
}  // namespace ZelTest

namespace ZelTest {
namespace {

// Time adds up: a skinned model stepped to a time in several steps shows the pose of one step
// there, and of a main time the host set there, up to the end of its looping walk (the step that
// passes the end shows the start, whatever time it reaches).
TEST_F(SkeletonModelHostTest, StepsToATimeShowThePoseOfOneStepThere) {
    struct Row {
        std::vector<float> steps;
    };
    const Row rows[] = {
        {{0.25f, 0.25f}}, {{0.1f, 0.2f, 0.3f}}, {{0.0f, 0.4f, 0.0f}},
        {{0.5f, 0.5f}},   {{0.9f, 0.1f}},      {{0.5f, 0.375f, 0.125f}},
    };
    const auto pose = &PoseOfFirstBones;
    for (const Row& row : rows) {
        float total = 0.0f;
        for (float step : row.steps) total += step;
        ZelI::ISkeletonModel* split = Skinned();
        ZelI::ISkeletonModel* whole = Skinned();
        ZelI::ISkeletonModel* set = Skinned();
        ASSERT_TRUE(split && whole && set);
        for (ZelI::ISkeletonModel* model : {split, whole, set}) {
            model->SetBlendLength(0.0f);
            model->PlayAnimation("walk");
        }
        for (float step : row.steps) split->UpdateFrame(step);
        whole->UpdateFrame(total);
        set->SetMainTime(total);
        set->UpdateFrame(0.0f);
        const std::vector<float> a = pose(*split), b = pose(*whole), c = pose(*set);
        for (std::size_t k = 0; k < a.size(); ++k) {
            EXPECT_NEAR(a[k], b[k], 1e-4f) << "steps to " << total << ", value " << k;
            EXPECT_NEAR(c[k], b[k], 1e-4f) << "main time set to " << total << ", value " << k;
        }
        EXPECT_NEAR(split->GetMainTime(), whole->GetMainTime(), 1e-5f) << total;
    }
}

}  // namespace
}  // namespace ZelTest

namespace ZelTest {
namespace {

// A layer the host plays at a weight that is not a number, or below 0, weighs nothing: the model
// shows the main action's pose, as without the layer.
TEST_F(SkeletonModelHostTest, ALayerWeightThatIsNotANumberOrNegativeWeighsNothing) {
    const float weights[] = {std::numeric_limits<float>::quiet_NaN(), -1.0f, -0.5f, 0.0f};
    for (float weight : weights) {
        ZelI::ISkeletonModel* plain = Skinned();
        ZelI::ISkeletonModel* layered = Skinned();
        ASSERT_TRUE(plain && layered);
        for (ZelI::ISkeletonModel* model : {plain, layered}) {
            model->SetBlendLength(0.0f);
            model->PlayAnimation("walk");
            model->UpdateFrame(0.25f);
        }
        // The layer starts its walk a quarter second behind the main one: a pose of its own.
        layered->PlayAnimationEx("walk", weight, 0, 2);
        layered->SetMainTime(plain->GetMainTime());
        for (ZelI::ISkeletonModel* model : {plain, layered}) model->UpdateFrame(0.25f);
        for (std::uint32_t bone = 0; bone < 3; ++bone) {
            const float* r = layered->GetBoneRotation(bone);
            const float* q = plain->GetBoneRotation(bone);
            const float* t = layered->GetBoneTranslation(bone);
            const float* u = plain->GetBoneTranslation(bone);
            for (int k = 0; k < 4; ++k)
                EXPECT_NEAR(r[k], q[k], 1e-5f) << "weight " << weight << ", bone " << bone;
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(t[k], u[k], 1e-5f) << "weight " << weight << ", bone " << bone;
        }
    }
}

// A channel of a skinned model asked for an action the model does not have answers 1 and goes on
// playing what it played, as for a character, in either mode: its one-shot walk stays a one-shot
// walk, with nothing set to follow it.
TEST_F(SkeletonModelHostTest, AChannelAskedForAnUnknownActionGoesOnWithItsOwn) {
    struct Row {
        const char* call;
        std::function<std::int32_t(ZelI::IAnimationChannel&)> ask;
    };
    const Row rows[] = {
        {"PlayAction", [](ZelI::IAnimationChannel& c) { return c.PlayAction("nosuch", true); }},
        {"SetNextAction",
         [](ZelI::IAnimationChannel& c) { return c.SetNextAction("nosuch", true); }},
        {"SetPose", [](ZelI::IAnimationChannel& c) { return c.SetPose("nosuch"); }},
    };
    ZelI::ISkeletonModel* model = Skinned();
    ASSERT_NE(model, nullptr);
    ZelI::IAnimationChannel* channel = model->GetChannel(0);
    ASSERT_NE(channel, nullptr);
    kept_.push_back(channel);
    for (const char* mode : {"false", "true"}) {
        Render()->DoCommand(17, mode, 0, nullptr, 0);
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.call) + ", queued mode " + mode);
            channel->Reset();
            ASSERT_EQ(channel->PlayAction("walk", false), 0);
            EXPECT_EQ(row.ask(*channel), 1);
            char current[32] = {}, next[32] = {};
            EXPECT_EQ(channel->GetCurrentActionName(current, sizeof current - 1), 1);
            EXPECT_STREQ(current, "walk");
            EXPECT_FALSE(channel->IsLooping());
            EXPECT_EQ(channel->GetNextActionName(next, sizeof next - 1), 0) << next;
            EXPECT_EQ(channel->IsFinished(), 0);
        }
    }
    Render()->DoCommand(17, "false", 0, nullptr, 0);
}

}  // namespace
}  // namespace ZelTest

namespace ZelTest {
namespace {

// A name the host entered for an action file that another name already reads names that action
// too: the skin answers it, and a channel plays it under either name, in either mode.
TEST_F(SkeletonModelHostTest, AChannelPlaysAnActionUnderEveryNameTheSkinGaveIt) {
    constexpr const char* kFile = "../resources/skinned/skinned_walk.ase";
    struct Row {
        const char* call;
        std::function<std::int32_t(ZelI::IAnimationChannel&, const char*)> ask;
    };
    const Row rows[] = {
        {"PlayAction",
         [](ZelI::IAnimationChannel& c, const char* name) { return c.PlayAction(name, true); }},
        {"SetNextAction",
         [](ZelI::IAnimationChannel& c, const char* name) { return c.SetNextAction(name, true); }},
        {"SetPose", [](ZelI::IAnimationChannel& c, const char* name) { return c.SetPose(name); }},
    };
    ZelI::ISkeletonModel* model = Skinned();
    ASSERT_NE(model, nullptr);
    ZelI::IGeometry* geometry = model->GetGeometry();
    auto* skin = dynamic_cast<ZelI::IGeometrySkin*>(geometry);
    ASSERT_NE(skin, nullptr);
    ASSERT_EQ(skin->AddAnimation("stride", kFile), 1);
    ASSERT_EQ(skin->AddAnimation("limp", kFile), 1);  // the same file, a second name
    geometry->Release();
    ZelI::IAnimationChannel* channel = model->GetChannel(0);
    ASSERT_NE(channel, nullptr);
    kept_.push_back(channel);
    for (const char* mode : {"false", "true"}) {
        Render()->DoCommand(17, mode, 0, nullptr, 0);
        for (const Row& row : rows)
            for (const char* name : {"stride", "limp"}) {
                SCOPED_TRACE(std::string(row.call) + " " + name + ", queued mode " + mode);
                channel->Reset();
                EXPECT_EQ(row.ask(*channel, name), 0);
            }
    }
    Render()->DoCommand(17, "false", 0, nullptr, 0);
}

}  // namespace
}  // namespace ZelTest

namespace ZelTest {
namespace {

// A blend length or a main time that is not a finite number leaves a skinned model that plays:
// an endless fade would never show the action played, so it switches as without a fade, and the
// main time the model answers stays a number once it has played.
TEST_F(SkeletonModelHostTest, ABlendLengthOrMainTimeThatIsNotFiniteLeavesAModelThatPlays) {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    const auto pose = &PoseOfFirstBones;
    struct Row {
        const char* what;
        float blendLength, mainTime;
    };
    const Row rows[] = {
        {"blend length infinite", kInf, 0.0f},
        {"blend length minus infinite", -kInf, 0.0f},
        {"blend length not a number", kNaN, 0.0f},
        {"main time infinite", 0.0f, kInf},
        {"main time minus infinite", 0.0f, -kInf},
        {"main time not a number", 0.0f, kNaN},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ZelI::ISkeletonModel* model = Skinned();
        ZelI::ISkeletonModel* plain = Skinned();
        ASSERT_TRUE(model && plain);
        plain->SetBlendLength(0.0f);
        plain->PlayAnimation("walk");
        plain->UpdateFrame(0.25f);
        model->SetBlendLength(row.blendLength);
        model->PlayAnimation("walk");
        if (row.mainTime != 0.0f || std::isnan(row.mainTime)) {
            model->UpdateFrame(0.0f);
            model->SetMainTime(row.mainTime);
            model->UpdateFrame(0.0f);
            EXPECT_TRUE(std::isfinite(model->GetMainTime())) << model->GetMainTime();
            model->SetMainTime(0.0f);
        }
        model->UpdateFrame(0.25f);
        EXPECT_NEAR(model->GetMainTime(), 0.25f, 1e-5f);
        const std::vector<float> a = pose(*model), b = pose(*plain);
        for (std::size_t k = 0; k < a.size(); ++k) EXPECT_NEAR(a[k], b[k], 1e-4f) << k;
    }
}

}  // namespace
}  // namespace ZelTest

namespace ZelTest {
namespace {

// The main action loops: a step that carries the main time past the action's end shows the pose
// of the time left over in the new round, not the first pose, alone or while a fade runs.
TEST_F(SkeletonModelHostTest, AStepPastTheMainActionsEndShowsThePoseOfTheTimeLeftOver) {
    struct Row {
        const char* what;
        float blendLength;
        std::vector<float> steps;  // 1 s of walk plus 0.25 s in all
    };
    const Row rows[] = {
        {"one step", 0.0f, {1.25f}},
        {"steps across the end", 0.0f, {0.75f, 0.5f}},
        {"steps that land past the end", 0.0f, {0.5f, 0.375f, 0.375f}},
        {"a step across the end during a fade", 2.0f, {0.75f, 0.5f}},
    };
    for (const Row& row : rows) {
        ZelI::ISkeletonModel* looped = Skinned();
        ZelI::ISkeletonModel* reference = Skinned();
        ASSERT_TRUE(looped && reference);
        looped->SetBlendLength(row.blendLength);
        reference->SetBlendLength(0.0f);
        for (ZelI::ISkeletonModel* model : {looped, reference}) model->PlayAnimation("walk");
        for (float step : row.steps) looped->UpdateFrame(step);
        reference->UpdateFrame(0.25f);
        EXPECT_NEAR(looped->GetMainTime(), 0.25f, 1e-4f) << row.what;
        if (row.blendLength > 0.0f)
            continue;  // the fade moves the bones toward the pose by its own steps
        const std::vector<float> a = PoseOfFirstBones(*looped), b = PoseOfFirstBones(*reference);
        for (std::size_t k = 0; k < a.size(); ++k)
            EXPECT_NEAR(a[k], b[k], 1e-4f) << row.what << ", value " << k;
    }
}

}  // namespace
}  // namespace ZelTest

namespace ZelTest {
namespace {

// A copy of a skinned model made mid-way through what it plays goes on as its source does: the
// main action at its time, a fade under way, an extra layer at its weight and time. Stepped
// alike, the two show the same bones frame after frame.
TEST_F(SkeletonModelHostTest, ACopyMadeMidwayPlaysOnAsItsSource) {
    const struct {
        const char* what;
        std::function<void(ZelI::ISkeletonModel&)> play;
    } rows[] = {
        {"walk half-way",
         [](ZelI::ISkeletonModel& m) {
             m.SetBlendLength(0.0f);
             m.PlayAnimation("walk");
             m.UpdateFrame(0.5f);
         }},
        {"a fade under way",
         [](ZelI::ISkeletonModel& m) {
             m.SetBlendLength(0.0f);
             m.PlayAnimation("walk");
             m.UpdateFrame(0.5f);
             m.SetBlendLength(0.4f);
             m.PlayAnimation("walk");
             m.UpdateFrame(0.1f);
         }},
        {"an extra layer",
         [](ZelI::ISkeletonModel& m) {
             m.SetBlendLength(0.0f);
             m.PlayAnimation("walk");
             m.UpdateFrame(0.3f);
             m.PlayAnimationEx("walk", 0.5f, 0, 1);
             m.UpdateFrame(0.2f);
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ZelI::ISkeletonModel* source = Skinned();
        ASSERT_NE(source, nullptr);
        row.play(*source);
        auto* copy = static_cast<ZelI::ISkeletonModel*>(source->Clone());
        ASSERT_NE(copy, nullptr);
        kept_.push_back(copy);
        EXPECT_EQ(PoseOfFirstBones(*copy), PoseOfFirstBones(*source)) << "as made";
        EXPECT_FLOAT_EQ(copy->GetMainTime(), source->GetMainTime());
        for (int step = 0; step < 6; ++step) {
            for (ZelI::ISkeletonModel* model : {source, copy}) model->UpdateFrame(0.1f);
            const std::vector<float> shown = PoseOfFirstBones(*copy);
            const std::vector<float> expected = PoseOfFirstBones(*source);
            ASSERT_EQ(shown.size(), expected.size());
            for (std::size_t k = 0; k < shown.size(); ++k)
                EXPECT_NEAR(shown[k], expected[k], 1e-4f) << "step " << step << ", value " << k;
            EXPECT_FLOAT_EQ(copy->GetMainTime(), source->GetMainTime()) << "step " << step;
        }
    }
}

}  // namespace
}  // namespace ZelTest
