#include "Host/release_obj_task.h"

#include "Core/LogDispatch.h"
#include "Core/RCInterfaceCarrier.h"
#include "Core/ScopedLock.h"
#include "Core/threadmng.h"
#include "Interface/IObject.h"

namespace Zel {

void release_obj_task::Reset() {
    object_.Reset();
    given_ = false;
    keepTaken_ = false;
    itask::Reset();
}

void release_obj_task::KeepWrapperTakenMeanwhile() {
    ZelI::IObject* object = object_.Get();
    keepTaken_ = object && object->IsValid();
}

void release_obj_task::SetParameter(const void* parameter) {
    if (!parameter)
        return;
    ZelI::IObject* object = *static_cast<ZelI::IObject* const*>(parameter);
    object_ = PoolRef<ZelI::IObject>(object);
    given_ = object != nullptr;
}

void ReleaseHostObject(ZelI::IObject* object) {
    auto* binding = object ? dynamic_cast<RCBinding*>(object) : nullptr;
    if (!binding) {
        LogTyped(LOG_ENGINE_INIT, "== ERROR ==释放的IOBJECT无法转为下型");
        return;
    }
    // Another holder still holds it: nothing more. A wrapper whose object went without it only
    // goes back to its pool.
    if (!binding->DropHandOut())
        binding->Detach();
}

std::int32_t release_obj_task::OnTaskBegin() {
    return 1;
}

std::int32_t release_obj_task::OnMainThread(std::int32_t state) {
    // Released since it was queued: the wrapper's next life is not this task's business.
    if (state == kBegin && !IsCancelled() && !(given_ && !object_)) {
        ScopedLock lock(threadmng::kMainLock);
        ZelI::IObject* object = object_.Get();
        // Taken by the library since the host queued its release: the wrapper, unbound, is still
        // the host's, and its own release gives it back.
        if (keepTaken_ && object && !object->IsValid())
            LogTyped(LOG_ENGINE_INIT,
                     "release_obj_task: the object went before its queued release; the wrapper "
                     "stays the host's");
        else
            ReleaseHostObject(object);
    }
    return itask::OnMainThread(state);
}

}  // namespace Zel
