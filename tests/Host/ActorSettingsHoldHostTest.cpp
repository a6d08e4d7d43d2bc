// What a host sets on a character holds through the calls that build its pieces again: a part
// put on or taken off, its materials or cloth rebuilt, its level of detail changed. The
// character set up before the call reads back and draws as one set up after it, in direct and in
// queued mode.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "Interface/IActor.h"
#include "Interface/IAnimationChannel.h"
#include "modelgen/ActorRecipe.h"
#include "tests/Host/FrameSummary.h"
#include "tests/Host/HostWindowFixture.h"
#include "tests/Host/WorkerSteps.h"

namespace ZelTest {
namespace {

// The window in the demo host's world: physics on with its gravity and cloth simulated, so that
// the skirt is a simulated cloth the settings and the rebuilds reach.
class ActorSettingsHoldHostTest : public OpenWindowTest {
protected:
    ActorSettingsHoldHostTest() { SimulateAsTheDemoHost(); }
    void TearDown() override {
        Render()->SetPhysicsEnabled(0);
        OpenWindowTest::TearDown();
    }
    struct Setting {
        const char* what;
        std::function<void(ZelI::IActor&)> set;
        bool shows;  // the dressed actor draws otherwise with it
    };

    void Queued(bool on) { Render()->DoCommand(17, on ? "true" : "false", 0, nullptr, 0); }

    // The figure recipe's actor wearing its nine parts, part 5 with its skirt.
    ZelI::IActor* Dressed() {
        ZelI::IActor* actor = Render()->CreateActor(
            (std::filesystem::current_path() / "actor.act").string().c_str(), 0, 0);
        for (int n = 0; actor && n < 9; ++n) {
            const std::string part = "part" + std::to_string(n) + ".bp3";
            EXPECT_TRUE(actor->SetBodyPart(n, part.c_str())) << part;
        }
        if (actor) {
            actor->Show();
            actor->UpdateFrame(0.016f);
        }
        return actor;
    }
    // The channel's play set up, then the actor stepped by the time given.
    static void Play(ZelI::IActor& actor, std::uint32_t index,
                     const std::function<void(ZelI::IAnimationChannel&)>& play, float seconds) {
        ZelI::IAnimationChannel* channel = actor.GetChannel(index);
        if (!channel)
            return;
        play(*channel);
        channel->Release();
        for (float t = 0.0f; t < seconds - 1e-4f; t += 0.1f) actor.UpdateFrame(0.1f);
    }
    // What the host reads and sees of the actor: its settings and one frame of it, from +z.
    std::vector<std::string> Look(ZelI::IActor& actor) {
        std::ostringstream out;
        out << "parts flag " << int(actor.GetPartsFlag()) << ", lod " << actor.GetLod();
        actor.UpdateFrame(0.016f);
        for (std::uint32_t n = 0; n < 2; ++n) {
            ZelI::IAnimationChannel* channel = actor.GetChannel(n);
            if (!channel)
                continue;
            char current[64] = {}, next[64] = {};
            channel->GetCurrentActionName(current, sizeof current);
            channel->GetNextActionName(next, sizeof next);
            out << ", channel " << n << ": " << current << " then " << next << " at "
                << channel->GetPlayTime() << " weight " << channel->GetLayerWeight()
                << " blending in " << channel->IsBlendingIn() << " fading "
                << channel->IsCrossFading();
            channel->Release();
        }
        const auto calf = static_cast<std::uint32_t>(ZelModelGen::ActorBoneIndex("Bip01 L Calf"));
        if (const float* m = actor.GetBoneSkinMatrix(calf)) {
            out << ", calf";
            for (int k = 0; k < 16; ++k) out << " " << std::lround(m[k] * 1000.0f);
        }
        const float eye[3] = {0.0f, 1.0f, 4.0f}, at[3] = {0.0f, 1.0f, 0.0f};
        return {out.str(), SummedFrame(eye, at, [&] { Render()->PushToPipe(&actor); })};
    }
};

TEST_F(ActorSettingsHoldHostTest, ASettingMadeBeforeAPartOrMaterialChangeHoldsAfterIt) {
    WriteActorRecipe();
    SaveFigureRecipe();
    Render()->SetBoneScaleEnabled(1);
    const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    const Setting settings[] = {
        {"a tint", [](ZelI::IActor& a) { a.SetDiffuseColor(0xFF00FF00u); }, true},
        {"a colour shift",
         [](ZelI::IActor& a) { a.SetShiftColor(0.0f, 0.0f, 1.0f, 1.0f, 0.5f); }, true},
        {"a highlight", [&](ZelI::IActor& a) { a.SetHighlight(red, true); }, true},
        {"the parts flag off", [](ZelI::IActor& a) { a.SetPartsFlag(0); }, false},
        {"a level of detail", [](ZelI::IActor& a) { a.SetLod(0.4f); }, false},
        {"a bone scaled",
         [](ZelI::IActor& a) {
             const float longer[2] = {1.5f, 0.75f};
             a.ApplyBoneScale(longer, "Bip01 L Calf");
         },
         true},
        // (A custom texture is laid into the body texture once: a part put on composes it
        // again without it.)
        // (A part put on plays a single action again, blended in afresh: a blend-in under way
        // or ended does not hold through it.)
        {"walk with idle to follow",
         [](ZelI::IActor& a) { Play(a, 0, [](ZelI::IAnimationChannel& c) {
             c.SetCrossFadeTime(0.4f);
             c.PlayAction("walk", false);
             c.SetNextAction("idle", true);
         }, 0.8f); },
         true},
        {"a sequence",
         [](ZelI::IActor& a) { Play(a, 0, [](ZelI::IAnimationChannel& c) {
             const char* const names[] = {"walk", "idle"};
             c.PlaySequence(names, 2, true);
         }, 0.5f); },
         true},
    };
    struct Change {
        const char* what;
        std::function<void(ZelI::IActor&)> make;
    };
    // Each setting that shows, shows on the dressed actor.
    ZelI::IActor* plain = Dressed();
    ASSERT_NE(plain, nullptr);
    const std::vector<std::string> plainLook = Look(*plain);
    plain->Release();
    for (const Setting& setting : settings) {
        SCOPED_TRACE(setting.what);
        ZelI::IActor* actor = Dressed();
        ASSERT_NE(actor, nullptr);
        setting.set(*actor);
        if (setting.shows) {
            EXPECT_NE(Look(*actor).back(), plainLook.back());
        }
        actor->Release();
    }
    const Change changes[] = {
        {"another part in slot 1", [](ZelI::IActor& a) { EXPECT_TRUE(a.SetBodyPart(1, "part2.bp3")); }},
        {"part 5 taken off and put on again",
         [](ZelI::IActor& a) {
             a.RemoveBodyPart(5);
             EXPECT_TRUE(a.SetBodyPart(5, "part5.bp3"));
         }},
        {"materials rebuilt", [](ZelI::IActor& a) { a.RebuildMaterials(); }},
        {"cloth rebuilt", [](ZelI::IActor& a) { a.RebuildCloth(); }},
        {"level of detail changed", [](ZelI::IActor& a) { a.SetLod(0.6f); }},
        {"a device reset between frames",
         [this](ZelI::IActor&) {
             ZelI::RenderWindowParams params;
             Render()->GetCreateParams(&params);
             Render()->SetDisplayMode(&params);
         }},
    };
    for (const Change& change : changes)
        for (const Setting& setting : settings)
            for (const bool queued : {false, true}) {
                // A level asked for after another is the one that holds.
                if (std::string(change.what) == "level of detail changed" &&
                    std::string(setting.what) == "a level of detail")
                    continue;
                SCOPED_TRACE(std::string(setting.what) + ", then " + change.what +
                             (queued ? ", queued" : ", direct"));
                // The setting made before the change, and the one made after it.
                std::vector<std::string> seen[2];
                for (const bool before : {true, false}) {
                    ZelI::IActor* actor = Dressed();
                    ASSERT_NE(actor, nullptr);
                    if (before)
                        setting.set(*actor);
                    Queued(queued);
                    change.make(*actor);
                    Queued(false);
                    DrainWorker(*Render());
                    if (!before)
                        setting.set(*actor);
                    seen[before] = Look(*actor);
                    actor->Release();
                    DrainWorker(*Render());
                }
                ASSERT_EQ(seen[0].size(), seen[1].size());
                for (std::size_t n = 0; n < seen[0].size(); ++n) {
                    EXPECT_EQ(seen[1][n], seen[0][n]);
                }
            }
    Render()->SetBoneScaleEnabled(0);
}

}  // namespace
}  // namespace ZelTest
