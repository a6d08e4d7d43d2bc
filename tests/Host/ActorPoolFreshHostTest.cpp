// A character the pool hands out after a host used another one heavily answers as a new one: its
// channels, actions, bones, looks, settings and placement as the first character of the same
// parts answered before the host touched it, and it moves its bones as that one did.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "Interface/IAction.h"
#include "Interface/IActor.h"
#include "Interface/IAnimationChannel.h"
#include "Interface/IMatProxy.h"
#include "Interface/IMatProxyTable.h"
#include "Interface/ZelEngine.h"
#include "fixtures/MaterialXmlFixtures.h"
#include "modelgen/ActorRecipe.h"
#include "tests/Host/HostWindowFixture.h"

namespace ZelTest {
namespace {

// What a host reads back from a character, each number with what it is.
class ActorAnswers {
public:
    // Entries are kept in the order they are added; ExpectSameAnswers compares them by position,
    // so two reads of like characters must add the same labels in the same order.
    void Add(const std::string& what, float value) { entries_.emplace_back(what, value); }
    // A null array adds one "(none)" entry holding -12345 instead of count entries, so a read that
    // gets nothing where the other got values differs in both entry count and label.
    void Add(const std::string& what, const float* values, int count) {
        if (!values) {
            Add(what + " (none)", -12345.0f);
            return;
        }
        // Each element gets its index in the label, e.g. count 3 for "position" gives
        // "position[0]", "position[1]" and "position[2]".
        for (int i = 0; i < count; ++i) Add(what + "[" + std::to_string(i) + "]", values[i]);
    }
    const std::vector<std::pair<std::string, float>>& Entries() const { return entries_; }

private:
    // Label and value pairs; integer and boolean answers are stored as floats so one list holds
    // everything.
    std::vector<std::pair<std::string, float>> entries_;
};

// The bones the recipe's parts hang on, and the root.
const char* const kPoolActorBones[] = {"Bip01", "Bip01 Pelvis", "Bip01 Spine1", "Bip01 Head",
                                       "Bip01 L UpperArm", "Bip01 L Hand"};

// The buffer is zeroed and the call is given one byte less than its size, so the last byte stays
// zero; the name is kept only when the call returns 1, otherwise "(none)" becomes part of the
// caller's label.
std::string ChannelActionName(ZelI::IAnimationChannel& channel, bool next) {
    char name[64] = {};
    const std::int32_t found = next ? channel.GetNextActionName(name, sizeof(name) - 1)
                                    : channel.GetCurrentActionName(name, sizeof(name) - 1);
    return found == 1 ? std::string(name) : std::string("(none)");
}

// Each bone is looked up by name through the recipe's index and adds 16 + 3 + 4 + 3 = 26 entries,
// so one call over the six bones adds 156 entries.
void ReadBones(ZelI::IActor& actor, const std::string& when, ActorAnswers& out) {
    for (const char* bone : kPoolActorBones) {
        const auto n = static_cast<std::uint32_t>(ZelModelGen::ActorBoneIndex(bone));
        const std::string what = when + " " + bone;
        out.Add(what + " world", actor.GetBoneWorldMatrix(n), 16);
        out.Add(what + " translation", actor.GetBoneTranslation(n), 3);
        out.Add(what + " rotation", actor.GetBoneRotation(n), 4);
        // Zeroed before the call so any component the getter leaves untouched reads 0 in both
        // reads rather than leftover stack values.
        float scale[3] = {};
        actor.GetBoneScale(n, scale);
        out.Add(what + " scale", scale, 3);
    }
}

// Everything the character answers without a frame, then its bones while channel 1 plays "walk"
// for part of a second.
ActorAnswers ReadPoolActor(ZelI::IActor& actor) {
    ActorAnswers out;
    // Scratch space handed to the position, orientation and scale getters; what is recorded is the
    // pointer each getter returns, and 16 floats cover the largest of them.
    float v[16] = {};
    out.Add("position", actor.GetPosition(v), 3);
    out.Add("orientation", actor.GetOrientation(v), 4);
    out.Add("scale", actor.GetScale(v), 3);
    out.Add("user value", float(actor.GetUserValue()));
    out.Add("state word", float(actor.GetStateWord()));
    out.Add("constant colour", actor.GetConstantColour(), 4);
    out.Add("parent", actor.GetParent() ? 1.0f : 0.0f);
    out.Add("child", actor.GetChild(0) ? 1.0f : 0.0f);
    out.Add("flags", float(actor.GetFlags()));
    out.Add("shown", actor.IsShown() ? 1.0f : 0.0f);
    out.Add("node value", actor.GetNodeValue());
    out.Add("transparent", actor.HasTransparentMaterial() ? 1.0f : 0.0f);
    out.Add("material count", float(actor.GetMaterialCount()));
    out.Add("main time", actor.GetMainTime());
    out.Add("blend length", actor.GetBlendLength());
    out.Add("main action", actor.GetMainAction() ? 1.0f : 0.0f);
    out.Add("head look", actor.GetHeadLookTarget(), 3);
    out.Add("spine look", actor.GetSpineLookTarget(), 3);
    out.Add("host word", float(actor.GetHostWord()));
    // Two extra-animation slots; the time starts at -1 so a slot the getter does not fill shows as
    // -1, and any action handed out is released once it has been read.
    for (std::uint32_t slot = 0; slot < 2; ++slot) {
        ZelI::IAction* action = nullptr;
        float time = -1.0f;
        actor.GetExtraAnimation(slot, &action, &time);
        out.Add("extra " + std::to_string(slot), action ? 1.0f : 0.0f);
        out.Add("extra time " + std::to_string(slot), time);
        if (action)
            action->Release();
    }
    // Without a table one "(none table)" style entry is added; with one, each material's entries
    // carry the proxy's name in the label, so a renamed or reordered material differs by label.
    if (ZelI::IMatProxyTable* table = actor.CreateMatProxyTable()) {
        out.Add("materials", float(table->GetCount()));
        for (std::int32_t i = 0; i < table->GetCount(); ++i) {
            ZelI::IMatProxy* proxy = table->GetAt(i);
            const std::string what = "material " + std::string(proxy->GetName());
            out.Add(what + " passes", float(proxy->GetPassCount()));
            ZelI::PassDescription pass;
            // The result of the description call is recorded beside the pass fields, so a failed
            // description shows even when the fields happen to match.
            out.Add(what + " described", float(proxy->GetPassDescription(0, &pass)));
            out.Add(what + " blending", float(pass.blending));
            out.Add(what + " cull", float(pass.cullMode));
            out.Add(what + " depth write", float(pass.depthWrite));
        }
        table->Release();
    } else {
        out.Add("materials (no table)", -1.0f);
    }
    out.Add("cloth physics", actor.IsClothPhysicsEnabled() ? 1.0f : 0.0f);
    out.Add("parts flag", float(actor.GetPartsFlag()));
    out.Add("actor value", actor.GetActorValue());
    out.Add("lod", actor.GetLod());
    // Channels 0 to 4; a missing channel adds one "(none)" entry so later entries keep their
    // positions only when both reads miss the same channels.
    for (std::uint32_t n = 0; n < 5; ++n) {
        ZelI::IAnimationChannel* channel = actor.GetChannel(n);
        const std::string what = "channel " + std::to_string(n);
        if (!channel) {
            out.Add(what + " (none)", -1.0f);
            continue;
        }
        out.Add(what + " weight", channel->GetLayerWeight());
        out.Add(what + " cross-fade", channel->GetCrossFadeTime());
        out.Add(what + " cross-fade alt", channel->GetCrossFadeTimeAlt());
        out.Add(what + " play time", channel->GetPlayTime());
        out.Add(what + " length", channel->GetTotalLength());
        out.Add(what + " fading", channel->IsCrossFading() ? 1.0f : 0.0f);
        out.Add(what + " blending in", channel->IsBlendingIn() ? 1.0f : 0.0f);
        out.Add(what + " looping", channel->IsLooping() ? 1.0f : 0.0f);
        out.Add(what + " override", channel->IsOverride() ? 1.0f : 0.0f);
        out.Add(what + " selection", float(channel->GetSelectionWord()));
        out.Add(what + " mode", float(channel->GetModeWord()));
        out.Add(what + " finished", float(channel->IsFinished()));
        // The action name goes into the label and the value is always 1, so a different current or
        // next action fails the label comparison.
        out.Add(what + " current " + ChannelActionName(*channel, false), 1.0f);
        out.Add(what + " next " + ChannelActionName(*channel, true), 1.0f);
        channel->Release();
    }
    // A zero-length frame poses the bones without advancing time before the "still" read.
    actor.UpdateFrame(0.0f);
    ReadBones(actor, "still", out);

    ZelI::IAnimationChannel* walk = actor.GetChannel(1);
    if (!walk) {
        out.Add("walk (no channel)", -1.0f);
        return out;
    }
    // Channel 1 plays "walk" looping, and three 0.2 s frames give 0.6 s of play before the walking
    // read; the reads themselves change the character, so each character is read once.
    out.Add("walk played", float(walk->PlayAction("walk", true)));
    for (int frame = 0; frame < 3; ++frame) actor.UpdateFrame(0.2f);
    out.Add("walk time", walk->GetPlayTime());
    out.Add("walk blending in", walk->IsBlendingIn() ? 1.0f : 0.0f);
    ReadBones(actor, "walking", out);
    walk->Release();
    return out;
}

// How a host uses a character before it gives it back: every channel set up and playing, the
// override channel chosen, an action on the model's own slots, look-at targets, bones scaled,
// pinched and made up, a custom texture, its materials edited, the level of detail, flags and
// values of its own; it hangs under a parent model with a child model of its own.
void UsePoolActor(ZelI::IActor& actor, ZelI::IModel& parent, ZelI::IModel& child) {
    // The character is hung under one model and given another as child; the character handed out
    // next must answer with no parent and no child.
    actor.AttachTo(&parent);
    actor.AddChild(&child);
    const float position[3] = {3.0f, -2.0f, 5.0f}, scale[3] = {2.0f, 3.0f, 4.0f};
    // Both nonzero components are 0.70710678, whose squares sum to 1, so this is a unit rotation
    // quaternion.
    const float turn[4] = {0.0f, 0.70710678f, 0.0f, 0.70710678f};
    const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    actor.SetPosition(position);
    actor.SetOrientation(turn);
    actor.SetScale(scale);
    actor.SetUserValue(77);
    actor.SetHighlight(red, true);
    actor.SetNodeValue(0.75f);
    actor.SetBlendLength(0.9f);
    actor.PlayAnimation("idle");
    actor.PlayAnimationEx("walk", 0.5f, 0, 0);
    actor.SetMainTime(0.4f);
    const float head[3] = {1.0f, 1.7f, 4.0f}, spine[3] = {-2.0f, 1.2f, 3.0f};
    actor.SetHeadLookTarget(head);
    actor.SetSpineLookTarget(spine);
    actor.SetHostWord(1234);
    const float bigger[2] = {1.5f, 0.5f};
    actor.ApplyBoneScale(bigger, "Bip01 Spine1");
    actor.ApplyBoneScale(bigger, "Bip01 L UpperArm");
    actor.SetPinchValue(1, 0.8f);
    actor.SetMakeupValue(4, 0, 3);
    actor.SetActorValue(6.5f);
    actor.SetLod(0.5f);
    actor.SetPartsFlag(0);
    // 4 × 4 pixels of 4 bytes each make 64 bytes, all 0xc3, and byteSize carries that count.
    const std::vector<std::uint8_t> pixels(std::size_t(4) * 4 * 4, 0xc3);
    const ZelI::CustomTextureRecord record{.u = 0.5f, .v = 0.25f, .width = 4, .height = 4,
                                           .pixels = pixels.data(),
                                           .byteSize = std::uint32_t(pixels.size()),
                                           .bodyPart = 3};
    actor.StoreCustomTexture(&record);
    actor.SetDiffuseColor(0x80FF2040u);
    actor.SetShiftColor(0.2f, 0.9f, 0.1f, 1.0f, 0.5f);
    // Every material is edited to three passes and given an editor colour; the fresh read's pass
    // counts and descriptions must not show these edits.
    if (ZelI::IMatProxyTable* table = actor.CreateMatProxyTable()) {
        ZelFixtures::LegacyShader shader;
        shader.passes.resize(3);
        const std::string threePasses =
            ZelFixtures::WriteXmlText(ZelFixtures::LegacyShaderElement(shader));
        for (std::int32_t i = 0; i < table->GetCount(); ++i) {
            table->GetAt(i)->ApplyXmlText(threePasses.c_str());
            table->GetAt(i)->SetEditorColor(1, 0.5f, 0.5f, 0.5f);
        }
        table->Release();
    }
    // Odd channels play "walk" and even ones "idle"; only channel 3 plays once rather than
    // looping, and only channel 2 is marked override, matching the override channel chosen below.
    for (std::uint32_t n = 0; n < 5; ++n) {
        ZelI::IAnimationChannel* channel = actor.GetChannel(n);
        if (!channel)
            continue;
        channel->SetModeWord(0);
        channel->SetLayerWeight(0.9f);
        channel->SetBlendInTime(0.05f);
        channel->SetCrossFadeTime(0.6f);
        channel->PlayAction(n % 2 ? "walk" : "idle", n != 3);
        channel->SetNextAction("idle", false);
        channel->SetOverride(n == 2);
        channel->Release();
    }
    actor.SetOverrideChannel(2);
    // Four 0.15 s frames advance the used character 0.6 s before the update.
    for (int frame = 0; frame < 4; ++frame) actor.UpdateFrame(0.15f);
    actor.Update();
    // A part of the material library's family with its cloth, and a load still queued when the
    // host lets the character go.
    EXPECT_TRUE(actor.SetBodyPart(5, "part5.bp5"));
    // The task this returns is not waited for, so the load is still queued when the host releases
    // the character.
    actor.SetBodyPartEx(6, "part0.bp3", 0);
}

// Each character is created in an open window's render interface; the fixture's Render() is the
// only way in.
class ActorPoolFreshHostTest : public OpenWindowTest {
protected:
    // The recipe character wearing all nine parts: an actor with the face of the make-up figure
    // in slot 2, or a newer character in its own parts.
    ZelI::IActor* DressedPoolActor(bool newer) {
        // The description is given as an absolute path to actor.act in the working directory,
        // where WriteActorRecipe writes it.
        const std::string description = (std::filesystem::current_path() / "actor.act").string();
        ZelI::IActor* actor = newer ? Render()->CreateNewActor(description.c_str(), 0)
                                    : Render()->CreateActor(description.c_str(), 0, 0);
        // The loop stops at once if creation failed, and the null is returned for the caller's
        // assert.
        for (int n = 0; actor && n < 9; ++n) {
            // With newer set, slot 2 loads "part2.bp4"; otherwise slot 2 wears "face8.bp3" and
            // slot 4, for example, "part4.bp3".
            const std::string part = newer    ? "part" + std::to_string(n) + ".bp4"
                                     : n == 2 ? "face8.bp3"
                                              : "part" + std::to_string(n) + ".bp3";
            EXPECT_TRUE(actor->SetBodyPart(n, part.c_str())) << part;
        }
        return actor;
    }
    static void ExpectSameAnswers(const ActorAnswers& again, const ActorAnswers& fresh) {
        // Sizes are asserted first so the pairwise loop indexes only entries both reads have;
        // values may differ by at most 1e-4.
        ASSERT_EQ(again.Entries().size(), fresh.Entries().size());
        for (std::size_t i = 0; i < fresh.Entries().size(); ++i) {
            EXPECT_EQ(again.Entries()[i].first, fresh.Entries()[i].first);
            EXPECT_NEAR(again.Entries()[i].second, fresh.Entries()[i].second, 1e-4f)
                << fresh.Entries()[i].first;
        }
    }
};

TEST_F(ActorPoolFreshHostTest, ACharacterTakenAfterAHeavilyUsedOneAnswersAsANewOne) {
    WriteActorRecipe();
    // The .bp5 files and a "newbpoutput" directory go in the parent of the working directory, next
    // to it rather than inside.
    const std::filesystem::path above = std::filesystem::current_path().parent_path();
    std::filesystem::create_directories(above / "newbpoutput");
    for (const ZelModelGen::RecipeFile& f : ZelModelGen::ActorBp5Files())
        ASSERT_TRUE(f.file.Save((above / f.name).string())) << f.name;
    // The whole check runs once for the older actor kind and once for the newer character kind.
    for (const bool newer : {false, true}) {
        SCOPED_TRACE(newer ? "newer character" : "actor");
        ZelI::IActor* first = DressedPoolActor(newer);
        ASSERT_NE(first, nullptr);
        // The first character is read before any use and released at once, so its answers are the
        // baseline for the pool's next handout.
        const ActorAnswers fresh = ReadPoolActor(*first);
        first->Release();

        ZelI::IActor* used = DressedPoolActor(newer);
        ASSERT_NE(used, nullptr);
        ZelI::IModel* parent = Render()->CreateModel(kCube, 0);
        ZelI::IModel* child = Render()->CreateModel(kCube, 0);
        ASSERT_NE(parent, nullptr);
        ASSERT_NE(child, nullptr);
        UsePoolActor(*used, *parent, *child);
        // One frame draws the parent and the used character, so the character has been rendered
        // with all its changes before it goes back.
        PipeFrame([&] {
            Render()->PushRenderable(parent);
            Render()->PushRenderable(used);
        });
        // The character goes back before its child and parent models, while both are still alive.
        used->Release();
        child->Release();
        parent->Release();

        ZelI::IActor* again = DressedPoolActor(newer);
        ASSERT_NE(again, nullptr);
        // The third character of the same parts, taken after the heavily used one went back, must
        // answer entry for entry as the first did.
        ExpectSameAnswers(ReadPoolActor(*again), fresh);
        again->Release();
    }
}

}  // namespace
}  // namespace ZelTest
