// Moving the world and the camera by one offset changes no picture: a generated scene of lit and
// glass cubes, a level the host moved and point lights standing off the origin, each light with
// its own pipe, draws the same frame when the level, the cubes, the lights and the camera all
// stand one offset further, after an earlier frame drawn where they stood before.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Entity/Scene/Level.h"
#include "Entity/Scene/Light.h"
#include "Host/RCInterfaceImpl.h"
#include "Interface/ILight.h"
#include "tests/Oracle/OracleScene.h"

namespace ZelTest {
namespace {

struct ShiftCase : CubeLightCase {
    bool plain = true;  // a plain pipe before the lights' pipes
    float offset[3] = {};

    std::string Describe() const {
        return DescribeScene(", everything moved by " + Point(offset) +
                                 (plain ? "" : ", drawn in the lights' pipes only"),
                             false);
    }
};

// How far a colour may move by rounding where a frame is drawn elsewhere.
constexpr int kColourTolerance = 24;

class ShiftTest : public OracleSceneTest {
protected:
    ShiftTest() { SaveLitLevel(); }

    static ShiftCase RandomShiftCase(std::uint32_t seed) {
        std::mt19937 rng(seed);
        ShiftCase c;
        c.seed = seed;
        RandomCubesLevelLights(rng, c);
        c.plain = rng() % 2 == 0;
        RandomEye(rng, c.view.eye, c.view.at);
        for (int k = 0; k < 3; ++k) {
            c.view.eye[k] *= 1.5f;
            // Whole metres, so that the shifted places are the same floats plus a whole number.
            c.offset[k] = float(int(rng() % 41) - 20);
        }
        return c;
    }
    static std::vector<ShiftCase> Smaller(const ShiftCase& c) {
        std::vector<ShiftCase> out;
        for (std::size_t i = 0; i < c.models.size(); ++i) {
            ShiftCase s = c;
            s.models.erase(s.models.begin() + std::ptrdiff_t(i));
            out.push_back(s);
        }
        for (std::size_t i = 0; c.lights.size() > 1 && i < c.lights.size(); ++i) {
            ShiftCase s = c;
            s.lights.erase(s.lights.begin() + std::ptrdiff_t(i));
            out.push_back(s);
        }
        if (c.level) {
            ShiftCase s = c;
            s.level = false;
            out.push_back(s);
        }
        if (c.levelAt[0] != 0.0f || c.levelAt[1] != 0.0f || c.levelAt[2] != 0.0f) {
            ShiftCase s = c;
            s.levelAt[0] = s.levelAt[1] = s.levelAt[2] = 0.0f;
            out.push_back(s);
        }
        return out;
    }

    // The frame of the case with everything moved by shift (null: where the case puts it),
    // after an earlier frame of the same objects where the case puts them.
    std::vector<std::uint32_t> Frame(const ShiftCase& c, const float* shift, const char* save) {
        const auto moved = [shift](const float* p, float* out) {
            for (int k = 0; k < 3; ++k) out[k] = p[k] + (shift ? shift[k] : 0.0f);
            return out;
        };
        std::vector<ZelI::IModel*> models;
        for (const ShiftCase::Model& m : c.models)
            if (ZelI::IModel* model = MakeCube(m.glass, m.at))
                models.push_back(model);
        ZelI::ILevel* level =
            c.level ? Render()->CreateAndLoadLevel(c.litLevel ? kLitLevel : kLevel) : nullptr;
        if (c.level) {
            EXPECT_NE(level, nullptr);
        }
        if (level)
            level->SetPosition(c.levelAt);
        std::vector<ZelI::ILight*> lights;
        for (const ShiftCase::Lamp& l : c.lights)
            if (ZelI::ILight* light = MakePointLight(l.at, l.range))
                lights.push_back(light);
        std::vector<ZelI::ILight*> pipes = lights;
        if (c.plain)
            pipes.insert(pipes.begin(), nullptr);
        const auto draw = [&] {
            PipesFrame(pipes, [&] {
                if (level)
                    Render()->PushNodeWithCamera(level);
                for (ZelI::IModel* model : models) Render()->PushToPipe(model);
            });
        };
        ApplyView(c.view);
        draw();
        float p[3];
        for (std::size_t i = 0; i < models.size(); ++i)
            models[i]->SetPosition(moved(c.models[i].at, p));
        if (level)
            level->SetPosition(moved(c.levelAt, p));
        for (std::size_t i = 0; i < lights.size(); ++i) {
            lights[i]->SetPosition(moved(c.lights[i].at, p));
            lights[i]->Update();
        }
        OracleView v = c.view;
        moved(c.view.eye, v.eye);
        moved(c.view.at, v.at);
        ApplyView(v);
        draw();
        if (save)
            SaveFrame(save);
        const std::vector<std::uint32_t> pixels = ViewPixels(v);
        for (ZelI::IModel* model : models) model->Release();
        if (level)
            level->Release();
        for (ZelI::ILight* light : lights) light->Release();
        return pixels;
    }
    // Pixels of the case's frame and of the case moved by its offset (OffsetOf) whose colours
    // differ by more than rounding explains; the frames saved as <save>_here.png and _moved.png
    // when save is given.
    int MovedDifferences(const OracleCase& c, const std::string& save);
    // Pixels of the two frames whose colours differ by more than rounding explains.
    int Differences(const ShiftCase& c, const std::string& save = {}) {
        const std::vector<std::uint32_t> here =
            Frame(c, nullptr, save.empty() ? nullptr : (save + "_here.png").c_str());
        const std::vector<std::uint32_t> there =
            Frame(c, c.offset, save.empty() ? nullptr : (save + "_moved.png").c_str());
        return ColourDifferences(here, there, kColourTolerance);
    }
};


// A level the host moved gathers, for a light standing over some of its tiles, the same tiles as
// the level where its file put it does for the light standing as far from it: a point light and
// a projecting light aimed down.
TEST_F(ShiftTest, AMovedLevelGathersTheTilesItsLightsReachWhereItStands) {
    struct Row {
        int kind;          // 1 point, 2 projecting
        float levelAt[3];  // where the host moves the level
        float above[3];    // where the light stands from the level's origin
        float range;
    };
    const Row rows[] = {
        {1, {12, 0, 0}, {0.5f, 0.5f, 0.5f}, 1.5f},
        {1, {-3, 2, 9}, {-1.5f, 0.5f, 1.5f}, 1.5f},
        {1, {0.5f, 0, 0.5f}, {1.0f, 1.0f, 1.0f}, 1.2f},
        {2, {12, 0, -6}, {-1.5f, 1.0f, -1.5f}, 4.0f},
    };
    ZelI::ILevel* level = Render()->CreateAndLoadLevel(kLevel);
    ASSERT_NE(level, nullptr);
    auto* inside = Zel::UnwrapInterface<Zel::Level, ZelI::IMoveObject>(level);
    ASSERT_NE(inside, nullptr);
    // The meshes the light's run table holds runs of after a frame of the level (plain pipe,
    // then the light's) with the level at levelAt, the light at levelAt + above and the camera
    // looking down at the level from as far.
    const auto litMeshes = [&](const Row& row, const float* levelAt) {
        ZelI::ILight* light = Render()->CreateLight(row.kind);
        EXPECT_NE(light, nullptr);
        if (!light)
            return std::size_t(0);
        float at[3], eye[3];
        for (int k = 0; k < 3; ++k) {
            at[k] = levelAt[k] + row.above[k];
            eye[k] = levelAt[k] + (k == 0 ? 0.0f : 7.0f);
        }
        level->SetPosition(levelAt);
        light->SetPosition(at);
        light->SetRange(row.range);
        if (row.kind == 2) {
            // A quarter turn about x: the volume's forward axis (-z) turns to -y.
            const float down[4] = {-0.70710678f, 0.0f, 0.0f, 0.70710678f};
            light->SetOrientation(down);
        }
        light->Update();
        OracleView v;
        std::copy_n(eye, 3, v.eye);
        std::copy_n(levelAt, 3, v.at);
        ApplyView(v);
        PipesFrame({nullptr, light}, [&] { Render()->PushNodeWithCamera(level); });
        const Zel::RunTable& table =
            inside->GetLightRunTable(Zel::UnwrapInterface<Zel::Light>(light));
        const auto lit = std::size_t(std::count_if(
            table.begin(), table.end(), [](const auto& runs) { return !runs.empty(); }));
        light->Release();
        return lit;
    };
    for (const Row& row : rows) {
        const float origin[3] = {};
        const std::size_t here = litMeshes(row, origin);
        EXPECT_GT(here, 0u) << "light kind " << row.kind;
        EXPECT_LT(here, 16u) << "light kind " << row.kind;
        EXPECT_EQ(litMeshes(row, row.levelAt), here)
            << "light kind " << row.kind << ", level moved to (" << row.levelAt[0] << ", "
            << row.levelAt[1] << ", " << row.levelAt[2] << ")";
    }
    level->Release();
}

// The case with everything in it, its cameras and its home moved by offset.
OracleCase Shifted(const OracleCase& c, const float* offset) {
    OracleCase s = c;
    const auto move = [offset](float* p) {
        for (int k = 0; k < 3; ++k) p[k] += offset[k];
    };
    for (OracleObject& o : s.objects)
        // A hung model's place is kept from its parent's: both move.
        move(o.at);
    for (OracleBoard& b : s.boards) move(b.at);
    for (OracleRun& r : s.runs) move(r.at);
    for (OracleLamp& l : s.lamps) move(l.at);
    for (float* p : {s.levelAt, s.secondLevelAt, s.lightAt, s.actorAt, s.skinnedAt, s.home,
                     s.earlier.eye, s.earlier.at, s.earlier.mainEye, s.earlier.mainAt, s.view.eye,
                     s.view.at, s.view.mainEye, s.view.mainAt})
        move(p);
    return s;
}

// The offset a case's everything moves by: whole metres up to 20 along each axis, from its seed;
// none up or down under blob shadows, which lie on the ground (z = 0) whatever their casters'
// height.
std::array<float, 3> OffsetOf(const OracleCase& c) {
    std::mt19937 rng(c.seed * 7919u + 1u);
    std::array<float, 3> offset{};
    for (float& o : offset) o = float(int(rng() % 41) - 20);
    if (c.shadows == 3)
        offset[2] = 0.0f;
    return offset;
}

int ShiftTest::MovedDifferences(const OracleCase& c, const std::string& save) {
    const std::array<float, 3> offset = OffsetOf(c);
    return ColourDifferences(
        CaseFrame(c, {}, save.empty() ? save : save + "_here.png"),
        CaseFrame(Shifted(c, offset.data()), {}, save.empty() ? save : save + "_moved.png"),
        kColourTolerance);
}

// Every kind of generated scene (billboards facing the eye, decals, particle runs, the skinned
// model and the actor moved after their update, models of several parts scaled and turned, moved
// levels, spot and point lights, hidden models, viewports with offsets, the host's view and
// cameras) draws the same frame when everything in it and its cameras stand one offset further.
TEST_F(ShiftTest, EveryKindOfSceneDrawsTheSameMovedWithItsCamera) {
    // Edges that fall on a pixel centre may round to either side after the move.
    constexpr int kRounding = 12;
    const auto differences = [this](const OracleCase& c, const std::string& save) {
        return MovedDifferences(c, save);
    };
    int failed = 0;
    for (std::uint32_t seed : OracleSeeds(16)) {
        const OracleCase c = RandomCase(seed);
        if (differences(c, {}) <= kRounding)
            continue;
        OracleCase smallest =
            Shrink(c, [&](const OracleCase& s) { return differences(s, {}) > kRounding; });
        // A smaller case that failed after another may pass on its own: the seed's own then.
        if (differences(smallest, {}) <= kRounding)
            smallest = c;
        const std::string save = "/tmp/zel_shift_kinds" + std::to_string(seed);
        const std::array<float, 3> offset = OffsetOf(smallest);
        ADD_FAILURE() << differences(smallest, save) << " pixels differ when everything moves by ("
                      << offset[0] << ", " << offset[1] << ", " << offset[2] << "), in\n"
                      << smallest.Describe() << "(frames: " << save << "_*.png)";
        if (++failed == 3)
            break;
    }
}

// The same with the view set left-handed by the host (its view's and projection's z axes turned
// round) while the main camera stands elsewhere: moved with everything, it draws the same frame.
TEST_F(ShiftTest, EveryKindOfSceneDrawsTheSameMovedWithALeftHandedView) {
    constexpr int kRounding = 12;
    const auto leftHanded = [](OracleCase c) {
        for (OracleView* v : {&c.earlier, &c.view}) {
            v->hostView = v->leftHanded = true;
            for (int k = 0; k < 3; ++k) {
                v->mainEye[k] = 2.0f * v->eye[k] - v->at[k];
                v->mainAt[k] = 3.0f * v->eye[k] - 2.0f * v->at[k];
            }
        }
        return c;
    };
    const auto differences = [this](const OracleCase& c, const std::string& save) {
        return MovedDifferences(c, save);
    };
    CheckSeeds(
        OracleSeeds(8), leftHanded,
        [&](const OracleCase& s) { return differences(s, {}) > kRounding; },
        [&](const OracleCase& smallest, const std::string& save) {
            const std::array<float, 3> offset = OffsetOf(smallest);
            ADD_FAILURE() << differences(smallest, save)
                          << " pixels differ when everything moves by (" << offset[0] << ", "
                          << offset[1] << ", " << offset[2] << "), in\n"
                          << smallest.Describe() << "(frames: " << save << "_*.png)";
        },
        "/tmp/zel_shift_left");
}

// Levels turned where they stand, the actor walking, scaled and turned, models hung under turned,
// scaled parents, and shadows draw the same when everything and the cameras stand one offset
// further.
TEST_F(ShiftTest, TurnedKindsDrawTheSameMovedWithTheirCamera) {
    constexpr int kRounding = 12;
    ExpectTurnedKindsHold(
        4, "everything and the cameras moved by one offset", "/tmp/zel_shift_turned", kRounding,
        [this](const OracleCase& c, const std::string& save) {
            const std::array<float, 3> offset = OffsetOf(c);
            return ColourDifferences(
                CaseFrame(c, {}, save.empty() ? save : save + "_here.png"),
                CaseFrame(Shifted(c, offset.data()), {},
                          save.empty() ? save : save + "_moved.png"),
                kColourTolerance);
        },
        {}, TurnedAndShadowKinds());
}

TEST_F(ShiftTest, MovingTheWorldAndTheCameraByOneOffsetChangesNoPicture) {
    // Edges that fall on a pixel centre may round to either side after the move.
    constexpr int kRounding = 12;
    int failed = 0;
    for (std::uint32_t seed : OracleSeeds(20)) {
        ShiftCase c = RandomShiftCase(seed);
        if (Differences(c) <= kRounding)
            continue;
        c = Shrink<ShiftCase>(c, &ShiftTest::Smaller, [this](const ShiftCase& s) {
            return Differences(s) > kRounding;
        });
        const std::string save = "/tmp/zel_shift_seed" + std::to_string(seed);
        ADD_FAILURE() << Differences(c, save) << " pixels differ between the scene and the scene "
                      << "moved with its camera, of\n"
                      << c.Describe() << "(frames: " << save << "_*.png)";
        if (++failed == 5)
            break;
    }
}

}  // namespace
}  // namespace ZelTest
