// The cloth companion a queued part prepared while physics runs, when the host cancels the part
// after the loading thread's steps: the actor geometry keeps no entry of a cloth the actor does
// not wear.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "Core/threadio.h"
#include "Core/threadmng.h"
#include "Interface/IActor.h"
#include "tests/Host/ActorFrameFixture.h"
#include "tests/Host/ActorGeometryEntries.h"
#include "tests/Host/WorkerSteps.h"

namespace ZelTest {
namespace {

class QueuedClothEntriesTest : public ActorFrameFixture {
protected:
    void TearDown() override {
        Render()->SetPhysicsEnabled(0);
        ActorFrameFixture::TearDown();
    }
};

TEST_F(QueuedClothEntriesTest, ACancelledPartLeavesNoEntryOfTheClothItPrepared) {
    ASSERT_TRUE(G()->GetSceneManager()->IsPhysicsAvailable());
    SaveFigureRecipe();
    Render()->SetPhysicsEnabled(1);
    Render()->SetClothEnabled(true);
    struct Case {
        const char* what;
        bool cancel;
        std::uint32_t kept;  // entries of the cloth once the worker is drained
    };
    const Case cases[] = {{"taken", false, 1u}, {"cancelled", true, 0u}};
    for (const Case& c : cases) {
        ZelI::IActor* actor = Keep(Render()->CreateActor(
            (std::filesystem::current_path() / "actor.act").string().c_str(), 0, 0));
        ASSERT_NE(actor, nullptr) << c.what;
        // Other actors' entries count too: only what this load adds is compared.
        const std::uint32_t parts = ListedPartMeshes(*actor, "part5.bp3", 5);
        const std::uint32_t cloths = ListedPartMeshes(*actor, "part5_cloth.bp3", 14);
        const std::int32_t id = actor->SetBodyPartEx(5, "part5.bp3", 0);
        ASSERT_GT(id, 0) << c.what;
        const auto task = static_cast<std::uint32_t>(id);
        Zel::threadio* worker = Zel::threadmng::GetInstance()->GetThread(0);
        ASSERT_NE(worker, nullptr);
        PumpToBeforeFirstStep(*Render(), *worker, task);
        for (int step = 0; step < 2; ++step) {  // the part's load, then its physics cloth
            Render()->GetTaskState(task);
            ASSERT_EQ(worker->WaitForPark(INFINITE), 1) << c.what;
        }
        if (c.cancel)
            Render()->CancelTask(task, nullptr);
        DrainWorker(*Render());
        EXPECT_EQ(ListedPartMeshes(*actor, "part5.bp3", 5) - parts, c.kept) << c.what;
        EXPECT_EQ(ListedPartMeshes(*actor, "part5_cloth.bp3", 14) - cloths, c.kept) << c.what;
    }
}

}  // namespace
}  // namespace ZelTest
