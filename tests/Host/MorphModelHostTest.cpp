// Morph models made and driven through the render interface: the shape a model shows is the one
// its file gives for the model's time, however the host's steps fall.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Device/RenderCodes.h"
#include "Device/RenderOperation.h"
#include "Entity/Geometry/VertexComponentDataPool.h"
#include "Entity/Geometry/VertexData.h"
#include "Entity/Scene/DeformedModel.h"
#include "Entity/Scene/SubEntity.h"
#include "Host/RCInterfaceImpl.h"
#include "Interface/IModel.h"
#include "modelgen/ModelFiles.h"
#include "modelgen/Recipes.h"
#include "tests/Host/HostWindowFixture.h"

namespace ZelTest {
namespace {

namespace mg = ZelModelGen;

// The window looks down onto the morph grids, which lie in the plane z = 0 from the origin.
class MorphModelHostTest : public OpenWindowTest {
protected:
    MorphModelHostTest() {
        SetView({.eye = {1.25f, 1.25f, 6.0f}, .at = {1.25f, 1.25f, 0.0f}});
        SetBackdrop(0.1f, 0.2f, 0.3f);
    }

    // A model over MorphModelOf's grids (key k a square of side 1 + 0.5 k), that plays once.
    ZelI::IModel* Morph(const std::vector<float>& times, std::uint32_t cells) {
        mg::MorphGeometryDesc desc = mg::MorphModelOf(times, cells, true);
        desc.morphFlag = 0;
        const std::string path = "../morph/once" + std::to_string(files_++) + ".an3";
        std::filesystem::create_directories("../morph");
        EXPECT_TRUE(mg::WriteMorphGeometryFile(desc).Save(path));
        return Render()->CreateModel(path.c_str(), 0);
    }

    // The model moved on by step (seconds), then a frame that draws it alone; the pixels it covers
    // and the side of the square its piece drew.
    struct Drawn {
        int pixels = 0;
        float side = 0.0f;
    };
    Drawn Frame(ZelI::IModel* model, float step) {
        model->UpdateFrame(step);
        PipeFrame([&] { Render()->PushToPipe(model); });
        Drawn drawn;
        const auto backdrop = Window()->Pixel(0, 0);
        for (DWORD pixel : Window()->Frame()) drawn.pixels += pixel != backdrop;
        // The far corner of the grid is its last vertex: (side, side, 0).
        auto* node = Zel::UnwrapInterface<Zel::DeformedModel, ZelI::IMoveObject>(model);
        Zel::SubEntity* piece = node ? node->GetSubEntity(0) : nullptr;
        const Zel::RenderOperation* record = piece ? piece->GetRenderOperationRecord() : nullptr;
        const Zel::VertexData* data = record ? record->vertexData : nullptr;
        const Zel::VertexComponentDataPool* position =
            data ? data->FindComponent(Zel::VF_POSITION) : nullptr;
        if (position && position->GetCount() > 0)
            drawn.side = position->GetFloats()[3 * (position->GetCount() - 1)];
        return drawn;
    }

    int files_ = 0;
};

// A model that plays once stops at its length and shows its last key from then on, whether the
// host's steps reach the end one by one or one step runs far past it; before its first key it
// shows the first. A step never shows a shape between keys that lies beyond them.
TEST_F(MorphModelHostTest, AMorphThatPlaysOnceEndsOnItsLastKeyHoweverTheStepsFall) {
    struct Case {
        const char* what;
        std::vector<float> times;
        std::uint32_t cells;  // 1: baked and switched; 4 (25 vertices): kept and blended
        std::vector<float> steps;
        float side;  // of the square shown after the last step
    };
    const Case cases[] = {
        {"switched keys, the end in small steps",
         {0.0f, 1.0f},
         1,
         {0.25f, 0.25f, 0.25f, 0.25f, 0.25f},
         1.5f},
        {"switched keys, one step far past the end", {0.0f, 1.0f}, 1, {0.5f, 3.0f}, 1.5f},
        {"blended keys, the end in small steps",
         {0.0f, 1.0f, 2.0f, 2.5f},
         4,
         {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f},
         2.5f},
        {"blended keys, one step far past the end",
         {0.0f, 1.0f, 2.0f, 2.5f},
         4,
         {1.5f, 4.0f},
         2.5f},
        {"blended keys, before the first key", {0.5f, 1.0f}, 4, {0.0f}, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZelI::IModel* model = Morph(c.times, c.cells);
        ASSERT_NE(model, nullptr);
        Drawn drawn;
        for (float step : c.steps) drawn = Frame(model, step);
        EXPECT_NEAR(drawn.side, c.side, 1e-4f);
        EXPECT_GT(drawn.pixels, 0);
        model->Release();
    }
}

// The same file, ended in small steps and in one long step: the same picture.
TEST_F(MorphModelHostTest, AMorphEndedInOneLongStepLooksAsOneEndedStepByStep) {
    for (std::uint32_t cells : {1u, 4u}) {
        SCOPED_TRACE(cells);
        const std::vector<float> times = {0.0f, 1.0f, 2.0f, 2.5f};
        ZelI::IModel* stepped = Morph(times, cells);
        ZelI::IModel* jumped = Morph(times, cells);
        ASSERT_NE(stepped, nullptr);
        ASSERT_NE(jumped, nullptr);
        Drawn byStep;
        for (int i = 0; i < 12; ++i) byStep = Frame(stepped, 0.25f);
        Frame(jumped, 1.5f);
        const Drawn byJump = Frame(jumped, 4.0f);
        EXPECT_EQ(byJump.pixels, byStep.pixels);
        EXPECT_FLOAT_EQ(byJump.side, byStep.side);
        stepped->Release();
        jumped->Release();
    }
}

}  // namespace
}  // namespace ZelTest
