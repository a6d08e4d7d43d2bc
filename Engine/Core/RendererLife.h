// The renderer a host tool's proxy was made under. The managers and factories a proxy forwards to
// go with DeleteRenderer, while the host may keep its proxies (and the factory that made them)
// past it: from then on a proxy reaches none of them and answers as over an empty manager. The
// answer is the host-held registry's (HostHeldRegistry::LetGoOfRenderer), which tells the objects
// it lists at the same moment. Host thread.
#pragma once

#include <memory>

#include "Core/Globals.h"
#include "Core/HostHeldRegistry.h"

namespace Zel {

class RendererLife {
public:
    RendererLife() {
        if (const HostHeldRegistry* registry = Globals::Find(&Globals::GetHostHeldRegistry))
            gone_ = registry->RendererGoneFlag();
    }

    // Whether what the proxy forwards to is still there: the renderer it was made under has not
    // been deleted. A proxy made with no renderer at all (over a manager of its own) stays live.
    bool IsLive() const { return !gone_ || !*gone_; }

private:
    std::shared_ptr<const bool> gone_;  // shared with the registry, and outliving it
};

}  // namespace Zel
