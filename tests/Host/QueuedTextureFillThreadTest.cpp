// A queued model load whose steps make and fill textures and buffers on loading thread 0 while
// the host's thread draws a textured model or fills a particle buffer, for ThreadSanitizer: the
// device is created multithreaded, so the worker's device calls and the host's are serialised by
// the device; a texture lock that shades the host's waiting draws from the worker would race
// with the frame.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "Core/threadio.h"
#include "Core/threadmng.h"
#include "Interface/IModel.h"
#include "Interface/IParticleVB.h"
#include "demo/DemoDataTree.h"
#include "tests/Host/HostWindowFixture.h"
#include "tests/Host/WorkerSteps.h"

namespace ZelTest {
namespace {

class QueuedTextureFillThreadTest : public OpenWindowTest {};

TEST_F(QueuedTextureFillThreadTest, FramesDrawnWhileAQueuedModelLoadsStayWhole) {
    struct Case {
        const char* what;
        const char* loaded;
    };
    const Case cases[] = {
        {"another model: its textures are made and filled", "models/glass_cube.dm3"},
        {"the drawn model's file: its geometry and buffers are shared", "models/textured_cube.dm3"},
    };
    const std::string drawn = ZelDemo::HostModelName("models/textured_cube.dm3");
    ZelI::IModel* model = Render()->CreateModel(drawn.c_str(), 0);
    ASSERT_NE(model, nullptr);
    const auto push = [&] { Render()->PushToPipe(model); };
    PipeFrame(push);
    Zel::threadio* worker = Zel::threadmng::GetInstance()->GetThread(0);
    ASSERT_NE(worker, nullptr);
    for (const Case& c : cases) {
        const std::string loaded = ZelDemo::HostModelName(c.loaded);
        ZelI::IModel* slot = nullptr;
        const std::uint32_t id = Render()->CreateModelAsyn(loaded.c_str(), &slot, 0);
        ASSERT_NE(id, 0u) << c.what;
        // The frame is drawn while each step of the load runs.
        const int state = DrawDuringEachStep(*Render(), *worker, id, [&] { PipeFrame(push); });
        EXPECT_TRUE(state == 7 || state == 9) << c.what << ": " << state;
        DrainWorker(*Render());
        ASSERT_NE(slot, nullptr) << c.what;
        const ULONGLONG before = DrawCalls();
        PipeFrame([&] {
            Render()->PushToPipe(model);
            Render()->PushToPipe(slot);
        });
        EXPECT_GT(DrawCalls(), before) << c.what;
        slot->Release();
    }
    model->Release();
}

TEST_F(QueuedTextureFillThreadTest, AParticleBufferFilledWhileAQueuedModelMakesItsBuffersStaysWhole) {
    const std::string loaded = ZelDemo::HostModelName("models/lit_cube.dm3");
    ZelI::IParticleVB* particles = Render()->CreateParticleVB();
    ASSERT_NE(particles, nullptr);
    ASSERT_TRUE(particles->BuildVertexStream(16));
    Zel::threadio* worker = Zel::threadmng::GetInstance()->GetThread(0);
    ASSERT_NE(worker, nullptr);

    ZelI::IModel* slot = nullptr;
    const std::uint32_t id = Render()->CreateModelAsyn(loaded.c_str(), &slot, 0);
    ASSERT_NE(id, 0u);
    int filled = 0;
    const auto fill = [&] {
        void* vertices = particles->Lock(64);
        if (!vertices)
            return;
        std::memset(vertices, filled & 0xff, 64 * sizeof(float));
        particles->Unlock(64);
        ++filled;
    };
    const int state = DrawDuringEachStep(*Render(), *worker, id, fill);
    EXPECT_TRUE(state == 7 || state == 9) << state;
    EXPECT_GT(filled, 0);
    DrainWorker(*Render());
    ASSERT_NE(slot, nullptr);
    slot->Release();
    particles->Release();
}

}  // namespace
}  // namespace ZelTest
