// What a host picks is what the frame drew: a ray through a pixel the last frame drew finds the
// object drawn there, and a ray through a pixel it left empty finds nothing, for a model posed by
// its bones and a billboard turned to the camera; and an object of several parts released in the
// middle of its frame is drawn no more, nor is the model the host makes in its place.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <fstream>
#include <set>
#include <string>
#include <utility>
#include <variant>

#include "Core/GlobalConfigManager.h"
#include "Interface/IBillboard.h"
#include "Interface/ICamera.h"
#include "Interface/IModel.h"
#include "Interface/ISkeletonModel.h"
#include "fixtures/MaterialXmlFixtures.h"
#include "modelgen/ModelFiles.h"
#include "modelgen/Recipes.h"
#include "tests/Host/FramePickFixture.h"

namespace ZelTest {
namespace {

using ScenePickFollowsFrameHostTest = FramePickTest;

// The skinned recipe names a material no library holds: its skin draws with the library's
// fallback for skinned pieces, posed by the bones as the pick and the box see it.
TEST_F(ScenePickFollowsFrameHostTest, AWalkingSkinnedModelIsPickedWhereTheFrameDrawsIt) {
    ZelI::ISkeletonModel* model = CreateSkinnedSeenFromAbove();
    ASSERT_NE(model, nullptr);
    model->PlayAnimation("walk");
    model->UpdateFrame(0.7f);
    PipeFrame([&] { Render()->PushToPipe(model); });
    ExpectPickedWhereDrawn(model, "0.7 s into the walk");
    model->Release();
}

// A model of two cube parts, both drawn with a material of that name that only the library written
// beside it defines. Answers the model's file.
std::string SaveTwoPartModel(const std::string& material, bool blended) {
    const std::string folder = "../resources/parts_" + material;
    std::filesystem::create_directories(folder);
    ZelModelGen::RecipeOptions options;
    options.meshCount = 2;
    options.wide = false;
    ZelModelGen::GeometryDesc parts = ZelModelGen::CubeGeometry(options);
    for (ZelModelGen::PartDesc& part : parts.parts)
        std::get<ZelModelGen::MeshDesc>(part).material = material;
    parts.materialFiles = {material + ".xml"};
    std::ofstream(folder + "/" + material + ".xml", std::ios::binary)
        << ZelFixtures::WriteMaterialLibrary({ZelFixtures::TexturedMaterial(
               material, "../resources/textures/checker.png", blended)});
    const std::string file = folder + "/parts.dm3";
    EXPECT_TRUE(ZelModelGen::WriteGeometryFile(parts).Save(file));
    return file;
}

enum class PartsReleasePoint { AfterPush, BeforeOpaqueDraw, BeforeTransparentDraw };

// Released anywhere in its frame, a model of several parts is gone from the frame from that
// point on, all its parts with it; a model of the same file made right after the release, which
// the frame never had, draws nothing in it either.
TEST_F(ScenePickFollowsFrameHostTest, AnObjectReleasedMidFrameDrawsNothingOfItOrOfItsSuccessor) {
    G()->GetConfigManager()->SetValue(59, 1);  // material libraries switched on
    HostView view;
    view.eye = {1.5f, 0.0f, 8.0f};
    view.at = {1.5f, 0.0f, 0.0f};
    SetView(view);
    const std::string solid = SaveTwoPartModel("parts_solid", false);
    const std::string glass = SaveTwoPartModel("parts_glass", true);
    struct Case {
        const char* what;
        std::string file;
        PartsReleasePoint at;
        bool remade;  // a model of the same file made right after the release
    };
    const Case cases[] = {
        {"solid after its push", solid, PartsReleasePoint::AfterPush, false},
        {"solid before the opaque draw", solid, PartsReleasePoint::BeforeOpaqueDraw, false},
        {"solid remade before the opaque draw", solid, PartsReleasePoint::BeforeOpaqueDraw, true},
        {"blended before the opaque draw", glass, PartsReleasePoint::BeforeOpaqueDraw, false},
        {"blended before the transparent draw", glass, PartsReleasePoint::BeforeTransparentDraw,
         false},
        {"blended remade before the transparent draw", glass,
         PartsReleasePoint::BeforeTransparentDraw, true},
    };
    // One frame of the model (null: nothing pushed) released at the point; the draw calls the
    // frame took from that point on.
    const auto frame = [this](ZelI::IModel* model, const Case& c) {
        ZelI::IModel* again = nullptr;
        ULONGLONG from = 0;
        const auto release = [&](PartsReleasePoint here) {
            if (here != c.at)
                return;
            from = DrawCalls();
            if (!model)
                return;
            model->Release();
            if (c.remade)
                again = Render()->CreateModel(c.file.c_str(), 0);
        };
        Render()->FrameBegin();
        Render()->Clear();
        Render()->PushNewPipe(0, 0, 0, 0, 0);
        if (model)
            Render()->PushToPipe(model);
        release(PartsReleasePoint::AfterPush);
        Render()->ProcessCurrentPipe();
        release(PartsReleasePoint::BeforeOpaqueDraw);
        Render()->RenderPushedPipes();
        Render()->CleanPushedObjsAndSubModels();
        release(PartsReleasePoint::BeforeTransparentDraw);
        Render()->RenderTransparentPipeline();
        Render()->ClearTransparentPipeline();
        Render()->FrameEnd();
        Render()->SwapBuffer();
        if (again)
            again->Release();
        return DrawCalls() - from;
    };
    for (const Case& c : cases) {
        ZelI::IModel* model = Render()->CreateModel(c.file.c_str(), 0);
        ASSERT_NE(model, nullptr) << c.what;
        model->Update();
        ASSERT_EQ(model->GetChildEntityCount(), 2u) << c.what;
        // The whole model is drawn by a frame that keeps it.
        const ULONGLONG before = DrawCalls();
        PipeFrame([&] { Render()->PushToPipe(model); });
        ASSERT_GE(DrawCalls() - before, 2u) << c.what << ": both parts drawn";
        const ULONGLONG empty = frame(nullptr, c);
        EXPECT_EQ(frame(model, c), empty) << c.what << ": nothing of it drawn after its release";
        EXPECT_EQ(frame(nullptr, c), empty) << c.what << ": the next frame draws nothing";
    }
}

// A morph model from its binary file, keys of squares of side 1, 1.5, 2 and 2.5 from the origin in
// the plane z = 0, played to its third key after a first pick at its first: the frame draws the
// later shape, in a view that holds only what the later keys cover too, and the picks find it
// there, with keys switched (one cell) and blended (four cells a side).
TEST_F(ScenePickFollowsFrameHostTest, AMorphModelIsPickedInTheShapeTheFrameDrew) {
    struct Case {
        const char* what;
        std::uint32_t cells;
    };
    const Case cases[] = {{"switched keys", 1}, {"blended keys", 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZelI::IModel* model = CreateMorphSquares("../morph_picks", c.cells);
        ASSERT_NE(model, nullptr);
        SetView(MorphSquaresView());
        model->UpdateFrame(0.0f);
        PipeFrame([&] { Render()->PushToPipe(model); });
        ExpectPickedWhereDrawn(model, "at its first key");
        model->UpdateFrame(2.5f);
        PipeFrame([&] { Render()->PushToPipe(model); });
        ExpectPickedWhereDrawn(model, "between its third and last key");
        // Only what the squares of side 2 and 2.5 cover is in view.
        HostView later;
        later.eye = {2.0f, 2.0f, 0.8f};
        later.at = {2.0f, 2.0f, 0.0f};
        later.nearPlane = 0.1f;
        SetView(later);
        PipeFrame([&] { Render()->PushToPipe(model); });
        ExpectPickedWhereDrawn(model, "seen from near its far corner");
        model->Release();
    }
}

// A billboard of the library's "Default" material, 2 m a side, made with a flag word of the
// facing rules: the picks find it where the frame drew it, seen from the side of where it was
// made, away from the origin, and after the camera moved from straight above it to its side and
// the board turned to it again.
TEST_F(ScenePickFollowsFrameHostTest, ABillboardIsPickedWhereTheFrameDrawsIt) {
    struct Case {
        const char* what;
        std::intptr_t flags;  // 1 faces the camera, 64 turns to its place, 2 fully
        std::array<float, 3> at;
        bool cameraMoved;  // first drawn from straight above, then seen from its side
    };
    const Case cases[] = {
        {"facing the eye", 1, {0.0f, 0.0f, 0.0f}, false},
        {"facing the eye away from the origin", 1, {1.0f, 0.5f, 0.0f}, false},
        {"turned fully to the eye", 1 | 64 | 2, {0.5f, 0.0f, 0.5f}, false},
        {"facing the eye after it moved", 1, {0.0f, 0.0f, 0.0f}, true},
        {"turned fully to the eye after it moved", 1 | 64 | 2, {0.0f, 0.0f, 0.0f}, true},
    };
    HostView side;
    side.eye = {4.0f, -3.0f, 4.0f};
    side.up = {0.0f, 0.0f, 1.0f};
    HostView above;
    above.eye = {0.0f, 0.0f, 6.0f};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        side.at = c.at;
        SetView(c.cameraMoved ? above : side);
        ZelI::IBillboard* board = Render()->CreateNamedBillBoard("board", c.flags);
        ASSERT_NE(board, nullptr);
        board->SetMaterial(Render()->FindMaterial("Default"));
        board->SetSize(2.0f, 2.0f);
        board->SetPosition(c.at.data());
        board->UpdateFrame(0.0f);
        PipeFrame([&] { Render()->PushToPipe(board); });
        if (c.cameraMoved) {
            ExpectPickedWhereDrawn(board, "seen from above");
            SetView(side);
            board->UpdateFrame(0.1f);
            PipeFrame([&] { Render()->PushToPipe(board); });
        }
        ExpectPickedWhereDrawn(board, c.what);
        board->Release();
    }
}

// A billboard facing the camera seen through a view the host sets with SetViewMatrix, while its
// main camera looks from elsewhere, covers the pixels it covers in the same view placed with
// LookAt, and is picked where that frame drew it.
TEST_F(ScenePickFollowsFrameHostTest, ABillboardFacesTheViewTheHostSetsAsTheViewItPlaces) {
    HostView side;
    side.eye = {4.0f, -3.0f, 4.0f};
    side.up = {0.0f, 0.0f, 1.0f};
    HostView above;
    above.eye = {0.0f, 0.0f, 6.0f};
    ZelI::IBillboard* board = Render()->CreateNamedBillBoard("board", 1);
    ASSERT_NE(board, nullptr);
    board->SetMaterial(Render()->FindMaterial("Default"));
    board->SetSize(2.0f, 2.0f);
    // The view placed with the main camera.
    SetView(side);
    float view[16] = {};
    Render()->GetViewMatrix(view);
    board->UpdateFrame(0.0f);
    PipeFrame([&] { Render()->PushToPipe(board); });
    const PickPixels placed = DrawnPixels();
    ASSERT_GT(placed.size(), 20u) << "the frame shows the board";
    // The same view set by the host, the main camera above the board.
    SetView(above);
    PipeFrame([&] { Render()->PushToPipe(board); });
    Render()->SetViewMatrix(view);
    board->UpdateFrame(0.1f);
    PipeFrame([&] { Render()->PushToPipe(board); });
    const PickPixels drawn = DrawnPixels();
    EXPECT_EQ(Missing(drawn, placed), "") << "drawn where the placed view left the backdrop";
    EXPECT_EQ(Missing(placed, drawn), "") << "the backdrop where the placed view drew the board";
    ExpectPickedWhereDrawn(board, "through the view the host set");
    board->Release();
}

// A billboard turned fully to the camera, updated by the host after it placed the view of its next
// frame, covers the same pixels whichever road brought that view: LookAt with the cameras updated,
// LookAt alone (also after frames drawn through a view the host set), the view set with
// SetViewMatrix, or a camera of the host's made the main one. Each road starts from a frame drawn
// from straight above.
TEST_F(ScenePickFollowsFrameHostTest, ABillboardFacesTheNextFrameViewWhicheverRoadPlacedIt) {
    HostView side;
    side.eye = {4.0f, -3.0f, 4.0f};
    side.at = {0.5f, 0.0f, 0.5f};
    side.up = {0.0f, 0.0f, 1.0f};
    HostView above;
    above.eye = {0.0f, 0.0f, 6.0f};
    ZelI::ICamera* rendererCamera = Render()->GetMainCamera();
    ASSERT_NE(rendererCamera, nullptr);
    ZelI::ICamera* own = Render()->CreateCamera();
    ASSERT_NE(own, nullptr);
    ZelI::IBillboard* board = Render()->CreateNamedBillBoard("board", 1 | 64 | 2);
    ASSERT_NE(board, nullptr);
    board->SetMaterial(Render()->FindMaterial("Default"));
    board->SetSize(2.0f, 2.0f);
    board->SetPosition(side.at.data());
    const auto frame = [&] {
        board->UpdateFrame(0.1f);
        PipeFrame([&] { Render()->PushToPipe(board); });
    };
    SetView(side);
    float sideView[16] = {};
    Render()->GetViewMatrix(sideView);
    SetView(above);
    float aboveView[16] = {};
    Render()->GetViewMatrix(aboveView);
    SetView(side);
    frame();
    const PickPixels placed = DrawnPixels();
    ASSERT_GT(placed.size(), 20u) << "the frame shows the board";

    struct Road {
        const char* what;
        bool earlierHostView;  // the frame before drawn through a view the host set
        std::function<void()> place;
    };
    const Road roads[] = {
        {"LookAt with the cameras updated", false, [&] { SetView(side); }},
        {"LookAt alone", false,
         [&] { Render()->LookAt(side.eye.data(), side.at.data(), side.up.data()); }},
        {"LookAt alone after a frame through a view the host set", true,
         [&] { Render()->LookAt(side.eye.data(), side.at.data(), side.up.data()); }},
        {"SetViewMatrix while the main camera looks from above", false,
         [&] { Render()->SetViewMatrix(sideView); }},
        {"a camera of the host's made the main one and placed", false,
         [&] {
             Render()->SetMainCamera(own);
             Render()->SetCameraFov(60.0f, 64.0f / 48.0f, side.nearPlane, side.farPlane);
             own->LookAt(side.eye.data(), side.at.data(), side.up.data());
         }},
        {"a camera of the host's placed and made the main one", false,
         [&] {
             own->LookAt(side.eye.data(), side.at.data(), side.up.data());
             Render()->SetMainCamera(own);
             Render()->SetCameraFov(60.0f, 64.0f / 48.0f, side.nearPlane, side.farPlane);
         }},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.what);
        Render()->SetMainCamera(rendererCamera);
        own->LookAt(above.eye.data(), above.at.data(), above.up.data());
        SetView(above);
        if (road.earlierHostView) {
            SetView(side);
            Render()->SetViewMatrix(aboveView);
        }
        frame();
        ASSERT_NE(DrawnPixels(), placed) << "the frame from above differs";
        road.place();
        frame();
        const PickPixels drawn = DrawnPixels();
        EXPECT_EQ(Missing(drawn, placed), "") << "drawn where the placed view left the backdrop";
        EXPECT_EQ(Missing(placed, drawn), "")
            << "the backdrop where the placed view drew the board";
    }
    Render()->SetMainCamera(rendererCamera);
    board->Release();
    own->Release();
}

// The world ray through a window pixel goes through what the frame drew at that pixel, whatever
// part of the window the viewport covers: through a viewport at the window's right, its lower
// left (the viewport's y counting from the window's bottom edge) or its upper half, the rays
// through the pixels that show the cube meet its box and the rays through the backdrop miss it.
TEST_F(ScenePickFollowsFrameHostTest, TheRayThroughAWindowPixelMeetsWhatTheViewportDrewThere) {
    struct Case {
        const char* what;
        std::array<std::uint16_t, 4> viewport;  // x, y, width, height
    };
    const Case cases[] = {
        {"the whole window", {0, 0, 64, 48}},
        {"the window's right half", {32, 0, 32, 48}},
        {"the window's lower left quarter", {0, 0, 32, 24}},
        {"the window's upper half", {0, 24, 64, 24}},
    };
    ZelI::IModel* cube = Render()->CreateModel(kCube, 0);
    ASSERT_NE(cube, nullptr);
    HostView view;
    view.eye = {1.0f, 1.5f, 5.0f};
    view.at = {0.5f, 0.0f, 0.0f};
    const std::uint16_t whole[4] = {0, 0, 64, 48};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ViewportFrame(c.viewport.data(), view, [&] { Render()->PushToPipe(cube); });
        const PickPixels drawn = DrawnPixels();
        ASSERT_GT(drawn.size(), 20u) << "the frame shows the cube";
        const PickPixels met = RayMetPixels(cube, 0.5f);
        EXPECT_EQ(Missing(Inside(drawn), met), "") << "pixels showing the cube whose ray misses it";
        EXPECT_EQ(Missing(Inside(met), drawn), "") << "pixels of the backdrop whose ray meets it";
    }
    Render()->SetViewport(whole);
    cube->Release();
}

}  // namespace
}  // namespace ZelTest
