/*
 * Links library objects to their host wrappers. Each host interface type gets the function that
 * binds its wrapper, the host task factory is installed, every wrapper pool is created, and the
 * scene manager gets a counter that reports each pool's use. A namespace-scope initializer runs
 * all of this when the library loads, so wrappers can be handed out before any other call.
 */
#include "Host/InterfaceBinders.h"

#include "Entity/Scene/SceneManager.h"
#include "Host/ActorWrapper.h"
#include "Host/AnimationWrappers.h"
#include "Host/CreationRecords.h"
#include "Host/GeometryWrappers.h"
#include "Host/HostTasks.h"
#include "Host/MaterialWrappers.h"
#include "Host/SceneNodeWrappers.h"
#include "Host/SkeletonWrappers.h"
#include "Host/TextureWrappers.h"

namespace Zel {

namespace {

// Reads one pool's in-use and free counts under the pool's lock, so both come from the same
// moment. It adds the wrapper's size in bytes.
template <class W>
SceneManager::WrapperPoolCounts CountPool() {
    WrapperPool<W>& pool = WrapperPool<W>::Get();
    SceneManager::WrapperPoolCounts counts;
    pool.Lock().Enter();
    counts.used = std::uint32_t(pool.Objects().GetInUseCount());
    counts.free = std::uint32_t(pool.Objects().GetFreeCount());
    pool.Lock().Leave();
    counts.objectBytes = std::uint32_t(sizeof(W));
    return counts;
}

// The wrapper pools in the instance report's order.
SceneManager::WrapperPoolCounts CountWrapperPool(std::uint32_t index) {
    using Counter = SceneManager::WrapperPoolCounts (*)();
    // A static table of counters indexed by report position, sized by kWrapperPoolCount. A pool
    // added to the report needs its entry here at the same position.
    static constexpr Counter kPools[SceneManager::kWrapperPoolCount] = {
        &CountPool<IActionImplRC>,
        &CountPool<IActorImplRC>,
        &CountPool<IAnimationChannelImplRC>,
        &CountPool<IAnimationImplRC>,
        &CountPool<IBillBoardImplRC>,
        &CountPool<ICameraImplRC>,
        &CountPool<ILevelImplRC>,
        &CountPool<ILightImplRC>,
        &CountPool<IMaterialImplRC>,
        &CountPool<ModelImplRC>,
        &CountPool<IParticleVBImplRC>,
        &CountPool<RenderTargetImplRC>,
        &CountPool<SkeletonModelImplRC>,
        &CountPool<TextureImplRC>};
    // An index at or past kWrapperPoolCount answers a default WrapperPoolCounts instead of reading
    // past the table.
    return index < SceneManager::kWrapperPoolCount ? kPools[index]()
                                                   : SceneManager::WrapperPoolCounts{};
}

}  // namespace

void InstallInterfaceBinders() {
    RCInterfaceCarrier<ZelI::IMoveObject>::SetBinder(&BindSceneNodeInterface);
    RCInterfaceCarrier<ZelI::ITexture>::SetBinder(&BindTextureInterface);
    RCInterfaceCarrier<ZelI::IBone>::SetBinder(&BindBoneInterface);
    RCInterfaceCarrier<ZelI::IAnimationChannel>::SetBinder(&BindAnimationChannelInterface);
    RCInterfaceCarrier<ZelI::IAction>::SetBinder(&BindActionInterface);
    RCInterfaceCarrier<ZelI::IAnimation>::SetBinder(&BindAnimationInterface);
    RCInterfaceCarrier<ZelI::ISkeleton>::SetBinder(&BindSkeletonInterface);
    RCInterfaceCarrier<ZelI::IShader>::SetBinder(&BindMaterialInterface);
    RCInterfaceCarrier<ZelI::IGeometry>::SetBinder(&BindGeometryInterface);
    RCInterfaceCarrier<ZelI::IMesh>::SetBinder(&BindMeshInterface);
    RCInterfaceCarrier<ZelI::IParticleVB>::SetBinder(&BindParticleVBInterface);
    // Queued releases and loads need the host interface's task classes.
    InstallHostTaskFactory();
    // Get creates each pool on first use, so calling it here builds every pool when the library
    // loads rather than on the first wrapper request.
    WrapperPool<ICameraImplRC>::Get();
    WrapperPool<ILightImplRC>::Get();
    WrapperPool<ModelImplRC>::Get();
    WrapperPool<IDecalImplRC>::Get();
    WrapperPool<ILevelImplRC>::Get();
    WrapperPool<IBillBoardImplRC>::Get();
    WrapperPool<ISkyBallImplRC>::Get();
    WrapperPool<SkeletonModelImplRC>::Get();
    WrapperPool<IActorImplRC>::Get();
    WrapperPool<TextureImplRC>::Get();
    WrapperPool<RenderTargetImplRC>::Get();
    WrapperPool<IBoneImplRC>::Get();
    WrapperPool<IAnimationChannelImplRC>::Get();
    WrapperPool<IActionImplRC>::Get();
    WrapperPool<IAnimationImplRC>::Get();
    WrapperPool<ISkeletonImplRC>::Get();
    WrapperPool<IMaterialImplRC>::Get();
    WrapperPool<GeometryImplRC>::Get();
    WrapperPool<GeometrySkinImplRC>::Get();
    WrapperPool<IGeometryActorImplRC>::Get();
    WrapperPool<IMeshImplRC>::Get();
    WrapperPool<IParticleVBImplRC>::Get();
    // Installed last, once every pool it counts already exists.
    SceneManager::SetWrapperPoolCounter(&CountWrapperPool);
}

ZelI::IMaterial* MaterialInterface(Material* material) {
    return material ? HandOutMaterial(*material) : nullptr;
}

namespace {
// The pools are filled, and objects can hand out wrappers, from the moment the library is loaded.
const bool g_bindersInstalled = (InstallInterfaceBinders(), true);
}  // namespace

}  // namespace Zel
