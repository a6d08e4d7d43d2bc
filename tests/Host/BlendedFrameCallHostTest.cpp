// A cube changed by the host inside the frame (between processing its pipe and drawing it, or after
// the pipes before the blended pieces are drawn): the frame draws the cube as the pipe queued it,
// and the change shows from the next frame. Drawn blended from both sides, its far faces go first
// whatever its material becomes; moved, or its lamp changed, it is drawn where and as it was
// queued.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Core/GlobalConfigManager.h"
#include "Interface/IActor.h"
#include "Interface/IAnimationChannel.h"
#include "Interface/ICamera.h"
#include "Interface/IGlobalConfig.h"
#include "Interface/ILight.h"
#include "Interface/IModel.h"
#include "Interface/ISkeletonModel.h"
#include "Interface/IShader.h"
#include "fixtures/MaterialXmlFixtures.h"
#include "modelgen/ActorRecipe.h"
#include "tests/Host/FramePickFixture.h"

namespace ZelTest {
namespace {

constexpr const char* kChecker = "../resources/textures/checker.png";
constexpr const char* kGlass = "../resources/textures/glass.png";

// A blended pass drawing the texture, culling the faces given ("CW", "CCW" or "None").
ZelFixtures::LegacyPass BlendedPass(const char* texture, const char* cull) {
    ZelFixtures::LegacyPass pass;
    pass.attributes = {{"USE_TEXCOORD", "yes"},
                       {"CULL_MODE", cull},
                       {"DEPTH", ZelFixtures::DepthLine(1, "LESS", "NOWRITE")},
                       {"BLEND", ZelFixtures::BlendLine(1, "SrcAlpha", "InvSrcAlpha")}};
    pass.stages.resize(1);
    pass.stages[0].textures.push_back({std::string(texture), std::nullopt, std::nullopt});
    return pass;
}

// A blended material of the passes given, as the text of a library.
std::string Library(const std::string& name, std::vector<ZelFixtures::LegacyPass> passes) {
    ZelFixtures::LegacyShader shader;
    shader.name = name;
    shader.passes = std::move(passes);
    ZelFixtures::LegacyLibrary library;
    library.shaders = {shader};
    return ZelFixtures::WriteLegacyLibrary(library);
}

// The cube's material: the glass drawn on the faces the first pass keeps, the checker over it on
// those the second keeps (cull gives each pass's culled faces).
std::string TwoPass(const char* firstCull, const char* secondCull) {
    return Library("two_sided_blend", {BlendedPass(kGlass, firstCull), BlendedPass(kChecker, secondCull)});
}

// How many pixels of two frames differ.
std::size_t Differing(const std::vector<DWORD>& a, const std::vector<DWORD>& b) {
    if (a.size() != b.size())
        return std::max(a.size(), b.size());
    std::size_t count = 0;
    for (std::size_t i = 0; i < a.size(); ++i) count += a[i] != b[i];
    return count;
}

class BlendedFrameCallHostTest : public FramePickTest {
protected:
    void SetUp() override {
        FramePickTest::SetUp();
        Render()->GetGlobalConfig()->SetValue(59, 1);  // material libraries switched on
        std::ofstream("../resources/two_sided_blend.xml", std::ios::binary)
            << TwoPass("CW", "CCW");
        std::ofstream("../resources/one_pass_blend.xml", std::ios::binary)
            << Library("one_pass_blend", {BlendedPass(kChecker, "None")});
        ASSERT_TRUE(Render()->LoadMaterialLib("../resources/two_sided_blend.xml", 0));
        ASSERT_TRUE(Render()->LoadMaterialLib("../resources/one_pass_blend.xml", 0));
        material_ = Render()->FindMaterial("two_sided_blend");
        other_ = Render()->FindMaterial("one_pass_blend");
        ASSERT_NE(material_, nullptr);
        ASSERT_NE(other_, nullptr);
        ASSERT_EQ(material_->GetPassCount(), 2u);
        other_->Pin();  // kept while nothing draws with it
        cube_ = Render()->CreateModel(kCube, 0);
        ASSERT_NE(cube_, nullptr);
        // Seen from a corner: near and far faces over the same pixels.
        HostView corner;
        corner.eye = {3.0f, 4.0f, 5.0f};
        SetView(corner);
    }
    void TearDown() override {
        if (cube_)
            cube_->Release();
        if (other_)
            other_->Unpin();
        FramePickTest::TearDown();
    }
    // Gives the cube the two-pass material again, as it was defined.
    void Restore() {
        if (!material_)
            material_ = Render()->FindAndLoadMaterial("two_sided_blend");
        ASSERT_NE(material_, nullptr);
        const std::string text = TwoPass("CW", "CCW");
        ASSERT_TRUE(material_->LoadFromXmlText(text.c_str(), "two_sided_blend"));
        cube_->SetMaterial(material_);
        cube_->Show();
        cube_->Update();
    }
    // One frame of the cube; processed() runs between processing its pipe and drawing it,
    // drawn() after the pipe is drawn, before the blended pieces are.
    std::vector<DWORD> Frame(const std::function<void()>& processed = {},
                             const std::function<void()>& drawn = {}) {
        PipesFrame({nullptr}, [&] { Render()->PushToPipe(cube_); }, processed, {}, drawn);
        return Window()->Frame();
    }

public:
    // The host lets go of the cube's material and removes every material nothing uses.
    void LetGoOfMaterial() {
        material_->Release();
        material_ = nullptr;
        Render()->RemoveAllMaterials();
    }

    ZelI::IMaterial* material_ = nullptr;
    ZelI::IMaterial* other_ = nullptr;
    ZelI::IModel* cube_ = nullptr;
};

// Each row: a change to the cube or its material. Made inside the frame, the frame draws the cube
// as queued (its far faces first, then the near ones over them); the next frame draws the change.
TEST_F(BlendedFrameCallHostTest, AChangeInsideTheFrameLeavesTheBlendedCubeAsQueued) {
    struct Row {
        const char* what;
        std::function<void(BlendedFrameCallHostTest&)> call;
        bool nextFrameDiffers;
    };
    const auto redefine = [](const std::string& text) {
        return [text](BlendedFrameCallHostTest& t) {
            EXPECT_TRUE(t.material_->LoadFromXmlText(text.c_str(), "two_sided_blend"));
        };
    };
    const Row rows[] = {
        {"its material redefined with one pass",
         redefine(Library("two_sided_blend", {BlendedPass(kChecker, "None")})), true},
        {"its material redefined with two passes that cull no face",
         redefine(TwoPass("None", "None")), true},
        {"its material redefined with the passes' faces swapped",
         redefine(TwoPass("CCW", "CW")), true},
        {"a one-pass material given to it",
         [](BlendedFrameCallHostTest& t) { t.cube_->SetMaterial(t.other_); }, true},
        {"its material taken away",
         [](BlendedFrameCallHostTest& t) { t.cube_->SetMaterial(nullptr); }, false},
        {"the cube hidden", [](BlendedFrameCallHostTest& t) { t.cube_->Hide(); }, true},
        // The cube holds its material: it draws with it from the next frame on too.
        {"its material's wrapper released and every unused material removed",
         [](BlendedFrameCallHostTest& t) { t.LetGoOfMaterial(); },
         false},
    };
    cube_->SetMaterial(material_);
    cube_->Update();
    const std::vector<DWORD> plain = Frame();
    ASSERT_GT(DrawnPixels().size(), 100u) << "the frame shows the cube";
    for (const bool afterPipes : {false, true}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.what) +
                         (afterPipes ? ", after the pipe is drawn" : ", in the pipe"));
            const std::function<void()> call = [&] { row.call(*this); };
            const std::vector<DWORD> frame =
                afterPipes ? Frame({}, call) : Frame(call);
            EXPECT_EQ(Differing(frame, plain), 0u) << "the frame of the call";
            EXPECT_EQ(Differing(Frame(), plain) > 0, row.nextFrameDiffers) << "the frame after it";
            Restore();
            EXPECT_EQ(Differing(Frame(), plain), 0u) << "the frame once restored";
        }
    }
}

}  // namespace
}  // namespace ZelTest

namespace ZelTest {
namespace {

struct FrameCallRow;

// A host's frames with calls made inside them.
class FrameCallHostTest : public FramePickTest {
protected:
    // One pipe (opened with PushNewPipe's mode and target) holding the object, drawn with and
    // without its shadow pass: the frame shows the object (more than minDrawn pixels) and the pass
    // adds its blob; then each row's call made between processing the pipe and drawing it shows
    // from the next frame (ExpectShownFromTheNextFrame, settle() the host's update).
    void ExpectBlobShownFromTheNextFrame(int mode, std::intptr_t target, ZelI::IMoveObject* object,
                                         const char* what, std::size_t minDrawn,
                                         const std::vector<FrameCallRow>& rows,
                                         const std::function<void()>& settle);
};

class SceneFrameCallHostTest : public FrameCallHostTest {
protected:
    // The model (made by the host) played on between processing its pipe and drawing it by the
    // row's call: the frame draws the shape the pipe queued, the next frame the new one.
    void ExpectPlayedOnShownFromTheNextFrame(ZelI::IModel* model, const FrameCallRow& row);
    // The lamp white, above the cube and reaching it; the cube updated and seen from a corner.
    void LightFromAbove(ZelI::IModel* cube, ZelI::ILight* lamp) {
        const float above[3] = {0.5f, 2.5f, 3.0f}, white[4] = {1, 1, 1, 1};
        lamp->SetPosition(above);
        lamp->SetDiffuse(white);
        lamp->SetRange(30.0f);
        lamp->Update();
        cube->Update();
        HostView corner;
        corner.eye = {3.0f, 4.0f, 5.0f};
        SetView(corner);
    }
    void ExpectEachPipeDrawnByItsView(ZelI::ILight* lamp);
    // A cube and a point lamp made by the host (a fatal failure when either is not made), given
    // back when the test ends.
    void MakeCubeAndLamp(ZelI::IModel*& cube, ZelI::ILight*& lamp) {
        cube = Render()->CreateModel(kCube, 0);
        ASSERT_NE(cube, nullptr);
        made_.push_back(cube);
        lamp = Render()->CreateLight(1);
        ASSERT_NE(lamp, nullptr);
        made_.push_back(lamp);
    }
    void TearDown() override {
        for (auto it = made_.rbegin(); it != made_.rend(); ++it) (*it)->Release();
        FrameCallHostTest::TearDown();
    }

private:
    std::vector<ZelI::IObject*> made_;  // given back last first
};

// Each row's call made between processing the pipe and drawing it (frame(processed) draws one
// frame): the frame of the call shows no pixel other than the frame before it, the frame after it
// shows the change, and once the row's undo and settle() (the host's update) have run the frame is
// as before.
struct FrameCallRow {
    const char* what;
    std::function<void()> call, undo;
};
void ExpectShownFromTheNextFrame(
    const std::vector<FrameCallRow>& rows,
    const std::function<std::vector<DWORD>(std::function<void()>)>& frame,
    const std::function<void()>& settle) {
    const std::vector<DWORD> plain = frame({});
    for (const FrameCallRow& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(Differing(frame(row.call), plain), 0u) << "the frame of the call";
        EXPECT_GT(Differing(frame({}), plain), 0u) << "the frame after it";
        row.undo();
        settle();
        EXPECT_EQ(Differing(frame({}), plain), 0u) << "the frame once undone";
    }
}

// A lit cube in its lamp's pipe, moved, scaled or turned, or its lamp given another colour or
// place, between processing the pipe and drawing it: the frame draws the cube where and as the
// pipe queued it (culled and filed there), and the change shows from the next frame.
TEST_F(SceneFrameCallHostTest, AMoveOrALampChangedInsideTheFrameShowsFromTheNextFrame) {
    ZelI::IModel* cube = nullptr;
    ZelI::ILight* lamp = nullptr;
    ASSERT_NO_FATAL_FAILURE(MakeCubeAndLamp(cube, lamp));
    const float above[3] = {0.5f, 2.5f, 3.0f}, white[4] = {1, 1, 1, 1};
    LightFromAbove(cube, lamp);
    const auto frame = [&](const std::function<void()>& processed) {
        PipeFrame([&] { Render()->PushToPipe(cube); }, lamp, processed);
        return Window()->Frame();
    };
    frame({});
    ASSERT_GT(DrawnPixels().size(), 100u) << "the frame shows the cube";
    const float aside[3] = {1.0f, 0.0f, 0.0f}, origin[3] = {0.0f, 0.0f, 0.0f},
                below[3] = {0.0f, -5.0f, 0.0f}, red[4] = {1, 0, 0, 1}, half[3] = {0.5f, 0.5f, 0.5f},
                whole[3] = {1.0f, 1.0f, 1.0f}, turned[4] = {0.0f, 0.0f, 0.2588f, 0.9659f};
    float upright[4] = {};
    cube->GetOrientation(upright);
    // The lamp changed as a host changes it: the call, then its update.
    const auto lampCall = [lamp](std::function<void()> change) {
        return [lamp, change] {
            change();
            lamp->Update();
        };
    };
    ExpectShownFromTheNextFrame(
        {
            {"the cube moved", [&] { cube->SetPosition(aside); },
             [&] { cube->SetPosition(origin); }},
            {"the cube scaled to half", [&] { cube->SetScale(half); },
             [&] { cube->SetScale(whole); }},
            {"the cube turned", [&] { cube->SetOrientation(turned); },
             [&] { cube->SetOrientation(upright); }},
            {"the lamp turned red", lampCall([&] { lamp->SetDiffuse(red); }),
             lampCall([&] { lamp->SetDiffuse(white); })},
            {"the lamp moved below the cube", lampCall([&] { lamp->SetPosition(below); }),
             lampCall([&] { lamp->SetPosition(above); })},
        },
        frame, [&] { cube->Update(); });
}

// A cube pushed into two pipes, the lamp's then a plain one, moved between processing the first
// and drawing it: the first pipe draws it where it queued it, the second, processed after the
// move, where it has gone; the frame shows both.
TEST_F(SceneFrameCallHostTest, APipeProcessedAfterAMoveDrawsTheMove) {
    ZelI::IModel* cube = nullptr;
    ZelI::ILight* lamp = nullptr;
    ASSERT_NO_FATAL_FAILURE(MakeCubeAndLamp(cube, lamp));
    const float above[3] = {0.5f, 2.5f, 3.0f}, origin[3] = {0.0f, 0.0f, 0.0f},
                aside[3] = {2.0f, 0.0f, 0.0f};
    lamp->SetPosition(above);
    lamp->SetRange(30.0f);
    lamp->Update();
    HostView corner;
    corner.eye = {3.0f, 4.0f, 5.0f};
    SetView(corner);
    // One frame of both pipes; processed() runs after each pipe is processed.
    const auto frame = [&](const std::function<void()>& processed) {
        PipesFrame({lamp, nullptr}, [&] { Render()->PushToPipe(cube); }, processed);
        return DrawnPixels();
    };
    cube->SetPosition(origin);
    cube->Update();
    const PickPixels home = frame({});
    cube->SetPosition(aside);
    cube->Update();
    const PickPixels away = frame({});
    ASSERT_GT(home.size(), 100u);
    ASSERT_GT(away.size(), 100u);
    cube->SetPosition(origin);
    cube->Update();
    bool moved = false;
    const PickPixels both = frame([&] {
        if (!std::exchange(moved, true))
            cube->SetPosition(aside);
    });
    for (const auto& [name, pixels] :
         {std::pair{"the first pipe's cube", &home}, std::pair{"the second pipe's cube", &away}}) {
        std::size_t missing = 0;
        for (const auto& pixel : *pixels) missing += both.count(pixel) == 0;
        EXPECT_EQ(missing, 0u) << name << " is not drawn whole";
    }
}

// The rest of a host's frame once its pipes are drawn: the blended pieces, the end, the present.
template <class Render>
void EndFrameAfterPipes(Render& render) {
    render.RenderTransparentPipeline();
    render.ClearTransparentPipeline();
    render.FrameEnd();
    render.SwapBuffer();
}

// One frame of one pipe (opened with PushNewPipe's mode and target) holding the object:
// processed() runs between processing the pipe and drawing it, and the shadow pass follows the
// draw when shadows is set.
void ShadowedPipeFrame(ZelI::IRender& render, int mode, std::intptr_t target,
                       ZelI::IMoveObject* object, const std::function<void()>& processed,
                       bool shadows) {
    render.FrameBegin();
    render.Clear();
    render.PushNewPipe(mode, target, 0, 0, 0);
    render.PushToPipe(object);
    render.ProcessCurrentPipe();
    if (processed)
        processed();
    render.RenderPushedPipes();
    if (shadows)
        render.RenderShadows(nullptr);
    render.CleanPushedObjsAndSubModels();
    EndFrameAfterPipes(render);
}

void FrameCallHostTest::ExpectBlobShownFromTheNextFrame(int mode, std::intptr_t target,
                                                        ZelI::IMoveObject* object, const char* what,
                                                        std::size_t minDrawn,
                                                        const std::vector<FrameCallRow>& rows,
                                                        const std::function<void()>& settle) {
    bool shadows = true;
    const auto frame = [&](const std::function<void()>& processed) {
        ShadowedPipeFrame(*Render(), mode, target, object, processed, shadows);
        return Window()->Frame();
    };
    shadows = false;
    const std::vector<DWORD> unshadowed = frame({});
    ASSERT_GT(DrawnPixels().size(), minDrawn) << "the frame shows " << what;
    shadows = true;
    ASSERT_GT(Differing(frame({}), unshadowed), 0u) << "the blob shows";
    ExpectShownFromTheNextFrame(rows, frame, settle);
}

// Two pipes of one lamp, each holding a cube of its own, and the lamp or the view changed after
// the first is processed: the first cube is lit and seen as its pipe queued it and the second by
// the changed lamp or view, whether each pipe is drawn before the next is pushed or both are
// processed and then drawn together.
TEST_F(SceneFrameCallHostTest, TwoPipesOfOneLampDrawTheLampAsEachQueuedIt) {
    ZelI::IModel* cubes[2] = {Render()->CreateModel(kCube, 0), Render()->CreateModel(kCube, 0)};
    ASSERT_NE(cubes[0], nullptr);
    ASSERT_NE(cubes[1], nullptr);
    ZelI::ILight* lamp = Render()->CreateLight(1);
    ASSERT_NE(lamp, nullptr);
    const float above[3] = {0.5f, 2.5f, 3.0f}, white[4] = {1, 1, 1, 1}, red[4] = {1, 0, 0, 1},
                below[3] = {0.0f, -5.0f, 0.0f}, left[3] = {0.0f, -1.2f, 0.0f},
                right[3] = {0.0f, 1.2f, 0.0f};
    const auto placeLamp = [&](const float* at, const float* colour) {
        lamp->SetPosition(at);
        lamp->SetDiffuse(colour);
        lamp->Update();
    };
    placeLamp(above, white);
    lamp->SetRange(30.0f);
    cubes[0]->SetPosition(left);
    cubes[1]->SetPosition(right);
    for (ZelI::IModel* cube : cubes) cube->Update();
    const HostView side{.eye = {5.0f, 0.0f, 2.0f}};
    SetView(side);
    // One frame of the two pipes, between() run after the first is processed; together: the
    // first drawn with the second.
    const auto frame = [&](bool together, const std::function<void()>& between) {
        Render()->FrameBegin();
        Render()->Clear();
        for (int pipe = 0; pipe < 2; ++pipe) {
            Render()->PushNewPipe(2, reinterpret_cast<std::intptr_t>(lamp), 0, 0, 0);
            Render()->PushToPipe(cubes[pipe]);
            Render()->ProcessCurrentPipe();
            if (pipe == 0)
                between();
            if (together && pipe == 0)
                continue;
            Render()->RenderPushedPipes();
            Render()->CleanPushedObjsAndSubModels();
        }
        EndFrameAfterPipes(*Render());
        return Window()->Frame();
    };
    const std::vector<DWORD> plain = frame(false, [] {});
    ASSERT_GT(DrawnPixels().size(), 200u) << "the frame shows both cubes";
    ASSERT_EQ(Differing(frame(true, [] {}), plain), 0u) << "the pipes drawn together";
    const FrameCallRow rows[] = {
        {"the lamp turned red", [&] { placeLamp(above, red); }, [&] { placeLamp(above, white); }},
        {"the lamp moved below", [&] { placeLamp(below, white); },
         [&] { placeLamp(above, white); }},
        {"the view moved", [&] { SetView({.eye = {4.0f, 3.0f, 3.0f}}); }, [&] { SetView(side); }},
    };
    for (const FrameCallRow& row : rows) {
        SCOPED_TRACE(row.what);
        const std::vector<DWORD> apart = frame(false, row.call);
        row.undo();
        EXPECT_GT(Differing(apart, plain), 0u) << "the second pipe draws the change";
        EXPECT_EQ(Differing(frame(true, row.call), apart), 0u) << "the pipes drawn together";
        row.undo();
    }
    lamp->Release();
    for (ZelI::IModel* cube : cubes) cube->Release();
}

// A frame the host ends before it has drawn (or cleaned) its lamp's pipe, and the next frame, whose
// pipe holds nothing: the next frame shows nothing of the cube the abandoned one queued.
TEST_F(SceneFrameCallHostTest, AFrameEndedBeforeItsPipeIsDrawnLeavesNothingToTheNext) {
    ZelI::IModel* cube = nullptr;
    ZelI::ILight* lamp = nullptr;
    ASSERT_NO_FATAL_FAILURE(MakeCubeAndLamp(cube, lamp));
    LightFromAbove(cube, lamp);
    PipeFrame([&] { Render()->PushToPipe(cube); }, lamp);
    ASSERT_GT(DrawnPixels().size(), 100u) << "the frame shows the cube";
    struct Row {
        const char* what;
        bool drawn;  // RenderPushedPipes made before the frame ends
    };
    for (const Row& row : {Row{"processed only", false}, Row{"drawn, not cleaned", true}}) {
        SCOPED_TRACE(row.what);
        Render()->FrameBegin();
        Render()->Clear();
        Render()->PushNewPipe(2, reinterpret_cast<std::intptr_t>(lamp), 0, 0, 0);
        Render()->PushToPipe(cube);
        Render()->ProcessCurrentPipe();
        if (row.drawn)
            Render()->RenderPushedPipes();
        Render()->FrameEnd();
        Render()->SwapBuffer();
        PipeFrame([] {}, lamp);
        EXPECT_EQ(DrawnPixels().size(), 0u) << "the next frame shows the cube";
    }
}

// A lamp's pipe the host opens and fills between frames, for the next frame: the frame that draws
// it shows the cube as a frame whose own pipe held it, whether the pipe was processed before the
// frame began or in it, and whether the frame before pushed nothing or drew its own pipe whole, or
// a frame that pushes nothing comes between.
TEST_F(SceneFrameCallHostTest, APipeFilledBetweenFramesIsDrawnByTheFrameThatDrawsIt) {
    ZelI::IModel* cube = nullptr;
    ZelI::ILight* lamp = nullptr;
    ASSERT_NO_FATAL_FAILURE(MakeCubeAndLamp(cube, lamp));
    LightFromAbove(cube, lamp);
    const auto pushCube = [&] { Render()->PushToPipe(cube); };
    PipeFrame(pushCube, lamp);
    const std::vector<DWORD> inside = Window()->Frame();
    ASSERT_GT(DrawnPixels().size(), 100u) << "the frame shows the cube";
    const auto emptyFrame = [&] {
        Render()->FrameBegin();
        Render()->Clear();
        Render()->FrameEnd();
        Render()->SwapBuffer();
    };
    struct Row {
        const char* what;
        bool drawnBefore;   // the frame before draws the cube in a pipe of its own
        bool processed;     // the pipe is processed between frames, not in the frame
        bool emptyBetween;  // a frame that pushes nothing comes between
    };
    for (const Row& row : {
             Row{"pushed after a frame that pushed nothing", false, false, false},
             Row{"processed after a frame that pushed nothing", false, true, false},
             Row{"processed after a frame drawn whole", true, true, false},
             Row{"pushed, then a frame that pushes nothing", false, false, true},
         }) {
        SCOPED_TRACE(row.what);
        if (row.drawnBefore) {
            PipeFrame(pushCube, lamp);
        } else {
            emptyFrame();
        }
        Render()->PushNewPipe(2, reinterpret_cast<std::intptr_t>(lamp), 0, 0, 0);
        Render()->PushToPipe(cube);
        if (row.processed)
            Render()->ProcessCurrentPipe();
        if (row.emptyBetween)
            emptyFrame();
        Render()->FrameBegin();
        Render()->Clear();
        if (!row.processed)
            Render()->ProcessCurrentPipe();
        Render()->RenderPushedPipes();
        Render()->CleanPushedObjsAndSubModels();
        EndFrameAfterPipes(*Render());
        EXPECT_EQ(Differing(Window()->Frame(), inside), 0u) << "the frame that draws the pipe";
    }
}

// One cube pushed into two pipes of two views (the view set again between the pipes: a matrix of
// the host's, the main camera looking elsewhere, another camera made the main one), both processed
// before either is drawn: the frame shows each pipe's cube as its own view sees it, as the frame
// that draws each pipe before the next is opened. lamp: the pipes' light (light pipes), or null
// (plain pipes).
void SceneFrameCallHostTest::ExpectEachPipeDrawnByItsView(ZelI::ILight* lamp) {
    ZelI::IModel* cube = Render()->CreateModel(kCube, 0);
    ASSERT_NE(cube, nullptr);
    if (lamp) {
        LightFromAbove(cube, lamp);
    }
    cube->Update();
    HostView first, second;
    first.eye = {3.0f, 4.0f, 5.0f};
    second.eye = {-4.0f, 3.0f, 4.0f};
    second.at = {-1.5f, 0.0f, 1.0f};
    SetView(second);
    float secondMatrix[16] = {};
    Render()->GetViewMatrix(secondMatrix);
    SetView(first);
    // together: both pipes processed, then drawn at once; else each drawn before the next opens.
    const auto frame = [&](const std::function<void()>& between, bool together) {
        Render()->FrameBegin();
        Render()->Clear();
        for (int pipe = 0; pipe < 2; ++pipe) {
            if (pipe == 1)
                between();
            Render()->PushNewPipe(lamp ? 2 : 0, reinterpret_cast<std::intptr_t>(lamp), 0, 0, 0);
            Render()->PushToPipe(cube);
            Render()->ProcessCurrentPipe();
            if (!together || pipe == 1) {
                Render()->RenderPushedPipes();
                Render()->CleanPushedObjsAndSubModels();
            }
        }
        EndFrameAfterPipes(*Render());
        return Window()->Frame();
    };
    const std::vector<DWORD> one = frame([] {}, false);
    ASSERT_GT(DrawnPixels().size(), 100u) << "the frame shows the cube";
    ZelI::ICamera* main = Render()->GetMainCamera();
    ASSERT_NE(main, nullptr);
    ZelI::ICamera* other = nullptr;
    const struct {
        const char* what;
        std::function<void()> between, after;
    } rows[] = {
        {"a view of the host's set", [&] { Render()->SetViewMatrix(secondMatrix); },
         [&] { SetView(first); }},
        {"the main camera looking elsewhere", [&] { SetView(second); }, [&] { SetView(first); }},
        {"another camera made the main one",
         [&] {
             other = Render()->CreateCamera();
             ASSERT_NE(other, nullptr);
             Render()->SetMainCamera(other);
             SetView(second);
         },
         [&] {
             Render()->SetMainCamera(main);
             if (other)
                 other->Release();
             other = nullptr;
             SetView(first);
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const std::vector<DWORD> apart = frame(row.between, false);
        row.after();
        ASSERT_GT(Differing(apart, one), 100u) << "the second view shows the cube elsewhere";
        EXPECT_EQ(Differing(frame(row.between, true), apart), 0u) << "drawn together";
        row.after();
    }
    cube->Release();
}

TEST_F(SceneFrameCallHostTest, LightPipesOfTwoViewsDrawnTogetherDrawEachByItsView) {
    ZelI::ILight* lamp = Render()->CreateLight(1);
    ASSERT_NE(lamp, nullptr);
    ExpectEachPipeDrawnByItsView(lamp);
    lamp->Release();
}

TEST_F(SceneFrameCallHostTest, PlainPipesOfTwoViewsDrawnTogetherDrawEachByItsView) {
    ExpectEachPipeDrawnByItsView(nullptr);
}

// A cube hanging above the ground casting its blob, moved between processing its pipe and the
// shadow pass (alone, or with the update a host makes after a move): the blob falls where the pipe
// queued the cube, as the cube is drawn there, and the move shows from the next frame.
TEST_F(SceneFrameCallHostTest, ABlobCastAfterAMoveInsideTheFrameFallsWhereThePipeQueuedIt) {
    Zel::GlobalConfigManager& config = *G()->GetConfigManager();
    const std::int32_t shadowSwitch = config.GetValue(19);
    config.SetValue(19, 1);
    Render()->SetShadowQuality(3);
    ZelI::IModel* cube = Render()->CreateModel(kCube, 0);
    ASSERT_NE(cube, nullptr);
    const float hanging[3] = {0.0f, 0.0f, 1.5f}, aside[3] = {0.0f, 1.5f, 1.5f};
    cube->SetPosition(hanging);
    cube->UpdateFrame(0.0f);
    SetView({.eye = {4.0f, 0.0f, 1.0f}, .at = {0.0f, 0.0f, 0.5f}, .up = {0.0f, 0.0f, 1.0f}});
    ExpectBlobShownFromTheNextFrame(
        0, 0, cube, "the cube", 100u,
        {{"the cube moved aside", [&] { cube->SetPosition(aside); },
          [&] { cube->SetPosition(hanging); }},
         {"the cube moved aside and updated",
          [&] {
              cube->SetPosition(aside);
              cube->UpdateFrame(0.0f);
          },
          [&] { cube->SetPosition(hanging); }}},
        [&] { cube->UpdateFrame(0.0f); });
    cube->Release();
    config.SetValue(19, shadowSwitch);
}

// A view of the model from in front (along y), its world box filling the view; none for a model
// without a box.
std::optional<HostView> FrontView(ZelI::IModel& model) {
    float box[6] = {};
    model.GetWorldBox(box);
    float extent = 0.0f;
    for (int i = 0; i < 3; ++i) extent = std::max(extent, box[i + 3] - box[i]);
    if (!(extent > 0.0f))
        return std::nullopt;
    HostView view;
    view.at = {(box[0] + box[3]) * 0.5f, (box[1] + box[4]) * 0.5f, (box[2] + box[5]) * 0.5f};
    view.eye = {view.at[0], view.at[1] - 2.0f * extent, view.at[2]};
    view.up = {0.0f, 0.0f, 1.0f};
    view.nearPlane = 0.05f;
    return view;
}

// The recipe's actor wearing its nine parts, in a lamp's pipe and seen from the front.
class ActorFrameCallHostTest : public FrameCallHostTest {
protected:
    void SetUp() override {
        FrameCallHostTest::SetUp();
        WriteActorRecipe();
        actor_ = CreateRecipeActor();
        ASSERT_NE(actor_, nullptr);
        for (int n = 1; n < 9; ++n)
            ASSERT_TRUE(actor_->SetBodyPart(n, ("part" + std::to_string(n) + ".bp3").c_str())) << n;
        lamp_ = Render()->CreateLight(1);
        ASSERT_NE(lamp_, nullptr);
        const float lampAt[3] = {1.5f, -2.5f, 2.5f};
        lamp_->SetPosition(lampAt);
        lamp_->SetRange(30.0f);
        lamp_->Update();
        actor_->UpdateFrame(0.0f);
        const std::optional<HostView> front = FrontView(*actor_);
        ASSERT_TRUE(front.has_value());
        SetView(*front);
    }
    void TearDown() override {
        if (lamp_)
            lamp_->Release();
        if (actor_)
            actor_->Release();
        FrameCallHostTest::TearDown();
    }
    std::vector<DWORD> Frame(const std::function<void()>& processed) {
        PipeFrame([&] { Render()->PushToPipe(actor_); }, lamp_, processed);
        return Window()->Frame();
    }

    ZelI::IActor* actor_ = nullptr;
    ZelI::ILight* lamp_ = nullptr;
};

// Moved, scaled or turned between processing its pipe and drawing it, the actor is drawn where
// the pipe queued it; the change shows from the next frame.
TEST_F(ActorFrameCallHostTest, AMoveInsideTheFrameShowsFromTheNextFrame) {
    Frame({});
    ASSERT_GT(DrawnPixels().size(), 10u) << "the frame shows the actor";
    float at[3] = {}, upright[4] = {};
    actor_->GetPosition(at);
    actor_->GetOrientation(upright);
    const float aside[3] = {at[0] + 0.3f, at[1], at[2]}, half[3] = {0.5f, 0.5f, 0.5f},
                whole[3] = {1.0f, 1.0f, 1.0f}, turned[4] = {0.0f, 0.0f, 0.7071f, 0.7071f};
    ExpectShownFromTheNextFrame(
        {
            {"moved aside", [&] { actor_->SetPosition(aside); }, [&] { actor_->SetPosition(at); }},
            {"scaled to half", [&] { actor_->SetScale(half); }, [&] { actor_->SetScale(whole); }},
            {"turned a quarter", [&] { actor_->SetOrientation(turned); },
             [&] { actor_->SetOrientation(upright); }},
        },
        [this](const std::function<void()>& processed) { return Frame(processed); },
        [this] { actor_->UpdateFrame(0.0f); });
}

// The actor casting its blob, seen from in front and above, moved or played on between processing
// its pipe and the shadow pass, each with the update a host makes after it: the blob falls where
// the pipe queued the actor, as the actor is drawn there, and the change shows from the next frame.
TEST_F(ActorFrameCallHostTest, ABlobCastInsideTheFrameFallsWhereThePipeQueuedTheActor) {
    ZelI::IGlobalConfig& config = *Render()->GetGlobalConfig();
    const std::int32_t shadowSwitch = config.GetValue(19);
    const int quality = Render()->GetShadowQuality();
    config.SetValue(19, 1);
    Render()->SetShadowQuality(3);
    ZelI::IAnimationChannel* channel = actor_->GetChannel(0);
    ASSERT_NE(channel, nullptr);
    channel->SetLayerWeight(1.0f);
    channel->SetBlendInTime(0.0f);
    ASSERT_EQ(channel->PlayAction("walk", true), 0);
    actor_->UpdateFrame(0.0f);
    float box[6] = {};
    actor_->GetWorldBox(box);
    const float height = box[5] - box[2];
    ASSERT_GT(height, 0.0f);
    HostView above;
    above.at = {(box[0] + box[3]) * 0.5f, (box[1] + box[4]) * 0.5f, box[2]};
    above.eye = {above.at[0], above.at[1] - 1.5f * height, above.at[2] + 1.5f * height};
    above.up = {0.0f, 0.0f, 1.0f};
    above.nearPlane = 0.05f;
    SetView(above);
    float at[3] = {};
    actor_->GetPosition(at);
    const float aside[3] = {at[0] + 0.5f * height, at[1], at[2]};
    ExpectBlobShownFromTheNextFrame(
        2, reinterpret_cast<std::intptr_t>(lamp_), actor_, "the actor", 10u,
        {
            {"moved aside",
             [&] {
                 actor_->SetPosition(aside);
                 actor_->UpdateFrame(0.0f);
             },
             [&] { actor_->SetPosition(at); }},
            {"the walk taken half a second on", [&] { actor_->UpdateFrame(0.5f); },
             [&] { channel->SetPlayTime(0.0f); }},
        },
        [this] { actor_->UpdateFrame(0.0f); });
    channel->Release();
    Render()->SetShadowQuality(quality);
    config.SetValue(19, shadowSwitch);
}

// Played on, weighed anew or a bone scaled between processing its pipe and drawing it (each with
// the update a host makes after it), the actor is drawn in the pose the pipe queued: each skinned
// piece draws the bone matrices filed with it. The new pose shows from the next frame.
TEST_F(ActorFrameCallHostTest, APoseTakenInsideTheFrameShowsFromTheNextFrame) {
    ZelI::IAnimationChannel* channel = actor_->GetChannel(0);
    ASSERT_NE(channel, nullptr);
    channel->SetLayerWeight(1.0f);
    // At once, so that each pose is the actions' own and not a blend from the one before.
    channel->SetBlendInTime(0.0f);
    ASSERT_EQ(channel->PlayAction("walk", true), 0);
    // The second channel plays the idle at no weight: given a weight, it takes a share of the
    // pose, the walk's a quarter of a second in (its step under way).
    ZelI::IAnimationChannel* idle = actor_->GetChannel(1);
    ASSERT_NE(idle, nullptr);
    idle->SetLayerWeight(0.0f);
    idle->SetBlendInTime(0.0f);
    ASSERT_EQ(idle->PlayAction("idle", true), 0);
    Render()->SetBoneScaleEnabled(1);
    actor_->UpdateFrame(0.25f);
    Frame({});
    ASSERT_GT(DrawnPixels().size(), 10u) << "the frame shows the actor";
    // The spine's scale carries the parts above it.
    const std::string bone = ZelModelGen::ActorPartBone(3);
    const float longer[2] = {1.5f, 1.5f}, plain[2] = {1.0f, 1.0f};
    ExpectShownFromTheNextFrame(
        {
            {"the walk taken half a second on", [&] { actor_->UpdateFrame(0.5f); },
             [&] {
                 channel->SetPlayTime(0.25f);
                 idle->SetPlayTime(0.25f);
             }},
            {"the idle given the walk's weight",
             [&] {
                 idle->SetLayerWeight(1.0f);
                 actor_->UpdateFrame(0.0f);
             },
             [&] { idle->SetLayerWeight(0.0f); }},
            {"the spine scaled half as large again",
             [&] {
                 actor_->ApplyBoneScale(longer, bone.c_str());
                 actor_->UpdateFrame(0.0f);
             },
             [&] { actor_->ApplyBoneScale(plain, bone.c_str()); }},
        },
        [this](const std::function<void()>& processed) { return Frame(processed); },
        [this] { actor_->UpdateFrame(0.0f); });
    Render()->SetBoneScaleEnabled(0);
    idle->Release();
    channel->Release();
}

void SceneFrameCallHostTest::ExpectPlayedOnShownFromTheNextFrame(ZelI::IModel* model,
                                                                 const FrameCallRow& row) {
    ASSERT_NE(model, nullptr);
    model->UpdateFrame(0.0f);
    const auto frame = [&](const std::function<void()>& processed) {
        PipeFrame([&] { Render()->PushToPipe(model); }, nullptr, processed);
        return Window()->Frame();
    };
    frame({});
    ASSERT_GT(DrawnPixels().size(), 10u) << "the frame shows the model";
    ExpectShownFromTheNextFrame({row}, frame, [&] { model->UpdateFrame(0.0f); });
}

// The skinned model walking, seen from above (the walk turns its skin about the vertical), its
// walk moved on between processing its pipe and drawing it: the frame draws the pose the pipe
// queued, the next frame the new one.
TEST_F(SceneFrameCallHostTest, ASkinnedModelPosedInsideTheFrameShowsItFromTheNextFrame) {
    ZelI::ISkeletonModel* model = CreateSkinnedSeenFromAbove();
    ASSERT_NE(model, nullptr);
    model->PlayAnimation("walk");
    ExpectPlayedOnShownFromTheNextFrame(
        model,
        {"the walk taken 0.7 s on", [&] { model->UpdateFrame(0.7f); },
         [&] { model->SetMainTime(0.0f); }});
    model->Release();
}

// The morph model's squares, seen from above, played on from their first key between processing
// the pipe and drawing it: the frame draws the key the pipe queued, the next frame the new one.
TEST_F(SceneFrameCallHostTest, AMorphModelPlayedOnInsideTheFrameShowsItFromTheNextFrame) {
    SetView(MorphSquaresView());
    ZelI::IModel* model = CreateMorphSquares("../morph_frame_call", 1);
    ASSERT_NE(model, nullptr);
    // Undone by playing on past the end of its loop of 3 s, which starts it again.
    ExpectPlayedOnShownFromTheNextFrame(
        model,
        {"played 1.5 s on", [&] { model->UpdateFrame(1.5f); },
         [&] { model->UpdateFrame(1.6f); }});
    model->Release();
}

}  // namespace
}  // namespace ZelTest
