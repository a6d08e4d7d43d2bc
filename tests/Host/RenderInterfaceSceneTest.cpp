// The root interface's operations that reach into the running scene, driven as a host drives
// them with its window open: picking what it drew, debug lines, shadows, physics and cloth
// switches, the host vertex block, foot locking, the device's reports and the effect manager's
// part of the instance report. Each test runs one level below a temporary root.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <vector>

#include "Core/DeviceCaps.h"
#include "Core/Factory.h"
#include "Core/FrameStats.h"
#include "Core/GlobalConfigManager.h"
#include "Entity/Character/ActorFootLock.h"
#include "Entity/Character/Cloth.h"
#include "Entity/Geometry/GeometryManager.h"
#include "Entity/Scene/Camera.h"
#include "Entity/Scene/Entity.h"
#include "Entity/Scene/ParticleInstance.h"
#include "Entity/Scene/RenderCorePipeline.h"
#include "Entity/Scene/Shadow.h"
#include "Interface/IModel.h"
#include "Interface/ISpecialEffectManager.h"
#include "Interface/IVB.h"
#include "Platform/D3D9/SoftAdapter.h"
#include "Platform/Win32/Win32Keyboard.h"
#include "Host/IVBImplRC.h"
#include "Host/RCInterfaceImpl.h"
#include "Device/RenderDevice.h"
#include "fixtures/MaterialXmlFixtures.h"
#include "modelgen/ModelFiles.h"
#include "Physics/PhxScene.h"
#include "Physics/PhysicsWorld.h"
#include "tests/Entity/Geometry/ImageOwnerPart.h"
#include "tests/Physics/PhysicsFixture.h"
#include "tests/Host/HostEffectManager.h"
#include "tests/Host/HostWindowFixture.h"

namespace ZelTest {
namespace {

namespace fs = std::filesystem;

class RenderSceneOpsTest : public OpenWindowTest {
protected:
    void Command(int id, const void* input, void* output = nullptr) {
        Render()->DoCommand(id, input, 0, output, 0);
    }
    // Closes the open selection: the values hit (up to four), sorted.
    std::vector<std::intptr_t> CloseSelection() {
        void* results[4] = {};
        const int count = Render()->GetSelectResults(results, 4);
        std::vector<std::intptr_t> picked;
        for (int i = 0; i < count; ++i)
            picked.push_back(reinterpret_cast<std::intptr_t>(results[i]));
        std::sort(picked.begin(), picked.end());
        return picked;
    }
    Zel::GlobalConfigManager* Config() { return G()->GetConfigManager(); }

    // A cube made through the interface, floating above the ground over a grey backdrop, with
    // blob shadows chosen; null when the cube could not be made.
    ZelI::IModel* BlobShadowScene() {
        // The blob's material library, as a data tree holds it; the shadows made with the window
        // are made again to read it.
        ZelFixtures::LegacyShader blob;
        blob.name = "FakeShadow";
        blob.passes = {ZelFixtures::LegacyPass{}};
        dir_.Write("resources/media/shaders/FakeShadow.xml",
                   ZelFixtures::WriteLegacyLibrary({{blob}}));
        Zel::Shadow::Shutdown();
        Zel::Shadow::Init();
        ZelI::IModel* cube =
            Render()->CreateModel(ZelDemo::HostModelName("models/textured_cube.dm3").c_str(), 0);
        if (!cube)
            return nullptr;
        const float above[3] = {0.0f, 0.0f, 1.5f};
        cube->SetPosition(above);
        const float eye[3] = {0, -5, 4}, at[3] = {0, 0, 0.5f}, up[3] = {0, 0, 1};
        Render()->LookAt(eye, at, up);
        Render()->SetCameraFov(60.0f, 64.0f / 48.0f, 0.5f, 100.0f);
        Render()->SetShadowQuality(3);  // blob shadows
        const float grey[4] = {0.5f, 0.5f, 0.5f, 1.0f};
        Render()->SetClearColor(grey);
        return cube;
    }
    // One frame of the cube with the shadow pass after the opaque draw: its pixels, and the draw
    // calls of the shadow pass in shadowDraws.
    std::vector<DWORD> BlobShadowFrame(ZelI::IModel* cube, ULONGLONG* shadowDraws) {
        Render()->FrameBegin();
        Render()->Clear();
        Render()->PushNewPipe(0, 0, 0, 0, 0);
        Render()->PushToPipe(cube);
        Render()->ProcessCurrentPipe();
        Render()->RenderPushedPipes();
        const ULONGLONG before = DrawCalls();
        Render()->RenderShadows(nullptr);
        *shadowDraws = DrawCalls() - before;
        Render()->CleanPushedObjsAndSubModels();
        Render()->FrameEnd();
        Render()->SwapBuffer();
        std::vector<DWORD> pixels;
        std::shared_ptr<Win32Window> window = Window();
        for (UINT y = 0; window && y < window->ClientHeight(); ++y)
            for (UINT x = 0; x < window->ClientWidth(); ++x) pixels.push_back(window->Pixel(x, y));
        return pixels;
    }
};

// ---- Picking what the host drew ---------------------------------------------------------------

// A square of two triangles in the plane z = 0, centred at (x, y), half a unit wide.
struct HostQuad {
    std::array<float, 12> positions;
    static constexpr std::uint16_t kIndices[6] = {0, 2, 1, 0, 3, 2};

    HostQuad(float x, float y) {
        const float h = 0.5f;
        positions = {x - h, y - h, 0, x + h, y - h, 0, x + h, y + h, 0, x - h, y + h, 0};
    }
};

// The camera looks down the z axis onto the plane: world +y is the window's top, so a host
// rectangle in top-down pixels over the upper quad picks that quad only.
class PickingTest : public RenderSceneOpsTest {
protected:
    PickingTest() {
        const float eye[3] = {0, 0, 6}, at[3] = {0, 0, 0}, up[3] = {0, 1, 0};
        System()->MakeLookAtMatrix(eye, at, up, view_);
        System()->MakePerspectiveMatrix(60.0f, 64.0f / 48.0f, 0.5f, 100.0f, projection_);
        Render()->SetViewMatrix(view_);
        Render()->SetProjectionMatrix(projection_);
    }

    // The quad's centre in window pixels (top-down).
    std::array<int, 2> PixelOf(float x, float y) {
        const float point[3] = {x, y, 0};
        float screen[3] = {};
        Render()->WorldToScreen(point, projection_, view_, 0, 0, 64, 48, 0, 1, screen);
        return {int(screen[0]), int(screen[1])};
    }
    void Offer(std::intptr_t id, const HostQuad& quad) {
        Render()->BeginPixelCountQuery(id);
        Render()->DrawPicked(3, reinterpret_cast<std::intptr_t>(quad.positions.data()), 4, 12,
                             reinterpret_cast<std::intptr_t>(HostQuad::kIndices), 6, 0, 0, 0);
    }

    float view_[16], projection_[16];
    const HostQuad upperLeft_{-1.5f, 1.0f};
    const HostQuad lowerRight_{1.5f, -1.0f};
};

TEST_F(PickingTest, ARectangleOfWindowPixelsPicksTheQuadsDrawnUnderIt) {
    // The quads drawn as the host draws them land where WorldToScreen puts their centres.
    const float black[4] = {0, 0, 0, 1};
    Render()->SetClearColor(black);
    Render()->FrameBegin();
    Render()->Clear();
    Offer(7, upperLeft_);
    Offer(9, lowerRight_);
    Render()->FrameEnd();
    Render()->SwapBuffer();
    const std::array<int, 2> a = PixelOf(-1.5f, 1.0f), b = PixelOf(1.5f, -1.0f);
    ASSERT_LT(a[1], b[1]) << "the upper quad lies nearer the window's top";
    std::shared_ptr<Win32Window> window = Window();
    ASSERT_NE(window, nullptr);
    EXPECT_NE(window->Pixel(a[0], a[1]), 0xFF000000u);
    EXPECT_NE(window->Pixel(b[0], b[1]), 0xFF000000u);
    EXPECT_EQ(window->Pixel(a[0], b[1]), 0xFF000000u) << "nothing drawn below the upper quad";

    struct Case {
        const char* what;
        std::array<int, 4> rect;  // left, top, right, bottom
        int keep;                 // 1: the nearest only
        std::vector<std::intptr_t> picked;
    };
    const Case cases[] = {
        {"upper quad", {a[0] - 2, a[1] - 2, a[0] + 2, a[1] + 2}, 0, {7}},
        {"lower quad", {b[0] - 2, b[1] - 2, b[0] + 2, b[1] + 2}, 0, {9}},
        {"whole window", {0, 0, 63, 47}, 0, {7, 9}},
        {"empty corner", {a[0] - 2, b[1] - 2, a[0] + 2, b[1] + 2}, 0, {}},
        {"nearest under the upper quad", {a[0] - 1, a[1] - 1, a[0] + 1, a[1] + 1}, 1, {7}},
    };
    for (const Case& c : cases) {
        int keep = c.keep;
        ASSERT_EQ(Render()->SelectInRect(c.rect.data(), &keep), 1) << c.what;
        // A selection tests instead of drawing.
        const ULONGLONG calls = DrawCalls();
        Offer(7, upperLeft_);
        Offer(9, lowerRight_);
        EXPECT_EQ(DrawCalls(), calls) << c.what;
        EXPECT_EQ(CloseSelection(), c.picked) << c.what;
        void* results[4] = {};
        EXPECT_EQ(Render()->GetSelectResults(results, 4), 0) << "the selection is closed";
    }
}

// The effect module picks through the render object it was given: the scene's view and the
// window's viewport are the same, so a rectangle over the upper quad picks it there as through
// the first object.
TEST_F(PickingTest, TheEffectRenderPicksWhatTheFirstObjectPicks) {
    ZelI::IRender* eff = Render()->GetEffRender();
    ASSERT_NE(eff, nullptr);
    const std::array<int, 2> a = PixelOf(-1.5f, 1.0f);
    for (ZelI::IRender* render : {static_cast<ZelI::IRender*>(Render()), eff}) {
        SCOPED_TRACE(render == eff ? "through the effects' object" : "through the first");
        const int rect[4] = {a[0] - 2, a[1] - 2, a[0] + 2, a[1] + 2};
        int keep = 0;
        ASSERT_EQ(render->SelectInRect(rect, &keep), 1);
        for (const auto& [id, quad] : {std::pair{7, &upperLeft_}, std::pair{9, &lowerRight_}}) {
            render->BeginPixelCountQuery(id);
            render->DrawPicked(3, reinterpret_cast<std::intptr_t>(quad->positions.data()), 4, 12,
                               reinterpret_cast<std::intptr_t>(HostQuad::kIndices), 6, 0, 0, 0);
        }
        void* results[4] = {};
        ASSERT_EQ(render->GetSelectResults(results, 4), 1);
        EXPECT_EQ(reinterpret_cast<std::intptr_t>(results[0]), 7);
    }
}

TEST_F(PickingTest, PickResultsComeBackAsWideAsThePointersTheHostTaggedWith) {
    // Hosts tag what they draw with its address; heap addresses above 4 GiB are the rule.
    const auto owned = std::make_unique<std::array<char, 64>>();
    const std::intptr_t heap = reinterpret_cast<std::intptr_t>(owned.get());
    const std::intptr_t cases[] = {
        heap,
        std::intptr_t(0x7FFF123456789ABCll),
        std::intptr_t(0x0000000100000007ll),  // the low half alone would read 7
    };
    const std::array<int, 2> a = PixelOf(-1.5f, 1.0f);
    for (std::intptr_t tag : cases) {
        for (int keep : {0, 1}) {
            const int rect[4] = {a[0] - 1, a[1] - 1, a[0] + 1, a[1] + 1};
            ASSERT_EQ(Render()->SelectInRect(rect, &keep), 1);
            Offer(tag, upperLeft_);
            Offer(7, lowerRight_);
            void* results[2] = {};
            ASSERT_EQ(Render()->GetSelectResults(results, 2), 1) << std::hex << tag;
            EXPECT_EQ(reinterpret_cast<std::intptr_t>(results[0]), tag) << keep;
        }
    }
}

TEST_F(PickingTest, TheSelectionsRayStartsAtTheEyeAndOnlyWhileSelecting) {
    float origin[3] = {9, 9, 9}, direction[3] = {};
    EXPECT_EQ(Render()->PickRay(reinterpret_cast<std::intptr_t>(origin), 0), 0);
    EXPECT_EQ(origin[0], 9.0f) << "nothing written without a selection";
    const int rect[4] = {31, 23, 33, 25};
    Render()->SelectInRect(rect, nullptr);
    ASSERT_EQ(Render()->PickRay(reinterpret_cast<std::intptr_t>(origin),
                                reinterpret_cast<std::intptr_t>(direction)),
              1);
    EXPECT_NEAR(origin[2], 6.0f, 1e-4f);
    EXPECT_LT(direction[2], -0.99f) << "through the window's centre, straight ahead";
    Render()->GetSelectResults(nullptr, 0);
    EXPECT_EQ(Render()->PickRay(reinterpret_cast<std::intptr_t>(origin), 0), 0);
}

// Three cubes drawn through a pipe as a host draws its models: A on the left, B on the right,
// C behind A on the line from the eye through A (hidden by it). The host offers the models to an
// open selection.
class EntityPickingTest : public RenderSceneOpsTest {
protected:
    EntityPickingTest() {
        const std::string name = ZelDemo::HostModelName("models/textured_cube.dm3");
        const float places[3][3] = {{-1.5f, 0, 0}, {1.5f, 0, 0}, {-2.5f, 0, -4}};
        for (int i = 0; i < 3; ++i) {
            cubes_[i] = Render()->CreateModel(name.c_str(), 0);
            if (cubes_[i])
                cubes_[i]->SetPosition(places[i]);
        }
        const float eye[3] = {0, 0, 6}, at[3] = {0, 0, 0}, up[3] = {0, 1, 0};
        Render()->LookAt(eye, at, up);
        Render()->SetCameraFov(60.0f, 64.0f / 48.0f, 0.5f, 100.0f);
    }
    ~EntityPickingTest() override {
        for (ZelI::IModel* cube : cubes_)
            if (cube)
                cube->Release();
    }

    // inFrame runs after the cubes are drawn, before the frame ends.
    void DrawFrame(const std::function<void()>& inFrame = {}) {
        const float black[4] = {0, 0, 0, 1};
        Render()->SetClearColor(black);
        Render()->FrameBegin();
        Render()->Clear();
        Render()->PushNewPipe(0, 0, 0, 0, 0);
        for (ZelI::IModel* cube : cubes_) {
            cube->Update();
            Render()->PushToPipe(cube);
        }
        Render()->ProcessCurrentPipe();
        Render()->RenderPushedPipes();
        Render()->CleanPushedObjsAndSubModels();
        if (inFrame)
            inFrame();
        Render()->FrameEnd();
        Render()->SwapBuffer();
    }
    // A world point in window pixels (top-down), through the frame's own matrices.
    std::array<int, 2> PixelOf(float x, float y, float z) {
        float view[16], projection[16];
        Render()->GetViewMatrix(view);
        Render()->GetProjectionMatrix(projection);
        const float point[3] = {x, y, z};
        float screen[3] = {};
        Render()->WorldToScreen(point, projection, view, 0, 0, 64, 48, 0, 1, screen);
        return {int(screen[0]), int(screen[1])};
    }

    // Draws a frame and finds cubes A and B in the window (top-down pixels), checking that they
    // show there and that nothing shows at the top edge.
    void DrawAndFindCubes(std::array<int, 2>& a, std::array<int, 2>& b) {
        DrawFrame();
        a = PixelOf(-1.5f, 0, 0), b = PixelOf(1.5f, 0, 0);
        std::shared_ptr<Win32Window> window = Window();
        ASSERT_NE(window, nullptr);
        ASSERT_NE(window->Pixel(a[0], a[1]), 0xFF000000u) << "cube A is drawn where it is picked";
        ASSERT_NE(window->Pixel(b[0], b[1]), 0xFF000000u) << "cube B is drawn where it is picked";
        ASSERT_EQ(window->Pixel(32, 2), 0xFF000000u) << "nothing drawn at the top edge";
    }

    ZelI::IModel* cubes_[3] = {};
};

// A diffuse colour tints the one model it is set on; the cube beside it, drawn with the same
// library material, keeps its colours, and 0 takes the tint away.
TEST_F(EntityPickingTest, ADiffuseColourTintsThatModelAlone) {
    for (ZelI::IModel* cube : cubes_) ASSERT_NE(cube, nullptr);
    std::shared_ptr<Win32Window> window = Window();
    ASSERT_NE(window, nullptr);
    DrawFrame();
    const std::array<int, 2> a = PixelOf(-1.5f, 0, 0), b = PixelOf(1.5f, 0, 0);
    const DWORD plainA = window->Pixel(a[0], a[1]), plainB = window->Pixel(b[0], b[1]);
    ASSERT_NE(plainA & 0xFF00u, 0u) << "the cube shows green to take away";

    const struct {
        std::uint32_t argb;
        DWORD mask;  // the channels left of A's plain colour
    } cases[] = {{0xFFFF0000u, 0xFFFF0000u}, {0xFF00FF00u, 0xFF00FF00u}, {0, 0xFFFFFFFFu}};
    for (const auto& c : cases) {
        cubes_[0]->SetDiffuseColor(c.argb);
        DrawFrame();
        EXPECT_EQ(window->Pixel(a[0], a[1]), plainA & c.mask) << std::hex << c.argb;
        EXPECT_EQ(window->Pixel(b[0], b[1]), plainB) << std::hex << c.argb;
    }
}

TEST_F(EntityPickingTest, ASelectionPicksTheModelsDrawnUnderItsRectangleOrRay) {
    for (ZelI::IModel* cube : cubes_) ASSERT_NE(cube, nullptr);
    std::array<int, 2> a, b;
    ASSERT_NO_FATAL_FAILURE(DrawAndFindCubes(a, b));

    struct Case {
        const char* what;
        std::array<int, 4> rect;            // left, top, right, bottom
        int keep;                           // 1: ray mode, the nearest only
        std::vector<int> offered;           // cube indices, in the order the host offers them
        std::vector<std::intptr_t> picked;  // values 10 + cube index, sorted
    };
    const Case cases[] = {
        {"rectangle over A", {a[0] - 1, a[1] - 1, a[0] + 1, a[1] + 1}, 0, {0, 1, 2}, {10, 12}},
        {"rectangle over B", {b[0] - 1, b[1] - 1, b[0] + 1, b[1] + 1}, 0, {0, 1, 2}, {11}},
        {"whole window", {0, 0, 63, 47}, 0, {0, 1, 2}, {10, 11, 12}},
        {"empty top edge", {30, 0, 34, 3}, 0, {0, 1, 2}, {}},
        {"ray through A keeps A, not C behind it",
         {a[0] - 1, a[1] - 1, a[0] + 1, a[1] + 1},
         1,
         {2, 0, 1},
         {10}},
        {"ray through A, A offered first",
         {a[0] - 1, a[1] - 1, a[0] + 1, a[1] + 1},
         1,
         {0, 2, 1},
         {10}},
        {"ray through B", {b[0] - 1, b[1] - 1, b[0] + 1, b[1] + 1}, 1, {0, 1, 2}, {11}},
        {"ray through the empty top edge", {30, 0, 34, 3}, 1, {0, 1, 2}, {}},
    };
    for (const Case& c : cases) {
        int keep = c.keep;
        ASSERT_EQ(Render()->SelectInRect(c.rect.data(), &keep), 1) << c.what;
        for (int i : c.offered) Render()->TestObject(cubes_[i], 10 + i);
        Render()->TestObject(Render()->GetCamera(), 99);  // no geometry: never picked
        Render()->TestObject(nullptr, 98);
        EXPECT_EQ(CloseSelection(), c.picked) << c.what;
    }
    // Outside a selection an offered model is not recorded for the next one.
    Render()->TestObject(cubes_[0], 10);
    const int rect[4] = {30, 0, 34, 3};
    Render()->SelectInRect(rect, nullptr);
    void* results[4] = {};
    EXPECT_EQ(Render()->GetSelectResults(results, 4), 0);
}

// A host hands its own pointers as the values: they come back whole, in either mode.
TEST_F(EntityPickingTest, ASelectionHandsBackTheWholeValueTheHostOffered) {
    for (ZelI::IModel* cube : cubes_) ASSERT_NE(cube, nullptr);
    DrawFrame();
    const std::array<int, 2> a = PixelOf(-1.5f, 0, 0);
    int marker = 0;
    const std::intptr_t values[] = {static_cast<std::intptr_t>(0x1234567800000042),
                                    reinterpret_cast<std::intptr_t>(&marker), -2};
    for (const std::intptr_t value : values)
        for (int keep : {0, 1}) {
            const int rect[4] = {a[0] - 1, a[1] - 1, a[0] + 1, a[1] + 1};
            ASSERT_EQ(Render()->SelectInRect(rect, &keep), 1);
            Render()->TestObject(cubes_[0], value);
            EXPECT_EQ(CloseSelection(), std::vector<std::intptr_t>{value})
                << std::hex << value << " mode " << keep;
        }
}

// A host picks where the player clicked while its frame is open: the pick tests, it draws
// nothing into the frame.
TEST_F(EntityPickingTest, APickInsideTheFrameLeavesTheFrameAsDrawn) {
    for (ZelI::IModel* cube : cubes_) ASSERT_NE(cube, nullptr);
    std::shared_ptr<Win32Window> window = Window();
    ASSERT_NE(window, nullptr);
    const auto frame = [&window] {
        std::vector<std::uint32_t> pixels;
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) pixels.push_back(window->Pixel(x, y));
        return pixels;
    };
    // The frames after the first are the ones a pick is compared with.
    DrawFrame();
    DrawFrame();
    const std::vector<std::uint32_t> plain = frame();
    const std::array<int, 2> a = PixelOf(-1.5f, 0, 0);
    ASSERT_NE(window->Pixel(a[0], a[1]), 0xFF000000u) << "cube A is drawn where it is picked";
    for (int keep : {1, 0}) {
        std::vector<std::intptr_t> picked;
        DrawFrame([&] {
            const int rect[4] = {a[0] - 1, a[1] - 1, a[0] + 1, a[1] + 1};
            Render()->SelectInRect(rect, &keep);
            Render()->TestObject(cubes_[0], 10);
            picked = CloseSelection();
        });
        EXPECT_EQ(picked, std::vector<std::intptr_t>{10}) << "mode " << keep;
        const std::vector<std::uint32_t> picking = frame();
        std::size_t differ = 0;
        for (std::size_t i = 0; i < plain.size(); ++i) differ += plain[i] != picking[i];
        EXPECT_EQ(differ, 0u) << "pixels changed by the pick, mode " << keep;
    }
}

// The same cubes seen through an orthographic projection the host made and set: the ray of a
// pick runs along the view, from the pixel picked, as with a perspective camera.
TEST_F(EntityPickingTest, AnOrthographicViewPicksAlongTheViewUnderThePixel) {
    for (ZelI::IModel* cube : cubes_) ASSERT_NE(cube, nullptr);
    float view[16], projection[16];
    const float eye[3] = {0, 0, 6}, at[3] = {0, 0, 0}, up[3] = {0, 1, 0};
    System()->MakeLookAtMatrix(eye, at, up, view);
    Render()->MakeOrthoOffCenterMatrix(-4, 4, -3, 3, 0.5f, 100.0f, projection);
    ASSERT_EQ(projection[14], 0.0f) << "an orthographic projection";
    Render()->SetViewMatrix(view);
    Render()->SetProjectionMatrix(projection);
    std::array<int, 2> a, b;
    ASSERT_NO_FATAL_FAILURE(DrawAndFindCubes(a, b));

    struct Case {
        const char* what;
        std::array<int, 2> pixel;
        std::vector<std::intptr_t> picked;
    };
    const Case cases[] = {
        {"ray through A", a, {10}},
        {"ray through B", b, {11}},
        {"ray through the empty top edge", {32, 1}, {}},
    };
    for (const Case& c : cases) {
        int keep = 1;
        const int rect[4] = {c.pixel[0] - 1, c.pixel[1] - 1, c.pixel[0] + 1, c.pixel[1] + 1};
        ASSERT_EQ(Render()->SelectInRect(rect, &keep), 1) << c.what;
        float origin[3] = {}, direction[3] = {};
        ASSERT_EQ(Render()->PickRay(reinterpret_cast<std::intptr_t>(origin),
                                    reinterpret_cast<std::intptr_t>(direction)),
                  1);
        EXPECT_LT(direction[2], -0.99f) << c.what << ": along the view";
        for (int i : {0, 1, 2}) Render()->TestObject(cubes_[i], 10 + i);
        EXPECT_EQ(CloseSelection(), c.picked) << c.what;
    }
}

// ---- Debug lines and host primitives ----------------------------------------------------------

TEST_F(RenderSceneOpsTest, DebugLinesDrawOnlyWhileTheLineSwitchIsOn) {
    const float lo[3] = {-1, -1, -1}, hi[3] = {1, 1, 1}, colour[4] = {1, 0, 0, 1};
    const auto word = [](const float* p) { return reinterpret_cast<std::intptr_t>(p); };
    for (int on : {1, 0}) {
        Config()->SetValue(22, on);
        Render()->FrameBegin();
        const ULONGLONG before = DrawCalls();
        Render()->DrawAABB(word(lo), word(hi), word(colour));
        const ULONGLONG afterBox = DrawCalls();
        Render()->DrawWireFrame(word(lo), word(hi), word(colour), 0);
        const ULONGLONG afterLine = DrawCalls();
        Render()->DrawAABB(0, word(hi), word(colour));  // a missing corner: nothing
        Render()->FrameEnd();
        EXPECT_EQ(afterBox > before, on == 1) << on;
        EXPECT_EQ(afterLine > afterBox, on == 1) << on;
        EXPECT_EQ(DrawCalls(), afterLine) << on;
    }
}

TEST_F(RenderSceneOpsTest, AHostPrimitiveIsDrawnOnlyInABegunShaderFrame) {
    const HostQuad quad(0, 0);
    const float eye[3] = {0, 0, 6}, at[3] = {0, 0, 0}, up[3] = {0, 1, 0};
    float view[16], projection[16];
    System()->MakeLookAtMatrix(eye, at, up, view);
    System()->MakePerspectiveMatrix(60.0f, 64.0f / 48.0f, 0.5f, 100.0f, projection);
    Render()->SetViewMatrix(view);
    Render()->SetProjectionMatrix(projection);
    const auto draw = [&] {
        const ULONGLONG before = DrawCalls();
        Render()->DrawUserPrimitive(3, reinterpret_cast<std::intptr_t>(quad.positions.data()), 4,
                                    12, reinterpret_cast<std::intptr_t>(HostQuad::kIndices), 6, 0);
        return DrawCalls() > before;
    };
    Render()->FrameBegin();
    EXPECT_TRUE(draw()) << "a begun frame";
    const int rect[4] = {0, 0, 63, 47};
    Render()->SelectInRect(rect, nullptr);
    EXPECT_FALSE(draw()) << "inside a selection";
    Render()->GetSelectResults(nullptr, 0);
    Command(1, "7");
    EXPECT_FALSE(draw()) << "the fixed-function mode";
    Command(1, "9");
    EXPECT_TRUE(draw());
    Render()->FrameEnd();
}

// In the fixed-function mode a picked primitive is drawn with the scene's view and projection:
// the quad lands where WorldToScreen puts it, in both modes.
TEST_F(PickingTest, APickedPrimitiveLandsWhereTheSceneSeesItInEitherMode) {
    const float black[4] = {0, 0, 0, 1};
    Render()->SetClearColor(black);
    for (const char* mode : {"9", "7"}) {
        Command(1, mode);
        Render()->FrameBegin();
        Render()->Clear();
        Render()->SetViewMatrix(view_);
        Render()->SetProjectionMatrix(projection_);
        Render()->DrawPicked(3, reinterpret_cast<std::intptr_t>(upperLeft_.positions.data()), 4, 12,
                             reinterpret_cast<std::intptr_t>(HostQuad::kIndices), 6, 0, 0, 0);
        Render()->FrameEnd();
        Render()->SwapBuffer();
        const auto [x, y] = PixelOf(-1.5f, 1.0f);
        const auto [ox, oy] = PixelOf(1.5f, -1.0f);
        EXPECT_NE(Window()->Pixel(x, y) & 0xFFFFFFu, 0u) << "mode " << mode << ": the quad";
        EXPECT_EQ(Window()->Pixel(ox, oy) & 0xFFFFFFu, 0u) << "mode " << mode << ": elsewhere";
    }
    Command(1, "9");
}

// The camera's matrices as the render system builds them from the camera alone.
TEST_F(RenderSceneOpsTest, TheRenderSystemBuildsACamerasOwnMatrices) {
    Zel::Camera* camera = G()->GetSceneManager()->GetMainCamera();
    ASSERT_NE(camera, nullptr);
    const float eye[3] = {3, -4, 2}, at[3] = {0, 1, 0.5f}, up[3] = {0, 0, 1};
    Render()->LookAt(eye, at, up);
    Render()->SetCameraFov(50.0f, 1.5f, 0.25f, 80.0f);
    camera->UpdateView();
    float view[16], projection[16];
    System()->MakeViewFromCamera(*camera, view);
    System()->MakeProjectionFromCamera(*camera, projection);
    for (int i = 0; i < 16; ++i) {
        EXPECT_FLOAT_EQ(view[i], camera->GetViewMatrix()->m[i]) << i;
        EXPECT_FLOAT_EQ(projection[i], camera->GetProjectionMatrix()->m[i]) << i;
    }
}

// The present the host's SwapBuffer runs hands its time to the scene.
TEST_F(RenderSceneOpsTest, ThePresentTimeReachesTheScene) {
    Zel::SceneManager* scene = G()->GetSceneManager();
    scene->SetLastPresentTime(-1.0f);
    ClearedFrame(0.2f, 0.2f, 0.2f);
    EXPECT_GE(scene->GetLastPresentTime(), 0.0f);
    EXPECT_EQ(scene->GetLastPresentTime(), System()->GetLastPresentTime());
}

// ---- Shadows ----------------------------------------------------------------------------------

TEST_F(RenderSceneOpsTest, ShadowVectorsReachTheShadowObject) {
    Zel::Shadow* shadow = Zel::Shadow::GetShadowInstance(0);
    ASSERT_NE(shadow, nullptr);
    const float colour[4] = {0.1f, 0.2f, 0.3f, 0.4f}, direction[3] = {0.0f, 0.0f, -1.0f};
    Render()->SetShadowVector4(colour);
    Render()->SetShadowVector3(direction);
    Render()->SetShadowVector4(nullptr);
    Render()->SetShadowVector3(nullptr);
    EXPECT_EQ(std::vector<float>(shadow->GetColour(), shadow->GetColour() + 4),
              std::vector<float>(colour, colour + 4));
    EXPECT_FLOAT_EQ(shadow->GetDirection()[2], -1.0f);
}

// The cube casts a blob shadow: the shadow pass of a begun frame draws it only while the shadow
// switch (19) is on, and leaves nothing behind for the next frame.
TEST_F(RenderSceneOpsTest, TheShadowPassDrawsOnlyWhileShadowsAreSwitchedOn) {
    ZelI::IModel* cube = BlobShadowScene();
    ASSERT_NE(cube, nullptr);

    struct Frame {
        ULONGLONG shadowDraws;
        std::vector<DWORD> pixels;
    };
    const auto frame = [&](bool shadowsOn) {
        Config()->SetValue(19, shadowsOn ? 1 : 0);
        Frame out{};
        out.pixels = BlobShadowFrame(cube, &out.shadowDraws);
        return out;
    };

    const Frame without = frame(false);
    const Frame with = frame(true);
    ASSERT_FALSE(with.pixels.empty());
    EXPECT_EQ(without.shadowDraws, 0u) << "switch 19 off";
    EXPECT_GT(with.shadowDraws, 0u);
    EXPECT_NE(with.pixels, without.pixels) << "the blob darkens the ground under the cube";
    EXPECT_EQ(frame(false).pixels, without.pixels) << "nothing of the shadow stays";
    cube->Release();
}

// The blob draws in one minus the shadow colour the host sets: white for a colour of 0, black
// for a colour of 1.
TEST_F(RenderSceneOpsTest, TheShadowColourReachesTheBlobShadow) {
    ZelI::IModel* cube = BlobShadowScene();
    ASSERT_NE(cube, nullptr);
    Config()->SetValue(19, 1);
    const auto frame = [&](float shade) {
        const float colour[4] = {shade, shade, shade, shade};
        Render()->SetShadowVector4(colour);
        ULONGLONG draws = 0;
        std::vector<DWORD> pixels = BlobShadowFrame(cube, &draws);
        EXPECT_GT(draws, 0u) << shade;
        return pixels;
    };
    const std::vector<DWORD> none = frame(0.0f), full = frame(1.0f);
    EXPECT_NE(none, full);
    int black = 0;
    for (DWORD pixel : full) black += (pixel & 0xFFFFFFu) == 0 ? 1 : 0;
    EXPECT_GT(black, 0) << "a shadow colour of 1 draws the blob black";
    cube->Release();
}

// A shadow colour the host sets while its frame holds a pipe reaches the blobs of the shadow
// passes after it, whether or not the host processes the pipe before its shadow pass: by the
// next frame at the latest, a colour of 1 draws the blob black.
TEST_F(RenderSceneOpsTest, AShadowColourSetWhileAPipeIsOpenReachesTheBlobs) {
    ZelI::IModel* cube = BlobShadowScene();
    ASSERT_NE(cube, nullptr);
    Config()->SetValue(19, 1);
    struct Row {
        const char* what;
        bool processed;  // the pipe processed before the shadow pass
        bool setInPipe;  // the colour set after the cube is pushed, else before the frame
    };
    const Row rows[] = {
        {"set before the frame, the pipe processed", true, false},
        {"set in the pipe, the pipe processed", true, true},
        {"set before the frame, the pipe never processed", false, false},
        {"set in the pipe, the pipe never processed", false, true},
    };
    const float none[4] = {0.0f, 0.0f, 0.0f, 0.0f}, full[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    for (const Row& row : rows) {
        Render()->SetShadowVector4(none);
        const auto frame = [&](const float* colour) {
            if (colour && !row.setInPipe)
                Render()->SetShadowVector4(colour);
            Render()->FrameBegin();
            Render()->Clear();
            Render()->PushNewPipe(0, 0, 0, 0, 0);
            Render()->PushToPipe(cube);
            if (colour && row.setInPipe)
                Render()->SetShadowVector4(colour);
            if (row.processed) {
                Render()->ProcessCurrentPipe();
                Render()->RenderPushedPipes();
            }
            Render()->RenderShadows(nullptr);
            Render()->CleanPushedObjsAndSubModels();
            Render()->FrameEnd();
            Render()->SwapBuffer();
            int black = 0;
            std::shared_ptr<Win32Window> window = Window();
            for (UINT y = 0; window && y < window->ClientHeight(); ++y)
                for (UINT x = 0; x < window->ClientWidth(); ++x)
                    black += (window->Pixel(x, y) & 0xFFFFFFu) == 0 ? 1 : 0;
            return black;
        };
        frame(nullptr);
        frame(full);
        EXPECT_GT(frame(nullptr), 0) << row.what << ": the next frame's blob is not black";
    }
    Render()->SetShadowVector4(none);
    cube->Release();
}

// ---- Pipes ------------------------------------------------------------------------------------

struct CountingCallback final : Zel::RenderCallback {
    void Run() override { ++runs; }
    int runs = 0;
};

TEST_F(RenderSceneOpsTest, AnObjectPassedToTheOpenPipeRunsWhenThePipeIsProcessed) {
    struct Case {
        bool openPipe;
        int runs;
    };
    for (const Case& c : {Case{true, 1}, Case{false, 0}}) {
        CountingCallback callback;
        Render()->FrameBegin();
        if (c.openPipe)
            Render()->PushNewPipe(0, 0, 0, 0, 0);
        Render()->PassToOpenPipe(reinterpret_cast<std::intptr_t>(&callback));
        Render()->PassToOpenPipe(0);
        Render()->ProcessCurrentPipe();
        Render()->CleanPushedObjsAndSubModels();
        Render()->FrameEnd();
        EXPECT_EQ(callback.runs, c.runs) << c.openPipe;
    }
}

// A model pushes itself into the frame's open pipe while the model switch is on.
TEST_F(RenderSceneOpsTest, AModelPushesItselfIntoTheOpenPipeWhileModelsAreDrawn) {
    Zel::Entity* entity = G()->GetSceneManager()->CreateEntity();
    auto* model = dynamic_cast<ZelI::IModel*>(entity->GetInterface());
    ASSERT_NE(model, nullptr);
    std::uint32_t& pushed = G()->GetFrameStats()->words[Zel::FRAME_PUSHED_MODELS];
    struct Case {
        const char* what;
        std::int32_t modelSwitch;
        bool openPipe;
        std::uint32_t pushes;
    };
    const Case cases[] = {
        {"models drawn, a pipe open", 1, true, 1},
        {"models not drawn", 0, true, 0},
        {"no pipe open", 1, false, 0},
    };
    for (const Case& c : cases) {
        Config()->SetValue(18, c.modelSwitch);
        Render()->FrameBegin();
        if (c.openPipe)
            Render()->PushNewPipe(0, 0, 0, 0, 0);
        const std::uint32_t before = pushed;
        EXPECT_EQ(model->PushToPipe(), 0) << c.what;
        EXPECT_EQ(pushed - before, c.pushes) << c.what;
        Render()->CleanPushedObjsAndSubModels();
        Render()->FrameEnd();
    }
    Config()->SetValue(18, 1);
    model->Release();
    EXPECT_EQ(model->PushToPipe(), 0);  // unbound: nothing
}

// A pushed model is culled with its box where it is now and as large as its geometry is: one
// moved with SetPosition out of the camera's view and back, and one whose geometry lies away from
// its own origin, seen from where the geometry is and from where it is not.
TEST_F(RenderSceneOpsTest, APushedModelIsCulledWhereItIsAndAsLargeAsItsGeometry) {
    Config()->SetValue(71, 1);
    const std::uint32_t& culled = G()->GetFrameStats()->words[Zel::FRAME_CULLED_MODELS];
    const float up[3] = {0.0f, 0.0f, 1.0f};
    const auto look = [&](float x) {
        const float eye[3] = {x, -10.0f, 0.0f}, at[3] = {x, 0.0f, 0.0f};
        Render()->LookAt(eye, at, up);
        Render()->UpdateCameras();
    };
    const auto culledWhenPushed = [&](ZelI::IModel* model) {
        Render()->FrameBegin();
        Render()->PushNewPipe(0, 0, 0, 0, 0);
        const std::uint32_t before = culled;
        Render()->PushToPipe(model);
        const bool out = culled != before;
        Render()->CleanPushedObjsAndSubModels();
        Render()->FrameEnd();
        return out;
    };

    ZelI::IModel* cube = Render()->CreateModel("../resources/models/lit_cube.dm3", 0);
    ASSERT_NE(cube, nullptr);
    look(0.0f);
    struct Move {
        const char* what;
        float place[3];
        bool culled;
    };
    const Move moves[] = {
        {"behind the camera", {0.0f, -40.0f, 0.0f}, true},
        {"in front of it", {0.0f, 0.0f, 0.0f}, false},
        {"far to one side", {200.0f, 0.0f, 0.0f}, true},
    };
    for (const Move& m : moves) {
        cube->SetPosition(m.place);
        EXPECT_EQ(culledWhenPushed(cube), m.culled) << m.what;
    }
    cube->Release();

    // A cube of half size 2 modelled 30 units along x from the model's origin.
    const ZelModelGen::GeometryDesc away =
        ZelDemo::CubeModel(ZelDemo::DemoNames().litMaterial, 2.0f, {30.0f, 0.0f, 0.0f});
    ASSERT_TRUE(ZelModelGen::WriteGeometryFile(away).Save("../resources/models/away_cube.dm3"));
    ZelI::IModel* model = Render()->CreateModel("../resources/models/away_cube.dm3", 0);
    ASSERT_NE(model, nullptr);
    struct View {
        const char* what;
        float x;
        bool culled;
    };
    for (const View& v : {View{"looking at the geometry", 30.0f, false},
                          View{"looking at the model's origin only", 0.0f, true}}) {
        look(v.x);
        EXPECT_EQ(culledWhenPushed(model), v.culled) << v.what;
    }
    model->Release();
}

// RenderScene runs the whole frame for one scene node: the same draws as the host's own sequence
// of the same steps, and nothing left in the pipes for the next frame. RenderPipe draws one node
// into the open pipe and answers false whatever it drew.
TEST_F(RenderSceneOpsTest, RenderSceneDrawsAWholeFrameAndRenderPipeAnswersFalseAfterDrawing) {
    ZelI::IModel* cube = Render()->CreateModel("../resources/models/lit_cube.dm3", 0);
    ASSERT_NE(cube, nullptr);
    const float eye[3] = {0.0f, -4.0f, 2.0f}, at[3] = {0.0f, 0.0f, 0.0f}, up[3] = {0, 0, 1};
    Render()->LookAt(eye, at, up);
    Render()->UpdateCameras();
    auto stepByStep = [&] {
        const ULONGLONG before = DrawCalls();
        Render()->FrameBegin();
        Render()->PushNewPipe(0, 0, 0, 0, 0);
        Render()->PushToPipe(cube);
        Render()->ProcessCurrentPipe();
        Render()->RenderPushedPipes();
        Render()->RenderTransparentPipeline();
        Render()->ClearTransparentPipeline();
        Render()->CleanPushedObjsAndSubModels();
        Render()->FrameEnd();
        Render()->SwapBuffer();
        return DrawCalls() - before;
    };
    auto emptyFrame = [&] {
        const ULONGLONG before = DrawCalls();
        Render()->FrameBegin();
        Render()->PushNewPipe(0, 0, 0, 0, 0);
        Render()->ProcessCurrentPipe();
        Render()->RenderPushedPipes();
        Render()->RenderTransparentPipeline();
        Render()->ClearTransparentPipeline();
        Render()->CleanPushedObjsAndSubModels();
        Render()->FrameEnd();
        Render()->SwapBuffer();
        return DrawCalls() - before;
    };
    const ULONGLONG own = stepByStep();
    ASSERT_GT(own, 0u);
    const ULONGLONG nothing = emptyFrame();

    ULONGLONG before = DrawCalls();
    EXPECT_TRUE(Render()->RenderScene(cube));
    Render()->SwapBuffer();
    EXPECT_EQ(DrawCalls() - before, own);
    EXPECT_EQ(emptyFrame(), nothing);  // the scene's pushes went with its frame
    before = DrawCalls();
    EXPECT_FALSE(Render()->RenderScene(nullptr));
    EXPECT_EQ(DrawCalls(), before);

    // Into a begun frame's open pipe: the node is drawn, and the answer is still false.
    Render()->FrameBegin();
    Render()->PushNewPipe(0, 0, 0, 0, 0);
    before = DrawCalls();
    EXPECT_FALSE(Render()->RenderPipe(cube));
    EXPECT_GT(DrawCalls() - before, 0u);
    before = DrawCalls();
    EXPECT_FALSE(Render()->RenderPipe(nullptr));
    EXPECT_EQ(DrawCalls(), before);
    Render()->CleanPushedObjsAndSubModels();
    Render()->FrameEnd();
    Render()->SwapBuffer();
    EXPECT_EQ(emptyFrame(), nothing);
    cube->Release();
}

// A light pipe closed and its light released: the host's next RenderPipe must neither read the
// light nor take its ambient colour as the scene's.
TEST_F(RenderSceneOpsTest, ALightReleasedAfterItsPipeClosedIsNotReadByTheNextPipe) {
    Zel::SceneManager* scene = G()->GetSceneManager();
    Zel::Entity* entity = scene->CreateEntity();
    auto* model = dynamic_cast<ZelI::IModel*>(entity->GetInterface());
    ASSERT_NE(model, nullptr);
    const float grey[4] = {0.25f, 0.25f, 0.25f, 1.0f}, red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    scene->SetAmbientColour(grey);
    struct Case {
        const char* what;
        int mode;
    };
    for (const Case& c : {Case{"normal pipe", 0}, Case{"light pipe", 2}}) {
        ZelI::ILight* light = Render()->CreateLight(0);
        ASSERT_NE(light, nullptr);
        light->SetAmbient(red);
        Render()->FrameBegin();
        Render()->PushNewPipe(c.mode, reinterpret_cast<std::intptr_t>(light), 0, 0, 0);
        Render()->CleanPushedObjsAndSubModels();
        light->Release();
        Render()->RenderPipe(model);
        Render()->FrameEnd();
        EXPECT_EQ(scene->GetRenderPipeline().GetTarget(), nullptr) << c.what;
        EXPECT_TRUE(std::equal(grey, grey + 4, scene->GetAmbientColour())) << c.what;
    }
    model->Release();
}

// A host's frame of a plain pipe and a light pipe over the same cube: the plain pipe draws with
// the scene's own ambient colour, the light pipe adds its light. An unchanged scene gives the
// same frame every time, the first one too, whatever ambient colour the light carries; a light's
// ambient colour lasts for its own pipe only.
TEST_F(RenderSceneOpsTest, AnUnchangedSceneDrawsTheSameFirstAndLaterFrames) {
    ZelI::IModel* cube = Render()->CreateModel("../resources/models/lit_cube.dm3", 0);
    ASSERT_NE(cube, nullptr);
    const float eye[3] = {0.0f, -4.0f, 2.0f}, at[3] = {0.0f, 0.0f, 0.0f}, up[3] = {0, 0, 1};
    Render()->LookAt(eye, at, up);
    Render()->UpdateCameras();
    const float* own = G()->GetSceneManager()->GetAmbientColour();
    const std::array<float, 4> sceneAmbient = {own[0], own[1], own[2], own[3]};
    struct Case {
        const char* what;
        std::array<float, 4> lightAmbient;
    };
    for (const Case& c : {Case{"white light ambient", {1.0f, 1.0f, 1.0f, 1.0f}},
                          Case{"dim light ambient", {0.05f, 0.05f, 0.1f, 1.0f}}}) {
        ZelI::ILight* light = Render()->CreateLight(0);
        ASSERT_NE(light, nullptr);
        light->SetAmbient(c.lightAmbient.data());
        auto frame = [&] {
            PipesFrame({nullptr, light}, [&] { Render()->PushToPipe(cube); });
            return Window()->Frame();
        };
        const std::vector<DWORD> first = frame();
        ASSERT_NE(std::count(first.begin(), first.end(), first.front()), std::ptrdiff_t(first.size()))
            << c.what << ": the cube is drawn";
        for (int later = 2; later <= 3; ++later)
            EXPECT_EQ(frame(), first) << c.what << ": frame " << later;
        const float* now = G()->GetSceneManager()->GetAmbientColour();
        EXPECT_TRUE(std::equal(c.lightAmbient.begin(), c.lightAmbient.end(), now))
            << c.what << ": the light pipe's ambient lasts until the next pipe";
        light->Release();
    }
    // The next plain pipe draws with the scene's own again.
    Render()->FrameBegin();
    Render()->PushNewPipe(0, 0, 0, 0, 0);
    Render()->RenderPushedPipes();
    Render()->CleanPushedObjsAndSubModels();
    Render()->FrameEnd();
    const float* now = G()->GetSceneManager()->GetAmbientColour();
    EXPECT_TRUE(std::equal(sceneAmbient.begin(), sceneAmbient.end(), now));
    cube->Release();
}

// ---- Physics, cloth, geometry -----------------------------------------------------------------

TEST_F(RenderSceneOpsTest, ABodyFallsOnlyWhilePhysicsIsSwitchedOn) {
    ASSERT_TRUE(G()->GetSceneManager()->IsPhysicsAvailable());
    const Zel::PhxBodyDesc desc = BodyDesc(Zel::PHX_SHAPE_SPHERE, 0.5f, 0, 0, 0, 0, 0, 10.0f);
    Zel::PhxEntity* body = G()->GetPhysicsWorld()->GetScene()->CreateEntity(&desc);
    ASSERT_NE(body, nullptr);
    const float gravity[3] = {0, 0, -9.8f};
    Render()->SetGravity(gravity);
    Render()->SetPhysicsEnabled(0);
    EXPECT_EQ(Render()->StepPhysics(100), 0);
    EXPECT_TRUE(body->IsSyncPending()) << "not stepped, not read back";
    Render()->SetPhysicsEnabled(1);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Render()->StepPhysics(100), 1);
    EXPECT_FALSE(body->IsSyncPending());
    // A third of a second of fall, not 300 seconds.
    EXPECT_LT(body->GetPose()[11], 9.9f);
    EXPECT_GT(body->GetPose()[11], 8.0f);
    body->Release();
}

// Gravity set and debug drawing asked for before the window (the physics runtime is not loaded
// yet) carry into the scene that simulates once the window loads it; stepping answers success
// only for a scene that moved.
TEST_F(RenderWindowTest, PhysicsAskedForBeforeTheWindowSimulatesOnceItIsOpen) {
    const float gravity[3] = {0, 0, -5.0f};
    Render()->SetGravity(gravity);
    Render()->DrawPhysicsDebug();
    EXPECT_EQ(Render()->GetGravity()[2], -5.0f);
    EXPECT_EQ(Render()->StepPhysics(100), 0);
    ZelI::RenderWindowParams params;
    params.width = 64;
    params.height = 48;
    ASSERT_EQ(Render()->CreateRenderWindow(&params), 100);
    ASSERT_TRUE(G()->GetSceneManager()->IsPhysicsAvailable());
    EXPECT_EQ(Render()->GetGravity()[2], -5.0f);
    const Zel::PhxBodyDesc desc = BodyDesc(Zel::PHX_SHAPE_SPHERE, 0.5f, 0, 0, 0, 0, 0, 10.0f);
    Zel::PhxEntity* body = G()->GetPhysicsWorld()->GetScene()->CreateEntity(&desc);
    ASSERT_NE(body, nullptr);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(Render()->StepPhysics(100), 1);
    // Two tenths of a second under the gravity set before the window: 0.1 m down, not 0.6.
    EXPECT_LT(body->GetPose()[11], 9.95f);
    EXPECT_GT(body->GetPose()[11], 9.7f);
    body->Release();
}

TEST_F(RenderSceneOpsTest, TheClothSwitchReadsBack) {
    for (bool on : {false, true, false}) {
        Render()->SetClothEnabled(on);
        EXPECT_EQ(Render()->IsClothEnabled(), on);
        EXPECT_EQ(Zel::Cloth::IsGlobalEnabled(), on);
    }
}

TEST_F(RenderSceneOpsTest, UnloadingByNameReachesThePartOfThatOwner) {
    Zel::GeometryManager& manager = *G()->GetGeometryManager();
    auto* mine = new ImageOwnerPart(manager, "parts\\head_01.bp3", 7);
    auto* other = new ImageOwnerPart(manager, "parts\\head_02.bp3", 9);
    manager.Add(mine);
    manager.Add(other);
    Render()->UnloadGeometryByName(nullptr, 7);
    Render()->UnloadGeometryByName("Parts/HEAD", 7);
    EXPECT_EQ(mine->released, 1);
    EXPECT_EQ(other->released, 0);
}

// ---- Frame state ------------------------------------------------------------------------------

TEST_F(RenderSceneOpsTest, FrameBeginGivesLastFramesParticleRunsBack) {
    Zel::ParticleInstance* instance = G()->GetParticleInstanceFactory()->Acquire();
    Zel::QueueParticleInstance(instance);
    // A run without a particle buffer is not queued.
    const float lo[3] = {-1, -1, -1}, hi[3] = {1, 1, 1};
    Render()->SetParticleInstance(0, reinterpret_cast<std::intptr_t>(lo),
                                  reinterpret_cast<std::intptr_t>(hi), 4, 0, 0);
    EXPECT_EQ(Zel::GetQueuedParticleInstanceCount(), 1u);
    Render()->FrameBegin();
    Render()->FrameEnd();
    EXPECT_EQ(Zel::GetQueuedParticleInstanceCount(), 0u);
}

TEST_F(RenderSceneOpsTest, TheLastErrorIsReadOnce) {
    G()->GetSceneManager()->SetLastError(12);
    EXPECT_EQ(Render()->GetLastErrorCode(), 12);
    EXPECT_EQ(Render()->GetLastErrorCode(), 0);
}

TEST_F(RenderSceneOpsTest, TheCameraModeReachesTheSecondCameraOnlyWhileMirrored) {
    Render()->SetCameraMode(3);
    Command(100086, nullptr);  // mirroring off
    Render()->SetCameraMode(5);
    Command(100086, nullptr);
    ZelI::ICamera* mainWrapper = Render()->GetMainCamera();
    ZelI::ICamera* secondWrapper = Render()->GetSecondCamera();
    auto* main = Zel::UnwrapInterface<Zel::Camera, ZelI::IMoveObject>(mainWrapper);
    auto* second = Zel::UnwrapInterface<Zel::Camera, ZelI::IMoveObject>(secondWrapper);
    ASSERT_NE(main, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(main->GetMode(), 5);
    EXPECT_EQ(second->GetMode(), 3);
    mainWrapper->Release();
    secondWrapper->Release();
}

// ---- Device reports ---------------------------------------------------------------------------

TEST_F(RenderSceneOpsTest, DeviceReportsComeFromTheOpenDevice) {
    EXPECT_EQ(Render()->GetDeviceValueA(),
              std::intptr_t(System()->GetRenderDevice()->GetAvailableTextureMem()));
    EXPECT_GT(Render()->GetDeviceValueA(), 0);
    EXPECT_EQ(Render()->GetDeviceValueB(),
              std::intptr_t(System()->GetRenderDevice()->GetVideoMemory(true)));
    EXPECT_EQ(Render()->GetDeviceCapsWord(0, 0, 0, 0, 0, 0),
              std::intptr_t(G()->GetDeviceCaps()->featureFlags));
    EXPECT_NE(Render()->GetDeviceCapsWord(0, 0, 0, 0, 0, 0), 0);
    EXPECT_EQ(Render()->GetDeviceCapsWord(1, 0, 0, 0, 0, 0), 0);
}

TEST_F(RenderWindowTest, WithoutAWindowTheSceneOperationsAnswerNothing) {
    EXPECT_EQ(Render()->GetVB(), nullptr);
    EXPECT_EQ(Render()->GetDeviceValueA(), 0);
    EXPECT_EQ(Render()->GetDeviceValueB(), 0);
    EXPECT_EQ(Render()->GetDeviceCapsWord(0, 0, 0, 0, 0, 0), 0);
    Render()->SetCameraMode(2);
    Render()->DrawAABB(0, 0, 0);
    Render()->RenderShadows(nullptr);
    EXPECT_EQ(Render()->GetSelectResults(nullptr, 0), 0);
}

// ---- The host vertex block --------------------------------------------------------------------

TEST_F(RenderSceneOpsTest, TheWindowBringsAVertexBlockInTheShaderLayout) {
    ZelI::IVB* vb = Render()->GetVB();
    ASSERT_NE(vb, nullptr);
    EXPECT_EQ(Render()->GetVB(), vb) << "one block per window";
    auto* impl = dynamic_cast<Zel::IVBImplRC*>(vb);
    ASSERT_NE(impl, nullptr);
    EXPECT_EQ(impl->GetStride(), 36u);
    EXPECT_FALSE(vb->IsValid());
    ASSERT_TRUE(vb->Allocate(36 * 4, 6, 0, 0, 0, 0));
    EXPECT_TRUE(vb->IsValid());
    EXPECT_EQ(vb->Lock(0, 0, 36), vb->GetVertexData());
    EXPECT_EQ(vb->Lock(1, 0, 0), vb->GetIndexData());
}

// ---- Numbered commands ------------------------------------------------------------------------

TEST_F(RenderSceneOpsTest, TheFootLockCommandSwitchesAndTunesLocking) {
    Zel::FootLockParams& params = Zel::FootLockParams::Global();
    const Zel::FootLockParams saved = params;
    std::array<float, 10> block{};  // the thresholds start at byte 4
    for (int i = 1; i < 10; ++i) block[i] = float(i) / 10.0f;
    const std::uint8_t on = 1, other = 2;
    struct Case {
        const std::uint8_t* input;
        const void* block;
        bool enabled;
    };
    const Case cases[] = {
        {&on, nullptr, true},
        {&other, nullptr, true},  // another byte leaves it
        {nullptr, nullptr, false},
        {&on, block.data(), true},
    };
    for (const Case& c : cases) {
        Command(3, c.input, const_cast<void*>(c.block));
        EXPECT_EQ(params.enabled, c.enabled);
    }
    EXPECT_FLOAT_EQ(params.rootHeightLimit, 0.1f);
    EXPECT_FLOAT_EQ(params.liftedFoot, 0.9f);
    params = saved;
}

// ---- The instance report ----------------------------------------------------------------------

std::string NewestReport(const fs::path& directory) {
    std::vector<fs::path> reports;
    for (const auto& entry : fs::directory_iterator(directory))
        if (entry.path().filename().string().rfind("Instance_", 0) == 0)
            reports.push_back(entry.path());
    if (reports.empty())
        return {};
    std::sort(reports.begin(), reports.end());
    std::ifstream in(reports.back());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_F(RenderSceneOpsTest, TheInstanceReportEndsWithTheHostsEffectsWhenAManagerIsSet) {
    const fs::path reports = fs::current_path() / "ResInfo";
    fs::create_directories(reports);
    // Without a manager the report is written all the same.
    Command(28, nullptr);
    const std::string without = NewestReport(reports);
    EXPECT_NE(without.find("实例大小"), std::string::npos);
    EXPECT_EQ(without.find("host effects"), std::string::npos);
    fs::remove_all(reports);
    fs::create_directories(reports);

    HostEffectManager effects;
    effects.reportLine = "host effects: 3\n";
    Render()->SetSpecialEffectManager(&effects);
    Command(28, nullptr);
    const std::string with = NewestReport(reports);
    const std::size_t size = with.find("实例大小"), host = with.find("host effects: 3");
    ASSERT_NE(host, std::string::npos);
    EXPECT_LT(size, host) << "the host's lines come last";
    Render()->SetSpecialEffectManager(nullptr);
}

// The effect module hands its manager to the render object it was given: set through the effects'
// render object, it is the renderer's, and the report ends with its lines; cleared through either
// object, the report has none.
TEST_F(RenderSceneOpsTest, TheHostsEffectManagerSetThroughTheEffectRenderIsTheRenderers) {
    const fs::path reports = fs::current_path() / "ResInfo";
    ZelI::IRender* eff = Render()->GetEffRender();
    ASSERT_NE(eff, nullptr);
    HostEffectManager effects;
    effects.reportLine = "host effects: 5\n";
    const struct {
        const char* step;
        ZelI::IRender* through;
        ZelI::ISpecialEffectManager* manager;
        bool lines;
    } steps[] = {
        {"set through the effects' object", eff, &effects, true},
        {"cleared through the first", Render(), nullptr, false},
        {"set through the first", Render(), &effects, true},
        {"cleared through the effects' object", eff, nullptr, false},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.step);
        fs::remove_all(reports);
        fs::create_directories(reports);
        s.through->SetSpecialEffectManager(s.manager);
        Command(28, nullptr);
        EXPECT_EQ(NewestReport(reports).find("host effects: 5") != std::string::npos, s.lines);
    }
    Render()->SetSpecialEffectManager(nullptr);
}

// The host wrapper pools' lines count the wrappers the host holds.
TEST_F(RenderSceneOpsTest, TheInstanceReportCountsTheModelWrappersInUse) {
    const fs::path reports = fs::current_path() / "ResInfo";
    fs::create_directories(reports);
    struct Line {
        unsigned used = 0, unused = 0, total = 0;
    };
    const auto modelLine = [&] {
        fs::remove_all(reports);
        fs::create_directories(reports);
        Command(28, nullptr);
        const std::string text = NewestReport(reports);
        Line line;
        const std::size_t at = text.find("IModelImplRCFactory Used=");
        EXPECT_NE(at, std::string::npos);
        if (at != std::string::npos) {
            EXPECT_EQ(
                std::sscanf(text.c_str() + at, "IModelImplRCFactory Used=%u, UnUsed=%u,total=%u",
                            &line.used, &line.unused, &line.total),
                3);
        }
        return line;
    };
    const Line before = modelLine();
    const std::string name = ZelDemo::HostModelName("models/textured_cube.dm3");
    ZelI::IModel* first = Render()->CreateModel(name.c_str(), 0);
    ZelI::IModel* second = Render()->CreateModel(name.c_str(), 0);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    const Line held = modelLine();
    EXPECT_EQ(held.used, before.used + 2);
    ASSERT_GT(held.used + held.unused, 0u);
    EXPECT_EQ(held.total % (held.used + held.unused), 0u) << "whole wrappers";
    EXPECT_GT(held.total, 0u);
    first->Release();
    second->Release();
    const Line released = modelLine();
    EXPECT_EQ(released.used, before.used);
    EXPECT_EQ(released.used + released.unused, held.used + held.unused) << "kept for reuse";
}

// A vertex buffer the device has no memory for logs what every manager holds and the vertex
// buffers' count and bytes.
TEST_F(RenderSceneOpsTest, RunningOutOfVideoMemoryLogsTheResourcesAndVertexBuffers) {
    ZelI::IModel* cube =
        Render()->CreateModel(ZelDemo::HostModelName("models/textured_cube.dm3").c_str(), 0);
    ASSERT_NE(cube, nullptr);
    Render()->RenderScene(cube);  // its vertex buffers are made for its first draw
    EXPECT_EQ(Log().find("Total VertexBuffer Count : "), std::string::npos);
    // No model's vertices fit any more; the adapter is given back whatever happens below.
    struct AdapterBack {
        ~AdapterBack() { SoftAdapter::Restore(); }
    } adapterBack;
    SoftAdapter::Current().textureMemoryBytes = 64;
    ZelI::IModel* lit =
        Render()->CreateModel(ZelDemo::HostModelName("models/lit_cube.dm3").c_str(), 0);
    const std::string log = Log();
    const std::size_t at = log.find("Total VertexBuffer Count : ");
    ASSERT_NE(at, std::string::npos);
    unsigned count = 0, bytes = 0, kilobytes = 0;
    ASSERT_EQ(std::sscanf(log.c_str() + at, "Total VertexBuffer Count : %u \nSize: %u Byte,%u KB",
                          &count, &bytes, &kilobytes),
              3);
    EXPECT_GE(count, 1u) << "the drawn cube's";
    EXPECT_GT(bytes, 0u);
    EXPECT_EQ(kilobytes, bytes >> 10);
    const std::size_t total = log.rfind("资源大小 total=", at);
    ASSERT_NE(total, std::string::npos) << "the resource lines come first";
    EXPECT_NE(log.rfind("textured_cube", total), std::string::npos)
        << "the geometry manager's dump names the loaded cube";
    if (lit)
        lit->Release();
    cube->Release();
}

// Ctrl+F9, read by the device check of each frame, writes the resource and the instance report
// once per press.
TEST_F(RenderSceneOpsTest, CtrlF9WritesBothReportsOncePerPress) {
    const fs::path reports = fs::current_path() / "ResInfo";
    fs::create_directories(reports);
    const auto count = [&](const std::string& prefix) {
        int n = 0;
        for (const auto& entry : fs::directory_iterator(reports))
            n += entry.path().filename().string().rfind(prefix, 0) == 0;
        return n;
    };
    std::ofstream("EngineConfig.txt") << "\r\n";
    Config()->Reload("EngineConfig.txt");
    ASSERT_TRUE(Config()->IsConfigLoaded()) << "the keys are read once a configuration is";
    const auto frame = [&] {
        Render()->FrameBegin();
        Render()->FrameEnd();
    };
    ResetKeyboardState();
    struct Step {
        const char* what;
        bool control, f9;
        int written;  // reports of each kind so far
    };
    const Step steps[] = {
        {"F9 alone", false, true, 0},    {"released", false, false, 0},
        {"Ctrl+F9", true, true, 1},      {"still held", true, true, 1},
        {"F9 released", true, false, 1}, {"pressed again", true, true, 2},
    };
    for (const Step& step : steps) {
        SetKeyDown(VK_CONTROL, step.control);
        SetKeyDown(VK_F9, step.f9);
        frame();
        EXPECT_EQ(count("ResInfo_"), step.written) << step.what;
        EXPECT_EQ(count("Instance_"), step.written) << step.what;
    }
    ResetKeyboardState();
}

// ---- The transform tree -----------------------------------------------------------------------

// A model hung under another is where its new parent puts it from that moment (its world position
// and matrix), without waiting for the next frame's update.
TEST_F(RenderSceneOpsTest, AModelHungUnderAnotherIsWhereItsNewParentPutsIt) {
    const std::string name = ZelDemo::HostModelName("models/textured_cube.dm3");
    ZelI::IModel* parent = Render()->CreateModel(name.c_str(), 0);
    ZelI::IModel* child = Render()->CreateModel(name.c_str(), 0);
    ASSERT_NE(parent, nullptr);
    ASSERT_NE(child, nullptr);
    const float there[3] = {5, 0, 0}, offset[3] = {1, 0, 0};
    parent->SetPosition(there);
    child->SetPosition(offset);
    // The host's frame has brought both up to date.
    parent->Update();
    child->Update();
    float at[3] = {};
    ASSERT_NEAR(child->GetPosition(at)[0], 1.0f, 1e-5f);

    child->AttachTo(parent);
    EXPECT_NEAR(child->GetPosition(at)[0], 6.0f, 1e-5f);
    EXPECT_NEAR(child->GetWorldMatrix()[3], 6.0f, 1e-5f);
    // Updating the child again in the same frame changes nothing of that.
    child->Update();
    EXPECT_NEAR(child->GetPosition(at)[0], 6.0f, 1e-5f);
    child->Release();
    parent->Release();
}

}  // namespace
}  // namespace ZelTest
