// The pipe modes a host may not open: a pipe asked for in one of them, while another pipe is open,
// changes nothing of the open pipe: neither what it draws nor the view it draws with.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Interface/IModel.h"
#include "tests/Host/HostWindowFixture.h"

namespace ZelTest {
namespace {

class PipeModesHostTest : public OpenWindowTest {
protected:
    // A frame of the cube in a plain pipe; between processing the pipe and drawing it the host
    // turns its camera away and then runs between().
    std::vector<DWORD> Frame(ZelI::IModel* cube, const std::function<void()>& between) {
        const float eye[3] = {0.0f, 3.0f, -6.0f}, at[3] = {0.0f, 0.0f, 0.0f}, up[3] = {0, 1, 0};
        const float away[3] = {4.0f, 1.0f, -2.0f};
        Render()->LookAt(eye, at, up);
        Render()->UpdateCameras();
        const auto turnAway = [&] {
            Render()->LookAt(away, at, up);
            Render()->UpdateCameras();
            between();
        };
        PipeFrame([&] { Render()->PushToPipe(cube); }, nullptr, turnAway);
        const std::vector<DWORD>& pixels = Window()->Frame();
        return {pixels.begin(), pixels.end()};
    }
};

TEST_F(PipeModesHostTest, APipeOfAModeNotOpenedLeavesTheOpenPipeAsItWas) {
    Render()->SetCameraFov(60.0f, 64.0f / 48.0f, 0.1f, 100.0f);
    ZelI::IModel* cube = Render()->CreateModel(kCube, 0);
    ASSERT_NE(cube, nullptr);
    const std::vector<DWORD> expected = Frame(cube, [] {});
    ASSERT_NE(std::count(expected.begin(), expected.end(), expected.front()),
              std::ptrdiff_t(expected.size()))
        << "the cube shows";
    for (const int mode : {1, 3, 4, 5, 6, 7}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        EXPECT_EQ(Frame(cube, [&] { Render()->PushNewPipe(mode, 0, 0, 0, 0); }), expected);
    }
    cube->Release();
}

}  // namespace
}  // namespace ZelTest
