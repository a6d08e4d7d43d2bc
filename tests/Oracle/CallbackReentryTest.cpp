// Callbacks may call back: from inside each call the library makes into the host (a resource
// manager's create and remove listeners, also while CreateActor makes an actor, a buffer
// manager's create listener (told inside a draw), the entity factory's acquire and release
// listeners, the sub-entity factory's acquire listener while an actor takes a part's pieces and
// its release listener while an actor gives its pieces back, a manager's Enumerate visitor, the
// effect manager's completion, the texture and material managers' create and remove listeners, the
// buffer managers' release and index listeners, the light factory's; then every other manager and
// factory the environment lists: images, render targets, levels, billboards, particles, the
// scene's lights and cameras, and the effect manager asked on the loading thread to load and
// unload an effect, or for its lines of the instance report), the host runs one of its operations
// (create, release, release all, unload, collect, add and remove listeners, the listener's removal
// of itself, a queued creation, a pump of the loading queue, a part put on an actor, the one being
// released where there is one, DeleteRenderer (refused), settings switched, a texture pool
// cleared, a device reset, materials purged, an actor or a light made, a whole frame, the action
// trees let go of and opened again). The library neither crashes nor deadlocks, a listener that
// removed itself is told no more, and what
// either side asked for is done: an actor answered as made is the host's alone, apart from the
// actors the pool hands out next, and the actors the pool hands out after a release draw alike,
// wearing nothing a call on the released one asked for. The (callback, operation) pairs come as a
// table, ordered and given their files by a seed; a failing case prints its seed and its pair, and
// ZEL_ORACLE_SEED=n runs that seed alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Interface/IActor.h"
#include "Interface/IBillboard.h"
#include "Interface/ICamera.h"
#include "Interface/IDecal.h"
#include "Interface/ILevel.h"
#include "Interface/IParticleVB.h"
#include "Interface/IRenderTarget.h"
#include "Interface/IGlobalEnvironment.h"
#include "Interface/IHardWareResMngProxy.h"
#include "Interface/IInsFactoryProxy.h"
#include "Interface/ILight.h"
#include "Interface/IModel.h"
#include "Interface/IProxyFactory.h"
#include "Interface/IResMngProxy.h"
#include "Interface/IResVisitor.h"
#include "Interface/ZelEngine.h"
#include "tests/Host/HostEffectManager.h"
#include "tests/Host/HostWindowFixture.h"
#include "tests/Oracle/OracleScene.h"

namespace ZelTest {
namespace {

// Where the library calls the host.
enum class Site {
    GeometryCreated,     // the geometry manager's create listener
    GeometryRemoved,     // the geometry manager's remove listener, during a collection
    BufferCreated,       // the vertex buffer manager's create listener
    EntityAcquired,      // the entity factory's acquire listener
    EntityReleased,      // the entity factory's release listener
    GeometryEnumerated,  // a visitor of the geometry manager's Enumerate
    TexturesEnumerated,  // a visitor of the texture manager's Enumerate
    EffectCompleted,     // the effect manager told that an effect load completed
    ActorMade,           // the geometry manager's create listener while CreateActor makes one
    ActorReleased,       // the sub-entity factory's release listener while an actor is released
    ActorDressed,        // the sub-entity factory's acquire listener while an actor takes a part
    TextureCreated,      // the texture manager's create listener, a textured model drawn
    TextureRemoved,      // the texture manager's remove listener, during a collection
    MaterialCreated,     // the material manager's create listener, a textured model drawn
    MaterialRemoved,     // the material manager's remove listener, during a collection
    BufferReleased,      // the vertex buffer manager's release listener, during a collection
    LightAcquired,       // the light factory's acquire listener
    LightReleased,       // the light factory's release listener
    IndexCreated,        // the index buffer manager's create listener, a fresh model drawn
    ActionAcquired,      // the action pool's acquire listener while an actor's action is read
    ActionReleased,      // the action pool's release listener while a tree gives an action back
    ActorAcquired,       // the actor factory's acquire listener while CreateActor makes one
    ActorGivenBack,      // the actor factory's release listener while an actor is released
    IndexReleased,       // the index buffer manager's release listener, during a collection
    TargetCreated,       // the render target manager's create listener, a host's target made
    ImageCreated,        // the image manager's create listener, a textured model drawn
    ImageRemoved,        // the image manager's remove listener, during a collection
    LevelAcquired,       // the level factory's acquire listener while a level is made
    LevelReleased,       // the level factory's release listener while a level is released
    BoardAcquired,       // the billboard factory's acquire listener
    ParticleAcquired,    // the particle factory's acquire listener
    SceneLightMade,      // the scene manager's create listener while a light is made
    SceneLightGone,      // the scene manager's release listener while a light is released
    SceneCameraMade,     // the scene manager's create listener while a camera is made
    EffectLoading,       // the effect manager asked to load an effect, on the loading thread
    EffectUnloading,     // the effect manager asked to unload an effect, on the loading thread
    ReportAppended,      // the effect manager asked for its lines of the instance report
    DecalAsked,          // a decal's source asked how many receivers it names
    TargetRemoved,       // the render target manager's remove listener, a host's target released
};
constexpr Site kSites[] = {
    Site::GeometryCreated,    Site::GeometryRemoved, Site::BufferCreated,
    Site::EntityAcquired,     Site::EntityReleased,  Site::GeometryEnumerated,
    Site::TexturesEnumerated, Site::EffectCompleted, Site::ActorMade,
    Site::ActorReleased,      Site::ActorDressed,    Site::TextureCreated,
    Site::TextureRemoved,     Site::MaterialCreated, Site::MaterialRemoved,
    Site::BufferReleased,     Site::LightAcquired,   Site::LightReleased,
    Site::IndexCreated,       Site::ActionAcquired,  Site::ActionReleased,
    Site::ActorAcquired,      Site::ActorGivenBack};
// The sites of every other manager and factory the environment reaches, and of the effect
// manager's other calls.
constexpr Site kMoreSites[] = {
    Site::IndexReleased,   Site::TargetCreated,   Site::ImageCreated,    Site::ImageRemoved,
    Site::LevelAcquired,   Site::LevelReleased,   Site::BoardAcquired,   Site::ParticleAcquired,
    Site::SceneLightMade,  Site::SceneLightGone,  Site::SceneCameraMade, Site::EffectLoading,
    Site::EffectUnloading, Site::ReportAppended,  Site::DecalAsked,      Site::TargetRemoved};

// What the host does from inside the call.
enum class Operation {
    CreateModel,
    ReleaseModel,
    ReleaseAllEntities,
    UnloadGeometry,
    CollectResources,
    AddAndRemoveListeners,
    CreateQueued,
    PumpQueue,
    DressActor,      // a part put on an actor: the one being released, or one the host holds
    DeleteRenderer,  // refused: the library's work would go on in what went
    ChangeSettings,  // texture scale and physics switched and back
    ClearTexturePool,
    DeviceReset,  // the device lost and reset
    PurgeMaterials,
    MakeActor,
    MakeLight,
    ResizeWindow,     // the back buffer made smaller and back: two device resets
    WindowAgain,      // CreateRenderWindow on the open window
    RestartWorker,    // StopWorker, then CreateRenderWindow starts it again
    SwitchQueueMode,  // a model made in the other queue mode, the mode then switched back
    DrawFrame,        // a frame of what the host holds
    RemoveItself,     // the listener being told removes its own slot
    ReleaseActionTrees,  // and the action library opened again
};
constexpr Operation kOperations[] = {
    Operation::CreateModel,    Operation::ReleaseModel,     Operation::ReleaseAllEntities,
    Operation::UnloadGeometry, Operation::CollectResources, Operation::AddAndRemoveListeners,
    Operation::CreateQueued,   Operation::PumpQueue,        Operation::DressActor,
    Operation::DeleteRenderer, Operation::ChangeSettings,   Operation::ClearTexturePool,
    Operation::DeviceReset,    Operation::PurgeMaterials,   Operation::MakeActor,
    Operation::MakeLight,      Operation::ResizeWindow,     Operation::WindowAgain,
    Operation::RestartWorker,  Operation::SwitchQueueMode,  Operation::DrawFrame,
    Operation::RemoveItself,   Operation::ReleaseActionTrees,
};

const char* NameOf(Site site) {
    static const char* const kNames[] = {
        "GeometryCreated", "GeometryRemoved",    "BufferCreated",      "EntityAcquired",
        "EntityReleased",  "GeometryEnumerated", "TexturesEnumerated", "EffectCompleted",
        "ActorMade",       "ActorReleased",      "ActorDressed",       "TextureCreated",
        "TextureRemoved",  "MaterialCreated",    "MaterialRemoved",    "BufferReleased",
        "LightAcquired",   "LightReleased",      "IndexCreated",       "ActionAcquired",
        "ActionReleased",  "ActorAcquired",      "ActorGivenBack",     "IndexReleased",
        "TargetCreated",   "ImageCreated",       "ImageRemoved",       "LevelAcquired",
        "LevelReleased",   "BoardAcquired",      "ParticleAcquired",   "SceneLightMade",
        "SceneLightGone",  "SceneCameraMade",    "EffectLoading",      "EffectUnloading",
        "ReportAppended",  "DecalAsked",         "TargetRemoved"};
    return kNames[static_cast<int>(site)];
}
const char* NameOf(Operation operation) {
    static const char* const kNames[] = {
        "CreateModel",      "ReleaseModel",          "ReleaseAllEntities", "UnloadGeometry",
        "CollectResources", "AddAndRemoveListeners", "CreateQueued",       "PumpQueue",
        "DressActor",       "DeleteRenderer",        "ChangeSettings",     "ClearTexturePool",
        "DeviceReset",      "PurgeMaterials",        "MakeActor",          "MakeLight",
        "ResizeWindow",     "WindowAgain",           "RestartWorker",      "SwitchQueueMode",
        "DrawFrame",        "RemoveItself",          "ReleaseActionTrees"};
    return kNames[static_cast<int>(operation)];
}

struct Pair {
    Site site;
    Operation operation;
};

// Every pair of the sites once, in an order the seed chooses.
std::vector<Pair> PairsOf(std::uint32_t seed, std::span<const Site> sites) {
    std::vector<Pair> pairs;
    for (Site site : sites)
        for (Operation operation : kOperations) pairs.push_back({site, operation});
    std::mt19937 random(seed);
    std::shuffle(pairs.begin(), pairs.end(), random);
    return pairs;
}

// The case being run, reached by the plain function listeners.
std::function<void()>* g_reentry = nullptr;
void Reenter() {
    if (g_reentry && *g_reentry)
        (*g_reentry)();
}
void OnResource(const char*, std::uint32_t) {
    Reenter();
}
void OnInstance(void*, std::uint32_t) {
    Reenter();
}
void Ignore(const char*, std::uint32_t) {}
void IgnoreInstance(void*, std::uint32_t) {}

class ReenteringVisitor : public ZelI::IResVisitor {
public:
    void VisitActive(const char*, std::int32_t) override { Reenter(); }
    void VisitGarbage(const char*, std::int32_t) override { Reenter(); }
};

// A decal's receivers, the host's models: the first and then every one of them. Asked for their
// count, the host calls the library.
class ReenteringDecalSource : public ZelI::IDecalSource {
public:
    explicit ReenteringDecalSource(std::vector<ZelI::IModel*> receivers)
        : receivers_(std::move(receivers)) {}
    ZelI::IObject* GetMainReceiver() override {
        return receivers_.empty() ? nullptr : receivers_.front();
    }
    std::uint32_t GetReceiverCount() override {
        Reenter();
        return static_cast<std::uint32_t>(receivers_.size());
    }
    ZelI::IObject* GetReceiver(std::uint32_t index) override { return receivers_[index]; }
    bool AcceptBlended() override { return true; }
    bool AcceptAlphaTested() override { return true; }
    bool IsTwoSided() override { return true; }

private:
    // The models as the host named them when it asked for the decal.
    const std::vector<ZelI::IModel*> receivers_;
};

// Calls the host's code from the call of the site.
class ReenteringEffectManager : public HostEffectManager {
public:
    explicit ReenteringEffectManager(Site site) : site_(site) {}
    bool LoadEffect(ZelI::EffectLoadRequest* request) override {
        if (site_ == Site::EffectLoading)
            Reenter();
        return HostEffectManager::LoadEffect(request);
    }
    void UnloadEffect(ZelI::EffectTaskBatch*) override {
        if (site_ == Site::EffectUnloading)
            Reenter();
    }
    void CompleteEffect(void*) override {
        if (site_ == Site::EffectCompleted)
            Reenter();
    }
    void AppendReport(std::FILE*) override {
        if (site_ == Site::ReportAppended)
            Reenter();
    }

private:
    const Site site_;
};

class CallbackReentryTest : public OpenWindowTest {
protected:
    CallbackReentryTest() { g_reentry = &reentry_; }
    ~CallbackReentryTest() override { g_reentry = nullptr; }
    void SetUp() override {
        OpenWindowTest::SetUp();
        WriteActorRecipe();
    }
    void TearDown() override {
        Render()->ReleaseAllEntities();
        DrainWorker(*Render());
        OpenWindowTest::TearDown();
    }

    ZelI::IGlobalEnvironment* Env() { return factory_->GetGlobalEnvironment(); }

    // A model file of its own, so that its geometry, buffers and textures are made anew.
    std::string FreshModel() {
        const std::string name = "../resources/models/reentry_" + std::to_string(files_++) + ".dm3";
        std::filesystem::copy_file(kCube, name, std::filesystem::copy_options::overwrite_existing);
        made_.push_back(name);
        return name;
    }
    // A description of its own for the recipe's actor, so that its geometry is made anew.
    std::string FreshActor() {
        const std::string name = "reentry_" + std::to_string(files_++) + ".act";
        std::filesystem::copy_file("actor.act", name,
                                   std::filesystem::copy_options::overwrite_existing);
        return (std::filesystem::current_path() / name).string();
    }
    ZelI::IModel* Hold(ZelI::IModel* model) {
        if (model)
            held_.push_back(model);
        return model;
    }
    void ReleaseHeld() {
        for (ZelI::IModel* model : held_) model->Release();
        held_.clear();
    }

    // The host's operation, run once from inside the first call of the site.
    void Operate(Operation operation, std::mt19937& random, bool* done) {
        switch (operation) {
        case Operation::CreateModel:
            *done = Hold(Render()->CreateModel(FreshModel().c_str(), 0)) != nullptr;
            break;
        case Operation::ReleaseModel:
            if (!held_.empty()) {
                const std::size_t at = random() % held_.size();
                held_[at]->Release();
                held_.erase(held_.begin() + std::ptrdiff_t(at));
            }
            *done = true;
            break;
        case Operation::ReleaseAllEntities:
            Render()->ReleaseAllEntities();
            releasedAll_ = true;
            held_.clear();
            *done = true;
            break;
        case Operation::UnloadGeometry:
            for (const std::string& name : made_) Env()->GetGeometryManager()->Unload(name.c_str());
            *done = true;
            break;
        case Operation::CollectResources:
            Render()->CollectResources();
            *done = true;
            break;
        case Operation::AddAndRemoveListeners: {
            ZelI::IResMngProxy* geometry = Env()->GetGeometryManager();
            ZelI::IInsFactoryProxy* entities = Env()->GetEntityFactory();
            std::vector<std::uint32_t> create, remove, acquire, release;
            for (int i = 0; i < 8; ++i) {
                create.push_back(geometry->AddCreateListener(&Ignore));
                remove.push_back(geometry->AddRemoveListener(&Ignore));
                acquire.push_back(entities->AddAcquireListener(&IgnoreInstance));
                release.push_back(entities->AddReleaseListener(&IgnoreInstance));
            }
            for (std::uint32_t index : create) geometry->RemoveCreateListener(index);
            for (std::uint32_t index : remove) geometry->RemoveRemoveListener(index);
            for (std::uint32_t index : acquire) entities->RemoveAcquireListener(index);
            for (std::uint32_t index : release) entities->RemoveReleaseListener(index);
            *done = true;
            break;
        }
        case Operation::CreateQueued:
            slots_.push_back(std::make_unique<ZelI::IModel*>(nullptr));
            *done = Render()->CreateModelAsyn(FreshModel().c_str(), slots_.back().get(), 0) != 0;
            // In queued mode a listener may be told on the loading thread, where nothing is
            // queued (the task lists are the host thread's): the answer is 0 and the slot stays.
            if (!*done && std::this_thread::get_id() != hostThread_) {
                slots_.pop_back();
                *done = true;
            }
            break;
        case Operation::PumpQueue:
            Render()->GetTaskState(0);
            Render()->WaitForIOTasks(0);
            *done = true;
            break;
        case Operation::DressActor:
            // The answer is open: an actor being released no longer takes parts.
            if (dressed_)
                dressed_->SetBodyPart(0, "part1.bp3");
            *done = dressed_ != nullptr;
            break;
        case Operation::DeleteRenderer:
            DeleteRenderer();
            *done = !G()->IsShutDown();
            break;
        case Operation::ChangeSettings:
            Render()->SetTextureScaleLevel(1);
            Render()->SetPhysicsEnabled(0);
            Render()->SetTextureScaleLevel(0);
            Render()->SetPhysicsEnabled(1);
            *done = Render()->GetTextureScaleLevel() == 0;
            break;
        case Operation::ClearTexturePool:
            Render()->ClearTexturePool();
            *done = true;
            break;
        case Operation::DeviceReset:
            Env()->OnLostDevice();
            Env()->OnResetDevice();
            *done = true;
            break;
        case Operation::PurgeMaterials:
            Render()->DoCommand(29, nullptr, 0, nullptr, 0);
            *done = true;
            break;
        case Operation::MakeActor: {
            ZelI::IActor* actor = CreateRecipeActor();
            *done = actor != nullptr;
            if (actor)
                actor->Release();
            break;
        }
        case Operation::ResizeWindow: {
            // While the frame draws its pipes (or the host's frame makes a target) a device reset
            // is refused (answered 0).
            const int smaller = Render()->ResizeWindow(32, 24);
            const int back = Render()->ResizeWindow(64, 48);
            const bool insideFrame = site_ == Site::BufferCreated || site_ == Site::TargetCreated;
            *done = insideFrame ? smaller == back : smaller == 1 && back == 1;
            break;
        }
        case Operation::WindowAgain:
        case Operation::RestartWorker: {
            if (operation == Operation::RestartWorker)
                Render()->StopWorker(0);
            ZelI::RenderWindowParams params;
            params.width = 64;
            params.height = 48;
            *done = Render()->CreateRenderWindow(&params) == 100;
            break;
        }
        case Operation::SwitchQueueMode: {
            char mode[8] = {};
            Render()->DoCommand(18, nullptr, 0, mode, 0);
            const bool queued = std::string(mode) == "true";
            Render()->DoCommand(17, queued ? "false" : "true", 0, nullptr, 0);
            *done = Hold(Render()->CreateModel(FreshModel().c_str(), 0)) != nullptr;
            Render()->DoCommand(17, queued ? "true" : "false", 0, nullptr, 0);
            break;
        }
        case Operation::MakeLight: {
            ZelI::ILight* light = Render()->CreateLight(0);
            *done = light != nullptr;
            if (light)
                light->Release();
            break;
        }
        case Operation::DrawFrame:
            PipeFrame([&] {
                for (ZelI::IModel* model : held_) Render()->PushToPipe(model);
            });
            *done = true;
            break;
        case Operation::RemoveItself:
            // Where the site tells a listener of a list; a visitor or the effect manager has none.
            if (unlisten_) {
                unlisten_();
                removedItself_ = true;
            }
            *done = true;
            break;
        case Operation::ReleaseActionTrees:
            // And the library opened again, as a host reloads its actions (both refused, with a
            // line in the log, while the trees are in use).
            Env()->ReleaseActionTrees();
            Render()->OpenActionLib("actions.xml");
            *done = true;
            break;
        }
    }

    // An object the site made: there, and given back.
    static void ReleaseMade(ZelI::IObject* made) {
        EXPECT_NE(made, nullptr) << "the site's object was not made";
        if (made)
            made->Release();
    }

    // The manager of the textured model's texture, material or image that the site listens to.
    ZelI::IResMngProxy* TexturedModelManager(Site site) {
        switch (site) {
        case Site::TextureCreated:
        case Site::TextureRemoved:
            return Env()->GetTextureManager();
        case Site::MaterialCreated:
        case Site::MaterialRemoved:
            return Env()->GetMaterialManager();
        default:
            return Env()->GetImageManager();
        }
    }

    // Makes the library call the site, having registered the host's part; unregisters it after.
    void Trigger(Site site) {
        ZelI::IResMngProxy* geometry = Env()->GetGeometryManager();
        ZelI::IResMngProxy* textures = Env()->GetTextureManager();
        ZelI::IInsFactoryProxy* entities = Env()->GetEntityFactory();
        ZelI::IHardWareResMngProxy* buffers = Env()->GetVertexBufferManager();
        switch (site) {
        case Site::GeometryCreated: {
            const std::uint32_t index = geometry->AddCreateListener(&OnResource);
            unlisten_ = [=] { geometry->RemoveCreateListener(index); };
            Hold(Render()->CreateModel(FreshModel().c_str(), 0));
            geometry->RemoveCreateListener(index);
            break;
        }
        case Site::GeometryRemoved: {
            ZelI::IModel* model = Render()->CreateModel(FreshModel().c_str(), 0);
            const std::uint32_t index = geometry->AddRemoveListener(&OnResource);
            unlisten_ = [=] { geometry->RemoveRemoveListener(index); };
            if (model)
                model->Release();
            Env()->CollectResources();
            geometry->RemoveRemoveListener(index);
            break;
        }
        case Site::ActorMade: {
            const std::uint32_t index = geometry->AddCreateListener(&OnResource);
            unlisten_ = [=] { geometry->RemoveCreateListener(index); };
            madeActor_ = Render()->CreateActor(FreshActor().c_str(), 0, 0);
            geometry->RemoveCreateListener(index);
            break;
        }
        case Site::ActorAcquired: {
            ZelI::IInsFactoryProxy* pool = Env()->GetActorFactory();
            const std::uint32_t index = pool->AddAcquireListener(&OnInstance);
            unlisten_ = [=] { pool->RemoveAcquireListener(index); };
            madeActor_ = Render()->CreateActor(FreshActor().c_str(), 0, 0);
            pool->RemoveAcquireListener(index);
            break;
        }
        case Site::ActorGivenBack: {
            ZelI::IActor* actor = CreateRecipeActor();
            EXPECT_NE(actor, nullptr);
            if (!actor)
                break;
            dressed_ = actor;
            ZelI::IInsFactoryProxy* pool = Env()->GetActorFactory();
            const std::uint32_t index = pool->AddReleaseListener(&OnInstance);
            unlisten_ = [=] { pool->RemoveReleaseListener(index); };
            actor->Release();
            pool->RemoveReleaseListener(index);
            dressed_ = nullptr;
            ExpectNextActorsDrawAlike();
            break;
        }
        case Site::ActorReleased: {
            ZelI::IActor* actor = CreateRecipeActor();
            EXPECT_NE(actor, nullptr);
            if (!actor)
                break;
            dressed_ = actor;
            const std::uint32_t index =
                Env()->GetSubEntityFactory()->AddReleaseListener(&OnInstance);
            unlisten_ = [=, this] { Env()->GetSubEntityFactory()->RemoveReleaseListener(index); };
            actor->Release();
            Env()->GetSubEntityFactory()->RemoveReleaseListener(index);
            dressed_ = nullptr;
            ExpectNextActorsDrawAlike();
            break;
        }
        case Site::ActorDressed: {
            // The slot the part goes to is the one DressActor dresses.
            ZelI::IActor* actor = CreateRecipeActor();
            EXPECT_NE(actor, nullptr);
            if (!actor)
                break;
            dressed_ = actor;
            const std::uint32_t index =
                Env()->GetSubEntityFactory()->AddAcquireListener(&OnInstance);
            unlisten_ = [=, this] { Env()->GetSubEntityFactory()->RemoveAcquireListener(index); };
            actor->SetBodyPart(0, "part2.bp3");
            Env()->GetSubEntityFactory()->RemoveAcquireListener(index);
            dressed_ = nullptr;
            PipeFrame([&] { Render()->PushToPipe(actor); });
            actor->Release();
            ExpectNextActorsDrawAlike();
            break;
        }
        case Site::BufferCreated: {
            // Its buffers are made for the first draw, where the host is told.
            const std::uint32_t index = buffers->AddCreateListener(&OnInstance);
            unlisten_ = [=] { buffers->RemoveCreateListener(index); };
            ZelI::IModel* model = Render()->CreateModel(FreshModel().c_str(), 0);
            Hold(model);
            PipeFrame([&] {
                if (model)
                    Render()->PushToPipe(model);
            });
            buffers->RemoveCreateListener(index);
            break;
        }
        case Site::EntityAcquired: {
            const std::uint32_t index = entities->AddAcquireListener(&OnInstance);
            unlisten_ = [=] { entities->RemoveAcquireListener(index); };
            Hold(Render()->CreateModel(FreshModel().c_str(), 0));
            entities->RemoveAcquireListener(index);
            break;
        }
        case Site::EntityReleased: {
            ZelI::IModel* model = Render()->CreateModel(FreshModel().c_str(), 0);
            const std::uint32_t index = entities->AddReleaseListener(&OnInstance);
            unlisten_ = [=] { entities->RemoveReleaseListener(index); };
            if (model)
                model->Release();
            entities->RemoveReleaseListener(index);
            break;
        }
        case Site::TextureCreated:
        case Site::MaterialCreated:
        case Site::ImageCreated: {
            // Collected first, so that the model's texture, material and image are made anew.
            ZelI::IResMngProxy* manager = TexturedModelManager(site);
            Render()->CollectResources();
            const std::uint32_t index = manager->AddCreateListener(&OnResource);
            unlisten_ = [=] { manager->RemoveCreateListener(index); };
            ZelI::IModel* model = Hold(Render()->CreateModel(kTexturedCube, 0));
            PipeFrame([&] {
                if (model)
                    Render()->PushToPipe(model);
            });
            manager->RemoveCreateListener(index);
            break;
        }
        case Site::TextureRemoved:
        case Site::MaterialRemoved:
        case Site::ImageRemoved: {
            // Nothing else holds the model's texture, material and image when it goes.
            ZelI::IResMngProxy* manager = TexturedModelManager(site);
            ZelI::IModel* model = Render()->CreateModel(kTexturedCube, 0);
            PipeFrame([&] {
                if (model)
                    Render()->PushToPipe(model);
            });
            ReleaseHeld();
            const std::uint32_t index = manager->AddRemoveListener(&OnResource);
            unlisten_ = [=] { manager->RemoveRemoveListener(index); };
            if (model)
                model->Release();
            Render()->CollectResources();
            manager->RemoveRemoveListener(index);
            break;
        }
        case Site::BufferReleased:
        case Site::IndexReleased: {
            ZelI::IHardWareResMngProxy* manager =
                site == Site::BufferReleased ? buffers : Env()->GetIndexBufferManager();
            ZelI::IModel* model = Render()->CreateModel(FreshModel().c_str(), 0);
            PipeFrame([&] {
                if (model)
                    Render()->PushToPipe(model);
            });
            const std::uint32_t index = manager->AddReleaseListener(&OnInstance);
            unlisten_ = [=] { manager->RemoveReleaseListener(index); };
            if (model)
                model->Release();
            ReleaseHeld();
            Render()->CollectResources();
            manager->RemoveReleaseListener(index);
            break;
        }
        case Site::IndexCreated: {
            ZelI::IHardWareResMngProxy* indices = Env()->GetIndexBufferManager();
            const std::uint32_t index = indices->AddCreateListener(&OnInstance);
            unlisten_ = [=] { indices->RemoveCreateListener(index); };
            ZelI::IModel* model = Hold(Render()->CreateModel(FreshModel().c_str(), 0));
            PipeFrame([&] {
                if (model)
                    Render()->PushToPipe(model);
            });
            indices->RemoveCreateListener(index);
            break;
        }
        case Site::LightAcquired: {
            ZelI::IInsFactoryProxy* lights = Env()->GetLightFactory();
            const std::uint32_t index = lights->AddAcquireListener(&OnInstance);
            unlisten_ = [=] { lights->RemoveAcquireListener(index); };
            ZelI::ILight* light = Render()->CreateLight(0);
            lights->RemoveAcquireListener(index);
            if (light)
                light->Release();
            break;
        }
        case Site::LightReleased: {
            ZelI::IInsFactoryProxy* lights = Env()->GetLightFactory();
            ZelI::ILight* light = Render()->CreateLight(0);
            const std::uint32_t index = lights->AddReleaseListener(&OnInstance);
            unlisten_ = [=] { lights->RemoveReleaseListener(index); };
            if (light)
                light->Release();
            lights->RemoveReleaseListener(index);
            break;
        }
        case Site::ActionAcquired:
        case Site::ActionReleased: {
            // The actor the action is read for is the one DressActor dresses. Its action is
            // given back and collected first, so that it is read anew.
            ZelI::IActor* actor = CreateRecipeActor();
            EXPECT_NE(actor, nullptr);
            if (!actor)
                break;
            dressed_ = actor;
            ZelI::IInsFactoryProxy* pool = Env()->GetActionFactory();
            std::uint32_t index = 0;
            if (site == Site::ActionReleased) {
                EXPECT_TRUE(Render()->LoadAction("walk", actor));
                index = pool->AddReleaseListener(&OnInstance);
                unlisten_ = [=] { pool->RemoveReleaseListener(index); };
                Render()->ReleaseTreeAction("walk", actor);
                pool->RemoveReleaseListener(index);
            } else {
                Render()->ReleaseTreeAction("walk", actor);
                Render()->CollectResources();
                index = pool->AddAcquireListener(&OnInstance);
                unlisten_ = [=] { pool->RemoveAcquireListener(index); };
                Render()->LoadAction("walk", actor);
                pool->RemoveAcquireListener(index);
            }
            dressed_ = nullptr;
            if (!releasedAll_)
                actor->Release();
            ExpectNextActorsDrawAlike();
            break;
        }
        case Site::GeometryEnumerated: {
            ReenteringVisitor visitor;
            geometry->Enumerate(&visitor);
            break;
        }
        case Site::TexturesEnumerated: {
            ReenteringVisitor visitor;
            textures->Enumerate(&visitor);
            break;
        }
        case Site::EffectCompleted:
        case Site::EffectLoading:
        case Site::EffectUnloading: {
            ReenteringEffectManager manager(site);
            void* effect = nullptr;
            if (Render()->CreateEffectAsyn("flame", &effect, &manager, 0) != 0)
                DrainWorker(*Render());
            EXPECT_EQ(effect, &manager);
            if (site == Site::EffectUnloading && effect) {
                EXPECT_NE(Render()->UnloadEffectAsyn(effect, &manager, 0), 0u);
                DrainWorker(*Render());
            }
            break;
        }
        case Site::ReportAppended: {
            ReenteringEffectManager manager(site);
            std::filesystem::create_directories("ResInfo");
            Render()->SetSpecialEffectManager(&manager);
            Render()->DoCommand(28, nullptr, 0, nullptr, 0);
            Render()->SetSpecialEffectManager(nullptr);
            break;
        }
        case Site::DecalAsked: {
            ReenteringDecalSource source(held_);
            const float direction[3] = {0, 0, -1}, up[3] = {0, 1, 0}, centre[3] = {0, 0, 2};
            const float extents[3] = {0.8f, 0.8f, 4.0f}, from[2] = {0, 0}, to[2] = {1, 1};
            const auto word = [](const void* p) { return reinterpret_cast<std::intptr_t>(p); };
            ZelI::IDecal* decal = Render()->CreateDecalEx(
                word(static_cast<ZelI::IDecalSource*>(&source)), word(direction), word(up),
                word(centre), word(extents), 0, word(from), word(to));
            if (decal) {
                PipeFrame([&] {
                    for (ZelI::IModel* model : held_) Render()->PushToPipe(model);
                    Render()->PushToPipe(decal);
                });
                decal->Release();
            }
            break;
        }
        case Site::TargetCreated:
        case Site::TargetRemoved: {
            // The host's target is made inside a frame and let go: its depth target and then the
            // target itself leave the list.
            ZelI::IResMngProxy* targets = Env()->GetRenderTargetManager();
            const bool made = site == Site::TargetCreated;
            std::uint32_t index = 0;
            if (made) {
                index = targets->AddCreateListener(&OnResource);
                unlisten_ = [=] { targets->RemoveCreateListener(index); };
            }
            ZelI::IRenderTarget* target = nullptr;
            PipeFrame([&] {
                int width = 16, height = 16;
                target = Render()->CreateClientRenderTarget(&width, &height, 0, 0);
            });
            if (made) {
                targets->RemoveCreateListener(index);
            } else {
                index = targets->AddRemoveListener(&OnResource);
                unlisten_ = [=] { targets->RemoveRemoveListener(index); };
            }
            ReleaseMade(target);
            if (!made)
                targets->RemoveRemoveListener(index);
            break;
        }
        case Site::LevelAcquired:
        case Site::LevelReleased: {
            ZelI::IInsFactoryProxy* levels = Env()->GetLevelFactory();
            std::uint32_t index = 0;
            if (site == Site::LevelAcquired) {
                index = levels->AddAcquireListener(&OnInstance);
                unlisten_ = [=] { levels->RemoveAcquireListener(index); };
            }
            ZelI::ILevel* level = Render()->CreateAndLoadLevel(kLevel);
            EXPECT_NE(level, nullptr);
            if (site == Site::LevelAcquired) {
                levels->RemoveAcquireListener(index);
            } else {
                index = levels->AddReleaseListener(&OnInstance);
                unlisten_ = [=] { levels->RemoveReleaseListener(index); };
            }
            if (level) {
                PipeFrame([&] { Render()->PushToPipe(level); });
                level->Release();
            }
            if (site == Site::LevelReleased)
                levels->RemoveReleaseListener(index);
            break;
        }
        case Site::BoardAcquired:
        case Site::ParticleAcquired: {
            ZelI::IInsFactoryProxy* factory = site == Site::BoardAcquired
                                                  ? Env()->GetBillBoardFactory()
                                                  : Env()->GetParticleFactory();
            const std::uint32_t index = factory->AddAcquireListener(&OnInstance);
            unlisten_ = [=] { factory->RemoveAcquireListener(index); };
            ZelI::IObject* made =
                site == Site::BoardAcquired
                    ? static_cast<ZelI::IObject*>(Render()->CreateNamedBillBoard("reentry board", 0))
                    : Render()->CreateParticleVB();
            factory->RemoveAcquireListener(index);
            ReleaseMade(made);
            break;
        }
        case Site::SceneLightMade:
        case Site::SceneLightGone:
        case Site::SceneCameraMade: {
            // The scene's release listeners are its second list, where the pools keep their
            // destroy listeners.
            ZelI::IInsFactoryProxy* scene = Env()->GetSceneManager();
            std::uint32_t index = 0;
            if (site != Site::SceneLightGone) {
                index = scene->AddAcquireListener(&OnInstance);
                unlisten_ = [=] { scene->RemoveAcquireListener(index); };
            }
            ZelI::ILight* light = site == Site::SceneCameraMade ? nullptr : Render()->CreateLight(0);
            ZelI::ICamera* camera = site == Site::SceneCameraMade ? Render()->CreateCamera() : nullptr;
            if (site == Site::SceneLightGone) {
                index = scene->AddDestroyListener(&OnInstance);
                unlisten_ = [=] { scene->RemoveDestroyListener(index); };
            }
            if (light) {
                PipeFrame([&] {
                    for (ZelI::IModel* model : held_) Render()->PushToPipe(model);
                }, light);
                light->Release();
            }
            if (camera)
                camera->Release();
            unlisten_();
            EXPECT_TRUE(light || camera);
            break;
        }
        }
    }

    // Runs one pair on the scene the earlier pairs left; answers whether the operation ran and
    // did its work.
    void Run(std::uint32_t seed, const Pair& pair, std::mt19937& random) {
        // The pair is named before it runs, so that a crash or a hang names it too.
        std::fprintf(stderr, "seed %u: %s inside %s\n", seed, NameOf(pair.operation),
                     NameOf(pair.site));
        SCOPED_TRACE(std::string("seed ") + std::to_string(seed) + ": " + NameOf(pair.operation) +
                     " inside " + NameOf(pair.site));
        for (int i = 0; i < 3; ++i) Hold(Render()->CreateModel(FreshModel().c_str(), 0));
        ZelI::IActor* held = nullptr;
        const bool dressesItsOwn =
            pair.site == Site::ActorReleased || pair.site == Site::ActorDressed ||
            pair.site == Site::ActionAcquired || pair.site == Site::ActionReleased ||
            pair.site == Site::ActorGivenBack;
        if (pair.operation == Operation::DressActor && !dressesItsOwn)
            dressed_ = held = CreateRecipeActor();
        bool ran = false, done = false;
        releasedAll_ = false;
        site_ = pair.site;
        removedItself_ = false;
        toldAfterRemoval_ = 0;
        reentry_ = [&] {
            if (removedItself_)
                ++toldAfterRemoval_;
            if (ran)
                return;
            ran = true;
            Operate(pair.operation, random, &done);
        };
        Trigger(pair.site);
        reentry_ = nullptr;
        unlisten_ = nullptr;
        EXPECT_EQ(toldAfterRemoval_, 0) << "a listener that removed itself was told again";
        dressed_ = nullptr;
        if (held)
            held->Release();
        EXPECT_TRUE(ran) << "the library did not call the host";
        EXPECT_TRUE(done) << "the operation was refused";
        DrainWorker(*Render());
        for (const auto& slot : slots_) {
            EXPECT_NE(*slot, nullptr) << "a queued creation was lost";
            Hold(*slot);
        }
        slots_.clear();
        // The library goes on: a frame of what the host holds, a creation, a collection.
        PipeFrame([&] {
            for (ZelI::IModel* model : held_) Render()->PushToPipe(model);
        });
        EXPECT_NE(Hold(Render()->CreateModel(kCube, 0)), nullptr);
        ExpectMadeActorTheHostsAlone();
        ReleaseHeld();
        Render()->CollectResources();
    }

    // The actor CreateActor answered (if any) wears a part, and the two actors the pool hands
    // out next are others: the host's calls on one never reach another.
    void ExpectMadeActorTheHostsAlone() {
        if (!madeActor_)
            return;
        ZelI::IActor* first = CreateRecipeActor();
        ZelI::IActor* second = CreateRecipeActor();
        EXPECT_NE(first, nullptr);
        EXPECT_NE(second, nullptr);
        EXPECT_TRUE(madeActor_->SetBodyPart(1, "part1.bp3")) << "the actor answered as made";
        for (ZelI::IActor* next : {first, second})
            if (next) {
                EXPECT_NE(next->GetSerialId(), madeActor_->GetSerialId())
                    << "the actor answered as made is handed out again";
            }
        if (first && second) {
            EXPECT_NE(first->GetSerialId(), second->GetSerialId());
        }
        for (ZelI::IActor* actor : {madeActor_, first, second})
            if (actor)
                actor->Release();
        madeActor_ = nullptr;
    }

    // The two actors the pool hands out next draw alike: neither wears what a call on an actor
    // released before them asked for.
    void ExpectNextActorsDrawAlike() {
        ZelI::IActor* first = CreateRecipeActor();
        ZelI::IActor* second = CreateRecipeActor();
        EXPECT_NE(first, nullptr);
        EXPECT_NE(second, nullptr);
        if (!first || !second)
            return;
        const auto drawn = [&](ZelI::IActor* actor) {
            const ULONGLONG before = DrawCalls();
            PipeFrame([&] { Render()->PushToPipe(actor); });
            return DrawCalls() - before;
        };
        EXPECT_EQ(drawn(first), drawn(second)) << "the next actors wear alike";
        first->Release();
        second->Release();
    }

    void RunTable(std::uint32_t fixedSeeds, std::span<const Site> sites = kSites) {
        for (std::uint32_t seed : OracleSeeds(fixedSeeds)) {
            std::mt19937 random(seed);
            for (const Pair& pair : PairsOf(seed, sites)) {
                Run(seed, pair, random);
                if (HasFatalFailure())
                    return;
            }
        }
    }

    ProxyFactoryPtr factory_{CreateIProxyFactory()};
    const std::thread::id hostThread_ = std::this_thread::get_id();
    ZelI::IActor* madeActor_ = nullptr;
    bool releasedAll_ = false;  // ReleaseAllEntities ran in the pair
    Site site_ = Site::GeometryCreated;  // the pair's site
    // The actor a DressActor operation dresses.
    ZelI::IActor* dressed_ = nullptr;
    std::function<void()> reentry_;
    // Empties the slot of the listener the site registered (none for a visitor or the effect
    // manager).
    std::function<void()> unlisten_;
    bool removedItself_ = false;
    int toldAfterRemoval_ = 0;
    std::vector<ZelI::IModel*> held_;
    std::vector<std::unique_ptr<ZelI::IModel*>> slots_;
    std::vector<std::string> made_;
    int files_ = 0;
};

TEST_F(CallbackReentryTest, TheHostMayCallTheLibraryFromInsideEachCallback) {
    RunTable(2);
}

// The same in queued mode: the creations the sites make go through the loading thread, and
// listeners told there or inside the host's pump call the library from there.
TEST_F(CallbackReentryTest, TheHostMayCallTheLibraryFromInsideEachCallbackInQueuedMode) {
    Render()->DoCommand(17, "true", 0, nullptr, 0);
    RunTable(1);
    Render()->DoCommand(17, "false", 0, nullptr, 0);
}

// The other managers' and factories' listeners, and the effect manager's other calls (a load and
// an unload on the loading thread, the instance report), in both modes.
// A suite of its own, so that it runs beside the first one.
class OtherCallbackReentryTest : public CallbackReentryTest {};

TEST_F(OtherCallbackReentryTest, TheHostMayCallTheLibraryFromInsideEveryOtherCallback) {
    RunTable(1, kMoreSites);
}
TEST_F(OtherCallbackReentryTest, TheHostMayCallTheLibraryFromInsideEveryOtherCallbackInQueuedMode) {
    Render()->DoCommand(17, "true", 0, nullptr, 0);
    RunTable(1, kMoreSites);
    Render()->DoCommand(17, "false", 0, nullptr, 0);
}

// While DeleteRenderer takes the renderer down, the pools and managers tell the host's listeners
// of what goes (a pool's destroy listeners, a manager's remove listeners, the scene's release
// listeners as its lights go). From there the host calls what it still holds: the renderer's
// interface, its proxies, the models it never released, the entry points. Each call is refused or
// does nothing harmful, the teardown ends, and the next renderer works.
TEST_F(OtherCallbackReentryTest, TheHostMayCallTheLibraryFromListenersToldAsTheRendererGoes) {
    enum class Told { EntityDestroyed, GeometryRemoved, TextureRemoved, LightGone };
    enum class Call { Create, Release, ReleaseAll, Collect, Frame, Tools, DeleteAgain, NewFactory };
    // The fixture's own tools go with the first renderer.
    factory_.reset();
    const Told kTold[] = {Told::EntityDestroyed, Told::GeometryRemoved, Told::TextureRemoved,
                          Told::LightGone};
    const Call kCalls[] = {Call::Create,      Call::Release, Call::ReleaseAll, Call::Collect,
                           Call::Frame,       Call::Tools,   Call::DeleteAgain,
                           Call::NewFactory};
    for (Told told : kTold)
        for (Call call : kCalls) {
            SCOPED_TRACE("told " + std::to_string(int(told)) + ", call " +
                         std::to_string(int(call)));
            std::fprintf(stderr, "teardown: told %d, call %d\n", int(told), int(call));
            ZelI::IRender* host = Render();
            ProxyFactoryPtr tools(CreateIProxyFactory());
            ASSERT_NE(tools, nullptr);
            ZelI::IGlobalEnvironment* env = tools->GetGlobalEnvironment();
            ZelI::IModel* kept = host->CreateModel(kTexturedCube, 0);
            ZelI::IModel* other = host->CreateModel(kCube, 0);
            ZelI::ILight* light = host->CreateLight(0);
            ASSERT_NE(kept, nullptr);
            ASSERT_NE(other, nullptr);
            PipeFrame([&] {
                host->PushToPipe(kept);
                host->PushToPipe(other);
            });
            switch (told) {
            case Told::EntityDestroyed:
                env->GetEntityFactory()->AddDestroyListener(&OnInstance);
                break;
            case Told::GeometryRemoved:
                env->GetGeometryManager()->AddRemoveListener(&OnResource);
                break;
            case Told::TextureRemoved:
                env->GetTextureManager()->AddRemoveListener(&OnResource);
                break;
            case Told::LightGone:
                env->GetSceneManager()->AddDestroyListener(&OnInstance);
                break;
            }
            int ran = 0;
            ZelI::IModel* lateModel = nullptr;
            ZelI::ILight* lateLight = nullptr;
            reentry_ = [&] {
                if (ran++)
                    return;
                switch (call) {
                case Call::Create:
                    // Refused once the interface has gone; told while it lets go of its own
                    // targets, made, and the host's to give back like the others.
                    lateModel = host->CreateModel(kCube, 0);
                    lateLight = host->CreateLight(0);
                    break;
                case Call::Release:
                    other->Release();
                    other = nullptr;
                    break;
                case Call::ReleaseAll:
                    host->ReleaseAllEntities();
                    break;
                case Call::Collect:
                    host->CollectResources();
                    env->CollectResources();
                    break;
                case Call::Frame:
                    host->FrameBegin();
                    host->PushNewPipe(0, 0, 0, 0, 0);
                    host->PushToPipe(kept);
                    host->ProcessCurrentPipe();
                    host->RenderPushedPipes();
                    host->CleanPushedObjsAndSubModels();
                    host->FrameEnd();
                    break;
                case Call::Tools:
                    env->ReleaseActionTrees();
                    env->OnLostDevice();
                    env->OnResetDevice();
                    env->GetImageManager()->GetResList();
                    env->GetEntityFactory()->GetInUseList();
                    env->GetGeometryManager()->Unload(kCube);
                    break;
                case Call::DeleteAgain:
                    EXPECT_EQ(DeleteRenderer(), 0);
                    break;
                case Call::NewFactory: {
                    ProxyFactoryPtr another(CreateIProxyFactory());
                    if (another && another->GetGlobalEnvironment())
                        another->GetGlobalEnvironment()->CollectResources();
                    break;
                }
                }
            };
            DeleteRenderer();
            reentry_ = nullptr;
            EXPECT_GT(ran, 0) << "the library did not call the host";
            EXPECT_TRUE(G()->IsShutDown()) << "the renderer stayed";
            // What the host still held goes after the renderer, as a host gives it back late.
            kept->Release();
            if (other)
                other->Release();
            for (ZelI::IObject* late : {static_cast<ZelI::IObject*>(light),
                                        static_cast<ZelI::IObject*>(lateModel),
                                        static_cast<ZelI::IObject*>(lateLight)})
                if (late)
                    late->Release();
            tools.reset();
            ZelI::IRender* next = NextRenderer();
            ASSERT_NE(next, nullptr);
            WriteActorRecipe();
            ZelI::IModel* model = next->CreateModel(kTexturedCube, 0);
            EXPECT_NE(model, nullptr) << "the next renderer makes no model";
            if (model)
                model->Release();
        }
}

// Pairs in an order of their own: a listener told while a model is being made releases all
// entities, and a later creation takes the entity back from the pool (the first creation still
// answered with a live model, drawn and released by the host); a visitor releases all entities,
// whose geometry the release collects, in the middle of the walk; a listener told of a buffer
// made for the draw releases all entities while the draw goes on.
TEST_F(CallbackReentryTest, PairsInAFixedOrder) {
    const Pair pairs[] = {
        {Site::GeometryCreated, Operation::ReleaseAllEntities},
        {Site::EntityReleased, Operation::CreateModel},
        {Site::GeometryEnumerated, Operation::ReleaseAllEntities},
        {Site::BufferCreated, Operation::ReleaseAllEntities},
    };
    std::mt19937 random(1);
    for (const Pair& pair : pairs) Run(0, pair, random);
}

// A model made from a file while the purge lets that file's geometry go (told by a buffer
// manager's release listener as the geometry's meshes give their buffers back) is made whole:
// it draws as the model made from the file before, and giving it back frees nothing twice.
namespace remade {
std::string file;
ZelI::IRender* render = nullptr;
ZelI::IModel* model = nullptr;
void MakeAgain(void*, std::uint32_t) {
    if (!model && render)
        model = render->CreateModel(file.c_str(), 0);
}
}  // namespace remade

TEST_F(CallbackReentryTest, AModelMadeFromAFileWhoseGeometryThePurgeLetsGoIsWhole) {
    const struct {
        const char* what;
        ZelI::IHardWareResMngProxy* (ZelI::IGlobalEnvironment::*manager)();
    } rows[] = {
        {"index buffers", &ZelI::IGlobalEnvironment::GetIndexBufferManager},
        {"vertex buffers", &ZelI::IGlobalEnvironment::GetVertexBufferManager},
    };
    const float eye[3] = {2.0f, 2.0f, 3.0f}, at[3] = {0.0f, 0.0f, 0.0f}, up[3] = {0, 1, 0};
    Render()->LookAt(eye, at, up);
    Render()->SetCameraFov(60.0f, 64.0f / 48.0f, 0.1f, 100.0f);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        remade::file = FreshModel();
        remade::render = Render();
        remade::model = nullptr;
        ZelI::IModel* first = Render()->CreateModel(remade::file.c_str(), 0);
        ASSERT_NE(first, nullptr);
        PipeFrame([&] { Render()->PushToPipe(first); });
        const std::vector<DWORD> before = Window()->Frame();
        ZelI::IHardWareResMngProxy* manager = (Env()->*row.manager)();
        ASSERT_NE(manager, nullptr);
        const std::uint32_t index = manager->AddReleaseListener(&remade::MakeAgain);
        first->Release();
        Render()->CollectResources();
        manager->RemoveReleaseListener(index);
        ASSERT_NE(remade::model, nullptr) << "the listener was not told";
        ZelI::IModel* again = remade::model;
        PipeFrame([&] { Render()->PushToPipe(again); });
        EXPECT_TRUE(Window()->Frame() == before) << "the model made again draws another frame";
        again->Release();
        Render()->CollectResources();
    }
    remade::render = nullptr;
}

}  // namespace
}  // namespace ZelTest
