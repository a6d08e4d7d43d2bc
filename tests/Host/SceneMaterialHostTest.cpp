// What a host's calls on scene objects and materials show in the frame: a particle run drawn once,
// a hidden model neither drawn nor picked, a colour the host sets in the pixels, a material the
// frame holds kept alive under any call made inside it, a material rebuilt from its own
// definition equal to the library's, and a skinned model loaded whole beside a stray ".ch2".
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Core/GlobalConfigManager.h"
#include "Core/RCInterfaceCarrier.h"
#include "Entity/Material/Material.h"
#include "Entity/Material/MaterialManager.h"
#include "Entity/Material/Pass.h"
#include "Interface/IActor.h"
#include "Interface/IBillboard.h"
#include "Interface/IGeometry.h"
#include "Interface/IGlobalEnvironment.h"
#include "Interface/ILight.h"
#include "Interface/IMatProxy.h"
#include "Interface/IMatProxyTable.h"
#include "Interface/IModel.h"
#include "Interface/IParticleVB.h"
#include "Interface/IProxyFactory.h"
#include "Interface/IShader.h"
#include "Interface/ITexture.h"
#include "demo/DemoDataTree.h"
#include "fixtures/MaterialXmlFixtures.h"
#include "modelgen/Dm2File.h"
#include "modelgen/ModelFiles.h"
#include "modelgen/Recipes.h"
#include "tests/Host/HostWindowFixture.h"
#include "tests/Host/LibraryCubeFile.h"

namespace ZelTest {
namespace {

constexpr const char* kChecker = "../resources/textures/checker.png";

std::intptr_t Word(const void* pointer) {
    return reinterpret_cast<std::intptr_t>(pointer);
}

// The window of 64 x 48 looks down -z from z = 6 onto the origin, over a black backdrop.
class SceneMaterialHostTest : public OpenWindowTest {
protected:
    SceneMaterialHostTest() {
        G()->GetConfigManager()->SetValue(59, 1);  // material libraries switched on
        SetView();
        SetBackdrop(0, 0, 0);
    }

    // A library of one textured material of that name, loaded; its wrapper.
    ZelI::IMaterial* LibraryMaterial(const std::string& name, bool blended) {
        const std::string file = "../resources/" + name + ".xml";
        std::ofstream(file, std::ios::binary) << ZelFixtures::WriteMaterialLibrary(
            {ZelFixtures::TexturedMaterial(name, kChecker, blended)});
        EXPECT_TRUE(Render()->LoadMaterialLib(file.c_str(), 0));
        return Render()->FindMaterial(name.c_str());
    }
    // A cube model of one mesh in a material only the library beside it defines.
    ZelI::IModel* CubeIn(const std::string& material, bool blended) {
        const std::string file = SaveLibraryCube(
            "../resources/cube_" + material, material,
            ZelFixtures::WriteMaterialLibrary(
                {ZelFixtures::TexturedMaterial(material, kChecker, blended)}));
        ZelI::IModel* model = Render()->CreateModel(file.c_str(), 0);
        if (model)
            model->Update();
        return model;
    }
    void TearDown() override {
        for (ZelI::IParticleVB* vb : buffers_) vb->Release();
        OpenWindowTest::TearDown();
    }
    // A particle buffer of four particles, written once; given back when the test ends.
    ZelI::IParticleVB* ParticleBuffer() {
        ZelI::IParticleVB* vb = Render()->CreateParticleVB();
        EXPECT_NE(vb, nullptr);
        if (!vb)
            return nullptr;
        buffers_.push_back(vb);
        EXPECT_TRUE(vb->BuildVertexStream(4));
        EXPECT_NE(vb->Lock(16), nullptr);
        vb->Unlock(16);
        return vb;
    }
    void Run(ZelI::IParticleVB* vb, ZelI::IMaterial* material) {
        static const float lo[3] = {-1, -1, -1}, hi[3] = {1, 1, 1};
        Render()->SetParticleInstance(Word(vb), Word(lo), Word(hi), 4, 0, Word(material));
    }
    std::vector<std::uint32_t> Pixels() {
        std::vector<std::uint32_t> pixels;
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) pixels.push_back(Window()->Pixel(x, y));
        return pixels;
    }
    static int Lit(const std::vector<std::uint32_t>& pixels) {
        int lit = 0;
        for (std::uint32_t pixel : pixels) lit += (pixel & 0xFFFFFFu) != 0 ? 1 : 0;
        return lit;
    }
    // Whether a ray pick at the window's centre hits the object.
    bool PickedAtCentre(ZelI::IMoveObject* object) {
        const int rect[4] = {32, 24, 32, 24};
        int nearest = 1;
        if (Render()->SelectInRect(rect, &nearest) != 1)
            return false;
        Render()->TestObject(object, 7);
        void* results[2] = {};
        return Render()->GetSelectResults(results, 2) == 1;
    }

private:
    std::vector<ZelI::IParticleVB*> buffers_;  // made by ParticleBuffer
};

// ---- Particle runs ----------------------------------------------------------------------------

// A run given after the frame's pipes were cleaned is handed back when the next frame begins,
// whichever group its material filed it in: each run given in a frame is drawn once there.
TEST_F(SceneMaterialHostTest, ARunGivenBetweenFramesIsNotDrawnAgainOverTheNextFramesRun) {
    ZelI::IParticleVB* vb = ParticleBuffer();
    ASSERT_NE(vb, nullptr);
    for (const bool blended : {false, true}) {
        ZelI::IMaterial* material = LibraryMaterial(blended ? "spark_glass" : "spark_solid", blended);
        ASSERT_NE(material, nullptr);
        // One frame; `early` gives a run in its pipe, `late` one after every clear. Answers the
        // frame's draw calls.
        const auto frame = [&](bool early, bool late) {
            const ULONGLONG before = DrawCalls();
            PipeFrame([] {}, nullptr, [&] {
                if (early)
                    Run(vb, material);
            });
            if (late)
                Run(vb, material);
            return DrawCalls() - before;
        };
        const ULONGLONG once = frame(true, false);
        ASSERT_GT(once, 0u) << blended;
        EXPECT_EQ(frame(false, true), 0u) << blended;
        EXPECT_EQ(frame(true, false), once) << blended << ": the late run is not drawn with it";
        EXPECT_EQ(frame(false, false), 0u) << blended;
    }
}

// A plain pipe the host fills and processes between frames belongs to the next frame: handing
// back the runs the last frame was given takes none of that pipe's pieces with them, whether the
// last frame gave a run or not, and whatever group the run's material filed it in.
TEST_F(SceneMaterialHostTest, APipeProcessedBetweenFramesKeepsItsPiecesWhenTheRunsGoBack) {
    ZelI::IModel* cube = CubeIn("between_cube", false);
    ASSERT_NE(cube, nullptr);
    ZelI::IParticleVB* vb = ParticleBuffer();
    ASSERT_NE(vb, nullptr);
    PipeFrame([&] { Render()->PushToPipe(cube); });
    const std::vector<std::uint32_t> whole = Pixels();
    ASSERT_GT(Lit(whole), 100);
    const struct {
        const char* what;
        const char* material;  // the run's material in the frame before, or none
        bool blended;
    } rows[] = {
        {"after a frame without a run", nullptr, false},
        {"after a frame given a solid run", "between_spark", false},
        {"after a frame given a blended run", "between_glass", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ZelI::IMaterial* material =
            row.material ? LibraryMaterial(row.material, row.blended) : nullptr;
        PipeFrame([] {}, nullptr, [&] {
            if (material) {
                Run(vb, material);
            }
        });
        Render()->PushNewPipe(0, 0, 0, 0, 0);
        Render()->PushToPipe(cube);
        Render()->ProcessCurrentPipe();
        Render()->FrameBegin();
        Render()->Clear();
        Render()->RenderPushedPipes();
        Render()->CleanPushedObjsAndSubModels();
        EndFrameAfterThePipes();
        const std::vector<std::uint32_t> drawn = Pixels();
        EXPECT_TRUE(drawn == whole) << Lit(drawn) << " pixels lit, " << Lit(whole)
                                    << " in the frame whose own pipe held the cube";
    }
    cube->Release();
}

// The effects' render object draws into the first object's frame: its frame calls, made between
// processing the first object's pipe and drawing it, leave that pipe, the run it was given and
// the blended pieces to be drawn as queued.
TEST_F(SceneMaterialHostTest, TheEffectObjectsFrameCallsLeaveTheQueuedPipeDrawn) {
    ZelI::IModel* cube = CubeIn("eff_cube", false);
    ASSERT_NE(cube, nullptr);
    ZelI::IParticleVB* vb = ParticleBuffer();
    ASSERT_NE(vb, nullptr);
    ZelI::IMaterial* material = LibraryMaterial("eff_spark", false);
    ASSERT_NE(material, nullptr);
    ZelI::IMaterial* glass = LibraryMaterial("eff_glass", true);
    ASSERT_NE(glass, nullptr);
    ZelI::IRender* eff = Render()->GetEffRender();
    ASSERT_NE(eff, nullptr);
    const auto frame = [&](const std::function<void()>& inside) {
        const ULONGLONG before = DrawCalls();
        PipeFrame([&] { Render()->PushToPipe(cube); }, nullptr, [&] {
            Run(vb, material);
            Run(vb, glass);
            inside();
        });
        return std::make_pair(Pixels(), DrawCalls() - before);
    };
    const auto queued = frame([] {});
    ASSERT_GT(Lit(queued.first), 100);
    const struct {
        const char* what;
        std::function<void()> call;
    } rows[] = {
        {"FrameBegin", [&] { eff->FrameBegin(); }},
        {"FrameBegin and FrameEnd", [&] {
             eff->FrameBegin();
             eff->FrameEnd();
         }},
        {"a whole frame", [&] {
             eff->FrameBegin();
             eff->FrameEnd();
             eff->SwapBuffer();
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const auto drawn = frame(row.call);
        EXPECT_TRUE(drawn.first == queued.first)
            << Lit(drawn.first) << " pixels lit, " << Lit(queued.first) << " as queued";
        EXPECT_EQ(drawn.second, queued.second) << "draw calls";
    }
    cube->Release();
}

// A run given between frames, in a material the host lets go of: when the next frame hands the
// run back and the host's collection at the start of that frame takes the
// material away, nothing of the run stays in the frame's pipes to be sorted or drawn with that
// material (AddressSanitizer), and the frame draws what its own pipe queued.
TEST_F(SceneMaterialHostTest, ARunHandedBackWithItsMaterialLeavesTheNextFramesPipeAlone) {
    ZelI::IModel* cube = CubeIn("gone_cube", false);
    ASSERT_NE(cube, nullptr);
    ZelI::IParticleVB* vb = ParticleBuffer();
    ASSERT_NE(vb, nullptr);
    const auto push = [&] { Render()->PushToPipe(cube); };
    PipeFrame(push);
    const std::vector<std::uint32_t> whole = Pixels();
    ASSERT_GT(Lit(whole), 100);
    const struct {
        const char* what;
        const char* material;
        bool blended;
        bool released;  // the host's wrapper released between the frames
    } rows[] = {
        {"solid run", "gone_spark", false, false},
        {"solid run, wrapper released", "gone_spark_released", false, true},
        {"blended run", "gone_glass", true, false},
        {"blended run, wrapper released", "gone_glass_released", true, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ZelI::IMaterial* material = LibraryMaterial(row.material, row.blended);
        ASSERT_NE(material, nullptr);
        PipeFrame([] {});
        Run(vb, material);
        if (row.released) {
            material->Release();
        }
        OpenedPipesFrame({{0, 0}}, push, {}, [this] { Render()->RemoveAllMaterials(); });
        const std::vector<std::uint32_t> drawn = Pixels();
        EXPECT_TRUE(drawn == whole) << Lit(drawn) << " pixels lit, " << Lit(whole)
                                    << " in the frame of the cube alone";
    }
    vb->Release();
    cube->Release();
}

// ---- Hidden models ----------------------------------------------------------------------------

// The tool's environment tells the library of a lost and reset device between ProcessCurrentPipe
// and RenderPushedPipes: a run queued before it draws the particles the host wrote, as the frame
// without the reset does, and the buffer takes the host's writes after it.
TEST_F(SceneMaterialHostTest, ARunQueuedBeforeADeviceResetInsideTheFrameDrawsAsQueued) {
    ZelI::IMaterial* material = LibraryMaterial("spark_reset", false);
    ASSERT_NE(material, nullptr);
    ZelI::IParticleVB* vb = Render()->CreateParticleVB();
    ASSERT_NE(vb, nullptr);
    ASSERT_TRUE(vb->BuildVertexStream(4));
    // Four white particles around the origin, each a square of one metre facing the camera.
    const auto write = [vb] {
        auto* v = static_cast<float*>(vb->Lock(16));
        if (!v)
            return false;
        static constexpr float kCorner[4][2] = {{-1, -1}, {-1, 1}, {1, 1}, {1, -1}};
        static constexpr float kAt[4][2] = {
            {-0.6f, -0.6f}, {-0.6f, 0.6f}, {0.6f, 0.6f}, {0.6f, -0.6f}};
        for (const auto& at : kAt)
            for (const auto& corner : kCorner) {
                const float vertex[9] = {
                    at[0] + 0.5f * corner[0], at[1] + 0.5f * corner[1], 0.0f, 1, 1, 1, 1,
                    0.5f + 0.5f * corner[0],  0.5f - 0.5f * corner[1]};
                v = std::copy_n(vertex, 9, v);
            }
        vb->Unlock(16);
        return true;
    };
    ASSERT_TRUE(write());
    ProxyFactoryPtr factory(CreateIProxyFactory());
    ZelI::IGlobalEnvironment* env = factory->GetGlobalEnvironment();
    const auto frame = [&](bool reset) {
        PipeFrame([] {}, nullptr, [&] {
            Run(vb, material);
            if (reset) {
                env->OnLostDevice();
                env->OnResetDevice();
            }
        });
        return Pixels();
    };
    const std::vector<std::uint32_t> alone = frame(false);
    ASSERT_GT(Lit(alone), 0);
    const std::vector<std::uint32_t> reset = frame(true);
    EXPECT_TRUE(reset == alone) << "the run drawn after the reset: " << Lit(reset)
                                << " pixels lit, " << Lit(alone) << " without it";
    ASSERT_TRUE(write());
    const std::vector<std::uint32_t> after = frame(false);
    EXPECT_TRUE(after == alone) << "the buffer written after the reset: " << Lit(after)
                                << " pixels lit, " << Lit(alone) << " before";
    vb->Release();
}

TEST_F(SceneMaterialHostTest, AHiddenModelIsNeitherDrawnNorPicked) {
    ZelI::IModel* cube = CubeIn("hide_me", false);
    ASSERT_NE(cube, nullptr);
    const auto shown = [&] {
        PipeFrame([&] { Render()->PushToPipe(cube); });
        return Lit(Pixels());
    };
    const int drawn = shown();
    ASSERT_GT(drawn, 0);
    ASSERT_TRUE(PickedAtCentre(cube));
    cube->Hide();
    EXPECT_FALSE(cube->IsShown());
    EXPECT_EQ(shown(), 0);
    EXPECT_FALSE(PickedAtCentre(cube));
    cube->Show();
    EXPECT_EQ(shown(), drawn);
    EXPECT_TRUE(PickedAtCentre(cube));
    cube->Release();
}

// A model or an actor the host hid is drawn by no pipe, also when it is pushed with the camera:
// the frame is the frame without it, and showing it again draws it as before.
TEST_F(SceneMaterialHostTest, AHiddenObjectPushedWithTheCameraIsNotDrawn) {
    WriteActorRecipe();
    ZelI::ILight* lamp = Render()->CreateLight(1);
    ASSERT_NE(lamp, nullptr);
    const float lampAt[3] = {1.5f, -2.5f, 2.5f}, white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    lamp->SetPosition(lampAt);
    lamp->SetDiffuse(white);
    lamp->SetRange(30.0f);
    struct Case {
        const char* what;
        ZelI::IModel* object;
        HostView view;
        ZelI::ILight* pipe;  // null: a plain pipe
    };
    ZelI::IModel* cube = CubeIn("hidden_with_camera", false);
    ZelI::IActor* actor = CreateRecipeActor();
    ASSERT_NE(cube, nullptr);
    ASSERT_NE(actor, nullptr);
    actor->UpdateFrame(0.0f);
    const Case cases[] = {
        {"a model", cube, HostView{}, nullptr},
        {"an actor", actor,
         HostView{.eye = {0.9f, -1.9f, 1.2f}, .at = {0.0f, 0.0f, 0.85f}, .up = {0, 0, 1}}, lamp},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetView(c.view);
        const auto frame = [&](ZelI::IModel* pushed) {
            PipeFrame([&] { Render()->PushNodeWithCamera(pushed); }, c.pipe);
            return Pixels();
        };
        const std::vector<std::uint32_t> empty = frame(nullptr);
        const std::vector<std::uint32_t> shown = frame(c.object);
        ASSERT_NE(shown, empty) << "the frame shows it";
        c.object->Hide();
        EXPECT_EQ(frame(c.object), empty);
        c.object->Show();
        EXPECT_EQ(frame(c.object), shown);
    }
    actor->Release();
    cube->Release();
    lamp->Release();
}

// ---- Colours the host sets --------------------------------------------------------------------

// A billboard's colour multiplies what its material draws.
TEST_F(SceneMaterialHostTest, ABillboardsColourTintsItsPixels) {
    ZelI::IMaterial* board = LibraryMaterial("board", false);
    ASSERT_NE(board, nullptr);
    ZelI::IBillboard* billboard = Render()->CreateNamedBillBoard("board", 0);
    ASSERT_NE(billboard, nullptr);
    billboard->SetMaterial(board);
    billboard->SetSize(3.0f, 3.0f);
    billboard->UpdateFrame(0.0f);
    const auto frame = [&](std::uint32_t abgr) {
        billboard->SetColor(abgr);
        PipeFrame([&] { Render()->PushToPipe(billboard); });
        return Pixels();
    };
    const std::vector<std::uint32_t> white = frame(0xFFFFFFFFu);
    ASSERT_GT(Lit(white), 0);
    struct Case {
        const char* what;
        std::uint32_t abgr;
        std::uint32_t keptChannels;  // the mask of the white frame's channels left (0x00RRGGBB)
    };
    for (const Case& c : {Case{"red", 0xFF0000FFu, 0xFF0000u}, Case{"green", 0xFF00FF00u, 0x00FF00u},
                          Case{"black", 0xFF000000u, 0u}}) {
        const std::vector<std::uint32_t> tinted = frame(c.abgr);
        int wrong = 0;
        for (std::size_t i = 0; i < white.size(); ++i)
            wrong += (tinted[i] & 0xFFFFFFu) != (white[i] & c.keptChannels) ? 1 : 0;
        EXPECT_EQ(wrong, 0) << c.what;
    }
    billboard->Release();
}

// A copy of a model draws with the colours the host gave the model before it was copied: the
// tint, the highlight and the colour shift.
TEST_F(SceneMaterialHostTest, ACopyDrawsWithTheColoursGivenToItsSource) {
    const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    struct Case {
        const char* what;
        std::function<void(ZelI::IModel&)> give;
    };
    const Case cases[] = {
        {"a tint", [](ZelI::IModel& m) { m.SetDiffuseColor(0xFFFF0000u); }},
        {"a highlight", [&red](ZelI::IModel& m) { m.SetHighlight(red, true); }},
        {"a colour shift", [](ZelI::IModel& m) { m.SetShiftColor(0.0f, 0.0f, 1.0f, 1.0f, 1.0f); }},
    };
    const auto drawn = [this](ZelI::IModel* model) {
        PipeFrame([&] { Render()->PushToPipe(model); });
        return Pixels();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZelI::IModel* source = CubeIn("copied_looks", false);
        ASSERT_NE(source, nullptr);
        const std::vector<std::uint32_t> plain = drawn(source);
        c.give(*source);
        const std::vector<std::uint32_t> given = drawn(source);
        ASSERT_GT(Lit(given), 0);
        ASSERT_NE(given, plain) << "the colour shows on the source";
        ZelI::IModel* copy = source->Clone();
        ASSERT_NE(copy, nullptr);
        copy->Update();
        EXPECT_EQ(drawn(copy), given);
        copy->Release();
        source->Release();
    }
}

// ---- What the frame holds ---------------------------------------------------------------------

// A call made between processing the pipe and drawing it that gives back, unpins, collects or
// reloads the material the frame queued: the frame draws what it queued, as it would have without
// the call, and nothing is freed under it (AddressSanitizer).
TEST_F(SceneMaterialHostTest, AMaterialLetGoInsideTheFrameLivesUntilTheFrameLetsGo) {
    ZelI::IParticleVB* vb = ParticleBuffer();
    ASSERT_NE(vb, nullptr);
    struct Case {
        const char* what;
        bool particles;  // a particle run in the material, else a cube model in it
        bool blended;
        std::function<void(ZelI::IMaterial*, ZelI::IModel*)> inside;
    };
    const auto release = [](ZelI::IMaterial* m, ZelI::IModel*) { m->Release(); };
    const auto unpin = [](ZelI::IMaterial* m, ZelI::IModel*) { m->Unpin(); };
    const auto removeAll = [this](ZelI::IMaterial*, ZelI::IModel*) {
        Render()->RemoveAllMaterials();
    };
    const auto reloadAll = [this](ZelI::IMaterial*, ZelI::IModel*) {
        Render()->ReloadAllMaterials();
    };
    const auto swapThenRemoveAll = [this](ZelI::IMaterial*, ZelI::IModel* model) {
        model->SetMaterial(Render()->FindMaterial("Default"));
        Render()->RemoveAllMaterials();
    };
    const auto clearThen = [](std::function<void(ZelI::IMaterial*, ZelI::IModel*)> then) {
        return [then](ZelI::IMaterial* m, ZelI::IModel* model) {
            m->SetPassTexture(0, 0, nullptr);
            then(m, model);
        };
    };
    const Case cases[] = {
        {"particles, wrapper released", true, true, release},
        {"particles, a stage cleared and the wrapper released", true, true, clearThen(release)},
        {"model, a stage cleared, the material swapped and every material removed", false,
         false, clearThen(swapThenRemoveAll)},
        {"particles, wrapper released (opaque)", true, false, release},
        {"particles, unpinned to one reference", true, true, unpin},
        {"particles, every material removed", true, true, removeAll},
        {"particles, every material reloaded", true, true, reloadAll},
        {"model, material swapped and every material removed", false, true, swapThenRemoveAll},
        {"model, material swapped and every material removed (opaque)", false, false,
         swapThenRemoveAll},
        {"model, every material reloaded", false, true, reloadAll},
    };
    int serial = 0;
    for (const Case& c : cases) {
        const std::string name = "held" + std::to_string(serial++);
        ZelI::IModel* model = c.particles ? nullptr : CubeIn(name, c.blended);
        ZelI::IMaterial* material = c.particles ? LibraryMaterial(name, c.blended)
                                                : Render()->FindMaterial(name.c_str());
        ASSERT_NE(material, nullptr) << c.what;
        material->Pin();
        const auto push = [&] {
            if (model)
                Render()->PushToPipe(model);
        };
        const auto queue = [&] {
            if (c.particles)
                Run(vb, material);
        };
        const ULONGLONG before = DrawCalls();
        PipeFrame(push, nullptr, queue);
        const ULONGLONG expected = DrawCalls() - before;
        const std::vector<std::uint32_t> pixels = Pixels();
        ASSERT_GT(expected, 0u) << c.what;

        const ULONGLONG from = DrawCalls();
        PipeFrame(push, nullptr, [&] {
            queue();
            c.inside(material, model);
        });
        EXPECT_EQ(DrawCalls() - from, expected) << c.what;
        EXPECT_EQ(Pixels(), pixels) << c.what;
        PipeFrame(push);  // and the frames after it go on
        if (model)
            model->Release();
    }
}

// A material given a definition of another shape while the frame holds its passes (between
// ProcessCurrentPipe and RenderPushedPipes): the frame draws the passes it queued as they were
// made, with the program they were made for, and the next frame draws the new definition.
TEST_F(SceneMaterialHostTest, AMaterialRedefinedInsideTheFrameDrawsThereAsQueued) {
    const auto legacy = [](const std::string& name, std::size_t passes, bool textured) {
        ZelFixtures::LegacyShader shader =
            textured ? ZelFixtures::TexturedLegacyShader(name, "../resources/textures/glass.png")
                     : ZelFixtures::LegacyShader{};
        shader.name = name;
        shader.shaderType = "unlit";
        shader.passes.resize(passes);
        return shader;
    };
    struct Case {
        const char* what;
        std::size_t passes;
        bool textured;
        bool throughProxy;  // IMatProxy::ApplyXmlText of the element, else LoadFromXmlText
    };
    const Case cases[] = {
        {"LoadFromXmlText: one untextured pass", 1, false, false},
        {"LoadFromXmlText: two untextured passes", 2, false, false},
        {"LoadFromXmlText: one pass of another texture", 1, true, false},
        {"ApplyXmlText: one untextured pass", 1, false, true},
        {"ApplyXmlText: two untextured passes", 2, false, true},
    };
    int serial = 0;
    for (const Case& c : cases) {
        const std::string name = "redefined" + std::to_string(serial++);
        ZelI::IModel* model = CubeIn(name, false);
        ASSERT_NE(model, nullptr) << c.what;
        ZelI::IMaterial* material = model->GetMaterial(0);
        ASSERT_NE(material, nullptr) << c.what;
        ZelI::IMatProxyTable* table = model->CreateMatProxyTable();
        ASSERT_NE(table, nullptr) << c.what;
        const ZelFixtures::LegacyShader shader = legacy(name, c.passes, c.textured);
        ZelFixtures::LegacyLibrary library;
        library.shaders = {shader};
        const std::string libraryText = ZelFixtures::WriteLegacyLibrary(library);
        const std::string shaderText =
            ZelFixtures::WriteXmlText(ZelFixtures::LegacyShaderElement(shader));
        const auto push = [&] { Render()->PushToPipe(model); };

        const ULONGLONG before = DrawCalls();
        PipeFrame(push);
        const ULONGLONG expected = DrawCalls() - before;
        const std::vector<std::uint32_t> pixels = Pixels();
        ASSERT_GT(Lit(pixels), 0) << c.what;

        const ULONGLONG from = DrawCalls();
        PipeFrame(push, nullptr, [&] {
            if (c.throughProxy) {
                EXPECT_EQ(table->GetAt(0)->ApplyXmlText(shaderText.c_str()), 1) << c.what;
            } else {
                EXPECT_TRUE(material->LoadFromXmlText(libraryText.c_str(), name.c_str()))
                    << c.what;
            }
        });
        EXPECT_EQ(DrawCalls() - from, expected) << c.what;
        const std::vector<std::uint32_t> drawn = Pixels();
        int differing = 0;
        for (std::size_t i = 0; i < pixels.size(); ++i) differing += drawn[i] != pixels[i] ? 1 : 0;
        EXPECT_EQ(differing, 0) << c.what;
        EXPECT_EQ(material->GetPassCount(), c.passes) << c.what;

        // The next frame draws the new definition.
        const ULONGLONG next = DrawCalls();
        PipeFrame(push);
        EXPECT_EQ(DrawCalls() - next, expected * c.passes) << c.what;
        table->Release();
        model->Release();
    }
}

// A texture the host sets on a pass while the frame holds that pass leaves the frame as queued;
// the frames after it draw the new texture.
TEST_F(SceneMaterialHostTest, APassTextureSetInsideTheFrameShowsFromTheNextFrame) {
    ZelI::IModel* model = CubeIn("retextured", false);
    ASSERT_NE(model, nullptr);
    ZelI::IMaterial* material = model->GetMaterial(0);
    ASSERT_NE(material, nullptr);
    const std::string file = "../resources/retexture_glass.xml";
    std::ofstream(file, std::ios::binary) << ZelFixtures::WriteMaterialLibrary(
        {ZelFixtures::TexturedMaterial("retexture_glass", "../resources/textures/glass.png",
                                       false)});
    ASSERT_TRUE(Render()->LoadMaterialLib(file.c_str(), 0));
    ZelI::IMaterial* glass = Render()->FindAndLoadMaterial("retexture_glass");
    ASSERT_NE(glass, nullptr);
    glass->Pin();
    ZelI::ITexture* texture = glass->GetPassTexture(0, 0);
    ASSERT_NE(texture, nullptr);
    const auto push = [&] { Render()->PushToPipe(model); };
    const auto differing = [](const std::vector<std::uint32_t>& a,
                              const std::vector<std::uint32_t>& b) {
        int count = 0;
        for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) count += a[i] != b[i] ? 1 : 0;
        return count;
    };
    PipeFrame(push);
    const std::vector<std::uint32_t> queued = Pixels();
    ASSERT_GT(Lit(queued), 0);
    PipeFrame(push, nullptr, [&] { material->SetPassTexture(0, 0, texture); });
    EXPECT_EQ(differing(Pixels(), queued), 0);
    EXPECT_EQ(material->GetPassTexture(0, 0), texture);
    PipeFrame(push);
    EXPECT_GT(differing(Pixels(), queued), 0);
    glass->Unpin();
    model->Release();
}

// A stage the host clears while the frame holds its pass leaves that frame as queued; the frames
// after it draw as those of a twin material whose stage was cleared between frames.
TEST_F(SceneMaterialHostTest, AStageClearedInsideTheFrameDrawsAfterItAsOneClearedBetweenFrames) {
    ZelI::IModel* inside = CubeIn("cleared_inside", false);
    ZelI::IModel* between = CubeIn("cleared_between", false);
    ASSERT_NE(inside, nullptr);
    ASSERT_NE(between, nullptr);
    const auto drawn = [&](ZelI::IModel* model,
                           const std::function<void()>& processed = {}) {
        PipeFrame([&] { Render()->PushToPipe(model); }, nullptr, processed);
        return Pixels();
    };
    const std::vector<std::uint32_t> textured = drawn(inside);
    ASSERT_GT(Lit(textured), 0);
    ASSERT_EQ(drawn(between), textured);
    between->GetMaterial(0)->SetPassTexture(0, 0, nullptr);
    const std::vector<std::uint32_t> cleared = drawn(between);
    ASSERT_NE(cleared, textured);
    EXPECT_EQ(drawn(inside, [&] { inside->GetMaterial(0)->SetPassTexture(0, 0, nullptr); }),
              textured);
    EXPECT_EQ(inside->GetMaterial(0)->GetPassTextureCount(0), 0u);
    EXPECT_EQ(drawn(inside), cleared);
    inside->Release();
    between->Release();
}

// ---- Materials rebuilt from their own definition ----------------------------------------------

// A library material of sort key 40 and gloss 3; LoadFromXmlText of the library's text, and
// ApplyXmlText and CopyFrom of its element through a model's proxies, make materials equal to it.
TEST_F(SceneMaterialHostTest, AMaterialRebuiltFromItsDefinitionEqualsTheLibrarys) {
    ZelFixtures::LegacyShader shader;
    shader.name = "keyed";
    shader.gloss = "3";
    shader.renderEnv = "light";
    shader.passes.resize(1);
    shader.passes[0].attributes = {{"SORT_KEY", "40"}};
    shader.passes[0].stages.resize(1);
    ZelFixtures::LegacyLibrary library;
    library.shaders.push_back(shader);
    const std::string libraryText = ZelFixtures::WriteLegacyLibrary(library);
    const std::string shaderText =
        ZelFixtures::WriteXmlText(ZelFixtures::LegacyShaderElement(shader));
    std::ofstream("../resources/keyed.xml", std::ios::binary) << libraryText;
    ASSERT_TRUE(Render()->LoadMaterialLib("../resources/keyed.xml", 0));
    const auto* defined = Zel::UnwrapInterface<Zel::Material>(Render()->FindMaterial("keyed"));
    ASSERT_NE(defined, nullptr);
    ASSERT_EQ(defined->GetSortKey(), 40);
    ASSERT_EQ(defined->gloss, 3.0f);

    Zel::MaterialManager& materials = *G()->GetMaterialManager();
    Zel::Material* target = materials.CreateMaterial("fromtext");
    materials.Add(target);
    ZelI::IModel* first = CubeIn("proxied_a", false);
    ZelI::IModel* second = CubeIn("proxied_b", false);
    ASSERT_TRUE(first && second);
    ZelI::IMatProxyTable* firstTable = first->CreateMatProxyTable();
    ZelI::IMatProxyTable* secondTable = second->CreateMatProxyTable();
    ASSERT_TRUE(firstTable && secondTable);
    struct Case {
        const char* what;
        std::function<bool()> rebuild;
        const Zel::Material* rebuilt;
    };
    const Case cases[] = {
        {"IMaterial::LoadFromXmlText",
         [&] { return target->GetInterface()->LoadFromXmlText(libraryText.c_str(), "keyed"); },
         target},
        {"IMatProxy::ApplyXmlText",
         [&] { return firstTable->GetAt(0)->ApplyXmlText(shaderText.c_str()) == 1; },
         Zel::UnwrapInterface<Zel::Material>(first->GetMaterial(0))},
        {"IMatProxy::CopyFrom",
         [&] { return secondTable->GetAt(0)->CopyFrom(firstTable->GetAt(0)) == 1; },
         Zel::UnwrapInterface<Zel::Material>(second->GetMaterial(0))},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(c.rebuild()) << c.what;
        ASSERT_NE(c.rebuilt, nullptr) << c.what;
        ASSERT_EQ(c.rebuilt->GetPassCount(), defined->GetPassCount()) << c.what;
        EXPECT_EQ(c.rebuilt->GetSortKey(), defined->GetSortKey()) << c.what;
        EXPECT_EQ(c.rebuilt->gloss, defined->gloss) << c.what;
        for (std::uint32_t i = 0; i < defined->GetPassCount(); ++i) {
            EXPECT_EQ(c.rebuilt->GetPasses()[i]->sortKey, defined->GetPasses()[i]->sortKey)
                << c.what << " pass " << i;
            EXPECT_EQ(c.rebuilt->GetPasses()[i]->gloss, defined->GetPasses()[i]->gloss)
                << c.what << " pass " << i;
        }
    }
    firstTable->Release();
    secondTable->Release();
    first->Release();
    second->Release();
}

// ---- Skinned models ---------------------------------------------------------------------------

// With binary files preferred, a ".ch2" beside a skinned description holds no model: the model
// made from the description is the one made where no ".ch2" lies (neither folder has a ".ch3").
TEST_F(SceneMaterialHostTest, ASkinnedDescriptionBesideAStrayCh2LoadsWhole) {
    ASSERT_TRUE(G()->GetConfigManager()->PreferBinaryFiles());
    ASSERT_TRUE(std::filesystem::remove("../resources/skinned/skinned.ch3"));
    std::filesystem::copy("../resources/skinned", "../resources/skinned_ref",
                          std::filesystem::copy_options::recursive);
    ZelModelGen::RecipeOptions options;
    options.meshCount = 1;
    EXPECT_TRUE(ZelModelGen::WriteDm2File(ZelModelGen::CubeGeometry(options))
                    .Save("../resources/skinned/skinned.ch2"));
    ZelI::IModel* reference = Render()->CreateModel("../resources/skinned_ref/skinned.chr", 0);
    ASSERT_NE(reference, nullptr);
    ASSERT_NE(reference->GetSkeleton(), nullptr);
    ZelI::IModel* model = Render()->CreateModel("../resources/skinned/skinned.chr", 0);
    ASSERT_NE(model, nullptr);
    EXPECT_NE(model->GetSkeleton(), nullptr);
    EXPECT_EQ(model->GetMaterialCount(), reference->GetMaterialCount());
    ZelI::IGeometry* geometry = model->GetGeometry();
    ZelI::IGeometry* referenceGeometry = reference->GetGeometry();
    ASSERT_TRUE(geometry && referenceGeometry);
    EXPECT_EQ(geometry->GetMeshCount(), referenceGeometry->GetMeshCount());
    EXPECT_GT(geometry->GetMeshCount(), 0u);
    geometry->Release();
    referenceGeometry->Release();
    model->Release();
    reference->Release();
}

// The host gives back more pins than it took, inside the frame that draws a model in the
// material: the unpins past its own pins change nothing, so the model, the frame and the
// manager's list keep the material, and a model made in it later draws as the first one did.
TEST_F(SceneMaterialHostTest, UnpinsBeyondTheHostsPinsLeaveTheMaterialToItsHolders) {
    struct Case {
        const char* what;
        int pins, unpins;
    };
    const Case cases[] = {{"never pinned, unpinned once", 0, 1},
                          {"pinned once, unpinned three times", 1, 3}};
    int serial = 0;
    for (const Case& c : cases) {
        const std::string name = "unpinned" + std::to_string(serial++);
        ZelI::IModel* model = CubeIn(name, false);
        ASSERT_NE(model, nullptr) << c.what;
        ZelI::IMaterial* material = Render()->FindMaterial(name.c_str());
        ASSERT_NE(material, nullptr) << c.what;
        const auto push = [&] { Render()->PushToPipe(model); };
        PipeFrame(push);
        const std::vector<std::uint32_t> pixels = Pixels();
        ASSERT_GT(Lit(pixels), 0) << c.what;
        const std::int32_t held = material->GetRefCount();
        for (int i = 0; i < c.pins; ++i) material->Pin();
        PipeFrame(push, nullptr, [&] {
            for (int i = 0; i < c.unpins; ++i) material->Unpin();
        });
        EXPECT_EQ(Pixels(), pixels) << c.what;
        EXPECT_EQ(material->GetRefCount(), held) << c.what;
        model->Release();
        model = CubeIn(name, false);
        ASSERT_NE(model, nullptr) << c.what;
        EXPECT_NE(Render()->FindMaterial(name.c_str()), nullptr) << c.what;
        PipeFrame(push);
        EXPECT_EQ(Pixels(), pixels) << c.what;
        model->Release();
    }
}

}  // namespace
}  // namespace ZelTest
