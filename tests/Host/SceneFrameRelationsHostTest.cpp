// Relations between what a frame draws and what the host's queries answer, for scenes a host
// changes between frames: a morph model carried by a parent or by its own place after it was
// picked, an actor moved after its update, a level placed elsewhere, a face drawn from one side
// or both, and a library material read again while a model that draws with it is in the frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "Core/GlobalConfigManager.h"
#include "Interface/IActor.h"
#include "Interface/ILevel.h"
#include "Interface/IModel.h"
#include "fixtures/MaterialXmlFixtures.h"
#include "tests/Host/FramePickFixture.h"

namespace ZelTest {
namespace {

using SceneFrameRelationsHostTest = FramePickTest;

// A morph model (keys of squares of side 1 to 2.5 from the origin in the plane z = 0) picked once
// where it was made, then carried 20 m along x by a parent model or by its own place, and played
// on or not: the frame draws it at its new place, and the picks find it there.
TEST_F(SceneFrameRelationsHostTest, AMorphModelCarriedAfterItsFirstPickIsPickedWhereItIsDrawn) {
    enum How { kOwnPlace, kParentMovedAfter, kParentMovedBefore };
    struct Case {
        const char* what;
        How how;
        float playedTo;  // the time it is played to after the move
    };
    const Case cases[] = {
        {"its own place", kOwnPlace, 0.0f},
        {"its own place, played on", kOwnPlace, 2.5f},
        {"a parent moved after it was attached", kParentMovedAfter, 0.0f},
        {"a parent moved after it was attached, played on", kParentMovedAfter, 2.5f},
        {"a parent moved before it was attached", kParentMovedBefore, 0.0f},
    };
    const float there[3] = {20.0f, 0.0f, 0.0f};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZelI::IModel* model = CreateMorphSquares("../morph_carried", 1);
        ASSERT_NE(model, nullptr);
        const HostView here = MorphSquaresView();
        SetView(here);
        model->UpdateFrame(0.0f);
        PipeFrame([&] { Render()->PushToPipe(model); });
        ExpectPickedWhereDrawn(model, "where it was made");
        ZelI::IModel* holder = nullptr;
        if (c.how == kOwnPlace) {
            model->SetPosition(there);
        } else {
            holder = Render()->CreateModel(kCube, 0);
            ASSERT_NE(holder, nullptr);
            holder->Update();
            if (c.how == kParentMovedBefore)
                holder->SetPosition(there);
            model->AttachTo(holder);
            if (c.how == kParentMovedAfter)
                holder->SetPosition(there);
        }
        if (c.playedTo > 0.0f)
            model->UpdateFrame(c.playedTo);
        HostView moved = here;
        moved.eye[0] += 20.0f;
        moved.at[0] += 20.0f;
        SetView(moved);
        PipeFrame([&] { Render()->PushToPipe(model); });
        ExpectPickedWhereDrawn(model, "where it was carried");
        model->Release();
        if (holder)
            holder->Release();
    }
}

// A morph model played on from its first key, picked by the host between that update and the next
// frame, as a host reads its mouse before it draws: after that frame the picks find the shape it
// drew, with keys switched (one cell) and blended (four cells a side).
TEST_F(SceneFrameRelationsHostTest, AMorphModelPickedBeforeItsFrameIsPickedAsThatFrameDrewIt) {
    for (const std::uint32_t cells : {1u, 4u}) {
        SCOPED_TRACE(std::to_string(cells) + " cells a side");
        ZelI::IModel* model = CreateMorphSquares("../morph_between", cells);
        ASSERT_NE(model, nullptr);
        SetView(MorphSquaresView());
        model->UpdateFrame(0.0f);
        PipeFrame([&] { Render()->PushToPipe(model); });
        model->UpdateFrame(2.5f);
        PickedPixels(model);
        PipeFrame([&] { Render()->PushToPipe(model); });
        ExpectPickedWhereDrawn(model, "the frame after the pick");
        model->Release();
    }
}

// The recipe's actor drawn alone in a plain pipe, where it was updated and after the host moved
// it 20 m along x without another update: the picks find it where the frame drew it.
TEST_F(SceneFrameRelationsHostTest, AnActorIsPickedWhereTheFrameDrawsIt) {
    WriteActorRecipe();
    ZelI::IActor* actor = CreateRecipeActor();
    ASSERT_NE(actor, nullptr);
    float box[6] = {};
    actor->UpdateFrame(0.0f);
    actor->GetWorldBox(box);
    // Seen from the front, from far enough for the whole box to be in view.
    const float mid[3] = {(box[0] + box[3]) * 0.5f, (box[1] + box[4]) * 0.5f,
                          (box[2] + box[5]) * 0.5f};
    float extent = 0.0f;
    for (int i = 0; i < 3; ++i) extent = std::max(extent, box[i + 3] - box[i]);
    ASSERT_GT(extent, 0.0f);
    HostView view;
    view.at = {mid[0], mid[1], mid[2]};
    view.eye = {mid[0], mid[1] - 2.0f * extent, mid[2]};
    view.up = {0.0f, 0.0f, 1.0f};
    view.nearPlane = 0.05f;
    SetView(view);
    PipeFrame([&] { Render()->PushToPipe(actor); });
    ExpectPickedWhereDrawn(actor, "where it was updated");
    float at[3] = {};
    actor->GetPosition(at);
    at[0] += 20.0f;
    actor->SetPosition(at);
    view.at[0] += 20.0f;
    view.eye[0] += 20.0f;
    SetView(view);
    PipeFrame([&] { Render()->PushToPipe(actor); });
    ExpectPickedWhereDrawn(actor, "moved without another update");
    actor->Release();
}

// The textured cube draws with a material of the demo library. Reading its materials again in
// the middle of a frame that holds the cube (after the pipe is processed, before it is drawn)
// draws that frame and the next as a frame without the reading does.
TEST_F(SceneFrameRelationsHostTest, MaterialsReadAgainInsideAFrameDrawItAsBefore) {
    struct Case {
        const char* what;
        std::function<void(ZelI::IRender&)> read;
    };
    const Case cases[] = {
        {"every material reloaded", [](ZelI::IRender& r) { r.ReloadAllMaterials(); }},
        {"its library loaded again",
         [](ZelI::IRender& r) { EXPECT_TRUE(r.LoadMaterialLib("../data/Materials/demo.xml", 0)); }},
        {"unused materials removed", [](ZelI::IRender& r) { r.RemoveAllMaterials(); }},
    };
    ZelI::IModel* cube = Render()->CreateModel(kTexturedCube, 0);
    ASSERT_NE(cube, nullptr);
    cube->Update();
    // Seen from a corner: three faces of the cube in view.
    HostView corner;
    corner.eye = {3.0f, 4.0f, 5.0f};
    SetView(corner);
    const auto frame = [&](const std::function<void()>& processed) {
        PipeFrame([&] { Render()->PushToPipe(cube); }, nullptr, processed);
        return Window()->Frame();
    };
    const std::vector<DWORD> plain = frame({});
    ASSERT_GT(DrawnPixels().size(), 20u) << "the frame shows the cube";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(frame([&] { c.read(*Render()); }), plain) << "the frame of the reading";
        EXPECT_EQ(frame({}), plain) << "the frame after it";
    }
    cube->Release();
}


// A level is an entity with geometry: TestObject finds it where the frame drew it, by ray and by
// rectangle, where it was loaded and placed elsewhere. Its tiles face down and its materials cull
// no face, so seen from above the frame shows the tiles' back faces: the picks find them there.
TEST_F(SceneFrameRelationsHostTest, ALevelIsPickedWhereTheFrameDrawsIt) {
    struct Case {
        const char* what;
        float x;                 // where it stands along x
        float yaw;               // its turn about y, in radians
        float scale[3];
    };
    const Case cases[] = {
        {"where it was loaded", 0.0f, 0.0f, {1.0f, 1.0f, 1.0f}},
        {"moved 50 m along x", 50.0f, 0.0f, {1.0f, 1.0f, 1.0f}},
        {"turned a quarter round", 0.0f, 1.5707964f, {1.0f, 1.0f, 1.0f}},
        {"scaled twice, moved", -30.0f, 0.0f, {2.0f, 2.0f, 2.0f}},
        {"mirrored along x", 0.0f, 0.0f, {-1.0f, 1.0f, 1.0f}},
    };
    ZelI::ILevel* level = Render()->CreateAndLoadLevel(kLevel);
    ASSERT_NE(level, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const float at[3] = {c.x, 0.0f, 0.0f};
        const float turn[4] = {0.0f, std::sin(c.yaw * 0.5f), 0.0f, std::cos(c.yaw * 0.5f)};
        level->SetPosition(at);
        level->SetOrientation(turn);
        level->SetScale(c.scale);
        HostView above;
        above.eye = {c.x + 3.0f, 10.0f, 3.0f};
        above.at = {c.x, 0.0f, 0.0f};
        SetView(above);
        PipeFrame([&] { Render()->PushNodeWithCamera(level); });
        ExpectPickedWhereDrawn(level, "by ray", PickMode::kRay);
        ExpectPickedWhereDrawn(level, "by rectangle", PickMode::kRectangle);
    }
    level->Release();
}

// A square in the plane z = 0 drawn in a material that culls no face, the clockwise or the
// counter-clockwise ones, seen from above and from below: the picks, by ray and by rectangle, find
// it on each side the frame shows it from, and nowhere on a side the material culls.
TEST_F(SceneFrameRelationsHostTest, AFaceIsPickedFromTheSidesItsMaterialDraws) {
    G()->GetConfigManager()->SetValue(59, 1);  // material libraries switched on
    struct Case {
        const char* face;  // the faces the material culls: "None", "CW" or "CCW"
        int sidesShown;
    };
    const Case cases[] = {{"None", 2}, {"CW", 1}, {"CCW", 1}};
    std::vector<ZelFixtures::LibMaterial> materials;
    for (const Case& c : cases) {
        materials.push_back(ZelFixtures::TexturedMaterial(std::string("culls_") + c.face,
                                                          "../resources/textures/checker.png",
                                                          false));
        materials.back().passes[0].renderState = {
            ZelFixtures::XmlElementSpec{"Culling", {{"Face", c.face}}, {}}};
    }
    std::ofstream("../resources/culled_faces.xml", std::ios::binary)
        << ZelFixtures::WriteMaterialLibrary(materials);
    ASSERT_TRUE(Render()->LoadMaterialLib("../resources/culled_faces.xml", 0));
    ZelI::IModel* square = CreateMorphSquares("../culled_faces", 1);
    ASSERT_NE(square, nullptr);
    square->UpdateFrame(0.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.face);
        ZelI::IMaterial* material = Render()->FindMaterial((std::string("culls_") + c.face).c_str());
        ASSERT_NE(material, nullptr);
        square->SetMaterial(material);
        int sidesShown = 0;
        for (const float eyeZ : {4.0f, -4.0f}) {
            SCOPED_TRACE(eyeZ > 0.0f ? "from above" : "from below");
            HostView view = MorphSquaresView();
            view.eye[2] = eyeZ;
            SetView(view);
            PipeFrame([&] { Render()->PushToPipe(square); });
            const PickPixels drawn = DrawnPixels();
            sidesShown += drawn.size() > 20u;
            for (const PickMode mode : {PickMode::kRay, PickMode::kRectangle}) {
                SCOPED_TRACE(mode == PickMode::kRay ? "by ray" : "by rectangle");
                const PickPixels picked = PickedPixels(square, mode);
                EXPECT_EQ(Missing(Inside(drawn), picked), "") << "pixels drawn that a pick misses";
                EXPECT_EQ(Missing(Inside(picked), drawn), "") << "pixels picked that show nothing";
            }
            // A rectangle over the whole window holds the square whole.
            const int window[4] = {0, 0, 63, 47};
            int keep = 2;
            ASSERT_EQ(Render()->SelectInRect(window, &keep), 1);
            Render()->TestObject(square, 7);
            void* results[2] = {};
            EXPECT_EQ(Render()->GetSelectResults(results, 2) == 1, drawn.size() > 20u)
                << "the whole window's rectangle finds the square where the frame shows it";
        }
        EXPECT_EQ(sidesShown, c.sidesShown);
    }
    square->Release();
}

}  // namespace
}  // namespace ZelTest
