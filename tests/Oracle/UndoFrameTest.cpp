// Frames of generated scenes after a change the host takes back: models, the actor and the
// skinned model hidden for a frame and shown again; models, the level, the actor and the
// billboards moved away and back; models scaled or turned and set back, given another material
// and their own again, tinted, highlighted or shifted in colour and cleared; the window made
// smaller and its size given back; the light's reach cut and given back; each draws the frame
// drawn with nothing changed. So do a device reset (asked for, the device lost and reset, the
// display mode set again), a collection of unused resources and an empty frame between two
// frames; a model, the actor or the skinned model replaced by its clone; the scene made in queued
// mode, and made again after ReleaseAllEntities. Each change is checked left in place too: a
// change the frames never show would make its row judge nothing.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/Oracle/OracleScene.h"

namespace ZelTest {
namespace {

class UndoFrameTest : public OracleSceneTest {
protected:
    // A change the host makes between two frames and the call that takes it back; the row
    // applies to the cases where applies holds.
    struct UndoneChange {
        const char* what;
        std::function<bool(const OracleCase&)> applies;
        std::function<void(const OracleCase&, Made&)> change;
        std::function<void(const OracleCase&, Made&)> undo;
    };
    using ModelCall = std::function<void(std::size_t, ZelI::IModel&)>;

    // A frame with nothing pushed.
    void EmptyFrame() {
        Render()->FrameBegin();
        Render()->Clear();
        Render()->FrameEnd();
        Render()->SwapBuffer();
    }

    // Runs fn on each model the case made, with its index in the case.
    static void EachModel(const OracleCase& c, Made& made, const ModelCall& fn) {
        for (std::size_t i = 0; i < made.models.size() && i < c.objects.size(); ++i)
            fn(i, *made.models[i]);
    }
    // Whether model i of the case stands on its own: neither hung under another nor holding one.
    static bool StandsAlone(const OracleCase& c, std::size_t i) {
        bool alone = c.objects[i].attachedTo < 0;
        for (const OracleObject& o : c.objects) alone &= o.attachedTo != int(i);
        return alone;
    }
    // Runs fn on each model of its own the case made.
    static void EachAloneModel(const OracleCase& c, Made& made, const ModelCall& fn) {
        EachModel(c, made, [&](std::size_t i, ZelI::IModel& m) {
            if (StandsAlone(c, i))
                fn(i, m);
        });
    }
    static bool AnyModel(const OracleCase& c) { return !c.objects.empty(); }
    static bool AnyShownModel(const OracleCase& c) {
        for (const OracleObject& o : c.objects)
            if (!o.hidden)
                return true;
        return false;
    }

    // A placement of every model set for a frame and then set back to what read answered
    // before (4 floats a model).
    UndoneChange Placement(const char* what, const std::function<void(ZelI::IModel&, float*)>& read,
                           const std::function<void(ZelI::IModel&, const float*)>& write,
                           const std::function<void(const float*, float*)>& changed) {
        return {what, &AnyModel,
                [this, read, write, changed](const OracleCase& c, Made& made) {
                    kept_.assign(made.models.size(), {0, 0, 0, 1});
                    EachAloneModel(c, made, [&](std::size_t i, ZelI::IModel& m) {
                        read(m, kept_[i].data());
                        float other[4] = {};
                        changed(kept_[i].data(), other);
                        write(m, other);
                    });
                },
                [this, write](const OracleCase& c, Made& made) {
                    EachAloneModel(c, made, [&](std::size_t i, ZelI::IModel& m) {
                        write(m, kept_[i].data());
                    });
                }};
    }
    // A call made on every model for a frame and its taking back.
    static UndoneChange OnEveryModel(const char* what,
                                     const std::function<void(ZelI::IModel&)>& change,
                                     const std::function<void(ZelI::IModel&)>& undo) {
        return {what, &AnyModel,
                [change](const OracleCase& c, Made& made) {
                    EachModel(c, made, [&](std::size_t, ZelI::IModel& m) { change(m); });
                },
                [undo](const OracleCase& c, Made& made) {
                    EachModel(c, made, [&](std::size_t, ZelI::IModel& m) { undo(m); });
                }};
    }

    std::vector<UndoneChange> UndoneChanges() {
        static constexpr float kRed[4] = {1.0f, 0.0f, 0.0f, 1.0f};
        const auto shown = [](bool hide) {
            return [hide](const OracleCase& c, Made& made) {
                EachModel(c, made, [&](std::size_t i, ZelI::IModel& m) {
                    if (c.objects[i].hidden)
                        return;
                    if (hide)
                        m.Hide();
                    else
                        m.Show();
                });
            };
        };
        return {
            {"every shown model hidden for a frame, then shown again", &AnyShownModel, shown(true),
             shown(false)},
            {"the actor hidden for a frame, then shown again",
             [](const OracleCase& c) { return c.actor; },
             [](const OracleCase&, Made& made) { made.actor->Hide(); },
             [](const OracleCase&, Made& made) { made.actor->Show(); }},
            {"the skinned model hidden for a frame, then shown again",
             [](const OracleCase& c) { return c.skinned; },
             [](const OracleCase&, Made& made) { made.skinned->Hide(); },
             [](const OracleCase&, Made& made) { made.skinned->Show(); }},
            Placement(
                "every model of its own moved 100 m along x for a frame, then back",
                [](ZelI::IModel& m, float* out) { m.GetPosition(out); },
                [](ZelI::IModel& m, const float* v) { m.SetPosition(v); },
                [](const float* was, float* to) {
                    to[0] = was[0] + 100.0f;
                    to[1] = was[1];
                    to[2] = was[2];
                }),
            Placement(
                "every model of its own made twice as large for a frame, then set back",
                [](ZelI::IModel& m, float* out) { m.GetScale(out); },
                [](ZelI::IModel& m, const float* v) { m.SetScale(v); },
                [](const float* was, float* to) {
                    for (int k = 0; k < 3; ++k) to[k] = 2.0f * was[k];
                }),
            Placement(
                "every model of its own turned a quarter about y for a frame, then set back",
                [](ZelI::IModel& m, float* out) { m.GetOrientation(out); },
                [](ZelI::IModel& m, const float* v) { m.SetOrientation(v); },
                [](const float*, float* to) {
                    to[0] = to[2] = 0.0f;
                    to[1] = to[3] = 0.70710678f;
                }),
            {"every model of one part given the billboards' material for a frame, then its own",
             [](const OracleCase& c) {
                 for (const OracleObject& o : c.objects)
                     if (!o.parts)
                         return true;
                 return false;
             },
             [this](const OracleCase& c, Made& made) {
                 Config()->SetValue(59, 1);  // material libraries switched on
                 EXPECT_TRUE(Render()->LoadMaterialLib(kBoards, 0));
                 ZelI::IMaterial* board = Render()->FindMaterial("oracle_board");
                 EXPECT_NE(board, nullptr);
                 ownMaterials_.assign(made.models.size(), nullptr);
                 EachModel(c, made, [&](std::size_t i, ZelI::IModel& m) {
                     if (c.objects[i].parts)
                         return;
                     // The host keeps the model's own material while it draws with another.
                     ownMaterials_[i] = m.GetMaterial(0);
                     EXPECT_NE(ownMaterials_[i], nullptr);
                     if (ownMaterials_[i])
                         ownMaterials_[i]->Pin();
                     m.SetMaterial(board);
                 });
             },
             [this](const OracleCase& c, Made& made) {
                 EachModel(c, made, [&](std::size_t i, ZelI::IModel& m) {
                     if (i < ownMaterials_.size() && ownMaterials_[i]) {
                         m.SetMaterial(ownMaterials_[i]);
                         ownMaterials_[i]->Unpin();
                     }
                 });
             }},
            OnEveryModel(
                "every model tinted red for a frame, then untinted",
                [](ZelI::IModel& m) { m.SetDiffuseColor(0xFFFF0000u); },
                [](ZelI::IModel& m) { m.SetDiffuseColor(0); }),
            OnEveryModel(
                "every model highlighted for a frame, then not",
                [](ZelI::IModel& m) { m.SetHighlight(kRed, true); },
                [](ZelI::IModel& m) { m.SetHighlight(kRed, false); }),
            {"the window made 32 x 24 for a frame, then 64 x 48 again (the view set again)",
             [](const OracleCase&) { return true; },
             [this](const OracleCase& c, Made&) {
                 EXPECT_EQ(Render()->ResizeWindow(kWidth / 2, kHeight / 2), 1);
                 ApplyView(c.view);
             },
             [this](const OracleCase& c, Made&) {
                 EXPECT_EQ(Render()->ResizeWindow(kWidth, kHeight), 1);
                 ApplyView(c.view);
             }},
            {"the level moved 100 m along x for a frame, then back",
             [](const OracleCase& c) { return c.level; },
             [](const OracleCase& c, Made& made) {
                 const float away[3] = {c.levelAt[0] + 100.0f, c.levelAt[1], c.levelAt[2]};
                 made.level->SetPosition(away);
             },
             [](const OracleCase& c, Made& made) { made.level->SetPosition(c.levelAt); }},
            {"the actor moved 100 m along x for a frame, then back",
             [](const OracleCase& c) { return c.actor; },
             [](const OracleCase& c, Made& made) {
                 const float away[3] = {c.actorAt[0] + 100.0f, c.actorAt[1], c.actorAt[2]};
                 made.actor->SetPositionAlt(away);
             },
             [](const OracleCase& c, Made& made) { made.actor->SetPositionAlt(c.actorAt); }},
            {"the case's light made to reach 0.5 m for a frame, then as far as before",
             [](const OracleCase& c) { return c.light != 0; },
             [](const OracleCase&, Made& made) {
                 made.light->SetRange(0.5f);
                 made.light->Update();
             },
             [](const OracleCase& c, Made& made) {
                 made.light->SetRange(c.lightRange);
                 made.light->Update();
             }},
            {"the billboards moved 100 m along x and updated for a frame, then back",
             [](const OracleCase& c) { return !c.boards.empty(); },
             [](const OracleCase& c, Made& made) {
                 for (std::size_t i = 0; i < made.boards.size(); ++i) {
                     const float away[3] = {c.boards[i].at[0] + 100.0f, c.boards[i].at[1],
                                            c.boards[i].at[2]};
                     made.boards[i]->SetPosition(away);
                     made.boards[i]->UpdateFrame(0.0f);
                 }
             },
             [](const OracleCase& c, Made& made) {
                 // A billboard builds its placement when it is updated.
                 for (std::size_t i = 0; i < made.boards.size(); ++i) {
                     made.boards[i]->SetPosition(c.boards[i].at);
                     made.boards[i]->UpdateFrame(0.0f);
                 }
             }},
            OnEveryModel(
                "every model's colour shifted half way to red for a frame, then by nothing",
                [](ZelI::IModel& m) { m.SetShiftColor(1.0f, 0.0f, 0.0f, 1.0f, 0.5f); },
                [](ZelI::IModel& m) { m.SetShiftColor(1.0f, 0.0f, 0.0f, 1.0f, 0.0f); }),
        };
    }
    // The frame of the case drawn once more with nothing changed.
    std::vector<std::uint32_t> Unchanged(const OracleCase& c, const std::string& save = {}) {
        return CaseFrame(
            c, [this](Made& made) { DrawFrame(made); }, save);
    }

    // Each model of its own replaced by its clone (with clone), or only taken away: released,
    // or hidden where a decal was made on it, as the decal stays with it.
    static void ReplaceByClones(const OracleCase& c, Made& made, bool clone) {
        std::vector<ZelI::IModel*> models;
        EachModel(c, made, [&](std::size_t i, ZelI::IModel& m) {
            if (!StandsAlone(c, i)) {
                models.push_back(&m);
                return;
            }
            ZelI::IModel* copy = clone ? m.Clone() : nullptr;
            EXPECT_TRUE(copy || !clone) << "model " << i << " not cloned";
            if (c.objects[i].decal) {
                m.Hide();
                models.push_back(&m);
            } else {
                m.Release();
            }
            if (copy)
                models.push_back(copy);
        });
        made.models = models;
    }

    // Whether change, made between two frames and drawn, shows in the frame of some case where
    // applies holds: the first 40 such cases from seed 1 are looked through (whatever seeds a run
    // asks for) until one shows it, as most views see only part of a scene.
    bool SomeCaseShows(const std::function<bool(const OracleCase&)>& applies,
                       const std::function<void(const OracleCase&, Made&)>& change) {
        int looked = 0;
        for (std::uint32_t seed = 1; seed <= 1000 && looked < 40; ++seed) {
            const OracleCase c = RandomCase(seed);
            if (!applies(c))
                continue;
            ++looked;
            if (FrameDifferences(Unchanged(c), CaseFrame(c, [&](Made& made) {
                                     change(c, made);
                                     DrawFrame(made);
                                 })) > 0)
                return true;
        }
        return false;
    }

    std::vector<std::array<float, 4>> kept_;
    std::vector<ZelI::IMaterial*> ownMaterials_;
};

TEST_F(UndoFrameTest, AChangeTakenBackLeavesTheFrameDrawnWithoutIt) {
    for (const UndoneChange& row : UndoneChanges())
        ExpectSameFrames(
            6, row.what, "/tmp/zel_undo_seed", [](OracleCase c) { return c; }, row.applies,
            [this](const OracleCase& c, const std::string& save) { return Unchanged(c, save); },
            [&](const OracleCase& c, const std::string& save) {
                return CaseFrame(
                    c,
                    [&](Made& made) {
                        row.change(c, made);
                        DrawFrame(made);
                        row.undo(c, made);
                    },
                    save);
            });
}

// Each change left in place shows in the frame of some case: the relation above sees it.
TEST_F(UndoFrameTest, AChangeLeftInPlaceShowsInTheFrame) {
    for (const UndoneChange& row : UndoneChanges())
        EXPECT_TRUE(SomeCaseShows(row.applies, row.change)) << "no case shows " << row.what;
}

// The colour shift of a glass cube, drawn last in its frame, taken back: the billboard or the
// particle run drawn first in the next frame with the same program keeps its colours (the
// smallest scenes the generated cases found).
TEST_F(UndoFrameTest, AColourShiftTakenBackLeavesWhatTheProgramDrawsNext) {
    OracleCase board;
    board.objects.resize(1);
    board.objects[0].glass = true;
    board.boards.resize(1);
    board.boards[0].at[0] = 2.0f;
    OracleCase run = board;
    run.boards.clear();
    run.runs.resize(1);
    run.runs[0].at[0] = 1.5f;
    run.runs[0].at[1] = -1.0f;
    for (OracleCase* c : {&board, &run}) {
        c->view.eye[2] = c->earlier.eye[2] = 12.0f;
        std::vector<UndoneChange> rows = UndoneChanges();
        const UndoneChange& shift = rows.back();
        const std::vector<std::uint32_t> unchanged = Unchanged(*c);
        EXPECT_EQ(FrameDifferences(unchanged, CaseFrame(*c,
                                                        [&](Made& made) {
                                                            shift.change(*c, made);
                                                            DrawFrame(made);
                                                            shift.undo(*c, made);
                                                        })),
                  0)
            << shift.what << ", in\n"
            << c->Describe();
        EXPECT_GT(FrameDifferences(unchanged, CaseFrame(*c,
                                                        [&](Made& made) {
                                                            shift.change(*c, made);
                                                            DrawFrame(made);
                                                        })),
                  0)
            << "the shift left in place does not show, in\n"
            << c->Describe();
    }
}

// Calls that change nothing a frame shows, made between two frames, leave the frame as it was.
TEST_F(UndoFrameTest, CallsThatChangeNothingDrawnLeaveTheFrame) {
    // A reset makes the device's buffers of the default pool again, empty: every object that
    // draws from one writes it again, but for the particle runs, whose buffers the host writes
    // each frame as it draws them.
    const struct {
        const char* what;
        std::function<void()> call;
        bool reset = false;
    } rows[] = {
        {"a device reset", [this] { Render()->ResetDevice(); }},
        {"the device lost for a refused frame, reset by the next",
         [this] {
             ASSERT_NE(Soft(), nullptr);
             Soft()->SetCooperativeLevelResult(D3DERR_DEVICELOST);
             EmptyFrame();
             Soft()->SetCooperativeLevelResult(D3DERR_DEVICENOTRESET);
             EmptyFrame();
         },
         true},
        {"the display mode the window was made with set again",
         [this] {
             ZelI::RenderWindowParams params;
             Render()->GetCreateParams(&params);
             Render()->SetDisplayMode(&params);
         },
         true},
        {"unused resources collected", [this] { Render()->CollectResources(); }},
        {"a frame of nothing drawn", [this] { EmptyFrame(); }},
    };
    for (const auto& row : rows)
        ExpectSameFrames(
            6, row.what, "/tmp/zel_nothing_seed",
            [&](OracleCase c) {
                if (row.reset)
                    c.runs.clear();
                return c;
            },
            [](const OracleCase&) { return true; },
            [this](const OracleCase& c, const std::string& save) { return Unchanged(c, save); },
            [&](const OracleCase& c, const std::string& save) {
                return CaseFrame(
                    c,
                    [&](Made& made) {
                        DrawFrame(made);
                        row.call();
                    },
                    save);
            });
}

// A clone made between two frames in place of its source draws the frame of the source; with
// the source only taken away, the frame of some case shows it.
TEST_F(UndoFrameTest, ObjectsReplacedByTheirClonesDrawTheSameFrame) {
    // The clone of source (null without clone) updated at no time step, as its source was; the
    // source released.
    const auto replace = [](ZelI::IModel* source, bool clone) {
        ZelI::IModel* copy = clone ? source->Clone() : nullptr;
        EXPECT_TRUE(copy || !clone) << "not cloned";
        if (copy)
            copy->UpdateFrame(0.0f);
        source->Release();
        return copy;
    };
    const struct {
        const char* what;
        std::function<bool(const OracleCase&)> applies;
        std::function<void(const OracleCase&, Made&, bool)> replace;
    } rows[] = {
        {"each model of its own replaced by its clone", &AnyModel,
         [](const OracleCase& c, Made& made, bool clone) { ReplaceByClones(c, made, clone); }},
        // A clone's channels start empty: the clone of a walking actor stands in its bind pose
        // once updated, and is left out.
        {"the actor replaced by its clone",
         [](const OracleCase& c) { return c.actor && !c.actorWalks; },
         [&](const OracleCase&, Made& made, bool clone) {
             ZelI::IModel* copy = replace(made.actor, clone);
             made.actor = dynamic_cast<ZelI::IActor*>(copy);
             EXPECT_TRUE(made.actor || !copy) << "the actor's clone is no actor";
             if (copy && !made.actor)
                 copy->Release();
         }},
        {"the skinned model replaced by its clone", [](const OracleCase& c) { return c.skinned; },
         [&](const OracleCase&, Made& made, bool clone) {
             made.skinned = replace(made.skinned, clone);
         }},
    };
    for (const auto& row : rows) {
        ExpectSameFrames(
            6, row.what, "/tmp/zel_clone_seed", [](OracleCase c) { return c; }, row.applies,
            [this](const OracleCase& c, const std::string& save) { return Unchanged(c, save); },
            [&](const OracleCase& c, const std::string& save) {
                return CaseFrame(
                    c,
                    [&](Made& made) {
                        row.replace(c, made, true);
                        DrawFrame(made);
                    },
                    save);
            });
        EXPECT_TRUE(SomeCaseShows(
            row.applies, [&](const OracleCase& c, Made& made) { row.replace(c, made, false); }))
            << "no case shows " << row.what << ", the source taken away";
    }
}

// A scene made in queued mode (switched as a host switches it), the worker drained once it is
// made, draws the frames of the same scene made in direct mode.
TEST_F(UndoFrameTest, ASceneMadeInQueuedModeDrawsAsInDirectMode) {
    const auto queued = [this](bool on) {
        Render()->DoCommand(17, on ? "true" : "false", 0, nullptr, 0);
    };
    ExpectSameFrames(
        6, "the scene made in queued mode", "/tmp/zel_queued_scene_seed",
        [](OracleCase c) { return c; }, [](const OracleCase&) { return true; },
        [this](const OracleCase& c, const std::string& save) { return Unchanged(c, save); },
        [&](const OracleCase& c, const std::string& save) {
            queued(true);
            Made made = MakeObjects(c);
            DrainWorker(*Render());
            ApplyView(c.earlier);
            DrawFrame(made);
            MoveObjects(c, made);
            ApplyView(c.view);
            DrawFrame(made);
            DrawFrame(made);
            const std::vector<std::uint32_t> pixels = ViewPixels(c.view);
            if (!save.empty())
                SaveFrame(save);
            Release(made);
            DrainWorker(*Render());
            queued(false);
            return pixels;
        });
}

// A scene made, drawn and taken away by ReleaseAllEntities (the host then releasing what it
// holds) leaves nothing behind: the same scene made again draws the frames of its first making.
TEST_F(UndoFrameTest, ASceneMadeAfterReleaseAllEntitiesDrawsAsTheFirst) {
    ExpectSameFrames(
        6, "the scene made again after ReleaseAllEntities", "/tmp/zel_release_all_seed",
        [](OracleCase c) { return c; }, [](const OracleCase&) { return true; },
        [this](const OracleCase& c, const std::string& save) { return Unchanged(c, save); },
        [this](const OracleCase& c, const std::string& save) {
            Made made = MakeAndDraw(c);
            Render()->ReleaseAllEntities();
            Release(made);
            return Unchanged(c, save);
        });
}

}  // namespace
}  // namespace ZelTest
