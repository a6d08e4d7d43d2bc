// Host calls made on an actor from inside the geometry manager's create listener while a direct
// load of that actor's body part runs on the host's thread: the actor ends whole, wearing one part in the slot that the
// actor geometry lists once, and an actor the host released from there comes back from the pool
// as a new one. So does an actor the host releases from the sub-entity pool's release listener
// while the slot gives back the pieces of the part it wore.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "Entity/Character/Actor.h"
#include "Host/RCInterfaceImpl.h"
#include "Interface/IActor.h"
#include "Interface/IGlobalEnvironment.h"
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

struct FactoryDeleter {
    void operator()(ZelI::IProxyFactory* factory) const { delete factory; }
};

class ActorListenerPartTest : public QueuedPartFrameTest {
protected:
    ActorListenerPartTest() { g_onPart = &onPart_; }
    ~ActorListenerPartTest() override { g_onPart = nullptr; }
    void SetUp() override {
        QueuedPartFrameTest::SetUp();
        ASSERT_TRUE(
            ZelModelGen::WriteBodyPartFile(ZelModelGen::ActorBodyPart(0)).Save("third0.bp3"));
        ASSERT_TRUE(ZelModelGen::WriteBodyPartFile(ZelModelGen::ActorBodyPart(5)).Save("coat.bp3"));
        ASSERT_TRUE(ZelModelGen::WriteClothGeometryFile(ZelModelGen::ClothModel())
                        .Save("coat_cloth.bp3"));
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
    // The next actor the pool hands out wears nothing of the part loaded into the slot and
    // draws as a fresh one.
    void ExpectNextActorNew(const char* part, std::uint32_t slot) {
        ZelI::IActor* recycled = Dressed(0);
        ZelI::IActor* fresh = Dressed(0);
        ASSERT_NE(recycled, nullptr);
        ASSERT_NE(fresh, nullptr);
        for (std::uint32_t s = 0; s < Zel::Actor::kSlotCount; ++s)
            EXPECT_EQ(Zel::UnwrapInterface<Zel::Actor>(recycled)->GetBodyPartName(s), "") << s;
        EXPECT_EQ(ListedPartMeshes(*recycled, part, slot), 0u);
        EXPECT_EQ(DrawnPieces(recycled), DrawnPieces(fresh));
        recycled->Release();
        fresh->Release();
    }

    std::unique_ptr<ZelI::IProxyFactory, FactoryDeleter> factory_{CreateIProxyFactory()};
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

}  // namespace
}  // namespace ZelTest
