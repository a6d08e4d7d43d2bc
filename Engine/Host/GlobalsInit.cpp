// The service root's construction and teardown: every manager, factory and pool Globals holds is
// built here, in one fixed order, and destroyed in the reverse order of use. The root's accessors
// live with the core; only this file knows every layer.
#include "Core/Globals.h"

#include "Core/ActorIdCounter.h"
#include "Core/CResourceGroupManager.h"
#include "Core/CommandSystem.h"
#include "Core/ConsoleTextBuffer.h"
#include "Core/DebugConsole.h"
#include "Core/DebugHelperImpl.h"
#include "Core/DeviceCaps.h"
#include "Core/Factory.h"
#include "Core/FrameStats.h"
#include "Core/GlobalConfigManager.h"
#include "Core/HostHeldRegistry.h"
#include "Core/LogDispatch.h"
#include "Core/ProcessorCaps.h"
#include "Core/SectionGuard.h"
#include "Core/Timer.h"
#include "Core/XMLManager.h"
#include "Core/ZelLogMng.h"
#include "Core/threadio.h"
#include "Core/threadmng.h"
#include "Device/HardwareBufferManager.h"
#include "Device/HardwareBufferManager.h"
#include "Device/RenderResourceRegistry.h"
#include "Device/d3d9/GraphicsAPIManagerD3D9.h"
#include "Entity/Character/Actor.h"
#include "Entity/Character/ActorBodyTexture.h"
#include "Entity/Character/ActorTemplates.h"
#include "Entity/Character/Cloth.h"
#include "Entity/Character/DeformedSkeletonModel.h"
#include "Entity/Character/NewActor.h"
#include "Entity/Character/SkeletalModelMaker.h"
#include "Entity/Character/SkeletonModel.h"
#include "Entity/Geometry/Action.h"
#include "Entity/Geometry/ActionManager.h"
#include "Entity/Geometry/AnimationManager.h"
#include "Entity/Geometry/Bone.h"
#include "Entity/Geometry/BoneStatePool.h"
#include "Entity/Geometry/GeometryManager.h"
#include "Entity/Geometry/GeometrySceneView.h"
#include "Entity/Geometry/MeshSerializer.h"
#include "Entity/Geometry/SkeletonManager.h"
#include "Entity/Image/ImageManager.h"
#include "Entity/Material/GpuProgramManager.h"
#include "Entity/Material/MaterialManager.h"
#include "Entity/Material/TextureCombiner.h"
#include "Entity/Material/d3d9/D3D9ResourceMaker.h"
#include "Entity/Scene/BillBoard.h"
#include "Entity/Scene/Decal.h"
#include "Entity/Scene/DeformedModel.h"
#include "Entity/Scene/Entity.h"
#include "Entity/Scene/Level.h"
#include "Entity/Scene/ParticleInstance.h"
#include "Entity/Scene/ParticleVB.h"
#include "Entity/Scene/ProjectiveShadow.h"
#include "Entity/Scene/SceneFrameState.h"
#include "Entity/Scene/SceneManager.h"
#include "Entity/Scene/SceneNode.h"
#include "Entity/Scene/SimpLevel.h"
#include "Entity/Scene/SubEntity.h"
#include "Entity/Texture/ImageTextures.h"
#include "Entity/Texture/SceneFrame.h"
#include "Entity/Texture/TextureManager.h"
#include "Entity/Texture/d3d9/DeviceTexturesD3D9.h"
#include "Host/GoneRender.h"
#include "Host/IFrameProfilerImpl.h"
#include "Host/IGlobalConfigImpl.h"
#include "Host/IRenderImpl.h"
#include "Host/RCInterfaceImpl.h"
#include "Host/SceneNodeWrappers.h"
#include "Host/ZelTextBoxManager.h"
#include "Interface/SystemInfo.h"
#include "Interface/SystemInfo.h"
#include "Physics/PhysicsDebugRenderer.h"
#include "Physics/PhysicsWorld.h"
#include "Physics/PhysicsWorld.h"
#include "Pipeline/ColorStylizedRenderer.h"
#include "Pipeline/PhysicsDeviceTarget.h"
#include "Pipeline/PostEffects.h"
#include "Pipeline/RenderSystem.h"

namespace Zel {
namespace {

void AppendHostInstances(std::FILE* report) {
    if (IRenderImpl* render = Globals::Find(&Globals::GetRenderInterface))
        render->ForwardToEffectManager(report);
}

bool PostKernelReady(std::uint32_t kernel) {
    PostEffects& post = PostEffects::Instance();
    return post.GetKernelMaterial(kernel, false) && post.GetKernelMaterial(kernel, true);
}

void PostBlurPair(std::uint32_t kernel, RenderTarget* image, RenderTarget* scratch,
                  std::uint32_t size) {
    PostEffects::Instance().BlurPair(kernel, image, scratch, size);
}

void PurgeUnusedMaterials() {
    if (MaterialManager* materials = Globals::Find(&Globals::GetMaterialManager)) {
        materials->Collect();
        materials->Purge();
    }
}

float SceneTimeValue() {
    const SceneManager* scene = Globals::Find(&Globals::GetSceneManager);
    return scene ? scene->GetTimeValue() : 0.0f;
}

IRenderSystem* SceneRenderSystem() {
    const SceneManager* scene = Globals::Find(&Globals::GetSceneManager);
    return scene ? scene->GetRenderSystem() : nullptr;
}

bool SceneDX7Mode() {
    const SceneManager* scene = Globals::Find(&Globals::GetSceneManager);
    return !scene || scene->IsDX7Mode();
}

void SceneReleaseWhenFrameLetsGo(std::function<void()> release) {
    if (SceneManager* scene = Globals::Find(&Globals::GetSceneManager))
        scene->ReleaseWhenFrameLetsGo(std::move(release));
    else
        release();
}

GeometrySceneView* SceneOfGeometry() {
    return Globals::Find(&Globals::GetSceneManager);
}

ZelI::ISpecialEffectManager* HostEffectManager() {
    IRenderImpl* render = Globals::Find(&Globals::GetRenderInterface);
    return render ? render->GetSpecialEffectManager() : nullptr;
}

}  // namespace

Globals::Globals()
    : resourceGroupManager_(std::make_unique<CResourceGroupManager>()),
      hostHeldRegistry_(std::make_unique<HostHeldRegistry>()),
      globalConfigImpl_(std::make_unique<IGlobalConfigImpl>()) {}

Globals::~Globals() {
    // While every getter still answers: the objects' destructors ask Globals for their managers.
    hostHeldRegistry_->DeleteAll();
    DeleteGoneRender(goneEffRender_);
    DeleteGoneRender(goneRender_);
}

void Globals::Init() {
    if (initialised_)
        return;
    renderResourceRegistry_ = std::make_unique<RenderResourceRegistry>();
    textureManager_ = std::make_unique<TextureManager>();
    // Images have their textures made by the texture manager; materials, holding textures, are
    // the first thing it frees when video memory runs short.
    Image::SetTextureHooks(ImageTextureHooks());
    TextureManager::SetMaterialPurge(&PurgeUnusedMaterials);
    commandSystem_ = std::make_unique<CommandSystem>();
    // Its defaults fill the command table built just before.
    configManager_ = std::make_unique<GlobalConfigManager>();
    actionManager_ = std::make_unique<ActionManager>();
    actorBodyTexture_ = std::make_unique<ActorBodyTexture>();
    actorIdCounter_ = std::make_unique<ActorIdCounter>();
    animationManager_ = std::make_unique<AnimationManager>();
    sceneNodeFactory_ = std::make_unique<Factory<SceneNode>>();
    entityFactory_ = std::make_unique<Factory<Entity>>();
    subEntityFactory_ = std::make_unique<Factory<SubEntity>>();
    skeletonManager_ = std::make_unique<SkeletonManager>();
    levelFactory_ = std::make_unique<Factory<Level>>();
    simpLevelFactory_ = std::make_unique<Factory<SimpLevel>>();
    boneFactory_ = std::make_unique<Factory<Bone>>();
    actionFactory_ = std::make_unique<Factory<Action>>();
    skeletonModelFactory_ = std::make_unique<Factory<SkeletonModel>>();
    xmlManager_ = std::make_unique<XMLManager>();
    // Actors take their ids from the counter built above.
    actorFactory_ = std::make_unique<Factory<Actor>>();
    newActorFactory_ = std::make_unique<Factory<NewActor>>();
    deformedModelFactory_ = std::make_unique<Factory<DeformedModel>>();
    billBoardFactory_ = std::make_unique<Factory<BillBoard>>();
    decalFactory_ = std::make_unique<Factory<Decal>>();
    particleFactory_ = std::make_unique<Factory<ParticleVB>>();
    particleInstanceFactory_ = std::make_unique<Factory<ParticleInstance>>();
    deformedSkeletonModelFactory_ = std::make_unique<Factory<DeformedSkeletonModel>>();
    boneStatePool_ = std::make_unique<BoneStatePool>();
    shaderPath_ = std::make_unique<std::string>("../Resources/Media/Shaders/");
    geometryManager_ = std::make_unique<GeometryManager>();
    gpuProgramManager_ = std::make_unique<GpuProgramManager>();
    hardwareBufferManager_ = std::make_unique<HardwareBufferManager>();
    imageManager_ = std::make_unique<ImageManager>();
    materialManager_ = std::make_unique<MaterialManager>();
    meshSerializer_ = std::make_unique<MeshSerializer>();
    sceneManager_ = std::make_unique<SceneManager>();
    // Textures and materials read the scene's time and render system.
    SceneFrame::SetSource(
        {&SceneTimeValue, &SceneRenderSystem, &SceneDX7Mode, &SceneReleaseWhenFrameLetsGo});
    // The scene draws through the frame pipeline's render system, and the host's effect manager
    // appends its own lines to the scene's instance report.
    sceneManager_->SetRenderSystemMaker(&RenderSystem::Make);
    SceneManager::SetInstanceReportHook(&AppendHostInstances);
    // The scene makes the character layer's models with the character layer's maker; geometry
    // asks the scene it is drawn in for the camera and the drawing path.
    GeometrySceneView::SetSource(&SceneOfGeometry);
    SceneManager::SetSkeletalModelMaker(&AcquireSkeletalModel);
    ColorStylizedRenderer::SetEffectManagerSource(&HostEffectManager);
    ProjectiveShadow::SetMapBlur({&PostKernelReady, &PostBlurPair});
    textBoxManager_ = std::make_unique<ZelTextBoxManager>();
    frameProfiler_ = std::make_unique<IFrameProfilerImpl>();
    physicsWorld_ = std::make_unique<PhysicsWorld>();
    // The physics visualisation draws on the render device.
    PhysicsDebugRenderer::SetDefaultTarget(&PhysicsDeviceTarget());
    graphicsAPIManager_ = std::make_unique<GraphicsAPIManagerD3D9>();
    // Effects, textures, targets and windows are classes of the layers above the device, and so
    // are the scene and lights the device reads its frame state from.
    graphicsAPIManager_->SetObjectMaker(&D3D9ResourceMaker::Instance());
    IDeviceTextures::Install(&DeviceTexturesD3D9::Instance());
    ISceneFrameState::Install(&SceneFrameState::Instance());
    deviceCaps_ = std::make_unique<DeviceCaps>();
    frameStats_ = std::make_unique<FrameStats>();
    processorCaps_ = std::make_unique<ProcessorCaps>();
    consoleTextBuffer_ = std::make_unique<ConsoleTextBuffer>();
    // From here on the library may log.
    logManager_ = std::make_unique<ZelLogMng>();
    logManager_->OpenLogFile();
    debugHelper_ = std::make_unique<DebugHelperImpl>();
    debugHelper_->SetLogManager(logManager_.get());
    actorTemplates_ = std::make_unique<ActorTemplates>();
    renderInterface_ = std::make_unique<IRenderImpl>();
    timer_ = std::make_unique<Timer>();
    systemInfo_ = std::make_unique<ZelI::SystemInfo>();
    // Last: everything the console reaches (commands, switches, log) exists by now. Its window
    // is made later, by DebugConsole::Create.
    debugConsole_ = std::make_unique<DebugConsole>(*consoleTextBuffer_);
    initialised_ = true;
}

namespace {

// Stops loading thread 0, running what it holds to its end first; false when it refused to stop
// (a call from inside its pump). A host tearing down from inside a guarded section would keep the
// worker from the main lock it needs for its last steps: the caller's holds are given up for the
// stop and taken back after, so its guards still balance.
bool StopLoadingThread() {
    threadio* worker = threadmng::GetInstance()->GetThread(0);
    if (!worker)
        return true;
    locksection* mainLock = threadmng::GetInstance()->GetLock(threadmng::kMainLock);
    const int holds = mainLock->LeaveAll();
    const std::int32_t stopped = worker->Stop();
    mainLock->ReenterAll(holds);
    if (stopped != 0)
        return false;
    // What is left (finished tasks the host never asked for, tasks queued while the worker was
    // stopped) belongs to this renderer: a later one starts the worker with empty lists.
    worker->DiscardTasks();
    return true;
}

// Runs what was left for the host's next pump (an entity a listener released on the loading
// thread, the passes a material let go of there), and what that work leaves in turn, on the host
// thread tearing down once the loading thread has stopped: the host may never pump again, and
// the work finishes releases and frees what nothing else holds. As in a pump, the caller's holds
// of the main lock are given up meanwhile and taken back after.
void FinishHostWork() {
    threadmng* threads = threadmng::GetInstance();
    locksection* mainLock = threads->GetLock(threadmng::kMainLock);
    const int holds = mainLock->LeaveAll();
    // A listener that releases again on every round would keep the teardown going for ever:
    // what is still left after a few rounds is dropped with the renderer.
    constexpr int kMostRounds = 8;
    for (int round = 0; round < kMostRounds && threads->RunHostWork(); ++round) {
    }
    mainLock->ReenterAll(holds);
}

}  // namespace

void Globals::Shutdown() {
    if (!initialised_ || shutDown_)
        return;
    shutDown_ = true;

    // The loading thread runs what the host queued to its end while the host's interface is
    // still whole: the completions it calls back (the host's effect manager told that an effect
    // has completed) may call the renderer as from any other pump.
    if (!StopLoadingThread()) {
        // A worker still running may step into any manager, so nothing goes. A later Shutdown
        // from outside the pump finishes the work.
        LogError("Globals::Shutdown: worker 0 could not be stopped, the renderer stays");
        shutDown_ = false;
        return;
    }
    // What the stopped loading thread's steps and the host's listeners left for the host's
    // next pump is finished while everything it reaches is still whole.
    FinishHostWork();
    // The host's interface goes first; then the holders of resources (templates, pooled scene
    // objects, the scene, the physics world) before the managers of those resources. The host
    // still holds the objects' addresses (the effects' object's too), and a listener told while
    // the pools go may call them: what answers there from now on refuses every call.
    if (renderInterface_) {
        goneEffRender_ = ReplaceWithGoneRender(renderInterface_->TakeEffRender());
        goneRender_ = ReplaceWithGoneRender(renderInterface_.release());
    }
    // What the host holds outlives the renderer; the materials, device objects and pooled
    // objects it points at do not.
    hostHeldRegistry_->LetGoOfRenderer();
    if (!ShutdownSceneGlobals()) {
        // A worker still running may step into any manager, so none of them goes. A later
        // Shutdown from outside the pump finishes the work.
        LogError("Globals::Shutdown: worker 0 could not be stopped, the managers stay");
        shutDown_ = false;
        hostHeldRegistry_->KeepRenderer();
        return;
    }
    actorTemplates_.reset();
    // Characters and models before the pieces they are built from.
    actorFactory_.reset();
    newActorFactory_.reset();
    deformedSkeletonModelFactory_.reset();
    skeletonModelFactory_.reset();
    deformedModelFactory_.reset();
    billBoardFactory_.reset();
    decalFactory_.reset();
    simpLevelFactory_.reset();
    levelFactory_.reset();
    entityFactory_.reset();
    particleInstanceFactory_.reset();
    particleFactory_.reset();
    subEntityFactory_.reset();
    sceneNodeFactory_.reset();
    // Skinned geometries hold pooled actions: they give them back before the pool goes.
    if (geometryManager_)
        geometryManager_->RemoveAll();
    actionFactory_.reset();
    boneFactory_.reset();
    boneStatePool_.reset();
    actorBodyTexture_.reset();
    ShutdownPhysicsAndCaches();
    sceneManager_.reset();
    physicsWorld_.reset();
    // The light wrappers' pool outlives the renderer, but the listeners a host tool put on it
    // came through this renderer's light factory, as those on every other factory did, and go
    // with it: the next renderer's lights tell none of them (the tool may be gone by then).
    {
        WrapperPool<ILightImplRC>& lights = WrapperPool<ILightImplRC>::Get();
        SectionGuard guard(lights.Lock());
        lights.Objects().RemoveAllListeners();
    }

    // Managers, users before what they use: geometry holds materials, materials hold programs
    // and textures, images hold textures; the device maker outlives every device object.
    meshSerializer_.reset();
    geometryManager_.reset();
    materialManager_.reset();
    actionManager_.reset();
    animationManager_.reset();
    skeletonManager_.reset();
    xmlManager_.reset();
    gpuProgramManager_.reset();
    hardwareBufferManager_.reset();
    imageManager_.reset();
    textureManager_.reset();
    textBoxManager_.reset();
    graphicsAPIManager_.reset();
    renderResourceRegistry_.reset();
    resourceGroupManager_.reset();

    actorIdCounter_.reset();
    shaderPath_.reset();
    // The host may still call the services it took; they answer nothing from now on.
    retiredFrameProfiler_ = std::move(frameProfiler_);
    retiredGlobalConfigImpl_ = std::move(globalConfigImpl_);
    if (debugConsole_)
        debugConsole_->Retire();
    retiredDebugConsole_ = std::move(debugConsole_);
    retiredConsoleTextBuffer_ = std::move(consoleTextBuffer_);
    if (commandSystem_)
        commandSystem_->Retire();
    retiredCommandSystem_ = std::move(commandSystem_);
    deviceCaps_.reset();
    frameStats_.reset();
    processorCaps_.reset();
    timer_.reset();
    systemInfo_.reset();
    // Every destructor above may still read the switches.
    configManager_.reset();
    // The reporter writes through the log manager; both go after everything that can log.
    debugHelper_.reset();
    logManager_.reset();
    // What a listener told during the teardown left for the host's next pump (a collection, a
    // purge) was this renderer's: it must not run at the first pump of the next one, over what
    // that one has just loaded.
    threadmng::GetInstance()->DiscardHostWork();
    // Last: the worker's final steps above ran in the host's mode. What the host switched for the
    // whole process went with its renderer; a renderer made later starts as the process did.
    IRenderImpl::ForgetHostSwitches();
}

namespace {

template <class T>
std::uint64_t WriteFactoryLine(std::FILE* file, const char* name, Factory<T>* factory) {
    std::uint32_t used = 0, unused = 0;
    if (factory) {
        factory->GetLock().Enter();
        used = std::uint32_t(factory->GetPool().GetInUseCount());
        unused = std::uint32_t(factory->GetPool().GetFreeCount());
        factory->GetLock().Leave();
    }
    const std::uint64_t total = std::uint64_t(used + unused) * sizeof(T);
    std::fprintf(file, "%sFactory : Used=%u, UnUsed=%u,total=%u\n", name, used, unused,
                 unsigned(total));
    return total;
}

}  // namespace

std::uint64_t Globals::WriteFactoryReport(std::FILE* file) {
    std::uint64_t total = 0;
    total += WriteFactoryLine(file, "SceneNode", sceneNodeFactory_.get());
    total += WriteFactoryLine(file, "Entity", entityFactory_.get());
    total += WriteFactoryLine(file, "SubEntity", subEntityFactory_.get());
    total += WriteFactoryLine(file, "Level", levelFactory_.get());
    total += WriteFactoryLine(file, "SimpLevel", simpLevelFactory_.get());
    total += WriteFactoryLine(file, "Bone", boneFactory_.get());
    total += WriteFactoryLine(file, "Action", actionFactory_.get());
    total += WriteFactoryLine(file, "SkeletonModel", skeletonModelFactory_.get());
    total += WriteFactoryLine(file, "Actor", actorFactory_.get());
    total += WriteFactoryLine(file, "NewActor", newActorFactory_.get());
    total += WriteFactoryLine(file, "DeformedModel", deformedModelFactory_.get());
    total += WriteFactoryLine(file, "BillBoard", billBoardFactory_.get());
    total += WriteFactoryLine(file, "Particle", particleFactory_.get());
    total += WriteFactoryLine(file, "ParticleInstance", particleInstanceFactory_.get());
    total += WriteFactoryLine(file, "DeformedSkeletonModel", deformedSkeletonModelFactory_.get());
    return total;
}

std::vector<CResourceManager*> Globals::GetReportedResourceManagers() {
    std::vector<CResourceManager*> managers;
    for (CResourceManager* manager : {static_cast<CResourceManager*>(imageManager_.get()),
                                      static_cast<CResourceManager*>(geometryManager_.get()),
                                      static_cast<CResourceManager*>(actionManager_.get()),
                                      static_cast<CResourceManager*>(materialManager_.get()),
                                      static_cast<CResourceManager*>(gpuProgramManager_.get()),
                                      static_cast<CResourceManager*>(animationManager_.get()),
                                      static_cast<CResourceManager*>(xmlManager_.get())})
        if (manager)
            managers.push_back(manager);
    return managers;
}

std::size_t Globals::GetEntityObjectSize() {
    return sizeof(Entity);
}

void Globals::ReleaseRenderInterface() {
    renderInterface_.reset();
}

std::uint32_t Globals::GetFrameId() {
    return sceneManager_ ? sceneManager_->GetFrameId() : 0;
}

bool Globals::ShutdownSceneGlobals() {
    // The worker finishes what is queued before the scene's objects go (at shutdown it has
    // stopped already). The scene's own release steps come with the scene.
    if (!StopLoadingThread())
        return false;
    // Lights, nodes, entities and cameras go while the pooled nodes they hang from still exist;
    // the texture combiner's material while its manager still exists.
    if (sceneManager_)
        sceneManager_->ShutdownSceneGlobals();
    else
        ReleaseStaticTextures();
    return true;
}

void Globals::ShutdownPhysicsAndCaches() {
    // The cloths' shared skinning scratch first; the render system's device goes here, after
    // the texture, image and buffer managers' objects have let go of it.
    Cloth::FreeScratchArray();
    if (sceneManager_)
        sceneManager_->ShutdownPhysicsAndCaches();
    if (physicsWorld_) {
        physicsWorld_->Shutdown();
        physicsWorld_->Clear();
    }
}

}  // namespace Zel
