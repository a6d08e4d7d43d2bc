// Host listeners on the light list that release or make lights while they are told of a light
// going: the light being released is still listed in use while its listeners run, so a host that
// releases every listed light from there releases that one a second time, and a light made there
// may take the very wrapper that is going. Each light goes back once, and the lights made
// afterwards are lights of their own.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "Interface/IGlobalEnvironment.h"
#include "Interface/IInsFactoryProxy.h"
#include "Interface/IInsList.h"
#include "Interface/ILight.h"
#include "Interface/IProxyFactory.h"
#include "Interface/ZelEngine.h"
#include "tests/Host/HostWindowFixture.h"

namespace ZelTest {
namespace {

struct FactoryDeleter {
    void operator()(ZelI::IProxyFactory* factory) const { delete factory; }
};

// What the release listener does, once, from inside its first call. Plain function listeners
// reach it through here.
std::function<void(void*)>* g_onRelease = nullptr;

void OnLightReleased(void* instance, std::uint32_t) {
    if (!g_onRelease || !*g_onRelease)
        return;
    const std::function<void(void*)> once = std::move(*g_onRelease);
    *g_onRelease = nullptr;
    once(instance);
}

class PoolListenerReentryTest : public OpenWindowTest {
protected:
    PoolListenerReentryTest() { g_onRelease = &onRelease_; }
    ~PoolListenerReentryTest() override { g_onRelease = nullptr; }

    ZelI::IInsFactoryProxy* Lights() { return factory_->GetGlobalEnvironment()->GetLightFactory(); }
    // The lights the light list names in use, as the host reads them.
    std::vector<ZelI::ILight*> ListedLights() {
        std::vector<ZelI::ILight*> lights;
        ZelI::IInsList* list = Lights()->GetInUseList();
        for (std::uint32_t i = 0; list && i < list->GetCount(); ++i)
            lights.push_back(static_cast<ZelI::ILight*>(list->GetAt(i)));
        return lights;
    }

    std::unique_ptr<ZelI::IProxyFactory, FactoryDeleter> factory_{CreateIProxyFactory()};
    std::function<void(void*)> onRelease_;
};

TEST_F(PoolListenerReentryTest, ALightReleasedAgainFromItsReleaseListenerGoesBackOnce) {
    enum class Listener { ReleasesItAgain, ReleasesEveryListedLight, MakesAndReleasesALight };
    struct Case {
        const char* what;
        Listener listener;
    };
    for (const Case& c : {Case{"the light told of", Listener::ReleasesItAgain},
                          Case{"every listed light", Listener::ReleasesEveryListedLight},
                          Case{"a light made in its place", Listener::MakesAndReleasesALight}}) {
        SCOPED_TRACE(c.what);
        const std::size_t before = ListedLights().size();
        ZelI::ILight* first = Render()->CreateLight(1);
        ZelI::ILight* second = Render()->CreateLight(1);
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        ASSERT_EQ(ListedLights().size(), before + 2);
        onRelease_ = [&](void* instance) {
            switch (c.listener) {
                case Listener::ReleasesItAgain:
                    static_cast<ZelI::ILight*>(instance)->Release();
                    break;
                case Listener::ReleasesEveryListedLight:
                    for (ZelI::ILight* light : ListedLights()) light->Release();
                    break;
                case Listener::MakesAndReleasesALight:
                    if (ZelI::ILight* light = Render()->CreateLight(0))
                        light->Release();
                    break;
            }
        };
        const std::uint32_t index = Lights()->AddReleaseListener(&OnLightReleased);
        first->Release();
        Lights()->RemoveReleaseListener(index);
        if (c.listener != Listener::ReleasesEveryListedLight)
            second->Release();
        EXPECT_EQ(ListedLights().size(), before);

        // Three lights made now are three lights, each listed once.
        std::set<ZelI::ILight*> made;
        std::vector<ZelI::ILight*> lights;
        for (int i = 0; i < 3; ++i) {
            ZelI::ILight* light = Render()->CreateLight(1);
            ASSERT_NE(light, nullptr);
            made.insert(light);
            lights.push_back(light);
        }
        EXPECT_EQ(made.size(), 3u);
        EXPECT_EQ(ListedLights().size(), before + 3);
        const float red[4] = {1, 0, 0, 1}, green[4] = {0, 1, 0, 1};
        lights[0]->SetDiffuse(red);
        lights[1]->SetDiffuse(green);
        float read[4] = {};
        EXPECT_EQ(lights[0]->GetDiffuse(read)[1], 0.0f) << "a light of its own";
        for (ZelI::ILight* light : lights) light->Release();
        EXPECT_EQ(ListedLights().size(), before);
    }
}

}  // namespace
}  // namespace ZelTest
