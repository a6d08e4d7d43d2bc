/*
 * These are the wrapper methods for geometries, skins, actors, meshes and particle buffers. Each
 * forwards to the object returned by Bound() and answers 0, false or null when nothing is bound.
 * Skin calls that read or change animations or shared sets hold a HostCallLock named after the
 * call. LoadSharedActions either loads directly under that lock or builds a task through
 * LoadSharedActionsAsyn and runs it on loading thread 0. The binders choose a wrapper by
 * dynamic_cast, and the explicit instantiations at the end emit the template members defined here.
 */
#include "Host/GeometryWrappers.h"

#include <cstring>
#include <string>

#include "Core/Factory.h"
#include "Core/Globals.h"
#include "Core/LogDispatch.h"
#include "Core/ScopedLock.h"
#include "Entity/Geometry/Action.h"
#include "Entity/Geometry/Skeleton.h"
#include "Entity/Scene/SceneManager.h"
#include "Host/CreationRecords.h"
#include "Host/GeometrySkin_LoadActionTask.h"
#include "Host/HostMainLock.h"
#include "Interface/IAction.h"
#include "Interface/ISkeleton.h"
#include "Math/Matrix4.h"

namespace Zel {

namespace {

// The priority of a load the host waits for at once.
constexpr std::int32_t kSkinSyncLoadMode = 2;

// A null action gives null; otherwise the action hands out its own interface.
ZelI::IAction* GeometryActionInterface(Action* action) {
    return action ? action->HandOutInterface() : nullptr;
}

}  // namespace

template <class IX, class X, class W>
ZelI::IMesh* IGeometryImplRC<IX, X, W>::GetMesh(std::uint32_t index) {
    // A null result here covers two cases: an unbound wrapper, and an index the geometry does not
    // give a mesh for.
    Mesh* mesh = Bound() ? Bound()->GetMesh(index) : nullptr;
    return mesh ? mesh->HandOutInterface() : nullptr;
}

template <class IX, class X, class W>
void IGeometryImplRC<IX, X, W>::SetMatrixSlot(std::int32_t index, const float* matrix) {
    // A negative slot would pass the geometry's own bound test as a huge one does not.
    if (!Bound() || !matrix || index < 0)
        return;
    Matrix4 slot;
    // The caller's array must hold at least as many floats as Matrix4 stores. The slot is passed
    // by value, so the caller may reuse the array at once.
    std::memcpy(slot.m, matrix, sizeof slot.m);
    // After the sign test the cast keeps the value. For example, -1 is refused above and never
    // reaches here as 4294967295.
    Bound()->SetMatrixSlot(static_cast<std::uint32_t>(index), slot);
}

template <class IX, class X, class W>
std::uint32_t GeometrySkinOpsImplRC<IX, X, W>::GetMatrixSlotCount() {
    const Skeleton* skeleton = Bound() ? Bound()->GetSkeleton() : nullptr;
    // This overrides the geometry's own matrix count. A skin without a skeleton reports 0 slots.
    return skeleton ? skeleton->GetBoneCount() : 0;
}

template <class IX, class X, class W>
ZelI::IObject* GeometrySkinOpsImplRC<IX, X, W>::GetSkeletonResource() {
    Skeleton* skeleton = Bound() ? Bound()->GetSkeleton() : nullptr;
    return skeleton ? skeleton->HandOutInterface() : nullptr;
}

template <class IX, class X, class W>
std::int32_t GeometrySkinOpsImplRC<IX, X, W>::AddAnimation(const char* name, const char* path) {
    if (!Bound() || !name || !path)
        return 0;
    // The lock covers both calls, so no loading step can change the animations between the add and
    // the check.
    HostCallLock<"IGeometrySkin::AddAnimation"> lock;
    Bound()->AddAnimation(name, path);
    // AddAnimation's result is not used. Success means the name can be looked up afterwards.
    return Bound()->GetAnimationByName(name) ? 1 : 0;
}

template <class IX, class X, class W>
ZelI::IAction* GeometrySkinOpsImplRC<IX, X, W>::GetAnimationByName(const char* name) {
    if (!Bound() || !name)
        return nullptr;
    // A name the skin lacks is looked up in its skeleton's shared set.
    HostCallLock<"IGeometrySkin::GetAnimationByName"> lock;
    return GeometryActionInterface(Bound()->GetAnimationByName(name));
}

template <class IX, class X, class W>
ZelI::IAction* GeometrySkinOpsImplRC<IX, X, W>::GetAnimationByIndex(std::uint32_t index) {
    HostCallLock<"IGeometrySkin::GetAnimationByIndex"> lock;
    // Here the lock is taken before the bound test, so an unbound call still waits for the lock.
    return Bound() ? GeometryActionInterface(Bound()->GetAnimationByIndex(index)) : nullptr;
}

template <class IX, class X, class W>
std::uint32_t GeometrySkinOpsImplRC<IX, X, W>::GetAnimationCount() {
    HostCallLock<"IGeometrySkin::GetAnimationCount"> lock;
    // Only the skin's own animation records are counted. The size is narrowed to 32 bits.
    return Bound() ? static_cast<std::uint32_t>(Bound()->GetAnimationRecords().size()) : 0;
}

template <class IX, class X, class W>
bool GeometrySkinOpsImplRC<IX, X, W>::AddSharedAction(const char* name, std::intptr_t) {
    if (!Bound() || !name)
        return false;
    HostCallLock<"IGeometrySkin::AddSharedAction"> lock;
    return Bound()->AddSharedAction(name);
}

template <class IX, class X, class W>
bool GeometrySkinOpsImplRC<IX, X, W>::LoadSharedActions(const char* setName, const char* listFile) {
    if (!Bound() || !setName || !listFile)
        return false;
    // A set name the task record cannot hold is loaded at once, as the file name that does not
    // fit is (SyncLoadingThreadFor): queued mode loads what direct mode loads.
    const bool setFits = std::strlen(setName) < GeometrySkinActionRecord::kSetNameSize;
    threadio* worker =
        setFits ? SyncLoadingThreadFor("IGeometrySkin::LoadSharedActions", listFile) : nullptr;
    // A null worker falls back to the direct load, whatever the reason it is null.
    if (!worker) {
        HostCallLock<"IGeometrySkin::LoadSharedActions"> lock;
        return Bound()->LoadSharedActions(setName, listFile);
    }
    const std::uint32_t id = LoadSharedActionsAsyn(setName, listFile, kSkinSyncLoadMode);
    // An id of 0 means the task was refused and gives false without running anything.
    return id != 0 && RunOwnTask(*worker, id) == 0;
}

template <class IX, class X, class W>
std::uint32_t GeometrySkinOpsImplRC<IX, X, W>::LoadSharedActionsAsyn(const char* setName,
                                                                     const char* listFile,
                                                                     std::int32_t mode) {
    // The thread is looked up before the arguments are checked. Any missing piece, including an
    // empty text, answers 0.
    threadio* worker = threadmng::GetInstance()->GetThread(0);
    if (!worker || !Bound() || !setName || !*setName || !listFile || !*listFile)
        return 0;
    GeometrySkinActionRecord record;
    // For example, a name of 128 characters gives 128 >= 128 and is refused. Only its first 64
    // characters are logged.
    if (std::strlen(setName) >= sizeof record.setName) {
        LogTyped(LOG_ENGINE_INIT, "%s: set name longer than %u characters refused: %.64s...",
                 "LoadSharedActionsAsyn", static_cast<unsigned>(sizeof record.setName - 1),
                 setName);
        return 0;
    }
    // The list file gets its own length check, and this function returns 0 when that check fails.
    if (!TaskNameFits("LoadSharedActionsAsyn", listFile))
        return 0;
    // The tests above ensure each text and its terminator fit their fields.
    std::strcpy(record.setName, setName);
    std::strcpy(record.file, listFile);
    // Only the raw pointer is stored here; the task takes its counted hold on the geometry in
    // SetParameter.
    record.geometry = Bound();
    // The mode is passed as the task's priority. The returned id is what LoadSharedActions gives
    // to RunOwnTask.
    return worker->CreateTask(GeometrySkin_LoadActionTask::kType, &record,
                              static_cast<std::uint32_t>(mode));
}

template <class IX, class X, class W>
bool GeometrySkinOpsImplRC<IX, X, W>::HasSharedAction(const char* name) {
    if (!Bound() || !name)
        return false;
    HostCallLock<"IGeometrySkin::HasSharedAction"> lock;
    return Bound()->HasSharedAction(name);
}

// The entry lists are shared by every actor of the figure: a queued part's load adds to them on
// the loading thread, in its step.
std::uint32_t IGeometryActorImplRC::GetBodyPartMeshCount() {
    // An unbound wrapper answers 0 without taking the lock.
    if (!Bound())
        return 0;
    HostCallLock<"IGeometryActor::GetBodyPartMeshCount"> lock;
    return Bound()->GetBodyPartMeshCount();
}

const char* IGeometryActorImplRC::GetBodyPartMesh(std::uint32_t index, std::uint32_t* slot) {
    if (!Bound())
        return nullptr;
    HostCallLock<"IGeometryActor::GetBodyPartMesh"> lock;
    // The entry starts at 0, and the slot pointer is optional.
    std::uint32_t entry = 0;
    const char* name = Bound()->GetBodyPartMesh(index, entry);
    if (slot)
        *slot = entry;
    return name;
}

bool IParticleVBImplRC::BuildVertexStream(std::uint32_t capacity) {
    // The buffers are made in and given back to the buffer manager, whose lists a step's
    // release collects.
    HostCallLock<"IParticleVB::BuildVertexStream"> lock;
    // The lock is taken before the bound test. The result is false both when unbound and when the
    // build fails.
    return Bound() && Bound()->BuildVertexStream(capacity);
}

void* IParticleVBImplRC::Lock(std::uint32_t vertexCount) {
    // Lock and Unlock take no main lock. Unlock ignores the written count.
    return Bound() ? Bound()->Lock(vertexCount) : nullptr;
}

void IParticleVBImplRC::Unlock(std::uint32_t) {
    if (Bound())
        Bound()->Unlock();
}

void IParticleVBImplRC::DetachStep(ParticleVB* buffer) {
    // The lambda captures the pointer by value, so it still names the buffer when it runs later.
    // When the factory is already gone, nothing is released.
    const auto release = [buffer] {
        if (Factory<ParticleVB>* factory = Globals::Find(&Globals::GetParticleFactory))
            factory->Release(buffer);
    };
    // A particle run queued this frame draws from the buffer until the frame lets go of it.
    if (SceneManager* scene = Globals::Find(&Globals::GetSceneManager))
        scene->ReleaseWhenFrameLetsGo(release);
    else
        release();
}

ZelI::IGeometry* BindGeometryInterface(RCInterfaceCarrier<ZelI::IGeometry>* carrier) {
    // Testing Geometry first would also match actor and skin objects and give them the plain
    // wrapper.
    if (auto* actor = dynamic_cast<GeometryActor*>(carrier))
        return IGeometryActorImplRC::Bind(actor);
    if (auto* skin = dynamic_cast<GeometrySkin*>(carrier))
        return GeometrySkinImplRC::Bind(skin);
    if (auto* geometry = dynamic_cast<Geometry*>(carrier))
        return GeometryImplRC::Bind(geometry);
    // A carrier of any other class gets no wrapper.
    return nullptr;
}

ZelI::IMesh* BindMeshInterface(RCInterfaceCarrier<ZelI::IMesh>* carrier) {
    auto* mesh = dynamic_cast<Mesh*>(carrier);
    return mesh ? IMeshImplRC::Bind(mesh) : nullptr;
}

ZelI::IParticleVB* BindParticleVBInterface(RCInterfaceCarrier<ZelI::IParticleVB>* carrier) {
    auto* buffer = dynamic_cast<ParticleVB*>(carrier);
    return buffer ? IParticleVBImplRC::Bind(buffer) : nullptr;
}

// The template members are defined only in this file, so each wrapper class needs a line here or
// its methods are never emitted.
template class IGeometryImplRC<ZelI::IGeometry, Geometry, GeometryImplRC>;
template class GeometrySkinOpsImplRC<ZelI::IGeometrySkin, GeometrySkin, GeometrySkinImplRC>;
template class GeometrySkinOpsImplRC<ZelI::IGeometryActor, GeometryActor, IGeometryActorImplRC>;

}  // namespace Zel
