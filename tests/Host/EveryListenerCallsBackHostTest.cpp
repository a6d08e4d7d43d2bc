// A host tool's listeners on every list the global environment offers (each resource manager's
// create and remove lists, each object factory's acquire, release and destroy lists) that call
// the library back while they are told: unload what they are told of, collect the unused
// resources, grow the list telling them, take themselves off it. The host's ordinary work (a
// textured model, a character, a level, a light, drawn and let go) goes on, the library stays
// whole, and a listener taken off hears nothing more.
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Interface/IActor.h"
#include "Interface/ILevel.h"
#include "Interface/ILight.h"
#include "Interface/IModel.h"
#include "Interface/IResInfo.h"
#include "Interface/IResList.h"
#include "tests/Host/ToolFactoryFixture.h"

namespace ZelTest {
namespace {

// What a listener does when it is told.
enum class Reply {
    UnloadWhatItIsToldOf,  // every call: the resource's own manager unloads the name
    Collect,               // the first call: the environment collects the unused resources
    GrowTheList,           // the first call: sixteen more listeners on the same list
    TakeItselfOff,         // the first call: the listener leaves the list
    MakeAndDropAModel,     // the first call: a model of its own, made and released
    UnloadEverything,      // the first call: the manager unloads every resource it lists
    ReleaseAllEntities,    // the first call: every entity of the scene goes
    ResetTheDevice,        // the first call: the device lost and reset through the environment
    QueuedMode,            // the first call: queued mode switched on
    DeleteTheRenderer,     // the first call: the renderer goes
};

struct ReplyLog {
    std::function<void(const char*)> reply;
    int calls = 0;
    int laterCalls = 0;  // calls of the listeners added from inside a call
};
// One log per list, the listener of list n reaching log n.
constexpr std::size_t kMaxLists = 96;
std::array<ReplyLog, kMaxLists>* g_replies = nullptr;

template <std::size_t N>
void ReplyToResource(const char* name, std::uint32_t) {
    if (!g_replies)
        return;
    ReplyLog& log = (*g_replies)[N];
    ++log.calls;
    if (log.reply)
        log.reply(name);
}
template <std::size_t N>
void ReplyToInstance(void*, std::uint32_t) {
    ReplyToResource<N>(nullptr, 0);
}
template <std::size_t N>
void CountResourceCall(const char*, std::uint32_t) {
    if (g_replies)
        ++(*g_replies)[N].laterCalls;
}
template <std::size_t N>
void CountInstanceCall(void*, std::uint32_t) {
    CountResourceCall<N>(nullptr, 0);
}
template <template <std::size_t> class F, std::size_t... I>
constexpr auto Table(std::index_sequence<I...>) {
    return std::array{F<I>::value...};
}
template <std::size_t N>
struct ResourceReplyOf {
    static constexpr ZelI::IResMngProxy::ResourceListener value = &ReplyToResource<N>;
};
template <std::size_t N>
struct ResourceCountOf {
    static constexpr ZelI::IResMngProxy::ResourceListener value = &CountResourceCall<N>;
};
template <std::size_t N>
struct InstanceReplyOf {
    static constexpr ZelI::IInsFactoryProxy::InstanceListener value = &ReplyToInstance<N>;
};
template <std::size_t N>
struct InstanceCountOf {
    static constexpr ZelI::IInsFactoryProxy::InstanceListener value = &CountInstanceCall<N>;
};
constexpr auto kResourceReplies = Table<ResourceReplyOf>(std::make_index_sequence<kMaxLists>{});
constexpr auto kResourceCounts = Table<ResourceCountOf>(std::make_index_sequence<kMaxLists>{});
constexpr auto kInstanceReplies = Table<InstanceReplyOf>(std::make_index_sequence<kMaxLists>{});
constexpr auto kInstanceCounts = Table<InstanceCountOf>(std::make_index_sequence<kMaxLists>{});

// What an Add answers for a listener it did not store.
constexpr std::uint32_t kNoEntry = 0xFFFFFFFFu;

// One list of one manager or factory: how a listener goes on and comes off it.
struct List {
    std::string name;
    std::function<std::uint32_t(bool counting)> add;  // the listener of this list's log
    std::function<void(std::uint32_t)> remove;
    ZelI::IResMngProxy* manager;  // null for a factory's list
};

// The lists of one proxy, each (what, add, remove) a list whose listeners reach the logs from the
// next free one on.
template <class Proxy, class Kinds, class Listeners>
void AddListsOf(std::vector<List>& lists, const char* name, Proxy* p, const Kinds& kinds,
                const Listeners& replies, const Listeners& counts, ZelI::IResMngProxy* manager) {
    for (const auto& l : kinds) {
        const std::size_t n = lists.size();
        lists.push_back({std::string(name) + l.what,
                         [p, n, add = l.add, &replies, &counts](bool c) {
                             return (p->*add)(c ? counts[n] : replies[n]);
                         },
                         [p, remove = l.remove](std::uint32_t i) { (p->*remove)(i); }, manager});
    }
}

class EveryListenerCallsBackTest : public ToolFactoryTest {
protected:
    EveryListenerCallsBackTest() {
        WriteActorRecipe();
        SetView({.eye = {0.0f, 2.0f, -6.0f}});
    }
    ~EveryListenerCallsBackTest() override { g_replies = nullptr; }

    std::vector<List> Lists() {
        std::vector<List> lists;
        const struct {
            const char* name;
            ResGetter get;
        } managers[] = {
            {"materials", &ZelI::IGlobalEnvironment::GetMaterialManager},
            {"textures", &ZelI::IGlobalEnvironment::GetTextureManager},
            {"render targets", &ZelI::IGlobalEnvironment::GetRenderTargetManager},
            {"actions", &ZelI::IGlobalEnvironment::GetActionManager},
            {"animations", &ZelI::IGlobalEnvironment::GetAnimationManager},
            {"programs", &ZelI::IGlobalEnvironment::GetGpuProgramManager},
            {"geometries", &ZelI::IGlobalEnvironment::GetGeometryManager},
            {"images", &ZelI::IGlobalEnvironment::GetImageManager},
            {"documents", &ZelI::IGlobalEnvironment::GetXmlManager},
            {"skeletons", &ZelI::IGlobalEnvironment::GetSkeletonManager},
        };
        using ResAdd = std::uint32_t (ZelI::IResMngProxy::*)(ZelI::IResMngProxy::ResourceListener);
        using ResRemove = void (ZelI::IResMngProxy::*)(std::uint32_t);
        const struct {
            const char* what;
            ResAdd add;
            ResRemove remove;
        } resourceLists[] = {
            {" created", &ZelI::IResMngProxy::AddCreateListener,
             &ZelI::IResMngProxy::RemoveCreateListener},
            {" removed", &ZelI::IResMngProxy::AddRemoveListener,
             &ZelI::IResMngProxy::RemoveRemoveListener},
        };
        for (const auto& m : managers) {
            ZelI::IResMngProxy* p = (Env()->*m.get)();
            if (!p) {
                ADD_FAILURE() << m.name << ": no proxy";
                continue;
            }
            AddListsOf(lists, m.name, p, resourceLists, kResourceReplies, kResourceCounts, p);
        }
        const struct {
            const char* name;
            InsGetter get;
        } factories[] = {
            {"scene nodes", &ZelI::IGlobalEnvironment::GetSceneNodeFactory},
            {"entities", &ZelI::IGlobalEnvironment::GetEntityFactory},
            {"sub-entities", &ZelI::IGlobalEnvironment::GetSubEntityFactory},
            {"bones", &ZelI::IGlobalEnvironment::GetBoneFactory},
            {"simplified levels", &ZelI::IGlobalEnvironment::GetSimpLevelFactory},
            {"action instances", &ZelI::IGlobalEnvironment::GetActionFactory},
            {"particles", &ZelI::IGlobalEnvironment::GetParticleFactory},
            {"particle instances", &ZelI::IGlobalEnvironment::GetParticleInstanceFactory},
            {"scene registry", &ZelI::IGlobalEnvironment::GetSceneManager},
            {"levels", &ZelI::IGlobalEnvironment::GetLevelFactory},
            {"skeletal models", &ZelI::IGlobalEnvironment::GetSkeletonModelFactory},
            {"actors", &ZelI::IGlobalEnvironment::GetActorFactory},
            {"new actors", &ZelI::IGlobalEnvironment::GetNewActorFactory},
            {"deformed models", &ZelI::IGlobalEnvironment::GetDeformedModelFactory},
            {"billboards", &ZelI::IGlobalEnvironment::GetBillBoardFactory},
            {"lights", &ZelI::IGlobalEnvironment::GetLightFactory},
        };
        using InsAdd =
            std::uint32_t (ZelI::IInsFactoryProxy::*)(ZelI::IInsFactoryProxy::InstanceListener);
        using InsRemove = void (ZelI::IInsFactoryProxy::*)(std::uint32_t);
        const struct {
            const char* what;
            InsAdd add;
            InsRemove remove;
        } instanceLists[] = {
            {" acquired", &ZelI::IInsFactoryProxy::AddAcquireListener,
             &ZelI::IInsFactoryProxy::RemoveAcquireListener},
            {" released", &ZelI::IInsFactoryProxy::AddReleaseListener,
             &ZelI::IInsFactoryProxy::RemoveReleaseListener},
            {" destroyed", &ZelI::IInsFactoryProxy::AddDestroyListener,
             &ZelI::IInsFactoryProxy::RemoveDestroyListener},
        };
        for (const auto& f : factories) {
            ZelI::IInsFactoryProxy* p = (Env()->*f.get)();
            if (!p) {
                ADD_FAILURE() << f.name << ": no proxy";
                continue;
            }
            AddListsOf(lists, f.name, p, instanceLists, kInstanceReplies, kInstanceCounts, nullptr);
        }
        return lists;
    }

    // The host's ordinary work: a textured model, a character and a level made, a light over
    // them, one frame drawn, all of it let go and the unused resources collected.
    // Only the render interface the host holds: a listener may have deleted the renderer.
    void HostWork() {
        ZelI::IRender* r = host_;
        r->DoCommand(17, queued_ ? "true" : "false", 0, nullptr, 0);
        ZelI::IModel* model = r->CreateModel(kTexturedCube, 0);
        ZelI::IActor* actor = r->CreateActor(
            (std::filesystem::current_path() / "actor.act").string().c_str(), 0, 0);
        if (actor) {
            actor->SetBodyPart(0, "part0.bp3");
        }
        ZelI::ILevel* level = r->CreateAndLoadLevel(kLevel);
        ZelI::ILight* light = r->CreateLight(0);
        if (!deleted_) {
            EXPECT_NE(model, nullptr);
            EXPECT_NE(actor, nullptr);
            EXPECT_NE(level, nullptr);
            EXPECT_NE(light, nullptr);
        }
        r->FrameBegin();
        r->Clear();
        for (ZelI::ILight* pipe : {static_cast<ZelI::ILight*>(nullptr), light}) {
            r->PushNewPipe(pipe ? 2 : 0, reinterpret_cast<std::intptr_t>(pipe), 0, 0, 0);
            if (model) {
                r->PushToPipe(model);
            }
            if (actor) {
                r->PushToPipe(actor);
            }
            r->ProcessCurrentPipe();
            r->RenderPushedPipes();
            r->CleanPushedObjsAndSubModels();
        }
        r->RenderTransparentPipeline();
        r->ClearTransparentPipeline();
        r->FrameEnd();
        r->SwapBuffer();
        for (ZelI::IObject* o : std::initializer_list<ZelI::IObject*>{model, actor, level, light})
            if (o)
                o->Release();
        r->FrameBegin();
        r->FrameEnd();
        r->SwapBuffer();
        r->CollectResources();
        while (!deleted_ && r->GetWorkerTaskCount(0) > 0) r->WaitForIOTasks(0);
        r->DoCommand(17, queued_ ? "true" : "false", 0, nullptr, 0);
    }

    ZelI::IRender* host_ = Render();
    bool deleted_ = false;
    bool queued_ = false;
};

// Every list at once, each listener replying the same way: the host's work goes on, and once the
// listeners are taken off, none of them (nor those they added) is told of the same work again.
TEST_F(EveryListenerCallsBackTest, EveryListMayBeCalledBackFromItsListeners) {
    const std::vector<List> lists = Lists();
    ASSERT_LE(lists.size(), kMaxLists);
    const struct {
        const char* name;
        Reply reply;
    } replies[] = {
        {"unload what it is told of", Reply::UnloadWhatItIsToldOf},
        {"collect", Reply::Collect},
        {"grow the list", Reply::GrowTheList},
        {"take itself off", Reply::TakeItselfOff},
        {"make and drop a model", Reply::MakeAndDropAModel},
        {"unload everything listed", Reply::UnloadEverything},
        {"release every entity", Reply::ReleaseAllEntities},
        {"reset the device", Reply::ResetTheDevice},
        {"queued mode", Reply::QueuedMode},
        {"delete the renderer", Reply::DeleteTheRenderer},  // last: no renderer after it
    };
    for (const bool queued : {false, true})
    for (const auto& r : replies) {
        if (r.reply == Reply::DeleteTheRenderer && !queued) {
            continue;  // the renderer goes once, at the very end
        }
        SCOPED_TRACE(std::string(queued ? "queued: " : "direct: ") + r.name);
        queued_ = queued;
        std::array<ReplyLog, kMaxLists> logs;
        std::vector<std::uint32_t> own(lists.size());
        std::vector<std::vector<std::uint32_t>> added(lists.size());
        for (std::size_t n = 0; n < lists.size(); ++n) {
            const List& list = lists[n];
            ReplyLog& log = logs[n];
            logs[n].reply = [&, n](const char* name) {
                const bool first = log.calls == 1;
                switch (r.reply) {
                    case Reply::UnloadWhatItIsToldOf:
                        if (list.manager && name) {
                            list.manager->Unload(name);
                        }
                        break;
                    case Reply::Collect:
                        if (first) {
                            Env()->CollectResources();
                        }
                        break;
                    case Reply::GrowTheList:
                        if (first) {
                            for (int i = 0; i < 16; ++i) added[n].push_back(list.add(true));
                        }
                        break;
                    case Reply::TakeItselfOff:
                        if (first) {
                            list.remove(own[n]);
                        }
                        break;
                    case Reply::MakeAndDropAModel:
                        if (first) {
                            if (ZelI::IModel* m = Render()->CreateModel(kCube, 0)) {
                                m->Release();
                            }
                        }
                        break;
                    case Reply::UnloadEverything:
                        if (first && list.manager) {
                            std::vector<std::string> names;
                            if (ZelI::IResList* all = list.manager->GetResList()) {
                                for (std::uint32_t i = 0; i < all->GetCount(); ++i)
                                    if (ZelI::IResInfo* info = all->GetAt(i))
                                        names.emplace_back(info->GetName());
                            }
                            for (const std::string& each : names) list.manager->Unload(each.c_str());
                        }
                        break;
                    case Reply::ReleaseAllEntities:
                        if (first) {
                            host_->ReleaseAllEntities();
                        }
                        break;
                    case Reply::ResetTheDevice:
                        if (first) {
                            Env()->OnLostDevice();
                            Env()->OnResetDevice();
                        }
                        break;
                    case Reply::QueuedMode:
                        if (first) {
                            host_->DoCommand(17, "true", 0, nullptr, 0);
                        }
                        break;
                    case Reply::DeleteTheRenderer:
                        if (first && !deleted_) {
                            deleted_ = true;
                            DeleteRenderer();
                        }
                        break;
                }
            };
        }
        g_replies = &logs;
        for (std::size_t n = 0; n < lists.size(); ++n) own[n] = lists[n].add(false);
        HostWork();
        for (std::size_t n = 0; n < lists.size(); ++n) {
            if (r.reply == Reply::TakeItselfOff) {
                EXPECT_LE(logs[n].calls, 1) << lists[n].name;
            }
            lists[n].remove(own[n]);
            for (const std::uint32_t i : added[n]) lists[n].remove(i);
        }
        std::vector<int> heard(lists.size());
        for (std::size_t n = 0; n < lists.size(); ++n)
            heard[n] = logs[n].calls + logs[n].laterCalls;
        HostWork();
        for (std::size_t n = 0; n < lists.size(); ++n) {
            EXPECT_EQ(logs[n].calls + logs[n].laterCalls, heard[n])
                << lists[n].name << ": told after it was taken off";
        }
        g_replies = nullptr;
    }
}

// The entries of every list as the headers describe them: a listener goes into the first empty
// entry, an entry emptied keeps the indices of the others, and a null listener is not stored.
TEST_F(EveryListenerCallsBackTest, EveryListFillsItsFirstEmptyEntry) {
    std::array<ReplyLog, kMaxLists> logs;
    g_replies = &logs;
    const std::vector<List> lists = Lists();
    for (std::size_t n = 0; n < lists.size(); ++n) {
        const List& list = lists[n];
        SCOPED_TRACE(list.name);
        const std::uint32_t a = list.add(true);
        const std::uint32_t b = list.add(true);
        if (a == kNoEntry && b == kNoEntry) {
            continue;  // a list the factory does not keep (the scene's registry has no release list)
        }
        EXPECT_NE(a, b);
        list.remove(a);
        EXPECT_EQ(list.add(true), a) << "the emptied entry is filled first";
        list.remove(a);
        list.remove(b);
    }
    g_replies = nullptr;
}

// A listener told while a model's own material libraries load (of a material, texture, image or
// program the model's load makes) that lets every entity go: the model in the making stays, in
// both modes, and CreateModel answers it bound, as it answers when nobody listens.
TEST_F(EveryListenerCallsBackTest, AModelsOwnLoadOutlivesAListenerReleasingEveryEntity) {
    const struct {
        const char* name;
        ResGetter get;
    } managers[] = {
        {"materials", &ZelI::IGlobalEnvironment::GetMaterialManager},
        {"textures", &ZelI::IGlobalEnvironment::GetTextureManager},
        {"images", &ZelI::IGlobalEnvironment::GetImageManager},
        {"programs", &ZelI::IGlobalEnvironment::GetGpuProgramManager},
    };
    for (const auto& m : managers) {
        for (const bool queued : {false, true}) {
            SCOPED_TRACE(std::string(m.name) + (queued ? ", queued" : ", direct"));
            ZelI::IResMngProxy* manager = (Env()->*m.get)();
            ASSERT_NE(manager, nullptr);
            std::array<ReplyLog, kMaxLists> logs;
            g_replies = &logs;
            host_->DoCommand(17, queued ? "true" : "false", 0, nullptr, 0);
            logs[0].reply = [&](const char*) {
                if (logs[0].calls == 1) {
                    host_->ReleaseAllEntities();
                }
            };
            const std::uint32_t own = manager->AddCreateListener(kResourceReplies[0]);
            ZelI::IModel* model = host_->CreateModel(kTexturedCube, 0);
            manager->RemoveCreateListener(own);
            g_replies = nullptr;
            EXPECT_GE(logs[0].calls, 1);
            EXPECT_NE(model, nullptr);
            if (model) {
                EXPECT_TRUE(model->IsValid());
                model->Release();
            }
            while (host_->GetWorkerTaskCount(0) > 0) host_->WaitForIOTasks(0);
            host_->CollectResources();
        }
    }
}

}  // namespace
}  // namespace ZelTest
