// Host listeners that call the library back while it tells them: a listener that adds listeners
// to the list that is telling it, one that unloads what it is told of, one that unloads other
// resources while a manager collects, one that dresses the character whose part is being put on.
// The library stays whole and the host's calls answer.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Core/XMLManager.h"
#include "Interface/IActor.h"
#include "Interface/IGlobalEnvironment.h"
#include "Interface/IHardWareResMngProxy.h"
#include "Interface/IInsFactoryProxy.h"
#include "Interface/IModel.h"
#include "Interface/IProxyFactory.h"
#include "Interface/IResInfo.h"
#include "Interface/IResList.h"
#include "Interface/IResMngProxy.h"
#include "Interface/ZelEngine.h"
#include "modelgen/ActorRecipe.h"
#include "tests/Host/ToolFactoryFixture.h"

namespace ZelTest {
namespace {

constexpr const char* kOtherCube = "../resources/models/glass_cube.dm3";

// What the listeners of one test do and saw. Plain function listeners reach it through here.
struct ListenerState {
    std::function<void()> onFirstCall;  // run once, from inside the first call
    std::function<void(const std::string&)> onName;  // run from every resource call
    int calls = 0;
    int laterCalls = 0;  // calls of the listeners added from inside a call
    std::vector<std::string> names;
};
ListenerState* g_state = nullptr;

void Told() {
    if (g_state->calls++ == 0 && g_state->onFirstCall)
        g_state->onFirstCall();
}
void OnResource(const char* name, std::uint32_t) {
    g_state->names.push_back(name ? name : "");
    Told();
    if (g_state->onName)
        g_state->onName(name ? name : "");
}
void OnInstance(void*, std::uint32_t) {
    Told();
}
void CountResource(const char*, std::uint32_t) {
    ++g_state->laterCalls;
}
void CountInstance(void*, std::uint32_t) {
    ++g_state->laterCalls;
}

class HostListenerReentryTest : public ToolFactoryTest {
protected:
    HostListenerReentryTest() { g_state = &state_; }
    ~HostListenerReentryTest() override { g_state = nullptr; }

    // An XML document the library reads and keeps, unused, as a model description's load leaves
    // it (the host's own shader-library check lets go of what it read).
    void ReadDocument(const std::string& name) {
        std::ofstream(name, std::ios::binary) << "<SHADERLIB><SHADER/></SHADERLIB>\n";
        G()->GetXMLManager()->Load(name);
    }

    ListenerState state_;
};

struct ListCase {
    ListenedList list;
    const char* model;  // what the host creates
};

class HostListenerListTest : public HostListenerReentryTest,
                             public ::testing::WithParamInterface<ListCase> {};

// A listener that, told for the first time, adds listeners to the very list telling it (enough to
// make the list grow and move) while a second listener waits its turn after it. The model loads,
// both are told, and those added hear from later events on; once all are removed, nobody is told.
TEST_P(HostListenerListTest, AListenerMayAddListenersToTheListTellingIt) {
    const ListCase& c = GetParam();
    ZelI::IResMngProxy* manager = ManagerOf(c.list);
    ZelI::IInsFactoryProxy* factory = PoolOf(c.list);
    ASSERT_TRUE(manager || factory);
    const auto add = [&](bool adding) {
        if (manager)
            return manager->AddCreateListener(adding ? &OnResource : &CountResource);
        return factory->AddAcquireListener(adding ? &OnInstance : &CountInstance);
    };
    const auto remove = [&](std::uint32_t index) {
        manager ? manager->RemoveCreateListener(index) : factory->RemoveAcquireListener(index);
    };
    std::vector<std::uint32_t> added;
    state_.onFirstCall = [&] {
        for (int i = 0; i < 16; ++i) added.push_back(add(false));
    };
    added.push_back(add(true));
    added.push_back(add(false));
    ZelI::IModel* model = Render()->CreateModel(c.model, 0);
    ASSERT_NE(model, nullptr);
    EXPECT_GE(state_.calls, 1);
    EXPECT_GE(state_.laterCalls, state_.calls);  // the waiting one heard each event
    EXPECT_EQ(added.size(), 18u);
    PipeFrame([&] { Render()->PushToPipe(model); });
    model->Release();
    for (std::uint32_t index : added) remove(index);
    const int heard = state_.calls + state_.laterCalls;
    ZelI::IModel* again = Render()->CreateModel(kOtherCube, 0);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(state_.calls + state_.laterCalls, heard);
    again->Release();
}

INSTANTIATE_TEST_SUITE_P(
    Lists, HostListenerListTest,
    ::testing::Values(
        ListCase{{"GeometryCreated", &ZelI::IGlobalEnvironment::GetGeometryManager, nullptr},
                 kCube},
        ListCase{{"TexturesCreated", &ZelI::IGlobalEnvironment::GetTextureManager, nullptr},
                 kTexturedCube},
        ListCase{{"EntitiesAcquired", nullptr, &ZelI::IGlobalEnvironment::GetEntityFactory}, kCube},
        ListCase{{"SubEntitiesAcquired", nullptr, &ZelI::IGlobalEnvironment::GetSubEntityFactory},
                 kCube}),
    [](const ::testing::TestParamInfo<ListCase>& info) {
        return std::string(info.param.list.name);
    });

// A listener that removes itself and the listener after it while told: the removed one is not
// called any more, from this event on.
TEST_F(HostListenerReentryTest, AListenerRemovedWhileTheListIsToldIsNotCalled) {
    ZelI::IResMngProxy* geometry = Env()->GetGeometryManager();
    std::uint32_t first = 0, second = 0;
    state_.onFirstCall = [&] {
        geometry->RemoveCreateListener(first);
        geometry->RemoveCreateListener(second);
    };
    first = geometry->AddCreateListener(&OnResource);
    second = geometry->AddCreateListener(&CountResource);
    ZelI::IModel* model = Render()->CreateModel(kCube, 0);
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(state_.calls, 1);
    EXPECT_EQ(state_.laterCalls, 0);
    model->Release();
}

// The same on a remove list, told by each road by which a document goes: an unload by name and a
// collection of the unused resources.
TEST_F(HostListenerReentryTest, ARemoveListenerRemovedWhileTheListIsToldIsNotCalled) {
    ZelI::IResMngProxy* documents = Env()->GetXmlManager();
    const struct {
        const char* road;
        std::function<void()> unload;
    } rows[] = {
        {"unload by name", [&] { EXPECT_TRUE(documents->Unload("library.xml")); }},
        {"collection", [&] { Render()->CollectResources(); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.road);
        state_ = ListenerState();
        ReadDocument("library.xml");
        std::uint32_t first = 0, second = 0;
        state_.onFirstCall = [&] {
            documents->RemoveRemoveListener(first);
            documents->RemoveRemoveListener(second);
        };
        first = documents->AddRemoveListener(&OnResource);
        second = documents->AddRemoveListener(&CountResource);
        row.unload();
        EXPECT_FALSE(documents->Exists("library.xml"));
        EXPECT_EQ(state_.calls, 1);
        EXPECT_EQ(state_.laterCalls, 0);
        documents->RemoveRemoveListener(first);
        documents->RemoveRemoveListener(second);
    }
}

// A create listener that unloads the resource it is told of: the resource is in the making and
// the unload is refused, so the library goes on with a live resource.
TEST_F(HostListenerReentryTest, ACreateListenerCannotUnloadTheResourceInTheMaking) {
    ZelI::IResMngProxy* documents = Env()->GetXmlManager();
    std::vector<bool> unloaded;
    state_.onName = [&](const std::string& name) {
        unloaded.push_back(documents->Unload(name.c_str()));
    };
    const std::uint32_t index = documents->AddCreateListener(&OnResource);
    ReadDocument("library.xml");
    documents->RemoveCreateListener(index);
    ASSERT_EQ(unloaded.size(), 1u);
    EXPECT_FALSE(unloaded[0]);
    EXPECT_TRUE(documents->Exists("library.xml"));
    // Told of nothing, the host may unload it now that nobody uses it.
    EXPECT_TRUE(documents->Unload("library.xml"));
    EXPECT_FALSE(documents->Exists("library.xml"));
}

// While the resources are collected, a remove listener told of one of the host's unused documents
// unloads the host's others: each gathered document is looked at again before it moves, so none is
// touched after its unload, and all of them go.
TEST_F(HostListenerReentryTest, ARemoveListenerMayUnloadOtherDocumentsDuringTheCollection) {
    ZelI::IResMngProxy* documents = Env()->GetXmlManager();
    const std::vector<std::string> names = {"a.xml", "b.xml", "c.xml", "d.xml"};
    for (const std::string& name : names) ReadDocument(name);
    for (const std::string& name : names) ASSERT_TRUE(documents->Exists(name.c_str())) << name;
    std::vector<std::string> unloaded;
    bool done = false;
    state_.onName = [&](const std::string& told) {
        if (done || std::find(names.begin(), names.end(), told) == names.end())
            return;
        done = true;
        for (const std::string& name : names)
            if (name != told && documents->Unload(name.c_str()))
                unloaded.push_back(name);
    };
    const std::uint32_t index = documents->AddRemoveListener(&OnResource);
    Render()->CollectResources();
    documents->RemoveRemoveListener(index);
    EXPECT_EQ(unloaded.size(), names.size() - 1);

    for (const std::string& name : names) EXPECT_FALSE(documents->Exists(name.c_str())) << name;
}

// While the unused buffers are collected, a buffer release listener collects again or releases
// the host's other model: each buffer goes once, the listener is told once for each, and the
// buffer lists end as they were before the models.
TEST_F(HostListenerReentryTest, ABufferReleaseListenerMayCollectOrReleaseWhileTheBuffersGo) {
    ZelI::IModel* other = nullptr;
    struct Case {
        const char* name;
        std::function<void()> inside;
    };
    const Case cases[] = {
        {"collects", [this] { Render()->CollectResources(); }},
        {"collects through the environment", [this] { Env()->CollectResources(); }},
        {"releases the other model",
         [this, &other] {
             std::exchange(other, nullptr)->Release();
             Render()->CollectResources();
         }},
        {"releases every entity", [this] { Render()->ReleaseAllEntities(); }},
    };
    ZelI::IHardWareResMngProxy* buffers[] = {Env()->GetVertexBufferManager(),
                                             Env()->GetIndexBufferManager()};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Render()->CollectResources();
        std::uint32_t before = 0;
        for (ZelI::IHardWareResMngProxy* list : buffers) before += list->GetResList()->GetCount();
        ZelI::IModel* model = Render()->CreateModel(kCube, 0);
        other = Render()->CreateModel(kOtherCube, 0);
        ASSERT_NE(model, nullptr);
        ASSERT_NE(other, nullptr);
        std::uint32_t made = 0;
        for (ZelI::IHardWareResMngProxy* list : buffers) made += list->GetResList()->GetCount();
        ASSERT_GT(made, before);
        state_ = ListenerState{};
        state_.onFirstCall = c.inside;
        std::uint32_t indices[2] = {};
        for (int k = 0; k < 2; ++k) indices[k] = buffers[k]->AddReleaseListener(&OnInstance);
        model->Release();
        if (other) {
            other->Release();
            other = nullptr;
        }
        Render()->CollectResources();
        for (int k = 0; k < 2; ++k) buffers[k]->RemoveReleaseListener(indices[k]);
        std::uint32_t after = 0;
        for (ZelI::IHardWareResMngProxy* list : buffers) after += list->GetResList()->GetCount();
        EXPECT_EQ(after, before);
        EXPECT_EQ(std::uint32_t(state_.calls), made - before);
    }
}

// A buffer listener that, told of its first buffer, adds a listener to the list telling it: the
// one added hears from the next buffer on, as on every other list, so a listener that registers
// itself again whenever it is told cannot keep one creation telling it for ever.
TEST_F(HostListenerReentryTest, ABufferListenerAddedWhileTheListIsToldHearsFromTheNextBufferOn) {
    using Getter = ZelI::IHardWareResMngProxy* (ZelI::IGlobalEnvironment::*)();
    const struct {
        const char* list;
        Getter buffers;
    } cases[] = {{"vertex buffers", &ZelI::IGlobalEnvironment::GetVertexBufferManager},
                 {"index buffers", &ZelI::IGlobalEnvironment::GetIndexBufferManager}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list);
        ZelI::IHardWareResMngProxy* buffers = (Env()->*c.buffers)();
        state_ = ListenerState{};
        std::vector<std::uint32_t> added;
        state_.onFirstCall = [&] { added.push_back(buffers->AddCreateListener(&CountInstance)); };
        added.push_back(buffers->AddCreateListener(&OnInstance));
        ZelI::IModel* model = Render()->CreateModel(kCube, 0);
        ASSERT_NE(model, nullptr);
        ZelI::IModel* other = Render()->CreateModel(kOtherCube, 0);
        ASSERT_NE(other, nullptr);
        // The buffers are made when the models are first drawn.
        PipeFrame([&] {
            Render()->PushToPipe(model);
            Render()->PushToPipe(other);
        });
        for (std::uint32_t index : added) buffers->RemoveCreateListener(index);
        ASSERT_GE(state_.calls, 2);
        EXPECT_EQ(state_.laterCalls, state_.calls - 1);
        model->Release();
        other->Release();
    }
}

// A null listener is no registration: the index it answers is nobody's, so the host's removal of
// it leaves the listener registered after it in place.
TEST_F(HostListenerReentryTest, RemovingANullListenersIndexLeavesTheNextListenerRegistered) {
    ZelI::IResMngProxy* textures = Env()->GetTextureManager();
    ZelI::IInsFactoryProxy* entities = Env()->GetEntityFactory();
    const std::uint32_t nullTexture = textures->AddCreateListener(nullptr);
    const std::uint32_t nullEntity = entities->AddAcquireListener(nullptr);
    const std::uint32_t texture = textures->AddCreateListener(&OnResource);
    const std::uint32_t entity = entities->AddAcquireListener(&CountInstance);
    EXPECT_NE(nullTexture, texture);
    EXPECT_NE(nullEntity, entity);
    textures->RemoveCreateListener(nullTexture);
    entities->RemoveAcquireListener(nullEntity);
    ZelI::IModel* model = Render()->CreateModel(kTexturedCube, 0);
    ASSERT_NE(model, nullptr);
    EXPECT_GE(state_.calls, 1);       // textures made
    EXPECT_GE(state_.laterCalls, 1);  // entities handed out
    textures->RemoveCreateListener(texture);
    entities->RemoveAcquireListener(entity);
    model->Release();
}

// The same on the scene's own list of cameras and lights, whose two lists stand where the pools
// keep their acquire and destroy lists: the null listener's index removes nobody.
TEST_F(HostListenerReentryTest, RemovingANullListenersIndexLeavesTheScenesNextListenerRegistered) {
    using Add = std::uint32_t (ZelI::IInsFactoryProxy::*)(ZelI::IInsFactoryProxy::InstanceListener);
    using Remove = void (ZelI::IInsFactoryProxy::*)(std::uint32_t);
    const struct {
        const char* list;
        Add add;
        Remove remove;
    } rows[] = {
        {"made", &ZelI::IInsFactoryProxy::AddAcquireListener,
         &ZelI::IInsFactoryProxy::RemoveAcquireListener},
        {"gone", &ZelI::IInsFactoryProxy::AddDestroyListener,
         &ZelI::IInsFactoryProxy::RemoveDestroyListener},
    };
    ZelI::IInsFactoryProxy* scene = Env()->GetSceneManager();
    ASSERT_NE(scene, nullptr);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.list);
        state_.laterCalls = 0;
        const std::uint32_t none = (scene->*row.add)(nullptr);
        const std::uint32_t counting = (scene->*row.add)(&CountInstance);
        EXPECT_NE(none, counting);
        (scene->*row.remove)(none);
        ZelI::ILight* light = Render()->CreateLight(1);
        ASSERT_NE(light, nullptr);
        light->Release();
        EXPECT_EQ(state_.laterCalls, 1);
        (scene->*row.remove)(counting);
    }
}

// A pool the host keeps full: a release listener that makes a model for each one that goes.
// ReleaseAllEntities lets go of the models there when it began and ends; each model the listener
// made is the host's, live and drawn, until the host lets go of it.
std::vector<ZelI::IModel*>* g_replacements = nullptr;
ZelI::IRender* g_replacingRender = nullptr;
void MakeAReplacement(void*, std::uint32_t) {
    // Bounded, so that a release that never ends shows as a failure instead of a hang.
    if (g_replacements && g_replacements->size() < 64)
        g_replacements->push_back(g_replacingRender->CreateModel(kCube, 0));
}

TEST_F(HostListenerReentryTest, ReleaseAllEntitiesEndsWhenAListenerMakesAModelForEachOneGone) {
    using InsGetter = ZelI::IInsFactoryProxy* (ZelI::IGlobalEnvironment::*)();
    const struct {
        const char* what;
        InsGetter pool;
    } rows[] = {{"entity given back", &ZelI::IGlobalEnvironment::GetEntityFactory},
                {"piece given back", &ZelI::IGlobalEnvironment::GetSubEntityFactory}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        for (int i = 0; i < 3; ++i) ASSERT_NE(Render()->CreateModel(kCube, 0), nullptr);
        std::vector<ZelI::IModel*> made;
        g_replacements = &made;
        g_replacingRender = Render();
        ZelI::IInsFactoryProxy* pool = (Env()->*row.pool)();
        const std::uint32_t index = pool->AddReleaseListener(&MakeAReplacement);
        Render()->ReleaseAllEntities();
        pool->RemoveReleaseListener(index);
        g_replacements = nullptr;
        EXPECT_EQ(made.size(), 3u) << "one model for each of the three that went";
        for (ZelI::IModel* model : made) {
            ASSERT_NE(model, nullptr);
            EXPECT_TRUE(model->IsValid()) << "a model the host was answered was taken back";
            const ULONGLONG before = DrawCalls();
            PipeFrame([&] { Render()->PushToPipe(model); });
            EXPECT_GT(DrawCalls(), before);
        }
        Render()->ReleaseAllEntities();
        for (ZelI::IModel* model : made) EXPECT_FALSE(model && model->IsValid());
    }
}

// A remove listener that loads again and lets go of what it is told of, each time it is told: the
// release that began the collection ends (the passes it runs for the listeners' releases are
// bounded; the rest waits for the next pump), and once the listener is gone nothing stays.
std::string* g_toldName = nullptr;
int g_reloads = 0;
void LoadAndLetGoAgain(const char* name, std::uint32_t) {
    if (g_toldName && name)
        *g_toldName = name;
    // Bounded, so that a release that never ends shows as a failure instead of a hang.
    if (g_replacingRender && g_reloads < 64) {
        ++g_reloads;
        if (ZelI::IModel* model = g_replacingRender->CreateModel(kCube, 0))
            model->Release();
    }
}

TEST_F(HostListenerReentryTest, AReleaseEndsWhenARemoveListenerLoadsAgainWhatItIsToldOf) {
    ZelI::IResMngProxy* geometry = Env()->GetGeometryManager();
    ZelI::IModel* model = Render()->CreateModel(kCube, 0);
    ASSERT_NE(model, nullptr);
    std::string name;
    g_toldName = &name;
    g_replacingRender = Render();
    g_reloads = 0;
    const std::uint32_t index = geometry->AddRemoveListener(&LoadAndLetGoAgain);
    model->Release();
    EXPECT_GE(g_reloads, 1);
    EXPECT_LT(g_reloads, 64) << "the release went on while the listener reloaded";
    geometry->RemoveRemoveListener(index);
    g_replacingRender = nullptr;
    g_toldName = nullptr;
    DrainWorker(*Render());
    Render()->CollectResources();
    ASSERT_FALSE(name.empty());
    EXPECT_FALSE(geometry->Exists(name.c_str())) << "what the listener let go of stayed";
    ZelI::IModel* again = Render()->CreateModel(kCube, 0);
    ASSERT_NE(again, nullptr);
    const ULONGLONG before = DrawCalls();
    PipeFrame([&] { Render()->PushToPipe(again); });
    EXPECT_GT(DrawCalls(), before);
    again->Release();
}

// The materials the manager lists, by name.
std::vector<std::string> ListedNames(ZelI::IResMngProxy* manager) {
    std::vector<std::string> names;
    for (ZelI::IResList* list : {manager->GetResList(), manager->GetGarbageList()})
        for (std::uint32_t i = 0; list && i < list->GetCount(); ++i)
            if (ZelI::IResInfo* info = list->GetAt(i))
                names.push_back(info->GetName());
    std::sort(names.begin(), names.end());
    return names;
}

// A character put into one part, whose pieces take materials the part's load makes (a newer
// character's from the part's own description), while a listener told in the middle of it (of a
// piece handed out, of a material the description makes, of the program a material is given)
// puts the character into another part: once the character is released and the resources
// collected, the managers list the materials and programs they list after the same two parts
// put on one after the other; nothing either load made stays held.
TEST_F(HostListenerReentryTest, ACharacterDressedFromAListenerInsideItsPartLeavesNothingHeld) {
    WriteActorRecipe();
    struct Dressing {
        std::int32_t slot;
        const char* part;
    };
    // Each row dresses parts of its own, so that what their loads make is made anew.
    const struct {
        ListenedList list;
        bool newer;       // a newer character, else the first kind
        Dressing first;   // put on by the host
        Dressing inner;   // put on by the listener
    } rows[] = {
        {{"piece handed out", nullptr, &ZelI::IGlobalEnvironment::GetSubEntityFactory},
         true, {1, "part1.bp4"}, {2, "part2.bp4"}},
        {{"material made", &ZelI::IGlobalEnvironment::GetMaterialManager, nullptr},
         true, {6, "part6.bp4"}, {7, "part7.bp4"}},
        {{"program made", &ZelI::IGlobalEnvironment::GetGpuProgramManager, nullptr},
         false, {1, "part1.bp3"}, {2, "part1.bp3"}},
        {{"program made for a newer character", &ZelI::IGlobalEnvironment::GetGpuProgramManager,
          nullptr},
         true, {3, "part3.bp4"}, {4, "part3.bp4"}},
        {{"program made for a shared part", &ZelI::IGlobalEnvironment::GetGpuProgramManager,
          nullptr},
         false, {6, "part6.bp5"}, {7, "part6.bp5"}},
    };
    // The shared parts and their descriptions, in the folder beside the actor description's.
    const std::filesystem::path above = std::filesystem::current_path().parent_path();
    std::filesystem::create_directories(above / "newbpoutput");
    for (const ZelModelGen::RecipeFile& f : ZelModelGen::ActorBp5Files())
        ASSERT_TRUE(f.file.Save((above / f.name).string())) << f.name;
    ZelI::IResMngProxy* const managers[] = {Env()->GetMaterialManager(),
                                            Env()->GetGpuProgramManager()};
    const std::string actorFile = (std::filesystem::current_path() / "actor.act").string();
    // The two parts put on, the inner one from inside the first when a list is given; the
    // materials and programs listed once the character went and the resources were collected.
    const auto dress = [&](const auto& row, bool nested) {
        ZelI::IActor* actor = row.newer ? Render()->CreateNewActor(actorFile.c_str(), 0)
                                        : Render()->CreateActor(actorFile.c_str(), 0, 0);
        EXPECT_NE(actor, nullptr);
        std::vector<std::vector<std::string>> listed;
        if (!actor)
            return listed;
        std::function<void()> inner = [&] {
            EXPECT_TRUE(actor->SetBodyPart(row.inner.slot, row.inner.part));
        };
        const ListenedList& list = row.list;
        std::uint32_t index = 0;
        if (nested) {
            g_armedAction = &inner;
            index = list.manager ? ManagerOf(list)->AddCreateListener(&RunArmedOnceForResource)
                                 : PoolOf(list)->AddAcquireListener(&RunArmedOnce);
        }
        EXPECT_TRUE(actor->SetBodyPart(row.first.slot, row.first.part));
        if (nested) {
            EXPECT_EQ(g_armedAction, nullptr) << "the listener was not told";
            g_armedAction = nullptr;
            if (list.manager)
                ManagerOf(list)->RemoveCreateListener(index);
            else
                PoolOf(list)->RemoveAcquireListener(index);
        } else {
            inner();
        }
        actor->Release();
        Render()->RemoveAllMaterials();
        Render()->CollectResources();
        for (ZelI::IResMngProxy* manager : managers) listed.push_back(ListedNames(manager));
        return listed;
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.list.name);
        const auto oneAfterTheOther = dress(row, false);
        EXPECT_EQ(dress(row, true), oneAfterTheOther);
    }
}

}  // namespace
}  // namespace ZelTest
