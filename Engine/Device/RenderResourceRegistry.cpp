/*
 * Keeps the list of render-resource managers and tells each one, in turn, when the device is lost
 * and when it has been reset. Unregistering nulls a manager's entry instead of erasing it. Both
 * walks skip null entries and count by index, so they stay valid while entries are added or
 * cleared. The two free functions reach the registry through Globals and do nothing when Globals
 * has none.
 */
#include "Device/RenderResourceRegistry.h"

#include <algorithm>

#include "Core/Globals.h"
#include "Core/LogDispatch.h"
#include "Device/RenderResourceManager.h"

namespace Zel {

RenderResourceRegistry::~RenderResourceRegistry() {
    // Only non-null entries count, so managers that already unregistered do not trigger the
    // warning.
    const std::size_t left = GetRegisteredCount();
    if (left)
        LogWarning("RenderResourceRegistry: %zu managers still registered", left);
}

void RenderResourceRegistry::Register(RenderResourceManager* manager) {
    // A linear search rejects duplicates; a manager that unregistered left only a null behind, so
    // registering it again appends a new entry.
    if (!manager || std::find(managers_.begin(), managers_.end(), manager) != managers_.end())
        return;
    managers_.push_back(manager);
}

void RenderResourceRegistry::Unregister(RenderResourceManager* manager) {
    if (!manager)
        return;
    // Replacing instead of erasing keeps every other manager at its index, so a walk in progress
    // neither skips nor repeats an entry.
    std::replace(managers_.begin(), managers_.end(), manager,
                 static_cast<RenderResourceManager*>(nullptr));
}

void RenderResourceRegistry::NotifyDeviceLost() {
    // By index: a manager may register another while it is told.
    for (std::size_t i = 0; i < managers_.size(); ++i)
        if (managers_[i])
            managers_[i]->OnLostDevice();
}

void RenderResourceRegistry::NotifyDeviceReset() {
    // The size is read again on every step, so a manager appended during the walk is told in that
    // same walk.
    for (std::size_t i = 0; i < managers_.size(); ++i)
        if (managers_[i])
            managers_[i]->OnResetDevice();
}

std::size_t RenderResourceRegistry::GetRegisteredCount() const {
    return static_cast<std::size_t>(
        std::count_if(managers_.begin(), managers_.end(), [](auto* m) { return m != nullptr; }));
}

void RegisterRenderResourceManager(RenderResourceManager* manager) {
    // Find yields null before Init and after Shutdown, and the call is then dropped.
    if (RenderResourceRegistry* registry = Globals::Find(&Globals::GetRenderResourceRegistry))
        registry->Register(manager);
}

void UnregisterRenderResourceManager(RenderResourceManager* manager) {
    if (RenderResourceRegistry* registry = Globals::Find(&Globals::GetRenderResourceRegistry))
        registry->Unregister(manager);
}

}  // namespace Zel
