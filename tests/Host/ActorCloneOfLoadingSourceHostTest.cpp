// An actor that takes the parts of another whose part is still loading on the loading thread: the
// copy wears the part whole or not at all, the source ends wearing it, and either going first
// leaves the other whole.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "Entity/Character/Actor.h"
#include "Host/RCInterfaceImpl.h"
#include "Interface/IActor.h"
#include "tests/Host/ActorGeometryEntries.h"
#include "tests/Host/WorkerFrameFixture.h"

namespace ZelTest {
namespace {

class ActorCloneOfLoadingSourceTest : public QueuedPartFrameTest {};

TEST_F(ActorCloneOfLoadingSourceTest, TheCopyWearsTheLoadingPartWholeOrNotAtAll) {
    WriteSecondParts();
    struct Case {
        const char* what;
        bool firstStep;       // the worker ran the load's first step before the copy
        bool releaseSource;   // the source goes before the load ends
    };
    const Case cases[] = {{"queued, not begun", false, false},
                          {"after the worker's step", true, false},
                          {"queued, not begun, source gone", false, true},
                          {"after the worker's step, source gone", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZelI::IActor* source = Dressed(5);
        ZelI::IActor* copy = Dressed(1);
        ASSERT_NE(source, nullptr);
        ASSERT_NE(copy, nullptr);
        const std::int32_t id = source->SetBodyPartEx(5, "coat.bp3", 0);
        ASSERT_GT(id, 0);
        if (c.firstStep)
            RunFirstStep(static_cast<std::uint32_t>(id));
        EXPECT_EQ(copy->CloneFrom(source), 1);
        if (c.releaseSource)
            source->Release();
        DrainWorker(*Render());
        const Zel::Actor* copied = Zel::UnwrapInterface<Zel::Actor>(copy);
        ASSERT_NE(copied, nullptr);
        const std::string worn = copied->GetBodyPartName(5);
        EXPECT_TRUE(worn.empty() || worn == "coat.bp3") << worn;
        // Each actor wearing the coat lists its meshes once in the shared geometry.
        const std::uint32_t wearers = (worn == "coat.bp3" ? 1u : 0u) + (c.releaseSource ? 0u : 1u);
        EXPECT_EQ(ListedPartMeshes(*copy, "coat.bp3", 5), wearers);
        if (!c.releaseSource) {
            EXPECT_EQ(Zel::UnwrapInterface<Zel::Actor>(source)->GetBodyPartName(5), "coat.bp3");
            EXPECT_EQ(Zel::UnwrapInterface<Zel::Actor>(source)->GetBodyPartName(14),
                      "coat_cloth.bp3");
        }
        // The copy draws as an actor dressed at once in what it wears.
        ZelI::IActor* alike = Dressed(5);
        ASSERT_NE(alike, nullptr);
        if (!worn.empty()) {
            EXPECT_TRUE(alike->SetBodyPart(5, "coat.bp3"));
        }
        EXPECT_EQ(DrawnPieces(copy), DrawnPieces(alike));
        alike->Release();
        copy->Release();
        if (!c.releaseSource)
            source->Release();
        DrainWorker(*Render());
        ExpectNextActorNew("coat.bp3", 5);
    }
}

}  // namespace
}  // namespace ZelTest
