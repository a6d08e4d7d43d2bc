// A host that deletes the renderer before it gives back the objects it was handed (models,
// lights, cameras, billboards, levels, particle runs, sky balls, textures, render targets, an
// actor and its channel, a model's material and geometry): each wrapper then answers as one whose
// object went, reaches nothing that went with the renderer, and its Release only gives the
// wrapper back.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Interface/IActor.h"
#include "Interface/IAnimationChannel.h"
#include "Interface/IBillboard.h"
#include "Interface/ICamera.h"
#include "Interface/IGeometry.h"
#include "Interface/IGlobalEnvironment.h"
#include "Interface/IInsFactoryProxy.h"
#include "Interface/IProxyFactory.h"
#include "Interface/ILevel.h"
#include "Interface/ILight.h"
#include "Interface/IShader.h"
#include "Interface/IModel.h"
#include "Interface/IParticleVB.h"
#include "Interface/IRenderTarget.h"
#include "Interface/ISkyBall.h"
#include "Interface/ITexture.h"
#include "Interface/ZelEngine.h"
#include "tests/Host/HostWindowFixture.h"

namespace ZelTest {
namespace {

class HeldWrappersOverDeleteRendererTest : public OpenWindowTest {};

// Every object a host can be handed, held over DeleteRenderer: afterwards it is unbound, its
// getters answer nothing and leave the host's outputs as they were, and its Release is safe.
TEST_F(HeldWrappersOverDeleteRendererTest, AWrapperHeldOverDeleteRendererAnswersAsUnbound) {
    WriteActorRecipe();
    struct Held {
        std::string what;
        ZelI::IObject* object;
        std::function<void()> use;  // a call a host makes on it afterwards
    };
    std::vector<Held> held;
    const auto hold = [&](const char* what, ZelI::IObject* object, std::function<void()> use) {
        ASSERT_NE(object, nullptr) << what;
        held.push_back({what, object, std::move(use)});
    };
    const auto place = [](ZelI::IMoveObject* o) {
        return [o] {
            float position[3] = {7, 7, 7};
            o->GetPosition(position);
            EXPECT_EQ(position[0], 7.0f);
            const float to[3] = {1, 2, 3};
            o->SetPosition(to);
            float box[6] = {};
            o->GetWorldBox(box);
        };
    };

    ZelI::IModel* model = Render()->CreateModel(kTexturedCube, 0);
    hold("model", model, place(model));
    ZelI::IMaterial* material = model->GetMaterial(0);
    hold("model's material", material, [material] { EXPECT_EQ(material->GetPassCount(), 0u); });
    ZelI::IGeometry* geometry = model->GetGeometry();
    if (geometry)
        hold("model's geometry", geometry, [geometry] { EXPECT_EQ(geometry->GetMeshCount(), 0u); });
    ZelI::ILight* light = Render()->CreateLight(0);
    hold("light", light, [light, place] {
        place(light)();
        EXPECT_EQ(light->GetRange(), 0.0f);
    });
    ZelI::ICamera* camera = Render()->CreateCamera();
    hold("camera", camera, place(camera));
    ZelI::IBillboard* board = Render()->CreateNamedBillBoard("board", 0);
    hold("billboard", board, place(board));
    ZelI::ILevel* level = Render()->CreateAndLoadLevel(kLevel);
    hold("level", level, place(level));
    ZelI::IParticleVB* particles = Render()->CreateParticleVB();
    hold("particle run", particles, [] {});
    ZelI::ISkyBall* sky = Render()->CreateSkyBall("lit_cube.dm3");
    if (sky)
        hold("sky ball", sky, place(sky));
    int width = 16, height = 16;
    ZelI::ITexture* texture = Render()->CreateClientTexture(&width, &height, 1, 1);
    hold("client texture", texture, [texture] {
        EXPECT_EQ(texture->GetWidth(), 0);
        std::int32_t pitch = 0;
        EXPECT_EQ(texture->Lock(0, &pitch), nullptr);
    });
    ZelI::IRenderTarget* target = Render()->CreateClientRenderTarget(&width, &height, 0, 0);
    hold("client render target", target, [target] { EXPECT_EQ(target->GetWidth(), 0); });
    ZelI::IActor* actor = CreateRecipeActor();
    hold("actor", actor, place(actor));
    ZelI::IAnimationChannel* channel = actor->GetChannel(0);
    hold("actor's channel", channel, [channel] { channel->PlayAction("walk", true); });
    ZelI::IModel* plain = Render()->CreateModel(kCube, 0);
    hold("second model", plain, place(plain));

    DeleteRenderer();

    for (const Held& h : held) {
        SCOPED_TRACE(h.what);
        EXPECT_FALSE(h.object->IsValid());
        EXPECT_EQ(h.object->GetImpl(), nullptr);
        h.use();
    }
    for (const Held& h : held) {
        SCOPED_TRACE(h.what);
        h.object->Release();
    }
}

std::function<void()>* g_destroyed = nullptr;
void OnDestroy(void*, std::uint32_t) {
    if (!g_destroyed)
        return;
    std::function<void()> action = std::move(*g_destroyed);
    g_destroyed = nullptr;
    action();
}

using InsGetter = ZelI::IInsFactoryProxy* (ZelI::IGlobalEnvironment::*)();

// A tool's destroy listener, told while DeleteRenderer takes the pools down, calls back: it gives
// back a wrapper it holds, deletes the renderer again, asks for a proxy factory or reads the pool.
TEST_F(HeldWrappersOverDeleteRendererTest, ADestroyListenerMayCallBackWhileTheRendererGoes) {
    struct Call {
        const char* what;
        std::function<void(ZelI::IModel*&, ZelI::IGlobalEnvironment*, ZelI::IInsFactoryProxy*)> run;
    };
    const std::vector<Call> calls = {
        {"release the held model",
         [](ZelI::IModel*& m, ZelI::IGlobalEnvironment*, ZelI::IInsFactoryProxy*) {
             m->Release();
             m = nullptr;
         }},
        {"use the held model",
         [](ZelI::IModel*& m, ZelI::IGlobalEnvironment*, ZelI::IInsFactoryProxy*) {
             float p[3] = {};
             m->GetPosition(p);
             m->IsValid();
             m->GetMaterial(0);
         }},
        {"delete the renderer", [](ZelI::IModel*&, ZelI::IGlobalEnvironment*,
                                   ZelI::IInsFactoryProxy*) { DeleteRenderer(); }},
        {"ask for a proxy factory",
         [](ZelI::IModel*&, ZelI::IGlobalEnvironment*, ZelI::IInsFactoryProxy*) {
             if (ZelI::IProxyFactory* f = CreateIProxyFactory())
                 delete f;
         }},
        {"read the pool",
         [](ZelI::IModel*&, ZelI::IGlobalEnvironment* env, ZelI::IInsFactoryProxy* proxy) {
             proxy->GetInUseList();
             proxy->GetFreeList();
             if (ZelI::IInsFactoryProxy* other = env->GetEntityFactory())
                 other->GetInUseList();
         }},
    };
    const InsGetter factories[] = {&ZelI::IGlobalEnvironment::GetEntityFactory,
                                   &ZelI::IGlobalEnvironment::GetSceneNodeFactory,
                                   &ZelI::IGlobalEnvironment::GetSubEntityFactory};
    for (InsGetter getter : factories)
        for (const Call& call : calls) {
            SCOPED_TRACE(call.what);
            // A renderer of its own for each case.
            ZelI::IRender* render = OpenFreshRenderer();
            ASSERT_NE(render, nullptr);
            ProxyFactoryPtr factory(CreateIProxyFactory());
            ZelI::IGlobalEnvironment* env = factory->GetGlobalEnvironment();
            ZelI::IInsFactoryProxy* proxy = (env->*getter)();
            ZelI::IModel* model = render->CreateModel(kTexturedCube, 0);
            ASSERT_NE(model, nullptr);
            ZelI::ILight* light = render->CreateLight(0);
            ASSERT_NE(light, nullptr);
            proxy->AddDestroyListener(OnDestroy);
            std::function<void()> action = [&] { call.run(model, env, proxy); };
            g_destroyed = &action;
            DeleteRenderer();
            EXPECT_EQ(g_destroyed, nullptr) << "the destroy listener was not told";
            g_destroyed = nullptr;
            if (model)
                model->Release();
            light->Release();
        }
}

// The render object the host was handed, asked by a tool's destroy listener told while
// DeleteRenderer takes the pools down: the host is still inside DeleteRenderer, and the object
// answers as one whose renderer is going (no materials, no new model, no machine summary),
// reaching nothing that went.
ZelI::IRender* g_askedRender = nullptr;
int g_askedMaterials = -1;
bool g_askedMadeSomething = true;
void AsksTheRenderer(void*, std::uint32_t) {
    if (!g_askedRender)
        return;
    ZelI::IRender* render = g_askedRender;
    g_askedRender = nullptr;
    g_askedMaterials = render->GetMaterialCount();
    ZelI::IModel* made = render->CreateModel(kCube, 0);
    g_askedMadeSomething =
        made != nullptr || render->GetSystemInfo() != nullptr || render->GetEffRender() != nullptr;
    if (made)
        made->Release();
}

// Either render object the host holds: the one CreateRenderer gave and the effects' one.
TEST_F(HeldWrappersOverDeleteRendererTest, ADestroyListenerMayAskTheRenderObjectWhileItGoes) {
    const std::pair<const char*, ZelI::IRender* (*)(ZelI::IRender*)> asked[] = {
        {"the render object", [](ZelI::IRender* r) { return r; }},
        {"the effects' render object", [](ZelI::IRender* r) { return r->GetEffRender(); }},
    };
    for (const auto& [what, pick] : asked) {
        SCOPED_TRACE(what);
        ZelI::IRender* render = OpenFreshRenderer();
        ASSERT_NE(render, nullptr);
        ProxyFactoryPtr factory(CreateIProxyFactory());
        ZelI::IInsFactoryProxy* proxy = factory->GetGlobalEnvironment()->GetEntityFactory();
        ASSERT_NE(proxy, nullptr);
        ZelI::IModel* model = render->CreateModel(kTexturedCube, 0);
        ASSERT_NE(model, nullptr);
        proxy->AddDestroyListener(AsksTheRenderer);
        g_askedRender = pick(render);
        ASSERT_NE(g_askedRender, nullptr);
        g_askedMaterials = -1;
        g_askedMadeSomething = true;
        DeleteRenderer();
        EXPECT_EQ(g_askedRender, nullptr) << "the destroy listener was not told";
        EXPECT_EQ(g_askedMaterials, 0);
        EXPECT_FALSE(g_askedMadeSomething);
        g_askedRender = nullptr;
        model->Release();
    }
}

}  // namespace
}  // namespace ZelTest
