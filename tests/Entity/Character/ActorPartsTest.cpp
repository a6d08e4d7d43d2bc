// Actors assembled from body parts: slots and their sub-entities, the actor materials chosen by
// mesh material number, the skeleton of the face part's figure kind, linked parts, and the
// channels playing on across a skeleton change.
#include <gtest/gtest.h>

#include <string>

#include "ActorFixture.h"
#include "Entity/Character/AnimationChannel.h"
#include "Entity/Geometry/GeometryBodyPart.h"
#include "Entity/Geometry/Mesh.h"
#include "Entity/Material/Material.h"
#include "Entity/Material/Pass.h"
#include "Entity/Scene/SubEntity.h"
#include "support/LogCapture.h"

namespace {

using namespace ZelTest;
using Zel::Actor;

// Dressed() gives an actor wearing part0.bp3 to part8.bp3, one per slot. The test checks each
// slot's sub-entity and material slot, then how later SetBodyPart calls change the material lists
// and the pending refresh.
TEST_F(ActorTest, NinePartsAssembleIntoOneSubEntityPerSlotWithTheirMaterialSlots) {
    Actor* a = Dressed();
    // Part n's mesh names material n: its row of the slot table.
    const std::uint32_t expected[9] = {0, 0, 1, 4, 5, 2, 3, 6, 7};
    // After the loop, index kSlotCount is used as an out-of-range slot: it yields an empty list
    // and a null geometry rather than failing.
    for (std::uint32_t n = 0; n < Actor::kPartCount; ++n) {
        ASSERT_EQ(a->GetSlotSubEntities(n).size(), 1u) << n;
        const Zel::SubEntity* sub = a->GetSlotSubEntities(n)[0];
        EXPECT_EQ(sub->GetOwner(), a);
        ASSERT_NE(sub->GetMesh(), nullptr);
        EXPECT_EQ(sub->GetMesh()->GetMaterialName(), std::to_string(n));
        // The expected row comes from the mesh's material number. Part 3's mesh names "3", which
        // selects slot 4, the same answer GetPartMaterialIndex("3", false) gives in the next test.
        EXPECT_EQ(sub->GetOwnMaterial(), a->GetActorMaterial(expected[n])) << n;
        EXPECT_EQ(a->GetBodyPartName(n), "part" + std::to_string(n) + ".bp3");
        // Each part geometry is stamped with the owning actor's id.
        EXPECT_EQ(a->GetBodyPartGeometry(n)->GetOwnerId(), a->GetActorId());
    }
    EXPECT_TRUE(a->GetSlotSubEntities(Actor::kSlotCount).empty());
    EXPECT_EQ(a->GetBodyPartGeometry(Actor::kSlotCount), nullptr);
    // Parts 0 and 1 share material slot 0.
    EXPECT_EQ(a->GetSlotSubEntities(0)[0]->GetOwnMaterial(),
              a->GetSlotSubEntities(1)[0]->GetOwnMaterial());
    // Assembling parts leaves the body-texture-dirty bit set. Masking checks only that bit,
    // whatever else the flag word holds.
    EXPECT_EQ(a->GetFlagWord() & Actor::kBodyTextureDirty, Actor::kBodyTextureDirty);

    a->RebuildRenderLists();
    // Each of the nine sub-entities lands in exactly one of the two lists, so the sum is nine
    // however they split.
    EXPECT_EQ(a->GetOpaqueList().size() + a->GetBlendedList().size(), 9u);
    a->BuildMaterialLists();
    // List 0 holds two entries because parts 0 and 1 both use slot 0. Slot 4 is used by part 3
    // alone.
    EXPECT_EQ(a->GetMaterialList(0).size(), 2u);
    EXPECT_EQ(a->GetMaterialList(4).size(), 1u);
    // Putting part0.bp3 into slot 8 moves that slot from material 7 to material 0. After
    // RebuildMaterials, list 0 has three entries and list 7 has none, and the switch leaves a
    // refresh-all request pending.
    ASSERT_TRUE(a->SetBodyPart(8, "part0.bp3"));
    a->RebuildMaterials();
    EXPECT_EQ(a->GetMaterialList(0).size(), 3u);
    EXPECT_EQ(a->GetMaterialList(7).size(), 0u);
    EXPECT_TRUE(a->IsRefreshAllPending());
    ASSERT_TRUE(a->SetBodyPart(8, "part8.bp3"));
    EXPECT_FALSE(a->IsRefreshAllPending()) << "cleared by the part's processing";

    // The same name again changes nothing.
    const Zel::SubEntity* before = a->GetSlotSubEntities(5)[0];
    // Setting the name a slot already holds returns true and keeps the same sub-entity pointer, so
    // nothing is reloaded.
    EXPECT_TRUE(a->SetBodyPart(5, "part5.bp3"));
    EXPECT_EQ(a->GetSlotSubEntities(5)[0], before);

    // The value becomes the render offset of every sub-entity except those in slots 1 and 2, which
    // stay at zero.
    a->SetPartsFloat(0.75f);
    for (std::uint32_t n = 0; n < Actor::kPartCount; ++n)
        EXPECT_EQ(a->GetSlotSubEntities(n)[0]->GetRenderOffset(), n == 1 || n == 2 ? 0.0f : 0.75f)
            << n;

    // LogCapture collects log output while it lives, so the counts below see only this call's
    // messages.
    LogCapture log;
    // A file that cannot be found fails the call and logs the message once with the slot and name.
    // It also leaves slot 6 released: no sub-entities and an empty name, not the earlier
    // part6.bp3.
    EXPECT_FALSE(a->SetBodyPart(6, "missing.bp3"));
    EXPECT_EQ(log.Count("找不到Bodypart[6]:missing.bp3"), 1);
    EXPECT_TRUE(a->GetSlotSubEntities(6).empty());
    EXPECT_TRUE(a->GetBodyPartName(6).empty());
}

// The static GetPartMaterialIndex turns a mesh material name into a row of the actor-material slot
// table, and the cloth flag moves it to another range.
TEST_F(ActorTest, MaterialNamesSelectSlotsByNumber) {
    struct Case {
        const char* name;
        bool cloth;
        std::uint32_t slot;
        bool logged;
    };
    // "3" and "03" both give 4, so leading zeros parse away. "20" gives 29, or 39 with cloth.
    // Non-numeric names give 0, or 10 with cloth, silently. Out-of-range numbers such as "21",
    // "-1" and cloth "45" fall back the same way but log the invalid-name message once.
    const Case cases[] = {
        {"3", false, 4, false},   {"03", false, 4, false}, {"0", false, 0, false},
        {"20", false, 29, false}, {"20", true, 39, false}, {"abc", false, 0, false},
        {"abc", true, 10, false}, {"21", false, 0, true},  {"45", true, 10, true},
        {"-1", false, 0, true},   {"x", false, 0, false},  {"11", false, 20, false},
        {"15", true, 32, false},  {"", false, 0, false},
    };
    for (const Case& c : cases) {
        LogCapture log;
        EXPECT_EQ(Actor::GetPartMaterialIndex(c.name, c.cloth), c.slot) << c.name;
        EXPECT_EQ(log.Count("非法BP3材质名称"), c.logged ? 1 : 0) << c.name;
    }
}

// GetOrCreatePartMaterial puts the material for a mesh material name into the slot its number
// selects. The single pass's render state follows that slot's settings, as given in the comment
// above the cases.
TEST_F(ActorTest, MaterialSettingsShapeThePasses) {
    Actor* a = NewActor();
    struct Case {
        std::uint32_t slot;
        std::uint32_t cull;
        bool blend;
        std::uint32_t destination;
        bool depthWrite;
    };
    // 96: depth test and write, one-sided; 67: two-sided and blended, no depth write; 192:
    // depth test, added on.
    const Case cases[] = {{0, Zel::CULL_CLOCKWISE, false, Zel::BLEND_ZERO, true},
                          {3, Zel::CULL_NONE, true, Zel::BLEND_INV_SRC_ALPHA, false},
                          {8, Zel::CULL_CLOCKWISE, true, Zel::BLEND_ONE, false}};
    for (const Case& c : cases) {
        // The names "0", "6" and "9" select slots 0, 3 and 8, in line with the slot table of the
        // first test.
        Zel::Material* m =
            a->GetOrCreatePartMaterial(c.slot == 0 ? "0" : (c.slot == 3 ? "6" : "9"), false);
        ASSERT_EQ(m, a->GetActorMaterial(c.slot));
        // Every actor material carries the same name, so only the slot tells them apart.
        EXPECT_EQ(m->GetName(), "ActorMaterial");
        // This road builds one pass even for slot 3. The two-pass form comes through
        // GetPartMaterial with a mesh, as a later test shows.
        ASSERT_EQ(m->GetPassCount(), 1u) << "no two-pass effect through this road";
        const Zel::RenderState& s = m->GetPass(0)->renderState;
        EXPECT_EQ(s.cullMode, c.cull) << c.slot;
        // Only the blend and depth-write bits are tested. Other bits in the flag word are not
        // checked.
        EXPECT_EQ((s.flags & Zel::RSF_ALPHA_BLEND) != 0, c.blend) << c.slot;
        EXPECT_EQ(s.destBlend, c.destination) << c.slot;
        EXPECT_EQ((s.flags & Zel::RSF_DEPTH_WRITE) != 0, c.depthWrite) << c.slot;
    }
}

// ReleaseAll(false) empties the actor's material slots. A material another holder still references
// stays alive and keeps its name.
TEST_F(ActorTest, ReleasingMaterialsKeepsThoseStillHeld) {
    Actor* a = Dressed();
    Zel::Material* shared = a->GetActorMaterial(4);
    ASSERT_NE(shared, nullptr);
    // Holding a SharedPtr raises the count, so the material outlives the actor's release.
    Zel::SharedPtr<Zel::Material> held(shared);
    a->ReleaseAll(false);
    EXPECT_EQ(a->GetActorMaterial(4), nullptr);
    EXPECT_EQ(shared->GetRefCount(), 2) << "the holder's and the actor's, given up later";
    EXPECT_EQ(shared->GetName(), "ActorMaterial");
    // Resetting the holder gives its reference back before the test ends.
    held = Zel::SharedPtr<Zel::Material>();
}

// BodyPartKind reads only the last three characters: bp3 gives 15, bp4 16, bp5 17, and anything
// else -1.
TEST_F(ActorTest, BodyPartKindFollowsTheLastThreeCharacters) {
    struct Case {
        const char* name;
        int kind;
    };
    // Only all-lower or all-upper extensions match, so "Bp3" and "bP3" give -1. A bare "bp3" still
    // counts, while names shorter than three characters give -1.
    const Case cases[] = {{"a.bp3", 15}, {"a.BP3", 15}, {"a.bp4", 16}, {"a.BP4", 16},
                          {"a.bp5", 17}, {"a.BP5", 17}, {"a.Bp3", -1}, {"a.bP3", -1},
                          {"p3", -1},    {"3", -1},     {"", -1},      {"bp3", 15}};
    for (const Case& c : cases) EXPECT_EQ(Actor::BodyPartKind(c.name), c.kind) << c.name;
}

TEST_F(ActorTest, LevelsOfDetailAboveTenAreIgnored) {
    Actor* a = NewActor();
    // Each pair is {requested, expected}. Rejected values keep the previous level, so rows depend
    // on order: 11 and -1 after 10 leave 10, and 12 after 0 leaves 0.
    const std::int32_t levels[][2] = {{3, 3}, {10, 10}, {11, 10}, {-1, 10}, {0, 0}, {12, 0}};
    for (const auto& l : levels) {
        a->SetLodLevel(l[0]);
        EXPECT_EQ(a->GetLodLevel(), l[1]) << l[0];
    }
}

// The skeleton follows sex and face part. Dressed(0) gives girl_fig.fig, Dressed(1) gives
// boy_fig.fig, and face8.bp3 in slot 2 switches the girl to girl_nf_8_fig.fig.
TEST_F(ActorTest, TheSkeletonFollowsTheFaceFigureAndTheSex) {
    Actor* girl = Dressed(0);
    ASSERT_NE(girl->GetSkeleton(), nullptr);
    // The manager keeps names in lower case.
    EXPECT_EQ(girl->GetSkeleton()->GetName(), "girl_fig.fig");
    // The plain figure has no pinch state, and the actor holds one bone state per skeleton bone.
    EXPECT_EQ(girl->GetPinchState(), nullptr);
    const std::uint32_t bones = girl->GetSkeleton()->GetBoneCount();
    EXPECT_EQ(girl->GetBoneStateCount(), bones);

    // The face figure brings a pinch state and turns bone scaling on.
    ASSERT_TRUE(girl->SetBodyPart(2, "face8.bp3"));
    EXPECT_EQ(girl->GetSkeleton()->GetName(), "girl_nf_8_fig.fig");
    EXPECT_NE(girl->GetPinchState(), nullptr) << "the face figure sculpts";
    EXPECT_TRUE(girl->IsBoneScaleEnabled());

    Actor* boy = Dressed(1);
    EXPECT_EQ(boy->GetSkeleton()->GetName(), "boy_fig.fig");
    EXPECT_EQ(boy->GetSkeletonName(), "boy_fig.fig");
}

TEST_F(ActorTest, PartsLinkedToEachOtherReloadOnce) {
    Actor* a = NewActor();
    ASSERT_TRUE(a->SetBodyPart(3, "part3.bp3"));
    ASSERT_TRUE(a->SetBodyPart(4, "part4.bp3"));
    // Part 3 chose its skin by slot 4, so setting slot 4 loaded it again; part 4 links back to
    // slot 3, which the request was already loading.
    const Zel::SubEntity* upper = a->GetSlotSubEntities(3)[0];
    // With &&, slot 2 is only set if resetting slot 4 succeeded. Slot 4 keeps its name, so neither
    // call rebuilds slot 3.
    ASSERT_TRUE(a->SetBodyPart(4, "part4.bp3") && a->SetBodyPart(2, "part2.bp3"));
    EXPECT_EQ(a->GetSlotSubEntities(3)[0], upper) << "slot 2 links nothing";
    // Once slot 4 is released, setting it again reloads slot 3 through the link. Each slot must
    // still end with exactly one sub-entity, and part 3 keeps its name and the skin "part3".
    a->ReleaseBodypart(4);
    ASSERT_TRUE(a->SetBodyPart(4, "part4.bp3"));
    ASSERT_EQ(a->GetSlotSubEntities(3).size(), 1u);
    ASSERT_EQ(a->GetSlotSubEntities(4).size(), 1u);
    EXPECT_EQ(a->GetBodyPartName(3), "part3.bp3");
    EXPECT_EQ(a->GetBodyPartGeometry(3)->GetCurrentSkinName(), "part3");
}

// Channel 0 is mid-action when the face part swaps the skeleton. State, play time, current and
// queued actions, and the loop flag must all carry over.
TEST_F(ActorTest, ASkeletonChangeKeepsTheChannelsPlaying) {
    Actor* a = Dressed();
    Zel::AnimationChannel& channel = *a->GetChannel(0);
    ASSERT_EQ(channel.PlayAction("walk", true, 0), 0);
    ASSERT_EQ(channel.SetNextAction("idle", false, 0), 0);
    // Stepping 0.25 gives the channel a nonzero play time and state to compare after the swap.
    Step(*a, 0.25f);
    const Zel::AnimationChannel::State state = channel.GetState();
    const float time = channel.GetPlayTime();
    const Zel::Skeleton* before = a->GetSkeleton();

    ASSERT_TRUE(a->SetBodyPart(2, "face8.bp3"));
    ASSERT_NE(a->GetSkeleton(), before);
    EXPECT_EQ(channel.GetState(), state);
    EXPECT_FLOAT_EQ(channel.GetPlayTime(), time);
    // Actions asked for without an extension are reported with ".ac6" appended.
    EXPECT_EQ(channel.GetCurrentActionName(), "walk.ac6");
    EXPECT_EQ(channel.GetNextActionName(), "idle.ac6");
    EXPECT_EQ(channel.GetNextLoop(), 0);
    EXPECT_TRUE(channel.GetFlags() & Zel::AnimationChannel::kLoop);
    // The actions came through the new skeleton's tree.
    EXPECT_EQ(channel.GetCurrentAction(), G()->GetActionManager()->FindTreeItemAction("walk", *a));
}

// A channel playing more than one action, or fading from one into the next, goes on with what
// it plays across a figure change, every action it holds taken from the new skeleton's tree.
TEST_F(ActorTest, ASkeletonChangeKeepsSequencesAndFadesPlaying) {
    using Channel = Zel::AnimationChannel;
    // Each case starts channel 0 in a different way. "current" is the tree item expected right
    // after the swap, and "next" is the queued name, if the case sets one.
    struct Case {
        const char* what;
        void (*play)(Channel&);
        const char* current;
        const char* next;  // the tree item the channel plays after the current one
    };
    const Case cases[] = {
        {"looping sequence",
         [](Channel& c) {
             c.PlaySequenceLoop({"walk", "idle"}, true);
         },
         "walk", nullptr},
        {"list",
         [](Channel& c) {
             c.PlaySequence({"walk", "idle"}, true);
         },
         "walk", nullptr},
        {"queued list",
         [](Channel& c) {
             c.PlayAction("walk", true, 0);
             c.QueueSequence({"idle"}, true);
         },
         "walk", "idle"},
        {"cross-fade under way",
         [](Channel& c) {
             c.SetCrossFadeTime(0.5f);
             c.PlayAction("walk", false, 0);
             c.SetNextAction("idle", true, 0);
         },
         "walk", "idle"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Actor* a = Dressed();
        Channel& channel = *a->GetChannel(0);
        // A blend-in time of zero starts the first action at full weight, so only the cross-fade
        // case is mid-fade when the skeleton changes.
        channel.SetBlendInTime(0.0f);
        c.play(channel);
        // 0.625 now plus 0.5 after the swap is enough for every case to be playing idle at the
        // last check.
        Step(*a, 0.625f);
        const Channel::State state = channel.GetState();
        // All flags are compared here, not only the loop bit as in the previous test.
        const std::uint32_t flags = channel.GetFlags();
        const float time = channel.GetPlayTime();
        const Zel::Skeleton* before = a->GetSkeleton();

        ASSERT_TRUE(a->SetBodyPart(2, "face8.bp3"));
        ASSERT_NE(a->GetSkeleton(), before);
        EXPECT_EQ(channel.GetState(), state);
        EXPECT_EQ(channel.GetFlags(), flags);
        EXPECT_FLOAT_EQ(channel.GetPlayTime(), time);
        Zel::ActionManager* actions = G()->GetActionManager();
        EXPECT_EQ(channel.GetCurrentAction(), actions->FindTreeItemAction(c.current, *a));
        // Only the queued-list and cross-fade cases set a separate next action, so only they are
        // checked by name.
        if (c.next) {
            EXPECT_EQ(channel.GetNextActionName(), std::string(c.next) + ".ac6");
        }
        // What follows comes from the new skeleton's tree too.
        Step(*a, 0.5f);
        EXPECT_EQ(channel.GetCurrentAction(), actions->FindTreeItemAction("idle", *a));
    }
}

}  // namespace

namespace {

using namespace ZelTest;
using Zel::Actor;

// Given a mesh whose material number selects a two-sided blended slot, GetPartMaterial builds two
// passes, culling counter-clockwise first and then clockwise. Some part names keep it to one pass.
TEST_F(ActorTest, TwoSidedBlendedMaterialsTakeTwoPassesUnlessThePartNameSaysOtherwise) {
    Actor* source = Dressed();
    Zel::Mesh* mesh = source->GetSlotSubEntities(0)[0]->GetMesh();
    // Renaming source's slot-0 mesh material to "6" makes it select slot 3.
    mesh->SetMaterialName("6");  // slot 3: two-sided and blended
    struct Case {
        const char* part;
        std::uint32_t passes;
    };
    // By these rows, part0.bp3 and ab9x.bp3 give two passes, while ab3x.bp3 and ab93.bp3 give one.
    const Case cases[] = {{"part0.bp3", 2}, {"ab3x.bp3", 1}, {"ab93.bp3", 1}, {"ab9x.bp3", 2}};
    for (const Case& c : cases) {
        // A fresh actor per case makes slot 3 be built anew, not reused from the previous case.
        Actor* a = NewActor();
        Zel::Material* m = a->GetPartMaterial(c.part, *mesh);
        ASSERT_EQ(m, a->GetActorMaterial(3));
        ASSERT_EQ(m->GetPassCount(), c.passes) << c.part;
        if (c.passes == 2) {
            EXPECT_EQ(m->GetPass(0)->renderState.cullMode, Zel::CULL_COUNTER_CLOCKWISE);
            EXPECT_EQ(m->GetPass(1)->renderState.cullMode, Zel::CULL_CLOCKWISE);
            EXPECT_EQ(m->GetPass(1)->passIndex, 1u);
        }
    }
}

}  // namespace

namespace {

using namespace ZelTest;
using Zel::Actor;

// CloneFrom copies the LOD level, sex and part geometries from the source. It builds sub-entities
// of its own and replays channels from the start.
TEST_F(ActorTest, AClonesharesTheSourcePartsAndRestartsItsChannels) {
    Actor* source = Dressed(1);
    source->SetLodLevel(4);
    Actor* clone = NewActor();
    // The clone is given a part and a playing channel first, so the test can see them replaced and
    // restarted.
    ASSERT_TRUE(clone->SetBodyPart(7, "part7.bp3"));
    ASSERT_EQ(clone->GetChannel(1)->PlayAction("walk", true, 0), 0);
    Step(*clone, 0.3f);
    ASSERT_GT(clone->GetChannel(1)->GetPlayTime(), 0.0f);

    ASSERT_TRUE(clone->CloneFrom(*source, 2));
    EXPECT_EQ(clone->GetLodLevel(), 4);
    EXPECT_EQ(clone->GetSex(), 1);
    for (std::uint32_t n = 0; n < Actor::kPartCount; ++n) {
        // Geometry pointers are the source's own, while the sub-entities differ.
        EXPECT_EQ(clone->GetBodyPartGeometry(n), source->GetBodyPartGeometry(n)) << n;
        ASSERT_EQ(clone->GetSlotSubEntities(n).size(), 1u) << n;
        EXPECT_NE(clone->GetSlotSubEntities(n)[0], source->GetSlotSubEntities(n)[0]);
    }
    // Channel 1 keeps its action but its play time is back at zero.
    EXPECT_EQ(clone->GetChannel(1)->GetPlayTime(), 0.0f) << "replayed from the start";
    EXPECT_EQ(clone->GetChannel(1)->GetCurrentActionName(), "walk.ac6");
    // A ".bp5" part that does not load leaves its slot released.
    EXPECT_FALSE(clone->SetBodyPart(3, "other.bp5"));
    EXPECT_TRUE(clone->GetBodyPartName(3).empty());
}

}  // namespace

namespace {

using namespace ZelTest;
using Zel::Actor;

// CopyTo dresses the copy by part name. The copy shares the actor geometry, but its sub-entities
// are its own and its part geometries carry the copy's id.
TEST_F(ActorTest, ACopyWearsTheSamePartsOfItsOwn) {
    Actor* source = Dressed();
    Actor* copy = NewActor();
    source->CopyTo(copy, false);
    EXPECT_EQ(copy->GetActorGeometry(), source->GetActorGeometry());
    for (std::uint32_t n = 0; n < Actor::kPartCount; ++n) {
        EXPECT_EQ(copy->GetBodyPartName(n), source->GetBodyPartName(n)) << n;
        ASSERT_EQ(copy->GetSlotSubEntities(n).size(), 1u) << n;
        EXPECT_EQ(copy->GetSlotSubEntities(n)[0]->GetOwner(), copy);
        EXPECT_EQ(copy->GetBodyPartGeometry(n)->GetOwnerId(), copy->GetActorId());
    }
}

}  // namespace
