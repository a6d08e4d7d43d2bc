// Lights only add light: a generated scene of lit and glass cubes and a lit level, a plain pipe
// (or none) and point lights each drawing in a pipe of its own, draws no pixel darker with one
// more light; one more light's pipe holding nothing, or a light whose reach (its range round where
// it stands) touches no tile of a level the host moved, changes no pixel of the frame. Each
// relation shows that it sees: the added light brightens some case, the pipe holding the cubes
// changes some frame, and a light standing over the level changes its frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/Oracle/OracleScene.h"

namespace ZelTest {
namespace {

struct LampCase : CubeLightCase {
    bool plain = true;          // a plain pipe before the lights' pipes
    bool solidLevel = false;    // the lit level's glass tiles solid too
    // A second level of the same file behind the eye, pushed with the camera after the level
    // into every pipe (1) or into the last pipe only (3), or before it into every pipe (2);
    // 0: none.
    int secondLevel = 0;
    CubeLightCase::Lamp added;  // the light one frame has more

    std::string Describe() const {
        return DescribeScene(plain ? "" : ", drawn in the lights' pipes only", false) +
               "  and the added point light at " + Point(added.at) + " reaching " +
               std::to_string(added.range) + " m\n";
    }
};

// Pixels of after darker than the same pixel of before in some colour (by more than rounding).
int DarkerPixels(const std::vector<std::uint32_t>& before,
                 const std::vector<std::uint32_t>& after) {
    int darker = int(before.size() != after.size());
    for (std::size_t i = 0; i < before.size() && i < after.size(); ++i)
        for (int shift : {0, 8, 16})
            if (int(after[i] >> shift & 0xFF) + 2 < int(before[i] >> shift & 0xFF)) {
                ++darker;
                break;
            }
    return darker;
}

// How a case's second level is pushed, as a line of its description.
std::string SecondLevelWords(int secondLevel) {
    switch (secondLevel) {
        case 1:
            return "  (a second level pushed after it)\n";
        case 2:
            return "  (a second level pushed before it)\n";
        case 3:
            return "  (a second level pushed after it into the last pipe only)\n";
        default:
            return "";
    }
}

class LightReachTest : public OracleSceneTest {
protected:
    LightReachTest() {
        SaveLitLevel();
        SaveLitLevel(false);
    }

    static LampCase RandomLampCase(std::uint32_t seed) {
        std::mt19937 rng(seed);
        LampCase c;
        c.seed = seed;
        RandomCubesLevelLights(rng, c);
        c.plain = rng() % 2 == 0;
        RandomPoint(rng, c.added.at, 6.0f);
        c.added.range = Uniform(rng, 3.0f, 9.0f);
        RandomEye(rng, c.view.eye, c.view.at);
        for (float& e : c.view.eye) e *= 1.5f;
        return c;
    }
    static std::vector<LampCase> Smaller(const LampCase& c) {
        std::vector<LampCase> out;
        WithOneLess<LampCase, CubeLightCase::Model>(c, &LampCase::models, out);
        WithOneLess<LampCase, CubeLightCase::Lamp>(c, &LampCase::lights, out);
        WithOff<LampCase>(c, &LampCase::level, out);
        WithOff<LampCase>(c, &LampCase::litLevel, out);
        if (!c.plain) {
            LampCase s = c;
            s.plain = true;
            out.push_back(s);
        }
        return out;
    }

    // The frame of the case, with its added light when asked (its pipe left empty when asked).
    std::vector<std::uint32_t> Frame(const LampCase& c, bool withAdded,
                                     const std::string& save = {}, bool addedEmpty = false) {
        std::vector<ZelI::IModel*> models;
        for (const CubeLightCase::Model& m : c.models)
            if (ZelI::IModel* model = MakeCube(m.glass, m.at))
                models.push_back(model);
        ZelI::ILevel* level = c.level ? Render()->CreateAndLoadLevel(!c.litLevel    ? kLevel
                                                                     : c.solidLevel ? kLitSolidLevel
                                                                                    : kLitLevel)
                                      : nullptr;
        if (c.level) {
            EXPECT_NE(level, nullptr);
        }
        if (level)
            level->SetPosition(c.levelAt);
        ZelI::ILevel* second = nullptr;
        if (level && c.secondLevel) {
            second = Render()->CreateAndLoadLevel(!c.litLevel    ? kLevel
                                                  : c.solidLevel ? kLitSolidLevel
                                                                 : kLitLevel);
            EXPECT_NE(second, nullptr);
            // 60 m behind the eye, out of view.
            float behind[3];
            const float back[3] = {c.view.eye[0] - c.view.at[0], c.view.eye[1] - c.view.at[1],
                                   c.view.eye[2] - c.view.at[2]};
            const float length = std::max(
                1e-3f, std::sqrt(back[0] * back[0] + back[1] * back[1] + back[2] * back[2]));
            for (int k = 0; k < 3; ++k) behind[k] = c.view.eye[k] + 60.0f * back[k] / length;
            if (second)
                second->SetPosition(behind);
        }
        std::vector<ZelI::ILight*> lights;
        for (const CubeLightCase::Lamp& l : c.lights)
            if (ZelI::ILight* light = MakePointLight(l.at, l.range))
                lights.push_back(light);
        if (withAdded)
            if (ZelI::ILight* light = MakePointLight(c.added.at, c.added.range))
                lights.push_back(light);
        std::vector<ZelI::ILight*> pipes = lights;
        if (c.plain)
            pipes.insert(pipes.begin(), nullptr);
        ApplyView(c.view);
        std::size_t pipe = 0;
        PipesFrame(pipes, [&] {
            // The added light's pipe is the last.
            const bool last = ++pipe == pipes.size();
            if (addedEmpty && withAdded && last)
                return;
            if (second && c.secondLevel == 2)
                Render()->PushNodeWithCamera(second);
            if (level)
                Render()->PushNodeWithCamera(level);
            if (second && (c.secondLevel == 1 || (c.secondLevel == 3 && last)))
                Render()->PushNodeWithCamera(second);
            for (ZelI::IModel* model : models) Render()->PushToPipe(model);
        });
        if (!save.empty())
            SaveFrame(save);
        const std::vector<std::uint32_t> pixels = ViewPixels(c.view);
        for (ZelI::IModel* model : models) model->Release();
        if (level)
            level->Release();
        if (second)
            second->Release();
        for (ZelI::ILight* light : lights) light->Release();
        return pixels;
    }

    // Over the seeds' cases made into a lit level alone (its glass tiles solid too when asked),
    // drawn in a plain pipe and the lights' pipes: a light standing off the moved level, its reach
    // touching none of its tiles, changes no pixel of the level's frame; the same light standing
    // over the level's middle does.
    void ExpectNoPixelFromALightOffTheLevel(bool solid, int secondLevel = 0) {
        int failed = 0, changed = 0, checked = 0;
        for (std::uint32_t seed : OracleSeeds(12)) {
            LampCase c = RandomLampCase(seed);
            c.models.clear();
            c.level = c.litLevel = c.plain = true;
            c.solidLevel = solid;
            c.secondLevel = secondLevel;
            // One case in three with the added light as the only one.
            if (seed % 3 == 0)
                c.lights.clear();
            std::mt19937 rng(seed * 7u + 11u);
            // The level's tiles cover 4 x 4 m round its place: beyond 3.5 m from the place (and the
            // range further) no tile is reached. The light stands either anywhere round the moved
            // level, or over the place of the level's file, the level moved away from there.
            float toward[3];
            RandomPoint(rng, toward, 1.0f);
            const float length = std::max(
                0.1f,
                std::sqrt(toward[0] * toward[0] + toward[1] * toward[1] + toward[2] * toward[2]));
            c.added.range = Uniform(rng, 1.0f, 6.0f);
            const float distance = c.added.range + 3.5f + Uniform(rng, 0.0f, 3.0f);
            const bool overFilePlace = seed % 2 == 0;
            for (int k = 0; k < 3; ++k) {
                if (overFilePlace) {
                    c.added.at[k] = k == 1 ? 0.5f : 0.0f;
                    c.levelAt[k] = c.added.at[k] + distance * toward[k] / length;
                } else {
                    c.added.at[k] = c.levelAt[k] + distance * toward[k] / length;
                }
            }
            // The view looks at the level.
            for (int k = 0; k < 3; ++k) {
                c.view.eye[k] += c.levelAt[k] - c.view.at[k];
                c.view.at[k] = c.levelAt[k];
            }
            const std::vector<std::uint32_t> without = Frame(c, false);
            const std::string save = std::string("/tmp/zel_light_off_") +
                                     (solid ? "solid" : "glass") + std::to_string(seed);
            if (without != Frame(c, true)) {
                Frame(c, false, save + "_without.png");
                ADD_FAILURE() << FrameDifferences(without, Frame(c, true, save + "_with.png"))
                              << " pixels changed by a light reaching no tile of the level, in\n"
                              << c.Describe() << (solid ? "  (the glass tiles solid)\n" : "")
                              << SecondLevelWords(secondLevel)
                              << "(frames: " << save << "_*.png)";
                if (++failed == 3)
                    break;
            }
            // The relation sees: the light over the level's middle lights its tiles (alone, so
            // that no other light has brightened them to white already).
            LampCase over = c;
            over.lights.clear();
            for (int k = 0; k < 3; ++k) over.added.at[k] = c.levelAt[k] + (k == 1 ? 1.0f : 0.0f);
            ++checked;
            changed += Frame(over, false) != Frame(over, true);
            // A second level out of view changes no pixel of the level's frame.
            if (secondLevel) {
                LampCase alone = c;
                alone.secondLevel = 0;
                const std::vector<std::uint32_t> single = Frame(alone, true);
                if (single != Frame(c, true)) {
                    Frame(alone, true, save + "_alone.png");
                    ADD_FAILURE() << FrameDifferences(single, Frame(c, true, save + "_two.png"))
                                  << " pixels changed by a second level out of view, in\n"
                                  << c.Describe() << (solid ? "  (the glass tiles solid)\n" : "")
                                  << SecondLevelWords(secondLevel) << "(frames: " << save
                                  << "_*.png)";
                    if (++failed == 3)
                        break;
                }
            }
        }
        EXPECT_EQ(changed, checked) << "a light over the level left its frame as it was";
    }
};

TEST_F(LightReachTest, OneMoreLightDarkensNoPixel) {
    const auto darker = [this](const LampCase& c, const std::string& save) {
        return DarkerPixels(Frame(c, false, save.empty() ? save : save + "_without.png"),
                            Frame(c, true, save.empty() ? save : save + "_with.png"));
    };
    int failed = 0, brightened = 0;
    for (std::uint32_t seed : OracleSeeds(16)) {
        const LampCase c = RandomLampCase(seed);
        const std::vector<std::uint32_t> without = Frame(c, false), with = Frame(c, true);
        // The relation sees: a darker frame is the one without the light, where it lights any.
        brightened += DarkerPixels(with, without) > 0;
        if (DarkerPixels(without, with) == 0)
            continue;
        LampCase smallest = Shrink<LampCase>(c, &LightReachTest::Smaller,
                                             [&](const LampCase& s) { return darker(s, {}) > 0; });
        if (darker(smallest, {}) == 0)
            smallest = c;
        const std::string save = "/tmp/zel_light_more" + std::to_string(seed);
        ADD_FAILURE() << darker(smallest, save) << " pixels darker with one more light, in\n"
                      << smallest.Describe() << "(frames: " << save << "_*.png)";
        if (++failed == 3)
            break;
    }
    EXPECT_GT(brightened, 0) << "no added light brightened any case";
}

// Over the seeds' cubes (one of them glass at least), drawn in a plain pipe and the lights'
// pipes: one more light's pipe that the host pushes nothing into changes no pixel of the frame,
// whichever pipe comes last; the same pipe holding the cubes changes the frame of some case.
TEST_F(LightReachTest, ALightPipeHoldingNothingChangesNoPixel) {
    int failed = 0, changed = 0;
    for (std::uint32_t seed : OracleSeeds(12)) {
        LampCase c = RandomLampCase(seed);
        c.level = false;
        c.plain = seed % 2 == 0;
        if (c.models.empty())
            c.models.emplace_back();
        c.models.front().glass = true;
        // One case in three with the plain pipe the last one but for the added light's.
        if (seed % 3 == 0) {
            c.plain = true;
            c.lights.clear();
        }
        const std::vector<std::uint32_t> without = Frame(c, false);
        const std::string save = "/tmp/zel_light_pipe_empty" + std::to_string(seed);
        if (without != Frame(c, true, {}, true)) {
            Frame(c, false, save + "_without.png");
            ADD_FAILURE() << FrameDifferences(without, Frame(c, true, save + "_with.png", true))
                          << " pixels changed by a light's pipe holding nothing, in\n"
                          << c.Describe() << "(frames: " << save << "_*.png)";
            if (++failed == 3)
                break;
        }
        changed += without != Frame(c, true);
    }
    EXPECT_GT(changed, 0) << "no light's pipe holding the cubes changed their frame";
}

// Over the turned kinds with the levels' tiles lit (levels turned and scaled, the walking actor,
// hung models, shadows), one more lamp near what the view looks at darkens no pixel, and a lamp
// whose reach ends 2 m short of every level's box changes none.
TEST_F(LightReachTest, ALampOfTheTurnedKindsOnlyAddsLight) {
    const auto lit = [](OracleCase c) {
        c.litLevel = true;
        return c;
    };
    const auto withLamp = [](OracleCase c, const float* at, float range) {
        OracleLamp lamp;
        std::copy_n(at, 3, lamp.at);
        lamp.range = range;
        c.lamps.push_back(lamp);
        return c;
    };
    ExpectTurnedKindsHold(
        3, "one more lamp near the view's target", "/tmp/zel_light_turned_more", 0,
        [&](const OracleCase& c, const std::string& save) {
            const float above[3] = {c.view.at[0], c.view.at[1] + 2.0f, c.view.at[2]};
            return DarkerPixels(
                CaseFrame(lit(c), {}, save.empty() ? save : save + "_without.png"),
                CaseFrame(withLamp(lit(c), above, 6.0f), {},
                          save.empty() ? save : save + "_with.png"));
        },
        {}, TurnedAndShadowKinds());
    ExpectTurnedKindsHold(
        3, "a lamp reaching no level", "/tmp/zel_light_turned_off_level", 0,
        [&](const OracleCase& c, const std::string& save) {
            if (!c.level)
                return 0;
            // Beyond the boxes of both levels (the level's grid of 4 x 4 m, turned and scaled
            // anywhere within its diagonal) by 2 m more than the lamp reaches.
            const float reach = 2.0f, radius = 3.0f * c.levelScale + reach + 2.0f;
            float at[3];
            for (int k = 0; k < 3; ++k) at[k] = c.levelAt[k] + (k == 1 ? radius : 0.0f);
            if (c.secondLevel) {
                float d2 = 0.0f;
                for (int k = 0; k < 3; ++k)
                    d2 += (at[k] - c.secondLevelAt[k]) * (at[k] - c.secondLevelAt[k]);
                if (d2 < radius * radius)
                    return 0;
            }
            OracleCase onlyLevel = lit(c);
            onlyLevel.objects.clear();
            onlyLevel.actor = onlyLevel.skinned = false;
            onlyLevel.boards.clear();
            onlyLevel.runs.clear();
            onlyLevel.light = 0;
            onlyLevel.lamps.clear();
            onlyLevel.levelDecal = false;
            return FrameDifferences(
                CaseFrame(onlyLevel, {}, save.empty() ? save : save + "_without.png"),
                CaseFrame(withLamp(onlyLevel, at, reach), {},
                          save.empty() ? save : save + "_with.png"));
        },
        {}, {TurnedKinds()[0]});
}

TEST_F(LightReachTest, ALightReachingNoTileOfAMovedLevelChangesNoPixel) {
    ExpectNoPixelFromALightOffTheLevel(true);
}

// The same with the level's glass tiles, drawn after every pipe: their plain pass keeps the plain
// pipe's ambient colour, and each light's pass covers only the tiles that light reaches.
TEST_F(LightReachTest, ALightReachingNoTileOfAMovedLevelWithGlassTilesChangesNoPixel) {
    ExpectNoPixelFromALightOffTheLevel(false);
}

// The same with a second level of the same file pushed with the camera, out of view, after the
// level or before it into every pipe, or after it into the last pipe only: each level's passes
// for a light cover the tiles that light reaches, whichever level was pushed last, and the second
// level leaves the first level's frame as it is alone, its glass tiles too.
TEST_F(LightReachTest, ALightReachingNoTileOfAMovedLevelBesideASecondLevelChangesNoPixel) {
    for (const int secondLevel : {1, 2, 3})
        for (const bool solid : {true, false}) {
            SCOPED_TRACE(SecondLevelWords(secondLevel) + (solid ? "solid tiles" : "glass tiles"));
            ExpectNoPixelFromALightOffTheLevel(solid, secondLevel);
        }
}

}  // namespace
}  // namespace ZelTest
