// The host's viewport and scissor rectangle after it drew into a render target of its own or had
// the library clear targets of its own: the window's drawing keeps to the viewport the host set,
// as GetViewport answers, and to the rectangle it set.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>

#include "Interface/IRenderStateManager.h"
#include "Interface/IRenderTarget.h"
#include "tests/Host/HostWindowFixture.h"

namespace ZelTest {
namespace {

constexpr DWORD kRed = 0xFFFF0000u;

// How a frame's drawing leaves the window and comes back inside the frame.
struct RoundTrip {
    const char* what;
    bool drawIntoTarget;  // the host's own target, begun and ended
    bool motionBlur;      // a motion blur frame, then its reset
};
constexpr RoundTrip kRoundTrips[] = {{"window only", false, false},
                                     {"after the target", true, false},
                                     {"after the motion blur was reset", false, true}};

void LeaveTheWindowAndComeBack(ZelI::IRender& render, ZelI::IRenderTarget& target,
                               const RoundTrip& trip) {
    if (trip.drawIntoTarget) {
        target.BeginRendering(0);
        target.EndRendering();
    }
    if (trip.motionBlur) {
        render.BeginMotionBlur(0);
        render.EndMotionBlur();
        render.ResetMotionBlur();
    }
}

TEST_F(OpenWindowTest, TheHostsViewportHoldsAfterItDrawsIntoItsOwnTarget) {
    int width = 16;
    int height = 16;
    ZelI::IRenderTarget* target = Render()->CreateClientRenderTarget(&width, &height, 0, 0);
    ASSERT_NE(target, nullptr);
    for (const RoundTrip& c : kRoundTrips) {
        SCOPED_TRACE(c.what);
        ClearedFrame(0.0f, 0.0f, 0.0f);
        const std::uint16_t left[4] = {0, 0, 32, 48};
        ASSERT_EQ(Render()->SetViewport(left), 1);
        const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
        Render()->SetClearColor(red);
        Render()->FrameBegin();
        LeaveTheWindowAndComeBack(*Render(), *target, c);
        Render()->Clear();
        std::uint16_t answered[4] = {};
        ASSERT_EQ(Render()->GetViewport(answered), 1);
        EXPECT_EQ(answered[2], 32);
        Render()->FrameEnd();
        Render()->SwapBuffer();
        EXPECT_EQ(Window()->Pixel(10, 20), kRed);
        EXPECT_NE(Window()->Pixel(50, 20), kRed);  // right of the viewport: not cleared
        const std::uint16_t whole[4] = {0, 0, 64, 48};
        Render()->SetViewport(whole);
    }
    target->Release();
}

// The scissor rectangle the host set on the window, scissor test on, after it drew into a render
// target of its own or had the library draw into targets of its own: the window's clear keeps to
// the rectangle, as it did before.
TEST_F(OpenWindowTest, TheHostsScissorRectangleHoldsAfterItDrawsIntoItsOwnTarget) {
    int width = 16;
    int height = 16;
    ZelI::IRenderTarget* target = Render()->CreateClientRenderTarget(&width, &height, 0, 0);
    ASSERT_NE(target, nullptr);
    ZelI::IRenderStateManager* states = Render()->GetRenderStateManager();
    ASSERT_NE(states, nullptr);
    for (const RoundTrip& c : kRoundTrips) {
        SCOPED_TRACE(c.what);
        ClearedFrame(0.0f, 0.0f, 0.0f);
        const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
        Render()->SetClearColor(red);
        Render()->FrameBegin();
        states->SetScissorRect(0, 32, 0, 48);
        states->SetState(7, 1);
        LeaveTheWindowAndComeBack(*Render(), *target, c);
        Render()->Clear();
        states->SetState(7, 0);
        Render()->FrameEnd();
        Render()->SwapBuffer();
        EXPECT_EQ(Window()->Pixel(10, 20), kRed);
        EXPECT_NE(Window()->Pixel(50, 20), kRed);  // right of the rectangle: not cleared
    }
    target->Release();
}

// The host's scissor rectangle and test hold over the frames after a distortion frame, when the
// window draws through its post-process targets and each present hands them back and forth: the
// window's clear keeps to the rectangle in every later frame.
TEST_F(OpenWindowTest, TheHostsScissorHoldsOverFramesDrawnThroughPostProcessTargets) {
    ZelI::IRenderStateManager* states = Render()->GetRenderStateManager();
    ASSERT_NE(states, nullptr);
    ClearedFrame(0.0f, 0.0f, 0.0f);
    ASSERT_TRUE(Render()->IsDistortionAvailable());
    Render()->FrameBegin();
    Render()->Clear();
    Render()->ApplyDistortion(2500, std::intptr_t(std::bit_cast<std::uint32_t>(0.03f)));
    Render()->FrameEnd();
    Render()->SwapBuffer();
    states->SetScissorRect(0, 32, 0, 48);
    states->SetState(7, 1);
    for (int frame = 0; frame < 3; ++frame) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        // Black over the whole window first, with the test off for that clear alone.
        states->SetState(7, 0);
        ClearedFrame(0.0f, 0.0f, 0.0f);
        states->SetState(7, 1);
        ClearedFrame(1.0f, 0.0f, 0.0f);
        EXPECT_EQ(Window()->Pixel(10, 20), kRed);
        EXPECT_NE(Window()->Pixel(50, 20), kRed) << "right of the rectangle: not cleared";
    }
    states->SetState(7, 0);
}

// The host releases its target while it is drawing into it: the window takes the drawing back,
// as EndRendering would have given it.
TEST_F(OpenWindowTest, ATargetReleasedWhileBoundGivesTheWindowBack) {
    int width = 16;
    int height = 16;
    ZelI::IRenderTarget* target = Render()->CreateClientRenderTarget(&width, &height, 0, 0);
    ASSERT_NE(target, nullptr);
    ClearedFrame(0.0f, 0.0f, 0.0f);
    const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    Render()->SetClearColor(red);
    Render()->FrameBegin();
    target->BeginRendering(0);
    target->Release();
    Render()->Clear();
    Render()->FrameEnd();
    Render()->SwapBuffer();
    EXPECT_EQ(Window()->Pixel(10, 20), kRed);
    EXPECT_EQ(Window()->Pixel(50, 20), kRed);
}

// The host draws into a second target over the first and releases the first meanwhile (in
// either order of their ends): when the second ends, the window takes the drawing back, as if
// the first had ended in its turn.
TEST_F(OpenWindowTest, AnOuterTargetReleasedUnderAnInnerOneGivesTheWindowBack) {
    int width = 16;
    int height = 16;
    ZelI::IRenderTarget* outer = Render()->CreateClientRenderTarget(&width, &height, 0, 0);
    ZelI::IRenderTarget* inner = Render()->CreateClientRenderTarget(&width, &height, 0, 0);
    ASSERT_NE(outer, nullptr);
    ASSERT_NE(inner, nullptr);
    ClearedFrame(0.0f, 0.0f, 0.0f);
    const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    Render()->SetClearColor(red);
    Render()->FrameBegin();
    outer->BeginRendering(0);
    inner->BeginRendering(0);
    outer->Release();
    inner->EndRendering();
    Render()->Clear();
    Render()->FrameEnd();
    Render()->SwapBuffer();
    EXPECT_EQ(Window()->Pixel(10, 20), kRed);
    EXPECT_EQ(Window()->Pixel(50, 20), kRed);
    inner->Release();
}

}  // namespace
}  // namespace ZelTest
