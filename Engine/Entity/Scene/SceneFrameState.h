// The device's view of the frame's scene and lights: the scene of Globals and the light asked
// about. One process-wide instance without state; the host's wiring installs it. Host thread.
#pragma once

#include "Device/ISceneFrameState.h"

namespace Zel {

class SceneFrameState final : public ISceneFrameState {
public:
    static SceneFrameState& Instance();

    IRenderSystem* GetRenderSystem() const override;
    bool AreShadowsActive() const override;
    void SetShadowMode(int mode) override;
    void WriteVertexBufferReport(std::string& out) const override;
    DeviceLight ReadLight(const Light& light) const override;
};

}  // namespace Zel
