// Host listeners on the managers' create lists and the object pools' acquire lists that call the
// library back while a creation of IRender makes its object: they release every entity, make
// another object of the same kind, or both. In direct mode the listener runs inside the host's
// call; in queued mode the loading step runs it on the loading side. Whatever the listener did,
// the creation answers null or an object that is whole and the host's alone, and once the host
// has given everything back the pool holds nothing more in use than before.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Core/GlobalConfigManager.h"
#include "Interface/IActor.h"
#include "Interface/IBillboard.h"
#include "Interface/ICamera.h"
#include "Interface/IGlobalEnvironment.h"
#include "Interface/IInsFactoryProxy.h"
#include "Interface/IInsList.h"
#include "Interface/ILevel.h"
#include "Interface/IModel.h"
#include "Interface/IParticleVB.h"
#include "Interface/IProxyFactory.h"
#include "Interface/IResList.h"
#include "Interface/IResMngProxy.h"
#include "Interface/ISkyBall.h"
#include "Interface/ITexture.h"
#include "Interface/ZelEngine.h"
#include "fixtures/MaterialXmlFixtures.h"
#include "tests/Host/ToolFactoryFixture.h"

namespace ZelTest {
namespace {

constexpr const char* kSky = "../resources/models/sky.dm3";
constexpr const char* kSkinned = "../resources/skinned/skinned.chr";

// What the listener does, once, from inside its first call. Plain function listeners reach it
// through here; in queued mode the loading thread calls them.
std::function<void()>* g_onFirstCall = nullptr;

void RunOnce() {
    if (!g_onFirstCall || !*g_onFirstCall)
        return;
    const std::function<void()> once = std::move(*g_onFirstCall);
    *g_onFirstCall = nullptr;
    once();
}
// The name of the resource the listener was last told of.
std::string g_toldName;
void OnResource(const char* name, std::uint32_t) {
    g_toldName = name ? name : "";
    RunOnce();
}
void OnInstance(void*, std::uint32_t) {
    RunOnce();
}
int g_counted = 0;
void CountInstance(void*, std::uint32_t) {
    ++g_counted;
}

constexpr ListenedList kGeometries{"geometries made", &ZelI::IGlobalEnvironment::GetGeometryManager,
                                   nullptr};
constexpr ListenedList kTextures{"textures made", &ZelI::IGlobalEnvironment::GetTextureManager,
                                 nullptr};
constexpr ListenedList kEntities{"entities taken", nullptr,
                                 &ZelI::IGlobalEnvironment::GetEntityFactory};
constexpr ListenedList kPieces{"pieces taken", nullptr,
                               &ZelI::IGlobalEnvironment::GetSubEntityFactory};
constexpr ListenedList kSkinnedModels{"skinned models taken", nullptr,
                                      &ZelI::IGlobalEnvironment::GetSkeletonModelFactory};
constexpr ListenedList kLevels{"levels taken", nullptr, &ZelI::IGlobalEnvironment::GetLevelFactory};
constexpr ListenedList kSimpLevels{"simple levels taken", nullptr,
                                   &ZelI::IGlobalEnvironment::GetSimpLevelFactory};
constexpr ListenedList kBillboards{"billboards taken", nullptr,
                                   &ZelI::IGlobalEnvironment::GetBillBoardFactory};
constexpr ListenedList kParticles{"particle buffers taken", nullptr,
                                  &ZelI::IGlobalEnvironment::GetParticleFactory};
constexpr ListenedList kCamerasAndLights{"cameras and lights listed", nullptr,
                                         &ZelI::IGlobalEnvironment::GetSceneManager};
constexpr ListenedList kLights{"lights taken", nullptr, &ZelI::IGlobalEnvironment::GetLightFactory};
constexpr ListenedList kActors{"actors taken", nullptr, &ZelI::IGlobalEnvironment::GetActorFactory};
constexpr ListenedList kNewActors{"NewActors taken", nullptr,
                                  &ZelI::IGlobalEnvironment::GetNewActorFactory};

enum class Mode { Direct, Queued };
enum class Call {
    ReleasesEveryEntity,
    MakesAnother,
    MakesAnotherAndReleasesEveryEntity,
    CollectsResources,
    CancelsTheTask,         // the queued creation's own task, where there is one
    UnloadsWhatItIsToldOf,  // through the manager's proxy; nothing on a pool's list
};

class CreationListenerTest : public ToolFactoryTest {
protected:
    CreationListenerTest() { g_onFirstCall = &onFirstCall_; }
    ~CreationListenerTest() override { g_onFirstCall = nullptr; }
    void SetUp() override {
        OpenWindowTest::SetUp();
        WriteActorRecipe();
    }

    std::string ActorFile() { return (std::filesystem::current_path() / "actor.act").string(); }
    // The objects the pool of the kind holds in use.
    std::uint32_t InUse(InsGetter pool) {
        ZelI::IInsList* list = (Env()->*pool)()->GetInUseList();
        return list ? list->GetCount() : 0;
    }
    // The textures the texture manager holds.
    std::uint32_t TexturesHeld() {
        ZelI::IResList* list = Env()->GetTextureManager()->GetResList();
        return list ? list->GetCount() : 0;
    }

    // One creation a host makes, and the pool its object comes from.
    struct Creation {
        const char* what;
        InsGetter pool;  // null: a texture of the texture manager
        std::function<ZelI::IObject*()> make;
        std::vector<ListenedList> lists;
        bool movable = true;  // an IMoveObject, with a serial id of its own
        // What the listener makes: the creation itself, or its synchronous form where the
        // creation waits for its task (a listener on the loading side cannot).
        std::function<ZelI::IObject*()> makeInside = {};
        // Answered before its load: a release of every entity from a listener of the load
        // reaches it as any object the host holds, and leaves its wrapper unbound.
        bool answeredBeforeLoad = false;
    };
    // A model of the entity pool to clone, alive: the last one made unless the host's calls let
    // go of it. Each is counted in use until the case gives it back.
    ZelI::IModel* CloneSource() {
        if (sources_.empty() || !sources_.back()->IsValid())
            sources_.push_back(Render()->CreateModel(kTexturedCube, 0));
        return sources_.back();
    }
    std::uint32_t LiveSources() {
        std::uint32_t live = 0;
        for (ZelI::IModel* source : sources_) live += source && source->IsValid() ? 1 : 0;
        return live;
    }
    // The queued creations run to their end, as a host waits for them.
    template <class Queue>
    ZelI::IObject* Waited(Queue queue) {
        ZelI::IObject* slot = nullptr;
        const std::uint32_t id = queue(&slot);
        taskId_ = id;
        EXPECT_NE(id, 0u);
        DrainWorker(*Render());
        return slot;
    }
    std::vector<Creation> Creations() {
        ZelI::IRender* render = Render();
        const std::string actor = ActorFile();
        return {
            {"a model",
             &ZelI::IGlobalEnvironment::GetEntityFactory,
             [render] { return render->CreateModel(kTexturedCube, 0); },
             {kGeometries, kTextures, kEntities, kPieces}},
            {"a skinned model",
             &ZelI::IGlobalEnvironment::GetSkeletonModelFactory,
             [render] { return render->CreateModel(kSkinned, 0); },
             {kGeometries, kSkinnedModels, kPieces}},
            {"a sky",
             &ZelI::IGlobalEnvironment::GetEntityFactory,
             [render] { return render->CreateSkyBall(kSky); },
             {kGeometries, kEntities, kPieces}},
            {"a level",
             &ZelI::IGlobalEnvironment::GetLevelFactory,
             [render] { return render->CreateAndLoadLevel(kLevel); },
             {kGeometries, kLevels}},
            {"a simple level",
             &ZelI::IGlobalEnvironment::GetSimpLevelFactory,
             [render] { return render->CreateAndLoadSimpLevel(kLevel); },
             {kGeometries, kSimpLevels}},
            {"a billboard",
             &ZelI::IGlobalEnvironment::GetBillBoardFactory,
             [render] { return render->CreateNamedBillBoard("board", 0); },
             {kBillboards}},
            {"a particle buffer",
             &ZelI::IGlobalEnvironment::GetParticleFactory,
             [render] { return render->CreateParticleVB(); },
             {kParticles},
             false},
            {"an actor",
             &ZelI::IGlobalEnvironment::GetActorFactory,
             [render, actor] { return render->CreateActor(actor.c_str(), 0, 0); },
             {kGeometries, kActors}},
            {"a NewActor",
             &ZelI::IGlobalEnvironment::GetNewActorFactory,
             [render, actor] { return render->CreateNewActor(actor.c_str(), 0); },
             {kGeometries, kNewActors}},
            {"a camera",
             &ZelI::IGlobalEnvironment::GetSceneManager,
             [render] { return render->CreateCamera(); },
             {kCamerasAndLights}},
            {"a light",
             &ZelI::IGlobalEnvironment::GetSceneManager,
             [render] { return render->CreateLight(1); },
             {kCamerasAndLights, kLights}},
            {"a texture of the host's own",
             nullptr,
             [render] {
                 int width = 16, height = 16;
                 render->FrameBegin();
                 ZelI::ITexture* texture = render->CreateClientTexture(&width, &height, 0, 0);
                 render->FrameEnd();
                 return texture;
             },
             {kTextures},
             false},
            {"a clone",
             &ZelI::IGlobalEnvironment::GetEntityFactory,
             [this] {
                 ZelI::IModel* source = CloneSource();
                 return source ? source->Clone() : nullptr;
             },
             {kEntities, kPieces}},
            {"a queued model",
             &ZelI::IGlobalEnvironment::GetEntityFactory,
             [this, render] {
                 return Waited([&](ZelI::IObject** slot) {
                     return render->CreateModelAsyn(kTexturedCube, slot, 0);
                 });
             },
             {kGeometries, kTextures, kEntities, kPieces},
             true,
             [render] { return render->CreateModel(kTexturedCube, 0); }},
            {"a queued actor",
             &ZelI::IGlobalEnvironment::GetActorFactory,
             [this, render, actor] {
                 return Waited([&](ZelI::IObject** slot) {
                     return render->CreateActorAsyn(actor.c_str(), slot, 0, 0);
                 });
             },
             {kGeometries, kActors},
             true,
             [render, actor] { return render->CreateActor(actor.c_str(), 0, 0); }},
            {"a level loaded on the loading thread",
             &ZelI::IGlobalEnvironment::GetLevelFactory,
             [render] {
                 ZelI::ILevel* slot = nullptr;
                 ZelI::ILevel* level = render->CreateAndLoadLevelEx(
                     kLevel, reinterpret_cast<std::intptr_t>(&slot), 0);
                 DrainWorker(*render);
                 EXPECT_TRUE(!slot || slot == level);
                 return level;
             },
             {kGeometries, kLevels},
             true,
             [render] { return render->CreateAndLoadLevel(kLevel); },
             true},
        };
    }

    // The listener on the list does what the call says from inside its first call while the
    // creation makes its object; then the checks of a whole creation.
    void Check(const Creation& creation, const ListenedList& list, Call call) {
        // Nothing is left of earlier cases: the resources load again and tell their listeners.
        Render()->ReleaseAllEntities();
        DrainWorker(*Render());
        Render()->CollectResources();
        const auto inUse = [&] { return creation.pool ? InUse(creation.pool) : TexturesHeld(); };
        const std::uint32_t before = inUse();
        const auto& makeInside = creation.makeInside ? creation.makeInside : creation.make;
        std::vector<ZelI::IObject*> made;
        taskId_ = 0;
        onFirstCall_ = [&] {
            switch (call) {
                case Call::CollectsResources:
                    Render()->CollectResources();
                    break;
                case Call::UnloadsWhatItIsToldOf:
                    if (list.manager)
                        (Env()->*list.manager)()->Unload(g_toldName.c_str());
                    break;
                case Call::CancelsTheTask:
                    Render()->CancelTask(taskId_, nullptr);
                    break;
                case Call::MakesAnother:
                case Call::MakesAnotherAndReleasesEveryEntity:
                    made.push_back(makeInside());
                    if (call == Call::MakesAnother)
                        break;
                    [[fallthrough]];
                case Call::ReleasesEveryEntity:
                    Render()->ReleaseAllEntities();
                    break;
            }
        };
        std::uint32_t index = 0;
        ZelI::IResMngProxy* manager = list.manager ? (Env()->*list.manager)() : nullptr;
        ZelI::IInsFactoryProxy* pool = list.factory ? (Env()->*list.factory)() : nullptr;
        index = manager ? manager->AddCreateListener(&OnResource)
                        : pool->AddAcquireListener(&OnInstance);
        ZelI::IObject* object = creation.make();
        manager ? manager->RemoveCreateListener(index) : pool->RemoveAcquireListener(index);
        DrainWorker(*Render());
        EXPECT_FALSE(onFirstCall_) << "the listener was told";
        onFirstCall_ = nullptr;

        // What the creation answered is whole and in use, and two made next are objects of
        // their own.
        std::vector<ZelI::IObject*> held = made;
        std::uint32_t live = 0;
        for (ZelI::IObject* m : made) live += m && m->IsValid() ? 1 : 0;
        if (object) {
            EXPECT_TRUE(object->IsValid() || creation.answeredBeforeLoad);
            held.push_back(object);
            live += object->IsValid() ? 1 : 0;
        }
        std::set<std::uint64_t> serials;
        std::set<void*> impls;
        for (ZelI::IObject* o : held)
            if (o && o->IsValid()) {
                impls.insert(o->GetImpl());
                if (creation.movable)
                    serials.insert(static_cast<ZelI::IMoveObject*>(o)->GetSerialId());
            }
        for (int i = 0; i < 2; ++i) {
            ZelI::IObject* next = creation.make();
            ASSERT_NE(next, nullptr) << "object " << i << " made next";
            held.push_back(next);
            ++live;
            EXPECT_TRUE(impls.insert(next->GetImpl()).second)
                << "object " << i << " made next is one already held";
            if (creation.movable) {
                EXPECT_TRUE(
                    serials.insert(static_cast<ZelI::IMoveObject*>(next)->GetSerialId()).second)
                    << "object " << i << " made next";
            }
        }
        EXPECT_EQ(inUse(), before + live + LiveSources());
        for (ZelI::IObject* o : held)
            if (o)
                o->Release();
        for (ZelI::IModel* source : std::exchange(sources_, {}))
            if (source)
                source->Release();
        DrainWorker(*Render());
        EXPECT_EQ(inUse(), before) << "each object went back once";
    }

    void CheckAll(Mode mode) {
        if (mode == Mode::Queued)
            Render()->DoCommand(17, "true", 0, nullptr, 0);
        const struct {
            const char* what;
            Call call;
        } calls[] = {
            {"releases every entity", Call::ReleasesEveryEntity},
            {"makes another", Call::MakesAnother},
            {"makes another and releases every entity", Call::MakesAnotherAndReleasesEveryEntity},
            {"collects the unused resources", Call::CollectsResources},
            {"cancels the creation's task", Call::CancelsTheTask},
            {"unloads what it is told of", Call::UnloadsWhatItIsToldOf},
        };
        for (const Creation& creation : Creations())
            for (const ListenedList& list : creation.lists)
                for (const auto& c : calls) {
                    SCOPED_TRACE(std::string(creation.what) + ", listener on " + list.name + ", " +
                                 c.what);
                    Check(creation, list, c.call);
                }
        if (mode == Mode::Queued)
            Render()->DoCommand(17, "false", 0, nullptr, 0);
    }

    std::function<void()> onFirstCall_;
    std::vector<ZelI::IModel*> sources_;
    std::uint32_t taskId_ = 0;  // the task of the queued creation under way, 0 for none
};

TEST_F(CreationListenerTest, ACreationAnswersNothingOrAWholeObjectInDirectMode) {
    CheckAll(Mode::Direct);
}

TEST_F(CreationListenerTest, ACreationAnswersNothingOrAWholeObjectInQueuedMode) {
    CheckAll(Mode::Queued);
}

// A listener of the scene's cameras and lights that, told of a camera, adds listeners to the very
// list telling it (enough to make the list grow and move): the camera is made, and those added
// hear from the next creation on.
TEST_F(CreationListenerTest, ASceneListenerMayAddListenersToTheListTellingIt) {
    ZelI::IInsFactoryProxy* scene = Env()->GetSceneManager();
    std::vector<std::uint32_t> added;
    g_counted = 0;
    onFirstCall_ = [&] {
        for (int i = 0; i < 16; ++i) added.push_back(scene->AddAcquireListener(&CountInstance));
    };
    added.push_back(scene->AddAcquireListener(&OnInstance));
    ZelI::ICamera* camera = Render()->CreateCamera();
    ASSERT_NE(camera, nullptr);
    EXPECT_FALSE(onFirstCall_) << "the listener was told";
    ZelI::ILight* light = Render()->CreateLight(1);
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(g_counted, 16);
    for (std::uint32_t index : added) scene->RemoveAcquireListener(index);
    light->Release();
    camera->Release();
}

// A material library loaded while a listener told of its materials or of their textures
// releases every entity, collects the unused resources, loads another library or removes every
// material: LoadMaterialLib answers false or has made the library's materials, and the library
// loads whole again afterwards.
TEST_F(CreationListenerTest, AMaterialLibraryLoadsWholeOrNotAtAllWhateverItsListenersCall) {
    G()->GetConfigManager()->SetValue(59, 1);  // material libraries switched on
    const auto write = [](const std::string& base, const char* first, const char* second) {
        std::ofstream(base + ".xml", std::ios::binary) << ZelFixtures::WriteMaterialLibrary(
            {ZelFixtures::TexturedMaterial(base + "_a", first, false),
             ZelFixtures::TexturedMaterial(base + "_b", second, false)});
    };
    write("other_lib", "../resources/textures/wall.png", "../resources/textures/floor.png");
    const struct {
        const char* what;
        std::function<void(ZelI::IRender&)> call;
        bool collects;  // the library's materials, used by nothing, may go at the next pump
    } calls[] = {
        {"releases every entity", [](ZelI::IRender& r) { r.ReleaseAllEntities(); }, false},
        {"collects the unused resources", [](ZelI::IRender& r) { r.CollectResources(); }, true},
        {"loads another library", [](ZelI::IRender& r) { r.LoadMaterialLib("other_lib.xml", 0); },
         false},
        {"removes every material", [](ZelI::IRender& r) { r.RemoveAllMaterials(); }, true},
        {"reloads every material", [](ZelI::IRender& r) { r.ReloadAllMaterials(); }, false},
    };
    const ListenedList lists[] = {
        {"materials made", &ZelI::IGlobalEnvironment::GetMaterialManager, nullptr}, kTextures};
    int n = 0;
    for (const Mode mode : {Mode::Direct, Mode::Queued})
        for (const ListenedList& list : lists)
            for (const auto& c : calls) {
                SCOPED_TRACE(std::string(mode == Mode::Direct ? "direct, " : "queued, ") +
                             list.name + ", " + c.what);
                // A library of its own each time, with textures not loaded yet.
                const std::string base = "listened_lib_" + std::to_string(n++);
                write(base, "../resources/textures/checker.png", "../resources/textures/glass.png");
                Render()->CollectResources();
                Render()->DoCommand(17, mode == Mode::Queued ? "true" : "false", 0, nullptr, 0);
                onFirstCall_ = [&] { c.call(*Render()); };
                ZelI::IResMngProxy* manager = (Env()->*list.manager)();
                const std::uint32_t index = manager->AddCreateListener(&OnResource);
                const bool loaded = Render()->LoadMaterialLib((base + ".xml").c_str(), 0);
                manager->RemoveCreateListener(index);
                EXPECT_FALSE(onFirstCall_) << "the listener was told";
                onFirstCall_ = nullptr;
                // A queued load pumps, and the collection the listener asked for may have run.
                if (loaded && !(c.collects && mode == Mode::Queued)) {
                    EXPECT_NE(Render()->FindMaterial((base + "_a").c_str()), nullptr);
                    EXPECT_NE(Render()->FindMaterial((base + "_b").c_str()), nullptr);
                }
                DrainWorker(*Render());
                EXPECT_TRUE(Render()->LoadMaterialLib((base + ".xml").c_str(), 0));
                Render()->DoCommand(17, "false", 0, nullptr, 0);
                EXPECT_NE(Render()->FindMaterial((base + "_a").c_str()), nullptr);
                EXPECT_NE(Render()->FindMaterial((base + "_b").c_str()), nullptr);
                // Drawn with them, a model of its own draws.
                ZelI::IModel* model = Render()->CreateModel(kTexturedCube, 0);
                ASSERT_NE(model, nullptr);
                PipeFrame([&] { Render()->PushToPipe(model); });
                model->Release();
            }
}

// A listener that stops loading thread 0 while a creation makes its object: on the loading side,
// or while the host's creation holds the loading lock, the stop is refused and the creation goes
// on; where the stop is allowed the creation still answers, and the queued creations after it
// are done at once. Nothing waits for ever.
TEST_F(CreationListenerTest, ACreationWhoseListenerStopsTheLoadingThreadEndsWhole) {
    ZelI::IRender* render = Render();
    const struct {
        const char* what;
        Mode mode;
        ListenedList list;
        std::function<ZelI::IObject*()> make;
    } cases[] = {
        {"a queued model", Mode::Queued, kGeometries,
         [this, render] {
             return Waited([&](ZelI::IObject** slot) {
                 return render->CreateModelAsyn(kTexturedCube, slot, 0);
             });
         }},
        {"a model made in queued mode", Mode::Queued, kEntities,
         [render] { return render->CreateModel(kTexturedCube, 0); }},
        {"a model", Mode::Direct, kGeometries,
         [render] { return render->CreateModel(kTexturedCube, 0); }},
        {"a particle buffer", Mode::Direct, kParticles,
         [render] { return render->CreateParticleVB(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Render()->ReleaseAllEntities();
        DrainWorker(*Render());
        Render()->CollectResources();
        Render()->DoCommand(17, c.mode == Mode::Queued ? "true" : "false", 0, nullptr, 0);
        onFirstCall_ = [&] { Render()->StopWorker(0); };
        ZelI::IResMngProxy* manager = ManagerOf(c.list);
        ZelI::IInsFactoryProxy* pool = PoolOf(c.list);
        const std::uint32_t index = manager ? manager->AddCreateListener(&OnResource)
                                            : pool->AddAcquireListener(&OnInstance);
        ZelI::IObject* object = c.make();
        manager ? manager->RemoveCreateListener(index) : pool->RemoveAcquireListener(index);
        DrainWorker(*Render());
        EXPECT_FALSE(onFirstCall_) << "the listener was told";
        onFirstCall_ = nullptr;
        if (object) {
            EXPECT_TRUE(object->IsValid());
            object->Release();
        }
        // A model made now is whole, by the loading thread or at once.
        ZelI::IModel* model = Render()->CreateModel(kTexturedCube, 0);
        ASSERT_NE(model, nullptr);
        PipeFrame([&] { Render()->PushToPipe(model); });
        model->Release();
        DrainWorker(*Render());
        Render()->DoCommand(17, "false", 0, nullptr, 0);
    }
}

}  // namespace
}  // namespace ZelTest
