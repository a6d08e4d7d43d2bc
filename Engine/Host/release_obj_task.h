// The release task (type 13): carries out the host's release of an interface wrapper queued on
// loading thread 0. Queued mode creates it from the wrapper's release and runs it at once. The
// release takes the object out of the scene and the frame's pipes, which the host's frame reads
// without the main lock, so it is carried out on the host's thread, in the main-thread part after
// the worker's (empty) step, exactly as a direct-mode release. It never reaches OnComplete.
#pragma once

#include "Core/PoolRef.h"
#include "Core/itask.h"

namespace ZelI {
class IObject;
}

namespace Zel {

// Carries out the host's release of one interface: logs (type 13) when the object is missing or
// not a library wrapper; a wrapper that is still bound is detached.
void ReleaseHostObject(ZelI::IObject* object);

class release_obj_task final : public itask {
public:
    static constexpr std::int32_t kType = 13;

    std::int32_t GetType() const override { return kType; }
    const char* GetName() const override { return "release_obj_task"; }
    void Reset() override;
    // The record is the address of one wrapper pointer (ZelI::IObject*); the pointer is copied,
    // so the caller's variable need not outlive the call, and the wrapper's current life with
    // it. Null copies nothing.
    void SetParameter(const void* parameter) override;
    // Nothing on the worker: answers 1 (a release has nothing to fail).
    std::int32_t OnTaskBegin() override;
    // Host thread, after the step: ReleaseHostObject under the main lock, while the wrapper is
    // still in the life it had when the task was queued (a wrapper released meanwhile, and
    // perhaps handed out again since, is left alone); then done.
    std::int32_t OnMainThread(std::int32_t state) override;

    // The wrapper to release; null once it has been released since the task was queued.
    ZelI::IObject* GetObject() const { return object_.Get(); }
    // A release the host queued (ReleaseObjectAsyn) of a bound wrapper: when the library takes
    // the object away before the task runs (ReleaseAllEntities, its owner gone), the unbound
    // wrapper stays the host's, to be given back by the host's own release, and the task leaves
    // it alone. Without this mark an unbound wrapper goes back to its pool, as the host's own
    // release of it does.
    void KeepWrapperTakenMeanwhile();

private:
    PoolRef<ZelI::IObject> object_;  // the wrapper to release; not owned
    bool given_ = false;             // a record named something to release
    bool keepTaken_ = false;         // KeepWrapperTakenMeanwhile found the wrapper bound
};

}  // namespace Zel
