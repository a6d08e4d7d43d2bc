// What a host tool does while loading thread 0 is inside a step, a cancel that reaches an effect
// load after it completed, and the tool's objects asked for before the render window exists (the
// loading figures, a text box). The effect manager of these tests is the host's own: its load runs
// on the worker inside the step, so a test can hold the step there until it has seen what the
// host's call did meanwhile.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <sys/syscall.h>
#include <unistd.h>

#include "Entity/Material/Material.h"
#include "Entity/Material/MaterialManager.h"
#include "Interface/IAction.h"
#include "Interface/IGeometrySkin.h"
#include "Interface/IActor.h"
#include "Interface/IAnimationChannel.h"
#include "Interface/IGlobalEnvironment.h"
#include "Interface/IIOTaskInfo.h"
#include "Interface/IMatProxy.h"
#include "Interface/IMatProxyTable.h"
#include "Interface/IModel.h"
#include "Interface/IProxyFactory.h"
#include "Interface/IResMngProxy.h"
#include "Interface/IShader.h"
#include "Interface/ISharedActionManager.h"
#include "Interface/ISkeletonModel.h"
#include "Interface/IZelTextBox.h"
#include "Interface/ZelEngine.h"
#include "demo/DemoDataTree.h"
#include "fixtures/MaterialXmlFixtures.h"
#include "tests/Core/RecordingTasks.h"
#include "tests/Host/ThreadSleep.h"
#include "tests/Host/HostEffectManager.h"
#include "tests/Host/HostWindowFixture.h"

namespace ZelTest {
namespace {

constexpr const char* kSkinned = "../resources/skinned/skinned.chr";
constexpr const char* kWalkFile = "../resources/skinned/skinned_walk.at6";

// A load makes the effect (the address of `effect`), waiting first at the gate when one is set;
// an unload lists the host's object for release.
class GatedEffectManager final : public HostEffectManager {
public:
    bool LoadEffect(ZelI::EffectLoadRequest* request) override {
        if (gate)
            gate->Enter();
        *request->effectOut = &effect;
        return true;
    }
    void UnloadEffect(ZelI::EffectTaskBatch* batch) override {
        ++unloads;
        if (batch->effect == &effect)
            batch->firstRelease[0] = listed;
    }

    Gate* gate = nullptr;
    ZelI::IObject* listed = nullptr;
    int effect = 0;
    std::atomic<int> unloads{0};
};

class LoadingStepHostTest : public OpenWindowTest {
protected:
    struct Case {
        const char* call;
        std::function<void()> run;
    };

    ~LoadingStepHostTest() override {
        if (factory_)
            delete factory_;
    }
    ZelI::IGlobalEnvironment* Environment() {
        if (!factory_)
            factory_ = CreateIProxyFactory();
        return factory_->GetGlobalEnvironment();
    }
    // Each call runs while the worker is held inside an effect load (under the main lock) until
    // the host thread is seen asleep in the call, or the call has come back without waiting.
    void ExpectEachWaitsForTheStepInProgress(const std::vector<Case>& cases);

    ZelI::IProxyFactory* factory_ = nullptr;
};

void LoadingStepHostTest::ExpectEachWaitsForTheStepInProgress(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        Gate gate;
        GatedEffectManager manager;
        manager.gate = &gate;
        void* slot = nullptr;
        const std::uint32_t id = Render()->CreateEffectAsyn("flame", &slot, &manager, 0);
        ASSERT_NE(id, 0u) << c.call;
        // A pump that finds the worker inside a step comes back at once.
        while (!gate.Entered()) {
            Render()->GetTaskState(0);
            std::this_thread::yield();
        }
        EXPECT_TRUE(WaitedForTheGate(gate, c.run)) << c.call << " ran beside the loading step";
        DrainWorker(*Render());
        EXPECT_EQ(slot, &manager.effect) << c.call;
    }
}

// ---- A cancel after the effect load completed -------------------------------------------------

// The effect is the host's once its slot holds it: a cancel then answers 3 and neither unloads
// the effect nor releases what its manager would list for it.
TEST_F(LoadingStepHostTest, ACancelAfterTheEffectLoadCompletedLeavesTheHostItsEffect) {
    ZelI::IModel* model = Render()->CreateModel(nullptr, 0);
    ASSERT_NE(model, nullptr);
    GatedEffectManager manager;
    manager.listed = model;
    void* slot = nullptr;
    const std::uint32_t id = Render()->CreateEffectAsyn("flame", &slot, &manager, 0);
    ASSERT_NE(id, 0u);
    for (int round = 0; round < 100000 && !slot; ++round) {
        Render()->GetTaskState(0);  // moves queued tasks on; collects nothing
        Render()->WaitForIOTasks(0);
    }
    ASSERT_EQ(slot, &manager.effect);

    EXPECT_EQ(Render()->CancelTask(id, nullptr), 3);
    DrainWorker(*Render());
    EXPECT_EQ(manager.unloads, 0);
    EXPECT_TRUE(model->IsValid());
    model->Release();
}

// ---- Host tool calls while a loading step runs ------------------------------------------------

// Each call that loads into, releases from or purges a manager, or generates a material's program,
// waits for the step in progress: the worker is held inside its effect load (under the main lock)
// until the host thread is seen asleep in the call, or the call has come back without waiting.
TEST_F(LoadingStepHostTest, ManagerChangesWaitForTheLoadingStepInProgress) {
    auto* skinned = static_cast<ZelI::ISkeletonModel*>(Render()->CreateModel(kSkinned, 0));
    ASSERT_NE(skinned, nullptr);
    ZelI::ISharedActionManager* shared = Render()->GetSharedActionManager();
    ASSERT_NE(shared, nullptr);
    ZelI::IGlobalEnvironment* environment = Environment();
    ASSERT_NE(environment, nullptr);
    ZelI::IGeometry* geometry = skinned->GetGeometry();
    auto* skin = dynamic_cast<ZelI::IGeometrySkin*>(geometry);
    ASSERT_NE(skin, nullptr);
    Zel::MaterialManager& materials = *G()->GetMaterialManager();
    Zel::Material* fromText = materials.CreateMaterial("fromtext");
    materials.Add(fromText);
    ZelI::IMaterial* material = Render()->FindMaterial("fromtext");
    ASSERT_NE(material, nullptr);
    ZelFixtures::LegacyShader shader;
    shader.name = "fromtext";
    shader.renderEnv = "light";
    shader.passes.resize(1);
    shader.passes[0].stages.resize(1);
    ZelFixtures::LegacyLibrary library;
    library.shaders.push_back(shader);
    const std::string libraryText = ZelFixtures::WriteLegacyLibrary(library);
    const std::string shaderText = ZelFixtures::WriteXmlText(ZelFixtures::LegacyShaderElement(shader));
    ZelI::IMatProxyTable* table = skinned->CreateMatProxyTable();
    ASSERT_NE(table, nullptr);
    ZelI::IMatProxy* proxy = table->GetAt(0);
    ASSERT_NE(proxy, nullptr);
    ZelI::IModel* cube =
        Render()->CreateModel(ZelDemo::HostModelName("models/textured_cube.dm3").c_str(), 0);
    ASSERT_NE(cube, nullptr);
    ZelI::IMatProxyTable* cubeTable = cube->CreateMatProxyTable();
    ASSERT_NE(cubeTable, nullptr);
    ZelI::IMatProxy* cubeProxy = cubeTable->GetAt(0);
    ASSERT_NE(cubeProxy, nullptr);
    ExpectEachWaitsForTheStepInProgress({
        {"ISharedActionManager::AddAction", [&] { shared->AddAction(skinned, kWalkFile, false); }},
        {"ISharedActionManager::HasAction", [&] { shared->HasAction(skinned, kWalkFile); }},
        {"ISharedActionManager::ReleaseSet", [&] { shared->ReleaseSet(skinned); }},
        {"IGlobalEnvironment::ReleaseActionTrees", [&] { environment->ReleaseActionTrees(); }},
        {"IResMngProxy::Unload (geometries)",
         [&] { environment->GetGeometryManager()->Unload("no such geometry"); }},
        {"IResMngProxy::Unload (textures)",
         [&] { environment->GetTextureManager()->Unload("no such texture"); }},
        {"IMaterial::LoadFromXmlText",
         [&] { EXPECT_TRUE(material->LoadFromXmlText(libraryText.c_str(), "fromtext")); }},
        {"IMatProxy::ApplyXmlText", [&] { EXPECT_EQ(proxy->ApplyXmlText(shaderText.c_str()), 1); }},
        {"IMatProxy::CopyFrom", [&] { EXPECT_EQ(cubeProxy->CopyFrom(proxy), 1); }},
        {"IGeometrySkin::AddSharedAction", [&] { skin->AddSharedAction(kWalkFile, 0); }},
        {"IGeometrySkin::AddAnimation",
         [&] { skin->AddAnimation("stride", "../resources/skinned/skinned_walk.ase"); }},
        {"IGeometrySkin::GetAnimationByName",
         [&] {
             if (ZelI::IAction* action = skin->GetAnimationByName("no such action"))
                 action->Release();
         }},
    });
    cubeTable->Release();
    cube->Release();
    table->Release();
    material->Release();
    geometry->Release();
    skinned->Release();
}

// Actions played through a channel, the role's action trees preloaded, a pinch and make-up find
// actions in and load into the managers a loading step loads into: each waits for the step.
TEST_F(LoadingStepHostTest, ActionPinchAndMakeupCallsWaitForTheLoadingStepInProgress) {
    WriteActorRecipe();
    std::filesystem::copy_file("actions.xml", "role.xml");
    ZelI::IActor* actor = Render()->CreateActor(
        (std::filesystem::current_path() / "actor.act").string().c_str(), 0, 0);
    ASSERT_NE(actor, nullptr);
    ASSERT_TRUE(actor->SetBodyPart(2, "face8.bp3"));
    ZelI::IAnimationChannel* channel = actor->GetChannel(0);
    ASSERT_NE(channel, nullptr);
    char output[16] = {};
    ExpectEachWaitsForTheStepInProgress({
        {"IAnimationChannel::PlayAction", [&] { channel->PlayAction("walk", true); }},
        {"IAnimationChannel::SetNextAction", [&] { channel->SetNextAction("idle", true); }},
        {"IAnimationChannel::PlayTreeAction", [&] { channel->PlayTreeAction("idle", true); }},
        {"IRender::DoCommand 7 (role actions)", [&] { Render()->DoCommand(7, ".", 0, output, 0); }},
        {"IActor::SetPinchValue", [&] { actor->SetPinchValue(0, 0.5f); }},
        {"IActor::SetMakeupValue", [&] { actor->SetMakeupValue(13, 0, 0); }},
    });
    actor->Release();
}

// ---- Tool objects asked for before the window -------------------------------------------------

class BeforeWindowHostTest : public RenderWindowTest {
protected:
    ~BeforeWindowHostTest() override { delete factory_; }
    void OpenWindow() {
        ZelI::RenderWindowParams params;
        params.width = 64;
        params.height = 48;
        ASSERT_EQ(Render()->CreateRenderWindow(&params), 100);
        G()->GetSceneManager()->SetDeviceWait([](std::uint32_t) {});
    }

    ZelI::IProxyFactory* factory_ = CreateIProxyFactory();
};

// The loading figures a tool took before the window (and so before loading thread 0) count the
// tasks the host queues once the window exists.
TEST_F(BeforeWindowHostTest, TheLoadingFiguresFollowTheWorkerMadeWithTheWindow) {
    ZelI::IIOTaskInfo* info = factory_->GetGlobalEnvironment()->GetIOTaskInfo();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->GetActiveCount(), 0u);
    OpenWindow();
    void* slot = nullptr;
    ASSERT_NE(Render()->CreateModelAsyn(nullptr, &slot, 0), 0u);
    // A pump before the new worker has parked for the first time is refused: ask until one took
    // the queued task into the active list (the host's count includes it from the start).
    for (int round = 0; round < 100000 && info->GetActiveCount() == 0; ++round) {
        Render()->GetTaskState(0);
        std::this_thread::yield();
    }
    ASSERT_EQ(Render()->GetWorkerTaskCount(0), 1);
    EXPECT_EQ(info->GetActiveCount(), 1u);
    for (int round = 0; round < 100000 && !slot; ++round) {
        Render()->GetTaskState(0);  // collects nothing: the task waits in the finished list
        Render()->WaitForIOTasks(0);
    }
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(info->GetActiveCount(), 0u);
    EXPECT_EQ(info->GetFinishedCount(), 1u);
    static_cast<ZelI::IModel*>(slot)->Release();
}

// A text box made before the window draws its text once the window is there.
TEST_F(BeforeWindowHostTest, ATextBoxMadeBeforeTheWindowDrawsOnceThereIsOne) {
    ZelI::IZelTextBox* box = factory_->CreateTextBox(2, 2, 60, 20);
    ASSERT_NE(box, nullptr);
    box->SetText("Zel text", false);
    OpenWindow();
    const float clear[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    Render()->SetClearColor(clear);
    Render()->FrameBegin();
    Render()->Clear();
    box->Draw();
    Render()->FrameEnd();
    Render()->SwapBuffer();
    const auto window = Win32Window::Find(static_cast<HWND>(Render()->GetWindowHandle()));
    ASSERT_NE(window, nullptr);
    int lit = 0;
    for (UINT y = 2; y < 22; ++y)
        for (UINT x = 2; x < 62; ++x)
            lit += (window->Pixel(x, y) & 0x00FFFFFFu) != 0;
    EXPECT_GT(lit, 0);
    box->Release();
}

}  // namespace
}  // namespace ZelTest
