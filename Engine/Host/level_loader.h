// The level loading task (type 0): loads a level made beforehand on loading thread 0, in one step;
// on the host's thread it then writes the level's host interface (null on failure) into the
// caller's slot. The level is held through a PoolRef: a level the host releases before or while
// its load is queued is not loaded, and its slot is not written.
#pragma once

#include "Core/PoolRef.h"
#include "Core/itask.h"
#include "Entity/Scene/Level.h"

namespace Zel {

class level_loader final : public itask {
public:
    std::int32_t GetType() const override { return kLevelLoadTaskType; }
    const char* GetName() const override { return "level_loader"; }
    void Reset() override;
    // The record is a LevelLoadTaskParameter; the level's current life is taken with it.
    void SetParameter(const void* parameter) override;
    // 11 without a level; 12 when the file does not load. A level released since the task was
    // queued is left alone (the step succeeds with nothing done).
    std::int32_t OnTaskBegin() override;
    // Host thread: writes the slot while the level is still the one the caller asked for (its
    // interface, or null when the load failed); a failed load becomes the scene's last error.
    void OnComplete() override;
    // Nothing to undo: the level is the host's (its interface was answered when the load was
    // queued) and the slot is written only by a completed load. A load that never reached its
    // step ends the level's being loaded when the task is reset.

private:
    LevelLoadTaskParameter parameter_;
    PoolRef<Level> level_;
    bool loaded_ = false;
};

}  // namespace Zel
