// Host listeners told inside a call of the render interface: what they find of the buffer they
// are told of, and the calls they make back into the library, queued mode included.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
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
    const struct {
        const char* name;
        std::function<std::uint32_t()> arm;
        std::function<void(std::uint32_t)> disarm;
        std::function<void()> run;
    } rows[] = {
        {"geometry created",
         [&] { return Env()->GetGeometryManager()->AddCreateListener(&RunArmedOnceForResource); },
         [&](std::uint32_t i) { Env()->GetGeometryManager()->RemoveCreateListener(i); },
         [&] {
             ZelI::IModel* m = Render()->CreateModel(kTexturedCube, 0);
             ASSERT_NE(m, nullptr);
             m->Release();
         }},
        {"entity handed out",
         [&] { return Env()->GetEntityFactory()->AddAcquireListener(&RunArmedOnce); },
         [&](std::uint32_t i) { Env()->GetEntityFactory()->RemoveAcquireListener(i); },
         [&] {
             ZelI::IModel* m = Render()->CreateModel(kTexturedCube, 0);
             ASSERT_NE(m, nullptr);
             m->Release();
         }},
        {"entity given back",
         [&] { return Env()->GetEntityFactory()->AddReleaseListener(&RunArmedOnce); },
         [&](std::uint32_t i) { Env()->GetEntityFactory()->RemoveReleaseListener(i); },
         [&] {
             ZelI::IModel* m = Render()->CreateModel(kTexturedCube, 0);
             ASSERT_NE(m, nullptr);
             m->Release();
         }},
        {"geometry removed",
         [&] { return Env()->GetGeometryManager()->AddRemoveListener(&RunArmedOnceForResource); },
         [&](std::uint32_t i) { Env()->GetGeometryManager()->RemoveRemoveListener(i); },
         [&] {
             ZelI::IModel* m = Render()->CreateModel(kTexturedCube, 0);
             ASSERT_NE(m, nullptr);
             m->Release();
             Render()->CollectResources();
         }},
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
        row.run();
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

int g_texturesMade = 0;
int g_texturesGone = 0;
void OnTextureMade(const char*, std::uint32_t) { ++g_texturesMade; }
void OnTextureGone(const char*, std::uint32_t) { ++g_texturesGone; }

// A texture of the library's own making (a material's frame sequence), which no image holds:
// once its material went, the collection that frees it tells the texture's remove listeners, as
// every texture that goes does. The listeners hear of as many textures gone as they heard made.
TEST_F(ListenerViewTest, TextureListenersHearOfEveryTextureThatGoes) {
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

    ZelI::IResMngProxy* textures = Env()->GetTextureManager();
    g_texturesMade = g_texturesGone = 0;
    const std::uint32_t before = textures->GetResList()->GetCount();
    const std::uint32_t made = textures->AddCreateListener(&OnTextureMade);
    const std::uint32_t gone = textures->AddRemoveListener(&OnTextureGone);
    ASSERT_TRUE(Render()->LoadMaterialLib("../resources/told_textures.xml", 0));
    Render()->RemoveAllMaterials();
    Render()->CollectResources();
    const std::uint32_t after = textures->GetResList()->GetCount();
    textures->RemoveCreateListener(made);
    textures->RemoveRemoveListener(gone);
    EXPECT_GT(g_texturesMade, 0);
    EXPECT_EQ(after, before);
    EXPECT_EQ(g_texturesGone, g_texturesMade);
}

}  // namespace
}  // namespace ZelTest
