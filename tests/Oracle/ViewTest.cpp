// A view is a view: a generated scene of lit and glass cubes, a level and a point light, drawn
// from a view placed with LookAt, draws the same frame as from that view set with SetViewMatrix
// and SetProjectionMatrix while the main camera looks elsewhere, a plain pipe and the light's
// pipe each time, with culling switched on or off.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/Oracle/OracleScene.h"

namespace ZelTest {
namespace {

// The host's view: eye, at; the main camera's place: mainEye, mainAt. One light at most.
struct ViewCase : CubeLightCase {
    bool culling = true;  // both culling switches on, else both off

    std::string Describe() const {
        return DescribeScene(culling ? "" : ", culling switched off", true);
    }
};

class ViewTest : public OracleSceneTest {
protected:
    static ViewCase RandomViewCase(std::uint32_t seed) {
        std::mt19937 rng(seed);
        ViewCase c;
        c.seed = seed;
        // Culling off on every other seed: what else follows the view shows alone.
        c.culling = seed % 2 == 0;
        const std::uint32_t models = 1 + rng() % 5;
        for (std::uint32_t i = 0; i < models; ++i) {
            ViewCase::Model m;
            m.glass = rng() % 2 == 0;
            RandomPoint(rng, m.at, 4.0f);
            c.models.push_back(m);
        }
        c.level = rng() % 2 == 0;
        const bool light = rng() % 4 != 0;
        ViewCase::Lamp lamp;
        RandomPoint(rng, lamp.at, 5.0f);
        lamp.range = Uniform(rng, 4.0f, 10.0f);
        if (light)
            c.lights.push_back(lamp);
        // The eye stays outside the cubes; the main camera stands anywhere round the scene and
        // looks away from it.
        RandomEye(rng, c.view.eye, c.view.at);
        RandomEye(rng, c.view.mainEye, c.view.mainAt);
        for (int k = 0; k < 3; ++k) {
            c.view.eye[k] *= 1.5f;
            c.view.mainEye[k] *= 1.5f;
            c.view.mainAt[k] = 2.0f * c.view.mainEye[k] - c.view.mainAt[k];
        }
        return c;
    }
    static std::vector<ViewCase> Smaller(const ViewCase& c) {
        std::vector<ViewCase> out;
        WithOneLess<ViewCase, ViewCase::Model>(c, &ViewCase::models, out);
        WithOff<ViewCase>(c, &ViewCase::level, out);
        WithOneLess<ViewCase, ViewCase::Lamp>(c, &ViewCase::lights, out);
        return out;
    }

    // The case's view set by the host with SetViewMatrix and SetProjectionMatrix while the main
    // camera looks away from the scene, from behind the eye.
    static OracleCase HostSetView(const OracleCase& c) {
        OracleCase set = c;
        set.view.hostView = set.view.hostProjection = true;
        for (int k = 0; k < 3; ++k) {
            set.view.mainEye[k] = 2.0f * c.view.eye[k] - c.view.at[k];
            set.view.mainAt[k] = 3.0f * c.view.eye[k] - 2.0f * c.view.at[k];
        }
        return set;
    }
    // The frame of the case from the view placed with LookAt (hostView false) or set by the host
    // (leftHanded: with the view's z axis and the projection's turned round, the same picture).
    std::vector<std::uint32_t> Frame(const ViewCase& c, bool hostView, const char* save,
                                     bool leftHanded = false) {
        std::vector<ZelI::IModel*> models;
        for (const ViewCase::Model& m : c.models)
            if (ZelI::IModel* model = MakeCube(m.glass, m.at))
                models.push_back(model);
        ZelI::ILevel* level = c.level ? Render()->CreateAndLoadLevel(kLevel) : nullptr;
        ZelI::ILight* light =
            c.lights.empty() ? nullptr : MakePointLight(c.lights[0].at, c.lights[0].range);
        SetCulling(c.culling);
        OracleView v = c.view;
        v.hostView = hostView;
        ApplyView(v);
        if (hostView) {
            // The projection too comes from the host, read back from the camera's.
            float projection[16];
            Render()->GetProjectionMatrix(projection);
            if (leftHanded) {
                float view[16];
                Render()->GetViewMatrix(view);
                for (int k = 0; k < 4; ++k) view[8 + k] = -view[8 + k];
                for (int r = 0; r < 4; ++r) projection[4 * r + 2] = -projection[4 * r + 2];
                Render()->SetViewMatrix(view);
            }
            Render()->SetProjectionMatrix(projection);
        }
        const std::vector<ZelI::ILight*> pipes = light ? std::vector<ZelI::ILight*>{nullptr, light}
                                                       : std::vector<ZelI::ILight*>{nullptr};
        PipesFrame(pipes, [&] {
            if (level)
                Render()->PushNodeWithCamera(level);
            for (ZelI::IModel* model : models) Render()->PushToPipe(model);
        });
        if (save)
            SaveFrame(save);
        const std::vector<std::uint32_t> pixels = ViewPixels(v);
        for (ZelI::IModel* model : models) model->Release();
        if (level)
            level->Release();
        if (light)
            light->Release();
        return pixels;
    }
    int Differences(const ViewCase& c, const std::string& save = {}, bool leftHanded = false) {
        const std::vector<std::uint32_t> placed =
            Frame(c, false, save.empty() ? nullptr : (save + "_lookat.png").c_str());
        const std::vector<std::uint32_t> set =
            Frame(c, true, save.empty() ? nullptr : (save + "_set.png").c_str(), leftHanded);
        int differ = 0;
        for (std::size_t i = 0; i < placed.size() && i < set.size(); ++i)
            differ += placed[i] != set[i];
        return differ;
    }
};

// The view set by the host right-handed, or left-handed (the view's z axis and the projection's
// turned round: the same picture, glass cubes blended in the same order, culled alike).
TEST_F(ViewTest, AViewSetByTheHostDrawsAsTheSameViewPlacedWithLookAt) {
    for (const bool leftHanded : {false, true}) {
        SCOPED_TRACE(leftHanded ? "left-handed" : "right-handed");
        int failed = 0;
        for (std::uint32_t seed : OracleSeeds(30)) {
            ViewCase c = RandomViewCase(seed);
            if (Differences(c, {}, leftHanded) == 0)
                continue;
            c = Shrink<ViewCase>(c, &ViewTest::Smaller, [this, leftHanded](const ViewCase& s) {
                return Differences(s, {}, leftHanded) > 0;
            });
            const std::string save = std::string("/tmp/zel_view_") +
                                     (leftHanded ? "left_" : "") + "seed" + std::to_string(seed);
            ADD_FAILURE() << Differences(c, save, leftHanded)
                          << " pixels differ between the view placed and the view set of\n"
                          << c.Describe() << "(frames: " << save << "_*.png)";
            if (++failed == 5)
                break;
        }
    }
    SetCulling(true);
}

// The generated scenes of every kind (billboards facing the eye, decals, particle runs, the
// skinned model and the actor, models of several parts scaled and turned, moved levels, lights
// near the view's edges, hidden models, viewports with offsets) draw the same from the view
// placed with LookAt as from that view set with SetViewMatrix and SetProjectionMatrix while the
// main camera looks elsewhere, with culling switched on.
TEST_F(ViewTest, EveryKindOfSceneDrawsTheSameFromTheViewTheHostSet) {
    const FrameOf frame = [this](const OracleCase& c, const std::string& save) {
        return CaseFrame(c, {}, save);
    };
    ExpectSameFrames(
        12, "the view placed with LookAt and the same view the host set", "/tmp/zel_view_kinds",
        [](OracleCase c) {
            c.view.hostView = false;
            return c;
        },
        [](const OracleCase&) { return true; }, frame,
        [this](const OracleCase& c, const std::string& save) {
            return CaseFrame(HostSetView(c), {}, save);
        });
}

// The same kinds of scene draw the same from the view placed with LookAt as from that view set
// left-handed by the host (its view's and projection's z axes turned round) while the main camera
// looks elsewhere, the earlier frame's view set alike.
TEST_F(ViewTest, EveryKindOfSceneDrawsTheSameFromALeftHandedView) {
    ExpectSameFrames(
        12, "the view placed with LookAt and the same view the host set left-handed",
        "/tmp/zel_view_left_kinds",
        [](OracleCase c) {
            c.view.hostView = c.view.leftHanded = false;
            c.earlier.hostView = c.earlier.leftHanded = false;
            return c;
        },
        [](const OracleCase&) { return true; },
        [this](const OracleCase& c, const std::string& save) { return CaseFrame(c, {}, save); },
        [this](const OracleCase& c, const std::string& save) {
            OracleCase left = HostSetView(c);
            left.view.leftHanded = true;
            left.earlier.hostView = left.earlier.leftHanded = true;
            return CaseFrame(left, {}, save);
        });
}

// Through an orthographic projection of the host's, the generated scenes of every kind draw the
// same with the view and projection set right-handed as with both set left-handed.
TEST_F(ViewTest, EveryKindOfSceneDrawsTheSameThroughALeftHandedOrthographicView) {
    const auto throughOrtho = [this](bool leftHanded) {
        return [this, leftHanded](const OracleCase& c, const std::string& save) {
            frameBegun_ = [this, leftHanded] {
                float p[16];
                Render()->MakeOrthoOffCenterMatrix(-13.0f, 13.0f, -9.75f, 9.75f, 0.5f, 200.0f, p);
                Render()->SetProjectionMatrix(p);
                if (leftHanded)
                    SetCurrentViewLeftHanded();
            };
            const std::vector<std::uint32_t> pixels = CaseFrame(c, {}, save);
            frameBegun_ = {};
            return pixels;
        };
    };
    ExpectSameFrames(
        8, "an orthographic view set right-handed and left-handed", "/tmp/zel_view_left_ortho",
        [](OracleCase c) {
            c.motionBlur = false;
            return c;
        },
        [](const OracleCase&) { return true; }, throughOrtho(false), throughOrtho(true));
}

// A pipe processed under a left-handed view the host set (or from the camera placed with LookAt)
// draws by that view whatever the host does to the view before drawing it (another view set, the
// camera placed elsewhere, the camera's own matrices handed back, a view set left-handed): the
// same frame as the view given by a camera of the host's, placed alike and left alone.
TEST_F(ViewTest, APipeProcessedUnderALeftHandedViewKeepsItThroughAChangeBeforeItIsDrawn) {
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const float up[3] = {0.0f, 1.0f, 0.0f}, elsewhere[3] = {-9.0f, 4.0f, -7.0f}, origin[3] = {};
    const struct {
        const char* what;
        std::function<void()> change;
    } rows[] = {
        {"another view set", [&] { Render()->SetViewMatrix(identity); }},
        {"a right-handed projection of half the field set",
         [&] {
             float p[16];
             Render()->GetProjectionMatrix(p);
             p[0] *= 2.0f;
             p[5] *= 2.0f;
             for (int r = 0; r < 4; ++r) p[4 * r + 2] = -p[4 * r + 2];
             Render()->SetProjectionMatrix(p);
         }},
        {"the camera placed elsewhere and handed back",
         [&] {
             Render()->LookAt(elsewhere, origin, up);
             Render()->UpdateCameras();
         }},
        {"the camera's matrices handed back where it stands", [&] { Render()->UpdateCameras(); }},
        {"the view and projection read back set left-handed", [&] {
             SetCurrentViewLeftHanded();
         }},
        {"the camera placed elsewhere and its view set left-handed",
         [&] {
             Render()->LookAt(elsewhere, origin, up);
             Render()->UpdateCameras();
             SetCurrentViewLeftHanded();
         }},
    };
    // The change comes after the last pipe is processed: a pipe processed after it draws by it.
    // The pipes are processed under the view set left-handed, or placed with LookAt.
    for (const bool leftHanded : {true, false})
    for (const auto& row : rows)
        for (const std::uint32_t seed : OracleSeeds(4)) {
            OracleCase c = RandomCase(seed);
            c.earlier = c.view = OracleView{};
            std::mt19937 rng(seed);
            RandomEye(rng, c.view.eye, c.view.at);
            c.earlier = c.view;
            OracleCase own = c;
            own.earlier.ownCamera = own.view.ownCamera = true;
            const std::vector<std::uint32_t> expected = CaseFrame(own, {});
            OracleCase left = leftHanded ? HostSetView(c) : c;
            left.view.leftHanded = leftHanded;
            Made made = MakeAndDraw(left);
            DrawFrame(made, nullptr, nullptr, row.change, true);
            const std::vector<std::uint32_t> kept = ViewPixels(c.view);
            const int differ = FrameDifferences(expected, kept);
            if (differ > 0)
                SaveFrame("/tmp/zel_view_left_kept" + std::to_string(seed) + ".png");
            Release(made);
            EXPECT_EQ(differ, 0) << row.what
                                 << ", pixels differing from the host camera's frame, in\n"
                                 << left.Describe() << "(frame: /tmp/zel_view_left_kept" << seed
                                 << ".png)";
            ApplyView(OracleView{});
        }
}

// Particle runs draw by the view of the pipe they follow, right- or left-handed, whatever view is
// current when the host gives them: given after the last pipe is processed and the view changed,
// or given before any pipe opens while the camera looks elsewhere, the frame is the one of the
// runs given at the same place under the pipe's view, seen from a camera of the host's placed
// alike.
TEST_F(ViewTest, ParticleRunsDrawByTheViewOfThePipeWhateverViewIsCurrentWhenGiven) {
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const float up[3] = {0.0f, 1.0f, 0.0f}, elsewhere[3] = {-9.0f, 4.0f, -7.0f}, origin[3] = {};
    // One frame of what was made, the runs given by the host: before the pipes (after before
    // ran, the case's view then placed again), or after the last pipe was processed and changed
    // ran.
    const auto frame = [&](const OracleCase& c, const Made& made,
                           const std::function<void()>& before,
                           const std::function<void()>& changed) {
        const auto giveRuns = [&] {
            const auto word = [](const void* p) { return reinterpret_cast<std::intptr_t>(p); };
            for (const Made::Run& run : made.runs)
                Render()->SetParticleInstance(word(run.vb), word(run.lo), word(run.hi), 4, 0,
                                              word(run.material));
        };
        Made withoutRuns = made;
        withoutRuns.runs.clear();
        if (before)
            frameBegun_ = [&] {
                before();
                giveRuns();
                ApplyView(c.view);
            };
        const std::function<void()> afterLast = [&] {
            if (changed)
                changed();
            giveRuns();
        };
        DrawFrame(withoutRuns, nullptr, nullptr, before ? std::function<void()>{} : afterLast,
                  true);
        frameBegun_ = {};
    };
    const std::function<void()> none;
    const struct {
        const char* what;
        std::function<void()> before, changed;
    } rows[] = {
        {"given after another view was set", none,
         [&] { Render()->SetViewMatrix(identity); }},
        {"given after the camera was placed elsewhere and handed back", none,
         [&] {
             Render()->LookAt(elsewhere, origin, up);
             Render()->UpdateCameras();
         }},
        {"given before the pipes while the camera looked elsewhere",
         [&] {
             Render()->LookAt(elsewhere, origin, up);
             Render()->UpdateCameras();
         },
         none},
        {"given before the pipes under another view set",
         [&] { Render()->SetViewMatrix(identity); },
         none},
    };
    const auto plain = [](OracleCase c) {
        c.shadows = 0;
        c.motionBlur = false;
        c.earlier = c.view;
        c.view.ownCamera = c.view.hostView = c.view.leftHanded = false;
        return c;
    };
    const std::vector<std::uint32_t> seeds = ApplyingSeeds(
        4, [&](std::uint32_t seed) { return !plain(RandomCase(seed)).runs.empty(); });
    ASSERT_FALSE(seeds.empty());
    for (const bool leftHanded : {false, true})
        for (const auto& row : rows)
            for (const std::uint32_t seed : seeds) {
                OracleCase c = plain(RandomCase(seed));
                c.earlier = c.view;
                OracleCase own = c;
                own.earlier.ownCamera = own.view.ownCamera = true;
                Made made = MakeAndDraw(own);
                // The runs given at the same place in the frame, under the view they draw by.
                frame(own, made, row.before ? [] {} : none, none);
                const std::vector<std::uint32_t> expected = ViewPixels(c.view);
                Release(made);
                OracleCase set = HostSetView(c);
                set.view.leftHanded = leftHanded;
                made = MakeAndDraw(set);
                frame(set, made, row.before, row.changed);
                const int differ = FrameDifferences(expected, ViewPixels(c.view));
                const std::string save = "/tmp/zel_view_runs" + std::to_string(seed) + ".png";
                if (differ > 0)
                    SaveFrame(save);
                Release(made);
                EXPECT_EQ(differ, 0) << row.what << (leftHanded ? ", left-handed" : "")
                                     << ", pixels differing from the host camera's frame, in\n"
                                     << set.Describe() << "(frame: " << save << ")";
                ApplyView(OracleView{});
            }
}

// Levels turned where they stand, the actor walking, scaled and turned, models hung under turned,
// scaled parents, and shadows draw the same from the view placed with LookAt on the renderer's
// camera, from that view set by the host while the main camera looks elsewhere, and from a
// camera of the host's placed alike.
TEST_F(ViewTest, TurnedKindsDrawTheSameFromEachRoadToTheView) {
    ExpectTurnedKindsHold(
        4, "the view placed with LookAt, set by the host and given by a camera of the host's",
        "/tmp/zel_view_turned", 0, [this](OracleCase c, const std::string& save) {
            c.earlier.ownCamera = c.view.ownCamera = c.view.hostView = false;
            OracleCase own = c;
            own.earlier.ownCamera = own.view.ownCamera = true;
            const auto path = [&save](const char* which) {
                return save.empty() ? save : save + which;
            };
            const std::vector<std::uint32_t> placed = CaseFrame(c, {}, path("_a.png"));
            return FrameDifferences(placed, CaseFrame(HostSetView(c), {}, path("_b.png"))) +
                   FrameDifferences(placed, CaseFrame(own, {}, path("_c.png")));
        },
        {}, TurnedAndShadowKinds());
}

// Levels turned where they stand, the actor walking, models hung under turned parents, and
// shadows (fitted to the view they are drawn for) draw the same from the view placed with LookAt
// as from that view the host set left-handed.
TEST_F(ViewTest, TurnedKindsAndShadowsDrawTheSameFromALeftHandedView) {
    ExpectTurnedKindsHold(
        4, "the view placed with LookAt and set left-handed by the host",
        "/tmp/zel_view_left_turned", 0,
        [this](OracleCase c, const std::string& save) {
            c.earlier.ownCamera = c.view.ownCamera = false;
            c.earlier.hostView = c.view.hostView = false;
            OracleCase left = HostSetView(c);
            left.view.leftHanded = true;
            return FrameDifferences(CaseFrame(c, {}, save.empty() ? save : save + "_a.png"),
                                    CaseFrame(left, {}, save.empty() ? save : save + "_b.png"));
        },
        {}, TurnedAndShadowKinds());
}

// The host's other roads to a view: the world moved by SetViewIdentityAt under a camera placed
// as far the other way draws the frame of the camera placed with LookAt alone; the world turned by
// SetViewTransform under a camera turned the other way draws the frame of that camera's view
// turned back and set whole (LookAt's axes are normalised quickly, so a turned camera is not
// the unturned one to the last pixel); a camera turned by RotateCamera draws the frame of its
// view read back and set by the host while the main camera looks elsewhere. Culled and unculled
// by turns, a level and a light's pipe among the scenes.
TEST_F(ViewTest, EveryRoadToAViewDrawsTheSameFrame) {
    struct Row {
        OracleView::Road road, same;  // the road, and the road that draws the same frame
        const char* what;
    };
    static constexpr Row kRows[] = {
        {OracleView::kIdentityAt, OracleView::kLookAt,
         "SetViewIdentityAt under a camera placed the other way"},
        {OracleView::kViewTransform, OracleView::kTurnedSetWhole,
         "SetViewTransform under a camera turned the other way"},
        {OracleView::kRotate, OracleView::kRotate,
         "RotateCamera and the view read back and set by the host"},
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.what);
        // The road's frame and the frame it must equal, saved when asked.
        const auto differences = [this, &row](const ViewCase& c, const std::string& save) {
            const auto path = [&save](const char* end) {
                return save.empty() ? std::string() : save + end;
            };
            ViewCase same = c;
            same.view.road = row.same;
            const std::string a = path("_a.png"), b = path("_b.png");
            const std::vector<std::uint32_t> first =
                Frame(same, row.road == row.same, a.empty() ? nullptr : a.c_str());
            const std::vector<std::uint32_t> second =
                Frame(c, false, b.empty() ? nullptr : b.c_str());
            // A view matrix multiplied out rounds otherwise than one placed whole: an edge pixel
            // may fall either way, a view or a cull gone wrong moves whole faces.
            return ColourDifferences(first, second, 24) > int(first.size()) / 200
                       ? ColourDifferences(first, second, 24)
                       : 0;
        };
        int failed = 0;
        for (std::uint32_t seed : OracleSeeds(16)) {
            std::mt19937 rng(seed ^ 0x5eedu);
            ViewCase c = RandomViewCase(seed);
            RandomRoad(rng, c.view);
            c.view.road = row.road;
            if (differences(c, {}) == 0)
                continue;
            c = Shrink<ViewCase>(c, &ViewTest::Smaller, [&differences](const ViewCase& s) {
                return differences(s, {}) > 0;
            });
            const std::string save = "/tmp/zel_view_road" + std::to_string(int(row.road)) +
                                     "_seed" + std::to_string(seed);
            ADD_FAILURE() << differences(c, save) << " pixels differ: " << row.what << ", in\n"
                          << c.Describe() << "(frames: " << save << "_*.png)";
            if (++failed == 3)
                break;
        }
    }
    SetCulling(true);
}

// The view and projection a host reads back after placing the camera and updating the cameras
// are where the camera stands now, whatever the last frame drew from: the same matrices a frame
// drawn from there leaves.
TEST_F(ViewTest, TheViewReadBackAfterUpdatingTheCamerasIsWhereTheCameraStands) {
    OracleView here, there;
    there.eye[0] = 12.0f;
    there.eye[1] = 5.0f;
    there.at[2] = -3.0f;
    float drawn[2][16], read[2][16];
    ApplyView(there);
    DrawFrame(Made{});
    Render()->GetViewMatrix(drawn[0]);
    Render()->GetProjectionMatrix(drawn[1]);
    ApplyView(here);
    DrawFrame(Made{});
    ApplyView(there);
    Render()->GetViewMatrix(read[0]);
    Render()->GetProjectionMatrix(read[1]);
    for (int m = 0; m < 2; ++m)
        for (int i = 0; i < 16; ++i)
            EXPECT_FLOAT_EQ(read[m][i], drawn[m][i]) << (m == 0 ? "view" : "projection") << " " << i;
}

// Under a view the host set, the camera the host reads back to steer is still the main camera.
TEST_F(ViewTest, TheCameraOfAFrameDrawnUnderTheHostsViewIsTheMainCamera) {
    OracleView v;
    v.hostView = true;
    ApplyView(v);
    DrawFrame(Made{});
    EXPECT_NE(Render()->GetCamera(), nullptr);
    EXPECT_EQ(Render()->GetCamera(), Render()->GetMainCamera());
}

}  // namespace
}  // namespace ZelTest
