// The actor loading tasks: actor_loader (type 4) makes an actor from its description file on
// loading thread 0, NewActorLoader (type 5) a NewActor; both in one step, handing the actor's
// host interface to the caller's slot on the host's thread.
#pragma once

#include "Core/PoolRef.h"
#include "Core/itask.h"
#include "Host/CreationRecords.h"

namespace Zel {

class Actor;

class actor_loader : public itask {
public:
    actor_loader() = default;

    std::int32_t GetType() const override { return type_; }
    const char* GetName() const override { return name_; }
    void Reset() override;
    // The record is an ActorLoadTaskParameter.
    void SetParameter(const void* parameter) override;
    // Makes the actor at the origin; 17 when it does not load.
    std::int32_t OnTaskBegin() override;
    // Cancelled after the actor was made and before it reached the caller: the actor leaves the
    // scene with its wrapper (the caller never sees it). A load that completed is left alone.
    void OnTaskCancel() override;
    // Host thread: binds the actor's interface and writes it into the caller's slot when all went
    // well; an actor the host released since the step (ReleaseAllEntities) is handed to no one and
    // the task fails with 17. A failure becomes the scene's last error.
    void OnComplete() override;

    // The actor while the life it was made with lasts; null once it was released.
    Actor* GetActor() const { return actor_.Get(); }

protected:
    actor_loader(std::int32_t type, const char* name, bool newActor)
        : type_(type), name_(name), newActor_(newActor) {}

private:
    std::int32_t type_ = kActorLoadTaskType;
    const char* name_ = "actor_loader";
    bool newActor_ = false;
    ActorLoadTaskParameter parameter_;
    // Registered in the scene, not owned; held by its life, so that an actor the host released
    // (and the pool handed to a new user) is never reached through this task.
    PoolRef<Actor> actor_;
};

class NewActorLoader final : public actor_loader {
public:
    NewActorLoader() : actor_loader(kNewActorLoadTaskType, "NewActorLoader", true) {}
};

}  // namespace Zel
