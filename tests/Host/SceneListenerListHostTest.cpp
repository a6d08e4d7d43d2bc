// The host's listeners on the scene's cameras and lights, reached through its proxy factory: a
// listener told of a camera or light that adds listeners to the list telling it leaves the
// listeners after it told as they stand, and those it added hear from the next one on.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Interface/ICamera.h"
#include "Interface/IGlobalEnvironment.h"
#include "Interface/IInsFactoryProxy.h"
#include "Interface/ILight.h"
#include "Interface/IProxyFactory.h"
#include "Interface/ZelEngine.h"
#include "tests/Host/HostWindowFixture.h"

namespace ZelTest {
namespace {

// Plain function listeners reach the test through these.
std::function<void()> g_firstCall;
int g_told = 0;

void AddsOnce(void*, std::uint32_t) {
    if (!g_firstCall)
        return;
    const std::function<void()> once = std::move(g_firstCall);
    g_firstCall = nullptr;
    once();
}
void Counts(void*, std::uint32_t) {
    ++g_told;
}

class SceneListenerListHostTest : public OpenWindowTest {
protected:
    ZelI::IInsFactoryProxy* Scene() { return factory_->GetGlobalEnvironment()->GetSceneManager(); }

    ProxyFactoryPtr factory_{CreateIProxyFactory()};
};

// Each row: the list (told of each camera and light made, or of each given back) and what makes
// the two objects it is told of. The first listener adds 16 counting listeners (the list grows
// and moves) while a counting listener stands after it: that one is told of the first object,
// and all 17 of the second.
TEST_F(SceneListenerListHostTest, AListenerThatAddsListenersLeavesThoseAfterItTold) {
    struct Row {
        const char* what;
        bool released;  // the list told of objects given back
    };
    const Row rows[] = {{"told of what is made", false}, {"told of what is given back", true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ZelI::IInsFactoryProxy* scene = Scene();
        ASSERT_NE(scene, nullptr);
        const auto add = [&](ZelI::IInsFactoryProxy::InstanceListener listener) {
            return row.released ? scene->AddDestroyListener(listener)
                                : scene->AddAcquireListener(listener);
        };
        std::vector<std::uint32_t> added;
        g_told = 0;
        g_firstCall = [&] {
            for (int i = 0; i < 16; ++i) added.push_back(add(&Counts));
        };
        added.push_back(add(&AddsOnce));
        added.push_back(add(&Counts));
        ZelI::ICamera* camera = Render()->CreateCamera();
        ASSERT_NE(camera, nullptr);
        ZelI::ILight* light = Render()->CreateLight(1);
        ASSERT_NE(light, nullptr);
        camera->Release();
        light->Release();
        EXPECT_FALSE(g_firstCall) << "the first listener was told";
        EXPECT_EQ(g_told, 1 + 17);
        for (std::uint32_t index : added)
            row.released ? scene->RemoveDestroyListener(index) : scene->RemoveAcquireListener(index);
        g_firstCall = nullptr;
    }
}

}  // namespace
}  // namespace ZelTest
