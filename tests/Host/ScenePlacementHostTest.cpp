// Scene objects the host moves after they were made, drawn and read back where they stand now:
// a decal carried away from what it was projected onto draws and answers its box at its new place.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Interface/IDecal.h"
#include "Interface/IModel.h"
#include "tests/Host/HostWindowFixture.h"
#include "tests/Host/OneDecalReceiver.h"

namespace ZelTest {
namespace {

// The window looks down the z axis onto the cube at the origin; decals are projected down onto
// the cube's top with the library's default material.
class ScenePlacementHostTest : public OpenWindowTest {
protected:
    void SetUp() override {
        OpenWindowTest::SetUp();
        cube_ = Render()->CreateModel(kCube, 0);
        ASSERT_NE(cube_, nullptr);
        receivers_.main = cube_;
        LookDownAt(0.0f);
    }
    void TearDown() override {
        if (cube_)
            cube_->Release();
        OpenWindowTest::TearDown();
    }
    // The camera 6 m above the point (x, 0, 0), looking down at it.
    void LookDownAt(float x) {
        const float eye[3] = {x, 0, 6}, at[3] = {x, 0, 0}, up[3] = {0, 1, 0};
        Render()->LookAt(eye, at, up);
        Render()->SetCameraFov(60.0f, 64.0f / 48.0f, 0.5f, 100.0f);
        Render()->UpdateCameras();
    }
    ZelI::IDecal* Project() { return ProjectOntoCubeTop(*Render(), receivers_, nullptr); }
    // The window's pixels after a plain pipe of what push() pushes.
    std::vector<std::uint32_t> Frame(const std::function<void()>& push) {
        PipeFrame(push);
        const std::vector<DWORD>& frame = Window()->Frame();
        return {frame.begin(), frame.end()};
    }

    ZelI::IModel* cube_ = nullptr;
    OneReceiver receivers_;
};

// The decal carried 20 m along x, by its own place or by a parent it is attached to, is drawn
// there, in a view that holds only its new place, and its world box lies there.
TEST_F(ScenePlacementHostTest, ADecalMovedAfterItsProjectionIsDrawnAndBoxedWhereItStands) {
    enum How { kOwnPlace, kParentMovedAfter, kParentMovedBefore };
    struct Row {
        const char* what;
        How how;
    };
    const Row rows[] = {{"its own place", kOwnPlace},
                        {"a parent model moved after the decal was attached", kParentMovedAfter},
                        {"a parent model moved before the decal was attached", kParentMovedBefore}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        LookDownAt(0.0f);
        ZelI::IDecal* decal = Project();
        ASSERT_NE(decal, nullptr) << Log();
        ZelI::IModel* holder = nullptr;
        if (row.how != kOwnPlace) {
            holder = Render()->CreateModel(kCube, 0);
            ASSERT_NE(holder, nullptr);
            const float there[3] = {20.0f, 0.0f, 0.0f};
            if (row.how == kParentMovedBefore)
                holder->SetPosition(there);
            decal->AttachTo(holder);
            if (row.how == kParentMovedAfter)
                holder->SetPosition(there);
        } else {
            float at[3] = {};
            decal->GetPosition(at);
            at[0] += 20.0f;
            decal->SetPosition(at);
        }
        LookDownAt(20.0f);
        const std::vector<std::uint32_t> empty = Frame([] {});
        const std::vector<std::uint32_t> drawn = Frame([&] { Render()->PushToPipe(decal); });
        EXPECT_NE(drawn, empty) << "the decal shows where it was carried";
        float box[6] = {};
        decal->GetWorldBox(box);
        EXPECT_NEAR((box[0] + box[3]) * 0.5f, 20.2f, 0.7f);
        decal->Release();
        if (holder)
            holder->Release();
    }
}

// A model updated where it was made, then carried 20 m along x by its own place or by a parent
// model, answers its ray tests where it stands now: a ray down through its new place meets it,
// one down through where it stood at its update misses it, and its world box lies there too.
TEST_F(ScenePlacementHostTest, AModelsRayTestsAnswerWhereItStandsNow) {
    enum How { kOwnPlace, kParentMovedAfter, kParentMovedBefore };
    struct Row {
        const char* what;
        How how;
    };
    const Row rows[] = {{"its own place", kOwnPlace},
                        {"a parent model moved after the model was attached", kParentMovedAfter},
                        {"a parent model moved before the model was attached", kParentMovedBefore}};
    const float down[3] = {0.0f, 0.0f, -1.0f};
    const float overThere[3] = {20.0f, 0.0f, 6.0f}, overHere[3] = {0.0f, 0.0f, 6.0f};
    const float there[3] = {20.0f, 0.0f, 0.0f};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ZelI::IModel* model = Render()->CreateModel(kCube, 0);
        ASSERT_NE(model, nullptr);
        model->Update();
        ASSERT_TRUE(model->IntersectsRay(overHere, down)) << "where it was made";
        ZelI::IModel* holder = nullptr;
        if (row.how == kOwnPlace) {
            model->SetPosition(there);
        } else {
            holder = Render()->CreateModel(kCube, 0);
            ASSERT_NE(holder, nullptr);
            holder->Update();
            if (row.how == kParentMovedBefore)
                holder->SetPosition(there);
            model->AttachTo(holder);
            if (row.how == kParentMovedAfter)
                holder->SetPosition(there);
        }
        EXPECT_TRUE(model->IntersectsRay(overThere, down));
        EXPECT_FALSE(model->IntersectsRay(overHere, down));
        EXPECT_TRUE(model->IntersectsRayAt(overThere, down));
        EXPECT_FALSE(model->IntersectsRayAt(overHere, down));
        float box[6] = {};
        model->GetWorldBox(box);
        EXPECT_NEAR((box[0] + box[3]) * 0.5f, 20.0f, 0.5f);
        model->Release();
        if (holder)
            holder->Release();
    }
}

// A copy of a model hangs under nothing: it stands where its own placement puts it, whatever
// parent its source hung under. Updated, it answers its position, box and ray tests there and
// draws there, as a model placed alone there does.
TEST_F(ScenePlacementHostTest, ACopyOfAModelStandsWhereItsOwnPlacementPutsIt) {
    struct Row {
        const char* what;
        float own;     // x of the source's own placement
        float parent;  // x of the parent it hangs under (none when 0)
    };
    const Row rows[] = {{"a source at its own place", 20.0f, 0.0f},
                        {"a source under a parent moved away", 0.0f, 20.0f},
                        {"a source moved, under a parent moved away", 20.0f, -20.0f}};
    const float down[3] = {0.0f, 0.0f, -1.0f};
    // What a model answers where it stands after its update, and the frame of it alone there.
    const auto read = [this, &down](ZelI::IModel& model, float x) {
        std::vector<float> out;
        model.Update();
        out.push_back(model.GetParent() != nullptr);
        float v[3] = {};
        model.GetPosition(v);
        out.insert(out.end(), v, v + 3);
        float box[6] = {};
        model.GetWorldBox(box);
        out.insert(out.end(), box, box + 6);
        for (const float at : {x, x + 20.0f, x - 20.0f}) {
            const float over[3] = {at, 0.0f, 6.0f};
            out.push_back(model.IntersectsRay(over, down));
        }
        LookDownAt(x);
        const std::vector<std::uint32_t> frame = Frame([&] { Render()->PushToPipe(&model); });
        out.insert(out.end(), frame.begin(), frame.end());
        return out;
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ZelI::IModel* alone = Render()->CreateModel(kCube, 0);
        ASSERT_NE(alone, nullptr);
        const float own[3] = {row.own, 0.0f, 0.0f};
        alone->SetPosition(own);
        const std::vector<float> asAlone = read(*alone, row.own);
        alone->Release();

        ZelI::IModel* source = Render()->CreateModel(kCube, 0);
        ASSERT_NE(source, nullptr);
        source->SetPosition(own);
        ZelI::IModel* holder = nullptr;
        if (row.parent != 0.0f) {
            holder = Render()->CreateModel(kCube, 0);
            ASSERT_NE(holder, nullptr);
            const float there[3] = {row.parent, 0.0f, 0.0f};
            holder->SetPosition(there);
            source->AttachTo(holder);
            holder->Update();
        }
        source->Update();
        // Read where it stands, as a host would before copying it.
        float box[6] = {};
        source->GetWorldBox(box);
        ZelI::IModel* copy = source->Clone();
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(read(*copy, row.own), asAlone);
        copy->Release();
        source->Release();
        if (holder)
            holder->Release();
    }
}

}  // namespace
}  // namespace ZelTest
