// A queued ".bp5" part load that the host cancels after it began, or whose slot the host takes the
// part off or puts another part on while it loads, leaves the actor geometry without an entry of
// that part or of its cloth companion, as a queued ".bp3" load does.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "Entity/Character/Actor.h"
#include "Host/RCInterfaceImpl.h"
#include "Interface/IActor.h"
#include "modelgen/ActorRecipe.h"
#include "tests/Host/ActorGeometryEntries.h"
#include "tests/Host/WorkerFrameFixture.h"

namespace ZelTest {
namespace {

class ActorBp5QueuedTest : public QueuedPartFrameTest {
protected:
    void SetUp() override {
        QueuedPartFrameTest::SetUp();
        // The ".bp5" parts lie in the folder beside the actor's own.
        const std::filesystem::path above = std::filesystem::current_path().parent_path();
        std::filesystem::create_directories(above / "newbpoutput");
        for (const ZelModelGen::RecipeFile& f : ZelModelGen::ActorBp5Files())
            ASSERT_TRUE(f.file.Save((above / f.name).string())) << f.name;
    }
};

TEST_F(ActorBp5QueuedTest, AQueuedBp5LoadTheHostOverrulesLeavesNoEntryOfItsPart) {
    enum class Word { None, Cancel, Remove, SetOther };
    struct Case {
        const char* what;
        Word word;
    };
    const Case cases[] = {
        {"the load alone", Word::None},
        {"cancelled after it began", Word::Cancel},
        {"taken off while it loads", Word::Remove},
        {"another part put on while it loads", Word::SetOther},
    };
    const std::uint32_t part = ZelModelGen::kActorBp5ClothPart;
    const std::uint32_t clothSlot = part + Zel::Actor::kPartCount;
    const std::string name = "part" + std::to_string(part) + ".bp5";
    const std::string other = "part" + std::to_string(part) + ".bp3";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZelI::IActor* actor = Dressed(0);
        ASSERT_NE(actor, nullptr);
        const std::int32_t id = actor->SetBodyPartEx(static_cast<std::int32_t>(part),
                                                     name.c_str(), 0);
        ASSERT_GT(id, 0);
        const auto task = static_cast<std::uint32_t>(id);
        RunFirstStep(task);
        if (c.word == Word::Cancel) {
            EXPECT_EQ(Render()->CancelTask(task, nullptr), 2);
        }
        if (c.word == Word::Remove)
            actor->RemoveBodyPart(static_cast<std::int32_t>(part));
        if (c.word == Word::SetOther) {
            EXPECT_TRUE(actor->SetBodyPart(static_cast<std::int32_t>(part), other.c_str()));
        }
        DrainWorker(*Render());
        // Only a part the slot wears is kept in the actor geometry, with its companion.
        const Zel::Actor* inner = Zel::UnwrapInterface<Zel::Actor>(actor);
        const std::uint32_t worn = c.word == Word::None ? 1u : 0u;
        EXPECT_EQ(inner->GetBodyPartName(part) == name, worn == 1u);
        EXPECT_EQ(ListedPartMeshes(*actor, name, part), worn);
        EXPECT_EQ(ListedPartMeshes(*actor, "_cloth.bp5", clothSlot), worn);
        // The slot takes the part at once afterwards, with its companion.
        EXPECT_TRUE(actor->SetBodyPart(static_cast<std::int32_t>(part), name.c_str()));
        EXPECT_EQ(ListedPartMeshes(*actor, name, part), 1u);
        EXPECT_EQ(ListedPartMeshes(*actor, "_cloth.bp5", clothSlot), 1u);
        actor->Release();
        DrainWorker(*Render());
    }
}

}  // namespace
}  // namespace ZelTest
