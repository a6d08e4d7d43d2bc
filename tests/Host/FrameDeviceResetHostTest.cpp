// Device resets as a host meets them (the device lost and got back, a tool's loss and reset
// through the environment, a display mode set again) against what the frames draw: the frames
// after a reset draw the scene as the frames before it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "Interface/IDecal.h"
#include "Interface/ILight.h"
#include "Interface/IModel.h"
#include "tests/Host/OneDecalReceiver.h"
#include "tests/Host/ToolFactoryFixture.h"

namespace ZelTest {
namespace {

class FrameDeviceResetHostTest : public ToolFactoryTest {
protected:
    // The resets of the tool fixture and the device lost for one refused frame, got back at the
    // next.
    std::vector<std::pair<const char*, std::function<void()>>> Resets() {
        auto resets = DeviceResets();
        resets.emplace_back("the device lost and got back", [this] {
            Soft()->SetCooperativeLevelResult(D3DERR_DEVICELOST);
            ClearedFrame(0.0f, 0.0f, 0.0f);
            EXPECT_FALSE(Render()->IsFrameBegan());
            Soft()->SetCooperativeLevelResult(D3DERR_DEVICENOTRESET);
        });
        return resets;
    }
    std::vector<std::uint32_t> Pixels() {
        const std::vector<DWORD>& frame = Window()->Frame();
        return {frame.begin(), frame.end()};
    }
    // Pixels by which two frames of the window differ.
    static std::size_t Differing(const std::vector<std::uint32_t>& a,
                                 const std::vector<std::uint32_t>& b) {
        std::size_t differ = a.size() > b.size() ? a.size() - b.size() : b.size() - a.size();
        for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) differ += a[i] != b[i];
        return differ;
    }
    static bool ShowsSomething(const std::vector<std::uint32_t>& pixels) {
        return std::count(pixels.begin(), pixels.end(), pixels.front()) !=
               std::ptrdiff_t(pixels.size());
    }
};

// A decal drawn before a reset is drawn alike after it: what it was cut to is written to the
// device again.
TEST_F(FrameDeviceResetHostTest, ADecalDrawsAfterAResetAsBefore) {
    ZelI::IModel* cube = Render()->CreateModel(kCube, 0);
    ASSERT_NE(cube, nullptr);
    ZelI::ILight* lamp = Render()->CreateLight(1);
    ASSERT_NE(lamp, nullptr);
    const float above[3] = {0.5f, 0.5f, 3.0f}, white[4] = {1, 1, 1, 1};
    lamp->SetPosition(above);
    lamp->SetDiffuse(white);
    lamp->SetRange(30.0f);
    lamp->Update();
    SetView();
    OneReceiver receivers;
    receivers.main = cube;
    ZelI::IDecal* decal =
        ProjectOntoCubeTop(*Render(), receivers, Render()->FindAndLoadMaterial("DemoTarget"));
    ASSERT_NE(decal, nullptr) << Log();
    const auto frame = [&] {
        PipeFrame([&] { Render()->PushToPipe(decal); }, lamp);
        return Pixels();
    };
    const std::vector<std::uint32_t> before = frame();
    ASSERT_TRUE(ShowsSomething(before));
    for (const auto& [what, reset] : Resets()) {
        SCOPED_TRACE(what);
        reset();
        EXPECT_EQ(Differing(frame(), before), 0u);
    }
    decal->Release();
    lamp->Release();
    cube->Release();
}

}  // namespace
}  // namespace ZelTest
