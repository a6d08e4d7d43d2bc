/*
 * Each object joins the host-held registry of the current Globals when built and leaves it when
 * destroyed.
 */
#include "Core/HostHeldObject.h"

#include "Core/Globals.h"
#include "Core/HostHeldRegistry.h"

namespace Zel {

HostHeldObject::HostHeldObject() : registry_(Globals::Find(&Globals::GetHostHeldRegistry)) {
    if (registry_)
        registry_->Add(this);
}

HostHeldObject::~HostHeldObject() {
    if (registry_)
        registry_->Remove(this);
}

}  // namespace Zel
