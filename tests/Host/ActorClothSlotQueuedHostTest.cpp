// A cloth slot the host sets or empties at once while a queued load of its part slot is under
// way stays as the host left it: the part arrives without its companion, as the two calls made at
// once in that order leave the actor.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "Entity/Character/Actor.h"
#include "Host/RCInterfaceImpl.h"
#include "Interface/IActor.h"
#include "modelgen/ActorRecipe.h"
#include "modelgen/ModelFiles.h"
#include "modelgen/Recipes.h"
#include "tests/Host/ActorGeometryEntries.h"
#include "tests/Host/WorkerFrameFixture.h"

namespace ZelTest {
namespace {

class ActorClothSlotQueuedTest : public QueuedPartFrameTest {
protected:
    void SetUp() override {
        QueuedPartFrameTest::SetUp();
        for (const char* part : {"coat.bp3", "scarf.bp3"})
            ASSERT_TRUE(ZelModelGen::WriteBodyPartFile(ZelModelGen::ActorBodyPart(5)).Save(part));
        ASSERT_TRUE(ZelModelGen::WriteClothGeometryFile(ZelModelGen::ClothModel())
                        .Save("coat_cloth.bp3"));
    }
};

TEST_F(ActorClothSlotQueuedTest, AClothSlotTheHostSetWhileItsPartLoadsStaysAsTheHostLeftIt) {
    constexpr std::uint32_t kPart = 5;
    constexpr std::uint32_t kCloth = kPart + Zel::Actor::kPartCount;
    struct Case {
        const char* what;
        bool began;          // the host's call comes after the load's first step
        const char* cloth;   // what the host sets in the cloth slot; null: it empties it
        const char* wears;   // what the cloth slot wears once the worker is drained
    };
    const Case cases[] = {
        {"set before the load began", false, "scarf.bp3", "scarf.bp3"},
        {"set while it loads", true, "scarf.bp3", "scarf.bp3"},
        {"emptied while it loads", true, nullptr, ""},
    };
    for (const bool queued : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (queued ? ", queued mode" : ", direct mode"));
            Render()->DoCommand(17, queued ? "true" : "false", 0, nullptr, 0);
            ZelI::IActor* actor = Dressed(9);
            ASSERT_NE(actor, nullptr);
            const std::int32_t id = actor->SetBodyPartEx(kPart, "coat.bp3", 0);
            ASSERT_GT(id, 0);
            // In queued mode a set runs through the loading thread and carries the load along.
            if (c.began || (queued && c.cloth))
                RunFirstStep(static_cast<std::uint32_t>(id));
            if (c.cloth) {
                EXPECT_TRUE(actor->SetBodyPart(kCloth, c.cloth));
            } else {
                actor->RemoveBodyPart(kCloth);
            }
            DrainWorker(*Render());
            const Zel::Actor* inner = Zel::UnwrapInterface<Zel::Actor>(actor);
            EXPECT_EQ(inner->GetBodyPartName(kPart), "coat.bp3");
            EXPECT_EQ(inner->GetBodyPartName(kCloth), c.wears);
            for (const std::string name : {"coat_cloth.bp3", "scarf.bp3"})
                EXPECT_EQ(ListedPartMeshes(*actor, name, kCloth), name == c.wears ? 1u : 0u)
                    << name;
            actor->Release();
            DrainWorker(*Render());
        }
    Render()->DoCommand(17, "false", 0, nullptr, 0);
}

}  // namespace
}  // namespace ZelTest
