// A recycled object is a new object: for each kind of scene object the library pools, an object
// made after a released one whose settable properties the host had changed answers every getter,
// and animates, as an object of the same kind that the pool builds new. The earlier user's
// serial id, box, settings and playback never show through.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Core/RCInterfaceCarrier.h"
#include "Entity/Scene/SceneNode.h"
#include "Interface/IActor.h"
#include "Interface/IAnimationChannel.h"
#include "Interface/IBillboard.h"
#include "Interface/IModel.h"
#include "Interface/ISkeletonModel.h"
#include "tests/Host/HostWindowFixture.h"

namespace ZelTest {
namespace {

constexpr const char* kCube = "../resources/models/lit_cube.dm3";
constexpr const char* kSkinned = "../resources/skinned/skinned.chr";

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

// One kind of pooled object as a host makes, changes, animates and reads it.
struct Kind {
    const char* name;
    std::function<ZelI::IMoveObject*()> make;
    bool skinned;  // an ISkeletonModel (or an IActor)
    // Plays one action the same way on any object of the kind; null for kinds without actions.
    std::function<void(ZelI::IMoveObject&)> play;
    bool billboard = false;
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
             [](ZelI::IMoveObject& object) {
                 auto& model = static_cast<ZelI::ISkeletonModel&>(object);
                 char name[64] = {};
                 if (model.GetAnimationNames(name, 1, sizeof name) == 1)
                     model.PlayAnimation(name);
             }},
            {"actor", [this] { return CreateRecipeActor(); }, true, PlayWalk},
            {"newer actor", [this] { return MakeNewActor(); }, true, PlayWalk},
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
    object.UpdateFrame(0.1f);
    object.Update();
}

// The answers before any update, then after the same action played and the same steps taken.
Answers ReadThroughLife(ZelI::IMoveObject& object, const Kind& kind) {
    Answers out;
    ReadMoveObject(object, out);
    if (kind.billboard)
        ReadBillboard(static_cast<ZelI::IBillboard&>(object), out);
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
        ASSERT_EQ(GenerationOf(fresh), 0u);

        EXPECT_NE(recycled->GetSerialId(), releasedId) << "serial ids are never reused";
        EXPECT_NE(recycled->GetSerialId(), fresh->GetSerialId());

        const Answers expected = ReadThroughLife(*fresh, kind);
        const Answers answered = ReadThroughLife(*recycled, kind);
        ASSERT_EQ(answered.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            ASSERT_EQ(answered[i].first, expected[i].first);
            EXPECT_NEAR(answered[i].second, expected[i].second, 1e-5) << answered[i].first;
        }
        recycled->Release();
        fresh->Release();
    }
}

}  // namespace
}  // namespace ZelTest
