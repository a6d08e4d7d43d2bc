// A host tool's statistics proxy over a model or an actor outlives the object: once the host
// released it, the proxy answers 0 as over no object, even when the pool has handed the same
// object to the next model or actor the host made, whose figures are not the released one's.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Interface/IActor.h"
#include "Interface/IModel.h"
#include "Interface/IModelProxy.h"
#include "Interface/IProxyFactory.h"
#include "Interface/ZelEngine.h"
#include "tests/Host/HostWindowFixture.h"

namespace ZelTest {
namespace {

struct FactoryDeleter {
    void operator()(ZelI::IProxyFactory* factory) const { delete factory; }
};

// Everything an IModelProxy answers, in one list.
std::vector<std::int64_t> Figures(ZelI::IModelProxy& proxy) {
    std::vector<std::int64_t> out = {proxy.GetVertexCount(), proxy.GetIndexCount(),
                                     proxy.GetCountWordTotal(), proxy.GetMeshCount(),
                                     proxy.GetSubEntityCount(), proxy.GetMaterialCount(),
                                     proxy.GetTextureCount()};
    out.push_back(proxy.GetMaterial(0) != nullptr ? 1 : 0);
    return out;
}

class ModelProxyAfterReleaseTest : public OpenWindowTest {
protected:
    ModelProxyAfterReleaseTest() { Render()->SetPhysicsEnabled(1); }
    std::unique_ptr<ZelI::IProxyFactory, FactoryDeleter> factory_{CreateIProxyFactory()};
};

// Each kind: a proxy over the first object answers its figures; after the host released that
// object and made the next of the kind (from another file), the proxy answers all zeros, as a
// proxy over no object does.
TEST_F(ModelProxyAfterReleaseTest, AProxyOverAReleasedObjectAnswersAsOverNone) {
    WriteActorRecipe();
    const std::string actorFile = (std::filesystem::current_path() / "actor.act").string();
    struct Kind {
        const char* what;
        std::function<ZelI::IMoveObject*(bool first)> make;
        std::function<ZelI::IModelProxy*(ZelI::IMoveObject*)> proxy;
    };
    const std::vector<Kind> kinds = {
        {"model",
         [&](bool first) -> ZelI::IMoveObject* {
             return Render()->CreateModel(first ? "../resources/models/lit_cube.dm3"
                                                : "../resources/models/sky.dm3",
                                          0);
         },
         [&](ZelI::IMoveObject* o) -> ZelI::IModelProxy* {
             return factory_->CreateModelProxy(static_cast<ZelI::IModel*>(o));
         }},
        {"actor",
         [&](bool first) -> ZelI::IMoveObject* {
             ZelI::IActor* actor = Render()->CreateActor(actorFile.c_str(), 0, 0);
             if (actor && first)
                 actor->SetBodyPart(0, "part0.bp3");
             return actor;
         },
         [&](ZelI::IMoveObject* o) -> ZelI::IModelProxy* {
             return factory_->CreateActorProxy(static_cast<ZelI::IActor*>(o));
         }},
    };
    const std::vector<std::int64_t> none = Figures(*std::unique_ptr<ZelI::IModelProxy, void (*)(ZelI::IModelProxy*)>(
        factory_->CreateModelProxy(nullptr), [](ZelI::IModelProxy* p) { p->Release(); }));
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.what);
        ZelI::IMoveObject* first = kind.make(true);
        ASSERT_NE(first, nullptr);
        ZelI::IModelProxy* proxy = kind.proxy(first);
        ASSERT_NE(proxy, nullptr);
        EXPECT_NE(Figures(*proxy), none);

        first->Release();
        ClearedFrame(0, 0, 0);
        EXPECT_EQ(Figures(*proxy), none);
        ZelI::IMoveObject* next = kind.make(false);
        ASSERT_NE(next, nullptr);
        EXPECT_EQ(Figures(*proxy), none);
        proxy->Release();
        next->Release();
    }
}

}  // namespace
}  // namespace ZelTest
