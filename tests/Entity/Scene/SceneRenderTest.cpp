// The scene's own frame: the group draws in their fixed order under the render-group flags, the
// level culled against the render camera, and the lights' visibility for that camera.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "Core/FrameStats.h"
#include "Entity/Scene/Level.h"
#include "Entity/Scene/Light.h"
#include "Entity/Scene/OctreeNode.h"
#include "Entity/Scene/RenderQueue.h"
#include "Entity/Scene/SimpLevel.h"
#include "tests/Entity/Scene/LevelFixture.h"

namespace {

using namespace Zel;

// Records the groups each group draw would draw, in order.
class RecordingScene : public SceneManager {
public:
    // Each override appends fixed labels, so the recorded vector shows both which group draws ran
    // and in what order.
    std::vector<int> groups;
    void DrawUnlitGroups(RenderQueue&) override { groups.insert(groups.end(), {8, 9}); }
    void DrawLevelLitGroups(RenderQueue&) override { groups.insert(groups.end(), {10, 6}); }
    void DrawEntityLitGroups(RenderQueue&) override { groups.insert(groups.end(), {11, 7}); }
    void DrawLevelTransparentGroup(RenderQueue&) override { groups.push_back(12); }
    void DrawEntityTransparentGroup(RenderQueue&) override { groups.push_back(13); }
};

using SceneRenderTest = ZelTest::LevelGridTest;

// The cases trace each flag alone. 1 gives the level's lit and transparent draws, 2 gives the
// entity ones, 4 gives only the unlit pair, 7 gives all of them in order, and 0 gives nothing.
TEST_F(SceneRenderTest, TheFrameDrawsTheGroupsInOrderAsTheFlagsAllow) {
    const struct {
        std::uint32_t flags;
        std::vector<int> groups;
    } cases[] = {
        {7, {8, 9, 10, 6, 11, 7, 12, 13}}, {1, {10, 6, 12}}, {2, {11, 7, 13}}, {4, {8, 9}}, {0, {}},
    };
    for (const auto& c : cases) {
        RecordingScene scene;
        scene.SetRenderGroupFlags(c.flags);
        const std::uint32_t frame = scene.GetFrameId();
        scene.RenderScene();
        EXPECT_EQ(scene.groups, c.groups) << "flags " << c.flags;
        // The frame id advances by one per RenderScene, even when no group is drawn.
        EXPECT_EQ(scene.GetFrameId(), frame + 1);
    }
}

TEST_F(SceneRenderTest, TheRenderCameraCullsTheLevelAndTheLights) {
    SaveGrid("sr", 12);
    Level* level = Scene().CreateAndLoadLevel("sr/grid.xml");
    ASSERT_NE(level, nullptr);
    Scene().SetLevel(level);
    const float eye[3] = {2, 2, 2}, target[3] = {5, 0, 6};
    // The camera at (2, 2, 2) looks towards (5, 0, 6), so a light at (5, 1, 6) lies ahead and one
    // at (-500, 1, -500) lies behind.
    Camera* camera = LookingAt(eye, target);

    // Switched on and near, switched on behind the camera, switched off, and a light without
    // position.
    const struct {
        std::int32_t kind;
        bool on;
        float position[3];
        bool visible;
    } lights[] = {
        {1, true, {5, 1, 6}, true},
        {1, true, {-500, 1, -500}, false},
        {1, false, {5, 1, 6}, false},
        {0, true, {500, 1, 500}, true},
    };
    std::vector<Light*> made;
    for (const auto& l : lights) {
        Light* light = Scene().CreateLight(l.kind);
        ASSERT_NE(light, nullptr);
        // A range of 3 keeps each positioned light's sphere small, so its visibility depends on
        // where it is placed.
        light->SetRange(3);
        light->SetPosition(l.position);
        if (l.on)
            light->SetStateBits(128);
        else
            light->ClearStateBits(128);
        made.push_back(light);
    }
    // Without a render camera nothing is culled.
    level->ClearStateBits(NODE_VISIBLE);
    // With no render camera, RenderScene skips the cull, so the visible bit cleared just above
    // stays clear.
    Scene().SetRenderCamera(nullptr);
    Scene().RenderScene();
    EXPECT_EQ(level->GetState() & NODE_VISIBLE, 0u);

    Scene().SetRenderCamera(camera);
    Scene().SetMainCamera(camera);
    Scene().RenderScene();
    // Culling with the render camera sets the level's visible bit again and marks its octree
    // visible.
    EXPECT_NE(level->GetState() & NODE_VISIBLE, 0u);
    EXPECT_TRUE(level->GetOctree()->IsVisible());
    for (std::size_t i = 0; i < made.size(); ++i)
        EXPECT_EQ((made[i]->GetState() & NODE_VISIBLE) != 0, lights[i].visible) << "light " << i;
    // RenderScene takes the scene's view matrix from the main camera.
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(Scene().GetViewMatrix()[i], camera->GetViewMatrix()->m[i]);
    Scene().SetLevel(nullptr);
}

// Only a level with static geometry is culled per light; a simplified level is drawn whole.
TEST_F(SceneRenderTest, OnlyALevelWithStaticGeometryIsCulledForTheLights) {
    // Two copies: the geometry manager keeps one geometry per file.
    SaveGrid("sl", 4);
    SaveGrid("ss", 4);
    const float eye[3] = {2, 2, 2}, target[3] = {2, 0, 2.5f};
    Camera* camera = LookingAt(eye, target);
    Scene().SetRenderCamera(camera);
    Scene().SetMainCamera(camera);
    Light* light = Scene().CreateLight(0);
    ASSERT_NE(light, nullptr);
    light->SetStateBits(128);
    // tables is the count of light run tables that the level should hold after one frame with the
    // one switched-on light.
    struct Case {
        const char* what;
        Level* level;
        std::size_t tables;
    };
    const Case cases[] = {
        {"level", Scene().CreateAndLoadLevel("sl/grid.xml"), 1},
        {"simplified level", Scene().CreateAndLoadSimpLevel("ss/grid.xml"), 0},
    };
    for (const Case& c : cases) {
        ASSERT_NE(c.level, nullptr) << c.what;
        Scene().SetLevel(c.level);
        Scene().RenderScene();
        EXPECT_EQ(c.level->GetLightRunTableCount(), c.tables) << c.what;
    }
    Scene().SetLevel(nullptr);
    // The level is detached and the render queue emptied before the light is destroyed, so the
    // next test starts with an empty scene state.
    Scene().GetRenderQueue()->ClearAll();
    Scene().DestroyLight(light);
}

TEST_F(SceneRenderTest, WithoutAMainCameraTheFrameKeepsTheMatrixStacks) {
    // The translation 5 at element 3 makes the matrix distinct from identity. Any overwrite by
    // RenderScene would therefore show.
    const float view[16] = {1, 0, 0, 5, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    Scene().SetViewMatrix(view);
    Scene().SetMainCamera(nullptr);
    Scene().RenderScene();
    for (int i = 0; i < 16; ++i) EXPECT_EQ(Scene().GetViewMatrix()[i], view[i]);
}

TEST_F(SceneRenderTest, TheSceneGraphUpdateWalksEveryNodeOnceAFrame) {
    const float at[3] = {4, 5, 6}, turn[4] = {0, 0, 0, 1};
    // The turn {0,0,0,1} is identity, with w last.
    SceneNode* child = Scene().GetRootNode()->CreateChild(at, turn);
    ASSERT_NE(child, nullptr);
    FrameStats& stats = *G()->GetFrameStats();
    const std::uint32_t before = stats[FRAME_NODE_UPDATES];
    Scene().UpdateSceneGraph();
    EXPECT_GE(stats[FRAME_NODE_UPDATES], before + 2);  // the root and its child at least
    // The update refreshes world transforms, so the child's world y equals its local y of 5.
    EXPECT_EQ(child->GetWorldPosition()[1], 5.0f);
}

TEST_F(SceneRenderTest, TheLightQueryTakesLightsMeetingTheViewUpToTheCapacity) {
    const float eye[3] = {0, 0, 0}, target[3] = {0, 0, -10};
    Camera* camera = LookingAt(eye, target);
    const struct {
        std::int32_t kind;
        bool on;
        float z;  // the view looks down -z
    } made[] = {{1, true, -5}, {1, false, -6}, {1, true, 50}, {0, true, 60}, {2, true, -7}};
    std::vector<Light*> lights;
    for (const auto& m : made) {
        Light* light = Scene().CreateLight(m.kind);
        const float at[3] = {0, 0, m.z};
        light->SetPosition(at);
        light->SetRange(1);
        if (m.on)
            light->SetStateBits(128);
        else
            light->ClearStateBits(128);
        lights.push_back(light);
    }
    // Switched off or not, but never a light whose sphere is out of view, whatever its kind.
    const struct {
        std::uint32_t capacity;
        std::vector<Light*> found;
    } cases[] = {
        {8, {lights[0], lights[1], lights[4]}},
        {2, {lights[0], lights[1]}},
        {1, {lights[0]}},
    };
    for (const auto& c : cases) {
        Light* out[8];
        // Lights[2] is never a valid answer, so any slot still holding it after the query was
        // never written.
        std::fill(std::begin(out), std::end(out), lights[2]);
        const std::uint32_t n = Scene().QueryLightsInFrustum(*camera, out, c.capacity);
        ASSERT_EQ(n, c.found.size()) << "capacity " << c.capacity;
        for (std::uint32_t i = 0; i < c.capacity; ++i)
            EXPECT_EQ(out[i], i < n ? c.found[i] : nullptr) << "entry " << i;
        if (c.capacity < 8) {
            EXPECT_EQ(out[c.capacity], lights[2]);  // nothing written past the capacity
        }
    }
}

}  // namespace
