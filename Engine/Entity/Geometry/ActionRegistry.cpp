/*
 * Keeps a shared action set as a sorted map from name to action, where a name may be present
 * without an action. Register fills a slot, and AddNames can reserve slots ahead of it.
 * CheckReferences, ReleaseUnreferenced and the destructor all treat a reference count of 1 as
 * "only the registry holds it". TakeHeldActions lets a caller pull out the actions that are still
 * in use before those release passes run. Reports go through the global debug helper, and releases
 * go through the global action factory, each only when that global exists.
 */
#include "Entity/Geometry/ActionRegistry.h"

#include <iterator>
#include <utility>

#include "Core/DebugHelperImpl.h"
#include "Core/Factory.h"
#include "Core/Globals.h"
#include "Entity/Geometry/Action.h"
#include "Entity/Geometry/Skeleton.h"

namespace Zel {

namespace {

// Gives an empty string for a null skeleton, so the reports can always pass a %s argument.
const char* SkeletonName(const Skeleton* skeleton) {
    return skeleton ? skeleton->GetName().c_str() : "";
}

}  // namespace

ActionRegistry::~ActionRegistry() {
    ReleaseUnreferenced();
}

bool ActionRegistry::Register(const std::string& name, Action* action, const Skeleton* skeleton) {
    // operator[] inserts a null slot for a new name, so one lookup both checks for the name and
    // reserves it; a name that AddNames entered with no action counts as free here.
    Action*& slot = actions_[name];
    if (slot) {
        if (DebugHelperImpl* reporter = Globals::Find(&Globals::GetDebugHelper))
            reporter->Error("动作:%s已经存在重复创建！动作所属骨骼：name=%s,address=%p",
                            name.c_str(), SkeletonName(skeleton),
                            static_cast<const void*>(skeleton));
        // The slot keeps the action it already had; the action passed in is not stored.
        return false;
    }
    slot = action;
    return true;
}

Action* ActionRegistry::Find(std::string_view name) const {
    const auto it = actions_.find(name);
    return it == actions_.end() ? nullptr : it->second;
}

bool ActionRegistry::Contains(std::string_view name) const {
    return actions_.find(name) != actions_.end();
}

// std::next walks the map from its start, so the cost grows with n; with names "b", "a" and "c",
// GetAt(1) answers the action of "b".
Action* ActionRegistry::GetAt(std::uint32_t n) const {
    if (n >= actions_.size())
        return nullptr;
    return std::next(actions_.begin(), n)->second;
}

void ActionRegistry::AddNames(const std::vector<std::string>& names) {
    // try_emplace leaves a name that is already present, and its action, as they were.
    for (const std::string& name : names) actions_.try_emplace(name, nullptr);
}

std::uint32_t ActionRegistry::CheckReferences(const Skeleton* skeleton) const {
    std::uint32_t wrong = 0;
    DebugHelperImpl* reporter = Globals::Find(&Globals::GetDebugHelper);
    for (const auto& [name, action] : actions_) {
        // Null slots are skipped, and so are actions that only the registry holds.
        if (!action || action->GetRefCount() == 1)
            continue;
        ++wrong;
        if (reporter)
            reporter->Error("动作:%s引用计数错误,应为1，实为：%d,所属骨骼:name = %s,address=%p",
                            name.c_str(), static_cast<int>(action->GetRefCount()),
                            SkeletonName(skeleton), static_cast<const void*>(skeleton));
    }
    return wrong;
}

std::uint32_t ActionRegistry::ReleaseUnreferenced() {
    // Without the factory (at shutdown it goes before the action manager) the pooled actions
    // are gone with it and must not be touched.
    Factory<Action>* factory = Globals::Find(&Globals::GetActionFactory);
    if (!factory)
        return 0;
    std::uint32_t released = 0;
    for (auto it = actions_.begin(); it != actions_.end();) {
        Action* action = it->second;
        // Entries whose action someone else still holds are kept, and so are entries that have no
        // action.
        if (!action || action->GetRefCount() != 1) {
            ++it;
            continue;
        }
        factory->Release(action);
        // The name goes with its action: the set neither counts, lists nor has what it gave back.
        it = actions_.erase(it);
        ++released;
    }
    return released;
}

void ActionRegistry::TakeHeldActions(std::vector<Action*>& out) {
    for (auto& [name, action] : actions_) {
        // The name stays with a null action, so Contains still finds it and a later Register can
        // fill it.
        if (action && action->GetRefCount() != 1)
            out.push_back(std::exchange(action, nullptr));
    }
}

}  // namespace Zel
