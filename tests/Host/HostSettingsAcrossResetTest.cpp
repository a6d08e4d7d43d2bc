// What a host set through the numbered commands keeps working after the device was reset, by the
// host's display mode or by a frame that recovers a lost device: the user clip planes clip the
// frames after the reset as they clipped the frames before it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>

#include "Interface/IModel.h"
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
    HostSettingsAcrossResetTest() {
        Render()->SetPhysicsEnabled(1);
        SetView({.eye = {0.0f, 3.0f, -6.0f}, .nearPlane = 0.1f});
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

    ClipPlanes all;
    all.count = 1;
    const float behind[4] = {0.0f, 0.0f, 0.0f, -1.0f};
    std::memcpy(all.planes[0], behind, sizeof(behind));
    Render()->DoCommand(5, &all, 0, nullptr, 0);
    ASSERT_EQ(CubePixels(cube), 0);

    const struct {
        const char* what;
        std::function<void()> reset;
    } resets[] = {
        {"the host's display mode set again",
         [this] {
             ZelI::RenderWindowParams params;
             Render()->GetCreateParams(&params);
             Render()->SetDisplayMode(&params);
         }},
        {"a lost device recovered by the frame", [this] { LoseAndRecover(); }},
    };
    for (const auto& r : resets) {
        SCOPED_TRACE(r.what);
        r.reset();
        EXPECT_EQ(CubePixels(cube), 0);
    }

    ClipPlanes none;
    Render()->DoCommand(5, &none, 0, nullptr, 0);
    EXPECT_EQ(CubePixels(cube), whole);
    cube->Release();
}

}  // namespace
}  // namespace ZelTest
