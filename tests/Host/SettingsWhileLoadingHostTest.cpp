// Settings a host changes while the loading thread is in the middle of a model: queued mode
// switched off, a command script run, switches set through the configuration interface, the
// window's script reloaded by the hot key during a frame. The load ends once, its model reaches
// the host's slot, and releasing it leaves the scene as it was.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "Core/QueueMode.h"
#include "Core/threadio.h"
#include "Core/threadmng.h"
#include "Interface/ICommandSystem.h"
#include "Interface/IGlobalConfig.h"
#include "Interface/IGlobalEnvironment.h"
#include "Interface/IInsFactoryProxy.h"
#include "Interface/IInsList.h"
#include "Interface/IModel.h"
#include "Interface/IProxyFactory.h"
#include "Interface/ZelEngine.h"
#include "demo/DemoDataTree.h"
#include "tests/Host/HostWindowFixture.h"
#include "tests/Host/ScriptReloadWindow.h"

namespace ZelTest {
namespace {

// A task's state while its material libraries load as children.
constexpr int kChildStep = 5;

class SettingsWhileLoadingHostTest : public OpenWindowTest {
protected:
    SettingsWhileLoadingHostTest() : factory_(CreateIProxyFactory()) {}
    ~SettingsWhileLoadingHostTest() override { Zel::SetQueueMode(0); }

    std::uint32_t Entities() {
        ZelI::IInsList* list =
            factory_->GetGlobalEnvironment()->GetEntityFactory()->GetInUseList();
        return list ? list->GetCount() : 0u;
    }

    std::unique_ptr<ZelI::IProxyFactory> factory_;
};

TEST_F(SettingsWhileLoadingHostTest, AModelLoadEndsOnceWhateverTheHostSetsMeanwhile) {
    const std::string cube = ZelDemo::HostModelName("models/textured_cube.dm3");
    ZelI::IGlobalConfig* config = Render()->GetGlobalConfig();
    ZelI::ICommandSystem* commands = factory_->GetCommandSystem();
    Zel::threadio* worker = Zel::threadmng::GetInstance()->GetThread(0);
    ASSERT_NE(worker, nullptr);
    std::ofstream("Switches.txt", std::ios::binary)
        << "draw actor off\nload multithread on\nload defaluttex on\n";
    const struct {
        const char* what;
        std::function<void()> change;
    } cases[] = {
        {"queued mode off", [&] { Render()->DoCommand(17, "false", 0, nullptr, 0); }},
        {"command script", [&] { EXPECT_TRUE(commands->ExecuteCommandFile("Switches.txt")); }},
        {"configuration switches",
         [&] {
             for (std::uint32_t id : {32u, 39u, 44u, 45u, 46u})
                 config->SetValue(id, config->GetValue(id) ? 0 : 1);
         }},
        {"script reloaded during a frame", [&] { ReloadScriptByHotKey(*Render()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Render()->DoCommand(17, "true", 0, nullptr, 0);
        const std::uint32_t entities = Entities();
        ZelI::IModel* slot = nullptr;
        const std::uint32_t id = Render()->CreateModelAsyn(cube.c_str(), &slot, 0);
        ASSERT_NE(id, 0u);
        int state = 0;
        for (int round = 0; round < 100000 && state != kChildStep; ++round) {
            ASSERT_EQ(worker->WaitForPark(INFINITE), 1);
            state = Render()->GetTaskState(id);
        }
        ASSERT_EQ(state, kChildStep);
        c.change();
        // Each state query pumps once; between two, the worker ends the step it was handed.
        int answer = state;
        for (int round = 0; round < 100000 && answer != 0 && answer != 9 && answer < 11;
             ++round) {
            ASSERT_EQ(worker->WaitForPark(INFINITE), 1);
            answer = Render()->GetTaskState(id);
        }
        EXPECT_EQ(answer, 0);
        DrainWorker(*Render());
        EXPECT_EQ(Render()->GetWorkerTaskCount(0), 0);
        ASSERT_NE(slot, nullptr);
        EXPECT_TRUE(slot->IsValid());
        EXPECT_EQ(Entities(), entities + 1);
        Render()->FrameBegin();
        Render()->FrameEnd();
        slot->Release();
        EXPECT_EQ(Entities(), entities);
        Render()->DoCommand(17, "false", 0, nullptr, 0);
    }
}

}  // namespace
}  // namespace ZelTest
