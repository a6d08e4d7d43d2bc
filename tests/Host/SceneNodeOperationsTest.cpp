// The scene-object operations a host reaches through the wrappers: a level's culling, spatial
// cells, occlusion, parts, name, integers and scene point; a camera steered about its own axes;
// the update switches; a decal's corners; a model's and a billboard's host values.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <vector>

#include "Core/FrameStats.h"
#include "Entity/Material/Material.h"
#include "Entity/Scene/BillBoard.h"
#include "Entity/Scene/Decal.h"
#include "Entity/Scene/Entity.h"
#include "Entity/Scene/Level.h"
#include "Entity/Scene/SceneManager.h"
#include "Entity/Scene/SubEntity.h"
#include "Interface/IBillboard.h"
#include "Interface/ICamera.h"
#include "Interface/IDecal.h"
#include "Interface/IGlobalConfig.h"
#include "Interface/ILevel.h"
#include "Interface/IModel.h"
#include "Interface/ISkyBall.h"
#include "Host/RCInterfaceImpl.h"
#include "tests/Entity/Material/MaterialFakes.h"
#include "tests/Host/HostWindowFixture.h"

namespace ZelTest {
namespace {

constexpr float kPi = 3.14159265f;

// Fixture over OpenWindowTest with two shortcuts: Scene() reaches the engine's scene manager, and
// NodeUpdates() reads the running node-update count from the frame statistics.
class SceneNodeOperationsTest : public OpenWindowTest {
protected:
    Zel::SceneManager* Scene() { return G()->GetSceneManager(); }
    // The count keeps growing across calls, so the tests only ever compare a value taken before a
    // call with one taken after it.
    std::uint32_t NodeUpdates() { return (*G()->GetFrameStats())[Zel::FRAME_NODE_UPDATES]; }
};

// The ASSERT_NE returns only from this helper, so a null pointer ends this check while the calling
// test goes on. The 3e-3 tolerance covers the fast sine used by the camera turns.
void ExpectNear3(const float* actual, float x, float y, float z, const char* what) {
    ASSERT_NE(actual, nullptr) << what;
    EXPECT_NEAR(actual[0], x, 3e-3f) << what;
    EXPECT_NEAR(actual[1], y, 3e-3f) << what;
    EXPECT_NEAR(actual[2], z, 3e-3f) << what;
}

TEST_F(SceneNodeOperationsTest, ALevelKeepsTheHostsNameIntegersAndScenePoint) {
    ZelI::ILevel* level = Render()->CreateAndLoadLevel(kLevel);
    ASSERT_NE(level, nullptr);
    // Reaches the engine Level behind the host wrapper, so the test can read state that ILevel
    // does not expose.
    auto* node = Zel::UnwrapInterface<Zel::Level, ZelI::IMoveObject>(level);
    ASSERT_NE(node, nullptr);

    level->SetLevelName("town");
    EXPECT_EQ(node->GetName(), "town");
    // A null name is ignored rather than clearing the name, so "town" is still read back.
    level->SetLevelName(nullptr);  // keeps the name
    EXPECT_EQ(node->GetName(), "town");

    level->SetLevelValue0(7);
    level->SetLevelValue1(-8);
    level->SetLevelValue2(9);
    // The three setters fill host value slots 0, 1 and 2 in order, and the sign of -8 survives.
    EXPECT_EQ(node->GetHostValue(0), 7);
    EXPECT_EQ(node->GetHostValue(1), -8);
    EXPECT_EQ(node->GetHostValue(2), 9);

    level->SetScenePoint(1.0f, 2.0f, 3.0f);
    const float* point = Scene()->GetScenePoint();
    // The scene point is stored as four floats; the host gives x, y and z, and the fourth comes
    // back as 1.0.
    EXPECT_EQ(std::vector<float>(point, point + 4), (std::vector<float>{1.0f, 2.0f, 3.0f, 1.0f}));

    // No links and no service words: the calls are harmless and answer that nothing was done.
    EXPECT_FALSE(level->LinkLevel(level));
    EXPECT_FALSE(level->LinkLevel(nullptr));
    // The word is set to 7 first, so the check shows that a failed call writes 0 instead of
    // leaving the value as it was.
    std::uint32_t word = 7;
    EXPECT_FALSE(level->GetServiceWord0(&word));
    EXPECT_EQ(word, 0u);
    word = 7;
    EXPECT_FALSE(level->GetServiceWord1(&word));
    EXPECT_EQ(word, 0u);
    // A null out-pointer gives the same false answer.
    EXPECT_FALSE(level->GetServiceWord1(nullptr));
    EXPECT_NE(Log().find("ILevel::LinkLevel: levels are not linked"), std::string::npos);
    EXPECT_FALSE(Render()->LoadRenderSystemFile("render.cfg"));
    EXPECT_FALSE(Render()->LoadRenderSystemFile(nullptr));
    EXPECT_NE(Log().find("IRender::LoadRenderSystemFile: the render system reads no file; "
                         "\"render.cfg\" not loaded"),
              std::string::npos);

    // After Release the wrapper is unbound, and these setters must do nothing; the test only
    // requires that they return.
    level->Release();
    level->SetLevelValue0(1);  // unbound: nothing
    level->SetLevelName("gone");
}

TEST_F(SceneNodeOperationsTest, ALevelCullsAgainstAnUpdatedCameraAndSwitchesOcclusion) {
    ZelI::ILevel* level = Render()->CreateAndLoadLevel(kLevel);
    ASSERT_NE(level, nullptr);
    auto* node = Zel::UnwrapInterface<Zel::Level, ZelI::IMoveObject>(level);
    ASSERT_NE(node, nullptr);
    ZelI::ICamera* camera = Render()->CreateCamera();
    ASSERT_NE(camera, nullptr);
    const float eye[3] = {0.0f, 10.0f, 20.0f}, target[3] = {0.0f, 0.0f, 0.0f},
                up[3] = {0.0f, 1.0f, 0.0f};
    camera->LookAt(eye, target, up);

    // The visible bit is cleared first, so only Cull(camera) can set it again; Cull(nullptr) must
    // leave it cleared.
    node->ClearStateBits(Zel::NODE_VISIBLE);
    level->Cull(nullptr);  // nothing
    EXPECT_FALSE(node->IsVisible());
    level->Cull(camera);
    EXPECT_TRUE(node->IsVisible());
    // Culling against a real camera also sets bit 64 of the level's state word.
    EXPECT_NE(level->GetStateWord() & 64u, 0u);

    // Every wall is an occluder; the switch reads back.
    EXPECT_GT(level->GetOccluderCount(), 0u);
    // The wrapper's count is the engine node's count, not a copy kept by the wrapper.
    EXPECT_EQ(level->GetOccluderCount(), node->GetOccluderCount());
    EXPECT_TRUE(level->IsOcclusionEnabled());
    level->SetOcclusionEnabled(false);
    EXPECT_FALSE(level->IsOcclusionEnabled());
    EXPECT_FALSE(node->IsOcclusionEnabled());
    level->SetOcclusionEnabled(true);
    EXPECT_TRUE(level->IsOcclusionEnabled());

    // The grid has no parts.
    EXPECT_EQ(level->GetPartCount(), 0u);
    EXPECT_EQ(level->GetPartName(0), nullptr);

    camera->Release();
    level->Release();
    // Once released, the reads fall back to false and zero.
    EXPECT_FALSE(level->IsOcclusionEnabled());
    EXPECT_EQ(level->GetOccluderCount(), 0u);
}

TEST_F(SceneNodeOperationsTest, ALevelTakesAnotherOutOfItsSpatialCellAndPlacesItAgain) {
    ZelI::ILevel* level = Render()->CreateAndLoadLevel(kLevel);
    ZelI::ILevel* other = Render()->CreateAndLoadLevel(kLevel);
    ASSERT_NE(level, nullptr);
    ASSERT_NE(other, nullptr);
    auto* node = Zel::UnwrapInterface<Zel::Level, ZelI::IMoveObject>(level);
    auto* listed = Zel::UnwrapInterface<Zel::Level, ZelI::IMoveObject>(other);
    // Lists the second level in the first one's spatial structure, and that gives it a cell.
    node->InsertNode(listed);
    Zel::SpatialNode* cell = listed->GetSpatialCell();
    ASSERT_NE(cell, nullptr);

    // The cell is remembered only while the node is listed: attaching again keeps the same cell,
    // and after a detach there is none, so the next attach does nothing. Null arguments are
    // ignored.
    level->AttachSpatial(other);  // placed again in the cell it is listed in
    EXPECT_EQ(listed->GetSpatialCell(), cell);
    level->DetachSpatial(other);
    EXPECT_EQ(listed->GetSpatialCell(), nullptr);
    level->AttachSpatial(other);  // no cell any more: nothing
    EXPECT_EQ(listed->GetSpatialCell(), nullptr);
    level->DetachSpatial(nullptr);
    level->AttachSpatial(nullptr);

    other->Release();
    level->Release();
}

TEST_F(SceneNodeOperationsTest, ALevelDrawsItsOctreeCellsForDebugging) {
    ZelI::ILevel* level = Render()->CreateAndLoadLevel(kLevel);
    ASSERT_NE(level, nullptr);
    // The debug draw is placed between Clear and FrameEnd, so the difference in draw calls counts
    // only the octree cells drawn within one frame.
    Render()->FrameBegin();
    Render()->Clear();
    const ULONGLONG before = DrawCalls();
    level->DrawOctreeDebug();
    const ULONGLONG drawn = DrawCalls() - before;
    Render()->FrameEnd();
    Render()->SwapBuffer();
    EXPECT_GT(drawn, 0u);
    level->Release();
    level->DrawOctreeDebug();  // unbound: nothing
}

// A level hung under a camera and let go of, whichever way, answers at once as one that never
// hung there: no parent, and the world matrix of its own placement.
TEST_F(SceneNodeOperationsTest, ALevelLetGoOfByItsParentStandsWhereItsOwnPlacementPutsIt) {
    // Each row is one way of ending the attachment. The camera is passed by reference, so the
    // releasing row can null it and the cleanup at the bottom then skips it.
    struct Row {
        const char* what;
        // Lets the kept level go of the camera it hangs under.
        std::function<void(ZelI::ICamera*&, const std::vector<ZelI::ILevel*>&)> letGo;
    };
    const Row rows[] = {
        {"the camera released",
         [](ZelI::ICamera*& camera, const std::vector<ZelI::ILevel*>&) {
             camera->Release();
             camera = nullptr;
         }},
        {"another level of its name hung there",
         [](ZelI::ICamera*& camera, const std::vector<ZelI::ILevel*>& levels) {
             // A second level with the same name is hung under the same camera; the expectations
             // below require that this takes the first one off.
             levels[1]->AttachTo(camera);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ZelI::ICamera* camera = Render()->CreateCamera();
        ASSERT_NE(camera, nullptr);
        const float there[3] = {20.0f, 0.0f, 0.0f};
        camera->SetPosition(there);
        std::vector<ZelI::ILevel*> levels;
        for (int i = 0; i < 2; ++i) {
            levels.push_back(Render()->CreateAndLoadLevel(kLevel));
            ASSERT_NE(levels.back(), nullptr);
            // Both levels get the name "twin", and the second row depends on that shared name.
            levels.back()->SetLevelName("twin");
        }
        ZelI::ILevel* kept = levels[0];
        const float own[3] = {0.0f, 0.0f, 3.0f};
        kept->SetPosition(own);
        kept->AttachTo(camera);
        // The matrix is read with its translation in elements 3, 7 and 11. While attached, x is
        // the camera's 20 plus the level's own 0, which shows the parent is applied.
        ASSERT_NEAR(kept->GetWorldMatrix()[3], 20.0f, 1e-4f);
        row.letGo(camera, levels);
        EXPECT_EQ(kept->GetParent(), nullptr);
        const float* world = kept->GetWorldMatrix();
        // Once let go, the translation is the level's own (0, 0, 3), with none of the camera's
        // offset left.
        EXPECT_NEAR(world[3], own[0], 1e-4f);
        EXPECT_NEAR(world[7], own[1], 1e-4f);
        EXPECT_NEAR(world[11], own[2], 1e-4f);
        for (ZelI::ILevel* level : levels) level->Release();
        if (camera)
            camera->Release();
    }
}

TEST_F(SceneNodeOperationsTest, ACameraTurnsAndMovesAboutItsOwnAxes) {
    ZelI::ICamera* camera = Render()->CreateCamera();
    ASSERT_NE(camera, nullptr);
    const float eye[3] = {0.0f, 0.0f, 10.0f}, origin[3] = {0.0f, 0.0f, 0.0f},
                up[3] = {0.0f, 1.0f, 0.0f};
    float position[3] = {};
    float direction[3] = {};
    // Looking down -z from (0, 0, 10): right is +x, up +y. Turns use the fast sine, a few
    // thousandths off.
    auto reset = [&] { ASSERT_NE(camera->LookAt(eye, origin, up), nullptr); };
    reset();
    ExpectNear3(camera->GetRight(), 1, 0, 0, "right");
    ExpectNear3(camera->GetUp(), 0, 1, 0, "up");

    // From (0, 0, 10), 2 along up gives (0, 2, 10), and then 3 along right gives (3, 2, 10).
    camera->MoveAlongUp(2.0f);
    ExpectNear3(camera->GetPosition(position), 0, 2, 10, "along up");
    camera->MoveAlongRight(3.0f);
    ExpectNear3(camera->GetPosition(position), 3, 2, 10, "along right");

    // A quarter turn each way: the direction and the axes follow.
    struct Turn {
        const char* name;
        void (ZelI::ICamera::*turn)(float);
        float direction[3];
        float up[3];
    };
    // Each row holds a member-function pointer and the direction and up expected after a quarter
    // turn from the reset pose. Yaw swings -z to -x and keeps up; pitch lifts the direction to +y
    // and tips up to +z; roll keeps -z and turns up to +x.
    const Turn turns[] = {
        {"yaw", &ZelI::ICamera::Yaw, {-1, 0, 0}, {0, 1, 0}},
        {"pitch", &ZelI::ICamera::Pitch, {0, 1, 0}, {0, 0, 1}},
        {"roll", &ZelI::ICamera::Roll, {0, 0, -1}, {1, 0, 0}},
    };
    for (const Turn& t : turns) {
        reset();
        (camera->*t.turn)(kPi / 2);
        camera->GetDirection(direction);
        ExpectNear3(direction, t.direction[0], t.direction[1], t.direction[2], t.name);
        ExpectNear3(camera->GetUp(), t.up[0], t.up[1], t.up[2], t.name);
    }
    reset();
    const float yAxis[3] = {0, 1, 0};
    // A quarter turn about the world y axis gives the same -x direction as yaw. A null axis leaves
    // the direction as it was.
    camera->Rotate(yAxis, kPi / 2);
    ExpectNear3(camera->GetDirection(direction), -1, 0, 0, "rotate");
    camera->Rotate(nullptr, kPi);  // nothing
    ExpectNear3(camera->GetDirection(direction), -1, 0, 0, "rotate null");

    const float aside[3] = {10.0f, 0.0f, 10.0f};
    // The camera is still at the eye (0, 0, 10), so facing (10, 0, 10) points it straight along
    // +x.
    camera->FaceTowards(aside);
    ExpectNear3(camera->GetDirection(direction), 1, 0, 0, "face towards");

    // The view matrix maps the eye to the origin; the projection is a perspective one.
    reset();
    camera->Update();
    const float* view = camera->GetViewMatrix();
    ASSERT_NE(view, nullptr);
    const float* projection = camera->GetProjectionMatrix();
    ASSERT_NE(projection, nullptr);
    float atEye[3];
    // Multiplies the eye by the first three rows of the view matrix, translation column included;
    // a correct view puts the eye at the origin.
    for (int r = 0; r < 3; ++r)
        atEye[r] = view[r * 4 + 0] * eye[0] + view[r * 4 + 1] * eye[1] +
                   view[r * 4 + 2] * eye[2] + view[r * 4 + 3];
    ExpectNear3(atEye, 0, 0, 0, "eye in view space");
    EXPECT_NE(projection[0], 0.0f);
    // Element 15 is 0 in a perspective projection and would be 1 in an orthographic one; a nonzero
    // element 0 shows there is a horizontal scale.
    EXPECT_EQ(projection[15], 0.0f);

    struct Box {
        float box[6];
        int answer;
    };
    // Each box is min x, y, z then max x, y, z. The answers are 0 inside, 1 outside and 2
    // crossing. The second box, at z 20 to 22, lies behind a camera at z 10 that looks down -z.
    const Box boxes[] = {
        {{-1, -1, -1, 1, 1, 1}, 0},        // in front, wholly inside
        {{-1, -1, 20, 1, 1, 22}, 1},       // behind the camera
        {{-500, -1, -1, 500, 1, 1}, 2},    // through the sides
    };
    // The failure message prints the box's min z, which tells the three rows apart.
    for (const Box& b : boxes) EXPECT_EQ(camera->IntersectBox(b.box), b.answer) << b.box[2];
    // A null box answers 0, the same value as a box wholly inside.
    EXPECT_EQ(camera->IntersectBox(nullptr), 0);

    camera->Release();
    // After Release, the pointer accessors return null.
    EXPECT_EQ(camera->GetUp(), nullptr);
    EXPECT_EQ(camera->GetViewMatrix(), nullptr);
}

TEST_F(SceneNodeOperationsTest, UpdateFrameRunsOnlyWhileBothUpdateSwitchesAreOn) {
    ZelI::IModel* cube = Render()->CreateModel(kCube, 0);
    ASSERT_NE(cube, nullptr);
    ZelI::IGlobalConfig* config = Render()->GetGlobalConfig();
    ASSERT_NE(config, nullptr);
    // Both switch values are saved in keep and put back at the end, so later tests see the
    // configuration unchanged.
    constexpr std::uint32_t kRunUpdate = 14, kUpdateModels = 25;
    const std::int32_t keep[2] = {config->GetValue(kRunUpdate), config->GetValue(kUpdateModels)};
    struct Case {
        std::int32_t runUpdate;
        std::int32_t updateModels;
        std::uint32_t updates;
    };
    // Only both switches on gives one update, and either at 0 gives none. The last case shows that
    // 2 also counts as on.
    const Case cases[] = {{1, 1, 1}, {0, 1, 0}, {1, 0, 0}, {0, 0, 0}, {1, 2, 1}};
    for (const Case& c : cases) {
        config->SetValue(kRunUpdate, c.runUpdate);
        config->SetValue(kUpdateModels, c.updateModels);
        const std::uint32_t before = NodeUpdates();
        cube->UpdateFrame(0.016f);
        EXPECT_EQ(NodeUpdates() - before, c.updates) << c.runUpdate << " " << c.updateModels;
        // The update with the scene's step runs whatever the switches.
        const std::uint32_t beforeOwn = NodeUpdates();
        cube->Update();
        EXPECT_EQ(NodeUpdates() - beforeOwn, 1u);
    }
    config->SetValue(kRunUpdate, keep[0]);
    config->SetValue(kUpdateModels, keep[1]);
    cube->Release();
}

TEST_F(SceneNodeOperationsTest, AModelsParameterReachesEveryPieceAndABillboardKeepsItsValue) {
    ZelI::IModel* cube = Render()->CreateModel(kCube, 0);
    ASSERT_NE(cube, nullptr);
    auto* entity = Zel::UnwrapInterface<Zel::Entity, ZelI::IMoveObject>(cube);
    ASSERT_NE(entity, nullptr);
    ASSERT_FALSE(entity->GetAllSubEntities().empty());
    // The single parameter lands as the render offset of every sub-entity.
    cube->SetModelParameter(0.75f);
    for (Zel::SubEntity* piece : entity->GetAllSubEntities())
        EXPECT_EQ(piece->GetRenderOffset(), 0.75f);
    // The pair is dropped, and the entity query stays 0.
    cube->SetModelParameters(1.0f, 2.0f);  // no model takes the pair
    EXPECT_EQ(cube->GetEntityQuery(), 0);
    cube->SetModelValue(2.5f);
    EXPECT_EQ(entity->GetHostFloat(), 2.5f);
    cube->Release();

    ZelI::IBillboard* board = Render()->CreateNamedBillBoard("board", 0);
    ASSERT_NE(board, nullptr);
    auto* node = Zel::UnwrapInterface<Zel::BillBoard, ZelI::IMoveObject>(board);
    ASSERT_NE(node, nullptr);
    board->SetModelValue(4.5f);
    EXPECT_EQ(node->GetHostFloat(), 4.5f);
    board->Release();
    // Unbound after Release: the value goes nowhere.
    board->SetModelValue(1.0f);  // unbound: nothing
}

TEST_F(SceneNodeOperationsTest, ASkysParameterIsClampedAndGivenToItsFirstMaterial) {
    ZelI::ISkyBall* sky = Render()->CreateSkyBall(kCube);
    ASSERT_NE(sky, nullptr);
    auto* entity = Zel::UnwrapInterface<Zel::Entity, ZelI::IMoveObject>(sky);
    ASSERT_NE(entity, nullptr);
    Zel::Material* material = entity->GetSubEntityMaterial(0);
    ASSERT_NE(material, nullptr);
    // The material's own program is held in a SharedPtr and put back later; FakeProgram records
    // each float set on it in its floats map.
    Zel::SharedPtr<Zel::GpuProgram> kept(material->GetProgram());
    FakeProgram program(nullptr, "sky.fx", Zel::MP_DEFAULT);
    material->SetProgram(&program);
    struct Case {
        float value;
        float given;
    };
    // Values are clamped to [0, 1]: 2 and infinity become 1, while -1 and NaN become 0.
    const Case cases[] = {{0.25f, 0.25f},
                          {2.0f, 1.0f},
                          {-1.0f, 0.0f},
                          {std::numeric_limits<float>::infinity(), 1.0f},
                          {std::numeric_limits<float>::quiet_NaN(), 0.0f}};
    std::vector<std::map<std::uint32_t, float>> given;
    for (const Case& c : cases) {
        // Clearing before each call means every saved map holds only that call's floats.
        program.floats.clear();
        sky->SetSkyParameter(c.value);
        given.push_back(program.floats);
    }
    // The material gets its own program back before the local FakeProgram goes out of scope, so it
    // never points at a destroyed program.
    material->SetProgram(kept.Get());
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(given[i], (std::map<std::uint32_t, float>{{10u, cases[i].given}}))
            << cases[i].value;
    sky->Release();
}

}  // namespace
}  // namespace ZelTest
