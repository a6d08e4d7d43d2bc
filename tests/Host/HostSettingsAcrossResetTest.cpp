// What a host set through the numbered commands keeps working after the device was reset, by the
// host's display mode or by a frame that recovers a lost device: the user clip planes clip the
// frames after the reset as they clipped the frames before it. What it hands over before the
// window takes effect from the window's first frame or is refused with a word; what it gave one
// renderer is not met by the next.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include "Interface/IGlobalConfig.h"
#include "Interface/IModel.h"
#include "Interface/IRenderStateManager.h"
#include "support/LogCapture.h"
#include "tests/Host/HostWindowFixture.h"

namespace ZelTest {
namespace {

// The block the clip-plane command reads: a count, then six planes of four floats.
struct ClipPlanes {
    std::int32_t count = 0;
    float planes[6][4] = {};
};

class HostSettingsAcrossResetTest : public OpenWindowTest {
protected:
    HostSettingsAcrossResetTest() { SetScene(); }

    // The host's physics and view of the cube, for this renderer's window.
    void SetScene() {
        Render()->SetPhysicsEnabled(1);
        SetView({.eye = {0.0f, 3.0f, -6.0f}, .nearPlane = 0.1f});
    }
    // Hands over one plane that every point lies behind, or none.
    static void ClipEverything(ZelI::IRender& render, bool on) {
        ClipPlanes block;
        block.count = on ? 1 : 0;
        const float behind[4] = {0.0f, 0.0f, 0.0f, -1.0f};
        std::memcpy(block.planes[0], behind, sizeof(behind));
        render.DoCommand(5, &block, 0, nullptr, 0);
    }
    // The host's display mode set again, which resets the device.
    void SetDisplayModeAgain() {
        ZelI::RenderWindowParams params;
        Render()->GetCreateParams(&params);
        Render()->SetDisplayMode(&params);
    }

    // The pixels of one frame of the cube on black that are not black.
    int CubePixels(ZelI::IModel* cube) {
        const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        Render()->SetClearColor(black);
        PipeFrame([&] { Render()->PushRenderable(cube); });
        int lit = 0;
        for (UINT y = 0; y < 48; ++y)
            for (UINT x = 0; x < 64; ++x)
                lit += (Window()->Pixel(x, y) & 0xFFFFFFu) != 0 ? 1 : 0;
        return lit;
    }
    // Loses the device for one refused frame; the next frame resets it.
    void LoseAndRecover() {
        Soft()->SetCooperativeLevelResult(D3DERR_DEVICELOST);
        ClearedFrame(0.0f, 0.0f, 0.0f);
        ASSERT_FALSE(Render()->IsFrameBegan());
        Soft()->SetCooperativeLevelResult(D3DERR_DEVICENOTRESET);
    }
};

// A plane that every point lies behind clips the whole cube; it still does after each kind of
// reset, and once the host switches the planes off the cube draws again.
TEST_F(HostSettingsAcrossResetTest, ClipPlanesHoldAcrossADeviceReset) {
    ZelI::IModel* cube = Render()->CreateModel(kCube, 0);
    ASSERT_NE(cube, nullptr);
    const int whole = CubePixels(cube);
    ASSERT_GT(whole, 0);

    ClipEverything(*Render(), true);
    ASSERT_EQ(CubePixels(cube), 0);

    const struct {
        const char* what;
        std::function<void()> reset;
    } resets[] = {
        {"the host's display mode set again", [this] { SetDisplayModeAgain(); }},
        {"a lost device recovered by the frame", [this] { LoseAndRecover(); }},
    };
    for (const auto& r : resets) {
        SCOPED_TRACE(r.what);
        r.reset();
        EXPECT_EQ(CubePixels(cube), 0);
    }

    ClipEverything(*Render(), false);
    EXPECT_EQ(CubePixels(cube), whole);
    cube->Release();
}

// The clip-plane switch of the render-state manager turns on the plane the device holds; a reset
// in the host's sequence changes nothing it sees: the cube is clipped wherever it is clipped
// without the reset. A block of count 0 switches the planes off and sets no plane.
TEST_F(HostSettingsAcrossResetTest, TheStateManagersPlaneSwitchHoldsAcrossADeviceReset) {
    ZelI::IModel* cube = Render()->CreateModel(kCube, 0);
    ASSERT_NE(cube, nullptr);
    ZelI::IRenderStateManager* states = Render()->GetRenderStateManager();
    ASSERT_NE(states, nullptr);
    const int whole = CubePixels(cube);
    ASSERT_GT(whole, 0);
    // A block of count planes, each one that every point lies behind, or each open.
    const auto block = [this](std::int32_t count, bool behind) {
        ClipPlanes b;
        b.count = count;
        for (auto& plane : b.planes) plane[3] = behind ? -1.0f : 0.0f;
        Render()->DoCommand(5, &b, 0, nullptr, 0);
    };
    enum Word { ClipAll, CountZeroOpen, SwitchOn, SwitchOff, Reset };
    const struct {
        const char* what;
        std::vector<Word> words;
    } sequences[] = {
        {"a block of count 0, then the switch", {ClipAll, CountZeroOpen, SwitchOn, Reset}},
        {"the switch off, a reset, the switch on", {ClipAll, SwitchOff, Reset, SwitchOn}},
        {"a block of count 0, a reset, the switch", {ClipAll, CountZeroOpen, Reset, SwitchOn}},
    };
    const auto play = [&](const std::vector<Word>& words, bool withReset) {
        block(1, false);  // the device's planes open, whatever came before
        block(0, false);
        for (const Word w : words) {
            switch (w) {
                case ClipAll: block(1, true); break;
                case CountZeroOpen: block(0, false); break;
                case SwitchOn: states->SetState(5, 1); break;
                case SwitchOff: states->SetState(5, 0); break;
                case Reset:
                    if (withReset)
                        SetDisplayModeAgain();
                    break;
            }
        }
        return CubePixels(cube);
    };
    for (const auto& s : sequences) {
        SCOPED_TRACE(s.what);
        const int without = play(s.words, false);
        EXPECT_EQ(without, 0) << "the switch did not turn the device's plane on";
        EXPECT_EQ(play(s.words, true), without) << "the reset changed what the host sees";
    }
    block(0, false);
    states->SetState(5, 0);
    cube->Release();
}

// The scissor rectangle and test the host set through the render-state manager hold after each
// kind of reset: the window's clear keeps to the rectangle, as it did before.
TEST_F(HostSettingsAcrossResetTest, TheHostsScissorHoldsAcrossADeviceReset) {
    ZelI::IRenderStateManager* states = Render()->GetRenderStateManager();
    ASSERT_NE(states, nullptr);
    const struct {
        const char* what;
        std::function<void()> reset;
    } resets[] = {
        {"none", [] {}},
        {"the host's display mode set again", [this] { SetDisplayModeAgain(); }},
        {"a lost device recovered by the frame", [this] { LoseAndRecover(); }},
    };
    constexpr std::uint32_t kRed = 0xFFFF0000u;
    for (const auto& r : resets) {
        SCOPED_TRACE(r.what);
        states->SetState(7, 0);
        ClearedFrame(0.0f, 0.0f, 0.0f);
        states->SetScissorRect(0, 32, 0, 48);
        states->SetState(7, 1);
        r.reset();
        const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
        Render()->SetClearColor(red);
        Render()->FrameBegin();
        Render()->Clear();
        Render()->FrameEnd();
        Render()->SwapBuffer();
        EXPECT_EQ(Window()->Pixel(10, 20), kRed);
        EXPECT_NE(Window()->Pixel(50, 20), kRed) << "right of the rectangle: not cleared";
    }
    states->SetState(7, 0);
}

// The scissor is the host's alone, as its clip planes are: its words reach the device while the
// switch that skips the passes' render states is off, so the clear keeps to the rectangle then,
// once the switch is on again and after a reset, and covers the window once the host says off.
TEST_F(HostSettingsAcrossResetTest, TheHostsScissorHoldsWhileThePassesStatesAreSkipped) {
    ZelI::IRenderStateManager* states = Render()->GetRenderStateManager();
    ASSERT_NE(states, nullptr);
    ZelI::IGlobalConfig* config = Render()->GetGlobalConfig();
    ASSERT_NE(config, nullptr);
    constexpr std::uint32_t kStatesSwitch = 77;
    constexpr std::uint32_t kRed = 0xFFFF0000u;
    // Whether the red clear of one frame reached the left and the right half of the window.
    const auto redClear = [this] {
        ClearedFrame(0.0f, 0.0f, 0.0f);
        ClearedFrame(1.0f, 0.0f, 0.0f);
        return std::pair(Window()->Pixel(10, 20) == kRed, Window()->Pixel(50, 20) == kRed);
    };
    const struct {
        const char* what;
        std::function<void()> step;
        bool rightCleared;
    } steps[] = {
        {"the switch off, then the host's scissor on",
         [&] {
             config->SetValue(kStatesSwitch, 0);
             states->SetScissorRect(0, 32, 0, 48);
             states->SetState(7, 1);
         },
         false},
        {"the switch on again", [&] { config->SetValue(kStatesSwitch, 1); }, false},
        {"a reset", [this] { SetDisplayModeAgain(); }, false},
        {"the switch off, then the host's scissor off",
         [&] {
             config->SetValue(kStatesSwitch, 0);
             states->SetState(7, 0);
         },
         true},
        {"the switch on again, then a reset",
         [&] {
             config->SetValue(kStatesSwitch, 1);
             SetDisplayModeAgain();
         },
         true},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        s.step();
        const auto [left, right] = redClear();
        EXPECT_TRUE(left);
        EXPECT_EQ(right, s.rightCleared);
    }
    config->SetValue(kStatesSwitch, 1);
    states->SetState(7, 0);
}

// Planes handed over before the window clip from the window's first frame on, not only once a
// reset has applied them.
TEST_F(HostSettingsAcrossResetTest, ClipPlanesHandedOverBeforeTheWindowClipItsFirstFrames) {
    ZelI::IRender* render = NextRenderer(false);
    ASSERT_NE(render, nullptr);
    ClipEverything(*render, true);
    ASSERT_TRUE(OpenHostWindow());
    SetScene();
    ZelI::IModel* cube = render->CreateModel(kCube, 0);
    ASSERT_NE(cube, nullptr);
    EXPECT_EQ(CubePixels(cube), 0) << "the planes did not clip the first frame";
    ClipEverything(*render, false);
    EXPECT_GT(CubePixels(cube), 0);
    cube->Release();
}

// The queued mode, the global render bit and the clip planes one renderer was given are not the
// next renderer's: it starts in direct mode with the bit clear and draws the cube whole, also
// after a reset of its device.
TEST_F(HostSettingsAcrossResetTest, ASecondRendererStartsWithoutTheSwitchesTheFirstWasGiven) {
    ZelI::IModel* cube = Render()->CreateModel(kCube, 0);
    ASSERT_NE(cube, nullptr);
    const int whole = CubePixels(cube);
    ASSERT_GT(whole, 0);
    cube->Release();
    Render()->DoCommand(17, "true", 0, nullptr, 0);
    Render()->SetGlobalRenderBit(true);
    ClipEverything(*Render(), true);

    ZelI::IRender* render = NextRenderer();
    ASSERT_NE(render, nullptr);
    char mode[8] = {};
    render->DoCommand(18, nullptr, 0, mode, 0);
    EXPECT_STREQ(mode, "false") << "the queued mode outlived its renderer";
    EXPECT_FALSE(render->GetGlobalRenderBit()) << "the render bit outlived its renderer";
    SetScene();
    cube = render->CreateModel(kCube, 0);
    ASSERT_NE(cube, nullptr);
    EXPECT_EQ(CubePixels(cube), whole);
    SetDisplayModeAgain();
    EXPECT_EQ(CubePixels(cube), whole) << "the first renderer's planes clip after a reset";
    cube->Release();
}

// The device's settings the host chooses before the window: the anisotropy and the display flag
// are kept, read back as chosen and given to the window's device; the anti-aliasing, which the
// window's parameters choose, is refused with a word saying so.
TEST_F(HostSettingsAcrossResetTest, TheDevicesSettingsChosenBeforeTheWindowHoldOrAreRefused) {
    ZelI::IRender* render = NextRenderer(false);
    ASSERT_NE(render, nullptr);
    LogCapture log;
    render->SetAnisotropy(4);
    render->SetDisplayFlag(1);
    render->SetAntiAliasing(4);
    EXPECT_GT(log.Count("IRender::SetAntiAliasing before the render window: refused"), 0);
    EXPECT_GT(log.Count("RenderWindowParams::multisample"), 0);
    const struct {
        const char* what;
        std::function<int()> read;
        int shown;  // before the window and after it
    } kept[] = {
        {"anisotropy", [render] { return render->GetAnisotropy(); }, 4},
        {"display flag", [render] { return int(render->GetDisplayFlag()); }, 1},
        {"anti-aliasing", [render] { return render->GetAntiAliasing(); }, 1},
    };
    for (const auto& k : kept) EXPECT_EQ(k.read(), k.shown) << k.what << " before the window";
    ASSERT_TRUE(OpenHostWindow());
    ASSERT_NE(render->GetAnisotropyCaps() & 4, 0);
    for (const auto& k : kept) EXPECT_EQ(k.read(), k.shown) << k.what << " once the window exists";
    EXPECT_EQ(System()->GetAnisotropy(), 4u) << "the samplers do not filter as the host chose";
    EXPECT_EQ(System()->GetDisplaySettings().displayFlag, 1) << "the device was made without it";
}

}  // namespace
}  // namespace ZelTest
