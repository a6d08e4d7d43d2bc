// What the root interface answers about the view once the host has placed its camera with
// LookAt, SetCameraFov and UpdateCameras: the view and projection it reads back, and the world
// ray through a window pixel, before the first frame and after the camera moved between frames,
// and once a view the host pushed and set is popped again.
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "Interface/ICamera.h"
#include "tests/Host/HostWindowFixture.h"

namespace ZelTest {
namespace {

using Vec3 = std::array<float, 3>;

class CameraQueriesHostTest : public OpenWindowTest {
protected:
    // Expects the render interface's view and projection to be the main camera's.
    void ExpectCameraMatrices(const char* step) {
        ZelI::ICamera* camera = Render()->GetMainCamera();
        ASSERT_NE(camera, nullptr) << step;
        float view[16] = {}, projection[16] = {};
        Render()->GetViewMatrix(view);
        Render()->GetProjectionMatrix(projection);
        for (int i = 0; i < 16; ++i) {
            EXPECT_NEAR(view[i], camera->GetViewMatrix()[i], 1e-4f) << step << " view " << i;
            EXPECT_NEAR(projection[i], camera->GetProjectionMatrix()[i], 1e-4f)
                << step << " projection " << i;
        }
    }
    // Expects the ray through the window's centre to start on the eye's line of sight and to
    // point from the eye at the target.
    void ExpectCentreRay(const HostView& view, const char* step) {
        Vec3 origin{}, direction{};
        ASSERT_EQ(Render()->ScreenToWorldRay(32.0f, 24.0f, origin.data(), direction.data()), 1)
            << step;
        Vec3 sight{};
        float length = 0.0f;
        for (int i = 0; i < 3; ++i) {
            sight[i] = view.at[i] - view.eye[i];
            length += sight[i] * sight[i];
        }
        length = std::sqrt(length);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(direction[i], sight[i] / length, 1e-3f) << step << " direction " << i;
            EXPECT_NEAR(origin[i], view.eye[i], 1e-3f) << step << " origin " << i;
        }
    }
};

// The host asks before it has drawn anything, and again after it moved the camera between two
// frames: both times it gets the camera it placed, not a view of no camera or of the last frame.
TEST_F(CameraQueriesHostTest, ViewQueriesFollowTheCameraTheHostPlaced) {
    HostView first;
    first.eye = {1.0f, 2.0f, 6.0f};
    HostView moved;
    moved.eye = {-4.0f, 1.0f, -3.0f};
    moved.at = {2.0f, 0.0f, 1.0f};

    SetView(first);
    ExpectCameraMatrices("before the first frame");
    ExpectCentreRay(first, "before the first frame");

    PipeFrame([] {});
    ExpectCameraMatrices("after a frame");
    ExpectCentreRay(first, "after a frame");

    SetView(moved);
    ExpectCameraMatrices("camera moved after a frame");
    ExpectCentreRay(moved, "camera moved after a frame");
}

// A view the host set itself stays what it reads back until it hands the view back with
// UpdateCameras.
TEST_F(CameraQueriesHostTest, HostViewHoldsUntilHandedBack) {
    SetView(HostView{});
    const float hostView[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, -9, 0, 0, 0, 1};
    Render()->SetViewMatrix(hostView);
    float view[16] = {};
    Render()->GetViewMatrix(view);
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(view[i], hostView[i]) << i;
    PipeFrame([] {});
    Render()->GetViewMatrix(view);
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(view[i], hostView[i]) << "after a frame " << i;
    Render()->UpdateCameras();
    ExpectCameraMatrices("handed back");
}

// A view the host pushed, set and popped again gives back what lay below: the main camera, moved
// afterwards through its own interface (with and without a frame drawn in the pushed view), is
// the view the next frame draws with and the host reads back; a view the host had set itself
// before the push holds.
TEST_F(CameraQueriesHostTest, APoppedHostViewGivesBackTheViewBelowIt) {
    const float below[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, -7, 0, 0, 0, 1};
    const float pushed[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, -9, 0, 0, 0, 1};
    struct Case {
        const char* what;
        bool hostViewBelow;
        bool drawnInPushedView;
    };
    const Case cases[] = {
        {"over the camera's view", false, false},
        {"over the camera's view, a frame drawn in the pushed one", false, true},
        {"over a view the host set", true, true},
    };
    HostView moved;
    moved.eye = {-4.0f, 1.0f, -3.0f};
    moved.at = {2.0f, 0.0f, 1.0f};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetView(HostView{});
        if (c.hostViewBelow)
            Render()->SetViewMatrix(below);
        PipeFrame([] {});
        Render()->PushViewMatrix();
        Render()->SetViewMatrix(pushed);
        if (c.drawnInPushedView)
            PipeFrame([] {});
        Render()->PopViewMatrix();
        ZelI::ICamera* camera = Render()->GetMainCamera();
        ASSERT_NE(camera, nullptr);
        camera->LookAt(moved.eye.data(), moved.at.data(), moved.up.data());
        PipeFrame([] {});
        if (!c.hostViewBelow) {
            ExpectCameraMatrices("the camera moved after the pop");
            ExpectCentreRay(moved, "the camera moved after the pop");
            continue;
        }
        float view[16] = {};
        Render()->GetViewMatrix(view);
        for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(view[i], below[i]) << "after the pop " << i;
    }
}

}  // namespace
}  // namespace ZelTest
