// Frames of generated scenes that must agree with a frame drawn before or with a scene built
// otherwise: a frame drawn again with nothing changed is the same frame, and an object the host
// releases between two frames leaves the frame of the same scene built without it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Core/EnginePaths.h"
#include "Interface/IAnimationChannel.h"
#include "Interface/ICamera.h"
#include "modelgen/ActorRecipe.h"
#include "tests/Oracle/OracleScene.h"

namespace ZelTest {
namespace {

class ReleaseFrameTest : public OracleSceneTest {
protected:
    // Over the seeds' cases where applies holds, the frames first and second draw.
    void ExpectSameFrames(std::uint32_t fixedSeeds, const std::string& what,
                          const std::function<bool(const OracleCase&)>& applies,
                          const FrameOf& first, const FrameOf& second) {
        OracleSceneTest::ExpectSameFrames(
            fixedSeeds, what, "/tmp/zel_release_seed", [](OracleCase c) { return c; }, applies,
            first, second);
    }

    // One object a host releases: whether the case holds it, the case built without it, and its
    // release from what was made (taken out of the frame's lists too).
    struct Released {
        const char* what;
        std::function<bool(const OracleCase&)> holds;
        std::function<OracleCase(const OracleCase&)> without;
        std::function<void(const OracleCase&, Made&)> release;
        // A released entity leaves the scene at once, its queued pieces with it: released inside
        // the frame's first pipe, it is gone from that frame too. A light or a particle buffer
        // leaves the frame as queued: released in the last pipe, after its own pipe opened.
        bool leavesAtOnce = true;
    };
    static std::vector<Released> ReleaseRows();

    // The pixels of the case's frame drawn once more with call made inside it, between
    // processing its first pipe (its last with inLast) and drawing it, saved when save is given;
    // the pixels of the frame after it into next.
    std::vector<std::uint32_t> FrameWithCallInside(const OracleCase& c,
                                                   const std::function<void(Made&)>& call,
                                                   bool inLast, std::vector<std::uint32_t>& next,
                                                   const std::string& save = {}) {
        Made made = MakeAndDraw(c);
        DrawFrame(made, nullptr, nullptr, [&] { call(made); }, inLast);
        const std::vector<std::uint32_t> pixels = ViewPixels(c.view);
        if (!save.empty())
            SaveFrame(save);
        DrawFrame(made);
        next = ViewPixels(c.view);
        Release(made);
        return pixels;
    }

    // The decal made on the case's model i, or -1.
    static int DecalOf(const OracleCase& c, std::size_t i) {
        if (!c.objects[i].decal)
            return -1;
        int decal = 0;
        for (std::size_t k = 0; k < i; ++k) decal += c.objects[k].decal;
        return decal;
    }
};

template <class T>
void ReleaseFirst(std::vector<T*>& list) {
    list.front()->Release();
    list.erase(list.begin());
}

TEST_F(ReleaseFrameTest, AFrameDrawnAgainWithNothingChangedIsTheSameFrame) {
    ExpectSameFrames(
        4, "a frame and the same frame drawn again", [](const OracleCase&) { return true; },
        [this](const OracleCase& c, const std::string& save) { return CaseFrame(c, {}, save); },
        [this](const OracleCase& c, const std::string& save) {
            return CaseFrame(c, [](Made&) {}, save);
        });
}

// An actor's snapshot taken between two frames, through a camera of its own or the main one,
// leaves the next frame as the one before it: the view, projection and camera the host set once
// (a view of its own, an orthographic projection, a second camera made the main one) still draw
// the frame, two pipes of it, solid and blended pieces.
TEST_F(ReleaseFrameTest, ASnapshotBetweenFramesLeavesTheNextFrameAsItWas) {
    const std::filesystem::path resources = Zel::GetResourcesRoot();
    std::filesystem::create_directories(resources / "media/shaders/role/output");
    for (const ZelModelGen::RecipeFile& f : ZelModelGen::ActorTemplateFiles())
        ASSERT_TRUE(f.file.Save((resources / f.name).string())) << f.name;
    WriteActorRecipe();
    ZelI::IActor* actor = Render()->CreateActor(
        (std::filesystem::current_path() / "actor.act").string().c_str(), 0, 0);
    ASSERT_NE(actor, nullptr);
    for (int n = 0; n < 9; ++n)
        EXPECT_TRUE(actor->SetBodyPart(n, ("part" + std::to_string(n) + ".bp3").c_str())) << n;
    ZelI::ICamera* snapshotCamera = Render()->CreateCamera();
    ZelI::ICamera* secondCamera = Render()->CreateCamera();
    ASSERT_NE(snapshotCamera, nullptr);
    ASSERT_NE(secondCamera, nullptr);
    TwoViews t = MakeTwoViews(false);
    ASSERT_TRUE(t.Made());
    float secondView[16];
    ApplyView(t.second);
    Render()->GetViewMatrix(secondView);
    const float up[3] = {0.0f, 1.0f, 0.0f};
    struct Row {
        const char* what;
        std::function<void()> set;  // once, before the frames
    };
    const Row rows[] = {
        {"the camera placed", [] {}},
        {"a view of the host's", [&] { Render()->SetViewMatrix(secondView); }},
        {"an orthographic projection",
         [&] {
             float projection[16];
             Render()->MakeOrthoOffCenterMatrix(-8.0f, 8.0f, -6.0f, 6.0f, 0.5f, 200.0f,
                                                projection);
             Render()->SetProjectionMatrix(projection);
         }},
        {"a second camera made the main one",
         [&] {
             Render()->SetMainCamera(secondCamera);
             Render()->SetCameraFov(60.0f, float(kWidth) / float(kHeight), 0.5f, 200.0f);
             Render()->LookAt(t.second.eye, t.second.at, up);
             Render()->UpdateCameras();
         }},
    };
    static constexpr float kBackdrop[4] = {0.1f, 0.2f, 0.3f, 1.0f};
    ZelI::ICamera* mainCamera = Render()->GetMainCamera();
    for (const Row& row : rows)
        for (ZelI::ICamera* camera : {static_cast<ZelI::ICamera*>(nullptr), snapshotCamera}) {
            SCOPED_TRACE(std::string(row.what) + (camera ? ", the snapshot's own camera" : ""));
            Render()->SetMainCamera(mainCamera);
            ApplyView(t.first);
            row.set();
            const auto frame = [&] {
                PipesFrame({nullptr}, [&] {
                    for (ZelI::IModel* m : {t.glass1, t.solid1, t.glass2, t.solid2})
                        Render()->PushToPipe(m);
                });
                return ViewPixels(t.first);
            };
            frame();
            const std::vector<std::uint32_t> before = frame();
            EXPECT_EQ(actor->RenderSnapshot(32, 24, reinterpret_cast<std::intptr_t>(camera),
                                            reinterpret_cast<std::intptr_t>(kBackdrop), 0, 0, 0,
                                            0),
                      1);
            EXPECT_EQ(FrameDifferences(frame(), before), 0);
        }
    Render()->SetMainCamera(mainCamera);
    Release(t);
    actor->Release();
    snapshotCamera->Release();
    secondCamera->Release();
}

std::vector<ReleaseFrameTest::Released> ReleaseFrameTest::ReleaseRows() {
    return {
        {"the last model released (with its decal)",
         [](const OracleCase& c) { return !c.objects.empty(); },
         [](const OracleCase& c) {
             OracleCase s = c;
             s.objects.pop_back();
             return s;
         },
         [](const OracleCase& c, Made& made) {
             const int decal = DecalOf(c, c.objects.size() - 1);
             if (decal >= 0) {
                 made.decals[std::size_t(decal)]->Release();
                 made.decals.erase(made.decals.begin() + decal);
             }
             made.models.back()->Release();
             made.models.pop_back();
         }},
        {"the first model's decal released",
         [](const OracleCase& c) { return !c.objects.empty() && c.objects.front().decal; },
         [](const OracleCase& c) {
             OracleCase s = c;
             s.objects.front().decal = false;
             return s;
         },
         [](const OracleCase&, Made& made) { ReleaseFirst(made.decals); }},
        {"the first billboard released", [](const OracleCase& c) { return !c.boards.empty(); },
         [](const OracleCase& c) {
             OracleCase s = c;
             s.boards.erase(s.boards.begin());
             return s;
         },
         [](const OracleCase&, Made& made) { ReleaseFirst(made.boards); }},
        {"the first lamp released", [](const OracleCase& c) { return !c.lamps.empty(); },
         [](const OracleCase& c) {
             OracleCase s = c;
             s.lamps.erase(s.lamps.begin());
             return s;
         },
         [](const OracleCase&, Made& made) { ReleaseFirst(made.lamps); },
         false},
        {"the light of the case's pipe released", [](const OracleCase& c) { return c.light != 0; },
         [](const OracleCase& c) {
             OracleCase s = c;
             s.light = 0;
             return s;
         },
         [](const OracleCase&, Made& made) {
             made.light->Release();
             made.light = nullptr;
         },
         false},
        {"the dressed actor released", [](const OracleCase& c) { return c.actor; },
         [](const OracleCase& c) {
             OracleCase s = c;
             s.actor = false;
             return s;
         },
         [](const OracleCase&, Made& made) {
             made.actor->Release();
             made.actor = nullptr;
         }},
        {"the skinned model released", [](const OracleCase& c) { return c.skinned; },
         [](const OracleCase& c) {
             OracleCase s = c;
             s.skinned = false;
             return s;
         },
         [](const OracleCase&, Made& made) {
             made.skinned->Release();
             made.skinned = nullptr;
         }},
        {"the level released (with the decal on it)",
         [](const OracleCase& c) { return c.level && !c.secondLevel; },
         [](const OracleCase& c) {
             OracleCase s = c;
             s.level = s.levelDecal = false;
             return s;
         },
         [](const OracleCase& c, Made& made) {
             // The level's decal is made after the models'.
             if (c.levelDecal) {
                 made.decals.back()->Release();
                 made.decals.pop_back();
             }
             made.level->Release();
             made.level = nullptr;
         }},
        {"the first particle run's buffer released and its material unpinned",
         [](const OracleCase& c) { return !c.runs.empty(); },
         [](const OracleCase& c) {
             OracleCase s = c;
             s.runs.erase(s.runs.begin());
             return s;
         },
         [](const OracleCase&, Made& made) {
             made.runs.front().vb->Release();
             if (made.runs.front().material)
                 made.runs.front().material->Unpin();
             made.runs.erase(made.runs.begin());
         },
         false},
        {"the second level released", [](const OracleCase& c) { return c.level && c.secondLevel; },
         [](const OracleCase& c) {
             OracleCase s = c;
             s.secondLevel = false;
             return s;
         },
         [](const OracleCase&, Made& made) {
             made.secondLevel->Release();
             made.secondLevel = nullptr;
         }},
    };
}

TEST_F(ReleaseFrameTest, AReleasedObjectLeavesTheFrameOfTheSceneBuiltWithoutIt) {
    for (const Released& row : ReleaseRows())
        ExpectSameFrames(
            6, row.what, row.holds,
            [&](const OracleCase& c, const std::string& save) {
                return CaseFrame(row.without(c), [](Made&) {}, save);
            },
            [&](const OracleCase& c, const std::string& save) {
                return CaseFrame(c, [&](Made& made) { row.release(c, made); }, save);
            });
}

// An object released inside the frame, between processing a pipe and drawing it, leaves that
// frame as it was queued, or an entity released in the first pipe the frame of the scene built
// without it, nothing the frame holds freed under it; the next frame shows the scene built
// without it. The relation sees each release: in some case the frame of the scene without the
// object differs from the frame with it.
TEST_F(ReleaseFrameTest, AnObjectReleasedInsideTheFrameLeavesTheFrameAsQueued) {
    for (const Released& row : ReleaseRows()) {
        int failed = 0, seen = 0, checked = 0;
        // The relation runs over the first four cases (every one of a run asked for by hand);
        // whether it sees the object, over twelve.
        const bool byHand = std::getenv("ZEL_ORACLE_SEED") || std::getenv("ZEL_ORACLE_SEEDS");
        for (std::uint32_t seed : ApplyingSeeds(
                 12, [&](std::uint32_t seed) { return row.holds(RandomCase(seed)); })) {
            const OracleCase c = RandomCase(seed);
            if (seen == 0)
                seen += FrameDifferences(CaseFrame(c, [](Made&) {}),
                                         CaseFrame(row.without(c), [](Made&) {})) > 0;
            if (++checked > 4 && !byHand)
                continue;
            const auto differences = [&](const OracleCase& s, const std::string& save) {
                std::vector<std::uint32_t> next;
                const std::vector<std::uint32_t> inside = FrameWithCallInside(
                    s, [&](Made& made) { row.release(s, made); }, !row.leavesAtOnce, next,
                    save.empty() ? save : save + "_inside.png");
                const std::vector<std::uint32_t> without = CaseFrame(
                    row.without(s), [](Made&) {}, save.empty() ? save : save + "_without.png");
                return FrameDifferences(row.leavesAtOnce ? without : CaseFrame(s, [](Made&) {}),
                                        inside) +
                       FrameDifferences(without, next);
            };
            if (differences(c, {}) == 0)
                continue;
            OracleCase smallest = Shrink(c, [&](const OracleCase& s) {
                return row.holds(s) && differences(s, {}) > 0;
            });
            const std::string save = "/tmp/zel_release_inside_seed" + std::to_string(seed);
            ADD_FAILURE() << differences(smallest, save) << " pixels differ from the frame "
                          << (row.leavesAtOnce ? "without it" : "as queued")
                          << " or the next from the frame without it: " << row.what
                          << " inside the frame, in\n"
                          << smallest.Describe() << "(frames: " << save << "_*.png)";
            if (++failed == 3)
                break;
        }
        EXPECT_GT(seen, 0) << row.what << ": no case showed the object";
    }
}

// A case the seeds found, kept as it was shrunk: the light released inside its own pipe, after a
// plain pipe, still lights the tiles of a lit level turned where it stands in that frame (the
// level's runs for the light stay until the frame lets go of it), and the next frame is the
// scene without it.
TEST_F(ReleaseFrameTest, ALightReleasedInsideItsOwnPipeStillLightsTheLevelsTiles) {
    OracleCase c;
    c.seed = 45;
    c.level = c.litLevel = true;
    const float levelAt[3] = {2.40164f, 6.81073f, 7.85155f};
    const float turn[4] = {0.717564f, 0.171068f, -0.63993f, 0.215237f};
    std::copy_n(levelAt, 3, c.levelAt);
    std::copy_n(turn, 4, c.levelTurn);
    c.light = 1;
    c.plainPipeToo = true;
    const float lightAt[3] = {7.64662f, -1.49132f, -4.32697f};
    std::copy_n(lightAt, 3, c.lightAt);
    c.lightRange = 14.042f;
    const float eye[3] = {8.90632f, -6.15125f, -9.29862f}, at[3] = {0.116396f, 0.661502f, -4.65047f};
    c.SeenFrom(eye, at);
    OracleCase without = c;
    without.light = 0;
    std::vector<std::uint32_t> next;
    const std::vector<std::uint32_t> inside = FrameWithCallInside(
        c,
        [](Made& made) {
            made.light->Release();
            made.light = nullptr;
        },
        true, next);
    const std::vector<std::uint32_t> queued = CaseFrame(c, [](Made&) {});
    const std::vector<std::uint32_t> unlit = CaseFrame(without, [](Made&) {});
    EXPECT_GT(FrameDifferences(queued, unlit), 0) << "the light lights nothing of the level";
    EXPECT_EQ(FrameDifferences(inside, queued), 0) << c.Describe();
    EXPECT_EQ(FrameDifferences(next, unlit), 0) << c.Describe();
}

// A call on the walking actor made inside the frame, between processing its first pipe and
// drawing it (the same part worn again, its materials rebuilt, another action played, its play
// time moved, its part's cloth rebuilt), leaves that frame as queued, and the next frame, drawn
// before any update, as well. The relation sees the walk: the frame of the actor standing still
// differs in some case.
TEST_F(ReleaseFrameTest, ACallOnTheWalkingActorInsideTheFrameLeavesTheFrameAsQueued) {
    const auto channel = [](Made& made) { return made.actor->GetChannel(0); };
    const struct {
        const char* what;
        std::function<void(Made&)> call;
    } rows[] = {
        {"part 4 worn again",
         [](Made& made) { EXPECT_TRUE(made.actor->SetBodyPart(4, "part4.bp3")); }},
        {"the materials rebuilt", [](Made& made) { made.actor->RebuildMaterials(); }},
        {"the idle action played",
         [&](Made& made) { EXPECT_EQ(channel(made)->PlayTreeAction("idle", true), 0); }},
        {"the walk's play time moved", [&](Made& made) { channel(made)->SetPlayTime(0.9f); }},
        {"the cloth rebuilt", [](Made& made) { made.actor->RebuildCloth(); }},
    };
    // The actor walking, four times its size, the view on it.
    const auto walking = [](OracleCase c) {
        c.actorWalks = true;
        if (c.actorScale == 1.0f)
            c.actorScale = 4.0f;
        return TurnedKinds()[1].plain(c);
    };
    const std::vector<std::uint32_t> seeds =
        ApplyingSeeds(3, [](std::uint32_t seed) { return RandomCase(seed).actor; });
    int seen = 0;
    for (std::uint32_t seed : seeds) {
        const OracleCase c = walking(RandomCase(seed));
        OracleCase still = c;
        still.actorWalks = false;
        seen += FrameDifferences(CaseFrame(c, [](Made&) {}), CaseFrame(still, [](Made&) {})) > 0;
    }
    EXPECT_GT(seen, 0) << "no case showed the walk";
    for (const auto& row : rows)
        CheckSeeds(
            seeds, walking,
            [&](const OracleCase& s) {
                std::vector<std::uint32_t> next;
                const std::vector<std::uint32_t> queued = CaseFrame(s, [](Made&) {});
                const std::vector<std::uint32_t> inside =
                    FrameWithCallInside(s, row.call, false, next);
                return s.actor && FrameDifferences(queued, inside) + FrameDifferences(queued, next) > 0;
            },
            [&](const OracleCase& smallest, const std::string& save) {
                std::vector<std::uint32_t> next;
                const std::vector<std::uint32_t> queued =
                    CaseFrame(smallest, [](Made&) {}, save + "_queued.png");
                const std::vector<std::uint32_t> inside =
                    FrameWithCallInside(smallest, row.call, false, next, save + "_inside.png");
                ADD_FAILURE() << FrameDifferences(queued, inside) << " pixels of the frame and "
                              << FrameDifferences(queued, next) << " of the next differ from the "
                              << "frame as queued: " << row.what << " inside the frame, in\n"
                              << smallest.Describe() << "(frames: " << save << "_*.png)";
            },
            "/tmp/zel_actor_inside_seed");
}

}  // namespace
}  // namespace ZelTest
