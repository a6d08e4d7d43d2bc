// Host listeners told inside a call of the render interface: what they find of the buffer they
// are told of, and the calls they make back into the library, queued mode included.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Interface/IGlobalEnvironment.h"
#include "Interface/IHardWareResMngProxy.h"
#include "Interface/IInsFactoryProxy.h"
#include "Interface/IModel.h"
#include "Interface/IParticleVB.h"
#include "Interface/IResList.h"
#include "Interface/IResMngProxy.h"
#include "Interface/ZelEngine.h"
#include "fixtures/MaterialXmlFixtures.h"
#include "tests/Host/ToolFactoryFixture.h"

namespace ZelTest {
namespace {

ZelI::IHardWareResMngProxy* g_buffers = nullptr;
std::vector<bool>* g_buffersSeen = nullptr;
void OnBuffer(void* buffer, std::uint32_t) {
    g_buffersSeen->push_back(g_buffers->Contains(buffer));
}

class ListenerViewTest : public ToolFactoryTest {
protected:
    ~ListenerViewTest() override {
        g_buffers = nullptr;
        g_buffersSeen = nullptr;
    }
};

// Listeners told on the host's thread inside a direct-mode call turn queued mode on and make a
// model, whose creation is then a task the call must pump.
TEST_F(ListenerViewTest, AListenerMayTurnQueuedModeOnAndCreate) {
    ZelI::IResMngProxy* geometry = Env()->GetGeometryManager();
    ZelI::IInsFactoryProxy* entities = Env()->GetEntityFactory();
    // A list's listener registered (answering its index) and removed.
    const struct {
        const char* name;
        std::function<std::uint32_t()> arm;
        std::function<void(std::uint32_t)> disarm;
        bool collect;  // the host collects after its model, which tells the removal
    } rows[] = {
        {"geometry created", [&] { return geometry->AddCreateListener(&RunArmedOnceForResource); },
         [&](std::uint32_t i) { geometry->RemoveCreateListener(i); }, false},
        {"entity handed out", [&] { return entities->AddAcquireListener(&RunArmedOnce); },
         [&](std::uint32_t i) { entities->RemoveAcquireListener(i); }, false},
        {"entity given back", [&] { return entities->AddReleaseListener(&RunArmedOnce); },
         [&](std::uint32_t i) { entities->RemoveReleaseListener(i); }, false},
        {"geometry removed", [&] { return geometry->AddRemoveListener(&RunArmedOnceForResource); },
         [&](std::uint32_t i) { geometry->RemoveRemoveListener(i); }, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ZelI::IModel* made = nullptr;
        std::function<void()> action = [&] {
            Render()->DoCommand(17, "true", 0, nullptr, 0);
            made = Render()->CreateModel(kCube, 0);
        };
        g_armedAction = &action;
        const std::uint32_t index = row.arm();
        ZelI::IModel* model = Render()->CreateModel(kTexturedCube, 0);
        ASSERT_NE(model, nullptr);
        model->Release();
        if (row.collect)
            Render()->CollectResources();
        row.disarm(index);
        Render()->DoCommand(17, "false", 0, nullptr, 0);
        EXPECT_EQ(g_armedAction, nullptr);
        ASSERT_NE(made, nullptr);
        made->Release();
        Render()->CollectResources();
    }
}

// A buffer's create listener asks the proxy telling it about the buffer: it is one the manager
// holds, on either buffer kind (a model's indices, a particle run's vertices).
TEST_F(ListenerViewTest, ABufferCreateListenerFindsTheBufferItIsToldOf) {
    const struct {
        const char* name;
        ZelI::IHardWareResMngProxy* (ZelI::IGlobalEnvironment::*proxy)();
    } rows[] = {
        {"vertex buffers", &ZelI::IGlobalEnvironment::GetVertexBufferManager},
        {"index buffers", &ZelI::IGlobalEnvironment::GetIndexBufferManager},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<bool> seen;
        g_buffersSeen = &seen;
        g_buffers = (Env()->*row.proxy)();
        const std::uint32_t index = g_buffers->AddCreateListener(&OnBuffer);
        ZelI::IModel* model = Render()->CreateModel(kCube, 0);
        ZelI::IParticleVB* particles = Render()->CreateParticleVB();
        ASSERT_NE(particles, nullptr);
        EXPECT_TRUE(particles->BuildVertexStream(16));
        g_buffers->RemoveCreateListener(index);
        ASSERT_NE(model, nullptr);
        EXPECT_FALSE(seen.empty());
        for (bool contained : seen) EXPECT_TRUE(contained);
        particles->Release();
        model->Release();
        Render()->CollectResources();
    }
}

ZelI::IObject* g_maker = nullptr;
ZelI::IRender* g_collector = nullptr;  // collects when set
void ReleaseMakerOrCollect(void*, std::uint32_t) {
    if (ZelI::IObject* maker = std::exchange(g_maker, nullptr))
        maker->Release();
    if (ZelI::IRender* render = std::exchange(g_collector, nullptr))
        render->CollectResources();
}

// A buffer's create listener releases the particle run building its vertex stream, or asks for a
// collection: the build ends without touching what went, and a run left alone draws from the
// buffers it was building.
TEST_F(ListenerViewTest, ABufferCreateListenerMayReleaseTheMakerOrCollect) {
    for (const bool vertices : {true, false}) {
        ZelI::IHardWareResMngProxy* buffers =
            vertices ? Env()->GetVertexBufferManager() : Env()->GetIndexBufferManager();
        for (const bool release : {true, false}) {
            SCOPED_TRACE(std::string(vertices ? "vertex" : "index") +
                         (release ? " buffer, maker released" : " buffer, collected"));
            const std::uint32_t index = buffers->AddCreateListener(&ReleaseMakerOrCollect);
            ZelI::IParticleVB* particles = Render()->CreateParticleVB();
            ASSERT_NE(particles, nullptr);
            g_maker = release ? particles : nullptr;
            g_collector = release ? nullptr : Render();
            const bool built = particles->BuildVertexStream(16);
            buffers->RemoveCreateListener(index);
            g_maker = nullptr;
            g_collector = nullptr;
            if (!release) {
                EXPECT_TRUE(built);
                EXPECT_TRUE(particles->BuildVertexStream(32));
                particles->Release();
            }
            Render()->CollectResources();
        }
    }
}

int g_made = 0;
int g_gone = 0;
void OnMade(const char*, std::uint32_t) { ++g_made; }
void OnGone(const char*, std::uint32_t) { ++g_gone; }

// A model and a material library made and let go, then collected: each resource manager's
// listeners hear of every resource that goes. (The texture manager's removal list hears of the
// textures removed one by one and at shutdown; a collection's purge tells only its render-target
// list.)
TEST_F(ListenerViewTest, RemoveListenersHearOfEveryResourceThatGoes) {
    constexpr const char* kChecker = "../resources/textures/checker.png";
    ZelFixtures::LegacyLibrary library;
    ZelFixtures::LegacyShader animated;
    animated.name = "told_animated";
    animated.passes.resize(1);
    ZelFixtures::LegacyStage frames;
    frames.textureType = "TEXTURE_ANIMATION";
    frames.animFreq = "4";
    frames.textures = {{std::string(kChecker), std::nullopt, std::nullopt},
                       {std::string(kChecker), std::nullopt, std::nullopt}};
    animated.passes[0].stages = {frames};
    library.shaders.push_back(animated);
    std::ofstream("../resources/told_textures.xml", std::ios::binary)
        << ZelFixtures::WriteLegacyLibrary(library);

    // Each manager a textured model and the library reach: the resources it lists (active and
    // garbage) change by as many as its listeners heard made less those heard gone.
    const struct {
        const char* name;
        ResGetter manager;
    } rows[] = {
        {"images", &ZelI::IGlobalEnvironment::GetImageManager},
        {"geometries", &ZelI::IGlobalEnvironment::GetGeometryManager},
        {"materials", &ZelI::IGlobalEnvironment::GetMaterialManager},
        {"documents", &ZelI::IGlobalEnvironment::GetXmlManager},
        {"programs", &ZelI::IGlobalEnvironment::GetGpuProgramManager},
    };
    auto listed = [](ZelI::IResMngProxy* manager) {
        std::uint32_t count = 0;
        for (ZelI::IResList* list : {manager->GetResList(), manager->GetGarbageList()})
            count += list ? list->GetCount() : 0;
        return int(count);
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ZelI::IResMngProxy* manager = (Env()->*row.manager)();
        g_made = g_gone = 0;
        const int before = listed(manager);
        const std::uint32_t made = manager->AddCreateListener(&OnMade);
        const std::uint32_t gone = manager->AddRemoveListener(&OnGone);
        ASSERT_TRUE(Render()->LoadMaterialLib("../resources/told_textures.xml", 0));
        ZelI::IModel* model = Render()->CreateModel(kTexturedCube, 0);
        ASSERT_NE(model, nullptr);
        model->Release();
        Render()->RemoveAllMaterials();
        Render()->CollectResources();
        const int after = listed(manager);
        manager->RemoveCreateListener(made);
        manager->RemoveRemoveListener(gone);
        EXPECT_EQ(after - before, g_made - g_gone);
    }
}

}  // namespace
}  // namespace ZelTest
