// Listeners a host tool registers on the object factories (models, billboards, levels, particle
// runs, scene nodes) that call the renderer back while they are told of an object handed out or
// returned: releasing every entity, making or releasing another object of the same kind, which
// reaches the very factory telling them, collecting resources. Nothing is lost or handed out
// twice: each factory ends with the objects it had in use before, and an object made afterwards
// is whole and draws.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Interface/IBillboard.h"
#include "Interface/IGlobalEnvironment.h"
#include "Interface/IInsFactoryProxy.h"
#include "Interface/ILevel.h"
#include "Interface/IModel.h"
#include "Interface/IParticleVB.h"
#include "Interface/IProxyFactory.h"
#include "Interface/IResMngProxy.h"
#include "Interface/ZelEngine.h"
#include "tests/Host/ToolFactoryFixture.h"

namespace ZelTest {
namespace {

struct Kind {
    const char* what;
    InsGetter factory;
    std::function<ZelI::IObject*(ZelI::IRender&)> make;
};

const std::vector<Kind>& Kinds() {
    static const std::vector<Kind> kinds = {
        {"model", &ZelI::IGlobalEnvironment::GetEntityFactory,
         [](ZelI::IRender& r) -> ZelI::IObject* { return r.CreateModel(kCube, 0); }},
        {"model's scene node", &ZelI::IGlobalEnvironment::GetSceneNodeFactory,
         [](ZelI::IRender& r) -> ZelI::IObject* { return r.CreateModel(kCube, 0); }},
        {"textured model's sub-entities", &ZelI::IGlobalEnvironment::GetSubEntityFactory,
         [](ZelI::IRender& r) -> ZelI::IObject* { return r.CreateModel(kTexturedCube, 0); }},
        {"billboard", &ZelI::IGlobalEnvironment::GetBillBoardFactory,
         [](ZelI::IRender& r) -> ZelI::IObject* { return r.CreateNamedBillBoard("board", 0); }},
        {"level", &ZelI::IGlobalEnvironment::GetLevelFactory,
         [](ZelI::IRender& r) -> ZelI::IObject* { return r.CreateAndLoadLevel(kLevel); }},
        {"simplified level", &ZelI::IGlobalEnvironment::GetSimpLevelFactory,
         [](ZelI::IRender& r) -> ZelI::IObject* { return r.CreateAndLoadSimpLevel(kLevel); }},
        {"particle run", &ZelI::IGlobalEnvironment::GetParticleFactory,
         [](ZelI::IRender& r) -> ZelI::IObject* { return r.CreateParticleVB(); }},
    };
    return kinds;
}

class PoolListenerCallsHostTest : public ToolFactoryTest {
protected:
    PoolListenerCallsHostTest() {
        Render()->SetPhysicsEnabled(1);
        SetView({.eye = {0.0f, 3.0f, -6.0f}, .nearPlane = 0.1f});
    }

    static std::uint32_t InUse(ZelI::IInsFactoryProxy* proxy) {
        ZelI::IInsList* list = proxy->GetInUseList();
        return list ? list->GetCount() : 0u;
    }
};

// Each kind, each list (hand-out, return), each call: the host holds one object of the kind,
// arms the listener and makes (and, for the return list, releases) another. Afterwards the host
// releases what it holds, and the factory has the objects in use it had before; a model made then
// draws.
TEST_F(PoolListenerCallsHostTest, CallsFromAFactorysListenersLeaveItsObjectsWhole) {
    enum List { kAcquire, kRelease };
    struct Call {
        const char* what;
        std::function<void(const Kind&, std::vector<ZelI::IObject*>& made)> run;
    };
    const std::vector<Call> calls = {
        {"release every entity",
         [&](const Kind&, std::vector<ZelI::IObject*>&) { Render()->ReleaseAllEntities(); }},
        {"make another of the kind",
         [&](const Kind& k, std::vector<ZelI::IObject*>& made) {
             if (ZelI::IObject* o = k.make(*Render()))
                 made.push_back(o);
         }},
        {"make and release another of the kind",
         [&](const Kind& k, std::vector<ZelI::IObject*>&) {
             if (ZelI::IObject* o = k.make(*Render()))
                 o->Release();
         }},
        {"release the host's other object",
         [&](const Kind&, std::vector<ZelI::IObject*>& made) {
             if (!made.empty()) {
                 made.front()->Release();
                 made.erase(made.begin());
             }
         }},
        {"collect resources", [&](const Kind&, std::vector<ZelI::IObject*>&) {
             Render()->CollectResources();
         }}};

    for (const Kind& kind : Kinds()) {
        ZelI::IInsFactoryProxy* proxy = (Env()->*kind.factory)();
        ASSERT_NE(proxy, nullptr) << kind.what;
        for (List list : {kAcquire, kRelease}) {
            for (const Call& call : calls) {
                SCOPED_TRACE(std::string(kind.what) + (list == kAcquire ? ", hand-out: " : ", return: ") +
                             call.what);
                const std::uint32_t before = InUse(proxy);
                std::vector<ZelI::IObject*> made;
                if (ZelI::IObject* other = kind.make(*Render()))
                    made.push_back(other);
                ZelI::IObject* subject = nullptr;
                std::function<void()> action = [&] { call.run(kind, made); };
                const std::uint32_t index = list == kAcquire
                                                ? proxy->AddAcquireListener(RunArmedOnce)
                                                : proxy->AddReleaseListener(RunArmedOnce);
                if (list == kRelease)
                    subject = kind.make(*Render());
                g_armedAction = &action;
                if (list == kAcquire) {
                    subject = kind.make(*Render());
                } else if (subject) {
                    subject->Release();
                    subject = nullptr;
                }
                g_armedAction = nullptr;
                if (list == kAcquire)
                    proxy->RemoveAcquireListener(index);
                else
                    proxy->RemoveReleaseListener(index);
                if (subject)
                    made.push_back(subject);
                for (ZelI::IObject* o : made) o->Release();
                ClearedFrame(0, 0, 0);
                EXPECT_EQ(InUse(proxy), before);

                ZelI::IModel* fresh = Render()->CreateModel(kCube, 0);
                ASSERT_NE(fresh, nullptr);
                EXPECT_TRUE(fresh->IsValid());
                const ULONGLONG drawn = DrawCalls();
                PipeFrame([&] { Render()->PushRenderable(fresh); });
                EXPECT_GT(DrawCalls(), drawn);
                fresh->Release();
                ClearedFrame(0, 0, 0);
                EXPECT_EQ(InUse(proxy), before);
            }
        }
    }
}

// Listeners on the resource managers' create lists that call the renderer while a textured model
// loads the very resource they are told of: collecting resources (which must not take what the
// load is making), releasing every entity, emptying the materials, unloading what they are told
// of. The model ends whole or refused; a model made afterwards draws.
TEST_F(PoolListenerCallsHostTest, CallsFromAManagersCreateListenerLeaveTheLoadWhole) {
    const struct {
        const char* what;
        ResGetter manager;
    } managers[] = {
        {"geometry", &ZelI::IGlobalEnvironment::GetGeometryManager},
        {"material", &ZelI::IGlobalEnvironment::GetMaterialManager},
        {"texture", &ZelI::IGlobalEnvironment::GetTextureManager},
        {"image", &ZelI::IGlobalEnvironment::GetImageManager},
    };
    std::string told;
    ZelI::IResMngProxy* proxy = nullptr;
    const struct {
        const char* what;
        std::function<void()> run;
    } calls[] = {
        {"collect resources", [&] { Render()->CollectResources(); }},
        {"release every entity", [&] { Render()->ReleaseAllEntities(); }},
        {"remove every material", [&] { Render()->RemoveAllMaterials(); }},
        {"unload what it is told of", [&] { proxy->Unload(told.c_str()); }},
        {"collect through the environment", [&] { Env()->CollectResources(); }},
    };
    static std::function<void(const char*)>* s_told = nullptr;
    for (const auto& m : managers) {
        for (const auto& call : calls) {
            SCOPED_TRACE(std::string(m.what) + ": " + call.what);
            proxy = (Env()->*m.manager)();
            ASSERT_NE(proxy, nullptr);
            bool armed = true;
            std::function<void(const char*)> onTold = [&](const char* name) {
                if (!armed)
                    return;
                armed = false;
                told = name ? name : "";
                call.run();
            };
            s_told = &onTold;
            const std::uint32_t index =
                proxy->AddCreateListener([](const char* name, std::uint32_t) {
                    if (s_told)
                        (*s_told)(name);
                });
            ZelI::IModel* model = Render()->CreateModel(kTexturedCube, 0);
            proxy->RemoveCreateListener(index);
            s_told = nullptr;
            if (model) {
                PipeFrame([&] { Render()->PushRenderable(model); });
                model->Release();
            }
            ClearedFrame(0, 0, 0);
            Render()->CollectResources();

            ZelI::IModel* fresh = Render()->CreateModel(kTexturedCube, 0);
            ASSERT_NE(fresh, nullptr);
            const ULONGLONG drawn = DrawCalls();
            PipeFrame([&] { Render()->PushRenderable(fresh); });
            EXPECT_GT(DrawCalls(), drawn);
            fresh->Release();
            ClearedFrame(0, 0, 0);
            Render()->CollectResources();
        }
    }
}

}  // namespace
}  // namespace ZelTest
