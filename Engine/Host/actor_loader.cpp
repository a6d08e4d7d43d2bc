#include "Host/actor_loader.h"

#include <cstdint>

#include "Core/ErrorReport.h"
#include "Core/Globals.h"
#include "Entity/Character/Actor.h"
#include "Entity/Scene/SceneManager.h"
#include "Host/TaskPatterns.h"
#include "Interface/IActor.h"

namespace Zel {
namespace {

constexpr std::int32_t kActorFailed = kActorLoadFailed;

}  // namespace

void actor_loader::Reset() {
    parameter_ = ActorLoadTaskParameter{};
    actor_.Reset();
    itask::Reset();
}

void actor_loader::SetParameter(const void* parameter) {
    if (parameter)
        parameter_ = *static_cast<const ActorLoadTaskParameter*>(parameter);
}

std::int32_t actor_loader::OnTaskBegin() {
    SetResult(0);
    SceneManager* scene = Globals::Find(&Globals::GetSceneManager);
    // actor_loader takes the sex from the flag's low byte; a NewActor gets the whole word,
    // which the host passes as 0 or 1.
    const auto sex = static_cast<std::uint8_t>(newActor_ ? parameter_.flag != 0 : parameter_.flag);
    WriteDebuggerLine("thread-start creating actor id=%d\n", static_cast<int>(GetId()));
    Actor* actor = scene ? CreateActorFromFile(*scene, parameter_.name, sex, newActor_) : nullptr;
    actor_ = PoolRef<Actor>(actor);
    if (!actor) {
        SetResult(kActorFailed);
        return -1;
    }
    WriteDebuggerLine(
        "thread-finished creating actor id=%d, ppmodel=%llx\n", static_cast<int>(GetId()),
        static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(parameter_.result)));
    return 1;
}

void actor_loader::OnTaskCancel() {
    // A completed load has handed the actor to the host: it is the host's to release.
    Actor* actor = actor_.Get();
    if (!IsCompleted() && actor) {
        // Made for this task alone and never handed out: it leaves the scene with its wrapper,
        // as a failed load's does.
        actor->RecycleInterface();
        if (SceneManager* scene = Globals::Find(&Globals::GetSceneManager))
            scene->ReleaseRegisteredEntity(actor);
    }
    actor_.Reset();
}

void actor_loader::OnComplete() {
    if (IsCancelled()) {
        ReportError("已经被CANCEL的任务不应该被 fill_content");
        return;
    }
    if (GetResult() < 10) {
        // The wrapper is bound only now, on the host's thread: the host may have released every
        // entity since the step, and an actor gone then is handed to no one.
        SceneManager* scene = Globals::Find(&Globals::GetSceneManager);
        Actor* actor = actor_.Get();
        ZelI::IActor* wrapper = actor && scene ? ActorInterfaceOrRelease(*scene, actor) : nullptr;
        if (!wrapper) {
            if (actor_.IsSet() && !actor)
                ReportError("actor_loader: the actor was released before its load ended, file=%s",
                            parameter_.name);
            actor_.Reset();
            SetResult(kActorFailed);
        } else if (parameter_.result) {
            *parameter_.result = wrapper;
        }
    }
    KeepLoadFailure(*this);
}

}  // namespace Zel
