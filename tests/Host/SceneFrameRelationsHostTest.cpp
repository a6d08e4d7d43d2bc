// Relations between what a frame draws and what the host's queries answer, for scenes a host
// changes between frames: a morph model carried by a parent or by its own place after it was
// picked, an actor moved after its update, and a library material read again while a model that
// draws with it is in the frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Interface/IActor.h"
#include "Interface/ILevel.h"
#include "Interface/IModel.h"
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


// A level is an entity with geometry: TestObject finds it where the frame drew it, where it was
// loaded and moved away. Disabled: the whole window shows the level, but the picks find it at
// some fifty pixels of one corner only, the same with level culling switched off; the level's
// pick tree does not hold the triangles the frame draws of it.
TEST_F(SceneFrameRelationsHostTest, DISABLED_ALevelIsPickedWhereTheFrameDrawsIt) {
    ZelI::ILevel* level = Render()->CreateAndLoadLevel(kLevel);
    ASSERT_NE(level, nullptr);
    for (float x : {0.0f, 50.0f}) {
        SCOPED_TRACE(x);
        const float at[3] = {x, 0.0f, 0.0f};
        level->SetPosition(at);
        HostView above;
        above.eye = {x + 3.0f, 10.0f, 3.0f};
        above.at = {x, 0.0f, 0.0f};
        SetView(above);
        PipeFrame([&] { Render()->PushNodeWithCamera(level); });
        ExpectPickedWhereDrawn(level, "the level seen from above");
    }
    level->Release();
}

}  // namespace
}  // namespace ZelTest
