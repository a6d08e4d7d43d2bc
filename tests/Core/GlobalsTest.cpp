/*
 * Checks the Globals singleton through the CoreRootTest fixture, whose G() answers an instance
 * already initialised. Members() turns each getter into a name and a set flag, so one loop checks
 * that Init builds every member and that Shutdown clears each one. Other tests check that managers
 * leave the registries before they are destroyed, and that a teardown succeeds with pooled objects
 * still in use. They also cover the actor id counter and a fresh instance after DeleteSingleton. A
 * Shutdown asked for from inside worker 0's pump is refused and left for a later call; the last
 * test adds up FrameStats sum words with no Globals behind it.
 */
#include <gtest/gtest.h>

#include "Core/ActorIdCounter.h"
#include "Core/CResourceGroupManager.h"
#include "Core/CResourceManager.h"
#include "Core/Factory.h"
#include "Core/FrameStats.h"
#include "Core/Globals.h"
#include "Core/TaskFactory.h"
#include "Core/itask.h"
#include "Core/threadio.h"
#include "Core/threadmng.h"
#include "CoreRootFixture.h"
#include "Device/RenderResourceManager.h"
#include "Device/RenderResourceRegistry.h"
#include "Entity/Character/Actor.h"
#include "Entity/Character/ActorTemplates.h"
#include "Entity/Character/DeformedSkeletonModel.h"
#include "Entity/Character/NewActor.h"
#include "Entity/Character/SkeletonModel.h"
#include "Entity/Geometry/Action.h"
#include "Entity/Geometry/Bone.h"
#include "Entity/Scene/BillBoard.h"
#include "Entity/Scene/Decal.h"
#include "Entity/Scene/DeformedModel.h"
#include "Entity/Scene/Entity.h"
#include "Entity/Scene/Level.h"
#include "Entity/Scene/ParticleInstance.h"
#include "Entity/Scene/ParticleVB.h"
#include "Entity/Scene/SceneNode.h"
#include "Entity/Scene/SimpLevel.h"
#include "Entity/Scene/SubEntity.h"
#include "Interface/SystemInfo.h"
#include "support/LogCapture.h"

namespace {

using Zel::Globals;
using GlobalsTest = ZelTest::CoreRootTest;

// Every getter of Globals, in slot order, as "is it set".
std::vector<std::pair<const char*, bool>> Members(Globals* g) {
    // Each getter's pointer converts to the bool of its pair, so a null getter reads false; a
    // getter added to Globals must be added here for the loops to cover it.
    return {
        {"ActionManager", g->GetActionManager()},
        {"ActorBodyTexture", g->GetActorBodyTexture()},
        {"ActorIdCounter", g->GetActorIdCounter()},
        {"AnimationManager", g->GetAnimationManager()},
        {"SceneNodeFactory", g->GetSceneNodeFactory()},
        {"SkeletonManager", g->GetSkeletonManager()},
        {"EntityFactory", g->GetEntityFactory()},
        {"SubEntityFactory", g->GetSubEntityFactory()},
        {"LevelFactory", g->GetLevelFactory()},
        {"SimpLevelFactory", g->GetSimpLevelFactory()},
        {"BoneFactory", g->GetBoneFactory()},
        {"ActionFactory", g->GetActionFactory()},
        {"SkeletonModelFactory", g->GetSkeletonModelFactory()},
        {"ActorFactory", g->GetActorFactory()},
        {"NewActorFactory", g->GetNewActorFactory()},
        {"DeformedModelFactory", g->GetDeformedModelFactory()},
        {"BillBoardFactory", g->GetBillBoardFactory()},
        {"DecalFactory", g->GetDecalFactory()},
        {"ParticleFactory", g->GetParticleFactory()},
        {"ParticleInstanceFactory", g->GetParticleInstanceFactory()},
        {"DeformedSkeletonModelFactory", g->GetDeformedSkeletonModelFactory()},
        {"BoneStatePool", g->GetBoneStatePool()},
        {"ShaderPath", g->GetShaderPath()},
        {"GeometryManager", g->GetGeometryManager()},
        {"GpuProgramManager", g->GetGpuProgramManager()},
        {"HardwareBufferManager", g->GetHardwareBufferManager()},
        {"ImageManager", g->GetImageManager()},
        {"MaterialManager", g->GetMaterialManager()},
        {"MeshSerializer", g->GetMeshSerializer()},
        {"RenderResourceRegistry", g->GetRenderResourceRegistry()},
        {"SceneManager", g->GetSceneManager()},
        {"TextureManager", g->GetTextureManager()},
        {"XMLManager", g->GetXMLManager()},
        {"TextBoxManager", g->GetTextBoxManager()},
        {"FrameProfiler", g->GetFrameProfiler()},
        {"GlobalConfigImpl", g->GetGlobalConfigImpl()},
        {"PhysicsWorld", g->GetPhysicsWorld()},
        {"GraphicsAPIManager", g->GetGraphicsAPIManager()},
        {"ResourceGroupManager", g->GetResourceGroupManager()},
        {"ConfigManager", g->GetConfigManager()},
        {"CommandSystem", g->GetCommandSystem()},
        {"DeviceCaps", g->GetDeviceCaps()},
        {"FrameStats", g->GetFrameStats()},
        {"RenderInterface", g->GetRenderInterface()},
        {"LogManager", g->GetLogManager()},
        {"DebugHelper", g->GetDebugHelper()},
        {"ActorTemplates", g->GetActorTemplates()},
        {"Timer", g->GetTimer()},
        {"DebugConsole", g->GetDebugConsole()},
        {"ConsoleTextBuffer", g->GetConsoleTextBuffer()},
        {"SystemInfo", g->GetSystemInfo()},
        {"ProcessorCaps", g->GetProcessorCaps()},
    };
}

TEST_F(GlobalsTest, InitBuildsEveryMemberAndShutdownClearsEveryOne) {
    Globals* g = G();
    ASSERT_TRUE(g->IsInitialised());
    // The name goes into the failure message, so a single missing member is named.
    for (auto [name, set] : Members(g)) EXPECT_TRUE(set) << name;
    // GetShaderPath answers a pointer to the string, hence the dereference; Init sets this
    // relative path.
    EXPECT_EQ(*g->GetShaderPath(), "../Resources/Media/Shaders/");
    // Init fills SystemInfo with fixed values, checked here through two of its fields.
    EXPECT_EQ(g->GetSystemInfo()->value0, 100u);
    EXPECT_EQ(g->GetSystemInfo()->value16, 6u);
    // The frame-time word starts at zero after Init.
    EXPECT_EQ(g->GetFrameStats()->words[Zel::FRAME_TIME_MS], 0u);

    // After this, every getter must answer null and the frame id goes back to zero.
    g->Shutdown();
    for (auto [name, set] : Members(g)) EXPECT_FALSE(set) << name;
    EXPECT_EQ(g->GetFrameId(), 0u);
    // The same object comes back; nothing is built again, and a second shutdown does nothing.
    EXPECT_EQ(Globals::GetSingleton(), g);
    EXPECT_EQ(g->GetLogManager(), nullptr);
    g->Shutdown();
    // Releasing the render interface after Shutdown has already cleared it must also return
    // without effect.
    g->ReleaseRenderInterface();
}

TEST_F(GlobalsTest, ManagersLeaveBothRegistriesBeforeTheyAreDestroyed) {
    Globals* g = G();
    EXPECT_EQ(g->GetRenderResourceRegistry()->GetRegisteredCount(), 4u);  // texture, GPU program,
                                                                          // buffer, text box
    for (const char* type : {"Image", "Material", "Geometry", "ActionResource", "Animation",
                             "SkeletonResource", "XML", "GpuProgram"})
        EXPECT_NE(g->GetResourceGroupManager()->GetManager(type), nullptr) << type;
    // Exactly the eight types above are registered; a new manager type means updating both the
    // list and this count.
    EXPECT_EQ(g->GetResourceGroupManager()->GetManagerCount(), 8u);

    // The registries report what is left when they go.
    ZelTest::LogCapture capture;
    // Shutdown must take each manager out of both registries before deleting it. A leftover entry
    // would produce a "still registered" report, which the capture would count.
    g->Shutdown();
    EXPECT_EQ(capture.Count("still registered"), 0);
}

// A do-nothing manager, registered by hand and never removed, so the registry has something left
// to report at shutdown.
struct StrayManager : Zel::RenderResourceManager {
    void OnLostDevice() override {}
    void OnResetDevice() override {}
    void PurgeUnused() override {}
};

TEST_F(GlobalsTest, ARegistryReportsAManagerStillRegisteredAtShutdown) {
    StrayManager stray;
    // stray lives on the stack until the test ends, so it is still alive when Shutdown runs.
    G()->GetRenderResourceRegistry()->Register(&stray);
    ZelTest::LogCapture capture;
    G()->Shutdown();
    // The warning carries the number of managers left, here only the stray, and must be logged
    // once, at warning level.
    EXPECT_EQ(capture.CountKind(Zel::LOG_LEVEL_WARNING, "1 managers still registered"), 1);
}

// Pooled objects in use, actors held as templates and an id counter in use at shutdown: the
// holders go before what they use, which AddressSanitizer checks.
TEST_F(GlobalsTest, ShutsDownWithLiveObjectsEverywhere) {
    Globals* g = G();
    // Each Acquire takes an object from its pool and never gives it back, so every factory is
    // destroyed while one of its objects is in use.
    g->GetSceneNodeFactory()->Acquire();
    g->GetEntityFactory()->Acquire();
    g->GetSubEntityFactory()->Acquire();
    g->GetLevelFactory()->Acquire();
    g->GetSimpLevelFactory()->Acquire();
    g->GetBoneFactory()->Acquire();
    g->GetActionFactory()->Acquire();
    g->GetSkeletonModelFactory()->Acquire();
    g->GetNewActorFactory()->Acquire();
    g->GetDeformedModelFactory()->Acquire();
    g->GetBillBoardFactory()->Acquire();
    g->GetDecalFactory()->Acquire();
    g->GetParticleFactory()->Acquire();
    g->GetParticleInstanceFactory()->Acquire();
    g->GetDeformedSkeletonModelFactory()->Acquire();
    // The actors put into ActorTemplates slots 0 and 1 must be let go by the templates before the
    // actor factory frees them.
    Zel::Actor* first = g->GetActorFactory()->Acquire();
    Zel::Actor* second = g->GetActorFactory()->Acquire();
    g->GetActorTemplates()->SetTemplate(0, first);
    g->GetActorTemplates()->SetTemplate(1, second);
    // A third actor stays in use with no template holding it.
    g->GetActorFactory()->Acquire();
    g->Shutdown();
    // The actor factory is cleared even though actors were still live.
    EXPECT_EQ(g->GetActorFactory(), nullptr);
}

TEST_F(GlobalsTest, ActorsTakeIdsFromTheCounterFromTheFirstPoolFillOn) {
    // The actor pool made 4 actors and the new-actor pool 4 more, ids 0-7.
    EXPECT_EQ(G()->GetActorIdCounter()->Current(), 7);
    Zel::Actor* actor = G()->GetActorFactory()->Acquire();
    // A newly acquired actor comes from the actor pool's first fill, so its id lies in 0-3, the
    // range taken before the new-actor pool filled.
    EXPECT_GE(actor->GetActorId(), 0);
    EXPECT_LE(actor->GetActorId(), 3);
}

TEST_F(GlobalsTest, DeletingTheSingletonStartsAfresh) {
    Globals* first = G();
    // Marking a stats word lets the test tell a fresh instance from the deleted one.
    first->GetFrameStats()->words[Zel::FRAME_PUSHED_MODELS] = 5;
    // After the instance is destroyed, GetExisting only reports what exists and answers null.
    Globals::DeleteSingleton();
    EXPECT_EQ(Globals::GetExisting(), nullptr);
    // G() builds a new instance whose stats start at zero, so nothing of the deleted one carries
    // over.
    EXPECT_EQ(G()->GetFrameStats()->words[Zel::FRAME_PUSHED_MODELS], 0u);
}

// A task whose completion, which runs inside the worker's pump, tears the renderer down.
class ShutdownOnCompleteTask final : public Zel::itask {
public:
    // Type 0 is the only type MakeShutdownTask builds.
    std::int32_t GetType() const override { return 0; }
    // Runs inside Pump, so Shutdown is reached while worker 0 is still pumping.
    void OnComplete() override { Globals::GetSingleton()->Shutdown(); }
};
Zel::itask* MakeShutdownTask(std::int32_t type) {
    return type == 0 ? new ShutdownOnCompleteTask : nullptr;
}

TEST_F(GlobalsTest, AShutdownTheWorkerCannotStopForLeavesTheManagersUntilALaterOne) {
    // SetTaskFactory answers the factory it replaces, which is put back below so later tests make
    // their usual tasks.
    const Zel::TaskFactoryFunction previous = Zel::SetTaskFactory(&MakeShutdownTask);
    // Worker index 0 is the one that Shutdown names in its error text.
    Zel::threadio* worker = Zel::threadmng::GetInstance()->GetOrCreateThread(0);
    ASSERT_EQ(worker->Start(nullptr), 0);
    // A non-zero id back means the type-0 task was made and queued.
    ASSERT_NE(worker->CreateTask(0, nullptr, 0), 0u);
    EXPECT_EQ(worker->Stop(), 0);  // the pump runs the completion, whose stop is refused
    Zel::SetTaskFactory(previous);

    // The refused stop makes Shutdown leave every member in place, and IsShutDown stays false.
    EXPECT_FALSE(G()->IsShutDown());
    // Nothing went, the host's interface included: the queued work runs before it goes.
    EXPECT_NE(G()->GetRenderInterface(), nullptr);
    EXPECT_NE(G()->GetSceneManager(), nullptr);
    EXPECT_NE(G()->GetLogManager(), nullptr);
    // The refusal is logged as an error naming worker 0; on failure the whole log text is printed.
    EXPECT_NE(LogText().find(":ERROR:Globals::Shutdown: worker 0 could not be stopped"),
              std::string::npos)
        << LogText();
    // Called again from the test thread, outside any pump, the worker can be stopped and the
    // teardown runs to its end.
    G()->Shutdown();
    EXPECT_TRUE(G()->IsShutDown());
    EXPECT_EQ(G()->GetSceneManager(), nullptr);
}

TEST(FrameStatsTest, SumWordsAddUpTheirParts) {
    Zel::FrameStats stats;
    stats[Zel::FRAME_DRAW_INDEXED] = 3;
    stats[Zel::FRAME_DRAW_INDEXED_USER] = 4;
    stats[Zel::FRAME_DRAW_NON_INDEXED] = 5;
    stats[Zel::FRAME_STREAM_BINDINGS] = 10;
    stats[Zel::FRAME_DYNAMIC_STREAM_BINDINGS] = 11;
    stats[Zel::FRAME_NODES_TESTED] = 100;
    stats[Zel::FRAME_INDEX_BUFFER_BINDINGS] = 13;
    // UpdateSums writes each sum word from its parts: 3 + 4 + 5 = 12 draw calls into word 1, and
    // 10 + 11 + 13 = 34 bindings into word 9. The 100 nodes tested count in neither.
    stats.UpdateSums();
    EXPECT_EQ(stats.words[1], 12u);
    EXPECT_EQ(stats.words[9], 34u);
}

}  // namespace
