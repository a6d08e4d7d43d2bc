// The render window base: the two targets it owns, and activation binding them.
#include <gtest/gtest.h>

#include "tests/Device/d3d9/RenderWindowFixture.h"

namespace {

using namespace Zel;
using ZelTest::RenderWindowTest;

// A window made without CreateSwapChain has neither a colour nor a depth target, but it already
// reports a width of 800, so the size is set before any swap chain is made.
TEST_F(RenderWindowTest, ANewWindowOwnsNoTargetsUntilItsSwapChainIsMade) {
    MakeWindow();
    EXPECT_STREQ(rw_->GetClassName(), "ZelRenderWindowD3D9");
    EXPECT_TRUE(rw_->IsDefaultPool());
    EXPECT_EQ(rw_->GetColourTarget(), nullptr);
    EXPECT_EQ(rw_->GetDepthTarget(), nullptr);
    EXPECT_EQ(rw_->GetWidth(), 800u);
    // The post-process target objects exist from the start, without device objects.
    ASSERT_NE(rw_->GetPostProcessTargetA(), nullptr);
    ASSERT_NE(rw_->GetPostProcessTargetB(), nullptr);
    EXPECT_EQ(rw_->GetPostProcessTargetA()->GetD3DSurface(), nullptr);
    // The post-process target object already carries a reference count of 2 while it has no device
    // surface; a change to who holds these targets has to move this number with it.
    EXPECT_EQ(rw_->GetPostProcessTargetA()->GetRefCount(), 2);
}

TEST_F(RenderWindowTest, ActivationMakesTheWindowActiveAndBindsItsTargets) {
    MakeSwapChain();
    RenderTargetD3D9* other = MakeTarget(8, 8);
    // Slot 0 is bound to another 8x8 target and the depth slot is emptied first, so the checks
    // below show that Activate rebinds both slots and does not just find them left bound by
    // CreateSwapChain.
    Device().SetRenderTarget(0, other);
    Device().SetDepthStencilSurface(nullptr);
    rw_->Activate();
    EXPECT_EQ(System().GetActiveRenderWindow(), rw_);
    EXPECT_EQ(Device().GetRenderTarget(0), rw_->GetColourTarget());
    EXPECT_EQ(Device().GetDepthStencilSurface(), rw_->GetDepthTarget());
    // Destroy takes the window out of the render system's list and clears the active window. rw_
    // is nulled so TearDown does not destroy it a second time.
    rw_->Destroy();
    rw_ = nullptr;
    EXPECT_TRUE(System().GetRenderWindows().empty());
    EXPECT_EQ(System().GetActiveRenderWindow(), nullptr);
}

}  // namespace
