// Two frames of generated scenes that must agree: a hidden model draws as no model, and a camera
// the host made and set as the main camera draws as the renderer's own camera placed alike, and
// lamps each drawing the scene in a pipe of its own light it alike in either order. And
// what a host draws beside the scene keeps to the frame it brackets: the stylised look keeps the
// models added to it when the host resets the motion blur (a settings change that lets the
// look's targets go) before closing the bracket. A model hung under another draws as one
// standing where it hangs.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Core/DeviceCaps.h"
#include "Interface/IRenderTarget.h"
#include "Pipeline/ColorStylizedRenderer.h"
#include "tests/Oracle/OracleScene.h"

namespace ZelTest {
namespace {

class SceneKindsTest : public OracleSceneTest {
protected:
    // The pixels of the case's view after its earlier frame, the frame saved when save is given.
    std::vector<std::uint32_t> Frame(const OracleCase& c, const std::string& save = {}) {
        return CaseFrame(c, {}, save);
    }
    // The same frame drawn into a render target of the host's own of the window's size, read
    // back from the target row by row; empty when the target cannot be made.
    std::vector<std::uint32_t> TargetFrame(const OracleCase& c, const std::string& save = {}) {
        Made made = MakeObjects(c);
        ApplyView(c.earlier);
        DrawFrame(made);
        MoveObjects(c, made);
        ApplyView(c.view);
        // The target is made inside a drawn frame, as a host makes it.
        Render()->FrameBegin();
        int width = kWidth, height = kHeight;
        ZelI::IRenderTarget* target = Render()->CreateClientRenderTarget(&width, &height, 0, 0);
        Render()->FrameEnd();
        Render()->SwapBuffer();
        EXPECT_TRUE(target && width == kWidth && height == kHeight);
        DrawFrame(made, nullptr, target);
        std::vector<std::uint32_t> pixels;
        std::int32_t pitch = 0;
        if (const auto* bits = target ? static_cast<const std::uint8_t*>(target->Lock(0, &pitch))
                                      : nullptr) {
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x) {
                    std::uint32_t p = 0;
                    std::memcpy(&p, bits + std::ptrdiff_t(y) * pitch + x * 4, 4);
                    pixels.push_back(p | 0xff000000u);
                }
            target->Unlock();
        }
        if (target && !save.empty())
            target->SaveToFile(save.c_str());
        if (target)
            target->Release();
        Release(made);
        return pixels;
    }
    // Over the seeds' cases (made plainer by plain), the frames first and second draw.
    void ExpectSameFrames(std::uint32_t fixedSeeds, const char* what,
                          const std::function<OracleCase(OracleCase)>& plain,
                          const FrameOf& first, const FrameOf& second) {
        OracleSceneTest::ExpectSameFrames(
            fixedSeeds, what, "/tmp/zel_kinds_seed", plain,
            [](const OracleCase&) { return true; }, first, second);
    }
};

// Each row turns a case into the one whose frame must be the same.
struct SameFrame {
    const char* what;
    std::function<OracleCase(const OracleCase&)> other;
};

TEST_F(SceneKindsTest, EquivalentScenesDrawTheSameFrame) {
    const SameFrame rows[] = {
        {"a hidden model drawn as no model",
         [](const OracleCase& c) {
             OracleCase s = c;
             s.objects.clear();
             for (const OracleObject& o : c.objects)
                 if (!o.hidden)
                     s.objects.push_back(o);
             return s;
         }},
        {"a camera of the host's drawn as the renderer's placed alike",
         [](const OracleCase& c) {
             OracleCase s = c;
             s.earlier.ownCamera = !c.earlier.ownCamera;
             s.view.ownCamera = !c.view.ownCamera;
             return s;
         }},
        {"the lamps' pipes drawn in the other order",
         [](const OracleCase& c) {
             OracleCase s = c;
             std::reverse(s.lamps.begin(), s.lamps.end());
             return s;
         }},
    };
    const FrameOf frame = [this](const OracleCase& c, const std::string& save) {
        return Frame(c, save);
    };
    for (const SameFrame& row : rows)
        ExpectSameFrames(
            8, row.what, [](OracleCase c) { return c; }, frame,
            [&](const OracleCase& c, const std::string& save) {
                return Frame(row.other(c), save);
            });
}

// A model hung under another where it stands once its parent stands at its place draws as the same
// model standing there on its own; a decal made where a hung model stood when it was made is
// left out, as it stays there while the model follows its parent.
TEST_F(SceneKindsTest, AHungModelDrawsAsOneStandingWhereItHangs) {
    const FrameOf frame = [this](const OracleCase& c, const std::string& save) {
        return Frame(c, save);
    };
    OracleSceneTest::ExpectSameFrames(
        3, "a model hung under another and the same model standing on its own",
        "/tmp/zel_kinds_seed",
        [](OracleCase c) {
            for (OracleObject& o : c.objects)
                if (o.attachedTo >= 0)
                    o.decal = false;
            return c;
        },
        [](const OracleCase& c) {
            for (std::size_t i = 0; i < c.objects.size(); ++i) {
                const int parent = c.objects[i].attachedTo;
                if (parent >= 0 && std::size_t(parent) < i &&
                    !c.objects[std::size_t(parent)].hidden)
                    return true;
            }
            return false;
        },
        frame,
        [&](const OracleCase& c, const std::string& save) {
            OracleCase alone = c;
            for (OracleObject& o : alone.objects) o.attachedTo = -1;
            return Frame(alone, save);
        });
}

// A second level of the same file standing far out of view, pushed after the first, changes no
// pixel: each level's blended tiles draw the runs their own level's camera sees, whichever level
// the frame made current.
TEST_F(SceneKindsTest, ASecondLevelOutOfViewChangesNoPixel) {
    const FrameOf frame = [this](const OracleCase& c, const std::string& save) {
        return Frame(c, save);
    };
    OracleSceneTest::ExpectSameFrames(
        6, "a second level far out of view and no second level", "/tmp/zel_kinds_far_level",
        [](OracleCase c) {
            if (c.level && c.secondLevel)
                for (float& at : c.secondLevelAt) at += 500.0f;
            return c;
        },
        [](const OracleCase& c) { return c.level && c.secondLevel; }, frame,
        [&](const OracleCase& c, const std::string& save) {
            OracleCase alone = c;
            alone.secondLevel = false;
            return Frame(alone, save);
        });
}

// A model or a level hung under a parent the host hid is hidden with it: pushed (a level by
// either push), it draws nothing and no pick finds it, while the same one hung under a shown parent draws and
// is picked.
TEST_F(SceneKindsTest, AModelHungUnderAHiddenParentIsNeitherDrawnNorPicked) {
    // Seen from above and in front: the child stands at (1, 0, 0), at the window's centre.
    OracleView v;
    v.at[0] = v.eye[0] = 1.0f;
    v.eye[1] = 8.0f;
    v.eye[2] = 6.0f;
    ApplyView(v);
    const float parentAt[3] = {-3, 0, 0}, offset[3] = {4, 0, 0}, turn[4] = {0, 0, 0, 1};
    struct Row {
        const char* what;
        bool level;
        bool withCamera;  // pushed with PushNodeWithCamera, else PushToPipe
    } const rows[] = {
        {"a model pushed into the pipe", false, false},
        {"a level pushed into the pipe", true, false},
        {"a level pushed with the camera", true, true},
    };
    for (const Row& row : rows)
        for (bool hidden : {false, true}) {
            SCOPED_TRACE(std::string(row.what) + (hidden ? ", the parent hidden" : ", shown"));
            ZelI::IModel* parent = Render()->CreateModel(kOneCube, 0);
            ZelI::IMoveObject* child =
                row.level ? static_cast<ZelI::IMoveObject*>(Render()->CreateAndLoadLevel(kLevel))
                          : Render()->CreateModel(kPartsCube, 0);
            ASSERT_TRUE(parent && child);
            parent->SetPosition(parentAt);
            float local[16];
            LocalMatrix(offset, turn, 1.0f, local);
            child->AttachTo(parent);
            child->ForceLocalMatrix(local);
            if (hidden)
                parent->Hide();
            const auto frame = [&](bool withChild) {
                PipesFrame({nullptr}, [&] {
                    Render()->PushToPipe(parent);
                    if (withChild && row.withCamera)
                        Render()->PushNodeWithCamera(child);
                    else if (withChild)
                        Render()->PushToPipe(child);
                });
                return ViewPixels(v);
            };
            const std::vector<std::uint32_t> without = frame(false);
            const std::vector<std::uint32_t> drawn = frame(true);
            const int centre[4] = {32, 24, 32, 24};
            int keep = 1;
            ASSERT_EQ(Render()->SelectInRect(centre, &keep), 1);
            Render()->TestObject(child, 7);
            void* results[2] = {};
            const int picked = Render()->GetSelectResults(results, 2);
            EXPECT_EQ(FrameDifferences(drawn, without) == 0, hidden);
            EXPECT_EQ(picked == 0, hidden);
            child->Release();
            parent->Release();
        }
}

// A frame drawn into a render target of the host's own of the window's size is the window's frame
// of the same scene.
TEST_F(SceneKindsTest, AHostsTargetHoldsTheWindowsFrame) {
    ExpectSameFrames(
        6, "the window's frame and the host's target",
        [](OracleCase c) {
            c.earlier.viewport = c.view.viewport = false;
            return c;
        },
        [this](const OracleCase& c, const std::string& save) { return Frame(c, save); },
        [this](const OracleCase& c, const std::string& save) { return TargetFrame(c, save); });
}

// Once the host has asked for the distortion, the window draws its frames into its post-process
// targets: a frame without it is the frame drawn before, for every kind of scene, viewport and
// view. The relation sees the post-process road: the frame the distortion is asked for in
// differs in some case.
TEST_F(SceneKindsTest, FramesThroughThePostProcessTargetsAreTheFramesBefore) {
    // The distortion draws where the device renders to A8R8G8B8 targets with pixel shaders 2.0.
    ASSERT_TRUE(System()->GetRenderDevice()->EnableA8R8G8B8Target());
    G()->GetDeviceCaps()->featureFlags |= Zel::DEVICE_PS_2_0;
    ASSERT_TRUE(Render()->IsDistortionAvailable());
    std::vector<std::vector<std::uint32_t>> before;
    std::vector<OracleCase> cases;
    for (std::uint32_t seed : OracleSeeds(8)) {
        cases.push_back(RandomCase(seed));
        before.push_back(Frame(cases.back()));
    }
    // 2.5 s into the ripple, strength 0.03 as the float's bits, asked for last in each frame.
    const std::intptr_t strength = std::intptr_t(std::bit_cast<std::uint32_t>(0.03f));
    int toldApart = 0, failed = 0;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        frameEnding_ = [&] { Render()->ApplyDistortion(2500, strength); };
        toldApart += FrameDifferences(Frame(cases[i]), before[i]) > 0;
        frameEnding_ = {};
        const std::string save = "/tmp/zel_kinds_post_seed" + std::to_string(cases[i].seed);
        const int differ = FrameDifferences(Frame(cases[i], save + "_after.png"), before[i]);
        if (differ > 0 && failed++ < 3)
            ADD_FAILURE() << differ << " pixels differ from the frame before the window drew "
                          << "through its post-process targets, in\n"
                          << cases[i].Describe() << "(frame: " << save << "_after.png)";
    }
    EXPECT_GT(toldApart, 0) << "no distorted frame differed";
}

TEST_F(SceneKindsTest, AStylisedModelIsDrawnWhenTheMotionBlurIsResetInsideTheBracket) {
    ZelI::ColorStylizedRenderer& stylized = System()->GetColorStylizedRenderer();
    ASSERT_TRUE(System()->GetColorStylizedRenderer().IsEnabled());
    const float at[3] = {0, 0, 0}, sunAt[3] = {0, 5, 5};
    ZelI::IModel* cube = MakeCube(false, at);
    ZelI::ILight* sun = MakePointLight(sunAt, 50.0f);
    ASSERT_TRUE(cube && sun);
    OracleView v;
    v.eye[0] = 3.0f;
    v.eye[1] = 3.0f;
    v.eye[2] = 5.0f;
    ApplyView(v);
    struct Row {
        const char* when;
        bool reset;
    } const rows[] = {{"nothing reset", false}, {"the motion blur reset before End", true}};
    std::vector<std::uint32_t> frames[2];
    for (std::size_t i = 0; i < 2; ++i) {
        Render()->FrameBegin();
        Render()->Clear();
        stylized.Begin(sun);
        stylized.AddModel(cube);
        if (rows[i].reset)
            Render()->ResetMotionBlur();
        stylized.End();
        Render()->FrameEnd();
        Render()->SwapBuffer();
        frames[i] = ViewPixels(v);
        int drawn = 0;
        for (std::uint32_t p : frames[i]) drawn += p != 0xff000000u;
        EXPECT_GT(drawn, 100) << rows[i].when;
    }
    EXPECT_EQ(frames[0], frames[1]);
    cube->Release();
    sun->Release();
}

}  // namespace
}  // namespace ZelTest
