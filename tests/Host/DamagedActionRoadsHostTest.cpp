// Damaged action and bone-scale preset files reached by every road a host plays or applies them
// by, in direct and in queued mode.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "Entity/Character/Actor.h"
#include "Entity/Character/SkeletonModel.h"
#include "Host/RCInterfaceImpl.h"
#include "Interface/IActor.h"
#include "Interface/IAnimationChannel.h"
#include "modelgen/ActorRecipe.h"
#include "modelgen/AseFile.h"
#include "modelgen/BoneScaleFiles.h"
#include "modelgen/CompressedActionFile.h"
#include "modelgen/ModelFiles.h"
#include "modelgen/Recipes.h"
#include "tests/Host/ActorGeometryEntries.h"
#include "tests/Host/HostWindowFixture.h"
#include "tests/support/LogCapture.h"

namespace ZelTest {
namespace {

class DamagedActionRoadsTest : public OpenWindowTest {
protected:
    void SetUp() override {
        WriteActorRecipe();
        SetView({{0.9f, -1.9f, 1.2f}, {0.0f, 0.0f, 0.85f}, {0, 0, 1}, 0.1f, 50.0f});
    }
    void TearDown() override {
        Render()->DoCommand(17, "false", 0, nullptr, 0);
        Zel::SkeletonModel::ClearBoneScalePresets();
    }
    ZelI::IActor* Dressed(int queued) {
        Render()->DoCommand(17, queued ? "true" : "false", 0, nullptr, 0);
        ZelI::IActor* actor = CreateRecipeActor();
        if (!actor)
            return nullptr;
        for (int n = 1; n < 5; ++n)
            EXPECT_TRUE(actor->SetBodyPart(n, ("part" + std::to_string(n) + ".bp3").c_str()));
        actor->Show();
        return actor;
    }
    // The figures' action trees written with the walk and the items, and opened.
    bool OpenTreesWith(const std::string& items) {
        for (const char* figure : {"boy_fig.fig", "girl_fig.fig"})
            std::ofstream(std::string(figure) + ".xml", std::ios::binary)
                << "<DANCE><FigNode RootFigFileName=\"" << figure << "\"/><ActionNode>"
                << "<Item id=\"walk\" file=\"walk.ac6\"/>" << items << "</ActionNode></DANCE>";
        return Render()->OpenActionLib("actions.xml");
    }
    static std::string ItemId(const std::string& prefix, int mode, std::size_t n) {
        return prefix + std::to_string(mode) + "_" + std::to_string(n);
    }
    // Tree items ItemId(prefix, mode, n), one per entry of `what`, each loaded through the host's
    // LoadAction over the walk of an actor made in that mode, then played: a refused one leaves
    // the walk playing and every bone stays finite. refused(n): the item must be refused; logged:
    // each item is named in the log; drawn: the actor draws (a bone may be sent out of sight
    // otherwise). Answers what LoadAction answered per mode.
    std::array<std::vector<bool>, 2> LoadEachInBothModes(
        const std::string& prefix, const std::vector<std::string>& what,
        const std::function<bool(std::size_t)>& refused, bool logged, bool drawn) {
        std::array<std::vector<bool>, 2> loaded;
        for (int mode : {0, 1}) {
            SCOPED_TRACE(mode ? "queued" : "direct");
            ZelI::IActor* actor = Dressed(mode);
            EXPECT_NE(actor, nullptr);
            if (!actor)
                return loaded;
            ZelI::IAnimationChannel* channel = actor->GetChannel(0);
            for (std::size_t d = 0; d < what.size() && !HasFailure(); ++d) {
                SCOPED_TRACE(what[d]);
                const std::string id = ItemId(prefix, mode, d);
                EXPECT_EQ(channel->PlayAction("walk", true), 0);
                LogCapture log;
                loaded[mode].push_back(Render()->LoadAction(id.c_str(), actor));
                if (refused(d)) {
                    EXPECT_FALSE(loaded[mode].back());
                }
                if (logged) {
                    EXPECT_GT(log.Count(id), 0);
                }
                EXPECT_EQ(channel->PlayAction(id.c_str(), true), loaded[mode].back() ? 0 : 1);
                for (float step : {0.0f, 0.2f, 0.3f, 0.5f}) {
                    actor->UpdateFrame(step);
                    EXPECT_TRUE(BonesFinite(*actor, 20)) << step;
                }
                const ULONGLONG before = DrawCalls();
                PipeFrame([&] { Render()->PushToPipe(actor); });
                if (drawn) {
                    EXPECT_GT(DrawCalls(), before);
                }
            }
            channel->Release();
            actor->Release();
            DrainWorker(*Render());
        }
        return loaded;
    }
};

// Files under a preset's name that hold no preset (cut at every few characters, empty, a
// document of another root, a folder), reached through the host's LoadBoneScalePreset or first
// through a model's ApplyBoneScalePreset: each is refused with a logged error and applies nothing,
// and the whole preset written under the same name afterwards loads and scales the bone.
TEST_F(DamagedActionRoadsTest, APresetFileThatIsNoPresetIsRefusedAndTheWholeOneLoadsLater) {
    const std::string whole =
        ZelModelGen::WriteBoneScalePreset({{"Bip01 Spine", "2,2,2"}, {"Bip01 Head", "2,2,2"}});
    struct Spoilt {
        std::string what;
        std::string text;
        bool folder = false;
    };
    std::vector<Spoilt> spoilt;
    for (std::size_t at = 0; at < whole.size(); at += 9)
        spoilt.push_back({"cut at " + std::to_string(at), whole.substr(0, at)});
    spoilt.push_back(
        {"another root", ZelModelGen::WriteBoneScalePreset({{"Bip01 Spine", "2,2,2"}}, false)});
    spoilt.push_back({"a folder", "", true});
    const auto spine = static_cast<std::uint32_t>(ZelModelGen::ActorBoneIndex("Bip01 Spine"));
    ZelI::IActor* actor = Dressed(0);
    ASSERT_NE(actor, nullptr);
    const auto spineScale = [&] {
        actor->UpdateFrame(0.0f);
        float scale[3] = {};
        actor->GetBoneScale(spine, scale);
        return scale[0];
    };
    int n = 0;
    for (const Spoilt& s : spoilt)
        for (bool throughTheModel : {false, true}) {
            SCOPED_TRACE(s.what + (throughTheModel ? ", applied first" : ", loaded first"));
            const std::string name = "preset" + std::to_string(n++) + ".xml";
            if (s.folder)
                std::filesystem::create_directories(name);
            else
                std::ofstream(name, std::ios::binary) << s.text;
            actor->ResetBoneMatrices();
            LogCapture log;
            if (throughTheModel)
                actor->ApplyBoneScalePreset(name.c_str());
            else
                EXPECT_EQ(Render()->LoadBoneScalePreset(name.c_str()), 0);
            EXPECT_GT(log.Count(name), 0);
            EXPECT_FLOAT_EQ(spineScale(), 1.0f);
            std::filesystem::remove_all(name);
            std::ofstream(name, std::ios::binary) << whole;
            EXPECT_EQ(Render()->LoadBoneScalePreset(name.c_str()), 1);
            actor->ApplyBoneScalePreset(name.c_str());
            EXPECT_NEAR(spineScale(), 2.0f, 1e-4f);
        }
    actor->Release();
}

// An action file cut short (in its header, inside its last section, empty), reached without a
// LoadAction first by every channel road a host plays actions by, in direct and queued mode: both
// answer alike, no bone and no play time stops being a number, and the whole file written under
// the same name afterwards plays.
TEST_F(DamagedActionRoadsTest, ACutActionOnEveryChannelRoadAnswersAlikeInBothModes) {
    const ZelModelGen::WrittenFile whole =
        ZelModelGen::WriteCompressedActionFile(ZelModelGen::ActorWalkAction());
    ASSERT_GE(whole.sections.size(), 2u);
    const std::size_t cuts[] = {whole.sections[1].offset, whole.sections.back().offset + 3, 0};
    std::vector<std::vector<std::uint8_t>> spoilt;
    for (std::size_t at : cuts)
        if (at < whole.bytes.size())
            spoilt.push_back({whole.bytes.begin(), whole.bytes.begin() + at});
    const char* roads[] = {"PlayAction",        "PlayTreeAction",   "SetNextAction",
                           "SetNextTreeAction", "SetPose",          "SetBlendActions",
                           "PlaySequence",      "PlaySequenceLoop", "QueueSequence",
                           "PlayCrossFadeList", "PlayActionAsyn",   "SetNextActionAsyn",
                           "LoadActionAsyn"};
    std::string items;
    int n = 0;
    for (int pass = 0; pass < 2; ++pass)
        for (std::size_t d = 0; d < spoilt.size(); ++d)
            for (std::size_t r = 0; r < std::size(roads); ++r, ++n)
                items += "<Item id=\"x" + std::to_string(n) + "\" file=\"x" + std::to_string(n) +
                         ".ac6\"/>";
    ASSERT_TRUE(OpenTreesWith(items));
    std::vector<std::string> answers[2];
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        n = mode * int(spoilt.size() * std::size(roads));
        for (std::size_t d = 0; d < spoilt.size(); ++d)
            for (std::size_t r = 0; r < std::size(roads); ++r, ++n) {
                const std::string id = "x" + std::to_string(n);
                SCOPED_TRACE(id + " " + roads[r] + " cut " + std::to_string(spoilt[d].size()));
                {
                    ZelModelGen::WrittenFile f;
                    f.bytes = spoilt[d];
                    ASSERT_TRUE(f.Save(id + ".ac6"));
                }
                ZelI::IActor* actor = Dressed(mode);
                ASSERT_NE(actor, nullptr);
                ZelI::IAnimationChannel* channel = actor->GetChannel(0);
                EXPECT_EQ(channel->PlayAction("walk", false), 0);
                const char* name = id.c_str();
                const char* list[] = {name, "walk"};
                const float durations[] = {0.5f};
                std::uint32_t task = 0;
                std::string answer = std::string(roads[r]) + " " + std::to_string(d);
                switch (r) {
                    case 0:
                        answer += std::to_string(channel->PlayAction(name, false));
                        break;
                    case 1:
                        answer += std::to_string(channel->PlayTreeAction(name, false));
                        break;
                    case 2:
                        answer += std::to_string(channel->SetNextAction(name, false));
                        break;
                    case 3:
                        answer += std::to_string(channel->SetNextTreeAction(name, false));
                        break;
                    case 4:
                        answer += std::to_string(channel->SetPose(name));
                        break;
                    case 5:
                        answer += std::to_string(channel->SetBlendActions(0, name, 1.0f));
                        break;
                    case 6:
                        channel->PlaySequence(list, 2, false);
                        break;
                    case 7:
                        channel->PlaySequenceLoop(list, 2, false);
                        break;
                    case 8:
                        channel->QueueSequence(list, 2, false);
                        break;
                    case 9:
                        channel->PlayCrossFadeList(list, durations, 2, false);
                        break;
                    case 10:
                        task = channel->PlayActionAsyn(name, false, 0);
                        break;
                    case 11:
                        task = channel->SetNextActionAsyn(name, false, 0);
                        break;
                    case 12:
                        task = Render()->LoadActionAsyn(name, actor, 0);
                        break;
                }
                // A queued load of an action that does not load ends failed.
                if (r >= 10) {
                    EXPECT_NE(task, 0u);
                    const int ended = Render()->RunTaskSync(task, 0);
                    EXPECT_GE(ended, 11);
                    answer += std::to_string(ended);
                }
                DrainWorker(*Render());
                for (float step : {0.0f, 0.3f, 0.6f, 0.6f, 2.0f}) {
                    actor->UpdateFrame(step);
                    EXPECT_TRUE(BonesFinite(*actor, 20)) << step;
                    EXPECT_TRUE(std::isfinite(channel->GetPlayTime())) << step;
                    PipeFrame([&] { Render()->PushToPipe(actor); });
                }
                char current[64] = {};
                channel->GetCurrentActionName(current, sizeof current);
                answer +=
                    std::string(" current '") + (current[0] == 'x' ? "damaged" : current) + "'";
                answers[mode].push_back(answer);
                // The whole file written under the name plays.
                ASSERT_TRUE(whole.Save(id + ".ac6"));
                EXPECT_EQ(channel->PlayAction(name, true), 0);
                actor->UpdateFrame(0.1f);
                channel->Release();
                actor->Release();
                DrainWorker(*Render());
            }
    }
    ASSERT_EQ(answers[0].size(), answers[1].size());
    for (std::size_t i = 0; i < answers[0].size(); ++i) EXPECT_EQ(answers[0][i], answers[1][i]);
}

}  // namespace
}  // namespace ZelTest

namespace ZelTest {
namespace {

// Body parts damaged (cut at each section's start and a few bytes into it, a byte flipped) put on
// an actor and on a newer actor directly, in queued mode and by a queued task: the whole part
// written under the same name afterwards is worn.
TEST_F(DamagedActionRoadsTest, AWholePartWrittenUnderADamagedOnesNameIsWornOnEveryRoad) {
    const ZelModelGen::WrittenFile whole =
        ZelModelGen::WriteBodyPartFile(ZelModelGen::ActorBodyPart(1));
    std::vector<std::vector<std::uint8_t>> spoilt;
    for (const ZelModelGen::Section& s : whole.sections)
        for (std::size_t into : {0u, 5u})
            if (s.offset + into < whole.bytes.size())
                spoilt.push_back({whole.bytes.begin(), whole.bytes.begin() + s.offset + into});
    for (std::size_t at = 0; at < whole.bytes.size(); at += 97) {
        std::vector<std::uint8_t> b = whole.bytes;
        b[at] ^= 0xFF;
        spoilt.push_back(b);
    }
    int n = 0;
    for (int road : {0, 1, 2}) {
        for (const char* ext : {".bp3", ".bp4"}) {
            const bool newer = std::string(ext) == ".bp4";
            Render()->DoCommand(17, road ? "true" : "false", 0, nullptr, 0);
            const std::string act = (std::filesystem::current_path() / "actor.act").string();
            ZelI::IActor* actor = newer ? Render()->CreateNewActor(act.c_str(), 0)
                                        : Render()->CreateActor(act.c_str(), 0, 0);
            ASSERT_NE(actor, nullptr);
            for (std::size_t d = 0; d < spoilt.size(); ++d) {
                const std::string name = "same" + std::to_string(n++) + ext;
                SCOPED_TRACE(name + " road " + std::to_string(road) + " damage " +
                             std::to_string(d));
                ZelModelGen::WrittenFile f;
                f.bytes = spoilt[d];
                ASSERT_TRUE(f.Save(name));
                const auto put = [&] {
                    if (road < 2)
                        return actor->SetBodyPart(1, name.c_str());
                    actor->SetBodyPartEx(1, name.c_str(), 0);
                    DrainWorker(*Render());
                    return Zel::UnwrapInterface<Zel::Actor>(actor)->GetBodyPartName(1) == name;
                };
                const bool first = put();
                ASSERT_TRUE(whole.Save(name));
                EXPECT_TRUE(put()) << "first " << first;
            }
            actor->Release();
            DrainWorker(*Render());
        }
    }
}

// ASE actions of the action tree damaged as text (cut short inside a node's keys; a key's number
// written "nan", "inf" or past the float range, or too large to square; every node named after a
// bone the skeleton lacks), loaded through the host's LoadAction in both modes and played: a cut
// one and one that drives no bone are refused, one whose key cannot be taken plays with every
// bone finite, each is logged, and both modes answer alike.
TEST_F(DamagedActionRoadsTest, AnAseActionWithAKeyNotFiniteLeavesEveryBoneFinite) {
    const ZelModelGen::WrittenFile whole = ZelModelGen::WriteAseFile(
        ZelModelGen::ActionAseScene(ZelModelGen::ActorSkeleton(), ZelModelGen::WalkAction()));
    const std::string text = whole.Text();
    struct Spoilt {
        std::string what;
        std::string text;
        bool refused;
    };
    std::vector<Spoilt> spoilt;
    // Cut inside the keys of each animated node.
    for (std::size_t from = text.find("*TM_ANIMATION"); from != std::string::npos;
         from = text.find("*TM_ANIMATION", from + 1)) {
        const std::size_t at = text.find("*CONTROL_ROT_KEY", from) + 20;
        spoilt.push_back({"cut at " + std::to_string(at), text.substr(0, at), true});
    }
    ASSERT_FALSE(spoilt.empty());
    // Every node named after a bone the skeleton lacks: the file drives none of its bones.
    std::string strangers = text;
    for (std::size_t at = 0; (at = strangers.find("\"Bip01", at)) != std::string::npos; ++at)
        strangers.replace(at + 1, 5, "Qix02");
    spoilt.push_back({"no bone of the skeleton", strangers, true});
    // The last number of a key line: a position's z, a rotation's angle.
    for (const char* key : {"*CONTROL_POS_KEY ", "*CONTROL_ROT_KEY "})
        for (const char* number : {"nan", "-inf", "1e39"}) {
            std::string t = text;
            const std::size_t at = t.find(key);
            ASSERT_NE(at, std::string::npos) << key;
            const std::size_t end = t.find_first_of("\r\n", at);
            const std::size_t last = t.find_last_of(" \t", end - 1) + 1;
            t.replace(last, end - last, number);
            spoilt.push_back({std::string(key) + number, t, false});
        }
    // A rotation key's axis, or a position key's x, that is finite but too long to square.
    for (const char* key : {"*CONTROL_POS_KEY ", "*CONTROL_ROT_KEY "}) {
        std::string t = text;
        const std::size_t at = t.find(key);
        const std::size_t time = t.find_first_not_of(" \t", at + std::strlen(key));
        const std::size_t first = t.find_first_not_of(" \t", t.find_first_of(" \t", time));
        const std::size_t end = t.find_first_of(" \t", first);
        t.replace(first, end - first, "3e38");
        spoilt.push_back({std::string(key) + "3e38 first", t, false});
    }
    std::string items;
    for (int mode : {0, 1})
        for (std::size_t d = 0; d < spoilt.size(); ++d) {
            const std::string id = ItemId("ase", mode, d);
            std::ofstream(id + ".ase", std::ios::binary) << spoilt[d].text;
            items += "<Item id=\"" + id + "\" file=\"" + id + ".ase\"/>";
        }
    ASSERT_TRUE(OpenTreesWith(items));
    std::vector<std::string> what;
    for (const Spoilt& d : spoilt) what.push_back(d.what);
    const auto loaded = LoadEachInBothModes(
        "ase", what, [&](std::size_t d) { return spoilt[d].refused; }, true, true);
    EXPECT_EQ(loaded[0], loaded[1]);
}

// Plain actions of the action tree whose key words hold the largest floats there are (each
// position and rotation word of every track), loaded through the host's LoadAction in both modes
// and played: each is refused or plays with every bone finite, the walk played before a refusal
// plays on, and both modes answer alike.
TEST_F(DamagedActionRoadsTest, APlainActionWithKeysOfTheLargestFloatsLeavesEveryBoneFinite) {
    const ZelModelGen::WrittenFile whole =
        ZelModelGen::WritePlainActionFile(ZelModelGen::PlainActionOf(ZelModelGen::WalkAction()));
    struct Spoilt {
        std::string what;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<Spoilt> spoilt;
    for (std::size_t i = 0; i < whole.sections.size(); ++i) {
        const ZelModelGen::Section& s = whole.sections[i];
        if (!s.path.ends_with("#positions") && !s.path.ends_with("#rotations"))
            continue;
        // Every word up to the next section, which holds the keys' numbers and times.
        std::size_t end = whole.bytes.size();
        for (const ZelModelGen::Section& other : whole.sections)
            if (other.offset > s.offset && other.offset < end)
                end = other.offset;
        for (std::size_t at = s.offset; at + 4 <= end; at += 4)
            for (float value :
                 {std::numeric_limits<float>::max(), -std::numeric_limits<float>::max()}) {
                Spoilt d{
                    s.path + " +" + std::to_string(at - s.offset) + (value > 0 ? " max" : " -max"),
                    whole.bytes};
                std::memcpy(d.bytes.data() + at, &value, 4);
                spoilt.push_back(std::move(d));
            }
    }
    ASSERT_FALSE(spoilt.empty());
    std::string items;
    for (int mode : {0, 1})
        for (std::size_t d = 0; d < spoilt.size(); ++d) {
            const std::string id = ItemId("plain", mode, d);
            ZelModelGen::WrittenFile f;
            f.bytes = spoilt[d].bytes;
            ASSERT_TRUE(f.Save(id + ".at6"));
            items += "<Item id=\"" + id + "\" file=\"" + id + ".at6\"/>";
        }
    ASSERT_TRUE(OpenTreesWith(items));
    std::vector<std::string> what;
    for (const Spoilt& d : spoilt) what.push_back(d.what);
    const auto loaded = LoadEachInBothModes(
        "plain", what, [](std::size_t) { return false; }, false, false);
    EXPECT_EQ(loaded[0], loaded[1]);
}

}  // namespace
}  // namespace ZelTest
