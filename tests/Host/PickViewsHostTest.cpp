// What a host's picks and world rays find, compared with the frame it drew last, for views a host
// sets up itself: projections of its own through all or part of the window, and rectangles of
// one pixel.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "Core/GlobalConfigManager.h"
#include "Interface/IModel.h"
#include "fixtures/MaterialXmlFixtures.h"
#include "tests/Host/FramePickFixture.h"

namespace ZelTest {
namespace {

using PickViewsHostTest = FramePickTest;

// Through a projection the host sets itself (orthographic, or a perspective whose axis is off the
// window's centre) or the camera's own, and a viewport over all or part of the window or reaching
// past its edge (the device draws into the part the window holds), the world ray through each
// window pixel meets the cube where the frame drew it and misses it where the frame left the
// backdrop, and the picks agree with the frame.
TEST_F(PickViewsHostTest, RaysAndPicksThroughTheViewportAndProjectionMeetWhatTheFrameDrew) {
    enum Projection { kCameras, kOrthographic, kOffCentrePerspective };
    struct Case {
        const char* what;
        Projection projection;
        std::array<std::uint16_t, 4> viewport;  // x, y, width, height
    };
    const Case cases[] = {
        {"orthographic, the whole window", kOrthographic, {0, 0, 64, 48}},
        {"orthographic, the window's right half", kOrthographic, {32, 0, 32, 48}},
        {"perspective off centre, the whole window", kOffCentrePerspective, {0, 0, 64, 48}},
        {"perspective off centre, the window's upper half", kOffCentrePerspective, {0, 24, 64, 24}},
        {"the camera's, past the window's right edge", kCameras, {32, 0, 64, 48}},
        {"the camera's, past the window's top edge", kCameras, {0, 24, 64, 48}},
        {"orthographic, past both edges", kOrthographic, {16, 12, 96, 72}},
    };
    ZelI::IModel* cube = Render()->CreateModel(kCube, 0);
    ASSERT_NE(cube, nullptr);
    HostView view;
    view.eye = {1.0f, 1.5f, 5.0f};
    view.at = {0.5f, 0.0f, 0.0f};
    const std::uint16_t whole[4] = {0, 0, 64, 48};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The host's projection replaces the camera's after the view is placed.
        ViewportFrame(
            c.viewport.data(), view, [&] { Render()->PushToPipe(cube); },
            [&] {
                float projection[16] = {};
                if (c.projection == kOrthographic) {
                    Render()->MakeOrthoOffCenterMatrix(-4.0f, 3.0f, -2.0f, 3.0f, 0.5f, 100.0f,
                                                       projection);
                    Render()->SetProjectionMatrix(projection);
                } else if (c.projection == kOffCentrePerspective) {
                    Render()->GetProjectionMatrix(projection);
                    projection[2] = 0.4f;   // the axis right of the window's centre
                    projection[6] = -0.3f;  // and below it
                    Render()->SetProjectionMatrix(projection);
                }
            });
        const PickPixels drawn = DrawnPixels();
        ASSERT_GT(drawn.size(), 20u) << "the frame shows the cube";
        const PickPixels met = RayMetPixels(cube, 0.0f);
        EXPECT_EQ(Missing(Inside(drawn), met), "") << "pixels showing the cube whose ray misses it";
        EXPECT_EQ(Missing(Inside(met), drawn), "") << "pixels of the backdrop whose ray meets it";
        ExpectPickedWhereDrawn(cube, "by ray", PickMode::kRay);
        ExpectPickedWhereDrawn(cube, "by rectangle", PickMode::kRectangle);
    }
    Render()->SetViewport(whole);
    cube->Release();
}

// A rectangle of one pixel is that pixel: it finds the cube at each pixel the frame drew inside
// it, also where the pixel's centre falls on the seam of two of a face's triangles, and nowhere
// off it, from views straight at a face and turned to one.
TEST_F(PickViewsHostTest, ARectangleOfOnePixelFindsWhatThatPixelShows) {
    struct Case {
        const char* what;
        std::array<float, 3> eye;
        std::array<float, 3> at;
    };
    const Case cases[] = {
        {"straight at a face, off its centre", {1.5f, 0.0f, 9.0f}, {1.5f, 0.0f, 0.0f}},
        {"straight at a face", {0.0f, 0.0f, 6.0f}, {0.0f, 0.0f, 0.0f}},
        {"turned to a corner", {3.0f, 2.5f, 4.0f}, {0.0f, 0.0f, 0.0f}},
    };
    ZelI::IModel* cube = Render()->CreateModel(kCube, 0);
    ASSERT_NE(cube, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HostView view;
        view.eye = c.eye;
        view.at = c.at;
        SetView(view);
        PipeFrame([&] { Render()->PushToPipe(cube); });
        ExpectPickedWhereDrawn(cube, "by rectangle", PickMode::kRectangle);
    }
    cube->Release();
}

// A one-sided square seen through a view the host mirrors (its view matrix turning the world's x
// round, as for a reflection): the frame draws the face the material culls from a camera placed
// by LookAt and culls the other, and the picks, by ray and by rectangle, find the square where
// that frame drew it and nowhere else.
TEST_F(PickViewsHostTest, AFaceSeenThroughAMirroringViewIsPickedWhereTheFrameDrawsIt) {
    G()->GetConfigManager()->SetValue(59, 1);  // material libraries switched on
    const char* const faces[] = {"CW", "CCW"};
    std::vector<ZelFixtures::LibMaterial> materials;
    for (const char* face : faces) {
        materials.push_back(ZelFixtures::TexturedMaterial(
            std::string("mirror_culls_") + face, "../resources/textures/checker.png", false));
        materials.back().passes[0].renderState = {
            ZelFixtures::XmlElementSpec{"Culling", {{"Face", face}}, {}}};
    }
    std::ofstream("../resources/mirror_culled_faces.xml", std::ios::binary)
        << ZelFixtures::WriteMaterialLibrary(materials);
    ASSERT_TRUE(Render()->LoadMaterialLib("../resources/mirror_culled_faces.xml", 0));
    ZelI::IModel* square = CreateMorphSquares("../mirror_culled_faces", 1);
    ASSERT_NE(square, nullptr);
    square->UpdateFrame(0.0f);
    int framesShowingIt = 0;
    for (const char* face : faces) {
        SCOPED_TRACE(face);
        ZelI::IMaterial* material =
            Render()->FindMaterial((std::string("mirror_culls_") + face).c_str());
        ASSERT_NE(material, nullptr);
        square->SetMaterial(material);
        SetView(MorphSquaresView());
        float mirrored[16];
        Render()->GetViewMatrix(mirrored);
        for (int row = 0; row < 4; ++row) mirrored[4 * row] = -mirrored[4 * row];
        Render()->SetViewMatrix(mirrored);
        PipeFrame([&] { Render()->PushToPipe(square); });
        framesShowingIt += DrawnPixels().size() > 20u;
        for (const PickMode mode : {PickMode::kRay, PickMode::kRectangle}) {
            SCOPED_TRACE(mode == PickMode::kRay ? "by ray" : "by rectangle");
            const PickPixels drawn = DrawnPixels();
            const PickPixels picked = PickedPixels(square, mode);
            EXPECT_EQ(Missing(Inside(drawn), picked), "") << "pixels drawn that a pick misses";
            EXPECT_EQ(Missing(Inside(picked), drawn), "") << "pixels picked that show nothing";
        }
    }
    EXPECT_EQ(framesShowingIt, 1) << "one of the two materials shows the square";
    square->Release();
}

// A cube that the viewport over the window's right half cuts at its left edge: window pixels
// outside the viewport show nothing of it, and picks there, by ray or by rectangle, find nothing;
// a rectangle over the window's left half finds nothing either, one over the whole window finds
// the part the viewport shows.
TEST_F(PickViewsHostTest, NothingIsPickedOutsideTheViewport) {
    ZelI::IModel* cube = Render()->CreateModel(kCube, 0);
    ASSERT_NE(cube, nullptr);
    const std::uint16_t whole[4] = {0, 0, 64, 48};
    const std::uint16_t rightHalf[4] = {32, 0, 32, 48};
    HostView view;
    view.eye = {3.6f, 0.0f, 6.0f};
    view.at = {3.6f, 0.0f, 0.0f};
    ViewportFrame(rightHalf, view, [&] { Render()->PushToPipe(cube); });
    ExpectPickedWhereDrawn(cube, "by ray", PickMode::kRay);
    ExpectPickedWhereDrawn(cube, "by rectangle", PickMode::kRectangle);
    struct Case {
        const char* what;
        std::array<int, 4> rect;      // left, top, right, bottom
        std::array<float, 2> centre;  // its centre in whole pixels
        int found;
    };
    const Case cases[] = {
        {"the window's left half", {0, 0, 31, 47}, {16.0f, 24.0f}, 0},
        {"the whole window", {0, 0, 64, 48}, {32.0f, 24.0f}, 1},
        {"the whole window, given from its far corner", {64, 48, 0, 0}, {32.0f, 24.0f}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int keep = 2;
        ASSERT_EQ(Render()->SelectInRect(c.rect.data(), &keep), 1);
        // The selection's ray still runs through the centre of the rectangle as given.
        float origin[3] = {}, direction[3] = {}, expectedOrigin[3] = {}, expectedDirection[3] = {};
        ASSERT_EQ(Render()->PickRay(reinterpret_cast<std::intptr_t>(origin),
                                    reinterpret_cast<std::intptr_t>(direction)),
                  1);
        ASSERT_EQ(
            Render()->ScreenToWorldRay(c.centre[0], c.centre[1], expectedOrigin, expectedDirection),
            1);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(origin[i], expectedOrigin[i], 1e-4f) << i;
            EXPECT_NEAR(direction[i], expectedDirection[i], 1e-4f) << i;
        }
        Render()->TestObject(cube, 7);
        void* results[2] = {};
        EXPECT_EQ(Render()->GetSelectResults(results, 2), c.found);
    }
    Render()->SetViewport(whole);
    cube->Release();
}

// A host that keeps the camera's view or projection below a copy (PushViewMatrix,
// PushProjectionMatrix) while it moves the camera or changes its lens and draws, and pops it back
// after: the matrix popped back is the camera's as it now stands, from where the frame drew, and
// the world rays and picks follow the frame.
TEST_F(PickViewsHostTest, AMatrixPoppedBackFollowsTheCameraTheFrameDrewFrom) {
    struct Case {
        const char* what;
        bool view;        // the view pushed and popped, the camera moved in between
        bool projection;  // the projection pushed and popped, the lens narrowed in between
    };
    const Case cases[] = {
        {"the view", true, false},
        {"the projection", false, true},
        {"both", true, true},
    };
    ZelI::IModel* cube = Render()->CreateModel(kCube, 0);
    ASSERT_NE(cube, nullptr);
    HostView before;
    before.eye = {-2.0f, 1.0f, 6.0f};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HostView moved = before;
        if (c.view) {
            moved.eye = {3.0f, -1.5f, 5.0f};
            moved.at = {0.5f, 0.0f, 0.0f};
        }
        SetView(before);
        PipeFrame([&] { Render()->PushToPipe(cube); });
        const PickPixels drawnBefore = DrawnPixels();
        if (c.view)
            Render()->PushViewMatrix();
        if (c.projection)
            Render()->PushProjectionMatrix();
        SetView(moved);
        if (c.projection) {
            Render()->SetCameraFov(35.0f, 64.0f / 48.0f, moved.nearPlane, moved.farPlane);
            Render()->UpdateCameras();
        }
        PipeFrame([&] { Render()->PushToPipe(cube); });
        if (c.projection)
            Render()->PopProjectionMatrix();
        if (c.view)
            Render()->PopViewMatrix();
        const PickPixels drawn = DrawnPixels();
        ASSERT_NE(drawn, drawnBefore) << "the frame after the change draws the cube elsewhere";
        const PickPixels met = RayMetPixels(cube, 0.0f);
        EXPECT_EQ(Missing(Inside(drawn), met), "") << "pixels showing the cube whose ray misses it";
        EXPECT_EQ(Missing(Inside(met), drawn), "") << "pixels of the backdrop whose ray meets it";
        ExpectPickedWhereDrawn(cube, "by ray", PickMode::kRay);
    }
    cube->Release();
}

// Before the host has any view (no UpdateCameras, pipe or matrix of its own yet) the world ray
// through a pixel is refused, and a selection, by ray or by rectangle, finds nothing either: no
// frame has drawn anything there.
TEST_F(PickViewsHostTest, NothingIsPickedBeforeAnyView) {
    ZelI::IModel* cube = Render()->CreateModel(kCube, 0);
    ASSERT_NE(cube, nullptr);
    float origin[3] = {}, direction[3] = {};
    EXPECT_EQ(Render()->ScreenToWorldRay(32.0f, 24.0f, origin, direction), 0);
    for (const PickMode mode : {PickMode::kRay, PickMode::kRectangle}) {
        SCOPED_TRACE(mode == PickMode::kRay ? "by ray" : "by rectangle");
        const int window[4] = {0, 0, 63, 47};
        int keep = mode == PickMode::kRay ? 1 : 2;
        ASSERT_EQ(Render()->SelectInRect(window, &keep), 1);
        Render()->TestObject(cube, 7);
        void* results[2] = {};
        EXPECT_EQ(Render()->GetSelectResults(results, 2), 0);
    }
    cube->Release();
}

// Two cubes, one of them cut away by the projection's depth (past a far plane nearer than it, cut
// through by the far plane, before a near plane farther than it while the other stands behind
// it) or kept by a box reaching back past the eye: a ray, and a rectangle of one pixel, find at
// each pixel the cube the frame shows there, and none where it shows none; nothing the frame
// clips is picked, nor does it hide what the frame shows behind it.
TEST_F(PickViewsHostTest, PicksFindWhatTheProjectionsDepthKeeps) {
    enum Projection { kCameras, kHostsOwn, kOrthographicBehind, kLeftHanded, kLeftOrthographic };
    struct Case {
        const char* what;
        HostView view;
        Projection projection;
        std::array<float, 3> a, b;  // where the cubes stand
    };
    const auto view = [](std::array<float, 3> eye, std::array<float, 3> at, float nearPlane,
                         float farPlane) {
        HostView v;
        v.eye = eye;
        v.at = at;
        v.nearPlane = nearPlane;
        v.farPlane = farPlane;
        return v;
    };
    const Case cases[] = {
        {"the far cube past the camera's far plane",
         view({0, 0, 6}, {0, 0, 0}, 0.5f, 9.0f),
         kCameras,
         {-2.0f, 0.0f, 0.0f},
         {2.0f, 0.0f, -8.0f}},
        {"the far cube past the far plane of the host's projection",
         view({0, 0, 6}, {0, 0, 0}, 0.5f, 9.0f),
         kHostsOwn,
         {-2.0f, 0.0f, 0.0f},
         {2.0f, 0.0f, -8.0f}},
        {"the side of a cube cut through by the far plane",
         view({0, 0, 6}, {0, 0, 0}, 0.5f, 7.1f),
         kCameras,
         {-3.0f, 0.0f, 0.0f},
         {3.0f, 0.0f, -1.0f}},
        {"the near cube before the near plane, the far one behind it",
         view({0, 0, 6}, {0, 0, 0}, 8.0f, 100.0f),
         kCameras,
         {0.0f, 0.0f, 0.0f},
         {0.0f, 0.0f, -6.0f}},
        {"a left-handed view and projection",
         view({0, 0, 6}, {0, 0, 0}, 0.5f, 100.0f),
         kLeftHanded,
         {-2.0f, 0.0f, 0.0f},
         {2.0f, 0.0f, -3.0f}},
        {"a left-handed view and orthographic projection",
         view({0, 0, 6}, {0, 0, 0}, 0.5f, 100.0f),
         kLeftOrthographic,
         {-2.0f, 0.0f, 0.0f},
         {2.0f, 0.0f, -3.0f}},
        {"an orthographic box reaching back past the eye to a cube",
         view({0, 0, 2}, {0, 0, -10}, 0.5f, 100.0f),
         kOrthographicBehind,
         {-2.0f, 0.0f, 5.0f},
         {2.0f, 0.0f, -4.0f}},
    };
    ZelI::IModel* cubes[2] = {Render()->CreateModel(kCube, 0), Render()->CreateModel(kCube, 0)};
    ASSERT_NE(cubes[0], nullptr);
    ASSERT_NE(cubes[1], nullptr);
    const std::uint16_t whole[4] = {0, 0, 64, 48};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        cubes[0]->SetPosition(c.a.data());
        cubes[1]->SetPosition(c.b.data());
        const auto frame = [&](bool first, bool second) {
            ViewportFrame(
                whole, c.view,
                [&] {
                    if (first)
                        Render()->PushToPipe(cubes[0]);
                    if (second)
                        Render()->PushToPipe(cubes[1]);
                },
                [&] {
                    float projection[16] = {};
                    if (c.projection == kHostsOwn) {
                        Render()->GetProjectionMatrix(projection);
                        Render()->SetProjectionMatrix(projection);
                    } else if (c.projection == kOrthographicBehind) {
                        Render()->MakeOrthoOffCenterMatrix(-4.0f, 4.0f, -3.0f, 3.0f, -10.0f, 10.0f,
                                                           projection);
                        Render()->SetProjectionMatrix(projection);
                    } else if (c.projection != kCameras) {
                        // The same picture through matrices whose z axis is turned round, as a
                        // host drawing with left-handed ones sets them.
                        float view[16];
                        Render()->GetViewMatrix(view);
                        if (c.projection == kLeftOrthographic)
                            Render()->MakeOrthoOffCenterMatrix(-4.0f, 4.0f, -3.0f, 3.0f, 0.5f,
                                                               100.0f, projection);
                        else
                            Render()->GetProjectionMatrix(projection);
                        for (int k = 0; k < 4; ++k) {
                            view[8 + k] = -view[8 + k];
                            projection[4 * k + 2] = -projection[4 * k + 2];
                        }
                        Render()->SetViewMatrix(view);
                        Render()->SetProjectionMatrix(projection);
                    }
                });
            return DrawnPixels();
        };
        const PickPixels alone[2] = {frame(true, false), frame(false, true)};
        frame(true, true);
        // What each pixel shows: 1 + the cube drawn there alone, 0 none, -1 both (left out).
        const auto shown = [&alone](int x, int y) {
            const bool a = alone[0].count({x, y}) != 0, b = alone[1].count({x, y}) != 0;
            return a && b ? -1 : a ? 1 : b ? 2 : 0;
        };
        for (PickMode mode : {PickMode::kRay, PickMode::kRectangle}) {
            SCOPED_TRACE(mode == PickMode::kRay ? "by ray" : "by rectangle");
            std::string wrong;
            int judged[3] = {};
            for (int y = 1; y + 1 < 48; ++y)
                for (int x = 1; x + 1 < 64; ++x) {
                    // Away from an outline, where the rasteriser's and the pick's rounding
                    // differ, and a rectangle's corner may reach a cube's.
                    const int expected = shown(x, y);
                    bool uniform = expected >= 0;
                    for (int dy = -1; dy <= 1; ++dy)
                        for (int dx = -1; dx <= 1; ++dx)
                            uniform = uniform && shown(x + dx, y + dy) == expected;
                    if (!uniform)
                        continue;
                    const int rect[4] = {x, y, x, y};
                    int keep = mode == PickMode::kRay ? 1 : 2;
                    ASSERT_EQ(Render()->SelectInRect(rect, &keep), 1);
                    Render()->TestObject(cubes[0], 1);
                    Render()->TestObject(cubes[1], 2);
                    void* results[2] = {};
                    const int n = Render()->GetSelectResults(results, 2);
                    // The value found, or -1 for both.
                    const int found = n == 2   ? -1
                                      : n == 1 ? int(reinterpret_cast<std::intptr_t>(results[0]))
                                               : 0;
                    ++judged[expected];
                    if (found != expected && wrong.size() < 200)
                        wrong += " (" + std::to_string(x) + ", " + std::to_string(y) + ") shows " +
                                 std::to_string(expected) + ", picked " + std::to_string(found) +
                                 ";";
                }
            EXPECT_EQ(wrong, "");
            EXPECT_GT(judged[0], 0) << "the backdrop is seen";
            EXPECT_GT(judged[1] + judged[2], 20) << "a cube is seen";
        }
    }
    Render()->SetViewport(whole);
    for (ZelI::IModel* cube : cubes) cube->Release();
}

}  // namespace
}  // namespace ZelTest
