// What a host sees of the render interface's view and projection stacks and of its display
// settings: matrices pushed and popped around a pass of its own, anti-aliasing and anisotropy
// asked for within the device's capabilities and refused outside them, the display flag and the
// window mode applied through a device reset, with the frames going on after each.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "Interface/IModel.h"
#include "Platform/D3D9/SoftAdapter.h"
#include "tests/Host/HostWindowFixture.h"

namespace ZelTest {
namespace {

using Matrix = std::array<float, 16>;

// The render system's refusals, as it logs them.
const std::string kAnisotropyRefused = "设备不支持各向异性过滤，无法完成设置！";
const std::string kAntiAliasingRefused = "设备不支持抗锯齿，无法完成设置！";

// A view that puts the eye at (x, y, z), looking down the view's own axes (row-major, applied
// to column vectors: the translation sits in the last column).
Matrix ViewFromEye(float x, float y, float z) {
    Matrix m{1, 0, 0, -x, 0, 1, 0, -y, 0, 0, 1, -z, 0, 0, 0, 1};
    return m;
}

// A projection that only scales x and y, so each one tells itself apart.
Matrix ScaleProjection(float s) {
    Matrix m{s, 0, 0, 0, 0, s, 0, 0, 0, 0, 1, -0.1f, 0, 0, 1, 0};
    return m;
}

class HostDisplaySettingsTest : public OpenWindowTest {
protected:
    Matrix Read(const float* (ZelI::IRender::*get)(float*)) {
        Matrix m{};
        (Render()->*get)(m.data());
        return m;
    }
    // The eye the current view puts the host's picking ray at.
    std::array<float, 3> RayOrigin() {
        std::array<float, 3> origin{}, direction{};
        EXPECT_EQ(Render()->ScreenToWorldRay(32.0f, 24.0f, origin.data(), direction.data()), 1);
        return origin;
    }
    // After a device reset the back buffer keeps the window's 64 x 48 and a frame cleared blue
    // reaches its far corner.
    void ExpectFramesAtTheWindowsSize() {
        int width = 0, height = 0;
        Render()->GetBackBufferSize(&width, &height);
        EXPECT_EQ(width, 64);
        EXPECT_EQ(height, 48);
        ClearedFrame(0.0f, 0.0f, 1.0f);
        EXPECT_TRUE(Render()->IsFrameBegan());
        EXPECT_EQ(Window()->Pixel(63, 47), 0xFF0000FFu);
    }
    // How many times the log holds the text.
    int TimesLogged(const std::string& text) {
        int count = 0;
        const std::string log = Log();
        for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
            ++count;
        return count;
    }
};

// A pass of the host's own pushes the matrix, sets its own and pops it back: every level of a
// stack deeper than its first storage comes back in order, and a pop too many keeps the bottom.
TEST_F(HostDisplaySettingsTest, PushedViewAndProjectionMatricesComeBackInOrder) {
    struct Stack {
        const char* name;
        void (ZelI::IRender::*set)(const float*);
        const float* (ZelI::IRender::*get)(float*);
        void (ZelI::IRender::*push)();
        void (ZelI::IRender::*pop)();
        Matrix (*level)(float);
    };
    const Stack stacks[] = {
        {"view", &ZelI::IRender::SetViewMatrix, &ZelI::IRender::GetViewMatrix,
         &ZelI::IRender::PushViewMatrix, &ZelI::IRender::PopViewMatrix,
         [](float i) { return ViewFromEye(i, 2.0f * i, -3.0f * i); }},
        {"projection", &ZelI::IRender::SetProjectionMatrix, &ZelI::IRender::GetProjectionMatrix,
         &ZelI::IRender::PushProjectionMatrix, &ZelI::IRender::PopProjectionMatrix,
         [](float i) { return ScaleProjection(1.0f + i); }},
    };
    constexpr int kDepth = 40;
    for (const Stack& s : stacks) {
        SCOPED_TRACE(s.name);
        const Matrix other = Read(s.get == &ZelI::IRender::GetViewMatrix
                                      ? &ZelI::IRender::GetProjectionMatrix
                                      : &ZelI::IRender::GetViewMatrix);
        (Render()->*s.set)(s.level(0.0f).data());
        for (int i = 1; i <= kDepth; ++i) {
            (Render()->*s.push)();
            EXPECT_EQ(Read(s.get), s.level(float(i - 1))) << "a push starts from a copy, " << i;
            (Render()->*s.set)(s.level(float(i)).data());
        }
        for (int i = kDepth; i >= 1; --i) {
            EXPECT_EQ(Read(s.get), s.level(float(i))) << i;
            (Render()->*s.pop)();
        }
        EXPECT_EQ(Read(s.get), s.level(0.0f));
        (Render()->*s.pop)();
        EXPECT_EQ(Read(s.get), s.level(0.0f)) << "popping the bottom keeps it";
        // The other stack is not touched.
        EXPECT_EQ(Read(s.get == &ZelI::IRender::GetViewMatrix ? &ZelI::IRender::GetProjectionMatrix
                                                               : &ZelI::IRender::GetViewMatrix),
                  other);
    }
}

// The host's picking ray follows the view that is current after the pop, not the pushed one.
TEST_F(HostDisplaySettingsTest, APoppedViewIsTheOnePickingUses) {
    Render()->SetProjectionMatrix(ScaleProjection(1.0f).data());
    Render()->SetViewMatrix(ViewFromEye(1.0f, 2.0f, 3.0f).data());
    Render()->PushViewMatrix();
    Render()->SetViewMatrix(ViewFromEye(-5.0f, 6.0f, -7.0f).data());
    EXPECT_EQ(RayOrigin(), (std::array<float, 3>{-5.0f, 6.0f, -7.0f}));
    Render()->PopViewMatrix();
    EXPECT_EQ(RayOrigin(), (std::array<float, 3>{1.0f, 2.0f, 3.0f}));
}

// The default adapter filters up to 16 times: every level of its mask is taken, and a drawn
// texture samples with the level set last.
TEST_F(HostDisplaySettingsTest, AnisotropyWithinTheCapabilitiesReachesTheSamplers) {
    EXPECT_EQ(Render()->GetAnisotropyCaps(), 0x1F);
    EXPECT_EQ(Render()->GetAnisotropy(), 1);
    for (int level : {2, 4, 16, 8}) {
        Render()->SetAnisotropy(level);
        EXPECT_EQ(Render()->GetAnisotropy(), level);
    }
    ZelI::IModel* cube =
        Render()->CreateModel(ZelDemo::HostModelName("models/textured_cube.dm3").c_str(), 0);
    ASSERT_NE(cube, nullptr);
    PipeFrame([&] { Render()->PushToPipe(cube); });
    DWORD maxAnisotropy = 0, minFilter = 0;
    ASSERT_EQ(Soft()->GetSamplerState(0, D3DSAMP_MAXANISOTROPY, &maxAnisotropy), D3D_OK);
    ASSERT_EQ(Soft()->GetSamplerState(0, D3DSAMP_MINFILTER, &minFilter), D3D_OK);
    EXPECT_EQ(maxAnisotropy, 8u);
    EXPECT_EQ(minFilter, DWORD(D3DTEXF_ANISOTROPIC));
    cube->Release();
    EXPECT_EQ(TimesLogged(kAnisotropyRefused), 0);
}

// A device that filters up to 4 times.
class FourTimesFilteringTest : public HostDisplaySettingsTest {
protected:
    static void SetUpTestSuite() { SoftAdapter::Current().caps.MaxAnisotropy = 4; }
    static void TearDownTestSuite() { SoftAdapter::Restore(); }
};

// A level beyond the device's filtering is refused and logged; the level set before stays.
TEST_F(FourTimesFilteringTest, AnisotropyBeyondTheCapabilitiesIsRefused) {
    EXPECT_EQ(Render()->GetAnisotropyCaps(), 0x7);
    struct Case {
        int level;
        int answer;
        int refusals;
    };
    const Case cases[] = {{4, 4, 0}, {8, 4, 1}, {16, 4, 2}, {2, 2, 2}, {1, 1, 2}};
    for (const Case& c : cases) {
        Render()->SetAnisotropy(c.level);
        EXPECT_EQ(Render()->GetAnisotropy(), c.answer) << c.level;
        EXPECT_EQ(TimesLogged(kAnisotropyRefused), c.refusals) << c.level;
    }
}

// A device whose back buffer and depth formats take 2 and 4 samples.
class TwoAndFourSamplesTest : public HostDisplaySettingsTest {
protected:
    static void SetUpTestSuite() {
        SoftAdapter& adapter = SoftAdapter::Current();
        for (D3DFORMAT format : {D3DFMT_X8R8G8B8, D3DFMT_D24S8})
            adapter.multisampleTypes[format] = (1u << 2) | (1u << 4);
    }
    static void TearDownTestSuite() { SoftAdapter::Restore(); }
};

// Anti-aliasing is asked for, then applied with a device reset: the answer changes only then,
// and the frames go on at the window's size. A level the device cannot draw is refused and
// logged; the applied one stays.
TEST_F(TwoAndFourSamplesTest, AntiAliasingIsAppliedThroughADeviceResetWithinTheCaps) {
    EXPECT_EQ(Render()->GetAntiAliasingCaps(), 0x7);
    struct Case {
        int level;
        int applied;  // what GetAntiAliasing answers after ApplyDisplaySettings
        int refusals;
    };
    const Case cases[] = {{4, 4, 0}, {8, 4, 1}, {2, 2, 1}, {32, 2, 2}, {1, 1, 2}};
    int before = Render()->GetAntiAliasing();
    EXPECT_EQ(before, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        Render()->SetAntiAliasing(c.level);
        EXPECT_EQ(Render()->GetAntiAliasing(), before) << "asked for, not applied yet";
        Render()->ApplyDisplaySettings();
        EXPECT_EQ(Render()->GetAntiAliasing(), c.applied);
        EXPECT_EQ(TimesLogged(kAntiAliasingRefused), c.refusals);
        ExpectFramesAtTheWindowsSize();
        before = c.applied;
    }
}

// The display flag is a request too: GetDisplayFlag answers the applied one. Applying without a
// change does not reset the device.
TEST_F(HostDisplaySettingsTest, TheDisplayFlagIsAppliedThroughADeviceResetOnlyWhenItChanged) {
    EXPECT_EQ(Render()->GetDisplayFlag(), 0);
    Render()->SetDisplayFlag(1);
    EXPECT_EQ(Render()->GetDisplayFlag(), 0);
    const auto resets = [&] {
        return Soft()->CallCount(D3D9Call::Reset) + Soft()->CallCount(D3D9Call::ResetEx);
    };
    const ULONGLONG before = resets();
    Render()->ApplyDisplaySettings();
    EXPECT_EQ(Render()->GetDisplayFlag(), 1);
    EXPECT_EQ(resets(), before + 1);
    Render()->ApplyDisplaySettings();
    EXPECT_EQ(resets(), before + 1) << "nothing changed";
    ClearedFrame(1.0f, 1.0f, 0.0f);
    EXPECT_TRUE(Render()->IsFrameBegan());
    EXPECT_EQ(Window()->Pixel(0, 0), 0xFFFFFF00u);
}

// A full-screen host suspends and restores the window mode: suspending changes nothing, restoring
// goes back to a window of the same size once, and the frames go on.
TEST_F(HostDisplaySettingsTest, RestoringTheWindowModeLeavesFullScreenOnce) {
    ZelI::RenderWindowParams params;
    params.width = 64;
    params.height = 48;
    params.fullScreen = 1;
    Render()->SetDisplayMode(&params);
    ASSERT_FALSE(Render()->IsWindowed());
    Render()->SuspendWindowMode();
    EXPECT_FALSE(Render()->IsWindowed());
    ClearedFrame(0.0f, 1.0f, 0.0f);
    EXPECT_EQ(Window()->Pixel(2, 2), 0xFF00FF00u);

    const std::string change = "Change Window Mode to : 1";
    Render()->RestoreWindowMode();
    EXPECT_TRUE(Render()->IsWindowed());
    Render()->RestoreWindowMode();
    EXPECT_TRUE(Render()->IsWindowed());
    EXPECT_EQ(TimesLogged(change), 1) << "a window already: no second change";
    ExpectFramesAtTheWindowsSize();
}

}  // namespace
}  // namespace ZelTest

namespace ZelTest {
namespace {

// A display mode of a new size is the size the host then draws at: the back buffer size it
// reads, the viewport of its frames and the device's back buffer agree, and a cleared frame
// fills the window. A mode without a size keeps the window's.
TEST_F(HostDisplaySettingsTest, ADisplayModeOfANewSizeIsTheSizeTheFramesTake) {
    struct Case {
        int width, height;
        int expectedWidth, expectedHeight;
    };
    const Case cases[] = {{96, 72, 96, 72}, {32, 24, 32, 24}, {0, 0, 32, 24}, {64, 48, 64, 48}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        ZelI::RenderWindowParams params;
        params.width = c.width;
        params.height = c.height;
        Render()->SetDisplayMode(&params);
        int width = 0, height = 0;
        Render()->GetBackBufferSize(&width, &height);
        EXPECT_EQ(width, c.expectedWidth);
        EXPECT_EQ(height, c.expectedHeight);
        IDirect3DSurface9* back = nullptr;
        ASSERT_EQ(Soft()->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
        D3DSURFACE_DESC desc{};
        back->GetDesc(&desc);
        back->Release();
        EXPECT_EQ(desc.Width, static_cast<UINT>(c.expectedWidth));
        EXPECT_EQ(desc.Height, static_cast<UINT>(c.expectedHeight));

        const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
        Render()->SetClearColor(red);
        Render()->FrameBegin();
        std::uint16_t viewport[4] = {};
        Render()->GetViewport(viewport);
        EXPECT_EQ(viewport[0], 0);
        EXPECT_EQ(viewport[1], 0);
        EXPECT_EQ(viewport[2], c.expectedWidth);
        EXPECT_EQ(viewport[3], c.expectedHeight);
        Render()->Clear();
        Render()->FrameEnd();
        Render()->SwapBuffer();
        EXPECT_EQ(Window()->Pixel(0, 0), 0xFFFF0000u);
        EXPECT_EQ(Window()->Pixel(63, 47), 0xFFFF0000u);
    }
    EXPECT_EQ(Log().find(":ERROR:"), std::string::npos);
}

}  // namespace
}  // namespace ZelTest
