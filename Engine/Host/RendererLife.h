// The renderer a host tool's proxy was made under. The managers and factories a proxy forwards to
// go with DeleteRenderer, while the host may keep its proxies (and the factory that made them)
// past it: from then on a proxy reaches none of them and answers as over an empty manager.
// Host thread.
#pragma once

#include "Core/Globals.h"

namespace Zel {

class RendererLife {
public:
    RendererLife() : globals_(Globals::GetExisting()) {}

    // Whether what the proxy forwards to is still there: the renderer it was made under has not
    // been deleted. A proxy made with no renderer at all (over a manager of its own) stays live.
    bool IsLive() const {
        if (!globals_)
            return true;
        const Globals* now = Globals::GetExisting();
        return now == globals_ && !now->IsShutDown();
    }

private:
    const Globals* globals_;
};

}  // namespace Zel
