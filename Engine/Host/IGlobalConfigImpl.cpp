/*
 * Forwards the host's configuration calls to the switch manager in Globals, which is looked up
 * anew on each call. Without a manager, the setters do nothing, GetValue and GetFloatValue answer
 * 0, and both blocked-directory queries answer false.
 */
#include "Host/IGlobalConfigImpl.h"

#include "Core/GlobalConfigManager.h"
#include "Core/Globals.h"

namespace Zel {
namespace {
// Not cached, so every call sees whether the manager exists at that moment.
GlobalConfigManager* Switches() {
    return Globals::Find(&Globals::GetConfigManager);
}
}  // namespace

bool IGlobalConfigImpl::IsPathBlocked(std::uint32_t list, const char* path) {
    GlobalConfigManager* config = Switches();
    // Through the short-circuit, the path is checked only when a manager exists.
    return config && config->IsPathBlocked(list, path);
}

// Values from the host go through the manager's host setters rather than its plain ones.
void IGlobalConfigImpl::SetValue(std::uint32_t index, std::int32_t value) {
    if (GlobalConfigManager* config = Switches())
        config->SetHostValue(index, value);
}

void IGlobalConfigImpl::SetFloatValue(std::uint32_t index, float value) {
    if (GlobalConfigManager* config = Switches())
        config->SetHostFloatValue(index, value);
}

void IGlobalConfigImpl::SetBlockedDirs(std::uint32_t list, const char* dirs) {
    if (GlobalConfigManager* config = Switches())
        config->SetHostBlockedDirs(list, dirs);
}

std::int32_t IGlobalConfigImpl::GetValue(std::uint32_t index) {
    GlobalConfigManager* config = Switches();
    return config ? config->GetValue(index) : 0;
}

float IGlobalConfigImpl::GetFloatValue(std::uint32_t index) {
    GlobalConfigManager* config = Switches();
    return config ? config->GetFloatValue(index) : 0.0f;
}

bool IGlobalConfigImpl::HasBlockedDirs(std::uint32_t list) {
    GlobalConfigManager* config = Switches();
    return config && config->HasBlockedDirs(list);
}

}  // namespace Zel
