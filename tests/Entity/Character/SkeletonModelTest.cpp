/*
 * Tests SkeletonModel playback: the main action, layered extra slots, cross-fades, looping and
 * stopping, weighted channels, head and spine look-at, bone scale presets, and bone bounds whose
 * physics bodies follow the bones. TestModel hands the model a skeleton and a name-to-action map
 * in place of a skinned geometry. The fixture loads still actions whose root stands at a known x,
 * so a blended root x shows which weights were used. Step drives Update with a rising frame
 * number, and RootX reads bone 0's x after each step. BoneScalePreset and BoneBounds write XML
 * files with the modelgen helpers and load them into the same model.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <string>

#include "ActionFixture.h"
#include "Core/GlobalConfigManager.h"
#include "Entity/Character/AnimationChannel.h"
#include "Entity/Character/SkeletonModel.h"
#include "Entity/Geometry/AnimationTrack.h"
#include "Entity/Geometry/Bone.h"
#include "Entity/Geometry/BoneState.h"
#include "Entity/Geometry/TransformMath.h"
#include "Physics/BoundBase.h"
#include "Physics/BoundCapsule.h"
#include "Physics/BoundSphere.h"
#include "Physics/PhxEntity.h"
#include "Physics/PhysicsSdk.h"
#include "modelgen/BoneBoundsFiles.h"
#include "modelgen/BoneScaleFiles.h"

namespace {

using namespace ZelTest;
using Zel::SkeletonModel;

// A model whose skeleton and animations are given by the test instead of a skinned geometry.
class TestModel : public SkeletonModel {
public:
    // Actions by name, shared with GetAnimation; the fixture fills it in Add.
    std::map<std::string, Zel::Action*> actions;
    // Name of the fallback action for unknown names; while it is empty an unknown name yields
    // null.
    std::string first;
    // Returned as is by GetSkeleton; set before RebuildBoneStates so the bone states match its
    // bones.
    Zel::Skeleton* skeleton = nullptr;

    Zel::Skeleton* GetSkeleton() override { return skeleton; }
    // An exact name wins; otherwise the fallback is looked up with operator[], which inserts a
    // null entry when first names no action in the map.
    Zel::Action* GetAnimation(const std::string& name) override {
        const auto it = actions.find(name);
        if (it != actions.end())
            return it->second;
        return first.empty() ? nullptr : actions[first];
    }
};

// An action of five frames of 0.25 s whose root stands still at x.
mg::CompressedActionDesc StillAt(float x, float length) {
    // Only track 0 is changed, the one that drives bone 0 and so RootX; the other tracks and the y
    // and z of track 0 keep SmallAction's keys.
    mg::CompressedActionDesc a = SmallAction(5, length);
    // Every key gets the same x, so sampling at any time, wrapped or not, gives x.
    for (mg::Vec3& p : a.tracks[0].positions) p.x = x;
    return a;
}

class SkeletonModelTest : public ActionTest {
protected:
    void SetUp() override {
        // Both update switches are set before any action is loaded or played.
        G()->GetConfigManager()->SetValue(SkeletonModel::kUpdateActionsSwitch, 1);
        G()->GetConfigManager()->SetValue(Zel::AnimationTrack::kUpdateTrackAnimationsSwitch, 1);
        // Every test reads these bones, so a missing skeleton stops the test here.
        model_.skeleton = Small();
        ASSERT_NE(model_.skeleton, nullptr);
        // Distinct still positions make blends readable: blending "one" toward "zero" with weight
        // w leaves the root at 1 - w.
        Add("one", StillAt(1.0f, 1.0f));
        Add("zero", StillAt(0.0f, 1.0f));
        Add("four", StillAt(4.0f, 1.0f));
        Add("eight", StillAt(8.0f, 1.0f));
        Add("twelve", StillAt(12.0f, 1.0f));
        // The root walks x = 0.1 per 0.25 s frame over 1 s.
        Add("walk", SmallAction(5, 1.0f));
        // Unknown names fall back to "one", as AnEmptyNameStopsOnlyItsSlot checks.
        model_.first = "one";
        // Must follow setting the skeleton; the five states are indexed as bones 0 to 4
        // throughout.
        model_.RebuildBoneStates();
        ASSERT_EQ(model_.GetBoneStateCount(), 5u);
    }

    void Add(const std::string& name, const mg::CompressedActionDesc& desc) {
        // ASSERT_NE inside this helper returns only from Add, so SetUp goes on to the next action
        // after a failed load.
        Zel::Action* a = Load("small.fig", name + ".ac6", desc);
        ASSERT_NE(a, nullptr);
        // The action carries the same name it is stored and played under.
        a->SetName(name);
        model_.actions[name] = a;
    }

    // Pre-increment gives each step a new frame number; the first argument is always null here.
    void Step(float dt) { model_.Update(nullptr, dt, ++frame_); }
    // Translation element 0 of bone state 0, the root's x.
    float RootX() const { return model_.GetBoneState(0)->translation[0]; }

    TestModel model_;
    std::uint32_t frame_ = 0;
};

TEST_F(SkeletonModelTest, LayeredSlotsBlendOrReplaceTheMainTrack) {
    struct Case {
        const char* what;
        float weight;
        bool rootInLowerBody;
        std::uint32_t layerFlags;
        // Worked values: 1 + (0 - 1) * 0.98 = 0.02; at 0.99 the layer replaces outright; with the
        // lower-body flag the 0.5 layer gives 0.5.
        float wantX;  // main stands at 1, the layer at 0
    };
    const Case cases[] = {
        {"0.98 blends", 0.98f, false, 0, 0.02f},
        {"0.99 replaces", 0.99f, false, 0, 0.0f},
        {"the lower body is left to the main action", 0.5f, true, 0, 1.0f},
        {"unless the layer flags ask for it", 0.5f, true, SkeletonModel::kLayerLowerBody, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Mask {1,1,0,0,0} marks bones 0 and 1, root included, as lower body; the empty mask in
        // the other cases clears any mask a previous case set.
        model_.skeleton->SetLowerBodyMask(c.rootInLowerBody
                                              ? std::vector<std::uint8_t>{1, 1, 0, 0, 0}
                                              : std::vector<std::uint8_t>{});
        // No blend length, so each play takes effect at once and no fade mixes into the measured
        // x.
        model_.SetBlendLength(0.0f);
        // Slot -1 is the main track.
        model_.PlayAnimation("one", 1.0f, -1, 0);
        // The layer flags are those of the last call that played something.
        model_.PlayAnimation("zero", c.weight, 0, SkeletonModel::kSlotLoop | c.layerFlags);
        // Stops slot 1 so only slot 0 layers over the main action; it plays nothing, so slot 0's
        // layer flags stay in force.
        model_.PlayAnimation("", 0.0f, 1, 0);
        Step(0.1f);
        EXPECT_NEAR(RootX(), c.wantX, kNear);
    }
}

TEST_F(SkeletonModelTest, TwoLayersApplyInSlotOrder) {
    model_.SetBlendLength(0.0f);
    // Main at 4, then slot 0 and slot 1 each at weight 0.5.
    model_.PlayAnimation("four", 1.0f, -1, 0);
    model_.PlayAnimation("zero", 0.5f, 0, SkeletonModel::kSlotLoop);
    model_.PlayAnimation("eight", 0.5f, 1, SkeletonModel::kSlotLoop);
    Step(0.1f);
    // (4 halfway to 0) = 2, then halfway to 8.
    EXPECT_NEAR(RootX(), 5.0f, kNear);
}

TEST_F(SkeletonModelTest, ACrossFadeCoversItsLengthAndEndsOnTheTargetPose) {
    model_.SetBlendLength(0.0f);
    model_.PlayAnimation("one", 1.0f, -1, 0);
    Step(0.1f);
    ASSERT_NEAR(RootX(), 1.0f, kNear);
    // A nonzero length makes the next play a cross-fade instead of a switch.
    model_.SetBlendLength(0.5f);
    model_.PlayAnimation("zero", 1.0f, -1, 0);
    EXPECT_TRUE(model_.GetFlags() & SkeletonModel::kCrossFading);
    // 0.25 s of a 0.5 s fade gives the target half the weight: 1 * (1 - 0.5) + 0 * 0.5 = 0.5.
    Step(0.25f);
    EXPECT_NEAR(RootX(), 0.5f, kNear) << "half the fade covers half the way";
    Step(0.25f);
    EXPECT_NEAR(RootX(), 0.0f, kNear) << "the last step lands on the target";
    // The fade's end must not produce a non-finite value when elapsed time equals the length.
    EXPECT_TRUE(std::isfinite(RootX()));
    // A step past the fade length clears kCrossFading and GetBlendTime reads -1, the value for no
    // fade.
    Step(0.25f);
    EXPECT_FALSE(model_.GetFlags() & SkeletonModel::kCrossFading);
    EXPECT_EQ(model_.GetBlendTime(), -1.0f);
    EXPECT_NEAR(RootX(), 0.0f, kNear);
}

TEST_F(SkeletonModelTest, WithoutABlendLengthAnActionSwitchesAtOnce) {
    model_.SetBlendLength(0.0f);
    model_.PlayAnimation("one", 1.0f, -1, 0);
    Step(0.1f);
    model_.PlayAnimation("zero", 1.0f, -1, 0);
    // Checked straight after the play call: with length 0 no fade is started at all.
    EXPECT_FALSE(model_.GetFlags() & SkeletonModel::kCrossFading);
    Step(0.1f);
    EXPECT_NEAR(RootX(), 0.0f, kNear);
}

TEST_F(SkeletonModelTest, ALoopingLayeredSlotKeepsAnimating) {
    model_.SetBlendLength(0.0f);
    model_.PlayAnimation("zero", 1.0f, -1, 0);
    // The slot at weight 1 shows the walk over a main action standing at 0.
    model_.PlayAnimation("walk", 1.0f, 0, SkeletonModel::kSlotLoop);
    // Slot times 0.5, 1.25 (wrapped to 0.25), 1.5 (0.5), 2.75 (0.75).
    const float steps[] = {0.5f, 0.75f, 0.25f, 1.25f};
    // Walk x is 0.4 per second of wrapped slot time: 0.5 gives 0.2, 0.25 gives 0.1, 0.5 gives 0.2,
    // 0.75 gives 0.3.
    const float wantX[] = {0.2f, 0.1f, 0.2f, 0.3f};
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        Step(steps[k]);
        float time = -1.0f;
        // GetExtraAnimation writes the slot time through its pointer; staying below the 1 s length
        // shows it wrapped.
        EXPECT_NE(model_.GetExtraAnimation(0, &time), nullptr);
        EXPECT_LT(time, 1.0f);
        EXPECT_NEAR(RootX(), wantX[k], kNear);
    }
}

TEST_F(SkeletonModelTest, ASlotThatDoesNotLoopEndsAndFadesBack) {
    model_.SetBlendLength(0.0f);
    model_.PlayAnimation("one", 1.0f, -1, 0);
    // No kSlotLoop, so this slot ends when its time reaches the 1 s length.
    model_.PlayAnimation("zero", 1.0f, 0, 0);
    Step(0.5f);
    EXPECT_NEAR(RootX(), 0.0f, kNear);
    // Set before the slot ends, so its ending fades back to the main action over 0.5 s.
    model_.SetBlendLength(0.5f);
    // Slot time reaches 1.0: the slot is cleared, kLayerChanged is set and a cross-fade back to
    // "one" starts.
    Step(0.5f);
    EXPECT_EQ(model_.GetExtraAnimation(0, nullptr), nullptr);
    EXPECT_TRUE(model_.GetLayerFlags() & SkeletonModel::kLayerChanged);
    EXPECT_TRUE(model_.GetFlags() & SkeletonModel::kCrossFading);
    // Two 0.25 s steps cover the 0.5 s fade and land on the main pose at 1.
    Step(0.25f);
    Step(0.25f);
    EXPECT_NEAR(RootX(), 1.0f, kNear);
}

TEST_F(SkeletonModelTest, MainTimeWrapsOrStops) {
    struct Case {
        const char* what;
        const char* action;
        bool loop;
        float start;
        float dt;
        float wantTime;
        bool wantPlaying;
        float wantX;
    };
    const Case cases[] = {
        // x runs at 0.4 per second: the pose of 0.2 s into the new round.
        {"a looping action wraps and shows the time into its new round", "walk", true, 0.9f, 0.3f,
         0.2f, true, 0.08f},
        {"an action that does not loop stops", "walk", false, 0.9f, 0.3f, 1.2f, false, -1.0f},
        {"inside the action", "walk", true, 0.25f, 0.25f, 0.5f, true, 0.2f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        model_.SetBlendLength(0.0f);
        // The actions are shared by all cases, so loop is set per case and set back to true at the
        // end of each.
        model_.actions[c.action]->SetLoop(c.loop);
        model_.PlayAnimation(c.action, 1.0f, -1, 0);
        // Called after the play call, with the case's start time.
        model_.SetMainTime(c.start);
        Step(c.dt);
        EXPECT_NEAR(model_.GetMainTime(), c.wantTime, kNear);
        EXPECT_EQ((model_.GetFlags() & SkeletonModel::kPlaying) != 0, c.wantPlaying);
        if (c.wantX >= 0.0f) {
            EXPECT_NEAR(RootX(), c.wantX, kNear);
        }
        model_.actions[c.action]->SetLoop(true);
    }
}

// A length of 0 must not break the wrap: time stays exactly 0 over three steps and the pose stays
// finite.
TEST_F(SkeletonModelTest, ALoopingActionWithoutLengthKeepsTimeZero) {
    Add("empty", StillAt(3.0f, 0.0f));
    model_.SetBlendLength(0.0f);
    model_.PlayAnimation("empty", 1.0f, -1, 0);
    for (int k = 0; k < 3; ++k) Step(0.1f);
    EXPECT_EQ(model_.GetMainTime(), 0.0f);
    EXPECT_TRUE(std::isfinite(RootX()));
}

TEST_F(SkeletonModelTest, AnEmptyNameStopsOnlyItsSlot) {
    model_.SetBlendLength(0.0f);
    model_.PlayAnimation("one", 1.0f, -1, 0);
    model_.PlayAnimation("zero", 0.5f, 0, 0);
    model_.PlayAnimation("four", 0.5f, 1, 0);
    // An empty name in slot 1 clears slot 1 only; slot 0 and the main action keep playing.
    model_.PlayAnimation("", 0.0f, 1, 0);
    EXPECT_NE(model_.GetExtraAnimation(0, nullptr), nullptr);
    EXPECT_EQ(model_.GetExtraAnimation(1, nullptr), nullptr);
    EXPECT_NE(model_.GetMainAction(), nullptr);
    // An empty name on the main track clears the main action and kPlaying.
    model_.PlayAnimation("", 0.0f, -1, 0);
    EXPECT_EQ(model_.GetMainAction(), nullptr);
    EXPECT_FALSE(model_.GetFlags() & SkeletonModel::kPlaying);
    // An unknown name plays the first animation; a slot past the two does nothing.
    model_.PlayAnimation("nothing", 1.0f, -1, 0);
    EXPECT_EQ(model_.GetMainAction(), model_.actions["one"]);
    // Slot 2 is past the two slots: neither the main action nor any slot changes.
    model_.PlayAnimation("zero", 1.0f, 2, 0);
    EXPECT_EQ(model_.GetMainAction(), model_.actions["one"]);
    EXPECT_EQ(model_.GetExtraAnimation(2, nullptr), nullptr);
}

TEST_F(SkeletonModelTest, ChannelsBlendByTheirLayerWeights) {
    struct Case {
        const char* what;
        float weights[3];
        float wantX;  // the channels stand at 4, 8 and 12
    };
    const Case cases[] = {
        {"1, 1, 2 give a quarter, a quarter and a half", {1, 1, 2}, 9.0f},
        {"one channel alone", {1, 0, 0}, 4.0f},
        {"no weight at all gives the bind pose", {0, 0, 0}, 0.0f},
    };
    const char* names[] = {"four", "eight", "twelve"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Called for its effect before the channels are fetched; its result is not used.
        model_.GetChannels();
        for (std::uint32_t n = 0; n < 3; ++n) {
            Zel::AnimationChannel* channel = model_.GetChannel(n);
            channel->SetBlendInTime(0.0f);
            // Zero-weight channels are skipped unless channel 0's weight is also zero, so the
            // all-zero case still plays all three channels at weight 0.
            if (c.weights[n] == 0.0f && c.weights[0] != 0.0f)
                continue;  // not playing at all
            // PlayAction returns 0 on success; true is passed with each action name.
            ASSERT_EQ(channel->PlayAction(names[n], true, 0), 0);
            channel->SetLayerWeight(c.weights[n]);
            // Each channel is advanced on its own before the model samples them.
            channel->Update(0.1f);
        }
        model_.SampleFromChannels();
        EXPECT_NEAR(RootX(), c.wantX, kNear);
        // With zero total weight the rotation must still come out finite.
        EXPECT_TRUE(std::isfinite(model_.GetBoneState(0)->rotation[3]));
    }
    // Only channels 0 to 2 are used here; index 5 yields null.
    EXPECT_EQ(model_.GetChannel(5), nullptr);
}

// The angle of the rotation that takes q0 to q1, degrees.
float AngleBetween(const float* q0, const float* q1) {
    // The absolute dot treats q and -q as one rotation; for identical unit quaternions it is 1 and
    // the angle 0.
    const float dot = std::fabs(q0[0] * q1[0] + q0[1] * q1[1] + q0[2] * q1[2] + q0[3] * q1[3]);
    // Clamping keeps acos in its domain when rounding pushes the dot above 1; 57.29578 converts
    // radians to degrees.
    return 2.0f * std::acos(std::min(dot, 1.0f)) * 57.29578f;
}

TEST_F(SkeletonModelTest, LookAtTurnsFromTheSampledPoseWithinItsLimits) {
    struct Case {
        const char* what;
        bool spine;
        float aside;  // degrees between the bone's forward and the target, about z
        float wantTurn;
    };
    // A second model, plain, never gets a look-at bit, so the angle between the two models' bone
    // rotations is the turn alone; head limit 45, spine limit 60.
    const Case cases[] = {
        {"head, 30 degrees aside", false, 30.0f, 30.0f},
        {"head, 60 degrees aside is held to 45", false, 60.0f, 45.0f},
        {"head, a target behind leaves the pose", false, 180.0f, 0.0f},
        {"spine, 40 degrees aside", true, 40.0f, 40.0f},
        {"spine, 90 degrees aside is held to 60", true, 90.0f, 60.0f},
    };
    // A one-frame still, so the sampled pose does not move while the turn is measured.
    Add("still", SmallAction(1, 1.0f));
    // Bone 3 serves as the head and bone 2 as the spine, matching the bone picked per case.
    model_.skeleton->SetRoleBones(3, 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh plain each case, and both models rebuilt, so no turn from a previous case
        // carries over.
        TestModel plain;
        plain.actions = model_.actions;
        plain.skeleton = model_.skeleton;
        plain.RebuildBoneStates();
        model_.RebuildBoneStates();
        for (TestModel* m : {&model_, &plain}) {
            // Clearing the flags drops the look-at bit a previous case set on model_.
            m->SetFlags(0);
            m->SetBlendLength(0.0f);
            m->PlayAnimation("still", 1.0f, -1, 0);
        }
        const std::uint32_t bone = c.spine ? 2 : 3;
        float head[16];
        // Setting a target (without the flag bit, so nothing turns) has the head evaluated.
        const float anywhere[3] = {0.0f, 0.0f, 0.0f};
        plain.SetHeadLookTarget(anywhere);
        plain.Update(nullptr, 0.1f, ++frame_);
        plain.GetCurrentBoneWorldMatrix(3, head);
        // The head looks along its y axis; the spine along the node's -y.
        float forward[3] = {head[1], head[5], 0.0f};
        if (c.spine) {
            forward[0] = 0.0f;
            forward[1] = -1.0f;
        }
        // Degrees to radians.
        const float a = c.aside / 57.29578f;
        const float* root = plain.GetRootWorldPosition();
        // Forward is rotated by the angle about z and put 10 units from the root, at the head's
        // height from matrix element 11.
        const float target[3] = {
            root[0] + 10.0f * (forward[0] * std::cos(a) - forward[1] * std::sin(a)),
            root[1] + 10.0f * (forward[0] * std::sin(a) + forward[1] * std::cos(a)), head[11]};
        // One step before the target is set, so the turn starts from the sampled pose.
        Step(0.1f);
        model_.SetFlags(model_.GetFlags() |
                        (c.spine ? SkeletonModel::kSpineLookAt : SkeletonModel::kHeadLookAt));
        if (c.spine)
            model_.SetSpineLookTarget(target);
        else
            model_.SetHeadLookTarget(target);
        float turn = 0.0f;
        for (int k = 0; k < 6; ++k) {
            Step(0.1f);
            // Same frame number as model_'s step, without advancing frame_.
            plain.Update(nullptr, 0.1f, frame_);
            const float now = AngleBetween(model_.GetBoneState(bone)->rotation,
                                           plain.GetBoneState(bone)->rotation);
            // The turn never exceeds the limit, with 0.5 degrees of tolerance.
            EXPECT_LE(now, (c.spine ? 60.0f : 45.0f) + 0.5f) << k;
            // The turn eases out of where the bone looked when the target was set.
            EXPECT_GE(now, turn - 0.01f) << k;
            if (k == 5) {
                EXPECT_NEAR(now, turn, 0.01f) << "the turn has settled";
            }
            turn = now;
        }
        EXPECT_NEAR(turn, c.wantTurn, 0.5f);
    }
}

class BoneScalePreset : public SkeletonModelTest {
protected:
    // The presets are kept by SkeletonModel statically, so each test clears them and none leak
    // into the next.
    ~BoneScalePreset() override { SkeletonModel::ClearBoneScalePresets(); }

    std::string Preset(const std::string& file, const std::vector<mg::BoneScaleEntry>& entries,
                       bool withRoot = true) {
        // With withRoot false the document gets another root element, which LoadBoneScalePreset
        // refuses.
        const std::string text = mg::WriteBoneScalePreset(entries, withRoot);
        return WriteFile(file, std::vector<std::uint8_t>(text.begin(), text.end()));
    }
    // The diagonal of bone n's scale matrix.
    std::array<float, 3> Diagonal(std::uint32_t n) const {
        // Elements 0, 5 and 10 of the 4x4 scale matrix.
        const float* m = model_.GetBoneState(n)->scaleMatrix;
        return {m[0], m[5], m[10]};
    }
};

TEST_F(BoneScalePreset, TheThirdNumberScalesAlongTheBoneAndTheOthersAcrossIt) {
    // Length axis y, cross axes x then z.
    model_.skeleton->GetBone(3)->SetAxes(1, 0, 2);
    const std::string path =
        Preset("boy.xml", {{"Bip01 Head", "2,3,4"}, {"Nobody", "5,5,5"}, {"", "6,6,6"}});
    ASSERT_TRUE(model_.ApplyBoneScalePreset(path));
    // With axes (1, 0, 2), the third number 4 goes to y, the length axis; 2 goes to x and 3 to z.
    EXPECT_EQ(Diagonal(3), (std::array<float, 3>{2, 4, 3}));
    EXPECT_EQ(model_.GetBoneScalePresetName(), path);
    // ResetBoneMatrices puts the scales back to 1 and forgets the preset name.
    model_.ResetBoneMatrices();
    EXPECT_EQ(Diagonal(3), (std::array<float, 3>{1, 1, 1}));
    EXPECT_EQ(model_.GetBoneScalePresetName(), "");
}

TEST_F(BoneScalePreset, PresetsAreReadOnceAndEmptyOnesApplyNothing) {
    model_.skeleton->GetBone(3)->SetAxes(1, 0, 2);
    const std::string path = Preset("once.xml", {{"Bip01 Head", "2,3,4"}});
    ASSERT_TRUE(SkeletonModel::LoadBoneScalePreset(path));
    // The file is rewritten with 7s after loading; the cached values must still win.
    Preset("once.xml", {{"Bip01 Head", "7,7,7"}});
    ASSERT_TRUE(model_.ApplyBoneScalePreset(path));
    EXPECT_EQ(Diagonal(3), (std::array<float, 3>{2, 4, 3})) << "the file is read once";

    const std::string rootless = Preset("rootless.xml", {{"Bip01 Head", "2,3,4"}}, false);
    // A document of another root is no preset: refused, and nothing is kept under its path.
    EXPECT_FALSE(SkeletonModel::LoadBoneScalePreset(rootless));
    EXPECT_FALSE(model_.ApplyBoneScalePreset(rootless));
    // A path that was never written fails both to apply and to load.
    EXPECT_FALSE(model_.ApplyBoneScalePreset("missing.xml"));
    EXPECT_FALSE(SkeletonModel::LoadBoneScalePreset("missing.xml"));
}

TEST_F(BoneScalePreset, AnUnreadableNumberKeepsThePreviousEntrysValue) {
    model_.skeleton->GetBone(2)->SetAxes(1, 0, 2);
    model_.skeleton->GetBone(3)->SetAxes(1, 0, 2);
    const std::string path =
        Preset("partial.xml", {{"Bip01 Spine", "2,3,4"}, {"Bip01 Head", "5,x,6"}});
    ASSERT_TRUE(model_.ApplyBoneScalePreset(path));
    // Spine: 2 on x, 3 on z, 4 along y.
    EXPECT_EQ(Diagonal(2), (std::array<float, 3>{2, 4, 3}));
    // "5,x,6" reads the 5 only: the second and third stay 3 and 4.
    EXPECT_EQ(Diagonal(3), (std::array<float, 3>{5, 4, 3}));
}

class BoneBounds : public SkeletonModelTest {
protected:
    void SetUp() override {
        SkeletonModelTest::SetUp();
        // Physics is made available and the SDK loaded before any bounds create bodies.
        Zel::SetPhysicsRuntimeMissing(false);
        ASSERT_TRUE(Zel::LoadPhysicsSDK());
        // Config value 79 is set to 1 here and to 0 in the test that expects bodies to stay put.
        G()->GetConfigManager()->SetValue(79, 1);
    }
    void TearDown() override {
        // Reset runs before the base TearDown, the reverse of SetUp's order.
        model_.Reset();
        SkeletonModelTest::TearDown();
    }
    std::string Bounds(const std::string& file, const std::vector<mg::BoneBoundEntry>& entries) {
        const std::string text = mg::WriteBoneBounds(entries);
        return WriteFile(file, std::vector<std::uint8_t>(text.begin(), text.end()));
    }
};

TEST_F(BoneBounds, ShapesFollowTheirBonesAtTheirLocalMatrix) {
    // Row-major with translation (1, 2, 3) in elements 3, 7 and 11; the body pose should be bone
    // world times this matrix.
    std::array<float, 16> moved = {1, 0, 0, 1, 0, 1, 0, 2, 0, 0, 1, 3, 0, 0, 0, 1};
    mg::BoneBoundEntry sphere{"SPHERE", "ball", "Bip01 Head", 0.5f, 1.0f, moved};
    mg::BoneBoundEntry capsule{"CAPSULE", "arm", "Bip01 Spine", 0.25f, 2.0f, moved};
    mg::BoneBoundEntry box{"BOX", "box", "Bip01 Head"};
    mg::BoneBoundEntry lost{"SPHERE", "lost", "Nobody"};
    mg::BoneBoundEntry orphan{"SPHERE", "orphan", ""};
    mg::BoneBoundEntry bare{"SPHERE", "bare", "Bip01 Head"};
    bare.withLocal = false;
    // Of six entries only the sphere and the capsule are kept: the box type, the unknown bone, the
    // empty bone and the entry without a local matrix add nothing.
    const std::string path = Bounds("bounds.xml", {sphere, box, capsule, lost, orphan, bare});
    model_.SetBlendLength(0.0f);
    model_.PlayAnimation("walk", 1.0f, -1, 0);
    ASSERT_TRUE(model_.LoadBoneBounds(path));
    ASSERT_EQ(model_.GetBoneBounds().size(), 2u) << "only the sphere and the capsule";

    Step(0.3f);
    // Bounds keep file order: the sphere on the head, bone 3, then the capsule on the spine, bone
    // 2.
    const std::uint32_t bones[2] = {3, 2};
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        const Zel::BoundBase* shape = model_.GetBoneBounds()[k];
        Zel::PhxEntity* body = shape->GetPhysicsBody();
        ASSERT_NE(body, nullptr);
        EXPECT_TRUE(body->IsKinematic());
        EXPECT_FALSE(body->IsGravityEnabled());
        EXPECT_EQ(body->GetGroup(), static_cast<std::int32_t>(model_.GetCollisionGroup()));
        float world[16], want[16];
        model_.GetCurrentBoneWorldMatrix(bones[k], world);
        Zel::MultiplyMatrices4(world, moved.data(), want);
        for (int i = 0; i < 16; ++i) EXPECT_NEAR(body->GetPose()[i], want[i], kNear) << i;
    }

    // The per-frame world matrix the host asks for is the one the bodies follow.
    float head[16];
    model_.GetCurrentBoneWorldMatrix(3, head);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(model_.GetBoneWorldMatrix(3)[i], head[i], kNear);
    // An index past the bones yields a matrix whose element 0 is 1.
    EXPECT_EQ(model_.GetBoneWorldMatrix(99)[0], 1.0f);

    // With physics off the bodies stay where they were.
    float before[16];
    std::copy_n(model_.GetBoneBounds()[0]->GetPhysicsBody()->GetPose(), 16, before);
    G()->GetConfigManager()->SetValue(79, 0);
    Step(0.3f);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(model_.GetBoneBounds()[0]->GetPhysicsBody()->GetPose()[i], before[i]);

    EXPECT_FALSE(model_.LoadBoneBounds("missing.xml"));
}

TEST_F(BoneBounds, BodyPartSpheresHangOnTheirBonesUntilTheirSlotGoes) {
    model_.SetBlendLength(0.0f);
    model_.PlayAnimation("walk", 1.0f, -1, 0);
    // The file's sphere is tagged kNoBodyPartSlot, so RemoveSlotAttachments never removes it.
    const std::string path = Bounds("file.xml", {{"SPHERE", "file", "Bip01 Spine", 0.5f}});
    ASSERT_TRUE(model_.LoadBoneBounds(path));
    struct Part {
        bool capsule;
        const char* bone;
        std::uint32_t slot;
    };
    const Part parts[] = {
        {false, "Bip01 Head", 3},  {true, "Bip01 Spine", 3}, {false, "Nobody", 3},
        {false, "Bip01 Spine", 4}, {false, "Bip01 Head", 0},
    };
    // Translation 0.5 along y in element 7.
    const float local[16] = {1, 0, 0, 0, 0, 1, 0, 0.5f, 0, 0, 1, 0, 0, 0, 0, 1};
    for (const Part& p : parts) {
        Zel::BoundBase* bound = nullptr;
        if (p.capsule) {
            bound = Zel::AcquireBoundCapsule();
        } else {
            Zel::BoundSphere* sphere = Zel::AcquireBoundSphere();
            sphere->SetRadius(0.3f);
            bound = sphere;
        }
        ASSERT_NE(bound, nullptr);
        bound->SetName(p.bone);
        bound->SetIdentifier(p.slot);
        bound->SetLocalTransform(local);
        model_.AddBodyPartBound(*bound);
        // Recycled right after adding; the checks below read the bound kept by the model, radius
        // included.
        bound->Recycle();
    }
    const auto names = [&] {
        std::vector<std::pair<std::string, std::uint32_t>> out;
        for (const Zel::BoundBase* b : model_.GetBoneBounds())
            out.emplace_back(b->GetParentBone()->GetName(), b->GetIdentifier());
        return out;
    };
    using Named = std::vector<std::pair<std::string, std::uint32_t>>;
    EXPECT_EQ(names(), (Named{{"Bip01 Spine", SkeletonModel::kNoBodyPartSlot},
                              {"Bip01 Head", 3},
                              {"Bip01 Spine", 4},
                              {"Bip01 Head", 0}}))
        << "a capsule and an unknown bone add nothing";
    // Index 1 is the sphere added for slot 3 on the head.
    const auto* sphere = dynamic_cast<const Zel::BoundSphere*>(model_.GetBoneBounds()[1]);
    ASSERT_NE(sphere, nullptr);
    EXPECT_EQ(sphere->GetRadius(), 0.3f);
    ASSERT_NE(sphere->GetPhysicsBody(), nullptr);
    EXPECT_TRUE(sphere->GetPhysicsBody()->IsKinematic());

    Step(0.1f);
    float head[16], want[16];
    model_.GetCurrentBoneWorldMatrix(3, head);
    Zel::MultiplyMatrices4(head, local, want);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(sphere->GetPhysicsBody()->GetPose()[i], want[i], kNear) << i;

    // Removes every bound of slot 3 and keeps the others in order.
    model_.RemoveSlotAttachments(3);
    EXPECT_EQ(names(), (Named{{"Bip01 Spine", SkeletonModel::kNoBodyPartSlot},
                              {"Bip01 Spine", 4},
                              {"Bip01 Head", 0}}));
    model_.RemoveSlotAttachments(0);
    EXPECT_EQ(names(), (Named{{"Bip01 Spine", SkeletonModel::kNoBodyPartSlot}, {"Bip01 Spine", 4}}))
        << "the bounds of a file belong to no slot";
}

TEST_F(BoneBounds, BodiesFollowTheModelAfterItsActionHasStopped) {
    const std::string path = Bounds("still.xml", {{"SPHERE", "ball", "Bip01 Head", 0.5f}});
    model_.SetBlendLength(0.0f);
    model_.actions["walk"]->SetLoop(false);
    model_.PlayAnimation("walk", 1.0f, -1, 0);
    ASSERT_TRUE(model_.LoadBoneBounds(path));
    // 1.5 s runs past the 1 s non-looping walk, so the action stops.
    Step(1.5f);
    ASSERT_FALSE(model_.GetFlags() & SkeletonModel::kPlaying);
    const float moved[3] = {5.0f, 0.0f, 0.0f};
    // The model moves to x 5 after its action stopped.
    model_.SetPosition(moved);
    Step(0.1f);
    float head[16];
    model_.GetCurrentBoneWorldMatrix(3, head);
    const float* pose = model_.GetBoneBounds()[0]->GetPhysicsBody()->GetPose();
    // Element 3 is the x translation; the body must match the head even with no action playing.
    EXPECT_NEAR(pose[3], head[3], kNear);
    EXPECT_GT(pose[3], 4.0f) << "the body went along with the model";
    // The shared walk is set back to loop for later tests.
    model_.actions["walk"]->SetLoop(true);
}

TEST_F(BoneBounds, RestingBodiesHoldStillUntilWoken) {
    const std::string path = Bounds("rest.xml", {{"SPHERE", "ball", "Bip01 Head", 0.5f}});
    model_.SetBlendLength(0.0f);
    model_.PlayAnimation("walk", 1.0f, -1, 0);
    ASSERT_TRUE(model_.LoadBoneBounds(path));
    Step(0.3f);
    const auto poseOf = [&](std::size_t k) {
        const float* p = model_.GetBoneBounds()[k]->GetPhysicsBody()->GetPose();
        return std::vector<float>(p, p + 16);
    };
    const auto headPose = [&] {
        float head[16];
        model_.GetCurrentBoneWorldMatrix(3, head);
        return std::vector<float>(head, head + 16);
    };
    const std::vector<float> rested = poseOf(0);

    model_.SetBoneBoundsSleeping(true);
    EXPECT_TRUE(model_.AreBoneBoundsSleeping());
    Zel::BoundSphere* part = Zel::AcquireBoundSphere();
    ASSERT_NE(part, nullptr);
    part->SetName("Bip01 Head");
    // Slot 2 is given while the existing bound rests.
    part->SetIdentifier(2);
    model_.AddBodyPartBound(*part);
    part->Recycle();
    ASSERT_EQ(model_.GetBoneBounds().size(), 2u);
    const std::vector<float> added = poseOf(1);
    const float moved[3] = {5.0f, 0.0f, 0.0f};
    model_.SetPosition(moved);
    // With the model moved to x 5, a body that followed would change pose.
    Step(0.3f);
    EXPECT_EQ(poseOf(0), rested) << "a resting body is not moved";
    EXPECT_EQ(poseOf(1), added) << "a bound added while the others rest rests too";

    model_.SetBoneBoundsSleeping(false);
    EXPECT_FALSE(model_.AreBoneBoundsSleeping());
    // Waking poses the bodies at their bones at once, without waiting for the next frame.
    for (std::size_t k = 0; k < 2; ++k) {
        // Both bounds are compared to bone 3's world matrix alone, with no local matrix applied.
        const std::vector<float> pose = poseOf(k), head = headPose();
        for (int i = 0; i < 16; ++i) EXPECT_NEAR(pose[i], head[i], kNear) << k << " " << i;
    }
}

TEST_F(SkeletonModelTest, TheFactoryResetRestoresTheConstructedPlayback) {
    model_.SetBlendLength(0.0f);
    model_.PlayAnimation("one", 1.0f, -1, 0);
    model_.PlayAnimation("zero", 0.5f, 0, SkeletonModel::kSlotLoop);
    Step(0.1f);
    model_.Reset();
    // 0.3 is the blend length a new model starts with, although the fixture set 0.
    EXPECT_EQ(model_.GetBlendLength(), 0.3f) << "a recycled model fades as a new one does";
    EXPECT_EQ(model_.GetBlendTime(), -1.0f);
    EXPECT_EQ(model_.GetMainAction(), nullptr);
    EXPECT_EQ(model_.GetExtraAnimation(0, nullptr), nullptr);
    EXPECT_EQ(model_.GetMainTime(), 0.0f);
    EXPECT_EQ(model_.GetLayerFlags(), 0u);
}

}  // namespace
