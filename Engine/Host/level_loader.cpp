#include "Host/level_loader.h"

#include "Core/Globals.h"
#include "Entity/Scene/SceneManager.h"
#include "Host/TaskPatterns.h"
#include "Interface/ILevel.h"

namespace Zel {

void level_loader::Reset() {
    // A load dropped before its step ran (cancelled while it waited), or cancelled after it,
    // leaves the level as the host holds it and no longer being loaded: its readers stop waiting
    // for the steps, and the pipes take what the step filled, if anything.
    if (Level* level = level_.Get())
        level->EndQueuedLoad(GetId());
    parameter_ = LevelLoadTaskParameter{};
    level_.Reset();
    loaded_ = false;
    itask::Reset();
}

void level_loader::SetParameter(const void* parameter) {
    if (!parameter)
        return;
    parameter_ = *static_cast<const LevelLoadTaskParameter*>(parameter);
    level_ = PoolRef<Level>(parameter_.level);
}

std::int32_t level_loader::OnTaskBegin() {
    SetResult(0);
    if (!level_.IsSet()) {
        SetResult(11);
        return -1;
    }
    Level* level = level_.Get();
    SceneManager* scene = Globals::Find(&Globals::GetSceneManager);
    if (!level || !scene)
        return 1;
    // Kept through the load as the direct roads keep theirs: a listener the load tells may let
    // every entity go, or release this very level, which then goes back once the load has ended
    // (its slot is not written).
    loaded_ = scene->LoadWhileMaking(*level, parameter_.name);
    if (!loaded_) {
        SetResult(12);
        return -1;
    }
    return 1;
}

void level_loader::OnComplete() {
    Level* level = level_.Get();
    // What the step filled shows from this pump on.
    if (level)
        level->EndQueuedLoad(GetId());
    if (level && parameter_.result)
        *parameter_.result = loaded_ ? static_cast<ZelI::ILevel*>(level->GetInterface()) : nullptr;
    KeepLoadFailure(*this);
}

}  // namespace Zel
