// An actor's channel fading from what it plays into the action set to follow it, as a host sees
// the bones frame by frame: the pose moves from the one action to the other without a jump, however
// little of the current action is left when the host names the next one, and an action played
// with a blend-in moves the pose from where it stood to its own evenly over the blend-in time,
// whatever the host's step. Whatever ran to its end without looping leaves the channel answering
// that nothing plays.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>

#include "Interface/IActor.h"
#include "Interface/IAnimationChannel.h"
#include "modelgen/ActorRecipe.h"
#include "tests/Host/RecipeActorFixture.h"

namespace ZelTest {
namespace {

class ActorChannelFadeHostTest : public RecipeActorTest {
protected:
    // The root bone's height: the recipe's walk lowers it by 1 a second, its idle holds it at 0.
    float RootHeight() {
        const float* t = actor_->GetBoneTranslation(
            static_cast<std::uint32_t>(ZelModelGen::ActorBoneIndex("Bip01")));
        return t ? t[1] : NAN;
    }
};

TEST_F(ActorChannelFadeHostTest, TheFadeIntoTheNextActionStartsFromTheCurrentPose) {
    struct Case {
        float named;     // the walk's time when the host names the idle to follow it
        float fadeTime;  // the channel's cross-fade time
    };
    const Case cases[] = {{0.2f, 0.5f}, {0.6f, 0.5f}, {0.8f, 0.5f}, {0.9f, 0.3f}, {0.7f, 1.0f}};
    constexpr float kStep = 0.02f;
    // A frame's pose moves at most by the walk's own speed (1 a second) plus the whole distance
    // to the idle over a fade of at least 0.08 s.
    constexpr float kMostPerFrame = kStep * (1.0f + 1.0f / 0.08f) + 1e-3f;
    for (const Case& c : cases) {
        std::ostringstream what;
        what << "idle named at " << c.named << " s of the walk, fading over " << c.fadeTime;
        SCOPED_TRACE(what.str());
        ZelI::IAnimationChannel* channel = ResetChannel(c.fadeTime);
        ASSERT_NE(channel, nullptr);
        channel->SetLayerWeight(1.0f);
        ASSERT_EQ(channel->PlayAction("walk", false), 0);
        actor_->UpdateFrame(c.named);
        ASSERT_NEAR(RootHeight(), -c.named, 1e-4f);
        ASSERT_EQ(channel->SetNextAction("idle", false), 0);
        float last = RootHeight();
        bool faded = false;
        for (int frame = 0; frame < 100 && !faded; ++frame) {
            actor_->UpdateFrame(kStep);
            const float now = RootHeight();
            EXPECT_LE(std::fabs(now - last), kMostPerFrame)
                << "frame " << frame << ": " << last << " to " << now;
            EXPECT_LE(now, 1e-4f) << "frame " << frame;
            EXPECT_GE(now, -1.0f - 1e-4f) << "frame " << frame;
            last = now;
            char name[16] = {};
            faded = channel->GetCurrentActionName(name, sizeof name - 1) == 1 &&
                    std::string(name) == "idle.ac6";
        }
        EXPECT_TRUE(faded);
        EXPECT_NEAR(last, 0.0f, 1e-4f);
        channel->Release();
    }
}

// The walk stands at -0.5 when the idle (0) is played with a blend-in of 0.5 s: at t into the
// blend-in the root stands at -0.5 (1 - t / 0.5), at any step.
TEST_F(ActorChannelFadeHostTest, ABlendInMovesThePoseEvenlyOverItsTime) {
    constexpr float kBlendIn = 0.5f;
    for (const float step : {0.05f, 0.1f, 0.125f, 0.25f}) {
        SCOPED_TRACE("step " + std::to_string(step));
        ZelI::IAnimationChannel* channel = ResetChannel();
        ASSERT_NE(channel, nullptr);
        channel->SetLayerWeight(1.0f);
        ASSERT_EQ(channel->PlayAction("walk", true), 0);
        actor_->UpdateFrame(0.5f);
        ASSERT_NEAR(RootHeight(), -0.5f, 1e-4f);
        channel->SetBlendInTime(kBlendIn);
        ASSERT_EQ(channel->PlayAction("idle", true), 0);
        const int frames = static_cast<int>(std::lround(0.75f / step));
        for (int frame = 1; frame <= frames; ++frame) {
            actor_->UpdateFrame(step);
            const float t = step * static_cast<float>(frame);
            const float expected = t < kBlendIn ? -0.5f * (1.0f - t / kBlendIn) : 0.0f;
            EXPECT_NEAR(RootHeight(), expected, 1e-3f) << "at " << t << " s";
        }
        channel->Release();
    }
}

TEST_F(ActorChannelFadeHostTest, WhatEndedWithoutLoopingLeavesNothingPlaying) {
    const char* const walkIdle[] = {"walk", "idle"};
    const float half[] = {0.5f};
    struct Case {
        const char* what;
        void (*play)(ZelI::IAnimationChannel&, const char* const*, const float*);
    };
    const Case cases[] = {
        {"action", [](ZelI::IAnimationChannel& c, const char* const*,
                      const float*) { ASSERT_EQ(c.PlayAction("walk", false), 0); }},
        {"sequence", [](ZelI::IAnimationChannel& c, const char* const* n,
                        const float*) { c.PlaySequence(n, 2, false); }},
        {"sequence loop", [](ZelI::IAnimationChannel& c, const char* const* n,
                             const float*) { c.PlaySequenceLoop(n, 2, false); }},
        {"cross-fade list", [](ZelI::IAnimationChannel& c, const char* const* n,
                               const float* d) { c.PlayCrossFadeList(n, d, 2, false); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZelI::IAnimationChannel* channel = ResetChannel();
        ASSERT_NE(channel, nullptr);
        c.play(*channel, walkIdle, half);
        EXPECT_GT(channel->GetTotalLength(), 0.0f);
        for (int frame = 0; frame < 12; ++frame) actor_->UpdateFrame(0.25f);
        EXPECT_EQ(channel->IsFinished(), 1);
        char name[16] = {};
        EXPECT_EQ(channel->GetCurrentActionName(name, sizeof name - 1), 0) << name;
        EXPECT_EQ(channel->GetPlayTime(), 0.0f);
        EXPECT_EQ(channel->GetTotalLength(), 0.0f);
        EXPECT_NEAR(RootHeight(), 0.0f, 1e-4f);
        channel->Release();
    }
}

}  // namespace
}  // namespace ZelTest
