// Host calls made from the listeners a queued body-part load tells: the geometry manager's create
// listener, told on the loading thread while the load reads the part or its cloth companion, and
// the sub-entity pool's acquire and release listeners, told on the host's thread while the slot
// takes the new part's pieces and gives back the old part's. Whatever the listener called, the
// actor ends whole, wearing one part in the slot that the actor geometry lists once and drawn as
// an actor dressed that way at once; an actor released from there comes back from the pool new.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Entity/Character/Actor.h"
#include "Host/RCInterfaceImpl.h"
#include "Interface/IActor.h"
#include "Interface/IAnimationChannel.h"
#include "Interface/IGlobalEnvironment.h"
#include "Interface/IInsFactoryProxy.h"
#include "Interface/IInsList.h"
#include "Interface/IModel.h"
#include "Interface/IProxyFactory.h"
#include "Interface/IResMngProxy.h"
#include "Interface/ZelEngine.h"
#include "modelgen/ActorRecipe.h"
#include "modelgen/ModelFiles.h"
#include "modelgen/Recipes.h"
#include "tests/Host/ActorGeometryEntries.h"
#include "tools/demo/DemoDataTree.h"
#include "tests/Host/WorkerFrameFixture.h"

namespace ZelTest {
namespace {

// What a listener does, once; the geometry listener acts only on a geometry whose name holds
// g_toldName.
std::function<void()> g_onCall;
std::string g_toldName;

void RunOnce() {
    if (!g_onCall)
        return;
    const std::function<void()> once = std::move(g_onCall);
    g_onCall = nullptr;
    once();
}
void OnGeometryCreated(const char* name, std::uint32_t) {
    if (name && std::string(name).find(g_toldName) != std::string::npos)
        RunOnce();
}
// The name of the resource the managers' listener was last told of, while it acts.
std::string g_toldOf;
void OnAnyResource(const char* name, std::uint32_t) {
    g_toldOf = name ? name : "";
    RunOnce();
}
void OnPiece(void*, std::uint32_t) {
    RunOnce();
}

enum class Listened { GeometryMade, PieceTaken, PieceGivenBack };
enum class Call {
    ReleasesTheActor,
    ReleasesEveryEntity,
    EmptiesTheSlot,
    SetsAnotherPart,
    MakesAnotherActor,
    CancelsTheTask,
    UnloadsThePartsImages,
    UnloadsWhatItIsToldOf,
    CollectsResources,
    RebuildsTheCloth,
    ClonesItIntoAnother,
    TakesASnapshot,
    PlaysAnAction,
    PlaysASequence,
    UpdatesTheActor,
    DrawsTheActor,
};

class ActorQueuedListenerCallsTest : public QueuedPartFrameTest {
protected:
    void SetUp() override {
        QueuedPartFrameTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(WriteSecondParts());
        ASSERT_TRUE(
            ZelModelGen::WriteBodyPartFile(ZelModelGen::ActorBodyPart(5)).Save("vest5.bp3"));
        Render()->SetPhysicsEnabled(1);
        Render()->DoCommand(17, "true", 0, nullptr, 0);
    }
    void TearDown() override {
        g_onCall = nullptr;
        Render()->DoCommand(17, "false", 0, nullptr, 0);
        QueuedPartFrameTest::TearDown();
    }
    ZelI::IGlobalEnvironment* Env() { return factory_->GetGlobalEnvironment(); }

    // What a listener's call reaches: the actor, its slot and another part for it, the task
    // under way, and what an unload names; what the call did to them.
    struct Reach {
        ZelI::IActor* actor = nullptr;
        std::int32_t slot = 0;
        const char* other = "";
        std::uint32_t task = 0;
        ZelI::IResMngProxy* manager = nullptr;  // the manager an unload goes through
        std::string named;                      // what an unload names
        bool released = false;
        std::vector<ZelI::IActor*> made;
    };
    void MakeCall(Call call, Reach& reach) {
        switch (call) {
            case Call::ReleasesTheActor:
                reach.actor->Release();
                reach.released = true;
                break;
            case Call::ReleasesEveryEntity:
                Render()->ReleaseAllEntities();
                reach.released = true;
                break;
            case Call::EmptiesTheSlot:
                reach.actor->RemoveBodyPart(reach.slot);
                break;
            case Call::SetsAnotherPart:
                reach.actor->SetBodyPart(reach.slot, reach.other);
                break;
            case Call::MakesAnotherActor:
                reach.made.push_back(Render()->CreateActor(
                    (std::filesystem::current_path() / "actor.act").string().c_str(), 0, 0));
                break;
            case Call::CancelsTheTask:
                Render()->CancelTask(reach.task, nullptr);
                break;
            case Call::UnloadsThePartsImages:
                Render()->UnloadGeometryByName(reach.named.c_str(), 0);
                break;
            case Call::UnloadsWhatItIsToldOf:
                reach.manager->Unload(reach.named.c_str());
                break;
            case Call::CollectsResources:
                Render()->CollectResources();
                break;
            case Call::RebuildsTheCloth:
                reach.actor->RebuildCloth();
                break;
            case Call::ClonesItIntoAnother:
                reach.made.push_back(Render()->CreateActor(
                    (std::filesystem::current_path() / "actor.act").string().c_str(), 0, 0));
                if (reach.made.back())
                    reach.made.back()->CloneFrom(reach.actor);
                break;
            case Call::TakesASnapshot:
                reach.actor->RenderSnapshot(32, 32, 0, 0, 0, 0, 0, 0);
                break;
            case Call::PlaysAnAction:
                if (ZelI::IAnimationChannel* channel = reach.actor->GetChannel(1))
                    EXPECT_EQ(channel->PlayAction("walk", true), 0);
                break;
            case Call::PlaysASequence:
                if (ZelI::IAnimationChannel* channel = reach.actor->GetChannel(1)) {
                    const char* names[] = {"walk", "idle"};
                    channel->PlaySequence(names, 2, true);
                }
                break;
            case Call::UpdatesTheActor:
                reach.actor->UpdateFrame(0.1f);
                break;
            case Call::DrawsTheActor:
                DrawnPieces(reach.actor);
                break;
        }
    }

    struct Load {
        const char* what;
        std::int32_t slot;
        const char* part;
        const char* told;   // the geometry whose creation the geometry listener acts on
        const char* other;  // another part for the slot, worn by none
    };
    struct Case {
        const char* what;
        Call call;
    };

    // The listener on the list does what the call says while the load runs on the road given
    // (queued SetBodyPart, which waits for its task, or SetBodyPartEx and the host's pumps).
    void Check(const Load& load, Listened listened, const Case& c, bool waits) {
        ZelI::IActor* actor = Dressed(9);
        ASSERT_NE(actor, nullptr);
        Reach reach;
        reach.actor = actor;
        reach.slot = load.slot;
        reach.other = load.other;
        reach.manager = Env()->GetGeometryManager();
        reach.named = load.part;
        g_toldName = load.told;
        g_onCall = [&] { MakeCall(c.call, reach); };
        ZelI::IResMngProxy* geometries = Env()->GetGeometryManager();
        ZelI::IInsFactoryProxy* pieces = Env()->GetSubEntityFactory();
        std::uint32_t index = 0;
        switch (listened) {
            case Listened::GeometryMade:
                index = geometries->AddCreateListener(&OnGeometryCreated);
                break;
            case Listened::PieceTaken:
                index = pieces->AddAcquireListener(&OnPiece);
                break;
            case Listened::PieceGivenBack:
                index = pieces->AddReleaseListener(&OnPiece);
                break;
        }
        if (waits) {
            actor->SetBodyPart(load.slot, load.part);
        } else {
            const std::int32_t task = actor->SetBodyPartEx(load.slot, load.part, 0);
            EXPECT_GT(task, 0);
            reach.task = static_cast<std::uint32_t>(task);
        }
        DrainWorker(*Render());
        switch (listened) {
            case Listened::GeometryMade:
                geometries->RemoveCreateListener(index);
                break;
            case Listened::PieceTaken:
                pieces->RemoveAcquireListener(index);
                break;
            case Listened::PieceGivenBack:
                pieces->RemoveReleaseListener(index);
                break;
        }
        const bool told = !g_onCall;
        g_onCall = nullptr;
        // A listener on the geometries is told of the part's own geometry on either road; the
        // pieces' listeners hear of a slot that took its part.
        if (listened == Listened::GeometryMade) {
            EXPECT_TRUE(told) << "the listener was told";
        }
        // The actors the listener made go first: a clone wears what it took, and the counts
        // below are over every actor sharing the actor geometry.
        for (ZelI::IActor* a : reach.made) {
            EXPECT_NE(a, nullptr);
            if (a)
                a->Release();
        }
        const auto slot = static_cast<std::uint32_t>(load.slot);
        if (reach.released) {
            ExpectNextActorNew(load.part, slot);
            DrainWorker(*Render());
        } else if (Zel::Actor* inner = Zel::UnwrapInterface<Zel::Actor>(actor)) {
            const std::string worn = inner->GetBodyPartName(slot);
            if ((c.call == Call::PlaysAnAction || c.call == Call::PlaysASequence) && told) {
                // The part change plays the channel's action again: the one the listener chose.
                ZelI::IAnimationChannel* channel = actor->GetChannel(1);
                char playing[64] = {};
                EXPECT_EQ(channel ? channel->GetCurrentActionName(playing, sizeof playing) : 0, 1);
                EXPECT_NE(std::string(playing).find("walk"), std::string::npos) << playing;
                actor->UpdateFrame(0.1f);
                EXPECT_TRUE(channel && std::isfinite(channel->GetPlayTime()));
            }
            for (const char* name : {load.part, load.other})
                EXPECT_EQ(ListedPartMeshes(*actor, name, slot), worn == name ? 1u : 0u)
                    << name << " (worn " << worn << ")";
            ZelI::IActor* alike = Dressed(9);
            ASSERT_NE(alike, nullptr);
            if (worn.empty()) {
                alike->RemoveBodyPart(load.slot);
            } else {
                EXPECT_TRUE(alike->SetBodyPart(load.slot, worn.c_str()));
            }
            EXPECT_EQ(DrawnPieces(actor), DrawnPieces(alike)) << "worn " << worn;
            alike->Release();
            actor->Release();
        } else {
            ADD_FAILURE() << "the actor's wrapper lost its actor";
            actor->Release();
        }
        DrainWorker(*Render());
    }
    void CheckAll(Listened listened) {
        const Load loads[] = {
            {"a part", 0, "other0.bp3", "other0", "third0.bp3"},
            {"a part's cloth companion", 5, "coat.bp3", "coat_cloth", "vest5.bp3"},
            {"a .bp5 part", 5, "part5.bp5", "part5.bp5", "vest5.bp3"},
            {"a .bp5 part's cloth companion", 5, "part5.bp5", "part5_cloth", "vest5.bp3"},
        };
        const Case cases[] = {
            {"releases the actor", Call::ReleasesTheActor},
            {"releases every entity", Call::ReleasesEveryEntity},
            {"empties the slot", Call::EmptiesTheSlot},
            {"sets another part in the slot", Call::SetsAnotherPart},
            {"makes another actor", Call::MakesAnotherActor},
            {"cancels the load's task", Call::CancelsTheTask},
            {"unloads the part's images", Call::UnloadsThePartsImages},
            {"unloads the part", Call::UnloadsWhatItIsToldOf},
            {"collects the unused resources", Call::CollectsResources},
            {"rebuilds the actor's cloth", Call::RebuildsTheCloth},
            {"clones the actor into another", Call::ClonesItIntoAnother},
            {"takes a snapshot of the actor", Call::TakesASnapshot},
            {"plays an action on the actor", Call::PlaysAnAction},
            {"plays a sequence on the actor", Call::PlaysASequence},
            {"updates the actor", Call::UpdatesTheActor},
            {"draws a frame of the actor", Call::DrawsTheActor},
        };
        for (const Load& load : loads)
            for (const bool waits : {true, false})
                for (const Case& c : cases) {
                    if (waits && c.call == Call::CancelsTheTask)
                        continue;
                    // The loading thread draws no frame: only the host's own may.
                    if (listened == Listened::GeometryMade && c.call == Call::DrawsTheActor)
                        continue;
                    SCOPED_TRACE(std::string(load.what) +
                                 (waits ? ", waited for, " : ", pumped, ") + c.what);
                    Check(load, listened, c, waits);
                }
    }

    ProxyFactoryPtr factory_{CreateIProxyFactory()};
};

TEST_F(ActorQueuedListenerCallsTest, ACallFromTheGeometryListenerOfAQueuedPartLoad) {
    CheckAll(Listened::GeometryMade);
}

TEST_F(ActorQueuedListenerCallsTest, ACallFromThePiecesAcquireListenerOfAQueuedPartLoad) {
    CheckAll(Listened::PieceTaken);
}

TEST_F(ActorQueuedListenerCallsTest, ACallFromThePiecesReleaseListenerOfAQueuedPartLoad) {
    CheckAll(Listened::PieceGivenBack);
}

// A channel call the host makes while a part load it queued is still on its way ends as the
// same call made after a part set that waits for its load: once the part is on and the actor
// has stepped the same frames, the two actors stand in the same pose and play the same action.
TEST_F(ActorQueuedListenerCallsTest, AChannelCallBehindAQueuedPartLoadEndsAsBehindAWaitedOne) {
    struct Row {
        const char* what;
        std::function<void(ZelI::IAnimationChannel&)> call;
    };
    const char* pair[] = {"walk", "idle"};
    const float fades[] = {0.3f};
    const Row rows[] = {
        {"plays an action", [](ZelI::IAnimationChannel& c) { c.PlayAction("walk", true); }},
        {"plays a one-shot", [](ZelI::IAnimationChannel& c) { c.PlayAction("walk", false); }},
        {"plays a sequence", [&](ZelI::IAnimationChannel& c) { c.PlaySequence(pair, 2, true); }},
        {"plays a cross-fade list",
         [&](ZelI::IAnimationChannel& c) { c.PlayCrossFadeList(pair, fades, 2, true); }},
        {"holds a pose", [](ZelI::IAnimationChannel& c) { c.SetPose("walk"); }},
        {"mixes two actions",
         [](ZelI::IAnimationChannel& c) {
             c.SetBlendActions(0, "walk", 0.5f);
             c.SetBlendActions(1, "idle", 0.5f);
         }},
        {"sets the next action", [](ZelI::IAnimationChannel& c) {
             c.PlayAction("idle", true);
             c.SetNextAction("walk", true);
         }},
    };
    const auto root = static_cast<std::uint32_t>(ZelModelGen::ActorBoneIndex("Bip01"));
    const auto head = static_cast<std::uint32_t>(ZelModelGen::ActorBoneIndex("Bip01 Head"));
    // A part of the same figure, and a face part that brings in another figure and its tree.
    const std::pair<std::int32_t, const char*> parts[] = {{0, "other0.bp3"}, {2, "face8.bp3"}};
    for (const auto& [slot, part] : parts)
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(part) + ", " + row.what);
        ZelI::IActor* waited = Dressed(3);
        ZelI::IActor* pumped = Dressed(3);
        ASSERT_NE(waited, nullptr);
        ASSERT_NE(pumped, nullptr);
        EXPECT_TRUE(waited->SetBodyPart(slot, part));
        row.call(*waited->GetChannel(1));
        EXPECT_GT(pumped->SetBodyPartEx(slot, part, 0), 0);
        row.call(*pumped->GetChannel(1));
        DrainWorker(*Render());
        for (int frame = 0; frame < 12; ++frame) {
            SCOPED_TRACE(frame);
            for (ZelI::IActor* a : {waited, pumped}) a->UpdateFrame(0.1f);
            char names[2][64] = {};
            EXPECT_EQ(waited->GetChannel(1)->GetCurrentActionName(names[0], 64),
                      pumped->GetChannel(1)->GetCurrentActionName(names[1], 64));
            EXPECT_STREQ(names[0], names[1]);
            EXPECT_FLOAT_EQ(waited->GetChannel(1)->GetPlayTime(),
                            pumped->GetChannel(1)->GetPlayTime());
            for (const std::uint32_t bone : {root, head}) {
                const float* a = waited->GetBoneRotation(bone);
                const float* b = pumped->GetBoneRotation(bone);
                ASSERT_TRUE(a && b);
                for (int k = 0; k < 4; ++k) EXPECT_NEAR(a[k], b[k], 1e-5f) << bone << "," << k;
                const float* ta = waited->GetBoneTranslation(bone);
                const float* tb = pumped->GetBoneTranslation(bone);
                ASSERT_TRUE(ta && tb);
                for (int k = 0; k < 3; ++k) EXPECT_NEAR(ta[k], tb[k], 1e-5f) << bone << "," << k;
            }
        }
        waited->Release();
        pumped->Release();
        DrainWorker(*Render());
    }
}

// A copy of an actor gives back its own parts' pieces and takes its source's from the piece pool,
// whose listeners the host may have set: a call from there on the copy or its source leaves the copy drawn as an actor
// dressed with what it says it wears, or released and the next actor new.
TEST_F(ActorQueuedListenerCallsTest, ACallFromThePiecesListenersOfACopy) {
    struct Row {
        const char* what;
        std::function<void(ZelI::IActor& copy, ZelI::IActor& source)> call;
        bool releasesCopy;
        bool releasesSource;
    };
    const char* pair[] = {"walk", "idle"};
    const Row rows[] = {
        {"releases the copy", [](ZelI::IActor& c, ZelI::IActor&) { c.Release(); }, true, false},
        {"releases the source", [](ZelI::IActor&, ZelI::IActor& s) { s.Release(); }, false, true},
        {"releases every entity", [this](ZelI::IActor&, ZelI::IActor&) {
             Render()->ReleaseAllEntities();
         }, true, true},
        {"empties the copy's slot", [](ZelI::IActor& c, ZelI::IActor&) { c.RemoveBodyPart(0); },
         false, false},
        {"sets another part on the copy",
         [](ZelI::IActor& c, ZelI::IActor&) { c.SetBodyPart(0, "third0.bp3"); }, false, false},
        {"sets another part on the source",
         [](ZelI::IActor&, ZelI::IActor& s) { s.SetBodyPart(0, "third0.bp3"); }, false, false},
        {"copies the source again", [](ZelI::IActor& c, ZelI::IActor& s) { c.CloneFrom(&s); },
         false, false},
        {"copies the copy into the source",
         [](ZelI::IActor& c, ZelI::IActor& s) { s.CloneFrom(&c); }, false, false},
        {"plays a sequence on the copy",
         [&](ZelI::IActor& c, ZelI::IActor&) { c.GetChannel(1)->PlaySequence(pair, 2, true); },
         false, false},
        {"updates the copy", [](ZelI::IActor& c, ZelI::IActor&) { c.UpdateFrame(0.1f); }, false,
         false},
        {"draws the copy", [this](ZelI::IActor& c, ZelI::IActor&) { DrawnPieces(&c); }, false,
         false},
    };
    ZelI::IInsFactoryProxy* pieces = Env()->GetSubEntityFactory();
    // The copy made by CloneFrom onto an actor the host holds, or by the model's Clone (then
    // only the calls on the source: the host holds no copy yet).
    for (const bool acquire : {true, false})
    for (const bool modelClone : {false, true})
    for (const Row& row : rows) {
        const bool onSourceOnly = row.releasesSource || std::string(row.what).find("on the source") !=
                                                            std::string::npos;
        if (modelClone && !onSourceOnly)
            continue;
        // Only the pieces a CloneFrom gives back tell the release listener.
        if (!acquire && modelClone)
            continue;
        SCOPED_TRACE(std::string(acquire ? "taken, " : "given back, ") +
                     (modelClone ? "Clone, " : "CloneFrom, ") + row.what);
        ZelI::IActor* source = Dressed(9);
        ZelI::IActor* copy = modelClone ? nullptr : Dressed(2);
        ASSERT_NE(source, nullptr);
        EXPECT_TRUE(source->SetBodyPart(0, "other0.bp3"));
        EXPECT_TRUE(source->GetChannel(1)->PlayAction("walk", true) == 0);
        // A Clone row calls the source alone: the copy it is handed is unused.
        g_onCall = [&] { row.call(copy ? *copy : *source, *source); };
        const std::uint32_t index = acquire ? pieces->AddAcquireListener(&OnPiece)
                                            : pieces->AddReleaseListener(&OnPiece);
        if (modelClone) {
            ZelI::IModel* model = source->Clone();
            copy = dynamic_cast<ZelI::IActor*>(model);
            if (model && !copy)
                model->Release();
        } else {
            EXPECT_EQ(copy->CloneFrom(source), 1);
        }
        if (acquire)
            pieces->RemoveAcquireListener(index);
        else
            pieces->RemoveReleaseListener(index);
        // A model copy whose source the host released halfway is no copy: null, nothing kept.
        EXPECT_TRUE(copy || (modelClone && row.releasesSource)) << "no copy";
        EXPECT_FALSE(g_onCall) << "the listener was told";
        g_onCall = nullptr;
        DrainWorker(*Render());
        if (!row.releasesCopy && copy) {
            Zel::Actor* inner = Zel::UnwrapInterface<Zel::Actor>(copy);
            ASSERT_NE(inner, nullptr);
            ZelI::IActor* alike = Dressed(0);
            ASSERT_NE(alike, nullptr);
            std::string worn;
            for (std::uint32_t s = 0; s < Zel::Actor::kSlotCount; ++s) {
                const std::string name = inner->GetBodyPartName(s);
                worn += name + ";";
                if (!name.empty())
                    EXPECT_TRUE(alike->SetBodyPart(static_cast<std::int32_t>(s), name.c_str()))
                        << name;
            }
            // A cloth slot holds nothing or the companion of the part its part slot wears.
            for (std::uint32_t p = 0; p < Zel::Actor::kPartCount; ++p) {
                const std::string part = inner->GetBodyPartName(p);
                const std::string cloth = inner->GetBodyPartName(p + Zel::Actor::kPartCount);
                EXPECT_TRUE(cloth.empty() ||
                            (!part.empty() && cloth == part.substr(0, part.rfind('.')) + "_cloth.bp3"))
                    << p << ": " << worn;
            }
            EXPECT_EQ(DrawnPieces(copy), DrawnPieces(alike)) << worn;
            for (int frame = 0; frame < 3; ++frame) copy->UpdateFrame(0.1f);
            EXPECT_TRUE(std::isfinite(copy->GetChannel(1)->GetPlayTime()));
            alike->Release();
            copy->Release();
        }
        if (!row.releasesSource)
            source->Release();
        DrainWorker(*Render());
        ExpectNextActorNew("other0.bp3", 0);
        DrainWorker(*Render());
    }
}

// An actor's release in queued mode runs on the loading thread: the actor pool's release
// listener and the piece pool's, told of the actor and of its pieces going back, run there. Host
// calls from them (every entity released, another actor released or made) leave each actor the
// pool holds once, and the actors made next new ones of their own.
TEST_F(ActorQueuedListenerCallsTest, ACallFromAReleaseListenerOfAQueuedActorRelease) {
    struct Listening {
        const char* what;
        bool releasesEverything;
        bool releasesOther;
        bool makesAnother;
    };
    const Listening cases[] = {
        {"releases every entity", true, false, false},
        {"releases another actor", false, true, false},
        {"makes another actor", false, false, true},
        {"makes another actor and releases every entity", true, false, true},
    };
    ZelI::IInsFactoryProxy* actors = Env()->GetActorFactory();
    ZelI::IInsFactoryProxy* pieces = Env()->GetSubEntityFactory();
    const auto inUse = [actors] {
        ZelI::IInsList* list = actors->GetInUseList();
        return list ? list->GetCount() : 0u;
    };
    for (ZelI::IInsFactoryProxy* pool : {actors, pieces})
        for (const bool waits : {true, false})
            for (const Listening& c : cases) {
                SCOPED_TRACE(std::string(pool == actors ? "actors, " : "pieces, ") +
                             (waits ? "waited for, " : "pumped, ") + c.what);
                const std::uint32_t before = inUse();
                ZelI::IActor* actor = Dressed(9);
                ZelI::IActor* other = Dressed(9);
                ASSERT_NE(actor, nullptr);
                ASSERT_NE(other, nullptr);
                bool otherGone = false;
                ZelI::IActor* made = nullptr;
                g_onCall = [&] {
                    if (c.makesAnother)
                        made = Render()->CreateActor(
                            (std::filesystem::current_path() / "actor.act").string().c_str(), 0, 0);
                    if (c.releasesOther) {
                        other->Release();
                        otherGone = true;
                    }
                    if (c.releasesEverything)
                        Render()->ReleaseAllEntities();
                };
                const std::uint32_t index = pool->AddReleaseListener(&OnPiece);
                if (waits) {
                    actor->Release();
                } else {
                    EXPECT_NE(Render()->ReleaseObjectAsyn(actor), 0u);
                }
                DrainWorker(*Render());
                pool->RemoveReleaseListener(index);
                EXPECT_FALSE(g_onCall) << "the listener was told";
                g_onCall = nullptr;
                // What the host still holds is in use once; what every entity's release took
                // answers as unbound.
                std::uint32_t live = 0;
                for (ZelI::IActor* held : {made, otherGone ? nullptr : other})
                    live += held && held->IsValid() ? 1u : 0u;
                EXPECT_EQ(inUse(), before + live);
                ZelI::IActor* next[2] = {Dressed(0), Dressed(0)};
                ASSERT_NE(next[0], nullptr);
                ASSERT_NE(next[1], nullptr);
                EXPECT_NE(next[0]->GetImpl(), next[1]->GetImpl());
                for (ZelI::IActor* held : {made, otherGone ? nullptr : other})
                    if (held && held->IsValid()) {
                        EXPECT_NE(held->GetImpl(), next[0]->GetImpl());
                        EXPECT_NE(held->GetImpl(), next[1]->GetImpl());
                    }
                for (std::uint32_t s = 0; s < Zel::Actor::kSlotCount; ++s)
                    EXPECT_EQ(Zel::UnwrapInterface<Zel::Actor>(next[0])->GetBodyPartName(s), "")
                        << s;
                EXPECT_EQ(DrawnPieces(next[0]), DrawnPieces(next[1]));
                for (ZelI::IActor* held : {made, otherGone ? nullptr : other, next[0], next[1]})
                    if (held)
                        held->Release();
                DrainWorker(*Render());
                EXPECT_EQ(inUse(), before);
            }
}

// An actor's queued material rebuild loads its materials' textures on the loading thread, where
// the texture manager tells its create listeners. Host calls from there (the actor released,
// every entity released, the task cancelled, the texture told of unloaded, a collection) leave
// the actor whole or released, and the actors made next draw as fresh ones.
TEST_F(ActorQueuedListenerCallsTest, ACallFromTheTextureListenerOfAQueuedMaterialRebuild) {
    const Case cases[] = {
        {"releases the actor", Call::ReleasesTheActor},
        {"releases every entity", Call::ReleasesEveryEntity},
        {"cancels the task", Call::CancelsTheTask},
        {"unloads what it is told of", Call::UnloadsWhatItIsToldOf},
        {"collects the unused resources", Call::CollectsResources},
    };
    ZelI::IResMngProxy* textures = Env()->GetTextureManager();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZelI::IActor* actor = Dressed(9);
        ASSERT_NE(actor, nullptr);
        Reach reach;
        reach.actor = actor;
        reach.manager = textures;
        g_onCall = [&] {
            reach.named = g_toldOf;
            MakeCall(c.call, reach);
        };
        const std::uint32_t index = textures->AddCreateListener(&OnAnyResource);
        reach.task = actor->RebuildMaterialsAsyn(0);
        EXPECT_NE(reach.task, 0u);
        DrainWorker(*Render());
        textures->RemoveCreateListener(index);
        EXPECT_FALSE(g_onCall) << "the listener was told";
        g_onCall = nullptr;
        if (!reach.released) {
            ZelI::IActor* alike = Dressed(9);
            ASSERT_NE(alike, nullptr);
            EXPECT_EQ(DrawnPieces(actor), DrawnPieces(alike));
            alike->Release();
            actor->Release();
        }
        ExpectNextActorNew("part0.bp3", 0);
        DrainWorker(*Render());
    }
}

// Host code on the loading thread, told of a geometry another queued load makes, releases an
// actor the host's thread has left alone and makes the next one there: the next wears nothing of
// the released one's parts.
TEST_F(ActorQueuedListenerCallsTest, AnActorReleasedOnTheLoadingThreadByAnotherLoadsListener) {
    const ZelModelGen::GeometryDesc cube =
        ZelDemo::CubeModel(ZelDemo::DemoNames().litMaterial, 1.0f, {0.0f, 0.0f, 0.0f});
    ASSERT_TRUE(ZelModelGen::WriteGeometryFile(cube).Save("told_cube.dm3"));
    ZelI::IActor* actor = Dressed(9);
    ASSERT_NE(actor, nullptr);
    ZelI::IActor* made = nullptr;
    g_toldName = "told_cube";
    g_onCall = [&] {
        actor->Release();
        made = Render()->CreateActor(
            (std::filesystem::current_path() / "actor.act").string().c_str(), 0, 0);
    };
    ZelI::IResMngProxy* geometries = Env()->GetGeometryManager();
    const std::uint32_t index = geometries->AddCreateListener(&OnGeometryCreated);
    ZelI::IModel* model = nullptr;
    EXPECT_NE(Render()->CreateModelAsyn(
                  (std::filesystem::current_path() / "told_cube.dm3").string().c_str(), &model, 0),
              0u);
    DrainWorker(*Render());
    geometries->RemoveCreateListener(index);
    EXPECT_FALSE(g_onCall) << "the listener was told";
    g_onCall = nullptr;
    ASSERT_NE(made, nullptr);
    for (std::uint32_t s = 0; s < Zel::Actor::kSlotCount; ++s)
        EXPECT_EQ(Zel::UnwrapInterface<Zel::Actor>(made)->GetBodyPartName(s), "") << s;
    ZelI::IActor* fresh = Dressed(0);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(DrawnPieces(made), DrawnPieces(fresh));
    fresh->Release();
    made->Release();
    if (model)
        model->Release();
    DrainWorker(*Render());
}

}  // namespace
}  // namespace ZelTest
