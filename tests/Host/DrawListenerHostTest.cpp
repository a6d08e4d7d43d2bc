// A host's listener told inside the frame: a vertex buffer the frame makes for a model's
// first frame tells the buffer manager's create listener, from which the host changes what the
// frame holds (materials, textures, entities). The draw goes on without fault, and the next frame
// draws what is left.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Interface/IActor.h"
#include "Interface/IAnimationChannel.h"
#include "Interface/IBillboard.h"
#include "Interface/IGlobalEnvironment.h"
#include "Interface/IHardWareResMngProxy.h"
#include "Interface/IModel.h"
#include "Interface/IProxyFactory.h"
#include "Interface/ZelEngine.h"
#include "modelgen/Recipes.h"
#include "tests/Host/HostWindowFixture.h"

namespace ZelTest {
namespace {

// The host's part, reached by the plain function listener; run once a frame.
std::function<void()>* g_onBuffer = nullptr;
void OnBuffer(void*, std::uint32_t) {
    if (g_onBuffer && *g_onBuffer) {
        std::function<void()> once = std::move(*g_onBuffer);
        *g_onBuffer = {};
        once();
    }
}

class DrawListenerHostTest : public OpenWindowTest {
protected:
    // A cube model of a file of its own, so that its buffers are made for its first frame.
    ZelI::IModel* FreshCube() { return CreateFreshCube("fresh" + std::to_string(made_++)); }
    // The vertex buffers' manager as the host reaches it, through a proxy factory of the test's.
    ZelI::IHardWareResMngProxy* VertexBuffers() {
        factory_.reset(CreateIProxyFactory());
        return factory_ ? factory_->GetGlobalEnvironment()->GetVertexBufferManager() : nullptr;
    }
    int made_ = 0;
    ProxyFactoryPtr factory_;
};

TEST_F(DrawListenerHostTest, AHostCallFromTheBufferListenerInsideTheDrawLeavesTheFrameWhole) {
    ZelI::IHardWareResMngProxy* buffers = VertexBuffers();
    ASSERT_NE(buffers, nullptr);
    const float eye[3] = {0.0f, 3.0f, -6.0f}, at[3] = {0.0f, 0.0f, 0.0f}, up[3] = {0, 1, 0};
    Render()->LookAt(eye, at, up);
    Render()->SetCameraFov(60.0f, 64.0f / 48.0f, 0.1f, 100.0f);
    Render()->UpdateCameras();
    struct Row {
        const char* what;
        std::function<void(ZelI::IRender&)> call;
    };
    const Row rows[] = {
        {"every material removed", [](ZelI::IRender& r) { r.RemoveAllMaterials(); }},
        {"every material reloaded", [](ZelI::IRender& r) { r.ReloadAllMaterials(); }},
        {"the texture pool cleared", [](ZelI::IRender& r) { r.ClearTexturePool(); }},
        {"every manager collected", [](ZelI::IRender& r) { r.CollectResources(); }},
        {"every entity released", [](ZelI::IRender& r) { r.ReleaseAllEntities(); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ZelI::IModel* shown = Render()->CreateModel("../resources/models/lit_cube.dm3", 0);
        ZelI::IModel* fresh = FreshCube();
        ZelI::IBillboard* board = Render()->CreateNamedBillBoard("board", 0);
        ASSERT_TRUE(shown && fresh && board) << Log();
        std::function<void()> call = [&] { row.call(*Render()); };
        g_onBuffer = &call;
        const std::uint32_t index = buffers->AddCreateListener(&OnBuffer);
        const auto push = [&] {
            for (ZelI::IMoveObject* object : {static_cast<ZelI::IMoveObject*>(shown),
                                              static_cast<ZelI::IMoveObject*>(fresh),
                                              static_cast<ZelI::IMoveObject*>(board)})
                Render()->PushToPipe(object);
        };
        PipeFrame(push);
        EXPECT_FALSE(call) << "the listener was told inside the draw";
        buffers->RemoveCreateListener(index);
        g_onBuffer = nullptr;
        if (std::string(row.what) == "every entity released") {
            ClearedFrame(0, 0, 0);
            continue;
        }
        PipeFrame(push);
        shown->Release();
        fresh->Release();
        board->Release();
        ClearedFrame(0, 0, 0);
    }
}

// Every entity released from the buffer listener inside the draw, in direct and in queued mode:
// the wrappers the host holds are unbound at once, as for a release between frames, and stay so
// once the frame has let go of what it held.
TEST_F(DrawListenerHostTest, EveryEntityReleasedInsideTheDrawUnbindsTheHostsWrappersAtOnce) {
    ZelI::IHardWareResMngProxy* buffers = VertexBuffers();
    ASSERT_NE(buffers, nullptr);
    SetView();
    WriteActorRecipe();
    for (const bool queued : {false, true}) {
        SCOPED_TRACE(queued ? "queued mode" : "direct mode");
        Render()->DoCommand(17, queued ? "true" : "false", 0, nullptr, 0);
        ZelI::IModel* shown = Render()->CreateModel("../resources/models/lit_cube.dm3", 0);
        ZelI::IModel* fresh = FreshCube();
        ZelI::IActor* actor = CreateRecipeActor();
        ASSERT_TRUE(shown && fresh && actor) << Log();
        ZelI::IAnimationChannel* channel = actor->GetChannel(0);
        ASSERT_NE(channel, nullptr);
        // 1: the lit cube, 2: the fresh cube, 4: the actor, 8: its channel still bound.
        const auto bound = [&] {
            return (shown->IsValid() ? 1 : 0) + (fresh->IsValid() ? 2 : 0) +
                   (actor->IsValid() ? 4 : 0) + (channel->IsValid() ? 8 : 0);
        };
        int validInside = -1;
        std::function<void()> call = [&] {
            Render()->ReleaseAllEntities();
            validInside = bound();
        };
        g_onBuffer = &call;
        const std::uint32_t index = buffers->AddCreateListener(&OnBuffer);
        int validAfterDraw = -1;
        PipesFrame(
            {nullptr},
            [&] {
                Render()->PushToPipe(shown);
                Render()->PushToPipe(fresh);
                Render()->PushToPipe(actor);
            },
            {}, {}, [&] { validAfterDraw = bound(); });
        buffers->RemoveCreateListener(index);
        g_onBuffer = nullptr;
        EXPECT_FALSE(call) << "the listener was told inside the draw";
        EXPECT_EQ(validInside, 0);
        EXPECT_EQ(validAfterDraw, 0);
        ClearedFrame(0, 0, 0);
        EXPECT_EQ(bound(), 0);
        channel->Release();
        actor->Release();
        shown->Release();
        fresh->Release();
    }
    Render()->DoCommand(17, "false", 0, nullptr, 0);
}

}  // namespace
}  // namespace ZelTest
