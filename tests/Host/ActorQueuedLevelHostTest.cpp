// An actor's level of detail as a host sets it both at once and through the loading queue: the
// host's last word holds, whichever road it took.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Interface/IActor.h"
#include "tests/Host/HostWindowFixture.h"

namespace ZelTest {
namespace {

class ActorQueuedLevelHostTest : public OpenWindowTest {
protected:
    ZelI::IActor* MakeActor() {
        return Render()->CreateActor(
            (std::filesystem::current_path() / "actor.act").string().c_str(), 0, 0);
    }
};

TEST_F(ActorQueuedLevelHostTest, TheLevelTheHostSetLastHoldsWhicheverRoadItTook) {
    WriteActorRecipe();
    // Each step: a level set at once ("now") or queued at a priority ("queued").
    struct Step {
        bool queued;
        float level;
        std::int32_t priority;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
        float lodAfter;
    };
    const Case cases[] = {
        {"queued, then set at once", {{true, 0.3f, 0}, {false, 0.5f, 0}}, 0.5f},
        {"urgent queued, then set at once", {{true, 0.3f, 2}, {false, 0.5f, 0}}, 0.5f},
        {"set at once, then queued", {{false, 0.5f, 0}, {true, 0.3f, 0}}, 0.3f},
        {"queued, at once, queued again", {{true, 0.3f, 0}, {false, 0.5f, 0}, {true, 0.7f, 0}},
         0.7f},
        {"two queued, then at once", {{true, 0.3f, 0}, {true, 0.7f, 1}, {false, 0.2f, 0}}, 0.2f},
    };
    for (const Case& c : cases) {
        ZelI::IActor* actor = MakeActor();
        ASSERT_NE(actor, nullptr) << c.what;
        actor->SetLod(0.0f);
        for (const Step& s : c.steps) {
            if (s.queued) {
                ASSERT_NE(actor->SetLodAsyn(s.level, s.priority), 0u) << c.what;
            } else {
                actor->SetLod(s.level);
            }
        }
        DrainWorker(*Render());
        EXPECT_FLOAT_EQ(actor->GetLod(), c.lodAfter) << c.what;
        actor->Release();
        DrainWorker(*Render());
    }
}

// A released actor takes its queued level along: the actor the factory hands out next, whatever
// it reuses, keeps the level its own host gave it.
TEST_F(ActorQueuedLevelHostTest, ARecycledActorKeepsItsOwnLevelOverItsPredecessorsQueuedOne) {
    WriteActorRecipe();
    ZelI::IActor* first = MakeActor();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(first->SetLodAsyn(0.3f, 0), 0u);
    first->Release();
    ZelI::IActor* second = MakeActor();
    ASSERT_NE(second, nullptr);
    second->SetLod(0.6f);
    DrainWorker(*Render());
    EXPECT_FLOAT_EQ(second->GetLod(), 0.6f);
    second->Release();
    DrainWorker(*Render());
}

}  // namespace
}  // namespace ZelTest
