// A host tool's statistics proxy over a model or an actor outlives the object: once the host
// released it, the proxy answers 0 as over no object, even when the pool has handed the same
// object to the next model or actor the host made, whose figures are not the released one's; an
// actor's proxy answers no bones, action or part links then.
// Past DeleteRenderer, that proxy and the information over an action answer as over none.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Interface/IActionInfo.h"
#include "Interface/IActor.h"
#include "Interface/IAnimationChannel.h"
#include "Interface/IModel.h"
#include "Interface/IModelProxy.h"
#include "Interface/IProxyFactory.h"
#include "Interface/ZelEngine.h"
#include "tests/Host/HostWindowFixture.h"

namespace ZelTest {
namespace {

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
    ProxyFactoryPtr factory_{CreateIProxyFactory()};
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

// Everything an IActionInfo answers, in one list.
std::vector<double> Figures(ZelI::IActionInfo& info) {
    const char* name = info.GetName();
    return {name ? double(std::string(name).size()) : -1.0, double(info.GetTrackCount()),
            double(info.GetLength()), double(info.GetBoneStateCount()),
            double(info.GetBoneKeyCount(0)), double(info.GetBoneKeyCountAlt(1))};
}

// An action's info outlives the renderer as a model's proxy does: after DeleteRenderer it answers
// as over no action, and the host still gives it back.
TEST_F(ModelProxyAfterReleaseTest, AnActionsInfoPastDeleteRendererAnswersAsOverNone) {
    WriteActorRecipe();
    std::unique_ptr<ZelI::IActionInfo, void (*)(ZelI::IActionInfo*)> empty(
        factory_->CreateActionInfo(nullptr), [](ZelI::IActionInfo* i) { i->Release(); });
    ASSERT_NE(empty, nullptr);
    const std::vector<double> none = Figures(*empty);

    ZelI::IActor* actor = CreateRecipeActor();
    ASSERT_NE(actor, nullptr);
    ZelI::IAnimationChannel* channel = actor->GetChannel(1);
    ASSERT_NE(channel, nullptr);
    ASSERT_EQ(channel->PlayAction("walk", true), 0);
    ZelI::IAction* walk = channel->GetCurrentAction();
    ASSERT_NE(walk, nullptr);
    ZelI::IActionInfo* info = factory_->CreateActionInfo(walk);
    ASSERT_NE(info, nullptr);
    EXPECT_NE(Figures(*info), none);
    ZelI::IModelProxy* proxy = factory_->CreateActorProxy(actor);
    ASSERT_NE(proxy, nullptr);

    DeleteRenderer();
    EXPECT_EQ(Figures(*info), none);
    EXPECT_EQ(Figures(*proxy), Figures(*std::unique_ptr<ZelI::IModelProxy, void (*)(ZelI::IModelProxy*)>(
                                   factory_->CreateModelProxy(nullptr),
                                   [](ZelI::IModelProxy* p) { p->Release(); })));
    info->Release();
    proxy->Release();
    actor->Release();
}

// Everything an IActorProxy answers beyond a model's, in one list.
std::vector<double> ActorFigures(ZelI::IActorProxy& proxy) {
    const char* action = proxy.GetActionName();
    return {double(proxy.GetBoneCount()), double(proxy.GetActionLength()),
            action ? double(std::string(action).size()) : -1.0,
            double(proxy.GetSkinEntryCount()), double(proxy.GetPartLinkCount())};
}

// Parts 3 and 4 link to each other: the proxy over the actor wearing them counts links, and
// once the host released that actor, also after the pool handed it to the next actor wearing
// the same parts, it answers as a proxy over no actor.
TEST_F(ModelProxyAfterReleaseTest, AnActorProxyAnswersNoPartLinksOnceItsActorIsReleased) {
    WriteActorRecipe();
    const auto release = [](ZelI::IActorProxy* p) { p->Release(); };
    std::unique_ptr<ZelI::IActorProxy, decltype(release)> empty(
        factory_->CreateActorProxy(nullptr), release);
    ASSERT_NE(empty, nullptr);
    const std::vector<double> none = ActorFigures(*empty);
    const auto linked = [&] {
        ZelI::IActor* actor = CreateRecipeActor();
        if (actor) {
            actor->SetBodyPart(3, "part3.bp3");
            actor->SetBodyPart(4, "part4.bp3");
        }
        return actor;
    };
    ZelI::IActor* first = linked();
    ASSERT_NE(first, nullptr);
    std::unique_ptr<ZelI::IActorProxy, decltype(release)> proxy(
        factory_->CreateActorProxy(first), release);
    ASSERT_NE(proxy, nullptr);
    ASSERT_GT(proxy->GetPartLinkCount(), 0u);

    first->Release();
    ClearedFrame(0, 0, 0);
    EXPECT_EQ(ActorFigures(*proxy), none);
    ZelI::IActor* next = linked();
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(ActorFigures(*proxy), none);
    next->Release();
}

}  // namespace
}  // namespace ZelTest
