// Host listeners on the light list that release or make lights while they are told of a light
// going: the light being released is still listed in use while its listeners run, so a host that
// releases every listed light from there releases that one a second time, and a light made there
// may take the very wrapper that is going. Each light goes back once, and the lights made
// afterwards are lights of their own. A light released from its acquire listeners, before the
// host has it, stays the host's: CreateLight never answers a light already free.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <thread>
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

// What the release and acquire listeners do, once, from inside their first call. Plain function
// listeners reach it through here.
std::function<void(void*)>* g_onRelease = nullptr;
std::function<void(void*)>* g_onAcquire = nullptr;

void RunOnce(std::function<void(void*)>* action, void* instance) {
    if (!action || !*action)
        return;
    const std::function<void(void*)> once = std::move(*action);
    *action = nullptr;
    once(instance);
}
void OnLightReleased(void* instance, std::uint32_t) { RunOnce(g_onRelease, instance); }
void OnLightAcquired(void* instance, std::uint32_t) { RunOnce(g_onAcquire, instance); }

class PoolListenerReentryTest : public OpenWindowTest {
protected:
    PoolListenerReentryTest() {
        g_onRelease = &onRelease_;
        g_onAcquire = &onAcquire_;
    }
    ~PoolListenerReentryTest() override {
        g_onRelease = nullptr;
        g_onAcquire = nullptr;
    }

    ZelI::IInsFactoryProxy* Lights() { return factory_->GetGlobalEnvironment()->GetLightFactory(); }
    // The lights the light list names in use, as the host reads them.
    std::vector<ZelI::ILight*> ListedLights() {
        std::vector<ZelI::ILight*> lights;
        ZelI::IInsList* list = Lights()->GetInUseList();
        for (std::uint32_t i = 0; list && i < list->GetCount(); ++i)
            lights.push_back(static_cast<ZelI::ILight*>(list->GetAt(i)));
        return lights;
    }

    ProxyFactoryPtr factory_{CreateIProxyFactory()};
    std::function<void(void*)> onRelease_;
    std::function<void(void*)> onAcquire_;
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

// A light released, lights made or released while the acquire listeners are told of a light
// being handed out (by the listener, or by another host thread it waits for): CreateLight still
// answers a light in use that the host holds alone.
TEST_F(PoolListenerReentryTest, ALightHandedOutWhileItsAcquireListenerActsIsTheHostsAlone) {
    enum class Listener {
        ReleasesIt,
        ReleasesItFromAnotherThread,
        MakesAnother,
        ReleasesAnother,
        ReadsTheList
    };
    struct Case {
        const char* what;
        Listener listener;
    };
    for (const Case& c : {Case{"releases the light told of", Listener::ReleasesIt},
                          Case{"has another thread release the light told of",
                               Listener::ReleasesItFromAnotherThread},
                          Case{"makes another light", Listener::MakesAnother},
                          Case{"releases another light", Listener::ReleasesAnother},
                          Case{"reads the list", Listener::ReadsTheList}}) {
        SCOPED_TRACE(c.what);
        const std::size_t before = ListedLights().size();
        ZelI::ILight* other = Render()->CreateLight(1);
        ASSERT_NE(other, nullptr);
        ZelI::ILight* madeThere = nullptr;
        bool otherReleased = false;
        onAcquire_ = [&](void* instance) {
            switch (c.listener) {
                case Listener::ReleasesIt:
                    static_cast<ZelI::ILight*>(instance)->Release();
                    break;
                case Listener::ReleasesItFromAnotherThread:
                    std::thread([this, instance] {
                        ListedLights();
                        static_cast<ZelI::ILight*>(instance)->Release();
                    }).join();
                    break;
                case Listener::MakesAnother:
                    madeThere = Render()->CreateLight(0);
                    break;
                case Listener::ReleasesAnother:
                    other->Release();
                    otherReleased = true;
                    break;
                case Listener::ReadsTheList:
                    ListedLights();
                    break;
            }
        };
        const std::uint32_t index = Lights()->AddAcquireListener(&OnLightAcquired);
        ZelI::ILight* light = Render()->CreateLight(1);
        Lights()->RemoveAcquireListener(index);

        // Whatever the listener did, the light answered is in use, and the next lights made are
        // lights of their own.
        std::vector<ZelI::ILight*> held;
        if (light) {
            EXPECT_TRUE(Lights()->IsInUse(light));
            held.push_back(light);
        }
        if (madeThere)
            held.push_back(madeThere);
        if (!otherReleased)
            held.push_back(other);
        std::set<ZelI::ILight*> distinct(held.begin(), held.end());
        for (int i = 0; i < 3; ++i) {
            ZelI::ILight* next = Render()->CreateLight(0);
            ASSERT_NE(next, nullptr);
            EXPECT_TRUE(distinct.insert(next).second) << "light " << i << " is one already held";
            held.push_back(next);
        }
        EXPECT_EQ(distinct.size(), held.size());
        EXPECT_EQ(ListedLights().size(), before + held.size());
        for (ZelI::ILight* l : held) l->Release();
        EXPECT_EQ(ListedLights().size(), before);
    }
}

// Queued mode: the host's release is a task that the host's own call pumps; listeners that
// release or make lights from there, on either list, leave each light listed once.
TEST_F(PoolListenerReentryTest, InQueuedModeListenersThatReleaseOrMakeLightsLeaveEachLightOnce) {
    Render()->DoCommand(17, "true", 0, nullptr, 0);
    enum class Acting { OnRelease, OnAcquire };
    for (const Acting acting : {Acting::OnRelease, Acting::OnAcquire}) {
        SCOPED_TRACE(acting == Acting::OnRelease ? "release listener" : "acquire listener");
        const std::size_t before = ListedLights().size();
        ZelI::ILight* first = Render()->CreateLight(1);
        ZelI::ILight* second = Render()->CreateLight(1);
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        ZelI::ILight* madeThere = nullptr;
        std::function<void(void*)>& action = acting == Acting::OnRelease ? onRelease_ : onAcquire_;
        action = [&](void*) {
            second->Release();
            madeThere = Render()->CreateLight(0);
        };
        const std::uint32_t index = acting == Acting::OnRelease
                                        ? Lights()->AddReleaseListener(&OnLightReleased)
                                        : Lights()->AddAcquireListener(&OnLightAcquired);
        ZelI::ILight* third = nullptr;
        if (acting == Acting::OnRelease) {
            first->Release();
        } else {
            third = Render()->CreateLight(1);
            ASSERT_NE(third, nullptr);
            EXPECT_TRUE(Lights()->IsInUse(third));
        }
        if (acting == Acting::OnRelease)
            Lights()->RemoveReleaseListener(index);
        else
            Lights()->RemoveAcquireListener(index);
        DrainWorker(*Render());
        ASSERT_NE(madeThere, nullptr);
        std::set<ZelI::ILight*> held = {madeThere};
        if (third)
            held.insert(third);
        if (acting == Acting::OnAcquire)
            held.insert(first);
        EXPECT_EQ(ListedLights().size(), before + held.size());
        for (ZelI::ILight* light : held) EXPECT_TRUE(Lights()->IsInUse(light));
        for (ZelI::ILight* light : held) light->Release();
        DrainWorker(*Render());
        EXPECT_EQ(ListedLights().size(), before);
    }
    Render()->DoCommand(17, "false", 0, nullptr, 0);
}

}  // namespace
}  // namespace ZelTest
