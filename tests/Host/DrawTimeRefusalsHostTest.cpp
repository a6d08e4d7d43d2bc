// Frame, pipe and push calls a host makes from a listener told while the frame draws its pipes (a
// vertex buffer made for a model's first frame tells the buffer manager's create listener): each is
// refused with a log line, through either render object, and the frame comes out as one drawn
// without the listener.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Interface/IGlobalEnvironment.h"
#include "Interface/IHardWareResMngProxy.h"
#include "Interface/IModel.h"
#include "Interface/IProxyFactory.h"
#include "Interface/ZelEngine.h"
#include "tests/Host/HostWindowFixture.h"

namespace ZelTest {
namespace {

// The host's part, reached by the plain function listener; run once, and only while the frame
// draws its opaque pipes.
std::function<void()>* g_drawTimeCall = nullptr;
bool g_drawingPipes = false;
void OnDrawTimeBuffer(void*, std::uint32_t) {
    if (g_drawingPipes && g_drawTimeCall && *g_drawTimeCall) {
        std::function<void()> once = std::move(*g_drawTimeCall);
        *g_drawTimeCall = {};
        once();
    }
}

class DrawTimeRefusalsHostTest : public OpenWindowTest {
protected:
    // A cube model of a file of its own at x, so that its buffers are made for its first frame.
    ZelI::IModel* FreshCubeAt(float x) {
        ZelI::IModel* model = CreateFreshCube("drawtime" + std::to_string(made_++));
        const float at[3] = {x, 0.0f, 0.0f};
        if (model)
            model->SetPosition(at);
        return model;
    }
    // One frame of the shown cube and a fresh one beside it, drawn as a host draws it; call, when
    // given, is made from the buffer listener inside the opaque draw. The window's pixels after.
    std::vector<DWORD> TwoCubeFrame(ZelI::IModel* shown, std::function<void()> call) {
        ZelI::IModel* fresh = FreshCubeAt(1.5f);
        EXPECT_NE(fresh, nullptr) << Log();
        g_drawTimeCall = &call;
        Render()->FrameBegin();
        Render()->Clear();
        Render()->PushNewPipe(0, 0, 0, 0, 0);
        Render()->PushToPipe(shown);
        Render()->PushToPipe(fresh);
        Render()->ProcessCurrentPipe();
        g_drawingPipes = true;
        Render()->RenderPushedPipes();
        g_drawingPipes = false;
        Render()->CleanPushedObjsAndSubModels();
        Render()->RenderTransparentPipeline();
        Render()->ClearTransparentPipeline();
        Render()->FrameEnd();
        Render()->SwapBuffer();
        g_drawTimeCall = nullptr;
        EXPECT_FALSE(call) << "the listener was not told inside the draw";
        const std::vector<DWORD> frame = Window()->Frame();
        if (fresh)
            fresh->Release();
        return frame;
    }
    // The buffer listener registered, the view set on the two cubes and the shown cube made at
    // the left of it; null (with a failure) when any of them is not had.
    ZelI::IModel* ListenAndShowCube() {
        buffers_ = factory_ ? factory_->GetGlobalEnvironment()->GetVertexBufferManager() : nullptr;
        EXPECT_NE(buffers_, nullptr);
        if (!buffers_)
            return nullptr;
        SetView(HostView{{0.0f, 2.0f, 7.0f}, {0.75f, 0.0f, 0.0f}});
        SetBackdrop(0.0f, 0.0f, 0.0f);
        ZelI::IModel* shown = Render()->CreateModel(kCube, 0);
        EXPECT_NE(shown, nullptr) << Log();
        if (!shown)
            return nullptr;
        const float left[3] = {-1.0f, 0.0f, 0.0f};
        shown->SetPosition(left);
        listener_ = buffers_->AddCreateListener(&OnDrawTimeBuffer);
        return shown;
    }
    // The listener removed, the shown cube given back and a plain frame drawn after.
    void StopListening(ZelI::IModel* shown) {
        buffers_->RemoveCreateListener(listener_);
        shown->Release();
        ClearedFrame(0, 0, 0);
    }
    int made_ = 0;
    ProxyFactoryPtr factory_{CreateIProxyFactory()};
    ZelI::IHardWareResMngProxy* buffers_ = nullptr;
    std::uint32_t listener_ = 0;
};

TEST_F(DrawTimeRefusalsHostTest, FrameCallsFromAListenerInsideTheDrawAreRefused) {
    ZelI::IModel* shown = ListenAndShowCube();
    ASSERT_NE(shown, nullptr);
    const ULONGLONG firstDraws = DrawCalls();
    const std::vector<DWORD> expected = TwoCubeFrame(shown, [] {});
    const ULONGLONG expectedDraws = DrawCalls() - firstDraws;
    std::size_t lit = 0;
    for (DWORD pixel : expected) lit += pixel != 0xFF000000u;
    ASSERT_GT(lit, 100u) << "the two cubes are not drawn";

    struct Row {
        const char* call;
        std::function<void(ZelI::IRender&, ZelI::IModel*)> make;
    };
    const Row rows[] = {
        {"CleanPushedObjsAndSubModels",
         [](ZelI::IRender& r, ZelI::IModel*) { r.CleanPushedObjsAndSubModels(); }},
        {"RenderPushedPipes", [](ZelI::IRender& r, ZelI::IModel*) { r.RenderPushedPipes(); }},
        {"PushNewPipe", [](ZelI::IRender& r, ZelI::IModel*) { r.PushNewPipe(0, 0, 0, 0, 0); }},
        {"RenderPipe", [](ZelI::IRender& r, ZelI::IModel* m) { r.RenderPipe(m); }},
        {"RenderScene", [](ZelI::IRender& r, ZelI::IModel* m) { r.RenderScene(m); }},
        {"RenderShadows", [](ZelI::IRender& r, ZelI::IModel*) { r.RenderShadows(nullptr); }},
        {"PushNodeWithCamera", [](ZelI::IRender& r, ZelI::IModel* m) { r.PushNodeWithCamera(m); }},
        {"FrameBegin", [](ZelI::IRender& r, ZelI::IModel*) { r.FrameBegin(); }},
        {"SwapBuffer", [](ZelI::IRender& r, ZelI::IModel*) { r.SwapBuffer(); }},
        {"ClearTransparentPipeline",
         [](ZelI::IRender& r, ZelI::IModel*) { r.ClearTransparentPipeline(); }},
        {"CleanPushedObjsAndSubModels",
         [](ZelI::IRender& r, ZelI::IModel*) { r.GetEffRender()->CleanPushedObjsAndSubModels(); }},
        {"RenderPipe", [](ZelI::IRender& r, ZelI::IModel* m) { r.GetEffRender()->RenderPipe(m); }},
        {"PushRenderable",
         [](ZelI::IRender& r, ZelI::IModel* m) { r.GetEffRender()->PushRenderable(m); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.call);
        const ULONGLONG drawsBefore = DrawCalls();
        const std::size_t logBefore = Log().size();
        const std::vector<DWORD> frame =
            TwoCubeFrame(shown, [&] { row.make(*Render(), shown); });
        EXPECT_EQ(DrawCalls() - drawsBefore, expectedDraws) << "draws made inside the frame";
        EXPECT_TRUE(frame == expected) << "the frame differs from one drawn without the call";
        const std::string line =
            std::string(row.call) + ": called while the frame draws its pipes; refused";
        EXPECT_NE(Log().find(line, logBefore), std::string::npos) << line;
    }
    StopListening(shown);
}

// A listener inside the draw puts in force the display settings the host chose before the frame,
// or a tool tells the library the device was lost and reset: the device would be reset under the
// draw, its targets made again mid-frame. Each call is refused with a log line, the frame comes
// out as one drawn without it, and the settings asked for are put in force when the host asks
// again after the frame.
TEST_F(DrawTimeRefusalsHostTest, DisplayChangesFromAListenerInsideTheDrawAreRefused) {
    ZelI::IModel* shown = ListenAndShowCube();
    ASSERT_NE(shown, nullptr);
    const std::vector<DWORD> expected = TwoCubeFrame(shown, [] {});

    const auto resets = [&] {
        return Soft()->CallCount(D3D9Call::Reset) + Soft()->CallCount(D3D9Call::ResetEx);
    };
    ZelI::IGlobalEnvironment* env = factory_->GetGlobalEnvironment();
    struct Row {
        const char* call;
        std::function<void()> make;
    };
    const Row rows[] = {
        {"ApplyDisplaySettings", [&] { Render()->ApplyDisplaySettings(); }},
        {"IGlobalEnvironment::OnLostDevice",
         [&] {
             env->OnLostDevice();
             env->OnResetDevice();
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.call);
        Render()->SetDisplayFlag(1);
        ASSERT_EQ(Render()->GetDisplayFlag(), 0) << "asked for, not in force yet";
        const ULONGLONG resetsBefore = resets();
        const std::size_t logBefore = Log().size();
        const std::vector<DWORD> frame = TwoCubeFrame(shown, row.make);
        EXPECT_EQ(resets(), resetsBefore) << "the device was reset inside the draw";
        EXPECT_TRUE(frame == expected) << "the frame differs from one drawn without the call";
        const std::string line =
            std::string(row.call) + ": called while the frame draws its pipes; refused";
        EXPECT_NE(Log().find(line, logBefore), std::string::npos) << line;
        EXPECT_EQ(Render()->GetDisplayFlag(), 0);
        Render()->ApplyDisplaySettings();
        EXPECT_EQ(Render()->GetDisplayFlag(), 1) << "put in force after the frame";
        Render()->SetDisplayFlag(0);
        Render()->ApplyDisplaySettings();
        EXPECT_TRUE(TwoCubeFrame(shown, {}) == expected);
    }
    StopListening(shown);
}

// The frame's post effects called from a listener inside the draw: a blur or a motion blur would
// bind its own targets and draw over what the draw has drawn so far, the pieces after it drawn
// into another target. Each is refused with a log line, and the frame comes out as one drawn
// without it.
TEST_F(DrawTimeRefusalsHostTest, PostEffectsFromAListenerInsideTheDrawAreRefused) {
    ZelI::IModel* shown = ListenAndShowCube();
    ASSERT_NE(shown, nullptr);
    const ULONGLONG firstDraws = DrawCalls();
    const std::vector<DWORD> expected = TwoCubeFrame(shown, [] {});
    const ULONGLONG expectedDraws = DrawCalls() - firstDraws;
    struct Row {
        const char* call;
        std::function<void(ZelI::IRender&)> make;
    };
    const Row rows[] = {
        {"Blur", [](ZelI::IRender& r) { r.Blur(1, 0, 1); }},
        {"BeginMotionBlur", [](ZelI::IRender& r) { r.BeginMotionBlur(0); }},
        {"EndMotionBlur", [](ZelI::IRender& r) { r.EndMotionBlur(); }},
        {"RenderMotionBlur", [](ZelI::IRender& r) { r.RenderMotionBlur(0.5f); }},
        {"ResetMotionBlur", [](ZelI::IRender& r) { r.ResetMotionBlur(); }},
        {"ApplyDistortion", [](ZelI::IRender& r) { r.ApplyDistortion(16, 0x3F000000); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.call);
        const ULONGLONG drawsBefore = DrawCalls();
        const std::size_t logBefore = Log().size();
        const std::vector<DWORD> frame = TwoCubeFrame(shown, [&] { row.make(*Render()); });
        EXPECT_EQ(DrawCalls() - drawsBefore, expectedDraws) << "draws made inside the frame";
        EXPECT_TRUE(frame == expected) << "the frame differs from one drawn without the call";
        const std::string line =
            std::string(row.call) + ": called while the frame draws its pipes; refused";
        EXPECT_NE(Log().find(line, logBefore), std::string::npos) << line;
        EXPECT_TRUE(TwoCubeFrame(shown, {}) == expected) << "the next frame";
    }
    StopListening(shown);
}

}  // namespace
}  // namespace ZelTest
