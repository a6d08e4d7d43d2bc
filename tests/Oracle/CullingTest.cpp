// Culling changes no picture: for every generated scene, a frame drawn with every culling switch
// on (71, the pushed models' frustum test; 72, the level's) equals the frame drawn with both off,
// from any camera or view the host set, in any viewport, with models and levels the host moved,
// after an earlier frame drawn from elsewhere.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "tests/Oracle/OracleScene.h"

namespace ZelTest {
namespace {

class CullingTest : public OracleSceneTest {
protected:
    // Pixels that differ between the culled and the unculled frame of the case; the frames go to
    // /tmp when save is given. reView, when given, changes the case's view as the host does
    // after placing it (its own projection, a pushed matrix).
    int Differences(const OracleCase& c, const char* save = nullptr,
                    const std::function<void()>& reView = {}) {
        Made made = MakeObjects(c);
        // The earlier frame, culled, from elsewhere, before the models it waits for moved.
        SetCulling(true);
        ApplyView(c.earlier);
        DrawFrame(made);
        MoveObjects(c, made);
        ApplyView(c.view);
        if (reView)
            reView();
        SetCulling(false);
        DrawFrame(made);
        const std::vector<std::uint32_t> whole = ViewPixels(c.view);
        if (save)
            SaveFrame(std::string(save) + "_unculled.png");
        SetCulling(true);
        DrawFrame(made);
        const std::vector<std::uint32_t> culled = ViewPixels(c.view);
        if (save)
            SaveFrame(std::string(save) + "_culled.png");
        Release(made);
        // A line is drawn half a pixel either side of itself: in wireframe, an edge just outside
        // the view (culled, or drawn and cut by the viewport) may touch the viewport's outermost
        // pixels, and so may not be judged there.
        const std::array<int, 4> r = ViewportInWindow(c.view);
        const std::size_t columns = std::size_t(r[2] - r[0]), rows = std::size_t(r[3] - r[1]);
        const auto border = [&](std::size_t i) {
            const std::size_t x = i % columns, y = i / columns;
            return x == 0 || y == 0 || x + 1 == columns || y + 1 == rows;
        };
        int differ = 0;
        for (std::size_t i = 0; i < whole.size() && i < culled.size(); ++i)
            differ += whole[i] != culled[i] && !(c.wireframe && border(i));
        return differ;
    }
    // The frame of a child hung under its parent (frame(true, culling)) equals, culled and
    // unculled, the frame of the child standing alone (frame(false, false)), which shows it when
    // shows is true.
    static void ExpectHungAsAlone(
        const std::function<std::vector<std::uint32_t>(bool hang, bool culling)>& frame,
        bool shows) {
        const std::vector<std::uint32_t> alone = frame(false, false);
        ASSERT_FALSE(alone.empty());
        if (shows) {
            ASSERT_GT(
                FrameDifferences(alone, std::vector<std::uint32_t>(alone.size(), alone.front())),
                20)
                << "the frame shows the child";
        }
        EXPECT_EQ(FrameDifferences(frame(true, false), alone), 0) << "unculled";
        EXPECT_EQ(FrameDifferences(frame(true, true), alone), 0) << "culled";
    }
    // A level of solid and glass tiles pushed with the camera into the first of two pipes (and
    // the second's too when asked), each looking at a different part of it from close above:
    // the frames drawn culled and unculled agree.
    void ExpectLevelOfTwoViewsCulledAsUnculled(bool bothPipes);
    const std::function<int(const OracleCase&, const std::string&)> culledAndUnculled_ =
        [this](const OracleCase& c, const std::string& save) {
            return Differences(c, save.empty() ? nullptr : save.c_str());
        };
    // Whether the case and the wrong one draw different frames, culling off.
    const std::function<bool(const OracleCase&, const OracleCase&)> toldApartUnculled_ =
        [this](const OracleCase& c, const OracleCase& wrong) {
            SetCulling(false);
            const bool differ = FrameDifferences(CaseFrame(c, {}), CaseFrame(wrong, {})) > 0;
            SetCulling(true);
            return differ;
        };
};

// Cases the seeds once found, kept as they were shrunk.
TEST_F(CullingTest, FoundCasesDrawTheSameCulledAndUnculled) {
    struct Row {
        const char* what;
        float levelAt[3], secondLevelAt[3], eye[3], at[3];
    };
    const Row rows[] = {
        {"two levels of one file, the second out of view",
         {-1.66583f, -2.47202f, -0.0855279f},
         {7.04839f, -1.99665f, 4.85984f},
         {5.25447f, -7.95655f, -10.836f},
         {-2.94041f, -5.72622f, -7.78685f}},
        {"two levels of one file, both in view",
         {-3.67147f, -4.2458f, 3.05666f},
         {6.96084f, -1.80506f, -7.10603f},
         {9.91357f, -11.7689f, -0.300935f},
         {4.48055f, -5.26142f, 5.54734f}},
    };
    for (const Row& row : rows) {
        OracleCase c;
        c.level = c.secondLevel = true;
        std::copy_n(row.levelAt, 3, c.levelAt);
        std::copy_n(row.secondLevelAt, 3, c.secondLevelAt);
        std::copy_n(row.eye, 3, c.view.eye);
        std::copy_n(row.at, 3, c.view.at);
        c.earlier = c.view;
        EXPECT_EQ(Differences(c), 0) << row.what << "\n" << c.Describe();
    }
    SetCulling(true);
}

// Two cubes of different materials sharing faces (the lit cube and the plain one) and a lit cube
// far out of view, pushed first: whether the far cube is culled or not, the shared faces show
// the same cube, so the batches in view keep their order whatever the frustum test leaves out.
TEST_F(CullingTest, CubesSharingFacesDrawTheSameWhenACubeOutOfViewIsCulled) {
    struct Row {
        const char* what;
        float secondAt[3];
    };
    const Row rows[] = {
        {"standing in one another", {0.0f, 0.0f, 0.0f}},
        {"side by side, top and bottom faces shared in part", {1.0f, 0.0f, 0.0f}},
    };
    for (const Row& row : rows) {
        OracleCase c;
        OracleObject far;
        far.lit = true;
        far.at[0] = 15.25f;
        far.at[2] = -15.88f;
        OracleObject plain, lit;
        lit.lit = true;
        std::copy_n(row.secondAt, 3, lit.at);
        c.objects = {far, plain, lit};
        const float eye[3] = {0.0f, 3.0f, 6.0f}, at[3] = {0.0f, 0.5f, 0.0f};
        c.SeenFrom(eye, at);
        EXPECT_EQ(Differences(c), 0) << row.what << "\n" << c.Describe();
    }
    SetCulling(true);
}

TEST_F(CullingTest, CullingChangesNoPicture) {
    int failed = 0;
    for (std::uint32_t seed : OracleSeeds(40)) {
        const OracleCase c = RandomCase(seed);
        if (Differences(c) == 0)
            continue;
        OracleCase smallest = Shrink(c, [this](const OracleCase& s) { return Differences(s) > 0; });
        const std::string save = "/tmp/zel_culling_seed" + std::to_string(seed);
        int differ = Differences(smallest, save.c_str());
        // A smaller case that failed after another may pass on its own: the seed's own then.
        if (differ == 0) {
            smallest = c;
            differ = Differences(smallest, save.c_str());
        }
        ADD_FAILURE() << differ << " pixels differ between the culled and the unculled frame of\n"
                      << smallest.Describe() << "(frames: " << save << "_*.png)";
        if (++failed == 5)
            break;
    }
    SetCulling(true);
}

// Levels turned where they stand, the actor walking, scaled and turned, and models hung under
// turned, scaled parents: culled and unculled alike. The relation sees each kind: the frame of the
// kind drawn wrongly (unturned, standing still, placed without its parents' turn) differs from
// the right one in some case.
TEST_F(CullingTest, CullingChangesNoPictureOfTurnedKinds) {
    ExpectTurnedKindsHold(4, "culled and unculled", "/tmp/zel_culling_turned_seed", 0,
                          culledAndUnculled_, toldApartUnculled_);
    SetCulling(true);
}

// Shadows a host turns on, the map or blobs, change with culling no more than the rest.
TEST_F(CullingTest, CullingChangesNoPictureOfShadows) {
    ExpectTurnedKindsHold(4, "culled and unculled", "/tmp/zel_culling_shadows_seed", 0,
                          culledAndUnculled_, toldApartUnculled_, ShadowKinds());
    SetCulling(true);
}

// Models hung under parents the host hid, hidden with them, change with culling no more than the
// rest: neither frame shows them.
TEST_F(CullingTest, CullingChangesNoPictureOfModelsUnderHiddenParents) {
    ExpectTurnedKindsHold(4, "culled and unculled", "/tmp/zel_culling_hidden_parent_seed", 0,
                          culledAndUnculled_, toldApartUnculled_, HiddenParentKinds());
    SetCulling(true);
}

// The actor, walking or standing, hung under a turned, scaled model the host moves after a frame,
// without updating the actor again: culled as unculled.
TEST_F(CullingTest, CullingChangesNoPictureOfTheActorUnderAMovedModel) {
    ExpectTurnedKindsHold(4, "culled and unculled", "/tmp/zel_culling_actor_under_seed", 0,
                          culledAndUnculled_, toldApartUnculled_, ActorUnderModelKinds());
    SetCulling(true);
}

// A caster the view's frustum test culls still casts into the view: its blob on the ground under
// it, or its shadow in the map, which is fitted round every caster. Each row's caster draws
// nothing in view itself and its shadow shows there (unculled); culled, the frame is the same.
TEST_F(CullingTest, CastersOutOfViewCastIntoIt) {
    struct Row {
        const char* what;
        int shadows;  // 3 blobs, 1 the map, 2 the map blurred
        OracleCase c;
        int outOfView;  // the index of the caster out of view, -1 the actor
    };
    const auto view = [](OracleCase c, std::array<float, 3> eye, std::array<float, 3> at) {
        std::copy_n(eye.data(), 3, c.view.eye);
        std::copy_n(at.data(), 3, c.view.at);
        c.earlier = c.view;
        return c;
    };
    const auto cube = [](std::array<float, 3> at, bool lit = false) {
        OracleObject o;
        std::copy_n(at.data(), 3, o.at);
        o.lit = lit;
        return o;
    };
    // The blobs lie in the plane z = 0 the eye at (0, 0, 8) looks at; each cube stands 3 m from
    // the eye, just past one side of the view, its blob inside it.
    const auto blobCase = [&](std::vector<OracleObject> objects) {
        OracleCase c = view(OracleCase{}, {0, 0, 8}, {0, 0, 0});
        c.objects = std::move(objects);
        return c;
    };
    // A parent the host moved to (2, 0, 0) after a frame at the origin and turned a quarter about
    // z: the model hung under it stands above the view, at (0, 3, 5).
    OracleCase hung = blobCase({cube({2, 0, 0}), cube({5, 2, 5})});
    hung.objects[0].movedAfterFirstFrame = true;
    hung.objects[0].turn[2] = hung.objects[0].turn[3] = 0.70710678f;
    hung.objects[1].attachedTo = 0;
    OracleCase actor = blobCase({});
    actor.actor = true;
    actor.actorAt[1] = 3.0f;
    actor.actorAt[2] = 4.0f;
    // The map falls along (0, -1, -1) onto the host's ground, from a lit cube 4 m above it.
    const auto mapCase = [&](std::array<float, 3> eye, std::vector<OracleObject> objects) {
        OracleCase c = view(OracleCase{}, eye, {0, 0, 0});
        c.objects = std::move(objects);
        c.ground = true;
        return c;
    };
    OracleCase mapActor = mapCase({0, 1, -3}, {});
    mapActor.actor = true;
    mapActor.actorAt[1] = 3.0f;
    mapActor.actorAt[2] = 4.0f;
    const Row rows[] = {
        {"a cube past the right side", 3, blobCase({cube({-4, 0, 5})}), 0},
        {"a cube past the left side", 3, blobCase({cube({4, 0, 5})}), 0},
        {"a cube above the view", 3, blobCase({cube({0, 3, 5})}), 0},
        {"a cube below the view", 3, blobCase({cube({0, -3, 5})}), 0},
        {"a cube behind the eye", 3, blobCase({cube({0, 0, 11})}), 0},
        {"a cube hung under a moved, turned parent", 3, hung, 1},
        {"the actor above the view", 3, actor, -1},
        {"a lit cube above the view", 1, mapCase({0, 1, -3}, {cube({0, 4, 4}, true)}), 0},
        {"a lit cube behind the eye", 1, mapCase({0, 1, 3}, {cube({0, 4, 4}, true)}), 0},
        {"a lit cube above the view, the map blurred", 2,
         mapCase({0, 1, -3}, {cube({0, 4, 4}, true)}), 0},
        {"a lit cube far off the view, beside one in it", 1,
         mapCase({0, 6, 8}, {cube({0, 1.5f, 0}, true), cube({15, 3, 10}, true)}), 1},
        {"the actor above the view", 1, mapActor, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.what) + (row.shadows == 3 ? ", blobs" : ", the map"));
        SetCulling(false);
        OracleCase c = row.c;
        c.shadows = 0;
        OracleCase without = c;
        if (row.outOfView < 0)
            without.actor = false;
        else
            without.objects.erase(without.objects.begin() + row.outOfView);
        EXPECT_EQ(FrameDifferences(CaseFrame(c, {}), CaseFrame(without, {})), 0)
            << "the caster itself shows in\n"
            << c.Describe();
        c.shadows = row.shadows;
        const std::vector<std::uint32_t> shadowed = CaseFrame(c, {});
        OracleCase unshadowed = c;
        unshadowed.shadows = 0;
        EXPECT_GT(FrameDifferences(shadowed, CaseFrame(unshadowed, {})), 0)
            << "no shadow shows in\n"
            << c.Describe();
        EXPECT_EQ(Differences(c), 0) << c.Describe();
    }
    SetCulling(true);
}

// What casts nothing into the view stays culled: a cube far off the view, its blob off it too,
// adds no draw call to the culled frame, without shadows or with blobs; unculled it does.
TEST_F(CullingTest, CastersWhoseShadowMissesTheViewStayCulled) {
    OracleCase c;
    c.view.eye[2] = 8.0f;
    c.earlier = c.view;
    c.objects.resize(1);
    OracleCase more = c;
    more.objects.resize(2);
    more.objects[1].at[0] = 12.0f;
    more.objects[1].at[2] = -10.0f;
    const auto calls = [this](OracleCase s, int shadows, bool culling) {
        s.shadows = shadows;
        SetCulling(culling);
        Made made = MakeObjects(s);
        ApplyView(s.view);
        DrawFrame(made);
        const auto before = DrawCalls();
        DrawFrame(made);
        const auto drawn = DrawCalls() - before;
        Release(made);
        return drawn;
    };
    for (int shadows : {0, 3}) {
        SCOPED_TRACE(shadows == 0 ? "no shadows" : "blobs");
        EXPECT_EQ(calls(more, shadows, true), calls(c, shadows, true));
        EXPECT_GT(calls(more, shadows, false), calls(c, shadows, false));
    }
    SetCulling(true);
}

// Projections the host sets itself, orthographic or perspective off the window's centre, over
// the generated scenes: culled and unculled alike.
TEST_F(CullingTest, CullingChangesNoPictureThroughTheHostsProjection) {
    struct Row {
        const char* what;
        std::function<void()> reView;
    };
    const Row rows[] = {
        {"orthographic, 16 m across",
         [this] {
             float projection[16];
             Render()->MakeOrthoOffCenterMatrix(-8.0f, 8.0f, -6.0f, 6.0f, 0.5f, 200.0f, projection);
             Render()->SetProjectionMatrix(projection);
         }},
        {"orthographic, off the view's axis",
         [this] {
             float projection[16];
             Render()->MakeOrthoOffCenterMatrix(-2.0f, 10.0f, -1.0f, 8.0f, 0.5f, 200.0f,
                                                projection);
             Render()->SetProjectionMatrix(projection);
         }},
        {"perspective off the window's centre",
         [this] {
             float projection[16];
             Render()->GetProjectionMatrix(projection);
             projection[2] = 0.6f;
             projection[6] = -0.5f;
             Render()->SetProjectionMatrix(projection);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        int failed = 0;
        for (std::uint32_t seed : OracleSeeds(12)) {
            const OracleCase c = RandomCase(seed);
            const int differ = Differences(c, nullptr, row.reView);
            if (differ == 0)
                continue;
            ADD_FAILURE() << differ << " pixels differ between the culled and the unculled "
                          << "frame of\n"
                          << c.Describe();
            if (++failed == 2)
                break;
        }
    }
    SetCulling(true);
}

// A level hung under a model the host moves after a frame drawn at the origin, or the main camera
// or a light hung under one, draws where its parent puts it, culled or not: the same frame as the
// level (or the camera, the light) standing there alone. The camera's row looks at the level
// standing there.
TEST_F(CullingTest, LevelsAndCamerasHungUnderMovedModelsDrawWhereTheyStand) {
    enum Hung { kLevelPushedWithCamera, kLevelPushed, kCamera, kLight };
    struct Row {
        const char* what;
        Hung hung;
        bool lit;  // the lit level drawn in a plain pipe and a point light's beside it
    };
    const Row rows[] = {
        {"a level pushed with the camera", kLevelPushedWithCamera, false},
        {"a level pushed to the pipe", kLevelPushed, false},
        {"the main camera", kCamera, false},
        {"a lit level pushed with the camera", kLevelPushedWithCamera, true},
        {"a lit level pushed to the pipe", kLevelPushed, true},
        {"a point light lighting a lit level", kLight, true},
    };
    SaveLitLevel(false);
    const float home[3] = {0, 0, 0}, there[3] = {30, 0, -4};
    const float up[3] = {0, 1, 0};
    OracleView atHome;
    atHome.eye[1] = 8.0f;
    atHome.eye[2] = 3.0f;
    // The view of the level where its parent put it, from above and in front.
    OracleView seen = atHome;
    for (int k = 0; k < 3; ++k) {
        seen.eye[k] += there[k];
        seen.at[k] += there[k];
    }
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // hang false: the level stands at there alone, the camera looks from seen alone.
        const auto frame = [&](bool hang, bool culling) {
            ZelI::IModel* parent = MakeCube(false, home);
            ZelI::ILevel* level = Render()->CreateAndLoadLevel(row.lit ? kLitSolidLevel : kLevel);
            // The light stands beside where the level is seen, its reach over part of it.
            const float lampAt[3] = {there[0] + 1.0f, 1.0f, there[2]};
            const float lampOffset[3] = {lampAt[0] - there[0], lampAt[1] - there[1],
                                         lampAt[2] - there[2]};
            const bool hangLight = hang && row.hung == kLight;
            ZelI::ILight* light =
                row.lit ? MakePointLight(hangLight ? lampOffset : lampAt, 2.5f) : nullptr;
            const std::vector<ZelI::ILight*> pipes =
                light ? std::vector<ZelI::ILight*>{nullptr, light}
                      : std::vector<ZelI::ILight*>{nullptr};
            EXPECT_NE(parent, nullptr);
            EXPECT_NE(level, nullptr);
            std::vector<std::uint32_t> pixels;
            if (!parent || !level)
                return pixels;
            SetCulling(true);
            ApplyView(atHome);
            // The camera row draws through a camera of its own, made the main camera.
            ZelI::ICamera* camera = nullptr;
            if (row.hung == kCamera) {
                level->SetPosition(there);
                camera = Render()->CreateCamera();
                Render()->SetMainCamera(camera);
                Render()->SetCameraFov(60.0f, float(kWidth) / float(kHeight), 0.5f, 200.0f);
                Render()->LookAt(atHome.eye, atHome.at, up);
                Render()->UpdateCameras();
                if (hang)
                    camera->AttachTo(parent);
            } else if (row.hung == kLight) {
                level->SetPosition(there);
                if (hang && light)
                    light->AttachTo(parent);
            } else if (hang) {
                level->AttachTo(parent);
            }
            const auto push = [&] {
                Render()->PushToPipe(parent);
                if (row.hung == kLevelPushed)
                    Render()->PushToPipe(level);
                else
                    Render()->PushNodeWithCamera(level);
            };
            PipesFrame(pipes, push);
            parent->SetPosition(there);
            if (row.hung == kCamera && !hang)
                Render()->LookAt(seen.eye, seen.at, up);
            if (row.hung != kCamera && row.hung != kLight && !hang)
                level->SetPosition(there);
            if (row.hung == kCamera)
                Render()->UpdateCameras();
            else
                ApplyView(seen);
            SetCulling(culling);
            PipesFrame(pipes, push);
            pixels = ViewPixels(seen);
            level->Release();
            parent->Release();
            if (camera)
                camera->Release();
            if (light)
                light->Release();
            SetCulling(true);
            return pixels;
        };
        const std::vector<std::uint32_t> alone = frame(false, false);
        ASSERT_GT(FrameDifferences(alone, std::vector<std::uint32_t>(alone.size(), alone.front())),
                  100)
            << "the frame shows the level and the cube";
        EXPECT_EQ(FrameDifferences(frame(true, false), alone), 0) << "unculled";
        EXPECT_EQ(FrameDifferences(frame(true, true), alone), 0) << "culled";
    }
}

// A model hung under a parent the host releases, between frames or inside one after its pipe was
// processed, stands where its own placement puts it: the next frame, culled or not, draws it as a
// model standing there alone.
TEST_F(CullingTest, AModelWhoseParentIsReleasedDrawsWhereItsOwnPlacementPutsIt) {
    struct Row {
        const char* what;
        bool insideFrame;
    };
    const Row rows[] = {
        {"the parent released between frames", false},
        {"the parent released inside a frame", true},
    };
    const float parentAt[3] = {-6, 0, 0}, offset[3] = {6, 0, 0}, noTurn[4] = {0, 0, 0, 1};
    OracleView view;
    view.eye[0] = view.at[0] = 6.0f;
    view.eye[2] = 5.0f;
    const auto aloneFrame = [&] {
        ZelI::IModel* cube = MakeCube(false, offset);
        EXPECT_NE(cube, nullptr);
        SetCulling(false);
        ApplyView(view);
        PipesFrame({nullptr}, [&] { Render()->PushToPipe(cube); });
        SetCulling(true);
        const std::vector<std::uint32_t> pixels = ViewPixels(view);
        if (cube)
            cube->Release();
        return pixels;
    };
    const std::vector<std::uint32_t> alone = aloneFrame();
    for (const Row& row : rows)
        for (bool culling : {false, true}) {
            SCOPED_TRACE(std::string(row.what) + (culling ? ", culled" : ", unculled"));
            ZelI::IModel* parent = MakeCube(false, parentAt);
            ZelI::IModel* child = MakeCube(false, parentAt);
            ASSERT_NE(parent, nullptr);
            ASSERT_NE(child, nullptr);
            float local[16];
            LocalMatrix(offset, noTurn, 1.0f, local);
            child->AttachTo(parent);
            child->ForceLocalMatrix(local);
            SetCulling(culling);
            // The first frame looks at the child where its parent puts it, the origin.
            OracleView before;
            before.eye[2] = 5.0f;
            ApplyView(before);
            if (row.insideFrame)
                PipesFrame(
                    {nullptr}, [&] { Render()->PushToPipe(parent); }, [&] { parent->Release(); });
            else {
                PipesFrame({nullptr}, [&] { Render()->PushToPipe(parent); });
                parent->Release();
            }
            ApplyView(view);
            PipesFrame({nullptr}, [&] { Render()->PushToPipe(child); });
            EXPECT_EQ(FrameDifferences(ViewPixels(view), alone), 0);
            child->Release();
        }
    SetCulling(true);
}

// A copy of a model drawn once, of one part or of three, moved by the host or hung under another
// parent that stands out of view, draws where it stands, culled or not: the frame of a model of
// the file made there.
TEST_F(CullingTest, CopiesDrawWhereTheyStand) {
    struct Row {
        const char* what;
        const char* file;
        bool hung;
    };
    const Row rows[] = {
        {"a cube moved", kOneCube, false},
        {"a cube of three parts moved", kPartsCube, false},
        {"a cube hung under a parent out of view", kOneCube, true},
        {"a cube of three parts hung under a parent out of view", kPartsCube, true},
    };
    const float home[3] = {0, 0, 0}, there[3] = {20, 0, 0}, below[3] = {20, -12, 0};
    const float lift[3] = {0, 12, 0}, noTurn[4] = {0, 0, 0, 1};
    OracleView view;
    view.eye[0] = view.at[0] = there[0];
    view.eye[2] = 12.0f;
    OracleView atHome;
    atHome.eye[2] = 12.0f;
    for (const Row& row : rows) {
        const auto madeThere = [&] {
            ZelI::IModel* model = Render()->CreateModel(row.file, 0);
            EXPECT_NE(model, nullptr);
            if (!model)
                return std::vector<std::uint32_t>{};
            model->SetPosition(there);
            SetCulling(false);
            ApplyView(view);
            PipesFrame({nullptr}, [&] { Render()->PushToPipe(model); });
            model->Release();
            return ViewPixels(view);
        };
        const std::vector<std::uint32_t> expected = madeThere();
        for (bool culling : {false, true}) {
            SCOPED_TRACE(std::string(row.what) + (culling ? ", culled" : ", unculled"));
            ZelI::IModel* source = Render()->CreateModel(row.file, 0);
            ASSERT_NE(source, nullptr);
            source->SetPosition(home);
            SetCulling(culling);
            ApplyView(atHome);
            PipesFrame({nullptr}, [&] { Render()->PushToPipe(source); });
            ZelI::IModel* copy = source->Clone();
            ASSERT_NE(copy, nullptr);
            ZelI::IModel* parent = nullptr;
            if (row.hung) {
                parent = Render()->CreateModel(kOneCube, 0);
                ASSERT_NE(parent, nullptr);
                parent->SetPosition(below);
                float local[16];
                LocalMatrix(lift, noTurn, 1.0f, local);
                copy->AttachTo(parent);
                copy->ForceLocalMatrix(local);
            } else {
                copy->SetPosition(there);
            }
            ApplyView(view);
            PipesFrame({nullptr}, [&] {
                if (parent)
                    Render()->PushToPipe(parent);
                Render()->PushToPipe(copy);
            });
            EXPECT_EQ(FrameDifferences(ViewPixels(view), expected), 0);
            copy->Release();
            if (parent)
                parent->Release();
            source->Release();
        }
    }
    SetCulling(true);
}

// A view or projection the host sets inside an open pipe, before its pushes, is the one the pipe
// draws with and culls by, and the one a light's pipe sees its light from: two cubes, one 6 m
// ahead of the camera and one 5 m above it, out of the camera's view and in each row's, with a
// light by the second, drawn culled and unculled alike, and as when set before the pipe opened.
// The main camera moved or given a wider lens inside the pipe, without handing it over, leaves
// the pipe drawing with the matrices it took: it culls by those too.
TEST_F(CullingTest, AViewOrProjectionSetInsideThePipeCullsAsItDraws) {
    struct Row {
        const char* what;
        std::function<void()> inPipe;
        // The row's change reaches the pipe's matrices: a change to the camera alone is handed
        // to the pipe when it opens, not inside it, and is not compared with that.
        bool handed = true;
    };
    OracleView near;
    near.eye[2] = 6.0f;
    // The views from near and from 5 m above it, and near's projection, read before the frames.
    float sideView[16], nearView[16], nearProjection[16];
    OracleView side = near;
    side.eye[1] = side.at[1] = 5.0f;
    const auto ortho = [this] {
        float projection[16];
        Render()->MakeOrthoOffCenterMatrix(-8.0f, 8.0f, -6.0f, 6.0f, 0.5f, 200.0f, projection);
        Render()->SetProjectionMatrix(projection);
    };
    const Row rows[] = {
        {"an orthographic projection", ortho},
        {"an orthographic projection over a pushed one",
         [&] {
             Render()->PushProjectionMatrix();
             ortho();
         }},
        {"a perspective of a wider angle",
         [this] {
             float projection[16];
             Render()->GetProjectionMatrix(projection);
             projection[0] *= 0.25f;
             projection[5] *= 0.25f;
             Render()->SetProjectionMatrix(projection);
         }},
        {"a view turned to the side", [&] { Render()->SetViewMatrix(sideView); }},
        {"a view turned to the side, popped back",
         [&] {
             Render()->SetViewMatrix(sideView);
             Render()->PushViewMatrix();
             Render()->SetViewMatrix(nearView);
             Render()->PopViewMatrix();
         }},
        {"the camera moved to the side", [&] { ApplyView(side); }},
        {"the camera moved to the side through its own interface",
         [&] {
             const float up[3] = {0.0f, 1.0f, 0.0f};
             ZelI::ICamera* camera = Render()->GetMainCamera();
             camera->LookAt(side.eye, side.at, up);
             camera->Update();
         },
         false},
        {"the camera's field widened",
         [this] { Render()->SetCameraFov(150.0f, float(kWidth) / float(kHeight), 0.5f, 200.0f); },
         false},
        // The view times a step down: the cube above stands where the one ahead stood.
        {"the view stepped down", [this] { Render()->SetViewIdentityAt(0.0f, -5.0f, 0.0f); }},
        // The view times a quarter turn about z: the cube above turns to 5 m left of the origin.
        {"the view turned about z",
         [this] {
             const float z[3] = {0.0f, 0.0f, 1.0f};
             Render()->SetViewTransform(90.0f, z);
         }},
        {"an orthographic projection, popped back",
         [&] {
             ortho();
             Render()->PushProjectionMatrix();
             Render()->SetProjectionMatrix(nearProjection);
             Render()->PopProjectionMatrix();
         }},
    };
    const float ahead[3] = {0, 0, 0}, aside[3] = {0, 5, 0};
    ApplyView(side);
    Render()->GetViewMatrix(sideView);
    ApplyView(near);
    Render()->GetViewMatrix(nearView);
    Render()->GetProjectionMatrix(nearProjection);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ZelI::IModel* first = MakeCube(false, ahead);
        ZelI::IModel* second = MakeCube(false, aside);
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        // A light by the second cube: its pipe draws what it lights. inside false: the row's
        // calls made before the pipe opens.
        const float lampAt[3] = {aside[0], aside[1], aside[2] + 1.5f};
        ZelI::ILight* light = MakePointLight(lampAt, 2.5f);
        ASSERT_NE(light, nullptr);
        const auto frame = [&](bool culling, bool inside, ZelI::ILight* pipe) {
            SetCulling(culling);
            // The camera's lens as the fixture gives it, which a row may have changed.
            Render()->SetCameraFov(60.0f, float(kWidth) / float(kHeight), 0.5f, 200.0f);
            ApplyView(near);
            PipesFrame(
                {pipe},
                [&] {
                    if (inside)
                        row.inPipe();
                    Render()->PushToPipe(first);
                    Render()->PushToPipe(second);
                },
                {},
                [&] {
                    if (!inside)
                        row.inPipe();
                });
            return ViewPixels(near);
        };
        for (ZelI::ILight* pipe : {static_cast<ZelI::ILight*>(nullptr), light}) {
            SCOPED_TRACE(pipe ? "the light's pipe" : "a plain pipe");
            const std::vector<std::uint32_t> whole = frame(false, true, pipe);
            EXPECT_EQ(FrameDifferences(frame(true, true, pipe), whole), 0) << "culled";
            if (row.handed) {
                EXPECT_EQ(FrameDifferences(frame(true, false, pipe), whole), 0)
                    << "set before the pipe opened";
            }
        }
        light->Release();
        first->Release();
        second->Release();
    }
    SetCulling(true);
}

// Frames of several pipes, each processed with a view of its own: the host looks elsewhere
// between the pipes (through the camera, a view of its own, or a pushed view popped back), the
// first view drawn by a plain pipe alone or followed by the light's, shadows on or off. What each
// pipe queued, solid and blended, draws by the view the pipe was processed with and culls as it
// draws: the frame drawn culled equals the frame drawn unculled, this frame and the next one, and
// the first pipe's glass cube shows where its view puts it.
TEST_F(CullingTest, PipesOfDifferentViewsCullAsTheyDraw) {
    enum Between { kLookAt, kHostView, kPushedView };
    struct Row {
        const char* what;
        Between between;
        bool lightToo;  // the light's pipe follows the first, in its view
        int shadows;    // 0 none, 3 blobs, 1 the map
    };
    const Row rows[] = {
        {"the camera turned between plain pipes", kLookAt, false, 0},
        {"the camera turned after a plain pipe and the light's", kLookAt, true, 0},
        {"a view of the host's between plain pipes", kHostView, false, 0},
        {"a pushed view between plain pipes, popped after", kPushedView, false, 0},
        {"the camera turned between plain pipes, blobs", kLookAt, false, 3},
        {"the camera turned after a plain pipe and the light's, the map", kLookAt, true, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TwoViews t = MakeTwoViews(row.lightToo);
        ASSERT_TRUE(t.Made());
        float secondView[16];
        ApplyView(t.second);
        Render()->GetViewMatrix(secondView);
        Render()->SetShadowQuality(row.shadows);
        const auto frame = [&](bool culling, bool firstGlass) {
            SetCulling(culling);
            return TwoViewsFrame(
                t,
                [&] {
                    if (row.between == kLookAt)
                        ApplyView(t.second);
                    else if (row.between == kHostView)
                        Render()->SetViewMatrix(secondView);
                    else {
                        Render()->PushViewMatrix();
                        Render()->SetViewMatrix(secondView);
                    }
                },
                [&] {
                    if (row.between == kPushedView)
                        Render()->PopViewMatrix();
                },
                {}, firstGlass, row.shadows != 0);
        };
        for (int next = 0; next < 2; ++next) {
            SCOPED_TRACE(next ? "the next frame" : "the first frame");
            const std::vector<std::uint32_t> whole = frame(false, true);
            EXPECT_EQ(FrameDifferences(frame(true, true), whole), 0) << "culled";
            EXPECT_GT(FrameDifferences(frame(true, false), whole), 0)
                << "the first pipe's glass cube does not show";
        }
        Render()->SetShadowQuality(0);
        Release(t);
    }
    SetCulling(true);
}

// A particle run the host gives after processing a pipe draws by that pipe's view, blended or
// not: in a frame of two views, a run given after the first pipe covers the same pixels with the
// glass material as with the opaque one, those it covers in the frame of the first view alone.
TEST_F(CullingTest, AParticleRunGivenAfterAPipeDrawsByItsView) {
    TwoViews t = MakeTwoViews(false);
    ASSERT_TRUE(t.Made());
    // The pixels a run of the case's first kind changes in the frame drawn (two views or one).
    const auto covered = [&](bool blended, bool twoViews) {
        Made made = MakeObjects(RunBesideTwoViews(blended));
        EXPECT_EQ(made.runs.size(), 1u);
        std::vector<bool> mask;
        if (made.runs.empty())
            return mask;
        const auto word = [](const void* p) { return reinterpret_cast<std::intptr_t>(p); };
        const Made::Run& run = made.runs[0];
        const auto frame = [&](bool withRun) {
            return TwoViewsFrame(
                t, [&] { ApplyView(twoViews ? t.second : t.first); }, {},
                [&](int p) {
                    if (p == 0 && withRun)
                        Render()->SetParticleInstance(word(run.vb), word(run.lo), word(run.hi), 4,
                                                      0, word(run.material));
                });
        };
        const std::vector<std::uint32_t> without = frame(false), with = frame(true);
        for (std::size_t i = 0; i < with.size() && i < without.size(); ++i)
            mask.push_back(with[i] != without[i]);
        Release(made);
        return mask;
    };
    const std::vector<bool> alone = covered(false, false);
    ASSERT_GT(std::count(alone.begin(), alone.end(), true), 20) << "the run shows";
    for (bool blended : {false, true}) {
        SCOPED_TRACE(blended ? "the glass run" : "the opaque run");
        const std::vector<bool> mask = covered(blended, true);
        int differ = 0;
        for (std::size_t i = 0; i < mask.size() && i < alone.size(); ++i) differ += mask[i] != alone[i];
        EXPECT_EQ(differ, 0);
    }
    Release(t);
}

// A level of solid and glass tiles pushed with the camera into two pipes, each looking at a
// different part of it from close above (the camera turned between them, or a view of the host's
// set), or into the first only: culled as unculled, its solid tiles drawn by each pipe's view,
// its blended ones by the view of the last pipe that pushed it, over the runs that pipe's camera
// step showed.
TEST_F(CullingTest, ALevelInPipesOfDifferentViewsCullsAsItDraws) {
    for (bool bothPipes : {true, false}) {
        SCOPED_TRACE(bothPipes ? "pushed into both pipes" : "pushed into the first pipe");
        ExpectLevelOfTwoViewsCulledAsUnculled(bothPipes);
    }
}

void CullingTest::ExpectLevelOfTwoViewsCulledAsUnculled(bool bothPipes) {
    const std::pair<OracleView, OracleView> halves = LevelHalves();
    const OracleView& left = halves.first;
    const OracleView& right = halves.second;
    float rightView[16];
    ApplyView(right);
    Render()->GetViewMatrix(rightView);
    ZelI::ILevel* level = Render()->CreateAndLoadLevel(kLevel);
    ASSERT_NE(level, nullptr);
    for (bool hostView : {false, true}) {
        SCOPED_TRACE(hostView ? "a view of the host's set between the pipes"
                              : "the camera turned between the pipes");
        const auto frame = [&](bool culling) {
            SetCulling(culling);
            ApplyView(left);
            std::vector<std::uint32_t> pixels;
            int pipe = 0;
            PipesFrame({nullptr, nullptr},
                       [&] {
                           if (pipe == 0 || bothPipes)
                               Render()->PushNodeWithCamera(level);
                       },
                       [&] {
                           if (pipe++ != 0)
                               return;
                           if (hostView)
                               Render()->SetViewMatrix(rightView);
                           else
                               ApplyView(right);
                       });
            return ViewPixels(left);
        };
        for (int next = 0; next < 2; ++next) {
            SCOPED_TRACE(next ? "the next frame" : "the first frame");
            const std::vector<std::uint32_t> whole = frame(false);
            EXPECT_EQ(FrameDifferences(frame(true), whole), 0);
        }
    }
    level->Release();
    SetCulling(true);
}

// Models, actors and the skinned model hung under models, actors and levels, by AttachTo or by
// the parent's AddChild, the parent moved by the host after this frame's updates (a rider and its
// mount updated in either order): the next frame, culled or not, draws the hung one where its
// parent puts it, as it draws it standing there alone; under a parent the host hid, neither is
// drawn.
TEST_F(CullingTest, ObjectsHungUnderMovedParentsDrawWhereTheyStand) {
    const float home[3] = {0, 0, 0}, there[3] = {30, 0, -4}, offset[3] = {3, 0, 0};
    const float childThere[3] = {there[0] + offset[0], there[1] + offset[1],
                                 there[2] + offset[2]};
    OracleView atHome;
    atHome.eye[2] = 6.0f;
    for (const HungRow& row : HungRows()) {
        SCOPED_TRACE(row.what);
        const OracleView seen = HungView(row, childThere);
        // hang false: the child stands there alone (hidden with the parent when the row hides it).
        const auto frame = [&](bool hang, bool culling) {
            std::vector<std::uint32_t> pixels;
            const HungPair pair = MakeHungPair(row, hang, offset, home);
            ZelI::IMoveObject* parent = pair.parent;
            ZelI::IMoveObject* child = pair.child;
            if (pair) {
                if (row.hidden)
                    for (ZelI::IMoveObject* o : {parent, hang ? nullptr : child})
                        if (auto* model = dynamic_cast<ZelI::IModel*>(o))
                            model->Hide();
                SetCulling(true);
                ApplyView(atHome);
                const auto push = [&] {
                    PushHungKind(*parent);
                    PushHungKind(*child);
                };
                UpdateHung(row, *parent, *child);
                PipesFrame({nullptr}, push);
                UpdateHung(row, *parent, *child);
                PlaceHungKind(*parent, there);
                if (!hang)
                    PlaceHungKind(*child, childThere);
                ApplyView(seen);
                SetCulling(culling);
                PipesFrame({nullptr}, push);
                pixels = ViewPixels(seen);
                SetCulling(true);
            }
            return pixels;
        };
        ExpectHungAsAlone(frame, !row.hidden);
    }
}

// The same objects hung under a parent the host releases, between frames or inside a frame after
// its pipe was processed: the next frame, culled or not, draws the child where its own placement
// puts it, as it draws it standing there alone.
TEST_F(CullingTest, ObjectsWhoseParentIsReleasedDrawWhereTheirOwnPlacementPutsThem) {
    const float there[3] = {30, 0, -4}, offset[3] = {3, 0, 0};
    for (const HungRow& row : HungRows())
        for (bool insideFrame : {false, true}) {
            if (row.hidden)
                continue;
            SCOPED_TRACE(std::string(row.what) + (insideFrame ? ", inside a frame" : ""));
            const OracleView seen = HungView(row, offset);
            const auto frame = [&](bool hang, bool culling) {
                std::vector<std::uint32_t> pixels;
                HungPair pair = MakeHungPair(row, hang, offset, offset);
                ZelI::IMoveObject*& parent = pair.parent;
                ZelI::IMoveObject* child = pair.child;
                if (pair) {
                    PlaceHungKind(*parent, there);
                    SetCulling(culling);
                    ApplyView(seen);
                    UpdateHung(row, *parent, *child);
                    const auto push = [&] {
                        if (parent)
                            PushHungKind(*parent);
                        PushHungKind(*child);
                    };
                    const auto release = [&] {
                        parent->Release();
                        parent = nullptr;
                    };
                    PipesFrame({nullptr}, push, insideFrame ? release : std::function<void()>{});
                    if (parent)
                        release();
                    child->UpdateFrame(0.0f);
                    PipesFrame({nullptr}, push);
                    pixels = ViewPixels(seen);
                    SetCulling(true);
                }
                return pixels;
            };
            ExpectHungAsAlone(frame, true);
        }
}

}  // namespace
}  // namespace ZelTest
