// Host listeners told while a level loads (the textures of its material library are made as the
// library is read) that let every entity go, or release the very level being loaded, on the
// direct road inside the host's call and on the loading thread for a queued load: the load
// answers a whole level, or nothing, and the next level loads whole.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Entity/Scene/Level.h"
#include "Entity/Scene/SubEntity.h"
#include "Host/RCInterfaceImpl.h"
#include "Interface/IInsList.h"
#include "Interface/ILevel.h"
#include "Interface/ILight.h"
#include "Interface/IMatProxyTable.h"
#include "fixtures/MaterialXmlFixtures.h"
#include "modelgen/Recipes.h"
#include "tests/Core/RecordingTasks.h"
#include "tests/Host/HostEffectManager.h"
#include "tests/Host/ThreadSleep.h"
#include "tests/Host/ToolFactoryFixture.h"
#include "support/LogCapture.h"

namespace ZelTest {
namespace {

constexpr const char* kListenedLevelFolder = "../resources/listened_level";
// The level's files by their whole names: a name made as a sum of strings is read by g++ 12 at -O2,
// once inlined into a larger batch, as a copy past the string's end.
constexpr const char* kListenedLevelLibrary = "../resources/listened_level/grid_mat.xml";
constexpr const char* kListenedLevelFile = "../resources/listened_level/grid.xml";
// The recipe's floor of 2 x 2 tiles: one mesh, and one piece, per tile.
constexpr std::uint32_t kListenedLevelPieces = 4;

// The texture manager's create listener runs what RunArmedOnce runs.
void RunArmedOnceForTexture(const char*, std::uint32_t threadId) {
    RunArmedOnce(nullptr, threadId);
}

// A level's operation called beside its load, each with the answer it gives.
struct LevelReader {
    const char* call;
    std::function<std::string(ZelI::ILevel&)> answer;
};

class LevelLoadListenerHostTest : public ToolFactoryTest {
protected:
    void SetUp() override {
        OpenWindowTest::SetUp();
        ZelModelGen::RecipeOptions options;
        options.tiles = 2;
        options.levelOrigin = {-1.0f, 0.0f, -1.0f};
        std::vector<ZelModelGen::RecipeFile> files;
        std::string error;
        ASSERT_TRUE(ZelModelGen::SaveRecipe("level", kListenedLevelFolder, options, files, error))
            << error;
        std::ofstream(kListenedLevelLibrary, std::ios::binary) << ZelFixtures::WriteMaterialLibrary(
            {ZelFixtures::TexturedMaterial("grid_mat0", "../resources/textures/checker.png", false),
             ZelFixtures::TexturedMaterial("grid_mat1", "../resources/textures/glass.png", true)});
        SetView({.eye = {0.0f, 3.0f, 0.01f}, .up = {0.0f, 0.0f, -1.0f}, .nearPlane = 0.1f});
    }

    static std::string LevelFile() { return kListenedLevelFile; }

    void ExpectEachWaitsForTheQueuedLoad(const std::vector<LevelReader>& readers);

    // Runs make while the texture manager's create listener runs action once, from inside the
    // first texture the load makes (on the loading thread for a queued load, which make drains).
    // Nothing is left loaded from before: the library's textures are made again and tell.
    ZelI::ILevel* MakeWhileTexturesTell(std::function<void()> action,
                                        const std::function<ZelI::ILevel*()>& make) {
        Render()->CollectResources();
        DrainWorker(*Render());
        ZelI::IResMngProxy* textures = Env()->GetTextureManager();
        EXPECT_NE(textures, nullptr);
        if (!textures)
            return nullptr;
        g_armedAction = &action;
        const std::uint32_t index = textures->AddCreateListener(&RunArmedOnceForTexture);
        ZelI::ILevel* level = make();
        textures->RemoveCreateListener(index);
        EXPECT_EQ(g_armedAction, nullptr) << "the listener was told";
        g_armedAction = nullptr;
        return level;
    }

    // A queued load of the level run to its end; slot gets what the task handed over.
    ZelI::ILevel* QueuedLoad(ZelI::ILevel** slot) {
        ZelI::ILevel* level = Render()->CreateAndLoadLevelEx(
            LevelFile().c_str(), reinterpret_cast<std::intptr_t>(slot), 0);
        DrainWorker(*Render());
        return level;
    }

    // The level holds one piece of its own per tile and draws in a host's frame.
    void ExpectWholeLevel(ZelI::ILevel* level) {
        ASSERT_NE(level, nullptr);
        ASSERT_TRUE(level->IsValid());
        auto* impl = Zel::UnwrapInterface<Zel::Level, ZelI::IMoveObject>(level);
        ASSERT_NE(impl, nullptr);
        ASSERT_EQ(impl->GetAllSubEntityCount(), kListenedLevelPieces);
        for (std::uint32_t i = 0; i < kListenedLevelPieces; ++i) {
            Zel::SubEntity* piece = impl->GetSubEntity(i);
            ASSERT_NE(piece, nullptr) << "piece " << i;
            EXPECT_EQ(piece->GetOwner(), impl) << "piece " << i;
            EXPECT_NE(piece->GetMesh(), nullptr) << "piece " << i;
        }
        PipeFrame([&] { Render()->PushNodeWithCamera(level); });
    }

    // The level loaded next on the direct road is whole; then every entity goes, and the level
    // pools hold no more in use than before the case.
    void ExpectNextLevelWholeAndNothingHeld(std::uint32_t levelsBefore) {
        ZelI::ILevel* next = Render()->CreateAndLoadLevel(LevelFile().c_str());
        ExpectWholeLevel(next);
        if (next)
            next->Release();
        Render()->ReleaseAllEntities();
        DrainWorker(*Render());
        EXPECT_EQ(LevelsInUse(), levelsBefore);
    }
};

TEST_F(LevelLoadListenerHostTest, AListenerLettingEveryEntityGoLeavesTheLoadWhole) {
    const struct {
        const char* what;
        ZelI::ILevel* (ZelI::IRender::*load)(const char*);
    } roads[] = {
        {"a level", &ZelI::IRender::CreateAndLoadLevel},
        {"a simplified level", &ZelI::IRender::CreateAndLoadSimpLevel},
    };
    for (const auto& road : roads) {
        SCOPED_TRACE(road.what);
        const std::uint32_t before = LevelsInUse();
        ZelI::ILevel* level = MakeWhileTexturesTell(
            [this] { Render()->ReleaseAllEntities(); },
            [&] {
                return (static_cast<ZelI::IRender*>(Render())->*road.load)(LevelFile().c_str());
            });
        ExpectWholeLevel(level);
        if (level)
            level->Release();
        ExpectNextLevelWholeAndNothingHeld(before);
    }
}

TEST_F(LevelLoadListenerHostTest, AListenerLettingEveryEntityGoLeavesAQueuedLoadWhole) {
    const std::uint32_t before = LevelsInUse();
    ZelI::ILevel* slot = nullptr;
    ZelI::ILevel* level = MakeWhileTexturesTell([this] { Render()->ReleaseAllEntities(); },
                                                [&] { return QueuedLoad(&slot); });
    ExpectWholeLevel(level);
    EXPECT_EQ(slot, level) << "the task hands over the level it loaded";
    if (level)
        level->Release();
    ExpectNextLevelWholeAndNothingHeld(before);
}

TEST_F(LevelLoadListenerHostTest, AListenerReleasingTheLevelItLoadsLeavesTheNextWhole) {
    const std::uint32_t before = LevelsInUse();
    ZelI::ILevel* slot = nullptr;
    ZelI::ILevel* queued = nullptr;
    MakeWhileTexturesTell(
        [&] {
            ASSERT_NE(queued, nullptr);
            queued->Release();
        },
        [&] {
            queued = Render()->CreateAndLoadLevelEx(LevelFile().c_str(),
                                                    reinterpret_cast<std::intptr_t>(&slot), 0);
            DrainWorker(*Render());
            return queued;
        });
    EXPECT_EQ(slot, nullptr) << "a level released during its load is not handed over";
    ExpectNextLevelWholeAndNothingHeld(before);
}

std::vector<LevelReader> LevelReaders(ZelI::ICamera* camera) {
    const auto box = [](ZelI::ILevel& level) {
        float corners[6] = {};
        level.GetLevelBox(corners);
        return std::to_string(corners[0]) + " " + std::to_string(corners[5]);
    };
    const auto proxies = [](ZelI::ILevel& level) {
        ZelI::IMatProxyTable* table = level.CreateMatProxyTable();
        const std::uint32_t count = table ? table->GetCount() : 0;
        if (table)
            table->Release();
        return std::to_string(count);
    };
    return {
        {"Cull",
         [camera](ZelI::ILevel& level) {
             level.Cull(camera);
             return std::string();
         }},
        {"GetLevelBox", box},
        {"GetOccluderCount",
         [](ZelI::ILevel& level) { return std::to_string(level.GetOccluderCount()); }},
        {"DrawOccluderDebug",
         [](ZelI::ILevel& level) {
             level.DrawOccluderDebug();
             return std::string();
         }},
        {"DrawOctreeDebug",
         [](ZelI::ILevel& level) {
             level.DrawOctreeDebug();
             return std::string();
         }},
        {"GetPartCount", [](ZelI::ILevel& level) { return std::to_string(level.GetPartCount()); }},
        {"GetPartName",
         [](ZelI::ILevel& level) {
             const char* name = level.GetPartName(0);
             return std::string(name ? name : "");
         }},
        {"GetMaterialCount",
         [](ZelI::ILevel& level) { return std::to_string(level.GetMaterialCount()); }},
        {"CreateMatProxyTable", proxies},
    };
}

// Each reader called while the level's queued load waits inside its step (at its first texture)
// waits for the step, and then answers as for the loaded level.
void LevelLoadListenerHostTest::ExpectEachWaitsForTheQueuedLoad(
    const std::vector<LevelReader>& readers) {
    for (const LevelReader& c : readers) {
        SCOPED_TRACE(c.call);
        Gate gate;
        ZelI::ILevel* slot = nullptr;
        ZelI::ILevel* level = nullptr;
        std::string during;
        bool openedBeforeReturn = false;
        // The level is read while its load's step waits at the gate, which opens once this
        // thread is seen waiting, or once the read has come back without waiting.
        const auto loadAndRead = [&] {
            level = Render()->CreateAndLoadLevelEx(LevelFile().c_str(),
                                                   reinterpret_cast<std::intptr_t>(&slot), 0);
            if (!level)
                return level;
            while (!gate.Entered()) {
                Render()->GetTaskState(0);
                std::this_thread::yield();
            }
            openedBeforeReturn = WaitedForTheGate(gate, [&] { during = c.answer(*level); });
            DrainWorker(*Render());
            return level;
        };
        MakeWhileTexturesTell([&] { gate.Enter(); }, loadAndRead);
        ASSERT_NE(level, nullptr);
        EXPECT_TRUE(openedBeforeReturn) << "read the level beside its loading step";
        EXPECT_EQ(slot, level);
        ExpectWholeLevel(level);
        EXPECT_EQ(during, c.answer(*level)) << "answered as for the loaded level";
        level->Release();
        DrainWorker(*Render());
    }
}

// The host holds a level from CreateAndLoadLevelEx on, while its queued load still fills it on the
// loading thread. Each operation that reads what the load makes, called while the load's step is
// held inside (at its first texture), waits for the step, and then answers as for the loaded level.
TEST_F(LevelLoadListenerHostTest, ALevelsReadersWaitForItsQueuedLoad) {
    ZelI::ICamera* camera = Render()->GetMainCamera();
    ASSERT_NE(camera, nullptr);
    ExpectEachWaitsForTheQueuedLoad(LevelReaders(camera));
}

// The level's placement beside its queued load: the step reads the level's world matrix and sets
// its box (where the meshes' bounds stand), so the host's move or box read waits for it, and the
// level then stands where the host moved it.
TEST_F(LevelLoadListenerHostTest, ALevelsPlacementWaitsForItsQueuedLoad) {
    const std::vector<LevelReader> placement = {
        {"GetWorldBox",
         [](ZelI::ILevel& level) {
             float box[6] = {};
             level.GetWorldBox(box);
             return std::to_string(box[0]) + " " + std::to_string(box[3]);
         }},
        {"SetPosition",
         [](ZelI::ILevel& level) {
             const float at[3] = {50.0f, 0.0f, 0.0f};
             level.SetPosition(at);
             float box[6] = {};
             level.GetWorldBox(box);
             return std::to_string(box[0]) + " " + std::to_string(box[3]);
         }},
        // The step makes the level's local and world matrices from its placement and marks them
        // made in its state word.
        {"GetLocalMatrix",
         [](ZelI::ILevel& level) {
             const float* local = level.GetLocalMatrix();
             return local ? std::to_string(local[12]) : std::string("none");
         }},
        {"GetStateWord",
         [](ZelI::ILevel& level) {
             level.GetStateWord();
             return std::string();
         }},
        // The host's updates place the level again: its world matrix and box.
        {"Update",
         [](ZelI::ILevel& level) {
             level.Update();
             return std::string();
         }},
        {"UpdateFrame",
         [](ZelI::ILevel& level) {
             level.UpdateFrame(0.0f);
             return std::string();
         }},
    };
    ExpectEachWaitsForTheQueuedLoad(placement);
}

// The level's place in the scene tree while its queued load is to run or runs: the step reads
// the level's world matrix through its parents and marks the level's box, and a node's moves mark
// its parent's box and its children's world matrices, so a level in the making is linked to no
// other node. Each call that would put the level under another node, or another node under it, is
// refused with a line in the log, from the load's queueing to its end (queued, and while its step
// runs); the load ends whole, and once it has, the same call links them.
TEST_F(LevelLoadListenerHostTest, ALevelTakesNoPlaceInTheSceneTreeUntilItsQueuedLoadEnds) {
    ZelI::ILight* holder = Render()->CreateLight(1);
    ASSERT_NE(holder, nullptr);
    const float at[3] = {50.0f, 0.0f, 0.0f};
    holder->SetPosition(at);
    struct Link {
        const char* call;
        std::function<void(ZelI::ILevel&)> link;
        std::function<bool(ZelI::ILevel&)> linked;
    };
    const auto under = [holder](ZelI::ILevel& level) { return level.GetParent() == holder; };
    const auto over = [holder](ZelI::ILevel& level) { return level.GetChild(0) == holder; };
    const Link links[] = {
        {"ILevel::AttachTo", [holder](ZelI::ILevel& level) { level.AttachTo(holder); }, under},
        {"IMoveObject::AddChild of the level",
         [holder](ZelI::ILevel& level) { holder->AddChild(&level); }, under},
        {"ILevel::AddChild", [holder](ZelI::ILevel& level) { level.AddChild(holder); }, over},
        {"IMoveObject::AttachTo the level",
         [holder](ZelI::ILevel& level) { holder->AttachTo(&level); }, over},
    };
    for (const bool duringTheStep : {false, true}) {
        for (const Link& c : links) {
            SCOPED_TRACE(std::string(c.call) + (duringTheStep ? ", while the step runs" : ", queued"));
            Gate gate;
            ZelI::ILevel* slot = nullptr;
            ZelI::ILevel* level = nullptr;
            bool linkedDuringTheLoad = true;
            int refusals = 0;
            const auto loadAndLink = [&] {
                level = Render()->CreateAndLoadLevelEx(LevelFile().c_str(),
                                                       reinterpret_cast<std::intptr_t>(&slot), 0);
                if (!level)
                    return level;
                while (duringTheStep && !gate.Entered()) {
                    Render()->GetTaskState(0);
                    std::this_thread::yield();
                }
                LogCapture log;
                c.link(*level);
                linkedDuringTheLoad = c.linked(*level);
                refusals = log.Count("still loading");
                gate.Open();
                DrainWorker(*Render());
                return level;
            };
            MakeWhileTexturesTell([&] { gate.Enter(); }, loadAndLink);
            ASSERT_NE(level, nullptr);
            EXPECT_FALSE(linkedDuringTheLoad);
            EXPECT_EQ(refusals, 1) << "the refusal is logged";
            EXPECT_EQ(slot, level);
            ExpectWholeLevel(level);
            c.link(*level);
            EXPECT_TRUE(c.linked(*level)) << "linked once loaded";
            level->Release();
            DrainWorker(*Render());
        }
    }
    holder->Release();
}

// The host's pick offered the level beside its queued load: the test places the level and reads
// its box and pieces, which the step is making, so it waits for the step, as the readers do.
TEST_F(LevelLoadListenerHostTest, ALevelOfferedToAPickWaitsForItsQueuedLoad) {
    ExpectEachWaitsForTheQueuedLoad({{"TestObject", [this](ZelI::ILevel& level) {
                                          const int rect[4] = {0, 0, 64, 48};
                                          int every = 0;
                                          if (Render()->SelectInRect(rect, &every) == 1)
                                              Render()->TestObject(&level, 7);
                                          void* results[2] = {};
                                          Render()->GetSelectResults(results, 2);
                                          return std::string();
                                      }}});
}

// The host's shadow pass for the level beside its queued load: the pass walks the level's floor
// pieces, which the step is making, so it waits for the step, as the level's readers do.
TEST_F(LevelLoadListenerHostTest, AShadowPassForALevelWaitsForItsQueuedLoad) {
    Render()->SetShadowQuality(3);
    ExpectEachWaitsForTheQueuedLoad({{"RenderShadows", [this](ZelI::ILevel& level) {
                                          Render()->FrameBegin();
                                          Render()->RenderShadows(&level);
                                          Render()->FrameEnd();
                                          return std::string();
                                      }}});
}

// The same operations called from inside the level's own queued load (a listener told of its first
// texture, on the loading thread): nothing is read that is not there yet, and the load still ends
// with the whole level handed over.
TEST_F(LevelLoadListenerHostTest, ALevelsReadersFromInsideItsQueuedLoadLeaveItWhole) {
    ZelI::ICamera* camera = Render()->GetMainCamera();
    ASSERT_NE(camera, nullptr);
    for (const LevelReader& c : LevelReaders(camera)) {
        SCOPED_TRACE(c.call);
        ZelI::ILevel* slot = nullptr;
        ZelI::ILevel* level = nullptr;
        ZelI::ILevel* handed = MakeWhileTexturesTell(
            [&] {
                ASSERT_NE(level, nullptr);
                c.answer(*level);
            },
            [&] {
                level = Render()->CreateAndLoadLevelEx(LevelFile().c_str(),
                                                       reinterpret_cast<std::intptr_t>(&slot), 0);
                DrainWorker(*Render());
                return level;
            });
        ExpectWholeLevel(handed);
        EXPECT_EQ(slot, handed);
        if (handed)
            handed->Release();
        DrainWorker(*Render());
    }
}

// Each reader of the level answers at once while another step (an effect's load, held inside)
// has the main lock, and answers as it does with nothing loading.
void ExpectReadersDoNotWaitForAnotherStep(ZelI::IRender& render, ZelI::ILevel& level,
                                          const std::vector<LevelReader>& readers) {
    struct HeldEffects final : HostEffectManager {
        bool LoadEffect(ZelI::EffectLoadRequest* request) override {
            gate.Enter();
            *request->effectOut = &effect;
            return true;
        }
        Gate gate;
        int effect = 0;
    };
    for (const LevelReader& c : readers) {
        SCOPED_TRACE(c.call);
        const std::string alone = c.answer(level);
        HeldEffects effects;
        void* slot = nullptr;
        ASSERT_NE(render.CreateEffectAsyn("flame", &slot, &effects, 0), 0u);
        while (!effects.gate.Entered()) {
            render.GetTaskState(0);
            std::this_thread::yield();
        }
        std::string beside;
        EXPECT_FALSE(WaitedForTheGate(effects.gate, [&] { beside = c.answer(level); }))
            << "waited for a step that does not touch the level";
        DrainWorker(render);
        EXPECT_EQ(beside, alone);
        EXPECT_EQ(slot, &effects.effect);
    }
}

// A loaded level is no step's: its readers answer at once while another step has the main lock.
TEST_F(LevelLoadListenerHostTest, ALoadedLevelsReadersDoNotWaitForAnotherStep) {
    ZelI::ICamera* camera = Render()->GetMainCamera();
    ASSERT_NE(camera, nullptr);
    ZelI::ILevel* level = Render()->CreateAndLoadLevel(LevelFile().c_str());
    ASSERT_NE(level, nullptr);
    ExpectReadersDoNotWaitForAnotherStep(*Render(), *level, LevelReaders(camera));
    level->Release();
}

// A level whose queued load ended without filling it (cancelled while still queued, or failed)
// is no step's either: the host keeps it, and its readers answer at once beside another step.
TEST_F(LevelLoadListenerHostTest, ALevelWhoseQueuedLoadEndedUnfilledDoesNotWaitForAnotherStep) {
    struct Case {
        const char* what;
        const char* file;
        bool cancel;
    };
    const Case cases[] = {
        {"cancelled while queued", kListenedLevelFile, true},
        {"failed", "../resources/listened_level/missing.xml", false},
    };
    ZelI::ICamera* camera = Render()->GetMainCamera();
    ASSERT_NE(camera, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Task ids are handed out in turn: the level's load takes the one after the probe's.
        HostEffectManager probeEffects;
        void* probeSlot = nullptr;
        const std::uint32_t probe =
            Render()->CreateEffectAsyn("flame", &probeSlot, &probeEffects, 0);
        ASSERT_NE(probe, 0u);
        EXPECT_EQ(Render()->CancelTask(probe, nullptr), -1);
        ZelI::ILevel* slot = nullptr;
        ZelI::ILevel* level =
            Render()->CreateAndLoadLevelEx(c.file, reinterpret_cast<std::intptr_t>(&slot), 0);
        ASSERT_NE(level, nullptr);
        if (c.cancel) {
            ASSERT_EQ(Render()->GetWorkerTaskCount(0), 1);
            EXPECT_EQ(Render()->CancelTask(probe + 1, nullptr), -1);
            EXPECT_EQ(Render()->GetWorkerTaskCount(0), 0) << "the level's load was dropped";
        }
        DrainWorker(*Render());
        EXPECT_EQ(slot, nullptr);
        ExpectReadersDoNotWaitForAnotherStep(*Render(), *level, LevelReaders(camera));
        level->Release();
        DrainWorker(*Render());
    }
}

// The host reads a level it has just asked to load queued, before any pump hands the load to the
// loading thread: nothing of the level is made yet. Each reader answers as the direct road's
// loaded level does, or says in the log that the level is still loading; never an empty answer
// the host cannot tell from a loaded empty level. The load then still ends whole.
TEST_F(LevelLoadListenerHostTest, ALevelsReadersBeforeItsQueuedLoadBeginsAnswerOrSaySo) {
    ZelI::ICamera* camera = Render()->GetMainCamera();
    ASSERT_NE(camera, nullptr);
    std::vector<LevelReader> readers = LevelReaders(camera);
    readers.push_back({"GetWorldBox", [](ZelI::ILevel& level) {
                           float box[6] = {};
                           level.GetWorldBox(box);
                           return std::to_string(box[0]) + " " + std::to_string(box[3]);
                       }});
    readers.push_back({"TestObject", [this](ZelI::ILevel& level) {
                           const int rect[4] = {0, 0, 64, 48};
                           int every = 0;
                           if (Render()->SelectInRect(rect, &every) == 1)
                               Render()->TestObject(&level, 7);
                           void* results[2] = {};
                           return std::to_string(Render()->GetSelectResults(results, 2));
                       }});
    ZelI::ILevel* direct = Render()->CreateAndLoadLevel(LevelFile().c_str());
    ASSERT_NE(direct, nullptr);
    std::vector<std::string> loaded;
    for (const LevelReader& c : readers) loaded.push_back(c.answer(*direct));
    direct->Release();
    DrainWorker(*Render());
    for (std::size_t i = 0; i < readers.size(); ++i) {
        const LevelReader& c = readers[i];
        SCOPED_TRACE(c.call);
        ZelI::ILevel* slot = nullptr;
        ZelI::ILevel* level = Render()->CreateAndLoadLevelEx(
            LevelFile().c_str(), reinterpret_cast<std::intptr_t>(&slot), 0);
        ASSERT_NE(level, nullptr);
        ASSERT_EQ(Render()->GetWorkerTaskCount(0), 1) << "the load is still queued";
        std::string before;
        int said = 0;
        {
            LogCapture log;
            before = c.answer(*level);
            said = log.Count("still loading");
        }
        EXPECT_TRUE(before == loaded[i] || said == 1)
            << "answered \"" << before << "\" where the loaded level answers \"" << loaded[i]
            << "\", and " << said << " lines said the level is still loading";
        DrainWorker(*Render());
        EXPECT_EQ(slot, level);
        ExpectWholeLevel(level);
        EXPECT_EQ(c.answer(*level), loaded[i]) << "answered as loaded once the load ended";
        level->Release();
        DrainWorker(*Render());
    }
}

}  // namespace
}  // namespace ZelTest
