// Switches a host sets from a listener while a call of the render interface holds a switch of
// its own for the call's length (an asynchronous level's load, a model made through the effect
// render object): when the call ends, the switch is the host's choice, not the value from before
// the call.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Interface/IGlobalConfig.h"
#include "Interface/IGlobalEnvironment.h"
#include "Interface/IInsFactoryProxy.h"
#include "Interface/ILevel.h"
#include "Interface/IModel.h"
#include "Interface/IProxyFactory.h"
#include "Interface/ZelEngine.h"
#include "tests/Host/HostWindowFixture.h"

namespace ZelTest {
namespace {

std::function<void()>* g_choice = nullptr;
void ChooseOnce(void*, std::uint32_t) {
    if (!g_choice)
        return;
    std::function<void()> choice = std::move(*g_choice);
    g_choice = nullptr;
    choice();
}

class SettingsFromCallbacksHostTest : public OpenWindowTest {
protected:
    ~SettingsFromCallbacksHostTest() override { g_choice = nullptr; }
    ProxyFactoryPtr factory_{CreateIProxyFactory()};
};

TEST_F(SettingsFromCallbacksHostTest, ASwitchSetFromAListenerDuringACallHoldsAfterIt) {
    using InsGetter = ZelI::IInsFactoryProxy* (ZelI::IGlobalEnvironment::*)();
    struct Case {
        const char* what;
        std::uint32_t index;  // the switch the call holds and the host sets
        InsGetter factory;    // whose hand-out listener the host sets it from
        std::function<ZelI::IObject*(ZelI::IRender&)> call;
    };
    ZelI::ILevel* levelSlot = nullptr;  // filled by the level's load, which the host waits for
    const std::vector<Case> cases = {
        {"asynchronous level, switch 46", 46, &ZelI::IGlobalEnvironment::GetLevelFactory,
         [&levelSlot](ZelI::IRender& r) -> ZelI::IObject* {
             return r.CreateAndLoadLevelEx(kLevel, reinterpret_cast<std::intptr_t>(&levelSlot), 0);
         }},
        {"effect model, switch 34", 34, &ZelI::IGlobalEnvironment::GetEntityFactory,
         [](ZelI::IRender& r) -> ZelI::IObject* {
             return r.GetEffRender()->CreateModel(kCube, 0);
         }},
    };
    ZelI::IGlobalConfig* config = Render()->GetGlobalConfig();
    ASSERT_NE(config, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::int32_t before = config->GetValue(c.index);
        ZelI::IInsFactoryProxy* pool = (factory_->GetGlobalEnvironment()->*c.factory)();
        ASSERT_NE(pool, nullptr);
        const std::uint32_t index = pool->AddAcquireListener(ChooseOnce);
        std::function<void()> choice = [&] { config->SetValue(c.index, 7); };
        g_choice = &choice;
        ZelI::IObject* made = c.call(*Render());
        DrainWorker(*Render());
        pool->RemoveAcquireListener(index);
        EXPECT_EQ(g_choice, nullptr) << "the listener was not told";
        EXPECT_EQ(config->GetValue(c.index), 7);
        if (made)
            made->Release();
        config->SetValue(c.index, before);
    }
}

}  // namespace
}  // namespace ZelTest
