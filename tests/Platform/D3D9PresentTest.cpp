// Clear and Present into the window stand-in: the clear colour reaches the window's frame buffer
// (through the device and through an additional swap chain), the frame saves as an image, and
// setting render target 0 resets the viewport that Clear fills.
#include <string>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#include <stb/stb_image.h>

#include "Platform/D3D9/SoftSurface9.h"
#include "support/TempDir.h"
#include "tests/Platform/D3D9Fixture.h"

namespace {

using D3D9Present = D3D9Fixture;

TEST_F(D3D9Present, ClearThenPresentPutsTheColourInTheWindowWhichSavesAsAnImage) {
    ComRef<IDirect3DDevice9> device;
    MakeDevice(&device);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    // Clearing D3DCLEAR_STENCIL succeeds only when the bound depth-stencil surface has stencil
    // bits. The viewport test below gets D3DERR_INVALIDCALL for a D16 surface, so this call relies
    // on the device's automatic depth-stencil format.
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL,
                            D3DCOLOR_XRGB(0x20, 0x40, 0xC0), 1.0f, 0),
              D3D_OK);
    // D3DRECT bounds are half-open, so {0, 0, 8, 4} fills columns 0 to 7 and rows 0 to 3. Pixel
    // (7, 3) is the corner's last orange pixel and (8, 3) the first blue one to its right.
    const D3DRECT corner{0, 0, 8, 4};
    ASSERT_EQ(device->Clear(1, &corner, D3DCLEAR_TARGET, D3DCOLOR_XRGB(0xFF, 0x80, 0x00), 1.0f, 0),
              D3D_OK);
    ASSERT_EQ(device->EndScene(), D3D_OK);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);

    auto window = Window();
    EXPECT_EQ(window->PresentCount(), 1u);
    EXPECT_EQ(window->Pixel(7, 3), D3DCOLOR_XRGB(0xFF, 0x80, 0x00));
    EXPECT_EQ(window->Pixel(8, 3), D3DCOLOR_XRGB(0x20, 0x40, 0xC0));
    EXPECT_EQ(window->Pixel(kWidth - 1, kHeight - 1), D3DCOLOR_XRGB(0x20, 0x40, 0xC0));

    ZelTest::TempDir dir;
    std::string path = (dir.Path() / "frame.png").string();
    ASSERT_TRUE(window->SavePng(path.c_str()));
    int w = 0, h = 0, channels = 0;
    // Asking for 3 components makes stb_image return tightly packed RGB bytes, row by row,
    // whatever channel count the file has; channels only reports the file's own count.
    unsigned char* pixels = stbi_load(path.c_str(), &w, &h, &channels, 3);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(w, static_cast<int>(kWidth));
    EXPECT_EQ(h, static_cast<int>(kHeight));
    // Pixel (x, y) starts at byte (y * width + x) * 3: here (7, 3), the orange corner, and below
    // it (kWidth - 1, kHeight - 1), the last blue pixel. Bytes run red, green, blue, matching the
    // R, G and B arguments of D3DCOLOR_XRGB.
    const unsigned char* orange = pixels + (3 * kWidth + 7) * 3;
    const unsigned char* blue = pixels + ((kHeight - 1) * kWidth + kWidth - 1) * 3;
    EXPECT_EQ(orange[0], 0xFF);
    EXPECT_EQ(orange[1], 0x80);
    EXPECT_EQ(orange[2], 0x00);
    EXPECT_EQ(blue[0], 0x20);
    EXPECT_EQ(blue[1], 0x40);
    EXPECT_EQ(blue[2], 0xC0);
    stbi_image_free(pixels);

    // The temporary directory has no subdirectory named missing, so the file cannot be opened and
    // SavePng reports failure.
    EXPECT_FALSE(window->SavePng((dir.Path() / "missing" / "frame.png").string().c_str()));
}

TEST_F(D3D9Present, AdditionalSwapChainPresentsItsBackBufferIntoItsWindow) {
    ComRef<IDirect3DDevice9> device;
    MakeDevice(&device);
    HWND second = Win32Window::Create(20, 10);
    ASSERT_NE(second, nullptr);
    {
        D3DPRESENT_PARAMETERS p = Parameters();
        p.hDeviceWindow = second;
        // The chain asks for no depth-stencil surface of its own, so the clear below asks for the
        // target alone.
        p.EnableAutoDepthStencil = FALSE;
        ComRef<IDirect3DSwapChain9> chain;
        ASSERT_EQ(device->CreateAdditionalSwapChain(&p, chain.Out()), D3D_OK);
        EXPECT_EQ(p.BackBufferWidth, 20u);  // completed from the window
        ComRef<IDirect3DSurface9> back;
        ASSERT_EQ(chain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, back.Out()), D3D_OK);
        // Making the chain's back buffer render target 0 also resets the viewport to its full
        // 20×10 size, as the viewport test shows. So the Clear without rectangles fills every
        // back-buffer pixel, including (19, 9).
        ASSERT_EQ(device->SetRenderTarget(0, back.Get()), D3D_OK);
        ASSERT_EQ(
            device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(0x10, 0xE0, 0x30), 1.0f, 0),
            D3D_OK);
        ASSERT_EQ(chain->Present(nullptr, nullptr, nullptr, nullptr, 0), D3D_OK);
        // Swap-chain presents are counted apart from device presents: one chain Present gives 1
        // here while the device window's counter stays 0.
        EXPECT_EQ(Soft(device)->CallCount(D3D9Call::SwapChainPresent), 1u);

        auto window = Win32Window::Find(second);
        EXPECT_EQ(window->Pixel(19, 9), D3DCOLOR_XRGB(0x10, 0xE0, 0x30));
        EXPECT_EQ(Window()->PresentCount(), 0u);  // the device window saw nothing

        // A destination rectangle scales the back buffer into part of the window.
        window->SetClientSize(40, 20);
        // A 20×10 destination in the now 40×20 window copies the 20×10 back buffer one to one into
        // the top-left quarter. (19, 9) gets the green; (20, 10) lies outside the rectangle and
        // keeps opaque black.
        RECT half{0, 0, 20, 10};
        ASSERT_EQ(chain->Present(nullptr, &half, nullptr, nullptr, 0), D3D_OK);
        EXPECT_EQ(window->Pixel(19, 9), D3DCOLOR_XRGB(0x10, 0xE0, 0x30));
        EXPECT_EQ(window->Pixel(20, 10), 0xFF000000u);

        // With the cooperative-level result forced to D3DERR_DEVICELOST, the chain's Present
        // returns that code. Restoring D3D_OK next makes the final failure come from the destroyed
        // window alone.
        Soft(device)->SetCooperativeLevelResult(D3DERR_DEVICELOST);
        EXPECT_EQ(chain->Present(nullptr, nullptr, nullptr, nullptr, 0), D3DERR_DEVICELOST);
        Soft(device)->SetCooperativeLevelResult(D3D_OK);
        DestroyWindow(second);
        // Its window no longer exists, so Present refuses with D3DERR_INVALIDCALL.
        EXPECT_EQ(chain->Present(nullptr, nullptr, nullptr, nullptr, 0), D3DERR_INVALIDCALL);
    }
}

TEST_F(D3D9Present, SettingRenderTargetZeroResetsTheViewportThatClearFills) {
    ComRef<IDirect3DDevice9> device;
    MakeDevice(&device);
    ComRef<IDirect3DSurface9> back, target;
    // Target 0 on a new device is its back buffer; it is kept so it can be bound as target 1
    // below.
    ASSERT_EQ(device->GetRenderTarget(0, back.Out()), D3D_OK);
    // 16×8 and lockable (the TRUE argument), so its pixels can be read with LockRect at the end.
    ASSERT_EQ(device->CreateRenderTarget(16, 8, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, TRUE,
                                         target.Out(), nullptr),
              D3D_OK);

    // Fields are X, Y, Width, Height, MinZ, MaxZ: this viewport covers pixels 2 to 5 in both
    // directions.
    D3DVIEWPORT9 small{2, 2, 4, 4, 0.0f, 1.0f};
    ASSERT_EQ(device->SetViewport(&small), D3D_OK);
    // Binding target 0 replaces the small viewport with one covering the whole 16×8 target, and
    // the scissor rectangle with the target's bounds.
    ASSERT_EQ(device->SetRenderTarget(0, target.Get()), D3D_OK);
    D3DVIEWPORT9 vp{};
    ASSERT_EQ(device->GetViewport(&vp), D3D_OK);
    EXPECT_EQ(vp.X, 0u);
    EXPECT_EQ(vp.Width, 16u);
    EXPECT_EQ(vp.Height, 8u);
    RECT scissor{};
    device->GetScissorRect(&scissor);
    EXPECT_EQ(scissor.right, 16);
    // Setting target 1 leaves the viewport alone.
    ASSERT_EQ(device->SetViewport(&small), D3D_OK);
    ASSERT_EQ(device->SetRenderTarget(1, back.Get()), D3D_OK);
    ASSERT_EQ(device->GetViewport(&vp), D3D_OK);
    EXPECT_EQ(vp.Width, 4u);
    ASSERT_EQ(device->SetRenderTarget(1, nullptr), D3D_OK);

    // Clear without rectangles fills the viewport only; with the scissor test on, only the
    // scissor rectangle's part of it.
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0), D3D_OK);
    // Trace: the green clear used the small viewport still set, pixels 2 to 5 both ways. The
    // scissor keeps columns 0 to 2, so red lands only in column 2, rows 2 to 5. Hence (2, 2) is
    // red, (3, 2) and (5, 5) are green, and (1, 1) and (6, 6) stay 0.
    RECT narrow{0, 0, 3, 8};
    device->SetScissorRect(&narrow);
    device->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0), D3D_OK);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(target->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    // Rows are Pitch bytes apart, which may exceed 16 × 4, so the row start is found in bytes
    // before indexing 32-bit pixels.
    auto at = [&](int x, int y) {
        return reinterpret_cast<DWORD*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch)[x];
    };
    EXPECT_EQ(at(1, 1), 0u);           // outside the viewport
    EXPECT_EQ(at(2, 2), 0xFFFF0000u);  // viewport and scissor
    EXPECT_EQ(at(3, 2), 0xFF00FF00u);  // viewport only
    EXPECT_EQ(at(5, 5), 0xFF00FF00u);
    EXPECT_EQ(at(6, 6), 0u);
    target->UnlockRect();

    // Depth and stencil need a depth-stencil surface that has them.
    ComRef<IDirect3DSurface9> d16;
    ASSERT_EQ(device->CreateDepthStencilSurface(16, 8, D3DFMT_D16, D3DMULTISAMPLE_NONE, 0, TRUE,
                                                d16.Out(), nullptr),
              D3D_OK);
    ASSERT_EQ(device->SetDepthStencilSurface(d16.Get()), D3D_OK);
    EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 1.0f, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 0.5f, 0), D3D_OK);
    // Depth is 16 wide and row-major, so index 2 * 16 + 2 is pixel (2, 2), inside viewport and
    // scissor and cleared to 0.5. Index 0 is pixel (0, 0), outside the viewport, which keeps 1.0.
    EXPECT_EQ(SoftSurface9::From(d16.Get())->Depth()[2 * 16 + 2], 0.5f);
    EXPECT_EQ(SoftSurface9::From(d16.Get())->Depth()[0], 1.0f);
    ASSERT_EQ(device->SetDepthStencilSurface(nullptr), D3D_OK);
    EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->Clear(1, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);  // all of it
}

TEST_F(D3D9Present, PresentScalesAndConvertsTheBackBuffer) {
    // A 16-bit back buffer half the window's size: every back-buffer pixel covers 2×2 window
    // pixels.
    ComRef<IDirect3D9> d3d(Direct3DCreate9(D3D_SDK_VERSION));
    // The back buffer is half the window in each direction and 16-bit, so Present has to both
    // scale and convert.
    D3DPRESENT_PARAMETERS p = Parameters();
    p.BackBufferWidth = kWidth / 2;
    p.BackBufferHeight = kHeight / 2;
    p.BackBufferFormat = D3DFMT_R5G6B5;
    ComRef<IDirect3DDevice9> device;
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, window_, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p,
                                device.Out()),
              D3D_OK);
    // Back-buffer pixel (1, 0) alone; each back-buffer pixel maps to a 2×2 block, so it becomes
    // window columns 2 and 3, rows 0 and 1.
    const D3DRECT pixel{1, 0, 2, 1};
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFFFFFF, 1.0f, 0), D3D_OK);
    ASSERT_EQ(device->Clear(1, &pixel, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0), D3D_OK);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    auto window = Window();
    // (1, 1) belongs to back-buffer pixel (0, 0) and (4, 0) to (2, 0), both white; (2, 0) and (3,
    // 1) fall in the blue block. Full-intensity channels survive R5G6B5 exactly, and the window
    // pixel comes out opaque since the format has no alpha.
    EXPECT_EQ(window->Pixel(1, 1), 0xFFFFFFFFu);
    EXPECT_EQ(window->Pixel(2, 0), 0xFF0000FFu);
    EXPECT_EQ(window->Pixel(3, 1), 0xFF0000FFu);
    EXPECT_EQ(window->Pixel(4, 0), 0xFFFFFFFFu);
    RECT outside{0, 0, static_cast<LONG>(kWidth), 1};  // wider than the back buffer
    // A source rectangle kWidth wide is twice the back buffer's width, so Present rejects it.
    EXPECT_EQ(device->Present(&outside, nullptr, nullptr, nullptr), D3DERR_INVALIDCALL);
}

TEST(WindowStandIn, HandlesClientSizeAndFrameBuffer) {
    // A zero width and a height of 16385 are both refused with a null handle.
    EXPECT_EQ(Win32Window::Create(0, 10), nullptr);
    EXPECT_EQ(Win32Window::Create(10, 16385), nullptr);
    HWND window = Win32Window::Create(3, 2);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(IsWindow(window));
    RECT client{};
    ASSERT_TRUE(GetClientRect(window, &client));
    EXPECT_EQ(client.right, 3);
    EXPECT_EQ(client.bottom, 2);
    auto w = Win32Window::Find(window);
    // The frame buffer holds width × height pixels: 3 × 2 = 6.
    EXPECT_EQ(w->Frame().size(), 6u);
    EXPECT_EQ(w->Pixel(2, 1), 0xFF000000u);  // black until something is presented
    EXPECT_EQ(w->Pixel(3, 0), 0u);           // outside
    EXPECT_FALSE(w->SetClientSize(0, 1));
    EXPECT_TRUE(w->SetClientSize(5, 4));
    ASSERT_TRUE(GetClientRect(window, &client));
    EXPECT_EQ(client.right, 5);
    EXPECT_TRUE(DestroyWindow(window));
    EXPECT_FALSE(IsWindow(window));
    // A destroyed handle is no longer a window: destroying it again and asking for its client
    // rectangle both fail, as does IsWindow on a null handle.
    EXPECT_FALSE(DestroyWindow(window));
    EXPECT_FALSE(GetClientRect(window, &client));
    EXPECT_FALSE(IsWindow(nullptr));
}

}  // namespace
