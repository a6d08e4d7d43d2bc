// Picking agrees with drawing: the id frame tells which shown model of a generated scene each
// window pixel shows (the one whose absence changes it), the actor, the skinned model and the
// levels among them; at sampled window pixels, TestObject under SelectInRect finds, in ray mode, the model the
// id frame shows there and none where it shows none, and in rectangle mode the model shown at the
// rectangle's centre and none where the rectangle and its surroundings show none. The picks are
// asked once before the frame draws the models where the host just moved them, and again after.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/Oracle/OracleScene.h"

namespace ZelTest {
namespace {

// The most objects a case makes: its models (edge cubes, actor and walker among them), two
// levels, its billboards and decals.
constexpr int kMost = 16;

class PickingTest : public OracleSceneTest {
protected:
    PickingTest() {
        // A backdrop no model's pixel matches: where a model is drawn, taking it away changes
        // the pixel.
        const float backdrop[4] = {0.2f, 0.3f, 0.45f, 1.0f};
        Render()->SetClearColor(backdrop);
    }

    // The objects a host picks among: the case's models, then the actor, the skinned model and
    // the levels.
    static std::vector<ZelI::IMoveObject*> Pickable(const Made& made) {
        std::vector<ZelI::IMoveObject*> objects(made.models.begin(), made.models.end());
        for (ZelI::IMoveObject* object :
             {static_cast<ZelI::IMoveObject*>(made.actor),
              static_cast<ZelI::IMoveObject*>(made.skinned),
              static_cast<ZelI::IMoveObject*>(made.level),
              static_cast<ZelI::IMoveObject*>(made.secondLevel)})
            if (object)
                objects.push_back(object);
        objects.insert(objects.end(), made.boards.begin(), made.boards.end());
        objects.insert(objects.end(), made.decals.begin(), made.decals.end());
        return objects;
    }
    // What made draws without the pickable object of that index.
    static Made Without(const Made& made, std::size_t index) {
        Made without = made;
        const ZelI::IMoveObject* gone = Pickable(made)[index];
        if (index < made.models.size())
            without.models.erase(without.models.begin() + std::ptrdiff_t(index));
        else if (gone == made.actor)
            without.actor = nullptr;
        else if (gone == made.skinned)
            without.skinned = nullptr;
        else if (gone == made.level)
            without.level = nullptr;
        else if (gone == made.secondLevel)
            without.secondLevel = nullptr;
        else if (const auto board = std::find(without.boards.begin(), without.boards.end(), gone);
                 board != without.boards.end())
            without.boards.erase(board);
        else
            without.decals.erase(std::find(without.decals.begin(), without.decals.end(), gone));
        return without;
    }

    // The id frame of the pickable objects: at each window pixel, 1 + the index of the one drawn
    // there (the one whose absence changes the pixel), 0 where none is, -1 where more than one
    // would, or where a model is drawn over another of the same colour there (no one absence
    // changes the pixel, the absence of all does).
    std::vector<int> IdFrame(const Made& made) {
        DrawFrame(made);
        const std::vector<DWORD> all = Window()->Frame();
        std::vector<int> ids(all.size(), 0);
        for (std::size_t i = 0; i < Pickable(made).size(); ++i) {
            DrawFrame(Without(made, i));
            const std::vector<DWORD>& frame = Window()->Frame();
            for (std::size_t p = 0; p < ids.size() && p < frame.size(); ++p)
                if (frame[p] != all[p])
                    ids[p] = ids[p] == 0 ? int(i + 1) : -1;
        }
        Made none = made;
        none.models.clear();
        none.actor = nullptr;
        none.skinned = nullptr;
        none.level = nullptr;
        none.secondLevel = nullptr;
        none.boards.clear();
        none.decals.clear();
        DrawFrame(none);
        const std::vector<DWORD>& bare = Window()->Frame();
        for (std::size_t p = 0; p < ids.size() && p < bare.size(); ++p)
            if (ids[p] == 0 && bare[p] != all[p])
                ids[p] = -1;
        DrawFrame(made);
        return ids;
    }
    int IdAt(const std::vector<int>& ids, int x, int y) const {
        return x < 0 || y < 0 || x >= kWidth || y >= kHeight ? -1
                                                              : ids[std::size_t(y * kWidth + x)];
    }

    // The values the selection over rect (left, top, right, bottom) finds among the objects, each
    // offered with its id; ray mode keeps the nearest only.
    std::vector<std::intptr_t> Pick(const Made& made, const int* rect, bool ray) {
        int keep = ray ? 1 : 0;
        if (Render()->SelectInRect(rect, &keep) != 1)
            return {-1};
        const std::vector<ZelI::IMoveObject*> objects = Pickable(made);
        for (std::size_t i = 0; i < objects.size(); ++i)
            Render()->TestObject(objects[i], std::intptr_t(i + 1));
        void* results[kMost + 1] = {};
        const int n = Render()->GetSelectResults(results, kMost + 1);
        std::vector<std::intptr_t> values;
        for (int i = 0; i < n; ++i) values.push_back(reinterpret_cast<std::intptr_t>(results[i]));
        return values;
    }

    // The sampled pixels: every third one inside the viewport, away from its edges.
    static std::vector<std::array<int, 2>> Samples(const OracleView& v) {
        const std::array<int, 4> r = ViewportInWindow(v);
        std::vector<std::array<int, 2>> out;
        for (int y = r[1] + 3; y + 3 < r[3]; y += 3)
            for (int x = r[0] + 3; x + 3 < r[2]; x += 3) out.push_back({x, y});
        return out;
    }

    struct Answers {
        std::vector<std::vector<std::intptr_t>> ray, rect;
    };
    Answers PickAll(const Made& made, const OracleView& v) {
        Answers answers;
        for (const auto& [x, y] : Samples(v)) {
            const int point[4] = {x, y, x, y}, around[4] = {x - 1, y - 1, x + 1, y + 1};
            answers.ray.push_back(Pick(made, point, true));
            answers.rect.push_back(Pick(made, around, false));
        }
        return answers;
    }
    // The id the window shows over the square of the given reach round (x, y), or -1 when it
    // shows more than one.
    int UniformId(const std::vector<int>& ids, int x, int y, int reach) const {
        const int id = IdAt(ids, x, y);
        for (int dy = -reach; dy <= reach; ++dy)
            for (int dx = -reach; dx <= reach; ++dx)
                if (IdAt(ids, x + dx, y + dy) != id)
                    return -1;
        return id;
    }
    // The first disagreement of the answers with the window's id frame, empty when none.
    std::string Disagreement(const Answers& answers, const std::vector<int>& ids,
                             const OracleView& v, const char* when, int actorId) {
        const std::vector<std::array<int, 2>> samples = Samples(v);
        for (std::size_t i = 0; i < samples.size(); ++i) {
            const auto [x, y] = samples[i];
            std::ostringstream out;
            out << when << ", pixel (" << x << ", " << y << "): ";
            const int shown = UniformId(ids, x, y, 1);
            if (shown >= 0) {
                const std::vector<std::intptr_t> expected =
                    shown == 0 ? std::vector<std::intptr_t>{} : std::vector<std::intptr_t>{shown};
                if (answers.ray[i] != expected) {
                    out << "the id frame shows " << shown << ", the ray pick found";
                    for (std::intptr_t value : answers.ray[i]) out << " " << value;
                    return out.str();
                }
                const auto& rect = answers.rect[i];
                if (shown > 0 && std::find(rect.begin(), rect.end(), shown) == rect.end()) {
                    out << "the id frame shows " << shown << ", the rectangle pick missed it";
                    return out.str();
                }
            }
            // A model the frame shows nowhere (smaller than a pixel, or its faces turned away)
            // may still be reached by a rectangle round where it stands.
            // Nor is the actor judged so: its parts, cubes of a tenth of a metre round its bones,
            // fall between pixel centres from most views, drawn nowhere while a rectangle reaches
            // them.
            const auto shownSomewhere = [&ids, actorId](std::intptr_t value) {
                return value != actorId &&
                       std::find(ids.begin(), ids.end(), int(value)) != ids.end();
            };
            if (UniformId(ids, x, y, 3) == 0 &&
                std::any_of(answers.rect[i].begin(), answers.rect[i].end(), shownSomewhere)) {
                out << "the id frame shows nothing round it, the rectangle pick found "
                    << *std::find_if(answers.rect[i].begin(), answers.rect[i].end(),
                                     shownSomewhere);
                return out.str();
            }
        }
        return {};
    }

    // What a case shows and answers: the id frame, and the picks before and after the frame.
    struct Seen {
        std::vector<int> ids;
        Answers before, after;
        int actorId = 0;  // the value the actor is offered with, 0 without one
    };
    Seen Look(const OracleCase& c, const char* save = nullptr) {
        Made made = MakeObjects(c);
        // A light's pipe draws only what its light reaches, while a pick finds every shown model:
        // the plain pipe draws them all first.
        made.plainPipeToo = true;
        // A selection works in the view the last frame drew with: the frame before the models
        // move is drawn in the case's view.
        // The view placed last, with what the host does to it after: at once, or inside the
        // frame (after its last pipe is processed) drawn from firstView_.
        const auto place = [&] {
            ApplyView(c.view);
            if (viewAfter_)
                viewAfter_();
        };
        ApplyView(firstView_ ? *firstView_ : c.view);
        if (!firstView_)
            place();
        // The host turns its billboards to the view before the frame.
        for (ZelI::IBillboard* board : made.boards) board->UpdateFrame(0.0f);
        DrawFrame(made, nullptr, nullptr, firstView_ ? place : std::function<void()>{}, true);
        MoveObjects(c, made);
        const Answers before = PickAll(made, c.view);
        const std::vector<int> ids = IdFrame(made);
        if (save)
            SaveFrame(save);
        const Answers after = PickAll(made, c.view);
        const int actorId = made.actor ? int(made.models.size() + 1) : 0;
        Release(made);
        return {ids, before, after, actorId};
    }
    // The first disagreement of the picks of what is seen with the id frame of shown (the same
    // case's, or another's), empty when none.
    std::string Disagreement(const Seen& seen, const Seen& shown, const OracleView& v) {
        std::string disagreement =
            Disagreement(seen.before, shown.ids, v, "picked before the frame", seen.actorId);
        if (disagreement.empty())
            disagreement =
                Disagreement(seen.after, shown.ids, v, "picked after the frame", seen.actorId);
        return disagreement;
    }
    // The first disagreement of the case, empty when none; the frame goes to save when given.
    std::string Check(const OracleCase& c, const char* save = nullptr) {
        const Seen seen = Look(c, save);
        return Disagreement(seen, seen, c.view);
    }
    // The renderer's camera as the main one again, with its own projection.
    void ResetView() {
        Render()->SetMainCamera(rendererCamera_);
        Render()->SetCameraFov(60.0f, float(kWidth) / float(kHeight), 0.5f, 200.0f);
        Render()->UpdateCameras();
    }
    // The current view and projection (or the one given), each with its z axis turned round, as
    // a host drawing with left-handed matrices sets them: the same picture.
    void LeftHanded(const float* projection) {
        float view[16], p[16];
        Render()->GetViewMatrix(view);
        if (projection)
            std::copy_n(projection, 16, p);
        else
            Render()->GetProjectionMatrix(p);
        for (int c = 0; c < 4; ++c) view[8 + c] = -view[8 + c];    // the view's z row
        for (int r = 0; r < 4; ++r) p[4 * r + 2] = -p[4 * r + 2];  // the projection's z column
        Render()->SetViewMatrix(view);
        Render()->SetProjectionMatrix(p);
    }
    // Each kind's cases over four fixed seeds are picked where they are drawn; the relation sees
    // each kind: the picks of a case disagree with the id frame of the kind drawn wrongly in some
    // case. The frames of a failing case go under save.
    void ExpectKindsPickedWhereDrawn(const std::string& save, const std::vector<TurnedKind>& kinds) {
        ExpectTurnedKindsHold(
            4, "picking against drawing", save, 0,
            [this](const OracleCase& c, const std::string& frames) {
                const std::string disagreement =
                    Check(Pickable(c), frames.empty() ? nullptr : (frames + ".png").c_str());
                if (!frames.empty() && !disagreement.empty())
                    ADD_FAILURE() << disagreement;
                return int(!disagreement.empty());
            },
            [this](const OracleCase& c, const OracleCase& wrong) {
                return !Disagreement(Look(Pickable(c)), Look(Pickable(wrong)), c.view).empty();
            },
            kinds);
    }
    // What the host does to the view once the case's view is placed, before the case's frames.
    std::function<void()> viewAfter_;
    // When set, the frame before the picks is processed from this view and the case's view is
    // placed inside it, between processing its last pipe and drawing it.
    const OracleView* firstView_ = nullptr;

    // The case as picking sees it: no billboard, decal or particle run.
    static OracleCase Pickable(OracleCase c) {
        c.boards.clear();  // a billboard hides what stands behind it without being picked
        for (OracleObject& o : c.objects) o.decal = false;  // a decal is drawn without its model
        c.levelDecal = false;
        c.runs.clear();  // nor are particles
        c.shadows = 0;  // a model's blob shadow on the ground is not the model
        c.wireframe = false;  // an object drawn as its edges is picked over its faces
        c.earlier = c.view;
        return c;
    }
};

TEST_F(PickingTest, PickingAgreesWithDrawing) {
    int failed = 0;
    for (std::uint32_t seed : OracleSeeds(30)) {
        const OracleCase c = Pickable(RandomCase(seed));
        if (Check(c).empty())
            continue;
        OracleCase smallest =
            Shrink(c, [this](const OracleCase& s) { return !Check(s).empty(); });
        const std::string save = "/tmp/zel_picking_seed" + std::to_string(seed) + ".png";
        std::string disagreement = Check(smallest, save.c_str());
        // A smaller case that failed after another may pass on its own: the seed's own then.
        if (disagreement.empty()) {
            smallest = c;
            disagreement = Check(smallest, save.c_str());
        }
        ADD_FAILURE() << disagreement << "\n" << smallest.Describe() << "(frame: " << save << ")";
        if (++failed == 5)
            break;
    }
}

// The world ray through each sampled pixel of a case's view (any road to it, any viewport)
// comes back to that pixel through WorldToScreen with the view, the projection and the viewport
// the frame was drawn with (its top-left corner in window pixels).
TEST_F(PickingTest, RaysThroughPixelsComeBackToThem) {
    // The first pixel whose ray does not come back, empty when none.
    const auto check = [this](const OracleCase& c) -> std::string {
        Made made = MakeObjects(c);
        made.plainPipeToo = true;
        ApplyView(c.view);
        DrawFrame(made);
        MoveObjects(c, made);
        DrawFrame(made);
        float view[16], projection[16];
        Render()->GetViewMatrix(view);
        Render()->GetProjectionMatrix(projection);
        const std::array<int, 4> r = ViewportInWindow(c.view);
        std::string found;
        for (const auto& [x, y] : Samples(c.view)) {
            float origin[3], direction[3];
            std::ostringstream out;
            out << "pixel (" << x << ", " << y << "): ";
            if (Render()->ScreenToWorldRay(float(x), float(y), origin, direction) != 1) {
                found = out.str() + "ScreenToWorldRay answers 0";
                break;
            }
            const float along[3] = {origin[0] + 12.0f * direction[0],
                                    origin[1] + 12.0f * direction[1],
                                    origin[2] + 12.0f * direction[2]};
            float screen[3] = {-1.0f, -1.0f, -1.0f};
            Render()->WorldToScreen(along, projection, view, r[0], r[1], r[2] - r[0],
                                    r[3] - r[1], 0.0f, 1.0f, screen);
            if (std::abs(screen[0] - float(x)) > 0.05f || std::abs(screen[1] - float(y)) > 0.05f) {
                out << "the ray through it comes back to (" << screen[0] << ", " << screen[1]
                    << ")";
                found = out.str();
                break;
            }
        }
        Release(made);
        return found;
    };
    int failed = 0;
    for (std::uint32_t seed : OracleSeeds(12)) {
        const OracleCase c = Pickable(RandomCase(seed));
        if (check(c).empty())
            continue;
        OracleCase smallest = Shrink(c, [&check](const OracleCase& s) { return !check(s).empty(); });
        std::string disagreement = check(smallest);
        if (disagreement.empty()) {
            smallest = c;
            disagreement = check(smallest);
        }
        ADD_FAILURE() << disagreement << "\n" << smallest.Describe();
        if (++failed == 3)
            break;
    }
}

// The actor walking, scaled and turned, levels turned and scaled, and models hung under turned,
// scaled parents are picked where they are drawn. The relation sees each kind: the picks of the case disagree with the id
// frame of the kind drawn wrongly in some case.
TEST_F(PickingTest, TurnedKindsArePickedWhereTheyAreDrawn) {
    ExpectKindsPickedWhereDrawn("/tmp/zel_picking_turned_seed", TurnedKinds());
}

// Models hung under parents the host hid are picked nowhere, as they are drawn nowhere: the
// picks agree with the id frame, in which they show nowhere.
TEST_F(PickingTest, ModelsUnderHiddenParentsArePickedNowhere) {
    ExpectKindsPickedWhereDrawn("/tmp/zel_picking_hidden_parent_seed", HiddenParentKinds());
}

// The actor, walking or standing, hung under a turned, scaled model the host moves after a frame,
// without updating the actor again: picked where it is drawn.
TEST_F(PickingTest, TheActorUnderAMovedModelIsPickedWhereItIsDrawn) {
    ExpectKindsPickedWhereDrawn("/tmp/zel_picking_actor_under_seed", ActorUnderModelKinds());
}

// Views a host sets up in its own ways: projections of unusual fields of view and aspects,
// orthographic and off-centre ones the host sets itself (one reaching back past the eye), far
// planes nearer than the scene, the view stepped by the host, pushed and popped matrices, a
// camera of its own placed through its interface, a viewport reaching past the window, a window
// resized and a device reset after the view was placed; and the cases' models turned inside out
// by a negative scale, the skinned model and a walking actor posed away from where they stood.
// At every sampled pixel the picks find what the frame shows there, and nothing the frame clips.
TEST_F(PickingTest, HostViewsArePickedWhereTheyAreDrawn) {
    // A projection of the main camera's field of view and aspect read back, the camera's own put
    // back after.
    const auto perspective = [this](float fov, float aspect, float* out) {
        float fovWas, aspectWas, nearWas, farWas;
        Render()->GetCameraFov(&fovWas, &aspectWas, &nearWas, &farWas);
        Render()->SetCameraFov(fov, aspect, 0.5f, 200.0f);
        Render()->GetProjectionMatrix(out);
        Render()->SetCameraFov(fovWas, aspectWas, nearWas, farWas);
    };
    ZelI::ICamera* camera = Render()->CreateCamera();
    ASSERT_NE(camera, nullptr);
    struct Row {
        const char* name;
        std::function<void(OracleCase&)> shape;  // what the row changes in the case
        std::function<void()> after;             // what the host does once the view is placed
    };
    const auto none = [](OracleCase&) {};
    const Row rows[] = {
        {"a wide field of view, tall", none,
         [this] { Render()->SetCameraFov(115.0f, 0.55f, 0.5f, 200.0f); }},
        {"a narrow field of view, wide", none,
         [this] { Render()->SetCameraFov(18.0f, 3.2f, 0.5f, 200.0f); }},
        {"the host's perspective, wide", none,
         [&] {
             float p[16];
             perspective(100.0f, 2.4f, p);
             Render()->SetProjectionMatrix(p);
         }},
        {"the host's perspective, off-centre", none,
         [&] {
             float p[16];
             perspective(70.0f, 1.1f, p);
             p[2] += 0.45f;  // the box moved right and down of the view's axis
             p[6] -= 0.3f;
             Render()->SetProjectionMatrix(p);
         }},
        {"orthographic", none,
         [this] {
             float p[16];
             Render()->MakeOrthoOffCenterMatrix(-13.0f, 13.0f, -9.75f, 9.75f, 0.5f, 200.0f, p);
             Render()->SetProjectionMatrix(p);
         }},
        {"orthographic, off-centre and stretched", none,
         [this] {
             float p[16];
             Render()->MakeOrthoOffCenterMatrix(-5.0f, 21.0f, -14.0f, 4.0f, 0.5f, 200.0f, p);
             Render()->SetProjectionMatrix(p);
         }},
        {"orthographic, reaching behind the eye",
         [](OracleCase& c) {
             // The eye among the models: some stand behind it, in the box all the same.
             for (int k = 0; k < 3; ++k)
                 c.view.eye[k] = c.view.at[k] + (c.view.eye[k] - c.view.at[k]) * 0.1f;
         },
         [this] {
             float p[16];
             Render()->MakeOrthoOffCenterMatrix(-13.0f, 13.0f, -9.75f, 9.75f, -40.0f, 40.0f, p);
             Render()->SetProjectionMatrix(p);
         }},
        // (A model the far plane cuts may keep, by its cut, a sliver thinner than a pixel that
        // a rectangle reaches though the frame shows nothing there: a long run by hand may meet
        // one.)
        {"a far plane nearer than the scene", none, [this] { Render()->SetCameraFarPlane(16.0f); }},
        {"the host's perspective with a near far plane", none,
         [&] {
             float p[16];
             perspective(60.0f, 1.3f, p);
             // Far at 14 m: the depth row of a projection from 0.5 m to 14 m.
             p[10] = -14.0f / 13.5f;
             p[11] = -14.0f * 0.5f / 13.5f;
             Render()->SetProjectionMatrix(p);
         }},
        {"a left-handed view and projection", none, [this] { LeftHanded(nullptr); }},
        {"a left-handed view and orthographic projection", none,
         [this] {
             float p[16];
             Render()->MakeOrthoOffCenterMatrix(-13.0f, 13.0f, -9.75f, 9.75f, 0.5f, 200.0f, p);
             LeftHanded(p);
         }},
        {"the view moved and turned by the host's steps", none,
         [this] {
             const float axis[3] = {0.3f, 1.0f, 0.2f};
             Render()->SetViewIdentityAt(1.5f, -2.0f, 3.0f);
             Render()->SetViewTransform(12.0f, axis);
         }},
        {"orthographic pushed and popped", none,
         [this] {
             float p[16];
             Render()->MakeOrthoOffCenterMatrix(-13.0f, 13.0f, -9.75f, 9.75f, 0.5f, 200.0f, p);
             Render()->PushProjectionMatrix();
             Render()->SetProjectionMatrix(p);
             Render()->PopProjectionMatrix();
         }},
        {"a view pushed, moved and popped", none,
         [this] {
             Render()->PushViewMatrix();
             const float eye[3] = {3.0f, 14.0f, -18.0f}, at[3] = {}, up[3] = {0, 1, 0};
             Render()->LookAt(eye, at, up);
             Render()->UpdateCameras();
             Render()->PopViewMatrix();
         }},
        {"the host's camera placed through its interface", none,
         [this, camera] {
             // High over the scene: no level is seen edge-on, thinner than a pixel.
             const float eye[3] = {-9.0f, 19.0f, 16.0f}, at[3] = {2.0f, 0.0f, 0.0f},
                         up[3] = {0, 1, 0};
             Render()->SetMainCamera(camera);
             Render()->SetCameraFov(75.0f, 1.6f, 0.5f, 200.0f);
             camera->LookAt(eye, at, up);
             Render()->UpdateCameras();
         }},
        {"a viewport reaching past the window",
         [](OracleCase& c) {
             c.view.viewport = true;
             const std::uint16_t rect[4] = {30, 20, 60, 50};
             std::copy_n(rect, 4, c.view.rect);
         },
         {}},
        {"a viewport reaching past the window, the projection the host's",
         [](OracleCase& c) {
             c.view.viewport = true;
             const std::uint16_t rect[4] = {12, 26, 80, 40};
             std::copy_n(rect, 4, c.view.rect);
             c.view.hostView = true;
             c.view.hostProjection = true;
         },
         {}},
        {"the window resized and back", none,
         [this] {
             EXPECT_EQ(Render()->ResizeWindow(40, 30), 1);
             EXPECT_EQ(Render()->ResizeWindow(kWidth, kHeight), 1);
         }},
        {"the device reset", none, [this] { Render()->ResetDevice(); }},
        {"models turned inside out",
         [](OracleCase& c) {
             for (OracleObject& o : c.objects) o.scale = -1.5f;
         },
         {}},
        {"the skinned model and the actor posed away",
         [](OracleCase& c) {
             c.skinned = true;
             c.skinnedTime = 0.6f;
             c.actor = true;
             c.actorWalks = true;
             c.actorStep = 0.7f;
         },
         {}},
    };
    int failed = 0;
    for (const Row& row : rows)
        for (std::uint32_t seed : OracleSeeds(6)) {
            if (failed == 5)
                break;
            OracleCase c = Pickable(RandomCase(seed));
            // The actor's parts, cubes of a tenth of a metre, shrink below a pixel under most of
            // these projections, where a ray through a pixel's centre may graze one the draw's
            // edge rule leaves out: it is picked in views of its own size (its row).
            c.actor = false;
            row.shape(c);
            // Inside the motion blur the frame is drawn at the blur target's size and laid over
            // the window: a sliver thinner than a pixel, which these projections make of whole
            // models, may show between the window's pixel centres there.
            c.motionBlur = false;
            c.earlier = c.view;
            viewAfter_ = row.after;
            const std::string save =
                std::string("/tmp/zel_picking_host_view_seed") + std::to_string(seed) + ".png";
            std::string disagreement = Check(c);
            ResetView();
            if (!disagreement.empty()) {
                const std::string again = Check(c, save.c_str());
                ResetView();
                if (!again.empty())
                    disagreement = again;
            }
            viewAfter_ = {};
            if (disagreement.empty())
                continue;
            ADD_FAILURE() << row.name << ": " << disagreement << "\n"
                          << c.Describe() << "(frame: " << save << ")";
            ++failed;
        }
    camera->Release();
}

// A frame processed from one view while the host placed another inside it (after the last pipe
// was processed), right- or left-handed either way, leaves the picks after it in the view placed
// last, the one the host reads back and draws next: they find what that view's frames show.
TEST_F(PickingTest, PicksAfterAViewPlacedInsideTheFrameUseThatView) {
    const struct {
        const char* what;
        bool firstLeftHanded, lastLeftHanded;
    } rows[] = {
        {"a view set left-handed placed inside a frame from the camera", false, true},
        {"the camera placed inside a frame from a view set left-handed", true, false},
        {"a view set left-handed placed inside a frame from another set left-handed", true, true},
    };
    int failed = 0;
    for (const auto& row : rows)
        for (const std::uint32_t seed : OracleSeeds(6)) {
            if (failed == 5)
                break;
            OracleCase c = Pickable(RandomCase(seed));
            c.motionBlur = false;
            c.view.ownCamera = false;
            c.view.hostView = c.view.leftHanded = row.lastLeftHanded;
            c.earlier = c.view;
            // The first view looks at the scene from the other side.
            OracleView first = c.view;
            for (int k = 0; k < 3; ++k) first.eye[k] = 2.0f * c.view.at[k] - c.view.eye[k];
            first.hostView = first.leftHanded = row.firstLeftHanded;
            first.viewport = false;
            firstView_ = &first;
            std::string disagreement = Check(c);
            const std::string save =
                std::string("/tmp/zel_picking_placed_inside_seed") + std::to_string(seed) + ".png";
            if (!disagreement.empty())
                Check(c, save.c_str());
            firstView_ = nullptr;
            ResetView();
            if (disagreement.empty())
                continue;
            ADD_FAILURE() << row.what << ": " << disagreement << "\n"
                          << c.Describe() << "(frame: " << save << ")";
            ++failed;
        }
}

// Billboards turned to the camera are picked where they are drawn, from the renderer's camera,
// one of the host's or a view the host set (they turn to it), in any viewport; so are decals on
// models and levels, the model moved away from its decal at times, and not past the far plane.
TEST_F(PickingTest, BoardsAndDecalsArePickedWhereTheyAreDrawn) {
    const auto aimedAtDecal = [](OracleCase c) {
        c.boards.clear();
        // Aimed at where the first decal was projected.
        for (const OracleObject& o : c.objects)
            if (o.decal) {
                AimAt(c.view, o.movedAfterFirstFrame ? c.home : o.at, 7.0f);
                return c;
            }
        if (c.level && c.levelDecal)
            AimAt(c.view, c.levelAt, 7.0f);
        return c;
    };
    const auto hasDecal = [](const OracleCase& c) {
        bool decal = c.level && c.levelDecal;
        for (const OracleObject& o : c.objects) decal |= o.decal;
        return decal;
    };
    struct Row {
        const char* what;
        std::function<OracleCase(OracleCase)> plain;
        std::function<bool(const OracleCase&)> applies;
        std::function<void()> after;  // what the host does once the view is placed
    } const rows[] = {
        {"billboards",
         [](OracleCase c) {
             for (OracleObject& o : c.objects) o.decal = false;
             c.levelDecal = false;
             for (OracleBoard& b : c.boards) b.flags = 1;
             // Aimed at the first board from near, so that it covers pixels enough to pick.
             if (!c.boards.empty())
                 AimAt(c.view, c.boards[0].at, 6.0f);
             return c;
         },
         [](const OracleCase& c) { return !c.boards.empty(); },
         {}},
        {"decals", aimedAtDecal, hasDecal, {}},
        // The decal 7 m away lies past the far plane: the frame shows nothing of it.
        {"decals past the far plane", aimedAtDecal, hasDecal,
         [this] { Render()->SetCameraFarPlane(5.0f); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        viewAfter_ = row.after;
        const auto plain = [&row](OracleCase c) {
            c = row.plain(c);
            c.runs.clear();
            c.shadows = 0;
            c.wireframe = false;
            c.earlier = c.view;
            return c;
        };
        CheckSeeds(
            ApplyingSeeds(10,
                          [&](std::uint32_t seed) { return row.applies(plain(RandomCase(seed))); }),
            plain, [this](const OracleCase& s) { return !Check(s).empty(); },
            [this](const OracleCase& smallest, const std::string& frames) {
                ADD_FAILURE() << Check(smallest, (frames + ".png").c_str()) << "\n"
                              << smallest.Describe() << "(frame: " << frames << ".png)";
            },
            std::string("/tmp/zel_picking_") + row.what + "_seed");
        viewAfter_ = {};
        ResetView();
    }
}

// Levels loaded through queued loads, moved, turned and scaled by the host while they load, are
// drawn as levels loaded directly and placed so, and picked where they are drawn.
TEST_F(PickingTest, QueuedLevelsArePickedWhereTheyAreDrawn) {
    const auto plain = [](OracleCase c) {
        c = Pickable(c);
        c.levelQueued = true;
        if (c.level)
            AimAt(c.view, c.levelAt, 9.0f);
        c.earlier = c.view;
        return c;
    };
    const auto applies = [](const OracleCase& c) { return c.level; };
    ExpectSameFrames(
        6, "queued levels against levels loaded directly", "/tmp/zel_picking_queued_seed", plain,
        applies,
        [this](const OracleCase& c, const std::string& save) {
            OracleCase direct = c;
            direct.levelQueued = false;
            return CaseFrame(direct, {}, save);
        },
        [this](const OracleCase& c, const std::string& save) { return CaseFrame(c, {}, save); });
    CheckSeeds(
        ApplyingSeeds(6, [&](std::uint32_t seed) { return applies(plain(RandomCase(seed))); }),
        plain, [this](const OracleCase& s) { return s.level && !Check(s).empty(); },
        [this](const OracleCase& smallest, const std::string& frames) {
            ADD_FAILURE() << Check(smallest, (frames + ".png").c_str()) << "\n"
                          << smallest.Describe() << "(frame: " << frames << ".png)";
        },
        "/tmp/zel_picking_queued_seed");
}

// A level hung under a model the host moves after a frame, turned and scaled under it or not, is
// picked where it is drawn, before the next frame and after it.
TEST_F(PickingTest, LevelsHungUnderMovedModelsArePickedWhereTheyAreDrawn) {
    struct Row {
        const char* what;
        float turn[4];
        float scale;
    } const rows[] = {
        {"placed by the offset alone", {0, 0, 0, 1}, 1.0f},
        {"turned and scaled", {0.0f, 0.38268343f, 0.0f, 0.92387953f}, 1.5f},
    };
    OracleView v;
    v.eye[0] = 3.0f;
    v.eye[1] = 7.0f;
    v.eye[2] = 6.0f;
    v.at[0] = 3.0f;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Made made;
        ZelI::IModel* parent = Render()->CreateModel(kOneCube, 0);
        made.level = Render()->CreateAndLoadLevel(kLevel);
        ASSERT_TRUE(parent && made.level);
        made.models = {parent};
        // The parent stands far out of view; the level 20 m along its x.
        const float far[3] = {-20.0f, 0.0f, 0.0f}, moved[3] = {-17.0f, 0.0f, 0.0f};
        const float offset[3] = {20.0f, 0.0f, 0.0f};
        parent->SetPosition(far);
        made.level->AttachTo(parent);
        float local[16];
        LocalMatrix(offset, row.turn, row.scale, local);
        made.level->ForceLocalMatrix(local);
        ApplyView(v);
        DrawFrame(made);
        parent->SetPosition(moved);
        const Answers before = PickAll(made, v);
        const std::vector<int> ids = IdFrame(made);
        const Answers after = PickAll(made, v);
        EXPECT_NE(std::count(ids.begin(), ids.end(), 2), 0) << "the level shows";
        for (const auto& [answers, when] :
             {std::pair{&before, "picked before the frame"}, {&after, "picked after the frame"}})
            EXPECT_EQ(Disagreement(*answers, ids, v, when, 0), "");
        Release(made);
    }
}

// Models, actors and the skinned model hung under models, actors and levels, by AttachTo or by
// the parent's AddChild, the parent moved by the host after this frame's updates (a rider and its
// mount updated in either order): the hung one is picked where the next frame draws it, before
// that frame and after it; under a parent the host hid, nowhere.
TEST_F(PickingTest, ObjectsHungUnderMovedParentsArePickedWhereTheyAreDrawn) {
    const float home[3] = {0, 0, 0}, there[3] = {30, 0, -4}, offset[3] = {3, 0, 0};
    const float childThere[3] = {there[0] + offset[0], there[1] + offset[1],
                                 there[2] + offset[2]};
    for (const HungRow& row : HungRows()) {
        SCOPED_TRACE(row.what);
        const OracleView seen = HungView(row, childThere);
        const HungPair pair = MakeHungPair(row, true, offset, home);
        if (!pair)
            continue;
        ZelI::IMoveObject* parent = pair.parent;
        ZelI::IMoveObject* child = pair.child;
        if (auto* model = dynamic_cast<ZelI::IModel*>(parent); model && row.hidden)
            model->Hide();
        const auto frame = [&](bool withChild) {
            PipesFrame({nullptr}, [&] {
                PushHungKind(*parent);
                if (withChild)
                    PushHungKind(*child);
            });
            return Window()->Frame();
        };
        UpdateHung(row, *parent, *child);
        ApplyView(seen);
        frame(true);
        UpdateHung(row, *parent, *child);
        PlaceHungKind(*parent, there);
        // Every pixel away from the window's edges: the hung skinned model is a few pixels wide.
        std::vector<std::array<int, 2>> samples;
        for (int y = 3; y + 3 < kHeight; ++y)
            for (int x = 3; x + 3 < kWidth; ++x) samples.push_back({x, y});
        // At every sample: whether a ray through it finds the child.
        const auto picks = [&] {
            std::vector<bool> found;
            for (const auto& [x, y] : samples) {
                const int point[4] = {x, y, x, y};
                int keep = 0;
                EXPECT_EQ(Render()->SelectInRect(point, &keep), 1);
                Render()->TestObject(child, 1);
                void* results[4] = {};
                const int n = std::max(Render()->GetSelectResults(results, 4), 0);
                found.push_back(std::find(results, results + n, reinterpret_cast<void*>(1)) !=
                                results + n);
            }
            return found;
        };
        const std::vector<bool> before = picks();
        const std::vector<DWORD> with = frame(true), without = frame(false);
        frame(true);
        const std::vector<bool> after = picks();
        const auto shows = [&](int x, int y) {
            const std::size_t p = std::size_t(y * kWidth + x);
            return x >= 0 && y >= 0 && x < kWidth && y < kHeight && with[p] != without[p];
        };
        // Whether every pixel within reach of (x, y) shows the child (or, with all false, none).
        const auto around = [&](int x, int y, int reach, bool all) {
            for (int dy = -reach; dy <= reach; ++dy)
                for (int dx = -reach; dx <= reach; ++dx)
                    if (shows(x + dx, y + dy) != all)
                        return false;
            return true;
        };
        int shown = 0;
        for (std::size_t i = 0; i < samples.size(); ++i) {
            const auto [x, y] = samples[i];
            const bool drawn = around(x, y, 1, true), clear = around(x, y, 3, false);
            shown += drawn;
            for (const auto& [found, when] :
                 {std::pair{&before, "before the frame"}, {&after, "after the frame"}}) {
                if (drawn) {
                    EXPECT_TRUE((*found)[i]) << when << ": drawn at (" << x << ", " << y
                                             << "), the pick missed it";
                }
                if (clear) {
                    EXPECT_FALSE((*found)[i]) << when << ": nothing drawn round (" << x << ", "
                                              << y << "), the pick found it";
                }
            }
        }
        EXPECT_EQ(shown > 0, !row.hidden) << "the child shows unless its parent is hidden";
    }
}

}  // namespace
}  // namespace ZelTest
