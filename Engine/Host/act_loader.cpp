/*
 * Runs a queued action load in one begin step that checks the action manager, the model's current
 * life and the tree's action for the id.
 */
#include "Host/act_loader.h"

#include "Core/Globals.h"
#include "Entity/Character/SkeletonModel.h"
#include "Entity/Geometry/ActionManager.h"

namespace Zel {

void act_loader::Reset() {
    parameter_ = ActionLoadTaskParameter{};
    model_.Reset();
    itask::Reset();
}

void act_loader::SetParameter(const void* parameter) {
    if (!parameter)
        return;
    parameter_ = *static_cast<const ActionLoadTaskParameter*>(parameter);
    // The PoolRef makes a model released after queueing read as null in OnTaskBegin.
    model_ = PoolRef<SkeletonModel>(parameter_.model);
}

std::int32_t act_loader::OnTaskBegin() {
    SetResult(0);
    ActionManager* actions = Globals::Find(&Globals::GetActionManager);
    SkeletonModel* model = model_.Get();
    // Any missing piece, or a zero from GetTreeItemAction, gives result 16 and ends the step with
    // -1.
    if (!actions || !model || actions->GetTreeItemAction(*model, parameter_.name) == 0) {
        SetResult(16);
        return -1;
    }
    return 1;
}

}  // namespace Zel
