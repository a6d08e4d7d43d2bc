// Damaged character files a host hands an actor that already wears parts and plays an action, the
// same in direct and in queued mode: each mode gives the same answer, the actor keeps every other
// part it wore and the action it played, and it takes the whole file afterwards.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <set>
#include <filesystem>
#include <fstream>
#include <functional>
#include <variant>
#include <string>
#include <vector>

#include "Entity/Character/Actor.h"
#include "Host/RCInterfaceImpl.h"
#include "Interface/IActor.h"
#include "Interface/IAnimationChannel.h"
#include "Interface/ISharedActionManager.h"
#include "Interface/ISkeletonModel.h"
#include "modelgen/ActorRecipe.h"
#include "modelgen/AseFile.h"
#include "modelgen/CompressedActionFile.h"
#include "modelgen/ModelFiles.h"
#include "modelgen/Recipes.h"
#include "tests/Host/ActorGeometryEntries.h"
#include "tests/Host/HostWindowFixture.h"
#include "tests/support/LogCapture.h"

namespace ZelTest {
namespace {

bool Save(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    ZelModelGen::WrittenFile file;
    file.bytes = bytes;
    return file.Save(name);
}

struct Spoilt {
    std::string what;
    std::vector<std::uint8_t> bytes;
};

// Cut at every length (one in `every`), a byte flipped at every place of the header (the first
// `header` bytes) and of the file's first record, and words no count or offset of a sound file
// holds at each section's start.
std::vector<Spoilt> Spoilings(const ZelModelGen::WrittenFile& file, std::size_t every,
                              std::size_t header) {
    const std::vector<std::uint8_t>& whole = file.bytes;
    std::vector<Spoilt> out;
    for (std::size_t at = 0; at < whole.size(); at += every)
        out.push_back({"cut at " + std::to_string(at), {whole.begin(), whole.begin() + at}});
    std::set<std::size_t> flips;
    for (std::size_t at = 0; at < header && at < whole.size(); ++at) flips.insert(at);
    for (std::size_t i = 0; i < file.sections.size(); ++i)
        if (file.sections[i].kind == ZelModelGen::SectionKind::Record) {
            const std::size_t end =
                i + 1 < file.sections.size() ? file.sections[i + 1].offset : whole.size();
            for (std::size_t at = file.sections[i].offset; at < end && at < whole.size(); ++at)
                flips.insert(at);
            break;
        }
    for (std::size_t at : flips) {
        Spoilt d{"flip at " + std::to_string(at), whole};
        d.bytes[at] ^= 0xFF;
        out.push_back(std::move(d));
    }
    // Huge, negative and past-the-end words, taking turns over the sections.
    const std::uint32_t kWords[] = {0xFFFFFFFFu, 0x80000000u, 0x7FFFFFFFu, 0x00100000u};
    std::size_t turn = 0;
    for (const ZelModelGen::Section& s : file.sections)
        for (std::size_t into : {0u, 4u})
            if (s.offset + into + 4 <= whole.size()) {
                const std::uint32_t word = kWords[turn++ % std::size(kWords)];
                Spoilt d{s.path + " +" + std::to_string(into) + " = " + std::to_string(word),
                         whole};
                for (int b = 0; b < 4; ++b)
                    d.bytes[s.offset + into + b] = std::uint8_t(word >> (8 * b));
                out.push_back(std::move(d));
            }
    return out;
}

// Parts of odd descriptions for the slot: a palette or a blend record naming a bone past the
// skeleton or -1, counts past their bounds, weights not a number, a skeleton of their own with
// fewer bones, no skin.
std::vector<Spoilt> OddParts(std::uint32_t slot) {
    using Part = ZelModelGen::BodyPartDesc;
    auto skinOf = [](Part& p) -> ZelModelGen::SkinDesc& {
        return std::get<ZelModelGen::SkinDesc>(p.skins.at(0).skin.geometry.parts.at(0));
    };
    struct Odd {
        const char* what;
        std::function<void(Part&)> change;
    };
    const Odd odds[] = {
        {"palette 200", [&](Part& p) { skinOf(p).palette.assign(1, 200u); }},
        {"palette -1", [&](Part& p) { skinOf(p).palette.assign(1, 0xFFFFFFFFu); }},
        {"palette count 61", [&](Part& p) { skinOf(p).paletteCount = 61u; }},
        {"palette count huge", [&](Part& p) { skinOf(p).paletteCount = 0x7FFFFFFFu; }},
        {"blend bone 200",
         [&](Part& p) {
             for (auto& b : skinOf(p).blend) b.bones[0] = 200u;
         }},
        {"blend bone -1",
         [&](Part& p) {
             for (auto& b : skinOf(p).blend) b.bones[0] = 0xFFFFFFFFu;
         }},
        {"blend count 9",
         [&](Part& p) {
             for (auto& b : skinOf(p).blend) b.count = 9;
         }},
        {"blend count -1",
         [&](Part& p) {
             for (auto& b : skinOf(p).blend) b.count = -1;
         }},
        {"blend weight nan",
         [&](Part& p) {
             for (auto& b : skinOf(p).blend) b.weights[0] = std::numeric_limits<float>::quiet_NaN();
         }},
        {"own skeleton of two bones",
         [&](Part& p) {
             ZelModelGen::SkeletonDesc bones = ZelModelGen::ActorSkeleton();
             bones.bones.resize(2);
             p.skins.at(0).skin.skeleton = bones;
         }},
        {"no skin", [&](Part& p) { p.skins.clear(); }},
    };
    std::vector<Spoilt> out;
    for (const Odd& odd : odds) {
        Part part = ZelModelGen::ActorBodyPart(slot);
        odd.change(part);
        out.push_back({odd.what, ZelModelGen::WriteBodyPartFile(part).bytes});
    }
    return out;
}

// The action cut to its first frame.
void OneFrame(ZelModelGen::CompressedActionDesc& a) {
    a.frameCount = 1;
    for (ZelModelGen::CompressedTrackDesc& t : a.tracks) {
        if (t.positions.size() > 1)
            t.positions.resize(1);
        if (t.rotations.size() > 1)
            t.rotations.resize(1);
    }
}

// What a host reads of the actor after one request.
struct Seen {
    bool answered = false;
    std::vector<std::string> worn;  // every slot's part
    std::uint32_t listed = 0;       // meshes listed under the requested name
    std::string playing;            // channel 0's action
    bool drew = false;
    bool operator==(const Seen&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Seen& s) {
    out << "answered " << s.answered << " listed " << s.listed << " playing '" << s.playing
        << "' drew " << s.drew << " worn";
    for (const std::string& w : s.worn) out << " '" << w << "'";
    return out;
}

class DamagedCharacterModesTest : public OpenWindowTest {
protected:
    void SetUp() override {
        WriteActorRecipe();
        Look();
    }
    // The actor seen from the front, whole.
    void Look() { SetView({{0.9f, -1.9f, 1.2f}, {0.0f, 0.0f, 0.85f}, {0, 0, 1}, 0.1f, 50.0f}); }
    void TearDown() override { Render()->DoCommand(17, "false", 0, nullptr, 0); }

    // An actor wearing parts 0 to 4 and playing the walk, made with queued mode on or off.
    ZelI::IActor* Dressed(int queued) {
        Render()->DoCommand(17, queued ? "true" : "false", 0, nullptr, 0);
        ZelI::IActor* actor = Render()->CreateActor(
            (std::filesystem::current_path() / "actor.act").string().c_str(), 0, 0);
        if (!actor)
            return nullptr;
        for (int n = 0; n < 5; ++n)
            EXPECT_TRUE(actor->SetBodyPart(n, ("part" + std::to_string(n) + ".bp3").c_str()));
        ZelI::IAnimationChannel* channel = actor->GetChannel(0);
        EXPECT_NE(channel, nullptr);
        if (channel) {
            EXPECT_EQ(channel->PlayAction("walk", true), 0);
            channel->Release();
        }
        actor->Show();
        return actor;
    }
    Seen Read(ZelI::IActor& actor, bool answered, const std::string& name, std::uint32_t slot) {
        Seen seen;
        seen.answered = answered;
        auto* inner = Zel::UnwrapInterface<Zel::Actor>(&actor);
        for (std::uint32_t s = 0; s < Zel::Actor::kSlotCount; ++s)
            seen.worn.push_back(inner->GetBodyPartName(s));
        seen.listed = ListedPartMeshes(actor, name, slot);
        // The actor's channel wrapper is one; the host that asked for it gives it back.
        ZelI::IAnimationChannel* channel = actor.GetChannel(0);
        char playing[64] = {};
        if (channel)
            channel->GetCurrentActionName(playing, sizeof playing);
        seen.playing = playing;
        actor.UpdateFrame(0.05f);
        const ULONGLONG before = DrawCalls();
        PipeFrame([&] { Render()->PushToPipe(&actor); });
        seen.drew = DrawCalls() > before;
        return seen;
    }
    // Runs body(mode, actor, channel 0) on a dressed actor made in direct mode, then on one made
    // in queued mode; stops at the first mode that failed.
    template <class Body>
    void InEachMode(Body body) {
        for (int mode : {0, 1}) {
            SCOPED_TRACE(mode ? "queued" : "direct");
            ZelI::IActor* actor = Dressed(mode);
            ASSERT_NE(actor, nullptr);
            ZelI::IAnimationChannel* channel = actor->GetChannel(0);
            ASSERT_NE(channel, nullptr);
            body(mode, *actor, *channel);
            actor->Release();
            DrainWorker(*Render());
            if (HasFailure())
                return;
        }
    }
    // The part of that name put on the slot of the dressed actor, wearing part1.bp3 there again
    // first: what the host reads afterwards, checked against what it answered and against what
    // the actor wore and played before (every other slot, the action).
    Seen PutOnDressed(ZelI::IActor& actor, std::uint32_t slot, const std::string& name,
                      const Seen& dressed, const std::string& what) {
        EXPECT_TRUE(actor.SetBodyPart(static_cast<std::int32_t>(slot), "part1.bp3")) << what;
        LogCapture log;
        const bool answered = actor.SetBodyPart(static_cast<std::int32_t>(slot), name.c_str());
        const Seen now = Read(actor, answered, name, slot);
        if (!answered) {
            EXPECT_GT(log.Count(name), 0) << what;
        }
        EXPECT_EQ(now.worn[slot] == name, answered) << what;
        EXPECT_EQ(now.listed, answered ? 1u : 0u) << what;
        for (std::uint32_t s = 0; s < Zel::Actor::kSlotCount; ++s)
            if (s != slot && s != slot + Zel::Actor::kPartCount) {
                EXPECT_EQ(now.worn[s], dressed.worn[s]) << what << " slot " << s;
            }
        EXPECT_EQ(now.playing, dressed.playing) << what;
        EXPECT_TRUE(now.drew) << what;
        return now;
    }
};

// A part damaged at every length, every header and record byte and every section's words, and
// parts of odd descriptions, put on slot 1 of a dressed actor: both modes answer alike, and the
// other slots and the walk stay as they were.
TEST_F(DamagedCharacterModesTest, ADamagedPartLeavesTheRestOfTheActorAsItWasInBothModes) {
    const std::uint32_t slot = 1;
    const ZelModelGen::WrittenFile whole =
        ZelModelGen::WriteBodyPartFile(ZelModelGen::ActorBodyPart(slot));
    std::vector<Spoilt> damages = Spoilings(whole, 41, 32);
    for (Spoilt& odd : OddParts(slot)) damages.push_back(std::move(odd));
    std::vector<Seen> seen[2];
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode ? "queued" : "direct");
        ZelI::IActor* actor = Dressed(mode);
        ASSERT_NE(actor, nullptr);
        const Seen dressed = Read(*actor, true, "part1.bp3", slot);
        ASSERT_TRUE(dressed.drew);
        for (std::size_t i = 0; i < damages.size(); ++i) {
            const std::string name = "dm" + std::to_string(i) + ".bp3";
            ASSERT_TRUE(Save(name, damages[i].bytes));
            seen[mode].push_back(PutOnDressed(*actor, slot, name, dressed, damages[i].what));
            if (HasFailure())
                break;
        }
        ASSERT_TRUE(Save("whole1.bp3", whole.bytes));
        EXPECT_TRUE(actor->SetBodyPart(slot, "whole1.bp3"));
        EXPECT_EQ(ListedPartMeshes(*actor, "whole1.bp3", slot), 1u);
        actor->Release();
        DrainWorker(*Render());
        if (HasFailure())
            return;
    }
    ASSERT_EQ(seen[0].size(), seen[1].size());
    for (std::size_t i = 0; i < seen[0].size(); ++i)
        EXPECT_EQ(seen[0][i], seen[1][i]) << damages[i].what;
}

// The main figure the actor's skeleton is read from, damaged (cut, flipped, a matrix number not
// finite): both modes make the actor or refuse it alike, and an actor that is made wears a part,
// plays the walk and draws with every bone finite.
TEST_F(DamagedCharacterModesTest, ADamagedFigureMakesTheSameActorInBothModes) {
    const ZelModelGen::WrittenFile whole = ZelModelGen::WriteAseFile(
        ZelModelGen::SkeletonAseScene(ZelModelGen::ActorSkeleton()));
    std::vector<Spoilt> damages;
    for (std::size_t at = 0; at < whole.bytes.size(); at += whole.bytes.size() / 11 + 1)
        damages.push_back(
            {"cut at " + std::to_string(at), {whole.bytes.begin(), whole.bytes.begin() + at}});
    damages.push_back({"empty", {}});
    for (std::size_t at = 0; at < whole.bytes.size(); at += whole.bytes.size() / 7 + 1) {
        Spoilt d{"flip at " + std::to_string(at), whole.bytes};
        d.bytes[at] ^= 0xFF;
        damages.push_back(std::move(d));
    }
    // A number of a node's matrix that is no finite number, in the first and in a later node.
    const std::string text = whole.Text();
    for (const char* key : {"*TM_POS ", "*TM_ROW0 ", "*TM_ROW2 "})
        for (const char* number : {"nan", "-inf", "1e39"})
            for (std::size_t from : {std::size_t(0), text.size() / 2}) {
                const std::size_t at = text.find(key, from);
                if (at == std::string::npos)
                    continue;
                const std::size_t start = at + std::strlen(key);
                const std::size_t end = text.find_first_of(" \t\r\n", start);
                std::string changed = text;
                changed.replace(start, end - start, number);
                damages.push_back({std::string(key) + number + " at " + std::to_string(at),
                                   {changed.begin(), changed.end()}});
            }
    for (const Spoilt& d : damages) {
        SCOPED_TRACE(d.what);
        Seen seen[2];
        bool made[2] = {};
        for (int mode : {0, 1}) {
            // A renderer of its own, so that no skeleton read before is held.
            ASSERT_NE(NextRenderer(), nullptr);
            WriteActorRecipe();
            for (const char* figure : {"boy_fig.fig", "girl_fig.fig"})
                ASSERT_TRUE(Save(figure, d.bytes));
            // The action library reads the figures it names again.
            Render()->OpenActionLib("actions.xml");
            Look();
            Render()->DoCommand(17, mode ? "true" : "false", 0, nullptr, 0);
            ZelI::IActor* actor = Render()->CreateActor(
                (std::filesystem::current_path() / "actor.act").string().c_str(), 0, 0);
            made[mode] = actor != nullptr;
            if (!actor)
                continue;
            const bool answered = actor->SetBodyPart(0, "part0.bp3");
            ZelI::IAnimationChannel* channel = actor->GetChannel(0);
            if (channel) {
                channel->PlayAction("walk", true);
                channel->Release();
            }
            actor->Show();
            seen[mode] = Read(*actor, answered, "part0.bp3", 0);
            EXPECT_TRUE(BonesFinite(*actor, 8)) << (mode ? "queued" : "direct");
            actor->Release();
            DrainWorker(*Render());
            Render()->DoCommand(17, "false", 0, nullptr, 0);
        }
        EXPECT_EQ(made[0], made[1]);
        EXPECT_EQ(seen[0], seen[1]);
        if (HasFailure())
            return;
    }
}

// Actor descriptions that describe nothing (empty, a folder, bytes of no text, missing), made as
// either actor kind in both modes: both modes make the actor or refuse it alike, with the same
// error code; an actor made takes a part and draws.
TEST_F(DamagedCharacterModesTest, OddActorDescriptionsAnswerAlikeInBothModes) {
    const std::filesystem::path here = std::filesystem::current_path();
    ASSERT_TRUE(Save("empty.act", {}));
    std::filesystem::create_directories("folder.act");
    ASSERT_TRUE(Save("bytes.act", {0xFF, 0x00, 0xFE, 0x7F, 0x80, 0x00, 0x00, 0x01}));
    std::filesystem::remove("missing.act");
    for (const char* file : {"empty.act", "folder.act", "bytes.act", "missing.act", "actor.act"})
        for (bool newer : {false, true}) {
            SCOPED_TRACE(std::string(file) + (newer ? " new" : ""));
            const std::string path = (here / file).string();
            bool made[2] = {};
            std::int32_t code[2] = {};
            bool drew[2] = {};
            for (int mode : {0, 1}) {
                Render()->DoCommand(17, mode ? "true" : "false", 0, nullptr, 0);
                G()->GetSceneManager()->SetLastError(0);
                ZelI::IActor* actor = newer ? Render()->CreateNewActor(path.c_str(), 0)
                                            : Render()->CreateActor(path.c_str(), 0, 0);
                made[mode] = actor != nullptr;
                code[mode] = Render()->GetLastErrorCode();
                if (actor) {
                    EXPECT_TRUE(actor->SetBodyPart(0, newer ? "part0.bp4" : "part0.bp3"));
                    actor->Show();
                    drew[mode] = Read(*actor, true, "part0", 0).drew;
                    actor->Release();
                }
                DrainWorker(*Render());
            }
            EXPECT_EQ(made[0], made[1]);
            EXPECT_EQ(code[0], code[1]);
            EXPECT_EQ(drew[0], made[0]);
            EXPECT_EQ(drew[1], made[1]);
        }
}

// Actions of odd descriptions (a length or a key interval not a number, infinite, zero or
// negative, a track on a bone past the skeleton, keys of one frame or none, a key or a constant
// not a finite number) and items whose file is empty, a folder or missing, loaded from the action
// tree and played over the walk, in both modes: both answer alike, the play time and every bone
// stay finite, and the actor draws.
TEST_F(DamagedCharacterModesTest, OddActionsAnswerAlikeInBothModesAndLeaveTheChannelSound) {
    using Desc = ZelModelGen::CompressedActionDesc;
    struct Odd {
        const char* what;
        void (*change)(Desc&);  // null: the item's file is written as `raw` says
        enum { Empty, Folder, Missing } raw = Empty;
    };
    const Odd odds[] = {
        {"length nan", [](Desc& a) { a.length = std::numeric_limits<float>::quiet_NaN(); }},
        {"length inf", [](Desc& a) { a.length = std::numeric_limits<float>::infinity(); }},
        {"length 0", [](Desc& a) { a.length = 0.0f; }},
        {"length -1", [](Desc& a) { a.length = -1.0f; }},
        {"length 1e30", [](Desc& a) { a.length = 1e30f; }},
        {"bone 511", [](Desc& a) { a.tracks[0].boneIndex = 511; }},
        {"bone past", [](Desc& a) { a.tracks[1].boneIndex = 200; }},
        {"one frame", OneFrame},
        {"no track", [](Desc& a) { a.tracks.clear(); }},
        {"interval nan",
         [](Desc& a) {
             for (auto& t : a.tracks) t.frameInterval = std::numeric_limits<float>::quiet_NaN();
         }},
        {"interval 0",
         [](Desc& a) {
             for (auto& t : a.tracks) t.frameInterval = 0.0f;
         }},
        {"interval -1",
         [](Desc& a) {
             for (auto& t : a.tracks) t.frameInterval = -1.0f;
         }},
        // Keys of one frame, so that the frame read raw is the only one.
        {"nan key",
         [](Desc& a) {
             OneFrame(a);
             a.tracks[0].positions[0].x = std::numeric_limits<float>::quiet_NaN();
         }},
        {"inf key",
         [](Desc& a) {
             OneFrame(a);
             a.tracks[0].positions[0].y = -std::numeric_limits<float>::infinity();
         }},
        {"nan rotation key",
         [](Desc& a) {
             OneFrame(a);
             a.tracks[1].rotations[0].x = std::numeric_limits<float>::quiet_NaN();
         }},
        {"nan constant",
         [](Desc& a) {
             a.tracks[0].positions.clear();
             a.tracks[0].constantPosition =
                 ZelModelGen::Vec3{0, std::numeric_limits<float>::quiet_NaN(), 1};
         }},
        {"empty file", nullptr, Odd::Empty},
        {"folder", nullptr, Odd::Folder},
        {"missing file", nullptr, Odd::Missing},
    };
    std::string items;
    for (std::size_t i = 0; i < std::size(odds); ++i) {
        const std::string id = "odd" + std::to_string(i);
        std::filesystem::remove_all(id + ".ac6");
        if (odds[i].change) {
            Desc desc = ZelModelGen::ActorWalkAction();
            odds[i].change(desc);
            ASSERT_TRUE(ZelModelGen::WriteCompressedActionFile(desc).Save(id + ".ac6"));
        } else if (odds[i].raw == Odd::Empty) {
            ASSERT_TRUE(Save(id + ".ac6", {}));
        } else if (odds[i].raw == Odd::Folder) {
            std::filesystem::create_directories(id + ".ac6");
        }
        items += "<Item id=\"" + id + "\" file=\"" + id + ".ac6\"/>";
    }
    for (const char* figure : {"boy_fig.fig", "girl_fig.fig"})
        std::ofstream(std::string(figure) + ".xml", std::ios::binary)
            << "<DANCE><FigNode RootFigFileName=\"" << figure << "\"/><ActionNode>"
            << "<Item id=\"walk\" file=\"walk.ac6\"/>" << items << "</ActionNode></DANCE>";
    ASSERT_TRUE(Render()->OpenActionLib("actions.xml"));
    struct Heard {
        bool loaded = false;
        std::int32_t played = 0;
        std::int32_t finished = 0;
        bool operator==(const Heard&) const = default;
    };
    std::vector<Heard> heard[2];
    std::vector<Seen> seen[2];
    InEachMode([&](int mode, ZelI::IActor& dressed, ZelI::IAnimationChannel& walking) {
        ZelI::IActor* actor = &dressed;
        ZelI::IAnimationChannel* channel = &walking;
        for (std::size_t i = 0; i < std::size(odds); ++i) {
            const std::string id = "odd" + std::to_string(i);
            EXPECT_EQ(channel->PlayAction("walk", true), 0) << odds[i].what;
            Heard h;
            h.loaded = Render()->LoadAction(id.c_str(), actor);
            h.played = channel->PlayAction(id.c_str(), false);
            // A refused action is not played: the walk plays on.
            EXPECT_EQ(h.played, h.loaded ? 0 : 1) << odds[i].what;
            char current[64] = {};
            channel->GetCurrentActionName(current, sizeof current);
            EXPECT_EQ(std::string(current), h.loaded ? id + ".ac6" : "walk.ac6") << odds[i].what;
            for (float step : {0.0f, 0.3f, 0.3f, 0.6f, 5.0f}) {
                actor->UpdateFrame(step);
                const float time = channel->GetPlayTime();
                EXPECT_TRUE(BonesFinite(*actor, 8)) << odds[i].what << " after " << step;
                EXPECT_TRUE(std::isfinite(time)) << odds[i].what << " after " << step;
            }
            h.finished = channel->IsFinished();
            heard[mode].push_back(h);
            seen[mode].push_back(Read(*actor, h.loaded, id, 0));
            EXPECT_TRUE(seen[mode].back().drew) << odds[i].what;
            // Set to follow the walk, it follows only when it loaded.
            EXPECT_EQ(channel->PlayAction("walk", false), 0) << odds[i].what;
            EXPECT_EQ(channel->SetNextAction(id.c_str(), false), h.loaded ? 0 : 1) << odds[i].what;
            char next[64] = {};
            channel->GetNextActionName(next, sizeof next);
            EXPECT_EQ(std::string(next), h.loaded ? id + ".ac6" : "") << odds[i].what;
            const char* const sequence[] = {id.c_str(), "walk"};
            channel->PlaySequence(sequence, 2, true);
            for (int f = 0; f < 4; ++f) actor->UpdateFrame(0.4f);
            EXPECT_TRUE(std::isfinite(channel->GetPlayTime())) << odds[i].what;
            if (HasFailure())
                break;
        }
    });
    ASSERT_EQ(heard[0].size(), heard[1].size());
    for (std::size_t i = 0; i < heard[0].size(); ++i) {
        EXPECT_EQ(heard[0][i], heard[1][i]) << odds[i].what;
        EXPECT_EQ(seen[0][i], seen[1][i]) << odds[i].what;
    }
}

// Shared actions read from the binary action library with a key not a finite number (a position,
// a rotation, a key's time), in both modes: an action that is added plays with every bone finite,
// and both modes answer alike.
TEST_F(DamagedCharacterModesTest, BinaryActionsWithKeysNotFiniteLeaveTheBonesFinite) {
    using Desc = ZelModelGen::ActionDesc;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Odd {
        const char* what;
        std::function<void(Desc&)> change;
    };
    const Odd odds[] = {
        {"whole", [](Desc&) {}},
        {"position nan", [&](Desc& a) { a.tracks[0].keys.positions[0].value.y = nan; }},
        {"position inf", [&](Desc& a) { a.tracks[0].keys.positions[1].value.z = -inf; }},
        {"rotation nan", [&](Desc& a) { a.tracks[0].keys.rotations[0].value.x = nan; }},
        {"key time nan", [&](Desc& a) { a.tracks[0].keys.positions[1].time = nan; }},
    };
    for (std::size_t i = 0; i < std::size(odds); ++i) {
        Desc desc = ZelModelGen::WalkAction();
        odds[i].change(desc);
        const std::string file = "bn" + std::to_string(i) + ".at3";
        ASSERT_TRUE(ZelModelGen::WriteActionLibraryFile(desc).Save(file));
    }
    Render()->SetPreferBinaryFiles(true);
    ZelI::ISharedActionManager* shared = Render()->GetSharedActionManager();
    ASSERT_NE(shared, nullptr);
    std::vector<bool> added[2];
    InEachMode([&](int mode, ZelI::IActor& dressed, ZelI::IAnimationChannel& walking) {
        ZelI::IActor* actor = &dressed;
        ZelI::IAnimationChannel* channel = &walking;
        for (std::size_t i = 0; i < std::size(odds); ++i) {
            const std::string name = "bn" + std::to_string(i) + ".ac6";
            EXPECT_EQ(channel->PlayAction("walk", true), 0) << odds[i].what;
            const bool ok = shared->AddAction(actor, name.c_str(), false);
            added[mode].push_back(ok);
            EXPECT_EQ(channel->PlayAction(name.c_str(), true), ok ? 0 : 1) << odds[i].what;
            for (float step : {0.0f, 0.2f, 0.3f, 0.45f}) {
                actor->UpdateFrame(step);
                EXPECT_TRUE(BonesFinite(*actor, 8)) << odds[i].what << " after " << step;
            }
            if (HasFailure())
                break;
        }
        EXPECT_TRUE(added[mode].front()) << "the whole file";
    });
    EXPECT_EQ(added[0], added[1]);
}

// A skinned model whose skeleton holds a bone number that is not finite (a place, a turn, a bind
// matrix), made in both modes: it is refused alike, or made with every bone finite.
TEST_F(DamagedCharacterModesTest, ASkeletonWithBoneNumbersNotFiniteLeavesNoBoneNotFinite) {
    using Bone = ZelModelGen::BoneDesc;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Odd {
        const char* what;
        std::function<void(Bone&)> change;
    };
    const Odd odds[] = {
        {"whole", [](Bone&) {}},
        {"place nan", [&](Bone& b) { b.vector1.y = nan; }},
        {"turn nan", [&](Bone& b) { b.vector2.x = nan; }},
        {"bind matrix nan", [&](Bone& b) { b.matrix2.At(3, 1) = nan; }},
        {"inverse bind inf", [&](Bone& b) { b.matrix1.At(0, 0) = std::numeric_limits<float>::infinity(); }},
        {"parent matrix nan", [&](Bone& b) { b.matrix3.At(3, 2) = nan; }},
    };
    for (std::size_t i = 0; i < std::size(odds); ++i) {
        SCOPED_TRACE(odds[i].what);
        ZelModelGen::SkinnedGeometryDesc desc = ZelModelGen::SkinnedModel();
        ASSERT_TRUE(desc.skeleton && desc.skeleton->bones.size() > 1);
        odds[i].change(desc.skeleton->bones[1]);
        // Model names are read from the resource folder.
        std::filesystem::create_directories("../resources/damaged");
        const std::string name = "../resources/damaged/sk" + std::to_string(i) + ".ch3";
        ASSERT_TRUE(ZelModelGen::WriteSkinnedGeometryFile(desc).Save(name));
        bool made[2] = {};
        for (int mode : {0, 1}) {
            Render()->DoCommand(17, mode ? "true" : "false", 0, nullptr, 0);
            ZelI::IMoveObject* object = Render()->CreateModel(name.c_str(), 0);
            DrainWorker(*Render());
            made[mode] = object != nullptr;
            if (!object)
                continue;
            auto& model = static_cast<ZelI::ISkeletonModel&>(*object);
            model.UpdateFrame(0.1f);
            for (std::uint32_t b = 0; b < desc.skeleton->bones.size(); ++b)
                if (const float* m = model.GetBoneWorldMatrix(b)) {
                    for (int k = 0; k < 16; ++k)
                        EXPECT_TRUE(std::isfinite(m[k])) << "bone " << b << " element " << k;
                }
            object->Release();
            DrainWorker(*Render());
        }
        EXPECT_EQ(made[0], made[1]);
        if (i == 0) {
            EXPECT_TRUE(made[0]) << "the whole file";
        }
        if (HasFailure())
            return;
    }
}

// Action lists that cannot be read (missing, empty, a folder, bytes, a document of another root,
// one cut short) opened over the host's action trees: each is refused, and the trees read before
// stay, so that actors made afterwards in either mode still play their actions.
TEST_F(DamagedCharacterModesTest, AnActionListThatCannotBeReadLeavesTheTreesAsTheyWere) {
    std::filesystem::remove("missing_list.xml");
    std::filesystem::create_directories("folder_list.xml");
    ASSERT_TRUE(Save("empty_list.xml", {}));
    ASSERT_TRUE(Save("bytes_list.xml", {0xFF, 0x00, 0xFE, 0x7F, 0x80, 0x00, 0x00, 0x01}));
    const std::string other = "<ROLE><XMLNode file=\"boy_fig.fig.xml\"/></ROLE>";
    ASSERT_TRUE(Save("other_list.xml", {other.begin(), other.end()}));
    const std::string cut = "<DANCE><XMLNode file=\"boy_fig.fig.xml\"";
    ASSERT_TRUE(Save("cut_list.xml", {cut.begin(), cut.end()}));
    for (const char* list : {"missing_list.xml", "folder_list.xml", "empty_list.xml",
                             "bytes_list.xml", "other_list.xml", "cut_list.xml"}) {
        SCOPED_TRACE(list);
        EXPECT_FALSE(Render()->OpenActionLib(list));
        InEachMode([&](int, ZelI::IActor& actor, ZelI::IAnimationChannel& channel) {
            EXPECT_TRUE(Render()->LoadAction("walk", &actor));
            EXPECT_EQ(channel.PlayAction("walk", false), 0);
            char current[64] = {};
            channel.GetCurrentActionName(current, sizeof current);
            EXPECT_EQ(std::string(current), "walk.ac6");
        });
        if (HasFailure())
            return;
    }
}

}  // namespace
}  // namespace ZelTest
