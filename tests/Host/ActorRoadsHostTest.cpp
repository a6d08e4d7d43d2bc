// One character sequence run in direct mode and again in queued mode (switched as a host switches
// it, DoCommand 17) ends in the same character: the same answers, the parts worn in every slot,
// what each channel plays and how far, the pose of every bone, the level of detail and the draw
// calls of its frame. The sequences cross queued work: parts queued and replaced, actions played
// before the parts land, copies of a character whose parts are still queued, a character released
// while its requests wait.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Entity/Character/Actor.h"
#include "Host/RCInterfaceImpl.h"
#include "Interface/IAction.h"
#include "Interface/IActor.h"
#include "Interface/IAnimationChannel.h"
#include "Interface/IBone.h"
#include "Interface/ISkeleton.h"
#include "modelgen/ActorRecipe.h"
#include "tests/Host/WorkerFrameFixture.h"

namespace ZelTest {
namespace {

// The biped bones the walk moves and those the parts hang on.
const char* const kRoadsPosedBones[] = {"Bip01", "Bip01 Pelvis", "Bip01 Spine1", "Bip01 Head",
                                        "Bip01 L Foot", "Bip01 R Foot"};

// What a host can tell of one character at the end of a sequence.
struct RoadLook {
    std::vector<std::string> answers;  // each call's answer, in order
    std::vector<std::string> parts;    // the file each of the 18 slots wears
    std::vector<std::string> channels; // each channel: action, time, blending, finished
    std::vector<float> pose;           // the posed bones' world matrices
    // The level GetLod answers. CompareRoads compares it exactly, not within a tolerance.
    float lod = 0.0f;
    unsigned long long drawn = 0;  // draw calls of one frame of it
    std::vector<unsigned long> frame;  // that frame's pixels
    // The worker's task count, read after the drain that follows body. Both roads must leave it at
    // 0.
    int tasksLeft = 0;
};

// Builds on the queued-part frame fixture, whose Render, Dressed, DrainWorker, DrawnPieces and
// Window this file uses throughout.
class ActorRoadsHostTest : public QueuedPartFrameTest {
protected:
    void SetUp() override {
        QueuedPartFrameTest::SetUp();
        // Runs after the base SetUp, so WriteSecondParts acts on a fixture that is already set up.
        WriteSecondParts();
    }
    // Leaves direct mode on at teardown, so a test stopped by a failed ASSERT while queued does
    // not leave the host in queued mode for the next test.
    ~ActorRoadsHostTest() override { Queued(false); }

    // Command 17 takes the text "true" or "false"; the other arguments are passed as 0 and null.
    void Queued(bool on) { Render()->DoCommand(17, on ? "true" : "false", 0, nullptr, 0); }

    // The character as a host reads it once the queue is drained; null gives an empty look.
    RoadLook LookAt(ZelI::IActor* actor) {
        RoadLook look;
        // A null actor, or one that does not unwrap to Zel::Actor, gives the empty look. Both
        // roads then compare empty vectors, a zero level and zero draws, so a character that was
        // not made still compares.
        const Zel::Actor* impl = actor ? Zel::UnwrapInterface<Zel::Actor>(actor) : nullptr;
        if (!impl)
            return look;
        // Slot names come from the Zel::Actor itself, not the interface: one entry per slot,
        // kSlotCount entries, in slot order.
        for (std::uint32_t s = 0; s < Zel::Actor::kSlotCount; ++s)
            look.parts.push_back(impl->GetBodyPartName(s));
        for (std::uint32_t n = 0; n < 5; ++n) {
            ZelI::IAnimationChannel* channel = actor->GetChannel(n);
            if (!channel) {
                look.channels.push_back("<none>");
                continue;
            }
            char name[64] = {};
            // The buffer is given one byte less than its size, so the zero it was filled with
            // always stays as a terminator. Any answer other than 1 is recorded as "-".
            const std::int32_t named = channel->GetCurrentActionName(name, sizeof name - 1);
            // to_string prints the play time to six decimals, so the two roads must agree on it to
            // that precision as text, while the pose gets a tolerance.
            look.channels.push_back(std::string(named == 1 ? name : "-") + " t=" +
                                    std::to_string(channel->GetPlayTime()) +
                                    (channel->IsBlendingIn() ? " blending" : "") + " finished=" +
                                    std::to_string(channel->IsFinished()));
            // Each GetChannel answer is the caller's to give back, so each is released once read.
            channel->Release();
        }
        // Each named bone's 16-float world matrix is read at the index ActorBoneIndex gives for
        // its name. A null matrix adds nothing, which shortens the pose and trips the size check
        // in CompareRoads.
        for (const char* bone : kRoadsPosedBones) {
            const float* m =
                actor->GetBoneWorldMatrix(static_cast<std::uint32_t>(ZelModelGen::ActorBoneIndex(bone)));
            for (int i = 0; m && i < 16; ++i) look.pose.push_back(m[i]);
        }
        look.lod = actor->GetLod();
        look.drawn = DrawnPieces(actor);
        const std::shared_ptr<Win32Window> window = Window();
        // Reads a 64 by 48 block of the window row by row, 3072 pixels. With no window the frame
        // stays empty on both roads.
        for (UINT y = 0; window && y < 48; ++y)
            for (UINT x = 0; x < 64; ++x) look.frame.push_back(window->Pixel(x, y));
        return look;
    }

    // Runs body on the direct road, then on the queued road; body answers the character to look
    // at (the caller's to release, after the look).
    void CompareRoads(const char* what,
                      const std::function<ZelI::IActor*(std::vector<std::string>&)>& body) {
        // Index 0 is the direct road and 1 the queued one. Every comparison below takes the direct
        // road as the expected value.
        RoadLook seen[2];
        for (int road = 0; road < 2; ++road) {
            SCOPED_TRACE(std::string(what) + (road ? ", queued" : ", direct"));
            // Queued mode is on only while body runs. It is switched off before the drain, so the
            // look and the release run in direct mode on both roads, and only the calls made in
            // body differ.
            Queued(road == 1);
            std::vector<std::string> answers;
            ZelI::IActor* actor = body(answers);
            Queued(false);
            // Drained before the look, so anything body left waiting has been handled and the
            // queued road is not looked at part-way.
            DrainWorker(*Render());
            seen[road] = LookAt(actor);
            seen[road].answers = answers;
            // Read after the look and before the release, so work the look itself started also
            // counts.
            seen[road].tasksLeft = Render()->GetWorkerTaskCount(0);
            if (actor)
                actor->Release();
            // A second drain after the release, so the next road or case starts with nothing from
            // this one still waiting.
            DrainWorker(*Render());
        }
        EXPECT_EQ(seen[1].answers, seen[0].answers) << what;
        EXPECT_EQ(seen[1].parts, seen[0].parts) << what;
        EXPECT_EQ(seen[1].channels, seen[0].channels) << what;
        // ASSERT rather than EXPECT, so the element loop below never indexes past the shorter
        // vector.
        ASSERT_EQ(seen[1].pose.size(), seen[0].pose.size()) << what;
        for (std::size_t i = 0; i < seen[0].pose.size(); ++i)
            EXPECT_NEAR(seen[1].pose[i], seen[0].pose[i], 1e-4f) << what << " pose " << i;
        EXPECT_EQ(seen[1].lod, seen[0].lod) << what;
        EXPECT_EQ(seen[1].drawn, seen[0].drawn) << what;
        ASSERT_EQ(seen[1].frame.size(), seen[0].frame.size()) << what;
        // Counts differing pixels rather than comparing the vectors, so a failure reports one
        // number instead of printing 3072 pixels.
        std::size_t differing = 0;
        for (std::size_t i = 0; i < seen[0].frame.size(); ++i)
            differing += seen[1].frame[i] != seen[0].frame[i] ? 1 : 0;
        EXPECT_EQ(differing, 0u) << what << ": pixels that differ";
        // Neither road may leave worker tasks behind once its final drain is done.
        EXPECT_EQ(seen[0].tasksLeft, 0) << what;
        EXPECT_EQ(seen[1].tasksLeft, 0) << what;
    }

    // Plays the action on channel n; the channel's answer, -1 without the channel.
    static std::int32_t PlayOn(ZelI::IActor& actor, std::uint32_t n, const char* name, bool loop,
                               bool next = false) {
        // With next set, SetNextAction is called in place of PlayAction. The channel is released
        // before returning either way.
        ZelI::IAnimationChannel* channel = actor.GetChannel(n);
        if (!channel)
            return -1;
        const std::int32_t answer =
            next ? channel->SetNextAction(name, loop) : channel->PlayAction(name, loop);
        channel->Release();
        return answer;
    }
    // Booleans are kept as text, so answers of every kind share one string vector.
    static std::string Said(bool b) { return b ? "true" : "false"; }
    // The character wearing its parts 0 to parts - 1 and the coat in slot 5; null when not made.
    ZelI::IActor* InCoat(int parts) {
        // Dressed(parts) wears slots 0 to parts - 1, so for parts above 5 the coat replaces slot
        // 5's part. A refused coat is reported, but the character is still returned.
        ZelI::IActor* actor = Dressed(parts);
        if (actor && !actor->SetBodyPart(5, "coat.bp3")) {
            ADD_FAILURE() << "the coat did not go on";
        }
        return actor;
    }
    // A copy of the source made as the host makes one: IModel::Clone when onto is null, else
    // CloneFrom onto it (which answers 1). Null when none was made.
    static ZelI::IActor* CopyOf(ZelI::IActor& source, ZelI::IActor* onto) {
        // With no target, the copy is Clone's model cast to IActor. It is null when Clone gave
        // none or gave a model that is not an actor.
        if (!onto)
            return dynamic_cast<ZelI::IActor*>(source.Clone());
        // CloneFrom onto an existing character must answer 1. The target itself is the copy
        // returned.
        EXPECT_EQ(onto->CloneFrom(&source), 1);
        return onto;
    }
    // Any positive request id is recorded as "id", so roads compare on whether an id came, not on
    // its number. Zero and negative answers are kept as numbers.
    static std::string Queue(std::int32_t id) { return id > 0 ? "id" : std::to_string(id); }
};

TEST_F(ActorRoadsHostTest, ActionsPlayedAroundPartLoadsEndAlikeOnBothRoads) {
    // Each case is a body for CompareRoads. It builds a character, interleaves plays, steps and
    // part changes across the queue, and returns the character for the look.
    struct Case {
        const char* what;
        std::function<ZelI::IActor*(std::vector<std::string>&)> run;
    };
    const Case cases[] = {
        {"walk played before any part, then the parts set",
         [this](std::vector<std::string>& a) {
             // Dressed(0) wears no parts, so walk starts on a bare character and both parts arrive
             // 0.25 s into it.
             ZelI::IActor* actor = Dressed(0);
             a.push_back(std::to_string(PlayOn(*actor, 0, "walk", true)));
             actor->UpdateFrame(0.25f);
             a.push_back(Said(actor->SetBodyPart(0, "part0.bp3")));
             a.push_back(Said(actor->SetBodyPart(1, "part1.bp3")));
             actor->UpdateFrame(0.25f);
             return actor;
         }},
        {"walk played while a part is queued",
         [this](std::vector<std::string>& a) {
             ZelI::IActor* actor = Dressed(3);
             a.push_back(std::to_string(PlayOn(*actor, 0, "walk", true)));
             // The first step runs before DrainWorker and the second after it, so walk advances
             // both before and after slot 4's request can have landed.
             a.push_back(Queue(actor->SetBodyPartEx(4, "part4.bp3", 0)));
             actor->UpdateFrame(0.3f);
             DrainWorker(*Render());
             actor->UpdateFrame(0.3f);
             return actor;
         }},
        {"idle then walk, a part set between",
         [this](std::vector<std::string>& a) {
             ZelI::IActor* actor = Dressed(2);
             a.push_back(std::to_string(PlayOn(*actor, 0, "idle", false)));
             // Idle is a one-shot and walk is set as the next action behind it. Three 0.4 s steps
             // follow, 1.2 s in all, with slot 2 set after the first.
             a.push_back(std::to_string(PlayOn(*actor, 0, "walk", true, true)));
             actor->UpdateFrame(0.4f);
             a.push_back(Said(actor->SetBodyPart(2, "face8.bp3")));
             actor->UpdateFrame(0.4f);
             actor->UpdateFrame(0.4f);
             return actor;
         }},
        {"a part set while the same slot's other part is queued, then walk",
         [this](std::vector<std::string>& a) {
             ZelI::IActor* actor = Dressed(6);
             // Walk on channel 1 without looping. Then two requests are queued: the coat in slot
             // 5, and other0 in slot 0 with a last argument of 1.
             a.push_back(std::to_string(PlayOn(*actor, 1, "walk", false)));
             a.push_back(Queue(actor->SetBodyPartEx(5, "coat.bp3", 0)));
             a.push_back(Queue(actor->SetBodyPartEx(0, "other0.bp3", 1)));
             // Slot 5 is set directly while its coat request still waits, and the drain comes
             // after. The look shows which of the two slot 5 ends with, and both roads must agree.
             a.push_back(Said(actor->SetBodyPart(5, "part5.bp3")));
             DrainWorker(*Render());
             actor->UpdateFrame(0.5f);
             return actor;
         }},
        {"a queued part replaced by a set of another slot's link",
         [this](std::vector<std::string>& a) {
             ZelI::IActor* actor = Dressed(3);
             // Slot 4's part is queued, then slots 3 and 4 are set directly with no drain between,
             // so the request still waits when the same file is set on its slot.
             a.push_back(Queue(actor->SetBodyPartEx(4, "part4.bp3", 0)));
             a.push_back(Said(actor->SetBodyPart(3, "part3.bp3")));
             a.push_back(Said(actor->SetBodyPart(4, "part4.bp3")));
             return actor;
         }},
        {"the coat queued, then taken off, then the slot set again",
         [this](std::vector<std::string>& a) {
             ZelI::IActor* actor = Dressed(6);
             // The coat is queued, taken off at once and set again without a drain. CompareRoads'
             // drain then lets any waiting request land before the look.
             a.push_back(Queue(actor->SetBodyPartEx(5, "coat.bp3", 0)));
             actor->RemoveBodyPart(5);
             a.push_back(Said(actor->SetBodyPart(5, "coat.bp3")));
             return actor;
         }},
        {"a part that does not load while walk plays, then a step",
         [this](std::vector<std::string>& a) {
             ZelI::IActor* actor = Dressed(4);
             // Walk has run 0.5 s when slot 1 gets a file that does not load. The answer is
             // recorded and a 0.1 s step follows, so the channel time and pose compare after the
             // failed set.
             a.push_back(std::to_string(PlayOn(*actor, 0, "walk", true)));
             actor->UpdateFrame(0.5f);
             a.push_back(Said(actor->SetBodyPart(1, "missing1.bp3")));
             actor->UpdateFrame(0.1f);
             return actor;
         }},
        {"walk taken over from a next action, then a part that does not load",
         [this](std::vector<std::string>& a) {
             ZelI::IActor* actor = Dressed(4);
             // Nothing plays on channel 4 before walk is set as its next action. A 1.0 s step
             // follows before slot 3 gets a file that does not load.
             a.push_back(std::to_string(PlayOn(*actor, 4, "walk", false, true)));
             actor->UpdateFrame(1.0f);
             a.push_back(Said(actor->SetBodyPart(3, "missing3.bp3")));
             return actor;
         }},
        {"materials rebuilt while a part is queued",
         [this](std::vector<std::string>& a) {
             ZelI::IActor* actor = Dressed(2);
             // Walk plays on channel 2 while slot 2's face part is queued. RebuildMaterials runs
             // before the drain, so on the queued road it runs with the part still waiting.
             a.push_back(std::to_string(PlayOn(*actor, 2, "walk", true)));
             a.push_back(Queue(actor->SetBodyPartEx(2, "face8.bp3", 0)));
             actor->RebuildMaterials();
             DrainWorker(*Render());
             actor->UpdateFrame(0.2f);
             return actor;
         }},
        {"a level queued, then one set, then a part",
         [this](std::vector<std::string>& a) {
             ZelI::IActor* actor = Dressed(1);
             // SetLodAsyn's answer is cast to int32 so Queue records it like the part requests.
             // The direct SetLod(0.3) that follows, and the part set after it, decide the level
             // both roads must agree on.
             a.push_back(Queue(static_cast<std::int32_t>(actor->SetLodAsyn(0.7f, 0))));
             actor->SetLod(0.3f);
             a.push_back(Said(actor->SetBodyPart(1, "part1.bp3")));
             return actor;
         }},
        {"a custom texture stored, a part queued, the materials rebuilt",
         [this](std::vector<std::string>& a) {
             ZelI::IActor* actor = Dressed(3);
             // An 8 by 8 texture at 4 bytes a texel, 256 bytes, with the first and fourth byte of
             // each texel at 255 and the rest 0. It is static, so the buffer record.pixels points
             // at outlives both roads.
             static const std::vector<std::uint8_t> red = [] {
                 std::vector<std::uint8_t> texels(std::size_t(8) * 8 * 4, 0);
                 for (std::size_t i = 0; i < texels.size(); i += 4) texels[i] = texels[i + 3] = 255;
                 return texels;
             }();
             ZelI::CustomTextureRecord record;
             record.width = 8;
             record.height = 8;
             record.pixels = red.data();
             record.byteSize = static_cast<std::uint32_t>(red.size());
             // The record is for slot 0. Slot 0 then gets other0 queued, and the materials are
             // rebuilt twice: once before and once after a direct set of slot 1.
             record.bodyPart = 0;
             a.push_back(Said(actor->StoreCustomTexture(&record)));
             a.push_back(Queue(actor->SetBodyPartEx(0, "other0.bp3", 0)));
             actor->RebuildMaterials();
             a.push_back(Said(actor->SetBodyPart(1, "part1.bp3")));
             actor->RebuildMaterials();
             return actor;
         }},
        {"actions loaded, looked up, played and given back",
         [this](std::vector<std::string>& a) {
             ZelI::IActor* actor = Dressed(3);
             const auto held = [&](const char* id) {
                 // Each name is tagged "+" when the tree finds that action for this actor and "-"
                 // when it does not.
                 return std::string(id) + (Render()->GetTreeItemActionByName(id, actor) ? "+" : "-");
             };
             // Whatever earlier characters left loaded goes first: the tree alone holds it.
             Render()->ReleaseTreeAction("walk", actor);
             Render()->ReleaseTreeAction("idle", actor);
             a.push_back(held("walk") + held("idle"));
             // A known and an unknown action are loaded, then the tree is read again, so the
             // answers show what LoadAction adds and what it refuses.
             a.push_back(Said(Render()->LoadAction("idle", actor)));
             a.push_back(Said(Render()->LoadAction("nosuchaction", actor)));
             a.push_back(held("walk") + held("idle"));
             // Walk is played without being loaded first. The read after it shows whether playing
             // put walk in the tree.
             a.push_back(std::to_string(PlayOn(*actor, 0, "walk", true)));
             a.push_back(held("walk") + held("idle"));
             // Only whether the tree has a first item is recorded, not which action it is.
             a.push_back(Render()->GetTreeItemActionAt(0, actor) ? "first" : "none");
             actor->UpdateFrame(0.3f);
             // Walk is given back twice: once while channel 0 plays it, and once after
             // ResetChannels. Both answers are recorded.
             a.push_back(Said(Render()->ReleaseTreeAction("idle", actor)));
             a.push_back(Said(Render()->ReleaseTreeAction("walk", actor)));
             actor->ResetChannels();
             a.push_back(Said(Render()->ReleaseTreeAction("walk", actor)));
             a.push_back(held("walk") + held("idle"));
             // Idle, given back above, is then played on channel 1, and a 0.3 s step follows.
             a.push_back(std::to_string(PlayOn(*actor, 1, "idle", true)));
             actor->UpdateFrame(0.3f);
             return actor;
         }},
        {"the newer character dressed, a part queued and replaced",
         [this](std::vector<std::string>& a) {
             ZelI::IActor* actor = Render()->CreateNewActor(
                 (std::filesystem::current_path() / "actor.act").string().c_str(), 0);
             for (int n = 0; actor && n < 4; ++n)
                 a.push_back(Said(actor->SetBodyPart(n, ("part" + std::to_string(n) + ".bp4").c_str())));
             if (!actor)
                 return actor;
             actor->Show();
             a.push_back(Said(actor->SetBodyPart(4, "part4.bp3")));
             // Slot 5's .bp4 is queued and then replaced directly by a .bp5, before the drain.
             a.push_back(Queue(actor->SetBodyPartEx(5, "part5.bp4", 0)));
             a.push_back(Said(actor->SetBodyPart(5, "part5.bp5")));
             DrainWorker(*Render());
             a.push_back(std::to_string(PlayOn(*actor, 0, "walk", true)));
             actor->UpdateFrame(0.3f);
             return actor;
         }},
    };
    // The cases share one fixture. CompareRoads drains after each road, so a case starts with
    // nothing waiting from the one before.
    for (const Case& c : cases)
        CompareRoads(c.what, c.run);
}

TEST_F(ActorRoadsHostTest, CopiesOfACharacterWithQueuedPartsEndAlikeOnBothRoads) {
    struct Case {
        const char* what;
        bool modelClone;  // IModel::Clone, else CloneFrom onto a second character
        bool drainFirst;  // the source's queued part lands before the copy
    };
    const Case cases[] = {{"CloneFrom, the source's part still queued", false, false},
                          {"CloneFrom, the source's part landed", false, true},
                          {"IModel::Clone, the source's part still queued", true, false},
                          {"IModel::Clone, the source's part landed", true, true}};
    for (const Case& c : cases) {
        // Declared outside the body so the lambda can set it on each road. The body releases it
        // before returning, so it is not read after.
        ZelI::IActor* source = nullptr;
        CompareRoads(c.what, [&](std::vector<std::string>& a) -> ZelI::IActor* {
            source = Dressed(3);
            a.push_back(std::to_string(PlayOn(*source, 1, "walk", true)));
            // Made before the part is queued: in queued mode making it pumps the loading thread.
            ZelI::IActor* copy = c.modelClone ? nullptr : Dressed(1);
            a.push_back(Queue(source->SetBodyPartEx(5, "coat.bp3", 0)));
            // SetLod(0.4) comes after the coat is queued and before any drain.
            source->SetLod(0.4f);
            if (c.drainFirst)
                DrainWorker(*Render());
            if (c.modelClone) {
                ZelI::IModel* model = source->Clone();
                // Records the kind Clone answers, or "null", so both roads must make the same
                // kind.
                a.push_back(model ? std::to_string(model->GetObjectKind()) : "null");
                copy = dynamic_cast<ZelI::IActor*>(model);
                // A model that is not an actor is released here, which leaves copy null and the
                // look empty.
                if (model && !copy)
                    model->Release();
            } else {
                // The CloneFrom target is the Dressed(1) made above, and its answer is recorded.
                a.push_back(std::to_string(copy->CloneFrom(source)));
            }
            // Drained before reading slot 5, so the name is what the source wears once its own
            // request has been handled.
            DrainWorker(*Render());
            const Zel::Actor* worn = Zel::UnwrapInterface<Zel::Actor>(source);
            a.push_back(worn ? worn->GetBodyPartName(5) : "<gone>");
            // The source is released before the look. Only the copy is returned, so the look reads
            // a copy whose source is already gone.
            source->Release();
            return copy;
        });
    }
}

TEST_F(ActorRoadsHostTest, ACharacterReleasedWhileItsRequestsWaitEndsAlikeOnBothRoads) {
    struct Case {
        const char* what;
        // Each case makes one request on the fresh character and answers its id, 0 when no request
        // was made.
        std::function<std::uint32_t(ZelI::IActor&)> queue;
    };
    const Case cases[] = {
        {"an action queued",
         [](ZelI::IActor& actor) {
             ZelI::IAnimationChannel* channel = actor.GetChannel(0);
             const std::uint32_t id = channel ? channel->PlayActionAsyn("walk", true, 0) : 0;
             if (channel)
                 channel->Release();
             return id;
         }},
        {"a next action queued",
         [](ZelI::IActor& actor) {
             ZelI::IAnimationChannel* channel = actor.GetChannel(3);
             const std::uint32_t id = channel ? channel->SetNextActionAsyn("idle", false, 0) : 0;
             if (channel)
                 channel->Release();
             return id;
         }},
        {"a part queued",
         [](ZelI::IActor& actor) {
             return static_cast<std::uint32_t>(actor.SetBodyPartEx(5, "coat.bp3", 0));
         }},
        {"materials queued",
         [](ZelI::IActor& actor) { return actor.RebuildMaterialsAsyn(0); }},
    };
    // Shared by every road and case, and set back to null once released, so no channel is carried
    // from one run into the next.
    ZelI::IAnimationChannel* kept = nullptr;
    for (const Case& c : cases) {
        CompareRoads(c.what, [&](std::vector<std::string>& a) -> ZelI::IActor* {
            ZelI::IActor* actor = Dressed(2);
            a.push_back(std::to_string(PlayOn(*actor, 0, "idle", true)));
            // The request is made in the mode CompareRoads set for this road.
            const std::uint32_t id = c.queue(*actor);
            a.push_back(id > 0 ? "id" : "none");
            // Taken before the release and held past it, to be checked against the next character
            // below.
            kept = actor->GetChannel(2);
            // Released at once on both roads: a queued release pumps the request it overtakes.
            Queued(false);
            actor->Release();
            std::int32_t state = 1;
            // Polls until the state leaves 1, 3 to 6 and 29. Only an id above 0 is polled, so with
            // no request the recorded state stays 1.
            while (id > 0 && (state == 1 || (state >= 3 && state <= 6) || state == 29))
                state = Render()->GetTaskState(id);
            a.push_back(std::to_string(state));
            // The next character the pool hands out plays nothing and wears what it is given:
            // the channel kept from the released one reaches none of it.
            ZelI::IActor* next = Dressed(2);
            if (kept) {
                // The kept channel's validity and its answers to a direct and a queued play are
                // recorded, then it is given back once.
                a.push_back(std::to_string(kept->IsValid()));
                a.push_back(std::to_string(kept->PlayAction("walk", true)));
                a.push_back(std::to_string(kept->PlayActionAsyn("walk", true, 0)));
                kept->Release();
                kept = nullptr;
            }
            // The next character is the one CompareRoads looks at and releases.
            return next;
        });
    }
}


// What IActor.h and IAnimationChannel.h promise a host that reads them alone, asked in either
// mode.
TEST_F(ActorRoadsHostTest, CallsAnswerWhatTheHeadersPromiseOnBothRoads) {
    struct Probe {
        const char* what;
        std::function<std::string(ZelI::IActor&)> ask;
        std::string promised;
    };
    const auto channelAsk = [](std::uint32_t n,
                               const std::function<std::string(ZelI::IAnimationChannel&)>& ask) {
        return [n, ask](ZelI::IActor& actor) {
            ZelI::IAnimationChannel* channel = actor.GetChannel(n);
            if (!channel)
                return std::string("<no channel>");
            const std::string answer = ask(*channel);
            channel->Release();
            return answer;
        };
    };
    // 127 characters is the longest queued name the promise "id00" accepts, and 128 the first it
    // refuses.
    const std::string longName(127, 'w');
    const std::string tooLong(128, 'w');
    const Probe probes[] = {
        {"an empty name on a worn slot",
         [](ZelI::IActor& a) { return Said(a.SetBodyPart(0, "")); }, "false"},
        {"a part out of the slots", [](ZelI::IActor& a) { return Said(a.SetBodyPart(18, "part0.bp3")); },
         "false"},
        {"a part out of the slots, queued",
         [](ZelI::IActor& a) { return std::to_string(a.SetBodyPartEx(18, "part0.bp3", 0)); }, "-1"},
        {"a slot out of range taken off, then the worn part read back",
         [](ZelI::IActor& a) {
             // Slots 18 and -1 lie outside 0 to 17. Taking them off must leave slot 0 still able
             // to take its part.
             a.RemoveBodyPart(18);
             a.RemoveBodyPart(-1);
             return Said(a.SetBodyPart(0, "part0.bp3"));
         },
         "true"},
        {"a level of 0.35", [](ZelI::IActor& a) { a.SetLod(0.35f); return std::to_string(a.GetLod()); },
         std::to_string(0.3f)},
        {"a level of 1.0", [](ZelI::IActor& a) { a.SetLod(1.0f); return std::to_string(a.GetLod()); },
         std::to_string(1.0f)},
        {"a level of 1.2 after 0.5",
         [](ZelI::IActor& a) {
             // Set to 0.5 first so the answer shows what 1.2 leaves. The promise is 0.5, and the
             // probe before it expects 0.35 to read back as 0.3.
             a.SetLod(0.5f);
             a.SetLod(1.2f);
             return std::to_string(a.GetLod());
         },
         std::to_string(0.5f)},
        {"the parts flag as stored",
         [](ZelI::IActor& a) {
             // Flag 7 must read back as stored.
             a.SetPartsFlag(7);
             return std::to_string(a.GetPartsFlag());
         },
         "7"},
        {"the actor value", [](ZelI::IActor& a) { a.SetActorValue(2.5f); return std::to_string(a.GetActorValue()); },
         std::to_string(2.5f)},
        {"a clone from null", [](ZelI::IActor& a) { return std::to_string(a.CloneFrom(nullptr)); }, "0"},
        {"a clone from itself, then the worn part",
         [](ZelI::IActor& a) {
             // Cloning from itself must answer 1 and leave slot 0 settable: "1true".
             const std::int32_t answer = a.CloneFrom(&a);
             return std::to_string(answer) + Said(a.SetBodyPart(0, "part0.bp3"));
         },
         "1true"},
        {"make-up on an actor without make-up",
         [](ZelI::IActor& a) { return Said(a.SetMakeupValue(13, 0, 0)); }, "false"},
        {"a custom texture without a record",
         [](ZelI::IActor& a) { return Said(a.ApplyCustomTexture(nullptr)); }, "false"},
        {"an unknown action leaves the channel playing",
         channelAsk(0,
                    [](ZelI::IAnimationChannel& c) {
                        // Walk answers 0 and the unknown name 1, and walk stays current. Its name,
                        // walk.ac6, fits in the 15 bytes given.
                        const std::int32_t walk = c.PlayAction("walk", true);
                        const std::int32_t unknown = c.PlayAction("nosuchaction", true);
                        char name[16] = {};
                        const std::int32_t named = c.GetCurrentActionName(name, sizeof name - 1);
                        return std::to_string(walk) + std::to_string(unknown) +
                               std::to_string(named) + name;
                    }),
         "011walk.ac6"},
        {"a name that just fits and one that does not",
         channelAsk(1,
                    [](ZelI::IAnimationChannel& c) {
                        // walk.ac6 is 8 characters. A size of 8 must answer 1 and a size of 7 must
                        // answer -1, giving "1-1".
                        c.PlayAction("walk", true);
                        char name[8] = {};
                        const std::int32_t fits = c.GetCurrentActionName(name, 8);
                        const std::int32_t short7 = c.GetCurrentActionName(name, 7);
                        return std::to_string(fits) + std::to_string(short7);
                    }),
         "1-1"},
        {"names of 127 and 128 characters queued",
         channelAsk(2,
                    [&](ZelI::IAnimationChannel& c) {
                        // A 127-character name gets an id; a 128-character name and a null name
                        // both answer 0. The drain handles the accepted request before the channel
                        // is released.
                        const std::uint32_t fits = c.PlayActionAsyn(longName.c_str(), true, 0);
                        const std::uint32_t over = c.PlayActionAsyn(tooLong.c_str(), true, 0);
                        const std::uint32_t null = c.PlayActionAsyn(nullptr, true, 0);
                        DrainWorker(*Render());
                        return std::string(fits > 0 ? "id" : "0") + std::to_string(over) +
                               std::to_string(null);
                    }),
         "id00"},
        {"nothing played since the channel was reset",
         channelAsk(3,
                    [](ZelI::IAnimationChannel& c) {
                        // IsFinished must answer -1 with nothing played, 0 while a one-shot plays,
                        // and -1 again after Reset.
                        const std::int32_t fresh = c.IsFinished();
                        c.PlayAction("walk", false);
                        const std::int32_t playing = c.IsFinished();
                        c.Reset();
                        return std::to_string(fresh) + std::to_string(playing) +
                               std::to_string(c.IsFinished());
                    }),
         "-10-1"},
        {"a one-shot played to its end",
         [](ZelI::IActor& a) {
             ZelI::IAnimationChannel* c = a.GetChannel(4);
             if (!c)
                 return std::string("<no channel>");
             c->PlayAction("idle", false);
             // Idle is played once on channel 4 and stepped 1.2 s in two steps. The promise is
             // finished (1) with no current action.
             a.UpdateFrame(0.6f);
             a.UpdateFrame(0.6f);
             const std::int32_t finished = c->IsFinished();
             ZelI::IAction* action = c->GetCurrentAction();
             c->Release();
             // A returned action is given back too; only whether one came is recorded.
             if (action)
                 action->Release();
             return std::to_string(finished) + (action ? "action" : "none");
         },
         "1none"},
        {"a bone past the count",
         [](ZelI::IActor& a) {
             // Index 100000 lies past the bones. The world matrix must be an identity, checked on
             // its diagonal and one translation element, and the skin matrix, translation and
             // rotation must be null, so nothing is appended.
             const float* world = a.GetBoneWorldMatrix(100000);
             std::string answer = world && world[0] == 1.0f && world[5] == 1.0f && world[10] == 1.0f &&
                                          world[15] == 1.0f && world[12] == 0.0f
                                      ? "identity"
                                      : "other";
             answer += a.GetBoneSkinMatrix(100000) ? "+skin" : "";
             answer += a.GetBoneTranslation(100000) ? "+translation" : "";
             answer += a.GetBoneRotation(100000) ? "+rotation" : "";
             return answer;
         },
         "identity"},
        {"a channel past the five", [](ZelI::IActor& a) {
             // Channels run 0 to 4, so index 5 must answer null.
             ZelI::IAnimationChannel* c = a.GetChannel(5);
             if (c)
                 c->Release();
             return std::string(c ? "channel" : "null");
         },
         "null"},
    };
    // Each probe runs on a fresh Dressed(3) per road with queued mode on during the question. The
    // same promise holds on both roads.
    for (const Probe& p : probes) {
        for (int road = 0; road < 2; ++road) {
            SCOPED_TRACE(std::string(p.what) + (road ? ", queued" : ", direct"));
            Queued(road == 1);
            ZelI::IActor* actor = Dressed(3);
            ASSERT_NE(actor, nullptr);
            EXPECT_EQ(p.ask(*actor), p.promised);
            // Switched off before the release and drain, as in CompareRoads.
            Queued(false);
            actor->Release();
            DrainWorker(*Render());
        }
    }
}

// A copy wears what its source wears, cloth slots included: a cloth the host took off the source,
// or put on a slot of its own, is taken off or put on the copy as well.
TEST_F(ActorRoadsHostTest, ACopyWearsTheClothSlotsItsSourceWears) {
    struct Case {
        const char* what;
        const char* cloth;  // what the source's slot 14 is set to after the coat; null: taken off
        bool modelClone;
        const char* part = nullptr;  // slot 5's part in place of the coat
    };
    const Case cases[] = {{"the coat's cloth taken off, CloneFrom", nullptr, false},
                          {"the coat's cloth taken off, IModel::Clone", nullptr, true},
                          {"another cloth in the coat's cloth slot, CloneFrom", "part0.bp3", false},
                          {"another cloth in the coat's cloth slot, IModel::Clone", "part0.bp3", true},
                          {"the skirted part's cloth taken off, CloneFrom", nullptr, false, "part5.bp5"},
                          {"the skirted part's cloth taken off, IModel::Clone", nullptr, true, "part5.bp5"}};
    for (const Case& c : cases) {
        for (int road = 0; road < 2; ++road) {
            SCOPED_TRACE(std::string(c.what) + (road ? ", queued" : ", direct"));
            Queued(road == 1);
            // With a part given, the source is Dressed(5) and slot 5 is then set to that part;
            // otherwise InCoat(5) puts the coat in slot 5.
            ZelI::IActor* source = c.part ? Dressed(5) : InCoat(5);
            ASSERT_NE(source, nullptr);
            if (c.part) {
                ASSERT_TRUE(source->SetBodyPart(5, c.part));
            }
            // The part came with its cloth companion.
            EXPECT_NE(LookAt(source).parts.at(14), "");
            // Slot 14 gets another cloth or is emptied, on the source only, before the copy is
            // made.
            if (c.cloth) {
                EXPECT_TRUE(source->SetBodyPart(14, c.cloth));
            } else {
                source->RemoveBodyPart(14);
            }
            // Dressed(2) is the CloneFrom target, so the copy starts with fewer parts than its
            // source.
            ZelI::IActor* copy = CopyOf(*source, c.modelClone ? nullptr : Dressed(2));
            ASSERT_NE(copy, nullptr);
            copy->Show();
            Queued(false);
            DrainWorker(*Render());
            // Both looks are taken after the drain in direct mode. Only the slot lists and draw
            // counts are compared here.
            const RoadLook own = LookAt(source);
            const RoadLook copied = LookAt(copy);
            EXPECT_EQ(copied.parts, own.parts);
            EXPECT_EQ(copied.drawn, own.drawn);
            copy->Release();
            source->Release();
            DrainWorker(*Render());
        }
    }
}


// A copy answers the settings of its source: its parts flag and its level of detail, whatever
// the copy had before.
TEST_F(ActorRoadsHostTest, ACopyAnswersTheSettingsOfItsSource) {
    struct Case {
        const char* what;
        std::uint8_t sourceFlag;
        std::uint8_t copyFlag;  // the flag the copy had before a CloneFrom
        bool modelClone;
    };
    // The CloneFrom target always starts with a flag other than the source's, so a copy keeping
    // its own would fail.
    const Case cases[] = {{"parts flag 0, CloneFrom", 0, 1, false},
                          {"parts flag 0, IModel::Clone", 0, 1, true},
                          {"parts flag 1 over a copy's 0, CloneFrom", 1, 0, false},
                          {"parts flag 5, CloneFrom", 5, 1, false}};
    for (const Case& c : cases) {
        for (int road = 0; road < 2; ++road) {
            SCOPED_TRACE(std::string(c.what) + (road ? ", queued" : ", direct"));
            Queued(road == 1);
            ZelI::IActor* source = InCoat(6);
            ASSERT_NE(source, nullptr);
            source->SetPartsFlag(c.sourceFlag);
            // Level 0.6 on the source; the copy's level is compared with it after the drain.
            source->SetLod(0.6f);
            ZelI::IActor* onto = c.modelClone ? nullptr : Dressed(2);
            if (onto)
                onto->SetPartsFlag(c.copyFlag);
            ZelI::IActor* copy = CopyOf(*source, onto);
            ASSERT_NE(copy, nullptr);
            Queued(false);
            DrainWorker(*Render());
            EXPECT_EQ(copy->GetPartsFlag(), source->GetPartsFlag());
            EXPECT_EQ(copy->GetLod(), source->GetLod());
            copy->Release();
            source->Release();
            DrainWorker(*Render());
        }
    }
}

// A copy of the newer character, by IModel::Clone or CloneFrom onto another newer character,
// wears its parts of either family and draws as it does where it stood.
TEST_F(ActorRoadsHostTest, ACopyOfTheNewerCharacterDrawsAsItsSource) {
    const auto newer = [this] {
        // Made from actor.act and shown. It is null when not made, which the ASSERTs below catch.
        ZelI::IActor* actor = Render()->CreateNewActor(
            (std::filesystem::current_path() / "actor.act").string().c_str(), 0);
        if (actor)
            actor->Show();
        return actor;
    };
    for (const bool modelClone : {true, false}) {
        for (int road = 0; road < 2; ++road) {
            SCOPED_TRACE(std::string(modelClone ? "IModel::Clone" : "CloneFrom") +
                         (road ? ", queued" : ", direct"));
            Queued(road == 1);
            ZelI::IActor* source = newer();
            ASSERT_NE(source, nullptr);
            // Slots 0 to 4 get .bp4 parts and slot 5 a .bp5, and slot 14 is emptied before the
            // copy is made.
            for (int n = 0; n < 5; ++n) {
                EXPECT_TRUE(source->SetBodyPart(n, ("part" + std::to_string(n) + ".bp4").c_str()));
            }
            EXPECT_TRUE(source->SetBodyPart(5, "part5.bp5"));
            source->RemoveBodyPart(14);
            // For CloneFrom the target is a second newer character.
            ZelI::IActor* copy = CopyOf(*source, modelClone ? nullptr : newer());
            ASSERT_NE(copy, nullptr);
            copy->Show();
            Queued(false);
            DrainWorker(*Render());
            // Each is drawn alone for its look: the copy is hidden while the source is read, then
            // the source is hidden while the copy is read. The frames compare one character at a
            // time in the same place.
            copy->Hide();
            const RoadLook own = LookAt(source);
            copy->Show();
            source->Hide();
            const RoadLook copied = LookAt(copy);
            EXPECT_EQ(copied.parts, own.parts);
            // The source must draw something, so equal counts cannot both be zero.
            EXPECT_GT(own.drawn, 0u);
            EXPECT_EQ(copied.drawn, own.drawn);
            std::size_t differing = 0;
            // Loops to the shorter frame; both are 3072 pixels when a window exists.
            for (std::size_t i = 0; i < own.frame.size() && i < copied.frame.size(); ++i)
                differing += own.frame[i] != copied.frame[i] ? 1 : 0;
            EXPECT_EQ(differing, 0u) << "pixels that differ";
            copy->Release();
            source->Release();
            DrainWorker(*Render());
        }
    }
}

// A host that asks twice for the same part of a character (a channel, a bone) holds
// what each call answered and gives each back when done with it: giving back the second leaves
// the first answering for its character, and giving back the first never reaches the next
// character's part, on both roads and for both kinds of character.
TEST_F(ActorRoadsHostTest, GivingBackASecondWrapperOfAPartLeavesTheFirstBound) {
    struct Row {
        const char* what;
        std::function<ZelI::IObject*(ZelI::IActor&)> get;
        // What the wrapper answers while bound; empty as an unbound one answers.
        std::function<std::string(ZelI::IObject&)> answer;
    };
    const auto channel = [](ZelI::IObject& o) -> std::string {
        // A bound channel answers 1 for an unknown name, an unbound one 0.
        auto& c = static_cast<ZelI::IAnimationChannel&>(o);
        return c.IsValid() && c.PlayAction("no such action", true) == 1 ? "bound" : "";
    };
    // A bone's or a material's name; an unbound wrapper's answer is empty.
    const auto named = [](const char* (*name)(ZelI::IObject&)) {
        return [name](ZelI::IObject& o) {
            const char* said = name(o);
            return std::string(o.IsValid() && said ? said : "");
        };
    };
    const Row rows[] = {
        {"channel 0", [](ZelI::IActor& a) { return a.GetChannel(0); }, channel},
        {"channel 3", [](ZelI::IActor& a) { return a.GetChannel(3); }, channel},
        {"bone 1",
         [](ZelI::IActor& a) -> ZelI::IObject* {
             ZelI::ISkeleton* skeleton = a.GetSkeleton();
             return skeleton ? skeleton->GetBone(1) : nullptr;
         },
         named([](ZelI::IObject& o) { return static_cast<ZelI::IBone&>(o).GetName(); })},
    };
    // Built once, so the string whose c_str each make passes outlives every call.
    const std::string description = (std::filesystem::current_path() / "actor.act").string();
    // A character of the kind wearing its first part.
    const auto make = [&](bool newer) {
        // The older kind comes from CreateRecipeActor. The newer kind comes from CreateNewActor,
        // wearing part0.bp4 in slot 0.
        if (!newer)
            return CreateRecipeActor();
        ZelI::IActor* actor = Render()->CreateNewActor(description.c_str(), 0);
        if (actor) {
            EXPECT_TRUE(actor->SetBodyPart(0, "part0.bp4"));
        }
        return actor;
    };
    // 2 kinds by 2 modes by 3 rows makes 12 runs, each with its own two characters and a drain at
    // the end.
    for (const bool newer : {false, true}) {
        for (const bool queued : {false, true}) {
            for (const Row& row : rows) {
                SCOPED_TRACE(std::string(row.what) + (newer ? ", newer character" : ", actor") +
                             (queued ? ", queued" : ", direct"));
                ZelI::IActor* actor = make(newer);
                ASSERT_NE(actor, nullptr);
                ZelI::IObject* first = row.get(*actor);
                ASSERT_NE(first, nullptr);
                const std::string answer = row.answer(*first);
                // The first wrapper must answer something while bound, so later checks compare
                // against a non-empty answer.
                ASSERT_NE(answer, "");
                ZelI::IObject* second = row.get(*actor);
                ASSERT_NE(second, nullptr);
                // Only the release runs in the mode under test; the mode is switched off at once,
                // so the checks run direct.
                Queued(queued);
                second->Release();
                Queued(false);
                EXPECT_EQ(row.answer(*first), answer);
                // A second character of the same kind is made while first is still held. After
                // first is given back, other, the same part on next, must still answer as the
                // first did.
                ZelI::IActor* next = make(newer);
                ASSERT_NE(next, nullptr);
                ZelI::IObject* other = row.get(*next);
                ASSERT_NE(other, nullptr);
                Queued(queued);
                first->Release();
                Queued(false);
                EXPECT_EQ(row.answer(*other), answer);
                other->Release();
                next->Release();
                // The first character is released last, after both its wrappers and the next
                // character.
                actor->Release();
                DrainWorker(*Render());
            }
        }
    }
}

}  // namespace
}  // namespace ZelTest
