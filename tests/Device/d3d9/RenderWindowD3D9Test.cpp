// The Direct3D 9 render window: its swap chain and targets, their budget, present with and
// without post-processing, the post-process swap, resizing, screenshots and back-buffer copies.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "Core/FrameStats.h"
#include "Entity/Image/PngDecoder.h"
#include "Entity/Image/TgaDecoder.h"
#include "Entity/Texture/TextureManager.h"
#include "Platform/Win32/Win32Time.h"
#include "Platform/Win32/Win32Window.h"
#include "Device/ClearRecord.h"
#include "Entity/Material/d3d9/RenderWindowD3D9.h"
#include "tests/Device/d3d9/RenderWindowFixture.h"

namespace {

using namespace Zel;
using ZelTest::LogCapture;
using ZelTest::RenderWindowTest;

using ZelTest::kGreen;
using ZelTest::kRed;

TEST_F(RenderWindowTest, TheWindowsColourTargetLocksThroughItsStagingCopy) {
    MakeSwapChain();
    ClearBound(1.0f, 0.0f, 0.0f);
    // ReadBack goes through LockLevel, which for the window's colour target reads a staging copy
    // of the back buffer.
    const std::vector<std::uint32_t> texels = ReadBack(rw_->GetColourTarget());
    ASSERT_EQ(texels.size(), std::size_t(kWidth) * kHeight);
    // The top byte is masked off because the target is recorded as X8R8G8B8 (see below), whose top
    // byte carries no alpha. The first and the last texel cover both ends of the 64x48 buffer.
    EXPECT_EQ(texels[0] & 0xFFFFFFu, kRed & 0xFFFFFFu);
    EXPECT_EQ(texels.back() & 0xFFFFFFu, kRed & 0xFFFFFFu);
}

TEST_F(RenderWindowTest, TheSwapChainComesWithItsTargetsChargedAtTheirExactSize) {
    LogCapture log;
    MakeSwapChain();
    const D3DPRESENT_PARAMETERS& p = rw_->GetPresentParameters();
    EXPECT_EQ(p.BackBufferWidth, kWidth);
    EXPECT_EQ(p.BackBufferHeight, kHeight);
    // The back-buffer format follows the display mode, not the A8R8G8B8 format used for other
    // targets.
    EXPECT_EQ(p.BackBufferFormat, D3DFMT_X8R8G8B8);  // the display mode's
    EXPECT_EQ(p.BackBufferCount, 1u);
    EXPECT_EQ(p.SwapEffect, D3DSWAPEFFECT_DISCARD);
    EXPECT_EQ(p.hDeviceWindow, window_);
    EXPECT_TRUE(p.Windowed);
    // The swap chain gets no automatic depth buffer because the window makes its own D24S8 depth
    // surface, which the log lines below record. AutoDepthStencilFormat still names that same
    // format.
    EXPECT_FALSE(p.EnableAutoDepthStencil);
    EXPECT_EQ(p.AutoDepthStencilFormat, D3DFMT_D24S8);
    EXPECT_EQ(p.PresentationInterval, D3DPRESENT_INTERVAL_IMMEDIATE);
    // The host value is the pointer passed as the first argument to CreateSwapChain.
    EXPECT_EQ(rw_->GetHostValue(), &host_);

    RenderTarget* colour = rw_->GetColourTarget();
    RenderTarget* depth = rw_->GetDepthTarget();
    ASSERT_NE(colour, nullptr);
    ASSERT_NE(depth, nullptr);
    IDirect3DSurface9* back = nullptr;
    rw_->GetSwapChain()->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back);
    EXPECT_EQ(colour->GetD3DSurface(), back);
    // GetBackBuffer adds a COM reference. Releasing it here leaves the swap chain's surface free
    // for ReleaseDeviceObjects to drop later.
    back->Release();
    // Recorded in the back buffer's format, so a lock's staging copy matches it.
    EXPECT_EQ(colour->GetFormat(), PF_X8R8G8B8);
    EXPECT_TRUE(depth->IsDepthStencil());
    EXPECT_EQ(depth->GetFormat(), PF_D24S8);
    D3DSURFACE_DESC desc{};
    depth->GetD3DSurface()->GetDesc(&desc);
    EXPECT_EQ(desc.Format, D3DFMT_D24S8);
    EXPECT_EQ(desc.Width, kWidth);
    EXPECT_EQ(Device().GetRenderTarget(0), colour);
    EXPECT_EQ(Device().GetDepthStencilSurface(), depth);

    // The charge is the colour surface plus the depth surface at the exact window size. With
    // 4-byte texels in both formats, 64x48 comes to 12288 + 12288 = 24576 bytes. The colour target
    // is X8R8G8B8, which has the same size as the A8R8G8B8 that Exact uses.
    EXPECT_EQ(Textures()->GetDeviceTextureBytes(), Exact(kWidth, kHeight));
    for (const char* line :
         {"CreateAdditionalSwapChain Begin", "CreateAdditionalSwapChain End",
          "Create New ColorRT Begin,w=64,h=48", "Create New ColorRT End",
          "Create New DepthRT Begin,w=64,h=48", "Create New DepthRT End",
          "CreateDepthStencilSurface Begin,w=64,h=48", "CreateDepthStencilSurface End"})
        EXPECT_EQ(log.CountKind(LOG_ENGINE_INIT, line), 1) << line;

    // Releasing gives back exactly what was charged.
    EXPECT_TRUE(rw_->ReleaseDeviceObjects());
    EXPECT_EQ(rw_->GetSwapChain(), nullptr);
    EXPECT_EQ(colour->GetD3DSurface(), nullptr);
    EXPECT_EQ(Textures()->GetDeviceTextureBytes(), 0u);
    EXPECT_TRUE(rw_->RecreateDeviceObjects());
    // Recreating keeps the same target objects, so pointers held to them stay valid across a
    // release and recreate cycle.
    EXPECT_EQ(rw_->GetColourTarget(), colour);  // the same target objects, new surfaces
    EXPECT_EQ(Textures()->GetDeviceTextureBytes(), Exact(kWidth, kHeight));
    rw_->Destroy();
    rw_ = nullptr;
    EXPECT_EQ(Textures()->GetDeviceTextureBytes(), 0u);
}

TEST_F(RenderWindowTest, AFailedSwapChainLeavesTheWindowWithoutOne) {
    MakeWindow();
    // The handle names no window that was created, so CreateAdditionalSwapChain fails. Present and
    // ScreenShot then refuse to work on a window that has no swap chain.
    EXPECT_FALSE(rw_->CreateSwapChain(&host_, reinterpret_cast<HWND>(0x1234), kWidth, kHeight, 1));
    EXPECT_EQ(rw_->GetSwapChain(), nullptr);
    EXPECT_FALSE(rw_->Present());
    EXPECT_FALSE(rw_->ScreenShot());
    EXPECT_NE(LogText().find("D3D ERROR! ,CreateAdditionalSwapChain(), pD3D9Device = "),
              std::string::npos);
}

TEST_F(RenderWindowTest, PresentShowsTheBackBufferAndZeroesTheFrameCounters) {
    MakeSwapChain();
    ClearBound(1.0f, 0.0f, 0.0f);
    // The counter is set to 5 so that a reading of 0 after Present shows that Present cleared it.
    Stats().words[FRAME_DRAW_INDEXED] = 5;
    EXPECT_TRUE(rw_->Present());
    EXPECT_EQ(Shown(0, 0), kRed);
    EXPECT_EQ(Shown(kWidth - 1, kHeight - 1), kRed);
    EXPECT_EQ(Stats().words[FRAME_DRAW_INDEXED], 0u);

    // A failed present still zeroes the counters, and skips the declaration reset.
    Soft()->SetCooperativeLevelResult(D3DERR_DEVICELOST);
    Stats().words[FRAME_DRAW_INDEXED] = 5;
    // The call counts are reset so that SetVertexDeclaration counts only this failed present. A
    // count of 0 then shows that the declaration reset was skipped.
    Soft()->ResetCallCounts();
    EXPECT_FALSE(rw_->Present());
    EXPECT_EQ(Stats().words[FRAME_DRAW_INDEXED], 0u);
    EXPECT_EQ(Calls(D3D9Call::SetVertexDeclaration), 0u);
    // The cooperative level is restored so the device is not left reporting a loss for the rest of
    // the test.
    Soft()->SetCooperativeLevelResult(D3D_OK);
}

// The post-process pair is the window's: a search of the texture manager for a free target of
// their shape finds neither, before or after they trade places.
TEST_F(RenderWindowTest, ThePostProcessTargetsAreNeverHandedOutAsFree) {
    // The A8R8G8B8 target has to be enabled before the swap chain is made, or the window does not
    // post-process.
    ASSERT_TRUE(Device().EnableA8R8G8B8Target());
    MakeSwapChain();
    ASSERT_TRUE(rw_->IsPostProcessing());
    Zel::TextureManager* textures = G()->GetTextureManager();
    RenderTarget* a = rw_->GetPostProcessTargetA();
    ASSERT_NE(a, nullptr);
    // The lookup uses A's shape. A and B share that shape, so a single query covers both targets,
    // before and after they trade places.
    const auto freeOfTheirShape = [&] {
        return textures->FindFreeRenderTarget(a->GetWidth(), a->GetHeight(), a->GetDepth(),
                                              a->GetFormat(), a->GetType());
    };
    EXPECT_EQ(freeOfTheirShape(), nullptr);
    ClearBound(1.0f, 0.0f, 0.0f);
    SharedPtr<RenderTarget> first, second;
    ASSERT_TRUE(rw_->SwapPostProcessTargets(&first, &second));
    // Both shared references are dropped before Present, so that only the window holds the pair
    // when the free search runs again.
    first.Reset();
    second.Reset();
    EXPECT_TRUE(rw_->Present());
    EXPECT_EQ(freeOfTheirShape(), nullptr);
}

TEST_F(RenderWindowTest, PostProcessingDrawsIntoAAndPingPongsWithB) {
    ASSERT_TRUE(Device().EnableA8R8G8B8Target());
    MakeSwapChain();
    ASSERT_TRUE(rw_->IsPostProcessing());
    RenderTarget* a = rw_->GetPostProcessTargetA();
    RenderTarget* b = rw_->GetPostProcessTargetB();
    ASSERT_NE(a->GetD3DSurface(), nullptr);
    ASSERT_NE(b->GetD3DSurface(), nullptr);
    EXPECT_EQ(a->GetWidth(), int(kWidth));
    // While post-processing, frames render into A rather than into the window's colour target.
    EXPECT_EQ(Device().GetRenderTarget(0), a);

    // The frame goes into A; a post effect moves it to B and hands the targets back as (B, A).
    ClearBound(1.0f, 0.0f, 0.0f);
    SharedPtr<RenderTarget> first, second;
    ASSERT_TRUE(rw_->SwapPostProcessTargets(&first, &second));
    EXPECT_EQ(first.Get(), b);
    EXPECT_EQ(second.Get(), a);
    EXPECT_EQ(Device().GetRenderTarget(0), b);
    // B holds the red frame, so the swap copied A's contents across: 64 x 48 = 3072 red texels.
    EXPECT_EQ(ReadBack(b), std::vector<std::uint32_t>(kWidth * kHeight, kRed));
    // Only from A: a second swap is refused.
    EXPECT_FALSE(rw_->SwapPostProcessTargets(&first, &second));
    first.Reset();
    second.Reset();

    // Present brings B's frame onto the back buffer; A and B trade places and A takes slot 0.
    EXPECT_TRUE(rw_->Present());
    EXPECT_EQ(Shown(kWidth / 2, kHeight / 2), kRed);
    // After Present the window's pointers trade places, so the old B is the new A. Slot 0 still
    // holds b, which is now target A.
    EXPECT_EQ(rw_->GetPostProcessTargetA(), b);
    EXPECT_EQ(rw_->GetPostProcessTargetB(), a);
    EXPECT_EQ(Device().GetRenderTarget(0), b);

    // Switched off: the colour target takes slot 0 at the next present and frames go straight
    // to the back buffer.
    Device().DisableA8R8G8B8Target();
    EXPECT_TRUE(rw_->Present());
    EXPECT_FALSE(rw_->IsPostProcessing());
    EXPECT_EQ(Device().GetRenderTarget(0), rw_->GetColourTarget());
    EXPECT_FALSE(rw_->SwapPostProcessTargets(&first, &second));
    ClearBound(0.0f, 1.0f, 0.0f);
    EXPECT_TRUE(rw_->Present());
    // With post-processing off, the green clear lands on the back buffer directly and shows after
    // a single Present.
    EXPECT_EQ(Shown(0, 0), kGreen);
}

TEST_F(RenderWindowTest, AfterALossTheWindowAndItsTargetsLeaveNothingThatBlocksTheReset) {
    ASSERT_TRUE(Device().EnableA8R8G8B8Target());
    MakeSwapChain();
    RenderTargetD3D9* target = MakeTarget(8, 8);
    RenderTargetD3D9* depth = MakeTarget(8, 8, PF_D24S8, true);
    // The staging texture lives in system memory and may stay; it keeps what it was charged.
    const std::uint32_t beforeReadBack = Textures()->GetDeviceTextureBytes();
    ReadBack(target);
    const std::uint32_t staging = Textures()->GetDeviceTextureBytes() - beforeReadBack;

    // DEVICENOTRESET stands for a lost device that can now be reset. Every default-pool object is
    // released before ResetDevice is asserted to succeed.
    Soft()->SetCooperativeLevelResult(D3DERR_DEVICENOTRESET);
    EXPECT_TRUE(rw_->ReleaseDeviceObjects());
    EXPECT_TRUE(target->ReleaseDeviceObjects());
    EXPECT_TRUE(depth->ReleaseDeviceObjects());
    EXPECT_EQ(Textures()->GetDeviceTextureBytes(), staging);
    ASSERT_TRUE(Device().ResetDevice(Settings()));

    EXPECT_TRUE(target->RecreateDeviceObjects());
    EXPECT_TRUE(depth->RecreateDeviceObjects());
    // The plain targets are recreated first and the window last. The window rebinds post-process
    // target A in slot 0, as the next check shows.
    EXPECT_TRUE(rw_->RecreateDeviceObjects());
    EXPECT_NE(rw_->GetPostProcessTargetA()->GetD3DSurface(), nullptr);
    EXPECT_EQ(Device().GetRenderTarget(0), rw_->GetPostProcessTargetA());
    ClearBound(0.0f, 1.0f, 0.0f);
    EXPECT_TRUE(rw_->Present());
    EXPECT_EQ(Shown(1, 1), kGreen);
    target->ClearColour(1.0f, 0.0f, 0.0f, 1.0f);
    // The 8x8 target is usable again after the reset: 64 texels, all red.
    EXPECT_EQ(ReadBack(target), std::vector<std::uint32_t>(64, kRed));
}

TEST_F(RenderWindowTest, ResizeRebuildsTheSwapChainAndResizeWindowedExDoesNot) {
    LogCapture log;
    MakeSwapChain();
    Soft()->ResetCallCounts();
    // Resize rebuilds the swap chain once and charges the new size: 32 x 24 x 4 x 2 = 6144 bytes,
    // with 4-byte texels.
    EXPECT_TRUE(rw_->Resize(32, 24));
    EXPECT_EQ(Calls(D3D9Call::CreateAdditionalSwapChain), 1u);
    EXPECT_EQ(rw_->GetWidth(), 32u);
    EXPECT_EQ(rw_->GetPresentParameters().BackBufferWidth, 32u);
    EXPECT_EQ(rw_->GetColourTarget()->GetWidth(), 32);
    EXPECT_EQ(Device().GetRenderTarget(0), rw_->GetColourTarget());
    EXPECT_EQ(Textures()->GetDeviceTextureBytes(), Exact(32, 24));
    EXPECT_EQ(log.CountKind(LOG_ENGINE_INIT, "Render Window Resize Begin: 32 24"), 1);
    EXPECT_EQ(log.CountKind(LOG_ENGINE_INIT, "Render Window Resize End"), 1);

    // Resize does not skip the same size. The count of created swap chains goes from 1 to 2 and
    // the charge stays the same.
    EXPECT_TRUE(rw_->Resize(32, 24));  // the same size still rebuilds
    EXPECT_EQ(Calls(D3D9Call::CreateAdditionalSwapChain), 2u);
    EXPECT_EQ(Textures()->GetDeviceTextureBytes(), Exact(32, 24));

    // ResizeWindowedEx records the new width but makes no new swap chain, so the present
    // parameters keep the 32 from before.
    EXPECT_TRUE(rw_->ResizeWindowedEx(40, 30, true, 6));
    EXPECT_EQ(Calls(D3D9Call::CreateAdditionalSwapChain), 2u);
    EXPECT_EQ(rw_->GetWidth(), 40u);
    EXPECT_EQ(rw_->GetPresentParameters().BackBufferWidth, 32u);
    EXPECT_EQ(log.CountKind(LOG_ENGINE_INIT,
                            "RenderWindowD3D9::ResizeWindowedEx,windowed=1,pad_win_frame_size=6"),
              1);
    // SetSize only records the size and likewise makes no new swap chain.
    rw_->SetSize(10, 12);
    EXPECT_EQ(rw_->GetHeight(), 12u);
    EXPECT_EQ(Calls(D3D9Call::CreateAdditionalSwapChain), 2u);
}

TEST_F(RenderWindowTest, ScreenShotsAreTgaFilesNamedByTheTimeAndTheBackBufferSavesAsPng) {
    MakeSwapChain();
    ClearBound(1.0f, 0.0f, 0.0f);
    std::set<std::string> names;
    // The local time is taken both before and after the shot, which is taken on the first pass
    // only. The file then carries one of at most two second-precise names.
    for (int i = 0; i < 2; ++i) {
        SYSTEMTIME t{};
        GetLocalTime(&t);
        char name[96];
        std::snprintf(name, sizeof name, "ScreenShot-%d-%d-%d-%d-%d-%d.tga", t.wYear, t.wMonth,
                      t.wDay, t.wHour, t.wMinute, t.wSecond);
        names.insert(name);
        if (i == 0) {
            ASSERT_TRUE(rw_->ScreenShot());
        }
    }
    // The name of the second before or after the shot.
    std::vector<std::uint8_t> tga;
    for (const std::string& name : names) {
        // Whichever of the candidate names exists on disk is read. The other name yields an empty
        // vector.
        if (tga.empty())
            tga = ReadFile(name);
    }
    ASSERT_FALSE(tga.empty());
    ASSERT_TRUE(IsTgaImage(tga.data(), tga.size()));
    // Byte 2 of a TGA header is the image type, and 2 means uncompressed true colour.
    EXPECT_EQ(tga[2], 2);  // uncompressed true colour
    const DecodedImage shot = DecodeTgaImage(tga.data(), tga.size());
    ASSERT_FALSE(shot.IsEmpty());
    EXPECT_EQ(shot.width, kWidth);
    EXPECT_EQ(shot.height, kHeight);
    // Blue, green, red in the file's order.
    EXPECT_EQ(shot.data[0], 0);
    EXPECT_EQ(shot.data[1], 0);
    EXPECT_EQ(shot.data[2], 0xFF);

    ASSERT_TRUE(rw_->SaveBackBuffer("back.png"));
    const std::vector<std::uint8_t> png = ReadFile("back.png");
    ASSERT_TRUE(IsPngImage(png.data(), png.size()));
    const DecodedImage saved = DecodePngImage(png.data(), png.size());
    ASSERT_FALSE(saved.IsEmpty());
    EXPECT_EQ(saved.width, kWidth);
    // A null path is refused.
    EXPECT_FALSE(rw_->SaveBackBuffer(nullptr));
}

TEST_F(RenderWindowTest, TheBackBufferCopiesIntoColourTargets) {
    MakeSwapChain();
    ClearBound(0.0f, 1.0f, 0.0f);
    RenderTargetD3D9* target = MakeTarget(16, 12);
    // The copy fills every texel of the smaller 16x12 target with the green back buffer.
    EXPECT_TRUE(rw_->CopyBackBufferTo(target));
    EXPECT_EQ(ReadBack(target), std::vector<std::uint32_t>(16 * 12, kGreen));
    // A depth-stencil target, a target that was never given a surface by Create, and a null
    // pointer are all refused.
    EXPECT_FALSE(rw_->CopyBackBufferTo(MakeTarget(16, 12, PF_D24S8, true)));
    EXPECT_FALSE(rw_->CopyBackBufferTo(Textures()->CreateRenderTarget(false)));
    EXPECT_FALSE(rw_->CopyBackBufferTo(nullptr));
}

}  // namespace
