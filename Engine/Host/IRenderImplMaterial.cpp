// The root interface's material rows: look-ups by name, index and id that hand out the host's
// material wrappers, the material DrawPicked draws with, and material proxy tables.
#include "Host/IRenderImpl.h"

#include "Core/Globals.h"
#include "Core/LogDispatch.h"
#include "Core/ScopedLock.h"
#include "Core/threadmng.h"
#include "Entity/Material/MaterialManager.h"
#include "Host/HostMainLock.h"
#include "Host/InterfaceBinders.h"
#include "Host/MaterialWrappers.h"

namespace Zel {
namespace {

MaterialManager* Materials() {
    return Globals::Find(&Globals::GetMaterialManager);
}

// The material registered under the name, without a reference of its own: the host's wrapper
// stands for it until the host releases it. Null for a null name or without a manager.
Material* Named(const char* name) {
    MaterialManager* materials = Materials();
    return materials && name ? materials->FindMaterial(name, false) : nullptr;
}

}  // namespace

std::intptr_t IRenderImpl::GetMaterialAt(int index) {
    // The name of entry index of the list GetMaterialCount counts ("invalid name" past the end,
    // a negative index included).
    HostCallLock<"IRender::GetMaterialAt"> lock;
    MaterialManager* materials = Materials();
    return materials ? reinterpret_cast<std::intptr_t>(
                           materials->GetMaterialName(static_cast<std::uint32_t>(index)))
                     : 0;
}

ZelI::IShader* IRenderImpl::GetShader(const char* name) {
    // The same look-up as FindMaterial: a loading step may be adding to the manager's map.
    HostCallLock<"IRender::GetShader"> lock;
    return MaterialInterface(Named(name));
}

ZelI::IMaterial* IRenderImpl::FindMaterial(const char* name) {
    HostCallLock<"IRender::FindMaterial"> lock;
    return MaterialInterface(Named(name));
}

ZelI::IMaterial* IRenderImpl::FindAndLoadMaterial(const char* name) {
    HostCallLock<"IRender::FindAndLoadMaterial"> lock;
    Material* material = Named(name);
    // A material whose last read failed (its file damaged or gone then) is read again: the host
    // may have mended the file since, as a texture that failed is read again by its next user.
    MaterialManager::ReadAgainWhenFailed(material);
    return MaterialInterface(material);
}

void IRenderImpl::SetPickMaterial(ZelI::IMaterial* material) {
    // DrawPicked reads the pick material on the host's thread without a lock.
    if (threadmng::GetInstance()->CallerIsWorker()) {
        LogError("IRender::SetPickMaterial refused: called from the loading thread; the pick "
                 "material is the host thread's");
        return;
    }
    HostCallLock<"IRender::SetPickMaterial"> lock;
    pickMaterial_.Assign(UnwrapInterface<Material>(material));
}

const char* IRenderImpl::GetMaterialName(int id) {
    HostCallLock<"IRender::GetMaterialName"> lock;
    MaterialManager* materials = Materials();
    if (!materials || id < 0)
        return nullptr;
    auto* material =
        dynamic_cast<Material*>(materials->GetByHandle(static_cast<std::uint32_t>(id)));
    return material ? material->GetName().c_str() : nullptr;
}

ZelI::IMatProxyTable* IRenderImpl::CreateMatProxyTable() {
    return new IMatProxyTableImpl();
}

}  // namespace Zel
