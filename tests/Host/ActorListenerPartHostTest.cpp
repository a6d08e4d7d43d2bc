// Host calls made on an actor from inside the geometry manager's create listener while a direct
// load of that actor's body part runs on the host's thread: the actor ends whole, wearing one part
// in the slot that the actor geometry lists once, and an actor the host released from there comes
// back from the pool as a new one. So does an actor the host releases from the sub-entity pool's
// release listener while the slot gives back the pieces of the part it wore, and calls made from
// its acquire listener while the slot takes the pieces of the new part.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "Entity/Character/Actor.h"
#include "Host/RCInterfaceImpl.h"
#include "Interface/IActor.h"
#include "Interface/IAnimationChannel.h"
#include "Interface/IGlobalEnvironment.h"
#include "Interface/IInsFactoryProxy.h"
#include "Interface/IProxyFactory.h"
#include "Interface/IResMngProxy.h"
#include "Interface/ZelEngine.h"
#include "modelgen/ActorRecipe.h"
#include "modelgen/ModelFiles.h"
#include "modelgen/Recipes.h"
#include "tests/Host/ActorGeometryEntries.h"
#include "tests/Host/WorkerFrameFixture.h"

namespace ZelTest {
namespace {

// What the listener does, once, when it is told of a geometry whose name holds g_partName.
std::function<void()>* g_onPart = nullptr;
const char* g_partName = "other0";

// Runs what the slot holds, once: the slot is emptied first, as the call may come back here.
void RunOnce(std::function<void()>* slot) {
    if (!slot || !*slot)
        return;
    const std::function<void()> once = std::move(*slot);
    *slot = nullptr;
    once();
}

void OnGeometryCreated(const char* name, std::uint32_t) {
    if (name && std::string(name).find(g_partName) != std::string::npos)
        RunOnce(g_onPart);
}

// What the sub-entity pool's release listener does, once.
std::function<void()>* g_onPieceBack = nullptr;

void OnPieceReleased(void*, std::uint32_t) {
    RunOnce(g_onPieceBack);
}

// What the sub-entity pool's acquire listener does, once, when told of the piece numbered
// g_pieceToAct (counted from 1) since g_piecesTaken was set to 0.
std::function<void()>* g_onPieceTaken = nullptr;
std::uint32_t g_piecesTaken = 0;
std::uint32_t g_pieceToAct = 0;

void OnPieceTaken(void*, std::uint32_t) {
    if (++g_piecesTaken == g_pieceToAct)
        RunOnce(g_onPieceTaken);
}

class ActorListenerPartTest : public QueuedPartFrameTest {
protected:
    ActorListenerPartTest() { g_onPart = &onPart_; }
    ~ActorListenerPartTest() override { g_onPart = nullptr; }
    void SetUp() override {
        QueuedPartFrameTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(WriteSecondParts());
        listener_ = Geometries()->AddCreateListener(&OnGeometryCreated);
    }
    void TearDown() override {
        g_partName = "other0";
        Geometries()->RemoveCreateListener(listener_);
        QueuedPartFrameTest::TearDown();
    }
    ZelI::IResMngProxy* Geometries() {
        return factory_->GetGlobalEnvironment()->GetGeometryManager();
    }
    ProxyFactoryPtr factory_{CreateIProxyFactory()};
    std::function<void()> onPart_;
    std::uint32_t listener_ = 0;
};

TEST_F(ActorListenerPartTest, ACallFromTheCreateListenerOfAPartLeavesTheActorWhole) {
    struct Case {
        const char* what;
        std::function<void(ZelI::IActor& actor, ZelI::IActor& source)> call;
    };
    const Case cases[] = {
        {"the slot emptied", [](ZelI::IActor& a, ZelI::IActor&) { a.RemoveBodyPart(0); }},
        {"another part set in the slot",
         [](ZelI::IActor& a, ZelI::IActor&) { a.SetBodyPart(0, "third0.bp3"); }},
        {"the part it wore set again",
         [](ZelI::IActor& a, ZelI::IActor&) { a.SetBodyPart(0, "part0.bp3"); }},
        {"a clone of another actor", [](ZelI::IActor& a, ZelI::IActor& s) { a.CloneFrom(&s); }},
        {"materials rebuilt", [](ZelI::IActor& a, ZelI::IActor&) { a.RebuildMaterials(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZelI::IActor* source = Dressed(9);
        ZelI::IActor* actor = Dressed(9);
        ASSERT_NE(source, nullptr);
        ASSERT_NE(actor, nullptr);
        onPart_ = [&] { c.call(*actor, *source); };
        actor->SetBodyPart(0, "other0.bp3");
        EXPECT_FALSE(onPart_) << "the listener was told of the part";
        onPart_ = nullptr;
        const std::string worn = Zel::UnwrapInterface<Zel::Actor>(actor)->GetBodyPartName(0);
        for (const std::string name : {"other0.bp3", "third0.bp3"})
            EXPECT_EQ(ListedPartMeshes(*actor, name, 0), worn == name ? 1u : 0u)
                << name << " (worn " << worn << ")";
        // The source wears "part0.bp3" too.
        EXPECT_EQ(ListedPartMeshes(*actor, "part0.bp3", 0), worn == "part0.bp3" ? 2u : 1u)
            << "worn " << worn;
        // Drawn as an actor dressed that way at once.
        ZelI::IActor* alike = Dressed(9);
        ASSERT_NE(alike, nullptr);
        if (worn.empty()) {
            alike->RemoveBodyPart(0);
        } else {
            EXPECT_TRUE(alike->SetBodyPart(0, worn.c_str()));
        }
        EXPECT_EQ(DrawnPieces(actor), DrawnPieces(alike)) << "worn " << worn;
        alike->Release();
        actor->Release();
        source->Release();
    }
}

TEST_F(ActorListenerPartTest, AnActorReleasedFromTheCreateListenerOfItsPartComesBackNew) {
    struct Case {
        const char* what;
        std::int32_t slot;
        const char* part;
        const char* told;  // the geometry whose creation the listener acts on
    };
    const Case cases[] = {
        {"the part", 0, "other0.bp3", "other0"},
        {"the part's cloth companion", 5, "coat.bp3", "coat_cloth"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZelI::IActor* actor = Dressed(9);
        ASSERT_NE(actor, nullptr);
        g_partName = c.told;
        onPart_ = [&] { actor->Release(); };
        actor->SetBodyPart(c.slot, c.part);
        EXPECT_FALSE(onPart_) << "the listener was told of the geometry";
        ExpectNextActorNew(c.part, static_cast<std::uint32_t>(c.slot));
    }
}

TEST_F(ActorListenerPartTest, AnActorReleasedWhileItsSlotGivesBackItsPiecesComesBackNew) {
    ZelI::IInsFactoryProxy* pieces = factory_->GetGlobalEnvironment()->GetSubEntityFactory();
    ASSERT_NE(pieces, nullptr);
    ZelI::IActor* actor = Dressed(9);
    ASSERT_NE(actor, nullptr);
    std::function<void()> onPieceBack = [&] { actor->Release(); };
    g_onPieceBack = &onPieceBack;
    const std::uint32_t listener = pieces->AddReleaseListener(&OnPieceReleased);
    actor->SetBodyPart(0, "other0.bp3");
    pieces->RemoveReleaseListener(listener);
    g_onPieceBack = nullptr;
    EXPECT_FALSE(onPieceBack) << "the listener was told of a piece going back";
    ExpectNextActorNew("other0.bp3", 0);
}

// Calls made from the sub-entity pool's acquire listener while the slot takes the last piece of
// its new part (for a part with a cloth companion, a piece of the cloth): released, the actor
// comes back from the pool as a new one; otherwise it ends whole, drawn as an actor dressed as it
// ends at once.
TEST_F(ActorListenerPartTest, ACallFromTheAcquireListenerOfAPieceLeavesTheActorWhole) {
    ZelI::IInsFactoryProxy* pieces = factory_->GetGlobalEnvironment()->GetSubEntityFactory();
    ASSERT_NE(pieces, nullptr);
    const std::uint32_t listener = pieces->AddAcquireListener(&OnPieceTaken);
    // The pieces the part's load takes, counted on an actor dressed alike.
    const auto piecesOf = [&](std::int32_t slot, const char* part) {
        ZelI::IActor* counted = Dressed(9);
        g_piecesTaken = 0;
        g_pieceToAct = 0;
        if (counted) {
            counted->SetBodyPart(slot, part);
            counted->Release();
        }
        return g_piecesTaken;
    };
    struct Load {
        std::int32_t slot;
        const char* part;
        const char* other;  // another part for the slot
    };
    const Load loads[] = {{0, "other0.bp3", "third0.bp3"},
                          {5, "coat.bp3", "part5.bp3"},
                          {5, "part5.bp5", "part5.bp3"}};
    struct Case {
        const char* what;
        std::function<void(ZelI::IActor*& actor, ZelI::IActor& source, const Load& load)> call;
    };
    const Case cases[] = {
        {"the actor released",
         [](ZelI::IActor*& a, ZelI::IActor&, const Load&) {
             a->Release();
             a = nullptr;
         }},
        {"the slot emptied",
         [](ZelI::IActor*& a, ZelI::IActor&, const Load& l) { a->RemoveBodyPart(l.slot); }},
        {"another part set in the slot",
         [](ZelI::IActor*& a, ZelI::IActor&, const Load& l) { a->SetBodyPart(l.slot, l.other); }},
        {"a clone of another actor",
         [](ZelI::IActor*& a, ZelI::IActor& s, const Load&) { a->CloneFrom(&s); }},
        {"materials rebuilt",
         [](ZelI::IActor*& a, ZelI::IActor&, const Load&) { a->RebuildMaterials(); }},
    };
    for (const Load& load : loads)
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(load.part) + ": " + c.what);
            const std::uint32_t count = piecesOf(load.slot, load.part);
            ASSERT_GT(count, 0u);
            ZelI::IActor* source = Dressed(9);
            ZelI::IActor* actor = Dressed(9);
            ASSERT_NE(source, nullptr);
            ASSERT_NE(actor, nullptr);
            std::function<void()> onPieceTaken = [&] { c.call(actor, *source, load); };
            g_onPieceTaken = &onPieceTaken;
            // The actor the host releases is the pool's next: nothing goes back after it.
            const bool releases = std::string(c.what) == "the actor released";
            if (releases)
                source->Release();
            g_piecesTaken = 0;
            g_pieceToAct = count;
            ZelI::IActor* loading = actor;
            loading->SetBodyPart(load.slot, load.part);
            g_onPieceTaken = nullptr;
            EXPECT_FALSE(onPieceTaken) << "the listener was told of a piece taken";
            if (releases) {
                EXPECT_EQ(actor, nullptr);
                ExpectNextActorNew(load.part, static_cast<std::uint32_t>(load.slot));
                continue;
            }
            const std::string worn =
                Zel::UnwrapInterface<Zel::Actor>(actor)->GetBodyPartName(std::uint32_t(load.slot));
            ZelI::IActor* alike = Dressed(9);
            ASSERT_NE(alike, nullptr);
            if (worn.empty()) {
                alike->RemoveBodyPart(load.slot);
            } else {
                EXPECT_TRUE(alike->SetBodyPart(load.slot, worn.c_str()));
            }
            EXPECT_EQ(DrawnPieces(actor), DrawnPieces(alike)) << "worn " << worn;
            const Zel::Actor& ended = *Zel::UnwrapInterface<Zel::Actor>(actor);
            const Zel::Actor& expected = *Zel::UnwrapInterface<Zel::Actor>(alike);
            for (std::uint32_t s = 0; s < Zel::Actor::kSlotCount; ++s) {
                EXPECT_EQ(ended.GetBodyPartName(s), expected.GetBodyPartName(s)) << s;
                EXPECT_EQ(ended.GetSlotSubEntities(s).size(), expected.GetSlotSubEntities(s).size())
                    << s;
            }
            alike->Release();
            actor->Release();
            source->Release();
        }
    pieces->RemoveAcquireListener(listener);
    g_pieceToAct = 0;
}

// Every entity released from the geometry manager's create listener while CreateActor reads the
// actor's description: the actor being made goes with them, and the host is never answered an
// actor the pool hands out again. What CreateActor answers is either nothing or an actor of its
// own, apart from the two the host makes next, which wear and draw their parts.
TEST_F(ActorListenerPartTest, AnActorReleasedWhileItIsMadeIsNotAnsweredAsMade) {
    ZelI::IActor* held = Dressed(9);
    ASSERT_NE(held, nullptr);
    const std::string description = "made_while_released.act";
    std::filesystem::copy_file("actor.act", description,
                               std::filesystem::copy_options::overwrite_existing);
    g_partName = "made_while_released";
    onPart_ = [&] { Render()->ReleaseAllEntities(); };
    ZelI::IActor* made = Render()->CreateActor(
        (std::filesystem::current_path() / description).string().c_str(), 0, 0);
    EXPECT_FALSE(onPart_) << "the listener was told of the description";
    onPart_ = nullptr;
    ZelI::IActor* first = Dressed(9);
    ZelI::IActor* second = Dressed(9);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first->GetSerialId(), second->GetSerialId());
    EXPECT_GT(DrawnPieces(first), 0u);
    EXPECT_EQ(DrawnPieces(first), DrawnPieces(second));
    if (made) {
        EXPECT_NE(made->GetSerialId(), first->GetSerialId());
        EXPECT_NE(made->GetSerialId(), second->GetSerialId());
        EXPECT_TRUE(made->SetBodyPart(0, "part0.bp3"));
        made->Release();
    }
    first->Release();
    second->Release();
}

// Host calls made from the actor pool's own listeners: told of an actor handed out inside
// CreateActor, or of one given back, the host releases every entity or makes another actor. The
// actor CreateActor answers, and the one made from the listener, wear and draw their parts as an
// actor made apart from any listener does.
TEST_F(ActorListenerPartTest, ACallFromTheActorPoolsListenersLeavesEachActorWhole) {
    ZelI::IInsFactoryProxy* actors = factory_->GetGlobalEnvironment()->GetActorFactory();
    ASSERT_NE(actors, nullptr);
    ZelI::IActor* reference = Dressed(9);
    ASSERT_NE(reference, nullptr);
    const ULONGLONG drawn = DrawnPieces(reference);
    reference->Release();
    struct Case {
        const char* what;
        bool onRelease;  // the release listener, else the acquire listener
        bool makes;      // makes another actor, else releases every entity
    };
    const Case cases[] = {
        {"every entity released on a hand-out", false, false},
        {"an actor made on a hand-out", false, true},
        {"every entity released on a give-back", true, false},
        {"an actor made on a give-back", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZelI::IActor* other = nullptr;
        std::function<void()> onActor = [&] {
            if (c.makes)
                other = Dressed(9);
            else
                Render()->ReleaseAllEntities();
        };
        g_onPieceBack = &onActor;
        const std::uint32_t listener = c.onRelease ? actors->AddReleaseListener(&OnPieceReleased)
                                                   : actors->AddAcquireListener(&OnPieceReleased);
        ZelI::IActor* made = nullptr;
        if (c.onRelease) {
            ZelI::IActor* released = Dressed(9);
            ASSERT_NE(released, nullptr);
            released->Release();
            made = Dressed(9);
        } else {
            made = Dressed(9);
        }
        if (c.onRelease) {
            actors->RemoveReleaseListener(listener);
        } else {
            actors->RemoveAcquireListener(listener);
        }
        g_onPieceBack = nullptr;
        EXPECT_FALSE(onActor) << "the listener was told";
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(DrawnPieces(made), drawn);
        if (other) {
            EXPECT_NE(other->GetSerialId(), made->GetSerialId());
            EXPECT_EQ(DrawnPieces(other), drawn);
            other->Release();
        }
        made->Release();
    }
}

// Calls a host makes on an actor it releases, from the sub-entity pool's release listener while
// the actor gives its pieces back: the actor is gone for the host, so nothing the call asks for
// reaches the actor the pool hands out next.
TEST_F(ActorListenerPartTest, CallsOnAnActorFromTheReleaseListenerOfItsPiecesReachNoNextActor) {
    ZelI::IInsFactoryProxy* pieces = factory_->GetGlobalEnvironment()->GetSubEntityFactory();
    ASSERT_NE(pieces, nullptr);
    struct Case {
        const char* what;
        std::function<void(ZelI::IActor&, ZelI::IActor& source)> call;
    };
    const Case cases[] = {
        {"a part set", [](ZelI::IActor& a, ZelI::IActor&) { a.SetBodyPart(0, "other0.bp3"); }},
        {"a clone", [](ZelI::IActor& a, ZelI::IActor& s) { a.CloneFrom(&s); }},
        {"materials rebuilt", [](ZelI::IActor& a, ZelI::IActor&) { a.RebuildMaterials(); }},
        {"an action played",
         [](ZelI::IActor& a, ZelI::IActor&) {
             if (ZelI::IAnimationChannel* channel = a.GetChannel(0))
                 channel->PlayTreeAction("walk", true);
         }},
    };
    for (const bool all : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(all ? "every entity released, " : "the actor released, ") +
                         c.what);
            ZelI::IActor* source = Dressed(9);
            ZelI::IActor* actor = Dressed(9);
            ASSERT_NE(source, nullptr);
            ASSERT_NE(actor, nullptr);
            std::function<void()> onPieceBack = [&] { c.call(*actor, *source); };
            g_onPieceBack = &onPieceBack;
            const std::uint32_t listener = pieces->AddReleaseListener(&OnPieceReleased);
            if (all) {
                Render()->ReleaseAllEntities();
            } else {
                actor->Release();
            }
            pieces->RemoveReleaseListener(listener);
            g_onPieceBack = nullptr;
            EXPECT_FALSE(onPieceBack) << "the listener was told of a piece going back";
            ZelI::IActor* recycled = Dressed(0);
            ZelI::IActor* fresh = Dressed(0);
            ASSERT_NE(recycled, nullptr);
            ASSERT_NE(fresh, nullptr);
            const Zel::Actor& next = *Zel::UnwrapInterface<Zel::Actor>(recycled);
            for (std::uint32_t s = 0; s < Zel::Actor::kSlotCount; ++s) {
                EXPECT_EQ(next.GetBodyPartName(s), "") << s;
                EXPECT_TRUE(next.GetSlotSubEntities(s).empty()) << s;
            }
            ZelI::IAnimationChannel* channel = recycled->GetChannel(0);
            ASSERT_NE(channel, nullptr);
            EXPECT_EQ(channel->IsFinished(), -1) << "nothing played since the actor was made";
            EXPECT_EQ(DrawnPieces(recycled), DrawnPieces(fresh));
            recycled->Release();
            fresh->Release();
            if (all) {
                actor->Release();  // the wrappers the host still holds, unbound
                source->Release();
            } else {
                source->Release();
            }
        }
}

// Calls a host makes on an actor from the sub-entity pool's release listener while the actor
// gives back the pieces of the part a slot wore (the part taken off, or another put on): the
// actor ends whole, each slot's name, pieces and drawing as an actor dressed as it ends at once.
TEST_F(ActorListenerPartTest, ACallFromTheReleaseListenerOfAPieceLeavesTheActorWhole) {
    ZelI::IInsFactoryProxy* pieces = factory_->GetGlobalEnvironment()->GetSubEntityFactory();
    ASSERT_NE(pieces, nullptr);
    struct Change {
        const char* what;
        std::function<void(ZelI::IActor&)> change;
    };
    const Change changes[] = {
        {"part taken off", [](ZelI::IActor& a) { a.RemoveBodyPart(0); }},
        {"another part put on", [](ZelI::IActor& a) { a.SetBodyPart(0, "third0.bp3"); }},
    };
    struct Call {
        const char* what;
        std::function<void(ZelI::IActor&, ZelI::IActor& source)> call;
    };
    const Call calls[] = {
        {"a part set in the slot",
         [](ZelI::IActor& a, ZelI::IActor&) { a.SetBodyPart(0, "other0.bp3"); }},
        {"the slot emptied", [](ZelI::IActor& a, ZelI::IActor&) { a.RemoveBodyPart(0); }},
        {"a clone", [](ZelI::IActor& a, ZelI::IActor& s) { a.CloneFrom(&s); }},
    };
    for (const Change& change : changes)
        for (const Call& call : calls) {
            SCOPED_TRACE(std::string(change.what) + ", " + call.what);
            ZelI::IActor* source = Dressed(9);
            ZelI::IActor* actor = Dressed(9);
            ASSERT_NE(source, nullptr);
            ASSERT_NE(actor, nullptr);
            std::function<void()> onPieceBack = [&] { call.call(*actor, *source); };
            g_onPieceBack = &onPieceBack;
            const std::uint32_t listener = pieces->AddReleaseListener(&OnPieceReleased);
            change.change(*actor);
            pieces->RemoveReleaseListener(listener);
            g_onPieceBack = nullptr;
            EXPECT_FALSE(onPieceBack) << "the listener was told of a piece going back";
            const Zel::Actor& ended = *Zel::UnwrapInterface<Zel::Actor>(actor);
            ZelI::IActor* alike = Dressed(0);
            ASSERT_NE(alike, nullptr);
            for (std::uint32_t s = 0; s < Zel::Actor::kPartCount; ++s)
                if (!ended.GetBodyPartName(s).empty()) {
                    EXPECT_TRUE(
                        alike->SetBodyPart(std::int32_t(s), ended.GetBodyPartName(s).c_str()));
                }
            const Zel::Actor& expected = *Zel::UnwrapInterface<Zel::Actor>(alike);
            for (std::uint32_t s = 0; s < Zel::Actor::kSlotCount; ++s) {
                EXPECT_EQ(ended.GetBodyPartName(s), expected.GetBodyPartName(s)) << s;
                EXPECT_EQ(ended.GetSlotSubEntities(s).size(), expected.GetSlotSubEntities(s).size())
                    << s;
            }
            EXPECT_EQ(DrawnPieces(actor), DrawnPieces(alike));
            alike->Release();
            actor->Release();
            source->Release();
        }
}

// A channel played from the create listener of a part the actor loads plays on as the part lands,
// alike in direct and in queued mode (where the listener is told inside the loading step): the
// same answers, action, time and pose.
TEST_F(ActorListenerPartTest, AnActionPlayedFromTheCreateListenerOfAPartPlaysAlikeInBothModes) {
    struct Row {
        const char* what;
        std::function<std::int32_t(ZelI::IAnimationChannel&)> play;
    };
    const Row rows[] = {
        {"PlayAction", [](ZelI::IAnimationChannel& c) { return c.PlayAction("walk", true); }},
        {"PlayTreeAction",
         [](ZelI::IAnimationChannel& c) { return c.PlayTreeAction("walk", false); }},
        {"SetNextAction", [](ZelI::IAnimationChannel& c) { return c.SetNextAction("walk", true); }},
    };
    const auto bone = static_cast<std::uint32_t>(ZelModelGen::ActorBoneIndex("Bip01 L Calf"));
    for (const Row& row : rows) {
        std::string seen[2];
        for (int queued = 0; queued < 2; ++queued) {
            SCOPED_TRACE(std::string(row.what) + (queued ? ", queued" : ", direct"));
            ZelI::IActor* actor = Dressed(9);
            ASSERT_NE(actor, nullptr);
            ZelI::IAnimationChannel* channel = actor->GetChannel(0);
            ASSERT_NE(channel, nullptr);
            ASSERT_EQ(channel->PlayTreeAction("idle", true), 0);
            actor->UpdateFrame(0.2f);
            Render()->DoCommand(17, queued ? "true" : "false", 0, nullptr, 0);
            std::int32_t answer = -1;
            onPart_ = [&] { answer = row.play(*channel); };
            const bool set = actor->SetBodyPart(0, "other0.bp3");
            EXPECT_FALSE(onPart_) << "the listener was told of the part";
            onPart_ = nullptr;
            actor->UpdateFrame(0.25f);
            char name[32] = {}, next[32] = {};
            channel->GetCurrentActionName(name, sizeof name - 1);
            channel->GetNextActionName(next, sizeof next - 1);
            const float* r = actor->GetBoneRotation(bone);
            char pose[96] = {};
            if (r)
                std::snprintf(pose, sizeof pose, "%.4f %.4f %.4f %.4f", double(r[0]), double(r[1]),
                              double(r[2]), double(r[3]));
            seen[queued] = std::to_string(set) + " " + std::to_string(answer) + " " + name + ">" +
                           next + " t" + std::to_string(channel->GetPlayTime()) +
                           (channel->IsBlendingIn() ? " blending" : "") + " " + pose;
            Render()->DoCommand(17, "false", 0, nullptr, 0);
            channel->Release();
            actor->Release();
            DrainWorker(*Render());
        }
        EXPECT_EQ(seen[1], seen[0]) << row.what;
    }
}

}  // namespace
}  // namespace ZelTest
