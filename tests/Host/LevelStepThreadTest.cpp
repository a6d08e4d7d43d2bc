// The host's frames drawn while loading thread 0 runs the steps of a queued level load, for
// ThreadSanitizer: each frame pushes the very level the step fills. The frame never takes the
// main lock, so whatever the step changes of what the frame reads would race with it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "Core/threadio.h"
#include "Core/threadmng.h"
#include "Interface/ILevel.h"
#include "tests/Host/HostWindowFixture.h"
#include "tests/Host/LevelFrameFixture.h"
#include "tests/Host/WorkerSteps.h"

namespace ZelTest {
namespace {

class LevelStepThreadTest : public LevelFrameTest {};

TEST_F(LevelStepThreadTest, FramesPushingALevelWhileItsQueuedLoadStepsReadNothingTheStepChanges) {
    Zel::threadio* worker = Zel::threadmng::GetInstance()->GetThread(0);
    ASSERT_NE(worker, nullptr);
    const std::string file = std::string(kBlendLevelFolder) + "/grid.xml";
    ZelI::ILevel* slot = nullptr;
    ZelI::ILevel* loading =
        Render()->CreateAndLoadLevelEx(file.c_str(), reinterpret_cast<std::intptr_t>(&slot), 0);
    ASSERT_NE(loading, nullptr);
    // State queries of id 0 pump the queue and collect no task.
    DrawDuringEachStep(*Render(), *worker, 0, [&] {
        PipeFrame([&] { Render()->PushToPipe(loading); });
    });
    DrainWorker(*Render());
    EXPECT_EQ(slot, loading);
    loading->Release();
}

}  // namespace
}  // namespace ZelTest
