// The host's effect manager handed to an actor snapshot as the bracket around the host's models:
// the snapshot draws a frame of its own and calls the bracket's Begin and End inside it, and the
// host may call the library from there. What it asks is done or refused with a line in the log;
// the snapshot ends whole, and the library draws on afterwards.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Core/EnginePaths.h"
#include "Interface/IActor.h"
#include "Interface/IGlobalConfig.h"
#include "Interface/IGlobalEnvironment.h"
#include "Interface/IModel.h"
#include "Interface/IProxyFactory.h"
#include "Interface/IResMngProxy.h"
#include "Interface/ZelEngine.h"
#include "modelgen/ActorRecipe.h"
#include "modelgen/Recipes.h"
#include "tests/Host/HostEffectManager.h"
#include "tests/Host/HostWindowFixture.h"

namespace ZelTest {
namespace {

// Switch that lets a snapshot draw the host's models inside the bracket.
constexpr std::uint32_t kSnapshotModelsSwitch = 13;

// Where in the snapshot the host's call runs: the bracket's Begin or End, or the render-target
// manager's listeners told as the snapshot makes its target of a new size and lets the old go.
enum class Where { BracketBegin, BracketEnd, TargetMade, TargetGone };

// Runs the host's call once, from inside the first call of its place.
class CallingBracket final : public HostEffectManager {
public:
    void Begin() override { Call(Where::BracketBegin); }
    void End() override { Call(Where::BracketEnd); }
    void Call(Where here) {
        if (here == where && call && !ran) {
            ran = true;
            call();
        }
    }

    Where where = Where::BracketBegin;
    std::function<void()> call;
    bool ran = false;
};
CallingBracket* g_bracket = nullptr;
void OnTargetMade(const char*, std::uint32_t) {
    if (g_bracket)
        g_bracket->Call(Where::TargetMade);
}
void OnTargetGone(const char*, std::uint32_t) {
    if (g_bracket)
        g_bracket->Call(Where::TargetGone);
}

class SnapshotBracketHostTest : public OpenWindowTest {
protected:
    void SetUp() override {
        OpenWindowTest::SetUp();
        WriteActorRecipe();
        const std::filesystem::path resources = Zel::GetResourcesRoot();
        std::filesystem::create_directories(resources / "media/shaders/role/output");
        for (const ZelModelGen::RecipeFile& f : ZelModelGen::ActorTemplateFiles())
            ASSERT_TRUE(f.file.Save((resources / f.name).string())) << f.name;
        Render()->GetGlobalConfig()->SetValue(kSnapshotModelsSwitch, 1);
    }
    void TearDown() override {
        Render()->ReleaseAllEntities();
        DrainWorker(*Render());
        OpenWindowTest::TearDown();
    }

    std::int32_t Snapshot(ZelI::IActor& actor, CallingBracket& bracket,
                          std::vector<ZelI::IMoveObject*>& models, int width = 32) {
        static constexpr float kBackdrop[4] = {0.1f, 0.2f, 0.3f, 1.0f};
        return actor.RenderSnapshot(width, 24, 0, reinterpret_cast<std::intptr_t>(kBackdrop),
                                    reinterpret_cast<std::intptr_t>(&bracket),
                                    reinterpret_cast<std::intptr_t>(models.data()),
                                    static_cast<std::intptr_t>(models.size()), 0);
    }

    // What a host does after its call came back: a model it makes draws, and goes back.
    void ModelRoundTrip() {
        ZelI::IModel* model = Render()->CreateModel(kCube, 0);
        ASSERT_NE(model, nullptr);
        const ULONGLONG before = DrawCalls();
        PipeFrame([&] { Render()->PushToPipe(model); });
        EXPECT_GT(DrawCalls(), before);
        model->Release();
        Render()->CollectResources();
    }

    ProxyFactoryPtr factory_{CreateIProxyFactory()};
};

// Each call from inside Begin and from inside End: the snapshot answers, the renderer stays
// (DeleteRenderer there is refused: the snapshot's frame would go on in what went), and a later
// snapshot of another actor and a plain frame draw.
TEST_F(SnapshotBracketHostTest, TheHostsCallsFromTheBracketLeaveTheSnapshotWhole) {
    struct Row {
        const char* what;
        std::function<void(ZelI::IActor*&)> call;
    };
    const std::vector<Row> rows = {
        {"DeleteRenderer", [](ZelI::IActor*&) { DeleteRenderer(); }},
        {"the pictured actor released",
         [](ZelI::IActor*& actor) {
             actor->Release();
             actor = nullptr;
         }},
        {"every entity released",
         [this](ZelI::IActor*& actor) {
             Render()->ReleaseAllEntities();
             actor = nullptr;
         }},
        {"a frame begun and ended",
         [this](ZelI::IActor*&) {
             Render()->FrameBegin();
             Render()->FrameEnd();
         }},
        {"resources collected", [this](ZelI::IActor*&) { Render()->CollectResources(); }},
        {"the window resized and back",
         [this](ZelI::IActor*&) {
             Render()->ResizeWindow(32, 24);
             Render()->ResizeWindow(64, 48);
         }},
        {"the window opened again",
         [this](ZelI::IActor*&) {
             ZelI::RenderWindowParams params;
             params.width = 64;
             params.height = 48;
             Render()->CreateRenderWindow(&params);
         }},
        {"the device lost and reset",
         [this](ZelI::IActor*&) {
             factory_->GetGlobalEnvironment()->OnLostDevice();
             factory_->GetGlobalEnvironment()->OnResetDevice();
         }},
    };
    ZelI::IResMngProxy* targets = factory_->GetGlobalEnvironment()->GetRenderTargetManager();
    const char* const kWhere[] = {"in Begin", "in End", "told of the target made",
                                  "told of the target gone"};
    for (const Where where :
         {Where::BracketBegin, Where::BracketEnd, Where::TargetMade, Where::TargetGone})
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.what) + " " + kWhere[static_cast<int>(where)]);
            ZelI::IActor* actor = CreateRecipeActor();
            ASSERT_NE(actor, nullptr);
            ZelI::IModel* model = Render()->CreateModel(kCube, 0);
            ASSERT_NE(model, nullptr);
            std::vector<ZelI::IMoveObject*> models = {model};
            CallingBracket bracket;
            bracket.where = where;
            bracket.call = [&] { row.call(actor); };
            // A snapshot of another size first: the one under test makes its target anew.
            CallingBracket quiet;
            Snapshot(*actor, quiet, models, 16);
            g_bracket = &bracket;
            const std::uint32_t made = targets->AddCreateListener(&OnTargetMade);
            const std::uint32_t gone = targets->AddRemoveListener(&OnTargetGone);
            ZelI::IActor* pictured = actor;
            Snapshot(*pictured, bracket, models);
            g_bracket = nullptr;
            if (G()->IsShutDown())
                return;  // the renderer went: every call on the proxies would be refused
            targets->RemoveCreateListener(made);
            targets->RemoveRemoveListener(gone);
            EXPECT_TRUE(bracket.ran);
            ASSERT_FALSE(G()->IsShutDown());
            ASSERT_EQ(G()->GetRenderInterface(), Render());
            Render()->ReleaseAllEntities();
            // The host's window and viewport are as before the snapshot.
            int width = 0, height = 0;
            Render()->GetBackBufferSize(&width, &height);
            EXPECT_EQ(width, 64);
            EXPECT_EQ(height, 48);
            std::uint16_t viewport[4] = {};
            Render()->GetViewport(viewport);
            EXPECT_EQ(viewport[2], 64);
            EXPECT_EQ(viewport[3], 48);
            // Another actor's snapshot, without a bracket, and a plain frame.
            ZelI::IActor* next = CreateRecipeActor();
            ASSERT_NE(next, nullptr);
            EXPECT_EQ(next->RenderSnapshot(32, 24, 0, 0, 0, 0, 0, 0), 1);
            next->Release();
            ModelRoundTrip();
        }
    EXPECT_NE(Log().find("DeleteRenderer called from inside"), std::string::npos);
}

}  // namespace
}  // namespace ZelTest
