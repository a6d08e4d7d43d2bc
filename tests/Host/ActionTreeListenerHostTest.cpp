// Host listeners that call back into the action trees while a call is using them: the action
// pool's and the action manager's listeners told while LoadAction reads a tree item's action
// (at once or on the loading thread), the skeleton manager's remove listener told while the trees
// go, the action pool's release listener told while ReleaseTreeAction gives an item's action
// back. Letting the trees go from there is refused (OpenActionLib answers false) and the call
// under way ends as it would have; a listener that loads the same action again leaves one action,
// which the call told of answers with.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "Interface/IActor.h"
#include "Interface/IGlobalEnvironment.h"
#include "Interface/IInsFactoryProxy.h"
#include "Interface/IInsList.h"
#include "Interface/IProxyFactory.h"
#include "Interface/IResMngProxy.h"
#include "Interface/ISharedActionManager.h"
#include "Interface/ZelEngine.h"
#include "tests/Host/HostWindowFixture.h"

namespace ZelTest {
namespace {

// What the listener under test does, once, from inside its first call.
std::function<void()>* g_treeListenerCall = nullptr;

void RunTreeListenerCall() {
    if (!g_treeListenerCall || !*g_treeListenerCall)
        return;
    const std::function<void()> once = std::move(*g_treeListenerCall);
    *g_treeListenerCall = nullptr;
    once();
}
// Both callbacks ignore their arguments. There are two only because the action pool's listeners
// take an instance and the managers' listeners take a resource name.
void OnTreeInstance(void*, std::uint32_t) { RunTreeListenerCall(); }
void OnTreeResource(const char*, std::uint32_t) { RunTreeListenerCall(); }

class ActionTreeListenerHostTest : public OpenWindowTest {
protected:
    // The global points at this fixture's call_ for as long as the fixture lives. The destructor
    // clears it so that a late listener cannot reach a destroyed fixture, and it switches queued
    // loading off in case a case left it on.
    ActionTreeListenerHostTest() { g_treeListenerCall = &call_; }
    ~ActionTreeListenerHostTest() override {
        g_treeListenerCall = nullptr;
        Queued(false);
    }
    void SetUp() override { WriteActorRecipe(); }

    // Sends render command 17 with "true" or "false". The tests switch it on only around the
    // queued LoadAction and off again right after.
    void Queued(bool on) { Render()->DoCommand(17, on ? "true" : "false", 0, nullptr, 0); }
    ZelI::IGlobalEnvironment* Env() { return factory_->GetGlobalEnvironment(); }
    ZelI::IInsFactoryProxy* ActionPool() { return Env()->GetActionFactory(); }
    // An absent in-use list counts as 0. The second test compares this count before and after its
    // loads to tell how many actions were made.
    std::uint32_t ActionsInUse() {
        ZelI::IInsList* list = ActionPool()->GetInUseList();
        return list ? list->GetCount() : 0;
    }

    ProxyFactoryPtr factory_{CreateIProxyFactory()};
    std::function<void()> call_;
};

// Where the listener is told from.
enum class TreeListener { PoolAcquire, PoolRelease, ActionCreate, SkeletonRemove };

// Adds the listener; the returned function removes it again.
std::function<void()> AddTreeListener(ZelI::IGlobalEnvironment& env, TreeListener where) {
    // Each branch registers the matching free function and keeps the index it was given, so the
    // returned lambda removes exactly that registration. The lambda holds env by reference, so env
    // must outlive it.
    switch (where) {
        case TreeListener::PoolAcquire: {
            const std::uint32_t index = env.GetActionFactory()->AddAcquireListener(&OnTreeInstance);
            return [&env, index] { env.GetActionFactory()->RemoveAcquireListener(index); };
        }
        case TreeListener::PoolRelease: {
            const std::uint32_t index = env.GetActionFactory()->AddReleaseListener(&OnTreeInstance);
            return [&env, index] { env.GetActionFactory()->RemoveReleaseListener(index); };
        }
        case TreeListener::ActionCreate: {
            const std::uint32_t index = env.GetActionManager()->AddCreateListener(&OnTreeResource);
            return [&env, index] { env.GetActionManager()->RemoveCreateListener(index); };
        }
        case TreeListener::SkeletonRemove: {
            const std::uint32_t index =
                env.GetSkeletonManager()->AddRemoveListener(&OnTreeResource);
            return [&env, index] { env.GetSkeletonManager()->RemoveRemoveListener(index); };
        }
    }
    // Reached only for a value outside the enum. The no-op remover lets callers call the result
    // without checking it.
    return [] {};
}

// Each case lets the trees go from inside a listener that fires during a call using them. It
// checks that the call still succeeds, that OpenActionLib answers false there, and that the trees
// work normally afterwards.
TEST_F(ActionTreeListenerHostTest, TheTreesInUseStayWhenAListenerLetsThemGo) {
    enum class Use { LoadAction, QueuedLoadAction, ReleaseTrees, ReleaseTreeAction };
    enum class LetGo { ReleaseActionTrees, OpenActionLib };
    struct Case {
        const char* what;
        TreeListener listener;
        Use use;
        LetGo letGo;
    };
    const Case cases[] = {
        {"pool acquire, LoadAction, ReleaseActionTrees", TreeListener::PoolAcquire,
         Use::LoadAction, LetGo::ReleaseActionTrees},
        {"pool acquire, LoadAction, OpenActionLib", TreeListener::PoolAcquire, Use::LoadAction,
         LetGo::OpenActionLib},
        {"action create, LoadAction, ReleaseActionTrees", TreeListener::ActionCreate,
         Use::LoadAction, LetGo::ReleaseActionTrees},
        {"action create, LoadAction, OpenActionLib", TreeListener::ActionCreate, Use::LoadAction,
         LetGo::OpenActionLib},
        {"pool acquire, queued LoadAction, ReleaseActionTrees", TreeListener::PoolAcquire,
         Use::QueuedLoadAction, LetGo::ReleaseActionTrees},
        {"action create, queued LoadAction, OpenActionLib", TreeListener::ActionCreate,
         Use::QueuedLoadAction, LetGo::OpenActionLib},
        {"skeleton remove, ReleaseActionTrees, ReleaseActionTrees", TreeListener::SkeletonRemove,
         Use::ReleaseTrees, LetGo::ReleaseActionTrees},
        {"skeleton remove, ReleaseActionTrees, OpenActionLib", TreeListener::SkeletonRemove,
         Use::ReleaseTrees, LetGo::OpenActionLib},
        {"pool release, ReleaseTreeAction, ReleaseActionTrees", TreeListener::PoolRelease,
         Use::ReleaseTreeAction, LetGo::ReleaseActionTrees},
        {"pool release, ReleaseTreeAction, OpenActionLib", TreeListener::PoolRelease,
         Use::ReleaseTreeAction, LetGo::OpenActionLib},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case starts from freshly opened trees, whatever the previous case did to them.
        ASSERT_TRUE(Render()->OpenActionLib("actions.xml"));
        ZelI::IActor* actor = CreateRecipeActor();
        ASSERT_NE(actor, nullptr);
        // ReleaseTreeAction needs an action to give back. So walk is loaded here, before the
        // listener exists, and this load does not fire it.
        if (c.use == Use::ReleaseTreeAction) {
            ASSERT_TRUE(Render()->LoadAction("walk", actor));
        }
        if (c.use == Use::ReleaseTrees) {
            // Only the trees hold the figures' skeletons, so they go with the trees.
            actor->Release();
            actor = nullptr;
        }
        bool nested = false;
        // nested is set only on the OpenActionLib path, so on the ReleaseActionTrees path it stays
        // false and the check below holds trivially.
        call_ = [&] {
            if (c.letGo == LetGo::OpenActionLib)
                nested = Render()->OpenActionLib("actions.xml");
            else
                Env()->ReleaseActionTrees();
        };
        // The listener is added only now, so that only the call in the switch below can fire it.
        const std::function<void()> remove = AddTreeListener(*Env(), c.listener);
        switch (c.use) {
            case Use::LoadAction:
                EXPECT_TRUE(Render()->LoadAction("walk", actor));
                break;
            case Use::QueuedLoadAction:
                Queued(true);
                EXPECT_TRUE(Render()->LoadAction("walk", actor));
                Queued(false);
                break;
            case Use::ReleaseTrees:
                Env()->ReleaseActionTrees();
                break;
            case Use::ReleaseTreeAction:
                EXPECT_TRUE(Render()->ReleaseTreeAction("walk", actor));
                break;
        }
        // The listener is removed before the checks, so the later OpenActionLib and the idle load
        // run without it.
        remove();
        EXPECT_FALSE(call_) << "the listener was told";
        EXPECT_FALSE(nested) << "the trees in use are not read anew";
        // The slot is cleared even when the check above failed. Otherwise a lambda still holding
        // references to this iteration's c and nested would be carried into the next case.
        call_ = nullptr;
        if (c.use == Use::LoadAction || c.use == Use::QueuedLoadAction) {
            EXPECT_NE(Render()->GetTreeItemActionByName("walk", actor), nullptr)
                << "the tree read keeps the action it read";
        }
        // The trees answer as before once the call is over.
        ASSERT_TRUE(Render()->OpenActionLib("actions.xml"));
        // In the ReleaseTrees cases the actor was released before the call, so a new one is made
        // for the follow-up load.
        if (!actor)
            actor = CreateRecipeActor();
        ASSERT_NE(actor, nullptr);
        EXPECT_TRUE(Render()->LoadAction("idle", actor));
        EXPECT_NE(Render()->GetTreeItemActionByName("idle", actor), nullptr);
        actor->Release();
    }
}

// The listener repeats the outer load from inside it: LoadAction through the trees, or AddAction
// through the shared manager. Both calls must succeed, yet the pool's in-use count may grow by
// only one.
TEST_F(ActionTreeListenerHostTest, AnActionLoadedAgainFromAListenerIsMadeOnce) {
    struct Case {
        const char* what;
        TreeListener listener;
        bool shared;
    };
    const Case cases[] = {
        {"LoadAction from the pool's acquire listener", TreeListener::PoolAcquire, false},
        {"LoadAction from the action manager's create listener", TreeListener::ActionCreate,
         false},
        {"AddAction from the pool's acquire listener", TreeListener::PoolAcquire, true},
        {"AddAction from the action manager's create listener", TreeListener::ActionCreate, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(Render()->OpenActionLib("actions.xml"));
        ZelI::IActor* actor = CreateRecipeActor();
        ASSERT_NE(actor, nullptr);
        ZelI::ISharedActionManager* shared = Render()->GetSharedActionManager();
        ASSERT_NE(shared, nullptr);
        // The same lambda serves the outer call and the nested one, so both ask for the same
        // action by the same route. The shared route names the file "walk.ac6" and the tree route
        // names the item "walk".
        const auto load = [&] {
            return c.shared ? shared->AddAction(actor, "walk.ac6", false)
                            : Render()->LoadAction("walk", actor);
        };
        bool nested = false;
        call_ = [&] { nested = load(); };
        // Taken before the listener is added and before any load. For example, a before of 3 must
        // read 4 after both calls and 3 again after the release.
        const std::uint32_t before = ActionsInUse();
        const std::function<void()> remove = AddTreeListener(*Env(), c.listener);
        EXPECT_TRUE(load()) << "the outer call";
        remove();
        EXPECT_FALSE(call_) << "the listener was told";
        call_ = nullptr;
        EXPECT_TRUE(nested) << "the call from the listener";
        EXPECT_EQ(ActionsInUse(), before + 1) << "one action made";
        if (c.shared) {
            EXPECT_EQ(shared->GetActionCount(actor), 1u);
            EXPECT_NE(shared->GetActionByName(actor, "walk.ac6"), nullptr);
            // Each action is given back by the route that loaded it, so the in-use count can
            // return to before.
            shared->ReleaseSet(actor);
        } else {
            EXPECT_NE(Render()->GetTreeItemActionByName("walk", actor), nullptr);
            EXPECT_TRUE(Render()->ReleaseTreeAction("walk", actor));
        }
        EXPECT_EQ(ActionsInUse(), before) << "the one action went back";
        actor->Release();
    }
}

}  // namespace
}  // namespace ZelTest
