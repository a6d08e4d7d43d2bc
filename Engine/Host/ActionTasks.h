// The one-step task classes that make actions resident and carry out actor requests on loading
// thread 0: the channel's set-action and set-next-action tasks, the shared-set load, and the
// actor's material rebuild and level-of-detail change. Each copies its parameter record in
// SetParameter and works in OnTaskBegin under the main lock; the channel and actor changes the
// host asked for are made on the host's thread by the caller, these only prepare them.
#pragma once

#include <cstdint>

#include "Core/PoolRef.h"
#include "Core/itask.h"

namespace Zel {

class Actor;
class ActionOwner;
class AnimationChannel;
class SkeletonModel;

// The parameter record of the set-action and set-next-action tasks.
struct ActionRequestRecord {
    static constexpr std::size_t kNameSize = 128;

    AnimationChannel* channel = nullptr;  // not read by the task
    char name[kNameSize] = {};            // zero-terminated
    std::uint8_t loop = 0;                // not read by the task
    std::uint8_t padding[3] = {};
    ActionOwner* owner = nullptr;  // the channel's owner model
};

// The parameter record of the shared-set load.
struct SharedActionRequestRecord {
    static constexpr std::size_t kSetNameSize = 128;
    static constexpr std::size_t kFileSize = 256;

    char setName[kSetNameSize] = {};
    char file[kFileSize] = {};
    SkeletonModel* model = nullptr;
};

// The parameter record of the level-of-detail task.
struct ActorLodRecord {
    Actor* actor = nullptr;
    std::int32_t level = 0;
    std::uint64_t word = 0;  // Actor::TakeHostWord when queued
};

// Each task keeps the object its record names through a PoolRef taken when the task is queued: an
// object released before the step runs takes the request with it (the step does nothing).

// Makes the named tree action of the owner resident; fails with kFailure without an owner (or
// one released since) or when the action does not resolve. Types 12 and 14 differ only in name.
class ChannelActionTask : public itask {
public:
    static constexpr std::int32_t kFailure = 22;

    void Reset() override;
    void SetParameter(const void* parameter) override;
    std::int32_t OnTaskBegin() override;
    const ActionRequestRecord& GetRecord() const { return record_; }

private:
    ActionRequestRecord record_;
    PoolRef<ActionOwner> owner_;
};

class AnimationChannel_SetActionTask final : public ChannelActionTask {
public:
    static constexpr std::int32_t kType = 12;
    std::int32_t GetType() const override { return kType; }
    const char* GetName() const override { return "AnimationChannel_SetActionTask"; }
};

class AnimationChannel_SetNextActionTask final : public ChannelActionTask {
public:
    static constexpr std::int32_t kType = 14;
    std::int32_t GetType() const override { return kType; }
    const char* GetName() const override { return "animchn_set_NextAction"; }
};

// Adds the action file to the shared set of the model's skeleton; fails with kFailure without a
// model or when the file adds nothing.
class SharedActions_LoadActionTask final : public itask {
public:
    static constexpr std::int32_t kType = 17;
    static constexpr std::int32_t kFailure = 28;

    std::int32_t GetType() const override { return kType; }
    const char* GetName() const override { return "SharedActions_LoadActionTask"; }
    void Reset() override;
    void SetParameter(const void* parameter) override;
    std::int32_t OnTaskBegin() override;

private:
    SharedActionRequestRecord record_;
    PoolRef<SkeletonModel> model_;
};

// What an actor request (the material rebuild, the level of detail) fails with when the host
// released its actor after queueing it: the code of a body-part load whose actor is missing.
constexpr std::int32_t kActorReleased = 18;

// Rebuilds the actor's materials. The parameter is the actor itself, not a record. Answers 1;
// without an actor it reports; an actor released since the task was queued fails it
// (kActorReleased). The rebuild changes the actor's pieces, render lists
// and body texture, which the host's frame draws: it runs on the host's side after the begin step.
class ActorProcessTask final : public itask {
public:
    static constexpr std::int32_t kType = 8;

    std::int32_t GetType() const override { return kType; }
    const char* GetName() const override { return "actorprocess_param"; }
    void Reset() override;
    void SetParameter(const void* parameter) override;
    std::int32_t OnTaskBegin() override;
    // After the begin step: the rebuild of an actor still alive and not cancelled, then done.
    std::int32_t OnMainThread(std::int32_t state) override;

private:
    PoolRef<Actor> actor_;
};

// Sets the actor's level of detail (the actor keeps only levels it knows). Answers 1; an actor
// released since the task was queued fails it (kActorReleased).
// The level decides the body texture the host's frame rebuilds and what the host reads back: it
// is set on the host's side after the begin step.
class actor_setlod final : public itask {
public:
    static constexpr std::int32_t kType = 11;

    std::int32_t GetType() const override { return kType; }
    const char* GetName() const override { return "actor_setlod"; }
    void Reset() override;
    void SetParameter(const void* parameter) override;
    std::int32_t OnTaskBegin() override;
    // After the begin step: the level of an actor still alive and not cancelled, then done.
    std::int32_t OnMainThread(std::int32_t state) override;

private:
    ActorLodRecord record_;
    PoolRef<Actor> actor_;
};

}  // namespace Zel
