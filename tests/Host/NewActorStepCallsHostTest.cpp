// The newer character's host calls made while a queued part load of it has run its loading step
// and waits for the host's thread to take the part: each call ends the character as the same call
// made after the same part set at once does (direct mode), whatever family the part is of.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Core/EnginePaths.h"
#include "Entity/Character/Actor.h"
#include "Entity/Character/PinchState.h"
#include "Host/RCInterfaceImpl.h"
#include "Interface/IActor.h"
#include "Interface/IAnimationChannel.h"
#include "Interface/IGlobalEnvironment.h"
#include "Interface/IProxyFactory.h"
#include "Interface/ZelEngine.h"
#include "modelgen/ActorRecipe.h"
#include "tests/Host/ActorGeometryEntries.h"
#include "tests/Host/PinchConfigFiles.h"
#include "tests/Host/WorkerFrameFixture.h"

namespace ZelTest {
namespace {

// What a host can tell of the newer character once the queue is drained.
struct StepLook {
    // One name per slot of the unwrapped actor, kSlotCount entries; the list stays empty when the
    // handle does not unwrap to a Zel::Actor.
    std::vector<std::string> parts;  // the file each slot wears
    // Two entries: what ListedPartMeshes reports for the loaded part's name in slot 5, then for
    // "_cloth.bp" in slot 14.
    std::vector<std::uint32_t> listed;  // the actor geometry's meshes of the loaded part, its cloth
    // Sixteen floats when the actor gives a matrix for the recipe's "Bip01 Head" index, otherwise
    // empty.
    std::vector<float> head;            // the head bone's world matrix
    float lod = 0.0f;
    // IsFinished and GetPlayTime joined by a space through std::to_string, e.g. a finished channel
    // at 1.2 s reads "1 1.200000"; empty when GetChannel(1) gives null.
    std::string channel;  // channel 1: finished, time
    unsigned long long drawn = 0;
    // The top-left 64 x 48 block read row by row, 3072 values, or none when the fixture has no
    // window.
    std::vector<unsigned long> frame;  // that frame's pixels
};

// Queued-part fixture that also writes the second part set and a cloth file, and holds a proxy
// factory whose global config carries the pinch rules the copy test relies on.
class NewActorStepCallsTest : public QueuedPartFrameTest {
protected:
    void SetUp() override {
        // The base SetUp runs first so the files written next land where the base fixture works.
        QueuedPartFrameTest::SetUp();
        WriteSecondParts();
        ASSERT_TRUE(ZelModelGen::WriteClothGeometryFile(ZelModelGen::ClothModel())
                        .Save("part5_cloth.bp4"));
        // The factory must exist before its global environment's config can take the pinch file; a
        // failed ASSERT here ends SetUp before the pinch is loaded.
        factory_.reset(CreateIProxyFactory());
        ASSERT_TRUE(factory_);
        // The single pinch op moves the head bone's local y between -0.2 and 0.3, which is why
        // head matrices are compared after pinches.
        ASSERT_TRUE(LoadFemalePinch(
            *factory_->GetGlobalEnvironment()->GetGlobalConfig(),
            "<pinchop id=\"STATURE_HEIGHT\"><bone name=\"Bip01 Head\"><property>localPos.y"
            "</property><min>-0.2</min><max>0.3</max></bone></pinchop>"));
    }
    // Undone in reverse of SetUp: the factory goes, the pinch configuration is reset so no later
    // test inherits it, then the base fixture tears down.
    void TearDown() override {
        factory_.reset();
        Zel::PinchState::ResetConfiguration();
        QueuedPartFrameTest::TearDown();
    }
    // The newer character wearing ".bp4" parts 0 to 4, shown; null when it is not made.
    ZelI::IActor* Newer() {
        // Made with 1 as its second argument, the value the copy test treats as "the same sex"; 0
        // there gives the other.
        ZelI::IActor* actor = Render()->CreateNewActor(
            (std::filesystem::current_path() / "actor.act").string().c_str(), 1);
        // The loop does not run when the actor is null; slots from 5 up stay empty so each test
        // decides what slot 5 wears.
        for (int n = 0; actor && n < 5; ++n)
            EXPECT_TRUE(actor->SetBodyPart(n, ("part" + std::to_string(n) + ".bp4").c_str()));
        if (actor)
            actor->Show();
        return actor;
    }
    // The part set in queued mode, as a host switches it (DoCommand 17), then direct mode again.
    bool SetQueued(ZelI::IActor& actor, std::int32_t slot, const char* part) {
        Render()->DoCommand(17, "true", 0, nullptr, 0);
        const bool set = actor.SetBodyPart(slot, part);
        Render()->DoCommand(17, "false", 0, nullptr, 0);
        return set;
    }
    // Gathers everything the two roads are compared on, after the caller has drained the queue.
    StepLook LookAt(ZelI::IActor* actor, const std::string& part) {
        StepLook look;
        const Zel::Actor* impl = Zel::UnwrapInterface<Zel::Actor>(actor);
        for (std::uint32_t s = 0; impl && s < Zel::Actor::kSlotCount; ++s)
            look.parts.push_back(impl->GetBodyPartName(s));
        // The part name selects which meshes ListedPartMeshes looks for in slot 5; the cloth entry
        // looks at slot 14.
        look.listed = {ListedPartMeshes(*actor, part, 5),
                       ListedPartMeshes(*actor, "_cloth.bp", 14)};
        look.lod = actor->GetLod();
        // The channel handle is released after reading, as every GetChannel caller in this file
        // does.
        if (ZelI::IAnimationChannel* channel = actor->GetChannel(1)) {
            look.channel = std::to_string(channel->IsFinished()) + " " +
                           std::to_string(channel->GetPlayTime());
            channel->Release();
        }
        // The pieces are counted before the window is read, so the pixels are those of the frame
        // this call drew.
        look.drawn = DrawnPieces(actor);
        const std::shared_ptr<Win32Window> window = Window();
        for (UINT y = 0; window && y < 48; ++y)
            for (UINT x = 0; x < 64; ++x) look.frame.push_back(window->Pixel(x, y));
        // GetBoneWorldMatrix may give null; the loop condition then leaves head empty instead of
        // reading through it.
        const float* m = actor->GetBoneWorldMatrix(
            static_cast<std::uint32_t>(ZelModelGen::ActorBoneIndex("Bip01 Head")));
        for (int i = 0; m && i < 16; ++i) look.head.push_back(m[i]);
        return look;
    }

    std::unique_ptr<ZelI::IProxyFactory> factory_;
};

// Each call is made twice: after slot 5 was set at once (direct road), and after SetBodyPartEx
// plus RunFirstStep left the part loaded but not yet taken (queued road); both roads must end with
// the same look.
TEST_F(NewActorStepCallsTest, ACallBetweenAQueuedPartsStepsEndsAsAfterTheSamePartSetAtOnce) {
    struct Call {
        const char* what;
        // The second actor is a separately made newer character used as the other side of the
        // clone calls.
        std::function<void(ZelI::IActor& actor, ZelI::IActor& source)> call;
    };
    const Call calls[] = {
        {"nothing", [](ZelI::IActor&, ZelI::IActor&) {}},
        {"the part taken off", [](ZelI::IActor& a, ZelI::IActor&) { a.RemoveBodyPart(5); }},
        {"the cloth slot emptied", [](ZelI::IActor& a, ZelI::IActor&) { a.RemoveBodyPart(14); }},
        {"another part set at once",
         [](ZelI::IActor& a, ZelI::IActor&) { EXPECT_TRUE(a.SetBodyPart(5, "part6.bp4")); }},
        {"a clone of another",
         [](ZelI::IActor& a, ZelI::IActor& s) { EXPECT_EQ(a.CloneFrom(&s), 1); }},
        {"materials rebuilt", [](ZelI::IActor& a, ZelI::IActor&) { a.RebuildMaterials(); }},
        {"cloth rebuilt", [](ZelI::IActor& a, ZelI::IActor&) { a.RebuildCloth(); }},
        {"a pinch", [](ZelI::IActor& a, ZelI::IActor&) { a.SetPinchValue(0, 1.0f); }},
        {"a level at once", [](ZelI::IActor& a, ZelI::IActor&) { a.SetLod(0.6f); }},
        {"a level queued", [](ZelI::IActor& a, ZelI::IActor&) { a.SetLodAsyn(0.6f, 0); }},
        {"a bone-scale preset",
         [](ZelI::IActor& a, ZelI::IActor&) { a.ApplyBoneScalePreset("none"); }},
        {"the parts flag off", [](ZelI::IActor& a, ZelI::IActor&) { a.SetPartsFlag(0); }},
        {"another slot set at once",
         [](ZelI::IActor& a, ZelI::IActor&) { EXPECT_TRUE(a.SetBodyPart(6, "part6.bp5")); }},
        {"another slot set in queued mode",
         [this](ZelI::IActor& a, ZelI::IActor&) { EXPECT_TRUE(SetQueued(a, 6, "part6.bp5")); }},
        {"the slot set in queued mode",
         [this](ZelI::IActor& a, ZelI::IActor&) { EXPECT_TRUE(SetQueued(a, 5, "part6.bp4")); }},
        {"another slot taken off", [](ZelI::IActor& a, ZelI::IActor&) { a.RemoveBodyPart(2); }},
        {"a clone of another wearing the part",
         [](ZelI::IActor& a, ZelI::IActor& s) {
             // The source first wears the part itself, so the clone brings a part of the same file
             // the queued load is still delivering.
             EXPECT_TRUE(s.SetBodyPart(5, "part5.bp5"));
             EXPECT_EQ(a.CloneFrom(&s), 1);
         }},
        {"a copy made and given back",
         [](ZelI::IActor& a, ZelI::IActor&) {
             ZelI::IModel* copy = a.Clone();
             EXPECT_NE(copy, nullptr);
             if (copy)
                 copy->Release();
         }},
        {"the walk played",
         [](ZelI::IActor& a, ZelI::IActor&) {
             ZelI::IAnimationChannel* channel = a.GetChannel(1);
             ASSERT_NE(channel, nullptr);
             EXPECT_EQ(channel->PlayAction("walk", true), 0);
             channel->Release();
         }},
        {"a one-shot played to its end",
         [](ZelI::IActor& a, ZelI::IActor&) {
             ZelI::IAnimationChannel* channel = a.GetChannel(1);
             ASSERT_NE(channel, nullptr);
             EXPECT_EQ(channel->PlayAction("walk", false), 0);
             channel->Release();
             // Two seconds moves the non-looping walk on before the four common steps add 1.2 s
             // more.
             a.UpdateFrame(2.0f);
         }},
        {"a sequence played",
         [](ZelI::IActor& a, ZelI::IActor&) {
             ZelI::IAnimationChannel* channel = a.GetChannel(1);
             ASSERT_NE(channel, nullptr);
             const char* names[] = {"walk", "idle"};
             channel->PlaySequence(names, 2, false);
             channel->Release();
         }},
        {"moved", [](ZelI::IActor& a, ZelI::IActor&) {
             const float to[3] = {0.5f, 0.25f, 0.0f};
             a.SetPosition(to);
         }},
        {"its source cloned from it",
         [](ZelI::IActor& a, ZelI::IActor& s) { EXPECT_EQ(s.CloneFrom(&a), 1); }},
    };
    // Twenty-three calls, two part families and physics off and on make 92 comparisons, each from
    // two freshly made pairs of characters.
    for (const int physics : {0, 1}) {
    // Physics is set per pass and put back to off once all passes have run.
    Render()->SetPhysicsEnabled(physics);
    for (const char* part : {"part5.bp5", "part5.bp4"}) {
        for (const Call& c : calls) {
            StepLook seen[2];
            for (int road = 0; road < 2; ++road) {
                SCOPED_TRACE(std::string(part) + ", " + c.what + (road ? ", queued" : ", direct") +
                             (physics ? ", physics" : ""));
                ZelI::IActor* source = Newer();
                ZelI::IActor* actor = Newer();
                ASSERT_NE(source, nullptr);
                ASSERT_NE(actor, nullptr);
                // A zero step on both roads before the part is set, so neither road's first update
                // happens at a different point.
                actor->UpdateFrame(0.0f);
                if (road == 0) {
                    EXPECT_TRUE(actor->SetBodyPart(5, part));
                } else {
                    // A positive id means the load was queued; RunFirstStep then runs only its
                    // loading step, leaving the part waiting for the host's thread.
                    const std::int32_t id = actor->SetBodyPartEx(5, part, 0);
                    ASSERT_GT(id, 0);
                    RunFirstStep(static_cast<std::uint32_t>(id));
                }
                // On the direct road the call meets a character that already wears the part; on
                // the queued road it falls between the load's steps.
                c.call(*actor, *source);
                // A draw while the part still waits, before the drain hands it over, so a draw in
                // that window is part of what both roads go through.
                DrawnPieces(actor);
                DrainWorker(*Render());
                // Four steps of 0.3 s give 1.2 s of play time, which the channel text records.
                for (int step = 0; step < 4; ++step) actor->UpdateFrame(0.3f);
                // The source is hidden so the counted pieces and read pixels come from the
                // character under test.
                source->Hide();
                seen[road] = LookAt(actor, part);
                actor->Release();
                source->Release();
                // A second drain after both releases so no task of this pass is left for the next
                // one.
                DrainWorker(*Render());
            }
            SCOPED_TRACE(std::string(part) + ", " + c.what + (physics ? ", physics" : ""));

            EXPECT_EQ(seen[1].parts, seen[0].parts);
            EXPECT_EQ(seen[1].lod, seen[0].lod);
            EXPECT_EQ(seen[1].channel, seen[0].channel);
            EXPECT_EQ(seen[1].drawn, seen[0].drawn);
            EXPECT_EQ(seen[1].head, seen[0].head);
            // Pixels are compared only over the length both frames share; an empty frame on either
            // side compares nothing.
            std::size_t differing = 0;
            for (std::size_t i = 0; i < seen[0].frame.size() && i < seen[1].frame.size(); ++i)
                differing += seen[1].frame[i] != seen[0].frame[i] ? 1 : 0;
            EXPECT_EQ(differing, 0u) << "pixels that differ";
        }
    }
    }
    Render()->SetPhysicsEnabled(0);
}

// The newer character's part sets answer alike and leave the same slots in direct and in queued
// mode, whatever family, slot or name the host gives.
TEST_F(NewActorStepCallsTest, PartSetsAnswerAlikeOnBothRoads) {
    struct Set {
        std::int32_t slot;
        const char* name;
    };
    // Repeats, missing files, an empty name, an upper-case name, slots 14, 17 and 18 and all three
    // extensions; each answer and every slot name after it must match between modes.
    const Set sets[] = {
        {5, "part5.bp4"}, {5, "part5.bp4"}, {5, "part5.bp5"}, {5, "part5.bp5"},
        {5, "part5.bp3"}, {6, "part6.bp3"}, {14, "part5_cloth.bp5"}, {14, "part5.bp4"},
        {5, "missing5.bp4"}, {5, "missing5.bp5"}, {2, ""}, {17, "part8.bp4"},
        {18, "part8.bp4"}, {6, "PART6.BP4"}, {7, "part7.bp5"}, {7, "part7.bp4"},
        {0, "part0.bp5"}, {0, "part0.bp4"},
    };
    // One line per set, "slot name: answer [slot names...]", then a final count of drawn pieces.
    std::vector<std::string> seen[2];
    for (int road = 0; road < 2; ++road) {
        ZelI::IActor* actor = Newer();
        ASSERT_NE(actor, nullptr);
        // Queued mode stays on for the whole list on the second road, and is switched off before
        // the drain.
        Render()->DoCommand(17, road ? "true" : "false", 0, nullptr, 0);
        for (const Set& set : sets) {
            std::string answer = std::to_string(set.slot) + " " + set.name + ": " +
                                 (actor->SetBodyPart(set.slot, set.name) ? "true" : "false");
            const Zel::Actor* impl = Zel::UnwrapInterface<Zel::Actor>(actor);
            for (std::uint32_t s = 0; s < Zel::Actor::kSlotCount; ++s)
                answer += " [" + impl->GetBodyPartName(s) + "]";
            seen[road].push_back(answer);
        }
        Render()->DoCommand(17, "false", 0, nullptr, 0);
        DrainWorker(*Render());
        // Counted after the drain, so pieces from queued loads are included.
        seen[road].push_back("drawn " + std::to_string(DrawnPieces(actor)));
        actor->Release();
        DrainWorker(*Render());
    }
    // Sizes are asserted first; the per-line check then names the first set whose text differs.
    ASSERT_EQ(seen[1].size(), seen[0].size());
    for (std::size_t i = 0; i < seen[0].size(); ++i)
        EXPECT_EQ(seen[1][i], seen[0][i]);
}

// A newer character released while its queued part waits for the host's thread, or a copy of it
// made then: the part reaches no one, and the next character the pool hands out draws as a new
// one.
TEST_F(NewActorStepCallsTest, AReleaseBetweenAQueuedPartsStepsLeavesTheNextCharacterNew) {
    for (const int physics : {0, 1}) {
        Render()->SetPhysicsEnabled(physics);
        for (const char* part : {"part5.bp5", "part5.bp4"}) {
            SCOPED_TRACE(std::string(part) + (physics ? ", physics" : ""));
            ZelI::IActor* actor = Newer();
            ASSERT_NE(actor, nullptr);
            const std::int32_t id = actor->SetBodyPartEx(5, part, 0);
            ASSERT_GT(id, 0);
            RunFirstStep(static_cast<std::uint32_t>(id));
            // Clone returns an IModel; the cast gives the actor interface the later calls need.
            auto* copy = dynamic_cast<ZelI::IActor*>(actor->Clone());
            ASSERT_NE(copy, nullptr);
            // The source goes while its part still waits; only the copy made between the steps
            // remains.
            actor->Release();
            DrawnPieces(copy);
            // The drain lets the waiting load finish after its owner is gone.
            DrainWorker(*Render());
            // Made first after the release, so it is the character the test heading expects the
            // pool to hand out next; fresh is made second as the reference.
            ZelI::IActor* recycled = Newer();
            ZelI::IActor* fresh = Newer();
            ASSERT_NE(recycled, nullptr);
            ASSERT_NE(fresh, nullptr);
            const auto parts = [](ZelI::IActor* a) {
                std::vector<std::string> worn;
                for (std::uint32_t s = 0; s < Zel::Actor::kSlotCount; ++s)
                    worn.push_back(Zel::UnwrapInterface<Zel::Actor>(a)->GetBodyPartName(s));
                return worn;
            };
            // Both must wear just parts 0 to 4, as a new character does, with nothing in slot 5
            // from the abandoned load.
            EXPECT_EQ(parts(recycled), parts(fresh));
            EXPECT_EQ(parts(copy), parts(fresh));
            // Each piece count is taken with the other two characters hidden, so the three counts
            // can be compared with each other.
            copy->Hide();
            fresh->Hide();
            const ULONGLONG drawn = DrawnPieces(recycled);
            recycled->Hide();
            fresh->Show();
            EXPECT_EQ(drawn, DrawnPieces(fresh));
            fresh->Hide();
            copy->Show();
            EXPECT_EQ(DrawnPieces(copy), drawn);
            copy->Release();
            recycled->Release();
            fresh->Release();
            DrainWorker(*Render());
        }
    }
    Render()->SetPhysicsEnabled(0);
}

// A change to the newer character made between a pipe's processing and its draw leaves that frame
// drawing what it processed; the changes of the parts and their copies show from the next frame.
TEST_F(NewActorStepCallsTest, AChangeInsideTheFrameLeavesTheFrameWhatItProcessed) {
    struct Change {
        const char* what;
        std::function<void(ZelI::IActor& actor, ZelI::IActor& other)> change;
    };
    const Change changes[] = {
        {"every part taken off",
         [](ZelI::IActor& a, ZelI::IActor&) {
             // Slots 0 to 17, every slot the changes here touch.
             for (int n = 0; n < 18; ++n) a.RemoveBodyPart(n);
         }},
        {"the cloth slot emptied", [](ZelI::IActor& a, ZelI::IActor&) { a.RemoveBodyPart(14); }},
        {"a part set to a newer file",
         [](ZelI::IActor& a, ZelI::IActor&) { EXPECT_TRUE(a.SetBodyPart(5, "part6.bp4")); }},
        {"a part set to the other family",
         [](ZelI::IActor& a, ZelI::IActor&) { EXPECT_TRUE(a.SetBodyPart(0, "part0.bp5")); }},
        {"a part set to a file that does not load",
         [](ZelI::IActor& a, ZelI::IActor&) { EXPECT_FALSE(a.SetBodyPart(5, "missing5.bp5")); }},
        {"a part set in queued mode",
         [this](ZelI::IActor& a, ZelI::IActor&) { EXPECT_TRUE(SetQueued(a, 5, "part6.bp4")); }},
        {"copied from a character wearing fewer parts",
         [](ZelI::IActor& a, ZelI::IActor& o) { EXPECT_EQ(a.CloneFrom(&o), 1); }},
        {"materials rebuilt", [](ZelI::IActor& a, ZelI::IActor&) { a.RebuildMaterials(); }},
        {"cloth rebuilt", [](ZelI::IActor& a, ZelI::IActor&) { a.RebuildCloth(); }},
        {"a level of detail", [](ZelI::IActor& a, ZelI::IActor&) { a.SetLod(0.5f); }},
        {"queued parts taken",
         [this](ZelI::IActor& a, ZelI::IActor&) {
             EXPECT_GT(a.SetBodyPartEx(5, "part5.bp4", 0), 0);
             EXPECT_GT(a.SetBodyPartEx(6, "part7.bp5", 0), 0);
             EXPECT_GT(a.SetBodyPartEx(0, "part0.bp5", 0), 0);
             // The drain inside the change lets the three queued loads be taken while the frame is
             // still open.
             DrainWorker(*Render());
         }},
    };
    for (const int physics : {0, 1}) {
        Render()->SetPhysicsEnabled(physics);
        for (const Change& c : changes) {
            SCOPED_TRACE(std::string(c.what) + (physics ? ", physics" : ""));
            ZelI::IActor* actor = Newer();
            // The other character wears only part 0, fewer parts than the actor, for the copy
            // change.
            ZelI::IActor* other = Render()->CreateNewActor(
                (std::filesystem::current_path() / "actor.act").string().c_str(), 1);
            ASSERT_NE(actor, nullptr);
            ASSERT_NE(other, nullptr);
            EXPECT_TRUE(other->SetBodyPart(0, "part0.bp4"));
            EXPECT_TRUE(actor->SetBodyPart(5, "part5.bp5"));
            EXPECT_TRUE(actor->SetBodyPart(6, "part6.bp5"));
            actor->UpdateFrame(0.016f);
            // Counts the draw calls of one pipe frame; the third PipeFrame argument runs after the
            // pipe is processed and before it is drawn.
            const auto frameDraws = [&](const std::function<void()>& processed) {
                const ULONGLONG before = DrawCalls();
                PipeFrame([&] { Render()->PushToPipe(actor); }, nullptr, processed);
                return DrawCalls() - before;
            };
            // A frame with no change sets the count; more than five calls shows the dressed actor
            // was drawn at all.
            const ULONGLONG calls = frameDraws({});
            ASSERT_GT(calls, 5u);
            // The changed frame must draw exactly what the unchanged frame drew.
            EXPECT_EQ(frameDraws([&] { c.change(*actor, *other); }), calls);
            // One more update and frame so the change reaches a full frame before the actor is
            // released; its count is not checked.
            actor->UpdateFrame(0.016f);
            frameDraws({});
            actor->Release();
            other->Release();
            DrainWorker(*Render());
        }
    }
    Render()->SetPhysicsEnabled(0);
}

// A part set at once into a slot linked to the slot a queued load fills (parts 3 and 4 link to
// each other) loads the linked part again; the queued part, taken afterwards, is listed in the
// actor geometry and survives a collection as the same sets made at once do.
TEST_F(NewActorStepCallsTest, APartLoadedAgainBesideAQueuedLinkedPartLeavesItWhole) {
    // Parts 3 and 4 written as ".bp3" files from the recipe's own parts 3 and 4.
    ASSERT_TRUE(ZelModelGen::WriteBodyPartFile(ZelModelGen::ActorBodyPart(3)).Save("other3.bp3"));
    ASSERT_TRUE(ZelModelGen::WriteBodyPartFile(ZelModelGen::ActorBodyPart(4)).Save("other4.bp3"));
    std::vector<std::string> seen[2];
    for (int road = 0; road < 2; ++road) {
        SCOPED_TRACE(road ? "queued" : "direct");
        ZelI::IActor* actor = Dressed(9);
        ASSERT_NE(actor, nullptr);
        if (road == 0) {
            // Direct road: slot 4 set at once, before slot 3.
            EXPECT_TRUE(actor->SetBodyPart(4, "other4.bp3"));
        } else {
            // Queued road: slot 4's load is left waiting between its steps when slot 3 is set at
            // once.
            const std::int32_t id = actor->SetBodyPartEx(4, "other4.bp3", 0);
            ASSERT_GT(id, 0);
            RunFirstStep(static_cast<std::uint32_t>(id));
        }
        EXPECT_TRUE(actor->SetBodyPart(3, "other3.bp3"));
        DrainWorker(*Render());
        // Resources are collected after the drain, so the compared look is what survives a
        // collection.
        Render()->CollectResources();
        const Zel::Actor* impl = Zel::UnwrapInterface<Zel::Actor>(actor);
        for (std::uint32_t s = 0; s < Zel::Actor::kSlotCount; ++s)
            seen[road].push_back(impl->GetBodyPartName(s));
        // The count for the queued part's file in slot 4, compared with the count the direct road
        // gets.
        seen[road].push_back("listed " + std::to_string(ListedPartMeshes(*actor, "other4.bp3", 4)));
        seen[road].push_back("drawn " + std::to_string(DrawnPieces(actor)));
        actor->Release();
        DrainWorker(*Render());
    }
    EXPECT_EQ(seen[1], seen[0]);
}

// A copy of the newer character, made while a queued part of its source waits or not, stands as
// its source stands: the pinch and the bone scales the host gave the source hold on the copy,
// whatever sex the character it was copied onto had.
TEST_F(NewActorStepCallsTest, ACopyStandsAsItsPinchedAndScaledSource) {
    enum class Copy { Clone, OntoSameSex, OntoOtherSex };
    const struct {
        const char* what;
        Copy copy;
        bool loading;
    } cases[] = {
        {"IModel::Clone", Copy::Clone, false},
        {"CloneFrom onto the same sex", Copy::OntoSameSex, false},
        {"CloneFrom onto the other sex", Copy::OntoOtherSex, false},
        {"IModel::Clone while a part loads", Copy::Clone, true},
        {"CloneFrom onto the other sex while a part loads", Copy::OntoOtherSex, true},
    };
    // Head is moved by the pinch config from SetUp; Spine1 receives the bone scale.
    const std::uint32_t head = static_cast<std::uint32_t>(ZelModelGen::ActorBoneIndex("Bip01 Head"));
    const std::uint32_t spine =
        static_cast<std::uint32_t>(ZelModelGen::ActorBoneIndex("Bip01 Spine1"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ZelI::IActor* source = Newer();
        ASSERT_NE(source, nullptr);
        source->SetPinchValue(0, 1.0f);
        // Scale 1.5 and 0.5 on the first two axes, 0 on the third, given to Spine1.
        const float scale[3] = {1.5f, 0.5f, 0.0f};
        source->ApplyBoneScale(scale, "Bip01 Spine1");
        // With loading set, the copy is made while slot 5's queued load waits on the source.
        if (c.loading) {
            const std::int32_t id = source->SetBodyPartEx(5, "part5.bp5", 0);
            ASSERT_GT(id, 0);
            RunFirstStep(static_cast<std::uint32_t>(id));
        }
        ZelI::IActor* copy = nullptr;
        if (c.copy == Copy::Clone) {
            copy = dynamic_cast<ZelI::IActor*>(source->Clone());
        } else {
            // 1 matches the value Newer uses, 0 gives the other sex the CloneFrom case names.
            copy = Render()->CreateNewActor(
                (std::filesystem::current_path() / "actor.act").string().c_str(),
                c.copy == Copy::OntoSameSex ? 1 : 0);
            if (copy) {
                EXPECT_EQ(copy->CloneFrom(source), 1);
            }
        }
        ASSERT_NE(copy, nullptr);
        // The waiting load is handed over before the comparison; afterwards the source's slot 5 is
        // taken off again when it was loading.
        DrainWorker(*Render());
        if (c.loading)
            source->RemoveBodyPart(5);
        // One 0.1 s step each, so both world matrices come from an update made with the same step.
        for (ZelI::IActor* a : {source, copy}) a->UpdateFrame(0.1f);
        for (const std::uint32_t bone : {head, spine}) {
            const float* own = source->GetBoneWorldMatrix(bone);
            const float* copied = copy->GetBoneWorldMatrix(bone);
            // Every one of the 16 elements of both bones must agree within 1e-5.
            for (int i = 0; i < 16; ++i) EXPECT_NEAR(copied[i], own[i], 1e-5f) << bone << " " << i;
        }
        // Zeroed so an unwritten element compares as 0 on both sides.
        float ownScale[3] = {}, copiedScale[3] = {};
        source->GetBoneScale(spine, ownScale);
        copy->GetBoneScale(spine, copiedScale);
        for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(copiedScale[i], ownScale[i]) << i;
        copy->Release();
        source->Release();
        DrainWorker(*Render());
    }
}

// A snapshot of the newer character taken while a queued part of it waits for the host's thread,
// in either mode: it is drawn (1) and pictures what the character wears then, as a twin wearing
// the same parts is pictured; the part is taken afterwards.
TEST_F(NewActorStepCallsTest, ASnapshotBetweenAQueuedPartsStepsPicturesWhatIsWorn) {
    // The snapshot templates are written under the resources root, with their output folder
    // created first.
    const std::filesystem::path resources = Zel::GetResourcesRoot();
    std::filesystem::create_directories(resources / "media/shaders/role/output");
    for (const ZelModelGen::RecipeFile& f : ZelModelGen::ActorTemplateFiles())
        ASSERT_TRUE(f.file.Save((resources / f.name).string())) << f.name;
    static constexpr float kBackdrop[4] = {0.1f, 0.2f, 0.3f, 1.0f};
    // The result is the drawn value as text followed by the PNG's bytes, so one string equality
    // checks both the answer and the picture.
    const auto picture = [](ZelI::IActor& a, const std::string& file) {
        const std::int32_t drawn =
            a.RenderSnapshot(32, 32, 0, reinterpret_cast<std::intptr_t>(kBackdrop), 0, 0, 0,
                             reinterpret_cast<std::intptr_t>(file.c_str()));
        std::ifstream in(file, std::ios::binary);
        return std::to_string(drawn) + std::string(std::istreambuf_iterator<char>(in), {});
    };
    // The mode is switched only around the first snapshot; the load itself is always started
    // outside it.
    for (const bool queued : {false, true}) {
        for (const std::int32_t slot : {0, 5}) {
            const std::string part = "part" + std::to_string(slot) + ".bp5";
            SCOPED_TRACE(part + (queued ? ", queued mode" : ", direct mode"));
            ZelI::IActor* actor = Newer();
            ZelI::IActor* twin = Newer();
            ASSERT_NE(actor, nullptr);
            ASSERT_NE(twin, nullptr);
            actor->UpdateFrame(0.0f);
            twin->UpdateFrame(0.0f);
            // Slot 0 or slot 5 receives the ".bp5" part through a queued load stopped after its
            // first step.
            const std::int32_t id = actor->SetBodyPartEx(slot, part.c_str(), 0);
            ASSERT_GT(id, 0);
            RunFirstStep(static_cast<std::uint32_t>(id));
            Render()->DoCommand(17, queued ? "true" : "false", 0, nullptr, 0);
            const std::string during = picture(*actor, "during.png");
            Render()->DoCommand(17, "false", 0, nullptr, 0);
            EXPECT_EQ(during.substr(0, 1), "1");
            const std::string worn = Zel::UnwrapInterface<Zel::Actor>(actor)->GetBodyPartName(
                static_cast<std::uint32_t>(slot));
            // The twin takes the part only if the actor already names it at snapshot time, so the
            // twin wears what the actor wore then.
            if (worn == part) {
                EXPECT_TRUE(twin->SetBodyPart(slot, part.c_str()));
            }
            EXPECT_EQ(during, picture(*twin, "twin.png"));
            DrainWorker(*Render());
            // After the drain the slot names the queued part, however the snapshot went.
            EXPECT_EQ(Zel::UnwrapInterface<Zel::Actor>(actor)->GetBodyPartName(
                          static_cast<std::uint32_t>(slot)),
                      part);
            // Set again so the twin surely wears the part before both after-pictures are compared.
            EXPECT_TRUE(twin->SetBodyPart(slot, part.c_str()));
            EXPECT_EQ(picture(*actor, "after.png"), picture(*twin, "twin.png"));
            actor->Release();
            twin->Release();
            DrainWorker(*Render());
        }
    }
}

// The renderer's own calls made while a queued part of the newer character waits for the host's
// thread: a cancel puts nothing on, ReleaseAllEntities leaves the wrapper unbound, and StopWorker
// ends the load with the part worn as a set made at once wears it.
TEST_F(NewActorStepCallsTest, RendererCallsBetweenAQueuedPartsStepsEndItWholeOrNotAtAll) {
    enum class Call { Cancel, ReleaseAll, StopWorker };
    // The loading thread, once stopped, takes no further load: its row comes last.
    const struct {
        const char* what;
        Call call;
        const char* part;
    } calls[] = {
        {"cancelled", Call::Cancel, "part5.bp5"},
        {"cancelled", Call::Cancel, "part5.bp4"},
        {"every entity released", Call::ReleaseAll, "part5.bp5"},
        {"every entity released", Call::ReleaseAll, "part5.bp4"},
        {"the loading thread stopped", Call::StopWorker, "part5.bp5"},
    };
    // The inner block holds one row's work; continue ends the released-entities rows early.
    for (const auto& c : calls) {
        {
            const char* part = c.part;
            SCOPED_TRACE(std::string(part) + ", " + c.what);
            ZelI::IActor* actor = Newer();
            ASSERT_NE(actor, nullptr);
            const std::int32_t id = actor->SetBodyPartEx(5, part, 0);
            ASSERT_GT(id, 0);
            RunFirstStep(static_cast<std::uint32_t>(id));
            if (c.call == Call::Cancel) {
                // The cancel of a load stopped between its steps is expected to answer 2.
                EXPECT_EQ(Render()->CancelTask(static_cast<std::uint32_t>(id), nullptr), 2);
            } else if (c.call == Call::ReleaseAll) {
                // After ReleaseAllEntities the wrapper answers IsValid false but still has to be
                // released by the host.
                Render()->ReleaseAllEntities();
            } else {
                // Expected to answer 0; the rows are ordered so no load is queued after this one.
                EXPECT_EQ(Render()->StopWorker(0), 0);
            }
            DrainWorker(*Render());
            if (c.call == Call::ReleaseAll) {
                EXPECT_FALSE(actor->IsValid());
                actor->Release();
                continue;
            }
            const Zel::Actor* impl = Zel::UnwrapInterface<Zel::Actor>(actor);
            ASSERT_NE(impl, nullptr);
            // Only a stopped loading thread leaves the part worn; a cancel leaves slot 5 empty.
            const bool worn = c.call == Call::StopWorker;
            EXPECT_EQ(impl->GetBodyPartName(5), worn ? std::string(part) : std::string());
            // A twin wearing what the actor should wear, counted with the actor hidden, gives the
            // expected piece count.
            ZelI::IActor* twin = Newer();
            ASSERT_NE(twin, nullptr);
            if (worn) {
                EXPECT_TRUE(twin->SetBodyPart(5, part));
            }
            twin->Hide();
            const ULONGLONG drawn = DrawnPieces(actor);
            actor->Hide();
            twin->Show();
            EXPECT_EQ(DrawnPieces(twin), drawn);
            twin->Release();
            actor->Release();
            DrainWorker(*Render());
        }
    }
}

}  // namespace
}  // namespace ZelTest
