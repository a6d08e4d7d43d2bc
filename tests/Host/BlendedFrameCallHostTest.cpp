// A cube changed by the host inside the frame (between processing its pipe and drawing it, or after
// the pipes before the blended pieces are drawn): the frame draws the cube as the pipe queued it,
// and the change shows from the next frame. Drawn blended from both sides, its far faces go first
// whatever its material becomes; moved, or its lamp changed, the frame does not yet keep it.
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

#include "Interface/IGlobalConfig.h"
#include "Interface/ILight.h"
#include "Interface/IModel.h"
#include "Interface/IShader.h"
#include "fixtures/MaterialXmlFixtures.h"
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

using SceneFrameCallHostTest = FramePickTest;

// Not yet so: a lit cube in its lamp's pipe, moved or scaled, or its lamp given another colour or
// place, between processing the pipe and drawing it. The frame should draw the cube where and as
// the pipe queued it (culled and filed there), the change showing from the next frame; today the
// draw reads each piece's world matrix and the light's colour and place as they are when it
// draws, so the frame shows the change at once. Keeping them would mean the frame keeping its own
// copy of every matrix and light it filed (models, skinned poses, billboards, decals, particle
// runs, blob shadows, lights): a change of the frame's design, left for it.
TEST_F(SceneFrameCallHostTest, DISABLED_AMoveOrALampChangedInsideTheFrameShowsFromTheNextFrame) {
    ZelI::IModel* cube = Render()->CreateModel(kCube, 0);
    ASSERT_NE(cube, nullptr);
    ZelI::ILight* lamp = Render()->CreateLight(1);
    ASSERT_NE(lamp, nullptr);
    const float above[3] = {0.5f, 2.5f, 3.0f}, white[4] = {1, 1, 1, 1};
    lamp->SetPosition(above);
    lamp->SetDiffuse(white);
    lamp->SetRange(30.0f);
    lamp->Update();
    cube->Update();
    HostView corner;
    corner.eye = {3.0f, 4.0f, 5.0f};
    SetView(corner);
    const auto frame = [&](const std::function<void()>& processed) {
        PipeFrame([&] { Render()->PushToPipe(cube); }, lamp, processed);
        return Window()->Frame();
    };
    const std::vector<DWORD> plain = frame({});
    ASSERT_GT(DrawnPixels().size(), 100u) << "the frame shows the cube";
    struct Row {
        const char* what;
        std::function<void()> call, undo;
    };
    const float aside[3] = {1.0f, 0.0f, 0.0f}, origin[3] = {0.0f, 0.0f, 0.0f},
                below[3] = {0.0f, -5.0f, 0.0f}, red[4] = {1, 0, 0, 1},
                half[3] = {0.5f, 0.5f, 0.5f}, whole[3] = {1.0f, 1.0f, 1.0f};
    const Row rows[] = {
        {"the cube moved", [&] { cube->SetPosition(aside); },
         [&] { cube->SetPosition(origin); }},
        {"the cube scaled to half", [&] { cube->SetScale(half); }, [&] { cube->SetScale(whole); }},
        {"the lamp turned red",
         [&] {
             lamp->SetDiffuse(red);
             lamp->Update();
         },
         [&] {
             lamp->SetDiffuse(white);
             lamp->Update();
         }},
        {"the lamp moved below the cube",
         [&] {
             lamp->SetPosition(below);
             lamp->Update();
         },
         [&] {
             lamp->SetPosition(above);
             lamp->Update();
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(Differing(frame([&] { row.call(); }), plain), 0u) << "the frame of the call";
        EXPECT_GT(Differing(frame({}), plain), 0u) << "the frame after it";
        row.undo();
        cube->Update();
        EXPECT_EQ(Differing(frame({}), plain), 0u) << "the frame once undone";
    }
    lamp->Release();
    cube->Release();
}

}  // namespace
}  // namespace ZelTest
